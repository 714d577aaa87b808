/*
 * Checks the per-player battle records: how a record is filled for a battle mode, how scores,
 * stats and growth levels are bounded, how the records pass through a suspend block, and how
 * knocked-out officers are listed and scored. Tests often write record fields directly to reach a
 * limit, then go through the public functions and read back through getters. The records, the
 * placement and the battle flags are process-wide, so the fixture clears shared state on both
 * sides of a test.
 */
#include "battle/state/player_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/campaign_result_store.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/units_battle_state.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

class PlayerRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    ResetUnitsBattleState();
    g_BattleFlags = 0;
  }
  void TearDown() override {
    ClearStandIns();
    ResetBattleSession();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
    ResetUnitsBattleState();
    g_BattleFlags = 0;
  }
  // As a member it is built before SetUp runs and destroyed after TearDown, so type rows 0 to 59
  // exist for the whole test.
  unit_type_testing::TestUnitTypeTable table{unit_type_testing::PlainRows(60)};
};

TEST_F(PlayerRecords, SetUpByMode) {
  struct Case {
    int mode, p;
    int side, defenceBonus;
    bool versusBases;
  };
  const int officer = 3;
  for (const Case c : {Case{4, 0, 0, 0, false}, Case{6, 0, 0, 10, true}, Case{6, 1, 1, 10, true},
                       Case{7, 1, 0, 16, true}}) {
    // Mode and player in one number: 61 in a failure message means mode 6, player index 1.
    SCOPED_TRACE(c.mode * 10 + c.p);
    SetBattleModeKind(c.mode);
    PlayerBattleRecord& r = GetPlayerBattleRecord(c.p);
    // Stale values go in first, so the checks below prove that the init clears them instead of
    // finding zeros left by the fixture. From 0xFFFF the low 14 bits must go, which leaves 0xC000.
    r.track[5] = 0xFFFF;
    r.koCount = 9;
    InitPlayerBattleRecord(c.p, officer);
    EXPECT_EQ(r.track[5], 0xC000) << "only the top two bits stay";
    EXPECT_EQ(r.koCount, 0);
    EXPECT_EQ(CountPlayerKnockedOutOfficers(c.p), 0);
    EXPECT_EQ(GetPlayerSide(c.p), c.side);
    EXPECT_EQ(GetPlayerOfficerId(c.p), officer);
    EXPECT_EQ(GetPlayerOfficerUnitTypeRow(c.p), MapOfficerIdToUnitTypeRow(officer));
    EXPECT_EQ(GetPlayerActiveUnitTypeRow(c.p), GetPlayerUnitTypeRow(c.p));
    EXPECT_TRUE(GetPlayerRadarFlag(c.p));
    EXPECT_FALSE(GetPlayerRecordFlag0(c.p));
    // Modes 6 and 7 start from the versus stats plus a defence bonus of 10 or 16, with no items
    // and growth at 8. Mode 4 takes the officer's own stats and items. Side 1 goes to player index
    // 1 in mode 6, while mode 7 keeps that player on side 0.
    if (c.versusBases) {
      EXPECT_EQ(GetPlayerAttackStat(c.p), GetVersusOfficerStat3(officer));
      EXPECT_EQ(GetPlayerDefenceStat(c.p), GetVersusOfficerStat4(officer) + c.defenceBonus);
      EXPECT_EQ(CountPlayerItems(c.p), 0);
      EXPECT_EQ(GetPlayerGrowthLevel(c.p, 20), 8);
    } else {
      EXPECT_EQ(GetPlayerAttackStat(c.p), GetOfficerStat3(officer));
      EXPECT_EQ(GetPlayerDefenceStat(c.p), GetOfficerStat4(officer));
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(GetPlayerItemSlot(c.p, i), GetOfficerItemSlot(officer, i));
    }
  }
}

