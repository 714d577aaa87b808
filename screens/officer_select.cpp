/*
 * Runs the officer select screen from fade-in to fade-out and hands back the officer and costume
 * each player picked. RunOfficerSelect owns the flow: it sets up one work block, builds the pages
 * a player may choose from, opens the list and runs the controls, for one player or for both in
 * turn. The controls only set targets and flags in the work block; each frame Update moves the
 * panel counters toward them and Draw turns the counters into packets. Waiting for an animation or
 * a file means running whole frames in a loop, so the screen stays alive throughout.
 */
#include "screens/officer_select.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "battle/flow/hud/join_prompt.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/name_tables.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_record_accessors.h"
#include "screens/officer_preview.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/menu_sprites.h"

namespace {

constexpr int kFirstEditOfficer = 42;
constexpr int kPictures = 15;
constexpr std::uint32_t kFirstBlock = 8960;
constexpr std::uint32_t kMovieFile = 107;
constexpr int kNoPicture = 44;
// These masks are the first player's bits; the controls shift them left by 16 for the second
// player.
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100, kCostumeKey = 0x800;
constexpr std::uint32_t kPageUp = 0x4000, kPageDown = 0x8000;
constexpr int kMenuMusic = 30, kLoadingMessage = 371;
constexpr int kOpenFrames = 16, kSpreadFrames = 8, kFlashFrames = 48, kTurnSteps = 10;
// Two degrees in radians, so holding a turn key for 180 frames takes the officer once round.
constexpr float kTurnStep = 0.034906585f;
constexpr int kBannerMember[2] = {0, 1};
constexpr int kEmblemMember[3] = {2, 3, 4}, kOtherEmblemMember = 10;
constexpr int kSkinStarOn = 50, kSkinStarOff = 52, kSkinFirstPlayerLabel = 44;

enum Controls { kList, kChooser, kDone };
constexpr int kNameGlyphs = 8, kReadingGlyphs = 8;

// One face: its own block, since every face binds the shared face texture anew.
struct alignas(16) FaceBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kUiSpritePacketBytes];
};

struct FramePacket {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
};

// The whole screen lives in this one block, packets included. The packet lists take the packets by
// reference, so the block must outlive the frames that use them. Each packet exists twice, and
// Draw writes only the copy of the current frame parity, leaving the previous frame's copy alone.
struct alignas(16) OfficerSelectWork {
  std::int32_t mode;
  OfficerChoice choice;
  std::int32_t cancelAllowed;
  OfficerPages pages;
  std::int32_t costumeCount, costumes[6], costumeCursor;
  // previewState is 0 while the model files load, 1 when the preview is loaded or being set up but
  // hidden, 2 when it is updated and drawn, and 3 until a chooser is first opened.
  std::int32_t previewState, dim;
  float angle;
  std::int32_t player, controls;
  bool listening;  // the frame ends a pass of the controls
  // panels
  std::int32_t frame, pulse;
  std::int32_t picture, bankCount;
  std::int32_t bannerPlayer, banner;  // banner 0..16 slid in
  bool bannerIn;
  std::int32_t wheelAlpha, wheelOffset;
  bool wheelShown;
  std::int32_t row, spread;  // 0..16 open, 0..8 spread
  bool rowOpen;
  std::int32_t rowFirst, rowCount, rowOfficers[kPortraitPlaces];
  std::int32_t portraitFlash;
  bool cursorShown;
  std::int32_t info;  // 0..16: 0 up (y 204), 16 down (y 272)
  bool infoShown, infoDown;
  std::int32_t costumePanel, costumeFlash;
  bool costumeOpen;
  std::int32_t firstFace, firstFaceAlpha;
  bool firstFaceShown;
  // packets, per parity
  MenuSpriteBlock<3> back[2];
  MenuSpriteBlock<1> bannerSprites[2];
  MenuSpriteBlock<5> wheel[2];
  FramePacket rowFrame[2];
  FaceBlock faces[2][kPortraitPlaces];
  FramePacket cursorFrame[2];
  FaceBlock bigFace[2];
  FramePacket infoFrame[2];
  MenuSpriteBlock<10> infoSprites[2];
  MenuSpriteBlock<kNameGlyphs> nameGlyphs[2];
  MenuSpriteBlock<kReadingGlyphs> readingGlyphs[2];
  std::uint8_t levelDigit[2][16 + kUiSpritePacketBytes];
  FramePacket costumeFrame[2];
  MenuSpriteBlock<10> costumeSprites[2];
  MenuSpriteBlock<1> firstFaceSprites[2];
  FaceBlock firstFacePicture[2];
  GsTexture records[kPictures];
};
// InitOfficerSelect allocates this fixed size whatever the struct needs, so a struct that outgrew
// it would write past the allocation.
static_assert(sizeof(OfficerSelectWork) <= kOfficerSelectWorkBytes);

OfficerSelectWork* g_work = nullptr;

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
// Moves a panel counter one frame toward open or closed and stops at 0 or at the top, so it can be
// called every frame without a check.
int Step(int value, bool up, int top) { return std::clamp(value + (up ? 1 : -1), 0, top); }

bool IsEdit(int officer) { return officer >= kFirstEditOfficer && officer < kNoOfficer; }

// With no pages the result is kNoOfficer, so the lookups that follow must accept that value.
int CurrentOfficer(const OfficerSelectWork& w) {
  const OfficerPages& p = w.pages;
  if (p.count == 0) return kNoOfficer;
  return p.officers[p.current][p.cursor[p.current]];
}

// The officer's model number doubles as the picture's index in the bank. If the bank did not load,
// bankCount is 0 and the answer is kNoPicture.
int PictureOf(const OfficerSelectWork& w, int officer) {
  const int m = officer >= 0 && officer < kNoOfficer ? GetOfficerModelNo(officer) : kNoPicture;
  return m >= 0 && m < w.bankCount ? m : kNoPicture;
}

