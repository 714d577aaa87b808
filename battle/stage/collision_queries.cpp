/*
 * Answers where a segment first meets the stage, how high the ground lies under a point, and
 * whether walls cut the line between two points. A query finds the collision cells it touches,
 * walks their lists of props or ground meshes, and consults the terrain where it matters. Segment
 * queries share one scratch: BeginSegment must run first, since it sets the bounding box and
 * clears the best hit that TakeHit then updates. Ground queries prefer the smallest y. Separately,
 * a few slots remember walls faded for the cameras until they are opaque again.
 */
#include "battle/stage/collision_queries.h"

#include <algorithm>
#include <array>

#include "battle/stage/terrain_grid.h"
#include "core/game_address_space.h"

namespace {

// One scratch for every query, as the game keeps it: the queries run on the main thread and
// never call one another while they use it.
struct QueryScratch {
  CollisionBox box;
  Vec4 hit, normal;
  Vec4 bestHit, bestNormal;
  float bestDistance;
  bool any;
};
QueryScratch g_scratch;

std::array<StagePropPart*, kSeeThroughSlots> g_seeThrough{};

// The rectangle of 3200-unit cells between two points; false when a bound reaches 50.
struct CellRect {
  int x0, x1, z0, z1;
};
// Sorts the cells because the segment may run either way: from x cell 7 to 3 gives x0 = 3, x1 = 7,
// both inclusive.
bool CellRectOf(const Vec4& p0, const Vec4& p1, CellRect* r) {
  const int ax = CollisionCellOf(p0.x), az = CollisionCellOf(p0.z);
  const int bx = CollisionCellOf(p1.x), bz = CollisionCellOf(p1.z);
  if (ax >= kCollisionGridCells || az >= kCollisionGridCells || bx >= kCollisionGridCells ||
      bz >= kCollisionGridCells)
    return false;
  *r = {std::min(ax, bx), std::max(ax, bx), std::min(az, bz), std::max(az, bz)};
  return true;
}

// Lists hold game addresses and end with a zero. A null list is empty, an entry that resolves to
// null is skipped, and f returning true stops the walk.
template <class T, class F>
void ForEachInList(const std::uint32_t* list, F&& f) {
  if (!list) return;
  for (; *list; ++list)
    if (T* record = GamePointer<T>(*list)) {
      if (f(record)) return;
    }
}

void BeginSegment(const Vec4& p0, const Vec4& p1) {
  const Vec4 points[2] = {p0, p1};
  BoundsOfPoints(points, 2, &g_scratch.box);
  g_scratch.any = false;
  g_scratch.bestDistance = 0.0f;
}

// The first hit, or a strictly nearer one, replaces the best.
void TakeHit(const Vec4& p0, const Vec4& hit, const Vec4& normal) {
  QueryScratch& s = g_scratch;
  const float d = DistanceSquared3(hit, p0);
  // Written as a negated less-than so an equal distance keeps the earlier hit: squared distances
  // 400, 900, 400 keep the first.
  if (s.any && !(d < s.bestDistance)) return;
  s.any = true;
  s.bestDistance = d;
  s.bestHit = hit;
  s.bestNormal = normal;
}

CollisionBox BoxOf(const StageProp& prop) { return {prop.min, prop.max}; }

// A part of this type closes the list early: it and the parts after it are not tested, whatever
// partCount says.
bool EndsScan(const StagePropPart& part) { return PartType(part) == kPartTypeEndsScan; }

using PartHit = bool (*)(const StagePropPart&, const Vec4&, const Vec4&, const CollisionBox&, Vec4*,
                         Vec4*);

// The nearest hit among the prop's parts.
bool IntersectProp(const StageProp& prop, const Vec4& p0, const Vec4& p1, const CollisionBox& box,
                   PartHit test, Vec4* hit, Vec4* normal) {
  if (!BoxesOverlap(box, BoxOf(prop))) return false;
  const StagePropPart* parts = prop.Parts();
  bool any = false;
  float best = 0.0f;
  Vec4 h, n;
  for (std::uint32_t k = 0; k < prop.partCount && !EndsScan(parts[k]); ++k) {
    if (!test(parts[k], p0, p1, box, &h, &n)) continue;
    const float d = DistanceSquared3(h, p0);
    if (any && !(d < best)) continue;
    any = true;
    best = d;
    if (hit) *hit = h;
    if (normal) *normal = n;
  }
  return any;
}

using PartGround = bool (*)(const StagePropPart&, const Vec4&, float*, Vec4*);

bool PropGround(const StageProp& prop, const Vec4& p, PartGround test, float* y, Vec4* normal) {
  // Only max.y is checked: a point at a smaller y than the whole prop still has it underneath,
  // while one past max.y is beneath it.
  if (!(p.x <= prop.max.x && p.y <= prop.max.y && p.z <= prop.max.z && prop.min.x <= p.x &&
        prop.min.z <= p.z))
    return false;
  const StagePropPart* parts = prop.Parts();
  bool found = false;
  float best = 0.0f;
  float h;
  Vec4 n;
  for (std::uint32_t k = 0; k < prop.partCount && !EndsScan(parts[k]); ++k) {
    if (!test(parts[k], p, &h, &n)) continue;
    found = true;
    // best starts at 0, so a part at y 0 or more is found yet leaves y at 0 and the normal
    // unwritten. GroundBelow takes only heights under 0, where the normal has been copied.
    if (h < best) {
      best = h;
      if (normal) *normal = n;
    }
  }
  *y = best;
  return found;
}

// The ground of the point's cell: props (each once) before the terrain or ground meshes.
float GroundBelow(const Vec4& p, PartGround test, Vec4* normal, StageProp** from) {
  if (from) *from = nullptr;
  const int cx = CollisionCellOf(p.x), cz = CollisionCellOf(p.z);
  if (cx >= kCollisionGridCells || cz >= kCollisionGridCells) return 0.0f;
  BeginPropQuery();
  float best = 0.0f;
  ForEachInList<StageProp>(GetPropList(cx, cz), [&](StageProp* prop) {
    float h;
    Vec4 n;
    // The smallest y wins: props at -300 and -500 leave -500, and terrain at -400 then fails best
    // > t, so the prop stays in from. Terrain at -600 would win and reset from to null.
    if (WasPropTested(prop) || !PropGround(*prop, p, test, &h, &n) || !(best > h)) return false;
    best = h;
    if (normal) *normal = n;
    if (from) *from = prop;
    return false;
  });
  Vec4 n;
  const float t = GetTerrainOrFloorHeight(p, &n);
  if (best > t) {
    best = t;
    if (normal) *normal = n;
    if (from) *from = nullptr;
  }
  return best;
}

// True when the boxes overlap in x and z, touching edges included; neither has to contain the
// other.
bool InsideXZ(const CollisionBox& a, const Vec4& min, const Vec4& max) {
  return !(a.min.x > max.x || min.x > a.max.x || a.min.z > max.z || min.z > a.max.z);
}

bool FootprintEntered(const StagePropPart& part, const Vec4& p0, const Vec4& p1) {
  // The corner order matters to SegmentsCross2D, which accepts one direction only: taken this way
  // round, a segment counts when it comes in from outside. One that starts inside and leaves
  // crosses nothing.
  const Vec4 c[4] = {{part.min.x, 0, part.min.z, 0},
                     {part.max.x, 0, part.min.z, 0},
                     {part.max.x, 0, part.max.z, 0},
                     {part.min.x, 0, part.max.z, 0}};
  for (int e = 0; e < 4; ++e)
    if (SegmentsCross2D(c[e], c[(e + 1) % 4], p0, p1)) return true;
  return false;
}

// Props are judged by x and z alone, so a part's height makes no difference. A segment reaching
// off the grid returns false before the terrain is tried.
bool SightBlocked(const Vec4& p0, const Vec4& p1, std::uint32_t bits, bool terrain) {
  BeginSegment(p0, p1);
  CellRect r;
  if (!CellRectOf(p0, p1, &r)) return false;
  bool blocked = false;
  for (int x = r.x0; x <= r.x1 && !blocked; ++x)
    for (int z = r.z0; z <= r.z1 && !blocked; ++z)
      ForEachInList<StageProp>(GetPropList(x, z), [&](StageProp* prop) {
        if (!InsideXZ(g_scratch.box, prop->min, prop->max)) return false;
        const StagePropPart* parts = prop->Parts();
        for (std::uint32_t k = 0; k < prop->partCount && !EndsScan(parts[k]); ++k) {
          const StagePropPart& part = parts[k];
          if (!(part.flags & kPartCollides) || !PartMesh(part) || PartClass(part) == 3 ||
              (part.flags & bits) != bits || !InsideXZ(g_scratch.box, part.min, part.max))
            continue;
          if (FootprintEntered(part, p0, p1)) return blocked = true;
        }
        return false;
      });
  if (blocked) return true;
  return terrain && TestTerrainWalls(p0, p1, &g_scratch.normal);
}

// Cross product of d - o and p - o in the x/z plane; the sign tells the side of the line, and 0
// means on it.
float Side(const Vec4& o, const Vec4& d, const Vec4& p) {
  return (p.z - o.z) * (d.x - o.x) - (p.x - o.x) * (d.z - o.z);
}

}  // namespace

