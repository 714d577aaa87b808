/*
 * Runs the units of both sides. Each tick the target pass offers new targets, then about one
 * eighth of the units go through the state machine in UpdateUnitAi, where aiState decides between
 * travelling, approaching, engaging, holding, falling back and retreating. Movement is planned
 * cell by cell: routeGoalCell is the end of the route, nextRouteCell the next step, destination a
 * point to reach, and movePoint the point that slides there while the unit is not deployed. A unit
 * marks one sub-cell, at its position or its destination, so either may change only together with
 * its mark.
 */
#include "battle/units/unit_ai.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/resume_marker.h"
#include "battle/units/battle_snapshot.h"

#include <cmath>
#include <cstring>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/area_routes.h"
#include "battle/units/battle_din.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/officer_movement.h"
#include "battle/units/unit_setup.h"
#include "core/battle_arena.h"
#include "core/saturating_trunc.h"
#include "save/save_record.h"

std::uint32_t g_UnitAiFlags;
// While this is above zero, UpdateUnitCells reports that a new route step is needed wherever the
// unit stands.
std::int32_t g_RouteRefreshCountdown;
// Slot 0 is the round-robin phase, slots 1 and 2 are the side and unit index at which the target
// pass goes on.
std::int32_t g_UnitAiModeCounters[3];

namespace {

// Up to four units per side. Removal leaves null holes, so readers must skip null entries instead
// of stopping at the first.
UnitRecord* g_CommanderLists[kUnitSides][4];

// Distance the move point covers in one UpdateUnit call, by role. Roles 0 and 4 do not move this
// way.
constexpr int kRoleSpeed[10] = {0, 96, 80, 96, 0, 96, 128, 64, 80, 64};
// Reach by role, counted in coarse cells of 1000 units; IsWithinReach compares it with a cell
// distance.
constexpr int kRoleReach[10] = {4, 4, 4, 4, 4, 3, 4, 3, 2, 4};

bool Demo() { return (g_BattleFlags & BATTLE_DEMO) != 0; }
bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }
bool EventMode() {
  const int mode = GetBattleModeKind();
  return mode == 6 || mode == 7;
}

// Scales and cuts toward zero: 12300 * 0.0002 is 2.46 and gives 2. The negated range test also
// catches NaN, so the integer conversion stays defined; such input gives 0xFF. A value in int
// range keeps its low byte, so -6000 (-1.2, cut to -1) gives 0xFF too.
std::uint8_t CellByte(float v, double scale) {
  const double s = static_cast<double>(v) * scale;
  if (!(s > -2147483648.0 && s < 2147483648.0)) return 0xFF;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(s));
}
void GridCellOf(const float p[2], std::uint8_t out[2]) {
  out[0] = CellByte(p[0], 0.0002);
  out[1] = CellByte(p[1], 0.0002);
}
bool SameCell(const std::uint8_t a[2], const std::uint8_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }

bool HasMembers(const UnitRecord* u) { return u && u->memberCount != 0; }
bool IsGuard(const UnitRecord* u) { return GetGuardUnitPlayer(u) >= 0; }
bool IsPlayer2Guard(const UnitRecord* u) { return GetGuardUnitPlayer(u) == 1; }
// Relies on the order of the state enum: a state inserted between these two would count as falling
// back.
bool InFallBackStates(const UnitRecord* u) {
  return u->aiState >= kUnitFallBack && u->aiState <= kUnitRetreat;
}
bool IsHoldRole(int role) { return role == 2 || role == 7 || role == 8; }

UnitRecord* OtherSideUnit(const UnitRecord* u, int index) {
  return GetUnitRecord(1 - (u->side & 1), index);
}

// A closed edge, by the layout or by a passage, between two neighbouring cells.
bool IsStepClosed(const std::uint8_t a[2], const std::uint8_t b[2]) {
  return IsEdgeClosed(a, b) || IsLayoutEdgeClosed(a, b);
}
bool IsRouteStepClosed(const UnitRecord* u) { return IsStepClosed(u->cell, u->nextRouteCell); }

// The destination lies in the unit's own cell, still 220 or more away.
bool IsFarInOwnCell(const UnitRecord* u) {
  std::uint8_t dc[2];
  GridCellOf(u->destination, dc);
  return SameCell(dc, u->cell) && OctagonalDistance(u->position, u->destination) >= 220;
}
// Ends a regroup or retreat leg: the unit is at its destination and has either entered the next
// cell or finds the way into it closed.
bool NearDestinationInStep(const UnitRecord* u) {
  return OctagonalDistance(u->position, u->destination) < 220 &&
         (SameCell(u->cell, u->nextRouteCell) || IsRouteStepClosed(u));
}

// The position sub-cell is released before the destination is taken, and the flag records which of
// the two holds the mark now. Later unmarking depends on that flag.
void MoveMarkToDestination(UnitRecord* u) {
  UnmarkUnitPositionSubCell(u);
  MarkUnitDestinationSubCell(u);
  SetUnitDestinationMarked(u, true);
}
// Must run while destination still holds the old point, because that point tells which sub-cell to
// unmark.
void MoveMarkToPosition(UnitRecord* u) {
  if (!IsUnitDestinationMarked(u)) return;
  UnmarkUnitDestinationSubCell(u);
  MarkUnitPositionSubCell(u);
  SetUnitDestinationMarked(u, false);
}

// A unit that is its own parent has none, and a parent without a record does not count as gone.
bool ParentIsGone(const UnitRecord* u) {
  const int parent = GetPlacementParentUnit(u->side, u->index);
  if (parent == u->index) return false;
  const UnitRecord* p = GetUnitRecord(u->side, parent);
  return p && (IsUnitRemoved(p) || IsUnitLeaderDefeated(p));
}

// On equal distance a wins, so the earlier candidate is kept.
UnitRecord* NearerOf(const UnitRecord* seeker, UnitRecord* a, UnitRecord* b) {
  if (!a) return b;
  if (!b) return a;
  return UnitOctagonalDistance(seeker, b) < UnitOctagonalDistance(seeker, a) ? b : a;
}

UnitRecord* FindPlayerTarget(UnitRecord* u) {
  UnitRecord* best = nullptr;
  const int players = SplitScreen() ? 2 : 1;
  for (int p = 0; p < players; ++p) {
    UnitRecord* pu = GetPlayerUnit(p);
    if (pu && pu->side != u->side && IsWithinReach(u, pu)) best = NearerOf(u, best, pu);
  }
  return best;
}

