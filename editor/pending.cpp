// Stand-ins until the edit screens and the preview are built. Screen 1 is a plain menu whose
// cancel leaves for screen 0; screen 0 finishes the mode once active; the others are empty.
#include "editor/pending.h"

#include <string>

#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "editor/edit_screens.h"
#include "effects/core/screen_fade.h"

bool InitEditPreview() {
  NoteStandInCall("InitEditPreview");
  return true;
}
void InitEditModelPreview() { NoteStandInCall("InitEditModelPreview"); }
void ResetPreviewTransforms() { NoteStandInCall("ResetPreviewTransforms"); }
void FreeEditPreview() { NoteStandInCall("FreeEditPreview"); }

namespace {

EditScreen* CreateEmptyScreen(EditScreen* out) {
  *out = {};
  return out;
}

void LeaveScreenStep() {
  if (GetScreenState(0) == kEditScreenActive) SetEditModeFinished();
}
EditScreen* CreateLeaveScreen(EditScreen* out) {
  *out = {};
  out->Step = LeaveScreenStep;
  return out;
}

void TopMenuUpdate() {
  if (!(g_InputPressed & INPUT_CANCEL)) return;
  SetTransitionTimes(16, 0, 0);
  StartScreenFade(1, 16, 0);
  GoToEditScreen(0, nullptr);
}
EditScreen* CreateTopMenuScreen(EditScreen* out) {
  *out = {};
  out->Update = TopMenuUpdate;
  return out;
}

}  // namespace

const EditScreenSpec kLeaveScreen = {CreateLeaveScreen, 0, nullptr};
const EditScreenSpec kTopMenuScreen = {CreateTopMenuScreen, 0, nullptr};
const EditScreenSpec kSlotListScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kOfficerNameScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kGenderScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kLooksScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kFightingTypeScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kOfficerSavePromptScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kOfficerReviewScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kTeamListScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kBodyguardTypeScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kTeamNameScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kMemberNamesScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kBodyguardSavePromptScreen = {CreateEmptyScreen, 0, nullptr};
const EditScreenSpec kBodyguardReviewScreen = {CreateEmptyScreen, 0, nullptr};

void InitEditOfficerModel(EditOfficerModel* model, int bodyType, const std::uint8_t codes[4]) {
  NoteStandInCall("InitEditOfficerModel " + std::to_string(bodyType));
  for (int i = 0; i < 4; ++i) model->partCodes[i] = codes[i];
  model->bodyType = bodyType;
  model->inUse = 1;
}
void LoadEditOfficerModelParts(EditOfficerModel*) { NoteStandInCall("LoadEditOfficerModelParts"); }
void BuildEditOfficerModel(EditOfficerModel*) { NoteStandInCall("BuildEditOfficerModel"); }
void FreeEditOfficerModel(EditOfficerModel* model) {
  if (!model->inUse) return;
  NoteStandInCall("FreeEditOfficerModel");
  model->inUse = 0;
}

void DrawEditOfficerModel(int character, int colour) {
  NoteStandInCall("DrawEditOfficerModel " + std::to_string(character) + " " +
                  std::to_string(colour));
}
