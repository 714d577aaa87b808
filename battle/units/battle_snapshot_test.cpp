/*
 * Compares the packed bytes of a suspended battle with values worked out by hand, then checks what
 * a restore makes of them. The tests build units on a small army field, save them into a byte
 * vector, read or edit it through little-endian helpers, and restore it over the live unit table.
 * A restore fills the same records the units were built in, so pointers taken earlier show the
 * restored values. The table, remembered list, gauges and flags are globals, which is why the
 * fixture resets them around each test. The last test captures the whole suspend image instead of
 * the unit block alone.
 */
#include "battle/units/battle_snapshot.h"
#include "battle/flow/runner/session_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/events/battle_log.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/units/army_ai_test_fixture.h"
#include "battle/units/encounters.h"
#include "save/save_record.h"

namespace {

using army_ai_testing::ArmyField;
using Block = std::vector<std::uint8_t>;

// The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by 24
// would overflow int.
std::uint32_t Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The inverse of Word, low byte first: 0x12345678 is stored as 78 56 34 12.
void PutWord(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}
// Side 0's records come first, then side 1's. Unit 2 of side 0 starts at byte 48.
std::uint8_t* Record(Block& b, int side, int index) {
  return b.data() + kPackedUnitBytes * (side * kUnitsPerSide + index);
}
// An entry is 12 bytes: two floats, the side, the index and two bytes left untouched. Twelve
// entries take 144 bytes and end exactly at kSnapshotGridAt.
void PutEntry(Block& b, int n, float x, float z, int side, int index) {
  std::uint8_t* e = b.data() + kSnapshotRememberedAt + 12 * n;
  std::memcpy(e, &x, 4);
  std::memcpy(e + 4, &z, 4);
  e[8] = static_cast<std::uint8_t>(side);
  e[9] = static_cast<std::uint8_t>(index);
}

class BattleSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(field.Build(8, 6));
    savedMask = g_ActivePlayerMask;
    // Tests start with no active player, and the bodyguard test switches player 0 on itself.
    g_ActivePlayerMask = 0;
    ResetBattleSnapshot();
  }
  // Flags, map and layout variant outlive a test, so what one test sets would otherwise leak into
  // the next.
  void TearDown() override {
    ResetBattleSnapshot();
    g_ActivePlayerMask = savedMask;
    SetCurrentMapId(0);
    SetFieldLayoutVariant(0);
    g_UnitAiFlags = 0;
    field.TearDown();
  }
  // The buffer starts zeroed, so bytes the save leaves alone have a known value.
  Block SaveNow() {
    Block b(kBattleSnapshotBytes, 0);
    SaveBattleSnapshot(b.data());
    return b;
  }
  ArmyField field;
  std::uint32_t savedMask = 0;
};

