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

// One animated-surface slot (surface numbers 1-4 are slots 0-3); the scrolling surface meshes
// read its offsets and record value.
struct StageSurfaceRow {
  float uOffset;
  float vOffset;
  float recordValue;  // the surface record's third value, 1.0 when absent
  float phaseU, phaseV;
  float speedU, speedV;
  float amplitude;
  std::uint32_t flags;  // bit (slot) present, bit 28 rising, bit 29 drawn since the last tick
  float level;          // rise level
  std::int32_t riseTicks;
  std::uint32_t spare;
};
static_assert(sizeof(StageSurfaceRow) == 48);
static_assert(offsetof(StageSurfaceRow, recordValue) == 8);

// A mesh record that section 1's lists A and C name (its box in world space). The lists may
// name section 3's records: word 0 is then the mesh table's full-detail offset and word 2 its
// flags, so the draw passes keep their visit stamps beside the records, not in word 2.
struct StageMeshObject {
  std::uint32_t chain;    // offset of the mesh block chain from the stage data's start, as stored
  std::uint32_t surface;  // animated-surface number (list C)
  std::uint32_t third;    // not read
  std::uint32_t unread;
  Vec4 min, max;
};
static_assert(sizeof(StageMeshObject) == 48);
static_assert(offsetof(StageMeshObject, surface) == 4);
static_assert(offsetof(StageMeshObject, min) == 16);
static_assert(offsetof(StageMeshObject, max) == 32);

// A part of a stage prop (section 7): its collision mesh placed in the world, and the stage
// model that draws it.
struct StagePropPart {
  Vec4 min, max;  // world box
  Mat4 matrix;    // world matrix, row vectors
  float position[4];
  float rotation[4];
  std::uint32_t mesh;   // in the file an offset into section 5 (negative: none); bound: address
  std::uint32_t model;  // stage model index (0x80000000: none); the draw passes' sort key
  std::uint32_t flags;  // bit 3 darkens the light to 0.6, bit 12 lit, 14-16 special, 27 hidden
  std::uint8_t alphaA, alphaB;  // see-through, 128 = opaque
  std::uint16_t typeWord;       // part type = word >> 10
};
static_assert(sizeof(StagePropPart) == 144);
static_assert(offsetof(StagePropPart, matrix) == 32);
static_assert(offsetof(StagePropPart, position) == 96);
static_assert(offsetof(StagePropPart, mesh) == 128);
static_assert(offsetof(StagePropPart, model) == 132);
static_assert(offsetof(StagePropPart, flags) == 136);
static_assert(offsetof(StagePropPart, alphaA) == 140);
static_assert(offsetof(StagePropPart, typeWord) == 142);

// A 112-byte part record of a keyed block (section 8).
struct KeyedPartRecord {
  Mat4 world;
  std::uint8_t unread64[32];
  std::uint32_t link;        // relocated by the collision tables
  std::uint32_t meshIndex;   // stage model index
  std::uint32_t lightFlags;  // bit 12 lit
  std::uint8_t alpha[2];     // see-through alphas A and B, 128 opaque
  std::uint8_t unread110[2];
};
static_assert(sizeof(KeyedPartRecord) == 112);
static_assert(offsetof(KeyedPartRecord, meshIndex) == 100);
static_assert(offsetof(KeyedPartRecord, alpha) == 108);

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
// Returns the source it replaces.
using StageSurfaceRowSource = const StageSurfaceRow* (*)(std::uint32_t index);
StageSurfaceRowSource SetStageSurfaceSource(StageSurfaceRowSource row);

// Through the sources.
const std::uint8_t* LoadedStageData(std::uint32_t* bytes);
const StageMeshTableEntry* LoadedStageMeshTable(std::uint32_t* entries);
const StageTextureDescription* LoadedStageTextureDescriptions(std::uint32_t* count);
std::uint32_t LoadedStageTextureCount();
void* LoadedStageSwayBlock(std::uint32_t* bytes, std::uint32_t* firstRecord);
void ForgetLoadedStageSwayBlock();
const StageSurfaceRow* LoadedStageSurfaceRow(std::uint32_t index);
