/*
 * Manages the cloths and ropes attached to a model, the bone matrices they read, and the scratch
 * memory their steps share. AttachSoftBody prepares a blob if needed and creates an instance,
 * which the set owns until ReleaseModelSoftBodies. Once AttachSoftBodyHook has registered the
 * callbacks, the model's hook runs the simulation and the two draw passes with the set as user
 * pointer. The scratch stack is one global block behind its own mutex: acquiring only records a
 * need, and SyncSoftBodyScratch does the allocating before the updates run.
 */
#include "scene/soft_body_sets.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "core/byte_fields.h"
#include "core/draw/model_shaders.h"
#include "core/game_memory.h"
#include "platform/base/system.h"
#include "render/draw_nodes.h"
#include "scene/cloth_instances.h"
#include "scene/cloth_step.h"
#include "scene/rope_instances.h"
#include "scene/scene_objects.h"
#include "scene/script_contexts.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_colliders.h"
#include "scene/soft_body_drawing.h"

// ---- Matrix sources

namespace {

// Guards the bone reads below: a missing node, a missing bone array or an index past the end makes
// them fall back to the identity.
bool HasBone(const DrawNode* node, std::uint16_t bone) {
  return node && node->bones && bone < node->boneCount;
}

// A matrix that cannot be inverted gives the identity, so callers get no sign of the failure.
Mat4 Inverse(const Mat4& m) {
  Mat4 out;
  return InvertAffineMatrix(&out, m) ? out : MatrixIdentity();
}

SoftBodyHeader* Header(RopeInstance* rope) { return static_cast<SoftBodyHeader*>(rope); }

template <class F>
void ForEachInstance(SoftBodySet* set, F f) {
  for (int i = 0; i < set->clothCount; ++i) f(static_cast<SoftBodyHeader*>(set->cloths[i]));
  for (int i = 0; i < set->ropeCount; ++i) f(Header(set->ropes[i]));
}

}  // namespace

Mat4 MatrixSource::GetWorld(std::uint16_t bone) const {
  return HasBone(model, bone) ? model->bones[bone] : MatrixIdentity();
}
Mat4 MatrixSource::GetWorldInverse(std::uint16_t bone) const {
  return HasBone(model, bone) ? Inverse(model->bones[bone]) : MatrixIdentity();
}
// Without the bone, m comes back unchanged, the same as multiplying by the identity.
Mat4 MatrixSource::MulWorldLeft(std::uint16_t bone, const Mat4& m) const {
  return HasBone(model, bone) ? MatrixMultiply(m, model->bones[bone]) : m;
}
Mat4 MatrixSource::MulWorldRight(std::uint16_t bone, const Mat4& m) const {
  return HasBone(model, bone) ? MatrixMultiply(model->bones[bone], m) : m;
}
Mat4 MatrixSource::GetBase(std::uint16_t bone) const { return GetWorld(bone); }
Mat4 MatrixSource::GetBaseInverse(std::uint16_t bone) const { return GetWorldInverse(bone); }
Mat4 MatrixSource::MulBaseLeft(std::uint16_t bone, const Mat4& m) const {
  return MulWorldLeft(bone, m);
}
Mat4 MatrixSource::MulBaseRight(std::uint16_t bone, const Mat4& m) const {
  return MulWorldRight(bone, m);
}

// ---- Sets

void InitSoftBodySet(SoftBodySet* set) {
  // Overwriting the set would lose the pointers to its instances, so they are released first. The
  // test reads the old fields, so the set must already be constructed.
  if (set->clothCount || set->ropeCount || set->hookModel) ReleaseModelSoftBodies(set);
  *set = SoftBodySet{};
}

// Restarts the set's cloths and ropes whichever slot they read from. Instances are created with
// the address of a slot, so the set must stay where it is while they live.
void BindModelSource(SoftBodySet* set, DrawNode* model, std::int32_t slot) {
  if (slot < 0 || slot >= kSoftBodySources) return;
  set->sources[slot].model = model;
  for (int i = 0; i < set->clothCount; ++i) set->cloths[i]->restartPending = 1;
  for (int i = 0; i < set->ropeCount; ++i) {
    RebindRopeStrands(set->ropes[i]);
    Header(set->ropes[i])->restartPending = 1;
  }
}

void* AttachSoftBody(SoftBodySet* set, void* blob, std::size_t bytes, std::int32_t slot) {
  SoftBodyBlobKind kind = ClassifySoftBodyBlob(blob, bytes);
  if (kind == SoftBodyBlobKind::kRawCloth || kind == SoftBodyBlobKind::kRawRope) {
    // Preparation changes the blob in place, so it must be writable, and the second classification
    // picks the creator. A blob that is already prepared skips this step.
    if (!PrepareSoftBodyBlob(blob, bytes)) return nullptr;
    kind = ClassifySoftBodyBlob(blob, bytes);
  }
  const auto* b = static_cast<const std::uint8_t*>(blob);
  if (kind == SoftBodyBlobKind::kPreparedCloth) return CreateClothInstance(set, b, slot, nullptr);
  if (kind == SoftBodyBlobKind::kPreparedRope) return CreateRopeInstance(set, b, slot, nullptr);
  return nullptr;
}

