/*
 * Turns each side's placement data into ready unit records in g_UnitTable, in two stages.
 * SetUpBattleUnits registers the players' units and guards, fills the records through
 * InitUnitsFromPlacement, then works out groups. SetUpUnitsForStage later puts units on the field
 * grid and radar and hands the players' units to their brains. Both stages work on the same table,
 * so the first must run before the second. When a battle is being resumed, the table's contents
 * are kept and only what is derived from them is rebuilt.
 */
#include "battle/units/unit_setup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/sound_banks.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/officer_movement.h"
#include "battle/units/unit_ai.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Eight headings an eighth of a turn apart, kept within -pi to pi, so index 5 is -3*pi/4 and not
// 5*pi/4.
constexpr float kPlacementHeadings[8] = {0,   kPi / 4,      kPi / 2,  3 * kPi / 4,
                                         kPi, -3 * kPi / 4, -kPi / 2, -kPi / 4};
constexpr int kRoleEscort = 3;
constexpr int kRolePost = 4;
constexpr int kRoleBase = 5;

// World coordinate to a cell byte as the game stores it: truncated, then cut to 8 bits.
std::uint8_t CellByte(float v, double scale) {
  const double s = static_cast<double>(v) * scale;
  // Written as a negated range test so that NaN also gives 0; converting a value outside the int32
  // range would be undefined. Within it the low 8 bits are kept: -7500 at scale 0.0002 is -1.5,
  // truncated to -1 and stored as 255.
  if (!(s > -2147483648.0 && s < 2147483648.0)) return 0;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(s));
}

bool Resuming() { return IsBattleResumePending(); }
bool PlayerActive(int p) { return (g_ActivePlayerMask >> p) & 1; }

void MarkBaseCell(const UnitRecord* u) {
  std::uint8_t base[2];
  GetPlacementBaseCell(u->side, u->index, base);
  SetCellOwner(base, u->side);
}

// The players' growth term of the attack and defence formula.
float PlayerGain(int (*growth)(int)) {
  // Split screen averages both players, so growths of 10 and 20 give 15; otherwise player 0 alone
  // counts.
  if (g_BattleFlags & BATTLE_SPLIT_SCREEN)
    return (static_cast<float>(growth(0)) + static_cast<float>(growth(1))) * 0.5f;
  return static_cast<float>(growth(0));
}

int ComputeUnitStrength(int side, int index, int noPlayerTerm, bool defence) {
  UnitRecord* u = GetUnitRecord(side, index);
  if (!u) return 0;
  // Player and guard units take their values directly and skip the formula and its caps.
  if (IsPlayerUnit(u))
    return defence ? GetPlacementDefence(side, index) : GetPlacementAttack(side, index);
  if (IsPlayerGuardUnit(u)) {
    const int p = GetGuardUnitPlayer(u);
    return defence ? GetPlayerGuardDefence(p) : GetPlayerGuardAttack(p);
  }
  const int difficulty = GetBattleDifficulty();
  const float level = static_cast<float>(difficulty + GetStageLevel());
  const float a = static_cast<float>(defence ? GetPlacementDefence(side, index)
                                             : GetPlacementAttack(side, index));
  const float gain = PlayerGain(defence ? GetPlayerDefenceGrowth : GetPlayerAttackGrowth);
  // The divisor shrinks as difficulty rises and would reach 0 at difficulty 4, so it is held at 1
  // or more.
  float d1 = static_cast<float>(64 - 16 * difficulty);
  if (d1 <= 1) d1 = 1;
  const float d2 = static_cast<float>(144 - 16 * difficulty);
  const float perLevel = defence ? 4.0f : 5.0f;
  // Attack with difficulty 1, stage level 3, gain 24 and placement attack 50: level is 4, so
  // 24/48*16*0.5 = 4, plus 5*4 = 20, plus (1 + 24/128)*50 = 59.375, giving 83. noPlayerTerm drops
  // only the 24/128 share, giving 74; the first term still uses the gain.
  const float value = gain / d1 * level * level * 0.5f + perLevel * level +
                      (1.0f + (noPlayerTerm ? 0.0f : gain / d2)) * a;
  const float cap = defence ? 210.0f : 150.0f;
  // The negated test sends NaN to 0 as well. The caps keep the formula's result within the byte
  // that attack and defence are stored in.
  if (!(value > 0)) return 0;
  return static_cast<int>(std::min(value, cap));
}

}  // namespace

int GetUnitRadarSize(const UnitRecord* u) {
  if (u->leaderClass == 1) return 8;
  return IsUnitGroupCommander(u) ? 7 : 6;
}

