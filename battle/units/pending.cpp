// Stand-ins until the unit types, the AI, the duel and the character table are built.
#include "battle/units/pending.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "battle/flow/pending.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_table.h"
#include "core/stand_in_calls.h"

std::int32_t g_UnitAiModeCounters[3];
std::int32_t g_BrainModeCounters[2];
std::int32_t g_OfficerAiModeCounters[2];
std::int32_t g_DuelModeCounters[3];

void SaveUnitState(std::uint8_t*) { NoteStandInCall("SaveUnitState"); }
void SavePlayerControlState(std::uint8_t*) { NoteStandInCall("SavePlayerControlState"); }

namespace {
CharacterRecord g_characters[kCharacterSlots];
}  // namespace

CharacterRecord* GetCharacterRecord(int i) {
  if (i < 0 || i >= kCharacterSlots) return nullptr;
  CharacterRecord* c = &g_characters[i];
  c->root.world[0] = &c->worldMatrices[0];
  c->root.world[1] = &c->worldMatrices[1];
  return c;
}

void ResetPendingCharacters() {
  for (CharacterRecord& c : g_characters) {
    c = CharacterRecord{};
    c.root.scale = {1, 1, 1, 1};
    c.root.translation[3] = 1;
    c.mountLink = kNoMount;
  }
}

Vec4 g_PendingPlayerPositions[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};

void GetPlayerCharacterPosition(int player, Vec4* out) {
  *out = g_PendingPlayerPositions[player == 1 ? 1 : 0];
}

PendingPlayerValues g_PendingPlayers[2];

void ResetPendingPlayers() {
  for (PendingPlayerValues& v : g_PendingPlayers) {
    v = PendingPlayerValues{};
    v.guardUnitIndex = 255;
  }
  ResetPlayerBattleRecords();
}
void InitPlayerGuardSetups() { NoteStandInCall("InitPlayerGuardSetups"); }

namespace {
const PendingPlayerValues& Player(int p) { return g_PendingPlayers[p == 1 ? 1 : 0]; }
}  // namespace

int GetPlayerGuardUnitIndex(int p) { return Player(p).guardUnitIndex; }
int GetPlayerGuardBaseLife(int p) { return Player(p).guardBaseLife; }
int GetPlayerGuardsAlive(int p) { return Player(p).guardAlive; }
int GetPlayerGuardPlacementKind(int p) { return Player(p).guardPlacementKind; }
int GetPlayerGuardVoiceSet(int p) { return Player(p).guardVoiceSet; }
int GetPlayerGuardWeapon(int p) { return Player(p).guardWeapon; }
int GetPlayerGuardRowColour(int p) { return Player(p).guardRowColour; }
int GetPlayerGuardModel(int p) { return Player(p).guardModel; }
int GetPlayerGuardAttack(int p) { return Player(p).guardAttack; }
int GetPlayerGuardDefence(int p) { return Player(p).guardDefence; }
int GetPlayerGuardAttackRatio(int p) { return Player(p).guardAttackRatio; }
int GetPlayerGuardDefenceRatio(int p) { return Player(p).guardDefenceRatio; }
int GetPlayerGuardSpeedFactor(int p) { return Player(p).guardSpeed; }
int GetPlayerGuardMoveFactor(int p) { return Player(p).guardMove; }
int GetPlayerGuardJumpFactor(int p) { return Player(p).guardJump; }
int GetPlayerGuardLevel(int p) { return Player(p).guardLevel; }
int GetPlayerGuardBehaviour(int p) { return Player(p).guardBehaviour; }
int GetPlayerGuardOfficerNo(int p) { return Player(p).guardOfficerNo; }
int GetPlayerGuardItemKind(int p) { return Player(p).guardItemKind; }

