/*
 * Spawns hit sparks, thrown particles and element sparks into the effect pools, then reads the
 * pools back to check what was made. Records are told apart by their update function, because
 * different sprites share pool 2. Where a spawner is random, a test checks ranges over repeated
 * tries or a rate over many calls. Tests that need a fresh start part-way call ResetPools, since
 * counts would otherwise include earlier spawns. Split screen has to be set before the spawn,
 * which is when the ribbons are left out.
 */
#include "effects/catalogue/hit_sparks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/projectile_beams.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effect_spawners.h"

namespace catalogue_testing {
namespace {

using camera_testing::ExpectVecNear;
using HitSparks = CatalogueTest;
// The coordinates all differ, so a swapped axis shows up in the centre checks.
const Vec4 kSparksAt{10, -40, 1500, 1};

// What a hit-spark composition left in the pools.
struct Composition {
  // The order matters: Look and the case tables fill these by position.
  std::size_t flashes, sparks, flares, discs, glints, rings, bursts, ribbons;
  // Compares all eight counts, so a surplus record of a listed kind fails as surely as a lost one.
  // A sprite with some other update function goes unnoticed.
  bool operator==(const Composition&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and prints named counts on a failure instead
// of raw bytes.
void PrintTo(const Composition& c, std::ostream* os) {
  *os << c.flashes << " flashes " << c.sparks << " sparks " << c.flares << " flares " << c.discs
      << " discs " << c.glints << " glints " << c.rings << " rings " << c.bursts << " bursts "
      << c.ribbons << " ribbons";
}

// The first six counts go by update function, while bursts and ribbons count whatever their pools
// hold, whoever spawned it.
Composition Look() {
  return {CatalogueTest::Count(2, UpdateHitFlash),
          CatalogueTest::Count(2, UpdateHitSpark),
          CatalogueTest::Count(2, UpdateHitFlare),
          CatalogueTest::Count(2, UpdateHitGroundDisc),
          CatalogueTest::Count(2, UpdateGuardGlint),
          CatalogueTest::Count(1, UpdateFlashRing),
          CatalogueTest::Records<EffectParticleSystem>(5).size(),
          CatalogueTest::Records<EffectRibbon>(4).size()};
}

TEST_F(HitSparks, FlashAndSparksTrailAwayFromTheHitAlongV) {
  // The direction has length 5 and a stray w of 7. Sparks 20 apart at z 1500, 1520 and 1540 show
  // that v is normalised and that w plays no part in it.
  SpawnHitSparks(kSparksAt, {0, 0, 5, 7});
  const auto flash = Sprites(2, UpdateHitFlash);
  ASSERT_EQ(flash.size(), 1u);
  ExpectVecNear(flash[0]->centre, kSparksAt);
  const auto sparks = Sprites(2, UpdateHitSpark);
  ASSERT_EQ(sparks.size(), 3u);
  for (int k = 0; k < 3; ++k) ExpectVecNear(sparks[k]->centre, {10, -40, 1500.0f + 20 * k, 1});

  // A zero direction keeps every spark at p, with no NaN anywhere.
  ResetPools();
  // Normalising a zero vector would divide by zero, so this input needs its own path.
  SpawnHitSparksHeavy(kSparksAt, {0, 0, 0, 0});
  for (EffectObject* s : Sprites(2, UpdateHitSpark)) ExpectVecNear(s->centre, kSparksAt);
  for (EffectObject* s : Sprites(2, UpdateHitFlare)) {
    EXPECT_TRUE(Finite(s->rotation));
    // The yaw sits in rotation.w and has to be 0 when there is no direction to take it from.
    EXPECT_EQ(s->rotation.w, 0.0f);
  }
}

TEST_F(HitSparks, EachCompositionFullAndSplit) {
  struct Case {
    const char* name;
    void (*spawn)(const Vec4&, const Vec4&);
    Composition full;
  } cases[] = {
      {"normal", SpawnHitSparks, {1, 3, 0, 0, 0, 0, 0, 0}},
      {"heavy", SpawnHitSparksHeavy, {1, 3, 3, 0, 0, 0, 0, 1}},
      {"special", SpawnHitSparksSpecial, {1, 3, 3, 1, 0, 0, 1, 1}},
      {"guard", SpawnGuardSparks, {1, 0, 0, 0, 1, 2, 0, 1}},
  };
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? " split" : " full"));
      ResetPools();
      SetSplit(split);
      c.spawn(kSparksAt, {3, 0, 4, 0});
      Composition expected = c.full;
      // The ribbon is the one part that split screen drops; the other counts must match the full
      // case.
      if (split) expected.ribbons = 0;
      EXPECT_EQ(Look(), expected);
    }
  }
}

