/*
 * Runs the stage select as blocking loops around Frame, which steps the panels, draws them and
 * ends the frame. RunCampaignStageSelect loads the work area through Enter, RunPhases passes
 * through title, overview and choice by the phase number that Overview and Choice return, and
 * Leave frees what was loaded. The phases start motions by setting a panel's state and counter,
 * the step functions advance them, and the phases wait for the state to settle. This state lives
 * in the one work area behind g_CampaignSelect, so it must be loaded before the phases or Frame
 * run; the start phase is kept outside it and survives between runs.
 */
#include "screens/campaign_stage_select.h"

#include <algorithm>
#include <new>

#include "audio/bgm_requests.h"
#include "audio/sound_banks.h"
#include "audio/sound_front_end.h"
#include "battle/state/campaign_progress.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/math3d.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_sprites.h"

namespace {

constexpr int kMembers = 52, kPictures = 51;  // member 0 is the text table
constexpr std::uint32_t kFirstBlock = 8960;
// First members of runs in the pack: a title variant, a list entry, or three times the overview
// variant plus a page or picture number is added. Page 2 of variant 1 takes its text from 22 + 3 +
// 2 = member 27.
constexpr int kBackground = 1, kOverviewBanner = 2, kChoiceBanner = 3, kMarkerLit = 4,
              kMarker = 5, kChapterLabel = 6, kChapterTitle = 8, kStageName = 10,
              kStagePicture = 14, kStageLabel = 18, kOverviewText = 22, kOverviewPicture = 37;
// kConfirm holds two bits and is tested with a bitwise and, so either bit confirms.
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100, kOverviewKey = 0x800;
constexpr int kMusic = 25;
// The scroll spends three counts on each of its 136 rows (408 / 3), and the flash lasts three
// swings of 16 frames.
constexpr int kScrollFrames = 408, kSlideFrames = 16, kFlashFrames = 48, kTrailFrames = 32;
constexpr int kDescriptionGlyphs = 27;

enum { kOpening = 0, kShown = 1, kClosing = 2, kHidden = 3 };

// The header stands directly before the sprite so that both go out as one run of quadwords; the
// length passed on is therefore one more than the sprite's own.
struct alignas(16) BarBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kButtonIconBytes];
};
struct alignas(16) FrameBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
};

using SpriteBlock = MenuSpriteBlock<24>;

struct Panel {
  std::int32_t state = kHidden, counter = 0;
};

// Packet blocks come in pairs indexed by Parity, so that building this frame's sprites does not
// write over the blocks handed out in the frame before.
struct alignas(16) CampaignSelectWork {
  MenuSpriteBlock<24> back[2];   // title, overview, markers, banner
  MenuSpriteBlock<24> front[2];  // info panel and list rows, over the info frame
  BarBlock bar[2];
  FrameBlock frame[2];
  MenuSpriteBlock<kDescriptionGlyphs> glyphs[2];
  GsTexture records[kPictures];
  // Slot m - 1 belongs to member m, and its word and record are filled only where present is set.
  std::uint64_t words[kPictures];
  bool present[kPictures];
  void* pack;
  std::uint32_t packBytes;
  CampaignStageOffer offer;
  std::int32_t kingdom, chapter, node, titleVariant;
  // Tells the two ways out of Choice apart, since both return phase 3: set, it makes RunPhases
  // report 1 in place of 0.
  bool cancel;
  // title: state 3 idle, 0 running, 1 done
  std::int32_t titleState, titleAlpha;
  Panel banner;  // counter: the slide countdown
  std::int32_t bannerMember;
  // overview page
  std::int32_t pageState, pageCountdown, pageAlpha;
  // Kept from page to page, so the old picture can fade out while the new one fades in.
  std::int32_t pictureAlpha[3], pictureSpeed[3];
  std::int32_t page;
  Panel list;  // counter counts up
  bool selected;
  std::int32_t cursor, barCounter;
  bool flashing;
  std::int32_t flashCounter;
  // info panel
  std::int32_t infoState, infoCountdown, trail;
  // Control points of the stage picture's flight from the map marker to its place in the info
  // panel.
  Vec4 curve[4];
  std::int32_t phase;
  std::int32_t helpLine;
  std::int32_t descriptionGlyphs;
};

