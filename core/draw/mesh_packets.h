// Mesh packets: the stored form of stage geometry, field objects and the battlefield map, a
// chain of blocks of packets that hold VIF unpack codes and GIF tags, and the two immediate
// drawers that walk them into small vertex arrays and draw each run from user memory: the
// stage drawer (one or two texture passes, scrolling texture coordinates) and the map drawer
// (unlit or lit vertices, one pass).
//
// Chains are stage data. Every walk stays inside the bytes it is given: a block distance of 0
// or one past the data ends the chain; a packet of length 0, too short for its tag or past its
// block ends the block; a code whose data runs past its packet ends the packet. A run of more
// than 128 vertices would overrun the arrays: it is skipped and counted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/byte_fields.h"
#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct StageMeshObject;

// The 16-byte head of a mesh block; its packets follow.
struct MeshBlockHeader {
  std::uint32_t next;         // byte distance to the next block; kMeshLastBlock ends the chain
  std::uint32_t texture;      // stage texture list index of the first pass
  std::uint32_t packetCount;  // packets in the block
  std::uint32_t second;       // stage drawer: second-pass texture + 1; buffers: alpha flag
};
static_assert(sizeof(MeshBlockHeader) == 16);
inline constexpr std::uint32_t kMeshLastBlock = 0xFFFFFFFF;

// A packet: 16 bytes not read, its length in 16-byte units, the first GIF tag, then codes.
inline constexpr std::size_t kMeshPacketLengthOffset = 16;
inline constexpr std::size_t kMeshPacketTagOffset = 20;
inline constexpr std::size_t kMeshPacketCodesOffset = 36;

inline constexpr std::uint8_t kVifUnpackV4 = 0x6C, kVifUnpackV3 = 0x68, kVifUnpackV2 = 0x64;
inline constexpr std::uint32_t kMeshRunMaxVertices = 128;

// A stored chain and the bytes from its start that belong to the data holding it.
struct MeshChain {
  const std::uint8_t* data = nullptr;
  std::size_t bytes = 0;
};

// The stage drawer's vertex (the map drawer's unlit one too) and the map drawer's lit one.
struct MeshVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(MeshVertex) == 24);
struct MeshLitVertex {
  float x, y, z;
  float nx, ny, nz;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(MeshLitVertex) == 36);

// Primitives of a run of n vertices; 0 below three vertices.
inline UINT MeshPrimitiveCount(D3DPRIMITIVETYPE type, std::uint32_t n) {
  if (n < 3) return 0;
  return type == D3DPT_TRIANGLELIST ? n / 3 : n - 2;
}

