/*
 * Lets the player turn a wheel of open kingdoms and pick one, in a modal loop that
 * RunKingdomSelect sets up, runs and tears down. All state sits in g_work, allocated by
 * SetupKingdomSelect and freed by ReleaseKingdomSelect, and the other functions need it in
 * between. Control code such as MoveKingdomCursor only sets states and start counters, then calls
 * KingdomFrame; StepAndDraw advances the counters and builds that frame's packets from them. The
 * packet blocks come in pairs picked by frame parity, so the two parities build in separate
 * memory.
 */
#include "ui/kingdom_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/menu_sprites.h"

namespace {

constexpr std::uint32_t kFireMovieFile = 106;
constexpr int kEmblemPictures = 11;
// Emblem pictures are indexed by kingdom number; these three follow them in the same pack.
constexpr int kBannerPicture = 8, kPanelLabelPicture = 9, kPlayedMarkPicture = 10;
constexpr std::uint32_t kEmblemBlock = 4096;
constexpr int kMaxFaces = 13;
constexpr int kBackgroundBank = 0;

constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100;
constexpr std::uint32_t kTurnUp = INPUT_UP | INPUT_RIGHT, kTurnDown = INPUT_DOWN | INPUT_LEFT;

// The arc: angle (radians), scale and alpha (percent) of slots 0..4; slot 2 holds the cursor.
struct ArcSlot {
  float angle;
  int scale, alpha;
};
constexpr ArcSlot kArc[5] = {
    {0.0f, 40, 0}, {0.3927f, 70, 50}, {0.7854f, 100, 100}, {1.1781f, 70, 50}, {1.5708f, 40, 0}};

// backgroundCounter runs down during a cross-fade and up once a kingdom is chosen; the steady
// state ignores it.
enum BackgroundState { kCrossFade = 0, kChosen = 1, kSteady = 2 };
enum PanelState { kPanelOpening = 0, kPanelShown = 1, kPanelClosing = 2, kPanelHidden = 3 };

// Sent by reference as one piece, so the header must stay directly in front of the frame's quads
// and the whole aligned to 16 bytes.
struct alignas(16) PanelBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
};

struct KingdomSelectWork {
  MenuSpriteBlock<16> back[2];  // by parity: pictures, movie, wheel
  MenuSpriteBlock<5> front[2];  // panel label, banner, played mark, white-out
  PanelBlock panel[2];
  MenuSpriteBlock<1> faces[2][kMaxFaces];
  GsTexture emblems[kEmblemPictures];
  void* emblemPack;
  // Kingdom numbers in ascending order, of which the first count are valid. cursor and shown index
  // this list and are not kingdom numbers themselves.
  int list[kKingdoms];
  int count;
  int cursor;
  // The wheel: the list index it shows, the turn (-100..100), its alpha and the glow's.
  int shown, percent, wheelAlpha, glowAlpha;
  bool resting;
  int backgroundState, backgroundCounter;
  int topSlot;  // the bank selector slot (1 or 2) of the picture on top
  int panelState, panelCounter;
  bool played;
  int faceList[kMaxFaces];
  int faceCount;
  int faceCounter;
  int bannerCounter;  // 0..16 once the banner slides in; -1 before
  int frame;
};

KingdomSelectWork* g_work = nullptr;

std::uint64_t EmblemWord(int picture) { return GetGsTextureTex0(&g_work->emblems[picture], 0); }

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// Centre of a point between two arc slots, t of the way (both slots clamped to the arc).
void ArcPoint(int slot, int toward, float t, float* x, float* y, int* scale, int* alpha) {
  // With t at 0, slot 2 gives trunc(cos 0.7854 * 576) - 192 = 215 and trunc(sin 0.7854 * 480) -
  // 160 = 179, the point where DrawWheel puts the resting emblem. Clamping lets an end slot turn
  // outward without leaving the table: it just stays in place.
  const ArcSlot& a = kArc[std::clamp(slot, 0, 4)];
  const ArcSlot& b = kArc[std::clamp(toward, 0, 4)];
  const float angle = LerpFloat(a.angle, b.angle, t);
  const int step = static_cast<int>(t * 100.0f);
  *x = std::trunc(std::cos(angle) * 576.0f) - 192.0f;
  *y = std::trunc(std::sin(angle) * 480.0f) - 160.0f;
  *scale = LerpInt(a.scale, b.scale, step, 100);
  *alpha = LerpInt(a.alpha, b.alpha, step, 100);
}

