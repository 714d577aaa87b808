// The widgets every edit screen draws: the step panel (a column of labelled step rows with their
// values, a highlight box and selection arrows), the row frames, the screen title, the side
// picture, the stat bars and the level badge, and a few helpers (text alpha, the top menu's
// Bezier and linear interpolation). Packets live in the core or in the screens' work areas
// (the game address space), one block per frame parity, refilled and appended each frame.
// Positions are 640 x 448 design coordinates.
#pragma once
#include <cstdint>

#include "core/draw/packet_builders.h"
#include "ui/menu_sprites.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"

inline constexpr int kStepRows = 23;
inline constexpr int kStepNone = 23;  // no highlighted row, no arrows row
inline constexpr std::int32_t kStepLabelX = 32, kStepLabelY = 79, kStepValueY = 87;
inline constexpr std::int32_t kStepRowPitch = 32;
inline constexpr std::uint32_t kStepPanelDepth = 0xFFC0, kRowFrameDepth = 0xFFC1;
inline constexpr int kArrowPeriod = 24;
// Skin images the widgets use.
inline constexpr int kSkinStatLabels = 49, kSkinLevelBadge = 53;

// A row's value drawer, provided by the screen that shows the row: draws the value centred on
// centreX with its top at y (nothing when widthOnly) and returns its width in pixels.
using StepValueDrawer = int (*)(std::int32_t centreX, std::int32_t y, int enabled, int alpha,
                                int param, int widthOnly);

struct alignas(16) EditFrameBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
};
struct alignas(16) EditDigitBlock {
  std::uint8_t header[16];
  std::uint8_t digit[kUiSpritePacketBytes];
};

struct alignas(16) EditScrollBlock {
  std::uint8_t header[16];
  std::uint8_t bar[kScrollBarBytes];
};

struct EditArrow {
  std::int32_t counter;  // counts down modulo twice the period
  std::int32_t period;
};

struct EditStepPanel {
  MenuSpriteBlock<kStepRows> labels[2];
  EditFrameBlock highlight[2];
  MenuSpriteBlock<2> arrows[2];
  EditFrameBlock rowFrames[2][kStepRows];
  EditArrow arrow[2];
  std::int32_t highlightRow;  // 0..22, kStepNone
  std::int32_t blink;
  std::int32_t arrowsRow;  // 0..22, kStepNone
  StepValueDrawer drawers[kStepRows];
  std::int32_t drawerParam[kStepRows];
};

struct EditStatBars {
  std::uint8_t values[4];
  std::uint8_t caps[4];
  std::int32_t x, y;
  MenuSpriteBlock<9> blocks[2];
};

struct EditLevelBadge {
  std::int32_t value;
  std::int32_t x, y;
  MenuSpriteBlock<2> pictures[2];
  EditDigitBlock digit[2];
};

struct EditScreenTitle {
  std::int32_t strip;  // -1: none
  MenuSpriteBlock<1> blocks[2];
};

// A sprite of a texel rectangle (u, v, tw x th) of a w x h texture, drawn at (x, y) as dw x dh;
// alpha as AddMenuSprite (0 or below leaves it out). Null when the block is full.
template <int N>
std::uint8_t* AddEditSprite(MenuSpriteBlock<N>* block, std::uint64_t word, std::int32_t x,
                            std::int32_t y, std::int32_t dw, std::int32_t dh, std::int32_t u,
                            std::int32_t v, std::int32_t tw, std::int32_t th, std::int32_t w,
                            std::int32_t h, int alpha) {
  if (block->count >= N || alpha <= 0 || dw <= 0 || dh <= 0) return nullptr;
  std::uint8_t* p = block->sprites[block->count++];
  if (w <= 0 || h <= 0) w = tw, h = th;
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            kMenuSpriteDepth, dw, dh, u, v, tw, th, kBlendAlpha, 1, w, h, true,
                            false);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(alpha > 255 ? 255 : alpha);
  return p;
}

