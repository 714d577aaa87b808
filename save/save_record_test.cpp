// The save record: its defaults table by table, the scenario, battle and force tables, the
// file images of each kind, installing, reloading and reverting, the suspend queries, and the
// index checks of every accessor.
#include "save/save_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/sound_driver.h"
#include "audio/testing/headless_sound.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_type_test_table.h"
#include "core/game_tables.h"
#include "core/stand_in_calls.h"
#include "save/save_options.h"
#include "save/save_record_accessors.h"
#include "ui/kit/text_renderer.h"

namespace {

using Rows = std::vector<std::vector<int>>;

// Rows written "0: 0 1 | 1: 2 | ..." (the label before each colon is dropped).
Rows ParseRows(const std::string& text) {
  Rows rows;
  std::stringstream all(text);
  std::string part;
  while (std::getline(all, part, '|')) {
    // Everything up to the colon is dropped, so a label may be a word such as "edit". Without a
    // colon, find gives npos and npos + 1 wraps to 0, so the whole part is read.
    std::stringstream values(part.substr(part.find(':') + 1));
    // The row is added before its values are read, so an empty part still takes its place and
    // later rows keep their index.
    rows.emplace_back();
    for (int v; values >> v;) rows.back().push_back(v);
  }
  return rows;
}

// Copies raw memory into a vector, so that a failed comparison prints the bytes and padding or
// unnamed fields are compared too.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// The officer default table: available, values 1..5, weapon level, value 7, value 20; row 42
// is the edit default.
const char kOfficerRows[] =
    "0: 0 145 165 50 50 0 4 46 0 | 1: 1 160 140 54 46 1 3 46 0 | 2: 1 165 135 56 44 2 3 46 0 | "
    "3: 1 145 155 50 50 3 3 46 0 | 4: 0 160 140 54 46 4 3 46 0 | 5: 0 180 120 58 42 5 3 46 0 | "
    "6: 0 145 155 48 52 6 4 46 3 | 7: 0 135 165 48 52 7 4 46 12 | 8: 0 165 135 55 45 8 3 46 0 | "
    "9: 0 130 170 46 54 9 4 46 0 | 10: 0 135 165 45 55 10 5 46 63 | "
    "11: 1 140 160 48 52 11 4 46 20 | 12: 0 185 135 60 46 12 3 46 0 | "
    "13: 1 135 165 46 54 13 4 46 0 | 14: 1 145 155 50 50 14 4 46 0 | "
    "15: 1 150 150 52 48 15 4 46 0 | 16: 0 145 155 50 50 16 4 46 0 | "
    "17: 0 170 130 56 44 17 4 46 0 | 18: 0 145 155 49 51 18 4 46 0 | "
    "19: 0 160 140 55 45 19 3 46 0 | 20: 0 160 140 56 44 20 3 46 0 | "
    "21: 1 155 145 54 46 21 3 46 0 | 22: 0 150 150 53 47 22 4 46 0 | "
    "23: 0 135 165 45 55 23 5 46 60 | 24: 0 150 150 52 48 24 4 46 1 | "
    "25: 0 155 145 54 46 25 3 46 0 | 26: 0 140 160 48 52 26 4 46 2 | "
    "27: 0 140 160 47 53 27 4 46 1 | 28: 0 155 145 53 47 28 3 46 0 | "
    "29: 0 135 165 46 54 29 4 46 0 | 30: 0 135 165 46 54 30 4 46 0 | "
    "31: 1 160 140 55 45 31 3 46 0 | 32: 0 155 145 54 46 32 3 46 0 | "
    "33: 0 165 135 55 45 33 3 46 0 | 34: 0 125 175 44 56 34 5 46 11 | "
    "35: 0 180 120 60 40 35 3 46 0 | 36: 0 155 145 52 48 36 4 46 0 | "
    "37: 0 140 160 48 52 37 4 46 0 | 38: 0 135 165 46 54 38 4 46 0 | "
    "39: 0 165 135 55 45 39 3 46 0 | 40: 0 135 165 46 54 40 3 46 0 | "
    "41: 0 135 165 46 54 41 4 46 8 | edit: 0 150 165 50 50 44 4 46 0";

// The 17 scenarios use battles 0..49 in order; battles 50..57 belong to none.
const char kScenarioRows[] =
    "0: 0 1 2 | 1: 3 4 5 | 2: 6 7 8 9 | 3: 10 11 12 | 4: 13 14 15 | 5: 16 17 18 | 6: 19 20 21 | "
    "7: 22 23 24 | 8: 25 26 27 | 9: 28 29 30 31 | 10: 32 33 34 | 11: 35 36 37 | 12: 38 39 40 | "
    "13: 41 42 | 14: 43 44 | 15: 45 46 | 16: 47 48 49";

// The 58 battles divide stages 0..96 in order, each stage once, which is what lets a stage lead
// back to a single battle.
const char kBattleRows[] =
    "0: 0 1 | 1: 2 | 2: 3 | 3: 4 5 | 4: 6 7 | 5: 8 | 6: 9 10 | 7: 11 12 | 8: 13 14 15 16 | "
    "9: 17 | 10: 18 19 | 11: 20 | 12: 21 22 23 | 13: 24 25 | 14: 26 27 28 | 15: 29 30 | 16: 31 | "
    "17: 32 33 | 18: 34 | 19: 35 36 | 20: 37 38 39 | 21: 40 41 | 22: 42 43 44 | 23: 45 | 24: 46 | "
    "25: 47 | 26: 48 49 | 27: 50 51 | 28: 52 53 | 29: 54 55 | 30: 56 57 58 59 | 31: 60 | 32: 61 | "
    "33: 62 63 64 | 34: 65 | 35: 66 | 36: 67 68 69 | 37: 70 | 38: 71 72 | 39: 73 | 40: 74 | "
    "41: 75 76 | 42: 77 | 43: 78 | 44: 79 80 | 45: 81 82 83 | 46: 84 | 47: 85 86 | 48: 87 | "
    "49: 88 | 50: 89 | 51: 90 | 52: 91 | 53: 92 | 54: 93 | 55: 94 | 56: 95 | 57: 96";

// The two force ids of each stage, 0..17. The list ends at stage 88; stages 89..96 have no forces.
const char kForceRows[] =
    "0: 6 7 | 1: 7 6 | 2: 4 2 | 3: 3 1 | 4: 5 7 | 5: 7 5 | 6: 5 7 | 7: 7 5 | 8: 7 5 | 9: 5 6 | "
    "10: 6 5 | 11: 5 6 | 12: 6 5 | 13: 8 3 | 14: 9 3 | 15: 10 3 | 16: 11 3 | 17: 3 8 | 18: 5 7 | "
    "19: 7 5 | 20: 7 8 | 21: 2 11 | 22: 3 11 | 23: 4 11 | 24: 2 10 | 25: 10 2 | 26: 8 2 | "
    "27: 9 2 | 28: 11 2 | 29: 0 11 | 30: 11 0 | 31: 2 10 | 32: 0 11 | 33: 11 0 | 34: 5 8 | "
    "35: 2 4 | 36: 4 2 | 37: 6 5 | 38: 7 5 | 39: 12 5 | 40: 1 8 | 41: 8 1 | 42: 5 6 | 43: 7 6 | "
    "44: 12 6 | 45: 3 13 | 46: 3 1 | 47: 3 8 | 48: 1 8 | 49: 8 1 | 50: 2 1 | 51: 4 2 | 52: 2 9 | "
    "53: 9 1 | 54: 0 11 | 55: 11 0 | 56: 8 4 | 57: 9 4 | 58: 10 4 | 59: 11 4 | 60: 2 9 | "
    "61: 4 14 | 62: 5 7 | 63: 6 7 | 64: 12 7 | 65: 4 14 | 66: 3 16 | 67: 2 1 | 68: 1 2 | "
    "69: 1 2 | 70: 6 8 | 71: 5 6 | 72: 6 5 | 73: 7 1 | 74: 3 15 | 75: 2 4 | 76: 4 2 | 77: 4 2 | "
    "78: 2 17 | 79: 8 9 | 80: 9 8 | 81: 6 12 | 82: 7 12 | 83: 12 7 | 84: 3 12 | 85: 2 4 | "
    "86: 4 2 | 87: 1 5 | 88: 3 7";

// Besides the save record these tests touch the campaign record, the battle session and the list
// of noted calls, which are all global. SetUp brings them to a known state, and TearDown puts back
// what other tests would trip over.
class SaveRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    RecordStandInCalls(true);
    ResetSaveData();
    std::memset(GetCampaignProgress(), 0, kCampaignRecordSize);
    // Cleared a second time, so that calls noted during the reset do not count against a test that
    // expects an empty list.
    ClearStandIns();
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    ResetBattleSession();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
  }
};

