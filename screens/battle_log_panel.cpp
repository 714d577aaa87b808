/*
 * Shows the battle log as a scrolling list, three entries at rest and up to a fourth during a
 * scroll, and points the map view at the current one. RunBattleLogPanel reads the input and
 * changes g_log: it sends the map to the new entry, plays the scroll frame by frame and then
 * settles the window. Drawing only reads g_log and fills one of two sets of sprite blocks, chosen
 * by parity. InitBattleLogPanel has to obtain those blocks first; without them the panel runs but
 * draws nothing.
 */
#include "screens/battle_log_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/sound_front_end.h"
#include "battle/flow/events/battle_log.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "screens/map_view.h"
#include "screens/panel_sprites.h"
#include "screens/pre_battle_screen.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_sprites.h"

namespace {

// These are bits of one player's 16-bit half of the input word, so the word is shifted before they
// are tested.
constexpr std::uint32_t kUp = 0x1, kDown = 0x2, kCancel = 0x100;
constexpr int kHelpLine = 20;
constexpr int kFreeMarker = 4;
constexpr int kLastEntry = kBattleLogEntries - 1;
constexpr int kRowStep = 44, kFadeBand = 22;
// At rest the times stand at 276, 320 and 364, all inside this range and so at full alpha.
constexpr int kWindowTop = 276, kWindowBottom = 276 + 3 * kRowStep;
constexpr int kTextBytes = 256;
// 25 glyphs of 20 pixels fill the text box width of 500; the fade also relies on 25 to tell which
// line a glyph is on.
constexpr int kLineGlyphs = 25, kLines = 2;
constexpr int kGlyphBytes = kGlyphWriterBytes[kGlyphSpriteWithState];
constexpr int kArrowSkin = 57;

// The header sits directly before the sprites because both are sent as one run of quadwords; the
// count lies behind them and is not sent.
template <int N>
struct alignas(16) GlyphBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[N][kGlyphBytes];
  std::int32_t count;
};

struct alignas(16) LogBlocks {
  MenuSpriteBlock<12> frame[2];
  MenuSpriteBlock<3 * 10> times[2];
  GlyphBlock<3 * kLineGlyphs * kLines> texts[2];
};

BattleLogPanelState g_log{};
LogBlocks* g_blocks = nullptr;

// The range is tested first, so the log is never asked about an index outside it.
int EntryOrNone(int n) { return n >= 0 && n <= kLastEntry && IsBattleLogEntryUsed(n) ? n : -1; }

void ShowLogEntryOnMap(int n, int frames) {
  if (EntryOrNone(n) < 0) return;
  std::uint8_t at[2];
  GetBattleLogSpeaker(n, at);  // the place the message names on the map: x, z
  // A map place is a cell of 10 units and the marker goes to its middle: 3 becomes 35. It has to
  // be placed before the view is sent to it.
  PlaceMapMarker(kFreeMarker, 0, 0.0f, (at[0] + 0.5f) * 10.0f, (at[1] + 0.5f) * 10.0f);
  SetMapMarkerBlink(kFreeMarker, 0, kMapMarkerPulse);
  FocusMapOnMarker(frames, kFreeMarker, 0);
}

// Takes the entry that is current before the move and blocks for the whole scroll, reading no
// input. Going up from entry 0, the window holds 2, 1, 0 and none, and slides from -40 to -3;
// FillBattleLogWindow(1) then shows the same rows at offset 0. Going down, it starts from the
// resting rows and slides away from them.
void ScrollBattleLog(int current, bool up) {
  for (int k = 0; k < 4; ++k) g_log.window[k] = EntryOrNone(current + 1 - k + (up ? 1 : 0));
  for (int j = 0; j < kBattleLogScrollFrames; ++j) {
    g_log.scroll = BattleLogScrollOffset(j, up);
    StepPreBattleFrame();
  }
}

void Hide() {
  g_log.state = kBattleLogPanelHidden;
  g_log.blink = 0;
  g_log.scroll = 0;
  for (int& w : g_log.window) w = -1;
  g_log.olderArrow = g_log.newerArrow = 0;
}

