/*
 * Checks the hit sprites and the impact burst by spawning each one, stepping its update by hand
 * and reading the record back. The sprite tests compare looks, motion and the number of updates
 * until the sprite is finished. The burst tests step the emitter alone, so the difference between
 * two pool counts is what one tick released. Pools, point lights and the split-screen setting are
 * shared state, so a test fills, empties or switches them before the spawn it looks at.
 */
#include "effects/catalogue/hit_flashes.h"

#include <gtest/gtest.h>

#include <set>

#include "battle/stage/stage_test_files.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/core/effect_spawners.h"
#include "render/lights.h"

namespace catalogue_testing {
namespace {

using HitFlashes = CatalogueTest;
// Up is negative y throughout, so this point lies 40 above y = 0.
const Vec4 kHitFlashAt{10, -40, 1500, 1};

TEST_F(HitFlashes, BuildingBlocksByTheirRows) {
  struct Row {
    const char* name;
    EffectObject* (*spawn)();
    int pool, atlasCellWidth;
    float width, height;
    int alpha, rotationMode;
    std::uint8_t colour[3];
    int calls;  // life N: killed by call N + 1
  } rows[] = {
      // clang-format off
      {"glint", [] { return SpawnGuardGlint(kHitFlashAt); }, 2, 64, 50, 30, 128, 2, {78, 128, 103}, 16},
      {"flash", [] { return SpawnHitFlash(kHitFlashAt); }, 2, 128, 250, 250, 128, 2, {128, 128, 128}, 15},
      {"spark", [] { return SpawnHitSpark(kHitFlashAt); }, 2, 64, 40, 40, 255, 2, {128, 80, 30}, 15},
      {"flare", [] { return SpawnHitFlare(kHitFlashAt, 0.1f, 0.2f, 0.3f); }, 2, 128, 150, 0, 128, 5,
       {128, 76, 18}, 15},
      {"disc", [] { return SpawnHitGroundDisc(kHitFlashAt); }, 2, 128, 300, 300, 128, 4, {128, 0, 0}, 17},
      {"flame", [] { return SpawnImpactFlame(kHitFlashAt); }, 2, 128, 50, 350, 64, 1, {255, 140, 30}, 29},
      {"chip", [] { return SpawnDebrisChip(kHitFlashAt); }, 2, 32, 30, 20, 128, 2, {53, 44, 26}, 61},
      {"shock ring", [] { return SpawnImpactShockRing(kHitFlashAt); }, 2, 128, 30, 30, 128, 4,
       {97, 90, 70}, 21},
      {"dust", [] { return SpawnImpactDust({1, 0, 0, 0}, kHitFlashAt); }, 1, 64, 0, 0, 64, 2,
       {97, 90, 70}, 21},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EffectObject* s = r.spawn();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.kind, r.pool);
    EXPECT_EQ(s->cellWidth, r.atlasCellWidth);
    // A zero in the row skips the check, as for the flare's height and the dust's size; the dust's
    // width is random and has its range checked in the dust ring test.
    if (r.width != 0) {
      EXPECT_FLOAT_EQ(GetEffectSpriteWidth(s), r.width);
    }
    if (r.height != 0) {
      EXPECT_FLOAT_EQ(GetEffectSpriteHeight(s), r.height);
    }
    EXPECT_EQ(s->alpha, r.alpha);
    EXPECT_EQ(s->rotationMode, r.rotationMode);
    EXPECT_EQ(s->flags & kEffectFogged, kEffectFogged);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s->blocks[0][1].colour[3][k], r.colour[k]);
    // The count includes the call that kills: the flash's 15 means 14 live steps, the same 14 that
    // the light test walks through by hand.
    EXPECT_EQ(CallsUntilKilled(s), r.calls);
  }
}

TEST_F(HitFlashes, ThreeSparksOfOneHitDifferInScale) {
  std::set<float> scales;
  for (int i = 0; i < 3; ++i) {
    EffectObject* s = SpawnHitSpark(kHitFlashAt);
    EXPECT_GE(s->scale.x, 1.0f);
    EXPECT_LT(s->scale.x, 1.5f);
    EXPECT_EQ(s->scale.y, s->scale.x);
    EXPECT_EQ(s->scale.z, s->scale.x);
    EXPECT_EQ(s->scale.w, 1.0f);
    scales.insert(s->scale.x);
  }
  // A set keeps equal values once, so a size of 3 shows that each spawn drew its own scale.
  EXPECT_EQ(scales.size(), 3u);
}

