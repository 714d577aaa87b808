/*
 * Owns the battle's unit records and the small functions that read and change them. Field setters
 * store the value as given, narrowed to the field's width, while the Ptr getters hand out the
 * record's own storage, so a write through them changes the table at once. State bits share one
 * flags word that SetFlag edits. The (side, index) queries first pass through Named, which asks
 * the placement how many slots a side has, so the placement has to be in place before they can
 * answer anything but "out". The suspend save's buffer lives here as well.
 */
#include "battle/state/unit_table.h"

#include "battle/state/unit_placement.h"
#include "save/save_record.h"

// Static storage that never moves, so the unit pointers kept in target, assignedTarget and
// attackers stay valid while the records are wiped and refilled. Until ClearUnitTable has run,
// each record claims to be side 0, index 0.
UnitRecord g_UnitTable[kUnitSides][kUnitsPerSide];

namespace {

// One shared buffer: each SaveSuspendImage overwrites it, and a pointer from GetSaveImageBuffer
// sees the new contents.
SaveRecord g_saveImage;

// Touches the given bit alone: flags 0x5 with bit 0x4 switched off become 0x1, with 0x2 switched
// on 0x7.
void SetFlag(UnitRecord* u, std::uint32_t bit, bool on) {
  if (on)
    u->flags |= bit;
  else
    u->flags &= ~bit;
}

// The [2] in the parameters is not checked by the compiler, as both are plain pointers; the caller
// must supply two elements.
void CopyPair(float to[2], const float from[2]) {
  to[0] = from[0];
  to[1] = from[1];
}
// Overload for cells, chosen by element type, so the setters below read alike for positions and
// cells.
void CopyPair(std::uint8_t to[2], const std::uint8_t from[2]) {
  to[0] = from[0];
  to[1] = from[1];
}

// A (side, index) that a scenario or a screen may name: inside the side's placement.
UnitRecord* Named(int side, int index) {
  // The side is tested before the placement is asked, so the count is requested for side 0 or 1
  // alone. With six slots placed on side 1, index 5 passes and index 6 is refused although the
  // table has a record for it.
  if (side < 0 || side > 1 || index < 0 || index >= GetPlacementUnitCount(side)) return nullptr;
  // Goes through the table's own bound as well, so the result can be indexed into g_UnitTable
  // whatever count the placement gives.
  return GetUnitRecord(side, index);
}

}  // namespace

UnitRecord* GetUnitRecord(int side, int index) {
  // Index 255, the queries' "none", falls just outside and gives null. Without the bound, (0, 255)
  // would land on the storage of record (1, 0).
  if (side < 0 || side >= kUnitSides || index < 0 || index >= kUnitsPerSide) return nullptr;
  return &g_UnitTable[side][index];
}

void ClearUnitTable() {
  for (int s = 0; s < kUnitSides; ++s)
    for (int i = 0; i < kUnitsPerSide; ++i) {
      // Leaves pointers null, flags empty and aiState at kUnitDecide. Zero is a real value for
      // group (none is 99) and defeatedBy (none is 255), so those must be written before they can
      // be read as "none".
      g_UnitTable[s][i] = UnitRecord{};
      // The wipe erased the record's identity, which GetEngagedEnemyIndex reads back from a target
      // pointer. The highest values, 1 and 254, fit their bytes.
      g_UnitTable[s][i].side = static_cast<std::uint8_t>(s);
      g_UnitTable[s][i].index = static_cast<std::uint8_t>(i);
    }
}

// --- plain fields