// Handles the one unit under the cursor and moves the cursor on. Player units choose for
// themselves except in a demo battle, and halted units get no new target.
void PassOneUnit() {
  int& side = g_UnitAiModeCounters[1];
  int& index = g_UnitAiModeCounters[2];
  side &= 1;
  if (index < 0 || index >= kUnitsPerSide) index = 0;
  UnitRecord* u = GetUnitRecord(side, index);
  if (HasMembers(u) && (!IsPlayerUnit(u) || Demo()) && !IsUnitHalted(u)) {
    UnitRecord* candidate = nullptr;
    const int kind = GetUnitPlacementKind(u);
    // These units look for a player within reach first and scan the other side only when there is
    // none.
    if (kind == 2 || kind == 3 || u->leaderClass <= 4) candidate = FindPlayerTarget(u);
    if (!candidate) {
      // Unit 0 is the starting value and has not been tested yet, so the scan begins at 1 and the
      // final choice is checked below.
      candidate = OtherSideUnit(u, 0);
      const int n = GetPlacementUnitCount(1 - side);
      for (int j = 1; j < n && j < kUnitsPerSide; ++j) {
        UnitRecord* other = OtherSideUnit(u, j);
        if (IsBetterTarget(u, candidate, other)) candidate = other;
      }
    }
    // Registering again is harmless for a seeker that got a slot during the scan: it is found
    // there and 0 comes back. A refusal leaves the old target in place.
    if (IsValidTarget(candidate, u) && IsWithinReach(u, candidate) &&
        RegisterAttacker(u, candidate) == 0)
      u->target = candidate;
  }
  ++index;
  // Past the last unit the cursor changes sides. With 3 and 5 units a full round takes 8 steps,
  // which is four calls of UpdateTargetPass.
  if (index >= GetPlacementUnitCount(side) || index >= kUnitsPerSide) {
    side = 1 - side;
    index = 0;
  }
}

}  // namespace

// --- the tick

void UpdateArmyAI() {
  RunUnitAiRoundRobin();
  CullFarUnits();
  UpdateOfficerBrains();
  // Lowered after the units ran, so a countdown of 8 is still nonzero for all eight phases of the
  // round robin.
  if (g_RouteRefreshCountdown > 0) --g_RouteRefreshCountdown;
  UpdateBattleDin();
  // A demo battle in split screen has a second-player step in the original that is not
  // described anywhere; it is left out.
}

void RunUnitAiRoundRobin() {
  UpdateTargetPass();
  int& phase = g_UnitAiModeCounters[0];
  // c runs on across both sides. If side 0 has 10 units, unit 0 of side 1 is number 10 and gets
  // its turn in phase 2.
  int c = 0;
  for (int side = 0; side < kUnitSides; ++side) {
    const int n = GetPlacementUnitCount(side);
    for (int i = 0; i < n && i < kUnitsPerSide; ++i, ++c) {
      if ((c & 7) != (phase & 7)) continue;
      UnitRecord* u = GetUnitRecord(side, i);
      if (IsGuard(u)) UpdateGuardUnits();
      // A unit without members skips the state machine; it can only come back at its base once
      // IsReadyToReenter agrees.
      if (HasMembers(u))
        UpdateUnit(u);
      else if (IsReadyToReenter(u))
        PlaceUnitAtBase(u);
    }
  }
  phase = (phase + 1) & 7;
}

void UpdateTargetPass() {
  PassOneUnit();
  PassOneUnit();
}

// The round-robin phase in slot 0 is kept.
void ResetTargetPassCursor() { g_UnitAiModeCounters[1] = g_UnitAiModeCounters[2] = 0; }

void ResetUnitAi() {
  g_UnitAiFlags = 0;
  g_RouteRefreshCountdown = 0;
  for (auto& c : g_UnitAiModeCounters) c = 0;
  std::memset(g_CommanderLists, 0, sizeof g_CommanderLists);
}

void InitBattleUnits() {
  g_UnitAiFlags = 0;
  g_RouteRefreshCountdown = 0;
  ClearPlayerLastTargets();
  ResetBattleArena();
  ClearPassageChanges();
  if (IsBattleResumePending()) RestoreBattleSnapshot(GetSuspendUnitBlock());
  ResetGuardAi();
  InitRadarProjection();
  LoadFieldGrid(GetCurrentMapId());
  InitBrainLists();
  SetUpBattleUnits();
}

void SetUpUnitsAtStage() {
  ResetBattleDin();
  InitRadar();
  SetUpUnitsForStage();
}

void ReleaseFieldGridAtEnd() { FreeFieldGrid(); }
void ReleaseUnitRadar() { ReleaseRadar(); }

// Eight ticks are one full round, so each unit updated in that time plans its route step anew
// once, for instance after edges have changed.
void StartRouteRefresh() { g_RouteRefreshCountdown = 8; }

void SetDuelPendingFlag(int flag) {
  if (flag)
    g_UnitAiFlags |= kUnitAiDuelPending;
  else
    g_UnitAiFlags &= ~kUnitAiDuelPending;
}
bool IsDuelPending() { return (g_UnitAiFlags & kUnitAiDuelPending) != 0; }

// --- one unit

void UpdateUnit(UnitRecord* u) {
  // Leader classes 3 and 4 depend on their parent unit. The state test keeps a running retreat
  // from being started over on each update.
  if ((u->leaderClass == 3 || u->leaderClass == 4) && u->aiState != kUnitRetreatStart &&
      u->aiState != kUnitRetreat && ParentIsGone(u))
    OrderUnitRetreat(u);
  // A deployed unit takes its position from the leader's brain before the state machine reads it.
  // An undeployed one decides first and is then moved and fought abstractly below.
  if (IsUnitDeployed(u)) {
    FollowLeaderBrain(u);
    UpdateUnitAi(u);
    return;
  }
  UpdateUnitAi(u);
  std::uint8_t cell[2];
  GridCellOf(u->position, cell);
  if (!IsCellOnGrid(cell)) return;
  ApplyHazardDamage(u);
  const int s = u->aiState;
  // kUnitSetOut and kUnitApproachTarget are not in this list, so a unit in them waits until a
  // later update has checked the closed edge and the room ahead.
  if ((s == kUnitTravel || s == kUnitApproach || s == kUnitRegroup || s == kUnitRetreat) &&
      u->role != 4)
    AdvanceUnitMovePoint(u);
  else if (s == kUnitEngage)
    UpdateAbstractCombat(u);
  TryDeployUnit(u);
}

