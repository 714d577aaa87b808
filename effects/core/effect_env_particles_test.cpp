/*
 * Runs the environment sets and the burst through spawning, ticking and drawing, and checks
 * records, counts and vertex data. The random placement is tested by its bounds, while drift,
 * fading and vertex layout are tested by exact values. Tick runs the updates without the draw
 * walk, so the retired flags stay until a test calls DrawEffectObjects. Tests that need a prompt
 * retirement set the area-just-applied flag, since otherwise it may take many ticks.
 */
#include "effects/core/effect_env_particles.h"

#include "battle/state/battle_session.h"
#include "effects/core/particle_effects_test_fixture.h"

namespace effects_testing {
namespace {

// Gives all eight cameras the same focus, so the bounds in a test hold for whichever view it
// spawns in.
class EnvParticles : public ParticleEffectsTest {
 protected:
  void SetUp() override {
    ParticleEffectsTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be tested
    // here before going on.
    if (HasFatalFailure()) return;
    for (int i = 0; i < 8; ++i) g_Cameras[i].focusPoint = {0, 0, 2000, 1};
  }
};

TEST_F(EnvParticles, SetsAreWhiteSpreadRoundTheFocusAndCounted) {
  // A target of 12 keeps the single falling set from being surplus when the test ticks.
  SetAreaFalling(12);
  EffectParticleSystem* fall = SpawnFallingParticleSystem(0);
  EffectParticleSystem* rise = SpawnRisingParticleSystem(3);
  ASSERT_NE(fall, nullptr);
  ASSERT_NE(rise, nullptr);
  EXPECT_EQ(GetFallingParticleSystemCount(0), 1);
  EXPECT_EQ(GetRisingParticleSystemCount(3), 1);
  EXPECT_EQ(fall->viewFilter, 0);
  EXPECT_EQ(fall->blendKind, kEffectBlendAlpha);
  EXPECT_EQ(rise->blendKind, kEffectBlendAdditive);
  // SpawnEnvSet asks for two strips, and StartParticleSystem reduces that to one.
  EXPECT_EQ(fall->stripCount, 1);
  EXPECT_GE(fall->halfWidth, 1.0f);
  EXPECT_LE(fall->halfWidth, 3.0f);
  EXPECT_EQ(fall->halfWidth, fall->halfHeight);
  struct Case {
    EffectParticleSystem* set;
    int alpha;
    float low, high, speed;  // y band round the focus and the fall speed
  } cases[] = {{fall, 80, -500, 0, 7.5f}, {rise, 128, 0, 500, -7.5f}};
  for (const Case& c : cases) {
    for (int k = 0; k < kParticleSetStrip; ++k) {
      const EffectParticle& p = c.set->particles[k];
      EXPECT_EQ(p.colour[0], 255);
      EXPECT_GE(p.colour[3], c.alpha);
      EXPECT_LE(p.colour[3], 2 * c.alpha);
      EXPECT_GE(p.position.y, c.low);
      EXPECT_LE(p.position.y, c.high);
      // The extra 0.01 allows for rounding in the sine, cosine and hypot.
      EXPECT_LE(std::hypot(p.position.x, p.position.z - 2000), 1500.01f);
      const Vec4& v = c.set->velocities[k];
      EXPECT_FLOAT_EQ(v.x, -5.2f);
      // The slowest factor is 0.2, so the least speed is 1.5 in either direction.
      EXPECT_GE(std::fabs(v.y), 7.5f * 0.2f - 1e-4f);
      EXPECT_LE(std::fabs(v.y), 7.5f);
      // The product is positive only if the particle moves the way its set should: down for 7.5,
      // up for -7.5.
      EXPECT_GE(v.y * c.speed, 0.0f);
    }
  }
  // Each tick every particle drifts by its velocity.
  const Vec4 p0 = fall->particles[7].position;
  // Particle 0 is at or above the focus, short of the restart limit of 100 below, so this tick
  // drifts the set instead of placing it anew.
  Tick();
  EXPECT_FLOAT_EQ(fall->particles[7].position.x, p0.x - 5.2f);
  EXPECT_FLOAT_EQ(fall->particles[7].position.y, p0.y + fall->velocities[7].y);
}

TEST_F(EnvParticles, AFallingSetSpawnedAfterAnAreaChangeRecentresOnItsFirstUpdate) {
  SetAreaFalling(12);
  // The flag is up only for the spawn, which reads it to choose the lowered start.
  SetViewAreaJustApplied(0, true);
  EffectParticleSystem* fall = SpawnFallingParticleSystem(0);
  SetViewAreaJustApplied(0, false);
  // The usual band of -500..0 lowered by 700 is 200..700.
  for (int k = 0; k < kParticleSetStrip; ++k) {
    EXPECT_GE(fall->particles[k].position.y, 200.0f);
    EXPECT_LE(fall->particles[k].position.y, 700.0f);
  }
  // Moving the focus shows that the restart reads the camera again: the new band runs from 100 -
  // 500 = -400 to 100.
  g_Cameras[0].focusPoint = {5000, 100, 0, 1};
  Tick();
  ExpectVecNear(fall->centre, {5000, 100, 0, 1});
  for (int k = 0; k < kParticleSetStrip; ++k) {
    EXPECT_LE(fall->particles[k].position.y, 100.0f);
    EXPECT_GE(fall->particles[k].position.y, -400.0f);
    EXPECT_LE(std::hypot(fall->particles[k].position.x - 5000, fall->particles[k].position.z),
              1500.01f);
  }
  // A rising one starts 500 above its band and restarts once particle 0 is 300 above.
  SetAreaRising(true);
  SetViewAreaJustApplied(0, true);
  EffectParticleSystem* rise = SpawnRisingParticleSystem(0);
  SetViewAreaJustApplied(0, false);
  // The focus is now at y = 100, so the band of 100..600 raised by 500 is -400..100.
  for (int k = 0; k < kParticleSetStrip; ++k) EXPECT_LE(rise->particles[k].position.y, 100.0f);
  // One unit inside the limit of 300: the set must drift, which takes particle 0 higher still.
  rise->particles[0].position.y = rise->centre.y - 299;
  Tick();
  EXPECT_LT(rise->particles[0].position.y, rise->centre.y - 299) << "not yet: it drifts";
  // One unit past the limit: the set restarts, and particle 0 lands between 100 and 600.
  rise->particles[0].position.y = rise->centre.y - 301;
  Tick();
  ExpectVecNear(rise->centre, {5000, 100, 0, 1});
  EXPECT_GE(rise->particles[0].position.y, 100.0f);
}

TEST_F(EnvParticles, RisingSetsOfAnUnusedViewLiveOnUndrawnUntilTheAreaRetiresThem) {
  g_BattleFlags = BATTLE_SPLIT_SCREEN;  // split screen: views 1 and 2 are shown
  SetAreaRising(true);
  SetAreaFalling(12);
  EffectParticleSystem* rise = SpawnRisingParticleSystem(0);
  EffectParticleSystem* fall = SpawnFallingParticleSystem(0);
  Tick(50);
  EXPECT_EQ(rise->header.state, kEffectLive);
  EXPECT_EQ(fall->header.state, kEffectFree) << "a falling set of an unused view goes at once";
  EXPECT_EQ(GetFallingParticleSystemCount(0), 0);
  // The set's filter is 0 and the camera drawn is 1, so BeginParticleDraw turns it away before any
  // draw call.
  LookAlongZ(1);
  const std::size_t before = DrawCount();
  DrawEffectObjects(1, 0);
  EXPECT_EQ(DrawCount(), before);
  SetAreaRising(false);
  // With the area just applied, the surplus set goes on the very next tick.
  SetViewAreaJustApplied(0, true);
  Tick();
  // One tick after the kill the record is finished, not yet free; the falling set above had more
  // ticks to become free.
  EXPECT_EQ(rise->header.state, kEffectFinished);
  EXPECT_EQ(GetRisingParticleSystemCount(0), 0);
}

// Takes three cases in turn: a draw after each tick, no draw at all, and an area change that
// overrides the flags.
TEST_F(EnvParticles, SurplusSetsRetireOneAFrameUnlessTheAreaChanged) {
  SetAreaFalling(1);
  for (int i = 0; i < 3; ++i) SpawnFallingParticleSystem(0);
  ASSERT_EQ(GetFallingParticleSystemCount(0), 3);
  int frames = 0;
  // The high bound is there because a surplus set does not go on a predictable tick; it only stops
  // a hang if none ever retires.
  while (GetFallingParticleSystemCount(0) > 1 && frames < 20000) {
    const int before = GetFallingParticleSystemCount(0);
    Tick();
    EXPECT_GE(GetFallingParticleSystemCount(0), before - 1) << "frame " << frames;
    DrawEffectObjects(0, 0);  // a new frame lets the view retire one again
    ++frames;
  }
  EXPECT_EQ(GetFallingParticleSystemCount(0), 1);
  // Two sets had to go, so more than two frames shows that they did not leave on successive ticks
  // from the start.
  EXPECT_GT(frames, 2);

  // Without the frame's draw the flag stays, and a second surplus set stays too.
  for (int i = 0; i < 2; ++i) SpawnRisingParticleSystem(2);
  SetAreaRising(false, 0);
  // Nothing draws in this loop, so the flag raised by the first retirement is still up afterwards.
  for (int i = 0; i < 20000 && GetRisingParticleSystemCount(2) == 2; ++i) Tick();
  ASSERT_EQ(GetRisingParticleSystemCount(2), 1);
  Tick(1000);
  EXPECT_EQ(GetRisingParticleSystemCount(2), 1);

  // After an area change every surplus set goes in the one tick.
  for (int i = 0; i < 3; ++i) SpawnFallingParticleSystem(0);
  // View 0 now holds four falling sets for a target of one, and view 2 one rising set whose
  // retired flag is still raised.
  SetViewAreaJustApplied(0, true);
  SetViewAreaJustApplied(2, true);
  Tick();
  EXPECT_EQ(GetFallingParticleSystemCount(0), 1);
  EXPECT_EQ(GetRisingParticleSystemCount(2), 0);
}

TEST_F(EnvParticles, ABurstRisesInsideItsDomeFadesAndEndsOnItsTwentySeventhUpdate) {
  EffectParticleSystem* burst = SpawnParticleBurst({100, 0, 1000, 1}, 3);
  ASSERT_NE(burst, nullptr);
  EXPECT_EQ(burst->alpha, 144);
  EXPECT_EQ(burst->halfWidth, 15.0f);
  EXPECT_EQ(burst->halfHeight, 30.0f);
  EXPECT_EQ(burst->viewFilter, 8);
  float start[kParticleSetStrip];
  for (int k = 0; k < kParticleSetStrip; ++k) {
    const EffectParticle& p = burst->particles[k];
    // The centre is at y = 0 and the floor at 50, so this recovers the height rolled in
    // InitBurstParticles.
    const float h = 50.0f - p.position.y;  // 0..150 above the dome's floor
    EXPECT_GE(h, 0.0f);
    EXPECT_LE(h, 150.0f);
    EXPECT_NEAR(std::hypot(p.position.x - 100, p.position.z - 1000),
                std::sqrt((150 - h) * 6), 1e-2f);
    EXPECT_EQ(p.colour[0], 128);
    EXPECT_EQ(p.colour[1], 80);
    EXPECT_EQ(p.colour[2], 30);
    start[k] = p.position.y;
  }
  // 25 updates take 25 * 5 = 125 off the alpha of 144 and lift each particle by 25 * 4 = 100.
  Tick(25);
  EXPECT_EQ(burst->alpha, 19);
  EXPECT_FLOAT_EQ(burst->particles[9].position.y, start[9] - 100);
  // The 26th update finds age 25, which is not above 25, so it still fades the burst and lets it
  // live.
  Tick();
  EXPECT_EQ(burst->alpha, 14);
  EXPECT_EQ(burst->particles[9].colour[3], 14);
  EXPECT_EQ(burst->header.state, kEffectLive);
  // Age is now 26, so this update kills the burst before changing its alpha.
  Tick();
  EXPECT_EQ(burst->header.state, kEffectFinished);
}

TEST_F(EnvParticles, TheSetDrawWritesSixVerticesAParticle) {
  EffectParticleSystem* burst = SpawnParticleBurst({0, 0, 1000, 1}, 3);
  Tick();
  const std::size_t before = DrawCount();
  DrawEffectObjects(0, 0);
  ASSERT_EQ(DrawCount(), before + 1);
  const auto& d = state->Draws().back();
  EXPECT_EQ(d.call.type, D3DPT_TRIANGLELIST);
  // 32 particles of two triangles each.
  EXPECT_EQ(d.call.primitiveCount, 64u);
  EXPECT_EQ(d.state->stream0.buffer, GetParticleStripVertexBuffer());
  const auto* v = Contents<ColourUvVertex>(GetParticleStripVertexBuffer());
  // Particle 1 starts at vertex 6, so it also checks the step from one particle to the next, which
  // particle 0 could not.
  const Vec4 p = burst->particles[1].position;
  Vec4 corners[4];
  BuildBillboardQuadCorners(corners, 15, 30);
  // The corner order of DrawParticleSystem: triangles 3, 1, 2 and 3, 2, 0.
  const int order[6] = {3, 1, 2, 3, 2, 0};
  const float us[6] = {0, 1, 1, 0, 1, 0}, vs[6] = {0, 0, 1, 0, 1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[6 + i].x, p.x + corners[order[i]].x) << i;
    EXPECT_FLOAT_EQ(v[6 + i].y, p.y + corners[order[i]].y) << i;
    EXPECT_EQ(v[6 + i].u, us[i]);
    EXPECT_EQ(v[6 + i].v, vs[i]);
    // Alpha is 139 because the one tick took 5 off 144.
    EXPECT_EQ(v[6 + i].colour, 139u << 24 | 128u << 16 | 80u << 8 | 30u);
  }
  // The corners span the quad: half width along right, half height along up.
  Vec4 right{}, up{};
  GetEffectBillboardAxes(&right, &up);
  ExpectVecNear(corners[1], {15 * right.x + 30 * up.x, 15 * right.y + 30 * up.y,
                             15 * right.z + 30 * up.z, 0});
}

TEST_F(EnvParticles, ASetKilledInItsSetUpIsNotCountedAndAFullPoolSpawnsNothing) {
  // Without the records' vertex buffers StartParticleSystem fails and kills each set it was given.
  ReleaseEffectPoolVertexBuffers();
  EXPECT_EQ(SpawnFallingParticleSystem(0), nullptr);
  EXPECT_EQ(SpawnRisingParticleSystem(0), nullptr);
  EXPECT_EQ(GetFallingParticleSystemCount(0), 0);
  EXPECT_EQ(GetRisingParticleSystemCount(0), 0);
  CreateEffectPoolVertexBuffers();
  // The 35 bursts below need the whole pool, so the two killed records must be free again first.
  Tick();
  for (int i = 0; i < 35; ++i) ASSERT_NE(SpawnParticleBurst({0, 0, 0, 1}, 3), nullptr);
  EXPECT_EQ(SpawnFallingParticleSystem(0), nullptr);
  EXPECT_EQ(GetFallingParticleSystemCount(0), 0);
}

}  // namespace
}  // namespace effects_testing
