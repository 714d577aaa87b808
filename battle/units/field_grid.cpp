/*
 * Turns a map's two data files into a 32 x 32 array of cell pointers and answers questions about
 * ground, occupancy, edges and waypoints from it. LoadFieldGrid drives the build: BuildCells
 * checks and fills the cells, then the layout variant, bases, terrain recodes, passage changes and
 * hazards are laid on top in that order. Cells are battle arena memory, while waypoints, layout
 * edge blocks and route tables stay inside the layouts image, so that image must outlive their
 * use. Queries go through Cell and SubCell, which turn off-grid or missing positions into null.
 * The variant and the passage list survive FreeFieldGrid and are applied again by the next load.
 */
#include "battle/units/field_grid.h"

#include <cstring>

#include "battle/stage/collision_queries.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/grid_directions.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/units/area_routes.h"
#include "battle/units/guard_orders.h"
#include "battle/units/unit_ai.h"
#include "core/battle_arena.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/cameras.h"

FieldCell* g_FieldGrid[kFieldGridSize * kFieldGridSize];

namespace {

constexpr int kCells = kFieldGridSize * kFieldGridSize;
// 160 sub-cells along each axis. Terrain and exclusion rectangles below use this scale, not cells.
constexpr int kSubCellSpan = kFieldGridSize * 5;
constexpr int kMaxVariants = 32;
constexpr int kEventCamera = 4;

// Each mask is a power of two minus one, so v & mask reaches every variant from 0 to mask. Map 0
// has mask 7 and therefore 8 variants; map 43 has 31, which fills kMaxVariants exactly.
constexpr int kVariantMasks[kFieldMaps] = {
    7, 0, 0, 1, 1, 0, 3,  0, 3, 0,  1, 0, 0, 7, 1,  0, 0,  0,  0, 0, 1, 0, 0, 3, 1, 0, 0, 1, 3,
    0, 3, 0, 1, 3, 3, 15, 3, 1, 15, 0, 0, 0, 0, 31, 1, 15, 15, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Terrain recodes by terrain variant t: in the rectangle, code from[t] becomes to[t]; -1 none.
struct TerrainRecode {
  int map;
  // Sub-cell coordinates, both ends included.
  int x0, z0, x1, z1;
  int from[4];
  int to[4];
};
// A pair of variants swaps codes back and forth: on map 12, variant 0 turns 5 into 0 and variant 1
// turns 0 into 5. Map 17 has two rectangles, so bit 0 of t decides the first and bit 1 the second;
// t = 2 gives 5 to 0 in the first and 0 to 11 in the second.
constexpr TerrainRecode kTerrainRecodes[] = {
    {12, 45, 60, 54, 64, {5, 0, -1, -1}, {0, 5, -1, -1}},
    {15, 50, 30, 69, 39, {5, 0, -1, -1}, {0, 5, -1, -1}},
    {17, 10, 50, 24, 59, {5, 0, 5, 0}, {0, 5, 0, 5}},
    {17, 45, 50, 64, 64, {11, 11, 0, 0}, {0, 0, 11, 11}},
    {28, 24, 12, 43, 52, {1, 2, -1, -1}, {2, 1, -1, -1}},
    {30, 24, 12, 43, 52, {1, 2, -1, -1}, {2, 1, -1, -1}},
    {29, 20, 20, 44, 44, {11, 0, -1, -1}, {0, 11, -1, -1}},
};

// Inclusive sub-cell bounds. Since x0 == 0 marks a free slot in GridState, a rectangle in the
// exclusion table must start at x 1 or higher, as the one for map 43 does.
struct Rect {
  int x0, z0, x1, z1;
  bool operator==(const Rect&) const = default;
};
struct ExclusionEntry {
  int map;
  int kind;  // 0: every kind
  Rect rect;
};
// FindExclusion takes the first match, so a kind 0 entry placed before others of the same map
// would hide them.
constexpr ExclusionEntry kExclusions[] = {
    {0, 0, {25, 45, 44, 59}},    {8, 1, {60, 40, 74, 49}},  {8, 2, {30, 65, 49, 79}},
    {13, 0, {5, 65, 19, 79}},    {26, 0, {55, 25, 79, 69}}, {31, 0, {20, 20, 44, 44}},
    {35, 1, {25, 55, 29, 64}},   {35, 2, {25, 20, 29, 39}}, {36, 1, {40, 35, 49, 44}},
    {36, 2, {25, 40, 44, 64}},   {36, 3, {25, 45, 64, 64}}, {36, 4, {25, 10, 54, 39}},
    {36, 5, {25, 20, 49, 54}},   {38, 1, {50, 50, 59, 59}}, {38, 2, {85, 35, 94, 49}},
    {41, 1, {15, 25, 24, 29}},   {41, 2, {55, 35, 69, 49}}, {43, 0, {1, 0, 29, 34}},
    {46, 0, {15, 105, 34, 119}},
};

// Indexed by the terrain code in the low six bits of a sub-cell: code 5 gives kind 9, code 11
// gives kind 15.
constexpr int kGroundKinds[12] = {0, 1, 2, 3, 4, 9, 10, 11, 12, 14, 17, 15};
// Does not occur in the table above, so a result of 5 can only come from an exclusion rectangle.
constexpr int kExclusionGroundKind = 5;

struct GridState {
  int map = -1;
  std::uint8_t* layouts = nullptr;  // kept while the battle runs
  // Edge blocks and route tables are borrowed pointers into layouts; they must be dropped whenever
  // that image is freed.
  const std::uint8_t* edgeBlocks[kMaxVariants] = {};
  std::uint8_t* routeTables[kMaxVariants] = {};
  std::uint32_t routeBytes[kMaxVariants] = {};
  int variant = 0;
  std::uint8_t bases[kMaxFieldBases][2] = {};
  int baseCount = 0;
  std::uint16_t passages[kMaxPassageChanges] = {};
  int passageCount = 0;
  Rect exclusion[2] = {};  // x0 == 0: free
};
GridState g;

// For maps 50 and 51 the layouts file is read as edge blocks only, with no route block after each
// one.
bool HasRouteTables(int map) { return map != 50 && map != 51; }

// World coordinate to a cell or sub-cell coordinate, truncated; -1 for what no grid holds.
int Coord(float v, double scale) {
  const double s = static_cast<double>(v) * scale;
  // Written as a negated range test so that NaN fails too; the bound also keeps the conversion to
  // int defined.
  if (!(s > -1e6 && s < 1e6)) return -1;
  return static_cast<int>(s);
}

FieldCell* Cell(int cx, int cz) {
  if (cx < 0 || cz < 0 || cx >= kFieldGridSize || cz >= kFieldGridSize) return nullptr;
  // x is the major index: cell (3, 5) is entry 3 * 32 + 5 = 101. Null means either off the grid or
  // no ground there.
  return g_FieldGrid[cx * kFieldGridSize + cz];
}

std::int8_t* SubCell(int sx, int sz) {
  if (sx < 0 || sz < 0 || sx >= kSubCellSpan || sz >= kSubCellSpan) return nullptr;
  FieldCell* c = Cell(sx / 5, sz / 5);
  // Sub-cell (17, 42) lies in cell (3, 8) at index 2 * 5 + 2 = 12. The negative check above
  // matters because division would round -1 to cell 0.
  return c ? &c->subCells[(sx % 5) * 5 + sz % 5] : nullptr;
}

std::int8_t* SubCellAt(const float p[2]) { return SubCell(Coord(p[0], 0.001), Coord(p[1], 0.001)); }

// Used by adding and removing alike, so a unit left out on entry is left out on exit as long as
// its answer does not change in between.
bool SkipsCounts(const UnitRecord* u) { return IsPlayerUnit(u) || GetGuardUnitPlayer(u) == 1; }

// The direction from a to b when they are neighbouring cells on the grid, else -1.
int NeighbourDirection(const std::uint8_t a[2], const std::uint8_t b[2]) {
  // Cell bytes can hold up to 255, for instance from a narrowed -1, so the range is checked before
  // any direction is worked out.
  if (a[0] >= kFieldGridSize || a[1] >= kFieldGridSize || b[0] >= kFieldGridSize ||
      b[1] >= kFieldGridSize)
    return -1;
  const int dx = b[0] - a[0], dz = b[1] - a[1];
  if (dx < -1 || dx > 1 || dz < -1 || dz > 1 || (dx == 0 && dz == 0)) return -1;
  return GridDirectionCode(a[0], a[1], b[0], b[1]);
}

// Here z is the major part, unlike the g_FieldGrid index: cell (3, 5) has key 163. This puts x in
// bits 0..4 and z in bits 5..9 of a passage entry.
int Key(const std::uint8_t c[2]) { return c[0] + kFieldGridSize * c[1]; }

// The two cells an entry names; false when the neighbour falls off the grid.
bool DecodePassage(std::uint16_t e, std::uint8_t a[2], std::uint8_t b[2]) {
  // An entry uses 13 bits; anything set above them cannot have come from LogPassageChange.
  if (e >> 13) return false;
  // Example: 2211 is 163 + (2 << 10), so it names cell (3, 5) and direction 2.
  const int x = e & 31, z = (e >> 5) & 31, d = (e >> 10) & 7;
  const int bx = x + kGridDirectionDx[d], bz = z + kGridDirectionDz[d];
  if (bx < 0 || bz < 0 || bx >= kFieldGridSize || bz >= kFieldGridSize) return false;
  a[0] = static_cast<std::uint8_t>(x);
  a[1] = static_cast<std::uint8_t>(z);
  b[0] = static_cast<std::uint8_t>(bx);
  b[1] = static_cast<std::uint8_t>(bz);
  return true;
}

// A chain of blocks (u32 size, 12 bytes not read, the data) after a 16-byte header.
class BlockReader {
 public:
  // The reader does not own the image, and the blocks it hands out point into it.
  BlockReader(std::uint8_t* image, std::uint32_t bytes) : image_(image), bytes_(bytes) {}
  bool Next(std::uint8_t** data, std::uint32_t* size) {
    // The first test guards the unsigned subtraction, which would wrap for a file shorter than its
    // own header.
    if (at_ > bytes_ || bytes_ - at_ < 16) return false;
    const std::uint32_t n = ReadLe32(image_ + at_);
    // Compared by subtraction because at_ + 16 + n could overflow with a damaged size.
    if (n > bytes_ - at_ - 16) return false;
    *data = image_ + at_ + 16;
    *size = n;
    // Blocks follow each other without padding: a first block of 1024 bytes starts at 16, has its
    // data at 32 and is followed by the next block at 1056.
    at_ += 16 + n;
    return true;
  }

 private:
  std::uint8_t* image_;
  std::uint32_t bytes_;
  std::uint32_t at_ = 16;
};

void ClearCells() {
  // Only the pointers are dropped; the cells themselves belong to the battle arena.
  for (FieldCell*& c : g_FieldGrid) c = nullptr;
}

void ForgetLayouts() {
  // The per-variant pointers below aim into this image, so they are cleared together with it.
  if (g.layouts) FreeGameMemory(g.layouts);
  g.layouts = nullptr;
  for (int v = 0; v < kMaxVariants; ++v) {
    g.edgeBlocks[v] = nullptr;
    g.routeTables[v] = nullptr;
    g.routeBytes[v] = 0;
  }
}

enum class GridFault { kNone, kGridFile, kLayoutsFile, kArenaFull };

// Builds the cells from both images.
GridFault BuildCells(int map, std::uint8_t* grid, std::uint32_t gridBytes, std::uint8_t* layouts,
                     std::uint32_t layoutsBytes) {
  // The grid file holds waypoint counts, edges, sub-cells and flags, in that order. Counts cover
  // all 1024 positions; the other three are packed, with one record per existing cell.
  BlockReader gr(grid, gridBytes);
  std::uint8_t* counts;
  std::uint8_t* edges;
  std::uint8_t* subCells;
  std::uint8_t* flags;
  std::uint32_t countsSize, edgesSize, subCellsSize, flagsSize;
  if (!gr.Next(&counts, &countsSize) || countsSize < kCells) return GridFault::kGridFile;
  std::uint32_t cells = 0, waypoints = 0;
  for (int k = 0; k < kCells; ++k) {
    // A position exists as a cell exactly when its waypoint count is not zero.
    cells += counts[k] != 0;
    waypoints += counts[k];
  }
  if (!gr.Next(&edges, &edgesSize) || edgesSize < cells) return GridFault::kGridFile;
  // Division rounds down, so an incomplete last record of 25 bytes does not count.
  if (!gr.Next(&subCells, &subCellsSize) || subCellsSize / kSubCellsPerCell < cells)
    return GridFault::kGridFile;
  if (!gr.Next(&flags, &flagsSize) || flagsSize < cells) return GridFault::kGridFile;

  BlockReader lr(layouts, layoutsBytes);
  std::uint8_t* lists;
  std::uint32_t listsSize;
  // Each waypoint takes 4 bytes, and all cells share one consecutive list.
  if (!lr.Next(&lists, &listsSize) || listsSize / 4 < waypoints) return GridFault::kLayoutsFile;
  // The bound is inclusive because the mask is also the highest variant number. Every variant has
  // an edge block, followed by a route block where the map has them.
  for (int v = 0; v <= kVariantMasks[map]; ++v) {
    std::uint8_t* block;
    std::uint32_t size;
    if (!lr.Next(&block, &size) || size < cells) return GridFault::kLayoutsFile;
    g.edgeBlocks[v] = block;
    if (!HasRouteTables(map)) continue;
    if (!lr.Next(&block, &size)) return GridFault::kLayoutsFile;
    g.routeTables[v] = block;
    g.routeBytes[v] = size;
  }

  // n indexes the packed records and waypoint the shared list. With counts 3, 0, 2 the second
  // existing cell uses record 1 and its list starts at entry 3, byte 12.
  std::uint32_t n = 0, waypoint = 0;
  for (int k = 0; k < kCells; ++k) {
    if (!counts[k]) continue;
    // Zeroed memory gives the unit, member and mark counts their start values; layoutEdges is
    // filled in later by ApplyFieldLayoutVariant.
    auto* c = static_cast<FieldCell*>(AllocZeroedFromBattleArena(sizeof(FieldCell)));
    if (!c) return GridFault::kArenaFull;
    // Points into the layouts image instead of copying, which is one reason the image is kept.
    c->waypoints = GameAddress(lists + 4 * waypoint);
    c->waypointCount = counts[k];
    waypoint += counts[k];
    c->flags = flags[n];
    c->edges = edges[n];
    std::memcpy(c->subCells, subCells + kSubCellsPerCell * n, kSubCellsPerCell);
    // The blocked bit is the sign bit, so a non-negative byte is passable. RecodeTerrainRect
    // preserves that bit, which keeps this count valid.
    for (std::int8_t s : c->subCells) c->passableCount += s >= 0;
    g_FieldGrid[k] = c;
    ++n;
  }
  return GridFault::kNone;
}

void PrepareLayoutVariants() {
  if (!HasRouteTables(g.map)) return;
  // Each variant's edges are put into the cells before its route table is relocated. The cells are
  // left with the last variant's edges, so ApplyFieldLayoutVariant has to follow.
  for (int v = 0; v <= kVariantMasks[g.map]; ++v) {
    int n = 0;
    for (FieldCell* c : g_FieldGrid)
      if (c) c->layoutEdges = g.edgeBlocks[v][n++];
    RelocateAreaRoutes(g.routeTables[v], g.routeBytes[v]);
  }
}

const ExclusionEntry* FindExclusion(int kind) {
  for (const ExclusionEntry& e : kExclusions)
    if (e.map == g.map && (e.kind == 0 || e.kind == kind)) return &e;
  return nullptr;
}

}  // namespace

int GetFieldLayoutVariantMask(int map) {
  return map >= 0 && map < kFieldMaps ? kVariantMasks[map] : 0;
}

bool LoadFieldGrid(int map) {
  // Done before the map check, so a rejected map also leaves no old grid behind.
  FreeFieldGrid();
  if (map < 0 || map >= kFieldMaps) {
    DebugLog("Field grid: no grid for map %d\n", map);
    return false;
  }
  // The files of a map sit in steps of three: map 12 has its grid at 295 + 36 = 331 and its
  // layouts at 332.
  const std::uint32_t layoutsIndex = kFieldLayoutsFileFirst + 3 * static_cast<std::uint32_t>(map);
  const std::uint32_t gridIndex = kFieldGridFileFirst + 3 * static_cast<std::uint32_t>(map);
  auto* layouts = static_cast<std::uint8_t*>(LoadFileById(layoutsIndex));
  auto* grid = static_cast<std::uint8_t*>(LoadFileById(gridIndex));
  // Set before building, because the steps after BuildCells read g.map and the failure path frees
  // the image through g.layouts.
  g.map = map;
  g.layouts = layouts;
  GridFault fault = !layouts ? GridFault::kLayoutsFile
                    : !grid  ? GridFault::kGridFile
                             : GridFault::kNone;
  if (fault == GridFault::kNone)
    fault =
        BuildCells(map, grid, GetFileSizeById(gridIndex), layouts, GetFileSizeById(layoutsIndex));
  if (fault != GridFault::kNone) {
    // A full arena is reported under the grid file's name.
    const std::uint32_t file = fault == GridFault::kLayoutsFile ? layoutsIndex : gridIndex;
    DebugLog("Field grid: %s %s, no grid for map %d\n", GetMediaFileName(file),
             fault == GridFault::kArenaFull ? "does not fit the battle arena"
                                            : "cannot be read or is damaged",
             map);
    // BuildCells may have placed some cells before failing, and their waypoints lead into the
    // layouts image about to be freed.
    ClearCells();
    ForgetLayouts();
    if (grid) FreeGameMemory(grid);
    return false;
  }
  PrepareLayoutVariants();
  // The variant chosen earlier through SetFieldLayoutVariant takes effect here.
  ApplyFieldLayoutVariant(g.variant);
  // Everything needed from the grid image has been copied into the cells by now.
  FreeGameMemory(grid);
  CollectBases();
  // The terrain variant is remembered only as two bits in g_UnitAiFlags, so it is put together
  // again for each load.
  ApplyTerrainVariant((g_UnitAiFlags & kUnitAiTerrainBit0 ? 1 : 0) +
                      (g_UnitAiFlags & kUnitAiTerrainBit1 ? 2 : 0));
  // Replay toggles edges, so it must run once, on edges fresh from the file.
  ReplayPassageChanges();
  if (g_UnitAiFlags & kUnitAiHazards) EnableHazards();
  g.exclusion[0] = g.exclusion[1] = Rect{};
  return true;
}

void FreeFieldGrid() {
  // The routes in use come from a table in the layouts image, so they are reset before that image
  // is freed.
  ResetAreaRoutes();
  ClearCells();
  ForgetLayouts();
  g.baseCount = 0;
}

void ResetFieldGrid() {
  FreeFieldGrid();
  // Overwrites the layouts pointer without freeing it, which is why FreeFieldGrid has to run
  // first.
  g = GridState{};
}

// --- cells

FieldCell* GetFieldCell(const std::uint8_t cell[2]) { return Cell(cell[0], cell[1]); }
bool IsCellOnGrid(const std::uint8_t cell[2]) { return GetFieldCell(cell) != nullptr; }

int GetCellOwnerFlags(const std::uint8_t cell[2]) {
  const FieldCell* c = GetFieldCell(cell);
  return c ? c->flags & (kCellOwnedBySide0 | kCellOwnedBySide1) : 0;
}
int IsCellOwnedBy(const std::uint8_t cell[2], int side) {
  // Gives the owner bit itself, 0x10 or 0x20, not 1. Any side other than 0 is treated as side 1.
  return GetCellOwnerFlags(cell) & (side == 0 ? kCellOwnedBySide0 : kCellOwnedBySide1);
}
void SetCellOwner(const std::uint8_t cell[2], int side) {
  // Both owner bits are cleared before one is set, so a cell has at most one owner after this
  // call.
  if (FieldCell* c = GetFieldCell(cell))
    c->flags = static_cast<std::uint8_t>((c->flags & ~(kCellOwnedBySide0 | kCellOwnedBySide1)) |
                                         (side == 0 ? kCellOwnedBySide0 : kCellOwnedBySide1));
}
void ClearCellOwner(const std::uint8_t cell[2]) {
  if (FieldCell* c = GetFieldCell(cell))
    c->flags = static_cast<std::uint8_t>(c->flags & ~(kCellOwnedBySide0 | kCellOwnedBySide1));
}
int IsHazardCell(const std::uint8_t cell[2]) {
  const FieldCell* c = GetFieldCell(cell);
  return c ? c->flags & kCellHazardActive : 0;
}
int IsNoMountCell(float x, float z) {
  // 0.0002 is one cell per 5000 world units: 12300 gives 2.46, hence cell 2.
  const FieldCell* c = Cell(Coord(x, 0.0002), Coord(z, 0.0002));
  return c ? c->flags & kCellNoMount : 0;
}
bool IsBaseCellOrOffGrid(const float point[2]) {
  const FieldCell* c = Cell(Coord(point[0], 0.0002), Coord(point[1], 0.0002));
  // Unlike the other cell queries, a missing cell answers true here.
  return !c || (c->flags & kCellBase);
}

// --- bases

void CollectBases() {
  g.baseCount = 0;
  // Scans in index order and stops at 16 bases; index 101 unpacks to cell (3, 5).
  for (int k = 0; k < kCells && g.baseCount < kMaxFieldBases; ++k)
    if (g_FieldGrid[k] && (g_FieldGrid[k]->flags & kCellBase)) {
      g.bases[g.baseCount][0] = static_cast<std::uint8_t>(k / kFieldGridSize);
      g.bases[g.baseCount][1] = static_cast<std::uint8_t>(k % kFieldGridSize);
      ++g.baseCount;
    }
}
int GetBaseCount() { return g.baseCount; }
std::uint8_t* GetBaseCellPtr(int i) { return i >= 0 && i < g.baseCount ? g.bases[i] : nullptr; }
int GetBaseOwner(int i) {
  const std::uint8_t* cell = GetBaseCellPtr(i);
  const FieldCell* c = cell ? GetFieldCell(cell) : nullptr;
  // Extracts bits 4 and 5: flags 0x22, a base owned by side 1, give 34 / 16 = 2.
  return c ? (c->flags / 16) % 4 : 0;
}

void EnableHazards() {
  // The global flag is kept so that a later LoadFieldGrid switches the hazards on again.
  // kCellHazard marks where a hazard can be; kCellHazardActive says that it is on.
  g_UnitAiFlags |= kUnitAiHazards;
  for (FieldCell* c : g_FieldGrid)
    if (c && (c->flags & kCellHazard)) c->flags |= kCellHazardActive;
}
void DisableHazards() {
  g_UnitAiFlags &= ~kUnitAiHazards;
  for (FieldCell* c : g_FieldGrid)
    if (c) c->flags = static_cast<std::uint8_t>(c->flags & ~kCellHazardActive);
}

// --- counts

void AddUnitToCellCounts(const UnitRecord* unit, const std::uint8_t cell[2]) {
  FieldCell* c = GetFieldCell(cell);
  if (!c || SkipsCounts(unit)) return;
  const int s = unit->side & 1;
  ++c->units[s];
  // The total is a byte and wraps modulo 256.
  c->members[s] = static_cast<std::uint8_t>(c->members[s] + unit->memberCount);
}
void RemoveUnitFromCellCounts(const UnitRecord* unit, const std::uint8_t cell[2]) {
  FieldCell* c = GetFieldCell(cell);
  if (!c || SkipsCounts(unit)) return;
  const int s = unit->side & 1;
  --c->units[s];
  // Balances only if memberCount now equals what was added less what SubCellMembers took: 20 on
  // entry, 3 subtracted, 17 on exit.
  c->members[s] = static_cast<std::uint8_t>(c->members[s] - unit->memberCount);
}
void SubCellMembers(const UnitRecord* unit, const std::uint8_t cell[2], int n) {
  FieldCell* c = GetFieldCell(cell);
  if (!c || SkipsCounts(unit)) return;
  const int s = unit->side & 1;
  c->members[s] = static_cast<std::uint8_t>(c->members[s] - n);
}
int GetCellUnitCount(int side, const std::uint8_t cell[2]) {
  const FieldCell* c = GetFieldCell(cell);
  if (!c) return 0;
  // Sums wrap like a byte: 200 + 100 gives 44. The member sum below is not wrapped.
  if (side == 2) return (c->units[0] + c->units[1]) & 0xFF;
  return side == 0 || side == 1 ? c->units[side] : 0;
}
int GetCellMemberCount(int side, const std::uint8_t cell[2]) {
  const FieldCell* c = GetFieldCell(cell);
  if (!c) return 0;
  if (side == 2) return c->members[0] + c->members[1];
  return side == 0 || side == 1 ? c->members[side] : 0;
}
int GetCellPassableCount(const std::uint8_t cell[2]) {
  const FieldCell* c = GetFieldCell(cell);
  return c ? c->passableCount : 0;
}
int GetCellMarkedCount(const std::uint8_t cell[2]) {
  const FieldCell* c = GetFieldCell(cell);
  return c ? c->markedCount : 0;
}
void ForEachUnitInCell(const std::uint8_t cell[2], int side,
                       const std::function<void(UnitRecord*)>& fn) {
  // Walks the side's unit table instead of the cell's counts, so it also reaches units that the
  // counts skip. The table size is read again on each pass.
  for (int i = 0; i < GetPlacementUnitCount(side); ++i) {
    UnitRecord* u = GetUnitRecord(side, i);
    if (u && u->cell[0] == cell[0] && u->cell[1] == cell[1]) fn(u);
  }
}

// --- sub-cells

int GetSubCellByte(const float point[2]) {
  const std::int8_t* s = SubCellAt(point);
  // Converted to unsigned so that a blocked byte reads as 0x80 or more instead of a negative
  // number. Off the grid it reads as blocked with terrain code 0.
  return s ? static_cast<std::uint8_t>(*s) : 0x80;
}
// Tests only the blocked bit; a sub-cell taken by a unit still counts as passable.
bool IsPointPassable(const float point[2]) { return !(GetSubCellByte(point) & 0x80); }
bool IsSubCellPassable(const std::uint8_t cell[2], int i) {
  const FieldCell* c = GetFieldCell(cell);
  return c && i >= 0 && i < kSubCellsPerCell && c->subCells[i] >= 0;
}
bool IsSubCellPassableAt(int sx, int sz) {
  const std::int8_t* s = SubCell(sx, sz);
  return s && *s >= 0;
}
int IsSubCellMarked(const std::uint8_t cell[2], int i) {
  const FieldCell* c = GetFieldCell(cell);
  // i runs as (x % 5) * 5 + z % 5 within the cell; the answer is 0x40 or 0.
  return c && i >= 0 && i < kSubCellsPerCell ? c->subCells[i] & 0x40 : 0;
}
void MarkSubCell(int sx, int sz) {
  std::int8_t* s = SubCell(sx, sz);
  if (!s) return;
  ++Cell(sx / 5, sz / 5)->markedCount;
  *s = static_cast<std::int8_t>(*s | 0x40);
}
void UnmarkSubCell(int sx, int sz) {
  std::int8_t* s = SubCell(sx, sz);
  if (!s) return;
  --Cell(sx / 5, sz / 5)->markedCount;
  *s = static_cast<std::int8_t>(*s & ~0x40);
}
void MarkUnitPositionSubCell(const UnitRecord* unit) {
  if (!SkipsCounts(unit))
    MarkSubCell(Coord(unit->position[0], 0.001), Coord(unit->position[1], 0.001));
}
void UnmarkUnitPositionSubCell(const UnitRecord* unit) {
  // Works from the unit's present position, so it must run before the position changes, or a
  // different sub-cell is unmarked. The same holds for the destination below.
  if (!SkipsCounts(unit))
    UnmarkSubCell(Coord(unit->position[0], 0.001), Coord(unit->position[1], 0.001));
}
void MarkUnitDestinationSubCell(const UnitRecord* unit) {
  if (!SkipsCounts(unit))
    MarkSubCell(Coord(unit->destination[0], 0.001), Coord(unit->destination[1], 0.001));
}
void UnmarkUnitDestinationSubCell(const UnitRecord* unit) {
  if (!SkipsCounts(unit))
    UnmarkSubCell(Coord(unit->destination[0], 0.001), Coord(unit->destination[1], 0.001));
}

// --- edges

int IsLayoutEdgeClosedDir(const std::uint8_t cell[2], int d) {
  const FieldCell* c = GetFieldCell(cell);
  return c && d >= 0 && d < kGridDirections ? c->layoutEdges & (1 << d) : 0;
}
bool IsLayoutEdgeClosed(const std::uint8_t a[2], const std::uint8_t b[2]) {
  const int d = NeighbourDirection(a, b);
  const FieldCell* c = GetFieldCell(a);
  // Only the bit on a's side is read, so the order of the two cells matters.
  return d >= 0 && c && (c->layoutEdges & (1 << d));
}
bool IsEdgeClosed(const std::uint8_t a[2], const std::uint8_t b[2]) {
  const int d = NeighbourDirection(a, b);
  const FieldCell* c = GetFieldCell(a);
  // Passage edges have their own byte, so switching the layout variant leaves them alone.
  return d >= 0 && c && (c->edges & (1 << d));
}
void CloseEdge(const std::uint8_t a[2], const std::uint8_t b[2], bool log) {
  const int d = NeighbourDirection(a, b);
  FieldCell* ca = GetFieldCell(a);
  FieldCell* cb = GetFieldCell(b);
  // Closing an already closed edge must stop here: LogPassageChange toggles, so a second call
  // would strike the change off the list.
  if (d < 0 || !ca || !cb || (ca->edges & (1 << d))) return;
  ca->edges = static_cast<std::uint8_t>(ca->edges | (1 << d));
  // The neighbour gets the bit for the opposite direction, so the edge is closed from both sides.
  cb->edges = static_cast<std::uint8_t>(cb->edges | (1 << NeighbourDirection(b, a)));
  if (log) LogPassageChange(a, b);
}
void OpenEdge(const std::uint8_t a[2], const std::uint8_t b[2], bool log) {
  const int d = NeighbourDirection(a, b);
  FieldCell* ca = GetFieldCell(a);
  FieldCell* cb = GetFieldCell(b);
  // Same guard as in CloseEdge, for an edge that is already open.
  if (d < 0 || !ca || !cb || !(ca->edges & (1 << d))) return;
  ca->edges = static_cast<std::uint8_t>(ca->edges & ~(1 << d));
  cb->edges = static_cast<std::uint8_t>(cb->edges & ~(1 << NeighbourDirection(b, a)));
  if (log) LogPassageChange(a, b);
}
void CloseGridPassage(int ax, int az, int bx, int bz) {
  // A coordinate of -1 narrows to 255, which NeighbourDirection rejects, so nothing changes.
  const std::uint8_t a[2] = {static_cast<std::uint8_t>(ax), static_cast<std::uint8_t>(az)};
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(bx), static_cast<std::uint8_t>(bz)};
  CloseEdge(a, b, true);
}
void OpenGridPassage(int ax, int az, int bx, int bz) {
  const std::uint8_t a[2] = {static_cast<std::uint8_t>(ax), static_cast<std::uint8_t>(az)};
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(bx), static_cast<std::uint8_t>(bz)};
  OpenEdge(a, b, true);
}

