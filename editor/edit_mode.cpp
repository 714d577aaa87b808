/*
 * Runs the officer and bodyguard editor as one modal loop: each pass calls the current screen's
 * update, then PresentEditFrame steps and draws a frame. A screen change swaps the core's three
 * callback pointers for the transition's own, which carry both screens through their fades and
 * install the new screen's callbacks once neither is fading. Screens share the core, the
 * transition record and the work areas, so InitEditMode must succeed before the machine is used.
 * ReleaseEditMode undoes the entry from whatever point it reached, after a failure as well as at
 * the end. Prompts run frames themselves, nested inside their caller.
 */
#include "editor/edit_mode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/bgm_requests.h"
#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "battle/flow/hud/loading_screen_thread.h"
#include "core/app_view.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/mode_trace.h"
#include "editor/edit_preview.h"
#include "editor/edit_screens.h"
#include "editor/name_keyboard.h"
#include "effects/core/screen_fade.h"
#include "platform/d3dx/d3dx9tex.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

EditCore* g_EditCore = nullptr;
EditTransition* g_EditTransition = nullptr;

// The index is the screen number that GoToEditScreen, screenState and g_screenWork use, so the
// order must not change on its own. Entry 0, the leave screen, is also the one the mode starts
// from.
const EditScreenSpec* g_EditScreenTable[kEditScreenCount] = {
    &kLeaveScreen,           &kTopMenuScreen,
    &kSlotListScreen,        &kOfficerNameScreen,
    &kGenderScreen,          &kLooksScreen,
    &kFightingTypeScreen,    &kOfficerSavePromptScreen,
    &kOfficerReviewScreen,   &kTeamListScreen,
    &kBodyguardTypeScreen,   &kTeamNameScreen,
    &kMemberNamesScreen,     &kBodyguardSavePromptScreen,
    &kBodyguardReviewScreen,
};

