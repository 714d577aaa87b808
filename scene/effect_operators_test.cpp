/*
 * Tests the particle operators by writing effect bodies record by record, loading them through the
 * effect manager and running the operators on one spawned particle. Each test lays out its records
 * first, because LoadSystem finishes the body and hands it over in one go; the offsets the writer
 * returned then find the same records in the loaded body. A motion operator is bound by that load,
 * while the matrix and sampling records under test are bound by hand before they run. Attributes
 * go in and come out as raw bytes at fixed offsets in the particle.
 */
#include "scene/effect_operators.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_particle_fixture.h"

namespace {

using namespace effect_test;

// Holds the one system and particle a test works on. The pointers are null until LoadSystem first
// succeeds and are replaced by the next load, so a test may use them only after asserting its
// result.
class ParticleOperators : public ParticleEffectTest {
 protected:
  // One dynamics system whose motion operator is at `motion`, `fields` as the field list, and
  // one live particle.
  bool LoadSystem(BodyWriter& w, std::uint32_t motion, std::vector<std::uint32_t> fields = {}) {
    const std::uint32_t at = AddDynamicsSystem(w, motion);
    // The four lists are emitters, spawners, systems and fields, in the order of the body's
    // header.
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {at}, fields};
    node = LoadBody(w.Finish(lists));
    // The refusal test depends on this early return: a body that fails its binding gives no node.
    if (!node) return false;
    system = node->Object(kEffectSystems, 0);
    ParticleSpawnContext c;
    // Spawning can step the new particle by the time offset, so zero keeps the operator under test
    // from moving it before the test begins.
    SpawnEffectParticle(system, c, 0.0f);
    particle = NextLiveEffectParticle(system, nullptr);
    body = static_cast<std::uint8_t*>(node->body);
    return particle != nullptr;
  }
  void* Record(std::uint32_t at) { return body + at; }
  Vec4 Vec(std::int32_t at) { return Field<Vec4>(particle, static_cast<std::uint32_t>(at)); }
  void SetVec(std::int32_t at, Vec4 v) { SetField(particle, static_cast<std::uint32_t>(at), v); }
  void SetF(std::int32_t at, float f) { SetField(particle, static_cast<std::uint32_t>(at), f); }
  Mat4 Matrix(std::int32_t at) { return Field<Mat4>(particle, static_cast<std::uint32_t>(at)); }
  void Run(std::uint32_t op, float dt) { RunEffectParticleOperator(Record(op), system, particle, dt); }
  static void ExpectVec(const Vec4& a, const Vec4& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
  }

  EffectBodyNode* node = nullptr;
  void* system = nullptr;
  std::uint8_t* particle = nullptr;
  std::uint8_t* body = nullptr;
};

TEST_F(ParticleOperators, GravityAddsTheSameVelocityWhateverTheMass) {
  BodyWriter w;
  const std::uint32_t gravity = AddOperator(w, 0, 32, {0, -9.8f, 0, 0});
  const std::uint32_t motion = AddListOperator(w, 0, {gravity});
  ASSERT_TRUE(LoadSystem(w, motion));
  // A mass other than 1 makes the test tell: dividing the acceleration by it would give -2.45
  // after the first step instead of -4.9.
  SetF(dyn::kMass, 2.0f);
  SetVec(dyn::kVelocity, {0, 0, 0, 3});
  SetVec(dyn::kLocalPosition, {0, 0, 0, 1});
  Run(motion, 0.5f);
  ExpectVec(Vec(dyn::kVelocity), {0, -4.9f, 0, 3});
  // The position moves by the velocity already updated, -4.9 x 0.5 = -2.45, and both w components
  // stay as they were.
  ExpectVec(Vec(dyn::kLocalPosition), {0, -2.45f, 0, 1});
  Run(motion, 0.5f);
  ExpectVec(Vec(dyn::kVelocity), {0, -9.8f, 0, 3});
  // A step of no length does nothing.
  Run(motion, 0.0f);
  ExpectVec(Vec(dyn::kVelocity), {0, -9.8f, 0, 3});
}

