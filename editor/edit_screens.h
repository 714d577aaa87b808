// How a screen of the edit mode plugs into the machine (edit_mode.h).
//
// Screen n (0..14) is one EditScreenSpec, defined by the file that builds that screen:
//   create    fills an EditScreen with the screen's callbacks and returns it; the machine calls
//             it each time a transition goes to the screen;
//   workBytes the size of the screen's work area (0: none), taken from the game heap (16-byte
//             aligned, inside the game address space) at the mode's entry and given back at its
//             exit; GetEditScreenWork(n) reaches it;
//   initWork  called once at the entry, after every area is taken and the core is set up, to
//             reset the area and build its static packets (null: the area is left zeroed).
//
// Conventions every screen keeps:
//   - Before each GoToEditScreen, SetTransitionTimes (16, 16, 0 for the usual cross-fade).
//   - Step computes the screen's alpha with EditScreenAlpha(n); Draw appends packets of this
//     frame's parity only (CurrentAppView().frameParity), prebuilt in the work area.
//   - Update reads g_InputPressed / g_InputRepeat and starts at most one transition a frame.
//   - Activate(flag) shows the screen's help line with ShowHelpBar(line, depth, flag); screens
//     call their own Activate(1) when a cursor move changes the line.
//   - The mode ends when screen 0 becomes active: its Step calls SetEditModeFinished.
#pragma once
#include <cstdint>

#include "editor/edit_mode.h"

struct EditScreenSpec {
  EditScreen* (*create)(EditScreen* out);
  std::uint32_t workBytes;
  void (*initWork)(void* work);
};

// The screens, by number.
extern const EditScreenSpec kLeaveScreen;                // 0: ends the mode
extern const EditScreenSpec kTopMenuScreen;              // 1: officer or bodyguard team
extern const EditScreenSpec kSlotListScreen;             // 2: edit-officer slot list
extern const EditScreenSpec kOfficerNameScreen;          // 3
extern const EditScreenSpec kGenderScreen;               // 4
extern const EditScreenSpec kLooksScreen;                // 5: colour and four parts
extern const EditScreenSpec kFightingTypeScreen;         // 6
extern const EditScreenSpec kOfficerSavePromptScreen;    // 7
extern const EditScreenSpec kOfficerReviewScreen;        // 8
extern const EditScreenSpec kTeamListScreen;             // 9
extern const EditScreenSpec kBodyguardTypeScreen;        // 10
extern const EditScreenSpec kTeamNameScreen;             // 11
extern const EditScreenSpec kMemberNamesScreen;          // 12
extern const EditScreenSpec kBodyguardSavePromptScreen;  // 13
extern const EditScreenSpec kBodyguardReviewScreen;      // 14

// The table the machine reads, indexed by screen number.
// Tests may point an entry at a screen of their own (and put it back).
extern const EditScreenSpec* g_EditScreenTable[kEditScreenCount];

// Screen n's work area; null for screen 0, outside 1..14 or outside the mode.
void* GetEditScreenWork(int screen);
