#include "battle/flow/hud/voice_messages.h"

#include <gtest/gtest.h>

#include "battle/flow/events/scenario_test_sound.h"

namespace {

using scenario_testing::Fake;

class VoiceMessagesTest : public ::testing::Test {
 protected:
  // Steps until the sequencer reaches state (at most 10 steps).
  bool StepTo(int state) {
    for (int i = 0; i < 10 && GetVoiceSequencerState() != state; ++i) UpdateStageMusic();
    return GetVoiceSequencerState() == state;
  }
  scenario_testing::FakeSoundScope sound_;
};

TEST_F(VoiceMessagesTest, ALineNotReadyIsPreparedAndStartsByItselfWhenDeferred) {
  EXPECT_FALSE(StartVoiceMessage(7));  // not loaded: requested
  EXPECT_EQ(Fake().requested, std::vector<int>{7});
  EXPECT_EQ(GetVoiceSequencerState(), 1);

  // Asked again while the voice bank still plays: remembered, and the line starts by itself.
  Fake().bankPlaying = true;
  EXPECT_FALSE(StartVoiceMessage(7));
  EXPECT_FALSE(IsVoiceMessageFree(7));
  EXPECT_EQ(GetVoiceSequencerState(), 2);  // loaded, waiting for the bank
  Fake().bankPlaying = false;
  ASSERT_TRUE(StepTo(6));
  EXPECT_EQ(Fake().playedLoaded, 1);
  EXPECT_TRUE(IsVoiceMessagePlaying());
  EXPECT_FALSE(IsVoiceMessageFree(7));
  EXPECT_EQ(Fake().requested.size(), 1u);
}

TEST_F(VoiceMessagesTest, WithoutTheBankBusyTheCallerAsksAgain) {
  EXPECT_FALSE(StartVoiceMessage(3));
  ASSERT_TRUE(StepTo(5));
  EXPECT_TRUE(IsVoiceMessageFree(3));  // nothing deferred: waits for the caller
  UpdateStageMusic();
  EXPECT_EQ(GetVoiceSequencerState(), 5);
  EXPECT_TRUE(StartVoiceMessage(3));
  EXPECT_EQ(GetVoiceSequencerState(), 6);
}

TEST_F(VoiceMessagesTest, ASecondLineWaitsAsNextAndLoadsAfterTheFirstHasPlayed) {
  PrepareVoiceMessage(1);
  Fake().bankPlaying = true;  // the loaded line cannot be handed over yet
  UpdateStageMusic();
  ASSERT_EQ(GetVoiceSequencerState(), 2);
  PrepareVoiceMessage(2);
  EXPECT_EQ(Fake().requested, std::vector<int>{1});
  Fake().bankPlaying = false;
  ASSERT_TRUE(StepTo(5));
  EXPECT_TRUE(StartVoiceMessage(1));
  UpdateStageMusic();  // playing: the next line is requested and loads
  EXPECT_EQ(Fake().requested, (std::vector<int>{1, 2}));
  EXPECT_EQ(GetVoiceSequencerState(), 1);
  ASSERT_TRUE(StepTo(5));
  EXPECT_TRUE(StartVoiceMessage(2));
}

TEST_F(VoiceMessagesTest, AnEmptyStreamPlaysTheFallbackAndReportsPlayingFor60Ticks) {
  Fake().loadedSize = 0;
  PrepareVoiceMessage(4);
  ASSERT_TRUE(StepTo(5));
  ASSERT_TRUE(StartVoiceMessage(4));
  EXPECT_EQ(Fake().fallbacks, 1);
  for (int t = 0; t < 60; ++t) {
    UpdateStageMusic();
    ASSERT_TRUE(IsVoiceMessagePlaying()) << "tick " << t;
  }
  UpdateStageMusic();  // the hold is over and the bank is silent
  EXPECT_FALSE(IsVoiceMessagePlaying());
  EXPECT_TRUE(IsVoiceMessageFree(4));
}

TEST_F(VoiceMessagesTest, ALineFollowsTheBankAfterTheHold) {
  PrepareVoiceMessage(9);
  ASSERT_TRUE(StepTo(5));
  ASSERT_TRUE(StartVoiceMessage(9));
  EXPECT_EQ(Fake().fallbacks, 0);
  Fake().bankPlaying = true;
  for (int t = 0; t < 100; ++t) UpdateStageMusic();
  EXPECT_TRUE(IsVoiceMessagePlaying());
  Fake().bankPlaying = false;
  UpdateStageMusic();
  EXPECT_FALSE(IsVoiceMessagePlaying());
}

}  // namespace