CampaignSelectWork* g_CampaignSelect = nullptr;
void* g_CampaignSelectPack = nullptr;
int g_StartPhase = 0;

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// Ask this before WordOf, which subtracts one without a range check; the text table, member 0,
// counts as absent.
bool Has(const CampaignSelectWork& w, int member) {
  return member >= 1 && member <= kPictures && w.present[member - 1];
}
std::uint64_t WordOf(const CampaignSelectWork& w, int member) { return w.words[member - 1]; }

// A sprite of a member, or nothing when the pack lacks it.
std::uint8_t* Sprite(CampaignSelectWork& w, SpriteBlock* block, int member, int x, int y,
                     int width, int height, int alpha) {
  if (!Has(w, member)) return nullptr;
  return AddMenuSprite(block, WordOf(w, member), x, y, width, height, alpha);
}

// Rows [v, v + rows) of a member of `sheetW` x `sheetH` texels as a w x rows quad.
void Part(CampaignSelectWork& w, SpriteBlock* block, int member, int x, int y, int width,
          int v, int rows, int sheetW, int sheetH, int alpha) {
  // A full block drops the quad instead of writing past its 24 sprites. Empty row ranges are
  // normal here: at both ends of the text scroll one of the two quads has no rows.
  if (!Has(w, member) || block->count >= 24 || alpha <= 0 || rows <= 0) return;
  const std::uint64_t word = WordOf(w, member);
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            kMenuSpriteDepth, width, rows, 0, v, sheetW, rows, kBlendAlpha, 1,
                            sheetW, sheetH, true, false);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
}

// --- the panels' steps

void ShowBanner(CampaignSelectWork& w, int member) {
  w.bannerMember = member;
  w.banner = {kOpening, kSlideFrames};
}
void HideBanner(CampaignSelectWork& w) { w.banner = {kClosing, kSlideFrames}; }

// The state changes in the same step that brings the counter to 0, so a slide started at 16
// settles in the sixteenth frame. Settled states are left alone.
void StepBanner(CampaignSelectWork& w) {
  Panel& b = w.banner;
  if (b.state != kOpening && b.state != kClosing) return;
  if (b.counter > 0) --b.counter;
  if (b.counter == 0) b.state = b.state == kOpening ? kShown : kHidden;
}

// Used for the first page and for each later one. The alpha is set back to full because ClosePage
// fades it when the overview is left.
void OpenPage(CampaignSelectWork& w, int p) {
  w.page = p;
  w.pageState = kOpening;
  w.pageCountdown = kScrollFrames;
  w.pageAlpha = 128;
  std::uint8_t pictures[kOverviewPages];
  GetOverviewPictures(w.node, w.offer.variant, pictures);
  const int s = p >= 0 && p < kOverviewPages ? pictures[p] : kNoOverviewPicture;
  // The page's picture rises by 1 a frame, 128 frames from dark, while the others fall by 8, gone
  // after 16. A picture shared with the page before is already at 128: it steps to 129, is clamped
  // back and stays lit.
  for (int j = 0; j < 3; ++j) w.pictureSpeed[j] = j == s ? 1 : -8;
}

// Jumps to the end of the scroll and of the picture fades. The sign of a speed tells where its
// picture was heading, so it has to be read before it is cleared; pictures at rest keep their
// alpha.
void FinishPage(CampaignSelectWork& w) {
  w.pageCountdown = 0;
  w.pageState = kShown;
  for (int j = 0; j < 3; ++j) {
    if (w.pictureSpeed[j] > 0) w.pictureAlpha[j] = 128;
    if (w.pictureSpeed[j] < 0) w.pictureAlpha[j] = 0;
    w.pictureSpeed[j] = 0;
  }
}

// The countdown is left as it is, so a page closed in mid-scroll fades where it stands. Text and
// pictures at 128 are both gone after eight steps of 16.
void ClosePage(CampaignSelectWork& w) {
  w.pageState = kClosing;
  for (int& s : w.pictureSpeed) s = -16;
}