TEST_F(SaveRecordTest, ResetRecordHoldsEveryDefault) {
  const SaveRecord& r = g_SaveData;
  EXPECT_EQ(r.reserved, 0u);
  EXPECT_EQ(r.version, 10);
  EXPECT_EQ(r.lastStoryFile, 0);

  // Officers 0..41 from their rows, 42..45 from the edit default; slots empty, no merit.
  const Rows officers = ParseRows(kOfficerRows);
  ASSERT_EQ(officers.size(), 43u);
  for (int n = 0; n < kSaveOfficers; ++n) {
    SCOPED_TRACE(n);
    // Officers 42..45 share row 42, the edit default, which is why 43 rows cover 46 officers.
    const std::vector<int>& row = officers[std::min(n, 42)];
    const OfficerSaveRecord& o = r.officers[n];
    // The 24 bytes in file order: the flag and seven values from the row, eight empty item slots
    // (32), four bytes of merit, byte 20 from the row's last column, then three zeros.
    std::vector<std::uint8_t> want = {std::uint8_t(row[0]),
                                      std::uint8_t(row[1]),
                                      std::uint8_t(row[2]),
                                      std::uint8_t(row[3]),
                                      std::uint8_t(row[4]),
                                      std::uint8_t(row[5]),
                                      std::uint8_t(row[6]),
                                      std::uint8_t(row[7]),
                                      32,
                                      32,
                                      32,
                                      32,
                                      32,
                                      32,
                                      32,
                                      32,
                                      0,
                                      0,
                                      0,
                                      0,
                                      std::uint8_t(row[8]),
                                      0,
                                      0,
                                      0};
    EXPECT_EQ(Bytes(&o, sizeof o), want);
  }

  // Bodyguard teams: Shift-JIS names cleared to 9 bytes, types 0 0 0 1, default stats.
  EXPECT_EQ(Bytes(r.teams[0].teamName, 9),
            (std::vector<std::uint8_t>{0x97, 0x92, 0x8C, 0xEC, 0x89, 0x71, 0x91, 0xE0, 0}));
  // This name has 6 bytes where team 0 has 8; the rest up to 9 must be zero.
  EXPECT_EQ(Bytes(r.teams[3].teamName, 9),
            (std::vector<std::uint8_t>{0x8B, 0xDF, 0x89, 0x71, 0x91, 0xE0, 0, 0, 0}));
  // The stored names are Shift-JIS, so these comparisons hold only if the compiler gives the
  // literals that same encoding.
  EXPECT_STREQ(r.teams[0].memberNames[6], "天羽鋼");
  EXPECT_STREQ(r.teams[1].memberNames[0], "凪斗");
  EXPECT_STREQ(r.teams[2].memberNames[7], "柏典");
  EXPECT_STREQ(r.teams[3].memberNames[7], "茜乃");
  const std::vector<std::uint8_t> guardStats = {140, 140, 45, 60, 20, 20, 110, 80, 120, 0, 0};
  for (int t = 0; t < kBodyguardTeams; ++t) {
    EXPECT_EQ(r.teams[t].type, t == 3 ? 1 : 0);
    EXPECT_EQ(Bytes(r.teams[t].stats, 11), guardStats);
    EXPECT_EQ(r.teams[t].zero, 0);
    EXPECT_EQ(r.teams[t].exp, 0);
  }

  // Edit officers: stat and identity presets of body type 0 row 0, name id 352 + slot.
  for (int n = 0; n < kEditOfficers; ++n) {
    SCOPED_TRACE(n);
    // 24 bytes of stats, 24 of identity, 16 of zeros with the empty name. The identity starts with
    // the name id, low byte first: 96 + n and 1 make 352 + n. The first byte is 0, so the slot is
    // not in use.
    const std::vector<std::uint8_t> want = {0,   150, 165, 50,  50,
                                            44,  4,   46,  32,  32,
                                            32,  32,  32,  32,  32,
                                            32,  0,   0,   0,   0,
                                            0,   0,   1,   0,   std::uint8_t(96 + n),
                                            1,   0,   42,  42,  0,
                                            47,  0,   50,  50,  75,
                                            75,  75,  75,  130, 90,
                                            150, 0,   0,   0,   0,
                                            44,  0,   0,   0,   0,
                                            0,   0,   0,   0,   0,
                                            0,   0,   0,   0,   0,
                                            0,   0,   0,   0};
    EXPECT_EQ(Bytes(&r.editOfficers[n], 64), want);
  }

  for (int k = 0; k < kKingdoms; ++k) {
    // Kingdoms 0, 1 and 2 start open.
    EXPECT_EQ(r.kingdoms[k].open, k <= 2 ? 1 : 0) << k;
    EXPECT_EQ(r.kingdoms[k].progress, 0) << k;
  }
  for (std::uint16_t exp : r.officerExp) EXPECT_EQ(exp, 0);
  for (std::uint8_t level : r.itemLevels) EXPECT_EQ(level, 255);
  EXPECT_EQ(Bytes(r.unused1, 3), std::vector<std::uint8_t>(3, 0));

  // Challenge rankings: officers, then scores, by course.
  const Rows rankOfficers = ParseRows(
      "0: 1 3 8 33 4 39 15 18 24 26 | 1: 25 0 13 40 29 14 41 6 38 9 | "
      "2: 12 17 35 31 2 7 27 37 10 21 | 3: 32 11 22 19 30 28 36 20 16 23");
  // Course 1 rises from 25200 to 41400 while the other three fall, so a sort of these rankings
  // cannot use one direction for all courses.
  const Rows rankScores = ParseRows(
      "0: 300 280 260 240 220 200 180 160 140 120 | "
      "1: 25200 27000 28800 30600 32400 34200 36000 37800 39600 41400 | "
      "2: 100 90 80 70 60 50 40 30 20 10 | 3: 400 380 360 340 320 300 280 260 240 220");
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(r.rankings.officers[c][k], rankOfficers[c][k]);
      EXPECT_EQ(r.rankings.scores[c][k], std::uint32_t(rankScores[c][k]));
    }

  // Every story file unused; stages 29, 32, 54 and 89..96 open; no suspend.
  for (const auto& file : r.storyFiles) EXPECT_EQ(file[0], 8);
  // A first byte of 8 marks a story file as unused, so with 8 in all of them there is none to
  // find.
  EXPECT_FALSE(HasAnyStoryFile());
  std::vector<int> open;
  // Walks all 128 bits of the two words and not just the 97 stages, so a stray bit past stage 96
  // would show. Stage 89 is bit 25 of the second word.
  for (int s = 0; s < 128; ++s)
    if ((r.unlockedStages[s / 64] >> (s % 64)) & 1) open.push_back(s);
  EXPECT_EQ(open, (std::vector<int>{29, 32, 54, 89, 90, 91, 92, 93, 94, 95, 96}));
  EXPECT_EQ(Bytes(&r.suspend, sizeof r.suspend), std::vector<std::uint8_t>(sizeof r.suspend, 0));
  // The options words as the file holds them, and the zero tail.
  const auto* image = reinterpret_cast<const std::uint8_t*>(&r);
  // Checked by file offset, since a field that moved would still pass a test by name but would no
  // longer match existing save files.
  EXPECT_EQ(Bytes(image + 69528, 40), std::vector<std::uint8_t>(40, 0));
  EXPECT_EQ(Bytes(image + 136, 16),
            (std::vector<std::uint8_t>{0x01, 0x40, 0x02, 0x9C, 0xFE, 0x03, 0, 0, 0x85, 0x10, 0, 0,
                                       0, 0, 0, 0}));
  // The reset fills the backup as well; otherwise a revert straight after it would bring back
  // older data.
  EXPECT_EQ(std::memcmp(&g_SaveData, &g_SaveDataBackup, sizeof g_SaveData), 0);
}

