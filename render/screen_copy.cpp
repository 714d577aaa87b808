/*
 * Keeps one render-target texture with its top surface and draws it back over the frame as a
 * full-screen quad in two ways: as the afterimage, weighted by the vertex alpha, and as the
 * composite, weighted by the alpha already in the frame. CreateScreenCopyTexture must have
 * succeeded before a request can be raised or either quad is drawn. The three starts overwrite one
 * shared intensity, which each drawn view-frame uses and then lowers. For the composite the alpha
 * channel has to be cleared and written first, which the alpha fills do without the texture.
 */
#include "render/screen_copy.h"

#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "render/effect_render_states.h"

namespace {

// Each pointer holds its own reference, and after any create or release the two are either both
// set or both null.
IDirect3DTexture9* g_copyTexture = nullptr;
IDirect3DSurface9* g_copySurface = nullptr;
std::uint32_t g_copyRequest = 0;
std::uint8_t g_afterimage = 0;  // 0 off

struct AlphaVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
};
static_assert(sizeof(AlphaVertex) == 20);
struct CopyVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(CopyVertex) == 28);

// Opaque black, so the blend works with a source alpha of 1. The zeros are the fixed edges;
// FillDestinationAlpha writes just the right and bottom edges.
AlphaVertex g_alphaQuad[4] = {{0, 0, 1, 1, 0xFF000000u},
                              {0, 0, 1, 1, 0xFF000000u},
                              {0, 0, 1, 1, 0xFF000000u},
                              {0, 0, 1, 1, 0xFF000000u}};

float Width() { return static_cast<float>(CurrentAppView().backBufferWidth); }
float Height() { return static_cast<float>(CurrentAppView().backBufferHeight); }

// The corners run clockwise from the top left, as the triangle fan needs. The texture coordinates
// span 0 to 1, so the copy fills the back buffer even if their sizes differ.
void BuildCopyQuad(CopyVertex (&q)[4], float z, std::uint32_t colour) {
  const float w = Width(), h = Height();
  q[0] = {0, 0, z, 1, colour, 0, 0};
  q[1] = {w, 0, z, 1, colour, 1, 0};
  q[2] = {w, h, z, 1, colour, 1, 1};
  q[3] = {0, h, z, 1, colour, 0, 1};
}

// Texture stage 0 for the copy: its colour as it is (grey 0x80 doubled), the vertex alpha.
void SetCopyStageStates(IDirect3DDevice9* d) {
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

}  // namespace

void CreateScreenCopyTexture(IDirect3DDevice9* device, D3DFORMAT format, UINT width, UINT height) {
  ReleaseScreenCopyTexture();
  // A new texture holds no frame yet, so a request from before does not carry over.
  g_copyRequest = 0;
  if (!device) return;
  if (FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                   &g_copyTexture, nullptr)) ||
      !g_copyTexture || FAILED(g_copyTexture->GetSurfaceLevel(0, &g_copySurface))) {
    // The surface call may have failed, so its pointer is nulled before the release below, which
    // then frees just the texture.
    g_copySurface = nullptr;
    ReleaseScreenCopyTexture();
  }
}

// Nulling the pointers makes a second call do nothing. The texture is in the default pool, so it
// has to be released before the device can be reset.
void ReleaseScreenCopyTexture() {
  if (g_copySurface) g_copySurface->Release();
  if (g_copyTexture) g_copyTexture->Release();
  g_copySurface = nullptr;
  g_copyTexture = nullptr;
}

IDirect3DTexture9* GetScreenCopyTexture() { return g_copyTexture; }
IDirect3DSurface9* GetScreenCopySurface() { return g_copySurface; }

std::uint32_t IsScreenCopyRequested() { return g_copyRequest; }

void SetScreenCopyRequest(std::uint32_t value) {
  // Without a copy to write, the request stays lowered.
  g_copyRequest = g_copyTexture && g_copySurface ? value : 0;
}

