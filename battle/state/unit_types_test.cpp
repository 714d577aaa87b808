/*
 * Tests the unit-type table from its load through its row readers and writers to the rows filled
 * at run time, and beside it the name texts. A table case takes rows from PlainRows, changes the
 * bytes it cares about, hands them to a TestUnitTypeTable and then questions the readers. The
 * table, the battle settings, the player records and the names are global state, so the fixture
 * resets them around each case. The name cases need no table and go straight to the lookups.
 */
#include "battle/state/unit_types.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

using unit_type_testing::PlainRows;
using unit_type_testing::TestUnitTypeTable;
using unit_type_testing::UnitDataImage;

// TearDown resets more than SetUp: single cases also change the session, the campaign level and
// the name tables, and a later case must not see those values.
class UnitTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    ResetUnitsBattleState();
    ResetSaveData();
  }
  void TearDown() override {
    ClearStandIns();
    ResetBattleSession();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
    ResetUnitsBattleState();
    LoadGameTablesFromText("");
    ShutdownNameTables();
  }
  // The level and experience readers depend on both settings together, so a case sets them as a
  // pair.
  static void SetCombinedLevel(int difficulty, int stageLevel) {
    SetBattleDifficulty(difficulty);
    SetStageLevel(stageLevel);
  }
};

// Sixty rows rather than the minimum of 50, because the run-time rows are counted from the end.
// Officer id 42 gives 60 - 8 + 0 = 52 and id 49 gives 59; with 50 rows these ids would equal their
// rows and a missing offset would go unnoticed.
TEST_F(UnitTypes, OfficerIdsMapToRowsAndTheRunTimeRowsCloseTheTable) {
  TestUnitTypeTable table(PlainRows(60));
  ASSERT_EQ(GetUnitTypeCount(), 60);
  for (int id = 0; id < 42; ++id) EXPECT_EQ(MapOfficerIdToUnitTypeRow(id), id);
  EXPECT_EQ(MapOfficerIdToUnitTypeRow(42), 52);
  EXPECT_EQ(MapOfficerIdToUnitTypeRow(49), 59);
  EXPECT_EQ(GetFirstEditOfficerUnitTypeRow(), 52);
  EXPECT_EQ(GetLastEditOfficerUnitTypeRow(), 55);
  EXPECT_EQ(GetPlayerUnitTypeRow(1), 57);
  EXPECT_EQ(GetPlayerGuardUnitTypeRow(0), 58);
  EXPECT_EQ(GetPlayerUnitTypeRecord(0), GetUnitTypeRecord(56));
  EXPECT_EQ(ClampOfficerIdForTables(41), 41);
  EXPECT_EQ(ClampOfficerIdForTables(42), 46);
  EXPECT_EQ(GetUnitTypeNameId(59), 59);
}

// Row 2's base level of 18 shows the offset of each case: 15, 16 and 18 mean -3, -2 and 0, while
// +2 and +3 would give 20 and 21 and stop at 19. Row 1's base of 0 shows the lower stop. Row 3's
// experience byte of 5 is scaled, never read back raw.
TEST_F(UnitTypes, LevelAndExperienceFollowTheCombinedLevel) {
  std::vector<UnitTypeRecord> rows = PlainRows(50);
  rows[1].baseLevel = 0;
  rows[2].baseLevel = 18;
  rows[3].experience = 5;
  TestUnitTypeTable table(rows);
  struct Case {
    int difficulty, stageLevel, level1, level2, experience;
  };
  for (const Case& c : {Case{0, 0, 0, 15, 16}, Case{1, 0, 0, 16, 16}, Case{3, 0, 0, 18, 32},
                        Case{2, 4, 2, 19, 80}, Case{3, 4, 3, 19, 80}}) {
    // The sums 0, 1, 3, 6 and 7 differ, so the trace alone tells which case failed.
    SCOPED_TRACE(c.difficulty + c.stageLevel);
    SetCombinedLevel(c.difficulty, c.stageLevel);
    EXPECT_EQ(GetUnitTypeLevel(1), c.level1);
    EXPECT_EQ(GetUnitTypeLevel(2), c.level2);
    EXPECT_EQ(GetUnitTypeExperience(3), c.experience);
  }
}