void FollowLeaderBrain(UnitRecord* u) {
  if (u->role == 4) return;
  CharacterBrain* b = u->leaderBrain;
  if (!b) return;
  RefreshBrainCells(b);
  if (!IsCellOnGrid(b->cell)) return;
  SetUnitPositionMarked(u, b->position);
  // While the officer is turning in place the unit keeps its own heading.
  if (b->state != OfficerAiState::kTurningToHeading) u->heading = GetCharacterYaw(b->character);
  // The move point keeps the last passable place, while the position follows the brain everywhere
  // on the grid.
  if (IsPointPassable(b->position)) {
    u->movePoint[0] = b->position[0];
    u->movePoint[1] = b->position[1];
  }
}

// Moves point along the straight line to dest and returns true once it is put exactly there. With
// step 96 and a distance of 384 it covers a quarter of both offsets. A step equal to the distance
// brings it there but still returns false; the next call with a positive step reports the arrival.
bool MoveTowardPoint(float point[2], const float dest[2], float step) {
  const float d = OctagonalDistance(point, dest);
  if (step > d) {
    point[0] = dest[0];
    point[1] = dest[1];
    return true;
  }
  // Standing on the destination with no speed: 0 / 0 would put NaN into the point.
  if (d <= 0) return false;
  const float f = step / d;
  point[0] += (dest[0] - point[0]) * f;
  point[1] += (dest[1] - point[1]) * f;
  return false;
}

void AdvanceUnitMovePoint(UnitRecord* u) {
  const bool arrived =
      MoveTowardPoint(u->movePoint, u->destination, static_cast<float>(GetRoleSpeed(u->role)));
  // Over impassable ground the move point runs on while the position stays behind, so the unit
  // crosses an obstacle in one jump when the point is passable again. On arrival the position is
  // taken without this test.
  if (!arrived && !IsPointPassable(u->movePoint)) return;
  SetUnitPositionMarked(u, u->movePoint);
}

void TryDeployUnit(UnitRecord* u) {
  if (!IsNearPlayerView(u->position, 0)) return;
  const int limit = SplitScreen() ? 144 : 192;
  // The unit's members count against the shared limit before it is deployed: 180 deployed plus 12
  // makes 192 and is refused.
  if (u->memberCount + GetDeployedCount(0) + GetDeployedCount(1) >= limit) return;
  if (CanUnitTakePost(u)) {
    float p[2] = {u->position[0], u->position[1]};
    SnapToFreeSubCell(p);
    SetUnitPositionMarked(u, p);
    // Snapping may have moved the unit out of view, so the first test is repeated.
    if (!IsNearPlayerView(u->position, 0)) return;
  }
  SetUnitDeployed(u, true);
  alToUnitUnit(u);
}

// Moves p to the centre of a passable 1000-unit sub-cell, its own if possible. Otherwise it
// searches the 5 by 5 block around it: for (7300, 12800) that is x 5 to 9 and z 10 to 14, and if
// (7, 13) is nearest the result is (7500, 13500). Ties go to the first found, and with no passable
// sub-cell p stays as it was.
void SnapToFreeSubCell(float p[2]) {
  const int bx = SaturatingTrunc<int>(p[0] * 0.001f), bz = SaturatingTrunc<int>(p[1] * 0.001f);
  if (IsPointPassable(p)) {
    p[0] = bx * 1000 + 500.0f;
    p[1] = bz * 1000 + 500.0f;
    return;
  }
  int best = -1, bestX = 0, bestZ = 0;
  const int x0 = bx - bx % 5, z0 = bz - bz % 5;
  for (int x = x0; x < x0 + 5; ++x)
    for (int z = z0; z < z0 + 5; ++z) {
      if (!IsSubCellPassableAt(x, z)) continue;
      const int d = std::abs(x - bx) + std::abs(z - bz);
      if (best < 0 || d < best) best = d, bestX = x, bestZ = z;
    }
  if (best < 0) return;
  p[0] = bestX * 1000 + 500.0f;
  p[1] = bestZ * 1000 + 500.0f;
}

bool IsReadyToReenter(UnitRecord* u) {
  if (!IsUnitAwaitingReentry(u) || IsUnitDeployed(u)) return false;
  std::uint8_t base[2];
  GetPlacementBaseCellOf(u, base);
  if (!IsCellOwnedBy(base, u->side)) return false;
  // Without its parent the unit gives up waiting, so later calls stop at the first test.
  if (ParentIsGone(u)) {
    SetUnitAwaitingReentry(u, false);
    return false;
  }
  const int units = GetCellUnitCount(2, base);
  return units < GetCellPassableCount(base) && units < 7;
}

// Brings the unit's cells and the per-cell counts in line with its position, then returns true
// when the caller should plan a new route step.
bool UpdateUnitCells(UnitRecord* u) {
  SetUnitCoarseCell(u, CellByte(u->position[0], 0.001), CellByte(u->position[1], 0.001));
  std::uint8_t cell[2];
  GridCellOf(u->position, cell);
  if (!SameCell(cell, u->cell)) {
    // The counts are kept under u->cell, so the unit must leave the old cell's count before that
    // field is overwritten.
    RemoveUnitFromCellCounts(u, u->cell);
    AddUnitToCellCounts(u, cell);
    u->cell[0] = cell[0];
    u->cell[1] = cell[1];
  }
  if (g_RouteRefreshCountdown != 0) return true;
  // A leg still under way is left alone; the tests below matter only within 220 of its end.
  if (OctagonalDistance(u->position, u->destination) >= 220) return false;
  if (SameCell(u->cell, u->routeGoalCell)) return false;
  // A distance of 0 means the unit has entered the next cell, more than 1 that it has been carried
  // off its route. Both need a new step.
  if (CellDistance(u->cell, u->nextRouteCell) != 1) return true;
  if (IsLayoutEdgeClosed(u->cell, u->nextRouteCell)) return true;
  std::uint8_t dc[2];
  GridCellOf(u->destination, dc);
  return !SameCell(dc, u->nextRouteCell);
}

