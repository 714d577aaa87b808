/*
 * Builds small effect bodies with a BodyWriter, loads them and compares the answers of fields,
 * masks and falloffs with numbers worked out by hand. A test writes its records first and then
 * calls LoadFields, which sets the node and the byte range that evaluation through At depends on.
 * Falloffs need no loaded body, so they are also tried on a bare buffer. The last test goes the
 * other way and expects damaged bodies to be refused.
 */
#include "scene/effect_fields.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_expressions.h"
#include "scene/effect_particle_fixture.h"
#include "scene/lattice_noise.h"

namespace {

using namespace effect_test;

// Copies the bytes instead of casting the pointer, so the offset needs no particular alignment.
float FloatAt(const std::uint8_t* p, std::uint32_t at) {
  float f;
  std::memcpy(&f, p + at, 4);
  return f;
}

class ForceFields : public ParticleEffectTest {
 protected:
  // The expression registers outlive a fixture, and one test writes V0, so they are reset before
  // the next test can see them.
  void TearDown() override {
    ResetExprRegisters();
    ParticleEffectTest::TearDown();
  }
  // Loads the body with `fields` as its field list; node set when it loads.
  bool LoadFields(BodyWriter& w, const std::vector<std::uint32_t>& fields) {
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {}, fields};
    node = LoadBody(w.Finish(lists));
    // A refusal leaves `body` as it was and the node null, so tests assert the result before they
    // evaluate anything.
    if (!node) return false;
    body.begin = node->body;
    body.end = node->body + w.bytes.size();
    return true;
  }
  // The index counts the entries of the list given to LoadFields, not the order in which records
  // were written.
  void* FieldAt(std::uint32_t i) { return node->Object(kEffectForceFields, i); }
  Vec4 At(std::uint32_t i, Vec4 p) { return EvaluateEffectForceField(FieldAt(i), p, body); }
  static void ExpectVec(const Vec4& a, const Vec4& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
  }

  EffectBodyNode* node = nullptr;
  EffectBlobRange body;
};

TEST_F(ForceFields, APointFieldFallsOffOutsideItsCore) {
  BodyWriter w;
  const std::uint32_t f = AddPointField(w, {0, 0, 0, 0}, 1.0f, 2.0f);
  ASSERT_TRUE(LoadFields(w, {f}));
  // Beyond the core q is k / r^3 = 2 / 8 = 0.25, so z answers 2 * 0.25 = 0.5. At 0.5, inside the
  // core, q is 2 and z answers 1. The distance leaves w out: with w = 4 below, z is still 0.5
  // while w answers 4 * 0.25 = 1.
  ExpectVec(At(0, {0, 0, 2, 0}), {0, 0, 0.5f, 0});
  ExpectVec(At(0, {0, 0, 0.5f, 0}), {0, 0, 1, 0});
  // The fourth channel goes with the distance: q e.
  ExpectVec(At(0, {0, 0, 2, 4}), {0, 0, 0.5f, 1});
}

TEST_F(ForceFields, LineKindsCompareTheCoreWithTheSquaredDistance) {
  BodyWriter w;
  // Line along z, core 2, k 4: at distance 1.5 (r2 2.25 > 2) the answer is k / r2 per unit.
  const std::uint32_t f = AddField(w, 4, {{104, 2.0f}, {108, 4.0f}});
  PutVec(w, f + 80, {0, 0, 1, 0});
  ASSERT_TRUE(LoadFields(w, {f}));
  // The distance 1.5 is below the core 2 but its square is not. Comparing the plain distance would
  // give 1.5 * 2 = 3 here instead of 2.667. The z of 7 has no effect, since it runs along the
  // axis.
  ExpectVec(At(0, {1.5f, 0, 7, 0}), {1.5f * 4.0f / 2.25f, 0, 0, 0});
  // At 1.2 (r2 1.44 < 2) the core: k / c.
  ExpectVec(At(0, {1.2f, 0, -3, 0}), {1.2f * 2.0f, 0, 0, 0});
}

