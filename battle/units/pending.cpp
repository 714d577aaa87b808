// Stand-ins until the unit types, the AI, the duel and the character table are built.
#include "battle/units/pending.h"

#include <algorithm>
#include <string>

#include "battle/flow/pending.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_brains.h"
#include "battle/units/character_table.h"
#include "battle/units/guard_orders.h"
#include "battle/units/player_table.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_table.h"
#include "core/stand_in_calls.h"
#include "render/unit_model_pool.h"

std::int32_t g_OfficerAiModeCounters[2];
std::int32_t g_DuelModeCounters[3];

Vec4 g_PendingPlayerPositions[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};

void GetPlayerCharacterPosition(int player, Vec4* out) {
  *out = g_PendingPlayerPositions[player == 1 ? 1 : 0];
}

namespace {
std::string UnitName(const UnitRecord* u) {
  return u ? std::to_string(u->side) + " " + std::to_string(u->index) : "none";
}
}  // namespace

void ResetPendingUnitStandIns() {
  ResetPlayerTable();
  g_PlayerGuardUnits[0] = g_PlayerGuardUnits[1] = nullptr;
  ResetUnitAi();
  ResetGuardAi();
  ResetBattleSnapshot();
  g_PendingPlayerTargets[0] = g_PendingPlayerTargets[1] = nullptr;
}

void FreeUnitAiData() { NoteStandInCall("FreeUnitAiData"); }
void ApplyPlayerPlacement(int p) { NoteStandInCall("ApplyPlayerPlacement " + std::to_string(p)); }
void CopyPlayerUnitType(int p) { NoteStandInCall("CopyPlayerUnitType " + std::to_string(p)); }

bool IsInNoAttackArea(const float*) { return StandInResult("IsInNoAttackArea") != 0; }
int GetUnitMountKind(int side, int unit) {
  return StandInResult("GetUnitMountKind " + std::to_string(side) + " " + std::to_string(unit));
}

void FindOpenSpotNearPlayer(int player, float* x, float* z) {
  NoteStandInCall("FindOpenSpotNearPlayer " + std::to_string(player));
  float at[2] = {0, 0};
  if (const UnitRecord* u = GetPlayerUnit(player)) GetUnitPosition(u, at);
  *x = at[0];
  *z = at[1];
}

CharacterBrain* g_PendingPlayerTargets[2];
CharacterBrain* GetPlayerTargetBrain(int p) { return g_PendingPlayerTargets[p == 1 ? 1 : 0]; }
int GetCharacterToggleByte(int character) {
  return StandInResult("GetCharacterToggleByte " + std::to_string(character));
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