void SetUnitAiState(UnitRecord* u, int state) { u->aiState = static_cast<std::uint8_t>(state); }
int GetUnitAiState(const UnitRecord* u) { return u->aiState; }
void SetUnitIndex(UnitRecord* u, int index) { u->index = static_cast<std::uint8_t>(index); }
int GetUnitIndex(const UnitRecord* u) { return u->index; }
// The cast keeps the low byte: 255 (kNoDefeater) survives, and -1 becomes 255 too.
void SetUnitDefeatedBy(UnitRecord* u, int index) {
  u->defeatedBy = static_cast<std::uint8_t>(index);
}
int GetUnitDefeatedBy(const UnitRecord* u) { return u->defeatedBy; }
void SetUnitSide(UnitRecord* u, int side) { u->side = static_cast<std::uint8_t>(side); }
int GetUnitSide(const UnitRecord* u) { return u->side; }
// Moves the position alone; cell and coarseCell, which are scaled from it, keep their old values
// until their own setters run.
void SetUnitPosition(UnitRecord* u, const float xz[2]) { CopyPair(u->position, xz); }
void GetUnitPosition(const UnitRecord* u, float out[2]) { CopyPair(out, u->position); }
float* GetUnitPositionPtr(UnitRecord* u) { return u->position; }
void SetUnitDestination(UnitRecord* u, const float xz[2]) { CopyPair(u->destination, xz); }
float* GetUnitDestinationPtr(UnitRecord* u) { return u->destination; }
void SetUnitMovePoint(UnitRecord* u, const float xz[2]) { CopyPair(u->movePoint, xz); }
float* GetUnitMovePointPtr(UnitRecord* u) { return u->movePoint; }
void SetUnitHomePosition(UnitRecord* u, const float xz[2]) { CopyPair(u->home, xz); }
float* GetUnitHomePositionPtr(UnitRecord* u) { return u->home; }
void SetUnitHeading(UnitRecord* u, float heading) { u->heading = heading; }
float GetUnitHeading(const UnitRecord* u) { return u->heading; }
// A count of 0 has a meaning, "not on the field", so a value of 256, whose low byte is 0, would
// turn the unit into a pending one.
void SetUnitMemberCount(UnitRecord* u, int count) {
  u->memberCount = static_cast<std::uint8_t>(count);
}
int GetUnitMemberCount(const UnitRecord* u) { return u->memberCount; }
// Needs a count of at least 1: the byte has no floor, so 0 would wrap to 255 and IsUnitOnField
// would see members.
void DecrementUnitMemberCount(UnitRecord* u) { --u->memberCount; }
// The life fields hold at most 32767, so a larger sum has to be saturated before it gets here.
void SetUnitTotalMaxLife(UnitRecord* u, int life) {
  u->totalMaxLife = static_cast<std::int16_t>(life);
}
int GetUnitTotalMaxLife(const UnitRecord* u) { return u->totalMaxLife; }
void SetUnitTotalLife(UnitRecord* u, int life) { u->totalLife = static_cast<std::int16_t>(life); }
int GetUnitTotalLife(const UnitRecord* u) { return u->totalLife; }
void SetUnitLeaderLife(UnitRecord* u, int life) { u->leaderLife = static_cast<std::int16_t>(life); }
int GetUnitLeaderLife(const UnitRecord* u) { return u->leaderLife; }
void SetUnitLeaderMaxLife(UnitRecord* u, int life) {
  u->leaderMaxLife = static_cast<std::int16_t>(life);
}
int GetUnitLeaderMaxLife(const UnitRecord* u) { return u->leaderMaxLife; }
void SetUnitCell(UnitRecord* u, const std::uint8_t cell[2]) { CopyPair(u->cell, cell); }
std::uint8_t* GetUnitCellPtr(UnitRecord* u) { return u->cell; }
void SetUnitNextRouteCell(UnitRecord* u, const std::uint8_t cell[2]) {
  CopyPair(u->nextRouteCell, cell);
}
std::uint8_t* GetUnitNextRouteCellPtr(UnitRecord* u) { return u->nextRouteCell; }
void SetUnitRouteGoalCell(UnitRecord* u, const std::uint8_t cell[2]) {
  CopyPair(u->routeGoalCell, cell);
}
std::uint8_t* GetUnitRouteGoalCellPtr(UnitRecord* u) { return u->routeGoalCell; }
void SetUnitGoalCell(UnitRecord* u, const std::uint8_t cell[2]) { CopyPair(u->goalCell, cell); }
std::uint8_t* GetUnitGoalCellPtr(UnitRecord* u) { return u->goalCell; }
// Takes coarse cells, not world units: a position of 12345.6 belongs to coarse cell 12.
void SetUnitCoarseCell(UnitRecord* u, int x, int z) {
  u->coarseCell[0] = static_cast<std::uint8_t>(x);
  u->coarseCell[1] = static_cast<std::uint8_t>(z);
}
void SetUnitCoarseCellPair(UnitRecord* u, const std::uint8_t cell[2]) {
  CopyPair(u->coarseCell, cell);
}
std::uint8_t* GetUnitCoarseCellPtr(UnitRecord* u) { return u->coarseCell; }
void SetUnitFineGoalCell(UnitRecord* u, const std::uint8_t cell[2]) {
  CopyPair(u->fineGoalCell, cell);
}
std::uint8_t* GetUnitFineGoalCellPtr(UnitRecord* u) { return u->fineGoalCell; }
// Nothing is clamped here; the 0..150 range is the caller's to keep.
void SetUnitAttack(UnitRecord* u, int attack) { u->attack = static_cast<std::uint8_t>(attack); }
int GetUnitAttack(const UnitRecord* u) { return u->attack; }
void SetUnitDefence(UnitRecord* u, int defence) { u->defence = static_cast<std::uint8_t>(defence); }
int GetUnitDefence(const UnitRecord* u) { return u->defence; }
void SetUnitKoCount(UnitRecord* u, int count) { u->koCount = static_cast<std::int16_t>(count); }
int GetUnitKoCount(const UnitRecord* u) { return u->koCount; }
void SetUnitPressure(UnitRecord* u, int pressure) {
  u->pressure = static_cast<std::int16_t>(pressure);
}
int GetUnitPressure(const UnitRecord* u) { return u->pressure; }
void SetUnitGroup(UnitRecord* u, int group) { u->group = static_cast<std::uint8_t>(group); }
int GetUnitGroup(const UnitRecord* u) { return u->group; }
void SetUnitRole(UnitRecord* u, int role) { u->role = static_cast<std::uint8_t>(role); }
int GetUnitRole(const UnitRecord* u) { return u->role; }
// Stores a bare pointer without owning it. Null means no target, and the target may belong to the
// unit's own side, as an escort's does.
void SetUnitTarget(UnitRecord* u, UnitRecord* target) { u->target = target; }
void SetUnitAssignedTarget(UnitRecord* u, UnitRecord* target) { u->assignedTarget = target; }
// Points at the first of two slots, so the caller may use indices 0 and 1 and can write them in
// place.
UnitRecord** GetUnitAttackerSlots(UnitRecord* u) { return u->attackers; }
void SetUnitLeaderClass(UnitRecord* u, int leaderClass) {
  u->leaderClass = static_cast<std::uint8_t>(leaderClass);
}
int GetUnitLeaderClass(const UnitRecord* u) { return u->leaderClass; }
void SetUnitPower(UnitRecord* u, int power) { u->power = static_cast<std::uint8_t>(power); }
int GetUnitPower(const UnitRecord* u) { return u->power; }
CharacterBrain* GetUnitLeaderBrain(const UnitRecord* u) { return u->leaderBrain; }
void SetUnitCombatTicks(UnitRecord* u, int ticks) {
  u->combatTicks = static_cast<std::uint8_t>(ticks);
}
int GetUnitCombatTicks(const UnitRecord* u) { return u->combatTicks; }
// Wraps from 255 to 0.
void IncrementUnitCombatTicks(UnitRecord* u) { ++u->combatTicks; }

