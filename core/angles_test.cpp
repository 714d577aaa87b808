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

}  // namespace
