/*
 * Tests a straight move against props, terrain walls and boundary lines, and works out another end
 * position when it is blocked. TestMoveBlocked is the shared test: it yields a normal and a
 * reason, from which the two Move functions derive a slide. MoveWithCollision also probes the
 * clearance around the end point and passes a corrected position through MoveWithSlide, because
 * the correction may itself run into something. The y axis grows downward, so a floor's normal has
 * a negative y.
 */
#include "battle/stage/map_movement.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/collision_queries.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/terrain_grid.h"
#include "core/game_address_space.h"

namespace {

Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
// a + v x s in x, y and z; w stays a's.
Vec4 Along(const Vec4& a, const Vec4& v, float s) {
  return {a.x + v.x * s, a.y + v.y * s, a.z + v.z * s, a.w};
}
float Length3(const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Twice the signed area of the triangle o, d, p in the xz plane; zero means p lies on the line
// through o and d.
float Side(const Vec4& o, const Vec4& d, const Vec4& p) {
  return (p.z - o.z) * (d.x - o.x) - (p.x - o.x) * (d.z - o.z);
}
// A normal with y above 0.9 is within about 26 degrees of straight down; one at -0.1 or below
// counts as a floor.
constexpr float kOverhangY = 0.9f;
constexpr float kFloorY = -0.1f;

// A clearance probe counts when it meets something that is not a floor within r of its start.
bool ProbeCounts(const Vec4& start, const Vec4& end, float r, Vec4* normal, float* distance) {
  Vec4 hit;
  if (!IntersectStageSolid(start, end, &hit, normal) || !(normal->y > kFloorY)) return false;
  *distance = HorizontalDistance(start, hit);
  return *distance < r;
}

// What a blocked move reports: the reason of the test that stopped the move itself (a
// boundary line's class, or 0), unless some hit surface faced down.
int BlockReason(bool overhang, int firstTest) { return overhang ? kBlockedOverhang : firstTest; }

}  // namespace

int TestMoveBlocked(const Vec4& from, const Vec4& to, int lineFlag, int mode, Vec4* normal,
                    int* reason) {
  Vec4 n{};
  int why = kBlockedBySolid;
  const auto report = [&](int r) {
    if (normal) *normal = n;
    if (reason) *reason = r;
    return 1;
  };
  const Vec4 points[2] = {from, to};
  CollisionBox box;
  BoundsOfPoints(points, 2, &box);
  const int ax = CollisionCellOf(from.x), az = CollisionCellOf(from.z);
  const int bx = CollisionCellOf(to.x), bz = CollisionCellOf(to.z);
  // A move with an end past the grid counts as free before terrain and lines are looked at. normal
  // and reason stay untouched, as on every return of 0.
  if (std::max({ax, az, bx, bz}) >= kCollisionGridCells) return 0;
  const auto propHit = mode == kMoveModeHard ? PropHardNormal : PropSolidNormal;
  // The first hit in cell and list order is reported, which need not be the nearest.
  for (int x = std::min(ax, bx); x <= std::max(ax, bx); ++x)
    for (int z = std::min(az, bz); z <= std::max(az, bz); ++z)
      if (const std::uint32_t* list = GetPropList(x, z))
        for (; *list; ++list)
          if (const StageProp* prop = GamePointer<const StageProp>(*list))
            if (propHit(*prop, from, to, box, &n)) return report(why);
  if (TestTerrainWalls(from, to, &n)) return report(kBlockedBySolid);
  if (mode > 0 && CrossBoundaryLines(from, to, 1, &n)) return report(kBlockedByLine1);
  if (lineFlag && CrossBoundaryLines(from, to, 2, &n)) return report(kBlockedByLine2);
  return 0;
}

int CrossBoundaryLines(const Vec4& p0, const Vec4& p1, int lineClass, Vec4* normal) {
  const int ax = BoundaryCellOf(p0.x), az = BoundaryCellOf(p0.z);
  const int bx = BoundaryCellOf(p1.x), bz = BoundaryCellOf(p1.z);
  if (std::max({ax, az, bx, bz}) >= kBoundaryGridCells) return 0;
  for (int x = std::min(ax, bx); x <= std::max(ax, bx); ++x)
    for (int z = std::min(az, bz); z <= std::max(az, bz); ++z) {
      const Vec4* a = GetBoundaryList(x, z);
      if (!a) continue;
      for (; a->w != kBoundaryEndMark; a += 2) {
        const Vec4& b = a[1];
        const bool counts = lineClass == 1 ? a->y > 0.0f : lineClass == 2 && a->y < 0.0f;
        // Each segment must straddle the other. For a line from x, z (5000, 5000) to (6000, 5000)
        // and a move at x 5500 from z 5100 to 4900, the four values are 100000, -100000, -100000
        // and 100000. A start on the line counts and an end on it does not, so two moves that meet
        // on the line cross it once.
        if (counts && Side(*a, b, p0) >= 0.0f && Side(*a, b, p1) < 0.0f &&
            Side(p0, p1, *a) < 0.0f && Side(p0, p1, b) >= 0.0f) {
          if (normal) *normal = Vec3Normalize({b.z - a->z, 0.0f, a->x - b.x, 0.0f});
          return 1;
        }
        // A list of an odd number of points: the end mark closed its last pair.
        if (b.w == kBoundaryEndMark) break;
      }
    }
  return 0;
}

bool IsSegmentCrossingBoundary(const Vec4& p0, const Vec4& p1) {
  return CrossBoundaryLines(p0, p1, 1, nullptr) != 0;
}

bool IsSegmentBlockedByObjects(const Vec4& from, const Vec4& to) {
  // Only class-1 boundary lines are tested here, not props or terrain.
  return IsSegmentCrossingBoundary(from, to);
}

int MoveWithSlide(const Vec4& from, const Vec4& to, float r, int lineFlag, int mode, Vec4* position,
                  int* reason) {
  Vec4 d = Sub(to, from);
  const float len = Length3(d);
  // len still includes the descent dropped here: a move 10 across and 600 down is tested level
  // over about 600, plus r.
  if (d.y > 0.0f) d.y = 0.0f;  // a move is never tested downward
  const Vec4 dir = Vec3Normalize(d);
  const float reach = len + r;
  Vec4 n;
  int why = kBlockedBySolid;
  if (!TestMoveBlocked(from, Along(from, dir, reach), lineFlag, mode, &n, &why)) return 0;
  bool overhang = n.y > kOverhangY;
  Vec4 slide;
  SlideDirection(&slide, dir, n);
  int again = 0;
  // A second hit replaces n but not why, so reason still names what stopped the original move. The
  // slide is tested over len + r but travels only len, which keeps r in hand ahead.
  if (TestMoveBlocked(from, Along(from, slide, reach), lineFlag, mode, &n, &again)) {
    *position = from;
    overhang = overhang || n.y > kOverhangY;
  } else {
    *position = Along(from, slide, len);
  }
  if (reason) *reason = BlockReason(overhang, why);
  return 1;
}

int MoveWithCollision(const Vec4& from, const Vec4& to, float r, int lineFlag, int mode,
                      Vec4* position, int* reason) {
  const Vec4 delta = Sub(to, from);
  const float len = Length3(delta);
  const Vec4 d = Vec3Normalize(delta);
  bool blocked = false, overhang = false;
  Vec4 at = to;
  Vec4 m1;
  int why = 0;
  const Vec4 extended = Along(from, d, len + r);
  if (TestMoveBlocked(from, extended, lineFlag, mode, &m1, &why)) {
    blocked = true;
    overhang = m1.y > kOverhangY;
    // The dot product is taken as an angle, as the game does: at d . m = -0.5 the slide is
    // 0.878 of the move, not the projected 0.866.
    const float slideLen = len * std::cos(Vec3Dot(d, m1));
    if (std::sqrt(DistanceSquared3(extended, from)) < r) {
      at = from;  // a move of no length has no direction to slide along
    } else {
      Vec4 slide, m2;
      int again = 0;
      SlideDirection(&slide, d, m1);
      if (TestMoveBlocked(from, Along(from, slide, slideLen + r), lineFlag, mode, &m2, &again)) {
        at = from;
        overhang = overhang || m2.y > kOverhangY;
      } else {
        at = Along(from, slide, slideLen);
      }
    }
  }

  // Clearance: nothing that is not a floor within r ahead of where the mover ends.
  const Vec4 u = d;
  const Vec4 base = blocked ? at : to;
  Vec4 n;
  float distance = 0.0f;
  bool settle = true;
  if (ProbeCounts(base, Along(base, u, r), r, &n, &distance)) {
    // With r 50 and a hit 20 away, the end moves 30 along the hit's normal.
    at = Along(base, n, r - distance);
    blocked = true;
  } else if (!blocked) {
    // The side probes run diagonally: for d = (0, 0, 1) side is (1, 0, 0), and they end r ahead
    // and r to either side. They are longer than r, but ProbeCounts drops hits at r or beyond.
    const Vec4 side = Vec3Normalize({d.z, 0.0f, -d.x, 0.0f});
    const Vec4 ahead = Along(to, u, r);
    Vec4 n1, n2;
    float d1 = 0.0f, d2 = 0.0f;
    const bool left = ProbeCounts(to, Along(ahead, side, r), r, &n1, &d1);
    const bool right = ProbeCounts(to, Along(ahead, side, -r), r, &n2, &d2);
    if (left && right) {
      at = from;
      blocked = true;
    } else if (left || right) {
      const Vec4& m = left ? n1 : n2;
      const float k = left ? d1 : d2;
      at = Along(to, m, (r - k) * std::cos(Vec3Dot(d, m)));
      blocked = true;
    } else {
      settle = false;
    }
  }
  // at is no longer the target tested above, so the way to it from the start is tested anew; if
  // that is free, at stands.
  if (settle && blocked) {
    Vec4 slid;
    int slideWhy = 0;
    if (MoveWithSlide(from, at, r, lineFlag, mode, &slid, &slideWhy)) {
      at = slid;
      overhang = overhang || slideWhy == kBlockedOverhang;
    }
  }
  // A free move leaves position alone but still sets reason to 0, the value of kBlockedBySolid, so
  // callers must look at the return value first.
  if (blocked) *position = at;
  if (reason) *reason = BlockReason(overhang, why);
  return blocked ? 1 : 0;
}
