/*
 * Computes the matrices of effect frames from their sources and uses them to test particles
 * against a region. Arming a frame picks its row and drops its sources, attaching finds new ones,
 * and each update stores the world matrix, its inverse and a velocity. A region test joins the
 * frame's inverse with its own local matrix, so binding or refreshing must come before it is run
 * on particles. Running it then kills a particle or changes its flags.
 */
#include "scene/effect_frames.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "scene/emitter_shapes.h"
#include "scene/effect_particles.h"
#include "scene/scene_helpers.h"

namespace {

FrameSource* SourceAt(std::uint32_t address) {
  return static_cast<FrameSource*>(GameAddressToPointer(address, sizeof(void*)));
}

// Rows 0 to 2 of a matrix are its axes and row 3 is its position.
Vec4 Row(const Mat4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]}; }
void SetRow(Mat4* m, int r, const Vec4& v) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
  m->m[r][3] = v.w;
}
Vec4 Sub3(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
float Length3(const Vec4& v) { return std::sqrt(Vec3Dot(v, v)); }

// The matrix of a source by its bone index; identity without one.
Mat4 SourceMatrix(std::uint32_t address, std::int16_t bone) {
  Mat4 m = MatrixIdentity();
  if (FrameSource* s = SourceAt(address)) s->MatrixByIndex(bone, &m);
  return m;
}

// Turns the axes so that row 2 points at the target's position; row 3 is not touched, and the axes
// keep their lengths because they are rotated, not rebuilt. Nothing changes when the target is
// within 0.001 units or already within about 2.6 degrees (cosine above 0.999).
void AimAt(Mat4* m, const Mat4& target) {
  const Vec4 q = Vec3Normalize(Row(*m, 2));
  Vec4 r = Sub3(Row(target, 3), Row(*m, 3));
  if (Vec3Dot(r, r) < 1e-6f) return;
  r = Vec3Normalize(r);
  const float f = Vec3Dot(q, r);
  if (1.0f - f < 0.001f) return;
  // Facing almost exactly away, the cross product is too short to give an axis. Negating rows 0
  // and 2 is a half turn about row 1 and keeps the handedness.
  if (f + 1.0f < 0.001f) {
    for (int c = 0; c < 4; ++c) {
      m->m[0][c] = -m->m[0][c];
      m->m[2][c] = -m->m[2][c];
    }
    return;
  }
  const Vec4 axis = Vec3Cross(q, r);
  Mat4 rotation;
  // Both directions have unit length, so f is the cosine of the angle and the length of their
  // cross product is its sine.
  BuildAxisRotationMatrix(&rotation, Vec3Normalize(axis), f, Length3(axis));
  for (int i = 0; i < 3; ++i) SetRow(m, i, Vec4Transform(Row(*m, i), rotation));
}

// Turns the frame about its own row 1 only, so a height difference along that row is ignored. With
// row 1 along y and d = (0, 3, 4), row 0 becomes x and row 2 becomes z, not the slanted d. The
// axis lengths are measured first and put back at the end.
void FaceAroundUp(Mat4* m, const Mat4& target) {
  const Vec4 d = Sub3(Row(target, 3), Row(*m, 3));
  if (Vec3Dot(d, d) < 1e-6f) return;
  float scale[3];
  Vec4 rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = Row(*m, i);
    rows[i].w = 0.0f;
    scale[i] = Length3(rows[i]);
    rows[i] = Vec3Normalize(rows[i]);
  }
  rows[0] = Vec3Normalize(Vec3Cross(rows[1], d));
  rows[2] = Vec3Cross(rows[0], rows[1]);
  for (int i = 0; i < 3; ++i) {
    m->m[i][0] = rows[i].x * scale[i];
    m->m[i][1] = rows[i].y * scale[i];
    m->m[i][2] = rows[i].z * scale[i];
    m->m[i][3] = 0.0f;
  }
}

FrameSource* ListEntry(EffectFrameList list, std::int16_t index) {
  // Only the two entries every list has name anything.
  if (!list || index < 0 || index >= kEffectFrameListSize) return nullptr;
  return list[index];
}

}  // namespace

