// Rain, a ribbon, a fire jet and a particle burst drawn in one frame on OpenGL and read back.
#include <gtest/gtest.h>

#include <cstring>

#include "battle/combat/objects/area_environment.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_rain.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effect_sprites.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

// Every area asks for n rain systems.
void SetEveryAreaRain(int n) {
  for (int a = 0; a < kAreaCount; ++a) {
    AreaEnvironment e = GetAreaEnvironment(a);
    e.rainCount = static_cast<std::uint16_t>(n);
    SetAreaEnvironment(a, e);
  }
}


constexpr float kScale = 0.005f;  // 200 units to the view's edge

class EffectParticlesGl : public gltest::GlDeviceTest {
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
    // Camera 0 at the origin looking along +z without perspective; view space is world space,
    // for the shaders and for the device's own transforms alike.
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
    // No fog before 4000; the fog factor stays full.
    g_ViewFog[0].fogNear = 4000;
    g_ViewFog[0].fogFar = 5000;
    g_ViewFog[0].fogBias = 1000;
    g_ViewFog[0].fogScale = 0;
    SetEveryAreaRain(1);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              D3D_OK);
  }
  void TearDown() override {
    ResetAreaEnvironmentTable();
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

TEST_F(EffectParticlesGl, RainRibbonFireJetAndBurstOnTheScreen) {
  // A fire jet from (20, 150) to an anchor at (180, 150), 20 ticks old.
  const int anchor = AllocEffectAnchor();
  EffectParticleSystem* jet =
      SpawnAnchoredFireJet(anchor, {20, 150, 1000, 1}, {1, 2, 0, 0}, 4, 6, 200, 100, 50, false);
  ASSERT_NE(jet, nullptr);
  for (int i = 0; i < 20; ++i) {
    UpdateEffectAnchor(anchor, {180, 150, 1000, 1});
    UpdateEffectObjects();
  }
  ASSERT_EQ(jet->alpha, 140);

  // Rain round (-100, 180), its block drawn in to a twelfth of its size.
  g_Cameras[0].focusPoint = {-100, 180, 1000, 1};
  SpawnRainSystem(0);
  auto* rain = reinterpret_cast<EffectRainSystem*>(g_EffectPools[kEffectPoolRain].head);
  ASSERT_NE(rain, nullptr);
  rain->header.state = kEffectLive;
  for (int i = 0; i < kRainStreakCount; ++i) {
    const Vec4& o = rain->offsets[i];
    rain->streaks[i].position = {-100 + o.x * 0.08f, 180 + o.y * 0.08f, 1000, 1};
  }

  // A hit slash at (-100, -100) with one still spark: twelve sprites on one spot, 13 pixels.
  EffectRibbon* slash = SpawnHitSlashRibbon({-100, -100, 1000, 1}, {0, 0, 1, 0});
  ASSERT_NE(slash, nullptr);
  slash->header.state = kEffectLive;
  slash->pointCount = 1;
  slash->pointSize = 10;
  slash->sparks[0].velocity = {0, 0, 0, 0};

  // A burst at (100, 0).
  EffectParticleSystem* burst = SpawnParticleBurst({100, 0, 1000, 1}, 3);
  ASSERT_NE(burst, nullptr);
  burst->header.state = kEffectLive;

  DrawEffectObjects(0, 0);
  const platform::Image f = Frame();

  // Rain lines inside their block only (streaks and their tails, 140..200 down).
  int rainPixels = 0, strayPixels = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inBlock = y >= Py(205) && y <= Py(135) && x >= Px(-185) && x <= Px(-15);
      if (Sum(f.Pixel(x, y)) < 9) continue;
      if (inBlock)
        ++rainPixels;
      else if (y < Py(-60))
        ++strayPixels;
    }
  EXPECT_GT(rainPixels, 20);
  EXPECT_EQ(strayPixels, 0);

  // The spark's sprites: lit 5 pixels from its middle, dark at 9.
  const int sx = Px(-100), sy = Py(-100);
  EXPECT_GT(f.Pixel(sx, sy)[0], 100);
  EXPECT_GT(f.Pixel(sx + 5, sy)[0], 100);
  EXPECT_GT(f.Pixel(sx, sy - 5)[0], 100);
  EXPECT_LT(Sum(f.Pixel(sx + 9, sy)), 9);
  EXPECT_LT(Sum(f.Pixel(sx - 9, sy)), 9);

  // The band is lit from its launch point to the anchor.
  for (float x : {30.0f, 100.0f, 170.0f})
    EXPECT_GT(f.Pixel(Px(x), Py(150))[0], 60) << "band at " << x;
  EXPECT_GT(f.Pixel(Px(100), Py(150))[0], f.Pixel(Px(100), Py(150))[2] + 30) << "its colour";
  EXPECT_LT(Sum(f.Pixel(Px(100), Py(120))), 9) << "beside the band";

  // The burst's embers stand above its origin (y grows downward) and not below its floor.
  const std::uint8_t* ember = f.Pixel(Px(100), Py(-60));
  EXPECT_GT(ember[0], 40);
  EXPECT_GT(ember[0], ember[2]);
  EXPECT_LT(Sum(f.Pixel(Px(100), Py(100))), 9);
}

}  // namespace
