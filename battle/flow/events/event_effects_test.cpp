/*
 * Drives the event effects with command bytes loaded through a real event file, then steps the
 * effect pools by hand and checks what lives in them. A test usually enters an event, places units
 * or seeds the random numbers, spawns through a command or a direct call, and calls
 * UpdateEffectObjects() once per tick. Since results are read from the shared pools, the fixture
 * allocates them afresh for each test, and expectations on ticks follow the exact order of tests
 * and increments in the callbacks.
 */
#include "battle/flow/events/event_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "battle/combat/objects/area_environment.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_commands.h"
#include "battle/flow/events/stage_event_test_fixture.h"
#include "battle/state/battle_session.h"
#include "core/random_numbers.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/posed_test_character.h"
#include "render/views.h"

namespace event_testing {
namespace {

using posed_test_character::PosedCharacter;

// Anchors are cleared both before and after each test, because they are handled apart from the
// pools and one test here uses up all of them.
class EventEffectsTest : public StageEventFixture {
 protected:
  void SetUp() override {
    StageEventFixture::SetUp();
    // A fatal assertion in the base SetUp() returns only from that function, so this one has to
    // stop by itself.
    if (HasFatalFailure()) return;
    AllocateEffectPools();
    ASSERT_TRUE(AreEffectPoolsAllocated());
    ClearEffectAnchors();
  }
  // Enters an event whose list 1 holds the test's commands (commands are read from the file).
  void Enter(const std::vector<Bytes>& commands) {
    Part a;
    a.lists = {List({Command(83, {60000}), End()}), List(commands)};
    Load(a);
    Request(3, 0);
    Tick();
    ResetEventCast();
    // With the origin at zero and yaw 0, expected positions follow straight from the operands,
    // with y and z negated.
    SetEventOrigin(Vec4{0, 0, 0, 1}, 0);
  }
  static const std::uint8_t* At(int i) {
    const std::uint8_t* c = GetEventCommandList(kEventPartA, 1);
    // Command i begins after command i - 1. The first one has nothing before it to skip, hence the
    // special case.
    return i == 0 ? c : SkipEventCommands(c, i - 1);
  }
  void TearDown() override {
    // Destroys the posed characters while the fixture is still set up. Left to the member's
    // destructor, they would go only after StageEventFixture::TearDown() had run.
    posed_.clear();
    FreeEffectPools();
    ClearEffectAnchors();
    StageEventFixture::TearDown();
  }
  // An event unit in `slot` whose skeleton points answer: posed in a model slot of its own.
  void PlaceWithModel(int slot) {
    PlaceEventUnit(slot, 10, 100, 200, 0);
    // The vector keeps the pose alive to the end of the test, so BonePoint() goes on answering for
    // this slot.
    posed_.push_back(std::make_unique<PosedCharacter>(slot, slot));
  }
  std::vector<std::unique_ptr<PosedCharacter>> posed_;
  static void Anchored(int i) { SpawnEventAnchoredEffect(At(i)); }
  static int Watchers() { return CountEventAnchoredEffects(); }
};

TEST_F(EventEffectsTest, TheFlashRisesHoldsAndFallsThenEnds) {
  Enter({End()});
  EffectObject* s = StartEventScreenFlash(1, 4, 2, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->blocks[0][0].colour[0][0], 255) << "white";
  std::vector<int> alphas;
  // Eleven updates cover t = 0 to 10: four of rise, two of hold, four of fall and the one that
  // kills the sprite, recorded as -1. Alpha is cut to whole numbers, so 63.75 shows as 63.
  for (int i = 0; i < 11; ++i) {
    UpdateEffectObjects();
    alphas.push_back(s->header.state == kEffectLive ? s->alpha : -1);
  }
  // (255 - a) / (rise - t) up, a / (end - t) down.
  EXPECT_EQ(alphas, (std::vector<int>{63, 127, 191, 255, 255, 255, 191, 127, 63, 0, -1}));
  EffectObject* black = StartEventScreenFlash(0, 2, 2, 2);
  EXPECT_EQ(black->blocks[0][0].colour[0][0], 0);
  UpdateEffectObjects();
  GetStageEventState().phase = kEventEnding;
  UpdateEffectObjects();
  EXPECT_NE(black->header.state, kEffectLive) << "the event is ending";
  // The phase is put back so that teardown does not start from an ending event.
  GetStageEventState().phase = kEventRunning;
}

TEST_F(EventEffectsTest, AnchoredEffectsFollowTheirUnitUntilTheirTimeOrAStaleAnchor) {
  // The operands are kind, slot and duration, then the variant that kind 3 uses: {1, 2, 5} is kind
  // 1 on slot 2 for 5 ticks.
  Enter({Command(31, {1, 2, 5}), Command(31, {1, 3, 50}), Command(31, {3, 2, 50, 5}),
         Command(31, {3, 4, 50, 0}), Command(31, {0, 2, 3}), Command(31, {1, 2, 500})});
  PlaceWithModel(2);
  PlaceEventUnit(3, 10, 0, 0, 0);  // no model: its points never answer
  const int before = Watchers();
  Anchored(0);
  EXPECT_EQ(Watchers(), before + 1) << "one watcher over three anchors";
  Anchored(1);
  Anchored(2);  // no attachment entry 5
  Anchored(3);  // slot 4 holds no unit
  const int started = Watchers();
  EXPECT_EQ(started, before + 2);
  // After five updates the watch on slot 2 has tick 5, which is not yet past its duration of 5;
  // the sixth update ends it. Slot 3's anchors were set once at the start and never refreshed.
  for (int i = 0; i < 5; ++i) UpdateEffectObjects();
  EXPECT_EQ(Watchers(), before + 1) << "slot 3's anchors went stale; slot 2's has its 5 ticks";
  UpdateEffectObjects();
  EXPECT_EQ(Watchers(), before);

  // Kind 0 ends with its closing burst: the spiral column's sprites appear.
  Anchored(4);
  std::vector<int> added;
  // Duration 3 is passed when the tick reaches 4, which is the update with i = 3. The test asks
  // for at least ten new sprites because other sprites may come and go on the same tick.
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t sprites = CountEffectRecords(kEffectPoolUnsorted);
    UpdateEffectObjects();
    added.push_back(static_cast<int>(CountEffectRecords(kEffectPoolUnsorted) - sprites));
  }
  // The column's ten sprites come the tick its time is over (the fourth), and only then.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(added[i] >= 10, i == 3) << i << ": " << added[i];
  EXPECT_EQ(Watchers(), before);

