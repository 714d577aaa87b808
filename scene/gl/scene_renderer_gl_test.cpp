// A scene drawn on OpenGL through its renderer: a camera, a slanting light, a box over a plane
// with planar shadows, and a screen filter fading from black; read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "scene/gl/scene_device_fixture.h"
#include "scene/gl/scene_effect_gl_fixture.h"
#include "render/model_test_files.h"
#include "scene/scene_models.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"

namespace {

using gltest::kH;
using gltest::kW;
using model_test_files::Bytes;
using scenegl::Arg;
using scenegl::kUnits;

// One block of kUnits * 4 units of 16 bytes backs the whole scene: the first quarter is heap, the
// next is second, and the last half is the registry. The tests build objects with Make, drive them
// with Cmd, put model files into the registry with AddModel and read frames back with DrawFrame.
class SceneRendererGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be checked here
    // before the device is used.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(scene_gl_testing::PrepareSceneDevice(device));
    memory = static_cast<std::uint8_t*>(AllocGameSpace(std::size_t{kUnits} * 16 * 4, 4096));
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(InitPool(&heap, memory, kUnits));
    ASSERT_TRUE(InitPool(&second, memory + std::size_t{kUnits} * 16, kUnits));
    ASSERT_TRUE(registry.Init(memory + std::size_t{kUnits} * 32, kUnits * 2));
    SetSceneRegistry(&registry);
    root.Init(&heap, &second);
  }
  void TearDown() override {
    // The objects go first, while the registry is still set. gtest runs TearDown even after a
    // fatal failure in SetUp, which is why the device is tested for null further down.
    ReleaseSceneObjects(&root);
    SetSceneRegistry(nullptr);
    SetSceneObjectHeaps(nullptr, nullptr);
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      UnbindDrawState();
    }
    ReleaseModelShaderSet();
    ReleaseShaderLibrary();
    if (device) ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    GlDeviceTest::TearDown();
  }

  // The id given here is how later commands name the object: the test passes 2, 3 and 4 to the
  // renderer to mean its camera, light and filter.
  SceneObject* Make(std::int32_t type, std::int32_t id, SceneObject* parent) {
    SceneObject* o = CreateSceneObject(&root, type);
    EXPECT_NE(o, nullptr);
    o->id = id;
    SceneObject::AttachChild(&root, o, parent);
    return o;
  }
  // Lays the arguments out as a script stack, the first one on top. For {0, 1.0f, -1.0f, 0.0f} the
  // stack has 5 slots: slot 4 holds 0, slot 3 the bits of 1.0f, slot 1 those of 0.0f, and top is
  // 4. Slot 0 stays zero, so a call without arguments still has a stack to point at.
  int Cmd(SceneObject* o, std::int32_t command, std::initializer_list<Arg> args = {}) {
    std::vector<std::int32_t> stack(args.size() + 1, 0);
    std::size_t i = args.size();
    for (const Arg& a : args) stack[i--] = a.bits;
    bool fault = false;
    const auto top = static_cast<std::int64_t>(args.size());
    std::int32_t result = 0;
    return o->Command(&result, command, ScriptArgs(stack.data(), top, top, &fault));
  }
  // The caller's bytes are a temporary, so the file is copied into the heap, 16-byte aligned, and
  // the entry points at that copy. The entry itself comes from the pool of the same bank it is
  // inserted into.
  void AddModel(std::uint32_t id, const Bytes& bytes) {
    auto* data = static_cast<std::uint8_t*>(AllocPoolAligned(&heap, 16, bytes.size()));
    std::memcpy(data, bytes.data(), bytes.size());
    auto* entry = static_cast<RegistryEntry*>(
        AllocPoolZeroed(registry.BankPool(registry.OtherBank()), sizeof(RegistryEntry)));
    entry->id = id;
    entry->data = data;
    entry->size = static_cast<std::uint32_t>(bytes.size());
    registry.Insert(registry.OtherBank(), entry);
  }
  // Clearing colour, depth and stencil keeps the second frame free of anything the first one left.
  // Culling is off, so the winding of the faces does not matter.
  platform::Image DrawFrame() {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0xFF000000u, 1.0f, 0),
              D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawSceneObjects(&root, 0);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return Frame();
  }

  std::uint8_t* memory = nullptr;
  Pool heap{}, second{};
  SceneResourceRegistry registry;
  SceneRootObject root;
};

int Grey(const platform::Image& image, int x, int y) {
  const std::uint8_t* p = image.Pixel(x, y);
  return (p[0] + p[1] + p[2]) / 3;
}

