/*
 * Drives the invitation and attack steps with character 2 as player 1's and character 3 as player
 * 2's, and reads the outcome from the call log, the pending flag words and the character records.
 * Each test sets g_BattleFlags itself; the invitation tests also set actions and write a press
 * into g_InputPressed. Nothing here folds the pending words into g_BattleFlags, so the tests that
 * loop over cases clear those words before each case.
 */
#include "battle/flow/runner/joint_valdo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/combat/hits/projectiles.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/input_devices.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_callLog;
using runner_testing::g_log;

class JointValdoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every call is noted; the blast is fired for real.
    g_callLog.real = runner_testing::RealOnes({"FireProjectileOfKind"});
    // All three words start empty, so a bit found in a pending word later came from the step under
    // test.
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    ResetUnitsBattleState();
    ResetProjectilesForBattle();
    // A table of blank rows up to the blast's kind.
    const std::vector<std::uint8_t> rows(48 * 38, 0);
    // Kinds count from 0, so kind 37 needs 38 rows: 48 * 38 = 1824 zero bytes. A failed ASSERT in
    // SetUp keeps the test body from running without the table.
    ASSERT_TRUE(LoadProjectileTableFromBytes(rows.data(), rows.size()));
    g_PlayerControls[0].character = 2;
    g_PlayerControls[1].character = 3;
    g_PlayerControls[1].player = 1;
    g_PlayerControls[0].active = g_PlayerControls[1].active = 1;
    g_InputPressed = g_InputHeld = 0;
    // The two centres average to 200, -50, 200, which differs from either character's own
    // position, so a blast fired from one of them would be noticed.
    GetCharacterRecord(2)->centre = {100, -40, 300, 1};
    GetCharacterRecord(3)->centre = {300, -60, 100, 1};
  }
  void TearDown() override {
    g_InputPressed = g_InputHeld = 0;
    ResetProjectilesForBattle();
    FreeProjectileTable();
    ResetUnitsBattleState();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  }
  // As a member it is built before SetUp and destroyed after TearDown, so it is in place for the
  // whole test.
  runner_testing::RecordedRunnerCalls calls_;
};

TEST_F(JointValdoTest, TheBlastLeavesTheMidpointAtTick105AndEndsTheFreeze) {
  g_BattleFlags = BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO;
  EXPECT_EQ(GetJointValdoPartner(), 3);
  // Ticks 0 to 104 must each return false and leave no trace; the checks after the loop cover all
  // 105 calls together.
  for (int c = 0; c < kJointAttackTick; ++c) ASSERT_FALSE(UpdateJointValdoAttack(c)) << c;
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(g_BattleFlagsClearNext, 0u);
  ASSERT_TRUE(UpdateJointValdoAttack(kJointAttackTick));
  const int side = GetCharacterSide(2);
  // Comparing the whole log fixes the order too: the blast, then player 1's pad, then player 2's.
  // The two queued motions are direct calls, not made through the call table, so they do not show
  // up here.
  EXPECT_EQ(g_log, (Calls{"FireProjectileOfKind 2 37 " + std::to_string(side),
                          "SetPlayerForceFeedback 2 60 1 40 255",
                          "SetPlayerForceFeedback 3 60 1 40 255"}));
  EXPECT_EQ(g_BattleFlagsClearNext,
            BATTLE_VALDO_FINISH_P1 | BATTLE_VALDO_FINISH_P2 | BATTLE_JOINT_VALDO);
  const ProjectileRecord* blast = nullptr;
  // Which slot the blast took is not assumed; it is found by its kind among the active ones.
  for (int slot = 0; slot < 64; ++slot)
    if (const ProjectileRecord* r = GetProjectileRecord(slot); r && r->active && r->kind == 37)
      blast = r;
  ASSERT_NE(blast, nullptr);
  EXPECT_FLOAT_EQ(blast->position.x, 200);
  EXPECT_FLOAT_EQ(blast->position.y, -50);
  EXPECT_FLOAT_EQ(blast->position.z, 200);
}

TEST_F(JointValdoTest, OutsideTheSplitScreenThePartnerIsTheVolunteerAndOnlyPlayer1Shakes) {
  g_BattleFlags = BATTLE_JOINT_VALDO;
  // Player 2's control still holds character 3 and is active, so only the missing split screen bit
  // turns the partner into someone else.
  const int partner = GetJointValdoPartner();
  EXPECT_NE(partner, 3);
  ASSERT_TRUE(UpdateJointValdoAttack(kJointAttackTick));
  EXPECT_EQ(g_callLog.Count("SetPlayerForceFeedback 2 60 1 40 255"), 1);
  EXPECT_EQ(g_callLog.Count("SetPlayerForceFeedback 3 60 1 40 255"), 0);
  EXPECT_EQ(g_BattleFlagsClearNext,
            BATTLE_VALDO_FINISH_P1 | BATTLE_VALDO_FINISH_P2 | BATTLE_JOINT_VALDO);
}

// Player p's Valdo action pressed this frame (action 9: command bit 0x4).
void PressValdo(int p) { g_InputPressed = 0x200u << (16 * p); }

