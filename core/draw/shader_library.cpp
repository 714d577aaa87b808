/*
 * Turns tables of shader descriptions and shared GLSL text into Direct3D 9 shader objects and
 * binds them through a small cache. CreateShaderLibrary registers each program under a name, then
 * makes the declarations and shaders on g_Device; after that the shader binds skip a shader that
 * is already current. While g_libraryDevice is null, before creation and after
 * ReleaseShaderLibrary, these binds do nothing and return 0. The cache only knows binds made
 * through these functions, so a shader set on the device directly would leave it out of date.
 */
#include "core/draw/shader_library.h"

#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "platform/d3d9/shader_registry.h"

extern const char kShaderLibraryVertexGlsl[];
extern const char kShaderLibraryPixelGlsl[];

namespace {

using namespace shader_maths;
using platform::d3d9::FindShaderProgram;
using platform::d3d9::MakeShaderByteCode;
using platform::d3d9::RegisterShaderProgram;
using platform::d3d9::ShaderKind;

constexpr DWORD kVertexVersion = D3DVS_VERSION(1, 1);
constexpr DWORD kPixelVersions[kPixelShaderCount] = {D3DPS_VERSION(1, 1), D3DPS_VERSION(2, 0),
                                                     D3DPS_VERSION(2, 0)};

IDirect3DDevice9* g_libraryDevice = nullptr;
// One slot per shader id, so ids with the same layout each own a declaration; null means not made
// yet.
IDirect3DVertexDeclaration9* g_declarations[kVertexShaderCount];
IDirect3DVertexShader9* g_vertexShaders[kVertexShaderCount];
IDirect3DPixelShader9* g_pixelShaders[kPixelShaderCount];
IDirect3DVertexShader9* g_boundVertexShader = nullptr;
IDirect3DPixelShader9* g_boundPixelShader = nullptr;

D3DVERTEXELEMENT9 Element(WORD offset, D3DDECLTYPE type, D3DDECLUSAGE usage, BYTE index = 0) {
  return {0,    offset, static_cast<BYTE>(type), D3DDECLMETHOD_DEFAULT, static_cast<BYTE>(usage),
          index};
}

// The elements of layouts L1..L10 (a gap reads a wider vertex without its colour or normal).
std::vector<D3DVERTEXELEMENT9> LayoutElements(Layout layout) {
  const auto position = Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION);
  auto colour = [](WORD at, BYTE index = 0) {
    return Element(at, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, index);
  };
  auto uv = [](WORD at, BYTE index = 0) {
    return Element(at, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, index);
  };
  const auto normal = Element(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL);
  std::vector<D3DVERTEXELEMENT9> e;
  switch (layout) {
    case Layout::L1:
      e = {position, colour(12), uv(16)};
      break;
    case Layout::L2:
      e = {position, colour(12), colour(16, 1), uv(20), uv(28, 1)};
      break;
    case Layout::L3:
      e = {position, uv(16)};
      break;
    case Layout::L4:
      e = {position, normal, colour(24), uv(28)};
      break;
    // In an L4 vertex the position takes 12 bytes, the normal 12 and the colour 4, which puts the
    // texture coordinates at 28; L5 reads them there and skips what lies between.
    case Layout::L5:
      e = {position, uv(28)};
      break;
    case Layout::L6:
      e = {position, colour(12), uv(16), uv(24, 1), uv(32, 2)};
      break;
    case Layout::L7:
      e = {position, uv(16), uv(24, 1), uv(32, 2)};
      break;
    case Layout::L8:
      e = {position, normal, colour(24), uv(28), uv(36, 1), uv(44, 2)};
      break;
    case Layout::L9:
      e = {position, uv(28), uv(36, 1), uv(44, 2)};
      break;
    case Layout::L10:
      e = {position, colour(12)};
      break;
  }
  // CreateVertexDeclaration gets no count and reads up to this end mark.
  e.push_back(D3DDECL_END());
  return e;
}

std::string VertexProgramName(int id) { return "library.vs." + std::to_string(id); }
std::string PixelProgramName(int id) { return "library.ps." + std::to_string(id); }

// Writes each flag as 1 or 0 rather than leaving it undefined, so the GLSL can test values. With
// only kReceiver set, the text ends in RECEIVER 1 and four flags at 0. The final newline keeps the
// GLSL that follows on its own line.
std::string VertexDefines(const VertexShaderInfo& s) {
  auto flag = [&](const char* name, unsigned bit) {
    return std::string("#define ") + name + ((s.extras & bit) ? " 1\n" : " 0\n");
  };
  return "#define TRANSFORM " + std::to_string(static_cast<int>(s.transform)) +
         "\n#define COLOUR " + std::to_string(static_cast<int>(s.colour)) + "\n#define FOG " +
         std::to_string(static_cast<int>(s.fog)) + "\n" + flag("RECEIVER", kReceiver) +
         flag("CASTER_COLOUR", kCasterColour) + flag("PASS_TEX1", kPassTex1) +
         flag("SCROLL_TEX", kScrollTex) + flag("POSITION_OFFSET", kPositionOffset);
}

template <class T>
void ReleaseSlot(T*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

}  // namespace

// Names already registered are skipped, so creating the library again after a release registers
// nothing twice. The defines stand before the shared text because the preprocessor must have seen
// them first.
void RegisterShaderLibraryPrograms() {
  for (int i = 0; i < kVertexShaderCount; ++i) {
    const std::string name = VertexProgramName(i);
    if (FindShaderProgram(name)) continue;
    RegisterShaderProgram({name, ShaderKind::Vertex, kVertexVersion,
                           VertexDefines(kVertexShaders[i]) + kShaderLibraryVertexGlsl});
  }
  for (int i = 0; i < kPixelShaderCount; ++i) {
    const std::string name = PixelProgramName(i);
    if (FindShaderProgram(name)) continue;
    RegisterShaderProgram(
        {name, ShaderKind::Pixel, kPixelVersions[i],
         "#define PIXEL_SHADER " + std::to_string(i) + "\n" + kShaderLibraryPixelGlsl});
  }
}

