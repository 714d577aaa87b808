// The battle timer of the normal HUD: hidden until the last ten minutes of the limit, white,
// then red for the last five, "TIME UP" at the end. In challenge mode it always shows, larger,
// and on the challenge's timed stage it counts the time spent instead of the time left.
#pragma once
#include <cstdint>

inline constexpr int kBattleTimerCells = 8;

enum BattleTimerState : int {
  kTimerTimeUp = 0,
  kTimerLastFive = 1,
  kTimerShown = 2,
  kTimerHidden = 3,
};

struct BattleTimer {
  int state;
  int limit;
  int value;  // frames
  bool challenge;
  int stage;
};

void InitBattleTimer();
void UpdateBattleTimer();
void DrawBattleTimer(int player, int split);
const BattleTimer& GetBattleTimer();
// The eight cells the timer shows now ("" while hidden).
const char* GetBattleTimerText();
// Header and the eight 144-byte cells of a player's parity block.
std::uint8_t* GetBattleTimerBlock(int player, int parity);