ClothInstance* CreateClothInstance(SoftBodySet* set, const std::uint8_t* blob, std::int32_t slot,
                                   const std::uint8_t* parameters) {
  // A fifth cloth would be written past the list.
  if (!set || set->clothCount >= kSoftBodyInstances || slot < 0 || slot >= kSoftBodySources)
    return nullptr;
  if (ClassifySoftBodyBlob(blob, 4) != SoftBodyBlobKind::kPreparedCloth) return nullptr;
  // Null parameters mean the blob's own.
  if (!CheckSoftBodyParameters(parameters ? parameters : SoftBodyBlobParameters(blob)))
    return nullptr;
  const std::uint64_t scratch =
      ClothScratchBytes(ReadLeField<std::uint32_t>(blob, nuno::kParticles),
                        ReadLeField<std::uint32_t>(blob, nuno::kSurface),
                        ReadLeField<std::uint32_t>(blob, nuno::kPinnedSurface));
  Pool* pool = GetSceneObjectHeap();
  // The scratch calls take 32-bit sizes, so a cloth whose step needs more is refused before
  // anything is allocated.
  if (!pool || scratch > 0xFFFFFFFFull) return nullptr;
  void* memory = AllocPoolAligned(pool, 16, sizeof(ClothInstance));
  if (!memory) return nullptr;
  auto* cloth = new (memory) ClothInstance;
  // On failure the instance is destroyed and its memory returned before the list is touched, so
  // the set is left as it was.
  if (!InitClothInstance(cloth, pool, blob, &set->sources[slot], parameters)) {
    cloth->~ClothInstance();
    FreePoolBlock(pool, memory);
    return nullptr;
  }
  set->cloths[set->clothCount++] = cloth;
  return cloth;
}

void ReleaseModelSoftBodies(SoftBodySet* set) {
  // The hooked model must not call into instances that are gone.
  DetachSoftBodyHook(set);
  for (int i = 0; i < set->clothCount; ++i) {
    ClothInstance* cloth = set->cloths[i];
    // The pool pointer lives inside the instance, so it is read before the destructor runs.
    Pool* pool = cloth->pool;
    ReleaseClothInstance(cloth);
    cloth->~ClothInstance();
    FreePoolBlock(pool, cloth);
    set->cloths[i] = nullptr;
  }
  for (int i = 0; i < set->ropeCount; ++i) {
    RopeInstance* rope = set->ropes[i];
    Pool* pool = rope->pool;
    ReleaseRopeInstance(rope);
    rope->~RopeInstance();
    FreePoolBlock(pool, rope);
    set->ropes[i] = nullptr;
  }
  set->clothCount = set->ropeCount = 0;
}

RopeInstance* CreateRopeInstance(SoftBodySet* set, const std::uint8_t* blob, std::int32_t slot,
                                 const std::uint8_t* parameters) {
  // Ropes have their own count, so a full cloth list does not keep a rope out.
  if (!set || set->ropeCount >= kSoftBodyInstances || slot < 0 || slot >= kSoftBodySources)
    return nullptr;
  if (ClassifySoftBodyBlob(blob, 4) != SoftBodyBlobKind::kPreparedRope) return nullptr;
  Pool* pool = GetSceneObjectHeap();
  if (!pool) return nullptr;
  void* memory = AllocPoolAligned(pool, 16, sizeof(RopeInstance));
  if (!memory) return nullptr;
  auto* rope = new (memory) RopeInstance;
  if (!InitRopeInstance(rope, pool, blob, &set->sources[slot], parameters)) {
    rope->~RopeInstance();
    FreePoolBlock(pool, memory);
    return nullptr;
  }
  set->ropes[set->ropeCount++] = rope;
  return rope;
}

namespace {

// Adding and removing a hook both choose the pool here, so model->pool must not change while a
// hook is attached.
Pool* HookPool(DrawNode* model) { return model->pool ? model->pool : GetSceneObjectHeap(); }

}  // namespace