void SetOfficerIllustration(OfficerSelectWork& w, int officer) { w.picture = PictureOf(w, officer); }

// Copies the stretch of the current page that fits the row. The cursor sits in the middle place
// except near the two ends of the page, where the window stops and the cursor moves off centre. A
// page shorter than the row starts at its first officer.
void FillPortraitRow(OfficerSelectWork& w) {
  const OfficerPages& p = w.pages;
  w.rowCount = 0;
  if (p.count == 0) return;
  const int n = p.officerCount[p.current];
  const int cursor = p.cursor[p.current];
  w.rowFirst = std::clamp(cursor - kPortraitPlaces / 2, 0, std::max(0, n - kPortraitPlaces));
  w.rowCount = std::min(n, kPortraitPlaces);
  for (int i = 0; i < w.rowCount; ++i) w.rowOfficers[i] = p.officers[p.current][w.rowFirst + i];
}

// ---- drawing

std::uint64_t PictureWord(const OfficerSelectWork& w, int member) {
  return member >= 0 && member < kPictures && w.records[member].baseBlock
             ? GetGsTextureTex0(&w.records[member], 0)
             : 0;
}

// A frame with no width or alpha appends nothing, which is how a closed panel vanishes. Alpha is
// capped at 128 before it is narrowed to a byte.
void AppendFrame(FramePacket& f, int x, int y, int width, int height, int alpha) {
  if (width <= 0 || alpha <= 0) return;
  BuildNineSliceFrameColored(f.frame, x, y, kMenuSpriteDepth, width, height, 0, 0, 128, 128, 128,
                             static_cast<std::uint8_t>(std::min(alpha, 128)));
  BuildVifDirectHeader(f.header, kCursorFrameBytes / 16, true);
  CheckPacketBlock(&f, kCursorFrameBytes + 16, "of an officer select frame");
  AppendRefPacket(CurrentPacketList(), &f, 1 + kCursorFrameBytes / 16);
}

// A triangle wave between 64 and 128. With a period of 32, counter 0 gives 64, 8 gives 96, 16
// gives the peak of 128 and 24 is back at 96.
int Pulse(int counter, int period) {
  int e = counter % period;
  if (e >= period / 2) e = period - e;
  return LerpInt(64, 128, e, period / 2);
}

// The background lies at the far plane: its packets run after the preview drew on the device,
// and the depth test keeps the model in front of the movie, the picture and the dim.
void DrawBackground(OfficerSelectWork& w, int parity) {
  MenuSpriteBlock<3>* b = &w.back[parity];
  BeginMenuSprites(b);
  AddMenuSprite(b, kMovieTextureWord, 0, 0, 640, 448, 128, kBlendAlpha, kMenuBackdropDepth);
  // The bank entry itself is tested too, since a pack member without data leaves its place in the
  // bank without a texture.
  if (w.picture != kNoPicture && GetBankTexture(0, static_cast<std::uint32_t>(w.picture))) {
    SetTextureBankSelector(0, 1, w.picture);
    AddMenuSprite(b, MakeBankTextureRef(0, 1), 0, 0, 640, 448, 128, kBlendAlpha,
                  kMenuBackdropDepth);
  }
  if (std::uint8_t* dim = AddMenuSprite(b, kFlatTextureWord, 0, 0, 640, 448, w.dim, kBlendAlpha,
                                        kMenuBackdropDepth))
    SetMenuSpriteColour(dim, 0, 0, 0);
  AppendMenuSprites(b);
}

void DrawBanner(OfficerSelectWork& w, int parity) {
  MenuSpriteBlock<1>* b = &w.bannerSprites[parity];
  BeginMenuSprites(b);
  // A zero word means the picture did not load, and the banner is left out.
  const std::uint64_t word = PictureWord(w, kBannerMember[w.bannerPlayer & 1]);
  if (!word) return;
  AddMenuSprite(b, word,
                LerpInt(-256, 0, w.banner, kOpenFrames), 24, 256, 48, 128);
  AppendMenuSprites(b);
}

int EmblemOf(const OfficerSelectWork& w, int page) {
  const int key = w.pages.keys[page];
  return key >= 0 && key < 3 ? kEmblemMember[key] : kOtherEmblemMember;
}

// Draws the page emblems on five places of a circle whose centre is at x 0, y 180. The middle
// place is the current page; its neighbours are smaller and fainter, and the outer two have alpha
// 0, so that a page can fade in or out as the wheel turns.
void DrawWheel(OfficerSelectWork& w, int parity) {
  MenuSpriteBlock<5>* b = &w.wheel[parity];
  BeginMenuSprites(b);
  const int n = w.pages.count;
  if (n == 0 || w.wheelAlpha <= 0) return;
  static constexpr float kAngle[5] = {-144, -72, 0, 72, 144};
  static constexpr float kSize[5] = {40, 70, 100, 70, 40};
  static constexpr float kAlpha[5] = {0, 30, 60, 30, 0};
  const float f = static_cast<float>(std::abs(w.wheelOffset)) / 100.0f;
  for (int i = 0; i < 5; ++i) {
    if (n == 1 && i != 2) continue;
    // While the wheel turns, each place slides toward its neighbour by wheelOffset hundredths. At
    // offset 50 the middle place has angle 36, size 85 and alpha 45. At 100 it lies where the
    // neighbour began, so going to the next page at offset 0 shows no jump. The outer place on the
    // leading side has no neighbour and stays.
    const int to = std::clamp(i + (w.wheelOffset > 0 ? 1 : -1), 0, 4);
    const float angle = kAngle[i] + (kAngle[to] - kAngle[i]) * f;
    const float size = kSize[i] + (kSize[to] - kSize[i]) * f;
    const float alpha = kAlpha[i] + (kAlpha[to] - kAlpha[i]) * f;
    // Place 2 is the current page, and lower places hold later pages. With three pages and page 0
    // current, places 0 to 4 show pages 2, 1, 0, 2, 1; the added n keeps the index from going
    // negative.
    const int page = ((w.pages.current + 2 - i) % n + n) % n;
    const float r = angle * 3.14159265f / 180.0f;
    const int side = static_cast<int>(192.0f * size / 100.0f);
    const int cx = static_cast<int>(112.0f * std::cos(r)), cy = static_cast<int>(180.0f + 112.0f * std::sin(r));
    const std::uint64_t word = PictureWord(w, EmblemOf(w, page));
    if (!word) continue;
    AddMenuSprite(b, word, cx - side / 2, cy - side / 2, side, side,
                  static_cast<int>(alpha * 128.0f / 100.0f * static_cast<float>(w.wheelAlpha) / 128.0f));
  }
  AppendMenuSprites(b);
}

