// The gimmick state byte of the loaded stage, which the gimmick groups set and the suspend save
// keeps: bits 0-2 the area-map layer, 3 the water raised, 4 switch A, 5 switch B. The terrain,
// the areas and the effects read it.
#pragma once
#include <cstdint>

std::uint8_t GetGimmickState();
void SetGimmickState(std::uint8_t state);
bool IsStageWaterRaised();
bool IsGimmickSwitchA();
bool IsGimmickSwitchB();