TEST_F(HitFlashes, AFlashRingLivesUntilItsAlphaIsBelowItsStep) {
  struct Case {
    // The fade step is a whole number: 80 / 20 = 4 gives 20 steps down to 0, while 255 / 20 = 12
    // gives 21 steps down to 3, which is below the step.
    int alpha, steps;
  } cases[] = {{80, 20}, {255, 21}};
  for (const Case& c : cases) {
    EffectObject* s = SpawnFlashRing(c.alpha, {0.5f, 3.0f, 0, 0}, kHitFlashAt, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.kind, 1u);
    EXPECT_EQ(s->alpha, c.alpha);
    EXPECT_EQ(s->scale.x, 0.1f);
    EXPECT_EQ(CallsUntilKilled(s), c.steps + 1) << c.alpha;
    // For 255 the live steps leave 3, so a zero here means that the killing call clears the
    // remainder.
    EXPECT_EQ(s->alpha, 0u);
    // Growth and turn count live steps only: 20 steps give 0.1 + 1.66 = 1.76, and the killing call
    // adds nothing.
    EXPECT_NEAR(s->scale.x, 0.1f + 0.083f * c.steps, 1e-4f);
    EXPECT_NEAR(s->rotation.x, 0.5f + 0.1256637f * c.steps, 1e-4f);
    // The y angle starts at 3.0, about 0.14 short of pi, so two upward steps of the size seen on x
    // would already leave the range without the wrap.
    EXPECT_GT(s->rotation.y, -kPi) << "the turn about y is wrapped";
    EXPECT_LE(s->rotation.y, kPi);
  }
}

TEST_F(HitFlashes, TheHitFlashTakesALightAndFadesItOnItsLastTick) {
  EffectObject* s = SpawnHitFlash(kHitFlashAt);
  const int light = static_cast<int>(s->work[kSpriteWordAnchor].u);
  ASSERT_GE(light, 0);
  ASSERT_LT(light, kPointLightCount);
  // This refers to the record in the pool, so the later checks see the flag as the sprite's update
  // sets it.
  const PointLightRecord& e = GetPointLightPool()[light];
  EXPECT_EQ((e.pointFlags >> 16) & 0xFF, 64u);
  EXPECT_EQ((e.pointFlags >> 8) & 7, 7u);
  for (int step = 1; step < 14; ++step) s->update(s);
  EXPECT_EQ(e.pointFlags & kPointLightFading, 0u);
  s->update(s);
  EXPECT_NE(e.pointFlags & kPointLightFading, 0u) << "the 14th step fades it";
  EXPECT_EQ(s->header.state, kEffectNew) << "not yet killed";
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);

  // None free: no light kept, none faded.
  while (AllocPointLight(kHitFlashAt, 7, 10) >= 0) {
  }
  // With no light left the flash still spawns, and its work word holds the no-handle value instead
  // of an index.
  EffectObject* t = SpawnHitFlash(kHitFlashAt);
  EXPECT_EQ(t->work[kSpriteWordAnchor].u, kEffectNoHandle);
  CallsUntilKilled(t);
  // The second flash has run to its end by now. Only the first flash's light may carry the fading
  // flag, which shows that the no-handle value was not used to fade some other light.
  for (int i = 0; i < kPointLightCount; ++i) {
    EXPECT_EQ(GetPointLightPool()[i].pointFlags & kPointLightFading,
              i == light ? kPointLightFading : 0u)
        << i;
  }
}

