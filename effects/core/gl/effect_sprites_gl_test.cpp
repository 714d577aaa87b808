// Effect sprites drawn on OpenGL and read back: the blend kinds over a known background, two
// overlapping depth-sorted sprites, a fogged sprite and a screen sprite in split screen.
#include <gtest/gtest.h>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

class EffectSpritesGl : public gltest::GlDeviceTest {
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
    InitViewEnvironments();
    InitCameras();
    g_BattleFlags = 0;
    // Camera 0 at the origin looking along +z without perspective: 100 units to the view's
    // edge, depth 10000 to 1; view space is world space.
    CameraRecord& camera = g_Cameras[0];
    camera.pitch = camera.yaw = 0;
    camera.view.viewProjection = MatrixScaling(0.01f, 0.01f, 0.0001f);
    g_CameraViewMatrices[0] = g_CameraViews[0] = MatrixIdentity();
    g_CameraProjections[0] = g_CameraCullMatrices[0] = camera.view.viewProjection;
    g_CurrentCameraIndex = 0;
    SetCameraShaderConstants(0);
    g_ViewFog[0].fogFar = 5000;
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF646464u, 1.0f, 0),
              D3D_OK);
  }
  void TearDown() override {
    g_BattleFlags = 0;
    g_CurrentCameraIndex = 0;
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

  // A live, untextured sprite of the pool: world units, a colour, a blend kind.
  EffectObject* Sprite(int pool, float x, float y, float z, float size, int r, int g, int b,
                       int kind) {
    EffectObject* s = AllocEffectObject(pool);
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    InitEffectSprite(s, {x, y, z, 1}, size, size, 46, 128);
    SetEffectSpriteColor(s, r, g, b, 128);
    s->blendKind = static_cast<std::uint8_t>(kind);
    s->header.state = kEffectLive;
    return s;
  }
  // The pixel of a world point on the 64 x 64 view.
  gltest::Rgba AtWorld(float x, float y) {
    const int px = static_cast<int>((x * 0.01f + 1) * 32);
    const int py = static_cast<int>((1 - y * 0.01f) * 32);
    return At(px, py);
  }

  AppView app;
};

void ExpectNear(const gltest::Rgba& got, int r, int g, int b, const char* what) {
  EXPECT_NEAR(got.r, r, 3) << what;
  EXPECT_NEAR(got.g, g, 3) << what;
  EXPECT_NEAR(got.b, b, 3) << what;
}

TEST_F(EffectSpritesGl, BlendKindsDepthOrderFogAndSplitScreenOnTheScreen) {
  // Colour (200, 40, 0) at alpha 128 (about a half) over grey 100. Untextured sprites take
  // the vertex colour as it is.
  const int kinds[5] = {0, 1, 2, 3, 7};
  for (int i = 0; i < 5; ++i) Sprite(2, -80.0f + 40 * i, 60, 1000, 20, 200, 40, 0, kinds[i]);
  // Two opaque depth-sorted sprites overlapping: drawn nearest first, without depth writes.
  Sprite(1, -45, -40, 1000, 40, 250, 0, 0, 0);
  Sprite(1, -25, -40, 2000, 40, 0, 0, 250, 0);
  // An opaque fogged sprite under a fog that covers all: the fog colour.
  g_ViewFog[0].fogBias = 0;
  g_ViewFog[0].fogScale = 0;
  SetViewFogColour(0, 0, 200, 0);
  EffectObject* fogged = Sprite(2, 60, -40, 1000, 20, 200, 40, 0, 0);
  ShowEffectSprite(fogged);

  DrawEffectObjects(0, 0);

  ExpectNear(AtWorld(-80, 60), 200, 40, 0, "kind 0");
  ExpectNear(AtWorld(-40, 60), 200, 120, 100, "kind 1");
  ExpectNear(AtWorld(0, 60), 150, 70, 50, "kind 2");
  ExpectNear(AtWorld(40, 60), 0, 80, 100, "kind 3");
  ExpectNear(AtWorld(80, 60), 0, 0, 0, "kind 7");
  ExpectNear(AtWorld(-60, -40), 250, 0, 0, "near sprite alone");
  ExpectNear(AtWorld(-35, -40), 0, 0, 250, "overlap: the farther, drawn last");
  ExpectNear(AtWorld(-10, -40), 0, 0, 250, "far sprite alone");
  ExpectNear(AtWorld(60, -40), 0, 200, 0, "fogged");
  ExpectNear(AtWorld(20, 0), 100, 100, 100, "background");

  // A screen sprite of 20 x 20 at (32, 32) in split screen under camera 1: half height,
  // moved a quarter of the screen up.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF646464u, 1.0f, 0),
            D3D_OK);
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  g_CurrentCameraIndex = 1;
  EffectObject* screen = Sprite(2, 32, 32, 0, 20, 0, 0, 250, 0);
  screen->centre.z = 1.0f;
  screen->draw = DrawEffectSpriteScreen;
  // Its callers draw it without a vertex shader, as the walk and the flare do.
  SetDefaultEffectRenderStates();
  ResetBlendPresetCache();
  ClearVertexShader();
  DrawEffectSpriteScreen(screen, 0);
  ExpectNear(At(32, 16), 0, 0, 250, "the sprite's middle, 16 rows up");
  ExpectNear(At(32, 12), 0, 0, 250, "inside the halved height");
  ExpectNear(At(32, 9), 100, 100, 100, "above the halved height");
  ExpectNear(At(32, 24), 100, 100, 100, "below the halved height");
  ExpectNear(At(32, 32), 100, 100, 100, "the unmoved place");
}

}  // namespace
