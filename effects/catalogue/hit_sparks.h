// The sparks of an attack hit (normal, heavy, special, guarded), the debris burst of a broken
// stage object, small sprites thrown out of an impact that fall back, and the sparks a
// weapon's element sheds along its blade while an attack is active.
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

// --- hit sparks at p, trailing away from the hit along v (any length; zero keeps every spark
// at p). In split screen the ribbons are left out.
void SpawnHitSparks(const Vec4& p, const Vec4& v);
void SpawnHitSparksHeavy(const Vec4& p, const Vec4& v);
void SpawnHitSparksSpecial(const Vec4& p, const Vec4& v);
void SpawnGuardSparks(const Vec4& p, const Vec4& v);

void SpawnBreakDebrisBurst(const Vec4& p);  // ten debris chips

// --- thrown particles
void SpawnThrownShards(int count, const Vec4& p);
EffectObject* SpawnThrownShard(const Vec4& p);
EffectObject* SpawnSmallShard(const Vec4& p);
EffectObject* SpawnHotSpark(const Vec4& p);
EffectObject* SpawnVioletSpark(const Vec4& p);
EffectObject* SpawnFallingEmber(const Vec4& p);
EffectObject* SpawnThrownClod(const Vec4& p, int atlasId, float width, float height);

void UpdateThrownShard(EffectObject* sprite);
void UpdateHotSpark(EffectObject* sprite);
void UpdateVioletSpark(EffectObject* sprite);
void UpdateFallingEmber(EffectObject* sprite);
void UpdateThrownClod(EffectObject* sprite);

// --- element sparks, once a tick of an attack's active frames, each behind its chance.
void SpawnElementWisp(const Vec4& p);      // element 0
void SpawnElementGlowPuff(const Vec4& p);  // element 1
// Element 3: an emitter following the anchor, which the caller takes and refreshes each tick;
// nothing when it is already stale.
EffectEmitter* SpawnElementTrailEmitter(int anchor, const Vec4& p);
void SpawnElementSmokeShard(const Vec4& p);  // element 4
void SpawnElementSmokeFlare(const Vec4& p);  // element 5
void SpawnElementDarkPuff(const Vec4& p);    // element 6
void UpdateElementTrailEmitter(EffectEmitter* emitter);

// The seven entries by weapon element 0..6 (2 spawns nothing, nor does one outside 0..6);
// the anchor serves element 3 only.
void SpawnElementSparks(int element, int anchor, const Vec4& p);
