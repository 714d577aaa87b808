// Stage mesh buffers: each field-object mesh of the stage converted once from its mesh packets
// into a static, managed vertex buffer with draw records per block; and the field objects
// drawn from them, with the detail level chosen by distance, alpha by view, and the shader
// for casting or receiving the shadow map.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct StagePropPart;
struct KeyedPartRecord;

// {0, first vertex, vertex count, primitive type}.
struct MeshDrawRecord {
  std::uint32_t zero;
  std::uint32_t firstVertex;
  std::uint32_t vertexCount;
  std::uint32_t primitiveType;
};
static_assert(sizeof(MeshDrawRecord) == 16);

// A sway record of the stage: the game address of a vertex's position in its stored packet,
// its weight and two phases.
struct SwayRecord {
  std::uint32_t key;
  float weight;
  float phase0;
  float phase1;
};
static_assert(sizeof(SwayRecord) == 16);

struct StageMeshBlock {
  std::uint32_t drawCount;
  std::uint32_t alphaFlag;  // non-zero forces alpha reference 1
  MeshDrawRecord* draws;
  IDirect3DTexture9* texture;
  std::uint64_t textureWord;
  std::uint32_t furtherWords[2];
};

inline constexpr std::uint32_t kStageMeshSways = 1;

struct StageMesh {
  std::uint32_t flags;  // kStageMeshSways
  std::uint32_t blockCount;
  StageMeshBlock* blocks;
  void* loadHeapBlock;  // freed with the mesh
  std::uint32_t vertexCount;
  IDirect3DVertexBuffer9* buffer;  // null when it could not be made: nothing is drawn
};

// Vertex layouts by lighting and sway.
struct StageMeshLayout {
  UINT stride;
  DWORD fvf;
};
inline constexpr StageMeshLayout StageMeshLayoutOf(bool lit, bool sway) {
  return lit ? (sway ? StageMeshLayout{52, 0x352} : StageMeshLayout{36, 0x152})
             : (sway ? StageMeshLayout{40, 0x342} : StageMeshLayout{24, 0x142});
}

// The sway records of the mesh being filled: `next` up to `end` (the end of its chain record).
struct SwayList {
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
};

// Where the fills of one mesh write: the locked buffer of `vertexCount` vertices, the running
// vertex cursor, the block's draw cursor, and the sway list (null when the mesh does not sway).
struct MeshFillTarget {
  std::uint8_t* vertices = nullptr;
  std::uint32_t vertexCount = 0;
  std::uint32_t cursor = 0;
  std::uint32_t drawCursor = 0;
  SwayList* sway = nullptr;
};

// Draw records and vertices of one packet; counts saturate.
void CountMeshPacketDraws(const std::uint8_t* packet, std::size_t bytes, std::uint32_t* draws,
                          std::uint32_t* vertices);
// Fill one packet into the target: attribute codes write the vertices of the current run,
// each finished run of n > 0 appends a draw record. A run that would end past the buffer, and
// a draw record past the block's count, are not written.
void FillMeshPacket(const std::uint8_t* packet, std::size_t bytes, StageMeshBlock* block,
                    MeshFillTarget* target);
void FillLitMeshPacket(const std::uint8_t* packet, std::size_t bytes, StageMeshBlock* block,
                       MeshFillTarget* target);
// Positions of `count` vertices from `source` (12 bytes each) into vertices first.. of the
// layout; with a sway list, the sway floats too: zero, or the weight twice and the phases of
// the list's next record when its key is the source position's game address.
void FillMeshPositions(const std::uint8_t* source, std::uint8_t* vertices, std::uint32_t first,
                       std::uint32_t count, SwayList* sway, bool lit);

// The stage alpha reference (128 once the stage is prepared).
extern DWORD g_StageAlphaRef;

// A stage prop part drawn with its stage model.
void DrawFieldObject(const StagePropPart* object, int secondView, int unused);
// A keyed block's part record drawn with its stage model.
void DrawFieldObjectSimple(const KeyedPartRecord* object, int secondView);
void SetStageAlphaTest();

void ReleaseStageMeshBuffers(StageMesh* mesh);
void ReleaseMapMeshBuffers(StageMesh* mesh);