// An unknown kind gets a row that matches no case, for which ComputeEffectFrameWorld answers
// identity. The sources start at 0, so the next attach compares against none rather than against
// values stored in the record.
void ArmEffectFrame(EffectFrame* f) {
  f->row = f->kind >= 0 && static_cast<std::uint32_t>(f->kind) < kEffectFrameKindCount
               ? static_cast<std::uint32_t>(f->kind)
               : kEffectFrameNoRow;
  f->bound = 1;
  f->sourceA = 0;
  f->sourceB = 0;
}

void BindEffectFrameSource(EffectFrame* f, FrameSource* source) {
  ArmEffectFrame(f);
  f->sourceA = TryGameAddress(source);
  // A fixed frame without a source keeps its present world matrix, so that matrix is reset before
  // the update reads it.
  if (!f->sourceA) f->world = MatrixIdentity();
  UpdateEffectFrame(f, 0.0f);
}

// Returns true only when a source changed, in which case the frame has already been updated. The
// zero step clears the velocity, so a jump to another source does not count as motion.
bool AttachEffectFrame(EffectFrame* f, EffectFrameList list) {
  const std::uint32_t a = TryGameAddress(ListEntry(list, f->sourceAIndex));
  const std::uint32_t b = TryGameAddress(ListEntry(list, f->sourceBIndex));
  if (a == f->sourceA && b == f->sourceB) return false;
  f->sourceA = a;
  f->sourceB = b;
  UpdateEffectFrame(f, 0.0f);
  return true;
}

// The pointer is untyped because the row decides how it is read: as a plain Mat4 for the fixed
// row, as a FrameSource for the others that use it.
void SetEffectFrameSourceA(EffectFrame* f, const void* source) {
  const std::uint32_t a = TryGameAddress(source);
  if (a == f->sourceA) return;
  f->sourceA = a;
  UpdateEffectFrame(f, 0.0f);
}

void ComputeEffectFrameWorld(const EffectFrame* f, Mat4* out) {
  switch (f->row) {
    case kEffectFrameSourceA:
      *out = SourceMatrix(f->sourceA, f->sourceABone);
      return;
    case kEffectFrameAtAOrientedB:
      *out = SourceMatrix(f->sourceB, f->sourceBBone);
      // The axes come from B and only the position from A. Without a separate A the whole matrix
      // stays B's.
      if (f->sourceA && f->sourceA != f->sourceB) {
        const Mat4 a = SourceMatrix(f->sourceA, f->sourceABone);
        SetRow(out, 3, Row(a, 3));
      }
      return;
    case kEffectFrameAimAtB:
    case kEffectFrameFaceBAroundUp:
      *out = SourceMatrix(f->sourceA, f->sourceABone);
      if (f->sourceB && f->sourceB != f->sourceA) {
        const Mat4 b = SourceMatrix(f->sourceB, f->sourceBBone);
        if (f->row == kEffectFrameAimAtB)
          AimAt(out, b);
        else
          FaceAroundUp(out, b);
      }
      return;
    case kEffectFrameFixed:
      if (const void* m = GameAddressToPointer(f->sourceA, sizeof(Mat4)))
        std::memcpy(out, m, sizeof(Mat4));
      else
        *out = f->world;
      return;
    default:
      *out = MatrixIdentity();
  }
}

// Only the fixed row depends on having a source; the other rows fall back to identity matrices.
bool IsEffectFrameValid(const EffectFrame* f) {
  return f->row != kEffectFrameFixed || f->sourceA != 0;
}

void UpdateEffectFrame(EffectFrame* f, float dt) {
  Mat4 world;
  ComputeEffectFrameWorld(f, &world);
  if (dt > 0.0f) {
    // The inverse is still that of the previous update, so the product is the movement since then;
    // it must be read before the inversion below replaces it. For a frame that moves from the
    // origin to x = 2 in 0.5 seconds, row 3 less identity is 2, and the velocity is 4 per second.
    Mat4 v = MatrixMultiply(world, f->inverse);
    for (int i = 0; i < 4; ++i) v.m[i][i] -= 1.0f;
    for (auto& row : v.m)
      for (float& e : row) e /= dt;
    f->velocity = v;
  } else {
    std::memset(&f->velocity, 0, sizeof(f->velocity));
  }
  f->world = world;
  // A singular world keeps the last inverse.
  InvertAffineMatrix(&f->inverse, world);
}

// ---- Region tests

