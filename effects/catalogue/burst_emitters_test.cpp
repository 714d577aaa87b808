/*
 * Spawns each burst, flash, ring and fire effect at a fixed point and checks its timeline call by
 * call: what appears on which tick, how alpha, scale and radius change, and which call ends it.
 * Apart from one test that runs the whole update walk, the tests call a record's own update
 * directly, so spawned sprites stay as they were created until a test steps them. Split-screen
 * mode has to be set before an emitter is spawned, since some spawners pick their update from it.
 * Pools, lights and anchors are shared state, so a test empties or drains them before it counts on
 * their contents.
 */
#include "effects/catalogue/burst_emitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/random_numbers.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/lights.h"

namespace catalogue_testing {
namespace {

const Vec4 kBurstAt{20, -100, 1500, 1};

class BurstEmitters : public CatalogueTest {
 protected:
  // Sprites of that update in pools 0, 1 and 2.
  static int All(EffectObjectUpdate update) {
    // Emitters sit in pool 3 and ribbons in pool 4, so neither enters this sum; swarms have to be
    // counted separately.
    return static_cast<int>(Count(0, update) + Count(1, update) + Count(2, update));
  }
  // Runs the emitter to its end; per call, how many sprites of each update it added.
  static std::vector<std::vector<int>> Run(EffectEmitter* e,
                                           const std::vector<EffectObjectUpdate>& updates,
                                           int bound = 400) {
    std::vector<std::vector<int>> calls;
    // The call that finishes the emitter is recorded too, so an emitter that lives 14 ticks gives
    // 15 entries. The bound stops an emitter that never ends from hanging the test, and a small
    // bound pauses one partway through its life.
    while (e->header.state != kEffectFinished && static_cast<int>(calls.size()) < bound) {
      std::vector<int> before;
      for (EffectObjectUpdate u : updates) before.push_back(All(u));
      e->update(e);
      std::vector<int> added;
      // Sprites are not stepped between the two counts, so none can expire and the difference is
      // exactly what this one call spawned. Entry i holds tick i + 1.
      for (std::size_t i = 0; i < updates.size(); ++i) added.push_back(All(updates[i]) - before[i]);
      calls.push_back(added);
    }
    return calls;
  }
  static bool LightFading(int id) {
    // The id indexes the light pool directly, so the caller must first rule out 0xFFFF, the value
    // for no light.
    return (GetPointLightPool()[id].pointFlags & kPointLightFading) != 0;
  }
};

TEST_F(BurstEmitters, TwoLevelBurstScattersSmokeOnTicks2To14OutsideSplitScreen) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    ResetPools();
    SetSplit(split);
    EffectEmitter* e = SpawnTwoLevelBurstEmitter(kBurstAt);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(GetEmitterPoint(e, 0).y, kBurstAt.y - 30);
    EXPECT_FLOAT_EQ(GetEmitterPoint(e, 1).y, kBurstAt.y - 170);
    const auto calls = Run(e, {UpdateBigSmoke, UpdateScatterSmoke, UpdateBurstGroundRing});
    ASSERT_EQ(calls.size(), 15u) << "killed by the step of tick 15";
    int scatter = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const int t = static_cast<int>(i) + 1;
      EXPECT_EQ(calls[i][0], t == 1 ? 2 : 0) << t;
      EXPECT_EQ(calls[i][1], !split && t >= 2 && t <= 14 ? 1 : 0) << t;
      EXPECT_EQ(calls[i][2], t == 7 ? 1 : 0) << t;
      scatter += calls[i][1];
    }
    // Ticks 2 to 14 inclusive give 13 scatter puffs; split screen drops them but keeps the smoke
    // and the ring.
    EXPECT_EQ(scatter, split ? 0 : 13);
  }
  // The pools are reset on each pass, so this is the single ring of the last, split-screen pass.
  // It has not been stepped yet, so the 21 calls below cover its whole life.
  const auto rings = Sprites(2, UpdateBurstGroundRing);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0]->blendKind, 2u);
  EXPECT_EQ(rings[0]->rotationMode, 4u);
  EXPECT_EQ(rings[0]->blocks[0][0].colour[0][1], 105u);
  EXPECT_EQ(CallsUntilKilled(rings[0]), 21);
}

