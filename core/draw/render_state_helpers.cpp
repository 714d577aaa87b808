/*
 * Sets up Direct3D 9 state for the drawing code: vertex declarations, vertex shader constants,
 * groups of render states, texture bindings and a screen-space quad. Nearly everything goes
 * straight to g_Device, and without a device those functions do nothing. Light, fog and camera
 * values come from hooks that SetViewValueHooks installs, so it has to run before the functions
 * that read them. State groups are tables of StateSet rows that Apply sends in order, and a later
 * group overrides an earlier one. The two texture caches skip repeated bindings by comparing with
 * their own records, not with the device.
 */
#include "core/draw/render_state_helpers.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "core/app_view.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_registry.h"
#include "core/draw/texture_sets.h"

// Null until CreateVertexDeclarations runs. Each pointer owns one reference, which
// ReleaseVertexDeclarations gives back.
IDirect3DVertexDeclaration9 *g_DeclWorldColor, *g_DeclWorldNormalColorUv, *g_DeclWorldColorUv,
    *g_DeclScreenColorUv, *g_DeclScreenColor, *g_DeclScreenUv, *g_DeclScreen;

namespace {

ViewValueHooks g_viewValues;

// Every element reads from stream 0 with usage index 0; the offset is in bytes from the start of
// the vertex.
D3DVERTEXELEMENT9 Element(WORD offset, D3DDECLTYPE type, D3DDECLUSAGE usage) {
  return {0, offset, static_cast<BYTE>(type), D3DDECLMETHOD_DEFAULT, static_cast<BYTE>(usage), 0};
}

void CreateDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9** slot,
                       std::initializer_list<D3DVERTEXELEMENT9> elements) {
  // A filled slot is kept, so creating twice leaks nothing. To rebuild the declarations, for
  // instance on a new device, release them first.
  if (*slot || !device) return;
  std::vector<D3DVERTEXELEMENT9> list(elements);
  // Direct3D finds the end of the array by this marker, and an initializer list cannot grow, hence
  // the copy into a vector.
  list.push_back(D3DDECL_END());
  device->CreateVertexDeclaration(list.data(), slot);
}

// Clearing the slot lets a later CreateDeclaration fill it again and makes a second release
// harmless.
void ReleaseDeclaration(IDirect3DVertexDeclaration9** slot) {
  if (*slot) (*slot)->Release();
  *slot = nullptr;
}

}  // namespace

