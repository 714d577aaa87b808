// Force fields of the scene effects: the fourth list of an effect body. A field answers, for a
// position (a 4-vector whose w is a free scalar channel), the 4-vector it contributes there;
// particle operators add these answers to velocities and other attributes. Fields animate
// through their own curves and clock, may be weighted by a mask (falloffs of the distance to a
// point, line or plane, or of the field's clock, and products, extremes and means of other
// masks), and a group field sums sub-fields, optionally in the local space of a frame.
//
// Records are file format and are used in place; their references stay self-relative offsets
// (from the start of the record that holds them). Binding checks every record a field reaches
// against its body (kinds, counts, extents, nesting at most kEffectFieldMaxDepth deep, which
// refuses cycles) and refuses the body when one does not hold together. Evaluation checks
// each reference again against the body it is given, since curves may rewrite the records
// they animate: a reference that no longer fits reads as no record (a zero answer, weight 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/math3d.h"
#include "scene/effect_expressions.h"

class EffectBodyNode;
struct EffectCommandArg;
struct EffectFrame;

inline constexpr std::uint32_t kEffectFieldKindCount = 20;
inline constexpr std::uint32_t kEffectMaskKindCount = 8;
inline constexpr std::uint32_t kEffectFalloffKindCount = 6;
// Groups, masks and combiners nested deeper than this are refused.
inline constexpr int kEffectFieldMaxDepth = 16;

// Common part of a field: +4 kind, +8 bound word, +12 row, +16 clock, +20 curve count, +24 curve
// offsets, +28 mask offset.
inline constexpr std::uint32_t kFieldClockAt = 16;
inline constexpr std::uint32_t kFieldMaskAt = 28;
inline constexpr std::uint32_t kFieldParametersAt = 32;
// Groups: +32 frame offset, +36 frame locked, +40 body offset, +44 sub-field count, +48 offsets.
inline constexpr std::uint32_t kFieldGroupFrameAt = 32;
inline constexpr std::uint32_t kFieldGroupCountAt = 44;

// Bytes a field of the kind occupies (a group: with `subFields` entries); 0 for no kind.
std::uint64_t EffectFieldBytes(std::int32_t kind, std::uint32_t subFields);

// ---- The body's calls

// Checks the field and what it reaches against the node's body, starts its curves, binds its
// mask, copies the rest parameters and restarts its clock. 0 when the record does not hold
// together.
int BindEffectForceField(void* field, EffectBodyNode* node);
void UpdateEffectForceField(void* field, EffectBodyNode* node, float dt);
void CommandEffectForceField(void* field, EffectBodyNode* node, std::uint32_t word,
                             const EffectCommandArg& arg);

// Every record the field writes while it runs (itself, its sub-fields, masks and frames), as
// (start, bytes); false when the tree does not hold together.
bool CollectEffectFieldRecords(const void* field, const EffectBlobRange& body,
                               std::vector<std::pair<const std::uint8_t*, std::uint64_t>>* out);

// ---- Evaluation

// True when the field and everything it reaches lie in `body` and name kinds of their tables.
bool CheckEffectForceField(const void* field, const EffectBlobRange& body);
// The field's answer at p. A group given `frame` works in that frame for this call instead of
// its own, and keeps no frame afterwards.
Vec4 EvaluateEffectForceField(const void* field, const Vec4& p, const EffectBlobRange& body);
Vec4 EvaluateEffectFieldInFrame(void* field, const Vec4& p, const EffectFrame* frame,
                                const EffectBlobRange& body);
float EvaluateEffectMask(const void* mask, const Vec4& p, const EffectBlobRange& body);
float EvaluateEffectFalloff(const void* falloff, float x, const EffectBlobRange& body);
