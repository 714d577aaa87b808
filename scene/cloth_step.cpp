/*
 * Advances a cloth in time. UpdateCloth either restarts it from rest or skins the new pinned
 * positions, turns them into velocities and calls StepCloth, which runs RunStep and falls back to
 * a reset when the frame motion is reported as a jump or too fast. Each substep collides the
 * particles, gathers forces, solves the chains, integrates, repairs overstretched links and
 * refreshes the normals. The phases share force, contact and chain buffers through StepState;
 * these live on the scratch stack for one step only. KeepFinite closes each public step or reset,
 * so that a value that is not finite does not carry into the next.
 */
#include "scene/cloth_step.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "platform/base/system.h"
#include "scene/cloth_instances.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_colliders.h"
#include "scene/soft_body_motion.h"
#include "scene/soft_body_sets.h"

namespace {

using namespace soft_body_motion;

constexpr float kDegenerate = 0.000001f;

// The cast makes a negative index a huge number, which therefore counts as not pinned.
bool Pinned(const ClothInstance* c, std::int32_t i) {
  return static_cast<std::uint32_t>(i) < c->pinnedCount;
}

// Link 0-3 of particle i and its two rest lengths.
struct Links {
  std::int32_t l[4];
  float rest1, rest3;
};
Links ReadLinks(const ClothInstance* c, std::int32_t i) {
  return ReadLeField<Links>(c->links[i].entry);
}

// What one step keeps between its phases.
struct StepState : FrameMotion {
  Vec4* force;
  ColliderContact* contact;
  float* chainWork;  // 4 floats per link
  bool collide;
};

// Assigns the force where the later passes add to it, so it has to run first in each substep.
// Particles have unit mass, so a force is an acceleration. The cloth lives in a turning frame,
// hence the Euler term alpha x r, the centrifugal term spin x (spin x r) and the Coriolis term 2
// spin x v.
void ExternalForces(ClothInstance* c, StepState* s) {
  for (std::uint32_t i = c->pinnedCount; i < c->particleCount; ++i) {
    const Vec4& x = c->positions[i];
    const Vec4& v = c->velocities[i];
    const Vec4& n = c->normals[i];
    const Vec4 wx = Cross(s->spin, x);
    Vec4 f = Sub(s->gravity, Cross(s->alpha, x));
    f = Sub(f, Cross(s->spin, wx));
    f = Sub(f, Scale(Cross(s->spin, v), 2.0f));
    // Velocity through the air: the point's own velocity plus what the frame's turning gives it,
    // less the wind.
    const Vec4 u = Sub(Add(v, wx), s->wind);
    f = Sub(f, Scale(n, c->normalDrag * Dot(u, n)));
    f = Sub(f, Scale(u, c->drag));
    s->force[i] = f;
  }
  // Springs and hinges add to pinned entries as well, so these too must start from zero; the
  // pinned forces are not integrated.
  for (std::uint32_t i = 0; i < c->pinnedCount; ++i) s->force[i] = {};
}

void Springs(ClothInstance* c, StepState* s) {
  for (std::uint32_t k = 0; k < c->springCount; ++k) {
    const ClothSpring& sp = c->springs[k];
    const Vec4 d = Sub(c->positions[sp.a], c->positions[sp.b]);
    const float l = Length(d);
    // Without a usable length there is no direction to push along. Written as a negated comparison
    // so that a NaN length is skipped too.
    if (!(l > kDegenerate)) continue;
    const Vec4 e = Scale(d, 1.0f / l);
    // e points from b to a, so a positive f drives the ends apart. With rest 20, K = 245 and a
    // length of 21 at equal velocities, f = -245 and the ends are pulled together.
    const float f = (sp.rest - l) * sp.k - Dot(Sub(c->velocities[sp.a], c->velocities[sp.b]), e) * sp.c;
    AddTo(&s->force[sp.a], Scale(e, f));
    SubFrom(&s->force[sp.b], Scale(e, f));
  }
}

bool Tiny(const Vec4& v) {
  return std::fabs(v.x) < kDegenerate && std::fabs(v.y) < kDegenerate && std::fabs(v.z) < kDegenerate;
}

// t1 is the direction in which the arm should lie, perpendicular to both the edge and the pinned
// normal. The force is zero when the arm lies along it and grows as the arm turns away: for k =
// 490 and an arm of 10 it is 4900 at a right angle.
void Hinges(ClothInstance* c, StepState* s) {
  for (std::uint32_t k = 0; k < c->hingeCount; ++k) {
    const ClothHinge& hg = c->hinges[k];
    const Vec4 e = Sub(c->positions[hg.b], c->positions[hg.a]);
    const Vec4 edge = Sub(c->positions[hg.d], c->positions[hg.c]);
    const Vec4 na = c->normals[hg.a];
    const Vec4 c1 = Cross(edge, na);
    // The order of the product depends on which side of the pinned normal the arm is, so that t2
    // turns b back towards t1 from either side.
    const Vec4 c2 = Dot(na, e) < 0.0f ? Cross(e, edge) : Cross(edge, e);
    const Vec4 dv = Sub(c->velocities[hg.b], c->velocities[hg.a]);
    // Damping acts even when the directions below cannot be formed.
    Vec4 force = Scale(dv, -hg.damping);
    if (!Tiny(c1) && !Tiny(c2)) {
      const Vec4 t1 = Vec3Normalize(c1), t2 = Vec3Normalize(c2);
      const float strength = hg.k * (Length(e) - Dot(e, t1));
      force = Add(Scale(t2, strength), force);
    }
    SubFrom(&s->force[hg.a], force);
    AddTo(&s->force[hg.b], force);
  }
}

void Contacts(ClothInstance* c, StepState* s) {
  if (!s->collide) return;
  for (std::uint32_t i = c->pinnedCount; i < c->particleCount; ++i) {
    if (!s->contact[i].flag) continue;
    Vec4& f = s->force[i];
    const Vec4& n = s->contact[i].normal;
    // The force loses its whole normal part, and the rest is scaled by contactFactor. This comes
    // before the chain solve, so the multipliers are worked out from the reduced force.
    f = Scale(Sub(f, Scale(n, Dot(f, n))), c->contactFactor);
  }
}

// Tridiagonal chain solve. Link k joins element k to k + 1 along its unit direction e_k;
// particle weights are 1 (simulated) or 0 (pinned), so a pinned end gives the diagonal 1 the
// design asks for. Force form (velocities = false): the multipliers keep the second derivative
// of each link's length at the value that removes its stretch within the substep; velocity
// form: they remove the relative velocity along each link.
void SolveChain(ClothInstance* c, StepState* s, const ClothChain& chain, bool velocities) {
  // A chain of one element has no link, and count - 1 would wrap round for an empty one.
  if (chain.count < 2) return;
  const std::uint32_t links = chain.count - 1;
  float* diag = s->chainWork;  // per link: diagonal, upper, right side, multiplier
  const float h = s->h;
  auto weight = [&](std::uint32_t e) { return Pinned(c, chain.elements[e].particle) ? 0.0f : 1.0f; };
  for (std::uint32_t k = 0; k < links; ++k) {
    float* row = diag + 4 * k;
    const ClothChainElement& el = chain.elements[k];
    const std::int32_t p = el.particle, q = chain.elements[k + 1].particle;
    const float wp = weight(k), wq = weight(k + 1);
    const Vec4 e = *el.direction;
    const float l = *el.length;
    // 2 between free particles and 1 next to a pinned one; a link pinned at both ends gives 0 and
    // is handled just below.
    row[0] = wp + wq;
    row[1] = 0.0f;
    row[2] = 0.0f;
    if (!(l > kDegenerate) || row[0] == 0.0f) {
      row[0] = 1.0f;  // no force along a vanishing or fully pinned link
      continue;
    }
    // Two neighbouring links interact through the particle they share. A pinned shared particle or
    // a vanishing next link leaves the rows uncoupled.
    if (k + 1 < links && *chain.elements[k + 1].length > kDegenerate)
      row[1] = -wq * Dot(e, *chain.elements[k + 1].direction);
    const Vec4 dv = Sub(c->velocities[q], c->velocities[p]);
    const float along = Dot(e, dv);
    if (velocities) {
      row[2] = along;
    } else {
      const Vec4 df = Sub(Scale(s->force[q], wq), Scale(s->force[p], wp));
      const float r = el.rest > kDegenerate ? el.rest : l;
      // The first term is the lengthening caused by motion across the link. The second asks for
      // the stretch to be removed: with rest 10, length 10.5, h = 0.01 and no relative velocity it
      // is (0.5 / 0.01) / 0.01 = 5000. The last is the effect of the forces gathered so far.
      row[2] = (Dot(dv, dv) - along * along) / r + ((l - el.rest) / h + along) / h + Dot(e, df);
    }
  }
  // Thomas algorithm (symmetric: the lower term of row k is the upper term of row k - 1).
  for (std::uint32_t k = 1; k < links; ++k) {
    float* prev = diag + 4 * (k - 1);
    float* row = diag + 4 * k;
    const float m = prev[1] / prev[0];
    row[0] -= m * prev[1];
    row[2] -= m * prev[2];
    // A straight chain of three with both ends pinned has diagonals 1, 1 and upper term -1, so the
    // second pivot is 1 - 1 = 0. The floor keeps the divisions below finite.
    if (!(std::fabs(row[0]) > 1e-12f)) row[0] = 1e-12f;
  }
  // Back substitution runs from the last link to the first, because each multiplier needs the one
  // after it.
  for (std::uint32_t k = links; k-- > 0;) {
    float* row = diag + 4 * k;
    const float upper = k + 1 < links ? row[1] * diag[4 * (k + 1) + 3] : 0.0f;
    row[3] = (row[2] - upper) / row[0];
  }
  for (std::uint32_t k = 0; k < links; ++k) {
    const ClothChainElement& el = chain.elements[k];
    const Vec4 push = Scale(*el.direction, diag[4 * k + 3]);
    const std::int32_t p = el.particle, q = chain.elements[k + 1].particle;
    Vec4* target = velocities ? c->velocities : s->force;
    // The multiplier acts equally and oppositely on the two ends, and a pinned end takes none of
    // it.
    if (!Pinned(c, p)) AddTo(&target[p], push);
    if (!Pinned(c, q)) SubFrom(&target[q], push);
  }
}

// Places particle `self` at `rest` from `from` along its current direction; damps fast turns.
void ProjectFromOne(ClothInstance* c, float h, std::int32_t from, std::int32_t self, float rest) {
  const Vec4 d = Sub(c->positions[self], c->positions[from]);
  const float l = Length(d);
  // With both particles in one place there is no direction to keep, so the particle stays as it
  // is.
  if (!(l > kDegenerate)) return;
  const Vec4 e = Scale(d, 1.0f / l);
  const Vec4 p = Add(c->positions[from], Scale(e, rest));
  c->positions[self] = {p.x, p.y, p.z, c->positions[self].w};
  const Vec4 dv = Sub(c->velocities[self], c->velocities[from]);
  const Vec4 across = Sub(dv, Scale(e, Dot(dv, e)));
  const float r = rest;
  // The relative velocity keeps only its part across the link, shrunk by rest / (|across|^2 h^2 /
  // 2 + rest). With rest 10, speed 100 and h = 0.01 this is 10 / 10.5, about 0.95. If rest and
  // speed are both 0 the ratio is NaN, and 0 is used.
  const float damp = r / (Dot(across, across) * h * h / 2.0f + r);
  const Vec4 v = Add(c->velocities[from], Scale(across, std::isfinite(damp) ? damp : 0.0f));
  c->velocities[self] = {v.x, v.y, v.z, c->velocities[self].w};
}

// Places `self` on the circle of points at r1 from `a` and r2 from `b`, nearest to where it is.
void ProjectFromTwo(ClothInstance* c, float h, std::int32_t a, float r1, std::int32_t b, float r2,
                    std::int32_t self) {
  const Vec4 ab = Sub(c->positions[b], c->positions[a]);
  const float d = Length(ab);
  if (!(d > kDegenerate)) return ProjectFromOne(c, h, a, self, r1);
  const Vec4 u = Scale(ab, 1.0f / d);
  // t is how far along a to b the plane of the circle lies, and rho2 is the circle's squared
  // radius. For d = r1 = r2 = 10, t = 5 and rho2 = 75.
  const float t = (d * d + r1 * r1 - r2 * r2) / (2.0f * d);
  const float rho2 = r1 * r1 - t * t;
  Vec4 place;
  if (!(rho2 > 0.0f)) {
    // The two spheres do not cross, so the nearest compromise is a point on the segment. With d =
    // 30 and both radii 10, t = 15, and the particle goes to the middle.
    place = Add(c->positions[a], Scale(u, std::fmax(0.0f, std::fmin(d, t))));
  } else {
    const Vec4 centre = Add(c->positions[a], Scale(u, t));
    Vec4 q = Sub(c->positions[self], centre);
    q = Sub(q, Scale(u, Dot(q, u)));
    float ql = Length(q);
    if (!(ql > kDegenerate)) {
      // The particle lies on the axis, so every direction round the circle is equally near.
      // Crossing with an axis that u is not close to gives a perpendicular that does not vanish.
      q = Cross(u, std::fabs(u.x) < 0.9f ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0});
      ql = Length(q);
    }
    place = Add(centre, Scale(q, std::sqrt(rho2) / ql));
  }
  c->positions[self] = {place.x, place.y, place.z, c->positions[self].w};
  // The velocity loses its parts relative to the two references along the two directions.
  const Vec4 e1 = Vec3Normalize(Sub(place, c->positions[a]));
  const Vec4 e2 = Vec3Normalize(Sub(place, c->positions[b]));
  Vec4& v = c->velocities[self];
  const Vec4 dv1 = Sub(v, c->velocities[a]), dv2 = Sub(v, c->velocities[b]);
  const float s1 = Dot(dv1, e1), s2 = Dot(dv2, e2);
  const float cosine = Dot(e1, e2);
  if (std::fabs(cosine) < 0.999999f) {
    const float inv = 1.0f / (1.0f - cosine * cosine);
    // e1 and e2 are not perpendicular, so taking off s1 and s2 separately would remove the shared
    // part twice. For s1 = 1, s2 = 0 and cosine 0.5 this gives x1 = 4/3 and x2 = -2/3, which
    // leaves no component along either. Near a cosine of 1 or -1 the divisor vanishes, hence the
    // other branch.
    const float x1 = (s1 - cosine * s2) * inv, x2 = (s2 - cosine * s1) * inv;
    SubFrom(&v, Add(Scale(e1, x1), Scale(e2, x2)));
  } else {
    SubFrom(&v, Scale(e1, (s1 + s2) / 2.0f));
  }
  for (const std::int32_t ref : {a, b}) {
    const float r = ref == a ? r1 : r2;
    const Vec4 rel = Sub(v, c->velocities[ref]);
    // Scales the whole velocity by the speed relative to each reference in turn, so the second
    // pass sees what the first has already damped. At r = 10, speed 100 and h = 0.01 the factor is
    // 100 / 101.
    const float damp = r * r / (Dot(rel, rel) * h * h + r * r);
    if (std::isfinite(damp)) v = {v.x * damp, v.y * damp, v.z * damp, v.w};
  }
}

