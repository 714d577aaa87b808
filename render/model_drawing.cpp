/*
 * Draws a model's two lists of draw groups through the Direct3D device, choosing texture cell,
 * bone matrices and vertex shader variant per group. Control runs from the whole-model call to one
 * list, then to DrawGroupList, which sends each group down the rigid or the skinned path; both
 * paths upload matrices first and end in DrawGroupRecords, which binds the mesh buffers and issues
 * the draws. Group offsets count from the start of the model's header block, and matrices come
 * from the node, so one model can be drawn by several nodes.
 */
#include "render/model_drawing.h"

#include <cstddef>
#include <cstring>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"

namespace {

// The group's mesh, its buffers and its draw records.
void DrawGroupRecords(const ModelInstance* model, std::uint32_t group,
                      const XvmdDrawGroup& record) {
  const XvmdMesh mesh = ReadLeField<XvmdMesh>(model->header, MeshRecordOffset(record.mesh));
  // A model whose buffers were released has nothing to draw from.
  if (!mesh.vertexBuffer || !mesh.indexBuffer || mesh.vertexBuffer > model->bufferCount ||
      mesh.indexBuffer > model->bufferCount)
    return;
  // Buffer handles are one-based so that 0 can mean none: handle 1 is buffers[0].
  SetStreamSourceCached(g_Device, model->buffers[mesh.vertexBuffer - 1].vertices, mesh.stride);
  g_Device->SetIndices(model->buffers[mesh.indexBuffer - 1].indices);
  // The draw records follow their group directly. With a 24-byte group at offset 200, the first
  // 20-byte record is at 224 and the second at 244.
  std::size_t at = group + sizeof(XvmdDrawGroup);
  for (std::uint32_t i = 0; i < record.recordCount; ++i, at += sizeof(XvmdDrawRecord)) {
    const XvmdDrawRecord draw = ReadLeField<XvmdDrawRecord>(model->header, at);
    // The build has already turned the file's kind into the device's primitive type, so the cast
    // needs no mapping.
    g_Device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(draw.kind), 0, 0, mesh.vertexCount,
                                   draw.firstIndex, draw.primitiveCount);
  }
}

void DrawList(DrawNode* node, ModelInstance* model, TextureSet* set, int list, int pass) {
  const XvmdHeader header = ReadLeField<XvmdHeader>(model->header, 0);
  // Both lists share one array of u32 offsets behind the mesh records. With 3 groups in the first
  // list, the second starts 12 bytes into it.
  const std::uint8_t* offsets =
      model->header + MeshRecordOffset(header.meshCount) + (list ? 4 * header.groupCounts[0] : 0);
  DrawGroupList(node, model, set, offsets, header.groupCounts[list], pass);
}

void RunListHooks(DrawNode* node, TextureSet* set, int list) {
  for (DrawNodeHook* hook = node->hooks; hook;) {
    // A callback may take its own hook out of the list.
    DrawNodeHook* next = hook->next;
    DrawNodeListCallback callback = list ? hook->afterSecondList : hook->afterFirstList;
    // A hook may leave either callback null and so follow just one of the lists.
    if (callback) callback(hook->user, 0, node, set);
    hook = next;
  }
}

// Each public draw entry resolves its model here; resolving an already resolved one gives it back
// unchanged, so the entries can call one another.
ModelInstance* DrawnModel(DrawNode* node, ModelInstance* model) {
  if (!node || !g_Device) return nullptr;
  if (!model) model = node->instance;
  return model && model->header ? model : nullptr;
}

// transpose(a x b) written straight into four registers: each row of the product is a sum
// of b's rows, four lanes at a time, stored by column.
using Lanes = float __attribute__((vector_size(16)));

Lanes RowOf(const Mat4& m, int r) {
  Lanes v;
  // The copy asks nothing of the matrix's alignment, while loading the vector type directly would
  // need 16 bytes.
  std::memcpy(&v, m.m[r], sizeof v);
  return v;
}

void TransposedProduct(const Mat4& a, const Mat4& b, float* out) {
  const Lanes b0 = RowOf(b, 0), b1 = RowOf(b, 1), b2 = RowOf(b, 2), b3 = RowOf(b, 3);
  for (int r = 0; r < 4; ++r) {
    const Lanes p = a.m[r][0] * b0 + a.m[r][1] * b1 + a.m[r][2] * b2 + a.m[r][3] * b3;
    // Element (r, c) of the product goes to out[4 * c + r]: row 1, column 2 lands in out[9].
    for (int c = 0; c < 4; ++c) out[4 * c + r] = p[c];
  }
}

void Transposed(const Mat4& m, float* out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[4 * c + r] = m.m[r][c];
}

void DrawRigid(DrawNode* node, ModelInstance* model, std::uint32_t group,
               const XvmdDrawGroup& record) {
  SelectVertexShaderVariant(0, 0);
  float rows[16];
  Transposed(node->bones[record.bone], rows);
  // The count is in registers of four floats, so 4 covers the 16 floats of one matrix.
  g_Device->SetVertexShaderConstantF(kRegObjectMatrices, rows, 4);
  DrawGroupRecords(model, group, record);
}

