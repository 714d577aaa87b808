/*
 * Decodes mesh packets into vertex arrays in memory and draws runs of vertices with
 * DrawPrimitiveUP. mesh_walk splits a chain into blocks and packets, and its WalkPacket drives a
 * run object: Tag sets the primitive type and vertex count, the Unpack calls fill the arrays, and
 * EndRun draws. The stage drawer works on g_stage, binds textures itself and can draw a run in two
 * texture passes; the map drawer works on g_map, lit or unlit, with the texture already bound. The
 * arrays are static, so drawing is not reentrant, and shaders and states must be set before a
 * chain is walked.
 */
#include "core/draw/mesh_packets.h"

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_data.h"
#include "core/game_address_space.h"

namespace {

using mesh_walk::ColourRgb;
using mesh_walk::ColourRgba;

constexpr std::uint32_t kMax = kMeshRunMaxVertices;

// Arrays and texture state of the stage drawer, kept between runs. Nothing clears the arrays, so
// an attribute that a run does not send keeps the values of an earlier run.
struct StageDrawer {
  MeshVertex a[kMax];
  MeshVertex b[kMax];
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  IDirect3DTexture9* bound = nullptr;
  // Separate from `bound` because nullptr is a texture value too, bound for a list index that has
  // no texture.
  bool boundValid = false;
  IDirect3DTexture9* first = nullptr;
  IDirect3DTexture9* second = nullptr;
  bool secondPass = false;
  float firstScroll[4] = {0, 0, 0, 1};
  float secondScroll[4] = {0, 0, 0, 1};
};
StageDrawer g_stage;

struct MapDrawer {
  MeshVertex unlit[kMax];
  MeshLitVertex lit[kMax];
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
};
MapDrawer g_map;

std::uint64_t g_skippedCodes = 0;
std::uint64_t g_skippedRuns = 0;

// ---- unpackers: each writes one attribute of vertices 0 .. count - 1 of its array, four
// vertices per step and then the rest.

template <class V>
void PositionsInto(V* v, const std::uint8_t* p, std::uint32_t count) {
  // ReadLeFields fills x, y and z from one pointer, so V must hold them side by side. With count
  // 6, one step takes vertices 0 to 3 from 48 bytes and the second loop takes 4 and 5 from byte 48
  // on.
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4, p += 48) {
    ReadLeFields(&v[i].x, p, 3);
    ReadLeFields(&v[i + 1].x, p + 12, 3);
    ReadLeFields(&v[i + 2].x, p + 24, 3);
    ReadLeFields(&v[i + 3].x, p + 36, 3);
  }
  for (; i < count; ++i, p += 12) ReadLeFields(&v[i].x, p, 3);
}

#if defined(__SSE2__)
template <class V>
void StoreColours4(V* v, __m128i c) {
  v[0].colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(c));
  v[1].colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 4)));
  v[2].colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 8)));
  v[3].colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 12)));
}
#endif

template <class V>
void RgbaInto(V* v, const std::uint8_t* p, std::uint32_t count) {
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4, p += 64) {
#if defined(__SSE2__)
    StoreColours4(v + i, mesh_walk::ColourRgba4(p));
#else
    v[i].colour = ColourRgba(p);
    v[i + 1].colour = ColourRgba(p + 16);
    v[i + 2].colour = ColourRgba(p + 32);
    v[i + 3].colour = ColourRgba(p + 48);
#endif
  }
  for (; i < count; ++i, p += 16) v[i].colour = ColourRgba(p);
}

template <class V>
void RgbInto(V* v, const std::uint8_t* p, std::uint32_t count) {
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4, p += 48) {
#if defined(__SSE2__)
    StoreColours4(v + i, mesh_walk::ColourRgb4(p));
#else
    v[i].colour = ColourRgb(p);
    v[i + 1].colour = ColourRgb(p + 12);
    v[i + 2].colour = ColourRgb(p + 24);
    v[i + 3].colour = ColourRgb(p + 36);
#endif
  }
  for (; i < count; ++i, p += 12) v[i].colour = ColourRgb(p);
}

