/*
 * Turns one attack that touched a character into its results: damage, status, valdo, life, defeat,
 * reaction motion, sparks, sounds and rumble. ResolveAttackHitOn runs the steps, and their order
 * matters: damage is computed before the element is applied, valdo before life is taken, and the
 * reaction after it, since it must know whether the target is dead. The effects come last because
 * they read the pause the reaction may have set. Functions taking indices look the characters up
 * and call the same helpers. Life is stored in sixteenths of a unit, while damage is in whole
 * units.
 */
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/hit_resolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_events.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "battle/units/character_update.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "effects/catalogue/hit_sparks.h"
#include "render/battle_motion.h"
#include "render/lights.h"
#include "render/pose_records.h"
#include "render/unit_model_pool.h"

namespace {

constexpr std::uint32_t kRowArmoured = 0x20;
constexpr std::uint32_t kStatusAttackDoubled = 0x8;
constexpr std::uint32_t kStatusDamageHalved = 0x10;
constexpr std::uint32_t kStatusFrozen = 0x100;
constexpr std::uint32_t kStatusPoisoned = 0x800;

constexpr std::uint32_t kRowLightAlternative = 0x800;
constexpr std::uint32_t kRowOwnReaction = 0x400;
constexpr std::uint32_t kRowLying = 0x40000;
// The lying and armoured bits together, so one test covers both.
constexpr std::uint32_t kRowKeepsFacing = 0x40020;

// Flags of action m in the character's own table; 0 outside it.
std::uint32_t ActionFlags(const CharacterRecord& c, int m) {
  // The flags are the entry's first four bytes, little-endian.
  const std::uint8_t* entry = GetCharacterActionEntry(c, m);
  return entry ? ReadLe32(entry) : 0;
}

// Rounds up, so a character with a single sixteenth left still counts as having 1 and is not dead:
// 1 and 16 both give 1, and 17 gives 2.
int WholeLife(const CharacterRecord& c) { return (c.life + 15) >> 4; }

// A stored stat or percentage of 0 divides as 1: the ratio would be infinite and the integer
// damage undefined.
float AtLeastOne(int v) { return static_cast<float>(std::max(v, 1)); }

// The first derived pair is the bow's, the second the mount's.
int BowAttack(const CharacterRecord& c) { return c.derivedAttackA; }
int BowDefence(const CharacterRecord& c) { return c.derivedDefenceA; }
int MountedAttack(const CharacterRecord& c) { return c.derivedAttackB; }
int MountedDefence(const CharacterRecord& c) { return c.derivedDefenceB; }

// Uses the record when there is one and falls back to the index. The missing attacker is ruled out
// first, as its index names no character.
bool IsPlayerOfficer(HitCharacter c) {
  if (c.index == kNoAttacker) return false;
  return c.record ? IsPlayerCharacter(*c.record) : IsPlayerCharacter(c.index);
}

}  // namespace

// Pairs the index with its record once, so the helpers need not repeat the lookup. The record may
// be null, and the helpers check for that.
HitCharacter LookUpHitCharacter(int index) {
  return {index, index == kNoAttacker ? nullptr : GetCharacterRecord(index)};
}

AttackElement GetAttackElement(int attacker, const AttackRecord& record) {
  return GetAttackElement(LookUpHitCharacter(attacker), record);
}

// Kind 0 means no element. A charge attack carries one only with a full valdo gauge, unless
// kStatusCostume9 lifts that condition. The element is then either the attacker's own, with its
// item's level, or the attack's at level 1.
AttackElement GetAttackElement(HitCharacter attacker, const AttackRecord& record) {
  if (attacker.index == kNoAttacker || !(record.flags & kAttackElement)) return {0, 0};
  const CharacterRecord* a = attacker.record;
  if (!a) return {0, 0};
  if ((record.flags & kAttackCharge) && !(a->status & kStatusCostume9) && !IsCharacterValdoFull(*a))
    return {0, 0};
  if (record.flags & kAttackOwnElement) return {a->itemEffectKind, a->itemEffectLevel};
  return {record.element, 1};
}

