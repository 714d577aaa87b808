// Stand-ins for the unit type table and the per-mode counters of the AI and the duel.
#pragma once
#include <cstdint>
void LoadUnitTypeTable();
void FreeUnitTypeTable();
extern std::int32_t g_UnitAiModeCounters[3];
extern std::int32_t g_BrainModeCounters[2];
extern std::int32_t g_OfficerAiModeCounters[2];
extern std::int32_t g_DuelModeCounters[3];