TEST_F(PlayerRecords, CampaignSlotsSetTheMaskAndCount) {
  SetBattleModeKind(4);
  SetPlayerSlot(0, 2, 0);
  SetPlayerSlot(1, 46, 0);  // none
  SetPlayerSlotGuard(0, 0, 3, 0, 0);
  SetPlayerSlotGuard(1, 0, 5, 0, 0);
  InitPlayerBattleRecords();
  EXPECT_EQ(g_ActivePlayerMask, 1u);
  EXPECT_EQ(g_PlayerCount, 1);
  EXPECT_EQ(GetPlayerOfficerId(0), 2);
  // The bodyguards are set up for the players counted.
  EXPECT_EQ(GetPlayerGuardCount(0), 3);
  // Slot 1 asked for 5 bodyguards, but it holds no officer, so the player is not counted and gets
  // neither guards nor a guard unit.
  EXPECT_EQ(GetPlayerGuardCount(1), 0);
  EXPECT_EQ(GetPlayerGuardUnitIndex(1), 255);
}

TEST_F(PlayerRecords, ScoresAndCounters) {
  PlayerBattleRecord& r = GetPlayerBattleRecord(0);
  r.koCount = 41;
  EXPECT_EQ(GetPlayerKoCountScore(0), 8);
  // Item 21 adds a tenth to a positive score and the fraction is dropped: 8 becomes 8.8 and reads
  // as 8, while 500 below becomes 550.
  r.items[0] = 21;
  EXPECT_EQ(GetPlayerKoCountScore(0), 8);
  r.koScore = 500;
  EXPECT_EQ(GetPlayerKoScore(0), 550);
  // At the cap one more knock-out changes nothing. The negative score term and the 40000
  // experience points below test the other bounds, 0 and 36000.
  r.koCount = 9999;
  AddPlayerKo(0);
  EXPECT_EQ(GetPlayerKoCount(0), 9999);
  AddPlayerScoreTerm(0, -5);
  EXPECT_EQ(GetPlayerBonusScore(0), 0);
  AddPlayerBattleExp(0, 40000);
  EXPECT_EQ(GetPlayerBattleExp(0), 36000);

  // 36000 frames are 10 of the minutes used in the cases. Minutes 1 and 7 lie inside the limit and
  // score positive, 30 and 80 lie past it and score negative. Item 21 raises 400 to 440 but leaves
  // -720 alone, so a penalty does not grow with it.
  SetBattleTimeLimit(36000);
  struct Case {
    int minutes, item, score;
  };
  for (const Case c : {Case{1, 0, 400}, Case{7, 0, 200}, Case{30, 0, -720}, Case{1, 21, 440},
                       Case{30, 21, -720}, Case{80, 0, -1200}}) {
    SCOPED_TRACE(c.minutes);
    r.items[0] = static_cast<std::uint8_t>(c.item);
    SetBattleElapsedFrames(c.minutes * 3600 + 100);
    EXPECT_EQ(ComputePlayerTimeScore(0), c.score);
  }
}

TEST_F(PlayerRecords, StatsStopAtTheirCapsAndReachTheActiveRow) {
  SetBattleModeKind(6);
  InitPlayerBattleRecord(0, 0);
  // The add functions return the change that was really applied: 145 + 20 stops at 150 and returns
  // 5, 5 - 20 stops at 0 and returns -5, and life 230 + 300 returns 10, which puts its cap at 240.
  // Attack and defence must also show in the active unit type row.
  GetPlayerBattleRecord(0).attackStat = 145;
  EXPECT_EQ(AddPlayerAttackStat(0, 20), 5);
  EXPECT_EQ(GetPlayerAttackStat(0), 150);
  EXPECT_EQ(GetUnitTypeRecord(GetPlayerActiveUnitTypeRow(0))->attack, 150);
  GetPlayerBattleRecord(0).defenceStat = 5;
  EXPECT_EQ(AddPlayerDefenceStat(0, -20), -5);
  EXPECT_EQ(GetUnitTypeRecord(GetPlayerActiveUnitTypeRow(0))->defence, 0);
  GetPlayerBattleRecord(0).lifeStat = 230;
  EXPECT_EQ(AddPlayerLifeStat(0, 300), 10);
}

