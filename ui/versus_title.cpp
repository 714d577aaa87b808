/*
 * Plays a timed presentation that reads no input: RunVersusTitle counts frames, and fixed frame
 * numbers start the sounds, the screen fades and the element animations. An element is a countdown
 * that Start arms and Step advances; the draw functions derive position, size and alpha from its
 * counter and keep no animation state of their own. Within a frame the events come first, then the
 * movie and element steps, then the drawing, so a newly started element is already one count down
 * when first drawn. Enter and Leave load and free the work area and the file buffers held in
 * globals.
 */
#include "ui/versus_title.h"

#include <algorithm>
#include <new>

#include "audio/movie_background.h"
#include "audio/sound_banks.h"
#include "audio/sound_front_end.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_record_accessors.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_sprites.h"

namespace {

constexpr int kMenuSoundSet = 2;
constexpr int kLastFixedOfficer = 41;
constexpr int kEmblemPictures = 4;
constexpr std::uint32_t kEmblemBlock = 4096;

// Element states: counting down while animating, then shown.
constexpr int kAnimating = 0, kShown = 1, kHidden = 3;
struct Element {
  // The default must be kHidden, because kAnimating is 0 and a merely zeroed element would be
  // drawn as animating.
  std::int32_t state = kHidden, counter = 0;
};
enum { kPortraits, kBand, kEmblem, kOverlay, kElements };

struct alignas(16) VersusTitleWork {
  MenuSpriteBlock<4> movie[2];
  MenuSpriteBlock<20> pictures[2];
  MenuSpriteBlock<1> stagePicture[2];
  MenuSpriteBlock<2> overlay[2];
  Element elements[kElements];
  // A plain integer, so it starts at 0 (kAnimating), and the picture stays undrawn until
  // RunVersusTitle sets kShown.
  std::int32_t stagePictureState;
  GsTexture emblems[kEmblemPictures];
  GsTexture portraits[2];
  VersusTitleMovieStep movieStep;
  std::int32_t officers[2];
};

VersusTitleWork* g_VersusTitle = nullptr;
// These buffers hold the file data the textures were loaded from. They outlive the last frame that
// uploads those textures and are null again after Leave.
void* g_emblemPack = nullptr;
void* g_portraitBuffers[2] = {nullptr, nullptr};

int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

void Start(Element& e, int frames) {
  e.state = kAnimating;
  e.counter = frames;
}

// Start(e, 24) gives 24 animated frames, with counter 23 down to 0; the next step goes below zero
// and settles on kShown. The band, started at frame 24, animates through frame 47 and rests from
// 48.
void Step(Element& e) {
  if (e.state == kAnimating && --e.counter < 0) {
    e.state = kShown;
    e.counter = 0;
  }
}

// A texture that failed to load yields kFlatTextureWord, so the draw functions need no test of
// their own.
std::uint64_t Word(const GsTexture& record) {
  return record.baseBlock ? GetGsTextureTex0(&record, 0) : kFlatTextureWord;
}

// A sprite of w x h centred at (cx, cy).
template <int N>
void AddCentred(MenuSpriteBlock<N>* block, std::uint64_t word, int cx, int cy, int w, int h,
                int alpha) {
  // Halving rounds down, so an odd size puts its spare pixel on the right or bottom: a width of
  // 153 starts 76 left of the centre.
  AddMenuSprite(block, word, cx - w / 2, cy - h / 2, w, h, alpha);
}

void AddMovie(MenuSpriteBlock<4>* block, int alpha, std::uint32_t blend) {
  AddMenuSprite(block, kMovieTextureWord, 0, 0, 640, 448, alpha, blend);
}

void DrawPortraits(VersusTitleWork& w, MenuSpriteBlock<20>* block) {
  const Element& e = w.elements[kPortraits];
  if (e.state == kHidden) return;
  const bool animating = e.state == kAnimating;
  // The counter runs down, so the offset shrinks to 0 and the portraits close in from both sides,
  // one subtracting it and the other adding it. At rest they span 0 to 288 and 352 to 640.
  const int offset = animating ? EaseOutInt(0, 320, e.counter, 24) : 0;
  const int alpha = animating ? LerpInt(128, 0, e.counter, 24) : 128;
  for (int p = 0; p < 2; ++p) {
    const int cx = p == 0 ? 144 - offset : 496 + offset;
    AddCentred(block, Word(w.portraits[p]), cx, 240, 288, 384, alpha);
    // The two plates keep fixed places and follow the portrait in alpha alone.
    AddMenuSprite(block, GetStationExtraTexture(4 + p), p == 0 ? 60 : 412, 284, 168, 40, alpha);
    AddMenuSprite(block, GetVersusNamePlateWord(p), p == 0 ? 64 : 416, 320, 160, 64, alpha);
  }
}

void DrawBand(VersusTitleWork& w, MenuSpriteBlock<20>* block) {
  const Element& e = w.elements[kBand];
  if (e.state == kHidden) return;
  const std::uint64_t picture = Word(w.emblems[0]), band = Word(w.emblems[1]);
  if (e.state == kShown) {
    AddMenuSprite(block, picture, 216, 0, 208, 448, 128);
    return;
  }
  // Counts 23 to 16 bring in the band alone, with 24 - t running from 1 to 8. From 15 to 0 the
  // picture fades in while the band widens from 144 towards 288 and fades out: at 8 both have
  // alpha 64 and the band is 216 wide.
  const int t = e.counter;
  if (t > 15) {
    AddCentred(block, band, 320, 224, 144, 448, LerpInt(0, 128, 24 - t, 8));
    return;
  }
  AddMenuSprite(block, picture, 216, 0, 208, 448, LerpInt(128, 0, t, 16));
  AddCentred(block, band, 320, 224, LerpInt(288, 144, t, 16), 448, LerpInt(0, 128, t, 16));
}

void DrawEmblem(VersusTitleWork& w, MenuSpriteBlock<20>* block) {
  const Element& e = w.elements[kEmblem];
  if (e.state == kHidden) return;
  const std::uint64_t small = Word(w.emblems[2]), large = Word(w.emblems[3]);
  if (e.state == kShown) {
    AddCentred(block, small, 320, 320, 248, 184, 128);
    return;
  }
  // Counts 23 to 12 shrink the large emblem from about twice its size to 272 x 216 while it fades
  // in. The step at 12 reaches exactly the size and alpha from which the second half continues.
  const int t = e.counter;
  if (t > 11) {
    AddCentred(block, large, 320, 320, LerpInt(544, 272, 24 - t, 12),
               LerpInt(432, 216, 24 - t, 12), LerpInt(0, 128, 24 - t, 12));
    return;
  }
  // The small emblem shrinks to 248 x 184 at count 0, the size drawn in kShown, so the change of
  // state shows no jump. The large one holds its size and fades out above it.
  AddCentred(block, small, 320, 320, LerpInt(248, 280, t, 12), LerpInt(184, 216, t, 12),
             LerpInt(128, 0, t, 12));
  AddCentred(block, large, 320, 320, 272, 216, LerpInt(0, 128, t, 12));
}

void DrawTitleFrame(VersusTitleWork& w) {
  const int parity = Parity();
  PacketList* list = CurrentPacketList();
  for (const GsTexture& record : w.emblems)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);
  for (const GsTexture& record : w.portraits)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);

  MenuSpriteBlock<4>* movie = &w.movie[parity];
  BeginMenuSprites(movie);
  AddMovie(movie, 128, kBlendNone);
  AppendMenuSprites(movie);

  // The plates and the stage's picture share the picture block from its start: each is drawn
  // after its own upload and before the next one replaces it.
  MenuSpriteBlock<20>* pictures = &w.pictures[parity];
  BeginMenuSprites(pictures);
  DrawPortraits(w, pictures);
  DrawBand(w, pictures);
  DrawEmblem(w, pictures);
  // The same test as in DrawPortraits, which is what uses the plates. Its sprites are already
  // built in memory, but they are appended after these binds, so the plates are in place when the
  // sprites are drawn.
  if (w.elements[kPortraits].state != kHidden) {
    BindVersusNamePlate(0, list);
    BindVersusNamePlate(1, list);
  }
  AppendMenuSprites(pictures);
  if (w.stagePictureState == kShown) {
    MenuSpriteBlock<1>* stage = &w.stagePicture[parity];
    BeginMenuSprites(stage);
    AddMenuSprite(stage, GetStageScreenTextureWord(1), 200, 32, 240, 40, 128);
    BindStageScreenTexture(1, list);
    AppendMenuSprites(stage);
  }

  const Element& closing = w.elements[kOverlay];
  if (closing.state != kHidden) {
    // The rectangle and the movie over it share one alpha, which climbs as the counter falls from
    // 89 to 0. They are appended last so that they cover the elements.
    const int alpha = closing.state == kShown ? 128 : LerpInt(128, 0, closing.counter, 90);
    DrawScreenRect(0, 0, 640, 448, static_cast<int>(kBlendAlpha), 0, 0, 0, alpha);
    MenuSpriteBlock<2>* overlay = &w.overlay[parity];
    BeginMenuSprites(overlay);
    AddMenuSprite(overlay, kMovieTextureWord, 0, 0, 640, 448, alpha);
    AppendMenuSprites(overlay);
  }
}

