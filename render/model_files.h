// XVMD model files and the model instances built from them.
//
// A model file is a header part (header, mesh records, draw-group offsets, matrix and palette
// tables, bone table, draw groups, index data) followed by a vertex part (each mesh's vertices in
// mesh order). An instance keeps a heap copy of the header part, used in place, and one managed
// vertex and index buffer per mesh. File records are read through the byte fields: the
// header copy is outside data and its offsets need not be aligned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_memory.h"
#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

// ---- File records (little-endian, at the offsets the file gives)

struct XvmdHeader {
  char magic[4];    // "XVMD"
  char version[4];  // "0020"
  std::uint32_t totalSize;
  std::uint32_t unused12;
  std::uint32_t built;  // 0 in the file; 1 in an instance's copy once its buffers exist
  std::uint32_t unused20;
  float boundsMin[3];
  float boundsMax[3];
  std::uint32_t matrixCount;
  std::uint32_t matrixOffset;  // 64 bytes a matrix; the palette pairs follow the table
  std::uint32_t boneCount;
  std::uint32_t boneOffset;  // 40 bytes a bone
  std::uint8_t unused64[16];
  std::uint32_t meshCount;
  std::uint32_t groupCounts[2];  // draw groups of the first and the second list
};
static_assert(sizeof(XvmdHeader) == 92);
static_assert(offsetof(XvmdHeader, boundsMin) == 24);
static_assert(offsetof(XvmdHeader, matrixCount) == 48);
static_assert(offsetof(XvmdHeader, meshCount) == 80);

struct XvmdMesh {
  std::uint32_t vertexFormat;  // FVF code
  std::uint32_t stride;
  std::uint32_t vertexCount;
  std::uint32_t vertexOffset;  // mesh 0: where the header part ends
  std::uint32_t vertexBuffer;  // run time: handle into the instance's buffer table (0 = none)
  std::uint32_t unused20[2];
  std::uint32_t indexFormat;  // 101 16-bit, 102 32-bit, else index size 0
  std::uint32_t indexCount;
  std::uint32_t indexOffset;  // inside the header part
  std::uint32_t unused40[2];
  std::uint32_t indexBuffer;  // run time: handle into the instance's buffer table (0 = none)
};
static_assert(sizeof(XvmdMesh) == 52);
static_assert(offsetof(XvmdMesh, vertexBuffer) == 16);
static_assert(offsetof(XvmdMesh, indexFormat) == 28);
static_assert(offsetof(XvmdMesh, indexBuffer) == 48);

inline constexpr std::uint16_t kRootBoneParent = 0xFFFF;

struct XvmdBone {
  std::uint16_t unused0;
  std::uint16_t parent;  // below the bone's own index, or kRootBoneParent
  float scale[3];
  float rotation[3];
  float translation[3];
};
static_assert(sizeof(XvmdBone) == 40);
static_assert(offsetof(XvmdBone, translation) == 28);

struct XvmdPalettePair {
  std::uint16_t first;
  std::uint16_t second;
};
static_assert(sizeof(XvmdPalettePair) == 4);

inline constexpr std::uint16_t kGroupTwoBones = 0x0002;
inline constexpr std::uint16_t kGroupFourBones = 0x0004;
inline constexpr std::uint16_t kGroupTextured = 0x4000;

struct XvmdDrawGroup {
  std::uint16_t bone;  // rigid groups follow this bone
  std::uint16_t flags;
  std::uint16_t unused4;
  std::uint16_t textureCell;  // low byte added to the texture row, high byte to the column
  std::uint16_t palette[4];   // the first 0 ends the palette
  std::uint32_t mesh;
  std::uint32_t recordCount;  // draw records follow
};
static_assert(sizeof(XvmdDrawGroup) == 24);
static_assert(offsetof(XvmdDrawGroup, mesh) == 16);

