/*
 * Checks how a battle's unit section is loaded, queried and edited before the fight. Two in-memory
 * sides are built with known numbers, serialised into one byte buffer, and handed to the placement
 * code, which reads and edits that buffer in place. RunEdits then plays the start-of-battle steps
 * in their fixed order: substitutes, player seats, stage set-up, clearing of reserved slots,
 * retargeting, and volunteer or rival. The queries and the captured debug text are compared with
 * the numbers the sides were built from. Random choices are repeated over several seeds, so the
 * assertions describe sets and distinctness more often than one fixed officer.
 */
#include "battle/state/unit_placement.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/state/resume_marker.h"
#include "battle/units/abstract_combat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/name_tables.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/unit_test_fixture.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// Size of the unit type table the fixture builds. The placeholder rows are counted back from its
// end, so changing it moves them too: with 300 rows they are 292 and 295.
constexpr int kRows = 300;         // N
// The row after this one is the placeholder for kingdom 1, which is why a later test writes kEdit0
// + 1.
constexpr int kEdit0 = kRows - 8;  // kingdom 0's placeholder
// A leader of this type marks the slot a player is to take. The versus test puts the same row on
// side 1 for player index 1.
constexpr int kPlayerOnePlaceholder = kRows - 5;
// With n = 12 the reserved slots are 5 to 11: 5 to 8 for players, 9 and 10 for the two bodyguard
// units, 11 for the volunteer. Expected slot numbers throughout depend on this count.
constexpr int kSide0Slots = 12;  // five of the stage and the seven reserved

using SideLists = placement_testing::Side;
using placement_testing::SectionBytes;

// Slot i leads with leader entry i; every slot follows slot 0 (one root per side).
SideLists MakeSide(int side, int count, int firstRow) {
  // Each value is derived from the slot and side so that a wrong index shows up in the result.
  // Side 1's slot 3 gets x = 10 * 3 + 100 = 130, which the start position query returns as 13000.
  // Base life is 100 + i and the leader row firstRow + i, so an untouched slot can be recognised
  // after the edits.
  SideLists s;
  for (int i = 0; i < count; ++i) {
    UnitPlacement u{};
    u.leaderSlot = static_cast<std::uint8_t>(i);
    u.heading = static_cast<std::uint8_t>(i % 8);
    u.x = static_cast<std::int16_t>(10 * i + 100 * side);
    u.z = static_cast<std::int16_t>(20 * i);
    u.baseCell[0] = static_cast<std::uint8_t>(i);
    u.baseCell[1] = static_cast<std::uint8_t>(50 + side);
    u.parent = 0;
    u.attackSet = 1;
    s.slots.push_back(u);
    PlacementLeader l{};
    l.baseLife = static_cast<std::uint16_t>(100 + i);
    l.leaderType = static_cast<std::uint16_t>(firstRow + i);
    l.soldierType = 80;
    l.memberCount = 10;
    // Slot 0 leads with class 1, which the officer listing and the enemy power-up pick out; the
    // others get class 2, an ordinary class that both pass over.
    l.leaderClass = i == 0 ? 1 : 2;
    l.morale = 50;
    s.leaders.push_back(l);
  }
  return s;
}

// Shared fixture for the placement tests. A test changes side[] first and then calls Install or
// RunEdits, because the section is serialised from side[] at that moment; later changes to side[]
// have no effect until the next Install.
class Placement : public UnitTestFixture {
 protected:
  void SetUp() override {
    UnitTestFixture::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // here before its state is used.
    if (HasFatalFailure()) return;
    ResetSaveData();
    ResetArmyGroups();
    ResetBattleSession();
    // Mode 4 is below 6, so SeatPlayers also places the bodyguard units. Tests of versus and
    // challenge switch to 6 and 7 themselves.
    SetBattleModeKind(4);
    SetCurrentStageId(0);
    // A fixed seed makes draws repeatable; tests that loop over seeds set their own.
    GameSrand(7);
    std::string names = "[officer_names]\n";
    // Names O0 to O41 for the 42 playable officers let a test predict the debug line from the
    // saved officer number.
    for (int i = 0; i < 42; ++i) names += "O" + std::to_string(i) + "\n";
    ASSERT_TRUE(LoadGameTablesFromText(names));
    std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(kRows);
    // Row 60 leads side 0's slot 0. Attack 248 and defence 5 lie close to the limits 250 and 0, so
    // a bonus or penalty has to be clamped, and base level 10 leaves room below the level limit.
    rows[60].attack = 248;
    rows[60].defence = 5;
    rows[60].baseLevel = 10;
    table = std::make_unique<unit_type_testing::TestUnitTypeTable>(rows);
    // Leader rows are 60 to 71 here and 90 to 99 on side 1, all above the officer rows 0 to 41, so
    // an officer row found in a slot was put there by the test or by an edit.
    side[0] = MakeSide(0, kSide0Slots, 60);
    side[1] = MakeSide(1, 10, 90);
  }
  // Everything the fixture and the edits set up is released before the final heap check, which
  // would otherwise count it as still held.
  void TearDown() override {
    ClearUnitTable();
    FreePlacementBackups();
    ResetPlacement();
    // The placement code holds a pointer into the fixture's section buffer, so it is dropped
    // before that buffer is destroyed.
    SetScenarioUnitSection(nullptr, 0);
    table.reset();
    LoadGameTablesFromText("");
    ShutdownNameTables();
    ResetArmyGroups();
    UnitTestFixture::TearDown();
    ExpectHeapGivenBack("blocks given back");
  }

  // Serialises the current side[] into a new buffer, so edits made by an earlier run are gone and
  // each call starts from the values in side[]. The ASSERT needs a void function and leaves only
  // this one, so callers carry on after a failure.
  void Install() {
    section = SectionBytes(side[0], side[1]);
    SetScenarioUnitSection(section.data(), section.size());
    ASSERT_TRUE(InitPlacement());
  }

  // Adds a player without removing any: the mask bit is only ever set. A test that needs fewer
  // players must reset the state first, while a repeated call for the same player overwrites
  // officer and force. Life is 120 for player 0 and 121 for player 1, so the two can be told
  // apart.
  void SetPlayer(int p, int officerRow, int kingdom) {
    g_ActivePlayerMask |= 1u << p;
    GetPlayerBattleRecord(p).officerRow = officerRow;
    GetPlayerBattleRecord(p).kingdom = kingdom;
    GetPlayerBattleRecord(p).lifeStat = 120 + p;
    GetPlayerGuardSetup(p).stats[0] = 30;
    GetPlayerGuardSetup(p).alive = 4;
    GetPlayerGuardSetup(p).placementKind = 2;
  }