UnitRecord* FindRootUnit(UnitRecord* u) {
  // The parents come from the scenario file: a chain that does not end is cut off.
  for (int step = 0; u && step < kUnitsPerSide; ++step) {
    const int parent = GetPlacementParentUnit(u->side, u->index);
    // With parents 7 to 3 and 3 to 3, unit 7 yields unit 3, and a root yields itself.
    if (parent == u->index) return u;
    u = GetUnitRecord(u->side, parent);
  }
  return nullptr;
}

void AssignUnitGroups() {
  // Three passes in a fixed order: clear every group, stamp each group's leader, then copy the
  // root's group down. A root copies from itself, so its stamp survives whatever order the units
  // are visited in, while a leader that sits below another root takes that root's group instead.
  for (auto& side : g_UnitTable)
    for (UnitRecord& u : side) u.group = kNoUnitGroup;
  for (int side = 0; side < kUnitSides; ++side)
    for (int g = 0; g < 10; ++g)
      if (IsGroupInUse(side, g))
        if (UnitRecord* leader = GetUnitRecord(side, GetGroupLeaderUnit(side, g)))
          leader->group = static_cast<std::uint8_t>(g);
  for (int side = 0; side < kUnitSides; ++side)
    for (int i = 0; i < GetPlacementUnitCount(side); ++i) {
      if (!IsPlacementUsed(side, i)) continue;
      UnitRecord* u = &g_UnitTable[side][i];
      if (const UnitRecord* root = FindRootUnit(u)) u->group = root->group;
    }
}

// --- life, attack and defence

void ComputeUnitLife(UnitRecord* u) {
  // Here c is the leader's life and d the whole unit's. An ordinary unit with base 100, difficulty
  // plus stage level 4 and 5 members gets c = 100 + 40 = 140 and d = 140 + 4*105 = 560, each
  // further member adding three quarters of the leader's life. memberCount must be set before this
  // runs.
  const int base = GetPlacementBaseLife(u->side, u->index);
  float c, d;
  if (IsPlayerUnit(u)) {
    c = d = static_cast<float>(base);
  } else if (IsPlayerGuardUnit(u)) {
    const int p = GetGuardUnitPlayer(u);
    c = static_cast<float>(GetPlayerGuardBaseLife(p));
    d = c * static_cast<float>(GetPlayerGuardsAlive(p));
  } else {
    c = static_cast<float>(base + (GetBattleDifficulty() + GetStageLevel()) * 10);
    d = c + static_cast<float>(u->memberCount - 1) * (c * 0.75f);
  }
  int leader;
  // The total can override the leader's own figure: with c = 200 and 30 members d is 4550, so the
  // leader gets 400. A total under 1 still leaves the leader 1.
  if (d > 3290)
    leader = 400;
  else if (d < 1)
    leader = 1;
  else
    leader = static_cast<int>(std::clamp(c, 1.0f, 400.0f));
  // The total has 16 bits: it stops at their largest value rather than wrapping.
  const int total = static_cast<int>(std::clamp(std::trunc(d), -32768.0f, 32767.0f));
  u->totalLife = u->totalMaxLife = static_cast<std::int16_t>(total);
  u->leaderLife = u->leaderMaxLife = static_cast<std::int16_t>(leader);
}

int ComputeUnitAttack(int side, int index, int noPlayerTerm) {
  return ComputeUnitStrength(side, index, noPlayerTerm, false);
}
int ComputeUnitDefence(int side, int index, int noPlayerTerm) {
  return ComputeUnitStrength(side, index, noPlayerTerm, true);
}

// --- placing

void SetUnitAllPositions(UnitRecord* u, float x, float z) {
  // Position, destination, move point and home all start at the same spot, so nothing is left over
  // from an earlier place.
  const float p[2] = {x, z};
  SetUnitPosition(u, p);
  SetUnitDestination(u, p);
  SetUnitMovePoint(u, p);
  SetUnitHomePosition(u, p);
  // The mask keeps any placement index inside the eight-entry table.
  u->heading = kPlacementHeadings[GetPlacementHeadingIndex(u->side, u->index) & 7];
  // At x = 12500 the cell is 2 and coarseCell is 12: despite its name, coarseCell steps every 1000
  // units and cell every 5000.
  u->cell[0] = u->nextRouteCell[0] = CellByte(x, 0.0002);
  u->cell[1] = u->nextRouteCell[1] = CellByte(z, 0.0002);
  u->coarseCell[0] = CellByte(x, 0.001);
  u->coarseCell[1] = CellByte(z, 0.001);
}