TEST_F(UnitTypes, RowReadersGiveTheirBytes) {
  std::vector<UnitTypeRecord> rows = PlainRows(50);
  std::uint8_t bytes[24];
  // Each byte holds its offset plus one, so a reader that takes a neighbouring field gives a wrong
  // number. The name id spans the first two bytes, low byte first: 0x0201. The factor readers
  // divide by ten, so byte 14 holds 15 and reads 1.5.
  for (int i = 0; i < 24; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  // 0x55 sets every other bit: 01, 04, 10 and 40 are on, 02, 08 and 20 are off.
  bytes[22] = 0x55;
  std::memcpy(&rows[7], bytes, 24);
  TestUnitTypeTable table(rows);
  EXPECT_EQ(GetUnitTypeNameId(7), 0x0201);
  EXPECT_EQ(GetUnitTypeStanding(7), 3);
  EXPECT_EQ(GetUnitTypeVoiceSet(7), 4);
  EXPECT_EQ(GetUnitTypeWeapon(7), 5);
  EXPECT_EQ(GetUnitTypeMountType(7), 8);
  EXPECT_EQ(GetUnitTypeDefence(7), 10);
  EXPECT_EQ(GetUnitTypeDefenceRatioB(7), 14);
  EXPECT_FLOAT_EQ(GetUnitTypeSpeedFactor(7), 1.5f);
  EXPECT_FLOAT_EQ(GetUnitTypeJumpFactor(7), 1.7f);
  EXPECT_EQ(GetUnitTypeAiKind(7), 20);
  EXPECT_EQ(GetUnitTypeOfficerNo(7), 22);
  EXPECT_EQ(GetUnitTypeItemKind(7), 24);
  // The masked bit itself.
  EXPECT_EQ(GetUnitTypeAbilityBit01(7), 0x01);
  EXPECT_EQ(GetUnitTypeAbilityBit02(7), 0);
  EXPECT_EQ(GetUnitTypeAbilityBit04(7), 0x04);
  EXPECT_EQ(GetUnitTypeAbilityBit10(7), 0x10);
  EXPECT_EQ(GetUnitTypeAbilityBit40(7), 0x40);
  EXPECT_EQ(GetUnitTypeAbilityBit20(7), 0);
}

TEST_F(UnitTypes, RowsOutsideTheTableReadZeroAndTakeNoWrite) {
  TestUnitTypeTable table(PlainRows(50));
  // Both sides of the range: -1 lies just below it and 50 is the first row past a 50-row table.
  // Row 49 after the loop proves that the last row still takes a write.
  for (int row : {-1, 50, 1000}) {
    SCOPED_TRACE(row);
    SetUnitTypeAttack(row, 99);
    EXPECT_EQ(GetUnitTypeAttack(row), 0);
    // Callers get a writable pointer even for a bad row, so the zero row has to read as zero again
    // after someone has written to it.
    GetUnitTypeRecord(row)->defence = 7;  // lands nowhere that is read again
    EXPECT_EQ(GetUnitTypeDefence(row), 0);
    EXPECT_STREQ(GetUnitTypeName(row), "");
  }
  SetUnitTypeAttack(49, 99);
  EXPECT_EQ(GetUnitTypeAttack(49), 99);
}

TEST_F(UnitTypes, ATableThatDoesNotHoldItsRowsStaysEmpty) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  // Taken before the first load, so each refused image can be compared with an untouched heap.
  const std::uint64_t free = CountPoolFreeBytes(&GetMainHeap()->pool);
  const std::vector<UnitTypeRecord> fifty = PlainRows(50);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
  };
  // The count of 50 is right here and only the last byte of the last row is missing.
  std::vector<std::uint8_t> cut = UnitDataImage(fifty, 50);
  cut.pop_back();
  const std::vector<Case> cases = {
      {"fewer than 50 rows", UnitDataImage(PlainRows(49), 49)},
      {"a count past the bytes", UnitDataImage(fifty, 51)},
      {"a row cut short", cut},
      {"no count", {1, 2}},
      {"a count that wraps", UnitDataImage(fifty, 0xFFFFFFFFu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::CaptureDebugOutput();
    {
      // The inner scope ends the table's life before the free bytes are compared below.
      TestUnitTypeTable table(c.image);
      EXPECT_EQ(GetUnitTypeCount(), 0);
      EXPECT_EQ(GetUnitTypeVoiceSet(0), 0);
    }
    EXPECT_THAT(platform::testing::GetCapturedDebugOutput(),
                ::testing::HasSubstr("UNITDATA.BIN: "));
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), free) << "the image is given back";
  }
}

