// What a character takes from its unit: the set-up of a brain's fighter (stats, appearance,
// starting mount) and the answers others read of a character through its unit and unit type.
#pragma once

struct CharacterBrain;
struct CharacterRecord;

// Under the same conditions 7; else the unit's leader class when it is 5 or the fighter is its
// unit's acting leader, otherwise 7.
int GetCharacterLeaderClass(int i);
// The unit type's colour for fighters, 0 for mounts.
int GetCharacterUnitColour(int i);
// The colour of the army group of fighter i's unit; 0 for mounts or outside a running battle.
int GetCharacterGroupColour(int i);
// 0 for mounts or outside a running battle; else the unit type's mount type, except that units
// of placement kind 5 take 13 (mount type below 4) or 14.
int GetCharacterMountKind(int i);
// The model's class is the event models' (5).
bool IsCharacterSpecialModel(int i);
// The fighter's brain is defeated; never for unit-type rows 288..297.
bool TestUnitBrainFlag2(int i);

// Spawns the brain's fighter at its unit's position and completes it: stats, item effects,
// appearance (490 for the horse and elephant rows), the unit's heading, a starting mount for a
// leader of placement kind 4 or 5 off no-mount cells when mountNow, the engine of row 297, and
// the volunteer's status bit.
void SetUpCharacterForBrain(CharacterBrain* brain, bool mountNow);
// Life maximum, valdo maximum and gauge, attack, defence and their derived values, and the
// speed, move and jump factors, from the character's unit and unit type.
void SetUpCharacterStats(int i, int row);
// Officer number x 10 + costume (490 for officer 49): a player's costume is 6 in versus and
// challenge, else the officer's level; others take it from their brain's level.
int ComputeCharacterSkinId(int i);
void SetCharacterAttackDefence(int i, int attack, int defence, bool addWeaponBonus);
// Byte 4 of the weapon record of the appearance id added to the attack (kept within a byte).
void AddWeaponAttackBonus(CharacterRecord& c);
