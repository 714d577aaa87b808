// Stand-ins until the rest of the UI toolkit, the menus and the save task are built: every
// screen returns at once.
#include "ui/pending.h"

#include <cstdlib>
#include <string>

#include "core/stand_in_calls.h"

std::int32_t g_LastTypedChar;

void InitSaveDataTask() { NoteStandInCall("InitSaveDataTask"); }
void LockSaveFile(int lock) { NoteStandInCall("LockSaveFile " + std::to_string(lock)); }
void LoadUiTextureSets() { NoteStandInCall("LoadUiTextureSets"); }
void ReleaseUiTextureSets() { NoteStandInCall("ReleaseUiTextureSets"); }
void InitMessageWindow() { NoteStandInCall("InitMessageWindow"); }
void InitPopupWindow() { NoteStandInCall("InitPopupWindow"); }
void InitHelpBar() { NoteStandInCall("InitHelpBar"); }
int RunTitleScreen(int previousMode, int runnerResult) {
  NoteStandInCall("RunTitleScreen " + std::to_string(previousMode) + " " +
                  std::to_string(runnerResult));
  return StandInResult("RunTitleScreen");
}
int RunEditModeEntry() {
  NoteStandInCall("RunEditModeEntry");
  return 0;
}
int RunEncyclopediaEntry() {
  NoteStandInCall("RunEncyclopediaEntry");
  return 0;
}
int RunSettingsMenuEntry() {
  NoteStandInCall("RunSettingsMenuEntry");
  return 0;
}
void RunOnlineErrorHalt() {
  NoteStandInCall("RunOnlineErrorHalt");
  std::exit(0);
}
