/*
 * Packs both sides' units, the remembered units, the passage changes and one word of battle state
 * into a suspend block, and rebuilds them from it. PackUnitRecord and UnpackUnit mirror each other
 * bit for bit and must be changed together. Restoring relies on the placement, the players' sides
 * and the mode being set already. Records hold coarse positions, so remembered units get their
 * exact points in a second pass. The saved valdo values wait in g until ApplySavedPlayerGauge
 * hands them to a character.
 */
#include "battle/units/battle_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/units/brains_membership.h"
#include "battle/units/encounters.h"
#include "battle/units/field_grid.h"
#include "battle/units/officer_movement.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_setup.h"
#include "core/byte_fields.h"
#include "save/save_record.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Indexed by the two quadrant bits of a packed record, so a heading comes back as a multiple of a
// quarter turn.
constexpr float kQuadrantHeadings[4] = {0, kPi / 2, kPi, -kPi / 2};
constexpr int kRolePost = 4;
constexpr int kMaxRole = 9;
constexpr int kMaxPower = 4;
constexpr int kNoUnitIndex = 255;

// Points into the unit table without owning anything; the first count entries are set and hold no
// duplicates.
struct Remembered {
  UnitRecord* units[kMaxRememberedUnits] = {};
  int count = 0;
  int savedValdo[2] = {};
} g;

// Limits a value to its bit field, so an excess cannot spill into the neighbouring one: with a
// maximum of 15, 20 becomes 15 and -1 becomes 0.
std::uint32_t Sat(int v, int max) { return static_cast<std::uint32_t>(std::clamp(v, 0, max)); }

// Positions are kept to 1000-unit cells, as the game's block holds them.
std::uint8_t Coarse(float v) {
  // Written as a negation so that NaN also gives 0 and does not reach the cast.
  if (!(v > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(v * 0.001f, 255.0f));
}
// Returns the middle of the cell: 12345 is saved as 12 and comes back as 12500.
float FromCoarse(std::uint8_t v) { return static_cast<float>(v) * 1000.0f + 500.0f; }

bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }

int ValdoValueOf(int p) {
  const CharacterBrain* brain = GetPlayerBrain(p);
  const CharacterRecord* c = brain ? GetCharacterRecord(brain->character) : nullptr;
  // Sixteenths are dropped and the rest limited to the nine bits the state word has for it.
  return c ? static_cast<int>(Sat(c->valdo / 16, 511)) : 0;
}

int HeightCodeOfUnit(const UnitRecord* u) {
  // An empty or undeployed unit has no leader on the ground to measure, so its code is 0.
  if (!u->memberCount || !IsUnitDeployed(u)) return 0;
  const CharacterBrain* brain = GetUnitLeaderBrain(u);
  const CharacterRecord* c = brain ? GetCharacterRecord(brain->character) : nullptr;
  if (!c) return 0;
  const Vec4 at{c->root.translation[0], c->root.translation[1], c->root.translation[2], 1};
  return SnapshotHeightCode(GetGroundHeight(at));
}

// The active players' bodyguard units: not yet in the players' table while resuming.
bool IsActiveGuardUnit(int side, int index) {
  const int mode = GetBattleModeKind();
  if (mode == 6 || mode == 7) return false;
  for (int p = 0; p < 2; ++p)
    if (((g_ActivePlayerMask >> p) & 1) && GetPlayerSide(p) == side &&
        GetPlayerGuardUnitIndex(p) == index)
      return true;
  return false;
}

