// The stage's main pass on OpenGL: a 3 x 2-cell terrain of one-layer cells, a two-layer cell
// and an undrawn cell, seen from above under the culling the pass finds; the vertex colours
// doubled by the white texture and lit by the stage's light colour, the second layer blended over
// the first by its vertex alpha, and the clear colour where no cell is drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "battle/stage/stage_test_files.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/stage_draw_passes.h"
#include "render/terrain_drawing.h"
#include "render/views.h"

namespace {

using namespace stage_testing;

class StageDrawGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    view.backBufferWidth = static_cast<std::int32_t>(gltest::kW);
    view.backBufferHeight = static_cast<std::int32_t>(gltest::kH);
    PublishAppView(&view);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    InitViewEnvironments();
    InitCameras();
    textures[0] = SolidTexture(D3DFMT_A8R8G8B8, {0xFF, 0xFF, 0xFF, 0xFF});  // white
    textures[1] = SolidTexture(D3DFMT_A8R8G8B8, {0xFF, 0x00, 0x00, 0xFF});  // blue
    g_StageTextures = textures;
    g_StageTextureCount = 2;
    ResetStageTextureCache();
  }
  void TearDown() override {
    g_StageTextures = nullptr;
    g_StageTextureCount = 0;
    ResetStageTextureCache();
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      device->SetTexture(0, nullptr);
      device->SetStreamSource(0, nullptr, 0, 0);
      for (IDirect3DTexture9* t : textures)
        if (t) t->Release();
    }
    ReleaseShaderLibrary();
    InitCameras();
    InitViewEnvironments();
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  // The pixel of a world point through the view-projection the pass uploaded (c10-c13).
  void PixelOf(float x, float z, int* px, int* py) {
    float rows[4][4];
    device->GetVertexShaderConstantF(kRegViewProjection, &rows[0][0], 4);
    const float p[4] = {x, 0.0f, z, 1.0f};
    float clip[4];
    for (int r = 0; r < 4; ++r)
      clip[r] = rows[r][0] * p[0] + rows[r][1] * p[1] + rows[r][2] * p[2] + rows[r][3] * p[3];
    *px = static_cast<int>((clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(gltest::kW));
    *py = static_cast<int>((1.0f - clip[1] / clip[3]) * 0.5f * static_cast<float>(gltest::kH));
  }
  gltest::Rgba CellCentre(int cx, int cz) {
    int x = 0, y = 0;
    PixelOf(500.0f * static_cast<float>(cx) + 250.0f, 500.0f * static_cast<float>(cz) + 250.0f, &x,
            &y);
    EXPECT_TRUE(x >= 0 && y >= 0 && x < static_cast<int>(gltest::kW) &&
                y < static_cast<int>(gltest::kH))
        << cx << " " << cz << " at " << x << " " << y;
    return At(std::clamp(x, 0, static_cast<int>(gltest::kW) - 1),
              std::clamp(y, 0, static_cast<int>(gltest::kH) - 1));
  }

  AppView view;
  IDirect3DTexture9* textures[2] = {};
};

TEST_F(StageDrawGl, MainPassDrawsTheTerrainCellsAndTheirLayers) {
  PlacedTerrain terrain{FlatTerrain(3, 2, 0.0f)};
  for (TerrainVertex& v : terrain.terrain.vertices) {
    v.attribute = 1;
    v.colour[0] = 0x40;  // red
    v.colour[1] = 0x20;
    v.colour[2] = 0x10;
    for (std::uint8_t& a : v.alpha) a = 64;
  }
  // Cell (0, 1) has a second layer (tiling 1, blue); cell (1, 1) is not drawn.
  terrain.terrain.At(0, 1).textureWord = 1u << 16 | kTerrainTwoLayers;
  terrain.terrain.At(1, 1).attribute = 0;
  const TerrainTiling tilings[2] = {{0, 0, 0, 0, 1, 1, 100, 100, 0, 0},
                                    {1, 0, 0, 0, 1, 1, 100, 100, 0, 0}};
  const float quads[8] = {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f, 0.9f};
  terrain.terrain.header.tilingCount = 2;
  terrain.terrain.header.uvQuadCount = 1;
  g_TerrainTilings = reinterpret_cast<const std::uint8_t*>(tilings);
  g_TerrainUvQuads = reinterpret_cast<const std::uint8_t*>(quads);

  g_Cameras[0].viewportX = g_Cameras[0].viewportY = 0;
  g_Cameras[0].viewportWidth = static_cast<std::int32_t>(gltest::kW);
  g_Cameras[0].viewportHeight = static_cast<std::int32_t>(gltest::kH);
  SetCameraEye(0, {750, -2600, 300, 1});
  SetCameraTarget(0, {750, 0, 500, 1});
  SetViewFogNear(0, 30000.0f);
  SetViewFogFar(0, 40000.0f);
  UpdateViewFogCoefficients(0);
  ApplyCameraViewport(0);
  // The frame's states around the pass: clockwise culling as the view overlays drawn before the
  // pass leave it (the terrain, seen from above, winds clockwise), and the dim ambient the last
  // figure drawn left in the shaders' colour register. The terrain takes the stage's light
  // colour of the view instead: here full red and blue, half green.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  const float figureAmbient[4] = {0.3f, 0.3f, 0.3f, 1};
  device->SetVertexShaderConstantF(kRegAmbient, figureAmbient, 1);
  const StageLightBlock savedLights = g_StageLightCopies[0];
  g_StageLightCopies[0].vectors[7] = {1, 0.5f, 1, 0};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000050u, 1.0f, 0),
            D3D_OK);
  DrawStageMainPass(0);
  g_StageLightCopies[0] = savedLights;
  EXPECT_RGB(CellCentre(0, 0), 0x80, 0x20, 0x20);
  EXPECT_RGB(CellCentre(2, 0), 0x80, 0x20, 0x20);
  EXPECT_RGB(CellCentre(2, 1), 0x80, 0x20, 0x20);
  EXPECT_RGB(CellCentre(1, 1), 0, 0, 0x50);  // not drawn: the clear colour
  // Blue at a quarter (vertex alpha 64 of 255) over the first layer.
  const gltest::Rgba blended = CellCentre(0, 1);
  EXPECT_NEAR(blended.r, 0x80 * 3 / 4, 3);
  EXPECT_NEAR(blended.g, 0x20 * 3 / 4, 3);
  EXPECT_NEAR(blended.b, 0x20, 3);
  g_TerrainTilings = g_TerrainUvQuads = nullptr;
}

}  // namespace
