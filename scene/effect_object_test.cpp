/*
 * Drives effect objects by script commands inside a small scene and checks what reaches their
 * instances. The fixture first sets up a renderer and a prepared texture package, because an
 * effect's setup needs both; MakeEffect then loads blobs into the effect manager that all groups
 * of a test share. Values in a Cmd list are the arguments 0, -1, -2 and so on. Tests that depend
 * on time advance the scene with UpdateSceneObjects, then read clocks, matrices, flags or particle
 * memory.
 */
#include "scene/effect_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stand_in_calls.h"
#include "render/model_test_files.h"
#include "core/game_address_space.h"
#include "scene/effect_particle_blobs.h"
#include "scene/effect_particles.h"
#include "scene/scene_models.h"
#include "scene/scene_renderer.h"
#include "scene/scene_staging.h"
#include "scene/scene_staging_fixture.h"

namespace {

using namespace scene_staging_testing;

// Must stay apart from the effect resources, which MakeEffect numbers 700 + id.
constexpr std::uint32_t kPackage = 900;

class EffectObjectTest : public SceneStagingTest {
 protected:
  void SetUp() override {
    SceneStagingTest::SetUp();
    renderer = MakeAs<SceneRenderer>(kSceneRenderer, 50);
    ASSERT_EQ(Cmd(renderer, 0), 1);
    // The zero bytes are only filler: setup checks the entry's state and reads the cell base
    // through built.
    RegistryEntry* package = AddResource(Preparing(), kPackage, Bytes(16, 0));
    package->state = kEntryTexturePackage;
    package->built = &cellBase_;
    RecordStandInCalls(true);
    ClearStandIns();
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    SceneStagingTest::TearDown();
  }

  // An effect object loaded from a blob of `n` simple instances.
  SceneEffectObject* MakeEffect(std::int32_t id, std::size_t n) {
    // Derived from the object id, so each effect has a resource of its own: id 1 loads 701.
    const auto resource = static_cast<std::uint32_t>(700 + id);
    const auto blob = effect_test::SimpleEffectBlob(n);
    AddResource(Preparing(), resource, Bytes(blob.begin(), blob.end()));
    auto* e = MakeAs<SceneEffectObject>(kSceneEffect, id, renderer);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
    EXPECT_EQ(Cmd(e, 0, {static_cast<int>(resource), static_cast<int>(kPackage)}), 1);
    return e;
  }
  EffectManager& Effects() { return renderer->context.effects; }

  SceneRenderer* renderer = nullptr;

