/*
 * Checks the ground flash from two sides: the schedule by which its emitter adds sprites, and the
 * lives of single sprites stepped by hand. RunFlash steps the emitter alone and reads what each
 * call added to pool 2, so the sprites are still as spawned when Letter sorts them by update
 * function. The full and the split-screen schedules are compared call by call with tables. A last
 * test follows the glow trail, whose emitter goes on while its anchor is refreshed and ends soon
 * after that stops.
 */
#include "effects/catalogue/ground_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "battle/stage/collision_queries.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/projectile_beams.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"

namespace catalogue_testing {
namespace {

// Up is towards smaller y: the rising sprites below are expected at their starting y minus the
// climb.
const Vec4 kFlashAt{40, -60, 1200, 1};

// What one call of the emitter added, in pool order: ring sizes, then counts of the others.
struct FlashTick {
  // Widths in the order spawned, so the comparison of two ticks also fails when the right rings
  // come in the wrong order.
  std::vector<int> rings;
  int streaks = 0, embers = 0, columns = 0, puffs = 0;
  bool operator==(const FlashTick&) const = default;
};
// The order the sprites of one tick were taken in: R ring, S streak, E ember, C column,
// O orbit puff.
char Letter(const EffectObject* s) {
  if (s->update == UpdateRisingGroundRing) return 'R';
  if (s->update == UpdateRisingEmber) return 'E';
  if (s->update == UpdateFlashOrbitPuff) return 'O';
  // Streaks and columns share one update function, so only rotation mode 4 tells a streak from a
  // column.
  if (s->cellWidth && s->update == RiseAndFadeBy5) return s->rotationMode == 4 ? 'S' : 'C';
  return '?';
}

class GroundFlash : public CatalogueTest {
 protected:
  // Runs the emitter to its end without updating the sprites it spawns.
  static std::map<int, FlashTick> RunFlash(EffectEmitter* e, std::map<int, std::string>* orders) {
    std::map<int, FlashTick> ticks;
    // Calls count from 1 to match the keys of the tables; the limit of 100 ends the loop if the
    // emitter never finishes.
    for (int call = 1; e->header.state != kEffectFinished && call < 100; ++call) {
      // New sprites are taken to be those past the old size. This works because nothing updates
      // the earlier ones here, so none of them ends and shifts the list.
      const std::size_t before = Records(2).size();
      e->update(e);
      const auto all = Records(2);
      FlashTick t;
      std::string order;
      for (std::size_t i = before; i < all.size(); ++i) {
        EffectObject* s = all[i];
        const char c = Letter(s);
        order += c;
        // Adding a half before the cast rounds to the nearest whole width, so 799.9999 still
        // counts as 800.
        if (c == 'R') t.rings.push_back(static_cast<int>(GetEffectSpriteWidth(s) + 0.5f));
        t.streaks += c == 'S';
        t.embers += c == 'E';
        t.columns += c == 'C';
        t.puffs += c == 'O';
      }
      // Calls that spawn nothing get no entry, which lets the size of the map be compared with the
      // table.
      if (!order.empty()) {
        ticks[call] = t;
        (*orders)[call] = order;
      }
      if (call == 31) {
        EXPECT_EQ(e->header.state, kEffectFinished);
      }
      // Call 30 must leave the emitter alive and call 31 must end it.
      if (call == 30) {
        EXPECT_NE(e->header.state, kEffectFinished);
      }
    }
    return ticks;
  }
};

TEST_F(GroundFlash, EachScheduleSpawnsItsTicksInOrderAndEndsAfterTick30) {
  // Each row reads ring widths, streaks, embers, columns, puffs. Tick 3 is thus two rings, one
  // streak, four embers and two puffs, taken in the order RRSEEEEOO.
  const std::map<int, FlashTick> full = {
      {1, {{800}, 0, 3, 0, 0}},
      {3, {{750, 700}, 1, 4, 0, 2}},
      {4, {{}, 0, 0, 0, 2}},
      {6, {{650, 600, 450, 400}, 1, 0, 0, 0}},
      {7, {{}, 0, 0, 0, 2}},
      {9, {{550, 500}, 2, 4, 0, 0}},
      {12, {{}, 0, 0, 0, 3}},
      {15, {{200, 250}, 0, 4, 2, 0}},
      {18, {{150, 100}, 3, 0, 2, 2}},
      {20, {{250, 200}, 3, 0, 2, 2}},
      {24, {{}, 0, 0, 2, 0}},
      {26, {{}, 0, 0, 2, 0}},
  };
  // The same twelve ticks with thinner counts: tick 3 drops to one ring, one streak, two embers
  // and one puff, while tick 4 keeps its two puffs.
  const std::map<int, FlashTick> split = {
      {1, {{800}, 0, 1, 0, 0}},
      {3, {{750}, 1, 2, 0, 1}},
      {4, {{}, 0, 0, 0, 2}},
      {6, {{650, 600, 450, 400}, 0, 0, 0, 0}},
      {7, {{}, 0, 0, 0, 2}},
      {9, {{500}, 1, 3, 0, 0}},
      {12, {{}, 0, 0, 0, 3}},
      {15, {{200, 250}, 0, 2, 2, 0}},
      {18, {{100}, 1, 0, 2, 1}},
      {20, {{250, 200}, 2, 0, 2, 2}},
      {24, {{}, 0, 0, 2, 0}},
      {26, {{}, 0, 0, 2, 0}},
  };
  for (bool isSplit : {false, true}) {
    SCOPED_TRACE(isSplit);
    ResetPools();
    // Must come before the spawn, since the emitter gets its full or split update function there.
    SetSplit(isSplit);
    EffectEmitter* e = SpawnGroundFlashEmitter(kFlashAt);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->update, isSplit ? UpdateGroundFlashEmitterSplit : UpdateGroundFlashEmitter);
    // The emitter's height comes from the ground under the point, 30 above it, and not from the y
    // passed in.
    EXPECT_FLOAT_EQ(GetEmitterPoint(e, 0).y, GetGroundHeight(kFlashAt) - 30);
    std::map<int, std::string> orders;
    const auto ticks = RunFlash(e, &orders);
    const auto& want = isSplit ? split : full;
    // Equal sizes, together with the lookup of each tick below, prove that both maps hold the same
    // ticks.
    ASSERT_EQ(ticks.size(), want.size());
    for (const auto& [t, got] : ticks) {
      SCOPED_TRACE(t);
      ASSERT_TRUE(want.count(t));
      EXPECT_EQ(got, want.at(t));
      // Rings, streaks, embers, columns, orbit puffs: never a letter before an earlier kind.
      const std::string rank = "RSECO";
      for (std::size_t i = 1; i < orders[t].size(); ++i)
        EXPECT_LE(rank.find(orders[t][i - 1]), rank.find(orders[t][i])) << orders[t];
    }
  }
}

TEST_F(GroundFlash, TheSpritesRiseShrinkAndFadeOverTheirLives) {
  // The 800 ring of tick 1: lifted 10, shrinks to about 17 % while rising 125 in 25 updates.
  EffectObject* ring = SpawnRisingGroundRing(kFlashAt, 800, 10);
  ASSERT_NE(ring, nullptr);
  EXPECT_FLOAT_EQ(ring->centre.y, kFlashAt.y - 10);
  EXPECT_EQ(ring->rotationMode, 4u);
  EXPECT_FLOAT_EQ(ring->rotation.x, 1.5707963f);
  EXPECT_TRUE(ring->flags & kEffectGuardBandTest);
  // The ring climbs 5 on each of these 25 updates; the 26th, below, only has to end it.
  for (int i = 0; i < 25; ++i) ring->update(ring);
  ASSERT_NE(ring->header.state, kEffectFinished);
  EXPECT_NEAR(ring->scale.x, 0.17f, 0.01f);
  EXPECT_FLOAT_EQ(ring->centre.y, kFlashAt.y - 10 - 125);
  ring->update(ring);
  EXPECT_EQ(ring->header.state, kEffectFinished);

  // Streaks and columns: 25 updates of rising 15 and fading 5.
  for (EffectObject* s : {SpawnGroundFlashStreak(kFlashAt), SpawnFlashColumn(kFlashAt)}) {
    ASSERT_NE(s, nullptr);
    const float y = s->centre.y;
    // The 26th call kills without moving the sprite, so the climb is 25 steps of 15, or 375.
    EXPECT_EQ(CallsUntilKilled(s), 26);
    EXPECT_FLOAT_EQ(s->centre.y, y - 25 * 15);
  }

  // An orbit puff peaks at 115 and lasts 28 updates, closing in on its centre.
  EffectObject* puff = SpawnFlashOrbitPuff(kFlashAt);
  ASSERT_NE(puff, nullptr);
  const float dx = puff->centre.x - kFlashAt.x, dz = puff->centre.z - kFlashAt.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 250, 0.01);
  EXPECT_EQ(puff->alpha, 0u);
  int peak = 0, updates = 0;
  while (puff->header.state != kEffectFinished && updates < 100) {
    puff->update(puff);
    // Only updates the puff survives are counted: 28 here, with the 29th call ending it.
    if (puff->header.state != kEffectFinished) ++updates;
    peak = std::max<int>(peak, puff->alpha);
  }
  EXPECT_EQ(peak, 115);
  EXPECT_EQ(updates, 28);
  // The radius falls to nine tenths on each of the 28 updates, from 250 to about 13.1, and the
  // killing call leaves it alone.
  EXPECT_NEAR(puff->work[kSpriteWordRadius].f, 250 * std::pow(0.9f, 28), 0.01);

