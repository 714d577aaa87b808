/*
 * Checks the bodyguard orders on a small field where the first player's unit stands at (10500,
 * 10500) and its guard unit 500 away. Several tests write g_GuardAi directly, which takes
 * UpdateGuardUnits straight into one branch without an order change first. The last test deploys
 * both units and checks placing, the recall flag and the wait for late fighters on real brains.
 */
#include "battle/units/guard_orders.h"

#include <gtest/gtest.h>

#include "battle/state/player_table.h"
#include "battle/units/army_ai_test_fixture.h"
#include "battle/units/officer_movement.h"

namespace {

using army_ai_testing::ArmyField;

class GuardOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    ASSERT_TRUE(field_.Build(8, 4));
    own_ = ArmyField::Unit(0, 0, 1, 10500, 10500, 12);
    // Five members: the healing sums and the brain count of the last test depend on it.
    guard_ = ArmyField::Unit(0, 5, 5, 11000, 10500, 4);
    SetPlayerUnit(0, own_);
    SetPlayerGuardUnit(0, guard_);
    ResetGuardAi();
  }
  void TearDown() override {
    field_.TearDown();
    ClearStandIns();
  }
  ArmyField field_;
  UnitRecord* own_ = nullptr;
  UnitRecord* guard_ = nullptr;
};

TEST_F(GuardOrders, ChangingTheOrderRecallsOrSendsTheUnit) {
  EXPECT_EQ(GetGuardOrderCountdown(), 30);
  // The reset left lastOrder at 0, so order 1 is a change and starts a recall.
  SetPlayerGuardOrders(0, 1);
  UpdateGuardUnits();
  EXPECT_EQ(GetGuardOrderCountdown(), 29);
  // Recalled even beside its player.
  EXPECT_TRUE(IsUnitHalted(guard_));
  EXPECT_TRUE(IsUnitUntargetable(guard_));
  EXPECT_TRUE(IsUnitHolding(guard_));
  EXPECT_EQ(guard_->role, 3);
  EXPECT_EQ(guard_->aiState, 0);
  EXPECT_EQ(guard_->target, own_);
  EXPECT_EQ(guard_->assignedTarget, own_);
  EXPECT_EQ(g_GuardAi.recall[0], 1);
  // Order 2: sent to the player's move point.
  own_->movePoint[0] = 17000;
  // The recall from order 1 is still running; the order change is tested first, so the send
  // replaces it.
  SetPlayerGuardOrders(0, 2);
  UpdateGuardUnits();
  EXPECT_EQ(guard_->role, 2);
  EXPECT_TRUE(IsUnitOrderedMove(guard_));
  EXPECT_EQ(guard_->home[0], 17000);
  EXPECT_EQ(guard_->goalCell[0], 3);
  EXPECT_FALSE(IsUnitAwayFromPost(guard_));
}

TEST_F(GuardOrders, ASendBetween800And2000EndsAfterSixteenUpdates) {
  SetPlayerGuardOrders(0, 2);
  // With lastOrder already 2, no new send overwrites the home set below.
  g_GuardAi.lastOrder[0] = 2;
  g_GuardAi.recall[0] = 1;
  SetUnitHalted(guard_, true);
  // 1000 lies in the band where GuardHoldDone counts calls.
  guard_->home[0] = guard_->position[0] + 1000;
  // Fifteen calls bring follow to 15, which is not yet above 15.
  for (int k = 0; k < 15; ++k) UpdateGuardUnits();
  EXPECT_EQ(g_GuardAi.recall[0], 1);
  UpdateGuardUnits();
  EXPECT_EQ(g_GuardAi.recall[0], 0);
  EXPECT_FALSE(IsUnitHalted(guard_));
  EXPECT_EQ(guard_->aiState, 4);
  EXPECT_TRUE(IsUnitHolding(guard_));
  // Within 800 it ends at once; 2000 or more away it waits.
  for (float d : {799.0f, 2000.0f}) {
    // Both are set again for each distance, because an ended send clears the recall and the count
    // carries over.
    g_GuardAi.recall[0] = 1;
    g_GuardAi.follow[0] = 0;
    guard_->home[0] = guard_->position[0] + d;
    UpdateGuardUnits();
    EXPECT_EQ(g_GuardAi.recall[0], d < 800 ? 0 : 1) << d;
  }
}