void StepPage(CampaignSelectWork& w) {
  if (w.pageState == kOpening) {
    if (w.pageCountdown > 0) --w.pageCountdown;
    if (w.pageCountdown == 0) w.pageState = kShown;
  } else if (w.pageState == kClosing) {
    w.pageAlpha = std::max(w.pageAlpha - 16, 0);
    if (w.pageAlpha == 0) w.pageState = kHidden;
  }
  // Runs in every page state, because the pictures have their own speeds and must also fade while
  // the page closes.
  for (int j = 0; j < 3; ++j) {
    if (w.pictureSpeed[j] == 0) continue;
    w.pictureAlpha[j] += w.pictureSpeed[j];
    if (w.pictureAlpha[j] <= 0 || w.pictureAlpha[j] >= 128) {
      w.pictureAlpha[j] = std::clamp(w.pictureAlpha[j], 0, 128);
      w.pictureSpeed[j] = 0;
    }
  }
}

// The counter goes back to 0 when a slide ends, ready for the next one; ListProgress takes its
// value from the state then, so nothing jumps.
void StepList(CampaignSelectWork& w) {
  Panel& l = w.list;
  if (l.state == kOpening || l.state == kClosing) {
    if (++l.counter >= kSlideFrames) {
      l.state = l.state == kOpening ? kShown : kHidden;
      l.counter = 0;
    }
  } else if (l.state == kShown) {
    ++l.counter;
  }
  if (w.flashing && ++w.flashCounter >= kFlashFrames) w.flashing = false;
  ++w.barCounter;
}

// Restarting the bar counter lets the pulse begin at its dim end on the new row, and clearing the
// flash stops one left from another row.
void SelectRow(CampaignSelectWork& w, int c) {
  w.selected = true;
  w.cursor = c;
  w.barCounter = 0;
  w.flashing = false;
}

void MarkerOf(const CampaignSelectWork& w, int row, int* x, int* y) {
  GetCampaignMarker(w.node, w.offer.entries[row], x, y);
}

// Called again on each cursor move, so the panel reopens and the picture flies anew from the new
// row's marker. The row must lie within the offer.
void OpenInfo(CampaignSelectWork& w, int c) {
  w.infoState = kOpening;
  w.infoCountdown = kSlideFrames;
  w.trail = kTrailFrames;
  int x, y;
  MarkerOf(w, c, &x, &y);
  w.curve[0] = {static_cast<float>(x), static_cast<float>(y), 0, 1};
  // Two random control points bend the path differently on each opening. The four draws stand in
  // separate statements; changing their number or order changes what the same random sequence
  // yields.
  const int x1 = 320 + GameRand() % 320;
  const int y1 = GameRand() % 224;
  const int x2 = GameRand() % 640;
  const int y2 = GameRand() % 448;
  w.curve[1] = {static_cast<float>(x1), static_cast<float>(y1), 0, 1};
  w.curve[2] = {static_cast<float>(x2), static_cast<float>(y2), 0, 1};
  // Has to equal the resting place in DrawInfo, or the picture would jump when its flight ends.
  w.curve[3] = {328, 328, 0, 1};
}

// The panel is open after 16 frames but the flight takes 32, so the trail goes on counting in the
// shown state. Hiding the panel freezes both until OpenInfo sets them again.
void StepInfo(CampaignSelectWork& w) {
  if (w.infoState == kHidden) return;
  if (w.infoCountdown > 0 && --w.infoCountdown == 0) w.infoState = kShown;
  if (w.trail > 0) --w.trail;
}

// --- drawing

void DrawTitle(CampaignSelectWork& w, SpriteBlock* s) {
  // Covers the 640 x 448 screen and goes in first, as the sprites after it in the block are placed
  // over it.
  Sprite(w, s, kBackground, 0, 0, 640, 448, 128);
  Sprite(w, s, kChapterLabel + w.titleVariant, 32, 88, 120, 24, w.titleAlpha);
  Sprite(w, s, kChapterTitle + w.titleVariant, 32, 112, 232, 40, w.titleAlpha);
}

void DrawOverview(CampaignSelectWork& w, SpriteBlock* s) {
  if (w.pageState == kHidden) return;
  const int text = kOverviewText + 3 * w.offer.variant + w.page;
  // The quads depend on the countdown alone, so FinishPage completes the text by setting it to 0.
  const OverviewTextQuads q = PlaceOverviewText(w.pageCountdown);
  Part(w, s, text, 24, q.windowY, 288, 0, q.windowRows, 288, 200, w.pageAlpha);
  Part(w, s, text, 24, q.edgeY, 288, q.edgeFirstRow, q.edgeRows, 288, 200, w.pageAlpha);
  for (int j = 0; j < 3; ++j) {
    const int member = kOverviewPicture + 3 * w.offer.variant + j;
    if (!Has(w, member)) continue;
    // The image width chooses between the two screen rectangles; two widths share each of them,
    // and a picture of another width is not drawn.
    const std::uint32_t width = w.records[member - 1].imageWidth;
    if (width == 288 || width == 462)
      Sprite(w, s, member, 320, 72, 288, 200, w.pictureAlpha[j]);
    else if (width == 256 || width == 410)
      Sprite(w, s, member, 352, 32, 256, 256, w.pictureAlpha[j]);
  }
}

