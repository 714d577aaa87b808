// The pre-battle screen: a vertical menu of tabs over the briefing map, each tab opening a
// panel (map, army groups, preparation, battle log, prompts) or ending the screen. Mode 0 is
// the story flow before a battle, mode 2 a resumed story battle, mode 1 the battle's pause
// menu. In two-player games both players drive the one menu, one at a time.
#pragma once
#include <cstdint>

inline constexpr int kPreBattleMaxTabs = 7;
inline constexpr int kPreBattleNoChoice = 12, kPreBattleBack = 11;
inline constexpr int kPreBattleBackToMenu = 9;  // a handler's result: the menu again

// Tab kinds: each has a label row and a handler.
enum PreBattleTabKind : int {
  kTabPreparation = 0,
  kTabMap = 1,
  kTabArmyGroups = 2,
  kTabChangeOfficer = 3,
  kTabPlayerTwoLeaves = 4,
  kTabStartBattle = 5,
  kTabEquipmentView = 6,
  kTabBattleLog = 7,
  kTabQuitToMainMenu = 8,
  kTabQuitToWindows = 9,
  kTabReturnToBattle = 10,
};

struct PreBattleControl {
  std::int32_t tabCount;
  std::int32_t tabKinds[kPreBattleMaxTabs];
  std::int32_t joinCheck;  // a join of player 2 may be detected
  std::int32_t joined;     // player 2 joined: every panel loop ends on it
  std::int32_t twoPlayers;
  std::int32_t waitingLabel;  // the join prompt shows its waiting label
  std::int32_t currentPlayer;
  std::int32_t startingPlayer;  // set by the caller before entry
};

PreBattleControl& GetPreBattleControl();
// The tab list of a mode: its count, the kinds written to `kinds`.
int BuildPreBattleTabList(int mode, bool twoPlayers, std::int32_t kinds[kPreBattleMaxTabs]);

// Runs the whole screen and returns what the caller does next: 0 start or return to the
// battle, 2 or 3 officer select for player 1 or 2, 4 player 2 joined, 5 player 2 leaves,
// 6 quit to the main menu, 7 back in mode 2, 8 back in mode 0.
int RunPreBattleScreen(int mode);
// The screen's display blocks (game heap) go; the application's release step.
void ShutdownPreBattleScreen();
// One frame of the whole screen; every panel and prompt loop calls it once an iteration.
void StepPreBattleFrame();

// --- the steps, for tests
void InitPreBattleScreen(int mode);
// The menu's input for the current player: the choice (a tab kind, 11 back, 12 nothing); the
// acting player through `actor`.
int ReadPreBattleMenuInput(int* cursor0, int* cursor1, int mode, int* actor, int* readyMask);
void SetPreBattleTabMarks(int cursor0, int cursor1);

// Prompts; each returns the handler result (9 back to the menu).
int ShowPlayerTwoJoined();
int AskPlayerTwoLeave(int player);
int AskChangeOfficer(int player);
int AskQuitToWindows(int player);
int AskQuitToMainMenu(int player);

// Each prompt as it opens, for tests: its message number (the save messages as 1000 + n)
// and the player asked.
extern void (*g_PreBattlePromptHook)(int message, int player);
// Called by every StepPreBattleFrame before the frame ends, for tests.
extern void (*g_PreBattleFrameHook)();
