// The battle log panel of the pre-battle screen (pause menu and resumed battles): the player
// scrolls through the running battle's 16-entry message log, three entries at a time with
// their battle times; the middle one is the current entry, whose place the map view marks
// with the free marker and flies to.
#pragma once
#include <cstdint>

inline constexpr int kBattleLogPanelShown = 1, kBattleLogPanelHidden = 6;
inline constexpr int kBattleLogScrollFrames = 11;

struct BattleLogPanelState {
  std::int32_t state;
  std::int32_t blink;
  std::int32_t scroll;     // pixels, 0 at rest
  std::int32_t window[4];  // entries top to bottom, -1 none; 0 the newest
  std::int32_t olderArrow, newerArrow;
};

void InitBattleLogPanel();
void StepBattleLogPanel();
void DrawBattleLogPanel();
// 9 when left with cancel, 4 when player 2 joined.
int RunBattleLogPanel(int player);
const BattleLogPanelState& GetBattleLogPanelState();
void FillBattleLogWindow(int current);
// A battle time as the panel prints it.
void FormatBattleLogTime(std::uint32_t frames, char* out, int size);
// The scroll offset of frame j (0..10) of a scroll.
int BattleLogScrollOffset(int j, bool up);
void FreeBattleLogPanel();
