/*
 * Keeps and draws the fixed furniture of the pre-battle menu: sliding tabs, a fading stage header
 * and a gradient backdrop. State lives in g_records, which the Set and Step functions change and
 * the Draw functions read; packet memory lives in g_display, allocated by the first Init call.
 * Once per frame the caller steps, then draws: the tabs and header are written into the half of
 * g_display chosen by the frame parity and appended to the current packet list. The tab count and
 * kinds come from the screen's control record, which must be filled before InitPreBattleTabs.
 */
#include "screens/pre_battle_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "battle/state/battle_session.h"
#include "battle/state/unit_placement.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "screens/pre_battle_screen.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_sprites.h"

namespace {

// At 3600 frames a minute this is 90 minutes, so the clock prints at most 90'00"00 and its minutes
// stay within two digits.
constexpr int kMaxBattleFrames = 324000;
constexpr int kTabRowTop = 136, kTabRowStep = 36, kLastTabY = 352, kOpenTabY = 26;
constexpr int kLabelX = 40, kLabelOffX = -128, kLabelWidth = 128, kLabelHeight = 32;
constexpr int kLabelRows = 11;
constexpr int kTabLabelPicture = 1;  // of the second skin set, one 128 x 32 row per kind
constexpr int kTabBannerPicture = 0;
constexpr int kPlayerMarkerSkin[2] = {44, 45};
constexpr int kTimeLabelSkin = 68;
constexpr int kHeaderStep = 8, kHeaderFull = 128;
constexpr int kNameGlyphs = 48;

struct alignas(16) BackdropBlock {
  std::uint8_t header[16];
  std::uint8_t rects[2][kGradientRectBytes];
};

// The sprites follow the header directly, so both go out as one run of quadwords; count lies
// behind them and is not sent.
template <int N>
struct alignas(16) GlyphBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[N][kGlyphWriterBytes[kGlyphSpriteWithState]];
  std::int32_t count;
};

// The records live here; the display blocks in the game heap.
struct DisplayRecords {
  PreBattleTab tabs[kPreBattleMaxTabs];
  std::int32_t tabCount;
  std::int32_t tabCounter;
  std::int32_t headerState, headerAlpha;
};

// Two copies of each block, picked by Parity(), so filling one leaves the other untouched. A tab
// adds at most four sprites (banner or box, label, two markers), which fits the six slots reserved
// per tab.
struct alignas(16) DisplayWork {
  BackdropBlock backdrop[2];
  MenuSpriteBlock<kPreBattleMaxTabs * 6> tabSprites[2];
  MenuBarBlock<kPreBattleMaxTabs> tabBars[2];
  MenuSpriteBlock<8> headerSprites[2];
  GlyphBlock<2 * kNameGlyphs> headerNames[2];
  MenuSpriteBlock<16> headerTime[2];
};

DisplayRecords g_records{{}, 0, 0, kHeaderHidden, 0};
DisplayWork* g_display = nullptr;

// Allocates the blocks on first use and returns the same memory after that. If the allocation
// fails, g_display stays null: the records still work and the draw functions return early.
DisplayWork* Work() {
  if (!g_display) {
    void* memory = AllocGameMemory(16, sizeof(DisplayWork));
    if (!memory) return nullptr;
    g_display = new (memory) DisplayWork{};
  }
  return g_display;
}

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// 0..n..0 over 2n frames.
int Triangle(int counter, int n) {
  // With n = 16, counter 20 gives phase 20 and so 32 - 20 = 12; the value peaks at 16 and is back
  // at 0 on counter 32.
  const int phase = counter % (2 * n);
  return phase < n ? phase : 2 * n - phase;
}

// The last tab is pinned to 352 whatever the count. With seven tabs that continues the even steps
// (136 + 36 * 6 = 352); with five, rows 136, 172, 208 and 244 are followed by a gap.
int RowY(const DisplayRecords& w, int tab) {
  return tab == w.tabCount - 1 ? kLastTabY : kTabRowTop + kTabRowStep * tab;
}

void SetGradientColours(std::uint8_t* rect, std::uint32_t top, std::uint32_t bottom) {
  // Corners 0 and 1 are the top edge; colours are RGBA with red in the low byte.
  for (int corner = 0; corner < 4; ++corner) {
    const std::uint32_t c = corner < 2 ? top : bottom;
    std::memcpy(rect + 80 + 8 + 16 * corner, &c, 4);
  }
}

