/*
 * Spawns ribbons through their spawners, steps them with Tick or draws them with
 * DrawEffectObjects, and compares the records, the point lights and the recorded draw calls with
 * worked numbers. Spawned velocities are random, so a test either checks ranges or overwrites the
 * sparks before it steps or draws. Height grows downward throughout: a smaller y is higher, and a
 * negative vertical speed rises. The pools, lights and battle flags are global, so the order of
 * spawns and ticks inside a test matters.
 */
#include "effects/core/effect_ribbons.h"

#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "effects/core/particle_effects_test_fixture.h"

namespace effects_testing {
namespace {

// Adds two helpers to the particle fixture: one counts the updates a ribbon survives, the other
// measures x, y and z and leaves w out.
class Ribbons : public ParticleEffectsTest {
 protected:
  // Ticks until the ribbon is killed; its number of updates.
  static int Life(EffectRibbon* r) {
    // The cap of 1000 ends the loop for a ribbon that never finishes; the result is then 999 and
    // the comparison fails instead of hanging.
    int updates = 0;
    while (r->header.state != kEffectFinished && updates < 1000) {
      Tick();
      ++updates;
    }
    return updates - 1;  // the last update only killed it
  }
  static float Length(const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
};

TEST_F(Ribbons, TheHitSlashIsAConeOfElevenSparksLiving23Ticks) {
  // The last direction is not of unit length, so the speed limits below also show that the length
  // of the input does not scale the spray.
  const Vec4 directions[] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {-3, 2, 5, 0}};
  for (const Vec4& dir : directions) {
    EffectRibbon* r = SpawnHitSlashRibbon({10, 20, 30, 1}, dir);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pointCount, 11) << "15 is clamped";
    EXPECT_EQ(r->alpha, 64);
    EXPECT_EQ(r->pointSize, 2.5f);
    EXPECT_EQ(r->draw, DrawRibbon);
    const Vec4 n = Vec3Normalize(dir);
    for (int i = 0; i < r->pointCount; ++i) {
      const EffectRibbonSpark& s = r->sparks[i];
      ExpectVecNear(s.position, {10, 20, 30, 1});
      EXPECT_EQ(s.colour[0], 60);
      EXPECT_EQ(s.colour[3], 64);
      // Along the direction at 15..30, at most 9 across: within 31 degrees.
      const float len = Length(s.velocity);
      // The slowest spark flies at 0.0594 x 15 = 0.891 and the fastest at 0.0594 x 31.32 = 1.860.
      // The widest angle is atan(9 / 15) = 0.5404, just inside the 0.541 tested.
      EXPECT_GE(len, 0.0594f * 15 - 1e-4f);
      EXPECT_LE(len, 0.0594f * std::sqrt(30.0f * 30 + 9 * 9) + 1e-4f);
      EXPECT_GT(Vec3Dot(s.velocity, n) / len, std::cos(0.541f)) << i;
    }
  }
  // No tick has run yet, so the ribbons spawned in the loop all have their whole life ahead, and
  // whichever heads the pool will do.
  EffectRibbon* r = reinterpret_cast<EffectRibbon*>(g_EffectPools[kEffectPoolRibbons].head);
  EXPECT_EQ(Life(r), 23);
}

TEST_F(Ribbons, TheHitSlashSlowsRisesAndFadesAfterTick16) {
  EffectRibbon* r = SpawnHitSlashRibbon({0, 0, 0, 1}, {0, 0, 1, 0});
  const Vec4 v0 = r->sparks[0].velocity;
  Tick();
  // The first tick moves at full speed, only lifted.
  const float lift = 0.0594f * 0.2f;
  EXPECT_FLOAT_EQ(r->sparks[0].velocity.x, v0.x);
  EXPECT_FLOAT_EQ(r->sparks[0].velocity.y, v0.y - lift);
  // The step 16.835016 is 1 / 0.0594, so it cancels the speed field: a spark launched at 20 along
  // the direction moves 20 units in its first tick.
  EXPECT_FLOAT_EQ(r->sparks[0].position.z, v0.z * 16.835016f);
  EXPECT_EQ(r->sparks[0].colour[0], 42);
  Tick();
  EXPECT_FLOAT_EQ(r->sparks[0].velocity.x, v0.x * 0.95f);
  // From the second tick on the damping comes before the lift, so the lift of the current tick is
  // not damped.
  EXPECT_FLOAT_EQ(r->sparks[0].velocity.y, (v0.y - lift) * 0.95f - lift);
  Tick(15);
  // Seventeen ticks have run, at ages 0 to 16, and the alpha is still untouched.
  EXPECT_EQ(r->alpha, 64);
  Tick();  // age 17
  EXPECT_EQ(r->alpha, 52);
  EXPECT_FLOAT_EQ(r->pointSize, 2.75f);
  // These ticks bring the total to 23, the whole life of the ribbon, so the alpha reaches 0 on its
  // last living update.
  Tick(5);
  EXPECT_EQ(r->alpha, 0) << "52 - 4 x 12 = 4, then 0";
  EXPECT_EQ(r->sparks[3].colour[3], 0);
}

TEST_F(Ribbons, TheGuardRibbonLives76FallsAndBouncesWithoutMovingBack) {
  // The terrain has to stand before the spawn, because the ribbon takes its ground height there.
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(2, 2, -50.0f));
  EffectRibbon* r = SpawnGuardRibbon({0, 0, 500, 1}, {0, 0, 1, 0}, 4, 6, 3.0f, 1.0f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pointCount, 6);
  EXPECT_EQ(r->groundHeight, -50.0f);
  EXPECT_FLOAT_EQ(r->speed, 0.33f);
  EXPECT_FLOAT_EQ(r->step, 1.0f / 0.33f);
  for (int i = 0; i < r->pointCount; ++i)
    EXPECT_LE(r->sparks[i].velocity.y, 0.0f) << "a sphere spray never points down";