int GetUnitGroupLevelBonus(int side, int unit) {
  return StandInResult("GetUnitGroupLevelBonus " + std::to_string(side) + " " +
                       std::to_string(unit));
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

UnitRecord* g_PlayerUnits[2];
CharacterBrain* g_PlayerBrains[2];
UnitRecord* g_PlayerGuardUnits[2];
std::uint32_t g_UnitAiFlags;
int g_TargetPassCursor[2];

void ResetPendingUnitStandIns() {
  for (int p = 0; p < 2; ++p) g_PlayerUnits[p] = nullptr, g_PlayerBrains[p] = nullptr;
  g_PlayerGuardUnits[0] = g_PlayerGuardUnits[1] = nullptr;
  g_UnitAiFlags = 0;
  g_TargetPassCursor[0] = g_TargetPassCursor[1] = 0;
}

CharacterBrain* alToUnitUnit(UnitRecord* unit) {
  NoteStandInCall("alToUnitUnit " + UnitName(unit));
  return nullptr;
}
void ResetDeployedCounts() { NoteStandInCall("ResetDeployedCounts"); }
void SetPlayerUnit(int p, UnitRecord* unit) { g_PlayerUnits[p == 1 ? 1 : 0] = unit; }
UnitRecord* GetPlayerUnit(int p) { return g_PlayerUnits[p == 1 ? 1 : 0]; }
void SetPlayerBrain(int p, CharacterBrain* brain) { g_PlayerBrains[p == 1 ? 1 : 0] = brain; }
CharacterBrain* GetPlayerBrain(int p) { return g_PlayerBrains[p == 1 ? 1 : 0]; }
bool IsPlayerUnit(const UnitRecord* unit) {
  if (!unit) return false;
  return unit == g_PlayerUnits[0] || ((g_BattleFlags & 0x100) && unit == g_PlayerUnits[1]);
}
bool IsPlayerGuardUnit(const UnitRecord* unit) {
  if (!unit) return false;
  for (int p = 0; p < 2; ++p)
    if (((g_ActivePlayerMask >> p) & 1) && unit == g_PlayerGuardUnits[p]) return true;
  return false;
}

bool IsGroupInUse(int side, int group) {
  return StandInResult("IsGroupInUse " + std::to_string(side) + " " + std::to_string(group)) != 0;
}
int GetGroupLeaderUnit(int side, int group) {
  return StandInResult("GetGroupLeaderUnit " + std::to_string(side) + " " + std::to_string(group));
}
bool IsUnitGroupCommander(const UnitRecord* unit) {
  return StandInResult("IsUnitGroupCommander " + UnitName(unit)) != 0;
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

void PickRandomFreeSubcell(const std::uint8_t cell[2], float out[2]) {
  NoteStandInCall("PickRandomFreeSubcell " + std::to_string(cell[0]) + " " +
                  std::to_string(cell[1]));
  const int i = std::clamp(StandInResult("PickRandomFreeSubcell"), 0, 24);
  out[0] = cell[0] * 5000.0f + (i / 5) * 1000.0f + 500.0f;
  out[1] = cell[1] * 5000.0f + (i % 5) * 1000.0f + 500.0f;
}
void RelocateAreaRoutes(std::uint8_t* table, std::uint32_t bytes) {
  NoteStandInCall("RelocateAreaRoutes " + std::to_string(bytes) + " " +
                  std::to_string(bytes ? table[0] : 0));
}
void UseAreaRoutes(std::uint8_t* table, std::uint32_t bytes) {
  NoteStandInCall("UseAreaRoutes " + std::to_string(bytes) + " " +
                  std::to_string(bytes ? table[0] : 0));
}

void InstallUnitPlacement() { NoteStandInCall("InstallUnitPlacement"); }
void ApplyRandomPlacementChoices() { NoteStandInCall("ApplyRandomPlacementChoices"); }
void ApplyStagePlacementSpecials() { NoteStandInCall("ApplyStagePlacementSpecials"); }
void ClearUnusedPlayerSlots() { NoteStandInCall("ClearUnusedPlayerSlots"); }
void PlacePlayerUnits() { NoteStandInCall("PlacePlayerUnits"); }
void ChooseVolunteerAndRival() { NoteStandInCall("ChooseVolunteerAndRival"); }
void FreePlacementBlocks() { NoteStandInCall("FreePlacementBlocks"); }
void ResetArmyGroups() { NoteStandInCall("ResetArmyGroups"); }
void BuildArmyGroups() { NoteStandInCall("BuildArmyGroups"); }
void BuildGroupMemberLists() { NoteStandInCall("BuildGroupMemberLists"); }
void FreeGroupMemberLists() { NoteStandInCall("FreeGroupMemberLists"); }
void ResetEncounterState() { NoteStandInCall("ResetEncounterState"); }
void RestoreEncounterState() { NoteStandInCall("RestoreEncounterState"); }
void InitBattleUnits() { NoteStandInCall("InitBattleUnits"); }
void FreeUnitAiData() { NoteStandInCall("FreeUnitAiData"); }
void SetUpPlayerSlotParams(int p) { NoteStandInCall("SetUpPlayerSlotParams " + std::to_string(p)); }
void ApplyPlayerPlacement(int p) { NoteStandInCall("ApplyPlayerPlacement " + std::to_string(p)); }
void CopyPlayerUnitType(int p) { NoteStandInCall("CopyPlayerUnitType " + std::to_string(p)); }
void RestorePlayerGuardSetup() { NoteStandInCall("RestorePlayerGuardSetup"); }
void RestoreArmyGroupHistory() { NoteStandInCall("RestoreArmyGroupHistory"); }
int CheckGroupCommanderFall(int side, int unit) {
  NoteStandInCall("CheckGroupCommanderFall " + std::to_string(side) + " " + std::to_string(unit));
  return 99;
}
namespace {
std::string GroupKey(const char* name, int side, int group) {
  return std::string(name) + " " + std::to_string(side) + " " + std::to_string(group);
}
std::uint16_t g_groupHistory[2][10][182];
}  // namespace
int GetGroupActiveFlag(int side, int group) { return StandInResult(GroupKey("GetGroupActiveFlag", side, group)); }
int GetGroupMorale(int side, int group) { return StandInResult(GroupKey("GetGroupMorale", side, group)); }
int GetGroupCommanderUnit(int side, int group) {
  return StandInResult(GroupKey("GetGroupCommanderUnit", side, group));
}
std::uint16_t GetGroupHistorySample(int side, int group, int sample) {
  if (side < 0 || side > 1 || group < 0 || group > 9 || sample < 0 || sample > 181) return 0;
  return g_groupHistory[side][group][sample];
}
void SetGroupHistorySample(int side, int group, int sample, std::uint16_t value) {
  if (side < 0 || side > 1 || group < 0 || group > 9 || sample < 0 || sample > 181) return;
  g_groupHistory[side][group][sample] = value;
}
void ResetPendingGroupHistory() { std::memset(g_groupHistory, 0, sizeof g_groupHistory); }

int GetCharacterGroupColour(int character) {
  return StandInResult("GetCharacterGroupColour " + std::to_string(character));
}
int GetCharacterModelId(int character) {
  return StandInResult("GetCharacterModelId " + std::to_string(character));
}
