/*
 * Finds out which attacks touch which characters and hands the hits on to be resolved. On each
 * update UpdateAttackHits walks the model slots, and for a character inside its attack's active
 * frames it fires projectiles, strikes stage props and tests the opposing slots. A test sweeps the
 * weapon or body shape from its bone's last pose to the present one, against a box around the
 * target. The poses lie in two sets that swap with the frame parity, so a slot needs last frame's
 * pose before it takes part. A hit sets the target's bit in g_hitMasks, and later updates pass
 * over that target until the mask is cleared. Hazards and the fall-out rule use the same character
 * records without a swing.
 */
#include "battle/combat/hits/attack_hits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/combat/hits/hit_resolution.h"
#include "battle/combat/hits/mount_contact.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/collision_tables.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_movement.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/app_view.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/unit_model_pool.h"
#include "render/weapon_trails.h"

namespace {

constexpr std::uint32_t kAttackClash = 0x2;
// Three separate bits; one of them is enough to make an attack heavy.
constexpr std::uint32_t kAttackHeavy = 0x40000C;
constexpr std::uint32_t kAttackBonePoint = 0x200;
constexpr std::uint32_t kAttackLongReach = 0x800;
constexpr std::uint32_t kAttackElementShots = 0x4000000;

constexpr std::uint32_t kRowHazardImmune = 0x800;
constexpr std::uint32_t kStatusLanded = 0x2;

// The box of an ordinary target: 50 to each side of the centre in x and z, and 160 along y.
constexpr float kHurtRadius = 50, kHurtHeight = 160;
constexpr float kMaxPairDistance = 900;  // Manhattan

// One mask for each attacking slot, where bit j stands for target slot j. A mask has 64 bits, so
// kBattleModelSlotCount must not exceed 64.
std::uint64_t g_hitMasks[kBattleModelSlotCount];

// A yaw in radians measured from +z towards +x: a point straight along +x gives π / 2.
float Bearing(const Vec4& from, const Vec4& to) { return std::atan2(to.x - from.x, to.z - from.z); }

std::uint32_t RowFlags(const CharacterRecord& c) { return CharacterEntryFlags(c); }

bool IsHeavy(const AttackRecord* r) { return r && (r->flags & kAttackHeavy); }

// The index of the present pose set; Parity() ^ 1 is the set of the frame before.
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// Slots the pass looks at: persons only below the visible count; the other groups always.
bool SlotInPlay(int i, int visible) {
  if (i < kMaxPersonSlots && i >= visible) return false;
  const BattleModelSlot& s = g_BattleModelSlots[i];
  if (s.owner == kFreeSlotOwner || s.owner < 0) return false;
  // Groups 1 and 2 take no part here even when their slots are owned. HitFighterNearPoint has its
  // own slot check, without this rule.
  const int group = UnitModelGroupOf(i);
  return group != 1 && group != 2;
}

// Asks for the pose of the frame before, since a sweep needs a place to start from: a slot posed
// for the first time this frame is left out until the next.
bool SlotShown(int i) { return g_BattleModelSlots[i].posed[Parity() ^ 1] != 0; }

struct ShapeChoice {
  const HitShape* shape;
  int bone;
};
// Each attack has two shape places, k = 0 and 1, with four bits of shapeSelectors for each. With
// 0x31, place 0 reads 1 and takes the weapon's own shape and bone, and place 1 reads 3 and takes
// body shape 3 on its base bone + 1. A selector of 0, or a missing weapon shape, gives a null
// shape, which callers skip.
ShapeChoice ShapeOfSlot(const AttackRecord& r, const WeaponSwingRecord* swing, int k) {
  const int selector = (r.shapeSelectors >> (4 * k)) & 0xF;
  if (selector == 0) return {nullptr, -1};
  if (selector == 1) {
    if (!swing || !swing->shapes[k]) return {nullptr, -1};
    return {swing->shapes[k], swing->bones[k]};
  }
  return {GetBodyHitShape(selector), GetBodyShapeBaseBone(selector) + k};
}

// The factors do not multiply: the attack's flag gives 2 whether or not the character has long
// reach.
float ReachFactor(const CharacterRecord& a, const AttackRecord& r) {
  return (r.flags & kAttackLongReach) ? 2.0f : a.longReach ? 1.5f : 1.0f;
}

// Reach stretches the shape along its local x only. With p[0] = 10, d[0] = 40 and a reach of 1.5,
// t = 1 gives x = 10 + 60 = 70, while t = 0 stays at 10 for any reach.
Vec4 Along(const HitShape& s, float reach, float t) {
  return {s.p[0] + t * s.d[0] * reach, s.p[1] + t * s.d[1], s.p[2] + t * s.d[2], 1};
}

Vec4 Translation(const Mat4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 1}; }

