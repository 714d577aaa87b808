/*
 * Exercises the expression machine by building small programs word by word, placing them in a
 * blob, validating them and evaluating them from the root. Operand bytes come from the code, from
 * an input record, from game address space or from this thread's registers, and results are
 * compared with hand-worked values. Many cases also compare the end position with the code length,
 * since a parent node reads its next child from wherever the previous one stopped. Registers and
 * the random generator outlive a single evaluation, so tests that use them set them first and put
 * them back afterwards. The last tests cover refusal by the validator and the neutral values of
 * holders that are not ready.
 */
#include "scene/effect_expressions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "scene/effect_test_blobs.h"
#include "scene/lattice_noise.h"

namespace {

using effect_test::Blob;
using effect_test::ExprWords;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Validates and evaluates a scalar expression; `words` receives where the node ended.
float Scalar(const ExprWords& e, const void* input = nullptr, std::size_t* words = nullptr) {
  Blob blob(e.words);
  // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning void.
  EXPECT_TRUE(ValidateEffectExpression(ExprNodeKind::kScalar, blob.Code(), blob.Range()));
  const std::uint32_t* pos = blob.Code();
  float value = EvaluateScalarExpression(pos, input);
  if (words) *words = static_cast<std::size_t>(pos - blob.Code());
  return value;
}

// The result is copied out before returning, because the evaluator's pointer may lead into the
// blob or to the scratch, and both end with this call. The node must use up all the words, so code
// with a constant placed behind the node has to be evaluated by hand instead.
Vec4 Vector(const ExprWords& e, const void* input = nullptr) {
  Blob blob(e.words);
  EXPECT_TRUE(ValidateEffectExpression(ExprNodeKind::kVector, blob.Code(), blob.Range()));
  const std::uint32_t* pos = blob.Code();
  Vec4 scratch;
  Vec4 v = *EvaluateVectorExpression(pos, input, &scratch);
  EXPECT_EQ(pos, blob.Code() + blob.words.size());
  return v;
}

// Builds a vector node: op 19 takes three scalar children for x, y and z, then w as a bare float
// word rather than a node.
ExprWords V(float x, float y, float z, float w) {
  ExprWords e;
  e.Op(19).C(x).C(y).C(z).F(w);
  return e;
}

// The tolerance absorbs rounding from sines and cosines. A NaN component fails, since its
// difference is never within the bound.
void ExpectVec(const Vec4& v, float x, float y, float z, float w) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
  EXPECT_NEAR(v.w, w, 1e-5f);
}

TEST(EffectExpressions, ConditionalSkipsItsBodyOnANegativeConditionOnly) {
  for (float condition : {-1.0f, 0.0f, kNaN}) {
    // Op 10 adds the conditional to the 100 that follows it. The body is 5 + 1 = 6, so a run body
    // gives 106, while a skipped one counts as 0 and gives 100.
    ExprWords e;
    e.Op(10).Op(27).C(condition);
    std::size_t hole = e.Hole();
    e.Op(11).C(5.0f).F(1.0f).Fill(hole);
    e.C(100.0f);  // read only if the body's end is right
    std::size_t words = 0;
    // NaN < 0 is false, so NaN expects 106 just as 0 does: the body is skipped for a negative
    // condition, not for a failed "at least 0" test.
    float expected = condition < 0.0f ? 100.0f : 106.0f;
    EXPECT_EQ(Scalar(e, nullptr, &words), expected) << condition;
    EXPECT_EQ(words, e.words.size());
  }
}

