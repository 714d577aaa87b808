// Stand-ins of the combat subsystem: stage-object part tables, stage state, the ground, the
// engine node lists and the stage colour grid.
#pragma once
#include <array>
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