// --- passage changes

void ClearPassageChanges() { g.passageCount = 0; }

void LogPassageChange(const std::uint8_t a[2], const std::uint8_t b[2]) {
  // Ordering by key gives one entry per edge whichever way round it is named: (3, 6)-(3, 5) is
  // stored from (3, 5), key 163, not from key 195.
  const std::uint8_t* low = Key(a) < Key(b) ? a : b;
  const std::uint8_t* high = low == a ? b : a;
  const int d = NeighbourDirection(low, high);
  if (d < 0) return;
  const auto entry = static_cast<std::uint16_t>(Key(low) | d << 10);
  for (int i = 0; i < g.passageCount; ++i)
    if (g.passages[i] == entry) {
      // A second change restores the edge to its state in the file, so the entry goes. The last
      // entry fills the gap; order does not matter because each edge is listed at most once.
      g.passages[i] = g.passages[--g.passageCount];
      return;
    }
  // The edge has already changed on the grid by now, but it will not be replayed after a reload.
  if (g.passageCount == kMaxPassageChanges) {
    DebugLog("Field grid: passage list full, change of (%d, %d)-(%d, %d) not kept\n", low[0],
             low[1], high[0], high[1]);
    return;
  }
  g.passages[g.passageCount++] = entry;
}

int GetPassageChangeCount() { return g.passageCount; }
std::uint16_t GetPassageChange(int i) { return i >= 0 && i < g.passageCount ? g.passages[i] : 0; }

