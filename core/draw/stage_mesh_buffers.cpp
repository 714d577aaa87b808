/*
 * Converts mesh packets into vertex data with draw records, and draws stage models from the
 * result. A packet is walked with a visitor: CountRun totals runs and vertices, while FillRun
 * writes attributes at the target's cursor and closes each run with a draw record. The limits
 * FillRun obeys, the buffer's vertex count and the block's record count, must be set before
 * filling. The draw functions pick a mesh, set shader, stream and states, then go through its
 * blocks. The release functions free what a mesh holds but not the StageMesh itself.
 */
#include "core/draw/stage_mesh_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_data.h"
#include "core/draw/stage_mesh_build.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"

DWORD g_StageAlphaRef = 128;

namespace {

using mesh_walk::ColourRgb;
using mesh_walk::ColourRgba;

constexpr std::uint32_t kLightFlagLit = 1u << 12;

// Where the attributes sit in a vertex of each layout.
struct Offsets {
  // The position sits at offset 0 in every layout, so it has no field here.
  std::size_t stride, normal, colour, uv, sway;
};
Offsets OffsetsOf(bool lit, bool sway) {
  const std::size_t stride = StageMeshLayoutOf(lit, sway).stride;
  // The unlit layout has no normal; its 0 is a filler that would land on the position, so normals
  // are written by the lit fills only. The sway floats come last: 36 + 16 bytes make the lit
  // swaying stride of 52.
  return lit ? Offsets{stride, 12, 24, 28, 36} : Offsets{stride, 0, 12, 16, 24};
}

// The test subtracts from the maximum instead of adding first, so it cannot wrap itself:
// 0xFFFFFFF0 plus 0x20 stays at 0xFFFFFFFF.
void SaturatingAdd(std::uint32_t* counter, std::uint32_t n) {
  *counter = *counter > std::numeric_limits<std::uint32_t>::max() - n
                 ? std::numeric_limits<std::uint32_t>::max()
                 : *counter + n;
}

// Looks at run tags and run ends only; the attribute codes carry nothing that changes the totals.
struct CountRun {
  std::uint32_t* draws;
  std::uint32_t* vertices;
  std::uint32_t n = 0;
  void Tag(mesh_walk::Run run) { n = run.count; }
  void EndRun() {
    if (!n) return;
    SaturatingAdd(draws, 1);
    SaturatingAdd(vertices, n);
  }
  void UnpackV4(std::uint32_t, const std::uint8_t*) {}
  void UnpackV3(std::uint32_t, const std::uint8_t*) {}
  void UnpackV2(std::uint32_t, const std::uint8_t*) {}
  void Skip() {}
};

// ---- fills: each writes one attribute of `count` vertices from `first` on.

std::uint8_t* VertexAt(std::uint8_t* vertices, const Offsets& o, std::uint32_t i) {
  return vertices + std::size_t{i} * o.stride;
}

void FillColours(std::uint8_t* vertices, const Offsets& o, std::uint32_t first, std::uint32_t count,
                 const std::uint8_t* p, bool rgba) {
  for (std::uint32_t i = 0; i < count; ++i) {
    // Source elements are 16 bytes with alpha and 12 without; either kind is packed into the
    // vertex's single 32-bit colour.
    const std::uint32_t c = rgba ? ColourRgba(p + 16 * i) : ColourRgb(p + 12 * i);
    std::memcpy(VertexAt(vertices, o, first + i) + o.colour, &c, 4);
  }
}

void FillNormals(std::uint8_t* vertices, const Offsets& o, std::uint32_t first, std::uint32_t count,
                 const std::uint8_t* p) {
  for (std::uint32_t i = 0; i < count; ++i, p += 12) {
    float n[3];
    ReadLeFields(n, p, 3);
    // Y and z change sign here, while positions are copied with the signs they are stored with.
    n[1] = -n[1];
    n[2] = -n[2];
    std::memcpy(VertexAt(vertices, o, first + i) + o.normal, n, 12);
  }
}

// Coordinates as stored, or (unlit) each above 0.5 lowered by 0.005.
void FillCoordinates(std::uint8_t* vertices, const Offsets& o, std::uint32_t first,
                     std::uint32_t count, const std::uint8_t* p, bool lower) {
  for (std::uint32_t i = 0; i < count; ++i, p += 8) {
    float uv[2];
    ReadLeFields(uv, p, 2);
    // Each component is judged alone: (1.0, 0.5) becomes (0.995, 0.5).
    if (lower) {
      for (float& c : uv)
        if (c > 0.5f) c -= 0.005f;
    }
    std::memcpy(VertexAt(vertices, o, first + i) + o.uv, uv, 8);
  }
}

void FillRgbaColours(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillColours(t->vertices, OffsetsOf(false, t->sway), t->cursor, n, p, true);
}
void FillPositionsAndColours(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillMeshPositions(p, t->vertices, t->cursor, n, t->sway, false);
  // The code stores all positions first and then all colours, so with n = 4 the colours start at
  // byte 48.
  FillColours(t->vertices, OffsetsOf(false, t->sway), t->cursor, n, p + 12 * n, false);
}
void FillTexCoords(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillCoordinates(t->vertices, OffsetsOf(false, t->sway), t->cursor, n, p, true);
}
void FillLitRgbaColours(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillColours(t->vertices, OffsetsOf(true, t->sway), t->cursor, n, p, true);
}
void FillLitPositionsAndNormals(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillMeshPositions(p, t->vertices, t->cursor, n, t->sway, true);
  FillNormals(t->vertices, OffsetsOf(true, t->sway), t->cursor, n, p + 12 * n);
}
void FillLitPositionsNormalsColours(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillLitPositionsAndNormals(t, n, p);
  // Positions and normals take 12 bytes per vertex each, so the colours follow after 24 * n bytes.
  FillColours(t->vertices, OffsetsOf(true, t->sway), t->cursor, n, p + 24 * n, false);
}
void FillLitPositionsAndColours(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillMeshPositions(p, t->vertices, t->cursor, n, t->sway, true);
  FillColours(t->vertices, OffsetsOf(true, t->sway), t->cursor, n, p + 12 * n, false);
}
void FillLitTexCoords(MeshFillTarget* t, std::uint32_t n, const std::uint8_t* p) {
  FillCoordinates(t->vertices, OffsetsOf(true, t->sway), t->cursor, n, p, false);
}

// The fill of one packet. Attribute codes write vertices cursor .. cursor + n - 1 only when
// that range lies in the buffer and the code holds the elements the fill reads.
template <bool Lit>
struct FillRun {
  StageMeshBlock* block;
  MeshFillTarget* t;
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  std::uint32_t n = 0;
  bool fits = false;

