/*
 * Runs the save, the load and the start-up check as step machines, advanced by one RunSaveDataTask
 * call a frame until it returns nonzero. In a call, an action function does the current step's
 * work (open, rewind, read, write) and, once PollIo reports ready, an advance function picks the
 * next step. Questions and notices divert to a prompt step, from which RunPrompt resumes or ends
 * the task. Images pass through g_SaveFileImage and are installed only after they verified or were
 * written. StartSaveDataTask must come first, as it resets this shared state.
 */
#include "ui/save_task.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/sound_front_end.h"
#include "battle/state/battle_end_image.h"
#include "battle/state/campaign_progress.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "platform/base/clock.h"
#include "platform/files/files.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "ui/file_select.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"

SaveTask g_SaveTask;
SaveIo g_SaveIo;
// Set when a task starts and cleared when it ends, so quiet holds for one task only.
std::uint8_t g_SaveTaskQuiet = 0;
std::uint8_t g_SaveTaskUsePrebuilt = 0;
// The result of the latest disk test; a save reads it to decide whether a new file can be made.
std::uint8_t g_SaveDiskOk = 0;
SaveRecord g_SaveFileImage;

namespace {

// Messages of the task.
constexpr int kMsgDataExists = 8, kMsgNoData = 9, kMsgSaveCancelled = 11, kMsgLoadCancelled = 12,
              kMsgSaving = 14, kMsgLoading = 15, kMsgSaveFailed = 17, kMsgSaved = 19,
              kMsgLoaded = 20, kMsgDamaged = 21, kMsgCreateNew = 24, kMsgOverwrite = 25,
              kMsgLoadWarning = 26, kMsgStartAnyway = 27, kMsgNoSaveInGame = 31, kMsgDiskFull = 32;

// When the loading or saving message went up; steps 18 and 14 measure their stay from it.
std::uint32_t g_MessageStart = 0;
// Keeps the read of step 18 and the write of step 14 to one run, though those steps repeat each
// frame while the message stands.
std::uint8_t g_OneShot = 0;
DWORD g_OpenError = ERROR_SUCCESS;  // of the last failed open of the temporary file
std::string g_WriteProblem;         // what kept the last save from being written

// The message window's text area inside its box: the same margin on both sides, so that lines
// wrap before the box's edge (a text area as wide as the box ran its lines onto the frame).
void SetInsetTextArea(int x, int y, int boxWidth, int boxHeight) {
  // The task's box of 440 x 196 with margins of 20 leaves 400 x 156 for text.
  SetMessageWindowTextArea(x, y, boxWidth - 2 * x, boxHeight - 2 * y);
}

// The task's window: its box and its text area.
void SetupTaskWindow() {
  SetupMessageWindow(20, 20, 100, 126, 0xFFFE, 440, 196);
  SetInsetTextArea(20, 20, 440, 196);
}

// A save that failed says what failed and where on standard error, shown or quiet.
void ReportSaveFailure(const std::string& why) {
  std::fprintf(stderr, "vl3: the game was not saved: %s\n", why.c_str());
}

void SetText(int a, int b = kSaveNoMessage) {
  std::string text = GetSaveTaskMessage(a);
  if (b != kSaveNoMessage) text += std::string("\n") + GetSaveTaskMessage(b);
  SetMessageWindowText(text.c_str());
}

void CloseFile() {
  // The handle is marked invalid after closing, so several steps and the task's end can call this
  // without closing it twice.
  if (g_SaveIo.file != INVALID_HANDLE_VALUE) CloseHandle(g_SaveIo.file);
  g_SaveIo.file = INVALID_HANDLE_VALUE;
}

// Both the load and the save start from the file's first byte.
void RewindSaveFile() {
  // A successful seek returns the new position, 0 here, so any other value is a failure. A missing
  // handle counts as one too, which is how a failed open reaches the later steps.
  if (g_SaveIo.file == INVALID_HANDLE_VALUE ||
      SetFilePointer(g_SaveIo.file, 0, nullptr, FILE_BEGIN) != 0)
    g_SaveIo.error = kSaveErrorSeek;
}

void RequestDiskTest() {
  g_SaveIo.operation = kSaveIoDiskTest;
  g_SaveIo.state = kSaveIoPending;
}

// A request costs two frames: it runs on the first poll and is ready on the second.
bool PollIo() {
  switch (g_SaveIo.state) {
    case kSaveIoPending:
      if (g_SaveIo.operation == kSaveIoDiskTest) g_SaveDiskOk = HasSaveDiskSpace(nullptr) ? 1 : 0;
      g_SaveIo.state = kSaveIoDone;
      return false;
    case kSaveIoDone:
      g_SaveIo.state = kSaveIoReady;
      return true;
    // With no request under way a step is ready at once and can advance in the frame it acted.
    default:
      return true;
  }
}

// Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps around to
// 0.
bool MessageTimeUp() { return timeGetTime() - g_MessageStart > kSaveMessageMs; }

// Shows a message that any answer dismisses; the task finishes after it, so a caller sets success
// or noticeShown to say how it ended.
void Notice(int message) {
  SetText(message);
  StartButtonWait(g_SaveTask.pad, 0);
  g_SaveTask.promptKind = 1;
  g_SaveTask.step = kSaveStepPrompt;
}

// Yes resumes the task at yesStep; no shows noMessage and ends it as cancelled.
void Ask(int a, int b, int yesStep, int noMessage) {
  SetText(a, b);
  StartYesNoPrompt(g_SaveTask.pad, 0, 0);
  g_SaveTask.yesStep = yesStep;
  g_SaveTask.noMessage = noMessage;
  g_SaveTask.promptKind = 0;
  g_SaveTask.step = kSaveStepPrompt;
}

void RunPrompt() {
  SaveTask& t = g_SaveTask;
  // The start-up check opens its window only here, so a start with nothing to report shows none.
  if (t.kind == kSaveTaskStartUpCheck && !t.windowOpen) {
    OpenMessageWindow(1);
    t.windowOpen = 1;
  }
  if (t.promptKind == 1) {
    // A final notice only waits for its button. The others, no data and disk full, go on testing
    // the disk below while they stand.
    if (t.success || t.noticeShown) {
      if (GetButtonWaitState() != kWaitPressed) return;
      ClearButtonWait();
      if (t.kind == kSaveTaskStartUpCheck) {
        CloseMessageWindow(1);
        t.windowOpen = 0;
      }
      t.step = kSaveStepFinished;
      return;
    }
    const bool ready = PollIo();
    // The button's state is kept until the request under way is through, so the task does not
    // finish in the middle of a test.
    if (GetButtonWaitState() != kWaitPressed) {
      if (ready) RequestDiskTest();
    } else if (ready) {
      ClearButtonWait();
      t.step = kSaveStepFinished;
    }
    return;
  }
  const bool ready = PollIo();
  const int answer = GetYesNoState();
  if (answer == kYesNoAsking) {
    if (ready) RequestDiskTest();
    return;
  }
  // An answer given during a disk test waits here; it is cleared only when it is acted on.
  if (!ready) return;
  ClearYesNoState();
  if (answer == kYesNoYes) {
    t.step = t.yesStep;
  } else {
    Notice(t.noMessage);
    // From the next frame on this sends RunPrompt down the final notice path, and the task returns
    // -1.
    t.noticeShown = 1;
    t.cancelled = 1;
  }
}

// ---- loads and the start-up check

void ReadAction() {
  switch (g_SaveTask.step) {
    case 0:
      RequestDiskTest();
      break;
    case 1:
      if (g_SaveIo.file == INVALID_HANDLE_VALUE) g_SaveIo.file = OpenSaveFileForRead();
      break;
    case 16:
      g_MessageStart = timeGetTime();
      g_OneShot = 0;
      SetText(kMsgLoading);
      break;
    case 17:
      RewindSaveFile();
      break;
    case 18:
      // A load stays on this step until its message time is up; without the flag it would read
      // again each frame, from the end of the file.
      if (!g_OneShot) {
        g_OneShot = 1;
        // The file is outside input: only exactly one record's size is read.
        LARGE_INTEGER size{};
        DWORD got = 0;
        if (!GetFileSizeEx(g_SaveIo.file, &size) ||
            size.QuadPart != static_cast<LONGLONG>(kSaveRecordSize) ||
            !ReadFile(g_SaveIo.file, &g_SaveFileImage, kSaveRecordSize, &got, nullptr) ||
            got != kSaveRecordSize)
          g_SaveIo.error = kSaveErrorRead;
      }
      break;
    case 19:
      CloseFile();
      break;
    default:
      break;
  }
}

// A read image is installed only when it was read whole and verifies. When the save file fails
// its check and its backup passes, the backup is installed in its place (and said so).
bool InstallReadImage() {
  // An earlier seek or read error counts like a failed check. The backup is read into the same
  // image, so the install below serves both.
  if (g_SaveIo.error != 0 || !VerifySaveImage(&g_SaveFileImage)) {
    std::string backup;
    if (!ReadSaveBackup(&g_SaveFileImage, &backup)) return false;
    std::fprintf(stderr, "vl3: the save file %s is damaged; its backup %s was loaded instead\n",
                 BuildSaveFilePath().c_str(), backup.c_str());
  }
  // The record goes in first, then its options are applied.
  LoadSaveDataImage(&g_SaveFileImage);
  ApplySaveOptions();
  return true;
}

void AdvanceLoad() {
  SaveTask& t = g_SaveTask;
  switch (t.step) {
    case 0:
      t.step = 1;
      break;
    case 1:
      if (g_SaveIo.file == INVALID_HANDLE_VALUE)
        Notice(kMsgNoData);
      else
        Ask(kMsgLoadWarning, kSaveNoMessage, 16, kMsgLoadCancelled);
      break;
    case 16:
    case 17:
      ++t.step;
      break;
    case 18:
      // The read was done on this step's first frame; the rest is waiting, so that the message can
      // be read.
      if (MessageTimeUp()) t.step = 19;
      break;
    case 19:
      if (InstallReadImage()) {
        // Success is set before the notice, since RunPrompt takes it as the sign of a final one.
        t.success = 1;
        Notice(kMsgLoaded);
      } else {
        t.noticeShown = 1;
        Notice(kMsgDamaged);
      }
      break;
    default:
      t.step = kSaveStepFinished;
      break;
  }
}

void AdvanceStartUpCheck() {
  SaveTask& t = g_SaveTask;
  switch (t.step) {
    case 0:
      t.step = 1;
      break;
    case 1:
      // No save file is no fault at start-up: the task ends with -1 but leaves noticeShown at 0,
      // which tells it from a damaged file.
      t.step = g_SaveIo.file == INVALID_HANDLE_VALUE ? kSaveStepFinished : 16;
      break;
    case 16:
      t.step = 17;
      break;
    case 17:
      // After a failed seek there is nothing to read; step 19 sees the error and turns to the
      // backup.
      t.step = g_SaveIo.error == kSaveErrorSeek ? 19 : 18;
      break;
    case 18:
      t.step = 19;
      break;
    case 19:
      if (InstallReadImage()) {
        t.success = 1;
        t.step = kSaveStepFinished;
      } else {
        t.noticeShown = 1;
        Notice(kMsgDamaged);
      }
      break;
    default:
      t.step = kSaveStepFinished;
      break;
  }
}

// ---- saves

void WriteImage() {
  if (g_SaveTaskUsePrebuilt)
    std::memcpy(&g_SaveFileImage, &g_BattleEndSaveImage, sizeof g_SaveFileImage);
  else
    BuildSaveImage(g_SaveTask.kind, &g_SaveFileImage, g_SaveTask.argument);
  // Sealed last, after the image has its final content, as the check block has to match it.
  SealSaveImage(&g_SaveFileImage);
  const HANDLE temp = g_SaveIo.file;
  // The handle leaves g_SaveIo before it is handed on, so the CloseFile calls of step 15 and of
  // the task's end cannot close it again.
  g_SaveIo.file = INVALID_HANDLE_VALUE;
  if (g_SaveIo.error != 0) {
    // The temporary file was not made or not rewound: nothing is written.
    g_WriteProblem = temp == INVALID_HANDLE_VALUE ? SaveOpenProblem(g_OpenError)
                                                  : "the temporary file cannot be rewound";
    if (temp != INVALID_HANDLE_VALUE) CloseHandle(temp);
    DiscardSaveTempFile();
    // Whatever failed earlier becomes a write error, the one AdvanceSave looks for at step 14. A
    // failed open, for instance, arrives here as a seek error.
    g_SaveIo.error = kSaveErrorWrite;
    return;
  }
  if (!CommitSaveFile(temp, &g_SaveFileImage, &g_WriteProblem)) g_SaveIo.error = kSaveErrorWrite;
}

// The temporary file opened for writing, the reason kept when it cannot be.
HANDLE OpenForWrite() {
  const HANDLE file = OpenSaveFileForWrite();
  // Taken at once, before another call can replace the code.
  if (file == INVALID_HANDLE_VALUE) g_OpenError = GetLastError();
  return file;
}

void WriteAction() {
  // Steps 0 and 1 test the disk and open the present file to measure it. A new file passes through
  // 3 to 11 first; an existing one goes straight to 12, where the file is opened for writing, then
  // rewound and written.
  switch (g_SaveTask.step) {
    case 0:
      RequestDiskTest();
      break;
    case 1:
      if (g_SaveIo.file == INVALID_HANDLE_VALUE) g_SaveIo.file = OpenSaveFileForRead();
      break;
    case 3:
      SetText(kMsgSaving);
      break;
    case 4:
      if (g_SaveIo.file == INVALID_HANDLE_VALUE) g_SaveIo.file = OpenForWrite();
      break;
    case 7:
    case 11:
    case 15:
      CloseFile();
      break;
    case 12:
      // The handle still open here may be the one that measured the old file; it must go before
      // the temporary file takes its place.
      CloseFile();
      g_SaveIo.file = OpenForWrite();
      g_MessageStart = timeGetTime();
      g_OneShot = 0;
      if (!g_SaveTaskQuiet) SetText(kMsgSaving);
      break;
    case 13:
      RewindSaveFile();
      break;
    case 14:
      if (!g_OneShot) {
        g_OneShot = 1;
        WriteImage();
      }
      break;
    default:
      break;
  }
}

// A save that cannot be made: said on standard error, and shown unless quiet; the task ends.
void FailSave(const std::string& why) {
  ReportSaveFailure(why);
  if (g_SaveTaskQuiet) {
    g_SaveTask.step = kSaveStepFinished;
  } else {
    // Marks the notice as final, so RunPrompt stops testing the disk and waits for the button.
    g_SaveTask.noticeShown = 1;
    Notice(kMsgSaveFailed);
  }
}

// A suspend asks when one is present and a new story when its slot is used; other kinds overwrite
// without a question.
bool OverwriteNeedsQuestion() {
  const SaveTask& t = g_SaveTask;
  if (t.kind == kSaveTaskSuspend && *IsSuspendPresent()) return true;
  return t.kind == kSaveTaskNewStory && IsCampaignRecordSlotUsed(GetStoryFile(t.argument));
}

void AdvanceSave() {
  SaveTask& t = g_SaveTask;
  const bool quiet = g_SaveTaskQuiet != 0;
  switch (t.step) {
    case 0:
      t.step = 1;
      break;
    case 1: {
      // Only a file of at least one record's size counts as an existing save; a shorter one is
      // treated like none.
      LARGE_INTEGER size{};
      if (g_SaveIo.file != INVALID_HANDLE_VALUE && GetFileSizeEx(g_SaveIo.file, &size) &&
          size.QuadPart >= static_cast<LONGLONG>(kSaveRecordSize)) {
        if (!quiet && OverwriteNeedsQuestion())
          Ask(kMsgDataExists, kMsgOverwrite, 12, kMsgSaveCancelled);
        else
          t.step = 12;
      } else if (g_SaveDiskOk) {
        if (quiet)
          t.step = 3;
        else
          Ask(kMsgNoData, kMsgCreateNew, 3, kMsgSaveCancelled);
      } else if (const std::string problem = SaveFolderProblem(); !problem.empty()) {
        // Not a full disk: there is no folder to save into.
        FailSave(problem);
      } else {
        std::string folder;
        GetSaveFolderPath(&folder);
        ReportSaveFailure("there is not enough room on the disk of " + folder);
        if (quiet)
          t.step = kSaveStepFinished;
        else
          Notice(kMsgDiskFull);
      }
      break;
    }
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
      // Each of these steps takes one frame, so a new file reaches step 12 nine frames after step
      // 3.
      ++t.step;
      break;
    case 14:
      // A quiet save waits out the same time, though it shows no message.
      if (!MessageTimeUp()) break;
      if (g_SaveIo.error == kSaveErrorWrite) {
        // Nothing was installed and the file is as it was.
        FailSave(g_WriteProblem);
      } else {
        t.step = 15;
      }
      break;
    case 15:
      // The live record takes the new image only now, with the file written, so a failed save
      // leaves it unchanged.
      LoadSaveDataImage(&g_SaveFileImage);
      if (t.kind == kSaveTaskNewStory) RefreshFileSelectAfterSave();
      t.success = 1;
      if (quiet)
        t.step = kSaveStepFinished;
      else
        Notice(kMsgSaved);
      break;
    default:
      t.step = kSaveStepFinished;
      break;
  }
}

bool IsReadKind(int kind) { return kind == kSaveTaskLoad || kind == kSaveTaskStartUpCheck; }

// One frame of a modal loop of this file.
void ModalFrame() {
  UpdateMessageWindow();
  DrawMessageWindow();
  UpdateSoundFrame(0);
  FlipAppFrame();
}

}  // namespace

