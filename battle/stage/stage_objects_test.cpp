/*
 * Exercises stage-object groups from creation through ticking and drawing to release, with a test
 * device that records the draw calls. SetUp puts a small model section into game memory, binds it,
 * then binds a fresh part array, so a test starts with empty pools and a known random seed. Most
 * tests call Make for a group, read it back through the snapshots of Parts and List, and count
 * occupied slots with Taken to see that nothing is left behind. They step delayed callbacks with
 * RunDelayedCallbacks and jobs with UpdateStageObjects, so timed releases and job ticks can be
 * checked apart.
 */
#include "battle/stage/stage_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "battle/combat/combat_battle_state.h"
#include "battle/combat/stage_object_parts.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/stage/stage_models.h"
#include "core/delayed_callbacks.h"
#include "core/draw/draw_test_fixture.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"

namespace stage_model_testing {
namespace {

using draw_testing::DeviceCall;

constexpr std::uint16_t kPresets[2] = {0, 0};
// Unequal components with one negative, so a swapped axis or a lost sign shows in the expected
// velocities.
constexpr Vec4 kVelocity{1.0f, -2.0f, 3.0f, 0.0f};

// Model references: 0 a three-part model (speed 2), 1 a two-part model, 2 none, 3 a one-part
// model with a two-batch mesh; model 4 (K + 0) is reached with bit 15 only.
class StageObjects : public draw_testing::DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function; without this check the
    // rest would run on a half-made fixture.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetCombatBattleState();
    const auto strip = Unpacked(VertexStrip(4, true));
    TestModel three;
    for (int k = 0; k < 3; ++k)
      three.parts.push_back({10.0f * static_cast<float>(k), -5.0f, 1.0f, 1.0f, 2.0f, {0}});
    three.meshes = {strip};
    TestModel two;
    two.parts = {TestPart{0, 0, 0, 1, 1.0f, {0}}, TestPart{1, 1, 1, 1, 0.5f, {0}}};
    two.meshes = {strip};
    TestModel drawn;
    drawn.parts = {TestPart{0, 0, 0, 1, 1.0f, {0}}};
    drawn.meshes = {Unpacked(Join({TextureTag(0), VertexStrip(5, false), VertexStrip(3, false),
                                   TextureTag(0), VertexStrip(4, true)}))};
    TestModel direct;
    direct.parts = {TestPart{0, 0, 0, 1, 1.0f, {}}};
    // The remap table sends reference 0 to model 0, 1 to model 1, 2 to nothing (0xffff) and 3 to
    // model 2. With K at 4, reference 0x8000 goes straight to model 4, the second `direct` entry,
    // whose part has no mesh.
    const Bytes s11 =
        BuildStageModelSection({three, two, drawn, direct, direct}, 4, {0, 1, 0xffff, 2});
    models = static_cast<std::uint8_t*>(AllocGameMemory(16, s11.size()));
    std::memcpy(models, s11.data(), s11.size());
    const Bytes materials = BuildMaterials({0});
    StageTextureTable textures{};
    ASSERT_TRUE(BindStageModels(models, static_cast<std::uint32_t>(s11.size()), materials.data(), 1,
                                &textures));
    Bind(kMaxStageObjects);
    GameSrand(1);
  }
  // The battle state and the model table are reset while the model bytes still exist; freeing the
  // bytes first would leave the table bound to released memory.
  void TearDown() override {
    ResetCombatBattleState();
    ResetStageModelTable();
    FreeGameMemory(models);
    DrawDeviceTest::TearDown();
  }
  void Bind(std::uint32_t count) {
    // The fill of 0xEE makes a field that creation forgets to set stand out, since it would not
    // read as zero. The storage has full size even when `count` is smaller, and the array starts
    // 16 bytes in. Binding again overwrites the old parts, so part pointers from before a Bind
    // must not be used.
    storage.assign(16 + std::size_t{kStageObjectBytes} * kMaxStageObjects, 0xEE);
    BindStageObjectArray(storage.data() + 16, count);
    ResetStageObjects();
  }
  // The group stands at (100, -50, 20), which the world positions expected in later tests build
  // on. The result can be null, and the default kind 0 puts the group in the opaque list.
  StageObjectGroup* Make(std::uint32_t model, std::uint32_t groupFlags = 0,
                         std::uint32_t partFlags = 0, std::uint32_t kind = 0,
                         Vec4 rotation = {0.1f, 0.2f, 0.3f, 0.0f}) {
    return CreateStageObjectGroup(model, {100.0f, -50.0f, 20.0f, 1.0f}, &rotation, kVelocity, 0, 0,
                                  kPresets, groupFlags, partFlags, kind);
  }
  // Follows the references from first through next until one resolves to null. The result is a
  // copy of the pointers, so a test can free or merge parts and still compare with the earlier
  // order.
  static std::vector<StageObject*> Parts(const StageObjectGroup* g) {
    std::vector<StageObject*> out;
    for (StageObject* p = StageObjectOf(g->first); p; p = StageObjectOf(p->next)) out.push_back(p);
    return out;
  }
  static std::vector<StageObjectGroup*> List(StageDrawList list) {
    std::vector<StageObjectGroup*> out;
    for (StageObjectGroup* g = FirstGroupInList(list); g; g = NextGroupInList(g)) out.push_back(g);
    return out;
  }
  // Compares addresses without reading through `job`, so it may be asked about a job that has
  // already been released. If the slot has been taken again and listed, it answers true for the
  // new job.
  static bool InJobList(const StageJob* job) {
    for (StageJob* j = FirstStageJob(); j; j = j->next)
      if (j == job) return true;
    return false;
  }
  static std::uint32_t Bits(const std::uint32_t* bitmap, std::uint32_t words) {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < words; ++i)
      n += static_cast<std::uint32_t>(__builtin_popcount(bitmap[i]));
    return n;
  }
  // Marking a slot evictable moves its bit from inUse to evictable, so the sum of both bitmaps
  // counts a slot once whichever way it is held.
  static std::uint32_t Taken(PoolDescriptor* pool) {
    return Bits(pool->inUse, pool->wordCount) + Bits(pool->evictable, pool->wordCount);
  }

  std::uint8_t* models = nullptr;
  std::vector<std::uint8_t> storage;
};