void UnpackUnit(UnitRecord* u, const std::uint8_t* r) {
  const std::uint32_t routes = ReadLe32(r + 12), life = ReadLe32(r + 16), state = ReadLe32(r + 20);
  // Index 0 is a real unit, so a missing target is told by the flag bit; 255 is refused as well.
  if (!(state & kPackedNoAssignedTarget) && r[11] != kNoUnitIndex) {
    UnitRecord* t = GetUnitRecord((state >> 25) & 1, r[11]);
    u->target = u->assignedTarget = t;
  }
  u->position[0] = u->movePoint[0] = FromCoarse(r[0]);
  u->position[1] = u->movePoint[1] = FromCoarse(r[1]);
  u->destination[0] = FromCoarse(r[2]);
  u->destination[1] = FromCoarse(r[3]);
  u->home[0] = FromCoarse(r[4]);
  u->home[1] = FromCoarse(r[5]);
  u->heading = kQuadrantHeadings[routes >> 30];

  // The life maxima follow the member count, so it is in place first.
  u->memberCount = static_cast<std::uint8_t>((state >> 9) & 0xF);
  ComputeUnitLife(u);
  // Written after ComputeUnitLife, so the saved life stands and not a computed one.
  u->leaderLife = static_cast<std::int16_t>(state & 0x1FF);
  u->totalLife = static_cast<std::int16_t>((life >> 14) & 0xFFF);
  u->koCount = static_cast<std::int16_t>(life & 0x3FFF);

  // 0.0002 is one 5000-unit cell: 12500 gives 2.
  u->cell[0] = static_cast<std::uint8_t>(u->position[0] * 0.0002f);
  u->cell[1] = static_cast<std::uint8_t>(u->position[1] * 0.0002f);
  u->nextRouteCell[0] = routes & 0x1F;
  u->nextRouteCell[1] = (routes >> 5) & 0x1F;
  u->routeGoalCell[0] = (routes >> 10) & 0x1F;
  u->routeGoalCell[1] = (routes >> 15) & 0x1F;
  u->goalCell[0] = (routes >> 20) & 0x1F;
  u->goalCell[1] = (routes >> 25) & 0x1F;
  u->coarseCell[0] = r[0];
  u->coarseCell[1] = r[1];

  const int role = (state >> 13) & 0xF;
  // Four bits can hold up to 15, so a role from 10 to 15 falls back to 0.
  u->role = static_cast<std::uint8_t>(role > kMaxRole ? 0 : role);
  u->leaderClass = static_cast<std::uint8_t>((life >> 26) & 0x7);
  u->defeatedBy = r[10];
  const int power = life >> 29;
  u->power = static_cast<std::uint8_t>(power > kMaxPower ? 0 : power);
  u->flags = ReadLe16(r + 6);
  const int ai = (state >> 21) & 0xF;
  u->aiState = static_cast<std::uint8_t>(
      ai == kUnitUnusedMoving || ai > kUnitApproachTarget ? kUnitDecide : ai);
  // The height code is not a tick count: the counter starts afresh.
  u->combatTicks = 0;

  // Follows the flags above, so the unit comes back undeployed whatever the block held.
  SetUnitDeployed(u, false);
  // A unit whose leader has fallen is not brought back, except an active player's bodyguard, which
  // keeps its place and member count.
  if (IsUnitLeaderDefeated(u) && !IsActiveGuardUnit(u->side, u->index)) {
    SetUnitRemoved(u, true);
    u->memberCount = 0;
  }
  // A unit on a post returns to its exact placement point, which replaces the rounded position.
  if (u->role == kRolePost)
    SetUnitAllPositions(u, GetPlacementStartX(u->side, u->index),
                        GetPlacementStartZ(u->side, u->index));
}

void RestoreRemembered(const std::uint8_t* area) {
  for (int n = 0; n < kMaxRememberedUnits; ++n) {
    const std::uint8_t* e = area + 12 * n;
    float point[2] = {ReadLeF32(e), ReadLeF32(e + 4)};
    // The save fills unused entries with zeros, so a point at the origin ends the list. An
    // unusable entry below is merely skipped.
    if (point[0] == 0 && point[1] == 0) break;
    if (e[8] > 1 || e[9] == kNoUnitIndex || !std::isfinite(point[0]) || !std::isfinite(point[1]))
      continue;
    // 255500 is the farthest position a coarse byte can give.
    for (float& v : point) v = std::clamp(v, 0.0f, FromCoarse(255));
    UnitRecord* u = GetUnitRecord(e[8], e[9]);
    RememberUnit(u);
    // Mirrors the choice in SaveBattleSnapshot: for an ordered move the point is the home,
    // otherwise the position.
    if (IsUnitOrderedMove(u)) {
      SetUnitHomePosition(u, point);
      // With the next route cell already the goal, the unit is on its last leg and can head for
      // the exact point.
      if (u->nextRouteCell[0] == u->goalCell[0] && u->nextRouteCell[1] == u->goalCell[1])
        SetUnitDestination(u, point);
    } else {
      SetUnitPosition(u, point);
      SetUnitDestination(u, point);
      SetUnitMovePoint(u, point);
      SetUnitHomePosition(u, point);
    }
  }
}

}  // namespace