void ApplyPlacementOrders(UnitRecord* u, float x, float z) {
  const int side = u->side, index = u->index;
  u->leaderClass = static_cast<std::uint8_t>(GetPlacementLeaderClass(side, index));
  u->role = static_cast<std::uint8_t>(GetPlacementRole(side, index));
  // An escort's target is looked up on its own side, any other role's on the opposing one.
  const int targetSide = u->role == kRoleEscort ? side : 1 - side;
  UnitRecord* target = GetUnitRecord(targetSide, GetPlacementTargetUnit(side, index));
  u->target = u->assignedTarget = target;
  // Cell (0, 0) stands for no goal. A goal already in the record is kept; otherwise the
  // placement's is used, and failing that the unit's own start cell.
  if (u->goalCell[0] == 0 && u->goalCell[1] == 0) {
    std::uint8_t goal[2];
    GetPlacementGoalCell(side, index, goal);
    if (goal[0] || goal[1]) {
      SetUnitGoalCell(u, goal);
    } else {
      u->goalCell[0] = CellByte(x, 0.0002);
      u->goalCell[1] = CellByte(z, 0.0002);
    }
  }
}

void ResetUnit(UnitRecord* u, float x, float z) {
  // Role, leaderClass, targets and goalCell are left alone, so ApplyPlacementOrders has to come
  // first and its orders outlast later resets.
  u->flags = 0;
  u->defeatedBy = kNoDefeater;
  u->power = 0;
  u->fineGoalCell[0] = u->fineGoalCell[1] = 0;
  u->pressure = 0;
  u->combatTicks = 0;
  u->aiState = kUnitDecide;
  // Set ahead of ComputeUnitLife, which multiplies by it.
  u->memberCount = static_cast<std::uint8_t>(GetPlacementMemberCount(u->side, u->index));
  ComputeUnitLife(u);
  SetUnitAllPositions(u, x, z);
  SetUnitRouteGoalCell(u, u->goalCell);
  if (u->role == kRolePost) SetUnitHolding(u, true);
  bool facing = false;
  // Set only for a leaderClass 1 unit that has at least one active player on the other side.
  if (u->leaderClass == 1)
    for (int p = 0; p < 2; ++p) facing |= PlayerActive(p) && GetPlayerSide(p) != u->side;
  SetUnitFacingPlayer(u, facing);
}

void PlaceUnitAtPosition(UnitRecord* u, float x, float z) {
  ResetUnit(u, x, z);
  // An empty unit is reset but leaves no mark on the grid, the cell counts or the radar.
  if (u->memberCount == 0) return;
  if (u->role == kRoleBase) MarkBaseCell(u);
  MarkUnitPositionSubCell(u);
  AddUnitToCellCounts(u, u->cell);
  UpdateRadarUnitMarker(u);
}

void PlaceUnitAtBase(UnitRecord* u) {
  std::uint8_t base[2];
  GetPlacementBaseCell(u->side, u->index, base);
  // Starts as the unit's present position, which is what gets used if the pick writes nothing.
  float at[2] = {u->position[0], u->position[1]};
  PickRandomFreeSubcell(base, at);
  PlaceUnitAtPosition(u, at[0], at[1]);
}

void PlaceUnitAtStartPosition(UnitRecord* u) {
  PlaceUnitAtPosition(u, GetPlacementStartX(u->side, u->index),
                      GetPlacementStartZ(u->side, u->index));
}

// --- the battle's set-up

void InitUnitsFromPlacement() {
  const bool resuming = Resuming();
  if (!resuming) ClearUnitTable();
  for (int side = 0; side < kUnitSides; ++side)
    for (int i = 0; i < GetPlacementUnitCount(side); ++i) {
      if (!IsPlacementUsed(side, i)) continue;
      UnitRecord* u = &g_UnitTable[side][i];
      u->attack = static_cast<std::uint8_t>(ComputeUnitAttack(side, i, 0));
      u->defence = static_cast<std::uint8_t>(ComputeUnitDefence(side, i, 0));
      // A resumed unit keeps its saved record; only attack and defence are refreshed, and a base
      // is claimed again only if its unit still has members.
      if (resuming) {
        if (u->memberCount && u->role == kRoleBase) MarkBaseCell(u);
        continue;
      }
      const float x = GetPlacementStartX(side, i), z = GetPlacementStartZ(side, i);
      ApplyPlacementOrders(u, x, z);
      ResetUnit(u, x, z);
      switch (GetPlacementAppearance(side, i)) {
        case 0:
        case 3:
          if (u->role == kRoleBase) MarkBaseCell(u);
          break;
        case 1:
        case 2:
        case 4:
        case 5:
          // Emptied after ResetUnit, so life is already worked out for the full count.
          // PlaceUnitAtPosition brings the count back through ResetUnit when the unit is placed.
          u->memberCount = 0;
          break;
        default:
          break;
      }
    }
}

