/*
 * Runs a blocking menu loop in which a wheel of four stages is turned, then confirmed or
 * cancelled. RunVersusSelect builds the shared work area through Enter, drives its state from
 * kIntro to kChoosing and kChosen, and frees it through Leave. The control code changes index,
 * rotation, intro and flash, then calls SelectFrame, which steps the animations, draws from back
 * to front and flips. Enter must succeed before SelectFrame, Fade, Turn or Leave, since they use
 * g_VersusSelect without a test. Sprite blocks come in pairs chosen by frame parity, so frames of
 * differing parity are built in different memory.
 */
#include "ui/versus_select.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_kit.h"
#include "ui/menu_music.h"
#include "ui/menu_sprites.h"
#include "ui/stage_carousel.h"

namespace {

constexpr int kPictures = 8;
// Indexes into both records and words, so they must follow the order of the pack's members. The
// stage pictures are adjacent, which lets kFirstStagePicture + index choose one: index 3 gives 5.
constexpr int kHeaderPicture = 0, kStageSheet = 1, kFirstStagePicture = 2, kCaptionPicture = 6,
              kDiscPicture = 7;
constexpr std::uint32_t kPackBlock = 4096;
constexpr int kHelpLine = 29;
constexpr int kMenuMusic = 30;
// The masks are tested with a bitwise and, so either bit of 0x210 (0x200 or 0x010) confirms.
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100;

enum { kIntro = 0, kChoosing = 1, kChosen = 2 };

// The pictures' sizes in the pack (texels of the low-quality pictures; the high-quality ones
// are sampled alike).
struct Sheet {
  std::int32_t width, height;
};
constexpr Sheet kStageSheetSize{200, 416}, kCaptionSheetSize{520, 96}, kHeaderSize{256, 48},
    kStagePictureSize{kVersusStagePictureWidth, kVersusStagePictureHeight},
    kDiscSize{kVersusDiscSize, kVersusDiscSize};

// The header must stay directly before its payload, because both are appended as one run of 1 +
// payload / 16 units of 16 bytes.
struct alignas(16) FrameBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
};
struct alignas(16) HighlightBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kButtonIconBytes];
};

// Placed with placement new in memory allocated on the same 16-byte alignment, so Leave has to
// call the destructor itself before freeing it.
struct alignas(16) VersusSelectWork {
  MenuSpriteBlock<2> movie[2];
  MenuSpriteBlock<4> back[2];  // disc, big stage picture (two layers)
  HighlightBlock highlight[2];
  MenuSpriteBlock<8> front[2];  // carousel, header
  FrameBlock frame[2];
  MenuSpriteBlock<1> caption[2];  // over the selection frame
  void* pack;
  GsTexture records[kPictures];
  std::uint64_t words[kPictures];
  std::uint64_t movieWord;
  std::int32_t videoWidth, videoHeight;
  std::int32_t movieStep, movieDivider;
  // The centre stage, 0 to 3. It keeps the old stage while a turn is being drawn.
  std::int32_t index;
  // Filled from index on entry and at each step of a turn, but not after index moves. Between
  // turns it still describes the wheel as it was before the turn, and belongs with the last offset
  // left in rotation.
  std::int32_t slotStages[kCarouselSlots];
  // Signed: a positive offset brings in the stage at index + 3, any other the one at index + 1.
  std::int32_t rotation;
  std::int32_t state;
  std::int32_t blink;
  std::int32_t flash;
  std::int32_t intro;
};

VersusSelectWork* g_VersusSelect = nullptr;

int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// A part (u, v, tw, th) of a sheet as a w x h sprite at (x, y).
template <int N>
void AddPart(MenuSpriteBlock<N>* block, std::uint64_t word, int x, int y, int w, int h, int u,
             int v, int tw, int th, Sheet sheet, int alpha) {
  // Tested before count is raised, so a rejected part takes no slot and a full block is not
  // overrun. Callers leave a layer out by passing alpha 0.
  if (block->count >= N || alpha <= 0 || w <= 0 || h <= 0) return;
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            kFlatMenuDepth, w, h, u, v, tw, th, kBlendAlpha, 1, sheet.width,
                            sheet.height, true, false);
  // Written into the finished packet, and capped because a byte would wrap: 256 would become 0.
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
}

void DrawMovie(VersusSelectWork& w, int parity) {
  MenuSpriteBlock<2>* block = &w.movie[parity];
  BeginMenuSprites(block);
  // A movie that reports a size of 0 is sampled as 1 x 1, so no empty size reaches the packet.
  const int tw = std::max(w.videoWidth, 1), th = std::max(w.videoHeight, 1);
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(w.movieWord), GetTextureWordHigh(w.movieWord), 0,
                            0, kFlatMenuDepth, 640, 448, 0, 0, tw, th, kBlendNone, 1, tw, th,
                            true, false);
  AppendMenuSprites(block);
}