// Turns the list's state and counter into one position from 0, hidden, to 16, fully open. The
// shown state needs its fixed value because its counter keeps running.
int ListProgress(const CampaignSelectWork& w) {
  switch (w.list.state) {
    case kOpening:
      return w.list.counter;
    case kShown:
      return kSlideFrames;
    case kClosing:
      return kSlideFrames - w.list.counter;
    default:
      return 0;
  }
}

void DrawMarkers(CampaignSelectWork& w, SpriteBlock* s) {
  // Called even while the list is hidden; the progress of 0 then gives the markers alpha 0.
  const int alpha = LerpInt(0, 96, ListProgress(w), kSlideFrames);
  for (int row = 0; row < w.offer.count; ++row) {
    int x, y;
    MarkerOf(w, row, &x, &y);
    const int member = w.selected && row == w.cursor ? kMarkerLit : kMarker;
    Sprite(w, s, member, x - 16, y - 16, 32, 32, alpha);
  }
}

void DrawListRows(CampaignSelectWork& w, SpriteBlock* s) {
  if (w.list.state == kHidden) return;
  // With progress 0 the shift is 212, which puts a row at x 40 - 212 = -172. That is exactly its
  // width, so it starts just outside the left edge.
  const int f = LerpInt(0, 212, kSlideFrames - ListProgress(w), kSlideFrames);
  for (int row = 0; row < w.offer.count; ++row) {
    const int grey = w.selected && row == w.cursor ? 128 : 64;
    std::uint8_t* p = Sprite(w, s, kStageName + w.offer.entries[row], 40 - f, 184 + 40 * row,
                             172, 28, 128);
    SetMenuSpriteColour(p, grey, grey, grey);
  }
}

void DrawSelectionBar(CampaignSelectWork& w, int parity) {
  if (w.list.state == kHidden || !w.selected) return;
  int alpha = 128, percent = 0;
  // The flash swings the tint up and down within 16 frames: at count 12, e is 16 - 12 = 4, half of
  // 8, giving 50 percent. Alpha stays full meanwhile.
  if (w.flashing) {
    const int e = w.flashCounter % 16;
    percent = LerpInt(0, 100, e >= 8 ? 16 - e : e, 8);
  } else {
    // Folds 32 frames into a rise and a fall: count 24 becomes 8, halfway between alpha 64 and
    // 128, so 96.
    int e = w.barCounter % 32;
    if (e >= 16) e = 32 - e;
    alpha = LerpInt(64, 128, e, 16);
  }
  BarBlock& bar = w.bar[parity];
  BuildButtonIconSprite(bar.sprite);
  SetSpriteRectAndTint(bar.sprite, 16, 176 + 40 * w.cursor, kMenuSpriteDepth, 220, 44,
                       static_cast<std::uint8_t>(alpha), percent);
  BuildVifDirectHeader(bar.header, kButtonIconBytes / 16, true);
  AppendRefPacket(CurrentPacketList(), &bar, 1 + kButtonIconBytes / 16);
}

int InfoAlpha(const CampaignSelectWork& w) {
  return w.infoState == kOpening ? LerpInt(128, 0, w.infoCountdown, kSlideFrames) : 128;
}

void DrawInfoFrame(CampaignSelectWork& w, int parity) {
  if (w.infoState == kHidden || w.offer.count == 0) return;
  // Start and width add up to 640, so the right edge stays put and the frame grows leftwards: at
  // countdown 8, g is 198, giving x 442 and width 198.
  const int g = LerpInt(0, 396, w.infoCountdown, kSlideFrames);
  const int alpha = InfoAlpha(w);
  FrameBlock& frame = w.frame[parity];
  BuildNineSliceFrameColored(frame.frame, 244 + g, 264, kMenuSpriteDepth, 396 - g, 128, 0, 0, 128,
                             128, 128, static_cast<std::uint8_t>(alpha));
  BuildVifDirectHeader(frame.header, kCursorFrameBytes / 16, true);
  AppendRefPacket(CurrentPacketList(), &frame, 1 + kCursorFrameBytes / 16);
}

