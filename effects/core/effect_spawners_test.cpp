/*
 * Checks the shared sprite and emitter spawners by making effects from small constant rows,
 * stepping them with UpdateEffectObjects, drawing them with DrawEffectObjects and comparing the
 * record fields with hand-worked values. Tests of random rows first record the generator's next
 * numbers with FreshDraws, which rewinds the seed, so the spawner then consumes the very same
 * numbers. Emitter callbacks report through g_emitterSpawns, and drawn sprites are read from
 * g_drawn. A few tests skip the pools and call UpdateEffectSprite on a local record to check one
 * motion rule at a time.
 */
#include "effects/core/effect_spawners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "effects/core/effects_test_fixture.h"

namespace effects_testing {
namespace {

// --- families of the tests, written the way the catalogue writes its own.

constexpr EffectSpriteMotion kShortLife{.life = 3};
// A family holds a bare update function, so each motion row is tied to UpdateEffectSprite by a
// small function of its own.
void UpdateShortLife(EffectObject* s) { UpdateEffectSprite(s, kShortLife); }
constexpr EffectSpriteFamily kPlainSpark{
    .atlasId = 46, .width = {10, 0}, .height = {10, 0}, .update = UpdateShortLife};
// Gives up at the first failed spawn, so a full pool costs one attempt, not four.
void SpawnFourSparks(const Vec4& origin) {
  for (int i = 0; i < 4; ++i)
    if (!SpawnEffectSprite(kPlainSpark, origin)) return;
}

// The sprite follows an anchor and ends once that anchor is no longer refreshed. The anchor's
// index is not part of the row; the test writes it into the sprite's work words.
constexpr EffectSpriteMotion kFollower{.end = EffectEndRule::AnchorStale};
void UpdateFollower(EffectObject* s) { UpdateEffectSprite(s, kFollower); }
constexpr EffectSpriteFamily kFollowerFamily{
    .atlasId = 46, .width = {10, 0}, .height = {10, 0}, .update = UpdateFollower};

// Every random step of the shared spawner at once.
constexpr EffectSpriteFamily kBusyFamily{.pool = 1,
                                         .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                         .atlasId = 12,
                                         .alpha = 0,
                                         .width = {20, 10},
                                         .colour = {200, 100, 50, 90},
                                         .jitter = 100,
                                         .startFrame = EffectStartFrame::Random,
                                         .roll = {0, 0.3455752f},
                                         .blendKind = 2,
                                         .velocity = EffectVelocityKind::RandomDirection,
                                         .speed = {4, 2}};

// Lift is added to the ground height, and negative y is up, so -20 puts the centre 20 above the
// ground.
constexpr EffectSpriteFamily kGroundPuff{
    .flags = kSpawnOnGround, .atlasId = 46, .width = {10, 0}, .height = {30, 0}, .lift = -20};

// An emitter: two sprites at tick 1 (one in split screen), one at tick 3, then done.
int g_emitterSpawns = 0;
void SpawnFromEmitter(EffectEmitter* e) {
  ++g_emitterSpawns;
  EffectObject* s = SpawnEffectSprite(kPlainSpark, GetEmitterPoint(e, 0));
  (void)s;
}
constexpr EffectEmitterStep kBurstSteps[] = {{1, SpawnFromEmitter, 2, 1},
                                             {3, SpawnFromEmitter, 1, 1}};
// The 2 is the number of steps and the 4 is the tick on which the emitter finishes, one tick after
// its last spawn.
constexpr EffectEmitterSchedule kBurstSchedule{kBurstSteps, 2, 4};
void UpdateBurstEmitter(EffectEmitter* e) { RunEffectEmitterSchedule(e, kBurstSchedule); }

// Seeds twice: once to record the numbers, once to rewind, so the caller's next GameRand returns
// v[0]. Asking for one number more than the code under test should consume lets a test check the
// exact count: after seven draws the next number must be v[7].
std::vector<int> FreshDraws(std::uint32_t seed, int n) {
  GameSrand(seed);
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(GameRand());
  GameSrand(seed);
  return v;
}

class EffectSpawners : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    g_emitterSpawns = 0;
  }
  void TearDown() override {
    // One test turns on split screen, which changes emitter counts, so the flags are cleared
    // before the next test can see them.
    g_BattleFlags = 0;
    EffectsTest::TearDown();
  }
};

