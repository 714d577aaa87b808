/*
 * Holds the two generators, the interpolation helpers and the curve binding to answers obtained
 * another way: known sequences, std::mt19937, or sums worked by hand. The generators, the curve
 * table and the start counters are global and outlive a test. So each test that draws numbers
 * seeds first, and the curve test installs its own rows and zeroes the counters it reads.
 */
#include "core/random_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "core/game_address_space.h"

namespace {

TEST(GameRand, FollowsTheClassicRuntimeSequence) {
  GameSrand(1);
  // The first value by hand: 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int e : expected) EXPECT_EQ(GameRand(), e);
  GameSrand(1);
  EXPECT_EQ(GameRand(), 41);  // reseeding restarts the sequence
  GameSrand(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    int r = GameRand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

TEST(Mt19937, TwistAndTemperingMatchTheReference) {
  // With the 2002 seeding the generator must be the standard one.
  SeedMt19937InitGenrand(5489);
  std::mt19937 reference(5489);
  // 2000 draws cross several 624-word blocks, so the twist is compared as well as the tempering.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(NextMt19937(), reference()) << i;
  SeedMt19937InitGenrand(1);
  EXPECT_EQ(NextMt19937(), 1791095845u);
  EXPECT_EQ(NextMt19937(), 4282876139u);
  EXPECT_EQ(NextMt19937(), 3093770124u);
}

TEST(Mt19937, SeedRandomUsesTheMultiplierSeeding) {
  SeedMt19937(1);
  // word = seed high half | (next seed) high half, two steps of x 69069 + 1 per word.
  EXPECT_EQ(g_MtState.words[0], 1u);
  // Word 0 took seeds 1 and 69070, whose high halves are 0 and 1, hence the 1 above. Word 1
  // therefore starts two steps on from the seed.
  std::uint32_t s = 1u * 69069u + 1u;
  s = s * 69069u + 1u;
  std::uint32_t w1 = s & 0xFFFF0000u;
  s = s * 69069u + 1u;
  EXPECT_EQ(g_MtState.words[1], w1 | (s >> 16));
  // 624 marks the block as used up, so the first draw has to twist before it returns a word.
  EXPECT_EQ(g_MtState.index, 624u);

  SeedRandom(1);
  EXPECT_EQ(NextRandomU32(), 3556162021u);
  EXPECT_EQ(NextRandomU32(), 4012392791u);
  EXPECT_EQ(NextRandomU32(), 221657543u);
  SeedRandom(1);
  EXPECT_EQ(NextRandomU32(), 3556162021u);
}

TEST(Mt19937, UnseededGeneratorSeedsWith4357) {
  SeedMt19937(4357);
  std::uint32_t first = NextMt19937(), second = NextMt19937();
  // Only the index is reset; the words keep their drawn-from state, so matching the first values
  // proves that a full seeding took place.
  g_MtState.index = 625;
  EXPECT_EQ(NextMt19937(), first);
  EXPECT_EQ(NextMt19937(), second);
}

TEST(Mt19937, FloatsStayBelowOne) {
  SeedRandom(1);
  for (int i = 0; i < 10000; ++i) {
    float f = NextRandomFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  // The largest outputs would round up to 1.0 in single precision: plant the word that
  // tempers to 0xFFFFFFFF.
  std::uint32_t x = 0xFFFFFFFFu;
  // Undoes the tempering steps, last one first. The shifts by 18 and 15 are their own inverses
  // here.
  x ^= x >> 18;
  x ^= (x << 15) & 0xEFC60000u;
  std::uint32_t y = x;
  // Each pass settles seven more low bits, so five passes cover all 32.
  for (int i = 0; i < 5; ++i) y = x ^ ((y << 7) & 0x9D2C5680u);
  x = y ^ (y >> 11) ^ (y >> 22);
  g_MtState.words[g_MtState.index] = x;
  // Two copies, because the integer draw and the float draw below each use up a word.
  g_MtState.words[g_MtState.index + 1] = x;
  EXPECT_EQ(NextMt19937(), 0xFFFFFFFFu);
  // This is 1 - 2^-24, the largest float below 1.
  EXPECT_EQ(NextRandomFloat(), 0x1.fffffep-1f);
}

TEST(Interpolation, IntegerAndFloatCases) {
  struct IntCase {
    int (*fn)(int, int, int, int);
    int a, b, t, n, expected;
  };
  // Halfway, ease-in has covered 0.2929 of the range and ease-out 0.7071, so 0..100 truncates to
  // 29 and 70.
  const IntCase ints[] = {
      {LerpInt, 10, 20, 5, 0, 20},   // n < 1 counts as 1, t clamps to 1
      {LerpInt, 0, -7, 1, 2, -3},    // truncation toward zero
      {LerpInt, 0, 100, -4, 10, 0},  // t clamps to 0
      {LerpInt, 5, 15, 3, 10, 8},     {EaseInInt, 0, 100, 1, 2, 29},
      {EaseOutInt, 0, 100, 1, 2, 70}, {EaseOutInt, 0, -100, 1, 2, -70},
      {EaseInInt, 0, 100, 2, 2, 100}, {EaseOutInt, 7, 100, 0, 2, 7},
      {EaseInInt, 0, 100, 9, 2, 100},
  };
  for (const auto& c : ints)
    EXPECT_EQ(c.fn(c.a, c.b, c.t, c.n), c.expected) << c.a << " " << c.b << " " << c.t;

  EXPECT_FLOAT_EQ(LerpFloat(2.0f, 6.0f, 1.5f), 6.0f);
  EXPECT_FLOAT_EQ(LerpFloat(2.0f, 6.0f, -1.0f), 2.0f);
  EXPECT_FLOAT_EQ(LerpFloat(2.0f, 6.0f, 0.25f), 3.0f);
  EXPECT_NEAR(EaseInFloat(0.0f, 1.0f, 0.5f), 0.29289323f, 1e-6);
  EXPECT_NEAR(EaseOutFloat(0.0f, 1.0f, 0.5f), 0.70710677f, 1e-6);
  EXPECT_FLOAT_EQ(EaseInFloat(3.0f, 9.0f, 4.0f), 9.0f);
  EXPECT_FLOAT_EQ(EaseOutFloat(3.0f, 9.0f, -4.0f), 3.0f);
}

TEST(Interpolation, BezierPoint) {
  // The w of 9 in each point would show in out.w if it were interpolated. At t = 0.5 the weights
  // are 1, 3, 3, 1 over 8, so x = 16 / 8 = 2.
  const Vec4 pts[4] = {{0, 0, 0, 9}, {1, 2, 0, 9}, {3, 2, 0, 9}, {4, 0, 8, 9}};
  Vec4 out;
  ComputeBezierPoint(&out, pts, 0.0f);
  EXPECT_FLOAT_EQ(out.x, 0.0f);
  EXPECT_FLOAT_EQ(out.w, 1.0f);
  ComputeBezierPoint(&out, pts, 1.0f);
  EXPECT_FLOAT_EQ(out.x, 4.0f);
  EXPECT_FLOAT_EQ(out.z, 8.0f);
  ComputeBezierPoint(&out, pts, 0.5f);
  EXPECT_FLOAT_EQ(out.x, (0 + 3 * 1 + 3 * 3 + 4) / 8.0f);
  EXPECT_FLOAT_EQ(out.y, (3 * 2 + 3 * 2) / 8.0f);
  EXPECT_FLOAT_EQ(out.z, 1.0f);
  EXPECT_FLOAT_EQ(out.w, 1.0f);
}

TEST(Mt19937, ThreadsDrawingAtOnceShareOneSequence) {
  // Draws from two threads interleave but never repeat or skip a value of the sequence.
  constexpr int kEach = 20000;
  SeedMt19937(7);
  std::vector<std::uint32_t> alone(2 * kEach);
  for (auto& v : alone) v = NextMt19937();
  SeedMt19937(7);
  std::vector<std::uint32_t> a(kEach), b(kEach);
  std::thread other([&] {
    for (auto& v : b) v = NextMt19937();
  });
  for (auto& v : a) v = NextMt19937();
  other.join();
  a.insert(a.end(), b.begin(), b.end());
  // Which thread got which value varies from run to run, so only the sorted values can be
  // compared.
  std::sort(a.begin(), a.end());
  std::sort(alone.begin(), alone.end());
  EXPECT_EQ(a, alone);
  SeedRandom(1);
}

int g_starts[3];
void StartKind0(void*) { ++g_starts[0]; }
void StartKind1(void* curve) {
  ++g_starts[1];
  // Leaves a mark in the record, which shows that start was handed the curve itself.
  static_cast<std::uint32_t*>(curve)[2] = 0xABCD;
}

TEST(CurveBinding, BindsOnceAndRunsStartOnce) {
  const CurveKindRow rows[2] = {{nullptr, nullptr, StartKind0, nullptr},
                                {nullptr, nullptr, StartKind1, nullptr}};
  ASSERT_TRUE(SetCurveDescriptorTable(rows, 2));
  g_starts[0] = g_starts[1] = 0;

  std::uint32_t curve[4] = {0, 1, 0, 0};
  StartCurveByKind(curve);
  // Word 3 is already set by the first call, so this one must not run start again.
  StartCurveByKind(curve);
  EXPECT_EQ(g_starts[1], 1);
  EXPECT_EQ(g_starts[0], 0);
  EXPECT_EQ(curve[2], 0xABCDu);
  const CurveKindRow* row = GetCurveKindRow(curve[3]);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->start, &StartKind1);

  curve[3] = 0;  // a stop unbinds; the next start runs again
  StartCurveByKind(curve);
  EXPECT_EQ(g_starts[1], 2);

  std::uint32_t unknown[4] = {0, 7, 0, 0};  // kind from a file, not in the table
  StartCurveByKind(unknown);
  EXPECT_EQ(unknown[3], 0u);
  EXPECT_EQ(GetCurveKindRow(12345), nullptr);
}

}  // namespace
