// Three ground-level compositions: the ground burst (a 14-tick emitter of dust clouds, smoke,
// chips, flying puff trails and flat dust rings), the ground blast (a 20-tick emitter of a
// pillar growing down from 450 above the ground, flashes, spikes, blades and a fast ring) and
// the spiral column (five wisps spiralling inward while they stretch upward, a flat ring and
// four leaning blades, spawned at once).
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

// --- ground burst
void SpawnGroundBurstSequence(const Vec4& p);  // at the ground under p
EffectEmitter* SpawnGroundBurstEmitter(const Vec4& ground);
void UpdateGroundBurst(EffectEmitter* emitter);
EffectObject* SpawnBurstCloud(const Vec4& p);
EffectObject* SpawnBurstSmoke(const Vec4& p);
EffectObject* SpawnBurstChip(const Vec4& p);
EffectObject* SpawnBurstPuff(const Vec4& p);
EffectObject* SpawnBurstRing(const Vec4& p);
EffectEmitter* SpawnBurstTrailEmitter(const Vec4& p);
void UpdateBurstCloud(EffectObject* sprite);
void UpdateBurstSmoke(EffectObject* sprite);
void UpdateBurstPuff(EffectObject* sprite);
void UpdateBurstRing(EffectObject* sprite);
void UpdateBurstTrailEmitter(EffectEmitter* emitter);

// --- ground blast
void SpawnGroundBlastSequence(const Vec4& p);
EffectEmitter* SpawnGroundBlastEmitter(const Vec4& ground);
void UpdateGroundBlast(EffectEmitter* emitter);
EffectObject* SpawnBlastFlash(const Vec4& p);
EffectObject* SpawnBlastPillar(const Vec4& p);
EffectObject* SpawnBlastSpike(const Vec4& p, float yaw);
EffectObject* SpawnBlastBlade(const Vec4& p, float roll);
EffectObject* SpawnBlastRing(const Vec4& p);
void UpdateBlastFlash(EffectObject* sprite);
void UpdateBlastPillar(EffectObject* sprite);
void UpdateBlastSpike(EffectObject* sprite);
void UpdateBlastBlade(EffectObject* sprite);
void UpdateBlastRing(EffectObject* sprite);

// --- spiral column, 20 above the ground under p
void SpawnSpiralColumnBurst(const Vec4& p);
void SpawnChargeSpiralBurst(const Vec4& p);  // a unit's position
EffectObject* SpawnSpiralWisp(const Vec4& q);
EffectObject* SpawnSpiralRing(const Vec4& q);
EffectObject* SpawnSpiralBlade(const Vec4& q, float yaw);
void UpdateSpiralWisp(EffectObject* sprite);
void UpdateSpiralRing(EffectObject* sprite);
void UpdateSpiralBlade(EffectObject* sprite);
