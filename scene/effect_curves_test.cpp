#include "scene/effect_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "scene/effect_expressions.h"
#include "scene/effect_test_blobs.h"
#include "scene/emitter_shapes.h"

namespace {

using effect_test::Bits;
using effect_test::ExprWords;

// Curve records as words: the common header, then the kind's fields.
struct Curve {
  explicit Curve(std::uint32_t kind, std::int32_t destination = 0) {
    words = {0, kind, static_cast<std::uint32_t>(destination), 0};
  }
  Curve& N(std::uint32_t w) {
    words.push_back(w);
    return *this;
  }
  Curve& F(float f) { return N(Bits(f)); }
  // Input, factor and amplitude offsets, then the word at +28.
  Curve& Offsets(std::int32_t input, std::int32_t factor = 0, std::int32_t amplitude = 0) {
    return N(static_cast<std::uint32_t>(input)).N(static_cast<std::uint32_t>(factor)).N(static_cast<std::uint32_t>(amplitude));
  }
  Curve& Envelope(std::uint32_t kind, std::initializer_list<float> params) {
    N(0).N(kind).N(0).N(0);
    for (float p : params) F(p);
    return *this;
  }
  Curve& Expression(const ExprWords& e) {
    N(0).N(0).N(0);
    words.insert(words.end(), e.words.begin(), e.words.end());
    return *this;
  }
  Curve& Nested(const Curve& inner) {
    words.insert(words.end(), inner.words.begin(), inner.words.end());
    return *this;
  }
  void* data() { return words.data(); }
  std::vector<std::uint32_t> words;
};

// A curve with constant output c written at the destination offset (expression kind 4).
Curve Constant(float c, std::int32_t destination) {
  Curve k(4, destination);
  return k.Expression(ExprWords().C(c));
}

class EffectCurves : public ::testing::Test {
 protected:
  void SetUp() override {
    SeedRandom(1);
    ASSERT_TRUE(InitEffectMaths());
  }
  void TearDown() override {
    ShutdownEffectMaths();
    SeedRandom(1);
  }
  // Starts the curve inside its own blob.
  static bool Start(Curve& c) {
    EffectBlobScope scope(c.data(), c.words.size() * 4);
    StartCurveByKind(static_cast<std::uint32_t*>(c.data()));
    return c.words[3] != 0;
  }
  static float Run(Curve& c, float* d, float x, float dt) {
    float source[1] = {x};
    RunEffectCurve(c.data(), d, source, dt);
    return d[0];
  }
};

TEST_F(EffectCurves, LinearEnvelopeThroughCurveKindZero) {
  Curve c(0);
  c.Offsets(0).N(0).Envelope(0, {1, 3, 0, 10});
  ASSERT_TRUE(Start(c));
  float d[4] = {};
  EXPECT_FLOAT_EQ(Run(c, d, 0.5f, 0.1f), 0.0f);
  EXPECT_FLOAT_EQ(Run(c, d, 2.0f, 0.1f), 5.0f);
  EXPECT_FLOAT_EQ(Run(c, d, 4.0f, 0.1f), 10.0f);
  float source[1] = {2.9f};
  EXPECT_EQ(IsEffectCurveActive(c.data(), source), 1);
  source[0] = 3.0f;
  EXPECT_EQ(IsEffectCurveActive(c.data(), source), 0);
}

TEST_F(EffectCurves, NormalisedTimeAndAmplitudeUnits) {
  // Kind 3: x and dt divided by the factor (d[1] = 2), values in units of d[2] = 4.
  Curve c(3);
  c.Offsets(0, 4, 8).N(0).Envelope(0, {0, 1, 0, 1});
  ASSERT_TRUE(Start(c));
  float d[4] = {0, 2, 4, 0};
  EXPECT_FLOAT_EQ(Run(c, d, 1.0f, 0.1f), 2.0f);  // half-way at x / 2 = 0.5, times 4
  // Periodic form: x reduced by the period first.
  Curve p(9);
  p.Offsets(0).F(2.0f).Envelope(0, {0, 1, 0, 10});
  ASSERT_TRUE(Start(p));
  float e[1] = {};
  EXPECT_FLOAT_EQ(Run(p, e, 4.5f, 0.1f), 5.0f);
  EXPECT_FLOAT_EQ(Run(p, e, 1e30f, 0.1f), Run(p, e, std::fmod(1e30f, 2.0f), 0.1f));  // ends
  Curve zero(9);
  zero.Offsets(0).F(0.0f).Envelope(0, {0, 1, 0, 10});
  ASSERT_TRUE(Start(zero));
  EXPECT_FLOAT_EQ(Run(zero, e, 0.5f, 0.1f), 5.0f);  // a period of 0 leaves x
}

TEST_F(EffectCurves, AnAmplitudeOfZeroGivesZero) {
  // Kind 2 in units of d[2] = 0: a relaxing envelope (kind 4 after t2, kind 1 first stepped
  // after t0 + dt) would divide the value it holds, 0, by 0.
  struct Case {
    std::uint32_t envelope;
    std::initializer_list<float> params;
    float x;
  } cases[] = {{4, {0, 1, 2, 1, 0, 8, 2}, 5.0f}, {1, {0, 2, 1, 0}, 1.0f}, {0, {0, 1, 0, 10}, 0.5f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.envelope);
    Curve c(2);
    c.Offsets(0, 0, 8).N(0).Envelope(k.envelope, k.params);
    ASSERT_TRUE(Start(c));
    float d[4] = {0, 0, 0, 0};
    EXPECT_EQ(Run(c, d, k.x, 0.1f), 0.0f);
    EXPECT_EQ(Run(c, d, k.x + 0.1f, 0.1f), 0.0f);
    d[2] = 2;  // an amplitude again: the envelope in its units
    EXPECT_TRUE(std::isfinite(Run(c, d, k.x + 0.2f, 0.1f)));
  }
}

TEST_F(EffectCurves, RelaxationEnvelopeStepsFromItsStartValue) {
  std::uint32_t envelope[8] = {0, 1, 0, 0, Bits(0), Bits(2), Bits(1), Bits(0)};
  ASSERT_TRUE(BindEffectEnvelope(envelope));
  float value = 99.0f;
  EvaluateEffectEnvelope(envelope, &value, 0.0f, 0.5f);
  EXPECT_FLOAT_EQ(value, 1.0f);
  EvaluateEffectEnvelope(envelope, &value, 0.25f, 0.5f);
  EXPECT_FLOAT_EQ(value, 0.5f);
  EvaluateEffectEnvelope(envelope, &value, 0.75f, 0.5f);
  EXPECT_FLOAT_EQ(value, 0.25f);
}

TEST_F(EffectCurves, FourPointEnvelopes) {
  const float t0 = 1, t1 = 2, t2 = 3, t3 = 4, y0 = 0, y1 = 8, y2 = 2;
  auto s = [](float u) { return (3 - 2 * u) * u * u; };
  struct Case {
    std::uint32_t kind;
    float x, expected;
  } cases[] = {
      {3, 0.5f, y0}, {3, 1.5f, 4}, {3, 2.5f, y1}, {3, 3.25f, y1 + (y2 - y1) * 0.25f}, {3, 9, y2},
      {5, 3.25f, y1 + (y2 - y1) * s(0.25f)}, {9, 1.25f, y0 + (y1 - y0) * s(0.25f)}, {9, 3.5f, 5},
      {11, 1.25f, y0 + (y1 - y0) * s(0.25f)}, {11, 3.75f, y1 + (y2 - y1) * s(0.75f)},
  };
  for (const Case& c : cases) {
    std::uint32_t e[11] = {0, c.kind, 0, 0, Bits(t0), Bits(t1), Bits(t2), Bits(t3), Bits(y0), Bits(y1), Bits(y2)};
    ASSERT_TRUE(BindEffectEnvelope(e));
    float value = -1;
    EvaluateEffectEnvelope(e, &value, c.x, 0.1f);
    EXPECT_NEAR(value, c.expected, 1e-5f) << c.kind << " at " << c.x;
  }
  // Kind 4 holds y1 until t2, then relaxes toward y2 at rate p3 from the value held.
  std::uint32_t relax[11] = {0, 4, 0, 0, Bits(t0), Bits(t1), Bits(t2), Bits(2), Bits(y0), Bits(y1), Bits(y2)};
  ASSERT_TRUE(BindEffectEnvelope(relax));
  float value = 0;
  EvaluateEffectEnvelope(relax, &value, 2.5f, 0.5f);
  EXPECT_FLOAT_EQ(value, y1);
  EvaluateEffectEnvelope(relax, &value, 3.5f, 0.5f);
  EXPECT_FLOAT_EQ(value, (y1 - y2) / 2 + y2);
  // Kind 6 relaxes in toward y1 at rate p1 and then ramps to y2.
  std::uint32_t in[11] = {0, 6, 0, 0, Bits(0), Bits(2), Bits(t2), Bits(t3), Bits(y0), Bits(y1), Bits(y2)};
  ASSERT_TRUE(BindEffectEnvelope(in));
  value = 5;
  EvaluateEffectEnvelope(in, &value, 0.25f, 0.5f);
  EXPECT_FLOAT_EQ(value, (y0 - y1) / 2 + y1);
  EvaluateEffectEnvelope(in, &value, 3.5f, 0.5f);
  EXPECT_FLOAT_EQ(value, (y1 + y2) / 2);
}

TEST_F(EffectCurves, EnvelopeActivityRules) {
  // Parameters 1, 2, 3, 4 (rates where a segment relaxes): each kind's bound on x.
  const float bound[kEnvelopeKindCount] = {2, 1 + 8.0f / 2, 2, 4, 3 + 8.0f / 4, 4, 4, 3 + 8.0f / 4, 4, 4, 3 + 8.0f / 4, 4};
  for (std::uint32_t kind = 0; kind < kEnvelopeKindCount; ++kind) {
    std::uint32_t e[11] = {0, kind, 0, 0, Bits(1), Bits(2), Bits(3), Bits(4), 0, 0, 0};
    ASSERT_TRUE(BindEffectEnvelope(e));
    EXPECT_EQ(IsEffectEnvelopeActive(e, bound[kind] - 0.01f), 1) << kind;
    EXPECT_EQ(IsEffectEnvelopeActive(e, bound[kind]), 0) << kind;
  }
  std::uint32_t unknown[11] = {0, kEnvelopeKindCount, 0, 0};
  EXPECT_FALSE(BindEffectEnvelope(unknown));
}

TEST_F(EffectCurves, EventWindows) {
  Curve c(5);
  c.Offsets(0).N(2).F(0.1f).F(1).F(0.2f).F(2);
  ASSERT_TRUE(Start(c));
  float d[1] = {};
  EXPECT_FLOAT_EQ(Run(c, d, 0.1f, 0.1f), 1.0f);
  EXPECT_FLOAT_EQ(Run(c, d, 0.15f, 0.1f), 2.0f);
  EXPECT_FLOAT_EQ(Run(c, d, 0.3f, 0.1f), 0.0f);
  float source[1] = {0.2f};
  EXPECT_EQ(IsEffectCurveActive(c.data(), source), 1);
  source[0] = 0.21f;
  EXPECT_EQ(IsEffectCurveActive(c.data(), source), 0);

  Curve periodic(15);
  periodic.Offsets(0, 0, 0);
  periodic.words[6] = Bits(1.0f);  // the period at +24
  periodic.N(1).F(0.05f).F(1);
  ASSERT_TRUE(Start(periodic));
  EXPECT_FLOAT_EQ(Run(periodic, d, 0.98f, 0.1f), 1.0f);  // the window wraps around
  EXPECT_FLOAT_EQ(Run(periodic, d, 7.02f, 0.1f), 1.0f);
  EXPECT_FLOAT_EQ(Run(periodic, d, 0.5f, 0.1f), 0.0f);
}

TEST_F(EffectCurves, ByteChannelsAndAngleWraps) {
  struct Case {
    std::uint32_t kind;
    float channel;
    std::uint8_t expected;
  } cases[] = {{7, 1.0f, 255}, {8, 0.5f, 127}, {7, 2.0f, 255}, {8, -1.0f, 0}};
  for (const Case& k : cases) {
    Curve c(k.kind, 16);
    c.Nested(Constant(k.channel, 4));
    ASSERT_TRUE(Start(c));
    float d[8] = {};
    Run(c, d, 0, 0.1f);
    std::uint8_t byte;
    std::memcpy(&byte, reinterpret_cast<std::uint8_t*>(d) + 16, 1);
    EXPECT_EQ(byte, k.expected) << k.kind << " " << k.channel;
  }
  for (float angle : {7.0f, -4.0f, 1e30f}) {
    Curve c(13);
    c.Nested(Constant(angle, 0));
    ASSERT_TRUE(Start(c));
    float d[1] = {};
    float wrapped = Run(c, d, 0, 0.1f);
    EXPECT_GE(wrapped, -3.1415927f);
    EXPECT_LT(wrapped, 3.1415927f);
    if (angle == 7.0f) {
      EXPECT_NEAR(wrapped, 7.0f - 6.2831855f, 1e-5f);
    }
  }
}

TEST_F(EffectCurves, ExpressionKinds) {
  float d[32] = {};
  float source[1] = {3};
  Curve set = Constant(2.5f, 0);
  ASSERT_TRUE(Start(set));
  RunEffectCurve(set.data(), d, source, 0.1f);
  EXPECT_FLOAT_EQ(d[0], 2.5f);
  Curve rate(6, 0);
  rate.Expression(ExprWords().Op(1).N(0));  // the source's value per second
  ASSERT_TRUE(Start(rate));
  RunEffectCurve(rate.data(), d, source, 0.5f);
  EXPECT_FLOAT_EQ(d[0], 4.0f);
  // Kind 18: a vector rate integrated into x, y, z; w kept.
  Curve move(18, 16);
  move.Expression(ExprWords().Op(19).C(2).C(4).C(6).F(8));
  ASSERT_TRUE(Start(move));
  d[7] = 9;
  RunEffectCurve(move.data(), d, source, 0.5f);
  EXPECT_FLOAT_EQ(d[4], 1);
  EXPECT_FLOAT_EQ(d[6], 3);
  EXPECT_FLOAT_EQ(d[7], 9);
  // Kind 20: a rate matrix of zeros leaves the matrix as it is.
  Curve spin(20, 64);
  spin.Expression(ExprWords().Op(8).Op(19).C(0).C(0).C(0).F(0));
  ASSERT_TRUE(Start(spin));
  for (int i = 0; i < 16; ++i) d[16 + i] = static_cast<float>(i + 1);
  RunEffectCurve(spin.data(), d, source, 0.5f);
  // diag(0, 0, 0, 1) * dt, plus one on the axis diagonal, [3][3] = 1: the identity.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(d[16 + i], static_cast<float>(i + 1)) << i;
}

TEST_F(EffectCurves, TranslationAndRecordWrappers) {
  // Kind 22: the nested curve's change moves the matrix's translation along its row 1.
  float d[24] = {};
  Mat4 m = MatrixScaling(1, 2, 1);
  std::memcpy(&d[4], &m, sizeof m);
  Curve slide(22, 16);
  slide.Nested(Constant(3.0f, 0));
  ASSERT_TRUE(Start(slide));
  float source[1] = {0};
  RunEffectCurve(slide.data(), d, source, 0.1f);
  EXPECT_FLOAT_EQ(d[4 + 13], 6.0f);  // translation y += 3 * 2

  // Kind 25: the nested curve writes into the record whose address is at the destination, and
  // a shape there prepares its derived values again.
  ASSERT_TRUE(InstallShapeOperationTable());
  auto* shape = static_cast<std::uint32_t*>(AllocGameSpace(128, 16));
  ASSERT_NE(shape, nullptr);
  Mat4 identity = MatrixScaling(1, 1, 1);
  shape[0] = 128;
  shape[1] = kShapeDiscSector;
  std::memcpy(&shape[4], &identity, sizeof identity);
  float params[4] = {0, 1, 0, 6.2831855f};
  std::memcpy(&shape[20], params, sizeof params);
  ASSERT_TRUE(BindShape(shape));  // inside the game address space
  float before = ShapeMeasure(shape);
  std::uint32_t holder[1] = {GameAddress(shape)};
  Curve grow(25, 0);
  grow.Nested(Constant(2.0f, 84));  // the outer radius
  ASSERT_TRUE(Start(grow));
  RunEffectCurve(grow.data(), holder, source, 0.1f);
  EXPECT_NEAR(ShapeMeasure(shape), before * 4, 1e-4f);
  holder[0] = 0;  // no record: nothing happens
  RunEffectCurve(grow.data(), holder, source, 0.1f);
}

TEST_F(EffectCurves, StartRefusesBadRecordsAndStopUnbinds) {
  std::vector<Curve> bad;
  bad.push_back(Curve(kCurveKindCount));                         // no such kind
  bad.push_back(Curve(0).Offsets(0).N(0).Envelope(12, {0, 0, 0, 0}));  // no such envelope
  bad.push_back(Curve(0).Offsets(0).N(0).Envelope(3, {0, 0, 0, 0}));   // envelope cut short
  bad.push_back(Curve(5).Offsets(0).N(3).F(0.1f).F(1));                // events past the blob
  bad.push_back(Curve(4).Expression(ExprWords().Op(16).N(0)));         // refused expression
  Curve chain = Constant(1.0f, 0);
  for (int i = 0; i < 20; ++i) chain = Curve(7).Nested(chain);         // nesting without end
  bad.push_back(chain);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(Start(bad[i])) << i;
    float d[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    Run(bad[i], d, 0.5f, 0.1f);
    EXPECT_EQ(d[0], 7.0f) << i;
  }
  Curve outside = Constant(1.0f, 0);  // in no blob
  StartCurveByKind(static_cast<std::uint32_t*>(outside.data()));
  EXPECT_EQ(outside.words[3], 0u);

  Curve c(1);
  c.Offsets(0, 4).N(0).Envelope(0, {0, 1, 0, 1});
  ASSERT_TRUE(Start(c));
  EXPECT_NE(c.words[8 + 3], 0u);  // the envelope's row
  StopEffectCurve(c.data());
  EXPECT_EQ(c.words[3], 0u);
  EXPECT_EQ(c.words[8 + 3], 0u);
  EXPECT_TRUE(Start(c));  // a later start runs again
  Curve e = Constant(1.0f, 0);
  ASSERT_TRUE(Start(e));
  EXPECT_EQ(e.words[6], kExprReady);
  StopEffectCurve(e.data());
  EXPECT_EQ(e.words[6], 0u);
  // A row of another kind written over a bound curve is not used.
  ASSERT_TRUE(Start(e));
  e.words[1] = 5;
  float d[1] = {3};
  Run(e, d, 0, 0.1f);
  EXPECT_EQ(d[0], 3.0f);
}

}  // namespace
