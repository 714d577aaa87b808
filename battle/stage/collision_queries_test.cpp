#include "battle/stage/collision_queries.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "battle/stage/stage_test_files.h"
#include "battle/stage/terrain_grid.h"
#include "core/game_memory.h"

namespace stage_testing {
namespace {

// A flat terrain of 40 x 40 cells (20000 units) at height -300 and the sections of each test.
// Mesh 0 is a floor 1000 square at local y 0, mesh 1 a wall facing -x at local x 0 (z 0..1000,
// y -1000..0).
class CollisionQueries : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    spec.meshes = {{Floor(0, 0, 1000, 1000, 0)}, {WallX(0, 0, 1000, -1000, 0, true)}};
  }
  void TearDown() override { bound.Release(); }
  void Bind() {
    ASSERT_TRUE(bound.Bind(
        {spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(), spec.Section9()}));
  }
  void SetTerrainHeight(float h) {
    for (TerrainVertex& v : terrain.terrain.vertices) v.height = h;
  }

  PlacedTerrain terrain{FlatTerrain(40, 40, -300.0f)};
  CollisionSpec spec;
  BoundCollision bound;
};

TEST_F(CollisionQueries, GroundIsTheHighestSurfaceAboveTheZeroPlane) {
  spec.props = {{{Part(0, 1000, -300, 1000)}},   // as high as the terrain
                {{Part(0, 3000, -500, 1000)}}};  // above it
  spec.ground = {{Floor(5000, 5000, 6000, 6000, -700)}};
  Bind();
  // The ground mesh stands where the vertex says the height field is not the ground.
  terrain.terrain.At(11, 11).groundFlags = 0;
  terrain.terrain.At(2, 30).groundFlags = 0;
  struct Case {
    Vec4 p;
    float terrainHeight, height;
    int prop;  // -1 none
  } cases[] = {
      {{500, -9000, 500, 1}, -300, -300, -1},
      {{500, -9000, 500, 1}, 200, 0, -1},       // terrain under the zero plane
      {{1500, -9000, 1500, 1}, -300, -300, 0},  // a tie keeps the prop, tested first
      {{3500, -9000, 1500, 1}, -300, -500, 1},
      {{3500, -400, 1500, 1}, -300, -300, -1},   // under the prop's floor
      {{5500, -9000, 5500, 1}, -300, -700, -1},  // ground mesh
      {{1200, -9000, 15200, 1}, -300, 0, -1},    // neither
      {{170000, -9000, 500, 1}, -300, 0, -1},    // outside the grid
  };
  for (const Case& c : cases) {
    SetTerrainHeight(c.terrainHeight);
    terrain.terrain.At(11, 11).groundFlags = 0;
    terrain.terrain.At(2, 30).groundFlags = 0;
    Vec4 n{9, 9, 9, 9};
    StageProp* prop = reinterpret_cast<StageProp*>(&n);
    EXPECT_FLOAT_EQ(QueryGroundBelow(c.p, &n, &prop), c.height) << c.p.x << " " << c.p.y;
    EXPECT_EQ(prop, c.prop < 0 ? nullptr : bound.Prop(static_cast<std::size_t>(c.prop))) << c.p.x;
    if (c.height < 0) {
      EXPECT_FLOAT_EQ(n.y, -1.0f) << c.p.x;
    }
    EXPECT_FLOAT_EQ(GetGroundHeight(c.p), c.height);
  }
}

