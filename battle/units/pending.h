// Stand-ins for the per-mode counters of the AI and the duel, the AI's and the brains' pool's
// calls, the players' characters and their positions, and what the action state machine
// reads and calls of player control.
#pragma once
#include <cstdint>

#include "core/math3d.h"

extern std::int32_t g_OfficerAiModeCounters[2];
extern std::int32_t g_DuelModeCounters[3];

// --- what the unit table and the unit AI call of the battle-state snapshot until it is
// built. Calls are noted as named below.
struct UnitRecord;
struct CharacterBrain;
// For the tests: the players' table (ResetPlayerTable), the bodyguard units and orders, the
// unit AI's state and the stand-ins' answers below put back to their start.
void ResetPendingUnitStandIns();

// --- what the battle session calls of the placement's set-up steps and the players' slot
// set-ups until they are built under these names.
// Noted as "FreeUnitAiData".
void FreeUnitAiData();
