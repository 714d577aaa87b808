// Stand-ins until the UI toolkit, the menus and save data are built: no texts yet, and
// every screen returns at once.
#include "ui/pending.h"

#include <cstdlib>
#include <string>

#include "core/stand_in_calls.h"

const char* const g_UiMessages[557] = {};
std::int32_t g_LastTypedChar;

void InitSaveDataTask() { NoteStandInCall("InitSaveDataTask"); }
void ResetSaveData() { NoteStandInCall("ResetSaveData"); }
void LockSaveFile(int lock) { NoteStandInCall("LockSaveFile " + std::to_string(lock)); }
void LoadUiTextureSets() { NoteStandInCall("LoadUiTextureSets"); }
void ReleaseUiTextureSets() { NoteStandInCall("ReleaseUiTextureSets"); }
void InitFontGlyphs() { NoteStandInCall("InitFontGlyphs"); }
void InitMessageWindow() { NoteStandInCall("InitMessageWindow"); }
void InitPopupWindow() { NoteStandInCall("InitPopupWindow"); }
void InitHelpBar() { NoteStandInCall("InitHelpBar"); }
void ResetSoundConfig() { NoteStandInCall("ResetSoundConfig"); }
void ApplySeVolume() { NoteStandInCall("ApplySeVolume"); }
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
void SetOptionsDisplayIndex(int slot) {
  NoteStandInCall("SetOptionsDisplayIndex " + std::to_string(slot));
}
void SetOptionsFlag144(int on) { NoteStandInCall("SetOptionsFlag144 " + std::to_string(on)); }
void SetPlayerOptionByte(int player, int value) {
  NoteStandInCall("SetPlayerOptionByte " + std::to_string(player) + " " + std::to_string(value));
}
void LayoutLabelText(void*, int, int, int, std::uint32_t, int, int, int, const char*) {}
