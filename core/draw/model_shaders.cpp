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
