// Stand-ins for the effects: screen fades, weapon trails, the screen capture target behind the
// screen-copy texture and the screen-copy pass's operations.
#pragma once
#include <cstdint>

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
void CreateScreenCaptureTarget(D3DFORMAT format, UINT width, UINT height);
void ReleaseScreenCaptureTarget();
IDirect3DTexture9* GetScreenCopyTexture();

// --- the screen copy and the afterimage. No afterimage runs; the copy request is a word
// (IsScreenCopyRequested answers what SetScreenCopyRequest stored); the alpha fills, the
// composite and the afterimage draw are noted as "ClearDestinationAlpha",
// "FillDestinationAlpha <add>", "CompositeScreenCopy" and "DrawAfterimageForView <view>".
bool IsScreenAfterimageActive(int view);
void SetScreenCopyRequest(std::uint32_t value);
std::uint32_t IsScreenCopyRequested();
void DrawAfterimageForView(int view, std::uint32_t parity, int lag);
void ClearDestinationAlpha();
void FillDestinationAlpha(int add);
void CompositeScreenCopy();