void SavePassageChanges(std::uint8_t block[kPassageBlockBytes]) {
  // The zero fill ends the list for LoadPassageChanges; 32 entries of two bytes, low byte first,
  // fill the 64 bytes with no terminator.
  std::memset(block, 0, kPassageBlockBytes);
  for (int i = 0; i < g.passageCount; ++i) {
    block[2 * i] = static_cast<std::uint8_t>(g.passages[i]);
    block[2 * i + 1] = static_cast<std::uint8_t>(g.passages[i] >> 8);
  }
}

void LoadPassageChanges(const std::uint8_t block[kPassageBlockBytes]) {
  g.passageCount = 0;
  for (int i = 0; i < kMaxPassageChanges; ++i) {
    const std::uint16_t e = ReadLe16(block + 2 * i);
    if (e == 0) break;
    std::uint8_t a[2], b[2];
    if (DecodePassage(e, a, b)) g.passages[g.passageCount++] = e;
  }
}

void ReplayPassageChanges() {
  for (int i = 0; i < g.passageCount; ++i) {
    std::uint8_t a[2], b[2];
    if (!DecodePassage(g.passages[i], a, b)) continue;
    // The list records which edges differ from the file, not whether they are open, so the current
    // state decides. Logging is off because it would remove the entries during the walk.
    if (IsEdgeClosed(a, b))
      OpenEdge(a, b, false);
    else
      CloseEdge(a, b, false);
  }
}

