// The screen copy, the afterimage, the view overlays, a weapon trail and the wipe drawn on
// OpenGL and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/screen_fade.h"
#include "effects/core/view_overlays.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/screen_copy.h"
#include "render/screen_copy_test_quad.h"
#include "render/views.h"
#include "render/weapon_trails.h"

namespace {

class ScreenEffectsGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    app.backBufferWidth = app.backBufferHeight = 64;
    app.scale2dX = 64 * 0.0015625f;  // 0.1: a wipe edge of 19 pixels
    app.scale2dY = 64 * 0.002232143f;
    app.drawScreenCopyQuad = effects_testing::DrawTestScreenCopyQuad;
    PublishAppView(&app);
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    AllocateEffectPools();
    CreateEffectVertexBuffers();
    InitViewEnvironments();
    InitCameras();
    g_BattleFlags = 0;
    // Camera 0 at the origin looking along +z without perspective: 100 units to the view's
    // edge, depth 10000 to 1.
    CameraRecord& camera = g_Cameras[0];
    camera.pitch = 1.0f;
    camera.yaw = 0;
    camera.viewportX = camera.viewportY = 0;
    camera.viewportWidth = camera.viewportHeight = 64;
    camera.view.viewProjection = MatrixScaling(0.01f, 0.01f, 0.0001f);
    g_CameraViewMatrices[0] = g_CameraViews[0] = MatrixIdentity();
    g_CameraProjections[0] = g_CameraCullMatrices[0] = camera.view.viewProjection;
    g_CurrentCameraIndex = 0;
    SetCameraShaderConstants(0);
    g_ViewFog[0].fogFar = 5000;
    CreateScreenCopyTexture(device, D3DFMT_A8R8G8B8, 64, 64);
    ASSERT_NE(GetScreenCopySurface(), nullptr);
    ResetScreenCopyState();
  }
  void TearDown() override {
    ResetScreenCopyState();
    ReleaseScreenCopyTexture();
    ReleaseScreenFadeTextures();
    ReleaseWeaponTrailBuffer();
    ResetViewOverlays();
    for (int id : {41, 42, 43}) g_EffectAtlasCells[std::size_t(id)].texture = nullptr;
    if (stageImage) stageImage->Release();
    g_BattleFlags = 0;
    g_CurrentCameraIndex = 0;
    FreeEffectPools();
    ReleaseEffectVertexBuffers();
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetTexture(0, nullptr);
      ReleaseVertexDeclarations(device);
    }
    ClearVertexShader();
    ReleaseShaderLibrary();
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  void Clear(D3DCOLOR colour) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0),
              D3D_OK);
  }
  // The end of a frame that asked for the copy.
  void CopyBackBuffer() {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    CopyToScreenCopySurface(device, back);
    back->Release();
  }

  AppView app;
  IDirect3DTexture9* stageImage = nullptr;
};

void ExpectNear(const gltest::Rgba& got, int r, int g, int b, const char* what, int tolerance = 4) {
  EXPECT_NEAR(got.r, r, tolerance) << what;
  EXPECT_NEAR(got.g, g, tolerance) << what;
  EXPECT_NEAR(got.b, b, tolerance) << what;
}

