#include "scene/effect_emitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/effect_particle_fixture.h"
#include "scene/emitter_shapes.h"

namespace {

using namespace effect_test;

class Emitters : public ParticleEffectTest {
 protected:
  struct Made {
    EffectBodyNode* node = nullptr;
    EffectEmitterRecord* emitter = nullptr;
    EffectSpawnerRecord* spawner = nullptr;
    void* system = nullptr;
  };
  // One emitter feeding one spawner of one system.
  Made Make(EmitterSpec e, SpawnerSpec s, SystemSpec p, BodyWriter w = BodyWriter()) {
    const std::uint32_t system = AddSystem(w, p);
    s.target = system;
    if (!s.count) s.count = AddConstant(w, 1.0f);
    const std::uint32_t spawner = AddSpawner(w, s);
    e.spawners = {spawner};
    const std::uint32_t emitter = AddEmitter(w, e);
    Made m;
    m.node = Load(w, {system}, {emitter}, {spawner});
    if (!m.node) return m;
    m.emitter = static_cast<EffectEmitterRecord*>(m.node->Object(kEffectEmitters, 0));
    m.spawner = static_cast<EffectSpawnerRecord*>(m.node->Object(kEffectSpawners, 0));
    m.system = m.node->Object(kEffectSystems, 0);
    return m;
  }
  static SystemSpec Sprites(std::uint32_t capacity = 64) {
    SystemSpec s;
    s.a = capacity;
    s.lifetime = 100.0f;
    s.slots = SpriteSlots();
    s.program = {{0, 0}, {1, 1}, {2, 2}};  // local position := P, velocity := the emission's
    return s;
  }
  static Vec4 At(const std::uint8_t* p, std::uint32_t offset) {
    return Field<Vec4>(p, offset);
  }
};

TEST_F(Emitters, APerSecondRateCarriesItsFraction) {
  EmitterSpec e;
  e.rate = 30.0f;
  e.mode = 1;
  Made m = Make(e, {}, Sprites());
  ASSERT_NE(m.node, nullptr);
  std::vector<std::uint32_t> emitted;
  std::uint32_t before = 0;
  for (int i = 0; i < 6; ++i) {
    manager.Update(&view, 1.0f / 60.0f);
    const std::uint32_t now = CountLiveEffectParticles(m.system);
    emitted.push_back(now - before);
    before = now;
  }
  EXPECT_EQ(emitted, (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 1}));
  // Per update, and by the shape's measure (a box of 2 x 1 x 1).
  manager.ReleaseAll(0);
  e.mode = 0;
  e.rate = 2.0f;
  m = Make(e, {}, Sprites());
  ASSERT_NE(m.node, nullptr);
  manager.Update(&view, 0.5f);
  EXPECT_EQ(CountLiveEffectParticles(m.system), 2u);
  manager.ReleaseAll(0);
  BodyWriter w;
  e.mode = 2;
  e.rate = 1.0f;
  e.shape = AddShape(w, {0, 0, 0, 1}, 1, {2, 1, 1});
  m = Make(e, {}, Sprites(), w);
  ASSERT_NE(m.node, nullptr);
  manager.Update(&view, 1.5f);
  EXPECT_EQ(CountLiveEffectParticles(m.system), 3u);
  // A disabled emitter emits nothing; a trigger emits at once.
  CommandEffectEmitter(m.emitter, EffectCommandWord(0, kEffectEmitterSelector, 0, 0), {});
  manager.Update(&view, 1.5f);
  EXPECT_EQ(CountLiveEffectParticles(m.system), 3u);
  m.node->Custom(4, EffectCommandArg::Number(4.5f));
  EXPECT_EQ(CountLiveEffectParticles(m.system), 7u);
  // A count beyond every target's room is cut to it.
  CommandEffectEmitter(m.emitter, EffectCommandWord(4, kEffectEmitterSelector, 0, 0),
                       EffectCommandArg::Number(3e9f));
  EXPECT_EQ(CountLiveEffectParticles(m.system), 64u);
}

