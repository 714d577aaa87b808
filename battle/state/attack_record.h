// One row of a character's attack table (and of the projectile table): 32 bytes as stored.
#pragma once
#include <cstddef>
#include <cstdint>

// Flag bits of an attack record.
inline constexpr std::uint32_t kAttackCharge = 0x1;
inline constexpr std::uint32_t kAttackMounted = 0x400;
inline constexpr std::uint32_t kAttackFixedPower = 0x80000;
inline constexpr std::uint32_t kAttackOwnElement = 0x4000001;  // either bit: the attacker's element
inline constexpr std::uint32_t kAttackElement = 0x20000;
inline constexpr std::uint32_t kAttackPercentOfLife = 0x2000000;
inline constexpr std::uint32_t kAttackNoValdo = 0x10000000;
inline constexpr std::uint32_t kAttackArrow = 0x40000000;
inline constexpr std::uint32_t kAttackRanged = 0x40000;
inline constexpr std::uint32_t kAttackOneTarget = 0x20000000;  // one target per swing

struct AttackRecord {
  std::uint8_t unread0[4];
  std::uint32_t flags;  // 0x800 reach 2.0; 0xC, 0x400000 heavy; 0x40000 ranged
  std::uint8_t unread8[2];
  std::uint8_t shapeSelectors;  // low nibble shape slot 0, high nibble slot 1
  std::uint8_t power;
  std::uint8_t firstActiveFrame;
  std::uint8_t lastActiveFrame;
  std::int8_t guardPushBack;  // the speeds are signed: a negative one pulls the target in
  std::int8_t knockBack;
  std::int8_t lift;
  std::uint8_t reaction;
  std::uint8_t reactionFrames;
  std::int8_t altKnockBack;
  std::int8_t altLift;
  std::uint8_t altReaction;
  std::uint8_t unread22[2];
  std::uint8_t hitSound;
  std::uint8_t unread25;
  std::uint8_t projectileKind;  // of a ranged attack
  std::uint8_t element;
  std::uint8_t unread28[4];
};
static_assert(sizeof(AttackRecord) == 32);
static_assert(offsetof(AttackRecord, flags) == 4);
static_assert(offsetof(AttackRecord, power) == 11);
static_assert(offsetof(AttackRecord, firstActiveFrame) == 12);
static_assert(offsetof(AttackRecord, guardPushBack) == 14);
static_assert(offsetof(AttackRecord, reaction) == 17);
static_assert(offsetof(AttackRecord, altKnockBack) == 19);
static_assert(offsetof(AttackRecord, altReaction) == 21);
static_assert(offsetof(AttackRecord, hitSound) == 24);
static_assert(offsetof(AttackRecord, projectileKind) == 26);
static_assert(offsetof(AttackRecord, element) == 27);