// The position projection: the middle first-family chain on its own, then each chain outward
// from the neighbour placed just before it.
void ProjectChains(ClothInstance* c, float h) {
  const std::uint32_t count = c->firstChainCount;
  if (!count) return;
  const std::uint32_t middle = count / 2;
  auto place = [&](std::uint32_t k, int side) {
    const ClothChain& chain = c->firstChains[k];
    // Starts at the second element: each particle is placed from the one before it, so the first
    // keeps its position.
    for (std::uint32_t e = 1; e < chain.count; ++e) {
      const ClothChainElement& prev = chain.elements[e - 1];
      const std::int32_t self = chain.elements[e].particle;
      if (Pinned(c, self)) continue;
      // The cross neighbour has to be one already placed: link 0's side for chains after the
      // middle, link 1's side for those before it. This relies on the chains being listed in the
      // order in which they lie across the cloth.
      const std::int32_t cross = side == 0 ? self : chain.elements[e].cross[side < 0 ? 1 : 0];
      if (cross == self) {
        ProjectFromOne(c, h, prev.particle, self, prev.rest);
      } else {
        // Rest distance across: link 1's rest, kept by whichever of the two has the other as link 1.
        const Links mine = ReadLinks(c, self);
        const float across = mine.l[1] == cross ? mine.rest1 : ReadLinks(c, cross).rest1;
        ProjectFromTwo(c, h, prev.particle, prev.rest, cross, across, self);
      }
    }
  };
  place(middle, 0);
  // With five chains the order is 2, then 3, 4, then 1, 0.
  for (std::uint32_t k = middle + 1; k < count; ++k) place(k, 1);
  for (std::uint32_t k = middle; k-- > 0;) place(k, -1);
}

