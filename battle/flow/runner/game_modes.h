// The game modes the mode dispatcher hands over to: the story mode with its chapter loop and
// pre-battle loop, the free, versus and challenge modes and the attract demo's battle. Each
// walks its selection screens, prepares the campaign record, starts the battle session, runs
// the battle, shows the result screens and loops or returns; every one leaves with the menu
// music stopped and the unsaved progress dropped.
//
// Every call of a screen or another subsystem goes through the mode runners' table
// (runner_calls.h), so that tests script the screens.
#pragma once
#include <cstdint>

#include "screens/officer_select.h"

// Per-mode counters that the dispatcher zeroes before every mode.
extern std::int32_t g_BattleFlowModeCounters[2];

// The selection work of the runners: the stage (or the versus and challenge stage) and the
// kingdom chosen, and the four officer picks (46: none).
struct ModeSelection {
  std::int32_t stage;
  std::int32_t kingdom;
  OfficerChoice picks;
};
extern ModeSelection g_ModeSelection;

// Modes 4 (new story), 11 (story loaded from a file) and 12 (suspended story battle): 1 when
// the campaign was completed and its ending shown, else 0.
int RunValdoMode(int mode);
// Modes 5 and 13 (suspended free battle); 0.
int RunFreeMode(int mode);
int RunVersusMode();
int RunChallengeMode();
// One attract demo battle on stage 4, its officer cycling 0, 13, 12 over the calls: 1 when
// the demo did not end by its timeout (a stage that could not be set up, say), else 0. The
// selector of the dispatcher is not read.
int RunDemoBattle(int selector);
// The counter the demo's officer comes from (0, 1, 2; 0 at start).
int GetDemoBattleCounter();
// The demo's counter back to 0 and no selection (process start and tests).
void ResetGameModes();

// The story's chapters from the title card to the stage result, then the ending or the game
// over: true when the campaign was completed.
bool RunCampaignChapters(int resume);
// The pre-battle screen with its officer changes and second player's join or leave: the
// screen's leaving code (0 start the battle, 1 quit or an officer select left, 7 and 8 back).
int RunPreBattleLoop(int kind);
