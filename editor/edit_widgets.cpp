/*
 * Draws the parts the edit screens share: the step panel with its labels, values, highlight and
 * arrows, the title, the side picture, the stat bars and the level badge. Set and Build functions
 * mostly store state, in g_EditCore or in a struct the caller owns; the Draw functions refill the
 * block of the current frame's parity and append it to the packet list. Blocks come in pairs
 * because the list refers to them in place, so last frame's block must stay untouched while this
 * frame's is written. The panel and side picture functions use g_EditCore unchecked and need it
 * set up first.
 */
#include "editor/edit_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/app_view.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "editor/edit_mode.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// Pixel widths by row. Rows 12 to 20 have width 0 and get no label sprite, though their values can
// still be drawn; keep this in step with LabelStrip.
constexpr int kLabelWidth[kStepRows] = {60, 60, 124, 100, 30, 30, 30, 60, 30, 80, 80, 80,
                                        0,  0,  0,   0,   0,  0,  0,  0,  0,  100, 60};
constexpr int kLabelImage = 7, kTitleImage = 0;
constexpr int kOfficerCaps[4] = {240, 240, 150, 210};
constexpr int kTeamCaps[4] = {240, 240, 115, 100};
constexpr std::uint8_t kBarTint[4][3] = {
    {0x36, 0x4C, 0x4D}, {0x4A, 0x36, 0x4D}, {0x4D, 0x3D, 0x36}, {0x38, 0x4D, 0x36}};

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
EditStepPanel& Panel() { return g_EditCore->panel; }

// Gives the 32-pixel strip of the label image for a row. Rows 21 and 22 are stored in swapped
// order, as strips 13 and 12; the -1 belongs to the rows of width 0, which DrawStepLabels skips.
int LabelStrip(int row) {
  if (row <= 11) return row;
  return row == 21 ? 13 : row == 22 ? 12 : -1;
}

// Takes the lower of the two, so the pulsing box never outshines a panel that is fading in or out.
int HighlightAlpha(int alpha) { return std::min(alpha, GetEditPulse()); }

}  // namespace

void AppendFrameBlock(EditFrameBlock* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                      std::int32_t w, std::int32_t h, int alpha) {
  if (alpha <= 0) return;
  // The cap at 255 comes before the cast to a byte, where 256 would wrap to 0 and make the frame
  // vanish.
  BuildNineSliceFrameColored(block->frame, x, y, depth, w, h, 0, 0, 128, 128, 128,
                             static_cast<std::uint8_t>(std::min(alpha, 255)));
  BuildVifDirectHeader(block->header, kCursorFrameBytes / 16, true);
  CheckPacketBlock(block, kCursorFrameBytes + 16, "of an edit frame");
  // Sizes are in units of 16 bytes; the extra one is the header in front of the frame.
  AppendRefPacket(CurrentPacketList(), block, kCursorFrameBytes / 16 + 1);
}

// --- the step panel

void InitStepPanel(EditStepPanel* panel) {
  panel->highlightRow = kStepNone;
  panel->blink = 0;
  panel->arrowsRow = kStepNone;
  for (EditArrow& arrow : panel->arrow) arrow = {0, kArrowPeriod};
  for (int parity = 0; parity < 2; ++parity) {
    BuildCursorFrame(panel->highlight[parity].frame);
    for (EditFrameBlock& frame : panel->rowFrames[parity]) BuildCursorFrame(frame.frame);
  }
}

// The blink flag also decides what is framed: nonzero puts a pulsing box around the label
// (DrawStepLabels), zero a steady one around the value (DrawStepValues).
void SetStepHighlight(int row, int blink) {
  Panel().highlightRow = row;
  Panel().blink = blink;
}
void SetArrowsRow(int row) { Panel().arrowsRow = row; }
void ResetArrows() {
  for (EditArrow& arrow : Panel().arrow) arrow.counter = 0;
}
void StepArrows() {
  for (EditArrow& arrow : Panel().arrow) {
    const int span = 2 * arrow.period;
    // Counts down and wraps. Adding the span first keeps the remainder from going negative: with a
    // period of 12, counter 0 becomes 23, not -1.
    arrow.counter = (arrow.counter - 1 + span) % span;
  }
}
int GetArrowOffset(int arrow) {
  const EditArrow& a = Panel().arrow[arrow & 1];
  const int c = a.counter;
  // Folds the counter into a rise and fall between 0 and a third of the period. With a period of
  // 12, counters 18, 12 and 6 give offsets 2, 4 and 2.
  return (c >= a.period ? 2 * a.period - c : c) / 3;
}
void SetStepValueDrawer(int row, StepValueDrawer drawer, int param) {
  if (row < 0 || row >= kStepRows) return;
  Panel().drawers[row] = drawer;
  Panel().drawerParam[row] = param;
}