TEST_F(EffectSpawners, AFullPoolMakesASpawnerOfFourMakeNoneAndDrawNothing) {
  // Takes records from pool 2 until none is left, so the spawn below has nowhere to go.
  while (AllocEffectObject(2)) {
  }
  const std::vector<int> fresh = FreshDraws(3, 1);
  SpawnFourSparks({0, 0, 1000, 1});
  EXPECT_EQ(CountEffectRecords(2), kEffectPoolSlots[2]);
  EXPECT_EQ(GameRand(), fresh[0]) << "no draw was taken";
}

TEST_F(EffectSpawners, ASpriteOfLifeNIsUpdatedNTimesAndKilledOnTheNext) {
  EffectObject* s = SpawnEffectSprite(kPlainSpark, {0, 0, 1000, 1});
  ASSERT_NE(s, nullptr);
  std::vector<int> ages;
  int drawnTicks = 0;
  // A sprite starts at age 1, and each update that keeps it alive adds one, so three updates
  // record 2, 3 and 4. The fourth only marks it finished, which is why age stays at 4. The limit
  // of six ticks stops the loop if the sprite never ends.
  for (int tick = 0; tick < 6 && s->header.state != kEffectFree; ++tick) {
    UpdateEffectObjects();
    if (s->header.state == kEffectFinished || s->header.state == kEffectFree) break;
    ages.push_back(s->age);
    // Emptied each tick so that a draw from an earlier tick cannot be counted again.
    g_drawn.clear();
    DrawEffectObjects(0, 0);
    drawnTicks += !g_drawn.empty();
  }
  EXPECT_EQ(ages, (std::vector<int>{2, 3, 4}));  // life 3: updated three times
  EXPECT_EQ(drawnTicks, 3);
  EXPECT_EQ(s->age, 4u);
  EXPECT_EQ(s->header.state, kEffectFinished);
}

TEST_F(EffectSpawners, AnOwnerThatStopsRefreshingEndsItsEffectWithinTwoTicks) {
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  EffectObject* s = SpawnEffectSprite(kFollowerFamily, {0, 0, 1000, 1});
  // Has to be in place before the first update, because the follower's end rule and position
  // depend on it.
  s->work[kSpriteWordAnchor].u = static_cast<std::uint32_t>(anchor);
  for (int tick = 1; tick <= 3; ++tick) {
    // The owner refreshes before the walk, so the sprite takes this tick's position and not the
    // previous one.
    UpdateEffectAnchor(anchor, {float(tick), 0, 1000, 1});  // the owner's tick
    UpdateEffectObjects();
    EXPECT_EQ(s->header.state, kEffectLive);
    EXPECT_EQ(s->centre.x, float(tick));
  }
  int ticks = 0;
  // From here the anchor is no longer refreshed. The cap of ten only keeps a sprite that never
  // ends from hanging the test.
  while (s->header.state == kEffectLive && ticks < 10) {
    UpdateEffectObjects();
    ++ticks;
  }
  EXPECT_LE(ticks, 2);
  EXPECT_EQ(s->header.state, kEffectFinished);
  UpdateEffectObjects();
  UpdateEffectObjects();
  EXPECT_EQ(g_EffectAnchors[anchor].age, 0u) << "the anchor is free two ticks later";
}

TEST_F(EffectSpawners, ASpawnDuringTheDrawPassWaitsForTheNextWalk) {
  EffectObject* s = SpawnEffectSprite(kPlainSpark, {0, 0, 1000, 1});
  // A new record is skipped by the draw pass; the first update walk makes it live, and only then
  // does it reach g_drawn.
  EXPECT_EQ(s->header.state, kEffectNew);
  DrawEffectObjects(0, 0);
  EXPECT_TRUE(g_drawn.empty());
  UpdateEffectObjects();
  DrawEffectObjects(0, 0);
  EXPECT_EQ(g_drawn, (std::vector<const EffectObject*>{s}));
}