// Palette entry e: the node's matrix of the pair's bone when both bones are one, else
// matrix-table entry e x the node's matrix of the second bone. The loader checked the
// entries, their pairs and the table.
void DrawSkinned(DrawNode* node, ModelInstance* model, std::uint32_t group,
                 const XvmdDrawGroup& record, int matrices, int vertexPreset) {
  const std::uint8_t* header = model->header;
  const auto tableAt = ReadLeField<std::uint32_t>(header, offsetof(XvmdHeader, matrixOffset));
  const auto tableCount = ReadLeField<std::uint32_t>(header, offsetof(XvmdHeader, matrixCount));
  // The palette pairs start where the matrices end: a table at 1000 with 10 matrices puts them at
  // 1640.
  const std::size_t pairsAt = tableAt + 64 * std::size_t{tableCount};
  float rows[4 * 16];
  UINT used = 0;
  for (int i = 0; i < matrices && i < 4; ++i) {
    const std::uint16_t entry = record.palette[i];
    // Entry 0 ends the palette, so it can't be used as a real entry.
    if (entry == 0) break;
    const XvmdPalettePair pair =
        ReadLeField<XvmdPalettePair>(header, pairsAt + 4 * std::size_t{entry});
    if (pair.first == pair.second)
      Transposed(node->bones[pair.first], rows + 16 * used);
    else
      TransposedProduct(ReadLeField<Mat4>(header, tableAt + 64 * std::size_t{entry}),
                        node->bones[pair.second], rows + 16 * used);
    ++used;
  }
  // One upload for the palette's matrices before its ending 0.
  if (used) g_Device->SetVertexShaderConstantF(kRegObjectMatrices, rows, 4 * used);
  SelectVertexShaderVariant(vertexPreset, 0);
  DrawGroupRecords(model, group, record);
}

}  // namespace

void DrawModelGeometry(DrawNode* node, TextureSet* set, ModelInstance* model, int pass) {
  model = DrawnModel(node, model);
  if (!model) return;
  if (GetBlendPreset() == 2) {
    DisableBlendAndStageAlpha();
    DrawList(node, model, set, 0, kDrawAllGroups);
    DrawList(node, model, set, 1, kDrawAllGroups);
    return;
  }
  DrawModelFirstGroups(node, model, set, pass);
  DrawModelSecondGroups(node, model, set, pass);
}

void DrawModelFirstGroups(DrawNode* node, ModelInstance* model, TextureSet* set, int pass) {
  model = DrawnModel(node, model);
  if (!model) return;
  DrawList(node, model, set, 0, pass);
  // The hooks run even when the pass skipped groups, so drawing a list in two passes calls them
  // twice.
  RunListHooks(node, set, 0);
}

void DrawModelSecondGroups(DrawNode* node, ModelInstance* model, TextureSet* set, int pass) {
  model = DrawnModel(node, model);
  if (!model) return;
  DrawList(node, model, set, 1, pass);
  RunListHooks(node, set, 1);
}

void DrawGroupList(DrawNode* node, ModelInstance* model, TextureSet* set,
                   const std::uint8_t* groupOffsets, std::uint32_t count, int pass) {
  model = DrawnModel(node, model);
  if (!model || !groupOffsets) return;
  // While a render target texture is active, the groups leave the texture selection alone.
  const bool bindTextures = set && !IsRenderTargetTextureActive();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto group = ReadLeField<std::uint32_t>(groupOffsets, 4 * std::size_t{i});
    const XvmdDrawGroup record = ReadLeField<XvmdDrawGroup>(model->header, group);
    const bool fourBones = (record.flags & kGroupFourBones) != 0;
    if ((pass == kDrawWithoutFourBones && fourBones) || (pass == kDrawFourBonesOnly && !fourBones))
      continue;
    if (bindTextures) {
      // The low byte of the cell is added to the row and the rest to the column: 0x0203 adds 3 and
      // 2.
      if (record.flags & kGroupTextured)
        SelectTextureSetCell(set, model->textureId + node->textureRow + (record.textureCell & 0xFF),
                             node->textureColumn + (record.textureCell >> 8));
      else
        SelectTextureSetCell(set, -1, 0);
    }
    // Four bones win when both flags are set, the same choice the loader makes when it checks the
    // palette.
    if (fourBones)
      DrawSkinned(node, model, group, record, 4, 2);
    else if (record.flags & kGroupTwoBones)
      DrawSkinned(node, model, group, record, 2, 1);
    else
      DrawRigid(node, model, group, record);
  }
}

// The loader checks the bone field just for groups without bone flags, so pass only such a group.
// No texture is selected here.
void DrawRigidGroup(DrawNode* node, ModelInstance* model, std::uint32_t group) {
  model = DrawnModel(node, model);
  if (model) DrawRigid(node, model, group, ReadLeField<XvmdDrawGroup>(model->header, group));
}

// Ask for no more matrices than the group's flags give, as the loader checks two palette entries
// for a two-bone group and four for a four-bone one.
void DrawSkinnedGroup(DrawNode* node, ModelInstance* model, std::uint32_t group, int matrices,
                      int vertexPreset) {
  model = DrawnModel(node, model);
  if (model)
    DrawSkinned(node, model, group, ReadLeField<XvmdDrawGroup>(model->header, group), matrices,
                vertexPreset);
}
