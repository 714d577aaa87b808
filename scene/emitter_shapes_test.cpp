/*
 * Checks the shape functions on hand-built records: where samples fall, what measure is reported,
 * which points count as inside, and which records are refused. The fixture installs the row table
 * and seeds the generator before each test, then undoes both, so the tests do not depend on their
 * order. A test builds a ShapeRecord, binds it within a blob scope of its own, and then queries it
 * through the public functions. Some tests overwrite words of a bound record to imitate animation
 * or damage.
 */
#include "scene/emitter_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/random_numbers.h"
#include "scene/effect_expressions.h"

namespace {

constexpr float kPiF = 3.1415927f;

// A shape record in a word buffer that stands for its blob.
struct ShapeRecord {
  // The head takes 20 words (80 bytes): size, kind, stale flag, row address and 16 matrix floats.
  // Parameters start at word 20, so parameter 1 is word 21. The extra floats leave room for
  // derived values: a ball has 6 parameters and needs 11 floats, and gets 18.
  ShapeRecord(std::uint32_t kind, std::vector<float> params, const Mat4& placement, std::uint32_t extraFloats = 12)
      : words(20 + params.size() + extraFloats, 0) {
    words[0] = static_cast<std::uint32_t>(words.size() * 4);
    words[1] = kind;
    std::memcpy(&words[4], &placement, sizeof placement);
    if (!params.empty()) std::memcpy(&words[20], params.data(), params.size() * 4);
  }
  void* data() { return words.data(); }
  std::vector<std::uint32_t> words;
};

Mat4 Placed(float sx, float sy, float sz, float tx, float ty, float tz) {
  Mat4 m = MatrixScaling(sx, sy, sz);
  m.m[3][0] = tx;
  m.m[3][1] = ty;
  m.m[3][2] = tz;
  return m;
}

class EmitterShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallShapeOperationTable());
    // A fixed seed makes the statistical checks give the same result on every run.
    SeedRandom(11);
  }
  void TearDown() override {
    RemoveShapeOperationTable();
    SeedRandom(1);
  }
  // Binds inside its own blob.
  bool Bind(ShapeRecord& r) {
    // The scope is needed only while binding; later queries use the row address stored in the
    // record and do not look up the blob.
    EffectBlobScope scope(r.data(), r.words.size() * 4);
    return BindShape(r.data());
  }
};

TEST_F(EmitterShapes, FullBallSamplesInsideAndMeasuresItsVolume) {
  Mat4 placement = Placed(2, 1, 1, 10, 20, 30);
  ShapeRecord ball(kShapeSphereShellSector, {0, 3, 0, 6.2831855f, 0, kPiF}, placement);
  ASSERT_TRUE(Bind(ball));
  EXPECT_EQ(ShapeDimension(ball.data()), 3u);
  // The ball's 113.1 is doubled by the x scale of 2, giving about 226.2.
  EXPECT_NEAR(ShapeMeasure(ball.data()), 4.0f / 3.0f * kPiF * 27.0f * 2.0f, 0.05f);
  int innerHalf = 0, upper = 0;
  // With 4000 points the share expected to be 0.125 has a standard deviation near 0.005, so the
  // tolerance of 0.03 is wide enough for chance yet catches a radius drawn evenly, which would
  // give 0.5.
  const int n = 4000;
  std::vector<Vec4> points(n);
  SampleShapeMany(ball.data(), n, points.data());
  for (const Vec4& p : points) {
    // Undoes the placement, because ShapeContains takes local coordinates.
    float x = (p.x - 10) / 2, y = p.y - 20, z = p.z - 30;
    float r = std::sqrt(x * x + y * y + z * z);
    ASSERT_LE(r, 3.0001f);
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(ShapeContains(ball.data(), x, y, z), 1);
    innerHalf += r < 1.5f;
    upper += y > 0;
  }
  // Uniform in volume: an eighth within half the radius, half above the middle.
  EXPECT_NEAR(innerHalf / float(n), 0.125f, 0.03f);
  EXPECT_NEAR(upper / float(n), 0.5f, 0.05f);
}

