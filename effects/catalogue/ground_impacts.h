// What the ground shows when something strikes or steps on it (dust of the ground's colour,
// thrown clods, a muddy splash on rainy ground, rings spreading on the water of the water
// stages), and the area stream: ground-coloured puffs and dark flecks blown past a view's
// camera in the areas that have one.
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

// Dust alpha of an impact's strength: 45 above 60, 10 below 20, else three quarters of it.
int GroundImpactDustAlpha(float strength);
// The areas with rain, where an impact splashes.
bool IsRainyGroundArea(int area);
void SpawnGroundImpactEffect(const Vec4& p, float size, float strength, int impactKind,
                             int withChips);

// Water rings on maps 28 to 31 only; the level of the water there, by map and gimmick.
EffectEmitter* SpawnWaterRingEmitter(const Vec4& p);
void UpdateWaterRingEmitter(EffectEmitter* emitter);
EffectObject* SpawnWaterRipple(const Vec4& p);
EffectObject* SpawnWaterRippleWide(const Vec4& p);
void UpdateWaterRipple(EffectObject* sprite);

// view 0..4; the split-screen views 1 and 2 get no flecks.
void SpawnAreaStream(int view);
EffectObject* SpawnStreamPuff(const Vec4& direction, int view);
EffectObject* SpawnStreamFleck(const Vec4& direction, int view);
void UpdateStreamPuff(EffectObject* sprite);
void UpdateStreamFleck(EffectObject* sprite);