TEST_F(GuardOrders, AStrayedUnitIsRecalledUnderOrdersZeroAndOne) {
  for (int order : {0, 1, 2}) {
    SCOPED_TRACE(order);
    ResetGuardAi();
    SetPlayerGuardOrders(0, order);
    // The same order as before, so the update reaches the distance check and not the order change.
    g_GuardAi.lastOrder[0] = order;
    SetUnitHalted(guard_, false);
    // Half a unit past the limit of 4000.
    ArmyField::Put(guard_, 10500 + 4000.5f, 10500);
    UpdateGuardUnits();
    EXPECT_EQ(g_GuardAi.recall[0], order == 2 ? 0 : 1);
    // 4000 exactly stays.
    g_GuardAi.recall[0] = 0;
    ArmyField::Put(guard_, 14500, 10500);
    UpdateGuardUnits();
    EXPECT_EQ(g_GuardAi.recall[0], 0);
  }
}

TEST_F(GuardOrders, HealingCapsAtTheMembersLife) {
  guard_->leaderLife = 60;
  guard_->totalLife = 200;
  HealPlayerGuardUnit(0, 30);
  // 60 + 30 for the leader; the total gains 30 for each of five members, 200 + 150.
  EXPECT_EQ(guard_->leaderLife, 90);
  EXPECT_EQ(guard_->totalLife, 350);
  HealPlayerGuardUnit(0, 30);
  // 120 is cut to the leader's 100, and 350 + 150 to 400.
  EXPECT_EQ(guard_->leaderLife, 100);
  EXPECT_EQ(guard_->totalLife, 400) << "100 + 75 x 4";
  HealPlayerGuardUnit(1, 30);  // player 2 has none
  // With no members the call returns before it touches the total.
  guard_->memberCount = 0;
  guard_->totalLife = 10;
  HealPlayerGuardUnit(0, 30);
  EXPECT_EQ(guard_->totalLife, 10);
}

TEST_F(GuardOrders, GuardsArePlacedAroundTheirPlayerAndAnswerForTheirBrains) {
  InitCharacterTable();
  ResetCharacterBrains();
  SetStandInResult("SetUpCharacterForBrain lifeMax", 400);
  SetPlayerGuardUnit(0, nullptr);
  CharacterBrain* player = alToUnitUnit(own_);
  ASSERT_NE(player, nullptr);
  SetPlayerBrain(0, player);
  own_->heading = 0.5f;
  CharacterBrain* head = alToUnitUnit(guard_);
  ASSERT_NE(head, nullptr);
  // Set once both units are deployed, so neither deployment runs with a bodyguard unit set.
  SetPlayerGuardUnit(0, guard_);
  PlaceGuardBrainsAroundPlayer(guard_, 0);
  int checked = 0;
  for (int i = 0; i < kCharacterBrainCount; ++i) {
    CharacterBrain* b = GetCharacterBrain(i);
    if (b->unit != guard_) continue;
    float want[2];
    // The same slot call as the code under test, with slot 0 left out.
    GetFormationSlotPosition(player->position, 0.5f, 0, b->memberNo + 1, want);
    EXPECT_FLOAT_EQ(b->position[0], want[0]) << "member " << int(b->memberNo);
    EXPECT_FLOAT_EQ(b->position[1], want[1]);
    EXPECT_FLOAT_EQ(GetCharacterYaw(b->character), 0.5f);
    EXPECT_EQ(GetBrainGuardPlayer(b), 0);
    if (b->memberNo == 0) {
      EXPECT_EQ(guard_->position[0], want[0]);
      EXPECT_EQ(guard_->aiState, 14);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 5);
  // The recall flag and the following: done once every fighter is back in state 3.
  g_GuardAi.recall[0] = 1;
  EXPECT_EQ(GetBrainGuardRecall(head), 1);
  EXPECT_EQ(GetBrainGuardRecall(player), 0);
  EXPECT_FALSE(GuardFollowDone(guard_, 0)) << "the leader is not following yet";
  for (int i = 0; i < kCharacterBrainCount; ++i)
    if (GetCharacterBrain(i)->unit == guard_)
      GetCharacterBrain(i)->state = OfficerAiState::kArrived;
  EXPECT_TRUE(GuardFollowDone(guard_, 0));
  // One fighter is no longer in the arrived state while the leader still is, so the call counter
  // comes into play.
  GetCharacterBrain(head->character + 1)->state = OfficerAiState::kStruggle1;
  // follow is still 0 here, as the calls above returned before counting.
  for (int k = 0; k < 15; ++k) EXPECT_FALSE(GuardFollowDone(guard_, 0));
  EXPECT_TRUE(GuardFollowDone(guard_, 0)) << "the 16th try gives up waiting";
}

}  // namespace