  // What the battle records' set-up does with the placement.
  void SeatPlayers() {
    // Modes 6 and 7 have no bodyguard units in this sequence, so the second loop is skipped for
    // them.
    const bool versusOrChallenge = GetBattleModeKind() >= 6;
    for (int p = 0; p < 2; ++p) {
      if (!((g_ActivePlayerMask >> p) & 1)) continue;
      // Player 1 fights on side 1 only in mode 6; otherwise both players share side 0. The side
      // has to be set before a slot is assigned, since the slot is looked for on that side.
      GetPlayerBattleRecord(p).side = p == 1 && GetBattleModeKind() == 6;
      SetPlayerUnitIndex(p, AssignPlayerSlot(p));
      SetUpPlayerUnitTypeRow(p);
      WritePlayerPlacement(p);
    }
    // Runs after both players are seated. A bodyguard unit takes its parent, target, heading and
    // start position from its player's slot, so that slot has to be written first.
    for (int p = 0; p < 2 && !versusOrChallenge; ++p) {
      if (!((g_ActivePlayerMask >> p) & 1)) continue;
      GetPlayerGuardSetup(p).unitIndex = GetPlayerGuardSlot(p);
      WritePlayerGuardPlacement(p, GetPlayerGuardUnitTypeRow(p));
    }
  }

  // The battle start's edits, in order; the standard output they write.
  std::string RunEdits() {
    platform::testing::CaptureDebugOutput();
    Install();
    SubstituteRandomOfficers();
    SeatPlayers();
    ApplyStageSpecificSetUp();
    ClearUnusedReservedSlots();
    RetargetPlayerSlots();
    InsertVolunteerOrRival();
    FreePlacementBackups();
    return platform::testing::GetCapturedDebugOutput();
  }

  int Type(int s, int slot) { return GetPlacementLeaderUnitType(s, slot); }

  std::unique_ptr<unit_type_testing::TestUnitTypeTable> table;
  SideLists side[2];
  // The bytes the placement code reads and writes in place. They must stay alive and unmoved
  // between Install and the end of the edits.
  Bytes section;
};

// Each case damages one thing in an otherwise good section. InitPlacement must refuse it, report
// zero units on both sides, and leave the later edit calls without effect on the bytes.
TEST_F(Placement, AMalformedSectionIsRefusedAndNothingIsEdited) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Bytes good = SectionBytes(side[0], side[1]);
  // Overwrites one 32-bit word of a copy, so the cases do not disturb each other.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  std::uint32_t side1Leaders;
  // Word 16 of the header is the offset of side 1's leader list, and a list begins with its count.
  // This is the last list in the buffer, so raising its count from 10 to 11 runs past the end.
  std::memcpy(&side1Leaders, good.data() + 16, 4);
  // Six slots are one short of the seven reserved ones, and 256 are one more than the 255 allowed.
  SideLists six = MakeSide(0, 6, 60), many = MakeSide(1, 256, 90);
  // The wrapping cases defeat a bounds check done in 32 bits: offset 0xFFFFFFFE plus the 4-byte
  // count comes to 2, and 0xFFFFFFFF entries of 12 bytes come to 0xFFFFFFF4, which turns small
  // again once an offset is added.
  const std::vector<Case> cases = {
      {"shorter than its header", Bytes(good.begin(), good.begin() + 19)},
      {"a list past the end", patched(4, static_cast<std::uint32_t>(good.size()))},
      {"an offset that wraps", patched(8, 0xFFFFFFFEu)},
      {"a count past the bytes", patched(side1Leaders, 11)},
      {"a count that wraps", patched(side1Leaders, 0xFFFFFFFFu)},
      {"side 0 without its reserved slots", SectionBytes(six, side[1])},
      {"more than 255 slots", SectionBytes(side[0], many)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate copy is installed so that it can be compared with the case's own bytes after the
    // edits.
    Bytes bytes = c.bytes;
    SetScenarioUnitSection(bytes.data(), bytes.size());
    platform::testing::CaptureDebugOutput();
    EXPECT_FALSE(InitPlacement());
    EXPECT_THAT(platform::testing::GetCapturedDebugOutput(), HasSubstr("Unit placement refused: "));
    EXPECT_EQ(GetPlacementUnitCount(0), 0);
    EXPECT_EQ(GetPlacementUnitCount(1), 0);
    SetPlayer(0, 3, 0);
    SeatPlayers();
    ApplyStageSpecificSetUp();
    ClearUnusedReservedSlots();
    RetargetPlayerSlots();
    // The whole edit sequence runs on the refused section, since a battle start would call these
    // steps without knowing that the load failed.
    InsertVolunteerOrRival();
    FreePlacementBackups();
    EXPECT_EQ(bytes, c.bytes) << "untouched";
  }
  SetScenarioUnitSection(nullptr, 0);
  platform::testing::CaptureDebugOutput();
  EXPECT_FALSE(InitPlacement());
  EXPECT_THAT(platform::testing::GetCapturedDebugOutput(), HasSubstr("missing"));
}

TEST_F(Placement, ASideWithoutLeadersOrWithAListInTheHeaderLoads) {
  // Side 1 keeps its ten slots but has no leader entry: every slot reads unused.
  SideLists leaderless = side[1];
  leaderless.leaders.clear();
  Bytes bytes = SectionBytes(side[0], leaderless);
  SetScenarioUnitSection(bytes.data(), bytes.size());
  ASSERT_TRUE(InitPlacement());
  EXPECT_EQ(GetPlacementUnitCount(1), 10);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(IsPlacementUsed(1, i)) << i;
  EXPECT_EQ(GetPlacementLeaderUnitType(1, 0), 0);
  EXPECT_TRUE(IsPlacementUsed(0, 0));

  // Word 0 is not read: an empty list may live there (side 1's slots at offset 0, count 0).
  Bytes header = SectionBytes(side[0], side[1]);
  // Zeroing word 0 makes a count of 0 at offset 0, and zeroing word 12 points side 1's slot list
  // at it. The list therefore lies inside the header and is accepted as empty.
  std::memset(header.data(), 0, 4);
  std::memset(header.data() + 12, 0, 4);
  SetScenarioUnitSection(header.data(), header.size());
  ASSERT_TRUE(InitPlacement());
  EXPECT_EQ(GetPlacementUnitCount(1), 0);
  EXPECT_EQ(GetPlacementUnitCount(0), kSide0Slots);
  // The installed bytes are a local of this test and are gone before TearDown runs, so the
  // placement state is dropped here.
  FreePlacementBackups();
  ResetPlacement();
  SetScenarioUnitSection(nullptr, 0);
}

