/*
 * Runs the title as a blocking loop of frames and returns the mode that follows. Set-up fills one
 * work area with the packs, the sprite packets and the picture state; each frame then tints the
 * ready packets, appends them and steps the state from waiting through pressed and fading to
 * hidden. The menu or the entry flow runs inside RunTitleScreen, before the release, and can go on
 * using the movie and textures. The work area, the picture sets and the online hooks are shared
 * globals, and most entry points do nothing or answer empty while no work area exists.
 */
#include "ui/title_screen.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "audio/bgm_requests.h"
#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/input_maps.h"
#include "core/media_files.h"
#include "core/mode_trace.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "ui/kit/ui_kit.h"
#include "ui/main_menu.h"
#include "ui/save_task.h"

namespace {

constexpr std::uint32_t kLinearFilter = 1;
constexpr std::uint32_t kStateBytes = 80;  // state packet and sprite tag before the primitive
constexpr std::uint32_t kSpriteQuadwords = 9;
constexpr std::uint32_t kMovieTextureWord = 10;  // the executor draws the background movie
constexpr std::uint32_t kMovieDepth = 0x100, kPictureDepth = 0x200;
constexpr int kMenuMusicTrack = 35;

struct Rect {
  std::int32_t x, y, width, height;
};
constexpr Rect kPictureRects[kTitlePictures] = {
    {152, 12, 336, 360}, {160, 362, 320, 48}, {160, 362, 320, 48}, {54, 402, 532, 32}};

struct MovieBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kUiSpritePacketBytes];
};
struct PictureBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[kTitlePictures][kUiSpritePacketBytes];
};

struct TitleWork {
  // Tinting writes into the copy of the current parity and leaves the other copy's colours alone.
  MovieBlock movie[2];  // by frame parity
  PictureBlock pictures[2];
  GsTexture online[4];
  std::int32_t pictureState;
  std::int32_t pictureCounter;
  std::int32_t movieCalls;
  void* titlePack;
  std::size_t titlePackBytes;
  void* onlinePack;
  std::size_t onlinePackBytes;
};

// A set of the title pack's pictures under one registry id, with their sizes.
struct PictureSet {
  // SetOf finds a set by this id. The sizes stay 0 for a variant that has no texture.
  std::uint32_t id;
  int count;
  std::int32_t width[kBattleNamePictures];
  std::int32_t height[kBattleNamePictures];
  bool registered;
};

TitleWork* g_title = nullptr;
PictureSet g_sets[3] = {{kTitlePictureTextureId, kTitlePictures, {}, {}, false},
                        {kMenuPictureTextureId, kMenuPictures, {}, {}, false},
                        {kBattleNameTextureId, kBattleNamePictures, {}, {}, false}};

int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }

PictureSet* SetOf(std::uint32_t id) {
  for (PictureSet& set : g_sets)
    if (set.id == id) return &set;
  return nullptr;
}

// Member i of a pack as a texture; null when missing or unreadable.
IDirect3DTexture9* MemberTexture(const void* pack, std::size_t bytes, std::uint32_t i,
                                 D3DXIMAGE_INFO* info) {
  // Member sizes are counted in blocks of 16 bytes, so 3 blocks make 48 bytes. A null pack or
  // member goes on as null data with size 0.
  const void* data = pack ? GetPackMemberData(pack, bytes, i) : nullptr;
  const std::size_t size = data ? std::size_t{GetPackMemberBlocks(pack, bytes, i)} * 16 : 0;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(CreateTextureFromFileData(data, size, &texture, info))) return nullptr;
  return texture;
}

