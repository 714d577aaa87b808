#include "battle/combat/hits/hit_resolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/units/character_motion.h"
#include "battle/units/character_table.h"
#include "core/random_numbers.h"

namespace {

constexpr std::uint32_t kRowArmoured = 0x20;
constexpr std::uint32_t kStatusAttackDoubled = 0x8;
constexpr std::uint32_t kStatusDamageHalved = 0x10;
constexpr std::uint32_t kStatusFrozen = 0x100;
constexpr std::uint32_t kStatusPoisoned = 0x800;

std::uint32_t MotionRowFlags(const CharacterRecord& c) {
  if (!c.actionEntry) return 0;
  return static_cast<std::uint32_t>(c.actionEntry[0]) | (c.actionEntry[1] << 8) |
         (c.actionEntry[2] << 16) | (static_cast<std::uint32_t>(c.actionEntry[3]) << 24);
}

constexpr std::uint32_t kRowLightAlternative = 0x800;
constexpr std::uint32_t kRowOwnReaction = 0x400;
constexpr std::uint32_t kRowLying = 0x40000;
constexpr std::uint32_t kRowAirborne = 0x8000000;
constexpr std::uint32_t kRowKeepsFacing = 0x40020;

// Flags of action m in the character's own table; 0 outside it.
std::uint32_t ActionFlags(const CharacterRecord& c, int m) {
  if (!c.actionTable || m < 0 || m >= c.actionCount) return 0;
  std::uint32_t f;
  std::memcpy(&f, c.actionTable + m * kActionEntryBytes, 4);
  return f;
}

float Wrap(float a) {
  a = std::fmod(a + kPi, 2 * kPi);
  if (a < 0) a += 2 * kPi;
  return a - kPi;
}

int WholeLife(const CharacterRecord& c) { return (c.life + 15) >> 4; }

// A stored stat or percentage of 0 divides as 1: the ratio would be infinite and the integer
// damage undefined.
float AtLeastOne(int v) { return static_cast<float>(std::max(v, 1)); }

// The first derived pair is the bow's, the second the mount's.
int BowAttack(const CharacterRecord& c) { return c.derivedAttackA; }
int BowDefence(const CharacterRecord& c) { return c.derivedDefenceA; }
int MountedAttack(const CharacterRecord& c) { return c.derivedAttackB; }
int MountedDefence(const CharacterRecord& c) { return c.derivedDefenceB; }

bool IsPlayerOfficer(int i) { return i != kNoAttacker && IsPlayerCharacter(i); }

}  // namespace

AttackElement GetAttackElement(int attacker, const AttackRecord& record) {
  if (attacker == kNoAttacker || !(record.flags & kAttackElement)) return {0, 0};
  const CharacterRecord* a = GetCharacterRecord(attacker);
  if (!a) return {0, 0};
  if ((record.flags & kAttackCharge) && !(a->status & kStatusCostume9) &&
      !IsCharacterValdoFull(attacker))
    return {0, 0};
  if (record.flags & kAttackOwnElement) return {a->itemEffectKind, a->itemEffectLevel};
  return {record.element, 1};
}