// --- waypoints

int FindReachableWaypoint(const float point[2], const std::uint8_t cell[2], std::uint32_t cursor[2],
                          float out[2]) {
  const FieldCell* c = GetFieldCell(cell);
  if (!c) return 0;
  const Vec4 from = {point[0], 0, point[1], 0};
  for (int i = 0; i < c->waypointCount; ++i) {
    const std::uint32_t address = c->waypoints + 4 * static_cast<std::uint32_t>(i);
    // The cursor holds the last two waypoints given out, which keeps a walker from turning
    // straight back. A cell whose waypoints are both in the cursor yields 0.
    if (address == cursor[0] || address == cursor[1]) continue;
    const auto* stored = static_cast<const std::uint8_t*>(GameAddressToPointer(address, 4));
    if (!stored) return 0;
    const auto w = ReadLeField<FieldWaypoint>(stored);
    // Stored 37 becomes 3700 world units. The wall test runs between points at height 0.
    const Vec4 to = {w.x * 100.0f, 0, w.z * 100.0f, 0};
    if (IsSegmentBlockedByWalls(from, to)) continue;
    out[0] = to.x;
    out[1] = to.z;
    // The older entry drops out, so that waypoint can be chosen again on the next call.
    cursor[1] = cursor[0];
    cursor[0] = address;
    return 1;
  }
  return 0;
}

