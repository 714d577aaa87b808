#include "battle/flow/runner/battle_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/flow/hud/loading_screen_thread.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/synthetic_stage_fixture.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/stage/stage_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/split_screen_layout.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/draw/render_targets.h"
#include "core/game_memory.h"
#include "effects/core/effect_pools.h"
#include "render/unit_model_pool.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_callLog;

// The shadow-detail setting as the set-up left it, and the loop flag as the loop saw it.
std::uint32_t g_stageShadowDetail;
int g_loopActiveInLoop = -1;

// Every call of the set-up, the loop and the release is only noted; the stage is map 12 of
// stage 34, a story battle of player 1.
class BattleStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.shadowDetail = [] { return g_stageShadowDetail; };
    view_.setShadowDetail = [](std::uint32_t mask) { g_stageShadowDetail = mask; };
    PublishAppView(&view_);
    g_stageShadowDetail = 0;
    g_loopActiveInLoop = -1;
    // One frame of one tick that quits at once.
    g_BattleRunnerCalls.updateBattleTickTimer = [] {
      g_loopActiveInLoop = IsBattleLoopActive();
      g_BattleFlags |= BATTLE_QUIT;
      return 1;
    };
    ResetBattleSession();
    SetBattleModeKind(4);
    SetCurrentMapId(12);
    SetCurrentStageId(34);
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 1;
  }
  void TearDown() override {
    SetBattleResumePending(false);
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 0;
    ResetBattleSession();
    SetShadowPass(false);
    SetSplitScreenLayout(false);
    PublishAppView(nullptr);
  }
  static bool Has(const std::string& call) { return g_callLog.Has(call); }
  runner_testing::RecordedRunnerCalls calls_;
  AppView view_;
};

TEST_F(BattleStageTest, TheLoadingScreenCoversTheReadsAndTheStageLoadAndTheReadListGoesLast) {
  SetSplitScreenLayout(true);  // as a pause menu may have left it
  EXPECT_EQ(InitBattleStage(), 0);
  EXPECT_FALSE(IsSplitScreenLayout()) << "the battle starts on the whole screen";
  EXPECT_TRUE(
      g_callLog.InOrder({"StartLoadingScreenThread", "QueueStageSectionFile 12",
                         "BuildQueuedReadList", "RunQueuedReads", "WaitQueuedReads", "LoadStage 12",
                         "PrepareStageTextures", "StopLoadingScreenThread"}));
  EXPECT_EQ(g_callLog.calls.front(), "StartLoadingScreenThread");
  EXPECT_EQ(g_callLog.calls.back(), "ClearQueuedReadList");
  // The map's own files.
  EXPECT_TRUE(Has("LoadStageEffectTextures 12"));
  EXPECT_TRUE(Has("InitAreaMapLayers 12"));
  // Each part is set up once.
  for (const std::string& call : g_callLog.calls) EXPECT_EQ(g_callLog.Count(call), 1) << call;
}

