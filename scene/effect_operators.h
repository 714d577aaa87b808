// Particle operators of the scene effects: the motion operator every particle system runs on
// each particle after its curves, and the records it is built from. Five families share the
// header of the effect records (+4 kind, +8 bound word, +12 row): motion operators, force terms
// (summed by the integrator), sampling sources (a force field read in some coordinate space),
// matrix operators (spin, facing, following an attachment) and the vector sources of the
// rigid-body integrator. Embedded records sit at +16 of their owner, or at +32 where the owner
// keeps parameters of its own; lists are a count and self-relative offsets.
//
// Records are file format and used in place; references stay self-relative. Binding checks
// every record the operator reaches against its system's body (kinds, extents, lists, the
// fields sampled, expressions, nesting at most kEffectOperatorMaxDepth deep); running checks
// each reference again against the body, so a record rewritten since reads as nothing.
// Particle attributes are read through the system's attribute table: an absent attribute reads
// as zero (the identity for matrices, 1 for the mass) and is not written.
#pragma once
#include <cstdint>

#include "core/math3d.h"

inline constexpr int kEffectOperatorMaxDepth = 16;

enum class EffectOperatorFamily : std::uint8_t {
  kMotion,
  kForce,
  kSampling,
  kMatrix,
  kVectorSource,
};
inline constexpr std::int32_t kEffectOperatorKindCounts[5] = {11, 17, 13, 13, 11};

// True when the record of the family and everything it reaches fit the system's body; marks
// them bound and readies their expressions.
bool BindEffectOperator(EffectOperatorFamily family, void* op, void* system);
// A system's motion operator: bound when its system binds (and after a hook is set); false
// when it does not hold together (the system then fails its binding).
bool BindEffectParticleOperator(void* op, void* system);
void RunEffectParticleOperator(void* op, void* system, void* particle, float dt);

// The other families run on their own.
Vec4 ApplyEffectForceTerm(const void* op, void* system, void* particle, float dt);
Vec4 ApplyEffectSamplingSource(const void* op, void* system, void* particle);
void RunEffectMatrixOperator(const void* op, void* system, void* particle, float dt);
// Adds the source's torque to `torque`.
void ApplyEffectVectorSource(const void* op, void* system, void* particle, Vec4* torque,
                             float dt);

// Turns the three axis rows of `m` by the rotation vector r (about r / |r|, cosine
// 1 / sqrt(|r|^2 + 1)); the translation is kept.
void TurnMatrixRows(Mat4* m, const Vec4& r);
