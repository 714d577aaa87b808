/*
 * Keeps which unit, brain and bodyguard unit belong to each player, and the control record that
 * carries a player's arrows, camera and character. The unit and brain accessors map an index other
 * than 1 to entry 0, while the control readers reject anything but 0 and 1. Membership tests
 * compare pointers, so they depend on the set-up code having registered the current units. For a
 * suspended battle the save half reads live character records, and the restore half parks the
 * values in the control records.
 */
#include "battle/state/player_table.h"

#include <algorithm>

#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "core/byte_fields.h"

// These pointers are borrowed: nothing here allocates or frees what they name, so an entry must be
// replaced or cleared before its unit or brain goes away.
UnitRecord* g_PlayerUnits[2];
CharacterBrain* g_PlayerBrains[2];
UnitRecord* g_PlayerGuardUnits[2];

namespace {

// In saved units, which are a sixteenth of the character's valdo: 400 here stands for 6400 there.
constexpr int kValdoCap = 400;

int Entry(int p) { return p == 1 ? 1 : 0; }
bool ValidPlayer(int p) { return p == 0 || p == 1; }

// The empty braces zero every field first, so a fresh record is inactive with no combo, no kept
// power-ups and a null brain. Fields whose resting value is not zero are then set.
constexpr PlayerControl Fresh(std::uint8_t p) {
  PlayerControl c{};
  c.character = kNoPlayerCharacter;
  c.lockTarget = kNoLockTarget;
  c.player = p;
  c.arrows = kStartArrows;
  c.camera = 255;
  return c;
}

bool IsGuardOfActivePlayer(const UnitRecord* unit, bool withMembers) {
  // An empty guard entry is null too, so without this test a null unit would match a player who
  // has no bodyguards.
  if (!unit) return false;
  for (int p = 0; p < 2; ++p)
    if (((g_ActivePlayerMask >> p) & 1) && unit == g_PlayerGuardUnits[p] &&
        (!withMembers || GetPlayerGuardCount(p) > 0))
      return true;
  return false;
}
}  // namespace

void ResetPlayerTable() {
  // Clears units and brains. Guard units have their own setter and keep their values here.
  for (int p = 0; p < 2; ++p) g_PlayerUnits[p] = nullptr, g_PlayerBrains[p] = nullptr;
}
void SetPlayerUnit(int p, UnitRecord* unit) { g_PlayerUnits[Entry(p)] = unit; }
UnitRecord* GetPlayerUnit(int p) { return g_PlayerUnits[Entry(p)]; }
void SetPlayerBrain(int p, CharacterBrain* brain) { g_PlayerBrains[Entry(p)] = brain; }
CharacterBrain* GetPlayerBrain(int p) { return g_PlayerBrains[Entry(p)]; }
float* GetPlayerBrainPositionPtr(int p) {
  CharacterBrain* b = GetPlayerBrain(p);
  return b ? GetBrainPositionPtr(b) : nullptr;
}
void GetPlayerPosition(int p, float out[2]) {
  const float* at = GetPlayerBrainPositionPtr(p);
  out[0] = at ? at[0] : 0;
  out[1] = at ? at[1] : 0;
}
float GetPlayerUnitHeading(int p) {
  const UnitRecord* u = GetPlayerUnit(p);
  return u ? GetUnitHeading(u) : 0;
}
bool IsPlayerUnit(const UnitRecord* unit) {
  if (!unit) return false;
  // Entry 1 may hold a pointer outside split screen, so it counts only while the flag is set.
  return unit == g_PlayerUnits[0] ||
         ((g_BattleFlags & BATTLE_SPLIT_SCREEN) && unit == g_PlayerUnits[1]);
}
bool IsPlayerGuardUnit(const UnitRecord* unit) { return IsGuardOfActivePlayer(unit, false); }
bool IsActiveGuardUnit(const UnitRecord* unit) { return IsGuardOfActivePlayer(unit, true); }