TEST_F(EmitterShapes, ABallShrunkToNothingSamplesItsCentre) {
  // Radii an animation passes through on its way to 0: inner over outer is 0 / 0, x / 0 or too
  // large to cube.
  const float radii[][2] = {{0, 0}, {1, 0}, {-1, 0}, {1e20f, 1e-20f}};
  for (const auto& r : radii) {
    ShapeRecord ball(kShapeSphereShellSector, {r[0], r[1], 0, 6.2831855f, 0, kPiF},
                     Placed(2, 2, 2, 4, 5, 6));
    ASSERT_TRUE(Bind(ball));
    std::vector<Vec4> points(16);
    SampleShapeMany(ball.data(), 16, points.data());
    for (const Vec4& p : points) {
      EXPECT_EQ(p.x, 4.0f) << r[0] << " " << r[1];
      EXPECT_EQ(p.y, 5.0f);
      EXPECT_EQ(p.z, 6.0f);
      EXPECT_EQ(p.w, 1.0f);
    }
  }
  // Animated down to 0 and back, every sample stays finite and within the current radius.
  ShapeRecord ball(kShapeSphereShellSector, {0, 1, 0, 6.2831855f, 0, kPiF},
                   Placed(1, 1, 1, 0, 0, 0));
  ASSERT_TRUE(Bind(ball));
  for (float outer : {1.0f, 0.5f, 1e-30f, 0.0f, 0.25f}) {
    // Word 21 is the outer radius. Writing it does not mark the record stale, so PrepareShape has
    // to follow.
    std::memcpy(&ball.words[21], &outer, 4);
    PrepareShape(ball.data());
    Vec4 p;
    SampleShape(ball.data(), &p);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << outer;
    // For an outer radius of 0 the bound is 0 as well, so the sample must be exactly the centre.
    EXPECT_LE(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), outer * 1.0001f);
  }
}

TEST_F(EmitterShapes, BoxSamplesLieInsideItsHalfOpenExtent) {
  ShapeRecord box(kShapeBox, {2, 4, 6}, Placed(1, 1, 1, 5, 5, 5));
  ASSERT_TRUE(Bind(box));
  for (int i = 0; i < 500; ++i) {
    Vec4 p;
    SampleShape(box.data(), &p);
    float local[3] = {p.x - 5, p.y - 5, p.z - 5};
    const float size[3] = {2, 4, 6};
    for (int k = 0; k < 3; ++k) {
      // The lower face can be hit and the upper one cannot, as draws include 0 but not 1.
      ASSERT_GE(local[k], -size[k] / 2);
      ASSERT_LT(local[k], size[k] / 2);
    }
  }
  EXPECT_FLOAT_EQ(ShapeMeasure(box.data()), 48.0f);
  // Strict comparisons: a point on a face is outside.
  EXPECT_EQ(ShapeContains(box.data(), 1.0f, 0, 0), 0);
  EXPECT_EQ(ShapeContains(box.data(), 0.999f, 1.999f, -2.999f), 1);
}

TEST_F(EmitterShapes, PointKindIsThePlacementPosition) {
  ShapeRecord point(kShapePoint, {}, Placed(3, 3, 3, 1, 2, 3));
  ASSERT_TRUE(Bind(point));
  SeedRandom(5);
  Vec4 p[3];
  SampleShapeMany(point.data(), 3, p);
  for (const Vec4& v : p) {
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 1.0f);
  }
  SeedRandom(5);
  // The first number after seed 5. If sampling the point used up a draw, the later call would
  // return the second number instead.
  std::uint32_t next = NextRandomU32();
  SeedRandom(5);
  SampleShape(point.data(), &p[0]);
  EXPECT_EQ(NextRandomU32(), next);  // no draw
  EXPECT_EQ(ShapeMeasure(point.data()), 1.0f);
  EXPECT_EQ(ShapeDimension(point.data()), 0u);
  EXPECT_EQ(ShapeContains(point.data(), 0, 0, 0), 0);
}

