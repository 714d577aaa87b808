// The save task: loading and saving as a frame-driven step machine. A screen starts a task of a
// kind and calls RunSaveDataTask once per frame, drawing the message window and ending the frame
// itself, until the task reports 1 (done) or -1 (failed or cancelled). The task asks its
// questions and shows its texts in the message window, reads or writes the save file, and
// installs what it read or wrote as the working and backup save records. Also the start-up check
// after the login and the title screen's free-space notice. Main thread only.
#pragma once
#include <cstdint>

#include "platform/base/types.h"
#include "save/save_record.h"

// Task kinds; 1..7 are saves and pass their kind and argument to BuildSaveImage.
enum SaveTaskKind : std::int32_t {
  kSaveTaskLoad = 0,
  kSaveTaskSave = 1,
  kSaveTaskNewStory = 2,  // argument: the story file
  kSaveTaskNoSuspend = 3,
  kSaveTaskSave4 = 4,
  kSaveTaskSuspend = 5,
  kSaveTaskSave6 = 6,
  kSaveTaskTeamChanged = 7,  // argument: the bodyguard team
  kSaveTaskStartUpCheck = 8,
  kSaveTaskIdle = 9,
};

inline constexpr int kSaveStepPrompt = 20;
inline constexpr int kSaveStepFinished = 22;
inline constexpr int kSaveNoMessage = 33;
// Progress texts stay up for more than this.
inline constexpr std::uint32_t kSaveMessageMs = 1005;

struct SaveTask {
  std::int32_t kind;
  std::int32_t step;        // 0..22
  std::int32_t yesStep;     // taken when a question is answered yes
  std::int32_t noMessage;   // shown when it is answered no
  std::int32_t promptKind;  // 1 button wait, 0 yes/no question
  std::int32_t pad;
  std::int32_t argument;
  std::uint8_t windowOpen;   // the task opened the message window
  std::uint8_t noticeShown;  // a result notice that ends the task was shown
  std::uint8_t cancelled;
  std::uint8_t success;
};

// I/O states and operations.
inline constexpr int kSaveIoPending = 0, kSaveIoDone = 1, kSaveIoReady = 3;
inline constexpr int kSaveIoDiskTest = 0, kSaveIoNone = 8, kSaveIoIdle = 9;
// I/O errors.
inline constexpr int kSaveErrorSeek = 1, kSaveErrorRead = 2, kSaveErrorWrite = 3;

struct SaveIo {
  std::int32_t state;
  std::int32_t operation;
  HANDLE file;
  std::int32_t error;
};

extern SaveTask g_SaveTask;
extern SaveIo g_SaveIo;
extern std::uint8_t g_SaveTaskQuiet;
extern std::uint8_t g_SaveTaskUsePrebuilt;
extern std::uint8_t g_SaveDiskOk;
extern SaveRecord g_SaveFileImage;

// At game start: an idle task that is never run.
void InitSaveDataTask();
void StartSaveDataTask(int kind, int pad, int argument, int quiet, int usePrebuilt);
// 0 while running, 1 when done with success, -1 otherwise.
int RunSaveDataTask();
// The text of a task message: 0..13 the help lines 82..95, 14 on the save messages.
const char* GetSaveTaskMessage(int n);

// Modal: loads the save file after the login; a valid one replaces the start-up preset.
void RunSaveDataCheckAtStart();
// Each time the title screen goes on: remembers that there is room, or says there is none (or
// that there is no save folder: then on standard error, and the prompt without the disk).
void CheckSaveDiskAtTitle();
// Modal: there is no room to save; starting anyway or quitting.
void ShowDiskFullStartPrompt();
// Modal: the game cannot save (because the disk is full, when `diskFull`); starting anyway or
// quitting.
void ShowStartPrompt(bool diskFull);