int StepLabelWidth(int row) { return row >= 0 && row < kStepRows ? kLabelWidth[row] : 0; }
int StepValueCentreX(int row) { return row >= 9 && row <= 19 ? 160 : 232; }
int StepValueAdjust(int row) {
  if (row == 0 || (row >= 10 && row <= 19)) return -3;
  if (row == 1 || (row >= 3 && row <= 9)) return -5;
  return 0;
}

// Bit n of each mask stands for row n. Shown rows close up without gaps: with rows 0, 1 and 3
// shown, row 3 takes the third place. DrawStepValues and DrawRowFrames count the same way, so they
// line up only when given the same rows.
void DrawStepLabels(const std::int32_t* origin, std::uint32_t shown, std::uint32_t enabled,
                    int alpha) {
  EditStepPanel& panel = Panel();
  const int parity = Parity();
  const std::int32_t x = origin ? origin[0] : kStepLabelX, y0 = origin ? origin[1] : kStepLabelY;
  MenuSpriteBlock<kStepRows>* block = &panel.labels[parity];
  BeginMenuSprites(block);
  BindEditTexture(kLabelImage);
  int k = 0, boxY = -1, boxWidth = 0;
  for (int row = 0; row < kStepRows; ++row) {
    if (!(shown >> row & 1)) continue;
    const std::int32_t y = y0 + kStepRowPitch * k++;
    const int width = kLabelWidth[row];
    if (width > 0) {
      std::uint8_t* sprite = AddEditSprite(
          block, GetEditTextureWord(kLabelImage), x, y, width, 32, 0, 32 * LabelStrip(row), width,
          32, GetEditImageWidth(kLabelImage), GetEditImageHeight(kLabelImage), alpha);
      const int bright = enabled >> row & 1 ? 0x80 : 0x40;
      SetMenuSpriteColour(sprite, bright, bright, bright);
    }
    if (row == panel.highlightRow && panel.blink) boxY = y, boxWidth = width;
  }
  AppendMenuSprites(block);
  // After the labels, as over the values: at its nearer depth the box drawn first would hide the
  // label it frames.
  if (boxY >= 0)
    AppendFrameBlock(&panel.highlight[parity], x - 30, boxY + 1, kStepPanelDepth, boxWidth + 60, 30,
                     HighlightAlpha(alpha));
}

void DrawStepValues(const std::int32_t* origin, std::uint32_t shown, std::uint32_t enabled,
                    int alpha) {
  EditStepPanel& panel = Panel();
  const int parity = Parity();
  // The origin is that of the labels, so values move by its distance from the default label
  // position.
  const std::int32_t dx = origin ? origin[0] - kStepLabelX : 0;
  const std::int32_t y0 = origin ? origin[1] : kStepLabelY;
  int k = 0;
  std::int32_t boxX = 0, boxY = -1, boxWidth = 0;
  for (int row = 0; row < kStepRows; ++row) {
    if (!(shown >> row & 1)) continue;
    const std::int32_t rowY = y0 + kStepRowPitch * k++;
    const std::int32_t cx = StepValueCentreX(row) + dx;
    const std::int32_t y = rowY + (kStepValueY - kStepLabelY) + StepValueAdjust(row);
    const StepValueDrawer drawer = panel.drawers[row];
    // The drawer returns the width it drew, and both the box and the arrows are placed from it, so
    // it has to run first. A row without a drawer counts as width 0.
    const int width = drawer ? drawer(cx, y, static_cast<int>(enabled >> row & 1), alpha,
                                      panel.drawerParam[row], 0)
                             : 0;
    // Leaves 15 pixels on either side: a value 100 wide centred at 232 gets a box from 167 to 297.
    if (row == panel.highlightRow && !panel.blink)
      boxX = cx - width / 2 - 15, boxY = rowY + 2, boxWidth = width + 30;
    if (row == panel.arrowsRow) {
      // The arrows advance here, once per call, so they stand still while their row is hidden and
      // would run at double speed if the values were drawn twice in a frame.
      StepArrows();
      MenuSpriteBlock<2>* arrows = &panel.arrows[parity];
      BeginMenuSprites(arrows);
      const std::uint64_t word = GetStationTexture(kSkinScrollArrows);
      // The offset is subtracted here and added for the right arrow, so the two move outwards
      // together. At offset 0 each leaves a gap of 15 pixels beside the value.
      AddEditSprite(arrows, word, cx - width / 2 - 31 - GetArrowOffset(0), rowY + 8, 16, 16, 32, 0,
                    16, 16, 64, 16, alpha);
      AddEditSprite(arrows, word, cx + width / 2 + 15 + GetArrowOffset(1), rowY + 8, 16, 16, 48, 0,
                    16, 16, 64, 16, alpha);
      AppendMenuSprites(arrows);
    }
  }
  // After every value: the box lies nearer than what it frames, and a drawer may append its
  // row's value with a later row's (the looks' colour and parts).
  if (boxY >= 0)
    AppendFrameBlock(&panel.highlight[parity], boxX, boxY, kStepPanelDepth, boxWidth, 28, alpha);
}