TEST_F(BurstEmitters, ThreeLevelBurstAndItsSplitFormByTick) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    ResetPools();
    SetSplit(split);
    EffectEmitter* e = SpawnThreeLevelBurstEmitter(kBurstAt);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->update, split ? UpdateThreeLevelBurstSplit : UpdateThreeLevelBurst);
    EXPECT_FLOAT_EQ(GetEmitterPoint(e, 2).y, kBurstAt.y - 320);
    SetSplit(false);  // the form was chosen at spawn
    const auto calls = Run(e, {UpdateTallSmoke, UpdateBigPuffHop, UpdateBurstGroundRing});
    ASSERT_EQ(calls.size(), 16u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const int t = static_cast<int>(i) + 1;
      EXPECT_EQ(calls[i][0], t == 1 ? 2 : 0) << t;
      // The full form makes one hop puff on tick 1 and three on tick 9, four in total; the split
      // form makes just two, both on tick 9.
      const int hops = t == 1 ? (split ? 0 : 1) : t == 9 ? (split ? 2 : 3) : 0;
      EXPECT_EQ(calls[i][1], hops) << t;
      EXPECT_EQ(calls[i][2], !split && t == 7 ? 1 : 0) << t;
    }
  }
}

TEST_F(BurstEmitters, FlashBurstTakesItsLightOnTick3AndFadesItOnTick6) {
  EffectEmitter* e = SpawnFlashBurstEmitter(kBurstAt);
  ASSERT_NE(e, nullptr);
  const auto calls =
      Run(e, {UpdateFlashBloom, UpdateFlashCore, UpdateFlashStreak, UpdateFlashStreakLong}, 5);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], (std::vector<int>{3, 0, 0, 0}));
  EXPECT_EQ(calls[2], (std::vector<int>{0, 1, 1, 0}));
  const std::uint32_t light = e->work[kBurstWordLight].u;
  ASSERT_NE(light, 0xFFFFu);
  EXPECT_FALSE(LightFading(static_cast<int>(light)));
  e->update(e);  // tick 6
  EXPECT_EQ(All(UpdateFlashStreakLong), 1);
  EXPECT_TRUE(LightFading(static_cast<int>(light)));
  int more = 0;
  while (e->header.state != kEffectFinished && more < 100) {
    e->update(e);
    ++more;
  }
  // Five calls from Run, the single tick 6 call and the counted rest make 51, the last being the
  // one that finishes the emitter.
  EXPECT_EQ(6 + more, 51) << "the emitter is gone after tick 50";
  const auto blooms = Sprites(2, UpdateFlashBloom);
  ASSERT_EQ(blooms.size(), 3u);
  EXPECT_FLOAT_EQ(blooms[0]->centre.y, kBurstAt.y - 80);
  // The tilt falls between -0.5 and -0.45 pi; the small margin absorbs float rounding at either
  // end.
  EXPECT_LE(blooms[0]->rotation.z, -0.45f * kPi + 1e-5f);
  EXPECT_GE(blooms[0]->rotation.z, -0.5f * kPi - 1e-5f);

  // With every light taken the burst runs without one.
  ResetPools();
  // Allocation returns a negative id once the pool is full, so this loop takes every remaining
  // light.
  while (AllocPointLight(kBurstAt, 7, 128) >= 0) {
  }
  e = SpawnFlashBurstEmitter(kBurstAt);
  ASSERT_NE(e, nullptr);
  for (int i = 0; i < 60 && e->header.state != kEffectFinished; ++i) e->update(e);
  EXPECT_EQ(e->header.state, kEffectFinished);
  EXPECT_EQ(e->work[kBurstWordLight].u, 0xFFFFu);
}

TEST_F(BurstEmitters, ShardFlashThrowsShardsAndPuffsAtAge6) {
  EffectObject* s = SpawnShardFlash(kBurstAt);
  ASSERT_NE(s, nullptr);
  std::vector<int> alphas;
  for (int age = 1; age <= 12; ++age) {
    // Both counts are taken before the step, so the differences belong to this age alone.
    const int shards = All(UpdateThrownShard), puffs = All(UpdateLingeringPuff);
    s->update(s);
    ASSERT_NE(s->header.state, kEffectFinished) << age;
    EXPECT_EQ(All(UpdateThrownShard) - shards, age == 6 ? 15 : 0) << age;
    EXPECT_EQ(All(UpdateLingeringPuff) - puffs, age == 6 ? 3 : 0) << age;
    alphas.push_back(s->alpha);
  }
  EXPECT_EQ(alphas[4], 78);  // 128 less five steps
  EXPECT_EQ(alphas[5], 78);  // the throw takes no fade
  // Six more fades of 10 follow the throw: 78 - 60 = 18. The thirteenth call then finishes the
  // sprite.
  EXPECT_EQ(alphas[11], 18);
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);
}