// A row of a picture of `rows` rows: w x h design pixels at (x, y).
template <int N>
std::uint8_t* AddPictureRow(MenuSpriteBlock<N>* block, std::uint64_t word, int x, int y, int w,
                            int h, int row, int rows, int alpha) {
  // A full block or an invisible row adds nothing and gives null.
  if (block->count >= N || alpha <= 0) return nullptr;
  std::uint8_t* p = block->sprites[block->count++];
  // The source starts at h * row in a picture h * rows high: row 3 of the 11 tab labels is read
  // from y 96 of 352.
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            kMenuSpriteDepth, w, h, 0, h * row, w, h, kBlendAlpha, 1, w, h * rows,
                            true, false);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
  return p;
}

// The position comes from GetPreBattleTabX and GetPreBattleTabY, which read the same timer as the
// fades below, so the parts of a moving tab stay in step. The state picks banner, underline and
// tint; the marks add the highlight box and the player markers.
void DrawTab(DisplayRecords& w, int tab, MenuSpriteBlock<kPreBattleMaxTabs * 6>* block,
             MenuBarBlock<kPreBattleMaxTabs>* bars) {
  const PreBattleTab& t = w.tabs[tab];
  const int kind = GetPreBattleControl().tabKinds[tab];
  const int x = GetPreBattleTabX(tab), y = GetPreBattleTabY(tab);
  // Timers run on past a finished transition, so the progress is capped.
  const int n = std::min(t.timer, kTabTransitionFrames);
  // The banner behind an open tab.
  int bannerX = -1000;
  if (t.state == kTabRising) bannerX = LerpInt(-256, 0, n, kTabTransitionFrames);
  if (t.state == kTabReturning) bannerX = LerpInt(0, -256, n, kTabTransitionFrames);
  if (t.state == kTabOpen) bannerX = 0;
  // At -256 the 256-wide banner lies wholly off the left edge, so it is skipped there as at -1000.
  if (bannerX > -256)
    AddMenuSprite(block, GetStationExtraTexture(kTabBannerPicture), bannerX, y, 256, 32, 128);
  // The underline.
  int width = 160, alpha = 0;
  // An appearing underline shrinks from 640 to 160 while it fades in, and a leaving one does the
  // reverse. Rising and returning change only the alpha; an open tab falls to the default and
  // keeps alpha 0.
  switch (t.state) {
    case kTabAppearing:
      width = LerpInt(640, 160, n, kTabTransitionFrames);
      alpha = LerpInt(0, 128, n, kTabTransitionFrames);
      break;
    case kTabLeaving:
      width = LerpInt(160, 640, n, kTabTransitionFrames);
      alpha = LerpInt(128, 0, n, kTabTransitionFrames);
      break;
    case kTabRising:
      alpha = LerpInt(128, 0, n, kTabTransitionFrames);
      break;
    case kTabReturning:
      alpha = LerpInt(0, 128, n, kTabTransitionFrames);
      break;
    case kTabIdle:
      alpha = 128;
      break;
    default:
      break;
  }
  AddMenuBar(bars, x - 24, y + 32, width, kMenuUnderlineEnds, alpha);
  const bool active = t.marks[0] == kTabMarkActive || t.marks[1] == kTabMarkActive;
  // Ready lights the label as Active does, but only Active brings the pulsing box.
  const bool lit = active || t.marks[0] == kTabMarkReady || t.marks[1] == kTabMarkReady;
  // The box pulses between alpha 64 and 128 over 32 frames. tabCounter is shared, so boxes on two
  // tabs pulse together.
  if (t.state == kTabIdle && active)
    AddMenuSprite(block, GetStationTexture(kSkinHighlightBox), x - 24, y, 176, 32,
                  LerpInt(64, 128, Triangle(w.tabCounter, 16), 16));
  const bool dim = t.state == kTabAppearing || t.state == kTabLeaving ||
                   (t.state == kTabIdle && !lit);
  const int tint = dim ? 64 : 128;
  // The kind, not the place in the list, picks the label row; the clamp keeps the source inside
  // the picture for kinds outside 0 to 10.
  std::uint8_t* label = AddPictureRow(block, GetStationExtraTexture(kTabLabelPicture), x, y,
                                      kLabelWidth, kLabelHeight, std::clamp(kind, 0, kLabelRows - 1),
                                      kLabelRows, 128);
  SetMenuSpriteColour(label, tint, tint, tint);
  if (!GetPreBattleControl().twoPlayers) return;
  for (int p = 0; p < 2; ++p) {
    const int mark = t.marks[p];
    if (mark == kTabMarkNone) continue;
    const int grey = mark == kTabMarkActive ? 128 : 64;
    const int markerAlpha = mark == kTabMarkActive ? 128 : mark == kTabMarkReady ? 96 : 0;
    // A waiting cursor's marker is drawn at alpha 0, as the screen has it.
    if (markerAlpha <= 0) continue;
    // Player 2's marker sits 16 lower, so both can be seen when the cursors share a tab.
    std::uint8_t* s = AddMenuSprite(block, GetStationTexture(kPlayerMarkerSkin[p]),
                                    x + kLabelWidth, y + 2 + 16 * p, 48, 16, markerAlpha);
    SetMenuSpriteColour(s, grey, grey, grey);
  }
}

