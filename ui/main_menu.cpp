/*
 * Runs the main menu and returns the number of the mode to enter next, or 3 when the player stays
 * idle too long. The state lives in one work area, g_menu, which SetupMainMenu allocates and
 * ReleaseMainMenu frees. The loops for the intro, the turning wheel, the questions and the story
 * panel all go through MenuFrame, which draws, steps the counters and flips, so the animations
 * keep running whichever loop is in control. The packets lie inside the work area and the display
 * lists refer to them, so those that change come in two copies chosen by frame parity, and two
 * more frames are flipped before the memory is freed.
 */
#include "ui/main_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <numeric>
#include <utility>

#include "audio/sound_front_end.h"
#include "battle/state/name_tables.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/mode_trace.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "platform/base/messages.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/title_screen.h"

// Called with the message number before a question's window is set up; it may stay null.
void (*g_MainMenuQuestionHook)(int message) = nullptr;

namespace {

constexpr std::uint32_t kLinearFilter = 1;
constexpr std::uint32_t kStateBytes = 80;  // state packet and tag before the primitive
constexpr std::uint32_t kSpriteQw = kUiSpritePacketBytes / 16;
constexpr std::uint32_t kQuadQw = kUiQuadPacketBytes / 16;
constexpr std::uint32_t kDepth = 0x400;
constexpr int kNoContinue = -1;
constexpr int kTimedOut = 3;
// Indexed by item number. An item with -1 leads to no mode: if RunMainMenuLoop took its value from
// here, the player would be back at the wheel.
constexpr int kItemModes[kMenuMaxItems] = {4, 5, 6, 7, 8, 9, 10, -1, -1};

// Menu pictures (variants of the menu set) and the places inside them; the artwork's layout.
constexpr int kBackgroundA = 0, kBackgroundB = 1, kParts = 2, kItemStrip = 3;
struct Texels {
  std::int32_t u, v, width, height;
};
constexpr Texels kHighlightTexels{0, 0, 576, 80};
constexpr Texels kBannerTexels[2] = {{0, 80, 512, 64}, {0, 144, 512, 64}};
constexpr Texels kChoiceTexels[2] = {
    {0, kMenuChoiceTop, kMenuChoiceWidth, kMenuChoiceHeight},
    {kMenuChoiceWidth, kMenuChoiceTop, kMenuChoiceWidth, kMenuChoiceHeight}};
// Nominal sizes of the pictures, used when one is missing.
constexpr std::int32_t kNominalWidth[4] = {640, 640, kMenuPartsWidth, 384};
constexpr std::int32_t kNominalHeight[4] = {448, 448, kMenuPartsHeight, 720};

// Banners: where each rests, where it starts, and the frame it starts on.
struct Banner {
  std::int32_t x, y, startX, startY, firstFrame;
};
// The first banner comes in from the left, x from -512 to 0. The second comes from the right, x
// from 928 to 128, and sets off 20 frames later.
constexpr Banner kBanners[2] = {{0, 16, -512, 16, 0}, {128, 384, 928, 384, 20}};
constexpr int kBannerFrames = 34;
// The share of the way covered, by frame. Values above 1 carry a banner past its place and back:
// at 1.04 the first one stands at -512 + 512 * 1.04, cut to x 20. The last value must be 1.0,
// since it is held from then on.
constexpr float kBannerEase[kBannerFrames] = {
    0.0f,  0.1f,  0.23f, 0.35f, 0.46f, 0.56f, 0.65f, 0.73f, 0.8f,  0.86f, 0.91f, 0.95f,
    0.98f, 1.0f,  1.01f, 1.02f, 1.03f, 1.04f, 1.03f, 1.02f, 1.01f, 1.0f,  0.99f, 0.98f,
    0.97f, 0.98f, 0.99f, 1.0f,  1.01f, 1.02f, 1.01f, 1.0f,  0.99f, 1.0f};
constexpr std::int32_t kBannerEdge = 800;

// Frames spent on each of the 16 items that pass; the growing numbers slow the wheel down. They
// add up to 40 + 45 = 85, and the assertion below keeps kMenuIntroFrames equal to that sum.
constexpr int kIntroSteps[16] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 6, 7, 8, 9, 10};
static_assert(std::accumulate(std::begin(kIntroSteps), std::end(kIntroSteps), 0) ==
              kMenuIntroFrames);

// Highlight states.
constexpr int kHighlightIdle = 0, kHighlightChosen = 1, kHighlightTurning = 2;
// Story panel states.
constexpr int kStoryOpening = 0, kStoryShown = 1, kStoryConfirmed = 2, kStoryClosing = 3,
              kStoryHidden = 4;

constexpr int kNameGlyphs = 12;
// The text of FormatTime has 8 characters as long as the minutes fit in two digits.
constexpr int kTimeGlyphs = 8;
constexpr int kLabelGlyphs = 10;

// The whole struct is sent as one packet whose header gives the length of the rest. The fields
// must therefore follow each other without gaps, and their order is the drawing order:
// backgrounds, banners, wheel, highlight.
struct MenuBlock {
  std::uint8_t header[16];
  std::uint8_t background[2][kUiQuadPacketBytes];
  std::uint8_t banners[2][kUiQuadPacketBytes];
  std::uint8_t wheel[kMenuWheelSlots][kUiSpritePacketBytes];
  std::uint8_t highlight[kUiSpritePacketBytes];
};
// One quadword of header, four quads (two backgrounds and two banners), the wheel's sprites and
// the highlight. A new field has to be added here too, or the assertion below fails.
constexpr std::uint32_t kMenuBlockQw = 1 + 4 * kQuadQw + (kMenuWheelSlots + 1) * kSpriteQw;
static_assert(sizeof(MenuBlock) == kMenuBlockQw * 16);