void DrawFace(FaceBlock* b, int officer, int x, int y, int width, int height, int alpha) {
  const std::uint64_t word = GetFaceTextureWord();
  if (alpha <= 0 || width <= 0 || height <= 0) return;
  BuildTexturedSpritePacket(b->sprite, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            kMenuSpriteDepth, width, height, 0, 0, width, height, kBlendAlpha, 1,
                            width, height, true, false);
  b->sprite[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
  // The bind must come before the sprite is appended, or the sprite would show the face bound
  // before it. This is also why faces cannot share one packet block.
  BindFaceTexture(GetOfficerModelNo(officer));
  BuildVifDirectHeader(b->header, kMenuSpriteQuadwords, true);
  AppendRefPacket(CurrentPacketList(), b, kMenuSpriteQuadwords + 1);
}

void DrawPortraitRow(OfficerSelectWork& w, int parity) {
  if (w.row <= 0) return;
  AppendFrame(w.rowFrame[parity], 0, 354, LerpInt(0, 384, w.row, kOpenFrames), 44, 128);
  // The faces wait until the frame is fully open.
  if (w.row < kOpenFrames) return;
  const int n = w.pages.count ? w.pages.cursor[w.pages.current] - w.rowFirst : -1;
  for (int i = 0; i < w.rowCount; ++i) {
    // x is the face's centre.
    const int x = 48 + 32 * i * w.spread / kSpreadFrames;
    // The officer under the cursor is left out here because he is drawn larger below, around the
    // same centre.
    if (x > 672 || i == n) continue;
    DrawFace(&w.faces[parity][i], w.rowOfficers[i], x - 16, 356, 32, 40, 128);
  }
  // During a page turn the row already holds the new page while the cursor is read from the old
  // one, so n can fall outside the row.
  if (!w.cursorShown || n < 0 || n >= w.rowCount) return;
  int alpha = Pulse(w.pulse, 32);
  // The flash changes every 8 frames. The counter first drawn is 47, and 47 / 8 = 5 is odd, so it
  // begins bright.
  if (w.portraitFlash > 0) alpha = (w.portraitFlash / 8) % 2 ? 128 : 32;
  AppendFrame(w.cursorFrame[parity], 32 * n + 12, 336, 72, 60, alpha);
  DrawFace(&w.bigFace[parity], w.rowOfficers[n], 32 * n + 24, 336, 48, 60, 128);
}

// A line of text of `size`-pixel glyphs centred on x 496.
template <int N>
void DrawNameLine(MenuSpriteBlock<N>* b, const char* text, int size, int y) {
  BeginMenuSprites(b);
  if (!text || !*text) return;
  SetTextBox(size, size, 0, y, kMenuSpriteDepth, 640, size);
  const int width = MeasureTextLineWidth(text, 1);
  SetTextBox(size, size, 496 - width / 2, y, kMenuSpriteDepth, 640, size);
  b->count = std::clamp(DrawTextToPacket(b->sprites, kGlyphSpriteWithState, N, 0, text, 1, 0, 1),
                        0, N);
  AppendMenuSprites(b);
}

void DrawInfoPanel(OfficerSelectWork& w, int parity) {
  if (!w.infoShown || w.pages.count == 0) return;
  const int officer = CurrentOfficer(w);
  const int y = LerpInt(204, 272, w.info, kOpenFrames);
  AppendFrame(w.infoFrame[parity], 456, y, 176, 124, 128);
  const int nameId = GetOfficerNameId(officer);
  DrawNameLine(&w.readingGlyphs[parity], IsEdit(officer) ? nullptr : GetOfficerNameReading(nameId),
               12, y + 4);
  DrawNameLine(&w.nameGlyphs[parity], GetOfficerName(nameId), 20, y + 16);
  MenuSpriteBlock<10>* b = &w.infoSprites[parity];
  BeginMenuSprites(b);
  // These two modes take their four values from the versus getters, and they show no weapon level
  // digit.
  const bool versus = w.mode == kOfficerSelectVersus || w.mode == kOfficerSelectChallenge;
  const int stats[4] = {
      versus ? GetVersusOfficerStat1(officer) : GetOfficerStat1(officer),
      versus ? GetVersusOfficerStat2(officer) : GetOfficerStat2(officer),
      versus ? GetVersusOfficerStat3(officer) : GetOfficerStat3(officer),
      versus ? GetVersusOfficerStat4(officer) : GetOfficerStat4(officer)};
  // The value at which each bar is full. Bars are at most 100 pixels wide, so the percentage
  // serves as the width: 120 of 240 draws 50 pixels, and anything above the full value stays at
  // 100.
  static constexpr int kFull[4] = {240, 240, 150, 210};
  for (int i = 0; i < 4; ++i) {
    const int percent = std::min(std::max(stats[i], 0) * 100 / kFull[i], 100);
    if (std::uint8_t* bar = AddMenuSprite(b, kFlatTextureWord, 512, y + 40 + 14 * i, percent, 6, 128))
      SetMenuSpriteColour(bar, 120, 124, 52);
  }
  // An edit officer shows one lit star. Others show six places, lit up to the merit rank.
  const int rank = IsEdit(officer) ? 1 : std::clamp(GetOfficerMeritRankValue(officer), 1, 6);
  for (int i = 0; i < (IsEdit(officer) ? 1 : 6); ++i)
    AddMenuSprite(b, GetStationTexture(i < rank ? kSkinStarOn : kSkinStarOff), 512 + 14 * i,
                  y + 100, 14, 14, 128);
  AppendMenuSprites(b);
  if (versus) return;
  const int level = GetOfficerWeaponLevel(officer, true);
  char digit[12];
  // Levels below 4 print as 1; from there the digit is the level less 2, so 4 prints 2 and 11
  // prints 9. Higher levels stay at 9, which keeps the text to the one glyph the packet has room
  // for.
  std::snprintf(digit, sizeof digit, "%1d", std::clamp(level < 4 ? 1 : level - 2, 0, 9));
  std::uint8_t* block = w.levelDigit[parity];
  DrawAsciiText(block + 16, 1, 600, y + 20, kMenuSpriteDepth, 16, 16, digit);
  BuildVifDirectHeader(block, kUiSpritePacketBytes / 16, true);
  AppendRefPacket(CurrentPacketList(), block, 1 + kUiSpritePacketBytes / 16);
}

void DrawCostumePanel(OfficerSelectWork& w, int parity) {
  if (w.costumePanel <= 0) return;
  AppendFrame(w.costumeFrame[parity], 0, 128, LerpInt(0, 192, w.costumePanel, kOpenFrames), 56, 128);
  if (w.costumePanel < kOpenFrames) return;
  MenuSpriteBlock<10>* b = &w.costumeSprites[parity];
  BeginMenuSprites(b);
  // While the files load, the ten sprites carry the loading text in place of the boxes. The text
  // goes straight into the sprite array, so the alpha and the count are set by hand.
  if (w.previewState == 0) {
    DrawAsciiText(b->sprites, 10, 40, 148, kMenuSpriteDepth, 16, 16, g_UiMessages[kLoadingMessage]);
    const int alpha = Pulse(w.pulse, 48);
    for (auto& sprite : b->sprites) sprite[kPacketAlphaAt] = static_cast<std::uint8_t>(alpha);
    b->count = 10;
    AppendMenuSprites(b);
    return;
  }
  // Six boxes, the cursor and two arrows make nine sprites at most, which fits the block of ten.
  const int slots = IsEdit(CurrentOfficer(w)) ? 1 : w.costumeCount;
  for (int i = 0; i < slots; ++i)
    AddMenuSprite(b, GetStationTexture(kSkinHighlightBox), 48 + 22 * i, 144, 24, 24, 96);
  int alpha = Pulse(w.pulse, 32);
  if (w.costumeFlash > 0) alpha = (w.costumeFlash / 8) % 2 ? 128 : 32;
  AddMenuSprite(b, GetStationTexture(kSkinHighlightBox), 22 * w.costumeCursor + 36, 136, 42, 40, alpha);
  // The arrows swing outward by 0 to 8 pixels: pulse 0 gives 8, and pulse 16 gives 0.
  const int sway = std::abs((w.pulse % 32) - 16) / 2;
  AddMenuSprite(b, GetStationTexture(kSkinScrollArrows), 16 - sway, 148, 16, 16, 128);
  AddMenuSprite(b, GetStationTexture(kSkinScrollArrows), 192 + sway, 148, 16, 16, 128);
  AppendMenuSprites(b);
}

void DrawFirstFace(OfficerSelectWork& w, int parity) {
  if (w.firstFaceAlpha <= 0) return;
  MenuSpriteBlock<1>* b = &w.firstFaceSprites[parity];
  BeginMenuSprites(b);
  AddMenuSprite(b, GetStationTexture(kSkinFirstPlayerLabel), 512, 88, 48, 16, w.firstFaceAlpha);
  AppendMenuSprites(b);
  DrawFace(&w.firstFacePicture[parity], w.firstFace, 552, 24, 64, 80, w.firstFaceAlpha);
}

// Advances every counter by one frame and must run before Draw, which only reads them. Panels open
// and close at one step a frame. Fades are lopsided instead: the wheel takes 64 frames to appear
// and 8 to go.
void Update(OfficerSelectWork& w) {
  TryJoinSecondPlayer();
  UpdateMessageWindow();
  UpdatePopupWindow();
  if (++w.frame % 2 == 0) RequestMovieFrameUpdate();
  // The backdrop darkens in 12 frames once the preview shows and clears in 8 when it is hidden.
  w.dim = w.previewState == 2 ? std::min(w.dim + 8, 96) : std::max(w.dim - 12, 0);
  if (w.previewState == 2) UpdatePreviewModel(w.angle);
  w.wheelAlpha = w.wheelShown ? std::min(w.wheelAlpha + 2, 128) : std::max(w.wheelAlpha - 16, 0);
  w.row = Step(w.row, w.rowOpen, kOpenFrames);
  // Runs after the row's own step, so the faces start to spread in the frame that opens the row
  // fully and fold at once when it begins to close.
  w.spread = w.row == kOpenFrames ? std::min(w.spread + 1, kSpreadFrames) : 0;
  // 96 is a multiple of both pulse periods, 32 and 48, so the wrap shows no jump in the blinking.
  w.pulse = (w.pulse + 1) % 96;
  if (w.portraitFlash > 0) --w.portraitFlash;
  if (w.costumeFlash > 0) --w.costumeFlash;
  w.info = Step(w.info, w.infoDown, kOpenFrames);
  w.costumePanel = Step(w.costumePanel, w.costumeOpen, kOpenFrames);
  w.firstFaceAlpha = w.firstFaceShown ? std::min(w.firstFaceAlpha + 4, 128)
                                      : std::max(w.firstFaceAlpha - 16, 0);
  w.banner = Step(w.banner, w.bannerIn, kOpenFrames);
  UpdateHelpBar();
  StepJoinPrompt(0);
  StepScreenFade();
}

// Later packets lie over earlier ones, so the panels come after the background and the message
// windows last. The texture uploads go first because the sprites that follow refer to them.
void Draw(OfficerSelectWork& w) {
  const int parity = Parity();
  PacketList* list = CurrentPacketList();
  for (const GsTexture& record : w.records)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);
  DrawBackground(w, parity);
  // The preview draws straight on the device, before the frame's packets run.
  if (w.previewState == 2 && g_Device && SUCCEEDED(g_Device->BeginScene())) {
    DrawPreviewModel();
    g_Device->EndScene();
  }
  DrawWheel(w, parity);
  DrawPortraitRow(w, parity);
  DrawInfoPanel(w, parity);
  DrawCostumePanel(w, parity);
  DrawFirstFace(w, parity);
  DrawBanner(w, parity);
  DrawHelpBar();
  DrawJoinPrompt(0);
  DrawScreenFade();
  DrawModeLabel();
  DrawMessageWindow();
  DrawPopupWindow();
}