// A tick function that returns non-zero keeps its job in the list; 0 ends the job.
int Keep(StageJob*) { return 1; }

TEST_F(StageObjects, MakingAGroupTakesItsPartsInOrderIntoItsList) {
  StageObjectGroup* g = Make(0);
  ASSERT_NE(g, nullptr);
  EXPECT_FLOAT_EQ(g->rotation.y, -0.2f);  // stored negated
  const auto parts = Parts(g);
  ASSERT_EQ(parts.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(parts[k], GetStageObject(static_cast<std::uint32_t>(k)));
    EXPECT_FLOAT_EQ(parts[k]->position.x, 10.0f * static_cast<float>(k));
    // The caller's velocity times the part's speed factor, nothing random.
    EXPECT_FLOAT_EQ(parts[k]->velocity.x, 2.0f);
    EXPECT_FLOAT_EQ(parts[k]->velocity.y, -4.0f);
    EXPECT_FLOAT_EQ(parts[k]->velocity.z, 6.0f);
    EXPECT_EQ(parts[k]->angularVelocity.x, 0.0f);
    EXPECT_EQ(StageGroupOf(parts[k]->group), g);
    EXPECT_FLOAT_EQ(parts[k]->slots[3].a, 128.0f);
    EXPECT_NE(parts[k]->meshes, 0u);
  }
  // The parts took slots 0, 1 and 2, so the membership bitmap is 1 + 2 + 4 = 7.
  EXPECT_EQ(g->members[0], 7u);
  EXPECT_EQ(List(kStageListOpaque), std::vector<StageObjectGroup*>{g});
}

// Replays the generator from the same seed and takes the draws in the order creation takes them:
// one for the group, then nine for each part (three position, three velocity, three spin). A draw
// added, dropped or moved in creation shifts the values after it and fails here.
TEST_F(StageObjects, ModelOneIsRandomisedFromTheSeededDraws) {
  GameSrand(42);
  StageObjectGroup* g = Make(1);
  ASSERT_NE(g, nullptr);
  GameSrand(42);
  GameRand();  // the release delay is drawn first
  auto r = [] { return static_cast<float>(GameRand()) / 32768.0f; };
  const float speeds[2] = {1.0f, 0.5f};
  const Vec4 positions[2] = {{0, 0, 0, 1}, {1, 1, 1, 1}};
  const auto parts = Parts(g);
  ASSERT_EQ(parts.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const StageObject* p = parts[static_cast<std::size_t>(k)];
    // The position jitter has range 0 for this model but still uses up a draw. The two bare r()
    // calls after it stand for y and z, and without them the velocity draws would be out of step.
    EXPECT_FLOAT_EQ(p->position.x, positions[k].x + r() * 0.0f - 0.0f);
    r();
    r();
    EXPECT_FLOAT_EQ(p->velocity.x, kVelocity.x * speeds[k] + r() * 0.5f - 0.25f);
    // Only y has the extra -0.1, which leans the jitter upward because y grows downward. For part
    // 1 a draw of 0 gives -2 * 0.5 - 0.1 - 0.25 = -1.35.
    EXPECT_FLOAT_EQ(p->velocity.y, kVelocity.y * speeds[k] + r() * 0.5f - 0.1f - 0.25f);
    EXPECT_FLOAT_EQ(p->velocity.z, kVelocity.z * speeds[k] + r() * 0.5f - 0.25f);
    EXPECT_FLOAT_EQ(p->angularVelocity.x, r() * 0.002f - 0.001f);
    EXPECT_FLOAT_EQ(p->angularVelocity.y, r() * 0.002f - 0.001f);
    EXPECT_FLOAT_EQ(p->angularVelocity.z, r() * 0.002f - 0.001f);
  }
}