// --- flags

void ClearUnitFlags(UnitRecord* u) { u->flags = 0; }
void SetUnitDeployed(UnitRecord* u, bool on) { SetFlag(u, kUnitDeployed, on); }
// Like the other flag tests, returns the bit itself rather than 1. Compare with zero:
// kUnitDestinationMarked gives 0x400, which would vanish in a byte.
std::uint32_t IsUnitDeployed(const UnitRecord* u) { return u->flags & kUnitDeployed; }
void SetUnitLeaderDefeated(UnitRecord* u, bool on) { SetFlag(u, kUnitLeaderDefeated, on); }
std::uint32_t IsUnitLeaderDefeated(const UnitRecord* u) { return u->flags & kUnitLeaderDefeated; }
void SetUnitHolding(UnitRecord* u, bool on) { SetFlag(u, kUnitHolding, on); }
std::uint32_t IsUnitHolding(const UnitRecord* u) { return u->flags & kUnitHolding; }
void SetUnitAwaitingReentry(UnitRecord* u, bool on) { SetFlag(u, kUnitAwaitingReentry, on); }
std::uint32_t IsUnitAwaitingReentry(const UnitRecord* u) { return u->flags & kUnitAwaitingReentry; }
void SetUnitFacingPlayer(UnitRecord* u, bool on) { SetFlag(u, kUnitFacingPlayer, on); }
std::uint32_t IsUnitFacingPlayer(const UnitRecord* u) { return u->flags & kUnitFacingPlayer; }
void SetUnitRemoved(UnitRecord* u, bool on) { SetFlag(u, kUnitRemoved, on); }
std::uint32_t IsUnitRemoved(const UnitRecord* u) { return u->flags & kUnitRemoved; }
void SetUnitHalted(UnitRecord* u, bool on) { SetFlag(u, kUnitHalted, on); }
std::uint32_t IsUnitHalted(const UnitRecord* u) { return u->flags & kUnitHalted; }
void SetUnitUntargetable(UnitRecord* u, bool on) { SetFlag(u, kUnitUntargetable, on); }
std::uint32_t IsUnitUntargetable(const UnitRecord* u) { return u->flags & kUnitUntargetable; }
void SetUnitAwayFromPost(UnitRecord* u, bool on) { SetFlag(u, kUnitAwayFromPost, on); }
std::uint32_t IsUnitAwayFromPost(const UnitRecord* u) { return u->flags & kUnitAwayFromPost; }
void SetUnitOrderedMove(UnitRecord* u, bool on) { SetFlag(u, kUnitOrderedMove, on); }
std::uint32_t IsUnitOrderedMove(const UnitRecord* u) { return u->flags & kUnitOrderedMove; }
void SetUnitDestinationMarked(UnitRecord* u, bool on) { SetFlag(u, kUnitDestinationMarked, on); }
std::uint32_t IsUnitDestinationMarked(const UnitRecord* u) {
  return u->flags & kUnitDestinationMarked;
}
void SetUnitEscortReleased(UnitRecord* u, bool on) { SetFlag(u, kUnitEscortReleased, on); }
std::uint32_t IsUnitEscortReleased(const UnitRecord* u) { return u->flags & kUnitEscortReleased; }

