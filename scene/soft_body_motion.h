// What the cloth and rope steps share: small vector helpers (x, y, z only), the rotation vector
// of a turn, and following the frame bone's motion over a step (the jump test, the
// acceleration estimate and its two limits).
#pragma once
#include <cmath>

#include "core/math3d.h"

namespace soft_body_motion {

inline Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline Vec4 Scale(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
inline float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec4 Cross(const Vec4& a, const Vec4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline float Length(const Vec4& a) { return std::sqrt(Dot(a, a)); }
inline void AddTo(Vec4* p, const Vec4& d) {
  p->x += d.x;
  p->y += d.y;
  p->z += d.z;
}
inline void SubFrom(Vec4* p, const Vec4& d) {
  p->x -= d.x;
  p->y -= d.y;
  p->z -= d.z;
}
inline Vec4 Row(const Mat4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }
inline void SetRow(Mat4* m, int r, const Vec4& v) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
}
// A direction through the rotation part of m (row vectors).
inline Vec4 Turn(const Vec4& d, const Mat4& m) {
  return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
          d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
          d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
}
inline bool Finite(const Vec4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}
inline bool Finite(const Mat4& m) {
  for (int r = 0; r < 4; ++r)
    if (!Finite(Vec4{m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]})) return false;
  return true;
}

// Axis times angle of the rotation part of a row-vector matrix.
inline Vec4 RotationVector(const Mat4& r) {
  const float cosine = std::fmax(-1.0f, std::fmin(1.0f, (r.m[0][0] + r.m[1][1] + r.m[2][2] - 1.0f) / 2.0f));
  const float angle = std::acos(cosine);
  const Vec4 skew{r.m[1][2] - r.m[2][1], r.m[2][0] - r.m[0][2], r.m[0][1] - r.m[1][0], 0.0f};
  const float s = std::sin(angle);
  if (s > 0.0001f) return Scale(skew, angle / (2.0f * s));
  if (angle < 1.0f) return Scale(skew, 0.5f);  // small angles: the skew part is the vector
  // Half a turn: the axis from the diagonal, its signs from the off-diagonal terms.
  Vec4 axis{std::sqrt(std::fmax(0.0f, (r.m[0][0] + 1.0f) / 2.0f)),
            std::sqrt(std::fmax(0.0f, (r.m[1][1] + 1.0f) / 2.0f)),
            std::sqrt(std::fmax(0.0f, (r.m[2][2] + 1.0f) / 2.0f)), 0.0f};
  if (r.m[0][1] + r.m[1][0] < 0.0f) axis.y = -axis.y;
  if (r.m[0][2] + r.m[2][0] < 0.0f) axis.z = -axis.z;
  return Scale(Vec3Normalize(axis), angle);
}

enum class StepResult { kDone, kJump, kTooFast, kSkipped };

// What a step takes from the frame's motion, in the body's frame.
struct FrameMotion {
  Vec4 a;        // frame acceleration
  Vec4 alpha;    // angular acceleration
  Vec4 gravity;  // effective acceleration
  Vec4 wind;     // air velocity relative to the frame
  Vec4 spin;     // frame spin
  float h;
  int substeps;
};

// Frame motion of a body (cloth or rope: frame, frameInverse, frameVelocity, frameSpin,
// gravity, wind, source, frameBone) over a step of n substeps. The frame's velocity and spin
// are kept in world space, as the move and turn they are estimated from; the step takes every
// quantity into the body's frame. `meanSubsteps` is the count the
// mean-velocity branch uses (the cloth's pre-roll integrator steps once but uses its own).
template <class Body>
StepResult FollowFrame(Body* c, float T, int n, int meanSubsteps, FrameMotion* s) {
  const Mat4 next = c->source->GetWorld(c->frameBone);
  Mat4 nextInverse{};
  if (!Finite(next) || !InvertAffineMatrix(&nextInverse, next) || !Finite(nextInverse))
    return StepResult::kSkipped;
  const Vec4 delta = Sub(Row(next, 3), Row(c->frame, 3));
  if (Dot(delta, delta) > 10000.0f) return StepResult::kJump;
  const float h = T / static_cast<float>(n);
  const float k = 2.0f / (h * h * static_cast<float>(n) * static_cast<float>(n + 1));
  const Vec4 vOld = c->frameVelocity;
  const Vec4 wOld = c->frameSpin;
  Vec4 a = Scale(Sub(delta, Scale(vOld, T)), k);
  c->frameVelocity = Add(vOld, Scale(a, T));
  const Vec4 theta = RotationVector(MatrixMultiply(c->frameInverse, next));
  Vec4 alpha = Scale(Sub(theta, Scale(wOld, T)), k);
  c->frameSpin = Add(wOld, Scale(alpha, T));
  c->frame = next;
  c->frameInverse = nextInverse;

  Vec4 g = Turn(Sub(c->gravity, a), c->frameInverse);
  const float g2 = Dot(g, g), a2 = Dot(alpha, alpha);
  if (!std::isfinite(g2) || !std::isfinite(a2) || g2 > 36000.0f * 36000.0f ||
      a2 > (900.0f * kPi) * (900.0f * kPi))
    return StepResult::kTooFast;
  Vec4 windOld = vOld, spinOld = wOld;
  if (g2 > 15680.0f * 15680.0f || a2 > (280.0f * kPi) * (280.0f * kPi)) {
    const float mean = static_cast<float>(meanSubsteps + 1) * h / 2.0f;
    c->frameVelocity = Add(vOld, Scale(a, mean));
    c->frameSpin = Add(wOld, Scale(alpha, mean));
    a = alpha = g = windOld = spinOld = Vec4{};
  }
  s->a = Turn(a, c->frameInverse);
  s->alpha = Turn(alpha, c->frameInverse);
  s->gravity = g;
  s->wind = Turn(Sub(c->wind, windOld), c->frameInverse);
  s->spin = Turn(spinOld, c->frameInverse);
  s->h = h;
  s->substeps = n;
  return StepResult::kDone;
}

}  // namespace soft_body_motion
