/*
 * Checks skeletons from building to the finished world matrices, mostly on a single slot whose
 * owner's root record sits at the origin, so that world matrices can be compared with plain local
 * ones. Poses and node lists are built in memory, handed to the builders, and the resulting bones
 * are read back directly. Later tests run the local matrix update and then the world matrix
 * update, the order the bones' unchanged flag depends on: the first clears it, composition sets
 * it. The dynamic bone tests also plant a previous frame in the other parity, because that motion
 * continues from there.
 */
#include "render/battle_skeletons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "render/battle_test_skeletons.h"
#include "render/model_test_fixture.h"
#include "render/weapon_set.h"

namespace {

using namespace battle_test_skeletons;
using model_test_files::ExpectMatrixNear;

constexpr int kOwner = 5;

// Rx · Ry · Rz with the translation as fourth row, rows 0 to 2 scaled component-wise.
Mat4 ExpectedLocal(const float angles[3], const float translation[3], Vec4 scale = {1, 1, 1, 1}) {
  // Built from three full matrix products, as a reference that does not share the code under test.
  Mat4 m = MatrixMultiply(MatrixMultiply(MatrixRotationX(angles[0]), MatrixRotationY(angles[1])),
                          MatrixRotationZ(angles[2]));
  const float s[4] = {scale.x, scale.y, scale.z, scale.w};
  for (int r = 0; r < 3; ++r) {
    // Scales by column: with (2, 3, 4, 1) column 0 of the rotation rows is doubled, column 1
    // tripled, and column 3 kept.
    for (int c = 0; c < 4; ++c) m.m[r][c] *= s[c];
  }
  m.m[3][0] = translation[0];
  m.m[3][1] = translation[1];
  m.m[3][2] = translation[2];
  m.m[3][3] = 1;
  return m;
}

Mat4 Translation(float x, float y, float z) {
  Mat4 m = MatrixIdentity();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

void ExpectPosition(const Mat4& m, float x, float y, float z) {
  EXPECT_NEAR(m.m[3][0], x, 1e-4f);
  EXPECT_NEAR(m.m[3][1], y, 1e-4f);
  EXPECT_NEAR(m.m[3][2], z, 1e-4f);
}

// Gives each test fresh heaps, a fresh character table and cleared globals, since the code under
// test reads its battle state from globals.
class BattleSkeletons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    InitCharacterTable();
    g_BattleFlags = 0;
    g_MenuModelViewActive = 0;
    SetWeaponTables(nullptr, 0, nullptr, 0);
    SetParity(0);
    owner_ = GetCharacterRecord(kOwner);
    // The record points at the fixture's own bytes, so SetEntryFlags changes what the posing code
    // reads without touching the record again.
    owner_->actionEntry = entry_;
    // The root record at the world origin: chains compose into plain model space.
    owner_->root.local = MatrixIdentity();
  }
  void TearDown() override {
    // The view is a member of the fixture, so it is withdrawn before the fixture goes away.
    PublishAppView(nullptr);
    ForgetAllBattleMotionBlocks();
    g_BattleFlags = 0;
    SetWeaponTables(nullptr, 0, nullptr, 0);
  }

  void SetParity(std::uint32_t p) {
    // Parity chooses which of a bone's two world matrices the next update writes; the other one
    // holds the previous frame.
    view_.frameParity = p;
    PublishAppView(&view_);
  }
  // The flags are the first four bytes of the entry; memcpy writes them without asking the byte
  // array for any alignment.
  void SetEntryFlags(std::uint32_t flags) { std::memcpy(entry_, &flags, 4); }

  AppView view_;
  CharacterRecord* owner_ = nullptr;
  std::uint8_t entry_[16] = {};
};

// ---- Building skeletons

TEST_F(BattleSkeletons, PoseDataTurnsYAndZRoundAndScalesTheRotationRows) {
  std::vector<PoseBone> pose(3);
  // Parent, rotation, scale, translation. All components within a group differ, so a swapped axis
  // would show.
  pose[1] = {0, {0.1f, 0.2f, 0.3f}, {2, 3, 4}, {1, 2, 3}};
  pose[2].parent = 1;
  TestSlot slot(kSkeletonHuman);
  ASSERT_TRUE(slot.TakeWithPose(WritePose(pose, 2), &owner_->root, kOwner, nullptr));
  EXPECT_EQ(slot.slot.boneCount, 3);
  // The compose count is stored as given, apart from the bone count: 2 against 3.
  EXPECT_EQ(slot.slot.composeCount, 2);

  const SkeletonBone& b = slot.bone(1);
  EXPECT_FLOAT_EQ(b.rotation[0], 0.1f);
  EXPECT_FLOAT_EQ(b.rotation[1], -0.2f);
  EXPECT_FLOAT_EQ(b.rotation[2], -0.3f);
  EXPECT_FLOAT_EQ(b.translation[0], 1.0f);
  EXPECT_FLOAT_EQ(b.translation[1], -2.0f);
  EXPECT_FLOAT_EQ(b.translation[2], -3.0f);
  EXPECT_FLOAT_EQ(b.translation[3], 1.0f);
  // A new bone starts with the flag clear, so the first update builds its matrix and the first
  // chain through it composes it.
  EXPECT_EQ(b.unchanged, 0);
  ExpectMatrixNear(b.local, ExpectedLocal(b.rotation, b.translation, {2, 3, 4, 1}));

  EXPECT_EQ(slot.bone(0).parent, &owner_->root);
  EXPECT_EQ(slot.bone(1).parent, &slot.bone(0));
  EXPECT_EQ(slot.bone(2).parent, &slot.bone(1));
}

