// The character table: one record per figure on the field (officers, soldiers, animals,
// engines, mounts), the gauges and stats of a character, its power-up timers and its pad input,
// and the queries over the table.
//
// One static array holds 272 records: 232 battle slots (0..191 fighters, 192..231 mounts) and
// 40 event-scene slots. Only one part is active at a time; GetCharacterRecord answers null
// outside it. A slot is free while its self index is 255.
#pragma once
#include <cstdint>

#include "battle/state/skeleton_bone.h"
#include "core/math3d.h"

struct AttackRecord;
struct CharacterBrain;

inline constexpr int kCharacterSlots = 272;
inline constexpr int kBattleCharacterSlots = 232;
inline constexpr int kEventCharacterSlots = 40;
inline constexpr int kFighterCount = 192;
inline constexpr std::uint8_t kNoMount = 255;
inline constexpr std::uint8_t kFreeCharacterSlot = 255;
inline constexpr std::uint8_t kNoModelSlot = 64;
inline constexpr std::int16_t kNoQueuedAction = 511;
inline constexpr float kNoDirection = 6.2831855f;  // 2π (a whole turn): no movement / stick centred

// Command word bits; bit n + 12 is the same action held.
inline constexpr std::uint32_t kCommandAttack = 0x1;
inline constexpr std::uint32_t kCommandCharge = 0x2;
inline constexpr std::uint32_t kCommandValdo = 0x4;
inline constexpr std::uint32_t kCommandBow = 0x8;
inline constexpr std::uint32_t kCommandGuard = 0x10;
inline constexpr std::uint32_t kCommandJump = 0x20;

// Status bits.
inline constexpr std::uint32_t kStatusHit = 0x2;
inline constexpr std::uint32_t kStatusHit2 = 0x4;
inline constexpr std::uint32_t kStatusBuff0 = 0x8;  // power-up k: kStatusBuff0 << k
inline constexpr std::uint32_t kStatusValdoKeptFull = 0x40;
inline constexpr std::uint32_t kStatusDamageOverTime = 0x80;
inline constexpr std::uint32_t kStatusTimed = 0x100;
inline constexpr std::uint32_t kStatusGroundHurt = 0x800;
inline constexpr std::uint32_t kStatusArmour = 0x2000;
inline constexpr std::uint32_t kStatusCostume9 = 0x4000;
inline constexpr std::uint32_t kStatusAction212 = 0x8000;
inline constexpr std::uint32_t kStatusVolunteer = 0x10000;

struct PadControl {
  std::uint32_t commandWord;
  std::int16_t stickX, stickZ;  // -128..127, camera-relative
  float stickAngle;             // kNoDirection: centred
  std::int16_t rawX, rawY;
};

struct BuffTimer {
  std::int16_t remaining;
  std::int16_t duration;
};

struct CharacterRecord {
  Vec4 centre;  // body centre, 30 above the feet at spawn (y points down)
  Vec4 previousCentre;
  float groundHeight;
  std::int32_t groundWord;
  std::int32_t groundAttribute;  // bits 4..7 of the ground word; 6 = damaging ground
  Vec4 groundNormal;             // of the ground below, from the ground query
  float lightLevel;
  std::int16_t action;
  std::int16_t queuedAction;  // kNoQueuedAction: none
  float frame;                // motion clock
  float endFrame;
  float speed;
  float nextSpeed;
  float holdFrames;
  const std::uint8_t* motion;        // battle motion data of the current action
  const std::uint8_t* actionEntry;   // 16-byte action-table entry: u32 flags first
  const std::uint8_t* commandRow;    // the current command action's row, else the first row
  const std::uint8_t* actionTable;   // the model type's
  const std::uint8_t* commandTable;  // the model type's
  std::uint16_t actionCount;         // entries the action table holds
  std::uint16_t commandCount;        // rows the command table holds
  float moveDirection;               // kNoDirection: none
  float moveSpeed;
  float verticalSpeed;
  float turnFrames;
  float turnTarget;
  // What an event scene sets of its cast: the walk and the three body extents.
  float walkHeading, walkDistance, walkSpeed;
  float bodyExtents[3];
  // Scale, rotation (pitch, yaw = the facing, roll) and feet position; its world pointers
  // point at worldMatrices.
  SkeletonBone root;
  Mat4 worldMatrices[2];
  std::uint8_t idleVariant;  // 0, 134, 135 or 136
  std::uint8_t modelId;
  std::uint8_t weaponType;  // 61 horse, 62 elephant
  std::uint8_t viewBits;
  std::uint8_t drawBookkeeping[2];
  std::uint8_t modelSlot;  // kNoModelSlot: none
  std::int8_t damageOverTimeLevel;
  std::int16_t statusTimer;
  std::int16_t appearanceId;  // officer × 10 + costume; 490 special
  std::int32_t unitTypeRow;
  std::uint32_t status;
  std::int16_t guardFrames;
  std::int16_t heldFrames;
  std::int16_t mashCount;
  std::int16_t valdoChargeTicks;
  std::uint8_t hitsTaken;
  std::uint8_t voiceVariant;
  std::uint8_t selfIndex;  // kFreeCharacterSlot: free
  std::uint8_t mountLink;  // kNoMount: none
  BuffTimer buffs[4];
  CharacterRecord* target;
  float targetDistance;
  float startFacing;
  float aimPitch, aimYaw;
  float appliedPitch, appliedYaw;  // bow aim applied
  std::int16_t lifeMax;            // at most 400
  std::int16_t life;               // × 16
  std::int16_t lifeBeforeChange;   // × 16
  std::int16_t valdoMax;           // at most 400
  std::int16_t valdo;              // × 16
  std::uint8_t attackPower;        // 1..150
  std::uint8_t defencePower;       // 1..210
  std::uint8_t derivedAttackA, derivedDefenceA, derivedAttackB, derivedDefenceB;
  float speedFactor, moveFactor, jumpFactor;
  std::uint32_t itemEffectFlags;
  float itemEffectMultiplier;
  std::int16_t valdoBonus;  // percentage added to every valdo gain
  std::int16_t itemEffectBonus;
  std::int8_t itemEffectKind;
  std::uint8_t itemEffectLevel;
  PadControl pad;
  // What the combat code keeps for the battle models.
  const AttackRecord* attack;  // of the current attack motion (action 150 and up)
  std::uint8_t longReach;      // non-zero: weapon reach 1.5
  // What a landed hit leaves on its target.
  float knockDirection;
  float knockBack;
  float lift;
  float turnSpeed;
  std::uint8_t hitPause;  // 5: the hit was absorbed, 0: a reaction started
  // What the hit detection keeps: the attacker's nearest hit of its swing, its last opponent,
  // the hit counters, and a rider that a hit does not throw off.
  float nearestHitDistance;  // 250 while not attacking
  float nearestHitDirection;
  std::uint8_t lastHitPartner;
  std::uint8_t staysMounted;
  std::uint16_t hitCounters[2];  // the second is compared with 10 before a knock-down
};