// With drag 1 and a step of 1 the plain term takes away the whole velocity, while the stable one
// divides by 1 + 1 and turns (2, 4, 6) into (1, 2, 3). The anisotropic term divides each axis by 1
// plus its own factor, so z with factor 3 becomes 6 / 4 = 1.5 and an axis with factor 0 is kept.
TEST_F(ParticleOperators, DragTermsDampTheVelocity) {
  struct Case {
    const char* what;
    std::int32_t kind;
    std::vector<float> parameters;
    Vec4 after;
  } cases[] = {
      {"stable linear drag", 10, {}, {1, 2, 3, 0}},
      {"linear drag", 2, {}, {0, 0, 0, 0}},
      {"anisotropic drag on x", 14, {1, 0, 0}, {1, 4, 6, 0}},
      {"anisotropic drag on all axes", 14, {1, 1, 3}, {1, 2, 1.5f, 0}},
  };
  for (const Case& c : cases) {
    BodyWriter w;
    const std::uint32_t term = AddOperator(w, c.kind, 32, c.parameters);
    const std::uint32_t motion = AddListOperator(w, 0, {term});
    ASSERT_TRUE(LoadSystem(w, motion)) << c.what;
    SetF(dyn::kDrag, 1.0f);
    SetVec(dyn::kVelocity, {2, 4, 6, 0});
    Run(motion, 1.0f);
    ExpectVec(Vec(dyn::kVelocity), c.after);
    // Each case loads a body of its own into the same pool, so the last one is given back first.
    manager.ReleaseAll(0);
  }
}

// A plain step v + (q / m) v x B dt would lengthen the velocity each time: with 1 x 2 x 0.1 / 3 =
// 0.067 per step the speed across the field would reach about 1.045 after 20 steps, well outside
// the tolerance of 1e-4.
TEST_F(ParticleOperators, TheExactMagneticTermTurnsTheVelocityAtUnchangedSpeed) {
  BodyWriter w;
  const std::uint32_t field = AddUniformField(w, {0, 0, 2, 0});
  // Force 7 with its sampling source (kind 0: the field at the local position) at +16.
  const std::uint32_t term = AddOperator(w, 7, 48);
  // The source is a record inside the term: its kind is at its own +4, and the field reference at
  // its own +16 counts from the source, not from the term.
  w.Put(term + 16 + 4, 0);
  w.Link(term + 16, 16, field);
  const std::uint32_t motion = AddListOperator(w, 0, {term});
  ASSERT_TRUE(LoadSystem(w, motion, {field}));
  SetF(dyn::kCharge, 1.0f);
  SetF(dyn::kMass, 3.0f);
  SetVec(dyn::kVelocity, {1, 0, 0.5f, 0});
  for (int i = 0; i < 20; ++i) Run(motion, 0.1f);
  const Vec4 v = Vec(dyn::kVelocity);
  EXPECT_NEAR(std::hypot(v.x, v.y), 1.0f, 1e-4f);
  EXPECT_NEAR(v.z, 0.5f, 1e-5f) << "the part along the field is kept";
  EXPECT_GT(std::fabs(v.y), 0.1f) << "the velocity turned";
}

TEST_F(ParticleOperators, MotionEightDerivesTheVelocityOfItsOperator) {
  BodyWriter w;
  const std::uint32_t inner = AddExpressionOperator(w, 4, VectorConstant({3, -1, 2, 0}));
  const std::uint32_t motion = AddOperator(w, 8, 16 + 64);
  // The embedded operator is a copy of `inner` at +16.
  for (std::uint32_t i = 0; i < 64; i += 4) w.Put(motion + 16 + i, w.Get(inner + i));
  ASSERT_TRUE(LoadSystem(w, motion));
  SetVec(dyn::kLocalPosition, {1, 1, 1, 1});
  Run(motion, 0.25f);
  // The velocity is the movement divided by the step: x goes from 1 to 1.75 in 0.25, which gives
  // 3.
  ExpectVec(Vec(dyn::kVelocity), {3, -1, 2, 0});
  ExpectVec(Vec(dyn::kLocalPosition), {1.75f, 0.75f, 1.5f, 1});
}

TEST_F(ParticleOperators, WorldPositionsFollowTheOffsetAndTheAttachment) {
  BodyWriter w;
  const std::uint32_t motion = AddOperator(w, 7, 48);
  w.Put(motion + 16 + 4, 3);  // the embedded operator does nothing
  ASSERT_TRUE(LoadSystem(w, motion));
  Mat4 offset = MatrixIdentity();
  offset.m[3][0] = 1.0f;
  SetField(particle, dyn::kOffset, offset);
  // The particle stores its attachment as a 32-bit game address, so the frame has to come from the
  // pool and not from the stack.
  EffectFrame* frame = static_cast<EffectFrame*>(AllocPool(&pool, sizeof(EffectFrame)));
  ASSERT_NE(frame, nullptr);
  *frame = EffectFrame{};
  frame->world = MatrixRotationZ(3.14159265f / 2.0f);
  SetField(particle, dyn::kAttachment, GameAddress(frame));
  SetVec(dyn::kLocalPosition, {1, 0, 0, 1});
  Run(motion, 0.1f);
  // The offset applies first, (1, 0, 0) to (2, 0, 0), and the quarter turn of the attachment then
  // gives (0, 2, 0). The other order would end at (1, 1, 0).
  ExpectVec(Vec(dyn::kWorldPosition), {0, 2, 0, 1});
  FreePoolBlock(&pool, frame);
}