TEST_F(BattleSnapshot, AUnitOfKnownFieldsPacksToItsBytesAndBack) {
  UnitRecord* u = ArmyField::Unit(0, 2, 5, 12345.6f, 7000.0f, kUnitApproach);
  u->destination[0] = 3000;
  u->destination[1] = 4999;
  // Home covers both ends: 0 packs to cell 0, and 200999 to cell 200, which still fits a byte and
  // comes back as the cell's middle, 200500.
  u->home[0] = 0;
  u->home[1] = 200999;
  u->flags = kUnitHolding | kUnitOrderedMove;
  u->defeatedBy = 9;
  u->assignedTarget = u->target = GetUnitRecord(1, 3);
  const std::uint8_t next[2] = {1, 2}, routeGoal[2] = {3, 4}, goal[2] = {5, 6};
  SetUnitNextRouteCell(u, next);
  SetUnitRouteGoalCell(u, routeGoal);
  SetUnitGoalCell(u, goal);
  // Only two bits keep the heading, in quarter turns. This value is about 1.94 of them and rounds
  // to 2, so it returns as exactly kPi.
  u->heading = kPi - 0.1f;
  u->koCount = 77;
  u->totalLife = 1000;
  u->leaderClass = 7;
  u->power = 3;
  u->leaderLife = 300;
  u->role = 2;

  std::uint8_t packed[kPackedUnitBytes];
  PackUnitRecord(u, 6, packed);
  // Position, destination and home are 1000-unit cells, x before z: 12345.6 gives 12 and 4999
  // gives 4. The last two bytes are defeatedBy and the index of the assigned target.
  std::uint8_t want[kPackedUnitBytes] = {12, 7, 3, 4, 0, 200, 0x04, 0x02, 0, 0, 9, 3};
  // Six route coordinates of five bits each, so none may exceed 31: next cell, route goal, goal.
  // The heading fills bits 30 and 31.
  PutWord(want + 12, 1 | 2 << 5 | 3 << 10 | 4 << 15 | 5 << 20 | 6 << 25 | 2u << 30);
  // koCount has 14 bits, totalLife 12, leaderClass 3 and power 3, which fills the word.
  PutWord(want + 16, 77 | 1000 << 14 | 7 << 26 | 3u << 29);
  // leaderLife has 9 bits; memberCount, role, the height code and the AI state have 4 each. Bit 25
  // is the side of the assigned target, here 1.
  PutWord(want + 20, 300 | 5 << 9 | 2 << 13 | 6 << 17 | 3 << 21 | 1 << 25);
  EXPECT_EQ(std::memcmp(packed, want, sizeof want), 0);

  Block b = SaveNow();
  // Only the first twelve bytes are compared: the height code 6 was passed in by hand above, while
  // the save works out its own.
  EXPECT_EQ(std::memcmp(Record(b, 0, 2), want, 12), 0);
  RestoreBattleSnapshot(b.data());
  const UnitRecord* r = GetUnitRecord(0, 2);
  EXPECT_FLOAT_EQ(r->position[0], 12500);  // kept to its 1000-unit cell
  EXPECT_FLOAT_EQ(r->position[1], 7500);
  // movePoint has no place in the record; it takes the restored position.
  EXPECT_FLOAT_EQ(r->movePoint[0], 12500);
  EXPECT_FLOAT_EQ(r->destination[1], 4500);
  EXPECT_FLOAT_EQ(r->home[1], 200500);
  EXPECT_FLOAT_EQ(r->heading, kPi);
  EXPECT_EQ(r->target, GetUnitRecord(1, 3));
  EXPECT_EQ(r->assignedTarget, GetUnitRecord(1, 3));
  // Cells are rebuilt from the restored position: 12500 is the third 5000-unit cell (index 2) and
  // index 12 among the 1000-unit ones.
  EXPECT_EQ(r->cell[0], 2);
  EXPECT_EQ(r->coarseCell[0], 12);
  EXPECT_EQ(r->goalCell[1], 6);
  EXPECT_EQ(r->routeGoalCell[0], 3);
  EXPECT_EQ(r->nextRouteCell[1], 2);
  EXPECT_EQ(r->koCount, 77);
  EXPECT_EQ(r->totalLife, 1000);
  EXPECT_EQ(r->leaderLife, 300);
  EXPECT_EQ(r->memberCount, 5);
  EXPECT_EQ(r->role, 2);
  EXPECT_EQ(r->leaderClass, 7);
  EXPECT_EQ(r->power, 3);
  EXPECT_EQ(r->defeatedBy, 9);
  EXPECT_EQ(r->aiState, kUnitApproach);
  EXPECT_EQ(r->flags, kUnitHolding | kUnitOrderedMove);
  EXPECT_GT(r->totalMaxLife, 0) << "the maxima are worked out afresh";
}