TEST_F(BattleSkeletons, BadPoseDataGivesNoSkeleton) {
  struct Case {
    const char* what;
    Bytes pose;
  };
  std::vector<PoseBone> three(3);
  // Varies only bone 2's parent in a pose of three, where −1, 0 and 1 would be valid.
  auto parentOf2 = [&](std::int32_t parent) {
    std::vector<PoseBone> p = three;
    p[2].parent = parent;
    return WritePose(p, 3);
  };
  // Three bones take 4 + 3 · 4 + 3 · 36 = 124 bytes; already one byte less must be refused.
  Bytes truncated = WritePose(three, 3);
  truncated.pop_back();
  // Each entry breaks one rule, mostly right at its limit: a 3-byte header where 4 are needed, 104
  // bones or composed bones against a capacity of 103, parent 3 where the last bone is 2.
  const Case cases[] = {
      {"short header", Bytes{3, 0, 0}},
      {"more bones than the slot holds", WritePose(StarPose(104), 0)},
      {"compose count beyond the slot", WritePose(three, 104)},
      {"values cut short", truncated},
      {"parent past the last bone", parentOf2(3)},
      {"bone its own parent", parentOf2(2)},
      {"parent below -1", parentOf2(-2)},
  };
  for (const Case& c : cases) {
    TestSlot slot(kSkeletonHuman);
    // A mark in the bone array: it must survive, since a refused pose may not write any bone.
    slot.bone(0).local = Translation(7, 7, 7);
    EXPECT_FALSE(slot.TakeWithPose(c.pose, &owner_->root, kOwner, nullptr)) << c.what;
    EXPECT_EQ(slot.slot.boneCount, 0) << c.what;
    EXPECT_EQ(slot.slot.composeCount, 0) << c.what;
    EXPECT_EQ(slot.bone(0).local.m[3][0], 7.0f) << c.what;
    // A slot without a skeleton poses nothing.
    UpdateBoneLocalMatrices(&slot.slot, true);
    UpdateSkeletonWorldMatrices(&slot.slot, kSkeletonHuman);
    // A clear flag shows that no chain was composed, although the human type normally composes
    // bones by fixed index.
    EXPECT_EQ(slot.bone(0).unchanged, 0) << c.what;
  }
  // The largest pose a horse slot holds is taken.
  TestSlot horse(kSkeletonHorse);
  EXPECT_TRUE(horse.TakeWithPose(WritePose(StarPose(39), 39), &owner_->root, kOwner, nullptr));
  EXPECT_FALSE(horse.TakeWithPose(WritePose(StarPose(40), 0), &owner_->root, kOwner, nullptr));
}

TEST_F(BattleSkeletons, EngineSkeletonFollowsItsNodeList) {
  // The parents of nodes 1, 2 and 3; with node 0 that makes four bones.
  TestNodeList list({0, 1, 1});
  TestSlot slot(kSkeletonEngine);
  // Spoils the matrix beforehand, so the identity found later must come from the builder.
  slot.bone(2).local = Translation(5, 5, 5);
  ASSERT_TRUE(BuildObjectBonePose(list.data(), &owner_->root, slot.slot.bones, slot.capacity(),
                                  &slot.slot.composeCount, &slot.slot.boneCount));
  EXPECT_EQ(slot.slot.boneCount, 4);
  // For engines every bone is composed, so both counts are the same.
  EXPECT_EQ(slot.slot.composeCount, 4);
  EXPECT_EQ(slot.bone(0).parent, &owner_->root);
  EXPECT_EQ(slot.bone(1).parent, &slot.bone(0));
  EXPECT_EQ(slot.bone(2).parent, &slot.bone(1));
  EXPECT_EQ(slot.bone(3).parent, &slot.bone(1));
  ExpectMatrixNear(slot.bone(2).local, MatrixIdentity());
  // The pool keeps the node copy behind the four bone matrices.
  EXPECT_EQ(GetSlotNodeData(&slot.slot, 1),
            reinterpret_cast<std::uint8_t*>(slot.slot.worldBlocks[1] + 4));
  TestSlot human(kSkeletonHuman);
  EXPECT_EQ(GetSlotNodeData(&human.slot, 0), nullptr);
}