namespace {

// Chooses one of four formulas: a share of life, fixed power, the element 3 strike, or power times
// a ratio of stats. The first two leave the ratio at 1 and no critical hit. The reduction for
// player officers at the end applies to all four. A missing target gives 0 damage.
HitDamage DamageOf(HitCharacter target, const AttackRecord& record, HitCharacter attacker,
                   bool front, int elementKind, int elementLevel) {
  HitDamage out{0, 1.0f, false};
  const CharacterRecord* t = target.record;
  if (!t) return out;
  const CharacterRecord* a = attacker.record;
  const int power = record.power;

  if (record.flags & kAttackPercentOfLife) {
    // Power is a percentage of the life left, not of the maximum: power 25 against 120 units takes
    // 30.
    out.damage = power * WholeLife(*t) / 100;
  } else if ((record.flags & kAttackFixedPower) || !a) {
    out.damage = power;
  } else if (elementKind == 3) {
    // Officers of class 1..5 get n = 1, which never draws 1: slash cannot kill them outright.
    const int leaderClass = GetCharacterLeaderClass(target.index);
    const int n = leaderClass <= 5 ? 1 : (IsCharacterLifeLow(*a) ? 3 : 6);
    // The draw scales to 0 up to n - 1, so 1 comes up one time in three for n = 3 and one in six
    // for n = 6. A random value of 15000 with n = 3 gives 1 and takes the whole maximum life.
    if (GameRand() * n / 32768 == 1) {
      out.damage = t->lifeMax;
    } else {
      const float def = AtLeastOne(t->defencePower);
      out.ratio = static_cast<float>(a->attackPower) * a->attackPower / (def * def);
      // A share of maximum life comes on top of the usual damage: a maximum of 400 at level 2 adds
      // 400 * 3 / 72 = 16.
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
      // Both stats count squared: attack 120 against defence 100 gives a ratio of 1.44, and power
      // 20 becomes 28 after the fraction is cut.
      const float def = AtLeastOne(t->defencePower);
      out.ratio = static_cast<float>(a->attackPower) * a->attackPower / (def * def);
    }
    // The steps below work on integers and cut fractions one after another, so changing their
    // order changes results.
    int damage = static_cast<int>(power * out.ratio);
    const std::uint32_t row = CharacterEntryFlags(*t);
    if (record.flags & kAttackCharge) damage = static_cast<int>(damage * a->itemEffectMultiplier);
    // The floor of 1 keeps halving from cancelling a hit; it also lifts a damage of 0 to 1.
    if (row & kRowArmoured) damage = std::max(damage / 2, 1);
    if (a->status & kStatusAttackDoubled) damage *= 2;
    if (t->status & kStatusDamageHalved) damage = std::max(damage / 2, 1);
    // Added after the halving for armour and status, so those do not reduce it. Setting the ratio
    // to 1 keeps the reaction out of its branches for very weak and very strong attackers.
    if (elementKind == 5) {
      damage += elementLevel + 1;
      out.ratio = 1.0f;
    }
    // Frozen takes precedence over poisoned. At level 1 a frozen target takes 8/6, so 30 becomes
    // 40; a poisoned one would take 45.
    if (t->status & kStatusFrozen)
      damage = damage * (t->damageOverTimeLevel + 7) / 6;
    else if (t->status & kStatusPoisoned)
      damage = damage * 3 / 2;
    // Targets of class 1 to 3 take half from attackers who are not player officers.
    const int targetClass = GetCharacterLeaderClass(target.index);
    if (!IsPlayerOfficer(attacker) && targetClass >= 1 && targetClass <= 3)
      damage = std::max(damage / 2, 1);
    // A hit from behind, one during an action numbered 150 or higher, or one on a slowed target is
    // critical unless the target is armoured: 40 becomes 48. The critical mark is also needed
    // later for the long reaction.
    if (!(row & kRowArmoured) && (!front || t->action >= 150 || t->speed < 1.0f)) {
      damage = damage * 12 / 10;
      out.critical = true;
    }
    out.damage = damage;
  }

  if (IsPlayerOfficer(target)) {
    // Rounds down, unlike WholeLife. At 50 units or less a player's officer takes half and up to
    // 100 three quarters, with no floor here, so 1 can become 0.
    const int whole = t->life >> 4;
    if (whole <= 50)
      out.damage /= 2;
    else if (whole <= 100)
      out.damage = out.damage * 3 / 4;
  }
  return out;
}

// Both sides gain from a hit between enemies, the target much more than the attacker. It must run
// before the life is taken, because the target's share depends on the life it had when struck.
void GainValdo(int damage, HitCharacter attacker, HitCharacter target, const AttackRecord& record) {
  if (attacker.index == kNoAttacker || (record.flags & kAttackNoValdo)) return;
  CharacterRecord* t = target.record;
  CharacterRecord* a = attacker.record;
  if (!t || !a || t->lifeMax == 0) return;
  if (GetCharacterSide(attacker.index) == GetCharacterSide(target.index)) return;
  if (!(record.flags & 0x40000C)) AddCharacterValdo(*a, 2 * damage);
  // Damage 10 gives the attacker 20 and the target 160, or 320 at 100 units or less, or 640 when
  // his life is low.
  int gain = 16 * damage;
  if (IsCharacterLifeLow(*t))
    gain = 64 * damage;
  else if (WholeLife(*t) <= 100)
    gain = 32 * damage;
  AddCharacterValdo(*t, gain);
}

// Picks a fall and writes its push and lift into the record. On the ground one draw in three is
// the lifted fall 37, and the others are 116 and 118; an airborne target gets 37 without a draw.
// Callers add 1 for a hit from behind, so the number after each result must be its backward
// version.
int KnockdownOf(CharacterRecord& t) {
  if (!(CharacterEntryFlags(t) & kRowAirborne)) {
    const int r = GameRand() * 3 / 32768;
    if (r != 0) {
      t.knockBack = 30;
      t.lift = 0;
      return r == 1 ? 116 : 118;
    }
  }
  t.knockBack = 10;
  t.lift = 8;
  return 37;
}

// Returns the motion to play, or -1 to leave the current one running. It also writes push, lift,
// pause, turn and status changes, so it must run once per hit. The first matching case wins:
// objects, guard, mounted, lying, airborne, armoured, frozen, dead, and then the ordinary
// reactions. Cases further down rely on the earlier ones having returned.
int ReactionOf(CharacterRecord* t, const AttackRecord& r, const HitReactionInput& hit) {
  if (!t || (t->unitTypeRow >= 290 && t->unitTypeRow <= 297)) return -1;
  const std::uint32_t row = CharacterEntryFlags(*t);
  const int back = hit.front ? 0 : 1;
  if (hit.guarded) {
    // A guarded hit can still kill, since element 5 does damage through a guard.
    if (hit.dead) return KnockdownOf(*t) + back;
    if (row & kRowAirborne) return 89;
    t->knockDirection = hit.direction;
    t->knockBack = r.guardPushBack;
    return 16;
  }
  t->knockDirection = hit.direction;
  t->knockBack = r.knockBack;
  t->lift = r.lift;
  // A living rider who stays in the saddle is neither pushed nor given a motion. A dead one goes
  // on to the cases that make him fall.
  if (!hit.dead && t->mountLink != kNoMount && t->staysMounted) {
    t->knockBack = 0;
    t->lift = 0;
    return -1;
  }
  const std::uint32_t reactionRow = ActionFlags(*t, r.reaction);
  // Someone lying down is nudged rather than thrown, unless the attack's reaction is marked as an
  // own reaction.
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
    if (hit.dead) return KnockdownOf(*t) + back;
    // An arrow brings an airborne target down with fixed values, whatever push the attack itself
    // has.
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
    return KnockdownOf(*t) + back;
  }
  // Armoured targets use the attack's alternative reaction, with its own push and lift.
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
    // A frozen target keeps its pose through ordinary hits. Death or flag 0x8000000 thaws it and
    // lets the cases below choose a motion.
    if (!hit.dead && !(r.flags & 0x8000000)) return -1;
    t->status &= ~kStatusFrozen;
    t->statusTimer = 0;
  }
  if (hit.dead) return ((reactionRow & kRowOwnReaction) ? r.reaction : KnockdownOf(*t)) + back;
  // Element 4 freezes in one draw of three. The level is kept because it raises the damage the
  // target takes while frozen.
  if (hit.elementKind == 4 && !(row & kRowLying) && GameRand() * 3 / 32768 == 0) {
    t->status |= kStatusFrozen;
    t->damageOverTimeLevel = static_cast<std::int8_t>(hit.elementLevel);
    t->statusTimer = 190;
    return 17 + back;
  }
  // This status absorbs one hit and is used up by it. The pause of 5 stays because no motion
  // starts, and HitEffects reads it to choose the weaker rumble.
  if ((t->status & kStatusArmour) && !(r.flags & 0x1040000D)) {
    t->knockBack = 0;
    t->hitPause = 5;
    t->status &= ~kStatusArmour;
    return -1;
  }
  // An arrow from an attacker at least twice as strong, by the damage ratio, knocks the target
  // down.
  if (!(r.flags & 0x200000) && (r.flags & kAttackArrow) && hit.ratio >= 2.0f) {
    t->knockBack = 10;
    t->lift = 8;
    return 35 + back;
  }
  // An attacker at half the ratio or less does not interrupt the target: attack 70 against defence
  // 100 gives 0.49. Charge attacks and own reactions still cause a short flinch.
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
    // Turns the target onto the line of the hit by the shorter way, a quarter turn at most. One
    // facing 0 and pushed towards pi is turned to 0, facing where the hit came from; one pushed
    // from behind faces along the push.
    const float v = WrapToHalfTurnClosedBelow(t->root.rotation[1] - hit.direction);
    t->turnTarget =
        std::fabs(v) >= kPi / 2 ? WrapToHalfTurnClosedBelow(hit.direction + kPi) : hit.direction;
    t->turnSpeed = 10;
  }
  return r.reaction + back;
}

}  // namespace

