/*
 * Walks the model slots once per call, looking for persons thrown hard enough and for ridden
 * mounts in a charging motion, and tests each of them against the person slots. Whoever was not
 * posed in the last frame neither strikes nor is struck. For a touched target the power is written
 * into a shared attack record, which is then handed to ResolveAttackHit, so a record describes the
 * latest hit of its sort. In a charge the rider counts as the attacker, while the mount supplies
 * position, facing and reach.
 */
#include "battle/combat/hits/mount_contact.h"

#include <algorithm>
#include <cmath>

#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/hit_resolution.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/attack_record.h"
#include "battle/state/character_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/app_view.h"
#include "render/unit_model_pool.h"

namespace {

// 45 degrees to either side of the facing, so the cone of a charge is 90 degrees wide in all.
constexpr float kQuarterTurn = kPi / 4;
constexpr float kKnockSpread = 0.5235988f;  // π/6

// These values index g_Records and match the numbers GetContactAttackRecord takes, so the order
// here, in the table and for its callers has to change together.
enum ContactRecord { kHorseCharge, kElephantCharge, kElephant20, kElephant21, kElephant22, kFlyingBody };

// The active frames span 0..255, the whole range of the byte, so the record is not tied to a
// moment of the motion.
AttackRecord MakeRecord(int knockBack, int lift, int reaction) {
  AttackRecord r{};
  r.flags = 0x10080000u;  // impersonal, fixed power
  r.knockBack = static_cast<std::int8_t>(knockBack);
  r.lift = static_cast<std::int8_t>(lift);
  r.reaction = static_cast<std::uint8_t>(reaction);
  r.altKnockBack = 10;
  r.altLift = 14;
  r.altReaction = 37;
  r.firstActiveFrame = 0;
  r.lastActiveFrame = 255;
  r.hitSound = 11;
  return r;
}

// The table is written during play: power before each hit, and for the horse charge also reaction,
// knock-back and lift, which come from the vehicle kind. The zeros in the first row are
// placeholders for those.
AttackRecord g_Records[6] = {
    MakeRecord(0, 0, 0),    MakeRecord(10, 18, 35), MakeRecord(14, 20, 33),
    MakeRecord(0, 0, 31),   MakeRecord(50, 0, 54),  MakeRecord(40, 0, 17),
};

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// The slots the contact pass visits: persons only below the visible count; shown last frame.
const CharacterRecord* SlotCharacter(int s, int visible, int* index) {
  // The limit applies to person slots alone; mount slots lie at or above kMaxPersonSlots and pass
  // whatever the visible count is.
  if (s < kMaxPersonSlots && s >= visible) return nullptr;
  const BattleModelSlot& slot = g_BattleModelSlots[s];
  // The other parity is the last frame's pose. On a null return *index is left unchanged.
  if (slot.owner == kFreeSlotOwner || slot.owner < 0 || !slot.posed[Parity() ^ 1]) return nullptr;
  *index = slot.owner;
  return GetCharacterRecord(slot.owner);
}

// Saturates instead of wrapping: 300 becomes 255, where a plain cast would give 44.
std::uint8_t PowerByte(long v) { return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L)); }

// A mounted defence of 0 would divide by zero; it counts as 1.
int MountedDefenceOf(const CharacterRecord& t) { return std::max<int>(t.derivedDefenceB, 1); }

// There is no side test here, unlike in Charge, so a thrown body also strikes people of its own
// side.
void StrikeWithFlyingBody(int fi, const CharacterRecord& f, int visible) {
  // The thrower is not recorded: the power is player 1's officer's attack, whoever threw it.
  const CharacterRecord* p1 = GetCharacterRecord(GetPlayerCharacter(0));
  const long attack = p1 ? p1->attackPower : 0;
  for (int s = 0; s < kGroupFirstSlot[1]; ++s) {
    int ti = -1;
    const CharacterRecord* tc = SlotCharacter(s, visible, &ti);
    if (!tc || ti == fi || IsUntouchableUnitType(ti)) continue;
    // The defence test also guards the two divisions by d below.
    if ((CharacterEntryFlags(*tc) & 0x102420u) || tc->mountLink != kNoMount ||
        (tc->status & kStatusTimed) || tc->defencePower == 0)
      continue;
    const float dx = f.centre.x - tc->centre.x, dz = f.centre.z - tc->centre.z;
    // Written as "not within" so that a position that is no number never touches.
    if (!(std::sqrt(dx * dx + dz * dz) <= 100) || !(std::fabs(f.centre.y - tc->centre.y) <= 160))
      continue;
    const long d = tc->defencePower;
    // Multiplying first keeps precision in whole numbers: attack 30 against defence 50 gives 9000
    // / 50 / 50 = 3.
    g_Records[kFlyingBody].power = PowerByte(attack * attack * 10 / d / d);
    ResolveAttackHit(fi, ti, g_Records[kFlyingBody], f.centre);
    // The motion, direction, lift and knock-back are set after the hit is resolved, so these
    // values are the ones that remain, whatever the resolution wrote.
    SetCharacterMotion(0.0f, kFlyingBodyTargetMotion, ti);
    CharacterRecord* t = GetCharacterRecord(ti);
    const float a = -std::atan2(f.centre.x - t->centre.x, f.centre.z - t->centre.z);
    // The difference is wrapped and then limited, so the target leaves within 30 degrees of the
    // body's own direction. With a at π/2 and the body at 0.3, the difference 1.27 is cut to 0.52
    // and the result is 0.82.
    t->knockDirection =
        f.knockDirection +
        std::clamp(WrapToHalfTurnClosedBelow(a - f.knockDirection), -kKnockSpread, kKnockSpread);
    t->lift = 8;
    // Each handover loses a quarter: 20 gives 15, and 15 gives 11.25, which is under the 14 a body
    // needs to strike others.
    t->knockBack = 0.75f * f.knockBack;
  }
}

