/*
 * Checks the terrain queries, the ground and wall segment tests and the height patches against a
 * small hand-made terrain. The fixture points the stage globals at its own Terrain, so the
 * functions under test read that object as the loaded stage. A test calls Place to move or refresh
 * the grid, edits vertices through terrain.At with indices relative to the placed corner, then
 * queries with absolute cell indices or world points. TearDown clears the globals and the game
 * tables, so no test leaves state to the next.
 */
#include "battle/stage/terrain_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "battle/stage/stage_test_files.h"
#include "core/game_tables.h"

namespace {

using stage_testing::Terrain;

// A terrain of 3 x 3 cells (4 x 4 vertices) placed as the loaded stage's.
class TerrainGrid : public testing::Test {
 protected:
  void SetUp() override { Place(0, 0); }
  void TearDown() override {
    g_StageHeader = nullptr;
    g_TerrainVertices = nullptr;
    g_TerrainVertexCount = 0;
    ShutdownGameTables();
  }
  void Place(std::int32_t x0, std::int32_t z0) {
    // A fresh Terrain drops earlier edits to heights and kinds, and its vertex storage may lie
    // elsewhere, so the global pointers have to be set again after the assignment.
    terrain = Terrain(3, 3, x0, z0);
    g_StageHeader = &terrain.header;
    g_TerrainVertices = terrain.vertices.data();
    g_TerrainVertexCount = static_cast<std::uint32_t>(terrain.vertices.size());
  }
  void SetKind(int ix, int iz, std::uint8_t kind, bool ground = true) {
    // 0x80 is kTerrainGroundBit, sharing the byte with the wall kind: kind 1 with ground stores
    // 0x81.
    terrain.At(ix, iz).groundFlags = static_cast<std::uint8_t>(kind | (ground ? 0x80 : 0));
  }
  static Vec4 P(float x, float y, float z) { return {x, y, z, 1.0f}; }
  // Normalised cross product of (b - a) and (c - a). The corner order decides the sign: the
  // callers list corners so that y comes out negative, which is up here.
  static Vec4 UnitNormal(Vec4 a, Vec4 b, Vec4 c) {
    const Vec4 u{b.x - a.x, b.y - a.y, b.z - a.z, 0}, v{c.x - a.x, c.y - a.y, c.z - a.z, 0};
    Vec4 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0};
    const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / l, n.y / l, n.z / l, 0};
  }

  Terrain terrain{3, 3};
};

TEST_F(TerrainGrid, VertexQueriesAnswerTheirDefaultsOutsideTheGrid) {
  Place(2, 1);
  // At counts from the placed corner (2, 1): At(0, 0) is cell (2, 1), and At(3, 3) is the last
  // vertex, cell (5, 4).
  terrain.At(0, 0).height = -50.0f;
  terrain.At(0, 0).attribute = 0x70;
  terrain.At(3, 3).groundFlags = 4;
  EXPECT_EQ(GetTerrainHeight(2, 1), -50.0f);
  EXPECT_EQ(GetTerrainWallKind(5, 4), 4u);
  EXPECT_EQ(IsTerrainGroundCell(5, 4), 0u);
  EXPECT_EQ(IsTerrainGroundCell(3, 1), 1u);
  // One step past each side of the grid, whose vertices span x 2 to 5 and z 1 to 4.
  for (auto [ix, iz] : {std::pair{1, 1}, {2, 0}, {6, 1}, {2, 5}}) {
    EXPECT_EQ(GetTerrainVertex(ix, iz), nullptr);
    EXPECT_EQ(GetTerrainHeight(ix, iz), 0.0f);
    EXPECT_EQ(GetTerrainWallKind(ix, iz), 1u);
    EXPECT_EQ(IsTerrainGroundCell(ix, iz), 1u);
  }
  Vec4 v;
  GetTerrainVertexPosition(2, 1, &v);
  EXPECT_EQ(v.x, 1000.0f);
  EXPECT_EQ(v.y, -50.0f);
  EXPECT_EQ(v.z, 500.0f);
  EXPECT_EQ(v.w, 1.0f);
  // 1100 / 500 = 2.2 and 999 / 500 = 1.998 truncate to cell (2, 1).
  EXPECT_EQ(GetTerrainAttributeAt(P(1100, 0, 999)), 0x70u);
  // Negative coordinates are not clamped: -600 is cell -1, outside; the collision cell is 0.
  Place(-1, 0);
  terrain.At(0, 0).attribute = 7;
  terrain.At(1, 0).attribute = 9;
  EXPECT_EQ(GetTerrainAttributeAt(P(-600, 0, 0)), 7u);
  EXPECT_EQ(GetTerrainAttributeAt(P(-100, 0, 0)), 9u);  // truncated toward zero
  EXPECT_EQ(TerrainCellOf(-600.0f), 0);
  // A NaN coordinate belongs to no cell, and converting it to an integer is undefined in C++, so
  // the query has to answer its default.
  EXPECT_EQ(GetTerrainAttributeAt(P(std::nanf(""), 0, 0)), 0u);
}

