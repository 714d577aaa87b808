/*
 * Turns a soft-body blob and its parameters into a rope and carries it from update to update.
 * InitRopeInstance checks the input, takes memory from the pool, derives masses, stiffnesses and
 * root springs, binds the strand ends and last acquires step scratch; ReleaseRopeInstance gives
 * these back. UpdateRope hands the motion to the functions of rope_step.h, which write the segment
 * poses, then skins the vertices from those poses and writes the strips. The restartPending flag
 * decides whether a simulating rope is reset or stepped.
 */
#include "scene/rope_instances.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/game_memory.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_colliders.h"
#include "scene/rope_step.h"
#include "scene/soft_body_drawing.h"
#include "scene/soft_body_sets.h"

namespace {


// Counts 16-byte units for a block plus 4 more bytes, rounded up: 56 bytes give 75 / 16 = 4 units,
// 64 bytes give 83 / 16 = 5.
std::uint64_t Units(std::uint64_t bytes) { return (bytes + 19) / 16; }

// An empty array still asks for 16 bytes, so InitRopeInstance can read a null pointer as a failed
// allocation even when a rope has no strands or vertices.
void* Array(Pool* pool, std::uint64_t bytes) { return AllocPoolZeroed(pool, bytes ? bytes : 16); }
void Free(Pool* pool, void* block) {
  if (block) FreePoolBlock(pool, block);
}

std::uint64_t SegmentRecordBytes(const std::uint8_t* record) {
  const std::uint64_t n = ReadLeField<std::uint32_t>(record, 152);
  return ((n + 2) / 2 + 9) * 16;
}

// Row 0 is the x axis and row 3 the position, so the origin slides along the matrix's own x while
// the orientation stays.
Mat4 TranslatedAlongX(const Mat4& m, float distance) {
  Mat4 r = m;
  for (int j = 0; j < 3; ++j) r.m[3][j] += m.m[0][j] * distance;
  return r;
}

}  // namespace

// Covers the three blocks a step pushes (56 bytes of work per segment, a matrix and a vector per
// strand) plus a vertex part with a floor. 288 vertices (9216 bytes) stay at the floor of 9232;
// 289 (9248 bytes) give 9264. Three segments, one strand and no vertices come to 16 * (11 + 5 + 2)
// + 9232 = 9520.
std::uint64_t RopeScratchBytes(std::uint32_t g, std::uint32_t t, std::uint32_t v) {
  const std::uint64_t vertexBytes = 32ull * v;
  const std::uint64_t c = vertexBytes <= 9232 ? 9232 : ((vertexBytes + 19) & ~std::uint64_t{15});
  return 16 * (Units(56ull * g) + Units(64ull * t) + Units(16ull * t)) + c;
}

bool ReadRopeParameters(const std::uint8_t* definition, const std::uint8_t* params,
                        std::uint16_t* substeps, bool* restShape) {
  if (!params) return false;
  // In the word layout byte 37 is the high half of the substep count, so it cannot also be the
  // rest-shape flag. Bytes 2C 01 mean 300 substeps under "0100", but 44 substeps with rest bends
  // otherwise. Without a definition the byte layout applies.
  const bool word = definition && std::memcmp(definition + 8, "0100", 4) == 0;
  *substeps = word ? ReadLeField<std::uint16_t>(params, 36) : params[36];
  *restShape = !word && params[37] != 0;
  const float rate = ReadLeField<float>(params, 32);
  // InitRopeInstance divides by the rate to get the step time, so zero, negative and NaN rates
  // must stop here.
  return *substeps >= 1 && std::isfinite(rate) && rate > 0.0f;
}