const char* GetSaveTaskMessage(int n) {
  // Two tables form one numbering: 9 is g_HelpLines[91] and 21 is g_SaveMessages[7]. A number
  // outside both, or an empty entry, gives an empty text.
  const char* text = nullptr;
  if (n >= 0 && n < 14)
    text = g_HelpLines[82 + n];
  else if (n >= 14 && n - 14 < kSaveMessageCount)
    text = g_SaveMessages[n - 14];
  return text ? text : "";
}

void InitSaveDataTask() { StartSaveDataTask(kSaveTaskIdle, 0, 0, 0, 0); }

void StartSaveDataTask(int kind, int pad, int argument, int quiet, int usePrebuilt) {
  g_SaveTaskQuiet = quiet ? 1 : 0;
  // A task that ended without running to its end leaves no handle behind.
  CloseFile();
  // Must follow CloseFile, which needs the old handle that this overwrites.
  g_SaveIo = SaveIo{kSaveIoReady, kSaveIoIdle, INVALID_HANDLE_VALUE, 0};
  g_SaveTask = SaveTask{};
  g_SaveTask.kind = kind;
  g_SaveTask.pad = pad;
  g_SaveTask.argument = argument;
  g_SaveTask.yesStep = kSaveStepFinished;
  g_SaveTask.noMessage = kSaveNoMessage;
  // Neither a question (0) nor a notice (1) until Ask or Notice sets it.
  g_SaveTask.promptKind = 2;
  std::memset(&g_SaveFileImage, 0, sizeof g_SaveFileImage);
  g_SaveTaskUsePrebuilt = usePrebuilt ? 1 : 0;
}

