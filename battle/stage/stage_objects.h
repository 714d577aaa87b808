// Stage objects: the free-moving pieces of scenery in a battle (fragments of broken props,
// debris, falling leaves). A piece is a StageObject (448 bytes, kept in stage section 12's
// storage); pieces made together form a StageObjectGroup (256 fixed slots, drawn from four draw
// lists); a piece is moved by at most one StageJob, a per-tick callback in one list. All three
// live in bitmap-managed pools reset for every stage. References between the records are slot
// numbers (slot + 1, 0 = none) or game addresses of the stage models; jobs are native records.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/bitmap_pools.h"
#include "core/math3d.h"

inline constexpr std::uint32_t kStageObjectBytes = 448;
inline constexpr std::uint32_t kMaxStageObjects = 1024;
inline constexpr std::uint32_t kStageObjectGroups = 256;
inline constexpr std::uint32_t kStageJobs = 1024;
inline constexpr std::uint32_t kStageObjectGroupBytes = 212;

// One matrix slot of a part: its world matrix and colour (1, 1, 1 and alpha 128 = neutral).
struct StageObjectSlot {
  Mat4 matrix;
  float r, g, b, a;
};

struct StageObject {
  Vec4 position;               // y grows downward
  std::uint32_t meshes;        // game address of its first mesh reference (0 = none)
  std::uint32_t group;         // group slot + 1; kAmbientStageGroup for the ambient group
  std::uint32_t timedRelease;  // delayed call that releases the slot (0 = none)
  std::uint32_t job;           // job slot + 1 (0 = none)
  Vec4 velocity;
  Vec4 rotation;  // x, y, z in (-pi, pi]
  Vec4 angularVelocity;
  Vec4 scale;                // reset to 1 whenever a matrix is built, never applied
  StageObjectSlot slots[4];  // 0-1 frame parity 0, 2-3 parity 1
  std::uint32_t prev, next;  // part slot + 1 in the group's list
  std::uint32_t modelPart;   // game address of the model's part descriptor
  float aux;                 // the job's own value (dust size, reference ground height)
  float ground;              // last ground height under it (1.0 also marks "in the air")
  std::uint8_t unused[12];
};
static_assert(sizeof(StageObject) == kStageObjectBytes);
static_assert(offsetof(StageObject, slots) == 96 && offsetof(StageObject, prev) == 416);

inline constexpr std::uint32_t kAmbientStageGroup = 0xffff;

struct StageObjectGroup {
  Vec4 position;
  Vec4 rotation;  // the y angle is kept negated, as it was stored
  Vec4 scale;
  std::uint32_t members[kMaxStageObjects / 32];  // bit i: part slot i belongs to the group
  std::uint32_t first, last;                     // part slot + 1
  std::uint32_t preDraw, postDraw;               // index into the draw callbacks, 0 = none
  std::uint16_t presets[2];
  std::uint32_t drawKind;                // 1, 2, 3 blended lists A, B, C; any other value opaque
  std::uint32_t job;                     // job slot + 1
  std::uint32_t prevInList, nextInList;  // group slot + 1
};
static_assert(sizeof(StageObjectGroup) == kStageObjectGroupBytes);

struct StageJob;
using StageJobTick = int (*)(StageJob* job);  // 0 ends the job
using StageJobRemoval = void (*)(StageJob* job);
struct StageJob {
  StageJobTick tick;
  void* key;       // the owner: a group or a stage prop
  void* argument;  // usually the StageObject it moves
  union {
    std::int32_t i;
    float f;
  } counter;
  StageJobRemoval removal;
  StageJob* prev;
  StageJob* next;
};

// Draw lists A, B, C (blended) and the opaque list, with the 256 groups.
enum StageDrawList { kStageListA, kStageListB, kStageListC, kStageListOpaque, kStageDrawLists };
struct StageDrawListHead {
  std::uint32_t head, tail;  // group slot + 1
};
struct StageDrawTables {
  StageObjectGroup groups[kStageObjectGroups];
  StageDrawListHead lists[kStageDrawLists];
};
static_assert(sizeof(StageDrawTables::groups) == 54272);
extern StageDrawTables g_StageDrawTables;

// preDraw / postDraw callbacks: index 1 is ApplyStageObjectBlend; others are registered.
using StageGroupDrawCallback = void (*)(std::uint16_t preset);
inline constexpr std::uint32_t kBlendDrawCallback = 1;
// Index of `fn` in the callback table (registered on first use); 0 when the table is full.
std::uint32_t RegisterStageGroupDrawCallback(StageGroupDrawCallback fn);

// --- pools and reset
// Section 12's slot storage: at most 1024 slots (more are refused: no slot). Returns the
// words of the occupancy bitmaps.
std::uint32_t BindStageObjectArray(std::uint8_t* storage, std::uint32_t count);
void ResetStageObjects();
// The group array, both group bitmaps and the four draw lists (the stage draw-table reset).
void ResetStageObjectGroups();
void ResetStageJobs();
// The ambient group's parts and its draw callbacks back to none.
void ResetAmbientObjectGroup();
StageObjectGroup* GetAmbientStageGroup();
PoolDescriptor* GetStageObjectPool();
PoolDescriptor* GetStageGroupPool();
PoolDescriptor* GetStageJobPool();
std::uint32_t GetStageObjectCount();