TEST(EffectExpressions, EverySelectionOutcomeEndsAtOnePosition) {
  for (bool expressionThresholds : {false, true}) {
    for (float x : {0.5f, 1.5f, 2.0f, 9.0f}) {
      ExprWords e;
      e.Op(expressionThresholds ? 29 : 28).C(x).N(2);
      // The outer length covers all entries and the default, so a chosen entry can jump to the
      // common end. The inner lengths let a rejected entry be stepped over without evaluating it.
      std::size_t all = e.Hole();
      for (float threshold : {1.0f, 2.0f}) {
        if (expressionThresholds) e.C(threshold);
        else e.F(threshold);
        std::size_t entry = e.Hole();
        // Each entry yields ten times its threshold, which shows which one was taken. For x = 2
        // neither 1 nor 2 is strictly greater, so the default 30 answers.
        e.Op(14).C(threshold).F(10.0f).Fill(entry);
      }
      e.C(30.0f).Fill(all);
      std::size_t words = 0;
      float expected = x < 1.0f ? 10.0f : (x < 2.0f ? 20.0f : 30.0f);  // strictly greater wins
      EXPECT_EQ(Scalar(e, nullptr, &words), expected) << x;
      EXPECT_EQ(words, e.words.size());
    }
  }
  // A vector selection takes the same course.
  ExprWords v;
  v.Op(22).C(1.5f).N(1);
  std::size_t all = v.Hole();
  v.F(2.0f);
  std::size_t entry = v.Hole();
  v.Append(V(1, 2, 3, 4)).Fill(entry).Append(V(0, 0, 0, 0)).Fill(all);
  ExpectVec(Vector(v), 1, 2, 3, 4);
}

TEST(EffectExpressions, LinearTableReadsAndSkipsEveryKnot) {
  struct Case {
    float x, expected;
  } cases[] = {{-1.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}, {1.5f, 1.0f}, {2.0f, -1.0f}, {5.0f, -1.0f}};
  for (const Case& c : cases) {
    ExprWords e;
    e.Op(10).Op(30).C(c.x).N(2).Fs({0, 1, 1, 3, 2, -1});  // two segments, three knots
    e.C(100.0f);
    std::size_t words = 0;
    EXPECT_FLOAT_EQ(Scalar(e, nullptr, &words), c.expected + 100.0f) << c.x;
    EXPECT_EQ(words, e.words.size());
  }
}

TEST(EffectExpressions, CubicTableAndPolynomial) {
  ExprWords e;
  // The layout is x, segment count, start of the first segment, then five words per segment (its
  // end and four coefficients, constant term first), then the value used beyond the last end. Here
  // 1.5 falls in the segment from 1 to 2 with t = 0.5, giving 1 + 1 + 0.75 + 0.5 = 3.25; the 9s
  // would show up if the first segment were taken.
  e.Op(31).C(1.5f).N(2).F(0.0f).Fs({1, 9, 9, 9, 9}).Fs({2, 1, 2, 3, 4}).F(-7.0f);
  float t = 0.5f;
  EXPECT_FLOAT_EQ(Scalar(e), 1 + 2 * t + 3 * t * t + 4 * t * t * t);
  ExprWords below;
  below.Op(31).C(-1.0f).N(1).F(0.0f).Fs({1, 6, 0, 0, 0}).F(-7.0f);
  EXPECT_FLOAT_EQ(Scalar(below), 6.0f);
  ExprWords beyond;
  beyond.Op(31).C(3.0f).N(1).F(0.0f).Fs({1, 6, 0, 0, 0}).F(-7.0f);
  EXPECT_FLOAT_EQ(Scalar(beyond), -7.0f);
  ExprWords poly;
  // Here the count comes before the x child, and the coefficients run from the constant term up: 1
  // + 4 + 12 = 17.
  poly.Op(20).N(3).C(2.0f).Fs({1, 2, 3});
  EXPECT_FLOAT_EQ(Scalar(poly), 1 + 2 * 2 + 3 * 4);
}

TEST(EffectExpressions, LocalRecordsOfOps5And6) {
  ExprWords e;
  // Op 5 evaluates its first child into a local record that becomes the input of the second child.
  // Both reads at byte 0 see 7, and op 13 multiplies them.
  e.Op(5).C(7.0f).Op(13).Op(1).N(0).Op(1).N(0);
  EXPECT_FLOAT_EQ(Scalar(e), 49.0f);
  // The record holds one value: a read past it gives 0.
  ExprWords past;
  past.Op(5).C(7.0f).Op(1).N(4);
  EXPECT_FLOAT_EQ(Scalar(past), 0.0f);
  ExprWords six;
  // Op 6 does the same with a counted list, so values lie four bytes apart: byte 8 holds 4, byte 0
  // holds 1, and op 12 subtracts to give 3.
  six.Op(6).N(3).C(1.0f).C(2.0f).C(4.0f).Op(12).Op(1).N(8).Op(1).N(0);
  EXPECT_FLOAT_EQ(Scalar(six), 3.0f);
}

