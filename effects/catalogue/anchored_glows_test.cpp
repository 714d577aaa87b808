/*
 * Spawns effects tied to a moving anchor, sets that anchor's age by hand and steps the effects to
 * see how they follow, fade or end. Stepping is done in two ways: calling a record's own update
 * leaves an ended record finished, while Tick also frees it and lets the anchor grow older. An age
 * of 3 can still be refreshed and an age of 4 counts as stale, so several cases run fresh first
 * and then switch to 4. Since sprites share pools, the tests tell kinds apart by their update
 * function and count them per pool.
 */
#include "effects/catalogue/anchored_glows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_spawners.h"
#include "render/lights.h"

namespace catalogue_testing {
namespace {

using camera_testing::ExpectVecNear;

class AnchoredGlows : public AnchoredCatalogueTest {
 protected:
  // Writes the age alone, so the anchor keeps its position; 4 is the first age at which the entry
  // points refuse to refresh it.
  void MakeStale() { g_EffectAnchors[anchor].age = 4; }
  // Age 2 is also what UpdateEffectAnchor leaves, but here the position stays as it was.
  void KeepFresh() { g_EffectAnchors[anchor].age = 2; }
  // Pool 3 holds the emitters, and the update pointer is what tells one kind from another.
  static std::size_t Emitters(EffectEmitterUpdate update) {
    std::size_t n = 0;
    for (EffectEmitter* e : Records<EffectEmitter>(3)) n += e->update == update;
    return n;
  }
  static bool LightFading(int id) {
    return (GetPointLightPool()[id].pointFlags & kPointLightFading) != 0;
  }
};

TEST_F(AnchoredGlows, ComputeRingOffsetStartsStraightUpAndTurnsInTheYawedPlane) {
  // At angle 0 the offset lies on the vertical axis, so yaw 1.3 changes nothing. A quarter turn
  // gives (50, 0, 0), and a quarter turn of yaw then carries that to (0, 0, -50).
  struct Case {
    float angle, yaw;
    Vec4 expected;
  } cases[] = {
      {0, 0, {0, -50, 0, 0}},  {0, 1.3f, {0, -50, 0, 0}},          {kPi / 2, 0, {50, 0, 0, 0}},
      {kPi, 0, {0, 50, 0, 0}}, {kPi / 2, kPi / 2, {0, 0, -50, 0}},
  };
  for (const Case& c : cases) {
    // Prefilled with 9 so that a component the function fails to write, w included, cannot pass as
    // 0.
    Vec4 out{9, 9, 9, 9};
    ComputeRingOffset(&out, 50, c.angle, c.yaw);
    ExpectVecNear(out, c.expected, 1e-3f);
  }
}

TEST_F(AnchoredGlows, GlowOfAnAnchorNeverRefreshedAgainIsPlacedOnceThenFades) {
  SpawnAnchoredGlowEffect(anchor, kAnchorPoint);
  const auto glows = Sprites(2, UpdateAnchorGlow);
  ASSERT_EQ(glows.size(), 1u);
  EffectObject* glow = glows[0];
  EXPECT_EQ(glow->alpha, 128u);
  // The anchor holds a last position its owner never refreshed.
  const Vec4 stored{300, -20, 900, 1};
  g_EffectAnchors[anchor].position = stored;
  MakeStale();

  // The step that first finds the anchor stale still places the glow and only starts the fade, so
  // the alpha stays at 128.
  glow->update(glow);
  ExpectVecNear(glow->centre, stored);
  EXPECT_EQ(glow->alpha, 128u);
  // Nineteen steps of 6 bring the alpha from 128 to 14; the twentieth ends the glow instead of
  // fading it further.
  for (int step = 1; step <= 19; ++step) {
    glow->update(glow);
    ASSERT_NE(glow->header.state, kEffectFinished) << step;
    EXPECT_EQ(glow->alpha, 128 - 6 * step);
  }
  glow->update(glow);
  EXPECT_EQ(glow->header.state, kEffectFinished);
}

TEST_F(AnchoredGlows, ScreenGlowIsAMaskInPoolZero) {
  SpawnAnchoredGlowEffect(anchor, kAnchorPoint);
  const auto masks = Sprites(0, UpdateScreenGlow);
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0]->blendKind, 4u);
  EXPECT_FLOAT_EQ(GetEffectSpriteWidth(masks[0]), 250);
  EXPECT_EQ(Count(2, UpdateScreenGlow), 0u);
  // The mask has no fade: its first step on a stale anchor finishes it.
  MakeStale();
  masks[0]->update(masks[0]);
  EXPECT_EQ(masks[0]->header.state, kEffectFinished);
}

