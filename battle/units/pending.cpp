// Stand-ins until the unit types, the AI, the duel and the character table are built.
#include "battle/units/pending.h"

#include <string>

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

int GetPlayerActiveUnitTypeRow(int player) {
  return StandInResult("GetPlayerActiveUnitTypeRow " + std::to_string(player));
}
int GetPlayerSoundArea(int player) {
  return StandInResult("GetPlayerSoundArea " + std::to_string(player));
}
int GetEventCameraSoundArea() { return StandInResult("GetEventCameraSoundArea"); }

PendingPlayerValues g_PendingPlayers[2];
std::uint32_t g_ActivePlayerMask;

void ResetPendingPlayers() {
  for (PendingPlayerValues& v : g_PendingPlayers) {
    v = PendingPlayerValues{};
    v.guardUnitIndex = 255;
  }
  g_ActivePlayerMask = 0;
}

namespace {
const PendingPlayerValues& Player(int p) { return g_PendingPlayers[p == 1 ? 1 : 0]; }
}  // namespace

int GetPlayerOfficerUnitTypeRow(int p) { return Player(p).officerRow; }
int GetPlayerKingdom(int p) { return Player(p).kingdom; }
int GetPlayerSide(int p) { return Player(p).side; }
int GetPlayerUnitIndex(int p) { return Player(p).unitIndex; }
void SetPlayerUnitIndex(int p, int unit) { g_PendingPlayers[p == 1 ? 1 : 0].unitIndex = unit; }
int GetPlayerLifeStat(int p) { return Player(p).lifeStat; }
int GetPlayerAttackStat(int p) { return Player(p).attackStat; }
int GetPlayerDefenceStat(int p) { return Player(p).defenceStat; }
int GetPlayerGrowthLevel(int p, int officer) {
  return officer >= 0 && officer < 46 ? Player(p).growth[officer] : 0;
}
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

bool IsPlacedUnitOut(int side, int unit) {
  return StandInResult("IsPlacedUnitOut " + std::to_string(side) + " " + std::to_string(unit)) != 0;
}
int GetUnitGroupLevelBonus(int side, int unit) {
  return StandInResult("GetUnitGroupLevelBonus " + std::to_string(side) + " " +
                       std::to_string(unit));
}
void SetUnitPowerLevel(int side, int unit, int level) {
  NoteStandInCall("SetUnitPowerLevel " + std::to_string(side) + " " + std::to_string(unit) + " " +
                  std::to_string(level));
}
