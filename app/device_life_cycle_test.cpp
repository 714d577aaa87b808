// Device loss and reset, and the reset that follows a size change.
#include <gtest/gtest.h>

#include <utility>

#include "app/game_app_fixture.h"
#include "core/draw/billboards.h"
#include "core/draw/packet_execution.h"
#include "core/draw/render_targets.h"
#include "core/input_devices.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/lens_flare.h"
#include "render/screen_copy.h"
#include "render/weapon_trails.h"
#include "scene/scene_renderer.h"
#include "screens/pause_screen.h"

namespace app_testing {
namespace {

std::pair<UINT, UINT> ScreenCopySize() {
  D3DSURFACE_DESC desc{};
  if (!GetScreenCopySurface() || FAILED(GetScreenCopySurface()->GetDesc(&desc))) return {0, 0};
  return {desc.Width, desc.Height};
}

TEST_F(GameAppTest, LostDeviceIsResetWithItsObjectsReleasedAndRestored) {
  Start();
  CaptureLastBattleFrame();
  ASSERT_TRUE(HasCapturedFrame());
  std::uint32_t pngBytes = 0;
  const void* png = GetCapturedFramePng(&pngBytes);
  ASSERT_NE(png, nullptr);
  InitStageLensFlare();
  CreateEffectVertexBuffers();
  CreateParticleStripVertexBuffer();
  ASSERT_TRUE(CreateBillboardBuffer());
  ASSERT_TRUE(CreateSceneCaptureTexture());
  ASSERT_TRUE(HasFlareOcclusionQueries());
  ASSERT_EQ(CreateRenderTargets(3, 0), 1);
  SetKeyboardCooperation(1);
  app->SetFrameLimiterOn(0);  // one pump per frame
  state->LoseDevice();
  Frame();  // Present reports the loss; the pump's first test still finds the device lost
  EXPECT_TRUE(app->m_bDeviceLost);
  EXPECT_TRUE(state->IsLost());
  ClearStandIns();
  const std::uint32_t chains = GetGsExecutorView().chains;
  Frame();  // nothing is drawn while lost; this pump finds it ready for a reset
  EXPECT_EQ(GetGsExecutorView().chains, chains);
  EXPECT_FALSE(app->m_bDeviceLost);
  EXPECT_FALSE(state->IsLost());
  // The paused battle's captured frame (default pool) went and came back from its PNG copy.
  ASSERT_TRUE(HasCapturedFrame());
  D3DSURFACE_DESC captured{};
  GetCapturedFrameTexture()->GetLevelDesc(0, &captured);
  // Made at the default size: the picture's, rounded up to powers of two.
  EXPECT_EQ(std::pair(captured.Width, captured.Height), (std::pair<UINT, UINT>{1024, 1024}));
  std::uint32_t pngAfter = 0;
  EXPECT_EQ(GetCapturedFramePng(&pngAfter), png);
  EXPECT_EQ(pngAfter, pngBytes);
  DiscardCapturedFrame();
  // The screen copy (back-buffer sized) and the weapon trails' buffer were made again.
  EXPECT_EQ(ScreenCopySize(), (std::pair<UINT, UINT>{1024, 768}));
  EXPECT_NE(GetWeaponTrailBuffer(), nullptr);
  // The effect sprites' dynamic buffers and the shared particle buffer (default pool) went
  // before the reset and came back.
  EXPECT_TRUE(HasEffectVertexBuffers());
  EXPECT_TRUE(HasParticleStripVertexBuffer());
  // The billboard buffer and the flare queries went before the reset (the device refuses a
  // reset while a default-pool object is held) and were made again after it.
  EXPECT_TRUE(HasBillboardBuffer());
  EXPECT_TRUE(HasFlareOcclusionQueries());
  EXPECT_TRUE(HasSceneCaptureTexture());
  EXPECT_EQ(g_FlareOcclusion.available, 1u);
  // The shadow target was let go before the reset (a default-pool texture would have failed
  // it) and made again in the device's colour-target form.
  ASSERT_TRUE(AreRenderTargetsCreated());
  RenderTarget* target = GetRenderTargetByIndex(0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->mode, 1);
  EXPECT_EQ(target->width, 1024);
  ASSERT_NE(target->GetTexture(), nullptr);
  D3DSURFACE_DESC desc{};
  target->GetTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_R16F);
  EXPECT_EQ(GetRenderTargetByIndex(1), nullptr);
  const RestoreRequests none{};
  EXPECT_EQ(std::memcmp(&peer().restoreRequests(), &none, sizeof none), 0);
  EXPECT_EQ(peer().restoreRequests().capturedFrame, 0u);
  EXPECT_EQ(peer().restoreRequests().keyboardNonExclusive, 0u);
  EXPECT_EQ(GetKeyboardCooperation(), 1);
  EXPECT_NE(app->GetScreenCopyTexture(), nullptr);
  EXPECT_TRUE(app->m_bDeviceObjectsRestored);
  ReleaseRenderTargets();
  ReleaseSceneCaptureTexture();
  ReleaseParticleStripVertexBuffer();
}

TEST_F(GameAppTest, SizeChangeResetsTheBackBufferToTheClientSize) {
  Start();
  // Full screen, the window covers the display and the back buffer keeps the mode's size.
  RECT display{};
  GetClientRect(app->m_hWnd, &display);
  SendMessage(app->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(state->PresentParameters().BackBufferWidth, 1024u);
  // In a window, the back buffer follows the client area.
  app->m_bWindowed = true;
  platform::SetWindowFullScreen(app->m_hWnd, FALSE);
  GetClientRect(app->m_hWnd, &app->m_rcWindowClient);
  SetWindowPos(app->m_hWnd, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
  SendMessage(app->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(state->PresentParameters().BackBufferWidth, 800u);
  EXPECT_EQ(state->PresentParameters().BackBufferHeight, 600u);
  EXPECT_TRUE(app->m_bDeviceObjectsRestored);
  EXPECT_EQ(ScreenCopySize(), (std::pair<UINT, UINT>{800, 600}));
  EXPECT_TRUE(boxes.empty());
  // The same size again resets nothing.
  ClearStandIns();
  SendMessage(app->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_TRUE(StandInCalls().empty());
}

}  // namespace
}  // namespace app_testing

namespace app_testing {
namespace {

// The shadow targets take the form the adapter allows, as the application probed it.
TEST_F(GameAppTest, ShadowTargetFormFollowsTheAdapter) {
  using platform::d3d9::StateAdapterConfig;
  struct Case {
    const char* name;
    void (*configure)();
    int mode;
    D3DFORMAT format;
  } cases[] = {
      {"float target", [] {}, 1, D3DFMT_R16F},
      {"no pixel shaders 2.0", [] { StateAdapterConfig().SetPixelShaderVersion(1, 4); }, 0,
       D3DFMT_D16},
      {"no float target",
       [] { StateAdapterConfig().Refuse(D3DFMT_R16F, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE); }, 0,
       D3DFMT_D16},
      {"neither",
       [] {
         StateAdapterConfig().Refuse(D3DFMT_R16F, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE);
         StateAdapterConfig().Refuse(D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE);
       },
       2, D3DFMT_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.configure();
    Start();
    app->SetShadowDetailMask(3);
    ASSERT_EQ(CreateRenderTargets(3, 0), 1);
    RenderTarget* target = GetRenderTargetByIndex(0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->mode, c.mode);
    if (c.mode == 2) {
      EXPECT_EQ(target->GetTexture(), nullptr);
      EXPECT_EQ(app->GetShadowDetailMask(), 0u);
    } else {
      D3DSURFACE_DESC desc{};
      target->GetTexture()->GetLevelDesc(0, &desc);
      EXPECT_EQ(desc.Format, c.format);
      EXPECT_EQ(app->GetShadowDetailMask(), 3u);
    }
    ReleaseRenderTargets();
  }
}

}  // namespace
}  // namespace app_testing