void DrawBack(VersusSelectWork& w, int parity) {
  MenuSpriteBlock<4>* block = &w.back[parity];
  BeginMenuSprites(block);
  // The disc's resting corner, kept once intro has reached kCarouselIntroSteps.
  int x = 194, y = 0;
  if (w.intro < kCarouselIntroSteps) {
    float fx, fy;
    GetCarouselDiscCorner(w.intro, &fx, &fy);
    x = static_cast<int>(fx);
    y = static_cast<int>(fy);
  }
  AddPart(block, w.words[kDiscPicture], x, y, 448, 448, 0, 0, 336, 336, kDiscSize, 128);
  // The centre stage fades into the one coming to the centre while the wheel turns.
  const int f = std::min(std::abs(w.rotation), 100);
  // Adding 3 modulo 4 steps one back without going negative: from index 0 the incoming stage is 3,
  // or 1 for the other direction. Turn moves index by the same rule, and the two must agree.
  const int incoming = (w.index + (w.rotation > 0 ? 3 : 1)) % kCarouselCards;
  const int fade = f == 100 ? 0 : 128 * f / 100;
  AddPart(block, w.words[kFirstStagePicture + w.index], 192, 0, 288, 448, 0, 0, 216, 336,
          kStagePictureSize, 128 - fade);
  AddPart(block, w.words[kFirstStagePicture + incoming], 192, 0, 288, 448, 0, 0, 216, 336,
          kStagePictureSize, fade);
  AppendMenuSprites(block);
}

void DrawHighlight(VersusSelectWork& w, int parity) {
  int alpha = 0, percent = 0;
  if (w.state == kChoosing) {
    const int c = w.blink;
    // Rises from 64 at blink 0 to 128 at 32, then falls to 66 at 63, so the wrap to 0 shows no
    // jump.
    alpha = c < 32 ? 64 + 2 * c : 64 + 2 * (64 - c);
  } else if (w.state == kChosen) {
    const int d = w.flash % 16;
    alpha = 128;
    // d is folded into a triangle, 0 up to 8 and back to 1. After the chosen frames flash rests at
    // 61, so d is 13 and the tint holds at step 3 of 8 through the fade out.
    percent = LerpInt(0, 100, d < 8 ? d : 16 - d, 8);
  }
  // Alpha is still 0 in kIntro, so no highlight is appended before choosing starts.
  if (alpha <= 0) return;
  HighlightBlock& block = w.highlight[parity];
  SetSpriteRectAndTint(block.sprite, 10, 120, kFlatMenuDepth, 260, 120,
                       static_cast<std::uint8_t>(alpha), percent);
  BuildVifDirectHeader(block.header, kButtonIconBytes / 16, true);
  AppendRefPacket(CurrentPacketList(), &block, 1 + kButtonIconBytes / 16);
}

void DrawFront(VersusSelectWork& w, int parity) {
  MenuSpriteBlock<8>* block = &w.front[parity];
  BeginMenuSprites(block);
  for (int s = 0; s < kCarouselSlots; ++s) {
    const CarouselCard c = PlaceCarouselCard(s, w.rotation, w.intro);
    // The sheet has one row of 104 texels per stage: stage 3 starts at 312 and ends at the sheet's
    // height of 416.
    AddPart(block, w.words[kStageSheet], c.x, c.y, c.width, c.height, 0,
            104 * w.slotStages[s], 200, 104, kStageSheetSize, c.alpha);
  }
  AddPart(block, w.words[kHeaderPicture], 0, 15, 256, 48, 0, 0, 256, 48, kHeaderSize, 128);
  AppendMenuSprites(block);

  FrameBlock& frame = w.frame[parity];
  BuildNineSliceFrameColored(frame.frame, 100, 340, kFlatMenuDepth, 440, 48, 0, 0, 128, 128, 128,
                             static_cast<std::uint8_t>(w.state == kIntro ? 0 : 128));
  if (w.state != kIntro) {
    BuildVifDirectHeader(frame.header, kCursorFrameBytes / 16, true);
    AppendRefPacket(CurrentPacketList(), &frame, 1 + kCursorFrameBytes / 16);
  }
  MenuSpriteBlock<1>* caption = &w.caption[parity];
  BeginMenuSprites(caption);
  // Caption rows are 24 texels high, so index 2 reads from 48. The old caption stays up while the
  // wheel moves, as index changes at the end of the turn.
  AddPart(caption, w.words[kCaptionPicture], 60, 352, 520, 24, 0, 24 * w.index, 520, 24,
          kCaptionSheetSize, 128);
  AppendMenuSprites(caption);
}

// Makes one whole frame from the current work state. The screen fade advances here, so a loop that
// waits for the fade must keep calling this.
void SelectFrame() {
  VersusSelectWork& w = *g_VersusSelect;
  UpdateMessageWindow();
  UpdatePopupWindow();
  StepScreenFade();
  UpdateHelpBar();
  if (w.state == kChoosing) w.blink = (w.blink + 1) % 64;
  // The divider starts at 0 and flips each frame, so the movie is asked to advance on every second
  // frame.
  if ((w.movieDivider ^= 1) == 0) {
    w.movieStep = (w.movieStep + 1) % 40;
    RequestMovieFrameUpdate();
  }
  const int parity = Parity();
  PacketList* list = CurrentPacketList();
  // Base block 0 marks a picture that was not loaded. Uploads join the list ahead of the sprites
  // that sample them.
  for (const GsTexture& record : w.records)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);
  DrawMovie(w, parity);
  DrawBack(w, parity);
  DrawHighlight(w, parity);
  DrawFront(w, parity);
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
  FlipAppFrame();
}

