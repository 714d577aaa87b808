// Heavy hit sparks and an impact burst three ticks old, drawn through the effects' walk on
// OpenGL and read back.
#include <gtest/gtest.h>

#include "battle/combat/stage/stage_test_files.h"
#include "battle/flow/pending.h"
#include "battle/flow/runner/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

constexpr float kScale = 0.00125f;  // 800 units to the view's edge

class HitEffectsGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    app.backBufferWidth = app.backBufferHeight = 64;
    PublishAppView(&app);
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    AllocateEffectPools();
    CreateEffectVertexBuffers();
    CreateEffectPoolVertexBuffers();
    CreateParticleStripVertexBuffer();
    InitViewEnvironments();
    InitCameras();
    g_BattleFlags = 0;
    GameSrand(1);
    // Camera 0 at the origin looking along +z without perspective; view space is world space.
    CameraRecord& camera = g_Cameras[0];
    camera.pitch = camera.yaw = 0;
    camera.forward = {0, 0, 1, 0};
    camera.view.viewProjection = MatrixScaling(kScale, kScale, 0.0001f);
    g_CameraViewMatrices[0] = g_CameraViews[0] = MatrixIdentity();
    g_CameraProjections[0] = g_CameraCullMatrices[0] = camera.view.viewProjection;
    g_CurrentCameraIndex = 0;
    SetCameraShaderConstants(0);
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    device->SetTransform(D3DTS_VIEW, &m);
    m._11 = m._22 = kScale;
    m._33 = 0.0001f;
    device->SetTransform(D3DTS_PROJECTION, &m);
    // No fog before 4000.
    g_ViewFog[0].fogNear = 4000;
    g_ViewFog[0].fogFar = 5000;
    g_ViewFog[0].fogBias = 1000;
    g_ViewFog[0].fogScale = 0;
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF646464u, 1.0f, 0),
              D3D_OK);
  }
  void TearDown() override {
    g_BattleFlags = 0;
    g_CurrentCameraIndex = 0;
    ReleaseParticleStripVertexBuffer();
    ReleaseEffectPoolVertexBuffers();
    FreeEffectPools();
    ReleaseEffectVertexBuffers();
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      device->SetStreamSource(0, nullptr, 0, 0);
      ReleaseVertexDeclarations(device);
    }
    ClearVertexShader();
    ReleaseShaderLibrary();
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  static int Px(float x) { return static_cast<int>((x * kScale + 1) * 32); }
  static int Py(float y) { return static_cast<int>((1 - y * kScale) * 32); }
  static int Sum(const std::uint8_t* p) { return p[0] + p[1] + p[2]; }

  AppView app;
};

TEST_F(HitEffectsGl, HeavySparksAndAnImpactBurstOnTheScreen) {
  // The burst lands at x 350 on ground 100 up (y grows down, but this view shows world y up
  // the screen); the hit is at (-350, 150).
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(2, 3, -100.0f));
  ASSERT_NE(SpawnImpactBurst({350, 0, 1000, 1}), nullptr);
  UpdateEffectObjects();
  UpdateEffectObjects();
  SpawnHitSparksHeavy({-350, 150, 1000, 1}, {0, 0, 1, 0});
  UpdateEffectObjects();

  DrawEffectObjects(0, 0);
  const platform::Image f = Frame();
  const int background = 3 * 100;

  // The flash and sparks brighten the hit point and its surroundings.
  EXPECT_GT(Sum(f.Pixel(Px(-350), Py(150))), background + 150);
  int bright = 0;
  // The view keeps world y up the screen: rows run from Py(high y) down to Py(low y).
  for (int y = Py(250); y <= Py(50); ++y)
    for (int x = Px(-450); x <= Px(-250); ++x) bright += Sum(f.Pixel(x, y)) > background + 60;
  EXPECT_GT(bright, 40);

  // The smoke over the burst, alpha blended and dark, darkens part of the background there.
  int darker = 0, brighter = 0;
  for (int y = Py(100); y <= Py(-500); ++y)
    for (int x = Px(150); x <= Px(550); ++x) {
      const int s = Sum(f.Pixel(x, y));
      darker += s < background - 45;
      brighter += s > background + 60;
    }
  EXPECT_GT(darker, 5);
  EXPECT_GT(brighter, 5) << "the flames";

  // Nothing beyond the effects' extent: above and below them, and at the view's sides.
  int stray = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool outside = y < Py(550) || y > Py(-650) || x < Px(-720) || x > Px(720);
      if (outside && Sum(f.Pixel(x, y)) != background) ++stray;
    }
  EXPECT_EQ(stray, 0);
}

}  // namespace
