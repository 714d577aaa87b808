/*
 * Turns a brain's destination into stick input for its fighter: straight ahead when no wall lies
 * between, otherwise from cell to cell by stored waypoints. RefreshBrainCells copies the fighter's
 * position into the brain, and the stepping, route and sight tests read that copy, so it must run
 * first for them to see the current place. The formation functions choose a destination, and the
 * brain's state then selects walking, route following or the arrival check. Steering ends in
 * WriteBrainStick. Around this sit geometry helpers, turning on the spot and the choice of points
 * inside a cell.
 */
#include "battle/units/officer_movement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/collision_queries.h"
#include "battle/stage/map_movement.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/grid_directions.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/area_routes.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/officer_decisions.h"
#include "battle/units/unit_ai.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"

namespace {

// One cell is 5000 units wide, so a coordinate of 12500 gives 2.5 and truncates to cell 2. The
// fine scale divides the same ground into 1000-unit squares.
constexpr float kCellScale = 0.0002f;
constexpr float kFineScale = 0.001f;
constexpr float kSteerLength = 200.0f;
constexpr float kRouteStep = 120.0f;
constexpr float kRouteStepMarked = 250.0f;
constexpr float kWaypointReached = 100.0f;
constexpr float kArrivalSlack = 120.0f;
// The gap between these two limits keeps a fighter from switching back and forth at a single
// boundary.
constexpr float kStrayedFrom = 2000.0f;
constexpr float kStrayedBack = 800.0f;
constexpr float kWallAheadReach = 350.0f;
constexpr float kBlockedAheadReach = 370.0f;
constexpr int kStuckCheckAt = 10;
constexpr int kStuckCycle = 75;
constexpr float kStuckMoved = 24.0f;
constexpr int kWalkAction = 5;

// Offsets by formation and slot, sideways first and then forward along the unit's heading. Slot 0
// is the unit's own position.
constexpr float kSlots[2][9][2] = {
    {{0, 0}, {75, 150}, {-75, 150}, {125, 50}, {-125, 50}, {175, 50}, {-175, 50}, {225, -150},
     {-225, -150}},
    {{0, 0}, {150, 0}, {-150, 0}, {300, 0}, {-300, 0}, {450, 0}, {-450, 0}, {225, -200},
     {-225, -200}},
};
// The order fixes the indices NearestQuadrant returns: 0 faces +z, 1 faces +x, 2 faces -z and 3
// faces -x.
constexpr float kQuadrants[4] = {0, kPi / 2, kPi, -kPi / 2};

Vec4 Point(const float xz[2]) { return {xz[0], 0, xz[1], 1}; }
Vec4 Point(float x, float z) { return {x, 0, z, 1}; }

int CharOf(const CharacterBrain* b) { return GetBrainCharacterIndex(b); }

// Truncation goes toward zero, so a slightly negative coordinate also lands in cell 0.
void CellOf(const float p[2], std::uint8_t out[2]) {
  out[0] = static_cast<std::uint8_t>(SaturatingTrunc<int>(p[0] * kCellScale));
  out[1] = static_cast<std::uint8_t>(SaturatingTrunc<int>(p[1] * kCellScale));
}

bool WallsBetween(const float a[2], const float b[2], bool marked) {
  return marked ? IsSegmentBlockedByMarkedWalls(Point(a), Point(b))
                : IsSegmentBlockedByWalls(Point(a), Point(b));
}

// The cell's first waypoint that is neither of the route cursor's two and that no wall (marked
// walls in the marked variant) hides from the fighter; it becomes the brain's waypoint.
bool TakeWaypoint(CharacterBrain* brain, const std::uint8_t cell[2], bool marked) {
  const FieldCell* c = GetFieldCell(cell);
  if (!c) return false;
  std::uint32_t* cursor = brain->route;
  for (int i = 0; i < c->waypointCount; ++i) {
    const std::uint32_t address = c->waypoints + 4 * static_cast<std::uint32_t>(i);
    // Skipping the last two waypoints taken keeps the route from turning straight back to where it
    // came from.
    if (address == cursor[0] || address == cursor[1]) continue;
    const auto* stored = static_cast<const std::uint8_t*>(GameAddressToPointer(address, 4));
    if (!stored) return false;
    const auto w = ReadLeField<FieldWaypoint>(stored);
    // Stored waypoint coordinates are in hundreds of units: a stored 25 means 2500.
    const float to[2] = {w.x * 100.0f, w.z * 100.0f};
    if (WallsBetween(brain->position, to, marked)) continue;
    brain->waypoint[0] = to[0];
    brain->waypoint[1] = to[1];
    // The older entry drops out here, so a waypoint becomes available again after two others have
    // been taken.
    cursor[1] = cursor[0];
    cursor[0] = address;
    return true;
  }
  return false;
}

// Plans one leg only: it picks the next cell toward the goal and takes a waypoint there. It
// returns false when the goal is off the grid, in the fighter's own cell, or when the next cell
// offers no usable waypoint; Move then falls back to RestartRoute.
bool StartGridRoute(CharacterBrain* brain, bool marked) {
  std::uint8_t goal[2], own[2];
  CellOf(brain->destination, goal);
  // The marked variant works out the cell from the position, while the plain one relies on the
  // cell stored by the last RefreshBrainCells.
  if (marked)
    CellOf(brain->position, own);
  else
    std::memcpy(own, brain->cell, 2);
  if (!IsCellOnGrid(goal) || (goal[0] == own[0] && goal[1] == own[1])) return false;
  std::uint8_t next[2] = {goal[0], goal[1]};
  // Diagonal neighbours also count as distance 1, so an adjacent goal is entered directly and only
  // farther goals ask for an intermediate cell.
  if (CellDistance(own, goal) != 1) NextRouteCell(own, goal, next);
  if (!TakeWaypoint(brain, next, marked)) return false;
  brain->state = OfficerAiState::kFollowingRoute;
  return true;
}

// Looks for a waypoint in the fighter's own cell. If the two remembered ones leave no choice, the
// memory is cleared and the search runs again, so a waypoint just used may be taken once more. The
// state becomes route following whatever the second search returns.
void RestartRoute(CharacterBrain* brain, bool marked) {
  std::uint8_t own[2];
  if (marked)
    CellOf(brain->position, own);
  else
    std::memcpy(own, brain->cell, 2);
  if (!TakeWaypoint(brain, own, marked)) {
    ClearBrainRoute(brain);
    TakeWaypoint(brain, own, marked);
  }
  brain->state = OfficerAiState::kFollowingRoute;
}

// Returns 1 on arrival, 2 when steering straight at the destination, and 0 when a wall is in
// between. In the 0 case no stick is written, so the caller has to find a route.
int Step(CharacterBrain* brain, std::uint32_t input, bool marked) {
  const float d = OctagonalDistance(brain->position, brain->destination);
  // Being within the radius is not enough: a fighter 50 units away but across a cell border keeps
  // walking.
  if (d < GetArrivalRadius(brain) && IsSameCell(brain->position, brain->destination)) {
    WriteBrainStick(brain, 0, 0, input);
    brain->state = OfficerAiState::kArrived;
    return 1;
  }
  if (WallsBetween(brain->position, brain->destination, marked)) return 0;
  brain->waypoint[0] = brain->destination[0];
  brain->waypoint[1] = brain->destination[1];
  SteerBrain(brain, brain->destination[0] - brain->position[0],
             brain->destination[1] - brain->position[1], input);
  return 2;
}

// Returns 1 only on arrival; walking straight and having just planned a route both give 0. A newly
// planned route is first steered along by the next Follow call.
int Move(CharacterBrain* brain, std::uint32_t input, bool marked) {
  const int r = Step(brain, input, marked);
  if (r == 1) return 1;
  if (r == 0 && !StartGridRoute(brain, marked)) RestartRoute(brain, marked);
  return 0;
}

void Follow(CharacterBrain* brain, bool marked) {
  // The direct way is tried before the waypoint, so a route is dropped as soon as the destination
  // comes into view. On arrival the state set by Step is replaced by kWalking, and the next
  // walking call tests arrival again.
  if (Step(brain, 0, marked) != 0) {
    brain->state = OfficerAiState::kWalking;
    return;
  }
  float v[2] = {brain->waypoint[0] - brain->position[0], brain->waypoint[1] - brain->position[1]};
  // Reaching the waypoint returns control to walking, where Move plans the next leg from the new
  // cell.
  if (OctagonalLength(v[0], v[1]) < kWaypointReached) {
    brain->state = OfficerAiState::kWalking;
    return;
  }
  // The vector is stretched as well as shortened: a waypoint 105 units away is still probed 120
  // units ahead, or 250 in the marked variant.
  ScaleToOctagonalLength(v, marked ? kRouteStepMarked : kRouteStep);
  const float to[2] = {brain->position[0] + v[0], brain->position[1] + v[1]};
  if (WallsBetween(brain->position, to, marked))
    RestartRoute(brain, marked);
  else
    SteerBrain(brain, v[0], v[1], 0);
}

bool IsFormationHead(const CharacterBrain* brain) { return brain->flags & kBrainActingLeader; }

// Arrived: the slack check; on a route: the route; else walk.
void WalkByState(CharacterBrain* brain) {
  if (brain->state == OfficerAiState::kArrived) {
    CheckArrivalSlack(brain);
  } else if (brain->state == OfficerAiState::kFollowingRoute) {
    FollowRoute(brain);
  } else {
    brain->state = OfficerAiState::kWalking;
    MoveToDestination(brain, 0);
  }
}

bool SubCellFree(const std::uint8_t cell[2], int i) {
  return IsSubCellPassable(cell, i) && !IsSubCellMarked(cell, i);
}

// The index runs along z first. Cell (2, 3) with index 7 has column 1 and row 2, which gives the
// centre (11500, 17500).
void SubCellCentre(const std::uint8_t cell[2], int i, float out[2]) {
  out[0] = cell[0] * 5000.0f + static_cast<float>(i / 5) * 1000.0f + 500.0f;
  out[1] = cell[1] * 5000.0f + static_cast<float>(i % 5) * 1000.0f + 500.0f;
}

}  // namespace

