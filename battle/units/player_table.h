// The players' table: each player's unit and own brain. Entry 1 counts only in a split-screen
// battle.
#pragma once
#include <cstdint>

struct UnitRecord;
struct CharacterBrain;

extern UnitRecord* g_PlayerUnits[2];
extern CharacterBrain* g_PlayerBrains[2];
// Both entries empty.
void ResetPlayerTable();
void SetPlayerUnit(int p, UnitRecord* unit);
UnitRecord* GetPlayerUnit(int p);
void SetPlayerBrain(int p, CharacterBrain* brain);
CharacterBrain* GetPlayerBrain(int p);
// x, z of the player's brain; null (or 0, 0) without one.
float* GetPlayerBrainPositionPtr(int p);
void GetPlayerPosition(int p, float out[2]);
float GetPlayerUnitHeading(int p);  // 0 without a unit
// Player 1's unit, or player 2's in a split-screen battle.
bool IsPlayerUnit(const UnitRecord* unit);
// The bodyguard unit of an active player.
bool IsPlayerGuardUnit(const UnitRecord* unit);
// The same, only for players with a bodyguard left.
bool IsActiveGuardUnit(const UnitRecord* unit);