namespace {

// Indexed by screen number. Entry 0 stays null because the loops that allocate and initialise
// start at 1. The pointers live outside the core, so ReleaseEditMode can still free them when the
// core was never allocated.
void* g_screenWork[kEditScreenCount] = {};
// Set once the entry has started the loading-screen thread and until it stopped it.
bool g_loadingThread = false;
// This flag and g_movieOpen record what the entry has taken, so that ReleaseEditMode gives back
// just that after a failure halfway.
bool g_stagePictures = false;
bool g_movieOpen = false;
// Static because GoToEditScreen keeps only the pointer, and Enter reads it in a later frame.
std::int32_t g_startData = 1;

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// Also zeroes both lengths and the overlap, so times set for one change do not carry over to the
// next. Without a new SetTransitionTimes the next change is a plain cut, and Enter is not called.
void ClearTransition() {
  EditTransition& t = *g_EditTransition;
  std::memset(static_cast<void*>(&t), 0, sizeof t);
  // Zero is a real screen, the leave screen, so an empty half needs its own number.
  t.from.screen = t.to.screen = kEditNoScreen;
}

// The bound is the size of screenState, not of the screen table: 15, the running transition, has a
// slot, while kEditNoScreen (16) is refused.
bool ValidScreen(int screen) { return screen >= 0 && screen < 16; }

// Keeps the core's update pointer on a function that does nothing, so neither screen takes input
// while they fade.
void TransitionUpdate() {}

// The to half's turn has come once the from counter reached the fade-out less the overlap.
bool ToHalfsTurn() {
  const EditTransition& t = *g_EditTransition;
  return t.from.counter >= t.from.length - t.overlap;
}

// Advances the leaving half, then the entering one. With times 16, 16 and overlap 0, the old
// screen steps at counters 1 to 16; the new one starts in the frame that reaches 16, and the 17th
// frame makes the old one idle. An overlap of 4 would start the new one at 12.
void TransitionStep() {
  EditTransition& t = *g_EditTransition;
  EditCore& core = *g_EditCore;
  if (ValidScreen(t.from.screen) && core.screenState[t.from.screen] == kEditScreenLeaving) {
    if (++t.from.counter > t.from.length) {
      core.screenState[t.from.screen] = kEditScreenIdle;
      // Pulled back to the length so that ToHalfsTurn stays true and readers of the counter never
      // see a value past the end.
      t.from.counter = t.from.length;
    } else if (t.from.callbacks.Step) {
      t.from.callbacks.Step();
    }
  }
  if (!ToHalfsTurn() || !ValidScreen(t.to.screen)) return;
  if (!t.toStarted) {
    t.toStarted = 1;
    // A fade-in of 0 frames skips Enter: the increment below then takes the counter to 1, past the
    // length, and the screen is active in this same step.
    if (t.to.counter == 0 && t.to.length != 0 && t.to.callbacks.Enter)
      t.to.callbacks.Enter(t.to.data);
  }
  if (core.screenState[t.to.screen] == kEditScreenEntering && ++t.to.counter > t.to.length) {
    core.screenState[t.to.screen] = kEditScreenActive;
    t.to.counter = t.to.length;
  }
  if (t.to.callbacks.Step) t.to.callbacks.Step();
}

// Draws the halves, then hands over to the new screen once neither is fading. The handover sits in
// the draw pass, after this frame's step, so the new screen's Update first runs in the next frame.
// A finished mode hands over at once, even in the middle of a fade.
void TransitionDraw() {
  EditTransition& t = *g_EditTransition;
  EditCore& core = *g_EditCore;
  const bool fromLeaving =
      ValidScreen(t.from.screen) && core.screenState[t.from.screen] == kEditScreenLeaving;
  const bool toEntering =
      ValidScreen(t.to.screen) && core.screenState[t.to.screen] == kEditScreenEntering;
  if (fromLeaving && t.from.callbacks.Draw) t.from.callbacks.Draw();
  if (t.toStarted && t.to.callbacks.Draw) t.to.callbacks.Draw();
  if (!core.finished && (fromLeaving || toEntering)) return;
  // Copied first, because ClearTransition wipes the record that holds these callbacks.
  const EditScreen to = t.to.callbacks;
  // Each screen as it becomes the active one, as the game modes name their steps.
  TraceMode("edit screen: %d\n", t.to.screen);
  core.currentScreen = t.to.screen;
  core.update = to.Update;
  core.step = to.Step;
  core.draw = to.Draw;
  // Cleared before Activate, so anything Activate sets up in the transition record is kept.
  ClearTransition();
  if (to.Activate) to.Activate(0);
}

// The preview's bodies are drawn on the device before the frame's packets run: the backdrop
// lies at the far plane (depth 0), so that the depth test keeps them in front of it.
constexpr std::uint32_t kBackdropDepth = 0;

// Fills both parity blocks once; PresentEditFrame then only appends the one for the current frame.
// The sprite refers to the movie's texture word, so the packets need no rebuilding as the picture
// changes.
void BuildBackground() {
  for (auto& block : g_EditCore->background) {
    BeginMenuSprites(&block);
    std::uint8_t* p = block.sprites[block.count++];
    BuildTexturedSpritePacket(p, GetTextureWordLow(kMovieTextureWord),
                              GetTextureWordHigh(kMovieTextureWord), 0, 0, kBackdropDepth, 640, 448,
                              0, 0, 640, 448, kBlendAlpha, 1, 640, 448, true, false);
    p[kPacketAlphaAt] = 128;
  }
}

// Member 0 of the archive is a pack of the images; every member is checked against the file.
bool UploadEditImages() {
  EditCore& core = *g_EditCore;
  const std::size_t bytes = core.archiveBytes;
  if (GetPackMemberCount(core.archive, bytes) < 1) return false;
  const void* images = GetPackMemberData(core.archive, bytes, 0);
  // Member sizes come in blocks of 16 bytes, so 3 blocks give 48 bytes.
  const std::size_t imagesBytes = std::size_t{GetPackMemberBlocks(core.archive, bytes, 0)} * 16;
  if (!images || GetPackMemberCount(images, imagesBytes) < kEditImageCount) return false;
  PackMemberWalk walk(images, imagesBytes);
  for (int i = 0; i < kEditImageCount; ++i) {
    std::size_t size = 0;
    const void* image = walk.Member(static_cast<std::uint32_t>(i), &size);
    D3DXIMAGE_INFO info{};
    // An image whose header cannot be read does not fail the entry; its width and height stay 0
    // from the zeroed core.
    if (image &&
        SUCCEEDED(D3DXGetImageInfoFromFileInMemory(image, static_cast<UINT>(size), &info))) {
      core.imageWidth[i] = static_cast<std::int32_t>(info.Width);
      core.imageHeight[i] = static_cast<std::int32_t>(info.Height);
    }
  }
  LoadPackGsTextures(images, imagesBytes, 0, kEditImageCount, core.textures, kEditTextureBlock);
  return true;
}

bool TakeScreenWork() {
  for (int n = 1; n < kEditScreenCount; ++n) {
    const EditScreenSpec* spec = g_EditScreenTable[n];
    if (!spec || spec->workBytes == 0) continue;
    g_screenWork[n] = AllocGameMemory(16, spec->workBytes);
    // Areas allocated before the failure stay in g_screenWork, where ReleaseEditMode finds them.
    if (!g_screenWork[n]) return false;
    std::memset(g_screenWork[n], 0, spec->workBytes);
  }
  return true;
}

// Makes screen 0 current without a transition, so that the first GoToEditScreen has a screen to
// leave. Needs the core and the work areas; the transition record is not touched.
void InitEditScreens() {
  EditCore& core = *g_EditCore;
  EditScreen screen0{};
  if (g_EditScreenTable[0] && g_EditScreenTable[0]->create) g_EditScreenTable[0]->create(&screen0);
  core.currentScreen = 0;
  core.previousScreen = 0;
  core.update = screen0.Update;
  core.step = screen0.Step;
  core.draw = screen0.Draw;
  core.poseReset = core.review = core.finished = 0;
  core.pulse = 0;
  std::fill(std::begin(core.screenState), std::end(core.screenState), kEditScreenIdle);
  BuildBackground();
  InitStepPanel(&core.panel);
  core.sidePictureImage = -1;
  for (int n = 1; n < kEditScreenCount; ++n) {
    const EditScreenSpec* spec = g_EditScreenTable[n];
    if (spec && spec->initWork && g_screenWork[n]) spec->initWork(g_screenWork[n]);
  }
}

void StartEditScreens() {
  StartScreenFade(0, 16, 0);
  // A fade-out of 0 lets screen 1 begin in the first step; its fade-in takes 16 frames.
  SetTransitionTimes(0, 16, 0);
  g_startData = 1;
  GoToEditScreen(1, &g_startData);
}

int FailEntry(const char* what) {
  std::fprintf(stderr, "edit mode: %s; the mode is left\n", what);
  ReleaseEditMode();
  return -1;
}

}  // namespace

