/*
 * Sorts billboard items into coarse depth buckets and draws placed ones as single textured quads,
 * with one vertex buffer and one vertex shader shared by every table. CreateDepthBuckets makes
 * both, items take the buffer's pointer through AttachBillboardBuffer, and a frame then clears the
 * buckets, inserts its items and calls DrawDepthBuckets. That walk passes each item to
 * DrawBillboardItem with a batch holding the texture set, the inverse view rotation and the last
 * blend mode. The item's kind decides the matrix, and groups go down through DrawBillboardChild,
 * multiplying matrices on the way.
 */
#include "core/draw/billboards.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "platform/d3d9/shader_registry.h"

extern const char kBillboardVertexGlsl[];

namespace {

constexpr char kProgramName[] = "billboard.vs";
constexpr DWORD kVertexVersion = D3DVS_VERSION(1, 1);
// Position, colour and one texture coordinate take 12 + 4 + 8 = 24 bytes; the vertices are still
// written 32 bytes apart, the last 8 unused.
constexpr DWORD kBufferFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

IDirect3DVertexBuffer9* g_buffer = nullptr;
IDirect3DVertexShader9* g_shader = nullptr;

void SetRow(Mat4& m, int row, const Vec4& v) {
  m.m[row][0] = v.x;
  m.m[row][1] = v.y;
  m.m[row][2] = v.z;
  m.m[row][3] = v.w;
}

Vec4 Row(const Mat4& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]}; }

bool CreateShader() {
  if (g_shader) return true;
  if (!g_Device) return false;
  // Registered before the shader is created, because the byte code refers to the program by its
  // name.
  RegisterBillboardProgram();
  const std::vector<DWORD> code = platform::d3d9::MakeShaderByteCode(kVertexVersion, kProgramName);
  return SUCCEEDED(g_Device->CreateVertexShader(code.data(), &g_shader)) && g_shader;
}

void ReleaseShader() {
  if (!g_shader) return;
  // A later shader may take this one's address: the bind cache must not still name it.
  ClearVertexShader();
  g_shader->Release();
  g_shader = nullptr;
}

// The kinds that place one quad: the texture, the blend mode and the matrix.
void DrawPlacedKind(BillboardItem* item, BillboardBatch* batch, const Mat4& matrix) {
  SelectBillboardTexture(item, batch);
  SetBillboardBlendMode(item, batch);
  DrawBillboardQuad(matrix, item);
}

}  // namespace

void RegisterBillboardProgram() {
  if (platform::d3d9::FindShaderProgram(kProgramName)) return;
  platform::d3d9::RegisterShaderProgram(
      {kProgramName, platform::d3d9::ShaderKind::Vertex, kVertexVersion, kBillboardVertexGlsl});
}

shader_maths::VertexOutput RunBillboardVertexShader(const Vec4& position, const Vec4& colour,
                                                    const Vec4& tex, const Vec4* c) {
  shader_maths::VertexOutput out;
  // The incoming w is ignored and taken as 1, so the translations in both matrices apply in full.
  const Vec4 p{position.x, position.y, position.z, 1.0f};
  // The object matrix in c30-c33 comes first, then the view's matrix in c10-c13; swapping them
  // would place the quad wrongly.
  out.position = shader_maths::TransformRows(shader_maths::TransformRows(p, c + 30), c + 10);
  out.diffuse = colour;
  out.tex0 = tex;
  return out;
}

// ---- resources

bool CreateBillboardBuffer() {
  if (g_buffer) return true;
  if (!g_Device) return false;
  // D3DLOCK_DISCARD, which DrawBillboardQuad uses, needs a dynamic buffer. The 3200 bytes hold 100
  // vertices of 32, though a quad writes just the first four.
  if (FAILED(g_Device->CreateVertexBuffer(kBillboardBufferBytes,
                                          D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kBufferFvf,
                                          D3DPOOL_DEFAULT, &g_buffer, nullptr)))
    g_buffer = nullptr;
  return g_buffer != nullptr;
}

void ReleaseBillboardBuffer() {
  if (!g_buffer) return;
  g_buffer->Release();
  g_buffer = nullptr;
}

bool HasBillboardBuffer() { return g_buffer != nullptr; }
IDirect3DVertexBuffer9* GetBillboardBuffer() { return g_buffer; }
IDirect3DVertexShader9* GetBillboardVertexShader() { return g_shader; }

