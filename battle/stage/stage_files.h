// The battlefield's two files and their loader. Each map (0..57) has a texture set file (.tis)
// whose TIM2 images become the stage textures, and a section file (.slnk) of 16 sections:
// terrain, draw node grid, materials, mesh records, lights, collision, areas, stage objects,
// sway and gimmicks. The loader checks both files against their sizes before it uses them,
// registers the textures, hands each section to its owner and relocates the draw node grid and
// the materials in place (offsets become 32-bit game addresses; the file is a game-heap block).
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/stage_data.h"

inline constexpr int kStageMapCount = 58;
inline constexpr int kStageSectionCount = 16;
inline constexpr std::uint32_t kStageTextureRows = 148;
inline constexpr std::uint32_t kStageTextureBlockBase = 0x1680;
inline constexpr std::uint32_t kStageMeshRecordBytes = 48;
inline constexpr std::uint32_t kStageMaterialBytes = 64;
inline constexpr std::uint32_t kStageMaterialLast = 0xffff;
inline constexpr std::uint32_t kNodeItemRelocated = 0x4000;
// Bytes of a node-cell item that the draw passes read (its sort key lies at 132).
inline constexpr std::uint32_t kNodeItemBytes = 136;

// Media file index of each map's texture set file; the section file is the next index.
extern const std::uint16_t g_StageTisFileIndex[kStageMapCount];

// Column 0 a base image's texture word, columns 1-3 its mip-map levels 1-3.
struct StageTextureTable {
  std::uint64_t rows[kStageTextureRows][4];
};

struct StageHeader {
  std::int32_t width;  // terrain cells in x
  std::int32_t depth;  // terrain cells in z
  std::int32_t firstColumn;
  std::int32_t firstRow;
  std::uint16_t tilingCount;
  std::uint16_t uvQuadCount;
  std::uint32_t surfaceMask;  // bits 0-3 animated surfaces present
  std::uint32_t unread;
};
static_assert(sizeof(StageHeader) == 28);

struct TerrainVertex {
  float height;
  std::uint32_t textureWord;
  std::uint32_t uvQuads;
  std::uint32_t attribute;
  std::uint8_t colour[3];
  std::uint8_t groundFlags;  // bit 7 ground, bits 0-6 wall tile kind
  std::uint8_t alpha[4];
};
static_assert(sizeof(TerrainVertex) == 24);
inline constexpr std::uint32_t kTerrainTilingBytes = 40;
inline constexpr std::uint32_t kTerrainUvQuadBytes = 32;
inline constexpr std::uint32_t kSurfaceRecordBytes = 12;
// Section 4: the stage light block and the point-light pool after it (render/lights.h lays
// them out).
inline constexpr std::uint32_t kStageLightSectionBytes = 3136;
// Width and depth are at most this many cells (160000 units of 500).
inline constexpr std::int32_t kTerrainCellLimit = 320;

// The loaded stage (all null / 0 while none is loaded).
extern std::uint8_t* g_StageSectionFile;
extern std::uint32_t g_StageSectionFileBytes;  // the file's own length
extern const StageHeader* g_StageHeader;
extern TerrainVertex* g_TerrainVertices;
extern std::uint32_t g_TerrainVertexCount;  // (w + 1) x (d + 1)
extern const std::uint8_t* g_TerrainTilings;
extern const std::uint8_t* g_TerrainUvQuads;
extern std::uint8_t* g_StageNodeGrid;  // section 1: one word per node, game addresses
extern std::int32_t g_StageNodeGridOrigin[2];
extern std::int32_t g_StageNodeGridSize[2];
extern std::uint8_t* g_StageMaterials;
extern std::uint32_t g_StageMaterialCount;  // including the last record
extern std::uint8_t* g_StageMeshRecords;    // section 3
extern std::uint32_t g_StageMeshRecordCount;

// What the stage mesh build and the stage drawers read of the loaded stage. LoadStage fills it
// and FreeStageData clears it; tests of those readers may place their own.
struct StageMeshSource {
  const std::uint8_t* data = nullptr;  // section 3; mesh offsets count from here
  std::uint32_t dataBytes = 0;         // to the end of the file
  const StageMeshTableEntry* meshTable = nullptr;
  std::uint32_t meshTableEntries = 0;
  const StageTextureDescription* descriptions = nullptr;  // the materials
  std::uint32_t descriptionCount = 0;
};
extern StageMeshSource g_StageMeshSource;

// The point lights' colour grid: the terrain's width and depth in 500-unit cells and its first
// cell's column and row; its cells are the terrain vertices (24 bytes, width + 1 a row).
struct StageColourGridHeader {
  std::int32_t width, height, originColumn, originRow;
};
static_assert(sizeof(StageColourGridHeader) == 16);
inline constexpr std::uint32_t kStageColourCellBytes = 24;

// Texture set file index of a map (map 0's when the table entry equals the map number, as the
// game does); 0 for a map outside 0..57.
std::uint32_t StageTisFileOf(int map);
std::uint32_t StageTisFileOfEntry(std::uint16_t entry, int map);

// What the loader hands to the owners of sections above the stage, and what it resets of
// theirs: the renderer's light pool (section 4; null and 0 once the stage goes) and its draw
// passes' special parts and visit stamp; the stage objects' gimmicks (sections 14 and 15), the
// props' pending fade-backs and the ambience with its leaf level. Set at start-up by
// render/stage_passes.cpp and battle/combat/objects/gimmick_groups.cpp; a missing entry does
// nothing.
struct StageRenderHooks {
  bool (*bindLightPool)(void* block, std::uint32_t bytes) = nullptr;
  void (*resetSpecialParts)() = nullptr;
  void (*resetVisitStamp)() = nullptr;
};
void SetStageRenderHooks(const StageRenderHooks& hooks);
struct StageObjectHooks {
  void (*bindGimmickCommands)(std::uint8_t* section, std::uint32_t bytes) = nullptr;
  void (*bindGimmickGroups)(std::uint8_t* section, std::uint32_t bytes) = nullptr;
  void (*resetGimmicks)() = nullptr;
  void (*resetPropStates)() = nullptr;
  void (*resetAmbience)() = nullptr;
  void (*setLeafLevel)(std::uint32_t level) = nullptr;
};
void SetStageObjectHooks(const StageObjectHooks& hooks);

void QueueStageSectionFile(int map);
// False (one line on stderr naming the map and the fault; nothing relocated, no texture
// registered) when the files break their formats, nothing is queued, or the image was
// loaded once already.
bool LoadStage(int map);
void FreeStageData();
void ResetStageState();

// Steps of LoadStage.
void RegisterStageTextures(const std::uint8_t* file, std::uint32_t fileBytes,
                           StageTextureTable* table, std::uint32_t capacity);

// Byte length of section n as the loader bounds it (0 when absent).
std::uint32_t GetStageSectionBytes(int n);
std::uint8_t* GetStageSection(int n);

// --- the readers of the mesh build and the drawers
const std::uint8_t* GetStageData(std::uint32_t* bytes);
const StageMeshTableEntry* GetStageMeshTable(std::uint32_t* entries);
const StageTextureDescription* GetStageTextureDescriptions(std::uint32_t* count);
std::uint32_t GetStageTextureCount();
// The colour grid of the point lights: the header's first four words and the terrain vertices
// (24 bytes each, *cellBytes in all); null with *cellBytes 0 while no stage is loaded.
void* GetStageColourGrid(StageColourGridHeader* header, std::uint32_t* cellBytes);