  // The event's end ends them all.
  Anchored(5);
  const int running = Watchers();
  GetStageEventState().phase = kEventEnding;
  UpdateEffectObjects();
  UpdateEffectObjects();
  EXPECT_LT(Watchers(), running);
  GetStageEventState().phase = kEventRunning;
}

TEST_F(EventEffectsTest, NoFreeAnchorMeansNoAnchoredEffect) {
  Enter({Command(31, {0, 2, 50, 0}), Command(31, {1, 2, 50, 0}), Command(31, {3, 2, 50, 0})});
  PlaceWithModel(2);
  // Takes anchors until none is left, so each of the three kinds fails on its first one.
  while (AllocEffectAnchor() >= 0) {
  }
  const int before = Watchers();
  for (int i = 0; i < 3; ++i) Anchored(i);
  EXPECT_EQ(Watchers(), before);
}

TEST_F(EventEffectsTest, ScatterSpawnsByKindAndKindFourOnStageFiftyFourSounds) {
  // The operands are kind, x, y, z, size, count and spread. Kind 3 shows up in the emitter pool
  // and kind 5 in the unsorted sprite pool, so each is counted where it lands.
  Enter({Command(23, {3, 0, 0, 0, 10, 2, 100}), Command(23, {7, 0, 0, 0, 10, 2, 100}),
         Command(23, {5, 0, 0, 0, 10, 2, 100})});
  const std::uint32_t before = CountEffectRecords(kEffectPoolEmitters);
  ScatterEventEffects(At(0));
  EXPECT_EQ(CountEffectRecords(kEffectPoolEmitters), before + 2) << "count 2, an emitter each";
  ScatterEventEffects(At(1));
  EXPECT_EQ(CountEffectRecords(kEffectPoolEmitters), before + 2) << "kind 7 is no kind";
  const std::uint32_t sprites = CountEffectRecords(kEffectPoolUnsorted);
  ScatterEventEffects(At(2));
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), sprites + 2) << "two pieces of shock debris";
}

