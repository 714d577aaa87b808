// Stand-ins for the effects: screen fades, weapon trails, effect and particle buffers, and
// the screen capture target behind the screen-copy texture.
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
void SetEffectBlendMode(IDirect3DDevice9* device, int kind);
IDirect3DTexture9* GetScreenCopyTexture();
