// Trail and ribbon particle systems of the scene effects (kinds 4, 5 and 6). Each particle
// keeps a ring of N past points behind its moving head, one recorded every T seconds (points
// between two updates are placed on a curve that keeps the head's velocity), fading at rate F
// and trimmed to (N - 1) T. Kind 4 draws a sprite at its head, kind 5 nothing, kind 6 a
// textured strip between two edges through the shared billboard vertex buffer.
//
// The common machinery (pool, lists, binding, commands, curves, motion) is that of
// effect_particles; this file keeps the ring, the visibility test and the drawing. A slot's
// native billboard item is the custom-draw item whose callback and owner the record of the
// original kept inside the particle.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct BillboardItem;

inline bool IsTrailKind(std::int32_t kind) { return kind >= 4 && kind <= 6; }

// The system record's trail part (file layout, from +304).
inline constexpr std::uint32_t kTrailHeadSpriteAt = 304;  // i16
inline constexpr std::uint32_t kTrailPointsAt = 306;      // u16 N
inline constexpr std::uint32_t kTrailIntervalAt = 308;    // f32 T
inline constexpr std::uint32_t kTrailFadeAt = 312;        // f32 F
inline constexpr std::uint32_t kTrailSequenceAt = 316;    // kinds 4 and 6
inline constexpr std::uint32_t kTrailRecordBytes = 320;

// Particle fields of kinds 4 and 5.
inline constexpr std::uint32_t kTrailWidthAt = 88;
inline constexpr std::uint32_t kTrailHeadIndexAt = 92;  // u16
inline constexpr std::uint32_t kTrailTailIndexAt = 94;  // u16
inline constexpr std::uint32_t kTrailHeadAt = 96;
inline constexpr std::uint32_t kTrailColourAt = 112;
inline constexpr std::uint32_t kTrailAlphaAt = 116;
inline constexpr std::uint32_t kTrailCellStartAt = 120;
inline constexpr std::uint32_t kTrailCellAt = 124;
inline constexpr std::uint32_t kTrailMainSequenceAt = 128;
inline constexpr std::uint32_t kTrailVelocityAt = 144;
inline constexpr std::uint32_t kTrailRingAt = 160;
inline constexpr std::uint32_t kTrailPointBytes = 32;
// Particle fields of kind 6.
inline constexpr std::uint32_t kRibbonAxisAt = 112;
inline constexpr std::uint32_t kRibbonHeadAt = 144;
inline constexpr std::uint32_t kRibbonColourAt = 160;
inline constexpr std::uint32_t kRibbonCellStartAt = 172;  // i16
inline constexpr std::uint32_t kRibbonCellAt = 174;       // i16
inline constexpr std::uint32_t kRibbonMainSequenceAt = 176;
inline constexpr std::uint32_t kRibbonVelocityAAt = 192;
inline constexpr std::uint32_t kRibbonVelocityBAt = 208;
inline constexpr std::uint32_t kRibbonRingAt = 224;
inline constexpr std::uint32_t kRibbonPointBytes = 48;
// A ribbon's 2 N + 2 vertices (4 more after a head sprite) must fit the shared buffer.
inline constexpr std::uint32_t kRibbonMaxPoints = 49;
inline constexpr std::uint32_t kRibbonMaxPointsWithSprite = 47;

// The record's N, T, F and head sprite flag.
std::uint32_t TrailPointCount(const void* system);
// Bytes the fixed part and the ring of a particle take (0 for another kind).
std::uint32_t TrailParticleBytes(std::int32_t kind, std::uint32_t points);
// True when the trail part of the record holds together (N >= 1, ribbons inside the buffer).
bool CheckTrailRecord(const void* system);
std::uint32_t TrailColourOffset(std::int32_t kind);
std::uint32_t TrailMainSequenceOffset(std::int32_t kind);

// The history restarts at the head: one point of age 0.
void ResetTrailHistory(void* system, std::uint8_t* particle);
// The attribute programs' kind-specific steps for the kinds beyond the sprites (operation 0 an
// initialiser, 16 a reset, 100 the backward step 0): initialisers restart the particle's age,
// initialiser 2 and the resets restart the history (the carrier's are effect_carriers').
void StepTrailKind(void* system, std::uint8_t* particle, int operation, int argument);
// The ring's steps after the common ones: fade, record, trim (and the trail's current cell).
void StepTrailParticle(void* system, std::uint8_t* particle, float dt);
// Visible with the depth key, as the cull tests it (m = view x sort).
bool IsTrailVisible(const void* system, const std::uint8_t* particle, const Mat4& m,
                    const Mat4& sort, float* depth);
// The slot's item as the depth queue takes it (a custom-draw item naming the system).
void FillTrailItem(void* system, const std::uint8_t* particle, BillboardItem* item);