TEST_F(SaveRecordTest, DefaultAffinityTable) {
  const std::uint8_t* table = GetDefaultAffinityTable();
  EXPECT_EQ(std::memcmp(g_SaveData.affinity, table, kAffinityPairs), 0);
  const Rows row0 = ParseRows(
      "0: 8 10 10 6 6 6 6 6 6 6 11 6 6 6 12 6 6 6 8 10 10 6 6 6 6 6 10 6 6 6 6 6 6 8 10 6 6 6 6 "
      "6 6 10");
  std::uint8_t got[46];
  GetOfficerAffinityRow(0, got);
  for (int i = 0; i < 42; ++i) EXPECT_EQ(got[i], row0[0][i]) << i;
  int sixes = 0;
  for (int i = 0; i < kAffinityPairs; ++i) {
    EXPECT_GE(table[i], 2);
    EXPECT_LE(table[i], 15);
    sixes += table[i] == 6;
  }
  // Only officer 0's row is spelled out. The range above and this count are a coarse check on the
  // other pairs, so a deliberate change to the table may need a new count.
  EXPECT_EQ(sixes, 600);
  for (int a = 0; a < 42; ++a) {
    GetOfficerAffinityRow(a, got);
    // An officer's pair with himself has a real entry in the table, and it holds 8, the same value
    // that missing pairs read as.
    EXPECT_EQ(got[a], 8) << a;
    // Officers 42..45 have no entries.
    for (int i = 42; i < 46; ++i) EXPECT_EQ(got[i], 8);
  }
  GetOfficerAffinityRow(5, got);
  EXPECT_EQ(got[44], 8);
}

