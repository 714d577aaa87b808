/*
 * Evaluates scenario conditions against prepared battle state and compares the player mask that
 * comes back. The fixture installs a small placement, makes both players active on the first two
 * units of side 0 and resets the scenario runtime; its tests then put units on the field, remove
 * them or set flags, and evaluate an id with a positional operand list. Side operand 2 stands for
 * the players' own units, so such cases can answer 1 or 2 instead of just 0 or 3. The state is
 * global: a test that needs another placement or other army groups installs or resets them before
 * evaluating.
 */
#include "battle/flow/events/scenario_conditions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "battle/flow/events/scenario_test_fixture.h"
#include "battle/state/army_groups.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/unit_ai.h"
#include "platform/testing/debug_output_capture.h"

namespace {

using ConditionOps = std::array<std::uint16_t, 9>;

// Side 0: seven slots, units 0 and 1 the players' own; side 1: four slots.
class ScenarioConditionsTest : public scenario_testing::ScenarioFixture {
 protected:
  // Base setup runs first and the runtime reset last. The values 50 + i and 60 + i identify each
  // slot's leader and are used again below: rows 50 and 51 of the unit type table belong to the
  // players' units, and the placement scan looks for 61.
  void SetUp() override {
    ScenarioFixture::SetUp();
    placement_testing::Side s0, s1;
    for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
    for (int i = 0; i < 4; ++i) s1.Add(-1, 60 + i);
    ASSERT_TRUE(section_.Install(s0, s1));
    g_ActivePlayerMask = 3;
    for (int p = 0; p < 2; ++p) SetPlayerUnitIndex(p, p);
    GetPlayerBattleRecord(0).officerId = 5;
    GetPlayerBattleRecord(1).officerId = 7;
    ResetScenarioRuntime();  // the program's runtime reads the placement just installed
  }
  // The list is taken by value as nine words, so operands a caller leaves out are zero. A case
  // such as {6} therefore also passes eight zero operands.
  static int Eval(int id, ConditionOps ops) { return EvaluateScenarioCondition(id, ops.data()); }
  // Gives the unit members and a position. A unit that never goes through here has not appeared
  // yet and counts as pending, which several tests rely on.
  static UnitRecord* OnField(int side, int i, float x = 0, float z = 0) {
    UnitRecord* u = GetUnitRecord(side, i);
    SetUnitMemberCount(u, 5);
    const float xz[2] = {x, z};
    SetUnitPosition(u, xz);
    return u;
  }