// Alpha of a line at y: rising over the band entering the window, falling over the band
// leaving it.
int LineAlpha(int y) {
  // Both bands are 22 pixels high. At y 265 the alpha is 128 * 11 / 22 = 64, and at y 419 it is 64
  // again on the way out.
  if (y < kWindowTop - kFadeBand || y >= kWindowBottom + kFadeBand) return 0;
  if (y < kWindowTop) return 128 * (y - (kWindowTop - kFadeBand)) / kFadeBand;
  if (y >= kWindowBottom) return 128 * (kWindowBottom + kFadeBand - y) / kFadeBand;
  return 128;
}

}  // namespace

const BattleLogPanelState& GetBattleLogPanelState() { return g_log; }

void FormatBattleLogTime(std::uint32_t frames, char* out, int size) {
  // Counts 60 frames to the second, the last field being hundredths: 7325 frames are 2 minutes, 2
  // seconds and 5 frames, and 5 * 100 / 60 gives 08.
  std::snprintf(out, static_cast<std::size_t>(size), "%2u'%02u\"%02u", frames / 3600,
                frames / 60 % 60, frames % 60 * 100 / 60);
}

int BattleLogScrollOffset(int j, bool up) {
  // Eleven of the twelve steps over one row of 44 pixels; the twelfth is the resting window.
  // Division cuts toward zero, so up begins at -484 / 12 = -40 and ends at -3, and down runs
  // through the same values backwards.
  return up ? (-484 + 44 * j) / 12 : (-44 - 44 * j) / 12;
}

void FillBattleLogWindow(int current) {
  g_log.state = kBattleLogPanelShown;
  // The current entry goes in the middle with the older one above. For entry 0 the lower slot asks
  // for -1 and stays empty, which also switches off the newer arrow.
  for (int k = 0; k < 3; ++k) g_log.window[k] = EntryOrNone(current + 1 - k);
  g_log.window[3] = -1;
  g_log.scroll = 0;
  g_log.olderArrow = g_log.window[0] >= 0;
  g_log.newerArrow = g_log.window[2] >= 0;
}

void InitBattleLogPanel() {
  Hide();
  // A repeated call keeps the blocks it has. If the allocation fails the pointer stays null, and
  // drawing checks for that.
  if (!g_blocks) {
    void* memory = AllocGameMemory(16, sizeof(LogBlocks));
    if (memory) g_blocks = new (memory) LogBlocks{};
  }
}

void FreeBattleLogPanel() {
  Hide();
  if (!g_blocks) return;
  // The blocks were constructed in game memory by hand, so they are also destroyed by hand before
  // the memory is returned.
  g_blocks->~LogBlocks();
  FreeGameMemory(g_blocks);
  g_blocks = nullptr;
}

void StepBattleLogPanel() {
  if (g_log.state == kBattleLogPanelShown) ++g_log.blink;
}

