// Tests only: the state the unit code keeps between battles put back to its start (the players'
// table, the bodyguard units and orders, the unit AI, the battle-state snapshot and the
// players' last targets).
#pragma once
#include "battle/state/player_table.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/brains_membership.h"
#include "battle/units/guard_orders.h"
#include "battle/units/unit_ai.h"

inline void ResetUnitStateForTests() {
  ResetPlayerTable();
  g_PlayerGuardUnits[0] = g_PlayerGuardUnits[1] = nullptr;
  ResetUnitAi();
  ResetGuardAi();
  ResetBattleSnapshot();
  ClearPlayerLastTargets();
}