TEST_F(JointValdoTest, TheInvitationWaitsThroughTick125ThenClosesWithoutAnAttack) {
  g_BattleFlags = BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO_INVITE;
  GetCharacterRecord(2)->action = 169;
  PressValdo(0);  // the inviter's own press does not answer for the partner
  for (int c = 0; c <= kJointInviteTicks; ++c) ASSERT_FALSE(UpdateJointValdoInvite(c)) << c;
  EXPECT_EQ(g_BattleFlagsClearNext, 0u);
  // The limit itself still belongs to the window: 125 > 125 is false, 126 > 125 is true.
  ASSERT_TRUE(UpdateJointValdoInvite(kJointInviteTicks + 1));
  EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_JOINT_VALDO_INVITE);
  EXPECT_EQ(g_BattleFlagsSetNext, 0u);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(GetCharacterRecord(2)->target, nullptr);
  // The partner's pad was read into its character's command word.
  EXPECT_EQ(GetCharacterRecord(3)->pad.commandWord, 0u);
}

TEST_F(JointValdoTest, ThePartnersValdoPressStartsTheJointAttack) {
  // The partner is player 2 when player 1 started the Valdo, else player 1.
  struct Case {
    int firstAction, secondAction, joiner, inviter;
  } const cases[] = {{169, 0, 3, 2}, {173, 0, 3, 2}, {0, 169, 2, 3}, {0, 173, 2, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.firstAction << " " << k.secondAction);
    g_log.clear();
    g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_BattleFlags = BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO_INVITE;
    CharacterRecord* a = GetCharacterRecord(2);
    CharacterRecord* b = GetCharacterRecord(3);
    a->action = static_cast<std::int16_t>(k.firstAction);
    b->action = static_cast<std::int16_t>(k.secondAction);
    // The case before linked the two characters, and a leftover link could satisfy the target
    // checks below.
    a->target = b->target = nullptr;
    // Characters 2 and 3 belong to player indices 0 and 1, hence the subtraction.
    PressValdo(k.joiner - 2);
    ASSERT_TRUE(UpdateJointValdoInvite(40));
    EXPECT_EQ(GetCharacterRecord(k.joiner)->pad.commandWord & kCommandValdo, kCommandValdo);
    // Only the request is checked: the motion call is noted, not run, so the joiner's action stays
    // as the case set it.
    EXPECT_EQ(g_log, (Calls{"SetCharacterMotion 169 " + std::to_string(k.joiner),
                            "SpawnGroundBlast"}));
    EXPECT_EQ(GetCharacterRecord(k.joiner)->target, GetCharacterRecord(k.inviter));
    EXPECT_EQ(GetCharacterRecord(k.inviter)->target, GetCharacterRecord(k.joiner));
    EXPECT_EQ(g_BattleFlagsSetNext, BATTLE_JOINT_VALDO);
    EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_JOINT_VALDO_INVITE);
  }
}

TEST_F(JointValdoTest, ABusyPartnerCannotJoinAndTheWindowRunsOut) {
  struct Case {
    // The row with action 0 and status 0x20 tests the status alone, since action 0 is free to join
    // in the test above. The last two rows put both characters in a Valdo at once.
    int action;
    std::uint32_t status;
  } const cases[] = {{76, 0}, {77, 0}, {90, 0}, {91, 0}, {0, 0x20}, {169, 0}, {173, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.action << " " << k.status);
    g_log.clear();
    g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_BattleFlags = BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO_INVITE;
    GetCharacterRecord(2)->action = 169;
    GetCharacterRecord(3)->action = static_cast<std::int16_t>(k.action);
    GetCharacterRecord(3)->status = k.status;
    // The press is really there, so the refusal comes from the partner's state and not from a
    // silent pad.
    PressValdo(1);
    EXPECT_FALSE(UpdateJointValdoInvite(kJointInviteTicks));
    EXPECT_TRUE(UpdateJointValdoInvite(kJointInviteTicks + 1));
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_BattleFlagsSetNext, 0u);
    EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_JOINT_VALDO_INVITE);
  }
}

TEST_F(JointValdoTest, WithoutASecondPlayerTheInvitationClosesAtOnce) {
  // Player 2 absent, or taking part without a character.
  const std::uint8_t cases[][2] = {{0, 3}, {1, kNoPlayerCharacter}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k[0]) << " " << int(k[1]));
    g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_BattleFlags = BATTLE_JOINT_VALDO_INVITE;
    GetCharacterRecord(2)->action = 169;
    g_PlayerControls[1].active = k[0];
    g_PlayerControls[1].character = k[1];
    PressValdo(1);
    // Tick 0 tells the two endings apart: a window waiting for an answer would return false here,
    // one with nobody to answer returns true.
    ASSERT_TRUE(UpdateJointValdoInvite(0));
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_BattleFlagsSetNext, 0u);
    EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_JOINT_VALDO_INVITE);
    EXPECT_EQ(GetCharacterRecord(2)->target, nullptr);
  }
}

}  // namespace
