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
// --- what the per-action visuals start until the catalogue has their looks. One-shots at a
// point, noted "<name> <x> <y> <z>" (whole units): SpawnElementEffect0, 1, 4, 5 and 6,
// SpawnHeldStateEffect and SpawnContestEffect. Anchored ones do nothing on a stale anchor, else
// are noted "<name> <anchor>" (the 0x8000 aura "SpawnStatusAura0x8000 <anchor> <colour> <model>").
void SpawnElementEffect0(const Vec4& point);
void SpawnElementEffect1(const Vec4& point);
void SpawnElementEffect4(const Vec4& point);
void SpawnElementEffect5(const Vec4& point);
void SpawnElementEffect6(const Vec4& point);
void SpawnHeldStateEffect(const Vec4& point);
void SpawnContestEffect(const Vec4& point);
void SpawnElementGlow3(int anchor, const Vec4& point);
void SpawnStatusAura0x8000(int anchor, const Vec4& point, int colour, int model);
void SpawnValdoChargeAura(int anchor, const Vec4& point);
void SpawnVolunteerAura(int anchor, const Vec4& point);
void SpawnAiAura(int anchor, const Vec4& point);
void SpawnValdoFullAura(int anchor, const Vec4& point);
void SpawnLowLifeValdoAura(int anchor, const Vec4& point);
void SpawnSpecialReadyAura(int anchor, const Vec4& point);
