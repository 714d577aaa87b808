#include "scene/effect_trails.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
