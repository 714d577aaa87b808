/*
 * Each test drives one prop part by calling the hooks directly with its game address, then checks
 * the sounds, projectiles, hits or remembered parts that result. Delayed bursts are stepped by
 * running the callback queue by hand. Chance is handled either by looping until the event happens
 * or by replaying the random sequence from a known seed, so an added or dropped GameRand call can
 * break the rumble test.
 */
#include "battle/combat/objects/ambient_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/hazard_test_targets.h"
#include "battle/combat/objects/gimmick_test_fixture.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/delayed_callbacks.h"
#include "core/draw/stage_data.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "render/cameras.h"

namespace {

using gimmick_testing::g_sounds;

// The gimmick fixture's heaps and sound recorder; player 1 at the origin, the stage running.
class AmbientObjects : public gimmick_testing::GimmickTest {
 protected:
  void SetUp() override {
    GimmickTest::SetUp();
    // A failed ASSERT in the base set-up only leaves that function, so it has to be checked before
    // going on.
    if (HasFatalFailure()) return;
    // Taken from game memory because the hooks receive a game address and resolve it back to the
    // part.
    part_ = static_cast<StagePropPart*>(AllocGameMemory(16, sizeof(StagePropPart)));
    ASSERT_NE(part_, nullptr);
    std::memset(part_, 0, sizeof *part_);
    part_->position[3] = 1.0f;
    ClearStandIns();
    RecordStandInCalls(true);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    // Goes back before the base tear-down runs, as the part was allocated after the base set-up.
    FreeGameMemory(part_);
    GimmickTest::TearDown();
  }
  // Reuses the same part: each call overwrites its type, x and z, while height and rotation carry
  // over. The shift leaves the low ten bits zero, so the burst mark is cleared too.
  StagePropPart* Part(std::uint16_t type, float x = 0, float z = 0) {
    part_->typeWord = static_cast<std::uint16_t>(type << 10);
    part_->position[0] = x;
    part_->position[2] = z;
    return part_;
  }
  DeferredWord Word() const { return TryGameAddress(part_); }
  static void Ticks(int n) {
    // Each run of the queue counts as one tick of delay.
    for (int i = 0; i < n; ++i) RunDelayedCallbacks();
  }
  StagePropPart* part_ = nullptr;
};

TEST_F(AmbientObjects, PropSoundsNeedTheStageAndAPlayerWithinACell) {
  struct Case {
    float x;
    std::uint32_t flags;
    bool heard;
  } cases[] = {{9999, BATTLE_STAGE_RUNNING, true},    // cell 1
               {10000, BATTLE_STAGE_RUNNING, false},  // cell 2, not drawn
               {0, 0, false}};                        // stage not running
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    g_sounds.clear();
    g_BattleFlags = c.flags;
    PlayPropPartSound(Part(3, c.x), 23, -100);
    ASSERT_EQ(g_sounds.size(), c.heard ? 1u : 0u);
    if (c.heard) {
      EXPECT_EQ(g_sounds[0].id, 23);
      EXPECT_EQ(g_sounds[0].volume, -100);
      EXPECT_EQ(g_sounds[0].bank, GetEnvironmentSoundBank(23));
    }
  }
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  g_sounds.clear();
  // The part is at the player's cell and the stage runs, so the restoring state alone can account
  // for the silence.
  SetRestoringGimmicks(true);
  PlayPropPartSound(Part(3), 23);
  SetRestoringGimmicks(false);
  EXPECT_TRUE(g_sounds.empty());
}

TEST_F(AmbientObjects, DistanceCountsCellsToTheNearestActivePlayer) {
  g_ActivePlayerMask = 3;
  SetAmbientPlayerPosition(1, {26000, 0, -4000, 1});  // cells 5, 0
  // z 12000 is cell 2. Player 1 at the origin is 2 away and the second player max(5, 2) = 5, so
  // the nearer one gives 2.
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{0, 0, 12000, 1}), 2);
  // x 21000 is cell 4, one short of the second player's cell 5.
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{21000, 0, 0, 1}), 1);
  g_ActivePlayerMask = 0;
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{0, 0, 0, 1}), kFarFromPlayers);
  g_ActivePlayerMask = 1;
  g_BattleFlags |= BATTLE_EVENT_SCENE;
  SetCameraEye(4, {100000, 0, 0, 1});
  // The eye stands at height 0, so 4999 units of height alone stay within the 5000-unit sphere.
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{100000, 4999, 0, 1}), 0);
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{0, 0, 0, 1}), kFarFromPlayers);
}

