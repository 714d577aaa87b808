/*
 * Spawns colour blasts, their single sprites and the anchor glows into the effect pools and reads
 * the records back, with nothing drawn. A blast is judged in two ways: its opening burst is sorted
 * into a tally of sprite kinds, and its emitter is then stepped alone so that whatever a tick adds
 * can be counted. Pools, anchors, split-screen setting and random generator are shared state, so
 * the looping tests empty the pools between rounds. World y grows downwards, so a smaller y is
 * higher up.
 */
#include "effects/catalogue/colour_blasts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "battle/stage/stage_test_files.h"
#include "core/random_numbers.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"

namespace catalogue_testing {
namespace {

const Vec4 kBlastAt{0, -900, 1500, 1};
// The blast point at -900 is 400 above this ground, so a height taken from the ground cannot be
// mistaken for one taken from the blast point.
constexpr float kGround = -500;

// What the opening burst left in pool 2, told apart by update and shape.
struct Blast {
  int blades = 0, thinBlades = 0, columns = 0, panels = 0, sparkles = 0, discs = 0, flickers = 0,
      flashes = 0, rings = 0;
  // Comparing whole tallies means that a surplus sprite of a kind the test did not list fails too,
  // since unlisted counts stay 0.
  bool operator==(const Blast&) const = default;
};

// Reads one vertex of the first block only, so the colour checks assume a sprite with the same
// colour on its corners.
const std::uint8_t* Colour(const EffectObject* s) { return s->blocks[0][0].colour[0]; }

// Alpha is left out of the comparison because it changes as a sprite fades.
void ExpectColour(const EffectObject* s, BlastColour c, const char* what) {
  EXPECT_EQ(Colour(s)[0], c.r) << what;
  EXPECT_EQ(Colour(s)[1], c.g) << what;
  EXPECT_EQ(Colour(s)[2], c.b) << what;
}

class ColourBlasts : public CatalogueTest {
 protected:
  // Needs the pools to hold one burst only, as it counts whatever is in pool 2. Records with an
  // update not named here are passed over without failing.
  static Blast Classify() {
    Blast b;
    for (EffectObject* s : Records(2)) {
      const float halfWidth = s->corners[2].x;
      // Three kinds of sprite share this update, so the half width has to separate them: exactly
      // 40 is a column, 50 or more a blade, the rest thin blades.
      if (s->update == FadeBladeBy5) {
        if (halfWidth == 40)
          ++b.columns;
        else if (halfWidth >= 50)
          ++b.blades;
        else
          ++b.thinBlades;
      } else if (s->update == UpdateSwingingPanel) {
        ++b.panels;
      } else if (s->update == UpdateSpiralSparkle) {
        ++b.sparkles;
      } else if (s->update == FadeAndGrowTwice) {
        // The flat ring shares its update with the tilted discs and is known only by its width of
        // 500.
        if (GetEffectSpriteWidth(s) == 500)
          ++b.rings;
        else
          ++b.discs;
      } else if (s->update == UpdateFlickerColumn) {
        ++b.flickers;
      } else if (s->update == UpdateFlatFlash) {
        ++b.flashes;
      }
    }
    return b;
  }
};

TEST_F(ColourBlasts, SplitScreenBurstAndItsPoint) {
  // The terrain must stay in scope while the emitter is spawned, because the blast looks up the
  // ground height below its point.
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, kGround));
  SetSplit(true);
  EffectEmitter* e = SpawnColourBlastEmitter(1, kBlastAt);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetEmitterVariant(e), 1);
  EXPECT_EQ(GetEmitterTick(e), 1);
  // Taken from the ground and not from the blast's own y: -500 - 30 = -530, although the blast was
  // asked for at -900.
  EXPECT_FLOAT_EQ(GetEmitterPoint(e, 0).y, kGround - 30);
  const Blast expected{.blades = 3,
                       .columns = 2,
                       .panels = 6,
                       .sparkles = 10,
                       .discs = 3,
                       .flickers = 1,
                       .flashes = 1,
                       .rings = 1};
  // Thin blades are not listed, so split screen must leave them out altogether.
  EXPECT_EQ(Classify(), expected);
  // The columns stand 15 out at yaw 0 and pi, 30 lower than the blast point.
  for (EffectObject* s : Sprites(2, FadeBladeBy5)) {
    if (s->corners[2].x != 40) continue;
    EXPECT_NEAR(std::hypot(s->centre.x - kBlastAt.x, s->centre.z - kBlastAt.z), 15, 1e-3f);
    EXPECT_FLOAT_EQ(s->centre.y, kGround);
    ExpectColour(s, {0, 128, 128}, "column");
  }
}