TEST_F(Emitters, ABallOfRadiusZeroEmitsAtItsCentreLikeAPoint) {
  std::vector<Vec4> placed[2];
  for (int ball = 0; ball < 2; ++ball) {
    manager.ReleaseAll(0);
    BodyWriter w;
    EmitterSpec e;
    e.rate = 3.0f;
    e.mode = 0;
    e.shape = ball ? AddShape(w, {1, 2, 3, 1}, kShapeSphereShellSector,
                              {0, 0, 0, 6.2831855f, 0, 3.1415927f, 0, 0, 0, 0, 0})
                   : AddShape(w, {1, 2, 3, 1});
    Made m = Make(e, {}, Sprites(), w);
    ASSERT_NE(m.node, nullptr);
    manager.Update(&view, 1.0f / 60.0f);
    ASSERT_EQ(CountLiveEffectParticles(m.system), 3u);
    for (const std::uint8_t* p = NextLiveEffectParticle(m.system, nullptr); p;
         p = NextLiveEffectParticle(m.system, p))
      placed[ball].push_back(At(p, 144));
  }
  for (std::size_t i = 0; i < placed[1].size(); ++i) {
    EXPECT_EQ(placed[1][i].x, placed[0][i].x) << i;
    EXPECT_EQ(placed[1][i].y, placed[0][i].y) << i;
    EXPECT_EQ(placed[1][i].z, placed[0][i].z) << i;
  }
}

TEST_F(Emitters, InterpolatedSpawnsSpreadAlongTheMotion) {
  EmitterSpec e;
  e.rate = 3.0f;
  e.mode = 0;
  e.interpolate = 1;
  Made m = Make(e, {}, Sprites());
  ASSERT_NE(m.node, nullptr);
  const float dt = 1.0f / 60.0f;
  CommandEffectEmitter(m.emitter, EffectCommandWord(0, kEffectEmitterSelector, 0, 0), {});
  manager.Update(&view, dt);
  // The emitter's frame follows the instance, which moves one unit along x per step.
  CommandEffectEmitter(m.emitter, EffectCommandWord(0, kEffectEmitterSelector, 0, 0),
                       EffectCommandArg::Pointer(this));
  instance->local.m[3][0] = 1.0f;
  manager.Update(&view, dt);
  ASSERT_EQ(CountLiveEffectParticles(m.system), 3u);
  // Most recent first: offsets 0, 1/3 and 2/3 of the step, placed back along the motion.
  const float expectedAge[3] = {0.0f, dt / 3, 2 * dt / 3};
  const float expectedX[3] = {0.0f, -1.0f / 3, -2.0f / 3};
  int i = 0;
  for (const std::uint8_t* p = NextLiveEffectParticle(m.system, nullptr); p;
       p = NextLiveEffectParticle(m.system, p), ++i) {
    EXPECT_NEAR(Field<float>(p, kSpriteAgeAt), expectedAge[i], 1e-6f) << i;
    EXPECT_NEAR(At(p, 144).x, expectedX[i], 1e-4f) << i;  // local position
  }
}

// An emitter on the camera frame is bound while its blob loads, before the instance has a
// camera: its first update finds the camera where the view puts it, at rest, so nothing is
// back-dated from the world origin and the spawner hands on no speed.
TEST_F(Emitters, AnEmitterOnTheCameraStartsAtRestWhereTheCameraIs) {
  EmitterSpec e;
  e.rate = 3.0f;
  e.mode = 0;
  e.interpolate = 1;
  e.frameSources[0] = 1;  // source A: the camera
  SpawnerSpec s;
  s.takeVelocity = 1;
  Made m = Make(e, s, Sprites());
  ASSERT_NE(m.node, nullptr);
  manager.Update(&view, 0.5f);  // the eye at (0, 0, 10)

  const EffectFrame& frame = m.emitter->frame;
  EXPECT_EQ(frame.world.m[3][2], 10.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(frame.velocity.m[r][c], 0.0f) << r << ", " << c;
  ASSERT_EQ(CountLiveEffectParticles(m.system), 3u);
  for (const std::uint8_t* p = NextLiveEffectParticle(m.system, nullptr); p;
       p = NextLiveEffectParticle(m.system, p)) {
    const Vec4 local = At(p, 144), velocity = At(p, 160);
    EXPECT_EQ(local.z, 0.0f) << "back-dated along a move that never was";
    EXPECT_EQ(velocity.z, 0.0f);
  }
  // Later updates follow the camera's real motion.
  InitViewTransform(&view, {0, 0, 12, 1}, {0, 0, 0, 1}, 1.0f, 100.0f, 1.0f);
  manager.Update(&view, 0.5f);
  EXPECT_NEAR(frame.velocity.m[3][2], 4.0f, 1e-5f);
}

// Until the first update gives the instance its camera, a frame on the camera has no source and
// holds the identity, so a draw or a spawn before that update does not collapse to the origin.
TEST_F(Emitters, AFrameOnTheCameraIsTheIdentityUntilTheFirstUpdate) {
  EmitterSpec e;
  e.frameSources[0] = 1;   // source A: the camera
  e.frameSources[2] = -1;  // no source B
  Made m = Make(e, {}, Sprites());
  ASSERT_NE(m.node, nullptr);
  const EffectFrame& frame = m.emitter->frame;
  const Mat4 identity = MatrixIdentity();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(frame.world.m[r][c], identity.m[r][c]) << r << ", " << c;
      EXPECT_EQ(frame.inverse.m[r][c], identity.m[r][c]) << r << ", " << c;
      EXPECT_EQ(frame.velocity.m[r][c], 0.0f) << r << ", " << c;
    }
}