  placement_testing::Section section_;
};

// Both players' units are in the same state, so the answer must equal the active mask itself: with
// mask 1 only bit 0 may come back although unit 1 would pass too.
TEST_F(ScenarioConditionsTest, SideTwoAnswersOnlyForActivePlayers) {
  OnField(0, 0);
  OnField(0, 1);
  for (std::uint32_t active : {1u, 2u, 3u}) {
    SCOPED_TRACE(active);
    g_ActivePlayerMask = active;
    EXPECT_EQ(Eval(12, {2, 0, 0, 1}), static_cast<int>(active));  // on field
    EXPECT_EQ(Eval(16, {2, 0, 5, 2}), static_cast<int>(active));  // five members
    EXPECT_EQ(Eval(12, {2, 0, 1, 1}), 0);                         // none pending
  }
  // Player 1's unit is still on the field, so asking for state 3 gives player 2's bit alone.
  SetUnitRemoved(GetUnitRecord(0, 1), true);  // player 2's unit is gone
  g_ActivePlayerMask = 3;
  EXPECT_EQ(Eval(12, {2, 0, 3, 1}), 2);
}

// Mode 1 gives the players who play the officer. Mode 0 asks that no active player does, and
// answers 3 or 0 for both together: officer 7 gives 0 while both play, but 3 once the active mask
// is 1, because player 2's record no longer counts.
TEST_F(ScenarioConditionsTest, PlayedOfficerGivesPlayersOrNoneOfThem) {
  struct Case {
    std::uint16_t officer, mode;
    std::uint32_t active;
    int mask;
  } const cases[] = {
      {5, 1, 3, 1}, {7, 1, 3, 2}, {9, 1, 3, 0}, {5, 0, 3, 0},
      {7, 0, 3, 0}, {9, 0, 3, 3}, {7, 0, 1, 3},  // player 2 is not playing
  };
  for (const Case& c : cases) {
    g_ActivePlayerMask = c.active;
    EXPECT_EQ(Eval(6, {c.officer, c.mode}), c.mask)
        << c.officer << " " << c.mode << " " << c.active;
  }
}

// The value is a percentage: 10 of 40 is 25, so unit 2 is below 30 and equal to 25. With operator
// 0 the values 100 and 0 are special and ask for exactly full and exactly out. That is why unit 2
// fails {100, 0} although 25 is below 100, and why full unit 1 passes it.
TEST_F(ScenarioConditionsTest, LeaderLifeCountsPendingAsFullAndOutAsZero) {
  // Side 1: unit 0 pending, 1 full (40 of 40), 2 at 10 of 40, 3 removed.
  for (int i = 1; i <= 2; ++i) {
    UnitRecord* u = OnField(1, i);
    SetUnitLeaderMaxLife(u, 40);
    SetUnitLeaderLife(u, i == 1 ? 40 : 10);
  }
  SetUnitRemoved(GetUnitRecord(1, 3), true);
  struct Case {
    std::uint16_t unit, value, op;
    int result;
  } const cases[] = {
      {0, 100, 0, 3}, {0, 0, 0, 0},  {0, 50, 3, 3}, {1, 100, 0, 3}, {1, 0, 0, 0},   {2, 100, 0, 0},
      {2, 30, 0, 3},  {2, 25, 2, 3}, {2, 25, 4, 0}, {3, 0, 0, 3},   {3, 100, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval(15, {1, c.unit, c.value, c.op}), c.result)
        << "unit " << c.unit << " value " << c.value << " op " << c.op;

  // A deployed leader's own life: half a point counts as one, with a notice.
  UnitRecord* u = GetUnitRecord(1, 1);
  ResetCharacterBrains();
  InitCharacterTable();
  CharacterRecord* c = GetCharacterRecord(9);
  ASSERT_NE(c, nullptr);
  // Character life counts sixteenths of a point here, so 8 is half a point. Once the leader is
  // deployed this value is used in place of the 40 set on the unit above.
  c->life = 8;
  u->leaderBrain = GetCharacterBrain(9);
  SetUnitDeployed(u, true);
  platform::testing::CaptureDebugOutput();
  // Value 0 with operator 0 asks whether the leader is out. Half a point is raised to one, so the
  // answer is no.
  EXPECT_EQ(Eval(15, {1, 1, 0, 0}), 0);
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(),
            "ＨＰが０より大きく１未満なので、１扱いにする\n");
  platform::testing::CaptureDebugOutput();
  // One point of 40 is 2.5 percent, cut to 2. Below, 17 sixteenths round up to 2 points, which is
  // exactly 5 percent.
  EXPECT_EQ(Eval(15, {1, 1, 2, 2}), 3);  // 1 of 40 is 2 percent
  c->life = 17;                          // rounded up: 2 points
  EXPECT_EQ(Eval(15, {1, 1, 5, 2}), 3);
  platform::testing::GetCapturedDebugOutput();
}

// Condition 31 holds until BATTLE_STAGE_RUNNING is set, and evaluating it leaves bit 0 set in the
// evaluation flags. It is also one of the ids with a start handler, so the same leaf is checked
// through a start condition tree, whose nodes begin after the entry's four head bytes.
TEST_F(ScenarioConditionsTest, TheBattleStartHoldsOnlyBeforeTheLoop) {
  EXPECT_EQ(Eval(31, {}), 3);
  EXPECT_TRUE(GetScenarioEvaluationFlags() & 1);
  const scenario_testing::Bytes entry =
      scenario_testing::EntryBytes({1, {scenario_testing::Leaf(31)}, {}});
  EXPECT_EQ(EvaluateStartConditionTree(EntryNodes(entry.data()), 1), 3);
  g_BattleFlags |= BATTLE_STAGE_RUNNING;
  EXPECT_EQ(Eval(31, {}), 0);
}

// Class 2 asks that the officer has no logged duel and then holds for both players; classes 0 and
// 1 need a log entry. Result 2 logged for officer 20 answers class 0 with player 2, and result 1
// for officer 21 answers class 1 with player 1.
TEST_F(ScenarioConditionsTest, DuelLogClassesGiveThePlayersWhoWonOrLost) {
  for (std::uint16_t cls : {0, 1, 2}) EXPECT_EQ(Eval(24, {20, cls}), cls == 2 ? 3 : 0);
  AddDuelResult(2, 20);
  AddDuelResult(1, 21);
  EXPECT_EQ(Eval(24, {20, 0}), 2);
  EXPECT_EQ(Eval(24, {20, 2}), 0);
  EXPECT_EQ(Eval(24, {21, 1}), 1);
  EXPECT_EQ(Eval(24, {21, 0}), 0);
}

TEST_F(ScenarioConditionsTest, DistanceIsTheLargerOffsetPlusHalfTheSmaller) {
  OnField(1, 0, 0, 0);
  OnField(1, 1, 300, 400);  // 400 + 150 = 550 from unit 0
  // The fifth operand counts hundreds: 550 is above 500 and below 600. The sixth is the comparison
  // operator.
  EXPECT_EQ(Eval(17, {1, 0, 1, 1, 5, 4}), 3);
  EXPECT_EQ(Eval(17, {1, 0, 1, 1, 5, 0}), 0);
  EXPECT_EQ(Eval(17, {1, 0, 1, 1, 6, 0}), 3);
  // A unit that is not on the field has no distance, so even a "below" test is false.
  EXPECT_EQ(Eval(17, {1, 0, 1, 2, 6, 0}), 0);  // unit 2 is not on the field

  // The players: player 1 at 550, player 2 at 1700 + 200 = 1900 from unit (1, 1).
  OnField(0, 0, 0, 0);
  OnField(0, 1, 2000, 0);
  // "Below" picks out the players who pass: 550 is under 1000 and 1900 is not, so only player 1's
  // bit is set. The next line swaps the two ends and must find the same player.
  EXPECT_EQ(Eval(17, {2, 0, 1, 1, 10, 0}), 1);
  EXPECT_EQ(Eval(17, {1, 1, 2, 0, 10, 1}), 1);
  // "At least" asks every player: one failing gives 0 although the other holds.
  EXPECT_EQ(Eval(17, {2, 0, 1, 1, 10, 4}), 0);
  // Both 550 and 1900 reach 500, so every player passes and both bits are set.
  EXPECT_EQ(Eval(17, {2, 0, 1, 1, 5, 3}), 3);
  g_ActivePlayerMask = 2;
  // With player 1 inactive the failing 550 is no longer asked about, so player 2's 1900 decides
  // alone.
  EXPECT_EQ(Eval(17, {2, 0, 1, 1, 10, 4}), 2);

  // Units thrown past the int range apart are as far as it goes, not wrapped near.
  OnField(1, 0, -3e9f, 3e9f);
  OnField(1, 1, 3e9f, -3e9f);
  EXPECT_EQ(Eval(17, {1, 0, 1, 1, 5, 4}), 3);
  EXPECT_EQ(Eval(17, {1, 0, 1, 1, 5, 0}), 0);
}

// Operands compared with variables are signed 16-bit: 0xFFFD is -3 and -5 lies below it, while
// 0xFFFA is -6 and -5 does not. Variable index 8 and flag 32 are out of range and false even when
// asked for zero or clear. In condition 30 the first operand picks a sub-test, and unlike an
// unknown condition id an unknown sub-test is true. Sub-tests 2 and 3 compare variable 1 with a
// sum: 5 against 2 + 3, where the 3 is a constant or variable 3.
TEST_F(ScenarioConditionsTest, ScenarioValuesAndTheMiscellaneousTests) {
  CountScenarioObject();
  CountScenarioObject();
  SetScenarioVariable(0, -5);
  SetScenarioVariable(1, 5);
  SetScenarioVariable(2, 2);
  SetScenarioVariable(3, 3);
  SetScenarioFlag(4);
  SetScenarioStoryFlag(40);
  AddChallengeScore(50);
  GetPlayerBattleRecord(0).koCount = 100;
  // Leaves unit 1 as the only one of side 1 not removed, which sub-test 4 of condition 30 looks
  // for.
  for (int i = 0; i < 4; ++i)
    if (i != 1) SetUnitRemoved(GetUnitRecord(1, i), true);
  struct Case {
    const char* name;
    int id;
    ConditionOps ops;
    int result;
  } const cases[] = {
      {"variable below, signed", 2, {0, 0xFFFD, 0}, 3},
      {"variable not below", 2, {0, 0xFFFA, 0}, 0},
      {"variable index out of range", 2, {8, 0, 2}, 0},
      {"flag set", 3, {4, 1}, 3},
      {"flag asked clear", 3, {4, 0}, 0},
      {"flag past 31", 3, {32, 0}, 0},
      {"story flag", 4, {40, 1}, 3},
      {"objects equal", 30, {0, 2, 2}, 3},
      {"objects above", 30, {0, 3, 2}, 0},
      {"mount flag set asked", 30, {1, 0}, 0},
      {"mount flag clear asked", 30, {1, 1}, 3},
      {"mount flag other", 30, {1, 5}, 3},
      {"variable plus constant", 30, {2, 1, 2, 3, 2}, 3},
      {"variable plus variable", 30, {3, 1, 2, 3, 2}, 3},
      {"variable plus variable below", 30, {3, 1, 2, 3, 0}, 0},
      {"only unit 1 left", 30, {4, 1, 1}, 3},
      {"not only unit 0 left", 30, {4, 1, 0}, 0},
      {"challenge score", 30, {5, 50, 3}, 3},
      {"hundred KOs", 30, {6}, 3},
      {"unknown sub-test", 30, {7}, 3},
      {"player count", 26, {2}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.id, c.ops), c.result) << c.name;
  // The KO test wants exactly 100, so one more makes it false again.
  GetPlayerBattleRecord(0).koCount = 101;
  EXPECT_EQ(Eval(30, {6}), 0);
}

// Needs no battle state, hence no fixture. Each operator has a pair that passes and one that
// fails, mostly around equality, where the strict and the inclusive forms differ.
TEST(ScenarioCompareTest, FiveOperatorsAndTheRestFalse) {
  struct Case {
    int value, operand, op;
    bool result;
  } const cases[] = {
      {1, 2, 0, true}, {2, 2, 0, false},  {2, 2, 1, true},  {3, 2, 1, false},
      {2, 2, 2, true}, {-1, 2, 2, false}, {2, 2, 3, true},  {1, 2, 3, false},
      {3, 2, 4, true}, {2, 2, 4, false},  {1, 2, 5, false}, {1, 2, -1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareScenarioValue(c.value, c.operand, c.op), c.result)
        << c.value << " op " << c.op << " " << c.operand;
}

}  // namespace

namespace {

// Scope 2 tests the unit alone, 1 the unit with those under it, 0 its whole army group. Unit 3
// stands on the same cell as unit 1 but in another group, so it would show up if scope 0 looked
// beyond the group.
TEST_F(ScenarioConditionsTest, RectanglesTestTheUnitItsChildrenOrItsGroup) {
  // Side 1: unit 0 with child 1, unit 2 alone; 0..2 in army group 0, unit 3 in group 1.
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  s1.Add(-1, 60);
  s1.Add(0, 61);
  s1.Add(-1, 62);
  s1.Add(-1, 63);
  ASSERT_TRUE(section_.Install(s0, s1));
  const std::uint8_t fine[4][2] = {{10, 10}, {20, 20}, {30, 30}, {20, 20}};
  for (int i = 0; i < 4; ++i) {
    UnitRecord* u = OnField(1, i);
    SetUnitGroup(u, i < 3 ? 0 : 1);
    SetUnitCell(u, fine[i]);
    SetUnitCoarseCell(u, fine[i][0] / 5, fine[i][1] / 5);
  }
  // The rectangle runs from cell 19 to 21 on both axes. A truth of 0 inverts the question.
  auto rect = [](int id, int scope, int unit, int truth = 1) {
    return Eval(id, {static_cast<std::uint16_t>(scope), 1, static_cast<std::uint16_t>(unit), 19, 19,
                     21, 21, static_cast<std::uint16_t>(truth)});
  };
  EXPECT_EQ(rect(18, 2, 0), 0);
  EXPECT_EQ(rect(18, 2, 1), 3);
  EXPECT_EQ(rect(18, 1, 0), 3);  // its child stands there
  EXPECT_EQ(rect(18, 1, 2), 0);
  EXPECT_EQ(rect(18, 0, 2), 3);  // a unit of its group does
  EXPECT_EQ(rect(18, 0, 2, 0), 0);
  EXPECT_EQ(rect(19, 2, 1), 0);  // coarse cell 4: outside 19..21
  // Coarse cells are fine cells divided by 5, so 20 becomes 4. Both corners are 4, which shows
  // that the bounds are inclusive.
  EXPECT_EQ(Eval(19, {2, 1, 1, 4, 4, 4, 4, 1}), 3);
  EXPECT_EQ(rect(35, 0, 2), 3);                // the re-checked twin
  SetUnitMemberCount(GetUnitRecord(1, 1), 0);  // the child has not appeared: scopes 0, 1 skip it
  EXPECT_EQ(rect(18, 1, 0), 0);
  EXPECT_EQ(rect(18, 0, 2), 0);
  EXPECT_EQ(rect(18, 2, 1), 3);
}

// Operands are A's scope, side and unit, then the mode, then B's side and unit. Mode 0 compares
// army groups, modes 1 and 2 look at what single units target.
TEST_F(ScenarioConditionsTest, EngagementByGroupsOrUnitsAndThePlayersFallBack) {
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  s1.Add(-1, 60);
  s1.Add(0, 61);
  ASSERT_TRUE(section_.Install(s0, s1));
  for (int i = 0; i < 2; ++i) {
    // Side 0's units get a group each while side 1's share group 0, so one bit in engagedGroups
    // tells the two units of side 0 apart.
    SetUnitGroup(OnField(0, i), i);
    SetUnitGroup(OnField(1, i), 0);
  }
  ResetArmyGroups();
  GetArmyGroup(1, 0)->engagedGroups = 1 << 1;  // side 1's group 0 engages side 0's group 1
  EXPECT_EQ(Eval(23, {0, 1, 0, 0, 0, 1}), 3);
  EXPECT_EQ(Eval(23, {0, 1, 0, 0, 0, 0}), 0);
  EXPECT_EQ(Eval(23, {2, 1, 0, 0, 0, 1}), 0);  // the group test needs scope 0
  // Mode 1: B (side 0, unit 0) or a unit under it engages A.
  const auto engage = [](int sa, int a, int sb, int b) {
    UnitRecord* u = GetUnitRecord(sa, a);
    u->aiState = 7;
    u->target = GetUnitRecord(sb, b);
  };
  engage(0, 0, 1, 1);
  EXPECT_EQ(Eval(23, {0, 1, 1, 1, 0, 0}), 3);
  EXPECT_EQ(Eval(23, {0, 1, 0, 1, 0, 0}), 0);
  // Mode 2: a unit of A's scope engages B.
  engage(1, 1, 0, 0);
  EXPECT_EQ(Eval(23, {1, 1, 0, 2, 0, 0}), 3);  // unit 1 lies under unit 0
  EXPECT_EQ(Eval(23, {2, 1, 0, 2, 0, 0}), 0);
  // The players' units stand in as A: player 1 (unit 0) passes the group test only through
  // the unit fallback, player 2 (unit 1) through its group.
  GetArmyGroup(0, 1)->engagedGroups = 1 << 0;
  ResetArmyGroups();
  GetArmyGroup(0, 1)->engagedGroups = 1 << 0;
  // Unit (1, 1) still targets player 1's unit here, but B is unit (1, 0), so the fallback finds
  // nothing for player 1 yet.
  EXPECT_EQ(Eval(23, {0, 2, 0, 0, 1, 0}), 2);
  // Now B itself targets player 1's unit, which adds bit 0 to player 2's answer.
  engage(1, 0, 0, 0);
  EXPECT_EQ(Eval(23, {0, 2, 0, 0, 1, 0}), 3);
  ResetArmyGroups();
}

// Mixes conditions that answer for single players (9 and 25) with stage facts that are 3 or 0.
// Unit (1, 2) fell to unit (0, 1), which shares group 4 with unit (0, 3); condition 11 asked about
// unit 3 therefore holds, and asked about unit 0 does not.
TEST_F(ScenarioConditionsTest, UnitsPlayersAndStageFacts) {
  OnField(1, 0);
  OnField(1, 1);
  UnitRecord* fallen = GetUnitRecord(1, 2);
  SetUnitLeaderDefeated(fallen, true);
  SetUnitDefeatedBy(fallen, 1);  // by player 2's unit
  SetUnitGroup(GetUnitRecord(0, 1), 4);
  SetUnitGroup(GetUnitRecord(0, 3), 4);
  SetUnitDeployed(GetUnitRecord(1, 1), true);
  // The players' units wait off the field: their leaders' unit types name the mounts.
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(62);
  // Rows are indexed by the leader value the fixture placed: 50 for player 1's unit, 51 for player
  // 2's.
  rows[50].mountType = kNoUnitMount;  // player 1's on foot
  rows[51].mountType = 13;            // player 2's on an elephant
  unit_type_testing::TestUnitTypeTable types(rows);
  SetBattleModeKind(5);
  SetBattleDifficulty(1);
  struct Case {
    const char* name;
    int id;
    ConditionOps ops;
    int result;
  } const cases[] = {
      {"defeated by player 2", 9, {1, 2}, 2},
      {"standing: nobody's", 9, {1, 0}, 0},
      {"defeated by a unit of unit 3's group", 11, {0, 3, 1, 2}, 3},
      {"not of unit 0's group", 11, {0, 0, 1, 2}, 0},
      {"in play: not defeated", 11, {0, 3, 1, 0}, 0},
      {"on foot", 25, {3}, 1},
      {"mounted", 25, {2}, 2},
      {"horse-kind 13 or 14", 25, {1}, 2},
      {"not 13 to 15", 25, {0}, 0},
      {"unknown mount test", 25, {4}, 0},
      {"free battle", 28, {1}, 3},
      {"not story", 28, {0}, 0},
      {"no third mode", 28, {2}, 0},
      {"difficulty", 22, {1}, 3},
      {"deployed", 37, {1, 1}, 3},
      {"not deployed", 37, {1, 0}, 0},
      {"side past 1", 37, {2, 0}, 0},
      {"leader brain state passes undeployed", 21, {1, 0}, 3},
      {"officer past the tables: by placement scan", 8, {1, 61}, 3},
      {"scan finds nothing", 8, {1, 99}, 0},
      {"KO count at most 0", 10, {0, 1}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.id, c.ops), c.result) << c.name;
}

}  // namespace