TEST_F(BattleSkeletons, BadNodeListsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> parents;
    std::size_t node;      // node whose parent word is overwritten (0: none)
    std::int64_t address;  // relative to the list
  };
  // A valid list of three nodes, 336 bytes long; the cases below overwrite one parent word in it.
  const std::vector<std::uint32_t> ok = {0, 1};
  // Offsets from the start of the list: 50 is not a multiple of 112, 336 is the first node past
  // the end, −112 the node before the start, and 224 is node 2 itself.
  const Case cases[] = {
      {"14 further nodes", std::vector<std::uint32_t>(14, 0), 0, 0},
      {"parent between two nodes", ok, 2, 50},
      {"parent past the list", ok, 2, 3 * 112},
      {"parent before the list", ok, 1, -112},
      {"node its own parent", ok, 2, 2 * 112},
  };
  for (const Case& c : cases) {
    TestNodeList list(c.parents);
    // Node 0 keeps the node count in that word and has no parent, so 0 is free to mean that
    // nothing is overwritten.
    if (c.node) {
      list.SetParentAddress(c.node,
                            static_cast<std::uint32_t>(GameAddress(list.data()) + c.address));
    }
    TestSlot slot(kSkeletonEngine);
    EXPECT_FALSE(BuildObjectBonePose(list.data(), &owner_->root, slot.slot.bones, slot.capacity(),
                                     &slot.slot.composeCount, &slot.slot.boneCount))
        << c.what;
    EXPECT_EQ(slot.slot.boneCount, 0) << c.what;
    EXPECT_EQ(slot.slot.composeCount, 0) << c.what;
  }
  // 13 further nodes still fit; a list outside the game address space does not.
  TestNodeList thirteen(std::vector<std::uint32_t>(13, 0));
  TestSlot slot(kSkeletonEngine);
  EXPECT_TRUE(BuildObjectBonePose(thirteen.data(), &owner_->root, slot.slot.bones, slot.capacity(),
                                  &slot.slot.composeCount, &slot.slot.boneCount));
  EXPECT_EQ(slot.slot.boneCount, 14);
  // One node with no further ones: a valid list but for its place in ordinary memory, so only the
  // address can be the reason for the refusal.
  std::vector<std::uint8_t> outside(112, 0);
  EXPECT_FALSE(BuildObjectBonePose(outside.data(), &owner_->root, slot.slot.bones, slot.capacity(),
                                   &slot.slot.composeCount, &slot.slot.boneCount));
}

// ---- Local matrices

TEST_F(BattleSkeletons, BoneWhoseValuesDidNotChangeKeepsItsLocalMatrix) {
  TestSlot slot(kSkeletonHuman);
  ASSERT_TRUE(slot.TakeWithPose(WritePose(TreePose(20), 20), &owner_->root, kOwner, nullptr));
  UpdateBoneLocalMatrices(&slot.slot, false);
  // The engine type is passed for a human slot because it composes the first composeCount bones,
  // here all 20, where the human type would pick its own chains.
  UpdateSkeletonWorldMatrices(&slot.slot, kSkeletonEngine);  // composes every bone
  ASSERT_EQ(slot.bone(3).unchanged, 1);
  const Mat4 kept = slot.bone(3).local;

  // Bone 3's values change behind the flag's back: the flag says they did not.
  slot.bone(3).rotation[0] = 1.0f;
  // Bone 4 gets a new motion value, which clears its flag.
  slot.bone(4).rotation[0] = 1.0f;
  slot.bone(4).unchanged = 0;
  UpdateBoneLocalMatrices(&slot.slot, false);

  ExpectMatrixNear(slot.bone(3).local, kept);
  // The update clears the flag even where it keeps the matrix, because the world matrix must still
  // be composed again for the next frame.
  EXPECT_EQ(slot.bone(3).unchanged, 0);
  ExpectMatrixNear(slot.bone(4).local,
                   ExpectedLocal(slot.bone(4).rotation, slot.bone(4).translation));
}

