// Officer select: before a battle each player picks an officer from pages of his kingdom's
// officers (a wheel of emblems, a row of faces, a big picture and an information panel) and,
// on request, one of his costumes on a turning 3D preview. Modal: RunOfficerSelect owns the
// screen from its fade-in to its release.
//
// Pages longer than the row's 17 face places keep the cursor on every officer: the row shows
// the 17 faces around it.
#pragma once
#include <cstdint>

#include "save/save_record.h"  // kNoOfficer

inline constexpr int kOfficerSlots = 46;
inline constexpr int kMaxOfficerPages = 4;
inline constexpr int kOtherKingdomsKey = 8;
inline constexpr int kPortraitPlaces = 17;
inline constexpr int kOfficerSelectWorkBytes = 43808;
// The screen's packs, found by name: its pictures (banners, emblems; low and high asset
// quality) and the big officer pictures, one a model number.
inline constexpr const char* kOfficerSelectPackNames[2] = {"data/etc/Japanese/low/charasel.pd2",
                                                           "data/etc/Japanese/high/charasel.pd2"};
inline constexpr const char* kOfficerSelectBankName = "data/etc/low/charasel_dds.pd2";

// Results of RunOfficerSelect.
inline constexpr int kOfficerSelectChosen = 0, kOfficerSelectCancelled = 2;

// The in/out record: officers of player 1 and 2, then their costumes.
struct OfficerChoice {
  std::int32_t officer[2];
  std::int32_t costume[2];
};
static_assert(sizeof(OfficerChoice) == 16);

struct OfficerPages {
  std::int32_t count;  // 0..4
  std::int32_t current;
  std::int32_t keys[kMaxOfficerPages];  // kingdom 0, 1, 2 or 8
  std::int32_t officerCount[kMaxOfficerPages];
  std::int32_t officers[kMaxOfficerPages][kOfficerSlots];
  std::int32_t cursor[kMaxOfficerPages];
};

// Game-mode kinds.
inline constexpr int kOfficerSelectStory = 4, kOfficerSelectFree = 5, kOfficerSelectVersus = 6,
                     kOfficerSelectChallenge = 7;

// The campaign's player slots (officers outside 0..45 read as none, a costume beyond the
// officer's list as 0), or none and costume 0 when fromStory is 0.
void FillOfficerPicksFromStory(OfficerChoice* out, int fromStory);
// players: 0 or 1 for that player alone, 2 for player 1 then, when he joins, player 2.
int EnterOfficerSelect(int mode, int kingdom, int players, int cancelAllowed, OfficerChoice* out);
int RunOfficerSelect(int mode, int kingdom, int players, int cancelAllowed, OfficerChoice* out);

// The pages a player is offered; the other player's officer is left out.
void BuildOfficerPages(OfficerPages* pages, int mode, int kingdom, int player,
                       const OfficerChoice& choice);
// Costumes an officer offers (his merit-rank value taken as 1..6; 1 for edit officers).
int GetOfficerCostumeCount(int officer);

// What a frame of the screen shows, for tests.
struct OfficerSelectFrameState {
  int player;
  int controls;  // 0 officer list, 1 costume chooser, 2 done
  const OfficerPages* pages;
  int officer;        // under the cursor
  int rowFirst;       // first officer index the row shows
  int wheelOffset;    // -100..100 during a page turn
  int portraitFlash;  // frames left
  int costumeFlash;
  int costumeCount, costumeCursor;
  int previewState;  // 3 none, 0 loading, 1 loaded, 2 shown
  int dim;
  float angle;
  bool loadingText;
  int picture;  // bank 0 entry, 44 none
  int firstFaceAlpha;
  bool listening;  // the controls read the next frame's keys
};
extern void (*g_OfficerSelectFrameHook)(const OfficerSelectFrameState& state);

// One frame: updates, draws and FlipFrame (the display tests step it on a started screen).
void StepOfficerSelectFrame();
// Starts and frees the screen without running it (display tests).
bool InitOfficerSelect(int mode, int cancelAllowed, const OfficerChoice& out);
void FreeOfficerSelect();
// Puts a player's pages on the started screen with the row open and spread at once.
void ShowOfficerPagesAtRest(int kingdom, int player);
