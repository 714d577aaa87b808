/*
 * Builds and draws the overlays of event scenes from packet blocks kept in pairs, one for each
 * frame parity. Setting a caption lays its glyphs into both blocks and restarts its counter; the
 * update advances the counters, and the draw turns them into alpha, grey and gauge width in the
 * current parity's block before appending it. Set-up must run before the rest, since it allocates
 * the blocks and writes the parts that later calls leave alone.
 */
#include "battle/flow/hud/event_overlays.h"

#include <algorithm>
#include <cstring>

#include "battle/state/battle_session.h"
#include "core/random_numbers.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

constexpr int kGlyph = 20;
constexpr std::uint32_t kSpriteQw = kHudSpriteBytes / 16;

// Prompt block: header, the bar's three quads, three sprites, two gauge quads.
constexpr std::uint32_t kBarAt = kHudHeaderBytes;
// Each offset continues from the one before, so the parts follow one another without gaps and a
// change of one part's size moves those after it.
constexpr std::uint32_t kSpritesAt = kBarAt + kArrowBarBytes;
constexpr std::uint32_t kGaugeAt = kSpritesAt + 3 * kHudSpriteBytes;
constexpr std::uint32_t kPromptBytes = kGaugeAt + 2 * kHudQuadBytes;
constexpr std::uint32_t kLetterboxBytes = kHudHeaderBytes + 2 * kHudQuadBytes;
constexpr int kPulseImage = 31, kPromptLabelImage = 54, kButtonImage = 44;
constexpr int kGaugeX = 448, kGaugeY = 82, kGaugeW = 164, kGaugeH = 8;

// One caption line with its fixed layout: the glyph capacity sizes its blocks, and top and box
// width are in design units.
struct Caption {
  CaptionLine line;
  int capacity;
  int top;
  int boxWidth;
  std::uint8_t* blocks[2];
};
// Each box holds exactly its line's capacity at 20 a glyph: 16 x 20 = 320 and 32 x 20 = 640.
Caption g_lines[2] = {{{}, kCaptionLine1Glyphs, 374, 320, {}}, {{}, kCaptionLine2Glyphs, 398, 640, {}}};
EventPrompt g_prompt;
bool g_letterbox;
std::uint8_t* g_promptBlocks[2];
std::uint8_t* g_letterboxBlocks[2];

std::uint32_t CaptionBytes(const Caption& c) {
  return kHudHeaderBytes + static_cast<std::uint32_t>(c.capacity) * kHudSpriteBytes;
}
std::uint8_t* GlyphOf(std::uint8_t* block, int i) {
  return block + kHudHeaderBytes + static_cast<std::uint32_t>(i) * kHudSpriteBytes;
}

// Packet coordinates are 16 bits wide; the copy avoids a typed store into a byte buffer.
void PutX(std::uint8_t* at, std::int32_t x) {
  const auto v = static_cast<std::int16_t>(x);
  std::memcpy(at, &v, 2);
}

// Lays the same text into both parity blocks, as either may be the next one drawn. Null text gives
// zero glyphs, and so does a line without blocks.
void SetCaption(Caption& c, const char* text) {
  int glyphs = 0;
  for (std::uint8_t* block : c.blocks) {
    if (!block) continue;
    // Clears the sprites of the previous text, leaving the header, which is rebuilt below once the
    // glyph count is known.
    std::memset(block + kHudHeaderBytes, 0, CaptionBytes(c) - kHudHeaderBytes);
    SetTextBox(kGlyph, kGlyph, 0, c.top, kHudDepth, c.boxWidth, kGlyph);
    glyphs = text ? DrawTextToPacket(GlyphOf(block, 0), kGlyphSpriteWithState, c.capacity, 0, text,
                                     1, 0, 0)
                  : 0;
    glyphs = std::clamp(glyphs, 0, c.capacity);
    // The header announces the glyphs written, as the reference that appends them does.
    BuildHudHeader(block, static_cast<std::uint32_t>(glyphs) * kSpriteQw);
    // Centred on the screen whatever box the text was laid out in.
    const int left = (640 - kGlyph * glyphs) / 2;
    for (int i = 0; i < glyphs; ++i) {
      std::uint8_t* sprite = HudSpritePrimitive(GlyphOf(block, i));
      // Rewrites the left and right x of the glyph; its y stays as the text box placed it.
      PutX(sprite + 40, HudScaleX(left + kGlyph * i));
      PutX(sprite + 56, HudScaleX(left + kGlyph * i + kGlyph));
    }
  }
  // An empty caption still goes through the appearing state, but DrawCaption skips it for having
  // no glyphs.
  c.line.glyphs = glyphs;
  c.line.state = kCaptionAppearing;
  c.line.counter = 0;
}