// Frame 1 is red; frame 2 blue with a pool-0 mask over the middle: the red of frame 1 shows
// under the mask only, and the frame's alpha is whole again after. Then an afterimage at full
// strength and one tick mixes frame 1 in at about a half.
TEST_F(ScreenEffectsGl, TheScreenCopyShowsUnderTheMaskAndInTheAfterimage) {
  EffectObject* mask = AllocEffectObject(0);
  ASSERT_NE(mask, nullptr);
  // A mask of full alpha (255 of 255): the copy shows through it whole.
  InitEffectSprite(mask, {0, 0, 1000, 1}, 60, 60, 46, 255);
  mask->blendKind = kEffectBlendAlphaMask;
  mask->header.state = kEffectLive;

  Clear(0xFFFF0000u);
  DrawScreenCopyPass(0, 0, 0);
  EXPECT_EQ(IsScreenCopyRequested(), 1u) << "the first frame asks for the copy";
  CopyBackBuffer();

  Clear(0xFF0000FFu);
  DrawScreenCopyPass(0, 0, 0);
  ExpectNear(At(32, 32), 255, 0, 0, "under the mask: the frame before");
  ExpectNear(At(3, 3), 0, 0, 255, "outside it: this frame");
  EXPECT_EQ(At(3, 3).a, 255);
  EXPECT_EQ(At(32, 32).a, 255);
  CopyBackBuffer();

  KillEffectObject(mask);
  UpdateEffectObjects();
  Clear(0xFF0000FFu);
  StartScreenAfterimageFull();
  DrawScreenCopyPass(0, 0, 0);
  // The copy holds red in the middle and blue around it; 128/255 of it over blue.
  ExpectNear(At(32, 32), 128, 0, 127, "the afterimage over the middle", 6);
  ExpectNear(At(3, 3), 0, 0, 255, "the afterimage of blue over blue");
  EXPECT_EQ(GetScreenAfterimageIntensity(), 124);
}

// One frame: the overlay band of a synthetic stage image (green left of texel 256, red right
// of it, a transparent sky column) at yaw pi/6, a weapon trail across the lower right, and a
// fade-in wipe half-way over the left.
TEST_F(ScreenEffectsGl, OverlaysATrailAndTheWipeInOneFrame) {
  ASSERT_EQ(
      device->CreateTexture(512, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &stageImage, nullptr),
      D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(stageImage->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      std::uint32_t argb = x < 256 ? 0xFF00C800u : 0xFFC80000u;
      if (x >= 372 && x < 388) argb = 0;
      std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &argb, 4);
    }
  stageImage->UnlockRect(0);
  for (int id : {41, 42, 43}) g_EffectAtlasCells[std::size_t(id)].texture = stageImage;
  InitViewOverlays();
  SetViewOverlayWobble(0);
  g_Cameras[0].yaw = 3.14159265f / 6;  // u 0.375 .. 0.59375: texel 256 at 57% of the width

  InitWeaponTrails();
  CreateWeaponTrailBuffer();
  WeaponTrail trail{};
  InitWeaponTrailVertices(&trail);
  ResetWeaponTrail(&trail);
  SetWeaponTrailColours(&trail, true);
  // x from 37.5 to 87.5 (pixels 44 to 60) at y -40 and -60 (pixels 44.8 and 51.2).
  const float c[6][4] = {{0, 0, 50, 37.5f}, {0, 0, 0, -40}, {0, 0, 0, 1000},
                         {0, 0, 50, 37.5f}, {0, 0, 0, -60}, {0, 0, 0, 1000}};
  std::memcpy(trail.coefficients, c, sizeof c);
  trail.sampleCount = 8;

  Clear(0xFF404040u);
  DrawViewOverlays(0);
  ExpectNear(At(10, 20), 0, 200, 0, "the band left of texel 256");
  ExpectNear(At(55, 20), 200, 0, 0, "the band right of it; the sky column is transparent");
  DrawWeaponTrail(0, &trail);
  const gltest::Rgba lit = At(47, 48);
  EXPECT_GT(lit.g, 40) << "the trail adds grey light over the red band";
  EXPECT_GT(lit.b, 40);
  ExpectNear(At(55, 20), 200, 0, 0, "above the trail");

  ReleaseScreenFadeTextures();
  LoadScreenFadeTexture();  // no picture here: the edge untextured
  StartScreenWipe(0, 2, 0);
  StepScreenFade();
  // The blend and cull states are the caller's: the end of frame's 2D states.
  SetStandardAlphaBlend();
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreenFade();
  // Fade in at k = 1/2: the solid part ends at (64 + 19) / -2 + 64 = 22.5 and the edge runs
  // to 41.5.
  ExpectNear(At(5, 20), 0, 0, 0, "the wipe's solid part");
  ExpectNear(At(30, 20), 0, 0, 0, "its edge, untextured");
  ExpectNear(At(55, 20), 200, 0, 0, "right of the wipe");
  EXPECT_GT(At(47, 48).g, 40) << "the trail right of the wipe";
  ResetScreenFade();
}

}  // namespace
