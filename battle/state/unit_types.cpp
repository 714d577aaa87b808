/*
 * Holds the unit-type table read from UNITDATA.BIN and answers queries about its rows by number.
 * Loading keeps the whole file image in memory and points the rows into it, so setters edit that
 * copy and a reload discards their changes. Row access goes through one bounds check that hands
 * out a shared zero row for a bad number, which lets getters work with no table loaded. The last
 * eight rows are rewritten during play: four for edit officers, two for players, two for their
 * guards. Level and experience also depend on the combined battle level.
 */
#include "battle/state/unit_types.h"

#include <algorithm>
#include <cstring>

#include "battle/state/battle_session.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_memory.h"
#include "core/media_files.h"

namespace {

std::uint8_t* g_image;     // the file image, owned
std::uint32_t g_rowCount;  // N
UnitTypeRecord* g_rows;    // image + 4
UnitTypeRecord g_zeroRow;  // what a row outside the table reads and takes

// Both tables are indexed by CombinedLevel(), whose clamp to 0..7 keeps the index in bounds.
constexpr int kLevelOffset[8] = {-3, -2, -1, 0, 0, 1, 2, 3};
constexpr int kExperiencePercent[8] = {20, 20, 40, 40, 60, 60, 100, 100};

// The sign test comes first because a negative row cast to unsigned would become a huge number.
// With no table g_rowCount is 0 and no row passes.
bool InTable(int row) { return row >= 0 && static_cast<std::uint32_t>(row) < g_rowCount; }

// A zero row again each time, so that a write through it is never read back.
UnitTypeRecord& Row(int row) {
  if (InTable(row)) return g_rows[row];
  g_zeroRow = UnitTypeRecord{};
  return g_zeroRow;
}

int CombinedLevel() { return std::clamp(GetCombinedBattleLevel(), 0, 7); }

// Keeps the low 8 bits without saturating: 300 is stored as 44, -1 as 255.
std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

// Drops the old table first, so a failed load leaves no rows rather than stale ones. The name
// tables are set up before the file is read and stay up even if it is rejected.
void LoadUnitTypeTable() {
  FreeUnitTypeTable();
  InitNameTables();
  HRESULT result = S_OK;
  auto* image = static_cast<std::uint8_t*>(LoadFileById(kUnitDataFileIndex, &result));
  if (!image) {
    DebugLog("UNITDATA.BIN: not loaded (0x%08X)\n", static_cast<unsigned>(result));
    return;
  }
  const std::uint64_t size = GetFileSizeById(kUnitDataFileIndex);
  const std::uint32_t count = size >= 4 ? ReadLeField<std::uint32_t>(image, 0) : 0;
  // The product is taken in 64 bits, since a corrupt count times 24 could wrap in 32 bits and
  // appear to fit. 100 rows need 4 + 2400 = 2404 bytes.
  if (size < 4 || count < kMinUnitTypeRows || !FieldFits(4, 24 * std::uint64_t{count}, size)) {
    DebugLog("UNITDATA.BIN: %llu bytes do not hold a table of at least %u rows (count %u)\n",
             static_cast<unsigned long long>(size), kMinUnitTypeRows, count);
    FreeGameMemory(image);
    return;
  }
  g_image = image;
  g_rowCount = count;
  g_rows = reinterpret_cast<UnitTypeRecord*>(image + 4);
}

// Does no harm with no table loaded. g_rows points inside the image, so only g_image is freed; row
// pointers handed out earlier dangle afterwards.
void FreeUnitTypeTable() {
  if (g_image) FreeGameMemory(g_image);
  g_image = nullptr;
  g_rows = nullptr;
  g_rowCount = 0;
  ShutdownNameTables();
}

int GetUnitTypeCount() { return static_cast<int>(g_rowCount); }
// For a row outside the table this points at the shared zero row, which the next such lookup
// clears.
UnitTypeRecord* GetUnitTypeRecord(int row) { return &Row(row); }

int GetUnitTypeNameId(int row) { return Row(row).nameId; }
const char* GetUnitTypeName(int row) { return GetOfficerName(Row(row).nameId); }
int GetUnitTypeStanding(int row) { return Row(row).standing; }
int GetUnitTypeVoiceSet(int row) { return Row(row).voiceSet; }
int GetUnitTypeWeapon(int row) { return Row(row).weapon; }
int GetUnitTypeColour(int row) { return Row(row).colour; }
int GetUnitTypeModelId(int row) { return Row(row).modelId; }
int GetUnitTypeMountType(int row) { return Row(row).mountType; }
int GetUnitTypeAttack(int row) { return Row(row).attack; }
int GetUnitTypeDefence(int row) { return Row(row).defence; }
int GetUnitTypeAttackRatioA(int row) { return Row(row).attackRatioA; }
int GetUnitTypeDefenceRatioA(int row) { return Row(row).defenceRatioA; }
int GetUnitTypeAttackRatioB(int row) { return Row(row).attackRatioB; }
int GetUnitTypeDefenceRatioB(int row) { return Row(row).defenceRatioB; }
// The factors are stored in tenths: 12 reads as 1.2.
float GetUnitTypeSpeedFactor(int row) { return Row(row).speedFactor * 0.1f; }
float GetUnitTypeMoveFactor(int row) { return Row(row).moveFactor * 0.1f; }
float GetUnitTypeJumpFactor(int row) { return Row(row).jumpFactor * 0.1f; }
// Base level 18 at combined level 7 gives 18 + 3 = 21, held to 19; base 1 at level 0 gives -2,
// held to 0.
int GetUnitTypeLevel(int row) {
  return std::clamp(Row(row).baseLevel + GetStageLevelOffset(), 0, 19);
}
int GetUnitTypeBehaviour(int row) { return Row(row).behaviour; }
int GetUnitTypeAiKind(int row) { return Row(row).aiKind; }
// Multiplies before dividing, so rounding down happens once: experience 1 at combined level 0
// gives 320 / 100 = 3.
int GetUnitTypeExperience(int row) {
  return Row(row).experience * 16 * kExperiencePercent[CombinedLevel()] / 100;
}
int GetUnitTypeOfficerNo(int row) { return Row(row).officerNo; }
// The ability getters return the masked bit, not 0 or 1: a set 0x40 comes back as 64, so test for
// nonzero.
int GetUnitTypeAbilityBit01(int row) { return Row(row).abilityBits & 0x01; }
int GetUnitTypeAbilityBit02(int row) { return Row(row).abilityBits & 0x02; }
int GetUnitTypeAbilityBit04(int row) { return Row(row).abilityBits & 0x04; }
int GetUnitTypeAbilityBit08(int row) { return Row(row).abilityBits & 0x08; }
int GetUnitTypeAbilityBit10(int row) { return Row(row).abilityBits & 0x10; }
int GetUnitTypeAbilityBit20(int row) { return Row(row).abilityBits & 0x20; }
int GetUnitTypeAbilityBit40(int row) { return Row(row).abilityBits & 0x40; }
int GetUnitTypeItemKind(int row) { return Row(row).itemKind; }

void SetUnitTypeAttack(int row, int value) { Row(row).attack = Byte(value); }
void SetUnitTypeDefence(int row, int value) { Row(row).defence = Byte(value); }

// Replaces the whole row, so block must hold a full record. With no table the write lands in the
// zero row and is lost.
void SetEditOfficerUnitTypeRow(int n, const std::uint8_t* block) {
  if (n < 0 || n > 3 || !block) return;
  Row(GetFirstEditOfficerUnitTypeRow() + n) = ReadLeField<UnitTypeRecord>(block);
}

// With no table these are negative, rows that read as zero.
int GetFirstEditOfficerUnitTypeRow() { return GetUnitTypeCount() - 8; }
int GetLastEditOfficerUnitTypeRow() { return GetUnitTypeCount() - 5; }
// With 100 rows, edit officers have 92 to 95, players 96 and 97, guards 98 and 99.
int GetPlayerUnitTypeRow(int p) { return GetUnitTypeCount() - 4 + p; }
UnitTypeRecord* GetPlayerUnitTypeRecord(int p) { return &Row(GetPlayerUnitTypeRow(p)); }
int GetPlayerGuardUnitTypeRow(int p) { return GetUnitTypeCount() - 2 + p; }

// Attack and defence are written after the whole-row copy, which would otherwise overwrite them.
// The officer's own row stays unchanged.
void SetUpPlayerUnitTypeRow(int p) {
  if (p < 0 || p > 1) return;
  UnitTypeRecord& copy = Row(GetPlayerUnitTypeRow(p));
  copy = Row(GetPlayerOfficerUnitTypeRow(p));
  copy.attack = Byte(GetPlayerAttackStat(p));
  copy.defence = Byte(GetPlayerDefenceStat(p));
}

// Reads the player's row, so SetUpPlayerUnitTypeRow must have run for the same p. The guard's
// combat values are left alone.
void CopyPlayerLooksToGuardRow(int p) {
  if (p < 0 || p > 1) return;
  const UnitTypeRecord& from = Row(GetPlayerUnitTypeRow(p));
  UnitTypeRecord& to = Row(GetPlayerGuardUnitTypeRow(p));
  to.voiceSet = from.voiceSet;
  to.weapon = from.weapon;
  to.colour = from.colour;
  to.modelId = from.modelId;
  to.officerNo = from.officerNo;
}

// Fields not set here, such as nameId, mountType and abilityBits, keep their values. It shares the
// looks fields with CopyPlayerLooksToGuardRow, so whichever runs last decides them.
void FillPlayerGuardUnitTypeRow(int p) {
  if (p < 0 || p > 1) return;
  UnitTypeRecord& r = Row(GetPlayerGuardUnitTypeRow(p));
  r.voiceSet = Byte(GetPlayerGuardVoiceSet(p));
  r.weapon = Byte(GetPlayerGuardWeapon(p));
  r.colour = Byte(GetPlayerGuardRowColour(p));
  r.modelId = Byte(GetPlayerGuardModel(p));
  r.attack = Byte(GetPlayerGuardAttack(p));
  r.defence = Byte(GetPlayerGuardDefence(p));
  r.attackRatioA = r.attackRatioB = Byte(GetPlayerGuardAttackRatio(p));
  r.defenceRatioA = r.defenceRatioB = Byte(GetPlayerGuardDefenceRatio(p));
  r.speedFactor = Byte(GetPlayerGuardSpeedFactor(p));
  r.moveFactor = Byte(GetPlayerGuardMoveFactor(p));
  r.jumpFactor = Byte(GetPlayerGuardJumpFactor(p));
  r.baseLevel = Byte(GetPlayerGuardLevel(p));
  r.behaviour = Byte(GetPlayerGuardBehaviour(p));
  r.officerNo = Byte(GetPlayerGuardOfficerNo(p));
  r.itemKind = Byte(GetPlayerGuardItemKind(p));
}

// Ids from kPlayableOfficers up count back from the table's end: with 100 rows, id 45 becomes 100
// + 45 - 50 = 95, the last edit officer row.
int MapOfficerIdToUnitTypeRow(int id) {
  return id < kPlayableOfficers ? id : GetUnitTypeCount() + id - 50;
}
// Not a plain minimum: each id from kPlayableOfficers up becomes 46, and negative ids pass through
// unchanged.
int ClampOfficerIdForTables(int id) { return id < kPlayableOfficers ? id : 46; }
int GetStageLevelOffset() { return kLevelOffset[CombinedLevel()]; }
