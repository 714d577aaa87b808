/*
 * Checks the render passes through the recorded call log, where each call appears as its name and
 * arguments. Most tests set g_BattleFlags or the shadow detail, run one entry point and compare
 * the log, either whole for order or by single calls. The shadow camera test works on numbers
 * instead, with the aim, the sun positions and the cameras set up by hand.
 */
#include "battle/flow/runner/battle_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "effects/core/lens_flare.h"
#include "render/cameras.h"
#include "render/sun_table.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_callLog;
using runner_testing::g_log;

// The app view asks for the shadow detail through a function pointer, so a test changes this
// variable and the next query sees it.
std::uint32_t g_shadowDetail;
std::uint32_t ShadowDetail() { return g_shadowDetail; }

class BattleRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_BattleFlags = 0;
    g_shadowDetail = 0;
    app_.shadowDetail = ShadowDetail;
    PublishAppView(&app_);
  }
  void TearDown() override {
    PublishAppView(nullptr);
    g_BattleFlags = 0;
    // ReaimShadowCamera compares with the last aim, so an aim left over from one test could stop
    // the camera moving in another.
    g_ShadowCameraAim[0] = g_ShadowCameraAim[1] = Vec4{};
    g_SunPositions[1] = Vec4{};
    InitCameras();
  }
  static bool Has(const std::string& call) { return g_callLog.Has(call); }
  runner_testing::RecordedRunnerCalls calls_;
  AppView app_;
};

// Compares the whole log, so an added, missing or swapped pass fails. The shadow detail is 0 here,
// which keeps the shadow map out. The last 1 in DrawScreenCopyPass is the second argument handed
// through.
TEST_F(BattleRenderTest, AViewDrawsItsPassesInOrder) {
  RenderBattleView(0, 1);
  EXPECT_EQ(
      g_log,
      (Calls{"ApplyCameraViewport 0", "ApplyViewFog 0", "SetEffectBillboardMatrix 0",
             "DrawViewOverlays 0", "DrawStageMainPass 0", "DrawStageBaseForView 0",
             "DrawUnitModelsForView 0", "DrawStageDetailForView 0", "DrawStageBlendedPass 0",
             "DrawWeaponTrailsForView 0", "DrawViewLensFlare 0", "EmitVisiblePropEffects 0",
             "DrawEffectObjects 0 0", "DrawWorldHud 0", "DrawStageGimmickObjects 0",
             "DrawStageTwoSidedForView 0", "DrawViewBackdropQuad 0", "DrawScreenCopyPass 0 0 1"}));
}

// Duels and end processing lose the world HUD but keep the screen copy; an event scene loses both,
// and split screen changes neither.
TEST_F(BattleRenderTest, TheWorldHudAndTheScreenCopyPassFollowTheFlags) {
  struct Case {
    std::uint32_t flags;
    bool worldHud, screenCopy;
  };
  const Case cases[] = {{0, true, true},
                        {BATTLE_EVENT_SCENE, false, false},
                        {BATTLE_DUEL_STARTING, false, true},
                        {BATTLE_END_PROCESSING, false, true},
                        {BATTLE_SPLIT_SCREEN, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_log.clear();
    g_BattleFlags = c.flags;
    RenderBattleView(4, 0);
    EXPECT_EQ(Has("DrawWorldHud 4"), c.worldHud);
    EXPECT_EQ(Has("DrawScreenCopyPass 4 0 0"), c.screenCopy);
  }
}

TEST_F(BattleRenderTest, ShadowsGoFirstForThePlayerViewsOnly) {
  g_shadowDetail = 3;
  RenderBattleView(2, 0);
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.front(), "RenderShadowMapForView 2");
  // The log is emptied so that the search for view 4's shadow map cannot find entries of view 2.
  g_log.clear();
  RenderBattleView(4, 0);  // no fade constant above view 2: no shadow map
  EXPECT_FALSE(Has("RenderShadowMapForView 4"));
  EXPECT_EQ(g_log.front(), "ApplyCameraViewport 4");
}

