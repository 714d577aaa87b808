#include "battle/flow/runner/battle_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/resume_marker.h"
#include "battle/units/player_records.h"
#include "core/app_view.h"
#include "core/stand_in_calls.h"

namespace {

using Calls = std::vector<std::string>;

// Every call the runner makes of another subsystem is taken and noted, with the
// application's switches among them.
Calls g_log;
std::uint32_t g_shadowDetail;

bool TakeAll(const std::string& call) {
  g_log.push_back(call);
  return true;
}

class BattleStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.setSplitScreenLayout = [](bool split) {
      g_log.push_back("split " + std::to_string(split));
    };
    view_.setShadowPass = [](std::uint8_t on) { g_log.push_back("shadow pass " + std::to_string(on)); };
    view_.setShadowDetail = [](std::uint32_t mask) {
      g_shadowDetail = mask;
      g_log.push_back("shadow detail " + std::to_string(mask));
    };
    view_.shadowDetail = [] { return g_shadowDetail; };
    view_.setBattleLoopActive = [](std::uint8_t on) {
      g_log.push_back("loop active " + std::to_string(on));
    };
    view_.restartBattleTimer = [] { g_log.push_back("RestartBattleTimer"); };
    // One frame of one tick that quits at once.
    view_.updateBattleTimer = [] {
      g_BattleFlags |= BATTLE_QUIT;
      return 1;
    };
    PublishAppView(&view_);
    g_log.clear();
    g_shadowDetail = 0;
    ClearStandIns();
    ResetBattleSession();
    SetBattleModeKind(4);
    SetCurrentMapId(12);
    SetCurrentStageId(34);
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 1;
    SetBattleRunnerTap(TakeAll);
  }
  void TearDown() override {
    SetBattleRunnerTap(nullptr);
    SetBattleResumePending(false);
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 0;
    ResetBattleSession();
    ClearStandIns();
    PublishAppView(nullptr);
  }
  AppView view_;
};

const Calls kSetUp = {"split 0",
                      "StartLoadingScreenThread",
                      "QueueStageSectionFile 12",
                      "ClearUnitDrawRecordTables",
                      "LoadPlayerModelTypes",
                      "LoadRosterOfficerModels",
                      "LoadPlayerEditOfficerModels",
                      "LoadVehicleModels",
                      "BuildStageWeaponSet",
                      "BuildQueuedReadList",
                      "RunQueuedReads",
                      "WaitQueuedReads",
                      "shadow pass 0",
                      "LoadStage 12",
                      "CreateStageTextures",
                      "StopLoadingScreenThread",
                      "InitBattleSoundState",
                      "RefreshAllPlayerGuards",
                      "AddGuardWeaponModels",
                      "InitBattleUnitModels",
                      "InitUnitAiState",
                      "InitVehicles",
                      "InitCameras",
                      "ResetCameraStateStacks",
                      "InitCameraControllers",
                      "ResetViewFog",
                      "ApplyStageLighting",
                      "InitBattleEffects",
                      "CreateParticleStripVertexBuffer",
                      "LoadStageEffectTextures 12",
                      "InitViewOverlays",
                      "InitStageLensFlare",
                      "ResetScreenCopyState",
                      "SetUpViewRects",
                      "CacheStageEffectEmitters",
                      "InitAreaMapLayers 12",
                      "SpawnAreaEnvironmentWatchers",
                      "LoadBattleCameraData",
                      "InitStageGimmicks",
                      "InitPlayerControl 0",
                      "InitPlayerControl 1",
                      "SetStageSideForces 34",
                      "InitFieldItems",
                      "InitRadarViews",
                      "ResetProjectilesForBattle",
                      "BoostEnemyCommanders",
                      "LoadSoundSet 3",
                      "CreateEffectPoolVertexBuffers",
                      "ApplyPlayerAreaEnvironments",
                      "InitBattleHud",
                      "InitVersusPauseScreen",
                      "ResetStageMusic",
                      "ResetCameraShot",
                      "LoadEventScript",
                      "StartScenarioGimmicks",
                      "ClearBackReadList"};

const Calls kRelease = {"ReleaseEffectPoolVertexBuffers",
                        "FreeStageEffectTextures",
                        "ReleaseEffectSubTextures",
                        "FreeEffectAtlasTextures",
                        "ReleaseStageTextures",
                        "FreeTextureIds 5760",
                        "FreeTextureIds 10880",
                        "ReleaseStageModelBuffers",
                        "ReleaseWeaponPictureTextures",
                        "ReleaseUnitAiState",
                        "ReleaseBattleModelPool",
                        "ReleaseStageModels",
                        "FreeVehicleModels",
                        "FreeStageData",
                        "FreeCollisionGrid",
                        "FreeEffectPools",
                        "ClearStageObjectAnimations",
                        "FreeBattleCameraData",
                        "ReleaseFlareOcclusionQueries",
                        "ReleaseParticleStripVertexBuffer",
                        "ReleaseEffectVertexBuffers",
                        "ReleaseBattleHud",
                        "FreeVersusPauseScreen",
                        "ReleaseBattleEndBanner",
                        "ReleaseEventScript",
                        "split 0"};