TEST_F(BurstEmitters, ExpandingRingIsAPoolZeroMask) {
  EffectObject* s = SpawnExpandingRingSprite(kBurstAt);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Records(0).size(), 1u);
  EXPECT_EQ(s->blendKind, 4u);
  EXPECT_FLOAT_EQ(s->scale.x, 0.3f);
  EXPECT_FLOAT_EQ(GetEffectSpriteWidth(s), 400);
  s->update(s);
  EXPECT_EQ(s->alpha, 126);
  EXPECT_NEAR(s->scale.x, 0.3116f, 1e-5f);
  // One update has already run, so the ring takes 61 calls in total.
  EXPECT_EQ(CallsUntilKilled(s), 60);
}

TEST_F(BurstEmitters, TypedSparkBurstTimelineAndTypeSevenAsThree) {
  auto run = [&](int type) {
    ResetPools();
    // The same seed and empty pools make two runs comparable: colours can then differ through the
    // type alone, not through the random draws.
    GameSrand(5);
    EffectEmitter* e = SpawnTypedSparkBurst(kBurstAt, type);
    EXPECT_NE(e, nullptr);
    std::vector<int> seen;
    // An ASSERT macro returns void and cannot be used in a lambda that returns a vector, so a
    // failed spawn leaves here with an empty list.
    if (!e) return seen;
    const auto calls = Run(e, {UpdateFlameSprite, UpdateDriftSprite});
    EXPECT_EQ(calls.size(), 41u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const int t = static_cast<int>(i) + 1;
      EXPECT_EQ(calls[i][0], t < 10 ? 1 : 0) << t;
      EXPECT_EQ(calls[i][1], t == 1 ? 10 : t == 2 ? 5 : 0) << t;
    }
    for (EffectObject* s : Records(2))
      for (int k = 0; k < 4; ++k) seen.push_back(s->blocks[0][0].colour[0][k]);
    return seen;
  };
  const std::vector<int> three = run(3);
  const std::vector<int> seven = run(7);
  EXPECT_EQ(three, seven);
  EXPECT_NE(run(0), three);

  // Type 1's sparks: (0.8..1) x 128 in red and green, 128 blue, fading by 4 and moving.
  run(1);
  int sparks = 0;
  for (EffectObject* s : Sprites(2, UpdateDriftSprite)) {
    // The burst makes 15 drift sprites, ten on tick 1 and five on tick 2; width 20 picks out the
    // ten sparks.
    if (GetEffectSpriteWidth(s) != 20) continue;
    ++sparks;
    // The lower bound is 0.8 x 128 = 102.4, cut to the integer 102.
    EXPECT_GE(s->blocks[0][0].colour[0][0], 102);
    EXPECT_EQ(s->blocks[0][0].colour[0][2], 128);
    const float speed = Length(GetEffectSpriteVelocity(s));
    EXPECT_GE(speed, 1 - 1e-4f);
    EXPECT_LE(speed, 2 + 1e-4f);
    // The sparks have not been stepped, so this measures their spawn distance: 15 units from the
    // burst point in whatever direction they fly.
    EXPECT_NEAR(
        Length({s->centre.x - kBurstAt.x, s->centre.y - kBurstAt.y, s->centre.z - kBurstAt.z, 0}),
        15, 1e-2f);
  }
  EXPECT_EQ(sparks, 10);
}

