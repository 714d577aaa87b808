// Stand-ins for the unit type table, the per-mode counters of the AI and the duel, the
// character fields the battle models read, the officer names and the players' character
// positions.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "render/battle_skeletons.h"

void LoadUnitTypeTable();
// The unit part (12452 bytes) and the player-control part (40 bytes) of a suspend block.
void SaveUnitState(std::uint8_t* block);
void SavePlayerControlState(std::uint8_t* block);
// The looks an edit officer is drawn with: its 24-byte identity block.
void SetEditOfficerLooks(int slot, const std::uint8_t* identity);
void FreeUnitTypeTable();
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

// The Shift-JIS name of name id 0..387: empty until SetPendingOfficerName gives one (tests),
// and for any other id.
const char* GetOfficerName(int id);
void SetPendingOfficerName(int id, const char* name);
// Position of player p's (0, 1) character: what a test placed in g_PendingPlayerPositions.
extern Vec4 g_PendingPlayerPositions[2];
void GetPlayerCharacterPosition(int player, Vec4* out);
// --- what the battle's sound reads of the players and the unit types: the stand-in results
// (StandInResult) "GetUnitTypeVoiceSet <row>", "GetPlayerActiveUnitTypeRow <player>",
// "GetPlayerSoundArea <player>" and "GetEventCameraSoundArea", 0 unless a test set them.
int GetUnitTypeVoiceSet(int row);
int GetPlayerActiveUnitTypeRow(int player);
int GetPlayerSoundArea(int player);
int GetEventCameraSoundArea();
