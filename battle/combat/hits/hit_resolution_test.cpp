/*
 * Runs damage, element, valdo and reaction choice against two real records of the global character
 * table. The base fixture rebuilds both fighters to neutral stats before each test, so an expected
 * number differs from 80 only through what the test changes. Tests edit the fighters or the shared
 * attack record and then call the hit functions, which read that state at the call. The derived
 * fixture adds an action table for the target, since choosing a reaction also reads motion rows.
 * Battle flags and the random seed are global too, so teardown puts them back to known values.
 */
#include "battle/combat/hits/hit_resolution.h"

#include <gtest/gtest.h>

#include <cstring>

#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/units_battle_state.h"
#include "core/random_numbers.h"

namespace {

constexpr int kHitA = 1, kHitT = 2;

class HitResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFlags_ = g_BattleFlags;
    g_BattleFlags = 0;
    // The reset must come before Fighter, which writes only some fields and relies on the rest of
    // the record being cleared.
    ResetUnitsBattleState();
    a_ = Fighter(kHitA);
    t_ = Fighter(kHitT);
    // An all-zero record has no attack flags, so each test starts from a plain hit and sets only
    // the flags it is about.
    std::memset(&r_, 0, sizeof r_);
    r_.power = 80;
  }
  void TearDown() override {
    ResetUnitsBattleState();
    g_BattleFlags = savedFlags_;
    // Some tests reseed the shared generator; a fixed seed here keeps their order from changing
    // later draws.
    GameSrand(1);
  }
  // Fills a table record with stats that cancel out: attack equals defence and the multipliers are
  // 1, so the damage equals the record's power.
  CharacterRecord* Fighter(int i) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    c->speed = 1.0f;
    c->attackPower = 100;
    c->defencePower = 100;
    c->derivedAttackA = c->derivedDefenceA = c->derivedAttackB = c->derivedDefenceB = 100;
    c->lifeMax = 400;
    // Life is stored in sixteenths of a point while lifeMax is in whole points, so full life is
    // 6400 here.
    c->life = 400 * 16;
    c->valdoMax = 200;
    c->itemEffectMultiplier = 1.0f;
    return c;
  }
  // Makes a motion row out of the fixture's own buffer, with the flags in its first four bytes.
  // There is one buffer, so a second call changes the flags of every character already pointed at
  // it.
  void SetRowFlags(CharacterRecord* c, std::uint32_t flags) {
    std::memcpy(row_, &flags, 4);
    c->actionEntry = row_;
  }
  int Damage(bool front = true, int kind = 0, int level = 0, int attacker = kHitA) {
    return ComputeHitDamage(kHitT, r_, attacker, front, kind, level).damage;
  }

  CharacterRecord* a_;
  CharacterRecord* t_;
  AttackRecord r_;
  std::uint8_t row_[16] = {};
  std::uint32_t savedFlags_ = 0;
};

TEST_F(HitResolution, RatioOfAttackToDefenceScalesPower) {
  EXPECT_EQ(Damage(), 80);
  a_->attackPower = 150;  // (150/100)^2 = 2.25
  EXPECT_EQ(Damage(), 180);
  t_->defencePower = 200;  // (150/200)^2 = 0.5625
  EXPECT_EQ(Damage(), 45);
}

// A defence of 0 counts as 1, so the ratio is (10 / 1) squared = 100 and a power of 10 gives 1000.
TEST_F(HitResolution, ZeroDefenceDividesAsOne) {
  a_->attackPower = 10;
  t_->defencePower = 0;
  r_.power = 10;
  EXPECT_EQ(Damage(), 1000);
  r_.flags = kAttackMounted;
  t_->derivedDefenceB = 0;
  a_->derivedAttackB = 10;
  EXPECT_EQ(Damage(), 1000);  // 10 × 10 / 1 / 1 × 10
}

// The mounted and bow stats act as percentages, with 100 neutral: 120 gives 80 × 1.2 = 96 and 50
// gives 80 × 0.5 = 40.
TEST_F(HitResolution, MountedAndArrowHitsUseTheirPercentages) {
  a_->derivedAttackB = 120;  // mounted
  a_->derivedAttackA = 50;   // bow
  r_.flags = kAttackMounted;
  EXPECT_EQ(Damage(), 96);
  r_.flags = kAttackArrow;
  EXPECT_EQ(Damage(), 40);
}

