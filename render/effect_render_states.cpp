/*
 * Puts the Direct3D 9 device into the states effect drawing needs: a blend set-up picked from a
 * table by kind, and a baseline for culling, depth, alpha test, texture stages and fog. The
 * baseline leaves blending alone, so a draw needs both calls. The remembered blend kind is
 * separate: setting a mode neither reads nor updates it, so callers record it themselves.
 */
#include "render/effect_render_states.h"

#include "core/app_view.h"

namespace {

int g_blendCache = kBlendCacheNone;

}  // namespace

void SetEffectBlendMode(IDirect3DDevice9* d, int kind) {
  if (!d) return;
  struct Row {
    BOOL on;
    D3DBLENDOP op;
    D3DBLEND source, destination;
  };
  // Indexed by kind, so the order must match EffectBlendKind. Kind 3 gives destination minus
  // source times alpha; kind 7 also zeroes the destination, so the result clamps to black.
  static constexpr Row kRows[] = {
      {FALSE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
      {TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {TRUE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {FALSE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
      {TRUE, D3DBLENDOP_ADD, D3DBLEND_DESTALPHA, D3DBLEND_ONE},
      {TRUE, D3DBLENDOP_ADD, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA},
      {TRUE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ZERO},
      {TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
  };
  // Kinds outside the table, kBlendCacheNone (9) included, leave the device unchanged.
  if (kind < 0 || kind > 8) return;
  const Row& r = kRows[kind];
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, r.on);
  // With blending off the operation and factors have no effect, so the old ones stay until a
  // blending kind replaces all three.
  if (!r.on) return;
  d->SetRenderState(D3DRS_BLENDOP, r.op);
  d->SetRenderState(D3DRS_SRCBLEND, r.source);
  d->SetRenderState(D3DRS_DESTBLEND, r.destination);
}

void SetDefaultEffectRenderStates() {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // Reference 0 with GREATEREQUAL passes every pixel until a caller raises the reference.
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Depth is tested but not written, so effects hide behind solid models without cutting out one
  // another.
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // Doubling makes diffuse 0x80 neutral: 128 / 255 * 2 is about 1, and higher values brighten the
  // texture.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  for (DWORD s = 0; s < 2; ++s) {
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MAXMIPLEVEL, 0);
    d->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, 0);
  }
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTexture(1, nullptr);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
}

void ResetBlendPresetCache() { g_blendCache = kBlendCacheNone; }
void SetBlendPresetCache(int kind) { g_blendCache = kind; }
int GetBlendPresetCache() { return g_blendCache; }