bool InWindow(const CharacterRecord& c, const AttackRecord& r) {
  // The fraction is dropped, so frame 12.9 still counts as 12 and lies inside a window that ends
  // at 12.
  const int f = static_cast<int>(c.frame);
  return f >= r.firstActiveFrame && f <= r.lastActiveFrame;
}

CharacterBrain* BrainOf(int i) {
  return i >= 0 && i < kCharacterBrainCount ? GetCharacterBrain(i) : nullptr;
}

bool IsSpecialRow(int row) { return row >= 290 && row <= 297; }
bool IsUntouchableRow(int row) { return row == 298 || row == 299; }

// The loser of a mismatched clash is thrown back out of its swing.
void Recoil(HitCharacter c) {
  // The root motion is applied at the swing's own frame first, because the next call replaces that
  // motion.
  ApplyCharacterRootMotion(c.index, c.record->frame);
  SetCharacterMotion(0, 111, c.index);
}

// 1 when the two swings met (both stopped), else 0.
int TryWeaponClash(HitCharacter attacker, HitCharacter target) {
  const int ai = attacker.index, ti = target.index;
  CharacterRecord* a = attacker.record;
  CharacterRecord* t = target.record;
  if ((RowFlags(*a) & kRowAirborne) || (RowFlags(*t) & kRowAirborne)) return 0;
  // The target must be in the active frames of an attack of its own; otherwise there is nothing to
  // clash with and the caller goes on to an ordinary hit.
  if (t->action < kFirstCommandAction || !t->attack || !InWindow(*t, *t->attack)) return 0;
  const AttackRecord* ra = a->attack;
  const AttackRecord* rt = t->attack;
  // A leader class of 4 or less ranks above the others in a clash.
  const bool aOfficer = GetCharacterLeaderClass(ai) <= 4;
  const bool tOfficer = GetCharacterLeaderClass(ti) <= 4;
  // The attacker's advantages are looked at first and settle mixed cases: a light attack by an
  // officer against a heavy one by a non-officer throws back the target, although the target's
  // attack is the heavier.
  if ((IsHeavy(ra) && !IsHeavy(rt)) || (aOfficer && !tOfficer)) {
    Recoil(target);
    return 1;
  }
  if ((IsHeavy(rt) && !IsHeavy(ra)) || (tOfficer && !aOfficer)) {
    Recoil(attacker);
    return 1;
  }
  const float dx = t->centre.x - a->centre.x, dy = t->centre.y - a->centre.y,
              dz = t->centre.z - a->centre.z;
  const float bearing = std::atan2(dx, dz);
  // Neither side has an advantage here. Two heavy attacks always clash; otherwise both need the
  // clash flag, centres less than 200 apart and facings within 45 degrees of each other's
  // direction. The bearing runs from attacker to target, so the target's rotation gets half a turn
  // added before it is compared.
  const bool clash =
      (IsHeavy(ra) && IsHeavy(rt)) ||
      (ra && rt && (ra->flags & kAttackClash) && (rt->flags & kAttackClash) &&
       std::sqrt(dx * dx + dy * dy + dz * dz) < 200.0f &&
       std::fabs(WrapToHalfTurnClosedBelow(a->root.rotation[1] - bearing)) < kPi / 4 &&
       std::fabs(WrapToHalfTurnClosedBelow(t->root.rotation[1] + kPi - bearing)) < kPi / 4);
  if (!clash) return 0;
  SetCharacterMotion(0, 109, ai);
  SetCharacterMotion(0, 109, ti);
  const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Centres that coincide have no direction, so the zero length is caught before the division.
  const float nx = len > 0 ? dx / len : 0, nz = len > 0 ? dz / len : 0;
  const float angle = std::atan2(nx, nz);
  // Both are set on opposite sides of their midpoint, 60 away at equal height: centres at x = 0
  // and x = 100 put the attacker at -10 and the target at 110. The y values stay as they are.
  const float mx = 0.5f * (a->centre.x + t->centre.x), mz = 0.5f * (a->centre.z + t->centre.z);
  t->root.translation[0] = mx + 60 * nx;
  t->root.translation[2] = mz + 60 * nz;
  a->root.translation[0] = mx - 60 * nx;
  a->root.translation[2] = mz - 60 * nz;
  const float faces[2] = {angle, WrapToHalfTurnClosedBelow(angle + kPi)};
  CharacterRecord* pair[2] = {a, t};
  for (int k = 0; k < 2; ++k) {
    CharacterRecord* c = pair[k];
    // The turn target is set to the new facing and the turn speed to 0, so no turn begun before
    // the clash carries on.
    c->root.rotation[1] = c->nearestHitDirection = c->turnTarget = faces[k];
    c->turnSpeed = 0;
    c->nearestHitDistance = 250;
    c->hitCounters[1] = 0;
  }
  a->lastHitPartner = static_cast<std::uint8_t>(ti);
  t->lastHitPartner = static_cast<std::uint8_t>(ai);
  return 1;
}