// Returns 0 on arrival, 1 inside the goal cell but not yet at the destination, 2 on the way to the
// next cell and 3 already inside it. Callers test for these numbers. An ordered move of behaviour
// 10 or 11 must come within 35 instead of 220.
int GetRouteProgress(const UnitRecord* u) {
  if (SameCell(u->cell, u->routeGoalCell)) {
    float within = 220;
    if (IsUnitOrderedMove(u)) {
      const int kind = GetUnitBehaviour(u);
      if (kind == 10 || kind == 11) within = 35;
    }
    return OctagonalDistance(u->position, u->destination) < within ? 0 : 1;
  }
  return SameCell(u->cell, u->nextRouteCell) ? 3 : 2;
}

// Chooses the next cell and a destination: the rally sub-cell's centre or the unit's home when the
// next cell is the last one, otherwise a random free sub-cell. A rally value of 23 gives 23500,
// the middle of sub-cell 23.
void StepUnitRoute(UnitRecord* u, bool useRally) {
  NextRouteCell(u->cell, u->routeGoalCell, u->nextRouteCell);
  float dest[2] = {u->destination[0], u->destination[1]};
  if (useRally && HasRallyCell(u) && SameCell(u->nextRouteCell, u->routeGoalCell)) {
    dest[0] = u->fineGoalCell[0] * 1000 + 500.0f;
    dest[1] = u->fineGoalCell[1] * 1000 + 500.0f;
  } else if ((IsUnitOrderedMove(u) || IsUnitAwayFromPost(u)) &&
             SameCell(u->nextRouteCell, u->goalCell)) {
    u->movePoint[0] = u->position[0];
    u->movePoint[1] = u->position[1];
    SetUnitDestinationAndFace(u, u->home);
    return;
  } else {
    PickRandomFreeSubcell(u->nextRouteCell, dest);
  }
  // The slide starts from where the unit stands, since the old move point may have run ahead of
  // the position.
  u->movePoint[0] = u->position[0];
  u->movePoint[1] = u->position[1];
  SetUnitDestinationAndFace(u, dest);
}

// Tells whether the unit may claim a place in the next cell. Halted units, those falling back and
// player units in a demo pass without a count, so crowding cannot trap them.
bool HasRoomInNextCell(const UnitRecord* u) {
  if ((IsPlayerUnit(u) && Demo()) || IsUnitHalted(u) || InFallBackStates(u)) return true;
  const std::uint8_t* next = u->nextRouteCell;
  const int side = u->side & 1;
  const int units = GetCellUnitCount(side, next);
  const int passable = GetCellPassableCount(next), marked = GetCellMarkedCount(next);
  if (units >= 8 || marked > 7) return false;
  // The unit's own members are included: 6 members may join 21 of their side (27) but not 22 (28).
  if (GetCellMemberCount(side, next) + u->memberCount >= 28) return false;
  if (GetCellMemberCount(2, next) + u->memberCount > 36) return false;
  if (units + 1 >= passable) return false;
  return passable > marked;
}

int GetRoleSpeed(int role) { return role >= 0 && role < 10 ? kRoleSpeed[role] : 0; }

int GetUnitReach(const UnitRecord* u) {
  if (IsGuard(u)) return 2;
  return u->role < 10 ? kRoleReach[u->role] : 4;
}

// --- the state machine

void PursueTarget(UnitRecord* u) {
  UnitRecord* t = u->target;
  if (!HasMembers(t)) {
    UpdateUnitCells(u);
    u->aiState = kUnitDecide;
    return;
  }
  bool step = UpdateUnitCells(u);
  // The target may move between updates, so the route goal follows its cell and a change forces a
  // new step.
  if (!SameCell(u->routeGoalCell, t->cell)) {
    u->routeGoalCell[0] = t->cell[0];
    u->routeGoalCell[1] = t->cell[1];
    step = true;
  }
  if (step) StepUnitRoute(u, false);
  const int progress = GetRouteProgress(u);
  if (progress <= 1) {
    // Whichever mark is set has to go before destination is overwritten, since the target's
    // position becomes the new destination.
    if (IsUnitDestinationMarked(u))
      UnmarkUnitDestinationSubCell(u);
    else
      UnmarkUnitPositionSubCell(u);
    u->destination[0] = t->position[0];
    u->destination[1] = t->position[1];
    MarkUnitDestinationSubCell(u);
    SetUnitDestinationMarked(u, true);
  } else if (!IsFarInOwnCell(u)) {
    if (IsRouteStepClosed(u)) {
      ReleaseEscortAfterBlock(u);
      ClearRallyCell(u);
      u->aiState = kUnitApproachTarget;
      return;
    }
    // A marked destination means the place was claimed on an earlier update, so the room is
    // checked once per leg.
    if (!IsUnitDestinationMarked(u)) {
      if (!HasRoomInNextCell(u)) {
        ReleaseEscortAfterBlock(u);
        if (!CanKeepTarget(u)) ClearRallyCell(u);
        u->aiState = kUnitApproachTarget;
        return;
      }
      MoveMarkToDestination(u);
    }
  }
  // Only this state lets UpdateUnit slide the unit forward; the early returns above leave it in
  // kUnitApproachTarget, where it stands and tries again.
  u->aiState = kUnitApproach;
}