TEST_F(BurstEmitters, FireColumnTonguesLinesAndEmbers) {
  struct Tally {
    // The first call's 13 flicker flames are one glow and twelve tongues, sorted by width and
    // tilt: 2 + 3 high and 3 + 4 low.
    int glows = 0, wideHigh = 0, tallHigh = 0, wideLow = 0, tallLow = 0;
  };
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    ResetPools();
    SetSplit(split);
    EffectEmitter* e = SpawnFireColumn(kBurstAt);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->update, split ? UpdateFireColumnSplit : UpdateFireColumn);
    const auto calls = Run(e, {UpdateFlickerFlame, UpdateFlashLine, UpdateFallingEmber});
    ASSERT_EQ(calls.size(), 181u);
    EXPECT_EQ(calls[0], (std::vector<int>{13, split ? 7 : 10, split ? 0 : 40}));
    // Index 167 is tick 168, the second and last time the column spawns anything counted here.
    // Split screen has no embers on tick 1 but 16 now.
    EXPECT_EQ(calls[167], (std::vector<int>{0, split ? 8 : 10, split ? 16 : 40}));
    for (std::size_t i = 1; i < calls.size(); ++i) {
      if (i != 167) {
        EXPECT_EQ(calls[i], (std::vector<int>{0, 0, 0})) << i + 1;
      }
    }

    Tally tally;
    for (EffectObject* s : Sprites(2, UpdateFlickerFlame)) {
      // The base glow shares its update with the tongues, so its width of 150 is what tells it
      // apart.
      if (GetEffectSpriteWidth(s) == 150) {
        ++tally.glows;
        continue;
      }
      const bool wide = s->corners[2].x == 30;
      // High and low tongues are tilted half a turn apart, at 3/4 pi and -1/4 pi; any other tilt
      // fails the check below.
      const bool high = std::fabs(s->rotation.x - 3 * kPi / 4) < 1e-5f;
      EXPECT_TRUE(high || std::fabs(s->rotation.x + kPi / 4) < 1e-5f);
      (high ? (wide ? tally.wideHigh : tally.tallHigh) : (wide ? tally.wideLow : tally.tallLow))++;
    }
    EXPECT_EQ(tally.glows, 1);
    EXPECT_EQ(tally.wideHigh, 2);
    EXPECT_EQ(tally.tallHigh, 3);
    EXPECT_EQ(tally.wideLow, 3);
    EXPECT_EQ(tally.tallLow, 4);
  }
  // A tongue lives 180 steps, flickering in width round its base scale.
  EffectObject* tongue = SpawnFlameTongue(kBurstAt, 0, 3 * kPi / 4, 64, 128, 111, 128);
  ASSERT_NE(tongue, nullptr);
  // For a tongue the velocity words hold its base scale, not a motion. With a base of 1.25, the
  // width may flicker between 1.25 and 1.5 while the height stays at 1.25.
  const float k = GetEffectSpriteVelocity(tongue).x;
  EXPECT_GE(k, 1.0f);
  EXPECT_LE(k, 1.5f);
  for (int i = 0; i < 180; ++i) {
    tongue->update(tongue);
    ASSERT_NE(tongue->header.state, kEffectFinished) << i;
    EXPECT_FLOAT_EQ(tongue->scale.y, k);
    EXPECT_GE(tongue->scale.x, k);
    EXPECT_LE(tongue->scale.x, 1.2f * k + 1e-5f);
  }
  tongue->update(tongue);
  EXPECT_EQ(tongue->header.state, kEffectFinished);
}

TEST_F(BurstEmitters, TonguesEndWithTheColumnInTheUpdateWalk) {
  EffectEmitter* e = SpawnFireColumn(kBurstAt);
  ASSERT_NE(e, nullptr);
  for (int tick = 1; tick <= 180; ++tick) {
    UpdateEffectObjects();
    ASSERT_EQ(Count(2, UpdateFlickerFlame), 13u) << tick;
    ASSERT_NE(e->header.state, kEffectFinished) << tick;
  }
  // A tongue ends on its 181st update, as the column does. Both going in this walk means tongues
  // spawned in walk 1 were also stepped in walk 1; were sprites walked before emitters, they would
  // outlast the column by one walk.
  UpdateEffectObjects();
  EXPECT_EQ(Count(2, UpdateFlickerFlame), 0u);
  EXPECT_EQ(e->header.state, kEffectFinished);
}

TEST_F(BurstEmitters, FlashLinesFlyOutOrCloseIn) {
  EffectObject* out = SpawnFlashLine(128, kBurstAt, 128, 128, 128);
  EffectObject* in = SpawnFlashLineInward(128, kBurstAt, 8, 80, 0, 0, 128);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(in, nullptr);
  EXPECT_NE(out->flags & kEffectOnOrbit, 0);
  EXPECT_FLOAT_EQ(out->work[2].f, 4);
  EXPECT_FLOAT_EQ(in->work[2].f, 150);
  EXPECT_FLOAT_EQ(in->corners[2].x, 80);
  // The quad is centred across its width, so a width of 8 puts this corner at -4, while the length
  // of 80 runs from the base along x.
  EXPECT_FLOAT_EQ(in->corners[0].y, -4);
  EXPECT_FLOAT_EQ(out->corners[2].x, 80);
  out->update(out);
  in->update(in);
  // Word 2 is the orbit radius: the outward line gains 10 a step from 4, the inward one loses 8 a
  // step from 150.
  EXPECT_FLOAT_EQ(out->work[2].f, 14);
  EXPECT_FLOAT_EQ(in->work[2].f, 142);
  EXPECT_EQ(out->alpha, 128 - 8);
  // Alpha is 120 after the first step and drops by 8, so the fifteenth further call brings it to 0
  // and ends the line.
  EXPECT_EQ(CallsUntilKilled(out), 15);
}

