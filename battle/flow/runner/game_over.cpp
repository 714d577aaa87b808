/*
 * Runs the screen as one blocking call: RunGameOver returns only after everything is shown and
 * released. Init allocates the work area, loads the picture and builds the sprite packets once.
 * Both fades and the hold between them then draw through Frame, while Ends decides before each
 * held frame whether to go on. The helpers share g_work, which is valid only from a successful
 * Init until Free.
 */
#include "battle/flow/runner/game_over.h"

#include <cstdio>
#include <new>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/debug_log.h"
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

constexpr std::uint32_t kPictureBlock = 8960;
constexpr std::uint32_t kSpriteQuadwords = kUiSpritePacketBytes / 16;
constexpr std::uint32_t kCancel = 0x100;
constexpr int kStreamLooped = 0x40;

struct alignas(16) SpriteBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kUiSpritePacketBytes];
};

// In the game heap, so the packets lie in the game address space.
struct alignas(16) GameOverWork {
  SpriteBlock blocks[2];  // by frame parity
  GsTexture picture;
  void* pack;
  bool hasPicture;
  int phase, counter;
};

GameOverWork* g_work = nullptr;

// Member 0 of the picture pack as the texture record; false (with a line) when the file is
// missing, is not a pack or its picture does not decode.
bool LoadPicture(GameOverWork& w) {
  const std::uint32_t file =
      CurrentAppView().assetQuality ? kGameOverPictureFileHigh : kGameOverPictureFile;
  w.pack = LoadFileById(file);
  if (!w.pack) {
    DebugLog("game over: picture (file %u) could not be read\n", file);
    return false;
  }
  const std::size_t bytes = GetFileSizeById(file);
  if (!GetPackMemberData(w.pack, bytes, 0) || GetPackMemberBlocks(w.pack, bytes, 0) == 0) {
    DebugLog("game over: picture (file %u) is not a picture pack\n", file);
    return false;
  }
  LoadPackGsTextures(w.pack, bytes, 0, 1, &w.picture, kPictureBlock);
  if (w.picture.imageWidth == 0) {
    DebugLog("game over: picture (file %u) could not be decoded\n", file);
    // Free skips the record when hasPicture is false, so it is released here. The pack stays in
    // w.pack, which Free checks separately.
    ReleaseGsTexture(&w.picture);
    return false;
  }
  return true;
}

bool Init() {
  void* memory = AllocGameMemory(16, sizeof(GameOverWork));
  if (!memory) {
    DebugLog("game over: no room for the work area\n");
    return false;
  }
  g_work = new (memory) GameOverWork{};
  GameOverWork& w = *g_work;
  w.hasPicture = LoadPicture(w);
  const std::uint64_t word = w.hasPicture ? GetGsTextureTex0(&w.picture, 0) : 0;
  for (SpriteBlock& b : w.blocks) {
    BuildVifDirectHeader(b.header, kSpriteQuadwords, true);
    // The picture's own texels stretched over the design screen.
    BuildTexturedSpritePacket(b.sprite, GetTextureWordLow(word), GetTextureWordHigh(word), 0, 0,
                              0, 640, 448, 0, 0, 640, 448, kBlendAlpha, 1, 640, 448, true, false);
  }
  ResetScreenFade();
  SetAppClearColour(0, 0, 0);
  return true;
}

void Free() {
  GameOverWork& w = *g_work;
  if (w.hasPicture) ReleaseGsTexture(&w.picture);
  if (w.pack) FreeGameMemory(w.pack);
  w.~GameOverWork();
  FreeGameMemory(g_work);
  g_work = nullptr;
}

void Frame() {
  GameOverWork& w = *g_work;
  StepScreenFade();
  if (w.hasPicture) {
    PacketList* list = CurrentPacketList();
    AppendGsTextureUpload(list, &w.picture);
    // One quadword more than the sprite, for the 16-byte header in front of it.
    AppendRefPacket(list, &w.blocks[CurrentAppView().frameParity & 1], kSpriteQuadwords + 1);
  }
  DrawScreenFade();
  // Runs before the next Ends, so with sound ready, a status set to 0 here at counter 99 ends the
  // hold after 100 frames.
  if (g_GameOverFrameHook) g_GameOverFrameHook({w.phase, w.counter, w.hasPicture});
  FlipAppFrame();
}

void Fade(int direction) {
  StartScreenFade(direction, kGameOverFadeFrames, 0);
  // The test follows the frame, so a fade draws at least one.
  do Frame();
  while (!IsScreenFadeDone());
}

// i counts the held frames already drawn. A cancel is not remembered: one pressed only at i = 30
// is lost, while one at i = 31 ends the hold after frames 0 to 30.
bool Ends(int i) {
  const int status = g_GameOverStreamStatus();
  if (i >= kGameOverFirstSkippableFrame && ((g_InputPressed & kCancel) || (status & kStreamLooped)))
    return true;
  // With sound, status 0 ends the hold even at i = 0. Without it, status 0 is ignored and frames 0
  // to 275 are shown.
  return g_GameOverSoundReady() ? status == 0 : i >= kGameOverFramesWithoutSound;
}

}  // namespace

void (*g_GameOverFrameHook)(const GameOverFrameState& state) = nullptr;
bool (*g_GameOverSoundReady)() = IsSoundReady;
int (*g_GameOverStreamStatus)() = GetBgmStreamStatus;

int RunGameOver() {
  if (!Init()) return 0;
  GameOverWork& w = *g_work;
  RequestBgmTrack(kGameOverJingle, 0);
  w.phase = 0;
  Fade(0);
  w.phase = 1;
  for (int i = 0; !Ends(i); ++i) {
    w.counter = i;
    Frame();
  }
  w.phase = 2;
  Fade(1);
  RequestBgmStop();
  UpdateSoundFrame(1);
  // These two flips append no packets; the blocks and picture stay allocated until both are done.
  FlipAppFrame();
  FlipAppFrame();
  Free();
  return 0;
}
