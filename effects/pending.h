// Stand-ins for the effects: screen fades, weapon trails, effect and particle buffers, the
// screen capture target behind the screen-copy texture, and the effect render states.
#pragma once
#include "platform/d3d9/d3d9.h"
void InitScreenFade();
void ReleaseScreenFadeTextures();
void InitWeaponTrails();
void ReleaseWeaponTrails();
void CreateWeaponTrailVertexBuffer();
void ReleaseWeaponTrailVertexBuffer();
bool HasEffectVertexBuffers();
void CreateEffectVertexBuffers();
void ReleaseEffectVertexBuffers();
bool HasParticleStripVertexBuffer();
void CreateParticleStripVertexBuffer();
void ReleaseParticleStripVertexBuffer();
void CreateScreenCaptureTarget(D3DFORMAT format, UINT width, UINT height);
void ReleaseScreenCaptureTarget();
// Sets the blend states of kinds 0 (opaque), 2 and 8 (alpha blend), the kinds its callers
// draw with so far; other kinds only note the call.
void SetEffectBlendMode(IDirect3DDevice9* device, int kind);
void SetDefaultEffectRenderStates();
IDirect3DTexture9* GetScreenCopyTexture();
