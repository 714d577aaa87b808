/*
 * Poses drawn copies of a model and manages their memory. Each update writes local matrices into
 * the node's bone array, from a clip or the rest pose, lets the before-hooks change them,
 * multiplies them in place into model-to-world matrices, then runs the after-hooks. Since one
 * array serves both stages, local matrices must be written afresh before each composition. An
 * attached node reads its parent's array as it stands, so parents are updated first.
 */
#include "render/draw_nodes.h"

#include <algorithm>
#include <cstring>

#include "render/motion_clips.h"

namespace {

Pool* MainPool() { return &GetMainHeap()->pool; }

// A callback must not remove the hook that follows its own, because that pointer has already been
// read.
void RunHooks(DrawNode* node, bool before) {
  // The next hook is read first, so a callback may remove its own hook.
  for (DrawNodeHook* hook = node->hooks; hook;) {
    DrawNodeHook* next = hook->next;
    DrawNodeCallback callback = before ? hook->beforeCompose : hook->afterCompose;
    if (callback) callback(hook->user, node);
    hook = next;
  }
}

}  // namespace

// Rebinding a node can make the two counts differ: 5 matrices on a 3-bone model give 3, so neither
// the array nor the bone table is overrun.
std::uint32_t PosableBoneCount(const DrawNode* node) {
  if (!node || !node->bones) return 0;
  return std::min<std::uint32_t>(node->boneCount, ModelBoneCount(node->instance));
}

DrawNode* CloneModelInstance(ModelInstance* instance) {
  if (!instance || !instance->header || !instance->vertices) return nullptr;
  return CreateDrawNode(MainPool(), instance);
}

void FreeModelClone(DrawNode* node) {
  if (!node) return;
  FreeDrawNodeChildren(MainPool(), node);
  FreePoolBlock(MainPool(), node);
}

DrawNode* CreateDrawNode(Pool* pool, ModelInstance* instance) {
  if (!pool) return nullptr;
  auto* node = static_cast<DrawNode*>(AllocPool(pool, sizeof(DrawNode)));
  if (!node) return nullptr;
  if (InitDrawNode(pool, node, instance)) return node;
  // Initialisation fails only when the bone array was not obtained, so the node block is all there
  // is to give back.
  FreePoolBlock(pool, node);
  return nullptr;
}

int InitDrawNode(Pool* pool, DrawNode* node, ModelInstance* instance) {
  if (!node) return 0;
  std::memset(static_cast<void*>(node), 0, sizeof(DrawNode));
  node->world = MatrixIdentity();
  node->instance = instance;
  node->pool = pool;
  std::uint32_t bones = ModelBoneCount(instance);
  // Clamped because the field has 16 bits: 65536 bones would otherwise wrap to 0.
  node->boneCount = static_cast<std::uint16_t>(std::min<std::uint32_t>(bones, 0xFFFF));
  if (node->boneCount) {
    if (!pool) return 0;
    node->bones = static_cast<Mat4*>(AllocPoolZeroed(pool, std::uint64_t{node->boneCount} * 64));
    if (!node->bones) return 0;
  }
  UpdateDrawNode(node, nullptr, 0.0f);
  return 1;
}

// The pool must be the one the hooks and bones came from. Pointers are cleared as blocks go, so a
// second call frees nothing; the node block itself stays with the caller.
void FreeDrawNodeChildren(Pool* pool, DrawNode* node) {
  if (!node || !pool) return;
  for (DrawNodeHook* hook = node->hooks; hook;) {
    DrawNodeHook* next = hook->next;
    FreePoolBlock(pool, hook);
    hook = next;
  }
  node->hooks = nullptr;
  if (node->bones) FreePoolBlock(pool, node->bones);
  node->bones = nullptr;
  if (node->channelPose) FreePoolBlock(node->pool ? node->pool : MainPool(), node->channelPose);
  node->channelPose = nullptr;
  node->channelPoseCount = 0;
}

void BindModelToDrawNode(DrawNode* node, ModelInstance* instance) {
  if (node) node->instance = instance;
}

