/*
 * Drives model objects through their numbered script commands and checks the fields those commands
 * and the update pass leave behind. Each test gets its models from MakeModel, which registers the
 * model resource if needed and runs command 0; later commands depend on that setup. Step then
 * sends whole frames through UpdateSceneObjects from the root, so other objects in the tree
 * advance along with the model. Motion times go in as seconds and are checked as frames at 60 per
 * second, which makes one step one frame at speed 1.
 */
#include "scene/scene_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "render/model_files.h"
#include "render/model_test_fixture.h"
#include "scene/scene_renderer.h"
#include "scene/scene_staging.h"
#include "scene/scene_staging_fixture.h"

namespace {

using namespace scene_staging_testing;

constexpr float kFrame = 1.0f / 60;

class SceneModelTest : public SceneStagingTest {
 protected:
  // A model object set up on the sample model (two bones) of resource `resource`.
  SceneModel* MakeModel(std::int32_t id, std::uint32_t resource = 100) {
    // A second model of the same resource has to find the entry the first one already turned into
    // a model, so the file is written on first use only.
    if (!registry.Find(Preparing(), resource))
      AddResource(Preparing(), resource,
                  model_test_files::WriteModelFile(model_test_files::SampleModel()));
    auto* m = MakeAs<SceneModel>(kSceneModel, id);
    // The second argument names the texture package. Setup still answers 1 in tests that never add
    // resource 999 themselves.
    EXPECT_EQ(Cmd(m, 0, {static_cast<int>(resource), 999}), 1);
    return m;
  }
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) UpdateSceneObjects(&root, kFrame);
  }
};

TEST_F(SceneModelTest, SetupBuildsTheModelOnceAndSharesIt) {
  SceneModel* a = MakeModel(1);
  SceneModel* b = MakeModel(2);
  RegistryEntry* entry = registry.Find(Preparing(), 100);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->state, kEntryModel);
  EXPECT_EQ(a->model, b->model);
  EXPECT_EQ(a->BoneCount(), 2u);
  EXPECT_EQ(Cmd(a, 0, {100, 999}), 0);  // once only
  ASSERT_NE(ModelMeshVertexBuffer(a->model, 0), nullptr);
}

TEST_F(SceneModelTest, SetupRefusesMissingAndMalformedModels) {
  Bytes bad = model_test_files::WriteModelFile(model_test_files::SampleModel());
  // The rest of the file stays valid, so the refusal below can be put down to the bone count
  // alone.
  model_test_files::Put(bad, 56, std::uint32_t{5000});  // bone count past the table
  AddResource(Preparing(), 101, bad);
  auto* m = MakeAs<SceneModel>(kSceneModel, 1);
  // 101 is present but malformed, 102 was never added. Both must answer 0 and leave ready at 0,
  // which is what makes the translation command below fail too.
  EXPECT_EQ(Cmd(m, 0, {101, 0}), 0);
  EXPECT_EQ(Cmd(m, 0, {102, 0}), 0);
  EXPECT_EQ(m->ready, 0);
  EXPECT_EQ(Cmd(m, 7, {1.0f, 2.0f, 3.0f}), 0);  // nothing but setup before it
}

TEST_F(SceneModelTest, TexturePackageGivesTheCellBase) {
  // The renderer comes before the model because the model's setup prepares package 999 through it;
  // the test makes no PrepareTexturePackage call for 999 itself.
  auto* renderer = MakeAs<SceneRenderer>(kSceneRenderer, 50);
  ASSERT_EQ(Cmd(renderer, 0), 1);
  // A group file of no images beside one that was added before it: the base is the first
  // entry of the package's slot.
  Bytes package(16, 0);
  // The word at offset 8 is the package's size: 16 matches the 16 bytes present, while the 4096
  // used further down claims more than was loaded.
  model_test_files::Put(package, 8, std::uint32_t{16});
  AddResource(Preparing(), 999, package);
  SceneModel* m = MakeModel(1);
  RegistryEntry* entry = registry.Find(Preparing(), 999);
  EXPECT_EQ(entry->state, kEntryTexturePackage);
  EXPECT_EQ(m->textureCellBase, 0);
  // A size word past the loaded bytes is refused.
  Bytes lying(16, 0);
  model_test_files::Put(lying, 8, std::uint32_t{4096});
  AddResource(Preparing(), 998, lying);
  EXPECT_EQ(renderer->PrepareTexturePackage(998), 0);
  // A refused package keeps its loaded state, so it is not mistaken for a prepared one.
  EXPECT_EQ(registry.Find(Preparing(), 998)->state, kEntryLoaded);
}