TEST_F(AnchoredGlows, EveryIdleWispIsAsWideAsTheFractionThatPassed) {
  int spawned = 0;
  for (int i = 0; i < 400; ++i) {
    // The low bit of i alternates the target pool, so both the mask and the ordinary blend are
    // covered.
    EffectObject* s = SpawnIdleWisp(i & 1, anchor, kAnchorPoint, 73, 128, 127, 1);
    if (!s) continue;
    ++spawned;
    const float x = GetEffectSpriteWidth(s) / 0.75f;
    EXPECT_GE(x, 105.0f - 1e-3f);
    EXPECT_LE(x, 112.5f + 1e-3f);
    EXPECT_NEAR(GetEffectSpriteHeight(s), 2 * GetEffectSpriteWidth(s), 1e-3f);
    EXPECT_EQ(s->blendKind, (i & 1) ? 4u : 1u);
    if (HasFailure()) break;
  }
  // 400 calls should give about 80 wisps; the bounds are wide enough to allow for the spread of
  // the random draws.
  EXPECT_GT(spawned, 40);  // about one in five
  EXPECT_LT(spawned, 130);
  EXPECT_EQ(Records(0).size() + Records(2).size(), static_cast<std::size_t>(spawned));

  // A wisp rises 3.75 a step from 80 below the anchor, and follows it.
  GameSrand(1);
  ResetPools();
  EffectObject* w = nullptr;
  // A call spawns only one time in five, so it is repeated until one succeeds; fifty misses in a
  // row would be very unlikely.
  for (int i = 0; i < 50 && !w; ++i) w = SpawnIdleWisp(0, anchor, kAnchorPoint, 73, 128, 127, 1);
  ASSERT_NE(w, nullptr);
  const Vec4 offset = GetEffectSpriteVelocity(w);
  EXPECT_FLOAT_EQ(offset.y, 80);
  EXPECT_NEAR(std::hypot(offset.x, offset.z), 15, 1e-3f);
  const Vec4 moved{kAnchorPoint.x + 40, kAnchorPoint.y, kAnchorPoint.z, 1};
  UpdateEffectAnchor(anchor, moved);
  w->update(w);
  // y grows downwards, so rising 3.75 takes the offset from 80 to 76.25, while x and z keep their
  // offset from the moved anchor.
  ExpectVecNear(w->centre, {moved.x + offset.x, moved.y + 76.25f, moved.z + offset.z, 1}, 1e-3f);
  EXPECT_EQ(w->alpha, 1u);
  // It fades in to 8 by age 9, out from age 21, and goes at age 28 when its alpha would end.
  EXPECT_EQ(CallsUntilKilled(w), 26);
}

TEST_F(AnchoredGlows, HaloEmitterWhoseAnchorGoesStaleBeforeTick30LeavesNoHaloPlateNorLight) {
  EffectEmitter* e = SpawnHaloEmitter(anchor, {0, 0, 0, 1}, {1, 0, 0, 0});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Count(0, UpdateScreenGlow), 1u);
  // The refresh must come before each Tick, since without it the anchor ages until it is stale.
  for (int t = 1; t < 20; ++t) {
    UpdateEffectAnchor(anchor, kAnchorPoint);
    Tick();
  }
  Tick(5);  // stale now
  // Tick has already released the record, so the state is free here, whereas a direct update call
  // leaves it finished.
  EXPECT_EQ(e->header.state, kEffectFree);
  EXPECT_EQ(Count(2, UpdateRingBead), 0u);
  EXPECT_EQ(Count(2, UpdateAnchorPlate), 0u);
  EXPECT_EQ(g_PointLightCount, 0);

  // A stale anchor gives no emitter, but the screen glow is still spawned.
  ResetPools();
  EXPECT_EQ(SpawnHaloEmitter(anchor, kAnchorPoint, {0, 0, 1, 0}), nullptr);
  EXPECT_EQ(Count(0, UpdateScreenGlow), 1u);
}