// Kind 3 is passed for the bit 15 reference, yet the group ends up with drawKind 2 in list B, so
// the reference overrides the caller's kind.
TEST_F(StageObjects, ModelReferencesResolveOrFailWithNothingTaken) {
  // Bit 15: stage model K + index, always list B.
  StageObjectGroup* direct = Make(0x8000, 0, 0, 3);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->drawKind, 2u);
  EXPECT_EQ(List(kStageListB), std::vector<StageObjectGroup*>{direct});
  EXPECT_EQ(Parts(direct)[0]->meshes, 0u);
  FreeStageObjectGroup(direct);

  struct Case {
    const char* what;
    std::uint32_t model, slots;
  } cases[] = {{"remap 0xffff", 2, kMaxStageObjects},
               {"past the remap table", 9, kMaxStageObjects},
               {"bit 15 past the models", 0x8005, kMaxStageObjects},
               {"no stage-object slots", 0, 0},
               {"fewer slots than parts", 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebinding empties the pools and sets the slot limit, so the zero counts below belong to this
    // case alone.
    Bind(c.slots);
    EXPECT_EQ(Make(c.model), nullptr);
    EXPECT_EQ(Taken(GetStageGroupPool()), 0u);
    EXPECT_EQ(Taken(GetStageObjectPool()), 0u);
    for (int list = 0; list < kStageDrawLists; ++list)
      EXPECT_TRUE(List(static_cast<StageDrawList>(list)).empty());
  }
}

TEST_F(StageObjects, FreeingTheLastPartFreesTheGroupAndTheAmbientGroupStays) {
  StageObjectGroup* g = Make(1, 0, 0, 1);
  ASSERT_EQ(List(kStageListA), std::vector<StageObjectGroup*>{g});
  const auto parts = Parts(g);
  // The job hangs on the part freed first, so its leaving the list shows that freeing a part ends
  // its job while the group lives on with parts[1].
  StageJob* job = AttachPartJob(parts[0], Keep, 0, 0);
  FreeStageObject(parts[0]);
  EXPECT_FALSE(InJobList(job));
  EXPECT_EQ(Parts(g), std::vector<StageObject*>{parts[1]});
  EXPECT_EQ(Taken(GetStageGroupPool()), 1u);
  FreeStageObject(parts[1]);
  EXPECT_TRUE(List(kStageListA).empty());
  EXPECT_EQ(Taken(GetStageGroupPool()), 0u);
  EXPECT_EQ(Taken(GetStageObjectPool()), 0u);

  StageObjectGroup* ambient = GetAmbientStageGroup();
  // These values only mark the fields: they would change if the release cleared the ambient group
  // as it does an ordinary one.
  ambient->first = ambient->last = 5;
  ambient->preDraw = 1;
  FreeStageObjectGroup(ambient);
  EXPECT_EQ(ambient->first, 5u);
  EXPECT_EQ(ambient->preDraw, 1u);
}

// Reference 3 has a single part, so the loop fills all group slots with one part each. The next
// request then has to evict the oldest group, while the part pool still has room and gives the new
// part a slot of its own.
TEST_F(StageObjects, AFullRingOfDebrisGivesTheOldestGroupSlotAway) {
  constexpr std::uint32_t kDebris = kPoolMarkEvictable;
  std::vector<StageObjectGroup*> groups;
  for (std::uint32_t i = 0; i < kStageObjectGroups; ++i)
    groups.push_back(Make(3, kDebris, kDebris | kPoolTimedRelease));
  ASSERT_EQ(groups.back(), &g_StageDrawTables.groups[255]);
  StageObject* old = Parts(groups[0])[0];
  StageJob* oldJob = AttachPartJob(old, Keep, 0, kDebris);
  const DelayedCallbackHandle oldRelease = old->timedRelease;
  ASSERT_TRUE(IsDelayedCallbackPending(oldRelease));

  StageObjectGroup* reused = Make(3, kDebris, kDebris | kPoolTimedRelease);
  EXPECT_EQ(reused, groups[0]);
  EXPECT_EQ(Parts(reused).size(), 1u);
  EXPECT_NE(Parts(reused)[0], old);
  // The old part is gone with its job and its timed release.
  EXPECT_EQ(old->group, 0u);
  EXPECT_FALSE(InJobList(oldJob));
  EXPECT_FALSE(IsDelayedCallbackPending(oldRelease));
  EXPECT_EQ(List(kStageListOpaque).size(), 256u);
  EXPECT_EQ(List(kStageListOpaque).back(), reused);
  // Still 256 after 257 creations: the evicted group's part was freed when the new one was taken.
  EXPECT_EQ(Taken(GetStageObjectPool()), 256u);

  // A timed release frees its part, and the group with its last part.
  StageObjectGroup* timed = groups[1];
  // Stops at the first tick that frees a group. The bound of 1500 makes a release that never comes
  // fail the checks below instead of looping for ever.
  for (int tick = 0; tick < 1500 && Taken(GetStageGroupPool()) == 256; ++tick)
    RunDelayedCallbacks();
  EXPECT_LT(Taken(GetStageGroupPool()), 256u);
  EXPECT_LT(Taken(GetStageObjectPool()), 256u);
  (void)timed;
}