HitDamage ComputeHitDamage(int target, const AttackRecord& record, int attacker, bool front,
                           int elementKind, int elementLevel) {
  HitDamage out{0, 1.0f, false};
  CharacterRecord* t = GetCharacterRecord(target);
  if (!t) return out;
  const CharacterRecord* a = attacker == kNoAttacker ? nullptr : GetCharacterRecord(attacker);
  const int power = record.power;

  if (record.flags & kAttackPercentOfLife) {
    out.damage = power * WholeLife(*t) / 100;
  } else if ((record.flags & kAttackFixedPower) || !a) {
    out.damage = power;
  } else if (elementKind == 3) {
    // Officers of class 1..5 get n = 1, which never draws 1: slash cannot kill them outright.
    const int leaderClass = GetCharacterLeaderClass(target);
    const int n = leaderClass <= 5 ? 1 : (IsCharacterLifeLow(attacker) ? 3 : 6);
    if (GameRand() * n / 32768 == 1) {
      out.damage = t->lifeMax;
    } else {
      const float def = AtLeastOne(t->defencePower);
      out.ratio = static_cast<float>(a->attackPower) * a->attackPower / (def * def);
      out.damage = t->lifeMax * (elementLevel + 1) / 72 + static_cast<int>(power * out.ratio);
    }
  } else {
    if (record.flags & kAttackMounted) {
      out.ratio = static_cast<float>(a->attackPower) * MountedAttack(*a) /
                  AtLeastOne(t->defencePower) / AtLeastOne(MountedDefence(*t));
    } else if (record.flags & kAttackArrow) {
      out.ratio = static_cast<float>(a->attackPower) * BowAttack(*a) /
                  AtLeastOne(t->defencePower) / AtLeastOne(BowDefence(*t));
    } else {
      const float def = AtLeastOne(t->defencePower);
      out.ratio = static_cast<float>(a->attackPower) * a->attackPower / (def * def);
    }
    int damage = static_cast<int>(power * out.ratio);
    const std::uint32_t row = MotionRowFlags(*t);
    if (record.flags & kAttackCharge) damage = static_cast<int>(damage * a->itemEffectMultiplier);
    if (row & kRowArmoured) damage = std::max(damage / 2, 1);
    if (a->status & kStatusAttackDoubled) damage *= 2;
    if (t->status & kStatusDamageHalved) damage = std::max(damage / 2, 1);
    if (elementKind == 5) {
      damage += elementLevel + 1;
      out.ratio = 1.0f;
    }
    if (t->status & kStatusFrozen)
      damage = damage * (t->damageOverTimeLevel + 7) / 6;
    else if (t->status & kStatusPoisoned)
      damage = damage * 3 / 2;
    const int targetClass = GetCharacterLeaderClass(target);
    if (!IsPlayerOfficer(attacker) && targetClass >= 1 && targetClass <= 3)
      damage = std::max(damage / 2, 1);
    if (!(row & kRowArmoured) && (!front || t->action >= 150 || t->speed < 1.0f)) {
      damage = damage * 12 / 10;
      out.critical = true;
    }
    out.damage = damage;
  }

  if (IsPlayerOfficer(target)) {
    const int whole = t->life >> 4;
    if (whole <= 50)
      out.damage /= 2;
    else if (whole <= 100)
      out.damage = out.damage * 3 / 4;
  }
  return out;
}

void GainValdoFromHit(int damage, int attacker, int target, const AttackRecord& record) {
  if (attacker == kNoAttacker || (record.flags & kAttackNoValdo)) return;
  const CharacterRecord* t = GetCharacterRecord(target);
  if (!t || !GetCharacterRecord(attacker) || t->lifeMax == 0) return;
  if (GetCharacterSide(attacker) == GetCharacterSide(target)) return;
  if (!(record.flags & 0x40000C)) AddCharacterValdo(attacker, 2 * damage);
  int gain = 16 * damage;
  if (IsCharacterLifeLow(target))
    gain = 64 * damage;
  else if (WholeLife(*t) <= 100)
    gain = 32 * damage;
  AddCharacterValdo(target, gain);
}

int ChooseKnockdownMotion(int target) {
  CharacterRecord* t = GetCharacterRecord(target);
  if (!t) return 37;
  if (!(MotionRowFlags(*t) & kRowAirborne)) {
    const int r = GameRand() * 3 / 32768;
    if (r != 0) {
      t->knockBack = 30;
      t->lift = 0;
      return r == 1 ? 116 : 118;
    }
  }
  t->knockBack = 10;
  t->lift = 8;
  return 37;
}