void CreateVertexDeclarations(IDirect3DDevice9* d) {
  CreateDeclaration(d, &g_DeclWorldColor,
                    {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                     Element(12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR)});
  // Position and normal take 12 bytes each and the colour 4, so the texture coordinates start at
  // 28 and a vertex is 36 bytes long.
  CreateDeclaration(d, &g_DeclWorldNormalColorUv,
                    {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                     Element(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL),
                     Element(24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR),
                     Element(28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  CreateDeclaration(d, &g_DeclWorldColorUv,
                    {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                     Element(12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR),
                     Element(16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  // POSITIONT marks positions that are already in screen space, with the reciprocal of w as fourth
  // float. The layout is the 28-byte Vertex of DrawScreenQuad.
  CreateDeclaration(d, &g_DeclScreenColorUv,
                    {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT),
                     Element(16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR),
                     Element(20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  CreateDeclaration(d, &g_DeclScreenColor,
                    {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT),
                     Element(16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR)});
  CreateDeclaration(d, &g_DeclScreenUv,
                    {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT),
                     Element(16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  CreateDeclaration(d, &g_DeclScreen, {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT)});
}

void ReleaseVertexDeclarations(IDirect3DDevice9* device) {
  ReleaseDeclaration(&g_DeclScreenColorUv);
  ReleaseDeclaration(&g_DeclScreenColor);
  ReleaseDeclaration(&g_DeclScreenUv);
  ReleaseDeclaration(&g_DeclScreen);
  ReleaseDeclaration(&g_DeclWorldNormalColorUv);
  ReleaseDeclaration(&g_DeclWorldColorUv);
  ReleaseDeclaration(&g_DeclWorldColor);
  if (device) device->SetVertexDeclaration(nullptr);
}

HRESULT SetVertexDeclarationCached(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* decl) {
  IDirect3DVertexDeclaration9* current = nullptr;
  device->GetVertexDeclaration(&current);
  // GetVertexDeclaration adds a reference, and keeping it would leak one per call. Afterwards the
  // pointer is only compared, never followed.
  if (current) current->Release();
  // 0 is the Direct3D success code, the same answer as for a declaration that was really set.
  if (current == decl) return 0;
  return device->SetVertexDeclaration(decl);
}

HRESULT SetStreamSourceCached(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer,
                              UINT stride) {
  IDirect3DVertexBuffer9* current = nullptr;
  UINT offset = 0, currentStride = 0;
  device->GetStreamSource(0, &current, &offset, &currentStride);
  // GetStreamSource also adds a reference to the buffer it returns, so it is given back before the
  // comparison.
  if (current) current->Release();
  if (current == buffer) return 0;
  return device->SetStreamSource(0, buffer, 0, stride);
}

void SetScissorRectInclusive(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom) {
  if (!g_Device) return;
  // A RECT excludes its right and bottom edges, so one is added to each: 0, 0, 639, 479 becomes a
  // rectangle of 640 by 480 pixels.
  RECT r{left, top, right + 1, bottom + 1};
  g_Device->SetScissorRect(&r);
}

std::uint32_t MoveMemoryBlock(void* destination, const void* source, std::uint32_t length) {
  // memmove allows the two blocks to overlap. With length 0 neither pointer is used.
  if (length) std::memmove(destination, source, length);
  return length;
}

// ---- constant uploads

namespace {

// Does not check g_Device; the public functions that lead here do so first.
void SetRegisters(UINT first, const float* data, UINT count) {
  g_Device->SetVertexShaderConstantF(first, data, count);
}
// Passes the address of x as four floats, so Vec4 must keep x, y, z and w next to each other in
// that order.
void SetRegister(UINT r, const Vec4& v) { SetRegisters(r, &v.x, 1); }
// Row-vector matrices go up as columns: register r holds column r.
void SetMatrixRegisters(UINT first, const Mat4& m) {
  // With this layout the shader gets each output component as one dot product of the position with
  // a register. The x translation m[3][0], for example, lands in t[3], the w of the first
  // register.
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r * 4 + c] = m.m[c][r];
  SetRegisters(first, t, 4);
}

}  // namespace

void UploadViewShaderConstants(const ViewTransform* view) {
  if (!g_Device || !view) return;
  if (IsRenderTargetTextureActive()) {
    // The light camera of a target pass is placed just before: multiply now.
    SetMatrixRegisters(kRegViewProjection, MatrixMultiply(view->view, view->projection));
    return;
  }
  const Mat4& v = view->view;
  // The third column of the view matrix: its dot product with a world position gives the depth in
  // view space.
  SetRegister(kRegViewDepthRow, {v.m[0][2], v.m[1][2], v.m[2][2], v.m[3][2]});
  SetMatrixRegisters(kRegViewProjection, view->viewProjection);
}

void UploadLightSetConstants(const LightSet* lightSet) {
  if (!g_Device || !lightSet) return;
  // Slots 0 to 2 hold the light vectors, slots 3 to 5 the colours of the same lights, and slot 6
  // the ambient value.
  for (UINT i = 0; i < 3; ++i) {
    SetRegister(kRegLightVectors + i, lightSet->slots[i]);
    SetRegister(kRegLightColours + i, lightSet->slots[3 + i]);
  }
  SetRegister(kRegAmbient, lightSet->slots[6]);
}

void SetVertexShaderMatrix(int index, const Mat4& matrix) {
  if (!g_Device || index < 0 || index > 3) return;
  // Each matrix fills four registers, so index 2 starts 8 registers after kRegObjectMatrices.
  // Indices outside 0 to 3 are ignored.
  SetMatrixRegisters(kRegObjectMatrices + 4 * static_cast<UINT>(index), matrix);
}

void SetShaderAmbientFromLightPreset(int preset, float alpha) {
  if (!g_Device) return;
  // Without a hook the vector stays zero. The alpha is written after the hook has run, so whatever
  // the hook puts in w is lost.
  Vec4 v{};
  if (g_viewValues.lightPresetDirection) g_viewValues.lightPresetDirection(&v, preset);
  v.w = alpha;
  SetRegister(kRegAmbient, v);
}

void SetShaderColourFromLightPreset(std::uint32_t flags, int preset, float alpha) {
  if (!g_Device) return;
  Vec4 v{};
  if (g_viewValues.lightPresetColour) g_viewValues.lightPresetColour(flags, &v, preset);
  v.w = alpha;
  // This is the register that UploadLightSetConstants and SetShaderAmbientFromLightPreset also
  // write, so the last call before a draw wins.
  SetRegister(kRegAmbient, v);
}

void SetViewFogShaderConstants(int view) {
  if (!g_Device) return;
  const ViewFog fog = GetViewFogValues(view);
  SetShaderFogConstant(fog.nearDistance, 1.0f / 255.0f, fog.bias, fog.scale);
  // The channels are shifted without masking, so each must fit in 8 bits: 0x10, 0x20, 0x30 gives
  // 0xFF102030.
  g_Device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u | fog.r << 16 | fog.g << 8 | fog.b);
}

// Replaces the whole set, so a hook left empty in the new set is no longer called, even if the old
// set had it.
void SetViewValueHooks(const ViewValueHooks& hooks) { g_viewValues = hooks; }

ViewFog GetViewFogValues(int view) {
  ViewFog fog;
  if (g_viewValues.fog) g_viewValues.fog(view, &fog);
  return fog;
}

// Camera 0 is the answer when no hook is installed.
std::int32_t GetCurrentViewCamera() {
  return g_viewValues.currentCamera ? g_viewValues.currentCamera() : 0;
}

void GetViewCameraEye(int camera, Vec4* out) {
  // Without a hook `out` is left as it was, so the caller should fill it beforehand.
  if (g_viewValues.cameraEye) g_viewValues.cameraEye(camera, out);
}

void UploadCameraShaderConstants(int camera) {
  if (g_viewValues.uploadCameraConstants) g_viewValues.uploadCameraConstants(camera);
}

// ---- state groups

namespace {

// One row of a state table. `state` holds the enum value of whichever kind the row has; a Texture
// row ignores both `state` and `value` and unbinds its stage.
struct StateSet {
  enum Kind : std::uint8_t { Render, Stage, Sampler, Texture } kind;
  std::uint8_t unit;
  DWORD state;
  DWORD value;
};

constexpr StateSet R(D3DRENDERSTATETYPE s, DWORD v) { return {StateSet::Render, 0, s, v}; }
constexpr StateSet T(std::uint8_t stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) {
  return {StateSet::Stage, stage, s, v};
}
constexpr StateSet S(std::uint8_t sampler, D3DSAMPLERSTATETYPE s, DWORD v) {
  return {StateSet::Sampler, sampler, s, v};
}
constexpr StateSet NoTexture(std::uint8_t stage) { return {StateSet::Texture, stage, 0, 0}; }

// The row count is taken from the array type, so a table can grow without a separate length.
// Callers check g_Device first.
template <std::size_t N>
void Apply(const StateSet (&states)[N]) {
  for (const StateSet& s : states) {
    switch (s.kind) {
      case StateSet::Render:
        g_Device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value);
        break;
      case StateSet::Stage:
        g_Device->SetTextureStageState(s.unit, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state),
                                       s.value);
        break;
      case StateSet::Sampler:
        g_Device->SetSamplerState(s.unit, static_cast<D3DSAMPLERSTATETYPE>(s.state), s.value);
        break;
      case StateSet::Texture:
        g_Device->SetTexture(s.unit, nullptr);
        break;
    }
  }
}

// The result is source * alpha + destination * (1 - alpha), so an alpha of 0x80 mixes the two
// about half and half.
constexpr StateSet kStandardAlphaBlend[] = {
    R(D3DRS_ALPHABLENDENABLE, TRUE), R(D3DRS_BLENDOP, D3DBLENDOP_ADD),
    R(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), R(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)};

// The colour is doubled after the multiplication, so a vertex colour of 0x80 shows the texture at
// about its own brightness. Alpha is not doubled, and disabling stage 1 ends the chain after stage
// 0.
constexpr StateSet kModulateStagePreset[] = {T(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
                                             T(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
                                             T(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X),
                                             T(0, D3DTSS_TEXCOORDINDEX, 0),
                                             S(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR),
                                             S(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
                                             T(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
                                             T(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
                                             T(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
                                             S(0, D3DSAMP_MAXMIPLEVEL, 0),
                                             S(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR),
                                             S(0, D3DSAMP_MIPMAPLODBIAS, 0),
                                             S(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
                                             S(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
                                             T(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
                                             T(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
                                             NoTexture(1)};

// LESSEQUAL lets a second pass over the same geometry draw at equal depth.
constexpr StateSet kModelDepthAndCull[] = {
    R(D3DRS_CULLMODE, D3DCULL_CCW), R(D3DRS_ZENABLE, TRUE), R(D3DRS_ZWRITEENABLE, TRUE),
    R(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), R(D3DRS_ALPHATESTENABLE, TRUE)};

// GREATER rejects pixels equal to the reference, so with reference 0 fully transparent pixels are
// dropped and do not write depth.
constexpr StateSet kModelBlend[] = {
    R(D3DRS_ALPHAFUNC, D3DCMP_GREATER),       R(D3DRS_ALPHABLENDENABLE, TRUE),
    R(D3DRS_BLENDOP, D3DBLENDOP_ADD),         R(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
    R(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), R(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF),
    S(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), S(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
    S(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), S(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP)};

// Meant to go on top of SetDefaultModelStates. Here alpha is doubled as well as colour, unlike in
// kModulateStagePreset.
constexpr StateSet kStageShaderPass[] = {R(D3DRS_ALPHABLENDENABLE, TRUE),
                                         R(D3DRS_BLENDOP, D3DBLENDOP_ADD),
                                         R(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
                                         R(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
                                         R(D3DRS_LIGHTING, FALSE),
                                         R(D3DRS_FOGENABLE, TRUE),
                                         T(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
                                         T(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
                                         T(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X),
                                         T(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
                                         T(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
                                         T(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X)};

}  // namespace

void SetAlphaTestedBlendStates(DWORD alphaRef) {
  if (!g_Device) return;
  // Built on each call because the reference is an argument. GREATEREQUAL lets a pixel equal to
  // the reference pass, so a reference of 0 rejects nothing.
  const StateSet states[] = {R(D3DRS_ALPHABLENDENABLE, TRUE),
                             R(D3DRS_ALPHATESTENABLE, TRUE),
                             R(D3DRS_ALPHAREF, alphaRef),
                             R(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL),
                             R(D3DRS_BLENDOP, D3DBLENDOP_ADD),
                             R(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
                             R(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
                             T(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
                             T(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
                             T(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)};
  Apply(states);
}

void DisableBlendAndStageAlpha() {
  if (!g_Device) return;
  // The alpha test is not touched, so it stays on if SetAlphaTestedBlendStates enabled it.
  g_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void DisableAlphaBlending() {
  if (g_Device) g_Device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

DWORD IsFogEnabled() {
  DWORD on = 0;
  if (g_Device) g_Device->GetRenderState(D3DRS_FOGENABLE, &on);
  return on;
}

void SetStandardAlphaBlend() {
  if (g_Device) Apply(kStandardAlphaBlend);
}

void SetModulateStagePreset() {
  if (g_Device) Apply(kModulateStagePreset);
}

void SetDefaultModelStates(int view, int alphaRefZero) {
  if (!g_Device) return;
  Apply(kModelDepthAndCull);
  // When the flag is 0, the alpha reference set earlier stays in force for the GREATER test.
  if (alphaRefZero) g_Device->SetRenderState(D3DRS_ALPHAREF, 0);
  Apply(kModelBlend);
  const DWORD minFilter = AppTextureFilter();
  // Samplers 0 and 1 get the same filters; only the minification filter follows the application's
  // setting.
  for (std::uint8_t s = 0; s < 2; ++s) {
    const StateSet filters[] = {
        S(s, D3DSAMP_MINFILTER, minFilter), S(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
        S(s, D3DSAMP_MAXMIPLEVEL, 0), S(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR),
        S(s, D3DSAMP_MIPMAPLODBIAS, 0)};
    Apply(filters);
  }
  g_Device->SetTexture(0, nullptr);
  g_Device->SetTexture(1, nullptr);
  SetViewFogShaderConstants(view);
}

void BeginStageShaderPass(int view) {
  if (!g_Device) return;
  // Must come first, because the stage table then overrides part of these states. It also uploads
  // the fog of the view.
  SetDefaultModelStates(view, 1);
  Apply(kStageShaderPass);
  // Views 0 and 1 use light preset 0, and views from 2 upwards use preset 1.
  SetShaderColourFromLightPreset(0, view > 1 ? 1 : 0, 1.0f);
  UploadCameraShaderConstants(view);
  SetVertexShaderById(0);
  // Object matrix 0 becomes the identity, so the shader takes vertex positions as they are.
  SetMatrixRegisters(kRegObjectMatrices, MatrixIdentity());
}

// ---- texture-set cells

int SelectTextureSetCell(TextureSet* set, int group, int frame) {
  if (!set) return 1;
  // Another set has used stage 0 in the meantime, so this set's record no longer holds. For the
  // calls A, B, A with the same cell, the third one binds again.
  if (set != g_LastTextureSet) {
    set->boundGroup = -1;
    g_LastTextureSet = set;
  }
  // Cells come from stage and scene data: one that the set does not hold binds nothing.
  const bool none = group < 0 || (group & 0xFFFF) == 0xFFFF || group >= set->entriesUsed ||
                    !set->entries || frame < 0;
  // The checks in `none` come before the indexing, so a bad group never reaches the entries array.
  const TextureSetGroupEntry* entry = none ? nullptr : &set->entries[group];
  // A palette count of 0 still means one frame: frame 0 is bound, while frame 1 takes the
  // unbinding path below.
  const int frames = entry ? (entry->paletteCount ? entry->paletteCount : 1) : 0;
  if (!entry || frame >= frames || !entry->frames) {
    // Forgetting the group makes the next valid cell bind again, even if it is the one bound
    // before.
    set->boundGroup = -1;
    if (g_Device) g_Device->SetTexture(0, nullptr);
    return 1;
  }
  if (group == set->boundGroup && frame == set->boundFrame) return 1;
  set->entries[group].currentFrame = static_cast<std::uint32_t>(frame);
  if (g_Device) g_Device->SetTexture(0, entry->frames[frame]);
  set->boundGroup = static_cast<std::int16_t>(group);
  set->boundFrame = static_cast<std::int16_t>(frame);
  return 1;
}

// ---- stage texture cache

IDirect3DTexture9** g_StageTextures = nullptr;
// Number of entries in g_StageTextures; BindStageTexture ignores any index from here upwards.
std::uint32_t g_StageTextureCount = 0;

namespace {
std::uint32_t g_stageTextureBound = 0;
bool g_stageTextureForced = false;
}  // namespace

void ResetStageTextureCache() {
  // Call this before the first bind and after code that sets texture 0 directly, such as
  // SetDefaultModelStates. The record starts at index 0 without force, so BindStageTexture would
  // otherwise take texture 0 as already bound.
  g_stageTextureBound = 0;
  g_stageTextureForced = true;
}

void BindStageTexture(std::uint32_t index) {
  // A rejected index leaves the texture, the record and a pending force unchanged.
  if (!g_StageTextures || index >= g_StageTextureCount || !g_Device) return;
  if (g_stageTextureForced || index != g_stageTextureBound)
    g_Device->SetTexture(0, g_StageTextures[index]);
  g_stageTextureForced = false;
  g_stageTextureBound = index;
}

void FreeStageTextureIds() {
  TextureRegistry* registry = GetTextureRegistry();
  // Ids that lie between the two ranges are left registered.
  registry->FreeIdRange(0x1680, 0x2280);
  registry->FreeIdRange(0x2A80, 0x2B00);
}

// ---- screen quad

void DrawScreenQuad(const ScreenQuad* quad) {
  if (!g_Device || !quad) return;
  // The member order must match g_DeclScreenColorUv: position at 0, colour at 16, texture
  // coordinates at 20.
  struct Vertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 28);
  // The depth is used as z and, inverted, as the reciprocal of w, so it must not be 0; a depth of
  // 0.5 gives 2.
  const float z = quad->depth, rhw = 1.0f / quad->depth;
  const float l = static_cast<float>(quad->left), t = static_cast<float>(quad->top),
              r = static_cast<float>(quad->right), b = static_cast<float>(quad->bottom);
  // The corners run around the rectangle, as a fan needs: the triangles are 0-1-2 and 0-2-3.
  // Listing them row by row would leave part of the quad uncovered.
  const Vertex v[4] = {{l, t, z, rhw, quad->colour, quad->leftU, quad->topV},
                       {r, t, z, rhw, quad->colour, quad->rightU, quad->topV},
                       {r, b, z, rhw, quad->colour, quad->rightU, quad->bottomV},
                       {l, b, z, rhw, quad->colour, quad->leftU, quad->bottomV}};
  SetVertexDeclarationCached(g_Device, g_DeclScreenColorUv);
  ClearVertexShader();
  // The vertices are consumed during the call, so a local array is enough. Direct3D clears stream
  // 0 afterwards, which SetStreamSourceCached then sees as a changed buffer.
  g_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
}

// Draws with whatever texture is bound to stage 0, which the caller must have set.
void DrawTexturedQuad(const ScreenQuad* quad) { DrawScreenQuad(quad); }

void DrawTextureSetQuad(const ScreenQuad* quad, std::uint32_t /*unused*/, TextureSet* set) {
  if (!quad) return;
  // A null set leaves the bound texture in place, while a cell the set does not hold unbinds it;
  // the quad is drawn in both cases.
  SelectTextureSetCell(set, quad->group, quad->frame);
  DrawScreenQuad(quad);
}
