// A 4 x 4 cloth at rest under a known frame bone, drawn on OpenGL by a model's first list
// through the soft-body hook, unlit: its vertex colours read back, and its culled side empty.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/draw_nodes.h"
#include "render/model_drawing.h"
#include "render/model_files.h"
#include "render/model_test_files.h"
#include "scene/cloth_instances.h"
#include "scene/scene_objects.h"
#include "scene/soft_body_drawing.h"
#include "scene/soft_body_sets.h"
#include "scene/soft_body_test_blobs.h"

namespace {

using namespace soft_body_test_blobs;

constexpr std::uint32_t kSoftBodyUnits = 0x8000;  // 512 KiB

class SoftBodyGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateModelShaderSet(), 1);
    static void* const block = AllocGameSpace(std::size_t{kSoftBodyUnits} * 16, 4096);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(InitPool(&heap, block, kSoftBodyUnits));
    SetSceneObjectHeaps(&heap, &heap);
  }
  void TearDown() override {
    ReleaseModelSoftBodies(&set);
    if (node) FreeModelClone(node);
    if (model) DestroyModelInstance(model);
    SetSceneObjectHeaps(nullptr, nullptr);
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetIndices(nullptr);
      device->SetVertexShader(nullptr);
      device->SetPixelShader(nullptr);
    }
    ReleaseModelShaderSet();
    ReleaseShaderLibrary();
    if (device) ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    GlDeviceTest::TearDown();
  }

  platform::Image Draw() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    InvalidateShaderPresetCache(255);
    SelectShaderPreset(4, 0, 0);  // unlit: the vertex colour
    DrawModelFirstGroups(node, nullptr, nullptr, kDrawAllGroups);
    device->EndScene();
    return Frame();
  }

  Pool heap{};
  SoftBodySet set{};
  ModelInstance* model = nullptr;
  DrawNode* node = nullptr;
};

TEST_F(SoftBodyGl, ClothAtRestShowsItsColoursOnOneSide) {
  // A model with no groups of its own: only the hook draws.
  model_test_files::ModelSpec spec;
  spec.groups.clear();
  const Bytes file = model_test_files::WriteModelFile(spec);
  model = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(model, nullptr);
  node = CloneModelInstance(model);
  ASSERT_NE(node, nullptr);
  ASSERT_GE(node->boneCount, 1);
  // The frame bone places the sheet's (0, 0) corner at (-15, 15): x -15..15, y 15..-15.
  node->bones[0] = MatrixIdentity();
  node->bones[0].m[3][0] = -15.0f;
  node->bones[0].m[3][1] = 15.0f;

  // Rows of the 4 x 4 sheet 10 units apart: left half red, right half blue, strips culled
  // clockwise.
  Cloth cloth = GridCloth(4, 4, 1);
  for (Strip& s : cloth.strips) {
    s.cullBits = 0x40;
    s.colours.clear();
    for (std::size_t i = 0; i < s.indexes.size(); ++i)
      s.colours.push_back(s.indexes[i] % 4 < 2 ? 0xFFFF0000u : 0xFF0000FFu);
  }
  const Bytes bytes = WriteCloth(cloth);
  auto* blob = static_cast<std::uint8_t*>(AllocPoolAligned(&heap, 16, bytes.size()));
  ASSERT_NE(blob, nullptr);
  std::memcpy(blob, bytes.data(), bytes.size());
  auto* c = static_cast<ClothInstance*>(AttachSoftBody(&set, blob, bytes.size(), 0));
  ASSERT_NE(c, nullptr);
  AttachSoftBodyHook(&set, node);
  BindModelSource(&set, node, 0);
  ResetClothToRest(c);
  WriteClothStrips(c);

  // World x, y over +-32 fill the 64 x 64 screen.
  ViewTransform camera{};
  camera.view = MatrixIdentity();
  camera.viewProjection = MatrixScaling(1 / 32.0f, 1 / 32.0f, 0.01f);
  camera.viewProjection.m[3][2] = 0.5f;
  UploadViewShaderConstants(&camera);

  const platform::Image front = Draw();
  auto at = [](const platform::Image& img, int x, int y) {
    const std::uint8_t* p = img.Pixel(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
  // Particle columns 0 and 1 (x -15..-5) are red and 2, 3 (x 5..15) blue; between them the
  // colours blend. Pixels: x = 32 + world x, y = 32 - world y.
  EXPECT_EQ(at(front, 19, 32), red);
  EXPECT_EQ(at(front, 24, 20), red);
  EXPECT_EQ(at(front, 44, 32), blue);
  EXPECT_EQ(at(front, 40, 45), blue);
  EXPECT_EQ(at(front, 32, 8), black) << "above the sheet";
  EXPECT_EQ(at(front, 32, 56), black) << "below the sheet";
  EXPECT_EQ(at(front, 4, 32), black) << "left of the sheet";

  // Mirrored in x the sheet turns its other face to the camera: culled.
  node->bones[0].m[0][0] = -1.0f;
  node->bones[0].m[3][0] = 15.0f;
  const platform::Image back = Draw();
  for (int y = 8; y < 56; y += 4)
    for (int x = 8; x < 56; x += 4) EXPECT_EQ(at(back, x, y), black) << x << "," << y;
  // With culling off in the data the same pose shows the colours again, mirrored.
  for (std::uint32_t i = 0; i < c->passA.count; ++i)
    const_cast<std::uint8_t*>(c->passA.items[i]->entry)[8] = 0;
  const platform::Image again = Draw();
  EXPECT_EQ(at(again, 44, 32), red);
  EXPECT_EQ(at(again, 19, 32), blue);
}

}  // namespace