// Two pictures one above the other in one texture, the narrower padded with transparent texels.
IDirect3DTexture9* StackTextures(IDirect3DTexture9* top, const D3DXIMAGE_INFO& topInfo,
                                 IDirect3DTexture9* bottom, const D3DXIMAGE_INFO& bottomInfo,
                                 D3DXIMAGE_INFO* info) {
  // A 100 x 20 picture over an 80 x 30 one gives 100 x 50: the lower one starts at row 20 and
  // leaves 20 clear texels at its right.
  const UINT width = std::max(topInfo.Width, bottomInfo.Width);
  const UINT height = topInfo.Height + bottomInfo.Height;
  IDirect3DTexture9* out = nullptr;
  if (!g_Device || FAILED(g_Device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_MANAGED, &out, nullptr)))
    return nullptr;
  D3DLOCKED_RECT to;
  if (FAILED(out->LockRect(0, &to, nullptr, 0))) {
    out->Release();
    return nullptr;
  }
  auto* rows = static_cast<std::uint8_t*>(to.pBits);
  // Cleared row by row because the pitch may be larger than width * 4. Zero is also alpha 0, which
  // makes the padding transparent.
  for (UINT y = 0; y < height; ++y) std::memset(rows + y * to.Pitch, 0, width * 4);
  UINT at = 0;
  for (const auto& [texture, pictureInfo] :
       {std::pair{top, topInfo}, std::pair{bottom, bottomInfo}}) {
    D3DLOCKED_RECT from;
    if (SUCCEEDED(texture->LockRect(0, &from, nullptr, D3DLOCK_READONLY))) {
      for (UINT y = 0; y < pictureInfo.Height; ++y)
        std::memcpy(rows + (at + y) * to.Pitch,
                    static_cast<const std::uint8_t*>(from.pBits) + y * from.Pitch,
                    pictureInfo.Width * 4);
      texture->UnlockRect(0);
    }
    // This moves on even when the source could not be locked, so a failed top picture leaves clear
    // rows and the bottom one keeps its place.
    at += pictureInfo.Height;
  }
  out->UnlockRect(0);
  info->Width = width;
  info->Height = height;
  return out;
}

// Members first.. of the pack as the set's variants; with `stackLast` the last variant is made
// of two members. A missing member leaves its variant empty (drawn untextured).
void LoadPictureSet(PictureSet& set, const void* pack, std::size_t bytes, std::uint32_t first,
                    bool stackLast) {
  // The old state is wiped before the first early return, so a missing pack leaves the set
  // unregistered with all sizes 0.
  set.registered = false;
  std::fill(std::begin(set.width), std::end(set.width), 0);
  std::fill(std::begin(set.height), std::end(set.height), 0);
  if (!pack) return;
  const auto count = static_cast<std::uint32_t>(set.count);
  TextureArray textures = NewTextureArray(count);
  if (!textures) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    D3DXIMAGE_INFO info{};
    // The last variant takes members first + i and first + i + 1, so a set loaded this way uses
    // one member more than its count.
    if (stackLast && i + 1 == count) {
      D3DXIMAGE_INFO topInfo{}, bottomInfo{};
      IDirect3DTexture9* top = MemberTexture(pack, bytes, first + i, &topInfo);
      IDirect3DTexture9* bottom = MemberTexture(pack, bytes, first + i + 1, &bottomInfo);
      if (top && bottom) {
        textures[i] = StackTextures(top, topInfo, bottom, bottomInfo, &info);
      } else if (top || bottom) {
        // With one half missing the other stands alone. It needs a reference of its own, because
        // the releases below drop the one MemberTexture gave; a stacked texture is a copy and
        // needs neither source afterwards.
        textures[i] = top ? top : bottom;
        info = top ? topInfo : bottomInfo;
        (top ? top : bottom)->AddRef();
      }
      if (top) top->Release();
      if (bottom) bottom->Release();
    } else {
      textures[i] = MemberTexture(pack, bytes, first + i, &info);
    }
    if (textures[i]) {
      set.width[i] = static_cast<std::int32_t>(info.Width);
      set.height[i] = static_cast<std::int32_t>(info.Height);
    }
  }
  g_TextureRegistry.RegisterTextures(textures, count, set.id);
  // Set even when some variants are empty, so that the release frees the id.
  set.registered = true;
}

void* LoadPack(std::uint32_t file, std::size_t* bytes) {
  void* data = LoadFileById(file);
  *bytes = data ? GetFileSizeById(file) : 0;
  return data;
}

std::uint8_t* ColourOf(std::uint8_t* sprite) { return sprite + kStateBytes + 24; }