TEST_F(Placement, SlotQueriesReadTheListsInPlace) {
  side[0].leaders[1].bonusRow = 2;
  // Leader entry 1 is now used by no slot. Slot 1 reports row 60, which shows that queries go
  // through leaderSlot and not through the slot's own number.
  side[0].slots[1].leaderSlot = 0;  // slots 0 and 1 share leader entry 0 (row 60)
  side[0].leaders[0].bonusRow = 2;
  side[0].slots[2].leaderSlot = 40;  // past the leader list
  side[0].slots[3].appearance = 4;
  side[0].slots[3].goalCell[0] = 7;
  side[0].slots[3].goalCell[1] = 8;
  side[0].leaders[4].leaderType = 290;
  Install();
  EXPECT_EQ(GetPlacementUnitCount(0), 12);
  EXPECT_EQ(GetPlacementUnitCount(1), 10);
  EXPECT_EQ(GetPlacementUnitCount(2), 0);
  EXPECT_EQ(GetPlacementHeadingIndex(0, 5), 5);
  EXPECT_FLOAT_EQ(GetPlacementStartX(1, 3), 13000.0f);
  EXPECT_FLOAT_EQ(GetPlacementStartZ(0, 3), 6000.0f);
  std::uint8_t cell[2];
  GetPlacementGoalCell(0, 3, cell);
  EXPECT_EQ(cell[0], 7);
  EXPECT_EQ(cell[1], 8);
  GetPlacementBaseCell(1, 4, cell);
  EXPECT_EQ(cell[0], 4);
  EXPECT_EQ(cell[1], 51);
  EXPECT_EQ(GetPlacementBaseLife(0, 4), 104);
  // Morale is stored in tenths: 50 in the entry reads as 500.
  EXPECT_EQ(GetPlacementMorale(1, 0), 500);
  EXPECT_EQ(GetPlacementSoldierUnitType(0, 0), 80);
  EXPECT_EQ(GetPlacementLeaderNameId(1, 2), 92);
  EXPECT_STREQ(GetPlacementLeaderName(0, 0), "");
  EXPECT_TRUE(IsPlacementDelayed(0, 3));
  EXPECT_TRUE(IsPlacementOfficerClass(0, 3));
  EXPECT_TRUE(IsPlacementEngineType(0, 4));
  EXPECT_FALSE(IsPlacementEngineType(0, 5));

  // Attack 248 with bonus row 2 stops at 250; defence 5 with bonus row 4 at 0; a row past the
  // bonus table gives nothing.
  EXPECT_EQ(GetPlacementAttack(0, 1), 250);
  side[0].leaders[0].bonusRow = 4;
  Install();
  EXPECT_EQ(GetPlacementDefence(0, 0), 0);
  // The sum skips the 20-byte header, side 0's slot count, twelve 16-byte slots and the leader
  // count, reaching leader entry 0 at byte 220. Writing there without a new Install also shows
  // that the query reads the buffer itself and not a copy.
  reinterpret_cast<PlacementLeader*>(section.data() + 20 + 4 + 16 * 12 + 4)->bonusRow = 9;
  EXPECT_EQ(GetPlacementAttack(0, 0), 248);

  // A slot past the count, or with a leader index past the list, reads as unused and takes
  // no write.
  const Bytes before = section;
  // Slot 2 exists but its leader index 40 lies past the twelve entries; 12, 255 and -1 are not
  // slots at all.
  for (int slot : {2, 12, 255, -1}) {
    SCOPED_TRACE(slot);
    EXPECT_FALSE(IsPlacementUsed(0, slot));
    EXPECT_EQ(GetPlacementLeaderUnitType(0, slot), 0);
    EXPECT_EQ(GetPlacementBaseLife(0, slot), 0);
    SetPlacementLeaderClassIfOfficer(0, slot, 3);
    // Slot 2's own fields, such as its parent, are still valid, and clearing or moving it would
    // really write. Only the numbers outside the list are expected to give kNoSlot and to ignore
    // those writes.
    if (slot != 2) {
      EXPECT_EQ(GetPlacementParentUnit(0, slot), kNoSlot);
      EXPECT_EQ(GetPlacementTargetUnit(0, slot), kNoSlot);
      EXPECT_EQ(FindPlacementRoot(0, slot), kNoSlot);
      EXPECT_EQ(GetPlacementOfficerAncestor(0, slot), kNoSlot);
      ClearPlacementEntry(0, slot);
      SetPlacementPosition(0, slot, 500, 500);
      EXPECT_EQ(GetPlacementHeadingIndex(0, slot), 0);
    }
  }
  EXPECT_EQ(section, before);
  // Row 62 stands in leader entry 2, but slot 2 points elsewhere, so no slot is led by it.
  EXPECT_EQ(FindPlacementByLeaderType(0, 62), kNoSlot);

  // Positions are stored in hundreds and the division drops the remainder toward zero: -250
  // becomes -2 and reads back as -200, not -300, and 399 becomes 3.
  SetPlacementPosition(0, 5, -250, 399);
  EXPECT_FLOAT_EQ(GetPlacementStartX(0, 5), -200.0f);
  EXPECT_FLOAT_EQ(GetPlacementStartZ(0, 5), 300.0f);
  ClearPlacementEntry(0, 5);
  EXPECT_FALSE(IsPlacementUsed(0, 5));

  // The class of a named officer or a bodyguard unit stays.
  side[0].leaders[6].leaderClass = 5;
  Install();
  // Slot 6 holds class 5 and keeps it, while slot 7 holds the ordinary class 2 and accepts the 4.
  SetPlacementLeaderClassIfOfficer(0, 6, 2);
  SetPlacementLeaderClassIfOfficer(0, 7, 4);
  EXPECT_EQ(GetPlacementLeaderClass(0, 6), 5);
  EXPECT_EQ(GetPlacementLeaderClass(0, 7), 4);
}

// The same group bonus of 6 is set before both readings, so only the switch to mode 7 can raise
// the leader from 10 to 16.
TEST_F(Placement, LevelsAddTheGroupBonusOnlyInChallenge) {
  Install();
  SetBattleDifficulty(1);
  SetStageLevel(2);  // offset 0
  ArmyGroup& group = *GetArmyGroup(0, 0);
  group.flags = kGroupInUse;
  // The group is matched to its units by their root, so the root unit has to be filled in for the
  // bonus to reach slot 0.
  group.rootUnit = static_cast<std::uint8_t>(FindPlacementRoot(0, 0));
  SetArmyGroupLevelBonus(0, 0, 6);
  EXPECT_EQ(GetPlacementLeaderLevel(0, 0), 10);
  SetBattleModeKind(7);
  EXPECT_EQ(GetPlacementLeaderLevel(0, 0), 16);
  EXPECT_EQ(GetPlacementSoldierLevel(0, 0), 6);
  group.levelBonus = 12;  // only a raw write gets past 6
  // 10 + 12 would be 22; the level stops at 19.
  EXPECT_EQ(GetPlacementLeaderLevel(0, 0), 19);
}