// The description of the cursor row's stage from the pack's text member.
void DrawDescription(CampaignSelectWork& w, int parity, int alpha) {
  MenuSpriteBlock<kDescriptionGlyphs>* block = &w.glyphs[parity];
  // The block is emptied and the glyph count cleared before the early returns, so a frame without
  // a description reports 0 glyphs.
  BeginMenuSprites(block);
  w.descriptionGlyphs = 0;
  if (w.infoState == kHidden || w.offer.count == 0 || !w.pack) return;
  const void* member = GetPackMemberData(w.pack, w.packBytes, 0);
  if (!member) return;
  const std::size_t at =
      static_cast<std::size_t>(static_cast<const std::uint8_t*>(member) -
                               static_cast<const std::uint8_t*>(w.pack));
  // The member's size is given in blocks of 16 bytes; capping it by what remains of the pack keeps
  // the text lookup within the loaded file.
  const std::size_t bytes = std::min<std::size_t>(
      std::size_t{GetPackMemberBlocks(w.pack, w.packBytes, 0)} * 16, w.packBytes - at);
  const char* text = GetStageDescription(member, bytes, w.offer.stages[w.cursor]);
  // At the panel's own depth, so that the frame drawn before it does not hide it.
  SetTextBox(20, 20, 432, 324, kMenuSpriteDepth, 180, 60);
  const int n = DrawTextToPacket(block->sprites, kGlyphSpriteWithState, kDescriptionGlyphs, 0,
                                 text, 1, 0, 0);
  // The text is written straight into the sprite array, so the block's count has to be set by
  // hand, held within its room. The alpha is then put in glyph by glyph to fade with the panel.
  block->count = std::clamp(n, 0, kDescriptionGlyphs);
  for (int i = 0; i < block->count; ++i)
    block->sprites[i][kPacketAlphaAt] = static_cast<std::uint8_t>(alpha);
  w.descriptionGlyphs = block->count;
  AppendMenuSprites(block);
}

void DrawInfo(CampaignSelectWork& w, SpriteBlock* s) {
  // An empty offer has no entry under the cursor, so this test must come before the lookup.
  if (w.infoState == kHidden || w.offer.count == 0) return;
  const int alpha = InfoAlpha(w);
  const int entry = w.offer.entries[w.cursor];
  Sprite(w, s, kStageName + entry, 448, 272, 144, 24, alpha);
  Sprite(w, s, kStageLabel + entry, 440, 300, 160, 20, alpha);
  for (int i = 0; i < 8; ++i) {
    const TrailCopy copy = PlaceTrailCopy(i, w.trail);
    Vec4 at{328, 328, 0, 1};
    // A copy at the end of its flight takes the fixed place and skips the curve.
    if (!copy.atEnd) ComputeBezierPoint(&at, w.curve, copy.t);
    const int cx = static_cast<int>(at.x), cy = static_cast<int>(at.y);
    Sprite(w, s, kStagePicture + entry, cx - copy.halfWidth, cy - copy.halfHeight,
           2 * copy.halfWidth, 2 * copy.halfHeight, copy.alpha);
  }
}

void StepPanels(CampaignSelectWork& w) {
  // Two per frame takes the title from 0 to full in 64 frames; state 1 then releases the title
  // phase. Because this runs in every frame, the title also fades in when the choice comes first.
  if (w.titleState == 0) {
    w.titleAlpha = std::min(w.titleAlpha + 2, 128);
    if (w.titleAlpha == 128) w.titleState = 1;
  }
  StepPage(w);
  StepInfo(w);
  StepList(w);
  StepBanner(w);
}

