// Effects the battle models' action visuals and the character actions start round a
// character: the ones whose look the catalogue already has, under the names those callers use.
#pragma once
#include "core/math3d.h"

// The finishing blow's colour blast at p; colour is the army group's (0..2 their own
// variant, any other the gold one).
void SpawnFinishingEffect(const Vec4& p, int colour);
// The charge glow on a charging hand's anchor: nothing when the anchor is stale, else the
// anchor is refreshed with p and the glow emitter rides it.
void SpawnChargeGlow(int anchor, const Vec4& p);
// The two status auras: entries 0 and 1 of the attachment table (anchored_glows.h), which
// start on a fresh anchor only.
void SpawnStatusAura0x100(int anchor, const Vec4& p);
void SpawnStatusAura0x800(int anchor, const Vec4& p);
// The other per-state auras, each on a fresh anchor only (nothing when it is stale). Charging
// valdo draws the converging streaks; the rest stand in the idle aura of the attachment table:
// the three looks of a full gauge one entry each (plain teal, low life amber, special ready
// violet), the volunteer's and the unit AI's the plain teal.
void SpawnValdoChargeAura(int anchor, const Vec4& p);
void SpawnValdoFullAura(int anchor, const Vec4& p);
void SpawnLowLifeValdoAura(int anchor, const Vec4& p);
void SpawnSpecialReadyAura(int anchor, const Vec4& p);
void SpawnVolunteerAura(int anchor, const Vec4& p);
void SpawnAiAura(int anchor, const Vec4& p);

// The per-tick element sparks of a command action's active frames, elements 0, 1, 4, 5 and 6
// (each chance-gated); element 3 is the trail emitter on a fresh anchor, nothing when stale.
void SpawnElementEffect0(const Vec4& p);
void SpawnElementEffect1(const Vec4& p);
void SpawnElementEffect4(const Vec4& p);
void SpawnElementEffect5(const Vec4& p);
void SpawnElementEffect6(const Vec4& p);
void SpawnElementGlow3(int anchor, const Vec4& p);
// The status-0x8000 aura: the model aura in the army group's colour, by model id.
void SpawnStatusAura0x8000(int anchor, const Vec4& p, int colour, int model);
// Each tick of a held state: an orbit mote nine calls in ten.
void SpawnHeldStateEffect(const Vec4& p);
// The contest's opening: a fire column.
void SpawnContestEffect(const Vec4& p);
// The contest lost: a flash that bursts into shards.
void SpawnAction111Effect(const Vec4& p);
// The valdo shot at the muzzle: the typed spark burst of the shooter's group colour.
void SpawnValdoShotEffect(const Vec4& p, int colour);
// The valdo gauge filling while charging: the spiral column at the character (nothing for a
// character outside the table).
void SpawnValdoFullEffect(int character);
// A charged bow shot leaving the muzzle: a hit flash with its light.
void SpawnChargeShotEffect(const Vec4& p);
// Getting up with the boost at low life: the three-storey ring burst rising from the feet
// (nothing for a character outside the table).
void SpawnGetUpEffect(int character);