  // A spark below the ground: its vertical speed turns and shrinks to 65 %, and it moves
  // from where it is.
  EffectRibbonSpark& s = r->sparks[0];
  // With the ground at -50, a y of -40 is 10 below it. The speed 2 becomes -1.3, and with a step
  // of about 3.03 the spark ends near -43.94, still below the ground: it is not lifted onto the
  // surface.
  s.position = {0, -40, 500, 1};
  s.velocity = {1, 2, 0, 0};
  Tick();
  EXPECT_FLOAT_EQ(s.velocity.y, -1.3f);
  EXPECT_FLOAT_EQ(s.position.y, -40 - 1.3f * r->step);
  EXPECT_FLOAT_EQ(s.position.x, r->step);
  // Above the ground it falls.
  s.position.y = -100;
  // At -100 the spark is 50 above the ground, so one tick only adds the fall of 0.33 x 0.4 =
  // 0.132.
  s.velocity.y = 0;
  Tick();
  EXPECT_FLOAT_EQ(s.velocity.y, 0.33f * 0.4f);
  // The two ticks above already belong to the life, hence the 2 added to the count.
  EXPECT_EQ(Life(r) + 2, 76);
  EXPECT_EQ(r->alpha, 0) << "from age 46 it fades by 5";
}

TEST_F(Ribbons, TheGuardRibbonsLightFadesAtAge16AndNoneFreeKeepsNoHandle) {
  EffectRibbon* r = SpawnGuardRibbon({0, 0, 500, 1}, {0, 0, 1, 0}, 4, 3, 3.0f, 1.0f);
  // Handle 0 is the first slot of the light pool, which is why the test can watch record 0 below.
  ASSERT_EQ(r->handle, 0u);
  const PointLightRecord& light = GetPointLightPool()[0];
  EXPECT_TRUE(light.pointFlags & kPointLightInUse);
  // Sixteen ticks cover ages 0 to 15, so the light must still be untouched; the next tick runs at
  // age 16.
  Tick(16);
  EXPECT_FALSE(light.pointFlags & kPointLightFading);
  Tick();
  EXPECT_TRUE(light.pointFlags & kPointLightFading) << "told at age 16";

  // Slot 0 is still held by the first ribbon, so filling the slots from 1 up leaves no light for
  // the second.
  for (int i = 1; i < kPointLightCount; ++i) ASSERT_GE(AllocPointLight({0, 0, 0, 1}, 7, 10), 0);
  EffectRibbon* dark = SpawnGuardRibbon({0, 0, 500, 1}, {0, 0, 1, 0}, 4, 3, 3.0f, 1.0f);
  EXPECT_EQ(dark->handle, kEffectNoHandle);
  // Twenty ticks carry the dark ribbon past age 16. Slot 0 is left out of the check since it is
  // already fading for the first ribbon.
  Tick(20);
  for (int i = 1; i < kPointLightCount; ++i)
    EXPECT_FALSE(GetPointLightPool()[i].pointFlags & kPointLightFading) << i;
}

