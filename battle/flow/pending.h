// Stand-ins for the battle flow: the mode runners, the loading screen, the scenario program,
// the battle messages, and the flags the end of frame reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"
// The save image the battle's end builds for the stage record's upload to save as it stands.
struct SaveRecord;
extern SaveRecord g_BattleEndSaveImage;
// --- what the unit placement reads of the battle session. Section 1 of the loaded scenario
// file: what a test installed with SetPendingScenarioUnitSection (null, 0 bytes until then).
std::uint8_t* GetScenarioUnitSection();
std::size_t GetScenarioUnitSectionSize();
void SetPendingScenarioUnitSection(std::uint8_t* section, std::size_t size);

// --- what the duel asks of the battle flow until it is built: noted "ClearSceneLists".
void ClearSceneLists();

// The joint Valdo's invitation until it is built: noted "UpdateJointValdoInvite <c>"; it ends
// its state when StandInResult of that name (without c) is set.
bool UpdateJointValdoInvite(int c);