 private:
  // A member, because the registry entry points at it for the length of the test.
  std::uint16_t cellBase_ = 40;
};

// The groups share one manager, so the second starts where the first ends: slots 0 and 1, then 2
// to 4.
TEST_F(EffectObjectTest, SetupLoadsTheGroupWithThePackageCellBase) {
  SceneEffectObject* a = MakeEffect(1, 2);
  SceneEffectObject* b = MakeEffect(2, 3);
  EXPECT_EQ(a->firstSlot, 0);
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(b->firstSlot, 2);
  EXPECT_EQ(b->count, 3);
  EXPECT_EQ(b->renderer, renderer);
  EXPECT_EQ(b->Instance(0)->textureCellBase, 40);
  EXPECT_EQ(Cmd(a, 0, {701, static_cast<int>(kPackage)}), 0);  // already ready
  // Still 2 + 3, so the refused second setup loaded nothing.
  EXPECT_EQ(Effects().UsedCount(), 5);
}

// Goes through the refusals one by one: a package in the wrong state, a missing package, a missing
// effect and a manager without room. The same object is used throughout, as a failed setup does
// not block the next.
TEST_F(EffectObjectTest, SetupFailuresLoadNothing) {
  const auto blob = effect_test::SimpleEffectBlob(2);
  AddResource(Preparing(), 800, Bytes(blob.begin(), blob.end()));
  AddResource(Preparing(), 801, Bytes(16, 0));  // a package that was never prepared
  auto* e = MakeAs<SceneEffectObject>(kSceneEffect, 9, renderer);
  EXPECT_EQ(Cmd(e, 0, {800, 801}), 0);
  EXPECT_EQ(Cmd(e, 0, {800, 999}), 0);
  EXPECT_EQ(Cmd(e, 0, {999, static_cast<int>(kPackage)}), 0);
  EXPECT_EQ(Effects().UsedCount(), 0);
  // Commands before setup do nothing.
  EXPECT_EQ(Cmd(e, 6, {1.0f, 2.0f, 3.0f}), 0);
  // A full manager.
  const auto many = effect_test::SimpleEffectBlob(127);
  std::int32_t first, count;
  // Loaded directly into the manager, past any effect object, to use up the room that the two
  // instances of resource 800 would need.
  ASSERT_EQ(Effects().LoadEffectBlob(many.data(), many.size(), &first, &count, 0), 1);
  EXPECT_EQ(Cmd(e, 0, {800, static_cast<int>(kPackage)}), 0);
  // Unchanged at 127: a group that does not fit is not loaded in part.
  EXPECT_EQ(Effects().UsedCount(), 127);
  EXPECT_EQ(e->ready, 0);
}

// Both commands take absolute targets but are applied as differences, so a repeat must add
// nothing.
TEST_F(EffectObjectTest, MovingTwiceToOnePointAndTurningToTheCurrentRotationChangeNothing) {
  SceneEffectObject* e = MakeEffect(1, 2);
  e->Instance(1)->local.m[3][0] = 3;  // an instance off the group's origin
  ASSERT_EQ(Cmd(e, 6, {10.0f, 20.0f, 30.0f}), 1);
  const Mat4 once = e->Instance(1)->local;
  // The offset of 3 survives the move: 3 - 0 + 10.
  EXPECT_EQ(once.m[3][0], 13.0f);
  EXPECT_EQ(once.m[3][2], 30.0f);
  ASSERT_EQ(Cmd(e, 6, {10.0f, 20.0f, 30.0f}), 1);
  // Compared exactly, since these small whole numbers carry no rounding error; the rotations below
  // need a tolerance.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(e->Instance(1)->local.m[3][c], once.m[3][c]);

  ASSERT_EQ(Cmd(e, 10, {0.3f, 1.1f, -0.4f}), 1);
  const Mat4 turned = e->Instance(0)->local;
  ASSERT_EQ(Cmd(e, 10, {0.3f, 1.1f, -0.4f}), 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(e->Instance(0)->local.m[r][c], turned.m[r][c], 1e-5f);
  // Turning back to no rotation undoes the turn.
  ASSERT_EQ(Cmd(e, 10, {0.0f, 0.0f, 0.0f}), 1);
  EXPECT_NEAR(e->Instance(0)->local.m[0][0], 1.0f, 1e-5f);
  // A look along +x puts the third axis there.
  ASSERT_EQ(Cmd(e, 7, {1.0f, 0.0f, 0.0f}), 1);
  // Row 2 of the matrix is the third axis.
  EXPECT_NEAR(e->Instance(0)->local.m[2][0], 1.0f, 1e-5f);
}

// Covers the rounding up to whole steps and both sides of the step limit.
TEST_F(EffectObjectTest, PreRollRunsWholeStepsAndRefusesStepsThatNeverArrive) {
  SceneEffectObject* e = MakeEffect(1, 2);
  ASSERT_EQ(Cmd(e, 11, {1.0f, 0.3f}), 1);
  // Steps start at 0, 0.3, 0.6 and 0.9, and the fourth carries the clock past the total of 1.0 to
  // 1.2.
  EXPECT_NEAR(e->Instance(0)->clock, 1.2f, 1e-5f);
  EXPECT_NEAR(e->Instance(1)->clock, 1.2f, 1e-5f);
  // A step of 1e-5 would need about 100000 steps and runs none, while 1e-4 needs 10000, which the
  // limit still admits. Zero or negative steps and an empty total run none either.
  const struct {
    float total, step;
    std::int32_t steps;
  } cases[] = {{1.0f, 0.3f, 4}, {1.0f, 0.0f, 0}, {1.0f, -1.0f, 0}, {0.0f, 0.5f, 0},
               {1.0f, 1e-5f, 0}, {1.0f, 1e-4f, 10000}};
  for (const auto& c : cases) EXPECT_EQ(e->PreRoll(c.total, c.step), c.steps) << c.step;
}

// Two groups of two lie side by side in slots 0 to 3, so a command that strays from one shows up
// in the other.
TEST_F(EffectObjectTest, SendingReachesTheGroupOrOneInstanceAndNothingPastIt) {
  SceneEffectObject* a = MakeEffect(1, 2);
  SceneEffectObject* b = MakeEffect(2, 2);
  // 255 is kEffectGroupAll. The three zeros fill the command word, and the vector follows from
  // argument -4.
  ASSERT_EQ(Cmd(a, 12, {255, 0, 0, 0, 4.0f, 5.0f, 6.0f}), 1);
  EXPECT_EQ(a->Instance(0)->local.m[3][0], 4.0f);
  EXPECT_EQ(a->Instance(1)->local.m[3][2], 6.0f);
  EXPECT_EQ(b->Instance(0)->local.m[3][0], 0.0f);
  EXPECT_EQ(b->Instance(1)->local.m[3][0], 0.0f);
  // Index 2 of the first group would be slot 2, the second group's first instance. The command is
  // still accepted.
  ASSERT_EQ(Cmd(a, 12, {2, 0, 0, 0, 9.0f, 9.0f, 9.0f}), 1);  // past the group
  EXPECT_EQ(b->Instance(0)->local.m[3][0], 0.0f);
  ASSERT_EQ(Cmd(b, 12, {1, 0, 0, 0, 7.0f, 0.0f, 0.0f}), 1);
  EXPECT_EQ(b->Instance(0)->local.m[3][0], 0.0f);
  EXPECT_EQ(b->Instance(1)->local.m[3][0], 7.0f);

  // Three vectors after the command word; the last, (1, 2, 3), becomes the translation.
  ASSERT_EQ(Cmd(b, 13, {0, 0, 0, 0, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f, 3.0f}), 1);
  EXPECT_EQ(b->Instance(0)->local.m[3][1], 2.0f);
  EXPECT_NEAR(b->Instance(0)->local.m[2][2], 1.0f, 1e-6f);
  ASSERT_EQ(Cmd(b, 14, {1, 0, 0, 0, 14, 3.9f}), 1);
  // The float 3.9 is cut to 3, not rounded.
  EXPECT_EQ(b->Instance(1)->textureCellBase, 3);
  // The other instance keeps the package's cell base.
  EXPECT_EQ(b->Instance(0)->textureCellBase, 40);
}

// Sends colours and spawn requests to a real particle system and reads the results from its
// memory.
TEST_F(EffectObjectTest, ValuesForTheBodiesCarryTheirWords) {
  // One instance whose node holds a spawner of one particle per spawn and its system.
  effect_test::BodyWriter w;
  effect_test::SystemSpec system;
  system.a = 100;
  system.lifetime = 100.0f;
  system.slots = effect_test::SpriteSlots();
  system.program = {{1, 0}, {2, 2}};  // world position := P, velocity := the emission's
  // Added before the spawner, which has to name it as its target.
  const std::uint32_t target = effect_test::AddSystem(w, system);
  effect_test::SpawnerSpec spawner;
  spawner.target = target;
  spawner.count = effect_test::AddConstant(w, 1.0f);
  const std::uint32_t s = effect_test::AddSpawner(w, spawner);
  const std::vector<std::uint32_t> lists[4] = {{}, {s}, {target}, {}};
  const auto blob = effect_test::BlobWithBody(w.Finish(lists));
  AddResource(Preparing(), 820, Bytes(blob.begin(), blob.end()));
  auto* e = MakeAs<SceneEffectObject>(kSceneEffect, 5, renderer);
  ASSERT_EQ(Cmd(e, 0, {820, static_cast<int>(kPackage)}), 1);
  auto* node = static_cast<EffectBodyNode*>(e->Instance(0)->nodes[0]);
  // Fetched once; the particle checks below all look at this system.
  void* particles = node->Object(kEffectSystems, 0);
  ASSERT_EQ(Cmd(e, 15, {0, 147, 0, 0, 1.0f, 0.5f, 0.25f, 2.0f}), 1);
  // Red 255 in byte 2, green 127 in byte 1, blue 63 in byte 0, alpha 510 keeping its low byte.
  const auto* templ = static_cast<const std::uint8_t*>(GameAddressToPointer(
      static_cast<const EffectParticleSystemRecord*>(particles)->templ, 144));
  // Fatal, because the lines below read through the pointer.
  ASSERT_NE(templ, nullptr);
  EXPECT_EQ(templ[80], 0x3f);
  EXPECT_EQ(templ[81], 0x7f);
  EXPECT_EQ(templ[82], 0xff);
  EXPECT_EQ(templ[83], 0xfe);
  ASSERT_EQ(Cmd(e, 16, {0, 146, 0, 0, 33}), 1);  // no placement flag: nothing
  EXPECT_EQ(CountLiveEffectParticles(particles), 0u);
  // The selector is the number of spawns, and each makes one particle, so 34 appear.
  ASSERT_EQ(Cmd(e, 17, {0, 146, 0, 0, 34, 1.0f, 2.0f, 3.0f}), 1);
  ASSERT_EQ(CountLiveEffectParticles(particles), 34u);
  const std::uint8_t* p = NextLiveEffectParticle(particles, nullptr);
  Vec4 at;
  // Copied out because the particle is raw bytes, not a Vec4 object.
  std::memcpy(&at, p + 112, sizeof at);
  EXPECT_EQ(at.y, 2.0f);
  ASSERT_EQ(Cmd(e, 18, {0, 146, 0, 0, 35, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}), 1);
  // The 35 new particles join the 34 still alive.
  ASSERT_EQ(CountLiveEffectParticles(particles), 69u);
  // Only the second batch was given a second vector, so the check below relies on the walk
  // starting with one of those.
  p = NextLiveEffectParticle(particles, nullptr);
  std::memcpy(&at, p + 160, sizeof at);
  EXPECT_EQ(at.z, 6.0f);  // the second vector
}

// Uses the clocks to tell running, stopped and rewound instances apart, then hangs the group on a
// model's bone.
TEST_F(EffectObjectTest, EnableResetAndBoneAttachment) {
  SceneEffectObject* e = MakeEffect(1, 2);
  UpdateSceneObjects(&root, 0.5f);
  EXPECT_EQ(e->Instance(0)->clock, 0.5f);
  ASSERT_EQ(Cmd(e, 3, {0}), 1);
  UpdateSceneObjects(&root, 0.5f);
  // The second half second passed while the group was off, so the clock stayed at 0.5.
  EXPECT_EQ(e->Instance(0)->clock, 0.5f);
  EXPECT_FALSE(e->Instance(1)->flags & kEffectEnabled);
  ASSERT_EQ(Cmd(e, 3, {1}), 1);
  // Switching on rewinds: 0, not the 0.5 where it stopped.
  EXPECT_EQ(e->Instance(0)->clock, 0.0f);
  UpdateSceneObjects(&root, 0.25f);
  ASSERT_EQ(Cmd(e, 8), 1);
  // Had reached 0.25 before command 8.
  EXPECT_EQ(e->Instance(1)->clock, 0.0f);

  AddResource(Preparing(), 600, model_test_files::WriteModelFile(model_test_files::SampleModel()));
  auto* model = MakeAs<SceneModel>(kSceneModel, 30, renderer);
  // Hung while the model is not set up yet: the bone it names comes with the setup, and the
  // group follows it from then on.
  ASSERT_EQ(Cmd(e, 4, {30, 1}), 1);
  EXPECT_EQ(e->Instance(0)->attachment, &model->bones);
  EXPECT_EQ(e->Instance(1)->boneIndex, 1);
  ASSERT_EQ(Cmd(model, 0, {600, 0}), 1);
  ASSERT_EQ(Cmd(model, 7, {5.0f, 6.0f, 7.0f}), 1);
  UpdateSceneObjects(&root, 0.25f);
  Mat4 bone, world;
  model->bones.Matrix(&bone, 1);
  e->Instance(1)->Matrix(&world, 0);
  // Without this, a bone at the origin would let the comparison below pass even for an unattached
  // instance.
  EXPECT_NE(bone.m[3][0], 0.0f);
  // The instance itself sits at the origin, so its world translation is exactly the bone's.
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(world.m[3][c], bone.m[3][c]) << c;
  // Bones the model does not have answer the identity, as the bone source gives them.
  const auto bones = static_cast<int>(model->BoneCount());
  // The bone count is the first index past the last bone.
  ASSERT_EQ(Cmd(e, 4, {30, bones}), 1);
  e->Instance(0)->Matrix(&world, 0);
  EXPECT_EQ(world.m[3][0], 0.0f);
  // Object 50 is the fixture's renderer; naming it detaches the group.
  ASSERT_EQ(Cmd(e, 4, {50, 0}), 1);  // not a model
  EXPECT_EQ(e->Instance(1)->attachment, nullptr);
}

// Follows a path first without keys, then with them, and finally drops it.
TEST_F(EffectObjectTest, FollowsItsPath) {
  SceneEffectObject* e = MakeEffect(1, 1);
  auto* path = MakeAs<ScenePath>(kScenePath, 40, renderer);
  ASSERT_EQ(Cmd(path, 0), 1);
  path->placement.m[3][1] = 7;  // the path's placement lifts every point
  ASSERT_EQ(Cmd(e, 5, {40}), 1);
  UpdateSceneObjects(&root, 0.5f);
  EXPECT_EQ(e->pathClock, 0.5f);
  const Vec4 expected = path->PositionAt(0.5f);
  // Compared with the path's own answer at the same time, so the test does not depend on how the
  // path interpolates.
  EXPECT_FLOAT_EQ(e->position.y, expected.y);
  // A path without keys points up.
  EXPECT_NEAR(e->rotation.m[2][1], 1.0f, 1e-6f);
  EXPECT_NEAR(e->Instance(0)->local.m[2][1], 1.0f, 1e-6f);
  // A look along no direction keeps the turn.
  ASSERT_EQ(Cmd(e, 7, {0.0f, 0.0f, 0.0f}), 1);
  EXPECT_NEAR(e->Instance(0)->local.m[2][1], 1.0f, 1e-6f);
  // With keys the group turns along the path.
  ASSERT_EQ(Cmd(path, 6, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}), 1);
  ASSERT_EQ(Cmd(path, 6, {10.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}), 1);
  ASSERT_EQ(Cmd(path, 6, {20.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2.0f}), 1);
  ASSERT_EQ(Cmd(path, 6, {30.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 3.0f}), 1);
  // Adding keys does not restart the clock: 0.5 + 0.25 = 0.75.
  UpdateSceneObjects(&root, 0.25f);
  // Normalized because the axes of the group's matrix have unit length, which the path's direction
  // need not have.
  const Vec4 d = Vec3Normalize(path->DirectionAt(0.75f));
  EXPECT_NEAR(d.x, 1.0f, 1e-4f);
  EXPECT_NEAR(e->Instance(0)->local.m[2][0], d.x, 1e-4f);
  EXPECT_NEAR(e->Instance(0)->local.m[2][1], d.y, 1e-4f);
  EXPECT_FLOAT_EQ(e->position.x, path->PositionAt(0.75f).x);
  // Command 8 lets go of the path as well as rewinding the instances, so later updates no longer
  // move the group.
  ASSERT_EQ(Cmd(e, 8), 1);
  EXPECT_EQ(e->path, nullptr);
  EXPECT_EQ(e->pathClock, 0.0f);
}

}  // namespace
