/*
 * Sets the device states the stage passes need before they draw: texture and wrapping per
 * material, the general reset for terrain and mesh records, and the alpha test, fixed or decoded
 * from a test word. These states stay on the device, so a pass repeats its setup after other
 * drawing has changed them.
 */
#include "core/draw/stage_draw_states.h"

#include "core/app_view.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/stage_mesh_buffers.h"

void SelectStageMaterial(std::uint32_t material) {
  if (!g_Device || !g_StageTextures || material >= g_StageTextureCount) return;
  BindStageTexture(material);
  g_Device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  g_Device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

void BeginPartDraw() { SetStageAlphaTest(); }

void ResetMeshDrawState(int view) {
  // Comes before the device check, so the cache is forgotten even without a device.
  ResetStageTextureCache();
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  SetStandardAlphaBlend();  // a second terrain layer blends by its vertex alpha
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The product is doubled, so a diffuse value of one half shows the texture at its own
  // brightness.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // The terrain and the mesh records colour by c24, which nothing sets before them: without
  // this they took the ambient of whichever figure was drawn last.
  SetShaderColourFromLightPreset(0, view > 1 ? 1 : 0, 1.0f);
  SetViewFogShaderConstants(view);
}

void ApplySurfaceStates(int view) { BeginScrollingSurfacePass(view); }

void ApplyStageTestWord(std::uint32_t word) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  const bool enable = (word & 1) != 0;
  d->SetRenderState(D3DRS_ALPHATESTENABLE, enable);
  if (!enable) return;
  static constexpr D3DCMPFUNC kFunctions[8] = {
      D3DCMP_NEVER, D3DCMP_ALWAYS,       D3DCMP_LESS,    D3DCMP_LESSEQUAL,
      D3DCMP_EQUAL, D3DCMP_GREATEREQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL};
  // Bits 1-3 pick the function and bits 4-11 the reference: 0x5000f gives index 7, not equal,
  // against 0; 0x51003 gives index 1, always.
  d->SetRenderState(D3DRS_ALPHAFUNC, kFunctions[word >> 1 & 7]);
  d->SetRenderState(D3DRS_ALPHAREF, word >> 4 & 0xFF);
}
