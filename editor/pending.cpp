// Stand-in until the battle's drawing of the edit-officer model is built.
#include "editor/pending.h"

#include <string>

#include "core/stand_in_calls.h"

void DrawEditOfficerModel(int character, int colour) {
  NoteStandInCall("DrawEditOfficerModel " + std::to_string(character) + " " +
                  std::to_string(colour));
}