// --- geometry

float OctagonalLength(float a, float b) {
  a = std::fabs(a);
  b = std::fabs(b);
  return a > b ? a + 0.5f * b : b + 0.5f * a;
}
float UnitOctagonalDistance(const UnitRecord* a, const UnitRecord* b) {
  return OctagonalDistance(a->position, b->position);
}
// Gives the true distance squared, unlike the octagonal functions, so it must be compared with a
// squared limit.
float SquaredDistance2D(const float a[2], const float b[2]) {
  const float dx = b[0] - a[0], dz = b[1] - a[1];
  return dx * dx + dz * dz;
}
void ScaleToOctagonalLength(float v[2], float length) {
  const float l = OctagonalLength(v[0], v[1]);
  // A zero vector has no direction and would divide by zero, so it is left unchanged.
  if (l <= 0.0f) return;
  v[0] *= length / l;
  v[1] *= length / l;
}
// Counts the larger of the two axis differences, so a diagonal step costs the same as a straight
// one.
int CellDistance(const std::uint8_t a[2], const std::uint8_t b[2]) {
  return std::max(std::abs(a[0] - b[0]), std::abs(a[1] - b[1]));
}
bool IsSameCell(const float a[2], const float b[2]) {
  return SaturatingTrunc<int>(a[0] * kCellScale) == SaturatingTrunc<int>(b[0] * kCellScale) &&
         SaturatingTrunc<int>(a[1] * kCellScale) == SaturatingTrunc<int>(b[1] * kCellScale);
}
// Angles start at +z and grow toward +x, hence the x difference comes first. Headings, yaw and
// stick angles here use the same convention.
float AngleBetween(const float from[2], const float to[2]) {
  return std::atan2(to[0] - from[0], to[1] - from[1]);
}
float WrapToPi(float a) {
  a = std::remainder(a, 2 * kPi);
  return a;
}
// Turns from +z toward +x for positive angles: (0, d) becomes (d sin, d cos), matching
// AngleBetween.
void RotateVector2D(float v[2], float angle) {
  const float a = WrapToPi(angle);
  const float c = std::cos(a), s = std::sin(a);
  const float x = v[0], z = v[1];
  v[0] = x * c + z * s;
  v[1] = z * c - x * s;
}
void OffsetPointByAngle(const float point[2], float d, float angle, float out[2]) {
  float v[2] = {0, d};
  RotateVector2D(v, angle);
  out[0] = point[0] + v[0];
  out[1] = point[1] + v[1];
}
int NearestQuadrant(float angle) {
  int best = 0;
  // Larger than any wrapped difference, so the first quadrant is always accepted. On a tie the
  // strict comparison keeps the lower index.
  float bestDiff = 10.0f;
  for (int i = 0; i < 4; ++i) {
    const float d = std::fabs(WrapToPi(angle - kQuadrants[i]));
    if (d < bestDiff) {
      bestDiff = d;
      best = i;
    }
  }
  return best;
}