namespace {

// Asked when the target can no longer be kept. True sends the unit back to kUnitDecide; false lets
// it go on toward the target, as a role 3 unit does behind a unit of its own side or a holding
// unit does toward a distant one.
bool ShouldRecheckOrders(const UnitRecord* u) {
  if (HasRallyCell(u) || IsUnitAwayFromPost(u)) return true;
  if (u->role == 3) return u->target && u->target->side != u->side;
  return !IsUnitHolding(u);
}

void Travel(UnitRecord* u) {
  if (UpdateUnitCells(u)) StepUnitRoute(u, true);
  // A trip to the rally cell is dropped when an enemy player is near, but a unit returning to its
  // post walks on.
  if (HasRallyCell(u) && !IsUnitAwayFromPost(u) && FindEnemyPlayerNear(u->side, u->position) >= 0) {
    ClearRallyCell(u);
    u->aiState = kUnitDecide;
    return;
  }
  if (CanKeepTarget(u)) {
    u->aiState = kUnitApproachTarget;
    return;
  }
  switch (GetRouteProgress(u)) {
    case 0:
      if (HasRallyCell(u)) {
        ClearRallyCell(u);
        u->aiState = kUnitDecide;
      } else if (SameCell(u->routeGoalCell, u->goalCell)) {
        // The unit has reached its post. Holding makes FollowUnitOrders act by role from now on
        // instead of routing here again.
        SetUnitHolding(u, true);
        SetUnitAwayFromPost(u, false);
        if (IsUnitOrderedMove(u)) {
          SetUnitPositionAndBrain(u, u->home);
          SetUnitOrderedMove(u, false);
          FollowUnitOrders(u);
        } else {
          u->aiState = kUnitDecide;
        }
      } else {
        // The route ended somewhere other than the post, for instance in a former target's cell.
        // With the goal changed, the next UpdateUnitCells asks for a step toward the post.
        u->routeGoalCell[0] = u->goalCell[0];
        u->routeGoalCell[1] = u->goalCell[1];
      }
      return;
    case 1:
    case 3:
      u->aiState = kUnitTravel;
      return;
    default:
      break;
  }
  // While the destination lies far off in the unit's own cell no border is crossed, so edge and
  // room do not matter yet.
  if (!IsFarInOwnCell(u)) {
    if (IsRouteStepClosed(u)) {
      ReleaseEscortAfterBlock(u);
      ClearRallyCell(u);
      // The unit stays where it is, so its claim on the next cell is given back.
      MoveMarkToPosition(u);
      u->aiState = kUnitSetOut;
      return;
    }
    if (!IsUnitDestinationMarked(u)) {
      if (!HasRoomInNextCell(u)) {
        ReleaseEscortAfterBlock(u);
        ClearRallyCell(u);
        u->aiState = kUnitDecide;
        return;
      }
      MoveMarkToDestination(u);
    }
  }
  u->aiState = kUnitTravel;
}

void Hold(UnitRecord* u) {
  const int role = u->role;
  if (IsHoldRole(role) && u->assignedTarget && IsUnitRemoved(u->assignedTarget)) {
    TargetEnemyCommander(u);
    return;
  }
  if (IsHoldRole(role) || role == 4 || role == 5) {
    UpdateUnitCells(u);
    int next = kUnitHold;
    if (CanKeepTarget(u)) {
      next = kUnitApproachTarget;
    } else {
      const int progress = GetRouteProgress(u);
      // The unit is outside its goal cell. Clearing the holding flag makes FollowUnitOrders route
      // it back, and the away flag makes StepUnitRoute end at its home.
      if (progress == 2 || progress == 3) next = kUnitDecide;
    }
    if (next != kUnitHold) {
      SetUnitAwayFromPost(u, true);
      SetUnitHolding(u, false);
      u->aiState = static_cast<std::uint8_t>(next);
    }
    return;
  }
  u->aiState = kUnitDecide;
}

}  // namespace

// Performs one step of the state machine. The states set here are read by UpdateUnit right
// afterwards for an undeployed unit, so a change of state also decides whether it moves or fights
// in the same update.
void UpdateUnitAi(UnitRecord* u) {
  PlaceRadarUnitMarker(u);
  switch (u->aiState) {
    case kUnitDecide:
      UpdateUnitCells(u);
      // A usable target comes before the rally cell, and the rally cell before the orders.
      if (CanKeepTarget(u)) {
        u->aiState = kUnitApproachTarget;
      } else if (TakeRallyCell(u)) {
        StepUnitRoute(u, true);
        u->aiState = kUnitSetOut;
      } else {
        FollowUnitOrders(u);
      }
      break;
    case kUnitSetOut:
    case kUnitTravel:
      Travel(u);
      break;
    case kUnitApproach:
    case kUnitApproachTarget:
      if (CanKeepTarget(u)) {
        // Saved before the chase leads the unit away, so that it has a place to return to.
        RememberRallyCell(u);
        if (CanEngageTarget(u)) {
          StartRadarUnitPulse(u);
          u->aiState = kUnitEngageStart;
        } else {
          PursueTarget(u);
        }
      } else if (ShouldRecheckOrders(u)) {
        u->aiState = kUnitDecide;
      } else {
        PursueTarget(u);
      }
      break;
    case kUnitHold:
      Hold(u);
      break;
    case kUnitEngageStart:
      u->combatTicks = 0;
      [[fallthrough]];
    case kUnitEngage:
      UpdateUnitCells(u);
      // At 8 per update, pressure climbs from 0 to 6000 in 750 updates. If ForceFallBack refuses,
      // pressure stays at the top, the fight goes on and the question comes up again on the next
      // update.
      if (AddUnitPressure(u, 8) && ForceFallBack(u)) break;
      if (CanKeepTarget(u) && CanEngageTarget(u)) {
        u->aiState = kUnitEngage;
      } else {
        StopRadarUnitPulse(u);
        u->aiState = kUnitDecide;
      }
      break;
    case kUnitFallBack:
      UpdateUnitCells(u);
      if (TakeRallyCell(u)) {
        StepUnitRoute(u, true);
        u->aiState = kUnitRegroup;
      } else {
        // With no rally cell to go to, the fall-back ends here and the pressure is cleared so that
        // it does not start again at once.
        u->pressure = 0;
        u->aiState = kUnitDecide;
      }
      break;
    case kUnitRegroup: {
      if (UpdateUnitCells(u)) StepUnitRoute(u, true);
      // Draining 80 per update empties a full 6000 in 75 updates, which ends the regrouping even
      // if the unit has not arrived.
      const bool drained = SubUnitPressure(u, 80);
      const int progress = GetRouteProgress(u);
      if (drained || progress == 0 || (progress == 2 && NearDestinationInStep(u))) {
        u->pressure = 0;
        u->aiState = kUnitDecide;
      }
      break;
    }
    case kUnitRetreatStart:
      ClearRallyCell(u);
      UpdateUnitCells(u);
      GetPlacementBaseCellOf(u, u->routeGoalCell);
      StepUnitRoute(u, false);
      u->aiState = kUnitRetreat;
      break;
    case kUnitRetreat: {
      if (UpdateUnitCells(u)) StepUnitRoute(u, false);
      const int progress = GetRouteProgress(u);
      if (progress == 0) {
        // A deployed unit waits at the base in this state until it is no longer deployed.
        if (!IsUnitDeployed(u)) RemoveUnitFromField(u);
      } else if (progress == 2 && NearDestinationInStep(u)) {
        u->aiState = kUnitDecide;
      }
      break;
    }
    case kUnitPlayerLed:
      UpdateUnitCells(u);
      break;
    default:
      break;
  }
  // Checked after the switch, so a unit that began to engage in this call is recorded at once. The
  // side 0 unit is passed first in both cases.
  if (u->aiState == kUnitEngage && u->target) {
    if (u->side == 0)
      RecordGroupContact(u, u->target);
    else
      RecordGroupContact(u->target, u);
  }
}