TEST_F(SceneModelTest, CrossFadeBlendsThirtyFramesThenTheNewMotionGoesOn) {
  SceneModel* m = MakeModel(1);
  // 200 frames are long enough that none of the steps below reach the end of a clip and wrap.
  AddClip(Playing(), 10, BoneClip(200));
  AddClip(Playing(), 11, BoneClip(200));
  ASSERT_EQ(Cmd(m, 4, {10, 0.0f}), 1);
  Step(40);
  EXPECT_NEAR(m->frame, 40.0f, 1e-3f);
  // The second argument is the fade time: 0.5 s at 60 frames per second gives the crossLength of
  // 30. The old motion's position, frame 40, moves to previousFrame.
  ASSERT_EQ(Cmd(m, 4, {11, 0.5f}), 1);
  EXPECT_NEAR(m->previousFrame, 40.0f, 1e-3f);
  EXPECT_EQ(m->crossLength, 30.0f);
  Step(29);
  EXPECT_TRUE(m->crossFading);
  EXPECT_NEAR(m->newFrame, 29.0f, 1e-3f);
  // The 30th step ends the fade without advancing the new motion, so frame takes over 29, not 30.
  // The step after it gives 30.
  Step(1);
  EXPECT_FALSE(m->crossFading);
  EXPECT_NEAR(m->frame, 29.0f, 1e-3f);  // where the new motion's own frame had reached
  Step(1);
  EXPECT_NEAR(m->frame, 30.0f, 1e-3f);
}

TEST_F(SceneModelTest, LoopedRangeRunsAndWrapsBothWays) {
  SceneModel* m = MakeModel(1);
  AddClip(Playing(), 10, BoneClip(300));
  ASSERT_EQ(Cmd(m, 4, {10, 0.0f}), 1);
  // The range is given in seconds, so 1.0 to 2.0 becomes frames 60 to 120.
  ASSERT_EQ(Cmd(m, 13, {1.0f, 2.0f}), 1);
  ASSERT_EQ(Cmd(m, 12, {1.0f}), 1);
  EXPECT_EQ(m->frame, 60.0f);
  // 60 + 60 lands exactly on 120, which still belongs to the range. The next step reaches 121 and
  // wraps by the range's length: 121 - 60 = 61.
  Step(60);
  EXPECT_NEAR(m->frame, 120.0f, 1e-3f);
  Step(1);
  EXPECT_NEAR(m->frame, 61.0f, 1e-3f);  // wrapped back by 60

  // Speed -1 runs the range backwards: from 60 one step gives 59, below the start, and 59 + 60 =
  // 119.
  ASSERT_EQ(Cmd(m, 10, {-1.0f}), 1);
  ASSERT_EQ(Cmd(m, 12, {1.0f}), 1);
  Step(1);
  EXPECT_NEAR(m->frame, 119.0f, 1e-3f);  // wrapped upward at the start

  ASSERT_EQ(Cmd(m, 11, {0}), 1);  // no loop: held at the range's end
  ASSERT_EQ(Cmd(m, 10, {1.0f}), 1);
  // From 119, 90 steps forward would reach 209; without looping the motion stops on exactly 120,
  // hence the exact comparison.
  Step(90);
  EXPECT_EQ(m->frame, 120.0f);
}

TEST_F(SceneModelTest, OneFrameMotionsAndEmptyRangesDoNotHang) {
  SceneModel* m = MakeModel(1);
  // A one-frame clip has no length to wrap by, so frame has to stay at 0 however often it is
  // stepped.
  AddClip(Playing(), 10, BoneClip(1));
  AddClip(Playing(), 11, BoneClip(100));
  ASSERT_EQ(Cmd(m, 4, {10, 0.0f}), 1);
  Step(3);
  EXPECT_EQ(m->frame, 0.0f);
  ASSERT_EQ(Cmd(m, 4, {11, 0.0f}), 1);
  // 0.25 s is a fade of 15 frames: the 5 steps below check it midway, the 20 after them carry it
  // past its end.
  ASSERT_EQ(Cmd(m, 4, {10, 0.25f}), 1);  // cross-fade into the one-frame motion
  Step(5);
  EXPECT_EQ(m->newFrame, 0.0f);
  Step(20);
  ASSERT_EQ(Cmd(m, 4, {11, 0.0f}), 1);
  // Start and end both fall on frame 30, so the range's length is 0 and wrapping by it could never
  // bring a frame back inside.
  ASSERT_EQ(Cmd(m, 13, {0.5f, 0.5f}), 1);
  Step(2);
  EXPECT_EQ(m->frame, 30.0f);
  m->speed = 1e30f;  // a huge step still ends at once
  Step(1);
  EXPECT_EQ(m->frame, 30.0f);
}

TEST_F(SceneModelTest, MotionWithMoreBonesThanTheModelClearsIt) {
  SceneModel* m = MakeModel(1);
  AddClip(Playing(), 10, BoneClip(10));
  // Five bones against the sample model's two.
  AddClip(Playing(), 12, BoneClip(10, 5));
  ASSERT_EQ(Cmd(m, 4, {10, 0.0f}), 1);
  // A refused motion does not leave the old one playing: clip 10 was running, yet current ends up
  // null.
  EXPECT_EQ(Cmd(m, 4, {12, 0.0f}), 0);
  EXPECT_EQ(m->current, nullptr);
  EXPECT_EQ(Cmd(m, 4, {13, 0.0f}), 0);  // no such motion
}