// Expects a rope still in its default state: scratchBytes, restBends and rootSpringCount are read
// or incremented here without being set first. A refusal before the allocations leaves the rope
// untouched.
int InitRopeInstance(RopeInstance* r, Pool* pool, const std::uint8_t* blob,
                     const MatrixSource* source, const std::uint8_t* params) {
  const std::uint8_t* definition = SoftBodyBlobDefinition(blob);
  if (!params) params = SoftBodyBlobParameters(blob);
  std::uint16_t substeps = 0;
  bool restShape = false;
  if (!ReadRopeParameters(definition, params, &substeps, &restShape)) return 0;
  const std::uint32_t g = ReadLeField<std::uint32_t>(blob, himo::kSegments);
  const std::uint32_t t = ReadLeField<std::uint32_t>(blob, himo::kStrands);
  const std::uint8_t* records = BlobAddress(blob, himo::kSegmentTable);
  // Degenerate segments are refused before anything is taken.
  {
    const std::uint8_t* rec = records;
    // Record sizes depend on their influence counts, so a record is reached by walking from the
    // first one, not by indexing.
    for (std::uint32_t i = 0; i < g; ++i, rec += SegmentRecordBytes(rec)) {
      const float l = ReadLeField<float>(rec, 128), a = ReadLeField<float>(rec, 132),
                  b = ReadLeField<float>(rec, 136);
      // Written as a negated comparison so that a NaN length is refused too. The root springs
      // later divide by the first segment's length.
      if (!(l >= kRopeShortestSegment) || !std::isfinite(l) || !std::isfinite(a) ||
          !std::isfinite(b) || a < 0.0f || b < 0.0f)
        return 0;
    }
  }

  r->blob = blob;
  r->source = source;
  r->pool = pool;
  r->kind = kSoftBodyRope;
  r->frameBone = ReadLeField<std::uint16_t>(blob, himo::kFrameBone);
  r->textureBase = r->textureFrame = 0;
  r->substeps = substeps;
  r->stepTime = 1.0f / ReadLeField<float>(params, 32);
  r->restartPending = 1;
  r->flagA = r->flagB = 1;
  // The step reads 0 as no collisions, 1 as sweeping the joints and 2 or more as turning whole
  // segments.
  r->collisionMode = params[38];
  r->solverKind = 2;
  r->stretchLimit = ReadLeField<float>(params, 24);
  // Without a definition, or with one before "0120", offsets 40 and 44 are not read; the pre-roll
  // time is then zero and its step equals the normal one.
  const bool preRoll = definition && !SoftBodyVersionBefore(definition + 8, "0120");
  r->preRollTime = preRoll ? ReadLeField<float>(params, 40) : 0.0f;
  r->preRollStep = preRoll ? ReadLeField<float>(params, 44) : r->stepTime;
  r->gravity = {0.0f, ReadLeField<float>(params, 0) * -980.0f, 0.0f, 0.0f};
  r->wind = {};
  r->drag = ReadLeField<float>(params, 4) * 30.0f;
  r->contactFactor = ReadLeField<float>(params, 28);
  r->segmentCount = g;
  r->strandCount = t;
  r->vertexCount = ReadLeField<std::uint32_t>(blob, himo::kVertices);

  r->poses = static_cast<Mat4*>(Array(pool, 64ull * g));
  r->segments = static_cast<RopeSegment*>(Array(pool, sizeof(RopeSegment) * std::uint64_t{g}));
  r->strandEnds = static_cast<Mat4*>(Array(pool, 64ull * t));
  r->vertices = static_cast<Vec4*>(Array(pool, 32ull * r->vertexCount));
  // A bend belongs to a pair of neighbours, so one segment needs none. The failure test below
  // repeats the g > 1 condition; without it a single-segment rope with a rest shape would be
  // refused as out of memory.
  if (restShape && g > 1) r->restBends = static_cast<Mat4*>(Array(pool, 64ull * (g - 1)));
  if (!r->poses || !r->segments || !r->strandEnds || !r->vertices || (restShape && g > 1 && !r->restBends)) {
    // scratchBytes is still zero here, so the release frees the arrays that were obtained without
    // giving up scratch that was not acquired.
    ReleaseRopeInstance(r);
    return 0;
  }
  // Positions and normals interleave in one block, 32 bytes apart, with the normal 16 bytes in.
  // These are views into r->vertices and own nothing.
  r->points = {reinterpret_cast<const std::uint8_t*>(r->vertices),
               reinterpret_cast<const std::uint8_t*>(r->vertices) + 16, 32, r->vertexCount};
  CreateSoftBodyStrips(r, pool);
  BindInstanceColliders(r, source, -1);

  // Radii below half the mean (each counted as at least 5) are raised to it; a zero radius
  // stays zero, since it selects the flat cross-section's mass and inertia.
  double sum = 0.0;
  const std::uint8_t* rec = records;
  for (std::uint32_t i = 0; i < g; ++i, rec += SegmentRecordBytes(rec)) {
    RopeSegment& s = r->segments[i];
    s.record = rec;
    s.pose = &r->poses[i];
    s.length = ReadLeField<float>(rec, 128);
    s.radiusA = ReadLeField<float>(rec, 132);
    s.radiusB = ReadLeField<float>(rec, 136);
    s.fourth = ReadLeField<float>(rec, 140);
    sum += std::max(s.radiusA, 5.0f) + std::max(s.radiusB, 5.0f);
  }
  // Radii (0, 7), (1, 1) and (20, 20) sum to 5 + 7 + 5 + 5 + 20 + 20 = 62, a mean of 10.33 and a
  // half of 5.17: both 1s are raised to 5.17, while 0, 7 and 20 stay. The test on g avoids
  // dividing by zero.
  const float half = g ? static_cast<float>(sum / (2.0 * g)) / 2.0f : 0.0f;
  const float p12 = ReadLeField<float>(params, 12), p16 = ReadLeField<float>(params, 16),
              p20 = ReadLeField<float>(params, 20);
  const std::uint8_t* strands = BlobAddress(blob, himo::kStrandTable);
  // A segment that no strand covers keeps the zero mass and stiffness of its zeroed allocation.
  for (std::uint32_t k = 0; k < t; ++k) {
    const std::uint32_t first = ReadLeField<std::uint32_t>(strands, 16 * k);
    const std::uint32_t count = ReadLeField<std::uint32_t>(strands, 16 * k + 4);
    for (std::uint32_t i = first; i < first + count; ++i) {
      RopeSegment& s = r->segments[i];
      if (s.radiusA != 0.0f) s.radiusA = std::max(s.radiusA, half);
      if (s.radiusB != 0.0f) s.radiusB = std::max(s.radiusB, half);
      const float a = s.radiusA, b = s.radiusB, l = s.length;
      // Density is taken as 1. With radii 0 and 7 and length 10, the flat case gives mass 2 * 7 *
      // 10 = 140 and inertia 2 / 3 * 343 * 10 = 2286.7 about the axis. Two zero radii give zero
      // mass, which the step replaces with a tiny one.
      if (a != 0.0f && b != 0.0f) {
        s.mass = kPi * a * b * l;
        s.inertia = kPi / 4.0f * (a * a + b * b) * a * b * l;
      } else if (a != 0.0f) {
        s.mass = 2.0f * a * l;
        s.inertia = 2.0f / 3.0f * a * a * a * l;
      } else {
        s.mass = 2.0f * b * l;
        s.inertia = 2.0f / 3.0f * b * b * b * l;
      }
      // The joint at a segment's start is only as stiff as the lighter neighbour allows. The
      // ascending loop has already computed the previous mass, and a strand's first segment
      // compares with itself, so strands do not influence each other.
      const RopeSegment& before = i > first ? r->segments[i - 1] : s;
      const float m = std::min(s.mass, before.mass), inertia = std::min(s.inertia, before.inertia);
      s.kTwist = p12 * inertia * 98.0f;
      s.kBend1 = p16 * m * 98.0f;
      s.kBend2 = p20 * m * 98.0f;
      // Critical damping is 2 * sqrt(m * k), written as sqrt(4 * m * k). The clamp keeps a
      // negative stiffness parameter from producing a NaN.
      s.cTwist = std::sqrt(std::fmax(0.0f, 4.0f * inertia * s.kTwist));
      s.cBend1 = std::sqrt(std::fmax(0.0f, 4.0f * m * s.kBend1));
      s.cBend2 = std::sqrt(std::fmax(0.0f, 4.0f * m * s.kBend2));
    }
  }
  for (std::uint32_t i = 0; i < g; ++i) {
    RopeSegment& s = r->segments[i];
    *s.pose = ReadLeField<Mat4>(s.record, 0);
    if (!InvertAffineMatrix(&s.inversePose, *s.pose)) s.inversePose = MatrixIdentity();
    s.currentLength = s.length;
  }
  if (r->restBends) {
    for (std::uint32_t i = 0; i + 1 < g; ++i) {
      Mat4 next{};
      if (!InvertAffineMatrix(&next, r->poses[i + 1])) next = MatrixIdentity();
      // The inverse of the next pose times this pose: when the step multiplies the next segment's
      // pose by it, the result matches this segment's at rest, so the bend springs give no torque
      // there.
      r->restBends[i] = MatrixMultiply(next, r->poses[i]);
    }
  }

  const float p8 = ReadLeField<float>(params, 8);
  if (p8 > 0.0f && g > 0) {
    const Mat4& rest = r->poses[0];
    const float radius = r->segments[0].length, m0 = r->segments[0].mass;
    const Vec4 y{rest.m[1][0], rest.m[1][1], rest.m[1][2], 0.0f};
    const Vec4 z{rest.m[2][0], rest.m[2][1], rest.m[2][2], 0.0f};
    // The order matches the bits of params[39]: bit 0 is +y, bit 1 is -y, bit 2 is -z and bit 3 is
    // +z. 0b1010 therefore places springs at -y and +z, and four bits cannot overfill the four
    // slots.
    const Vec4 axes[4] = {y, {-y.x, -y.y, -y.z, 0.0f}, {-z.x, -z.y, -z.z, 0.0f}, z};
    for (int bit = 0; bit < 4; ++bit) {
      if (!(params[39] & (1u << bit))) continue;
      RopeRootSpring& spring = r->rootSprings[r->rootSpringCount++];
      spring.anchor = {rest.m[3][0] + radius * axes[bit].x, rest.m[3][1] + radius * axes[bit].y,
                       rest.m[3][2] + radius * axes[bit].z, 1.0f};
      spring.segment = 0;
      spring.k = m0 / radius * p8 * 4900.0f;
      spring.c = std::sqrt(spring.k * m0 * 0.25f);
      // The anchor stands one length beside the root and the resting end one length along x, so
      // they are length * sqrt(2) apart: 14.14 for length 10. A segment at rest is thus not
      // pushed.
      spring.rest = radius * std::sqrt(2.0f);
    }
  }
  r->frame = source->GetWorld(r->frameBone);
  if (!InvertAffineMatrix(&r->frameInverse, r->frame)) r->frameInverse = MatrixIdentity();
  RebindRopeStrands(r);

  // Acquired last, so no failure path has to give it back. The size is at least 9232, so a nonzero
  // scratchBytes marks that this rope holds scratch.
  r->scratchBytes = static_cast<std::uint32_t>(RopeScratchBytes(g, t, r->vertexCount));
  AcquireSoftBodyScratch(r->scratchBytes);
  return 1;
}