TEST_F(SceneRendererGl, LitBoxOverAPlaneWithItsShadowAndAHalfFade) {
  auto* renderer = Make(kSceneRenderer, 1, nullptr);
  auto* camera = static_cast<SceneCamera*>(Make(kSceneCamera, 2, renderer));
  auto* light = Make(kSceneLight, 3, renderer);
  auto* filter = Make(kSceneScreenFilter, 4, renderer);
  ASSERT_EQ(Cmd(renderer, 0), 1);
  ASSERT_EQ(Cmd(camera, 0), 1);
  ASSERT_EQ(Cmd(light, 0), 1);
  ASSERT_EQ(Cmd(filter, 0), 1);
  ASSERT_EQ(Cmd(renderer, 2, {2}), 1);
  ASSERT_EQ(Cmd(renderer, 3, {3}), 1);
  ASSERT_EQ(Cmd(renderer, 8, {4}), 1);
  ASSERT_EQ(Cmd(camera, 3, {0.0f, 250.0f, 400.0f}), 1);
  ASSERT_EQ(Cmd(camera, 4, {0.0f, 0.0f, 0.0f}), 1);
  // Light 0 falls down and to +x; the others are dark.
  ASSERT_EQ(Cmd(light, 4, {0, 1.0f, -1.0f, 0.0f}), 1);
  ASSERT_EQ(Cmd(light, 6, {0, 1.0f, 1.0f, 1.0f}), 1);
  ASSERT_EQ(Cmd(light, 6, {1, 0.0f, 0.0f, 0.0f}), 1);
  ASSERT_EQ(Cmd(light, 6, {2, 0.0f, 0.0f, 0.0f}), 1);
  ASSERT_EQ(Cmd(light, 7, {0.2f, 0.2f, 0.2f}), 1);
  ASSERT_EQ(Cmd(renderer, 11, {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}), 1);

  AddModel(10, model_test_files::WriteModelFile(model_test_files::BoxModel(40, 40, 40)));
  AddModel(11, model_test_files::WriteModelFile(model_test_files::BoxModel(300, 0.5f, 300)));
  auto* box = static_cast<SceneModel*>(Make(kSceneModel, 5, renderer));
  auto* plane = static_cast<SceneModel*>(Make(kSceneModel, 6, renderer));
  ASSERT_EQ(Cmd(box, 0, {10, 0}), 1);
  ASSERT_EQ(Cmd(plane, 0, {11, 0}), 1);
  // The model sizes are half extents: a half height of 40 centred on y = 41 spans 1 to 81, just
  // over the slab's top at 0.5.
  ASSERT_EQ(Cmd(box, 7, {0.0f, 41.0f, 0.0f}), 1);
  ASSERT_EQ(Cmd(box, 22, {1}), 1);
  UpdateSceneObjects(&root, 1.0f / 60);

  // Screen places of world points.
  auto screen = [&](float x, float y, float z) {
    // Clip space to pixels: -1..1 becomes 0..kW across, and y is flipped because rows count
    // downwards. The matrix is read from the camera at each call, so the calls come after the
    // update.
    const Vec4 c = Vec4Transform({x, y, z, 1}, camera->view.viewProjection);
    return std::pair<int, int>{static_cast<int>((c.x / c.w + 1) * kW / 2),
                               static_cast<int>((1 - c.y / c.w) * kH / 2)};
  };
  const platform::Image lit = DrawFrame();
  const auto [boxX, boxY] = screen(0, 81, 0);            // the box's top
  // The light moves one unit to +x for each unit it falls. The box's top, x -40..40 at y = 81,
  // drops 80.5 to the slab and lands on x 40.5..120.5, so x = 100 is inside the shadow.
  const auto [shadowX, shadowY] = screen(100, 0.5f, 0);  // the plane in the box's shadow
  const auto [planeX, planeY] = screen(-150, 0.5f, 0);   // the plane in the light
  const int boxGrey = Grey(lit, boxX, boxY);
  const int shadowGrey = Grey(lit, shadowX, shadowY);
  const int planeGrey = Grey(lit, planeX, planeY);
  // n . l = 0.707 for the tops: 0.707 + 0.2 ambient.
  EXPECT_NEAR(boxGrey, 231, 12);
  // 0.907 * 255 is about 231. The slab's top faces up like the box's, so both have the same level.
  EXPECT_NEAR(planeGrey, 231, 12);
  EXPECT_LT(shadowGrey, planeGrey / 2);

  // Fading from black: half way the frame is half as bright.
  ASSERT_EQ(Cmd(filter, 2, {1.0f, 0, 0}), 1);
  UpdateSceneObjects(&root, 0.5f);
  const platform::Image faded = DrawFrame();
  // Half of the one-second fade has passed. Multiplying before the integer division matters: 231 *
  // 128 / 255 gives 115, while 128 / 255 alone would be 0.
  EXPECT_NEAR(Grey(faded, boxX, boxY), boxGrey * 128 / 255, 4);
  EXPECT_NEAR(Grey(faded, planeX, planeY), planeGrey * 128 / 255, 4);
}

}  // namespace