// --- entry and exit

int InitEditMode() {
  SetKeyboardCooperation(1);
  ResetMessageWindow();
  ResetHelpBar();
  LoadStageScreenTextures(kEditStageScreen);
  g_stagePictures = true;
  StartLoadingScreenThread();
  g_loadingThread = true;

  g_EditCore = static_cast<EditCore*>(AllocGameMemory(16, sizeof(EditCore)));
  if (!g_EditCore) return FailEntry("no memory for the core");
  // The zeroing also serves the failure path: ReleaseEditMode reads the archive pointer and the
  // textures even when the load below fails.
  std::memset(static_cast<void*>(g_EditCore), 0, sizeof *g_EditCore);
  const std::uint32_t file = kEditArchiveFile[CurrentAppView().assetQuality ? 1 : 0];
  g_EditCore->archive = LoadFileById(file);
  if (!g_EditCore->archive) return FailEntry("the edit archive cannot be read");
  g_EditCore->archiveBytes = GetFileSizeById(file);
  OpenMovieById(kEditMovieFile, 1);
  g_movieOpen = true;
  if (!UploadEditImages()) return FailEntry("the edit archive does not hold its 19 pictures");
  if (!TakeScreenWork()) return FailEntry("no memory for the screens");

  g_EditTransition = static_cast<EditTransition*>(AllocGameMemory(16, sizeof(EditTransition)));
  if (!g_EditTransition) return FailEntry("no memory for the transitions");
  ClearTransition();
  if (!AllocNameKeyboard()) return FailEntry("no memory for the keyboard");
  if (!InitEditPreview()) return FailEntry("no memory for the preview");

  // Every step that can fail lies above. The loading screen keeps running until the queued reads
  // are done, and only then are the screens set up.
  BuildQueuedReadList();
  RunQueuedReads();
  WaitQueuedReads();
  StopLoadingScreenThread();
  g_loadingThread = false;

  InitEditModelPreview();
  InitEditScreens();
  ClearTransition();
  InitKeyboard();
  ResetPreviewTransforms();
  StartEditScreens();
  RequestBgmTrack(kEditMusicTrack, -1);
  return 0;
}