void DrawBattleLogPanel() {
  if (!g_blocks || g_log.state != kBattleLogPanelShown) return;
  const int parity = PanelParity();
  auto* frame = &g_blocks->frame[parity];
  auto* times = &g_blocks->times[parity];
  auto* texts = &g_blocks->texts[parity];
  BeginMenuSprites(frame);
  BeginMenuSprites(times);
  texts->count = 0;
  AddPanelFrame(frame, 96, 276, 448, 124, 128);
  AddMenuSprite(frame, kFlatTextureWord, 0, 310, 640, 56, 40);
  // The arrows swing 7 pixels out and back, one pixel every three steps: phase 10 gives an offset
  // of 4, the same as phase 4.
  const int phase = (g_log.blink / 3) % 14;
  const int b = phase < 7 ? phase : 14 - phase;
  if (g_log.olderArrow)
    AddMenuSprite(frame, GetStationTexture(kArrowSkin), 312, 300 - b, 16, 8, 128);
  if (g_log.newerArrow)
    AddMenuSprite(frame, GetStationTexture(kArrowSkin), 312, 360 + b, 16, 8, 128);
  for (int k = 0; k < 4; ++k) {
    const int n = g_log.window[k];
    if (n < 0) continue;
    const int r = kRowStep * k + g_log.scroll;
    char time[16];
    FormatBattleLogTime(GetBattleLogTime(n), time, sizeof time);
    const int timeAlpha = LineAlpha(276 + r);
    const int len = static_cast<int>(std::strlen(time));
    // A fully faded line takes no room in the block, and a line that would not fit whole is left
    // out.
    if (timeAlpha > 0 && times->count + len <= 3 * 10) {
      std::uint8_t* first = times->sprites[times->count];
      DrawAsciiText(first, len, 96, 276 + r, kMenuSpriteDepth, 16, 16, time);
      // The alpha is written into the finished packets, one per character.
      for (int i = 0; i < len; ++i)
        first[i * kUiSpritePacketBytes + kPacketAlphaAt] = static_cast<std::uint8_t>(timeAlpha);
      times->count += len;
    }
    char text[kTextBytes] = {};
    // The buffer is zeroed and the last byte withheld, so the text stays terminated.
    FormatBattleLogEntry(n, text, sizeof text - 1);
    const int room = static_cast<int>(std::size(texts->sprites)) - texts->count;
    if (room <= 0 || !text[0]) continue;
    SetTextBox(20, 20, 96, 292 + r, kMenuSpriteDepth, 500, 20 * kLines);
    // The result is clamped to the room left, since both the fade loop and the running count rely
    // on it.
    const int glyphs = std::clamp(DrawTextToPacket(texts->sprites[texts->count],
                                                   kGlyphSpriteWithState,
                                                   std::min(room, kLineGlyphs * kLines), 0, text,
                                                   1, 0, 0),
                                  0, room);
    for (int i = 0; i < glyphs; ++i) {
      std::uint8_t* glyph = texts->sprites[texts->count + i];
      // Each text line fades by its own height; glyph 25 is the first of the second line, 20
      // pixels lower.
      const int line = i / kLineGlyphs;
      glyph[kPacketAlphaAt] = static_cast<std::uint8_t>(LineAlpha(292 + r + 20 * line));
    }
    texts->count += glyphs;
  }
  AppendMenuSprites(frame);
  AppendMenuSprites(times);
  if (texts->count > 0) {
    const auto quadwords = static_cast<std::uint32_t>(texts->count) * (kGlyphBytes / 16);
    BuildVifDirectHeader(texts->header, quadwords, true);
    // One quadword more than the sprites take, for the header in front of them.
    AppendRefPacket(CurrentPacketList(), texts, quadwords + 1);
  }
}

int RunBattleLogPanel(int player) {
  StartMarkerFade(-6, 32);
  ShowHelpBar(kHelpLine, 16, 0);
  ShowLogEntryOnMap(0, 24);
  FillBattleLogWindow(0);
  int current = 0;
  // The second player's buttons are in the upper 16 bits.
  const int shift = 16 * (player == 1 ? 1 : 0);
  for (;;) {
    if (GetPreBattleControl().joined) return 4;
    const std::uint32_t pressed = g_InputPressed >> shift, held = g_InputHeld >> shift;
    if (pressed & kCancel) {
      PlaySystemSound(4);
      Hide();
      HideHelpBar(0);
      StartMarkerFade(6, 128);
      SetMapMarkerBlink(kFreeMarker, 0, kMapMarkerHidden);
      ReturnMapViewHome(16);
      return kPreBattleBackToMenu;
    }
    // Scrolling reads held buttons, so it repeats while the button is down, and it stops at the
    // oldest used entry even if the log is not full.
    if ((held & kUp) && current < kLastEntry && EntryOrNone(current + 1) >= 0) {
      PlaySystemSound(0);
      // The map starts its flight before the scroll, so both run together; `current` changes only
      // afterwards, because the scroll works from the old value.
      ShowLogEntryOnMap(current + 1, 16);
      ScrollBattleLog(current, true);
      FillBattleLogWindow(++current);
    } else if ((held & kDown) && current > 0) {
      PlaySystemSound(0);
      ShowLogEntryOnMap(current - 1, 16);
      ScrollBattleLog(current, false);
      FillBattleLogWindow(--current);
    }
    StepPreBattleFrame();
  }
}