void AddEmblem(MenuSpriteBlock<16>* block, int kingdom, float cx, float cy, int side, int alpha,
               std::uint32_t blend) {
  AddMenuSprite(block, EmblemWord(kingdom), static_cast<int>(cx) - side / 2,
                static_cast<int>(cy) - side / 2, side, side, alpha, blend);
}

// Draws five slots, each moved |percent| hundredths of the way to its neighbour; a positive
// percent moves them to higher slots. count must not be 0, which RunKingdomSelect rules out before
// the first frame.
void DrawWheel(MenuSpriteBlock<16>* block) {
  KingdomSelectWork& w = *g_work;
  const int direction = w.percent > 0 ? 1 : -1;
  const float t = static_cast<float>(std::abs(w.percent)) / 100.0f;
  for (int slot = 0; slot < 5; ++slot) {
    // Slot 2 shows the current entry, slot 1 the next and slot 3 the one before. With three
    // kingdoms and shown at 0, slots 0 to 4 give 2, 1, 0, 2, 1; with one kingdom every slot gives
    // 0.
    const int index = (w.count + w.shown - slot + 2) % w.count;
    float x, y;
    int scale, alpha;
    ArcPoint(slot, slot + direction, t, &x, &y, &scale, &alpha);
    if (w.resting && slot == 2) continue;
    // Scale 100 makes a side of 256 and scale 70 one of 178, since 70 * 128 / 100 is cut to 89
    // before doubling.
    AddEmblem(block, w.list[index], x, y, 2 * (scale * 128 / 100), alpha * w.wheelAlpha / 100,
              kBlendAlpha);
  }
  // At rest the middle emblem is drawn after the others, so it lies over them, and once more
  // additively as the glow.
  if (w.resting) {
    const int kingdom = w.list[w.shown];
    AddEmblem(block, kingdom, 215, 179, 256, w.wheelAlpha, kBlendAlpha);
    AddEmblem(block, kingdom, 215, 179, 256, w.glowAlpha, kBlendAdditive);
  }
}

void DrawBackground(MenuSpriteBlock<16>* block) {
  KingdomSelectWork& w = *g_work;
  const int bottomSlot = 3 - w.topSlot;
  if (w.backgroundState == kChosen) {
    // The position moves out by grow and the size gains twice that, so the picture swells about
    // its centre: at counter 32 it is 768 by 576 at -64, -64.
    const int grow = std::min(2 * w.backgroundCounter, 256);
    AddMenuSprite(block, MakeBankTextureRef(kBackgroundBank, w.topSlot), -grow, -grow,
                  640 + 2 * grow, 448 + 2 * grow, 128);
    return;
  }
  if (w.backgroundState == kCrossFade) {
    AddMenuSprite(block, MakeBankTextureRef(kBackgroundBank, bottomSlot), 0, 0, 640, 448, 128);
    // The new picture fades in over the old one. MoveKingdomCursor starts the counter at 9 and it
    // drops before drawing, so alpha runs 0, 16, 32 up to 96, and the eighth frame is already
    // steady at 128.
    AddMenuSprite(block, MakeBankTextureRef(kBackgroundBank, w.topSlot), 0, 0, 640, 448,
                  LerpInt(0, 128, std::max(8 - w.backgroundCounter, 0), 8));
    return;
  }
  AddMenuSprite(block, MakeBankTextureRef(kBackgroundBank, w.topSlot), 0, 0, 640, 448, 128);
}

int PanelAlpha() {
  const KingdomSelectWork& w = *g_work;
  switch (w.panelState) {
    case kPanelOpening:
      return LerpInt(0, 128, w.panelCounter, 16);
    case kPanelShown:
      return 128;
    case kPanelClosing:
      return LerpInt(128, 0, w.panelCounter, 16);
    default:
      return 0;
  }
}