// The interval [lo, hi] of the segment's second coordinate across the rectangle's u range.
bool SegmentTouchesRectangle(float u0, float v0, float u1, float v1, float ru0, float ru1,
                             float rv0, float rv1) {
  // These two lines reject a segment whose bounds miss the rectangle. The later steps depend on
  // it: they look at the endless line through the segment and could otherwise accept a crossing
  // beyond its ends.
  if (std::max(u0, u1) < ru0 || std::min(u0, u1) > ru1) return false;
  if (std::max(v0, v1) < rv0 || std::min(v0, v1) > rv1) return false;
  auto inside = [&](float u, float v) { return u >= ru0 && u <= ru1 && v >= rv0 && v <= rv1; };
  if (inside(u0, v0) || inside(u1, v1)) return true;
  if (v0 == v1) return v0 >= rv0 && v0 <= rv1;
  // Also keeps the slope below from dividing by zero.
  if (u0 == u1) return u0 >= ru0 && u0 <= ru1;
  const float slope = (v1 - v0) / (u1 - u0);
  // The line's v at both sides of the rectangle. From (0,0) to (10,10) with u from 4 to 6, these
  // are 4 and 6: a rectangle with v from 5 to 8 is touched, one from 7 to 8 is not.
  const float a = v0 + (ru0 - u0) * slope, b = v0 + (ru1 - u0) * slope;
  return std::max(a, b) >= rv0 && std::min(a, b) <= rv1;
}

}  // namespace

namespace {
// The first active frame stays 0 and the last is 255. Power and reaction are stored in a byte, so
// they must not exceed 255.
constexpr AttackRecord Hazard(std::uint32_t flags, int power, int reaction) {
  AttackRecord r{};
  r.flags = flags;
  r.power = static_cast<std::uint8_t>(power);
  r.lastActiveFrame = 255;
  r.knockBack = 10;
  r.lift = 18;
  r.reaction = static_cast<std::uint8_t>(reaction);
  r.altKnockBack = 10;
  r.altLift = 14;
  r.altReaction = 37;
  r.hitSound = 11;
  return r;
}
}  // namespace

// Indexed by the hazard number given to HitFighterNearPoint.
const AttackRecord g_HazardAttackRecords[kHazardAttackCount] = {
    Hazard(0x12100000, 25, 35),
    Hazard(0x12100000, 20, 35),
    Hazard(0x10180000, 0, 37),
    Hazard(0x10180000, 5, 35),
};

std::uint64_t GetAttackHitMask(int slot) {
  return slot >= 0 && slot < kBattleModelSlotCount ? g_hitMasks[slot] : 0;
}
void ResetAttackHitMasks() { std::memset(g_hitMasks, 0, sizeof g_hitMasks); }