int CreateDepthBuckets(Pool* pool, DepthBucketTable* table, std::int32_t bucketCount) {
  if (!CreateBillboardBuffer()) return 0;
  // Zeroed before the checks below, so a failed allocation leaves no buckets and a count of 0,
  // which InsertIntoDepthBucket turns away.
  std::memset(table, 0, sizeof *table);
  // A negative count must stop here: cast to 64 unsigned bits it would ask the pool for a huge
  // block.
  if (bucketCount < 0 || !pool) return 0;
  auto* buckets = static_cast<BillboardItem**>(
      AllocPoolZeroed(pool, static_cast<std::uint64_t>(bucketCount) * sizeof(BillboardItem*)));
  if (!buckets) return 0;
  table->buckets = buckets;
  table->bucketCount = bucketCount;
  return CreateShader() ? 1 : 0;
}

// The buffer and the shader are shared, so releasing one table takes them from the others as well.
// The table has to go through CreateDepthBuckets again before its next use.
void ReleaseDepthBuckets(Pool* pool, DepthBucketTable* table) {
  ReleaseBillboardBuffer();
  if (pool && table->buckets) FreePoolBlock(pool, table->buckets);
  table->buckets = nullptr;
  ReleaseShader();
}

// ---- buckets

void ClearDepthBuckets(DepthBucketTable* table) {
  // Resetting the heads is enough: insertion overwrites an item's old next pointer before the list
  // is walked again.
  for (std::int32_t i = 0; i < table->bucketCount; ++i) table->buckets[i] = nullptr;
  table->itemCount = 0;
}

void InsertIntoDepthBucket(DepthBucketTable* table, BillboardItem* item, float depth) {
  // Written as a negated range test so that NaN, which fails both comparisons, is dropped too.
  if (!(depth >= 0.0f && depth < 1.0f)) return;
  // With 8 buckets a depth of 0.3 gives 2.4 and lands in bucket 2. With 0 buckets the result is 0,
  // which the check below rejects before the array is read.
  const auto bucket = static_cast<std::int32_t>(depth * static_cast<float>(table->bucketCount));
  // Depths just under 1 may round up to the count.
  if (bucket >= table->bucketCount) return;
  ++table->itemCount;
  BillboardItem*& head = table->buckets[bucket];
  if (!head) {
    item->next = nullptr;
    head = item;
    return;
  }
  // Linking behind the head takes constant time without a tail pointer. An item may go in once
  // between clears: inserting the head again would link it to itself and the draw would not end.
  item->next = head->next;
  head->next = item;
}

// Copies the pointer without taking a reference, so items must be attached again after the buffer
// is released and remade. With attach 0 nothing changes, and the result is still 1.
int AttachBillboardBuffer(void*, BillboardItem* item, int attach) {
  if (attach) {
    item->vertexBuffer = g_buffer;
    item->ringIndex = 0;
  }
  return 1;
}

void AdvanceRingIndex3(BillboardItem* item) {
  // Goes 0, 1, 2 and back to 0. DrawBillboardQuad does not consult it: each quad is written at the
  // start of the same buffer.
  item->ringIndex = static_cast<std::uint8_t>((item->ringIndex + 1) % 3);
}

// ---- drawing

std::uint32_t BeginBillboardPass(std::uint32_t value) {
  if (!g_Device) return value;
  IDirect3DDevice9* d = g_Device;
  SetVertexDeclarationCached(d, g_DeclWorldColorUv);
  SetVertexShaderObject(g_shader);
  SelectShaderPreset(kBlendPresetKeep, 0, 0);
  // Depth writes are off so that a translucent quad does not hide what is drawn behind it later.
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // Greater than 1 passes, so pixels with alpha 0 or 1 out of 255 are discarded before blending.
  d->SetRenderState(D3DRS_ALPHAREF, 1);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // Multiplies the texture's alpha by the item's, so a colour of 0x80FFFFFF draws at about half
  // the texture's opacity.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  return value;
}

