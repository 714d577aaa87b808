#include "core/draw/model_shaders.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "platform/d3d9/shader_registry.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"

extern const char kModelShaderVertexGlsl[];
extern const char kModelShaderPixelGlsl[];
extern const char kShaderLibraryPixelGlsl[];

namespace {

using namespace model_shader_maths;
using platform::d3d9::FindShaderProgram;
using platform::d3d9::MakeShaderByteCode;
using platform::d3d9::RegisterShaderProgram;
using platform::d3d9::ShaderKind;

constexpr DWORD kVertexVersion = D3DVS_VERSION(1, 1);
constexpr DWORD kPixelVersions[kPixelShaderCount] = {D3DPS_VERSION(1, 1), D3DPS_VERSION(2, 0),
                                                     D3DPS_VERSION(2, 0), D3DPS_VERSION(1, 1)};

IDirect3DVertexDeclaration9* g_declarations[kModelDeclarationCount];
IDirect3DVertexShader9* g_rowShaders[kBlendPresetCount][kVertexFormatCount];
IDirect3DVertexShader9* g_furtherShaders[kFurtherShaderCount];
IDirect3DPixelShader9* g_pixelShaders[kPixelShaderCount];

// The selection: presets (-1 none), the current row's three shaders and the variant.
int g_blendPreset = -1;
int g_vertexPreset = -1;
int g_pixelPreset = -1;
int g_variant = 0;
IDirect3DVertexShader9* g_currentRow[kVertexFormatCount];

D3DVERTEXELEMENT9 Element(WORD offset, D3DDECLTYPE type, D3DDECLUSAGE usage) {
  return {0, offset, static_cast<BYTE>(type), D3DDECLMETHOD_DEFAULT, static_cast<BYTE>(usage), 0};
}

// Declarations 0-2: rigid, two-bone and four-bone vertices of 36, 40 and 48 bytes; 3-5 the
// same vertices read for render-target passes, position and weights only.
std::vector<D3DVERTEXELEMENT9> DeclarationElements(int index) {
  const int format = index % kVertexFormatCount;
  const bool target = index >= kVertexFormatCount;
  std::vector<D3DVERTEXELEMENT9> e{Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION)};
  WORD at = 12;
  if (format == 1) {
    e.push_back(Element(at, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDWEIGHT));
    at += 4;
  } else if (format == 2) {
    e.push_back(Element(at, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDWEIGHT));
    at += 12;
  }
  if (!target) {
    e.push_back(Element(at, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL));
    e.push_back(Element(static_cast<WORD>(at + 12), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR));
    e.push_back(Element(static_cast<WORD>(at + 16), D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD));
  }
  e.push_back(D3DDECL_END());
  return e;
}

std::string RowProgramName(int row, int format) {
  return "model.vs." + std::to_string(row) + "." + std::to_string(format);
}
std::string FurtherProgramName(int index) { return "model.vs.further." + std::to_string(index); }
std::string PixelProgramName(int preset) { return "model.ps." + std::to_string(preset); }

std::string VertexSource(const ModelShaderInfo& s) {
  return "#define SKIN " + std::to_string(static_cast<int>(s.skin)) + "\n#define LIGHT " +
         std::to_string(static_cast<int>(s.lighting)) + "\n" + kModelShaderVertexGlsl;
}

// Presets 1 and 2 are the library's shadow combines; 3 and 4 are the set's own.
std::string PixelSource(int preset) {
  if (preset <= 2)
    return "#define PIXEL_SHADER " + std::to_string(preset - 1) + "\n" + kShaderLibraryPixelGlsl;
  return "#define MODEL_PIXEL " + std::to_string(preset) + "\n" + kModelShaderPixelGlsl;
}

void RegisterProgram(const std::string& name, ShaderKind kind, DWORD version, std::string source) {
  if (!FindShaderProgram(name)) RegisterShaderProgram({name, kind, version, std::move(source)});
}

template <class T>
bool CreateShader(IDirect3DDevice9* device, DWORD version, const std::string& name, T** slot) {
  if (*slot) return true;
  const std::vector<DWORD> code = MakeShaderByteCode(version, name);
  if constexpr (std::is_same_v<T, IDirect3DVertexShader9>)
    return SUCCEEDED(device->CreateVertexShader(code.data(), slot));
  else
    return SUCCEEDED(device->CreatePixelShader(code.data(), slot));
}