TEST_F(ColourBlasts, FullScreenBurstByVariantWithItsColours) {
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, kGround));
  std::set<int> bladeCounts;
  // Variants 0 to 2 have their own palettes; 3, 7 and -1 check that numbers off either end fall
  // back to the gold one.
  for (int variant : {0, 1, 2, 3, 7, -1}) {
    SCOPED_TRACE(variant);
    const ColourBlastColours& c = GetColourBlastColours(variant);
    for (int seed = 1; seed <= 8; ++seed) {
      ResetPools();
      GameSrand(static_cast<unsigned>(seed));
      ASSERT_NE(SpawnColourBlastEmitter(variant, kBlastAt), nullptr);
      const Blast b = Classify();
      bladeCounts.insert(b.thinBlades);
      // The number of thin blades is random, so it is held to 5 to 7 here and then copied into the
      // expected tally, leaving the comparison to judge the other kinds.
      EXPECT_GE(b.thinBlades, 5);
      EXPECT_LE(b.thinBlades, 7);
      const bool gold = variant < 0 || variant > 2;
      Blast expected{.blades = 3,
                     .thinBlades = b.thinBlades,
                     .columns = 4,
                     .panels = 10,
                     .sparkles = 25,
                     .discs = 5,
                     .flickers = gold ? 1 : 3,
                     .flashes = 1,
                     .rings = 1};
      EXPECT_EQ(b, expected);
    }
    // Only the burst of the last seed is still in the pools here, so the colours are checked once
    // for each variant.
    for (EffectObject* s : Sprites(2, UpdateSwingingPanel)) ExpectColour(s, c.panel, "panel");
    for (EffectObject* s : Sprites(2, UpdateFlickerColumn)) ExpectColour(s, c.flickerColumn, "K");
    for (EffectObject* s : Sprites(2, UpdateFlatFlash)) ExpectColour(s, c.flatFlash, "flash");
    for (EffectObject* s : Sprites(2, FadeAndGrowTwice))
      if (GetEffectSpriteWidth(s) == 500) ExpectColour(s, c.flatRing, "ring");
    // Columns, at exactly 40, match neither branch, so their colour is not checked here.
    for (EffectObject* s : Sprites(2, FadeBladeBy5))
      if (s->corners[2].x < 40) {
        ExpectColour(s, c.thinBlade, "thin blade");
      } else if (s->corners[2].x > 40) {
        ExpectColour(s, {128, 127, 63}, "blade");
      }
  }
  // The bound is drawn anew before each blade, so the count varies.
  EXPECT_GE(bladeCounts.size(), 2u);
  // The loop above compares sprites with the same table they were coloured from, so it would not
  // notice a changed palette. These literal values pin a few entries down.
  const ColourBlastColours& gold = GetColourBlastColours(3);
  EXPECT_EQ(gold.panel.b, 89);
  EXPECT_EQ(GetColourBlastColours(0).thinBlade.b, 32);
  EXPECT_EQ(GetColourBlastColours(1).flatRing.b, 88);
}