bool IsSpecialUnitType(int character) {
  const CharacterRecord* c = GetCharacterRecord(character);
  return c && IsSpecialRow(c->unitTypeRow);
}
bool IsUntouchableUnitType(int character) {
  const CharacterRecord* c = GetCharacterRecord(character);
  return c && IsUntouchableRow(c->unitTypeRow);
}
// A character without a record counts as 1, and so does anyone whose unit type is not player 0's,
// so a result of 1 does not prove that the unit is a player's.
int GetPlayerIndexOfUnit(int character) {
  const CharacterRecord* c = GetCharacterRecord(character);
  return c ? GetPlayerIndexOfUnit(*c) : 1;
}
int GetPlayerIndexOfUnit(const CharacterRecord& c) {
  return c.unitTypeRow == GetPlayerUnitTypeRow(0) ? 0 : 1;
}

int GetUnitBonePosition(int bone, int character, Vec4* out) {
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c || !out || c->modelSlot >= kBattleModelSlotCount) return 0;
  const BattleModelSlot& slot = g_BattleModelSlots[c->modelSlot];
  // The slot may belong to another character by now, whose bones would give a wrong position.
  if (slot.owner != character) return 0;
  int parity = Parity();
  // Falls back on the frame before when the present set is not posed yet. On a return of 0, out is
  // left untouched.
  if (!slot.posed[parity]) parity ^= 1;
  if (!slot.posed[parity]) return 0;
  const Mat4* m = GetSlotBoneMatrix(slot, bone, parity);
  if (!m) return 0;
  *out = Translation(*m);
  return 1;
}

namespace {
HurtBox HurtBoxOf(const CharacterRecord& t, const CharacterRecord* a) {
  float r = kHurtRadius, h = kHurtHeight;
  if (IsSpecialRow(t.unitTypeRow)) {
    // Special rows have a radius that depends on the side they are seen from: the attacker's
    // bearing relative to the target's facing, or 0 without an attacker.
    const float toward =
        a ? WrapToHalfTurnClosedBelow(Bearing(t.centre, a->centre) - t.root.rotation[1]) : 0.0f;
    r = GetEngineRadius(t, toward);
    h = GetEngineVerticalReach(t);
  }
  // One y face is fixed at centre.y + 80 and the height extends from there towards smaller y: 160
  // gives -80 to +80 around the centre, and 300 gives -220 to +80.
  const float bottom = t.centre.y + 80;
  return {t.centre.x - r, t.centre.x + r, bottom - h, bottom, t.centre.z - r, t.centre.z + r};
}
}  // namespace

HurtBox GetHurtBox(int target, int attacker) {
  // The target must have a record, as it is dereferenced unchecked; the attacker may have none.
  return HurtBoxOf(*GetCharacterRecord(target), GetCharacterRecord(attacker));
}

bool SweepTouchesRectangle(const float u[4], const float v[4], float u0, float u1, float v0,
                           float v1) {
  // Follows the points in a closed loop, 0-1-2-3-0. In the order TestAttack passes them, these are
  // the path of the shape's start, a diagonal, the path of its end and the other diagonal.
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) & 3;
    if (SegmentTouchesRectangle(u[k], v[k], u[n], v[n], u0, u1, v0, v1)) return true;
  }
  // The five points (the first twice) may surround the rectangle without a segment touching it.
  const float umin = *std::min_element(u, u + 4), umax = *std::max_element(u, u + 4);
  const float vmin = *std::min_element(v, v + 4), vmax = *std::max_element(v, v + 4);
  return umin < u0 && umax > u1 && vmin < v0 && vmax > v1;
}

bool SweepTouchesHurtBox(const Vec4 q[4], const HurtBox& b) {
  // A NaN compares false everywhere, which the edge tests would read as a touch: a point or a
  // box that is not finite never touches.
  const float box[6] = {b.x0, b.x1, b.y0, b.y1, b.z0, b.z1};
  for (float v : box)
    if (!std::isfinite(v)) return false;
  float x[4], y[4], z[4];
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(q[k].x) || !std::isfinite(q[k].y) || !std::isfinite(q[k].z)) return false;
    x[k] = q[k].x;
    y[k] = q[k].y;
    z[k] = q[k].z;
  }
  // The solid is tested in three flat views, xy, zy and xz, and one view without a touch is enough
  // to rule out a hit.
  return SweepTouchesRectangle(x, y, b.x0, b.x1, b.y0, b.y1) &&
         SweepTouchesRectangle(z, y, b.z0, b.z1, b.y0, b.y1) &&
         SweepTouchesRectangle(x, z, b.x0, b.x1, b.z0, b.z1);
}

