// Billboard sprites of the cut-scene engine: textured quads dropped into depth buckets by
// normalised depth and drawn back to front, each with its texture-set cell, its blend mode
// and a world matrix built by its kind, through one small dynamic vertex buffer and a vertex
// shader of their own.
//
// The engine owns the items and the table; it clears the buckets every frame, inserts its
// items and draws the table once. The buffer lives in the default pool: the application
// releases it before a device reset and makes it again after.
#pragma once
#include <cstdint>

#include "core/draw/shader_maths.h"
#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

struct Pool;
struct TextureSet;
struct BillboardItem;
struct BillboardBatch;

// Kinds of item.
inline constexpr std::uint32_t kBillboardFacing = 0;         // faces the camera
inline constexpr std::uint32_t kBillboardRotatedFacing = 1;  // faces it, turned by its angle
inline constexpr std::uint32_t kBillboardFree = 2;           // its own matrix
inline constexpr std::uint32_t kBillboardAxial = 3;          // turns about its matrix's row 1
inline constexpr std::uint32_t kBillboardCallback = 6;
inline constexpr std::uint32_t kBillboardGroup = 7;

// The blend mode a batch starts with: it matches no mode, so the first item sets its own.
inline constexpr std::uint32_t kBillboardNoBlendMode = 6;

inline constexpr UINT kBillboardBufferBytes = 3200;
inline constexpr UINT kBillboardVertexStride = 32;

// One vertex as the quad writes it.
struct BillboardVertex {
  float x, y, z;
  std::uint32_t colour;  // D3DCOLOR
  float u, v;
  std::uint32_t unused[2];
};
static_assert(sizeof(BillboardVertex) == kBillboardVertexStride);

// Kind 6: called as (item, batch, user word, parent matrix or null).
using BillboardCallback = void (*)(BillboardItem* item, BillboardBatch* batch, std::uintptr_t user,
                                   const Mat4* parent);

struct BillboardCall {
  BillboardCallback callback;
  std::uintptr_t user;
};
struct BillboardGroup {
  BillboardItem* child;
  const Mat4* matrix;
};

// The fields the pass reads, in the engine's order.
struct BillboardItem {
  std::uint32_t kind;       // 0-7
  std::uint32_t blendMode;  // 0-4
  std::int16_t textureGroup;
  std::uint8_t textureFrame;
  std::uint8_t builderByte;  // handed to the matrix builders, which do not read it
  BillboardItem* next;       // in its bucket
  IDirect3DVertexBuffer9* vertexBuffer;
  std::uint8_t ringIndex;  // 0, 1, 2
  std::uint32_t colour;    // ARGB
  float width, height;
  float angle;  // radians, kind 1
  float leftU, topV, rightU, bottomV;
  union {
    Vec4 position;  // kinds 0 and 1 (w = 1)
    Mat4 matrix;    // kinds 2 and 3
    BillboardCall call;
    BillboardGroup group;
  };
};

struct DepthBucketTable {
  BillboardItem** buckets;  // one list head per bucket
  std::int32_t itemCount;
  std::int32_t bucketCount;
  std::int32_t batchWord;  // copied into each batch
  std::int32_t reserved[3];
};

// One draw of a table, on the caller's stack.
struct BillboardBatch {
  TextureSet* textureSet;
  std::int16_t groupBase;
  std::int16_t tableWord;
  std::uint32_t blendMode;
  Mat4 inverseViewRotation;
};

// --- resources
// Makes the buffer when missing, zeroes the table, takes the zero-filled bucket array from the
// pool and makes the vertex shader when missing. 1, or 0 when any of them fails (what was made
// stays for ReleaseDepthBuckets).
int CreateDepthBuckets(Pool* pool, DepthBucketTable* table, std::int32_t bucketCount);
void ReleaseDepthBuckets(Pool* pool, DepthBucketTable* table);
bool CreateBillboardBuffer();
void ReleaseBillboardBuffer();
bool HasBillboardBuffer();
IDirect3DVertexBuffer9* GetBillboardBuffer();
IDirect3DVertexShader9* GetBillboardVertexShader();

// --- buckets
void ClearDepthBuckets(DepthBucketTable* table);
// Ignored unless 0 <= depth < 1. A bucket's first item stays its head; later ones go right
// behind it, so A, B, C inserted in that order draw A, C, B.
void InsertIntoDepthBucket(DepthBucketTable* table, BillboardItem* item, float depth);
int AttachBillboardBuffer(void* unused, BillboardItem* item, int attach);
void AdvanceRingIndex3(BillboardItem* item);

// --- drawing
std::uint32_t BeginBillboardPass(std::uint32_t value);
// Last bucket first; inside a bucket in list order. `view` gives the inverse view rotation;
// the view's matrices must already be in c10-c13.
std::uint32_t DrawDepthBuckets(std::uint32_t value, DepthBucketTable* table, TextureSet* set,
                               const ViewTransform* view, std::int16_t groupBase);
void DrawBillboardItem(BillboardItem* item, BillboardBatch* batch);
void DrawBillboardChild(BillboardItem* group, BillboardBatch* batch, const Mat4& parent);
void SelectBillboardTexture(BillboardItem* item, BillboardBatch* batch);
void SetBillboardBlendMode(BillboardItem* item, BillboardBatch* batch);
// A quad of the item's size, texture corners and colour under `matrix`. A buffer that does
// not lock (or none) draws nothing.
void DrawBillboardQuad(const Mat4& matrix, BillboardItem* item);

// The matrices of kinds 0, 1 and 3.
Mat4 FacingBillboardMatrix(const Mat4& inverseViewRotation, const Vec4& position);
Mat4 RotatedFacingBillboardMatrix(const Mat4& inverseViewRotation, float angle,
                                  const Vec4& position);
Mat4 AxialBillboardMatrix(const Mat4& inverseViewRotation, const Mat4& item);

// What the billboard vertex shader computes: position x c30-c33 x c10-c13, colour and
// texture coordinate passed on. The GLSL follows this; the gl test holds the two together.
shader_maths::VertexOutput RunBillboardVertexShader(const Vec4& position, const Vec4& colour,
                                                    const Vec4& tex, const Vec4* c);
// Registers the GLSL program (named "billboard.vs"); harmless to repeat.
void RegisterBillboardProgram();