// Positions a BuildCursorFrame block as a box (x, y, w x h) in white at `alpha` and appends it.
void AppendFrameBlock(EditFrameBlock* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                      std::int32_t w, std::int32_t h, int alpha);

// --- the step panel (in the core)
void InitStepPanel(EditStepPanel* panel);
void SetStepHighlight(int row, int blink);
void SetArrowsRow(int row);
void ResetArrows();
// One frame of the two arrow counters (DrawStepValues runs it while the arrows show).
void StepArrows();
// How far the arrows swing out now: (c >= 24 ? 48 - c : c) / 3.
int GetArrowOffset(int arrow);
void SetStepValueDrawer(int row, StepValueDrawer drawer, int param);
// Origin: null for the column's own (32, 79); else {x, y} of the first label. Shown rows are
// packed 32 pixels apart in row order.
void DrawStepLabels(const std::int32_t* origin, std::uint32_t shown, std::uint32_t enabled,
                    int alpha);
void DrawStepValues(const std::int32_t* origin, std::uint32_t shown, std::uint32_t enabled,
                    int alpha);
void DrawRowFrames(const std::int32_t* origin, std::int32_t width, std::uint32_t mask, int alpha);
void DrawRowFrame(int i, std::int32_t x, std::int32_t y, std::int32_t width, int alpha);
// Layout, for the screens and the tests: the label strip width of a row (0: none), the
// value's centre x and y adjustment, and the y of the k-th shown row.
int StepLabelWidth(int row);
int StepValueCentreX(int row);
int StepValueAdjust(int row);

// --- the other widgets
void BuildScreenTitle(EditScreenTitle* title, int screen);
void DrawScreenTitle(EditScreenTitle* title, int alpha);
// Images 12 (officer screens) and 16 (bodyguard screens); others draw nothing.
void BuildSidePicture(int image);
void DrawSidePicture(int image, int alpha);
// Caps: 0 an officer's (240, 240, 150, 210), 1 a bodyguard team's (240, 240, 115, 100).
void BuildStatBars(EditStatBars* bars, int teamCaps);
void SetStatBarValues(EditStatBars* bars, const std::uint8_t values[4]);
void SetStatBarOrigin(EditStatBars* bars, std::int32_t x, std::int32_t y);
void DrawStatBars(EditStatBars* bars, int alpha);
void BuildLevelBadge(EditLevelBadge* badge);
void SetLevelBadge(EditLevelBadge* badge, int value, std::int32_t x, std::int32_t y);
void DrawLevelBadge(EditLevelBadge* badge, int alpha);
// The alpha byte of `count` glyph packets of 144 bytes (state packet, tag and sprite).
void SetTextAlpha(void* glyphs, int count, int alpha);
// p0 (1-t)^3 + 3 p1 (1-t)^2 t + 3 p2 (1-t) t^2 + p3 t^3; false (out untouched) outside 0..1.
bool EvalCubicBezier(float t, const float p[4], float* out);
// (n - k)/n x a + k/n x b.
float Lerp(float k, float n, float a, float b);

// Text in 20 x 20 glyphs (ASCII drawn too) from (x, y) into a sprite block, at most what the
// block has room for, at `alpha`: the first glyph written (null for none) and their count.
inline constexpr int kEditGlyph = 20;
template <int N>
std::uint8_t* AddEditText(MenuSpriteBlock<N>* block, const char* text, std::int32_t x,
                          std::int32_t y, int alpha, int* written = nullptr) {
  if (written) *written = 0;
  const int room = N - block->count;
  if (!text || room <= 0 || alpha <= 0) return nullptr;
  SetTextBox(kEditGlyph, kEditGlyph, x, y, kMenuSpriteDepth, 640, kEditGlyph);
  std::uint8_t* first = block->sprites[block->count];
  const int n = DrawTextToPacket(first, kGlyphSpriteWithState, room, 0, text, 1, 0, 1);
  SetTextAlpha(first, n, alpha > 128 ? 128 : alpha);
  block->count += n;
  if (written) *written = n;
  return first;
}
// The advance of the text's first line in 20-pixel glyphs.
int EditTextWidth(const char* text);