// Returns 0 while the task runs, 1 on success and -1 otherwise, cancelled tasks included. Stop
// calling at the first nonzero result: a further call would open and close the window again for a
// task other than the start-up check.
int RunSaveDataTask() {
  SaveTask& t = g_SaveTask;
  if (t.kind != kSaveTaskStartUpCheck && !g_SaveTaskQuiet && !t.windowOpen) {
    SetupTaskWindow();
    OpenMessageWindow(1);
    t.windowOpen = 1;
  }
  if (t.step == kSaveStepPrompt) {
    RunPrompt();
  } else if (t.step != kSaveStepFinished) {
    // A request spans two frames, and the step's action must not run again on the second. At step
    // 0 the disk test is requested and run in the first frame, and step 1 is set in the second.
    if (g_SaveIo.state == kSaveIoReady) {
      if (IsReadKind(t.kind))
        ReadAction();
      else
        WriteAction();
    }
    if (PollIo()) {
      if (t.kind == kSaveTaskLoad)
        AdvanceLoad();
      else if (t.kind == kSaveTaskStartUpCheck)
        AdvanceStartUpCheck();
      else if (t.kind >= kSaveTaskSave && t.kind <= kSaveTaskTeamChanged)
        AdvanceSave();
      else
        t.step = kSaveStepFinished;
    }
  }
  // Checked after the step has run, so a task that finishes in this call also cleans up and
  // reports in it.
  if (t.step != kSaveStepFinished) return 0;
  if (t.windowOpen) {
    CloseMessageWindow(1);
    t.windowOpen = 0;
  }
  CloseFile();
  g_SaveTaskQuiet = 0;
  return t.success ? 1 : -1;
}