// Triangle A below the diagonal from (ix, iz + 1) to (ix + 1, iz), triangle B from it on.
TEST_F(TerrainGrid, HeightInACellFollowsItsTwoTriangles) {
  terrain.At(0, 0).height = -100;
  terrain.At(1, 0).height = -200;
  terrain.At(0, 1).height = -300;
  terrain.At(1, 1).height = -1000;
  Vec4 n;
  // Triangle A: -100 + 0.2 * (-100) + 0.2 * (-200) = -160.
  EXPECT_NEAR(GetTerrainHeightInCell(0, 0, P(100, 0, 100), &n), -160.0f, 0.01f);
  const Vec4 a = UnitNormal(P(0, -100, 0), P(500, -200, 0), P(0, -300, 500));
  EXPECT_NEAR(n.x, a.x, 1e-6f);
  EXPECT_NEAR(n.z, a.z, 1e-6f);
  EXPECT_LT(n.y, 0.0f);  // up
  // Triangle B, measured from its far corner: -1000 + 0.2 * 700 + 0.2 * 800 = -700.
  EXPECT_NEAR(GetTerrainHeightInCell(0, 0, P(400, 0, 400), &n), -700.0f, 0.01f);
  // On the diagonal: triangle B's normal.
  const Vec4 b = UnitNormal(P(500, -200, 0), P(500, -1000, 500), P(0, -300, 500));
  // Both triangles give the same height on their shared edge, so only the normal shows which one
  // was chosen.
  GetTerrainHeightInCell(0, 0, P(250, 0, 250), &n);
  EXPECT_NEAR(n.x, b.x, 1e-6f);
  EXPECT_NEAR(n.y, b.y, 1e-6f);
  EXPECT_NEAR(n.z, b.z, 1e-6f);
  EXPECT_EQ(n.w, 0.0f);
  // Vertices outside the grid count as height 0: cell (3, 3) is flat there.
  EXPECT_EQ(GetTerrainHeightInCell(3, 3, P(1600, 0, 1600), &n), 0.0f);
}