struct StoryBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
  std::uint8_t choices[2][kUiSpritePacketBytes];
};
constexpr std::uint32_t kStoryBlockQw = 1 + kCursorFrameBytes / 16 + 2 * kSpriteQw;
static_assert(sizeof(StoryBlock) == kStoryBlockQw * 16);

struct ContinueBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
  std::uint8_t label[kLabelGlyphs][kUiSpritePacketBytes];
  std::uint8_t battle[kUiSpritePacketBytes];
  std::uint8_t timeLabel[kUiSpritePacketBytes];
  std::uint8_t time[kTimeGlyphs][kUiSpritePacketBytes];
};
constexpr std::uint32_t kContinueBlockQw =
    1 + kCursorFrameBytes / 16 + (kLabelGlyphs + 2 + kTimeGlyphs) * kSpriteQw;
static_assert(sizeof(ContinueBlock) == kContinueBlockQw * 16);

// Has no fixed length constant: the name fills as many sprites as it has glyphs, and playerQw
// holds the length really used.
struct PlayerBlock {
  std::uint8_t header[16];
  std::uint8_t face[kUiSpritePacketBytes];
  std::uint8_t plate[kUiSpritePacketBytes];
  std::uint8_t name[kNameGlyphs][kUiSpritePacketBytes];
};

// Allocated in game memory and created with all members zero, so SetupMainMenu sets just those
// that start at something else.
struct MenuWork {
  MenuBlock menu[2];  // by frame parity
  StoryBlock story[2];
  ContinueBlock continuePanel;  // built once: it never changes while the menu runs
  PlayerBlock players[2];
  // Length of each player's packet in quadwords, header included; meaningful only when playerShown
  // is true for that slot.
  std::uint32_t playerQw[2];
  bool playerShown[2];
  MenuContinueInfo info;

  int items[kMenuMaxItems];
  int count;
  int continueMode;
  // An index into items, not an item number; it stays within 0..count - 1.
  int cursor;
  // Frames since a key was last held. Past kMenuIdleLimit the story panel closes and the menu
  // ends.
  int idle;
  int rotation;  // -100..100: the wheel on its way to the neighbouring item
  int wheelAlpha;
  int highlightState, highlightCounter;
  // Counts the steps since set-up and drives the banners.
  int frames;
  int storyState, storyCounter, storyChoice;
  bool continueShown;
  // An arrow pressed and let go while the wheel turned: the turn it asks for, once this one
  // has ended (+1 up, -1 down, 0 none).
  int turnAsked;
};

MenuWork* g_menu = nullptr;

// ---- packets

std::uint8_t* ColourOf(std::uint8_t* packet) { return packet + kStateBytes + 24; }

void Tint(std::uint8_t* packet, int r, int g, int b, int a) {
  std::uint8_t* c = ColourOf(packet);
  c[0] = static_cast<std::uint8_t>(r);
  c[1] = static_cast<std::uint8_t>(g);
  c[2] = static_cast<std::uint8_t>(b);
  c[3] = static_cast<std::uint8_t>(a);
}

// A quad carries a colour for each of its four corners, 24 bytes apart, where a sprite has a
// single one.
void TintQuad(std::uint8_t* packet, int a) {
  for (int corner = 0; corner < 4; ++corner) {
    std::uint8_t* c = packet + kStateBytes + 24 + 24 * corner;
    c[0] = c[1] = c[2] = 128;
    c[3] = static_cast<std::uint8_t>(a);
  }
}

struct Picture {
  std::uint64_t word;
  std::int32_t width, height;
};

// n must be 0..3, since it also indexes the nominal sizes. If either side is not positive both are
// replaced, so callers can count on a usable size.
Picture MenuPicture(int n) {
  Picture p{GetTitlePictureWord(kMenuPictureTextureId, n), 0, 0};
  GetTitlePictureSize(kMenuPictureTextureId, n, &p.width, &p.height);
  if (p.width <= 0 || p.height <= 0) {
    p.width = kNominalWidth[n];
    p.height = kNominalHeight[n];
  }
  return p;
}

// Writes the state and the picture but leaves the rectangle empty; nothing shows until PlaceSprite
// has given it a position and a size.
void BuildSprite(std::uint8_t* packet, const Picture& p, const Texels& t) {
  BuildTexturedSpritePacket(packet, GetTextureWordLow(p.word), GetTextureWordHigh(p.word), 0, 0,
                            kDepth, 0, 0, t.u, t.v, t.width, t.height, kBlendAlpha, kLinearFilter,
                            p.width, p.height, true, true);
}

// Rewrites just the primitive behind the state bytes, so the packet must have been built by
// BuildSprite first.
void PlaceSprite(std::uint8_t* packet, const Picture& p, const Texels& t, std::int32_t x,
                 std::int32_t y, std::int32_t width, std::int32_t height) {
  SetSpriteRect(packet + kStateBytes, x, y, kDepth, width, height, t.u, t.v, t.width, t.height,
                p.width, p.height, true, true);
}

