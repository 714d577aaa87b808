/*
 * Keeps the moving pieces of the stage in three slot pools: parts in storage bound from outside,
 * groups that chain parts together, and jobs that move them. Records name each other by slot
 * number plus one, so a zeroed field means none. Creating a group takes a group slot and one part
 * per model part, links the group into a draw list and builds its matrices; UpdateStageObjects
 * then runs the jobs, and the draw functions walk the lists. Matrices are kept per frame parity
 * and drawing reads the current half. The part storage has to be bound before ResetStageObjects,
 * which clears just the bound slots.
 */
#include "battle/stage/stage_objects.h"

#include <cstring>

#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_models.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/delayed_callbacks.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "platform/d3d9/d3d9.h"

StageDrawTables g_StageDrawTables;

namespace {

// The matrix takes four registers, 30 to 33.
constexpr int kRegPartMatrix = 30;
constexpr int kRegPartColour = 67;
// One bit per slot in 32-bit words. The three slot counts have to be multiples of 32, because the
// division would drop the slots left over.
constexpr std::uint32_t kPartWords = kMaxStageObjects / 32;
constexpr std::uint32_t kGroupWords = kStageObjectGroups / 32;
constexpr std::uint32_t kJobWords = kStageJobs / 32;
constexpr std::uint32_t kDrawCallbacks = 16;

void InitStageObjectSlot(std::uint32_t slot, std::uint32_t ordinal, void* out,
                         std::uint32_t handle);
void EvictStageObjectSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t);
void InitStageObjectGroupSlot(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t);
void EvictStageObjectGroupSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t);
void InitStageJobSlot(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t);
void EvictStageJobSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t);

// Not owned. It is null while no slots are bound, and then every part lookup gives null.
std::uint8_t* g_storage = nullptr;
std::uint32_t g_partInUse[kPartWords], g_partEvictable[kPartWords];
// Slot and word counts start at 0 and are filled in by BindStageObjectArray, so nothing can be
// allocated before that.
PoolDescriptor g_partPool{
    g_partInUse, g_partEvictable, EvictStageObjectSlot, 0, 0, InitStageObjectSlot, 0};
std::uint32_t g_groupInUse[kGroupWords], g_groupEvictable[kGroupWords];
PoolDescriptor g_groupPool{g_groupInUse,
                           g_groupEvictable,
                           EvictStageObjectGroupSlot,
                           kStageObjectGroups,
                           kGroupWords,
                           InitStageObjectGroupSlot,
                           0};
StageJob g_jobs[kStageJobs];
std::uint32_t g_jobInUse[kJobWords], g_jobEvictable[kJobWords];
PoolDescriptor g_jobPool{
    g_jobInUse, g_jobEvictable, EvictStageJobSlot, kStageJobs, kJobWords, InitStageJobSlot, 0};
StageJob* g_jobHead = nullptr;
StageJob* g_jobTail = nullptr;
StageJob* g_walkNext = nullptr;  // the job walk's successor, kept true across unlinks
// The part with the greatest y among those the job ticks report, used up at the end of each
// update. Every path that gives up a part has to clear it, or the update would move a slot that
// has a new owner.
StageObject* g_lowestAirborne = nullptr;
// Lies outside the pool with a reference value of its own; it is in no draw list and is not freed.
StageObjectGroup g_ambientGroup;
// Entry 0 stays null, so a callback index of 0 means no callback.
StageGroupDrawCallback g_drawCallbacks[kDrawCallbacks] = {nullptr, ApplyStageObjectBlend};
// The buffer last set on stream 0 in the current draw call, to skip repeated binds. It is compared
// by address only and holds no reference.
IDirect3DVertexBuffer9* g_boundBuffer = nullptr;

// Handed to the part pool in place of an output pointer: InitStageObjectSlot gets it back for each
// slot and reads from it what the new part needs.
struct PartRequest {
  StageObjectGroup* group;
  std::uint32_t groupRef;
  std::uint32_t modelIndex;
  std::uint32_t modelArgument;
  Vec4 velocity;
};

constexpr Vec4 kOne{1.0f, 1.0f, 1.0f, 1.0f};

// Alpha is on a scale where 128 is opaque; DrawParts divides it by 128, so this gives 1.0 in all
// four channels.
void SetNeutralSlots(StageObject* part) {
  for (StageObjectSlot& s : part->slots) {
    s.r = s.g = s.b = 1.0f;
    s.a = 128.0f;
  }
}

// Slot 37, for example, is bit 5 of word 1.
void SetBit(std::uint32_t* bitmap, std::uint32_t i) { bitmap[i >> 5] |= 1u << (i & 31); }
void ClearBit(std::uint32_t* bitmap, std::uint32_t i) { bitmap[i >> 5] &= ~(1u << (i & 31)); }

// The part must lie in the bound storage; the subtraction checks nothing.
std::uint32_t PartSlot(const StageObject* part) {
  return static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(part) - g_storage) /
         kStageObjectBytes;
}

// A job's argument is an untyped pointer, so it counts as a part only when it hits the exact start
// of a bound slot.
bool IsPart(const void* p) {
  if (!g_storage || !p) return false;
  const auto* b = static_cast<const std::uint8_t*>(p);
  return b >= g_storage && b < g_storage + std::size_t{kStageObjectBytes} * g_partPool.slotCount &&
         (b - g_storage) % kStageObjectBytes == 0;
}

bool IsPoolGroup(const void* p) {
  const auto* g = static_cast<const StageObjectGroup*>(p);
  return g >= g_StageDrawTables.groups && g < g_StageDrawTables.groups + kStageObjectGroups;
}

