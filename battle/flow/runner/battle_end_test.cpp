/*
 * Checks how a battle ends and what a frame draws: the result track and pose chosen for a mode,
 * stage and set of end flags, the steps from the music to the banner, the views a frame renders,
 * and the shadow fade of an area. The choices are tables of inputs with their expected values. The
 * end sequence and the frame are checked through the log of recorded runner calls, so the order of
 * the calls counts as much as their presence. Session, sequence and battle flags are globals, so
 * the fixture puts them back before and after each test.
 */
#include "battle/flow/runner/battle_end.h"

#include <gtest/gtest.h>

#include <string>

#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/state/battle_session.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_callLog;
using runner_testing::g_log;

class BattleEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBattleSession();
    ResetBattleEndSequence();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  }
  void TearDown() override {
    ReleaseBattleEndBanner();
    ResetBattleEndSequence();
    ResetBattleSession();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  }
  // Starts from a reset session, so no end flag of the case before stays set. Bit n of endFlags
  // sets end flag n: 0x14 sets flags 2 and 4. Only the five lowest bits are read.
  static void Session(int kind, int stage, std::uint32_t endFlags) {
    ResetBattleSession();
    SetBattleModeKind(kind);
    SetCurrentStageId(stage);
    for (int n = 0; n < 5; ++n)
      if (endFlags >> n & 1) SetBattleEndFlagBit(n);
  }
  runner_testing::RecordedRunnerCalls calls_;
};

TEST_F(BattleEndTest, TheResultMusicFollowsTheModeAndTheEndFlags) {
  struct Case {
    int kind, stage;
    std::uint32_t e;
    int track;
  };
  // In mode 6 a pair of flags (0x3 or 0xC) gives 33, but 0x1, 0x2 or 0x4 alone gives 31. Modes 4
  // and 5 answer 0x1 and 0x2 with 32. Mode 7 depends on the stage too: 0x10 gives 33 on stage 94
  // and 31 on stage 93.
  const Case cases[] = {{6, 1, 0x3, 33},  {6, 1, 0x1, 31},  {6, 1, 0x2, 31},  {6, 1, 0x10, 33},
                        {6, 1, 0xC, 33},  {6, 1, 0x4, 31},  {6, 1, 0x0, 31},  {7, 94, 0x1, 32},
                        {7, 94, 0x10, 33}, {7, 93, 0x10, 31}, {7, 94, 0x0, 31}, {4, 1, 0x1, 32},
                        {5, 1, 0x2, 32},  {4, 1, 0x10, 33}, {4, 1, 0x8, 33},  {4, 1, 0x4, 31},
                        {1, 1, 0x0, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.stage << " " << c.e);
    Session(c.kind, c.stage, c.e);
    EXPECT_EQ(ChooseResultMusic(), c.track);
  }
}

TEST_F(BattleEndTest, TheResultPosesFollowTheModeThePlayerAndTheEndFlags) {
  struct Case {
    int kind, stage;
    std::uint32_t e;
    int player, pose;
  };
  // Mode 6 mirrors the two players: 0x1 gives 511 to player 0 and 128 to player 1, and 0x2 the
  // reverse. For player 0, 0x4 alone gives 128, but adding 0x8 or 0x10 to it turns that into 132.
  const Case cases[] = {{6, 1, 0x1, 0, 511},  {6, 1, 0x2, 1, 511},  {6, 1, 0x0, 2, 511},
                        {6, 1, 0x2, 0, 128},  {6, 1, 0x1, 1, 128},  {6, 1, 0x4, 0, 128},
                        {6, 1, 0xC, 0, 132},  {6, 1, 0x14, 0, 132}, {6, 1, 0x8, 1, 128},
                        {6, 1, 0x4, 1, 132},  {6, 1, 0x18, 1, 132}, {7, 94, 0x0, 0, 128},
                        {7, 94, 0x10, 0, 132}, {7, 94, 0x1, 0, 511}, {7, 93, 0x0, 0, 511},
                        {4, 1, 0x0, 0, 128},  {4, 1, 0x8, 1, 132},  {5, 1, 0x10, 0, 132},
                        {4, 1, 0x1, 1, 511}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.stage << " " << c.e << " "
                                    << c.player);
    Session(c.kind, c.stage, c.e);
    EXPECT_EQ(ChooseResultPose(c.player), c.pose);
  }
}

