// The sun's occlusion factor from OpenGL's occlusion queries: the sun sprite drawn behind a
// quad that hides part of it.
#include <gtest/gtest.h>

#include <string>

#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/resume_marker.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/stand_in_calls.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/lens_flare.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/sun_table.h"
#include "render/views.h"

namespace {

class LensFlareGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    PublishAppView(&app);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ClearStandIns();
    SetCurrentMapId(0);
    InitViewEnvironments();
    InitCameras();
    // Camera 0 at the origin looks along z without perspective: 100 units to 32 pixels, the
    // far fog distance of 5000 at depth 0.5.
    CameraRecord& camera = g_Cameras[0];
    camera.eye = {0, 0, 0, 1};
    camera.view.view = MatrixIdentity();
    camera.view.viewProjection = MatrixScaling(0.01f, 0.01f, 0.0001f);
    g_ViewFog[0].fogFar = 5000;
    InitStageLensFlare();
    ASSERT_EQ(g_FlareOcclusion.available, 1);
    ASSERT_NE(g_FlareOcclusion.total, nullptr);
    ASSERT_NE(g_FlareOcclusion.visible, nullptr);
    // Straight ahead, so drawn at (0, 0, 5000): a square of 100 units covers pixels 16-47.
    g_SunPositions[0] = {0, 0, 10000, 0};
    EffectObject& sun = g_SunSprites[0];
    GetSunWorldPoint(&sun.centre, 0);
    sun.scale.x = sun.scale.y = 100.0f / GetEffectSpriteWidth(&sun);
    // What the camera code gives the effects: the shaders' view and projection, and the
    // matrices of their visibility tests.
    SetCameraShaderConstants(0);
    g_CameraViews[0] = MatrixIdentity();
    g_CameraProjections[0] = g_CameraCullMatrices[0] = camera.view.viewProjection;
    CreateVertexDeclarations(device);
    CreateEffectVertexBuffers();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
    }
    ReleaseFlareOcclusionQueries();
    ReleaseEffectVertexBuffers();
    ReleaseVertexDeclarations(device);
    ClearVertexShader();
    ReleaseShaderLibrary();
    ClearStandIns();
    ResetBattleSession();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  // A quad nearer than the sun over columns [0, right), written into the depth buffer.
  void Occlude(int right) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              D3D_OK);
    if (right <= 0) return;
    ClearVertexShader();
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    ASSERT_EQ(PixelRect(0, 0, right, gltest::kH, 0xFF0000FFu, 0.25f), D3D_OK);
  }

  AppView app;
};

// The factor is the square of the visible share of the sprite's pixels: a sprite half hidden
// gives a quarter.
TEST_F(LensFlareGl, FactorIsTheSquareOfTheShareOfTheSunLeftVisible) {
  struct Case {
    int occluderRight;
    float factor;
  } cases[] = {{0, 1.0f}, {24, 0.5625f}, {32, 0.25f}, {64, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("occluder to column " + std::to_string(c.occluderRight));
    Occlude(c.occluderRight);
    g_FlareOcclusion.factor = g_FlareOcclusion.previousFactor = -1;
    DrawSunSprite(0);
    EXPECT_NEAR(g_FlareOcclusion.factor, c.factor, 0.04f);
    EXPECT_EQ(g_FlareOcclusion.previousFactor, g_FlareOcclusion.factor);
  }
}

}  // namespace