TEST_F(BattleSkeletons, AimBendTurnsBone10WhileTheBowIsRaised) {
  struct Case {
    bool allowed;
    std::uint32_t battleFlags;
    std::uint32_t entryFlags;
    bool bends;
  };
  // The first case meets all conditions; each of the others takes away just one.
  const Case cases[] = {
      {true, BATTLE_STAGE_RUNNING, 0x80000000u, true},
      {false, BATTLE_STAGE_RUNNING, 0x80000000u, false},
      {true, 0, 0x80000000u, false},
      {true, BATTLE_STAGE_RUNNING, 0x02000000u, false},
  };
  for (const Case& c : cases) {
    TestSlot slot(kSkeletonHuman);
    ASSERT_TRUE(slot.TakeWithPose(WritePose(TreePose(12), 12), &owner_->root, kOwner, nullptr));
    g_BattleFlags = c.battleFlags;
    SetEntryFlags(c.entryFlags);
    owner_->appliedPitch = 0.25f;
    // The flag alone would keep the old matrix, so this shows that the bend rebuilds bone 10 in
    // spite of it.
    slot.bone(10).unchanged = 1;
    UpdateBoneLocalMatrices(&slot.slot, c.allowed);
    const SkeletonBone& b = slot.bone(10);
    if (c.bends) {
      // The bone's z rotation becomes the owner's applied pitch with its sign turned: 0.25 gives
      // −0.25.
      EXPECT_FLOAT_EQ(b.rotation[2], -0.25f);
      ExpectMatrixNear(b.local, ExpectedLocal(b.rotation, b.translation));
    } else {
      EXPECT_NE(b.rotation[2], -0.25f);
    }
  }
}

TEST_F(BattleSkeletons, RootRecordTurnsAroundAndFlipsItsYAndZAxes) {
  SkeletonBone& root = owner_->root;
  root.rotation[0] = 0.1f, root.rotation[1] = 0.2f, root.rotation[2] = 0.3f;
  root.translation[0] = 5, root.translation[1] = 6, root.translation[2] = 7;
  // Set beforehand to see it cleared: a chain ending in the root must compose the root again after
  // its matrix changed.
  root.unchanged = 1;
  BuildBoneMatrixTurned(&root);
  const float turned[3] = {0.1f, 0.2f + kPi32, 0.3f};
  Mat4 expected = ExpectedLocal(turned, root.translation);
  // Only the y and z axis rows change sign; the translation row stays at the feet position.
  for (int r = 1; r <= 2; ++r) {
    for (int c = 0; c < 4; ++c) expected.m[r][c] = -expected.m[r][c];
  }
  ExpectMatrixNear(root.local, expected);
  EXPECT_EQ(root.unchanged, 0);
}