std::uint32_t DrawDepthBuckets(std::uint32_t value, DepthBucketTable* table, TextureSet* set,
                               const ViewTransform* view, std::int16_t groupBase) {
  BillboardBatch batch{};
  batch.textureSet = set;
  batch.groupBase = groupBase;
  batch.tableWord = static_cast<std::int16_t>(table->batchWord);
  // Forces the first item to set its own states, even when its mode equals the ones
  // BeginBillboardPass has just set.
  batch.blendMode = kBillboardNoBlendMode;
  GetInverseViewRotation(view, &batch.inverseViewRotation);
  BeginBillboardPass(value);
  // High depths are far, so walking down from the last bucket blends near quads over far ones.
  // Items within one bucket are not sorted by depth.
  for (std::int32_t b = table->bucketCount - 1; b >= 0; --b)
    for (BillboardItem* item = table->buckets[b]; item; item = item->next)
      DrawBillboardItem(item, &batch);
  return value;
}

void SelectBillboardTexture(BillboardItem* item, BillboardBatch* batch) {
  // The group base shifts the item's group: group 1 with base 1 selects group 2 of the set.
  SelectTextureSetCell(batch->textureSet, item->textureGroup + batch->groupBase,
                       item->textureFrame);
}

void SetBillboardBlendMode(BillboardItem* item, BillboardBatch* batch) {
  if (item->blendMode == batch->blendMode) return;
  // Remembered before the range check. A mode outside the table sets no states, yet the next valid
  // mode differs from it and is set again: 4, 5, 4 sets mode 4 twice.
  batch->blendMode = item->blendMode;
  struct Blend {
    DWORD op, source, destination;
  };
  // Indexed by blendMode. The REVSUBTRACT rows take the source away from what is already in the
  // target, which darkens it.
  static constexpr Blend kModes[] = {
      {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE},
      {D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE},
  };
  if (item->blendMode >= std::size(kModes) || !g_Device) return;
  const Blend& m = kModes[item->blendMode];
  g_Device->SetRenderState(D3DRS_BLENDOP, m.op);
  g_Device->SetRenderState(D3DRS_SRCBLEND, m.source);
  g_Device->SetRenderState(D3DRS_DESTBLEND, m.destination);
}