// Fills empty slots only, so a call after a partial failure carries on from what exists. Returns 0
// without a device or at the first shader that fails; shaders made before that stay until
// ReleaseShaderLibrary.
int CreateShaderLibrary() {
  g_libraryDevice = g_Device;
  if (!g_libraryDevice) return 0;
  RegisterShaderLibraryPrograms();
  for (int i = 0; i < kVertexShaderCount; ++i) {
    const std::vector<D3DVERTEXELEMENT9> elements = LayoutElements(kVertexShaders[i].layout);
    if (!g_declarations[i])
      g_libraryDevice->CreateVertexDeclaration(elements.data(), &g_declarations[i]);
    if (g_vertexShaders[i]) continue;
    const std::vector<DWORD> code = MakeShaderByteCode(kVertexVersion, VertexProgramName(i));
    if (FAILED(g_libraryDevice->CreateVertexShader(code.data(), &g_vertexShaders[i]))) return 0;
  }
  D3DCAPS9 caps{};
  g_libraryDevice->GetDeviceCaps(&caps);
  for (int i = 0; i < kPixelShaderCount; ++i) {
    // Not an error: the slot stays null, creation can still return 1, and SetPixelShaderById with
    // this id then binds no pixel shader.
    if (kPixelVersions[i] >= D3DPS_VERSION(2, 0) && caps.PixelShaderVersion < D3DPS_VERSION(2, 0))
      continue;
    if (g_pixelShaders[i]) continue;
    const std::vector<DWORD> code = MakeShaderByteCode(kPixelVersions[i], PixelProgramName(i));
    if (FAILED(g_libraryDevice->CreatePixelShader(code.data(), &g_pixelShaders[i]))) return 0;
  }
  return 1;
}

void ReleaseShaderLibrary() {
  // A shader made later may take a released one's address: a cache that still named it
  // would skip that bind. The device lets go of the released ones too.
  if (g_libraryDevice) {
    if (g_boundVertexShader) g_libraryDevice->SetVertexShader(nullptr);
    if (g_boundPixelShader) g_libraryDevice->SetPixelShader(nullptr);
  }
  g_boundVertexShader = nullptr;
  g_boundPixelShader = nullptr;
  for (int i = 0; i < kVertexShaderCount; ++i) {
    ReleaseSlot(g_vertexShaders[i]);
    ReleaseSlot(g_declarations[i]);
  }
  for (IDirect3DPixelShader9*& shader : g_pixelShaders) ReleaseSlot(shader);
  // The device goes next (display-mode change, clean-up); binds wait for a new library.
  g_libraryDevice = nullptr;
}

// An id outside the table unbinds the shader. For a valid id the declaration is set together with
// the shader, and neither is touched when that shader is already bound.
HRESULT SetVertexShaderById(int id) {
  if (id < 0 || id >= kVertexShaderCount) {
    if (!g_boundVertexShader || !g_libraryDevice) return 0;
    g_boundVertexShader = nullptr;
    return g_libraryDevice->SetVertexShader(nullptr);
  }
  IDirect3DVertexShader9* shader = g_vertexShaders[id];
  if (shader == g_boundVertexShader || !g_libraryDevice) return 0;
  SetVertexDeclarationCached(g_libraryDevice, g_declarations[id]);
  g_boundVertexShader = shader;
  return g_libraryDevice->SetVertexShader(shader);
}

// Takes any shader, not just one of the library's, and leaves the vertex declaration to the
// caller.
HRESULT SetVertexShaderObject(IDirect3DVertexShader9* shader) {
  if (shader == g_boundVertexShader || !g_libraryDevice) return 0;
  g_boundVertexShader = shader;
  return g_libraryDevice->SetVertexShader(shader);
}

void ClearVertexShader() { SetVertexShaderObject(nullptr); }

HRESULT SetPixelShaderById(int id) {
  return SetPixelShaderObject(id >= 0 && id < kPixelShaderCount ? g_pixelShaders[id] : nullptr);
}

HRESULT SetPixelShaderObject(IDirect3DPixelShader9* shader) {
  if (shader == g_boundPixelShader || !g_libraryDevice) return 0;
  g_boundPixelShader = shader;
  return g_libraryDevice->SetPixelShader(shader);
}

void ClearPixelShader() { SetPixelShaderObject(nullptr); }

// Table fog is switched off so that the fog factor comes from the vertex stage, and the four
// values go to vertex constant 68. Works on g_Device, so it does not depend on the library having
// been created.
void SetShaderFogConstant(float nearClamp, float step, float bias, float scale) {
  if (!g_Device) return;
  const float c68[4] = {nearClamp, step, bias, scale};
  g_Device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  g_Device->SetVertexShaderConstantF(68, c68, 1);
  g_Device->SetRenderState(D3DRS_FOGENABLE, TRUE);
}

// The pointer stays owned by the library and no reference is added; it is null for an id out of
// range or a shader not made.
IDirect3DVertexShader9* GetLibraryVertexShader(int id) {
  return id >= 0 && id < kVertexShaderCount ? g_vertexShaders[id] : nullptr;
}
IDirect3DVertexDeclaration9* GetLibraryDeclaration(int id) {
  return id >= 0 && id < kVertexShaderCount ? g_declarations[id] : nullptr;
}
IDirect3DPixelShader9* GetLibraryPixelShader(int id) {
  return id >= 0 && id < kPixelShaderCount ? g_pixelShaders[id] : nullptr;
}