TEST_F(PlayerRecords, GrowthClampsSkipsTheOwnOfficerAndMirrorsInSplitScreen) {
  PlayerBattleRecord &a = GetPlayerBattleRecord(0), &b = GetPlayerBattleRecord(1);
  a.officerId = 4, b.officerId = 9;
  // affinity is indexed by the other officer, so a.affinity[9] and b.affinity[4] describe the same
  // pair from both ends. 14 + 5 stops at 15, and in split screen the later -20 brings both ends to
  // 0.
  a.affinity[9] = 14, b.affinity[4] = 3, a.affinity[4] = 8;
  AddPlayerGrowthLevel(0, 9, 5);
  EXPECT_EQ(a.affinity[9], 15);
  EXPECT_EQ(b.affinity[4], 3) << "no mirror outside split screen";
  AddPlayerGrowthLevel(0, 4, 1);
  EXPECT_EQ(a.affinity[4], 8) << "the own officer";
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  AddPlayerGrowthLevel(0, 9, -20);
  EXPECT_EQ(a.affinity[9], 0);
  EXPECT_EQ(b.affinity[4], 0);
  // The level is the first argument of this setter: 99 for player index 1 and officer 2 is stored
  // as 15.
  SetPlayerGrowthLevel(99, 1, 2);
  EXPECT_EQ(GetPlayerGrowthLevel(1, 2), 15);
}

TEST_F(PlayerRecords, SaveRoundTripsAndRestoreBringsValuesIntoRange) {
  SetBattleModeKind(4);
  InitPlayerBattleRecord(0, 5);
  InitPlayerBattleRecord(1, 7);
  GetPlayerBattleRecord(1).koScore = 1234;
  // The 0xAB fill shows overruns. The two records take 964 bytes from offset 1064, so bytes 1063
  // and 2028 must keep the fill.
  std::vector<std::uint8_t> block(4096, 0xAB);
  SavePlayerBattleRecords(block.data());
  PlayerBattleRecord saved[2];
  std::memcpy(saved, block.data() + 1064, sizeof saved);
  EXPECT_EQ(block[1063], 0xAB);
  EXPECT_EQ(block[1064 + 964], 0xAB);
  ResetPlayerBattleRecords();
  RestorePlayerBattleRecords(block.data());
  EXPECT_EQ(GetPlayerOfficerId(1), 7);
  EXPECT_EQ(GetPlayerBonusScore(1) + GetPlayerKoScore(1), 1234);
  saved[0].unitIndex = saved[1].unitIndex = 255;  // no placement here: no unit
  EXPECT_EQ(std::memcmp(&GetPlayerBattleRecord(0), &saved[0], sizeof saved[0]), 0);
  EXPECT_EQ(std::memcmp(&GetPlayerBattleRecord(1), &saved[1], sizeof saved[1]), 0);

  // With every byte at 0xFF the fields lie outside their ranges, so the checks below hold only if
  // the restore corrects what it reads before storing it.
  std::memset(block.data() + 1064, 0xFF, 964);
  RestorePlayerBattleRecords(block.data());
  for (int p = 0; p < 2; ++p) {
    EXPECT_LE(GetPlayerOfficerId(p), 45);
    EXPECT_LE(GetPlayerSide(p), 1);
    EXPECT_EQ(GetPlayerUnitIndex(p), 255) << "no placement: no unit";
    EXPECT_LE(GetPlayerAttackStat(p), 150);
    EXPECT_LE(GetPlayerDefenceStat(p), 210);
    EXPECT_LE(GetPlayerKingdom(p), 8);
    EXPECT_LE(GetPlayerKoScore(p), 9999);
    EXPECT_LE(GetPlayerGrowthLevel(p, 45), 15);
    EXPECT_EQ(GetPlayerKnockedOutOfficer(p, 0), kNoKnockedOut);
  }
}

