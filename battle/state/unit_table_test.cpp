/*
 * Exercises the unit table together with the code that fills and uses it: life and attack
 * formulas, groups, battle and stage set-up, resuming, radar flags, the suspend save and the
 * character brains. The fixture keeps two editable lists of slots and leaders; a test changes
 * them, then Install packs them into section bytes and starts the placement from those. An edit
 * made after Install therefore has no effect until the next Install. Most of the state is global,
 * so SetUp and TearDown reset it around each fixture test. Several tests first write odd leftovers
 * into that state to show that a step really clears or keeps them.
 */
#include "battle/state/unit_table.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/state/resume_marker.h"
#include "battle/units/guard_orders.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/sound_banks.h"
#include "battle/flow/hud/radar.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/field_grid_test_files.h"
#include "battle/units/unit_test_fixture.h"
#include "battle/units/units_battle_state.h"
#include "core/battle_arena.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "online/online_session.h"
#include "platform/testing/debug_output_capture.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr float kPi = std::numbers::pi_v<float>;
// Eight slots give each of the eight headings once. The sides differ in length so that index 6
// exists on side 0 but not on side 1.
constexpr int kTableSide0Slots = 8;
constexpr int kSide1Slots = 6;
// Three different voice sets, so the order of the voice queue tells whose bank was queued.
constexpr int kLeaderVoice = 5, kSoldierVoice = 6, kPlayerVoice = 7;
// Both rows lie clear of the leaders' own rows, which run from 10 to 17.
constexpr int kPlayerRow = 40, kSoldierRow = 50;

using SideLists = placement_testing::Side;
using field_grid_testing::At;
using placement_testing::SectionBytes;

// Slot i leads with leader entry i, is its own root, faces heading i and starts in cell (1, 1)
// (side 0) or (3, 3) (side 1), one sub-cell further along x per slot.
SideLists MakeTableSide(int side, int count) {
  SideLists s;
  for (int i = 0; i < count; ++i) {
    // Whatever is not set below stays zero, including role, appearance, goalCell and baseCell;
    // tests fill in what they need.
    UnitPlacement u{};
    u.leaderSlot = static_cast<std::uint8_t>(i);
    u.heading = static_cast<std::uint8_t>(i % 8);
    // Placement units are 100 world units: side 1, slot 1 gives x 165 and z 155, thus position
    // (16500, 15500). The modulo keeps x within one 5000-unit cell, so slot 5 starts on the same
    // spot as slot 0.
    u.x = static_cast<std::int16_t>(55 + 100 * side + 10 * (i % 5));
    u.z = static_cast<std::int16_t>(55 + 100 * side);
    u.parent = static_cast<std::uint8_t>(i);
    // Only an index; the unit's role decides on which side it is looked up.
    u.target = 1;
    s.slots.push_back(u);
    PlacementLeader l{};
    l.baseLife = 100;
    // Slot i fights with type row 10 + i, so a test can change row 12 to affect slot 2.
    l.leaderType = static_cast<std::uint16_t>(10 + i);
    l.soldierType = kSoldierRow;
    l.memberCount = 4;
    // Neither the commander's class (1) nor the captains' (7).
    l.leaderClass = 2;
    s.leaders.push_back(l);
  }
  return s;
}

// Prepares a 60-row unit type table, two sides and a 4 x 4 cell map, but leaves the placement to
// the test's own call of Install, since most tests edit the sides first.
class UnitTable : public UnitTestFixture {
 protected:
  void SetUp() override {
    UnitTestFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    // Both players at their officer's versus base: no growth.
    for (int p = 0; p < 2; ++p) {
      PlayerBattleRecord& r = GetPlayerBattleRecord(p);
      r.attackStat = static_cast<std::uint8_t>(GetVersusOfficerStat3(0));
      r.defenceStat = static_cast<std::uint8_t>(GetVersusOfficerStat4(0));
    }
    ResetVoiceBankQueues();
    g_RadarFlags = 0;
    SetBattleModeKind(4);
    std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(60);
    for (int r = 0; r < 60; ++r) {
      // Equal values make the formulas easy to follow: what differs from 100 in a result comes
      // from the level or the players' growth.
      rows[r].attack = rows[r].defence = 100;
      rows[r].voiceSet = kLeaderVoice;
    }
    // Has to follow the loop, which gives all rows the leaders' voice set.
    rows[kSoldierRow].voiceSet = kSoldierVoice;
    rows[kPlayerRow].voiceSet = kPlayerVoice;
    // Attack and defence differ from each other and from 100, so a mix-up or a fall-back to an
    // ordinary row shows.
    rows[kPlayerRow].attack = 120;
    rows[kPlayerRow].defence = 90;
    rows[40].weapon = 50;  // not a playable officer
    table = std::make_unique<unit_type_testing::TestUnitTypeTable>(rows);
    side[0] = MakeTableSide(0, kTableSide0Slots);
    side[1] = MakeTableSide(1, kSide1Slots);
    // Map 0: cells (0..3, 0..3).
    std::vector<field_grid_testing::TestCell> cells;
    for (int x = 0; x < 4; ++x)
      for (int z = 0; z < 4; ++z) cells.push_back(At(x, z));
    ResetBattleArena();
    ResetFieldGrid();
    {
      // The files are needed just until LoadFieldGrid has read them, so the block ends their life
      // there.
      field_grid_testing::TestFieldGridFiles files(0);
      files.Write(field_grid_testing::PlainMap(cells, 7));
      ASSERT_TRUE(LoadFieldGrid(0));
    }
    // Drops the calls recorded during set-up, so a later check for an empty list covers the test's
    // own calls.
    ClearStandIns();
  }
  void TearDown() override {
    ResetFieldGrid();
    ResetBattleArena();
    ResetPlacement();
    FreePlacementBackups();
    // Takes back the pointer and size that Install handed over, as the vector behind them dies
    // with the fixture.
    SetScenarioUnitSection(nullptr, 0);
    table.reset();
    ResetVoiceBankQueues();
    g_RadarFlags = 0;
    UnitTestFixture::TearDown();
    // Comes last because the grid, placement, backups and type table must be released before the
    // heap is checked.
    ExpectHeapGivenBack();
  }