TEST_F(StageObjects, JobsOnePerPartAndAWalkThatSurvivesUnlinks) {
  StageObjectGroup* g = Make(0);
  StageObjectGroup* other = Make(1);
  const auto parts = Parts(g);
  StageJob* first = AttachPartJob(parts[0], Keep, 1, 0);
  // A part holds one job at a time, so the second attachment releases the first. The single taken
  // slot below shows that the first was freed and not just unlinked.
  StageJob* second = AttachPartJob(parts[0], Keep, 2, 0);
  EXPECT_FALSE(InJobList(first));
  EXPECT_EQ(StageJobOf(parts[0]->job), second);
  EXPECT_EQ(second->key, g);
  EXPECT_EQ(second->argument, parts[0]);
  EXPECT_EQ(Taken(GetStageJobPool()), 1u);

  // Static so that the lambdas can reach it without a capture, which lets them convert to plain
  // function pointers. It outlives the test body, so it is cleared before use.
  static std::vector<int> ran;
  ran.clear();
  // Frees its own part: its job (this one) ends with it.
  auto freesPart = [](StageJob* j) {
    ran.push_back(1);
    FreeStageObject(static_cast<StageObject*>(j->argument));
    return 1;
  };
  // Frees the other group, whose part's job is next in the list.
  auto freesNext = [](StageJob* j) {
    ran.push_back(2);
    FreeStageObjectGroup(static_cast<StageObjectGroup*>(j->key));
    return 0;
  };
  auto unlinksItself = [](StageJob* j) {
    ran.push_back(3);
    UnlinkStageJob(j);
    return 1;
  };
  auto ends = [](StageJob*) {
    ran.push_back(5);
    return 0;
  };
  auto counts = [](StageJob* j) {
    ran.push_back(6);
    return ++j->counter.i;
  };
  ReleaseStageJob(second);
  EXPECT_EQ(parts[0]->job, 0u);
  AttachPartJob(parts[0], freesPart, 0, 0);
  // The job's key is the group to free, and the job after it belongs to that group's first part.
  // If that one ran, `ran` would hold an extra 6 between 2 and 3.
  CreateStageJob(freesNext, other, nullptr, 0);
  AttachPartJob(Parts(other)[0], counts, 0, 0);  // never runs: its group goes first
  CreateStageJob(unlinksItself, nullptr, nullptr, 0);
  StageJob* ending = AttachPartJob(parts[2], ends, 0, 0);
  StageJob* counting = AttachPartJob(parts[1], counts, 0, 0);
  UpdateStageObjects();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 5, 6}));
  EXPECT_EQ(ending->tick, nullptr);
  EXPECT_FALSE(InJobList(ending));
  EXPECT_EQ(parts[2]->job, 0u);  // an ended job is no longer its part's
  EXPECT_EQ(FirstStageJob(), counting);
  EXPECT_EQ(counting->next, nullptr);
  // The job that unlinked itself keeps its slot until it is released.
  EXPECT_EQ(Taken(GetStageJobPool()), 2u);

  // Lookups take the first match out of the list.
  int owner = 0;
  StageJob* keyed = CreateStageJob(Keep, &owner, parts[2], 0);
  // The Find calls leave the job listed, or the Take calls that follow would come back empty. A
  // Take unlinks its match, so the second search for &owner finds nothing.
  EXPECT_EQ(FindStageJobByKey(g), counting);
  EXPECT_EQ(FindStageJobByKey(&owner), keyed);
  EXPECT_EQ(TakeStageJobByArgument(parts[2]), keyed);
  EXPECT_FALSE(InJobList(keyed));
  EXPECT_EQ(TakeStageJobByKey(&owner), nullptr);
  EXPECT_EQ(TakeStageJobByKey(g), counting);
  EXPECT_EQ(FirstStageJob(), nullptr);
}

// Part 1 is marked in the middle, neither first nor last, so it can only win by its height: -100
// is greater than -300 and -200. Its y becomes the ground height and its velocity turns from 4 to
// -4 with nothing lost.
TEST_F(StageObjects, TheLowestAirbornePartIsSnappedAndTurnedBack) {
  const auto parts = Parts(Make(0));
  parts[0]->position.y = -300.0f;
  parts[0]->velocity.y = 4.0f;
  parts[1]->position.y = -100.0f;  // the lowest (y grows downward)
  parts[1]->velocity.y = 4.0f;
  parts[2]->position.y = -200.0f;
  parts[2]->velocity.y = -3.0f;
  for (StageObject* p : parts) MarkLowestAirbornePart(p);
  const float ground = GetGroundHeight(parts[1]->position);
  UpdateStageObjects();
  EXPECT_FLOAT_EQ(parts[1]->position.y, ground);
  EXPECT_FLOAT_EQ(parts[1]->velocity.y, -4.0f);
  // Part 0 stays at -300 despite a velocity of 4, so UpdateStageObjects does not move parts by
  // itself; with no jobs attached it changes only the marked one.
  EXPECT_FLOAT_EQ(parts[0]->position.y, -300.0f);
  EXPECT_FLOAT_EQ(parts[0]->velocity.y, 4.0f);
  parts[1]->position.y = -100.0f;
  UpdateStageObjects();  // the mark was cleared
  EXPECT_FLOAT_EQ(parts[1]->position.y, -100.0f);
}

