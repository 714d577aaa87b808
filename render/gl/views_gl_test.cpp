// View tint quads and the camera-shot clear drawn on OpenGL and read back.
#include <gtest/gtest.h>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

class ViewsGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    // A 64 x 64 back buffer: x scale 0.1, y scale 1/7.
    app.backBufferWidth = app.backBufferHeight = 64;
    app.scale2dX = 64 * 0.0015625f;
    app.scale2dY = 64 * 0.002232143f;
    PublishAppView(&app);
    InitViewEnvironments();
    InitCameras();
    BuildInsetClearQuad();
  }
  void TearDown() override {
    g_BattleFlags = 0;
    if (device) ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }
  AppView app;
};

TEST_F(ViewsGl, TintDarkensItsViewAndTheInsetClearsInsideItsScissor) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFC86432u, 1.0f, 0),
            D3D_OK);
  // Player 1's special in split screen darkens view 1, the upper half (rows 0 .. 31).
  g_BattleFlags = BATTLE_SPLIT_SCREEN | BATTLE_VALDO_FINISH_P1;
  DarkenViewsForSpecialTick();
  for (int view = 0; view < 3; ++view) DrawViewBackdropQuad(view);

  // View 3's rectangle is (44, 34) 19 x 13; its clear quad reaches row 47, one row more.
  SetViewFogColour(3, 20, 200, 120);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  ApplyCameraViewport(3);
  ClearInsetView();

  const std::uint8_t dark = 255 - 79;
  EXPECT_RGB(At(10, 5), 200 * dark / 255, 100 * dark / 255, 50 * dark / 255);
  EXPECT_RGB(At(50, 31), 200 * dark / 255, 100 * dark / 255, 50 * dark / 255);
  EXPECT_RGB(At(10, 40), 200, 100, 50);  // view 2 untouched
  EXPECT_RGB(At(44, 34), 20, 200, 120);
  EXPECT_RGB(At(62, 46), 20, 200, 120);
  EXPECT_RGB(At(50, 40), 20, 200, 120);
  // Outside the scissor nothing changed.
  EXPECT_RGB(At(50, 47), 200, 100, 50);
  EXPECT_RGB(At(43, 40), 200, 100, 50);
  EXPECT_RGB(At(63, 40), 200, 100, 50);
  EXPECT_RGB(At(50, 33), 200, 100, 50);
}

}  // namespace