// Frees what the rope holds but not the RopeInstance itself. The pool must still exist; pointers
// are nulled afterwards so a repeated release does not free these arrays twice.
void ReleaseRopeInstance(RopeInstance* r) {
  Pool* pool = r->pool;
  if (r->scratchBytes) ReleaseSoftBodyScratch();
  r->scratchBytes = 0;
  Free(pool, r->strandEnds);
  Free(pool, r->segments);
  Free(pool, r->poses);
  FreeInstanceColliders(r);
  FreeSoftBodyStrips(r);
  Free(pool, r->restBends);
  Free(pool, r->vertices);
  r->strandEnds = r->poses = r->restBends = nullptr;
  r->segments = nullptr;
  r->vertices = nullptr;
  r->rootSpringCount = 0;
}

void SetRopeSimulating(RopeInstance* r, std::int32_t on) {
  // Only a change from paused to simulating re-reads the frame, so bone motion during the pause is
  // not taken as motion within one step. A pending restart is left out because the reset reads the
  // frame itself.
  if (!r->restartPending && !r->flagA && on) {
    r->frameVelocity = r->frameSpin = {};
    r->frame = r->source->GetWorld(r->frameBone);
    if (!InvertAffineMatrix(&r->frameInverse, r->frame)) r->frameInverse = MatrixIdentity();
  }
  r->flagA = on;
}

