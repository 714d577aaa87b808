// What one landed attack does to its target: its element, its damage and the valdo it feeds.
// Characters are indices into the character table; an attacker of kNoAttacker (255) is a hazard.
#pragma once
#include <cstdint>

#include "battle/state/attack_record.h"
#include "battle/state/battle_flags.h"
#include "core/math3d.h"

inline constexpr int kNoAttacker = 255;

struct CharacterRecord;

// A character inside one hit pass: its record, looked up once and handed on, and its index,
// which the motions, the brains, the sides and the stored hit partners are keyed by.
struct HitCharacter {
  int index;
  CharacterRecord* record;  // null: no such character
};
// The index with its record; no record for kNoAttacker or an index outside the table.
HitCharacter LookUpHitCharacter(int index);

// Flags of a character's current motion row that the hits read.
inline constexpr std::uint32_t kRowAirborne = 0x8000000;  // no clash, airborne reactions
inline constexpr std::uint32_t kRowInvulnerable = 0x2000;

// While any of these battle flags is set, hits take no life and defeat no one.
inline constexpr std::uint32_t kNoDefeatBattleFlags = BATTLE_EVENT_FADE_WAIT | BATTLE_ENDING |
                                                      BATTLE_DUEL_STARTING | BATTLE_DUEL_ENDING |
                                                      BATTLE_END_PROCESSING;

struct AttackElement {
  int kind;   // 0 none, 1 fire, 2 lightning, 3 slash, 4 ice, 5 piercing, 6 poison
  int level;
};

struct HitDamage {
  int damage;
  float ratio;  // attack against defence; 1 for fixed and percentage attacks
  bool critical;
};

AttackElement GetAttackElement(int attacker, const AttackRecord& record);
AttackElement GetAttackElement(HitCharacter attacker, const AttackRecord& record);
// `front`: the hit came from the target's front half. Draws GameRand for slash instant kills.
HitDamage ComputeHitDamage(int target, const AttackRecord& record, int attacker, bool front,
                           int elementKind, int elementLevel);
// Valdo (× 16) for both sides of a hit of `damage`.
void GainValdoFromHit(int damage, int attacker, int target, const AttackRecord& record);

// The fall after a hit: 37 (knock-back 10, lift 8) or one of the random knock-downs 116 and 118
// (30, 0); an airborne target always takes 37.
int ChooseKnockdownMotion(int target);
struct HitReactionInput {
  float direction;  // bearing of the hit
  int damage;
  float ratio;
  int elementKind, elementLevel;
  bool dead, guarded, front;
};
// The reaction motion of the target (from behind: the back one, front + 1) with its knock-back,
// lift and turn written on the target; -1 for none (a living rider that stays mounted has none).
int ChooseHitReaction(int target, const AttackRecord& record, const HitReactionInput& hit);

// A landed hit of `attacker` (kNoAttacker for hazards) on `target` coming from `point`: guard,
// element, life, kill, bookkeeping on both sides, the reaction and its speed, and the effects.
// 1 when the hit was not guarded, 0 when it was.
int ResolveAttackHit(int attacker, int target, const AttackRecord& record, const Vec4& point);
// The same for characters a pass has looked up (an attacker without a record is none).
int ResolveAttackHitOn(HitCharacter attacker, HitCharacter target, const AttackRecord& record,
                       const Vec4& point);
void ApplyElementToTarget(int target, int level, int kind, int attacker);
// Merit of player `player`'s hit on an enemy officer.
void AwardOfficerHitMerit(int target, int player, const AttackRecord& record, bool killed);
// Sparks, light, voice, hit sound and the player's rumble of one hit.
void PlayHitEffects(const Vec4& point, int target, const AttackRecord& record, int voiceBase,
                    bool guarded, bool killed);