  void Tag(mesh_walk::Run run) {
    type = run.type;
    n = run.count;
    // Summed in 64 bits so that a large count cannot wrap and seem to fit. With the cursor at 90
    // and 100 vertices, a run of 12 would end at 102 and is refused.
    fits = std::uint64_t{t->cursor} + n <= t->vertexCount;
  }
  void EndRun() {
    if (!n) return;
    if (!fits) {
      // Moving the cursor to the end makes every later non-empty run fail the same test, so
      // nothing more is written or recorded after the first run that does not fit.
      t->cursor = t->vertexCount;
      return;
    }
    // The run's vertices were written by its attribute codes before this point. When the records
    // are full, only the record is dropped; the cursor still advances, so the next run does not
    // overwrite them.
    if (block->draws && t->drawCursor < block->drawCount)
      block->draws[t->drawCursor++] = {0, t->cursor, n, static_cast<std::uint32_t>(type)};
    t->cursor += n;
  }
  bool Writes(std::uint32_t num, std::uint64_t needed) const { return fits && n && needed <= num; }
  void UnpackV4(std::uint32_t num, const std::uint8_t* p) {
    // Four-component codes are taken as colours only when they hold exactly one element per
    // vertex.
    if (num != n || !Writes(num, n)) return;
    if constexpr (Lit) {
      FillLitRgbaColours(t, n, p);
    } else {
      FillRgbaColours(t, n, p);
    }
  }
  void UnpackV3(std::uint32_t num, const std::uint8_t* p) {
    // Asks only for a non-empty run that fits; the element count decides below what the code
    // holds.
    if (!Writes(num, 0)) return;
    if constexpr (Lit) {
      // For n = 4 in a lit mesh, 4 elements are passed over, 8 are positions and normals, and 12
      // add colours. Other counts above 8 are read as positions and colours, with the surplus
      // ignored; 5 to 7 write nothing.
      if (num == n) return;
      if (num == 2 * n) {
        FillLitPositionsAndNormals(t, n, p);
      } else if (num == 3 * n) {
        FillLitPositionsNormalsColours(t, n, p);
      } else if (Writes(num, 2ull * n)) {
        FillLitPositionsAndColours(t, n, p);
      }
    } else {
      // A code of 2n elements is the lit meshes' positions and normals: the unlit fill passes
      // it over.
      if (num == n) {
        FillMeshPositions(p, t->vertices, t->cursor, n, t->sway, false);
      } else if (num == 2 * n) {
        return;
      } else if (Writes(num, 2ull * n)) {
        FillPositionsAndColours(t, n, p);
      }
    }
  }
  void UnpackV2(std::uint32_t num, const std::uint8_t* p) {
    if (!Writes(num, n)) return;
    if constexpr (Lit) {
      FillLitTexCoords(t, n, p);
    } else {
      FillTexCoords(t, n, p);
    }
  }
  void Skip() {}
};

const StageMesh* LowMesh(std::uint32_t i) {
  // A low mesh without blocks counts as absent, and the caller then uses the full one. The index
  // is not checked here: the caller tests it against g_StageMeshCount, so the low table needs as
  // many entries.
  return g_StageLowMeshes && g_StageLowMeshes[i].blockCount ? &g_StageLowMeshes[i] : nullptr;
}

// Takes the part type, typeWord >> 10. The listed types are drawn with both faces in the
// render-target pass.
bool DrawnWithoutCulling(std::uint32_t kind) {
  switch (kind) {
    case 3:
    case 31:
    case 37:
    case 38:
    case 41:
    case 43:
    case 53:
      return true;
    default:
      return false;
  }
}

void DrawBlockRecords(const StageMeshBlock& block) {
  for (std::uint32_t i = 0; i < block.drawCount; ++i) {
    const MeshDrawRecord& r = block.draws[i];
    const auto type = static_cast<D3DPRIMITIVETYPE>(r.primitiveType);
    // A run that yields no primitive is skipped.
    if (const UINT primitives = MeshPrimitiveCount(type, r.vertexCount))
      g_Device->DrawPrimitive(type, r.firstVertex, primitives);
  }
}

void BindBlockTexture(const StageMeshBlock& block, DWORD alphaOp) {
  if (block.texture) {
    // Both branches set every state they depend on, because the block before may have been of the
    // other kind. Without a texture, colour and alpha come from the second argument alone, which
    // ResetMeshDrawState sets to the diffuse colour.
    g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    g_Device->SetTexture(0, block.texture);
  } else {
    g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    g_Device->SetTexture(0, nullptr);
  }
}

void FreeBlocks(StageMesh* mesh) {
  // The record arrays go first, as their pointers live in the block array freed next. The blocks'
  // textures are not released here.
  for (std::uint32_t i = mesh->blockCount; i-- > 0;) FreeGameMemory(mesh->blocks[i].draws);
  FreeGameMemory(mesh->blocks);
  mesh->blocks = nullptr;
  mesh->blockCount = 0;
}

void FreeLoadHeapBlock(StageMesh* mesh) {
  // This block belongs to the load heap's pool, so it goes back there and not through
  // FreeGameMemory.
  if (mesh->loadHeapBlock) FreePoolBlock(&GetLoadHeap()->pool, mesh->loadHeapBlock);
  mesh->loadHeapBlock = nullptr;
}

void ReleaseBuffer(StageMesh* mesh) {
  if (mesh->buffer) mesh->buffer->Release();
  mesh->buffer = nullptr;
}

}  // namespace