int FindReachableWaypointFromBrain(CharacterBrain* brain, const std::uint8_t cell[2],
                                   std::uint32_t cursor[2], float out[2]) {
  return FindReachableWaypoint(brain->position, cell, cursor, out);
}

// --- layout variants

int GetFieldLayoutVariant() { return g.variant; }

// Only records the choice, masked for the current map; cells and routes change when
// ApplyFieldLayoutVariant runs.
void SetFieldLayoutVariant(int v) { g.variant = v & GetFieldLayoutVariantMask(GetCurrentMapId()); }

void ApplyFieldLayoutVariant(int v) {
  // Masking keeps the index valid: with mask 3, v = 5 selects variant 1.
  g.variant = v & GetFieldLayoutVariantMask(g.map);
  // Null while no layouts are loaded. The block has one byte per existing cell, in the same order
  // in which BuildCells numbered them.
  if (const std::uint8_t* block = g.edgeBlocks[g.variant]) {
    int n = 0;
    for (FieldCell* c : g_FieldGrid)
      if (c) c->layoutEdges = block[n++];
  }
  if (HasRouteTables(g.map) && g.routeTables[g.variant])
    UseAreaRoutes(g.routeTables[g.variant], g.routeBytes[g.variant]);
  StartRouteRefresh();
  SetRadarLayoutVariant(g.variant);
}