namespace {

// The pass's own form of TestAttackAgainstTarget, on characters it has looked up.
int TestAttack(HitCharacter attacker, HitCharacter target, const WeaponSwingRecord* swing) {
  // Returns 0 when nothing came of it, 1 for a hit handed on to be resolved, and 2 when the swing
  // was stopped by the target. UpdateAttackHits marks the target only on 1 and ends the attacker's
  // search on 2.
  CharacterRecord* a = attacker.record;
  CharacterRecord* t = target.record;
  if (!a || !t || !a->attack || a->modelSlot >= kBattleModelSlotCount) return 0;
  const AttackRecord& r = *a->attack;
  const BattleModelSlot& slot = g_BattleModelSlots[a->modelSlot];
  const HurtBox box = HurtBoxOf(*t, a);
  const int parity = Parity();
  const float reach = ReachFactor(*a, r);
  int hitBone = -1;
  // Stops at the first shape that touches, so a swing that touches with both shapes still gives
  // one hit.
  for (int k = 0; k < 2 && hitBone < 0; ++k) {
    const ShapeChoice s = ShapeOfSlot(r, swing, k);
    if (!s.shape) continue;
    const Mat4* previous = GetSlotBoneMatrix(slot, s.bone, parity ^ 1);
    const Mat4* current = GetSlotBoneMatrix(slot, s.bone, parity);
    if (!previous || !current) continue;
    const Vec4 start = Along(*s.shape, reach, 0), end = Along(*s.shape, reach, 1);
    const Vec4 q[4] = {Vec4Transform(start, *previous), Vec4Transform(start, *current),
                       Vec4Transform(end, *previous), Vec4Transform(end, *current)};
    if (SweepTouchesHurtBox(q, box)) hitBone = s.bone;
  }
  if (hitBone < 0) return 0;
  // A target in action 108 takes no hit: it changes to motion 214 and the swing counts as stopped.
  if (t->action == 108) {
    SetCharacterMotion(0, 214, target.index);
    return 2;
  }
  // The clash comes before the invulnerability check, so an invulnerable target can still meet a
  // swing with its own.
  if (!IsUntouchableRow(t->unitTypeRow) && TryWeaponClash(attacker, target)) return 2;
  if (RowFlags(*t) & kRowInvulnerable) return 0;
  Vec4 point = a->centre;
  // This matrix was found to be present in the loop above, for the same bone and parity.
  if (r.flags & kAttackBonePoint) point = Translation(*GetSlotBoneMatrix(slot, hitBone, parity));
  ResolveAttackHitOn(attacker, target, r, point);
  return 1;
}

int FireProjectiles(HitCharacter shooter, const WeaponSwingRecord* swing);
void StrikeProps(const CharacterRecord& a, const WeaponSwingRecord* swing);

}  // namespace

// Tests shape and box only: the attacker's active frames, the sides, the distance and the hit mask
// are left to the caller.
int TestAttackAgainstTarget(int attacker, int target, const WeaponSwingRecord* swing) {
  return TestAttack(LookUpHitCharacter(attacker), LookUpHitCharacter(target), swing);
}

int FireAttackProjectiles(int attacker, const WeaponSwingRecord* swing) {
  return FireProjectiles(LookUpHitCharacter(attacker), swing);
}

void StrikeStagePropsWithSwing(int attacker, const WeaponSwingRecord* swing) {
  if (const CharacterRecord* a = GetCharacterRecord(attacker)) StrikeProps(*a, swing);
}

