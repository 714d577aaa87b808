// What the officer AI reads and writes of a fighter's character through its brain (the brain
// and the character share an index). Angles follow the headings: atan2(dx, dz).
#pragma once
#include <cstdint>

struct CharacterBrain;
struct CharacterRecord;

CharacterRecord* GetBrainCharacter(const CharacterBrain* brain);
// x, z of the character's feet into the brain.
void RefreshBrainPosition(CharacterBrain* brain);
float GetBrainFacing(const CharacterBrain* brain);
void SetBrainFacing(CharacterBrain* brain, float facing);
// From the facing to the point, wrapped into (-pi, pi].
float GetBrainAngleTo(const CharacterBrain* brain, const float point[2]);
// The size of the turn from the facing toward the other fighter, 0..pi.
float GetBrainAngleToBrain(const CharacterBrain* brain, const CharacterBrain* other);
// Life rounded up over the life maximum (0 without a maximum).
float GetBrainLifeFraction(const CharacterBrain* brain);
int GetBrainValdo(const CharacterBrain* brain);  // gauge / 16
bool IsBrainValdoFull(const CharacterBrain* brain);
// The gauge filled to min(maximum, 400).
void FillBrainValdo(CharacterBrain* brain);
int GetBrainAction(const CharacterBrain* brain);
int GetBrainActionTicks(const CharacterBrain* brain);  // frame / speed, truncated
bool TestBrainEntryFlags(const CharacterBrain* brain, std::uint32_t mask);
bool TestBrainStatus(const CharacterBrain* brain, std::uint32_t mask);
// The current command row (actions 150 and up); outside them flags 0, frames -1 and no cancel.
bool TestBrainCommandFlags(const CharacterBrain* brain, std::uint32_t mask);
int GetBrainCommandStartFrame(const CharacterBrain* brain);
int GetBrainCommandEndFrame(const CharacterBrain* brain);
bool HasBrainCancelFrame(const CharacterBrain* brain);
bool IsBrainUnitUntargetable(const CharacterBrain* brain);
