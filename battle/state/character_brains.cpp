/*
 * Keeps the fixed pool of fighter brains and gives access to their fields. ResetCharacterBrains
 * ties each pool index to the character of the same number, and GetCharacterBrain is the checked
 * way from an index to a brain. The remaining functions take that pointer and read or write one
 * field, without deriving one field from another. The yes/no properties share a single flags word,
 * where each setter changes its own bit and leaves the others alone.
 */
#include "battle/state/character_brains.h"

#include "battle/state/unit_table.h"

// The pool never moves, so target pointers from one brain to another stay valid; a reset clears
// their contents but not their addresses.
CharacterBrain g_CharacterBrains[kCharacterBrainCount];

namespace {
void SetFlag(CharacterBrain* b, std::uint32_t bit, bool on) {
  if (on)
    b->flags |= bit;
  else
    b->flags &= ~bit;
}
}  // namespace

void ResetCharacterBrains() {
  for (int i = 0; i < kCharacterBrainCount; ++i) {
    // The assignment sets the unit and target to null, the flags to 0 and the state to kIdle. It
    // also zeroes the character number, which is why that is written afterwards.
    g_CharacterBrains[i] = CharacterBrain{};
    g_CharacterBrains[i].character = static_cast<std::uint8_t>(i);
  }
}

CharacterBrain* GetCharacterBrain(int index) {
  return index >= 0 && index < kCharacterBrainCount ? &g_CharacterBrains[index] : nullptr;
}

// The accessors from here on dereference b unchecked, so a null from GetCharacterBrain has to be
// filtered out first.
int GetBrainCharacterIndex(const CharacterBrain* b) { return b->character; }
// A brain without a unit cannot be told from one on side 0; check GetBrainUnit where that matters.
int GetBrainSide(const CharacterBrain* b) { return b->unit ? b->unit->side : 0; }
UnitRecord* GetBrainUnit(const CharacterBrain* b) { return b->unit; }
void SetBrainUnit(CharacterBrain* b, UnitRecord* unit) { b->unit = unit; }
CharacterBrain* GetBrainTarget(const CharacterBrain* b) { return b->target; }
void SetBrainTarget(CharacterBrain* b, CharacterBrain* target) { b->target = target; }
OfficerAiState GetBrainState(const CharacterBrain* b) { return b->state; }
void SetBrainState(CharacterBrain* b, OfficerAiState state) { b->state = state; }
int GetBrainUnitType(const CharacterBrain* b) { return b->unitType; }
void SetBrainUnitType(CharacterBrain* b, int row) { b->unitType = static_cast<std::int16_t>(row); }
// The Ptr getters hand out the brain's own storage, so writing through them changes the brain.
float* GetBrainPositionPtr(CharacterBrain* b) { return b->position; }
void SetBrainPosition(CharacterBrain* b, const float xz[2]) {
  b->position[0] = xz[0];
  b->position[1] = xz[1];
}
float* GetBrainWaypointPtr(CharacterBrain* b) { return b->waypoint; }
void SetBrainWaypoint(CharacterBrain* b, const float xz[2]) {
  b->waypoint[0] = xz[0];
  b->waypoint[1] = xz[1];
}
float* GetBrainDestinationPtr(CharacterBrain* b) { return b->destination; }
void SetBrainDestination(CharacterBrain* b, const float xz[2]) {
  b->destination[0] = xz[0];
  b->destination[1] = xz[1];
}
std::uint32_t* GetBrainRoutePtr(CharacterBrain* b) { return b->route; }
void ClearBrainRoute(CharacterBrain* b) { b->route[0] = b->route[1] = 0; }
std::uint8_t* GetBrainCellPtr(CharacterBrain* b) { return b->cell; }
// The cell is stored as given and does not follow SetBrainPosition; the caller keeps them in step.
// Position 12500 belongs to cell 2 (12500 x 0.0002 = 2.5) and fine cell 12.
void SetBrainCell(CharacterBrain* b, const std::uint8_t cell[2]) {
  b->cell[0] = cell[0];
  b->cell[1] = cell[1];
}
std::uint8_t* GetBrainFineCellPtr(CharacterBrain* b) { return b->fineCell; }
void SetBrainFineCell(CharacterBrain* b, const std::uint8_t cell[2]) {
  b->fineCell[0] = cell[0];
  b->fineCell[1] = cell[1];
}
int GetBrainTimer(const CharacterBrain* b) { return b->timer; }
// Only 16 bits are kept, so ticks must stay within 32767.
void SetBrainTimer(CharacterBrain* b, int ticks) { b->timer = static_cast<std::int16_t>(ticks); }
int GetBrainLastMove(const CharacterBrain* b) { return b->lastMove; }
void SetBrainLastMove(CharacterBrain* b, int move) {
  b->lastMove = static_cast<std::int16_t>(move);
}
std::uint32_t GetBrainFlags(const CharacterBrain* b) { return b->flags; }
// Replaces the whole word, including the player and release bits. To change one property, use its
// own setter below.
void SetBrainFlags(CharacterBrain* b, std::uint32_t flags) { b->flags = flags; }
int GetBrainMemberNumber(const CharacterBrain* b) { return b->memberNo; }
void SetBrainMemberNumber(CharacterBrain* b, int memberNo) {
  b->memberNo = static_cast<std::uint8_t>(memberNo);
}
int GetBrainLevel(const CharacterBrain* b) { return b->level; }
void SetBrainLevel(CharacterBrain* b, int level) { b->level = static_cast<std::int8_t>(level); }
int GetBrainStuckCount(const CharacterBrain* b) { return b->stuckCount; }
// The count is a byte: 256 would read back as 0.
void SetBrainStuckCount(CharacterBrain* b, int count) {
  b->stuckCount = static_cast<std::uint8_t>(count);
}
std::uint16_t* GetBrainStuckPosPtr(CharacterBrain* b) { return b->stuckPos; }