template <class V>
void UvInto(V* v, const std::uint8_t* p, std::uint32_t count) {
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4, p += 32) {
    ReadLeFields(&v[i].u, p, 2);
    ReadLeFields(&v[i + 1].u, p + 8, 2);
    ReadLeFields(&v[i + 2].u, p + 16, 2);
    ReadLeFields(&v[i + 3].u, p + 24, 2);
  }
  for (; i < count; ++i, p += 8) ReadLeFields(&v[i].u, p, 2);
}

// Normals are stored with y and z the other way.
void NormalsInto(MeshLitVertex* v, const std::uint8_t* p, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, p += 12) {
    float n[3];
    ReadLeFields(n, p, 3);
    v[i].nx = n[0];
    v[i].ny = -n[1];
    v[i].nz = -n[2];
  }
}

void UnpackPositions(const std::uint8_t* p, std::uint32_t n) { PositionsInto(g_stage.a, p, n); }
// The attributes lie one after another, not interleaved: with `half` 10, positions fill bytes 0 to
// 119 and colours start at byte 120.
void UnpackPositionsAndColours(const std::uint8_t* p, std::uint32_t half) {
  PositionsInto(g_stage.a, p, half);
  RgbInto(g_stage.a, p + 12 * half, half);
}
void UnpackRgbaColours(const std::uint8_t* p, std::uint32_t n) { RgbaInto(g_stage.a, p, n); }
void UnpackTexCoords(const std::uint8_t* p, std::uint32_t n) { UvInto(g_stage.a, p, n); }

void MapUnpackPositions(const std::uint8_t* p, std::uint32_t n) {
  PositionsInto(g_map.unlit, p, n);
}
void MapUnpackPositionsAndColours(const std::uint8_t* p, std::uint32_t half) {
  PositionsInto(g_map.unlit, p, half);
  RgbInto(g_map.unlit, p + 12 * half, half);
}
void MapUnpackRgbaColours(const std::uint8_t* p, std::uint32_t n) { RgbaInto(g_map.unlit, p, n); }
void MapUnpackTexCoords(const std::uint8_t* p, std::uint32_t n) { UvInto(g_map.unlit, p, n); }
void MapUnpackLitPositions(const std::uint8_t* p, std::uint32_t n) {
  PositionsInto(g_map.lit, p, n);
}
void MapUnpackLitPositionsAndColours(const std::uint8_t* p, std::uint32_t half) {
  PositionsInto(g_map.lit, p, half);
  RgbInto(g_map.lit, p + 12 * half, half);
}
// Three arrays of 12 bytes per vertex: with n = 10, positions start at byte 0, normals at 120 and
// colours at 240.
void MapUnpackLitPositionsNormalsColours(const std::uint8_t* p, std::uint32_t n) {
  PositionsInto(g_map.lit, p, n);
  NormalsInto(g_map.lit, p + 12 * n, n);
  RgbInto(g_map.lit, p + 24 * n, n);
}
void MapUnpackLitRgbaColours(const std::uint8_t* p, std::uint32_t n) { RgbaInto(g_map.lit, p, n); }
void MapUnpackLitTexCoords(const std::uint8_t* p, std::uint32_t n) { UvInto(g_map.lit, p, n); }

void UploadScroll(const float* scroll) {
  g_Device->SetVertexShaderConstantF(kRegTextureOffset, scroll, 1);
}

// Skips SetTexture when stage 0 already has the texture. The cache sees only its own calls, so
// boundValid has to be cleared once other code may have bound something.
void BindCached(IDirect3DTexture9* texture) {
  if (g_stage.boundValid && g_stage.bound == texture) return;
  g_Device->SetTexture(0, texture);
  g_stage.bound = texture;
  g_stage.boundValid = true;
}

// Two texture passes: array B takes the first m vertices of A with the first m coordinate
// pairs, opaque, and is drawn at once; A keeps the next m pairs for the flush.
void UnpackDualTexCoords(const std::uint8_t* p, std::uint32_t m, std::uint32_t n) {
  // B is a copy of A, so the positions and colours of the run must be unpacked before its
  // coordinates. For n = 10 and 20 pairs, m is 10: the first pass reads bytes 0 to 79, the second
  // from byte 80.
  for (std::uint32_t i = 0; i < m; ++i) {
    g_stage.b[i] = g_stage.a[i];
    g_stage.b[i].colour |= 0xFF000000u;
  }
  UvInto(g_stage.b, p, m);
  // The scroll is one shader constant, so the first pass must be drawn before the second scroll
  // replaces it.
  UploadScroll(g_stage.firstScroll);
  DrawFirstTexturePass(n);
  UvInto(g_stage.a, p + 8 * m, m);
  g_stage.secondPass = true;
  UploadScroll(g_stage.secondScroll);
}