// --- terrain

void ApplyTerrainVariant(int t) {
  // The choice is stored in the flags even without a matching recode, so LoadFieldGrid can apply
  // it again.
  g_UnitAiFlags &= ~(kUnitAiTerrainBit0 | kUnitAiTerrainBit1);
  if (t & 1) g_UnitAiFlags |= kUnitAiTerrainBit0;
  if (t & 2) g_UnitAiFlags |= kUnitAiTerrainBit1;
  if (t < 0 || t > 3) return;
  for (const TerrainRecode& r : kTerrainRecodes)
    if (r.map == g.map && r.from[t] >= 0)
      RecodeTerrainRect(r.x0, r.z0, r.x1, r.z1, r.from[t], r.to[t]);
}

void RecodeTerrainRect(int x0, int z0, int x1, int z1, int from, int to) {
  for (int sx = x0; sx <= x1; ++sx)
    for (int sz = z0; sz <= z1; ++sz) {
      std::int8_t* s = SubCell(sx, sz);
      // The blocked and taken bits stay as they are: a taken sub-cell 0x45 recoded from 5 to 0
      // becomes 0x40.
      if (s && (*s & 0x3F) == from) *s = static_cast<std::int8_t>((*s & 0xC0) | (to & 0x3F));
    }
}

// --- exclusion rectangles

