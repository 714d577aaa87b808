// Stand-ins of the combat subsystem: stage-object part tables, the ground, the engine node
// lists, what the stage loader calls of later parts, the records of the stage data that the
// stage mesh build and the stage and field-object drawers read, the areas the views are in,
// and the stage objects and draw lists of the per-view stage passes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/math3d.h"

struct PendingStageParts {
  struct Step {
    std::uint32_t part, a, group;
    bool operator==(const Step&) const = default;
  };
  std::array<std::int32_t, 8> first{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::int32_t, 16> next{};
  std::array<std::uint32_t, 16> handle{};
  std::vector<Step> steps;
};
extern PendingStageParts g_PendingStageParts;

// The vehicle (240 bytes), field-item (640) and stage-object (164) parts of a suspend block.
void SaveVehicleState(std::uint8_t* block);
void SaveFieldItemState(std::uint8_t* block);
void SaveStageObjectState(std::uint8_t* block);

// Field items and projectiles.
void LoadFieldItemModels();
void FreeFieldItemModels();
void LoadProjectileResources();
void FreeProjectileResources();

// Ground and engine node lists of the stage: flat ground at g_PendingGroundHeight, and the
// engine node lists a test placed in g_PendingStageNodeLists.
struct CollisionMesh;
extern float g_PendingGroundHeight;
extern std::array<std::uint8_t*, 9> g_PendingStageNodeLists;
float QueryGroundBelow(const Vec4& point, Vec4* normal, CollisionMesh** mesh);
std::uint8_t* GetStageNodeList(int k);

// The stage colour grid's header: terrain width and depth in 500-unit cells and the first
// cell's column and row (the cells are the terrain vertices, 24 bytes each, width + 1 a row).
struct StageColourGridHeader {
  std::int32_t width, height, originColumn, originRow;
};
static_assert(sizeof(StageColourGridHeader) == 16);
inline constexpr std::uint32_t kStageColourCellBytes = 24;

// --- What the stage loader calls of the collision tables, area map, stage models, gimmicks,
// animated surfaces, stage objects and draw passes. Calls are noted as below.
struct StageTextureTable;
// Sections 5-11, 14 and 15 ("BindStageSection <n> <bytes>"); section 11 gets the texture table.
void BindStageSection(int n, std::uint8_t* section, std::uint32_t bytes,
                      const StageTextureTable* textures);
// Section 7's start as its bind kept it (null without one).
std::uint8_t* GetPropSectionBase();
void InitCollisionTables();
void ResetCollisionTables();
// The animated-surface records after the UV quads ("InitAnimatedSurfaces <mask>").
void InitAnimatedSurfaces(const std::uint8_t* records, std::uint32_t mask);
void ResetStageGimmicks();
void ResetStagePropStates();
void ResetAmbientStageObjects();
void ResetAmbientObjectGroup();
// The draw passes' visit stamp, and their special-object slots with their shadow records.
void ResetStageVisitStamp();
void ResetStageSpecialParts();

// --- Records of the stage data that the mesh build and the stage drawers read (the loader,
// battle/combat/stage, hands them out). Everything here is stage data (outside input) kept in
// the game address space; its 32-bit addresses are game addresses.

// One entry of the stage's mesh table: offsets of the full- and low-detail mesh data from the
// stage data's start (0: none) and flags.
struct StageMeshTableEntry {
  std::uint32_t fullDetail;
  std::uint32_t lowDetail;
  std::uint32_t flags;
  std::uint32_t unread[9];
};
static_assert(sizeof(StageMeshTableEntry) == 48);
inline constexpr std::uint32_t kStageMeshEntryLit = 1u << 12;
inline constexpr std::uint32_t kStageMeshEntryLast = 1u << 31;

// One texture description of the stage.
struct StageTextureDescription {
  std::uint8_t unread0[32];
  std::uint32_t further[2];  // copied into the mesh blocks that use it
  std::uint8_t unread40[8];
  std::uint32_t textureWord[2];  // the 64-bit texture word, low half first
  std::uint8_t unread56[8];
};
static_assert(sizeof(StageTextureDescription) == 64);
static_assert(offsetof(StageTextureDescription, further) == 32);
static_assert(offsetof(StageTextureDescription, textureWord) == 48);

// The head of one record of the sway-list chain; the mesh's sway records follow it.
struct StageSwayChainRecord {
  std::uint32_t meshData;  // game address of the mesh data the record belongs to
  std::uint32_t unread[2];
  std::uint32_t next;  // game address of the next record
};
static_assert(sizeof(StageSwayChainRecord) == 16);

// A row of the animated-surface table.
struct StageSurfaceRow {
  float uOffset;
  float vOffset;
  float unread;
  float alpha;
  std::uint8_t rest[32];
};
static_assert(sizeof(StageSurfaceRow) == 48);

// The fields the stage drawers read of the draw lists' objects.
struct StageMeshObject {
  std::uint32_t surfaceIndex;  // row of the animated-surface table
  std::uint32_t chain;         // game address of the mesh block chain (in the stage data)
};
struct FieldObjectRecord {
  float boxMin[3];
  float boxMax[3];
  Mat4 world;
  float position[3];
  std::uint32_t meshIndex;   // into the full- and low-detail stage meshes
  std::uint32_t lightFlags;  // bit 3 darkens the light to 0.6, bit 12 lit
  std::uint8_t alpha[2];     // first view, second view; 128 opaque
  std::uint16_t kindField;   // bits 10-15: the object kind
};
struct SimpleFieldObjectRecord {
  Mat4 world;
  std::uint32_t meshIndex;
  std::uint32_t lightFlags;
  std::uint8_t alpha[2];
};

// The animated-surface table until it is built; tests place rows here.
struct PendingStageSurfaces {
  const StageSurfaceRow* surfaces = nullptr;
  std::uint32_t surfaceCount = 0;
};
extern PendingStageSurfaces g_PendingStageSurfaces;
// Row `index` of the animated-surface table; null past the table.
const StageSurfaceRow* GetStageSurfaceRow(std::uint32_t index);

// --- Areas: the area environment row of each view's camera and the flare byte of each row
// (what a test placed; 0 elsewhere).
extern std::array<std::int32_t, 8> g_PendingViewAreas;
extern std::array<std::uint8_t, 16> g_PendingAreaFlareKinds;
int GetViewAreaIndex(int view);
std::uint8_t GetAreaFlareKind(int area);

// --- Stage objects and draw lists.
struct StageObject;
inline constexpr std::uint32_t kStageObjectBytes = 448;
// Noted as "SetStageObjectArray <count>"; returns the bitmap's words, (count + 31) / 32.
std::uint32_t SetStageObjectArray(StageObject* objects, std::uint32_t count);
void ResetStageObjects();
// The draw-entry area and the list heads and counters the stage loader resets.
inline constexpr std::uint32_t kStageDrawEntryBytes = 54272;
inline constexpr int kStageDrawLists = 4;
struct StageDrawTables {
  std::uint8_t entries[kStageDrawEntryBytes];
  void* heads[kStageDrawLists];
  std::uint32_t counters[kStageDrawLists];
};
extern StageDrawTables g_StageDrawTables;
// The three list draws of the stage passes, noted as "<name> <view>".
void DrawStageBaseList(int view);
void DrawStageDetailList(int view);
void DrawStageLateLists(int view);
// The position of a stage object that sounds; zero unless a test set one for it.
void GetStageObjectPosition(const void* object, Vec4* out);
void SetStandInStageObjectPosition(const void* object, const Vec4& position);