HitDamage ComputeHitDamage(int target, const AttackRecord& record, int attacker, bool front,
                           int elementKind, int elementLevel) {
  return DamageOf(LookUpHitCharacter(target), record, LookUpHitCharacter(attacker), front,
                  elementKind, elementLevel);
}

void GainValdoFromHit(int damage, int attacker, int target, const AttackRecord& record) {
  GainValdo(damage, LookUpHitCharacter(attacker), LookUpHitCharacter(target), record);
}

// Falls back to 37 for a missing character, so the caller has a motion number in either case.
int ChooseKnockdownMotion(int target) {
  CharacterRecord* t = GetCharacterRecord(target);
  return t ? KnockdownOf(*t) : 37;
}

int ChooseHitReaction(int target, const AttackRecord& r, const HitReactionInput& hit) {
  return ReactionOf(GetCharacterRecord(target), r, hit);
}

namespace {

constexpr std::uint32_t kRowGuarding = 0x10;
constexpr std::uint32_t kRowMountable = 0x8000000;
constexpr std::uint32_t kStatusBurning = 0x80;
constexpr std::uint32_t kAttackUnguardable = 0x18000000;
constexpr std::uint32_t kAttackCannotKill = 0x100000;
constexpr std::uint32_t kAttackLongReaction = 0x8000;
constexpr std::uint32_t kAttackImpersonal = 0x80000000;
constexpr int kVersusMode = 6, kChallengeMode = 7;

Vec4 Minus(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0}; }

