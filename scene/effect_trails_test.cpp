#include "scene/effect_trails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/draw/render_state_helpers.h"
#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_particle_fixture.h"

namespace {

using namespace effect_test;

class Trails : public ParticleEffectTest {
 protected:
  bool LoadTrail(const TrailSpec& t) {
    BodyWriter w;
    TrailSpec spec = t;
    const std::uint32_t at = AddTrailSystem(w, spec);
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {at}, {}};
    node = LoadBody(w.Finish(lists));
    if (!node) return false;
    system = node->Object(kEffectSystems, 0);
    return true;
  }
  std::uint8_t* Spawn() {
    ParticleSpawnContext c;
    SpawnEffectParticle(system, c, 0.0f);
    return NextLiveEffectParticle(system, nullptr);
  }
  // Point i of a kind 4 or 5 particle.
  static std::uint8_t* TrailPoint(std::uint8_t* p, std::uint32_t i) { return p + 160 + 32 * i; }
  static float Age(std::uint8_t* point) { return Field<float>(point, 16); }
  static std::uint16_t Head(const std::uint8_t* p) { return Field<std::uint16_t>(p, 92); }
  static std::uint16_t Tail(const std::uint8_t* p) { return Field<std::uint16_t>(p, 94); }
  void Update(float dt) { UpdateEffectParticleSystem(system, node, dt); }

  EffectBodyNode* node = nullptr;
  void* system = nullptr;
  void* system_ = nullptr;
};

TEST_F(Trails, AnOldHeadPointInsertsOnePointPerInterval) {
  ASSERT_TRUE(LoadTrail({}));
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Head(p), 0);
  EXPECT_EQ(Tail(p), 0);
  // The head has moved 2.5 along x since its only point was recorded 0.25 s ago.
  SetField(p, 96, Vec4{2.5f, 0, 0, 1});
  SetField(TrailPoint(p, 0), 16, 0.2f);
  Update(0.05f);
  EXPECT_EQ(Head(p), 6);
  EXPECT_EQ(Tail(p), 0);
  EXPECT_NEAR(Age(TrailPoint(p, 7)), 0.15f, 1e-6f);
  EXPECT_NEAR(Age(TrailPoint(p, 6)), 0.05f, 1e-6f);
  // One point held: the velocity is the straight step, the new points lie on it.
  EXPECT_NEAR(Field<float>(TrailPoint(p, 7), 0), 1.0f, 1e-5f);
  EXPECT_NEAR(Field<float>(TrailPoint(p, 6), 0), 2.0f, 1e-5f);
  EXPECT_NEAR(Field<Vec4>(p, 144).x, 10.0f, 1e-4f);
  EXPECT_EQ(Field<Vec4>(TrailPoint(p, 6), 0).w, 1.0f) << "the head's w is the width";
  EXPECT_EQ(Field<Vec4>(p, 96).w, 1.0f);
}

TEST_F(Trails, ARecordLeavesTheHeadsWAtOne) {
  // A motion operator may leave the head with any w (a held vector of w 0 here): the new points
  // take the width as w, and once points were recorded the head's w is 1 whatever it was.
  TrailSpec t;
  t.width = 2.5f;
  ASSERT_TRUE(LoadTrail(t));
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  SetField(p, 96, Vec4{1.0f, 0, 0, 0});
  SetField(TrailPoint(p, 0), 16, 0.02f);
  Update(0.02f);  // 0.04 old: younger than the interval, nothing is recorded
  EXPECT_EQ(Head(p), 0);
  EXPECT_EQ(Field<Vec4>(p, 96).w, 0.0f);
  Update(0.08f);
  EXPECT_EQ(Head(p), 7);
  EXPECT_EQ(Field<Vec4>(TrailPoint(p, 7), 0).w, 2.5f);
  EXPECT_EQ(Field<Vec4>(p, 96).w, 1.0f);
}

