/*
 * Draws the loading panel from a second thread while the main thread is busy loading. The start
 * builds one packet block per parity and creates the thread, which fades in, draws frames until a
 * stop is asked, fades out and reports that it finished; the stop waits for that report, joins the
 * thread and returns the state to idle. One mutex guards the state, the skip flag and the data
 * pointer. The blocks, the texture record and the counter have no lock, so the main thread must
 * leave them alone while the thread runs.
 */
#include "battle/flow/hud/loading_screen_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "battle/flow/hud/battle_hud.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "platform/base/sync.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"

void (*g_LoadingThreadStateHook)(int state) = nullptr;

namespace {

constexpr std::uint32_t kSkipControls = 0xF0;
constexpr int kFadeFrames = 8;

// Panel geometry, 640 x 448 design units.
constexpr int kPanelX = 288, kPanelY = 352, kPanelWidth = 320, kPanelHeight = 56;
constexpr int kCellWidth = 40, kBarY = 412, kBarHeight = 48, kBarFade = 16;
constexpr int kSheetCellWidth = 48, kSheetCellHeight = 24;
// Cuts the border off a 48 x 24 cell: the frame sprite samples only the 16 x 8 patch in its
// middle.
constexpr int kFrameInsetX = 16, kFrameInsetY = 8;

// Each offset builds on the one before: header, two rectangles, ten sprites, bar. A part added in
// between moves the later ones by itself.
constexpr std::uint32_t kRectsOffset = kHudHeaderBytes;
constexpr std::uint32_t kSpritesOffset = kRectsOffset + 2 * kHudQuadBytes;
constexpr int kSpriteCount = 2 + kLoadingPanelRowCells;
constexpr std::uint32_t kBarOffset = kSpritesOffset + kSpriteCount * kHudSpriteBytes;
constexpr std::uint32_t kBlockBytes = kBarOffset + kCursorBarBytes;
// The block is handed over in 16-byte quadwords; a remainder would be cut off by the division
// below.
static_assert(kBlockBytes % 16 == 0);
constexpr std::uint32_t kBlockQuadwords = kBlockBytes / 16;

// What the two threads share.
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  int state = kLoadingIdle;
  bool skip = false;
  const void* data = nullptr;
};
Shared& Loader() {
  static Shared* const shared = new Shared;  // the thread may outlive static destruction
  return *shared;
}

HANDLE g_thread = nullptr;  // main thread only
std::atomic<int> g_screenMode{1};

// The panel: the thread alone touches it between start and stop.
std::uint8_t* g_blocks[2];
GsTexture* g_panelRecord;
// Has a value before any picture is loaded, so the blocks can be built without one. A release does
// not reset it.
std::uint64_t g_panelWord = MakeTextureWord(kLoadingPanelTextureId, kTex0HighAlphaBit);
int g_counter;

// Takes the caller's lock as proof that it is held and does not lock by itself. The hook therefore
// runs under the mutex and must not call anything that reads the state, which would lock it a
// second time.
void SetState(std::unique_lock<std::mutex>& held, int state) {
  (void)held;
  Loader().state = state;
  if (g_LoadingThreadStateHook) g_LoadingThreadStateHook(state);
  Loader().changed.notify_all();
}

int ReadState() {
  std::lock_guard<std::mutex> hold(Loader().lock);
  return Loader().state;
}

bool DemoBattle() { return (g_BattleFlags & BATTLE_DEMO) != 0; }

// Fills in all that stays the same from frame to frame. The frame and row sprites get only their
// texture here; AnimateLoadingPanel places them at each step.
void BuildPanelBlock(std::uint8_t* block) {
  std::memset(block, 0, kBlockBytes);
  BuildHudHeader(block, kBlockQuadwords - 1);
  std::uint8_t* screen = block + kRectsOffset;
  BuildHudQuad(screen);
  SetHudQuadRect(screen, 0, 0, 640, 448);
  SetHudQuadColours(screen, 0, 0, 0, 128);
  std::uint8_t* backing = screen + kHudQuadBytes;
  BuildHudQuad(backing);
  SetHudQuadRect(backing, kPanelX, kPanelY, kPanelX + kPanelWidth, kPanelY + kPanelHeight);
  SetHudQuadColours(backing, 0, 0, 0, 128);

  std::uint8_t* sprites = block + kSpritesOffset;
  std::uint8_t* frame = sprites + kLoadingPanelFrameSprite * kHudSpriteBytes;
  const std::uint64_t sheet = GetStationTexture(kLoadingPanelFrameSkinImage);
  BuildHudSprite(frame, sheet, kLoadingPanelSheetWidth, kLoadingPanelSheetHeight);
  for (int i = 0; i < kLoadingPanelRowCells; ++i) {
    std::uint8_t* cell = sprites + (kLoadingPanelFirstRowCell + i) * kHudSpriteBytes;
    BuildHudSprite(cell, sheet, kLoadingPanelSheetWidth, kLoadingPanelSheetHeight);
  }
  // The picture stands still over the moving sheet.
  std::uint8_t* picture = sprites + kLoadingPanelPictureSprite * kHudSpriteBytes;
  BuildHudSprite(picture, g_panelWord, kLoadingPictureWidth, kLoadingPictureHeight);
  PlaceHudSprite(picture, kPanelX, kPanelY, kPanelWidth, kPanelHeight, 0, 0, kLoadingPictureWidth,
                 kLoadingPictureHeight, kLoadingPictureWidth, kLoadingPictureHeight, true);

  std::uint8_t* bar = block + kBarOffset;
  BuildCursorBar(bar);
  BuildThreeSliceBar(bar, kPanelX, kBarY, kHudDepth, kPanelWidth, kBarFade, kBarFade);
  (void)kBarHeight;
}

