// The players' bodyguard units as the unit AI drives them: a change of the player's order
// becomes a recall (orders 0 and 1) or a send to the player's point (order 2); a unit that
// strayed is recalled; a recall ends once the unit has caught up or arrived. Also the guards'
// placing around their player at the stage start, their healing, and which player a unit or a
// brain serves. Main thread only.
#pragma once
#include <cstdint>

#include "battle/state/player_table.h"

struct UnitRecord;
struct CharacterBrain;

struct GuardAiState {
  std::int32_t orderCountdown;  // 30 after reset; the officer AI waits while it runs
  std::int32_t recall[2];       // 1 while a recall or a send is in progress
  std::int32_t follow[2];       // 0..15
  std::int32_t lastOrder[2];
};
extern GuardAiState g_GuardAi;

void ResetGuardAi();
int GetBrainGuardRecall(const CharacterBrain* brain);  // 0 for a brain of no bodyguard unit
int GetGuardOrderCountdown();

void UpdateGuardUnits();
void RecallGuardUnit(int p);
void SendGuardUnitToPlayerPoint(int p);
void EndGuardRecall(UnitRecord* unit);
bool GuardFollowDone(UnitRecord* unit, int p);
bool GuardHoldDone(int p, UnitRecord* unit);
void PlaceGuardBrainsAroundPlayer(UnitRecord* unit, int p);
void HealPlayerGuardUnit(int p, int amount);