TEST_F(AmbientObjects, APendingMistBurstFiresOnce150TicksLater) {
  StagePropPart* p = Part(21);
  int hooks = 0;
  // At 8 chances in 1000 the mark appears after about 125 calls on average; the limit only keeps a
  // broken hook from looping for ever.
  while (!(p->typeWord & kVentBurstPending) && hooks < 20000) {
    MistVentHook(Word(), 0, 0, 0);
    ++hooks;
  }
  ASSERT_NE(p->typeWord & kVentBurstPending, 0);
  for (int i = 0; i < 50; ++i) MistVentHook(Word(), 0, 0, 0);  // pending: nothing more
  // One tick short of the delay, so the next single tick must be the one that fires.
  Ticks(149);
  EXPECT_EQ(projectile_testing::CountLaunched(50), 0);
  EXPECT_TRUE(g_sounds.empty());
  Ticks(1);
  EXPECT_EQ(projectile_testing::CountLaunched(50), 1);
  ASSERT_EQ(g_sounds.size(), 1u);
  EXPECT_EQ(g_sounds[0].bank, 9);
  EXPECT_EQ(g_sounds[0].id, 17);
  EXPECT_EQ(g_sounds[0].volume, -600);
  EXPECT_EQ(p->typeWord & kVentBurstPending, 0);
  // Long enough for bursts wrongly queued by the 50 extra calls to have gone off as well.
  Ticks(300);
  EXPECT_EQ(projectile_testing::CountLaunched(50), 1);
}

// The mist burst is silent only during an event scene on stage 54.
TEST_F(AmbientObjects, AMistBurstIsSilentDuringAnEventSceneOnStage54) {
  const int savedStage = GetCurrentStageId();
  const std::uint32_t savedFlags = g_BattleFlags;
  struct Case {
    int stage;
    bool event, sounds;
  } cases[] = {{54, true, false}, {54, false, true}, {53, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage * 10 + c.event);
    g_sounds.clear();
    ClearStandIns();
    // Together with the cleared records this makes the launch count below belong to the current
    // case alone.
    ResetProjectilesForBattle();
    SetCurrentStageId(c.stage);
    g_BattleFlags = c.event ? savedFlags | BATTLE_EVENT_SCENE : savedFlags & ~BATTLE_EVENT_SCENE;
    StagePropPart* p = Part(21);
    while (!(p->typeWord & kVentBurstPending)) MistVentHook(Word(), 0, 0, 0);
    Ticks(150);
    EXPECT_EQ(projectile_testing::CountLaunched(50), 1);
    EXPECT_EQ(g_sounds.size(), c.sounds ? 1u : 0u);
  }
  SetCurrentStageId(savedStage);
  g_BattleFlags = savedFlags;
}

TEST_F(AmbientObjects, GlowVentsBurstIntoProjectile47AndSwitchBStopsBursts) {
  StagePropPart* p = Part(22);
  SetGimmickState(0x20);  // switch B
  // At 5 in 1000 this many calls would give about 15 bursts if switch B did not hold them back.
  for (int i = 0; i < 3000; ++i) GlowVentHook(Word(), 0, 0, 0);
  EXPECT_EQ(p->typeWord & kVentBurstPending, 0);
  EXPECT_EQ(GetRumblingVent(), p);  // drawn in the player's cell
  SetGimmickState(0);
  while (!(p->typeWord & kVentBurstPending)) GlowVentHook(Word(), 0, 0, 0);
  Ticks(150);
  EXPECT_EQ(projectile_testing::CountLaunched(47), 1);
  ASSERT_EQ(g_sounds.size(), 1u);
  EXPECT_EQ(g_sounds[0].id, 44);
}

TEST_F(AmbientObjects, ARememberedVentRumblesWithItsDistanceAndIsForgottenBeyondACell) {
  StagePropPart* p = Part(22, 6000);  // one cell from player 1
  // Switch B keeps these hook calls from starting a burst, which would also silence the rumble
  // being tested.
  SetGimmickState(0x20);
  GlowVentHook(Word(), 0, 0, 0);
  EXPECT_EQ(GetRumblingVent(), nullptr);  // only a vent in the player's cell is remembered
  p->position[0] = 0;
  GlowVentHook(Word(), 0, 0, 0);
  ASSERT_EQ(GetRumblingVent(), p);
  SetGimmickState(0);
  UpdateStageAmbience();  // drawn this tick: no rumble, the mark is cleared
  EXPECT_TRUE(g_sounds.empty());
  p->position[0] = 6000;
  // The loop foretells the updates: each takes one random number for the chance and, when it
  // succeeds, a second for the pitch. Both loops must draw in the same order for the counts to
  // agree.
  GameSrand(5);
  int expected = 0;
  for (int i = 0; i < 2000; ++i) {
    if (GameRand() % 1000 >= 25 - 12) continue;
    ++expected;
    GameRand();  // the sound's pitch
  }
  GameSrand(5);
  for (int i = 0; i < 2000; ++i) UpdateStageAmbience();
  EXPECT_EQ(static_cast<int>(g_sounds.size()), expected);
  EXPECT_GT(expected, 0);
  // Bank 3 and sound 42 combine to 342.
  for (const auto& s : g_sounds) EXPECT_EQ(s.bank * 100 + s.id, 342);
  p->position[0] = 10000;
  UpdateStageAmbience();
  EXPECT_EQ(GetRumblingVent(), nullptr);
}