TEST_F(EffectSpawners, TheSharedSpawnerDrawsExactlyWhatItsRowAsksForInOrder) {
  const std::vector<int> r = FreshDraws(11, 8);
  const Vec4 origin{100, -50, 2000, 1};
  EffectObject* s = SpawnEffectSprite(kBusyFamily, origin);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GameRand(), r[7]) << "seven draws: jitter, size, frame, roll, turn, half-turn, speed";
  // The factor is two pi over 32767, so r[0] picks an angle on a full circle. Jitter is the radius
  // of that circle in the x and z plane, which is why y stays equal to the origin's.
  const float a = static_cast<float>(r[0]) * 0.00019175345f;
  EXPECT_FLOAT_EQ(s->centre.x, origin.x + std::cos(a) * 100);
  EXPECT_FLOAT_EQ(s->centre.z, origin.z + std::sin(a) * 100);
  EXPECT_EQ(s->centre.y, origin.y);
  // The size lies between 20 and 30. The square flag reuses the width as the height, so no second
  // number is drawn for it.
  const float width = 20 + static_cast<float>(r[1]) / 32767 * 10;
  EXPECT_FLOAT_EQ(GetEffectSpriteWidth(s), width);
  EXPECT_FLOAT_EQ(GetEffectSpriteHeight(s), width);
  EXPECT_EQ(s->frame, r[2] * 16 / 32768);
  EXPECT_FLOAT_EQ(s->rotation.z, static_cast<float>(r[3]) / 32767 * 0.3455752f);
  const Vec4 v = GetEffectSpriteVelocity(s);
  // r[4] and r[5] went into the two direction angles, so the speed, between 4 and 6, comes from
  // r[6].
  const float speed = 4 + static_cast<float>(r[6]) / 32767 * 2;
  EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), speed, 1e-4f);
  EXPECT_LE(v.y, 0.0f) << "the half-turn points up (negative y)";
  EXPECT_EQ(s->header.kind, 1u);
  EXPECT_EQ(s->flags & kEffectFogged, kEffectFogged);
  EXPECT_EQ(s->blendKind, 2u);
  // The row's own alpha is 0; the tint's fourth value, 90, replaces it. The next check reads the
  // green byte in the second block set, showing that the tint reaches more than the first block.
  EXPECT_EQ(s->alpha, 90u);
  EXPECT_EQ(s->blocks[1][0].colour[2][1], 100u);

  // A plain row draws nothing at all.
  const std::vector<int> q = FreshDraws(12, 1);
  SpawnEffectSprite(kPlainSpark, origin);
  EXPECT_EQ(GameRand(), q[0]);
}

TEST_F(EffectSpawners, GroundSpawnsStandOnTheGroundLifted) {
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(2, 2, -300.0f));
  // The given y of -1000 is dropped: ground at -300 plus a lift of -20 gives -320.
  EffectObject* s = SpawnEffectSprite(kGroundPuff, {5, -1000, 6, 1});
  EXPECT_EQ(s->centre.y, -320.0f);
  EXPECT_EQ(s->centre.x, 5.0f);
  EXPECT_EQ(GetEffectSpriteHeight(s), 30.0f);
}

TEST_F(EffectSpawners, FadesAreByteArithmeticThatWraps) {
  // Alpha wraps modulo 256, so a step of 249 acts as -7. Worked through: 255 - 4 * 63 = 3; 100 +
  // 249 = 349, stored as 93; 10 goes to 3 and then to 252.
  struct Case {
    int start;
    std::int16_t step;
    int ticks;
    int alpha;
  } cases[] = {{255, -63, 4, 3}, {100, 249, 1, 93}, {10, 249, 2, 252}};
  for (const Case& c : cases) {
    EffectObject s{};
    InitEffectSprite(&s, {}, 1, 1, 46, c.start);
    const EffectSpriteMotion m{.life = 100, .fade = c.step};
    for (int t = 0; t < c.ticks; ++t) UpdateEffectSprite(&s, m);
    EXPECT_EQ(s.alpha, c.alpha) << c.start << " " << c.step;
  }
  // The faded rule ends a sprite once its alpha is below the step.
  EffectObject* s = SpawnEffectSprite(kPlainSpark, {0, 0, 1000, 1});
  // With a step of -7, alpha goes 20, 13, 6. The third call finds 6 below 7 and ends the sprite.
  s->alpha = 20;
  const EffectSpriteMotion fading{.end = EffectEndRule::Faded, .fade = -7};
  EXPECT_TRUE(UpdateEffectSprite(s, fading));
  EXPECT_TRUE(UpdateEffectSprite(s, fading));
  EXPECT_EQ(s->alpha, 6u);
  EXPECT_FALSE(UpdateEffectSprite(s, fading));
  EXPECT_EQ(s->header.state, kEffectFinished);
}