void DrawPanels(CampaignSelectWork& w) {
  const int parity = Parity();
  PacketList* list = CurrentPacketList();
  // The uploads go on the list ahead of the sprites that use the textures.
  for (int i = 0; i < kPictures; ++i)
    if (w.present[i]) AppendGsTextureUpload(list, &w.records[i]);
  SpriteBlock* back = &w.back[parity];
  BeginMenuSprites(back);
  DrawTitle(w, back);
  DrawOverview(w, back);
  DrawMarkers(w, back);
  if (w.banner.state != kHidden) {
    const int x = w.banner.state == kOpening   ? LerpInt(0, -256, w.banner.counter, kSlideFrames)
                  : w.banner.state == kClosing ? LerpInt(-256, 0, w.banner.counter, kSlideFrames)
                                               : 0;
    Sprite(w, back, w.bannerMember, x, 24, 256, 48, 128);
  }
  AppendMenuSprites(back);
  // Lies between the two sprite blocks so that it covers the map and overview while its own
  // contents and the list rows come after it.
  DrawInfoFrame(w, parity);
  SpriteBlock* front = &w.front[parity];
  BeginMenuSprites(front);
  DrawInfo(w, front);
  DrawListRows(w, front);
  AppendMenuSprites(front);
  DrawDescription(w, parity, InfoAlpha(w));
  DrawSelectionBar(w, parity);
}

void Frame() {
  CampaignSelectWork& w = *g_CampaignSelect;
  StepPanels(w);
  UpdateHelpBar();
  StepScreenFade();
  UpdateMessageWindow();
  UpdatePopupWindow();
  DrawPanels(w);
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
  // Called after drawing and before the flip, so the values are those just drawn. They are given
  // by position and must follow the struct's field order; the offer pointer is good only until
  // Release.
  if (g_CampaignSelectFrameHook)
    g_CampaignSelectFrameHook({w.phase, w.titleAlpha, w.page, w.pageState, w.pageCountdown,
                               w.list.state, w.cursor, w.selected, w.flashing, w.helpLine,
                               w.descriptionGlyphs, &w.offer});
  FlipAppFrame();
}

// Blocks until the fade is over, drawing at least one frame; Frame is what steps the fade.
void Fade(int direction) {
  StartScreenFade(direction, 16, 0);
  do Frame();
  while (!IsScreenFadeDone());
}

void ShowHelp(CampaignSelectWork& w, int line, int atOnce) {
  w.helpLine = line;
  ShowHelpBar(line, 0xFFFE, atOnce);
}

// A missing pack does not fail the load: the screen then runs without pictures or description.
// Only a failed allocation returns false, and it leaves g_CampaignSelect null.
bool Load() {
  void* memory = AllocGameMemory(16, sizeof(CampaignSelectWork));
  if (!memory) return false;
  g_CampaignSelect = new (memory) CampaignSelectWork{};
  CampaignSelectWork& w = *g_CampaignSelect;
  w.kingdom = GetCampaignKingdom();
  w.chapter = GetCampaignChapter();
  w.node = GetChapterBattle(w.chapter);
  w.titleVariant = w.chapter == 9 && w.kingdom >= 0 && w.kingdom <= 2 ? 1 : 0;
  BuildCampaignStageOffer(w.node, w.chapter, GetChapterClearedBits(w.chapter), &w.offer);
  w.cancel = false;
  if (w.node >= 0 && w.node < kCampaignNodes) {
    const std::uint32_t file =
        static_cast<std::uint32_t>(w.node) +
        kChapterMapFirstFile[CurrentAppView().assetQuality ? 1 : 0];
    w.pack = LoadFileById(file);
    w.packBytes = w.pack ? GetFileSizeById(file) : 0;
  }
  g_CampaignSelectPack = w.pack;
  // Textures are packed one behind the other: each starts at the block where the last one loaded
  // ends, and an absent member takes up no room.
  std::uint32_t block = kFirstBlock;
  PackMemberWalk walk(w.pack, w.packBytes);
  for (int m = 1; m < kMembers; ++m) {
    std::size_t size = 0;
    const void* data = walk.Member(static_cast<std::uint32_t>(m), &size);
    if (!data) continue;
    GsTexture& record = w.records[m - 1];
    w.words[m - 1] = LoadGsTextureFromFileData(data, size, &record, block);
    w.present[m - 1] = true;
    block = GetGsTextureEndBlock(&record, true);
  }
  // Needed because the zeroed work area would mean running for the title and opening for the page
  // and info panel. The banner and list start hidden through Panel's own defaults.
  w.titleState = 3;
  w.pageState = kHidden;
  w.infoState = kHidden;
  for (BarBlock& b : w.bar) BuildButtonIconSprite(b.sprite);
  for (FrameBlock& f : w.frame) BuildCursorFrame(f.frame);
  return true;
}

