// Stand-ins until the mode screens are built.
#include "screens/pending.h"

#include "core/stand_in_calls.h"

namespace {
bool g_modeScreenTexture = false;
}

bool HasModeScreenTexture() { return g_modeScreenTexture; }
void CreateModeScreenTexture() {
  NoteStandInCall("CreateModeScreenTexture");
  g_modeScreenTexture = true;
}
void ReleaseModeScreenTexture() {
  NoteStandInCall("ReleaseModeScreenTexture");
  g_modeScreenTexture = false;
}
void ReleaseModeScreenModel() { NoteStandInCall("ReleaseModeScreenModel"); }
void FreeBattlefieldMap() { NoteStandInCall("FreeBattlefieldMap"); }