// --- targets

bool IsRangedUnit(const UnitRecord* u) {
  const int kind = GetUnitPlacementKind(u);
  if (kind == 2 || kind == 3) return true;
  return kind == 7 && GetPlacementSoldierUnitType(u->side, u->index) == 296;
}

bool IsValidTarget(const UnitRecord* c, const UnitRecord* seeker) {
  if (!c || IsUnitUntargetable(c) || !HasMembers(c) || InFallBackStates(c)) return false;
  if (GetCellOwnerFlags(c->cell) != 0) return false;
  if (c->role == 4 && IsUnitDeployed(seeker)) return false;
  // Ranged units may choose a target behind a closed edge. For others the edge is tested only
  // between neighbouring cells; from farther away the route may lead around it.
  if (IsRangedUnit(seeker)) return true;
  return !(CellDistance(seeker->cell, c->cell) == 1 && IsStepClosed(seeker->cell, c->cell));
}

// True for a unit that needs an attacker slot on the target and has none. CanKeepTarget uses this
// to make a displaced attacker let go. The exemptions must match those in RegisterAttacker, or a
// unit admitted there would lose its target here.
bool IsPlainAttacker(const UnitRecord* seeker, const UnitRecord* target) {
  if (!seeker || !target || IsGuard(seeker)) return false;
  const int kind = GetUnitPlacementKind(seeker);
  if (kind == 2 || kind == 3 || seeker->leaderClass < 5) return false;
  if (target->attackers[0] == seeker || target->attackers[1] == seeker) return false;
  return !IsPlayerUnit(target);
}

// Returns 0 if the seeker may attack and 1 if it is refused. A target has two slots; one that is
// empty or held by a unit without members is taken first.
int RegisterAttacker(UnitRecord* seeker, UnitRecord* target) {
  const int kind = GetUnitPlacementKind(seeker);
  if (IsPlayerUnit(target) || IsGuard(seeker) || kind == 2 || kind == 3 || seeker->leaderClass <= 4)
    return 0;
  UnitRecord** slots = target->attackers;
  if (slots[0] == seeker || slots[1] == seeker) return 0;
  for (int i = 0; i < 2; ++i)
    if (!HasMembers(slots[i])) {
      slots[i] = seeker;
      return 0;
    }
  const float d = UnitOctagonalDistance(seeker, target);
  for (int i = 0; i < 2; ++i) {
    // A nearer seeker pushes a farther one out: with holders at 900 and 1500, a seeker at 1200
    // takes the second slot. Equal distance keeps the holder.
    if (UnitOctagonalDistance(slots[i], target) <= d) continue;
    UnitRecord* displaced = slots[i];
    slots[i] = seeker;
    // A displaced unit decides anew unless it is in one of these states, so a fall-back or retreat
    // is not cut short.
    if (displaced->aiState < kUnitFallBack || displaced->aiState > kUnitAmbush) {
      StopRadarUnitPulse(displaced);
      displaced->aiState = kUnitDecide;
    }
    return 0;
  }
  return 1;
}

bool IsWithinReach(const UnitRecord* seeker, const UnitRecord* target) {
  if (!target) return false;
  // Measured from the rally cell when there is one, so a chase cannot carry the unit's range along
  // with it. An unreleased role 3 unit measures from the unit it is assigned to.
  const std::uint8_t* home = HasRallyCell(seeker) ? seeker->fineGoalCell : seeker->coarseCell;
  if (seeker->role == 3 && !IsUnitEscortReleased(seeker) && seeker->assignedTarget)
    home = seeker->assignedTarget->coarseCell;
  return CellDistance(home, target->coarseCell) <= GetUnitReach(seeker);
}

bool CanKeepTarget(UnitRecord* u) {
  UnitRecord* t = u->target;
  // IsValidTarget rejects null, so it has to come before the reads of t.
  return !IsUnitHalted(u) && IsValidTarget(t, u) && !IsPlainAttacker(u, t) && t->side != u->side &&
         IsWithinReach(u, t);
}

bool CanEngageTarget(const UnitRecord* u) {
  const UnitRecord* t = u->target;
  if (!t || t->side == u->side) return false;
  if (u->role != 4 && CellDistance(u->cell, t->cell) == 1 && IsStepClosed(u->cell, t->cell))
    return false;
  if (IsPlayerUnit(u)) return true;
  const bool du = IsUnitDeployed(u) != 0, dt = IsUnitDeployed(t) != 0;
  // A deployed and an undeployed unit cannot fight each other. Two deployed ones need no distance
  // test here, while two undeployed ones must be closer than the reach below.
  if (du != dt) return false;
  if (du) return true;
  float reach = 1000;
  switch (GetUnitPlacementKind(u)) {
    case 2:
    case 3:
      reach = 6000;
      break;
    case 4:
    case 5:
      reach = 2000;
      break;
    case 7:
      reach = GetPlacementSoldierUnitType(u->side, u->index) == 296 ? 6000 : 2000;
      break;
    default:
      break;
  }
  return UnitOctagonalDistance(u, t) < reach;
}

// Accepting a candidate also claims an attacker slot on it, so this call changes state. The claim
// comes last, after the candidate has proved nearer than the current one.
bool IsBetterTarget(UnitRecord* seeker, const UnitRecord* current, UnitRecord* candidate) {
  if (!candidate || UnitOctagonalDistance(seeker, candidate) > 4000 ||
      !IsValidTarget(candidate, seeker))
    return false;
  // Guards take no slot and prefer the lower leaderClass over the shorter distance, as long as the
  // current target is within 4000.
  if (IsGuard(seeker))
    return !current || UnitOctagonalDistance(seeker, current) > 4000 ||
           candidate->leaderClass < current->leaderClass;
  return (!current || UnitOctagonalDistance(seeker, candidate) <
                          UnitOctagonalDistance(seeker, current)) &&
         RegisterAttacker(seeker, candidate) == 0;
}

// --- orders

