// Stand-ins of the effect catalogue for the looks the character actions start and the
// catalogue does not have yet: noted "SpawnChargeShotEffect", "SpawnValdoShotEffect <colour>",
// "SpawnValdoFullEffect <character>" and "SpawnGetUpEffect <character>".
#pragma once
#include "core/math3d.h"

void SpawnChargeShotEffect(const Vec4& point);
void SpawnValdoShotEffect(const Vec4& point, int colour);
void SpawnValdoFullEffect(int character);
void SpawnGetUpEffect(int character);