TEST_F(BattleSnapshot, StatesWideValuesAndFallenLeadersComeBackSafe) {
  ArmyField::Unit(0, 1, 3, 5000, 5000, kUnitEngage);
  UnitRecord* big = ArmyField::Unit(0, 3, 3, 5000, 5000);
  // Every value set on this unit is too wide for its field: 20 members against 15, life 600
  // against 511, total 5000 against 4095, and 20000 KOs against 16383.
  big->memberCount = 20;
  big->leaderLife = 600;
  big->totalLife = 5000;
  big->koCount = 20000;
  UnitRecord* fallen = ArmyField::Unit(1, 2, 4, 9000, 9000);
  SetUnitLeaderDefeated(fallen, true);
  ArmyField::Unit(0, 4, 2, 1000, 1000);  // no assigned target
  Block b = SaveNow();
  // The mend: the saturated fields, and the no-target bit.
  const std::uint32_t bigState = Word(Record(b, 0, 3) + 20);
  // The fields must saturate. Plain masking would turn 600 life into 88 and 20 members into 4.
  EXPECT_EQ(bigState & 0x1FF, 511u);
  EXPECT_EQ((bigState >> 9) & 0xF, 15u);
  EXPECT_EQ((Word(Record(b, 0, 3) + 16) >> 14) & 0xFFF, 4095u);
  EXPECT_EQ(Word(Record(b, 0, 3) + 16) & 0x3FFF, 16383u);
  EXPECT_TRUE(Word(Record(b, 0, 4) + 20) & kPackedNoAssignedTarget);
  // A height code lands nowhere: the combat-tick counter starts at 0.
  PutWord(Record(b, 0, 3) + 20, Word(Record(b, 0, 3) + 20) | 9u << 17);

  RestoreBattleSnapshot(b.data());
  EXPECT_EQ(GetUnitRecord(0, 1)->aiState, kUnitDecide) << "an engaging unit decides afresh";
  EXPECT_EQ(GetUnitRecord(0, 3)->memberCount, 15);
  EXPECT_EQ(GetUnitRecord(0, 3)->koCount, 16383);
  EXPECT_EQ(GetUnitRecord(0, 3)->combatTicks, 0);
  // No player is active here, so the unit is nobody's bodyguard and its fallen leader removes it,
  // leaving no members.
  EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(1, 2)));
  EXPECT_EQ(GetUnitRecord(1, 2)->memberCount, 0);
  EXPECT_EQ(GetUnitRecord(0, 4)->assignedTarget, nullptr);
  EXPECT_EQ(GetUnitRecord(0, 4)->target, nullptr);
  EXPECT_FALSE(IsUnitDeployed(GetUnitRecord(0, 4)));

  // An older block without the bit aims the unit at side 0's unit 0; bytes out of their
  // ranges take safe values.
  struct Case {
    // Role 12, power 6 and state 5 each fall back to 0. The second row holds the highest values
    // that are kept, role 9, power 4 and state 14, with index 255, which gives no target. In the
    // third, power 7 and state 15 are refused while role 3 and index 7 stay.
    int role, power, state, index;
    int wantRole, wantPower, wantState;
    bool target;
  } cases[] = {{12, 6, 5, 0, 0, 0, 0, true},
               {9, 4, 14, 255, 9, 4, 14, false},
               {3, 7, 15, 7, 3, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    Block old(kBattleSnapshotBytes, 0);
    std::uint8_t* r = Record(old, 0, 5);
    r[11] = static_cast<std::uint8_t>(c.index);
    PutWord(r + 16, static_cast<std::uint32_t>(c.power) << 29);
    PutWord(r + 20, static_cast<std::uint32_t>(c.role) << 13 | static_cast<std::uint32_t>(c.state) << 21);
    RestoreBattleSnapshot(old.data());
    const UnitRecord* u = GetUnitRecord(0, 5);
    EXPECT_EQ(u->role, c.wantRole);
    EXPECT_EQ(u->power, c.wantPower);
    EXPECT_EQ(u->aiState, c.wantState);
    // The side bit was left 0 in the block, so an index that is accepted names a unit of side 0.
    EXPECT_EQ(u->assignedTarget, c.target ? GetUnitRecord(0, c.index) : nullptr);
  }
}

// The counterpart of the removal above: the leader has fallen too, but unit 6 is the guard unit of
// active player 0 on side 0, so it keeps its four members.
TEST_F(BattleSnapshot, AFallenLeaderOfAPlayersBodyguardsStays) {
  g_ActivePlayerMask = 1;
  GetPlayerBattleRecord(0).side = 0;
  GetPlayerGuardSetup(0).unitIndex = 6;
  SetUnitLeaderDefeated(ArmyField::Unit(0, 6, 4, 3000, 3000), true);
  Block b = SaveNow();
  RestoreBattleSnapshot(b.data());
  EXPECT_FALSE(IsUnitRemoved(GetUnitRecord(0, 6)));
  EXPECT_EQ(GetUnitRecord(0, 6)->memberCount, 4);
}

