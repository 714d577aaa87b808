// Stand-ins of the combat subsystem: stage-object part tables, stage state, the ground, the
// engine node lists, the stage colour grid, the stage data that the stage mesh build and
// the stage and field-object drawers read, the areas the views are in, and the stage
// objects and draw lists of the per-view stage passes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/draw/stage_data.h"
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

// Stage state, field items and projectiles.
void ResetStageState();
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

// The stage colour grid: this header, then cells of 24 bytes covering 500 x 500 units, width + 1
// cells per row. Stage data: readers check width and height against the block's size.
struct StageColourGridHeader {
  std::int32_t width, height, originColumn, originRow;
};
static_assert(sizeof(StageColourGridHeader) == 16);
inline constexpr std::uint32_t kStageColourCellBytes = 24;
// The grid a test placed (it lies in the game address space) and its size in bytes; null
// and 0 while there is none.
void* GetStageColourGrid(std::uint32_t* bytes);
void SetPendingStageColourGrid(void* block, std::uint32_t bytes);

// --- Stage data of the mesh build and the stage drawers (its records and accessors are in
// core/draw/stage_data.h, which this stand-in answers). The stage loader fills it; until it
// is built, tests fill g_PendingStageMeshData.
struct PendingStageMeshData {
  const std::uint8_t* data = nullptr;  // mesh offsets count from here
  std::uint32_t dataBytes = 0;
  const StageMeshTableEntry* meshTable = nullptr;
  std::uint32_t meshTableEntries = 0;  // entries that lie in the data
  const StageTextureDescription* descriptions = nullptr;
  std::uint32_t descriptionCount = 0;
  void* swayBlock = nullptr;  // a load-heap block, or null
  std::uint32_t swayBlockBytes = 0;
  std::uint32_t swayChain = 0;  // game address of the chain's first record
  const StageSurfaceRow* surfaces = nullptr;
  std::uint32_t surfaceCount = 0;
  std::uint32_t textureCount = 0;  // entries of the stage texture list
};
extern PendingStageMeshData g_PendingStageMeshData;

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