void CopyToScreenCopySurface(IDirect3DDevice9* device, IDirect3DSurface9* source) {
  if (!device || !source || !g_copySurface) return;
  device->StretchRect(source, nullptr, g_copySurface, nullptr, D3DTEXF_LINEAR);
}

void ResetScreenCopyState() { g_afterimage = 0; }
void StartScreenAfterimageFull() { g_afterimage = kAfterimageFull; }
void StartScreenAfterimageHalf() { g_afterimage = kAfterimageHalf; }
void StartScreenAfterimageStrong() { g_afterimage = kAfterimageStrong; }
std::uint8_t GetScreenAfterimageIntensity() { return g_afterimage; }

bool IsScreenAfterimageActive(int view) { return g_afterimage != 0 && (view == 0 || view == 4); }

void DrawAfterimageForView(int view, std::uint32_t, int lag) {
  if (!IsScreenAfterimageActive(view)) return;
  // Drawing comes before the decay, so a start at 128 shows its first frame at 128 and its second
  // at 124.
  DrawScreenAfterimage(lag, g_afterimage);
  // Kept as the game has it: the pulse decays once per drawn view-frame, not per tick.
  g_afterimage = g_afterimage > 4 ? static_cast<std::uint8_t>(g_afterimage - 4) : 0;
}

void DrawScreenAfterimage(int lag, int intensity) {
  IDirect3DDevice9* d = g_Device;
  if (!d || !g_copyTexture) return;
  const int ticks = 6 - (lag < 6 ? lag : 6);
  // Each tick of lag takes a sixth off: intensity 128 gives 128 at lag 0 and 85 at lag 2 (4/6 of
  // 128, truncated). From lag 6 on the alpha is 0, yet the quad is still drawn.
  const auto a = static_cast<std::uint32_t>(static_cast<int>(
                     static_cast<float>(ticks) * 0.16666667f * static_cast<float>(intensity))) &
                 0xFF;
  CopyVertex quad[4];
  BuildCopyQuad(quad, kEffectScreenFrontDepth, a << 24 | 0x808080);
  SetCopyStageStates(d);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  // The quad covers the whole screen, so writing its depth would wipe out the scene's.
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  AppDrawScreenCopyQuad(quad, kEffectBlendAlphaToo);
  // The stage states above were set directly, so the cached preset no longer describes the device.
  ResetBlendPresetCache();
}

void FillDestinationAlpha(int add) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  const float w = Width(), h = Height();
  g_alphaQuad[1].x = g_alphaQuad[2].x = w;
  g_alphaQuad[2].y = g_alphaQuad[3].y = h;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // With both factors one, adding saturates the alpha at 1, and the reversed subtraction
  // (destination minus source) brings it down to 0, whatever was there.
  d->SetRenderState(D3DRS_BLENDOP, add ? D3DBLENDOP_ADD : D3DBLENDOP_REVSUBTRACT);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  SetVertexDeclarationCached(d, g_DeclScreenColor);
  d->SetTexture(0, nullptr);
  ClearVertexShader();
  d->SetVertexShader(nullptr);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, g_alphaQuad, sizeof(AlphaVertex));
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Back to all four channels; otherwise later draws would write nothing but alpha.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void ClearDestinationAlpha() {
  FillDestinationAlpha(0);
  ResetBlendPresetCache();
}

void CompositeScreenCopy() {
  IDirect3DDevice9* d = g_Device;
  if (!d || !g_copyTexture) return;
  CopyVertex quad[4];
  BuildCopyQuad(quad, 1.0f, 0xFF808080u);
  SetCopyStageStates(d);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  AppDrawScreenCopyQuad(quad, kEffectBlendByDestAlpha);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  // SetCopyStageStates left stage 0 passing the vertex alpha alone; from here its alpha is a
  // doubled product again.
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  ResetBlendPresetCache();
}