TEST_F(EmitterShapes, SectorsOfHalfATurnNeedOneBoundaryTest) {
  // Azimuth from -pi/2 to pi/2: exactly pi wide, so one of the two tests suffices.
  ShapeRecord disc(kShapeDiscSector, {0, 10, -1.5707964f, 1.5707964f}, Placed(1, 1, 1, 0, 0, 0));
  ASSERT_TRUE(Bind(disc));
  EXPECT_EQ(ShapeContains(disc.data(), 1.0f, 0, 1.0f), 1);
  // The float 1.5707964 lies just past a quarter turn, so its tangent is about -2.29e7. The start
  // test asks for 1 <= 0.229 and fails; the end test asks for 1 >= -0.229 and holds.
  EXPECT_EQ(ShapeContains(disc.data(), 1.0f, 0, 1e-8f), 1);  // only the end test holds
  EXPECT_EQ(ShapeContains(disc.data(), 1.0f, 0, -1.0f), 0);
  // The squared distance 122 exceeds the outer 100, so the radius check refuses it before any
  // azimuth test.
  EXPECT_EQ(ShapeContains(disc.data(), 11.0f, 0, 1.0f), 0);
  // A narrower sector needs both: at -45 degrees only the end test holds.
  ShapeRecord narrow(kShapeDiscSector, {0, 10, 0, 1.4707964f}, Placed(1, 1, 1, 0, 0, 0));
  ASSERT_TRUE(Bind(narrow));
  EXPECT_EQ(ShapeContains(narrow.data(), -1.0f, 0, 1.0f), 0);
  EXPECT_EQ(ShapeContains(narrow.data(), 1.0f, 0, 1.0f), 1);
  // Azimuths far out of range end quickly.
  ShapeRecord far(kShapeDiscSector, {0, 10, -3e30f, 2e30f}, Placed(1, 1, 1, 0, 0, 0));
  ASSERT_TRUE(Bind(far));
  ShapeContains(far.data(), 1.0f, 0, 1.0f);
}

TEST_F(EmitterShapes, SurfacesAndCurvesSampleOnThemselves) {
  // Expected measures are worked out by hand for an unscaled placement. The cylinder shell with
  // radii 1 and 2 and height 3 has pi * (4 - 1) * 3, about 28.3.
  struct Case {
    std::uint32_t kind;
    std::vector<float> params;
    std::uint32_t dimension;
    float measure;
  } cases[] = {
      {kShapeSphereSurfaceSector, {2, 0, 6.2831855f, 0, kPiF}, 2, 4 * kPiF * 4},
      {kShapeRectangle, {2, 3}, 2, 6},
      {kShapeCylinderSide, {2, 0, 6.2831855f, 3}, 2, 2 * kPiF * 2 * 3},
      {kShapeArc, {2, 0, kPiF}, 1, 2 * kPiF},
      {kShapeSegment, {5}, 1, 5},
      {kShapeCylinderShellSector, {1, 2, 0, 6.2831855f, 3}, 3, kPiF * 3 * 3},
      {kShapeConeSurfaceSector, {0, 2, 0, 6.2831855f, kPiF / 4}, 2, std::sin(kPiF / 4) * kPiF * 4},
  };
  for (const Case& c : cases) {
    // With no scaling or offset, placed samples equal local ones and can go straight into
    // ShapeContains.
    ShapeRecord r(c.kind, c.params, Placed(1, 1, 1, 0, 0, 0));
    ASSERT_TRUE(Bind(r)) << c.kind;
    EXPECT_EQ(ShapeDimension(r.data()), c.dimension) << c.kind;
    EXPECT_NEAR(ShapeMeasure(r.data()), c.measure, 1e-3f * c.measure) << c.kind;
    for (int i = 0; i < 50; ++i) {
      Vec4 p;
      SampleShape(r.data(), &p);
      if (c.kind == kShapeSphereSurfaceSector) {
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2.0f, 1e-4f);
      }
      if (c.kind == kShapeCylinderSide || c.kind == kShapeArc) {
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 2.0f, 1e-4f);
      }
      if (c.kind == kShapeRectangle || c.kind == kShapeArc) {
        EXPECT_EQ(p.y, 0.0f);
      }
      if (c.kind == kShapeCylinderShellSector) {
        float r2 = p.x * p.x + p.z * p.z;
        // The slack covers rounding in the root, sine and cosine, which can put a sample slightly
        // off either radius.
        EXPECT_TRUE(r2 >= 1 - 1e-4f && r2 <= 4 + 1e-4f);
        EXPECT_EQ(ShapeContains(r.data(), p.x, p.y, p.z), 1);
      }
      if (c.kind == kShapeConeSurfaceSector) {  // on the cone of half-angle pi/4 about +y
        EXPECT_NEAR(p.y, std::sqrt(p.x * p.x + p.z * p.z), 1e-4f);
      }
    }
  }
}

