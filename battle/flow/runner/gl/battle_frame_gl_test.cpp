// One battle frame drawn through every real pass on OpenGL, with no stage loaded: a camera
// shot opening halfway clips the inset's fill to its box, and the screen fade of the 2D layer
// darkens the whole frame alike.
#include <gtest/gtest.h>

#include <vector>

#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_render.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "effects/catalogue/gl/catalogue_gl_fixture.h"
#include "effects/core/screen_fade.h"

namespace {

using scenario_testing::Bytes;

// Camera 3's rectangle is the inset clear quad's at a tenth of the design screen.
constexpr int kInsetX = 44, kInsetY = 24, kInsetW = 19, kInsetH = 10;
constexpr int kShotTicks = 24;

class BattleFrameGl : public catalogue_testing::CatalogueGlTest {
 protected:
  void SetUp() override {
    CatalogueGlTest::SetUp();
    if (HasFatalFailure()) return;
    // A tenth of the design screen; the fade's rectangle is the published back-buffer size in
    // design units, so the design size makes it cover the window.
    app.scale2dX = app.scale2dY = 0.1f;
    app.backBufferWidth = 640;
    app.backBufferHeight = 448;
    PublishAppView(&app);
    BuildInsetClearQuad();
    ASSERT_EQ(heap_.Create(4u << 20, 0), 1);
    ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0,
                                     &heap_.pool, &heap_.pool),
              1);
    ASSERT_TRUE(InitPacketBuffers());
    ResetPacketList(CurrentPacketList());
    InitScreenFadePackets();
    ResetScreenFade();
    CameraRecord& whole = g_Cameras[0];
    whole.viewportX = whole.viewportY = 0;
    whole.viewportWidth = whole.viewportHeight = 64;
    CameraRecord& inset = g_Cameras[kShotCamera];
    inset.viewportX = kInsetX;
    inset.viewportY = kInsetY;
    inset.viewportWidth = kInsetW;
    inset.viewportHeight = kInsetH;
    // One shot record (eye, target, roll, half field of view, duration, no next shot).
    Bytes shots(4, 0);
    for (std::int32_t v : {0, 0, 0, 0, 0, 1000}) {
      for (int k = 0; k < 4; ++k)
        shots.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
    }
    for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{30}, std::uint16_t{kShotTicks},
                            kNoCameraShot})
      scenario_testing::AppendU16(shots, v);
    file_ = scenario_testing::ScenarioFileBytes({}, {}, {.cameraShots = shots});
    ASSERT_TRUE(LoadScenarioFileFromMemory(file_.data(), file_.size(), 0));
    ResetCameraShot();
  }
  void TearDown() override {
    ResetScreenFade();
    ResetCameraShot();
    FreeScenarioFile();
    InitCameras();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    if (device) device->SetTexture(0, nullptr);
    g_TextureRegistry.Shutdown();
    CatalogueGlTest::TearDown();
  }
  // The frame's 3D passes, then the 2D layer's packets as the end of frame runs them.
  platform::Image DrawFrame() {
    ResetPacketList(CurrentPacketList());
    RenderBattleFrame(0);
    TerminatePacketList(CurrentPacketList());
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    ExecutePacketChain(GetGsPathContext(1), CurrentPacketList()->start);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    UnbindDrawState();
    return Frame();
  }
  static bool InBox(int x, int y, int l, int r, int t, int b) {
    return x >= l && x <= r && y >= t && y <= b;
  }
  Bytes file_;
  HeapArena heap_;
};

TEST_F(BattleFrameGl, TheInsetFillsOnlyItsClipBoxAndTheFadeDarkensTheWholeFrame) {
  ASSERT_TRUE(StartCameraShot(0));
  // The shot's area sets camera 3's fog colour: the inset's fill.
  g_ViewFog[kShotCamera].colourR = 200;
  g_ViewFog[kShotCamera].colourG = 40;
  g_ViewFog[kShotCamera].colourB = 40;
  g_BattleFlags = (g_BattleFlags | g_BattleFlagsSetNext) | BATTLE_ENDING;
  g_BattleFlagsSetNext = 0;
  for (int t = 0; t < 6; ++t) UpdateCameraShot();  // opening, half its size
  int l, r, t, b;
  ASSERT_TRUE(GetCameraShotClipBox(&l, &r, &t, &b));
  ASSERT_GT(r - l, 2);
  ASSERT_GT(b - t, 1);
  ASSERT_GT(l, kInsetX);
  ASSERT_LT(r, kInsetX + kInsetW - 1);

  platform::Image f = DrawFrame();
  int inside = 0, outside = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = f.Pixel(x, y);
      if (InBox(x, y, l, r, t, b)) {
        ++inside;
        EXPECT_NEAR(p[0], 200, 3) << x << ", " << y;
        EXPECT_NEAR(p[1], 40, 3) << x << ", " << y;
        EXPECT_NEAR(p[2], 40, 3) << x << ", " << y;
      } else {
        outside += p[0] == 100 && p[1] == 100 && p[2] == 100;
      }
    }
  EXPECT_EQ(inside, (r - l + 1) * (b - t + 1));
  EXPECT_EQ(outside, 64 * 64 - inside) << "pixels outside the box changed";

  // A fade going out, a quarter of its way: over the inset and the rest alike.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF646464u, 1.0f, 0),
            D3D_OK);
  StartScreenFade(1, 4, 0);
  StepScreenFade();
  f = DrawFrame();
  const std::uint8_t* grey = f.Pixel(5, 5);
  const std::uint8_t* red = f.Pixel((l + r) / 2, (t + b) / 2);
  EXPECT_LT(grey[0], 95);
  EXPECT_GT(grey[0], 40);
  EXPECT_LT(red[0], 190);
  // One fade factor for both.
  EXPECT_NEAR(red[0] / 200.0, grey[0] / 100.0, 0.03);
  EXPECT_NEAR(red[1] / 40.0, grey[1] / 100.0, 0.1);
  const std::uint8_t* corner = f.Pixel(63, 40);
  EXPECT_EQ(corner[0], grey[0]);
}

}  // namespace