// The records are released while the work area holding them still exists. Clearing the pointer
// last lets a later load succeed.
void Release() {
  CampaignSelectWork& w = *g_CampaignSelect;
  for (int i = 0; i < kPictures; ++i)
    if (w.present[i]) ReleaseGsTexture(&w.records[i]);
  FreeGameMemory(w.pack);
  g_CampaignSelectPack = nullptr;
  w.~CampaignSelectWork();
  FreeGameMemory(g_CampaignSelect);
  g_CampaignSelect = nullptr;
}

// Loading comes first so that a failure returns before sound, music or fade are touched and no
// Leave is needed.
bool Enter() {
  if (!Load()) return false;
  CampaignSelectWork& w = *g_CampaignSelect;
  std::uint8_t voices[kOverviewPages];
  GetOverviewVoices(w.node, w.offer.variant, voices);
  SetVoiceClipList(voices, w.offer.pages);
  LoadSoundSet(1);
  ResetScreenFade();
  ResetHelpBar();
  SetAppClearColour(0, 0, 0);
  RequestBgmTrack(kMusic, -1);
  UpdateSoundFrame(0);
  return true;
}

void Leave() {
  RequestBgmStop();
  UpdateSoundFrame(0);
  Release();
}

// Cancel here skips the rest of the overview and still leads to the choice, as the last confirm
// does. The voice of page p is in bank p + 1.
int Overview() {
  CampaignSelectWork& w = *g_CampaignSelect;
  ShowBanner(w, kOverviewBanner);
  ShowHelp(w, 8, 0);
  OpenPage(w, 0);
  PlayBankSound(1, 0, 0, 0, 63, 1);
  int p = 0;
  bool lastLine = false;
  for (;;) {
    if (w.cancel) return 3;
    if (g_InputPressed & kCancel) {
      PlaySystemSound(4);
      break;
    }
    if (g_InputPressed & kConfirm) {
      // During the scroll, confirm completes the page; once shown, it turns to the next or ends
      // the overview. The old voice is stopped before p moves on, while p + 1 still names its
      // bank.
      if (w.pageState == kShown) {
        StopSoundBankGroup(p + 1);
        if (p >= w.offer.pages - 1) {
          PlaySystemSound(3);
          break;
        }
        ++p;
        OpenPage(w, p);
        PlayBankSound(p + 1, 0, 0, 0, 63, 1);
      } else {
        FinishPage(w);
      }
    }
    // The flag makes the changed help line appear once instead of restarting in each frame spent
    // on the last page.
    if (!lastLine && p == w.offer.pages - 1 && w.pageState == kShown) {
      ShowHelp(w, 9, 1);
      lastLine = true;
    }
    Frame();
  }
  ClosePage(w);
  StopSoundBankGroup(p + 1);
  HideBanner(w);
  HideHelpBar(0);
  // Waits for the slower of the two: the page fades in 8 frames, the banner slides out in 16.
  do Frame();
  while (w.pageState != kHidden || w.banner.state != kHidden);
  return 2;
}

void Select(CampaignSelectWork& w, int c) {
  SelectRow(w, c);
  OpenInfo(w, c);
}

// Returns 1 to go back to the overview and 3 to end. Keys are read and a row is selected only once
// the list has fully slid in.
int Choice(std::int32_t* chosen) {
  CampaignSelectWork& w = *g_CampaignSelect;
  ShowBanner(w, kChoiceBanner);
  ShowHelp(w, 10, 0);
  w.list = {kOpening, 0};
  do Frame();
  while (w.list.state != kShown);
  const int count = w.offer.count;
  if (count > 0) Select(w, 0);
  for (;;) {
    if (g_InputPressed & kCancel) {
      w.cancel = true;
      return 3;
    }
    // An empty offer (no open stage) has nothing to decide or move to.
    if ((g_InputPressed & kConfirm) && count > 0) {
      PlaySystemSound(2);
      w.flashing = true;
      w.flashCounter = 0;
      // Keys are not read during the flash, so the cursor cannot move before its stage is taken.
      do Frame();
      while (w.flashing);
      *chosen = w.offer.stages[w.cursor];
      return 3;
    }
    if (g_InputPressed & kOverviewKey) {
      PlaySystemSound(3);
      HideBanner(w);
      HideHelpBar(0);
      w.list = {kClosing, 0};
      // The info panel vanishes at once while list and banner slide out. The selection is cleared
      // after that, so the bar keeps its row until the list is gone.
      w.infoState = kHidden;
      do Frame();
      while (w.banner.state != kHidden || w.list.state != kHidden);
      w.selected = false;
      return 1;
    }
    // Both ends wrap: with three rows, up from row 0 goes to row 2. A single row is skipped, so
    // its panel does not reopen and no sound plays.
    if ((g_InputRepeat & INPUT_UP) && count > 1) {
      PlaySystemSound(1);
      Select(w, w.cursor == 0 ? count - 1 : w.cursor - 1);
    } else if ((g_InputRepeat & INPUT_DOWN) && count > 1) {
      PlaySystemSound(1);
      Select(w, w.cursor == count - 1 ? 0 : w.cursor + 1);
    }
    Frame();
  }
}