namespace {

// A nonzero return lets the caller go on to test the swing itself; 0 means that the shots stand in
// for it, or that there is no attack to fire.
int FireProjectiles(HitCharacter shooter, const WeaponSwingRecord* swing) {
  const int attacker = shooter.index;
  const CharacterRecord* a = shooter.record;
  if (!a || !a->attack || a->modelSlot >= kBattleModelSlotCount) return 0;
  const AttackRecord& r = *a->attack;
  const BattleModelSlot& slot = g_BattleModelSlots[a->modelSlot];
  int kind = r.projectileKind;
  int count = 1;
  std::uint8_t targets[5];
  // 255 marks a place without a target.
  std::memset(targets, 255, sizeof targets);
  bool aimed = false;
  const int side = GetCharacterSide(attacker);
  if (r.flags & kAttackElementShots) {
    const AttackElement e = GetAttackElement(shooter, r);
    kind = e.kind + 19;
    // The count is odd, so one shot goes down the middle: levels 0 and 1 give 1, levels 2 and 3
    // give 3, and from 4 on it is 5.
    count = std::min(2 * (e.level / 2) + 1, 5);
  } else {
    // Such a kind has fired already once the frame is past the first active one. The return of 1
    // still lets the swing hit.
    if ((GetProjectileKindFlags(kind) & kProjectileFirstFrameOnly) &&
        static_cast<int>(a->frame) > r.firstActiveFrame)
      return 1;
    if (kind == 44) {
      count = 5;
      aimed = true;
      if (a->modelId == 20)
        FindEnemiesInFrontArc(a->centre, a->root.rotation[1], side, targets, 5, true);
      else
        FindEnemiesInFrontArc(a->centre, a->root.rotation[1], side, targets, 1, false);
      // Other models look for a single enemy and aim all five shots at it; if none was found, the
      // 255 is copied along.
      if (a->modelId != 20) std::fill(targets + 1, targets + 5, targets[0]);
    }
  }
  // Ordered from the middle outwards, so that a count of 1, 3 or 5 gives a row centred on the
  // bone.
  static constexpr float kSideBySide[5] = {0, -1, 1, -2, 2};
  for (int k = 0; k < 2; ++k) {
    const ShapeChoice s = ShapeOfSlot(r, swing, k);
    if (!s.shape) continue;
    const Mat4* bone = GetSlotBoneMatrix(slot, s.bone, Parity());
    if (!bone) continue;
    const Vec4 p = Translation(*bone);
    const Vec4 d{p.x - a->centre.x, p.y - a->centre.y, p.z - a->centre.z, 0};
    // Shots fly away from the body, along the line from its centre through the bone. Element shots
    // keep this yaw but fly level; kinds 31 and 32 take the shooter's facing instead.
    float yaw = std::atan2(d.x, d.z);
    float pitch = 0;
    if (!(r.flags & kAttackElementShots)) {
      if (kind == 31 || kind == 32)
        yaw = a->root.rotation[1];
      else
        pitch = std::atan2(-d.y, std::hypot(d.x, d.z));
    }
    for (int i = 0; i < count; ++i) {
      // Steps sideways at a right angle to d on the ground, by the bone's horizontal distance from
      // the centre: with d = (0, 0, 100) the second shot lies at x - 100 and the third at x + 100.
      const Vec4 at{p.x + kSideBySide[i] * d.z, p.y, p.z - kSideBySide[i] * d.x, 1};
      float aim[3] = {pitch, yaw, 0};
      if (aimed) {
        // Aimed from the bone, not from the shot's own place in the row: the volley keeps its
        // width instead of closing onto one point.
        const CharacterRecord* e = targets[i] != 255 ? GetCharacterRecord(targets[i]) : nullptr;
        if (e) {
          const float ex = e->centre.x - p.x, ey = e->centre.y - p.y, ez = e->centre.z - p.z;
          aim[0] = std::atan2(-ey, std::hypot(ex, ez));
          aim[1] = std::atan2(ex, ez);
        } else {
          // Without an enemy the shot flies level and keeps the yaw from the bone.
          aim[0] = 0;
        }
      }
      FireProjectileOfKind(at, aim, attacker, kind, side);
    }
  }
  return static_cast<int>(GetProjectileKindFlags(kind) & kProjectileFirstFrameOnly);
}

void StrikeProps(const CharacterRecord& a, const WeaponSwingRecord* swing) {
  if (!a.attack || a.modelSlot >= kBattleModelSlotCount) return;
  const AttackRecord& r = *a.attack;
  const BattleModelSlot& slot = g_BattleModelSlots[a.modelSlot];
  const int parity = Parity();
  const float reach = ReachFactor(a, r);
  for (int k = 0; k < 2; ++k) {
    const ShapeChoice s = ShapeOfSlot(r, swing, k);
    if (!s.shape) continue;
    const Mat4* previous = GetSlotBoneMatrix(slot, s.bone, parity ^ 1);
    const Mat4* current = GetSlotBoneMatrix(slot, s.bone, parity);
    if (!previous || !current) continue;
    // Follows one point of the shape, three quarters along it, from its last place to the present
    // one; only if that path meets no prop is the point at one quarter tried.
    const Vec4 far = Along(*s.shape, reach, 0.75f);
    Vec4 now = Vec4Transform(far, *current);
    Vec4 before = Vec4Transform(far, *previous);
    StageProp* prop = FindPropOnSegment(now, before);
    if (!prop) {
      const Vec4 near = Along(*s.shape, reach, 0.25f);
      now = Vec4Transform(near, *current);
      before = Vec4Transform(near, *previous);
      prop = FindPropOnSegment(now, before);
    }
    if (!prop) continue;
    // Points from the present place back to the last, against the direction of the swing.
    const Vec4 swingVector{before.x - now.x, before.y - now.y, before.z - now.z, 0};
    HitStageProp(prop, swingVector, r.power * 4, now);
    const std::uint32_t kind = GetStagePropKindWord(prop);
    if ((g_BattleFlags & BATTLE_CHALLENGE_STAGE_96) && (kind == 1 || kind == 42))
      AddChallengeScore(2);
    // One prop for each call, even if the second shape would meet another.
    return;
  }
}

}  // namespace