void PlaceQuad(std::uint8_t* packet, const Picture& p, const Texels& t, std::int32_t x,
               std::int32_t y, std::int32_t width, std::int32_t height) {
  SetQuadRect(packet + kStateBytes, x, y, kDepth, width, height, t.u, t.v, t.width, t.height,
              p.width, p.height, true);
}

void BuildQuad(std::uint8_t* packet, const Picture& p, const Texels& t) {
  BuildTexturedQuadPacket(packet, GetTextureWordLow(p.word), GetTextureWordHigh(p.word), 0, 0,
                          kDepth, 0, 0, t.u, t.v, t.width, t.height, kBlendAlpha, kLinearFilter,
                          p.width, p.height, true);
}

// Does the costly part once for both parity copies; the frames later change only positions and
// colours.
void BuildMenuBlocks(MenuWork& m) {
  const Picture backgroundA = MenuPicture(kBackgroundA), backgroundB = MenuPicture(kBackgroundB);
  const Picture parts = MenuPicture(kParts), strip = MenuPicture(kItemStrip);
  for (MenuBlock& block : m.menu) {
    // The header's count leaves out the header itself, hence the minus one.
    BuildVifDirectHeader(block.header, kMenuBlockQw - 1, true);
    const Picture* backgrounds[2] = {&backgroundA, &backgroundB};
    for (int k = 0; k < 2; ++k) {
      const Texels whole{0, 0, backgrounds[k]->width, backgrounds[k]->height};
      BuildQuad(block.background[k], *backgrounds[k], whole);
      // The background is stretched to 640 by 448 whatever size its picture has.
      PlaceQuad(block.background[k], *backgrounds[k], whole, 0, 0, 640, 448);
      BuildQuad(block.banners[k], parts, kBannerTexels[k]);
    }
    for (auto& sprite : block.wheel)
      BuildSprite(sprite, strip, {0, 0, kMenuItemWidth, kMenuItemHeight});
    BuildSprite(block.highlight, parts, kHighlightTexels);
    PlaceSprite(block.highlight, parts, kHighlightTexels, 98, 225, 576, 80);
  }
  for (StoryBlock& block : m.story) {
    BuildVifDirectHeader(block.header, kStoryBlockQw - 1, true);
    BuildCursorFrame(block.frame);
    for (int k = 0; k < 2; ++k) BuildSprite(block.choices[k], parts, kChoiceTexels[k]);
  }
}

// ---- the continue panel

void FormatTime(int frames, char out[16]) {
  // Takes 60 frames to the second and shows minutes, seconds and hundredths: 5430 frames give 1,
  // 90 % 60 = 30 and 30 * 100 / 60 = 50, printed as " 1'30\"50".
  std::snprintf(out, 16, "%2d'%02d\"%02d", frames / 3600, frames / 60 % 60, frames % 60 * 100 / 60);
}

// The stored suspend, with every value that picks a picture or a name in range.
MenuContinueInfo ReadContinueInfo() {
  MenuContinueInfo info;
  info.battle = FindBattleOfStage(GetSuspendStageId());
  // The number later selects a name picture, so anything outside the range becomes kNoBattle.
  if (info.battle < 0 || info.battle >= kBattleNamePictures) info.battle = kNoBattle;
  for (int p = 0; p < 2; ++p) {
    info.officers[p] = GetSuspendPlayerOfficer(p);
    if (info.officers[p] < 0 || info.officers[p] >= kSaveOfficers) info.officers[p] = kNoOfficer;
  }
  info.timeLeft = std::clamp(GetSuspendTimeLeft(), 0, kMaxSuspendTimeLeft);
  return info;
}

// x is the panel's left edge. The second player's parts stand 116 further right, the same amount
// by which the panel is wider for two players. The caller has already ruled out kNoOfficer.
void BuildPlayerBlock(MenuWork& m, int slot, std::int32_t x) {
  PlayerBlock& block = m.players[slot];
  const int officer = m.info.officers[slot];
  const std::int32_t e = slot == 0 ? 0 : 116;
  // This word is the same for all faces; the officer's own face appears because DrawContinuePanel
  // binds it just before this block.
  const std::uint64_t face = GetFaceTextureWord();
  BuildTexturedSpritePacket(block.face, GetTextureWordLow(face), GetTextureWordHigh(face),
                            x + e + 288, 328, kDepth, 64, 80, 0, 0, 64, 80, kBlendAlpha,
                            kLinearFilter, 64, 80, true, true);
  const std::uint64_t plate = GetStationTexture(44 + slot);
  BuildTexturedSpritePacket(block.plate, GetTextureWordLow(plate), GetTextureWordHigh(plate),
                            x + e + 340, 380, kDepth, 48, 16, 0, 0, 48, 16, kBlendAlpha,
                            kLinearFilter, 48, 16, true, true);
  const char* name = GetOfficerName(GetOfficerNameId(officer));
  if (!name) name = "";
  // The box is set once for measuring and again with its left edge chosen so that the name is
  // centred on x + e + 348: a name 96 wide starts at x + e + 300.
  SetTextBox(16, 16, 0, 400, kDepth, 640, 32);
  const std::int32_t width = MeasureTextLineWidth(name, 0);
  SetTextBox(16, 16, x + e + 348 - width / 2, 400, kDepth, 640, 32);
  const int glyphs = DrawTextToPacket(block.name, 1, kNameGlyphs, 0, name, 1, 0, 0);
  // Counts the header, the face, the plate and the glyphs really drawn, so the unused glyph slots
  // at the end are never sent.
  m.playerQw[slot] = 1 + 2 * kSpriteQw + static_cast<std::uint32_t>(glyphs) * kSpriteQw;
  BuildVifDirectHeader(block.header, m.playerQw[slot] - 1, true);
  m.playerShown[slot] = true;
}