TEST_F(ForceFields, ASphereMaskWeightsAUniformField) {
  BodyWriter w;
  const std::uint32_t mask = AddSphereMask(w, {1, 0, 0, 0}, 0, 1.0f);
  const std::uint32_t f = AddUniformField(w, {2, 3, 4, 5}, mask);
  ASSERT_TRUE(LoadFields(w, {f}));
  // The distance to the centre (1, 0, 0) is 0.707, below the start 1, so the weight is 1. The next
  // two points lie 1.5 and 1.1 away, where the step falloff gives 0. The weight covers w as well.
  ExpectVec(At(0, {1.5f, 0.5f, 0, 0}), {2, 3, 4, 5});
  ExpectVec(At(0, {2.5f, 0, 0, 0}), {0, 0, 0, 0});
  ExpectVec(At(0, {1, 0, -1.1f, 0}), {0, 0, 0, 0});
}

TEST_F(ForceFields, AProductMaskStopsAtAZeroChild) {
  BodyWriter w;
  // The spy's falloff expression writes V0 before it answers 1.
  const ExprWords spy = ExprWords().Op(44).Op(0).Append(VectorConstant({7, 7, 7, 7})).C(1.0f);
  // One block holds the 52-byte mask, the 28-byte head of its falloff and then the expression
  // words. Each kind sits 4 bytes into its own record, hence the writes at +4 and +52 + 4.
  const std::uint32_t spyMask = w.Reserve(52 + 28 + 4 * spy.words.size());
  w.Put(spyMask + 4, 4);
  w.Put(spyMask + 52 + 4, 5);
  w.PutBytes(spyMask + 52 + 28, spy.words.data(), 4 * spy.words.size());
  // The sphere lies 100 units from the origin with a radius of 1, so its weight there is 0.
  const std::uint32_t outside = AddSphereMask(w, {100, 0, 0, 0}, 0, 1.0f);
  const std::uint32_t product = AddCombinerMask(w, 0, {outside, spyMask});
  const std::uint32_t reversed = AddCombinerMask(w, 0, {spyMask, outside});
  ASSERT_TRUE(LoadFields(w, {AddUniformField(w, {1, 0, 0, 0}, product),
                             AddUniformField(w, {1, 0, 0, 0}, reversed)}));
  // Clears V0, so that a 7 found in it can only come from the evaluations below.
  ResetExprRegisters();
  ExpectVec(At(0, {0, 0, 0, 0}), {0, 0, 0, 0});
  EXPECT_EQ(GetExprVectorRegisters()[0].x, 0.0f) << "the second child ran";
  // With the spy first its expression runs before the zero child is met. The product is still 0,
  // but V0 now holds 7, which also proves that the spy works.
  ExpectVec(At(1, {0, 0, 0, 0}), {0, 0, 0, 0});
  EXPECT_EQ(GetExprVectorRegisters()[0].x, 7.0f);
}