// Puts the label into the caller's block but appends the panel's own packet at once, so the label,
// sent later, comes out on top.
void DrawPanel(MenuSpriteBlock<5>* labels, PanelBlock* panel) {
  const KingdomSelectWork& w = *g_work;
  const int alpha = PanelAlpha();
  if (alpha <= 0) return;
  const int width = w.panelState == kPanelOpening   ? LerpInt(0, 384, w.panelCounter, 16)
                    : w.panelState == kPanelClosing ? LerpInt(384, 0, w.panelCounter, 16)
                                                    : 384;
  AddMenuSprite(labels, EmblemWord(kPanelLabelPicture), 0, 322, 256, 24, alpha);
  BuildNineSliceFrameColored(panel->frame, 0, 346, kMenuSpriteDepth, width, 54, 0, 16, 128, 128,
                             128, static_cast<std::uint8_t>(alpha));
  BuildVifDirectHeader(panel->header, 9 * kUiQuadPacketBytes / 16, true);
  // The length is in units of 16 bytes: one for the header, then the nine quads. The header's own
  // count leaves itself out.
  AppendRefPacket(CurrentPacketList(), panel, 1 + 9 * kUiQuadPacketBytes / 16);
}

void DrawFaces(int parity) {
  KingdomSelectWork& w = *g_work;
  if (w.panelState == kPanelHidden) return;
  const int c = w.faceCounter;
  for (int i = 0; i < w.faceCount; ++i) {
    MenuSpriteBlock<1>* block = &w.faces[parity][i];
    BeginMenuSprites(block);
    // Faces close up as they fade in: at counter c, face i stands at 32 + 4c + i * (2c + 40), so
    // the spacing shrinks from 56 at c = 8 to 40, the width of a face, at c = 0.
    if (!AddMenuSprite(block, GetFaceTextureWord(), 32 + 4 * c + i * (2 * c + 40), 348, 40, 50,
                       LerpInt(128, 0, c, 8)))
      continue;
    // Each face has its own block because its texture must be bound just before that block is
    // appended.
    BindFaceTexture(w.faceList[i]);
    AppendMenuSprites(block);
  }
}

// Steps the counters of one frame and builds and appends its packets.
void StepAndDraw() {
  KingdomSelectWork& w = *g_work;
  w.wheelAlpha = std::min(w.wheelAlpha + 2, 128);
  if (w.resting) w.glowAlpha = std::min(w.glowAlpha + 16, 128);
  // Counters move before anything is drawn, so a start value is never seen itself: a counter set
  // to 9 is first drawn as 8.
  if (w.backgroundState == kCrossFade && --w.backgroundCounter <= 1) w.backgroundState = kSteady;
  if (w.backgroundState == kChosen) ++w.backgroundCounter;
  if (w.panelState == kPanelOpening && ++w.panelCounter >= 16) w.panelState = kPanelShown;
  if (w.panelState == kPanelClosing && ++w.panelCounter >= 16) w.panelState = kPanelHidden;
  if (w.faceCounter > 0) --w.faceCounter;
  if (w.bannerCounter >= 0 && w.bannerCounter < 16) ++w.bannerCounter;
  if (++w.frame % 2 == 0) RequestMovieFrameUpdate();

  const int parity = Parity();
  PacketList* list = CurrentPacketList();
  // A base block of 0, as the cleared work memory has it, marks a picture with nothing to upload.
  for (const GsTexture& emblem : w.emblems)
    if (emblem.baseBlock != 0) AppendGsTextureUpload(list, &emblem);

  // Packets are appended from back to front: picture, movie and wheel, then panel and faces, and
  // the front block last. The white-out is added last to that block so that it covers the rest.
  MenuSpriteBlock<16>* back = &w.back[parity];
  BeginMenuSprites(back);
  DrawBackground(back);
  AddMenuSprite(back, kMovieTextureWord, 0, 0, 640, 448, 128, kBlendAdditive);
  DrawWheel(back);
  AppendMenuSprites(back);
  MenuSpriteBlock<5>* front = &w.front[parity];
  BeginMenuSprites(front);
  DrawPanel(front, &w.panel[parity]);
  DrawFaces(parity);
  if (w.bannerCounter >= 0)
    AddMenuSprite(front, EmblemWord(kBannerPicture), LerpInt(-256, 0, w.bannerCounter, 16), 24, 256,
                  48, 128);
  // The played mark waits until the panel is open and the faces have settled.
  if (w.panelState == kPanelShown && w.played && w.faceCounter == 0)
    AddMenuSprite(front, EmblemWord(kPlayedMarkPicture), 256, 224, 144, 40, 128);
  if (w.backgroundState == kChosen) {
    std::uint8_t* white = AddMenuSprite(front, kFlatTextureWord, 0, 0, 640, 448,
                                        std::min(4 * w.backgroundCounter, 255));
    SetMenuSpriteColour(white, 128, 128, 128);
  }
  AppendMenuSprites(front);
}

