// Effects that unfold over a few seconds from one point: the two- and three-level bursts of
// smoke, puffs and ground rings, the flash burst with its light, the flash that bursts into
// shards, the expanding ring, the typed spark bursts, and the fire family (a three-second fire
// column, a burning spot, converging flash streaks).
//
// Emitters keep points A, B, C as usual, their anchor (0xFFFF none) and their light
// (0xFFFF none) in the words named below. Flash lines orbit their base point (work words
// 4..7) at the angle in word 1 and the radius in word 2; flame tongues keep their base scale
// in words 4..7.
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

inline constexpr int kBurstWordAnchor = 13;
inline constexpr int kBurstWordLight = 14;

// --- entry points
EffectEmitter* SpawnTwoLevelBurstEmitter(const Vec4& p);
EffectEmitter* SpawnThreeLevelBurstEmitter(const Vec4& p);
EffectEmitter* SpawnFlashBurstEmitter(const Vec4& p);
EffectObject* SpawnShardFlash(const Vec4& p);
EffectObject* SpawnExpandingRingSprite(const Vec4& p);
EffectObject* SpawnExpandingRing(const Vec4& p, int atlasId);  // pool 0, a screen-copy mask
EffectEmitter* SpawnTypedSparkBurst(const Vec4& p, int type);  // 0..2, any other = 3
EffectEmitter* SpawnBurningEmitter(const Vec4& p);
EffectEmitter* SpawnConvergingStreakEmitter(int anchor, const Vec4& p);
EffectEmitter* SpawnFireColumn(const Vec4& p);

// --- pieces (pool 2); null when the pool is full
EffectObject* SpawnBurstGroundRing(const Vec4& p, int r, int g, int b);
EffectObject* SpawnFlashBloom(const Vec4& p);
EffectObject* SpawnFlashCore(const Vec4& p);
EffectObject* SpawnFlashStreak(const Vec4& p);
EffectObject* SpawnFlashStreakLong(const Vec4& p);
EffectObject* SpawnDriftSprite(int alpha, const Vec4& velocity, const Vec4& p, float size,
                               int atlasId, int r, int g, int b);
EffectObject* SpawnFlameSprite(const Vec4& p, float yaw, float tilt, int r, int g, int b, int a);
EffectObject* SpawnFlameTongue(const Vec4& p, float yaw, float tilt, int r, int g, int b, int a);
EffectObject* SpawnFlameTongueWide(const Vec4& p, float yaw, float tilt, int r, int g, int b,
                                   int a);
EffectObject* SpawnFlameBaseGlow(const Vec4& p);
EffectObject* SpawnFlameBase(const Vec4& p);
EffectObject* SpawnFlashLine(int alpha, const Vec4& p, int r, int g, int b);
EffectObject* SpawnFlashLineInward(int alpha, const Vec4& p, float width, float length, int r,
                                   int g, int b);

// --- emitter updates
void UpdateTwoLevelBurst(EffectEmitter* emitter);
void UpdateThreeLevelBurst(EffectEmitter* emitter);
void UpdateThreeLevelBurstSplit(EffectEmitter* emitter);
void UpdateFlashBurst(EffectEmitter* emitter);
void UpdateTypedSparkBurst(EffectEmitter* emitter);
void UpdateBurningEmitter(EffectEmitter* emitter);
void UpdateConvergingStreakEmitter(EffectEmitter* emitter);
void UpdateFireColumn(EffectEmitter* emitter);
void UpdateFireColumnSplit(EffectEmitter* emitter);

// --- sprite updates
void UpdateBurstGroundRing(EffectObject* sprite);
void UpdateFlashBloom(EffectObject* sprite);
void UpdateFlashCore(EffectObject* sprite);
void UpdateFlashStreak(EffectObject* sprite);
void UpdateFlashStreakLong(EffectObject* sprite);
void UpdateShardFlash(EffectObject* sprite);
void UpdateExpandingRing(EffectObject* sprite);
void UpdateDriftSprite(EffectObject* sprite);
void UpdateFlameSprite(EffectObject* sprite);
void UpdateFlickerFlame(EffectObject* sprite);
void UpdateFlameBase(EffectObject* sprite);
void UpdateFlashLine(EffectObject* sprite);
void UpdateFlashLineInward(EffectObject* sprite);