TEST_F(HitSparks, HeavyFlaresSpecialPartsAndGuardRings) {
  SpawnHitSparksSpecial(kSparksAt, {1, 0, 1, 0});
  const auto flares = Sprites(2, UpdateHitFlare);
  ASSERT_EQ(flares.size(), 3u);
  const float yaw = kPi / 4;  // atan2(x, z) of (1, 0, 1)
  // The three flares share a yaw and differ in roll: pi, pi/3 and -pi/3 are a third of a turn
  // apart.
  ExpectVecNear(flares[0]->rotation, {-kPi / 10, kPi / 4, kPi, yaw});
  ExpectVecNear(flares[1]->rotation, {kPi / 10, kPi / 4, kPi / 3, yaw});
  ExpectVecNear(flares[2]->rotation, {kPi / 10, kPi / 4, -kPi / 3, yaw});
  const auto bursts = Records<EffectParticleSystem>(5);
  ASSERT_EQ(bursts.size(), 1u);
  // Up is negative y, so -20 against the hit's -40 puts the burst 20 below it.
  ExpectVecNear(bursts[0]->centre, {10, -20, 1500, 1});
  const auto discs = Sprites(2, UpdateHitGroundDisc);
  ASSERT_EQ(discs.size(), 1u);
  // A quarter turn of pitch lays the disc flat.
  EXPECT_FLOAT_EQ(discs[0]->rotation.x, kPi / 2);
  const auto slash = Records<EffectRibbon>(4);
  ASSERT_EQ(slash.size(), 1u);
  EXPECT_EQ(slash[0]->update, UpdateHitSlashRibbon);

  ResetPools();
  SpawnGuardSparks(kSparksAt, {1, 0, 0, 0});
  const auto rings = Sprites(1, UpdateFlashRing);
  ASSERT_EQ(rings.size(), 2u);
  for (EffectObject* r : rings) {
    EXPECT_EQ(r->alpha, 80u);
    EXPECT_EQ(r->cellWidth, 128u);  // atlas 7
  }
  // The rings tilt 30 degrees to either side of a quarter turn: 120 and 60 degrees.
  EXPECT_FLOAT_EQ(rings[0]->rotation.x, 2 * kPi / 3);
  EXPECT_FLOAT_EQ(rings[1]->rotation.x, kPi / 3);
  const auto guard = Records<EffectRibbon>(4);
  ASSERT_EQ(guard.size(), 1u);
  EXPECT_EQ(guard[0]->update, UpdateGuardRibbon);
  EXPECT_EQ(guard[0]->pointCount, 11u);  // 20 asked, 11 at most
  EXPECT_FLOAT_EQ(guard[0]->pointSize, 1.4f);
}

TEST_F(HitSparks, AFullRibbonPoolLosesOnlyTheRibbon) {
  // Takes ribbons until the allocator returns null, so the spawn below finds no slot.
  while (AllocEffectRibbon()) {
  }
  SpawnHitSparksSpecial(kSparksAt, {1, 0, 0, 0});
  Composition c = Look();
  // The count still equals the pool size. It is zeroed next so that one comparison covers the
  // remaining parts.
  EXPECT_EQ(c.ribbons, kEffectPoolSlots[4]);
  c.ribbons = 0;
  EXPECT_EQ(c, (Composition{1, 3, 3, 1, 0, 0, 1, 0}));
}

TEST_F(HitSparks, AThrownShardFallsAndFades) {
  EffectObject* s = SpawnThrownShard(kSparksAt);
  ASSERT_NE(s, nullptr);
  const float vy = GetEffectSpriteVelocity(s).y;
  for (int k = 0; k < 30; ++k) s->update(s);
  // Thirty steps of gravity 0.2 add 6 to the fall, and thirty fades of 8 take 240 off the alpha,
  // leaving 15. The 31st call finishes the sprite.
  EXPECT_NEAR(GetEffectSpriteVelocity(s).y, vy + 6.0f, 1e-4f);
  EXPECT_EQ(s->alpha, 255u - 240u);
  EXPECT_NE(s->header.state, kEffectFinished);
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);

  ResetPools();
  SpawnThrownShards(0, kSparksAt);
  EXPECT_EQ(CountEffectRecords(2), 0u);
  SpawnThrownShards(4, kSparksAt);
  EXPECT_EQ(Count(2, UpdateThrownShard), 4u);
}