namespace {

// Row vectors pass through the left matrix first: from world space into the frame, then through
// `local` into the space of the shape.
void BuildTestMatrix(EffectRegionTest* r) { r->test = MatrixMultiply(r->frame.inverse, r->local); }

// A particle attribute's address when its offset fits the particle.
std::uint8_t* Attribute(void* system, void* particle, std::uint32_t particleBytes, int slot,
                        std::size_t bytes) {
  const auto offset =
      ReadLeField<std::int32_t>(system, kParticleAttributeTableOffset + 4 * std::size_t(slot));
  if (offset < 0 || !FieldFits(static_cast<std::uint64_t>(offset), bytes, particleBytes))
    return nullptr;
  return static_cast<std::uint8_t*>(particle) + offset;
}

}  // namespace

void BindEffectRegionTest(EffectRegionTest* r, EffectFrameList list) {
  // An action out of range gets a row for which the run leaves the flags alone.
  r->row = r->action >= kRegionKillOutside && r->action <= kRegionEdge
               ? static_cast<std::uint32_t>(r->action)
               : kEffectFrameNoRow;
  BindShape(RegionTestShape(r));
  ArmEffectFrame(&r->frame);
  // Without sources the frame still takes its kind's matrix, not the file's.
  if (!AttachEffectFrame(&r->frame, list)) UpdateEffectFrame(&r->frame, 0.0f);
  BuildTestMatrix(r);
}

void RefreshEffectRegionTest(EffectRegionTest* r, EffectFrameList list, float dt) {
  // A changed source first updates the frame with a zero step, so the update below measures
  // movement from the new source and not from the old one.
  AttachEffectFrame(&r->frame, list);
  UpdateEffectFrame(&r->frame, dt);
  BuildTestMatrix(r);
}

void RunEffectRegionTest(EffectRegionTest* r, void* system, void* particle,
                         std::uint32_t particleBytes) {
  if (r->mask != 0) {
    // Without a spawn-index attribute the particle is tested on every update.
    if (std::uint8_t* counter =
            Attribute(system, particle, particleBytes, kParticleSlotSpawnIndex, 4)) {
      // The counter advances even when the test is skipped; otherwise it would stay on a skipped
      // value for good. With a mask of 3 the test runs at counts 0, 4, 8 and so on, and particles
      // that start from different counts take different turns.
      const std::uint32_t old = ReadLe32(counter);
      WriteLe32(counter, old + 1);
      if ((r->mask & old) != 0) return;
    }
  }
  const std::uint8_t* at =
      Attribute(system, particle, particleBytes, kParticleSlotWorldPosition, sizeof(Vec4));
  if (!at || particleBytes < kParticleFlagsOffset + 2) return;
  const Vec4 p = Vec4Transform(ReadLeField<Vec4>(at), r->test);
  const bool inside = ShapeContains(RegionTestShape(r), p.x, p.y, p.z) != 0;
  auto* flagsAt = static_cast<std::uint8_t*>(particle) + kParticleFlagsOffset;
  std::uint16_t flags = ReadLe16(flagsAt);
  switch (r->row) {
    case kRegionKillOutside:
      // Leaves without the write at the end, which would put back flags read before the kill.
      if (!inside) KillEffectParticle(system, particle);
      return;
    case kRegionMarkInside:
      // Leaving the region clears only the active flag; the ages flag stays set, unlike in the
      // edge case below.
      flags = inside ? flags | kParticleFlagActive | kParticleFlagAges
                     : flags & ~kParticleFlagActive;
      break;
    case kRegionFlagInside:
      flags = inside ? flags | kParticleFlagInside : flags & ~kParticleFlagInside;
      break;
    case kRegionEdge:
      // Acts only when the active flag and the position disagree, so a particle that stays on one
      // side keeps its flags.
      if ((flags & kParticleFlagActive) && !inside) {
        RunEffectParticleProgramBackward(system, particle);
        // The flags are read again because the program may have changed them since the first read.
        flags = ReadLe16(flagsAt) & ~(kParticleFlagActive | kParticleFlagAges);
      } else if (!(flags & kParticleFlagActive) && inside) {
        flags |= kParticleFlagActive | kParticleFlagAges;
      }
      break;
    default:
      return;
  }
  WriteLe16(flagsAt, flags);
}