// Reads the saved state first, since everything below uses it. Without a Continue item it stops
// there: the info is still filled in, but no packets are built.
void BuildContinuePanel(MenuWork& m) {
  m.info = ReadContinueInfo();
  m.playerShown[0] = m.playerShown[1] = false;
  if (m.continueMode == kNoContinue) return;
  const bool second = m.info.officers[1] != kNoOfficer;
  // The panel ends at the right screen edge: x is 112 for two players and 228 for one.
  const std::int32_t w = second ? 528 : 412;
  const std::int32_t x = 640 - w;
  ContinueBlock& block = m.continuePanel;
  BuildVifDirectHeader(block.header, kContinueBlockQw - 1, true);
  BuildCursorFrame(block.frame);
  BuildNineSliceFrame(block.frame, x, 324, kDepth, w, 104, 0, 0);
  DrawAsciiText(block.label, kLabelGlyphs, x, 336, kDepth, 20, 20,
                g_UiMessages[m.continueMode == 12 ? kMsgValdoModeLabel : kMsgFreeModeLabel]);
  // kNoBattle is not a picture number, so picture 0 stands in for the word; the width of 0 below
  // keeps it from showing.
  const std::uint64_t battle =
      GetTitlePictureWord(kBattleNameTextureId, m.info.battle == kNoBattle ? 0 : m.info.battle);
  std::int32_t bw = 0, bh = 0;
  if (m.info.battle != kNoBattle)
    GetTitlePictureSize(kBattleNameTextureId, m.info.battle, &bw, &bh);
  // Keeps the picture size at 1 or more when it is unknown or was not asked for.
  bw = std::max(bw, 1);
  bh = std::max(bh, 1);
  // Without a battle of its own the name picture is left out (no size).
  const std::int32_t shownWidth = m.info.battle == kNoBattle ? 0 : 144;
  BuildTexturedSpritePacket(block.battle, GetTextureWordLow(battle), GetTextureWordHigh(battle),
                            x + 16, 364, kDepth, shownWidth, 24, 0, 0, bw, bh, kBlendAlpha,
                            kLinearFilter, bw, bh, true, true);
  const std::uint64_t label = GetStationTexture(68);
  BuildTexturedSpritePacket(block.timeLabel, GetTextureWordLow(label), GetTextureWordHigh(label),
                            x + 24, 396, kDepth, 128, 24, 0, 0, 128, 24, kBlendAlpha, kLinearFilter,
                            128, 24, true, true);
  char time[16];
  FormatTime(m.info.timeLeft, time);
  DrawAsciiText(block.time, kTimeGlyphs, x + 152, 398, kDepth, 14, 16, time);
  if (m.info.officers[0] != kNoOfficer) BuildPlayerBlock(m, 0, x);
  if (second) BuildPlayerBlock(m, 1, x);
}

void DrawContinuePanel(MenuWork& m) {
  if (!m.continueShown || m.continueMode == kNoContinue) return;
  PacketList* list = CurrentPacketList();
  AppendRefPacket(list, &m.continuePanel, kContinueBlockQw);
  for (int slot = 0; slot < 2; ++slot) {
    if (!m.playerShown[slot]) continue;
    // Both faces are uploaded to the same texture block, so each upload must come directly before
    // the block that draws it. Binding both first would show the second face twice.
    BindFaceTexture(m.info.officers[slot]);
    AppendRefPacket(list, &m.players[slot], m.playerQw[slot]);
  }
}

// ---- the wheel and the rest

int Wrap(int i, int n) { return n > 0 ? ((i % n) + n) % n : 0; }

// Places the wheel between two rests. With rotation 30 every slot is drawn 30 percent of the way
// to the next slot; with -30 it heads for the one before.
void PlaceWheel(MenuWork& m, MenuBlock& block) {
  const Picture strip = MenuPicture(kItemStrip);
  const int step = m.rotation > 0 ? 1 : m.rotation < 0 ? -1 : 0;
  const int t = std::abs(m.rotation);
  for (int i = 0; i < kMenuWheelSlots; ++i) {
    const MenuWheelSlot& from = kMenuWheel[i];
    // The clamp makes an end slot its own neighbour, so it stays put instead of reading past
    // kMenuWheel.
    const MenuWheelSlot& to = kMenuWheel[std::clamp(i + step, 0, kMenuWheelSlots - 1)];
    const int scale = LerpInt(from.scale, to.scale, t, 100);
    const int alpha = LerpInt(from.alpha, to.alpha, t, 100);
    const std::int32_t cx = LerpInt(from.x, to.x, t, 100), cy = LerpInt(from.y, to.y, t, 100);
    const std::int32_t w = kMenuItemWidth * scale / 100, h = kMenuItemHeight * scale / 100;
    // The cursor's item sits in slot kMenuCursorSlot, and slots before it hold later items. On a
    // positive turn item cursor + 1 therefore slides into the cursor slot, which matches the
    // cursor being raised by one when the turn ends. Wrap repeats items when there are fewer than
    // slots.
    const int item = m.items[Wrap(m.cursor + m.count - i + kMenuCursorSlot, m.count)];
    PlaceSprite(block.wheel[i], strip, {0, item * kMenuItemHeight, kMenuItemWidth, kMenuItemHeight},
                cx - w / 2, cy - h / 2, w, h);
    // wheelAlpha climbs to 128, so a slot alpha of 100 ends at 128.
    Tint(block.wheel[i], 128, 128, 128, alpha * m.wheelAlpha / 100);
  }
}