// Also refreshes the link records for the new positions, which the velocity solve reads when this
// returns false. Only links 1 and 3 have rest lengths to compare with.
bool StretchFails(ClothInstance* c) {
  ComputeClothLinkRecords(c);
  const float limit = c->stretchLimit;
  for (std::uint32_t i = 0; i < c->particleCount; ++i) {
    const Links k = ReadLinks(c, static_cast<std::int32_t>(i));
    const ClothLinkRecord& r = c->links[i];
    // A collapsed or NaN length fails as well as a long one. With a limit of 1.1 and a rest length
    // of 10, anything above 11 fails.
    if (k.l[1] >= 0 && (!(r.length1 > kDegenerate) || r.length1 > limit * k.rest1)) return true;
    if (k.l[3] >= 0 && (!(r.length3 > kDegenerate) || r.length3 > limit * k.rest3)) return true;
  }
  return false;
}

// Surface points that pass into a collider push their particles back. A point whose 16 weights
// are all equal gives no share (max - min would divide by zero).
void CollideSurfacePoints(ClothInstance* c, StepState* s, Vec4* before, Vec4* accumulated,
                          float* weightSums, std::uint32_t* hits) {
  const std::uint32_t n = c->particleCount, q = c->pinnedSurfaceCount, free = c->surfaceCount - q;
  // The surface points still hold the positions last computed for them, so they must be saved
  // before they are recomputed: the sweep runs from the old place to the new one.
  std::memcpy(static_cast<void*>(before), c->positions + n + q, sizeof(Vec4) * free);
  ComputeSurfacePoints(c);
  std::memset(static_cast<void*>(accumulated), 0, sizeof(Vec4) * n);
  std::memset(weightSums, 0, sizeof(float) * n);
  std::memset(hits, 0, sizeof(std::uint32_t) * n);
  const bool full = ReadLeField<std::uint16_t>(c->blob, nuno::kWeightLayout) == 0;
  const std::size_t size = full ? nuno::kFullWeightBytes : nuno::kSeparableWeightBytes;
  const std::uint8_t* records = BlobAddress(c->blob, nuno::kSurfaceWeights);
  const float h = s->h;
  for (std::uint32_t k = 0; k < c->colliders.count; ++k) {
    SoftBodyCollider* collider = c->colliders.items[k];
    const ColliderSweep sweep = ColliderSweepTest(ReadLeField<std::uint32_t>(collider->entry, 4));
    if (!collider->active || !sweep || !collider->stepBlock) continue;
    for (std::uint32_t j = 0; j < free; ++j) {
      const Vec4 now = c->positions[n + q + j];
      Vec4 point = before[j];
      Vec4 d = Sub(now, point);
      ColliderContact contact{};
      if (!sweep(collider, &point, &d, &contact, c->contactFactor)) continue;
      // The sweep may alter both the start and the move, so their sum is where the point ends up.
      // The stored surface point is not changed here; the correction reaches it through the
      // particles' velocities.
      const Vec4 moved = Add(point, d);
      const std::uint8_t* rec = records + size * j;
      float w[16];
      float lo = 1.0f, hi = 0.0f;
      for (int cell = 0; cell < 16; ++cell) {
        if (full) {
          w[cell] = ReadLeField<float>(rec, 64 + 4 * cell);
        } else {
          w[cell] = ReadLeField<float>(rec, 64 + 4 * (cell / 4)) *
                    ReadLeField<float>(rec, 80 + 4 * (cell % 4));
        }
        lo = std::fmin(lo, w[cell]);
        hi = std::fmax(hi, w[cell]);
      }
      if (!(hi - lo > 0.0f)) continue;
      float wp[16], sum = 0.0f;
      for (int cell = 0; cell < 16; ++cell) {
        // Stretches the weights so that the lowest becomes 0 and the highest keeps its value. With
        // lo = 0.01 and hi = 0.16, a weight of 0.16 stays 0.16 and 0.01 becomes 0.
        wp[cell] = (w[cell] - lo) * hi / (hi - lo);
        sum += wp[cell] * w[cell];
      }
      if (!(std::fabs(sum) > 0.0f)) continue;
      const Vec4 shift = Sub(moved, now);
      for (int cell = 0; cell < 16; ++cell) {
        if (w[cell] == lo) continue;
        const std::uint32_t i = ReadLeField<std::uint32_t>(rec, 4 * cell);
        if (i >= n) continue;
        // After the division by weightSums below, a single hit leaves each particle shift * wp /
        // sum. The sum of w * wp / sum is 1, so the shift terms together move the surface point by
        // the full shift when all its particles can respond.
        const float share = wp[cell] * wp[cell] / sum;
        const float moving = share * w[cell];
        AddTo(&accumulated[i], Scale(shift, share));
        AddTo(&accumulated[i], Scale(d, moving));
        SubFrom(&accumulated[i], Scale(c->velocities[i], h * moving));
        weightSums[i] += wp[cell];
        ++hits[i];
      }
    }
  }
  for (std::uint32_t i = c->pinnedCount; i < n; ++i) {
    // A particle with a contact of its own keeps the velocity that contact gave it.
    if (s->contact[i].flag || !hits[i] || !(weightSums[i] > 0.0f)) continue;
    AddTo(&c->velocities[i], Scale(accumulated[i], 1.0f / (h * weightSums[i])));
  }
}

