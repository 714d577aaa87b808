// The stage result after a won story or free battle: the upload of each player's stage record
// to the online service, the items obtained, each player's result, weapon and bodyguard pages,
// the officers newly available (story mode) and the save question. A modal screen with its
// own frame loop; every wait, the upload's too, runs RunStageResultFrame once per frame.
#pragma once
#include <cstdint>

// Media files, low and high asset quality.
inline constexpr std::uint32_t kStageResultBackgroundFile = 16;
inline constexpr std::uint32_t kStageResultPortraitFile[2] = {12, 2227};
inline constexpr std::uint32_t kStageResultWeaponFile[2] = {11, 2226};
inline constexpr std::uint32_t kStageResultPackFile[2] = {17, 2231};
inline constexpr int kStageResultPackMembers = 7;
inline constexpr int kNoResultOfficer = 46;
inline constexpr int kMaxNewOfficers = 42;

// The replay map of the battle; 0.
int RunReplayScreen(int kind);
// kind 4 story, 5 free. 1 when, in the story mode, the file select that follows a "yes" to the
// save question returned 1 (or the upload's fatal path closed the window); else 0, also when
// the player ended without saving.
int RunStageResultScreen(int kind);

// Its steps. InitStageResult is false (and nothing is set up) when the work area cannot be had.
bool InitStageResult(int kind);
int RunStageResult();
void ExitStageResult();
void RunStageResultFrame();

// The blocking exchange of one player's stage record: 0 with the reply in GetStageRecord(),
// 1 when the exchange failed for good and the fatal path has closed the game window (the
// caller then draws no further frame).
int UploadStageRecord(int player);

// Story mode: stores the stage's result into the campaign progress. officers: the two players'
// officers as the screen recorded them (46 none). Writes the officers newly unlocked, in id
// order, to `unlocked` (room for 42) and returns their count; 0 when the campaign is complete.
int ComputeStageRecord(const int officers[2], std::uint8_t* unlocked);

// The growth pages of the current player; each returns 0 when its panels have left.
int RunResultScorePage(int player);
int RunWeaponExpPage(int player);
int RunGuardGrowthPage(int player);

// For display tests, after InitStageResult: the weapon page's panel at rest for player 1
// showing `exp` (no count), the portrait gone, one frame's packets appended to the current
// list, no flip. The experience bar is 168 x 16 at (232, 212).
void DrawStageResultWeaponPanelAtRest(int exp);
// The same for the result page's portrait of `player` at rest (full alpha, no weapon panel).
void DrawStageResultPortraitAtRest(int player);
// The same for the result page's score panel (its count done) and for the bodyguard page's two
// panels (both counts done; nothing without bodyguards), each with player 1's battle and the
// reply in GetStageRecord().
void DrawStageResultScorePanelAtRest();
void DrawStageResultGuardPanelsAtRest();

// What the screen calls beyond itself; unset entries take the game's own. Tests put their own
// in place and restore the defaults with an empty set.
struct StageResultHooks {
  // The stage record exchange: start (0 started), poll (the reply poll's 0, 1, 2 or 4), and
  // whether the last failure was a time-out.
  int (*upload)(const std::uint8_t* record) = nullptr;
  int (*poll)(std::uint8_t* reply) = nullptr;
  bool (*timedOut)() = nullptr;
  // The save-file lock, the save task (kind, prebuilt image) and its step.
  int (*lock)(int on) = nullptr;
  void (*startSave)(int kind, int usePrebuilt) = nullptr;
  int (*runSave)() = nullptr;
  // The story mode's file select after the screen.
  int (*fileSelect)() = nullptr;
  // Notes, when set: each page as it starts (0 items .. 5 save, with the current player), and
  // each box the screen shows: its UI message (476, 445, 446), -1 for a run of the online
  // error dialog, -2 for the closing save question.
  void (*page)(int page, int player) = nullptr;
  void (*asked)(int message) = nullptr;
};
void SetStageResultHooks(const StageResultHooks& hooks);

// What the last run of the items page left, for tests: items shown and those already owned.
struct StageResultItemCounts {
  int shown = 0, owned = 0;
};
StageResultItemCounts GetLastStageResultItemCounts();