void PlaceBanners(MenuWork& m, MenuBlock& block) {
  const Picture parts = MenuPicture(kParts);
  for (int k = 0; k < 2; ++k) {
    const Banner& b = kBanners[k];
    // The clamp holds a banner at its start until its first frame and at rest afterwards; the
    // second one rests from frame 53 on.
    const int t = std::clamp(m.frames - b.firstFrame, 0, kBannerFrames - 1);
    const float ease = kBannerEase[t];
    const auto x = static_cast<std::int32_t>(static_cast<float>(b.startX) +
                                             static_cast<float>(b.x - b.startX) * ease);
    const auto y = static_cast<std::int32_t>(static_cast<float>(b.startY) +
                                             static_cast<float>(b.y - b.startY) * ease);
    Texels texels = kBannerTexels[k];
    std::int32_t width = texels.width;
    // Points beyond the edge are cut back to it, and the picture with them.
    if (x + width > kBannerEdge) {
      // At its start, x 928, the second banner is wholly past the edge: 800 - 928 would be
      // negative, so the cut stops at 0. At x 500 it keeps 300 of its 512 texels and is drawn 300
      // wide, without being squeezed.
      const std::int32_t cut = std::max(kBannerEdge - x, 0);
      texels.width = texels.width * cut / width;
      width = cut;
    }
    PlaceQuad(block.banners[k], parts, texels, x, y, width, texels.height);
    TintQuad(block.banners[k], 128);
  }
}

void PlaceHighlight(MenuWork& m, MenuBlock& block) {
  const int c = m.highlightCounter;
  if (m.highlightState == kHighlightTurning) {
    Tint(block.highlight, 128, 128, 128, 64);
  } else if (m.highlightState == kHighlightChosen) {
    int brightness = 100;
    if (c < kMenuChosenFrames) {
      // A pulse 16 frames long, dark to full and back: at frame 4 the brightness is 50 and the
      // level 64. After kMenuChosenFrames it stays at full.
      const int t = c % 16;
      brightness = t < 8 ? LerpInt(0, 100, t, 8) : LerpInt(100, 0, t - 8, 8);
    }
    const int level = 128 * brightness / 100;
    Tint(block.highlight, level, level, level, 128);
  } else {
    // At rest the opacity swings between 64 and 128 over 32 frames: frames 8 and 24 both give 96.
    const int t = c % 32;
    Tint(block.highlight, 128, 128, 128, LerpInt(64, 128, t < 16 ? t : 32 - t, 16));
  }
}

void DrawStoryPanel(MenuWork& m) {
  if (m.storyState == kStoryHidden) return;
  // Rewritten in every frame it is shown, so it must be the copy of the current parity; the other
  // one may still be in a list.
  StoryBlock& block = m.story[CurrentAppView().frameParity & 1];
  const Picture parts = MenuPicture(kParts);
  std::int32_t width = 448, choiceX = 320;
  if (m.storyState == kStoryOpening) {
    // While opening, the frame grows from the right edge and the choices slide in with it: at
    // count 8 it is 224 wide and the choices stand at x 480.
    width = LerpInt(0, 448, m.storyCounter, 16);
    choiceX = LerpInt(640, 320, m.storyCounter, 16);
  } else if (m.storyState == kStoryClosing) {
    width = LerpInt(448, 0, m.storyCounter, 8);
    choiceX = LerpInt(320, 640, m.storyCounter, 8);
  }
  BuildNineSliceFrame(block.frame, 640 - width, 336, kDepth, width, 96, 0, 0);
  for (int k = 0; k < 2; ++k) {
    PlaceSprite(block.choices[k], parts, kChoiceTexels[k], choiceX, 336 + 48 * k, 288, 48);
    // The selected choice is bright and the other at half; once confirmed, the selected one pulses
    // like the chosen item.
    int level = k == m.storyChoice ? 128 : 64;
    if (k == m.storyChoice && m.storyState == kStoryConfirmed) {
      const int t = m.storyCounter % 16;
      level = 128 * (t < 8 ? LerpInt(0, 100, t, 8) : LerpInt(100, 0, t - 8, 8)) / 100;
    }
    Tint(block.choices[k], level, level, level, 128);
  }
  AppendRefPacket(CurrentPacketList(), &block, kStoryBlockQw);
}