void DrawRowFrames(const std::int32_t* origin, std::int32_t width, std::uint32_t mask, int alpha) {
  const std::int32_t x = origin ? origin[0] : kStepLabelX;
  const std::int32_t y0 = (origin ? origin[1] : kStepLabelY) + 28;
  int k = 0;
  for (int row = 0; row < kStepRows; ++row) {
    if (!(mask >> row & 1)) continue;
    const int i = k++;
    // Row 20 gets no frame but still uses up its place, so the rows after it stay level with their
    // labels.
    if (row != 20) DrawRowFrame(i, x, y0 + kStepRowPitch * i, width, alpha);
  }
}

// The index picks the frame's block, so use each index once per frame: a second call would
// overwrite the block already appended.
void DrawRowFrame(int i, std::int32_t x, std::int32_t y, std::int32_t width, int alpha) {
  if (i < 0 || i >= kStepRows) return;
  AppendFrameBlock(&Panel().rowFrames[Parity()][i], x, y, kRowFrameDepth, width, 30, alpha);
}

// --- the screen title and side picture

void BuildScreenTitle(EditScreenTitle* title, int screen) {
  // Strip n - 1 for screen n, but screen 2 shows strip 0, 13 strip 6 and 14 strip 7.
  title->strip = screen == 2 ? 0 : screen == 13 ? 6 : screen == 14 ? 7 : screen - 1;
  for (auto& block : title->blocks) BeginMenuSprites(&block);
}

void DrawScreenTitle(EditScreenTitle* title, int alpha) {
  // Screen 0 ends up with strip -1 and so has no title.
  if (title->strip < 0) return;
  MenuSpriteBlock<1>* block = &title->blocks[Parity()];
  BeginMenuSprites(block);
  BindEditTexture(kTitleImage);
  AddEditSprite(block, GetEditTextureWord(kTitleImage), 0, 16, 256, 48, 0, 48 * title->strip, 256,
                48, GetEditImageWidth(kTitleImage), GetEditImageHeight(kTitleImage), alpha);
  AppendMenuSprites(block);
}

void BuildSidePicture(int image) {
  g_EditCore->sidePictureImage = image;
  for (auto& block : g_EditCore->sidePicture) BeginMenuSprites(&block);
}

void DrawSidePicture(int image, int alpha) {
  // Only these two images have a placement below; with another number nothing is drawn.
  if (image != 12 && image != 16) return;
  MenuSpriteBlock<1>* block = &g_EditCore->sidePicture[Parity()];
  BeginMenuSprites(block);
  BindEditTexture(image);
  const int w = GetEditImageWidth(image), h = GetEditImageHeight(image);
  // Both are shown at about twice their size: image 12 goes from 184 by 224 to 360 by 448, image
  // 16 from 128 by 200 to 256 by 400.
  if (image == 12)
    AddEditSprite(block, GetEditTextureWord(image), 0, 0, 360, 448, 0, 0, 184, 224, w, h, alpha);
  else
    AddEditSprite(block, GetEditTextureWord(image), 0, 37, 256, 400, 0, 0, 128, 200, w, h, alpha);
  AppendMenuSprites(block);
}

// --- stat bars and level badge

void BuildStatBars(EditStatBars* bars, int teamCaps) {
  for (int i = 0; i < 4; ++i)
    bars->caps[i] = static_cast<std::uint8_t>(teamCaps ? kTeamCaps[i] : kOfficerCaps[i]);
  for (auto& block : bars->blocks) BeginMenuSprites(&block);
}

void SetStatBarValues(EditStatBars* bars, const std::uint8_t values[4]) {
  std::memcpy(bars->values, values, 4);
}