void FollowUnitOrders(UnitRecord* u) {
  UnitRecord* assigned = u->assignedTarget;
  // A holding unit, or any with role 3, acts by its role. The rest are first sent to their post by
  // the code after the switch.
  if (IsUnitHolding(u) || u->role == 3) {
    switch (u->role) {
      case 2:
      case 7:
      case 8:
        if (assigned && IsUnitRemoved(assigned))
          TargetEnemyCommander(u);
        else
          u->aiState = kUnitHold;
        return;
      case 4:
      case 5:
        u->aiState = kUnitHold;
        return;
      case 3:
        u->target = assigned;
        if (HasMembers(assigned)) {
          u->aiState = kUnitApproachTarget;
        } else {
          // The unit it was assigned to has no members left, so it takes role 1 and looks for an
          // enemy.
          AssignUnitRole(u, 1);
          TargetEnemyCommander(u);
        }
        return;
      case 1:
      case 6:
      case 9:
        // The state is left unchanged, so the unit asks again on its next update until the
        // assigned unit is no longer pending.
        if (assigned && IsUnitPending(assigned)) return;
        [[fallthrough]];
      case 0:
        if (HasMembers(assigned))
          u->target = assigned;
        else
          ReassignByAiKind(u);
        u->aiState = kUnitApproachTarget;
        return;
      default:
        return;
    }
  }
  if (!IsUnitOrderedMove(u) && !HasRallyCell(u) && SameCell(u->cell, u->goalCell) &&
      GetRouteProgress(u) == 0) {
    // The state stays as it was; the next pass through here finds the unit holding and acts by
    // role.
    SetUnitHolding(u, true);
    return;
  }
  u->routeGoalCell[0] = u->goalCell[0];
  u->routeGoalCell[1] = u->goalCell[1];
  StepUnitRoute(u, true);
  u->aiState = kUnitSetOut;
}

void ReassignByAiKind(UnitRecord* u) {
  if (!IsUnitGroupCommander(u)) {
    FollowGroupCommander(u);
    return;
  }
  switch (GetUnitTypeAiKind(GetPlacementLeaderUnitType(u->side, u->index))) {
    case 0:
    case 4:
      AssignUnitRole(u, 1);
      TargetEnemyCommander(u);
      break;
    case 1:
      AssignUnitRole(u, 6);
      TargetEnemyCommander(u);
      break;
    case 2:
      AssignUnitRole(u, 9);
      SupportWeakestFriendlyGroup(u);
      break;
    case 3:
      AssignUnitRole(u, 9);
      AttackWeakestEnemyGroup(u);
      break;
    default:
      break;
  }
}

// Tries the listed commanders, then the first other unit with members, and a player's unit last.
// If nothing is found, both target fields keep their old values.
void TargetEnemyCommander(UnitRecord* u) {
  const int other = 1 - (u->side & 1);
  UnitRecord* pick = nullptr;
  for (UnitRecord* c : g_CommanderLists[other])
    if (c && !IsPlayerUnit(c) && HasMembers(c)) {
      pick = c;
      break;
    }
  if (!pick) {
    const int n = GetPlacementUnitCount(other);
    for (int i = 0; i < n && i < kUnitsPerSide && !pick; ++i) {
      UnitRecord* c = GetUnitRecord(other, i);
      if (!IsPlayerUnit(c) && HasMembers(c)) pick = c;
    }
  }
  if (!pick) {
    UnitRecord* p1 = GetPlayerUnit(0);
    UnitRecord* p2 = GetPlayerUnit(1);
    if (p1 && p1->side == other)
      pick = p1;
    else if (SplitScreen() && p2 && p2->side == other)
      pick = p2;
  }
  if (!pick) return;
  u->target = pick;
  u->assignedTarget = pick;
}

UnitRecord* FindWeakestGroupNear(int side, const std::uint8_t cell[2], const UnitRecord* exclude) {
  UnitRecord* best = nullptr;
  // Only morale below 900 counts. Of groups at 700 and 650 the second wins, and on a tie the lower
  // group number stays.
  int bestMorale = 900;
  for (int g = 0; g < 10; ++g) {
    if (!IsGroupInUse(side, g) || !GetGroupActiveFlag(side, g)) continue;
    UnitRecord* c = GetUnitRecord(side, GetGroupCommanderUnit(side, g));
    if (!c || c == exclude || CellDistance(c->coarseCell, cell) > 2) continue;
    const int morale = GetGroupMorale(side, g);
    if (morale < bestMorale) {
      bestMorale = morale;
      best = c;
    }
  }
  return best;
}

void SupportWeakestFriendlyGroup(UnitRecord* u) {
  UnitRecord* c = FindWeakestGroupNear(u->side, u->coarseCell, u);
  if (!c) {
    TargetEnemyCommander(u);
    return;
  }
  // Helps by taking over the commander's assigned target. If that is null, the approach state
  // finds no target and returns the unit to kUnitDecide.
  u->target = c->assignedTarget;
  u->assignedTarget = c->assignedTarget;
}

void AttackWeakestEnemyGroup(UnitRecord* u) {
  UnitRecord* c = FindWeakestGroupNear(1 - (u->side & 1), u->coarseCell, u);
  if (!c) {
    TargetEnemyCommander(u);
    return;
  }
  u->target = c;
  u->assignedTarget = c;
}

void FollowGroupCommander(UnitRecord* u) {
  UnitRecord* c = u->group < 10 ? GetUnitRecord(u->side, GetGroupCommanderUnit(u->side, u->group))
                                : nullptr;
  if (!HasMembers(c)) {
    TargetEnemyCommander(u);
    return;
  }
  UnitRecord* t = c->target;
  if (!HasMembers(t)) t = c->assignedTarget;
  // A commander without a usable target is given one first and the unit then shares it. The c != u
  // test keeps a commander from asking itself without end.
  if (!HasMembers(t) && c != u) {
    ReassignByAiKind(c);
    t = c->target;
  }
  u->target = t;
  u->assignedTarget = t;
}

void OrderUnitRetreat(UnitRecord* u) {
  if (EventMode() || IsPlayerUnit(u) || IsPlayer2Guard(u) || !HasMembers(u) || u->role == 4)
    return;
  StopRadarUnitPulse(u);
  u->aiState = kUnitRetreatStart;
}

bool ForceFallBack(UnitRecord* u) {
  // Returns true only when the state was changed, because the engage step stops at once on true.
  if (EventMode() || IsPlayerUnit(u) || IsPlayer2Guard(u) || !HasMembers(u)) return false;
  if (u->role == 3) {
    // A role 3 unit does not fall back; full pressure ends its release and binds its reach to the
    // assigned unit again.
    SetUnitEscortReleased(u, false);
    return false;
  }
  if (u->role == 4) return false;
  StopRadarUnitPulse(u);
  u->aiState = kUnitFallBack;
  return true;
}

