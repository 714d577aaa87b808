// Attack hit detection: once a battle tick every swinging character sweeps its hit shapes from
// the previous pose to the current one against the hurt boxes of the enemies near it; a touch
// is handed to the hit resolution. The same step fires ranged attacks, lets the players' swings
// strike stage props, and a hazard entry lets moving props strike the nearest fighter.
// Main thread only.
#pragma once
#include <cstdint>

#include "battle/state/attack_record.h"
#include "core/math3d.h"

struct CharacterRecord;
struct WeaponSwingRecord;

// Fixed attacks of the moving stage props (index 0..3).
inline constexpr int kHazardAttackCount = 4;
extern const AttackRecord g_HazardAttackRecords[kHazardAttackCount];

// The tick step: swings against targets, then the projectile and contact passes, then the
// fall-out rule of the challenge stage.
void UpdateAttackHits();
// 0 no hit, 1 a hit resolved, 2 the swing is stopped for this tick (parry, clash or recoil).
int TestAttackAgainstTarget(int attacker, int target, const WeaponSwingRecord* swing);
// Fires the projectiles of a ranged attack; non-zero when melee testing goes on.
int FireAttackProjectiles(int attacker, const WeaponSwingRecord* swing);
// A player's swing against the stage props (the blade at 0.75, then 0.25 of its length).
void StrikeStagePropsWithSwing(int attacker, const WeaponSwingRecord* swing);
// The first fighter within radius + 50 of the point takes hazard attack `hazard`; 1 when one did.
int HitFighterNearPoint(const Vec4& position, float radius, int hazard);
// Challenge stage: fighters that dropped below the arena (y > -4570) are defeated.
void ApplyFallOutRule();

// Slot `slot`'s targets already hit by its current swing (bit j: the character of slot j).
std::uint64_t GetAttackHitMask(int slot);
void ResetAttackHitMasks();

// --- the sweep test
struct HurtBox {
  float x0, x1, y0, y1, z0, z1;
};
// The hurt box of `target` as `attacker` sees it (objects by their shape toward the attacker).
HurtBox GetHurtBox(int target, int attacker);
// q: the shape's start in the previous and current pose, then its end in the previous and
// current pose. Every one of the three axis projections must touch.
bool SweepTouchesHurtBox(const Vec4 q[4], const HurtBox& box);
// One projection: segments q0q1, q1q2, q2q3, q3q0 against the rectangle [u0,u1] x [v0,v1].
bool SweepTouchesRectangle(const float u[4], const float v[4], float u0, float u1, float v0,
                           float v1);

// --- unit-type roles
bool IsSpecialUnitType(int character);      // objects: rows 290..297
bool IsUntouchableUnitType(int character);  // rows 298, 299
// 0 when the character is player 1's own officer, else 1.
int GetPlayerIndexOfUnit(int character);
int GetPlayerIndexOfUnit(const CharacterRecord& c);
// World position of a bone of the character's model: this frame's pose, else the last one; 0
// (out untouched) without a model slot or a posed copy.
int GetUnitBonePosition(int bone, int character, Vec4* out);
