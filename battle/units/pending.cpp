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

// Plain globals with static storage, so both arrays start at zero.
std::int32_t g_OfficerAiModeCounters[2];
std::int32_t g_DuelModeCounters[3];

// Writes neither counter array itself. Both guard pointers are nulled here by hand, so no unit
// from an earlier test stays reachable through them.
void ResetPendingUnitStandIns() {
  ResetPlayerTable();
  g_PlayerGuardUnits[0] = g_PlayerGuardUnits[1] = nullptr;
  ResetUnitAi();
  ResetGuardAi();
  ResetBattleSnapshot();
  ClearPlayerLastTargets();
}

void FreeUnitAiData() { NoteStandInCall("FreeUnitAiData"); }