// Kinds 1 to 3 map to lists 0 to 2, any other kind to the opaque list. The list is worked out anew
// at each call, so a linked group has to be unlinked before its kind changes.
StageDrawListHead& ListOf(std::uint32_t drawKind) {
  const int list =
      drawKind >= 1 && drawKind <= 3 ? static_cast<int>(drawKind) - 1 : kStageListOpaque;
  return g_StageDrawTables.lists[list];
}

// Appends at the tail, so groups of one list are drawn in the order they were linked. The group
// must be in no list yet, as its old links are overwritten.
void LinkGroup(StageObjectGroup* group) {
  StageDrawListHead& list = ListOf(group->drawKind);
  const std::uint32_t ref = StageGroupRef(group);
  group->prevInList = list.tail;
  group->nextInList = 0;
  if (StageObjectGroup* tail = StageGroupOf(list.tail)) {
    tail->nextInList = ref;
  } else {
    list.head = ref;
  }
  list.tail = ref;
}

// May be called twice: after the first call both links are 0 and the head is another group, so the
// second returns early.
void UnlinkGroup(StageObjectGroup* group) {
  if (!IsPoolGroup(group)) return;
  StageDrawListHead& list = ListOf(group->drawKind);
  const std::uint32_t ref = StageGroupRef(group);
  if (group->prevInList == 0 && list.head != ref) return;  // in no list
  if (StageObjectGroup* prev = StageGroupOf(group->prevInList)) {
    prev->nextInList = group->nextInList;
  } else {
    list.head = group->nextInList;
  }
  if (StageObjectGroup* next = StageGroupOf(group->nextInList)) {
    next->prevInList = group->prevInList;
  } else {
    list.tail = group->prevInList;
  }
  group->prevInList = group->nextInList = 0;
}

// Unlinks a job and gives its slot back to the pool.
void EndJob(StageJob* job) {
  if (!job) return;
  // The removal callback runs inside the unlink, while the slot is still held and cannot be handed
  // to another job.
  UnlinkStageJob(job);
  FreePoolSlotByIndex(g_jobInUse, g_jobEvictable, static_cast<std::uint32_t>(job - g_jobs));
}

void EndPartJob(StageObject* part) {
  EndJob(StageJobOf(part->job));
  part->job = 0;
}

void AppendPart(StageObjectGroup* group, StageObject* part) {
  const std::uint32_t ref = StageObjectRef(part);
  part->prev = group->last;
  part->next = 0;
  if (StageObject* last = StageObjectOf(group->last)) {
    last->next = ref;
  } else {
    group->first = ref;
  }
  group->last = ref;
}

// Turns about z, then y, then x for row vectors, with the translation in the last row. The w of
// the position is not used.
Mat4 RotationTranslation(const Vec4& rotation, const Vec4& position) {
  Mat4 m = MatrixMultiply(MatrixRotationZ(rotation.z), MatrixRotationY(rotation.y));
  m = MatrixMultiply(m, MatrixRotationX(rotation.x));
  m.m[3][0] = position.x;  // the translation row of a pure rotation
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  return m;
}

// Parity 0 owns matrix slots 0 and 1, parity 1 slots 2 and 3.
std::uint32_t Parity() { return CurrentAppView().frameParity & 1; }

void StoreMatrix(StageObject* part, const Mat4& m, bool all) {
  part->scale = kOne;  // reset, never applied (as the game has it)
  const std::uint32_t p = Parity();
  // With parity 1, s / 2 equals p for s = 2 and 3, so the other frame's matrices keep their
  // values.
  for (std::uint32_t s = 0; s < 4; ++s)
    if (all || s / 2 == p) part->slots[s].matrix = m;
}

// Each part is placed within the group first and by the group after that. This suits parts still
// in group space; once PlaceGroupParts has moved them to the world, it would apply the group a
// second time, and BuildStageObjectMatrix is the fitting call.
void BuildRelative(StageObjectGroup* group, bool all) {
  const Mat4 g = RotationTranslation(group->rotation, group->position);
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next))
    StoreMatrix(part, MatrixMultiply(RotationTranslation(part->rotation, part->position), g), all);
}

// Turns a draw of 0 to 32767 into a value from 0 to just below 1; 16384 gives 0.5.
float Rand01() { return static_cast<float>(GameRand()) / 32768.0f; }

// --- pool callbacks

void InitStageObjectSlot(std::uint32_t slot, std::uint32_t ordinal, void* out,
                         std::uint32_t handle) {
  auto* request = static_cast<PartRequest*>(out);
  StageObject* part = GetStageObject(slot);
  // Clears what the slot's last owner left, above all links and references, before any of it can
  // be followed.
  std::memset(part, 0, sizeof *part);
  const std::uint8_t* model = GetStageModel(request->modelIndex);
  const std::uint8_t* d = GetStageModelPart(model, ordinal);
  part->position = ReadLeField<Vec4>(d + kPartPositionAt);
  part->meshes = ReadLe32(d + kPartMeshesAt);
  const float speed = ReadLeF32(d + kPartSpeedAt);
  part->modelPart = TryGameAddress(d);
  const Vec4& v = request->velocity;
  part->velocity = {v.x * speed, v.y * speed, v.z * speed, v.w * speed};
  part->scale = kOne;
  // Kept so that whoever frees the part early can cancel the pending release.
  part->timedRelease = handle;
  part->group = request->groupRef;
  // Tests the model reference as the caller gave it, not the resolved index. Reference 1 keeps its
  // positions, gets up to 0.25 of extra speed either way on x and z, between -0.35 and 0.15 on y,
  // and a spin within 0.001.
  if (request->modelArgument == 1) RandomiseStageObject(part, 0.0f, 0.5f, 0.002f);
  SetNeutralSlots(part);
  // The group knows its parts twice, by this mask and by the chain, and freeing a group uses both.
  SetBit(request->group->members, slot);
  AppendPart(request->group, part);
}

