#include "battle/stage/map_movement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_test_files.h"
#include "core/game_memory.h"

namespace stage_testing {
namespace {

// A flat terrain at height 0 (40 x 40 cells) under the sections of each case.
class MapMovement : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateGameHeaps(), S_OK); }
  void TearDown() override { bound.Release(); }
  void Bind(const CollisionSpec& spec) {
    ASSERT_TRUE(bound.Bind(
        {spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(), spec.Section9()}));
  }

  PlacedTerrain terrain{FlatTerrain(40, 40, 0.0f)};
  BoundCollision bound;
};

// Walls of one prop: meshes in world space through identity parts.
CollisionSpec Walls(std::vector<CollisionFaceSpec> faces, std::uint32_t flags = 0) {
  CollisionSpec spec;
  CollisionPropSpec prop;
  for (auto& f : faces) {
    prop.parts.push_back(Part(static_cast<int>(spec.meshes.size()), flags));
    spec.meshes.push_back({f});
  }
  spec.props = {prop};
  return spec;
}

TEST_F(MapMovement, MovesAgainstWalls) {
  const Vec4 from{900, -100, 1000, 7};
  const float len = 300, r = 50;
  const Vec4 d{0.5f, 0, 0.8660254f, 0};  // d . (-1, 0, 0) = -0.5
  const Vec4 to{from.x + d.x * len, from.y, from.z + d.z * len, 7};
  const CollisionFaceSpec wall = WallX(1000, 0, 3000, -1000, 0, true);

  // The slide along the wall is len x cos(-0.5), not the projected len x 0.866.
  Bind(Walls({wall}));
  Vec4 at{};
  int reason = -1;
  ASSERT_EQ(MoveWithCollision(from, to, r, 0, 0, &at, &reason), 1);
  EXPECT_FLOAT_EQ(at.x, from.x);
  EXPECT_NEAR((at.z - from.z) / len, 0.87758f, 1e-4f);
  EXPECT_EQ(at.w, 7.0f);
  EXPECT_EQ(reason, kBlockedBySolid);
  // The simpler move slides the whole length.
  ASSERT_EQ(MoveWithSlide(from, to, r, 0, 0, &at, &reason), 1);
  EXPECT_NEAR(at.z - from.z, len, 1e-3f);

  // A slide blocked too ends where the move started.
  Bind(Walls({wall, WallZ(1200, 0, 3000, -1000, 0, true)}));
  ASSERT_EQ(MoveWithCollision(from, to, r, 0, 0, &at, &reason), 1);
  EXPECT_EQ(at.x, from.x);
  EXPECT_EQ(at.z, from.z);
  ASSERT_EQ(MoveWithSlide(from, to, r, 0, 0, &at, &reason), 1);
  EXPECT_EQ(at.z, from.z);

  // Mode 3 leaves class-0 walls out; class-1 walls block in every mode.
  Bind(Walls({wall}));
  EXPECT_EQ(MoveWithCollision(from, to, r, 0, kMoveModeHard, &at, &reason), 0);
  Bind(Walls({wall}, kClass1));
  EXPECT_EQ(MoveWithCollision(from, to, r, 0, kMoveModeHard, &at, &reason), 1);
  // A free move.
  EXPECT_EQ(MoveWithCollision(from, {from.x - 100, from.y, from.z, 1}, r, 0, 0, &at, &reason), 0);
}

TEST_F(MapMovement, AMoveOfNoLengthKeepsItsStart) {
  terrain.terrain.At(2, 2).groundFlags = 0x81;  // a solid tile around the mover
  const Vec4 from{1250, -100, 1250, 1};
  Vec4 at{};
  int reason = -1;
  ASSERT_EQ(MoveWithCollision(from, from, 50, 0, 0, &at, &reason), 1);
  EXPECT_EQ(at.x, from.x);
  EXPECT_EQ(at.y, from.y);
  EXPECT_EQ(at.z, from.z);
}

// Nothing ahead, but a wall within r diagonally on each side: the mover stays where it was.
// With one of them, it is pushed off that wall.
TEST_F(MapMovement, SideProbesHoldTheMoverBetweenTwoWalls) {
  const Vec4 from{1000, -100, 1000, 1}, to{1000, -100, 1100, 1};
  const CollisionFaceSpec left = WallZ(1150, 1040, 1200, -1000, 0, true);
  const CollisionFaceSpec right = WallZ(1150, 800, 960, -1000, 0, true);
  Bind(Walls({left, right}));
  Vec4 at{};
  int reason = -1;
  ASSERT_EQ(MoveWithCollision(from, to, 100, 0, 0, &at, &reason), 1);
  EXPECT_EQ(at.x, from.x);
  EXPECT_EQ(at.z, from.z);

  Bind(Walls({left}));
  ASSERT_EQ(MoveWithCollision(from, to, 100, 0, 0, &at, &reason), 1);
  // Off the wall's normal (0, 0, -1) by (r - 70.7) x cos(d . m) = 29.3 x cos(-1).
  EXPECT_NEAR(at.z, 1100.0f - (100.0f - 70.7107f) * std::cos(-1.0f), 1e-2f);
  EXPECT_EQ(at.x, 1000.0f);
}