// The separator is one two-byte character, which CountGlyphs counts as a single glyph when the
// bars are sized.
std::string SideCommanderNames(int side) {
  std::string names;
  const int n = CountListedOfficers(side);
  for (int i = 0; i < n; ++i) {
    if (i) names += "\x81\x45";  // the middle dot
    const char* name = GetPlacementLeaderName(side, GetListedOfficerSlot(side, i));
    if (name) names += name;
  }
  return names;
}

// Both sides share one block, so the second call appends behind the first and gets only what is
// left of the 96 glyphs. Returns how many were added.
int AddNames(GlyphBlock<2 * kNameGlyphs>* block, const std::string& text, int x, int y,
             int alpha) {
  const int room = 2 * kNameGlyphs - block->count;
  if (room <= 0 || text.empty()) return 0;
  SetTextBox(20, 20, x, y, kMenuSpriteDepth, 20 * kNameGlyphs, 20);
  // The writer's answer is clamped before it moves count, so a value outside 0..room cannot push
  // later writes past the array.
  const int n = std::clamp(DrawTextToPacket(block->sprites[block->count], kGlyphSpriteWithState,
                                            room, 0, text.c_str(), 1, 0, 0),
                           0, room);
  for (int i = block->count; i < block->count + n; ++i)
    block->sprites[i][kPacketAlphaAt] = static_cast<std::uint8_t>(alpha);
  block->count += n;
  return n;
}

// Glyphs of a Shift-JIS text as the header lays it (two bytes for a lead byte).
int CountGlyphs(const std::string& text) {
  // Bytes 0x81-0x9F and 0xE0-0xFC start a pair, so the extra ++i steps over the second byte; ASCII
  // and half-width katakana (0xA1-0xDF) count one each. Two ASCII letters and one pair, four bytes
  // in all, give 3.
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ++i;
  }
  return n;
}

}  // namespace

// ---- tabs

void InitPreBattleTabs() {
  Work();
  DisplayRecords* w = &g_records;
  // The count is taken once, so a list changed later needs another Init. Tabs beyond the count are
  // reset to hidden as well.
  w->tabCount = std::clamp(GetPreBattleControl().tabCount, 0, kPreBattleMaxTabs);
  w->tabCounter = 0;
  for (PreBattleTab& t : w->tabs) t = {kTabHidden, 0, {kTabMarkNone, kTabMarkNone}};
}

const PreBattleTab* GetPreBattleTab(int tab) {
  // The bound is the current count, not the array size. The setters test through here, so they
  // ignore a tab outside the list.
  return tab >= 0 && tab < g_records.tabCount ? &g_records.tabs[tab] : nullptr;
}

int GetPreBattleTabState(int tab) {
  const PreBattleTab* t = GetPreBattleTab(tab);
  return t ? t->state : kTabHidden;
}

void SetPreBattleTabState(int tab, int state) {
  if (!GetPreBattleTab(tab)) return;
  g_records.tabs[tab].state = state;
  // Without this a transition from a settled tab would end on the next step, because its timer
  // already stands at 12 or more.
  g_records.tabs[tab].timer = 0;
}

void SetPreBattleTabMark(int player, int tab, int mark) {
  if (GetPreBattleTab(tab) && (player == 0 || player == 1)) g_records.tabs[tab].marks[player] = mark;
}

void StepPreBattleTabs() {
  ++g_records.tabCounter;
  for (int i = 0; i < g_records.tabCount; ++i) {
    PreBattleTab& t = g_records.tabs[i];
    // The first step takes a fresh timer to 1 and the twelfth ends the transition. Idle, open and
    // hidden tabs just keep counting.
    if (++t.timer < kTabTransitionFrames) continue;
    switch (t.state) {
      case kTabAppearing:
      case kTabReturning:
        t.state = kTabIdle;
        break;
      case kTabLeaving:
        t.state = kTabHidden;
        break;
      case kTabRising:
        t.state = kTabOpen;
        break;
      default:
        break;
    }
  }
}