TEST_F(Ribbons, ASwarmSparkScattersOnArrivalAndHurriesAndFadesWhenClose) {
  const int anchor = AllocEffectAnchor();
  UpdateEffectAnchor(anchor, {0, 0, 1000, 1});
  // Attract 10 (arrival within 20), scatter 40, no drift; speed field 0.5, step 2.
  EffectRibbon* r = SpawnAnchoredSparkSwarm(anchor, 5, 3, 2.0f, 4.0f, 10.0f, 40.0f, 0.0f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->alpha, 96);
  EXPECT_EQ(r->sparks[0].colour[0], 9);
  EXPECT_EQ(r->sparks[0].colour[1], 12);
  EXPECT_EQ(r->sparks[0].colour[2], 10);
  ExpectVecNear(r->lastAnchor, {0, 0, 1000, 1});
  // The distances are now 0, 30 and 200, one spark for each case of the update. Moving the anchor
  // afterwards keeps them, because the sparks are shifted with it first.
  r->sparks[0].position = {0, 0, 1000, 1};  // arrived
  r->sparks[1].position = {30, 0, 1000, 1};  // close: 20..50
  r->sparks[2].position = {0, 0, 1200, 1};  // far
  // The anchor moves 5 along x: every spark moves with it.
  UpdateEffectAnchor(anchor, {5, 0, 1000, 1});
  Tick();
  const Vec4 q{5, 0, 1000, 1};
  auto distance = [&](const EffectRibbonSpark& s) {
    return Length({q.x - s.position.x, q.y - s.position.y, q.z - s.position.z, 0});
  };
  // Arrived: jumped 20..40 away and flown 10 back toward the anchor.
  const EffectRibbonSpark& a = r->sparks[0];
  EXPECT_GE(distance(a), 0.0f);
  EXPECT_LE(distance(a), 30.0f + 1e-3f);
  // Speed 5 times the step of 2 is the 10 units flown in one tick.
  EXPECT_NEAR(Length(a.velocity), 5.0f, 1e-4f);
  EXPECT_EQ(a.colour[3], 96);
  // Close: twice the speed toward the anchor, alpha scaled by distance x 0.02.
  const EffectRibbonSpark& c = r->sparks[1];
  EXPECT_NEAR(c.velocity.x, -10.0f, 1e-4f);
  // The spark is carried from 30 to 35 with the anchor, then flies 10 x 2 = 20 toward it and ends
  // at 15.
  EXPECT_NEAR(c.position.x, 35.0f - 20.0f, 1e-3f);
  // The distance of 30 before the flight counts: 96 x 30 x 0.02 = 57.6, cut to 57.
  EXPECT_EQ(c.colour[3], static_cast<int>(96 * 30 * 0.02f));
  // Far: its own speed.
  const EffectRibbonSpark& f = r->sparks[2];
  EXPECT_NEAR(f.velocity.z, -5.0f, 1e-4f);
  EXPECT_NEAR(f.position.z, 1190.0f, 1e-3f);
  EXPECT_NEAR(f.position.x, 5.0f, 1e-3f);
  EXPECT_EQ(f.colour[3], 96);

  // A stale anchor ends the swarm: not refreshed, it is stale from its fourth tick.
  Tick();
  EXPECT_EQ(r->header.state, kEffectLive);
  Tick();
  EXPECT_EQ(r->header.state, kEffectFinished);
}

