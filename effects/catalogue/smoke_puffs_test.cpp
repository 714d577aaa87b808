/*
 * Spawns each kind of puff at one fixed point, then calls its update by hand and checks the size,
 * alpha, path and number of calls it lives for. A table test covers the plain cases, and the tests
 * after it follow single sprites step by step where the motion or fade has a turning point. The
 * last test makes many calls to each chance wrapper and counts the sprites left in the pool.
 * Calling an update directly moves that sprite alone, while UpdateEffectObjects runs the pools.
 */
#include "effects/catalogue/smoke_puffs.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/core/effect_spawners.h"

namespace catalogue_testing {
namespace {

using SmokePuffs = CatalogueTest;
// Up is negative y, so a smaller centre.y means higher: a sprite raised by 50 starts at -90.
const Vec4 kPuffAt{10, -40, 1500, 1};

TEST_F(SmokePuffs, LooksByTheirRows) {
  // The steps fit a whole-number division of the start alpha by the steps of the fade: 80 over 30
  // gives 2, 100 over 20 gives 5, and the quick puff's 100 over 4 gives 25. Dividing drops the
  // rest, so 64 over 30 is also 2 and the sprite still has alpha 4 after 30 steps.
  struct Row {
    const char* name;
    std::function<EffectObject*()> spawn;
    int pool;
    float width, height;  // 0: drawn
    int alpha, step, blend;
    int calls;  // calls of its update up to the one that kills it
  } rows[] = {
      {"streak", [] { return SpawnRisingStreak(kPuffAt); }, 2, 3, 200, 128, 0, 1, 31},
      {"column", [] { return SpawnStreakColumn(kPuffAt); }, 2, 30, 30, 32, 0, 1, 31},
      {"drifting", [] { return SpawnDriftingSmoke(kPuffAt); }, 2, 50, 50, 80, 2, 1, 31},
      {"glow", [] { return SpawnRisingGlow(kPuffAt); }, 2, 0, 0, 80, 0, 2, 31},
      {"mist", [] { return SpawnRisingMist(kPuffAt); }, 2, 30, 60, 56, 0, 1, 31},
      {"drift puff", [] { return SpawnDriftPuff(kPuffAt, 70, 12, 80); }, 2, 70, 70, 80, 2, 1, 31},
      {"tinted", [] { return SpawnTintedPuff(kPuffAt, 60, 2, 90); }, 2, 60, 60, 90, 3, 2, 31},
      {"blue", [] { return SpawnBlueTintPuff(kPuffAt, 70, 19, 35); }, 2, 70, 70, 35, 1, 2, 31},
      {"quick", [] { return SpawnQuickPuff(kPuffAt, 40, 14, 100); }, 2, 40, 40, 100, 25, 1, 5},
      {"big", [] { return SpawnBigSmoke(kPuffAt, 14); }, 2, 0, 0, 128, 0, 1, 31},
      {"tall", [] { return SpawnTallSmoke(kPuffAt, 14, 100); }, 2, 0, 0, 100, 5, 1, 21},
      {"lingering", [] { return SpawnLingeringPuff(kPuffAt, 30, 2, 64); }, 2, 30, 30, 64, 2, 1, 31},
      {"dark", [] { return SpawnDarkSmoke(kPuffAt); }, 2, 25, 25, 128, 6, 2, 21},
      {"scatter", [] { return SpawnScatterSmoke(kPuffAt); }, 1, 0, 0, 0, 0, 1, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EffectObject* s = r.spawn();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.kind, r.pool);
    if (r.width != 0) {
      EXPECT_FLOAT_EQ(GetEffectSpriteWidth(s), r.width);
    }
    if (r.height != 0) {
      EXPECT_FLOAT_EQ(GetEffectSpriteHeight(s), r.height);
    }
    EXPECT_EQ(s->alpha, r.alpha);
    // A 0 in the row means the step is not compared; it does not claim that the sprite has a step
    // of 0.
    if (r.step) {
      EXPECT_EQ(GetEffectAlphaStep(s), r.step);
    }
    EXPECT_EQ(s->blendKind, r.blend);
    EXPECT_EQ(s->flags & kEffectFogged, kEffectFogged);
    // This must stay the last check of a row, because it runs the sprite to its end and so changes
    // the alpha compared above.
    EXPECT_EQ(CallsUntilKilled(s), r.calls);
  }
  // The drawn sizes keep their proportions.
  EffectObject* glow = SpawnRisingGlow(kPuffAt);
  EXPECT_FLOAT_EQ(GetEffectSpriteHeight(glow), 1.5f * GetEffectSpriteWidth(glow));
  // The countdown word follows from the drawn width: a glow 50 wide is 75 high and must hold 3 *
  // 20 / 40 = 1.5.
  EXPECT_NEAR(glow->work[kSpriteWordAngle].f, 3 * (GetEffectSpriteWidth(glow) - 30) / 40, 1e-5f);
  EffectObject* tall = SpawnTallSmoke(kPuffAt, 14, 100);
  EXPECT_FLOAT_EQ(GetEffectSpriteHeight(tall), 2 * GetEffectSpriteWidth(tall));
  // With the height twice the width, these bounds put the drawn width from 120 up to, but not
  // including, 170.
  EXPECT_GE(GetEffectSpriteHeight(tall), 240.0f);
  EXPECT_LT(GetEffectSpriteHeight(tall), 340.0f);
}

TEST_F(SmokePuffs, StreakColumnShedsAStreakAtAges10_20And30) {
  EffectObject* column = SpawnStreakColumn(kPuffAt);
  std::vector<int> shedAt;
  for (int call = 1; column->header.state != kEffectFinished && call < 40; ++call) {
    // Counting before and after the column's own update ties each new streak to the call that shed
    // it. The shed streaks are not updated in this loop, so they still stand at their spawn points
    // for the position checks below.
    const std::size_t before = Count(2, UpdateRisingStreak);
    column->update(column);
    if (Count(2, UpdateRisingStreak) > before) shedAt.push_back(call);
  }
  EXPECT_EQ(shedAt, (std::vector<int>{10, 20, 30}));
  for (EffectObject* s : Sprites(2, UpdateRisingStreak)) {
    EXPECT_NEAR(Length({s->centre.x - kPuffAt.x, 0, s->centre.z - kPuffAt.z, 0}), 30, 1e-3f);
    EXPECT_FLOAT_EQ(s->centre.y, kPuffAt.y - 100) << "raised 50 above the column, itself 50 up";
  }
}

TEST_F(SmokePuffs, RisingSmokeFadesInAndOutAndNeverGoesToInfinity) {
  // f = 0: a countdown of 30 is killed in its first step, unseen.
  EffectObject* s = SpawnRisingSmoke(kPuffAt);
  EXPECT_EQ(s->draw, DrawEffectSpriteBillboard);
  EXPECT_GE(s->work[kSpriteWordAngle].f, 30.0f);
  EXPECT_LE(s->work[kSpriteWordAngle].f, 60.0f);
  // The spawner draws this countdown at random between 30 and 60; writing it makes the number of
  // steps exact.
  s->work[kSpriteWordAngle].f = 30;
  UpdateEffectObjects();
  EXPECT_EQ(s->header.state, kEffectFinished);
  DrawEffectObjects(0, 0);
  EXPECT_TRUE(effects_testing::g_drawn.empty());

  // From 60: in to 60 over 30 steps, out by 2, killed where the countdown reaches 0.
  EffectObject* t = SpawnRisingSmoke(kPuffAt);
  t->work[kSpriteWordAngle].f = 60;
  for (int k = 0; k < 30; ++k) t->update(t);
  EXPECT_EQ(t->alpha, 60u);
  float lastY = t->centre.y;
  // The 30 fade-in calls above are already counted, so the total at the end covers the whole life.
  int calls = 30;
  while (t->header.state != kEffectFinished && calls < 100) {
    t->update(t);
    ++calls;
    // Checked on every step, the killing one included, because the countdown is 0 there and the
    // position must still be finite.
    ASSERT_TRUE(Finite(t->centre));
    if (t->header.state != kEffectFinished) {
      EXPECT_LT(t->centre.y, lastY) << "rises every step";
      lastY = t->centre.y;
    }
  }
  EXPECT_EQ(calls, 60);
  EXPECT_EQ(t->work[kSpriteWordAngle].f, 0.0f);
  EXPECT_EQ(t->centre.y, lastY) << "the last step does not rise";
}

TEST_F(SmokePuffs, RisingWispStaysFiniteWhereItsCountdownReachesZero) {
  EffectObject* s = SpawnRisingWisp(kPuffAt, 4, 0);  // countdown exactly 30
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->work[kSpriteWordAngle].f, 30.0f);
  EXPECT_EQ(s->scale.x, 10.5f);
  EXPECT_EQ(s->draw, DrawEffectSpriteBillboard);
  // The wisp starts on a circle of radius 15 round the point, at whatever angle was drawn, so only
  // the horizontal distance can be tested.
  EXPECT_NEAR(Length({s->centre.x - kPuffAt.x, 0, s->centre.z - kPuffAt.z, 0}), 15, 1e-3f);
  EXPECT_EQ(s->blocks[0][0].colour[0][2], 128u);
  int calls = 0;
  while (s->header.state != kEffectFinished && calls < 100) {
    s->update(s);
    ++calls;
    ASSERT_TRUE(Finite(s->centre));
    if (calls == 26) {
      EXPECT_EQ(s->alpha, 0u) << "transparent within 26 steps";
    }
  }
  EXPECT_EQ(calls, 32) << "t runs 29 .. -1, then the kill";
  // The first 31 calls each shrink the sprite by 0.02, from 10.5 to 9.88; the 32nd only kills it.
  EXPECT_NEAR(s->scale.x, 10.5f - 0.02f * 31, 1e-4f);
}

TEST_F(SmokePuffs, PuffFadesByTheirOwnSteps) {
  EffectObject* drift = SpawnDriftPuff(kPuffAt, 50, 12, 20);
  // An alpha of 20 over 30 steps divides to 0, so this puff keeps its alpha for 30 calls and then
  // ends at once on the 31st.
  EXPECT_EQ(GetEffectAlphaStep(drift), 0);
  for (int k = 0; k < 30; ++k) {
    drift->update(drift);
    EXPECT_EQ(drift->alpha, 20u);
  }
  drift->update(drift);
  EXPECT_EQ(drift->header.state, kEffectFinished);

  EffectObject* quick = SpawnQuickPuff(kPuffAt, 50, 14, 200);
  std::vector<int> alphas;
  while (quick->header.state != kEffectFinished) {
    quick->update(quick);
    alphas.push_back(quick->alpha);
  }
  // The step is 200 / 4 = 50. The fourth call brings the alpha to 0 and the fifth kills the
  // sprite; its alpha is logged too, which gives the second 0.
  EXPECT_EQ(alphas, (std::vector<int>{150, 100, 50, 0, 0}));
}

TEST_F(SmokePuffs, PuffHopsRiseStopAndFallBackUntilTheirAnimationWraps) {
  std::set<int> hopDelays, bigDelays;
  // Sixteen spawns are enough to expect both random delays of the small hop to turn up, while the
  // big hop must give the same one each time.
  for (int i = 0; i < 16; ++i) {
    EffectObject* hop = SpawnPuffHop(kPuffAt);
    hopDelays.insert(hop->frameDelay);
    EXPECT_EQ(hop->work[kSpriteWordAngle].f, -3.0f);
    EXPECT_LE(hop->centre.y, kPuffAt.y);
    // The start is raised by a random amount of at most 38.
    EXPECT_GE(hop->centre.y, kPuffAt.y - 38);
    EffectObject* big = SpawnBigPuffHop(kPuffAt);
    bigDelays.insert(big->frameDelay);
  }
  EXPECT_EQ(hopDelays, (std::set<int>{1, 2}));
  EXPECT_EQ(bigDelays, std::set<int>{1}) << "rand / 32768 is always 0";

  EffectObject* big = SpawnBigPuffHop(kPuffAt);
  const float y0 = big->centre.y;
  float top = y0;
  int calls = 0;
  while (big->header.state != kEffectFinished && calls < 100) {
    big->update(big);
    ++calls;
    top = std::min(top, big->centre.y);
  }
  // A frame delay of 1 holds each frame for two ticks, so the length of the animation, not the
  // height reached, sets the lifetime.
  EXPECT_EQ(calls, 32) << "16 frames, two ticks each";
  EXPECT_LT(top, y0 - 80);
  EXPECT_GT(big->centre.y, top) << "it came back down";
}

TEST_F(SmokePuffs, TintedSplashPuffTakesTheGroundTint) {
  SetGroundTint(128, 128, 128);
  EffectObject* plain = SpawnTintedSplashPuff(kPuffAt);
  EXPECT_EQ(plain->blocks[0][0].colour[1][0], 128u);
  EXPECT_EQ(plain->alpha, 32u);
  // Three different channel values would show a swapped order, which the equal 128s above cannot.
  // The two spawns are also read at different blocks and corners.
  SetGroundTint(90, 60, 30);
  EffectObject* s = SpawnTintedSplashPuff(kPuffAt);
  EXPECT_EQ(s->blocks[1][1].colour[2][0], 90u);
  EXPECT_EQ(s->blocks[1][1].colour[2][1], 60u);
  EXPECT_EQ(s->blocks[1][1].colour[2][2], 30u);
  EXPECT_EQ(s->blocks[1][1].colour[2][3], 32u);
  EXPECT_EQ(s->work[kSpriteWordAngle].f, -3.0f);
}

TEST_F(SmokePuffs, ScatterSmokeFliesOutSwellsAndFades) {
  EffectObject* s = SpawnScatterSmoke(kPuffAt);
  // Kept as the game has it: the cosine goes to x and y alike.
  EXPECT_NEAR(s->centre.x - kPuffAt.x, s->centre.y - kPuffAt.y, 1e-3f);
  const Vec4 v = GetEffectSpriteVelocity(s);
  EXPECT_LE(v.y, 0.0f);
  const Vec4 c0 = s->centre;
  std::vector<int> alphas;
  Vec4 at5{};
  for (int step = 1; step <= 19; ++step) {
    s->update(s);
    alphas.push_back(s->alpha);
    if (step == 5) at5 = s->centre;
  }
  // From 55 at step 11 to 7 at step 19 the alpha falls by 6 a step. The list counts from 0, so
  // index 10 is step 11.
  EXPECT_EQ(alphas[10], 55) << "step 11";
  EXPECT_EQ(alphas[18], 7) << "step 19";
  EXPECT_NEAR(at5.x, c0.x + 5 * v.x, 1e-3f);
  EXPECT_NEAR(s->centre.x, at5.x, 1e-6f) << "moves for five steps only";
  // Only five steps apply the velocity, but the sprite rises by a further 190 over the 19 steps,
  // which is 10 a step.
  EXPECT_NEAR(s->centre.y, c0.y + 5 * v.y - 190, 1e-3f);
  // The swelling covers 14 of the 19 steps, which takes the scale from 1 to 1.525.
  EXPECT_NEAR(s->scale.y, 1 + 14 * 0.0375f, 1e-4f);
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);
}

