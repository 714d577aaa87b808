// The help bar: a strip at the bottom right of the screen that slides in (8 frames) with one
// line of operating help from g_HelpLines, with button icons inline (ESC "M" and a letter A..M),
// and slides out again. The text ends 24 pixels from the screen's right edge; the bar grows
// leftwards behind it while the text fades in. Its work area lies in the game address space.
// Main thread only.
#pragma once
#include <cstdint>

#include "ui/kit/ui_kit.h"

inline constexpr int kHelpBarGlyphs = 32;
inline constexpr int kHelpBarFrames = 8;
// State.
inline constexpr int kHelpBarHidden = 0, kHelpBarSlidingIn = 1, kHelpBarShown = 2,
                     kHelpBarSlidingOut = 3;

// An icon of the help line (ESC "M" letter): skin image, drawn width, texel width x height.
struct HelpBarIcon {
  std::int32_t image, drawnWidth, texelWidth, texelHeight;
};
inline constexpr int kHelpBarIconCount = 13;
extern const HelpBarIcon HelpBarIconTable[kHelpBarIconCount];

struct HelpBarBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
  std::uint8_t glyphState[80];
  std::uint8_t glyphs[kHelpBarGlyphs][64];
};
static_assert(sizeof(HelpBarBlock) == (123 + 4 * kHelpBarGlyphs) * 16);
constexpr std::uint32_t HelpBarQuadwords(int count) {
  return 123 + 4 * static_cast<std::uint32_t>(count);
}

struct HelpBarState {
  std::int32_t state;
  std::int32_t glyphCount;
  std::int32_t counter;
  std::int32_t barWidth;  // design pixels
  std::int32_t depth;
  std::uint8_t glyphs[kHelpBarGlyphs][64];
  HelpBarBlock blocks[2];  // by frame parity
};

// Null until InitHelpBar.
extern HelpBarState* g_HelpBar;

// Game start: hidden, both blocks and the glyph slots prebuilt.
void InitHelpBar();
void ResetHelpBar();
// Shows help line `line` (0..95; another number shows an empty bar), sliding in unless atOnce.
void ShowHelpBar(int line, std::int32_t depth, int atOnce);
// Hides at once, or slides out when shown or sliding in.
void HideHelpBar(int atOnce);
void UpdateHelpBar();
void DrawHelpBar();
// Lays the help line out as glyph and icon sprites (at most 32) into `slots`, then moves them
// so the text ends 24 pixels from the back buffer's right edge. Returns the sprites written;
// *endX gets the final cursor x (design pixels).
int LayoutHelpBarText(const char* text, std::int32_t depth, void* slots, std::int32_t* endX);