// One complete frame. The help bar and then the fade are drawn after the screen so that they lie
// over it.
void KingdomFrame() {
  StepScreenFade();
  UpdateHelpBar();
  StepAndDraw();
  DrawHelpBar();
  DrawScreenFade();
  FlipAppFrame();
}

// Direction 0 brings the screen in and 1 takes it out. At least one frame runs before the test,
// since it is KingdomFrame that steps the fade.
void Fade(int direction) {
  StartScreenFade(direction, 16, 0);
  do KingdomFrame();
  while (!IsScreenFadeDone());
}

// Takes a list index, not a kingdom number. Collects the faces of the kingdom's unlocked officers,
// at most kMaxFaces, and restarts their slide-in.
void ShowKingdomInfo(int index) {
  KingdomSelectWork& w = *g_work;
  const int kingdom = w.list[index];
  w.faceCount = 0;
  for (int n = 0; n < kFixedOfficers && w.faceCount < kMaxFaces; ++n)
    if (IsOfficerUnlocked(n) && IsOfficerOfKingdom(kingdom, n))
      w.faceList[w.faceCount++] = GetOfficerModelNo(n);
  w.played = GetKingdomProgress(kingdom) > 0;
  w.faceCounter = 8;
}

// Blocks for nine frames while the wheel turns one place. Adding count keeps the index from going
// negative: from 0 down with three kingdoms gives (0 - 1 + 3) % 3 = 2.
void MoveKingdomCursor(int direction) {
  KingdomSelectWork& w = *g_work;
  const int next = (w.cursor + direction + w.count) % w.count;
  // The old picture becomes the bottom one and its partner slot takes the new one. The swap must
  // come before the selector is set, or the picture still being shown would be replaced.
  if (w.backgroundState != kCrossFade) w.topSlot = 3 - w.topSlot;
  w.backgroundState = kCrossFade;
  w.backgroundCounter = 9;
  SetTextureBankSelector(kBackgroundBank, static_cast<std::uint32_t>(w.topSlot), w.list[next]);
  ShowKingdomInfo(next);
  w.resting = false;
  w.glowAlpha = 0;
  for (int step = 1; step <= 9; ++step) {
    w.percent = 10 * step * direction;
    KingdomFrame();
  }
  // The turn stops at 90 percent, because a full turn looks the same as percent 0 with shown moved
  // on. shown keeps the old entry until then, as percent is measured from it.
  w.percent = 0;
  w.cursor = w.shown = next;
  w.resting = true;
}

// Stores pack member i as texture i, so a kingdom number selects its picture directly. Members
// beyond kKingdoms are ignored. The pack is freed here, unlike the emblem pack, which is kept
// until release.
void LoadBackgroundPictures(int quality) {
  const std::uint32_t file = kKingdomPicturePackFile[quality];
  void* pack = LoadFileById(file);
  const std::size_t size = pack ? GetFileSizeById(file) : 0;
  PackMemberWalk walk(pack, size);
  const std::uint32_t members = std::min<std::uint32_t>(walk.Count(), kKingdoms);
  AllocTextureBank(kBackgroundBank, kKingdoms);
  for (std::uint32_t i = 0; i < members; ++i) {
    std::size_t bytes = 0;
    if (const void* data = walk.Member(i, &bytes))
      CreateBankTexture(kBackgroundBank, i, static_cast<std::uint32_t>(bytes / 16), data);
  }
  FreeGameMemory(pack);
}

