/*
 * Checks the timing and sizes of the ground burst, ground blast and spiral column by calling their
 * update functions by hand and looking at the records left in the pools. Up is negative y, and
 * where height matters the stage is a flat floor at -500. A test updates just the emitter or
 * sprite it is looking at, so the other records neither age nor die and the pool counts add up to
 * what was spawned. The burst and blast schedules run twice, full screen and split, with the pools
 * reset before each pass.
 */
#include "effects/catalogue/ground_bursts.h"

#include <gtest/gtest.h>

#include "battle/stage/stage_test_files.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/core/effect_spawners.h"

namespace {

using catalogue_testing::CatalogueTest;

// Reduces the burst to counts per kind of record, so that one emitter call can be compared with
// one expected row.
class GroundBursts : public CatalogueTest {
 protected:
  struct Spawned {
    std::size_t clouds, chips, smoke, rings, trails;
    bool operator==(const Spawned&) const = default;
  };
  // Kinds are told apart by their update function. Trail emitters share pool 3 with the burst
  // emitter itself, so they are picked out one by one.
  static Spawned Now() {
    std::size_t trails = 0;
    for (EffectEmitter* e : Records<EffectEmitter>(3))
      trails += e->update == UpdateBurstTrailEmitter;
    return {Count(1, UpdateBurstCloud), Count(2, UpdateDebrisChip), Count(1, UpdateBurstSmoke),
            Count(2, UpdateBurstRing), trails};
  }
  // Calls the emitter alone until it ends and keeps what each call added.
  static std::vector<Spawned> Run(EffectEmitter* e) {
    std::vector<Spawned> ticks;
    // The limit of 30 calls makes an emitter that fails to end show up in the size check instead
    // of hanging the test. The unsigned subtractions below hold because no count can fall while
    // only the emitter runs.
    for (int t = 1; t <= 30 && e->header.state != kEffectFinished; ++t) {
      const Spawned before = Now();
      e->update(e);
      const Spawned after = Now();
      ticks.push_back({after.clouds - before.clouds, after.chips - before.chips,
                       after.smoke - before.smoke, after.rings - before.rings,
                       after.trails - before.trails});
    }
    return ticks;
  }
};

TEST_F(GroundBursts, TheBurstScheduleAndItsSplitScreenThinning) {
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, -500.0f));
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "full");
    ResetPools();
    SetSplit(split);
    SpawnGroundBurstSequence({0, -900, 1500, 1});
    const auto emitters = Records<EffectEmitter>(3);
    ASSERT_EQ(emitters.size(), 1u);
    EffectEmitter* e = emitters[0];
    // Both points are measured from the floor under p, not from p's own height of -900: -530 is 30
    // above the floor and -720 is 220 above it.
    EXPECT_EQ(GetEmitterPoint(e, 0).y, -530.0f);
    EXPECT_EQ(GetEmitterPoint(e, 1).y, -720.0f);
    const auto ticks = Run(e);
    ASSERT_EQ(ticks.size(), 15u);  // the 15th call only ends it
    EXPECT_EQ(ticks[0], (Spawned{3, split ? 0u : 4u, 0, 0, 0}));
    for (int t = 2; t <= 14; ++t) {
      SCOPED_TRACE(t);
      // Split screen leaves out the smoke of even ticks and keeps 3, 5 and so on up to 13; full
      // screen gets one on each tick from 2 to 14.
      const std::size_t smoke = split && t % 2 == 0 ? 0 : 1;
      const std::size_t rings = t == 7 || t == 13 ? 1 : 0;
      const std::size_t trails = t == 12 && !split ? 3 : 0;
      EXPECT_EQ(ticks[t - 1], (Spawned{0, 0, smoke, rings, trails}));
    }
    EXPECT_EQ(ticks[14], (Spawned{}));
    // The split pass spawns no chips, so this loop has something to check only in the full-screen
    // pass.
    for (EffectObject* s : Sprites(2, UpdateDebrisChip)) EXPECT_EQ(s->blendKind, 1);
  }
}