TEST_F(EffectSpawners, MotionSpinGrowthAndAnimationFollowTheRow) {
  EffectObject s{};
  InitEffectSprite(&s, {0, 0, 0, 1}, 1, 1, 18, 128);  // frames 8..12
  SetEffectSpriteVelocity(&s, {1, 2, 3, 0});
  s.rotation.z = 3.0f;
  const EffectSpriteMotion m{.life = 100,
                             .rise = -1,
                             .moves = true,
                             .gravity = 0.5f,
                             .damping = 0.5f,
                             .spin = 0.5f,
                             .wrapSpin = true,
                             .growth = {0.1f, 0.2f, 0, 1},
                             .animate = true};
  // The move uses the old velocity, giving y = 2 - 1 with the rise added; gravity and then damping
  // change the velocity afterwards, to (2 + 0.5) * 0.5 = 1.25. The roll passes pi at 3.5 and wraps
  // by a full turn.
  UpdateEffectSprite(&s, m);
  EXPECT_FLOAT_EQ(s.centre.x, 1);
  EXPECT_FLOAT_EQ(s.centre.y, 2 - 1);
  const Vec4 v = GetEffectSpriteVelocity(&s);
  EXPECT_FLOAT_EQ(v.y, (2 + 0.5f) * 0.5f);
  EXPECT_FLOAT_EQ(v.x, 0.5f);
  EXPECT_NEAR(s.rotation.z, 3.5f - 2 * kPi, 1e-5f);
  EXPECT_FLOAT_EQ(s.scale.y, 1.2f);
  EXPECT_EQ(s.frame, 9u);
  EXPECT_EQ(s.age, 2u);
}

TEST_F(EffectSpawners, RaiseProportionDelayAndWordOneDrawInTheirPlaces) {
  constexpr EffectSpriteFamily hop{.atlasId = 32,  // frames 0..16
                                   .width = {20, 10},
                                   .jitter = 6,
                                   .roll = {0, 1},
                                   .frameDelay = 1,
                                   .raise = {0, 38},
                                   .aspect = 1.5f,
                                   .alphaStep = 9,
                                   .frameDelayDivisor = 16384,
                                   .wordOne = {30, 30}};
  const std::vector<int> r = FreshDraws(5, 7);
  EffectObject* s = SpawnEffectSprite(hop, {0, 0, 1000, 1});
  EXPECT_EQ(GameRand(), r[6]) << "jitter, raise, width, roll, delay, word 1";
  EXPECT_FLOAT_EQ(s->centre.y, -static_cast<float>(r[1]) / 32767 * 38);
  // The aspect derives the height from the drawn width, so the height takes no number of its own.
  const float width = 20 + static_cast<float>(r[2]) / 32767 * 10;
  EXPECT_FLOAT_EQ(GetEffectSpriteHeight(s), 1.5f * width);
  EXPECT_FLOAT_EQ(s->rotation.z, static_cast<float>(r[3]) / 32767);
  // Integer division by 16384 yields 0 or 1, so the delay is 1 or 2.
  EXPECT_EQ(s->frameDelay, 1 + r[4] / 16384);
  EXPECT_FLOAT_EQ(s->work[kSpriteWordAngle].f, 30 + static_cast<float>(r[5]) / 32767 * 30);
  EXPECT_EQ(GetEffectAlphaStep(s), 9);
}