void DrawBillboardQuad(const Mat4& matrix, BillboardItem* item) {
  if (!g_Device) return;
  // Uploaded before the lock, so the constants change even when the quad is then skipped.
  SetVertexShaderMatrix(0, matrix);
  IDirect3DVertexBuffer9* buffer = item->vertexBuffer;
  void* data = nullptr;
  // Discarding gives fresh memory for the 4 * 32 = 128 bytes, so the device can still be reading
  // the previous quad.
  if (!buffer || FAILED(buffer->Lock(0, 4 * kBillboardVertexStride, &data, D3DLOCK_DISCARD)) ||
      !data)
    return;
  // The quad is centred on its origin, so row 3 of the matrix places its middle. A width of 20
  // runs from -10 to 10.
  const float hw = item->width / 2, hh = item->height / 2;
  // Top left, top right, bottom left, bottom right: the order in which a strip makes two triangles
  // of four corners.
  const BillboardVertex quad[4] = {
      {-hw, hh, 0, item->colour, item->leftU, item->topV, {}},
      {hw, hh, 0, item->colour, item->rightU, item->topV, {}},
      {-hw, -hh, 0, item->colour, item->leftU, item->bottomV, {}},
      {hw, -hh, 0, item->colour, item->rightU, item->bottomV, {}},
  };
  std::memcpy(data, quad, sizeof quad);
  buffer->Unlock();
  SetStreamSourceCached(g_Device, buffer, kBillboardVertexStride);
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

Mat4 FacingBillboardMatrix(const Mat4& inverseViewRotation, const Vec4& position) {
  Mat4 m = inverseViewRotation;
  // Replaces the whole row, w included, so the position must carry w = 1.
  SetRow(m, 3, position);
  return m;
}

Mat4 RotatedFacingBillboardMatrix(const Mat4& inverseViewRotation, float angle,
                                  const Vec4& position) {
  // The roll about z is applied first, in the quad's own plane; the inverse view rotation then
  // turns the result to the camera.
  Mat4 m = MatrixMultiply(MatrixRotationZ(angle), inverseViewRotation);
  SetRow(m, 3, position);
  return m;
}

Mat4 AxialBillboardMatrix(const Mat4& inverseViewRotation, const Mat4& item) {
  const Vec4 axis = Row(item, 1);
  // Perpendicular to both the axis and the view direction. An axis (0,1,0) and a view row (1,0,0)
  // give (0,0,-1), and row 2 below then comes out as (1,0,0).
  const Vec4 c = Vec3Cross(axis, Row(inverseViewRotation, 2));
  // Seen along its axis the quad has no side to turn to.
  if (std::fabs(c.x) < 1e-6f && std::fabs(c.y) < 1e-6f && std::fabs(c.z) < 1e-6f) return item;
  Mat4 m = item;
  // Normalised, unlike the axis: scaling in the item's row 1 stretches the height, while scaling
  // in its row 0 is lost.
  const Vec4 side = Vec3Normalize(c);
  SetRow(m, 0, side);
  SetRow(m, 1, axis);
  SetRow(m, 2, Vec3Cross(side, axis));
  return m;
}

void DrawBillboardItem(BillboardItem* item, BillboardBatch* batch) {
  switch (item->kind) {
    case kBillboardFacing:
      AdvanceRingIndex3(item);
      DrawPlacedKind(item, batch,
                     FacingBillboardMatrix(batch->inverseViewRotation, item->position));
      break;
    case kBillboardRotatedFacing:
      AdvanceRingIndex3(item);
      DrawPlacedKind(
          item, batch,
          RotatedFacingBillboardMatrix(batch->inverseViewRotation, item->angle, item->position));
      break;
    case kBillboardFree:
      AdvanceRingIndex3(item);
      DrawPlacedKind(item, batch, item->matrix);
      break;
    case kBillboardAxial:
      AdvanceRingIndex3(item);
      DrawPlacedKind(item, batch, AxialBillboardMatrix(batch->inverseViewRotation, item->matrix));
      break;
    case 4:
    case 5:
      AdvanceRingIndex3(item);
      // These kinds draw nothing, but the blend mode they set stays in force for the items that
      // follow.
      SetBillboardBlendMode(item, batch);
      break;
    case kBillboardCallback:
      AdvanceRingIndex3(item);
      // A callback that changes the blend states itself must keep batch->blendMode in step, or a
      // later item with the remembered mode will skip setting its own. Null tells it there is no
      // parent.
      if (item->call.callback) item->call.callback(item, batch, item->call.user, nullptr);
      break;
    case kBillboardGroup:
      if (item->group.child && item->group.matrix)
        DrawBillboardChild(item, batch, *item->group.matrix);
      break;
    default:
      break;
  }
}

// Draws the group's one child under the parent matrix; the child's next pointer is not followed.
void DrawBillboardChild(BillboardItem* group, BillboardBatch* batch, const Mat4& parent) {
  BillboardItem* child = group->group.child;
  if (!child) return;
  const Mat4& view = batch->inverseViewRotation;
  switch (child->kind) {
    case kBillboardFacing:
      AdvanceRingIndex3(child);
      DrawPlacedKind(child, batch,
                     FacingBillboardMatrix(view, Vec4Transform(child->position, parent)));
      break;
    case kBillboardRotatedFacing:
      AdvanceRingIndex3(child);
      DrawPlacedKind(
          child, batch,
          RotatedFacingBillboardMatrix(view, child->angle, Vec4Transform(child->position, parent)));
      break;
    case kBillboardFree:
      AdvanceRingIndex3(child);
      DrawPlacedKind(child, batch, MatrixMultiply(child->matrix, parent));
      break;
    case kBillboardAxial:
      AdvanceRingIndex3(child);
      DrawPlacedKind(child, batch,
                     AxialBillboardMatrix(view, MatrixMultiply(child->matrix, parent)));
      break;
    case 4:
    case 5:
      AdvanceRingIndex3(child);
      SetBillboardBlendMode(child, batch);
      break;
    case kBillboardCallback:
      AdvanceRingIndex3(child);
      // In a nested group this points to a temporary product, so the callback must not keep the
      // pointer.
      if (child->call.callback) child->call.callback(child, batch, child->call.user, &parent);
      break;
    case kBillboardGroup:
      if (child->group.matrix)
        DrawBillboardChild(child, batch, MatrixMultiply(*child->group.matrix, parent));
      break;
    default:
      break;
  }
}
