/*
 * Checks how draw nodes are created, attached, hooked, posed and freed, using small models
 * generated in memory. Expected matrices are rebuilt from the same bone specs that produced the
 * model and multiplied by hand in composition order. The fixture owns the model instances until
 * teardown, while each test frees its own nodes and hooks. Pool byte counts and marker values in
 * matrices show that nothing else was touched.
 */
#include "render/draw_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/model_test_fixture.h"

namespace {

using namespace model_test_files;

class DrawNodes : public ModelFixture {
 protected:
  // The instance is remembered for TearDown, so a test must not destroy it itself.
  ModelInstance* Load(const ModelSpec& spec) {
    Bytes file = WriteModelFile(spec);
    ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 0);
    EXPECT_NE(instance, nullptr);
    instances_.push_back(instance);
    return instance;
  }
  void TearDown() override {
    for (ModelInstance* instance : instances_) DestroyModelInstance(instance);
    ModelFixture::TearDown();
  }

  // Matches SetDrawNodeRestPose for a model without kModelScaledBones, where the stored scale is
  // ignored and 1 is used. A spec with scaled bones would need its own scale here.
  static Mat4 RestLocal(const BoneSpec& b) {
    Mat4 m;
    BuildScaleRotateTranslateMatrix(&m, {1, 1, 1, 1},
                                    {b.rotation[0], b.rotation[1], b.rotation[2], 0},
                                    {b.translation[0], b.translation[1], b.translation[2], 1});
    return m;
  }

  std::vector<ModelInstance*> instances_;
};

TEST_F(DrawNodes, NewNodeShowsTheComposedRestPose) {
  ModelSpec spec = ChainModel(3);
  ModelInstance* instance = Load(spec);
  DrawNode* node = CloneModelInstance(instance);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->boneCount, 3);
  EXPECT_EQ(node->instance, instance);
  ExpectMatrixNear(node->world, MatrixIdentity());
  Mat4 b0 = RestLocal(spec.bones[0]);
  // Each bone is its own local matrix times the finished matrix of the bone before it. The node's
  // world is identity, so bone 0 is simply its local matrix.
  Mat4 b1 = MatrixMultiply(RestLocal(spec.bones[1]), b0);
  Mat4 b2 = MatrixMultiply(RestLocal(spec.bones[2]), b1);
  ExpectMatrixNear(node->bones[0], b0);
  ExpectMatrixNear(node->bones[1], b1);
  ExpectMatrixNear(node->bones[2], b2);
  FreeModelClone(node);
  FreeModelClone(nullptr);
}

TEST_F(DrawNodes, AttachedNodeFollowsItsParentBone) {
  // Thirteen bones give the indices 0 to 12, so 12 is the last bone that can be followed and 13
  // the first that cannot.
  ModelInstance* body = Load(ChainModel(13));
  ModelSpec weaponSpec = ChainModel(1);
  ModelInstance* weapon = Load(weaponSpec);
  DrawNode* parent = CloneModelInstance(body);
  DrawNode* child = CloneModelInstance(weapon);
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  parent->world = MatrixRotationY(0.7f);
  parent->world.m[3][0] = 50;
  // The new world matrix reaches the bones only through an update, and the child below reads
  // parent->bones[12] directly, so the parent has to be composed first.
  UpdateDrawNode(parent, nullptr, 0);
  child->world = MatrixRotationZ(0.3f);
  AttachDrawNode(child, parent, 12);
  UpdateDrawNode(child, nullptr, 0);
  // The order is local, then the child's world, then the parent bone: the child's world acts as an
  // offset from that bone.
  Mat4 expected = MatrixMultiply(MatrixMultiply(RestLocal(weaponSpec.bones[0]), child->world),
                                 parent->bones[12]);
  ExpectMatrixNear(child->bones[0], expected, 1e-3f);

  // A parent bone the parent does not have is not followed.
  AttachDrawNode(child, parent, 13);
  UpdateDrawNode(child, nullptr, 0);
  ExpectMatrixNear(child->bones[0], MatrixMultiply(RestLocal(weaponSpec.bones[0]), child->world));
  DetachDrawNode(child);
  EXPECT_EQ(child->parent, nullptr);
  FreeModelClone(child);
  FreeModelClone(parent);
}

// The hook's user pointer leads here. RemoveSelf needs self to be set before the update, as it
// passes it on for removal.
struct HookLog {
  std::vector<std::string> calls;
  DrawNode* node = nullptr;
  DrawNodeHook* self = nullptr;
};

void Before(void* user, DrawNode* node) {
  auto* log = static_cast<HookLog*>(user);
  // Bone 0 still holds its local matrix before composition.
  log->calls.push_back(node->bones[0].m[3][0] == 1.0f ? "before local" : "before world");
}
// Bone 0 rests at x = 1 and the test moves the node's world to x = 10, so a composed bone 0 has x
// = 11.
void After(void* user, DrawNode* node) {
  auto* log = static_cast<HookLog*>(user);
  log->calls.push_back(node->bones[0].m[3][0] == 11.0f ? "after world" : "after local");
}
// Frees the hook whose callback is still running, which works because RunHooks has already read
// the next pointer.
void RemoveSelf(void* user, DrawNode* node) {
  auto* log = static_cast<HookLog*>(user);
  log->calls.push_back("remove self");
  EXPECT_EQ(RemoveDrawNodeHook(&GetMainHeap()->pool, node, log->self), 1);
}