TEST_F(ForceFields, CombinersAndFalloffsAnswerTheirTables) {
  BodyWriter w;
  // Three spheres around the origin, weights at x = 2: step 0, linear 0.5, hyperbolic 1/3.
  const std::uint32_t step = AddSphereMask(w, {0, 0, 0, 0}, 0, 1.0f);
  // Linear gives 1 - (2 - 1) / 2 = 0.5, and the hyperbolic mask below gives 0.5 / (0.5 + 1) = 1/3.
  const std::uint32_t linear = AddSphereMask(w, {0, 0, 0, 0}, 1, 1.0f, 2.0f);
  const std::uint32_t hyper = AddSphereMask(w, {0, 0, 0, 0}, 4, 1.0f, 0.5f);
  // The largest weight stands last, so an answer taken from the first child or the first non-zero
  // one would fail.
  const std::uint32_t largest = AddCombinerMask(w, 1, {step, hyper, linear});
  // The step mask is left out, since its 0 would be the smallest and hide the comparison of the
  // other two.
  const std::uint32_t smallest = AddCombinerMask(w, 2, {linear, hyper});
  const std::uint32_t mean = AddCombinerMask(w, 3, {step, linear, hyper});
  ASSERT_TRUE(LoadFields(w, {AddUniformField(w, {1, 0, 0, 0}, largest),
                             AddUniformField(w, {1, 0, 0, 0}, smallest),
                             AddUniformField(w, {1, 0, 0, 0}, mean)}));
  EXPECT_NEAR(At(0, {2, 0, 0, 0}).x, 0.5f, 1e-6f);
  EXPECT_NEAR(At(1, {2, 0, 0, 0}).x, 1.0f / 3.0f, 1e-6f);
  // The zero weight counts in the divisor: the sum 0.8333 is divided by 3, not by 2.
  EXPECT_NEAR(At(2, {2, 0, 0, 0}).x, (0.5f + 1.0f / 3.0f) / 3.0f, 1e-6f);

  // Every falloff kind at t0 (just below it answers 1) and past its length.
  struct Case {
    std::uint32_t kind;
    float atStart, past;
  } cases[] = {{0, 0.0f, 0.0f},
               {1, 1.0f, 0.0f},
               {2, 1.0f, std::exp(-3.0f)},
               {3, 1.0f, 0.0f},
               {4, 1.0f, 2.0f / 8.0f}};
  std::vector<std::uint8_t> words(64, 0);
  const EffectBlobRange range{words.data(), words.data() + words.size()};
  // At x = 7 the falloffs are (7 - 1) / 2 = 3 lengths past t0: linear and smooth have ended at 0,
  // the exponential gives exp(-3) and the hyperbolic 2 / (2 + 6). Kind 5 is not in the table
  // because it needs expression words after its head.
  for (const Case& c : cases) {
    std::uint32_t kind = c.kind;
    const float t0 = 1.0f, length = 2.0f;
    std::memcpy(words.data() + 4, &kind, 4);
    std::memcpy(words.data() + 16, &t0, 4);
    std::memcpy(words.data() + 20, &length, 4);
    EXPECT_EQ(EvaluateEffectFalloff(words.data(), 0.999f, range), 1.0f) << c.kind;
    EXPECT_NEAR(EvaluateEffectFalloff(words.data(), 1.0f, range), c.atStart, 1e-6f) << c.kind;
    EXPECT_NEAR(EvaluateEffectFalloff(words.data(), 7.0f, range), c.past, 1e-6f) << c.kind;
  }
  // Smooth halfway: u = 0.5, (3 - 1) 0.25.
  std::uint32_t smooth = 3;
  std::memcpy(words.data() + 4, &smooth, 4);
  EXPECT_NEAR(EvaluateEffectFalloff(words.data(), 2.0f, range), 0.5f, 1e-6f);
}

TEST_F(ForceFields, WithoutACoreTheCentreAndTheAxisGetNoPush) {
  // Core 0, k 1, the axis along z (and b along x for the line dipole): a point on the centre
  // or the axis would divide 0 by 0; it answers nothing, and points off it as before.
  struct Case {
    std::int32_t kind;
    // Byte offsets within the record; the strength k follows the core 4 bytes later.
    std::uint32_t axisAt, coreAt;
  } cases[] = {{3, 80, 104}, {4, 80, 104}, {5, 96, 136}, {6, 80, 104}, {9, 80, 112}};
  BodyWriter w;
  std::vector<std::uint32_t> fields = {AddPointField(w, {0, 0, 0, 0}, 0.0f, 1.0f)};
  for (const Case& c : cases) {
    const std::uint32_t f = AddField(w, c.kind, {{c.coreAt, 0.0f}, {c.coreAt + 4, 1.0f}});
    PutVec(w, f + c.axisAt, {0, 0, 1, 0});
    if (c.kind == 5) PutVec(w, f + 112, {1, 0, 0, 0});
    fields.push_back(f);
  }
  ASSERT_TRUE(LoadFields(w, fields));
  for (std::uint32_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(i);
    // Those two are singular only at the centre, so they are tried at z = 0. The others are
    // singular along the whole axis, so z = 5 must answer zero too. The w of 1 checks that the
    // fourth channel is also silent.
    const bool onCentre = i <= 1;  // the point field and the dipole
    ExpectVec(At(i, {0, 0, onCentre ? 0.0f : 5.0f, 1}), {0, 0, 0, 0});
    const Vec4 off = At(i, {0.5f, 0.25f, 1, 1});
    EXPECT_TRUE(std::isfinite(off.x) && std::isfinite(off.y) && std::isfinite(off.z) &&
                std::isfinite(off.w));
  }
  // The exponential and hyperbolic falloffs of length 0 start from 1 at t0.
  std::vector<std::uint8_t> words(64, 0);
  const EffectBlobRange range{words.data(), words.data() + words.size()};
  // At x = t0 a length of 0 would make both forms divide 0 by 0, so 1 is expected there. One unit
  // further the hyperbolic form is 0 / (0 + 1) = 0 and the exponential has fallen to 0 as well.
  for (std::uint32_t kind : {2u, 4u}) {
    const float t0 = 1.0f, length = 0.0f;
    std::memcpy(words.data() + 4, &kind, 4);
    std::memcpy(words.data() + 16, &t0, 4);
    std::memcpy(words.data() + 20, &length, 4);
    EXPECT_EQ(EvaluateEffectFalloff(words.data(), 1.0f, range), 1.0f) << kind;
    EXPECT_EQ(EvaluateEffectFalloff(words.data(), 2.0f, range), 0.0f) << kind;
  }
}