TEST_F(BattleSnapshot, TwelveRememberedUnitsComeBackAndAThirteenthWasNeverListed) {
  // Seven units from side 0 and six from side 1 make thirteen. The last, side 1's unit 5, finds
  // the list full.
  for (int i = 0; i < 7; ++i) RememberUnit(ArmyField::Unit(0, i, 2, 1000.0f + 1000 * i, 2000));
  for (int i = 0; i < 6; ++i) RememberUnit(ArmyField::Unit(1, i, 2, 3000, 1000.0f + 1000 * i));
  RememberUnit(GetUnitRecord(0, 0));  // listed already
  ASSERT_EQ(GetRememberedUnitCount(), kMaxRememberedUnits);
  EXPECT_EQ(GetRememberedUnit(11), GetUnitRecord(1, 4));
  // An ordered unit keeps its home as its point; the others their position.
  UnitRecord* ordered = GetUnitRecord(0, 1);
  SetUnitOrderedMove(ordered, true);
  ordered->home[0] = 7777;
  ordered->home[1] = 8888;
  // The packed record alone would bring this back as 2500, the middle of cell 2. The list entry
  // carries floats, so the exact value survives.
  GetUnitRecord(0, 2)->position[0] = 2345.5f;

  Block b = SaveNow();
  RestoreBattleSnapshot(b.data());
  ASSERT_EQ(GetRememberedUnitCount(), 12);
  for (int n = 0; n < 12; ++n)
    EXPECT_EQ(GetRememberedUnit(n), n < 7 ? GetUnitRecord(0, n) : GetUnitRecord(1, n - 7)) << n;
  EXPECT_FLOAT_EQ(GetUnitRecord(0, 2)->position[0], 2345.5f) << "the exact point comes back";
  EXPECT_FLOAT_EQ(GetUnitRecord(0, 2)->home[0], 2345.5f);
  EXPECT_FLOAT_EQ(ordered->home[0], 7777);
  EXPECT_FLOAT_EQ(ordered->position[0], 2500) << "an ordered unit keeps its packed place";
  EXPECT_EQ(GetRememberedUnit(12), nullptr);

  // Entries from outside: a side above 1 and a unit index of 255 are skipped, a zero point ends
  // the list.
  Block odd(kBattleSnapshotBytes, 0);
  // Entries 0 and 1 are skipped without ending the list. Entry 3 stays zero and ends it, so the
  // valid entry 4 is not read.
  PutEntry(odd, 0, 100, 100, 2, 1);
  PutEntry(odd, 1, 100, 100, 0, 255);
  PutEntry(odd, 2, 4000, 4000, 1, 3);
  PutEntry(odd, 4, 4000, 4000, 1, 4);
  RestoreBattleSnapshot(odd.data());
  ASSERT_EQ(GetRememberedUnitCount(), 1);
  EXPECT_EQ(GetRememberedUnit(0), GetUnitRecord(1, 3));
}