// Calls the shadow pass directly for view 2, so the target is 1 and the camera 7. Whatever the
// mask leaves out, the target must still be opened first and closed last.
TEST_F(BattleRenderTest, TheShadowMapDrawsWhatTheDetailMaskKeeps) {
  struct Case {
    std::uint32_t mask;
    bool units, stage;
  };
  for (const Case& c : {Case{3, true, true}, Case{2, false, true}, Case{1, true, false}}) {
    SCOPED_TRACE(c.mask);
    g_shadowDetail = c.mask;
    g_log.clear();
    RenderShadowMapForView(2);
    EXPECT_EQ(g_log.front(), "BeginRenderTargetPass 1");
    EXPECT_EQ(g_log.back(), "EndRenderTargetPass");
    EXPECT_EQ(Has("DrawUnitShadowCasters 7"), c.units);
    EXPECT_EQ(Has("DrawStageShadowPass 7 1 1"), c.stage);
    EXPECT_EQ(Has("DrawStageGimmickObjects 7"), c.stage);
  }
  // View 3 is past the last view with a shadow camera, so not even the render target may be
  // opened.
  g_log.clear();
  RenderShadowMapForView(3);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(BattleRenderTest, TheShadowCameraReaimsOnlyBeyondTenUnits) {
  InitCameras();
  g_SunPositions[1] = {1000, -3000, 0, 1};
  g_ShadowCameraAim[0] = {100, 50, 200, 1};
  EXPECT_FALSE(ReaimShadowCamera(1, {110, 0, 190, 1}));  // exactly 10 in both
  EXPECT_FLOAT_EQ(g_ShadowCameraAim[0].x, 100);
  // 10.5 in x is past the limit, so the whole position is taken over, including the height that
  // played no part in the test.
  EXPECT_TRUE(ReaimShadowCamera(1, {110.5f, -20, 200, 1}));
  const Vec4 aim = g_ShadowCameraAim[0];
  EXPECT_FLOAT_EQ(aim.x, 110.5f);
  EXPECT_FLOAT_EQ(aim.y, -20);
  EXPECT_FLOAT_EQ(aim.w, 1);
  // Towards the sun, with the height term at least a quarter below.
  Vec4 d{1000 - 110.5f, -3000 + 20, -200, 0};
  const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  Vec4 eye{}, target{};
  GetCameraEye(6, &eye);
  GetCameraTarget(6, &target);
  EXPECT_NEAR(eye.x, 110.5f + 8000 * d.x / n, 0.05f);
  EXPECT_NEAR(eye.y, -20 + 16000 * std::min(d.y / n, -0.25f), 0.05f);
  EXPECT_NEAR(eye.z, 200 + 8000 * d.z / n, 0.05f);
  EXPECT_FLOAT_EQ(target.x, 110.5f);
  EXPECT_FLOAT_EQ(target.z, 200);
  // A sun level with the ground still looks down at a quarter.
  g_SunPositions[2] = {5000, 0, 0, 1};
  // The second aim slot starts at the origin, so x 50 is far enough to re-aim. The direction is
  // (1, 0, 0): x becomes 50 + 8000, and y takes the limit, 16000 * -0.25 = -4000.
  EXPECT_TRUE(ReaimShadowCamera(2, {50, 0, 0, 1}));
  GetCameraEye(7, &eye);
  EXPECT_NEAR(eye.y, -4000, 0.01f);
  EXPECT_NEAR(eye.x, 8050, 0.01f);
  // TearDown clears the first player view's sun but not this one.
  g_SunPositions[2] = Vec4{};
}

// The gimmick is not opened here, so the stage base and the two-sided parts must be missing from
// the log.
TEST_F(BattleRenderTest, TheInsetDrawsTheStageThroughCameraThree) {
  RenderCameraShotInset();
  EXPECT_EQ(g_log, (Calls{"ApplyCameraViewport 3", "ApplyViewFog 3", "UpdateCameraShotClip",
                          "SetEffectBillboardMatrix 3", "ClearInsetView", "DrawStageMainPass 3",
                          "DrawStageGimmickObjects 3", "DrawStageBlendedPass 3"}));
}

TEST_F(BattleRenderTest, The2DLayerDrawsWhatTheBattleStateShows) {
  struct Case {
    std::uint32_t flags;
    Calls middle;
  };
  // The row with 0x200 has to reach the duel branch, which holds as long as that bit is part of
  // BATTLE_DUEL_MASK. With a pause bit the label takes the place of the empty rectangle.
  const Case cases[] = {
      {BATTLE_EVENT_SCENE, {"DrawEventOverlays"}},
      {BATTLE_END_PROCESSING, {"DrawBattleMessageWindow"}},
      {BATTLE_DUEL_STARTING, {"DrawDuelHud", "DrawScreenRect 0 0 0 0 0 0 0 0 0"}},
      {0x200 | BATTLE_PAUSE_P2, {"DrawDuelHud", "DrawPauseLabel"}},
      {0, {"DrawRadar", "DrawBattleHud"}},
      {BATTLE_ENDING, {"DrawBattleHud"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_log.clear();
    g_BattleFlags = c.flags;
    RenderBattle2D();
    // The viewport call and the last three calls are the same for all the states; the middle alone
    // varies.
    Calls want{"ApplyCameraViewport 0"};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.insert(want.end(), {"DrawDemoLabel", "DrawBattleEndBanner", "DrawScreenFade"});
    EXPECT_EQ(g_log, want);
  }
}

}  // namespace