TEST_F(ParticleOperators, MatrixOperatorsTurnParticles) {
  BodyWriter w;
  const std::uint32_t face = AddOperator(w, 6, 32);
  w.bytes[face + 16] = 2;  // the third row faces the velocity
  w.bytes[face + 18] = 0;
  const std::uint32_t spin = AddExpressionOperator(w, 4, VectorConstant({0, 0, 1, 0}));
  // The system has no motion operator here, so loading does not reach these records and they need
  // the explicit binding below.
  ASSERT_TRUE(LoadSystem(w, 0));
  ASSERT_TRUE(BindEffectOperator(EffectOperatorFamily::kMatrix, Record(face), system));
  ASSERT_TRUE(BindEffectOperator(EffectOperatorFamily::kMatrix, Record(spin), system));
  Mat4 start = MatrixRotationY(0.3f);
  start.m[3][0] = 5.0f;
  SetField(particle, dyn::kLocalMatrix, start);
  // No velocity: nothing changes.
  RunEffectMatrixOperator(Record(face), system, particle, 0.1f);
  // Compared byte for byte: without a direction to face, even a rounding change to the rows counts
  // as a failure.
  EXPECT_EQ(std::memcmp(particle + dyn::kLocalMatrix, &start, sizeof start), 0);
  SetVec(dyn::kVelocity, {0, 3, 0, 0});
  RunEffectMatrixOperator(Record(face), system, particle, 0.1f);
  const Mat4 faced = Matrix(dyn::kLocalMatrix);
  ExpectVec({faced.m[2][0], faced.m[2][1], faced.m[2][2], faced.m[2][3]}, {0, 1, 0, 0});
  EXPECT_EQ(faced.m[3][0], 5.0f) << "the translation is kept";
  // Turning by (0, 0, 1) x dt: the angle whose tangent is dt.
  SetField(particle, dyn::kLocalMatrix, MatrixIdentity());
  RunEffectMatrixOperator(Record(spin), system, particle, 0.5f);
  const Mat4 spun = Matrix(dyn::kLocalMatrix);
  // A rotation vector of length 0.5 has cosine 1 / sqrt(1.25), an angle of atan(0.5) or about 26.6
  // degrees.
  EXPECT_NEAR(std::atan2(spun.m[0][1], spun.m[0][0]), std::atan(0.5f), 1e-5f);
}

TEST_F(ParticleOperators, AHookRunsAfterTheOperator) {
  BodyWriter w;
  const std::uint32_t motion = AddExpressionOperator(w, 2, VectorConstant({4, 5, 6, 1}));
  ASSERT_TRUE(LoadSystem(w, motion));
  // Static because the hook is a plain function pointer, so its lambda cannot capture; it is reset
  // below for repeated runs.
  static float seen;
  seen = 0.0f;
  EffectParticleHookValue hook{[](void*, void* p, float, std::uint32_t user) {
                                 float x;
                                 std::memcpy(&x, static_cast<std::uint8_t*>(p) + dyn::kLocalPosition, 4);
                                 seen = x * static_cast<float>(user);
                               },
                               2};
  CommandEffectParticleSystem(system, EffectCommandWord(8, kEffectSystemSelector, 0, 0),
                              EffectCommandArg::Pointer(&hook));
  // The whole system is updated because the hook is called by the system's update, not by the
  // operator itself. Position x = 4 times the user word 2 gives 8, so an earlier call would see
  // another value.
  UpdateEffectParticleSystem(system, node, 0.1f);
  EXPECT_EQ(seen, 8.0f);
}