// The fade out starts from the shown state alone. A caption still appearing is left as it is
// unless it is hidden at once.
void HideCaption(Caption& c, bool now) {
  if (now) {
    c.line.state = kCaptionHidden;
  } else if (c.line.state == kCaptionShown) {
    c.line.state = kCaptionDisappearing;
    c.line.counter = 0;
  }
}

int GlyphAlpha(int line, const CaptionLine& c, int i) {
  if (c.state == kCaptionDisappearing) return std::max(128 - 16 * c.counter, 0);
  if (c.state != kCaptionAppearing) return 128;
  if (line == 0) return std::max(128 - (12 - c.counter) * 128 / 12, 0);
  return std::min(std::max(c.counter - i, 0), 8) * 16;
}

void DrawCaption(int line) {
  Caption& c = g_lines[line];
  std::uint8_t* block = c.blocks[HudParity()];
  if (!block || c.line.state == kCaptionHidden || c.line.glyphs <= 0) return;
  // Alpha is written anew on each draw because the two parity blocks are used in turn and the
  // other one holds an older value.
  for (int i = 0; i < c.line.glyphs; ++i)
    SetHudSpriteAlpha(GlyphOf(block, i), GlyphAlpha(line, c.line, i));
  // One quadword of header and nine for each glyph, so five glyphs append 46.
  AppendHudBlock(block, 1 + static_cast<std::uint32_t>(c.line.glyphs) * kSpriteQw);
}

std::uint8_t* PromptSprite(std::uint8_t* block, int k) {
  return block + kSpritesAt + static_cast<std::uint32_t>(k) * kHudSpriteBytes;
}
std::uint8_t* GaugeQuad(std::uint8_t* block, int k) {
  return block + kGaugeAt + static_cast<std::uint32_t>(k) * kHudQuadBytes;
}

// Writes the parts that stay the same, such as the bar, textures and gauge colours. DrawPrompt
// later changes positions, the sprites' colours and the icon's texture.
void BuildPrompt(std::uint8_t* block) {
  std::memset(block, 0, kPromptBytes);
  BuildHudHeader(block, kPromptBytes / 16 - 1);
  BuildArrowBar(block + kBarAt, 0);
  SetThreeSliceTabRect(block + kBarAt, 0, kGaugeX, 56, kHudDepth, kGaugeW, 0, 0, 128, 1);
  BuildHudSprite(PromptSprite(block, 0), GetStationTexture(kPulseImage), 20, 20);
  PlaceHudSprite(PromptSprite(block, 0), kGaugeX, 60, 20, 20, 0, 0, 20, 20, 20, 20, true);
  BuildHudSprite(PromptSprite(block, 1), GetStationTexture(kPromptLabelImage), 144, 40);
  BuildHudSprite(PromptSprite(block, 2), GetStationTexture(kButtonImage), 48, 16);
  for (int k = 0; k < 2; ++k) {
    BuildHudQuad(GaugeQuad(block, k));
    SetHudQuadRect(GaugeQuad(block, k), kGaugeX, kGaugeY, kGaugeX + kGaugeW, kGaugeY + kGaugeH);
  }
  SetHudQuadColours(GaugeQuad(block, 0), 32, 32, 32, 64);
  // The fill lies after the background in the block, so it is drawn over it.
  SetHudQuadColours(GaugeQuad(block, 1), 40, 96, 32, 96);
}