TEST_F(ColourBlasts, EmitterTimelineEndsAtTick31) {
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, kGround));
  EffectEmitter* e = SpawnColourBlastEmitter(0, kBlastAt);
  ASSERT_NE(e, nullptr);
  // Sparks (25 wide), rays (5) and ray flames (200) all run on UpdateFastSpiral, so width tells
  // them apart.
  auto count = [](float width) {
    int n = 0;
    for (EffectObject* s : Sprites(2, UpdateFastSpiral)) n += GetEffectSpriteWidth(s) == width;
    return n;
  };
  int calls = 0, rayPairs = 0;
  // Only the emitter is updated, never its sprites, so none of them can die and each difference in
  // a count is what that tick spawned. The limit of 100 stops the loop if the emitter never
  // finishes.
  while (e->header.state != kEffectFinished && calls < 100) {
    const std::size_t flickers = Count(2, UpdateFlickerColumn);
    const int sparks = count(25), rays = count(5), flames = count(200);
    // Read before the update, which moves the tick on.
    const int t = GetEmitterTick(e);
    e->update(e);
    ++calls;
    // The finishing call is counted in calls but skips the checks below, so 31 calls mean 30
    // checked ticks and one that only ends the emitter.
    if (e->header.state == kEffectFinished) break;
    EXPECT_EQ(Count(2, UpdateFlickerColumn) - flickers, t < 6 ? 3u : 0u) << t;
    EXPECT_EQ(count(25) - sparks, t >= 5 && t <= 11 ? 1 : 0) << t;
    // Rays are random, but each must come with one flame, so the two increases have to be equal
    // whatever the draw.
    EXPECT_EQ(count(5) - rays, count(200) - flames) << t;
    if (t < 5 || t > 11) {
      EXPECT_EQ(count(5), rays) << t;
    }
    rayPairs += count(5) - rays;
  }
  EXPECT_EQ(calls, 31);
  // Without this the pair check would also pass if no ray ever appeared.
  EXPECT_GT(rayPairs, 0);
  for (EffectObject* s : Sprites(2, UpdateFastSpiral))
    if (GetEffectSpriteWidth(s) == 200) ExpectColour(s, {64, 55, 128}, "ray flame");
}

TEST_F(ColourBlasts, NoEmitterRecordMeansNothingAtAll) {
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(1, 4, kGround));
  // Takes every free emitter record, so the spawns below find none.
  while (AllocEffectEmitter()) {
  }
  EXPECT_EQ(SpawnColourBlastEmitter(2, kBlastAt), nullptr);
  SpawnGroundBlast(kBlastAt);
  SpawnActionColourBlast(kBlastAt, 1);
  // The burst's sprites depend on the emitter too: without one, none of the three entry points may
  // leave a sprite in pool 2.
  EXPECT_TRUE(Records(2).empty());
}

TEST_F(ColourBlasts, SpriteLifetimes) {
  const BlastColour c{128, 128, 128};
  // A blade of alpha 64 shows 12 updates.
  EffectObject* blade = SpawnLeaningBlade(kBlastAt, 0, c, 64);
  ASSERT_NE(blade, nullptr);
  EXPECT_EQ(blade->rotationMode, 3u);
  EXPECT_NE(blade->flags & kEffectGuardBandTest, 0);
  EXPECT_LT(blade->corners[1].y, 0.0f);
  // CallsUntilKilled includes the call that kills: 64 - 12 x 5 = 4 is still shown, and the
  // thirteenth call ends the blade.
  EXPECT_EQ(CallsUntilKilled(blade), 13);

  // FadeAndGrowTwice: 128 with step 12 ends at 68 after five updates.
  EffectObject* disc = SpawnTiltedDisc(kBlastAt);
  ASSERT_NE(disc, nullptr);
  for (int i = 0; i < 5; ++i) disc->update(disc);
  EXPECT_NE(disc->header.state, kEffectFinished);
  EXPECT_EQ(disc->alpha, 68);
  EXPECT_NEAR(disc->scale.x, 1 + 5 * 0.16666f, 1e-4f);
  disc->update(disc);
  EXPECT_EQ(disc->header.state, kEffectFinished);

  EffectObject* panel = SpawnSwingingPanel(kBlastAt, 1, c, 128);
  ASSERT_NE(panel, nullptr);
  const float y = panel->centre.y;
  panel->update(panel);
  EXPECT_FLOAT_EQ(panel->centre.y, y - 10);
  EXPECT_EQ(CallsUntilKilled(panel), 12);  // 118 falls to 8 in 11 more, then ends

  EffectObject* flicker = SpawnFlickerColumn(kBlastAt, 0, c, 128);
  ASSERT_NE(flicker, nullptr);
  flicker->update(flicker);
  // From 128 the alpha goes to 86, 44 and 2, so two more updates show it and the third of the
  // calls below ends it.
  EXPECT_EQ(flicker->alpha, 128 - 42);
  EXPECT_EQ(CallsUntilKilled(flicker), 3);

  EffectObject* flash = SpawnFlatFlash(128, kBlastAt, c);
  ASSERT_NE(flash, nullptr);
  EXPECT_FLOAT_EQ(flash->rotation.x, 1.5707963f);
  EXPECT_EQ(CallsUntilKilled(flash), 21);
}