// --- the table
// Battle slots active (232), all of them free; every record of the array cleared first.
void InitCharacterTable();
// The 40 event-scene slots marked free.
void InitEventCharacterTable();
// The event scene switches the active part to its 40 slots and back; the battle slots stay.
void UseEventCharacterTable(bool eventScene);
int GetCharacterTableCount();
bool IsEventCharacterTableActive();
// Record i of the active table, null outside it; the root's world pointers are set on each call.
CharacterRecord* GetCharacterRecord(int i);
// The same for the table's own passes: outside the active table a cleared record made afresh on
// every call (a player with no character, 255), never a neighbouring table's slot.
CharacterRecord& CharacterRecordAt(int i);

// --- readers and writers
void SetCharacterPosition(int i, const Vec4& p);
float GetCharacterYaw(int i);
void SetCharacterYaw(int i, float yaw);
int GetCharacterSkinId(int i);
void SetCharacterSkinId(int i, int id);  // id mod 10 = 9 also sets kStatusCostume9
void SetCharacterCommandWord(int i, std::uint32_t word);
std::uint32_t GetCharacterCommandWord(int i);
void SetCharacterStick(int i, int y, int x);
float GetCharacterStickAngle(int i);
void SetCharacterStickAngle(int i, float a);
bool IsCharacterLifeLow(int i);
bool IsCharacterLifeLow(const CharacterRecord& c);
int GetCharacterValdoMax(int i);
int GetCharacterValdo(int i);
bool IsCharacterValdoFull(int i);
bool IsCharacterValdoFull(const CharacterRecord& c);
bool TickCharacterStatusTimer(int i);
bool TestUnitStateBits(int i, std::uint32_t mask);
bool IsCharacterOrdinaryType(int i);
bool IsPlayerCharacter(int i);
bool IsPlayerCharacter(const CharacterRecord& c);
// Side of fighter i's unit; 0 for mounts, or unless the battle stage runs outside an event scene.
int GetCharacterSide(int i);
int GetCharacterWeapon(int i);
int GetCharacterModelId(int i);
void SetCharacterModelId(int i, int id);

// --- the action entry and command row of the current action
// Entry flags that the drawing reads too (the others are the playback's and the actions').
inline constexpr std::uint32_t kEntryMounted = 0x8000000;
inline constexpr std::uint32_t kEntryBowRaised = 0x80000000u;
// The u32 flags of the character's action entry (0 without one) and of its command row.
std::uint32_t CharacterEntryFlags(const CharacterRecord& c);
std::uint32_t CharacterRowFlags(const CharacterRecord& c);

// --- gauges and stats
// Life is kept × 16. Result true only when mayKill let the life reach 0.
bool AddCharacterLife(int i, int delta, bool mayKill);
bool AddCharacterLife(CharacterRecord& c, int delta, bool mayKill);
// Result true when this call filled the gauge.
bool AddCharacterValdo(int i, int delta);
bool AddCharacterValdo(CharacterRecord& c, int delta);
void StartCharacterBuff(int i, int k, int ticks);
void UpdateCharacterBuffTimers(int i);

// --- damaging ground
// At battle start: a side whose stage force is not 12 is hurt by damaging ground.
void MarkGroundDamageSides();
bool DoesGroundHurtSide(int side);

// --- queries
// Fighters of other sides in front of `point` (100..1000 away, within 30° of `facing`); the
// rest of out[0..count) repeats the found ones when `repeat`, else 255. The number found.
int FindEnemiesInFrontArc(const Vec4& point, float facing, int side, std::uint8_t* out, int count,
                          bool repeat);
