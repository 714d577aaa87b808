// Stand-ins until the menus are built: every screen returns at once.
#include "ui/pending.h"

#include <string>

#include "core/stand_in_calls.h"

std::int32_t g_LastTypedChar;

int RunEditModeEntry() {
  NoteStandInCall("RunEditModeEntry");
  return 0;
}
int RunEncyclopediaEntry() {
  NoteStandInCall("RunEncyclopediaEntry");
  return 0;
}
