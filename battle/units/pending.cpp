// Stand-ins until the unit types, the AI and the duel are built.
#include "battle/units/pending.h"

#include "core/stand_in_calls.h"

std::int32_t g_UnitAiModeCounters[3];
std::int32_t g_BrainModeCounters[2];
std::int32_t g_OfficerAiModeCounters[2];
std::int32_t g_DuelModeCounters[3];

void LoadUnitTypeTable() { NoteStandInCall("LoadUnitTypeTable"); }
void FreeUnitTypeTable() { NoteStandInCall("FreeUnitTypeTable"); }