// The entry holds the motion's 32-bit address after its flags. An action outside the table counts
// as 0 frames, which the speed calculation must allow for.
int ActionFrameCount(const CharacterRecord& c, int m) {
  const std::uint8_t* entry = GetCharacterActionEntry(c, m);
  if (!entry) return 0;
  return GetCharacterMotionFrameCount(GamePointer<const std::uint8_t>(ReadLe32(entry + 4)));
}

bool IsObjectRow(int row) { return row >= 290 && row <= 297; }
// Takes in rows 288 and 289 as well as the objects, so these are exempt from the check for
// defeated brains.
bool IsMountOrObjectRow(int row) { return row >= 288 && row <= 297; }

// Null for an index outside the brain table, which includes callers that pass no real character.
CharacterBrain* BrainOf(int i) {
  return i >= 0 && i < kCharacterBrainCount ? GetCharacterBrain(i) : nullptr;
}

bool IsBrainOfDefeated(int i) {
  const CharacterBrain* b = BrainOf(i);
  return b && IsBrainDefeated(b);
}

int ObjectChallengeScore(int row) { return row == 293 ? 60 : row == 294 ? 30 : 10; }

// The object's pose record, placed where the object stands, falls apart along the hit.
void BreakObjectModel(const CharacterRecord& t, const Vec4& along) {
  // The record of the current frame's parity. Its position and rotation are then overwritten from
  // the root, so that the debris starts where the object stands now.
  std::uint8_t* record = GetSlotPoseRecord(t.modelSlot, CurrentAppView().frameParity & 1);
  if (!record) return;
  std::memcpy(record + kPoseRecordPositionAt, t.root.translation, 16);
  std::memcpy(record + kPoseRecordRotationAt, t.root.rotation, 16);
  BreakModelInstanceIntoDebris(record, along);
}

