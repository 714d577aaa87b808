/*
 * Lays out a line of help once, when it is shown, and redraws it each frame from the kept sprites.
 * ShowHelpBar and HideHelpBar set the state, UpdateHelpBar counts the slide's frames, and
 * DrawHelpBar turns state and counter into a width and an alpha. InitHelpBar has to run first,
 * since the others return at once while g_HelpBar is null; only LayoutHelpBarText works without
 * it.
 */
#include "ui/kit/help_bar.h"

#include <cmath>
#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

const HelpBarIcon HelpBarIconTable[kHelpBarIconCount] = {
    {31, 20, 20, 20}, {32, 20, 20, 20}, {33, 20, 20, 20}, {34, 20, 20, 20}, {35, 20, 20, 20},
    {36, 20, 20, 20}, {37, 20, 20, 20}, {38, 40, 20, 20}, {39, 20, 20, 20}, {40, 40, 20, 20},
    {41, 20, 20, 20}, {42, 40, 40, 20}, {43, 20, 40, 20}};

HelpBarState* g_HelpBar = nullptr;

namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::int32_t kTextTop = 412, kIconTop = 411;
constexpr std::int32_t kBarTop = 408, kBarHeight = 26, kBarLeftFade = 192, kBarRightFade = 16;
constexpr std::int32_t kRightMargin = 24;  // back-buffer pixels after the text

bool IsLeadByte(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::uint8_t* Slot(void* slots, int i) { return static_cast<std::uint8_t*>(slots) + 64 * i; }

// Moves both corners of a sprite primitive right by dx pixels.
void ShiftSprite(std::uint8_t* sprite, std::int32_t dx) {
  // Bytes 40 and 56 hold the two corners' x as signed 16-bit values; y is left alone.
  for (int at : {40, 56}) {
    WriteLeField(sprite + at, static_cast<std::int16_t>(ReadLeI16(sprite + at) + dx));
  }
}

}  // namespace

// Places the sprites from x 0 first, because the shift to the right edge depends on the final
// cursor. Text past the 32nd sprite is dropped and does not widen endX.
int LayoutHelpBarText(const char* text, std::int32_t depth, void* slots, std::int32_t* endX) {
  TextBoxState box;
  InitTextBoxRecord(&box, 20, 20, 0, kTextTop, depth, 640, 448);
  int count = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text ? text : "");
  while (*p && count < kHelpBarGlyphs) {
    const std::uint8_t b = *p;
    if (b == kEscape) {
      const std::uint8_t command = p[1];
      // A line cut off inside an escape ends here, before p can move past the terminator.
      if (command == 0) break;
      if (command == 'M' || command == 'W') {
        const std::uint8_t d = p[2];
        if (d == 0) break;
        p += 3;
        if (command == 'W') {
          // The digit counts in steps of two pixels, '5' giving 10, while '0' restores the usual
          // 20.
          box.glyphWidth = d == '0' ? 20 : 2 * (d - 0x30);
          continue;
        }
        const int icon = d - 'A';
        if (icon < 0 || icon >= kHelpBarIconCount) continue;  // no such icon: nothing drawn
        const HelpBarIcon& i = HelpBarIconTable[icon];
        const std::uint64_t word = GetStationTexture(i.image);
        InitSpriteRect(Slot(slots, count++), GetTextureWordLow(word), GetTextureWordHigh(word),
                       box.cursorX, kIconTop, static_cast<std::uint32_t>(depth), i.drawnWidth,
                       i.texelHeight, 0, 0, i.texelWidth, i.texelHeight, i.texelWidth,
                       i.texelHeight, true);
        // One pixel of space follows an icon, so a 20-wide one moves the cursor by 21.
        box.cursorX += i.drawnWidth + 1;
      } else {
        // Only the escape and its letter are skipped; a digit after them is dropped as ASCII
        // below.
        p += 2;
      }
      continue;
    }
    if (IsLeadByte(b)) {
      if (p[1] == 0) break;
      BuildGlyphSpritePacket(Slot(slots, count++), LookupGlyphIndex(std::uint32_t{b} << 8 | p[1]),
                             &box, 1, 0);
      box.cursorX += box.glyphWidth;
      p += 2;
      continue;
    }
    ++p;  // newlines, ASCII and digits have no place in the bar
  }
  if (endX) *endX = box.cursorX;
  const AppView& view = CurrentAppView();
  // The cursor is in design pixels and the shift in back-buffer pixels, hence the scaling. Two
  // glyphs end at 40: with width 640 and scale 1 the shift is 576, with width 1024 and scale 1.6
  // it is 1024 - 64 - 24 = 936.
  const std::int32_t shift =
      view.backBufferWidth -
      static_cast<std::int32_t>(std::trunc(static_cast<float>(box.cursorX) * view.scale2dX)) -
      kRightMargin;
  for (int i = 0; i < count; ++i) ShiftSprite(Slot(slots, i), shift);
  return count;
}