// A part face's normal leaves every query as stored (w 0), turned by the part's matrix
// without its translation.
TEST_F(CollisionQueries, PartFaceNormalsKeepTheirStoredW) {
  CollisionPartSpec turned = Part(1, 2000, 0, 0, kClass1);
  turned.matrix = MatrixRotationY(kPi);  // the wall faces +x at x 2000
  turned.matrix.m[3][0] = 2000;
  spec.props = {{{Part(0, 1000, -500, 1000, kClass1)}}, {{turned}}};
  Bind();
  const Vec4 east{2500, -500, -500, 1}, west{1500, -500, -500, 1};
  struct Case {
    const char* query;
    std::function<bool(Vec4*)> run;
    Vec4 normal;
  };
  const Case cases[] = {
      {"ground",
       [](Vec4* n) {
         return GetGroundHeightAndNormal({1500, -9000, 1500, 1}, n) < -400;
       },
       {0, -1, 0, 0}},
      {"solid",
       [&](Vec4* n) {
         Vec4 h;
         return IntersectStageSolid(east, west, &h, n) == 1;
       },
       {1, 0, 0, 0}},
      {"hard",
       [&](Vec4* n) {
         Vec4 h;
         return IntersectStageHard(east, west, &h, n) == 1;
       },
       {1, 0, 0, 0}},
      {"camera",
       [&](Vec4* n) {
         Vec4 h;
         return CastCollisionSegment(0, east, west, &h, n) > 0;
       },
       {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec4 n{9, 9, 9, 9};
    ASSERT_TRUE(c.run(&n)) << c.query;
    EXPECT_NEAR(n.x, c.normal.x, 1e-6f) << c.query;
    EXPECT_NEAR(n.y, c.normal.y, 1e-6f) << c.query;
    EXPECT_NEAR(n.z, c.normal.z, 1e-6f) << c.query;
    EXPECT_EQ(n.w, 0.0f) << c.query;
  }
}

// However many props one cell lists, each is tested once and the highest wins.
TEST_F(CollisionQueries, ACrowdedCellKeepsEveryProp) {
  for (int i = 0; i < 400; ++i)
    spec.props.push_back({{Part(0, 1000, -400.0f - static_cast<float>(i), 1000)}});
  spec.extraPropCells = {{0, 0, 399}, {0, 0, 5}};
  Bind();
  StageProp* prop = nullptr;
  EXPECT_FLOAT_EQ(QueryGroundBelow({1500, -9000, 1500, 1}, nullptr, &prop), -799.0f);
  EXPECT_EQ(prop, bound.Prop(399));
  EXPECT_FLOAT_EQ(GetGroundHeightForCamera({1500, -9000, 1500, 1}), -300.0f);
}

TEST_F(CollisionQueries, TheCameraStandsOnClassOnePartsOnly) {
  spec.props = {{{Part(0, 1000, -800, 1000), Part(0, 1000, -600, 1000, kClass1)}},
                {{Part(0, 3000, -800, 1000)}}};
  Bind();
  EXPECT_FLOAT_EQ(GetGroundHeightForCamera({1500, -9000, 1500, 1}), -600.0f);
  EXPECT_FLOAT_EQ(GetGroundHeight({1500, -9000, 1500, 1}), -800.0f);
  EXPECT_FLOAT_EQ(GetGroundHeightForCamera({3500, -9000, 1500, 1}), -300.0f);
  EXPECT_FLOAT_EQ(GetGroundHeightForCamera({200000, -9000, 1500, 1}), 0.0f);
}

// The nearest hit by squared distance wins; nothing is found by a segment that reaches cell 50,
// not even the terrain.
TEST_F(CollisionQueries, SegmentsKeepTheNearestHit) {
  spec.props = {{{Part(1, 2000, 0, 0)}}, {{Part(1, 1500, 0, 0, kClass1)}}};
  spec.ground = {{WallX(1800, 0, 1000, -1000, 0, true)}};
  Bind();
  Vec4 hit{}, n{};
  ASSERT_EQ(IntersectStageSolid({1000, -500, 500, 1}, {3000, -500, 500, 1}, &hit, &n), 1);
  EXPECT_FLOAT_EQ(hit.x, 1500.0f);
  ASSERT_EQ(IntersectStageSolid({1600, -500, 500, 1}, {3000, -500, 500, 1}, &hit, &n), 1);
  EXPECT_FLOAT_EQ(hit.x, 1800.0f);  // the ground mesh
  EXPECT_FLOAT_EQ(n.x, -1.0f);
  ASSERT_EQ(IntersectStageHard({1600, -500, 500, 1}, {3000, -500, 500, 1}, &hit, &n), 1);
  EXPECT_FLOAT_EQ(hit.x, 1800.0f);  // hard: the class-0 prop at 2000 is not tested anyway
  ASSERT_EQ(IntersectStageHard({1900, -500, 500, 1}, {3000, -500, 500, 1}, &hit, &n), 0);
  // Down into the terrain.
  ASSERT_EQ(IntersectStageSolid({500, -1000, 500, 1}, {500, 1000, 500, 1}, &hit, &n), 1);
  EXPECT_FLOAT_EQ(hit.y, -300.0f);
  Vec4 out{};
  EXPECT_EQ(IsStageSegmentBlocked({1000, -500, 500, 1}, {3000, -500, 500, 1}, &out), 1);
  EXPECT_FLOAT_EQ(out.x, 1500.0f);

  // Across the terrain to x 159999 and to x 160000.
  EXPECT_EQ(IntersectStageSolid({500, -1000, 5000, 1}, {159999, 1000, 5000, 1}, &hit, &n), 1);
  EXPECT_EQ(IntersectStageSolid({500, -1000, 5000, 1}, {160000, 1000, 5000, 1}, &hit, &n), 0);
  EXPECT_EQ(CastCollisionSegment(0, {500, -1000, 5000, 1}, {160000, 1000, 5000, 1}, &hit, &n), 0);
}

// A prop found on a segment is the first in visiting order (cells by x, then z), not the
// nearest.
TEST_F(CollisionQueries, FindPropOnSegmentTakesTheFirstVisited) {
  spec.meshes.push_back({WallX(0, 0, 1000, -1000, 0, false)});  // mesh 2 faces +x
  spec.props = {{{Part(2, 5000, 0, 0)}}, {{Part(2, 1500, 0, 0)}}};
  Bind();
  // Toward -x: the wall at 5000 (cell 1) is the nearer, the one at 1500 (cell 0) is visited
  // first.
  const Vec4 p0{6000, -500, 500, 1}, p1{1000, -500, 500, 1};
  EXPECT_EQ(FindPropOnSegment(p0, p1), bound.Prop(1));
  Vec4 hit{}, n{};
  ASSERT_EQ(IntersectStageSolid(p0, p1, &hit, &n), 1);
  EXPECT_FLOAT_EQ(hit.x, 5000.0f);
  EXPECT_EQ(FindPropOnSegment(p0, {5500, -500, 500, 1}), nullptr);
  EXPECT_EQ(FindPropOnSegment(p1, p0), nullptr);  // from behind
}

// Class-0 walls fade for the camera and let it pass; class-1 walls block and count. A prop
// listed in two cells counts once.
TEST_F(CollisionQueries, TheCameraCastFadesWallsItMayLookThrough) {
  spec.props = {{{Part(1, 2000, 0, 0)}}, {{Part(1, 2500, 0, 0, kClass1)}}};
  spec.extraPropCells = {{1, 0, 1}};
  Bind();
  Vec4 hit{}, n{};
  EXPECT_EQ(CastCollisionSegment(0, {1000, -500, 500, 1}, {2200, -500, 500, 1}, &hit, &n), 0);
  EXPECT_EQ(bound.Part(0, 0)->alphaA, 112);
  EXPECT_EQ(bound.Part(0, 0)->alphaB, 128);
  EXPECT_EQ(GetSeeThroughSlot(0), bound.Part(0, 0));
  ASSERT_EQ(CastCollisionSegment(2, {1000, -500, 500, 1}, {3400, -500, 500, 1}, &hit, &n), 1);
  EXPECT_FLOAT_EQ(hit.x, 2500.0f);
  EXPECT_EQ(bound.Part(0, 0)->alphaB, 112);  // camera 2 fades alpha B
  EXPECT_EQ(bound.Part(1, 0)->alphaA, 128);
  EXPECT_EQ(GetSeeThroughSlot(1), nullptr);
  // Into the terrain as well: the wall and the terrain.
  EXPECT_EQ(CastCollisionSegment(1, {1000, -500, 500, 1}, {3400, 100, 500, 1}, &hit, &n), 2);
  EXPECT_FLOAT_EQ(hit.x, 1800.0f);  // the terrain, nearer than the wall
  EXPECT_EQ(bound.Part(0, 0)->alphaA, 96);

  // The floor of the fade is 32.
  for (int i = 0; i < 10; ++i) FadeSeeThroughWall(bound.Part(0, 0), 0);
  EXPECT_EQ(bound.Part(0, 0)->alphaA, 32);
}

TEST_F(CollisionQueries, AFifthFadedWallEvictsTheFirst) {
  for (int i = 0; i < 5; ++i) spec.props.push_back({{Part(1, 2000.0f + 100 * i, 0, 0)}});
  Bind();
  Vec4 hit{}, n{};
  EXPECT_EQ(CastCollisionSegment(0, {1000, -500, 500, 1}, {3000, -500, 500, 1}, &hit, &n), 0);
  EXPECT_EQ(GetSeeThroughSlot(0), bound.Part(4, 0));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(GetSeeThroughSlot(i), bound.Part(i, 0));
  EXPECT_EQ(bound.Part(0, 0)->alphaA, 128);
  EXPECT_EQ(bound.Part(0, 0)->alphaB, 128);
  EXPECT_EQ(bound.Part(4, 0)->alphaA, 112);
}

TEST_F(CollisionQueries, FadedWallsComeBackFourAStep) {
  spec.props = {{{Part(1, 2000, 0, 0)}}, {{Part(1, 2100, 0, 0)}}};
  Bind();
  StagePropPart* a = bound.Part(0, 0);
  StagePropPart* b = bound.Part(1, 0);
  FadeSeeThroughWall(a, 0);
  b->alphaA = 124;
  b->alphaB = 100;
  FadeSeeThroughWall(b, 1);
  EXPECT_EQ(b->alphaA, 108);
  for (int tick = 1; tick <= 4; ++tick) {
    RestoreSeeThroughWalls();
    EXPECT_EQ(a->alphaA, 112 + 4 * tick);
    EXPECT_EQ(GetSeeThroughSlot(0), a) << tick;
  }
  EXPECT_EQ(a->alphaB, 128);
  RestoreSeeThroughWalls();
  EXPECT_EQ(GetSeeThroughSlot(0), nullptr);
  EXPECT_EQ(a->alphaA, 128);
  // Both alphas rise together; the slot empties once both are back.
  EXPECT_EQ(b->alphaA, 128);
  EXPECT_EQ(b->alphaB, 120);
  RestoreSeeThroughWalls();
  RestoreSeeThroughWalls();
  EXPECT_EQ(b->alphaB, 128);
  EXPECT_EQ(GetSeeThroughSlot(1), b);
  RestoreSeeThroughWalls();
  EXPECT_EQ(GetSeeThroughSlot(1), nullptr);
}

// A footprint blocks the sight of a segment that enters it; walls and marked walls also test
// the terrain's wall tiles, barriers do not.
TEST_F(CollisionQueries, SightSegmentsAreBlockedByFootprintsTheyEnter) {
  CollisionPartSpec wall = Part(0, 3000, 0, 3000, kPartSightWall);
  CollisionPartSpec marked = Part(0, 6000, 0, 3000, kPartSightWall | kPartMarkedWall);
  CollisionPartSpec barrier = Part(0, 9000, 0, 3000, kPartBarrier);
  CollisionPartSpec unseen = Part(0, 12000, 0, 3000, kPartSightWall | kClass3);
  spec.props = {{{wall}}, {{marked}}, {{barrier}}, {{unseen}}};
  Bind();
  struct Case {
    float x0, x1;
    bool walls, marked, barriers;
  } cases[] = {
      {2000, 3500, true, false, false},   // into the wall
      {3500, 5000, false, false, false},  // out of it
      {2000, 5000, true, false, false},   // through it
      {5000, 6500, true, true, false},    // a marked wall is a wall too
      {8000, 9500, false, false, true},
      {11000, 12500, false, false, false},  // class 3 never blocks
  };
  for (const Case& c : cases) {
    const Vec4 p0{c.x0, 0, 3500, 1}, p1{c.x1, 0, 3500, 1};
    EXPECT_EQ(IsSegmentBlockedByWalls(p0, p1), c.walls) << c.x0;
    EXPECT_EQ(IsSegmentBlockedByMarkedWalls(p0, p1), c.marked) << c.x0;
    EXPECT_EQ(IsSegmentBlockedByBarriers(p0, p1), c.barriers) << c.x0;
  }
  // A wall tile of the terrain.
  terrain.terrain.At(30, 30).groundFlags = 0x81;
  const Vec4 p0{14000, 0, 15250, 1}, p1{16000, 0, 15250, 1};
  EXPECT_TRUE(IsSegmentBlockedByWalls(p0, p1));
  EXPECT_TRUE(IsSegmentBlockedByMarkedWalls(p0, p1));
  EXPECT_FALSE(IsSegmentBlockedByBarriers(p0, p1));
  EXPECT_FALSE(IsSegmentBlockedByWalls(p0, {160000, 0, 15250, 1}));  // past the grid
}

}  // namespace
}  // namespace stage_testing