TEST_F(BattleStageTest, TheModeTheLayoutAndAResumeChooseGuardsCommandersPlayersAndSounds) {
  struct Case {
    int kind;
    std::uint32_t flags, players;
    bool resuming, guards, boosted;
    Calls also;
  };
  const Case cases[] = {
      {4,
       0,
       1,
       false,
       true,
       true,
       {"InitPlayerControl 0 1 0", "InitPlayerControl 1 0 0", "LoadSoundSet 3"}},
      // A resumed battle keeps its commanders as they were saved.
      {5,
       0,
       1,
       true,
       true,
       false,
       {"InitPlayerControl 0 1 1", "InitPlayerControl 1 0 1", "LoadSoundSet 3"}},
      {6,
       BATTLE_SPLIT_SCREEN,
       3,
       false,
       false,
       false,
       {"InitPlayerControl 0 1 0", "InitPlayerControl 1 1 0", "LoadSoundSet 4"}},
      {7, 0, 1, false, false, false, {"LoadSoundSet 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_callLog.calls.clear();
    SetBattleModeKind(c.kind);
    g_BattleFlags = c.flags;
    g_ActivePlayerMask = c.players;
    SetBattleResumePending(c.resuming);
    EXPECT_EQ(InitBattleStage(), 0);
    EXPECT_EQ(Has("RefreshAllPlayerGuards"), c.guards);
    EXPECT_EQ(Has("AddPlayerGuardModelsToRoster"), c.guards);
    EXPECT_EQ(Has("PowerUpEnemyCommanders"), c.boosted);
    for (const std::string& call : c.also) EXPECT_TRUE(Has(call)) << call;
  }
}

TEST_F(BattleStageTest, AFailedBatchedReadReleasesStopsTheLoaderAndRunsNoLoop) {
  g_callLog.answers["WaitQueuedReads"] = {E_FAIL};
  EXPECT_EQ(RunBattle(), 1);
  EXPECT_EQ(g_callLog.After("WaitQueuedReads"),
            (Calls{"ReleaseBattleModelPool", "ReleaseStageModels", "FreeVehicleModels",
                   "FreeStageData", "StopLoadingScreenThread"}));
  EXPECT_EQ(g_loopActiveInLoop, -1) << "no loop ran";
  EXPECT_FALSE(IsBattleLoopActive());
}

TEST_F(BattleStageTest, RunBattleMarksTheLoopActiveAndRestartsTheTimerOnceAllIsReleased) {
  EXPECT_EQ(RunBattle(), 1);  // the test's timer quits on the first tick
  EXPECT_EQ(g_loopActiveInLoop, 1);
  EXPECT_FALSE(IsBattleLoopActive());
  // The loop's quit steps, the release, then the timer.
  EXPECT_TRUE(g_callLog.InOrder({"ApplySaveOptions", "ReleaseEffectPoolVertexBuffers",
                                 "ReleaseEventScript", "RestartBattleTickTimer"}));
  EXPECT_EQ(g_callLog.calls.back(), "RestartBattleTickTimer");
}

TEST_F(BattleStageTest, ShadowsNeedTheirTargetsMadeBetweenTheReadsAndTheStageAndGoWithIt) {
  // No shadow detail: no targets and no shadow pass.
  SetShadowPass(true);  // as the start-up leaves it on a device with shadow targets
  EXPECT_EQ(InitBattleStage(), 0);
  EXPECT_FALSE(IsShadowPassOn());
  for (const std::string& call : g_callLog.calls)
    EXPECT_EQ(call.rfind("CreateRenderTargets", 0), std::string::npos);
  ReleaseBattleStage();
  EXPECT_FALSE(Has("ReleaseRenderTargets"));

  g_callLog.calls.clear();
  g_stageShadowDetail = 2;
  g_callLog.answers["CreateRenderTargets"] = {1};
  EXPECT_EQ(InitBattleStage(), 0);
  EXPECT_TRUE(IsShadowPassOn());
  EXPECT_EQ(g_stageShadowDetail, 2u);
  EXPECT_TRUE(g_callLog.InOrder({"WaitQueuedReads", "CreateRenderTargets 2 0", "LoadStage 12"}));
  ReleaseBattleStage();
  EXPECT_TRUE(Has("ReleaseRenderTargets"));

  // Targets that cannot be made (two views' here) turn the shadows off.
  g_callLog.calls.clear();
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  EXPECT_EQ(InitBattleStage(), 0);
  EXPECT_TRUE(Has("CreateRenderTargets 2 1"));
  EXPECT_EQ(g_stageShadowDetail, 0u);
  EXPECT_FALSE(IsShadowPassOn());
  ReleaseBattleStage();
  EXPECT_FALSE(Has("ReleaseRenderTargets"));
}

TEST_F(BattleStageTest, TheShadowFilterOffsetsAreTheShadersGridRowByRowAndTheSize) {
  FillShadowFilterOffsets(1024.0f, 512.0f);
  const float x = 1.0f / 1024, y = 1.0f / 512;
  const Vec4 want[kShadowFilterVectors] = {{-x, -y, 0, 0}, {0, -y, 0, 0}, {x, -y, 0, 0},
                                           {-x, 0, 0, 0},  {0, 0, 0, 0},  {x, 0, 0, 0},
                                           {-x, y, 0, 0},  {0, y, 0, 0},  {x, y, 0, 0}};
  for (int i = 0; i < kShadowFilterVectors; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(g_ShadowFilterOffsets[i].x, want[i].x);
    EXPECT_FLOAT_EQ(g_ShadowFilterOffsets[i].y, want[i].y);
    EXPECT_FLOAT_EQ(g_ShadowFilterOffsets[i].z, 0.0f);
    EXPECT_FLOAT_EQ(g_ShadowFilterOffsets[i].w, 0.0f);
  }
  EXPECT_FLOAT_EQ(g_ShadowFilterSize.x, 1024.0f);
  EXPECT_FLOAT_EQ(g_ShadowFilterSize.y, 512.0f);
  for (Vec4& v : g_ShadowFilterOffsets) v = Vec4{};
  g_ShadowFilterSize = Vec4{};
}

}  // namespace

namespace synthetic_stage {
namespace {

// The real set-up and release on the synthetic stage.
class BattleStageOnASyntheticStage : public SyntheticStageFixture {
 protected:
  static std::uint64_t MainHeapFree() { return CountPoolFreeBytes(&GetMainHeap()->pool); }
};

TEST_F(BattleStageOnASyntheticStage, TheSetUpLeavesAPlayableStageAndTheReleaseGivesItAllBack) {
  WriteMedia({});
  // The first release may also free what an earlier battle of the program left.
  BeginBattle();
  ASSERT_EQ(InitBattleStage(), 0);
  ReleaseBattleStage();

  const std::uint64_t before = MainHeapFree();
  ASSERT_EQ(InitBattleStage(), 0);
  EXPECT_NE(g_StageHeader, nullptr) << "the stage is loaded";
  EXPECT_FALSE(IsLoadingThreadHeld()) << "the loading screen has stopped";
  EXPECT_TRUE(AreEffectPoolsAllocated());
  EXPECT_EQ(GetUnitModelViewCount(), 1);
  EXPECT_EQ(g_PlayerControls[0].active, 1);
  EXPECT_NE(g_PlayerControls[0].character, kNoPlayerCharacter) << "player 1 has his officer";
  EXPECT_EQ(g_PlayerControls[1].active, 0);

  ReleaseBattleStage();
  EXPECT_EQ(g_StageHeader, nullptr);
  EXPECT_FALSE(AreEffectPoolsAllocated());
  EXPECT_EQ(MainHeapFree(), before) << "main heap not given back";
}

TEST_F(BattleStageOnASyntheticStage, AStageWhoseFileCannotBeReadIsNotSetUpAndNoLoopRuns) {
  WriteMedia({});
  BeginBattle();
  // Its size was taken at start-up; the file is gone when the batched reads come to it.
  const std::uint32_t section = StageTisFileOf(GetCurrentMapId()) + 1;
  ASSERT_TRUE(
      std::filesystem::remove(folder_.path() + "/media/f" + std::to_string(section) + ".bin"));
  EXPECT_EQ(RunBattle(), 1);
  EXPECT_EQ(g_timer.calls, 0) << "no loop ran";
  EXPECT_EQ(g_StageHeader, nullptr);
  EXPECT_FALSE(IsLoadingThreadHeld());
}

}  // namespace
}  // namespace synthetic_stage
