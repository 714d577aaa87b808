/*
 * Builds a cloth from a prepared blob, frees it, and derives the arrays that stepping and drawing
 * read, without advancing time. InitClothInstance reads parameters and counts, allocates the
 * arrays, then fills springs, hinges, link records and chains; chain elements point into the link
 * records, so those must be allocated first. Derived data has an order too: pinned points are
 * skinned from the bones, normals come from positions, and surface points come from both.
 * ResetClothToRest runs that whole sequence. ReleaseClothInstance is also the cleanup for an
 * allocation that fails halfway through construction.
 */
#include "scene/cloth_instances.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/byte_fields.h"
#include "core/game_memory.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_colliders.h"
#include "scene/soft_body_drawing.h"
#include "scene/soft_body_sets.h"

namespace {

// Lengths at or below this count as zero where a rest length is about to become a divisor.
constexpr float kDegenerate = 0.000001f;

Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
float Length(const Vec4& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Read straight from the blob, so the layout must stay at four links and two floats, the 24 bytes
// LinkEntry steps by. A negative link means no neighbour on that side; rest1 and rest3 are the
// rest lengths to links 1 and 3.
struct Links {
  std::int32_t l[4];
  float rest1, rest3;
};

const std::uint8_t* LinkEntry(const ClothInstance* c, std::uint32_t i) {
  return BlobAddress(c->blob, nuno::kLinks) + 24 * std::size_t{i};
}

Links ReadLinks(const ClothInstance* c, std::uint32_t i) {
  return ReadLeField<Links>(LinkEntry(c, i));
}

// Rest record j of the pinned points: particles 0 to P-1, then pinned surface points.
Vec4 PinnedRest(const ClothInstance* c, std::uint32_t j, int normal) {
  // A record is 32 bytes, position then normal: for j = 2 the normal is read at 32 * 2 + 16 = 80.
  Vec4 v =
      ReadLeField<Vec4>(BlobAddress(c->blob, nuno::kPinnedRest), 32 * std::size_t{j} + 16 * normal);
  v.w = normal ? 0.0f : 1.0f;
  return v;
}

// Free particles have a table of their own that starts at particle P. With P = 3, particle 4 is
// entry 1, at byte 16.
Vec4 RestPosition(const ClothInstance* c, std::uint32_t i) {
  if (i < c->pinnedCount) return PinnedRest(c, i, 0);
  Vec4 v = ReadLeField<Vec4>(BlobAddress(c->blob, nuno::kFreeRest),
                             16 * std::size_t{i - c->pinnedCount});
  v.w = 1.0f;
  return v;
}

Vec4 TransformPoint(const Vec4& p, const Mat4& m) {
  Vec4 r = Vec4Transform({p.x, p.y, p.z, 1.0f}, m);
  return {r.x, r.y, r.z, 1.0f};
}

// The w of 0 keeps the matrix's translation out, so a normal turns with its bone but is not
// shifted by it.
Vec4 TransformDirection(const Vec4& d, const Mat4& m) {
  Vec4 r = Vec4Transform({d.x, d.y, d.z, 0.0f}, m);
  return {r.x, r.y, r.z, 0.0f};
}

// An empty array still asks for 16 bytes, so a null result means the pool had no room and not that
// the count was zero.
void* Array(Pool* pool, std::uint64_t bytes) { return AllocPoolZeroed(pool, bytes ? bytes : 16); }

void Free(Pool* pool, void* block) {
  if (block) FreePoolBlock(pool, block);
}

// Springs and hinges, counted first (emit false), then written.
class ConstraintBuilder {
 public:
  ConstraintBuilder(ClothInstance* c, bool hingeFlag) : c_(c), hingeFlag_(hingeFlag) {}

  // Both passes must make the same choices, because the first sizes the arrays the second fills.
  // The k1 and k2 springs join the two neighbours on opposite sides of particle i; the k3 springs
  // join neighbours round a corner. With hingeFlag set, a pinned particle gets hinges in place of
  // its k1 and k2 springs.
  void Run(bool emit) {
    emit_ = emit;
    springs_ = hinges_ = 0;
    for (std::uint32_t i = 0; i < c_->particleCount; ++i) {
      const Links k = ReadLinks(c_, i);
      const std::int32_t self = static_cast<std::int32_t>(i);
      if (i < c_->pinnedCount && hingeFlag_) {
        // The arm goes to link 3, or to link 2 when there is no link 3, and the edge runs between
        // links 0 and 1. The k1 hinge swaps the roles of the two pairs.
        if (c_->k2 > 0.0f) Hinge(self, k.l[3] != -1 ? k.l[3] : k.l[2], k.l[0], k.l[1], c_->k2);
        if (c_->k1 > 0.0f) Hinge(self, k.l[0] != -1 ? k.l[0] : k.l[1], k.l[2], k.l[3], c_->k1);
      } else {
        if (c_->k1 > 0.0f) Spring(k.l[0], k.l[1], c_->k1);
        if (c_->k2 > 0.0f) Spring(k.l[2], k.l[3], c_->k2);
      }
      if (c_->k3 > 0.0f) {
        Spring(k.l[2], k.l[1], c_->k3);
        Spring(k.l[3], k.l[1], c_->k3);
      }
    }
  }
  std::uint32_t springs() const { return springs_; }
  std::uint32_t hinges() const { return hinges_; }

 private:
  // A link of -1 turns into the largest unsigned value, so it never counts as pinned.
  bool Pinned(std::int32_t i) const { return static_cast<std::uint32_t>(i) < c_->pinnedCount; }

  void Spring(std::int32_t a, std::int32_t b, float k) {
    if (a < 0 || b < 0 || (Pinned(a) && Pinned(b))) return;
    const float rest = Length(Sub(RestPosition(c_, a), RestPosition(c_, b)));
    if (rest <= kDegenerate) return;  // coincident rest points: no finite stiffness
    // Particles have unit mass, so with K = k / rest the value sqrt(2 K) is critical damping
    // between two free ends. For k = 4900 and rest = 20, K is 245 and the damping about 22.1.
    if (emit_) c_->springs[springs_] = {a, b, k / rest, std::sqrt(2.0f * k / rest), rest};
    ++springs_;
  }

  void Hinge(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, float k) {
    if (b < 0 || Pinned(b)) return;
    const Vec4 ra = RestPosition(c_, a);
    const Vec4 arm = Sub(RestPosition(c_, b), ra);
    const float length = Length(arm);
    if (length <= kDegenerate) return;
    // At the border of the cloth the pinned particle itself stands in for a missing edge end, so
    // the edge keeps a direction.
    if (c < 0) c = a;
    if (d < 0) d = a;
    const Vec4 edge = Sub(RestPosition(c_, d), RestPosition(c_, c));
    // The triple product equals arm . (edge x normal), so after the swap edge x normal points
    // along the rest arm, which is the direction the hinge force pulls towards. With normal (0, 0,
    // -1), arm (0, -10, 0) and edge (20, 0, 0) it is -200, and the ends are swapped.
    if (Vec3Dot(PinnedRest(c_, a, 1), Vec3Cross(arm, edge)) < 0.0f) std::swap(c, d);
    const float kk = k / length;
    // With one end fixed, critical damping of a unit mass is sqrt(4 kk), not the sqrt(2 K) of a
    // spring between two free ends.
    if (emit_) c_->hinges[hinges_] = {a, b, c, d, kk, std::sqrt(4.0f * kk)};
    ++hinges_;
  }

  ClothInstance* c_;
  bool hingeFlag_;
  bool emit_ = false;
  std::uint32_t springs_ = 0, hinges_ = 0;
};

// Chains of one family from the start table: first family along link 3, second along link 1.
// Building stops at the first chain without memory.
std::uint32_t BuildChains(ClothInstance* c, ClothChain* chains, std::uint32_t count,
                          std::uint32_t firstStart, bool first) {
  const std::uint8_t* starts = BlobAddress(c->blob, nuno::kChainStarts);
  const int along = first ? 3 : 1;
  for (std::uint32_t k = 0; k < count; ++k) {
    // The start table lists the first family's chains and then the second's, so the second family
    // is read from index firstStart on.
    const std::int32_t start = ReadLeField<std::int32_t>(starts, 4 * (std::size_t{firstStart} + k));
    std::uint32_t n = 0;
    std::int32_t last = start;
    // A chain ends at the first negative link. The links must not form a ring, or this walk would
    // not end.
    for (std::int32_t i = start; i >= 0; i = ReadLinks(c, i).l[along]) {
      last = i;
      ++n;
    }
    auto* elements =
        static_cast<ClothChainElement*>(Array(c->pool, std::uint64_t{n} * sizeof(ClothChainElement)));
    // The returned count covers finished chains only, and ReleaseClothInstance frees element
    // arrays by that count.
    if (!elements) return k;
    chains[k] = {n, 0, elements};
    if (static_cast<std::uint32_t>(start) < c->pinnedCount) chains[k].flags |= 1;
    if (static_cast<std::uint32_t>(last) < c->pinnedCount) chains[k].flags |= 2;
    std::uint32_t e = 0;
    for (std::int32_t i = start; i >= 0; i = ReadLinks(c, i).l[along], ++e) {
      const Links l = ReadLinks(c, i);
      ClothLinkRecord& record = c->links[i];
      ClothChainElement& el = elements[e];
      // Elements keep addresses inside c->links, so ComputeClothLinkRecords refreshes every chain
      // at once and the links array must not move while chains exist.
      el.direction = first ? &record.toLink3 : &record.toLink1;
      el.particle = i;
      el.rest = first ? l.rest3 : l.rest1;
      el.length = first ? &record.length3 : &record.length1;
      // The cross neighbours are the pair of links the chain does not follow. A missing one is
      // stored as the particle's own index, which ProjectChains tests for.
      const std::int32_t a = first ? l.l[0] : l.l[3], b = first ? l.l[1] : l.l[2];
      el.cross[0] = a < 0 ? i : a;
      el.cross[1] = b < 0 ? i : b;
      el.cosine = 0.0f;
    }
  }
  return count;
}

// Counts 16-byte units for a block plus 4 bytes, rounded up: 12 bytes give 31 / 16 = 1 unit, 16
// bytes give 35 / 16 = 2.
std::uint64_t Units(std::uint64_t bytes) { return (bytes + 19) / 16; }

}  // namespace

// Needs q <= s: the difference is taken in 32 bits before it is widened, so a larger q would wrap
// to a huge count.
std::uint64_t ClothScratchBytes(std::uint32_t n, std::uint32_t s, std::uint32_t q) {
  const std::uint64_t N = n;
  return 16 * (2 * (Units(16 * N) + Units(4 * N)) + Units(16 * std::uint64_t{s - q}) +
               Units(20 * N) + 577);
}

int InitClothInstance(ClothInstance* c, Pool* pool, const std::uint8_t* blob,
                      const MatrixSource* source, const std::uint8_t* params) {
  if (!params) params = SoftBodyBlobParameters(blob);
  if (!CheckSoftBodyParameters(params)) return 0;
  const std::uint8_t* definition = SoftBodyBlobDefinition(blob);
  c->blob = blob;
  c->source = source;
  c->pool = pool;
  c->kind = kSoftBodyCloth;
  c->frameBone = static_cast<std::uint16_t>(ReadLeField<std::uint32_t>(blob, nuno::kFrameBone));
  c->textureBase = 0;
  c->textureFrame = 0;
  c->substeps = ReadLeField<std::uint16_t>(params, 36);
  c->stepTime = 1.0f / ReadLeField<float>(params, 32);
  c->restartPending = 1;
  c->flagA = c->flagB = 1;
  c->collisionMode = params[38];
  c->solverKind = 2;
  c->stretchLimit = ReadLeField<float>(params, 24);
  // The pre-roll fields are read only when there is a definition of version "0120" or later;
  // otherwise the time is 0 and the step equals stepTime.
  const bool preRoll = definition && !SoftBodyVersionBefore(definition + 8, "0120");
  c->preRollTime = preRoll ? ReadLeField<float>(params, 40) : 0.0f;
  c->preRollStep = preRoll ? ReadLeField<float>(params, 44) : c->stepTime;
  const float acrossDrag = ReadLeField<float>(params, 4), allDrag = ReadLeField<float>(params, 8);
  // The step applies drag to the whole air velocity and normalDrag on top of it along the normal,
  // so the two add up to acrossDrag there. With 0.1 and 0.05 that is 1.5 + 1.5 = 3.
  c->normalDrag = (acrossDrag - allDrag) * 30.0f;
  c->drag = allDrag * 30.0f;
  c->contactFactor = ReadLeField<float>(params, 28);
  c->k1 = ReadLeField<float>(params, 12) * 4900.0f;
  c->k2 = ReadLeField<float>(params, 16) * 4900.0f;
  c->k3 = ReadLeField<float>(params, 20) * 4900.0f;

  c->particleCount = ReadLeField<std::uint32_t>(blob, nuno::kParticles);
  c->pinnedCount = ReadLeField<std::uint32_t>(blob, nuno::kPinned);
  c->surfaceCount = ReadLeField<std::uint32_t>(blob, nuno::kSurface);
  c->pinnedSurfaceCount = ReadLeField<std::uint32_t>(blob, nuno::kPinnedSurface);
  const std::uint64_t points = std::uint64_t{c->particleCount} + c->surfaceCount;
  c->positions = static_cast<Vec4*>(Array(pool, points * 16));
  c->normals = static_cast<Vec4*>(Array(pool, points * 16));
  c->velocities = static_cast<Vec4*>(Array(pool, std::uint64_t{c->particleCount} * 16));
  c->links = static_cast<ClothLinkRecord*>(
      Array(pool, std::uint64_t{c->particleCount} * sizeof(ClothLinkRecord)));
  const std::uint32_t r = ReadLeField<std::uint32_t>(blob, nuno::kFirstChains);
  const std::uint32_t ch = ReadLeField<std::uint32_t>(blob, nuno::kSecondChains);
  c->firstChains = static_cast<ClothChain*>(Array(pool, std::uint64_t{r} * sizeof(ClothChain)));
  c->secondChains = static_cast<ClothChain*>(Array(pool, std::uint64_t{ch} * sizeof(ClothChain)));
  if (!c->positions || !c->normals || !c->velocities || !c->links || !c->firstChains ||
      !c->secondChains) {
    // Release works on a half-built cloth because its chain counts and scratchBytes are still zero
    // and Free skips null pointers.
    ReleaseClothInstance(c);
    return 0;
  }
  c->points = {reinterpret_cast<const std::uint8_t*>(c->positions),
               reinterpret_cast<const std::uint8_t*>(c->normals), 16,
               static_cast<std::uint32_t>(points)};

  CreateSoftBodyStrips(c, pool);
  BindInstanceColliders(c, source, -1);
  c->gravity = {0.0f, ReadLeField<float>(params, 0) * -980.0f, 0.0f, 0.0f};
  c->wind = {};

  ConstraintBuilder builder(c, params[39] != 0);
  builder.Run(false);
  // These blocks need no clearing, since the second Run writes every entry that was counted.
  if (builder.springs())
    c->springs = static_cast<ClothSpring*>(
        AllocPool(pool, std::uint64_t{builder.springs()} * sizeof(ClothSpring)));
  if (builder.hinges())
    c->hinges = static_cast<ClothHinge*>(
        AllocPool(pool, std::uint64_t{builder.hinges()} * sizeof(ClothHinge)));
  if ((builder.springs() && !c->springs) || (builder.hinges() && !c->hinges)) {
    // Without room for them all, the constraints are left out.
    Free(pool, c->springs);
    Free(pool, c->hinges);
    c->springs = nullptr;
    c->hinges = nullptr;
  } else {
    builder.Run(true);
    c->springCount = builder.springs();
    c->hingeCount = builder.hinges();
  }

  for (std::uint32_t i = 0; i < c->particleCount; ++i) {
    c->links[i].particle = static_cast<std::int32_t>(i);
    c->links[i].entry = LinkEntry(c, i);
  }
  c->firstChainCount = BuildChains(c, c->firstChains, r, 0, true);
  c->secondChainCount = BuildChains(c, c->secondChains, ch, r, false);

  // A nonzero scratchBytes also records that the scratch was acquired; release tests it before
  // giving the scratch back.
  c->scratchBytes = static_cast<std::uint32_t>(
      ClothScratchBytes(c->particleCount, c->surfaceCount, c->pinnedSurfaceCount));
  AcquireSoftBodyScratch(c->scratchBytes);
  return 1;
}

void ReleaseClothInstance(ClothInstance* c) {
  Pool* pool = c->pool;
  if (c->scratchBytes) ReleaseSoftBodyScratch();
  c->scratchBytes = 0;
  // The element arrays go first, because their addresses are held in the chain arrays freed below.
  for (std::uint32_t k = 0; k < c->firstChainCount; ++k) Free(pool, c->firstChains[k].elements);
  for (std::uint32_t k = 0; k < c->secondChainCount; ++k) Free(pool, c->secondChains[k].elements);
  Free(pool, c->firstChains);
  Free(pool, c->secondChains);
  Free(pool, c->links);
  c->firstChains = c->secondChains = nullptr;
  c->firstChainCount = c->secondChainCount = 0;
  c->links = nullptr;
  Free(pool, c->hinges);
  Free(pool, c->springs);
  c->hinges = nullptr;
  c->springs = nullptr;
  c->hingeCount = c->springCount = 0;
  FreeInstanceColliders(c);
  FreeSoftBodyStrips(c);
  Free(pool, c->positions);
  Free(pool, c->normals);
  Free(pool, c->velocities);
  c->positions = c->normals = c->velocities = nullptr;
  c->points = {};
}

// The positions and normals arrays must be given; only the surface arrays may be null. Point j
// below P is a particle, and from P on it is surface point j - P. The output may be an array other
// than the cloth's own, as when UpdateCloth skins into the velocities.
void SkinPinnedPoints(const ClothInstance* c, Vec4* positions, Vec4* normals,
                      Vec4* surfacePositions, Vec4* surfaceNormals) {
  const std::uint32_t p = c->pinnedCount, q = c->pinnedSurfaceCount;
  auto out = [&](std::uint32_t j, Vec4** pos, Vec4** nor) {
    if (j < p) {
      *pos = &positions[j];
      *nor = &normals[j];
    } else {
      *pos = surfacePositions ? &surfacePositions[j - p] : nullptr;
      *nor = surfaceNormals ? &surfaceNormals[j - p] : nullptr;
    }
  };
  const std::uint32_t records = ReadLeField<std::uint32_t>(c->blob, nuno::kSkinCount);
  // Without skinning records the rest points are used as they are, so pinned points stay fixed in
  // the cloth frame however the bone moves.
  if (records == 0) {
    for (std::uint32_t j = 0; j < p + q; ++j) {
      Vec4 *pos, *nor;
      out(j, &pos, &nor);
      if (pos) *pos = PinnedRest(c, j, 0);
      if (nor) *nor = PinnedRest(c, j, 1);
    }
    return;
  }
  for (std::uint32_t j = 0; j < p + q; ++j) {
    Vec4 *pos, *nor;
    out(j, &pos, &nor);
    if (pos) *pos = {0.0f, 0.0f, 0.0f, 1.0f};
    if (nor) *nor = {};
  }
  const Mat4 frameInverse = c->source->GetWorldInverse(c->frameBone);
  const std::uint8_t* record = BlobAddress(c->blob, nuno::kSkinTable);
  for (std::uint32_t r = 0; r < records; ++r) {
    const Mat4 bind = ReadLeField<Mat4>(record, 0);
    const auto bone = static_cast<std::uint16_t>(ReadLeField<std::uint32_t>(record, 64));
    const std::uint32_t n = ReadLeField<std::uint32_t>(record, 68);
    // Goes from bind space through the bone's world matrix into the cloth frame, so motion shared
    // by the bone and the frame bone cancels out.
    const Mat4 m = MatrixMultiply(bind, c->source->MulWorldRight(bone, frameInverse));
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t j = ReadLeField<std::uint32_t>(record, 72 + 8 * std::size_t{i});
      const float w = ReadLeField<float>(record, 76 + 8 * std::size_t{i});
      Vec4 *pos, *nor;
      out(j, &pos, &nor);
      if (pos) {
        const Vec4 v = TransformPoint(PinnedRest(c, j, 0), m);
        // Weights are used as given and not normalised: a total of 0.5 on the rest point (10, 0,
        // 0) yields (5, 0, 0).
        pos->x += w * v.x;
        pos->y += w * v.y;
        pos->z += w * v.z;
      }
      if (nor) {
        const Vec4 v = TransformDirection(PinnedRest(c, j, 1), m);
        nor->x += w * v.x;
        nor->y += w * v.y;
        nor->z += w * v.z;
      }
    }
    // A record is a 72-byte head and n pairs of 8 bytes, rounded up to 16. For n = 1 this gives (1
    // + 4) * 16 = 80, for n = 2 it gives 96.
    record += ((std::size_t{n} + 2) / 2 + 4) * 16;
  }
  for (std::uint32_t j = 0; j < p + q; ++j) {
    Vec4 *pos, *nor;
    out(j, &pos, &nor);
    if (nor) *nor = Vec3Normalize(*nor);
  }
}

