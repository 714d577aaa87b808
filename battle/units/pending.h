// Stand-ins for the per-mode counters of the AI and the duel, the AI's and the brains' pool's
// calls, the players' characters and their positions, and what the action state machine
// reads and calls of player control.
#pragma once
#include <cstdint>

#include "core/math3d.h"

extern std::int32_t g_OfficerAiModeCounters[2];
extern std::int32_t g_DuelModeCounters[3];

// Position of player p's (0, 1) character: what a test placed in g_PendingPlayerPositions.
extern Vec4 g_PendingPlayerPositions[2];
void GetPlayerCharacterPosition(int player, Vec4* out);

// --- what the unit table and the unit AI call of the battle-state snapshot until it is
// built. Calls are noted as named below.
struct UnitRecord;
struct CharacterBrain;
// For the tests: the players' table (ResetPlayerTable), the bodyguard units and orders, the
// unit AI's state and the stand-ins' answers below put back to their start.
void ResetPendingUnitStandIns();

// --- what the battle session calls of the placement's set-up steps and the players' slot
// set-ups until they are built under these names.
// Calls are noted as named, with their arguments ("ApplyPlayerPlacement <p>", ...).
void FreeUnitAiData();
void ApplyPlayerPlacement(int p);
void CopyPlayerUnitType(int p);

// --- what the brains' pool and the officer-AI pass call of the officer AI, the battle din,
// the unit AI and the unit commands until those are built.
// Calls are noted as named with the brain's character index or the unit's "<side> <index>".
// The areas where no fighter may be attacked: StandInResult "IsInNoAttackArea" (0: none).
bool IsInNoAttackArea(const float pos[2]);

// --- what the scenario program asks of the mounts until they are built: the mount kind of a
// unit's leader, StandInResult "GetUnitMountKind <side> <unit>" (15 is none).
int GetUnitMountKind(int side, int unit);
// --- the open spots the battle messages ask for: FindOpenSpotNearPlayer answers the player's
// unit position (noted "FindOpenSpotNearPlayer <player>").
void FindOpenSpotNearPlayer(int player, float* x, float* z);
// --- the opponent officer the encounter logic keeps for each player until it is built: what a
// test set in g_PendingPlayerTargets (null: none; ResetPendingUnitStandIns clears it).
extern CharacterBrain* g_PendingPlayerTargets[2];
CharacterBrain* GetPlayerTargetBrain(int p);
// The toggle byte of a character's record until the record carries it: bit 0 asks to turn the
// HUD's character labels on or off. StandInResult "GetCharacterToggleByte <i>".
int GetCharacterToggleByte(int character);
// --- what the scenario actions call until it is built: noted "SetPlayerWeaponAwardFlag <p>
// <on>".
void SetPlayerWeaponAwardFlag(int p, int on);
// "OrderUnitMove <unit> <cell x> <cell z>" (a move order to a 5000-unit cell) and
// "RegisterSideCommander <unit>" (one of its side's four commanders).
void OrderUnitMove(UnitRecord* unit, int cellX, int cellZ);
void RegisterSideCommander(UnitRecord* unit);
// --- the sides' commander-class placed units the stage header names: StandInResult
// "CountSideCommanders <side>" (0 until set); the n-th is placement slot n.
int CountSideCommanders(int side);
int GetSideCommanderUnit(int side, int n);