// Record <-> reference.
StageObject* GetStageObject(std::uint32_t slot);
StageObject* StageObjectOf(std::uint32_t ref);  // slot + 1
std::uint32_t StageObjectRef(const StageObject* part);
StageObjectGroup* StageGroupOf(std::uint32_t ref);  // slot + 1 or kAmbientStageGroup
std::uint32_t StageGroupRef(const StageObjectGroup* group);
StageJob* StageJobOf(std::uint32_t ref);
std::uint32_t StageJobRef(const StageJob* job);

// --- groups
StageObjectGroup* CreateStageObjectGroup(std::uint32_t model, const Vec4& position, Vec4* rotation,
                                         const Vec4& velocity, std::uint32_t preDraw,
                                         std::uint32_t postDraw, const std::uint16_t presets[2],
                                         std::uint32_t groupFlags, std::uint32_t partFlags,
                                         std::uint32_t drawKind);
void PlaceGroupParts(StageObjectGroup* group);
void BuildStageObjectMatrix(StageObject* part);
void BuildStageObjectMatrixAll(StageObject* part);
void BuildGroupRelativeMatrices(StageObjectGroup* group);
void BuildGroupRelativeMatricesAll(StageObjectGroup* group);
void CopyStageObjectMatricesToOtherParity();
void SetStageObjectGroupColour(StageObjectGroup* group, float r, float g, float b, float a);
void RandomiseStageObject(StageObject* part, float positionJitter, float velocityJitter,
                          float spinRange);
void RandomiseGroupParts(StageObjectGroup* group, float positionJitter, float velocityJitter,
                         float spinRange);
void SetGroupPartsDust(StageObjectGroup* group, std::int32_t counter, float size);
void SnapGroupPartsToGround(StageObjectGroup* group);
void PrepareBreakFragments(StageObjectGroup* group);
void ReattachGroupPartJobs(StageObjectGroup* group, StageJobTick fn, void* key);
void SetGroupPoolMarks(StageObjectGroup* group, std::uint32_t flags, std::int32_t delay);
void MergeStageObjectGroup(StageObjectGroup* target, StageObjectGroup* source);
void FreeStageObject(StageObject* part);
void FreeStageObjectGroup(StageObjectGroup* group);
void DetachStageObject(StageObjectGroup* group, StageObject* part);
void SetGroupDrawList(StageObjectGroup* group, std::uint32_t kind, int index);
void ApplyStageObjectBlend(std::uint16_t preset);
// Head of a draw list (group slot + 1, 0 = empty) and the next group in its list.
StageObjectGroup* FirstGroupInList(StageDrawList list);
StageObjectGroup* NextGroupInList(const StageObjectGroup* group);

// --- jobs
StageJob* CreateStageJob(StageJobTick fn, void* key, void* argument, std::int32_t counter);
StageJob* AttachPartJob(StageObject* part, StageJobTick fn, std::int32_t counter,
                        std::uint32_t flags);
void AttachGroupPartsJob(StageObjectGroup* group, StageJobTick fn, std::int32_t counter);
void AppendStageJob(StageJob* job);
void UnlinkStageJob(StageJob* job);
StageJob* TakeStageJobByKey(const void* key);
StageJob* TakeStageJobByArgument(const void* argument);
StageJob* FindStageJobByKey(const void* key);
void ReleaseStageJob(StageJob* job);
StageJob* FirstStageJob();
// The bouncing jobs mark the lowest (greatest y) piece that left the ground this tick.
void MarkLowestAirbornePart(StageObject* part);

// The per-tick step of the battle ticks.
void UpdateStageObjects();

// --- drawing (the per-view stage passes)
void DrawOpaqueStageObjects(int view);
void DrawBlendedStageObjects(int view);
void DrawAmbientStageObjects(int view);

// --- the current stage object section (section 12), which the stage loader hands over
// Forgets the current stage object section (and the stage objects' slots in it).
void ClearCurrentStageMesh();
// Section 12 of `bytes` bytes: its objects (u32 count at byte 8, 448-byte slots from byte 16)
// become the stage object array; returns the words of their occupancy bitmap. A section too
// short for its header or its count, or with more than 1024 objects, is refused: 0, and no
// section is current.
std::uint32_t SetCurrentStageMesh(std::uint8_t* section, std::uint32_t bytes);
std::uint8_t* GetCurrentStageMesh();
// The stage objects to their defaults, the stage-object groups, their pool and the four draw
// lists to empty.
void ResetStageDrawTables();

// --- the parts of a group: named by their slot index in the stage-object array, with the
// delayed-callback handle each part keeps
inline constexpr std::int32_t kNoStageObjectPart = -1;

// Slot index of the group's first part / of the part after `part`, or kNoStageObjectPart.
// A group is named by a 32-bit value, as delayed callbacks carry it.
std::int32_t FirstStageObjectPart(std::uint32_t group);
std::int32_t NextStageObjectPart(std::uint32_t part);
void SetStageObjectPartCallback(std::uint32_t part, std::uint32_t handle);