// Loads one portrait at *block and moves *block past it for the next texture. If the load fails,
// *block is unchanged, so the next texture takes the same place and the portrait is drawn through
// the fallback in Word.
void LoadPortrait(VersusTitleWork& w, int p, std::uint32_t* block) {
  std::uint32_t size = 0;
  g_portraitBuffers[p] = LoadPackMemberFromFile(
      kVersusPortraitFile[Quality()],
      static_cast<std::uint32_t>(GetVersusPortraitMember(w.officers[p])), &size, nullptr);
  if (!g_portraitBuffers[p]) return;
  LoadGsTextureFromFileData(g_portraitBuffers[p], size, &w.portraits[p], *block);
  *block = GetGsTextureEndBlock(&w.portraits[p], true);
}

bool Enter() {
  void* memory = AllocGameMemory(16, sizeof(VersusTitleWork));
  if (!memory) return false;
  g_VersusTitle = new (memory) VersusTitleWork{};
  VersusTitleWork& w = *g_VersusTitle;
  // Ids above 41 share the portrait of 41: an id of 50 is stored as 41.
  for (int p = 0; p < 2; ++p) w.officers[p] = std::min(GetPlayerOfficerId(p), kLastFixedOfficer);
  // One running start block serves portrait 0, portrait 1 and then the emblems, so the loads must
  // stay in this order to lie one after another.
  std::uint32_t block = kEmblemBlock;
  LoadPortrait(w, 0, &block);
  LoadPortrait(w, 1, &block);
  const std::uint32_t emblemFile = kVersusEmblemFile[Quality()];
  g_emblemPack = LoadFileById(emblemFile);
  if (g_emblemPack)
    LoadPackGsTextures(g_emblemPack, GetFileSizeById(emblemFile), 0, kEmblemPictures, w.emblems,
                       block);
  LoadSoundSet(kMenuSoundSet);
  OpenMovieById(kVersusTitleMovieFile, 0);
  ResetScreenFade();
  SetAppClearColour(0, 0, 0);
  return true;
}

