// Stand-ins until the effects are built.
#include "effects/pending.h"

#include <algorithm>
#include <string>

#include "core/stand_in_calls.h"

namespace {
int g_fadeFramesLeft = 0;
}  // namespace

void InitScreenFade() { NoteStandInCall("InitScreenFade"); }
void ReleaseScreenFadeTextures() { NoteStandInCall("ReleaseScreenFadeTextures"); }
int StartScreenFade(int direction, int frames, int colour) {
  NoteStandInCall("StartScreenFade " + std::to_string(direction) + " " + std::to_string(frames) +
                  " " + std::to_string(colour));
  g_fadeFramesLeft = std::max(frames, 0);
  return std::max(frames, 1);
}
void StepScreenFade() {
  if (g_fadeFramesLeft > 0) --g_fadeFramesLeft;
}
void DrawScreenFade() {}
bool IsScreenFadeDone() { return g_fadeFramesLeft == 0; }
void ResetScreenFade() {
  NoteStandInCall("ResetScreenFade");
  g_fadeFramesLeft = 0;
}
void InitWeaponTrails() { NoteStandInCall("InitWeaponTrails"); }
void ReleaseWeaponTrails() { NoteStandInCall("ReleaseWeaponTrails"); }
void CreateWeaponTrailVertexBuffer() { NoteStandInCall("CreateWeaponTrailVertexBuffer"); }
void ReleaseWeaponTrailVertexBuffer() { NoteStandInCall("ReleaseWeaponTrailVertexBuffer"); }
void CreateScreenCaptureTarget(D3DFORMAT, UINT width, UINT height) {
  NoteStandInCall("CreateScreenCaptureTarget " + std::to_string(width) + "x" +
                  std::to_string(height));
}
void ReleaseScreenCaptureTarget() { NoteStandInCall("ReleaseScreenCaptureTarget"); }
IDirect3DTexture9* GetScreenCopyTexture() { return nullptr; }

namespace {
std::uint32_t g_screenCopyRequest = 0;
}  // namespace

bool IsScreenAfterimageActive(int) { return false; }
void SetScreenCopyRequest(std::uint32_t value) { g_screenCopyRequest = value; }
std::uint32_t IsScreenCopyRequested() { return g_screenCopyRequest; }
void DrawAfterimageForView(int view, std::uint32_t, int) {
  NoteStandInCall("DrawAfterimageForView " + std::to_string(view));
}
void ClearDestinationAlpha() { NoteStandInCall("ClearDestinationAlpha"); }
void FillDestinationAlpha(int add) {
  NoteStandInCall("FillDestinationAlpha " + std::to_string(add));
}
void CompositeScreenCopy() { NoteStandInCall("CompositeScreenCopy"); }