TEST_F(ColourBlasts, SparkleRadiusPassesTheCentreAfterAbout17Ticks) {
  EffectObject* s = SpawnSpiralSparkle(kBlastAt, 100, 0, -50);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->draw, DrawEffectSpriteBillboard);
  EXPECT_NEAR(s->centre.x, kBlastAt.x + 100, 1e-3f);
  EXPECT_FLOAT_EQ(s->centre.y, kBlastAt.y - 50);
  for (int tick = 1; tick <= 17; ++tick) {
    s->update(s);
    ASSERT_NE(s->header.state, kEffectFinished);
    // Signed radius: 100 - 6 x 16 = 4 at tick 16 and 100 - 6 x 17 = -2 at tick 17. The measured
    // distance has no sign, hence the fabs below.
    const float r = 100 - 6.0f * static_cast<float>(tick);
    EXPECT_NEAR(std::hypot(s->centre.x - kBlastAt.x, s->centre.z - kBlastAt.z), std::fabs(r),
                1e-2f);
    EXPECT_FLOAT_EQ(s->centre.y, kBlastAt.y - 50 - 6.0f * static_cast<float>(tick));
    EXPECT_EQ(s->alpha, 128 - 6 * tick);
    if (tick == 16) {
      EXPECT_GT(r, 0);
    }
  }
  EXPECT_LT(s->work[1].f, 0.0f);  // on the other side now
  EXPECT_EQ(CallsUntilKilled(s), 4);
}

TEST_F(ColourBlasts, OrbitMoteStartsAtTheCentreAndCirclesFromItsFirstUpdate) {
  EffectObject* m = SpawnOrbitMote(kBlastAt, 0.5f, 128);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Records(1).size(), 1u);
  EXPECT_FLOAT_EQ(m->centre.x, kBlastAt.x);
  EXPECT_FLOAT_EQ(m->centre.y, kBlastAt.y);
  m->update(m);
  EXPECT_NEAR(m->centre.x, kBlastAt.x + 25 * std::cos(0.5f), 1e-3f);
  EXPECT_NEAR(m->centre.z, kBlastAt.z + 25 * std::sin(0.5f), 1e-3f);
  EXPECT_FLOAT_EQ(m->centre.y, kBlastAt.y - 25);
  // The first update places the mote with the starting angle and only then turns it back by pi/30,
  // so the new angle shows from the second update on.
  EXPECT_NEAR(m->work[1].f, 0.5f - 0.10471976f, 1e-6f);
  for (int i = 2; i <= 12; ++i) m->update(m);
  EXPECT_NE(m->header.state, kEffectFinished);
  m->update(m);
  EXPECT_EQ(m->header.state, kEffectFinished);

  // Nine in ten calls make a mote.
  ResetPools();
  // About 180 motes are expected with a standard deviation near 4.2, so the bounds below lie some
  // 3.5 deviations away on either side.
  for (int i = 0; i < 200; ++i) SpawnOrbitMoteChance(kBlastAt);
  const std::size_t n = Count(1, UpdateOrbitMote);
  EXPECT_GT(n, 165u);
  EXPECT_LT(n, 195u);
}

class AnchorGlows : public ColourBlasts {
 protected:
  void SetUp() override {
    ColourBlasts::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it must be looked for
    // before the pools are used.
    if (HasFatalFailure()) return;
    anchor = AllocEffectAnchor();
    ASSERT_GE(anchor, 0);
    UpdateEffectAnchor(anchor, kBlastAt);
  }
  int anchor = -1;
};

