/*
 * Checks the noise against values worked out directly from the permutation and the tables. The
 * fixture rebuilds both tables from seed 1 for each of its tests, so the contents are repeatable.
 * Most expectations sit on lattice points or whole periods, where the blend reduces to a few table
 * entries. The permutation and cube root tests need no tables and run without the fixture.
 */
#include "scene/lattice_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/random_numbers.h"

namespace {

class LatticeNoise : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come first, since a build does nothing while the flag is set. The value
    // table then takes the generator's first 256 numbers and the vector table the ones after them.
    ResetNoiseTables();
    SeedRandom(1);
    BuildNoiseValueTable();
    BuildNoiseVectorTable();
  }
  void TearDown() override {
    ResetNoiseTables();
    SeedRandom(1);
  }
};

TEST(NoisePermutation, IsAPermutationStartingWithThePublishedEntries) {
  const std::int32_t head[16] = {225, 155, 210, 108, 175, 199, 221, 144,
                                 203, 116, 70,  213, 69,  158, 33,  252};
  EXPECT_TRUE(std::equal(head, head + 16, g_NoisePermutation));
  std::int32_t sorted[256];
  std::copy(g_NoisePermutation, g_NoisePermutation + 256, sorted);
  std::sort(sorted, sorted + 256);
  // Once sorted, entry i must equal i, which proves that each of 0..255 occurs exactly once.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);
  // The index is masked to its low 8 bits, so -1 wraps to 255 and 259 to 3.
  EXPECT_EQ(NoisePermute(-1), g_NoisePermutation[255]);
  EXPECT_EQ(NoisePermute(256 + 3), g_NoisePermutation[3]);
}

TEST_F(LatticeNoise, TablesAreBuiltOnceFromTheGenerator) {
  EXPECT_TRUE(IsNoiseValueTableBuilt());
  EXPECT_TRUE(IsNoiseVectorTableBuilt());
  // Seeding again replays the sequence from its start, which matches because the fixture builds
  // the value table first.
  SeedRandom(1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(g_NoiseValueTable[i], NextRandomFloat());
  float first = g_NoiseValueTable[0];
  BuildNoiseValueTable();  // no-op when built
  EXPECT_EQ(g_NoiseValueTable[0], first);
  ResetNoiseTables();
  EXPECT_EQ(ValueNoise1D(0.3f), 0.0f);  // before building: zeros
}

TEST_F(LatticeNoise, VectorTableIsCentredWithZeroW) {
  double sum[3] = {0, 0, 0};
  for (const Vec4& v : g_NoiseVectorTable) {
    sum[0] += v.x;
    sum[1] += v.y;
    sum[2] += v.z;
    EXPECT_EQ(v.w, 0.0f);
    // A point of the unit ball minus a mean that also lies in it is at most 2 long; the rest
    // allows for the cube root's tolerance.
    EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 2.01f);
  }
  for (double s : sum) EXPECT_NEAR(s / 256.0, 0.0, 1e-6);
}

TEST_F(LatticeNoise, OctavesPeriodsAndNegativeCells) {
  for (float x : {0.0f, 0.013f, 0.31f, 5.77f}) {
    EXPECT_EQ(FbmNoise1D(x, 1), ValueNoise1D(x));
    EXPECT_EQ(FbmNoise1D(x, 0), 0.0f);
    EXPECT_EQ(SignedFbmNoise1D(x, 0), 0.0f);
    // 16 units are 256 cells of 1/16, one full turn of the permutation. Vector noise has 256 cells
    // per unit and so repeats after 1. Adding the period rounds x, hence the tolerance.
    EXPECT_NEAR(ValueNoise1D(x + 16.0f), ValueNoise1D(x), 1e-5f);
    Vec4 a, b;
    VectorNoise1D(&a, x);
    VectorNoise1D(&b, x + 1.0f);
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
    EXPECT_EQ(a.w, 0.0f);
  }
  float value = FbmNoise1D(0.2f, 3);
  EXPECT_FLOAT_EQ(value, ValueNoise1D(0.2f) + 0.5f * ValueNoise1D(0.4f) + 0.25f * ValueNoise1D(0.8f));
  // x = -0.01: coordinate -0.16, cell -1 (entry 255), fraction 0.84.
  float t = 0.84f, s = (3 - 2 * t) * t * t;
  float expected = (1 - s) * g_NoiseValueTable[g_NoisePermutation[255]] +
                   s * g_NoiseValueTable[g_NoisePermutation[0]];
  EXPECT_NEAR(ValueNoise1D(-0.01f), expected, 1e-5f);
}