// Turns a vector with whole-number factors instead of sines. Even directions are exact quarter
// turns; odd ones also lengthen the vector by the square root of 5, so (0, 1) in direction 1
// becomes (1, 2). Callers that need a set length must rescale the result, as IsApproachBlocked
// does.
void RotateByDirection(float a, float b, int direction, float out[2]) {
  static constexpr int kTurns[8][4] = {{1, 0, 0, 1},  {2, 1, -1, 2}, {0, 1, -1, 0},
                                       {-1, 2, -2, -1}, {-1, 0, 0, -1}, {-1, -2, 2, -1},
                                       {0, -1, 1, 0}, {2, -1, 1, 2}};
  // The mask wraps the direction, so 8 means 0 and -1 means 7.
  const int* m = kTurns[direction & 7];
  out[0] = m[0] * a + m[1] * b;
  out[1] = m[2] * a + m[3] * b;
}

// --- formations

int GetUnitFormation(const UnitRecord* unit) {
  const int kind = GetPlacementKind(unit->side, unit->index);
  return kind == 2 || kind == 3 ? 1 : 0;
}

// Rotates the slot offset by the heading and adds it to the unit's position. Slot 1 of formation 0
// is (75, 150); at heading pi/2 it lies at +150 in x and -75 in z. Slots outside 0 to 8 are
// clamped, so higher numbers share the last place.
void GetFormationSlotPosition(const float unitPos[2], float heading, int formation, int slot,
                              float out[2]) {
  const float* o = kSlots[formation == 1 ? 1 : 0][std::clamp(slot, 0, 8)];
  const float c = std::cos(heading), s = std::sin(heading);
  out[0] = unitPos[0] + o[0] * c + o[1] * s;
  out[1] = unitPos[1] - o[0] * s + o[1] * c;
}

