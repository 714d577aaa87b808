#include "scene/rope_step.h"

#include <cmath>
#include <cstring>

#include "platform/base/system.h"
#include "scene/cloth_step.h"
#include "scene/rope_instances.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_colliders.h"
#include "scene/soft_body_motion.h"
#include "scene/soft_body_sets.h"

namespace {

using namespace soft_body_motion;

constexpr float kDegenerate = 0.000001f;
constexpr float kLightest = 0.000001f;  // a massless segment is stepped as this light
constexpr int kCorrectionSweeps = 4;

// A strand's joints: joint 0 is its root (the first segment's start, held in the rope frame),
// joint k its segment k - 1's end and segment k's start, joint `count` its end.
struct Strand {
  std::uint32_t first, count;
  bool anchored;
  std::uint16_t endBone;
};

Strand ReadStrand(const RopeInstance* r, std::uint32_t k) {
  const std::uint8_t* strands = BlobAddress(r->blob, himo::kStrandTable);
  Strand s{ReadLeField<std::uint32_t>(strands, 16 * k),
           ReadLeField<std::uint32_t>(strands, 16 * k + 4),
           ReadLeField<std::uint32_t>(strands, 16 * k + 8) != 0,
           ReadLeField<std::uint16_t>(strands, 16 * k + 14)};
  // A strand reaching past the segments is cut to them.
  if (s.first > r->segmentCount) s.first = r->segmentCount;
  if (s.count > r->segmentCount - s.first) s.count = r->segmentCount - s.first;
  return s;
}

// The per-segment work of a step (56 bytes, as the scratch sizing counts it).
struct SegmentWork {
  float force[3];   // on the segment's end joint
  float normal[3];  // of its contact
  float torque;     // about its axis
  std::int32_t contact;
  float row[4];     // chain solve: diagonal, upper, right side, multiplier
  float spare[2];
};
static_assert(sizeof(SegmentWork) == 56);

Vec4 Get3(const float* f) { return {f[0], f[1], f[2], 0.0f}; }
void Set3(float* f, const Vec4& v) {
  f[0] = v.x;
  f[1] = v.y;
  f[2] = v.z;
}
void Add3(float* f, const Vec4& v) {
  f[0] += v.x;
  f[1] += v.y;
  f[2] += v.z;
}

struct StepState : FrameMotion {
  SegmentWork* work;
  Mat4* endPoses;  // per strand: its end pose in the rope frame
  Vec4* ends;      // per strand: its end joint (w: 1 when marked for re-laying)
  bool collide;
};

float Mass(const RopeSegment& s) { return std::fmax(s.mass, kLightest); }
float Inertia(const RopeSegment& s) { return std::fmax(s.inertia, kLightest); }

Vec4 Joint(const RopeInstance* r, const StepState& s, std::uint32_t strand, const Strand& st,
           std::uint32_t k) {
  return k < st.count ? Row(r->poses[st.first + k], 3) : s.ends[strand];
}
void SetJoint(RopeInstance* r, StepState* s, std::uint32_t strand, const Strand& st, std::uint32_t k,
              const Vec4& p) {
  if (k < st.count) {
    SetRow(&r->poses[st.first + k], 3, p);
  } else {
    s->ends[strand] = {p.x, p.y, p.z, s->ends[strand].w};
  }
}
// Joint 0 is held; the others move with their segment's end velocity.
Vec4 JointVelocity(const RopeInstance* r, const Strand& st, std::uint32_t k) {
  return k == 0 ? Vec4{} : r->segments[st.first + k - 1].endVelocity;
}
void SetJointVelocity(RopeInstance* r, const Strand& st, std::uint32_t k, const Vec4& v) {
  if (k > 0) r->segments[st.first + k - 1].endVelocity = v;
}
// Inverse mass: the root and an anchored end are held.
float JointWeight(const RopeInstance* r, const Strand& st, std::uint32_t k) {
  if (k == 0 || (k == st.count && st.anchored)) return 0.0f;
  return 1.0f / Mass(r->segments[st.first + k - 1]);
}

// Segment `index` rebuilt from its two joints: its axis and length, its material frame carried
// over with the least turn, then twisted by `twist` radians about the axis.
void Rebuild(RopeSegment* seg, const Vec4& start, const Vec4& end, float twist) {
  Mat4& pose = *seg->pose;
  SetRow(&pose, 3, start);
  const Vec4 d = Sub(end, start);
  const float l = Length(d);
  seg->currentLength = l;
  if (!(l > kDegenerate)) return;  // the axis stays where it was
  const Vec4 x = Scale(d, 1.0f / l);
  Vec4 z = Cross(x, Row(pose, 1));
  Vec4 y{};
  if (Length(z) > kDegenerate) {
    z = Vec3Normalize(z);
    y = Cross(z, x);
  } else {
    y = Vec3Normalize(Cross(Row(pose, 2), x));
    z = Cross(x, y);
  }
  if (twist != 0.0f) {
    const float inv = 1.0f / std::sqrt(twist * twist + 1.0f);
    const Vec4 turned = Add(Scale(y, inv), Scale(z, twist * inv));
    y = Vec3Normalize(turned);
    z = Cross(x, y);
  }
  SetRow(&pose, 0, x);
  SetRow(&pose, 1, y);
  SetRow(&pose, 2, z);
}

void RebuildStrand(RopeInstance* r, const StepState& s, std::uint32_t strand, const Strand& st,
                   float h) {
  for (std::uint32_t k = 0; k < st.count; ++k) {
    RopeSegment& seg = r->segments[st.first + k];
    Rebuild(&seg, Joint(r, s, strand, st, k), Joint(r, s, strand, st, k + 1), seg.twistRate * h);
  }
}

Mat4 Rotation(const Mat4& m) {
  Mat4 r = m;
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
  r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
  r.m[3][3] = 1.0f;
  return r;
}
Mat4 Transposed(const Mat4& m) {
  Mat4 t = Rotation(m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = m.m[j][i];
  return t;
}

// ---- collisions --------------------------------------------------------------------------

std::uint32_t Kind(const SoftBodyCollider* c) { return ReadLeField<std::uint32_t>(c->entry, 4); }
bool Usable(const SoftBodyCollider* c) { return c->active && ColliderSweepTest(Kind(c)); }

// Joints moving by their velocity over the substep are swept against each collider.
void CollideJoints(RopeInstance* r, StepState* s) {
  for (std::uint32_t c = 0; c < r->colliders.count; ++c) {
    SoftBodyCollider* collider = r->colliders.items[c];
    if (!Usable(collider) || !collider->stepBlock) continue;
    AdvanceColliderSubstep(collider);
    const ColliderSweep sweep = ColliderSweepTest(Kind(collider));
    for (std::uint32_t k = 0; k < r->strandCount; ++k) {
      const Strand st = ReadStrand(r, k);
      bool moved = false;
      for (std::uint32_t j = 1; j <= st.count; ++j) {
        if (j == st.count && st.anchored) continue;
        Vec4 x = Joint(r, *s, k, st, j);
        Vec4 d = Scale(JointVelocity(r, st, j), s->h);
        ColliderContact contact{};
        if (!sweep(collider, &x, &d, &contact, r->contactFactor)) continue;
        SetJoint(r, s, k, st, j, x);
        SetJointVelocity(r, st, j, Scale(d, 1.0f / s->h));
        SegmentWork& w = s->work[st.first + j - 1];
        w.contact = 1;
        Set3(w.normal, contact.normal);
        moved = true;
      }
      if (moved) RebuildStrand(r, *s, k, st, 0.0f);
    }
  }
}

// Segment tests in the shape's local space (unit sphere, unit cylinder along x between -1 and
// 1, half-space z < 0). The closest points of two segments, as parameters on each.
void ClosestParameters(const Vec4& p1, const Vec4& d1, const Vec4& p2, const Vec4& d2, float* s,
                       float* t) {
  const Vec4 r = Sub(p1, p2);
  const float a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
  if (a <= 1e-12f) {
    *s = 0.0f;
    *t = e > 1e-12f ? std::fmin(1.0f, std::fmax(0.0f, f / e)) : 0.0f;
    return;
  }
  const float c = Dot(d1, r), b = Dot(d1, d2), denom = a * e - b * b;
  float sv = denom > 1e-12f ? std::fmin(1.0f, std::fmax(0.0f, (b * f - c * e) / denom)) : 0.0f;
  float tv = e > 1e-12f ? (b * sv + f) / e : 0.0f;
  if (tv < 0.0f) {
    tv = 0.0f;
    sv = std::fmin(1.0f, std::fmax(0.0f, -c / a));
  } else if (tv > 1.0f) {
    tv = 1.0f;
    sv = std::fmin(1.0f, std::fmax(0.0f, (b - c) / a));
  }
  *s = sv;
  *t = tv;
}

// Whether the segment from p to q enters the shape, and the outward direction from the shape
// at the segment's deepest point (local space).
bool Penetrates(std::uint32_t kind, const Vec4& p, const Vec4& q, Vec4* outward) {
  const Vec4 d = Sub(q, p);
  if (kind == kColliderHalfSpace) {
    *outward = {0.0f, 0.0f, 1.0f, 0.0f};
    return std::fmin(p.z, q.z) < 0.0f;
  }
  if (kind == kColliderSphere) {
    const float dd = Dot(d, d);
    const float t = dd > 1e-12f ? std::fmin(1.0f, std::fmax(0.0f, -Dot(p, d) / dd)) : 0.0f;
    const Vec4 c = Add(p, Scale(d, t));
    *outward = c;
    return Dot(c, c) < 1.0f;
  }
  float s = 0.0f, t = 0.0f;
  const Vec4 axisStart{-1.0f, 0.0f, 0.0f, 0.0f}, axis{2.0f, 0.0f, 0.0f, 0.0f};
  ClosestParameters(p, d, axisStart, axis, &s, &t);
  const Vec4 c = Add(p, Scale(d, s));
  *outward = {0.0f, c.y, c.z, 0.0f};
  return c.x > -1.0f && c.x < 1.0f && c.y * c.y + c.z * c.z < 1.0f;
}

bool StartsInside(std::uint32_t kind, const Vec4& p) {
  if (kind == kColliderHalfSpace) return p.z < 0.0f;
  if (kind == kColliderSphere) return Dot(p, p) < 1.0f;
  return p.x > -1.0f && p.x < 1.0f && p.y * p.y + p.z * p.z < 1.0f;
}

Vec4 LocalPoint(const Vec4& p, const Mat4& m) {
  const Vec4 r = Vec4Transform({p.x, p.y, p.z, 1.0f}, m);
  return {r.x, r.y, r.z, 0.0f};
}

// Turns a penetrating segment about its start until it only touches the shape: the turn is
// taken in the plane of the segment and the outward direction at its deepest point, its angle
// found by bisection (the least angle that clears the shape, to within 2^-20 of a half turn).
// Answers the new end (local space) and the outward normal there.
bool TurnClear(std::uint32_t kind, const Vec4& p, const Vec4& q, Vec4* end, Vec4* normal) {
  Vec4 out{};
  if (StartsInside(kind, p) || !Penetrates(kind, p, q, &out)) return false;
  const Vec4 d = Sub(q, p);
  const float l = Length(d);
  if (!(l > kDegenerate)) return false;
  const Vec4 x = Scale(d, 1.0f / l);
  Vec4 u = Sub(out, Scale(x, Dot(out, x)));
  if (!(Length(u) > kDegenerate)) {
    // Straight at the shape: any side will do, chosen steadily.
    u = Cross(x, std::fabs(x.x) < 0.9f ? Vec4{1.0f, 0.0f, 0.0f, 0.0f} : Vec4{0.0f, 1.0f, 0.0f, 0.0f});
  }
  u = Vec3Normalize(u);
  auto at = [&](float angle) {
    return Add(p, Add(Scale(x, l * std::cos(angle)), Scale(u, l * std::sin(angle))));
  };
  Vec4 ignored{};
  float lo = 0.0f, hi = kPi;
  if (Penetrates(kind, p, at(hi), &ignored)) return false;
  for (int i = 0; i < 20; ++i) {
    const float mid = (lo + hi) / 2.0f;
    (Penetrates(kind, p, at(mid), &ignored) ? lo : hi) = mid;
  }
  *end = at(hi);
  Penetrates(kind, p, *end, normal);
  if (kind == kColliderHalfSpace) *normal = {0.0f, 0.0f, 1.0f, 0.0f};
  return true;
}

// Whole segments against each collider's current pose: a penetrating segment turns about its
// start joint; its end joint's velocity follows the surface and the next segment starts there.
void CollideSegments(RopeInstance* r, StepState* s) {
  for (std::uint32_t c = 0; c < r->colliders.count; ++c) {
    SoftBodyCollider* collider = r->colliders.items[c];
    if (!Usable(collider) || !collider->stepBlock) continue;
    AdvanceColliderSubstep(collider);
    const std::uint32_t kind = Kind(collider);
    for (std::uint32_t k = 0; k < r->strandCount; ++k) {
      const Strand st = ReadStrand(r, k);
      for (std::uint32_t j = 0; j < st.count; ++j) {
        if (j + 1 == st.count && st.anchored) continue;  // its end is held
        RopeSegment& seg = r->segments[st.first + j];
        const Vec4 start = Joint(r, *s, k, st, j);
        const Vec4 end = Joint(r, *s, k, st, j + 1);
        Vec4 localEnd{}, localNormal{};
        if (!TurnClear(kind, LocalPoint(start, collider->now->inverse),
                       LocalPoint(end, collider->now->inverse), &localEnd, &localNormal))
          continue;
        const Vec4 turned = Sub(LocalPoint(localEnd, collider->now->matrix), start);
        const float l = Length(turned);
        if (!(l > kDegenerate)) continue;
        const Vec4 moved = Add(start, Scale(turned, seg.currentLength / l));
        SetJoint(r, s, k, st, j + 1, moved);
        const Vec4 n = Vec3Normalize(Turn(localNormal, collider->now->axes));
        const Vec4 v = Scale(seg.endVelocity, r->contactFactor);
        seg.endVelocity = Sub(v, Scale(n, Dot(n, v)));
        SegmentWork& w = s->work[st.first + j];
        w.contact = 1;
        Set3(w.normal, n);
        Rebuild(&seg, start, moved, 0.0f);
        if (j + 1 < st.count) {
          RopeSegment& next = r->segments[st.first + j + 1];
          Rebuild(&next, moved, Joint(r, *s, k, st, j + 2), 0.0f);
        }
      }
    }
  }
}

// ---- forces ------------------------------------------------------------------------------

// Gravity, the frame's fictitious forces and drag on every end joint; drag on the twist.
void ExternalForces(RopeInstance* r, StepState* s) {
  for (std::uint32_t k = 0; k < r->strandCount; ++k) {
    const Strand st = ReadStrand(r, k);
    for (std::uint32_t j = 0; j < st.count; ++j) {
      RopeSegment& seg = r->segments[st.first + j];
      const Mat4& pose = *seg.pose;
      const Vec4 c = Joint(r, *s, k, st, j + 1);
      const Vec4 v = seg.endVelocity;
      const Vec4 wc = Cross(s->spin, c);
      Vec4 f = Sub(s->gravity, Cross(s->alpha, c));
      f = Sub(f, Cross(s->spin, wc));
      f = Sub(f, Scale(Cross(s->spin, v), 2.0f));
      f = Scale(f, Mass(seg));
      // Drag across the segment only, each component weighted by the half-width the air meets
      // (b across y, a across z) and the length.
      const Vec4 u = Sub(Add(v, wc), s->wind);
      const Vec4 y = Row(pose, 1), z = Row(pose, 2);
      const Vec4 across = Add(Scale(y, Dot(u, y) * seg.radiusB), Scale(z, Dot(u, z) * seg.radiusA));
      f = Sub(f, Scale(across, r->drag * seg.length));
      SegmentWork& w = s->work[st.first + j];
      Set3(w.force, f);
      // Twist drag: the surface turns at radius times rate, over both half-widths.
      const float a = seg.radiusA, b = seg.radiusB;
      w.torque = -r->drag * seg.length * (a * a * a + b * b * b) * 0.5f * seg.twistRate;
    }
  }
}

// A bending torque (rope frame, across the axis) on a segment, as a couple on its two joints.
void Couple(RopeInstance* r, StepState* s, const Strand& st, std::uint32_t j, const Vec4& torque) {
  const RopeSegment& seg = r->segments[st.first + j];
  if (!(seg.currentLength > kDegenerate)) return;
  const Vec4 f = Scale(Cross(torque, Row(*seg.pose, 0)), 1.0f / seg.currentLength);
  Add3(s->work[st.first + j].force, f);
  if (j > 0) Add3(s->work[st.first + j - 1].force, Scale(f, -1.0f));
}

// Angular velocity of a segment: its end's move across the axis, and its twist.
Vec4 Spin(const RopeInstance* r, const Strand& st, std::uint32_t j) {
  const RopeSegment& seg = r->segments[st.first + j];
  const Vec4 x = Row(*seg.pose, 0);
  const Vec4 dv = Sub(JointVelocity(r, st, j + 1), JointVelocity(r, st, j));
  const Vec4 across = seg.currentLength > kDegenerate ? Scale(Cross(x, dv), 1.0f / seg.currentLength) : Vec4{};
  return Add(across, Scale(x, seg.twistRate));
}

// Springs at each joint: segment j + 1 (or the strand's end pose) against segment j.
void JointSprings(RopeInstance* r, StepState* s) {
  for (std::uint32_t k = 0; k < r->strandCount; ++k) {
    const Strand st = ReadStrand(r, k);
    const std::uint32_t joints = st.anchored ? st.count : (st.count ? st.count - 1 : 0);
    for (std::uint32_t j = 0; j < joints; ++j) {
      const bool toEnd = j + 1 == st.count;
      const RopeSegment& seg = r->segments[st.first + j];
      // Stiffness of the joint: the next segment's, or for the end the last one's own.
      const RopeSegment& spring = toEnd ? seg : r->segments[st.first + j + 1];
      const Mat4 mine = Transposed(*seg.pose);
      Mat4 other = Rotation(toEnd ? s->endPoses[k] : *r->segments[st.first + j + 1].pose);
      if (!toEnd && r->restBends) other = MatrixMultiply(other, Rotation(r->restBends[st.first + j]));
      const Vec4 theta = RotationVector(MatrixMultiply(other, mine));
      const Vec4 relative = Sub(toEnd ? Vec4{} : Spin(r, st, j + 1), Spin(r, st, j));
      const Vec4 local = Turn(relative, mine);
      const Vec4 torque{spring.kTwist * theta.x + spring.cTwist * local.x,
                        spring.kBend1 * theta.y + spring.cBend1 * local.y,
                        spring.kBend2 * theta.z + spring.cBend2 * local.z, 0.0f};
      s->work[st.first + j].torque += torque.x;
      const Vec4 bend = Add(Scale(Row(*seg.pose, 1), torque.y), Scale(Row(*seg.pose, 2), torque.z));
      Couple(r, s, st, j, bend);
      if (!toEnd) {
        s->work[st.first + j + 1].torque -= torque.x;
        Couple(r, s, st, j + 1, Scale(bend, -1.0f));
      }
    }
  }
}

// Push springs beside the root: they push the root segment's end away, never pull.
void RootSprings(RopeInstance* r, StepState* s) {
  for (std::uint32_t i = 0; i < r->rootSpringCount; ++i) {
    const RopeRootSpring& sp = r->rootSprings[i];
    if (sp.segment >= r->segmentCount) continue;
    const RopeSegment& seg = r->segments[sp.segment];
    const Vec4 end = Add(Row(*seg.pose, 3), Scale(Row(*seg.pose, 0), seg.currentLength));
    const Vec4 d = Sub(end, sp.anchor);
    const float l = Length(d);
    if (!(l < sp.rest) || !(l > kDegenerate)) continue;
    const Vec4 e = Scale(d, 1.0f / l);
    const float push = (sp.rest - l) * sp.k - Dot(seg.endVelocity, e) * sp.c;
    if (push > 0.0f) Add3(s->work[sp.segment].force, Scale(e, push));
  }
}

void Contacts(RopeInstance* r, StepState* s) {
  for (std::uint32_t j = 0; j < r->segmentCount; ++j) {
    SegmentWork& w = s->work[j];
    if (!w.contact) continue;
    const Vec4 n = Get3(w.normal), f = Get3(w.force);
    const float into = Dot(f, n);
    if (into < 0.0f) Set3(w.force, Sub(f, Scale(n, into)));
  }
}

// ---- the strand solve and length correction -------------------------------------------------

// Tridiagonal system over the links of a strand, in the link tensions λ_k along each axis x_k,
// with the joints' inverse masses w: row k is (w_k + w_k+1) λ_k - w_k+1 (x_k · x_k+1) λ_k+1
// - w_k (x_k-1 · x_k) λ_k-1 = right side. A link with both ends held, or too short for an axis,
// carries nothing. Solved by the Thomas algorithm; the multipliers land in row[3].
template <class RightSide>
void SolveLinks(RopeInstance* r, StepState* s, const Strand& st, RightSide rightSide) {
  // An anchored end counts as free here (its place is kept by the corrections after): held
  // at both ends, a strand drawn straight would make the system singular.
  Strand loose = st;
  loose.anchored = false;
  for (std::uint32_t j = 0; j < st.count; ++j) {
    float* row = s->work[st.first + j].row;
    const RopeSegment& seg = r->segments[st.first + j];
    const float w0 = JointWeight(r, loose, j), w1 = JointWeight(r, loose, j + 1);
    row[0] = w0 + w1;
    row[1] = 0.0f;
    row[2] = 0.0f;
    if (!(seg.currentLength > kDegenerate) || row[0] == 0.0f) {
      row[0] = 1.0f;
      continue;
    }
    const RopeSegment* next = j + 1 < st.count ? &r->segments[st.first + j + 1] : nullptr;
    if (next && next->currentLength > kDegenerate) row[1] = -w1 * Dot(Row(*seg.pose, 0), Row(*next->pose, 0));
    row[2] = rightSide(j, w0, w1);
  }
  // A guard against rounding: a pivot below a tenth of its diagonal is held there (a strand
  // with a free end stays well above it).
  for (std::uint32_t j = 1; j < st.count; ++j) {
    float* prev = s->work[st.first + j - 1].row;
    float* row = s->work[st.first + j].row;
    const float m = prev[1] / prev[0];
    const float floor = row[0] * 0.1f;
    row[0] -= m * prev[1];
    row[2] -= m * prev[2];
    if (!(row[0] > floor)) row[0] = floor;
  }
  for (std::uint32_t j = st.count; j-- > 0;) {
    float* row = s->work[st.first + j].row;
    const float upper = j + 1 < st.count ? row[1] * s->work[st.first + j + 1].row[3] : 0.0f;
    row[3] = (row[2] - upper) / row[0];
  }
}

// Link tensions that keep each link's length from changing (the centripetal term of the
// joints' relative velocity across it, their forces along it) and that take back, within the
// substep, its stretch and its relative velocity along it.
void StrandSolve(RopeInstance* r, StepState* s, const Strand& st) {
  const float h = s->h;
  auto force = [&](std::uint32_t k) { return k == 0 ? Vec4{} : Get3(s->work[st.first + k - 1].force); };
  SolveLinks(r, s, st, [&](std::uint32_t j, float w0, float w1) {
    const RopeSegment& seg = r->segments[st.first + j];
    const Vec4 x = Row(*seg.pose, 0);
    const Vec4 dv = Sub(JointVelocity(r, st, j + 1), JointVelocity(r, st, j));
    const float along = Dot(x, dv);
    const float l = seg.currentLength;
    return (Dot(dv, dv) - along * along) / l + ((l - seg.length) / h + along) / h +
           Dot(x, Sub(Scale(force(j + 1), w1), Scale(force(j), w0)));
  });
  for (std::uint32_t j = 0; j < st.count; ++j) {
    const Vec4 pull = Scale(Row(*r->segments[st.first + j].pose, 0), s->work[st.first + j].row[3]);
    Add3(s->work[st.first + j].force, Scale(pull, -1.0f));
    if (j > 0) Add3(s->work[st.first + j - 1].force, pull);
  }
}

void Integrate(RopeInstance* r, StepState* s, std::uint32_t strand, const Strand& st) {
  const float h = s->h;
  for (std::uint32_t k = 1; k <= st.count; ++k) {
    RopeSegment& seg = r->segments[st.first + k - 1];
    const float w = JointWeight(r, st, k);
    if (w > 0.0f) AddTo(&seg.endVelocity, Scale(Get3(s->work[st.first + k - 1].force), w * h));
    seg.endVelocity.w = 0.0f;
    seg.twistRate += s->work[st.first + k - 1].torque / Inertia(seg) * h;
  }
  for (std::uint32_t k = st.count; k >= 1; --k)
    SetJoint(r, s, strand, st, k, Add(Joint(r, *s, strand, st, k), Scale(JointVelocity(r, st, k), h)));
  RebuildStrand(r, *s, strand, st, h);
  for (std::uint32_t j = 0; j < st.count; ++j) {
    const RopeSegment& seg = r->segments[st.first + j];
    if (!(seg.currentLength <= r->stretchLimit * seg.length)) s->ends[strand].w = 1.0f;
  }
}

// Lengths back to rest: a stretched strand with a free end is laid out again from its root
// along its segments' axes; otherwise the joints move by mass-weighted corrections.
void CorrectLengths(RopeInstance* r, StepState* s, std::uint32_t strand, const Strand& st) {
  if (!st.count) return;
  if (st.count == 1 && !st.anchored) {
    RopeSegment& seg = r->segments[st.first];
    seg.currentLength = seg.length;
    s->ends[strand] = Add(Row(*seg.pose, 3), Scale(Row(*seg.pose, 0), seg.length));
    return;
  }
  if (s->ends[strand].w != 0.0f && !st.anchored) {
    for (std::uint32_t j = 0; j < st.count; ++j) {
      RopeSegment& seg = r->segments[st.first + j];
      const Vec4 start = Joint(r, *s, strand, st, j);
      const Vec4 end = Add(start, Scale(Row(*seg.pose, 0), seg.length));
      SetJoint(r, s, strand, st, j + 1, end);
      Rebuild(&seg, start, end, 0.0f);
      seg.currentLength = seg.length;
    }
    return;
  }
  // Each link in turn shares its excess between its joints by their inverse masses; a few
  // sweeps from the root. Unlike one linear solve, this stays bounded when a strand held at
  // both ends is drawn nearly straight.
  for (int sweep = 0; sweep < kCorrectionSweeps; ++sweep) {
    for (std::uint32_t j = 0; j < st.count; ++j) {
      const float wa = JointWeight(r, st, j), wb = JointWeight(r, st, j + 1);
      if (wa + wb == 0.0f) continue;
      const Vec4 a = Joint(r, *s, strand, st, j), b = Joint(r, *s, strand, st, j + 1);
      const Vec4 d = Sub(b, a);
      const float l = Length(d);
      if (!(l > kDegenerate)) continue;
      const float e = (l - r->segments[st.first + j].length) / (l * (wa + wb));
      if (wa > 0.0f) SetJoint(r, s, strand, st, j, Add(a, Scale(d, e * wa)));
      if (wb > 0.0f) SetJoint(r, s, strand, st, j + 1, Sub(b, Scale(d, e * wb)));
    }
  }
  RebuildStrand(r, *s, strand, st, 0.0f);
}

// The end joint may not outrun its neighbour within a substep by more than the last segment.
void LimitEndVelocity(RopeInstance* r, StepState* s, const Strand& st) {
  if (!st.count) return;
  const float l = r->segments[st.first + st.count - 1].currentLength;
  if (!(l > kDegenerate)) return;
  const Vec4 end = JointVelocity(r, st, st.count), prev = JointVelocity(r, st, st.count - 1);
  const Vec4 dv = Sub(end, prev);
  const float ratio = Dot(dv, dv) * s->h * s->h / (l * l);
  const bool rootBefore = st.count == 1;  // the joint before the end is held
  if (!st.anchored) {
    if (ratio > 1.0f) {
      SetJointVelocity(r, st, st.count, prev);
    } else if (rootBefore) {
      SetJointVelocity(r, st, st.count, Add(prev, Scale(dv, 1.0f / (2.0f * ratio + 1.0f))));
    } else {
      const Vec4 mean = Scale(Add(end, prev), 0.5f);
      const Vec4 half = Scale(dv, 0.5f / (2.0f * ratio + 1.0f));
      SetJointVelocity(r, st, st.count, Add(mean, half));
      SetJointVelocity(r, st, st.count - 1, Sub(mean, half));
    }
  } else if (!rootBefore) {
    SetJointVelocity(r, st, st.count - 1,
                     ratio > 1.0f ? Vec4{} : Sub(end, Scale(dv, 1.0f / (ratio / 2.0f + 1.0f))));
  }
}

std::uint32_t ActiveColliders(const RopeInstance* r) {
  std::uint32_t n = 0;
  for (std::uint32_t c = 0; c < r->colliders.count; ++c) n += Usable(r->colliders.items[c]) ? 1 : 0;
  return n;
}

Vec4 AnchorInFrame(const RopeInstance* r, std::uint32_t k, const Strand& st) {
  const Vec4 local = Row(r->strandEnds[k], 3);
  if (st.endBone == r->frameBone) return local;
  const Vec4 world = Vec4Transform({local.x, local.y, local.z, 1.0f}, r->source->GetWorld(st.endBone));
  const Vec4 p = Vec4Transform({world.x, world.y, world.z, 1.0f}, r->source->GetWorldInverse(r->frameBone));
  return {p.x, p.y, p.z, 0.0f};
}

StepResult RunStep(RopeInstance* r, float T) {
  StepState s{};
  const int n = r->substeps ? r->substeps : 1;
  const StepResult frame = FollowFrame(r, T, n, n, &s);
  if (frame != StepResult::kDone) return frame;
  const std::uint32_t G = r->segmentCount, strands = r->strandCount;
  s.collide = r->collisionMode && ActiveColliders(r);
  if (s.collide) {
    for (std::uint32_t c = 0; c < r->colliders.count; ++c) {
      SoftBodyCollider* collider = r->colliders.items[c];
      if (!Usable(collider)) continue;
      if (!BeginColliderStep(collider)) break;
      BeginColliderSubsteps(collider, n, T, r->frameInverse);
    }
  }
  int pushes = 0;
  auto push = [&](std::uint64_t bytes) -> void* {
    void* block = PushSoftBodyScratch(static_cast<std::uint32_t>(bytes ? bytes : 16));
    if (block) ++pushes;
    return block;
  };
  s.work = static_cast<SegmentWork*>(push(sizeof(SegmentWork) * std::uint64_t{G}));
  s.endPoses = static_cast<Mat4*>(push(64ull * strands));
  s.ends = static_cast<Vec4*>(push(16ull * strands));
  StepResult result = StepResult::kSkipped;
  if (s.work && s.endPoses && s.ends) {
    std::memset(static_cast<void*>(s.work), 0, sizeof(SegmentWork) * G);
    for (std::uint32_t k = 0; k < strands; ++k) {
      const Strand st = ReadStrand(r, k);
      s.endPoses[k] = st.endBone == r->frameBone
                          ? r->strandEnds[k]
                          : MatrixMultiply(MatrixMultiply(r->strandEnds[k], r->source->GetWorld(st.endBone)),
                                           r->frameInverse);
      s.ends[k] = {};
      if (st.count) {
        const RopeSegment& last = r->segments[st.first + st.count - 1];
        s.ends[k] = Add(Row(*last.pose, 3), Scale(Row(*last.pose, 0), last.currentLength));
      }
    }
    for (int step = 0; step < n; ++step) {
      for (std::uint32_t j = 0; j < G; ++j) s.work[j].contact = 0;
      if (s.collide) (r->collisionMode >= 2 ? CollideSegments : CollideJoints)(r, &s);
      ExternalForces(r, &s);
      JointSprings(r, &s);
      RootSprings(r, &s);
      Contacts(r, &s);
      for (std::uint32_t k = 0; k < strands; ++k) {
        const Strand st = ReadStrand(r, k);
        s.ends[k].w = 0.0f;
        StrandSolve(r, &s, st);
        Integrate(r, &s, k, st);
        CorrectLengths(r, &s, k, st);
        LimitEndVelocity(r, &s, st);
      }
      s.wind = Sub(s.wind, Scale(s.a, s.h));
      s.spin = Add(s.spin, Scale(s.alpha, s.h));
    }
    for (std::uint32_t j = 0; j < G; ++j) {
      RopeSegment& seg = r->segments[j];
      if (!InvertAffineMatrix(&seg.inversePose, *seg.pose)) seg.inversePose = MatrixIdentity();
    }
    result = StepResult::kDone;
  }
  while (pushes-- > 0) PopSoftBodyScratch();
  for (std::uint32_t c = r->colliders.count; c-- > 0;)
    if (r->colliders.items[c]->stepBlock) EndColliderStep(r->colliders.items[c]);
  return result;
}

bool RopeFinite(const RopeInstance* r) {
  for (std::uint32_t j = 0; j < r->segmentCount; ++j) {
    const RopeSegment& seg = r->segments[j];
    if (!Finite(*seg.pose) || !Finite(seg.endVelocity) || !std::isfinite(seg.twistRate) ||
        !std::isfinite(seg.currentLength))
      return false;
  }
  return Finite(r->frameVelocity) && Finite(r->frameSpin) && Finite(r->frame);
}

// A step that left a value not finite is followed by the reset to the rest pose; when the
// bones themselves are not finite, the blob's rest poses stand in until they are.
void KeepFinite(RopeInstance* r) {
  if (RopeFinite(r)) return;
  if (!r->faultLogged) OutputDebugStringA("rope: a step left a value not finite; reset to rest\n");
  r->faultLogged = true;
  ++r->resets;
  ResetRopeToRest(r);
  if (RopeFinite(r)) return;
  r->restartPending = 1;
  if (!Finite(r->frame) || !Finite(r->frameInverse)) r->frame = r->frameInverse = MatrixIdentity();
  r->frameVelocity = r->frameSpin = {};
  for (std::uint32_t j = 0; j < r->segmentCount; ++j) {
    RopeSegment& seg = r->segments[j];
    *seg.pose = ReadLeField<Mat4>(seg.record, 0);
    if (!Finite(*seg.pose)) *seg.pose = MatrixIdentity();
    seg.currentLength = seg.length;
    seg.endVelocity = {};
    seg.twistRate = 0.0f;
  }
}

void PreRoll(RopeInstance* r) {
  ++r->resets;
  ResetRopeToRest(r);
  r->restartPending = 0;
  const std::uint32_t steps = ClothPreRollSteps(r->preRollTime, r->preRollStep);
  for (std::uint32_t i = 0; i < steps; ++i)
    if (RunStep(r, r->preRollStep) != StepResult::kDone) break;
}

}  // namespace

void ResetRopeWithPreRoll(RopeInstance* r) {
  PreRoll(r);
  KeepFinite(r);
}

void StepRope(RopeInstance* r, float stepTime) {
  const StepResult result = RunStep(r, stepTime);
  if (result == StepResult::kJump || result == StepResult::kTooFast) PreRoll(r);
  KeepFinite(r);
}

void PushRopeOutOfColliders(RopeInstance* r) {
  if (!r->collisionMode || !ActiveColliders(r)) return;
  const std::uint32_t strands = r->strandCount;
  StepState s{};
  s.ends = static_cast<Vec4*>(PushSoftBodyScratch(16 * (strands ? strands : 1)));
  if (!s.ends) return;
  for (std::uint32_t k = 0; k < strands; ++k) {
    const Strand st = ReadStrand(r, k);
    s.ends[k] = {};
    if (!st.count) continue;
    const RopeSegment& last = r->segments[st.first + st.count - 1];
    s.ends[k] = Add(Row(*last.pose, 3), Scale(Row(*last.pose, 0), last.currentLength));
  }
  for (std::uint32_t c = 0; c < r->colliders.count; ++c) {
    SoftBodyCollider* collider = r->colliders.items[c];
    if (!Usable(collider) || !BeginColliderStep(collider)) continue;
    BeginColliderSubsteps(collider, 1, r->stepTime, r->frameInverse);
    AdvanceColliderSubstep(collider);
    for (std::uint32_t k = 0; k < strands; ++k) {
      const Strand st = ReadStrand(r, k);
      for (std::uint32_t j = 1; j <= st.count; ++j) {
        Vec4 p = Joint(r, s, k, st, j);
        const Vec4 direction = Row(*r->segments[st.first + j - 1].pose, 0);
        if (PushPointOutOfCollider(collider, &p, &direction)) SetJoint(r, &s, k, st, j, p);
      }
      RebuildStrand(r, s, k, st, 0.0f);
    }
    EndColliderStep(collider);
  }
  PopSoftBodyScratch();
}

void AimRopeEndsAtAnchors(RopeInstance* r, float stepTime) {
  if (!(stepTime > 0.0f)) return;
  for (std::uint32_t k = 0; k < r->strandCount; ++k) {
    const Strand st = ReadStrand(r, k);
    if (!st.anchored || !st.count) continue;
    RopeSegment& last = r->segments[st.first + st.count - 1];
    const Vec4 end = Add(Row(*last.pose, 3), Scale(Row(*last.pose, 0), last.currentLength));
    last.endVelocity = Scale(Sub(AnchorInFrame(r, k, st), end), 1.0f / stepTime);
  }
}