// For three- and two-component data `num` tells the layout: equal to n it is one item per vertex,
// otherwise it is halved into two arrays. With n = 10, 20 triples are 10 positions and then 10
// colours.
struct StageRun {
  std::uint32_t n = 0;
  bool over = false;
  void Tag(mesh_walk::Run run) {
    g_stage.type = run.type;
    n = run.count;
    over = n > kMax;
  }
  void EndRun() {
    if (!over) {
      FlushMeshBatch(n);
    } else {
      ++g_skippedRuns;
    }
  }
  void UnpackV4(std::uint32_t num, const std::uint8_t* p) {
    if (!over && num == n) UnpackRgbaColours(p, n);
  }
  void UnpackV3(std::uint32_t num, const std::uint8_t* p) {
    if (over) return;
    if (num == n) {
      UnpackPositions(p, n);
    } else {
      UnpackPositionsAndColours(p, num / 2);
    }
  }
  void UnpackV2(std::uint32_t num, const std::uint8_t* p) {
    if (over) return;
    if (num == n) {
      UnpackTexCoords(p, n);
      // A two-pass run before this one leaves secondScroll in the constant, so the first is
      // uploaded again.
      UploadScroll(g_stage.firstScroll);
    } else {
      UnpackDualTexCoords(p, num / 2, n);
    }
  }
  void Skip() { ++g_skippedCodes; }
};

// The map drawer's runs; `Lit` picks the array and its unpackers.
template <bool Lit>
struct MapRun {
  std::uint32_t n = 0;
  bool over = false;
  void Tag(mesh_walk::Run run) {
    g_map.type = run.type;
    n = run.count;
    over = n > kMax;
  }
  void EndRun() {
    if (over) {
      ++g_skippedRuns;
      return;
    }
    const UINT primitives = MeshPrimitiveCount(g_map.type, n);
    if (!primitives) return;
    if constexpr (Lit) {
      g_Device->DrawPrimitiveUP(g_map.type, primitives, g_map.lit, sizeof(MeshLitVertex));
    } else {
      g_Device->DrawPrimitiveUP(g_map.type, primitives, g_map.unlit, sizeof(MeshVertex));
    }
  }
  void UnpackV4(std::uint32_t num, const std::uint8_t* p) {
    if (over || num != n) return;
    if constexpr (Lit) {
      MapUnpackLitRgbaColours(p, n);
    } else {
      MapUnpackRgbaColours(p, n);
    }
  }
  void UnpackV3(std::uint32_t num, const std::uint8_t* p) {
    if (over) return;
    if constexpr (Lit) {
      // The lit array has a third layout: with n = 10, 10 triples are positions, 30 are positions,
      // normals and colours, and 20 are positions and colours.
      if (num == n) {
        MapUnpackLitPositions(p, n);
      } else if (num == 3 * n) {
        MapUnpackLitPositionsNormalsColours(p, n);
      } else {
        MapUnpackLitPositionsAndColours(p, num / 2);
      }
    } else {
      if (num == n) {
        MapUnpackPositions(p, n);
      } else {
        MapUnpackPositionsAndColours(p, num / 2);
      }
    }
  }
  void UnpackV2(std::uint32_t num, const std::uint8_t* p) {
    if (over) return;
    // Any other count is that many coordinates, which may not fit the array.
    if (num > kMax) {
      // EndRun then counts the run as skipped instead of drawing it without its coordinates, and
      // later unpack codes of the run do nothing.
      over = true;
      return;
    }
    if constexpr (Lit) {
      MapUnpackLitTexCoords(p, num);
    } else {
      MapUnpackTexCoords(p, num);
    }
  }
  void Skip() { ++g_skippedCodes; }
};

// No list, or an index past its end, gives nullptr, which BindCached passes on to SetTexture to
// unbind the stage.
IDirect3DTexture9* StageListTexture(std::uint32_t index) {
  return g_StageTextures && index < g_StageTextureCount ? g_StageTextures[index] : nullptr;
}