TEST_F(Emitters, AFractionalCountRoundsEitherWayEvenly) {
  BodyWriter w;
  SpawnerSpec s;
  s.count = AddConstant(w, 2.5f);
  Made m = Make({}, s, Sprites(4), w);
  ASSERT_NE(m.node, nullptr);
  int twos = 0, threes = 0;
  for (int i = 0; i < 2000; ++i) {
    SpawnFromEffectSpawner(m.spawner, MatrixIdentity(), {0, 0, 0, 1}, {0, 0, 0, 0}, nullptr,
                           nullptr, 0.0f);
    (m.spawner->runningCount == 2 ? twos : threes) += 1;
    EXPECT_TRUE(m.spawner->runningCount == 2 || m.spawner->runningCount == 3);
  }
  EXPECT_NEAR(twos, 1000, 100);
  EXPECT_NEAR(threes, 1000, 100);
  EXPECT_EQ(m.spawner->scale, 1.0f);
  EXPECT_EQ(m.spawner->data, 0u);
}

TEST_F(Emitters, ARateOfZeroLivesWhileARateCurveIsActive) {
  for (bool withCurve : {false, true}) {
    manager.ReleaseAll(0);
    BodyWriter w;
    EmitterSpec e;
    // The rate stays 0 while the clock runs from 0 to 1.
    if (withCurve) e.curves = {AddRampCurve(w, 100, 8, 0, 1, 0, 0)};
    Made m = Make(e, {}, Sprites(), w);
    ASSERT_NE(m.node, nullptr);
    EXPECT_TRUE(IsEffectEmitterAlive(m.emitter));  // the clock is still 0
    UpdateEffectEmitter(m.emitter, 0.5f);
    EXPECT_EQ(IsEffectEmitterAlive(m.emitter) != 0, withCurve);
    UpdateEffectEmitter(m.emitter, 0.75f);
    EXPECT_FALSE(IsEffectEmitterAlive(m.emitter));
    EXPECT_EQ(m.node->IsAlive(), 0);
  }
}

