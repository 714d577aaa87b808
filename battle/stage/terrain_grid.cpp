/*
 * Answers ground and wall queries against the vertex grid behind g_StageHeader and
 * g_TerrainVertices, and patches its heights from a game table. Lookups go through
 * GetTerrainVertex, and the getters turn its null into a default, so cells outside the grid act as
 * ground at height 0 with solid walls. Segment queries span a rectangle of cells between both end
 * points and stop at the first cell that reports a hit. Heights are read afresh on each query, so
 * patches must be applied once the grid is loaded and before any query that should see them.
 */
#include "battle/stage/terrain_grid.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/game_tables.h"

namespace {

Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec4 Cross3(const Vec4& a, const Vec4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// The unit normal of the plane through three corners in order, w 0.
Vec4 UnitNormal(const Vec4& c0, const Vec4& c1, const Vec4& c2) {
  Vec4 n = Cross3(Sub(c1, c0), Sub(c2, c0));
  const float length = std::sqrt(Dot3(n, n));
  // Corners on one line give a zero cross product, which is returned as it is instead of being
  // divided by zero.
  if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length, 0.0f};
  return n;
}

Vec4 Corner(std::int64_t ix, std::int64_t iz) {
  Vec4 v;
  GetTerrainVertexPosition(ix, iz, &v);
  return v;
}

// The rectangle between the cells of two points, or false when either lies at cell 320 or
// beyond.
struct CellRect {
  std::int64_t x0, x1, z0, z1;
};
// TerrainCellOf clamps negative coordinates to 0, so only the upper limit needs a check. Ends at x
// 1200 and 300 lie in cells 2 and 0, giving x0 = 0 and x1 = 2.
bool CellRectOf(const Vec4& p0, const Vec4& p1, CellRect* r) {
  const std::int64_t ax = TerrainCellOf(p0.x), az = TerrainCellOf(p0.z);
  const std::int64_t bx = TerrainCellOf(p1.x), bz = TerrainCellOf(p1.z);
  if (ax >= kTerrainCellLimit || az >= kTerrainCellLimit || bx >= kTerrainCellLimit ||
      bz >= kTerrainCellLimit)
    return false;
  *r = {std::min(ax, bx), std::max(ax, bx), std::min(az, bz), std::max(az, bz)};
  return true;
}

// The cross product of o to d and o to p in the x-z plane. Its sign tells the side of the line
// that p is on, and 0 means p is on the line; y plays no part.
float Side(const Vec4& o, const Vec4& d, const Vec4& p) {
  return (p.z - o.z) * (d.x - o.x) - (p.x - o.x) * (d.z - o.z);
}

enum class Edge { Bottom, Right, Top, Left, Diagonal };
struct TileEdge {
  Edge edge;
  // Corners a to b are ordered so that the solid part of the tile has a positive Side value.
  // CrossTerrainEdge relies on this to tell entering from leaving.
  int ax, az, bx, bz;  // corners relative to (ix, iz)
  Vec4 normal;
};
constexpr Vec4 kBottom{0, 0, -1, 1}, kRight{1, 0, 0, 1}, kTop{0, 0, 1, 1}, kLeft{-1, 0, 0, 1};
constexpr TileEdge kBottomEdge{Edge::Bottom, 0, 0, 1, 0, kBottom};
constexpr TileEdge kRightEdge{Edge::Right, 1, 0, 1, 1, kRight};
constexpr TileEdge kTopEdge{Edge::Top, 1, 1, 0, 1, kTop};
constexpr TileEdge kLeftEdge{Edge::Left, 0, 1, 0, 0, kLeft};
struct TileKind {
  int count;
  TileEdge edges[4];
};
// Indexed by wall kind: 0 is open, 1 is a full square, and 2 to 5 are half tiles whose right angle
// sits at corner (0,0), (1,1), (0,1) and (1,0). Normals point out of the solid part, and the
// diagonal ones are not unit length.
const TileKind kTileKinds[6] = {
    {0, {}},
    {4, {kBottomEdge, kRightEdge, kTopEdge, kLeftEdge}},
    {3, {kBottomEdge, {Edge::Diagonal, 1, 0, 0, 1, {1, 0, 1, 1}}, kLeftEdge}},
    {3, {kRightEdge, kTopEdge, {Edge::Diagonal, 0, 1, 1, 0, {-1, 0, -1, 1}}}},
    {3, {{Edge::Diagonal, 0, 0, 1, 1, {1, 0, -1, 1}}, kTopEdge, kLeftEdge}},
    {3, {kBottomEdge, kRightEdge, {Edge::Diagonal, 1, 1, 0, 0, {-1, 0, 1, 1}}}},
};

// An axis edge is exposed unless the cell across it is solid along it (a cell outside the
// grid counts as kind 1, which always is).
bool IsExposed(Edge edge, std::int64_t ix, std::int64_t iz) {
  std::uint32_t k = 0;
  switch (edge) {
    case Edge::Bottom:
      k = GetTerrainWallKind(ix, iz - 1);
      // The neighbour meets this edge with its own top edge, which kinds 2 and 5 lack. The other
      // cases apply the same rule to the facing edge, so these lists must change together with
      // kTileKinds.
      return k == 0 || k == 2 || k == 5;
    case Edge::Right:
      k = GetTerrainWallKind(ix + 1, iz);
      return k == 0 || k == 3 || k == 5;
    case Edge::Top:
      k = GetTerrainWallKind(ix, iz + 1);
      return k == 0 || k == 3 || k == 4;
    case Edge::Left:
      k = GetTerrainWallKind(ix - 1, iz);
      return k == 0 || k == 2 || k == 4;
    case Edge::Diagonal:
      return true;
  }
  return false;
}

bool TestTile(std::int64_t ix, std::int64_t iz, const Vec4& p0, const Vec4& p1, Vec4* normal) {
  const std::uint32_t kind = GetTerrainWallKind(ix, iz);
  // The wall kind has seven bits and can reach 127, so this check keeps the table index in range.
  if (kind == 0 || kind > 5) return false;
  const TileKind& tile = kTileKinds[kind];
  for (int e = 0; e < tile.count; ++e) {
    const TileEdge& edge = tile.edges[e];
    const Vec4 a = Corner(ix + edge.ax, iz + edge.az), b = Corner(ix + edge.bx, iz + edge.bz);
    const int crossing = CrossTerrainEdge(a, b, p0, p1);
    if (crossing < 0) continue;
    // Skipping an edge shared with a solid neighbour stops a hit on a seam inside a wall. A
    // segment running along the edge's line (crossing 0) counts without this test.
    if (crossing == 1 && !IsExposed(edge.edge, ix, iz)) continue;
    if (normal) *normal = edge.normal;
    return true;
  }
  return false;
}

// The rectangles of the patched maps: map, then up to two (ix0, iz0, columns, rows).
struct PatchRect {
  int map, ix0, iz0, columns, rows;
};
// Where a map has two entries, their order here gives the rectangle number 0 or 1 that the table
// rows refer to, so they must not be swapped.
constexpr PatchRect kPatchRects[] = {
    {7, 40, 65, 15, 10},  {17, 95, 125, 15, 20}, {17, 30, 135, 3, 6}, {45, 0, 208, 24, 16},
    {46, 0, 208, 24, 16}, {54, 80, 43, 20, 10},  {54, 0, 50, 25, 5},
};
constexpr char kPatchSection[] = "terrain_height_patches";

}  // namespace