TEST_F(TerrainGrid, SegmentsHitTheGroundFromAboveOnly) {
  for (int x = 0; x < 4; ++x)
    for (int z = 0; z < 4; ++z) terrain.At(x, z).height = -100.0f;
  SetKind(1, 0, 1, false);  // not ground: no hit, but its wall stands
  // The ground lies at y -100 and y grows downward, so a segment from -500 to 500 descends through
  // it. The last case has no length and still counts, because a point on the plane is accepted at
  // both ends.
  struct Case {
    Vec4 p0, p1;
    int result;
    const char* what;
  } cases[] = {
      {P(300, -500, 300), P(300, 500, 300), 1, "from above"},
      {P(300, 500, 300), P(300, -500, 300), 0, "from below"},
      {P(300, -500, 300), P(400, -200, 300), 0, "above every corner"},
      {P(750, -500, 250), P(750, 500, 250), 0, "cell without ground"},
      {P(300, -100, 300), P(300, -100, 300), 1, "on the surface"},
  };
  for (const Case& c : cases) {
    Vec4 hit{}, normal{};
    EXPECT_EQ(IntersectTerrainSegment(c.p0, c.p1, &hit, &normal), c.result) << c.what;
    if (c.result) {
      EXPECT_NEAR(hit.y, -100.0f, 1e-3f) << c.what;
      EXPECT_NEAR(normal.y, -1.0f, 1e-6f) << c.what;
      EXPECT_EQ(normal.w, 0.0f);
    }
  }
  Vec4 normal{};
  EXPECT_EQ(TestTerrainWalls(P(600, 0, 250), P(900, 0, 250), &normal), 0);  // inside the tile
  // Tile (1, 0) spans x 500 to 1000, so this segment enters through its left edge, while the one
  // before starts and ends inside.
  EXPECT_EQ(TestTerrainWalls(P(250, 0, 250), P(750, 0, 250), &normal), 1);
  EXPECT_EQ(normal.x, -1.0f);
}

// Edges report where the segment enters the solid side and the edge is exposed; a segment on
// an edge's line reports it at once.
TEST_F(TerrainGrid, WallTilesReportTheirExposedEdges) {
  // The border cases rely on cells outside the grid answering wall kind 1: the segment crosses x
  // 2000 into cell 4, whose left edge is exposed only when cell 3 is not itself a wall. Diagonal
  // normals are expected unnormalised, as (1, 0, 1).
  struct Case {
    int ix, iz;
    std::uint8_t kind;
    int nx, nz;  // neighbour set to kind 1 (-9: none)
    Vec4 p0, p1;
    int result;
    Vec4 normal;
    const char* what;
  } cases[] = {
      {3, 1, 0, -9, 0, P(1750, 0, 750), P(2250, 0, 750), 1, {-1, 0, 0, 1}, "border, exposed"},
      {3, 1, 1, -9, 0, P(1750, 0, 750), P(2250, 0, 750), 0, {}, "border, covered"},
      {1, 1, 1, 0, 1, P(500, 0, 600), P(500, 0, 900), 1, {-1, 0, 0, 1}, "along an edge"},
      {1, 1, 1, -9, 0, P(250, 0, 750), P(750, 0, 750), 1, {-1, 0, 0, 1}, "left edge"},
      {1, 1, 1, 0, 1, P(250, 0, 750), P(750, 0, 750), 0, {}, "left edge, covered"},
      {1, 1, 2, -9, 0, P(900, 0, 900), P(600, 0, 600), 1, {1, 0, 1, 1}, "kind 2 diagonal"},
      {1, 1, 3, -9, 0, P(600, 0, 600), P(900, 0, 900), 1, {-1, 0, -1, 1}, "kind 3 diagonal"},
      {1, 1, 4, -9, 0, P(900, 0, 600), P(600, 0, 900), 1, {1, 0, -1, 1}, "kind 4 diagonal"},
      {1, 1, 5, -9, 0, P(600, 0, 900), P(900, 0, 600), 1, {-1, 0, 1, 1}, "kind 5 diagonal"},
      {1, 1, 1, -9, 0, P(750, 0, 250), P(750, 0, 750), 1, {0, 0, -1, 1}, "bottom edge"},
      {1, 1, 1, 1, 0, P(750, 0, 250), P(750, 0, 750), 0, {}, "bottom edge, covered"},
      {1, 1, 1, -9, 0, P(1, 0, 750), P(160000, 0, 750), 0, {}, "cell 320"},
  };
  for (const Case& c : cases) {
    // A new grid for each case, or the tiles set by earlier cases would still cover edges.
    Place(0, 0);
    SetKind(c.ix, c.iz, c.kind);
    if (c.nx != -9) SetKind(c.nx, c.nz, 1);
    Vec4 normal{};
    EXPECT_EQ(TestTerrainWalls(c.p0, c.p1, &normal), c.result) << c.what;
    if (c.result) {
      EXPECT_EQ(normal.x, c.normal.x) << c.what;
      EXPECT_EQ(normal.z, c.normal.z) << c.what;
    }
  }
  // Lying on the edge's line gives 0, distinct from the 1 of an entry and the -1 of no crossing.
  EXPECT_EQ(CrossTerrainEdge(P(500, 0, 1000), P(500, 0, 500), P(500, 0, 600), P(500, 0, 900)), 0);
  // Cell 320 at either end: the ground walk reports nothing either.
  Vec4 hit, normal;
  EXPECT_EQ(IntersectTerrainSegment(P(160000, -500, 0), P(0, 500, 0), &hit, &normal), 0);
  EXPECT_EQ(IntersectTerrainSegment(P(0, -500, 0), P(0, 500, 160000), &hit, &normal), 0);
}

