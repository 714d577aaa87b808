/*
 * Answers questions about a brain from the records behind it: its character for place, facing,
 * life, valdo and current action, its unit for targetability. The character is looked up on each
 * call rather than kept. Where a getter reads the record itself, a missing character yields a
 * neutral 0, -1 or false. Angles start from the position stored in the brain, so
 * RefreshBrainPosition has to run first if the character has moved.
 */
#include "battle/units/brain_views.h"

#include <algorithm>
#include <cmath>

#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_motion.h"
#include "core/angles.h"
#include "core/saturating_trunc.h"

namespace {
// Null unless a command action is running, so a row left in the record by an earlier action is not
// read.
const std::uint8_t* CommandRow(const CharacterBrain* brain) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return c && c->action >= kFirstCommandAction ? c->commandRow : nullptr;
}
}  // namespace

CharacterRecord* GetBrainCharacter(const CharacterBrain* brain) {
  return GetCharacterRecord(GetBrainCharacterIndex(brain));
}

// Takes x and z and drops the height. Without a character the last position stays.
void RefreshBrainPosition(CharacterBrain* brain) {
  if (const CharacterRecord* c = GetBrainCharacter(brain)) {
    brain->position[0] = c->root.translation[0];
    brain->position[1] = c->root.translation[2];
  }
}

float GetBrainFacing(const CharacterBrain* brain) {
  return GetCharacterYaw(GetBrainCharacterIndex(brain));
}
void SetBrainFacing(CharacterBrain* brain, float facing) {
  SetCharacterYaw(GetBrainCharacterIndex(brain), facing);
}

// Angle 0 points along +z. Facing 0, a point straight along +x gives a quarter turn. The
// difference can pass a half turn, hence the wrap.
float GetBrainAngleTo(const CharacterBrain* brain, const float point[2]) {
  const float dx = point[0] - brain->position[0], dz = point[1] - brain->position[1];
  return WrapToHalfTurn(std::atan2(dx, dz) - GetBrainFacing(brain));
}
float GetBrainAngleToBrain(const CharacterBrain* brain, const CharacterBrain* other) {
  return std::fabs(GetBrainAngleTo(brain, other->position));
}

float GetBrainLifeFraction(const CharacterBrain* brain) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  if (!c || c->lifeMax <= 0) return 0;
  return static_cast<float>(GetBrainLifeRounded(brain)) / static_cast<float>(c->lifeMax);
}

int GetBrainValdo(const CharacterBrain* brain) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return c ? c->valdo / 16 : 0;
}
// valdo counts sixteenths while valdoMax counts whole units, so a remainder below 16 does not
// matter.
bool IsBrainValdoFull(const CharacterBrain* brain) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return c && c->valdo / 16 == c->valdoMax;
}
// The cap of 400 limits the stored value to 6400.
void FillBrainValdo(CharacterBrain* brain) {
  if (CharacterRecord* c = GetBrainCharacter(brain))
    c->valdo = static_cast<std::int16_t>(std::min<int>(c->valdoMax, 400) * 16);
}

int GetBrainAction(const CharacterBrain* brain) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return c ? c->action : 0;
}
// Frame 30 at speed 1.5 gives 20 ticks. Speed 0 is caught before the division.
int GetBrainActionTicks(const CharacterBrain* brain) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return c && c->speed != 0 ? SaturatingTrunc<int>(c->frame / c->speed) : 0;
}
bool TestBrainEntryFlags(const CharacterBrain* brain, std::uint32_t mask) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return c && (CharacterEntryFlags(*c) & mask);
}
bool TestBrainStatus(const CharacterBrain* brain, std::uint32_t mask) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return c && (c->status & mask);
}

// CommandRow serves as the gate here and also ensures c is not null before its flags are read.
bool TestBrainCommandFlags(const CharacterBrain* brain, std::uint32_t mask) {
  const CharacterRecord* c = GetBrainCharacter(brain);
  return CommandRow(brain) && (CharacterRowFlags(*c) & mask);
}
// -1 cannot be mistaken for a frame, since a row byte is 0 to 255.
int GetBrainCommandStartFrame(const CharacterBrain* brain) {
  const std::uint8_t* row = CommandRow(brain);
  return row ? row[12] : -1;
}
int GetBrainCommandEndFrame(const CharacterBrain* brain) {
  const std::uint8_t* row = CommandRow(brain);
  return row ? row[13] : -1;
}
// 255 in this byte means there is no cancel frame.
bool HasBrainCancelFrame(const CharacterBrain* brain) {
  const std::uint8_t* row = CommandRow(brain);
  return row && row[9] != 255;
}

bool IsBrainUnitUntargetable(const CharacterBrain* brain) {
  const UnitRecord* u = GetBrainUnit(brain);
  return u && IsUnitUntargetable(u);
}