// Does the work of FreeStageObject except for the slot's pool bits, which it leaves alone.
// Detaching the last part frees the group as well.
void EvictStageObjectSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t) {
  StageObject* part = GetStageObject(slot);
  if (!part) return;
  if (StageObjectGroup* group = StageGroupOf(part->group)) {
    DetachStageObject(group, part);
  } else {
    EndPartJob(part);
  }
  CancelDelayedCallback(part->timedRelease);
  part->timedRelease = 0;
  if (g_lowestAirborne == part) g_lowestAirborne = nullptr;
}

// Clears only what would be dangerous when stale: links, callbacks and job. Mask, transform,
// presets and kind are filled in by CreateStageObjectGroup.
void InitStageObjectGroupSlot(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t) {
  StageObjectGroup* group = &g_StageDrawTables.groups[slot];
  group->first = group->last = 0;
  group->preDraw = group->postDraw = 0;
  group->job = 0;
  group->prevInList = group->nextInList = 0;
  *static_cast<StageObjectGroup**>(out) = group;
}

void EvictStageObjectGroupSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t) {
  FreeStageObjectGroup(&g_StageDrawTables.groups[slot]);
}

void InitStageJobSlot(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t) {
  g_jobs[slot] = StageJob{};
  *static_cast<StageJob**>(out) = &g_jobs[slot];
}

// Clears the job reference of the part it moves and of the group it belongs to.
void ForgetJobOwners(StageJob* job) {
  // The owner is cleared only if it still names this job, since a part may already have been given
  // a newer one that must stay.
  const std::uint32_t ref = StageJobRef(job);
  if (IsPart(job->argument)) {
    auto* part = static_cast<StageObject*>(job->argument);
    if (part->job == ref) part->job = 0;
  }
  if (IsPoolGroup(job->key)) {
    auto* group = static_cast<StageObjectGroup*>(job->key);
    if (group->job == ref) group->job = 0;
  }
}

void EvictStageJobSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t) {
  StageJob* job = &g_jobs[slot];
  // Owners are cleared first, so a removal callback run by the unlink no longer finds the job
  // through them.
  ForgetJobOwners(job);
  UnlinkStageJob(job);
}

// Frees the parts already made for a group that could not get all of them.
void DropPartialGroup(StageObjectGroup* group) {
  // Called before the group is linked or has a job, so only parts and slots need undoing. The
  // successor is read first because the part is zeroed below.
  for (StageObject* part = StageObjectOf(group->first); part;) {
    StageObject* next = StageObjectOf(part->next);
    CancelDelayedCallback(part->timedRelease);
    FreePoolSlotByIndex(g_partInUse, g_partEvictable, PartSlot(part));
    std::memset(part, 0, sizeof *part);
    SetNeutralSlots(part);
    part = next;
  }
  std::memset(group->members, 0, sizeof group->members);
  group->first = group->last = 0;
  FreePoolSlotByIndex(g_groupInUse, g_groupEvictable, StageGroupRef(group) - 1);
}

// Counts slots that are not in use at all; a slot in use but marked evictable does not count.
std::uint32_t FreePartSlots() {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < g_partPool.slotCount; ++i)
    if (!(g_partInUse[i >> 5] & (1u << (i & 31)))) ++n;
  return n;
}

// --- drawing

void DrawParts(IDirect3DDevice9* d, const StageObjectGroup* group) {
  // Slot 0 or 2, the first of the current parity's pair.
  const std::uint32_t slot = 2 * Parity();
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next)) {
    const StageObjectSlot& s = part->slots[slot];
    // The matrices are built for row vectors; transposed, each register holds one column, and the
    // shader can take one dot product per output component.
    const Mat4 t = MatrixTranspose(s.matrix);
    d->SetVertexShaderConstantF(kRegPartMatrix, &t.m[0][0], 4);
    const float colour[4] = {s.r, s.g, s.b, s.a / 128.0f};
    d->SetVertexShaderConstantF(kRegPartColour, colour, 1);
    // The chain was checked at load to end; the step bound only guards the records.
    std::uint32_t steps = 0;
    for (std::uint32_t mesh = part->meshes; mesh && steps < 0x10000;
         mesh = GetNextStageMeshReference(mesh), ++steps) {
      std::uint32_t count = 0;
      const StageModelBatch* batches = GetStageMeshBatches(mesh, &count);
      for (std::uint32_t b = 0; b < count; ++b) {
        const StageModelBatch& batch = batches[b];
        if (!batch.buffer) continue;
        // Strips and batches often follow one another on the same buffer, and binding it again
        // would change nothing. The texture is set for each batch regardless.
        if (batch.buffer != g_boundBuffer) {
          d->SetStreamSource(0, batch.buffer, 0, kStageModelVertexBytes);
          g_boundBuffer = batch.buffer;
        }
        d->SetTexture(0, batch.texture);
        for (const StageModelStrip& strip : batch.strips)
          d->DrawPrimitive(D3DPT_TRIANGLEFAN, strip.startVertex, strip.primitiveCount);
      }
    }
  }
}

// Index 0, an index past the table and an unregistered one are all passed over without an error.
void CallDrawCallback(std::uint32_t index, std::uint16_t preset) {
  if (index < kDrawCallbacks && g_drawCallbacks[index]) g_drawCallbacks[index](preset);
}