TEST_F(HitFlashes, TheDustRingHas32SpritesAnd16InSplitScreen) {
  for (bool split : {false, true}) {
    SetSplit(split);
    SpawnImpactDustRing(kHitFlashAt);
    const auto dust = Sprites(1, UpdateImpactDust);
    ASSERT_EQ(dust.size(), split ? 16u : 32u);
    for (EffectObject* s : dust) {
      const Vec4 v = GetEffectSpriteVelocity(s);
      EXPECT_NEAR(Length(v), 15, 1e-3f);
      EXPECT_EQ(v.y, 0.0f);
      // The height is left out because the ring's radius is measured on the ground plane.
      const Vec4 off{s->centre.x - kHitFlashAt.x, 0, s->centre.z - kHitFlashAt.z, 0};
      EXPECT_LE(Length(off), 100.01f);
      EXPECT_EQ(s->draw, DrawEffectSpriteBillboard);
      EXPECT_GE(GetEffectSpriteWidth(s), 75.0f);
      EXPECT_LT(GetEffectSpriteWidth(s), 105.0f);
      // Finishing the sprites by hand keeps the 32 of the first round out of the split-screen
      // count of 16.
      s->header.state = kEffectFinished;
    }
  }
  // A full pool ends the ring at its first miss.
  while (AllocEffectObject(1)) {
  }
  SpawnImpactDustRing(kHitFlashAt);
  EXPECT_EQ(CountEffectRecords(1), kEffectPoolSlots[1]);
}

TEST_F(HitFlashes, ImpactSmokeLives32Or48TicksAndRisesThenSinks) {
  std::set<int> lives;
  // Twelve spawns give both random frame delays a good chance to turn up, which the check on the
  // set of lives needs.
  for (int i = 0; i < 12; ++i) {
    EffectObject* s = SpawnImpactSmoke(kHitFlashAt);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.kind, 1u);
    EXPECT_EQ(s->blendKind, 2u);
    EXPECT_EQ(s->frame, 0u);
    ASSERT_TRUE(s->frameDelay == 1 || s->frameDelay == 2);
    const float y0 = s->centre.y;
    EXPECT_LE(y0, kHitFlashAt.y);
    EXPECT_GE(y0, kHitFlashAt.y - 150);
    for (int k = 0; k < 10; ++k) s->update(s);
    EXPECT_LT(s->centre.y, y0) << "it rises at first";
    const int calls = 10 + CallsUntilKilled(s);
    // Each of the 16 frames lasts frameDelay + 1 calls: a delay of 1 gives 32 and a delay of 2
    // gives 48. The ten updates made above are part of that total.
    EXPECT_EQ(calls, 16 * (s->frameDelay + 1));
    lives.insert(calls);
  }
  EXPECT_EQ(lives, (std::set<int>{32, 48}));
}

TEST_F(HitFlashes, DebrisChipsFlyUpThenFallAndFadeAfterAge30) {
  EffectObject* s = SpawnDebrisChip(kHitFlashAt);
  const Vec4 v0 = GetEffectSpriteVelocity(s);
  EXPECT_LE(v0.y, 0.0f);
  EXPECT_GE(Length(v0), 5 - 1e-4f);
  EXPECT_LT(Length(v0), 10.0f);
  for (int k = 0; k < 30; ++k) s->update(s);
  EXPECT_EQ(s->alpha, 128u) << "no fade up to age 30";
  s->update(s);
  // The 31st update is the first to fade, by 4.
  EXPECT_EQ(s->alpha, 124u);
  // Gravity has acted on all 31 updates, including those before the fade: 31 x 0.2 adds 6.2
  // downward.
  EXPECT_NEAR(GetEffectSpriteVelocity(s).y, v0.y + 31 * 0.2f, 1e-4f);
}