TEST_F(AnchoredGlows, HaloAtTick30StandsOnTheYawedCircleAndFollowsTheAnchor) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "full");
    ResetPools();
    SetSplit(split);
    // The light pool is emptied for each pass so that the emitter's light gets id 0, which
    // LightFading(0) relies on below.
    g_PointLightCount = 0;
    std::memset(lightBlock, 0, sizeof(lightBlock));
    SetLightPoolBase(lightBlock, sizeof(lightBlock));
    UpdateEffectAnchor(anchor, kAnchorPoint);
    // Looking along +x: yaw pi / 2, so the halo stands in the y-z plane.
    EffectEmitter* e = SpawnHaloEmitter(anchor, {0, 0, 0, 1}, {1, 0, 0, 0});
    ASSERT_NE(e, nullptr);
    for (int t = 1; t <= 30; ++t) {
      // Only the emitter is stepped, so the sprites it sheds never age and the counts below are
      // totals over all thirty steps.
      KeepFresh();
      e->update(e);
    }
    const auto beads = Sprites(2, UpdateRingBead);
    // Full screen gives each of the twenty beads a second, glowing sprite; split screen leaves the
    // glows out.
    ASSERT_EQ(beads.size(), split ? 20u : 40u);
    EXPECT_EQ(Count(2, UpdateAnchorPlate), 1u);
    EXPECT_EQ(Count(2, UpdateConvergingSpark), split ? 14u : 42u);
    EXPECT_EQ(g_PointLightCount, 1);

    const Vec4 moved{kAnchorPoint.x + 200, kAnchorPoint.y - 30, kAnchorPoint.z + 10, 1};
    UpdateEffectAnchor(anchor, moved);
    int glows = 0;
    for (EffectObject* b : beads) {
      b->update(b);
      const Vec4 d{b->centre.x - moved.x, b->centre.y - moved.y, b->centre.z - moved.z, 0};
      // Distances are taken from the moved anchor: a bead that kept its spawn point would be about
      // 200 off in x.
      EXPECT_NEAR(Length(d), 50, 1e-2f);
      EXPECT_NEAR(d.x, 0, 1e-2f);
      // The billboard draw function is what marks a glow, as beads and glows share one update.
      glows += b->draw == DrawEffectSpriteBillboard;
    }
    EXPECT_EQ(glows, split ? 0 : 20);

    // The owner stops: the emitter ends at once and fades its light.
    MakeStale();
    e->update(e);
    EXPECT_EQ(e->header.state, kEffectFinished);
    EXPECT_TRUE(LightFading(0));
  }
}

TEST_F(AnchoredGlows, SparkleGlowSpawnsItsSwirlOnceAtAge10) {
  SpawnSparkleGlowAt(anchor, kAnchorPoint);
  const auto glows = Sprites(2, UpdateSparkleGlow);
  ASSERT_EQ(glows.size(), 1u);
  EffectObject* g = glows[0];
  int steps = 0;
  // The anchor is kept fresh on every step, so the glow ends by its own age; the limit of 200
  // stops the loop if it never does.
  while (g->header.state != kEffectFinished && steps < 200) {
    KeepFresh();
    g->update(g);
    ++steps;
    if (steps == 9) {
      EXPECT_EQ(Count(2, UpdateSwirlGlow), 0u);
    }
    if (steps == 10) {
      EXPECT_EQ(Count(2, UpdateSwirlGlow), 1u);
    }
  }
  EXPECT_EQ(steps, 114);  // killed at age 114
  EXPECT_EQ(Count(2, UpdateSwirlGlow), 1u);
  EXPECT_EQ(Count(2, UpdateSparkle), 9u);
  EXPECT_EQ(g->alpha, 20 + 90);
}

