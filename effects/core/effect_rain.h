// Rain: per view a few systems of 82 streaks that fall round the camera's focus point and
// restart round it as a block, drawn as short lines. The area environment spawns them up to
// its area's count; each retires itself when its view is not in use or the area wants fewer.
// Also the per-view environment counters of rain and of the particle sets.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"

// A pool-6 system for the view round its camera's focus point (nothing when the pool is
// full); the view's count + 1.
void SpawnRainSystem(int view);
int GetRainSystemCount(int view);
// Rain counts and flags, and the particle sets' counts and flags, all zero.
void ResetEffectViewCounters();
// The eight rain retired-this-frame flags zero (the draw walk, before the rain).
void ClearRainRetireFlags();
bool GetRainRetiredThisFrame(int view);

// Colour words (r, g, b, the system's alpha) and fresh places for every streak.
void InitRainStreaks(EffectRainSystem* rain, int r, int g, int b);
void ResetRainStreak(EffectRainSystem* rain, int i, const Vec4& down, float height, float speed,
                     float radius);

void UpdateRainSystem(EffectRainSystem* rain);
void DrawRainSystem(EffectRainSystem* rain, std::uint32_t parity);

// Whether the view's environment effects are shown under the battle flags: in an event scene
// only view 4; else not view 4, and in split screen (without a duel or special tick) not
// views 0 and 3, otherwise not views 1 and 2.
bool IsEnvironmentViewInUse(int view);

// What a surplus environment system does (rain and the particle sets): true when it goes.
// After an area change every surplus one goes; else one per view and frame at random.
bool ShouldRetireSurplusSystem(int count, int wanted, int view, std::uint8_t* retiredFlags);