TEST(EffectExpressions, InputReadsAndIndirectRecords) {
  float record[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  ExprWords e;
  e.Op(32).N(8).N(12).N(16);  // 2 * (3 / 4)
  EXPECT_FLOAT_EQ(Scalar(e, record), 1.5f);
  // The helper passes no record size, so a negative offset has to be refused even for an input of
  // unbounded length.
  EXPECT_FLOAT_EQ(Scalar(ExprWords().Op(1).N(static_cast<std::uint32_t>(-4)), record), 0.0f);
  ExprWords v;
  v.Op(2).N(4);
  ExpectVec(Vector(v, record), 1, 2, 3, 4);

  auto* target = static_cast<float*>(AllocGameSpace(64, 16));
  ASSERT_NE(target, nullptr);
  target[2] = 42.0f;
  // Op 45 takes a 32-bit game address from the input at its byte offset and evaluates its child
  // with the addressed block as the input. Byte 8 of that block is target[2].
  std::uint32_t input[2] = {GameAddress(target), 0};
  ExprWords indirect;
  indirect.Op(45).N(0).Op(1).N(8);
  EXPECT_FLOAT_EQ(Scalar(indirect, input), 42.0f);
  input[0] = 0;  // null
  EXPECT_FLOAT_EQ(Scalar(indirect, input), 0.0f);
  input[0] = 0xFFFFFFF0u;  // outside the space
  EXPECT_FLOAT_EQ(Scalar(indirect, input), 0.0f);
  // The input still holds the address outside the space, so the matrix read gets no record to work
  // on.
  ExprWords matrix;
  matrix.Op(18).N(0).Op(2).N(0);
  Blob blob(matrix.words);
  ASSERT_TRUE(ValidateEffectExpression(ExprNodeKind::kMatrix, blob.Code(), blob.Range()));
  const std::uint32_t* pos = blob.Code();
  Mat4 scratch;
  const Mat4* m = EvaluateMatrixExpression(pos, input, &scratch);
  EXPECT_EQ(m->m[0][0], 1.0f);  // no input: the identity
  EXPECT_EQ(m->m[3][0], 0.0f);
}

TEST(EffectExpressions, VectorConstantIsFoundAfterTheBlobMoved) {
  ExprWords e;
  // The offset counts from its own word, the third: 8 bytes on is the fifth word, where the 3
  // lies. The filler between is neither code nor constant. The length uses x, y and z, so (3, 4,
  // 0) gives 5 and the 9 in w has no effect.
  e.Op(39).Op(1).N(8).N(0xDEADBEEF).Fs({3, 4, 0, 9});  // constant 8 bytes past the rel word
  Blob blob(e.words);
  ASSERT_TRUE(ValidateEffectExpression(ExprNodeKind::kScalar, blob.Code(), blob.Range()));
  std::vector<std::uint32_t> moved(64, 0);
  std::copy(blob.words.begin(), blob.words.end(), moved.begin() + 17);
  const std::uint32_t* pos = moved.data() + 17;
  EXPECT_FLOAT_EQ(EvaluateScalarExpression(pos, nullptr), 5.0f);
  // The node ends after its three words; a constant reached by offset is not part of its length.
  EXPECT_EQ(pos, moved.data() + 17 + 3);
}

TEST(EffectExpressions, RotationAboutACentreIsAlikeForEveryFirstChild) {
  ResetExprRegisters();
  float record[4] = {2, 0, 0, 1};
  ExprWords store;
  // Statement op 0 stores its vector in V0, which vector op 24 reads below, so it has to run
  // before the loop.
  store.Op(0).Append(V(2, 0, 0, 1));
  Blob storeBlob(store.words);
  ASSERT_TRUE(ValidateEffectExpression(ExprNodeKind::kStatement, storeBlob.Code(), storeBlob.Range()));
  const std::uint32_t* pos = storeBlob.Code();
  ExecuteExpressionStatement(pos, nullptr);

  ExprWords tail;  // axis y, centre (1, 0, 0), a quarter turn
  // Relative to the centre the point (2, 0, 0) is (1, 0, 0). A quarter turn about y makes that (0,
  // 0, -1), and adding the centre back gives (1, 0, -1) with w still 1. Pair op 0 holds cosine and
  // sine as two bare floats.
  tail.Append(V(0, 1, 0, 0)).Append(V(1, 0, 0, 0)).Op(0).F(0.0f).F(1.0f);
  std::vector<ExprWords> firsts(4);
  firsts[0].Op(2).N(0);
  firsts[1].Op(24);
  firsts[2].Append(V(2, 0, 0, 1));
  for (int i = 0; i < 4; ++i) {
    ExprWords e;
    e.Op(18);
    if (i < 3) {
      e.Append(firsts[i]).Append(tail);
    } else {  // a constant found by its offset, placed behind the node
      e.Op(1);
      std::size_t rel = e.Hole();
      e.Append(tail);
      // Set before the constant is appended, while the size still marks where it will start. With
      // 22 words so far and the offset in word 2, the distance is 20 words, or 80 bytes.
      e.words[rel] = static_cast<std::uint32_t>((e.words.size() - rel) * 4);
      e.Fs({2, 0, 0, 1});
    }
    Blob blob(e.words);
    ASSERT_TRUE(ValidateEffectExpression(ExprNodeKind::kVector, blob.Code(), blob.Range())) << i;
    const std::uint32_t* p = blob.Code();
    Vec4 scratch;
    ExpectVec(*EvaluateVectorExpression(p, record, &scratch), 1, 0, -1, 1);
  }
}

TEST(EffectExpressions, PairsDriveRotations) {
  // Pair op 1 answers (sin, cos): at 0 that is a quarter turn.
  ExprWords quarter;
  // Op 17 rotates about an axis through the origin, so it takes no centre: vector, axis, then the
  // pair.
  quarter.Op(17).Append(V(1, 0, 0, 0)).Append(V(0, 1, 0, 0)).Op(1).C(0.0f);
  ExpectVec(Vector(quarter), 0, 0, -1, 0);
  ExprWords none;
  none.Op(17).Append(V(1, 0, 0, 0)).Append(V(0, 1, 0, 0)).Op(0).F(1.0f).F(0.0f);
  ExpectVec(Vector(none), 1, 0, 0, 0);
  ExprWords angle;  // the angle between two vectors: cos 0, sin 1
  // The lengths 2 and 3 must cancel out; otherwise the pair would not be a cosine and sine and the
  // result would be scaled.
  angle.Op(17).Append(V(1, 0, 0, 0)).Append(V(0, 1, 0, 0)).Op(2).Append(V(2, 0, 0, 0)).Append(V(0, 0, 3, 0));
  ExpectVec(Vector(angle), 0, 0, -1, 0);
}

TEST(EffectExpressions, HarmonicSum) {
  const float x = 0.3f, k = 2.0f, b = 0.5f, c = 1.5f;
  // The first angle is k * x = 0.6. Each further term doubles the angle and halves the weight,
  // hence 1.2 at 0.5 and 2.4 at 0.25 below.
  auto term = [&](float theta) { return c * std::cos(theta) + b * std::sin(theta); };
  ExprWords one;
  one.Op(46).C(x).F(k).N(1).F(b).F(c);
  EXPECT_NEAR(Scalar(one), term(0.6f), 1e-5f);
  ExprWords three;
  three.Op(46).C(x).F(k).N(3).F(b).F(c);
  EXPECT_NEAR(Scalar(three), term(0.6f) + 0.5f * term(1.2f) + 0.25f * term(2.4f), 1e-5f);
  ExprWords many;  // a count from data in the billions ends at once
  many.Op(46).C(x).F(k).N(0xFFFFFFFFu).F(b).F(c);
  EXPECT_TRUE(std::isfinite(Scalar(many)));
}

// The sign of the modulus is ignored and the result is brought up to zero or more: 7 by -3 gives
// 1, and -1 by 3 gives 2. A zero or non-finite modulus, or an infinite value, gives 0.
TEST(EffectExpressions, ModuloWrapsAndIsBounded) {
  struct Case {
    float a, m, expected;
  } cases[] = {{7, -3, 1}, {-1, 3, 2}, {7, 0, 0}, {7, kInf, 0}, {7, kNaN, 0}, {kInf, 3, 0}};
  for (const Case& c : cases) {
    ExprWords e;
    e.Op(8).C(c.a).C(c.m);
    EXPECT_FLOAT_EQ(Scalar(e), c.expected) << c.a << " " << c.m;
  }
  // Neighbouring floats near 1e30 are far more than 3 apart, so no particular remainder is
  // meaningful and just the range is checked.
  ExprWords far;
  far.Op(8).C(1e30f).C(3.0f);
  float r = Scalar(far);
  EXPECT_GE(r, 0.0f);
  EXPECT_LT(r, 3.0f);
  ExprWords constant;
  // Op 9 keeps its modulus as a bare float in the code, which lets the validator refuse one that
  // is zero or negative; -1 wraps to 1.5.
  constant.Op(9).C(-1.0f).F(2.5f);
  EXPECT_FLOAT_EQ(Scalar(constant), 1.5f);
}

TEST(EffectExpressions, RandomRangeAndNoise) {
  SeedRandom(3);
  for (int i = 0; i < 100; ++i) {
    float r = Scalar(ExprWords().Op(2).F(1.0f).F(0.5f));
    EXPECT_GE(r, 0.5f);
    EXPECT_LT(r, 1.5f);
  }
  // The table has to be built before the noise is sampled. Both ops scale the child first, 0.1 * 2
  // = 0.2; op 4 then maps the noise n to 2n - 1.
  BuildNoiseValueTable();
  EXPECT_FLOAT_EQ(Scalar(ExprWords().Op(3).C(0.1f).F(2.0f).N(1)), ValueNoise1D(0.2f));
  EXPECT_FLOAT_EQ(Scalar(ExprWords().Op(4).C(0.1f).F(2.0f).N(1)), 2 * ValueNoise1D(0.2f) - 1);
  // Leaves the generator in a fixed state for whatever runs next in this process.
  SeedRandom(1);
}

TEST(EffectExpressions, RegistersArePerThread) {
  ResetExprRegisters();
  GetExprVectorRegisters()[1] = Vec4{1, 2, 3, 4};
  ExprWords read;
  read.Op(25);
  ExpectVec(Vector(read), 1, 2, 3, 4);
  // Starts at nines so that zeros can only come from the other thread's own V1. The join comes
  // before the read, so there is no race on it.
  Vec4 seen{9, 9, 9, 9};
  std::thread other([&] { seen = Vector(read); });
  other.join();
  ExpectVec(seen, 0, 0, 0, 0);
  // Statements inside an expression: store, then read back a row of M1.
  ExprWords e;
  // Op 36 runs a statement and then evaluates its vector child. Statement op 5 stores the matrix
  // that op 12 builds from four row vectors, and op 35 reads back the fourth of them.
  e.Op(36).Op(5).Op(12).Append(V(1, 0, 0, 0)).Append(V(0, 1, 0, 0)).Append(V(0, 0, 1, 0))
      .Append(V(7, 8, 9, 1)).Op(35);
  ExpectVec(Vector(e), 7, 8, 9, 1);
  ResetExprRegisters();
}

TEST(EffectExpressions, ValidatorRefusesMalformedCode) {
  // Wraps a constant in depth - 1 nodes of op 7. The constant is a node too, so deep(64) is
  // exactly at the limit.
  auto deep = [](int depth) {
    ExprWords e;
    for (int i = 1; i < depth; ++i) e.Op(7);
    return e.C(1.0f);
  };
  ExprWords eightValues;
  eightValues.Op(6).N(8);
  for (int i = 0; i < 8; ++i) eightValues.C(1.0f);
  eightValues.C(0.0f);
  ExprWords nineValues;
  nineValues.Op(6).N(9);
  // Ten constants are nine values and the body, so the code is complete and the count alone is at
  // fault.
  for (int i = 0; i < 10; ++i) nineValues.C(1.0f);
  ExprWords badSelection;
  // The threshold, the entry length and two constants of two words each make 6 words behind the
  // outer length, which says 5.
  badSelection.Op(28).C(0.0f).N(1).N(5).F(1.0f).N(2).C(1.0f).C(2.0f);  // length one short
  ExprWords badBody;
  badBody.Op(27).C(1.0f).N(3).C(1.0f);
  // The kind picks the opcode table, so op 6 is refused as a statement although it is a valid
  // scalar. Refused cases aim to break one rule each: the misaligned constant starts at byte 4 + 6
  // = 10 and ends at 26 of 28, so it fits and fails on alignment alone.
  struct Case {
    const char* name;
    ExprNodeKind kind;
    ExprWords code;
    bool ok;
  } cases[] = {
      {"scalar op 47", ExprNodeKind::kScalar, ExprWords().Op(47), false},
      {"vector op 38", ExprNodeKind::kVector, ExprWords().Op(38), false},
      {"matrix op 19", ExprNodeKind::kMatrix, ExprWords().Op(19), false},
      {"pair op 4", ExprNodeKind::kPair, ExprWords().Op(4), false},
      {"statement op 6", ExprNodeKind::kStatement, ExprWords().Op(6), false},
      {"op 6 with 8", ExprNodeKind::kScalar, eightValues, true},
      {"op 6 with 9", ExprNodeKind::kScalar, nineValues, false},
      {"op 16 n 0", ExprNodeKind::kScalar, ExprWords().Op(16).N(0), false},
      {"op 17 n 0", ExprNodeKind::kScalar, ExprWords().Op(17).N(0), false},
      {"op 20 n 0", ExprNodeKind::kScalar, ExprWords().Op(20).N(0).C(1.0f), false},
      {"op 46 n 0", ExprNodeKind::kScalar, ExprWords().Op(46).C(1.0f).F(1.0f).N(0).F(1.0f).F(1.0f), false},
      {"op 31 n 0", ExprNodeKind::kScalar, ExprWords().Op(31).C(1.0f).N(0).F(0.0f).F(1.0f), false},
      {"op 9 modulus 0", ExprNodeKind::kScalar, ExprWords().Op(9).C(1.0f).F(0.0f), false},
      {"op 9 modulus -1", ExprNodeKind::kScalar, ExprWords().Op(9).C(1.0f).F(-1.0f), false},
      {"truncated", ExprNodeKind::kScalar, ExprWords().Op(10).C(1.0f), false},
      {"table beyond the blob", ExprNodeKind::kScalar, ExprWords().Op(30).C(1.0f).N(1).Fs({0, 0}), false},
      {"constant outside", ExprNodeKind::kVector, ExprWords().Op(1).N(4000), false},
      {"constant before", ExprNodeKind::kVector, ExprWords().Op(1).N(static_cast<std::uint32_t>(-8)), false},
      {"constant misaligned", ExprNodeKind::kVector, ExprWords().Op(1).N(6).Fs({0, 0, 0, 0, 0}), false},
      {"selection length", ExprNodeKind::kScalar, badSelection, false},
      {"body length", ExprNodeKind::kScalar, badBody, false},
      {"depth 64", ExprNodeKind::kScalar, deep(64), true},
      {"depth 65", ExprNodeKind::kScalar, deep(65), false},
  };
  for (const Case& c : cases) {
    Blob blob(c.code.words);
    EXPECT_EQ(ValidateEffectExpression(c.kind, blob.Code(), blob.Range()), c.ok) << c.name;
  }
}

TEST(EffectExpressions, HoldersAnswerNeutralValuesWhenRefused) {
  ExprWords e;
  // Three header words come first, so the root is word 3. Readying writes the third header word,
  // which is why the holder is taken from the blob's mutable words.
  e.N(0).N(0).N(0).Op(0).F(3.0f);
  Blob blob(e.words);
  auto* holder = blob.words.data();
  ASSERT_TRUE(ReadyEffectExpression(holder, ExprNodeKind::kScalar, blob.Range()));
  EXPECT_FLOAT_EQ(EvaluateHeldScalar(holder, nullptr), 3.0f);
  UnreadyEffectExpression(holder);
  EXPECT_FLOAT_EQ(EvaluateHeldScalar(holder, nullptr), 0.0f);
  // The same words are checked as another kind, so the earlier success as a scalar does not carry
  // over.
  EXPECT_FALSE(ReadyEffectExpression(holder, ExprNodeKind::kMatrix, blob.Range()));  // op 0 then junk
  EXPECT_EQ(holder[kExprHolderReadyWord], kExprRefused);
  Mat4 m;
  EXPECT_EQ(EvaluateHeldMatrix(holder, nullptr, &m)->m[2][2], 1.0f);
  // Starts at fives so that the zero vector cannot be mistaken for untouched scratch.
  Vec4 v{5, 5, 5, 5};
  ExpectVec(*EvaluateHeldVector(holder, nullptr, &v), 0, 0, 0, 0);
}

}  // namespace