// Each cause alone raises 80 by a fifth to 96. The action is put back to 0 before the speed is
// lowered, so the last check rests on the speed alone.
TEST_F(HitResolution, CriticalFromBehindAttackingOrSlowedTargets) {
  HitDamage d = ComputeHitDamage(kHitT, r_, kHitA, true, 0, 0);
  EXPECT_FALSE(d.critical);
  d = ComputeHitDamage(kHitT, r_, kHitA, false, 0, 0);
  EXPECT_TRUE(d.critical);
  EXPECT_EQ(d.damage, 96);
  t_->action = 150;
  EXPECT_EQ(Damage(), 96);
  t_->action = 0;
  t_->speed = 0.5f;
  EXPECT_EQ(Damage(), 96);
  // An armoured motion halves and is never critical.
  SetRowFlags(t_, 0x20);
  d = ComputeHitDamage(kHitT, r_, kHitA, false, 0, 0);
  EXPECT_FALSE(d.critical);
  EXPECT_EQ(d.damage, 40);
  // Half of 1 would truncate to 0; the expected 1 shows that a landed hit keeps a minimum.
  r_.power = 1;
  EXPECT_EQ(Damage(false), 1);
}

// Every case starts from 80. Frozen at level 5 doubles and poisoned adds half; with both set only
// the freeze counts, giving 160 and not 240. Effects of the two sides do multiply: 80 × 2 × 2 =
// 320.
TEST_F(HitResolution, ModifiersApplyInOrder) {
  struct Case {
    const char* what;
    std::uint32_t attackerStatus, targetStatus, recordFlags;
    int elementLevelOfTarget, kind, level;
    float multiplier;
    int damage;
  };
  const Case cases[] = {
      {"doubled attack", 0x8, 0, 0, 0, 0, 0, 1.0f, 160},
      {"halved damage", 0, 0x10, 0, 0, 0, 0, 1.0f, 40},
      {"charge multiplier", 0, 0, kAttackCharge, 0, 0, 0, 1.5f, 120},
      {"piercing element", 0, 0, 0, 0, 5, 2, 1.0f, 83},
      {"frozen level 5", 0, 0x100, 0, 5, 0, 0, 1.0f, 160},
      {"poisoned", 0, 0x800, 0, 0, 0, 0, 1.0f, 120},
      {"frozen wins over poisoned", 0, 0x900, 0, 5, 0, 0, 1.0f, 160},
      {"doubled then frozen", 0x8, 0x100, 0, 5, 0, 0, 1.0f, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every input is assigned on each pass, so no case inherits a status or multiplier from the
    // one before.
    a_->status = c.attackerStatus;
    t_->status = c.targetStatus;
    t_->damageOverTimeLevel = static_cast<std::int8_t>(c.elementLevelOfTarget);
    r_.flags = c.recordFlags;
    a_->itemEffectMultiplier = c.multiplier;
    const HitDamage d = ComputeHitDamage(kHitT, r_, kHitA, true, c.kind, c.level);
    EXPECT_EQ(d.damage, c.damage);
    // Piercing lifts the damage from 80 to 83 but must leave the reported ratio at 1, so the bonus
    // is not part of the ratio.
    if (c.kind == 5) {
      EXPECT_FLOAT_EQ(d.ratio, 1.0f);
    }
  }
}

// An attack of 150 would scale the power by 2.25, so a result of exactly 25 or 100 proves the
// stats were left out. A hit without an attacker uses its bare power even with no flags set.
TEST_F(HitResolution, FixedAndPercentagePowerIgnoreStats) {
  a_->attackPower = 150;
  // A hazard: 25 % of a 400-life target, whatever the stats.
  r_.flags = 0x12100000;
  r_.power = 25;
  EXPECT_EQ(Damage(true, 0, 0, kNoAttacker), 100);
  r_.flags = kAttackFixedPower;
  EXPECT_EQ(Damage(), 25);
  r_.flags = 0;
  EXPECT_EQ(Damage(true, 0, 0, kNoAttacker), 25);
}

// The limits are inclusive: of 400 life, 100 and below takes three quarters (60) and 50 and below
// takes half (40). The values 101 and 51 pin the upper side of each step.
TEST_F(HitResolution, PlayerOfficersTakeLessWhenLow) {
  t_->unitTypeRow = GetPlayerUnitTypeRow(0);
  const struct {
    int life, damage;
  } cases[] = {{150, 80}, {101, 80}, {100, 60}, {90, 60}, {51, 60}, {50, 40}, {40, 40}};
  for (const auto& c : cases) {
    t_->life = static_cast<std::int16_t>(c.life * 16);
    EXPECT_EQ(Damage(), c.damage) << "life " << c.life;
  }
}

TEST_F(HitResolution, SlashKillsOutrightOnlyOnItsDraw) {
  r_.power = 20;
  int kills = 0, hits = 0;
  for (std::uint32_t k = 1; k <= 60; ++k) {
    const std::uint32_t seed = k * 0x9E3779B9u;
    GameSrand(seed);
    // Predicts the outcome by making the same draw first. A draw from 5462 to 10922 scales to 1,
    // about one in six. Seeding again lets ComputeHitDamage see the same number, which holds only
    // while the slash roll is its first draw.
    const bool expectKill = GameRand() * 6 / 32768 == 1;  // attacker's life is not low
    GameSrand(seed);
    const int damage = Damage(true, 3, 2);
    if (expectKill) {
      EXPECT_EQ(damage, 400) << seed;
      ++kills;
    } else {
      // Integer division: 1200 / 72 is 16, plus the power of 20 gives 36. An outright kill instead
      // deals the full 400.
      EXPECT_EQ(damage, 400 * 3 / 72 + 20) << seed;
      ++hits;
    }
  }
  EXPECT_GT(kills, 0);
  EXPECT_GT(hits, 0);
}

// The record's own element comes at level 1, while 0x4000000 selects the attacker's item element
// and its level. A charge also uses the item element, but only with a full gauge (200 × 16 = 3200)
// or in costume 9; otherwise it has none.
TEST_F(HitResolution, ElementOfTheAttack) {
  r_.element = 4;
  a_->itemEffectKind = 1;
  a_->itemEffectLevel = 3;
  const struct {
    const char* what;
    std::uint32_t flags, status;
    int valdo, kind, level;
  } cases[] = {
      {"no element flag", 0, 0, 0, 0, 0},
      {"the record's element", kAttackElement, 0, 0, 4, 1},
      {"the attacker's own", kAttackElement | 0x4000000, 0, 0, 1, 3},
      {"charge without full gauge", kAttackElement | kAttackCharge, 0, 0, 0, 0},
      {"charge with full gauge", kAttackElement | kAttackCharge, 0, 200 * 16, 1, 3},
      {"charge in costume 9", kAttackElement | kAttackCharge, kStatusCostume9, 0, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    r_.flags = c.flags;
    a_->status = c.status;
    a_->valdo = static_cast<std::int16_t>(c.valdo);
    const AttackElement e = GetAttackElement(kHitA, r_);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.level, c.level);
  }
  r_.flags = kAttackElement;
  EXPECT_EQ(GetAttackElement(kNoAttacker, r_).kind, 0);
}

// For 10 damage the attacker gains 20 and the target 160, both in sixteenths. The target's share
// doubles at 100 life and again at 50. Flag 0x4 stops only the attacker's gain, while
// kAttackNoValdo stops both.
TEST_F(HitResolution, ValdoGainsOfBothSides) {
  UnitRecord units[2] = {};
  units[0].side = 0;
  units[1].side = 1;
  SetBrainUnit(GetCharacterBrain(kHitA), &units[0]);
  SetBrainUnit(GetCharacterBrain(kHitT), &units[1]);
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  const struct {
    int targetLife;
    std::uint32_t flags;
    int attackerGain, targetGain;
  } cases[] = {
      {400, 0, 20, 160},      {100, 0, 20, 320},          {50, 0, 20, 640},
      {400, 0x4, 0, 160},     {400, kAttackNoValdo, 0, 0},
  };
  for (const auto& c : cases) {
    a_->valdo = t_->valdo = 0;
    t_->life = static_cast<std::int16_t>(c.targetLife * 16);
    r_.flags = c.flags;
    GainValdoFromHit(10, kHitA, kHitT, r_);
    EXPECT_EQ(a_->valdo, c.attackerGain) << c.targetLife << " " << c.flags;
    EXPECT_EQ(t_->valdo, c.targetGain) << c.targetLife << " " << c.flags;
  }
  // Changed after the brains were given their units, so the expected zero relies on them still
  // referring to this array.
  units[1].side = 0;  // the same side gains nothing
  a_->valdo = t_->valdo = 0;
  r_.flags = 0;
  GainValdoFromHit(10, kHitA, kHitT, r_);
  EXPECT_EQ(a_->valdo + t_->valdo, 0);
}

}  // namespace

