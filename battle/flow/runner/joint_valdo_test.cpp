#include "battle/flow/runner/joint_valdo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/combat/hits/projectiles.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/character_table.h"
#include "battle/units/player_control.h"

namespace {

using Calls = std::vector<std::string>;
Calls g_log;

// Records every call; the blast is fired for real.
bool Tap(const std::string& call) {
  g_log.push_back(call);
  return call.rfind("FireProjectileOfKind", 0) != 0;
}

class JointValdoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    InitCharacterTable();
    ResetPlayerControls();
    ResetProjectilesForBattle();
    // A table of blank rows up to the blast's kind.
    const std::vector<std::uint8_t> rows(48 * 38, 0);
    ASSERT_TRUE(LoadProjectileTableFromBytes(rows.data(), rows.size()));
    g_PlayerControls[0].character = 2;
    g_PlayerControls[1].character = 3;
    GetCharacterRecord(2)->centre = {100, -40, 300, 1};
    GetCharacterRecord(3)->centre = {300, -60, 100, 1};
    SetBattleRunnerTap(Tap);
  }
  void TearDown() override {
    SetBattleRunnerTap(nullptr);
    ResetProjectilesForBattle();
    FreeProjectileTable();
    ResetPlayerControls();
    InitCharacterTable();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  }
};

TEST_F(JointValdoTest, TheBlastLeavesTheMidpointAtTick105AndEndsTheFreeze) {
  g_BattleFlags = kBattleFlagSplitScreen | kFlagJointAttack;
  EXPECT_EQ(GetJointValdoPartner(), 3);
  for (int c = 0; c < kJointAttackTick; ++c) ASSERT_FALSE(UpdateJointValdoAttack(c)) << c;
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(g_BattleFlagsClearNext, 0u);
  ASSERT_TRUE(UpdateJointValdoAttack(kJointAttackTick));
  const int side = GetCharacterSide(2);
  EXPECT_EQ(g_log, (Calls{"FireProjectileOfKind 37 " + std::to_string(side),
                          "SetPlayerForceFeedback 2", "SetPlayerForceFeedback 3"}));
  EXPECT_EQ(g_BattleFlagsClearNext, 0x430000u);
  const ProjectileRecord* blast = nullptr;
  for (int slot = 0; slot < 64; ++slot)
    if (const ProjectileRecord* r = GetProjectileRecord(slot); r && r->active && r->kind == 37)
      blast = r;
  ASSERT_NE(blast, nullptr);
  EXPECT_FLOAT_EQ(blast->position.x, 200);
  EXPECT_FLOAT_EQ(blast->position.y, -50);
  EXPECT_FLOAT_EQ(blast->position.z, 200);
}

TEST_F(JointValdoTest, OutsideTheSplitScreenThePartnerIsTheVolunteerAndOnlyPlayer1Shakes) {
  g_BattleFlags = kFlagJointAttack;
  const int partner = GetJointValdoPartner();
  EXPECT_NE(partner, 3);
  ASSERT_TRUE(UpdateJointValdoAttack(kJointAttackTick));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "SetPlayerForceFeedback 2"), 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "SetPlayerForceFeedback 3"), 0);
  EXPECT_EQ(g_BattleFlagsClearNext, 0x430000u);
}

}  // namespace