TEST_F(LatticeNoise, MultidimensionalNoiseBlendsTheLatticeCorners) {
  // At a lattice point only corner 0 weighs: h = perm(i0) + i1, value table[perm(h)].
  Vec4 p{3.0f / 256, 5.0f / 256, 0, 0};
  Vec4 out;
  VectorNoiseND(&out, p, 2);
  const Vec4& g = g_NoiseVectorTable[NoisePermute(NoisePermute(3) + 5)];
  EXPECT_NEAR(out.x, g.x, 1e-6f);
  EXPECT_NEAR(out.y, g.y, 1e-6f);
  EXPECT_EQ(out.w, 0.0f);
  Vec4 one;
  VectorNoiseND(&one, Vec4{0.3f, 9, 9, 9}, 1);  // unsmoothed, unlike VectorNoise1D
  Vec4 amplified;
  // One octave leaves just the amplitude as a factor. With one dimension, the 9s in the other
  // components must have no effect.
  FbmVectorNoiseND(&amplified, Vec4{0.3f, 9, 9, 9}, 2.0f, 1, 1);
  EXPECT_FLOAT_EQ(amplified.x, 2.0f * one.x);
  Vec4 gradient;
  FbmNoiseGradient(&gradient, Vec4{0.1f, 0.2f, 0.3f, 0.4f}, 1.0f, 4);
  EXPECT_TRUE(std::isfinite(gradient.x) && std::isfinite(gradient.y) && std::isfinite(gradient.z));
  EXPECT_EQ(gradient.w, 0.0f);
}

TEST_F(LatticeNoise, GradientsAtLatticePointsAreDifferencesOfTheTwoLattices) {
  // Both hash orders are written out again here, so a change of nesting in the code makes the test
  // fail.
  auto lattice = [](int x, int y, int z, int w) {
    return g_NoiseValueTable[NoisePermute(NoisePermute(NoisePermute(NoisePermute(w) + z) + y) + x)];
  };
  auto fast = [](int x, int y, int z, int w) {
    return g_NoiseValueTable[NoisePermute(NoisePermute(NoisePermute(NoisePermute(z) + y) + x) + w)];
  };
  // With every fraction 0 only the B-spline's backward step is left along each axis.
  Vec4 g;
  NoiseGradient4D(&g, Vec4{3.0f / 256, 5.0f / 256, 7.0f / 256, 11.0f / 256});
  EXPECT_NEAR(g.x, lattice(3, 5, 7, 11) - lattice(2, 5, 7, 11), 1e-6f);
  EXPECT_NEAR(g.y, lattice(3, 5, 7, 11) - lattice(3, 4, 7, 11), 1e-6f);
  EXPECT_NEAR(g.z, lattice(3, 5, 7, 11) - lattice(3, 5, 6, 11), 1e-6f);
  EXPECT_EQ(g.w, 0.0f);
  // The fast form steps forward, on cells of 1/16.
  Vec4 f;
  NoiseGradient4DFast(&f, Vec4{3.0f / 16, 5.0f / 16, 7.0f / 16, 11.0f / 16});
  EXPECT_NEAR(f.x, fast(4, 5, 7, 11) - fast(3, 5, 7, 11), 1e-6f);
  EXPECT_NEAR(f.z, fast(3, 5, 8, 11) - fast(3, 5, 7, 11), 1e-6f);
}

TEST(CubeRoot, ConvergesOnTheResidual) {
  // 27 is divided by 8 twice to 0.42, whose root 0.75 times 4 is 3; the sign is put back last.
  EXPECT_NEAR(CubeRoot(-27.0f, 0.001f), -3.0f, 0.01f);
  EXPECT_NEAR(CubeRoot(0.125f, 0.001f), 0.5f, 0.01f);
  // Exact equality holds because the starting guess, the input itself, already has a residual
  // within the tolerance.
  EXPECT_EQ(CubeRoot(0.001f, 0.001f), 0.001f);
  // The margin is wider because the error is scaled up along with the root, here by 16.
  EXPECT_NEAR(CubeRoot(1000.0f, 0.001f), 10.0f, 0.02f);
  EXPECT_EQ(CubeRoot(0.0f, 0.001f), 0.0f);
  // Inputs that would loop without end return at once.
  EXPECT_TRUE(std::isinf(CubeRoot(std::numeric_limits<float>::infinity(), 0.001f)));
  // A residual of exactly 0 may never be reached, so the bound on the steps has to end the loop.
  EXPECT_TRUE(std::isfinite(CubeRoot(0.5f, 0.0f)));
}

TEST_F(LatticeNoise, OutlandishInputsAndCountsEndQuickly) {
  const float inf = std::numeric_limits<float>::infinity();
  // 3e38 is finite but overflows to infinity once scaled by 16, so it takes the same path as the
  // infinities.
  for (float x : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e38f}) {
    EXPECT_TRUE(std::isfinite(ValueNoise1D(x))) << x;
    Vec4 v;
    FbmVectorNoise1D(&v, x, 1000);
  }
  // The loop ends when the amplitude underflows, after about 150 octaves rather than four billion.
  // The weights 1, 0.5, 0.25 and so on keep the sum below 2.
  EXPECT_LT(FbmNoise1D(0.3f, 0xFFFFFFFFu), 2.0f);
  Vec4 v;
  // From 3e38 the halving takes some 277 octaves to reach zero, still under the cap. The results
  // are not compared; the calls only have to return.
  FbmVectorNoiseND(&v, Vec4{0.1f, 0.2f, 0.3f, 0.4f}, 3e38f, 0xFFFFFFFFu, 4);
  FbmNoiseGradient(&v, Vec4{0.1f, 0.2f, 0.3f, 0.4f}, 3e38f, 0xFFFFFFFFu);
  SUCCEED();
}

}  // namespace