void Frame() { StepOfficerSelectFrame(); }

// Runs at least one frame, then keeps the screen going until the fade is over.
void Fade(int direction) {
  StartScreenFade(direction, 16, 0);
  do Frame();
  while (!IsScreenFadeDone());
}

// Loads the screen's pictures, the officer illustrations and the background movie. A pack that is
// missing or fails to load is passed over: its records keep a zero base block or the bank count
// stays 0, and the drawing code leaves those pictures out.
void LoadOfficerSelectTextures(OfficerSelectWork& w) {
  const std::uint32_t file =
      FindMediaFile(kOfficerSelectPackNames[CurrentAppView().assetQuality ? 1 : 0]);
  if (file < GetMediaFileCount())
    if (void* pack = LoadFileById(file)) {
      const std::uint32_t bytes = GetFileSizeById(file);
      // Held to the size of the record array, so that a pack with more members does not write past
      // it.
      const int n = std::min<int>(kPictures, static_cast<int>(GetPackMemberCount(pack, bytes)));
      LoadPackGsTextures(pack, bytes, 0, n, w.records, kFirstBlock);
      FreeGameMemory(pack);
    }
  const std::uint32_t bank = FindMediaFile(kOfficerSelectBankName);
  if (bank < GetMediaFileCount())
    if (void* pack = LoadFileById(bank)) {
      const std::uint32_t bytes = GetFileSizeById(bank);
      PackMemberWalk walk(pack, bytes);
      const std::uint32_t n = walk.Count();
      AllocTextureBank(0, n);
      for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t size = 0;
        if (const void* data = walk.Member(i, &size))
          CreateBankTexture(0, i, static_cast<std::uint32_t>(size / 16), data);
      }
      w.bankCount = static_cast<std::int32_t>(n);
      FreeGameMemory(pack);
    }
  OpenMovieById(kMovieFile, 1);
}