TEST_F(EmitterShapes, PrepareFollowsParameterChanges) {
  ShapeRecord shell(kShapeSphereShellSector, {0, 1, 0, 6.2831855f, 0, kPiF}, Placed(1, 1, 1, 0, 0, 0));
  ASSERT_TRUE(Bind(shell));
  float before = ShapeMeasure(shell.data());
  float outer = 2.0f;
  std::memcpy(&shell.words[21], &outer, 4);  // an animation target writes, then prepares
  PrepareShape(shell.data());
  // Volume follows the cube of the outer radius when the inner one is 0, so doubling it gives 8
  // times as much.
  EXPECT_NEAR(ShapeMeasure(shell.data()), before * 8, 1e-3f);
}

TEST_F(EmitterShapes, BindingRefusesBadRecords) {
  // Kinds run from 0 to 10, so 11 is the first one outside the table.
  ShapeRecord unknown(11, {1, 1, 1}, Placed(1, 1, 1, 0, 0, 0));
  EXPECT_FALSE(Bind(unknown));
  // The record is 88 bytes long, while this kind needs 80 + 4 * 11 = 124.
  ShapeRecord small(kShapeSphereShellSector, {1, 2}, Placed(1, 1, 1, 0, 0, 0), 0);  // needs 11 floats
  EXPECT_FALSE(Bind(small));
  ShapeRecord overstated(kShapeBox, {1, 1, 1}, Placed(1, 1, 1, 0, 0, 0));
  // The scope in Bind still covers the real buffer, so the stated size ends 4 bytes beyond it.
  overstated.words[0] += 4;  // past its blob
  EXPECT_FALSE(Bind(overstated));
  ShapeRecord outside(kShapeBox, {1, 1, 1}, Placed(1, 1, 1, 0, 0, 0));
  EXPECT_FALSE(BindShape(outside.data()));  // in no blob
  Vec4 p;
  SampleShape(outside.data(), &p);
  EXPECT_EQ(p.w, 1.0f);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(ShapeMeasure(outside.data()), 0.0f);
  // A row of another kind written over a bound record is not used.
  ShapeRecord box(kShapeBox, {1, 1, 1}, Placed(1, 1, 1, 0, 0, 0));
  ASSERT_TRUE(Bind(box));
  // The record has 140 bytes, enough for the ball's 124, so the size check passes. It is the
  // mismatch between the box row and the new kind that makes BoundRow return null.
  box.words[1] = kShapeSphereShellSector;
  EXPECT_EQ(ShapeMeasure(box.data()), 0.0f);
}

}  // namespace
