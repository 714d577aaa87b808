// The two emitters projectiles leave behind: the ground flash (a 30-tick script of shrinking
// rings, streaks, columns, orbiting puffs and rising embers at a ground point, lighter in
// split screen) and the glow trail (puffs shed at an anchor while its owner keeps it fresh).
//
// The ground flash keeps its ground point in point A. The glow trail's variant is its anchor
// and its size factor is the float in kGlowTrailWordSize. Orbit puffs circle their orbit
// centre (work words 4..7) at the angle in word 1 and the radius in word 2.
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

inline constexpr int kGlowTrailWordSize = 13;

// --- sprites (pool 2); null when the pool is full
EffectObject* SpawnRisingEmber(const Vec4& p);
EffectObject* SpawnGroundFlashStreak(const Vec4& p);
EffectObject* SpawnFlashColumn(const Vec4& p);
EffectObject* SpawnFlashOrbitPuff(const Vec4& p);
EffectObject* SpawnRisingGroundRing(const Vec4& p, float size, float lift);
EffectObject* SpawnGlowTrailPuff(const Vec4& p, float size, int atlasId, int alpha);

// --- emitter updates
void UpdateGroundFlashEmitter(EffectEmitter* emitter);
void UpdateGroundFlashEmitterSplit(EffectEmitter* emitter);
void UpdateGlowTrailEmitter(EffectEmitter* emitter);

// --- sprite updates
void UpdateRisingEmber(EffectObject* sprite);
void RiseAndFadeBy5(EffectObject* sprite);
void UpdateFlashOrbitPuff(EffectObject* sprite);
void UpdateRisingGroundRing(EffectObject* sprite);
void UpdateGlowTrailPuff(EffectObject* sprite);