Calls Without(Calls calls, const std::vector<std::string>& gone) {
  for (const std::string& g : gone) calls.erase(std::find(calls.begin(), calls.end(), g));
  return calls;
}

TEST_F(BattleStageTest, TheSetUpCallsEveryPartInOrderForTheModeAndLayout) {
  EXPECT_EQ(InitBattleStage(), 0);
  EXPECT_EQ(g_log, kSetUp);

  // Versus in split screen: no player slots, guards' weapons nor boosted commanders, the
  // split sound set.
  g_log.clear();
  SetBattleModeKind(6);
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  EXPECT_EQ(InitBattleStage(), 0);
  Calls want = Without(kSetUp, {"RefreshAllPlayerGuards", "AddGuardWeaponModels",
                                "BoostEnemyCommanders"});
  std::replace(want.begin(), want.end(), std::string("LoadSoundSet 3"),
               std::string("LoadSoundSet 4"));
  EXPECT_EQ(g_log, want);

  // A resumed story battle keeps its commanders as they were saved.
  g_log.clear();
  SetBattleModeKind(4);
  g_BattleFlags = 0;
  SetBattleResumePending(true);
  EXPECT_EQ(InitBattleStage(), 0);
  EXPECT_EQ(g_log, Without(kSetUp, {"BoostEnemyCommanders"}));
}

TEST_F(BattleStageTest, AFailedBatchedReadReleasesStopsTheLoaderAndRunsNoLoop) {
  SetStandInResult("WaitQueuedReads", 1);
  EXPECT_EQ(RunBattle(), 1);
  const auto wait = std::find(g_log.begin(), g_log.end(), "WaitQueuedReads");
  ASSERT_NE(wait, g_log.end());
  EXPECT_EQ(Calls(wait + 1, g_log.end()),
            (Calls{"ReleaseBattleModelPool", "ReleaseStageModels", "FreeVehicleModels",
                   "FreeStageData", "StopLoadingScreenThread", "split 0"}));
}

TEST_F(BattleStageTest, RunBattleSetsUpLoopsAndReleasesInOrder) {
  EXPECT_EQ(RunBattle(), 1);  // the test's timer quits on the first tick
  const auto active = std::find(g_log.begin(), g_log.end(), "loop active 1");
  ASSERT_NE(active, g_log.end());
  EXPECT_EQ(Calls(g_log.begin(), active), kSetUp);
  const auto release = std::find(active, g_log.end(), "ReleaseEffectPoolVertexBuffers");
  ASSERT_NE(release, g_log.end());
  EXPECT_EQ(*(release - 1), "ApplySaveOptions");  // the loop's quit steps came first
  Calls tail(release, g_log.end());
  Calls want = kRelease;
  want.insert(want.end(), {"loop active 0", "RestartBattleTimer"});
  EXPECT_EQ(tail, want);
}

TEST_F(BattleStageTest, ShadowsNeedTheirTargetsAndTheReleaseFreesThem) {
  g_shadowDetail = 2;
  EXPECT_EQ(InitBattleStage(), 0);
  auto at = std::find(g_log.begin(), g_log.end(), "WaitQueuedReads");
  ASSERT_NE(at, g_log.end());
  EXPECT_EQ(*(at + 1), "shadow pass 1");
  EXPECT_EQ(*(at + 2), "CreateRenderTargets 2 0");
  EXPECT_EQ(*(at + 3), "LoadStage 12");
  g_log.clear();
  ReleaseBattleStage();
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "ReleaseRenderTargets"), g_log.end());

  // Targets that cannot be made turn the shadows off.
  g_log.clear();
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  SetStandInResult("CreateRenderTargets", 1);
  EXPECT_EQ(InitBattleStage(), 0);
  at = std::find(g_log.begin(), g_log.end(), "CreateRenderTargets 2 1");
  ASSERT_NE(at, g_log.end());
  EXPECT_EQ(*(at + 1), "shadow detail 0");
  EXPECT_EQ(*(at + 2), "shadow pass 0");
  g_log.clear();
  ReleaseBattleStage();
  EXPECT_EQ(g_log, kRelease);  // no targets to release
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