template <class T>
void ReleaseSlot(T*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

bool IsOwnVertexShader(IDirect3DVertexShader9* shader) {
  if (!shader) return false;
  for (auto& row : g_rowShaders)
    for (IDirect3DVertexShader9* s : row)
      if (s == shader) return true;
  for (IDirect3DVertexShader9* s : g_furtherShaders)
    if (s == shader) return true;
  return false;
}

// The group's mesh, its buffers and its draw records.
void DrawGroupRecords(const ModelInstance* model, std::uint32_t group,
                      const XvmdDrawGroup& record) {
  const XvmdMesh mesh = LoadRecord<XvmdMesh>(model->header, MeshRecordOffset(record.mesh));
  // A model whose buffers were released has nothing to draw from.
  if (!mesh.vertexBuffer || !mesh.indexBuffer || mesh.vertexBuffer > model->bufferCount ||
      mesh.indexBuffer > model->bufferCount)
    return;
  SetStreamSourceCached(g_Device, model->buffers[mesh.vertexBuffer - 1].vertices, mesh.stride);
  g_Device->SetIndices(model->buffers[mesh.indexBuffer - 1].indices);
  std::size_t at = group + sizeof(XvmdDrawGroup);
  for (std::uint32_t i = 0; i < record.recordCount; ++i, at += sizeof(XvmdDrawRecord)) {
    const XvmdDrawRecord draw = LoadRecord<XvmdDrawRecord>(model->header, at);
    g_Device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(draw.kind), 0, 0, mesh.vertexCount,
                                   draw.firstIndex, draw.primitiveCount);
  }
}

void DrawList(DrawNode* node, ModelInstance* model, TextureSet* set, int list, int pass) {
  const XvmdHeader header = LoadRecord<XvmdHeader>(model->header, 0);
  const std::uint8_t* offsets =
      model->header + MeshRecordOffset(header.meshCount) + (list ? 4 * header.groupCounts[0] : 0);
  DrawGroupList(node, model, set, offsets, header.groupCounts[list], pass);
}

void RunListHooks(DrawNode* node, TextureSet* set, int list) {
  for (DrawNodeHook* hook = node->hooks; hook;) {
    // A callback may take its own hook out of the list.
    DrawNodeHook* next = hook->next;
    DrawNodeListCallback callback = list ? hook->afterSecondList : hook->afterFirstList;
    if (callback) callback(hook->user, 0, node, set);
    hook = next;
  }
}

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
  std::memcpy(&v, m.m[r], sizeof v);
  return v;
}

void TransposedProduct(const Mat4& a, const Mat4& b, float* out) {
  const Lanes b0 = RowOf(b, 0), b1 = RowOf(b, 1), b2 = RowOf(b, 2), b3 = RowOf(b, 3);
  for (int r = 0; r < 4; ++r) {
    const Lanes p = a.m[r][0] * b0 + a.m[r][1] * b1 + a.m[r][2] * b2 + a.m[r][3] * b3;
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
  g_Device->SetVertexShaderConstantF(kRegObjectMatrices, rows, 4);
  DrawGroupRecords(model, group, record);
}

// Palette entry e: the node's matrix of the pair's bone when both bones are one, else
// matrix-table entry e x the node's matrix of the second bone. The loader checked the
// entries, their pairs and the table.
void DrawSkinned(DrawNode* node, ModelInstance* model, std::uint32_t group,
                 const XvmdDrawGroup& record, int matrices, int vertexPreset) {
  const std::uint8_t* header = model->header;
  const auto tableAt = LoadRecord<std::uint32_t>(header, offsetof(XvmdHeader, matrixOffset));
  const auto tableCount = LoadRecord<std::uint32_t>(header, offsetof(XvmdHeader, matrixCount));
  const std::size_t pairsAt = tableAt + 64 * std::size_t{tableCount};
  float rows[4 * 16];
  UINT used = 0;
  for (int i = 0; i < matrices && i < 4; ++i) {
    const std::uint16_t entry = record.palette[i];
    if (entry == 0) break;
    const XvmdPalettePair pair =
        LoadRecord<XvmdPalettePair>(header, pairsAt + 4 * std::size_t{entry});
    if (pair.first == pair.second)
      Transposed(node->bones[pair.first], rows + 16 * used);
    else
      TransposedProduct(LoadRecord<Mat4>(header, tableAt + 64 * std::size_t{entry}),
                        node->bones[pair.second], rows + 16 * used);
    ++used;
  }
  // One upload for the palette's matrices before its ending 0.
  if (used) g_Device->SetVertexShaderConstantF(kRegObjectMatrices, rows, 4 * used);
  SelectVertexShaderVariant(vertexPreset, 0);
  DrawGroupRecords(model, group, record);
}

}  // namespace