TEST_F(DrawNodes, HooksRunAroundCompositionInListOrder) {
  ModelInstance* instance = Load(ChainModel(2));
  DrawNode* node = CloneModelInstance(instance);
  ASSERT_NE(node, nullptr);
  node->world.m[3][0] = 10;
  HookLog first, second;
  DrawNodeHook* a = AddDrawNodeHook(MainPool(), node);
  DrawNodeHook* b = AddDrawNodeHook(MainPool(), node);
  DrawNodeHook* c = AddDrawNodeHook(MainPool(), node);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(node->hooks, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->beforeCompose, nullptr);  // zeroed: null callbacks are skipped
  a->beforeCompose = Before;
  a->afterCompose = After;
  a->user = &first;
  // The last hook removes itself, so afterwards b must end the list.
  c->afterCompose = RemoveSelf;
  c->user = &second;
  second.self = c;
  UpdateDrawNode(node, nullptr, 0);
  EXPECT_EQ(first.calls, (std::vector<std::string>{"before local", "after world"}));
  EXPECT_EQ(second.calls, (std::vector<std::string>{"remove self"}));
  EXPECT_EQ(b->next, nullptr);

  // Removing a hook that is not in the list changes nothing.
  DrawNode* other = CloneModelInstance(instance);
  DrawNodeHook* foreign = AddDrawNodeHook(MainPool(), other);
  // Counted after the foreign hook is allocated, so an unchanged count shows that neither failed
  // removal freed a block.
  std::uint64_t free = CountPoolFreeBytes(MainPool());
  EXPECT_EQ(RemoveDrawNodeHook(MainPool(), node, foreign), 0);
  EXPECT_EQ(RemoveDrawNodeHook(MainPool(), node, nullptr), 0);
  EXPECT_EQ(CountPoolFreeBytes(MainPool()), free);
  EXPECT_EQ(node->hooks, a);
  EXPECT_EQ(a->next, b);
  // Removing the first hook must move the node's list head to b.
  EXPECT_EQ(RemoveDrawNodeHook(MainPool(), node, a), 1);
  EXPECT_EQ(node->hooks, b);
  FreeModelClone(other);
  FreeModelClone(node);  // frees the remaining hook
}

TEST_F(DrawNodes, CompositionStaysInsideBothBoneCounts) {
  ModelSpec spec = ChainModel(3);
  ModelInstance* instance = Load(spec);
  DrawNode* node = CloneModelInstance(instance);
  ASSERT_NE(node, nullptr);
  node->world = MatrixRotationX(0.4f);
  UpdateDrawNode(node, nullptr, 0);

  // A node that claims fewer bones than its model leaves the rest alone.
  node->boneCount = 1;
  // Marker values: with a count of 1 only bone 0 is rewritten, so 99 must survive in the other
  // two.
  node->bones[1].m[0][0] = 99;
  node->bones[2].m[0][0] = 99;
  UpdateDrawNode(node, nullptr, 0);
  EXPECT_EQ(node->bones[1].m[0][0], 99);
  EXPECT_EQ(node->bones[2].m[0][0], 99);

  // A node that claims more bones than its model poses only the model's.
  Mat4 spare[5];
  // The model has 3 bones, so of these five matrices 0 to 2 are posed and 3 and 4 keep 42.
  for (Mat4& m : spare) m.m[0][0] = 42;
  Mat4* own = node->bones;
  node->bones = spare;
  node->boneCount = 5;
  UpdateDrawNode(node, nullptr, 0);
  EXPECT_NE(spare[2].m[0][0], 42);
  EXPECT_EQ(spare[3].m[0][0], 42);
  EXPECT_EQ(spare[4].m[0][0], 42);
  // FreeModelClone hands node->bones to the pool, so the pool's array must be back in place of the
  // local one.
  node->bones = own;
  FreeModelClone(node);
}

TEST_F(DrawNodes, CloningNeedsAWholeInstanceAndFreeingGivesEverythingBack) {
  EXPECT_EQ(CloneModelInstance(nullptr), nullptr);
  ModelInstance empty{};
  EXPECT_EQ(CloneModelInstance(&empty), nullptr);
  ModelInstance* instance = Load(ChainModel(4));
  // A shallow copy that shares the real instance's pointers; only the original is destroyed.
  ModelInstance partial = *instance;
  partial.vertices = nullptr;
  EXPECT_EQ(CloneModelInstance(&partial), nullptr);

  // A node of a private pool that runs out fails cleanly.
  void* memory = AllocGameMemory(16, 16 * 20);
  Pool small;
  // Twenty units of 16 bytes make 320 bytes. Four bones need 256, which does not fit beside the
  // node, and 18 free units afterwards show that the node block was returned.
  ASSERT_TRUE(InitPool(&small, memory, 20));
  EXPECT_EQ(CreateDrawNode(&small, instance), nullptr);  // no room for the bone array
  EXPECT_EQ(CountPoolFreeBytes(&small), 18u * 16);
  FreeGameMemory(memory);

  // Rebinding keeps the node's own bone array.
  ModelInstance* twin = Load(ChainModel(4));
  DrawNode* node = CloneModelInstance(instance);
  Mat4* bones = node->bones;
  BindModelToDrawNode(node, twin);
  EXPECT_EQ(node->instance, twin);
  EXPECT_EQ(node->bones, bones);
  // Releases what the node holds but not its own block, which is freed separately below.
  FreeDrawNodeChildren(MainPool(), node);
  EXPECT_EQ(node->bones, nullptr);
  FreePoolBlock(MainPool(), node);
}

}  // namespace
