// Cloth: a grid of particles hanging from a model's bones. The first P particles (and the
// first Q surface points) are skinned to bones, the rest are simulated in the moving frame of
// one bone. This is the cloth's data and everything that does not advance time: construction
// from a prepared "NUNO" blob, release, skinning, normals, the surface points drawn between
// particles, and the reset to the rest pose.
//
// Positions, normals and velocities are in the cloth frame (the frame bone's world matrix as
// the instance's source reports it).
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "scene/soft_body_records.h"

struct ClothSpring {
  std::int32_t a, b;
  float k;  // stiffness / rest length
  float c;  // sqrt(2 stiffness / rest length)
  float rest;
};

struct ClothHinge {
  std::int32_t a;     // the pinned particle
  std::int32_t b;     // the far particle
  std::int32_t c, d;  // the edge it turns about
  float k;            // stiffness / |rest(b) - rest(a)|
  float damping;      // sqrt(4 k)
};

struct ClothLinkRecord {
  Vec4 toLink1;  // unit directions
  Vec4 toLink3;
  float length1;
  float length3;
  std::int32_t particle;
  const std::uint8_t* entry;  // its link entry in the blob
};

struct ClothChainElement {
  const Vec4* direction;  // the link direction the chain follows
  std::int32_t particle;
  float rest;
  const float* length;  // the current link length
  std::int32_t cross[2];
  float cosine;
};

struct ClothChain {
  std::uint32_t count;
  std::uint32_t flags;  // bit 0 first particle pinned, bit 1 last
  ClothChainElement* elements;
};

struct ClothInstance : SoftBodyHeader {
  std::uint32_t particleCount = 0;       // N
  std::uint32_t pinnedCount = 0;         // P
  std::uint32_t surfaceCount = 0;        // S
  std::uint32_t pinnedSurfaceCount = 0;  // Q
  Vec4* positions = nullptr;             // N + S: particles, then surface points
  Vec4* normals = nullptr;               // N + S
  Vec4* velocities = nullptr;            // N
  Mat4 frame{};
  Mat4 frameInverse{};
  Vec4 frameVelocity{};
  Vec4 frameSpin{};
  Vec4 gravity{};
  float normalDrag = 0.0f;
  float drag = 0.0f;
  float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f;
  void* forceBuffer = nullptr;
  void* contactBuffer = nullptr;
  ClothChain* firstChains = nullptr;
  std::uint32_t firstChainCount = 0;
  ClothChain* secondChains = nullptr;
  std::uint32_t secondChainCount = 0;
  ClothLinkRecord* links = nullptr;
  ClothSpring* springs = nullptr;
  std::uint32_t springCount = 0;
  ClothHinge* hinges = nullptr;
  std::uint32_t hingeCount = 0;
  std::uint32_t scratchBytes = 0;  // what it acquired
  std::uint32_t resets = 0;        // resets to the rest pose by the step (jumps, limits, faults)
  bool faultLogged = false;        // a step left a value not finite (logged once)
};

// The scratch a cloth of these counts needs in one step.
std::uint64_t ClothScratchBytes(std::uint32_t n, std::uint32_t s, std::uint32_t q);

// Builds the cloth in `cloth` (memory of the instance, from `pool`): its arrays, strips,
// colliders of key -1, springs, hinges, link records and chains; acquires the scratch stack.
// 0 when an array cannot be had (everything taken is given back).
int InitClothInstance(ClothInstance* cloth, Pool* pool, const std::uint8_t* blob,
                      const MatrixSource* source, const std::uint8_t* parameters);
void ReleaseClothInstance(ClothInstance* cloth);

// Pinned particles into positions / normals [0, P), pinned surface points into
// surfacePositions / surfaceNormals [0, Q) (skipped when null).
void SkinPinnedPoints(const ClothInstance* cloth, Vec4* positions, Vec4* normals,
                      Vec4* surfacePositions, Vec4* surfaceNormals);
void ComputeClothNormals(ClothInstance* cloth);
void ComputeSurfacePoints(ClothInstance* cloth);
void ComputeClothLinkRecords(ClothInstance* cloth);
void ResetClothToRest(ClothInstance* cloth);
std::int32_t SetClothSimulating(ClothInstance* cloth, std::int32_t on);
// Writes every strip of pass A, then pass B, from the positions and normals.
void WriteClothStrips(ClothInstance* cloth);
