/*
 * Drives campaign progress through the global campaign and save records and checks where a stage
 * clear leads: recorded results, unlocked stages, the next chapter's battle, completion, opened
 * kingdoms and the ending kind. Tests start with BeginCampaignRecord, often jump to a later
 * chapter by writing g_CampaignRecord directly, then clear stages through RecordCampaignStageClear
 * or append bare results. Both records are globals, so the fixture snapshots the save and resets
 * the campaign around each test. In the expected values, battle 56 and stage 97 stand for none.
 */
#include "battle/state/campaign_progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

class CampaignTest : public testing::Test {
 protected:
  void SetUp() override {
    // Kingdom progress survives BeginCampaignRecord, so resetting the campaign alone would let one
    // test's completed kingdoms reach the next.
    saved = std::make_unique<SaveRecord>(g_SaveData);
    // A reset record carries kingdom 8, so each test begins with no campaign under way.
    BeginCampaignRecord(8);
  }
  void TearDown() override {
    g_SaveData = *saved;
    BeginCampaignRecord(8);
  }
  static void Clear(int stage) {
    StageResultRecord r;
    InitStageResult(&r);
    SetStageResultStage(&r, stage);
    RecordCampaignStageClear(stage, &r);
  }
  // Appends a result without RecordCampaignStageClear, so no chapter advances and nothing unlocks.
  // The index is not checked; callers stay within the 18 entries.
  static void AddResult(int stage) {
    StageResultRecord& r = g_CampaignRecord.results[g_CampaignRecord.resultCount++];
    InitStageResult(&r);
    r.stage = static_cast<std::uint8_t>(stage);
  }
  std::unique_ptr<SaveRecord> saved;
};

TEST_F(CampaignTest, AResetRecordHoldsNoCampaignAndEmptySelections) {
  std::uint8_t record[408];
  // The fill makes a byte that the reset leaves untouched show up as a wrong value rather than
  // pass as a zero.
  std::memset(record, 0xAB, sizeof record);
  ResetCampaignRecord(record);
  const auto* r = reinterpret_cast<const CampaignRecord*>(record);
  EXPECT_EQ(r->kingdom, 8);
  EXPECT_FALSE(IsCampaignRecordSlotUsed(record));
  EXPECT_EQ(r->selectedStage, 97);
  EXPECT_EQ(r->chapters[9].battle, 56);
  EXPECT_EQ(r->results[17].stage, 97);
  EXPECT_EQ(r->results[17].duels[2].outcome, 4);
  EXPECT_EQ(r->results[17].duels[2].officer, 46);
  const std::uint8_t slot[8] = {46, 0, 4, 2, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&r->players[1], slot, 8), 0);
  // Only slots of the colour get their guard parameters back.
  record[392 + 2] = 1, record[392 + 3] = 9, record[400 + 3] = 9;
  // Byte 2 of the slot at 392 now matches the argument 1, while the slot at 400 still holds 4 from
  // the reset. Only the first slot's byte 3 therefore goes from 9 back to 2.
  ResetGuardSlotParams(record, 1);
  EXPECT_EQ(record[392 + 3], 2);
  EXPECT_EQ(record[400 + 3], 9);
}

TEST_F(CampaignTest, RowZeroAdvancesOnlyOnItsRequiredStage) {
  BeginCampaignRecord(0);
  EXPECT_EQ(GetChapterBattle(0), 0);
  for (int s : {54, 29, 32}) EXPECT_TRUE(IsStageUnlocked(s)) << s;
  for (int s : {54, 29}) {
    Clear(s);
    EXPECT_EQ(GetCampaignChapter(), 0) << s;
  }
  // Stages 54 and 29 sit in slots 0 and 1, so their bits add up to 1 + 2 = 3. Neither is required,
  // so the chapter waits for 32.
  EXPECT_EQ(GetChapterClearedBits(0), 3);
  Clear(32);
  EXPECT_EQ(GetCampaignChapter(), 1);
  EXPECT_EQ(GetChapterBattle(1), 1);
  EXPECT_TRUE(IsStageUnlocked(40) && IsStageUnlocked(48));
  EXPECT_TRUE(IsOfficerUnlocked(4) && IsOfficerUnlocked(28));  // chapter 1's unlocks
  EXPECT_EQ(GetCampaignResultCount(), 3);
  EXPECT_TRUE(HasStageResult(29));
  // A stage not in the chapter's battle is not recorded.
  Clear(77);
  EXPECT_FALSE(HasStageResult(77));
}