void SetDestinationToSlot(CharacterBrain* brain) {
  const UnitRecord* u = brain->unit;
  const int slot = IsFormationHead(brain) ? 0 : brain->memberNo;
  GetFormationSlotPosition(u->position, u->heading, GetUnitFormation(u), slot,
                           brain->destination);
}

void SetDestinationToUnitPoint(CharacterBrain* brain, const UnitRecord* unit) {
  brain->destination[0] = unit->destination[0];
  brain->destination[1] = unit->destination[1];
}

// The acting leader stops within 30 units on an ordered move but already at 600 when approaching a
// target of its own side. Other fighters use 100, or 110 while their action is 0.
float GetArrivalRadius(const CharacterBrain* brain) {
  const UnitRecord* u = brain->unit;
  if (IsFormationHead(brain)) {
    if (u->flags & kUnitOrderedMove) return 30.0f;
    if ((u->aiState == kUnitApproach || u->aiState == kUnitApproachTarget) && u->target &&
        u->target->side == u->side)
      return 600.0f;
    return 100.0f;
  }
  const CharacterRecord* c = GetCharacterRecord(CharOf(brain));
  return c && c->action == 0 ? 110.0f : 100.0f;
}

// --- cells and the stuck check

void RefreshBrainCells(CharacterBrain* brain) {
  const CharacterRecord* c = GetCharacterRecord(CharOf(brain));
  const int action = c ? c->action : 0;
  int count = brain->stuckCount;
  // Before the check at 10, any action other than walking resets the count. From 10 on it is no
  // longer reset by the action.
  if (action != kWalkAction && count <= kStuckCheckAt - 1) {
    count = 0;
  } else {
    bool moved = false;
    // The start point is saved in tens of units to fit 16 bits. Ten counts later the fighter must
    // be more than 24 units from it, or the count passes 10 and IsStuck turns true.
    if (count == 0) {
      brain->stuckPos[0] = static_cast<std::uint16_t>(SaturatingTrunc<int>(brain->position[0] / 10.0f));
      brain->stuckPos[1] = static_cast<std::uint16_t>(SaturatingTrunc<int>(brain->position[1] / 10.0f));
    } else if (count == kStuckCheckAt) {
      const float saved[2] = {brain->stuckPos[0] * 10.0f, brain->stuckPos[1] * 10.0f};
      moved = OctagonalDistance(brain->position, saved) > kStuckMoved;
    }
    // The counter runs its whole cycle to 75 once stuck, whatever the fighter does meanwhile.
    count = moved ? 0 : count >= kStuckCycle ? 0 : count + 1;
  }
  brain->stuckCount = static_cast<std::uint8_t>(count);
  // The position is copied after the stuck check, so that check works with the position from the
  // previous refresh. Without a record the old position stays and the cells are worked out from
  // it.
  if (c) {
    brain->position[0] = c->centre.x;
    brain->position[1] = c->centre.z;
  }
  CellOf(brain->position, brain->cell);
  brain->fineCell[0] = static_cast<std::uint8_t>(SaturatingTrunc<int>(brain->position[0] * kFineScale));
  brain->fineCell[1] = static_cast<std::uint8_t>(SaturatingTrunc<int>(brain->position[1] * kFineScale));
}

