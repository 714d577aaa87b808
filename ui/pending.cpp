// Stand-ins until the menus are built: every screen returns at once.
#include "ui/pending.h"

#include <string>

#include "core/stand_in_calls.h"

std::int32_t g_LastTypedChar;

int RunEncyclopediaEntry() {
  NoteStandInCall("RunEncyclopediaEntry");
  return 0;
}