int GetPreBattleTabX(int tab) {
  const PreBattleTab* t = GetPreBattleTab(tab);
  if (!t) return kLabelOffX;
  const int n = std::min(t->timer, kTabTransitionFrames);
  // Halfway, at timer 6, the label is at -128 + 168 / 2 = -44.
  if (t->state == kTabAppearing) return LerpInt(kLabelOffX, kLabelX, n, kTabTransitionFrames);
  if (t->state == kTabLeaving) return LerpInt(kLabelX, kLabelOffX, n, kTabTransitionFrames);
  return kLabelX;
}

int GetPreBattleTabY(int tab) {
  const PreBattleTab* t = GetPreBattleTab(tab);
  if (!t) return 0;
  const int row = RowY(g_records, tab);
  const int n = std::min(t->timer, kTabTransitionFrames);
  // Tab 2 of a longer list rises from row 208 to 26 and passes 117 at timer 6.
  if (t->state == kTabRising) return LerpInt(row, kOpenTabY, n, kTabTransitionFrames);
  if (t->state == kTabReturning) return LerpInt(kOpenTabY, row, n, kTabTransitionFrames);
  if (t->state == kTabOpen) return kOpenTabY;
  return row;
}

void DrawPreBattleTabs() {
  if (!g_display) return;
  DisplayRecords& w = g_records;
  auto* block = &g_display->tabSprites[Parity()];
  auto* bars = &g_display->tabBars[Parity()];
  BeginMenuSprites(block);
  BeginMenuBars(bars);
  for (int i = 0; i < w.tabCount; ++i)
    if (w.tabs[i].state != kTabHidden) DrawTab(w, i, block, bars);
  // The underlines lie under the labels' feet.
  AppendMenuBars(bars);
  AppendMenuSprites(block);
}

// ---- stage header

void InitStageHeader() {
  Work();
  g_records.headerState = kHeaderHidden;
  g_records.headerAlpha = 0;
}

void SetStageHeaderShown(int show) {
  int& state = g_records.headerState;
  // A request against a fade under way only turns it round: the alpha carries on from its current
  // value. Asking again for what is already shown or hidden changes nothing.
  if (show && state != kHeaderShown) state = kHeaderFadingIn;
  if (!show && state != kHeaderHidden) state = kHeaderFadingOut;
}

void StepStageHeader() {
  DisplayRecords& w = g_records;
  if (w.headerState == kHeaderFadingIn) {
    // Steps of 8 reach 128 in 16 frames; a fade turned round at 64 needs only 8.
    w.headerAlpha = std::min(w.headerAlpha + kHeaderStep, kHeaderFull);
    if (w.headerAlpha == kHeaderFull) w.headerState = kHeaderShown;
  } else if (w.headerState == kHeaderFadingOut) {
    w.headerAlpha = std::max(w.headerAlpha - kHeaderStep, 0);
    if (w.headerAlpha == 0) w.headerState = kHeaderHidden;
  }
}

int GetStageHeaderState() { return g_records.headerState; }
int GetStageHeaderAlpha() { return g_records.headerAlpha; }

void FormatStageHeaderTime(int limit, int elapsed, char* out, int size) {
  // Held to 0..kMaxBattleFrames, so time past the limit prints as zero.
  const long remaining = std::clamp(static_cast<long>(limit) - elapsed, 0L,
                                    static_cast<long>(kMaxBattleFrames));
  const int frames = static_cast<int>(remaining);
  // The last field turns leftover frames into hundredths of a second. With limit 36000 and elapsed
  // 4230, 31770 frames remain: 8 minutes, 49 seconds and 30 frames, printed as " 8'49"50".
  std::snprintf(out, static_cast<std::size_t>(size), "%2d'%02d\"%02d", frames / 3600,
                frames / 60 % 60, frames % 60 * 100 / 60);
}

