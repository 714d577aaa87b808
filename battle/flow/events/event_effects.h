// The effects stage event commands spawn: scattered debris and bursts, effects at a skeleton
// point of an event unit, sparks between two units, the full-screen flash and the effects that
// follow a unit through effect anchors. Every per-tick callback ends its effect once the event
// reaches its ending phase.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct EffectObject;

// Command 23 (and its repeater, 24): count effects of a kind 0..6 around a point.
void ScatterEventEffects(const std::uint8_t* command);
// Commands 25 and 27: kind 0..2 at skeleton point 0..8 of the slot's unit.
void SpawnEventBoneEffect(const std::uint8_t* command);
// Command 26: hit sparks (kind 0..3) at unit a, aimed from unit b.
void SpawnEventSparks(const std::uint8_t* command);
// Command 28: white for colour 1, else black; alpha rises over `rise` ticks, holds, falls.
EffectObject* StartEventScreenFlash(int colour, int rise, int hold, int fall);
// One piece of scatter kind 5: thrown 60 units out from the point, falling, fading after 60
// ticks; null when the pool is full.
EffectObject* SpawnEventShockDebris(const Vec4& point, float size);
// Command 29: level 0 ends every dust object on its next tick, 1 only the controllers, 2..5
// start drifting dust around the event camera (radius 1000 for 2 and 3, 2000 for 4 and 5);
// every level starts a controller (above 5 one that spawns nothing).
void StartEventAmbientDust(int level);
void ResetEventAmbientDust();
// Command 31: kinds 0, 1 and 3 follow the unit through anchors; nothing without a free anchor.
void SpawnEventAnchoredEffect(const std::uint8_t* command);
// Tests: the anchored effects still followed.
int CountEventAnchoredEffects();

// Command 30: count smoke puffs rising from a box (s16 operands: centre x, y, z at +2, +4, +6,
// half-width +8, half-height +10, count +12, size +14, life +16, peak alpha +18).
void SpawnEventSmokeBurst(const std::uint8_t* command);
// Kind 2 of command 31: count drops flung out of a ring (s16 operands: centre x, y, z at +4,
// +6, +8, radius +10, count +12, size +14).
void SpawnEventSplashRing(const std::uint8_t* command);
// Command 54 with item kind 3 or 4: a glow along the slot's first hand item while it stays
// item 202 or 203; null when the pool is full.
EffectObject* StartEventHandGlow(int slot);
// (base + t) / 2 per channel with the ground tint t under camera 4's eye, `times` times.
void GroundTintedEventColour(int r, int g, int b, int times, int out[3]);