std::uint32_t ActiveColliders(ClothInstance* c) {
  std::uint32_t active = 0;
  for (std::uint32_t k = 0; k < c->colliders.count; ++k)
    if (c->colliders.items[k]->active &&
        ColliderSweepTest(ReadLeField<std::uint32_t>(c->colliders.items[k]->entry, 4)))
      ++active;
  return active;
}

void CollideParticles(ClothInstance* c, StepState* s) {
  // Flags last for one substep; Contacts and CollideSurfacePoints read the ones set here.
  for (std::uint32_t i = c->pinnedCount; i < c->particleCount; ++i) s->contact[i].flag = 0;
  for (std::uint32_t k = 0; k < c->colliders.count; ++k) {
    SoftBodyCollider* collider = c->colliders.items[k];
    const ColliderSweep sweep = ColliderSweepTest(ReadLeField<std::uint32_t>(collider->entry, 4));
    if (!collider->active || !sweep || !collider->stepBlock) continue;
    // Moves the collider on once per substep, so this pass has to run before the surface pass uses
    // the same colliders.
    AdvanceColliderSubstep(collider);
    for (std::uint32_t i = c->pinnedCount; i < c->particleCount; ++i) {
      Vec4 d = Scale(c->velocities[i], s->h);
      Vec4 x = c->positions[i];
      ColliderContact contact{};
      if (!sweep(collider, &x, &d, &contact, c->contactFactor)) continue;
      c->positions[i] = {x.x, x.y, x.z, c->positions[i].w};
      s->contact[i] = {contact.normal, 1};
      // The sweep works on the move over one substep, so the changed move is turned back into a
      // velocity. The next collider starts from this result, and with several hits the last normal
      // is the one kept.
      c->velocities[i] = {d.x / s->h, d.y / s->h, d.z / s->h, c->velocities[i].w};
    }
  }
}

