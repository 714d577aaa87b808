// Ribbons (pool 4): sprays of up to eleven sparks, each drawn as a trail of up to twelve point
// sprites laid back along its velocity and fading toward the tail. The hit slash is a cone
// that slows and rises, the guard ribbon falls, bounces and fades with a short point light,
// and the anchored swarm keeps flying at a moving anchor, scatters on arrival and comes back.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"

// Common set-up: 1..11 sparks (12 and more count as 11), sizes 1, speed 0.1, step 10, every
// view, the event flag, the cell's cut-out texture. A slot without its vertex buffers is
// killed at once (false).
bool InitRibbon(const Vec4& origin, int count, EffectRibbon* ribbon, int cellId, int alpha);
// Every spark at the origin, colour (60, 60, 60), flying at the ribbon's speed field x v:
// spread above 1 a sphere that never points down, else a cone round the direction.
void EmitRibbonSparks(const Vec4& direction, EffectRibbon* ribbon, float spread, float speed);
void SetRibbonColor(int alpha, EffectRibbon* ribbon, int r, int g, int b);

EffectRibbon* SpawnHitSlashRibbon(const Vec4& origin, const Vec4& direction);
EffectRibbon* SpawnGuardRibbon(const Vec4& origin, const Vec4& direction, int cellId, int count,
                               float size, float speed);
EffectRibbon* SpawnAnchoredSparkSwarm(int anchor, int cellId, int count, float speed, float size,
                                      float attractRadius, float scatterRadius, float drift);
EffectRibbon* SpawnAnchoredSparkSwarmPale(int anchor, int cellId, int count, float speed,
                                          float size, float attractRadius, float scatterRadius);

void UpdateHitSlashRibbon(EffectRibbon* ribbon);
void UpdateGuardRibbon(EffectRibbon* ribbon);
void UpdateAnchoredSparkSwarm(EffectRibbon* ribbon);

void DrawRibbon(EffectRibbon* ribbon, std::uint32_t parity);
// The point-sprite states around all ribbon draws of a view.
void BeginRibbonPointSprites();
void EndRibbonPointSprites();