// The block walk of the stage drawer. Each block names its second-pass texture too: a walk
// that kept the last one would give a block's second pass the texture of another mesh.
void DrawStageChain(MeshChain chain) {
  mesh_walk::ForEachBlock(
      chain, [&](const MeshBlockHeader& h, const std::uint8_t* block, std::size_t blockBytes) {
        // The texture is only noted here and bound when a run is drawn, so blocks that share one
        // do not set it again.
        g_stage.first = StageListTexture(h.texture);
        // h.second is one-based with 0 for none, so 5 picks list entry 4, whereas h.texture counts
        // from 0.
        if (h.second) g_stage.second = StageListTexture(h.second - 1);
        mesh_walk::ForEachPacket(
            h, block, blockBytes,
            [](const std::uint8_t* packet, std::size_t bytes) { DrawMeshPacket(packet, bytes); });
      });
}

template <bool Lit>
void DrawMapChain(MeshChain chain) {
  mesh_walk::ForEachBlock(
      chain, [](const MeshBlockHeader& h, const std::uint8_t* block, std::size_t blockBytes) {
        mesh_walk::ForEachPacket(h, block, blockBytes,
                                 [](const std::uint8_t* packet, std::size_t bytes) {
                                   // A new run object per packet starts with n = 0, so no count
                                   // carries over. h.texture is not read: the mesh takes the
                                   // texture left on stage 0.
                                   MapRun<Lit> run;
                                   mesh_walk::WalkPacket(packet, bytes, run);
                                 });
      });
}

}  // namespace

// ---- the stage drawer

void DrawMeshPacket(const std::uint8_t* packet, std::size_t bytes) {
  if (!g_Device || !packet || bytes < kMeshPacketCodesOffset) return;
  StageRun run;
  mesh_walk::WalkPacket(packet, bytes, run);
}

// Needed when textures are released: the pointers hold no reference, so a new texture created at
// an old address would look bound already and BindCached would skip it.
void ForgetMeshTextures() {
  g_stage.bound = g_stage.first = g_stage.second = nullptr;
  g_stage.boundValid = g_stage.secondPass = false;
}

void FlushMeshBatch(std::uint32_t n) {
  const UINT primitives = MeshPrimitiveCount(g_stage.type, n);
  if (!primitives || !g_Device) return;
  // secondPass is set when UnpackDualTexCoords has drawn B and left the second coordinates in A.
  // Clearing it puts the next run back on the first texture.
  if (g_stage.secondPass) {
    BindCached(g_stage.second);
    g_stage.secondPass = false;
  } else {
    BindCached(g_stage.first);
  }
  g_Device->DrawPrimitiveUP(g_stage.type, primitives, g_stage.a, sizeof(MeshVertex));
}

void DrawFirstTexturePass(std::uint32_t n) {
  const UINT primitives = MeshPrimitiveCount(g_stage.type, n);
  if (!primitives || !g_Device) return;
  BindCached(g_stage.first);
  g_Device->DrawPrimitiveUP(g_stage.type, primitives, g_stage.b, sizeof(MeshVertex));
}

MeshChain ResolveStageMeshChain(std::uint32_t offset) {
  std::uint32_t bytes = 0;
  const std::uint8_t* data = LoadedStageData(&bytes);
  // Offset 0 stands for no mesh. The length runs to the end of the stage data and bounds the walk:
  // offset 0x400 in 0x1000 bytes leaves 0xC00.
  if (!data || offset == 0 || offset >= bytes) return {};
  return {data + offset, bytes - offset};
}

void DrawStageMesh(const StageMeshObject* object) {
  if (!g_Device || !object) return;
  // Other drawing may have changed stage 0 since the last mesh, so the first run must bind again.
  g_stage.boundValid = false;
  if (IsRenderTargetTextureActive()) {
    g_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    if (AppRenderTargetMode() == 0) {
      SetVertexShaderById(4);
    } else {
      SetVertexShaderById(5);
      SetPixelShaderById(2);
    }
  } else if (IsShadowPassOn()) {
    SetVertexShaderById(6);
    BindRenderTargetTexture(1);
    SetPixelShaderById(AppRenderTargetMode() == 0 ? 0 : 1);
  } else {
    SetVertexShaderById(3);
  }
  DrawStageChain(ResolveStageMeshChain(object->chain));
  ClearVertexShader();
  ClearPixelShader();
}