// The screen's way of waiting: whole frames run until the test turns false. The test reads the
// work block, since a plain function pointer can carry no state of its own.
void RunFramesWhile(bool (*busy)(const OfficerSelectWork&)) {
  while (busy(*g_work)) Frame();
}

void ShowCursor(OfficerSelectWork& w) {
  w.cursorShown = true;
  w.infoShown = true;
  SetOfficerIllustration(w, CurrentOfficer(w));
}

int HelpLine(const OfficerSelectWork& w) {
  const bool story = w.mode == kOfficerSelectStory;
  return w.cancelAllowed ? (story ? 4 : 3) : (story ? 6 : 5);
}

// Opens the panels and returns when they have finished moving. Kind 0 is a player's first look and
// adds his banner and illustration, kind 1 is the return from the costume chooser, and kind 2
// opens only the costume panel.
void OpenOfficerList(OfficerSelectWork& w, int player, int kind) {
  if (kind == 2) {
    w.costumeOpen = true;
    ShowHelpBar(7, 16, 0);
    RunFramesWhile([](const OfficerSelectWork& s) { return s.costumePanel < kOpenFrames; });
    return;
  }
  w.wheelShown = true;
  w.rowOpen = true;
  ShowHelpBar(HelpLine(w), 16, 0);
  if (kind == 0) {
    SetOfficerIllustration(w, CurrentOfficer(w));
    w.bannerPlayer = player;
    w.bannerIn = true;
  }
  RunFramesWhile([](const OfficerSelectWork& s) { return s.row < kOpenFrames; });
  // The row is filled once its frame is open; the second wait then lets the faces spread to their
  // places.
  FillPortraitRow(w);
  RunFramesWhile([](const OfficerSelectWork& s) { return s.spread < kSpreadFrames; });
}

