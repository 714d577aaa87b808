// The unit table's set-up: each unit's group, life, attack and defence from its placement and
// the players' growth, its place on the field (cells, base, radar marker), and the table made
// ready at the start of a battle and of its stage.
#pragma once

struct UnitRecord;

// 8 for the army's commander, 7 for its group's commanding unit, else 6.
int GetUnitRadarSize(const UnitRecord* u);
// The unit whose placement is its own parent, reached through the parents; null when the
// chain leaves the table or does not end.
UnitRecord* FindRootUnit(UnitRecord* u);
void AssignUnitGroups();

// --- life, attack and defence
void ComputeUnitLife(UnitRecord* u);
int ComputeUnitAttack(int side, int index, int noPlayerTerm);   // 0..150
int ComputeUnitDefence(int side, int index, int noPlayerTerm);  // 0..210

// --- placing
void SetUnitAllPositions(UnitRecord* u, float x, float z);
void ApplyPlacementOrders(UnitRecord* u, float x, float z);
void ResetUnit(UnitRecord* u, float x, float z);
void PlaceUnitAtPosition(UnitRecord* u, float x, float z);
void PlaceUnitAtBase(UnitRecord* u);
void PlaceUnitAtStartPosition(UnitRecord* u);

// --- the battle's set-up
void InitUnitsFromPlacement();
void SetUpBattleUnits();
void SetUpUnitsForStage();
