// A cut-scene played whole through the scene driver on the manual clock and drawn on OpenGL: a
// script makes a renderer, a camera, a light, a box model walking on a motion, an effect that
// emits billboards and a soft-body host whose cloth hangs from the model; a frame after one
// second is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "scene/gl/scene_device_fixture.h"
#include "platform/files/files.h"
#include "platform/testing/temp_folder.h"
#include "render/model_test_files.h"
#include "scene/effect_curves.h"
#include "scene/effect_particle_blobs.h"
#include "scene/event_scene_driver.h"
#include "scene/scene_models.h"
#include "scene/scene_objects.h"
#include "scene/scene_players.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"
#include "scene/scene_test_files.h"
#include "scene/script_contexts.h"
#include "scene/soft_body_test_blobs.h"

namespace {

using gltest::kH;
using gltest::kW;
using namespace scene_testing;

constexpr std::int32_t kRenderer = 1, kCamera = 2, kLight = 3, kModel = 5, kEffect = 6, kHost = 7;
constexpr std::uint32_t kScript = 1, kBox = 10, kCloth = 20, kMotion = 30, kPackage = 40,
                        kSprites = 50;

std::int32_t F(float v) { return ScriptFloatBits(v); }

class CutSceneGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(scene_gl_testing::PrepareSceneDevice(device));
    ASSERT_TRUE(InitEffectMaths());
    char here[4096];
    ASSERT_GT(GetCurrentDirectory(sizeof here, here), 0u);
    cwd_ = here;
    ASSERT_TRUE(SetCurrentDirectory(folder_.path().c_str()));
    block_ = AllocGameMemory(64, kSceneBlockBytes);
    pool_ = AllocPoolAligned(&GetLoadHeap()->pool, 16, std::uint64_t{kScenePoolUnits} * 16);
    ASSERT_NE(block_, nullptr);
    ASSERT_NE(pool_, nullptr);
    std::memset(block_, 0, kSceneBlockBytes);
    std::memset(pool_, 0, std::uint64_t{kScenePoolUnits} * 16);
    TakeSceneResourceError();
  }
  void TearDown() override {
    if (textures_) {
      textures_->entries[0].frames = nullptr;
      textures_->entriesUsed = 0;
    }
    EndEventScene();
    if (white_) white_->Release();
    ShutdownEventScenes();
    if (block_) FreeGameMemory(block_);
    if (pool_) FreePoolBlock(&GetLoadHeap()->pool, pool_);
    if (!cwd_.empty()) {
      EXPECT_TRUE(SetCurrentDirectory(cwd_.c_str()));
    }
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      UnbindDrawState();
    }
    ShutdownEffectMaths();
    ReleaseModelShaderSet();
    ReleaseShaderLibrary();
    if (device) ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    GlDeviceTest::TearDown();
  }

  static SceneObject* Find(std::int32_t id) {
    return SceneObject::FindById(&GetScriptContexts()->Current().root, id);
  }

  platform::testing::TempFolder folder_;
  std::string cwd_;
  IDirect3DTexture9* white_ = nullptr;
  TextureSet* textures_ = nullptr;  // cell 0 lent the white texture
  void* block_ = nullptr;
  void* pool_ = nullptr;
};

int Red(const platform::Image& image, int x, int y) { return image.Pixel(x, y)[0]; }
int Green(const platform::Image& image, int x, int y) { return image.Pixel(x, y)[1]; }
int Blue(const platform::Image& image, int x, int y) { return image.Pixel(x, y)[2]; }

