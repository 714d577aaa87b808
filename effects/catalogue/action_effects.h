// Effects the battle models' action visuals start round a character: the ones whose look the
// catalogue already has, under the names the action visuals call.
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
