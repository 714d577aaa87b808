/*
 * Checks what each impact kind spawns on dry and rainy ground, and how water ripples and stream
 * sprites live. The impact tests reset the pools, cause one impact and count the spawned objects
 * by update function, without stepping them. The others step emitters and sprites by hand and
 * compare call counts, positions and alphas. Map, area, gimmick, tint and split are set through
 * the fixture before the spawn that reads them.
 */
#include "effects/catalogue/ground_impacts.h"

#include <gtest/gtest.h>

#include "battle/combat/objects/gimmick_groups.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_spawners.h"
#include "render/cameras.h"

namespace {

using catalogue_testing::CatalogueTest;

TEST(GroundImpactDustAlpha, ByStrength) {
  // Both sides of each bound are tried: 20 gives 15 but 19.9 gives 10, while 60 and 60.5 both give
  // 45.
  const struct {
    float strength;
    int alpha;
  } cases[] = {{20, 15}, {60, 45}, {60.5f, 45}, {19.9f, 10}, {40, 30}, {1000, 45}, {-5, 10}};
  for (const auto& c : cases) EXPECT_EQ(GroundImpactDustAlpha(c.strength), c.alpha) << c.strength;
}

class GroundImpacts : public CatalogueTest {
 protected:
  struct Looks {
    // Dust is counted in pool 1, chips, clods and splashes in pool 2, and rings as emitters in
    // pool 3.
    std::size_t dust, chips, clods, splashes, waterRings;
    bool operator==(const Looks&) const = default;
  };
  static Looks Spawned() {
    std::size_t rings = 0;
    // Counts emitters and not ripples: nothing has been stepped yet, so no ripple exists.
    for (EffectEmitter* e : Records<EffectEmitter>(3)) rings += e->update == UpdateWaterRingEmitter;
    return {Count(1, UpdateDustPuff), Count(2, UpdateFlyingChip), Count(2, UpdateThrownClod),
            Count(2, UpdateTintedSplashPuff), rings};
  }
  // Map 28 is the default because it has water, without which kinds 10 and 11 would show nothing.
  static Looks Impact(int area, int kind, int withChips, int map = 28) {
    ResetPools();
    SetGroundArea(map, area);
    SpawnGroundImpactEffect({0, 0, 0, 1}, 40, 40, kind, withChips);
    return Spawned();
  }
};

TEST_F(GroundImpacts, TheImpactKindChoosesTheLookOnDryGround) {
  // The five numbers follow the fields of Looks: kind 2 with chips gives one dust, three chips and
  // two clods. Kind 14 is past the table and must look like kind 0.
  struct Case {
    int kind, withChips;
    Looks looks;
  } cases[] = {
      {0, 0, {1, 0, 0, 0, 0}},  {0, 1, {1, 3, 0, 0, 0}},  {14, 0, {1, 0, 0, 0, 0}},
      {1, 1, {0, 0, 0, 0, 0}},  {6, 1, {0, 0, 0, 0, 0}},  {9, 1, {0, 0, 0, 0, 0}},
      {12, 1, {0, 0, 0, 0, 0}}, {2, 0, {1, 0, 2, 0, 0}},  {2, 1, {1, 3, 2, 0, 0}},
      {3, 1, {0, 0, 0, 1, 0}},  {4, 0, {1, 0, 1, 0, 0}},  {13, 1, {1, 3, 1, 0, 0}},
      {5, 0, {1, 0, 0, 0, 0}},  {10, 1, {0, 0, 0, 0, 1}}, {11, 0, {0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " chips " << c.withChips);
    EXPECT_EQ(Impact(0, c.kind, c.withChips), c.looks);
  }
}

TEST_F(GroundImpacts, DustSizeAndAlphaByKind) {
  // From size 40 and strength 40 the plain dust has alpha 30. Kind 2 halves both size and alpha,
  // and kind 5 makes the size 60.
  struct Case {
    int kind;
    float size;
    int alpha;
  } cases[] = {{0, 40, 30}, {2, 20, 15}, {4, 40, 30}, {5, 60, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Impact(0, c.kind, 0);
    const auto puffs = Sprites(1, UpdateDustPuff);
    ASSERT_EQ(puffs.size(), 1u);
    EXPECT_EQ(GetEffectSpriteWidth(puffs[0]), c.size);
    EXPECT_EQ(puffs[0]->alpha, c.alpha);
  }
}

TEST_F(GroundImpacts, RainyAreasSplash) {
  // Kinds below 10 give only the splash and chips; from 10 on the table's look is added. Area 20
  // on map 12 shows the splash alone for kind 10, as that map takes no rings. Area 3 is dry, so
  // kind 12 shows nothing there.
  struct Case {
    int area, kind, withChips, map;
    Looks looks;
  } cases[] = {
      {4, 10, 0, 28, {0, 0, 0, 1, 1}},  {20, 10, 0, 12, {0, 0, 0, 1, 0}},
      {5, 2, 0, 28, {0, 0, 0, 1, 0}},   {9, 2, 1, 28, {0, 3, 0, 1, 0}},
      {10, 12, 1, 28, {0, 0, 0, 1, 0}}, {19, 0, 0, 28, {0, 0, 0, 1, 0}},
      {3, 12, 1, 28, {0, 0, 0, 0, 0}},  {19, 13, 0, 28, {1, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "area " << c.area << " kind " << c.kind);
    EXPECT_EQ(Impact(c.area, c.kind, c.withChips, c.map), c.looks);
  }
}

TEST_F(GroundImpacts, WaterLevelByMapAndGimmick) {
  // Map 29 is tried with the gimmick raised to show that its level ignores it; 27 and 32 lie just
  // outside the range of water maps.
  struct Case {
    int map;
    bool raised;
    bool rings;
    float y;
  } cases[] = {{28, false, true, -5080}, {28, true, true, -5020},  {30, true, true, -5020},
               {29, true, true, -5080},  {31, false, true, -5020}, {27, false, false, 0},
               {32, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    ResetPools();
    SetCurrentMapId(c.map);
    SetGimmickState(c.raised ? 8 : 0);
    // The y of -300 must not survive, since the emitter takes the water's level.
    EffectEmitter* e = SpawnWaterRingEmitter({5, -300, 7, 1});
    ASSERT_EQ(e != nullptr, c.rings);
    // On maps without rings the refusal is the whole check.
    if (!e) continue;
    EXPECT_EQ(GetEmitterPoint(e, 0).x, 5.0f);
    EXPECT_EQ(GetEmitterPoint(e, 0).y, c.y);
    int calls = 0;
    while (e->header.state != kEffectFinished && calls < 50) e->update(e), ++calls;
    // Ten calls that may drop ripples and one that ends the emitter; at two ripples a call, 20 is
    // the most possible.
    EXPECT_EQ(calls, 11);
    const std::size_t ripples = Count(2, UpdateWaterRipple);
    EXPECT_LE(ripples, 20u);
    for (EffectObject* s : Sprites(2, UpdateWaterRipple)) EXPECT_EQ(s->centre.y, c.y);
  }
  // Puts the gimmick back so that the raised state does not outlast this test.
  SetGimmickState(0);
}

TEST_F(GroundImpacts, SplitScreenThinsTheRings) {
  SetCurrentMapId(29);
  std::size_t counts[2] = {};
  for (const bool split : {false, true}) {
    ResetPools();
    SetSplit(split);
    // Forty emitters with ten drawing ticks each give 400 chances, enough to keep the two random
    // totals apart.
    for (int i = 0; i < 40; ++i) SpawnWaterRingEmitter({0, 0, 0, 1});
    // The eleventh round only ends the emitters.
    for (int t = 0; t < 11; ++t)
      for (EffectEmitter* e : Records<EffectEmitter>(3)) e->update(e);
    counts[split] = Count(2, UpdateWaterRipple);
  }
  // 400 ticks: about 212 ripples at 53 % and 112 at 28 %.
  EXPECT_GT(counts[0], 150u);
  // The shared bound of 150 lies about four standard deviations from either mean, so a chance
  // failure is rare.
  EXPECT_LT(counts[1], 150u);
  EXPECT_GT(counts[1], 60u);
}

TEST_F(GroundImpacts, ARippleFadesInHoldsAndEndsAtAge36) {
  for (auto spawn : {SpawnWaterRipple, SpawnWaterRippleWide}) {
    ResetPools();
    EffectObject* s = spawn({0, 0, 0, 1});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->alpha, 0);
    EXPECT_EQ(s->rotationMode, 4);
    EXPECT_EQ(s->scale.x, 0.3f);
    for (int n = 1; n <= 24; ++n) {
      s->update(s);
      // One step of alpha per update up to 11, then level through update 24.
      EXPECT_EQ(s->alpha, std::min(n, 11)) << n;
    }
    int calls = 24;
    while (s->header.state != kEffectFinished && calls < 100) s->update(s), ++calls;
    EXPECT_EQ(calls, 36);
    // The first update sees age 1 and the killing one still counts, so 36 calls leave the age at
    // 37.
    EXPECT_EQ(s->age, 37);
    EXPECT_NEAR(s->scale.x, 0.3f + 36 * 0.0348f, 1e-3f);
  }
}

TEST_F(GroundImpacts, StreamsByMapAndView) {
  // All five views share one focus point, so the same bounds serve for each.
  for (int v = 0; v < 5; ++v) g_Cameras[v].focusPoint = {1000, -100, 2000, 1};
  SetGroundTint(90, 60, 30);
  struct Case {
    int map;
    Vec4 d;
  } cases[] = {{12, {1, 0, 0, 0}}, {15, {0, 0, 1, 0}}, {3, {0, 0, -1, 0}}};
  for (const Case& c : cases) {
    for (int view = 0; view < 5; ++view) {
      SCOPED_TRACE(::testing::Message() << "map " << c.map << " view " << view);
      ResetPools();
      SetCurrentMapId(c.map);
      SpawnAreaStream(view);
      const auto puffs = Sprites(2, UpdateStreamPuff);
      ASSERT_EQ(puffs.size(), 1u);
      EXPECT_EQ(Count(2, UpdateStreamFleck), view == 1 || view == 2 ? 0u : 1u);
      EffectObject* p = puffs[0];
      EXPECT_EQ(p->viewFilter, view);
      const Vec4 v = GetEffectSpriteVelocity(p);
      EXPECT_NEAR(v.x, 1.35f * c.d.x, 1e-5f);
      EXPECT_NEAR(v.z, 1.35f * c.d.z, 1e-5f);
      // 400 to 800 upstream, up to 1000 aside.
      const float along = (p->centre.x - 1000) * c.d.x + (p->centre.z - 2000) * c.d.z;
      const float aside = (p->centre.x - 1000) * -c.d.z + (p->centre.z - 2000) * c.d.x;
      EXPECT_LE(along, -400.0f + 1e-2f);
      EXPECT_GE(along, -800.0f - 1e-2f);
      EXPECT_LE(std::fabs(aside), 1000.0f + 1e-2f);
      EXPECT_GE(p->centre.y, -100.0f);
      EXPECT_LE(p->centre.y, -70.0f);
      // The red of the tint set above, which shows that the puff took the ground's colour.
      EXPECT_EQ(p->blocks[0][0].colour[0][0], 90);
    }
  }
}

TEST_F(GroundImpacts, AStreamPuffFadesInTo30AndAFleckTumbles) {
  SetCurrentMapId(3);
  // View 0 gives both a puff and a fleck.
  SpawnAreaStream(0);
  EffectObject* puff = Sprites(2, UpdateStreamPuff).at(0);
  EffectObject* fleck = Sprites(2, UpdateStreamFleck).at(0);
  EXPECT_EQ(puff->alpha, 0);
  // Fifteen updates of 2 reach the full 30, which must then hold through update 66.
  for (int n = 1; n <= 15; ++n) puff->update(puff);
  EXPECT_EQ(puff->alpha, 30);
  for (int n = 16; n <= 66; ++n) puff->update(puff);
  EXPECT_EQ(puff->alpha, 30);
  // The speed grows on the first 54 updates only, ending at about 31 towards negative z.
  EXPECT_NEAR(GetEffectSpriteVelocity(puff).z, -1.35f * std::pow(1.06f, 54.0f), 1e-2f);
  int calls = 66;
  while (puff->header.state != kEffectFinished && calls < 200) puff->update(puff), ++calls;
  EXPECT_LE(calls, 91);
  EXPECT_EQ(puff->alpha, 0);

  EXPECT_EQ(fleck->alpha, 128);
  // Ninety updates that move the fleck and one that ends it.
  EXPECT_EQ(CallsUntilKilled(fleck), 91);
  // The speed has reached about 309, so the tolerance is wider than for the puff.
  EXPECT_NEAR(GetEffectSpriteVelocity(fleck).z, -1.8f * std::pow(1.1f, 54.0f), 0.5f);
  EXPECT_LE(std::fabs(fleck->rotation.z), kPi + 1e-4f);
}

}  // namespace