void SetBrainActingLeader(CharacterBrain* b, bool on) { SetFlag(b, kBrainActingLeader, on); }
// These tests return the masked bit, not 1: a set kBrainInAction123 comes back as 0x800. Compare
// with zero, and don't narrow the result to a byte, which would lose the bits from 0x100 up.
std::uint32_t IsBrainActingLeader(const CharacterBrain* b) { return b->flags & kBrainActingLeader; }
void SetBrainDefeated(CharacterBrain* b, bool on) { SetFlag(b, kBrainDefeated, on); }
std::uint32_t IsBrainDefeated(const CharacterBrain* b) { return b->flags & kBrainDefeated; }
void SetBrainToRelease(CharacterBrain* b, bool on) { SetFlag(b, kBrainToRelease, on); }
std::uint32_t IsBrainToRelease(const CharacterBrain* b) { return b->flags & kBrainToRelease; }
// The two player bits are independent, so setting this one leaves kBrainPlayer2 as it was. With
// both set (0x18), GetBrainPlayerIndex answers 0.
void SetBrainPlayer1(CharacterBrain* b, bool on) { SetFlag(b, kBrainPlayer1, on); }
std::uint32_t IsBrainPlayer1(const CharacterBrain* b) { return b->flags & kBrainPlayer1; }
void SetBrainPlayer2(CharacterBrain* b, bool on) { SetFlag(b, kBrainPlayer2, on); }
std::uint32_t IsBrainPlayer2(const CharacterBrain* b) { return b->flags & kBrainPlayer2; }
void SetBrainSpecialIssued(CharacterBrain* b, bool on) { SetFlag(b, kBrainSpecialIssued, on); }
std::uint32_t IsBrainSpecialIssued(const CharacterBrain* b) {
  return b->flags & kBrainSpecialIssued;
}
void SetBrainSpecial23Used(CharacterBrain* b, bool on) { SetFlag(b, kBrainSpecial23Used, on); }
std::uint32_t IsBrainSpecial23Used(const CharacterBrain* b) {
  return b->flags & kBrainSpecial23Used;
}
void SetBrainSpecial24Used(CharacterBrain* b, bool on) { SetFlag(b, kBrainSpecial24Used, on); }
std::uint32_t IsBrainSpecial24Used(const CharacterBrain* b) {
  return b->flags & kBrainSpecial24Used;
}
void SetBrainSpecial25Used(CharacterBrain* b, bool on) { SetFlag(b, kBrainSpecial25Used, on); }
std::uint32_t IsBrainSpecial25Used(const CharacterBrain* b) {
  return b->flags & kBrainSpecial25Used;
}
void SetBrainStrayed(CharacterBrain* b, bool on) { SetFlag(b, kBrainStrayed, on); }
std::uint32_t IsBrainStrayed(const CharacterBrain* b) { return b->flags & kBrainStrayed; }
void SetBrainGuardWait(CharacterBrain* b, bool on) { SetFlag(b, kBrainGuardWait, on); }
std::uint32_t IsBrainGuardWait(const CharacterBrain* b) { return b->flags & kBrainGuardWait; }
void SetBrainInAction123(CharacterBrain* b, bool on) { SetFlag(b, kBrainInAction123, on); }
std::uint32_t IsBrainInAction123(const CharacterBrain* b) { return b->flags & kBrainInAction123; }

int GetBrainPlayerIndex(const CharacterBrain* b) {
  if (b->flags & kBrainPlayer1) return 0;
  return (b->flags & kBrainPlayer2) ? 1 : -1;
}

bool IsActingLeader(const CharacterBrain* b) {
  // Unlike IsBrainActingLeader, this also asks the unit. Without a unit the flag alone decides,
  // and the null test must come before the call.
  return (b->flags & kBrainActingLeader) && !(b->unit && IsUnitLeaderDefeated(b->unit));
}

// Only marks the brain; its unit, target and other fields stay as they are. SetBrainToRelease sets
// the same bit without the check for a player's fighter.
void ReleaseBrainLater(CharacterBrain* b) {
  if (b->flags & (kBrainPlayer1 | kBrainPlayer2)) return;
  b->flags |= kBrainToRelease;
}
