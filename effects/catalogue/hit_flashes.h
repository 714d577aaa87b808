// The building blocks of hit effects (flash, sparks, flares, rings, the red ground disc, the
// guard glint) and the impact burst of a heavy projectile landing: flame columns, smoke,
// debris chips, shock rings and a ring of dust, released by an emitter over 16 ticks. Every
// sprite here is fogged. A spawner returns its sprite, or null when its pool is full.
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

// --- hit building blocks
// Pool 1, 200 x 200, growing from a tenth and turning; its fade step (a twentieth of the
// alpha) is its own, and it ends once its alpha is below that step.
EffectObject* SpawnFlashRing(int alpha, const Vec4& rotation, const Vec4& p, int atlasId);
EffectObject* SpawnGuardGlint(const Vec4& p);
// With a point light at p (work word 0; 0xFFFF when none was free) that fades on its last tick.
EffectObject* SpawnHitFlash(const Vec4& p);
EffectObject* SpawnHitSpark(const Vec4& p);  // scale 1..1.5, drawn once
EffectObject* SpawnHitFlare(const Vec4& p, float pitch, float yaw, float roll);
EffectObject* SpawnHitGroundDisc(const Vec4& p);

void UpdateFlashRing(EffectObject* sprite);
void UpdateGuardGlint(EffectObject* sprite);
void UpdateHitFlash(EffectObject* sprite);
void UpdateHitSpark(EffectObject* sprite);
void UpdateHitFlare(EffectObject* sprite);
void UpdateHitGroundDisc(EffectObject* sprite);

// --- impact burst: an emitter on the ground under p with A = 30 and B = 180 above it, the
// light schedule in split screen.
EffectEmitter* SpawnImpactBurst(const Vec4& p);
void UpdateImpactBurst(EffectEmitter* emitter);
void UpdateImpactBurstLight(EffectEmitter* emitter);

EffectObject* SpawnImpactFlame(const Vec4& p);
EffectObject* SpawnImpactSmoke(const Vec4& p);  // until its 16 frames have run
EffectObject* SpawnDebrisChip(const Vec4& p);
EffectObject* SpawnImpactShockRing(const Vec4& p);
EffectObject* SpawnImpactDust(const Vec4& velocity, const Vec4& p);
// 32 dust sprites (16 in split screen) flying out from up to 100 round p.
void SpawnImpactDustRing(const Vec4& p);

void UpdateImpactFlame(EffectObject* sprite);
void UpdateImpactSmoke(EffectObject* sprite);
void UpdateDebrisChip(EffectObject* sprite);
void UpdateImpactShockRing(EffectObject* sprite);
void UpdateImpactDust(EffectObject* sprite);
