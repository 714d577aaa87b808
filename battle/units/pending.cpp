// Stand-ins until the unit types, the AI, the duel and the character table are built.
#include "battle/units/pending.h"

#include <algorithm>
#include <string>

#include "battle/flow/pending.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_brains.h"
#include "battle/units/character_table.h"
#include "battle/units/player_table.h"
#include "battle/units/unit_table.h"
#include "core/stand_in_calls.h"
#include "render/unit_model_pool.h"

std::int32_t g_UnitAiModeCounters[3];
std::int32_t g_OfficerAiModeCounters[2];
std::int32_t g_DuelModeCounters[3];

void SaveUnitState(std::uint8_t*) { NoteStandInCall("SaveUnitState"); }

Vec4 g_PendingPlayerPositions[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};

void GetPlayerCharacterPosition(int player, Vec4* out) {
  *out = g_PendingPlayerPositions[player == 1 ? 1 : 0];
}

void SetUnitPowerLevel(int side, int unit, int level) {
  NoteStandInCall("SetUnitPowerLevel " + std::to_string(side) + " " + std::to_string(unit) + " " +
                  std::to_string(level));
}

namespace {
std::string UnitName(const UnitRecord* u) {
  return u ? std::to_string(u->side) + " " + std::to_string(u->index) : "none";
}
}  // namespace

UnitRecord* g_PlayerGuardUnits[2];
std::uint32_t g_UnitAiFlags;
int g_TargetPassCursor[2];

void ResetPendingUnitStandIns() {
  ResetPlayerTable();
  g_PlayerGuardUnits[0] = g_PlayerGuardUnits[1] = nullptr;
  g_UnitAiFlags = 0;
  g_TargetPassCursor[0] = g_TargetPassCursor[1] = 0;
  g_PendingPlayerTargets[0] = g_PendingPlayerTargets[1] = nullptr;
}

void BuildCommanderLists() { NoteStandInCall("BuildCommanderLists"); }
void StartRouteRefresh() { NoteStandInCall("StartRouteRefresh"); }

void SetPlayerGuardUnit(int p, UnitRecord* unit) { g_PlayerGuardUnits[p == 1 ? 1 : 0] = unit; }
int GetGuardUnitPlayer(const UnitRecord* unit) {
  if (!unit) return -1;
  if (unit == g_PlayerGuardUnits[0]) return 0;
  return unit == g_PlayerGuardUnits[1] ? 1 : -1;
}
void PlaceGuardBrainsAroundPlayer(UnitRecord* unit, int p) {
  NoteStandInCall("PlaceGuardBrainsAroundPlayer " + UnitName(unit) + " " + std::to_string(p));
}

void ClearRememberedUnits() { NoteStandInCall("ClearRememberedUnits"); }
void ApplySavedPlayerGauge(CharacterBrain*, int p) {
  NoteStandInCall("ApplySavedPlayerGauge " + std::to_string(p));
}


void InstallUnitPlacement() { NoteStandInCall("InstallUnitPlacement"); }
void ApplyRandomPlacementChoices() { NoteStandInCall("ApplyRandomPlacementChoices"); }
void ApplyStagePlacementSpecials() { NoteStandInCall("ApplyStagePlacementSpecials"); }
void ClearUnusedPlayerSlots() { NoteStandInCall("ClearUnusedPlayerSlots"); }
void PlacePlayerUnits() { NoteStandInCall("PlacePlayerUnits"); }
void ChooseVolunteerAndRival() { NoteStandInCall("ChooseVolunteerAndRival"); }
void FreePlacementBlocks() { NoteStandInCall("FreePlacementBlocks"); }
void ResetEncounterState() { NoteStandInCall("ResetEncounterState"); }
void RestoreEncounterState() { NoteStandInCall("RestoreEncounterState"); }
// The brains' part of the battle's set-up runs here already, so that a battle never starts
// with the last one's brains still taken.
void InitBattleUnits() {
  NoteStandInCall("InitBattleUnits");
  ClearPlayerLastTargets();
  InitBrainLists();
}
void FreeUnitAiData() { NoteStandInCall("FreeUnitAiData"); }
void SetUpPlayerSlotParams(int p) { NoteStandInCall("SetUpPlayerSlotParams " + std::to_string(p)); }
void ApplyPlayerPlacement(int p) { NoteStandInCall("ApplyPlayerPlacement " + std::to_string(p)); }
void CopyPlayerUnitType(int p) { NoteStandInCall("CopyPlayerUnitType " + std::to_string(p)); }
void RestorePlayerGuardSetup() { NoteStandInCall("RestorePlayerGuardSetup"); }


namespace {
std::string BrainName(const CharacterBrain* b) {
  return std::to_string(b ? GetBrainCharacterIndex(b) : -1);
}
}  // namespace

