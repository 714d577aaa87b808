// Carrier particle systems of the scene effects (kind 3): each particle is a moving frame
// that carries other particle systems. A carrier has no picture of its own; it updates, culls
// and commands the systems attached to it, and when its particles die, the attached systems'
// particles that followed them (flag bit 4) die in the same update.
//
// The pool and lists are those of effect_particles; the record from +272 on is the carrier's
// own: +272 motion operator, +276 curve count, +280 curve offsets, +284 flags, +288 region test,
// +296/+312 per-particle emitters, +300/+316 spawners, +304/+320 attached systems, +308/+324
// force fields (counts, then offset arrays). A particle keeps its frame at +80, its age at +304
// and its lifetime at +308. Each per-particle emitter runs on every live particle with flag bit
// 0 set, at the particle's own rate and from its frame, which what it spawns follows.
#pragma once
#include <cstdint>

#include "core/math3d.h"

class EffectBodyNode;
struct EffectCommandArg;
struct EffectDepthQueue;
struct Pool;

inline constexpr std::uint32_t kCarrierRecordBytes = 328;
inline constexpr std::uint32_t kCarrierFrameAt = 80;
inline constexpr std::uint32_t kCarrierAgeAt = 304;
inline constexpr std::uint32_t kCarrierLifetimeAt = 308;
inline constexpr std::uint32_t kCarrierParticleBytes = 320;
// Per per-particle emitter i, 12 bytes from here: its rate, its accumulator, a word not used.
inline constexpr std::uint32_t kCarrierRatesAt = 320;

// Relocates (once) and binds the carrier and what it carries; 0 when the record does not hold
// together.
int BindEffectCarrier(void* system, EffectBodyNode* node);
int AllocateEffectCarrierSystems(void* system, Pool* pool, Pool* renderContext);
void FreeEffectCarrierSystems(void* system, Pool* pool);
void UpdateEffectCarrier(void* system, EffectBodyNode* node, float dt);
void CullEffectCarrier(void* system, EffectDepthQueue* queue, const ViewTransform* view);
// Selectors 146 (spawners), 147 and 149 (attached systems) and 148 (fields) go to the object
// of bits 24-31 or to all; others take the common operations.
bool CommandEffectCarrier(void* system, std::uint32_t word, const EffectCommandArg& arg);
int IsEffectCarrierAlive(void* system);

// A restarted particle: age 0, each per-particle emitter's rate from its rest rate and its
// accumulator 0, and its frame bound again with no source.
void ResetEffectCarrierParticle(void* system, std::uint8_t* particle);
// The attribute programs' carrier steps (operation 0 an initialiser, 16 a reset, 100 the
// backward step 0): initialisers restart the age; initialiser 2 and the resets restart the
// particle whole.
void StepEffectCarrierParticle(void* system, std::uint8_t* particle, int operation, int argument);
// After the program ran backward on a particle: what the attached systems had following its
// frame (flag bit 4) is dropped, and the frame is attached again.
void ReleaseEffectCarrierFollowers(void* system, std::uint8_t* particle);