float QueryGroundBelow(const Vec4& p, Vec4* normal, StageProp** prop) {
  return GroundBelow(p, GroundOfPart, normal, prop);
}

float GetGroundHeight(const Vec4& p) { return QueryGroundBelow(p, nullptr, nullptr); }

float GetGroundHeightAndNormal(const Vec4& p, Vec4* normal) {
  return QueryGroundBelow(p, normal, nullptr);
}

float GetGroundHeightForCamera(const Vec4& p) {
  return GroundBelow(p, CameraGroundOfPart, nullptr, nullptr);
}

bool GroundOfProp(const StageProp& prop, const Vec4& p, float* y, Vec4* normal) {
  return PropGround(prop, p, GroundOfPart, y, normal);
}

float GetTerrainOrFloorHeight(const Vec4& p, Vec4* normal) {
  const std::int64_t ix = TerrainCellOf(p.x), iz = TerrainCellOf(p.z);
  // A terrain cell answers alone; ground meshes are consulted only elsewhere. The first mesh hit
  // ends the list, so list order decides where meshes overlap, and no hit gives 0.
  if (IsTerrainGroundCell(ix, iz)) return GetTerrainHeightInCell(ix, iz, p, normal);
  float y = 0.0f;
  ForEachInList<const CollisionMesh>(
      GetGroundMeshList(CollisionCellOf(p.x), CollisionCellOf(p.z)),
      [&](const CollisionMesh* mesh) { return HitGroundMeshFromAbove(*mesh, p, &y, normal); });
  return y;
}