// Kind 0 clears the screen for the other player: the preview, info panel, illustration and banner
// go as well. Kind 1 keeps them and sends the info panel down to make way for the costume chooser.
// Returns once the row and the costume panel are shut.
void CloseOfficerList(OfficerSelectWork& w, int kind) {
  w.wheelShown = false;
  w.rowOpen = false;
  w.costumeOpen = false;
  HideHelpBar(0);
  if (kind == 0) {
    if (w.previewState == 2) w.previewState = 1;
    w.infoShown = false;
    w.picture = kNoPicture;
    w.bannerIn = false;
  } else {
    w.infoDown = kind == 1;
  }
  RunFramesWhile([](const OfficerSelectWork& s) { return s.row > 0 || s.costumePanel > 0; });
}

void SetCostumeList(OfficerSelectWork& w, int officer) {
  // GetOfficerCostumeCount and the preview hold the same merit rank to 1 to 6, so each cursor
  // place has a character to show.
  w.costumeCount = GetOfficerCostumeCount(officer);
  for (int i = 0; i < 6; ++i) w.costumes[i] = i;
  w.costumeCursor = 0;
}

// Needs at least one page, as it takes remainders by the page count; the controls call it only
// with two or more. Direction 1 goes forward, any other value back: with three pages, page 2 goes
// forward to 0 and page 0 back to 2.
void ChangeOfficerPage(OfficerSelectWork& w, int direction) {
  OfficerPages& p = w.pages;
  const int n = p.count;
  p.current = direction == 1 ? (p.current + 1) % n : (p.current + n - 1) % n;
  SetOfficerIllustration(w, CurrentOfficer(w));
  FillPortraitRow(w);
  // The wheel turns from the old page toward the new one.
  const int from = direction == 1 ? (p.current + n - 1) % n : (p.current + 1) % n;
  const int to = p.current;
  // The new page was current just long enough to fetch its illustration and row. The old one is
  // put back because the wheel measures its turn from the current page.
  p.current = from;
  for (int k = 1; k <= kTurnSteps; ++k) {
    w.wheelOffset = (direction == 1 ? 10 : -10) * k;
    Frame();
  }
  // The page and the offset change together, with no frame between them, or the wheel would jump
  // by one place.
  p.current = to;
  w.wheelOffset = 0;
  ShowCursor(w);
}

void MoveOfficerCursor(OfficerSelectWork& w, int step) {
  OfficerPages& p = w.pages;
  const int n = p.officerCount[p.current];
  // Adding n lets the step of -1 wrap: with five officers, the cursor at 0 moves to 4.
  p.cursor[p.current] = (p.cursor[p.current] + step + n) % n;
  FillPortraitRow(w);
  ShowCursor(w);
}

void StoreChoice(OfficerSelectWork& w, int player, int costume) {
  w.choice.officer[player] = CurrentOfficer(w);
  w.choice.costume[player] = costume;
}

void FlashPortrait(OfficerSelectWork& w) {
  w.portraitFlash = kFlashFrames;
  RunFramesWhile([](const OfficerSelectWork& s) { return s.portraitFlash > 0; });
}

// Swaps the list for the costume chooser while the officer's models load. State 0 makes the panel
// show the loading text, and frames keep running until the reads are done. The characters can only
// be set up after that, as their models are built from the loaded files. State 2 comes last,
// because Update and Draw touch the preview in that state alone.
void OpenCostumeChooser(OfficerSelectWork& w, int player) {
  FreeOfficerPreviewModels();
  LoadOfficerPreviewModels(CurrentOfficer(w));
  BuildQueuedReadList();
  w.previewState = 0;
  FlashPortrait(w);
  SetCostumeList(w, CurrentOfficer(w));
  CloseOfficerList(w, 1);
  OpenOfficerList(w, player, 2);
  while (!PollQueuedReadsDone()) Frame();
  SetUpPreviewCharacters(0);
  w.angle = 0;
  w.previewState = 1;
  w.costumeCursor = 0;
  ShowPreviewCostume(0);
  w.previewState = 2;
}