TEST_F(CampaignTest, TheFinalFourSlotBattleUnlocksItsBonusStageThenCompletes) {
  BeginCampaignRecord(0);
  g_CampaignRecord.chapter = 9;
  g_CampaignRecord.chapters[9].battle = 4;  // 71, 11, 9 and the bonus 42; mask 12
  // Mask 12 is 4 + 8, which marks slots 2 and 3: stages 9 and 42 are required, 71 and 11 are not.
  SetSelectedStage(9);
  EXPECT_TRUE(IsFinalChapterRequiredStage());
  SetSelectedStage(11);
  EXPECT_FALSE(IsFinalChapterRequiredStage());
  EXPECT_FALSE(IsStageUnlocked(42));
  Clear(9);
  EXPECT_TRUE(IsStageUnlocked(42));
  // Stage 9 satisfies slot 2 only; the campaign completes once slot 3, the bonus stage, is cleared
  // too.
  EXPECT_EQ(GetCampaignChapter(), 9);
  Clear(42);
  EXPECT_TRUE(IsCampaignComplete());
  EXPECT_EQ(GetKingdomProgress(0), 1);
}

TEST_F(CampaignTest, TheSmallKingdomsCompleteAfterChapterThree) {
  for (int k = 3; k <= 7; ++k) {
    SCOPED_TRACE(k);
    BeginCampaignRecord(k);
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(GetCampaignChapter(), c);
      const std::uint8_t* row = GetBattleTableRow(GetChapterBattle(c));
      // ASSERT rather than EXPECT, because the row is read just below and a null one must end the
      // test first.
      ASSERT_NE(row, nullptr);
      // These kingdoms own four consecutive battles each: kingdom 3 has 36 to 39, and kingdom 7
      // ends at 36 + 16 + 3 = 55, just below the none value 56.
      EXPECT_EQ(GetChapterBattle(c), 36 + 4 * (k - 3) + c);
      // Byte 1 is the required mask and the stages start at byte 2. Mask 2 has its lowest bit at
      // 1, which picks byte 3. The mask must not be 0, for which the builtin is undefined.
      const int required = row[2 + __builtin_ctz(row[1])];  // the first required slot
      Clear(required);
    }
    EXPECT_TRUE(IsCampaignComplete());
    EXPECT_EQ(GetKingdomProgress(k), 1);
  }
}