bool IsStuck(const CharacterBrain* brain) { return brain->stuckCount > kStuckCheckAt; }

// --- stick output

void WriteBrainStick(CharacterBrain* brain, float dx, float dz, std::uint32_t input) {
  const int i = CharOf(brain);
  SetCharacterCommandWord(i, input);
  // A zero vector needs its own case because atan2 would return 0 for it, which is a real
  // direction, +z. Otherwise only the angle is passed on, so the vector's length has no effect on
  // the stick.
  if (dx == 0.0f && dz == 0.0f)
    SetCharacterStick(i, 0, 0);
  else
    SetCharacterStickAngle(i, std::atan2(dx, dz));
}

void SteerBrain(CharacterBrain* brain, float dx, float dz, std::uint32_t input) {
  const int kind = GetUnitTypeBehaviour(brain->unitType);
  // Siege engines and their like go exactly where they are sent, barriers or not.
  if (kind == 10 || kind == 11) {
    WriteBrainStick(brain, dx, dz, input);
    return;
  }
  float v[2] = {dx, dz};
  // The cap limits how far ahead barriers are looked for; shorter vectors are tested only to their
  // end.
  if (OctagonalLength(dx, dz) > kSteerLength) ScaleToOctagonalLength(v, kSteerLength);
  const float* p = brain->position;
  const float ahead[2] = {p[0] + v[0], p[1] + v[1]};
  if (IsSegmentBlockedByBarriers(Point(p), Point(ahead))) {
    const bool side0 = GetBrainSide(brain) == 0;
    // Sidesteps at a right angle, with the two sides of the battle turning opposite ways. For a
    // heading of (0, 200), side 0 goes to (-200, 0) and the other to (200, 0). A wall on that side
    // reverses the choice.
    float side[2] = {side0 ? -v[1] : v[1], side0 ? v[0] : -v[0]};
    const float aside[2] = {p[0] + side[0], p[1] + side[1]};
    if (IsSegmentBlockedByWalls(Point(p), Point(aside))) {
      side[0] = -side[0];
      side[1] = -side[1];
    }
    WriteBrainStick(brain, side[0], side[1], input);
    return;
  }
  WriteBrainStick(brain, v[0], v[1], input);
}

// --- walking

int StepTowardDestination(CharacterBrain* brain, std::uint32_t input) {
  return Step(brain, input, false);
}
int StepTowardDestinationMarked(CharacterBrain* brain, std::uint32_t input) {
  return Step(brain, input, true);
}
int MoveToDestination(CharacterBrain* brain, std::uint32_t input) {
  return Move(brain, input, false);
}
int MoveToDestinationMarked(CharacterBrain* brain, std::uint32_t input) {
  return Move(brain, input, true);
}
void FollowRoute(CharacterBrain* brain) { Follow(brain, false); }
void FollowRouteMarked(CharacterBrain* brain) { Follow(brain, true); }