TEST_F(Placement, ParentChains) {
  // 5 -> 4 -> 3 -> 2 -> 1 -> 1, 7 -> 6 -> 6; classes 6, 5, 2 on 5, 4, 3.
  const int parents[] = {0, 1, 1, 2, 3, 4, 6, 6, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) side[0].slots[i].parent = static_cast<std::uint8_t>(parents[i]);
  side[0].leaders[5].leaderClass = 6;
  side[0].leaders[4].leaderClass = 5;
  side[0].leaders[3].leaderClass = 2;
  Install();
  EXPECT_EQ(FindPlacementRoot(0, 1), 1);
  EXPECT_EQ(FindPlacementRoot(0, 3), 1);
  EXPECT_EQ(FindPlacementRoot(0, 7), 6);
  // The walk goes 5, 4, 3 and stops with slot 3's parent, although the true root is 1. The limit
  // also keeps a parent cycle from looping for ever.
  EXPECT_EQ(FindPlacementRoot(0, 5), 2) << "three links without a root: the third's parent";
  EXPECT_EQ(GetPlacementOfficerAncestor(0, 3), 3);
  EXPECT_EQ(GetPlacementOfficerAncestor(0, 4), 3);
  // From slot 5 the classes 6 and 5 are passed over, and slot 3 with class 2 is the first that
  // counts.
  EXPECT_EQ(GetPlacementOfficerAncestor(0, 5), 3);
  EXPECT_TRUE(IsPlacementDescendant(0, 5, 5));
  EXPECT_TRUE(IsPlacementDescendant(0, 5, 4));
  EXPECT_TRUE(IsPlacementDescendant(0, 5, 3));
  // Only two links are followed from slot 5, to 4 and then 3, so slot 2 is not recognised as an
  // ancestor.
  EXPECT_FALSE(IsPlacementDescendant(0, 5, 2));
  EXPECT_EQ(CountRootUnits(0), 3);  // 0, 1 and 6
  EXPECT_EQ(CountRootUnits(1), 1);
}

// The low nibble of a side's byte is how many slots are scanned and the high nibble caps the
// count. Classes 0 and 1 are listed, and unused slots are passed over.
TEST_F(Placement, ListedOfficersComeFromTheStageByteUpToItsHighNibble) {
  SetCurrentStageId(2);
  // Side 0 scans five slots and lists at most three; side 1 scans two, lists up to 15.
  ASSERT_TRUE(LoadGameTablesFromText("[listed_officer_slots]\n0|0\n0|0\n0x35 | 0xF2\n"));
  side[0].leaders[1].leaderClass = 0;
  side[0].leaders[3].leaderClass = 1;
  side[0].leaders[4].leaderClass = 1;
  side[0].slots[2].leaderSlot = kNoSlot;
  side[0].leaders[5].leaderClass = 1;  // past the scanned slots
  Install();
  EXPECT_EQ(CountListedOfficers(0), 3);  // 0, 1, 3 and 4, capped
  EXPECT_EQ(GetListedOfficerSlot(0, 0), 0);
  EXPECT_EQ(GetListedOfficerSlot(0, 2), 3);
  // The cap applies to the count only: a lookup by index still finds the fourth officer, in slot
  // 4.
  EXPECT_EQ(GetListedOfficerSlot(0, 3), 4);
  EXPECT_EQ(GetListedOfficerSlot(0, 4), kNoSlot);
  EXPECT_EQ(CountListedOfficers(1), 1);

  // Active: on the field, its leader standing. Slot 0 fell, slot 1 has not appeared yet.
  ClearUnitTable();
  // Every unit gets a member so that it counts as being on the field; the lines after this take
  // single units out again.
  for (int s = 0; s < kUnitsPerSide; ++s)
    g_UnitTable[0][s].memberCount = g_UnitTable[1][s].memberCount = 1;
  SetUnitLeaderDefeated(GetUnitRecord(0, 0), true);
  g_UnitTable[0][1].memberCount = 0;
  EXPECT_EQ(FindFirstActiveOfficerUnit(0), 3);
  EXPECT_EQ(FindFirstActiveUnit(0), 3);  // slot 2 is unused
  for (int s = 0; s < 10; ++s) SetUnitRemoved(GetUnitRecord(1, s), true);
  EXPECT_EQ(FindFirstActiveUnit(1), kNoSlot);
  EXPECT_EQ(FindFirstActiveOfficerUnit(1), kNoSlot);

  // Without the table no slot is listed.
  LoadGameTablesFromText("");
  EXPECT_EQ(CountListedOfficers(0), 0);
  EXPECT_EQ(FindFirstActiveOfficerUnit(0), kNoSlot);
}

// Force 1 with n = 12 leads to slot 12 - 7 + 1 = 6, and the mask records it as bit 1, value 2. The
// bodyguard unit goes to slot 9, copies heading 6 and start x 60 * 100 = 6000 from slot 6, and
// takes 4 members and life 30 from the guard set-up.
TEST_F(Placement, OnePlayerTakesAReservedSlotWithItsBodyguardsAndTheRestIsCleared) {
  SetPlayer(0, 40, 1);
  const std::string out = RunEdits();
  // Force 1: reserved slot 1, n - 6.
  EXPECT_EQ(GetPlayerUnitIndex(0), 6);
  EXPECT_EQ(GetReservedSlotMask(), 2u);
  EXPECT_EQ(Type(0, 6), GetPlayerUnitTypeRow(0));
  EXPECT_EQ(GetPlacementSoldierUnitType(0, 6), GetPlayerUnitTypeRow(0));
  EXPECT_EQ(GetPlacementBaseLife(0, 6), 120);
  EXPECT_EQ(GetPlacementMemberCount(0, 6), 1);
  EXPECT_EQ(GetPlacementLeaderClass(0, 6), 0);
  EXPECT_EQ(GetPlacementRole(0, 6), 0);
  EXPECT_EQ(GetPlacementHeadingIndex(0, 6), 6);

  const int guard = GetPlayerGuardSlot(0);
  EXPECT_EQ(guard, 9);
  EXPECT_EQ(GetPlacementParentUnit(0, guard), 6);
  EXPECT_EQ(GetPlacementTargetUnit(0, guard), 6);
  EXPECT_EQ(GetPlacementRole(0, guard), 3);
  EXPECT_EQ(GetPlacementHeadingIndex(0, guard), 6);
  EXPECT_FLOAT_EQ(GetPlacementStartX(0, guard), 6000.0f);
  EXPECT_EQ(Type(0, guard), GetPlayerGuardUnitTypeRow(0));
  EXPECT_EQ(GetPlacementBaseLife(0, guard), 30);
  EXPECT_EQ(GetPlacementMemberCount(0, guard), 4);
  EXPECT_EQ(GetPlacementLeaderClass(0, guard), 5);
  EXPECT_EQ(GetPlacementKind(0, guard), 2);

  // The other reserved slots and the volunteer slot (stage 0 takes none) are unused.
  for (int s = 5; s < 12; ++s) EXPECT_EQ(IsPlacementUsed(0, s), s == 6 || s == 9) << s;
  for (int s = 0; s < 5; ++s) EXPECT_TRUE(IsPlacementUsed(0, s)) << s;
  EXPECT_EQ(out.find("武将"), std::string::npos);
  // Officers run from 0 to 41, so a saved 42 means that none came.
  EXPECT_EQ(GetSavedVolunteerId(), 42);
  EXPECT_EQ(GetSavedRivalId(), 42);

  RefreshPlayerGuardPlacement(0);  // nothing changed
  // The refresh copies the guards' current numbers into the already placed slot, so that it shows
  // 1 member and life 44.
  GetPlayerGuardSetup(0).alive = 1;
  GetPlayerGuardSetup(0).stats[0] = 44;
  RefreshPlayerGuardPlacement(0);
  EXPECT_EQ(GetPlacementMemberCount(0, guard), 1);
  EXPECT_EQ(GetPlacementBaseLife(0, guard), 44);
}