void Tint(std::uint8_t* sprite, int r, int g, int b, int a) {
  std::uint8_t* c = ColourOf(sprite);
  c[0] = static_cast<std::uint8_t>(r);
  c[1] = static_cast<std::uint8_t>(g);
  c[2] = static_cast<std::uint8_t>(b);
  c[3] = static_cast<std::uint8_t>(a);
}

// Builds each packet once for both parities; later frames change nothing but the four colour
// bytes. The picture sets must be loaded first, since the sizes are read from them here.
void BuildTitleBlocks(TitleWork& w) {
  for (int parity = 0; parity < 2; ++parity) {
    MovieBlock& movie = w.movie[parity];
    BuildVifDirectHeader(movie.header, kSpriteQuadwords, true);
    BuildTexturedSpritePacket(movie.sprite, kMovieTextureWord, 0, 0, 0, kMovieDepth, 640, 448, 0, 0,
                              640, 448, kBlendNone, kLinearFilter, 640, 448, true, false);
    PictureBlock& pictures = w.pictures[parity];
    BuildVifDirectHeader(pictures.header, kTitlePictures * kSpriteQuadwords, true);
    for (int n = 0; n < kTitlePictures; ++n) {
      const std::uint64_t word = GetTitlePictureWord(kTitlePictureTextureId, n);
      std::int32_t tw, th;
      // A missing picture reports 0 x 0; the max calls below raise that to 1 so no zero texture
      // size reaches the packet.
      GetTitlePictureSize(kTitlePictureTextureId, n, &tw, &th);
      const Rect& r = kPictureRects[n];
      BuildTexturedSpritePacket(pictures.sprites[n], GetTextureWordLow(word),
                                GetTextureWordHigh(word), r.x, r.y, kPictureDepth, r.width,
                                r.height, 0, 0, std::max(tw, 1), std::max(th, 1), kBlendAlpha,
                                kLinearFilter, std::max(tw, 1), std::max(th, 1), true, true);
    }
  }
}

// Alphas and colours 0..128 (128 full).
void DrawTitlePictures(TitleWork& w) {
  const int state = w.pictureState, counter = w.pictureCounter;
  if (state == kTitleHidden) return;
  PictureBlock& block = w.pictures[CurrentAppView().frameParity & 1];
  // Counter 0 gives 128, 8 gives 64 and 15 gives 8. The state turns hidden before a sixteenth step
  // would start again at 128.
  const int fade = LerpInt(128, 0, counter % 16, 16);
  const int outer = state == kTitleFading ? fade : 128;
  Tint(block.sprites[0], 128, 128, 128, outer);
  Tint(block.sprites[3], 128, 128, 128, outer);
  int r = 50, g = 76, b = 128, a = 128;
  if (state == kTitleWaiting) {
    // The prompt pulses over 96 frames: alpha climbs from 32 to 128 in 32 frames, holds for 32 and
    // falls for 32. Counter 16 gives 80, 40 gives 128, and 80 folds back to 16 and gives 80 again.
    int m = counter % 96;
    if (m > 63)
      m = 96 - m;
    else if (m >= 32)
      m = 32;
    a = LerpInt(32, 128, m, 32);
  } else if (state == kTitlePressed) {
    // A triangle of 12 frames: u runs 0 to 6 and back, taking the colour from (50, 76, 128) to
    // (120, 124, 52). The 36 pressed frames hold three such flashes.
    int u = counter % 12;
    if (u > 6) u = 12 - u;
    r = LerpInt(50, 120, u, 6);
    g = LerpInt(76, 124, u, 6);
    b = LerpInt(128, 52, u, 6);
  } else {
    a = fade;
  }
  Tint(block.sprites[1], r, g, b, a);
  Tint(block.sprites[2], r, g, b, a);
  AppendRefPacket(CurrentPacketList(), &block, 1 + kTitlePictures * kSpriteQuadwords);
}

// The screen fade is drawn after the pictures so that it covers them. The picture state steps
// after the drawing, so a state's counter 0 is shown for one frame before it grows.
void TitleFrame() {
  StepBackgroundMovie();
  StepScreenFade();
  DrawTitleFrame();
  DrawScreenFade();
  StepTitlePictureState();
  FlipAppFrame();
}