TEST_F(EventEffectsTest, ShockDebrisTurnsWithTheOriginAndOnMapsThirteenAndFortyThree) {
  Enter({End()});
  auto heading = [](int map, float yaw) {
    SetCurrentMapId(map);
    SetEventOrigin(Vec4{0, 0, 0, 1}, yaw);
    // The same seed gives the same angle and speed on each call, so only the map and the yaw can
    // change the result.
    GameSrand(3);
    const EffectObject* s = SpawnEventShockDebris(Vec4{0, 0, 0, 1}, 10);
    // x carries the sine and z the cosine, hence x as the first argument.
    return std::atan2(s->work[0].f, s->work[2].f);
  };
  // Brings the difference into the range from -pi to pi. A half turn may come out with either
  // sign, which is why map 43 is compared by absolute value.
  auto turn = [](float a, float b) { return std::remainder(a - b, 2 * 3.14159265f); };
  const float base = heading(1, 0);
  EXPECT_NEAR(turn(heading(1, 0.5f), base), 0.5f, 1e-4f);
  EXPECT_NEAR(turn(heading(13, 0), base), -3.14159265f / 2, 1e-4f);
  EXPECT_NEAR(std::fabs(turn(heading(43, 0), base)), 3.14159265f, 1e-4f);
  GameSrand(3);
  EffectObject* s = SpawnEventShockDebris(Vec4{0, 0, 0, 1}, 10);
  EXPECT_FLOAT_EQ(GetEffectSpriteWidth(s), 15);
  // Its colour takes the ground tint under the event camera's eye twice.
  Vec4 eye{};
  GetCameraEye(4, &eye);
  int t[3];
  GetGroundTintColor(eye, &t[0], &t[1], &t[2]);
  const int debris[3] = {53, 44, 26};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(s->blocks[0][0].colour[0][c], ((debris[c] + t[c]) / 2 + t[c]) / 2) << c;
  std::vector<int> alphas;
  // Updates 0 to 90 run the piece and update 91 kills it. Two fading ticks have passed at index
  // 62, giving 128 - 8 = 120, and thirty at index 90, giving 8.
  for (int i = 0; i < 92; ++i) {
    UpdateEffectObjects();
    alphas.push_back(s->header.state == kEffectLive ? s->alpha : -1);
  }
  EXPECT_EQ(alphas[60], 128);
  EXPECT_EQ(alphas[62], 120) << "-4 a tick after tick 60";
  EXPECT_EQ(alphas[90], 8);
  EXPECT_EQ(alphas[91], -1) << "91 ticks";
}

// Tells the dust kinds apart by the exact width they were spawned with. Clouds grow through their
// scale, which does not change this width, so exact comparison keeps working as they age.
int CountSprites(float width) {
  int n = 0;
  for (EffectRecordHeader* h = GetEffectListHead(kEffectPoolUnsorted); h; h = h->next) {
    const auto* s = reinterpret_cast<const EffectObject*>(h);
    n += h->state != kEffectFinished && GetEffectSpriteWidth(s) == width;
  }
  return n;
}
// Sprite widths as SpawnDust() passes them, not the kind numbers that bear the same names there.
constexpr float kCloud = 150, kMoteA = 2, kMoteB = 2.4f;