void Charge(int mi, const CharacterRecord& m, int visible) {
  const int ri = m.mountLink;
  const CharacterRecord* rider = GetCharacterRecord(ri);
  const VehicleSlot* v = GetVehicleSlot(GetVehicleSlotOfCharacter(mi));
  if (!rider || !v) return;
  const VehicleKind& kind = GetVehicleKindRow(v->kind);
  const bool elephant = kind.modelKind == kMountElephant;
  const float facing = m.root.rotation[1];
  const Vec4 p{m.centre.x, m.groundHeight - 30, m.centre.z, 1};
  // The body's reach toward its facing, with the charge's own margin ahead of it.
  const float reach = GetMountBodyRadius(mi, facing) + (elephant ? 180.0f : 120.0f);
  const int side = GetCharacterSide(ri);
  for (int s = 0; s < kGroupFirstSlot[1]; ++s) {
    int ti = -1;
    const CharacterRecord* t = SlotCharacter(s, visible, &ti);
    if (!t || ti == ri || GetCharacterSide(ti) == side || IsUntouchableUnitType(ti)) continue;
    if ((CharacterEntryFlags(*t) & 0x2C60u) || (t->mountLink != kNoMount && t->staysMounted))
      continue;
    const float dx = t->centre.x - p.x, dy = t->centre.y - p.y, dz = t->centre.z - p.z;
    if (!(std::fabs(dx) + std::fabs(dy) <= 600)) continue;  // a NaN never touches
    // Wrapped, so a mount facing near ±π still runs down what is in front of it.
    if (std::fabs(WrapToHalfTurnClosedBelow(facing - std::atan2(dx, dz))) > kQuarterTurn) continue;
    // The extra 50 is room for the target. A horse with a body radius of 170 reaches 170 + 120 +
    // 50 = 340, and exactly 340 is a miss.
    if (!(std::sqrt(dx * dx + dz * dz) < reach + 50) || !(std::fabs(dy) <= 160)) continue;
    // A lower class number is a stronger leader: with stop class 2, class 1 stops the mount and
    // class 3 is run down. The break spares the slots that follow, but targets in earlier slots
    // have already been hit, and an elephant still goes on to the prop test.
    if (GetCharacterLeaderClass(ti) < kind.stopClass) {
      SetCharacterMotion(0.0f, kChargeStoppedMountMotion, mi);
      SetCharacterMotion(0.0f, kChargeStoppedRiderMotion, ri);
      break;
    }
    AttackRecord* r;
    long base;
    if (!elephant) {
      r = &g_Records[kHorseCharge];
      r->reaction = kind.chargeReaction;
      r->knockBack = static_cast<std::int8_t>(kind.chargeKnockBack);
      r->lift = static_cast<std::int8_t>(kind.chargeLift);
      base = kind.chargePower;
    } else if (m.action == 22) {
      r = &g_Records[kElephant22];
      base = 50;
    } else if (m.action == 21 || m.action == 20) {
      r = &g_Records[m.action == 21 ? kElephant21 : kElephant20];
      base = 25;
    } else {
      r = &g_Records[kElephantCharge];
      base = kind.chargePower;
    }
    // Attack 100 with base 14 against defence 50 gives 28. Division comes last so that small
    // attacks do not round to nothing.
    r->power = PowerByte(rider->derivedAttackB * base / MountedDefenceOf(*t));
    ResolveAttackHit(ri, ti, *r, p);
  }
  if (!elephant) return;
  // Facing 0 points along +z, hence sine for x and cosine for z. The segment ends at the reach
  // itself, without the 50 added for persons.
  const Vec4 ahead{p.x + reach * std::sin(facing), p.y, p.z + reach * std::cos(facing), 1};
  if (StageProp* prop = FindPropOnSegment(p, ahead)) {
    // Displacement since the previous centre, so the speed is per frame.
    const Vec4 velocity{m.centre.x - m.previousCentre.x, m.centre.y - m.previousCentre.y,
                        m.centre.z - m.previousCentre.z, 0};
    HitStagePropByMount(prop, velocity);
  }
}

}  // namespace

// An index out of range is clamped to the nearest record. The reference is to the live record, so
// a later pass can change what it shows.
const AttackRecord& GetContactAttackRecord(int k) { return g_Records[std::clamp(k, 0, 5)]; }

void UpdateContactHits() {
  const int visible = std::min(GetVisibleUnitModelCount(), kMaxPersonSlots);
  // Slots below kGroupFirstSlot[1] can only be thrown bodies and those above it only mounts. Both
  // bits of 0x420 are required, and a mount without a rider is passed over because Charge takes
  // attack and side from the rider.
  for (int s = 0; s < kGroupFirstSlot[3]; ++s) {
    int ci = -1;
    const CharacterRecord* c = SlotCharacter(s, visible, &ci);
    if (!c) continue;
    const std::uint32_t flags = CharacterEntryFlags(*c);
    if (s < kGroupFirstSlot[1]) {
      if ((flags & 0x420u) == 0x420u && c->knockBack >= 14) StrikeWithFlyingBody(ci, *c, visible);
    } else if (c->mountLink != kNoMount && (flags & kMotionCharging)) {
      Charge(ci, *c, visible);
    }
  }
}
