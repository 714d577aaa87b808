// The clock that decides a battle: each tick the players' falls, the time limit and the end
// flags, the army values and the half-minute history samples; the field layout's log and the
// offer of a duel, which read the groups, the grid and the scenario.
#pragma once

void UpdateBattleClock();
bool EndBattleIfFlagged();
bool CanOfferDuel();
void UpdateArmyValues();
void RecordHistorySample(int sample);
// Army values and the sample of the current half minute, rounded up: the final word on a battle
// that is decided now.
void UpdateBattleHistoryNow();
// The field layout variant now (low four bits) is logged when it differs from the last entry.
void LogFieldLayoutChange();
