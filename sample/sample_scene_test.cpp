// The sample's cut-scene played through the scene driver, as the sequence player plays it, on
// the state device.
#include "sample/sample_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/test_device.h"
#include "platform/files/files.h"
#include "platform/testing/temp_folder.h"
#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_object.h"
#include "scene/effect_particles.h"
#include "scene/event_scene_driver.h"
#include "scene/gl/scene_device_fixture.h"
#include "scene/scene_models.h"
#include "scene/scene_players.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_test_files.h"
#include "scene/script_contexts.h"

namespace {

constexpr std::int32_t kModel = 4, kSparks = 5;  // the cut-scene's object ids

class SampleScene : public platform::d3d9::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(scene_gl_testing::PrepareSceneDevice(device));
    char here[4096];
    ASSERT_GT(GetCurrentDirectory(sizeof here, here), 0u);
    cwd_ = here;
    ASSERT_TRUE(SetCurrentDirectory(folder_.path().c_str()));
    block_ = AllocGameMemory(64, kSceneBlockBytes);
    pool_ = AllocPoolAligned(&GetLoadHeap()->pool, 16, std::uint64_t{kSequencePoolUnits} * 16);
    ASSERT_NE(block_, nullptr);
    ASSERT_NE(pool_, nullptr);
    std::memset(block_, 0, kSceneBlockBytes);
    std::memset(pool_, 0, std::uint64_t{kSequencePoolUnits} * 16);
    TakeSceneResourceError();
  }
  void TearDown() override {
    ShutdownEventScenes();
    if (block_) FreeGameMemory(block_);
    if (pool_) FreePoolBlock(&GetLoadHeap()->pool, pool_);
    if (!cwd_.empty()) {
      EXPECT_TRUE(SetCurrentDirectory(cwd_.c_str()));
    }
    ReleaseModelShaderSet();
    ReleaseShaderLibrary();
    ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    DeviceTest::TearDown();
  }
  static SceneObject* Find(std::int32_t id) {
    return SceneObject::FindById(&GetScriptContexts()->Current().root, id);
  }

  platform::testing::TempFolder folder_;
  std::string cwd_;
  void* block_ = nullptr;
  void* pool_ = nullptr;
};

// The sequence's start hands over to the cut-scene, which plays for its twelve seconds; all along,
// a frame draws the fighter's three boxes and the sparks, which rise round him as he paces.
TEST_F(SampleScene, TheSequenceHandsOverToTwelveSecondsOfTheFighterAndHisSparks) {
  scene_testing::WriteFile(folder_ / "media/data/etc/resource.bin", sample::SceneResourceFile());
  ASSERT_EQ(StartEventScene(block_, kSceneBlockUnits, pool_, kSequencePoolUnits,
                            kSceneSequenceStartScript, 0),
            0);
  // The switch waits for the worker's preparation, which runs on real time.
  for (int i = 0; i < 5000 && GetEventSceneStep() == 0; ++i) {
    ASSERT_EQ(TickEventScene(1.0f / 60), 1);
    if (HANDLE worker = GetScriptWorker()->thread) WaitForSingleObject(worker, 20000);
  }
  ASSERT_EQ(GetEventSceneStep(), 1) << "the cut-scene never took over";

  int frames = 0;
  int checked = 0;
  while (!IsEventSceneFinished() && frames < 2000) {
    ASSERT_EQ(TickEventScene(1.0f / 60), 1);
    ++frames;
    if (frames % 150 != 0) continue;
    SCOPED_TRACE("frame " + std::to_string(frames));
    state->SetRecording(true);
    state->ClearDraws();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    DrawEventScene();
    ASSERT_EQ(device->EndScene(), D3D_OK);
    state->SetRecording(false);
    UINT fighter = 0, sparks = 0;
    for (const auto& draw : state->Draws()) {
      if (draw.call.kind == platform::d3d9::DrawKind::IndexedPrimitive) fighter += draw.call.primitiveCount;
      else sparks += draw.call.primitiveCount;
    }
    EXPECT_GE(fighter, 36u) << "three boxes";
    EXPECT_GE(sparks, 2u * 20) << "a quad a spark";

    auto* model = static_cast<SceneModel*>(Find(kModel));
    auto* effect = static_cast<SceneEffectObject*>(Find(kSparks));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->Instance(0), nullptr);
    ASSERT_EQ(effect->Instance(0)->nodeCount, 1u);
    auto* node = static_cast<EffectBodyNode*>(effect->Instance(0)->nodes[0]);
    void* system = node->Object(kEffectSystems, 0);
    Mat4 root;
    model->bones.Matrix(&root, 0);
    int live = 0, near = 0;
    for (const std::uint8_t* p = NextLiveEffectParticle(system, nullptr); p;
         p = NextLiveEffectParticle(system, p), ++live) {
      Vec4 at;
      std::memcpy(&at, p + effect_test::dyn::kWorldPosition, sizeof at);
      near += std::fabs(at.x - root.m[3][0]) <= 51.0f && at.y >= 15.0f && at.y < 220.0f;
    }
    EXPECT_GT(live, 30);
    EXPECT_EQ(near, live) << "sparks away from the fighter at x " << root.m[3][0];
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(sample::kSampleSceneSeconds * 60) / 150);
  EXPECT_NEAR(frames, sample::kSampleSceneSeconds * 60, 2);
  EXPECT_EQ(IsEventSceneFinished(), 1);
}

// Every ending the settings' ending viewer (or a campaign's close) plays has its start script,
// which hands over to the cut-scene as the sequence's does; the sample has no other scene.
TEST_F(SampleScene, EveryEndingStartsTheCutScene) {
  const std::vector<std::uint8_t> file = sample::SceneResourceFile();
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | file[at + k];
    return v;
  };
  // The directory: the count, the unit, then {offset in units, size} per id from byte 16.
  const std::uint32_t count = u32(4);
  for (const auto& endings : kSceneStartTable)
    for (std::int32_t start : endings) {
      const auto id = static_cast<std::uint32_t>(start);
      ASSERT_LT(id, count) << start;
      EXPECT_GT(u32(16 + 8 * std::size_t{id} + 4), 0u) << "no script " << start;
    }
  scene_testing::WriteFile(folder_ / "media/data/etc/resource.bin", file);
  ASSERT_EQ(StartEventScene(block_, kSceneBlockUnits, pool_, kSequencePoolUnits,
                            kSceneStartTable[7][3], 0),
            0);
  for (int i = 0; i < 5000 && GetEventSceneStep() == 0; ++i) {
    ASSERT_EQ(TickEventScene(1.0f / 60), 1);
    if (HANDLE worker = GetScriptWorker()->thread) WaitForSingleObject(worker, 20000);
  }
  EXPECT_EQ(GetEventSceneStep(), 1) << "the cut-scene never took over";
  EXPECT_NE(Find(kModel), nullptr);
}

}  // namespace