void ReleaseEditMode() {
  if (g_loadingThread) {
    StopLoadingScreenThread();
    g_loadingThread = false;
  }
  SetKeyboardCooperation(0);
  RequestBgmStop();
  // Two frames are flipped before anything is freed, since display packets point into the core and
  // the work areas.
  FlipAppFrame();
  FlipAppFrame();
  if (g_movieOpen) {
    CloseMovieBackground();
    g_movieOpen = false;
  }
  if (g_stagePictures) {
    ReleaseStageScreenTextures();
    g_stagePictures = false;
  }
  if (g_EditCore) {
    for (GsTexture& texture : g_EditCore->textures) ReleaseGsTexture(&texture);
    FreeGameMemory(g_EditCore->archive);
    FreeGameMemory(g_EditCore);
    g_EditCore = nullptr;
  }
  for (void*& work : g_screenWork) {
    FreeGameMemory(work);
    work = nullptr;
  }
  FreeGameMemory(g_EditTransition);
  g_EditTransition = nullptr;
  FreeNameKeyboard();
  FreeEditPreview();
}

void RunEditMode() {
  // A failed entry has already released everything, and g_EditCore is null by then.
  if (InitEditMode() != 0) return;
  while (!g_EditCore->finished) {
    if (g_EditCore->update) g_EditCore->update();
    PresentEditFrame();
  }
  ReleaseEditMode();
}

void PresentEditFrame() {
  EditCore& core = *g_EditCore;
  // Starts at 0 and moves in twos, so it stays even, from 0 to 94, and repeats every 48 frames.
  core.pulse = (core.pulse + 2) % 96;
  core.movieToggle ^= 1;
  // The toggle starts at 0, so the movie is asked for a new picture in the first frame and then in
  // every second one.
  if (core.movieToggle) RequestMovieFrameUpdate();
  if (core.step) core.step();
  StepScreenFade();
  UpdateMessageWindow();
  UpdateHelpBar();
  AppendMenuSprites(&core.background[Parity()]);
  if (core.draw) core.draw();
  DrawScreenFade();
  DrawMessageWindow();
  DrawHelpBar();
  FlipAppFrame();
}

// --- the machine

void GoToEditScreen(int screen, void* data) {
  EditCore& core = *g_EditCore;
  EditTransition& t = *g_EditTransition;
  if (screen < 0 || screen >= kEditScreenCount) return;
  if (ValidScreen(core.currentScreen)) core.screenState[core.currentScreen] = kEditScreenLeaving;
  t.from.screen = core.currentScreen;
  t.from.counter = 0;
  t.from.callbacks = {};
  // The old screen's callbacks are taken from the core before they are replaced below; Activate
  // and Enter stay null, as a leaving screen needs neither.
  t.from.callbacks.Update = core.update;
  t.from.callbacks.Step = core.step;
  t.from.callbacks.Draw = core.draw;
  core.previousScreen = core.currentScreen;
  core.screenState[screen] = kEditScreenEntering;
  t.to.screen = screen;
  t.to.counter = 0;
  t.to.callbacks = {};
  if (g_EditScreenTable[screen] && g_EditScreenTable[screen]->create)
    g_EditScreenTable[screen]->create(&t.to.callbacks);
  // Only the pointer is kept, so the data must live until the new screen's Enter has run, which
  // may be many frames later.
  t.to.data = data;
  t.toStarted = 0;
  core.currentScreen = kEditTransitionScreen;
  core.update = TransitionUpdate;
  core.step = TransitionStep;
  core.draw = TransitionDraw;
  ResetHelpBar();
}

void SetTransitionTimes(int fadeOutFrames, int fadeInFrames, int overlapFrames) {
  g_EditTransition->from.length = fadeOutFrames;
  g_EditTransition->to.length = fadeInFrames;
  g_EditTransition->overlap = overlapFrames;
}

int GetTransitionCounter(int half) {
  return half == 0 ? g_EditTransition->from.counter : g_EditTransition->to.counter;
}

int GetScreenState(int screen) {
  return ValidScreen(screen) ? g_EditCore->screenState[screen] : kEditScreenIdle;
}
void SetScreenState(int screen, int state) {
  if (ValidScreen(screen)) g_EditCore->screenState[screen] = state;
}
int GetPreviousScreen() { return g_EditCore->previousScreen; }
int GetCurrentEditScreen() { return g_EditCore->currentScreen; }
bool IsEditModeFinished() { return g_EditCore->finished != 0; }
void SetEditModeFinished() { g_EditCore->finished = 1; }
void SetReviewFlag(int on) { g_EditCore->review = on; }
bool IsReviewFlag() { return g_EditCore->review != 0; }
void SetPoseResetFlag(int on) { g_EditCore->poseReset = on; }
bool IsPoseResetFlag() { return g_EditCore->poseReset != 0; }
EditOfficerRecord* GetWorkingOfficer() { return &g_EditCore->officer; }
BodyguardTeamRecord* GetWorkingTeam() { return &g_EditCore->team; }