TEST_F(PlayerRecords, KnockedOutOfficersScoreOnce) {
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(60);
  rows[11].weapon = 41;  // a playable officer
  rows[12].weapon = 42;
  rows[13].weapon = 60;
  unit_type_testing::TestUnitTypeTable weapons{rows};
  placement_testing::Side s0, s1;
  // InitPlacement refuses a side 0 with fewer than 7 slots, so the side is filled up even though
  // this test looks at side 1.
  for (int i = 0; i < 7; ++i) s0.Add(-1, 30);
  const int bonus[4] = {0, 2, 0, 4};  // +100, -100
  const int types[4] = {11, 12, 11, 13};
  for (int i = 0; i < 4; ++i) {
    s1.Add(-1, types[i]);
    s1.leaders[i].bonusRow = static_cast<std::uint8_t>(bonus[i]);
  }
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  RecordKnockedOutOfficer(0, 1, 0);
  EXPECT_EQ(GetPlayerKoScore(0), 300);
  RecordKnockedOutOfficer(0, 1, 0);
  RecordKnockedOutOfficer(0, 1, 2);  // the same officer in another unit
  EXPECT_EQ(GetPlayerKoScore(0), 300);
  // Type 12 is worth 200 here plus 100 for bonus row 2. Type 13 below is worth 200 less 100 for
  // bonus row 4, which brings the total from 600 to 700.
  RecordKnockedOutOfficer(0, 1, 1);
  EXPECT_EQ(GetPlayerKoScore(0), 300 + 200 + 100);
  RecordKnockedOutOfficer(0, 1, 3);
  EXPECT_EQ(GetPlayerKoScore(0), 600 + 200 - 100);
  EXPECT_EQ(CountPlayerKnockedOutOfficers(0), 3);
  EXPECT_EQ(GetPlayerKnockedOutOfficer(0, 1), 12);

  // A full list only tells the console.
  for (int i = 3; i < 20; ++i)
    GetPlayerBattleRecord(0).knockedOut[i] = static_cast<std::uint16_t>(40 + i);
  // Replaces type 13 in the list. Otherwise the next call would stop at the duplicate check and
  // never reach the full-list branch.
  GetPlayerBattleRecord(0).knockedOut[2] = 40;
  platform::testing::CaptureDebugOutput();
  RecordKnockedOutOfficer(0, 1, 3);
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "K.O.武将オーバー\n");
  EXPECT_EQ(GetPlayerKoScore(0), 700);
  FreePlacementBackups();
}

TEST_F(PlayerRecords, AUnitWithoutAPlacedLeaderRecordsNothing) {
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 30);
  s1.Add(-1, 11);
  s1.Add(-1, 12);
  s1.slots[1].leaderSlot = kNoSlot;  // an unused slot
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  // In order: a slot without a leader, the first index past side 1's two slots, a far index on
  // side 1, a far index on side 0, and a side that does not exist.
  const struct { int side, unit; } cases[] = {{1, 1}, {1, 2}, {1, 254}, {0, 200}, {2, 0}};
  for (const auto& c : cases) {
    RecordKnockedOutOfficer(0, c.side, c.unit);
    EXPECT_EQ(CountPlayerKnockedOutOfficers(0), 0) << c.side << " " << c.unit;
    EXPECT_EQ(GetPlayerKoScore(0), 0) << c.side << " " << c.unit;
  }
  // The counter-check: a properly placed unit on the same section is recorded, so the zeros above
  // come from the rejected units and not from a broken set-up.
  RecordKnockedOutOfficer(0, 1, 0);
  EXPECT_EQ(CountPlayerKnockedOutOfficers(0), 1);
  FreePlacementBackups();
}

}  // namespace
