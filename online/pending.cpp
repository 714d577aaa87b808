// Stand-in until the online screens are built.
#include "online/pending.h"

#include <string>

#include "core/stand_in_calls.h"
#include "ui/main_menu.h"

int RunOnlineFlow(int previousMode) {
  NoteStandInCall("RunOnlineFlow " + std::to_string(previousMode));
  return RunMainMenu(previousMode);
}