TEST_F(SceneModelTest, PathOfFewKeysPutsTheModelAtItsOrigin) {
  SceneModel* m = MakeModel(1);
  auto* path = MakeAs<ScenePath>(kScenePath, 7);
  auto* light = Make(kSceneLight, 8);
  ASSERT_EQ(Cmd(path, 0), 1);
  ASSERT_EQ(Cmd(path, 2, {5.0f, 6.0f, 7.0f}), 1);
  // The key's 100 must not show in the result: with so few keys the model takes the path's own
  // position, 5, 6, 7.
  ASSERT_EQ(Cmd(path, 6, {100.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}), 1);
  // Object 8 exists, so the refusal comes from its type and not from a failed search.
  EXPECT_EQ(Cmd(m, 21, {8}), 0);  // a light cannot lead it
  EXPECT_EQ(m->path, nullptr);
  ASSERT_EQ(Cmd(m, 21, {7}), 1);
  Step(1);
  EXPECT_EQ(m->node.world.m[3][0], 5.0f);
  EXPECT_EQ(m->node.world.m[3][1], 6.0f);
  EXPECT_EQ(m->node.world.m[3][2], 7.0f);
  EXPECT_EQ(m->pathClock, kFrame);
  // The bones follow the world matrix.
  EXPECT_NEAR(m->node.bones[0].m[3][0], 5.0f + 1.0f, 1e-4f);
  (void)light;
}

TEST_F(SceneModelTest, HangingFromABoneTheParentLacksDetaches) {
  SceneModel* parentModel = MakeModel(1);
  SceneModel* child = MakeModel(2);
  // The link checked here is the transform node's parent, a different field from the object's
  // parent in the scene tree.
  ASSERT_EQ(Cmd(child, 6, {1, 1}), 1);
  EXPECT_EQ(child->node.parent, &parentModel->node);
  EXPECT_EQ(child->node.parentBone, 1);
  // With two bones, 0 and 1 are valid and 2 is the first bad index. The refusal also undoes the
  // earlier link instead of keeping it.
  EXPECT_EQ(Cmd(child, 6, {1, 2}), 0);  // bone = bone count
  EXPECT_EQ(child->node.parent, nullptr);
  EXPECT_EQ(Cmd(child, 6, {2, 0}), 0);  // itself
}

TEST_F(SceneModelTest, RotationsTranslationAndFlags) {
  SceneModel* m = MakeModel(1);
  ASSERT_EQ(Cmd(m, 7, {1.0f, 2.0f, 3.0f}), 1);
  ASSERT_EQ(Cmd(m, 17, {0.0f, 90.0f, 0.0f}), 1);
  // Translation sits in row 3, so a 90 degree turn about y puts -sin(90) = -1 in m[0][2] and must
  // leave the translation set before it alone.
  EXPECT_NEAR(m->node.world.m[0][2], -1.0f, 1e-6f);
  EXPECT_EQ(m->node.world.m[3][2], 3.0f);
  ASSERT_EQ(Cmd(m, 19, {-1}), 1);
  EXPECT_EQ(m->alphaRef, 255);
  ASSERT_EQ(Cmd(m, 20, {-1}), 1);  // no overlay, cleared
  // Unlike -1, which clears the overlay and succeeds, 44 names nothing that was added and is
  // refused.
  EXPECT_EQ(Cmd(m, 20, {44}), 0);
  ASSERT_EQ(Cmd(m, 22, {1}), 1);
  EXPECT_EQ(m->shadowCasting, 1);
}

TEST_F(SceneModelTest, FrameAnimationDrivesItsTargetClip) {
  SceneModel* m = MakeModel(1);
  // Command 15 has to find its clip in the preparing context, while command 16 takes its data from
  // the playing one.
  AddClip(Preparing(), 20, BoneClip(200));
  Bytes data(16, 0);
  model_test_files::Put(data, 16, std::int16_t{2});
  data.insert(data.end(), {3, 0, 94, 6});  // frame 3, then frame 100 over 0.2 s
  model_test_files::Put(data, data.size(), std::int16_t{0});
  model_test_files::Put(data, data.size(), std::int16_t{0});
  AddResource(Playing(), 21, data);
  ASSERT_EQ(Cmd(m, 15, {20}), 1);
  ASSERT_EQ(Cmd(m, 16, {21, 10.0f}), 1);
  // 30 steps are 0.5 s, longer than the 0.2 s move, so the channel has stopped and the clip rests
  // at frame 100.
  Step(30);
  EXPECT_FALSE(m->frameAnimation.channels[0].running);
  // Frame 100 of the clip rotates bone 0 about x by 1.0.
  const Mat4& bone = m->node.bones[0];
  EXPECT_NEAR(bone.m[1][2], std::sin(1.0f), 1e-4f);
  // 19 bytes are the 16 leading ones, the 16-bit word and a single byte of what follows, so the
  // data ends inside its first entries.
  Bytes truncated(data.begin(), data.begin() + 19);
  AddResource(Playing(), 22, truncated);
  EXPECT_EQ(Cmd(m, 16, {22, 1.0f}), 0);
}

}  // namespace
