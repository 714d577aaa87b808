// The catalogue's display tests: the effects drawn through their walk on OpenGL into a
// 64 x 64 view and read back. Camera 0 sits at the origin looking along +z without
// perspective, so view space is world space scaled; world y runs up the screen; no fog before
// 4000; the pools and the effect quad buffers are made, the generator seeded with 1.
#pragma once
#include <gtest/gtest.h>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/views.h"

namespace catalogue_testing {

class CatalogueGlTest : public gltest::GlDeviceTest {
 public:
  explicit CatalogueGlTest(float scale = 0.00125f) : viewScale(scale) {}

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
    ClearEffectAnchors();
    GameSrand(1);
    // Camera 0 at the origin looking along +z without perspective; view space is world space.
    CameraRecord& camera = g_Cameras[0];
    camera.pitch = camera.yaw = 0;
    camera.forward = {0, 0, 1, 0};
    camera.view.viewProjection = MatrixScaling(viewScale, viewScale, 0.0001f);
    g_CameraViewMatrices[0] = g_CameraViews[0] = MatrixIdentity();
    g_CameraProjections[0] = g_CameraCullMatrices[0] = camera.view.viewProjection;
    g_CurrentCameraIndex = 0;
    SetCameraShaderConstants(0);
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    device->SetTransform(D3DTS_VIEW, &m);
    m._11 = m._22 = viewScale;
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
    ClearEffectAnchors();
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

  int Px(float x) { return static_cast<int>((x * viewScale + 1) * 32); }
  int Py(float y) { return static_cast<int>((1 - y * viewScale) * 32); }
  static int Sum(const std::uint8_t* p) { return p[0] + p[1] + p[2]; }

  const float viewScale;  // view units per world unit: 1 / viewScale from the centre to an edge
  AppView app;
};

}  // namespace catalogue_testing