// Returns 1 with the hit nearest p0, or 0 with hit and normal untouched. Mode 0 tests solid parts,
// other modes hard ones. It goes through all cells, since an earlier cell can hold the farther
// hit.
int IntersectStageGeometry(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal, int mode) {
  QueryScratch& s = g_scratch;
  BeginSegment(p0, p1);
  CellRect r;
  if (!CellRectOf(p0, p1, &r)) return 0;
  const PartHit test = mode == 0 ? HitPartSolid : HitPartHard;
  for (int x = r.x0; x <= r.x1; ++x)
    for (int z = r.z0; z <= r.z1; ++z) {
      // A prop listed in several cells is tested in each.
      ForEachInList<const StageProp>(GetPropList(x, z), [&](const StageProp* prop) {
        if (IntersectProp(*prop, p0, p1, s.box, test, &s.hit, &s.normal))
          TakeHit(p0, s.hit, s.normal);
        return false;
      });
      ForEachInList<const CollisionMesh>(GetGroundMeshList(x, z), [&](const CollisionMesh* m) {
        if (IntersectGroundMesh(*m, s.box, p0, p1, &s.hit, &s.normal)) TakeHit(p0, s.hit, s.normal);
        return false;
      });
    }
  if (IntersectTerrainSegment(p0, p1, &s.hit, &s.normal)) TakeHit(p0, s.hit, s.normal);
  if (!s.any) return 0;
  if (hit) *hit = s.bestHit;
  if (normal) *normal = s.bestNormal;
  return 1;
}