// Handles one player's input until he confirms or cancels. A pass acts on at most one of the
// list's keys, with confirm tested first, and then runs a frame. Animations started by a key run
// their own frames inside the pass. The choice goes into the work block, and the return value
// tells whether it was made.
int RunOfficerSelectControls(OfficerSelectWork& w, int player) {
  // The second player's buttons are the same bits 16 places higher in the shared input words.
  const int shift = 16 * player;
  auto pressed = [&](std::uint32_t bits) { return (g_InputPressed & (bits << shift)) != 0; };
  auto repeat = [&](std::uint32_t bits) { return (g_InputRepeat & (bits << shift)) != 0; };
  auto held = [&](std::uint32_t bits) { return (g_InputHeld & (bits << shift)) != 0; };
  w.controls = kList;
  ShowCursor(w);
  for (;;) {
    const OfficerPages& p = w.pages;
    if (w.controls == kList) {
      if (pressed(kConfirm)) {
        PlaySystemSound(2);
        FlashPortrait(w);
        SetCostumeList(w, CurrentOfficer(w));
        // Confirming on the list skips the chooser and takes the first costume.
        StoreChoice(w, player, w.costumes[0]);
        w.controls = kDone;
        return kOfficerSelectChosen;
      }
      if (pressed(kCostumeKey)) {
        PlaySystemSound(3);
        OpenCostumeChooser(w, player);
        w.controls = kChooser;
      } else if (pressed(kCancel)) {
        // When cancel is not allowed the key does nothing, and the keys below it are not looked at
        // in that pass.
        if (w.cancelAllowed) {
          PlaySystemSound(4);
          return kOfficerSelectCancelled;
        }
      } else if (repeat(INPUT_LEFT | INPUT_RIGHT)) {
        if (p.officerCount[p.current] > 1) {
          PlaySystemSound(0);
          MoveOfficerCursor(w, repeat(INPUT_RIGHT) ? 1 : -1);
        }
      } else if (held(INPUT_UP | INPUT_DOWN)) {
        if (p.count > 1) {
          PlaySystemSound(1);
          ChangeOfficerPage(w, held(INPUT_UP) ? 1 : 2);
          // The turn has already run its ten frames, so a key still held starts the next turn
          // without an extra one.
          continue;
        }
      }
    } else {
      if (pressed(kConfirm)) {
        PlaySystemSound(2);
        w.costumeFlash = kFlashFrames;
        RunFramesWhile([](const OfficerSelectWork& s) { return s.costumeFlash > 0; });
        StoreChoice(w, player, w.costumes[w.costumeCursor]);
        w.controls = kDone;
        return kOfficerSelectChosen;
      }
      if (pressed(kCancel)) {
        PlaySystemSound(4);
        // Hides the model before any closing frame runs. It stays loaded until another chooser
        // opens or the screen ends.
        if (w.previewState == 2) w.previewState = 1;
        w.wheelShown = w.rowOpen = w.costumeOpen = false;
        HideHelpBar(0);
        w.infoDown = false;
        RunFramesWhile([](const OfficerSelectWork& s) { return s.row > 0 || s.costumePanel > 0; });
        OpenOfficerList(w, player, 1);
        ShowCursor(w);
        w.controls = kList;
      } else if (repeat(INPUT_LEFT | INPUT_RIGHT)) {
        if (w.costumeCount > 1) {
          PlaySystemSound(0);
          const int n = w.costumeCount;
          // Going left adds n - 1 rather than subtracting 1, so the cursor at 0 of six costumes
          // moves to 5 without a negative remainder.
          w.costumeCursor = (w.costumeCursor + (repeat(INPUT_RIGHT) ? 1 : n - 1)) % n;
          ShowPreviewCostume(w.costumes[w.costumeCursor]);
        }
      }
      // Turning is tested apart from the keys above, so the officer can turn in the same pass that
      // changes his costume.
      if (held(kPageUp)) w.angle += kTurnStep;
      if (held(kPageDown)) w.angle -= kTurnStep;
    }
    // True only for the frame that ends a pass, so the frame hook can tell it from the frames of
    // an animation.
    w.listening = true;
    Frame();
    w.listening = false;
  }
}

}  // namespace

// Called each frame after drawing and before the flip, when set. The state holds a pointer to the
// live pages, not a copy.
void (*g_OfficerSelectFrameHook)(const OfficerSelectFrameState& state) = nullptr;

// Edit officers and numbers out of range have one costume; for the rest the merit rank decides,
// from 1 to 6.
int GetOfficerCostumeCount(int officer) {
  if (IsEdit(officer)) return 1;
  if (officer < 0 || officer >= kFirstEditOfficer) return 1;
  return std::clamp(GetOfficerMeritRankValue(officer), 1, 6);
}

// Starts both players with no officer, or with the picks stored in their slots. An officer out of
// range becomes kNoOfficer, and a costume the officer does not have becomes 0.
void FillOfficerPicksFromStory(OfficerChoice* out, int fromStory) {
  if (!out) return;
  for (int p = 0; p < 2; ++p) {
    int officer = kNoOfficer, costume = 0;
    if (fromStory) {
      officer = GetPlayerSlotOfficer(p);
      if (officer < 0 || officer >= kNoOfficer) officer = kNoOfficer;
      costume = GetPlayerSlotCostume(p);
      if (officer == kNoOfficer || costume < 0 || costume >= GetOfficerCostumeCount(officer))
        costume = 0;
    }
    out->officer[p] = officer;
    out->costume[p] = costume;
  }
}

// Sorts the officers on offer into pages by kingdom. Pages stand in the order in which their first
// officer turns up, and officers within a page by number. The story mode keeps to the given
// kingdom and so makes at most one page. The cursor starts on the player's earlier pick if it is
// still on offer, otherwise on the first officer of the first page.
void BuildOfficerPages(OfficerPages* pages, int mode, int kingdom, int player,
                       const OfficerChoice& choice) {
  *pages = {};
  // The other player's pick is left out, so two players cannot take the same officer.
  const int excluded = choice.officer[player == 0 ? 1 : 0];
  const bool story = mode == kOfficerSelectStory;
  const bool noEdit = mode == kOfficerSelectVersus || mode == kOfficerSelectChallenge;
  for (int officer = 0; officer < kNoOfficer; ++officer) {
    if (officer == excluded || !IsOfficerUnlocked(officer)) continue;
    if (noEdit && officer >= kFirstEditOfficer) continue;
    int key;
    if (story) {
      if (!IsOfficerOfKingdom(kingdom, officer)) continue;
      key = kingdom;
    } else {
      key = GetOfficerKingdom(officer);
      if (key < 0 || key > 2) key = kOtherKingdomsKey;
    }
    int page = 0;
    while (page < pages->count && pages->keys[page] != key) ++page;
    if (page == pages->count) {
      // An officer who would need one page too many is dropped, while later officers of known
      // kingdoms still find their page.
      if (pages->count == kMaxOfficerPages) continue;
      pages->keys[pages->count++] = key;
    }
    pages->officers[page][pages->officerCount[page]++] = officer;
  }
  const int mine = choice.officer[player & 1];
  for (int page = 0; page < pages->count; ++page)
    for (int i = 0; i < pages->officerCount[page]; ++i)
      if (pages->officers[page][i] == mine) {
        pages->current = page;
        pages->cursor[page] = i;
        return;
      }
}