TEST_F(BattleSkeletons, AnglesAreReducedBeforeTheirSineAndCosine) {
  // Whole turns are taken off: 7 − 2π = 0.7168, 4 − 2π = −2.2832, and 13 needs two turns, 13 − 4π
  // = 0.4336. 1 is already in range and stays.
  const struct {
    float angle, reduced;
  } cases[] = {{7.0f, 0.7168147f},  {-7.0f, -0.7168147f}, {4.0f, -2.2831853f},
               {-4.0f, 2.2831853f}, {1.0f, 1.0f},         {13.0f, 0.4336294f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(ReduceAngle(c.angle), c.reduced, 1e-5f) << c.angle;
    float s, co;
    GetSinCos(&s, &co, c.angle);
    EXPECT_NEAR(s, std::sin(c.reduced), 1e-5f);
    EXPECT_NEAR(co, std::cos(c.reduced), 1e-5f);
  }
}

// ---- Composition

TEST_F(BattleSkeletons, ChainComposesFromItsFirstChangedBoneDown) {
  TestSlot slot(kSkeletonHuman);
  ASSERT_TRUE(slot.TakeWithPose(WritePose(TreePose(7), 7), &owner_->root, kOwner, nullptr));
  SetParity(1);
  // Moves the root away from the origin, so a chain that left it out would end 100 units off.
  owner_->root.local = Translation(100, 0, 0);
  ComputeBoneChainMatrices(&slot.bone(6));  // 6 -> 2 -> 0 -> root
  // Points are row vectors, so a bone's local matrix stands on the left of its parent's world
  // matrix.
  Mat4 w0 = MatrixMultiply(slot.bone(0).local, owner_->root.local);
  Mat4 w2 = MatrixMultiply(slot.bone(2).local, w0);
  // The root has no parent, so its local matrix becomes its world matrix unchanged.
  ExpectMatrixNear(*owner_->root.world[1], owner_->root.local);
  ExpectMatrixNear(*slot.bone(2).world[1], w2);
  ExpectMatrixNear(*slot.bone(6).world[1], MatrixMultiply(slot.bone(6).local, w2));
  for (int b : {0, 2, 6}) EXPECT_EQ(slot.bone(b).unchanged, 1) << b;
  // Bone 1 also hangs from bone 0 but is not on the way up from bone 6, so it stays uncomposed.
  EXPECT_EQ(slot.bone(1).unchanged, 0);
  ExpectMatrixNear(*slot.bone(6).world[0], Mat4{});  // the other parity is left alone

  // Bone 5 shares the ancestors 2 and 0: they are current and not composed again.
  *slot.bone(2).world[1] = Translation(0, 50, 0);
  // The planted matrix of bone 2 shows where the walk ends: composing bone 2 again would overwrite
  // it, while taking it as current puts bone 5 on top of it.
  ComputeBoneChainMatrices(&slot.bone(5));
  ExpectMatrixNear(*slot.bone(2).world[1], Translation(0, 50, 0));
  ExpectMatrixNear(*slot.bone(5).world[1],
                   MatrixMultiply(slot.bone(5).local, Translation(0, 50, 0)));
}

TEST_F(BattleSkeletons, ChainWalkStopsAfter30Bones) {
  std::vector<SkeletonBone> bones(40);
  std::vector<Mat4> world(40);
  for (int i = 0; i < 40; ++i) {
    // Both parities share one matrix, so the test does not depend on the current parity.
    bones[i].world[0] = bones[i].world[1] = &world[i];
    bones[i].local = Translation(1, 0, 0);
    bones[i].parent = i ? &bones[i - 1] : nullptr;
  }
  // The walk from bone 39 takes in 30 bones, 39 down to 10. Bone 9 is left out, and whatever its
  // matrix holds is used as the base.
  world[9] = Translation(1000, 0, 0);
  ComputeBoneChainMatrices(&bones[39]);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bones[i].unchanged, 0) << i;
  for (int i = 10; i < 40; ++i) EXPECT_EQ(bones[i].unchanged, 1) << i;
  // The deepest listed bone builds on what its parent holds.
  ExpectPosition(world[10], 1001, 0, 0);
  // 1000 from bone 9 and one unit from each of the 30 composed bones.
  ExpectPosition(world[39], 1030, 0, 0);

  // Parents that loop end the walk just the same.
  bones[0].parent = &bones[1];
  // Neither bone leads to a root, so only the limit on the chain length ends this walk.
  bones[1].parent = &bones[0];
  bones[0].unchanged = bones[1].unchanged = 0;
  ComputeBoneChainMatrices(&bones[1]);
  EXPECT_EQ(bones[1].unchanged, 1);
}

// Goes by the flag that composition sets, over the whole capacity, so a bone touched beyond the
// pose's own count would show up as well.
std::set<std::uint32_t> ComposedBones(TestSlot& slot) {
  std::set<std::uint32_t> composed;
  for (std::uint32_t i = 0; i < slot.capacity(); ++i) {
    if (slot.bone(i).unchanged) composed.insert(i);
  }
  return composed;
}

// Both ends are included: 46 to 50 gives five bones.
std::set<std::uint32_t> Range(std::uint32_t first, std::uint32_t last) {
  std::set<std::uint32_t> r;
  for (std::uint32_t i = first; i <= last; ++i) r.insert(i);
  return r;
}