// ---- build

void CountMeshPacketDraws(const std::uint8_t* packet, std::size_t bytes, std::uint32_t* draws,
                          std::uint32_t* vertices) {
  // A packet too short to reach its codes leaves the counters alone. Otherwise the totals are
  // added to them, so several packets can be summed, and the caller must start them at zero.
  if (!packet || bytes < kMeshPacketCodesOffset || !draws || !vertices) return;
  CountRun run{draws, vertices};
  mesh_walk::WalkPacket(packet, bytes, run);
}

void FillMeshPacket(const std::uint8_t* packet, std::size_t bytes, StageMeshBlock* block,
                    MeshFillTarget* target) {
  if (!packet || bytes < kMeshPacketCodesOffset || !block || !target || !target->vertices) return;
  // The cursors live in the target, so successive packets continue where the last one stopped. As
  // drawCursor indexes one block's records, it has to return to zero for each new block.
  FillRun<false> run{block, target};
  mesh_walk::WalkPacket(packet, bytes, run);
}

void FillLitMeshPacket(const std::uint8_t* packet, std::size_t bytes, StageMeshBlock* block,
                       MeshFillTarget* target) {
  if (!packet || bytes < kMeshPacketCodesOffset || !block || !target || !target->vertices) return;
  FillRun<true> run{block, target};
  mesh_walk::WalkPacket(packet, bytes, run);
}