TEST_F(Ribbons, ThePaleSwarmDriftsLessAndShowsPale) {
  const int anchor = AllocEffectAnchor();
  UpdateEffectAnchor(anchor, {0, 0, 1000, 1});
  EffectRibbon* r = SpawnAnchoredSparkSwarmPale(anchor, 5, 20, 1.0f, 4.0f, 10.0f, 40.0f);
  // The requested 20 sparks are clamped, so index 10 below is the last valid one.
  EXPECT_EQ(r->pointCount, 11);
  EXPECT_EQ(r->alpha, 32);
  EXPECT_EQ(r->sparks[10].colour[2], 103);
  EXPECT_NEAR(Length(r->drift), 0.8f, 1e-4f);
  EXPECT_EQ(r->drift.w, 0.0f);
  // A swarm keeps its anchor index in the field where the guard ribbon keeps its light.
  EXPECT_EQ(r->handle, static_cast<std::uint32_t>(anchor));
}

TEST_F(Ribbons, TheDrawLaysFadingTrailsAndSkipsInvisibleSparks) {
  EffectRibbon* r = SpawnHitSlashRibbon({0, 0, 1000, 1}, {0, 0, 1, 0});
  // No tick runs in this test, so the record is made live by hand and the sparks keep exactly the
  // values written below.
  r->header.state = kEffectLive;
  r->pointCount = 3;
  const int alphas[3] = {0, 5, 64};
  for (int i = 0; i < 3; ++i) {
    r->sparks[i].colour[3] = alphas[i];
    r->sparks[i].position = {float(i) * 10, 0, 1000, 1};
    r->sparks[i].velocity = {0, 0, 1, 0};
  }
  const std::size_t before = DrawCount();
  DrawEffectObjects(0, 0);
  ASSERT_EQ(DrawCount(), before + 1);
  const auto& d = state->Draws().back();
  EXPECT_EQ(d.call.type, D3DPT_POINTLIST);
  // The alpha falls by 2 per point and the trail stops before 0: alpha 5 gives three points, while
  // 64 is still at 42 on the twelfth. The spark with alpha 0 adds none.
  EXPECT_EQ(d.call.primitiveCount, 3u + 12u) << "5, 3, 1; then all twelve of 64";
  EXPECT_EQ(d.state->stream0.buffer, r->vertexBuffers[0]);
  EXPECT_EQ(d.state->RenderState(D3DRS_POINTSPRITEENABLE), DWORD(TRUE));
  EXPECT_EQ(d.state->RenderState(D3DRS_POINTSCALEENABLE), DWORD(FALSE));
  float size = 0;
  // Direct3D passes the point size as the bits of a float in a DWORD, so they are copied back
  // rather than converted.
  const DWORD bits = d.state->RenderState(D3DRS_POINTSIZE);
  std::memcpy(&size, &bits, sizeof(size));
  EXPECT_FLOAT_EQ(size, 2.5f * 1.3f);
  EXPECT_EQ(d.state->RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
  EXPECT_EQ(d.state->StageState(3, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE2X));
  EXPECT_EQ(d.state->StageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE))
      << "the chain ends before stage 3";
  const auto* v = Contents<ColourVertex>(r->vertexBuffers[0]);
  EXPECT_EQ(v[0].colour >> 24, 5u);
  EXPECT_EQ(v[2].colour >> 24, 1u);
  // Points lie 2.4 velocities apart, so the twelfth is 11 x 2.4 = 26.4 behind its spark. The first
  // trail fills vertices 0 to 2, the second 3 to 14.
  EXPECT_FLOAT_EQ(v[1].z, 1000 - 2.4f);
  EXPECT_EQ(v[3].colour, 64u << 24 | 60u << 16 | 60u << 8 | 60u);
  EXPECT_FLOAT_EQ(v[14].z, 1000 - 11 * 2.4f);
  EXPECT_EQ(v[14].colour >> 24, 42u);
  EXPECT_EQ(r->nextBuffer, 1u);
  // Both start at 1 so that the FALSE expected below must have come from the device.
  DWORD sprites = 1, scaling = 1;
  device->GetRenderState(D3DRS_POINTSPRITEENABLE, &sprites);
  device->GetRenderState(D3DRS_POINTSCALEENABLE, &scaling);
  EXPECT_EQ(sprites, DWORD(FALSE));
  EXPECT_EQ(scaling, DWORD(FALSE));

  // All invisible: no draw, and the buffers stay in turn.
  for (int i = 0; i < 3; ++i) r->sparks[i].colour[3] = 0;
  DrawEffectObjects(0, 0);
  EXPECT_EQ(DrawCount(), before + 1);
  EXPECT_EQ(r->nextBuffer, 1u);
}