TEST_F(Emitters, OrientationBasesAreOrthonormalWithTheirFallbacks) {
  auto expectOrthonormal = [](const Mat4& m) {
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        float dot = 0;
        for (int k = 0; k < 3; ++k) dot += m.m[a][k] * m.m[b][k];
        EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << b;
      }
    }
  };
  Mat4 o = MatrixRotationY(0.3f);
  o.m[3][0] = 1.0f;
  const Vec4 points[] = {{2, 0, 0, 1}, {1, 0, 3, 1}, {3, 2, -1, 1}, {1, 5, 0, 1}, {1, -5, 0, 1}};
  for (const Vec4& p : points) {
    const Vec4 d = Vec3Normalize({p.x - 1, p.y, p.z, 0});
    const Mat4 m1 = SpawnerOrientation(1, p, o);
    expectOrthonormal(m1);
    EXPECT_NEAR(m1.m[2][0], d.x, 1e-5f);
    EXPECT_NEAR(m1.m[2][1], d.y, 1e-5f);
    EXPECT_NEAR(m1.m[2][2], d.z, 1e-5f);
    EXPECT_EQ(m1.m[3][0], 1.0f);
    const Mat4 m2 = SpawnerOrientation(2, p, o);
    expectOrthonormal(m2);
    EXPECT_NEAR(m2.m[1][1], 1.0f, 1e-6f);  // the up axis is kept
  }
  // Straight up: mode 2 falls back to the third axis.
  const Mat4 up = SpawnerOrientation(2, {1, 5, 0, 1}, o);
  EXPECT_NEAR(up.m[2][0], o.m[2][0], 1e-6f);
  EXPECT_NEAR(up.m[2][2], o.m[2][2], 1e-6f);
  // No direction, or mode 0: the orientation as given.
  const Mat4 same = SpawnerOrientation(1, {1, 0, 0, 1}, o);
  EXPECT_EQ(std::memcmp(&same, &o, sizeof o), 0);
  const Mat4 kept = SpawnerOrientation(0, {4, 4, 4, 1}, o);
  EXPECT_EQ(std::memcmp(&kept, &o, sizeof o), 0);
  // The cross product keeps the first vector's w.
  const Vec4 c = EffectCross({1, 0, 0, 7}, {0, 1, 0, 3});
  EXPECT_EQ(c.z, 1.0f);
  EXPECT_EQ(c.w, 7.0f);
}

TEST_F(Emitters, BurstsFollowTheirFlagBits) {
  BodyWriter w;
  SpawnerSpec s;
  s.count = AddConstant(w, 1.0f);
  s.takeVelocity = 1;
  s.shape1 = AddShape(w, {0, 0, 0, 1});
  SystemSpec p = Sprites();
  p.program = {{0, 0}, {1, 0}, {2, 2}};  // world position := P, velocity := the emission's
  Made m = Make({}, s, p, w);
  ASSERT_NE(m.node, nullptr);
  Vec4 a{1, 2, 3, 1};
  Vec4 b{7, 8, 9, 0};
  EffectValue v;
  v.selector = 2;
  auto burst = [&](std::uint32_t flags) {
    v.SetSecondWord(flags);
    v.payload.p = &a;
    v.extra = &b;
    BurstEffectSpawner(m.spawner, &v);
  };
  burst(0);
  EXPECT_EQ(CountLiveEffectParticles(m.system), 0u);
  burst(1);
  ASSERT_EQ(CountLiveEffectParticles(m.system), 2u);
  const std::uint8_t* q = NextLiveEffectParticle(m.system, nullptr);
  EXPECT_EQ(At(q, 112).x, 1.0f);
  EXPECT_EQ(At(q, 112).z, 3.0f);
  EXPECT_EQ(At(q, 160).x, 0.0f);  // no vector: the point shape at the origin
  // Flag bit 2: the second vector stands for the first shape.
  burst(1 | 4);
  q = NextLiveEffectParticle(m.system, nullptr);
  EXPECT_EQ(At(q, 160).x, 7.0f);
  EXPECT_EQ(At(q, 160).w, 0.0f);
  // Flag bit 1: a whole matrix.
  Mat4 matrix = MatrixRotationZ(kPi / 2);
  matrix.m[3][1] = 5.0f;
  v.SetSecondWord(2);
  v.payload.p = &matrix;
  BurstEffectSpawner(m.spawner, &v);
  q = NextLiveEffectParticle(m.system, nullptr);
  EXPECT_EQ(At(q, 112).y, 5.0f);
  EXPECT_EQ(CountLiveEffectParticles(m.system), 6u);
  // Through the emitter, to every spawner.
  v.SetSecondWord(1);
  v.payload.p = &a;
  CommandEffectEmitter(m.emitter, EffectCommandWord(5, kEffectEmitterSelector, 0, 0),
                       EffectCommandArg::Pointer(&v));
  m.node->Custom(5, EffectCommandArg::Pointer(&v));
  EXPECT_EQ(CountLiveEffectParticles(m.system), 10u);
}

