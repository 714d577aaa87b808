/*
 * Drives the aura, ring burst, spiral burst and orbit sprite spawners by hand, one update call per
 * tick, and checks what they leave in the effect pools. Sprites are told apart by their update
 * function, so counting one function counts one kind of sprite. The emitter tests step the emitter
 * alone; its sprites are not updated, so they do not age away and they keep their spawn positions,
 * which makes each count a running total. The aura also needs its anchor kept fresh before each
 * tick.
 */
#include "effects/catalogue/orbit_auras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/core/effect_spawners.h"
#include "render/lights.h"
#include "render/screen_copy.h"

namespace catalogue_testing {
namespace {

using camera_testing::ExpectVecNear;

// Resets the screen copy state on both sides of each test, because the spiral burst starts a
// screen afterimage that would otherwise outlast the test that spawned it.
class OrbitAuras : public AnchoredCatalogueTest {
 protected:
  void SetUp() override {
    AnchoredCatalogueTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here before more state is touched.
    if (HasFatalFailure()) return;
    ResetScreenCopyState();
  }
  void TearDown() override {
    ResetScreenCopyState();
    AnchoredCatalogueTest::TearDown();
  }
  // Age 2 still counts as fresh, while the tests use age 4 for a stale anchor.
  void KeepAnchor() { g_EffectAnchors[anchor].age = 2; }
  static const std::uint8_t* Colour(const EffectObject* s) { return s->blocks[0][0].colour[0]; }
  // Distance in x-z from the orbit's axis through p.
  static float AxisDistance(const EffectObject* s, const Vec4& p) {
    // Height is left out, so a sprite that only rises keeps the same distance.
    return std::hypot(s->centre.x - p.x, s->centre.z - p.z);
  }
  // Runs the aura's own update until it ends (the anchor refreshed while fresh is set), and
  // notes per tick the sprites of an update that are new.
  struct AuraRun {
    int lastTick = 0;
    std::vector<std::size_t> orbitRise;  // by tick, after its step
    std::vector<std::size_t> fencePanels;
  };
  // staleFrom is the first tick that finds the anchor stale; the default of 1000 lies beyond the
  // loop's limit of 200, so the anchor then stays fresh throughout. The limit also stops the loop
  // if the aura does not finish.
  AuraRun RunAura(EffectEmitter* e, int staleFrom = 1000) {
    AuraRun run;
    // Entry 0 stands for the time before the first update, so index t is tick t and the difference
    // from t - 1 works from tick 1 on.
    run.orbitRise.push_back(0);
    run.fencePanels.push_back(0);
    for (int t = 1; t < 200 && e->header.state != kEffectFinished; ++t) {
      g_EffectAnchors[anchor].age = t < staleFrom ? 2 : 4;
      EXPECT_EQ(GetEmitterTick(e), t);
      e->update(e);
      run.lastTick = t;
      run.orbitRise.push_back(Count(2, UpdateOrbitRise));
      run.fencePanels.push_back(Count(2, UpdateAuraFencePanel));
    }
    return run;
  }
};

TEST_F(OrbitAuras, ModelTableDefaultsToMotesAndKeepsItsSpecialEntries) {
  const std::pair<int, ModelAuraEffect> special[] = {
      {1, SpawnAuraBladesGreen},    {2, SpawnAuraFlaresLime},    {3, SpawnAuraFlaresMint},
      {6, SpawnAuraStreamers},      {7, SpawnAuraMotesRed},      {9, SpawnAuraFlecksRose},
      {12, SpawnAuraBladesRed},     {13, SpawnAuraFlecksYellow}, {22, SpawnAuraFlaresWhite},
      {26, SpawnAuraStreamersFast}, {29, SpawnAuraTiltedPlumes}, {30, SpawnAuraMotesBlue},
      {32, SpawnAuraFlaresAmber},   {37, SpawnAuraFlecksOrange}, {38, SpawnAuraPlumesOrange},
      {41, SpawnAuraMotesPale},     {42, SpawnAuraBladesBlue},   {43, SpawnAuraFlecksCyan}};
  int motes = 0;
  for (int id = 0; id < kModelAuraEffectCount; ++id) {
    ModelAuraEffect expected = SpawnAuraMotes;
    for (const auto& [i, f] : special)
      if (i == id) expected = f;
    EXPECT_EQ(GetModelAuraEffect(id), expected) << id;
    // Counted from the table itself, while the check above goes through the lookup function.
    motes += g_ModelAuraEffects[id] == SpawnAuraMotes;
  }
  EXPECT_EQ(motes, 54 - 18);
  for (int id : {-1, 54, 1000}) EXPECT_EQ(GetModelAuraEffect(id), SpawnAuraMotes) << id;
}

TEST_F(OrbitAuras, GroupColoursTintThePuffsAndRings) {
  // Indices 0 to 2 have colours of their own, 3 to 7 share the pale tint, and 8 and -1 lie just
  // outside the table on either side and must come out pale too.
  struct Case {
    int index;
    std::uint8_t rgb[3];
  } cases[] = {{0, {64, 67, 128}},   {1, {128, 70, 64}},   {2, {64, 128, 117}},
               {3, {100, 128, 128}}, {4, {100, 128, 128}}, {5, {100, 128, 128}},
               {6, {100, 128, 128}}, {7, {100, 128, 128}}, {8, {100, 128, 128}},
               {-1, {100, 128, 128}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EffectObject* puff = SpawnAuraPuff(kAnchorPoint, c.index);
    EffectObject* ring = SpawnAuraGroundRing(kAnchorPoint, c.index);
    ASSERT_TRUE(puff && ring);
    for (const EffectObject* s : {puff, ring})
      for (int k = 0; k < 3; ++k) EXPECT_EQ(Colour(s)[k], c.rgb[k]);
    EXPECT_EQ(Colour(puff)[3], 32u);
    EXPECT_EQ(puff->alpha, 32u);
    // The ring's alpha field goes back to 128 while its vertices keep 32.
    EXPECT_EQ(Colour(ring)[3], 32u);
    EXPECT_EQ(ring->alpha, 128u);
  }
  // The plain puffs keep the atlas colour.
  EffectObject* plain = SpawnAuraPuffPlain(kAnchorPoint);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Colour(plain)[0], 128u);
  EXPECT_EQ(plain->alpha, 64u);
}

TEST_F(OrbitAuras, AuraRunsItsScheduleAndClosesWithAFenceAndItsLightFaded) {
  SpawnModelAuraAt(anchor, kAnchorPoint, 2, 0);
  ExpectVecNear(g_EffectAnchors[anchor].position, kAnchorPoint);
  const auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EffectEmitter* e = emitters[0];
  EXPECT_EQ(e->update, UpdateModelAura);
  EXPECT_EQ(g_PointLightCount, 1);

  const AuraRun run = RunAura(e);
  // 108 ticks of work and one more call that closes the aura.
  EXPECT_EQ(run.lastTick, 109);
  EXPECT_EQ(e->header.state, kEffectFinished);
  // The default motes: an orbit glow and an orbit sparkle each.
  EXPECT_EQ(run.orbitRise[51], 0u);
  // Tick 52 makes 16 mote calls at once, and each leaves two sprites, 32 in all.
  EXPECT_EQ(run.orbitRise[52], 2u * 16);
  for (int t = 53; t <= 87; ++t) EXPECT_EQ(run.orbitRise[t] - run.orbitRise[t - 1], 2u) << t;
  // The 35 single calls on ticks 53 to 87 bring the total to 2 x 51 = 102, and the ticks after
  // them add none.
  EXPECT_EQ(run.orbitRise[108], 2u * (16 + 35));
  // Fences of eight panels every fifth tick from 48, and one more closing the aura.
  EXPECT_EQ(run.fencePanels[47], 0u);
  EXPECT_EQ(run.fencePanels[48], 8u);
  EXPECT_EQ(run.fencePanels[108] - run.fencePanels[107], 8u);  // 48 + 12 x 5
  EXPECT_EQ(run.fencePanels[109] - run.fencePanels[108], 8u);
  EXPECT_TRUE(GetPointLightPool()[0].pointFlags & kPointLightFading);
  // The aura's centre stands 80 below the anchor.
  const auto panels = Sprites(2, UpdateAuraFencePanel);
  ASSERT_FALSE(panels.empty());
  // y grows downwards: the aura's centre is at + 80 and the fence stands 20 above it, so the panel
  // is 60 below the anchor.
  EXPECT_FLOAT_EQ(panels.back()->centre.y, kAnchorPoint.y + 80 - 20);
  EXPECT_NEAR(AxisDistance(panels.back(), kAnchorPoint), 50, 1e-3f);

  // Puffs every tick: coloured ones of the short life before 48, long ones after.
  EXPECT_EQ(Count(2, UpdateAuraPuff), 47u);
  // One puff per tick: ticks 1 to 47 give the short kind, ticks 48 to 108 the other 61, and the
  // closing call adds none.
  EXPECT_EQ(Count(2, UpdateAuraPuffLong), 108u - 47u);
}

TEST_F(OrbitAuras, StaleAnchorEndsTheAuraEarlyWithAFence) {
  ASSERT_NE(SpawnModelAura(anchor, 0, 0), nullptr);
  EffectEmitter* e = Records<EffectEmitter>(3)[0];
  // Ticks 1 to 19 see a fresh anchor; the 20th update finds it stale, closes the aura and is the
  // last.
  const AuraRun run = RunAura(e, 20);
  EXPECT_EQ(run.lastTick, 20);
  EXPECT_EQ(run.fencePanels[20], 8u);
  EXPECT_EQ(run.orbitRise[20], 0u);
  EXPECT_TRUE(GetPointLightPool()[0].pointFlags & kPointLightFading);

  // On a stale anchor neither entry spawns anything.
  ResetPools();
  g_EffectAnchors[anchor].age = 4;
  EXPECT_EQ(SpawnModelAura(anchor, 0, 0), nullptr);
  // The origin differs from the anchor's position, so a refresh made before the stale test would
  // show in the last check.
  SpawnModelAuraAt(anchor, {0, 0, 0, 1}, 0, 0);
  EXPECT_EQ(Records<EffectEmitter>(3).size(), 0u);
  ExpectVecNear(g_EffectAnchors[anchor].position, kAnchorPoint);
}

TEST_F(OrbitAuras, AuraWithoutALightRunsAndFadesNone) {
  SetLightPoolBase(nullptr, 0);
  ASSERT_NE(SpawnModelAura(anchor, 1, 0), nullptr);
  EffectEmitter* e = Records<EffectEmitter>(3)[0];
  // 0xFFFF in the light word means that the emitter holds no light; the full run below shows that
  // the closing fade copes with that.
  EXPECT_EQ(e->work[kEmitterWordLight].u, 0xFFFFu);
  EXPECT_EQ(RunAura(e).lastTick, 109);
}

TEST_F(OrbitAuras, Models10And23AddRingBurstsAtTick42) {
  // Model 11 is the control: it gets no ring burst, and its colour entry is not read.
  struct Case {
    int model;
    std::uint8_t first[3];
  } cases[] = {{10, {113, 101, 128}}, {23, {57, 0, 128}}, {11, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ResetPools();
    // Spawning refuses a stale anchor too, so the anchor is refreshed before the spawn as well as
    // before each update.
    KeepAnchor();
    EffectEmitter* e = SpawnModelAura(anchor, 0, c.model);
    ASSERT_NE(e, nullptr);
    for (int t = 1; t <= 41; ++t) {
      KeepAnchor();
      e->update(e);
    }
    EXPECT_EQ(Count(2, UpdateOrbitTurn), 0u);
    KeepAnchor();
    e->update(e);
    const auto rings = Sprites(2, UpdateOrbitTurn);
    if (c.model == 11) {
      EXPECT_EQ(rings.size(), 0u);
      continue;
    }
    // Three rows of eight positions with two layers at each.
    ASSERT_EQ(rings.size(), 48u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Colour(rings[0])[k], c.first[k]);
  }
}

TEST_F(OrbitAuras, SplitAuraFencesOnOddTicksOnly) {
  SetSplit(true);
  ASSERT_NE(SpawnModelAura(anchor, 0, 0), nullptr);
  EffectEmitter* e = Records<EffectEmitter>(3)[0];
  EXPECT_EQ(e->update, UpdateModelAuraSplit);
  const AuraRun run = RunAura(e);
  EXPECT_EQ(run.lastTick, 109);
  // Counts ticks that added panels, not panels. The loop stops before tick 109, so the closing
  // fence is left out.
  int fences = 0;
  for (int t = 1; t < 109; ++t) {
    if (run.fencePanels[t] == run.fencePanels[t - 1]) continue;
    EXPECT_EQ(t % 2, 1) << t;
    ++fences;
  }
  EXPECT_GT(fences, 3);
  EXPECT_LT(fences, 12);
  // No glows beside the motes: one sparkle per call.
  EXPECT_EQ(run.orbitRise[108], 16u + 35u);
}

TEST_F(OrbitAuras, OrbitRingSpriteOfAlpha255LosesFifteenASixteenSteps) {
  EffectObject* s = SpawnOrbitRingSprite(kAnchorPoint, 50, 0, -60, 36, 113, 101, 128, 255, 60);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GetEffectAlphaStep(s), 15);
  // At angle 0 the whole radius lies along x, and a dy of -60 lifts the sprite above the point.
  ExpectVecNear(s->centre, {kAnchorPoint.x + 50, kAnchorPoint.y - 60, kAnchorPoint.z, 1});
  for (int step = 1; step <= 16; ++step) {
    s->update(s);
    EXPECT_EQ(s->alpha, 255 - 15 * step);
    EXPECT_NEAR(AxisDistance(s, kAnchorPoint), 50, 1e-3f);
    EXPECT_FLOAT_EQ(s->centre.y, kAnchorPoint.y - 60);
  }
  // After 16 steps alpha is 255 - 240 = 15, so the sprite is still alive, and the 17th call
  // finishes it.
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);
}

TEST_F(OrbitAuras, RingBurstsStandInRowsAroundThePoint) {
  struct Case {
    const char* name;
    void (*spawn)(const Vec4&);
    bool split;
    float lift;  // the base's offset from p
    std::size_t rows, layers;
    int alpha1, alpha2;
  } cases[] = {
      {"plain", SpawnOrbitRingBurst, false, 0, 3, 2, 255, 128},
      {"plain split", SpawnOrbitRingBurst, true, 0, 2, 1, 255, 128},
      {"violet", SpawnOrbitRingBurstViolet, false, 0, 3, 2, 255, 128},
      {"faint", SpawnOrbitRingBurstFaint, false, 80, 3, 2, 32, 16},
      {"faint split", SpawnOrbitRingBurstFaintViolet, true, 80, 3, 1, 32, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPools();
    SetSplit(c.split);
    c.spawn(kAnchorPoint);
    const auto sprites = Sprites(2, UpdateOrbitTurn);
    // For example 3 x 8 x 2 = 48 for the plain burst and 2 x 8 x 1 = 16 for its split form.
    ASSERT_EQ(sprites.size(), c.rows * 8 * c.layers);
    // Both names speak of the y value, not of height: the highest y is the row nearest the ground.
    float lowest = 1e9f, highest = -1e9f;
    for (const EffectObject* s : sprites) {
      EXPECT_NEAR(AxisDistance(s, kAnchorPoint), 50, 1e-3f);
      lowest = std::min(lowest, s->centre.y);
      highest = std::max(highest, s->centre.y);
      EXPECT_TRUE(s->alpha == c.alpha1 || s->alpha == c.alpha2) << int(s->alpha);
    }
    // With only two rows it is the row at 0 that is dropped, so the largest y is then that of the
    // row at -60.
    EXPECT_FLOAT_EQ(highest, kAnchorPoint.y + c.lift + (c.rows == 3 ? 0 : -60));
    EXPECT_FLOAT_EQ(lowest, kAnchorPoint.y + c.lift - 120);
  }
}

TEST_F(OrbitAuras, SpiralBurstRunsItsScheduleAndStartsTheFullAfterimage) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "full");
    ResetPools();
    // Without this the afterimage of the first pass would satisfy the intensity check of the
    // second.
    ResetScreenCopyState();
    SetSplit(split);
    SpawnSpiralBurst(kAnchorPoint);
    EXPECT_NE(GetScreenAfterimageIntensity(), 0u);
    const auto emitters = Records<EffectEmitter>(3);
    ASSERT_EQ(emitters.size(), 1u);
    EffectEmitter* e = emitters[0];
    std::size_t sparksAt29 = 0;
    int steps = 0;
    while (e->header.state != kEffectFinished && steps < 100) {
      e->update(e);
      ++steps;
      const std::size_t discs = Count(2, UpdateGroundDisc);
      if (steps == 1) {
        EXPECT_EQ(discs, split ? 1u : 2u);
        EXPECT_EQ(Count(2, UpdatePulseGlow), 1u);
      }
      if (steps == 7) {
        EXPECT_EQ(discs, split ? 1u : 2u);
      }
      if (steps == 8) {
        EXPECT_EQ(discs, split ? 2u : 4u);
      }
      if (steps == 29) sparksAt29 = Count(2, UpdateSpiralSpark);
    }
    EXPECT_EQ(steps, 31);
    EXPECT_EQ(Count(2, UpdateSpiralSpark), sparksAt29);  // none at tick 30
    EXPECT_GT(sparksAt29, 10u);
    // At full screen each spark has a glow beside it; split screen leaves the glows out.
    EXPECT_EQ(Count(2, UpdateSpiralGlow), split ? 0u : sparksAt29);
    EXPECT_EQ(Count(2, UpdatePulseGlow), 1u);
  }
}