// Ignores the leader-defeated flag and the placement; IsUnitPendingInPlay adds both.
bool IsUnitPending(const UnitRecord* u) { return !IsUnitRemoved(u) && u->memberCount == 0; }

// --- queries by (side, index)

bool IsUnitInPlay(int side, int index) {
  const UnitRecord* u = Named(side, index);
  return u && IsPlacementUsed(side, index) && !IsUnitLeaderDefeated(u) && !IsUnitRemoved(u);
}
bool IsUnitOnField(int side, int index) {
  // Indexing the table directly relies on IsUnitInPlay having refused bad indices first.
  return IsUnitInPlay(side, index) && g_UnitTable[side][index].memberCount != 0;
}
// Splits the units in play with IsUnitOnField: for such a unit exactly one of the two is true,
// depending on memberCount.
bool IsUnitPendingInPlay(int side, int index) {
  return IsUnitInPlay(side, index) && IsUnitPending(&g_UnitTable[side][index]);
}
bool IsUnitOut(int side, int index) {
  const UnitRecord* u = Named(side, index);
  return !u || !IsPlacementUsed(side, index) || IsUnitLeaderDefeated(u) || IsUnitRemoved(u);
}
// Leaves out the leader-defeated flag, so a unit whose leader has fallen is out but not gone until
// it is removed.
bool IsUnitGone(int side, int index) {
  const UnitRecord* u = Named(side, index);
  return !u || !IsPlacementUsed(side, index) || IsUnitRemoved(u);
}
// Looks at the class alone; a defeated or removed commander still answers true.
bool IsCommanderUnit(int side, int index) {
  const UnitRecord* u = Named(side, index);
  return u && u->leaderClass == 1;
}
int GetUnitGroupAt(int side, int index) {
  const UnitRecord* u = Named(side, index);
  // 255 says there is no such unit, whereas an existing unit without a group gives 99.
  return u ? u->group : 255;
}
// Both outputs are written in either case, so neither pointer may be null.
void GetUnitCellAt(int side, int index, std::uint8_t* x, std::uint8_t* z) {
  const UnitRecord* u = Named(side, index);
  *x = u ? u->cell[0] : 0;
  *z = u ? u->cell[1] : 0;
}
void GetUnitPositionAt(int side, int index, float* x, float* z) {
  const UnitRecord* u = Named(side, index);
  *x = u ? u->position[0] : 0;
  *z = u ? u->position[1] : 0;
}
int GetEngagedEnemyIndex(int side, int index) {
  const UnitRecord* u = Named(side, index);
  // Only kUnitEngage (7) counts, not kUnitEngageStart (6). The null test must precede the look at
  // the target's side, and an own-side target is no enemy. Unit (0, 5) in state 7 with target (1,
  // 4) gives 4.
  if (!u || u->aiState != kUnitEngage || !u->target || u->target->side == u->side) return 255;
  return u->target->index;
}

void SaveSuspendImage() { BuildSaveImage(kSaveImageSuspend, &g_saveImage, 0); }
SaveRecord* GetSaveImageBuffer() { return &g_saveImage; }