TEST_F(SaveRecordTest, ScenarioBattleAndForceTables) {
  const Rows scenarios = ParseRows(kScenarioRows);
  const Rows battles = ParseRows(kBattleRows);
  const Rows forces = ParseRows(kForceRows);
  ASSERT_EQ(scenarios.size(), 17u);
  ASSERT_EQ(battles.size(), 58u);
  ASSERT_EQ(forces.size(), 89u);
  for (int s = 0; s < 17; ++s) {
    EXPECT_EQ(GetScenarioBattleCount(s), int(scenarios[s].size()));
    for (int i = 0; i < 4; ++i) {
      // Four is the longest row. Past the end of a row the lookup gives 58, one more than the last
      // battle, as its "none"; for stages below it is 97.
      const int want = i < int(scenarios[s].size()) ? scenarios[s][i] : 58;
      EXPECT_EQ(GetScenarioBattleId(s, i), want);
      if (want != 58) {
        // The reverse lookup must lead back to the scenario the battle was read from.
        EXPECT_EQ(FindScenarioOfBattle(want), s);
      }
    }
  }
  for (int b = 0; b < 58; ++b) {
    EXPECT_EQ(GetBattleStageCount(b), int(battles[b].size()));
    for (int i = 0; i < 4; ++i) {
      const int want = i < int(battles[b].size()) ? battles[b][i] : 97;
      EXPECT_EQ(GetBattleStageId(b, i), want);
      if (want != 97) {
        EXPECT_EQ(FindBattleOfStage(want), b);
      }
    }
  }
  for (int s = 0; s < 89; ++s) {
    EXPECT_EQ(GetStageForceId(s, 0), forces[s][0]);
    EXPECT_EQ(GetStageForceId(s, 1), forces[s][1]);
  }
  // The "none" of one lookup may be passed on to the next: stage 97 gives battle 58, and battle 58
  // gives scenario 17, again none.
  EXPECT_EQ(FindBattleOfStage(97), 58);
  EXPECT_EQ(FindScenarioOfBattle(58), 17);
  // Battle 50 exists but no scenario lists it, so it gives the same 17 as a bad id.
  EXPECT_EQ(FindScenarioOfBattle(50), 17);
  // 89 is the first stage without forces; 18 is one more than the highest force id.
  EXPECT_EQ(GetStageForceId(89, 0), 18);
  EXPECT_EQ(GetStageForceId(96, 1), 18);
}