TEST_F(ForceFields, NoiseFeedsTheMaskedComponents) {
  BodyWriter w;
  const std::uint32_t f = AddField(w, 7, {{52, 2.0f}, {56, 0.0f}, {60, 0.5f}});
  w.Put(f + 44, 3);       // octaves
  w.Put(f + 48, 0b0101);  // x and z
  ASSERT_TRUE(LoadFields(w, {f}));
  ASSERT_TRUE(IsNoiseVectorTableBuilt());
  Vec4 expected;
  // The chosen components are packed to the front and scaled by 0.5: x = 0.3 becomes 0.15 and z =
  // 5 becomes 2.5 in the second place. The last argument is their number, 2.
  FbmVectorNoiseND(&expected, {0.3f * 0.5f, 5.0f * 0.5f, 0, 0}, 2.0f, 3, 2);
  ExpectVec(At(0, {0.3f, 9.0f, 5.0f, 0}), expected);
  // y does not take part.
  ExpectVec(At(0, {0.3f, -4.0f, 5.0f, 0}), expected);
}

TEST_F(ForceFields, AGroupWorksInItsFrameAndAnswersInWorldSpace) {
  BodyWriter w;
  Mat4 frame = MatrixRotationZ(3.14159265f / 2.0f);
  // Vectors are rows, so the translation sits in row 3.
  frame.m[3][0] = 10.0f;
  // Positions carry w = 1 so that the frame's translation applies; a centre of w = 1 keeps the
  // answer's w at 0, so the answer is a direction.
  const std::uint32_t point = AddPointField(w, {0, 0, 0, 1}, 1.0f, 2.0f);
  const std::uint32_t uniform = AddUniformField(w, {1, 0, 0, 0});
  const std::uint32_t group = AddGroupField(w, {point, uniform}, &frame);
  ASSERT_TRUE(LoadFields(w, {group}));
  // World (10, 0, 2) is local (0, 0, 2): the point answers along z; the uniform x turns to y.
  ExpectVec(At(0, {10, 0, 2, 1}), {0, 1, 0.5f, 0});
  // One update of the group also reaches its sub-fields, which advance by the same step.
  UpdateEffectForceField(FieldAt(0), node, 0.25f);
  EXPECT_EQ(FloatAt(static_cast<std::uint8_t*>(FieldAt(0)), 16), 0.25f);
  EXPECT_EQ(FloatAt(body.begin + point, 16), 0.25f) << "sub-fields keep their own clock";
  // A group evaluated in another frame for one call keeps none afterwards.
  EffectFrame identity{};
  // Both matrices are filled in by hand, since the zeroed frame has no usable one and no update
  // computes its inverse here.
  identity.world = MatrixIdentity();
  identity.inverse = MatrixIdentity();
  ExpectVec(EvaluateEffectFieldInFrame(FieldAt(0), {0, 0, 2, 1}, &identity, body), {1, 0, 0.5f, 0});
  // The group's own frame would turn the uniform x into y. An answer still along x shows that this
  // frame is gone.
  ExpectVec(At(0, {0, 0, 2, 1}), {1, 0, 0.5f, 0});
}