  // May be called repeatedly in one test, each time with the sides as they are then. The assertion
  // ends only this helper, not the calling test.
  void Install() {
    section = SectionBytes(side[0], side[1]);
    SetScenarioUnitSection(section.data(), section.size());
    ASSERT_TRUE(InitPlacement());
  }
  // Player p commands slot `slot` of side 0 with the player's officer row.
  void SeatPlayer(int p, int slot) {
    // Adds the player's bit without dropping the other's: 1 for player 0, 2 for player 1. Call it
    // before Install, because it also changes the leader's type row.
    g_ActivePlayerMask |= 1u << p;
    GetPlayerBattleRecord(p).unitIndex = slot;
    side[0].leaders[slot].leaderType = kPlayerRow;
  }
  void SetLevels(int difficulty, int stageLevel) {
    SetBattleDifficulty(difficulty);
    SetStageLevel(stageLevel);
  }

  std::unique_ptr<unit_type_testing::TestUnitTypeTable> table;
  SideLists side[2];
  // A member rather than a local of Install, so the bytes handed to SetScenarioUnitSection outlive
  // that call.
  Bytes section;
};

TEST_F(UnitTable, LifeOfLeaderAndUnit) {
  struct Case {
    const char* what;
    int baseLife, members, difficulty, stageLevel;
    int leader, total;
  };
  // The totals equal c plus three quarters of c for each member besides the leader: 130 + 3 x 97.5
  // = 422.5, kept as 422; 300 + 11 x 225 = 2775; 380 + 11 x 285 = 3515. In the fourth case 3000 +
  // 19 x 2250 = 45750 is beyond 16 bits and stops at 32767. The leader's life stays within 1..400.
  const Case cases[] = {
      {"c 130, d 422.5", 100, 4, 1, 2, 130, 422},
      {"c 300, d 2775", 300, 12, 0, 0, 300, 2775},
      {"d above 3290", 380, 12, 0, 0, 400, 3515},
      {"the total saturates its 16 bits", 3000, 20, 0, 0, 400, 32767},
      {"d below 1", 0, 1, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Slot 2 leads with entry 2, and the value must be in place before Install packs it.
    side[0].leaders[2].baseLife = static_cast<std::uint16_t>(c.baseLife);
    Install();
    SetLevels(c.difficulty, c.stageLevel);
    UnitRecord* u = GetUnitRecord(0, 2);
    // The record's count is what matters: the placement still says 4 members when the second case
    // expects the life of 12.
    u->memberCount = static_cast<std::uint8_t>(c.members);
    ComputeUnitLife(u);
    EXPECT_EQ(u->leaderLife, c.leader);
    EXPECT_EQ(u->leaderMaxLife, c.leader);
    EXPECT_EQ(u->totalLife, c.total);
    EXPECT_EQ(u->totalMaxLife, c.total);
  }

  // A player's own unit has the base life alone; a bodyguard unit its guards' life.
  SetLevels(3, 4);
  SeatPlayer(0, 1);
  // With difficulty 3 and stage level 4 an ordinary unit's life would be raised; staying at 240
  // for leader and total shows that neither level nor members count here.
  side[0].leaders[1].baseLife = 240;
  Install();
  UnitRecord* mine = GetUnitRecord(0, 1);
  SetPlayerUnit(0, mine);
  mine->memberCount = 4;
  ComputeUnitLife(mine);
  EXPECT_EQ(mine->leaderLife, 240);
  EXPECT_EQ(mine->totalLife, 240);
  // Guard life 50 with 3 alive: the leader has 50 and the unit 3 x 50 = 150, instead of values
  // from the placement's base life of 100.
  GetPlayerGuardSetup(0).stats[0] = 50;
  GetPlayerGuardSetup(0).alive = 3;
  UnitRecord* guard = GetUnitRecord(0, 5);
  SetPlayerGuardUnit(0, guard);
  ComputeUnitLife(guard);
  EXPECT_EQ(guard->leaderLife, 50);
  EXPECT_EQ(guard->totalLife, 150);
}

TEST_F(UnitTable, AttackAndDefence) {
  struct Case {
    const char* what;
    int difficulty, stageLevel, rowValue, gain;
    bool split;
    int noPlayerTerm;
    int attack, defence;
  };
  // Level 3 with row 100 gives 115 and 112 without growth, as InitFromPlacementAndResume expects,
  // so a gain of 32 adds 28 to each. At difficulty 4 the gain of 8 is worth 4, the difference
  // between the cases with and without the player term. The last two rows sit one above the limits
  // of 150 and 210.
  const Case cases[] = {
      {"L 3, player gain 32", 1, 2, 100, 32, false, 0, 143, 140},
      {"split screen: the mean gain", 1, 2, 100, 0, true, 0, 143, 140},
      {"difficulty 4: D1 is 1", 4, 0, 0, 1, false, 0, 28, 24},
      {"difficulty 4: D2 is 80", 4, 0, 40, 8, false, 0, 128, 124},
      {"without the player term", 4, 0, 40, 8, false, 1, 124, 120},
      {"a negative value is 0", 0, 0, 0, -1000, false, 0, 0, 0},
      {"clamped above", 0, 0, 151, 0, false, 0, 150, 151},
      {"defence clamped above", 0, 0, 211, 0, false, 0, 150, 210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 12 is the type of slot 2's leader, the unit computed below.
    GetUnitTypeRecord(12)->attack = GetUnitTypeRecord(12)->defence =
        static_cast<std::uint8_t>(c.rowValue);
    g_BattleFlags = c.split ? BATTLE_SPLIT_SCREEN : 0;
    // The growth is the stat over the officer's versus base.
    const auto setGain = [](int p, int gain) {
      PlayerBattleRecord& r = GetPlayerBattleRecord(p);
      // The stat is a byte, so the clamp keeps the cast from wrapping. With a gain of -1000 the
      // stat becomes 0, and the real growth is minus the officer's base.
      r.attackStat =
          static_cast<std::uint8_t>(std::clamp(GetVersusOfficerStat3(r.officerId) + gain, 0, 255));
      r.defenceStat =
          static_cast<std::uint8_t>(std::clamp(GetVersusOfficerStat4(r.officerId) + gain, 0, 255));
    };
    setGain(0, c.gain), setGain(1, c.gain);
    // The mean of 40 and 24 is 32, so this case must match the first one, which gives both players
    // 32.
    if (c.split) setGain(0, 40), setGain(1, 24);
    Install();
    SetLevels(c.difficulty, c.stageLevel);
    EXPECT_EQ(ComputeUnitAttack(0, 2, c.noPlayerTerm), c.attack);
    EXPECT_EQ(ComputeUnitDefence(0, 2, c.noPlayerTerm), c.defence);
  }

  // The players' units take the placement's values, bodyguard units their guards'.
  g_BattleFlags = 0;
  // Gives slot 1 the player's row, whose 120 and 90 must come back without level or growth added.
  SeatPlayer(0, 1);
  Install();
  SetPlayerUnit(0, GetUnitRecord(0, 1));
  EXPECT_EQ(ComputeUnitAttack(0, 1, 0), 120);
  EXPECT_EQ(ComputeUnitDefence(0, 1, 0), 90);
  // Entries 2 and 3 of the guard stats are attack and defence; entry 0 is the life used in the
  // test above.
  GetPlayerGuardSetup(0).stats[2] = 77;
  GetPlayerGuardSetup(0).stats[3] = 66;
  SetPlayerGuardUnit(0, GetUnitRecord(0, 3));
  EXPECT_EQ(ComputeUnitAttack(0, 3, 0), 77);
  EXPECT_EQ(ComputeUnitDefence(0, 3, 0), 66);
}

TEST_F(UnitTable, GroupsFollowTheRootUnits) {
  // Builds the chain 5 to 4 to 3, where 3 is its own parent and thus the root.
  side[0].slots[4].parent = 3;
  side[0].slots[5].parent = 4;
  side[0].slots[6].parent = 7;  // 6 and 7 lead to each other: no root
  side[0].slots[7].parent = 6;
  // Side 1 has six slots, so this parent leads nowhere and the search must give null.
  side[1].slots[2].parent = 200;  // past the table's slots
  Install();
  AssignUnitGroups();
  // No group is in use yet. The loop runs over all 255 records of a side, so those past the
  // placement must get 99 as well.
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < kUnitsPerSide; ++i) ASSERT_EQ(GetUnitRecord(s, i)->group, 99);

  // Group 2 is rooted at unit 3, so 3, 4 and 5 all join it. Group 9 on the other side is the
  // highest group number.
  GetArmyGroup(0, 2)->flags = kGroupInUse;
  GetArmyGroup(0, 2)->rootUnit = 3;
  GetArmyGroup(1, 9)->flags = kGroupInUse;
  GetArmyGroup(1, 9)->rootUnit = 0;
  AssignUnitGroups();
  EXPECT_EQ(FindRootUnit(GetUnitRecord(0, 5)), GetUnitRecord(0, 3));
  // The search has to end on a loop of parents rather than follow it for ever.
  EXPECT_EQ(FindRootUnit(GetUnitRecord(0, 6)), nullptr);
  EXPECT_EQ(FindRootUnit(GetUnitRecord(1, 2)), nullptr);
  EXPECT_EQ(GetUnitGroupAt(0, 3), 2);
  EXPECT_EQ(GetUnitGroupAt(0, 4), 2);
  EXPECT_EQ(GetUnitGroupAt(0, 5), 2);
  // Unit 0 is a root, but no group in use names it, so it stays without one.
  EXPECT_EQ(GetUnitGroupAt(0, 0), 99);
  EXPECT_EQ(GetUnitGroupAt(0, 6), 99);
  EXPECT_EQ(GetUnitGroupAt(1, 0), 9);
  EXPECT_EQ(GetUnitGroupAt(1, 1), 99);
}

TEST_F(UnitTable, QueriesByScenarioSlot) {
  // Set before Install: slot 3 starts without members, slot 4 has no leader and so counts as
  // unused, and leader 1 becomes the commander.
  side[0].slots[3].appearance = 2;
  side[0].slots[4].leaderSlot = 255;  // unused
  side[0].leaders[1].leaderClass = 1;
  Install();
  // Fills the records from the placement; before this the member counts and leader classes the
  // queries read are not there.
  InitUnitsFromPlacement();
  EXPECT_TRUE(IsUnitOnField(0, 0));
  EXPECT_TRUE(IsUnitInPlay(0, 3));
  EXPECT_FALSE(IsUnitOnField(0, 3)) << "appearance 2 waits for an event";
  EXPECT_TRUE(IsUnitPendingInPlay(0, 3));
  EXPECT_FALSE(IsUnitOut(0, 3));
  EXPECT_TRUE(IsUnitOut(0, 4));
  EXPECT_TRUE(IsUnitGone(0, 4));
  EXPECT_FALSE(IsUnitInPlay(0, 4));
  EXPECT_TRUE(IsCommanderUnit(0, 1));
  EXPECT_FALSE(IsCommanderUnit(0, 0));
  // A fallen leader makes the unit out but not gone; only the removed flag set on unit 2 below
  // does both.
  SetUnitLeaderDefeated(GetUnitRecord(0, 0), true);
  EXPECT_TRUE(IsUnitOut(0, 0));
  EXPECT_FALSE(IsUnitGone(0, 0));
  SetUnitRemoved(GetUnitRecord(0, 2), true);
  EXPECT_TRUE(IsUnitGone(0, 2));
  EXPECT_FALSE(IsUnitPendingInPlay(0, 2));

  UnitRecord* u = GetUnitRecord(0, 5);
  // 7 is kUnitEngage. The 6 tried further down is kUnitEngageStart, which does not count as
  // engaged yet.
  u->aiState = 7;
  u->target = GetUnitRecord(0, 6);
  EXPECT_EQ(GetEngagedEnemyIndex(0, 5), 255) << "engaging its own side";
  u->target = GetUnitRecord(1, 4);
  EXPECT_EQ(GetEngagedEnemyIndex(0, 5), 4);
  u->aiState = 6;
  EXPECT_EQ(GetEngagedEnemyIndex(0, 5), 255);
  // Starting values that no expected result has, so an output left unwritten would show.
  std::uint8_t cx = 9, cz = 9;
  float x = -1, z = -1;
  GetUnitCellAt(1, 1, &cx, &cz);
  EXPECT_EQ(cx, 3);
  EXPECT_EQ(cz, 3);
  GetUnitPositionAt(1, 1, &x, &z);
  // Slot 1 of side 1 has x 165 and z 155. Scaled by 0.0002, 16500 and 15500 give 3.3 and 3.1,
  // hence cell (3, 3).
  EXPECT_FLOAT_EQ(x, 16500);
  EXPECT_FLOAT_EQ(z, 15500);

  // A side above 1 or an index past the side's slots: out, 255 or 0.
  for (auto [s, i] :
       {std::pair{2, 0}, std::pair{-1, 0}, std::pair{1, kSide1Slots}, std::pair{0, 300}}) {
    // Index 6 on side 1 lies inside the table but past that side's slots, which shows that the
    // placement sets the limit; 300 lies past both. Sides 2 and -1 try the two ends.
    SCOPED_TRACE(std::to_string(s) + " " + std::to_string(i));
    EXPECT_TRUE(IsUnitOut(s, i));
    EXPECT_TRUE(IsUnitGone(s, i));
    EXPECT_FALSE(IsUnitInPlay(s, i));
    EXPECT_FALSE(IsUnitOnField(s, i));
    EXPECT_FALSE(IsUnitPendingInPlay(s, i));
    EXPECT_FALSE(IsCommanderUnit(s, i));
    EXPECT_EQ(GetUnitGroupAt(s, i), 255);
    EXPECT_EQ(GetEngagedEnemyIndex(s, i), 255);
    cx = cz = 9;
    GetUnitCellAt(s, i, &cx, &cz);
    EXPECT_EQ(cx + cz, 0);
    GetUnitPositionAt(s, i, &x, &z);
    EXPECT_EQ(x + z, 0);
  }

  // The commander is drawn at 8 and an ordinary unit at 6, until an army group in use names that
  // unit as its commanding unit, which makes it 7.
  EXPECT_EQ(GetUnitRadarSize(GetUnitRecord(0, 1)), 8);
  EXPECT_EQ(GetUnitRadarSize(GetUnitRecord(0, 0)), 6);
  GetArmyGroup(0, 4)->flags = kGroupInUse;
  GetArmyGroup(0, 4)->commandingUnit = 0;
  EXPECT_EQ(GetUnitRadarSize(GetUnitRecord(0, 0)), 7);
}

TEST_F(UnitTable, PositionsHeadingsAndOrders) {
  side[0].slots[2].role = 3;
  side[0].slots[2].target = 4;
  side[0].slots[3].target = 4;
  // Only the second half of the goal is set, to show that a goal counts as missing when both
  // halves are zero, not one.
  side[0].slots[3].goalCell[1] = 6;
  Install();
  for (int i = 0; i < kTableSide0Slots; ++i) {
    UnitRecord* u = GetUnitRecord(0, i);
    SetUnitAllPositions(u, 12345.6f, 5000);
    // Each placement step is an eighth of a turn, brought into the range above -pi up to pi: step
    // 5 would be 5 pi / 4 and becomes -3 pi / 4.
    const float headings[8] = {0,   kPi / 4,      kPi / 2,  3 * kPi / 4,
                               kPi, -3 * kPi / 4, -kPi / 2, -kPi / 4};
    EXPECT_FLOAT_EQ(u->heading, headings[i]) << i;
  }
  UnitRecord* u = GetUnitRecord(0, 0);
  for (const float* p : {u->position, u->destination, u->movePoint, u->home}) {
    EXPECT_FLOAT_EQ(p[0], 12345.6f);
    EXPECT_FLOAT_EQ(p[1], 5000);
  }
  // 12345.6 x 0.0002 = 2.47 gives 2, and 5000 x 0.0002 = 1 lies exactly on a cell's edge and
  // belongs to the upper cell. The coarse cell uses 0.001: 12.3 gives 12 and 5 stays 5.
  EXPECT_EQ(u->cell[0], 2);
  EXPECT_EQ(u->cell[1], 1);
  EXPECT_EQ(u->nextRouteCell[0], 2);
  EXPECT_EQ(u->nextRouteCell[1], 1);
  EXPECT_EQ(u->coarseCell[0], 12);
  EXPECT_EQ(u->coarseCell[1], 5);

  // An escort (role 3) targets its own side, the others the enemy.
  UnitRecord* escort = GetUnitRecord(0, 2);
  // The given position lies in cell (4, 1), which becomes the goal because slot 2 has none of its
  // own.
  ApplyPlacementOrders(escort, 20000, 7000);
  EXPECT_EQ(escort->target, GetUnitRecord(0, 4));
  EXPECT_EQ(escort->assignedTarget, GetUnitRecord(0, 4));
  EXPECT_EQ(escort->role, 3);
  EXPECT_EQ(escort->goalCell[0], 4) << "no goal in the placement: the start cell";
  EXPECT_EQ(escort->goalCell[1], 1);
  UnitRecord* other = GetUnitRecord(0, 3);
  ApplyPlacementOrders(other, 20000, 7000);
  EXPECT_EQ(other->target, GetUnitRecord(1, 4));
  EXPECT_EQ(other->goalCell[0], 0);
  EXPECT_EQ(other->goalCell[1], 6);
  // Differs from the placement's 0, so a second call that overwrote the goal would be noticed.
  other->goalCell[0] = 9;
  ApplyPlacementOrders(other, 20000, 7000);
  EXPECT_EQ(other->goalCell[0], 9) << "a goal already set stays";
}

TEST_F(UnitTable, ResetClearsTheStateAndSetsHoldingAndFacing) {
  // Role 4 is what makes the unit hold its post; the two commanders below are there for the
  // facing-player flag.
  side[0].slots[1].role = 4;
  side[1].leaders[0].leaderClass = 1;
  side[0].leaders[0].leaderClass = 1;
  side[0].leaders[1].memberCount = 9;
  Install();
  g_ActivePlayerMask = 1;  // player 1 fights on side 0
  UnitRecord* post = GetUnitRecord(0, 1);
  // Fills goalCell first, since ResetUnit is expected to copy it into routeGoalCell.
  ApplyPlacementOrders(post, 6500, 5500);
  // All twelve flag bits are on, so the check for exactly kUnitHolding shows that the other eleven
  // were cleared.
  post->flags = 0xFFF;
  post->defeatedBy = 3;
  post->power = 2;
  post->fineGoalCell[0] = 4;
  post->pressure = 900;
  post->combatTicks = 9;
  post->aiState = 7;
  ResetUnit(post, 6500, 5500);
  EXPECT_EQ(post->flags, kUnitHolding);
  EXPECT_EQ(post->defeatedBy, 255);
  EXPECT_EQ(post->power, 0);
  EXPECT_EQ(post->fineGoalCell[0], 0);
  EXPECT_EQ(post->pressure, 0);
  EXPECT_EQ(post->combatTicks, 0);
  EXPECT_EQ(post->aiState, 0);
  // The record gets the placement's 9 members back.
  EXPECT_EQ(post->memberCount, 9);
  EXPECT_EQ(post->routeGoalCell[0], post->goalCell[0]);
  EXPECT_EQ(post->routeGoalCell[1], post->goalCell[1]);

  // Only the commander on the side opposite an active player faces the player; the own commander
  // below ends with no flags at all.
  UnitRecord* enemyCommander = GetUnitRecord(1, 0);
  ApplyPlacementOrders(enemyCommander, 15500, 15500);
  ResetUnit(enemyCommander, 15500, 15500);
  EXPECT_EQ(enemyCommander->flags, kUnitFacingPlayer);
  UnitRecord* ownCommander = GetUnitRecord(0, 0);
  ApplyPlacementOrders(ownCommander, 5500, 5500);
  ResetUnit(ownCommander, 5500, 5500);
  EXPECT_EQ(ownCommander->flags, 0u);
  g_ActivePlayerMask = 0;
  ResetUnit(enemyCommander, 15500, 15500);
  EXPECT_EQ(enemyCommander->flags, 0u) << "no active player";
}

TEST_F(UnitTable, InitFromPlacementAndResume) {
  // Role 5 holds a base. Slots 1 and 2 both do, but slot 2 does not appear at the start, so only
  // the first base cell may get an owner.
  side[0].slots[1].role = 5;
  side[0].slots[1].baseCell[0] = 2;
  side[0].slots[1].baseCell[1] = 2;
  side[0].slots[2].role = 5;
  side[0].slots[2].appearance = 2;
  side[0].slots[2].baseCell[0] = 3;
  side[0].slots[2].baseCell[1] = 2;
  // Side 1 tries the remaining appearance values: 3 puts the unit on the field at the start, while
  // 1, 4 and 5 leave it with no members.
  side[1].slots[1].appearance = 3;
  side[1].slots[2].appearance = 1;
  side[1].slots[3].appearance = 4;
  side[1].slots[4].appearance = 5;
  Install();
  SetLevels(1, 2);
  const std::uint8_t base1[2] = {2, 2}, base2[2] = {3, 2};
  GetUnitRecord(0, 0)->memberCount = 77;  // cleared first
  InitUnitsFromPlacement();
  EXPECT_EQ(GetUnitRecord(0, 0)->memberCount, 4);
  // Base life 100, 4 members, difficulty 1 and stage level 2, the same numbers as the first case
  // of the life test.
  EXPECT_EQ(GetUnitRecord(0, 0)->totalLife, 422);
  EXPECT_EQ(GetUnitRecord(0, 0)->attack, 115);  // 5 x 3 + 100
  EXPECT_EQ(GetUnitRecord(0, 0)->defence, 112);
  EXPECT_EQ(GetUnitRecord(1, 1)->memberCount, 4);
  for (int i : {2, 3, 4}) EXPECT_EQ(GetUnitRecord(1, i)->memberCount, 0) << i;
  EXPECT_EQ(GetUnitRecord(0, 2)->memberCount, 0);
  EXPECT_EQ(IsCellOwnedBy(base1, 0), 0x10);
  EXPECT_EQ(GetCellOwnerFlags(base2), 0) << "a base holder that has not appeared";
  EXPECT_EQ(GetUnitRecord(0, 7)->index, 7);
  // Far past the six placed slots, yet the record knows its side, because the whole table is
  // cleared and numbered.
  EXPECT_EQ(GetUnitRecord(1, 254)->side, 1);
  EXPECT_TRUE(StandInCalls().empty()) << "no marks, counts or markers yet";

  // Resuming keeps the records (they come from the save) and marks the bases again.
  ClearCellOwner(base1);
  UnitRecord* u = GetUnitRecord(0, 1);
  // Values that a fresh set-up would replace, so finding them again proves that the records were
  // kept.
  u->position[0] = 1234;
  u->totalLife = 55;
  // Now the unit has members although its placement still says it appears later. Its base must be
  // marked this time, so the record decides, not the placement.
  GetUnitRecord(0, 2)->memberCount = 3;
  GetUnitRecord(0, 2)->side = 0;
  SetBattleResumePending(1);
  // Lowers the level from 3 to 0, so attack falls from 115 to 5 x 0 + 100 = 100 if it is computed
  // again.
  SetLevels(0, 0);
  InitUnitsFromPlacement();
  EXPECT_FLOAT_EQ(u->position[0], 1234);
  EXPECT_EQ(u->totalLife, 55);
  EXPECT_EQ(u->attack, 100) << "attack and defence computed again";
  EXPECT_EQ(IsCellOwnedBy(base1, 0), 0x10);
  EXPECT_EQ(IsCellOwnedBy(base2, 0), 0x10);
}

TEST_F(UnitTable, BattleSetUpSeatsThePlayersAndTheirBodyguards) {
  SeatPlayer(0, 1);
  GetPlayerGuardSetup(0).unitIndex = 5;
  // Player 2 is seated by hand because SeatPlayer places players on side 0 only.
  g_ActivePlayerMask |= 2;
  GetPlayerBattleRecord(1).unitIndex = 2;
  GetPlayerBattleRecord(1).side = 1;
  // 255 means no bodyguard unit, which must leave the guard pointer null.
  GetPlayerGuardSetup(1).unitIndex = 255;
  Install();
  // Leftovers of an earlier battle: counters, a deployed count and a remembered unit, all of which
  // the set-up has to clear.
  g_UnitAiModeCounters[1] = 1;
  g_UnitAiModeCounters[2] = 9;
  AddDeployedCount(1, 4);
  RememberUnit(GetUnitRecord(1, 1));
  SetUpBattleUnits();
  EXPECT_EQ(GetDeployedCount(1), 0);
  EXPECT_EQ(GetPlayerUnit(0), GetUnitRecord(0, 1));
  EXPECT_EQ(GetPlayerUnit(1), GetUnitRecord(1, 2));
  EXPECT_EQ(g_PlayerGuardUnits[0], GetUnitRecord(0, 5));
  EXPECT_EQ(g_PlayerGuardUnits[1], nullptr);
  EXPECT_EQ(g_UnitAiModeCounters[1], 0) << "the target pass starts over";
  EXPECT_EQ(g_UnitAiModeCounters[2], 0);
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(GetRememberedUnitCount(), 0) << "the remembered units are forgotten";
  // Versus and challenge battles have no bodyguard units; an idle player has nothing.
  SetBattleModeKind(7);
  // Drops player 2's bit, so the unit seated for that player by the first call must be forgotten.
  g_ActivePlayerMask = 1;
  SetUpBattleUnits();
  EXPECT_EQ(g_PlayerGuardUnits[0], nullptr);
  EXPECT_EQ(GetPlayerUnit(1), nullptr);
}

TEST_F(UnitTable, StageSetUpPlacesTheUnitsAndDeploysThePlayers) {
  SeatPlayer(0, 1);
  GetPlayerGuardSetup(0).unitIndex = 5;
  GetPlayerGuardSetup(0).alive = 3;
  side[0].slots[4].appearance = 1;
  Install();
  // Has to run before SetUpUnitsForStage, as it picks the player and guard units that the stage
  // set-up deploys.
  SetUpBattleUnits();
  ClearStandIns();
  // The voice queues are emptied first.
  QueueOfficerVoiceBank(30);
  InitRadarProjection();
  // Set by hand along with the projection, so the set-up can put its markers on the radar.
  g_RadarFlags |= kRadarReady;
  SetUpUnitsForStage();
  // The call returns a bank's place in the queue. Leaders hold 0 and soldiers 1 from the set-up,
  // and 30 no longer occupies the front. The player's bank was not queued, so it takes the next
  // place, 2, only now.
  EXPECT_EQ(QueueOfficerVoiceBank(kLeaderVoice), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(kSoldierVoice), 1);
  EXPECT_EQ(QueueOfficerVoiceBank(kPlayerVoice), 2) << "the player's unit queues nothing";

  // Units present at the start are marked, counted and on the radar; not the players'.
  const std::uint8_t c11[2] = {1, 1}, c33[2] = {3, 3};
  // Eight slots minus two leaves six: the bodyguard unit in slot 5 is counted, the player's unit
  // and the absent slot 4 are not. The units of side 0 all start in cell (1, 1).
  EXPECT_EQ(GetCellUnitCount(0, c11), kTableSide0Slots - 2);  // minus player 1 and slot 4
  EXPECT_EQ(GetCellMarkedCount(c11), kTableSide0Slots - 2);
  EXPECT_EQ(GetCellUnitCount(1, c33), kSide1Slots);
  EXPECT_NE(FindRadarMarker(GetRadarUnitMarkers(), RadarUnitKey(0, 0)), nullptr);
  EXPECT_EQ(FindRadarMarker(GetRadarUnitMarkers(), RadarUnitKey(0, 4)), nullptr);
  UnitRecord* mine = GetUnitRecord(0, 1);
  EXPECT_TRUE(IsUnitDeployed(mine));
  // 12 is kUnitPlayerLed; the guard unit below gets 14, kUnitApproachTarget.
  EXPECT_EQ(mine->aiState, 12);
  ASSERT_NE(GetPlayerBrain(0), nullptr);
  EXPECT_EQ(GetPlayerBrain(0), GetUnitLeaderBrain(mine));
  EXPECT_TRUE(IsBrainPlayer1(GetPlayerBrain(0)));
  EXPECT_TRUE(IsUnitDeployed(GetUnitRecord(0, 5)));
  EXPECT_NE(GetUnitLeaderBrain(GetUnitRecord(0, 5)), nullptr);
  EXPECT_EQ(GetUnitRecord(0, 5)->aiState, 14) << "its leader stands beside the player";
  const CharacterRecord* myChar = GetCharacterRecord(GetPlayerBrain(0)->character);
  EXPECT_EQ(myChar->valdo, 0) << "no saved gauge outside a resume";

  // Resuming: the saved records get their marks again, at the destination when it is marked;
  // bodyguards are not deployed again, the player's gauge comes back.
  ResetFieldGrid();
  ResetBattleArena();
  {
    std::vector<field_grid_testing::TestCell> cells;
    for (int x = 0; x < 4; ++x)
      for (int z = 0; z < 4; ++z) cells.push_back(At(x, z));
    field_grid_testing::TestFieldGridFiles files(0);
    files.Write(field_grid_testing::PlainMap(cells, 7));
    ASSERT_TRUE(LoadFieldGrid(0));
  }
  UnitRecord* walker = GetUnitRecord(0, 3);
  // 2500 x 0.0002 = 0.5 puts the destination in cell (0, 0), away from the cell the unit stands
  // in.
  walker->destination[0] = 2500;
  walker->destination[1] = 2500;
  SetUnitDestinationMarked(walker, true);
  // Undoes the first deployment, so a second one during the resume would be visible.
  SetUnitDeployed(GetUnitRecord(0, 5), false);
  GetUnitRecord(0, 5)->leaderBrain = nullptr;
  ClearStandIns();
  SetBattleResumePending(1);
  SetBattleModeKind(4);
  g_BattleFlags = BATTLE_DEMO;  // a demo battle leaves the player's unit to the AI
  // Put back to 0, so that a change to the player-led state would show; the demo flag must keep it
  // at 0.
  mine->aiState = 0;
  SetSavedValdoValue(0, 3);
  SetUpUnitsForStage();
  const std::uint8_t c00[2] = {0, 0};
  EXPECT_EQ(GetCellMarkedCount(c00), 1);
  // One fewer than before, as the walker's mark moved to its destination. The unit count below
  // stays at six because the walker is still counted where it stands.
  EXPECT_EQ(GetCellMarkedCount(c11), kTableSide0Slots - 3);
  EXPECT_EQ(GetCellUnitCount(0, c11), kTableSide0Slots - 2) << "counted in its cell";
  ASSERT_NE(GetPlayerBrain(0), nullptr);
  const CharacterRecord* resumed = GetCharacterRecord(GetPlayerBrain(0)->character);
  EXPECT_GT(resumed->valdoMax, 3);
  // The save keeps the gauge in steps of 16, so 3 comes back as 48.
  EXPECT_EQ(resumed->valdo, 3 * 16) << "the saved gauge comes back";
  EXPECT_EQ(GetUnitLeaderBrain(GetUnitRecord(0, 5)), nullptr);
  EXPECT_FALSE(IsUnitDeployed(GetUnitRecord(0, 5)));
  EXPECT_EQ(mine->aiState, 0);

  // No bodyguard alive: no bodyguard unit.
  GetPlayerGuardSetup(0).alive = 0;
  SetUpUnitsForStage();
  EXPECT_EQ(g_PlayerGuardUnits[0], nullptr);
}

TEST_F(UnitTable, PlacingAtTheBaseTakesAPickedSubCell) {
  // Role 5 makes the unit a base holder, so placing it must also give cell (2, 3) to its side.
  side[0].slots[6].baseCell[0] = 2;
  side[0].slots[6].baseCell[1] = 3;
  side[0].slots[6].role = 5;
  Install();
  UnitRecord* u = GetUnitRecord(0, 6);
  ApplyPlacementOrders(u, 0, 0);
  // Sub-cell 7 is the only one left to stand on.
  FieldCell* baseCell = g_FieldGrid[2 * 32 + 3];
  ASSERT_NE(baseCell, nullptr);
  // A cell has 5 x 5 sub-cells of 1000 units. Blocking 24 of them leaves the pick no choice, which
  // makes the expected position fixed.
  for (int i = 0; i < 25; ++i)
    if (i != 7) baseCell->subCells[i] = static_cast<std::int8_t>(0x80);
  PlaceUnitAtBase(u);
  // Sub-cell 7 is column 1, row 2, since 7 = 1 x 5 + 2. Its centre is 10000 + 1500 = 11500 in x
  // and 15000 + 2500 = 17500 in z.
  EXPECT_FLOAT_EQ(u->position[0], 11500);
  EXPECT_FLOAT_EQ(u->position[1], 17500);
  const std::uint8_t base[2] = {2, 3};
  EXPECT_EQ(IsSubCellMarked(base, 7), 0x40);
  EXPECT_EQ(GetCellUnitCount(0, base), 1);
  EXPECT_EQ(IsCellOwnedBy(base, 0), 0x10);
  // A unit without members is only reset.
  side[0].leaders[0].memberCount = 0;
  Install();
  ClearStandIns();
  PlaceUnitAtStartPosition(GetUnitRecord(0, 0));
  EXPECT_TRUE(StandInCalls().empty());
  // Slot 0's x of 55 in world units: the position is written even though the unit has no members.
  EXPECT_FLOAT_EQ(GetUnitRecord(0, 0)->position[0], 5500);
}

TEST_F(UnitTable, RadarFlagsSaveImageAndTimeout) {
  SetRadarFlagPlayer1(true);
  SetRadarFlagPlayer2(true);
  // Bit 0 belongs to player 1 and bit 1 to player 2, so switching player 1 off turns 3 into 2 and
  // leaves player 2's flag alone.
  EXPECT_EQ(g_RadarFlags, 3u);
  EXPECT_TRUE(GetPlayerRadarFlag(0));
  EXPECT_TRUE(GetPlayerRadarFlag(1));
  SetRadarFlagPlayer1(false);
  EXPECT_EQ(g_RadarFlags, 2u);
  EXPECT_FALSE(GetPlayerRadarFlag(0));

  ResetSaveData();
  auto expected = std::make_unique<SaveRecord>();
  BuildSaveImage(kSaveImageSuspend, expected.get(), 0);
  // The expected record starts from zero bytes and the buffer from 0xAB, so they can match over
  // their full size only if building the image sets every byte.
  std::memset(GetSaveImageBuffer(), 0xAB, sizeof(SaveRecord));
  SaveSuspendImage();
  EXPECT_EQ(std::memcmp(GetSaveImageBuffer(), expected.get(), sizeof(SaveRecord)), 0);
  EXPECT_FALSE(IsOnlineTimeout()) << "no online session";
}

// Runs without the fixture and therefore resets the units' battle state itself, at the start and
// again at the end.
TEST(CharacterBrains, FlagsPlayersAndRelease) {
  ResetUnitsBattleState();
  EXPECT_EQ(GetCharacterBrain(-1), nullptr);
  // There are 192 brains, 0 to 191, and both neighbours of that range give null.
  EXPECT_EQ(GetCharacterBrain(192), nullptr);
  CharacterBrain* b = GetCharacterBrain(191);
  EXPECT_EQ(GetBrainCharacterIndex(b), 191);
  UnitRecord* u = GetUnitRecord(1, 7);
  SetBrainUnit(b, u);
  // The side is taken from the unit just attached, record (1, 7).
  EXPECT_EQ(GetBrainSide(b), 1);
  SetBrainActingLeader(b, true);
  EXPECT_EQ(IsBrainActingLeader(b), kBrainActingLeader);
  // IsBrainActingLeader reads the brain's bit alone; IsActingLeader also requires that the unit's
  // leader has not been defeated, as the next lines show.
  EXPECT_TRUE(IsActingLeader(b));
  SetUnitLeaderDefeated(u, true);
  EXPECT_FALSE(IsActingLeader(b)) << "its unit's leader has fallen";
  // With neither player bit set, the brain belongs to no player.
  EXPECT_EQ(GetBrainPlayerIndex(b), -1);
  ReleaseBrainLater(b);
  EXPECT_EQ(IsBrainToRelease(b), kBrainToRelease);

  CharacterBrain* p2 = GetCharacterBrain(3);
  SetBrainPlayer2(p2, true);
  EXPECT_EQ(GetBrainPlayerIndex(p2), 1);
  SetBrainPlayer1(p2, true);
  EXPECT_EQ(GetBrainPlayerIndex(p2), 0) << "player 1's bit wins";
  // The request is ignored because this brain carries a player bit, unlike the first one.
  ReleaseBrainLater(p2);
  EXPECT_EQ(IsBrainToRelease(p2), 0u) << "players' own fighters are never released";
  SetBrainStrayed(p2, true);
  SetBrainInAction123(p2, true);
  // Compares the whole word, so a setter that disturbed another bit would fail here.
  EXPECT_EQ(GetBrainFlags(p2), kBrainPlayer1 | kBrainPlayer2 | kBrainStrayed | kBrainInAction123);
  SetBrainStrayed(p2, false);
  EXPECT_EQ(IsBrainStrayed(p2), 0u);
  ResetCharacterBrains();
  EXPECT_EQ(GetBrainFlags(p2), 0u);
  // The reset clears the flags, but the brain still knows its place in the table.
  EXPECT_EQ(GetBrainCharacterIndex(p2), 3);
  ResetUnitsBattleState();
}

TEST_F(UnitTable, KnockedOutOfficersScoreOnceAndTheListHoldsTwenty) {
  // Two officers with different types and bonus rows, worth 350 and 100 points in the checks
  // below.
  side[1].leaders[1].leaderType = 12, side[1].leaders[1].bonusRow = 1;
  side[1].leaders[2].leaderType = 40, side[1].leaders[2].bonusRow = 4;
  Install();
  RecordKnockedOutOfficer(0, 1, 1);
  EXPECT_EQ(GetPlayerBattleRecord(0).koScore, 350);
  RecordKnockedOutOfficer(0, 1, 1);
  EXPECT_EQ(GetPlayerBattleRecord(0).koScore, 350) << "the same officer scores once";
  RecordKnockedOutOfficer(0, 1, 2);
  // 350 + 100: the second officer adds to the score, and the refused repeat in between added
  // nothing.
  EXPECT_EQ(GetPlayerBattleRecord(0).koScore, 450);
  EXPECT_EQ(CountPlayerKnockedOutOfficers(0), 2);

  // Fills the remaining places with 102 to 119, and the first two get 99 below. The list is then
  // full without containing type 12, so the officer is neither a repeat nor has a free place.
  for (int i = 2; i < 20; ++i)
    GetPlayerBattleRecord(1).knockedOut[i] = static_cast<std::uint16_t>(100 + i);
  GetPlayerBattleRecord(1).knockedOut[0] = GetPlayerBattleRecord(1).knockedOut[1] = 99;
  // Must start before the call whose debug message is compared.
  platform::testing::CaptureDebugOutput();
  RecordKnockedOutOfficer(1, 1, 1);
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(),
            "K.O.\x95\x90\x8f\xab\x83I\x81[\x83o\x81[\n");
  // A knock-out that finds the list full gives its message but no points.
  EXPECT_EQ(GetPlayerBattleRecord(1).koScore, 0);
}

}  // namespace