// The tolerance is absolute because sine and cosine leave small residues in entries that are
// exactly 0 on paper.
void ExpectMatrix(const Mat4& a, const Mat4& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-4f) << i << "," << j;
}

// Slots 0 and 1 belong to frame parity 0, slots 2 and 3 to parity 1. The builders differ in which
// pair they write and in whether the group's matrix is multiplied in, so the steps below change
// one pair and check that the other stays.
TEST_F(StageObjects, MatricesAreRotZRotYRotXThenTheTranslation) {
  StageObjectGroup* g = Make(0, 0, 0, 0, {0.0f, -1.5707964f, 0.0f, 0.0f});
  StageObject* p = Parts(g)[1];
  auto own = [](const StageObject* part) {
    Mat4 m = MatrixMultiply(
        MatrixMultiply(MatrixRotationZ(part->rotation.z), MatrixRotationY(part->rotation.y)),
        MatrixRotationX(part->rotation.x));
    m.m[3][0] = part->position.x;
    m.m[3][1] = part->position.y;
    m.m[3][2] = part->position.z;
    return m;
  };
  // Made under the group's matrix in all four slots: the part at (10, -5, 1) ends up at
  // (1, -5, -10) under a quarter turn about y (stored as +pi/2), then moved by the group.
  const Vec4 at = Vec4Transform({0, 0, 0, 1}, p->slots[2].matrix);
  EXPECT_NEAR(at.x, 101.0f, 1e-3f);
  EXPECT_NEAR(at.y, -55.0f, 1e-3f);
  EXPECT_NEAR(at.z, 20.0f - 10.0f, 1e-3f);
  for (int s = 0; s < 4; ++s) ExpectMatrix(p->slots[s].matrix, p->slots[0].matrix);

  p->rotation = {0.3f, -0.7f, 1.1f, 0.0f};
  // The helper `own` leaves scale out, so a builder that applied the 3 would fail the comparison.
  p->scale = {3, 3, 3, 3};
  const Mat4 before = p->slots[0].matrix;
  view.frameParity = 1;
  BuildStageObjectMatrix(p);
  ExpectMatrix(p->slots[2].matrix, own(p));
  ExpectMatrix(p->slots[3].matrix, own(p));
  ExpectMatrix(p->slots[0].matrix, before);
  EXPECT_EQ(p->scale.x, 1.0f);  // reset, never applied
  view.frameParity = 0;
  BuildGroupRelativeMatrices(g);
  Mat4 groupMatrix =
      MatrixMultiply(MatrixMultiply(MatrixRotationZ(g->rotation.z), MatrixRotationY(g->rotation.y)),
                     MatrixRotationX(g->rotation.x));
  groupMatrix.m[3][0] = g->position.x;
  groupMatrix.m[3][1] = g->position.y;
  groupMatrix.m[3][2] = g->position.z;
  ExpectMatrix(p->slots[0].matrix, MatrixMultiply(own(p), groupMatrix));
  ExpectMatrix(p->slots[1].matrix, MatrixMultiply(own(p), groupMatrix));
  ExpectMatrix(p->slots[2].matrix, own(p));
  BuildStageObjectMatrixAll(p);
  for (int s = 0; s < 4; ++s) ExpectMatrix(p->slots[s].matrix, own(p));

  // The pause copy: the current parity's pair to the other.
  p->slots[0].matrix = MatrixScaling(2, 2, 2);
  p->slots[1].a = 7.0f;
  CopyStageObjectMatricesToOtherParity();
  ExpectMatrix(p->slots[2].matrix, MatrixScaling(2, 2, 2));
  EXPECT_EQ(p->slots[3].a, 7.0f);
}