TEST_F(Emitters, PlacementExpressionsMoveEachParticleInTheSpawnFrame) {
  BodyWriter w;
  SpawnerSpec s;
  s.count = AddConstant(w, 2.0f);
  // Matrix op 7 (op 3 identity, vector op 1 constant (0, 0, 2, 0) just after the code).
  s.placement =
      AddExpression(w, ExprWords().Op(7).Op(3).Op(1).N(4).Fs({0, 0, 2, 0}));
  SystemSpec p = Sprites();
  p.program = {{0, 0}, {1, 0}};
  Made m = Make({}, s, p, w);
  ASSERT_NE(m.node, nullptr);
  Mat4 frame = MatrixRotationY(kPi / 2);
  frame.m[3][0] = 10.0f;
  SpawnFromEffectSpawner(m.spawner, frame, {0, 0, 0, 1}, {0, 0, 0, 0}, nullptr, nullptr, 0.0f);
  ASSERT_EQ(CountLiveEffectParticles(m.system), 2u);
  const std::uint8_t* q = NextLiveEffectParticle(m.system, nullptr);
  // The offset (0, 0, 2) turned by a quarter about y lands at x + 2.
  EXPECT_NEAR(At(q, 112).x, 12.0f, 1e-5f);
  EXPECT_NEAR(At(q, 112).z, 0.0f, 1e-5f);
  EXPECT_EQ(m.spawner->runningIndex, 1u);
}