TEST_F(GroundBursts, BurstSmokeFadesInTo110AndOutTo14) {
  EffectObject* s = SpawnBurstSmoke({0, 0, 0, 1});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->alpha, 0);
  int peak = 0, peakAt = 0;
  for (int n = 1; n <= 19; ++n) {
    s->update(s);
    // The strict comparison keeps the first call that reaches the peak, not a later one that
    // equals it.
    if (s->alpha > peak) peak = s->alpha, peakAt = n;
  }
  EXPECT_EQ(peak, 110);
  EXPECT_EQ(peakAt, 11);
  // From 110 at call 11, the eight calls up to 19 take off 96, an average of 12 each, which leaves
  // 14.
  EXPECT_EQ(s->alpha, 14);
  EXPECT_NEAR(s->scale.x, 1 + 14 * 0.0125f, 1e-4f);  // swells from age 6
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);
}

TEST_F(GroundBursts, ATrailEmitterFallsForSixtyTicksWithAPuffATick) {
  EffectEmitter* e = SpawnBurstTrailEmitter({0, -100, 0, 1});
  ASSERT_NE(e, nullptr);
  const Vec4 v0 = GetEmitterPoint(e, 0);
  // The lower bound gets a small tolerance because a scaled unit vector can come out slightly
  // short through rounding.
  EXPECT_GE(Length(v0), 8.5f - 1e-3f);
  EXPECT_LT(Length(v0), 17.0f);
  EXPECT_LT(v0.y, 0.0f);  // thrown mostly upward
  int calls = 0;
  while (e->header.state != kEffectFinished && calls < 100) {
    e->update(e);
    ++calls;
    // The puffs are not updated here, so they pile up at one per call. The check also covers the
    // 60th call, which must spawn its puff and end the emitter.
    EXPECT_EQ(Count(2, UpdateBurstPuff), static_cast<std::size_t>(calls));
  }
  EXPECT_EQ(calls, 60);
  EXPECT_NEAR(GetEmitterPoint(e, 0).y, v0.y + 60 * 0.4f, 1e-3f);
  EffectObject* puff = Sprites(2, UpdateBurstPuff)[0];
  EXPECT_EQ(CallsUntilKilled(puff), 13);
  EXPECT_EQ(puff->alpha, 8);
}

TEST_F(GroundBursts, TheBlastPillarGrowsDownSixHundredFromZero) {
  EffectObject* s = SpawnBlastPillar({0, -450, 0, 1});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GetEffectSpriteHeight(s), 0.0f);
  for (int n = 1; n <= 18; ++n) s->update(s);
  // Corner 0 stays at the top while corners 1 and 3 move to +600, which is downward, so the pillar
  // hangs from its spawn point.
  EXPECT_EQ(s->corners[0].y, 0.0f);
  EXPECT_EQ(s->corners[1].y, 600.0f);
  EXPECT_EQ(s->corners[3].y, 600.0f);
  EXPECT_EQ(s->alpha, 255 - 250);
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);
}

TEST_F(GroundBursts, TheBlastSchedule) {
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, -500.0f));
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "full");
    ResetPools();
    SetSplit(split);
    SpawnGroundBlastSequence({0, -900, 1500, 1});
    EffectEmitter* e = Records<EffectEmitter>(3).at(0);
    EXPECT_EQ(GetEmitterPoint(e, 0).y, -500.0f);
    EXPECT_EQ(GetEmitterPoint(e, 1).y, -950.0f);
    EXPECT_EQ(GetEmitterPoint(e, 2).y, -530.0f);
    e->update(e);
    EXPECT_EQ(Count(2, UpdateBlastFlash), 2u);
    e->update(e);
    EXPECT_EQ(Count(2, UpdateBlastPillar), 1u);
    for (int t = 3; t <= 17; ++t) e->update(e);
    // Two flashes and one pillar: ticks 3 to 17 must add nothing.
    EXPECT_EQ(Records(2).size(), 3u);
    e->update(e);  // tick 18
    const auto all = Records(2);
    std::vector<EffectObjectUpdate> added;
    // The first three records are the flashes and the pillar, so index 3 is the first one added by
    // tick 18. The comparison covers the spawn order as well as the counts.
    for (std::size_t i = 3; i < all.size(); ++i) added.push_back(all[i]->update);
    std::vector<EffectObjectUpdate> expected;
    if (!split) expected.insert(expected.end(), 3, UpdateBlastBlade);
    expected.insert(expected.end(), 3, UpdateBlastSpike);
    expected.push_back(UpdateBlastRing);
    EXPECT_EQ(added, expected);
    EXPECT_EQ(all.back()->centre.y, -530.0f);
    for (int t = 19; t <= 20; ++t) e->update(e);
    // Tick 20 must leave the emitter running; the 21st call only ends it.
    EXPECT_NE(e->header.state, kEffectFinished);
    e->update(e);
    EXPECT_EQ(e->header.state, kEffectFinished);
  }
}

