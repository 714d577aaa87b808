/*
 * Shows a stage's title card: two title pictures fade in over a looping background movie while a
 * music track plays. Init allocates one work area, opens the movie, loads the pictures and builds
 * the sprite packets; Run then drives Frame through a fade in, a hold and a fade out, and Free
 * releases everything. All the steps share g_TitleCard, so Frame, Run and Free need a successful
 * Init first. The hold ends on a button press, at the end of the music, or after a fixed count
 * without sound.
 */
#include "screens/chapter_title_card.h"

#include <algorithm>
#include <new>

#include "audio/bgm_requests.h"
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
#include "effects/core/screen_fade.h"
#include "ui/kit/ui_kit.h"

namespace {

constexpr std::uint32_t kFirstMovie = 112;
constexpr std::uint32_t kFirstBlock = 8960;
constexpr std::uint64_t kMovieTextureWord = 10;
constexpr std::uint32_t kSpriteQuadwords = kUiSpritePacketBytes / 16;
// Either bit of this mask in g_InputPressed ends the hold.
constexpr std::uint32_t kLeave = 0x110;
constexpr int kJingle = 40;
constexpr int kLastFrameWithoutSound = 510, kSecondPictureFrame = 120;

struct alignas(16) MovieBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kUiSpritePacketBytes];
};
struct alignas(16) TitleBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[2][kUiSpritePacketBytes];
};

// The packet blocks exist twice, one per frame parity, so a frame writes its alpha only into the
// copy it draws.
struct alignas(16) TitleCardWork {
  MovieBlock movie[2];
  TitleBlock titles[2];
  GsTexture records[2];
  bool fading[2];
  std::int32_t alpha[2];
  std::int32_t frames;
  std::int32_t phase, counter;
  void* member;
};

TitleCardWork* g_TitleCard = nullptr;

void Colour(std::uint8_t* sprite, int r, int g, int b, int a) {
  sprite[kPacketColourAt] = static_cast<std::uint8_t>(r);
  sprite[kPacketColourAt + 1] = static_cast<std::uint8_t>(g);
  sprite[kPacketColourAt + 2] = static_cast<std::uint8_t>(b);
  sprite[kPacketAlphaAt] = static_cast<std::uint8_t>(a);
}

// Returns false only when the work area can't be allocated. A missing picture member leaves its
// records zeroed, and the card runs on without those textures.
bool Init(int stage, int chapter) {
  void* memory = AllocGameMemory(16, sizeof(TitleCardWork));
  if (!memory) return false;
  g_TitleCard = new (memory) TitleCardWork{};
  TitleCardWork& w = *g_TitleCard;
  OpenMovieById(kFirstMovie + static_cast<std::uint32_t>(GetChapterTitleGroup(stage)), 1);
  const std::uint32_t file = kChapterTitleFile[CurrentAppView().assetQuality ? 1 : 0];
  std::uint32_t size = 0;
  w.member = LoadPackMemberFromFile(
      file, static_cast<std::uint32_t>(GetChapterTitleMember(stage, chapter)), &size);
  if (w.member) LoadPackGsTextures(w.member, size, 0, 2, w.records, kFirstBlock);
  // At least 1, so a movie without a size never gives the sprite an empty texture.
  const int vw = std::max(GetMovieVideoWidth(), 1), vh = std::max(GetMovieVideoHeight(), 1);
  for (int parity = 0; parity < 2; ++parity) {
    MovieBlock& m = w.movie[parity];
    BuildVifDirectHeader(m.header, kSpriteQuadwords, true);
    BuildTexturedSpritePacket(m.sprite, GetTextureWordLow(kMovieTextureWord),
                              GetTextureWordHigh(kMovieTextureWord), 0, 0, 0, 640, 448, 0, 0, vw,
                              vh, kBlendAlpha, 1, vw, vh, true, false);
    TitleBlock& t = w.titles[parity];
    BuildVifDirectHeader(t.header, 2 * kSpriteQuadwords, true);
    struct {
      int x, y, width, height;
    } const places[2] = {{176, 120, 288, 80}, {64, 200, 512, 128}};
    for (int i = 0; i < 2; ++i) {
      const std::uint64_t word = w.records[i].baseBlock ? GetGsTextureTex0(&w.records[i], 0) : 0;
      BuildTexturedSpritePacket(t.sprites[i], GetTextureWordLow(word), GetTextureWordHigh(word),
                                places[i].x, places[i].y, 1, places[i].width, places[i].height,
                                0, 0, places[i].width, places[i].height, kBlendAlpha, 1,
                                places[i].width, places[i].height, true, false);
      // Both pictures start transparent; Frame raises their alpha later.
      Colour(t.sprites[i], 255, 255, 255, 0);
    }
  }
  ResetScreenFade();
  SetAppClearColour(0, 0, 0);
  return true;
}