// Object models break into debris along the hit; other models wince.
void ShowKillOnModel(HitCharacter target, const Vec4& point) {
  const CharacterRecord& t = *target.record;
  // Without a model there is nothing to break or to wince, and an object then drops no item here
  // either.
  if (t.modelSlot >= kBattleModelSlotCount) return;
  if (IsObjectRow(t.unitTypeRow)) {
    BreakObjectModel(t, Minus(t.centre, point));
    DropCharacterItem(target.index);
  } else {
    SetUnitFaceMotion(target.index, 57, 2.0f);
  }
}

// Handles the elements that leave something on the target. Kinds 3 and 5 act in the damage and
// kind 4 in the reaction, so they do nothing here. A frozen target takes on no further element.
void ApplyElement(CharacterRecord* t, int level, int kind, int attacker) {
  if (!t || (t->status & kStatusFrozen)) return;
  if (kind == 1) {
    t->status |= kStatusBurning;
    t->damageOverTimeLevel = static_cast<std::int8_t>(level);
  } else if (kind == 2) {
    // The projectile starts at the target's centre without an owner but on the attacker's side.
    // With no attacker it counts as side 0.
    const float aim[3] = {0, 0, 0};
    const int side = attacker == kNoAttacker ? 0 : GetCharacterSide(attacker);
    FireProjectileOfKind(t->centre, aim, kNoAttacker, 26, side);
  } else if (kind == 6) {
    t->status |= kStatusPoisoned;
    // Each level adds 60 to the timer: level 1 gives 120.
    t->statusTimer = static_cast<std::int16_t>((level + 1) * 60);
  }
}

