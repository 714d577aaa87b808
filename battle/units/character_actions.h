// The character action state machine: once per tick, before the motion clock advances, a
// character's current action continues, is cancelled into a command action of its command
// table, or changes into another basic action; the bow aim and the bow shots.
//
// Every rule is steered by the entry flags of the action table and the rows of the command
// table, which come from media files: any flag on any action is safe. Runs on the main thread.
#pragma once
#include <cstdint>

#include "battle/state/character_table.h"
#include "core/math3d.h"

struct CharacterRecord;

inline constexpr int kNoAction = 511;

// Entry flags the state machine reads (besides those of character_motion.h and the two of
// character_table.h).
inline constexpr std::uint32_t kEntryMountSteerable = 0x1;  // on a mount's entry
inline constexpr std::uint32_t kEntryGuardReady = 0x2;
inline constexpr std::uint32_t kEntryCommandWindow = 0x4;
inline constexpr std::uint32_t kEntryJumpOrCharge = 0x8;
inline constexpr std::uint32_t kEntryHeld = 0x40;
inline constexpr std::uint32_t kEntrySteerable = 0x80;
inline constexpr std::uint32_t kEntryGuardNeutral = 0x20100;
inline constexpr std::uint32_t kEntryNoAirSteer = 0x400;
inline constexpr std::uint32_t kEntryAirRecovery = 0x1000;
inline constexpr std::uint32_t kEntryValdoWhileFull = 0x400000;
inline constexpr std::uint32_t kEntryBowRaisable = 0x2000000;
inline constexpr std::uint32_t kEntryBowStance = 0x4000000;
inline constexpr std::uint32_t kEntryRiderDrivesMount = 0x20000000;

// Command row flags.
inline constexpr std::uint32_t kRowChargeOrAirDrop = 0x1;
inline constexpr std::uint32_t kRowValdo = 0x4;
inline constexpr std::uint32_t kRowValdoLowLife = 0x8;
inline constexpr std::uint32_t kRowDash = 0x20;
inline constexpr std::uint32_t kRowAir = 0x40;
inline constexpr std::uint32_t kRowKeepFacing = 0x80;
inline constexpr std::uint32_t kRowMounted = 0x400;
inline constexpr std::uint32_t kRowDropOnMiss = 0x1000;
inline constexpr std::uint32_t kRowWeaponClass5 = 0x2000;  // with 0x1: homes on the target
inline constexpr std::uint32_t kRowWeaponClass6 = 0x4000;
inline constexpr std::uint32_t kRowValdoMask = 0x40000c;
inline constexpr std::uint32_t kRowFollowUp = 0x1000000;

// The per-tick step of character i, called by UpdateCharacter.
void StepCharacterMotion(int i);
// True when a command row was taken (its action queued, or a command already queued kept).
bool CheckCharacterCommands(CharacterRecord& c);
// True when a new action was started or queued.
bool RunCharacterActionLogic(CharacterRecord& c);
// True when it started or ended a bow turn.
bool UpdateCharacterAim(CharacterRecord& c);
// An action id, or kNoAction.
int TryCharacterJump(CharacterRecord& c);
int TryValdoCharge(CharacterRecord& c);
int TryMountOrDismount(CharacterRecord& c);
void FireCharacterShot(CharacterRecord& c);
void FireCharacterArrow(CharacterRecord& c);
void FireEngineVolley(CharacterRecord& c);
// The bow's muzzle in the world: (0, -58, 100) turned by the applied aim, at the centre.
void GetBowMuzzlePoint(const CharacterRecord& c, Vec4* out);
// 0 ahead (within 45 degrees), 1 behind (135 or more), 3 to the positive side, 2 the other.
int DirectionBucket(float rel);