namespace mesh_walk {

struct Run {
  D3DPRIMITIVETYPE type;
  std::uint32_t count;
};

// The first 64 bits of a GIF tag: count in bits 0-14, primitive kind in bits 47-49.
inline Run ReadGifTag(const std::uint8_t* tag) {
  const std::uint64_t bits = ReadLe64(tag);
  const std::uint32_t kind = static_cast<std::uint32_t>(bits >> 47) & 7;
  const D3DPRIMITIVETYPE type = kind == 4   ? D3DPT_TRIANGLESTRIP
                                : kind == 5 ? D3DPT_TRIANGLEFAN
                                            : D3DPT_TRIANGLELIST;
  return {type, static_cast<std::uint32_t>(bits) & 0x7FFF};
}

// f(header, block, blockBytes) for each block of the chain; blockBytes reaches the next block,
// or the end of the data for the last one.
template <class F>
void ForEachBlock(MeshChain chain, F&& f) {
  if (!chain.data) return;
  std::size_t at = 0;
  while (chain.bytes >= sizeof(MeshBlockHeader) && at <= chain.bytes - sizeof(MeshBlockHeader)) {
    const auto h = ReadLeField<MeshBlockHeader>(chain.data + at);
    const std::size_t room = chain.bytes - at;
    const bool last =
        h.next == kMeshLastBlock || h.next == 0 || h.next > room - sizeof(MeshBlockHeader);
    f(h, chain.data + at, last ? room : static_cast<std::size_t>(h.next));
    if (last) return;
    at += h.next;
  }
}

// f(packet, packetBytes) for each packet the block's count names, as long as they fit.
template <class F>
void ForEachPacket(const MeshBlockHeader& h, const std::uint8_t* block, std::size_t blockBytes,
                   F&& f) {
  std::size_t at = sizeof(MeshBlockHeader);
  for (std::uint32_t i = 0; i < h.packetCount; ++i) {
    if (blockBytes < at || blockBytes - at < kMeshPacketCodesOffset) return;
    const std::uint64_t bytes = std::uint64_t{ReadLe32(block + at + kMeshPacketLengthOffset)} * 16;
    if (bytes < kMeshPacketCodesOffset || bytes > blockBytes - at) return;
    f(block + at, static_cast<std::size_t>(bytes));
    at += static_cast<std::size_t>(bytes);
  }
}

// Walks the codes of one packet of `bytes` bytes (at least kMeshPacketCodesOffset):
// v.Tag(run) for the first tag; v.EndRun() then v.Tag(run) at each new tag (V4-32 with NUM 1);
// v.UnpackV4 / V3 / V2 (num, data) for the other unpack codes; v.Skip() for any other command;
// v.EndRun() at the end.
template <class V>
void WalkPacket(const std::uint8_t* packet, std::size_t bytes, V& v) {
  v.Tag(ReadGifTag(packet + kMeshPacketTagOffset));
  const std::uint8_t* p = packet + kMeshPacketCodesOffset;
  const std::uint8_t* const end = packet + bytes;
  while (end - p >= 4) {
    const std::uint32_t num = p[2];
    const std::uint8_t cmd = p[3];
    p += 4;
    const std::size_t words = cmd == kVifUnpackV4   ? 4
                              : cmd == kVifUnpackV3 ? 3
                              : cmd == kVifUnpackV2 ? 2
                                                    : 1;
    const std::size_t dataBytes = num * words * 4;
    if (dataBytes > static_cast<std::size_t>(end - p)) break;
    switch (cmd) {
      case kVifUnpackV4:
        if (num == 1) {
          v.EndRun();
          v.Tag(ReadGifTag(p));
        } else {
          v.UnpackV4(num, p);
        }
        break;
      case kVifUnpackV3:
        v.UnpackV3(num, p);
        break;
      case kVifUnpackV2:
        v.UnpackV2(num, p);
        break;
      default:
        v.Skip();
        break;
    }
    p += dataBytes;
  }
  v.EndRun();
}

// Stored colour components to a D3DCOLOR: each truncated toward zero to an integer and its
// low 8 bits kept (a value no integer holds gives 0, as the processor's conversion does).
// RGBA: alpha doubled, 255 above 255; RGB: alpha 255.
#if defined(__SSE2__)
inline std::uint32_t ColourBytes(__m128 rgba) {
  __m128i i = _mm_cvttps_epi32(_mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(3, 0, 1, 2)));
  i = _mm_and_si128(i, _mm_set1_epi32(0xFF));
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(i));
}
inline std::uint32_t ColourRgba(const std::uint8_t* p) {
  const std::uint32_t c = ColourBytes(_mm_loadu_ps(reinterpret_cast<const float*>(p)));
  const std::uint32_t a = c >> 24;
  return (c & 0xFFFFFF) | (a > 127 ? 255u : a * 2) << 24;
}
inline std::uint32_t ColourRgb(const std::uint8_t* p) {
  const float f[4] = {ReadLeF32(p), ReadLeF32(p + 4), ReadLeF32(p + 8), 0};
  return (ColourBytes(_mm_loadu_ps(f)) & 0xFFFFFF) | 0xFF000000u;
}
// Four colours at once: the four D3DCOLORs in one register, lowest first.
inline __m128i ColourBytes4(__m128 c0, __m128 c1, __m128 c2, __m128 c3) {
  const __m128i low = _mm_set1_epi32(0xFF);
  auto lane = [&](__m128 c) {
    return _mm_and_si128(_mm_cvttps_epi32(_mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 1, 2))), low);
  };
  return _mm_packus_epi16(_mm_packs_epi32(lane(c0), lane(c1)), _mm_packs_epi32(lane(c2), lane(c3)));
}
inline __m128i ColourRgba4(const std::uint8_t* p) {
  const __m128i c = ColourBytes4(_mm_loadu_ps(reinterpret_cast<const float*>(p)),
                                 _mm_loadu_ps(reinterpret_cast<const float*>(p + 16)),
                                 _mm_loadu_ps(reinterpret_cast<const float*>(p + 32)),
                                 _mm_loadu_ps(reinterpret_cast<const float*>(p + 48)));
  // Alpha doubled, 255 above 255.
  return _mm_adds_epu8(c, _mm_and_si128(c, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}
inline __m128i ColourRgb4(const std::uint8_t* p) {
  // Elements 0-2 of each colour; the fourth lane of the first three reads the next colour's
  // red and is replaced by the opaque alpha, the last one loads its three floats alone.
  const float last[4] = {ReadLeF32(p + 36), ReadLeF32(p + 40), ReadLeF32(p + 44), 0};
  const __m128i c =
      ColourBytes4(_mm_loadu_ps(reinterpret_cast<const float*>(p)),
                   _mm_loadu_ps(reinterpret_cast<const float*>(p + 12)),
                   _mm_loadu_ps(reinterpret_cast<const float*>(p + 24)), _mm_loadu_ps(last));
  return _mm_or_si128(c, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}
#else
inline std::uint32_t ColourByte(const std::uint8_t* p) {
  const float f = ReadLeF32(p);
  const bool fits = f >= -2147483648.0f && f < 2147483648.0f;
  return fits ? static_cast<std::uint32_t>(static_cast<std::int32_t>(f)) & 0xFF : 0;
}
inline std::uint32_t ColourRgb(const std::uint8_t* p) {
  return 0xFF000000u | ColourByte(p) << 16 | ColourByte(p + 4) << 8 | ColourByte(p + 8);
}
inline std::uint32_t ColourRgba(const std::uint8_t* p) {
  const std::uint32_t a = ColourByte(p + 12);
  return (ColourRgb(p) & 0xFFFFFF) | (a > 127 ? 255u : a * 2) << 24;
}
#endif

}  // namespace mesh_walk

// --- the stage drawer

// Draws a stage draw-list object: the shader pair of the pass (caster in a render-target
// pass, receiver while the shadow map is on, plain otherwise), then its chain with first- and
// second-pass textures of the stage texture list. Its chain must lie in the stage data.
void DrawStageMesh(const StageMeshObject* object);
// The same walk under the caller's shaders.
void DrawMeshBlocks(MeshChain chain);
void BeginScrollingSurfacePass(int view);
// The object's scroll from its animated-surface slot (none without one), the height offset,
// then its chain.
void DrawScrollingMesh(const StageMeshObject* object, float heightOffset);
// One packet into array A, each run drawn as it ends.
void DrawMeshPacket(const std::uint8_t* packet, std::size_t bytes);
// Forgets the stage textures the drawer holds, so none outlives the list it came from.
void ForgetMeshTextures();
// Array A with the second-pass texture when a second pass is pending, else the first.
void FlushMeshBatch(std::uint32_t n);
// Array B with the first-pass texture.
void DrawFirstTexturePass(std::uint32_t n);

// --- the map drawer
void BeginMapMeshPass(int untextured);
void SetMapMeshColour(const Vec4& rgb, float alpha);
void SetObjectMatrixConstants(const Mat4& matrix);
void DrawMapMesh(MeshChain chain);
void DrawMapLitMesh(MeshChain chain);
void DrawMapPacket(const std::uint8_t* packet, std::size_t bytes);
void DrawMapLitPacket(const std::uint8_t* packet, std::size_t bytes);

// The chain at an offset from the stage data's start, up to the data's end; empty for offset
// 0 (no mesh) or one past the data.
MeshChain ResolveStageMeshChain(std::uint32_t offset);

// Codes of other commands stepped over, and runs not drawn because they would not fit the
// arrays, since the last reset.
std::uint64_t GetSkippedMeshCodeCount();
std::uint64_t GetSkippedMeshRunCount();
void ResetMeshCounters();
