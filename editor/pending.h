// Stand-ins for the edit-officer model and the officer creation screens; the screens' stand-ins
// are the specs of edit_screens.h, defined in pending.cpp.
#pragma once
#include <cstdint>

#include "render/model_roster.h"

// --- The edit officer's battle model until the preview models are built: the record, and its
// operations noted "InitEditOfficerModel <body type>", "LoadEditOfficerModelParts",
// "BuildEditOfficerModel" and "FreeEditOfficerModel". Init stores the body type and the codes
// and sets the in-use flag; Free clears it for a model in use (and is not noted otherwise).
struct DrawNode;
struct EditOfficerModel {
  OfficerModelSlot parts[4];
  std::uint8_t partCodes[4];
  std::int32_t bodyType;
  std::int32_t inUse;
  DrawNode* nodes[4];
};
void InitEditOfficerModel(EditOfficerModel* model, int bodyType, const std::uint8_t codes[4]);
void LoadEditOfficerModelParts(EditOfficerModel* model);
void BuildEditOfficerModel(EditOfficerModel* model);
void FreeEditOfficerModel(EditOfficerModel* model);

// The edit officer's four part models drawn over a battle character until the preview models
// are built: noted "DrawEditOfficerModel <character> <colour>".
void DrawEditOfficerModel(int character, int colour);

// --- The officer creation screens' choices until those screens are built: settable answers
// read by the officer save (all zero and an empty name unless a test sets them).
struct EditOfficerChoices {
  int slot;
  char name[9];
  int gender;
  int colour;
  std::uint8_t parts[4];
  int typeOfficer;
  int typeClass;
  int bonusMask;
  int zeroByte;
  int extraValue;
};
extern EditOfficerChoices g_EditOfficerChoices;
int GetEditSlot();
const char* GetEnteredOfficerName();
int GetEditGender();
int GetEditColour();
int GetEditPart(int part);
int GetEditTypeOfficer();
int GetEditTypeClass();
int GetEditBonusMask();
int GetEditZeroByte();
int GetEditExtraValue();
