// The colour blast: a large ground-level burst in one of four colour variants (0 teal, 1 red,
// 2 green, 3 gold; any other value is gold), opened by a burst of blades, columns, panels,
// sparkles and discs and carried on for thirty ticks by its emitter; the orbit motes and the
// anchored glow emitter the action visuals keep alive round a unit; and the white and magenta
// anchored fire jets of projectiles.
//
// Blast sprites take colour bytes c = (r, g, b) and the alpha a from the caller. Spiral
// sprites keep their orbit centre in work words 4..7, the radius in word 1 and the angle in
// word 2; every sprite with a fade step of its own keeps it in work word 0.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"

struct BlastColour {
  std::uint8_t r, g, b;
};

// The colours of a variant: P panel, T thin blade, K flicker column, F flat flash, R flat
// ring, and S the flame of the spiral ray pair.
struct ColourBlastColours {
  BlastColour panel, thinBlade, flickerColumn, flatFlash, flatRing, spiralFlame;
};
const ColourBlastColours& GetColourBlastColours(int variant);  // 0..2, any other = 3

// --- entry points
// A pool-3 emitter on the ground under p (30 above it) and its opening burst; when no emitter
// record is free nothing at all is spawned.
EffectEmitter* SpawnColourBlastEmitter(int variant, const Vec4& p);
void SpawnActionColourBlast(const Vec4& p, int variant);
void SpawnGroundBlast(const Vec4& p);  // the gold variant
void SpawnOrbitMoteChance(const Vec4& p);
EffectEmitter* SpawnAnchorGlowEmitter(int anchor, const Vec4& p);
void SpawnAnchoredFireJetWhite(int anchor, const Vec4& p, const Vec4& direction);
void SpawnAnchoredFireJetMagenta(int anchor, const Vec4& p, const Vec4& direction);

// --- the opening burst and its emitter
void SpawnColourBlastBurst(const Vec4& a, int variant);
void UpdateColourBlastEmitter(EffectEmitter* emitter);

// --- blast sprites (pool 2); null when the pool is full
EffectObject* SpawnLeaningBlade(const Vec4& p, float yaw, BlastColour c, int a);
EffectObject* SpawnThinLeaningBlade(const Vec4& p, float yaw, BlastColour c, int a);
EffectObject* SpawnSwingingPanel(const Vec4& p, float yaw, BlastColour c, int a);
EffectObject* SpawnBlastColumn(const Vec4& p, float yaw, BlastColour c, int a);
EffectObject* SpawnFlickerColumn(const Vec4& p, float yaw, BlastColour c, int a);
EffectObject* SpawnTiltedDisc(const Vec4& p);
EffectObject* SpawnFlatFlash(int a, const Vec4& p, BlastColour c);
EffectObject* SpawnFlatRing(int a, const Vec4& p, BlastColour c);
EffectObject* SpawnSpiralSparkle(const Vec4& p, float radius, float angle, float lift);
EffectObject* SpawnRisingSpiralSpark(const Vec4& p, float radius, float angle, float lift);
EffectObject* SpawnSpiralRay(const Vec4& p, float radius, float angle);
EffectObject* SpawnSpiralFlame(const Vec4& p, float radius, float angle, BlastColour c, int a);
void SpawnRandomSpiralSpark(const Vec4& p);
void SpawnSpiralRayPair(const Vec4& p, int variant);

// --- orbit motes and anchored glows
EffectObject* SpawnOrbitMote(const Vec4& p, float angle, int alpha);  // pool 1
EffectObject* SpawnAnchorShrinkGlow(int anchor);
void UpdateAnchorGlowEmitter(EffectEmitter* emitter);

// --- updates
void FadeBladeBy5(EffectObject* sprite);
void FadeAndGrowTwice(EffectObject* sprite);
void UpdateSwingingPanel(EffectObject* sprite);
void UpdateFlickerColumn(EffectObject* sprite);
void UpdateFlatFlash(EffectObject* sprite);
void UpdateSpiralSparkle(EffectObject* sprite);
void UpdateFastSpiral(EffectObject* sprite);
void UpdateOrbitMote(EffectObject* sprite);
void UpdateAnchorShrinkGlow(EffectObject* sprite);