int ChooseHitReaction(int target, const AttackRecord& r, const HitReactionInput& hit) {
  CharacterRecord* t = GetCharacterRecord(target);
  if (!t || (t->unitTypeRow >= 290 && t->unitTypeRow <= 297)) return -1;
  const std::uint32_t row = MotionRowFlags(*t);
  const int back = hit.front ? 0 : 1;
  if (hit.guarded) {
    if (hit.dead) return ChooseKnockdownMotion(target) + back;
    if (row & kRowAirborne) return 89;
    t->knockDirection = hit.direction;
    t->knockBack = r.guardPushBack;
    return 16;
  }
  t->knockDirection = hit.direction;
  t->knockBack = r.knockBack;
  t->lift = r.lift;
  const std::uint32_t reactionRow = ActionFlags(*t, r.reaction);
  if ((row & kRowLying) && !(reactionRow & kRowOwnReaction)) {
    if ((r.flags & 0x8000000) && t->action >= 49 && t->action <= 52) {
      t->status &= ~kStatusFrozen;
      return r.reaction + back;
    }
    t->knockBack *= 0.1f;
    t->lift = 10;
    return 103 + back;
  }
  if (row & kRowAirborne) {
    // Neither an arrow nor an own reaction: the fall is what the caller can always play.
    if (hit.dead) return ChooseKnockdownMotion(target) + back;
    if (r.flags & kAttackArrow) {
      t->knockBack = 10;
      t->lift = 8;
      return 35 + back;
    }
    if (reactionRow & kRowOwnReaction) {
      if (r.lift == 0) {
        t->knockBack = 12;
        t->lift = 3;
      }
      return 37 + back;
    }
    return ChooseKnockdownMotion(target) + back;
  }
  if (row & kRowArmoured) {
    if ((r.flags & kAttackArrow) && (row & kRowLightAlternative)) {
      t->knockBack = 3;
      t->lift = 3;
    } else {
      t->knockBack = r.altKnockBack;
      t->lift = r.altLift;
    }
    return r.altReaction + back;
  }
  if (t->status & kStatusFrozen) {
    if (!hit.dead && !(r.flags & 0x8000000)) return -1;
    t->status &= ~kStatusFrozen;
    t->statusTimer = 0;
  }
  if (hit.dead)
    return ((reactionRow & kRowOwnReaction) ? r.reaction : ChooseKnockdownMotion(target)) + back;
  if (hit.elementKind == 4 && !(row & kRowLying) && GameRand() * 3 / 32768 == 0) {
    t->status |= kStatusFrozen;
    t->damageOverTimeLevel = static_cast<std::int8_t>(hit.elementLevel);
    t->statusTimer = 190;
    return 17 + back;
  }
  if ((t->status & kStatusArmour) && !(r.flags & 0x1040000D)) {
    t->knockBack = 0;
    t->hitPause = 5;
    t->status &= ~kStatusArmour;
    return -1;
  }
  if (!(r.flags & 0x200000) && (r.flags & kAttackArrow) && hit.ratio >= 2.0f) {
    t->knockBack = 10;
    t->lift = 8;
    return 35 + back;
  }
  if (hit.ratio <= 0.5f && !(r.flags & 0x99000000)) {
    if ((r.flags & kAttackCharge) || (reactionRow & kRowOwnReaction)) {
      t->knockBack = 30;
      t->lift = 0;
      return 17 + back;
    }
    t->knockBack = 20;
    t->hitPause = 5;
    t->lift = 0;
    return -1;
  }
  if ((r.flags & 0x80000000) || (reactionRow & kRowKeepsFacing)) {
    t->turnTarget = t->root.rotation[1];
    t->turnSpeed = 0;
  } else {
    const float v = Wrap(t->root.rotation[1] - hit.direction);
    t->turnTarget = std::fabs(v) >= kPi / 2 ? Wrap(hit.direction + kPi) : hit.direction;
    t->turnSpeed = 10;
  }
  return r.reaction + back;
}