void RunSaveDataCheckAtStart() {
  g_SaveDiskOk = 0;
  SetAppClearColour(0, 0, 0);
  StartSaveDataTask(kSaveTaskStartUpCheck, 0, 0, 0, 0);
  ResetMessageWindow();
  SetupTaskWindow();
  int result = 0;
  while ((result = RunSaveDataTask()) == 0) {
    UpdateMessageWindow();
    DrawMessageWindow();
    FlipAppFrame();
  }
  // A notice without a cancel means a damaged file. The task's result is still -1, but saving is
  // possible if the disk has room.
  if (result == -1 && g_SaveTask.noticeShown && !g_SaveTask.cancelled && HasSaveDiskSpace(nullptr))
    g_SaveDiskOk = 1;
  ResetMessageWindow();
  FlipAppFrame();
  FlipAppFrame();
}

// The prompt comes only when there is no room now and no earlier test passed; a passed test keeps
// the title quiet.
void CheckSaveDiskAtTitle() {
  if (HasSaveDiskSpace(nullptr)) {
    g_SaveDiskOk = 1;
  } else if (!g_SaveDiskOk) {
    // A save folder that cannot be made is said as what it is, not as a full disk.
    const std::string problem = SaveFolderProblem();
    if (problem.empty()) {
      ShowDiskFullStartPrompt();
    } else {
      std::fprintf(stderr, "vl3: the game cannot be saved: %s\n", problem.c_str());
      ShowStartPrompt(false);
    }
  }
}

void ShowDiskFullStartPrompt() { ShowStartPrompt(true); }

void ShowStartPrompt(bool diskFull) {
  SetupMessageWindow(20, 20, 80, 118, 0xFFF0, 480, 212);
  SetInsetTextArea(20, 20, 480, 212);
  if (diskFull)
    SetText(kMsgDiskFull, kMsgStartAnyway);
  else
    SetText(kMsgStartAnyway);
  StartYesNoPrompt(0, 0, 0);
  // ModalFrame is handed over to keep window, sound and display going while the answer is awaited.
  const int answer = WaitForYesNoAnswer(ModalFrame);
  if (answer == kYesNoNo) SendCloseToMainWindow();

  OpenMessageWindow(0);
  SetText(kMsgNoSaveInGame);
  StartButtonWait(0, 0);
  for (;;) {
    // The mask is 0x210 for player 1 and the same bits 16 higher for player 2. Held buttons count,
    // so waiting for the open window keeps the press that answered the question from skipping this
    // message before it shows.
    if (GetMessageWindowState() == kWindowOpen && (g_InputHeld & 0x2100210u)) break;
    ModalFrame();
  }
  CloseMessageWindow(0);
}