TEST_F(OrbitAuras, OrbitSpritesWidenRiseAndTurn) {
  EffectObject* rise = SpawnOrbitSprite(kAnchorPoint, 20, 0, 0, 38, 128, 50, 20, 128, 20);
  EffectObject* spiral = SpawnSpiralSpark(kAnchorPoint, 10, 0, 0);
  EffectObject* shrink = SpawnShrinkingOrbitSparkle(kAnchorPoint, 20, 0, 0);
  ASSERT_TRUE(rise && spiral && shrink);
  EXPECT_EQ(GetEffectAlphaStep(rise), 128 / 20);
  for (int step = 1; step <= 20; ++step) {
    rise->update(rise);
    spiral->update(spiral);
  }
  EXPECT_EQ(rise->alpha, 128u);  // no fade before age 21
  EXPECT_NEAR(AxisDistance(rise, kAnchorPoint), 20 + 3 * 20, 1e-3f);
  EXPECT_FLOAT_EQ(rise->centre.y, kAnchorPoint.y - 60);
  EXPECT_NEAR(AxisDistance(spiral, kAnchorPoint), 10 + 6 * 20, 1e-3f);
  // Twenty updates have already run, so the 21st further call is the 41st in all, the first one
  // past a life of 40.
  EXPECT_EQ(CallsUntilKilled(rise), 21);  // life 40
  // The radius goes 20, 14, 8, 2 and then holds, while the rise of 12 an update goes on: 4 x 12 =
  // 48.
  shrink->update(shrink);
  shrink->update(shrink);
  shrink->update(shrink);
  shrink->update(shrink);
  EXPECT_NEAR(AxisDistance(shrink, kAnchorPoint), 2, 1e-3f);  // 20 - 6 x 3, then stays
  EXPECT_FLOAT_EQ(shrink->centre.y, kAnchorPoint.y - 48);
}

}  // namespace
}  // namespace catalogue_testing
