/*
 * Fills the shared stage record from known battle and save values, reads the words back, and tries
 * uploads that must not start. The record, save data, battle state and session pointer are all
 * global, so the fixture resets them on both sides of a test.
 */
#include "screens/stage_record.h"

#include <gtest/gtest.h>

#include "battle/state/battle_session.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/units/units_battle_state.h"
#include "online/online_session.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {
class StageRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    // A test may have pointed this at a session on its own stack, which is gone by now, so the old
    // pointer returns first.
    g_OnlineSession = savedSession;
    Reset();
  }
  static void Reset() {
    ResetStageRecord();
    ResetSaveData();
    ResetUnitsBattleState();
    ResetBattleSession();
  }
  OnlineSession* savedSession = g_OnlineSession;
};

TEST_F(StageRecordTest, FillWritesTwelveLittleEndianWords) {
  SetPlayerItemSlot(0, 0, 21);
  for (int i = 0; i < 3; ++i) AddPlayerKo(0);
  AddPlayerScoreTerm(0, 40);
  SetBattleTimeLimit(36000);
  SetBattleElapsedFrames(300);
  SetOfficerMerit(GetPlayerOfficerId(0), 0x12345);
  SetPlayerGuardCount(0, 4);
  StageRecord& r = GetStageRecord();
  r.Fill(0);
  EXPECT_EQ(r.SentWord(0), 1);
  EXPECT_EQ(r.SentWord(1), 3);
  EXPECT_EQ(r.SentWord(3), 36000);
  EXPECT_EQ(r.SentWord(4), 300);
  EXPECT_EQ(r.SentWord(5), 40) << "as recorded, without the score item's tenth";
  EXPECT_EQ(r.SentWord(6), 0x12345);
  // Word 6 starts at byte 24, so these bytes prove the order independently of SentWord.
  EXPECT_EQ(r.sent[24], 0x45);
  EXPECT_EQ(r.sent[25], 0x23);
  EXPECT_EQ(r.sent[26], 0x01);
  EXPECT_EQ(r.SentWord(8), 4);
  EXPECT_TRUE(ValidateStageRecord(r.sent.data()));

  // Without the score item offset 0 is 0.
  SetPlayerItemSlot(0, 0, 3);
  r.Fill(0);
  EXPECT_EQ(r.SentWord(0), 0);
}

TEST_F(StageRecordTest, RecordOutOfRangeIsNotSentAndNoSessionStartsNothing) {
  StageRecord& r = GetStageRecord();
  r.Fill(0);
  g_OnlineSession = nullptr;
  EXPECT_NE(r.Upload(), 0);
  EXPECT_EQ(r.PollReply(), 4);

  OnlineSession session;
  g_OnlineSession = &session;
  // Puts word 7 out of range, so Upload fails with a session present and leaves nothing to poll.
  r.SetSentWord(7, 1000);  // bodyguard KOs
  EXPECT_FALSE(ValidateStageRecord(r.sent.data()));
  EXPECT_NE(r.Upload(), 0);
  EXPECT_EQ(session.GetLastError(), kCodeStageRecordRange);
  EXPECT_EQ(r.PollReply(), 4);  // nothing pending
  EXPECT_EQ(r.SentWord(12), 0);  // out of the half
}

}  // namespace