TEST_F(AnchoredGlows, TableEntriesRefreshTheAnchorAndSpawnTheirEmitters) {
  struct Case {
    EffectEmitterUpdate emitter;
    std::size_t screenGlows;
  } cases[kAttachEffectCount] = {
      {UpdateGlowPulseEmitter, 0}, {UpdateSparkShowerEmitter, 1}, {UpdateIdleAuraEmitter, 0},
      {UpdateIdleAuraEmitter, 0},  {UpdateIdleAuraEmitter, 0},
  };
  const Vec4 p{-70, -10, 420, 1};
  for (int i = 0; i < kAttachEffectCount; ++i) {
    SCOPED_TRACE(i);
    ResetPools();
    // Age 3 is the oldest that is still accepted, and finding 2 afterwards proves that the entry
    // refreshed the anchor.
    g_EffectAnchors[anchor] = {kAnchorPoint, 3};
    SpawnAttachEffect(i, anchor, p);
    ExpectVecNear(g_EffectAnchors[anchor].position, p);
    EXPECT_EQ(g_EffectAnchors[anchor].age, 2u);
    EXPECT_EQ(Emitters(cases[i].emitter), 1u);
    EXPECT_EQ(Records<EffectEmitter>(3).size(), 1u);
    EXPECT_EQ(Count(0, UpdateScreenGlow), cases[i].screenGlows);
    if (i >= 2) {
      // Entries 2, 3 and 4 are the idle auras, so index minus 2 is the variant: 0 teal, 1 amber, 2
      // violet.
      EXPECT_EQ(Records<EffectEmitter>(3)[0]->work[kEmitterWordKind].i, i - 2);
    }

    // On a stale anchor nothing happens, and the anchor keeps its last position.
    ResetPools();
    g_EffectAnchors[anchor] = {kAnchorPoint, 4};
    SpawnAttachEffect(i, anchor, p);
    ExpectVecNear(g_EffectAnchors[anchor].position, kAnchorPoint);
    EXPECT_EQ(Records<EffectEmitter>(3).size(), 0u);
    EXPECT_EQ(Records(0).size(), 0u);
  }
  ResetPools();
  KeepFresh();
  // One past the end and one below the start, on a fresh anchor, so only the index check can stop
  // them.
  SpawnAttachEffect(5, anchor, p);
  SpawnAttachEffect(-1, anchor, p);
  EXPECT_EQ(Records<EffectEmitter>(3).size(), 0u);
}

TEST_F(AnchoredGlows, SmokeBurstGlowEndsWithShardsAndSmoke) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "full");
    ResetPools();
    SetSplit(split);
    KeepFresh();
    SpawnSmokeBurstGlowAt(anchor, kAnchorPoint);
    EXPECT_EQ(Count(2, UpdateThrownShard), 5u);
    EXPECT_EQ(Count(2, UpdateDriftingSmoke), 3u);
    const auto glows = Sprites(2, UpdateSmokeBurstGlow);
    ASSERT_EQ(glows.size(), 1u);
    KeepFresh();
    glows[0]->update(glows[0]);
    EXPECT_EQ(Count(2, UpdateThrownShard), 5u);
    MakeStale();
    glows[0]->update(glows[0]);
    EXPECT_EQ(glows[0]->header.state, kEffectFinished);
    // The closing burst adds five more shards in both modes, but its smokes drop from three to one
    // in split screen: 3 + 1 = 4 against 3 + 3 = 6.
    EXPECT_EQ(Count(2, UpdateThrownShard), 10u);
    EXPECT_EQ(Count(2, UpdateDriftingSmoke), split ? 4u : 6u);
  }
}