int RunPhases(std::int32_t* chosen) {
  CampaignSelectWork& w = *g_CampaignSelect;
  Fade(0);
  // Started after the fade-in, so the title stays invisible until the map is fully on screen.
  w.titleState = 0;
  w.titleAlpha = 0;
  int phase = g_StartPhase;
  while (!w.cancel) {
    w.phase = phase;
    if (phase == 0) {
      Frame();
      if (w.titleState == 1) phase = 1;
    } else if (phase == 1) {
      phase = Overview();
    } else if (phase == 2) {
      phase = Choice(chosen);
    } else {
      break;
    }
  }
  Fade(1);
  return w.cancel ? 1 : 0;
}

}  // namespace

void (*g_CampaignSelectFrameHook)(const CampaignSelectFrameState& state) = nullptr;

OverviewTextQuads PlaceOverviewText(int countdown) {
  // Rows still to scroll, out of 136: a countdown of 204 gives 204 * 136 / 408 = 68.
  const int b = std::clamp(countdown, 0, kScrollFrames) * 136 / kScrollFrames;
  OverviewTextQuads q{};
  q.windowY = 192 + b;
  q.windowRows = std::max(120 - b, 0);
  // Near the start the window has no rows yet and the soft edge enters alone: with b = 130 it
  // shows rows 0 to 5 at y 322, ending at 328.
  if (b > 120) {
    q.edgeY = 192 + b;
    q.edgeFirstRow = 0;
    q.edgeRows = 136 - b;
  } else {
    // With b = 68 the window shows 52 rows from y 260 and the edge 16 rows from row 51 at y 312.
    // Below 16 the edge loses a row with each step and is gone at b = 0, when 120 rows stand in
    // the window.
    q.edgeY = 312;
    q.edgeFirstRow = std::max(119 - b, 0);
    q.edgeRows = std::min(b, 16);
  }
  return q;
}


int RunCampaignStageSelect(std::int32_t* stage) {
  // Without its work area (the heap is full) the player is sent back as on a cancel.
  if (!Enter()) return 1;
  std::int32_t chosen = 0;
  const int result = RunPhases(&chosen);
  if (result == 0 && stage) *stage = chosen;
  // Two more flips separate the last drawn frame from Leave, which frees the blocks that its
  // packet list was given.
  FlipAppFrame();
  FlipAppFrame();
  Leave();
  return result;
}

bool LoadCampaignStageSelect() { return !g_CampaignSelect && Load(); }
void ReleaseCampaignStageSelect() {
  if (g_CampaignSelect) Release();
}
// OpenInfo runs first for the curve and its counters, which are then overwritten to skip the
// motion. A row outside the offer opens the list but leaves the selection as it was.
void OpenCampaignStageChoiceAtOnce(int row) {
  if (!g_CampaignSelect) return;
  CampaignSelectWork& w = *g_CampaignSelect;
  w.list = {kShown, 0};
  if (row < 0 || row >= w.offer.count) return;
  SelectRow(w, row);
  OpenInfo(w, row);
  w.infoState = kShown;
  w.infoCountdown = 0;
  w.trail = 0;
}
// Draws without stepping, so repeated calls show the same moment.
void DrawCampaignStageSelect() {
  if (g_CampaignSelect) DrawPanels(*g_CampaignSelect);
}

// Read when RunPhases starts its loop, so a change during a run takes effect in the next one.
void ResetCampaignSelectPhase() { g_StartPhase = 0; }
void SetCampaignSelectPhaseToChoice() { g_StartPhase = 2; }
int GetCampaignSelectStartPhase() { return g_StartPhase; }
