// Units that are not deployed fight without characters: every 30 updates an engaged unit deals
// damage to its target's life totals, members fall by chance, leaders die, and the KO counts and
// the army groups' morale move. Beside that combat: hazard damage, the ways a unit leaves the
// field, the power levels that strengthen a unit's leader, and the unit commands of the
// scenario events and the duel.
//
// A unit without an army group (group 99) has no morale: its morale difference counts as 0, the
// class factors that need a morale above 1 do not apply to it and morale changes to it are
// dropped. Main thread only.
#pragma once
#include <cstdint>

struct UnitRecord;
struct CharacterBrain;

// --- combat
void UpdateAbstractCombat(UnitRecord* unit);
int ComputeAbstractDamage(const UnitRecord* attacker, const UnitRecord* defender);
int ApplyAbstractDamage(int damage, UnitRecord* unit, int membersAtRisk);  // members that fell
void RemoveUnitMembers(UnitRecord* unit, int n);
void ReactToAttack(UnitRecord* unit, UnitRecord* attacker);
void ApplyHazardDamage(UnitRecord* unit);
void AddUnitKoCount(UnitRecord* unit, int n);
bool IsImmuneToAbstractDamage(const UnitRecord* unit);

// The battle messages the combat posts; the game's own posters unless a test installed others
// (null puts them back).
struct UnitMessagePosters {
  void (*kill)(int attackerSide, int attackerUnit, int victimUnit);
  void (*koMilestone)(int side, int unit);
  void (*situation)(int unit, int member);
};
void SetUnitMessagePosters(const UnitMessagePosters* posters);

// --- leaving the field
void RemoveUnitFromField(UnitRecord* unit);
void SettleWithdrawnUnit(UnitRecord* unit);
void KillUnit(UnitRecord* unit);
void DefeatFightersInArea(const std::uint8_t min[2], const std::uint8_t max[2]);

// --- power
// Attack and defence factors of power 1..4 for the difficulty option 0..2.
float GetPowerAttackFactor(int power, int option);
float GetPowerDefenceFactor(int power, int option);
void SetUnitPowerLevel(UnitRecord* unit, int level);
void SetUnitPowerLevel(int side, int unit, int level);  // nothing for a unit out of the table
void ApplyPowerToLeaderBrain(CharacterBrain* brain, int power);
void ApplyPowerFromPlayer(CharacterBrain* brain, int power, int player);

// --- commands
void PlaceUnitAtStart(UnitRecord* unit);
void PlaceUnitAt(UnitRecord* unit, float x, float z);
void SetUnitGoalPosition(UnitRecord* unit, float x, float z);
void SetUnitGoalCellAt(UnitRecord* unit, int cx, int cz);
void SetUnitHeadingWithBrain(UnitRecord* unit, float heading);
void SetUnitHeadingHoldBrain(UnitRecord* unit, float heading);
bool IsLeaderBrainFree(const UnitRecord* unit);
void SetUnitAmbush(UnitRecord* unit);
void ReleaseUnitAmbush(UnitRecord* unit);
// A commander (class 1) leaves and enters its side's commander list with the change.
void SetUnitLeaderClassAt(UnitRecord* unit, int leaderClass);
// dst takes src's record (keeping its own side, index and group) and its fighters; src is left
// pending, to be placed again.
void MoveUnitIntoSlot(UnitRecord* src, UnitRecord* dst);
void MoveUnitIntoSlot(UnitRecord* src, int side, int slot);  // nothing for a slot out of the table
// fn for each unit with members, side 0 then 1, index 0..254, until it answers non-zero.
void ForEachUnitWithMembers(int (*fn)(UnitRecord*));
// Power level 3 for side 1's army commanders at a fresh story or free battle's start.
void PowerUpEnemyCommanders();
