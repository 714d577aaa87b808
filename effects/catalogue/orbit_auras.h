// Sprites that circle a vertical axis while they rise: orbit sprites, the turning three-storey
// ring bursts, the spiral burst, and the model aura, an emitter of 108 ticks that surrounds an
// officer with coloured columns, ground rings and an octagonal fence and, from its 52nd tick,
// an effect of the officer's model tinted by the colour of the officer's army group.
//
// An orbit sprite keeps its alpha step in the low half of work word 0, its radius r in word 1,
// its angle in word 2 and its base point b in words 4..7; its centre is always
// b + (r cos angle, 0, r sin angle).
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

// --- the model aura. Nothing on a stale anchor; the At form refreshes the anchor with p first.
// A colour index outside 0..7 takes the pale tint, a model id outside 0..53 the default motes.
void SpawnModelAuraAt(int anchor, const Vec4& p, int colourIndex, int modelId);
EffectEmitter* SpawnModelAura(int anchor, int colourIndex, int modelId);

using ModelAuraTint = void (*)(EffectObject* sprite);
using ModelAuraEffect = void (*)(const Vec4& q);
inline constexpr int kModelAuraColourCount = 8;
inline constexpr int kModelAuraEffectCount = 54;
extern const ModelAuraTint g_ModelAuraColours[kModelAuraColourCount];
extern const ModelAuraEffect g_ModelAuraEffects[kModelAuraEffectCount];
void TintModelAura(EffectObject* sprite, int colourIndex);
ModelAuraEffect GetModelAuraEffect(int modelId);

void TintAuraIndigo(EffectObject* sprite);
void TintAuraCopper(EffectObject* sprite);
void TintAuraJade(EffectObject* sprite);
void TintAuraPale(EffectObject* sprite);

void SpawnAuraMotes(const Vec4& q);
void SpawnAuraMotesBlue(const Vec4& q);
void SpawnAuraMotesPale(const Vec4& q);
void SpawnAuraMotesRed(const Vec4& q);
void SpawnAuraFlecksOrange(const Vec4& q);
void SpawnAuraFlecksRose(const Vec4& q);
void SpawnAuraFlecksYellow(const Vec4& q);
void SpawnAuraFlecksCyan(const Vec4& q);
void SpawnAuraPlumesOrange(const Vec4& q);
void SpawnAuraTiltedPlumes(const Vec4& q);
void SpawnAuraBladesGreen(const Vec4& q);
void SpawnAuraBladesRed(const Vec4& q);
void SpawnAuraBladesBlue(const Vec4& q);
void SpawnAuraFlaresLime(const Vec4& q);
void SpawnAuraFlaresMint(const Vec4& q);
void SpawnAuraFlaresWhite(const Vec4& q);
void SpawnAuraFlaresAmber(const Vec4& q);
void SpawnAuraStreamers(const Vec4& q);
void SpawnAuraStreamersFast(const Vec4& q);

// Aura pieces (pool 2).
EffectObject* SpawnAuraPuff(const Vec4& q, int colourIndex);
EffectObject* SpawnAuraPuffLong(const Vec4& q, int colourIndex);
EffectObject* SpawnAuraPuffPlain(const Vec4& q);
EffectObject* SpawnAuraPuffPlainLong(const Vec4& q);
EffectObject* SpawnAuraGroundRing(const Vec4& q, int colourIndex);
EffectObject* SpawnAuraFencePanel(const Vec4& q, int i, float r, float dy, float pitchDegrees,
                                  float rise, float tiltRate);
void SpawnAuraFence(const Vec4& q, float dy, float pitchDegrees);
EffectObject* SpawnRisingBlade(const Vec4& p, float yaw, int r, int g, int b, int a);
EffectObject* SpawnTumblingFlare(const Vec4& p, int r, int g, int b, int a);

// --- the spiral burst (and the full-screen afterimage pulse)
void SpawnSpiralBurst(const Vec4& p);
EffectObject* SpawnSpiralSpark(const Vec4& q, float r, float angle, float dy);
EffectObject* SpawnSpiralGlow(const Vec4& q, float r, float angle, float dy);
EffectObject* SpawnGroundDisc(const Vec4& q, int atlasId, int r, int g, int b);

// --- ring bursts: rows at 0, -60, -120 of eight positions round p.
void SpawnOrbitRingBurst(const Vec4& p);
void SpawnOrbitRingBurstViolet(const Vec4& p);
void SpawnOrbitRingBurstFaint(const Vec4& p);  // at p lowered by 80
void SpawnOrbitRingBurstFaintViolet(const Vec4& p);
void SpawnShrinkingOrbitBurst(const Vec4& p);

// --- orbit sprites at b = p raised by -dy (b.y = p.y + dy).
EffectObject* SpawnOrbitRingSprite(const Vec4& p, float r, float angle, float dy, int atlasId,
                                   int red, int green, int blue, int alpha, float size);
EffectObject* SpawnOrbitGlow(const Vec4& p, float r, float angle, float dy);
EffectObject* SpawnOrbitGlowFast(const Vec4& p, float r, float angle, float dy);
EffectObject* SpawnOrbitSprite(const Vec4& p, float r, float angle, float dy, int atlasId, int red,
                               int green, int blue, int alpha, float size);
EffectObject* SpawnOrbitSpriteFast(const Vec4& p, float r, float angle, float dy, int atlasId,
                                   int red, int green, int blue, int alpha, float size);
EffectObject* SpawnOrbitSpriteNoSpin(int alpha, const Vec4& p, float r, float angle, float dy,
                                     int atlasId, int red, int green, int blue, float size);
EffectObject* SpawnOrbitSpriteFastNoSpin(int alpha, const Vec4& p, float r, float angle, float dy,
                                         int atlasId, int red, int green, int blue, float size);
EffectObject* SpawnOrbitSpriteTilted(const Vec4& p, float r, float angle, float dy, int atlasId,
                                     int red, int green, int blue, int alpha, float size);
EffectObject* SpawnOrbitSparkle(const Vec4& p, float r, float angle, float dy);
EffectObject* SpawnShrinkingOrbitSparkle(const Vec4& p, float r, float angle, float dy);

// --- updates
void UpdateOrbitRise(EffectObject* sprite);
void UpdateOrbitRiseFast(EffectObject* sprite);
void UpdateOrbitRiseNoSpin(EffectObject* sprite);
void UpdateOrbitRiseFastNoSpin(EffectObject* sprite);
void UpdateOrbitTurn(EffectObject* sprite);
void UpdateShrinkingOrbit(EffectObject* sprite);
void UpdateSpiralSpark(EffectObject* sprite);
void UpdateSpiralGlow(EffectObject* sprite);
void UpdateBladeFade(EffectObject* sprite);
void UpdateGroundDisc(EffectObject* sprite);
void UpdateAuraPuff(EffectObject* sprite);
void UpdateAuraPuffLong(EffectObject* sprite);
void UpdateAuraGroundRing(EffectObject* sprite);
void UpdateAuraFencePanel(EffectObject* sprite);
void UpdateModelAura(EffectEmitter* emitter);
void UpdateModelAuraSplit(EffectEmitter* emitter);
void UpdateSpiralBurst(EffectEmitter* emitter);
void UpdateSpiralBurstSplit(EffectEmitter* emitter);