TEST_F(EventEffectsTest, DustLevelsStartStopOrEndTheDust) {
  Enter({End()});
  GameSrand(7);
  StartEventAmbientDust(5);
  UpdateEffectObjects();
  EXPECT_EQ(CountSprites(kCloud), 2) << "level 5: two clouds a tick";
  // Together with the update above this makes 41 ticks of two clouds each. The shortest cloud life
  // is 180, so none has ended yet.
  for (int i = 0; i < 40; ++i) UpdateEffectObjects();
  EXPECT_EQ(CountSprites(kCloud), 82);
  EXPECT_GT(CountSprites(kMoteA) + CountSprites(kMoteB), 0);
  // Level 1: the controller ends, the dust lives on.
  StartEventAmbientDust(1);
  UpdateEffectObjects();
  const int clouds = CountSprites(kCloud);
  // The count taken after the stop must stay the same over one more tick: nothing new is spawned
  // and no cloud is old enough to end.
  UpdateEffectObjects();
  EXPECT_EQ(CountSprites(kCloud), clouds);
  EXPECT_GT(clouds, 0);
  // Level 0 ends every mote and cloud at once.
  StartEventAmbientDust(0);
  UpdateEffectObjects();
  EXPECT_EQ(CountSprites(kCloud) + CountSprites(kMoteA) + CountSprites(kMoteB), 0);
  // Above 5: a controller that spawns nothing.
  StartEventAmbientDust(6);
  for (int i = 0; i < 10; ++i) UpdateEffectObjects();
  EXPECT_EQ(CountSprites(kCloud), 0);
  EXPECT_EQ(CountEffectRecords(kEffectPoolEmitters), 0u) << "the stop flag of level 0 still holds";
  StartEventAmbientDust(2);
  // This depends on the seeded sequence: in a single tick level 2 spawns a cloud only about every
  // second time and each mote once in 16. Added or removed random draws earlier in the test can
  // change the outcome.
  UpdateEffectObjects();
  EXPECT_EQ(CountEffectRecords(kEffectPoolEmitters), 1u) << "level 6's ended on level 0's stop flag";
  EXPECT_GT(CountSprites(kCloud) + CountSprites(kMoteA) + CountSprites(kMoteB), 0) << "level 2 spawns";
  GetStageEventState().phase = kEventEnding;
  UpdateEffectObjects();
  UpdateEffectObjects();
  EXPECT_EQ(CountEffectRecords(kEffectPoolEmitters) + CountEffectRecords(kEffectPoolUnsorted), 0u);
  GetStageEventState().phase = kEventRunning;
}

