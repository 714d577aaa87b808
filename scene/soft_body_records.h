// The records every soft body (cloth or rope) shares: the matrix source it reads bones
// through, its draw strips, its colliders, and the header each instance begins with.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

struct DrawNode;
struct Pool;

// A bone-matrix source: over a model's draw node, or the identity when it has none. The node's
// bone matrices already carry the node's placement and the parent bone it hangs from, so its
// base and world matrices are one; a bone outside the node answers the identity.
struct MatrixSource {
  DrawNode* model = nullptr;

  int IsReady() const { return 1; }
  int IsVisible() const { return 1; }
  Mat4 GetWorld(std::uint16_t bone) const;
  Mat4 GetWorldInverse(std::uint16_t bone) const;
  Mat4 MulWorldLeft(std::uint16_t bone, const Mat4& m) const;   // m x world
  Mat4 MulWorldRight(std::uint16_t bone, const Mat4& m) const;  // world x m
  Mat4 GetBase(std::uint16_t bone) const;
  Mat4 GetBaseInverse(std::uint16_t bone) const;
  Mat4 MulBaseLeft(std::uint16_t bone, const Mat4& m) const;
  Mat4 MulBaseRight(std::uint16_t bone, const Mat4& m) const;
};

// Where a strip's point indexes lead: `count` points, each a position (x, y, z) at
// positions + i * stride and a normal at normals + i * stride.
struct StripPoints {
  const std::uint8_t* positions = nullptr;
  const std::uint8_t* normals = nullptr;
  std::size_t stride = 0;
  std::uint32_t count = 0;
};

struct SoftBodyHeader;

// One draw packet of a blob: a triangle strip in a default-pool vertex buffer whose positions
// and normals follow the owner's points. Live strips are listed so that device loss and reset
// reach them.
struct SoftBodyStrip {
  const std::uint8_t* entry = nullptr;  // the blob's packet entry
  IDirect3DVertexBuffer9* buffer = nullptr;
  std::uint32_t bytes = 0;  // 36 x V
  const SoftBodyHeader* owner = nullptr;
  Pool* pool = nullptr;
  SoftBodyStrip* previousLive = nullptr;
  SoftBodyStrip* nextLive = nullptr;
  bool live = false;
};

inline constexpr std::uint32_t kSoftBodyMaxStrips = 128;     // a pass
inline constexpr std::uint32_t kSoftBodyMaxColliders = 16;

struct SoftBodyStripList {
  SoftBodyStrip* items[kSoftBodyMaxStrips] = {};
  std::uint32_t count = 0;
};

// A collider's pose over a step: the matrix (shape space to the instance's frame), its rows
// normalised with the translation kept, and its inverse.
struct ColliderPose {
  Mat4 axes;
  Mat4 matrix;
  Mat4 forward;
  Mat4 inverse;
};
static_assert(sizeof(ColliderPose) == 256);

struct SoftBodyCollider {
  Mat4 current;
  const std::uint8_t* entry = nullptr;  // the blob's collider entry (96 bytes)
  const MatrixSource* source = nullptr;
  std::uint8_t* stepBlock = nullptr;  // scratch during a step
  ColliderPose* now = nullptr;
  ColliderPose* before = nullptr;
  Mat4* increment = nullptr;
  std::int16_t substepsLeft = 0;
  std::int16_t active = 1;
  float substepTime = 0.0f;
  Pool* pool = nullptr;
};

struct SoftBodyColliderList {
  SoftBodyCollider* items[kSoftBodyMaxColliders] = {};
  std::uint32_t count = 0;
};

enum SoftBodyKind : std::uint8_t { kSoftBodyCloth = 0, kSoftBodyRope = 1 };

// What cloth and rope instances begin with. flagA / flagB: cloth visible / simulating, rope
// simulating / visible.
struct SoftBodyHeader {
  const std::uint8_t* blob = nullptr;
  const MatrixSource* source = nullptr;
  std::int16_t textureBase = 0;
  std::int16_t textureFrame = 0;
  std::uint16_t substeps = 0;
  float stepTime = 0.0f;
  float preRollTime = 0.0f;
  float preRollStep = 0.0f;
  std::int32_t restartPending = 1;
  std::int32_t flagA = 1;
  std::int32_t flagB = 1;
  std::uint16_t collisionMode = 0;
  std::int16_t solverKind = 2;
  float stretchLimit = 0.0f;

  SoftBodyKind kind = kSoftBodyCloth;
  std::uint16_t frameBone = 0;
  Pool* pool = nullptr;  // the instance and its arrays go back here
  Vec4 wind{};           // world-space air velocity
  float contactFactor = 0.0f;
  StripPoints points;  // what the strips are written from
  SoftBodyStripList passA;
  SoftBodyStripList passB;
  SoftBodyColliderList colliders;
};
