// Stand-ins for the mode screens.
#pragma once
// --- the army group panel's queries the map view asks: settable answers per (side, group)
// (sides 0 and 1, groups 0..9); unset groups are absent, commanded by no player (2) and in
// state 0 at every time.
bool IsArmyGroupPresent(int side, int group);
int FindPlayerOfGroupCommander(int side, int group);
int GetArmyGroupStateAtTime(int time, int side, int group);
void SetPendingArmyGroup(int side, int group, bool present, int player, int state);
void ResetPendingArmyGroups();