TEST_F(Trails, AFullRingReusesTheOldestPoint) {
  TrailSpec t;
  t.points = 3;
  ASSERT_TRUE(LoadTrail(t));
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  SetField(p, 96, Vec4{3.5f, 0, 0, 1});
  SetField(TrailPoint(p, 0), 16, 0.35f);
  Update(0.0f);
  // Three inserts: 2, 1, then 0 (the first point) pushes the tail back to 2.
  EXPECT_EQ(Head(p), 0);
  EXPECT_EQ(Tail(p), 2);
  EXPECT_NEAR(Age(TrailPoint(p, 0)), 0.05f, 1e-6f);
  // The tail (0.25) is trimmed to (N - 1) T = 0.2, half way to its neighbour (0.15).
  EXPECT_NEAR(Age(TrailPoint(p, 2)), 0.2f, 1e-6f);
  EXPECT_NEAR(Field<float>(TrailPoint(p, 2), 0), 1.5f, 1e-5f);
}

TEST_F(Trails, AnOldTailIsPulledInToTheTrailsLength) {
  ASSERT_TRUE(LoadTrail({}));
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  // Two points, x = 10 x age: the head point at 0.05 and the tail at 0.75.
  SetField(p, 92, std::uint16_t{0});
  SetField(p, 94, std::uint16_t{1});
  SetField(TrailPoint(p, 0), 0, Vec4{0.5f, 0, 0, 1});
  SetField(TrailPoint(p, 0), 16, 0.05f);
  SetField(TrailPoint(p, 1), 0, Vec4{7.5f, 0, 0, 1});
  SetField(TrailPoint(p, 1), 16, 0.75f);
  Update(0.0f);
  EXPECT_NEAR(Age(TrailPoint(p, 1)), 0.7f, 1e-6f);
  EXPECT_NEAR(Field<float>(TrailPoint(p, 1), 0), 7.0f, 1e-5f);
}

TEST_F(Trails, PointsFadeAtTheirRate) {
  TrailSpec t;
  t.fade = 2.0f;
  t.alpha = 0.8f;
  ASSERT_TRUE(LoadTrail(t));
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Field<float>(TrailPoint(p, 0), 20), 0.8f);
  Update(0.05f);
  EXPECT_NEAR(Field<float>(TrailPoint(p, 0), 20), 0.8f / 1.1f, 1e-6f);
  EXPECT_EQ(TrailPoint(p, 0)[27], static_cast<std::uint8_t>(0.8f / 1.1f * 255 + 0.5f));
}

