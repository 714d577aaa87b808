// Curves and envelopes of the scene effects. A curve is a record inside an effect body that
// reads one value from a source record (a clock, a particle's age), computes a function of it
// and writes the result into a destination record at a byte offset; particles, emitters and
// force fields run their curve lists with the same three arguments.
//
// Curve record: +4 kind (0..26), +8 destination offset, +12 32-bit address of the kind's row
// (written by StartCurveByKind of core/random_numbers.h), then the kind's fields. Envelopes
// (embedded in the envelope kinds): +4 kind (0..11), +12 their row, parameters from +16.
//
// Starting a curve checks its record against its blob (see EffectBlobScope): the kind, the
// record's extent for the kind, the embedded envelope's kind, the event table, the expression
// (validated) and the nested curve. A curve that fails is left unbound and does nothing.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kCurveKindCount = 27;
inline constexpr std::uint32_t kEnvelopeKindCount = 12;

// Installs the curve kind table into core's binding and the envelope rows (once each). False
// when the game address space has no room.
bool InstallEffectCurveTable();
void RemoveEffectCurveTable();

// The scene start: the curve and shape tables installed, on the main thread before any worker
// runs. Shutdown forgets all of it (a later start builds anew).
bool InitEffectMaths();
void ShutdownEffectMaths();

// Through a curve's bound row. An unbound curve writes nothing and is not active.
void RunEffectCurve(void* curve, void* destination, const void* source, float dt);
int IsEffectCurveActive(void* curve, const void* source);
// The same with a source record of `sourceBytes` bytes, which expression kinds read no further.
void RunEffectCurveOn(void* curve, void* destination, const void* source,
                      std::size_t sourceBytes, float dt);
// How far from their starts a started curve reaches into its destination and source records
// (both raised to at least that); false for a negative offset or a record that is not one.
// Callers that know their records' sizes check a curve once before they run it.
bool EffectCurveExtents(const void* curve, std::uint64_t* destination, std::uint64_t* source);
// Undoes the start (the envelope's row, the expression's ready mark, the nested curve) and
// clears the binding, so that a later StartCurveByKind runs again.
void StopEffectCurve(void* curve);

// Envelopes on their own (embedded ones are bound by their curve's start). The value is read
// and written through `value`: relaxing kinds keep their state there.
bool BindEffectEnvelope(void* envelope);
void EvaluateEffectEnvelope(const void* envelope, float* value, float x, float dt);
int IsEffectEnvelopeActive(const void* envelope, float x);