TEST_F(SaveRecordTest, NewStoryImageFillsItsFileAndDropsTheSuspend) {
  std::uint8_t* campaign = GetCampaignProgress();
  // Neighbouring bytes differ and the pattern repeats only after 256, so a copy that is shifted or
  // cut short shows.
  for (int i = 0; i < kCampaignRecordSize; ++i) campaign[i] = std::uint8_t(i * 7 + 1);
  g_SaveData.suspend.present = 1;
  g_SaveData.suspend.units[5] = 9;
  const SaveRecord working = g_SaveData;

  static SaveRecord image;
  BuildSaveImage(kSaveImageNewStory, &image, 7);
  EXPECT_EQ(image.lastStoryFile, 7);
  EXPECT_EQ(Bytes(&image.suspend, sizeof image.suspend),
            std::vector<std::uint8_t>(sizeof image.suspend, 0));
  std::vector<std::uint8_t> want = Bytes(campaign, kCampaignRecordSize);
  // The image does not take bytes 400..405 from the campaign but gets this empty second player:
  // officer 46 and team 4, each one past its last valid number.
  const std::uint8_t emptySlot[6] = {46, 0, 4, 2, 0, 0};
  std::copy(emptySlot, emptySlot + 6, want.begin() + 400);
  EXPECT_EQ(Bytes(image.storyFiles[7], kCampaignRecordSize), want);
  // Everything else is the working copy, which stays as it was.
  EXPECT_EQ(Bytes(image.storyFiles[6], kCampaignRecordSize),
            Bytes(working.storyFiles[6], kCampaignRecordSize));
  // Compared up to lastStoryFile, the first field this kind of image changes.
  EXPECT_EQ(std::memcmp(&image, &working, offsetof(SaveRecord, lastStoryFile)), 0);
  EXPECT_EQ(std::memcmp(&working, &g_SaveData, sizeof working), 0);

  // A story file out of range gets nothing: the plain copy.
  BuildSaveImage(kSaveImageNewStory, &image, 100);
  // File 100 is one past the last. Even the suspend and the last file number then stay as in the
  // working copy, so a bad index does not half apply the change.
  EXPECT_EQ(std::memcmp(&image, &working, sizeof image), 0);
}

TEST_F(SaveRecordTest, ImageKinds) {
  g_SaveData.suspend.present = 1;
  g_SaveData.suspend.session[10] = 3;
  static SaveRecord image;

  BuildSaveImage(kSaveImageNoSuspend, &image, 0);
  EXPECT_EQ(image.suspend.present, 0);
  EXPECT_EQ(image.suspend.session[10], 0);
  // Dropping the suspend must leave everything in front of it untouched.
  EXPECT_EQ(std::memcmp(&image, &g_SaveData, offsetof(SaveRecord, suspend)), 0);

  // These kinds have no special handling and give a plain copy, suspend included. The image is
  // reused and still lacks its suspend from the step above, so a copy that left that part out
  // would fail.
  for (int kind : {0, 1, 4, 6, 8, 99}) {
    BuildSaveImage(kind, &image, 3);
    EXPECT_EQ(std::memcmp(&image, &g_SaveData, sizeof image), 0) << kind;
  }

  // A suspend: the mode kind, the campaign copy, then the battle part's writers, the units
  // and the other parts (the built ones note nothing).
  SetBattleModeKind(6);
  // Mode, stage and campaign are live state outside the save record: the suspend image gathers
  // them at build time, and the working record does not hold them.
  SetCurrentStageId(90);
  GetCampaignProgress()[3] = 41;
  BuildSaveImage(kSaveImageSuspend, &image, 0);
  EXPECT_EQ(image.suspend.present, 1);
  EXPECT_EQ(image.suspend.modeKind, 6);
  EXPECT_EQ(image.suspend.campaign[3], 41);
  // The battle session has its own stage, 90, apart from byte 3 of the campaign copy, which is 41
  // here. The suspend queries read the campaign one.
  EXPECT_EQ(image.suspend.session[1030], 90);  // the battle session's stage
  EXPECT_TRUE(StandInCalls().empty());

  // A changed bodyguard team: slots of used story files with that team get 2, 0, 0.
  std::uint8_t* used = g_SaveData.storyFiles[4];
  used[0] = 1;
  // Each player's slot is 6 bytes, at 392 and 400, with the officer in byte 0 and the team in byte
  // 2. The 9s make it visible which bytes are rewritten.
  const std::uint8_t slot0[6] = {3, 0, 2, 9, 9, 9}, slot1[6] = {5, 0, 1, 9, 9, 9};
  std::memcpy(used + 392, slot0, 6);
  std::memcpy(used + 400, slot1, 6);
  std::uint8_t* unused = g_SaveData.storyFiles[5];
  std::memcpy(unused + 392, slot0, 6);
  BuildSaveImage(kSaveImageTeamChanged, &image, 2);
  // Team 2 matches the argument, so bytes 3..5 become 2, 0, 0 while officer and team stay. The
  // slot at 400 has team 1 and keeps its 9s.
  EXPECT_EQ(Bytes(image.storyFiles[4] + 392, 6), (std::vector<std::uint8_t>{3, 0, 2, 2, 0, 0}));
  EXPECT_EQ(Bytes(image.storyFiles[4] + 400, 6), Bytes(slot1, 6));
  // File 5 holds the same matching slot but still has the 8 of an unused file, so it is skipped.
  EXPECT_EQ(Bytes(image.storyFiles[5] + 392, 6), Bytes(slot0, 6));
  EXPECT_TRUE(HasAnyStoryFile());
}