// Draws with the shaders and states the caller has set, unlike DrawStageMesh, which chooses its
// own shaders.
void DrawMeshBlocks(MeshChain chain) {
  if (!g_Device) return;
  g_stage.boundValid = false;
  DrawStageChain(chain);
}

void BeginScrollingSurfacePass(int view) {
  if (!g_Device) return;
  SetDefaultModelStates(view, 1);
  g_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  g_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Doubling makes a diffuse value of 0x80 keep the texture colour at about full strength; alpha
  // is not doubled, so 0x80 there halves it.
  g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetShaderAmbientFromLightPreset(view > 1 ? 1 : 0, 1.0f);
  UploadCameraShaderConstants(view);
  SetVertexShaderById(19);
  SetVertexShaderMatrix(0, MatrixIdentity());
  const float none[4] = {0, 0, 0, 1};
  // DrawScrollingMesh changes only firstScroll, so the second texture pass keeps this resting
  // value.
  std::memcpy(g_stage.firstScroll, none, sizeof none);
  std::memcpy(g_stage.secondScroll, none, sizeof none);
}

// BeginScrollingSurfacePass must come first: it sets the shader, the matrix and the texture stage
// states used here.
void DrawScrollingMesh(const StageMeshObject* object, float heightOffset) {
  if (!g_Device || !object) return;
  // A surface number without a slot scrolls nothing; the slot's record value takes the fourth
  // place of the scroll.
  const StageSurfaceRow* row = LoadedStageSurfaceRow(object->surface);
  g_stage.firstScroll[0] = row ? row->uOffset : 0.0f;
  g_stage.firstScroll[1] = row ? row->vOffset : 0.0f;
  g_stage.firstScroll[2] = 0.0f;
  g_stage.firstScroll[3] = row ? row->recordValue : 1.0f;
  UploadScroll(g_stage.secondScroll);
  const float offset[4] = {0.0f, heightOffset, 0.0f, 0.0f};
  g_Device->SetVertexShaderConstantF(kRegPositionOffset, offset, 1);
  DrawMeshBlocks(ResolveStageMeshChain(object->chain));
}

// ---- the map drawer

void BeginMapMeshPass(int untextured) {
  if (!g_Device) return;
  SetDefaultModelStates(0, 1);
  if (untextured) {
    g_Device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    g_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    g_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // SELECTARG2 passes the diffuse colour through, so the factor matters only for alpha, where
    // 1.0 x diffuse x 2 makes 0x80 opaque.
    g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
    SetVertexShaderById(3);
  } else {
    g_Device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
    g_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
    SetVertexShaderById(7);
  }
  UploadCameraShaderConstants(0);
}

void SetMapMeshColour(const Vec4& rgb, float alpha) {
  if (!g_Device) return;
  // An alpha of 256 becomes 1.0 and 128 becomes 0.5; the colour goes in as given.
  const float c[4] = {rgb.x, rgb.y, rgb.z, alpha / 256.0f};
  g_Device->SetVertexShaderConstantF(kRegAmbient, c, 1);
}

void SetObjectMatrixConstants(const Mat4& matrix) { SetVertexShaderMatrix(0, matrix); }

void DrawMapPacket(const std::uint8_t* packet, std::size_t bytes) {
  if (!g_Device || !packet || bytes < kMeshPacketCodesOffset) return;
  MapRun<false> run;
  mesh_walk::WalkPacket(packet, bytes, run);
}

void DrawMapLitPacket(const std::uint8_t* packet, std::size_t bytes) {
  if (!g_Device || !packet || bytes < kMeshPacketCodesOffset) return;
  MapRun<true> run;
  mesh_walk::WalkPacket(packet, bytes, run);
}

// The device is tested once here, because the chain goes straight to WalkPacket and MapRun's
// EndRun uses g_Device without a test.
void DrawMapMesh(MeshChain chain) {
  if (g_Device) DrawMapChain<false>(chain);
}

void DrawMapLitMesh(MeshChain chain) {
  if (g_Device) DrawMapChain<true>(chain);
}

std::uint64_t GetSkippedMeshCodeCount() { return g_skippedCodes; }
std::uint64_t GetSkippedMeshRunCount() { return g_skippedRuns; }
void ResetMeshCounters() {
  g_skippedCodes = 0;
  g_skippedRuns = 0;
}