TEST_F(HitSparks, ThrownParticlesByTheirRows) {
  struct Row {
    const char* name;
    std::function<EffectObject*()> spawn;
    int life;
    float gravity;
    // In each row life times fade fits within the starting alpha, so the byte does not wrap: the
    // clod uses exactly 16 * 8 = 128, the ember 250 of 255.
    int alpha, fade;  // alpha at the start, taken off per step
    float speed;      // s(k)
    bool sprayed;     // spray direction (not normalised) rather than a unit one
  } rows[] = {
      {"shard", [] { return SpawnThrownShard(kSparksAt); }, 30, 0.2f, 255, 8, 4, false},
      {"small shard", [] { return SpawnSmallShard(kSparksAt); }, 30, 0.2f, 255, 8, 6, false},
      {"hot spark", [] { return SpawnHotSpark(kSparksAt); }, 10, 0.15f, 128, 12, 5, true},
      {"violet spark", [] { return SpawnVioletSpark(kSparksAt); }, 20, 0.15f, 128, 6, 10, true},
      {"ember", [] { return SpawnFallingEmber(kSparksAt); }, 50, 0.15f, 255, 5, 5, true},
      {"clod", [] { return SpawnThrownClod(kSparksAt, 29, 5, 17); }, 16, 0.8f, 128, 8, 8, false},
  };
  for (const Row& r : rows) {
    // The throw is random, so each row gets eight tries at breaking its bounds.
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(r.name);
      EffectObject* s = r.spawn();
      ASSERT_NE(s, nullptr);
      const Vec4 v = GetEffectSpriteVelocity(s);
      EXPECT_LE(v.y, 0.0f) << "thrown up or level";
      if (r.sprayed) {
        // An unnormalised spray direction can be longer than 1, here up to the square root of 2,
        // hence the factor 1.4143. Speed 5 gives a bound of about 7.07.
        EXPECT_LT(Length(v), r.speed * 1.4143f);
      } else {
        // With a unit direction the length is the speed itself, which lies between half and the
        // whole of the row's figure.
        EXPECT_GE(Length(v), r.speed / 2 - 1e-4f);
        EXPECT_LT(Length(v), r.speed + 1e-4f);
      }
      EXPECT_EQ(s->alpha, r.alpha);
      const Vec4 c0 = s->centre;
      s->update(s);
      // The velocity takes its gravity before the move.
      EXPECT_NEAR(s->centre.y, c0.y + v.y + r.gravity, 1e-4f);
      EXPECT_EQ(s->alpha, (r.alpha - r.fade) & 0xFF);
      EXPECT_EQ(CallsUntilKilled(s), r.life);  // life N: N steps, the first done above
    }
  }
  EffectObject* ember = SpawnFallingEmber(kSparksAt);
  EXPECT_EQ(ember->rotationMode, 4u);
  EXPECT_GE(ember->rotation.x, 0.0f);
  EXPECT_LE(ember->rotation.x, kPi);
  EffectObject* clod = SpawnThrownClod(kSparksAt, 27, 7.5f, 5);
  // The clod starts 30 away from the given point, measured on the ground plane, so the height is
  // left out of the length.
  EXPECT_NEAR(Length({clod->centre.x - kSparksAt.x, 0, clod->centre.z - kSparksAt.z, 0}), 30,
              1e-3f);
  EXPECT_EQ(clod->blendKind, 2u);
  EXPECT_FLOAT_EQ(GetEffectSpriteWidth(clod), 7.5f);
  // The rows above ran their sparks until they were killed, so none may still be counted.
  EXPECT_EQ(Count(2, UpdateHotSpark) + Count(2, UpdateVioletSpark), 0u);
  EXPECT_EQ(SpawnHotSpark(kSparksAt)->draw, DrawEffectSpriteBillboard);
}

