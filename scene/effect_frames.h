// Effect frames and region tests. A frame derives a world matrix from up to two frame sources
// of the instance that owns it (its frame list: 0 the instance, 1 the instance's camera frame)
// and keeps the matrix's inverse and its rate of change; emitters, force-field groups, carrier
// particles and region tests embed one. A region test is a shape in such a frame against which
// every particle of one system is tested once per update.
//
// Both records lie inside effect bodies, so their layouts are file format; they are used in
// place at 4-byte aligned addresses. The source words are run-time game addresses written by
// Arm (which forgets whatever the file held) and by the attach and set operations; a frame is
// armed by its owner's binding before it is ever updated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

class FrameSource;

enum EffectFrameKind : std::int32_t {
  kEffectFrameSourceA = 0,        // the matrix of A
  kEffectFrameAtAOrientedB = 1,   // B's orientation at A's position
  kEffectFrameAimAtB = 2,         // A turned so that its third axis points at B
  kEffectFrameFaceBAroundUp = 3,  // A turned about its second axis to face B
  kEffectFrameFixed = 4,          // a fixed matrix
};
inline constexpr std::uint32_t kEffectFrameKindCount = 5;
inline constexpr std::uint32_t kEffectFrameNoRow = 0xFFFFFFFFu;

struct EffectFrame {
  std::uint32_t unused;
  std::int32_t kind;
  std::uint32_t bound;
  std::uint32_t row;  // the kind's index once armed; kEffectFrameNoRow for a kind outside 0-4
  Mat4 world;         // kind 4: the fixed matrix from the file
  Mat4 inverse;
  Mat4 velocity;
  std::uint32_t sourceA;  // game address: a frame source (kind 4: a matrix), 0 none
  std::uint32_t sourceB;
  std::int16_t sourceAIndex;  // into the frame list; only 0 and 1 name an entry
  std::int16_t sourceABone;
  std::int16_t sourceBIndex;
  std::int16_t sourceBBone;
};
static_assert(sizeof(EffectFrame) == 224);
static_assert(offsetof(EffectFrame, world) == 16);
static_assert(offsetof(EffectFrame, velocity) == 144);
static_assert(offsetof(EffectFrame, sourceA) == 208);
static_assert(offsetof(EffectFrame, sourceAIndex) == 216);

// The two entries every frame list has.
inline constexpr int kEffectFrameListSize = 2;
using EffectFrameList = FrameSource* const*;

void ArmEffectFrame(EffectFrame* frame);
// Arms, takes the source as A (none: identity world) and updates with dt 0.
void BindEffectFrameSource(EffectFrame* frame, FrameSource* source);
// Takes A and B from the list by their indexes; when either differs from the stored one both
// are stored and the frame is updated with dt 0. True when they differed.
bool AttachEffectFrame(EffectFrame* frame, EffectFrameList list);
// Any frame source, or for kind 4 a matrix in the game address space.
void SetEffectFrameSourceA(EffectFrame* frame, const void* source);
// World from the kind, velocity (world x previous inverse - I) / dt (0 unless dt > 0), then
// the inverse.
void UpdateEffectFrame(EffectFrame* frame, float dt);
// The kind's world matrix, without storing it.
void ComputeEffectFrameWorld(const EffectFrame* frame, Mat4* out);
// Kind 4 answers whether its matrix pointer is set; the others are always valid.
bool IsEffectFrameValid(const EffectFrame* frame);

// ---- Region tests

enum EffectRegionAction : std::int32_t {
  kRegionKillOutside = 0,
  kRegionMarkInside = 1,
  kRegionFlagInside = 2,
  kRegionEdge = 3,
};

struct EffectRegionTest {
  std::uint32_t unused;
  std::int32_t action;  // 0-3; another action does nothing
  std::uint32_t mask;   // non-zero: test each particle only when (mask & its counter) is 0
  std::uint32_t row;
  EffectFrame frame;
  Mat4 local;  // the shape's placement in the frame
  Mat4 test;   // run time: world point -> shape space
  // The shape record follows (its own size word first).
};
static_assert(sizeof(EffectRegionTest) == 368);
static_assert(offsetof(EffectRegionTest, local) == 240);
inline std::uint8_t* RegionTestShape(EffectRegionTest* region) {
  return reinterpret_cast<std::uint8_t*>(region) + sizeof(EffectRegionTest);
}

// Particle system record fields a region test reads: the attribute table of byte offsets by
// slot (-1 none).
inline constexpr std::uint32_t kParticleAttributeTableOffset = 64;
inline constexpr int kParticleSlotWorldPosition = 6;
inline constexpr int kParticleSlotSpawnIndex = 50;
inline constexpr std::uint32_t kParticleFlagsOffset = 6;  // u16
inline constexpr std::uint16_t kParticleFlagActive = 1;    // bit 0
inline constexpr std::uint16_t kParticleFlagInside = 2;    // bit 1
inline constexpr std::uint16_t kParticleFlagAges = 4;      // bit 2

// Binds the shape (inside the binding's blob scope), arms and attaches the frame and builds
// the test matrix.
void BindEffectRegionTest(EffectRegionTest* region, EffectFrameList list);
// Before each update of its system.
void RefreshEffectRegionTest(EffectRegionTest* region, EffectFrameList list, float dt);
// One particle of `particleBytes` bytes after its other update steps. An attribute whose
// offset does not fit the particle counts as missing.
void RunEffectRegionTest(EffectRegionTest* region, void* system, void* particle,
                         std::uint32_t particleBytes);
