/*
 * Checks the three angle wraps at the ends of their ranges, several turns out and on non-finite
 * input. The two half-turn wraps share one table of cases with an expected value for each; the
 * stepping wrap is held against a plain loop of whole steps.
 */
#include "core/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Angles, EachWrapKeepsItsOwnEndOfTheHalfTurn) {
  struct Case {
    float in, open, closed;  // (-pi, pi] and [-pi, pi)
  };
  const Case cases[] = {
      {0.5f, 0.5f, 0.5f},
      {-2.0f, -2.0f, -2.0f},
      {kPi, kPi, -kPi},
      {-kPi, kPi, -kPi},
      {2 * kPi + 0.25f, 0.25f, 0.25f},
      {-2 * kPi - 0.25f, -0.25f, -0.25f},
      {20 * kPi + 1.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    // The tolerance takes up float rounding: 20 * kPi + 1 loses low bits before the wrap brings it
    // back near 1.
    EXPECT_NEAR(WrapToHalfTurn(c.in), c.open, 2e-5f) << c.in;
    EXPECT_NEAR(WrapToHalfTurnClosedBelow(c.in), c.closed, 2e-5f) << c.in;
  }
  // Exactly on the ends.
  EXPECT_EQ(WrapToHalfTurn(-kPi), kPi);
  EXPECT_EQ(WrapToHalfTurnClosedBelow(kPi), -kPi);
}

TEST(Angles, NonFiniteAngles) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(WrapToHalfTurn(inf), 0.0f);
  EXPECT_EQ(WrapToHalfTurn(-inf), 0.0f);
  EXPECT_EQ(WrapToHalfTurn(std::nanf("")), 0.0f);
  EXPECT_TRUE(std::isnan(WrapToHalfTurnClosedBelow(inf)));
}

// One step at a time within 64 steps (so results match the plain loop bit for bit, ends
// included); far out and non-finite angles end at once.
TEST(Angles, StepIntoHalfRangeKeepsTheLoopAndEnds) {
  const auto loop = [](float a, float half) {
    while (a > half) a -= 2 * half;
    while (a < -half) a += 2 * half;
    return a;
  };
  for (const float half : {kPi, kPi / 4})
    for (const float a :
         {0.5f, kPi, -kPi, kPi / 4, -kPi / 4, 7.0f, -7.0f, 100.0f, -123.4f, 3.1416f}) {
      // 128 * half is 64 steps of 2 * half, where fmod takes over. For kPi / 4 that is about
      // 100.5, so 100 is compared and -123.4 is left out.
      if (std::fabs(a) > 128 * half) continue;
      EXPECT_EQ(StepIntoHalfRange(a, half), loop(a, half)) << a << " " << half;
    }
  // These lie beyond 64 steps of kPi / 2, about 100.5, so fmod runs before the loops.
  for (const float a : {1e30f, -1e30f, 3e8f, -2e9f, 1e4f}) {
    const float w = StepIntoHalfRange(a, kPi / 4);
    EXPECT_LE(std::fabs(w), kPi / 4) << a;
  }
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(StepIntoHalfRange(inf, kPi), inf);
  EXPECT_EQ(StepIntoHalfRange(-inf, kPi), -inf);
  EXPECT_TRUE(std::isnan(StepIntoHalfRange(std::nanf(""), kPi)));
}

}  // namespace