TEST_F(HitSparks, ElementSparksByTheTableWithTheirChances) {
  struct Case {
    int element;
    EffectObjectUpdate update;
    int pool;
    double chance;  // of a sprite of that update per call
    // Zero skips the cell height check.
    int atlasCellHeight;
  } cases[] = {
      {0, UpdateRisingWisp, 2, 0.6, 0},
      {1, UpdateDriftPuff, 2, 0.5, 32},
      {2, nullptr, 2, 0, 0},
      {4, UpdateDriftPuff, 2, 0.5, 32},
      {4, UpdateThrownShard, 2, 0.3, 0},
      {5, UpdateDriftPuff, 2, 0.5, 32},
      {6, UpdateDriftPuff, 2, 0.5, 64},
      {-1, nullptr, 2, 0, 0},
      {7, nullptr, 2, 0, 0},
  };
  // At a chance of 0.5 the rate over 400 calls has a standard deviation of 0.025, so the tolerance
  // of 0.075 below is three of them.
  constexpr int kCalls = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    ResetPools();
    ClearStandIns();
    // Element 3 alone uses the anchor and is not in the table, so -1 will do here.
    for (int i = 0; i < kCalls; ++i) SpawnElementSparks(c.element, -1, kSparksAt);
    if (!c.update) {
      EXPECT_EQ(CountEffectRecords(2) + CountEffectRecords(3), 0u);
      continue;
    }
    const auto made = Sprites(c.pool, c.update);
    EXPECT_NEAR(static_cast<double>(made.size()) / kCalls, c.chance, 0.075);
    if (c.atlasCellHeight) {
      EXPECT_EQ(made[0]->cellHeight, c.atlasCellHeight);
    }
    if (c.element == 5) {
      // Each spark leaves a camera-facing flare of alpha 128.
      const auto flares = Sprites(2, UpdateFlatFlare);
      EXPECT_EQ(flares.size(), made.size());
      ASSERT_FALSE(flares.empty());
      EXPECT_EQ(flares[0]->alpha, 128u);
      EXPECT_EQ(flares[0]->rotationMode, 2u);
    }
  }
  // Element 6's puff: 49 to 70 wide, alpha 60, blue-green tint.
  ResetPools();
  for (int i = 0; i < 40; ++i) SpawnElementDarkPuff(kSparksAt);
  for (EffectObject* s : Sprites(2, UpdateDriftPuff)) {
    EXPECT_GE(GetEffectSpriteWidth(s), 49.0f - 1e-3f);
    EXPECT_LE(GetEffectSpriteWidth(s), 70.0f);
    EXPECT_EQ(s->alpha, 60u);
    EXPECT_EQ(s->blocks[0][0].colour[0][0], 0u);
    EXPECT_EQ(s->blendKind, 2u);
    EXPECT_EQ(GetEffectAlphaStep(s), 2);
  }
}

TEST_F(HitSparks, TheElementTrailEmitterSpawnsItsJetOnceOnTick3) {
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  // The steps differ in length and direction, so the jet's start and tangent show which ticks it
  // was built from.
  const Vec4 points[] = {
      {0, 0, 1000, 1}, {10, 0, 1000, 1}, {30, 0, 1000, 1}, {60, -40, 1000, 1}, {90, 0, 1000, 1}};
  EffectEmitter* e = SpawnElementTrailEmitter(anchor, points[0]);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetEmitterVariant(e), anchor);
  std::vector<std::size_t> jets;
  // The anchor is refreshed after the update, so tick k sees points[k - 1]: tick 2 sees x = 10 and
  // tick 3 sees x = 30.
  for (int tick = 1; tick < 5; ++tick) {
    UpdateEffectObjects();
    jets.push_back(Records<EffectParticleSystem>(5).size());
    UpdateEffectAnchor(anchor, points[tick]);  // the blade moves for the next tick
  }
  // One jet appears on tick 3, and tick 4 adds no second one.
  EXPECT_EQ(jets, (std::vector<std::size_t>{0, 0, 1, 1}));
  const EffectParticleSystem* jet = Records<EffectParticleSystem>(5)[0];
  ExpectVecNear(jet->jetStart, points[1]);  // where it stood at tick 2
  EXPECT_EQ(jet->anchor, anchor);
  EXPECT_EQ(jet->light, kEffectNoHandle);
  EXPECT_FLOAT_EQ(jet->halfWidth, 8.0f);
  // The launch tangent bends the unit direction from tick 2's point to tick 3's.
  const Vec4 t = Vec3Normalize({1, -2, 0, 0});
  ExpectVecNear(jet->jetTangent, t);
  EXPECT_GT(Count(2, UpdateDriftPuff), 0u);
  const auto glows = Sprites(2, UpdateSparkGlow);
  ASSERT_FALSE(glows.empty());
  EXPECT_EQ(glows[0]->blocks[0][0].colour[0][1], 128u);  // cyan: (0, 128, 128)
  EXPECT_EQ(glows[0]->blocks[0][0].colour[0][0], 0u);

  // The owner stops refreshing: the emitter ends, and a stale anchor starts none.
  int ticks = 0;
  // The limit of 10 turns an emitter that never ends into a failed check instead of an endless
  // loop.
  while (e->header.state != kEffectFinished && ticks < 10) {
    UpdateEffectObjects();
    ++ticks;
  }
  EXPECT_LE(ticks, 3);
  EXPECT_EQ(Records<EffectParticleSystem>(5).size(), 1u);
  EXPECT_EQ(SpawnElementTrailEmitter(anchor, points[0]), nullptr);
}

}  // namespace
}  // namespace catalogue_testing