bool IsPlainAttacker(const UnitRecord*, const UnitRecord*) {
  return StandInResult("IsPlainAttacker") != 0;
}
int GetGuardOrderCountdown(int p) { return StandInResult("GetGuardOrderCountdown " + std::to_string(p)); }
int GetBrainGuardRecall(int p) { return StandInResult("GetBrainGuardRecall " + std::to_string(p)); }
bool IsInNoAttackArea(const float*) { return StandInResult("IsInNoAttackArea") != 0; }
bool IsDuelPending() { return StandInResult("IsDuelPending") != 0; }
void OrderUnitRetreat(UnitRecord* unit) { NoteStandInCall("OrderUnitRetreat " + UnitName(unit)); }
bool CanKeepTarget(UnitRecord* unit) { return StandInResult("CanKeepTarget " + UnitName(unit)) != 0; }
void ReactToAttack(UnitRecord* unit, UnitRecord* attacker) {
  NoteStandInCall("ReactToAttack " + UnitName(unit) + " " + UnitName(attacker));
}
void SettleWithdrawnUnit(UnitRecord* unit) {
  NoteStandInCall("SettleWithdrawnUnit " + UnitName(unit));
}
void RemoveUnitFromField(UnitRecord* unit) {
  NoteStandInCall("RemoveUnitFromField " + UnitName(unit));
}
void ApplyPowerToLeaderBrain(CharacterBrain* brain, int power) {
  NoteStandInCall("ApplyPowerToLeaderBrain " + BrainName(brain) + " " + std::to_string(power));
}

bool AreUnitsEngaged(int sideA, int a, int sideB, int b) {
  return StandInResult("AreUnitsEngaged " + std::to_string(sideA) + " " + std::to_string(a) + " " +
                       std::to_string(sideB) + " " + std::to_string(b)) != 0;
}
int GetUnitMountKind(int side, int unit) {
  return StandInResult("GetUnitMountKind " + std::to_string(side) + " " + std::to_string(unit));
}

void SyncRidersToMounts() {
  NoteStandInCall("SyncRidersToMounts");
  if (g_BattleFlags & kBattleFlagEventScene) return;
  const int n = GetCharacterTableCount();
  for (int i = 0; i < n; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    if (c && c->selfIndex != kFreeCharacterSlot) QueueUnitIfVisible(i);
  }
}
void SetDuelPendingFlag(int flag) { NoteStandInCall("SetDuelPendingFlag " + std::to_string(flag)); }
void ArmDuel(int player, int unit, int flag) {
  NoteStandInCall("ArmDuel " + std::to_string(player) + " " + std::to_string(unit) + " " +
                  std::to_string(flag));
}
void CheckChallengeKoMilestone(int count) {
  NoteStandInCall("CheckChallengeKoMilestone " + std::to_string(count));
}
void FindOpenSpotNearPlayer(int player, float* x, float* z) {
  NoteStandInCall("FindOpenSpotNearPlayer " + std::to_string(player));
  float at[2] = {0, 0};
  if (const UnitRecord* u = GetPlayerUnit(player)) GetUnitPosition(u, at);
  *x = at[0];
  *z = at[1];
}

void InitDuelHud() { NoteStandInCall("InitDuelHud"); }
void UpdateDuelHud() { NoteStandInCall("UpdateDuelHud"); }
void DrawDuelHud() { NoteStandInCall("DrawDuelHud"); }
int GetDuelPlayer() { return StandInResult("GetDuelPlayer"); }

CharacterBrain* g_PendingPlayerTargets[2];
CharacterBrain* GetPlayerTargetBrain(int p) { return g_PendingPlayerTargets[p == 1 ? 1 : 0]; }
int GetCharacterToggleByte(int character) {
  return StandInResult("GetCharacterToggleByte " + std::to_string(character));
}
void KillUnit(UnitRecord* unit) { NoteStandInCall("KillUnit " + UnitName(unit)); }
void MoveUnitIntoSlot(UnitRecord* unit, int side, int slot) {
  NoteStandInCall("MoveUnitIntoSlot " + UnitName(unit) + " " + std::to_string(side) + " " +
                  std::to_string(slot));
}
void SetUnitGoalPosition(UnitRecord* unit, float x, float z) {
  NoteStandInCall("SetUnitGoalPosition " + UnitName(unit) + " " +
                  std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(z)));
}
void SetPlayerWeaponAwardFlag(int p, int on) {
  NoteStandInCall("SetPlayerWeaponAwardFlag " + std::to_string(p) + " " + std::to_string(on));
}
void OrderUnitMove(UnitRecord* unit, int cellX, int cellZ) {
  NoteStandInCall("OrderUnitMove " + UnitName(unit) + " " + std::to_string(cellX) + " " +
                  std::to_string(cellZ));
}
void RegisterSideCommander(UnitRecord* unit) {
  NoteStandInCall("RegisterSideCommander " + UnitName(unit));
}
int CountSideCommanders(int side) {
  return StandInResult("CountSideCommanders " + std::to_string(side));
}
int GetSideCommanderUnit(int, int n) { return n; }
