/*
 * Drives ResolveAttackHit with one attacker and one target standing face to face, then reads the
 * outcome from the target's life, queued action, status and knock-back and from the attacker's hit
 * memory. Each test changes the shared attack record or the two fighters before calling Hit(),
 * which returns 0 when a guard holds and 1 when the blow lands. Further tests call the element,
 * hit effect and merit functions directly. Rumble, light, merit and player records are global, so
 * the fixture captures or resets them around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/hit_resolution.h"
#include "battle/combat/hits/hits_test_fixture.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/hud/hud_counters.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "render/lights.h"

namespace {

using hits_testing::HitsFixture;

constexpr int kResolveA = 1, kResolveT = 2;

// Holds one call to the rumble sink with its arguments in the order they arrive.
struct Rumble {
  int p, a, b, c, d;
};
// Global because the sink is a lambda without captures and cannot reach the fixture's members.
std::vector<Rumble> g_rumbles;

// A (side 0) at the origin, T (side 1) 100 ahead of it facing it: A's hits come from T's front.
class ResolveAttackHitTest : public HitsFixture {
 protected:
  void SetUp() override {
    HitsFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this check the
    // fighters would be built on a setup that never finished.
    if (HasFatalFailure()) return;
    a_ = Fighter(kResolveA, 0, 0, 0);
    t_ = Fighter(kResolveT, 1, 0, 100, kPi);
    r_ = Attack(0, 20, 0, 80);
    flash_ = g_FlashLight;
    g_rumbles.clear();
    SetPlayerRumbleSink([](int p, int a, int b, int c, int d) {
      g_rumbles.push_back({p, a, b, c, d});
    });
  }
  void TearDown() override {
    // The sink goes first, so nothing done during the rest of the clean-up is recorded.
    SetPlayerRumbleSink(nullptr);
    g_FlashLight = flash_;
    ResetPlayerBattleRecords();
    InitMeritPopup();
    HitsFixture::TearDown();
  }
  // The target is always T. The blow comes from the attacker's centre, or from the origin for a
  // hazard, since without an attacker there is no character record to read.
  int Hit(const AttackRecord& r, int attacker = kResolveA) {
    return ResolveAttackHit(
        attacker, kResolveT, r,
        attacker == kNoAttacker ? Vec4{0, 0, 0, 1} : GetCharacterRecord(attacker)->centre);
  }
  // Flag 0x10 puts T in a guarding state; setting the row's flags to 0 later takes it out again.
  void Guarding() { SetRowFlags(t_, 0x10, row_); }
  // Life is stored in sixteenths, so 50 points become 800.
  void SetLife(CharacterRecord* c, int whole) { c->life = static_cast<std::int16_t>(16 * whole); }

  CharacterRecord* a_ = nullptr;
  CharacterRecord* t_ = nullptr;
  AttackRecord r_{};
  std::uint8_t row_[16]{};
  FlashLight flash_{};
};

TEST_F(ResolveAttackHitTest, AGuardHoldsUpTo80FromTheFront) {
  r_.guardPushBack = 14;
  Guarding();
  EXPECT_EQ(Hit(r_), 0);
  EXPECT_EQ(Life(kResolveT), 400);
  EXPECT_EQ(t_->queuedAction, 16);
  EXPECT_FLOAT_EQ(t_->knockBack, 14);
  EXPECT_TRUE(a_->status & 0x4);
  // One point above the limit breaks the guard: all 81 points count, 400 - 81 = 319, and the
  // queued reaction changes from 16 to 17.
  r_.power = 81;
  EXPECT_EQ(Hit(r_), 1);
  EXPECT_EQ(Life(kResolveT), 319);
  EXPECT_EQ(t_->queuedAction, 17);
}

TEST_F(ResolveAttackHitTest, PiercingElementGoesThroughAGuard) {
  // Element 5 at level 2 from the attacker's own fields: 77 + 3 = 80 is still guarded.
  r_.flags = 0x20000 | 0x4000000;
  r_.power = 77;
  a_->itemEffectKind = 5;
  a_->itemEffectLevel = 2;
  Guarding();
  // The guard stops the blow itself, but the element's 12 points still get through.
  EXPECT_EQ(Hit(r_), 0);
  EXPECT_EQ(Life(kResolveT), 388);  // 4 x 2 + 4
  EXPECT_EQ(t_->queuedAction, 16);
}

TEST_F(ResolveAttackHitTest, ABackAttackIsCriticalAndTakesTheBackReaction) {
  t_->root.rotation[1] = 0;  // looking away from A
  EXPECT_EQ(Hit(r_), 1);
  // 80 becomes 96 when struck from behind, a factor of 1.2.
  EXPECT_EQ(Life(kResolveT), 400 - 96);
  EXPECT_EQ(t_->queuedAction, 18);
}

TEST_F(ResolveAttackHitTest, AnEnemyCommanderKeeps100AgainstAllButThePlayers) {
  Fighter(kResolveT, 1, 0, 100, kPi, 1);
  SetLife(t_, 150);
  r_.power = 160;  // halved against a commander: 80
  // 150 - 80 would leave 70, but life stops at 100 because this attacker is not a player.
  Hit(r_);
  EXPECT_EQ(Life(kResolveT), 100);
  SetLife(t_, 150);
  a_->unitTypeRow = GetPlayerUnitTypeRow(0);
  // A player's blow is neither halved nor stopped at 100, so 80 takes the full 80.
  r_.power = 80;
  Hit(r_);
  EXPECT_EQ(Life(kResolveT), 70);
  // One after two hits: only the player's blow was counted.
  EXPECT_EQ(t_->hitsTaken, 1);
  EXPECT_EQ(g_PlayerControls[0].combo, 1);
}

TEST_F(ResolveAttackHitTest, APlayerLowOnLifeTakesLess) {
  t_->unitTypeRow = GetPlayerUnitTypeRow(0);
  SetLife(t_, 90);
  Hit(r_);
  EXPECT_EQ(Life(kResolveT), 30);  // three quarters of 80
  SetLife(t_, 40);
  // Lowered from 80, because half of 80 would use up all 40 points and leave nothing to measure.
  r_.power = 60;
  Hit(r_);
  EXPECT_EQ(Life(kResolveT), 10);  // half of 60
}

TEST_F(ResolveAttackHitTest, OneShotArmourAbsorbsOneHit) {
  t_->status |= kStatusArmour;
  Hit(r_);
  EXPECT_EQ(t_->hitPause, 5);
  EXPECT_EQ(t_->queuedAction, kNoQueuedAction);
  EXPECT_FALSE(t_->status & kStatusArmour);
  // The armour was spent on the first hit, so the same blow now causes the normal front reaction
  // and the pause is gone.
  Hit(r_);
  EXPECT_EQ(t_->hitPause, 0);
  EXPECT_EQ(t_->queuedAction, 17);
}

TEST_F(ResolveAttackHitTest, AHazardTakesAPercentageAndCannotKill) {
  EXPECT_EQ(Hit(g_HazardAttackRecords[0], kNoAttacker), 1);
  EXPECT_EQ(Life(kResolveT), 300);
  // Works on a copy, so the shared hazard record keeps its own power for other tests.
  AttackRecord crush = g_HazardAttackRecords[2];  // fixed power, cannot kill
  crush.power = 200;
  SetLife(t_, 20);
  Hit(crush, kNoAttacker);
  // 200 against 20 points stops at 1, and the target's brain must not be marked as defeated
  // either.
  EXPECT_EQ(Life(kResolveT), 1);
  EXPECT_FALSE(GetBrainFlags(GetCharacterBrain(kResolveT)) & kBrainDefeated);
}

TEST_F(ResolveAttackHitTest, AKillDefeatsTheTargetAndAnsweringFlagsFreezeLife) {
  SetLife(t_, 50);
  g_BattleFlags |= BATTLE_ENDING;  // the battle is being decided
  Hit(r_);
  EXPECT_EQ(Life(kResolveT), 50);
  g_BattleFlags &= ~BATTLE_ENDING;
  // Put back to 255 after the frozen hit, so the last check shows that the killing blow itself did
  // not store a partner.
  a_->lastHitPartner = 255;
  Hit(r_);
  EXPECT_EQ(t_->life, 0);
  EXPECT_TRUE(GetBrainFlags(GetCharacterBrain(kResolveT)) & kBrainDefeated);
  EXPECT_TRUE(a_->status & 0x2);
  EXPECT_EQ(a_->lastHitPartner, 255) << "no partner in a dead target";
}

TEST_F(ResolveAttackHitTest, TheAttackerRemembersItsNearestHitInFront) {
  Hit(r_);
  EXPECT_FLOAT_EQ(a_->nearestHitDistance, 100);
  EXPECT_FLOAT_EQ(a_->nearestHitDirection, 0);
  EXPECT_EQ(a_->lastHitPartner, kResolveT);
  EXPECT_EQ(t_->lastHitPartner, kResolveA);
  // Behind the attacker: not its nearest hit, unless the attack names one target.
  a_->nearestHitDistance = 250;
  a_->root.rotation[1] = kPi;
  Hit(r_);
  EXPECT_FLOAT_EQ(a_->nearestHitDistance, 250);
  r_.flags |= 0x20000000;
  Hit(r_);
  EXPECT_FLOAT_EQ(a_->nearestHitDistance, 100);
}

TEST_F(ResolveAttackHitTest, ReactionSpeedFollowsTheDamage) {
  // s = damage / 2 at most 25, the motion 30 frames long: 40 unguarded plays at 30 / 50.
  r_.power = 40;
  Hit(r_);
  // Damage 40 gives s = 20, so the 30 frame motion is stretched to 50 frames.
  EXPECT_FLOAT_EQ(t_->nextSpeed, 30.0f / 50.0f);
  // Guarded, only a piercing element leaves damage: 4 x 9 + 4 = 40 gives s = 10.
  Guarding();
  t_->nextSpeed = 1;
  AttackRecord piercing = r_;
  piercing.flags = 0x20000 | 0x4000000;
  a_->itemEffectKind = 5;
  a_->itemEffectLevel = 9;
  EXPECT_EQ(Hit(piercing), 0);
  // Guarded damage counts for half as much as unguarded: 40 gives s = 10 here, not 20.
  EXPECT_FLOAT_EQ(t_->nextSpeed, 30.0f / 40.0f);
  // A critical hit of an attack with a set reaction length plays it in byte 18 frames.
  SetRowFlags(t_, 0, row_);
  t_->root.rotation[1] = 0;
  r_.flags |= 0x8000;
  r_.reactionFrames = 15;
  Hit(r_);
  // 30 frames played in 15 means double speed, whatever the damage was.
  EXPECT_FLOAT_EQ(t_->nextSpeed, 2.0f);
  // A set length of 0 frames keeps the damage-based speed instead of an endless one.
  t_->nextSpeed = 1;
  r_.reactionFrames = 0;
  Hit(r_);
  EXPECT_TRUE(std::isfinite(t_->nextSpeed));
  EXPECT_LE(t_->nextSpeed, 1.0f);
}

TEST_F(ResolveAttackHitTest, AReactionThatCannotBePlayedMountedDismountsTheRider) {
  t_->mountLink = 200;
  Hit(r_);
  EXPECT_EQ(t_->mountLink, kNoMount) << "thrown off";
  // The reaction is written straight into action here, not queued as it is for a fighter on foot.
  EXPECT_EQ(t_->action, 17);
  // A rider that stays mounted takes no reaction at all.
  t_->mountLink = 200;
  t_->staysMounted = 1;
  ClearStandIns();
  Hit(r_);
  EXPECT_EQ(t_->mountLink, 200);
  EXPECT_FLOAT_EQ(t_->knockBack, 0);
}

TEST_F(ResolveAttackHitTest, ElementsLeaveTheirStates) {
  ApplyElementToTarget(kResolveT, 3, 1, kResolveA);
  EXPECT_TRUE(t_->status & 0x80);
  // Matches the 3 passed as second argument.
  EXPECT_EQ(t_->damageOverTimeLevel, 3);
  ApplyElementToTarget(kResolveT, 2, 6, kResolveA);
  EXPECT_TRUE(t_->status & 0x800);
  EXPECT_EQ(t_->statusTimer, 180);
  ApplyElementToTarget(kResolveT, 1, 2, kResolveA);
  ASSERT_EQ(projectile_testing::CountLaunched(26), 1);
  const ProjectileRecord* shot = GetProjectileRecord(0);
  EXPECT_EQ(shot->kind, 26);
  // The projectile is launched without an owner even though an attacker was named in the call.
  EXPECT_EQ(shot->owner, kNoAttacker);
  EXPECT_FLOAT_EQ(shot->position.z, 100);
  // Nothing takes hold of a frozen target.
  t_->status = 0x100;
  ApplyElementToTarget(kResolveT, 3, 1, kResolveA);
  // The exact value is compared, so no other state bit may be added either.
  EXPECT_EQ(t_->status, 0x100u);
}

TEST_F(ResolveAttackHitTest, HitEffectsRumbleThePlayersPad) {
  t_->unitTypeRow = GetPlayerUnitTypeRow(0);
  // (15, 1, 0, 0) absorbed, (10, 1, 10, 128) guarded, (10, 1, 20, 160) else; the second pair
  // drives the other motor.
  struct Case {
    // The guard is passed in as an argument, while absorption is recognised from a hitPause that
    // is not 0.
    bool guarded;
    int hitPause;
    int time, strength, time2, strength2;
    int lightDuration;
  } cases[] = {
      {false, 5, 15, 20000, 0, 0, 0},  // absorbed: no light either
      {true, 0, 10, 20000, 10, 128 * 257, 16},
      {false, 0, 10, 20000, 20, 160 * 257, 16},
  };
  for (const Case& c : cases) {
    g_rumbles.clear();
    g_FlashLight = {};
    t_->hitPause = static_cast<std::uint8_t>(c.hitPause);
    PlayHitEffects({0, 0, 0, 1}, kResolveT, r_, 0, c.guarded, false);
    // Each call drives one motor: the first carries its time in a and strength in c, the second in
    // b and d.
    ASSERT_EQ(g_rumbles.size(), 2u);
    EXPECT_EQ(g_rumbles[0].a, c.time);
    EXPECT_EQ(g_rumbles[0].c, c.strength);
    EXPECT_EQ(g_rumbles[1].b, c.time2);
    EXPECT_EQ(g_rumbles[1].d, c.strength2);
    EXPECT_EQ(g_FlashLight.duration, c.lightDuration);
  }
}

class OfficerMerit : public ResolveAttackHitTest {
 protected:
  // Difficulty and stage level scale the merit, so both are fixed to give the plain values the
  // tests expect.
  void SetUp() override {
    ResolveAttackHitTest::SetUp();
    difficulty_ = GetBattleDifficulty();
    stageLevel_ = GetStageLevel();
    SetBattleDifficulty(4);
    SetStageLevel(3);  // combined level 7: 100 percent
  }
  void TearDown() override {
    SetBattleDifficulty(difficulty_);
    SetStageLevel(stageLevel_);
    ResolveAttackHitTest::TearDown();
  }
  int difficulty_ = 0, stageLevel_ = 0;
};

TEST_F(OfficerMerit, PointsByKillChargeAndHitCountDoubledForACommander) {
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(60);
  rows[3].experience = 250;  // merit value 250 x 16 = 4000
  unit_type_testing::TestUnitTypeTable table(rows);
  // From a base of 4000, a charge hit earns 160 (4 percent) and the eighth hit 80 (2 percent). A
  // kill earns the whole base, doubled for leader class 1, and class 7 earns nothing.
  struct Case {
    const char* what;
    int leaderClass, hitsTaken;
    std::uint32_t flags;
    bool killed;
    int merit;
  } cases[] = {
      {"kill", 3, 0, 0, true, 4000},           {"commander kill", 1, 0, 0, true, 8000},
      {"charge", 3, 0, 0x1, false, 160},       {"eighth hit", 3, 8, 0, false, 80},
      {"seventeenth hit", 3, 17, 0, false, 0}, {"soldier", 7, 8, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The total is compared with a single case's award, so nothing may carry over from the case
    // before.
    ResetUnitsBattleState();
    Fighter(kResolveT, 1, 0, 100, kPi, c.leaderClass);
    t_->unitTypeRow = 3;
    t_->hitsTaken = static_cast<std::uint8_t>(c.hitsTaken);
    AttackRecord r = r_;
    r.flags = c.flags;
    AwardOfficerHitMerit(kResolveT, 0, r, c.killed);
    EXPECT_EQ(GetPlayerBattleExp(0), c.merit);
    if (c.merit) {
      EXPECT_EQ(GetMeritPopup(0).value, c.merit);
    }
  }
  // The record's total stops at 36000.
  ResetPlayerBattleRecords();
  Fighter(kResolveT, 1, 0, 100, kPi, 1);
  t_->unitTypeRow = 3;
  // Five commander kills would add up to 5 x 8000 = 40000, which passes the limit.
  for (int k = 0; k < 5; ++k) AwardOfficerHitMerit(kResolveT, 0, r_, true);
  EXPECT_EQ(GetPlayerBattleExp(0), 36000);
  // Officers of a merit-exempt unit and friends earn nothing.
  ResetPlayerBattleRecords();
  const std::uint8_t exempt[3] = {kResolveT, 255, 255};
  SetMeritExemptUnits(exempt);
  AwardOfficerHitMerit(kResolveT, 0, r_, true);
  const std::uint8_t none[3] = {255, 255, 255};
  // The exemption is lifted before the next award, so T's being on the player's own side is then
  // the only reason left for earning nothing.
  SetMeritExemptUnits(none);
  Fighter(kResolveT, 0, 0, 100, kPi, 1);
  AwardOfficerHitMerit(kResolveT, 0, r_, true);
  EXPECT_EQ(GetPlayerBattleExp(0), 0);
}

}  // namespace