TEST_F(Placement, TwoPlayersOfOneForceTakeNeighbouringReservedSlots) {
  struct Case {
    int force, first, second;
  };
  // Forces 0 to 3 start at slots 5 to 8, force 8 also at 8, and 10 and 200 at 5. The second player
  // wants the same slot, finds it taken and gets the next one, wrapping from 8 to 5.
  for (const Case& c : {Case{0, 5, 6}, Case{1, 6, 7}, Case{2, 7, 8}, Case{3, 8, 5}, Case{8, 8, 5},
                        Case{10, 5, 6}, Case{200, 5, 6}}) {
    SCOPED_TRACE(c.force);
    // SetPlayer only adds to the state, so each case begins from cleared battle records.
    ResetUnitsBattleState();
    SetPlayer(0, 40, c.force);
    SetPlayer(1, 41, c.force);
    RunEdits();
    EXPECT_EQ(GetPlayerUnitIndex(0), c.first);
    EXPECT_EQ(GetPlayerUnitIndex(1), c.second);
    EXPECT_EQ(Type(0, c.second), GetPlayerUnitTypeRow(1));
    // Both bodyguard units stay; the other reserved slots go.
    for (int s = 5; s < 12; ++s)
      EXPECT_EQ(IsPlacementUsed(0, s), s == c.first || s == c.second || s == 9 || s == 10) << s;
  }
}

TEST_F(Placement, PlayerSlotsOfTheStage) {
  // Player 1's placeholder: the player's own officer slot is given up.
  side[0].leaders[2].leaderType = kPlayerOnePlaceholder;
  side[0].leaders[1].leaderType = 3;
  SetPlayer(0, 3, 0);
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(0), 2);
  EXPECT_FALSE(IsPlacementUsed(0, 1));
  EXPECT_EQ(GetReservedSlotMask(), 0u);

  // The officer's own slot, entering later (appearance 1): it starts where a reserved slot is.
  side[0] = MakeSide(0, kSide0Slots, 60);
  side[0].leaders[1].leaderType = 3;
  side[0].slots[1].appearance = 1;
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(0), 1);
  EXPECT_EQ(GetPlacementHeadingIndex(0, 1), 5);  // reserved slot 0 of force 0: n - 7
  EXPECT_FLOAT_EQ(GetPlacementStartX(0, 1), 5000.0f);
  EXPECT_EQ(GetPlacementAppearance(0, 1), 0);

  // Appearance 4: the reserved slot instead.
  side[0].slots[1].appearance = 4;
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(0), 5);
  EXPECT_EQ(Type(0, 1), 3);
}

TEST_F(Placement, VersusSeatsPlayerTwoOnSideOne) {
  SetBattleModeKind(6);
  SetPlayer(0, 40, 0);
  SetPlayer(1, 41, 0);
  side[1].leaders[4].leaderType = kPlayerOnePlaceholder;
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(1), 4);
  EXPECT_EQ(Type(1, 4), GetPlayerUnitTypeRow(1));
  // Life 120 + 1 from the player's record, plus 100 that this mode adds.
  EXPECT_EQ(GetPlacementBaseLife(1, 4), 121 + 100);
  EXPECT_TRUE(IsPlacementUsed(0, 7)) << "no clearing in versus";

  // Without the placeholder: the officer's own side-1 slot, else a side-1 reserved slot.
  side[1] = MakeSide(1, 10, 90);
  side[1].leaders[2].leaderType = 41;
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(1), 2);
  side[1] = MakeSide(1, 10, 90);
  RunEdits();
  // One mask for both sides: player 1 took reserved slot 0, so this is side 1's n - 6.
  EXPECT_EQ(GetPlayerUnitIndex(1), 4);
  EXPECT_EQ(Type(1, 4), GetPlayerUnitTypeRow(1));
  // A side too short for its reserved slots gives none.
  side[1] = MakeSide(1, 5, 90);
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(1), kNoSlot);
  EXPECT_EQ(Type(1, 4), 94);
}

// When a player takes slot a = 6, units that had orders about the old unit are redirected:
// followers on its side go to an enemy slot b, and enemies that attacked it go to another unit d
// of its side.
TEST_F(Placement, RetargetTakenSlotSendsFollowersAndAttackersElsewhere) {
  SetCurrentStageId(2);
  ASSERT_TRUE(LoadGameTablesFromText("[listed_officer_slots]\n0|0\n0|0\n0|3\n"));
  // Side 1: slot 0 commander enters later, slot 1 commander present: b = 1.
  side[1].slots[0].appearance = 1;
  side[1].leaders[1].leaderClass = 1;
  // Side 0: a = 6 under root 4; slot 3 also under root 4, slot 0 its own root: d = 3.
  for (int s = 0; s < kSide0Slots; ++s) side[0].slots[s].parent = static_cast<std::uint8_t>(s);
  side[0].slots[6].parent = 4;
  side[0].slots[3].parent = 4;
  side[0].slots[2].role = 3, side[0].slots[2].target = 6;  // follower: to b, role 1
  side[0].slots[1].role = 3, side[0].slots[1].target = 6;
  side[0].leaders[1].leaderClass = 5;  // a bodyguard unit keeps its orders
  side[1].slots[2].target = 6;         // attacker: to d
  // Role 3 follows a unit of its own side, so target 6 here means side 1's slot 6 and must stay.
  // Slot 4 also keeps its target because its class is 0.
  side[1].slots[3].role = 3, side[1].slots[3].target = 6;
  side[1].slots[4].target = 6, side[1].leaders[4].leaderClass = 0;
  Install();
  RetargetTakenSlot(0, 6);
  EXPECT_EQ(GetPlacementTargetUnit(0, 2), 1);
  EXPECT_EQ(GetPlacementRole(0, 2), 1);
  EXPECT_EQ(GetPlacementTargetUnit(0, 1), 6);
  EXPECT_EQ(GetPlacementRole(0, 1), 3);
  EXPECT_EQ(GetPlacementTargetUnit(1, 2), 3);
  EXPECT_EQ(GetPlacementTargetUnit(1, 3), 6);
  EXPECT_EQ(GetPlacementTargetUnit(1, 4), 6);

  // No listed commander: the first present slot of an ordinary class; no other slot under the
  // root: the first such slot anywhere.
  side[1].slots[1].appearance = 2;
  side[0].slots[3].parent = 3;
  // Slot 4 is its own root and would still be found under root 4; class 5 rules it out, which
  // forces the search over the whole side.
  side[0].leaders[4].leaderClass = 5;
  Install();
  RetargetTakenSlot(0, 6);
  EXPECT_EQ(GetPlacementTargetUnit(0, 2), 2);  // side 1's slot 2 (0, 1 enter later)
  EXPECT_EQ(GetPlacementTargetUnit(1, 2), 0);  // side 0's slot 0
}