void AddExclusionRect(int kind) {
  const ExclusionEntry* e = FindExclusion(kind);
  if (!e) return;
  // There are two slots; with both in use the request is dropped. Adding the same rectangle twice
  // takes both.
  for (Rect& slot : g.exclusion)
    if (slot.x0 == 0) {
      slot = e->rect;
      return;
    }
}

void RemoveExclusionRect(int kind) {
  const ExclusionEntry* e = FindExclusion(kind);
  if (!e) return;
  // Frees one matching slot per call, so a rectangle added twice needs two removals.
  for (Rect& slot : g.exclusion)
    if (slot.x0 != 0 && slot == e->rect) {
      slot = Rect{};
      return;
    }
}

bool IsInExclusionRect(int sx, int sz) {
  for (const Rect& r : g.exclusion)
    if (r.x0 != 0 && sx >= r.x0 && sx <= r.x1 && sz >= r.z0 && sz <= r.z1) return true;
  return false;
}

bool IsInNoAttackArea(const float point[2]) {
  return IsInExclusionRect(Coord(point[0], 0.001), Coord(point[1], 0.001));
}

// --- ground kinds

int GetGroundKindAt(const float point[2]) {
  // Checked first, so an active exclusion rectangle overrides the terrain under it.
  if (IsInNoAttackArea(point)) return kExclusionGroundKind;
  const int code = GetSubCellByte(point) & 0x3F;
  // Codes 12 to 63 have no table entry and give kind 0, as does a point off the grid.
  return code < 12 ? kGroundKinds[code] : 0;
}

int GetGroundKindAtPlayer(int p) {
  const CharacterBrain* brain = GetPlayerBrain(p);
  return brain ? GetGroundKindAt(brain->position) : 0;
}

int GetGroundKindAtCamera() {
  // The eye's height is ignored; the ground straight below it is what counts.
  const float at[2] = {g_Cameras[kEventCamera].eye.x, g_Cameras[kEventCamera].eye.z};
  return GetGroundKindAt(at);
}