void SetStatBarOrigin(EditStatBars* bars, std::int32_t x, std::int32_t y) {
  bars->x = x;
  bars->y = y;
}

// The block holds nine sprites, which is exactly the label picture plus a track and a bar for each
// of the four stats.
void DrawStatBars(EditStatBars* bars, int alpha) {
  MenuSpriteBlock<9>* block = &bars->blocks[Parity()];
  BeginMenuSprites(block);
  AddMenuSprite(block, GetStationTexture(kSkinStatLabels), bars->x, bars->y, 56, 64, alpha);
  for (int i = 0; i < 4; ++i) {
    const std::int32_t x = bars->x + 56, y = bars->y + 4 + 16 * i;
    std::uint8_t* track = AddMenuSprite(block, kFlatTextureWord, x, y, 100, 8, alpha / 2);
    SetMenuSpriteColour(track, 0x20, 0x20, 0x20);
    // Kept as the game draws it: a value above its cap runs past the 100-pixel track.
    const int length = bars->caps[i] ? bars->values[i] * 100 / bars->caps[i] : 0;
    // Added after the track so that it lies over it, at three quarters of the alpha (128 gives
    // 96). A value of 120 against a cap of 240 is 50 pixels long; a cap of 0 gives length 0
    // instead of a division by zero.
    std::uint8_t* bar = AddMenuSprite(block, kFlatTextureWord, x, y, length, 8, alpha * 96 / 128);
    SetMenuSpriteColour(bar, kBarTint[i][0], kBarTint[i][1], kBarTint[i][2]);
  }
  AppendMenuSprites(block);
}

void BuildLevelBadge(EditLevelBadge* badge) {
  badge->value = 0;
  for (auto& block : badge->pictures) BeginMenuSprites(&block);
}

void SetLevelBadge(EditLevelBadge* badge, int value, std::int32_t x, std::int32_t y) {
  badge->value = value;
  badge->x = x;
  badge->y = y;
}

void DrawLevelBadge(EditLevelBadge* badge, int alpha) {
  if (alpha <= 0) return;
  const int parity = Parity();
  MenuSpriteBlock<2>* block = &badge->pictures[parity];
  BeginMenuSprites(block);
  AddMenuSprite(block, GetStationTexture(kSkinLevelBadge), badge->x, badge->y, 24, 24, alpha);
  AddMenuSprite(block, GetStationTexture(kSkinStatLabels), badge->x + 24, badge->y + 8, 16, 16,
                alpha);
  AppendMenuSprites(block);
  char text[16];
  std::snprintf(text, sizeof text, "%1d", badge->value);
  EditDigitBlock& digit = badge->digit[parity];
  // Only one glyph is drawn and the block has room for one, so the badge suits values from 0 to 9.
  DrawAsciiText(digit.digit, 1, badge->x + 40, badge->y + 8, kMenuSpriteDepth, 16, 16, text);
  // Has to follow DrawAsciiText, which takes no alpha and builds the glyph packet that is patched
  // here.
  SetTextAlpha(digit.digit, 1, alpha);
  BuildVifDirectHeader(digit.header, kUiSpritePacketBytes / 16, true);
  AppendRefPacket(CurrentPacketList(), &digit, kUiSpritePacketBytes / 16 + 1);
}

// --- helpers

void SetTextAlpha(void* glyphs, int count, int alpha) {
  // Expects the glyph packets back to back, and changes only the alpha byte in each.
  auto* p = static_cast<std::uint8_t*>(glyphs);
  const auto a = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
  for (int i = 0; i < count; ++i) p[i * kUiSpritePacketBytes + kPacketAlphaAt] = a;
}

bool EvalCubicBezier(float t, const float p[4], float* out) {
  // Written as a negated range test so that a NaN is refused too. On false, the output is left as
  // it was.
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  const float s = 1.0f - t;
  *out = p[0] * s * s * s + 3.0f * p[1] * s * s * t + 3.0f * p[2] * s * t * t + p[3] * t * t * t;
  return true;
}

// Step k of n from a to b, where n must not be 0: k 4 of n 16 between 0 and 100 gives 25.
float Lerp(float k, float n, float a, float b) { return (n - k) / n * a + k / n * b; }

int EditTextWidth(const char* text) {
  if (!text) return 0;
  // Measuring relies on the glyph size set here. This replaces the shared text box, so a caller
  // needing its own must set it after this call.
  SetTextBox(kEditGlyph, kEditGlyph, 0, 0, kMenuSpriteDepth, 640, kEditGlyph);
  return MeasureTextLineWidth(text, 1);
}