TEST_F(SaveRecordTest, InstallReloadAndRevert) {
  // Needed for the whole test: the sounds queued below go to this driver, and the reload and
  // revert are judged by its ring.
  audio_testing::HeadlessSound sound;
  static SaveRecord image;
  image = g_SaveData;
  image.kingdoms[5].open = 1;
  image.options.gammaLevel = 3;
  // Names from a file may fill their 9 bytes: installed, they end inside them.
  std::memset(image.teams[1].memberNames[2], 'A', 9);
  // No NUL is left in the 9 bytes, so an install that copied them as they are would let string
  // reads run on into the next field.
  std::memset(image.editOfficers[3].name, 'B', 9);
  // The names kept in the save data are cached again; the fixed names are not.
  RefreshNameGlyphCache(1, 1);
  // The last of the eleven lines is row 10, a fixed name of two characters. It gives the later
  // check on id 10 something that could have been cached by mistake.
  ASSERT_TRUE(LoadGameTablesFromText(
      reinterpret_cast<const char*>(u8"[officer_names]\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\n１２\n")));
  InitNameTables();
  std::strcpy(image.editOfficers[0].name, "１２３");
  // Each edit officer's identity becomes its row of the unit-type table.
  unit_type_testing::TestUnitTypeTable table(unit_type_testing::PlainRows(60));
  for (int n = 0; n < 4; ++n) {
    auto* identity = reinterpret_cast<std::uint8_t*>(&image.editOfficers[n].identity);
    // A different filling for each slot, so that an identity written to a neighbour's row is
    // noticed.
    std::memset(identity, 0x40 + n, 24);
  }
  LoadSaveDataImage(&image);
  // Edit slot n has unit type 52 + n.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(GetUnitTypeVoiceSet(52 + n), 0x40 + n) << n;
  EXPECT_EQ(GetNameGlyphCount(352), 3);
  EXPECT_EQ(GetNameGlyphCount(10), 0);
  LoadGameTablesFromText("");
  ShutdownNameTables();
  RefreshNameGlyphCache(1, 1);
  EXPECT_TRUE(IsKingdomOpen(5));
  // The ninth byte was replaced by the NUL, so 8 of the 9 letters remain.
  EXPECT_STREQ(GetBodyguardMemberName(1, 2), "AAAAAAAA");
  EXPECT_STREQ(GetEditOfficerName(3), "BBBBBBBB");
  // The names were ended in both copies; otherwise a revert could bring the unended ones back.
  EXPECT_EQ(std::memcmp(&g_SaveData, &g_SaveDataBackup, sizeof g_SaveData), 0);

  // Reload: the backup becomes the working copy, and the options take effect.
  // A queued sound shows the sound frame that ends them.
  ClearStandIns();
  UnlockStage(3);
  PlaySystemSound(0);
  // Without a queued sound the empty ring below would prove nothing, so the test stops here if
  // there is none.
  ASSERT_GT(g_SoundDriver.RingUsed(), 0u);
  ReloadSaveData();
  EXPECT_TRUE(IsStageUnlocked(3));
  // The reload copies from the working record to the backup, so the unlock becomes permanent. A
  // revert copies the other way.
  EXPECT_TRUE(g_SaveDataBackup.unlockedStages[0] & (1u << 3));
  EXPECT_EQ(g_SoundDriver.RingUsed(), 0u);

  // Revert: the gamma change stays, the unlock goes.
  SetGammaLevel(12);
  UnlockStage(4);
  // Kingdom 5 was open in the installed image. Closing it without a reload is an unsaved change,
  // which the revert must undo.
  SetKingdomOpen(5, 0);
  ClearStandIns();
  PlaySystemSound(0);
  // Spoils the table row, so that the 0x40 found after the revert must have been written again and
  // is not left from the install.
  GetUnitTypeRecord(52)->voiceSet = 0;
  RevertSaveData();
  EXPECT_EQ(g_SaveData.options.gammaLevel, 12);
  // The value in effect is checked besides the stored level, so the kept level 12 must also be the
  // one applied.
  EXPECT_EQ(GetGammaValue(), -13);
  EXPECT_FALSE(IsStageUnlocked(4));
  EXPECT_TRUE(IsKingdomOpen(5));
  EXPECT_EQ(GetUnitTypeVoiceSet(52), 0x40);  // the working copy's looks again
  EXPECT_EQ(g_SoundDriver.RingUsed(), 0u);
}

TEST_F(SaveRecordTest, SuspendQueries) {
  SuspendBlock& b = g_SaveData.suspend;
  // The session is a plain byte block, so numbers go in by memcpy, whatever the alignment of the
  // offset.
  auto put32 = [&](int at, std::uint32_t v) { std::memcpy(b.session + at, &v, 4); };
  b.campaign[3] = 40;
  b.campaign[392] = 44;
  b.campaign[400] = 7;
  b.session[2028] = 12;  // player 1 has guards of team 2
  b.session[2029] = 2;
  b.session[2060] = 255;  // player 2 has none; its team byte is not read
  b.session[2061] = 1;
  // The time left is the number at 1016 less the one at 1012: 36000 - 600 = 35400.
  put32(1016, 36000);
  put32(1012, 600);

  // Nothing is stored while the present flag is clear.
  EXPECT_FALSE(IsBodyguardTeamInSuspend(2));
  EXPECT_FALSE(IsEditOfficerInSuspend(2));
  // With the flag clear the bytes set above must not be read: stage 97 and officer 46 are the
  // answers for none.
  EXPECT_EQ(GetSuspendStageId(), 97);
  EXPECT_EQ(GetSuspendPlayerOfficer(0), 46);
  EXPECT_EQ(GetSuspendTimeLeft(), 0);

  *IsSuspendPresent() = 1;
  EXPECT_TRUE(IsBodyguardTeamInSuspend(2));
  // Team 1 stands in player 2's bytes, but the 255 in front of it means that player has no guards.
  EXPECT_FALSE(IsBodyguardTeamInSuspend(1));
  // Officer 44 is edit slot 44 - 42 = 2.
  EXPECT_TRUE(IsEditOfficerInSuspend(2));
  EXPECT_FALSE(IsEditOfficerInSuspend(0));
  EXPECT_EQ(GetSuspendStageId(), 40);
  EXPECT_EQ(GetSuspendPlayerOfficer(0), 44);
  EXPECT_EQ(GetSuspendPlayerOfficer(1), 7);
  EXPECT_EQ(GetSuspendTimeLeft(), 35400);
  put32(1012, 36001);
  // 36000 - 36001 would wrap to a huge unsigned number; the result is held at 0.
  EXPECT_EQ(GetSuspendTimeLeft(), 0);
  put32(1012, 0);
  put32(1016, 0xFFFFFFFF);
  // The upper limit: a stored number far too large gives 324000 and not the raw difference.
  EXPECT_EQ(GetSuspendTimeLeft(), 324000);
  // A stage or an officer past the tables (a crafted file) reads as none.
  b.campaign[3] = 97;
  b.campaign[392] = 46;
  b.campaign[400] = 255;
  EXPECT_EQ(GetSuspendStageId(), 97);
  EXPECT_EQ(GetSuspendPlayerOfficer(0), 46);
  EXPECT_EQ(GetSuspendPlayerOfficer(1), 46);
  b.campaign[3] = 200;
  b.campaign[392] = 45;
  EXPECT_EQ(GetSuspendStageId(), 97);
  // 45 is the last valid officer, so the limit lies between it and the 46 tried above.
  EXPECT_EQ(GetSuspendPlayerOfficer(0), 45);
  // The blocks are handed out by address, not as copies, so a caller works on the record itself.
  EXPECT_EQ(GetSuspendSessionBlock(), b.session);
  EXPECT_EQ(GetSuspendStageObjectBlock(), b.stageObjects);
}

