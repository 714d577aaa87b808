// Stand-ins until the effects are built.
#include "effects/pending.h"

#include <string>

#include "core/stand_in_calls.h"

namespace {
bool g_effectBuffers = false;
bool g_particleStrip = false;
}  // namespace

void InitScreenFade() { NoteStandInCall("InitScreenFade"); }
void ReleaseScreenFadeTextures() { NoteStandInCall("ReleaseScreenFadeTextures"); }
void InitWeaponTrails() { NoteStandInCall("InitWeaponTrails"); }
void ReleaseWeaponTrails() { NoteStandInCall("ReleaseWeaponTrails"); }
void CreateWeaponTrailVertexBuffer() { NoteStandInCall("CreateWeaponTrailVertexBuffer"); }
void ReleaseWeaponTrailVertexBuffer() { NoteStandInCall("ReleaseWeaponTrailVertexBuffer"); }
bool HasEffectVertexBuffers() { return g_effectBuffers; }
void CreateEffectVertexBuffers() {
  NoteStandInCall("CreateEffectVertexBuffers");
  g_effectBuffers = true;
}
void ReleaseEffectVertexBuffers() {
  NoteStandInCall("ReleaseEffectVertexBuffers");
  g_effectBuffers = false;
}
bool HasParticleStripVertexBuffer() { return g_particleStrip; }
void CreateParticleStripVertexBuffer() {
  NoteStandInCall("CreateParticleStripVertexBuffer");
  g_particleStrip = true;
}
void ReleaseParticleStripVertexBuffer() {
  NoteStandInCall("ReleaseParticleStripVertexBuffer");
  g_particleStrip = false;
}
void CreateScreenCaptureTarget(D3DFORMAT, UINT width, UINT height) {
  NoteStandInCall("CreateScreenCaptureTarget " + std::to_string(width) + "x" +
                  std::to_string(height));
}
void ReleaseScreenCaptureTarget() { NoteStandInCall("ReleaseScreenCaptureTarget"); }
void SetEffectBlendMode(IDirect3DDevice9* device, int kind) {
  NoteStandInCall("SetEffectBlendMode " + std::to_string(kind));
  if (!device) return;
  if (kind == 0) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  if (kind != 2 && kind != 8) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
void SetDefaultEffectRenderStates() { NoteStandInCall("SetDefaultEffectRenderStates"); }
IDirect3DTexture9* GetScreenCopyTexture() { return nullptr; }
