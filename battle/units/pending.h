// Stand-ins for the per-mode counters of the AI and the duel, the AI's and the brains' pool's
// calls, the players' characters and their positions, and what the action state machine
// reads and calls of player control.
#pragma once
#include <cstdint>

#include "core/math3d.h"

// The unit part (12452 bytes) of a suspend block.
void SaveUnitState(std::uint8_t* block);
extern std::int32_t g_UnitAiModeCounters[3];
extern std::int32_t g_OfficerAiModeCounters[2];
extern std::int32_t g_DuelModeCounters[3];

// Position of player p's (0, 1) character: what a test placed in g_PendingPlayerPositions.
extern Vec4 g_PendingPlayerPositions[2];
void GetPlayerCharacterPosition(int player, Vec4* out);
// --- the commanders' power-up, noted as "SetUnitPowerLevel <side> <unit> <level>".
void SetUnitPowerLevel(int side, int unit, int level);

// --- what the unit table and the field grid call of the brains' pool, the unit AI, the
// bodyguard orders, the battle-state snapshot and the officers' movement until those are
// built. Calls are noted as named below.
struct UnitRecord;
struct CharacterBrain;
// The bodyguard units, AI word and cursor, and the players' table (ResetPlayerTable).
void ResetPendingUnitStandIns();
// The unit AI: its flag word (0x8 hazards on, 0x20 and 0x40 the terrain variant's bits), the
// target pass's cursor, and the noted "BuildCommanderLists" and "StartRouteRefresh".
inline constexpr std::uint32_t kUnitAiHazards = 0x8;
inline constexpr std::uint32_t kUnitAiTerrainBit0 = 0x20;
inline constexpr std::uint32_t kUnitAiTerrainBit1 = 0x40;
extern std::uint32_t g_UnitAiFlags;
extern int g_TargetPassCursor[2];  // side, unit index
void BuildCommanderLists();
void StartRouteRefresh();
// Bodyguard units: the two pointers; PlaceGuardBrainsAroundPlayer is noted as
// "PlaceGuardBrainsAroundPlayer <side> <index> <player>".
extern UnitRecord* g_PlayerGuardUnits[2];
void SetPlayerGuardUnit(int p, UnitRecord* unit);
int GetGuardUnitPlayer(const UnitRecord* unit);  // 0, 1, or -1 for the others
void PlaceGuardBrainsAroundPlayer(UnitRecord* unit, int p);
// The snapshot: noted "ClearRememberedUnits" and "ApplySavedPlayerGauge <player>".
void ClearRememberedUnits();
void ApplySavedPlayerGauge(CharacterBrain* brain, int p);

// --- what the battle session calls of the placement's set-up steps, the officer encounters
// and the players' slot set-ups until they are built under these names.
// Calls are noted as named, with their arguments ("SetUpPlayerSlotParams <p>", ...).
void InstallUnitPlacement();
void ApplyRandomPlacementChoices();
void ApplyStagePlacementSpecials();
void ClearUnusedPlayerSlots();
void PlacePlayerUnits();
void ChooseVolunteerAndRival();
void FreePlacementBlocks();
void ResetEncounterState();
void RestoreEncounterState();
void InitBattleUnits();  // also empties the brains' lists and the players' last targets
void FreeUnitAiData();
void SetUpPlayerSlotParams(int p);
void ApplyPlayerPlacement(int p);
void CopyPlayerUnitType(int p);
void RestorePlayerGuardSetup();

// The riders' pass of the movement until it is built: outside event scenes every used
// character is queued for drawing (QueueUnitIfVisible); noted "SyncRidersToMounts".
void SyncRidersToMounts();