TEST_F(EffectSpawners, CatalogueMotionsWrapKillStepFromWorkAndHop) {
  // Killed in the step whose frame step wraps: 4 frames of two ticks.
  EffectObject s{};
  InitEffectSprite(&s, {}, 1, 1, 18, 128);  // frames 8..12
  s.frameDelay = 1;
  s.work[kSpriteWordAngle].f = -3;
  const EffectSpriteMotion hop{.end = EffectEndRule::AnimationWrap, .workFall = 0.5f};
  // A delay of 1 holds each of the four frames for two calls, so the eighth call wraps and returns
  // false after seven true ones. Word 1 gains 0.5 before it is added to y, hence the first term is
  // -2.5 and not -3; the wrapping call adds nothing.
  int steps = 0;
  while (UpdateEffectSprite(&s, hop)) ++steps;
  EXPECT_EQ(steps, 7);
  EXPECT_FLOAT_EQ(s.centre.y, -2.5f - 2 - 1.5f - 1 - 0.5f + 0 + 0.5f);

  // The sprite's own step, clamped at 0; gravity before the move; a rise from word 1.
  EffectObject t{};
  InitEffectSprite(&t, {}, 1, 1, 46, 10);
  SetEffectAlphaStep(&t, 4);
  SetEffectSpriteVelocity(&t, {0, 1, 0, 0});
  t.work[kSpriteWordAngle].f = 2;
  const EffectSpriteMotion m{.life = 10,
                             .moves = true,
                             .gravity = 1,
                             .fadeFromWork = true,
                             .fadeClamps = true,
                             .gravityFirst = true,
                             .riseFromWork = true};
  std::vector<int> alphas;
  // Alpha runs 10, 6, 2 and then clamps at 0 instead of wrapping. Gravity comes first, so the four
  // moves are 2, 3, 4 and 5, and each tick also subtracts the 2 held in word 1.
  for (int k = 0; k < 4; ++k) {
    UpdateEffectSprite(&t, m);
    alphas.push_back(t.alpha);
  }
  EXPECT_EQ(alphas, (std::vector<int>{6, 2, 0, 0}));
  EXPECT_FLOAT_EQ(t.centre.y, (2 + 3 + 4 + 5) - 4 * 2);
}

TEST_F(EffectSpawners, AnEmitterRunsItsScheduleAndItsSpritesDrawThatTick) {
  EffectEmitter* e = SpawnEffectEmitter(UpdateBurstEmitter, 7, {0, 0, 1000, 1}, {}, {});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetEmitterTick(e), 1);
  EXPECT_EQ(GetEmitterVariant(e), 7);
  // Runs tick 1. The new sprites join the same walk and are already live when the draw pass
  // follows.
  UpdateEffectObjects();
  EXPECT_EQ(g_emitterSpawns, 2);
  DrawEffectObjects(0, 0);
  EXPECT_EQ(g_drawn.size(), 2u) << "spawned and updated in the emitter's tick";
  UpdateEffectObjects();
  EXPECT_EQ(g_emitterSpawns, 2);
  UpdateEffectObjects();
  EXPECT_EQ(g_emitterSpawns, 3);
  EXPECT_EQ(e->header.state, kEffectLive);
  UpdateEffectObjects();  // tick 4, the last
  EXPECT_EQ(e->header.state, kEffectFinished);
  // Finishing and freeing are separate: the record leaves the pool's count only on the walk after
  // it was marked finished.
  UpdateEffectObjects();
  EXPECT_EQ(CountEffectRecords(kEffectPoolEmitters), 0u);

  // Split screen: the lighter counts.
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  g_emitterSpawns = 0;
  SpawnEffectEmitter(UpdateBurstEmitter, 0, {}, {}, {});
  UpdateEffectObjects();
  EXPECT_EQ(g_emitterSpawns, 1);
  // A full emitter pool: none.
  while (AllocEffectEmitter()) {
  }
  EXPECT_EQ(SpawnEffectEmitter(UpdateBurstEmitter, 0, {}, {}, {}), nullptr);
}

TEST_F(EffectSpawners, RandomQuantitiesHaveTheirScales) {
  const std::vector<int> r = FreshDraws(21, 5);
  EXPECT_FLOAT_EQ(EffectRandFraction(), static_cast<float>(r[0]) / 32767);
  EXPECT_FLOAT_EQ(EffectRandTurn(), static_cast<float>(r[1]) * 0.00019175345f);
  // The factor is minus pi over 32767, so the angle runs from 0 down to -pi.
  EXPECT_FLOAT_EQ(EffectRandHalfTurn(), static_cast<float>(r[2]) * -0.00009587673f);
  // Dividing by 32768 rather than 32767 keeps the largest draw in range: 32767 * 5 / 32768 is 4,
  // never 5.
  EXPECT_EQ(EffectRandChoice(5), r[3] * 5 / 32768);
  EffectObject s{};
  InitEffectSprite(&s, {}, 1, 1, 27, 128);  // frames 34..38
  // The end frame is exclusive, so the result is 34 to 37.
  EXPECT_EQ(EffectRandFrame(&s), 34 + r[4] * 4 / 32768);
}

}  // namespace
}  // namespace effects_testing