TEST_F(ForceFields, CurvesAnimateTheCurrentParametersAndRebindingRestoresTheRest) {
  BodyWriter w;
  const std::uint32_t f = AddUniformField(w, {1, 0, 0, 0});
  // The clock (+16) drives the current x (+32) from 0 to 10 over one second.
  const std::uint32_t curve = AddRampCurve(w, 32, 16, 0, 1, 0, 10);
  // The table entry is the distance from the field's start, not from the table, because references
  // count from the record that holds them.
  const std::uint32_t entries = w.AddWords({curve - f});
  w.Put(f + 20, 1);
  w.Link(f, 24, entries);
  ASSERT_TRUE(LoadFields(w, {f}));
  EXPECT_EQ(At(0, {}).x, 1.0f);
  node->Update(0.5f);
  // A zero step adds no time but runs the curves again, so x has read the clock at 0.5 whichever
  // of the two an update handles first: 0.5 * 10 = 5.
  node->Update(0.0f);
  EXPECT_NEAR(At(0, {}).x, 5.0f, 1e-4f);
  // This command binds the field again, which copies the rest x of 1 over the animated one and
  // sets the clock back to 0.
  node->Command(EffectCommandWord(1, kEffectForceFieldSelector, 0, 0), {});
  EXPECT_EQ(At(0, {}).x, 1.0f);
  EXPECT_EQ(FloatAt(static_cast<std::uint8_t*>(FieldAt(0)), 16), 0.0f);
}

TEST_F(ForceFields, RecordsThatDoNotHoldTogetherAreRefused) {
  struct Case {
    const char* what;
    void (*make)(BodyWriter& w, std::vector<std::uint32_t>& fields);
  } cases[] = {
      {"field kind", [](BodyWriter& w, std::vector<std::uint32_t>& f) { f = {AddField(w, 20)}; }},
      {"masked kind without a mask",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) { f = {AddField(w, 12)}; }},
      {"mask kind",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) {
         const std::uint32_t m = AddSphereMask(w, {}, 0, 1.0f);
         // Mask kinds run from 0 to 7, so 8 is the first one refused. The falloff case below uses
         // 6 for the same reason.
         w.Put(m + 4, 8);
         f = {AddUniformField(w, {}, m)};
       }},
      {"falloff kind",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) {
         f = {AddUniformField(w, {}, AddSphereMask(w, {}, 6, 1.0f))};
       }},
      {"sub-field count past the body",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) {
         const std::uint32_t g = AddGroupField(w, {});
         w.Put(g + 44, 1000);
         f = {g};
       }},
      {"child count past the body",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) {
         const std::uint32_t m = AddCombinerMask(w, 0, {});
         // At 4 bytes an entry this count comes to 2^32 bytes, which wraps to 0 in 32 bits. The
         // extent has to be computed in 64 bits for the refusal to happen.
         w.Put(m + 16, 0x40000000);
         f = {AddUniformField(w, {}, m)};
       }},
      {"a group that holds itself",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) {
         const std::uint32_t g = AddGroupField(w, {0});
         // The 0 given above only reserves an entry; it is now pointed at the group itself.
         w.Link(g, 48, g);
         f = {g};
       }},
      {"masks in a cycle",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) {
         const std::uint32_t a = AddCombinerMask(w, 3, {0});
         const std::uint32_t b = AddCombinerMask(w, 3, {a});
         // Mask b has to exist before a can refer to it, so the loop is closed last.
         w.Link(a, 20, b);
         f = {AddUniformField(w, {}, a)};
       }},
      {"a frame past the body",
       [](BodyWriter& w, std::vector<std::uint32_t>& f) {
         const std::uint32_t g = AddGroupField(w, {});
         w.Put(g + 32, 0x7fff0);
         f = {g};
       }},
  };
  for (const Case& c : cases) {
    BodyWriter w;
    std::vector<std::uint32_t> fields;
    c.make(w, fields);
    EXPECT_FALSE(LoadFields(w, fields)) << c.what;
    // Empties the manager, so that no case depends on what an earlier one left.
    manager.ReleaseAll(0);
  }
}

}  // namespace