// The slack of 120 is wider than the arrival radii of 30, 100 and 110, so small drift after
// arriving at those does not set the fighter walking again.
void CheckArrivalSlack(CharacterBrain* brain) {
  if (OctagonalDistance(brain->position, brain->destination) > kArrivalSlack)
    brain->state = OfficerAiState::kWalking;
}

void FollowFormation(CharacterBrain* brain) {
  // A stuck fighter stands still until RefreshBrainCells has run the counter through the rest of
  // its cycle.
  if (IsStuck(brain)) {
    WriteBrainStick(brain, 0, 0, 0);
    return;
  }
  if (IsFormationHead(brain)) {
    SetDestinationToUnitPoint(brain, brain->unit);
    std::uint8_t goal[2];
    CellOf(brain->destination, goal);
    if (goal[0] != brain->cell[0] || goal[1] != brain->cell[1]) {
      const int there = GetCellUnitCount(2, goal);
      if (there >= GetCellUnitCount(2, brain->cell) + 5 && there >= 20)
        WriteBrainStick(brain, 0, 0, 0);
    }
  } else {
    SetDestinationToSlot(brain);
  }
  WalkByState(brain);
}

void FollowGuardFormation(CharacterBrain* brain) {
  // The command word is cleared first so that no input from the previous call stays active; when
  // ReactToSituation returns true, formation walking is skipped.
  SetCharacterCommandWord(CharOf(brain), 0);
  if (ReactToSituation(brain)) return;
  if (IsFormationHead(brain))
    SetDestinationToUnitPoint(brain, brain->unit);
  else
    SetDestinationToSlot(brain);
  WalkByState(brain);
}

// At 1500 units from the unit the result depends on the flag: a fighter already marked as strayed
// keeps walking back, while an unmarked one gets false. The call that sets the flag does not steer
// yet; the return starts with the next call. The acting leader is exempt.
bool ReturnWhenStrayed(CharacterBrain* brain) {
  if (IsFormationHead(brain)) return false;
  const float d = OctagonalDistance(brain->unit->position, brain->position);
  if (brain->flags & kBrainStrayed) {
    if (d < kStrayedBack) {
      brain->flags &= ~kBrainStrayed;
      WriteBrainStick(brain, 0, 0, 0);
    } else {
      FollowFormation(brain);
    }
    return true;
  }
  if (d > kStrayedFrom) {
    brain->flags |= kBrainStrayed;
    return true;
  }
  return false;
}

// --- turning on the spot

int TurnToUnitHeading(CharacterBrain* brain) {
  const int i = CharOf(brain);
  CharacterRecord* c = GetCharacterRecord(i);
  const float heading = brain->unit->heading;
  if (std::fabs(WrapToPi(GetCharacterYaw(i) - heading)) > kFacingTolerance) {
    c->aimPitch = 0.0f;
    c->aimYaw = heading;
    WriteBrainStick(brain, 0, 0, kInputHoldTurn);
    return 0;
  }
  SetCharacterYaw(i, heading);
  return 1;
}

// Turns toward the stick angle already set, so the stick has to be written before this call.
// Within the tolerance nothing is changed.
void TurnToStick(CharacterBrain* brain) {
  const int i = CharOf(brain);
  CharacterRecord* c = GetCharacterRecord(i);
  const float stick = GetCharacterStickAngle(i);
  if (std::fabs(WrapToPi(GetCharacterYaw(i) - stick)) <= kFacingTolerance) return;
  // Puts the fighter back at the brain's x and z while keeping its height, which holds it in place
  // during the turn.
  SetCharacterPosition(i, Vec4{brain->position[0], c->centre.y, brain->position[1], c->centre.w});
  c->aimPitch = 0.0f;
  c->aimYaw = stick;
  SetCharacterCommandWord(i, kInputHoldTurn);
}

// --- sight

bool IsWallAhead(const CharacterBrain* brain, const float point[2]) {
  float v[2] = {point[0] - brain->position[0], point[1] - brain->position[1]};
  // A nearer point is tested only up to the point itself, so objects behind it do not count.
  if (OctagonalLength(v[0], v[1]) > kWallAheadReach) ScaleToOctagonalLength(v, kWallAheadReach);
  return IsSegmentBlockedByObjects(Point(brain->position),
                                   Point(brain->position[0] + v[0], brain->position[1] + v[1]));
}