// The pinned particles' velocities only carry their move into a step; whatever reads them
// afterwards (colliders, drawing, a snapshot) must see them at rest.
void StopPinnedParticles(ClothInstance* c) {
  for (std::uint32_t i = 0; i < c->pinnedCount; ++i) c->velocities[i] = {};
}

// Single mode takes one substep and leaves out springs, hinges and surface collisions; the
// pre-roll uses it. A frame result other than kDone returns before any scratch or collider step is
// taken.
StepResult RunStep(ClothInstance* c, float T, bool single) {
  StepState s{};
  const int n = single ? 1 : (c->substeps ? c->substeps : 1);
  const StepResult frame = FollowFrame(c, T, n, single ? c->substeps : n, &s);
  if (frame != StepResult::kDone) {
    StopPinnedParticles(c);
    return frame;
  }
  const std::uint32_t N = c->particleCount;
  const std::uint32_t freeSurface = c->surfaceCount - c->pinnedSurfaceCount;
  s.collide = c->collisionMode && ActiveColliders(c);
  std::uint32_t begun = 0;
  if (s.collide) {
    for (std::uint32_t k = 0; k < c->colliders.count; ++k) {
      SoftBodyCollider* collider = c->colliders.items[k];
      if (!collider->active || !ColliderSweepTest(ReadLeField<std::uint32_t>(collider->entry, 4)))
        continue;
      // Colliders after a failed begin are passed over by the collision loops, which test
      // stepBlock.
      if (!BeginColliderStep(collider)) break;
      BeginColliderSubsteps(collider, n, T, c->frameInverse);
      ++begun;
    }
  }
  int pushes = 0;
  auto push = [&](std::uint64_t bytes) -> void* {
    // Only successful pushes are counted, so the pops at the end match even when the scratch runs
    // out partway.
    void* block = PushSoftBodyScratch(static_cast<std::uint32_t>(bytes ? bytes : 16));
    if (block) ++pushes;
    return block;
  };
  s.force = static_cast<Vec4*>(push(16ull * N));
  s.contact = static_cast<ColliderContact*>(push(sizeof(ColliderContact) * std::uint64_t{N}));
  s.chainWork = static_cast<float*>(push(16ull * N));
  const bool surfaces = !single && c->collisionMode >= 2 && s.collide && freeSurface > 0;
  Vec4* before = nullptr;
  Vec4* accumulated = nullptr;
  float* weightSums = nullptr;
  std::uint32_t* hits = nullptr;
  if (surfaces) {
    before = static_cast<Vec4*>(push(16ull * freeSurface));
    accumulated = static_cast<Vec4*>(push(16ull * N));
    weightSums = static_cast<float*>(push(4ull * N));
    hits = static_cast<std::uint32_t*>(push(4ull * N));
  }
  StepResult result = StepResult::kSkipped;
  // If any buffer is missing, the particles are not moved and the result stays kSkipped. The
  // clean-up below runs either way.
  if (s.force && s.contact && s.chainWork && (!surfaces || (before && accumulated && weightSums && hits))) {
    std::memset(static_cast<void*>(s.contact), 0, sizeof(ColliderContact) * N);
    const float h = s.h;
    for (int step = 0; step < n; ++step) {
      // Contacts are found before the forces, because Contacts needs their flags and normals.
      if (s.collide) CollideParticles(c, &s);
      ExternalForces(c, &s);
      if (!single) {
        Springs(c, &s);
        Hinges(c, &s);
      }
      Contacts(c, &s);
      for (std::uint32_t k = 0; k < c->secondChainCount; ++k) SolveChain(c, &s, c->secondChains[k], false);
      for (std::uint32_t k = 0; k < c->firstChainCount; ++k) SolveChain(c, &s, c->firstChains[k], false);
      if (single) {
        for (std::uint32_t i = c->pinnedCount; i < N; ++i) AddTo(&c->velocities[i], Scale(s.force[i], h));
        for (std::uint32_t i = 0; i < N; ++i) AddTo(&c->positions[i], Scale(c->velocities[i], h));
      } else {
        // Half the velocity change goes in before the move and half after it, so the move includes
        // f h^2 / 2. From rest with f = 980 and h = 0.01 the particle moves 0.049 and ends at
        // speed 9.8.
        for (std::uint32_t i = c->pinnedCount; i < N; ++i) AddTo(&c->velocities[i], Scale(s.force[i], h / 2.0f));
        // Starts at 0, because pinned particles are carried by the velocities UpdateCloth gave
        // them.
        for (std::uint32_t i = 0; i < N; ++i) AddTo(&c->positions[i], Scale(c->velocities[i], h));
        for (std::uint32_t i = c->pinnedCount; i < N; ++i) AddTo(&c->velocities[i], Scale(s.force[i], h / 2.0f));
      }
      if (StretchFails(c)) {
        // Positions are projected only after a failed stretch check, and the link records must
        // then be rebuilt from the new positions.
        ProjectChains(c, h);
        ComputeClothLinkRecords(c);
      } else {
        for (std::uint32_t k = 0; k < c->firstChainCount; ++k) SolveChain(c, &s, c->firstChains[k], true);
        for (std::uint32_t k = 0; k < c->secondChainCount; ++k) SolveChain(c, &s, c->secondChains[k], true);
      }
      ComputeClothNormals(c);
      if (surfaces) CollideSurfacePoints(c, &s, before, accumulated, weightSums, hits);
      // The frame's own motion changes during the step, so the wind and spin seen from inside it
      // are advanced with each substep.
      s.wind = Sub(s.wind, Scale(s.a, h));
      s.spin = Add(s.spin, Scale(s.alpha, h));
    }
    result = StepResult::kDone;
  }
  while (pushes-- > 0) PopSoftBodyScratch();
  // Undone in the reverse order of beginning, after the buffers pushed later have been popped.
  for (std::uint32_t k = c->colliders.count; k-- > 0;)
    if (c->colliders.items[k]->stepBlock) EndColliderStep(c->colliders.items[k]);
  (void)begun;
  ComputeSurfacePoints(c);
  StopPinnedParticles(c);
  return result;
}

