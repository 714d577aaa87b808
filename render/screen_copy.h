// The screen copy: a render-target texture that keeps the last rendered frame of the battle,
// the request that has the end of frame copy the back buffer into it, the destination-alpha
// fills and the composite through which pool-0 mask sprites show it, and the afterimage, a
// short full-screen pulse that blends the previous frame over the new one.
//
// When the texture or its surface cannot be made, nothing is copied or composited: the
// request stays lowered and the draws are skipped.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// Intensities of the afterimage's starts.
inline constexpr std::uint8_t kAfterimageFull = 128, kAfterimageHalf = 64, kAfterimageStrong = 112;

// --- the texture (device restore / loss)
void CreateScreenCopyTexture(IDirect3DDevice9* device, D3DFORMAT format, UINT width, UINT height);
void ReleaseScreenCopyTexture();
IDirect3DTexture9* GetScreenCopyTexture();
IDirect3DSurface9* GetScreenCopySurface();

// --- the copy request (raised: the end of frame copies the back buffer)
std::uint32_t IsScreenCopyRequested();
void SetScreenCopyRequest(std::uint32_t value);
// The whole source onto the whole copy, linearly filtered.
void CopyToScreenCopySurface(IDirect3DDevice9* device, IDirect3DSurface9* source);

// --- the afterimage
void ResetScreenCopyState();  // battle start: off
void StartScreenAfterimageFull();
void StartScreenAfterimageHalf();
void StartScreenAfterimageStrong();
std::uint8_t GetScreenAfterimageIntensity();
// Intensity non-zero and the view 0 (single play) or 4 (the event camera).
bool IsScreenAfterimageActive(int view);
// Draws and decays by 4 for an active view; `lag` is the index of the frame's last tick.
void DrawAfterimageForView(int view, std::uint32_t parity, int lag);
void DrawScreenAfterimage(int lag, int intensity);

// --- the composite of pool 0's masks
// Sets (add non-zero) or clears the alpha channel of the whole frame.
void FillDestinationAlpha(int add);
void ClearDestinationAlpha();
// The copy over the frame where the destination alpha was written.
void CompositeScreenCopy();