// Looks along the fighter's yaw rather than toward a destination, and takes in barriers as well as
// marked walls.
bool IsBlockedAhead(const CharacterBrain* brain) {
  const float yaw = GetCharacterYaw(CharOf(brain));
  const Vec4 from = Point(brain->position);
  const Vec4 ahead = Point(brain->position[0] + std::sin(yaw) * kBlockedAheadReach,
                           brain->position[1] + std::cos(yaw) * kBlockedAheadReach);
  return IsSegmentBlockedByMarkedWalls(from, ahead) || IsSegmentBlockedByBarriers(from, ahead);
}

bool IsTargetHidden(const CharacterBrain* brain) {
  return brain->target && WallsBetween(brain->position, brain->target->position, false);
}

// Tests the way to a point at the given distance around the target. The offset starts from the
// line fighter to target, so direction 0 lies behind the target and 4 in front: from (0, 0) with
// the target at (0, 1000) and distance 300, these are (0, 1300) and (0, 700).
bool IsApproachBlocked(const CharacterBrain* brain, int direction, float distance) {
  const CharacterBrain* t = brain->target;
  if (!t) return false;
  float v[2];
  RotateByDirection(t->position[0] - brain->position[0], t->position[1] - brain->position[1],
                    direction, v);
  if (v[0] != 0.0f || v[1] != 0.0f) ScaleToOctagonalLength(v, distance);
  const float point[2] = {t->position[0] + v[0], t->position[1] + v[1]};
  return WallsBetween(brain->position, point, false);
}

void RestartBrainRoute(CharacterBrain* brain) { RestartRoute(brain, false); }

// --- sub-cells

void PickRandomFreeSubcell(const std::uint8_t cell[2], float out[2]) {
  int i = GameRand() * kSubCellsPerCell / 32768;
  int steps = 0;
  while (!SubCellFree(cell, i) && steps < kSubCellsPerCell) {
    i = (i + 1) % kSubCellsPerCell;
    ++steps;
  }
  if (!SubCellFree(cell, i)) {
    for (steps = 0; !IsSubCellPassable(cell, i) && steps < kSubCellsPerCell; ++steps)
      i = (i + 1) % kSubCellsPerCell;
    if (!IsSubCellPassable(cell, i)) return;
  }
  SubCellCentre(cell, i, out);
}

// Picks the passable sub-cell farthest from the point, and leaves out unchanged if there is none.
void PickSubcellAwayFrom(const std::uint8_t cell[2], const float point[2], float out[2]) {
  int best = -1;
  float bestDistance = 0.0f;
  bool firstTaken = false;
  for (int i = 0; i < kSubCellsPerCell; ++i) {
    if (!IsSubCellPassable(cell, i)) continue;
    float centre[2];
    SubCellCentre(cell, i, centre);
    const float d = OctagonalDistance(centre, point);
    if (best < 0) {
      best = i;
      bestDistance = d;
      firstTaken = IsSubCellMarked(cell, i) != 0;
    } else if (d > bestDistance) {
      best = i;
      bestDistance = d;
    } else if (firstTaken && !IsSubCellMarked(cell, i) && d > bestDistance - 250.0f) {
      best = i;
    }
  }
  if (best >= 0) SubCellCentre(cell, best, out);
}

// Leaves out unchanged when the player has no unit, or when neither the unit's cell nor a
// neighbour is on the grid.
void PickDropPointNearPlayer(int player, float out[2]) {
  UnitRecord* u = GetPlayerUnit(player);
  if (!u) return;
  std::uint8_t cell[2] = {u->cell[0], u->cell[1]};
  if (!IsCellOnGrid(cell)) {
    bool found = false;
    for (int d = 0; d < kGridDirections && !found; ++d) {
      const int x = u->cell[0] + kGridDirectionDx[d], z = u->cell[1] + kGridDirectionDz[d];
      // Checked before narrowing to a byte, since -1 would otherwise turn into 255.
      if (x < 0 || x >= kFieldGridSize || z < 0 || z >= kFieldGridSize) continue;
      const std::uint8_t n[2] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z)};
      if (IsCellOnGrid(n)) {
        cell[0] = n[0];
        cell[1] = n[1];
        found = true;
      }
    }
    if (!found) return;
  }
  PickSubcellAwayFrom(cell, u->position, out);
}