bool ClothFinite(const ClothInstance* c) {
  const std::uint32_t points = c->particleCount + c->surfaceCount;
  for (std::uint32_t i = 0; i < points; ++i)
    if (!Finite(c->positions[i]) || !Finite(c->normals[i])) return false;
  for (std::uint32_t i = 0; i < c->particleCount; ++i)
    if (!Finite(c->velocities[i])) return false;
  return Finite(c->frameVelocity) && Finite(c->frameSpin) && Finite(c->frame);
}

// A step that left a value not finite is followed by the reset to the rest pose; when the
// bones themselves are not finite, the blob's rest records stand in until they are.
void KeepFinite(ClothInstance* c) {
  if (ClothFinite(c)) return;
  if (!c->faultLogged) OutputDebugStringA("cloth: a step left a value not finite; reset to rest\n");
  c->faultLogged = true;
  ++c->resets;
  ResetClothToRest(c);
  if (ClothFinite(c)) return;
  // Asks the next UpdateCloth for a full restart, which reads the frame from the source again.
  c->restartPending = 1;
  if (!Finite(c->frame) || !Finite(c->frameInverse)) c->frame = c->frameInverse = MatrixIdentity();
  c->frameVelocity = c->frameSpin = {};
  const std::uint32_t n = c->particleCount;
  for (std::uint32_t i = 0; i < n + c->surfaceCount; ++i) {
    if (!Finite(c->positions[i])) c->positions[i] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!Finite(c->normals[i])) c->normals[i] = {};
    if (i < n) c->velocities[i] = {};
  }
  const std::uint8_t* rest = BlobAddress(c->blob, nuno::kPinnedRest);
  for (std::uint32_t i = 0; i < c->pinnedCount; ++i) {
    Vec4 p = ReadLeField<Vec4>(rest, 32 * std::size_t{i});
    if (Finite(p)) c->positions[i] = {p.x, p.y, p.z, 1.0f};
  }
}