TEST_F(SmokePuffs, ChanceWrappersDensitiesFullAndSplit) {
  struct Case {
    const char* name;
    void (*spawn)(const Vec4&);
    EffectObjectUpdate update;
    double full, split;
  } cases[] = {
      {"streak column", SpawnStreakColumnChance, UpdateStreakColumn, 0.25, 0.125},
      {"rising smoke", SpawnRisingSmokeChance, UpdateRisingSmoke, 0.25, 0.05},
      {"mist", SpawnAmbientMistChance, UpdateRisingMist, 0.3, 0.3},
      {"mist's hop", SpawnAmbientMistChance, UpdatePuffHop, 0.1, 0.1},
      {"glow", SpawnAmbientGlowChance, UpdateRisingGlow, 0.1, 0.1},
  };
  constexpr int kCalls = 1000;
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? " split" : " full"));
      // Emptying the pools before each run makes the count belong to this case and mode alone.
      // Nothing is updated in between, so no sprite ends before it is counted; the pool must have
      // room for them all, about 400 for the mist and its hops.
      ResetPools();
      SetSplit(split);
      for (int i = 0; i < kCalls; ++i) c.spawn(kPuffAt);
      const double density = static_cast<double>(Count(2, c.update)) / kCalls;
      // For 1000 draws at 0.25 the standard deviation is about 0.014, so this tolerance is some
      // two and a half of them.
      EXPECT_NEAR(density, split ? c.split : c.full, 0.035);
    }
  }
  // The rising smoke starts 50 up, 25 out.
  for (EffectObject* s : Sprites(2, UpdateRisingSmoke)) {
    EXPECT_FLOAT_EQ(s->centre.y, kPuffAt.y - 50);
    EXPECT_NEAR(Length({s->centre.x - kPuffAt.x, 0, s->centre.z - kPuffAt.z, 0}), 25, 1e-3f);
  }
}

}  // namespace
}  // namespace catalogue_testing