// Makes an insertion possible: every officer is unlocked and the stage allows it. Each test then
// chooses the side kingdoms and the growth values that decide who may come.
class Insertion : public Placement {
 protected:
  void SetUp() override {
    Placement::SetUp();
    for (int o = 0; o < 42; ++o) SetOfficerUnlocked(o, 1);
    SetCurrentStageId(3);
    SetPlayer(0, 40, 1);
  }
  // Sets the same growth towards every officer; tests then change single entries to make those
  // officers the best or the lowest.
  void Growth(int level) {
    for (std::uint8_t& g : GetPlayerBattleRecord(0).affinity) g = level;
  }
};

TEST_F(Insertion, ANoInsertionStageGetsNeitherAndLosesItsVolunteerSlot) {
  SetSideKingdom(0, 2);
  SetSideKingdom(1, 3);
  Growth(15);
  for (int stage : {0, 17, 96}) {
    SetCurrentStageId(stage);
    const std::string out = RunEdits();
    EXPECT_EQ(out.find("武将"), std::string::npos) << stage;
    EXPECT_FALSE(IsPlacementUsed(0, GetVolunteerUnitIndex()));
    // Row 90 + 9 = 99 in the rival's slot shows that the enemy unit there was not replaced.
    EXPECT_EQ(Type(1, GetRivalUnitIndex()), 99);
  }
}

TEST_F(Insertion, AVolunteerOfTheBestGrowthJoinsBesidePlayerOne) {
  SetSideKingdom(0, 5);  // group 0: kingdom 0's officers
  Growth(0);
  // Only 22 and 23 stand out, so a draw must give one of them, and twelve seeds are enough here to
  // see both.
  GetPlayerBattleRecord(0).affinity[22] = 15;
  GetPlayerBattleRecord(0).affinity[23] = 15;
  std::set<int> seen;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    GameSrand(seed);
    const std::string out = RunEdits();
    const int v = GetSavedVolunteerId();
    ASSERT_TRUE(v == 22 || v == 23) << v;
    seen.insert(v);
    EXPECT_EQ(out, "義勇武将 O" + std::to_string(v) + "\n");
    const int slot = GetVolunteerUnitIndex();
    const int player = GetPlayerUnitIndex(0);
    EXPECT_EQ(Type(0, slot), v);
    EXPECT_EQ(GetPlacementSoldierUnitType(0, slot), v);
    EXPECT_EQ(GetPlacementHeadingIndex(0, slot), GetPlacementHeadingIndex(0, player));
    EXPECT_FLOAT_EQ(GetPlacementStartX(0, slot), GetPlacementStartX(0, player));
    std::uint8_t cell[2], playerCell[2];
    GetPlacementGoalCell(0, slot, cell);
    EXPECT_EQ(cell[0] + cell[1], 0);
    GetPlacementBaseCell(0, slot, cell);
    GetPlacementBaseCell(0, player, playerCell);
    EXPECT_EQ(cell[0], playerCell[0]);
    // The volunteer follows the player but is his own root, so he forms a group of his own.
    EXPECT_EQ(GetPlacementTargetUnit(0, slot), player);
    EXPECT_EQ(GetPlacementParentUnit(0, slot), slot);
    EXPECT_EQ(GetPlacementRole(0, slot), 3);
    EXPECT_EQ(GetPlacementAppearance(0, slot), 1);
    EXPECT_EQ(GetPlacementAttackSet(0, slot), 55);
    EXPECT_EQ(GetPlacementBaseLife(0, slot), 300);
    EXPECT_EQ(GetPlacementMemberCount(0, slot), 1);
    EXPECT_EQ(GetPlacementLeaderClass(0, slot), 3);
    EXPECT_EQ(GetPlacementKind(0, slot), 1);
    EXPECT_EQ(GetPlacementMorale(0, slot), 600);
    EXPECT_EQ(GetSavedRivalId(), 42);
  }
  EXPECT_EQ(seen.size(), 2u) << "either of the best";

  // Growth 0 never brings one; nor does a split screen or a side of ten roots.
  Growth(0);
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    GameSrand(seed);
    EXPECT_EQ(RunEdits(), "");
    EXPECT_FALSE(IsPlacementUsed(0, GetVolunteerUnitIndex()));
  }
  Growth(15);
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  EXPECT_EQ(RunEdits(), "");
  // The flag is cleared again so that the number of roots alone keeps the volunteer away in the
  // next run.
  g_BattleFlags = 0;
  for (int s = 0; s < kSide0Slots; ++s) side[0].slots[s].parent = static_cast<std::uint8_t>(s);
  EXPECT_EQ(RunEdits(), "");
}

TEST_F(Insertion, ARivalOfTheLowestGrowthJoinsTheEnemy) {
  SetSideKingdom(1, 7);  // group 2: kingdom 2's officers
  Growth(15);
  GetPlayerBattleRecord(0).affinity[0] = 0;
  GetPlayerBattleRecord(0).officerRow = 1;  // player 1's own officer is no candidate
  // Officers 0 and 1 share the lowest growth, but row 1 is the player himself. Officer 0 is then
  // the only choice, and the debug line can be compared exactly.
  GetPlayerBattleRecord(0).affinity[1] = 0;
  const std::string out = RunEdits();
  EXPECT_EQ(out, "好敵手武将 O0\n");
  EXPECT_EQ(GetSavedRivalId(), 0);
  const int slot = GetRivalUnitIndex();
  EXPECT_EQ(Type(1, slot), 0);
  EXPECT_EQ(GetPlacementRole(1, slot), 6);
  EXPECT_EQ(GetPlacementAttackSet(1, slot), 13);
  EXPECT_EQ(GetPlacementTargetUnit(1, slot), GetPlayerUnitIndex(0));
  std::uint8_t cell[2];
  GetPlacementBaseCell(1, slot, cell);
  EXPECT_EQ(cell[0], 0);  // side 1's slot 0
  EXPECT_EQ(cell[1], 51);
  EXPECT_FALSE(IsPlacementUsed(0, GetVolunteerUnitIndex()));
}

TEST_F(Insertion, WithBothAvailableExactlyOneComes) {
  SetSideKingdom(0, 2);
  SetSideKingdom(1, 3);
  Growth(15);
  // These are kingdom 1's officers except the player's own row 40. Growth 0 makes them rivals on
  // side 1, while growth 15 for the rest offers volunteers on side 0, so the draw has to choose
  // between the two.
  for (int o : {6, 7, 8, 13, 15, 16, 24, 25, 31, 32, 37, 38})
    GetPlayerBattleRecord(0).affinity[o] = 0;
  int volunteers = 0, rivals = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    GameSrand(seed);
    const std::string out = RunEdits();
    const bool volunteer = out.rfind("義勇武将 ", 0) == 0;
    const bool rival = out.rfind("好敵手武将 ", 0) == 0;
    EXPECT_TRUE(volunteer != rival) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(IsPlacementUsed(0, GetVolunteerUnitIndex()), volunteer);
    EXPECT_EQ(GetSavedVolunteerId() < 42, volunteer);
    EXPECT_EQ(GetSavedRivalId() < 42, rival);
    volunteers += volunteer;
    rivals += rival;
  }
  EXPECT_GT(volunteers, 0);
  EXPECT_GT(rivals, 0);
}