void AttachSoftBodyHook(SoftBodySet* set, DrawNode* model) {
  if (set->hookModel) DetachSoftBodyHook(set);
  if (!model) return;
  set->hookModel = model;
  set->hook = AddDrawNodeHook(HookPool(model), model);
  // If no hook could be made, hookModel stays set with a null hook, and DetachSoftBodyHook allows
  // for that.
  if (!set->hook) return;
  set->hook->afterCompose = SimulateModelSoftBodies;
  set->hook->afterFirstList = DrawModelSoftBodies;
  set->hook->afterSecondList = DrawModelSoftBodiesPassB;
  set->hook->user = set;
}

void DetachSoftBodyHook(SoftBodySet* set) {
  DrawNode* model = set->hookModel;
  if (!model) return;
  if (set->hook) RemoveDrawNodeHook(HookPool(model), model, set->hook);
  // Takes the model's own texture offset out of the instances: with textureId 3 and textureRow 2,
  // a textureBase of 12 becomes 7. The model is read here, so it must still exist when the hook is
  // detached.
  const int base = (model->instance ? model->instance->textureId : 0) + model->textureRow;
  ForEachInstance(set, [&](SoftBodyHeader* h) {
    h->textureBase = static_cast<std::int16_t>(h->textureBase - base);
  });
  set->hookModel = nullptr;
  set->hook = nullptr;
}

void SetSoftBodyTextureBase(SoftBodySet* set, std::int32_t value) {
  ForEachInstance(set, [&](SoftBodyHeader* h) { h->textureBase = static_cast<std::int16_t>(value); });
}

void ResetModelSoftBodies(SoftBodySet* set) {
  ForEachInstance(set, [](SoftBodyHeader* h) { h->restartPending = 1; });
}

void SetSoftBodiesSimulating(SoftBodySet* set, std::int32_t on) {
  for (int i = 0; i < set->clothCount; ++i) SetClothSimulating(set->cloths[i], on);
  for (int i = 0; i < set->ropeCount; ++i) SetRopeSimulating(set->ropes[i], on);
}

// The two flags swap meaning between the kinds: visibility is flagA for a cloth and flagB for a
// rope.
void SetSoftBodiesVisible(SoftBodySet* set, std::int32_t on) {
  for (int i = 0; i < set->clothCount; ++i) set->cloths[i]->flagA = on;
  for (int i = 0; i < set->ropeCount; ++i) Header(set->ropes[i])->flagB = on;
}

void SetSoftBodiesWind(SoftBodySet* set, float x, float y, float z) {
  ForEachInstance(set, [&](SoftBodyHeader* h) { h->wind = {x, y, z, 0.0f}; });
}

void SetSoftBodiesPreRoll(SoftBodySet* set, float time, float step) {
  ForEachInstance(set, [&](SoftBodyHeader* h) {
    h->preRollTime = time;
    h->preRollStep = step;
  });
}

void BindSoftBodyColliders(SoftBodySet* set, std::int32_t slot, std::int32_t key) {
  if (slot < 0 || slot >= kSoftBodySources) return;
  ForEachInstance(set, [&](SoftBodyHeader* h) { BindInstanceColliders(h, &set->sources[slot], key); });
}

// ---- The hook's callbacks

void SimulateModelSoftBodies(void* user, DrawNode*) {
  auto* set = static_cast<SoftBodySet*>(user);
  // Must come before the updates: the stack can be resized only while nothing is pushed on it.
  SyncSoftBodyScratch();
  for (int i = 0; i < set->clothCount; ++i) UpdateCloth(set->cloths[i]);
  for (int i = 0; i < set->ropeCount; ++i) UpdateRope(set->ropes[i]);
}

namespace {

void DrawPass(void* user, TextureSet* textures, int pass) {
  auto* set = static_cast<SoftBodySet*>(user);
  SelectVertexShaderVariant(0, 0);
  InvalidateShaderPresetCache(255);
  // The caller passes the visible flag because cloth and rope keep it in different fields. A null
  // texture set goes through, and the strips then use the texture already bound.
  auto draw = [&](const SoftBodyHeader* h, std::int32_t visible) {
    const SoftBodyStripList& list = pass == 0 ? h->passA : h->passB;
    if (visible && h->source && h->source->IsVisible() && list.count)
      DrawSoftBodyStrips(h, list, textures);
  };
  for (int i = 0; i < set->clothCount; ++i) draw(set->cloths[i], set->cloths[i]->flagA);
  for (int i = 0; i < set->ropeCount; ++i) draw(Header(set->ropes[i]), Header(set->ropes[i])->flagB);
}

}  // namespace

void DrawModelSoftBodies(void* user, int, DrawNode*, TextureSet* textures) {
  DrawPass(user, textures, 0);
}

void DrawModelSoftBodiesPassB(void* user, int, DrawNode*, TextureSet* textures) {
  DrawPass(user, textures, 1);
}

// ---- The scratch stack

