// Stand-ins for the effects the catalogue does not have yet.
#pragma once
#include "core/math3d.h"

// The looks the character actions start: noted "SpawnChargeShotEffect" and
// "SpawnGetUpEffect <character>".
void SpawnChargeShotEffect(const Vec4& point);
void SpawnGetUpEffect(int character);
// --- the auras the per-action visuals keep on an anchor until the catalogue has their looks:
// nothing on a stale anchor, else noted "<name> <anchor>".
void SpawnValdoChargeAura(int anchor, const Vec4& point);
void SpawnVolunteerAura(int anchor, const Vec4& point);
void SpawnAiAura(int anchor, const Vec4& point);
void SpawnValdoFullAura(int anchor, const Vec4& point);
void SpawnLowLifeValdoAura(int anchor, const Vec4& point);
void SpawnSpecialReadyAura(int anchor, const Vec4& point);