std::int64_t TerrainCellOf(float v) {
  const float c = v * 0.002f;
  if (!(c > 0.0f)) return 0;  // negative, and NaN
  // Capping before the cast keeps huge values and infinity within the integer range; the result is
  // still far past the cell limit.
  if (c >= 1.0e9f) return 1000000000;
  return static_cast<std::int64_t>(c);
}

TerrainVertex* GetTerrainVertex(std::int64_t ix, std::int64_t iz) {
  const StageHeader* h = g_StageHeader;
  if (!h || !g_TerrainVertices) return nullptr;
  const std::int64_t c = ix - h->firstColumn, r = iz - h->firstRow;
  // The last column and row are inclusive because a grid of width cells has width + 1 vertices per
  // row.
  if (c < 0 || c > h->width || r < 0 || r > h->depth) return nullptr;
  // With a width of 10, column 2 of row 3 is at 2 + 3 * 11 = 35.
  const std::int64_t i = c + r * (std::int64_t{h->width} + 1);
  return i < g_TerrainVertexCount ? &g_TerrainVertices[i] : nullptr;
}

float GetTerrainHeight(std::int64_t ix, std::int64_t iz) {
  const TerrainVertex* v = GetTerrainVertex(ix, iz);
  return v ? v->height : 0.0f;
}

// The low seven bits of groundFlags hold the wall kind and the bits above them the ground flag, so
// 0x83 is wall kind 3 on a ground cell.
std::uint32_t GetTerrainWallKind(std::int64_t ix, std::int64_t iz) {
  const TerrainVertex* v = GetTerrainVertex(ix, iz);
  return v ? v->groundFlags & 0x7Fu : 1u;
}

std::uint32_t IsTerrainGroundCell(std::int64_t ix, std::int64_t iz) {
  const TerrainVertex* v = GetTerrainVertex(ix, iz);
  return v ? v->groundFlags >> 7 : 1u;
}