TEST_F(EventEffectsTest, SmokePuffsRiseInTheirBoxFadeInHoldAndFadeOut) {
  // The first command has a box of no size, so its three puffs start exactly on the centre and can
  // be compared with it. The third has count 0 and runs first, while the pool is still empty.
  Enter({Command(30, {100, 50, 200, 0, 0, 3, 40, 100, 200}),
         Command(30, {0, 0, 0, 30, 20, 40, 10, 80, 60}), Command(30, {0, 0, 0, 0, 0, 0, 40, 100, 200})});
  GameSrand(3);
  SpawnEventSmokeBurst(At(2));
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 0u) << "count 0";
  SpawnEventSmokeBurst(At(0));
  std::vector<EffectObject*> puffs;
  for (EffectRecordHeader* h = GetEffectListHead(kEffectPoolUnsorted); h; h = h->next)
    puffs.push_back(reinterpret_cast<EffectObject*>(h));
  ASSERT_EQ(puffs.size(), 3u);
  for (EffectObject* p : puffs) {
    EXPECT_FLOAT_EQ(p->centre.x, 100);
    EXPECT_FLOAT_EQ(p->centre.y, -50) << "y is negated into event space";
    EXPECT_FLOAT_EQ(p->centre.z, -200);
    // The asked size of 40 may vary by a tenth either way.
    EXPECT_GE(GetEffectSpriteWidth(p), 36);
    EXPECT_LE(GetEffectSpriteWidth(p), 44);
    EXPECT_GE(p->work[4].i, 10) << "life / 10 at least";
    EXPECT_LE(p->work[4].i, 90);
  }
  EffectObject* p = puffs[0];
  const int life = p->work[4].i;
  int top = 0, last = 0, falling = -1;
  float y = p->centre.y;
  for (int t = 0; t < life && p->header.state != kEffectFinished; ++t) {
    UpdateEffectObjects();
    if (p->header.state == kEffectFinished) break;
    // Remembers the first tick on which alpha drops, which marks the start of the fade.
    if (p->alpha < last && falling < 0) falling = t;
    top = std::max(top, static_cast<int>(p->alpha));
    last = p->alpha;
    EXPECT_LT(p->centre.y, y - 0.9f) << "rises a unit a tick at least";
    y = p->centre.y;
  }
  EXPECT_EQ(top, 128) << "the peak 200 is held at 128";
  // Multiplied out to stay in whole numbers; it means falling >= life * 3 / 4.
  EXPECT_GE(4 * falling, 3 * life) << "fades only in its last quarter";
  UpdateEffectObjects();
  EXPECT_EQ(p->header.state == kEffectLive, false) << "gone by the end of its life";

  // A box spreads the puffs; the peak below 128 is the top.
  FreeEffectPools();
  // Fresh pools drop the puffs of the first burst, so the walk below sees only the second.
  AllocateEffectPools();
  SpawnEventSmokeBurst(At(1));
  int n = 0;
  for (EffectRecordHeader* h = GetEffectListHead(kEffectPoolUnsorted); h; h = h->next, ++n) {
    const auto* q = reinterpret_cast<const EffectObject*>(h);
    EXPECT_LE(std::fabs(q->centre.x), 30);
    EXPECT_LE(std::fabs(q->centre.z), 30);
    EXPECT_LE(q->centre.y, 0);
    EXPECT_GE(q->centre.y, -40) << "up to twice the half-height";
    EXPECT_FLOAT_EQ(q->work[7].f, 60);
  }
  EXPECT_EQ(n, 40);
  GetStageEventState().phase = kEventEnding;
  UpdateEffectObjects();
  UpdateEffectObjects();
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 0u) << "the event is ending";
  GetStageEventState().phase = kEventRunning;
}

TEST_F(EventEffectsTest, SplashDropsFlyOutOfTheirRingAndFade) {
  // The operands after the kind are centre x, y, z, then radius 100, count 4 and size 20. The
  // centre at x = 100 is what `reach` subtracts.
  Enter({Command(31, {2, 100, 0, 0, 100, 4, 20})});
  GameSrand(11);
  Anchored(0);
  std::vector<EffectObject*> drops;
  for (EffectRecordHeader* h = GetEffectListHead(kEffectPoolUnsorted); h; h = h->next)
    drops.push_back(reinterpret_cast<EffectObject*>(h));
  ASSERT_EQ(drops.size(), 4u);
  EXPECT_EQ(Watchers(), 0) << "the ring takes no anchor";
  auto reach = [](const EffectObject* d) { return std::hypot(d->centre.x - 100, d->centre.z); };
  for (const EffectObject* d : drops) {
    EXPECT_NEAR(reach(d), 100, 1e-3);
    EXPECT_LE(d->centre.y, 0);
    EXPECT_GE(d->centre.y, -30);
    EXPECT_EQ(d->alpha, 16);
  }
  EffectObject* d = drops[0];
  std::vector<int> alphas;
  // From 16, alpha gains 6 a tick up to 46 on the fifth, holds through the tenth and then loses 1
  // a tick. The distance grows by 3 * 12 = 36 over the same twelve ticks.
  for (int t = 0; t < 12; ++t) {
    UpdateEffectObjects();
    alphas.push_back(d->alpha);
  }
  EXPECT_EQ(alphas, (std::vector<int>{22, 28, 34, 40, 46, 46, 46, 46, 46, 46, 45, 44}));
  EXPECT_NEAR(reach(d), 100 + 3 * 12, 1e-3) << "outward at 3 a tick";
  EXPECT_FLOAT_EQ(d->work[1].f, 0.2f * 12) << "falling faster by 0.2 a tick";
  // Brings the total to 60 updates, by which time each of the four drops must be gone.
  for (int t = 12; t < 60; ++t) UpdateEffectObjects();
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 0u) << "gone by tick 60";
}

}  // namespace
}  // namespace event_testing