int IntersectStageSolid(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal) {
  return IntersectStageGeometry(p0, p1, hit, normal, 0);
}
int IntersectStageHard(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal) {
  return IntersectStageGeometry(p0, p1, hit, normal, 1);
}

bool IntersectPropSolid(const StageProp& prop, const Vec4& p0, const Vec4& p1,
                        const CollisionBox& box, Vec4* hit, Vec4* normal) {
  return IntersectProp(prop, p0, p1, box, HitPartSolid, hit, normal);
}
bool IntersectPropHard(const StageProp& prop, const Vec4& p0, const Vec4& p1,
                       const CollisionBox& box, Vec4* hit, Vec4* normal) {
  return IntersectProp(prop, p0, p1, box, HitPartHard, hit, normal);
}
bool PropSolidNormal(const StageProp& prop, const Vec4& p0, const Vec4& p1, const CollisionBox& box,
                     Vec4* normal) {
  return IntersectProp(prop, p0, p1, box, HitPartSolid, nullptr, normal);
}
bool PropHardNormal(const StageProp& prop, const Vec4& p0, const Vec4& p1, const CollisionBox& box,
                    Vec4* normal) {
  return IntersectProp(prop, p0, p1, box, HitPartHard, nullptr, normal);
}

int CastCollisionSegment(int camera, const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal) {
  QueryScratch& s = g_scratch;
  BeginSegment(p0, p1);
  CellRect r;
  if (!CellRectOf(p0, p1, &r)) return 0;
  // Unlike IntersectStageGeometry this returns a count, so a prop listed in several cells must be
  // tested once or its parts would be counted again. The count covers part, ground mesh and
  // terrain hits, not just the nearest.
  BeginPropQuery();
  int count = 0;
  for (int x = r.x0; x <= r.x1; ++x)
    for (int z = r.z0; z <= r.z1; ++z) {
      ForEachInList<StageProp>(GetPropList(x, z), [&](StageProp* prop) {
        if (WasPropTested(prop) || !BoxesOverlap(s.box, BoxOf(*prop))) return false;
        StagePropPart* parts = prop->Parts();
        for (std::uint32_t k = 0; k < prop->partCount && !EndsScan(parts[k]); ++k)
          if (HitPartForCamera(&parts[k], camera, p0, p1, s.box, &s.hit, &s.normal)) {
            ++count;
            TakeHit(p0, s.hit, s.normal);
          }
        return false;
      });
      ForEachInList<const CollisionMesh>(GetGroundMeshList(x, z), [&](const CollisionMesh* m) {
        if (IntersectGroundMesh(*m, s.box, p0, p1, &s.hit, &s.normal)) {
          ++count;
          TakeHit(p0, s.hit, s.normal);
        }
        return false;
      });
    }
  if (IntersectTerrainSegment(p0, p1, &s.hit, &s.normal)) {
    ++count;
    TakeHit(p0, s.hit, s.normal);
  }
  if (count) {
    if (hit) *hit = s.bestHit;
    if (normal) *normal = s.bestNormal;
  }
  return count;
}