TEST_F(Trails, ARibbonDrawsTwoTrianglesPerPointPair) {
  TrailSpec t;
  t.kind = 6;
  t.points = 4;
  t.head = {0, 0, 0, 1};
  t.colour = 0xFF102030;
  ASSERT_TRUE(LoadTrail(t));
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  SetField(p, 144, Vec4{3.5f, 0, 0, 1});
  SetField(p + 224, 32, 0.35f);
  Update(0.0f);
  // Points: the spawn point and three recorded ones; with the head's pair, five pairs.
  EXPECT_EQ(Head(p), 1);
  EXPECT_EQ(Tail(p), 0);
  manager.Update(&view, 0.0f);
  CreateVertexDeclarations(device);
  state->SetRecording(true);
  state->ClearDraws();
  manager.Draw(0, nullptr, &view);
  device->SetStreamSource(0, nullptr, 0, 0);
  ReleaseVertexDeclarations(device);
  state->SetRecording(false);
  ASSERT_EQ(state->Draws().size(), 1u);
  const auto& call = state->Draws()[0].call;
  EXPECT_EQ(call.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(call.primitiveCount, 2u * 5 - 2);
  EXPECT_EQ(call.startVertex, 0u);
  EXPECT_EQ(call.stride, kBillboardVertexStride);
  // Head pair first (u 0), then the points head to tail; the tail, trimmed to (N - 1) T, at
  // u 1; edge A on t 0, edge B (across by the axis) on t 1.
  void* data = nullptr;
  ASSERT_EQ(GetBillboardBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  BillboardVertex v[10];
  std::memcpy(v, data, sizeof v);
  GetBillboardBuffer()->Unlock();
  EXPECT_EQ(v[0].x, 3.5f);
  EXPECT_EQ(v[1].y, 1.0f);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[0].v, 0.0f);
  EXPECT_EQ(v[1].v, 1.0f);
  EXPECT_EQ(v[0].colour, 0xFF102030u);
  EXPECT_NEAR(v[2].x, 3.0f, 1e-5f);
  EXPECT_NEAR(v[8].x, 0.5f, 1e-5f);
  EXPECT_NEAR(v[8].u, 1.0f, 1e-5f);
  EXPECT_NEAR(v[9].y, 1.0f, 1e-5f);
}

TEST_F(Trails, TrailsOutOfViewAreNotQueuedAndDieWithFlagBitThree) {
  TrailSpec t;
  t.flags = 1 | kParticleKillInvisible;
  t.head = {0, 0, 50, 1};  // behind the camera at z 10
  ASSERT_TRUE(LoadTrail(t));
  ASSERT_NE(Spawn(), nullptr);
  manager.Update(&view, 0.0f);
  manager.Collect(0, nullptr, &view);
  EXPECT_EQ(CountLiveEffectParticles(system), 0u);
  manager.ReleaseAll(0);
  t.flags = 1;
  t.head = {0, 0, 0, 1};
  ASSERT_TRUE(LoadTrail(t));
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  manager.Update(&view, 0.0f);
  manager.Collect(0, nullptr, &view);
  EXPECT_EQ(EffectParticleItem(system, p)->kind, kBillboardCallback);
  EXPECT_EQ(manager.Queue().table.itemCount, 1);
}

TEST_F(Trails, RecordsThatDoNotHoldTogetherAreRefused) {
  struct Case {
    const char* what;
    std::int16_t kind;
    std::uint16_t points;
    std::int16_t sprite;
    bool ok;
  } cases[] = {
      {"no points", 5, 0, 0, false},
      {"a ribbon that fills the buffer", 6, 49, 0, true},
      {"a ribbon past the buffer", 6, 50, 0, false},
      {"a ribbon with a sprite past the buffer", 6, 48, 1, false},
      {"a ribbon with a sprite that fits", 6, 47, 1, true},
      {"a long trail", 4, 200, 1, true},
  };
  for (const Case& c : cases) {
    TrailSpec t;
    t.kind = c.kind;
    t.points = c.points;
    t.headSprite = c.sprite;
    EXPECT_EQ(LoadTrail(t), c.ok) << c.what;
    manager.ReleaseAll(0);
  }
  // A template too small for its ring.
  BodyWriter w;
  TrailSpec t;
  const std::uint32_t at = AddTrailSystem(w, t);
  w.Put(at + 320, TrailTemplateBytes(t) - 4);
  const std::vector<std::uint32_t> lists[4] = {{}, {}, {at}, {}};
  EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr);
}