// Every accessor checks its index: out of range it reads as the default, writes nothing, and an
// address accessor gives a scratch record outside the save record.
TEST_F(SaveRecordTest, IndicesOutOfRangeReadAsDefaultsAndWriteNothing) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(&g_SaveData);
  auto outside = [&](const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    // The address one past the record counts as outside, as that is where an unchecked index would
    // first land.
    return b < begin || b >= begin + sizeof g_SaveData;
  };
  // Compared once at the very end, so any write in this test that reaches the record fails it.
  const SaveRecord before = g_SaveData;

  // 46 belongs here because officers end at 45. Officer experience has one entry more and is tried
  // with 47 below.
  for (int i : {-1, 46, 47, 255, 1000}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outside(GetOfficerSaveRecord(i)));
    GetOfficerSaveRecord(i)->merit = 5;
    // The 5 just written is gone, so the scratch record is set back to its defaults on each call
    // and one caller's stray write cannot reach the next reader.
    EXPECT_EQ(GetOfficerSaveRecord(i)->merit, 0u);
    EXPECT_EQ(GetOfficerSaveRecord(i)->itemSlots[0], 32);
    EXPECT_FALSE(IsOfficerUnlocked(i));
    SetOfficerUnlocked(i, 1);
    SetOfficerStat1(i, 9);
    SetOfficerStat7(i, 9);
    SetOfficerMerit(i, 9);
    SetOfficerItemSlot(i, 0, 1);
    EXPECT_EQ(GetOfficerStat1(i), 0);
    EXPECT_EQ(GetOfficerMerit(i), 0u);
    EXPECT_EQ(GetOfficerItemSlot(i, 0), 32);
    EXPECT_EQ(GetOfficerWeaponLevel(i, true), 0);
    EXPECT_EQ(GetOfficerModelNo(i), 0);
    EXPECT_EQ(GetOfficerNameId(i), 0);
    EXPECT_EQ(GetOfficerKingdom(i), 8);
    EXPECT_EQ(GetVersusOfficerStat2(i), 0);
    std::uint8_t row[46];
    GetOfficerAffinityRow(i, row);
    EXPECT_EQ(Bytes(row, 46), std::vector<std::uint8_t>(46, 8));
    // Replaces the 8s just read with ones, so that a row wrongly stored would change the affinity
    // table.
    std::memset(row, 1, sizeof row);
    SetOfficerAffinityRow(i, row);
  }
  EXPECT_EQ(GetOfficerItemSlot(0, 8), 32);
  EXPECT_EQ(GetOfficerItemSlot(0, -1), 32);
  SetOfficerItemSlot(0, 8, 1);
  EXPECT_EQ(GetOfficerExp(47), 0);
  SetOfficerExp(47, 5);
  SetOfficerExp(-1, 5);
  EXPECT_TRUE(outside(GetOfficerExpSlot(47)));

  for (int i : {-1, 4, 255}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outside(GetBodyguardTeam(i)));
    EXPECT_TRUE(outside(GetEditOfficer(i)));
    EXPECT_TRUE(outside(GetEditOfficerSlot(i)));
    EXPECT_TRUE(outside(GetEditOfficerIdentity(i)));
    EXPECT_TRUE(outside(GetEditOfficerName(i)));
    EXPECT_TRUE(outside(GetBodyguardTeamName(i)));
    EXPECT_TRUE(outside(GetBodyguardMemberName(i, 0)));
    EXPECT_STREQ(GetBodyguardTeamName(i), "");
    std::strcpy(GetEditOfficerName(i), "x");
    EXPECT_STREQ(GetEditOfficerName(i), "");
    EXPECT_EQ(GetEditOfficerPart(i, 0), 0);
    EXPECT_EQ(GetEditOfficerPart(0, i), 0);
    EXPECT_EQ(GetBodyguardTeamExp(i), 0);
    EXPECT_EQ(GetBodyguardStat3(i), 0);
    EXPECT_EQ(GetBodyguardTeamTierValue(i), 0);
    SetBodyguardStat3(i, 1);
    SetBodyguardTeamExp(i, 1);
    SetBodyguardMemberName(i, 0, "x");
    const EditOfficerRecord blank{};
    // The officer mirror is at risk too: slot -1 would reach officer 41, and slot 4 would go past
    // the last one.
    StoreEditOfficer(i, &blank);
    EXPECT_EQ(GetEditIdentityPresetRow(0, i)[0], 0);
  }
  for (int m : {-1, 8, 255}) {
    EXPECT_TRUE(outside(GetBodyguardMemberName(0, m)));
    SetBodyguardMemberName(0, m, "x");
  }
  for (int t : {-1, 2}) {
    // Byte 1 is read because byte 0 is 0 in a real preset row as well; byte 1 would be 150 there
    // and shows the blank row.
    EXPECT_EQ(GetEditStatPresetRow(t, 0)[1], 0);
    EXPECT_EQ(GetEditIdentityPresetRow(t, 0)[0], 0);
  }

  for (int i : {-1, 8, 255}) {
    EXPECT_TRUE(outside(GetKingdomRecord(i)));
    EXPECT_FALSE(IsKingdomOpen(i));
    SetKingdomOpen(i, 1);
    SetKingdomProgress(i, 1);
    EXPECT_FALSE(IsEndingSeen(i, 0));
    MarkEndingSeen(i, 0);
    // Tries the second index with -5, 4 and 251 while the first is valid, so both need their own
    // check.
    MarkEndingSeen(0, i - 4);
  }
  for (int i : {-1, 32, 255}) {
    EXPECT_TRUE(outside(GetItemLevelSlot(i)));
    EXPECT_EQ(*GetItemLevelSlot(i), 255);
    EXPECT_EQ(GetItemLevel(i), 255);
    EXPECT_FALSE(IsItemOwned(i));
    SetItemLevel(i, 1);
  }
  for (int i : {-1, 100, 255}) {
    EXPECT_TRUE(outside(GetStoryFile(i)));
    GetStoryFile(i)[0] = 1;
  }
  // 97 and 127 still have bits in the two 64-bit words, so the check must go by the number of
  // stages and not by the size of the array.
  for (int i : {-1, 97, 127, 255}) {
    EXPECT_FALSE(IsStageUnlocked(i));
    UnlockStage(i);
  }
  for (int c : {-1, 4, 255}) {
    EXPECT_EQ(GetChallengeRankOfficer(c, 0), 0);
    EXPECT_EQ(GetChallengeRankScore(c, 0), 0u);
    SetChallengeRankEntry(c, 0, 1, 1);
  }
  // The course is valid here and the rank is not; an unchecked rank 10 would fall into the next
  // course's first place.
  for (int r : {-1, 10, 255}) {
    EXPECT_EQ(GetChallengeRankOfficer(0, r), 0);
    EXPECT_EQ(GetChallengeRankScore(0, r), 0u);
    SetChallengeRankEntry(0, r, 1, 1);
  }
  for (int i : {-1, 2, 255}) {
    EXPECT_EQ(GetSuspendPlayerOfficer(i), 46);
    EXPECT_FALSE(IsForceFeedbackOff(i));
    EXPECT_EQ(GetPlayerTurnDirection(i), 0);
    SetForceFeedbackOff(i, 1);
    SetPlayerTurnDirection(i, 1);
  }
  for (int i : {-1, 18, 255}) {
    EXPECT_EQ(GetScenePlaylistEntry(i), 0);
    SetScenePlaylistEntry(i, 1);
  }
  for (int i : {-1, 42, 255}) {
    EXPECT_EQ(GetBgmTrackKey(i), 0);
    EXPECT_FALSE(IsBgmTrackHeard(i));
  }
  for (int i : {-1, 30, 255}) {
    EXPECT_EQ(GetMovieKey(i), 0);
    EXPECT_FALSE(IsMovieSeen(i));
  }
  // Table lookups out of range give their "none".
  EXPECT_EQ(GetScenarioBattleCount(17), 0);
  EXPECT_EQ(GetScenarioBattleId(-1, 0), 58);
  EXPECT_EQ(GetScenarioBattleId(0, 4), 58);
  EXPECT_EQ(GetBattleStageCount(58), 0);
  EXPECT_EQ(GetBattleStageId(58, 0), 97);
  EXPECT_EQ(GetBattleStageId(0, -1), 97);
  EXPECT_EQ(GetStageForceId(-1, 0), 18);
  // A valid stage with side 2: the second index is checked as well.
  EXPECT_EQ(GetStageForceId(0, 2), 18);
  EXPECT_EQ(GetMeritRankValue(-1, 0), 0);
  EXPECT_EQ(GetMeritRankValue(0, 17), 0);
  EXPECT_EQ(GetWeaponLevelBonus(17), 0);
  EXPECT_EQ(GetBodyguardDefaultStat(11), 0);
  EXPECT_EQ(GetBodyguardTierValue(5, 0), 0);
  EXPECT_EQ(GetOfficerLevelSpan(-1), 0);
  EXPECT_EQ(GetItemKind(32), 0);
  EXPECT_EQ(PickRandomOfficerTitle(0, 17), 0);

  EXPECT_EQ(std::memcmp(&before, &g_SaveData, sizeof before), 0);
}

}  // namespace