TEST_F(ParticleOperators, RecordsThatDoNotHoldTogetherAreRefused) {
  // Each function writes one faulty record and returns the offset of the motion operator that
  // leads to it. Kinds 11 and 17 are the first ones past the ends of their families.
  struct Case {
    const char* what;
    std::uint32_t (*make)(BodyWriter& w);
  } cases[] = {
      {"motion kind", [](BodyWriter& w) { return AddOperator(w, 11); }},
      {"force kind in the list",
       [](BodyWriter& w) { return AddListOperator(w, 0, {AddOperator(w, 17)}); }},
      {"list past the body",
       [](BodyWriter& w) {
         // The empty list's count is raised to 65536 entries, whose four-byte offsets alone would
         // need 256 KiB of body.
         const std::uint32_t m = AddListOperator(w, 0, {});
         w.Put(m + 16, 0x10000);
         return m;
       }},
      {"an operator that runs itself",
       [](BodyWriter& w) {
         // The reference at +16 leads back to the operator itself, so only the nesting limit ends
         // the check.
         const std::uint32_t m = AddOperator(w, 9, 48);
         w.Put(m + 32 + 4, 3);
         w.Link(m, 16, m);
         return m;
       }},
      {"a sampled field of no kind",
       [](BodyWriter& w) {
         const std::uint32_t f = AddField(w, 25);
         const std::uint32_t m = AddOperator(w, 1, 48);
         w.Link(m + 16, 16, f);
         return m;
       }},
      {"a frame-substituting list without such a field",
       [](BodyWriter& w) {
         // The list has one entry, and it is a uniform field, which does not meet what source kind
         // 11 asks of its list.
         const std::uint32_t f = AddUniformField(w, {});
         const std::uint32_t m = AddOperator(w, 1, 64);
         w.Put(m + 16 + 4, 11);
         w.Put(m + 16 + 16, 1);  // i1
         w.Put(m + 16 + 20, 1);  // i2
         w.Put(m + 16 + 24, 1);  // n
         w.Link(m + 16, 28, f);
         return m;
       }},
      {"an expression that does not validate",
       [](BodyWriter& w) { return AddExpressionOperator(w, 4, ExprWords().Op(200)); }},
  };
  for (const Case& c : cases) {
    BodyWriter w;
    const std::uint32_t motion = c.make(w);
    EXPECT_FALSE(LoadSystem(w, motion)) << c.what;
    manager.ReleaseAll(0);
  }
}

TEST_F(ParticleOperators, SamplingSourcesReadFieldsInTheirSpaces) {
  BodyWriter w;
  const std::uint32_t near = AddPointField(w, {0, 0, 0, 0}, 1.0f, 2.0f);
  const std::uint32_t uniform = AddUniformField(w, {1, 0, 0, 0});
  // Writes either form of a sampling source: kinds below 4 with a single field keep its reference
  // at +16, the others keep i1 at +16, the count at +24 and the references from +28 on.
  const auto source = [&](std::int32_t kind, std::vector<std::uint32_t> fields, std::uint32_t i1) {
    const std::uint32_t at = AddOperator(w, kind, 28 + 4 * static_cast<std::uint32_t>(fields.size()));
    if (fields.size() == 1 && kind < 4) {
      w.Link(at, 16, fields[0]);
      return at;
    }
    w.Put(at + 16, i1);
    w.Put(at + 24, static_cast<std::uint32_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) w.Link(at, 28 + 4 * static_cast<std::uint32_t>(i), fields[i]);
    return at;
  };
  const std::uint32_t local = source(0, {near}, 0);
  const std::uint32_t sampled = source(2, {uniform}, 0);
  const std::uint32_t mixed = source(5, {near, uniform}, 1);
  ASSERT_TRUE(LoadSystem(w, 0, {near, uniform}));
  for (std::uint32_t s : {local, sampled, mixed})
    ASSERT_TRUE(BindEffectOperator(EffectOperatorFamily::kSampling, Record(s), system)) << s;
  SetVec(dyn::kLocalPosition, {0, 0, 2, 0});
  // Far from the local position, so a point field read in the wrong space would not give the 0.5
  // expected at distance 2.
  SetVec(dyn::kWorldPosition, {0, 0, 50, 0});
  SetField(particle, dyn::kSampling, MatrixScaling(3, 3, 3));
  ExpectVec(ApplyEffectSamplingSource(Record(local), system, particle), {0, 0, 0.5f, 0});
  ExpectVec(ApplyEffectSamplingSource(Record(sampled), system, particle), {3, 0, 0, 0});
  // The first i1 fields at the local position, the rest at the world position and sampled.
  ExpectVec(ApplyEffectSamplingSource(Record(mixed), system, particle), {3, 0, 0.5f, 0});
}

TEST_F(ParticleOperators, TheRigidBodyIntegratorSpinsUpUnderATorque) {
  BodyWriter w;
  const std::uint32_t torque = AddOperator(w, 0, 32, {0, 0, 2, 0});
  const std::uint32_t spin = AddListOperator(w, 1, {torque});
  ASSERT_TRUE(LoadSystem(w, 0));
  ASSERT_TRUE(BindEffectOperator(EffectOperatorFamily::kMatrix, Record(spin), system));
  RunEffectMatrixOperator(Record(spin), system, particle, 0.5f);
  // Unit inertia at rest: the angular velocity gains T dt, and the matrix turns by it x dt.
  ExpectVec(Vec(dyn::kAngular), {0, 0, 1, 0});
  const Mat4 l = Matrix(dyn::kLocalMatrix);
  EXPECT_NEAR(std::atan2(l.m[0][1], l.m[0][0]), std::atan(0.5f), 1e-5f);
  // The inverse of a pure rotation is its transpose, so the mirrored element must hold the same
  // value.
  const Mat4 inverse = Matrix(dyn::kInverse);
  EXPECT_NEAR(inverse.m[1][0], l.m[0][1], 1e-6f) << "the inverse follows";
}

}  // namespace