// The normal is (x1 - x0) x (x3 - x2) over the four neighbours, with the particle itself for a
// missing one. Pinned particles are left out because their normals come from skinning.
void ComputeClothNormals(ClothInstance* c) {
  for (std::uint32_t i = c->pinnedCount; i < c->particleCount; ++i) {
    const Links k = ReadLinks(c, i);
    auto x = [&](std::int32_t l) { return c->positions[l < 0 ? i : static_cast<std::uint32_t>(l)]; };
    c->normals[i] = Vec3Normalize(Vec3Cross(Sub(x(k.l[1]), x(k.l[0])), Sub(x(k.l[3]), x(k.l[2]))));
  }
}

// Each free surface point blends 16 particles, using three weights per particle: one for position
// and two for the tangents whose cross product is the normal. The particles' normals must be
// current, since the point is also lifted along them by the offset in the record's last 4 bytes.
void ComputeSurfacePoints(ClothInstance* c) {
  const bool full = ReadLeField<std::uint16_t>(c->blob, nuno::kWeightLayout) == 0;
  const std::size_t size = full ? nuno::kFullWeightBytes : nuno::kSeparableWeightBytes;
  const std::uint8_t* records = BlobAddress(c->blob, nuno::kSurfaceWeights);
  for (std::uint32_t k = c->pinnedSurfaceCount; k < c->surfaceCount; ++k) {
    const std::uint8_t* rec = records + size * (k - c->pinnedSurfaceCount);
    const float offset = ReadLeField<float>(rec, size - 4);
    Vec4 pos{0.0f, 0.0f, 0.0f, 1.0f}, t1{}, t2{};
    for (int cell = 0; cell < 16; ++cell) {
      const std::uint32_t i = ReadLeField<std::uint32_t>(rec, 4 * cell);
      float w, w1, w2;
      if (full) {
        w = ReadLeField<float>(rec, 64 + 4 * cell);
        w1 = ReadLeField<float>(rec, 128 + 4 * cell);
        w2 = ReadLeField<float>(rec, 192 + 4 * cell);
      } else {
        // The separable layout stores 4 + 4 factors per weight set and multiplies them. Cell 6 is
        // a = 1, b = 2, so factors 0.2 and 0.2 give a weight of 0.04.
        const int a = cell / 4, b = cell % 4;
        const float ai = ReadLeField<float>(rec, 64 + 4 * a),
                    bj = ReadLeField<float>(rec, 80 + 4 * b);
        w = ai * bj;
        w1 = ReadLeField<float>(rec, 96 + 4 * a) * bj;
        w2 = ai * ReadLeField<float>(rec, 112 + 4 * b);
      }
      const Vec4& x = c->positions[i];
      const Vec4& n = c->normals[i];
      pos.x += w * (x.x + offset * n.x);
      pos.y += w * (x.y + offset * n.y);
      pos.z += w * (x.z + offset * n.z);
      t1 = {t1.x + w1 * x.x, t1.y + w1 * x.y, t1.z + w1 * x.z, 0.0f};
      t2 = {t2.x + w2 * x.x, t2.y + w2 * x.y, t2.z + w2 * x.z, 0.0f};
    }
    c->positions[c->particleCount + k] = pos;
    c->normals[c->particleCount + k] = Vec3Normalize(Vec3Cross(t2, t1));
  }
}

