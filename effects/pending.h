// Stand-ins for the effects: screen fades, weapon trails, effect and particle buffers, the
// screen capture target behind the screen-copy texture, the effect render states, and the
// effect sprites that the sun and its flare draw.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"
void InitScreenFade();
void ReleaseScreenFadeTextures();
// The full-screen fade counts its frames and draws nothing. Starting (noted as
// "StartScreenFade <direction> <frames> <colour>") returns the length, 1 for 0 frames;
// each step takes one frame off, and the fade is done when none is left.
int StartScreenFade(int direction, int frames, int colour);
void StepScreenFade();
void DrawScreenFade();
bool IsScreenFadeDone();
void ResetScreenFade();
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

// --- effect sprites: the fields the sun and lens flare set.
struct EffectObject;
using EffectDrawCallback = void (*)(EffectObject* sprite, std::uint32_t parity);
inline constexpr std::uint32_t kEffectSpriteFlag10 = 0x10;
struct EffectObject {
  Vec4 centre;
  float width, height;
  Vec4 rotation;
  std::uint8_t colour[4];  // r, g, b, a of every vertex; 128 full
  std::uint16_t alpha;     // above 256: the texture's alpha
  std::uint16_t texture;   // cell of the effect texture atlas
  std::uint8_t blendKind;  // 1 additive, 2 alpha
  std::uint8_t viewByte;   // the only view it is drawn in; 8 all
  std::uint8_t currentFrame, firstFrame, lastFrame;
  std::uint32_t flags;
  EffectDrawCallback draw;
};
// Blend kind 1, flags 0, view byte 8, white vertices, frame 0, drawn by DrawEffectSprite3D.
void InitEffectSprite(EffectObject* sprite, const Vec4& centre, float width, float height,
                      int texture, int alpha);
void SetEffectSpriteColor(EffectObject* sprite, int r, int g, int b, int a);
// Noted as "<name> <texture> <width>x<height> <alpha>". The 3D ones draw a plain quad facing
// the camera of the last SetEffectViewTransforms through the bound vertex shader (an L1
// layout, its matrix at c30); the one without depth switches the depth test off for it.
void DrawEffectSprite2D(EffectObject* sprite, std::uint32_t parity);
void DrawEffectSprite3D(EffectObject* sprite, std::uint32_t parity);
void DrawEffectSpriteNoDepth(EffectObject* sprite, std::uint32_t parity);
// What a test chose (StandInResult "IsOutsideEffectView"): 0 unless set.
int IsOutsideEffectView(int view, const Vec4& point);
// Noted; the view's camera matrices go to c10-c13.
void SetEffectViewTransforms(int view);
// Pool 2 holds kPendingEffectPoolSlots objects; other pools none. A killed object is free at
// once (no effect update runs here).
inline constexpr int kPendingEffectPoolSlots = 4;
EffectObject* AllocEffectObject(int pool);
void KillEffectObject(EffectObject* sprite);