void RebindRopeStrands(RopeInstance* r) {
  if (!r->strandEnds) return;
  const std::uint8_t* strands = BlobAddress(r->blob, himo::kStrandTable);
  const Mat4 frame = r->source->GetWorld(r->frameBone);
  for (std::uint32_t k = 0; k < r->strandCount; ++k) {
    const std::uint32_t first = ReadLeField<std::uint32_t>(strands, 16 * k);
    const std::uint32_t count = ReadLeField<std::uint32_t>(strands, 16 * k + 4);
    const std::uint16_t endBone = ReadLeField<std::uint16_t>(strands, 16 * k + 14);
    // With no segments, first + count - 1 would name a segment outside the strand.
    if (!count) {
      r->strandEnds[k] = MatrixIdentity();
      continue;
    }
    const RopeSegment& last = r->segments[first + count - 1];
    // Taken from the rest pose in the record, not the current pose, so rebinding does not pick up
    // the rope's present swing. The bones' current world matrices do matter, since they fix the
    // end in the end bone's space.
    const Mat4 end = TranslatedAlongX(ReadLeField<Mat4>(last.record, 0), last.length);
    // Into the end bone's space: through the world, out of the end bone.
    r->strandEnds[k] = endBone == r->frameBone
                           ? end
                           : MatrixMultiply(MatrixMultiply(end, frame), r->source->GetWorldInverse(endBone));
  }
}