// Textures go before the member they were loaded from, and the work area goes last because it
// holds both.
void Free() {
  TitleCardWork& w = *g_TitleCard;
  for (GsTexture& r : w.records)
    if (r.baseBlock) ReleaseGsTexture(&r);
  CloseMovieBackground();
  FreeGameMemory(w.member);
  w.~TitleCardWork();
  FreeGameMemory(g_TitleCard);
  g_TitleCard = nullptr;
}

void Frame() {
  TitleCardWork& w = *g_TitleCard;
  ++w.frames;
  if (w.frames % 2 == 0) RequestMovieFrameUpdate();
  // The second picture gains 1 a frame from the start and 2 once its own flag is set at count 120.
  // The first is opaque after 128 frames; the second reaches 120 at count 119 and 255 at count
  // 187.
  if (w.fading[0]) {
    w.alpha[0] += 2;
    w.alpha[1] += 1;
  }
  if (w.fading[1]) w.alpha[1] += 1;
  // Clamped before the cast to a byte below, where 256 would wrap to 0.
  for (std::int32_t& a : w.alpha) a = std::min(a, 255);
  StepScreenFade();
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  PacketList* list = CurrentPacketList();
  // Append order is draw order: movie, title uploads, the titles that sample them, then the screen
  // fade over all. The extra quadword is the block's header.
  AppendRefPacket(list, &w.movie[parity], kSpriteQuadwords + 1);
  for (const GsTexture& r : w.records)
    if (r.baseBlock) AppendGsTextureUpload(list, &r);
  TitleBlock& t = w.titles[parity];
  for (int i = 0; i < 2; ++i) t.sprites[i][kPacketAlphaAt] = static_cast<std::uint8_t>(w.alpha[i]);
  AppendRefPacket(list, &t, 2 * kSpriteQuadwords + 1);
  DrawScreenFade();
  if (g_ChapterTitleFrameHook)
    g_ChapterTitleFrameHook(
        {w.phase, w.counter, {w.alpha[0], w.alpha[1]}, {w.fading[0], w.fading[1]}});
  FlipAppFrame();
}

void Fade(int direction, int frames) {
  StartScreenFade(direction, frames, 0);
  do Frame();
  while (!IsScreenFadeDone());
}

void Run() {
  TitleCardWork& w = *g_TitleCard;
  RequestBgmTrack(kJingle, 0);
  w.phase = 0;
  Fade(0, 32);
  w.phase = 1;
  for (int i = 0;; ++i) {
    w.counter = i;
    const int status = g_ChapterTitleStreamStatus();
    if (i == 0) w.fading[0] = true;
    if (i == kSecondPictureFrame) w.fading[1] = true;
    if (g_InputPressed & kLeave) {
      PlaySystemSound(4);
      break;
    }
    // With sound ready, a stream status of 0 ends the hold; otherwise it ends at count 510, after
    // 510 frames.
    if (g_ChapterTitleSoundReady() ? status == 0 : i >= kLastFrameWithoutSound) break;
    Frame();
  }
  w.phase = 2;
  Fade(1, 16);
  RequestBgmStop();
  UpdateSoundFrame(1);
}

}  // namespace

void (*g_ChapterTitleFrameHook)(const ChapterTitleFrameState& state) = nullptr;
// Called without a null check, unlike the frame hook, so a replacement must be a real function.
bool (*g_ChapterTitleSoundReady)() = IsSoundReady;
int (*g_ChapterTitleStreamStatus)() = GetBgmStreamStatus;

int GetChapterTitleGroup(int stage) {
  if (stage <= 11) return 0;
  if (stage <= 23) return 1;
  if (stage <= 35) return 2;
  if (stage <= 39) return 3;
  if (stage <= 43) return 4;
  if (stage <= 47) return 5;
  if (stage <= 51) return 6;
  return 7;
}

// Chapter 9 has one shared picture per group in groups 0 to 2: stage 20 gives 56 + 1 = 57, while
// stage 40 (group 4) keeps member 40.
int GetChapterTitleMember(int stage, int chapter) {
  const int group = GetChapterTitleGroup(stage);
  return chapter == 9 && group <= 2 ? 56 + group : stage;
}

int RunChapterTitleCard(int stage, int chapter) {
  // Without its work area the card is skipped; the story flow goes on to the movie.
  if (!Init(stage, chapter)) return 0;
  Run();
  // Two flips let both parities' packets pass before Free releases their memory.
  FlipAppFrame();
  FlipAppFrame();
  Free();
  return 0;
}

int EnterChapterTitleCard(int stage, int chapter) { return RunChapterTitleCard(stage, chapter); }