void BuildPanelBlocks() {
  // Blocks are allocated once and kept for later starts, but rebuilt each time so that they take
  // the current picture's texture word. If an allocation fails, that parity draws no panel.
  for (auto& block : g_blocks) {
    if (!block) block = AllocHudBlock(kBlockBytes);
    if (block) BuildPanelBlock(block);
  }
}

std::uint8_t* Sprite(std::uint8_t* block, int index) {
  return block + kSpritesOffset + static_cast<std::uint32_t>(index) * kHudSpriteBytes;
}

// In a demo battle the first press of a control skips the rest of the panel: it fades out
// early (the thread still waits for the stop). Only while no loading-thread data is set.
void CheckDemoSkip(bool startFade) {
  if (!DemoBattle() || !(g_InputPressed & kSkipControls)) return;
  {
    std::lock_guard<std::mutex> hold(Loader().lock);
    // Leaving when the flag is already set makes a held or repeated press start the fade-out just
    // once.
    if (Loader().skip || Loader().data) return;
    Loader().skip = true;
  }
  // The fade-in loop passes false, because a new fade here would replace the one still running;
  // the thread starts the fade-out after that loop instead.
  if (startFade) StartScreenFade(1, kFadeFrames, 0);
}

bool SkipSet() {
  std::lock_guard<std::mutex> hold(Loader().lock);
  return Loader().skip;
}

void PanelFrame() {
  // The panel goes to the list first, then the fade, then the message window, so the window is
  // drawn after the fade.
  AnimateLoadingPanel();
  StepScreenFade();
  DrawScreenFade();
  UpdateMessageWindow();
  DrawMessageWindow();
  FlipAppFrame();
}

DWORD LoadingScreenThread(LPVOID) {
  // The fade-in always finishes, even when the stop came first.
  StartScreenFade(0, kFadeFrames, 0);
  do {
    CheckDemoSkip(false);
    PanelFrame();
  } while (!IsScreenFadeDone());
  if (SkipSet()) StartScreenFade(1, kFadeFrames, 0);

  // After a skip this loop keeps ending frames with the screen faded out until the stop is asked.
  while (ReadState() != kLoadingStopAsked) {
    CheckDemoSkip(true);
    PanelFrame();
  }

  // A skip has already started the fade-out, so it is not started again. The loop below still
  // waits for it if it is under way, and draws one frame even if it is done.
  if (!SkipSet()) StartScreenFade(1, kFadeFrames, 0);
  do PanelFrame();
  while (!IsScreenFadeDone());

  std::unique_lock<std::mutex> hold(Loader().lock);
  SetState(hold, kLoadingFinished);
  return 0;
}

}  // namespace

void StartLoadingScreenThread() {
  if (g_thread) {
    // The thread still runs and draws: the main thread may not touch the panel nor end a
    // frame, so a second start only re-arms it.
    std::unique_lock<std::mutex> hold(Loader().lock);
    Loader().skip = false;
    // The stop runs on this same thread and returns only after the join, so a held handle means no
    // stop is pending that this could overwrite.
    SetState(hold, kLoadingRunning);
    return;
  }
  BuildPanelBlocks();
  if (DemoBattle()) {
    BuildTitleLabel();
    BuildDemoLabel();
  }
  FlipAppFrame();
  FlipAppFrame();
  {
    std::unique_lock<std::mutex> hold(Loader().lock);
    // Clears what was set before the start, so a data pointer meant to block the skip has to be
    // set after it. A re-arm keeps the pointer.
    Loader().data = nullptr;
    Loader().skip = false;
    SetState(hold, kLoadingRunning);
  }
  g_screenMode = 2;
  ResetMessageWindow();
  g_thread = CreateThread(nullptr, 0, LoadingScreenThread, nullptr, 0, nullptr);
  if (!g_thread) {
    // Without a thread the handle stays null, so a later stop does not wait for a report that
    // would never come.
    std::unique_lock<std::mutex> hold(Loader().lock);
    SetState(hold, kLoadingIdle);
    g_screenMode = 1;
  }
}

