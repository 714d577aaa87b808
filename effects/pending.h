// Stand-ins for the effects the catalogue does not have yet.
#pragma once
#include "core/math3d.h"

// The effect of action 111 at a world point: noted "SpawnAction111Effect <x> <y> <z>" (whole
// units).
void SpawnAction111Effect(const Vec4& point);
// The looks the character actions start: noted "SpawnChargeShotEffect",
// "SpawnValdoShotEffect <colour>", "SpawnValdoFullEffect <character>" and
// "SpawnGetUpEffect <character>".
void SpawnChargeShotEffect(const Vec4& point);
void SpawnValdoShotEffect(const Vec4& point, int colour);
void SpawnValdoFullEffect(int character);
void SpawnGetUpEffect(int character);