TEST_F(StageObjects, MergeMovesThePartsAndDrawListsMoveGroups) {
  StageObjectGroup* target = Make(1);
  StageObjectGroup* source = Make(0);
  const auto t = Parts(target), src = Parts(source);
  const std::uint32_t targetBits = target->members[0];
  MergeStageObjectGroup(target, source);
  EXPECT_EQ(Parts(target), (std::vector<StageObject*>{t[0], t[1], src[0], src[1], src[2]}));
  EXPECT_EQ(StageGroupOf(src[2]->group), target);
  EXPECT_TRUE(Parts(source).empty());
  EXPECT_EQ(source->members[0], 0u);
  // The target's bitmap still covers only its own two parts after the merge, so the chain from
  // first, not members, tells which parts a group holds.
  EXPECT_EQ(target->members[0], targetBits);  // as the game leaves it

  // With a last argument of 1 the move also sets the second preset and the pre-draw callback:
  // 0x8002 with the blend callback for list 1, and 0 with none for list 3, so moving on clears
  // what list 1 had set.
  SetGroupDrawList(source, 1, 1);
  EXPECT_EQ(source->presets[1], 0x8002);
  EXPECT_EQ(source->preDraw, kBlendDrawCallback);
  EXPECT_EQ(List(kStageListA), std::vector<StageObjectGroup*>{source});
  EXPECT_EQ(List(kStageListOpaque), std::vector<StageObjectGroup*>{target});
  SetGroupDrawList(source, 3, 1);
  EXPECT_EQ(source->presets[1], 0);
  EXPECT_EQ(source->preDraw, 0u);
  EXPECT_TRUE(List(kStageListA).empty());
  EXPECT_EQ(List(kStageListC), std::vector<StageObjectGroup*>{source});
  // A moved group joins at the tail, behind the one already there, which fixes the draw order
  // within a list.
  SetGroupDrawList(target, 3, 0);
  EXPECT_EQ(List(kStageListC), (std::vector<StageObjectGroup*>{source, target}));
  // The source has had no parts since the merge; freeing it must still take it out of its list.
  FreeStageObjectGroup(source);
  EXPECT_EQ(List(kStageListC), std::vector<StageObjectGroup*>{target});
}

TEST_F(StageObjects, BlendPresetsSetTheirStates) {
  struct Case {
    std::uint16_t preset;
    DWORD source, destination, factor;
  } cases[] = {{0x0000, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0},
               {0x8000, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0},
               {0x0001, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, 0},
               {0x4002, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, 0x40404040}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    device->calls.clear();
    // Starts the device from a known factor; the second clear keeps this call out of the record
    // compared below.
    device->SetRenderState(D3DRS_BLENDFACTOR, 0);
    device->calls.clear();
    ApplyStageObjectBlend(c.preset);
    std::vector<DeviceCall> expected = {draw_testing::Rs(D3DRS_ALPHABLENDENABLE, TRUE),
                                        draw_testing::Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD),
                                        draw_testing::Rs(D3DRS_SRCBLEND, c.source),
                                        draw_testing::Rs(D3DRS_DESTBLEND, c.destination)};
    if (c.factor) expected.push_back(draw_testing::Rs(D3DRS_BLENDFACTOR, c.factor));
    EXPECT_EQ(device->Of({DeviceCall::RenderState}), expected);
  }
  device->calls.clear();
  // A preset with 3 in its low bits matches none of the known blends and leaves the device
  // untouched.
  ApplyStageObjectBlend(0x0003);
  EXPECT_TRUE(device->calls.empty());
}

TEST_F(StageObjects, DrawingUploadsEachPartAndDrawsEveryBatchAsFans) {
  StageObjectGroup* a = Make(3);
  StageObjectGroup* b = Make(3);
  StageObject* p = Parts(a)[0];
  p->slots[0].matrix = MatrixRotationZ(0.5f);
  p->slots[0].matrix.m[3][0] = 7.0f;
  p->slots[0].r = 0.5f;
  p->slots[0].a = 64.0f;
  p->slots[2].a = 1.0f;  // the other parity: never uploaded
  std::uint32_t count = 0;
  const StageModelBatch* batches = GetStageMeshBatches(p->meshes, &count);
  ASSERT_EQ(count, 2u);
  device->calls.clear();
  DrawOpaqueStageObjects(0);
  const auto calls = device->Of(
      {DeviceCall::VertexConstants, DeviceCall::Stream, DeviceCall::Texture, DeviceCall::Draw});
  const Mat4 t = MatrixTranspose(p->slots[0].matrix);
  std::vector<DeviceCall> part = {
      draw_testing::Vsc(30, {t.m[0][0], t.m[0][1], t.m[0][2], t.m[0][3], t.m[1][0], t.m[1][1],
                             t.m[1][2], t.m[1][3], t.m[2][0], t.m[2][1], t.m[2][2], t.m[2][3],
                             t.m[3][0], t.m[3][1], t.m[3][2], t.m[3][3]}),
      draw_testing::Vsc(67, {0.5f, 1.0f, 1.0f, 0.5f}),
      {DeviceCall::Stream, 0, 0, kStageModelVertexBytes, batches[0].buffer},
      draw_testing::Tex(0, batches[0].texture),
      {DeviceCall::Draw, D3DPT_TRIANGLEFAN, 0, 3},
      {DeviceCall::Draw, D3DPT_TRIANGLEFAN, 5, 1},
      {DeviceCall::Stream, 0, 0, kStageModelVertexBytes, batches[1].buffer},
      draw_testing::Tex(0, batches[1].texture),
      {DeviceCall::Draw, D3DPT_TRIANGLEFAN, 0, 2}};
  // Guards the iterator range below, which would run past the end if too few calls had been
  // recorded.
  ASSERT_GE(calls.size(), part.size() + 2);
  EXPECT_EQ(std::vector<DeviceCall>(calls.begin(),
                                    calls.begin() + static_cast<std::ptrdiff_t>(part.size())),
            part);
  EXPECT_EQ(device->Count(DeviceCall::Stream), 4u);
  EXPECT_EQ(device->Count(DeviceCall::Draw), 6u);

  // Three parts on one mesh: the stream is bound once, since it does not change.
  SetGroupDrawList(b, 2, 0);
  SetGroupDrawList(a, 2, 0);
  StageObjectGroup* three = Make(0);
  device->calls.clear();
  DrawOpaqueStageObjects(0);
  EXPECT_EQ(device->Count(DeviceCall::Stream), 1u);
  EXPECT_EQ(device->Count(DeviceCall::Draw), 3u);
  FreeStageObjectGroup(three);

  // The blended lists draw A, B, then C after the list blend, and leave culling off.
  SetGroupDrawList(a, 3, 0);
  SetGroupDrawList(b, 1, 0);
  device->calls.clear();
  DrawBlendedStageObjects(0);
  // Draw calls stay in the filtered record, so finding the five states at its front shows that the
  // blend is set before anything is drawn.
  const auto states = device->Of({DeviceCall::RenderState, DeviceCall::Draw});
  std::vector<DeviceCall> expected = {draw_testing::Rs(D3DRS_ALPHABLENDENABLE, TRUE),
                                      draw_testing::Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD),
                                      draw_testing::Rs(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR),
                                      draw_testing::Rs(D3DRS_DESTBLEND, D3DBLEND_INVBLENDFACTOR),
                                      draw_testing::Rs(D3DRS_BLENDFACTOR, 0x80808080u)};
  ASSERT_GE(states.size(), 5u);
  EXPECT_EQ(std::vector<DeviceCall>(states.begin(), states.begin() + 5), expected);
  EXPECT_EQ(states.back(), draw_testing::Rs(D3DRS_CULLMODE, D3DCULL_NONE));
  EXPECT_EQ(device->Count(DeviceCall::Draw), 6u);
}