// Steps of 8 fit a fade of 16 frames: entering, counter 1 gives 8 and 16 gives 128; leaving, 4
// gives 96 and 16 gives 0. A fade-in of 8 frames would reach 64 and then jump to 128 on becoming
// active.
int EditScreenAlpha(int screen) {
  switch (GetScreenState(screen)) {
    case kEditScreenLeaving:
      return 128 - 8 * g_EditTransition->from.counter;
    case kEditScreenEntering:
      return 8 * g_EditTransition->to.counter;
    case kEditScreenActive:
      return 128;
    default:
      return 0;
  }
}

// Also null for a screen whose spec asks for no work bytes.
void* GetEditScreenWork(int screen) {
  return screen >= 1 && screen < kEditScreenCount ? g_screenWork[screen] : nullptr;
}

// --- prompts

bool RunEditPrompt() {
  if (!g_MessageWindow) return false;
  OpenMessageWindow(0);
  bool result = false;
  for (;;) {
    // Answers count only once the window is fully open; until then the loop just runs frames.
    if (GetMessageWindowState() == kWindowOpen) {
      const int answer = GetYesNoState();
      if (answer == kYesNoYes || answer == kYesNoNo) {
        result = answer == kYesNoYes;
        // Cleared so that the next prompt does not read this answer as its own.
        ClearYesNoState();
        break;
      }
      if (GetButtonWaitState() == kWaitPressed) {
        result = true;
        break;
      }
    }
    PresentEditFrame();
  }
  CloseMessageWindow(0);
  while (GetMessageWindowState() != kWindowClosed) PresentEditFrame();
  return result;
}

bool AskAbortCreation(int kind) {
  PlaySystemSound(4);
  const int rows = 2, columns = kind == 0 ? 12 : 14;
  // Columns and rows are 20 pixels each, and the window is centred on x = 320. Kind 0 gives x =
  // 180 and width 280; kind 1 gives x = 160 and width 320.
  SetupMessageWindow(20, 20, (600 - 20 * columns) / 2, (408 - 20 * rows) / 2 - 24, kEditPromptDepth,
                     20 * columns + 40, 20 * rows + 64);
  SetMessageWindowTextArea(20, 20, 20 * columns, 20 * rows);
  SetMessageWindowText(GetAbortMessage(kind));
  StartYesNoPrompt(0, 0, 1);
  return RunEditPrompt();
}

void ShowNameConflict(const char* name, int code) {
  if (code < 1 || code > 6) return;
  char text[256];
  // A null name is shown as empty, and text beyond 255 characters is cut.
  std::snprintf(text, sizeof text, GetEditMessage(code), name ? name : "");
  SetupMessageWindow(20, 20, 110, 140, kEditPromptDepth, 420, 144);
  SetMessageWindowTextArea(20, 20, 380, 80);
  SetMessageWindowText(text);
  StartButtonWait(0, 0);
}

int GetEditPulse() {
  // The even pulse makes this odd, from 1 to 95: pulse 0 gives 81, 46 and 48 both give 127, and 94
  // gives 81 again.
  const int a = (g_EditCore->pulse + 1) % 96;
  return a < 48 ? a + 80 : 176 - a;
}

const char* GetEditMessage(int n) {
  const int i = 375 + n;
  return i >= 0 && i < kUiMessageCount ? g_UiMessages[i] : "";
}
const char* GetAbortMessage(int kind) { return g_UiMessages[387 + (kind ? 1 : 0)]; }
const char* GetSaveFailMessage(int kind) { return g_UiMessages[389 + (kind ? 1 : 0)]; }

// --- pictures

std::uint64_t GetEditTextureWord(int image) {
  // Outside the mode, or for a bad image number, the caller gets the flat word instead of a
  // picture.
  if (!g_EditCore || image < 0 || image >= kEditImageCount) return kFlatTextureWord;
  return GetGsTextureTex0(&g_EditCore->textures[image], 0);
}
void BindEditTexture(int image) {
  if (!g_EditCore || image < 0 || image >= kEditImageCount) return;
  // A base block of 0, as in the zeroed core, means there is no texture to upload.
  if (g_EditCore->textures[image].baseBlock != 0)
    AppendGsTextureUpload(CurrentPacketList(), &g_EditCore->textures[image]);
}
int GetEditImageWidth(int image) {
  return g_EditCore && image >= 0 && image < kEditImageCount ? g_EditCore->imageWidth[image] : 0;
}
int GetEditImageHeight(int image) {
  return g_EditCore && image >= 0 && image < kEditImageCount ? g_EditCore->imageHeight[image] : 0;
}