// After the pre-roll the frame is read afresh and the velocities are cleared, so only the settled
// shape carries over into the one normal step that ends the reset.
void ResetWithPreRoll(ClothInstance* c) {
  ++c->resets;
  const std::uint32_t steps = ClothPreRollSteps(c->preRollTime, c->preRollStep);
  if (c->preRollTime > 0.0f) {
    const std::int32_t visible = c->flagA;
    c->flagA = 0;
    ResetClothToRest(c);
    for (std::uint32_t i = 0; i < steps; ++i) RunStep(c, c->preRollStep, true);
    if (c->collisionMode) PushClothOutOfColliders(c, false);
    c->flagA = visible;
  } else {
    ResetClothToRest(c);
  }
  c->frameVelocity = c->frameSpin = {};
  c->frame = c->source->GetWorld(c->frameBone);
  if (!InvertAffineMatrix(&c->frameInverse, c->frame)) c->frameInverse = MatrixIdentity();
  std::memset(static_cast<void*>(c->velocities), 0, sizeof(Vec4) * c->particleCount);
  RunStep(c, c->stepTime, false);
  // Cleared before the callers run KeepFinite, so a restart requested there is not lost.
  c->restartPending = 0;
}

}  // namespace

std::uint32_t ClothPreRollSteps(float time, float step) {
  if (!(time > 0.0f) || !(step > 0.0f) || !std::isfinite(time) || !std::isfinite(step)) return 0;
  const double count = std::ceil(static_cast<double>(time) / static_cast<double>(step));
  // Too many steps means no pre-roll at all, not a shortened one. Comparing as double also keeps a
  // huge count from overflowing the cast. Otherwise a part step counts as whole: time 1 and step
  // 0.375 give 2.67, so 3 steps.
  if (!(count <= kClothMaxPreRollSteps)) return 0;
  return static_cast<std::uint32_t>(count);
}