// One full frame of the screen; the work block must exist. The hook sees the state exactly as it
// was drawn.
void StepOfficerSelectFrame() {
  OfficerSelectWork& w = *g_work;
  Update(w);
  Draw(w);
  if (g_OfficerSelectFrameHook)
    g_OfficerSelectFrameHook({w.player, w.controls, &w.pages, CurrentOfficer(w), w.rowFirst,
                              w.wheelOffset, w.portraitFlash, w.costumeFlash, w.costumeCount,
                              w.costumeCursor, w.previewState, w.dim, w.angle,
                              w.previewState == 0 && w.costumePanel == kOpenFrames, w.picture,
                              w.firstFaceAlpha, w.listening});
  FlipAppFrame();
}

bool InitOfficerSelect(int mode, int cancelAllowed, const OfficerChoice& out) {
  void* memory = AllocGameMemory(16, kOfficerSelectWorkBytes);
  if (!memory) return false;
  // Value initialization zeroes the counters and texture records, so panels start closed and
  // pictures count as not loaded.
  g_work = new (memory) OfficerSelectWork{};
  OfficerSelectWork& w = *g_work;
  w.mode = mode;
  w.choice = out;
  w.cancelAllowed = cancelAllowed;
  // State 3 tells FreeOfficerSelect that this screen has loaded no preview.
  w.previewState = 3;
  w.picture = kNoPicture;
  w.controls = kDone;
  // The panels' frames: their pieces are only placed each frame.
  for (int parity = 0; parity < 2; ++parity)
    for (FramePacket* f : {&w.rowFrame[parity], &w.cursorFrame[parity], &w.infoFrame[parity],
                           &w.costumeFrame[parity]})
      BuildCursorFrame(f->frame);
  LoadOfficerSelectTextures(w);
  for (FramePacket* frames : {w.rowFrame, w.cursorFrame, w.infoFrame, w.costumeFrame})
    for (int parity = 0; parity < 2; ++parity) BuildCursorFrame(frames[parity].frame);
  BuildModeLabel(mode);
  ResetScreenFade();
  ResetHelpBar();
  RequestMenuBgm(kMenuMusic);
  return true;
}

// The texture records lie inside the work block and must be released before it. The block was
// built by placement new, so its destructor is called by hand before the memory goes back. Does
// nothing when the screen is not set up.
void FreeOfficerSelect() {
  if (!g_work) return;
  OfficerSelectWork& w = *g_work;
  for (GsTexture& record : w.records)
    if (record.baseBlock) ReleaseGsTexture(&record);
  if (w.previewState != 3) FreeOfficerPreviewModels();
  w.~OfficerSelectWork();
  FreeGameMemory(g_work);
  g_work = nullptr;
  ReleaseTextureBanks();
  CloseMovieBackground();
  ResetScreenFade();
}

// Puts the list straight into its opened state, with no opening frames, by setting each counter to
// its end value. InitOfficerSelect must have run first.
void ShowOfficerPagesAtRest(int kingdom, int player) {
  OfficerSelectWork& w = *g_work;
  w.player = player;
  BuildOfficerPages(&w.pages, w.mode, kingdom, player, w.choice);
  w.wheelShown = w.rowOpen = true;
  w.wheelAlpha = 128;
  w.row = kOpenFrames;
  w.spread = kSpreadFrames;
  FillPortraitRow(w);
  w.cursorShown = true;
  w.pulse = 0;
}

int EnterOfficerSelect(int mode, int kingdom, int players, int cancelAllowed, OfficerChoice* out) {
  return RunOfficerSelect(mode, kingdom, players, cancelAllowed, out);
}

// players is 0 or 1 for that player alone and 2 for both in turn. out gives the starting picks and
// is written only when the result is kOfficerSelectChosen, so a cancel leaves the caller's picks
// as they were.
int RunOfficerSelect(int mode, int kingdom, int players, int cancelAllowed, OfficerChoice* out) {
  if (!out) return kOfficerSelectCancelled;
  if (!InitOfficerSelect(mode, cancelAllowed, *out)) return kOfficerSelectCancelled;
  OfficerSelectWork& w = *g_work;
  Fade(0);
  int player = players == 2 ? 0 : players & 1;
  int result = kOfficerSelectCancelled;
  for (;;) {
    w.player = player;
    BuildOfficerPages(&w.pages, mode, kingdom, player, w.choice);
    // A save that leaves nobody to offer ends the screen as a cancel.
    if (w.pages.count == 0) {
      result = kOfficerSelectCancelled;
      break;
    }
    if (player == 1) {
      // While the second player chooses, the first player's face stays in view.
      ConfigureJoinPrompt(0, 0, 0);
      w.firstFace = w.choice.officer[0];
      w.firstFaceShown = true;
    }
    OpenOfficerList(w, player, 0);
    result = RunOfficerSelectControls(w, player);
    if (players != 2) break;
    if (player == 0) {
      if (result == kOfficerSelectCancelled) break;
      if (IsJoinPromptVisible() && GetJoinPromptMode() != 1) {
        // Nobody joined: player 1 alone, whatever an earlier battle left as player 2's pick.
        w.choice.officer[1] = kNoOfficer;
        w.choice.costume[1] = 0;
        break;
      }
      CloseOfficerList(w, 0);
      player = 1;
    } else {
      // A cancel by the second player goes back to the first instead of leaving the screen, and
      // the loop builds the first player's pages anew.
      if (result == kOfficerSelectChosen) break;
      w.firstFaceShown = false;
      CloseOfficerList(w, 0);
      player = 0;
      if (mode != kOfficerSelectVersus) ConfigureJoinPrompt(1, 0, 0);
    }
  }
  Fade(1);
  if (result == kOfficerSelectChosen) *out = w.choice;
  // The packets lie in the work block, so two flips, one for each parity, pass before it is freed.
  FlipAppFrame();
  FlipAppFrame();
  FreeOfficerSelect();
  return result;
}