namespace {

class HitReaction : public HitResolution {
 protected:
  void SetUp() override {
    // The base setup must run first: it looks up the target and clears the record that the lines
    // below fill in.
    HitResolution::SetUp();
    std::memset(table_, 0, sizeof table_);
    t_->actionTable = table_;
    t_->actionCount = 200;
    // The speeds all differ, so an asserted value tells which field of the record it came from.
    r_.reaction = 20;
    r_.knockBack = 7;
    r_.lift = 4;
    r_.guardPushBack = 14;
    r_.altReaction = 60;
    r_.altKnockBack = 2;
    r_.altLift = 1;
  }
  // Rows are 16 bytes and begin with their flags; row 20 is the motion named by the record's
  // reaction.
  void SetReactionRow(std::uint32_t flags) { std::memcpy(table_ + 20 * 16, &flags, 4); }
  int React(bool front = true, bool guarded = false, bool dead = false, float ratio = 1.0f) {
    return ChooseHitReaction(kHitT, r_, {1.0f, 30, ratio, 0, 0, dead, guarded, front});
  }
  std::uint8_t table_[200 * 16];
};

// A guarded hit takes its push-back from guardPushBack. From behind, only the unguarded reaction
// moves to its back form, 20 + 1 = 21.
TEST_F(HitReaction, GuardedUnguardedAndFromBehind) {
  EXPECT_EQ(React(true, true), 16);
  EXPECT_FLOAT_EQ(t_->knockBack, 14);
  EXPECT_EQ(React(false, true), 16);  // a guard recoil has no back form
  EXPECT_EQ(React(true), 20);
  EXPECT_FLOAT_EQ(t_->knockBack, 7);
  EXPECT_FLOAT_EQ(t_->lift, 4);
  EXPECT_FLOAT_EQ(t_->knockDirection, 1.0f);
  EXPECT_EQ(React(false), 21);
  SetRowFlags(t_, 0x8000000);  // airborne guard
  EXPECT_EQ(React(true, true), 89);
}

TEST_F(HitReaction, TheStoredSpeedsAreSignedBytes) {
  // A row as a file holds it: bytes 14, 15, 16, 19 and 20 are signed.
  std::uint8_t row[32];
  // Copying the whole row out and back changes just the five bytes under test and keeps the
  // fixture's reaction numbers. As a signed byte 0xFD is 253 - 256 = -3; read as unsigned it would
  // throw the target 253 the other way.
  std::memcpy(row, &r_, sizeof row);
  row[14] = 0xFD;  // -3 guarded push-back
  row[15] = 0xFB;  // -5 knock-back
  row[16] = 0xFE;  // -2 lift
  row[19] = 0xFF;  // -1 alternative knock-back
  row[20] = 0x80;  // -128 alternative lift
  std::memcpy(&r_, row, sizeof row);
  const struct {
    const char* what;
    std::uint32_t rowFlags;
    bool guarded;
    float knockBack, lift;
  } cases[] = {
      {"guarded", 0, true, -3, 0},
      {"unguarded", 0, false, -5, -2},
      {"alternative", 0x20, false, -1, -128},
  };
  for (const auto& c : cases) {
    // Cleared so that a speed left by the previous case cannot satisfy the check.
    t_->knockBack = t_->lift = 0;
    SetRowFlags(t_, c.rowFlags);
    React(true, c.guarded);
    EXPECT_FLOAT_EQ(t_->knockBack, c.knockBack) << c.what;
    EXPECT_FLOAT_EQ(t_->lift, c.lift) << c.what;
  }
}

// Facing 4.0 is 3.0 away from the bearing 1.0, so the target turns to the opposite heading, 1 - π,
// which is the same direction as 4.14 and close to where it already faces. At 1.2 it turns to the
// bearing itself.
TEST_F(HitReaction, TheTargetTurnsToFaceTheAttackerUnlessTheReactionKeepsFacing) {
  t_->root.rotation[1] = 1.0f + 3.0f;  // facing away from the hit's bearing
  React();
  EXPECT_NEAR(t_->turnTarget, 1.0f - 3.14159265f, 1e-4);
  EXPECT_FLOAT_EQ(t_->turnSpeed, 10);
  t_->root.rotation[1] = 1.2f;
  React();
  EXPECT_FLOAT_EQ(t_->turnTarget, 1.0f);
  // This bit sits on the reaction's row in the action table, not on the current motion; the target
  // then keeps its heading of 1.2 with no turn speed.
  SetReactionRow(0x40000);
  React();
  EXPECT_FLOAT_EQ(t_->turnTarget, 1.2f);
  EXPECT_FLOAT_EQ(t_->turnSpeed, 0);
}

// The armour is used up by the hit it absorbs: the first call returns no reaction, leaves a pause
// of 5 and clears the status bit, so an identical second call gives the normal 20.
TEST_F(HitReaction, ArmourAbsorbsOneHitThenTheTargetReacts) {
  t_->status = kStatusArmour;
  EXPECT_EQ(React(), -1);
  EXPECT_EQ(t_->hitPause, 5);
  EXPECT_FLOAT_EQ(t_->knockBack, 0);
  EXPECT_EQ(t_->status & kStatusArmour, 0u);
  EXPECT_EQ(React(), 20);
}

TEST_F(HitReaction, SpecialGroupsAndWeakHits) {
  SetRowFlags(t_, 0x20);  // armoured motion: the alternative reaction
  EXPECT_EQ(React(), 60);
  EXPECT_FLOAT_EQ(t_->knockBack, 2);
  SetRowFlags(t_, 0x40000);  // lying
  // The hit comes from behind, yet the result is 104 and not 105: the reaction of a lying target
  // has no back form.
  EXPECT_EQ(React(false), 104);
  EXPECT_FLOAT_EQ(t_->lift, 10);
  // Row flags stay until replaced, and the lying reaction would otherwise hide the weak-hit cases
  // below.
  SetRowFlags(t_, 0);
  EXPECT_EQ(React(true, false, false, 0.5f), -1);  // shrugged off
  EXPECT_EQ(t_->hitPause, 5);
  // The same ratio of 0.5 that was shrugged off now gives a reaction, because a charge is never
  // ignored for being weak here.
  r_.flags = kAttackCharge;
  EXPECT_EQ(React(true, false, false, 0.5f), 17);
  r_.flags = kAttackArrow;
  EXPECT_EQ(React(true, false, false, 2.0f), 35);
  t_->unitTypeRow = 293;  // objects never react
  EXPECT_EQ(React(), -1);
}

// Death overrides the record's reaction 20 with a random fall. Forty seeds are tried so that each
// of the three motions turns up.
TEST_F(HitReaction, KnockdownsOnDeath) {
  int seen37 = 0, seen116 = 0, seen118 = 0;
  for (std::uint32_t k = 1; k <= 40; ++k) {
    GameSrand(k * 0x9E3779B9u);
    const int m = React(true, false, true);
    seen37 += m == 37;
    seen116 += m == 116;
    seen118 += m == 118;
    ASSERT_TRUE(m == 37 || m == 116 || m == 118) << m;
    EXPECT_FLOAT_EQ(t_->knockBack, m == 37 ? 10 : 30);
  }
  // The product is above zero only if all three counts are.
  EXPECT_GT(seen37 * seen116 * seen118, 0);
  SetRowFlags(t_, 0x8000000);
  EXPECT_EQ(ChooseKnockdownMotion(kHitT), 37);
}

}  // namespace