TEST_F(CampaignTest, NextChapterRulesOfTheLargeKingdoms) {
  // One input to NextChapterBattle and the battle it should pick for that chapter. Conditions
  // combine: for kingdom 0, chapter 4, event 6 gives battle 7; without it, stage 40 gives 8,
  // unless 29 was played as well.
  struct Case {
    int kingdom, chapter;
    // Stages that have a result, story event bits that are set, and kingdoms whose progress is 1.
    std::initializer_list<int> played, events, done;
    // The battle fought in chapter 7. Chapter 9 picks the other one of its pair: 4 leads to 5 and
    // 5 to 4, likewise 16 with 17 and 28 with 29.
    int ch7;
    int want;
  } cases[] = {
      {0, 0, {}, {}, {}, 56, 0},
      {0, 1, {}, {}, {}, 56, 1},
      {0, 2, {}, {2}, {}, 56, 6},
      {0, 2, {54}, {2}, {}, 56, 56},
      {0, 3, {}, {}, {}, 56, 2},
      {0, 4, {}, {6}, {}, 56, 7},
      {0, 4, {29, 40}, {}, {}, 56, 56},
      {0, 4, {}, {}, {}, 56, 56},
      {0, 4, {40}, {}, {}, 56, 8},
      {0, 5, {}, {}, {}, 56, 3},
      {0, 6, {}, {}, {}, 56, 9},
      {0, 6, {85}, {4}, {}, 56, 10},
      {0, 6, {85, 52}, {4}, {}, 56, 56},
      {0, 7, {}, {7}, {}, 56, 4},
      {0, 7, {}, {}, {}, 56, 5},
      {0, 8, {}, {5}, {0}, 56, 11},
      {0, 8, {78}, {5}, {0}, 56, 56},
      {0, 8, {}, {5}, {}, 56, 56},
      {0, 9, {}, {}, {}, 4, 5},
      {0, 9, {}, {}, {}, 5, 4},
      {1, 0, {}, {}, {}, 56, 12},
      {1, 1, {}, {2}, {}, 56, 18},
      {1, 1, {29}, {}, {1}, 56, 19},
      {1, 1, {29, 54}, {}, {1}, 56, 56},
      {1, 2, {}, {}, {}, 56, 13},
      {1, 3, {40}, {}, {}, 56, 56},
      {1, 3, {}, {}, {}, 56, 20},
      {1, 4, {}, {}, {}, 56, 14},
      {1, 5, {74}, {}, {}, 56, 56},
      {1, 5, {}, {}, {}, 56, 21},
      {1, 6, {}, {}, {}, 56, 15},
      {1, 7, {}, {8}, {}, 56, 17},
      {1, 7, {}, {}, {}, 56, 16},
      {1, 8, {10}, {}, {1}, 56, 22},
      {1, 8, {10, 84}, {}, {1}, 56, 56},
      {1, 8, {10, 84, 0}, {}, {1}, 56, 23},
      {1, 8, {0}, {10}, {1}, 56, 56},
      {1, 9, {}, {}, {}, 16, 17},
      {1, 9, {}, {}, {}, 17, 16},
      {2, 0, {}, {}, {}, 56, 24},
      {2, 1, {}, {}, {2}, 56, 30},
      {2, 1, {29}, {}, {2}, 56, 56},
      {2, 2, {}, {}, {}, 56, 25},
      {2, 3, {}, {}, {2}, 56, 31},
      {2, 3, {}, {3}, {}, 56, 32},
      {2, 3, {54}, {3}, {}, 56, 56},
      {2, 3, {}, {}, {}, 56, 56},
      {2, 4, {}, {}, {}, 56, 26},
      {2, 5, {}, {}, {}, 56, 27},
      {2, 6, {}, {9}, {}, 56, 33},
      {2, 6, {65}, {9}, {}, 56, 56},
      {2, 7, {}, {8}, {}, 56, 28},
      {2, 7, {}, {}, {}, 56, 29},
      {2, 8, {7}, {5}, {}, 56, 34},
      {2, 8, {7, 19, 1}, {5}, {}, 56, 35},
      {2, 8, {}, {}, {}, 56, 56},
      {2, 8, {1, 76}, {}, {}, 56, 56},
      {2, 9, {}, {}, {}, 28, 29},
      {2, 9, {}, {}, {}, 29, 28},
      {5, 4, {}, {}, {}, 56, 56},
      {9, 0, {}, {}, {}, 56, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kingdom " << c.kingdom << " chapter " << c.chapter << " want " << c.want);
    // Drops the previous case's results and event bits. Without this, event 6 from the row that
    // wants 7 would spoil the next row, which wants 56.
    BeginCampaignRecord(8);
    // Progress is not reset with the campaign record, so it is zeroed separately.
    for (int k = 0; k < 8; ++k) SetKingdomProgress(k, 0);
    for (int s : c.played) AddResult(s);
    for (int e : c.events) SetStoryEventBit(e);
    for (int k : c.done) SetKingdomProgress(k, 1);
    g_CampaignRecord.chapters[7].battle = static_cast<std::uint8_t>(c.ch7);
    EXPECT_EQ(NextChapterBattle(c.kingdom, c.chapter), c.want);
  }
}

TEST_F(CampaignTest, CompletingAKingdomOpensTheOthers) {
  for (int k = 0; k < 8; ++k) {
    SetKingdomOpen(k, 0);
    SetKingdomProgress(k, 0);
  }
  SetOfficerUnlocked(18, 0);
  BeginCampaignRecord(0);
  g_CampaignRecord.chapter = 8;
  g_CampaignRecord.chapters[8].battle = 11;  // stage 34; chapter 9 then gives battle 4 or 5
  g_CampaignRecord.chapters[7].battle = 5;
  SetStoryEventBit(5);
  Clear(34);
  EXPECT_EQ(GetCampaignChapter(), 9);
  // Chapter 7 was set to battle 5 above, so chapter 9 gets the other of the pair.
  EXPECT_EQ(GetChapterBattle(9), 4);
  // Swapping in a one-stage battle lets a single clear finish the campaign.
  g_CampaignRecord.chapters[9].battle = 9;  // one stage: 50
  Clear(50);
  EXPECT_TRUE(IsCampaignComplete());
  for (int k : {0, 1, 2, 4, 5}) EXPECT_TRUE(IsKingdomOpen(k)) << k;
  for (int k : {3, 6, 7}) EXPECT_FALSE(IsKingdomOpen(k)) << k;
  EXPECT_TRUE(IsOfficerUnlocked(18));

  // The last of kingdoms 3, 4, 5 and 7 opens kingdom 6; kingdom 4 also opens 3.
  for (int k : {3, 5, 7}) SetKingdomProgress(k, 1);
  BeginCampaignRecord(4);
  g_CampaignRecord.chapter = 3;
  g_CampaignRecord.chapters[3].battle = 43;  // 14, 57; mask 2
  Clear(57);
  EXPECT_TRUE(IsCampaignComplete());
  EXPECT_TRUE(IsKingdomOpen(3));
  EXPECT_TRUE(IsKingdomOpen(6));
  // Progress written directly opens nothing by itself, so kingdom 7 stays closed although it
  // counts as done.
  EXPECT_FALSE(IsKingdomOpen(7));
}

TEST_F(CampaignTest, EndingKindFromTheResults) {
  EXPECT_EQ(ChooseEndingKind(0), 2);
  for (int i = 0; i < 4; ++i) {
    AddResult(i);
    g_CampaignRecord.results[i].koCount = 200;
    g_CampaignRecord.results[i].clearFrames = 72000;
    g_CampaignRecord.results[i].points = 4000;
  }
  EXPECT_EQ(ChooseEndingKind(7), 2);  // many KOs, points, but no event bit 63
  SetStoryEventBit(63);
  EXPECT_EQ(ChooseEndingKind(7), 3);
  EXPECT_EQ(ChooseEndingKind(0), 2);  // kingdoms 0..2 need fifteen stages
  // The time limit is inclusive: 72000 frames on each of the four results still gave kind 3, and a
  // single frame more drops kingdom 7 to 1.
  g_CampaignRecord.results[0].clearFrames += 1;
  EXPECT_EQ(ChooseEndingKind(7), 1);
  // The same results give another kind here, so the kingdom matters as well as the totals.
  EXPECT_EQ(ChooseEndingKind(3), 0);
}

TEST_F(CampaignTest, ResultBuildersAndDuelOutcomes) {
  StageResultRecord r;
  InitStageResult(&r);
  // Points are capped at 99999; the three inputs sit just below, on and just above the cap.
  for (auto [in, want] : {std::pair{99998u, 99998u}, {99999u, 99999u}, {100000u, 99999u}}) {
    SetStageResultPoints(&r, in);
    EXPECT_EQ(r.points, want);
  }
  BeginCampaignRecord(0);
  AddResult(1);
  g_CampaignRecord.results[0].officer1 = 3;
  g_CampaignRecord.results[0].duels[0] = {1, 20};
  AddResult(2);
  g_CampaignRecord.results[1].officer1 = 3;
  g_CampaignRecord.results[1].duels[1] = {0, 20};
  AddResult(3);
  g_CampaignRecord.results[2].officer2 = 3;
  g_CampaignRecord.results[2].duels[0] = {0, 21};  // player 1's outcome in player 2's record
  EXPECT_EQ(GetLastDuelOutcome(3, 20), 0);         // the newest
  // Outcome 4 means no duel was found. Outcome 0 does not count for the officer in officer2, while
  // outcome 3 below does.
  EXPECT_EQ(GetLastDuelOutcome(3, 21), 4);
  g_CampaignRecord.results[2].duels[0] = {3, 21};
  EXPECT_EQ(GetLastDuelOutcome(3, 21), 3);
  g_CampaignRecord.results[2].officer2 = 42;
  EXPECT_EQ(GetLastDuelOutcome(42, 21), 4);
}

// Story files and the suspend copy are save data: counts and indices past their tables.
TEST_F(CampaignTest, ARecordFromSaveDataIsReadWithinItsTables) {
  BeginCampaignRecord(0);
  // Fills the table exactly, so the next clear has no entry left to use.
  for (int i = 0; i < 18; ++i) AddResult(i == 17 ? 54 : 90);
  Clear(32);  // the nineteenth result is not kept; the chapter still advances
  EXPECT_EQ(GetCampaignResultCount(), 18);
  EXPECT_EQ(GetCampaignChapter(), 1);
  EXPECT_FALSE(HasStageResult(32));

  std::uint8_t bad[408];
  // Every count, index and kingdom now reads as 255 or more, far past its table.
  std::memset(bad, 0xFF, sizeof bad);
  RestoreCampaignFromSuspend(bad);
  EXPECT_EQ(GetCampaignResultCount(), 18);
  EXPECT_EQ(GetChapterBattle(50), 56);
  EXPECT_EQ(GetCampaignChapterLevel(), 0);
  // There is no expectation on this call; it only has to return without indexing by the bad
  // values.
  Clear(32);
  EXPECT_FALSE(IsFinalChapterRequiredStage());
  EXPECT_EQ(ChooseEndingKind(255), 1);  // long, with many KOs
  g_CampaignRecord.kingdom = 0;
  g_CampaignRecord.chapter = 3;
  // Battle 99 has no row, so the clear below must leave the chapter at 3.
  g_CampaignRecord.chapters[3].battle = 99;
  Clear(32);
  EXPECT_EQ(GetCampaignChapter(), 3);
  EXPECT_EQ(GetStageSummaryValueA(56, 0), 0);
  EXPECT_EQ(GetStageSummaryValueB(29, 1), 56);
  EXPECT_EQ(GetStageSummaryValueB(40, 0), 40);
}

}  // namespace