// Stops at the first prop hit in cell and list order, which need not be the one nearest p0.
StageProp* FindPropOnSegment(const Vec4& p0, const Vec4& p1) {
  QueryScratch& s = g_scratch;
  BeginSegment(p0, p1);
  CellRect r;
  if (!CellRectOf(p0, p1, &r)) return nullptr;
  StageProp* found = nullptr;
  for (int x = r.x0; x <= r.x1 && !found; ++x)
    for (int z = r.z0; z <= r.z1 && !found; ++z)
      ForEachInList<StageProp>(GetPropList(x, z), [&](StageProp* prop) {
        if (IntersectPropSolid(*prop, p0, p1, s.box, &s.hit, &s.normal)) found = prop;
        return found != nullptr;
      });
  return found;
}

int IsStageSegmentBlocked(const Vec4& from, const Vec4& probe, Vec4* out) {
  Vec4 normal;
  return IntersectStageHard(from, probe, out, &normal);
}

// Works one way only. With e0 (0, 0), e1 (10, 0), p0 (5, -5) and p1 (5, 5) in x and z, the four
// sides are 50, -50, -50 and 50, so it crosses; swapping p0 and p1 turns every sign and it fails.
bool SegmentsCross2D(const Vec4& e0, const Vec4& e1, const Vec4& p0, const Vec4& p1) {
  return Side(p0, p1, e0) >= 0.0f && Side(p0, p1, e1) < 0.0f && Side(e0, e1, p0) < 0.0f &&
         Side(e0, e1, p1) >= 0.0f;
}

bool IsSegmentBlockedByWalls(const Vec4& p0, const Vec4& p1) {
  return SightBlocked(p0, p1, kPartSightWall, true);
}
bool IsSegmentBlockedByMarkedWalls(const Vec4& p0, const Vec4& p1) {
  return SightBlocked(p0, p1, kPartSightWall | kPartMarkedWall, true);
}
bool IsSegmentBlockedByBarriers(const Vec4& p0, const Vec4& p1) {
  return SightBlocked(p0, p1, kPartBarrier, false);
}

// Cameras 0 and 1 lower alphaA, the others alphaB, both held at the floor. The part then takes a
// slot so RestoreSeeThroughWalls can bring it back; a part already held keeps its one.
void FadeSeeThroughWall(StagePropPart* part, int camera) {
  if (camera == 0 || camera == 1) {
    part->alphaA = static_cast<std::uint8_t>(part->alphaA - 16);
  } else {
    part->alphaB = static_cast<std::uint8_t>(part->alphaB - 16);
  }
  part->alphaA = std::max(part->alphaA, kSeeThroughFloor);
  part->alphaB = std::max(part->alphaB, kSeeThroughFloor);
  for (StagePropPart* held : g_seeThrough)
    if (held == part) return;
  for (StagePropPart*& slot : g_seeThrough)
    if (!slot) {
      slot = part;
      return;
    }
  // With no slot free, the part in slot 0 gives way. It turns opaque at once, since without a slot
  // RestoreSeeThroughWalls would no longer reach it.
  g_seeThrough[0]->alphaA = g_seeThrough[0]->alphaB = kOpaqueAlpha;
  g_seeThrough[0] = part;
}

// Meant for repeated calls: each gives back 4, so a fade of 16 takes four calls, and the next one
// empties the slot, once both alphas are opaque.
void RestoreSeeThroughWalls() {
  for (StagePropPart*& slot : g_seeThrough) {
    if (!slot) continue;
    const bool a = slot->alphaA < kOpaqueAlpha, b = slot->alphaB < kOpaqueAlpha;
    if (a) slot->alphaA = static_cast<std::uint8_t>(slot->alphaA + 4);
    if (b) slot->alphaB = static_cast<std::uint8_t>(slot->alphaB + 4);
    if (!a && !b) slot = nullptr;
  }
}

// Drops the pointers without reading the parts, so it can run after their memory is gone; a part
// still in use keeps its faded alpha.
void ClearSeeThroughWalls() { g_seeThrough.fill(nullptr); }

StagePropPart* GetSeeThroughSlot(int slot) {
  return slot >= 0 && slot < kSeeThroughSlots ? g_seeThrough[static_cast<std::size_t>(slot)]
                                              : nullptr;
}
