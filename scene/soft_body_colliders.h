// Soft-body colliders: a unit sphere, a unit cylinder along x, or the half-space z < 0, each
// placed on a bone by its blob entry's matrix. Over a step a collider moves from its previous
// pose to its current one in equal substeps; the tests are swept: a point that ends inside the
// shape is put back where the surface was, and its move is turned to follow the surface.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "scene/soft_body_records.h"

enum ColliderShape : std::uint32_t { kColliderSphere = 0, kColliderCylinder = 1, kColliderHalfSpace = 3 };

struct ColliderContact {
  Vec4 normal;
  std::int32_t flag;
};

// Collider entries of the blob with this key become colliders on `source` (unless one already
// follows that entry); with the instance not restart-pending their matrices are computed now.
void BindInstanceColliders(SoftBodyHeader* body, const MatrixSource* source, std::int32_t key);
void FreeInstanceColliders(SoftBodyHeader* body);
int AnyColliderActive(const SoftBodyHeader* body);
// Entry matrix x base of its bone x inverse base of the instance's frame bone.
void RefreshColliders(SoftBodyHeader* body);
Mat4 ColliderFrameMatrix(const SoftBodyCollider* collider, const Mat4& frameInverse);

// The step: a 576-byte scratch block per collider; false (logged) when the stack has no room.
bool BeginColliderStep(SoftBodyCollider* collider);
void BeginColliderSubsteps(SoftBodyCollider* collider, int substeps, float stepTime,
                           const Mat4& frameInverse);
void AdvanceColliderSubstep(SoftBodyCollider* collider);
void EndColliderStep(SoftBodyCollider* collider);

// The n-th root of a rotation (rows 0-2; the translation row is cleared).
Mat4 RotationRoot(const Mat4& rotation, int n);

// A swept test: 1 on a hit, the position put where the surface was and the move redirected
// (its remainder scaled by the contact factor, its part along the normal removed).
using ColliderSweep = int (*)(const SoftBodyCollider* collider, Vec4* position, Vec4* move,
                              ColliderContact* contact, float contactFactor);
ColliderSweep ColliderSweepTest(std::uint32_t kind);  // null for a kind without a shape

// Static corrections of every simulated particle against every active collider: onto the
// surface along its path from the previous pose, or with `withVelocity` outward along its
// velocity (the half-space within 45 degrees of its normal).
void PushClothOutOfColliders(struct ClothInstance* cloth, bool withVelocity);
// One point: 1 when it was inside the collider's current pose and was moved.
int PushPointOutOfCollider(const SoftBodyCollider* collider, Vec4* point, const Vec4* direction);