// One frame: the idle count, the animations, the drawing, the windows and the fade.
void MenuFrame() {
  MenuWork& m = *g_menu;
  // Any held key starts the idle count again, even one the menu does not use.
  m.idle = g_InputHeld ? 0 : m.idle + 1;
  StepBackgroundMovie();
  StepScreenFade();
  UpdateMessageWindow();
  // Later packets cover earlier ones, so the menu comes first, then the window, then the fade over
  // both. The counters step after the drawing, so a state that a loop has just set is drawn with
  // count 0 first.
  DrawMainMenu();
  DrawMessageWindow();
  DrawScreenFade();
  StepMainMenu();
  FlipAppFrame();
}

// The wheel at rest on `cursor`.
void RestWheel(int cursor) {
  MenuWork& m = *g_menu;
  m.rotation = 0;
  // Callers may pass one step past either end, such as -1 or count; the wrap brings it back into
  // range.
  m.cursor = Wrap(cursor, m.count);
  m.highlightState = kHighlightIdle;
  m.highlightCounter = 0;
  // Changes only here and in the intro, so the panel keeps its state while the wheel turns.
  m.continueShown = m.items[m.cursor] == kMenuContinue;
  TraceMode("menu: wheel at rest on item %d\n", m.items[m.cursor]);
}

// While the wheel turns, the item in the highlight is the cursor's until the turn is half done,
// then the next one's: a key taken meanwhile stops the wheel on that item, so that what the key
// acts on is the item the player saw (on a slow machine a turn lasts long enough to be aimed).
int ItemInHighlight() {
  const MenuWork& m = *g_menu;
  const int direction = m.rotation > 0 ? 1 : -1;
  // At 50 the neighbour already counts. The result can lie one outside the items; RestWheel wraps
  // it.
  return std::abs(m.rotation) >= 50 ? m.cursor + direction : m.cursor;
}

// Turns the wheel to the neighbouring item: nine frames drawn on the way. True when a confirm
// stopped it: the wheel then rests on the item in the highlight, the confirm still unread.
bool MoveMenuCursor(int direction) {
  MenuWork& m = *g_menu;
  m.highlightState = kHighlightTurning;
  m.turnAsked = 0;
  TraceMode("menu: wheel turns %+d\n", direction);
  // Draws rotations 10 to 90. The full turn is not drawn as 100: RestWheel moves the cursor and
  // sets rotation 0, which gives the same picture.
  for (int k = 1; k < 10; ++k) {
    m.rotation = 10 * k * direction;
    MenuFrame();
    if (g_InputPressed & kMenuConfirm) {
      m.turnAsked = 0;
      RestWheel(ItemInHighlight());
      return true;
    }
    // The last arrow pressed during the turn wins; if both come in the same frame, down does.
    if (g_InputPressed & INPUT_UP) m.turnAsked = +1;
    if (g_InputPressed & INPUT_DOWN) m.turnAsked = -1;
  }
  RestWheel(m.cursor + direction);
  return false;
}

// The wheel spins in through 16 items and comes to rest on the cursor, the item of the mode
// left. A key taken on the way brings it to rest there at once, not on an item passing by: that
// key has done its work, so a frame is drawn at rest before the menu's loop reads a key (a
// confirm that stopped the wheel opens nothing; an arrow still held turns it as usual). The
// last frame shows the wheel at rest already: a key read after it is the loop's.
void RunMenuIntroSpin() {
  MenuWork& m = *g_menu;
  const int target = m.cursor;
  // Starts 16 items back, and the 16 steps add one each, so the spin ends on the target. With 7
  // items and target 2 it starts at 0, and 16 steps later is at 2 again.
  m.cursor = Wrap(target - 16, m.count);
  m.continueShown = false;
  m.highlightState = kHighlightTurning;
  int framesLeft = kMenuIntroFrames;
  for (const int frames : kIntroSteps) {
    for (int f = 1; f <= frames; ++f) {
      // The last frame of a step shows the next item at rest: a step of 4 frames draws rotations
      // 25, 50, 75 and then 0 with the cursor moved on.
      if (f == frames) {
        m.rotation = 0;
        m.cursor = Wrap(m.cursor + 1, m.count);
      } else {
        m.rotation = 100 * f / frames;
      }
      MenuFrame();
      if (--framesLeft > 0 && (g_InputPressed || (g_InputHeld & (INPUT_UP | INPUT_DOWN)))) {
        RestWheel(target);
        MenuFrame();
        return;
      }
    }
  }
  // The cursor is already there; this ends the turning state and shows the continue panel if it
  // belongs to the item.
  RestWheel(target);
}

// Blocks for kMenuChosenFrames frames and leaves the state at chosen, so the highlight stays lit
// during a question or the final fade. RunMainMenuLoop sets it back to idle if no mode was chosen.
void RunItemChosenAnimation() {
  MenuWork& m = *g_menu;
  m.highlightState = kHighlightChosen;
  m.highlightCounter = 0;
  for (int f = 0; f < kMenuChosenFrames; ++f) MenuFrame();
}