void DrawGroup(IDirect3DDevice9* d, const StageObjectGroup* group, int view, bool blendedPass) {
  // The second preset serves only view 2 of the blended pass; every other combination uses the
  // first.
  const std::uint16_t preset = blendedPass && view == 2 ? group->presets[1] : group->presets[0];
  CallDrawCallback(group->preDraw, preset);
  DrawParts(d, group);
  CallDrawCallback(group->postDraw, preset);
}

void DrawList(IDirect3DDevice9* d, StageDrawList list, int view, bool blendedPass) {
  for (const StageObjectGroup* g = FirstGroupInList(list); g; g = NextGroupInList(g))
    DrawGroup(d, g, view, blendedPass);
}

IDirect3DDevice9* BeginDraw() {
  IDirect3DDevice9* d = g_Device;
  // Other drawing may have changed stream 0 since the last call, so the remembered buffer cannot
  // be relied on.
  g_boundBuffer = nullptr;
  if (d && g_DeclWorldColorUv) SetVertexDeclarationCached(d, g_DeclWorldColorUv);
  return d;
}

}  // namespace

// --- references

StageObject* GetStageObject(std::uint32_t slot) {
  // Also covers the unbound state and slots beyond the count now bound, so a stale reference to
  // such a slot gives null.
  if (!g_storage || slot >= g_partPool.slotCount) return nullptr;
  return reinterpret_cast<StageObject*>(g_storage + std::size_t{kStageObjectBytes} * slot);
}
StageObject* StageObjectOf(std::uint32_t ref) { return ref ? GetStageObject(ref - 1) : nullptr; }
std::uint32_t StageObjectRef(const StageObject* part) { return part ? PartSlot(part) + 1 : 0; }

StageObjectGroup* StageGroupOf(std::uint32_t ref) {
  // Tested ahead of the pool range, as the ambient reference stands for a group outside the pool.
  if (ref == kAmbientStageGroup) return &g_ambientGroup;
  return ref && ref <= kStageObjectGroups ? &g_StageDrawTables.groups[ref - 1] : nullptr;
}
// A pointer that is neither the ambient group nor in the pool gives 0.
std::uint32_t StageGroupRef(const StageObjectGroup* group) {
  if (group == &g_ambientGroup) return kAmbientStageGroup;
  return IsPoolGroup(group) ? static_cast<std::uint32_t>(group - g_StageDrawTables.groups) + 1 : 0;
}
StageJob* StageJobOf(std::uint32_t ref) {
  return ref && ref <= kStageJobs ? &g_jobs[ref - 1] : nullptr;
}
std::uint32_t StageJobRef(const StageJob* job) {
  return job ? static_cast<std::uint32_t>(job - g_jobs) + 1 : 0;
}

// Registering the same function again returns its existing index. A full table returns 0, which
// draws without a callback.
std::uint32_t RegisterStageGroupDrawCallback(StageGroupDrawCallback fn) {
  for (std::uint32_t i = 1; i < kDrawCallbacks; ++i) {
    if (g_drawCallbacks[i] == fn) return i;
    if (!g_drawCallbacks[i]) {
      g_drawCallbacks[i] = fn;
      return i;
    }
  }
  return 0;
}

// --- pools

std::uint32_t BindStageObjectArray(std::uint8_t* storage, std::uint32_t count) {
  // A count above the limit binds nothing; it is not cut down to the limit.
  if (!storage || count > kMaxStageObjects) count = 0;
  g_storage = count ? storage : nullptr;
  g_partPool.slotCount = count;
  // Rounded up, so 33 slots take 2 words. The storage is only pointed to and has to outlive the
  // binding.
  g_partPool.wordCount = (count + 31) / 32;
  return g_partPool.wordCount;
}

// Touches parts alone. Groups and jobs that still name parts have resets of their own.
void ResetStageObjects() {
  if (g_storage) std::memset(g_storage, 0, std::size_t{kStageObjectBytes} * g_partPool.slotCount);
  std::memset(g_partInUse, 0, sizeof g_partInUse);
  std::memset(g_partEvictable, 0, sizeof g_partEvictable);
  g_partPool.cursor = 0;
  for (std::uint32_t i = 0; i < g_partPool.slotCount; ++i) {
    StageObject* part = GetStageObject(i);
    SetNeutralSlots(part);
    part->scale = kOne;
  }
  g_lowestAirborne = nullptr;
}

void ResetStageObjectGroups() {
  // All zero is the empty state: list heads and tails are references, and 0 names nothing.
  std::memset(&g_StageDrawTables, 0, sizeof g_StageDrawTables);
  ResetSlotPool(&g_groupPool);
}

// Drops every job at once without running the removal callbacks.
void ResetStageJobs() {
  std::memset(g_jobs, 0, sizeof g_jobs);
  ResetSlotPool(&g_jobPool);
  g_jobHead = g_jobTail = g_walkNext = nullptr;
  g_lowestAirborne = nullptr;
}

void ResetAmbientObjectGroup() {
  g_ambientGroup = StageObjectGroup{};
  g_ambientGroup.scale = kOne;
}

StageObjectGroup* GetAmbientStageGroup() { return &g_ambientGroup; }
PoolDescriptor* GetStageObjectPool() { return &g_partPool; }
PoolDescriptor* GetStageGroupPool() { return &g_groupPool; }
PoolDescriptor* GetStageJobPool() { return &g_jobPool; }
std::uint32_t GetStageObjectCount() { return g_partPool.slotCount; }

// --- groups

