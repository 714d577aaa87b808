// The bone record of a battle skeleton, which a character's record holds as its root.
#pragma once
#include <cstdint>

#include "core/math3d.h"

// One bone of a skeleton (an in-memory record; its pointers are native). A character's root
// record has the same fields: rotation holds its pitch, yaw and roll, translation its feet.
struct SkeletonBone {
  Vec4 scale;               // (1, 1, 1, 1) when the slot is created
  float rotation[4];        // Euler x, y, z
  float translation[4];     // x, y, z, w
  float targetRotation[3];  // written by the target sampler of a blend-in
  float targetTranslation[3];
  Mat4 local;
  Mat4* world[2];        // row of the slot's world matrix block of parity 0 and 1
  SkeletonBone* parent;  // null at the top of a chain
  // 1 once the world matrix of this frame is composed; every write of a motion value clears it.
  std::uint8_t unchanged;
  std::uint8_t targetMask;  // bit k: component k (rotation x, y, z, translation x, y, z) sampled
};
