/*
 * Keeps moving colliders and simulated points apart, working in each shape's unit local space and
 * mapping results back through the collider's pose. A step runs in a fixed order:
 * BeginColliderStep takes scratch and records the old pose, BeginColliderSubsteps computes the new
 * one and the increment, AdvanceColliderSubstep moves the pose pair on before points are tested,
 * and EndColliderStep gives the scratch back. The swept tests and the static corrections share the
 * contact solvers and read the same before and now poses. Binding fills the instance's collider
 * list from its blob, whose entries the colliders keep pointing into.
 */
#include "scene/soft_body_colliders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/game_memory.h"
#include "scene/cloth_instances.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_sets.h"

namespace {

// Add keeps the w of its first operand while Sub and Scale give w 0, so a point plus an offset
// stays a point.
Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
Vec4 Scale(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The w of the input is replaced by 1, so whatever a position carries there cannot scale the
// translation.
Vec4 Point(const Vec4& p, const Mat4& m) {
  Vec4 r = Vec4Transform({p.x, p.y, p.z, 1.0f}, m);
  return {r.x, r.y, r.z, 1.0f};
}
// With w 0 the translation row drops out and only the upper three rows act.
Vec4 Direction(const Vec4& d, const Mat4& m) {
  Vec4 r = Vec4Transform({d.x, d.y, d.z, 0.0f}, m);
  return {r.x, r.y, r.z, 0.0f};
}

std::uint32_t Kind(const SoftBodyCollider* c) { return ReadLeField<std::uint32_t>(c->entry, 4); }

// The other members all derive from the matrix, so a pose is changed only by filling it again,
// never by editing the matrix alone.
void FillPose(ColliderPose* pose, const Mat4& m) {
  pose->matrix = m;
  pose->forward = m;
  NormalizeMatrixRows(&pose->axes, m);
  if (!InvertAffineMatrix(&pose->inverse, m)) {
    // A flat shape holds nothing: every point maps well outside all three shapes.
    pose->inverse = Mat4{};
    // Every point lands on (2, 2, 2): squared length 12 for the sphere, x above 1 for the
    // cylinder, z above 0 for the half-space, so no test hits.
    pose->inverse.m[3][0] = pose->inverse.m[3][1] = pose->inverse.m[3][2] = 2.0f;
    pose->inverse.m[3][3] = 1.0f;
  }
}

// Where a point that ends at q (current local space), having started at p (previous local
// space), meets the surface, and the surface normal there (local space).
bool SphereContact(const Vec4& p, const Vec4& q, Vec4* c, Vec4* n) {
  const float qq = Dot(q, q);
  if (qq > 1.0f) return false;
  // The path is taken backwards, from the end to the start, so the root found below is the
  // crossing on the way out towards p.
  const Vec4 d = Sub(p, q);
  const float m = Dot(d, d);
  // A start inside the sphere, or a path too short to divide by, has no usable crossing. The end
  // is then projected radially, and the exact centre, which has no radial direction, goes to +y.
  if (Dot(p, p) < 1.0f || m < 0.000001f) {
    *c = qq > 0.0f ? Scale(q, 1.0f / std::sqrt(qq)) : Vec4{0.0f, 1.0f, 0.0f, 0.0f};
  } else {
    const float o = Dot(q, d);
    // Larger root of |q + t d| = 1, never negative because qq is at most 1. With q = (0, 0.5, 0)
    // and p = (0, 1.5, 0), m is 1 and o is 0.5, so t = 1 - 0.5 = 0.5 and the contact is (0, 1, 0).
    const float t = (std::sqrt((1.0f - qq) * m + o * o) - o) / m;
    *c = Add(q, Scale(d, t));
  }
  *n = Vec3Normalize(*c);
  return true;
}

// The comparisons are strict, so a point exactly on the side or a cap is outside, unlike the
// sphere, where the surface counts as inside.
bool InsideCylinder(const Vec4& v) {
  return v.x > -1.0f && v.x < 1.0f && v.y * v.y + v.z * v.z < 1.0f;
}

// Both the contact and the normal are in unit space; the entry is read only for the dimensions
// that make distances to the side and the caps comparable.
bool CylinderContact(const std::uint8_t* entry, const Vec4& p, const Vec4& q, Vec4* c, Vec4* n) {
  if (!InsideCylinder(q)) return false;
  if (InsideCylinder(p)) {
    // Started inside: out through the nearest surface, measured in bone units.
    const float length = ReadLeField<float>(entry, 16), ry = ReadLeField<float>(entry, 20),
                rz = ReadLeField<float>(entry, 24);
    const float r = std::sqrt(q.y * q.y + q.z * q.z);
    const float toLow = (q.x + 1.0f) * length, toHigh = (1.0f - q.x) * length;
    // The radial step from q to the side is q times (1/r - 1), measured with the two radii. On the
    // axis it is infinite, so a cap is chosen and the divisions by r below are not reached.
    const float toSide = r > 1e-12f ? std::sqrt(q.y * q.y * ry * ry + q.z * q.z * rz * rz) *
                                          (1.0f / r - 1.0f)
                                    : std::numeric_limits<float>::infinity();
    if (toSide < toLow && toSide < toHigh) {
      *c = {q.x, q.y / r, q.z / r, 0.0f};
      *n = {0.0f, q.y / r, q.z / r, 0.0f};
    } else {
      // Equal distances to both caps pick the low one, and a side no nearer than a cap also ends
      // here.
      const float cap = toLow <= toHigh ? -1.0f : 1.0f;
      *c = {cap, q.y, q.z, 0.0f};
      *n = {cap, 0.0f, 0.0f, 0.0f};
    }
    return true;
  }
  const Vec4 d = Sub(p, q);
  const float m = d.y * d.y + d.z * d.z;
  // A path with almost no radial part runs along the axis and cannot be solved against the side,
  // so only a cap is considered.
  bool capHit = m < 1e-12f;
  if (!capHit) {
    const float qq = q.y * q.y + q.z * q.z, o = q.y * d.y + q.z * d.z;
    const float t = (std::sqrt((1.0f - qq) * m + o * o) - o) / m;
    *c = Add(q, Scale(d, t));
    // A side crossing beyond the caps means the path came in through the cap on that end.
    capHit = c->x < -1.0f || c->x > 1.0f;
  }
  if (capHit) {
    // For an axial path c is not computed yet, so the start decides the cap; otherwise the
    // overshoot of the side crossing does.
    const float cap = (m < 1e-12f ? p.x <= -1.0f : c->x < -1.0f) ? -1.0f : 1.0f;
    const float t = d.x != 0.0f ? (cap - q.x) / d.x : 0.0f;
    *c = Add(q, Scale(d, t));
    // Rounding in the interpolation could leave x slightly off the cap, so it is set exactly.
    c->x = cap;
    *n = {cap, 0.0f, 0.0f, 0.0f};
  } else {
    *n = Vec3Normalize({0.0f, c->y, c->z, 0.0f});
  }
  return true;
}

// Gives no normal, since it is the local z axis for every hit; callers that need one supply it
// themselves.
bool HalfSpaceContact(const Vec4& p, const Vec4& q, Vec4* c) {
  if (q.z >= 0.0f) return false;
  // A start already behind the plane gives no crossing, so the end is lifted straight along z.
  if (p.z <= 0.0f) {
    *c = {q.x, q.y, 0.0f, 0.0f};
  } else {
    // Here q.z is below 0 and p.z above 0, so the divisor cannot be zero and t lies between 0 and
    // 1. From z = 1 to z = -1, t = -1 / -2 = 0.5.
    const float t = q.z / (q.z - p.z);
    *c = Add(q, Scale(Sub(p, q), t));
    c->z = 0.0f;
  }
  return true;
}

// Chooses the solver at run time for single-point corrections; a kind without a shape never hits.
bool ShapeContact(const SoftBodyCollider* collider, const Vec4& p, const Vec4& q, Vec4* c,
                  Vec4* n) {
  switch (Kind(collider)) {
    case kColliderSphere:
      return SphereContact(p, q, c, n);
    case kColliderCylinder:
      return CylinderContact(collider->entry, p, q, c, n);
    case kColliderHalfSpace:
      *n = {0.0f, 0.0f, 1.0f, 0.0f};
      return HalfSpaceContact(p, q, c);
    default:
      return false;
  }
}

// Position and move stay untouched on a miss. The end is tested against the current pose and the
// start against the previous one, so the path is relative to the collider and a resting point can
// be hit by a moving shape.
template <std::uint32_t kKind>
int Sweep(const SoftBodyCollider* collider, Vec4* position, Vec4* move, ColliderContact* contact,
          float contactFactor) {
  const Vec4 end = Add(*position, *move);
  const Vec4 q = Point(end, collider->now->inverse);
  const Vec4 p = Point(*position, collider->before->inverse);
  Vec4 c{}, local{};
  bool hit = false;
  if constexpr (kKind == kColliderSphere) hit = SphereContact(p, q, &c, &local);
  if constexpr (kKind == kColliderCylinder) hit = CylinderContact(collider->entry, p, q, &c, &local);
  if constexpr (kKind == kColliderHalfSpace) hit = HalfSpaceContact(p, q, &c);
  if (!hit) return 0;
  // The same local contact is placed in both poses: from is where that surface spot was and to is
  // where it is now, so their difference is the motion the surface hands to the point.
  const Vec4 from = Point(c, collider->before->matrix);
  const Vec4 to = Point(c, collider->now->matrix);
  Vec4 n{};
  if constexpr (kKind == kColliderHalfSpace) {
    const Mat4& b = collider->before->axes;
    // Row 2 of the previous pose's normalised axes is the plane's z direction; local was never
    // filled for this kind.
    n = Vec3Normalize({b.m[2][0], b.m[2][1], b.m[2][2], 0.0f});
  } else {
    n = Vec3Normalize(Direction(local, collider->now->axes));
  }
  const Vec4 carried = Sub(to, from);
  // Only the motion relative to the surface is scaled by the factor, so with factor 0 the point
  // simply rides along.
  const Vec4 rest = Scale(Sub(*move, carried), contactFactor);
  const Vec4 slide = Sub(rest, Scale(n, Dot(n, rest)));
  *move = Add(carried, slide);
  move->w = 0.0f;
  *position = {from.x, from.y, from.z, position->w};
  if (contact) contact->normal = {n.x, n.y, n.z, 0.0f};
  return 1;
}

// The exit of a ray from q along d (local space) out of the shape.
bool RayExit(std::uint32_t kind, const Vec4& q, Vec4 d, Vec4* c) {
  if (kind == kColliderHalfSpace) {
    if (q.z >= 0.0f) return false;
    d = Vec3Normalize(d);
    // A push into the plane is reversed, and one flatter than 45 degrees keeps its heading but is
    // raised to z = 0.7071. The horizontal part is rescaled to squared length 0.50000966 so the
    // result stays a unit vector, and the division by d.z below cannot meet zero.
    if (d.z < -0.7071f) {
      d = Scale(d, -1.0f);
    } else if (std::fabs(d.z) < 0.7071f) {
      const float h = d.x * d.x + d.y * d.y;
      const float s = h > 0.0f ? std::sqrt(0.50000966f / h) : 0.0f;
      d = h > 0.0f ? Vec4{d.x * s, d.y * s, 0.7071f, 0.0f} : Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    }
    *c = Add(q, Scale(d, -q.z / d.z));
    c->z = 0.0f;
    return true;
  }
  const float inf = std::numeric_limits<float>::infinity();
  if (kind == kColliderSphere) {
    const float cc = Dot(q, q) - 1.0f;
    if (cc > 0.0f) return false;
    // The constant term is at most 0 here, so the square root is at least |b| and the chosen root
    // points forwards.
    const float a = Dot(d, d), b = Dot(q, d);
    *c = Add(q, Scale(d, (-b + std::sqrt(b * b - a * cc)) / a));
    return true;
  }
  if (kind != kColliderCylinder || !InsideCylinder(q)) return false;
  const float a = d.y * d.y + d.z * d.z, b = q.y * d.y + q.z * d.z;
  const float cc = q.y * q.y + q.z * q.z - 1.0f;
  const float side = a > 1e-12f ? (-b + std::sqrt(b * b - a * cc)) / a : inf;
  const float cap = d.x > 1e-12f ? (1.0f - q.x) / d.x : d.x < -1e-12f ? (-1.0f - q.x) / d.x : inf;
  // The ray leaves through whichever of side and cap it reaches first; a direction too small for
  // either leaves both infinite and counts as no exit.
  const float t = std::fmin(side, cap);
  if (!std::isfinite(t)) return false;
  *c = Add(q, Scale(d, t));
  return true;
}

}  // namespace

// Vectors are rows, so the leftmost matrix acts first: shape to bone, bone to model, model to the
// instance's frame. Only the low 16 bits of the bone word are used, and a collider without a
// source is placed as if its bone were the identity.
Mat4 ColliderFrameMatrix(const SoftBodyCollider* collider, const Mat4& frameInverse) {
  const Mat4 placement = ReadLeField<Mat4>(collider->entry, 32);
  const std::uint16_t bone =
      static_cast<std::uint16_t>(ReadLeField<std::uint32_t>(collider->entry, 0));
  const Mat4 base = collider->source ? collider->source->GetBase(bone) : MatrixIdentity();
  return MatrixMultiply(MatrixMultiply(placement, base), frameInverse);
}

void BindInstanceColliders(SoftBodyHeader* body, const MatrixSource* source, std::int32_t key) {
  std::uint32_t count = 0;
  const std::uint8_t* entries = SoftBodyBlobColliders(body->blob, &count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries + kColliderEntryBytes * i;
    if (ReadLeField<std::int32_t>(entry, 8) != key) continue;
    bool bound = false;
    // An entry is recognised by its address in the blob, so binding the same key again adds
    // nothing and leaves the first source in place.
    for (std::uint32_t k = 0; k < body->colliders.count; ++k)
      bound = bound || body->colliders.items[k]->entry == entry;
    if (bound || body->colliders.count >= kSoftBodyMaxColliders) continue;
    void* memory = AllocPool(body->pool, sizeof(SoftBodyCollider));
    if (!memory) continue;
    auto* collider = new (memory) SoftBodyCollider;
    collider->entry = entry;
    collider->source = source;
    collider->pool = body->pool;
    collider->current = MatrixIdentity();
    // While a restart is pending, or without a source, the matrix stays the identity until a
    // refresh or a step computes it.
    if (!body->restartPending && body->source)
      collider->current =
          ColliderFrameMatrix(collider, body->source->GetBaseInverse(body->frameBone));
    body->colliders.items[body->colliders.count++] = collider;
  }
}

// The slot is cleared and the count lowered before each block goes back to the pool it came from,
// so the list does not hold a freed collider.
void FreeInstanceColliders(SoftBodyHeader* body) {
  while (body->colliders.count) {
    SoftBodyCollider* c = body->colliders.items[--body->colliders.count];
    body->colliders.items[body->colliders.count] = nullptr;
    if (c) FreePoolBlock(c->pool, c);
  }
}

int AnyColliderActive(const SoftBodyHeader* body) {
  if (body->collisionMode == 0 || body->colliders.count == 0) return 0;
  for (std::uint32_t i = 0; i < body->colliders.count; ++i)
    if (body->colliders.items[i]->active) return 1;
  return 0;
}

// Puts every collider at its present bone pose at once, with no motion in between: the next
// BeginColliderStep takes this as its starting pose.
void RefreshColliders(SoftBodyHeader* body) {
  const Mat4 inverse = body->source ? body->source->GetBaseInverse(body->frameBone) : MatrixIdentity();
  for (std::uint32_t i = 0; i < body->colliders.count; ++i)
    body->colliders.items[i]->current = ColliderFrameMatrix(body->colliders.items[i], inverse);
}

bool BeginColliderStep(SoftBodyCollider* collider) {
  // The block holds the current pose at 0, the previous pose at 256 and the increment matrix at
  // 512.
  auto* block = static_cast<std::uint8_t*>(PushSoftBodyScratch(576));
  collider->stepBlock = block;
  if (!block) return false;
  collider->now = reinterpret_cast<ColliderPose*>(block);
  collider->before = reinterpret_cast<ColliderPose*>(block + 256);
  collider->increment = reinterpret_cast<Mat4*>(block + 512);
  // Both poses start at the end of the last step, so nothing moves until the first advance.
  FillPose(collider->now, collider->current);
  *collider->before = *collider->now;
  *collider->increment = MatrixIdentity();
  collider->substepsLeft = 0;
  return true;
}

// Call after BeginColliderStep, which has to capture the old matrix before this replaces it.
void BeginColliderSubsteps(SoftBodyCollider* collider, int substeps, float stepTime,
                           const Mat4& frameInverse) {
  // Also keeps the divisions by the substep count from meeting zero.
  if (substeps < 1) substeps = 1;
  collider->substepsLeft = static_cast<std::int16_t>(std::min(substeps, 0x7FFF));
  collider->substepTime = stepTime / static_cast<float>(substeps);
  const Mat4 old = collider->current;
  collider->current = ColliderFrameMatrix(collider, frameInverse);
  Mat4 a{}, b{};
  NormalizeMatrixRows(&a, old);
  NormalizeMatrixRows(&b, collider->current);
  // Rows turn by R: a x R = b, so R = transpose(a) x b for orthonormal rows.
  Mat4 relative = MatrixIdentity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      relative.m[i][j] = a.m[0][i] * b.m[0][j] + a.m[1][i] * b.m[1][j] + a.m[2][i] * b.m[2][j];
  Mat4 inc = RotationRoot(relative, substeps);
  const float s = 1.0f / static_cast<float>(substeps);
  // Translation is split evenly and kept apart from the rotation, so the origin travels in a
  // straight line while the axes turn.
  for (int j = 0; j < 3; ++j) inc.m[3][j] = (collider->current.m[3][j] - old.m[3][j]) * s;
  inc.m[3][3] = 1.0f;
  if (collider->increment) *collider->increment = inc;
}

// Call once before the tests of each substep. With three substeps, the first two apply the
// increment and the third takes the target pose.
void AdvanceColliderSubstep(SoftBodyCollider* collider) {
  if (!collider->stepBlock) return;
  *collider->before = *collider->now;
  // Copying the target removes accumulated rounding and brings in any change of scale, which the
  // increment leaves out. Further calls leave both poses at the target, so the collider rests.
  if (collider->substepsLeft <= 1) {
    FillPose(collider->now, collider->current);
  } else {
    const Mat4& inc = *collider->increment;
    Mat4 next = collider->now->matrix;
    for (int i = 0; i < 3; ++i) {
      const Vec4 row{next.m[i][0], next.m[i][1], next.m[i][2], 0.0f};
      for (int j = 0; j < 3; ++j)
        next.m[i][j] = row.x * inc.m[0][j] + row.y * inc.m[1][j] + row.z * inc.m[2][j];
    }
    for (int j = 0; j < 3; ++j) next.m[3][j] += inc.m[3][j];
    FillPose(collider->now, next);
  }
  if (collider->substepsLeft > 0) --collider->substepsLeft;
}

// The pop names no block, so steps must be ended in the reverse order of their beginning.
void EndColliderStep(SoftBodyCollider* collider) {
  if (collider->stepBlock) PopSoftBodyScratch();
  collider->stepBlock = nullptr;
  collider->now = collider->before = nullptr;
  collider->increment = nullptr;
}

Mat4 RotationRoot(const Mat4& r, int n) {
  Mat4 out = r;
  out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
  out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
  out.m[3][3] = 1.0f;
  if (n < 2) return out;
  const float trace = r.m[0][0] + r.m[1][1] + r.m[2][2];
  float c = 0.0f;
  if (n == 2) {
    // The trace is 1 + 2 cos(angle), so this is the squared cosine of the half angle. A quarter
    // turn has trace 1, giving 0.5 and a cosine of 0.7071.
    const float c2 = (trace + 1.0f) / 4.0f;
    if (c2 >= 1.0f) return MatrixIdentity();
    c = c2 < 0.0f ? 0.0f : std::sqrt(c2);
  } else {
    const float cosine = (trace - 1.0f) / 2.0f;
    if (cosine >= 1.0f) return MatrixIdentity();
    const float angle = cosine < -1.0f ? 3.14159265f : std::acos(cosine);
    c = std::cos(angle / static_cast<float>(n));
  }
  // The skew part lies along the axis with length 2 sin(angle); once it vanishes there is no axis
  // to normalise, and the identity is returned.
  const Vec4 skew{r.m[2][1] - r.m[1][2], r.m[0][2] - r.m[2][0], r.m[1][0] - r.m[0][1], 0.0f};
  if (std::fabs(skew.x) < 0.000001f && std::fabs(skew.y) < 0.000001f &&
      std::fabs(skew.z) < 0.000001f)
    return MatrixIdentity();
  // The angle divided by n is at most a quarter turn, so the sine is not negative; the clamp
  // absorbs rounding when c is close to 1.
  const float s = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
  // Rows turn the other way from the skew part's axis.
  BuildAxisRotationMatrix(&out, Vec3Normalize(skew), c, -s);
  return out;
}

ColliderSweep ColliderSweepTest(std::uint32_t kind) {
  switch (kind) {
    case kColliderSphere:
      return &Sweep<kColliderSphere>;
    case kColliderCylinder:
      return &Sweep<kColliderCylinder>;
    case kColliderHalfSpace:
      return &Sweep<kColliderHalfSpace>;
    default:
      return nullptr;
  }
}

// Needs an open step, otherwise it returns 0. Without a direction, or with one negligible in local
// space, the same point is taken in the previous pose as the start of the path, so the collider's
// own motion decides the exit.
int PushPointOutOfCollider(const SoftBodyCollider* collider, Vec4* point, const Vec4* direction) {
  if (!collider->now) return 0;
  const Vec4 q = Point(*point, collider->now->inverse);
  Vec4 c{}, n{};
  bool hit = false;
  const Vec4 d = direction ? Direction(*direction, collider->now->inverse) : Vec4{};
  if (Dot(d, d) > 1e-12f) {
    hit = RayExit(Kind(collider), q, d, &c);
  } else {
    hit = ShapeContact(collider, Point(*point, collider->before->inverse), q, &c, &n);
  }
  if (!hit) return 0;
  // The contact goes back through the current pose alone, since no move is left over to carry the
  // point.
  const Vec4 moved = Point(c, collider->now->matrix);
  *point = {moved.x, moved.y, moved.z, point->w};
  return 1;
}

// Colliders are handled one after another in a single pass, each seeing positions the earlier ones
// changed. Velocities are read as directions but not altered.
void PushClothOutOfColliders(ClothInstance* cloth, bool withVelocity) {
  for (std::uint32_t k = 0; k < cloth->colliders.count; ++k) {
    SoftBodyCollider* collider = cloth->colliders.items[k];
    if (!collider->active || !ColliderSweepTest(Kind(collider))) continue;
    if (!BeginColliderStep(collider)) continue;
    // One substep makes the previous pose that of the last step and the current pose the present
    // one; it also updates the collider's stored matrix.
    BeginColliderSubsteps(collider, 1, cloth->stepTime, cloth->frameInverse);
    AdvanceColliderSubstep(collider);
    // Pinned particles occupy the front of the array and are left where they are.
    for (std::uint32_t i = cloth->pinnedCount; i < cloth->particleCount; ++i)
      PushPointOutOfCollider(collider, &cloth->positions[i],
                             withVelocity ? &cloth->velocities[i] : nullptr);
    EndColliderStep(collider);
  }
}