void Fade(int direction) {
  StartScreenFade(direction, 16, 0);
  // Draws at least one frame, even if the fade reports done at once.
  do SelectFrame();
  while (!IsScreenFadeDone());
}

// One turn of the wheel: ten steps of the offset, a frame after each but the last.
void Turn(bool up) {
  VersusSelectWork& w = *g_VersusSelect;
  PlaySystemSound(1);
  // Nine frames are drawn with the old index. The tenth offset is set without a frame, so the
  // caller's next SelectFrame shows it together with the new index; a frame here would pair the
  // final offset with the old centre stage.
  for (int k = 1; k <= 10; ++k) {
    PlaceCarouselCards(w.index, w.slotStages);
    w.rotation = CarouselTurnOffset(up, k);
    if (k < 10) SelectFrame();
  }
  w.index = (w.index + (up ? 3 : 1)) % kCarouselCards;
}

bool Enter() {
  if (!g_VersusSelect) {
    void* memory = AllocGameMemory(16, sizeof(VersusSelectWork));
    if (!memory) return false;
    g_VersusSelect = new (memory) VersusSelectWork{};
  }
  VersusSelectWork& w = *g_VersusSelect;
  w.state = kIntro;
  w.blink = 0;
  w.index = 0;
  w.rotation = 1;
  w.flash = 0;
  w.intro = 0;
  ResetHelpBar();
  const std::uint32_t file = kVersusSelectPackFile[Quality()];
  w.pack = LoadFileById(file);
  if (w.pack) LoadPackGsTextures(w.pack, GetFileSizeById(file), 0, kPictures, w.records, kPackBlock);
  // A picture that did not load gets kFlatTextureWord, so the menu still runs without its pack.
  for (int i = 0; i < kPictures; ++i)
    w.words[i] = w.records[i].baseBlock ? GetGsTextureTex0(&w.records[i], 0) : kFlatTextureWord;
  OpenMovieById(kVersusSelectMovieFile, 1);
  w.movieWord = kMovieTextureWord;
  // The size can be asked for only once the movie has been opened.
  w.videoWidth = GetMovieVideoWidth();
  w.videoHeight = GetMovieVideoHeight();
  PlaceCarouselCards(w.index, w.slotStages);
  for (HighlightBlock& block : w.highlight) BuildButtonIconSprite(block.sprite);
  for (FrameBlock& block : w.frame) BuildCursorFrame(block.frame);
  RequestMenuBgm(kMenuMusic);
  return true;
}

void Leave() {
  VersusSelectWork& w = *g_VersusSelect;
  // The textures are released while the pack they were loaded from is still allocated.
  for (GsTexture& record : w.records) ReleaseGsTexture(&record);
  CloseMovieBackground();
  FreeGameMemory(w.pack);
  w.~VersusSelectWork();
  FreeGameMemory(g_VersusSelect);
  g_VersusSelect = nullptr;
  ResetScreenFade();
}

}  // namespace

int RunVersusSelect(std::int32_t* stage) {
  // Without its work area (the heap is full) the choice is left as on a cancel.
  if (!Enter()) return 2;
  VersusSelectWork& w = *g_VersusSelect;
  Fade(0);
  w.state = kIntro;
  for (w.intro = 1; w.intro <= kCarouselIntroSteps; ++w.intro) SelectFrame();
  // The loop leaves intro one past the last step, so it is set back to the finished value.
  w.intro = kCarouselIntroSteps;
  SelectFrame();
  SelectFrame();
  ShowHelpBar(kHelpLine, 16, 0);
  SelectFrame();
  int result = 2;
  for (;;) {
    // The first pass still finds kIntro, so input is read from the second pass on, after one frame
    // in kChoosing. Cancel is tested first and wins over a confirm in the same frame.
    if (w.state == kChoosing) {
      if (g_InputRepeat & kCancel) {
        PlaySystemSound(4);
        result = 2;
        break;
      }
      if (g_InputPressed & kConfirm) {
        PlaySystemSound(2);
        w.state = kChosen;
        for (w.flash = 1; w.flash <= kVersusSelectChosenFrames; ++w.flash) SelectFrame();
        SelectFrame();
        SelectFrame();
        // A null stage is accepted and the result is still 0. Index 2 stores 91.
        if (stage) *stage = kFirstVersusStage + w.index;
        result = 0;
        break;
      }
      // Holding a direction starts another turn after the single frame below. Up wins when both
      // are held.
      if (g_InputHeld & INPUT_UP)
        Turn(true);
      else if (g_InputHeld & INPUT_DOWN)
        Turn(false);
    }
    if (w.state == kIntro) w.state = kChoosing;
    SelectFrame();
  }
  Fade(1);
  // Two flips with nothing drawn pass before Leave frees the blocks and textures used by the last
  // frames.
  FlipAppFrame();
  FlipAppFrame();
  Leave();
  return result;
}