void DrawPrompt() {
  std::uint8_t* block = g_promptBlocks[HudParity()];
  if (!block || g_prompt.state == kPromptHidden) return;
  const bool gauge = g_prompt.state == kPromptWithGauge;
  std::uint8_t* label = PromptSprite(block, 1);
  // The label image holds two rows of 20: the upper one goes with the gauge, the lower one without
  // it and six units further down.
  PlaceHudSprite(label, 468, gauge ? 60 : 66, 144, 20, 0, gauge ? 0 : 20, 144, 20, 144, 40, true);
  SetHudSpriteColour(label, 128, 128, 128, 128);
  std::uint8_t* icon = PromptSprite(block, 2);
  if (g_prompt.iconKind == 0 || g_prompt.iconKind == 1) {
    SetHudSpriteWord(icon, GetStationTexture(kButtonImage + g_prompt.iconKind));
    PlaceHudSprite(icon, 396, 68, 48, 16, 0, 0, 48, 16, 48, 16, true);
    SetHudSpriteColour(icon, 128, 128, 128, 128);
  } else {
    HideHudSprite(icon);
  }
  std::uint8_t* pulse = PromptSprite(block, 0);
  if (gauge) {
    PlaceHudSprite(pulse, kGaugeX, 60, 20, 20, 0, 0, 20, 20, 20, 20, true);
    // Grey rises from 96 to 160 in eight ticks and falls back in the next eight, passing 128 at
    // phase 4 and again at phase 12.
    const int phase = g_prompt.counter % 16;
    const int grey = phase < 8 ? LerpInt(96, 160, phase, 8) : LerpInt(160, 96, phase - 8, 8);
    SetHudSpriteColour(pulse, grey, grey, grey, 128);
    const int right = kGaugeX + kGaugeW;
    const int percent = std::clamp(g_prompt.percentage, 0, 100);
    // The background is placed again here because a prompt without a gauge collapses both quads in
    // this same block.
    SetHudQuadRect(GaugeQuad(block, 0), kGaugeX, kGaugeY, right, kGaugeY + kGaugeH);
    // The right edge stays at 612 and the left one moves towards it: 25 percent gives 25 x 164 /
    // 100 = 41, so the fill starts at 571.
    SetHudQuadRect(GaugeQuad(block, 1), right - percent * kGaugeW / 100, kGaugeY, right,
                   kGaugeY + kGaugeH);
  } else {
    // The block is appended at its full size in either state, so parts that should not show are
    // collapsed rather than left out.
    HideHudSprite(pulse);
    for (int k = 0; k < 2; ++k) SetHudQuadRect(GaugeQuad(block, k), 0, 0, 0, 0);
  }
  AppendHudBlock(block, kPromptBytes / 16);
}

void BuildLetterbox(std::uint8_t* block) {
  std::memset(block, 0, kLetterboxBytes);
  BuildHudHeader(block, kLetterboxBytes / 16 - 1);
  std::uint8_t* top = block + kHudHeaderBytes;
  std::uint8_t* bottom = top + kHudQuadBytes;
  BuildHudQuad(top);
  BuildHudQuad(bottom);
  // The bars cover 48 design rows at the top and 80 at the bottom of the 448.
  SetHudQuadRect(top, 0, 0, 640, 48);
  SetHudQuadRect(bottom, 0, 368, 640, 448);
  SetHudQuadColours(top, 0, 0, 0, 128);
  SetHudQuadColours(bottom, 0, 0, 0, 128);
}

}  // namespace

