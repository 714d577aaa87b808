/*
 * Checks the AI level decisions against the exact random draw each one will use. A test seeds the
 * generator, works out the draw itself, seeds again and then calls the code, so both see the same
 * number. The fixture rebuilds the battle state and its brain pointers before each test, over a
 * made-up unit type table. Bounds are written out by hand in the tests, so a changed level table
 * entry that they cover makes them fail.
 */
#include "battle/units/ai_levels.h"

#include <gtest/gtest.h>

#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/guard_orders.h"
#include "battle/units/units_battle_state.h"
#include "core/random_numbers.h"

namespace {

constexpr int kEngineRow = 290;
// The total row count, so the engine behaviour covers rows 290..299. Rows 298 and 299 have no
// entry in the size list and fall back to the reach of behaviour 8.
constexpr int kEngineRows = 300;

// Unit types: row 1 behaviour 12, row 2 behaviour 8, rows 10.. model id row - 10, rows 290.. the
// engines (behaviour 8 too, which their sizes override).
std::vector<UnitTypeRecord> Rows() {
  auto rows = unit_type_testing::PlainRows(kEngineRows);
  rows[1].behaviour = 12;
  rows[2].behaviour = 8;
  // Models 56..59 lie past the end of the radius table on purpose, so that a radius of 0 can be
  // tested.
  for (int m = 0; m < 60; ++m) rows[10 + m].modelId = static_cast<std::uint8_t>(m);
  for (int r = kEngineRow; r < kEngineRows; ++r) rows[r].behaviour = 8;
  return rows;
}

class AiLevels : public ::testing::Test {
 protected:
  void SetUp() override { StartOver(); }
  // A fresh battle with the brain in unit 3 of side 0.
  void StartOver() {
    // The reset comes first because the brain's unit is set on the fresh state. It also drops
    // guard settings left by an earlier case.
    ResetUnitsBattleState();
    brain = GetCharacterBrain(5);
    target = GetCharacterBrain(6);
    SetBrainUnit(brain, GetUnitRecord(0, 3));
  }
  void TearDown() override {
    ResetUnitsBattleState();
    // Puts the generator on a fixed seed so the next test does not depend on the draws made here.
    GameSrand(1);
  }
  // Both calls are needed: the bonus applies only if the brain's unit belongs to a player's guard
  // and that player's order is 1.
  void MakeCloseGuard() {
    SetPlayerGuardUnit(0, GetUnitRecord(0, 3));
    SetPlayerGuardOrders(0, 1);
  }
  // The next percent draw of the generator seeded with `seed`, which is seeded again.
  static int NextPercent(std::uint32_t seed) {
    GameSrand(seed);
    const int p = GameRand() * 100 / 32768;
    GameSrand(seed);
    return p;
  }

  unit_type_testing::TestUnitTypeTable types{Rows()};
  CharacterBrain* brain = nullptr;
  CharacterBrain* target = nullptr;
};

TEST_F(AiLevels, ActionFollowsTheLevelsThresholds) {
  struct Case {
    int level;
    bool closeGuard;
    int a[4];
  } cases[] = {
      {0, false, {4, 4, 4, 4}},      {0, true, {24, 9, 6, 6}},  {8, false, {37, 42, 42, 44}},
      {19, false, {50, 63, 73, 100}}, {-3, false, {4, 4, 4, 4}}, {25, false, {50, 63, 73, 100}},
  };
  for (const Case& c : cases) {
    StartOver();
    if (c.closeGuard) MakeCloseGuard();
    SetBrainLevel(brain, c.level);
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
      const int p = NextPercent(seed);
      int expected = 4;
      // Counting down leaves the lowest matching index, the same answer as the first match in the
      // code. With {24, 9, 6, 6} a draw of 5 matches all four and ends at 0.
      for (int i = 3; i >= 0; --i)
        if (p < c.a[i]) expected = i;
      ASSERT_EQ(ChooseAiAction(brain), expected) << c.level << " " << c.closeGuard << " p " << p;
    }
  }
  // Under order 0 a bodyguard draws like anyone.
  MakeCloseGuard();
  SetPlayerGuardOrders(0, 0);
  SetBrainLevel(brain, 0);
  GameSrand(7);
  int fours = 0;
  for (int i = 0; i < 200; ++i) fours += ChooseAiAction(brain) == 4;
  // Without the bonus about 96% of draws give 4, near 192 of 200. With it only about 76% would,
  // near 152, so 180 tells the two apart.
  EXPECT_GT(fours, 180);
}

