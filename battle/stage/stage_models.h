// The stage models of stage section 11: the models that stage objects show (fragments, debris,
// leaves, shaken props). Their meshes are console display packets; at stage load the section is
// checked whole, every mesh of the first K models is converted to vertex buffers with
// triangle-fan strips kept in a side table (the packets themselves are left as they are), and
// the section's offsets are relocated in place to game addresses. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct StageTextureTable;

inline constexpr std::uint32_t kStageModelPartBytes = 80;
inline constexpr std::uint32_t kStageMeshReferenceBytes = 20;
inline constexpr std::uint32_t kStageModelVertexBytes = 24;
inline constexpr std::uint16_t kNoStageModel = 0xffff;
inline constexpr std::uint32_t kDefaultLeafLevel = 20;

// Part descriptor fields read (80-byte record).
inline constexpr std::uint32_t kPartPositionAt = 48;
inline constexpr std::uint32_t kPartMeshesAt = 64;
inline constexpr std::uint32_t kPartSpeedAt = 68;

// One vertex as the converted buffers hold it (position, diffuse, one texture set).
struct StageModelVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(StageModelVertex) == kStageModelVertexBytes);
inline constexpr DWORD kStageModelFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct StageModelStrip {
  std::uint32_t startVertex;
  std::uint32_t primitiveCount;
};
// One converted batch of a mesh: its vertices, the texture of the texture tag before it and
// one strip per vertex tag.
struct StageModelBatch {
  IDirect3DVertexBuffer9* buffer = nullptr;
  IDirect3DTexture9* texture = nullptr;  // held (AddRef) while the batch lives
  std::uint64_t textureWord = 0;
  std::uint32_t vertexTotal = 0;
  std::vector<StageModelStrip> strips;
};

// Section 11 handler of the loader: checks the section, converts models 0..K-1 and relocates.
// `materials` is section 2 before its relocation (material i's texture word is column 0 of the
// texture-table row named by its word 48). The section must lie in the game address space.
// False (and nothing bound, nothing written) for a section that breaks any of its bounds.
bool BindStageModels(std::uint8_t* section, std::uint32_t bytes, const std::uint8_t* materials,
                     std::uint32_t materialCount, const StageTextureTable* textures);
// The same checks without binding: null when the section is sound, else what is wrong.
const char* CheckStageModels(const std::uint8_t* section, std::uint32_t bytes,
                             std::uint32_t materialCount);
// Releases every converted batch's vertex buffer and texture hold (battle end, stage release).
void ReleaseStageModelBuffers();
// Forgets section 11 (stage unload and start-up); releases the buffers too.
void ResetStageModelTable();

// --- what the stage objects read
// Remap entry of a model reference; kNoStageModel past the table or without a section.
std::uint16_t GetStageModelRemap(std::uint32_t reference);
// K: the models converted, and the base of direct model references.
std::uint32_t GetStageModelBase();
std::uint32_t GetStageModelCount();
// Start of model `index`, or null.
const std::uint8_t* GetStageModel(std::uint32_t index);
std::uint16_t GetStageModelPartCount(std::uint32_t index);
// Part descriptor k of a model (k below its part count).
const std::uint8_t* GetStageModelPart(const std::uint8_t* model, std::uint32_t k);
// The converted batches of the mesh reference at `meshReference` (a game address); null with
// *count 0 when it has none.
const StageModelBatch* GetStageMeshBatches(std::uint32_t meshReference, std::uint32_t* count);
// The game address of the next mesh reference of the same part (0 = none).
std::uint32_t GetNextStageMeshReference(std::uint32_t meshReference);

// The leaf level of the ambient leaf showers: 20 unless a model sets its own, then divided by
// 8 when a second player plays.
std::uint32_t GetStageLeafLevel();