void InitHelpBar() {
  // Repeated calls keep the first allocation and only rebuild its contents.
  if (!g_HelpBar) g_HelpBar = static_cast<HelpBarState*>(AllocGameSpace(sizeof(HelpBarState), 64));
  if (!g_HelpBar) return;
  ResetHelpBar();
  for (HelpBarBlock& b : g_HelpBar->blocks) {
    // The header's count leaves out its own quadword.
    BuildVifDirectHeader(b.header, HelpBarQuadwords(0) - 1, true);
    BuildCursorFrame(b.frame);
    BuildSpriteGifTag(BuildTextureStatePacket(b.glyphState, kBlendAlpha, 1), 0);
    for (auto& glyph : b.glyphs) InitSpritePrimitive(glyph, 0, 0);
  }
  for (auto& glyph : g_HelpBar->glyphs) InitSpritePrimitive(glyph, 0, 0);
}

void ResetHelpBar() {
  HelpBarState* h = g_HelpBar;
  if (!h) return;
  h->state = kHelpBarHidden;
  h->glyphCount = 0;
  h->counter = 0;
  h->barWidth = 0;
  h->depth = 0;
}

void ShowHelpBar(int line, std::int32_t depth, int atOnce) {
  HelpBarState* h = g_HelpBar;
  if (!h) return;
  // A null text lays out nothing, which leaves endX at 0 and a bar 48 wide.
  const char* text = line >= 0 && line < kHelpLineCount ? g_HelpLines[line] : nullptr;
  std::int32_t endX = 0;
  h->glyphCount = LayoutHelpBarText(text, depth, h->glyphs, &endX);
  h->depth = depth;
  // At scale 1 the extra 48 gives 24 pixels on either side of the text.
  h->barWidth = endX + 48;
  h->counter = 0;
  h->state = atOnce ? kHelpBarShown : kHelpBarSlidingIn;
}

void HideHelpBar(int atOnce) {
  HelpBarState* h = g_HelpBar;
  if (!h) return;
  if (atOnce) {
    // A bar already sliding out keeps its counter, so repeated calls do not restart the slide.
    h->state = kHelpBarHidden;
  } else if (h->state == kHelpBarShown || h->state == kHelpBarSlidingIn) {
    h->state = kHelpBarSlidingOut;
    h->counter = 0;
  }
}

void UpdateHelpBar() {
  HelpBarState* h = g_HelpBar;
  if (!h || h->state == kHelpBarHidden || h->state == kHelpBarShown) return;
  // The eighth call after a slide starts completes it.
  if (++h->counter < kHelpBarFrames) return;
  h->state = h->state == kHelpBarSlidingOut ? kHelpBarHidden : kHelpBarShown;
}

void DrawHelpBar() {
  HelpBarState* h = g_HelpBar;
  if (!h || h->state == kHelpBarHidden) return;
  // Frames of different parity fill different blocks, so the other one stays as it was drawn.
  HelpBarBlock& b = h->blocks[CurrentAppView().frameParity & 1];
  std::int32_t width = h->barWidth;
  std::int32_t alpha = 128;
  if (h->state == kHelpBarSlidingIn) {
    // With barWidth 88 and counter 3, the width is 88 - 88 * 5 / 8 = 33 and the alpha 48.
    width = h->barWidth - h->barWidth * (kHelpBarFrames - h->counter) / kHelpBarFrames;
    // The factor 16 is tied to kHelpBarFrames: 8 steps of 16 reach the full 128.
    alpha = 16 * h->counter;
  } else if (h->state == kHelpBarSlidingOut) {
    width = h->barWidth - h->barWidth * h->counter / kHelpBarFrames;
    alpha = 128 - 16 * h->counter;
  }
  const int count = h->glyphCount;
  std::memcpy(b.glyphs, h->glyphs, static_cast<std::size_t>(count) * sizeof b.glyphs[0]);
  // Alpha is patched in the copy only, so the kept sprites stay at full strength for later frames.
  for (int i = 0; i < count; ++i) b.glyphs[i][24 + 3] = static_cast<std::uint8_t>(alpha);
  // Left edge and width change together, which holds the right edge at 640.
  BuildNineSliceFrame(b.frame, 640 - width, kBarTop, static_cast<std::uint32_t>(h->depth), width,
                      kBarHeight, kBarLeftFade, kBarRightFade);
  BuildSpriteGifTag(b.glyphState + 64, static_cast<std::uint32_t>(count));
  // Tag, header and reference must agree on the glyph count, as unused slots are not sent: 2
  // glyphs make 131 quadwords, 130 in the header.
  BuildVifDirectHeader(b.header, HelpBarQuadwords(count) - 1, true);
  AppendRefPacket(CurrentPacketList(), &b, HelpBarQuadwords(count));
}