  // Embers live 300 ticks at full alpha, drifting 3.5..7 a tick and accelerating upward.
  for (int i = 0; i < 20; ++i) {
    // The starting velocity is random, so the bounds are tried on twenty embers.
    EffectObject* ember = SpawnRisingEmber(kFlashAt);
    ASSERT_NE(ember, nullptr);
    const Vec4 v = GetEffectSpriteVelocity(ember);
    // The start is level, so the climb of more than 1000 checked below comes from the acceleration
    // alone.
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_GE(Length(v), 3.5f - 1e-3f);
    EXPECT_LE(Length(v), 7.0f + 1e-3f);
    const float y = ember->centre.y;
    for (int k = 0; k < 300; ++k) ember->update(ember);
    ASSERT_NE(ember->header.state, kEffectFinished);
    EXPECT_EQ(ember->alpha, 128u);
    EXPECT_LT(ember->centre.y, y - 1000);
    ember->update(ember);
    EXPECT_EQ(ember->header.state, kEffectFinished);
  }
}

TEST_F(GroundFlash, TheGlowTrailShedsPuffsWhileItsAnchorIsFresh) {
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  UpdateEffectAnchor(anchor, kFlashAt);
  SpawnGlowEmitterProjectile(anchor, kFlashAt);
  // The emitter is fetched from pool 3, which must hold just this one.
  const auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EffectEmitter* e = emitters[0];
  EXPECT_EQ(GetEmitterVariant(e), anchor);
  const float size = e->work[kGlowTrailWordSize].f;
  EXPECT_GE(size, 0.7f);
  EXPECT_LE(size, 1.0f);
  constexpr int kTicks = 400;
  int puffs = 0;
  for (int i = 0; i < kTicks; ++i) {
    // Refreshed before each step, so the anchor cannot go stale while the puffs are counted.
    UpdateEffectAnchor(anchor, kFlashAt);
    const std::size_t before = Count(2, UpdateGlowTrailPuff);
    e->update(e);
    const auto now = Sprites(2, UpdateGlowTrailPuff);
    puffs += static_cast<int>(now.size() - before);
    // A tick may shed no puff, so the look of a fresh one is checked only if the first tick made
    // one.
    if (i == 0 && !now.empty()) {
      EffectObject* p = now.back();
      EXPECT_FLOAT_EQ(GetEffectSpriteWidth(p), size * 100);
      EXPECT_EQ(p->alpha, 200u);
      EXPECT_EQ(GetEffectAlphaStep(p), 50);
    }
  }
  // About 340 puffs in 400 ticks, give or take 20.
  EXPECT_NEAR(static_cast<double>(puffs) / kTicks, 0.85, 0.05);
  // The tick counter starts at 1, hence one more than the number of calls.
  EXPECT_EQ(GetEmitterTick(e), kTicks + 1);

  EffectObject* p = SpawnGlowTrailPuff(kFlashAt, 100, 12, 200);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CallsUntilKilled(p), 5) << "four updates, killed by the fifth";

  // The owner stops refreshing: the emitter ends once the anchor turns stale.
  int calls = 0;
  // Ageing without a refresh stands for an owner that has gone; the limit of 10 keeps a failure
  // from looping for ever.
  while (e->header.state != kEffectFinished && calls < 10) {
    AgeEffectAnchors();
    e->update(e);
    ++calls;
  }
  EXPECT_EQ(e->header.state, kEffectFinished);
  EXPECT_LE(calls, 3);
}

}  // namespace
}  // namespace catalogue_testing