StageObjectGroup* CreateStageObjectGroup(std::uint32_t model, const Vec4& position, Vec4* rotation,
                                         const Vec4& velocity, std::uint32_t preDraw,
                                         std::uint32_t postDraw, const std::uint16_t presets[2],
                                         std::uint32_t groupFlags, std::uint32_t partFlags,
                                         std::uint32_t drawKind) {
  // PlaceGroupParts turns the sign back when it rotates the parts, while the group matrix uses the
  // negated angle.
  rotation->y = -rotation->y;  // the caller's vector is changed, as the game does
  StageObjectGroup* group = nullptr;
  if (!AllocPoolSlots(&g_groupPool, &group, 0, 1, groupFlags, 0)) return nullptr;
  std::memset(group->members, 0, sizeof group->members);
  group->position = position;
  group->rotation = *rotation;
  group->scale = kOne;

  std::uint32_t index = 0;
  // Bit 15 marks a direct reference, counted from the base: 0x8003 with a base of 5 is model 8,
  // and its group goes to kind 2 whatever the caller asked for. Other references go through the
  // remap table.
  if (model & 0x8000) {
    index = (model & 0x7fff) + GetStageModelBase();
    drawKind = 2;
  } else {
    index = GetStageModelRemap(model);
  }
  // The remap reports a missing model by kNoStageModel, while a direct reference can simply lie
  // past the last model, so both are tested.
  if (index == kNoStageModel || !GetStageModel(index)) {
    DropPartialGroup(group);
    return nullptr;
  }
  const std::uint32_t parts = GetStageModelPartCount(index);
  // One draw, from 1200 to 1499, serves the whole group; SetGroupPoolMarks draws afresh for each
  // part.
  const std::int32_t delay = 1200 + GameRand() % 300;
  PartRequest request{group, StageGroupRef(group), index, model, velocity};
  // Not enough slots: nothing is taken, so no live debris is evicted for a group that fails.
  if (parts > FreePartSlots() ||
      !AllocPoolSlots(&g_partPool, &request, 0, parts, partFlags, delay)) {
    DropPartialGroup(group);
    return nullptr;
  }
  group->preDraw = preDraw;
  group->postDraw = postDraw;
  group->presets[0] = presets ? presets[0] : 0;
  group->presets[1] = presets ? presets[1] : 0;
  group->job = 0;
  // Has to be set before LinkGroup, which picks the list by it.
  group->drawKind = drawKind;
  LinkGroup(group);
  // Fills all four slots, so the group can be drawn in either parity before its next matrix build.
  BuildGroupRelativeMatricesAll(group);
  return group;
}

// Moves the parts from group space into the world, once: a second call would turn and shift them
// again. The group keeps its own transform.
void PlaceGroupParts(StageObjectGroup* group) {
  const Vec4 r = group->rotation;
  // z, then the caller's y (the stored one negated), then x.
  const Mat4 m = MatrixMultiply(MatrixMultiply(MatrixRotationZ(r.z), MatrixRotationY(-r.y)),
                                MatrixRotationX(r.x));
  // Makes the sum below leave each part's own w as it is.
  group->position.w = 0.0f;
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next)) {
    const Vec4 p = Vec4Transform({part->position.x, part->position.y, part->position.z, 0.0f}, m);
    part->position = {p.x + group->position.x, p.y + group->position.y, p.z + group->position.z,
                      part->position.w + group->position.w};
    part->scale = {part->scale.x * group->scale.x, part->scale.y * group->scale.y,
                   part->scale.z * group->scale.z, part->scale.w * group->scale.w};
    // The angles are added one by one, not combined as rotations.
    part->rotation = {part->rotation.x + r.x, part->rotation.y + r.y, part->rotation.z + r.z,
                      part->rotation.w + r.w};
  }
}

// Uses the part's own position and rotation without the group, for parts already in world space,
// and writes only the current parity.
void BuildStageObjectMatrix(StageObject* part) {
  StoreMatrix(part, RotationTranslation(part->rotation, part->position), false);
}
void BuildStageObjectMatrixAll(StageObject* part) {
  StoreMatrix(part, RotationTranslation(part->rotation, part->position), true);
}
void BuildGroupRelativeMatrices(StageObjectGroup* group) { BuildRelative(group, false); }
void BuildGroupRelativeMatricesAll(StageObjectGroup* group) { BuildRelative(group, true); }

void CopyStageObjectMatricesToOtherParity() {
  // With parity 0 slots 0 and 1 go to 2 and 3, with parity 1 the other way round. Whole slots are
  // copied, so the colours go along, for unused parts too.
  const std::uint32_t from = 2 * Parity(), to = 2 - from;
  for (std::uint32_t i = 0; i < g_partPool.slotCount; ++i) {
    StageObject* part = GetStageObject(i);
    part->slots[to] = part->slots[from];
    part->slots[to + 1] = part->slots[from + 1];
  }
}

// Writes both parities, so the change shows in the next frame as well. Alpha is on the scale where
// 128 is opaque.
void SetStageObjectGroupColour(StageObjectGroup* group, float r, float g, float b, float a) {
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next))
    for (StageObjectSlot& s : part->slots) {
      s.r = r;
      s.g = g;
      s.b = b;
      s.a = a;
    }
}

// Each range is centred on 0: p, v and s are full widths, so v = 8 adds -4 to 4. On y the speed is
// shifted by a further -0.1, which is upward, as y grows downward here. Position and speed are
// added to, while the spin is replaced.
void RandomiseStageObject(StageObject* part, float p, float v, float s) {
  part->position.x += Rand01() * p - p / 2;
  part->position.y += Rand01() * p - p / 2;
  part->position.z += Rand01() * p - p / 2;
  part->velocity.x += Rand01() * v - v / 2;
  part->velocity.y += Rand01() * v - 0.1f - v / 2;
  part->velocity.z += Rand01() * v - v / 2;
  part->angularVelocity.x = Rand01() * s - s / 2;
  part->angularVelocity.y = Rand01() * s - s / 2;
  part->angularVelocity.z = Rand01() * s - s / 2;
  part->angularVelocity.w = 0.0f;
}