std::set<std::uint32_t> Join(std::set<std::uint32_t> a, const std::set<std::uint32_t>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST_F(BattleSkeletons, EachSkeletonTypeComposesItsOwnChains) {
  // The star pose hangs each bone straight from the root, so a chain marks just its end bone and
  // the set shows which chains the type asks for.
  const std::set<std::uint32_t> human = {8,  9,  45, 22, 23, 26, 27, 30, 31,
                                         32, 33, 38, 37, 42, 41, 43, 44};
  struct Case {
    const char* what;
    std::uint8_t type;
    std::uint32_t bones;
    std::uint16_t compose;
    std::uint8_t motionCount;  // motion bones from 0
    std::uint8_t faceFirst, faceCount;
    std::set<std::uint32_t> expected;
  };
  // Motion bones from 46 on join the fixed chains: a count of 46 adds none, 51 adds 46 to 50. With
  // 40 bones, the chains ending at 41 to 45 drop out. Engines go by the compose count alone.
  const Case cases[] = {
      {"human, motion over bones 0..45", kSkeletonHuman, 103, 0, 46, 0, 0, human},
      {"human, motion up to bone 50", kSkeletonHuman, 103, 0, 51, 0, 0, Join(human, Range(46, 50))},
      {"human with face bones 70..72", kSkeletonHuman, 103, 0, 46, 70, 3,
       Join(human, Range(70, 72))},
      {"human pose of 40 bones",
       kSkeletonHuman,
       40,
       0,
       103,
       0,
       0,
       {8, 9, 22, 23, 26, 27, 30, 31, 32, 33, 38, 37}},
      {"horse", kSkeletonHorse, 39, 0, 39, 0, 0, {8, 10, 11, 9, 14, 17, 1, 2}},
      {"elephant", kSkeletonElephant, 58, 0, 58, 0, 0, {8, 10, 11, 9, 30, 21, 15, 16, 1, 2}},
      {"engine", kSkeletonEngine, 39, 5, 39, 0, 0, Range(0, 4)},
  };
  for (const Case& c : cases) {
    ModelParamRecord row = MakeParamRow(0, c.motionCount);
    row.firstFaceBone = c.faceFirst;
    row.faceBoneCount = c.faceCount;
    TestSlot slot(c.type);
    ASSERT_TRUE(
        slot.TakeWithPose(WritePose(StarPose(c.bones), c.compose), &owner_->root, kOwner, &row));
    SetParity(1);
    *slot.bone(34).world[1] = Translation(3, 4, 5);
    // Bone 34 is in none of the expected sets, so the matrix planted in it outlasts this call.
    UpdateSkeletonWorldMatrices(&slot.slot, c.type);
    EXPECT_EQ(ComposedBones(slot), c.expected) << c.what;
    // Each parity has its own mark; dynamic bones look at it to tell whether there is a previous
    // frame to continue from.
    EXPECT_EQ(slot.slot.posed[1], 1) << c.what;
    EXPECT_EQ(slot.slot.posed[0], 0) << c.what;
    EXPECT_EQ(slot.slot.lastPosedParity, 1) << c.what;
    for (std::uint32_t b : c.expected) {
      ExpectMatrixNear(*slot.bone(b).world[1], slot.bone(b).local);  // below the origin root
    }
    // Bone 70 + 17 = 87 lies beyond the three face bones. It gets a plain copy of bone 34's matrix
    // and is not flagged as composed, so it is missing from the expected set.
    if (c.faceCount) {
      // The face bone 17 after the first takes the head's matrix.
      ExpectMatrixNear(*slot.bone(c.faceFirst + 17).world[1], Translation(3, 4, 5));
    }
  }
}

// ---- Dynamic bones

class DynamicBones : public BattleSkeletons {
 protected:
  // Outside the human chains and, with 46 motion bones and no face bones, outside the other
  // composed ranges too, so only the dynamic step moves it.
  static constexpr std::uint32_t kBone = 60;

  void SetUp() override {
    BattleSkeletons::SetUp();
    row_ = MakeParamRow(0, 46);
    row_.firstDynamicBone = kBone;
    row_.dynamicBoneCount = 1;
    row_.constraintKinds[0] = 5;  // no body constraint
    Param(3) = 1;
    Param(4) = 1000;  // no length limit
    ASSERT_TRUE(slot_.TakeWithPose(WritePose(StarPose(103), 0), &owner_->root, kOwner, &row_));
    // The body: bone 0 at the origin, the feet (bones 4 and 5) off to its side.
    *slot_.bone(0).world[0] = MatrixIdentity();
    *slot_.bone(4).world[0] = Translation(4, 0, 0);
    *slot_.bone(5).world[0] = Translation(5, 0, 0);
  }
  // As these tests use them, 4 is the length limit, 5 the clearance from the body, 6 the pull and
  // 7 the droop.
  float& Param(int k) { return row_.dynamicBones[0][k]; }
  // Last frame left the bone at (x, y, z).
  void LastFrameAt(float x, float y, float z) {
    // Without this mark the bone would start at its chain position and the planted matrix would be
    // ignored.
    slot_.slot.posed[1] = 1;
    *slot_.bone(kBone).world[1] = Translation(x, y, z);
  }
  // Poses parity 0 and returns the live matrix, so the next call changes what an earlier reference
  // shows.
  const Mat4& Pose() {
    UpdateSkeletonWorldMatrices(&slot_.slot, kSkeletonHuman);
    return *slot_.bone(kBone).world[0];
  }

  ModelParamRecord row_{};
  TestSlot slot_{kSkeletonHuman};
};

TEST_F(DynamicBones, FirstFrameAfterTheSlotIsTakenStartsAtTheChainPosition) {
  slot_.bone(kBone).rotation[1] = 0.5f;
  UpdateBoneLocalMatrices(&slot_.slot, false);
  const Mat4& first = Pose();
  ExpectMatrixNear(first, slot_.bone(kBone).local);
  // The star pose puts bone i at x = i, so bone 60 starts at 60.
  ExpectPosition(first, 60, 0, 0);
  EXPECT_EQ(slot_.slot.posed[0], 1);

  // The next frame of parity 0 starts from where the parity-1 frame left it.
  LastFrameAt(1, 2, 3);
  // The first frame left the bone flagged as composed; this update clears the flag so that it is
  // composed anew.
  UpdateBoneLocalMatrices(&slot_.slot, false);
  const Mat4& next = Pose();
  ExpectPosition(next, 1, 2, 3);
  Mat4 rotation = slot_.bone(kBone).local;
  rotation.m[3][0] = 1, rotation.m[3][1] = 2, rotation.m[3][2] = 3;
  ExpectMatrixNear(next, rotation);  // the rotation still follows the chain
}

TEST_F(DynamicBones, PullAndDroopMoveTowardTheRestPosition) {
  Param(6) = 2;  // pull speed
  Param(7) = 1;  // droop
  LastFrameAt(10, 0, 0);
  // The pull takes x from 10 to 8 and the droop adds 1 to y, which is down because world y grows
  // downward.
  ExpectPosition(Pose(), 8, 1, 0);
}

TEST_F(DynamicBones, BodyConstraintsPushThePointOutOfTheBody) {
  struct Case {
    std::uint8_t kind;
    float yaw;
    Vec4 at, expected;
  };
  // A quarter turn, which swings the front from +z to +x.
  const float h = kPi32 / 2;
  const Case cases[] = {
      {4, 0, {0, 0, 4, 1}, {0, 0, 10, 1}},    // 4 units in front goes to 10
      {4, h, {4, 0, 0, 1}, {10, 0, 0, 1}},    // facing +x: front is +x
      {4, 0, {0, 0, 12, 1}, {0, 0, 12, 1}},   // already clear
      {3, 0, {0, 0, -4, 1}, {0, 0, -10, 1}},  // behind
      {0, 0, {4, 0, 0, 1}, {10, 0, 0, 1}},    // one side
      {1, 0, {-4, 0, 0, 1}, {-10, 0, 0, 1}},  // the other side
      {2, 0, {0, 0, 2, 1}, {0, -8, 5, 1}},    // front of the feet (bones 4, 5), above them
  };
  for (const Case& c : cases) {
    row_.constraintKinds[0] = c.kind;
    // For the front, back and side kinds the clearance is where a point that is too close ends up:
    // 4 becomes 10, while 12 is left alone.
    Param(5) = c.kind == 2 ? 3 : 10;
    // Only the rotation value is set and the root matrix stays the identity, so the body's facing
    // has to come from the yaw itself.
    owner_->root.rotation[1] = c.yaw;
    LastFrameAt(c.at.x, c.at.y, c.at.z);
    const Mat4& m = Pose();
    EXPECT_NEAR(m.m[3][0], c.expected.x, 1e-4f) << int{c.kind} << " yaw " << c.yaw;
    EXPECT_NEAR(m.m[3][1], c.expected.y, 1e-4f) << int{c.kind} << " yaw " << c.yaw;
    EXPECT_NEAR(m.m[3][2], c.expected.z, 1e-4f) << int{c.kind} << " yaw " << c.yaw;
  }
  // In event scenes only bones that hang from the head keep clear of the body.
  g_BattleFlags = BATTLE_EVENT_SCENE;
  row_.constraintKinds[0] = 4;
  owner_->root.rotation[1] = 0;
  LastFrameAt(0, 0, 4);
  ExpectPosition(Pose(), 0, 0, 4);
}

TEST_F(DynamicBones, LengthLimitPullsTheBoneBackOntoItsSphere) {
  // In these cases the allowed length is the limit less half the sideways distance, so a bone
  // swung far out is held shorter than one hanging straight down.
  Param(4) = 20;
  LastFrameAt(10, 0, 0);  // L = 20 - 5 = 15: stays
  ExpectPosition(Pose(), 10, 0, 0);
  LastFrameAt(24, 0, 0);  // L = 20 - 12 = 8
  ExpectPosition(Pose(), 8, 0, 0);
  LastFrameAt(0, 30, 0);  // straight down: L = 20
  ExpectPosition(Pose(), 0, 20, 0);
}

// ---- Bow aim

TEST_F(BattleSkeletons, BowBoneAimsAtTheOtherHandOnlyUnderItsConditions) {
  std::vector<PoseBone> pose = StarPose(103);
  // The builder negates y and z, which puts bone 33 at (32, 3, 4). Bone 32 is at (32, 0, 0), so
  // the way between them is (0, 3, 4), of length 5.
  pose[33].translation[0] = 32, pose[33].translation[1] = -3, pose[33].translation[2] = -4;
  struct Case {
    const char* what;
    std::uint8_t weapon, handKind;
    std::int16_t action;
    std::uint32_t flags;
    bool aims;
  };
  const Case cases[] = {
      {"all conditions", 43, 2, 10, 0x10, true},
      {"another weapon type", 42, 2, 10, 0x10, false},
      {"another hand kind", 43, 1, 10, 0x10, false},
      {"a command action", 43, 2, 150, 0x10, false},
      {"entry without flag 0x10", 43, 2, 10, 0x4, false},
      {"bow raised", 43, 2, 10, 0x80000010u, false},
      {"mounted", 43, 2, 10, 0x08000010u, false},
  };
  for (const Case& c : cases) {
    TestSlot slot(kSkeletonHuman);
    ModelParamRecord row = MakeParamRow(0, 46);
    ASSERT_TRUE(slot.TakeWithPose(WritePose(pose, 0), &owner_->root, kOwner, &row));
    owner_->weaponType = c.weapon;
    owner_->appearanceId = 123;
    // The appearance id picks the row, so 124 rows are the fewest that hold row 123; byte 3 of the
    // row is the hand kind.
    std::uint8_t rows[124 * kWeaponRowBytes] = {};
    rows[123 * kWeaponRowBytes + 3] = c.handKind;
    SetWeaponTables(rows, sizeof(rows), nullptr, 0);
    owner_->action = c.action;
    SetEntryFlags(c.flags);
    UpdateSkeletonWorldMatrices(&slot.slot, kSkeletonHuman);
    const SkeletonBone& bow = slot.bone(32);
    if (c.aims) {
      // Toward (0, 3, 4) from bone 32: d = (0, 0.6, 0.8).
      EXPECT_NEAR(bow.rotation[0], 0.0f, 1e-6f) << c.what;
      // About −0.927 radians; the y and z parts of the direction alone decide it.
      EXPECT_NEAR(bow.rotation[1], std::atan2(-0.8f, 0.6f), 1e-5f) << c.what;
      EXPECT_NEAR(bow.rotation[2], kPi32 / 2, 1e-5f) << c.what;
      const float at[3] = {32, 0, 0};
      // Aiming changes the rotation only: the bone keeps its place, and both its local and its
      // world matrix are made again from the new angles.
      ExpectMatrixNear(bow.local, ExpectedLocal(bow.rotation, at));
      ExpectMatrixNear(*bow.world[0], bow.local);
    } else {
      EXPECT_EQ(bow.rotation[2], 0.0f) << c.what;
      ExpectMatrixNear(*bow.world[0], Translation(32, 0, 0));
    }
  }
}

// ---- Model parameters and ground

TEST_F(BattleSkeletons, ModelHeightRowsAndGroundQueries) {
  std::vector<ModelParamRecord> rows(160);
  // Each height equals its row index, so the returned height tells which row was read.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].height = static_cast<float>(i);
  g_ModelParams = rows.data();
  g_ModelParamCount = static_cast<std::uint32_t>(rows.size());
  // Types 10, 43 and 44 read row 3 · w, while 70 reads row 158 = 70 + 88. With that same offset 72
  // would be row 160, the first one past the 160 loaded.
  EXPECT_EQ(GetModelParamHeight(10), 30.0f);
  EXPECT_EQ(GetModelParamHeight(43), 129.0f);
  EXPECT_EQ(GetModelParamHeight(44), 132.0f);
  EXPECT_EQ(GetModelParamHeight(70), 158.0f);
  EXPECT_EQ(GetModelParamHeight(72), 0.0f);  // past the loaded rows
  // The rows live in a local vector, so the global is cleared before they go; the query must then
  // give 0.
  g_ModelParams = nullptr;
  g_ModelParamCount = 0;
  EXPECT_EQ(GetModelParamHeight(10), 0.0f);

  {
    const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(2, 2, -40.0f));
    Vec4 normal{};
    // A non-null dummy that is never followed; finding null afterwards proves that the query wrote
    // the result.
    StageProp* prop = reinterpret_cast<StageProp*>(&normal);
    EXPECT_EQ(QueryModelGround({1, -9000, 2, 1}, &normal, &prop), -40.0f);
    // Up is negative y, so the normal of level terrain points to −1.
    EXPECT_EQ(normal.y, -1.0f);
    EXPECT_EQ(prop, nullptr);
    prop = reinterpret_cast<StageProp*>(&normal);
    g_MenuModelViewActive = 1;
    EXPECT_EQ(QueryModelGround({1, -9000, 2, 1}, &normal, &prop), 0.0f);
    // The menu's flat ground reports its normal with y = +1, the opposite sign to the terrain's.
    EXPECT_EQ(normal.y, 1.0f);
    EXPECT_EQ(normal.w, 1.0f);
    EXPECT_EQ(prop, nullptr);
  }

  const std::uint8_t bytes[8] = {};
  EXPECT_EQ(OffsetPointerBytes(bytes, 5), bytes + 5);
}

}  // namespace