void SetUpBattleUnits() {
  ClearRememberedUnits();
  ResetDeployedCounts();
  const int mode = GetBattleModeKind();
  for (int p = 0; p < 2; ++p) {
    UnitRecord* unit = nullptr;
    UnitRecord* guard = nullptr;
    // For an inactive player both pointers stay null, which clears whatever the last battle
    // registered.
    if (PlayerActive(p)) {
      const int side = GetPlayerSide(p);
      unit = GetUnitRecord(side, GetPlayerUnitIndex(p));
      if (mode != 6 && mode != 7) guard = GetUnitRecord(side, GetPlayerGuardUnitIndex(p));
    }
    SetPlayerUnit(p, unit);
    SetPlayerGuardUnit(p, guard);
  }
  // Comes after the players' units and guards are registered, because the life and strength
  // formulas branch on IsPlayerUnit and IsPlayerGuardUnit.
  InitUnitsFromPlacement();
  BuildCommanderLists();
  AssignUnitGroups();
  ResetTargetPassCursor();
}

void SetUpUnitsForStage() {
  const bool resuming = Resuming();
  ResetVoiceBankQueues();
  for (int side = 0; side < kUnitSides; ++side)
    for (int i = 0; i < GetPlacementUnitCount(side); ++i) {
      if (!IsPlacementUsed(side, i)) continue;
      UnitRecord* u = &g_UnitTable[side][i];
      u->attack = static_cast<std::uint8_t>(ComputeUnitAttack(side, i, 0));
      u->defence = static_cast<std::uint8_t>(ComputeUnitDefence(side, i, 0));
      if (IsPlayerUnit(u)) continue;
      QueueOfficerVoiceBank(GetUnitTypeVoiceSet(GetPlacementLeaderUnitType(side, i)));
      QueueOfficerVoiceBank(GetUnitTypeVoiceSet(GetPlacementSoldierUnitType(side, i)));
    }
  for (int side = 0; side < kUnitSides; ++side)
    for (int i = 0; i < GetPlacementUnitCount(side); ++i) {
      if (!IsPlacementUsed(side, i)) continue;
      UnitRecord* u = &g_UnitTable[side][i];
      if (!resuming) {
        const int appearance = GetPlacementAppearance(side, i);
        // Resets the unit a second time, but its orders from InitUnitsFromPlacement stay. Units
        // with other appearance values are not placed here.
        if (appearance == 0 || appearance == 3) PlaceUnitAtStartPosition(u);
      } else if (u->memberCount) {
        // A resumed unit's sub-cell mark goes back to its destination if it had one marked there,
        // else to where it stands.
        if (IsUnitDestinationMarked(u))
          MarkUnitDestinationSubCell(u);
        else
          MarkUnitPositionSubCell(u);
        AddUnitToCellCounts(u, u->cell);
        UpdateRadarUnitMarker(u);
      }
    }
  // Runs after placing, since ResetUnit clears flags and sets aiState to kUnitDecide, which would
  // undo the player-led state given below.
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    UnitRecord* unit = GetPlayerUnit(p);
    if (unit) {
      SetUnitDeployed(unit, true);
      CharacterBrain* brain = alToUnitUnit(unit);
      SetPlayerBrain(p, brain);
      if (resuming) ApplySavedPlayerGauge(brain, p);
      if (brain) (p == 0 ? SetBrainPlayer1 : SetBrainPlayer2)(brain, true);
    }
    UnitRecord* guard = g_PlayerGuardUnits[p];
    // With no guards left alive the guard unit is dropped, on a resumed battle too; guards are
    // deployed and placed only on a fresh one.
    if (GetPlayerGuardsAlive(p) == 0) {
      SetPlayerGuardUnit(p, nullptr);
    } else if (guard && !resuming) {
      SetUnitDeployed(guard, true);
      alToUnitUnit(guard);
      PlaceGuardBrainsAroundPlayer(guard, p);
    }
    // In a demo the player's unit keeps the state it already has, kUnitDecide if it was just
    // placed.
    if (unit && !(g_BattleFlags & BATTLE_DEMO)) unit->aiState = kUnitPlayerLed;
  }
}
