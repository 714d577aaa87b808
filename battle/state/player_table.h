// The players' table: each player's unit, own brain and bodyguard unit (entry 1 counts only in
// a split-screen battle), and the two players' control records (character, bow lock, camera,
// arrows and the state kept for a resumed battle) with the 40-byte block a suspend save keeps.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/state/character_table.h"
#include "core/math3d.h"

struct UnitRecord;
struct CharacterBrain;

extern UnitRecord* g_PlayerUnits[2];
extern CharacterBrain* g_PlayerBrains[2];
// Both entries empty.
void ResetPlayerTable();
void SetPlayerUnit(int p, UnitRecord* unit);
UnitRecord* GetPlayerUnit(int p);
void SetPlayerBrain(int p, CharacterBrain* brain);
CharacterBrain* GetPlayerBrain(int p);
// x, z of the player's brain; null (or 0, 0) without one.
float* GetPlayerBrainPositionPtr(int p);
void GetPlayerPosition(int p, float out[2]);
float GetPlayerUnitHeading(int p);  // 0 without a unit
// Player 1's unit, or player 2's in a split-screen battle.
bool IsPlayerUnit(const UnitRecord* unit);
// The bodyguard unit of an active player.
bool IsPlayerGuardUnit(const UnitRecord* unit);
// The same, only for players with a bodyguard left.
bool IsActiveGuardUnit(const UnitRecord* unit);

// Null: the player has no bodyguard unit.
extern UnitRecord* g_PlayerGuardUnits[2];
void SetPlayerGuardUnit(int p, UnitRecord* unit);
int GetGuardUnitPlayer(const UnitRecord* unit);  // 0, 1, or -1 for the others
int GetBrainGuardPlayer(const CharacterBrain* brain);

// --- the control records
inline constexpr std::uint8_t kNoPlayerCharacter = 255;
inline constexpr std::uint8_t kNoLockTarget = 255;
inline constexpr std::uint8_t kStartArrows = 20;
inline constexpr std::size_t kPlayerControlBlockBytes = 40;  // two 20-byte entries

struct PlayerControl {
  std::uint8_t character;   // kNoPlayerCharacter: none
  std::uint8_t lockTarget;  // kNoLockTarget: none
  std::uint8_t player;
  std::uint8_t cameraFollow;  // 1 while the camera swings behind the character
  std::uint8_t active;
  std::int16_t combo;
  std::uint8_t arrows;
  std::uint8_t camera;  // 255 before the battle set-up
  std::int16_t savedValdo;
  BuffTimer savedPowerUps[4];
  CharacterBrain* brain;  // the player's own brain
};
extern PlayerControl g_PlayerControls[2];

// Both records inactive, no character, no camera, 20 arrows.
void ResetPlayerControls();

// --- readers the other rooms use (p = 0 or 1; anything else reads as none)
int GetPlayerCharacter(int p);  // kNoPlayerCharacter: none
// The centre of player p's character; out is left as it is without one.
void GetPlayerCharacterPosition(int p, Vec4* out);
int GetPlayerCamera(int p);  // 255: none
int GetPlayerArrows(int p);
void SetPlayerArrows(int p, int n);

// --- the suspend block: per player, the four power-up pairs (i16 remaining, i16 duration),
// the arrows (u8), a reserved byte and the valdo units (i16), little-endian.
// Entries of active players are written; the others are left as they are.
void SavePlayerControlState(std::uint8_t* block);
// Both entries back into the kept power-ups, arrows and valdo (valdo at most 400).
void RestorePlayerControlState(const std::uint8_t* block);