void RandomiseGroupParts(StageObjectGroup* group, float p, float v, float s) {
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next))
    RandomiseStageObject(part, p, v, s);
}

// The size reaches every part, but the counter only those that have a job, so jobs must be
// attached first.
void SetGroupPartsDust(StageObjectGroup* group, std::int32_t counter, float size) {
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next)) {
    part->aux = size;
    if (StageJob* job = StageJobOf(part->job)) job->counter.i = counter;
  }
}

// Only records the ground height under each part; the part itself does not move.
void SnapGroupPartsToGround(StageObjectGroup* group) {
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next))
    part->ground = GetGroundHeight(part->position);
}

void PrepareBreakFragments(StageObjectGroup* group) {
  SetGroupPartsDust(group, 140, 45.0f);
  // A position range of 0 leaves the fragments in place; they get a speed of up to 4 either way, y
  // shifted by -0.1, and a spin within 0.02.
  RandomiseGroupParts(group, 0.0f, 8.0f, 0.04f);
  SnapGroupPartsToGround(group);
}

void ReattachGroupPartJobs(StageObjectGroup* group, StageJobTick fn, void* key) {
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next)) {
    // The old job ends before the new one is made, so a failed allocation leaves the part with no
    // job and a reference of 0.
    EndPartJob(part);
    // Every part starts at its own count between 0 and 65535, which keeps the jobs out of step.
    const std::int32_t counter = GameRand() & 0xffff;
    part->job = StageJobRef(CreateStageJob(fn, key, part, counter));
  }
}

void SetGroupPoolMarks(StageObjectGroup* group, std::uint32_t flags, std::int32_t delay) {
  // The ambient group has no pool slot to mark, but its parts do. The timed release goes to parts
  // alone; a group is freed when its last part is detached.
  if (IsPoolGroup(group))
    SetPoolSlotMark(group, g_StageDrawTables.groups, g_groupInUse, g_groupEvictable,
                    kStageObjectGroupBytes, flags);
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next)) {
    SetPoolSlotMark(part, g_storage, g_partInUse, g_partEvictable, kStageObjectBytes, flags);
    if (flags & kPoolTimedRelease) {
      // A second release would free the slot again under its next owner.
      CancelDelayedCallback(part->timedRelease);
      part->timedRelease =
          QueueDelayedCallbackArgs(delay + GameRand() % 300, ReleasePoolSlotCallback,
                                   PartSlot(part), PoolHandle(&g_partPool), 0);
    }
  }
}

void MergeStageObjectGroup(StageObjectGroup* target, StageObjectGroup* source) {
  if (target == source || !source->first) return;
  const std::uint32_t targetRef = StageGroupRef(target);
  // The parts have to name the new group before the chains are joined, since detaching looks up
  // the group through the part. Their jobs keep the key they had.
  for (StageObject* part = StageObjectOf(source->first); part; part = StageObjectOf(part->next))
    part->group = targetRef;
  StageObject* first = StageObjectOf(source->first);
  if (StageObject* last = StageObjectOf(target->last)) {
    last->next = source->first;
    first->prev = target->last;
  } else {
    target->first = source->first;
  }
  target->last = source->last;
  source->first = source->last = 0;
  // Freeing a group also frees the slots in its mask, so bits left here would take parts away from
  // the target. The source keeps its slot and its place in the draw list.
  std::memset(source->members, 0, sizeof source->members);
}

// Takes the part out of its group and ends its job, but leaves its slot and timed release to the
// caller. The group may be gone on return, so it must not be used afterwards.
void DetachStageObject(StageObjectGroup* group, StageObject* part) {
  EndPartJob(part);
  if (StageObject* prev = StageObjectOf(part->prev)) {
    prev->next = part->next;
  } else if (group->first == StageObjectRef(part)) {
    group->first = part->next;
  }
  if (StageObject* next = StageObjectOf(part->next)) {
    next->prev = part->prev;
  } else if (group->last == StageObjectRef(part)) {
    group->last = part->prev;
  }
  part->prev = part->next = 0;
  part->group = 0;
  // Must come before the group can be freed below, whose mask would otherwise release this slot
  // too.
  ClearBit(group->members, PartSlot(part));
  if (group->first == 0) FreeStageObjectGroup(group);
}

void FreeStageObject(StageObject* part) {
  if (StageObjectGroup* group = StageGroupOf(part->group)) {
    DetachStageObject(group, part);
  } else {
    EndPartJob(part);
  }
  // Cancelled while the handle is still known; the line after next clears it.
  CancelDelayedCallback(part->timedRelease);
  FreePoolSlotByIndex(g_partInUse, g_partEvictable, PartSlot(part));
  part->group = part->timedRelease = part->job = 0;
  if (g_lowestAirborne == part) g_lowestAirborne = nullptr;
}

void FreeStageObjectGroup(StageObjectGroup* group) {
  if (!group || group == &g_ambientGroup || !IsPoolGroup(group)) return;
  // Unlinking finds neighbours and list through the group's own fields, so it comes before the
  // slot is given back.
  UnlinkGroup(group);
  EndJob(StageJobOf(group->job));
  group->job = 0;
  // Nothing may act on the parts' slots once they are reused: their jobs and timed releases
  // end with the group.
  for (StageObject* part = StageObjectOf(group->first); part;) {
    StageObject* next = StageObjectOf(part->next);
    EndPartJob(part);
    CancelDelayedCallback(part->timedRelease);
    FreePoolSlotByIndex(g_partInUse, g_partEvictable, PartSlot(part));
    part->timedRelease = 0;
    part->group = part->prev = part->next = 0;
    if (g_lowestAirborne == part) g_lowestAirborne = nullptr;
    part = next;
  }
  group->first = group->last = 0;
  FreePoolSlotByIndex(g_groupInUse, g_groupEvictable, StageGroupRef(group) - 1);
  // Frees by mask what the chain may not have reached, so the mask must hold no slot that has
  // passed to another group.
  FreePoolSlotsByMask(group->members, g_partInUse, g_partEvictable, kPartWords);
  std::memset(group->members, 0, sizeof group->members);
}

