// Stand-ins for the unit type table, the per-mode counters of the AI and the duel, the
// character fields the battle models read, the officer names and the players' character
// positions.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "render/battle_skeletons.h"

// The unit part (12452 bytes) and the player-control part (40 bytes) of a suspend block.
void SaveUnitState(std::uint8_t* block);
void SavePlayerControlState(std::uint8_t* block);
extern std::int32_t g_UnitAiModeCounters[3];
extern std::int32_t g_BrainModeCounters[2];
extern std::int32_t g_OfficerAiModeCounters[2];
extern std::int32_t g_DuelModeCounters[3];

inline constexpr int kCharacterSlots = 272;
inline constexpr std::uint8_t kNoMount = 255;

struct CharacterRecord {
  // Scale, rotation (pitch, yaw = the facing, roll) and feet position; its world pointers
  // point at worldMatrices.
  SkeletonBone root;
  Mat4 worldMatrices[2];
  std::int16_t action;
  float frame;                      // motion clock
  const std::uint8_t* motion;       // battle motion data of the current action
  const std::uint8_t* actionEntry;  // 16-byte action-table entry: u32 flags first
  std::uint8_t weaponType;
  std::int16_t appearanceId;
  std::uint8_t mountLink;  // 255: none
  float appliedPitch;      // bow aim applied
};

// Record i (0..271), null outside; its root's world pointers are set on every call.
CharacterRecord* GetCharacterRecord(int i);
// Every record zeroed: scale 1, no mount, no motion.
void ResetPendingCharacters();

// Position of player p's (0, 1) character: what a test placed in g_PendingPlayerPositions.
extern Vec4 g_PendingPlayerPositions[2];
void GetPlayerCharacterPosition(int player, Vec4* out);
// --- what the battle's sound reads of the players and the unit types: the stand-in results
// (StandInResult) "GetPlayerActiveUnitTypeRow <player>", "GetPlayerSoundArea <player>" and
// "GetEventCameraSoundArea", 0 unless a test set them.
int GetPlayerActiveUnitTypeRow(int player);
int GetPlayerSoundArea(int player);
int GetEventCameraSoundArea();

// --- what the unit types and the placement read of the players' battle records and
// bodyguard set-ups until those are built: the values a test put in g_PendingPlayers.
struct PendingPlayerValues {
  int officerRow;  // unit-type row of the chosen officer
  int kingdom;     // the record's kingdom byte
  int side;
  int unitIndex;
  int lifeStat, attackStat, defenceStat;
  int growth[46];  // toward officers 0..45
  // The bodyguard set-up.
  int guardUnitIndex;  // 255: none
  int guardBaseLife, guardAlive, guardPlacementKind;
  int guardVoiceSet, guardWeapon, guardRowColour, guardModel, guardAttack, guardDefence;
  int guardAttackRatio, guardDefenceRatio, guardSpeed, guardMove, guardJump, guardLevel;
  int guardBehaviour, guardOfficerNo, guardItemKind;
};
extern PendingPlayerValues g_PendingPlayers[2];
extern std::uint32_t g_ActivePlayerMask;  // bit p: player p takes part
void ResetPendingPlayers();               // all zero, no bodyguard unit, no player active
int GetPlayerOfficerUnitTypeRow(int p);
int GetPlayerKingdom(int p);
int GetPlayerSide(int p);
int GetPlayerUnitIndex(int p);
void SetPlayerUnitIndex(int p, int unit);
int GetPlayerLifeStat(int p);
int GetPlayerAttackStat(int p);
int GetPlayerDefenceStat(int p);
int GetPlayerGrowthLevel(int p, int officer);
int GetPlayerGuardUnitIndex(int p);
int GetPlayerGuardBaseLife(int p);
int GetPlayerGuardsAlive(int p);
int GetPlayerGuardPlacementKind(int p);
int GetPlayerGuardVoiceSet(int p);
int GetPlayerGuardWeapon(int p);
int GetPlayerGuardRowColour(int p);
int GetPlayerGuardModel(int p);
int GetPlayerGuardAttack(int p);
int GetPlayerGuardDefence(int p);
int GetPlayerGuardAttackRatio(int p);
int GetPlayerGuardDefenceRatio(int p);
int GetPlayerGuardSpeedFactor(int p);
int GetPlayerGuardMoveFactor(int p);
int GetPlayerGuardJumpFactor(int p);
int GetPlayerGuardLevel(int p);
int GetPlayerGuardBehaviour(int p);
int GetPlayerGuardOfficerNo(int p);
int GetPlayerGuardItemKind(int p);

// --- what the placement reads of the unit table and the army groups, and the commanders'
// power-up. StandInResult "IsPlacedUnitOut <side> <unit>" (non-zero: its leader is defeated,
// or it is removed or pending) and "GetUnitGroupLevelBonus <side> <unit>"; the power-up is
// noted as "SetUnitPowerLevel <side> <unit> <level>".
bool IsPlacedUnitOut(int side, int unit);
int GetUnitGroupLevelBonus(int side, int unit);
void SetUnitPowerLevel(int side, int unit, int level);