TEST_F(StageObjects, PartFadeOutsAreQueuedPerPartWithTheirHandles) {
  StageObjectGroup* g = Make(0);
  const std::uint32_t group = StageGroupRef(g);
  const auto parts = Parts(g);
  GameSrand(1);
  std::int32_t delays[3];
  // Repeats the scheduler's formula from the same seed, one draw per part in chain order. With 10
  // and 7 the delays fall between 10 and 16 ticks.
  for (std::int32_t& d : delays) d = 10 + (GameRand() & 0xFFFF) % 7;
  GameSrand(1);
  const DelayedCallbackHandle last = ScheduleStageObjectPartCallbacks(group, 10, 7, 44);
  EXPECT_EQ(last, parts[2]->timedRelease);
  for (StageObject* p : parts) EXPECT_TRUE(IsDelayedCallbackPending(p->timedRelease));
  for (std::int32_t tick = 1; tick <= *std::max_element(delays, delays + 3); ++tick) {
    // UpdateStageObjects is not called in this loop, so a started job is not ticked and its
    // counter still reads the 44 that was passed in.
    RunDelayedCallbacks();
    for (int k = 0; k < 3; ++k) {
      StageJob* job = StageJobOf(parts[static_cast<std::size_t>(k)]->job);
      // A started fade-out has its counter at the ticks and no timed release any more.
      EXPECT_EQ(job != nullptr, delays[k] <= tick) << tick;
      if (job && delays[k] == tick) {
        EXPECT_EQ(job->counter.i, 44);
        EXPECT_EQ(parts[static_cast<std::size_t>(k)]->timedRelease, 0u);
      }
    }
  }
  FreeStageObjectGroup(g);
  EXPECT_EQ(ScheduleStageObjectPartCallbacks(group, 2, 0, 1), 0u);  // a group without parts
}

// The group stores -pi/2, but positions turn by the caller's +pi/2, which takes (10, -5, 1) to (1,
// -5, -10). Turning by the stored angle would give (-1, -5, 10) instead.
TEST_F(StageObjects, PlacingMovesPartsIntoTheWorldUnderTheCallersAngles) {
  StageObjectGroup* g = Make(0, 0, 0, 0, {0.0f, 1.5707964f, 0.0f, 0.0f});
  PlaceGroupParts(g);
  StageObject* p = Parts(g)[1];  // made at (10, -5, 1)
  EXPECT_NEAR(p->position.x, 100.0f + 1.0f, 1e-3f);
  EXPECT_NEAR(p->position.y, -50.0f - 5.0f, 1e-3f);
  EXPECT_NEAR(p->position.z, 20.0f - 10.0f, 1e-3f);
  EXPECT_EQ(g->position.w, 0.0f);
  EXPECT_FLOAT_EQ(p->rotation.y, -1.5707964f);  // the stored angle is added
}

