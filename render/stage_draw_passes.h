// The static stage of a battle drawn for one view: the window of 500-unit cells the view's
// camera can see, the walk of section 1's draw node grid over it, each candidate tested by
// its box against the view's culling volume, the visible ones collected into two linked draw
// lists (sorted by stage model) and drawn, with the terrain at its fixed place. Beside the
// passes: the per-frame special parts (blob shadows), see-through parts and effect-emitting
// props, the visible-part bitmaps the ambient objects read, and the per-tick extra draw list
// of parts and keyed blocks that game code moves. Main thread, during the frame's render; the
// extra list is filled by the tick.
#pragma once
#include <cstdint>

#include "battle/state/deferred_callbacks.h"
#include "core/draw/stage_data.h"
#include "core/math3d.h"

struct StageProp;
struct BlobShadowEllipse;

inline constexpr int kStageDrawNodes = 5627;
inline constexpr int kStageSpecialParts = 16;
inline constexpr int kStageSeeThroughItems = 32;
inline constexpr int kStageVisibleEmitters = 32;
inline constexpr int kStageExtraDraws = 32;
inline constexpr std::uint32_t kEmitterPropKind = 100;

// Item flags (node-cell items, extra-list entries).
inline constexpr std::uint32_t kStageItemVisible = 0x4000;
inline constexpr std::uint32_t kStageItemSecondList = 0x8000;
inline constexpr std::uint32_t kStageItemModelFlag = 0x10000;
inline constexpr std::uint32_t kExtraDrawPart = 0x20000;
inline constexpr std::uint32_t kExtraDrawKeyedBlock = 0x40000;
inline constexpr std::uint32_t kExtraDrawFaded = 0x80000;
// Part state flags.
inline constexpr std::uint32_t kPartSpecialBits = 0x1c000;
inline constexpr std::uint32_t kPartHidden = 1u << 27;

// A node-cell item of section 1 (list B): game addresses of its part and prop in section 7,
// flags, the visit stamp, and the sort key at 132.
struct StageNodeItem {
  std::uint32_t part;
  std::uint32_t prop;
  std::uint32_t flags;
  std::uint32_t stamp;
  std::uint8_t unread16[116];
  std::uint32_t key;
};
static_assert(sizeof(StageNodeItem) == 136);
static_assert(offsetof(StageNodeItem, key) == 132);

// A keyed block of section 8 as the extra list draws it: part count at 96, then its records.
struct KeyedBlockHeader {
  std::uint8_t unread0[96];
  std::uint32_t partCount;
  std::uint32_t key;
  std::uint8_t unread104[8];
  KeyedPartRecord* Parts() { return reinterpret_cast<KeyedPartRecord*>(this + 1); }
};
static_assert(sizeof(KeyedBlockHeader) == 112);

// What the passes draw with; the defaults are the stage drawers of core/draw (and the terrain
// of this folder). Tests put recorders in and the replaced table back.
struct StageDrawers {
  void (*part)(const StagePropPart* part, int side, int modelFlag) = nullptr;
  void (*meshRecord)(const StageMeshObject* record) = nullptr;
  void (*surfaceMesh)(const StageMeshObject* record, float level) = nullptr;
  void (*keyedPart)(const KeyedPartRecord* record, int side) = nullptr;
  void (*terrain)(int view) = nullptr;
  void (*beginShadows)(int view) = nullptr;
  void (*shadow)(const Vec4& position, const BlobShadowEllipse* record) = nullptr;
};
StageDrawers DefaultStageDrawers();
// Returns the table it replaces.
StageDrawers SetStageDrawers(const StageDrawers& drawers);

// --- the passes
void DrawStageMainPass(int view);
void DrawStageShadowPass(int view, int a, int b);
void DrawStageBlendedPass(int view);
void DrawStageGimmickObjects(int view);

// --- the extra draw list (kind 0 a keyed block, 1 a prop part; others count as parts)
void QueueStageExtraDraw(void* object, int kind);
void ClearStageExtraDraw();
int GetStageExtraDrawCount();
std::uint32_t GetStageExtraDrawFlags(int entry);

void SetStageAlphaTestMode(int flag);
int GetVisibleEmitterCount();
StageProp* const* GetVisibleEmitterProps();
// Puts a list in place of what the last traversal found (tests of the emitters' readers); at
// most kStageVisibleEmitters are kept.
void PlaceVisibleEmitters(StageProp* const* props, int count);

// --- steps of the passes, also used by the terrain
bool SetViewWindow(int view);
void BuildViewCullMatrix(int view);
bool IsBoxVisible(int view, const Vec4& min, const Vec4& max);
const Mat4& GetViewCullMatrix(int view);
// The window of the last SetViewWindow, in absolute 500-unit cells, both ends included.
struct StageViewWindow {
  std::int32_t minX, minZ, maxX, maxZ;
};
StageViewWindow GetStageViewWindow();

// --- the special parts of this frame and their blob-shadow records
int GetStageSpecialPartCount();
const StagePropPart* GetStageSpecialPart(int index);
int GetStageSpecialFirstIndex(int view);
// All 16 slots empty and their shadow records at 130 x 130.
void ResetStageSpecialParts();
// The visit stamp back to 0 (a fresh stage).
void ResetStageVisitStamp();

// --- the visible-part bitmaps since the ambience last cleared them: stage models (128 bits),
// 2304-byte stretches of section 7 (1024 bits) and part types (64 bits)
bool IsStageModelDrawn(std::uint32_t model);
bool IsPropStretchDrawn(std::uint32_t stretch);
bool IsPartTypeDrawn(std::uint32_t type);
// The stretch bit of a part (its byte offset from section 7's start / 2304).
std::uint32_t PropStretchOf(const StagePropPart* part);
void ClearVisiblePartBitmaps();

// The deferred calls queued for a drawn part of type 21 or 22 (vents), 37 (tree crown), 43
// (leaf spawner), 48 or 49 (rotor), with the part as its game address; set at start-up by
// battle/combat/objects/ambient_objects.cpp. Without one the part's call is not queued.
struct DrawnPartHooks {
  DeferredCallback mistVent = nullptr;
  DeferredCallback glowVent = nullptr;
  DeferredCallback treeCrown = nullptr;
  DeferredCallback leafSpawner = nullptr;
  DeferredCallback rotor = nullptr;
};
void SetDrawnPartHooks(const DrawnPartHooks& hooks);