TEST_F(TerrainGrid, HeightPatchesChangeOnlyExistingVertices) {
  const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Values run along x first, then z. A 3 x 3 rectangle at (2, 2) reaches past the last vertex (3,
  // 3), so just the values 1, 2, 4 and 5 land and the rest are dropped.
  SetTerrainHeightRect(2, 2, 3, 3, values);
  EXPECT_EQ(terrain.At(2, 2).height, 1.0f);
  EXPECT_EQ(terrain.At(3, 2).height, 2.0f);
  EXPECT_EQ(terrain.At(2, 3).height, 4.0f);
  EXPECT_EQ(terrain.At(3, 3).height, 5.0f);
  EXPECT_EQ(terrain.At(1, 1).height, 0.0f);

  // Map 7's first rectangle starts at (40, 65): the section gives its ten rows of 15.
  Place(52, 73);
  std::string text = "[terrain_height_patches]\n";
  for (int r = 0; r < 10; ++r) {
    text += "7 | 0 | " + std::to_string(r);
    // Each value encodes its own place: row 8, column 12 is written as -8012.5, so a misplaced row
    // or column shows in the height read back.
    for (int c = 0; c < 15; ++c) text += " | -" + std::to_string(1000 * r + c) + ".5";
    text += "\n";
  }
  ASSERT_TRUE(LoadGameTablesFromText(text));
  ApplyTerrainHeightPatches(17);  // not this map's rows
  EXPECT_EQ(terrain.At(0, 0).height, 0.0f);
  ApplyTerrainHeightPatches(7);
  // Vertex (52, 73) minus the rectangle's corner (40, 65) is column 12, row 8.
  EXPECT_EQ(terrain.At(0, 0).height, -8012.5f);  // row 8, column 12
  EXPECT_EQ(terrain.At(2, 1).height, -9014.5f);
  EXPECT_EQ(terrain.At(3, 0).height, 0.0f);  // column 15 is past the rectangle
  EXPECT_EQ(terrain.At(0, 2).height, 0.0f);  // row 10 too

  // A rectangle missing a row, or with a row of the wrong length, is left alone.
  for (const char* cut : {"7 | 0 | 9", "7 | 0 | 8"}) {
    Place(52, 73);
    std::string partial;
    // The text ends in a newline, so find succeeds for every line and next is set before the loop
    // step reads it.
    for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
      next = text.find('\n', at);
      const std::string line = text.substr(at, next - at);
      if (line.rfind(cut, 0) != 0) {
        partial += line + "\n";
      } else if (cut[8] == '8') {
        partial += line + " | 1\n";
      }
    }
    ASSERT_TRUE(LoadGameTablesFromText(partial));
    ApplyTerrainHeightPatches(7);
    EXPECT_EQ(terrain.At(0, 0).height, 0.0f) << cut;
  }
  ShutdownGameTables();
  // With the tables shut down there are no rows to take, and the call must leave the terrain as it
  // is.
  ApplyTerrainHeightPatches(7);
  EXPECT_EQ(terrain.At(0, 0).height, 0.0f);
}

}  // namespace