// The free bytes show that the first call returns the memory, and the empty debug output that the
// second one does not reach the heap with a stale pointer.
TEST_F(UnitTypes, TwoFreesFreeOnce) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  const std::uint64_t free = CountPoolFreeBytes(&GetMainHeap()->pool);
  {
    TestUnitTypeTable table(PlainRows(50));
    EXPECT_LT(CountPoolFreeBytes(&GetMainHeap()->pool), free);
    platform::testing::CaptureDebugOutput();
    FreeUnitTypeTable();
    FreeUnitTypeTable();
    EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "");
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), free);
    EXPECT_EQ(GetUnitTypeCount(), 0);
  }
  // A second load replaces the first without keeping it.
  TestUnitTypeTable first(PlainRows(50));
  // Measured with one table loaded; the same figure after the second load means the first table's
  // memory was returned.
  const std::uint64_t loaded = CountPoolFreeBytes(&GetMainHeap()->pool);
  TestUnitTypeTable second(PlainRows(50));
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), loaded);
}

// With 50 rows the edit officers have rows 42 to 45, the players' copies 46 and 47 and the
// bodyguards 48 and 49. The fill bytes 0x11 and 0x22 mark the source row and the untouched bytes.
TEST_F(UnitTypes, RunTimeRowsTakeTheEditOfficersThePlayersAndTheirBodyguards) {
  std::vector<UnitTypeRecord> rows = PlainRows(50);
  std::memset(&rows[9], 0x11, 24);
  std::memset(&rows[48], 0x22, 24);  // player 1's bodyguard row before it is filled
  TestUnitTypeTable table(rows);

  std::uint8_t block[24];
  for (int i = 0; i < 24; ++i) block[i] = static_cast<std::uint8_t>(0x80 + i);
  SetEditOfficerUnitTypeRow(3, block);
  // An unchecked index of 4 would land on row 46, the first player's copy, so that row's name id
  // must still be 46.
  SetEditOfficerUnitTypeRow(4, block);  // no fifth edit officer
  EXPECT_EQ(std::memcmp(GetUnitTypeRecord(45), block, 24), 0);
  EXPECT_EQ(GetUnitTypeNameId(46), 46);

  // The copy takes officer row 9 whole, then attack and defence come from the battle record in
  // place of the row's 0x11.
  GetPlayerBattleRecord(0).officerRow = 9;
  GetPlayerBattleRecord(0).attackStat = 140;
  GetPlayerBattleRecord(0).defenceStat = 200;
  SetUpPlayerUnitTypeRow(0);
  UnitTypeRecord& copy = *GetPlayerUnitTypeRecord(0);
  EXPECT_EQ(copy.nameId, 0x1111);
  EXPECT_EQ(copy.attack, 140);
  EXPECT_EQ(copy.defence, 200);
  EXPECT_EQ(copy.jumpFactor, 0x11);

  // Only the voice set, weapon, colour, model and officer number reach the bodyguard row.
  copy.voiceSet = 1, copy.weapon = 2, copy.colour = 3, copy.modelId = 4, copy.officerNo = 5;
  CopyPlayerLooksToGuardRow(0);
  // Points into the live row, so the same pointer also sees the later fill.
  const auto* guard = reinterpret_cast<const std::uint8_t*>(GetUnitTypeRecord(48));
  for (int i = 0; i < 24; ++i) {
    const int want = i >= 3 && i <= 6 ? i - 2 : i == 21 ? 5 : 0x22;
    EXPECT_EQ(guard[i], want) << "byte " << i;
  }

  // Stats 4 and 5 are written twice, to ratio pair A and to pair B, and colour choice 6 arrives as
  // colour 5. Name id, standing, mount, AI kind, experience and ability bits keep their 0x22.
  PlayerGuardSetup& v = GetPlayerGuardSetup(0);
  v.voiceSet = 50, v.tierValue = 43, v.colourChoice = 6, v.model = 46;
  v.stats[2] = 100, v.stats[3] = 90, v.stats[4] = 70, v.stats[5] = 60;
  v.stats[6] = 12, v.stats[7] = 13, v.stats[8] = 14, v.level = 9;
  v.behaviour = 4, v.officerNo = 44, v.itemKind = 2;
  FillPlayerGuardUnitTypeRow(0);
  const std::uint8_t want[24] = {0x22, 0x22, 0x22, 50, 43, 5, 46, 0x22, 100,  90, 70,   60,
                                 70,   60,   12,   13, 14, 9, 4,  0x22, 0x22, 44, 0x22, 2};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(guard[i], want[i]) << "byte " << i;
}

