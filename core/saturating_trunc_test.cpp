/*
 * Tries the conversion on both sides of each bound, where a plain cast would be undefined, for
 * signed, unsigned, narrow and 64-bit targets.
 */
#include "core/saturating_trunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(SaturatingTrunc, TruncatesInRangeAndHoldsAtTheBoundsBeyond) {
  // kMax has no exact float: 2147483520 is the largest float below 2^31, and the next one,
  // 2147483648, must already saturate.
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    int want;
  } cases[] = {
      {2.9f, 2},         {-2.9f, -2},          {0.5f, 0},         {2.3e9f, kMax},
      {2147483648.0f, kMax}, {2147483520.0f, 2147483520}, {-2147483648.0f, kMin},
      {-3e9f, kMin},     {inf, kMax},          {-inf, kMin},      {std::nanf(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SaturatingTrunc<int>(c.v), c.want) << c.v;

  EXPECT_EQ(SaturatingTrunc<std::int16_t>(40000.0f), 32767);
  EXPECT_EQ(SaturatingTrunc<std::int16_t>(-40000.0), -32768);
  EXPECT_EQ(SaturatingTrunc<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(SaturatingTrunc<std::uint8_t>(-0.5f), 0);
  EXPECT_EQ(SaturatingTrunc<std::uint8_t>(-7.0f), 0);
  EXPECT_EQ(SaturatingTrunc<std::uint32_t>(5e9), 4294967295u);
  EXPECT_EQ(SaturatingTrunc<std::int64_t>(1e19), std::numeric_limits<std::int64_t>::max());
  // A constant expression may not contain undefined behaviour, so compiling this proves the
  // out-of-range cast is never reached.
  static_assert(SaturatingTrunc<int>(-1e10) == kMin);
}

}  // namespace