TEST_F(AiLevels, ATargetWithStatus0x2800ForcesActionFourWithoutADraw) {
  InitCharacterTable();
  SetBrainLevel(brain, 19);
  SetBrainTarget(brain, target);
  for (std::uint32_t bit : {0x800u, 0x2000u}) {
    GetCharacterRecord(6)->status = bit;
    GameSrand(3);
    const int first = GameRand();
    GameSrand(3);
    // Each bit is tried alone, since either one is enough. The next check shows the generator
    // still gives its first number, so the forced result used no draw.
    EXPECT_EQ(ChooseAiAction(brain), 4) << bit;
    EXPECT_EQ(GameRand(), first) << "no draw taken";
  }
  // This bit lies between the two forcing bits but is not one of them, so the normal level 19
  // bounds apply.
  GetCharacterRecord(6)->status = 0x1000;
  const int p = NextPercent(3);
  EXPECT_EQ(ChooseAiAction(brain), p < 50 ? 0 : p < 63 ? 1 : p < 73 ? 2 : 3);
}

TEST_F(AiLevels, ReactionDelayByBehaviourKind) {
  // Kind 12 (row 1) waits 15..22 at every level.
  SetBrainUnitType(brain, 1);
  for (int level = 0; level < kAiLevels; ++level) {
    SetBrainLevel(brain, level);
    for (int i = 0; i < 50; ++i) {
      const int d = GetAiReactionDelay(brain);
      ASSERT_GE(d, 15);
      ASSERT_LE(d, 22);
    }
  }
  // Others: (base + r x 5 / 4096) / 8.
  SetBrainUnitType(brain, 0);
  SetBrainLevel(brain, 0);
  GameSrand(11);
  const int r = GameRand();
  GameSrand(11);
  EXPECT_EQ(GetAiReactionDelay(brain), (100 + r * 5 / 4096) / 8);
  // The base is 0 from level 10 on, so only the random part is left.
  SetBrainLevel(brain, 10);
  GameSrand(11);
  EXPECT_EQ(GetAiReactionDelay(brain), (r * 5 / 4096) / 8);
}

TEST_F(AiLevels, ChanceAndVariant) {
  SetBrainLevel(brain, 19);
  GameSrand(5);
  // Level 19 has a chance of 100 and draws stop at 99, so it cannot fail until the guard penalty
  // of 20 is applied.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(RollAiLevelChance(brain));
  MakeCloseGuard();
  for (std::uint32_t seed = 1; seed < 300; ++seed) {
    const int p = NextPercent(seed);
    ASSERT_EQ(RollAiLevelChance(brain), p < 80) << p;
  }
  SetBrainLevel(brain, 0);
  // The brain is still a close guard here, so the chance is 0 minus 20 and must simply never pass.
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(RollAiLevelChance(brain));

  SetBrainLevel(brain, 14);  // 63, 86, 96
  for (std::uint32_t seed = 1; seed < 300; ++seed) {
    const int p = NextPercent(seed);
    ASSERT_EQ(ChooseAiVariant(brain), p < 63 ? 0 : p < 86 ? 1 : p >= 96 ? 3 : 2) << p;
  }
  const int values[] = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6};
  for (int level = 0; level < kAiLevels; ++level) {
    SetBrainLevel(brain, level);
    EXPECT_EQ(GetAiLevelValue(brain), values[level]) << level;
  }
}

TEST_F(AiLevels, ContactDistanceIsTheTargetsReachPlusTheOwnModelRadius) {
  // The cases cover zero radii (models 44, 45, 54 and 55), a model past the table (56), listed
  // engine sizes, an unlisted engine row (298, reach 150) and no target. For example, model 0
  // against row 292 gives 360 + 260 = 620.
  struct Case {
    int ownRow, targetRow;  // -1: no target
    float distance;
  } cases[] = {
      {10, 0, 20 + 260},           {10 + 12, 0, 20 + 440},        {10 + 44, 0, 20},
      {10 + 45, 2, 150},           {10 + 54, kEngineRow, 461},    {10 + 55, kEngineRow + 1, 532},
      {10 + 56, 0, 20},            {10, kEngineRow + 2, 360 + 260}, {10, kEngineRow + 6, 360 + 260},
      {10, kEngineRow + 7, 212 + 260}, {10, kEngineRow + 8, 150 + 260}, {10, -1, 20 + 260},
  };
  for (const Case& c : cases) {
    SetBrainUnitType(brain, c.ownRow);
    SetBrainTarget(brain, c.targetRow < 0 ? nullptr : target);
    if (c.targetRow >= 0) SetBrainUnitType(target, c.targetRow);
    EXPECT_FLOAT_EQ(GetContactDistance(brain), c.distance) << c.ownRow << " " << c.targetRow;
  }
}

}  // namespace