TEST_F(BurstEmitters, BurningSpotFlameBasesAndSwarms) {
  EffectEmitter* e = SpawnBurningEmitter(kBurstAt);
  ASSERT_NE(e, nullptr);
  const int anchor = static_cast<int>(e->work[kBurstWordAnchor].u);
  ASSERT_LT(anchor, kEffectAnchorCount);
  std::vector<int> baseTicks;
  int calls = 0;
  while (e->header.state != kEffectFinished && calls < 100) {
    const int bases = All(UpdateFlameBase);
    const std::size_t swarms = Records<EffectRibbon>(4).size();
    e->update(e);
    ++calls;
    // The finishing call is counted but not checked, since the tick and anchor checks below apply
    // to a living emitter.
    if (e->header.state == kEffectFinished) break;
    if (All(UpdateFlameBase) > bases) baseTicks.push_back(GetEmitterTick(e));
    // Each of the first 25 calls must add one ribbon swarm; later calls are left unchecked.
    if (calls <= 25) {
      EXPECT_EQ(Records<EffectRibbon>(4).size(), swarms + 1) << calls;
    }
    EXPECT_EQ(g_EffectAnchors[anchor].age, 2u);
  }
  EXPECT_EQ(calls, 41);
  EXPECT_EQ(baseTicks, (std::vector<int>{3, 5, 7, 9}));

  // A flame base fades in by 2 to age 31, then out by 6, shrinking, and ends after age 40.
  EffectObject* b = Sprites(2, UpdateFlameBase)[0];
  // This base was never stepped by the loop above, so the count starts from its spawn: 40 living
  // ages plus the call that ends it.
  EXPECT_EQ(CallsUntilKilled(b), 41);

  // Without an anchor: flame bases, no swarms.
  ResetPools();
  ClearEffectAnchors();
  // Taking every anchor makes the next spawn fall back to 0xFFFF, which drops the swarms but
  // leaves the four flame bases.
  while (AllocEffectAnchor() >= 0) {
  }
  e = SpawnBurningEmitter(kBurstAt);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->work[kBurstWordAnchor].u, 0xFFFFu);
  for (int i = 0; i < 41; ++i) e->update(e);
  EXPECT_EQ(e->header.state, kEffectFinished);
  EXPECT_TRUE(Records<EffectRibbon>(4).empty());
  EXPECT_EQ(All(UpdateFlameBase), 4);
  // The anchors are global and this test took them all, so they are handed back here.
  ClearEffectAnchors();
}

TEST_F(BurstEmitters, ConvergingStreaksEndOnlyWithTheirAnchor) {
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  g_EffectAnchors[anchor].age = 4;
  EXPECT_EQ(SpawnConvergingStreakEmitter(anchor, kBurstAt), nullptr);
  // A refused spawn must not leave an emitter record behind in pool 3.
  EXPECT_TRUE(Records<EffectEmitter>(3).empty());

  UpdateEffectAnchor(anchor, kBurstAt);
  EffectEmitter* e = SpawnConvergingStreakEmitter(anchor, kBurstAt);
  ASSERT_NE(e, nullptr);
  for (int i = 0; i < 60; ++i) {
    // Holding the age at 2 keeps the anchor alive. The emitter's tick stays at 1 meanwhile, so it
    // has no lifetime of its own and runs until the anchor goes stale, here at age 4.
    g_EffectAnchors[anchor].age = 2;
    e->update(e);
    ASSERT_NE(e->header.state, kEffectFinished);
    EXPECT_EQ(GetEmitterTick(e), 1);
  }
  const auto lines = Sprites(2, UpdateFlashLineInward);
  EXPECT_GT(lines.size(), 20u);
  EXPECT_EQ(lines.size() % 2, 0u);  // in pairs
  g_EffectAnchors[anchor].age = 4;
  e->update(e);
  EXPECT_EQ(e->header.state, kEffectFinished);
  ClearEffectAnchors();
}

}  // namespace
}  // namespace catalogue_testing
