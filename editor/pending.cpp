// Stand-ins until the officer creation screens (2..8) and the battle's drawing of the edit-officer
// model are built: the screens are empty, and the officer choices are settable answers.
#include "editor/pending.h"

#include <string>

#include "core/stand_in_calls.h"
#include "editor/edit_screens.h"

namespace {

EditScreen* CreateEmptyScreen(EditScreen* out) {
  *out = {};
  return out;
}

}  // namespace

const EditScreenSpec kSlotListScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kOfficerNameScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kGenderScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kLooksScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kFightingTypeScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kOfficerSavePromptScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kOfficerReviewScreen = {CreateEmptyScreen, 0, nullptr};

void DrawEditOfficerModel(int character, int colour) {
  NoteStandInCall("DrawEditOfficerModel " + std::to_string(character) + " " +
                  std::to_string(colour));
}

EditOfficerChoices g_EditOfficerChoices = {};
int GetEditSlot() { return g_EditOfficerChoices.slot; }
const char* GetEnteredOfficerName() { return g_EditOfficerChoices.name; }
int GetEditGender() { return g_EditOfficerChoices.gender; }
int GetEditColour() { return g_EditOfficerChoices.colour; }
int GetEditPart(int part) { return part >= 0 && part < 4 ? g_EditOfficerChoices.parts[part] : 0; }
int GetEditTypeOfficer() { return g_EditOfficerChoices.typeOfficer; }
int GetEditTypeClass() { return g_EditOfficerChoices.typeClass; }
int GetEditBonusMask() { return g_EditOfficerChoices.bonusMask; }
int GetEditZeroByte() { return g_EditOfficerChoices.zeroByte; }
int GetEditExtraValue() { return g_EditOfficerChoices.extraValue; }