void StopLoadingScreenThread() {
  if (g_thread) {
    {
      std::unique_lock<std::mutex> hold(Loader().lock);
      SetState(hold, kLoadingStopAsked);
      // Waiting gives up the lock, which the thread needs to read the request and to report. Other
      // state changes also wake it, hence the test for finished.
      Loader().changed.wait(hold, [] { return Loader().state == kLoadingFinished; });
    }
    // The report comes shortly before the thread returns, so the handle is closed only after it
    // has really ended.
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
  }
  FlipAppFrame();
  FlipAppFrame();
  {
    std::unique_lock<std::mutex> hold(Loader().lock);
    SetState(hold, kLoadingIdle);
  }
  g_screenMode = 1;
  // Has to follow the join, since the thread appends an upload of this record in every panel
  // frame.
  ReleaseLoadingPanelTexture();
}

int GetLoadingThreadState() { return ReadState(); }
bool IsLoadingThreadHeld() { return g_thread != nullptr; }
bool IsLoadingSkipSet() { return SkipSet(); }

void SetLoadingThreadData(const void* data) {
  std::lock_guard<std::mutex> hold(Loader().lock);
  Loader().data = data;
}
const void* GetLoadingThreadData() {
  std::lock_guard<std::mutex> hold(Loader().lock);
  return Loader().data;
}
void SetLoadingScreenMode(int mode) { g_screenMode = mode; }
int GetLoadingScreenMode() { return g_screenMode; }

void LoadLoadingPanelTexture(const void* image, std::size_t size) {
  // Frees the previous picture first, so loading twice in a row keeps only one record.
  ReleaseLoadingPanelTexture();
  g_panelRecord = static_cast<GsTexture*>(AllocGameMemory(16, sizeof(GsTexture)));
  if (!g_panelRecord) return;
  std::memset(static_cast<void*>(g_panelRecord), 0, sizeof(GsTexture));
  g_panelWord = LoadGsTextureFromFileData(image, size, g_panelRecord, kLoadingPanelTextureId);
}

void ReleaseLoadingPanelTexture() {
  if (!g_panelRecord) return;
  ReleaseGsTexture(g_panelRecord);
  FreeGameMemory(g_panelRecord);
  g_panelRecord = nullptr;
}

bool IsLoadingPanelTextureLoaded() { return g_panelRecord != nullptr; }

void AnimateLoadingPanel() {
  ++g_counter;
  std::uint8_t* block = g_blocks[HudParity()];
  // The counter has already grown, so the animation keeps time even when this parity has no block.
  if (!block) return;
  const int c = g_counter;
  // The frame changes column every 3 steps and row every 12, repeating after 48. At counter 25, 25
  // / 3 % 4 is column 0 and 25 / 12 % 4 is row 2, so the patch starts at (16, 56).
  PlaceHudSprite(Sprite(block, kLoadingPanelFrameSprite), kPanelX, kPanelY, kPanelWidth,
                 kPanelHeight, (c / 3 % 4) * kSheetCellWidth + kFrameInsetX,
                 (c / 12 % 4) * kSheetCellHeight + kFrameInsetY,
                 kSheetCellWidth - 2 * kFrameInsetX, kSheetCellHeight - 2 * kFrameInsetY,
                 kLoadingPanelSheetWidth, kLoadingPanelSheetHeight, true);
  // The row cells run faster, with a column every 2 steps and a row every 8: counter 25 gives
  // column 0, row 3. All eight show the same cell and together span the panel's 320 units.
  for (int i = 0; i < kLoadingPanelRowCells; ++i)
    PlaceHudSprite(Sprite(block, kLoadingPanelFirstRowCell + i), kPanelX + i * kCellWidth, kPanelY,
                   kCellWidth, kPanelHeight, (c / 2 % 4) * kSheetCellWidth,
                   (c / 8 % 4) * kSheetCellHeight, kSheetCellWidth, kSheetCellHeight,
                   kLoadingPanelSheetWidth, kLoadingPanelSheetHeight, true);
  // The upload goes ahead of the block whose picture sprite samples it.
  if (g_panelRecord) AppendGsTextureUpload(CurrentPacketList(), g_panelRecord);
  AppendHudBlock(block, kBlockQuadwords);
  if (DemoBattle()) {
    UpdateDemoLabel();
    DrawDemoLabel();
  }
}

int GetLoadingPanelCounter() { return g_counter; }
void SetLoadingPanelCounter(int counter) { g_counter = counter; }

namespace {
// The stage pictures hand their loading picture to the panel.
[[maybe_unused]] const bool g_loadingPictureHooksSet = [] {
  // Runs during static initialisation, so the hooks are set without any call from the program.
  LoadingPictureHooks hooks;
  hooks.set = LoadLoadingPanelTexture;
  hooks.release = ReleaseLoadingPanelTexture;
  SetLoadingPictureHooks(hooks);
  return true;
}();
}  // namespace

const std::uint8_t* GetLoadingPanelBlock(int parity) { return g_blocks[parity & 1]; }

const std::uint8_t* GetLoadingPanelSprite(int parity, int index) {
  std::uint8_t* block = g_blocks[parity & 1];
  // Valid indices are 0 to 9; anything else, or a parity without a block, gives null.
  if (!block || index < 0 || index >= kSpriteCount) return nullptr;
  return Sprite(block, index);
}