TEST_F(Ribbons, TheDrawFadesWithTheFogAndKeepsToItsViewAndScene) {
  g_ViewFog[0].fogNear = 1000;
  g_ViewFog[0].fogFar = 3000;
  EffectRibbon* r = SpawnHitSlashRibbon({0, 0, 1000, 1}, {0, 0, 1, 0});
  r->header.state = kEffectLive;
  r->pointCount = 1;
  r->sparks[0].colour[3] = 100;
  struct Case {
    float z;
    std::uint32_t alpha;  // of the first vertex; 0: not drawn
  } cases[] = {{1000, 100}, {2000, 25}, {2999, 0}, {3001, 0}};
  for (const Case& c : cases) {
    // Only the origin moves while the sparks stay where they were, so the fog depth comes from the
    // ribbon's origin. At 2000 half the fog range is left and the alpha is 100 x 0.5 x 0.5 = 25.
    r->origin.z = c.z;
    const std::size_t before = DrawCount();
    DrawEffectObjects(0, 0);
    if (c.alpha == 0) {
      EXPECT_EQ(DrawCount(), before) << c.z;
      continue;
    }
    ASSERT_EQ(DrawCount(), before + 1) << c.z;
    const auto& d = state->Draws().back();
    // The buffers take turns from draw to draw, so the vertices are read from the one this draw
    // bound.
    EXPECT_EQ(Contents<ColourVertex>(d.state->stream0.buffer)[0].colour >> 24, c.alpha) << c.z;
  }
  r->origin.z = 1000;
  const std::size_t before = DrawCount();
  r->viewFilter = 2;
  DrawEffectObjects(0, 0);
  EXPECT_EQ(DrawCount(), before) << "filtered to camera 2";
  r->viewFilter = 8;
  g_BattleFlags = BATTLE_EVENT_SCENE;
  DrawEffectObjects(0, 0);
  EXPECT_EQ(DrawCount(), before) << "spawned outside the event scene";
  EffectRibbon* inScene = SpawnHitSlashRibbon({0, 0, 1000, 1}, {0, 0, 1, 0});
  inScene->header.state = kEffectLive;
  DrawEffectObjects(0, 0);
  // Exactly one more draw: the new ribbon shows, and the one spawned before the scene stays
  // hidden.
  EXPECT_EQ(DrawCount(), before + 1);
}

TEST_F(Ribbons, ASlotWithoutBuffersKillsTheRibbonAndTakesNoLight) {
  ReleaseEffectPoolVertexBuffers();
  EffectRibbon* r = SpawnGuardRibbon({0, 0, 500, 1}, {0, 0, 1, 0}, 4, 3, 3.0f, 1.0f);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(reinterpret_cast<EffectRibbon*>(g_EffectPools[kEffectPoolRibbons].head)->header.state,
            kEffectFinished);
  // The missing buffers are noticed before a light is taken, so none is left burning without an
  // owner.
  EXPECT_EQ(g_PointLightCount, 0);
  for (int i = 0; i < 31; ++i) SpawnHitSlashRibbon({0, 0, 0, 1}, {0, 0, 1, 0});
  // Without a tick the killed records keep their slots, so even failed spawns fill the pool.
  EXPECT_EQ(CountEffectRecords(kEffectPoolRibbons), 30u) << "a full pool takes no more";
}

}  // namespace
}  // namespace effects_testing