void SetGroupDrawList(StageObjectGroup* group, std::uint32_t kind, int index) {
  const auto i = static_cast<std::size_t>(index & 1);
  // Has to run under the old kind, because the list is found from it; the group is linked again
  // once the new kind is set.
  UnlinkGroup(group);
  group->drawKind = kind;
  if (kind == 1) {
    // Only the preset chosen by the low bit of the index changes, but the draw callback applies to
    // both.
    group->presets[i] = 0x8002;  // blend-factor preset at 128
    group->preDraw = kBlendDrawCallback;
  } else {
    group->preDraw = 0;
    group->presets[i] = 0;
  }
  if (IsPoolGroup(group)) LinkGroup(group);
}

// The low byte of the preset selects the mode and the high byte is the blend factor, which only
// mode 2 reads. An unknown mode leaves the device state untouched.
void ApplyStageObjectBlend(std::uint16_t preset) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  DWORD source = 0, destination = 0;
  switch (preset & 0xff) {
    case 0:
      source = D3DBLEND_SRCALPHA;
      destination = D3DBLEND_INVSRCALPHA;
      break;
    case 1:
      source = D3DBLEND_DESTALPHA;
      destination = D3DBLEND_INVDESTALPHA;
      break;
    case 2:
      source = D3DBLEND_BLENDFACTOR;
      destination = D3DBLEND_INVBLENDFACTOR;
      break;
    default:
      return;
  }
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  d->SetRenderState(D3DRS_SRCBLEND, source);
  d->SetRenderState(D3DRS_DESTBLEND, destination);
  // Repeats the high byte in all four channels: 0x8002 gives 0x80808080, about half of source and
  // destination each.
  if ((preset & 0xff) == 2) d->SetRenderState(D3DRS_BLENDFACTOR, (preset >> 8) * 0x01010101u);
}

StageObjectGroup* FirstGroupInList(StageDrawList list) {
  return StageGroupOf(g_StageDrawTables.lists[list].head);
}
StageObjectGroup* NextGroupInList(const StageObjectGroup* group) {
  return StageGroupOf(group->nextInList);
}

// --- jobs

StageJob* CreateStageJob(StageJobTick fn, void* key, void* argument, std::int32_t counter) {
  // The job is appended to the walk but no part is told of it; a caller that wants the part to
  // name it stores the reference, as ReattachGroupPartJobs does.
  StageJob* job = nullptr;
  if (!AllocPoolSlots(&g_jobPool, &job, 0, 1, kPoolMarkEvictable, 0)) return nullptr;
  job->tick = fn;
  job->key = key;
  job->argument = argument;
  job->counter.i = counter;
  AppendStageJob(job);
  return job;
}

StageJob* AttachPartJob(StageObject* part, StageJobTick fn, std::int32_t counter,
                        std::uint32_t flags) {
  StageJob* job = nullptr;
  if (!AllocPoolSlots(&g_jobPool, &job, 0, 1, flags, 0)) return nullptr;
  job->tick = fn;
  job->key = StageGroupOf(part->group);
  job->argument = part;
  job->counter.i = counter;
  // The old job ends only after the new one is allocated, so a failure leaves it running. The
  // comparison covers an allocation that hands back the very slot the part still names.
  if (StageJob* old = StageJobOf(part->job); old && old != job) EndJob(old);
  part->job = StageJobRef(job);
  AppendStageJob(job);
  return job;
}

void AttachGroupPartsJob(StageObjectGroup* group, StageJobTick fn, std::int32_t counter) {
  for (StageObject* part = StageObjectOf(group->first); part; part = StageObjectOf(part->next))
    AttachPartJob(part, fn, counter, kPoolMarkEvictable);
}

// A job added during the walk runs in the same update only if the job being ticked was not the
// tail, since its successor was read before the tick.
void AppendStageJob(StageJob* job) {
  job->prev = g_jobTail;
  job->next = nullptr;
  if (g_jobTail) {
    g_jobTail->next = job;
  } else {
    g_jobHead = job;
  }
  g_jobTail = job;
}

void UnlinkStageJob(StageJob* job) {
  if (!job || (!job->prev && g_jobHead != job)) return;  // not in the list
  // A tick may remove the very job that comes next; the walk then goes on with the one after it.
  if (g_walkNext == job) g_walkNext = job->next;
  if (job->prev) {
    job->prev->next = job->next;
  } else {
    g_jobHead = job->next;
  }
  if (job->next) {
    job->next->prev = job->prev;
  } else {
    g_jobTail = job->prev;
  }
  job->prev = job->next = nullptr;
  if (StageJobRemoval removal = job->removal) {
    // Cleared before the call, so that a callback which unlinks the job again does not start
    // itself a second time. The links are already mended by then.
    job->removal = nullptr;
    removal(job);
  }
}

// Several jobs may share a key; the one appended first is returned.
StageJob* FindStageJobByKey(const void* key) {
  for (StageJob* job = g_jobHead; job; job = job->next)
    if (job->key == key) return job;
  return nullptr;
}