// Rewards a player for hitting an officer of class 4 or lower on side 1. A kill is worth 100
// percent of the unit type's experience, a charge hit 4, and a hit within a run of 8 to 16 is
// worth 2. Class 1 doubles this, so a kill worth 50 gives 100.
void AwardMerit(HitCharacter target, int player, const AttackRecord& record, bool killed) {
  const CharacterRecord* t = target.record;
  const CharacterBrain* brain = BrainOf(target.index);
  if (!t || !brain) return;
  const UnitRecord* unit = GetBrainUnit(brain);
  if (unit && IsMeritExemptUnit(unit->index)) return;
  if (GetCharacterSide(target.index) != 1) return;
  const int leaderClass = GetCharacterLeaderClass(target.index);
  if (leaderClass > 4) return;
  int points = 0;
  if (killed)
    points = 100;
  else if (record.flags & kAttackCharge)
    points = 4;
  else if (t->hitsTaken >= 8 && t->hitsTaken <= 16)
    points = 2;
  if (points == 0) return;
  if (leaderClass == 1) points *= 2;
  const int amount = GetUnitTypeExperience(t->unitTypeRow) * points / 100;
  AddPlayerBattleExp(player, amount);
  // The popup stops at 9999, while the amount added to the record is not cut.
  ShowMeritPopup(player, std::min(amount, 9999));
  PlaySoundAt(&t->centre, 8, 38, 0, 0);
}

// Reads the target as the hit left it, so it has to run after the life change and the reaction.
void HitEffects(const Vec4& point, HitCharacter target, const AttackRecord& r, int voiceBase,
                bool guarded, bool killed) {
  const CharacterRecord* t = target.record;
  if (!t) return;
  const bool object = IsObjectRow(t->unitTypeRow);
  const Vec4 d = Minus(t->centre, point);
  int light = 0;
  if (guarded) {
    SpawnGuardSparks(t->centre, d);
    light = 2;
  } else {
    if (killed) {
      if (!object) SpawnHitSparksSpecial(t->centre, d);
      PlayCharacterVoice(target.index, 8);
    } else {
      // Both values round up before they are subtracted. From 1600 to 1430 sixteenths is 100 to
      // 90, a loss of 10, which is enough for the heavy sparks.
      const int lost = ((t->lifeBeforeChange + 15) >> 4) - WholeLife(*t);
      if (lost < 10)
        SpawnHitSparks(t->centre, d);
      else
        SpawnHitSparksHeavy(t->centre, d);
      // No flash when the target merely paused; the light stays 0 and is skipped below.
      if (t->hitPause == 0) light = 4;
      if (!object) {
        // The base comes from the attacker's voice variant. Attacks without valdo draw 5 to 7
        // instead, and impersonal ones use 5.
        int voice = voiceBase + 5;
        if (r.flags & kAttackNoValdo)
          voice = 5 + GameRand() * 3 / 32768;
        else if (r.flags & kAttackImpersonal)
          voice = 5;
        PlayCharacterVoice(target.index, voice);
      }
    }
    PlayCharacterSe(target.index, object ? 49 : r.hitSound);
  }
  if (light) SetFlashLight(t->centre, light, 16, 500.0f);
  if (IsPlayerCharacter(*t)) {
    // A pause of 5 means that the hit did not interrupt the officer, so he feels a shorter rumble
    // than the others.
    if (t->hitPause == 5)
      SetPlayerForceFeedback(target.index, 15, 1, 0, 0);
    else if (guarded)
      SetPlayerForceFeedback(target.index, 10, 1, 10, 128);
    else
      SetPlayerForceFeedback(target.index, 10, 1, 20, 160);
  }
}

}  // namespace

void ApplyElementToTarget(int target, int level, int kind, int attacker) {
  ApplyElement(GetCharacterRecord(target), level, kind, attacker);
}

void AwardOfficerHitMerit(int target, int player, const AttackRecord& record, bool killed) {
  AwardMerit(LookUpHitCharacter(target), player, record, killed);
}

void PlayHitEffects(const Vec4& point, int target, const AttackRecord& r, int voiceBase,
                    bool guarded, bool killed) {
  HitEffects(point, LookUpHitCharacter(target), r, voiceBase, guarded, killed);
}

int ResolveAttackHit(int attacker, int target, const AttackRecord& r, const Vec4& p) {
  return ResolveAttackHitOn(LookUpHitCharacter(attacker), LookUpHitCharacter(target), r, p);
}