namespace {

Vec4 Point(const Vec4& p, const Mat4& m) {
  const Vec4 r = Vec4Transform({p.x, p.y, p.z, 1.0f}, m);
  return {r.x, r.y, r.z, 1.0f};
}

Vec4 Direction(const Vec4& d, const Mat4& m) {
  const Vec4 r = Vec4Transform({d.x, d.y, d.z, 0.0f}, m);
  return {r.x, r.y, r.z, 0.0f};
}

// Adds weight x (m applied to the rest vertex) to vertex `index`.
void Accumulate(RopeInstance* r, const std::uint8_t* rest, std::uint32_t index, float weight,
                const Mat4& m) {
  // An influence naming a vertex past the block is dropped instead of written out of bounds.
  if (index >= r->vertexCount) return;
  const Vec4 p = Point(ReadLeField<Vec4>(rest, 32 * std::size_t{index}), m);
  const Vec4 n = Direction(ReadLeField<Vec4>(rest, 32 * std::size_t{index} + 16), m);
  Vec4& vp = r->vertices[2 * index];
  Vec4& vn = r->vertices[2 * index + 1];
  // Sums are not divided by the total weight, so a vertex's weights must add up to 1 over the
  // segment and bone records together to keep its scale.
  vp = {vp.x + weight * p.x, vp.y + weight * p.y, vp.z + weight * p.z, 1.0f};
  vn = {vn.x + weight * n.x, vn.y + weight * n.y, vn.z + weight * n.z, 0.0f};
}

}  // namespace

void ResetRopeToRest(RopeInstance* r) {
  for (std::uint32_t i = 0; i < r->segmentCount; ++i) {
    RopeSegment& s = r->segments[i];
    *s.pose = ReadLeField<Mat4>(s.record, 0);
    if (!InvertAffineMatrix(&s.inversePose, *s.pose)) s.inversePose = MatrixIdentity();
    s.endVelocity = {};
    s.twistRate = 0.0f;
    s.currentLength = s.length;
  }
  r->frameVelocity = r->frameSpin = {};
  r->frame = r->source->GetWorld(r->frameBone);
  if (!InvertAffineMatrix(&r->frameInverse, r->frame)) r->frameInverse = MatrixIdentity();
  // Needs the rest poses and the fresh frameInverse set above. Anchored ends are aimed afterwards,
  // so the push cannot leave them away from their anchors.
  PushRopeOutOfColliders(r);
  const std::uint8_t* strands = BlobAddress(r->blob, himo::kStrandTable);
  for (std::uint32_t k = 0; k < r->strandCount; ++k) {
    const std::uint32_t first = ReadLeField<std::uint32_t>(strands, 16 * k);
    const std::uint32_t count = ReadLeField<std::uint32_t>(strands, 16 * k + 4);
    if (!count || !ReadLeField<std::uint32_t>(strands, 16 * k + 8)) continue;
    const std::uint16_t endBone = ReadLeField<std::uint16_t>(strands, 16 * k + 14);
    const Vec4 local{r->strandEnds[k].m[3][0], r->strandEnds[k].m[3][1], r->strandEnds[k].m[3][2], 1.0f};
    const Vec4 anchor = endBone == r->frameBone
                            ? local
                            : Point(Point(local, r->source->GetWorld(endBone)), r->frameInverse);
    RopeSegment& s = r->segments[first + count - 1];
    Mat4& pose = *s.pose;
    const Vec4 start{pose.m[3][0], pose.m[3][1], pose.m[3][2], 0.0f};
    const Vec4 d{anchor.x - start.x, anchor.y - start.y, anchor.z - start.z, 0.0f};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A start joint practically on its anchor gives no direction, so the segment keeps its present
    // pose; the negated test catches NaN as well.
    if (!(l > kRopeShortestSegment) || !std::isfinite(l)) continue;
    const Vec4 x{d.x / l, d.y / l, d.z / l, 0.0f};
    // Crossing the new x with the old y, then z with x, gives an orthonormal frame whose y stays
    // as near the old one as the new axis permits.
    const Vec4 z = Vec3Normalize(Vec3Cross(x, {pose.m[1][0], pose.m[1][1], pose.m[1][2], 0.0f}));
    if (z.x == 0.0f && z.y == 0.0f && z.z == 0.0f) continue;  // the new axis lies along y
    const Vec4 y = Vec3Cross(z, x);
    const Vec4 rows[3] = {x, y, z};
    for (int row = 0; row < 3; ++row) {
      pose.m[row][0] = rows[row].x;
      pose.m[row][1] = rows[row].y;
      pose.m[row][2] = rows[row].z;
    }
    s.currentLength = l;
    if (!InvertAffineMatrix(&s.inversePose, pose)) s.inversePose = MatrixIdentity();
  }
}