TEST_F(BattleSnapshot, TheStateWordKeepsFlagsVariantAndGauges) {
  SetCurrentMapId(0);  // variants 0..7
  SetFieldLayoutVariant(5);
  g_UnitAiFlags = kUnitAiHazards | kUnitAiTerrainBit1 | kUnitAiDuelPending;
  Block b = SaveNow();
  // Bit 0 is the hazards flag, the variant starts at bit 1 and kUnitAiTerrainBit1 sits at bit 7.
  // The pending duel has no bit and is not saved.
  EXPECT_EQ(Word(b.data() + kSnapshotStateWordAt), 1u | 5u << 1 | 1u << 7);

  struct Case {
    std::uint32_t word;
    bool split;
    int variant;
    std::uint32_t flags;
    int valdo0, valdo1;
  } cases[] = {
      {1u | 5u << 1 | 1u << 6 | 300u << 8 | 200u << 17, false, 5, kUnitAiHazards | kUnitAiTerrainBit0, 300, 0},
      {3u << 1 | 1u << 7 | 511u << 8 | 200u << 17, true, 3, kUnitAiTerrainBit1, 511, 200},
      {9u << 1, false, 0, 0, 0, 0},  // a variant the map lacks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    g_BattleFlags = c.split ? BATTLE_SPLIT_SCREEN : 0;
    // Set beforehand to show that a restore replaces only the flags kept in the block and leaves
    // the others standing.
    g_UnitAiFlags = kUnitAiDuelPending;
    Block w(kBattleSnapshotBytes, 0);
    PutWord(w.data() + kSnapshotStateWordAt, c.word);
    RestoreBattleSnapshot(w.data());
    EXPECT_EQ(GetFieldLayoutVariant(), c.variant);
    EXPECT_EQ(g_UnitAiFlags, c.flags | kUnitAiDuelPending);
    EXPECT_EQ(GetSavedValdoValue(0), c.valdo0);
    EXPECT_EQ(GetSavedValdoValue(1), c.valdo1) << "player 2's gauge only in split screen";
  }
  g_BattleFlags = 0;
  // Both ends of the range count: -9000 gives 0 and -1500 gives 7500 x 0.002 = 15, the most four
  // bits hold. One unit outside either end gives 0.
  EXPECT_EQ(SnapshotHeightCode(-9000), 0);
  EXPECT_EQ(SnapshotHeightCode(-1500), 15);
  EXPECT_EQ(SnapshotHeightCode(-5000), 8);
  EXPECT_EQ(SnapshotHeightCode(-1499), 0);
  EXPECT_EQ(SnapshotHeightCode(-9001), 0);
}

TEST_F(BattleSnapshot, TheSuspendImageIsWrittenInItsOrder) {
  auto image = std::make_unique<SuspendBlock>();
  // Cleared so that a part the capture leaves out reads as zero and fails the checks on non-zero
  // values.
  std::memset(image.get(), 0, sizeof *image);
  GetEncounterState().enemyMask = 0x81;
  GetArmyGroup(1, 2)->morale = 345;
  InitVehicles();
  ClearStandIns();
  RecordStandInCalls(true);
  CaptureBattleSuspendState(image.get());
  RecordStandInCalls(false);
  EXPECT_TRUE(StandInCalls().empty());
  std::uint8_t log[kBattleLogSaveBytes];
  // The log is saved separately after the capture. Nothing changes it in between, so the bytes
  // must match.
  SaveBattleLog(log);
  EXPECT_EQ(std::memcmp(image->session + kSuspendBattleLogAt, log, sizeof log), 0)
      << "the scenario's part closes it: the battle log";
  EXPECT_EQ(std::memcmp(image->session + kSuspendSessionAt, &GetBattleSession(), sizeof(BattleSession)), 0)
      << "the session opens the image";
  float vehicleKind;
  std::memcpy(&vehicleKind, image->vehicles + 11 * 4, 4);
  EXPECT_EQ(vehicleKind, 15.0f) << "the vehicles' entries are written: none tracked";
  std::uint32_t mask;
  std::memcpy(&mask, image->session + kEncounterSaveOffset + 104, 4);
  EXPECT_EQ(mask, 0x81u);
  std::int16_t morale;
  // Side 1's groups follow the ten of side 0, so group 2 is the thirteenth. The literal 396 makes
  // a shifted morale field fail here.
  std::memcpy(&morale, image->session + kArmyGroupsSaveOffset + (10 + 2) * sizeof(ArmyGroup) + 396, 2);
  EXPECT_EQ(morale, 345);
  EXPECT_EQ(image->session[kSessionGuardSetups], GetPlayerGuardSetup(0).unitIndex);
  // The fixture's own resets do not name the encounter state, so the mask set above is cleared
  // here.
  GetEncounterState() = EncounterState{};
  ClearStandIns();
}

}  // namespace