void Leave() {
  VersusTitleWork& w = *g_VersusTitle;
  // Textures are released before the file buffers they were loaded from.
  for (GsTexture& record : w.emblems) ReleaseGsTexture(&record);
  for (GsTexture& record : w.portraits) ReleaseGsTexture(&record);
  CloseMovieBackground();
  FreeGameMemory(g_emblemPack);
  g_emblemPack = nullptr;
  for (void*& buffer : g_portraitBuffers) {
    FreeGameMemory(buffer);
    buffer = nullptr;
  }
  w.~VersusTitleWork();
  FreeGameMemory(g_VersusTitle);
  g_VersusTitle = nullptr;
}

}  // namespace

int GetVersusPortraitMember(int officer) {
  // The pack is indexed by the officer's model number, not by the id. The cap is applied here as
  // well, so a caller passing an uncapped id gets the same member.
  return GetOfficerModelNo(std::min(officer, kLastFixedOfficer));
}

// Returns true when the movie should advance, which is on every other call. From all zeros, step
// counts to 44, the next advance sets it back to 0 once, and it then runs to 89 and stops: 45 + 89
// = 134 advances. After that the result stays false and nothing changes.
bool StepVersusTitleMovie(VersusTitleMovieStep* movie) {
  if (movie->step >= 89) return false;
  movie->divider ^= 1;
  if (movie->divider == 0) return false;
  if (++movie->step > 44 && movie->wraps == 0) {
    movie->step = 0;
    movie->wraps = 1;
  }
  return true;
}

int RunVersusTitle() {
  // Without its work area (the heap is full) the presentation is skipped.
  if (!Enter()) return 0;
  VersusTitleWork& w = *g_VersusTitle;
  w.stagePictureState = kShown;
  StartScreenFade(0, 24, 0);
  // The events overlap: when the portraits start at frame 40, the band is at count 7 and still
  // changing.
  for (int i = 0; i < kVersusTitleFrames; ++i) {
    switch (i) {
      case 24:
        PlayBank1Sound(0);
        Start(w.elements[kBand], 24);
        break;
      case 40:
        Start(w.elements[kPortraits], 24);
        break;
      case 62:
        PlayBank1Sound(1);
        break;
      case 128:
        Start(w.elements[kEmblem], 24);
        break;
      case 144:
        PlayBank1Sound(2);
        break;
      case 180:
        PlayBank1Sound(3);
        Start(w.elements[kOverlay], 90);
        break;
      // The overlay is not finished at this point: its counter was 89 at frame 180 and reaches 15
      // in this frame.
      case 254:
        StartScreenFade(1, 0, 0);
        break;
      default:
        break;
    }
    if (StepVersusTitleMovie(&w.movieStep)) RequestMovieFrameUpdate();
    for (Element& e : w.elements) Step(e);
    StepScreenFade();
    DrawTitleFrame(w);
    DrawScreenFade();
    FlipAppFrame();
  }
  // Two more flips, with nothing drawn, separate the last drawn frame from the release of its
  // textures and sprite blocks.
  FlipAppFrame();
  FlipAppFrame();
  Leave();
  return 0;
}