int SnapshotHeightCode(float g) {
  // The range fits four bits: -9000 gives 0, -5000 gives 8 and -1500 gives 15. Heights outside it
  // share code 0.
  if (g < -9000.0f || g > -1500.0f) return 0;
  return static_cast<int>((g + 9000.0f) * 0.002f);
}

void PackUnitRecord(const UnitRecord* u, int heightCode, std::uint8_t out[kPackedUnitBytes]) {
  std::memset(out, 0, kPackedUnitBytes);
  // A deployed unit is saved at its move point unless it holds a post; the others at their
  // position.
  const float* at = IsUnitDeployed(u) && u->role != kRolePost ? u->movePoint : u->position;
  out[0] = Coarse(at[0]);
  out[1] = Coarse(at[1]);
  out[2] = Coarse(u->destination[0]);
  out[3] = Coarse(u->destination[1]);
  out[4] = Coarse(u->home[0]);
  out[5] = Coarse(u->home[1]);
  out[6] = static_cast<std::uint8_t>(u->flags);
  out[7] = static_cast<std::uint8_t>(u->flags >> 8);
  out[10] = u->defeatedBy;
  // The 0 for no target is ambiguous by itself; kPackedNoAssignedTarget in the state word settles
  // it.
  out[11] = u->assignedTarget ? u->assignedTarget->index : 0;
  const std::uint32_t routes =
      (u->nextRouteCell[0] & 0x1Fu) | (u->nextRouteCell[1] & 0x1Fu) << 5 |
      (u->routeGoalCell[0] & 0x1Fu) << 10 | (u->routeGoalCell[1] & 0x1Fu) << 15 |
      (u->goalCell[0] & 0x1Fu) << 20 | (u->goalCell[1] & 0x1Fu) << 25 |
      static_cast<std::uint32_t>(NearestQuadrant(u->heading) & 3) << 30;
  // Values wider than their fields are kept at the field's maximum.
  const std::uint32_t life = Sat(u->koCount, 0x3FFF) | Sat(u->totalLife, 0xFFF) << 14 |
                             Sat(u->leaderClass, 7) << 26 | Sat(u->power, 7) << 29;
  // The engaging state (7) is not kept: the unit decides afresh on resume.
  const int ai = u->aiState == kUnitEngage ? 0 : u->aiState;
  // Leader life takes bits 0..8, members 9..12, role 13..16, height 17..20, AI state 21..24 and
  // the target's side bit 25. Life 300 with 5 members is 300 + 5 * 512 = 2860.
  std::uint32_t state = Sat(u->leaderLife, 0x1FF) | Sat(u->memberCount, 0xF) << 9 |
                        Sat(u->role, 0xF) << 13 | Sat(heightCode, 0xF) << 17 | Sat(ai, 0xF) << 21;
  if (u->assignedTarget)
    state |= static_cast<std::uint32_t>(u->assignedTarget->side & 1) << 25;
  else
    state |= kPackedNoAssignedTarget;
  WriteLe32(out + 12, routes);
  WriteLe32(out + 16, life);
  WriteLe32(out + 20, state);
}

void SaveBattleSnapshot(std::uint8_t* block) {
  for (int side = 0; side < kUnitSides; ++side)
    for (int i = 0; i < kUnitsPerSide; ++i) {
      UnitRecord* u = GetUnitRecord(side, i);
      // What a deployed unit keeps is rebuilt from its live fighters first; the flags, KO
      // count and state are those it had before.
      UnitRecord before = *u;
      if (IsUnitDeployed(u)) {
        // Changes the live record too; the copy takes over the three life figures and nothing
        // else.
        RecountUnitLife(u);
        before.leaderLife = u->leaderLife;
        before.totalLife = u->totalLife;
        before.memberCount = u->memberCount;
      }
      PackUnitRecord(&before, HeightCodeOfUnit(u),
                     block + kPackedUnitBytes * (side * kUnitsPerSide + i));
    }

  std::uint8_t* area = block + kSnapshotRememberedAt;
  // Zeros mark the end of the list for RestoreRemembered, so stale entries must not remain.
  std::memset(area, 0, 12 * kMaxRememberedUnits);
  for (int n = 0; n < g.count; ++n) {
    const UnitRecord* u = g.units[n];
    const float* at = IsUnitOrderedMove(u) ? u->home : u->position;
    WriteLeF32(area + 12 * n, at[0]);
    WriteLeF32(area + 12 * n + 4, at[1]);
    area[12 * n + 8] = u->side;
    area[12 * n + 9] = u->index;
  }

  SavePassageChanges(block + kSnapshotGridAt);

  std::uint32_t word = (g_UnitAiFlags & kUnitAiHazards) ? 1u : 0u;
  // The layout variant takes bits 1..5, the terrain flags bits 6 and 7, and the two valdo values
  // nine bits each from 8 and 17.
  word |= static_cast<std::uint32_t>(GetFieldLayoutVariant() & 0x1F) << 1;
  if (g_UnitAiFlags & kUnitAiTerrainBit0) word |= 1u << 6;
  if (g_UnitAiFlags & kUnitAiTerrainBit1) word |= 1u << 7;
  word |= static_cast<std::uint32_t>(ValdoValueOf(0)) << 8;
  if (SplitScreen()) word |= static_cast<std::uint32_t>(ValdoValueOf(1)) << 17;
  WriteLe32(block + kSnapshotStateWordAt, word);
}