struct XvmdDrawRecord {
  std::uint32_t kind;  // Direct3D primitive type once built (file kinds above 3 lose one)
  std::uint32_t unused4[2];
  std::uint32_t firstIndex;
  std::uint32_t primitiveCount;
};
static_assert(sizeof(XvmdDrawRecord) == 20);

inline constexpr std::size_t MeshRecordOffset(std::uint32_t mesh) {
  return 92 + 52 * std::size_t{mesh};
}

// ---- Instances

inline constexpr std::uint16_t kModelScaledBones = 0x10;

// One mesh's device buffers; mesh record handles are index + 1 into the instance's table.
struct ModelMeshBuffers {
  IDirect3DVertexBuffer9* vertices;
  IDirect3DIndexBuffer9* indices;
};

struct ModelInstance {
  std::uint8_t* header;    // heap copy of the header part (main heap)
  std::uint8_t* vertices;  // heap copy of the vertex part (load heap)
  Mat4* bindMatrices;      // bone count matrices, model space
  std::uint16_t textureId;
  std::uint16_t flags;  // kModelScaledBones
  std::uint32_t headerBytes;
  std::uint32_t vertexBytes;
  std::uint32_t bufferCount;  // entries of buffers (the mesh count while built)
  ModelMeshBuffers* buffers;
};

// The checks every model passes before it is copied or built: header, counts, offsets, strides,
// tables inside the header part, bone parents, group mesh, bone and palette indexes, draw
// records inside their mesh's indices, index values inside their mesh's vertices. `header` is
// the header part (headerBytes long), vertexBytes the size of the vertex part behind it.
bool CheckModelHeaderPart(const std::uint8_t* header, std::size_t headerBytes,
                          std::size_t vertexBytes);
// The same on a whole file image of `bytes` bytes (magic, version and total size first).
bool CheckModelFile(const void* image, std::size_t bytes);

// Null for a negative texture id, a file that is not an XVMD "0020" model or fails the checks
// above, or when memory or a device buffer cannot be had. The image stays the caller's.
ModelInstance* CreateModelInstance(const void* image, std::size_t bytes, int textureId);
ModelInstance* NewModelInstanceRecord(Pool* pool, std::uint8_t* header, std::size_t headerBytes,
                                      std::uint8_t* vertices, std::size_t vertexBytes,
                                      int textureId);
// 1, or 0 when the copies fail the checks or a device call fails (nothing is kept then).
int BuildModelInstanceBuffers(Pool* pool, ModelInstance* instance, std::uint8_t* header,
                              std::size_t headerBytes, std::uint8_t* vertices,
                              std::size_t vertexBytes, int textureId);
void ReleaseModelMeshBuffers(Pool* pool, ModelInstance* instance);
void DestroyModelInstance(ModelInstance* instance);

// Point k: maximum x when bit 1 is set, maximum y for bit 0, maximum z for bit 2; w = 1.
void GetModelBoundingCorners(const ModelInstance* instance, Vec4 out[8]);

// Reading a built instance (the drawing code).
XvmdHeader ModelHeader(const ModelInstance* instance);
XvmdMesh ModelMesh(const ModelInstance* instance, std::uint32_t mesh);
XvmdBone ModelBone(const ModelInstance* instance, std::uint32_t bone);
std::uint32_t ModelBoneCount(const ModelInstance* instance);
// Null when the mesh has no live buffer.
IDirect3DVertexBuffer9* ModelMeshVertexBuffer(const ModelInstance* instance, std::uint32_t mesh);
IDirect3DIndexBuffer9* ModelMeshIndexBuffer(const ModelInstance* instance, std::uint32_t mesh);
// Header-part offset of group i of list 0 or 1.
std::uint32_t ModelDrawGroupOffset(const ModelInstance* instance, int list, std::uint32_t i);
// Matrix-table entry i and palette pair e (both inside the checked tables).
Mat4 ModelTableMatrix(const ModelInstance* instance, std::uint32_t i);
XvmdPalettePair ModelPalettePair(const ModelInstance* instance, std::uint32_t entry);
