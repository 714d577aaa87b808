// A ribbon of a synthetic effect drawn on OpenGL by the scene renderer along a straight trail:
// its colour between its two edges, nothing outside them; read back.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_sets.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "scene/effect_curves.h"
#include "scene/effect_emitters.h"
#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_particles.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"

namespace {

using gltest::kH;
using gltest::kW;

constexpr std::uint32_t kUnits = 0x40000;

struct Arg {
  Arg(int v) : bits(v) {}  // NOLINT: arguments read as in a script
  Arg(float v) : bits(ScriptFloatBits(v)) {}
  std::int32_t bits;
};

class EffectTrailsGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    PublishAppView(nullptr);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateModelShaderSet(), 1);
    ASSERT_TRUE(InitEffectMaths());
    memory = static_cast<std::uint8_t*>(AllocGameSpace(std::size_t{kUnits} * 16 * 4, 4096));
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(InitPool(&heap, memory, kUnits));
    ASSERT_TRUE(InitPool(&second, memory + std::size_t{kUnits} * 16, kUnits));
    ASSERT_TRUE(registry.Init(memory + std::size_t{kUnits} * 32, kUnits * 2));
    SetSceneRegistry(&registry);
    root.Init(&heap, &second);
    white = SolidTexture(D3DFMT_A8R8G8B8, {0xFF, 0xFF, 0xFF, 0xFF});
  }
  void TearDown() override {
    if (set) {
      set->entries[0].frames = nullptr;
      set->entriesUsed = 0;
    }
    ReleaseSceneObjects(&root);
    SetSceneRegistry(nullptr);
    SetSceneObjectHeaps(nullptr, nullptr);
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      device->SetPixelShader(nullptr);
      device->SetVertexShader(nullptr);
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetIndices(nullptr);
      for (DWORD s = 0; s < 2; ++s) device->SetTexture(s, nullptr);
    }
    g_LastTextureSet = nullptr;
    if (white) white->Release();
    ShutdownEffectMaths();
    ReleaseModelShaderSet();
    ReleaseShaderLibrary();
    if (device) ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    GlDeviceTest::TearDown();
  }

  SceneObject* Make(std::int32_t type, std::int32_t id, SceneObject* parent) {
    SceneObject* o = CreateSceneObject(&root, type);
    EXPECT_NE(o, nullptr);
    o->id = id;
    SceneObject::AttachChild(&root, o, parent);
    return o;
  }
  int Cmd(SceneObject* o, std::int32_t command, std::initializer_list<Arg> args = {}) {
    std::vector<std::int32_t> stack(args.size() + 1, 0);
    std::size_t i = args.size();
    for (const Arg& a : args) stack[i--] = a.bits;
    bool fault = false;
    const auto top = static_cast<std::int64_t>(args.size());
    std::int32_t result = 0;
    return o->Command(&result, command, ScriptArgs(stack.data(), top, top, &fault));
  }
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
  IDirect3DTexture9* white = nullptr;
  TextureSet* set = nullptr;
};

TEST_F(EffectTrailsGl, ARibbonFillsTheBandBetweenItsEdges) {
  auto* renderer = static_cast<SceneRenderer*>(Make(kSceneRenderer, 1, nullptr));
  auto* camera = static_cast<SceneCamera*>(Make(kSceneCamera, 2, renderer));
  ASSERT_EQ(Cmd(renderer, 0), 1);
  ASSERT_EQ(Cmd(camera, 0), 1);
  ASSERT_EQ(Cmd(renderer, 2, {2}), 1);
  ASSERT_EQ(Cmd(camera, 3, {0.0f, 0.0f, 400.0f}), 1);
  ASSERT_EQ(Cmd(camera, 4, {0.0f, 0.0f, 0.0f}), 1);
  set = renderer->context.Textures()->Set();
  ASSERT_NE(set, nullptr);
  set->entries[0].frames = &white;
  set->entriesUsed = 1;

  // A red ribbon 40 high (its edge axis is y) from x -100 to its head at x 100.
  using namespace effect_test;
  BodyWriter w;
  TrailSpec t;
  t.kind = 6;
  t.points = 8;
  t.width = 40.0f;
  t.colour = 0xFFFF0000u;
  t.head = {-100, 0, 0, 1};
  const std::uint32_t at = AddTrailSystem(w, t);
  const std::vector<std::uint32_t> lists[4] = {{}, {}, {at}, {}};
  const std::vector<std::uint8_t> blob = BlobWithBody(w.Finish(lists));
  std::int32_t first = -1, count = 0;
  ASSERT_EQ(renderer->context.Effects()->LoadEffectBlob(blob.data(), blob.size(), &first, &count, 0), 1);
  auto* node = static_cast<EffectBodyNode*>(renderer->context.Effects()->GetInstance(first)->nodes[0]);
  void* system = node->Object(kEffectSystems, 0);
  SpawnEffectParticle(system, ParticleSpawnContext{}, 0.0f);
  std::uint8_t* p = NextLiveEffectParticle(system, nullptr);
  ASSERT_NE(p, nullptr);
  // The head has moved on to x 100 since the spawn point was recorded: the update fills the
  // straight line between with points.
  const Vec4 head{100, 0, 0, 1};
  std::memcpy(p + 144, &head, sizeof head);
  const float age = 0.35f;
  std::memcpy(p + 224 + 32, &age, 4);
  UpdateSceneObjects(&root, 1.0f / 60);

  auto screen = [&](float x, float y, float z) {
    const Vec4 c = Vec4Transform({x, y, z, 1}, camera->view.viewProjection);
    return std::pair<int, int>{static_cast<int>((c.x / c.w + 1) * kW / 2),
                               static_cast<int>((1 - c.y / c.w) * kH / 2)};
  };
  auto rgb = [](const platform::Image& img, std::pair<int, int> at) {
    const std::uint8_t* px = img.Pixel(at.first, at.second);
    return std::vector<int>{px[0], px[1], px[2]};
  };
  const platform::Image shown = DrawFrame();
  const std::vector<int> red{255, 0, 0}, black{0, 0, 0};
  for (float x : {-80.0f, -30.0f, 0.0f, 45.0f, 90.0f}) {
    EXPECT_EQ(rgb(shown, screen(x, 20, 0)), red) << x;
    EXPECT_EQ(rgb(shown, screen(x, 60, 0)), black) << x;
    EXPECT_EQ(rgb(shown, screen(x, -20, 0)), black) << x;
  }
  EXPECT_EQ(rgb(shown, screen(130, 20, 0)), black) << "past the head";
  EXPECT_EQ(rgb(shown, screen(-130, 20, 0)), black) << "past the tail";
}

}  // namespace