TEST_F(StageObjects, PoolMarksTimedReleasesAndEvictedPartsEndCleanly) {
  StageObjectGroup* g = Make(0);
  AttachGroupPartsJob(g, Keep, 0);
  SetGroupPoolMarks(g, kPoolMarkEvictable | kPoolTimedRelease, 10);
  EXPECT_EQ(GetStageGroupPool()->inUse[0], 0u);
  EXPECT_EQ(GetStageGroupPool()->evictable[0], 1u);
  EXPECT_EQ(GetStageObjectPool()->evictable[0], 7u);
  for (StageObject* p : Parts(g)) {
    // The base delay passed in is 10, and no part may wait longer than 310 ticks, which is why 310
    // runs below must release them all.
    EXPECT_LE(GetDelayedCallbackDelta(p->timedRelease), 310);
    EXPECT_TRUE(IsDelayedCallbackPending(p->timedRelease));
  }
  for (int tick = 0; tick < 310; ++tick) RunDelayedCallbacks();
  // Every part was released with its job, and the group with its last part.
  EXPECT_EQ(Taken(GetStageObjectPool()), 0u);
  EXPECT_EQ(Taken(GetStageGroupPool()), 0u);
  EXPECT_EQ(FirstStageJob(), nullptr);
  EXPECT_TRUE(List(kStageListOpaque).empty());

  // A full part pool of debris: a new group takes the oldest part and ends what it had.
  Bind(3);
  StageObjectGroup* old = Make(0, 0, kPoolMarkEvictable | kPoolTimedRelease);
  ASSERT_NE(old, nullptr);
  StageObject* first = Parts(old)[0];
  StageJob* job = AttachPartJob(first, Keep, 0, 0);
  const DelayedCallbackHandle release = first->timedRelease;
  // The three slots are all held by the old group, so the new part evicts the one in slot 0. The
  // old group keeps its other two, and its bitmap drops from 7 to 6.
  StageObjectGroup* fresh = Make(3, 0, kPoolMarkEvictable);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Parts(fresh), std::vector<StageObject*>{first});
  EXPECT_EQ(Parts(old).size(), 2u);
  EXPECT_EQ(old->members[0], 6u);
  EXPECT_FALSE(InJobList(job));
  EXPECT_FALSE(IsDelayedCallbackPending(release));
}

// The parts start with x velocity 2, so the jitter leaves it between -2 and 6. Ground height is
// stored in the part along with the spin and the job's counter of 140.
TEST_F(StageObjects, BreakFragmentsGetDustSpinAndGroundAndNewJobs) {
  StageObjectGroup* g = Make(0);
  AttachGroupPartsJob(g, Keep, 0);
  const std::vector<StageObject*> parts = Parts(g);
  std::vector<StageJob*> before;
  for (StageObject* p : parts) before.push_back(StageJobOf(p->job));
  PrepareBreakFragments(g);
  for (StageObject* p : parts) {
    EXPECT_EQ(p->aux, 45.0f);
    EXPECT_EQ(StageJobOf(p->job)->counter.i, 140);
    EXPECT_NE(p->velocity.x, 2.0f);  // jittered by up to 4 either way
    EXPECT_NEAR(p->velocity.x, 2.0f, 4.0f);
    EXPECT_NEAR(p->angularVelocity.z, 0.0f, 0.02f);
    EXPECT_EQ(p->ground, GetGroundHeight(p->position));
  }
  int owner = 0;
  GameSrand(3);
  // The new jobs start with a random counter from the low 16 bits of a draw, and the first part
  // takes the first draw after seeding.
  const int firstCounter = GameRand() & 0xffff;
  GameSrand(3);
  ReattachGroupPartJobs(g, Keep, &owner);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // A released slot may be handed out again at once, so finding the old address in the list
    // proves nothing; the job counts as the old one only if its key is still the group.
    EXPECT_FALSE(InJobList(before[k]) && before[k]->argument == parts[k] && before[k]->key == g);
    StageJob* job = StageJobOf(parts[k]->job);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->key, &owner);
    EXPECT_EQ(job->argument, parts[k]);
  }
  EXPECT_EQ(StageJobOf(parts[0]->job)->counter.i, firstCounter);
  EXPECT_EQ(Taken(GetStageJobPool()), 3u);
}

TEST_F(StageObjects, TheAmbientGroupIsDrawnWithTheListBlendAndNoLighting) {
  StageObjectGroup* g = Make(3);
  MergeStageObjectGroup(GetAmbientStageGroup(), g);
  // Lighting is switched on first so that reading FALSE afterwards shows that the ambient pass
  // turned it off.
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->calls.clear();
  DrawAmbientStageObjects(1);
  DWORD lighting = 1, source = 0;
  device->GetRenderState(D3DRS_LIGHTING, &lighting);
  device->GetRenderState(D3DRS_SRCBLEND, &source);
  EXPECT_EQ(lighting, static_cast<DWORD>(FALSE));
  EXPECT_EQ(source, static_cast<DWORD>(D3DBLEND_SRCALPHA));
  // One part with fans in two batches: two from the first and one from the second.
  EXPECT_EQ(device->Count(DeviceCall::Draw), 3u);
  device->calls.clear();
  DrawOpaqueStageObjects(1);  // its old group is empty now
  EXPECT_EQ(device->Count(DeviceCall::Draw), 0u);
}

}  // namespace
}  // namespace stage_model_testing