void RestoreBattleSnapshot(const std::uint8_t* block) {
  // Slots without a placement are not unpacked below, so clearing first keeps old units out of
  // them.
  ClearUnitTable();
  for (int side = 0; side < kUnitSides; ++side) {
    const int count = std::min(GetPlacementUnitCount(side), kUnitsPerSide);
    for (int i = 0; i < count; ++i)
      if (IsPlacementUsed(side, i))
        UnpackUnit(GetUnitRecord(side, i), block + kPackedUnitBytes * (side * kUnitsPerSide + i));
  }

  // Must follow the unpacking: the exact points overwrite the coarse ones, and the route cells
  // compared there come from the records.
  ClearRememberedUnits();
  RestoreRemembered(block + kSnapshotRememberedAt);

  LoadPassageChanges(block + kSnapshotGridAt);
  const std::uint32_t word = ReadLe32(block + kSnapshotStateWordAt);
  int variant = static_cast<int>((word >> 1) & 0x1F);
  // A variant with a bit the current map does not allow is dropped to 0 as a whole.
  if (variant & ~GetFieldLayoutVariantMask(GetCurrentMapId())) variant = 0;
  SetFieldLayoutVariant(variant);
  // Cleared before being set, so a flag that was off in the save does not survive; the other AI
  // flags are untouched.
  g_UnitAiFlags &= ~(kUnitAiHazards | kUnitAiTerrainBit0 | kUnitAiTerrainBit1);
  if (word & 1) g_UnitAiFlags |= kUnitAiHazards;
  if (word & (1u << 6)) g_UnitAiFlags |= kUnitAiTerrainBit0;
  if (word & (1u << 7)) g_UnitAiFlags |= kUnitAiTerrainBit1;

  g.savedValdo[0] = static_cast<int>((word >> 8) & 0x1FF);
  g.savedValdo[1] = SplitScreen() ? static_cast<int>((word >> 17) & 0x1FF) : 0;
}

// Empties the list but keeps the saved valdo values, unlike ResetBattleSnapshot.
void ClearRememberedUnits() {
  g.count = 0;
  std::fill(std::begin(g.units), std::end(g.units), nullptr);
}

void RememberUnit(UnitRecord* unit) {
  // Null, a full list and a unit already listed are ignored without a report to the caller.
  if (!unit || g.count >= kMaxRememberedUnits) return;
  if (std::find(g.units, g.units + g.count, unit) != g.units + g.count) return;
  g.units[g.count++] = unit;
}

int GetRememberedUnitCount() { return g.count; }
UnitRecord* GetRememberedUnit(int n) { return n >= 0 && n < g.count ? g.units[n] : nullptr; }

int GetSavedValdoValue(int p) { return p == 0 || p == 1 ? g.savedValdo[p] : 0; }
void SetSavedValdoValue(int p, int value) {
  if (p == 0 || p == 1) g.savedValdo[p] = std::clamp(value, 0, 511);
}

void ApplySavedPlayerGauge(CharacterBrain* brain, int p) {
  CharacterRecord* c = brain ? GetCharacterRecord(brain->character) : nullptr;
  if (!c) return;
  // The limit is applied before scaling back up. A valdo of 100 was saved as 6 and returns as 96
  // when the maximum allows.
  c->valdo = static_cast<std::int16_t>(std::min<int>(GetSavedValdoValue(p), c->valdoMax) * 16);
}

void ResetBattleSnapshot() { g = Remembered{}; }