TEST_F(BattleEndTest, TheEndSequenceChoosesMusicPlacesPosesAndEndsWithTheBanner) {
  // Not decided, or a demo: nothing.
  RunBattleEndSequence();
  g_BattleFlags = BATTLE_ENDING | BATTLE_DEMO;
  RunBattleEndSequence();
  EXPECT_TRUE(g_log.empty());

  Session(4, 1, 0x4);  // a story stage cleared
  g_BattleFlags = BATTLE_ENDING;
  RunBattleEndSequence();
  // The first run only starts the music; the poses wait for a later run.
  EXPECT_EQ(g_log, (Calls{"StartBgmCrossfade 31 0"}));
  EXPECT_EQ(g_ResultBgmTrack, 31);

  // No music plays here: the crossfade is idle, so the poses are placed at once and the clear
  // image is built; the banner starts and is stepped, free to finish (the track has ended).
  g_log.clear();
  // Just these two calls do their real work, so that the banner can reach its done state; the
  // others are only recorded.
  g_callLog.real = runner_testing::RealOnes({"SetupBattleEndBanner", "StepBattleEndBanner"});
  RunBattleEndSequence();
  EXPECT_TRUE(AreResultPosesPlaced());
  EXPECT_EQ(g_log, (Calls{"PlaceResultPoses", "BuildBattleEndSuspendImage", "SetupBattleEndBanner",
                          "StepBattleEndBanner 1"}));
  // One run has been made already, so the count starts at 1. The limit of 5000 ends the loop if
  // the banner never finishes. The done bit is looked for in the set-next flags because nothing in
  // this test applies them.
  int ticks = 1;
  for (; ticks < 5000 && !(g_BattleFlagsSetNext & BATTLE_END_FADE_DONE); ++ticks)
    RunBattleEndSequence();
  EXPECT_NE(g_BattleFlagsSetNext & BATTLE_END_FADE_DONE, 0u);
  EXPECT_EQ(GetBattleEndBannerState(), kBannerDone);
  // However many ticks the banner took, the poses must have been placed once.
  int placed = 0;
  for (const std::string& call : g_log) placed += call == "PlaceResultPoses";
  EXPECT_EQ(placed, 1);

  // Versus: no clear image whatever the flags.
  g_log.clear();
  g_callLog.real = nullptr;
  ReleaseBattleEndBanner();
  ResetBattleEndSequence();
  // The same end flag as in the story case, so the missing suspend image comes from the mode
  // alone.
  Session(6, 1, 0x4);
  g_BattleFlags = BATTLE_ENDING;
  RunBattleEndSequence();
  RunBattleEndSequence();
  EXPECT_EQ(g_log, (Calls{"StartBgmCrossfade 31 0", "PlaceResultPoses", "SetupBattleEndBanner",
                          "StepBattleEndBanner 1"}));
}

TEST_F(BattleEndTest, TheFrameRendersTheViewsTheFlagsChoose) {
  struct Case {
    std::uint32_t flags;
    Calls calls;
  };
  // The 2 passed to RenderBattleFrame comes back as the second number of each view. An event scene
  // takes view 4 even when the screen is split, and a starting duel drops the camera shot's inset.
  const Case cases[] = {
      {0, {"RenderBattleView 0 2", "CopyBattleFrameToScreenCopy", "RenderBattle2D"}},
      {BATTLE_CAMERA_SHOT,
       {"RenderBattleView 0 2", "RenderCameraShotInset", "CopyBattleFrameToScreenCopy",
        "RenderBattle2D"}},
      {BATTLE_SPLIT_SCREEN,
       {"RenderBattleView 1 2", "RenderBattleView 2 2", "CopyBattleFrameToScreenCopy",
        "RenderBattle2D"}},
      {BATTLE_EVENT_SCENE | BATTLE_SPLIT_SCREEN,
       {"RenderBattleView 4 2", "CopyBattleFrameToScreenCopy", "RenderBattle2D"}},
      {BATTLE_DUEL_STARTING | BATTLE_CAMERA_SHOT,
       {"RenderBattleView 0 2", "CopyBattleFrameToScreenCopy", "RenderBattle2D"}},
      // A joint attack: view 0 alone, no inset and no 2D layer.
      {BATTLE_SPLIT_SCREEN | BATTLE_CAMERA_SHOT | BATTLE_JOINT_VALDO,
       {"RenderBattleView 0 2", "CopyBattleFrameToScreenCopy"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    g_log.clear();
    g_BattleFlags = c.flags;
    RenderBattleFrame(2);
    EXPECT_EQ(g_log, c.calls);
  }
}

TEST_F(BattleEndTest, TheShadowFadeFollowsTheAreaStrength) {
  struct Case {
    int kind;
    float strength;
  };
  const Case cases[] = {{1, 1.0f},  {21, 1.0f}, {2, 0.8f}, {20, 0.8f},
                        {3, 0.6f},  {6, 0.6f},  {0, 0.4f}, {7, 0.4f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ShadowStrengthOfArea(c.kind), c.strength) << c.kind;
  const ShadowFadeRange full = ShadowFadeRangeOf(1.0f);
  EXPECT_FLOAT_EQ(full.nearDepth, 3000.0f);
  EXPECT_FLOAT_EQ(full.farDepth, 4000.0f);
  // At strength 0.4 the range starts below zero: depth 0 is already 3000 of 6200 units into it,
  // about 48 %.
  const ShadowFadeRange weak = ShadowFadeRangeOf(0.4f);
  EXPECT_FLOAT_EQ(weak.nearDepth, -3000.0f);
  EXPECT_FLOAT_EQ(weak.farDepth, 3200.0f);
  EXPECT_FALSE(SetShadowFadeConstant(3));
}

}  // namespace