TEST_F(CutSceneGl, WalkingModelAndItsHangingClothAfterOneSecond) {
  using namespace soft_body_test_blobs;
  // A green box of half-size 20 at (0, 40, 0); the red 4 x 4 sheet hangs from its bone, its
  // pinned top row 25 below the bone (under the box), 30 wide and 30 tall, facing the camera.
  const Bytes box = model_test_files::WriteModelFile(model_test_files::BoxModel(20, 20, 20, 0xFF00FF00u));
  Cloth sheet = GridCloth(4, 4, 1);
  for (Vec4& p : sheet.positions) p = {p.x - 15.0f, p.y - 25.0f, p.z, 1.0f};
  for (Strip& strip : sheet.strips) strip.colours.assign(strip.indexes.size(), 0xFFFF0000u);
  const Bytes cloth = WriteCloth(sheet);
  // The motion carries the model's bone 30 units to +x over a second (60 frames), then on.
  std::vector<std::vector<model_test_files::PacketSpec>> frames(121);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] = {{0, 1, {{0, 0, 0, 0}, {0.5f * static_cast<float>(i), 0, 0, 1}}}};
  const Bytes motion = model_test_files::WriteFrameClip(frames);
  // An empty texture package (its cell 0 is made white below) and an effect whose emitter
  // puts blue billboards 20 wide at the effect's place, 30 a second, still.
  Bytes package(16, 0);
  model_test_files::Put(package, 8, std::uint32_t{16});
  Bytes sprites;
  {
    using namespace effect_test;
    BodyWriter w;
    SystemSpec system;
    system.a = 64;
    system.lifetime = 100.0f;
    system.colour = 0xFF0000FFu;
    system.width = system.height = 20.0f;
    system.slots = SpriteSlots();
    system.program = {{0, 0}, {1, 1}, {2, 2}};  // local position := P, velocity := the emission's
    const std::uint32_t target = AddSystem(w, system);
    SpawnerSpec spawner;
    spawner.target = target;
    spawner.count = AddConstant(w, 1.0f);
    const std::uint32_t spawnerAt = AddSpawner(w, spawner);
    EmitterSpec emitter;
    emitter.rate = 30.0f;
    emitter.spawners = {spawnerAt};
    const std::uint32_t emitterAt = AddEmitter(w, emitter);
    const std::vector<std::uint32_t> lists[4] = {{emitterAt}, {spawnerAt}, {target}, {}};
    const std::vector<std::uint8_t> blob = BlobWithBody(w.Finish(lists));
    sprites.assign(blob.begin(), blob.end());
  }

  Script s;
  s.Native(0, 0, {kBox}).Native(0, 0, {kCloth}).Native(0, 0, {kMotion}).Native(0, 3, {kMotion});
  s.Native(0, 0, {kPackage}).Native(0, 0, {kSprites});
  s.Native(0, 1, {kRenderer, kSceneRenderer}).Native(0, 1, {kCamera, kSceneCamera});
  s.Native(0, 1, {kLight, kSceneLight}).Native(0, 1, {kModel, kSceneModel});
  s.Native(0, 1, {kHost, kSceneSoftBodyHost}).Native(0, 1, {kEffect, kSceneEffect});
  for (std::int32_t child : {kCamera, kLight, kModel, kHost, kEffect}) s.Native(0, 2, {kRenderer, child});
  // Set-up commands read the resources being prepared: the init part's.
  s.Command(kRenderer, 0);
  s.Command(kCamera, 0);
  s.Command(kLight, 0);
  s.Command(kModel, 0, {static_cast<std::int32_t>(kBox), static_cast<std::int32_t>(kPackage)});
  s.Command(kHost, 0, {static_cast<std::int32_t>(kCloth)});
  s.Command(kEffect, 0, {static_cast<std::int32_t>(kSprites), static_cast<std::int32_t>(kPackage)});
  s.Main();
  s.Command(kRenderer, 2, {kCamera});
  s.Command(kRenderer, 3, {kLight});
  s.Command(kCamera, 3, {F(0.0f), F(20.0f), F(300.0f)});
  s.Command(kCamera, 4, {F(0.0f), F(20.0f), F(0.0f)});
  // Light 0 falls along -z onto the faces turned to the camera; the others are dark.
  s.Command(kLight, 4, {0, F(0.0f), F(0.0f), F(-1.0f)});
  s.Command(kLight, 6, {0, F(1.0f), F(1.0f), F(1.0f)});
  s.Command(kLight, 6, {1, F(0.0f), F(0.0f), F(0.0f)});
  s.Command(kLight, 6, {2, F(0.0f), F(0.0f), F(0.0f)});
  s.Command(kLight, 7, {F(0.3f), F(0.3f), F(0.3f)});
  s.Command(kModel, 7, {F(0.0f), F(40.0f), F(0.0f)});
  s.Command(kModel, 4, {static_cast<std::int32_t>(kMotion), F(0.0f)});
  s.Command(kEffect, 6, {F(-40.0f), F(40.0f), F(0.0f)});
  s.Command(kEffect, 3, {1});
  s.Command(kHost, 4, {kModel, 0});
  s.Set(0, 1).Wait(100.0f);
  WriteFile(folder_ / "media/data/etc/resource.bin",
            MakeResourceFile({{kScript, s.Blob()}, {kBox, box}, {kCloth, cloth}, {kMotion, motion},
                                {kPackage, package}, {kSprites, sprites}}));

  ASSERT_EQ(StartEventScene(block_, kSceneBlockUnits, pool_, kScenePoolUnits, kScript, 0), 0);
  for (int frame = 0; frame < 60; ++frame) ASSERT_EQ(TickEventScene(1.0f / 60), 1) << frame;
  ASSERT_EQ(GetScriptContexts()->Current().vm.stack()[kResultSlot], 1) << "the script ran";

  auto* camera = static_cast<SceneCamera*>(Find(kCamera));
  ASSERT_NE(camera, nullptr);
  auto* renderer = static_cast<SceneRenderer*>(Find(kRenderer));
  ASSERT_NE(renderer, nullptr);
  TextureSet* textures = renderer->context.Textures()->Set();
  ASSERT_NE(textures, nullptr);
  ASSERT_EQ(textures->entriesUsed, 0u) << "the package is empty";
  white_ = SolidTexture(D3DFMT_A8R8G8B8, {0xFF, 0xFF, 0xFF, 0xFF});
  textures_ = textures;
  textures->entries[0].frames = &white_;
  textures->entriesUsed = 1;
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);  // as the renderer's own test: the box's winding
  DrawEventScene();
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const platform::Image frame = Frame();
  auto screen = [&](float x, float y, float z) {
    const Vec4 c = Vec4Transform({x, y, z, 1}, camera->view.viewProjection);
    return std::pair<int, int>{static_cast<int>((c.x / c.w + 1) * kW / 2),
                               static_cast<int>((1 - c.y / c.w) * kH / 2)};
  };
  // The box's front face, carried 30 to +x by its motion: green, lit; its old place is empty.
  const auto [boxX, boxY] = screen(30.0f, 40.0f, 20.0f);
  EXPECT_GT(Green(frame, boxX, boxY), 200);
  EXPECT_LT(Red(frame, boxX, boxY), 40);
  const auto [leftX, leftY] = screen(-15.0f, 40.0f, 20.0f);
  EXPECT_EQ(Green(frame, leftX, leftY), 0);
  // The sheet hangs from the moved bone: red at its middle (x 30), nothing where it began or
  // below it.
  const auto [clothX, clothY] = screen(30.0f, 0.0f, 0.0f);
  EXPECT_GT(Red(frame, clothX, clothY), 40);
  EXPECT_LT(Green(frame, clothX, clothY), 20);
  EXPECT_LT(Blue(frame, clothX, clothY), 20);
  const auto [oldX, oldY] = screen(-10.0f, 0.0f, 0.0f);
  EXPECT_EQ(Red(frame, oldX, oldY) + Green(frame, oldX, oldY), 0);
  // The billboards where the effect stands: blue.
  const auto [effectX, effectY] = screen(-40.0f, 40.0f, 0.0f);
  EXPECT_GT(Blue(frame, effectX, effectY), 200);
  EXPECT_LT(Red(frame, effectX, effectY) + Green(frame, effectX, effectY), 40);
  const auto [belowX, belowY] = screen(30.0f, -25.0f, 0.0f);
  EXPECT_EQ(Red(frame, belowX, belowY), 0) << "the sheet ends 30 below its top row";
}

}  // namespace