TEST_F(MapMovement, AHitSurfaceFacingDownIsAnOverhang) {
  // A ceiling at y -300 over the mover, which moves up and along.
  CollisionFaceSpec ceiling = Floor(0, 0, 3000, 3000, -300);
  std::reverse(ceiling.begin(), ceiling.end());
  Bind(Walls({ceiling}));
  const Vec4 from{1000, -100, 1000, 1}, to{1010, -400, 1000, 1};
  Vec4 at{};
  int reason = -1;
  ASSERT_EQ(MoveWithSlide(from, to, 50, 0, 0, &at, &reason), 1);
  EXPECT_EQ(reason, kBlockedOverhang);
  ASSERT_EQ(MoveWithCollision(from, to, 50, 0, 0, &at, &reason), 1);
  EXPECT_EQ(reason, kBlockedOverhang);

  // A move downward through a floor is tested level: not blocked.
  Bind(Walls({Floor(0, 0, 3000, 3000, -50)}));
  const Vec4 down{1010, 500, 1000, 1};
  Vec4 n{};
  EXPECT_EQ(TestMoveBlocked(from, down, 0, 0, &n, &reason), 1);
  EXPECT_EQ(MoveWithSlide(from, down, 50, 0, 0, &at, &reason), 0);
}

// Boundary lines: class by the sign of the start's y; crossed from the front only; class 1
// for modes above 0, class 2 with the line flag.
TEST_F(MapMovement, BoundaryLinesBlockByClassModeAndSide) {
  CollisionSpec spec;
  spec.lines = {{{5000, 1, 5000, 1}, {6000, 1, 5000, 1}},
                {{5000, -1, 8000, 1}, {6000, -1, 8000, 1}},
                {{5000, 0, 11000, 1}, {6000, 0, 11000, 1}}};
  Bind(spec);
  struct Case {
    float z0, z1;
    int lineFlag, mode, blocked, reason;
  } cases[] = {
      {5100, 4900, 0, 1, 1, kBlockedByLine1},  // class 1 from the front
      {5100, 4900, 0, 0, 0, 0},                // not with mode 0
      {4900, 5100, 0, 1, 0, 0},                // never from the back
      {5100, 4900, 1, 3, 1, kBlockedByLine1},
      {8100, 7900, 0, 1, 0, 0},  // class 2 needs the flag
      {8100, 7900, 1, 0, 1, kBlockedByLine2},
      {11100, 10900, 1, 1, 0, 0},  // start y 0: never
  };
  for (const Case& c : cases) {
    const Vec4 p0{5500, -100, c.z0, 1}, p1{5500, -100, c.z1, 1};
    Vec4 n{};
    int reason = -1;
    EXPECT_EQ(TestMoveBlocked(p0, p1, c.lineFlag, c.mode, &n, &reason), c.blocked) << c.z0;
    if (c.blocked) {
      EXPECT_EQ(reason, c.reason) << c.z0;
      EXPECT_FLOAT_EQ(n.z, -1.0f) << c.z0;  // toward the side entered
    }
    // Both moves pass the line's reason on.
    for (auto move : {MoveWithSlide, MoveWithCollision}) {
      Vec4 at{};
      reason = -1;
      EXPECT_EQ(move(p0, p1, 50, c.lineFlag, c.mode, &at, &reason), c.blocked) << c.z0;
      if (c.blocked) {
        EXPECT_EQ(reason, c.reason) << c.z0;
      }
    }
  }
  EXPECT_TRUE(IsSegmentCrossingBoundary({5500, 0, 5100, 1}, {5500, 0, 4900, 1}));
  EXPECT_TRUE(IsSegmentBlockedByObjects({5500, 0, 5100, 1}, {5500, 0, 4900, 1}));
  EXPECT_FALSE(IsSegmentBlockedByObjects({5500, 0, 5100, 1}, {5500, 0, 160000, 1}));
}

}  // namespace
}  // namespace stage_testing