// ---- names

TEST_F(UnitTypes, NameIdsReachTheEditOfficersAndTheBodyguardMembers) {
  // Edit officer n answers to id 352 + n. Member m of tier t answers to 356 + 8t + m: tier 1,
  // member 1 is 365 and tier 3, member 7 is 387, the last valid id.
  std::strcpy(GetEditOfficerName(3), "EDIT3");
  SetBodyguardMemberName(0, 0, "T0M0");
  SetBodyguardMemberName(1, 1, "T1M1");
  SetBodyguardMemberName(3, 7, "T3M7");
  EXPECT_STREQ(GetOfficerName(355), "EDIT3");
  EXPECT_STREQ(GetOfficerName(356), "T0M0");
  EXPECT_STREQ(GetOfficerName(365), "T1M1");
  EXPECT_STREQ(GetOfficerName(387), "T3M7");
  for (int id : {-1, 339, 351, 388, 5000}) EXPECT_STREQ(GetOfficerName(id), "") << id;
}

TEST_F(UnitTypes, BuiltInTextsAreShiftJis) {
  // Spelled as bytes to pin the encoding; the plain literals below would still match if both sides
  // were compiled in another one.
  EXPECT_EQ(std::string(GetOfficerName(288)), "\x8B\x92\x93\x5F\x95\xBA\x92\xB7");  // 拠点兵長
  EXPECT_STREQ(GetOfficerName(338), "木馬");
  EXPECT_STREQ(GetItemName(0), "朱雀翼");
  EXPECT_STREQ(GetItemEffectText(31), "チャージ攻撃中にダメージを耐える");
  EXPECT_STREQ(GetRankTitle(8), "黄龍");
  EXPECT_STREQ(GetGuardRankTitle(3), "親衛隊");
  EXPECT_STREQ(GetOfficerTitle(0), "星辰将軍");
  EXPECT_STREQ(GetOfficerTitle(45), "偏将軍");
  EXPECT_STREQ(GetOfficerTitle(46), "");
  for (const char* t :
       {GetItemName(32), GetRankTitle(9), GetGuardRankTitle(-1), GetOfficerTitle(47),
        GetArmyName(18), GetWeaponName(47, 0), GetWeaponName(0, 4), GetItemEffectText(-1)})
    EXPECT_STREQ(t, "");
}

// InitNameTables runs after the game tables are loaded and before the names are read. A line holds
// the text and, after a bar, its reading. Weapon names form one flat list of four per weapon, so
// weapon 1, name 3 is entry 7.
TEST_F(UnitTypes, GameDataTextsComeFromTheGameTablesAndAreEmptyWithout) {
  EXPECT_STREQ(GetOfficerName(3), "");
  EXPECT_STREQ(GetArmyName(0), "");
  // The file is UTF-8; this source's plain literals are Shift-JIS.
  ASSERT_TRUE(LoadGameTablesFromText(
      reinterpret_cast<const char*>(u8"[officer_names]\nA0|a0\nA1|a1\nA2|a2\n趙|チョウ\n"
                                    u8"[army_names]\n討伐軍\n"
                                    u8"[item_readings]\nスザクヨク\n"
                                    u8"[weapon_names]\nW0|w0\nW1\nW2\nW3\nW4\nW5\nW6\nW7|w7\n")));
  InitNameTables();
  EXPECT_STREQ(GetOfficerName(3), "趙");
  EXPECT_STREQ(GetOfficerNameReading(3), "チョウ");
  EXPECT_STREQ(GetOfficerNameReading(300), "");
  EXPECT_STREQ(GetArmyName(0), "討伐軍");
  EXPECT_STREQ(GetItemNameReading(0), "スザクヨク");
  EXPECT_STREQ(GetWeaponName(1, 3), "W7");
  EXPECT_STREQ(GetWeaponNameReading(1, 3), "w7");
  EXPECT_STREQ(GetWeaponNameReading(0, 1), "");
}

}  // namespace
