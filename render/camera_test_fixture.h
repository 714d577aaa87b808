// Test fixture for cameras, views and lights: a state device (recording its draws) as the
// game's device with the global vertex declarations, an application view whose screen and
// settings each test chooses, cleared battle flags, and fresh cameras and view records.
#pragma once
#include <gtest/gtest.h>

#include "battle/state/battle_session.h"
#include "battle/state/split_screen_layout.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/stand_in_calls.h"
#include "platform/d3d9/caps.h"
#include "platform/d3d9/test_device.h"
#include "render/cameras.h"
#include "render/views.h"

namespace camera_testing {

// What the test application answers.
inline std::uint32_t g_fogDepth = 0;
inline std::uint32_t g_shadowDetail = 0;

class CameraFixture : public platform::d3d9::testing::DeviceTest {
 protected:
  void SetUp() override {
    platform::d3d9::StateAdapterConfig().recordDraws = true;
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    g_fogDepth = g_shadowDetail = 0;
    SetShadowPass(false);
    app.fogDepth = [] { return g_fogDepth; };
    app.shadowDetail = [] { return g_shadowDetail; };
    app.renderTargetMode = [] { return 1u; };
    app.renderTargetFormat = [] { return D3DFMT_R16F; };
    PublishAppView(&app);
    g_BattleFlags = 0;
    ClearStandIns();
    RecordStandInCalls(true);
    InitViewEnvironments();
    InitCameras();
    ResetCameraStateStacks();
  }
  void TearDown() override {
    ReleaseRenderTargets();
    SetShadowPass(false);
    SetSplitScreenLayout(false);
    ReleaseVertexDeclarations(device);
    RecordStandInCalls(false);
    ClearStandIns();
    g_BattleFlags = 0;
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    DeviceTest::TearDown();
  }

  // A back buffer of w x h with the application's 2D scale for it.
  void UseScreen(std::int32_t w, std::int32_t h) {
    app.backBufferWidth = w;
    app.backBufferHeight = h;
    app.scale2dX = static_cast<float>(w) * 0.0015625f;
    app.scale2dY = static_cast<float>(h) * 0.002232143f;
  }

  AppView app;
};

inline void ExpectVecNear(const Vec4& a, const Vec4& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

inline void ExpectMatrixNear(const Mat4& a, const Mat4& b, float tolerance = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

}  // namespace camera_testing