void ResetClothWithPreRoll(ClothInstance* c) {
  ResetWithPreRoll(c);
  KeepFinite(c);
}

void StepCloth(ClothInstance* c, float stepTime) {
  const StepResult r = RunStep(c, stepTime, false);
  // A skipped step does not reset the cloth, which simply waits for the next one.
  if (r == StepResult::kJump || r == StepResult::kTooFast) ResetWithPreRoll(c);
  KeepFinite(c);
}

void StepClothSingle(ClothInstance* c, float stepTime) {
  RunStep(c, stepTime, true);
  KeepFinite(c);
}

void UpdateCloth(ClothInstance* c) {
  if (!c->source->IsReady()) {
    c->restartPending = 1;
    return;
  }
  if (c->flagB) {
    if (c->restartPending) {
      ResetClothWithPreRoll(c);
    } else {
      // New pinned positions into the velocity array, then their velocities over the step.
      Vec4* next = c->velocities;
      const std::uint32_t n = c->particleCount;
      SkinPinnedPoints(c, next, c->normals, c->positions + n, c->normals + n);
      const float inv = 1.0f / c->stepTime;
      for (std::uint32_t i = 0; i < c->pinnedCount; ++i) {
        // A pinned point that moved by 1 with a stepTime of 1/60 gets a velocity of 60, which the
        // substeps then spread out.
        const Vec4 v = Scale(Sub(next[i], c->positions[i]), inv);
        next[i] = v;
      }
      StepCloth(c, c->stepTime);
    }
  }
  // Drawing does not depend on flagB: a cloth that is not simulating still writes its strips from
  // the positions it has.
  if (c->flagA) WriteClothStrips(c);
}