// A missing or zero-length link gets a zero direction and length 0, which the chain solver takes
// as a link that carries no force.
void ComputeClothLinkRecords(ClothInstance* c) {
  for (std::uint32_t i = 0; i < c->particleCount; ++i) {
    const Links k = ReadLinks(c, i);
    ClothLinkRecord& r = c->links[i];
    auto toward = [&](std::int32_t l, Vec4* dir, float* length) {
      *dir = {};
      *length = 0.0f;
      if (l < 0) return;
      const Vec4 d = Sub(c->positions[l], c->positions[i]);
      *length = Length(d);
      if (*length > 0.0f) *dir = {d.x / *length, d.y / *length, d.z / *length, 0.0f};
    };
    toward(k.l[1], &r.toLink1, &r.length1);
    toward(k.l[3], &r.toLink3, &r.length3);
  }
}

// The frame and colliders are brought up to date before particles are pushed out, and surface
// points and link records come last because they depend on the pushed positions.
void ResetClothToRest(ClothInstance* c) {
  const std::uint32_t n = c->particleCount;
  SkinPinnedPoints(c, c->positions, c->normals, c->positions + n, c->normals + n);
  for (std::uint32_t i = c->pinnedCount; i < n; ++i) c->positions[i] = RestPosition(c, i);
  ComputeClothNormals(c);
  std::memset(static_cast<void*>(c->velocities), 0, sizeof(Vec4) * n);
  c->frameVelocity = {};
  c->frameSpin = {};
  c->frame = c->source->GetWorld(c->frameBone);
  if (!InvertAffineMatrix(&c->frameInverse, c->frame)) c->frameInverse = MatrixIdentity();
  RefreshColliders(c);
  if (c->collisionMode) PushClothOutOfColliders(c, false);
  ComputeSurfacePoints(c);
  ComputeClothLinkRecords(c);
}

std::int32_t SetClothSimulating(ClothInstance* c, std::int32_t on) {
  // Must test flagB before it is overwritten: colliders are refreshed only on the change from off
  // to on. A pending restart needs no refresh here, since the reset does its own.
  if (!c->restartPending && !c->flagB && on) RefreshColliders(c);
  c->flagB = on;
  return on;
}

void WriteClothStrips(ClothInstance* c) { WriteSoftBodyStrips(c); }
