// The unit-type table: one 24-byte row per kind of fighter, read once from UNITDATA.BIN and
// kept for the whole run. Its last eight rows are the game's own at run time: the four edit
// officers, the two players' copies of their officers and the two players' bodyguard types.
//
// The file is outside input: a table that does not hold its rows stays empty. Readers answer
// from a zero row for a row outside 0..N - 1 and writers then do nothing.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kUnitDataFileIndex = 145;  // data/scenario/UNITDATA.BIN
inline constexpr int kPlayableOfficers = 42;
// 42 playable officers and the eight run-time rows.
inline constexpr std::uint32_t kMinUnitTypeRows = 50;

struct UnitTypeRecord {
  std::uint16_t nameId;
  std::uint8_t standing;
  std::uint8_t voiceSet;
  std::uint8_t weapon;
  std::uint8_t colour;
  std::uint8_t modelId;
  std::uint8_t mountType;
  std::uint8_t attack;
  std::uint8_t defence;
  std::uint8_t attackRatioA;
  std::uint8_t defenceRatioA;
  std::uint8_t attackRatioB;
  std::uint8_t defenceRatioB;
  std::uint8_t speedFactor;
  std::uint8_t moveFactor;
  std::uint8_t jumpFactor;
  std::uint8_t baseLevel;
  std::uint8_t behaviour;
  std::uint8_t aiKind;
  std::uint8_t experience;
  std::uint8_t officerNo;
  std::uint8_t abilityBits;
  std::uint8_t itemKind;
};
static_assert(sizeof(UnitTypeRecord) == 24);

// --- table life. The loader also builds the name texts (see name_tables.h).
void LoadUnitTypeTable();
void FreeUnitTypeTable();  // a second call does nothing
int GetUnitTypeCount();
// Row `row`, or a zero row outside the table.
UnitTypeRecord* GetUnitTypeRecord(int row);

// --- row readers
int GetUnitTypeNameId(int row);
const char* GetUnitTypeName(int row);
int GetUnitTypeStanding(int row);
int GetUnitTypeVoiceSet(int row);
int GetUnitTypeWeapon(int row);
int GetUnitTypeColour(int row);
int GetUnitTypeModelId(int row);
int GetUnitTypeMountType(int row);
int GetUnitTypeAttack(int row);
int GetUnitTypeDefence(int row);
int GetUnitTypeAttackRatioA(int row);
int GetUnitTypeDefenceRatioA(int row);
int GetUnitTypeAttackRatioB(int row);
int GetUnitTypeDefenceRatioB(int row);
float GetUnitTypeSpeedFactor(int row);
float GetUnitTypeMoveFactor(int row);
float GetUnitTypeJumpFactor(int row);
int GetUnitTypeLevel(int row);  // base level + the stage's level offset, 0..19
int GetUnitTypeBehaviour(int row);
int GetUnitTypeAiKind(int row);
int GetUnitTypeExperience(int row);
int GetUnitTypeOfficerNo(int row);
// Ability bits 0x01..0x40: the masked bit, not 0/1.
int GetUnitTypeAbilityBit01(int row);
int GetUnitTypeAbilityBit02(int row);
int GetUnitTypeAbilityBit04(int row);
int GetUnitTypeAbilityBit08(int row);
int GetUnitTypeAbilityBit10(int row);
int GetUnitTypeAbilityBit20(int row);
int GetUnitTypeAbilityBit40(int row);
int GetUnitTypeItemKind(int row);

// --- writers and run-time rows (p = player 0 or 1)
void SetUnitTypeAttack(int row, int value);
void SetUnitTypeDefence(int row, int value);
// Copies edit officer n's 24-byte unit-type block into row N - 8 + n.
void SetEditOfficerUnitTypeRow(int n, const std::uint8_t* block);
int GetFirstEditOfficerUnitTypeRow();
int GetLastEditOfficerUnitTypeRow();
int GetPlayerUnitTypeRow(int p);
UnitTypeRecord* GetPlayerUnitTypeRecord(int p);
int GetPlayerGuardUnitTypeRow(int p);
void SetUpPlayerUnitTypeRow(int p);
// Voice set, weapon, colour, model and officer number of the player's copy onto the
// bodyguard row.
void CopyPlayerLooksToGuardRow(int p);
void FillPlayerGuardUnitTypeRow(int p);
int MapOfficerIdToUnitTypeRow(int id);
int ClampOfficerIdForTables(int id);
int GetStageLevelOffset();