void RegisterModelShaderPrograms() {
  for (int row = 0; row < kBlendPresetCount; ++row)
    for (int format = 0; format < kVertexFormatCount; ++format)
      RegisterProgram(RowProgramName(row, format), ShaderKind::Vertex, kVertexVersion,
                      VertexSource(RowShader(row, format)));
  for (int i = 0; i < kFurtherShaderCount; ++i)
    RegisterProgram(FurtherProgramName(i), ShaderKind::Vertex, kVertexVersion,
                    VertexSource(kFurtherShaders[i]));
  for (int preset = 1; preset <= kPixelShaderCount; ++preset)
    RegisterProgram(PixelProgramName(preset), ShaderKind::Pixel, kPixelVersions[preset - 1],
                    PixelSource(preset));
}

int CreateModelShaderSet() {
  IDirect3DDevice9* device = g_Device;
  if (!device) return 0;
  RegisterModelShaderPrograms();
  for (int i = 0; i < kModelDeclarationCount; ++i) {
    if (g_declarations[i]) continue;
    const std::vector<D3DVERTEXELEMENT9> elements = DeclarationElements(i);
    device->CreateVertexDeclaration(elements.data(), &g_declarations[i]);
  }
  for (int row = 0; row < kBlendPresetCount; ++row)
    for (int format = 0; format < kVertexFormatCount; ++format)
      if (!CreateShader(device, kVertexVersion, RowProgramName(row, format),
                        &g_rowShaders[row][format]))
        return 0;
  for (int i = 0; i < kFurtherShaderCount; ++i)
    CreateShader(device, kVertexVersion, FurtherProgramName(i), &g_furtherShaders[i]);
  D3DCAPS9 caps{};
  device->GetDeviceCaps(&caps);
  for (int preset = 1; preset <= kPixelShaderCount; ++preset) {
    const DWORD version = kPixelVersions[preset - 1];
    if (version >= D3DPS_VERSION(2, 0) && caps.PixelShaderVersion < D3DPS_VERSION(2, 0)) continue;
    if (!CreateShader(device, version, PixelProgramName(preset), &g_pixelShaders[preset - 1]))
      return 0;
  }
  for (IDirect3DVertexShader9*& s : g_currentRow) s = nullptr;
  g_blendPreset = g_vertexPreset = g_pixelPreset = -1;
  g_variant = 0;
  return 1;
}

void ReleaseModelShaderSet() {
  if (g_Device) {
    SetStreamSourceCached(g_Device, nullptr, 0);
    g_Device->SetIndices(nullptr);
    // The bind caches must not name a released object, and the device lets go of them too.
    IDirect3DVertexShader9* vertexShader = nullptr;
    g_Device->GetVertexShader(&vertexShader);
    if (vertexShader) vertexShader->Release();
    if (IsOwnVertexShader(vertexShader)) {
      ClearVertexShader();
      g_Device->SetVertexShader(nullptr);
    }
    IDirect3DPixelShader9* pixelShader = nullptr;
    g_Device->GetPixelShader(&pixelShader);
    if (pixelShader) pixelShader->Release();
    for (IDirect3DPixelShader9* own : g_pixelShaders)
      if (own && own == pixelShader) {
        ClearPixelShader();
        g_Device->SetPixelShader(nullptr);
      }
    IDirect3DVertexDeclaration9* declaration = nullptr;
    g_Device->GetVertexDeclaration(&declaration);
    if (declaration) declaration->Release();
    for (IDirect3DVertexDeclaration9* own : g_declarations)
      if (own && own == declaration) g_Device->SetVertexDeclaration(nullptr);
  }
  for (auto& row : g_rowShaders)
    for (IDirect3DVertexShader9*& s : row) ReleaseSlot(s);
  for (IDirect3DVertexShader9*& s : g_furtherShaders) ReleaseSlot(s);
  for (IDirect3DPixelShader9*& s : g_pixelShaders) ReleaseSlot(s);
  for (IDirect3DVertexDeclaration9*& d : g_declarations) ReleaseSlot(d);
  for (IDirect3DVertexShader9*& s : g_currentRow) s = nullptr;
  g_blendPreset = g_vertexPreset = g_pixelPreset = -1;
  g_variant = 0;
}

void InvalidateShaderPresetCache(std::uint32_t flags) {
  if (flags & 1) g_blendPreset = -1;
  if (flags & 2) g_vertexPreset = -1;
  if (flags & 4) g_pixelPreset = -1;
}