// The job leaves the walk but keeps its slot, so the caller has to append it again or pass it to
// ReleaseStageJob.
StageJob* TakeStageJobByKey(const void* key) {
  StageJob* job = FindStageJobByKey(key);
  UnlinkStageJob(job);
  return job;
}

StageJob* TakeStageJobByArgument(const void* argument) {
  for (StageJob* job = g_jobHead; job; job = job->next)
    if (job->argument == argument) {
      // Ends the search at once, as the unlink has cleared the link the loop would follow.
      UnlinkStageJob(job);
      return job;
    }
  return nullptr;
}

void ReleaseStageJob(StageJob* job) {
  if (!job) return;
  const auto slot = static_cast<std::uint32_t>(job - g_jobs);
  // Also fits a job already taken from the list: its owners are cleared and the unlink returns
  // early.
  EvictStageJobSlot(slot, 0, nullptr, 0);
  FreePoolSlotByIndex(g_jobInUse, g_jobEvictable, slot);
  *job = StageJob{};
}

StageJob* FirstStageJob() { return g_jobHead; }

// Called from job ticks. A greater y is lower on the stage; on a tie the part reported first
// stays.
void MarkLowestAirbornePart(StageObject* part) {
  if (!g_lowestAirborne || part->position.y > g_lowestAirborne->position.y) g_lowestAirborne = part;
}

void UpdateStageObjects() {
  for (StageJob* job = g_jobHead; job; job = g_walkNext) {
    // Read before the tick, which may unlink this job and clear its links; UnlinkStageJob corrects
    // it if the successor goes.
    g_walkNext = job->next;
    // A nonzero result keeps the job; zero, or a job without a tick, ends it here.
    if (job->tick && job->tick(job) != 0) continue;
    // The slot is free from now on: nothing may still name it.
    ForgetJobOwners(job);
    EndJob(job);
    job->tick = nullptr;
    job->key = nullptr;
    job->argument = nullptr;
    job->counter.i = 0;
  }
  g_walkNext = nullptr;
  if (StageObject* part = g_lowestAirborne) {
    // Only the one lowest part of the update is set on the ground. Its downward speed is turned
    // upward at full size, 5 becoming -5, and a part already rising keeps its speed.
    part->position.y = GetGroundHeight(part->position);
    if (part->velocity.y > 0.0f) part->velocity.y = -part->velocity.y;
    g_lowestAirborne = nullptr;
  }
}

// --- drawing

void DrawOpaqueStageObjects(int view) {
  if (IDirect3DDevice9* d = BeginDraw()) DrawList(d, kStageListOpaque, view, false);
}

void DrawBlendedStageObjects(int view) {
  IDirect3DDevice9* d = BeginDraw();
  if (!d) return;
  DrawList(d, kStageListA, view, true);
  DrawList(d, kStageListB, view, true);
  // The groups of the first two lists may have left another blend mode behind, so the third starts
  // from plain source alpha.
  ApplyStageObjectBlend(0x8000);
  DrawList(d, kStageListC, view, true);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

void DrawAmbientStageObjects(int view) {
  IDirect3DDevice9* d = BeginDraw();
  if (!d) return;
  ApplyStageObjectBlend(0x8000);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The ambient group is in no list, so it is drawn directly, and with its first preset in every
  // view.
  DrawGroup(d, &g_ambientGroup, view, false);
}

// --- the part lists as the delayed part steps see them

std::int32_t FirstStageObjectPart(std::uint32_t group) {
  const StageObjectGroup* g = StageGroupOf(group);
  // Callers here count parts by slot from 0, so reference 1 becomes part 0, and an empty or
  // unknown group gives kNoStageObjectPart.
  return g && g->first ? static_cast<std::int32_t>(g->first - 1) : kNoStageObjectPart;
}

std::int32_t NextStageObjectPart(std::uint32_t part) {
  const StageObject* p = GetStageObject(part);
  return p && p->next ? static_cast<std::int32_t>(p->next - 1) : kNoStageObjectPart;
}

void SetStageObjectPartCallback(std::uint32_t part, std::uint32_t handle) {
  // Stores the handle only; a release queued earlier is not cancelled here.
  if (StageObject* p = GetStageObject(part)) p->timedRelease = handle;
}

// --- the current stage object section (section 12 of the stage file)

namespace {

std::uint8_t* g_currentSection = nullptr;
constexpr std::uint32_t kSectionHeaderBytes = 16;

}  // namespace

void ClearCurrentStageMesh() {
  g_currentSection = nullptr;
  // Has to happen before the section's memory goes, or part lookups would reach into freed
  // storage.
  BindStageObjectArray(nullptr, 0);  // the slots lay in the section
}

std::uint32_t SetCurrentStageMesh(std::uint8_t* section, std::uint32_t bytes) {
  // The count sits at byte 8 and is read only when the whole header is there.
  const std::uint32_t count = section && bytes >= kSectionHeaderBytes ? ReadLe32(section + 8) : 0;
  // The count comes from the stage file: its slots must lie inside the section.
  if (!section || bytes < kSectionHeaderBytes || count > kMaxStageObjects ||
      count > (bytes - kSectionHeaderBytes) / kStageObjectBytes) {
    ClearCurrentStageMesh();
    return 0;
  }
  g_currentSection = section;
  // Returns the number of bitmap words, not of slots: 33 slots give 2. The slots keep the file's
  // contents until ResetStageObjects clears them.
  return BindStageObjectArray(section + kSectionHeaderBytes, count);
}

std::uint8_t* GetCurrentStageMesh() { return g_currentSection; }

// Jobs and the ambient group are not touched; they have resets of their own.
void ResetStageDrawTables() {
  ResetStageObjects();
  ResetStageObjectGroups();
}