void GetTerrainVertexPosition(std::int64_t ix, std::int64_t iz, Vec4* out) {
  *out = {kTerrainCellSize * static_cast<float>(ix), GetTerrainHeight(ix, iz),
          kTerrainCellSize * static_cast<float>(iz), 1.0f};
}

std::uint32_t GetTerrainAttributeAt(const Vec4& point) {
  // Truncation makes x = -300 fall in cell 0 (-0.6), while x = -700 gives cell -1 (-1.4).
  const float x = point.x * 0.002f, z = point.z * 0.002f;
  // Truncated toward zero, not clamped; far or NaN coordinates lie outside any grid.
  if (!(std::fabs(x) < 1.0e9f) || !(std::fabs(z) < 1.0e9f)) return 0;
  const TerrainVertex* v =
      GetTerrainVertex(static_cast<std::int64_t>(x), static_cast<std::int64_t>(z));
  return v ? v->attribute : 0;
}

// Solves the plane of one of the cell's two triangles for y at the point's x and z. The point is
// not checked against the cell, so one outside it gets the height of the extended plane.
float GetTerrainHeightInCell(std::int64_t ix, std::int64_t iz, const Vec4& point, Vec4* normal) {
  const float dx = point.x - kTerrainCellSize * static_cast<float>(ix);
  const float dz = point.z - kTerrainCellSize * static_cast<float>(iz + 1);
  Vec4 n;
  float height;
  // The cell is split along the diagonal from (ix + 1, iz) to (ix, iz + 1), as in
  // IntersectTerrainCell. In cell (0, 0), 500 units wide, the point x 100, z 100 gives 100 - 400 =
  // -300 and takes the triangle at the (ix, iz) corner.
  if (dx + dz < 0.0f) {
    n = UnitNormal(Corner(ix, iz), Corner(ix + 1, iz), Corner(ix, iz + 1));
    // The corners are a full cell apart in x and z, so n.y is not zero for finite heights.
    height = GetTerrainHeight(ix, iz + 1) + (-n.x * dx - n.z * dz) / n.y;
  } else {
    n = UnitNormal(Corner(ix + 1, iz), Corner(ix + 1, iz + 1), Corner(ix, iz + 1));
    height = GetTerrainHeight(ix + 1, iz + 1) + (n.x * (kTerrainCellSize - dx) - n.z * dz) / n.y;
  }
  if (normal) *normal = n;
  return height;
}

// Hits only when p0 is on the side n points to, or on the plane, and p1 is on the other side or on
// the plane. The corners must run in the order that produced n, or the inside test fails.
bool IntersectPolygonOneSided(const Vec4* const* corners, int count, const Vec4& n, const Vec4& p0,
                              const Vec4& p1, Vec4* hit) {
  const float d0 = Dot3(n, Sub(p0, *corners[0]));
  if (d0 < 0.0f) return false;
  const float d1 = Dot3(n, Sub(p1, *corners[0]));
  if (d1 > 0.0f) return false;
  Vec4 h;
  if (d0 == 0.0f) {
    h = p0;
  } else if (d1 == 0.0f) {
    h = p1;
  } else {
    // Signed distances of 30 and -10 give t = 30 / 40 = 0.75.
    const float t = d0 / (d0 - d1);
    h = {p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y), p0.z + t * (p1.z - p0.z),
         p0.w + t * (p1.w - p0.w)};
  }
  for (int e = 0; e < count; ++e) {
    // For a point inside, each pair of neighbouring corners turns the same way round as n. A zero
    // means the point is on an edge line, which does not reject it, so triangles sharing an edge
    // leave no gap.
    const Vec4 m = Cross3(Sub(*corners[e], h), Sub(*corners[(e + 1) % count], h));
    if (Dot3(n, m) < 0.0f) return false;
  }
  if (hit) *hit = h;
  return true;
}

bool IntersectTriangleOneSided(const Vec4& c0, const Vec4& c1, const Vec4& c2, const Vec4& n,
                               const Vec4& p0, const Vec4& p1, Vec4* hit) {
  const Vec4* corners[3] = {&c0, &c1, &c2};
  return IntersectPolygonOneSided(corners, 3, n, p0, p1, hit);
}