bool AskMenuConfirmation(int message, bool continueItem) {
  if (g_MainMenuQuestionHook) g_MainMenuQuestionHook(message);
  // The Continue question gets a lower window and text area than the two that warn about the
  // suspended game.
  if (continueItem) {
    SetupMessageWindow(20, 20, 80, 80, 50, 480, 112);
    SetMessageWindowTextArea(20, 20, 440, 40);
  } else {
    SetupMessageWindow(20, 20, 80, 64, 50, 480, 176);
    SetMessageWindowTextArea(20, 20, 440, 60);
  }
  SetMessageWindowText(g_UiMessages[message]);
  StartYesNoPrompt(0, continueItem ? 1 : 0, 1);
  // The wait runs MenuFrame, so the menu behind the window goes on moving and being drawn.
  const int answer = WaitForYesNoAnswer(MenuFrame);
  while (GetMessageWindowState() != kWindowClosed) MenuFrame();
  // Returned after the window has fully closed, so the next panel or question does not meet one
  // that is still closing.
  return answer == kYesNoYes;
}

// 4 (new story), 11 (story file), or -1 back to the wheel.
int RunStoryChoicePanel() {
  MenuWork& m = *g_menu;
  m.storyState = kStoryOpening;
  m.storyCounter = 0;
  // The second choice, the story file, is preselected; the panel is opened only when such a file
  // exists.
  m.storyChoice = 1;
  while (m.storyState == kStoryOpening) MenuFrame();
  for (;;) {
    // Idling closes the panel as a cancel does. The idle count stays past its limit unless a key
    // is held meanwhile, so RunMainMenuLoop then ends as timed out.
    if (m.idle > kMenuIdleLimit) break;
    if (g_InputPressed & kMenuConfirm) {
      PlaySystemSound(2);
      m.storyState = kStoryConfirmed;
      m.storyCounter = 0;
      // The state stays at confirmed afterwards, so the panel remains on screen through the fade.
      for (int f = 0; f < kMenuChosenFrames; ++f) MenuFrame();
      return m.storyChoice == 0 ? kMenuNewStoryMode : kMenuStoryFileMode;
    }
    if (g_InputPressed & kMenuCancel) {
      PlaySystemSound(4);
      break;
    }
    const int choice = g_InputPressed & INPUT_UP     ? 0
                       : g_InputPressed & INPUT_DOWN ? 1
                                                     : m.storyChoice;
    // An arrow towards the choice already selected makes no sound.
    if (choice != m.storyChoice) {
      m.storyChoice = choice;
      PlaySystemSound(0);
    }
    MenuFrame();
  }
  m.storyState = kStoryClosing;
  m.storyCounter = 0;
  while (m.storyState == kStoryClosing) MenuFrame();
  return -1;
}

void PostQuit() {
  // Posted, not sent, so the menu's loop carries on; without a window nothing happens.
  if (HWND window = AppWindow()) PostMessage(window, WM_CLOSE, 1, 0);
}

int RunMainMenuLoop() {
  MenuWork& m = *g_menu;
  // This value stands if the loop ends by idling; a chosen mode replaces it.
  int result = kTimedOut;
  RunMenuIntroSpin();
  // The frames of the spin do not count as idle time.
  m.idle = 0;
  while (m.idle <= kMenuIdleLimit) {
    if (!(g_InputPressed & kMenuConfirm)) {
      // A key still held turns the wheel on by itself; one let go during the turn asks once.
      const int turn = g_InputHeld & INPUT_UP     ? +1
                       : g_InputHeld & INPUT_DOWN ? -1
                                                  : std::exchange(m.turnAsked, 0);
      if (turn) {
        PlaySystemSound(1);
        // When a confirm stopped the turn, no frame may be drawn before the next pass: the press
        // is still in g_InputPressed and is acted on there. Otherwise the frame below shows the
        // wheel at rest.
        if (MoveMenuCursor(turn)) continue;
      }
      MenuFrame();
      continue;
    }
    // Drops an arrow remembered from the last turn, so the wheel does not move by itself after a
    // question is answered.
    m.turnAsked = 0;
    const int item = m.items[m.cursor];
    if (item == kMenuQuit) {
      // The application's close handling decides; the menu goes on meanwhile.
      PostQuit();
      MenuFrame();
      continue;
    }
    PlaySystemSound(2);
    RunItemChosenAnimation();
    const bool suspend = m.continueMode != kNoContinue;
    int chosen = -1;
    // Continue returns its mode on a yes; a no leaves chosen at -1 and the menu goes on.
    if (item == kMenuContinue) {
      const int message = m.continueMode == 12 ? kMsgResumeStory : kMsgResumeFree;
      if (AskMenuConfirmation(message, true)) chosen = m.continueMode;
    } else if ((item == kMenuStory || item == kMenuFree) && suspend &&
               !AskMenuConfirmation(
                   item == kMenuStory ? kMsgStoryLosesSuspend : kMsgFreeLosesSuspend, false)) {
      // Reached when the player declines to give up the suspended game. A yes makes the condition
      // above false, and the choice goes on to the branches below.
      chosen = -1;
    } else if (item == kMenuStory) {
      // Without any story file there is nothing to choose between, so the new story starts at
      // once. The panel may itself return -1, which leads back to the wheel.
      chosen = HasAnyStoryFile() ? RunStoryChoicePanel() : kMenuNewStoryMode;
    } else {
      chosen = kItemModes[item];
    }
    if (chosen >= 0) {
      result = chosen;
      break;
    }
    // No mode was chosen: the highlight goes back to its idle swing, and the loop continues unless
    // the idle limit has passed.
    m.highlightState = kHighlightIdle;
    m.highlightCounter = 0;
  }
  // Both ways out, a chosen mode and idling, end in this fade, with the menu still drawn below it.
  StartScreenFade(1, 16, 0);
  do MenuFrame();
  while (!IsScreenFadeDone());
  return result;
}