// Returns false only when the work memory cannot be allocated. It still succeeds with an empty
// list, which the caller must test for.
bool SetupKingdomSelect() {
  g_work = static_cast<KingdomSelectWork*>(AllocGameMemory(16, sizeof(KingdomSelectWork)));
  if (!g_work) return false;
  std::memset(static_cast<void*>(g_work), 0, sizeof *g_work);
  KingdomSelectWork& w = *g_work;
  const int quality = CurrentAppView().assetQuality ? 1 : 0;
  const std::uint32_t file = kKingdomEmblemPackFile[quality];
  w.emblemPack = LoadFileById(file);
  const std::size_t size = w.emblemPack ? GetFileSizeById(file) : 0;
  LoadPackGsTextures(w.emblemPack, size, 0, kEmblemPictures, w.emblems, kEmblemBlock);
  for (int k = 0; k < kKingdoms; ++k)
    if (IsKingdomOpen(k)) w.list[w.count++] = k;
  w.cursor = w.shown = 0;
  w.resting = true;
  LoadBackgroundPictures(quality);
  w.topSlot = 1;
  w.backgroundState = kSteady;
  // Both slots start on the first kingdom, so each has a valid picture before the first turn swaps
  // them.
  SetTextureBankSelector(kBackgroundBank, 1, w.count ? w.list[0] : 0);
  SetTextureBankSelector(kBackgroundBank, 2, w.count ? w.list[0] : 0);
  OpenMovieById(kFireMovieFile, 1);
  for (auto& block : w.panel) BuildCursorFrame(block.frame);
  w.panelState = kPanelHidden;
  w.bannerCounter = -1;
  ResetScreenFade();
  ResetHelpBar();
  SetAppClearColour(0, 0, 0);
  RequestMenuBgm(30);
  return true;
}

// Does nothing without work memory, so a second call has no effect. The textures and the emblem
// pack go first because g_work holds them.
void ReleaseKingdomSelect() {
  if (!g_work) return;
  for (GsTexture& emblem : g_work->emblems) ReleaseGsTexture(&emblem);
  FreeGameMemory(g_work->emblemPack);
  CloseMovieBackground();
  ReleaseTextureBanks();
  FreeGameMemory(g_work);
  g_work = nullptr;
}

// Fades in, then opens the panel and slides in the banner over the same 16 frames. The faces start
// only when the panel is fully open, and no input is read until this returns.
void EnterKingdomSelect() {
  KingdomSelectWork& w = *g_work;
  Fade(0);
  w.panelState = kPanelOpening;
  w.panelCounter = 0;
  w.bannerCounter = 0;
  ShowHelpBar(2, 0xFFFE, 0);
  while (w.panelState != kPanelShown) KingdomFrame();
  ShowKingdomInfo(w.cursor);
}

int RunKingdomSelectLoop(int* out) {
  KingdomSelectWork& w = *g_work;
  for (;;) {
    if (g_InputPressed & kConfirm) {
      PlaySystemSound(2);
      if (out) *out = w.list[w.cursor];
      // The growing picture and the white-out get 32 frames here. The state stays kChosen, so both
      // carry on through the caller's fade-out.
      w.backgroundState = kChosen;
      w.backgroundCounter = 0;
      for (int i = 0; i < 32; ++i) KingdomFrame();
      return 0;
    }
    if (g_InputPressed & kCancel) {
      PlaySystemSound(4);
      return 2;
    }
    // Reads held input, so keeping a direction down starts the next turn as soon as the last one
    // ends.
    if (g_InputHeld & kTurnUp) {
      PlaySystemSound(1);
      MoveKingdomCursor(1);
    } else if (g_InputHeld & kTurnDown) {
      PlaySystemSound(1);
      MoveKingdomCursor(-1);
    } else {
      KingdomFrame();
    }
  }
}

}  // namespace

// A failed setup reports 2, the same as going back, and leaves *out untouched.
int RunKingdomSelect(int* out) {
  if (!SetupKingdomSelect()) return 2;
  // A save with no open kingdom (only a crafted one) has nothing to choose: back to the menu.
  if (g_work->count == 0) {
    ReleaseKingdomSelect();
    return 2;
  }
  EnterKingdomSelect();
  const int result = RunKingdomSelectLoop(out);
  Fade(1);
  // The packets refer to blocks inside g_work, so two more flips pass before that memory is freed.
  FlipAppFrame();
  FlipAppFrame();
  ReleaseKingdomSelect();
  return result;
}