TEST_F(AmbientObjects, TreeCrownsRememberTheNearestPerPlayerUntilTheUpdate) {
  g_ActivePlayerMask = 1;
  TreeCrownHook(TryGameAddress(Part(37, 300, 400)), 0, 0, 0);
  float d2 = 0;
  EXPECT_EQ(GetNearestTreeCrown(0, &d2), part_);
  // 300 and 400 along the axes make 500 units, squared 250000.
  EXPECT_FLOAT_EQ(d2, 250000.0f);
  // The second player is inactive, so no crown is recorded, but the distance is still written.
  EXPECT_EQ(GetNearestTreeCrown(1, &d2), nullptr);
  EXPECT_EQ(d2, kNoCrownDistance);
  UpdateStageAmbience();
  EXPECT_EQ(GetNearestTreeCrown(0, nullptr), nullptr);
}

TEST_F(AmbientObjects, RotorsTurnByTheirStepAndOnlyType48Strikes) {
  auto bits = [](float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return DeferredWord{b};
  };
  // The upright blade reaches (0, 600, -400) from the hub: a fighter stands there.
  hits_testing::HazardTargets targets;
  StagePropPart* p = Part(49, 1000, 2000);
  // Placed at the upright blade's point, so that type 49 is shown to spare a fighter the blade
  // would reach.
  targets.Place(0, {1000, p->position[1] + 600, 1600, 1});
  p->rotation[2] = kPi - 0.05f;
  RotorHook(Word(), bits(-0.072f), 0, 0);
  // pi - 0.05 + 0.072 is 0.022 past pi, so a full turn comes off.
  EXPECT_NEAR(p->rotation[2], -kPi + 0.022f, 1e-5f);  // wrapped
  EXPECT_FALSE(targets.Struck(0));
  // The matrix's last row holds the part's position, which shows the matrix was rebuilt for a type
  // that does not strike.
  EXPECT_FLOAT_EQ(p->matrix.m[3][0], 1000.0f);

  p = Part(48, 1000, 2000);
  p->rotation[2] = kPi / 2 + 0.1f;  // folds to 0 after the turn
  RotorHook(Word(), bits(0.1f), 0, 0);
  EXPECT_NEAR(p->rotation[2], kPi / 2, 1e-6f);
  EXPECT_TRUE(targets.Struck(0));
  // Life is stored times 16: 6400 less 80 leaves 6320.
  EXPECT_EQ(GetCharacterRecord(0)->life, 400 * 16 - 5 * 16);  // the rotor's power 5

  // A step far out of any turn (or an infinite one) from the stage's data ends the tick: the
  // blade fold once looped for ever on it.
  for (const float step : {-1e30f, -std::numeric_limits<float>::infinity()}) {
    p = Part(48, 1000, 2000);
    p->rotation[2] = 0;
    RotorHook(Word(), bits(step), 0, 0);
    // Reaching this check shows the call returned; the position row does not depend on the angle,
    // so it stays exact even here.
    EXPECT_FLOAT_EQ(p->matrix.m[3][0], 1000.0f) << step;
  }
}

TEST_F(AmbientObjects, ResetClearsTheStateAndLeafLevelIs20) {
  RequestStageEffectTimer(40);
  EXPECT_EQ(GetStageEffectTimer(), 40);
  // The vent lies in the player's cell and is remembered, so the reset has something to forget.
  GlowVentHook(TryGameAddress(Part(22)), 0, 0, 0);
  ResetStageAmbience();
  EXPECT_EQ(GetStageEffectTimer(), 0);
  EXPECT_EQ(GetRumblingVent(), nullptr);
  EXPECT_EQ(GetLeafLevel(), 20u);
}

}  // namespace