// Seeds for the effect file fuzz target, written when VL3_EFFECT_FUZZ_SEEDS names a folder:
// trail, ribbon and head-sprite systems fed by an emitter, moved by the integrator through a
// framed group of masked fields and noise, with command words in their last 16 bytes.
TEST_F(Trails, FuzzSeedsLoadAndRunAndAreWrittenWhenAFolderIsGiven) {
  const char* folder = std::getenv("VL3_EFFECT_FUZZ_SEEDS");
  for (std::int16_t kind = 4; kind <= 6; ++kind) {
    BodyWriter w;
    // Fields: a group in a fixed frame of a masked point field and a noise field.
    const std::uint32_t sphere = AddSphereMask(w, {0, 0, 0, 1}, 3, 1.0f, 4.0f);
    const std::uint32_t plane = w.Reserve(144);
    w.Put(plane + 4, 6);
    const Mat4 identity = MatrixIdentity();
    w.PutBytes(plane + 48, &identity, sizeof identity);
    PutFalloff(w, plane + 120, 2, 0.0f, 2.0f);
    const std::uint32_t mask = AddCombinerMask(w, 0, {sphere, plane});
    const std::uint32_t point = AddPointField(w, {0, 0, 0, 1}, 0.5f, 2.0f);
    w.Put(point + 4, 12);
    w.Link(point, 28, mask);
    const std::uint32_t noise = AddField(w, 7, {{52, 1.0f}, {56, 1.0f}, {60, 0.5f}});
    w.Put(noise + 44, 2);
    w.Put(noise + 48, 0b1011);
    Mat4 frame = MatrixRotationY(0.5f);
    frame.m[3][1] = 2.0f;
    const std::uint32_t group = AddGroupField(w, {point, noise}, &frame);
    // Motion: gravity, stable drag and the group sampled at the local position, wrapped so
    // that the head follows.
    const std::uint32_t gravity = AddOperator(w, 0, 32, {0, -9.8f, 0, 0});
    const std::uint32_t drag = AddOperator(w, 10, 16);
    const std::uint32_t sampled = AddOperator(w, 8, 48);
    w.Link(sampled + 16, 16, group);
    const std::uint32_t motion = AddOperator(w, 5, 16 + 32);
    w.Put(motion + 16 + 16, 3);
    w.Link(motion + 16, 20, gravity);
    w.Link(motion + 16, 24, drag);
    w.Link(motion + 16, 28, sampled);
    TrailSpec t;
    t.kind = kind;
    t.a = 8;
    t.points = 6;
    t.fade = 1.0f;
    t.lifetime = 2.0f;
    t.headSprite = kind == 4 ? 1 : 0;
    t.extra = 48;
    const auto base = static_cast<std::int32_t>(TrailTemplateBytes(t) - 48);
    t.slots = {{9, base}, {10, base + 16}, {28, base + 32}};
    t.program = {{0, 2}, {1, 1}, {2, 2}};
    t.motion = motion;
    const std::uint32_t system = AddTrailSystem(w, t);
    if (kind != 5) {
      const std::uint32_t sequence = w.AddWords({1, 0, Bits(4.0f), 2, 0, 0, Bits(0.5f), Bits(1.0f),
                                                 Bits(0.5f), 0, Bits(1.0f), Bits(1.0f)});
      w.Link(system, kTrailSequenceAt, sequence);
    }
    SpawnerSpec spawner;
    spawner.target = system;
    spawner.count = AddConstant(w, 1.0f);
    spawner.shape1 = AddShape(w, {0, 1, 0, 1});
    const std::uint32_t sp = AddSpawner(w, spawner);
    EmitterSpec e;
    e.rate = 20.0f;
    e.spawners = {sp};
    const std::uint32_t emitter = AddEmitter(w, e);
    const std::vector<std::uint32_t> lists[4] = {{emitter}, {sp}, {system}, {group}};
    manager.ReleaseAll(0);
    node = LoadBody(w.Finish(lists));
    ASSERT_NE(node, nullptr) << kind;
    for (int i = 0; i < 10; ++i) manager.Update(&view, 0.05f);
    manager.Collect(0, nullptr, &view);
    system_ = node->Object(kEffectSystems, 0);
    EXPECT_TRUE(IsEffectParticleSystemAlive(system_)) << kind;
    std::vector<std::uint8_t> bytes = this->blob;
    if (!folder) continue;
    for (std::uint32_t word : {0x00ff9401u, 0x10ff9406u, 0x0cff9306u, 0xffff9506u})
      PutWord(bytes, word);
    const std::string path = std::string(folder) + "/dynamics_" + std::to_string(kind);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
