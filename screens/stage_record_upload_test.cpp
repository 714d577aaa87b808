// The story mode's record of a won stage in the campaign progress.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "battle/flow/events/scenario_program.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/game_tables.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/ending_overlay.h"
#include "screens/stage_result_screen.h"

namespace {

// The save data, battle state and campaign record outlive a test, so they are reset on both sides
// of each one.
class ComputeStageRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    LoadGameTablesFromText("");
  }
  static void Reset() {
    ResetSaveData();
    ResetBattleState();
    ResetCampaignRecord(GetCampaignProgress());
  }
  // Kingdom 0's first chapter with its stages 54 and 29 cleared: stage 32 ends it, and the
  // next chapter's officers 4 and 28 become available.
  static void LastStageOfTheFirstChapter() {
    BeginCampaignRecord(0);
    g_CampaignRecord.chapters[0].cleared = 3;
    // Both officers must be locked before the call: one who is already available in the snapshot
    // would not be listed as new.
    SetOfficerUnlocked(4, 0);
    SetOfficerUnlocked(28, 0);
    SetCurrentStageId(32);
  }
  // The heard flag is read by entry, not by key, so the entry holding the key is searched first. A
  // key found in none of the 64 entries reads as not heard.
  static bool BgmHeard(int key) {
    for (int e = 0; e < 64; ++e)
      if (GetBgmTrackKey(e) == key) return IsBgmTrackHeard(e);
    return false;
  }
  static bool MovieSeen(int key) {
    for (int e = 0; e < 64; ++e)
      if (GetMovieKey(e) == key) return IsMovieSeen(e);
    return false;
  }
};

TEST_F(ComputeStageRecordTest, StoresPlayerOnesPointsCompanionsEventBitsAndGuardsAndListsNewOfficers) {
  LastStageOfTheFirstChapter();
  PlayerBattleRecord& one = GetPlayerBattleRecord(0);
  one.koCount = 300;     // KO term 300 * 300 / 200 = 450
  one.koScore = 500;
  one.bonusScore = 700;
  SetBattleTimeLimit(72000);  // 200 x 3 while at most 3 minutes have passed
  // 7200 frames are 2 minutes at 60 a second, inside the 3-minute range, so the time term is 600.
  SetBattleElapsedFrames(7200);
  GetPlayerBattleRecord(1).koCount = 9999;  // player 2's terms do not count
  GetPlayerBattleRecord(1).koScore = 9999;
  SetScenarioStoryFlag(40);
  AddDuelResult(2, 12);
  AddDuelResult(1, 50);  // not an officer: no companion
  // Third call but second companion: the rejected officer 50 takes no slot, so this result is
  // expected at index 1.
  AddDuelResult(0, 7);
  PlayerGuardSetup& guards = GetPlayerGuardSetup(0);
  guards.team = 2;
  guards.soldierType = 1;
  guards.colourChoice = 5;
  SetPlayerGuardCount(0, 3);

  // 46 stands for no officer, which makes the call skip player 2's guard slot.
  const int officers[2] = {3, 46};
  std::uint8_t unlocked[42] = {};
  EXPECT_EQ(ComputeStageRecord(officers, unlocked), 2);
  EXPECT_EQ(std::vector<int>(unlocked, unlocked + 2), (std::vector<int>{4, 28}));
  ASSERT_GE(GetCampaignResultCount(), 1);
  // The newest result is the last one; the assertion before it keeps the index from becoming -1.
  const StageResultRecord& r = *GetCampaignResult(GetCampaignResultCount() - 1);
  EXPECT_EQ(r.stage, 32);
  EXPECT_EQ(r.officer1, 3);
  EXPECT_EQ(r.officer2, 46);
  EXPECT_EQ(r.koCount, 300);
  EXPECT_EQ(r.clearFrames, 7200u);
  EXPECT_EQ(r.points, 450u + 600u + 500u + 700u);
  EXPECT_EQ(r.duels[0].outcome, 2);
  EXPECT_EQ(r.duels[0].officer, 12);
  EXPECT_EQ(r.duels[1].outcome, 0);
  EXPECT_EQ(r.duels[1].officer, 7);
  // Only two companions were recorded, so the third entry keeps the values it had before the duel
  // loop, 4 and 46.
  EXPECT_EQ(r.duels[2].outcome, 4);
  EXPECT_EQ(r.duels[2].officer, 46);
  EXPECT_TRUE(TestStoryEventBit(40));
  EXPECT_FALSE(TestStoryEventBit(41));
  // Each player's slot takes 8 bytes from offset 392. Bytes 2 to 5 hold team, count, soldier type
  // and colour, here 2, 3, 1 and 5.
  const std::uint8_t* slot = GetCampaignProgress() + 392;
  EXPECT_EQ(std::vector<int>(slot + 2, slot + 6), (std::vector<int>{2, 3, 1, 5}));
  // Player 2 had no officer: its slot keeps its bodyguard bytes.
  EXPECT_EQ(slot[8 + 2], 4);
}

// The sum is -1200. Without the clamp the cast to 32 unsigned bits would store 4294966096.
TEST_F(ComputeStageRecordTest, PointsBelowZeroAreStoredAsZero) {
  LastStageOfTheFirstChapter();
  SetBattleTimeLimit(0);
  SetBattleElapsedFrames(324000);  // time term -1200, nothing else
  const int officers[2] = {3, 46};
  std::uint8_t unlocked[42] = {};
  ComputeStageRecord(officers, unlocked);
  ASSERT_GE(GetCampaignResultCount(), 1);
  EXPECT_EQ(GetCampaignResult(GetCampaignResultCount() - 1)->points, 0u);
}

TEST_F(ComputeStageRecordTest, ACompleteCampaignMarksItsMoviesMusicAndEndingAndListsNoOne) {
  BeginCampaignRecord(0);
  g_CampaignRecord.chapter = 9;
  g_CampaignRecord.chapters[9].battle = 9;  // one stage: 50
  SetCurrentStageId(50);
  // Checked before the call, so that the later expectation proves the call itself marked the
  // movie.
  ASSERT_FALSE(MovieSeen(24));
  const int officers[2] = {3, 46};
  std::uint8_t unlocked[42] = {};
  EXPECT_EQ(ComputeStageRecord(officers, unlocked), 0);
  ASSERT_TRUE(IsCampaignComplete());
  // Kingdom 0's closing movie, not kingdom 1's.
  EXPECT_TRUE(MovieSeen(24));
  EXPECT_FALSE(MovieSeen(25));
  EXPECT_TRUE(BgmHeard(28));
  EXPECT_TRUE(BgmHeard(29));
  // The ending kind is chosen again here, so the test relies on getting the same choice as inside
  // the call.
  EXPECT_TRUE(IsEndingSeen(0, ChooseEndingKind(0)));
}

}  // namespace