// Allocates each block once and reuses it on later calls, while contents and states start afresh.
void InitEventOverlays() {
  for (Caption& c : g_lines) {
    for (auto& block : c.blocks) {
      if (!block) block = AllocHudBlock(CaptionBytes(c));
      if (block) BuildHudHeader(block, 0);
    }
    c.line = CaptionLine{};
  }
  for (auto& block : g_promptBlocks) {
    if (!block) block = AllocHudBlock(kPromptBytes);
    if (block) BuildPrompt(block);
  }
  for (auto& block : g_letterboxBlocks) {
    if (!block) block = AllocHudBlock(kLetterboxBytes);
    // The bars are placed here and not while drawing, so a change of screen scale reaches them at
    // the next set-up.
    if (block) BuildLetterbox(block);
  }
  g_prompt = EventPrompt{};
  // A zeroed prompt would name player 0's button, so no icon is set explicitly.
  g_prompt.iconKind = 2;
  g_letterbox = false;
}

void SetCaptionLine1(const char* text) { SetCaption(g_lines[0], text); }
void SetCaptionLine2(const char* text) { SetCaption(g_lines[1], text); }
void HideCaptionLine1(bool now) { HideCaption(g_lines[0], now); }
void HideCaptionLine2(bool now) { HideCaption(g_lines[1], now); }

// The gauge shows the share that remains: 50 of 200 gives 25. A total of zero is raised to 1 to
// avoid dividing by it, and the draw clamps the result to 0..100. The pulse counter is left
// running, so repeated calls with new values do not restart the pulse.
void ShowEventPrompt(bool withGauge, int player, int total, int remaining) {
  g_prompt.iconKind = g_BattleFlags & BATTLE_SPLIT_SCREEN ? (player & 1) : 2;
  if (withGauge) {
    g_prompt.state = kPromptWithGauge;
    g_prompt.percentage = remaining * 100 / std::max(total, 1);
  } else {
    g_prompt.state = kPromptWithoutGauge;
  }
}

void HideEventPrompt() {
  // The next prompt starts its pulse from the darkest grey, as the counter is cleared here and
  // stands still while hidden.
  g_prompt.state = kPromptHidden;
  g_prompt.counter = 0;
}

void SetLetterbox(bool on) { g_letterbox = on; }

void UpdateEventCaptions() {
  for (int line = 0; line < 2; ++line) {
    CaptionLine& c = g_lines[line].line;
    if (c.state == kCaptionAppearing) {
      ++c.counter;
      // Line 1 is shown once its counter passes 10; line 2 once its counter reaches its end.
      if (line == 0 ? c.counter > 10 : c.counter >= c.glyphs + 8) c.state = kCaptionShown;
    } else if (c.state == kCaptionDisappearing) {
      ++c.counter;
      // At 8 the fade formula has reached 128 - 8 x 16 = 0, so hiding the line causes no jump.
      if (c.counter >= 8) c.state = kCaptionHidden;
    }
  }
  if (g_prompt.state != kPromptHidden) ++g_prompt.counter;
}

// The letterbox is appended first so that the prompt and captions lie over its bars.
void DrawEventOverlays() {
  if (std::uint8_t* block = g_letterboxBlocks[HudParity()]; block && g_letterbox)
    AppendHudBlock(block, kLetterboxBytes / 16);
  DrawPrompt();
  DrawCaption(0);
  DrawCaption(1);
}

// Callers count lines from 1; a value other than 2 selects the first line.
const CaptionLine& GetCaptionLine(int line) { return g_lines[line == 2 ? 1 : 0].line; }
const EventPrompt& GetEventPrompt() { return g_prompt; }
bool IsLetterboxOn() { return g_letterbox; }
std::uint8_t* GetCaptionBlock(int line, int parity) {
  return g_lines[line == 2 ? 1 : 0].blocks[parity & 1];
}
std::uint8_t* GetEventPromptBlock(int parity) { return g_promptBlocks[parity & 1]; }
std::uint8_t* GetLetterboxBlock(int parity) { return g_letterboxBlocks[parity & 1]; }
