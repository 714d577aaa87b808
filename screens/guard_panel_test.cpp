// The bodyguard page: each row's change against the set-ups and the save record.
#include "screens/guard_panel.h"

#include <gtest/gtest.h>

#include "battle/state/player_guards.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/pre_battle_screen.h"

namespace {

// The set-ups, the save record, the panel and the pre-battle control are globals, so they are
// cleared both before and after each test to keep one case from leaking into the next.
class GuardPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSaveData();
    ResetPlayerGuardSetups();
    InitGuardPanel();
    GetPreBattleControl() = {};
  }
  void TearDown() override {
    GetPreBattleControl() = {};
    InitGuardPanel();
    ResetPlayerGuardSetups();
    ResetSaveData();
  }
};

TEST_F(GuardPanel, CountGoesDownToZeroAndUpToTheTeamSize) {
  SetBodyguardTeamExp(0, 0);  // a team of 2
  SetPlayerGuardCount(0, 1);
  EXPECT_TRUE(StepGuardCount(0, false));
  EXPECT_EQ(GetPlayerGuardCount(0), 0);
  EXPECT_FALSE(StepGuardCount(0, false));
  EXPECT_TRUE(StepGuardCount(0, true));
  EXPECT_TRUE(StepGuardCount(0, true));
  EXPECT_FALSE(StepGuardCount(0, true)) << "the team has 2 members";
  EXPECT_EQ(GetPlayerGuardCount(0), 2);
  EXPECT_EQ(GetGuardPanelRecord().count, 2) << "the panel rereads every change";
}

TEST_F(GuardPanel, WithTwoPlayersTheOtherPlayersTeamIsSkipped) {
  SetPlayerGuardTeamPreview(0, 0);
  SetPlayerGuardTeamPreview(1, 1);
  EXPECT_TRUE(CycleGuardTeam(0, true));
  EXPECT_EQ(GetPlayerGuardTeam(0), 1) << "one player: every team";
  // Back to team 0, so the same step to the right can be repeated with the second player taking
  // part.
  SetPlayerGuardTeamPreview(0, 0);
  GetPreBattleControl().twoPlayers = 1;
  EXPECT_TRUE(CycleGuardTeam(0, true));
  EXPECT_EQ(GetPlayerGuardTeam(0), 2);
  SetPlayerGuardTeamPreview(0, 2);
  // From 2 to the left, team 1 belongs to player 1, so the step lands on 0.
  EXPECT_TRUE(CycleGuardTeam(0, false));
  EXPECT_EQ(GetPlayerGuardTeam(0), 0);
  EXPECT_TRUE(CycleGuardTeam(0, false));
  EXPECT_EQ(GetPlayerGuardTeam(0), 3) << "wraps";
}

TEST_F(GuardPanel, TypesWithoutExperienceAreSkipped) {
  SetPlayerGuardTeamPreview(0, 2);
  SetBodyguardTeamExp(2, 1000);  // type 1 open, 2 and 4 not
  // With only 0, 1 and 3 open, the steps right go 0, 1, 3 and back to 0, and the step left from 0
  // passes over 4 to reach 3.
  EXPECT_TRUE(CycleGuardType(0, true));
  EXPECT_EQ(GetPlayerGuardType(0), 1);
  EXPECT_TRUE(CycleGuardType(0, true));
  EXPECT_EQ(GetPlayerGuardType(0), 3);
  EXPECT_TRUE(CycleGuardType(0, true));
  EXPECT_EQ(GetPlayerGuardType(0), 0);
  EXPECT_TRUE(CycleGuardType(0, false));
  EXPECT_EQ(GetPlayerGuardType(0), 3);
}

TEST_F(GuardPanel, ColoursFourToSixFollowTheOpenKingdoms) {
  // Colours 4 and 6 each appear twice because either of two kingdoms opens them.
  struct Case { int kingdom; int colour; } cases[] = {{3, 4}, {7, 4}, {4, 5}, {5, 6}, {6, 6}};
  for (const Case& c : cases) {
    // All kingdoms are closed before each case, so a colour offered afterwards can only come from
    // the one kingdom opened.
    for (int k = 0; k < 8; ++k) SetKingdomOpen(k, 0);
    for (int colour = 4; colour < 7; ++colour) EXPECT_FALSE(IsGuardColourOffered(colour)) << colour;
    SetKingdomOpen(c.kingdom, 1);
    for (int colour = 0; colour < 7; ++colour)
      EXPECT_EQ(IsGuardColourOffered(colour), colour < 4 || colour == c.colour) << c.kingdom << " " << colour;
  }
  for (int k = 0; k < 8; ++k) SetKingdomOpen(k, 0);
  SetKingdomOpen(4, 1);
  SetPlayerGuardColour(0, 3);
  // Kingdom 4 alone offers colour 5, so 3 steps over 4 to 5, then over 6 to 0, and left from 0
  // returns to 5.
  EXPECT_TRUE(CycleGuardColour(0, true));
  EXPECT_EQ(GetPlayerGuardColour(0), 5);
  EXPECT_TRUE(CycleGuardColour(0, true));
  EXPECT_EQ(GetPlayerGuardColour(0), 0);
  EXPECT_TRUE(CycleGuardColour(0, false));
  EXPECT_EQ(GetPlayerGuardColour(0), 5);
}

}  // namespace
