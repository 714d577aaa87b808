// Stand-ins for the battle's drawing of the edit-officer model and the officer creation
// screens; the screens' stand-ins are the specs of edit_screens.h, defined in pending.cpp.
#pragma once
#include <cstdint>

#include "editor/edit_officer_model.h"

// The edit officer's four part models drawn over a battle character, until the clone drawing
// they need is built: noted "DrawEditOfficerModel <character> <colour>".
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