// Spawns of each tick of the impact burst, counted by look.
struct Spawned {
  std::size_t flames, smokes, chips, rings, dust;
  bool operator==(const Spawned&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the counts by
// name.
void PrintTo(const Spawned& s, std::ostream* os) {
  *os << s.flames << " flames " << s.smokes << " smokes " << s.chips << " chips " << s.rings
      << " rings " << s.dust << " dust";
}

class ImpactBurst : public CatalogueTest {
 protected:
  Spawned Now() const {
    // The counts fill Spawned in field order, so this list and the struct must change together.
    return {Count(2, UpdateImpactFlame), Count(1, UpdateImpactSmoke), Count(2, UpdateDebrisChip),
            Count(2, UpdateImpactShockRing), Count(1, UpdateImpactDust)};
  }
  // Runs the emitter tick by tick (nothing else updates, so nothing dies) and keeps what each
  // tick added.
  std::vector<Spawned> Run(EffectEmitter* e) {
    std::vector<Spawned> ticks;
    // The cap lies above the expected 16, so an emitter that fails to end gives a wrong count
    // instead of an endless loop.
    for (int t = 1; t <= 20 && e->header.state != kEffectFinished; ++t) {
      const Spawned before = Now();
      e->update(e);
      const Spawned after = Now();
      // The fields are unsigned, so these differences hold only because counts never drop while
      // the emitter runs alone.
      ticks.push_back({after.flames - before.flames, after.smokes - before.smokes,
                       after.chips - before.chips, after.rings - before.rings,
                       after.dust - before.dust});
    }
    return ticks;
  }
};

TEST_F(ImpactBurst, FullAndSplitSchedules) {
  // The ground is at y = -500, below the spawn point at -900. The emitter points are measured from
  // the ground: A is 30 above it at -530 and B is 180 above it at -680.
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, -500.0f));
  struct Case {
    bool split;
    // The empty last entry of the split case means that tick 16 releases nothing there, though the
    // emitter still ends on it.
    Spawned first, sixth, ninth, last;
  } cases[] = {{false, {7, 10, 10, 1, 32}, {0, 0, 0, 1, 0}, {0, 10, 0, 0, 0}, {0, 10, 0, 0, 0}},
               {true, {4, 5, 5, 1, 16}, {0, 0, 0, 1, 0}, {0, 5, 0, 0, 0}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split ? "split" : "full");
    ResetPools();
    SetSplit(c.split);
    EffectEmitter* e = SpawnImpactBurst({0, -900, 1500, 1});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->update, c.split ? UpdateImpactBurstLight : UpdateImpactBurst);
    EXPECT_EQ(GetEmitterPoint(e, 0).y, -530.0f);
    EXPECT_EQ(GetEmitterPoint(e, 1).y, -680.0f);
    EXPECT_EQ(GetEmitterPoint(e, 2).y, -500.0f);
    const std::vector<Spawned> ticks = Run(e);
    ASSERT_EQ(ticks.size(), 16u) << "the emitter ends after tick 16";
    EXPECT_EQ(e->header.state, kEffectFinished);
    for (std::size_t t = 0; t < ticks.size(); ++t) {
      // The index starts at 0, so 5, 8 and 15 are ticks 6, 9 and 16; on the ticks not listed
      // nothing may appear.
      const Spawned expected = t == 0    ? c.first
                               : t == 5  ? c.sixth
                               : t == 8  ? c.ninth
                               : t == 15 ? c.last
                                         : Spawned{};
      EXPECT_EQ(ticks[t], expected) << "tick " << t + 1;
    }
    for (EffectObject* s : Sprites(2, UpdateImpactFlame))
      EXPECT_NEAR(s->centre.y, -680.0f, 1e-3f) << "flames rise from B";
  }
  // The schedule chosen at the spawn holds when the split ends.
  ResetPools();
  SetSplit(true);
  EffectEmitter* e = SpawnImpactBurst({0, 0, 1500, 1});
  SetSplit(false);
  EXPECT_EQ(Run(e)[0].flames, 4u);
}

TEST_F(ImpactBurst, AFullSpritePoolSkipsSpritesAndTheScheduleGoesOn) {
  // Only pool 1 is filled. Smoke and dust live there and are lost, while flames and chips come
  // from pool 2 and keep their full numbers.
  while (AllocEffectObject(1)) {
  }
  EffectEmitter* e = SpawnImpactBurst({0, 0, 1500, 1});
  const std::vector<Spawned> ticks = Run(e);
  EXPECT_EQ(ticks.size(), 16u);
  EXPECT_EQ(ticks[0].flames, 7u);
  EXPECT_EQ(ticks[0].chips, 10u);
  EXPECT_EQ(ticks[0].smokes, 0u);
}

}  // namespace
}  // namespace catalogue_testing
