// The battlefield grid the unit and officer AI see: 32 x 32 cells of 5000 x 5000 world units,
// each of 5 x 5 sub-cells of 1000 x 1000. A cell exists only where the map has ground; it
// knows its passable and taken sub-cells, the units and members of each side standing in it,
// base, owner and hazard bits, its closed edges (from the field layout variant and from
// passages that events open and close) and its waypoints. Built per battle from the map's
// grid file and layouts file; the layouts image stays in memory while the battle runs.
//
// A cell argument is a pair (x, z); a pair off the grid or on a cell that does not exist is
// "no cell": queries answer 0 (sub-cell bytes 0x80) and changes do nothing. Points are (x, z)
// world positions.
#pragma once
#include <cstdint>
#include <functional>

struct UnitRecord;
struct CharacterBrain;

inline constexpr int kFieldGridSize = 32;
inline constexpr int kSubCellsPerCell = 25;
inline constexpr int kFieldMaps = 58;
inline constexpr std::uint32_t kFieldGridFileFirst = 295;     // + 3 x map: data/algo/zNNs00.bin
inline constexpr std::uint32_t kFieldLayoutsFileFirst = 296;  // + 3 x map: data/algo/zNNs00.fci
inline constexpr int kMaxFieldBases = 16;
inline constexpr int kMaxPassageChanges = 32;
inline constexpr int kPassageBlockBytes = 64;

inline constexpr std::uint8_t kCellBase = 0x02;
inline constexpr std::uint8_t kCellHazard = 0x04;
inline constexpr std::uint8_t kCellNoMount = 0x08;
inline constexpr std::uint8_t kCellOwnedBySide0 = 0x10;
inline constexpr std::uint8_t kCellOwnedBySide1 = 0x20;
inline constexpr std::uint8_t kCellHazardActive = 0x40;

// Sub-cell bytes: bit 7 blocked, bit 6 taken by a unit, bits 0..5 the terrain code.
struct FieldCell {
  std::uint32_t waypoints;  // game address of the cell's list in the layouts image
  std::int8_t subCells[kSubCellsPerCell];
  std::uint8_t waypointCount;
  std::uint8_t units[2];    // per side
  std::uint8_t members[2];  // per side
  std::uint8_t flags;
  std::uint8_t layoutEdges;  // bit d: the edge in direction d is closed by the layout
  std::uint8_t edges;        // bit d: closed by a passage
  std::uint8_t passableCount;
  std::uint8_t markedCount;
};
static_assert(sizeof(FieldCell) == 40);

// A waypoint as the layouts file stores it: hundreds of world units.
struct FieldWaypoint {
  std::int16_t x, z;
};
static_assert(sizeof(FieldWaypoint) == 4);

// [cx x 32 + cz]; null where no cell exists.
extern FieldCell* g_FieldGrid[kFieldGridSize * kFieldGridSize];

// --- life
// Reads both files of the map and builds the grid (cells from the battle arena). A file that
// does not hold what it announces, a map outside 0..57 or a full arena leaves no grid, prints
// one line naming the file and returns false.
bool LoadFieldGrid(int map);
void FreeFieldGrid();
// FreeFieldGrid, and the variant, passage list, exclusion rectangles and bases forgotten.
void ResetFieldGrid();
int GetFieldLayoutVariantMask(int map);  // 0 outside 0..57

// --- cells
FieldCell* GetFieldCell(const std::uint8_t cell[2]);
bool IsCellOnGrid(const std::uint8_t cell[2]);
int GetCellOwnerFlags(const std::uint8_t cell[2]);
int IsCellOwnedBy(const std::uint8_t cell[2], int side);
void SetCellOwner(const std::uint8_t cell[2], int side);
void ClearCellOwner(const std::uint8_t cell[2]);
int IsHazardCell(const std::uint8_t cell[2]);
int IsNoMountCell(float x, float z);
bool IsBaseCellOrOffGrid(const float point[2]);

// --- bases, in cell order, at most 16
void CollectBases();
int GetBaseCount();
std::uint8_t* GetBaseCellPtr(int i);
int GetBaseOwner(int i);  // 0 none, 1 side 0, 2 side 1

void EnableHazards();
void DisableHazards();