// Returns 1 for a hit that got through, and 0 for a guarded one or a missing target. A guarded hit
// still pushes the target, plays its sparks and is reported to the brains.
int ResolveAttackHitOn(HitCharacter attacker, HitCharacter target, const AttackRecord& r,
                       const Vec4& p) {
  CharacterRecord* t = target.record;
  if (!t) return 0;
  CharacterRecord* a = attacker.record;
  // An index without a record is treated as no attacker from here on, so the index and the record
  // cannot disagree in the steps below.
  if (!a) attacker = {kNoAttacker, nullptr};
  // The direction of the push, from the point of contact to the target's centre, measured from the
  // z axis.
  const float direction = std::atan2(t->centre.x - p.x, t->centre.z - p.z);
  const float rel = WrapToHalfTurnClosedBelow(direction - t->root.rotation[1]);
  // The hit is frontal when the push goes against the target's facing. A target facing 0 and
  // struck from ahead is pushed towards pi, outside the quarter turns on either side.
  const bool front = !(rel > -kPi / 2 && rel < kPi / 2);

  const AttackElement element = GetAttackElement(attacker, r);
  HitDamage hit = DamageOf(target, r, attacker, front, element.kind, element.level);
  int damage = hit.damage;
  const std::uint32_t row = CharacterEntryFlags(*t);
  // A guard holds against frontal hits of up to 80 damage; 81 goes through in full.
  const bool guarded =
      !(r.flags & kAttackUnguardable) && (row & kRowGuarding) && front && damage <= 80;
  const bool attackerIsPlayer = IsPlayerOfficer(attacker);
  const int mode = GetBattleModeKind();
  bool killed = false;

  bool bookkeepingOnly = false;
  // A guard stops all damage but that of element 5, which does 8 at level 1. With no damage left,
  // the valdo, combo and life steps are skipped.
  if (guarded) {
    if (element.kind == 5)
      damage = 4 * element.level + 4;
    else
      damage = 0;
    bookkeepingOnly = damage == 0;
  } else if (a) {
    // Applied after DamageOf, so a poison from this hit does not raise its own damage. A
    // successful guard keeps the element off altogether.
    ApplyElement(t, element.level, element.kind, attacker.index);
  }

  if (!bookkeepingOnly) {
    if (a) {
      GainValdo(damage, attacker, target, r);
      if (attackerIsPlayer && !IsObjectRow(t->unitTypeRow)) {
        // Counted before the merit is worked out, so the run of hits includes this one.
        ++t->hitsTaken;
        g_PlayerControls[GetPlayerIndexOfUnit(*a)].combo = t->hitsTaken;
      }
    }
    // Outside the versus mode, a class 1 character on side 1 is not brought below 100 units by
    // anyone but a player. With 130 left, a hit of 50 is cut to 30; at 90 it does nothing.
    if (mode != kVersusMode && GetCharacterSide(target.index) == 1 &&
        GetCharacterLeaderClass(target.index) == 1 && WholeLife(*t) - damage < 100 &&
        !attackerIsPlayer)
      damage = std::max(WholeLife(*t) - 100, 0);
    // Life is left alone for characters already defeated, while a no-defeat flag is set, and in
    // challenge stage 95 for everyone but player officers. The reaction and effects still follow.
    const bool lifeFrozen =
        (!IsMountOrObjectRow(t->unitTypeRow) && IsBrainOfDefeated(target.index)) ||
        (g_BattleFlags & kNoDefeatBattleFlags) ||
        ((g_BattleFlags & BATTLE_CHALLENGE_STAGE_95) && !IsPlayerOfficer(target));
    if (!lifeFrozen) {
      // Converts whole units to sixteenths. The last argument tells whether this hit may take the
      // final life.
      killed = AddCharacterLife(*t, -16 * damage, !(r.flags & kAttackCannotKill));
      if (attackerIsPlayer && damage != 0 && mode != kVersusMode && mode != kChallengeMode)
        AwardMerit(target, GetPlayerIndexOfUnit(*a), r, killed);
      if (killed) {
        ShowKillOnModel(target, p);
        // The attacker may be null here: a kill without an attacker still goes through the defeat
        // handling.
        if (CharacterBrain* victim = BrainOf(target.index))
          HandleCharacterDefeat(a ? BrainOf(attacker.index) : nullptr, victim);
        if (IsObjectRow(t->unitTypeRow)) {
          if (g_BattleFlags & BATTLE_CHALLENGE_STAGE_96)
            AddChallengeScore(ObjectChallengeScore(t->unitTypeRow));
          CharacterBrain* brain = BrainOf(target.index);
          // A destroyed object's brain is marked for release, unless it belongs to one of the two
          // players.
          if (brain && !(brain->flags & (kBrainPlayer1 | kBrainPlayer2)))
            brain->flags |= kBrainToRelease;
        }
      }
    }
  }

  // Bookkeeping.
  const bool dead = WholeLife(*t) <= 0;
  int voiceBase = 0;
  if (a && !(r.flags & kAttackNoValdo)) {
    a->status |= guarded ? kStatusHit2 : kStatusHit;
    ReportBrainHit(BrainOf(attacker.index), BrainOf(target.index));
  }
  if (a && !(r.flags & kAttackImpersonal)) {
    // Remembers the nearest hit within 60 degrees of the attacker's facing, by horizontal
    // distance. An attack with one target replaces it without either condition.
    const float d = std::hypot(t->centre.x - p.x, t->centre.z - p.z);
    if ((r.flags & kAttackOneTarget) ||
        (d < a->nearestHitDistance &&
         std::fabs(WrapToHalfTurnClosedBelow(direction - a->root.rotation[1])) <= kPi / 3)) {
      a->nearestHitDistance = d;
      a->nearestHitDirection = direction;
    }
    if (!dead) {
      a->lastHitPartner = static_cast<std::uint8_t>(target.index);
      t->lastHitPartner = static_cast<std::uint8_t>(attacker.index);
    }
    voiceBase = a->voiceVariant;
  }

  HitReactionInput in{direction, damage, hit.ratio, element.kind, element.level, dead, guarded,
                      front};
  const int m = ReactionOf(t, r, in);
  // With -1 the current action goes on and the pause set by the reaction is kept; otherwise the
  // pause is cleared for the new motion.
  if (m != -1) {
    t->hitPause = 0;
    const std::uint32_t reactionRow = ActionFlags(*t, m);
    const float length = static_cast<float>(ActionFrameCount(*t, m));
    // A stored length of 0 frames would make the speed infinite: the reaction keeps the
    // damage-based speed instead.
    if (!guarded && hit.critical && (r.flags & kAttackLongReaction) && r.reactionFrames != 0) {
      // Stretches the motion to the attack's own length: 30 frames over a reactionFrames of 60
      // play at half speed.
      t->nextSpeed = length / r.reactionFrames;
    } else if (!(reactionRow & kRowOwnReaction)) {
      // Harder hits play the reaction more slowly: 20 damage adds 10 frames, so 30 frames run at
      // 30 / 40 = 0.75. The extra stops at 25, or at 10 behind a guard.
      const int s = guarded ? std::clamp(damage / 4, 0, 10) : std::clamp(damage / 2, 0, 25);
      // Guards against 0 / 0 for a motion without frames after a hit too weak to add any.
      if (length + s > 0) t->nextSpeed = length / (length + s);
    }
    // A reaction that cannot be played in the saddle takes the rider off first, and then starts at
    // frame 0.
    if (t->mountLink != kNoMount && !(reactionRow & kRowMountable)) {
      t->queuedAction = static_cast<std::int16_t>(m);
      DismountUnit(target.index);
      SetCharacterMotion(0, m, target.index);
    } else {
      QueueCharacterMotion(t->frame, m, target.index);
    }
  }
  // Runs after the reaction because the sparks, light and rumble depend on hitPause.
  if (t->modelSlot < kBattleModelSlotCount) HitEffects(p, target, r, voiceBase, guarded, killed);
  return guarded ? 0 : 1;
}
