// Environment particle sets: falling particles (atlas cell 33, alpha blended) and rising ones
// (cell 3, additive) drifting round a view's camera, spawned by the area environment up to its
// area's counts and retiring themselves when it wants fewer; and the one-shot particle burst,
// a dome of rising embers. All are particle systems drawn by DrawParticleSystem.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"

EffectParticleSystem* SpawnFallingParticleSystem(int view);
EffectParticleSystem* SpawnRisingParticleSystem(int view);
EffectParticleSystem* SpawnParticleBurst(const Vec4& origin, int cellId);

int GetFallingParticleSystemCount(int view);
int GetRisingParticleSystemCount(int view);
void ResetFallingParticleCounters();
void ResetRisingParticleCounters();
// The falling and rising retired-this-frame flags zero (the draw walk, before the particle
// systems).
void ClearParticleRetireFlags();

// Particle k at a fresh place round the centre with a fresh fall speed.
void ResetEnvParticle(EffectParticleSystem* system, int k, const Vec4& drift, float height,
                      float speed, float radius);
void InitFallingParticles(EffectParticleSystem* system);
void InitFallingParticlesAfterAreaChange(EffectParticleSystem* system);
void InitRisingParticles(EffectParticleSystem* system);
void InitRisingParticlesAfterAreaChange(EffectParticleSystem* system);
void InitBurstParticles(EffectParticleSystem* system);

void UpdateFallingParticleSystem(EffectParticleSystem* system);
void UpdateRisingParticleSystem(EffectParticleSystem* system);
void UpdateParticleBurst(EffectParticleSystem* system);