void AssignUnitRole(UnitRecord* u, int role) {
  u->role = static_cast<std::uint8_t>(role);
  SetUnitAwayFromPost(u, false);
}

void ReleaseEscortAfterBlock(UnitRecord* u) {
  if (u->role != 3) return;
  SetUnitEscortReleased(u, true);
  // Starting at 4200 leaves 1800 to the limit, so at 8 per engaged update the release lasts 225
  // such updates.
  u->pressure = 4200;
}

// --- queries

bool AreUnitsEngaged(const UnitRecord* a, const UnitRecord* b) {
  if (!a || !b) return false;
  return (a->aiState == kUnitEngage && a->target == b) || (b->aiState == kUnitEngage && b->target == a);
}
bool AreUnitsEngaged(int sideA, int a, int sideB, int b) {
  return AreUnitsEngaged(GetUnitRecord(sideA, a), GetUnitRecord(sideB, b));
}

bool IsUnitFallingBack(const UnitRecord* u) { return InFallBackStates(u); }

int GetUnitBehaviour(const UnitRecord* u) {
  return GetUnitTypeBehaviour(GetPlacementLeaderUnitType(u->side, u->index));
}
int GetUnitPlacementKind(const UnitRecord* u) { return GetPlacementKind(u->side, u->index); }
void GetPlacementBaseCellOf(const UnitRecord* u, std::uint8_t out[2]) {
  GetPlacementBaseCell(u->side, u->index, out);
}

UnitRecord* GetCommanderListEntry(int side, int i) {
  return side >= 0 && side < 2 && i >= 0 && i < 4 ? g_CommanderLists[side][i] : nullptr;
}

void BuildCommanderLists() {
  std::memset(g_CommanderLists, 0, sizeof g_CommanderLists);
  for (int side = 0; side < kUnitSides; ++side) {
    const int n = GetPlacementUnitCount(side);
    for (int i = 0; i < n && i < kUnitsPerSide; ++i) {
      UnitRecord* u = GetUnitRecord(side, i);
      if (IsPlacementUsed(side, i) && u->leaderClass == 1) AddToCommanderList(u);
    }
  }
}

void AddToCommanderList(UnitRecord* u) {
  // Takes the first free slot, and a fifth unit is dropped without notice. Existing entries are
  // not looked for, so callers should add a unit once.
  for (UnitRecord*& e : g_CommanderLists[u->side & 1])
    if (!e) {
      e = u;
      return;
    }
}

void RemoveFromCommanderList(const UnitRecord* u) {
  for (UnitRecord*& e : g_CommanderLists[u->side & 1])
    if (e == u) e = nullptr;
}

// --- pressure and the rally cell

bool AddUnitPressure(UnitRecord* u, int n) {
  // Compared before adding: a damage near the int range would overflow the sum.
  if (n >= 6000 - u->pressure) {
    u->pressure = 6000;
    return true;
  }
  u->pressure = static_cast<std::int16_t>(u->pressure + n);
  return false;
}

bool SubUnitPressure(UnitRecord* u, int n) {
  const int p = u->pressure - n;
  if (p <= 0) {
    u->pressure = 0;
    return true;
  }
  u->pressure = static_cast<std::int16_t>(p);
  return false;
}

// (0, 0) stands for no rally cell, so that corner sub-cell cannot serve as one.
bool HasRallyCell(const UnitRecord* u) { return u->fineGoalCell[0] != 0 || u->fineGoalCell[1] != 0; }
void ClearRallyCell(UnitRecord* u) { u->fineGoalCell[0] = u->fineGoalCell[1] = 0; }

void RememberRallyCell(UnitRecord* u) {
  if (u->role == 3 || IsUnitHalted(u)) return;
  if (HasRallyCell(u)) {
    const int r = u->role;
    const bool attacking = r == 0 || r == 1 || r == 6 || r == 9;
    // The first saved place is kept during a chase. Only an attacking role that is after its
    // assigned target moves it forward as it advances.
    if (!(u->assignedTarget == u->target && attacking)) return;
  }
  u->fineGoalCell[0] = u->coarseCell[0];
  u->fineGoalCell[1] = u->coarseCell[1];
}

bool TakeRallyCell(UnitRecord* u) {
  if (!HasRallyCell(u)) return false;
  // Five sub-cells make one cell side, so a rally value of 23 lies in cell 4. If that cell has
  // owner flags, the rally cell is refused but not cleared.
  const std::uint8_t cell[2] = {static_cast<std::uint8_t>(u->fineGoalCell[0] / 5),
                                static_cast<std::uint8_t>(u->fineGoalCell[1] / 5)};
  if (GetCellOwnerFlags(cell) != 0) return false;
  u->routeGoalCell[0] = cell[0];
  u->routeGoalCell[1] = cell[1];
  return true;
}

// --- positions

void SetUnitDestinationAndFace(UnitRecord* u, const float p[2]) {
  MoveMarkToPosition(u);
  u->destination[0] = p[0];
  u->destination[1] = p[1];
  // Moves of 100 or less keep the old heading. With x before z in atan2, heading 0 points along
  // positive z and a quarter turn along positive x.
  if (u->role != 4 && OctagonalDistance(u->position, p) > 100)
    u->heading = std::atan2(p[0] - u->position[0], p[1] - u->position[1]);
}

void SetUnitPositionMarked(UnitRecord* u, const float p[2]) {
  const bool marked = IsUnitDestinationMarked(u) != 0;
  // The mark is lifted at the old position and set at the new one. If the unit has marked its
  // destination instead, the position moves without touching marks.
  if (!marked) UnmarkUnitPositionSubCell(u);
  u->position[0] = p[0];
  u->position[1] = p[1];
  if (!marked) MarkUnitPositionSubCell(u);
}

void SetUnitPositionAndBrain(UnitRecord* u, const float p[2]) {
  // Copied first, so both calls get the same point even if p points into the unit's own fields.
  const float at[2] = {p[0], p[1]};
  SetUnitPositionMarked(u, at);
  if (IsUnitDeployed(u) && u->leaderBrain) PlaceBrainOnGround(u->leaderBrain, at);
}