void FadeTitle(int direction) {
  StartScreenFade(direction, 16, 0);
  // Whole title frames run during the fade, so the movie and the picture counter move on too; the
  // prompt's pulse is already under way when waiting begins.
  do TitleFrame();
  while (!IsScreenFadeDone());
}

// True after a press once the pictures are gone; false when the idle limit was reached.
bool RunTitleWait() {
  FadeTitle(0);
  int idle = 0;
  bool waiting = false;
  for (;;) {
    if (g_title->pictureState == kTitleWaiting) {
      if (!std::exchange(waiting, true)) TraceMode("title: takes a key\n");
      // Tested before the input is read: a press in the frame with idle 899 still counts, one at
      // 900 does not. The limit applies to the waiting state alone, so it cannot cut the press
      // animation short.
      if (idle >= kTitleIdleFrames) {
        TraceMode("title: left alone\n");
        return false;
      }
      ControlDescriptor control{};
      control.device = kInputDeviceNone;
      if (FindPressedControl(&control, true)) {
        TraceMode("title: key taken\n");
        PlaySystemSound(2);
        // From here TitleFrame carries the state on, 36 frames pressed and 16 fading, and the loop
        // returns true once it is hidden.
        g_title->pictureState = kTitlePressed;
        g_title->pictureCounter = 0;
        idle = 1;
      } else {
        ++idle;
      }
    } else if (g_title->pictureState == kTitleHidden) {
      return true;
    } else {
      ++idle;
    }
    TitleFrame();
  }
}

TitleOnlineHooks g_onlineHooks;

bool IsLoggedIn() { return g_onlineHooks.loggedIn && g_onlineHooks.loggedIn(); }

}  // namespace

// Releases an earlier set-up first, so calling it twice does not leak. When the allocation fails
// g_title stays null, which callers check with IsTitleScreenSetUp.
void SetupTitleScreen(int direct) {
  SyncInputStates();
  ReleaseTitleScreen();
  void* memory = AllocGameMemory(64, sizeof(TitleWork));
  if (!memory) return;
  // The empty braces zero the pointers, counters and records, so the release can run after a
  // partly failed load.
  g_title = new (memory) TitleWork{};
  TitleWork& w = *g_title;
  w.titlePack = LoadPack(kTitlePackFile[Quality()], &w.titlePackBytes);
  LoadPictureSet(g_sets[0], w.titlePack, w.titlePackBytes, 0, false);
  LoadPictureSet(g_sets[1], w.titlePack, w.titlePackBytes, kTitlePictures, true);
  // Starts at member 4 + 4 + 1 = 9, because the menu's four pictures take five members.
  LoadPictureSet(g_sets[2], w.titlePack, w.titlePackBytes, kTitlePictures + kMenuPictures + 1,
                 false);
  w.onlinePack = LoadPack(kOnlinePicturePackFile[Quality()], &w.onlinePackBytes);
  if (w.onlinePack)
    LoadPackGsTextures(w.onlinePack, w.onlinePackBytes, 0, 4, w.online, kOnlinePictureBlock);
  OpenMovieById(kTitleMovieFile, 1);
  BuildTitleBlocks(w);
  // Hidden pictures leave the movie alone on the screen, as the menu behind a direct entry needs.
  w.pictureState = direct ? kTitleHidden : kTitleWaiting;
  ResetScreenFade();
  SetAppClearColour(0, 0, 0);
}

// Does nothing without a work area, so it may be called again. Everything reached through g_title
// goes before the work area itself, whose destructor is called by hand because it was built with
// placement new.
void ReleaseTitleScreen() {
  if (!g_title) return;
  CloseMovieBackground();
  for (PictureSet& set : g_sets)
    if (set.registered) {
      g_TextureRegistry.FreeId(set.id);
      set.registered = false;
    }
  for (GsTexture& record : g_title->online) ReleaseGsTexture(&record);
  FreeGameMemory(g_title->titlePack);
  FreeGameMemory(g_title->onlinePack);
  g_title->~TitleWork();
  FreeGameMemory(g_title);
  g_title = nullptr;
}

