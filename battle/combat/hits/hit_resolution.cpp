#include "battle/combat/hits/hit_resolution.h"

#include <algorithm>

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