TEST_F(Insertion, ResumingBringsBackTheSavedChoices) {
  SetBattleResumePending(1);
  SetSavedVolunteerId(9);
  // 43 lies past the officers, so no rival is restored and row 99 stays. The saved choices are
  // used directly, without looking at kingdom or growth.
  SetSavedRivalId(43);
  EXPECT_EQ(RunEdits(), "義勇武将 O9\n");
  EXPECT_EQ(Type(1, GetRivalUnitIndex()), 99);
  SetSavedVolunteerId(42);
  SetSavedRivalId(12);
  EXPECT_EQ(RunEdits(), "好敵手武将 O12\n");
  EXPECT_FALSE(IsPlacementUsed(0, GetVolunteerUnitIndex()));
}

// Used placeholders are replaced in slot order and the choices saved under 0, 1 and 2. An officer
// already placed on either side is not drawn.
TEST_F(Insertion, PlaceholdersTakeDistinctOfficersOfTheirKingdom) {
  const std::set<int> kingdom0 = {3, 4, 5, 11, 21, 22, 23, 28, 29, 30, 39};
  const std::set<int> kingdom1 = {6, 7, 8, 13, 15, 16, 24, 25, 31, 32, 37, 38, 40};
  side[0].leaders[1].leaderType = kEdit0;
  side[0].leaders[2].leaderType = kEdit0;
  side[0].leaders[3].leaderType = kEdit0 + 1;
  side[0].leaders[4].leaderType = kEdit0;
  side[0].slots[4].leaderSlot = kNoSlot;  // unused: not substituted
  side[1].leaders[1].leaderType = 3;      // placed on the stage: never drawn
  SetPlayer(0, 41, 1);
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    GameSrand(seed);
    RunEdits();
    const int a = Type(0, 1), b = Type(0, 2), c = Type(0, 3);
    EXPECT_TRUE(kingdom0.count(a) && kingdom0.count(b) && a != b && a != 3 && b != 3);
    EXPECT_TRUE(kingdom1.count(c));
    EXPECT_EQ(GetSavedSubstitute(0), a);
    EXPECT_EQ(GetSavedSubstitute(1), b);
    EXPECT_EQ(GetSavedSubstitute(2), c);
    EXPECT_FALSE(IsPlacementUsed(0, 4));
  }
  // Resuming takes the saved ones; a saved one that is no playable officer leaves its unit
  // out.
  SetBattleResumePending(1);
  // Officer 7 belongs to kingdom 1 but is accepted for a kingdom 0 placeholder: a saved row is not
  // checked against the kingdom. Row 50 is no officer, so that unit is left out.
  SetSavedSubstitute(0, 7);
  SetSavedSubstitute(1, 50);
  SetSavedSubstitute(2, 9);
  RunEdits();
  EXPECT_EQ(Type(0, 1), 7);
  EXPECT_FALSE(IsPlacementUsed(0, 2));
  EXPECT_EQ(Type(0, 3), 9);

  // A kingdom without an officer to draw: the placeholder's unit stays out, saved as none.
  SetBattleResumePending(0);
  for (int o : kingdom1) SetOfficerUnlocked(o, 0);
  RunEdits();
  EXPECT_FALSE(IsPlacementUsed(0, 3));
  EXPECT_EQ(GetSavedSubstitute(2), kNoSubstitute);
  // Loading again without the substitution keeps the placeholders in place. Kingdom 0 then offers
  // its eleven officers less row 3, which is 10.
  Install();
  int list[14];
  EXPECT_EQ(ListKingdomOfficers(1, list), 0);
  EXPECT_EQ(ListKingdomOfficers(0, list), 10);  // 3 leads a slot
  EXPECT_TRUE(IsOfficerPlacedInStage(3));
  EXPECT_FALSE(IsOfficerPlacedInStage(kPlayerOnePlaceholder));
}

// Player 0 is first given reserved slot 5 and then moved by the stage set-up to the slot led by
// row 6. His bodyguard unit's parent has to follow, and the old slot is cleared.
TEST_F(Placement, StageSeventeenSeatsThePlayersOnItsOfficers) {
  SetCurrentStageId(17);
  side[0].leaders[1].leaderType = 6;
  side[0].leaders[2].leaderType = 32;
  SetPlayer(0, 40, 0);
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(0), 1);
  EXPECT_EQ(Type(0, 1), GetPlayerUnitTypeRow(0));
  EXPECT_EQ(GetPlacementParentUnit(0, GetPlayerGuardSlot(0)), 1);
  EXPECT_FALSE(IsPlacementUsed(0, 5)) << "the old slot";

  // Player 2 on row 6's own slot: player 1 takes row 32's.
  SetPlayer(1, 6, 0);
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(1), 1);
  EXPECT_EQ(GetPlayerUnitIndex(0), 2);
  EXPECT_EQ(Type(0, 2), GetPlayerUnitTypeRow(0));
}

// The player is first seated on his officer's slot 1 and then moved to reserved slot 2, which is
// slot 7. Seating had overwritten slot 1 with life 120 and class 0, so life 101 and class 2 show
// that its earlier contents were restored.
TEST_F(Placement, StageEightySevenMovesAPlayerOfForceTwoToAReservedSlot) {
  SetCurrentStageId(87);
  side[0].leaders[1].leaderType = 10;
  SetPlayer(0, 10, 2);
  RunEdits();
  EXPECT_EQ(GetPlayerUnitIndex(0), 7);
  EXPECT_EQ(GetReservedSlotMask() & 4u, 4u);
  EXPECT_EQ(Type(0, 7), GetPlayerUnitTypeRow(0));
  // The old slot comes back as it was, led by row 14 since row 10's name is on the field.
  EXPECT_TRUE(IsPlacementUsed(0, 1));
  EXPECT_EQ(Type(0, 1), 14);
  EXPECT_EQ(GetPlacementBaseLife(0, 1), 101);
  EXPECT_EQ(GetPlacementLeaderClass(0, 1), 2);
  EXPECT_FLOAT_EQ(GetPlacementStartX(0, 1), 1000.0f);
  EXPECT_EQ(GetPlacementParentUnit(0, GetPlayerGuardSlot(0)), 7);

  side[0].leaders[1].leaderType = 3;
  SetPlayer(0, 3, 2);
  RunEdits();
  EXPECT_EQ(Type(0, 1), 10);
}