void FillMeshPositions(const std::uint8_t* source, std::uint8_t* vertices, std::uint32_t first,
                       std::uint32_t count, SwayList* sway, bool lit) {
  // The presence of a sway list selects the wider layout, even when the list has run out; the
  // stride then still leaves room for the zeros written below.
  const Offsets o = OffsetsOf(lit, sway != nullptr);
  for (std::uint32_t i = 0; i < count; ++i, source += 12) {
    std::uint8_t* v = VertexAt(vertices, o, first + i);
    if (sway) {
      float floats[4] = {0, 0, 0, 0};
      // A record is read only if all of it lies before the end.
      if (sway->next && sway->end - sway->next >= static_cast<std::ptrdiff_t>(sizeof(SwayRecord))) {
        const auto r = ReadLeField<SwayRecord>(sway->next);
        const std::uint32_t address = TryGameAddress(source);
        // Only the next record is compared, so records must be in the order in which vertices are
        // filled. With keys for vertices 2 and 5, vertices 0 and 1 get zeros, 2 takes the first
        // record, and the second waits for 5. The key is an address, so the source must be the
        // stored packet itself, not a copy of it.
        if (address && r.key == address) {
          floats[0] = floats[1] = r.weight;
          floats[2] = r.phase0;
          floats[3] = r.phase1;
          sway->next += sizeof(SwayRecord);
        }
      }
      std::memcpy(v + o.sway, floats, sizeof floats);
    }
    std::memcpy(v, source, 12);
  }
}

// ---- drawing

void DrawFieldObject(const StagePropPart* object, int secondView, int /*unused*/) {
  if (!g_Device || !object || !g_StageMeshes || object->model >= g_StageMeshCount) return;
  const std::uint32_t index = object->model;

  // Distance from the view's eye to the box centre, or to the position for a box of no size.
  const float boxMin[3] = {object->min.x, object->min.y, object->min.z};
  const float boxMax[3] = {object->max.x, object->max.y, object->max.z};
  // Half the wider horizontal side; height does not count. A box of 400 by 1000 gives r = 500.
  const float r = 0.5f * std::max(boxMax[0] - boxMin[0], boxMax[2] - boxMin[2]);
  const int view = GetCurrentViewCamera();
  Vec4 eye{};
  GetViewCameraEye(view, &eye);
  float at[3];
  for (int k = 0; k < 3; ++k)
    at[k] = r > 0.0f ? 0.5f * (boxMin[k] + boxMax[k]) : object->position[k];
  const float dx = at[0] - eye.x, dy = at[1] - eye.y, dz = at[2] - eye.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);

  const ViewFog fog = GetViewFogValues(view);
  const float fogNear = fog.nearDistance;
  // With fog from 1000 to 3000, blend is 700 + 900 = 1600 and detail is 1000. An object with r =
  // 500 at d = 1600 has 1100 left after subtracting r: past detail, so the low mesh is used, but
  // not past blend, so it does not count as far away.
  const float blend = fogNear * 0.7f + fog.farDistance * 0.3f;
  const float detail = std::min(fogNear, 5000.0f);
  const StageMesh* low = LowMesh(index);
  const StageMesh& mesh = d - r > detail && low ? *low : g_StageMeshes[index];
  // A mesh whose buffer could not be made draws nothing.
  if (!mesh.buffer) return;

  SetVertexShaderMatrix(0, object->matrix);
  const float t = static_cast<float>((secondView ? object->alphaB : object->alphaA)) / 128.0f;
  // Exactly 128 stays at 1.0, and everything else is halved: 64 gives 0.25, 255 about 0.996. The
  // doubling alpha operation chosen for textured blocks below makes up for the halving.
  const float alpha = t == 1.0f ? 1.0f : t * 0.5f;
  SetShaderColourFromLightPreset(object->flags, secondView, alpha);

  const bool lit = object->flags & kLightFlagLit;
  const bool sway = mesh.flags & kStageMeshSways;
  const int row = (sway ? 8 : 0) + (lit ? 4 : 0);  // plain shader 3 + row
  const bool targetPass = IsRenderTargetTextureActive();
  // Drawing into the render target rules out receiving shadows, since that same texture would have
  // to be sampled.
  const bool shadows = !targetPass && IsShadowPassOn();
  const std::uint32_t form = targetPass || shadows ? AppRenderTargetMode() : 0;
  // Each group of four ids holds plain, target with form 0, target with another form, and
  // shadowed. Lit adds 4 and sway adds 8, so a lit, swaying, shadowed part uses 6 + 12 = 18.
  const int shader = targetPass ? (form == 0 ? 4 : 5) + row : shadows ? 6 + row : 3 + row;
  SetVertexShaderById(shader);
  // The stride follows the object's lit bit and the mesh's sway flag, so the lit bit must match
  // the fill the buffer was built with, or vertices are read at the wrong spacing.
  SetStreamSourceCached(g_Device, mesh.buffer, StageMeshLayoutOf(lit, sway).stride);
  // The preset value is what gets restored if the device cannot report its state.
  DWORD savedCull = D3DCULL_CCW;
  g_Device->GetRenderState(D3DRS_CULLMODE, &savedCull);

  if (targetPass) {
    g_Device->SetRenderState(
        D3DRS_CULLMODE, DrawnWithoutCulling(object->typeWord >> 10) ? D3DCULL_NONE : D3DCULL_CW);
    if (form != 0) SetPixelShaderById(2);
  } else if (shadows) {
    // Stage 1 carries the render target's texture, leaving stage 0 to the block textures.
    BindRenderTargetTexture(1);
    g_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetPixelShaderById(form == 0 ? 0 : 1);
  } else {
    g_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }

  const bool farAway = blend <= d - r;
  for (std::uint32_t b = 0; b < mesh.blockCount; ++b) {
    const StageMeshBlock& block = mesh.blocks[b];
    // At the stage reference the faint pixels of see-through or distant parts would fail the test
    // and disappear; reference 1 rejects only those with alpha 0.
    g_Device->SetRenderState(D3DRS_ALPHAREF,
                             block.alphaFlag || alpha < 1.0f || farAway ? 1 : g_StageAlphaRef);
    BindBlockTexture(block, D3DTOP_MODULATE2X);
    DrawBlockRecords(block);
  }

  // Only the pixel shader and culling are put back. The alpha reference, stage 0 operations and
  // texture stay as the last block left them.
  ClearPixelShader();
  g_Device->SetRenderState(D3DRS_CULLMODE, savedCull);
}