// --- what the brains' pool and the officer-AI pass call of the officer AI, the battle din,
// the unit AI and the unit commands until those are built.
// Calls are noted as named with the brain's character index or the unit's "<side> <index>".
// The unit AI and the bodyguard orders as the officer AI asks them: IsPlainAttacker answers
// StandInResult "IsPlainAttacker", GetGuardOrderCountdown "GetGuardOrderCountdown <p>",
// GetBrainGuardRecall "GetBrainGuardRecall <p>" (all 0 unless a test chose otherwise).
bool IsPlainAttacker(const UnitRecord* unit, const UnitRecord* targetUnit);
int GetGuardOrderCountdown(int p);
int GetBrainGuardRecall(int p);
// The areas where no fighter may be attacked: StandInResult "IsInNoAttackArea" (0: none).
bool IsInNoAttackArea(const float pos[2]);
// The unit AI: IsDuelPending answers StandInResult "IsDuelPending"; "OrderUnitRetreat <unit>";
// CanKeepTarget answers StandInResult "CanKeepTarget <unit>".
bool IsDuelPending();
void OrderUnitRetreat(UnitRecord* unit);
bool CanKeepTarget(UnitRecord* unit);
// The unit commands: "ReactToAttack <unit> <attacker unit>", "SettleWithdrawnUnit <unit>",
// "RemoveUnitFromField <unit>" and "ApplyPowerToLeaderBrain <i> <power>".
void ReactToAttack(UnitRecord* unit, UnitRecord* attacker);
void SettleWithdrawnUnit(UnitRecord* unit);
void RemoveUnitFromField(UnitRecord* unit);
void ApplyPowerToLeaderBrain(CharacterBrain* brain, int power);

// --- what the scenario program asks of the engagements and the mounts until they are built:
// StandInResult "AreUnitsEngaged <sa> <a> <sb> <b>"; the mount kind of a unit's leader,
// StandInResult "GetUnitMountKind <side> <unit>" (15 is none).
bool AreUnitsEngaged(int sideA, int a, int sideB, int b);
int GetUnitMountKind(int side, int unit);
// --- the duels and the open spots the battle messages ask for: noted "SetDuelPendingFlag <f>",
// "ArmDuel <player> <unit> <flag>", "CheckChallengeKoMilestone <count>"; FindOpenSpotNearPlayer
// answers the player's unit position (noted "FindOpenSpotNearPlayer <player>").
void SetDuelPendingFlag(int flag);
void ArmDuel(int player, int unit, int flag);
void CheckChallengeKoMilestone(int count);
void FindOpenSpotNearPlayer(int player, float* x, float* z);
// --- the duel display until the duel is built: "InitDuelHud", "UpdateDuelHud", "DrawDuelHud"
// noted; the duel's player StandInResult "GetDuelPlayer".
void InitDuelHud();
void UpdateDuelHud();
void DrawDuelHud();
int GetDuelPlayer();
// --- the opponent officer the encounter logic keeps for each player until it is built: what a
// test set in g_PendingPlayerTargets (null: none; ResetPendingUnitStandIns clears it).
extern CharacterBrain* g_PendingPlayerTargets[2];
CharacterBrain* GetPlayerTargetBrain(int p);
// The toggle byte of a character's record until the record carries it: bit 0 asks to turn the
// HUD's character labels on or off. StandInResult "GetCharacterToggleByte <i>".
int GetCharacterToggleByte(int character);
// --- the unit commands the scenario actions call until they are built: noted "KillUnit
// <unit>", "MoveUnitIntoSlot <unit> <side> <slot>", "SetUnitGoalPosition <unit> <x> <z>"
// (whole numbers) and "SetPlayerWeaponAwardFlag <p> <on>".
void KillUnit(UnitRecord* unit);
void MoveUnitIntoSlot(UnitRecord* unit, int side, int slot);
void SetUnitGoalPosition(UnitRecord* unit, float x, float z);
void SetPlayerWeaponAwardFlag(int p, int on);
// "OrderUnitMove <unit> <cell x> <cell z>" (a move order to a 5000-unit cell) and
// "RegisterSideCommander <unit>" (one of its side's four commanders).
void OrderUnitMove(UnitRecord* unit, int cellX, int cellZ);
void RegisterSideCommander(UnitRecord* unit);
// --- the sides' commander-class placed units the stage header names: StandInResult
// "CountSideCommanders <side>" (0 until set); the n-th is placement slot n.
int CountSideCommanders(int side);
int GetSideCommanderUnit(int side, int n);