void SetPlayerGuardUnit(int p, UnitRecord* unit) { g_PlayerGuardUnits[p == 1 ? 1 : 0] = unit; }

// Looks at the registered pointers alone. Unlike IsPlayerGuardUnit it does not ask whether the
// player is active.
int GetGuardUnitPlayer(const UnitRecord* unit) {
  if (!unit) return -1;
  if (unit == g_PlayerGuardUnits[0]) return 0;
  return unit == g_PlayerGuardUnits[1] ? 1 : -1;
}

int GetBrainGuardPlayer(const CharacterBrain* brain) {
  return brain ? GetGuardUnitPlayer(brain->unit) : -1;
}

// --- the control records

PlayerControl g_PlayerControls[2] = {Fresh(0), Fresh(1)};

void ResetPlayerControls() {
  g_PlayerControls[0] = Fresh(0);
  g_PlayerControls[1] = Fresh(1);
}

int GetPlayerCharacter(int p) {
  return ValidPlayer(p) ? g_PlayerControls[p].character : kNoPlayerCharacter;
}
void GetPlayerCharacterPosition(int p, Vec4* out) {
  if (const CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(p))) *out = c->centre;
}
int GetPlayerCamera(int p) { return ValidPlayer(p) ? g_PlayerControls[p].camera : 255; }
int GetPlayerArrows(int p) { return ValidPlayer(p) ? g_PlayerControls[p].arrows : 0; }
void SetPlayerArrows(int p, int n) {
  // Clamped before narrowing: 256 becomes 255, where a bare cast would wrap it to 0.
  if (ValidPlayer(p)) g_PlayerControls[p].arrows = static_cast<std::uint8_t>(std::clamp(n, 0, 255));
}

void SavePlayerControlState(std::uint8_t* block) {
  for (int p = 0; p < 2; ++p) {
    const PlayerControl& c = g_PlayerControls[p];
    // An inactive player's 20 bytes keep their old content, so the caller decides what they hold
    // beforehand.
    if (!c.active) continue;
    std::uint8_t* e = block + 20 * p;
    const CharacterRecord* ch = GetCharacterRecord(c.character);
    for (int k = 0; k < 4; ++k) {
      // Power-up k is on when status bit 0x8 << k is set; k = 2 tests 0x20 and fills bytes 8 to 11
      // of the entry. A power-up that is off is saved as 0, 0, so a leftover timer value does not
      // come back on resume. An active player without a character also saves zeros here, but keeps
      // the arrows.
      const bool on = ch && (ch->status & (0x8u << k));
      WriteLe16(e + 4 * k, static_cast<std::uint16_t>(on ? ch->buffs[k].remaining : 0));
      WriteLe16(e + 4 * k + 2, static_cast<std::uint16_t>(on ? ch->buffs[k].duration : 0));
    }
    e[16] = c.arrows;
    e[17] = 0;
    WriteLe16(e + 18, static_cast<std::uint16_t>(ch ? ch->valdo / 16 : 0));
  }
}

void RestorePlayerControlState(const std::uint8_t* block) {
  for (int p = 0; p < 2; ++p) {
    PlayerControl& c = g_PlayerControls[p];
    const std::uint8_t* e = block + 20 * p;
    for (int k = 0; k < 4; ++k) {
      // Parked in the control record, not applied to a character. Both entries are read, whether
      // or not the player is active.
      c.savedPowerUps[k].remaining = ReadLeI16(e + 4 * k);
      c.savedPowerUps[k].duration = ReadLeI16(e + 4 * k + 2);
    }
    c.arrows = e[16];
    // The field is read as signed, so 0xFFFF arrives as -1 and is raised to 0, and 500 comes down
    // to 400.
    c.savedValdo = static_cast<std::int16_t>(std::clamp<int>(ReadLeI16(e + 18), 0, kValdoCap));
  }
}