// Reads the leader rows as they stand after the edits, in the order the slots are given.
std::vector<int> Rows(int s, std::initializer_list<int> slots) {
  std::vector<int> rows;
  for (int slot : slots) rows.push_back(GetPlacementLeaderUnitType(s, slot));
  return rows;
}

// A set drops repeats, so the sizes agree only when no row occurs twice.
bool Distinct(const std::vector<int>& rows) {
  return std::set<int>(rows.begin(), rows.end()).size() == rows.size();
}

bool InList(int row, std::initializer_list<int> list) {
  return std::find(list.begin(), list.end(), row) != list.end();
}

TEST_F(Placement, RandomStagesDrawDistinctOfficers) {
  SetPlayer(0, 12, 0);
  SetPlayer(1, 25, 0);
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    GameSrand(seed);
    SetCurrentStageId(91);
    RunEdits();
    // Slot 4 takes row 12, else 25, else 35. Both earlier rows belong to players here, so 35 is
    // left; the end of the test frees row 25 again.
    EXPECT_EQ(Type(0, 4), 35);
    EXPECT_EQ(Type(1, 4), 35);
    std::vector<int> drawn = Rows(0, {1, 2, 3});
    for (int r : Rows(1, {1, 2, 3})) drawn.push_back(r);
    drawn.insert(drawn.end(), {12, 25, 35});
    EXPECT_TRUE(Distinct(drawn));
    for (int r : drawn) EXPECT_LT(r, 42);

    SetCurrentStageId(92);
    RunEdits();
    drawn = Rows(0, {1, 2});
    for (int r : Rows(1, {1, 2})) drawn.push_back(r);
    drawn.insert(drawn.end(), {12, 25});
    EXPECT_TRUE(Distinct(drawn));
    // Row 60 + 3 shows that this stage leaves slot 3 alone.
    EXPECT_EQ(Type(0, 3), 63);

    SetCurrentStageId(93);
    RunEdits();
    const std::vector<std::vector<int>> groups = {{30, 13, 37, 38, 9, 41, 36},
                                                  {3, 21, 4, 5, 39, 22, 29, 23},
                                                  {16, 32, 31, 8, 40, 25, 6, 7, 24},
                                                  {0, 1, 2, 20, 19, 10, 26, 34, 33}};
    std::set<int> groupsUsed;
    // Slots 0 to 7 are read as four pairs. The groups have no row in common, so a pair can match
    // at most one, and reaching four groups needs every pair to match a different one.
    for (int pair = 0; pair < 4; ++pair)
      for (int g = 0; g < 4; ++g)
        if (std::count(groups[g].begin(), groups[g].end(), Type(1, 2 * pair)) &&
            std::count(groups[g].begin(), groups[g].end(), Type(1, 2 * pair + 1)))
          groupsUsed.insert(g);
    EXPECT_EQ(groupsUsed.size(), 4u) << "each pair from its own group";
    EXPECT_TRUE(InList(Type(1, 8), {11, 15, 14, 18, 17, 35, 27}));
    EXPECT_EQ(Type(1, 9), 12);
    EXPECT_TRUE(Distinct(Rows(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})));

    SetCurrentStageId(94);
    RunEdits();
    const std::vector<int> rows94 = Rows(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(Distinct(rows94));
    EXPECT_EQ(std::count(rows94.begin(), rows94.end(), 1), 1);
    EXPECT_EQ(Type(1, 9), 12);

    SetCurrentStageId(95);
    RunEdits();
    EXPECT_EQ(Type(1, 9), 12);
    EXPECT_TRUE(InList(Type(1, 6), {11, 15, 14, 18, 17, 35, 27}));
    for (int slot : {0, 1, 2, 5})
      EXPECT_FALSE(InList(Type(1, slot), {11, 15, 14, 18, 17, 35, 27, 12}));
    EXPECT_TRUE(Distinct(Rows(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})));
  }
  // Row 12 alone taken by a player: row 25 on slot 4.
  SetPlayer(1, 41, 0);
  SetCurrentStageId(91);
  RunEdits();
  EXPECT_EQ(Type(1, 4), 25);
}

// These stages write to slots such as 4 and 9, which a side of three does not have. Without the
// count check those writes would land beyond the lists.
TEST_F(Placement, StageSetUpsSkipSlotsPastTheirSidesCount) {
  side[1] = MakeSide(1, 3, 90);
  for (int stage : {91, 92, 93, 94, 95}) {
    SCOPED_TRACE(stage);
    SetCurrentStageId(stage);
    RunEdits();
    const SideLists& s1 = side[1];
    // Side 1's three leader entries are the section's last bytes: nothing lies past them.
    ASSERT_EQ(section.size(), 20 + 4 + 12 * 16 + 4 + 12 * 12 + 4 + 3 * 16 + 4 + 3 * 12u);
    // Compares side 1's slot entries with their source values. They begin at byte 368, after the
    // header, side 0's two lists and side 1's own slot count.
    for (int slot = 0; slot < 3; ++slot)
      EXPECT_EQ(std::memcmp(section.data() + 20 + 4 + 12 * 16 + 4 + 12 * 12 + 4 + 16 * slot,
                            &s1.slots[slot], 16),
                0);
  }
}

TEST_F(Placement, EnemyCommandersArePoweredUpOutsideVersusChallengeAndResume) {
  side[1].leaders[3].leaderClass = 1;
  // Leader entry 5 has the commander's class but no slot uses it, so unit 5 must stay at power 0.
  side[1].slots[5].leaderSlot = kNoSlot;
  side[1].leaders[5].leaderClass = 1;
  Install();
  ClearUnitTable();
  const auto powers = [] {
    std::vector<int> p;
    for (int i = 0; i < 6; ++i) p.push_back(GetUnitRecord(1, i)->power);
    return p;
  };
  PowerUpEnemyCommanders();
  EXPECT_EQ(powers(), (std::vector<int>{4, 0, 0, 4, 0, 0})) << "level 3 on both commanders";
  struct Case {
    int mode, resume;
  };
  for (const Case& c : {Case{6, 0}, Case{7, 0}, Case{4, 1}}) {
    // Gives 60, 70 or 41 in the failure output, naming both the mode and the resume flag.
    SCOPED_TRACE(c.mode * 10 + c.resume);
    ClearUnitTable();
    SetBattleModeKind(c.mode);
    SetBattleResumePending(c.resume);
    PowerUpEnemyCommanders();
    EXPECT_EQ(powers(), std::vector<int>(6, 0));
  }
}

TEST_F(Placement, SideKingdomGroups) {
  // Kingdoms 2 to 4 and 5 to 7 both map to groups 0 to 2, for example 7 - 5 = 2; the others have
  // no group and give -1.
  const int want[9] = {-1, -1, 0, 1, 2, 0, 1, 2, -1};
  for (int k = 0; k < 9; ++k) {
    SetSideKingdom(1, k);
    EXPECT_EQ(GetSideKingdomGroup(1), want[k]) << k;
  }
}

}  // namespace