int IntersectTerrainCell(std::int64_t ix, std::int64_t iz, const Vec4& p0, const Vec4& p1,
                         Vec4* hit, Vec4* normal) {
  // A cell with no vertex passes this check and is tested as ground at height 0.
  if (const TerrainVertex* v = GetTerrainVertex(ix, iz); v && !(v->groundFlags & kTerrainGroundBit))
    return 0;
  const Vec4 c00 = Corner(ix, iz), c10 = Corner(ix + 1, iz), c01 = Corner(ix, iz + 1),
             c11 = Corner(ix + 1, iz + 1);
  const float lowest = std::max(p0.y, p1.y);
  // Larger y is lower, so a cell whose four corners all lie below the segment's lowest end cannot
  // be hit.
  if (c00.y > lowest && c10.y > lowest && c01.y > lowest && c11.y > lowest) return 0;
  // Both triangles are wound so that their normals have negative y, which means upward. Only
  // segments coming from above can therefore hit.
  const Vec4 triangles[2][3] = {{c00, c10, c01}, {c10, c11, c01}};
  for (const auto& t : triangles) {
    const Vec4 n = UnitNormal(t[0], t[1], t[2]);
    Vec4 h;
    if (!IntersectTriangleOneSided(t[0], t[1], t[2], n, p0, p1, &h)) continue;
    if (hit) *hit = h;
    if (normal) *normal = n;
    return 1;
  }
  return 0;
}

int IntersectTerrainSegment(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal) {
  CellRect r;
  if (!CellRectOf(p0, p1, &r)) return 0;
  // The scan goes by x and then z whatever the segment's direction, so the hit returned is from
  // the first cell in that order, not necessarily the one nearest p0.
  for (std::int64_t x = r.x0; x <= r.x1; ++x)
    for (std::int64_t z = r.z0; z <= r.z1; ++z)
      if (IntersectTerrainCell(x, z, p0, p1, hit, normal)) return 1;
  return 0;
}

// Works in x and z only. Returns 1 when the segment passes between a and b from the outer to the
// solid side, 0 when both corners are on its line, and -1 otherwise.
int CrossTerrainEdge(const Vec4& a, const Vec4& b, const Vec4& p0, const Vec4& p1) {
  const float sa = Side(p0, p1, a);
  if (sa > 0.0f) {
    const bool enters = Side(p0, p1, b) < 0.0f && Side(a, b, p0) < 0.0f && Side(a, b, p1) > 0.0f;
    return enters ? 1 : -1;
  }
  if (sa == 0.0f) return Side(p0, p1, b) == 0.0f ? 0 : -1;
  return -1;
}

int TestTerrainWalls(const Vec4& p0, const Vec4& p1, Vec4* normal) {
  CellRect r;
  if (!CellRectOf(p0, p1, &r)) return 0;
  for (std::int64_t x = r.x0; x <= r.x1; ++x)
    for (std::int64_t z = r.z0; z <= r.z1; ++z)
      if (TestTile(x, z, p0, p1, normal)) return 1;
  return 0;
}

void SetTerrainHeightRect(std::int64_t ix0, std::int64_t iz0, std::int64_t columns,
                          std::int64_t rows, const float* values) {
  for (std::int64_t r = 0; r < rows; ++r)
    for (std::int64_t c = 0; c < columns; ++c)
      if (TerrainVertex* v = GetTerrainVertex(ix0 + c, iz0 + r))
        v->height = values[r * columns + c];
}

// A row of the section: map | rectangle (0 or 1 among the map's) | row | one height per column.
void ApplyTerrainHeightPatches(int map) {
  int rectangle = 0;
  for (const PatchRect& rect : kPatchRects) {
    if (rect.map != map) continue;
    const int index = rectangle++;
    std::vector<float> values(static_cast<std::size_t>(rect.columns) * rect.rows);
    std::vector<bool> have(static_cast<std::size_t>(rect.rows), false);
    const std::size_t rows = GetGameTableRowCount(kPatchSection);
    for (std::size_t row = 0; row < rows; ++row) {
      if (GetGameTableInt(kPatchSection, row, 0, -1) != map ||
          GetGameTableInt(kPatchSection, row, 1, -1) != index)
        continue;
      const long r = GetGameTableInt(kPatchSection, row, 2, -1);
      if (r < 0 || r >= rect.rows) continue;
      // A filled field after the last expected height means the row is too long for this
      // rectangle, so it is ignored.
      if (!GetGameTableField(kPatchSection, row, 3 + rect.columns).empty()) continue;
      bool whole = true;
      for (int c = 0; c < rect.columns && whole; ++c) {
        // The NAN default makes a missing or unreadable height fail the finite check below, and
        // the row is then not marked as present.
        const double v = GetGameTableFloat(kPatchSection, row, 3 + c, NAN);
        whole = std::isfinite(v);
        values[static_cast<std::size_t>(r * rect.columns + c)] = static_cast<float>(v);
      }
      if (whole) have[static_cast<std::size_t>(r)] = true;
    }
    bool complete = true;
    for (bool h : have) complete = complete && h;
    // A rectangle is written only when all its rows were read, so a partly filled table leaves the
    // loaded heights as they are.
    if (complete) SetTerrainHeightRect(rect.ix0, rect.iz0, rect.columns, rect.rows, values.data());
  }
}