void UpdateAttackHits() {
  // Returning here leaves the hit masks and combo counts as they were.
  if (g_BattleFlags & (BATTLE_ENDING | BATTLE_DUEL_STARTING)) return;
  g_PlayerControls[0].combo = 0;
  if (g_BattleFlags & BATTLE_SPLIT_SCREEN) g_PlayerControls[1].combo = 0;
  const int visible = std::min(GetVisibleUnitModelCount(), kMaxPersonSlots);
  for (int i = 0; i < kBattleModelSlotCount; ++i) {
    if (!SlotInPlay(i, visible)) continue;
    BattleModelSlot& slot = g_BattleModelSlots[i];
    const int ai = slot.owner;
    CharacterRecord* a = GetCharacterRecord(ai);
    if (!a) continue;
    std::uint64_t& mask = g_hitMasks[i];
    const AttackRecord* r = a->attack;
    // Outside an attack the mask is emptied, so the next attack can hit the same targets, and the
    // nearest hit distance goes back to 250.
    if (a->action < kFirstCommandAction || !r) {
      a->nearestHitDistance = 250;
      mask = 0;
      continue;
    }
    // A one-target attack that has landed is finished and looks for no one else.
    if ((r->flags & kAttackOneTarget) && (a->status & kStatusLanded)) {
      mask = 0;
      continue;
    }
    if (static_cast<float>(r->firstActiveFrame) >= a->frame ||
        a->frame > static_cast<float>(r->lastActiveFrame))
      mask = 0;
    if (!SlotShown(i) || a->queuedAction == 139 || a->queuedAction == 140) continue;
    if (InWindow(*a, *r)) {
      if (r->flags & (kAttackRanged | kAttackElementShots)) {
        // Shots that replace the swing end this slot's turn, before props or targets are tested.
        if (!FireProjectiles({ai, a}, slot.weaponSwing)) continue;
      }
      if (IsPlayerCharacter(*a)) StrikeProps(*a, slot.weaponSwing);
      const int side = GetCharacterSide(ai);
      for (int j = 0; j < kBattleModelSlotCount; ++j) {
        // Passes over the attacker itself and targets whose bit is already set.
        if (j == i || !SlotInPlay(j, visible) || (mask >> j & 1) || !SlotShown(j)) continue;
        const int ti = g_BattleModelSlots[j].owner;
        CharacterRecord* t = GetCharacterRecord(ti);
        if (!t || GetCharacterSide(ti) == side || IsUntouchableRow(t->unitTypeRow)) continue;
        // A cheap distance check ahead of the matrix work in TestAttack. The three axis distances
        // are added: 400, 300 and 250 make 950 and are too far.
        if (std::fabs(a->centre.x - t->centre.x) + std::fabs(a->centre.y - t->centre.y) +
                std::fabs(a->centre.z - t->centre.z) >
            kMaxPairDistance)
          continue;
        const int result = TestAttack({ai, a}, {ti, t}, slot.weaponSwing);
        if (result == 1) {
          mask |= std::uint64_t{1} << j;
          if (r->flags & kAttackOneTarget) break;
        } else if (result == 2) {
          break;
        }
      }
    }
    if (a->frame >= static_cast<float>(r->lastActiveFrame)) mask = 0;
  }
  // Projectiles and contacts are handled after all swings, so they meet characters already changed
  // by this update's hits.
  HitCharactersWithProjectiles();
  UpdateContactHits();
  if (g_BattleFlags & BATTLE_CHALLENGE_STAGE_95) ApplyFallOutRule();
}

