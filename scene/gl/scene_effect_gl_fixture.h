// The base of the scene effects' display tests: game heaps, the shader library and model
// shader set, the effect maths, the scene registry and object heaps in game space, and a white
// texture; a synthetic effect file is staged and drawn by the scene renderer.
#pragma once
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
#include "scene/gl/scene_device_fixture.h"
#include "scene/effect_curves.h"
#include "scene/effect_emitters.h"
#include "scene/effect_particle_blobs.h"
#include "scene/effect_particles.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"

namespace scenegl {

using gltest::kH;
using gltest::kW;

constexpr std::uint32_t kUnits = 0x40000;

struct Arg {
  Arg(int v) : bits(v) {}  // NOLINT: arguments read as in a script
  Arg(float v) : bits(ScriptFloatBits(v)) {}
  std::int32_t bits;
};

class SceneEffectGlTest : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(scene_gl_testing::PrepareSceneDevice(device));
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
      UnbindDrawState();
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
  // A renderer with a camera at z 400 looking at the origin; cell 0 of the effects' texture set
  // is white, so a sprite shows its own colour.
  void StageView() {
    renderer = static_cast<SceneRenderer*>(Make(kSceneRenderer, 1, nullptr));
    camera = static_cast<SceneCamera*>(Make(kSceneCamera, 2, renderer));
    ASSERT_EQ(Cmd(renderer, 0), 1);
    ASSERT_EQ(Cmd(camera, 0), 1);
    ASSERT_EQ(Cmd(renderer, 2, {2}), 1);
    ASSERT_EQ(Cmd(camera, 3, {0.0f, 0.0f, 400.0f}), 1);
    ASSERT_EQ(Cmd(camera, 4, {0.0f, 0.0f, 0.0f}), 1);
    set = renderer->context.Textures()->Set();
    ASSERT_NE(set, nullptr);
    set->entries[0].frames = &white;
    set->entriesUsed = 1;
  }
  // Where a world point lands in the window, through the staged camera.
  std::pair<int, int> ScreenPoint(float x, float y, float z) const {
    const Vec4 c = Vec4Transform({x, y, z, 1}, camera->view.viewProjection);
    return {static_cast<int>((c.x / c.w + 1) * kW / 2), static_cast<int>((1 - c.y / c.w) * kH / 2)};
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
  SceneRenderer* renderer = nullptr;
  SceneCamera* camera = nullptr;
};

}  // namespace scenegl
