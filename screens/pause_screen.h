// The pause screen of versus and challenge battles. It freezes the battle picture: the last
// frame is copied into a render-target texture (with a PNG copy in memory that brings it back
// after a device reset), shrunk to the left of the screen over a dark backdrop, and the panels
// lie beside it: the remaining time, and the two players (versus) or the course's value, its
// record and a four-row menu (challenge).
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

inline constexpr int kVersusModeKind = 6, kChallengeModeKind = 7;
inline constexpr int kMaxBattleFrames = 324000;
// Transition states of the captured frame and the panels.
inline constexpr int kPauseEntering = 0, kPauseShown = 1, kPauseLeaving = 2, kPauseHidden = 3;

// --- the battle's side: battle initialisation and release (versus and challenge only)
void InitVersusPauseScreen();
void FreeVersusPauseScreen();
// 0 resumes the battle; 1 or 4 quit it; 2 (back to the officer select) or 3 (the same battle
// again) end it with that code. 0 at once outside versus and challenge battles.
int RunVersusPauseScreen(int player);

// --- the captured frame
// Copies the back buffer into a new render-target texture of its size and format and keeps a
// PNG copy; a copy that fails leaves the texture black.
void CaptureLastBattleFrame();
// The same from `source` (null: no picture to copy) into a texture described by `desc`.
void CaptureFrameFrom(IDirect3DSurface9* source, const D3DSURFACE_DESC& desc);
// True while the texture exists. The device's loss releases the texture (the PNG copy stays)
// and its restore makes it again from the PNG copy; a copy that does not decode stays black.
bool HasCapturedFrame();
void ReleaseCapturedFrame();
void RestoreCapturedFrame();
// The texture and the PNG copy both go.
void DiscardCapturedFrame();
IDirect3DTexture9* GetCapturedFrameTexture();
// The PNG copy (null when there is none) and its size.
const void* GetCapturedFramePng(std::uint32_t* size);

// The captured frame's rectangle (design coordinates) in a transition state after `counter` of
// its 16 frames; versus raises the shown rectangle by 8 pixels.
struct PauseRect {
  std::int32_t left, right, top, bottom;
};
PauseRect GetCapturedFrameRect(int state, int counter, bool versus);
// Draws the captured frame on the back buffer at that rectangle, in front of depth 0 only.
void DrawCapturedFrame(const PauseRect& rect);

// The challenge course of a stage: 93 -> 0, 94 -> 1, 95 -> 2, any other -> 3.
int GetPauseCourseOfStage(int stage);
// A value as the challenge panel shows it: the time format for course 1 (frames), else "%8d".
void FormatPauseValue(int course, int value, char* out, std::size_t size);
// The time panel's text of `frames`: minutes, seconds and hundredths.
void FormatPauseTime(int frames, char* out, std::size_t size);

// --- the steps of RunVersusPauseScreen, for display tests
// Captures the frame, resets the panels and runs frames until the captured frame is shown.
void EnterVersusPauseScreen(int player);
// One frame: the transitions step, then the backdrop, the captured frame and the panels are
// drawn and the frame ends.
void StepPauseScreenFrame();

// Tests see each quit question (message number and the player asked) through this hook.
extern void (*g_PauseQuestionHook)(int message, int player);