// A shorter path than DrawFieldObject: always the full-detail mesh, no render-target or shadow
// variant, and culling as the caller left it.
void DrawFieldObjectSimple(const KeyedPartRecord* object, int secondView) {
  // A mesh index past the meshes draws nothing.
  if (!g_Device || !object || !g_StageMeshes || object->meshIndex >= g_StageMeshCount) return;
  const StageMesh& mesh = g_StageMeshes[object->meshIndex];
  if (!mesh.buffer) return;
  SetVertexShaderMatrix(0, object->world);
  // Used without halving, so 64 gives 0.5; textured blocks below therefore take the plain modulate
  // for alpha.
  const float alpha = static_cast<float>(object->alpha[secondView ? 1 : 0]) / 128.0f;
  SetShaderColourFromLightPreset(object->lightFlags, secondView, alpha);
  const bool lit = object->lightFlags & kLightFlagLit;
  const bool sway = mesh.flags & kStageMeshSways;
  // These are the plain ids of DrawFieldObject: 3, 7 when lit, 11 when swaying, 15 for both.
  SetVertexShaderById((lit ? 7 : 3) + (sway ? 8 : 0));
  SetStreamSourceCached(g_Device, mesh.buffer, StageMeshLayoutOf(lit, sway).stride);
  for (std::uint32_t b = 0; b < mesh.blockCount; ++b) {
    const StageMeshBlock& block = mesh.blocks[b];
    g_Device->SetRenderState(D3DRS_ALPHAREF, block.alphaFlag || alpha < 1.0f ? 1 : g_StageAlphaRef);
    BindBlockTexture(block, D3DTOP_MODULATE);
    DrawBlockRecords(block);
  }
}

// Needed before parts are drawn: the draw functions change only the reference and rely on the test
// being enabled with this comparison.
void SetStageAlphaTest() {
  if (!g_Device) return;
  g_Device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  g_Device->SetRenderState(D3DRS_ALPHAREF, g_StageAlphaRef);
  g_Device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  g_Device->SetSamplerState(0, D3DSAMP_MINFILTER, AppTextureFilter());
}

// ---- release

void ReleaseStageMeshBuffers(StageMesh* mesh) {
  // The structure stays with the caller, emptied: null pointers and zero counts, so the draw
  // functions skip it for want of a buffer.
  if (!mesh) return;
  FreeLoadHeapBlock(mesh);
  ReleaseBuffer(mesh);
  FreeBlocks(mesh);
  mesh->vertexCount = 0;
}

// Ends in the same state as ReleaseStageMeshBuffers; only the order differs, with the blocks freed
// before the vertex buffer.
void ReleaseMapMeshBuffers(StageMesh* mesh) {
  if (!mesh) return;
  FreeLoadHeapBlock(mesh);
  FreeBlocks(mesh);
  ReleaseBuffer(mesh);
  mesh->vertexCount = 0;
}
