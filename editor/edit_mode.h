// The edit mode (mode 8): the officer and bodyguard editor. One modal loop over fifteen screens;
// each screen is a set of five callbacks (EditScreen) and a screen machine cross-fades between
// them. This file holds the mode's entry and exit, its frame, the machine, the core work area
// and the prompts every screen shares. How a screen plugs in is in edit_screens.h.
//
// The core, the transition record and every screen's work area come from the game heap, inside
// the game address space (display packets point into them). Main thread only.
#pragma once
#include <cstdint>

#include "core/draw/gs_textures.h"
#include "editor/edit_widgets.h"
#include "ui/menu_sprites.h"
#include "save/save_record.h"

inline constexpr int kEditScreenCount = 15;
// The current screen while a transition runs; and "no screen" in the transition's halves.
inline constexpr int kEditTransitionScreen = 15;
inline constexpr int kEditNoScreen = 16;
// Screen states.
inline constexpr int kEditScreenIdle = 0, kEditScreenLeaving = 1, kEditScreenActive = 2,
                     kEditScreenEntering = 3;

// The edit archive (a pack; member 0 is a pack of the 19 images), low and high asset quality.
inline constexpr std::uint32_t kEditArchiveFile[2] = {91, 2305};
inline constexpr int kEditImageCount = 19;
inline constexpr std::uint32_t kEditTextureBlock = 0x2300;
inline constexpr int kEditMovieFile = 110;
inline constexpr int kEditMusicTrack = 36;
// The stage whose loading pictures and second skin set the mode shows.
inline constexpr int kEditStageScreen = 97;
// Depth of the mode's prompts.
inline constexpr std::int32_t kEditPromptDepth = 0xFFC9;

// One screen: five callbacks (any may be null) and three words that stay zero.
//   Activate(flag) once the screen has become the active screen (flag 0); shows its help bar.
//   Enter(data)    once when it starts to fade in, with GoToEditScreen's data (not called for a
//                  fade-in of 0 frames).
//   Update()       each frame while it is the active screen: input and transitions.
//   Step()         each frame while active, entering or leaving, before the screen fade steps:
//                  animations and the screen's alpha (EditScreenAlpha).
//   Draw()         each frame while active, entering or leaving, after the background.
struct EditScreen {
  void (*Activate)(int flag);
  void (*Enter)(void* data);
  void (*Update)();
  void (*Step)();
  void (*Draw)();
  std::uint32_t reserved[3];
};

struct EditTransitionHalf {
  std::int32_t screen;  // kEditNoScreen when none
  std::int32_t counter;
  std::int32_t length;
  void* data;
  EditScreen callbacks;  // the from half keeps only Update, Step and Draw
};

struct EditTransition {
  EditTransitionHalf from, to;
  std::int32_t overlap;
  std::int32_t toStarted;  // the to half's turn has come
};

struct alignas(16) EditCore {
  EditStepPanel panel;
  MenuSpriteBlock<1> background[2];  // by frame parity: the movie over 640 x 448
  MenuSpriteBlock<1> sidePicture[2];
  std::int32_t sidePictureImage;
  std::int32_t currentScreen;
  std::int32_t previousScreen;
  std::int32_t poseReset;
  std::int32_t review;
  void (*update)();
  void (*step)();
  void (*draw)();
  std::int32_t pulse;  // 0..94, +2 a frame
  std::int32_t finished;
  std::int32_t movieToggle;
  void* archive;  // the edit archive's image (owned)
  std::uint32_t archiveBytes;
  GsTexture textures[kEditImageCount];
  std::int32_t imageWidth[kEditImageCount], imageHeight[kEditImageCount];
  EditOfficerRecord officer;
  BodyguardTeamRecord team;
  std::int32_t screenState[16];
};

// Null outside the mode.
extern EditCore* g_EditCore;
extern EditTransition* g_EditTransition;

// --- the mode
// The dispatcher's entry: returns once the leave screen has finished the mode, or at once
// (with a line on stderr) when the entry could not take what it needs.
void RunEditMode();
// The entry: 0, or -1 after a failure (everything taken so far is given back).
int InitEditMode();
// The exit: gives back everything the entry took (what it did not take is skipped).
void ReleaseEditMode();
// One frame of the mode; also run by prompts and save loops.
void PresentEditFrame();

// --- the machine
void GoToEditScreen(int screen, void* data);
void SetTransitionTimes(int fadeOutFrames, int fadeInFrames, int overlapFrames);
// The frame counter of the leaving (0) or entering (1) half.
int GetTransitionCounter(int half);
int GetScreenState(int screen);
void SetScreenState(int screen, int state);
int GetPreviousScreen();
int GetCurrentEditScreen();
bool IsEditModeFinished();
void SetEditModeFinished();
void SetReviewFlag(int on);
bool IsReviewFlag();
void SetPoseResetFlag(int on);
bool IsPoseResetFlag();
EditOfficerRecord* GetWorkingOfficer();
BodyguardTeamRecord* GetWorkingTeam();
// A screen's alpha from its state and the transition counters: leaving 128 - 8 x (from
// counter), entering 8 x (to counter), active 128, idle 0.
int EditScreenAlpha(int screen);

// --- shared prompts and values
// Runs the message window, set up by the caller, as a modal prompt: yes or a pressed button
// wait gives true, no gives false. Steps and draws go on meanwhile; no Update runs.
bool RunEditPrompt();
// Kind 0 officer, 1 bodyguard team: true when the player gives the creation up.
bool AskAbortCreation(int kind);
// Prepares the name-conflict notice (codes 1..6; others prepare nothing); the caller runs it.
void ShowNameConflict(const char* name, int code);
// The shared blink, 81..128 over 48 frames.
int GetEditPulse();
const char* GetEditMessage(int n);
const char* GetAbortMessage(int kind);
const char* GetSaveFailMessage(int kind);

// --- the edit archive's pictures
std::uint64_t GetEditTextureWord(int image);
// Appends the image's upload to the current list (before sprites that show it).
void BindEditTexture(int image);
int GetEditImageWidth(int image);
int GetEditImageHeight(int image);