// --- counts; the changes skip the players' units and player 2's bodyguard unit
void AddUnitToCellCounts(const UnitRecord* unit, const std::uint8_t cell[2]);
void RemoveUnitFromCellCounts(const UnitRecord* unit, const std::uint8_t cell[2]);
void SubCellMembers(const UnitRecord* unit, const std::uint8_t cell[2], int n);
// side 0 or 1, or 2 for both (units summed modulo 256).
int GetCellUnitCount(int side, const std::uint8_t cell[2]);
int GetCellMemberCount(int side, const std::uint8_t cell[2]);
int GetCellPassableCount(const std::uint8_t cell[2]);
int GetCellMarkedCount(const std::uint8_t cell[2]);
void ForEachUnitInCell(const std::uint8_t cell[2], int side,
                       const std::function<void(UnitRecord*)>& fn);

// --- sub-cells
int GetSubCellByte(const float point[2]);  // 0x80 for no cell
bool IsPointPassable(const float point[2]);
bool IsSubCellPassable(const std::uint8_t cell[2], int i);
bool IsSubCellPassableAt(int sx, int sz);
int IsSubCellMarked(const std::uint8_t cell[2], int i);
// Neither looks at the bit first: marking twice counts twice.
void MarkSubCell(int sx, int sz);
void UnmarkSubCell(int sx, int sz);
void MarkUnitPositionSubCell(const UnitRecord* unit);
void UnmarkUnitPositionSubCell(const UnitRecord* unit);
void MarkUnitDestinationSubCell(const UnitRecord* unit);
void UnmarkUnitDestinationSubCell(const UnitRecord* unit);

// --- edges between neighbouring cells
int IsLayoutEdgeClosedDir(const std::uint8_t cell[2], int d);
bool IsLayoutEdgeClosed(const std::uint8_t a[2], const std::uint8_t b[2]);
bool IsEdgeClosed(const std::uint8_t a[2], const std::uint8_t b[2]);
void CloseEdge(const std::uint8_t a[2], const std::uint8_t b[2], bool log);
void OpenEdge(const std::uint8_t a[2], const std::uint8_t b[2], bool log);
void CloseGridPassage(int ax, int az, int bx, int bz);
void OpenGridPassage(int ax, int az, int bx, int bz);

// --- the passage change list (kept across a suspend)
void ClearPassageChanges();
// Lists the change, or takes it off the list when it is listed.
void LogPassageChange(const std::uint8_t a[2], const std::uint8_t b[2]);
int GetPassageChangeCount();
std::uint16_t GetPassageChange(int i);
void SavePassageChanges(std::uint8_t block[kPassageBlockBytes]);
// Entries up to the first zero; one that names no neighbour pair inside the grid is skipped.
void LoadPassageChanges(const std::uint8_t block[kPassageBlockBytes]);
// Each listed edge toggled, unlogged (entries on missing cells are skipped).
void ReplayPassageChanges();

// --- waypoints: the first of the cell's that is neither of the cursor's two and that no wall
// hides from the point; 1 when found (out, and the cursor takes it).
int FindReachableWaypoint(const float point[2], const std::uint8_t cell[2], std::uint32_t cursor[2],
                          float out[2]);
int FindReachableWaypointFromBrain(CharacterBrain* brain, const std::uint8_t cell[2],
                                   std::uint32_t cursor[2], float out[2]);

// --- layout variants
int GetFieldLayoutVariant();
void SetFieldLayoutVariant(int v);
void ApplyFieldLayoutVariant(int v);

// --- terrain
void ApplyTerrainVariant(int t);
void RecodeTerrainRect(int x0, int z0, int x1, int z1, int from, int to);

// --- exclusion rectangles (stage gimmicks)
void AddExclusionRect(int kind);
void RemoveExclusionRect(int kind);
bool IsInExclusionRect(int sx, int sz);
// A world point (x, z) in an active exclusion rectangle: no fighter standing there is attacked.
bool IsInNoAttackArea(const float point[2]);

// --- ground kinds for footsteps and ambience
int GetGroundKindAt(const float point[2]);
int GetGroundKindAtPlayer(int p);  // at the player's brain; 0 without one
int GetGroundKindAtCamera();       // at the event camera