TEST_F(Emitters, ParametersAndCommandsReachTheirFields) {
  BodyWriter w;
  EmitterSpec e;
  e.shape = AddShape(w, {0, 0, 0, 1});
  e.scale = 2.5f;
  Made m = Make(e, {}, Sprites(), w);
  ASSERT_NE(m.node, nullptr);
  EXPECT_EQ(m.emitter->parameters[5], 2.5f);  // copied from the rest values at bind
  EffectValue v;
  v.format = kEffectValueFloat;
  v.payload.f = 7.0f;
  const std::pair<int, float*> fields[] = {{2, &m.emitter->rate},
                                           {3, &m.emitter->parameters[3]},
                                           {5, &m.emitter->parameters[0]},
                                           {12, &m.emitter->parameters[9]},
                                           {20, &m.emitter->restRate},
                                           {23, &m.emitter->rest[0]},
                                           {30, &m.emitter->rest[9]}};
  for (auto [selector, field] : fields) {
    v.selector = selector;
    CommandEffectEmitter(m.emitter, EffectCommandWord(6, kEffectEmitterSelector, 0, 0),
                         EffectCommandArg::Pointer(&v));
    EXPECT_EQ(*field, 7.0f) << selector;
  }
  Vec4 position{3, 4, 5, 1};
  CommandEffectEmitter(m.emitter, EffectCommandWord(2, kEffectEmitterSelector, 0, 0),
                       EffectCommandArg::Pointer(&position));
  m.node->Custom(4, EffectCommandArg::Number(1.0f));
  const std::uint8_t* q = NextLiveEffectParticle(m.system, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(At(q, 144).y, 4.0f);
  // Binding again restores the rest values.
  CommandEffectEmitter(m.emitter, EffectCommandWord(1, kEffectEmitterSelector, 0, 0), {});
  EXPECT_EQ(m.emitter->rate, 7.0f);
  EXPECT_EQ(m.emitter->parameters[0], 7.0f);
  // Spawner parameters.
  v.selector = 14;
  v.format = kEffectValueInt;
  v.payload.i = 9;
  CommandEffectSpawner(m.spawner, EffectCommandWord(6, kEffectSpawnerSelector, 0, 0),
                       EffectCommandArg::Pointer(&v));
  EXPECT_EQ(m.spawner->intParameter, 9);
}

TEST_F(Emitters, RecordsThatDoNotHoldTogetherMakeNoNode) {
  ASSERT_NE(Make({}, {}, Sprites()).node, nullptr);
  struct Fault {
    const char* what;
    void (*change)(BodyWriter&, EmitterSpec&, SpawnerSpec&);
  } faults[] = {
      {"a count that is no expression",
       [](BodyWriter& w, EmitterSpec&, SpawnerSpec& s) {
         s.count = w.AddWords({0, 0, 0, 0xFFFF});
       }},
      {"a placement that is not a matrix",
       [](BodyWriter& w, EmitterSpec&, SpawnerSpec& s) {
         s.placement = w.AddWords({0, 0, 0, 99});
       }},
      {"a shape of kind 11",
       [](BodyWriter& w, EmitterSpec& e, SpawnerSpec&) { e.shape = AddShape(w, {}, 11); }},
      {"a box without its parameters",
       [](BodyWriter& w, EmitterSpec&, SpawnerSpec& s) { s.shape1 = AddShape(w, {}, 1); }},
      {"an emitter curve past the record",
       [](BodyWriter& w, EmitterSpec& e, SpawnerSpec&) {
         e.curves = {AddRampCurve(w, 366, 8, 0, 1, 0, 1)};
       }},
  };
  for (const Fault& f : faults) {
    manager.ReleaseAll(0);
    const std::uint64_t before = CountPoolFreeBytes(&pool);
    BodyWriter w;
    EmitterSpec e;
    SpawnerSpec s;
    f.change(w, e, s);
    EXPECT_EQ(Make(e, s, Sprites(), w).node, nullptr) << f.what;
    manager.ReleaseAll(0);  // the node's body went back to the pool with its failure
    EXPECT_EQ(CountPoolFreeBytes(&pool), before) << f.what;
  }
}

TEST_F(Emitters, BodiesWhoseObjectsOverlapOrFeedUnlistedSpawnersMakeNoNode) {
  {
    BodyWriter w;
    const std::uint32_t system = AddSystem(w, Sprites());
    // An emitter laid over the system's template: both are written while the effect runs.
    EXPECT_EQ(Load(w, {system}, {system + 304}), nullptr);
  }
  manager.ReleaseAll(0);
  {
    BodyWriter w;
    const std::uint32_t system = AddSystem(w, Sprites());
    SpawnerSpec s;
    s.target = system;
    s.count = AddConstant(w, 1.0f);
    EmitterSpec e;
    e.spawners = {AddSpawner(w, s)};
    const std::uint32_t emitter = AddEmitter(w, e);
    EXPECT_EQ(Load(w, {system}, {emitter}, {}), nullptr);
  }
  manager.ReleaseAll(0);
  {
    // Two spawners sharing one shape whole are fine.
    BodyWriter w;
    const std::uint32_t system = AddSystem(w, Sprites());
    SpawnerSpec s;
    s.target = system;
    s.count = AddConstant(w, 1.0f);
    s.shape1 = AddShape(w, {1, 2, 3, 1});
    const std::uint32_t a = AddSpawner(w, s), b = AddSpawner(w, s);
    EXPECT_NE(Load(w, {system}, {}, {a, b}), nullptr);
  }
}

TEST_F(Emitters, TheBodysHeaderIsNoRecordAndItsListsStayAsLoaded) {
  {
    // An entry inside the header names nothing: binding it would rewrite the counts and lists.
    BodyWriter w;
    EffectBodyNode* node = Load(w, {}, {4});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Object(kEffectEmitters, 0), nullptr);
    node->Update(0.25f);
  }
  manager.ReleaseAll(0);
  {
    // A running record that writes over the header or a list does not move the node's objects.
    Made m = Make(EmitterSpec{}, SpawnerSpec{}, Sprites());
    ASSERT_NE(m.node, nullptr);
    auto* header = reinterpret_cast<EffectBodyHeader*>(m.node->body);
    auto* list = static_cast<std::uint32_t*>(GameAddressToPointer(header->arrays[0], 4));
    ASSERT_NE(list, nullptr);
    *list = TryGameAddress(m.node);
    header->counts[0] = 255;
    EXPECT_EQ(m.node->Count(kEffectEmitters), 1u);
    EXPECT_EQ(m.node->Object(kEffectEmitters, 0), m.emitter);
    m.node->Update(0.25f);
    EXPECT_EQ(m.node->Object(kEffectSystems, 0), m.system);

    // A bound emitter's words rewritten so: a rebind follows none of them out of the body.
    EXPECT_EQ(BindEffectEmitter(m.emitter, m.node), 1);
    const EffectEmitterRecord kept = *m.emitter;
    m.emitter->curveCount = 0x40000000;
    EXPECT_EQ(BindEffectEmitter(m.emitter, m.node), 0);
    *m.emitter = kept;
    m.emitter->shape = TryGameAddress(m.node);
    EXPECT_EQ(BindEffectEmitter(m.emitter, m.node), 0);
  }
}

}  // namespace
