// Free sprites that rise, spread and fade: smoke puffs of many sizes and tints, rising glows
// and mist, thin rising streaks and the columns that shed them, puffs thrown upward that fall
// back, quick dense puffs, and the chance wrappers that field items and ambient stage objects
// call once a tick. Every sprite here is fogged and ends by its own rule. A spawner returns its
// sprite, or null when its pool is full.
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

EffectObject* SpawnRisingStreak(const Vec4& p);
EffectObject* SpawnStreakColumn(const Vec4& p);  // sheds a streak at ages 10, 20 and 30
EffectObject* SpawnRisingSmoke(const Vec4& p);
EffectObject* SpawnDriftingSmoke(const Vec4& p);
EffectObject* SpawnRisingGlow(const Vec4& p);
EffectObject* SpawnRisingMist(const Vec4& p);
EffectObject* SpawnPuffHop(const Vec4& p);
EffectObject* SpawnBigPuffHop(const Vec4& p);
EffectObject* SpawnDriftPuff(const Vec4& p, float size, int atlasId, int alpha);
EffectObject* SpawnTintedPuff(const Vec4& p, float size, int atlasId, int alpha);
EffectObject* SpawnBlueTintPuff(const Vec4& p, float size, int atlasId, int alpha);
EffectObject* SpawnQuickPuff(const Vec4& p, float size, int atlasId, int alpha);
EffectObject* SpawnRisingWisp(const Vec4& p, int atlasId, float spread);
EffectObject* SpawnBigSmoke(const Vec4& p, int atlasId);
EffectObject* SpawnScatterSmoke(const Vec4& p);
EffectObject* SpawnTallSmoke(const Vec4& p, int atlasId, int alpha);
EffectObject* SpawnLingeringPuff(const Vec4& p, float size, int atlasId, int alpha);
EffectObject* SpawnDarkSmoke(const Vec4& p);
EffectObject* SpawnTintedSplashPuff(const Vec4& p);  // in the ground's tint under it

// --- chance wrappers (one fraction each; split screen thins the items' ones)
void SpawnStreakColumnChance(const Vec4& p);
void SpawnRisingSmokeChance(const Vec4& p);
void SpawnAmbientMistChance(const Vec4& p);
void SpawnAmbientGlowChance(const Vec4& p);

void UpdateRisingStreak(EffectObject* sprite);
void UpdateStreakColumn(EffectObject* sprite);
void UpdateRisingSmoke(EffectObject* sprite);
void UpdateDriftingSmoke(EffectObject* sprite);
void UpdateRisingGlow(EffectObject* sprite);
void UpdateRisingMist(EffectObject* sprite);
void UpdatePuffHop(EffectObject* sprite);
void UpdateBigPuffHop(EffectObject* sprite);
void UpdateDriftPuff(EffectObject* sprite);
void UpdateQuickPuff(EffectObject* sprite);
void UpdateRisingWisp(EffectObject* sprite);
void UpdateBigSmoke(EffectObject* sprite);
void UpdateScatterSmoke(EffectObject* sprite);
void UpdateTallSmoke(EffectObject* sprite);
void UpdateLingeringPuff(EffectObject* sprite);
void UpdateDarkSmoke(EffectObject* sprite);
void UpdateTintedSplashPuff(EffectObject* sprite);