TEST_F(GroundBursts, BlastSpikesAndBladesPointUpAndFade) {
  EffectObject* spike = SpawnBlastSpike({0, 0, 0, 1}, 1.5f);
  EffectObject* blade = SpawnBlastBlade({0, 0, 0, 1}, 2.0f);
  ASSERT_TRUE(spike && blade);
  EXPECT_LE(spike->corners[1].y, -50.0f);
  EXPECT_GE(spike->corners[1].y, -200.0f);
  EXPECT_EQ(spike->rotation.y, 1.5f);
  EXPECT_LE(blade->corners[1].y, -200.0f);
  EXPECT_GE(blade->corners[1].y, -350.0f);
  EXPECT_EQ(blade->rotation.w, 2.0f);
  EXPECT_EQ(CallsUntilKilled(spike), 17);
  // Both sprites end at alpha 15, the spike after six steps of 40 and the blade after twelve steps
  // of 20.
  EXPECT_EQ(spike->alpha, 255 - 6 * 40);
  EXPECT_EQ(CallsUntilKilled(blade), 13);
  EXPECT_EQ(blade->alpha, 255 - 12 * 20);
}

TEST_F(GroundBursts, TheSpiralColumnAndAWispsWholeLife) {
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, -500.0f));
  SpawnChargeSpiralBurst({100, -900, 1500, 1});
  const auto wisps = Sprites(2, UpdateSpiralWisp);
  ASSERT_EQ(wisps.size(), 5u);
  ASSERT_EQ(Count(2, UpdateSpiralRing), 1u);
  const auto blades = Sprites(2, UpdateSpiralBlade);
  ASSERT_EQ(blades.size(), 4u);
  EXPECT_EQ(Sprites(2, UpdateSpiralRing)[0]->centre.y, -520.0f);
  // Blade yaw 0 stands 30 along +z, yaw pi/2 30 along +x.
  EXPECT_NEAR(blades[0]->centre.z, 1530, 1e-3f);
  EXPECT_NEAR(blades[1]->centre.x, 130, 1e-3f);
  EXPECT_EQ(blades[1]->corners[1].y, -450.0f);

  EffectObject* w = wisps[0];
  const float top = w->corners[0].y;
  EXPECT_NEAR(std::hypot(w->centre.x - 100, w->centre.z - 1500), 40, 1e-3f);
  // Slot n holds the count after call n, so slot 0 stays unused. Only this one wisp is updated, so
  // the orbit sprites counted are its own: three at call 14 and three more at call 16.
  std::size_t bursts[31] = {};
  for (int n = 1; n <= 30; ++n) {
    w->update(w);
    bursts[n] = Count(2, UpdateShrinkingOrbit);
  }
  EXPECT_EQ(bursts[13], 0u);
  EXPECT_EQ(bursts[14], 3u);
  EXPECT_EQ(bursts[15], 3u);
  EXPECT_EQ(bursts[16], 6u);
  EXPECT_EQ(bursts[30], 6u);
  EXPECT_NE(w->header.state, kEffectFinished);
  EXPECT_EQ(w->work[kSpriteWordRadius].f, 10.0f);
  EXPECT_EQ(w->alpha, 15);
  // Corners 0 and 2 rise together by 600 over the 30 calls, while the radius shrinks from 40 to
  // 10.
  EXPECT_EQ(w->corners[0].y, top - 600);
  EXPECT_EQ(w->corners[2].y, top - 600);
  EXPECT_NEAR(std::hypot(w->centre.x - 100, w->centre.z - 1500), 10, 1e-3f);
  w->update(w);
  EXPECT_EQ(w->header.state, kEffectFinished);
  EXPECT_EQ(w->age, 31);
}

}  // namespace
