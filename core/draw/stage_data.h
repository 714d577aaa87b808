// The stage file's records that the stage mesh build and the stage drawers parse: the mesh
// table, the texture descriptions, the sway-list chain, the animated-surface rows and the
// fields the drawers read of the draw lists' objects. Everything here is stage data (outside
// input) kept in the game address space; its 32-bit addresses are game addresses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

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

// The loaded stage's data as the mesh build and the stage drawers read it. The battle's stage
// code sets the sources at start-up: the loader the data, its mesh table, texture descriptions
// and texture count; the stage sway the block of the sway-list chain; the animated surfaces
// their rows. Without a source there is no stage: null data, zero counts, no sway block, no
// rows.
struct StageDataSource {
  const std::uint8_t* (*data)(std::uint32_t* bytes) = nullptr;
  const StageMeshTableEntry* (*meshTable)(std::uint32_t* entries) = nullptr;
  const StageTextureDescription* (*textureDescriptions)(std::uint32_t* count) = nullptr;
  std::uint32_t (*textureCount)() = nullptr;
};
void SetStageDataSource(const StageDataSource& source);
struct StageSwaySource {
  // The load-heap block that holds the sway-list chain (null when the stage has none), its size
  // and the game address of the chain's first record.
  void* (*block)(std::uint32_t* bytes, std::uint32_t* firstRecord) = nullptr;
  // The block went back to the load heap.
  void (*forget)() = nullptr;
};
void SetStageSwaySource(const StageSwaySource& source);
// Row `index` of the animated-surface table; null past the table.
void SetStageSurfaceSource(const StageSurfaceRow* (*row)(std::uint32_t index));

// Through the sources.
const std::uint8_t* LoadedStageData(std::uint32_t* bytes);
const StageMeshTableEntry* LoadedStageMeshTable(std::uint32_t* entries);
const StageTextureDescription* LoadedStageTextureDescriptions(std::uint32_t* count);
std::uint32_t LoadedStageTextureCount();
void* LoadedStageSwayBlock(std::uint32_t* bytes, std::uint32_t* firstRecord);
void ForgetLoadedStageSwayBlock();
const StageSurfaceRow* LoadedStageSurfaceRow(std::uint32_t index);
