// The weapon set: up to 205 weapon models sharing one texture file, the weapon data rows that
// name each appearance's weapons and hand kind, the range entries of each weapon, the stage's
// marking and loading of the weapons it needs, the attachment of a fighter's two weapons, and
// the drawing of a single weapon (projectiles).
//
// The three files are outside input: a weapon data row or range entry past its file is none.
// Which media file holds each weapon model comes from game_tables.txt ([weapon_model_files]).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"
#include "render/model_roster.h"

struct DrawNode;

inline constexpr int kWeaponSlotCount = 205;
inline constexpr std::uint8_t kNoWeapon = 255;
inline constexpr int kWeaponDataRows = 491;
inline constexpr int kSpecialAppearance = 490;  // officer 49, every variant
inline constexpr std::uint32_t kWeaponTextureFile = 1814;
inline constexpr std::uint32_t kWeaponDataFile = 1815;
inline constexpr std::uint32_t kWeaponRangeFile = 1816;
inline constexpr std::size_t kWeaponRowBytes = 16;
inline constexpr std::size_t kWeaponRangeBytes = 24;

// The weapon part of a fighter's battle model slot.
struct UnitWeaponAttachment {
  const std::uint8_t* ranges[2];  // range entry of each hand, null for none
  OfficerModelSlot* weapons[2];   // hand 0: first-hand weapon, hand 1: second-hand weapon
  DrawNode* nodes[2];
  std::uint16_t bones[2];
  std::uint16_t slotNumbers[2];
};

extern OfficerModelSlot g_WeaponSet[kWeaponSlotCount];
extern std::int64_t g_WeaponTextureId;

// The costume variant (0..9) a level gives: level − the stage's level offset − 10 above 9, else 0.
int ComputeCostumeFromLevel(int level);

void LoadWeaponModelFileTable();
std::uint32_t GetWeaponModelFile(int slot);  // kNoMediaFile outside 0..204 or without a row

void InitWeaponSet();
void ShutdownWeaponSet();
// Tests: the weapon data and range tables from bytes (copied to the main heap).
void SetWeaponTables(const void* data, std::size_t dataBytes, const void* ranges,
                     std::size_t rangeBytes);

// The loaded range file and its size (null, 0 when none).
const std::uint8_t* GetWeaponRangeTable(std::size_t* bytes);
// The 16-byte row of an appearance id; null outside the table or past the file.
const std::uint8_t* GetWeaponRow(std::int32_t appearanceId);
// Byte 3 of the row; 0 for no row, and hand kinds above 3 act as 0.
std::uint8_t GetWeaponHandKind(std::int32_t appearanceId);
const std::uint8_t* GetWeaponRangeEntry(std::int32_t appearanceId, int hand);

void BuildStageWeaponSet();
void QueueWeaponModelLoad(int slot);
void QueueWeaponModelLoads(const std::uint8_t* slots);  // ended by 255
void MarkWeaponRow(std::int32_t row);
void MarkWeaponsForModelTypes(const std::uint8_t* modelTypes);  // 'D'-ended
void MarkWeaponSetForModelTypes(const std::uint8_t* modelTypes);
void MarkWeaponSetForModelTypeRoster();
void InstantiateWeaponModels();
void FreeWeaponModels();

void AttachUnitWeaponModels(std::int32_t appearanceId, UnitWeaponAttachment* w);
void DrawWeaponModel(int slot, const Mat4& matrix, DrawNode* node);
void ScaleWeaponMatrixAxes(Mat4* matrix, float x, float y, float z);