TEST_F(AnchorGlows, StaleAnchorIsNotEvenRefreshed) {
  // An age of 4 counts as stale, while the other tests keep an anchor live with 2.
  g_EffectAnchors[anchor].age = 4;
  const Vec4 elsewhere{500, 0, 0, 1};
  EXPECT_EQ(SpawnAnchorGlowEmitter(anchor, elsewhere), nullptr);
  EXPECT_EQ(g_EffectAnchors[anchor].age, 4u);
  EXPECT_FLOAT_EQ(g_EffectAnchors[anchor].position.x, kBlastAt.x);
  EXPECT_TRUE(Records<EffectEmitter>(3).empty());
}

TEST_F(AnchorGlows, EmitterShedsShrinkingGlowsAndSwarmsOnlyInFullScreen) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    ResetPools();
    SetSplit(split);
    g_EffectAnchors[anchor].age = 2;
    const Vec4 at{40, -60, 1400, 1};
    EffectEmitter* e = SpawnAnchorGlowEmitter(anchor, at);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(g_EffectAnchors[anchor].position.x, at.x);
    for (int tick = 1; tick <= 40; ++tick) {
      // Put back before each update so that the anchor cannot go stale. The glows themselves are
      // not updated, so pool 2 grows by exactly one a tick.
      g_EffectAnchors[anchor].age = 2;
      e->update(e);
      ASSERT_EQ(Records(2).size(), static_cast<std::size_t>(tick));
    }
    const std::size_t swarms = Records<EffectRibbon>(4).size();
    if (split)
      EXPECT_EQ(swarms, 0u);
    else
      EXPECT_GT(swarms, 3u);
    EXPECT_EQ(GetEmitterTick(e), 41);
    g_EffectAnchors[anchor].age = 4;
    e->update(e);
    EXPECT_EQ(e->header.state, kEffectFinished);
  }
  // The glow fades in by 4 while it shrinks, and follows the anchor.
  ResetPools();
  // The loop left the anchor at age 4, which would end a glow on its first update, as the last
  // lines of this test show.
  UpdateEffectAnchor(anchor, kBlastAt);
  EffectObject* g = SpawnAnchorShrinkGlow(anchor);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->alpha, 0);
  const Vec4 moved{kBlastAt.x + 30, kBlastAt.y, kBlastAt.z, 1};
  UpdateEffectAnchor(anchor, moved);
  g->update(g);
  EXPECT_FLOAT_EQ(g->centre.x, moved.x);
  EXPECT_EQ(g->alpha, 4);
  EXPECT_NEAR(g->scale.x, 0.9f, 1e-5f);
  EXPECT_EQ(CallsUntilKilled(g), 10);
  EffectObject* h = SpawnAnchorShrinkGlow(anchor);
  ASSERT_NE(h, nullptr);
  g_EffectAnchors[anchor].age = 4;
  h->update(h);
  EXPECT_EQ(h->header.state, kEffectFinished);
}

TEST_F(AnchorGlows, FireJetsRefreshTheirAnchorAndStartALitJet) {
  // Both spawners have the same signature, so one loop can check them and only the expected colour
  // differs.
  struct Case {
    void (*spawn)(int, const Vec4&, const Vec4&);
    int r, g, b;
  } cases[] = {{SpawnAnchoredFireJetWhite, 240, 255, 255},
               {SpawnAnchoredFireJetMagenta, 255, 16, 255}};
  for (const Case& c : cases) {
    ResetPools();
    const Vec4 at{70, -100, 1300, 1};
    c.spawn(anchor, at, {0, 0, 1, 0});
    EXPECT_FLOAT_EQ(g_EffectAnchors[anchor].position.x, at.x);
    const auto jets = Records<EffectParticleSystem>(5);
    ASSERT_EQ(jets.size(), 1u);
    EXPECT_EQ(jets[0]->update, UpdateFireJet);
    EXPECT_FLOAT_EQ(jets[0]->halfWidth, 20);
    // A real light handle shows that the jet got its light.
    EXPECT_NE(jets[0]->light, kEffectNoHandle);
    EXPECT_EQ(jets[0]->particles[0].colour[0], c.r);
    EXPECT_EQ(jets[0]->particles[0].colour[1], c.g);
    EXPECT_EQ(jets[0]->particles[0].colour[2], c.b);
  }
}

}  // namespace
}  // namespace catalogue_testing