// Finds the item to start on from the mode just left. Modes 11 and 12 count as 4, and 13 as 5. If
// there is a Continue item it is preferred, except after modes 6 to 10, which go back to their own
// item.
int InitialCursor(const MenuWork& m, int previousMode) {
  int mode = previousMode;
  if (mode == 11 || mode == 12) mode = 4;
  if (mode == 13) mode = 5;
  const bool continueItem = m.continueMode != kNoContinue;
  if (continueItem && (mode < 6 || mode > 10)) mode = m.continueMode;
  for (int i = 0; i < m.count; ++i) {
    const int item = m.items[i];
    // The Continue item's mode depends on the saved game, so it comes from continueMode and not
    // from the table.
    const int itemMode = item == kMenuContinue ? m.continueMode : kItemModes[item];
    if (itemMode == mode) return i;
  }
  // An unknown mode starts at the first item.
  return 0;
}

}  // namespace

void SetupMainMenu(int previousMode) {
  // Frees an earlier work area, so setting up twice does not lose memory.
  ReleaseMainMenu();
  void* memory = AllocGameMemory(64, sizeof(MenuWork));
  // g_menu stays null here, and the public functions check for that.
  if (!memory) return;
  g_menu = new (memory) MenuWork{};
  MenuWork& m = *g_menu;
  m.continueMode = kNoContinue;
  if (*IsSuspendPresent()) {
    // Continue comes first in the list and is there only with a suspended game; its mode is 12 for
    // mode kind 4 and 13 for the others.
    m.items[m.count++] = kMenuContinue;
    m.continueMode = *GetSuspendModeKind() == 4 ? 12 : 13;
  }
  for (int item = kMenuStory; item <= kMenuQuit; ++item) m.items[m.count++] = item;
  // Needs the finished item list and continueMode, so it comes after both.
  m.cursor = InitialCursor(m, previousMode);
  m.storyState = kStoryHidden;
  m.storyChoice = 1;
  // Reads the picture words and sizes, so the menu's pictures should be loaded before set-up; a
  // missing size falls back to the nominal one.
  BuildMenuBlocks(m);
  BuildContinuePanel(m);
  m.continueShown = m.items[m.cursor] == kMenuContinue;
  ResetMessageWindow();
}

void ReleaseMainMenu() {
  if (!g_menu) return;
  // The area was created by placement new, so it is destroyed by hand before its memory goes back
  // to the game heap.
  g_menu->~MenuWork();
  FreeGameMemory(g_menu);
  g_menu = nullptr;
}

void StepMainMenu() {
  if (!g_menu) return;
  MenuWork& m = *g_menu;
  ++m.frames;
  // Two per frame, so the wheel takes 64 frames to fade in fully.
  m.wheelAlpha = std::min(m.wheelAlpha + 2, 128);
  ++m.highlightCounter;
  // The count also runs while confirmed, where it drives the pulse. Shown and hidden have nothing
  // to time.
  if (m.storyState != kStoryHidden && m.storyState != kStoryShown) {
    ++m.storyCounter;
    if (m.storyState == kStoryOpening && m.storyCounter >= 16) {
      m.storyState = kStoryShown;
    } else if (m.storyState == kStoryClosing && m.storyCounter >= 8) {
      m.storyState = kStoryHidden;
    }
  }
}

void DrawMainMenu() {
  if (!g_menu) return;
  MenuWork& m = *g_menu;
  // Appended first so that it lies behind everything else; the story and continue panels come last
  // and cover the menu.
  AppendTitleMoviePacket();
  MenuBlock& block = m.menu[CurrentAppView().frameParity & 1];
  PlaceBanners(m, block);
  PlaceWheel(m, block);
  PlaceHighlight(m, block);
  // The backgrounds keep their place from BuildMenuBlocks; only their colour is written again.
  for (auto& quad : block.background) TintQuad(quad, 128);
  AppendRefPacket(CurrentPacketList(), &block, kMenuBlockQw);
  DrawStoryPanel(m);
  DrawContinuePanel(m);
}

int GetMainMenuItemCount() { return g_menu ? g_menu->count : 0; }
// Gives -1 without a menu or for an index outside the list.
int GetMainMenuItem(int i) { return g_menu && i >= 0 && i < g_menu->count ? g_menu->items[i] : -1; }
int GetMainMenuCursor() { return g_menu ? g_menu->cursor : 0; }
int GetMainMenuContinueMode() { return g_menu ? g_menu->continueMode : kNoContinue; }
MenuContinueInfo GetMainMenuContinueInfo() {
  return g_menu ? g_menu->info : MenuContinueInfo{kNoBattle, {kNoOfficer, kNoOfficer}, 0};
}
void FormatSuspendTime(int frames, char out[16]) { FormatTime(frames, out); }

int RunMainMenu(int previousMode) {
  SetupMainMenu(previousMode);
  // Without its work area (the heap is full) the menu ends as an idle one would.
  if (!g_menu) return kTimedOut;
  const int next = RunMainMenuLoop();
  // The last frames' lists still refer to packets in the work area. Two flips, one per parity, let
  // them go by before the memory is freed.
  FlipAppFrame();
  FlipAppFrame();
  ReleaseMainMenu();
  return next;
}