void DrawStageHeader() {
  if (!g_display) return;
  DisplayWork& w = *g_display;
  const int parity = Parity();
  const int alpha = g_records.headerAlpha;
  auto* sprites = &w.headerSprites[parity];
  auto* names = &w.headerNames[parity];
  auto* time = &w.headerTime[parity];
  BeginMenuSprites(sprites);
  names->count = 0;
  BeginMenuSprites(time);
  if (alpha <= 0) return;
  PacketList* list = CurrentPacketList();
  // The binds are issued on the list before AppendMenuSprites adds the sprites that use them.
  BindStageScreenTexture(1, list);
  AddMenuSprite(sprites, GetStageScreenTextureWord(1), 48, 24, 192, 32, alpha);
  BindStageScreenTexture(2, list);
  AddMenuSprite(sprites, GetStageScreenTextureWord(2), 56, 56, 72, 24, alpha);
  BindStageScreenTexture(3, list);
  AddMenuSprite(sprites, GetStageScreenTextureWord(3), 160, 56, 72, 24, alpha);
  const std::string side0 = SideCommanderNames(0), side1 = SideCommanderNames(1);
  const int glyphs0 = CountGlyphs(side0), glyphs1 = CountGlyphs(side1);
  // A glyph is 20 wide, and a gap of 36 keeps the names clear of x 144, where the two bars meet.
  // With five glyphs on side 0 the bar is 136 wide, from x 8 to 144, and the text starts at 108 -
  // 100 = 8 as well.
  const int bar0 = 20 * glyphs0 + 36, bar1 = 20 * glyphs1 + 36;
  AddMenuSprite(sprites, GetStationTexture(kSkinHighlightBox), 144 - bar0, 104, bar0, 4, alpha);
  AddMenuSprite(sprites, GetStationTexture(kSkinHighlightBox), 144, 104, bar1, 4, alpha);
  AddMenuSprite(sprites, GetStationTexture(kTimeLabelSkin), 464, 112, 128, 24, alpha);
  AppendMenuSprites(sprites);
  AddNames(names, side0, 108 - 20 * glyphs0, 82, alpha);
  AddNames(names, side1, 180, 82, alpha);
  // Both sides' names go out as one packet, left out when there are no glyphs. The length counts
  // 16-byte units, and the + 1 covers the header.
  if (names->count > 0) {
    const auto quadwords = static_cast<std::uint32_t>(names->count) *
                           (kGlyphWriterBytes[kGlyphSpriteWithState] / 16);
    BuildVifDirectHeader(names->header, quadwords, true);
    AppendRefPacket(list, names, quadwords + 1);
  }
  char text[16];
  // The text is eight characters long, so it fits both the buffer and the 16 sprite slots.
  FormatStageHeaderTime(GetBattleTimeLimit(), GetBattleElapsedFrames(), text, sizeof text);
  const int n = static_cast<int>(std::strlen(text));
  DrawAsciiText(time->sprites, n, 488, 136, kMenuSpriteDepth, 16, 16, text);
  // DrawAsciiText is given no alpha and writes straight into the sprites, so alpha and count are
  // set by hand afterwards.
  for (int k = 0; k < n; ++k) time->sprites[k][kPacketAlphaAt] = static_cast<std::uint8_t>(alpha);
  time->count = n;
  AppendMenuSprites(time);
}

// ---- backdrop

void InitPreBattleBackdrop() {
  DisplayWork* w = Work();
  if (!w) return;
  // Both parities are built once here; AppendPreBattleBackdrop only appends one. The rectangles
  // cover 640 x 448 and meet at y 320 in the same colour, 0x80040404, so no edge shows between
  // them.
  for (BackdropBlock& b : w->backdrop) {
    BuildGradientRectPacket(b.rects[0], 0, 0, 0, 640, 320, kBlendAlpha);
    SetGradientColours(b.rects[0], 0x80101010u, 0x80040404u);
    BuildGradientRectPacket(b.rects[1], 0, 320, 0, 640, 128, kBlendAlpha);
    SetGradientColours(b.rects[1], 0x80040404u, 0x80202020u);
    BuildVifDirectHeader(b.header, 2 * kGradientRectBytes / 16, true);
  }
}

void AppendPreBattleBackdrop() {
  if (!g_display) return;
  AppendRefPacket(CurrentPacketList(), &g_display->backdrop[Parity()],
                  1 + 2 * kGradientRectBytes / 16);
}

void FreePreBattleDisplay() {
  if (!g_display) return;
  // The object came from placement new, so its destructor is called by hand before the memory goes
  // back. With the pointer cleared the draw calls do nothing until an Init allocates again; the
  // backdrop needs its own Init to be refilled.
  g_display->~DisplayWork();
  FreeGameMemory(g_display);
  g_display = nullptr;
}