// Hits at most one character, the first in slot order that is near enough and not necessarily the
// nearest. Returns 1 if there was one, and 0 also for a hazard number out of range.
int HitFighterNearPoint(const Vec4& position, float radius, int hazard) {
  if (hazard < 0 || hazard >= kHazardAttackCount) return 0;
  const int visible = std::min(GetVisibleUnitModelCount(), kMaxPersonSlots);
  // Adds 50 for the target's own width: a radius of 100 reaches centres less than 150 away.
  const float reach = radius + 50;
  for (int i = 0; i < kBattleModelSlotCount; ++i) {
    if (i < kMaxPersonSlots && i >= visible) continue;
    const BattleModelSlot& slot = g_BattleModelSlots[i];
    if (slot.owner == kFreeSlotOwner || slot.owner < 0 || !SlotShown(i)) continue;
    const int ti = slot.owner;
    CharacterRecord* t = GetCharacterRecord(ti);
    if (!t || (t->unitTypeRow >= 288 && t->unitTypeRow <= 297)) continue;
    if (RowFlags(*t) & kRowHazardImmune) continue;
    const float dx = t->centre.x - position.x, dy = t->centre.y - position.y,
                dz = t->centre.z - position.z;
    // Written as "not within" so that a point that is no number never touches.
    if (!(std::fabs(dx) <= reach) || !(std::fabs(dz) <= reach) ||
        !(std::sqrt(dx * dx + dy * dy + dz * dz) < reach))
      continue;
    // Noted before the hit is resolved, since resolving may change the mount link.
    const bool keptSeat = t->mountLink != kNoMount && t->staysMounted;
    ResolveAttackHit(kNoAttacker, ti, g_HazardAttackRecords[hazard], position);
    // A rider who is still seated after the hit is thrown off all the same, backwards from its
    // facing. The knock values are set before the dismount and the change to motion 37.
    if (keptSeat && t->mountLink != kNoMount) {
      t->knockBack = 12;
      t->lift = 5;
      t->knockDirection = WrapToHalfTurnClosedBelow(t->root.rotation[1] + kPi);
      t->queuedAction = 37;
      DismountUnit(ti);
      SetCharacterMotion(0, 37, ti);
    }
    return 1;
  }
  return 0;
}

void ApplyFallOutRule() {
  for (int i = 0; i < kFighterCount; ++i) {
    CharacterRecord* c = GetCharacterRecord(i);
    if (!c || c->selfIndex == kFreeCharacterSlot) continue;
    if (c->unitTypeRow >= 288 && c->unitTypeRow <= 297) continue;
    // Characters at y = -4570 or below stay in: -4600 is passed over, while -4500 counts as fallen
    // out.
    if (TestUnitBrainFlag2(i) || c->centre.y <= -4570.0f) continue;
    // A fallen character that is not a player's is credited to player 0; a fallen player has no
    // victor.
    CharacterBrain* victor = nullptr;
    if (!IsPlayerCharacter(i)) {
      SetCharacterMotion(c->frame, 37, i);
      victor = GetPlayerBrain(0);
    }
    if (c->modelSlot < kBattleModelSlotCount) SetUnitFaceMotion(i, 57, 2.0f);
    CharacterBrain* brain = BrainOf(i);
    // The motions above are set in any case; the defeat itself needs a brain and a battle with
    // none of the no-defeat flags.
    if (brain && !(g_BattleFlags & kNoDefeatBattleFlags)) HandleCharacterDefeat(victor, brain);
  }
}