namespace {

// A stack in one block: top lies between block and block + capacity, and equals block when nothing
// is pushed. The wanted size is the largest single request of the current users, not their sum.
struct Scratch {
  std::uint8_t* block = nullptr;
  std::uint8_t* top = nullptr;
  Pool* pool = nullptr;  // where the block came from
  std::uint32_t capacity = 0;
  std::uint32_t users = 0;
  std::uint32_t wanted = 0;
  bool overflowLogged = false;
};

std::mutex g_scratchLock;
Scratch g_scratch;

constexpr std::uint32_t kMinimumScratch = 16384;

// Leaves users and wanted alone, so a later sync can still size a new block.
void FreeBlock(Scratch& s) {
  if (s.block && s.pool) FreePoolBlock(s.pool, s.block);
  s.block = s.top = nullptr;
  s.pool = nullptr;
  s.capacity = 0;
}

}  // namespace

void AcquireSoftBodyScratch(std::uint32_t bytes) {
  std::lock_guard<std::mutex> lock(g_scratchLock);
  ++g_scratch.users;
  // Requests of 20000 and 5000 bytes leave 20000 wanted. No memory is taken until the next sync.
  g_scratch.wanted = std::max(g_scratch.wanted, bytes);
}

void ReleaseSoftBodyScratch() {
  std::lock_guard<std::mutex> lock(g_scratchLock);
  // While other users remain, wanted keeps its peak even if the largest one has left. A release
  // with no users is ignored.
  if (g_scratch.users && --g_scratch.users == 0) g_scratch.wanted = 0;
}

void* PushSoftBodyScratch(std::uint32_t bytes) {
  std::lock_guard<std::mutex> lock(g_scratchLock);
  Scratch& s = g_scratch;
  // Adds 4 bytes for the link and rounds up to 16, which keeps returned pointers aligned: 100
  // bytes advance the top by 112, with the link in bytes 108 to 111. The 64-bit sum cannot wrap
  // for a request near the 32-bit limit.
  const std::uint64_t advance = (std::uint64_t{bytes} + 19) & ~std::uint64_t{15};
  if (!s.block || advance > s.capacity - static_cast<std::uint64_t>(s.top - s.block)) {
    if (!s.overflowLogged)
      OutputDebugStringA("soft bodies: the scratch stack has no room for a step\n");
    s.overflowLogged = true;
    // The top has not moved, so a failed push must not be matched by a pop, which would drop an
    // earlier chunk.
    return nullptr;
  }
  std::uint8_t* previous = s.top;
  s.top += advance;
  const auto offset = static_cast<std::uint32_t>(previous - s.block);
  // The last 4 bytes of the chunk store where the top was, which is how the pop finds its way back
  // without being given a size.
  WriteLe32(s.top - 4, offset);
  return previous;
}

void PopSoftBodyScratch() {
  std::lock_guard<std::mutex> lock(g_scratchLock);
  Scratch& s = g_scratch;
  if (!s.block || s.top == s.block) return;
  // Chunks come off in reverse order of pushing. The stored offset is capped at the capacity, so
  // the top stays within the block.
  s.top = s.block + std::min(ReadLe32(s.top - 4), s.capacity);
}

void ResetSoftBodyScratch() {
  std::lock_guard<std::mutex> lock(g_scratchLock);
  // Forgets the block without returning it to its pool, and clears the user count too.
  g_scratch = Scratch{};
}

void SyncSoftBodyScratch() {
  std::lock_guard<std::mutex> lock(g_scratchLock);
  Scratch& s = g_scratch;
  if (s.users == 0) {
    FreeBlock(s);
    return;
  }
  // A block with chunks on it is kept even when it is too small, because steps still hold pointers
  // into it. An empty one of 16384 bytes is replaced once 20000 are wanted.
  if (s.block && (s.top != s.block || s.capacity >= s.wanted)) return;
  const std::uint32_t size = s.block ? s.wanted : std::max(s.wanted, kMinimumScratch);
  // The old block goes first, and its contents are not carried over, as the stack is empty here.
  // If the new allocation fails, pushes return null until a later sync succeeds.
  FreeBlock(s);
  Pool* pool = GetSceneSharedPool();
  s.block = pool ? static_cast<std::uint8_t*>(AllocPoolAligned(pool, 16, size)) : nullptr;
  if (!s.block) {
    OutputDebugStringA("soft bodies: no memory for the scratch stack\n");
    return;
  }
  s.pool = pool;
  s.top = s.block;
  s.capacity = size;
  // A new block may report its first overflow again; until then the message appears once.
  s.overflowLogged = false;
}

SoftBodyScratchState GetSoftBodyScratchState() {
  std::lock_guard<std::mutex> lock(g_scratchLock);
  return {g_scratch.block, g_scratch.top, g_scratch.capacity, g_scratch.users, g_scratch.wanted};
}
