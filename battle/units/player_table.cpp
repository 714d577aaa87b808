/*
 * Keeps one unit pointer and one brain pointer per player and answers questions about them. The
 * setters and getters share Entry for the index, and the position and heading getters go through
 * them, so an empty entry yields zeros instead of a null access. The guard queries compare against
 * the guard table under the active-player mask.
 */
#include "battle/units/player_table.h"

#include "battle/flow/runner/battle_session.h"
#include "battle/units/character_brains.h"
#include "battle/units/guard_orders.h"
#include "battle/units/player_guards.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_table.h"

UnitRecord* g_PlayerUnits[2];
CharacterBrain* g_PlayerBrains[2];

namespace {
// Any index but 1 lands on entry 0, so a value such as 2 or -1 stays inside the arrays.
int Entry(int p) { return p == 1 ? 1 : 0; }

bool IsGuardOfActivePlayer(const UnitRecord* unit, bool withMembers) {
  if (!unit) return false;
  // Bit p of the mask stands for player p: with a mask of 2, only entry 1 is compared.
  for (int p = 0; p < 2; ++p)
    if (((g_ActivePlayerMask >> p) & 1) && unit == g_PlayerGuardUnits[p] &&
        (!withMembers || GetPlayerGuardCount(p) > 0))
      return true;
  return false;
}
}  // namespace

void ResetPlayerTable() {
  for (int p = 0; p < 2; ++p) g_PlayerUnits[p] = nullptr, g_PlayerBrains[p] = nullptr;
}
void SetPlayerUnit(int p, UnitRecord* unit) { g_PlayerUnits[Entry(p)] = unit; }
UnitRecord* GetPlayerUnit(int p) { return g_PlayerUnits[Entry(p)]; }
void SetPlayerBrain(int p, CharacterBrain* brain) { g_PlayerBrains[Entry(p)] = brain; }
CharacterBrain* GetPlayerBrain(int p) { return g_PlayerBrains[Entry(p)]; }
float* GetPlayerBrainPositionPtr(int p) {
  CharacterBrain* b = GetPlayerBrain(p);
  return b ? GetBrainPositionPtr(b) : nullptr;
}
void GetPlayerPosition(int p, float out[2]) {
  const float* at = GetPlayerBrainPositionPtr(p);
  out[0] = at ? at[0] : 0;
  out[1] = at ? at[1] : 0;
}
float GetPlayerUnitHeading(int p) {
  const UnitRecord* u = GetPlayerUnit(p);
  return u ? GetUnitHeading(u) : 0;
}
bool IsPlayerUnit(const UnitRecord* unit) {
  if (!unit) return false;
  return unit == g_PlayerUnits[0] ||
         ((g_BattleFlags & BATTLE_SPLIT_SCREEN) && unit == g_PlayerUnits[1]);
}
bool IsPlayerGuardUnit(const UnitRecord* unit) { return IsGuardOfActivePlayer(unit, false); }
bool IsActiveGuardUnit(const UnitRecord* unit) { return IsGuardOfActivePlayer(unit, true); }