TEST_F(AnchoredGlows, IdleAuraFirstStepComparesAgainstTheSpawnPosition) {
  // A slot whose last emitter left a far point behind.
  EffectEmitter* old = SpawnEffectEmitter(nullptr, 0, {1e6f, 0, 0, 1}, {}, {});
  ASSERT_NE(old, nullptr);
  KillEffectObject(old);
  // The killed record becomes available again only after a Tick, and the next spawn must land in
  // that same slot.
  Tick();
  KeepFresh();
  EffectEmitter* e = SpawnIdleAuraEmitter(anchor, IdleAuraVariant::Teal);
  ASSERT_EQ(e, old);
  ExpectVecNear(GetEmitterPoint(e, 0), kAnchorPoint);

  // Many emitters on a still owner shed wisps on their first step; on a moving one, none.
  for (int i = 1; i < 40; ++i)
    ASSERT_NE(SpawnIdleAuraEmitter(anchor, IdleAuraVariant::Teal), nullptr);
  // A move of 5 still counts as standing still, while the later one, 25 further on, is enough to
  // stop the wisps.
  UpdateEffectAnchor(anchor, {kAnchorPoint.x + 5, kAnchorPoint.y, kAnchorPoint.z, 1});
  for (EffectEmitter* r : Records<EffectEmitter>(3)) r->update(r);
  const std::size_t still = Count(2, UpdateIdleWisp);
  EXPECT_GT(still, 0u);
  EXPECT_EQ(Records(0).size(), 0u) << "no event scene: no pool-0 wisps";
  for (EffectEmitter* r : Records<EffectEmitter>(3)) EXPECT_EQ(GetEmitterTick(r), 2);
  UpdateEffectAnchor(anchor, {kAnchorPoint.x + 30, kAnchorPoint.y, kAnchorPoint.z, 1});
  for (EffectEmitter* r : Records<EffectEmitter>(3)) r->update(r);
  EXPECT_EQ(Count(2, UpdateIdleWisp), still);

  MakeStale();
  for (EffectEmitter* r : Records<EffectEmitter>(3)) r->update(r);
  // Finished emitters are no longer listed by Records, so no Tick is needed before this count.
  EXPECT_EQ(Records<EffectEmitter>(3).size(), 0u);
}

TEST_F(AnchoredGlows, AttachedRowsFadeOrEndWhenTheOwnerStops) {
  EffectObject* plate = SpawnAnchorPlate(anchor, 0.5f);
  EffectObject* bead = SpawnRingBead(anchor, 50, 0, 0);
  EffectObject* aura = SpawnAnchorAura(anchor);
  EffectObject* trail = SpawnSmokeTrailGlow(anchor);
  EffectObject* fuse = SpawnFuseGlow(anchor);
  ASSERT_TRUE(plate && bead && aura && trail && fuse);
  EXPECT_FLOAT_EQ(plate->rotation.y, 0.5f);
  EXPECT_EQ(plate->rotationMode, 4u);
  EXPECT_EQ(aura->alpha, 60u);
  fuse->update(fuse);
  // The fuse glow stands 35 above its anchor, which is minus 35 in y.
  ExpectVecNear(fuse->centre, {kAnchorPoint.x, kAnchorPoint.y - 35, kAnchorPoint.z, 1});
  MakeStale();
  // The plate fades 3 a step over 19 steps after the step that noticed.
  EXPECT_EQ(CallsUntilKilled(plate), 21);
  EXPECT_EQ(plate->alpha, 64 - 19 * 3);
  // The bead fades 6 a step, and goes once its alpha is 5 or less.
  EXPECT_EQ(CallsUntilKilled(bead), 21);
  // The aura loses 1 a step down to 0.
  EXPECT_EQ(CallsUntilKilled(aura), 61);
  // These two have no fade and end on the first step that finds the anchor stale.
  EXPECT_EQ(CallsUntilKilled(trail), 1);
  EXPECT_EQ(CallsUntilKilled(fuse), 1);
}

}  // namespace
}  // namespace catalogue_testing
