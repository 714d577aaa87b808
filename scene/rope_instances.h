// Rope: strands of rigid segments hanging from a model's bones, each segment with a length, an
// elliptic cross-section and the mass and inertia they give. This is the rope's data and its
// construction from a prepared "HIMO" blob: derived masses, stiffnesses and critical damping,
// the root push springs, the rest bends and the strands' end anchors.
//
// Poses and velocities are in the rope frame (the frame bone's world matrix).
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "scene/soft_body_records.h"

struct RopeSegment {
  Mat4 inversePose;
  Vec4 endVelocity;  // of the segment's end joint
  float length, radiusA, radiusB, fourth;
  float kTwist, kBend1, kBend2;
  float cTwist, cBend1, cBend2;  // critical damping of each stiffness
  Mat4* pose;
  float twistRate;
  float mass;
  float inertia;
  float currentLength;
  const std::uint8_t* record;  // the blob's segment record
};

// Pushes the root segment's end away from an anchor beside its start; never pulls.
struct RopeRootSpring {
  Vec4 anchor;
  std::uint32_t segment;
  float k, c;
  float rest;
};

struct RopeInstance : SoftBodyHeader {
  Mat4 frame{};
  Mat4 frameInverse{};
  Vec4 frameVelocity{};
  Vec4 frameSpin{};
  Vec4 gravity{};
  std::uint32_t strandCount = 0;   // T
  std::uint32_t segmentCount = 0;  // G
  std::uint32_t vertexCount = 0;   // V
  RopeSegment* segments = nullptr;
  float drag = 0.0f;
  Mat4* poses = nullptr;
  Vec4* vertices = nullptr;  // V x (position, normal): the rope's own block
  Mat4* restBends = nullptr;  // G - 1, or null
  Mat4* strandEnds = nullptr;  // T: each strand's end point in its end bone's space
  RopeRootSpring rootSprings[4] = {};
  std::uint32_t rootSpringCount = 0;
  std::uint32_t scratchBytes = 0;
  std::uint32_t resets = 0;  // resets to the rest pose by the step (jumps, limits, faults)
  bool faultLogged = false;  // a step left a value not finite (logged once)
};

inline constexpr float kRopeShortestSegment = 0.000001f;

// The scratch a rope of these counts acquires.
std::uint64_t RopeScratchBytes(std::uint32_t segments, std::uint32_t strands, std::uint32_t vertices);
// The substep count of a parameter block (a word under definition "0100", else a byte) and
// whether it keeps rest bends; false for a block that is not usable (no substeps, a step rate
// that is not a finite positive number).
bool ReadRopeParameters(const std::uint8_t* definition, const std::uint8_t* parameters,
                        std::uint16_t* substeps, bool* restShape);

// 0 when the parameters are unusable, a segment is shorter than kRopeShortestSegment (or its
// length or radii are not finite), or memory runs out (everything taken is given back).
int InitRopeInstance(RopeInstance* rope, Pool* pool, const std::uint8_t* blob,
                     const MatrixSource* source, const std::uint8_t* parameters);
void ReleaseRopeInstance(RopeInstance* rope);
void SetRopeSimulating(RopeInstance* rope, std::int32_t on);
// Segment poses from the blob, velocities and twist cleared, the frame re-read, the joints
// pushed out of the colliders (collision mode not 0), and the last segment of each
// end-anchored strand turned and stretched to reach its anchor.
void ResetRopeToRest(RopeInstance* rope);
// The vertex block from the segment poses and the bones of the bone skinning records.
void SkinRopeVertices(RopeInstance* rope);
// One update: a source that is not ready restarts it; simulating, a restart resets it with its
// pre-roll, otherwise its anchored ends are aimed and it steps; visible, its vertices are
// skinned and its strips written.
void UpdateRope(RopeInstance* rope);
void RebindRopeStrands(RopeInstance* rope);
