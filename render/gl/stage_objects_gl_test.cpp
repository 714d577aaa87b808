// Stage objects drawn by the stage passes on OpenGL and read back: a converted two-batch model
// as an opaque group in the base pass, and a list-C group at alpha 64 over it in the two-sided
// pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/combat/combat_battle_state.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/stage/stage_models.h"
#include "battle/stage/stage_objects.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/stage_passes.h"
#include "render/views.h"

namespace {

using namespace stage_model_testing;

// A fan of four corners (x, y) in one colour, clockwise on the screen (the two-sided pass
// starts from the model states, which cull counter-clockwise faces).
std::vector<Unit> FanQuad(float x0, float y0, float x1, float y1, float r, float g, float b, bool end) {
  std::vector<Unit> gif{GifTag(4, end, 3, 0x412)};
  const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  for (const auto& c : corners) AddVertex(&gif, {0, 0, r, g, b, 1.0f, c[0], c[1], 0.0f});
  return gif;
}

class StageObjectsGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    PublishAppView(&app);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetCombatBattleState();
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    InitViewEnvironments();
    InitCameras();
    for (StageLightBlock& copy : g_StageLightCopies) copy.vectors[7] = {1.0f, 1.0f, 1.0f, 0.0f};

    // Model 0: a red batch on the left half and a green one on the right; model 1: a white
    // quad over the top half.
    TestModel halves;
    halves.parts = {TestPart{0, 0, 0, 1, 1.0f, {0}}};
    halves.meshes = {Unpacked(Join({TextureTag(0), FanQuad(-100, -100, 0, 100, 255, 0, 0, false),
                                    TextureTag(0), FanQuad(0, -100, 100, 100, 0, 255, 0, true)}))};
    TestModel top;
    top.parts = {TestPart{0, 0, 0, 1, 1.0f, {0}}};
    top.meshes = {Unpacked(FanQuad(-100, 0, 100, 100, 255, 255, 255, true))};
    const Bytes s11 = BuildStageModelSection({halves, top}, 2, {0, 1});
    models = static_cast<std::uint8_t*>(AllocGameMemory(16, s11.size()));
    std::memcpy(models, s11.data(), s11.size());
    const Bytes materials = BuildMaterials({0});
    StageTextureTable textures{};
    ASSERT_TRUE(BindStageModels(models, static_cast<std::uint32_t>(s11.size()), materials.data(),
                                1, &textures));
    storage.resize(std::size_t{kStageObjectBytes} * 8);
    BindStageObjectArray(storage.data(), 8);
    ResetStageObjects();  // the bound slots start neutral
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u);
      ClearVertexShader();
    }
    ResetCombatBattleState();
    ResetStageModelTable();
    FreeGameMemory(models);
    ReleaseShaderLibrary();
    ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }
  // World x and y to the screen, 100 units to the half width, without fog.
  void Camera() {
    Mat4 m{};
    m.m[0][0] = 0.01f;
    m.m[1][1] = 0.01f;
    m.m[3][2] = 0.5f;
    m.m[3][3] = 1.0f;
    const Mat4 t = MatrixTranspose(m);
    device->SetVertexShaderConstantF(10, &t.m[0][0], 4);
    // The two-sided pass uploads camera 0's own matrices.
    g_Cameras[0].view.view = MatrixIdentity();
    g_Cameras[0].view.viewProjection = m;
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  StageObjectGroup* Make(std::uint32_t model, std::uint32_t kind) {
    Vec4 rotation{};
    const std::uint16_t presets[2] = {0, 0};
    return CreateStageObjectGroup(model, {0, 0, 0, 1}, &rotation, {}, 0, 0, presets, 0, 0, kind);
  }

  AppView app;
  std::uint8_t* models = nullptr;
  std::vector<std::uint8_t> storage;
};

TEST_F(StageObjectsGl, OpaqueBatchesAndABlendedGroupOverThem) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
            D3D_OK);
  ASSERT_NE(Make(0, 0), nullptr);
  StageObjectGroup* over = Make(1, 3);
  ASSERT_NE(over, nullptr);
  SetStageObjectGroupColour(over, 0.0f, 0.0f, 1.0f, 64.0f);  // blue at half strength
  Camera();
  DrawStageBaseForView(0);
  const platform::Image base = Frame();
  Camera();
  DrawStageTwoSidedForView(0);
  const platform::Image both = Frame();

  struct Probe {
    int x, y;
    int r, g, b;
    const char* where;
  } probes[] = {
      {16, 48, 255, 0, 0, "lower left: the red batch"},
      {48, 48, 0, 255, 0, "lower right: the green batch"},
      {16, 16, 128, 0, 128, "upper left: blue over red at alpha 64"},
      {48, 16, 0, 128, 128, "upper right: blue over green"},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.where);
    const std::uint8_t* before = base.Pixel(p.x, p.y);
    const std::uint8_t* px = both.Pixel(p.x, p.y);
    if (p.y > 32) {
      EXPECT_NEAR(before[0], p.r, 3);
      EXPECT_NEAR(before[1], p.g, 3);
      EXPECT_NEAR(before[2], p.b, 3);
    }
    EXPECT_NEAR(px[0], p.r, 4);
    EXPECT_NEAR(px[1], p.g, 4);
    EXPECT_NEAR(px[2], p.b, 4);
  }
  // The base pass drew only the opaque group.
  EXPECT_NEAR(base.Pixel(16, 16)[0], 255, 3);
  EXPECT_NEAR(base.Pixel(16, 16)[2], 0, 3);
}

}  // namespace