void SkinRopeVertices(RopeInstance* r) {
  // Accumulate adds, so last update's positions must be cleared first. A vertex without influences
  // stays zero.
  std::memset(static_cast<void*>(r->vertices), 0, 32ull * r->vertexCount);
  const std::uint8_t* rest = BlobAddress(r->blob, himo::kRestVertices);
  for (std::uint32_t i = 0; i < r->segmentCount; ++i) {
    const RopeSegment& s = r->segments[i];
    const Mat4 m = MatrixMultiply(ReadLeField<Mat4>(s.record, 64), *s.pose);
    const std::uint32_t n = ReadLeField<std::uint32_t>(s.record, 152);
    for (std::uint32_t k = 0; k < n; ++k)
      Accumulate(r, rest, ReadLeField<std::uint32_t>(s.record, 156 + 8 * k),
                 ReadLeField<float>(s.record, 160 + 8 * k), m);
  }
  // Read afresh instead of using r->frameInverse, which a paused rope does not refresh;
  // bone-skinned vertices thus follow the frame bone's present position.
  const Mat4 frameInverse = r->source->GetWorldInverse(r->frameBone);
  const std::uint8_t* record = BlobAddress(r->blob, himo::kSkinTable);
  const std::uint32_t records = ReadLeField<std::uint32_t>(r->blob, himo::kSkinCount);
  for (std::uint32_t j = 0; j < records; ++j) {
    const std::uint32_t bone = ReadLeField<std::uint32_t>(record, 64);
    const std::uint32_t n = ReadLeField<std::uint32_t>(record, 68);
    const Mat4 m = MatrixMultiply(
        ReadLeField<Mat4>(record, 0),
        MatrixMultiply(r->source->GetWorld(static_cast<std::uint16_t>(bone)), frameInverse));
    for (std::uint32_t k = 0; k < n; ++k)
      Accumulate(r, rest, ReadLeField<std::uint32_t>(record, 72 + 8 * k),
                 ReadLeField<float>(record, 76 + 8 * k), m);
    // Influences of 8 bytes start at 72 and the record is padded to 16: one ends at 80 and takes
    // 80, two end at 88 and take 96.
    record += ((std::size_t{n} + 2) / 2 + 4) * 16;
  }
}

void UpdateRope(RopeInstance* r) {
  if (!r->source->IsReady()) {
    r->restartPending = 1;
    return;
  }
  if (r->flagA) {
    if (r->restartPending) {
      ResetRopeWithPreRoll(r);
    } else {
      // Must come before the step: an anchored end has no inverse mass, so forces do not move it,
      // and this velocity is what carries it to its anchor.
      AimRopeEndsAtAnchors(r, r->stepTime);
      StepRope(r, r->stepTime);
    }
  }
  // Independent of flagA, so a paused rope is still skinned and drawn.
  if (r->flagB) {
    SkinRopeVertices(r);
    WriteSoftBodyStrips(r);
  }
}