int SelectShaderPreset(int blend, int pixel, int keepBlend) {
  if (pixel >= 0 && pixel <= kPixelShaderCount) {
    // The library's cache makes a repeated pixel shader cost no device call.
    if (pixel == 0)
      ClearPixelShader();
    else
      SetPixelShaderObject(g_pixelShaders[pixel - 1]);
    g_pixelPreset = pixel;
  }
  if (keepBlend || blend == g_blendPreset || blend == kBlendPresetKeep) return 1;
  g_blendPreset = blend;
  g_vertexPreset = -1;
  if (blend >= 0 && blend < kBlendPresetCount)
    for (int f = 0; f < kVertexFormatCount; ++f) g_currentRow[f] = g_rowShaders[blend][f];
  return 1;
}

int SelectVertexShaderVariant(int vertexPreset, int variant) {
  if (vertexPreset < 0 || vertexPreset >= kVertexFormatCount || !g_Device) return 0;
  if (variant != 0 && vertexPreset != 2) variant = 0;
  if (vertexPreset == g_vertexPreset && variant == g_variant) return 0;
  g_vertexPreset = vertexPreset;
  g_variant = variant;
  const bool target = IsRenderTargetTextureActive();
  SetVertexDeclarationCached(g_Device,
                             g_declarations[vertexPreset + (target ? kVertexFormatCount : 0)]);
  IDirect3DVertexShader9* shader = nullptr;
  if (variant == 0)
    shader = target ? g_furtherShaders[2 + vertexPreset] : g_currentRow[vertexPreset];
  else if (target)
    shader = g_furtherShaders[variant == 1 ? 5 : 6];
  else if (g_blendPreset == 6)
    shader = g_furtherShaders[variant == 1 ? 7 : 8];
  else
    shader = g_furtherShaders[variant == 1 ? 0 : 1];
  SetVertexShaderObject(shader);
  return 1;
}

void DrawModelGeometry(DrawNode* node, TextureSet* set, ModelInstance* model, int pass) {
  model = DrawnModel(node, model);
  if (!model) return;
  if (g_blendPreset == 2) {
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
  const bool bindTextures = set && !IsRenderTargetTextureActive();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto group = LoadRecord<std::uint32_t>(groupOffsets, 4 * std::size_t{i});
    const XvmdDrawGroup record = LoadRecord<XvmdDrawGroup>(model->header, group);
    const bool fourBones = (record.flags & kGroupFourBones) != 0;
    if ((pass == kDrawWithoutFourBones && fourBones) || (pass == kDrawFourBonesOnly && !fourBones))
      continue;
    if (bindTextures) {
      if (record.flags & kGroupTextured)
        SelectTextureSetCell(set, model->textureId + node->textureRow + (record.textureCell & 0xFF),
                             node->textureColumn + (record.textureCell >> 8));
      else
        SelectTextureSetCell(set, -1, 0);
    }
    if (fourBones)
      DrawSkinned(node, model, group, record, 4, 2);
    else if (record.flags & kGroupTwoBones)
      DrawSkinned(node, model, group, record, 2, 1);
    else
      DrawRigid(node, model, group, record);
  }
}

void DrawRigidGroup(DrawNode* node, ModelInstance* model, std::uint32_t group) {
  model = DrawnModel(node, model);
  if (model) DrawRigid(node, model, group, LoadRecord<XvmdDrawGroup>(model->header, group));
}

void DrawSkinnedGroup(DrawNode* node, ModelInstance* model, std::uint32_t group, int matrices,
                      int vertexPreset) {
  model = DrawnModel(node, model);
  if (model)
    DrawSkinned(node, model, group, LoadRecord<XvmdDrawGroup>(model->header, group), matrices,
                vertexPreset);
}

int GetBlendPreset() { return g_blendPreset; }
int GetVertexPreset() { return g_vertexPreset; }
int GetPixelPreset() { return g_pixelPreset; }
int GetVertexVariant() { return g_variant; }

IDirect3DVertexShader9* GetModelRowShader(int blendPreset, int vertexFormat) {
  if (blendPreset < 0 || blendPreset >= kBlendPresetCount || vertexFormat < 0 ||
      vertexFormat >= kVertexFormatCount)
    return nullptr;
  return g_rowShaders[blendPreset][vertexFormat];
}

IDirect3DVertexShader9* GetModelFurtherShader(int index) {
  return index >= 0 && index < kFurtherShaderCount ? g_furtherShaders[index] : nullptr;
}

IDirect3DPixelShader9* GetModelPixelShader(int pixelPreset) {
  return pixelPreset >= 1 && pixelPreset <= kPixelShaderCount ? g_pixelShaders[pixelPreset - 1]
                                                              : nullptr;
}

IDirect3DVertexDeclaration9* GetModelDeclaration(int index) {
  return index >= 0 && index < kModelDeclarationCount ? g_declarations[index] : nullptr;
}