// Takes effect at the next composition. The parent is borrowed, so detach the node before the
// parent is freed.
void AttachDrawNode(DrawNode* node, DrawNode* parent, std::uint16_t parentBone) {
  if (!node) return;
  node->parent = parent;
  node->parentBone = parentBone;
}

void DetachDrawNode(DrawNode* node) {
  if (!node) return;
  node->parent = nullptr;
  node->parentBone = 0;
}

DrawNodeHook* AddDrawNodeHook(Pool* pool, DrawNode* node) {
  if (!pool || !node) return nullptr;
  auto* hook = static_cast<DrawNodeHook*>(AllocPoolZeroed(pool, sizeof(DrawNodeHook)));
  if (!hook) return nullptr;
  // Walking the links themselves lets an empty list and a tail append share one path, and
  // appending makes hooks run in the order they were added.
  DrawNodeHook** link = &node->hooks;
  while (*link) link = &(*link)->next;
  *link = hook;
  return hook;
}

int RemoveDrawNodeHook(Pool* pool, DrawNode* node, DrawNodeHook* hook) {
  if (!pool || !node || !hook) return 0;
  for (DrawNodeHook** link = &node->hooks; *link; link = &(*link)->next) {
    if (*link == hook) {
      *link = hook->next;
      FreePoolBlock(pool, hook);
      return 1;
    }
  }
  return 0;
}

void SetDrawNodeRestPose(DrawNode* node) {
  std::uint32_t count = PosableBoneCount(node);
  if (count == 0) return;
  bool scaled = node->instance->flags & kModelScaledBones;
  std::uint32_t table = ModelHeader(node->instance).boneOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    XvmdBone bone = ReadLeField<XvmdBone>(node->instance->header, table + 40ull * i);
    Vec4 scale = scaled ? Vec4{bone.scale[0], bone.scale[1], bone.scale[2], 1.0f}
                        : Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    BuildScaleRotateTranslateMatrix(
        &node->bones[i], scale, {bone.rotation[0], bone.rotation[1], bone.rotation[2], 0.0f},
        {bone.translation[0], bone.translation[1], bone.translation[2], 1.0f});
  }
}

void ComposeDrawNodeBones(DrawNode* node) {
  std::uint32_t count = PosableBoneCount(node);
  if (count == 0) return;
  Mat4 world = node->world;
  DrawNode* parent = node->parent;
  // The parent bone is already model-to-world, so the parent's own world matrix is not applied
  // again. An index equal to the parent's bone count is not followed.
  if (parent && parent->bones && node->parentBone < parent->boneCount) {
    world = MatrixMultiply(world, parent->bones[node->parentBone]);
  }
  node->bones[0] = MatrixMultiply(node->bones[0], world);
  std::uint32_t table = ModelHeader(node->instance).boneOffset;
  // Ascending order matters: in a chain, bone 2 needs bones[1] to hold local1 * local0 * world by
  // now.
  for (std::uint32_t i = 1; i < count; ++i) {
    std::uint16_t up = ReadLeField<XvmdBone>(node->instance->header, table + 40ull * i).parent;
    // A checked model has no second root nor a later parent; should one slip through, the
    // bone hangs from the node rather than read a bone not yet composed.
    node->bones[i] = MatrixMultiply(node->bones[i], up >= i ? world : node->bones[up]);
  }
}

void UpdateDrawNode(DrawNode* node, MotionClip* clip, float time) {
  if (!node) return;
  if (clip) {
    DrawModelChunk(node, clip, time);
  } else {
    SetDrawNodeRestPose(node);
  }
  FinishDrawNodePose(node);
}

void FinishDrawNodePose(DrawNode* node) {
  if (!node) return;
  RunHooks(node, true);
  ComposeDrawNodeBones(node);
  RunHooks(node, false);
}

// Repeats the three steps of FinishDrawNodePose after the blend, so a change to their order
// belongs in both places.
void UpdateDrawNodeBlended(DrawNode* node, MotionClip* clipA, MotionClip* clipB, float timeA,
                           float timeB, float weight) {
  if (!node) return;
  BlendMotionClips(node, clipA, clipB, timeA, timeB, weight);
  RunHooks(node, true);
  ComposeDrawNodeBones(node);
  RunHooks(node, false);
}