bool IsTitleScreenSetUp() { return g_title != nullptr; }

std::uint64_t GetTitlePictureWord(std::uint32_t textureId, int n) {
  // A negative n becomes 0, but there is no upper check here; GetTitlePictureSize answers 0 x 0
  // for an n past the set's count.
  return SetTex0ClutBase(MakeTextureWord(textureId, kTex0HighAlphaBit),
                         static_cast<std::uint32_t>(std::max(n, 0)));
}

void GetTitlePictureSize(std::uint32_t textureId, int n, std::int32_t* width,
                         std::int32_t* height) {
  const PictureSet* set = SetOf(textureId);
  const bool known = set && set->registered && n >= 0 && n < set->count;
  *width = known ? set->width[n] : 0;
  *height = known ? set->height[n] : 0;
}

int GetTitlePictureState() { return g_title ? g_title->pictureState : kTitleHidden; }
int GetTitlePictureCounter() { return g_title ? g_title->pictureCounter : 0; }

void StepTitlePictureState() {
  if (!g_title) return;
  TitleWork& w = *g_title;
  ++w.pictureCounter;
  // Compared after the increment: counters 0 to 35 are drawn as pressed, and 36 starts the fade at
  // 0.
  if (w.pictureState == kTitlePressed && w.pictureCounter > 35) {
    w.pictureState = kTitleFading;
    w.pictureCounter = 0;
  } else if (w.pictureState == kTitleFading && w.pictureCounter > 15) {
    w.pictureState = kTitleHidden;
    w.pictureCounter = 0;
  }
}

void DrawTitleFrame() {
  if (!g_title) return;
  AppendTitleMoviePacket();
  DrawTitlePictures(*g_title);
}

GsTexture* GetTitleTexture(int i) {
  if (!g_title || i < 0 || i >= 4) return nullptr;
  return &g_title->online[i];
}

void StepBackgroundMovie() {
  if (!g_title) return;
  // The old value is tested, so the first call after set-up asks for a frame, then the third, and
  // so on. Calling it twice in one frame would double the movie's speed.
  if ((g_title->movieCalls++ & 1) == 0) RequestMovieFrameUpdate();
}

void AppendTitleMoviePacket() {
  if (!g_title) return;
  // The length is in quadwords: one for the 16-byte header and 9 for the sprite.
  AppendRefPacket(CurrentPacketList(), &g_title->movie[CurrentAppView().frameParity & 1],
                  1 + kSpriteQuadwords);
}

int RunTitleScreen(int previousMode, int skipTitle) {
  // Read once at entry, so the choice between menu and entry flow below does not notice a login
  // change made while the title waits.
  const bool loggedIn = IsLoggedIn();
  const bool direct = skipTitle && loggedIn;
  SetupTitleScreen(direct ? 1 : 0);
  // Without its work area (the heap is full) the title goes on as if it had timed out.
  if (!IsTitleScreenSetUp()) return kTitleTimedOut;
  int next = kTitleTimedOut;
  bool pressed = true;
  if (direct) {
    FadeTitle(0);
  } else {
    pressed = RunTitleWait();
    // Only the timeout fades out here; after a press the movie keeps running for the menu.
    if (!pressed) FadeTitle(1);
  }
  if (pressed) {
    CheckSaveDiskAtTitle();
    RequestBgmTrack(kMenuMusicTrack, -1);
    next = loggedIn || !g_onlineHooks.runEntryFlow ? RunMainMenu(previousMode)
                                                   : g_onlineHooks.runEntryFlow(previousMode);
    RequestBgmStop();
    UpdateSoundFrame(1);
  }
  // Both flips come before the release, which frees the work area whose blocks were given to the
  // packet lists by address.
  FlipAppFrame();
  FlipAppFrame();
  ReleaseTitleScreen();
  return next;
}

// Replaces both hooks together, so a null member clears the one set before.
void SetTitleOnlineHooks(const TitleOnlineHooks& hooks) { g_onlineHooks = hooks; }
