/*
 * Loads small made-up maps through LoadFieldGrid and checks the grid's answers about passability,
 * edges, bases, hazards, terrain codes, unit counts and waypoints. Most tests go through the
 * fixture: it resets the arena and the grid, writes a map's two files, loads them, and at the end
 * checks that the main heap is whole again. State is shared through globals, chiefly g_FieldGrid,
 * the passage list and g_UnitAiFlags; the last two also shape the next load, so some tests set
 * them and load again. Later tests damage the file images or fill the arena, and a refused load
 * must leave no cells and no heap use behind.
 */
#include "battle/units/field_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/grid_directions.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_table.h"
#include "battle/units/area_route_test_table.h"
#include "battle/units/area_routes.h"
#include "battle/units/field_grid_test_files.h"
#include "battle/units/guard_orders.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_test_fixture.h"
#include "battle/units/units_battle_state.h"
#include "core/battle_arena.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"
#include "render/cameras.h"

namespace {

using field_grid_testing::At;
using field_grid_testing::Bytes;
using field_grid_testing::PlainMap;
using field_grid_testing::TestCell;
using field_grid_testing::TestMap;
using ::testing::HasSubstr;

// Sorts by the same key that indexes g_FieldGrid, x first and then z: (2, 7) has key 71 and so
// comes before (15, 1) with key 481.
std::vector<TestCell> Cells(std::vector<TestCell> cells) {
  std::sort(cells.begin(), cells.end(), [](const TestCell& a, const TestCell& b) {
    return a.cx * 32 + a.cz < b.cx * 32 + b.cz;
  });
  return cells;
}

class FieldGrid : public UnitTestFixture {
 protected:
  void SetUp() override {
    UnitTestFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    ResetUnitsBattleState();
    ResetBattleArena();
    ResetFieldGrid();
  }
  // The order matters: a loaded grid still owns its layouts image on the main heap, so the grid
  // goes first and the heap is measured after it.
  void TearDown() override {
    ResetFieldGrid();
    files.reset();
    ExpectHeapGivenBack("both images given back");
    ResetUnitsBattleState();
    ResetBattleArena();
    UnitTestFixture::TearDown();
  }
  bool Load(const TestMap& m, int map = 0) {
    files = std::make_unique<field_grid_testing::TestFieldGridFiles>(map);
    files->Write(m);
    ClearStandIns();
    return LoadFieldGrid(map);
  }
  // Null where the map has no cell, and without a range check, so ask only for cells the test's
  // map has. The index is x * 32 + z, so (5, 9) is 169; passage entries pack a cell the other way
  // round, as x + 32 * z.
  FieldCell* CellAt(int cx, int cz) { return g_FieldGrid[cx * 32 + cz]; }

  // Kept until TearDown, so that a test can call LoadFieldGrid again for the same map and read the
  // same files.
  std::unique_ptr<field_grid_testing::TestFieldGridFiles> files;
};

// kB touches the other three: kA at -x, kC at +x and kD at +z. kA and kC are two apart.
const std::uint8_t kA[2] = {2, 2};
const std::uint8_t kB[2] = {3, 2};
const std::uint8_t kC[2] = {4, 2};
const std::uint8_t kD[2] = {3, 3};

TEST_F(FieldGrid, CellsComeFromTheBlocksInCellOrder) {
  TestCell a = At(0, 0);
  a.waypoints = {{10, 20}, {30, 40}};
  a.subCells[3] = static_cast<std::int8_t>(0x80);
  a.subCells[7] = static_cast<std::int8_t>(0xC1);  // blocked and taken
  a.subCells[9] = 0x45;                            // taken, code 5: passable
  a.flags = 0x02;
  a.edges = 0x04;
  TestCell b = At(5, 9);
  b.waypoints = {{1, 2}, {3, 4}, {5, 6}};
  b.flags = 0x0C;
  b.subCells[24] = 11;
  ASSERT_TRUE(Load(PlainMap({a, b}, 7)));

  const std::uint8_t ca[2] = {0, 0}, cb[2] = {5, 9}, none[2] = {1, 1}, off[2] = {32, 0};
  EXPECT_TRUE(IsCellOnGrid(ca));
  EXPECT_TRUE(IsCellOnGrid(cb));
  EXPECT_FALSE(IsCellOnGrid(none));
  EXPECT_FALSE(IsCellOnGrid(off));
  // Bit 0x80 alone blocks a sub-cell. Of the 25, numbers 3 and 7 have it, which leaves 23; number
  // 9 has only the taken bit 0x40 and still counts as passable.
  EXPECT_EQ(GetCellPassableCount(ca), 23);
  EXPECT_EQ(GetCellPassableCount(cb), 25);
  EXPECT_EQ(GetCellPassableCount(none), 0);
  EXPECT_EQ(CellAt(0, 0)->flags, 0x02);
  EXPECT_EQ(CellAt(0, 0)->edges, 0x04);
  EXPECT_EQ(CellAt(5, 9)->flags, 0x0C);
  EXPECT_EQ(CellAt(5, 9)->subCells[24], 11);
  EXPECT_EQ(CellAt(0, 0)->waypointCount, 2);
  EXPECT_EQ(CellAt(5, 9)->waypointCount, 3);
  // The lists follow each other: b's starts two waypoints after a's.
  EXPECT_EQ(CellAt(5, 9)->waypoints, CellAt(0, 0)->waypoints + 8);
  // The cell's waypoints are stored in hundreds: b's first, (1, 2), comes out as (100, 200). The
  // point asked from is the middle of cell (5, 9), 5 * 5000 + 2500 and 9 * 5000 + 2500.
  std::uint32_t cursor[2] = {};
  float out[2];
  ASSERT_EQ(FindReachableWaypoint(std::array<float, 2>{27500, 47500}.data(), cb, cursor, out), 1);
  EXPECT_FLOAT_EQ(out[0], 100);
  EXPECT_FLOAT_EQ(out[1], 200);
  // Flag 0x02 makes a base, and only a has it. b's 0x0C is the no-mount bit 0x08 together with the
  // hazard bit 0x04.
  EXPECT_EQ(GetBaseCount(), 1);
  EXPECT_EQ(IsNoMountCell(26000, 46000), 0x08);
  EXPECT_EQ(IsHazardCell(cb), 0) << "hazard cells burn only once hazards are on";

  // The grid image is gone, the layouts image stays until the grid is freed.
  EXPECT_LT(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree);
  FreeFieldGrid();
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree);
  EXPECT_FALSE(IsCellOnGrid(ca));
}

TEST_F(FieldGrid, LayoutVariantsHandOnTheirEdgesAndRouteTables) {
  // Variant v's route table has one area, the cell (v, 0).
  TestMap m = PlainMap({At(1, 1), At(1, 2)}, 7);
  for (int v = 0; v < 8; ++v) {
    area_route_testing::TestRoutes r;
    r.areas.resize(1);
    r.nextHop = {-1};
    r.SetArea(v, 0, v, 0, 0);
    m.routeTables[static_cast<std::size_t>(v)] = area_route_testing::RouteTableImage(r);
  }
  ASSERT_TRUE(Load(m));
  // Each table knows a different cell, so the cell that answers area 0 instead of -1 tells which
  // variant's table is in use.
  const auto areaOfVariantCell = [](int v) {
    const std::uint8_t c[2] = {static_cast<std::uint8_t>(v), 0};
    return GetCellArea(c);
  };
  EXPECT_EQ(areaOfVariantCell(0), 0) << "variant 0's table in use";
  EXPECT_EQ(areaOfVariantCell(1), -1);
  EXPECT_EQ(CellAt(1, 1)->layoutEdges, 0);

  ClearStandIns();
  // Zeroed first, so that the 8 found below can only come from applying the variant.
  g_RouteRefreshCountdown = 0;
  ApplyFieldLayoutVariant(9);  // mask 7 on map 0
  // The variant is masked with the map's mask: 9 & 7 is 1.
  EXPECT_EQ(GetFieldLayoutVariant(), 1);
  EXPECT_EQ(CellAt(1, 1)->layoutEdges, 1);
  EXPECT_EQ(CellAt(1, 2)->layoutEdges, 1);
  EXPECT_EQ(g_RouteRefreshCountdown, 8) << "the units step their routes again";
  g_RouteRefreshCountdown = 0;
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(areaOfVariantCell(1), 0);
  EXPECT_EQ(areaOfVariantCell(0), -1);
  const std::uint8_t a[2] = {1, 1}, b[2] = {1, 2}, up[2] = {1, 0};
  // Layout edge bit d closes direction d. The test reads the first cell's bits alone: the map has
  // no cell (1, 0), yet the edge toward it counts as closed.
  EXPECT_EQ(IsLayoutEdgeClosedDir(a, 0), 1);
  EXPECT_TRUE(IsLayoutEdgeClosed(a, up)) << "direction 0";
  EXPECT_FALSE(IsLayoutEdgeClosed(a, b)) << "direction 4";

  // Choosing a variant only records it.
  SetCurrentMapId(0);
  ClearStandIns();
  SetFieldLayoutVariant(13);
  // 13 & 7 is 5, but the cells keep variant 1's edges until a variant is applied.
  EXPECT_EQ(GetFieldLayoutVariant(), 5);
  EXPECT_EQ(CellAt(1, 1)->layoutEdges, 1);
  EXPECT_TRUE(StandInCalls().empty());
  FreeFieldGrid();
  EXPECT_FALSE(HasAreaRoutes()) << "the tables go with the layouts image";
}

TEST_F(FieldGrid, MapsWithoutRouteTablesLoadTheirEdgesAlone) {
  TestMap m = PlainMap({At(3, 3)}, 0, false);
  // With mask 0 variant 0 is the only one. Its byte for the first cell, closing directions 0 and
  // 7, must reach the cell unchanged although no route table comes with it.
  m.variantEdges[0][0] = 0x81;
  ASSERT_TRUE(Load(m, 50));
  EXPECT_EQ(CellAt(3, 3)->layoutEdges, 0x81);
  EXPECT_FALSE(HasAreaRoutes());
}

TEST_F(FieldGrid, EdgesOnlyJoinNeighbours) {
  ASSERT_TRUE(Load(PlainMap({At(2, 2), At(3, 2), At(4, 2), At(3, 3)}, 7)));
  // Every bit is set, so a false answer below can only come from the neighbour check. That check
  // is needed because direction codes use signs alone: kA to kC gives code 2, just like kA to kB.
  CellAt(2, 2)->edges = CellAt(4, 2)->edges = 0xFF;
  CellAt(2, 2)->layoutEdges = 0xFF;
  EXPECT_FALSE(IsEdgeClosed(kA, kC)) << "two apart";
  EXPECT_FALSE(IsLayoutEdgeClosed(kA, kC));
  EXPECT_FALSE(IsEdgeClosed(kA, kA));
  EXPECT_TRUE(IsLayoutEdgeClosed(kA, kB));
  EXPECT_EQ(IsLayoutEdgeClosedDir(kA, 2), 0x04);
  CellAt(2, 2)->edges = CellAt(4, 2)->edges = 0;

  // A passage is closed from both sides, with opposite directions four apart: bit 2 in (2, 2) and
  // bit 6 in (3, 2). Both must change together, or the answer would depend on which cell is asked
  // first.
  CloseGridPassage(2, 2, 3, 2);
  EXPECT_EQ(CellAt(2, 2)->edges, 1 << 2);
  EXPECT_EQ(CellAt(3, 2)->edges, 1 << 6);
  EXPECT_TRUE(IsEdgeClosed(kA, kB));
  EXPECT_TRUE(IsEdgeClosed(kB, kA));
  CloseEdge(kB, kD, false);
  EXPECT_EQ(CellAt(3, 2)->edges, (1 << 6) | (1 << 4));
  EXPECT_EQ(CellAt(3, 3)->edges, 1 << 0);
  // The one entry is CloseGridPassage's. CloseEdge with false as its last argument moves the edge
  // without logging it.
  EXPECT_EQ(GetPassageChangeCount(), 1);
  OpenEdge(kD, kB, false);
  EXPECT_EQ(CellAt(3, 3)->edges, 0);
  EXPECT_FALSE(IsEdgeClosed(kB, kD));
  const std::uint8_t none[2] = {2, 3};
  // When either cell is missing nothing changes, not even the side that exists.
  CloseEdge(kA, none, true);  // no cell there
  EXPECT_EQ(CellAt(2, 2)->edges, 1 << 2);
}

TEST_F(FieldGrid, PassageChangesAreLoggedSavedAndReplayed) {
  ASSERT_TRUE(Load(PlainMap({At(2, 2), At(3, 2), At(4, 2), At(3, 3)}, 7)));
  CloseGridPassage(2, 2, 3, 2);
  EXPECT_EQ(GetPassageChangeCount(), 1);
  // An entry holds x in bits 0 to 4, z in bits 5 to 9 and the direction from bit 10 up: 2 + 64 +
  // 2048 = 2114.
  EXPECT_EQ(GetPassageChange(0), (2 + 32 * 2) | 2 << 10);
  CloseGridPassage(2, 2, 3, 2);  // already closed: nothing
  EXPECT_EQ(GetPassageChangeCount(), 1);
  CloseGridPassage(4, 2, 3, 3);  // logged from the lower-keyed cell, (4, 2), toward (3, 3)
  // In entry order (4, 2) is 68 and (3, 3) is 99, so the edge is stored from (4, 2) whichever end
  // is named first. In g_FieldGrid's order (3, 3) would come first.
  EXPECT_EQ(GetPassageChange(1), (4 + 32 * 2) | 5 << 10);
  // The same edge logged twice leaves the list as it was.
  LogPassageChange(kB, kD);
  // Named from its other end the edge packs to the same entry, and the second log takes out what
  // the first put in. The list therefore holds just the edges changed an odd number of times,
  // which is what a toggling replay needs.
  LogPassageChange(kD, kB);
  EXPECT_EQ(GetPassageChangeCount(), 2);
  EXPECT_EQ(GetPassageChange(1), (4 + 32 * 2) | 5 << 10);

  std::uint8_t block[kPassageBlockBytes];
  // Filled with a non-zero byte, so that the zeros expected after the two entries must have been
  // written by SavePassageChanges.
  std::memset(block, 0xEE, sizeof block);
  SavePassageChanges(block);
  EXPECT_EQ(block[0] | block[1] << 8, GetPassageChange(0));
  EXPECT_EQ(block[2] | block[3] << 8, GetPassageChange(1));
  EXPECT_TRUE(std::all_of(block + 4, block + 64, [](std::uint8_t b) { return b == 0; }));
  ClearPassageChanges();
  LoadPassageChanges(block);
  ASSERT_EQ(GetPassageChangeCount(), 2);
  std::uint8_t again[kPassageBlockBytes];
  SavePassageChanges(again);
  EXPECT_EQ(std::memcmp(block, again, sizeof block), 0);

  // Replaying toggles each listed edge without logging.
  const std::uint8_t e[2] = {4, 2};
  // Both edges are closed here, so one replay opens them and the next closes them again. A replay
  // is therefore right only once on a freshly built grid; a second would undo the changes.
  ReplayPassageChanges();
  EXPECT_FALSE(IsEdgeClosed(kA, kB));
  EXPECT_FALSE(IsEdgeClosed(e, kD));
  ReplayPassageChanges();
  EXPECT_TRUE(IsEdgeClosed(kA, kB));
  EXPECT_TRUE(IsEdgeClosed(kD, e));
  EXPECT_EQ(GetPassageChangeCount(), 2);

  // A resumed grid is built with the saved list replayed.
  ClearPassageChanges();
  // The list lives apart from the grid and survives FreeFieldGrid. The files themselves have both
  // edges open, so finding them closed after the load shows that the load did the replay.
  LoadPassageChanges(block);
  FreeFieldGrid();
  ASSERT_TRUE(LoadFieldGrid(0));
  EXPECT_TRUE(IsEdgeClosed(kA, kB));
  EXPECT_TRUE(IsEdgeClosed(e, kD));
}

TEST_F(FieldGrid, SavedPassagesMustNameNeighboursOnTheGrid) {
  ASSERT_TRUE(Load(PlainMap({At(2, 2), At(3, 2), At(31, 0)}, 7)));
  // Writes one entry in the saved form, two bytes with the low byte first.
  auto put = [](std::uint8_t* b, int i, int v) {
    b[2 * i] = static_cast<std::uint8_t>(v);
    b[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  // Slot 4 stays zero and ends the list, so slot 5 is not read although its entry is well formed.
  // Zero can serve as the end mark because it would mean (0, 0) toward direction 0, which leaves
  // the grid.
  std::uint8_t block[kPassageBlockBytes] = {};
  put(block, 0, 31 | 2 << 10);              // (31, 0) toward x = 32: off the grid
  put(block, 1, (2 + 32 * 2) | 1 << 13);    // a bit no entry carries
  put(block, 2, (2 + 32 * 2) | 2 << 10);    // (2, 2)-(3, 2)
  put(block, 3, (10 + 32 * 10) | 2 << 10);  // inside the grid, but no cells there
  put(block, 5, (3 + 32 * 2) | 2 << 10);    // after the first zero
  LoadPassageChanges(block);
  // Slots 0 and 1 are dropped and the rest move up, so slot 2's entry becomes number 0. Slot 3 is
  // kept as well: loading checks the grid's bounds, not whether cells exist, and the replay passes
  // over missing cells.
  ASSERT_EQ(GetPassageChangeCount(), 2);
  EXPECT_EQ(GetPassageChange(0), (2 + 32 * 2) | 2 << 10);
  ReplayPassageChanges();
  EXPECT_TRUE(IsEdgeClosed(kA, kB));
  EXPECT_EQ(CellAt(31, 0)->edges, 0);
}

TEST_F(FieldGrid, AFullPassageListStillMovesTheEdge) {
  ASSERT_TRUE(Load(PlainMap({At(2, 2), At(3, 2)}, 7)));
  for (int i = 0; i < kMaxPassageChanges; ++i) {
    // Each i gives a different cell and so a different edge; a repeated edge would cancel itself
    // and the list would never fill. Logging works although the map has no cells there.
    const std::uint8_t a[2] = {static_cast<std::uint8_t>(10 + i % 16),
                               static_cast<std::uint8_t>(10 + i / 16)};
    const std::uint8_t b[2] = {a[0], static_cast<std::uint8_t>(a[1] + 5)};
    const std::uint8_t c[2] = {a[0], static_cast<std::uint8_t>(a[1] + 1)};
    LogPassageChange(a, b);  // not neighbours: not listed
    LogPassageChange(a, c);
  }
  ASSERT_EQ(GetPassageChangeCount(), kMaxPassageChanges);
  platform::testing::CaptureDebugOutput();
  // With no room left the edge still closes in both cells and a message is put out, but the change
  // is not listed and so would not be in a saved block.
  CloseGridPassage(2, 2, 3, 2);
  const std::string out = platform::testing::GetCapturedDebugOutput();
  EXPECT_THAT(out, HasSubstr("passage list full"));
  EXPECT_TRUE(IsEdgeClosed(kA, kB));
  EXPECT_EQ(GetPassageChangeCount(), kMaxPassageChanges);
}

TEST_F(FieldGrid, OffTheGridIsBlockedAndCountsNothing) {
  ASSERT_TRUE(Load(PlainMap({At(0, 0)}, 7)));
  // 160000 is 32 * 5000, the first coordinate past the grid, and (7000, 100) lies in cell (1, 0),
  // which this map lacks. 1e30 does not fit an int, and converting such a float is undefined in
  // C++, so the range has to be checked before the conversion.
  for (const auto& p : std::vector<std::array<float, 2>>{
           {-6000, 100}, {100, 160000}, {7000, 100}, {1e30f, 0}, {0, -1e30f}}) {
    EXPECT_EQ(GetSubCellByte(p.data()), 0x80) << p[0] << " " << p[1];
    EXPECT_FALSE(IsPointPassable(p.data()));
    EXPECT_TRUE(IsBaseCellOrOffGrid(p.data()));
    EXPECT_EQ(IsNoMountCell(p[0], p[1]), 0);
    EXPECT_EQ(GetGroundKindAt(p.data()), 0);
  }
  const float on[2] = {100, 100};
  EXPECT_TRUE(IsPointPassable(on));
  EXPECT_FALSE(IsBaseCellOrOffGrid(on));
  const std::uint8_t none[2] = {1, 0};
  UnitRecord* u = GetUnitRecord(0, 0);
  u->memberCount = 5;
  AddUnitToCellCounts(u, none);
  EXPECT_EQ(GetCellUnitCount(0, none), 0);
  EXPECT_EQ(GetCellMarkedCount(none), 0);
  // Takes sub-cell coordinates over the whole map: x = 5 is the first sub-cell of the missing cell
  // (1, 0), so there is nothing to mark.
  MarkSubCell(5, 0);
  EXPECT_FALSE(IsSubCellPassableAt(5, 0));
  EXPECT_FALSE(IsSubCellPassable(none, 0));
}

TEST_F(FieldGrid, MarkingTwiceCountsTwice) {
  TestCell c = At(1, 2);
  c.subCells[7] = 3;
  ASSERT_TRUE(Load(PlainMap({c}, 7)));
  const std::uint8_t cell[2] = {1, 2};
  MarkSubCell(5 + 1, 10 + 2);  // index 1 x 5 + 2 = 7
  MarkSubCell(6, 12);
  // The count goes up with each mark while the bit 0x40 is merely set, giving 0x40 | 3 = 0x43. One
  // unmark then clears the bit although the count is still 1, so the two need not agree.
  EXPECT_EQ(GetCellMarkedCount(cell), 2);
  EXPECT_EQ(IsSubCellMarked(cell, 7), 0x40);
  EXPECT_EQ(CellAt(1, 2)->subCells[7], 0x43);
  UnmarkSubCell(6, 12);
  EXPECT_EQ(GetCellMarkedCount(cell), 1);
  EXPECT_EQ(IsSubCellMarked(cell, 7), 0);
  EXPECT_TRUE(IsSubCellPassable(cell, 7));
  EXPECT_FALSE(IsSubCellPassable(cell, 25));

  // A unit marks where it stands, or where it goes.
  UnitRecord* u = GetUnitRecord(1, 3);
  // 1000 units make a sub-cell: the position falls in (6, 12), number 7 of the cell, and the
  // destination in (9, 14), which is 4 * 5 + 4 = 24.
  u->position[0] = 6500;
  u->position[1] = 12500;
  u->destination[0] = 9999;
  u->destination[1] = 14999;
  MarkUnitPositionSubCell(u);
  MarkUnitDestinationSubCell(u);
  EXPECT_EQ(IsSubCellMarked(cell, 7), 0x40);
  EXPECT_EQ(IsSubCellMarked(cell, 24), 0x40);
  UnmarkUnitDestinationSubCell(u);
  EXPECT_EQ(IsSubCellMarked(cell, 24), 0);
  // The players' own units leave no mark.
  SetPlayerUnit(0, u);
  // Skipped for a player's unit, so the mark made above, before u was one, stays.
  UnmarkUnitPositionSubCell(u);
  EXPECT_EQ(IsSubCellMarked(cell, 7), 0x40);
}

TEST_F(FieldGrid, BasesInCellOrderWithTheirOwners) {
  std::vector<TestCell> cells;
  for (int k = 0; k < 18; ++k) {
    // Two rows that do not overlap, (k, 7) for most k and (20 - k / 3, 1) for every third, with
    // the second running downwards, so the cells start out of cell order.
    TestCell c = At(k % 3 == 0 ? 20 - k / 3 : k, k % 3 == 0 ? 1 : 7);
    c.flags = k == 17 ? 0 : 0x02;
    cells.push_back(c);
  }
  cells[1].flags = 0x12;
  cells[2].flags = 0x22;
  cells[4].flags = 0x32;
  const std::vector<TestCell> sorted = Cells(cells);
  ASSERT_TRUE(Load(PlainMap(sorted, 7)));
  // 17 of the 18 cells are bases, more than the table takes. The list is filled in cell order and
  // stops when full; with 16 places it is (20, 1), the last by key, that is left out.
  ASSERT_EQ(GetBaseCount(), kMaxFieldBases);
  int last = -1;
  for (int i = 0; i < GetBaseCount(); ++i) {
    const std::uint8_t* b = GetBaseCellPtr(i);
    EXPECT_GT(b[0] * 32 + b[1], last);
    last = b[0] * 32 + b[1];
    const FieldCell* c = CellAt(b[0], b[1]);
    EXPECT_EQ(GetBaseOwner(i), (c->flags >> 4) & 3);
  }
  EXPECT_EQ(GetBaseCellPtr(16), nullptr);
  // An index past the list answers 0, the same as a base without an owner.
  EXPECT_EQ(GetBaseOwner(16), 0);
  const std::uint8_t b1[2] = {1, 7};
  EXPECT_EQ(GetCellOwnerFlags(b1), 0x10);
  // Side s owns the cell by bit 0x10 << s, and the answer is that bit, not 1.
  EXPECT_EQ(IsCellOwnedBy(b1, 0), 0x10);
  EXPECT_EQ(IsCellOwnedBy(b1, 1), 0);
  SetCellOwner(b1, 1);
  // The old owner's bit is replaced, not joined: 0x12 becomes 0x22 and not 0x32, and the base bit
  // 0x02 stays.
  EXPECT_EQ(CellAt(1, 7)->flags, 0x22);
  ClearCellOwner(b1);
  EXPECT_EQ(CellAt(1, 7)->flags, 0x02);
}

TEST_F(FieldGrid, HazardsBurnOnlyWhileOn) {
  TestCell hot = At(4, 4);
  hot.flags = 0x04;
  ASSERT_TRUE(Load(PlainMap({At(4, 3), hot}, 7)));
  const std::uint8_t h[2] = {4, 4}, cold[2] = {4, 3};
  EXPECT_EQ(IsHazardCell(h), 0);
  EnableHazards();
  EXPECT_EQ(g_UnitAiFlags & kUnitAiHazards, kUnitAiHazards);
  // The answer is a bit of its own, 0x40, not the 0x04 that the map file sets.
  EXPECT_EQ(IsHazardCell(h), 0x40);
  EXPECT_EQ(IsHazardCell(cold), 0);
  DisableHazards();
  EXPECT_EQ(g_UnitAiFlags, 0u);
  EXPECT_EQ(IsHazardCell(h), 0);
  EXPECT_EQ(CellAt(4, 4)->flags, 0x04);
  // A grid built while hazards are on burns from the start.
  g_UnitAiFlags = kUnitAiHazards;
  // Loaded over a grid still in use. TearDown's heap check holds only if the load gives back the
  // earlier layouts image itself.
  ASSERT_TRUE(LoadFieldGrid(0));
  EXPECT_EQ(IsHazardCell(h), 0x40);
}

TEST_F(FieldGrid, TerrainVariantsRecodeTheirRectanglesKeepingTheTopBits) {
  // Map 12: sub-cells (45..54, 60..64) are cells (9, 12) and (10, 12).
  TestCell a = At(9, 12), b = At(10, 12), outside = At(11, 12);
  a.subCells[0] = 0x40;                            // taken, code 0
  a.subCells[1] = static_cast<std::int8_t>(0x80);  // blocked, code 0
  a.subCells[2] = 3;
  b.subCells[24] = 0;
  outside.subCells[0] = 0;
  ASSERT_TRUE(Load(PlainMap({a, b, outside}, 0), 12));
  // Variant 1 turns code 0 into 5 inside the rectangle and leaves other codes, such as the 3,
  // alone. The bits 0x40 and 0x80 stay, so 0x40 becomes 0x45 and 0x80 becomes 0x85.
  ApplyTerrainVariant(1);
  EXPECT_EQ(g_UnitAiFlags, kUnitAiTerrainBit0);
  EXPECT_EQ(CellAt(9, 12)->subCells[0], 0x45);
  // subCells is signed, so without the cast 0x85 would compare as -123.
  EXPECT_EQ(static_cast<std::uint8_t>(CellAt(9, 12)->subCells[1]), 0x85);
  EXPECT_EQ(CellAt(9, 12)->subCells[2], 3);
  EXPECT_EQ(CellAt(10, 12)->subCells[24], 5);
  EXPECT_EQ(CellAt(11, 12)->subCells[0], 0);
  ApplyTerrainVariant(2);  // no rectangle for t = 2 on map 12
  // The two terrain bits hold t itself, so 2 replaces 1 in the flags, while the sub-cells keep the
  // 5 that variant 1 gave them until variant 0 turns it back.
  EXPECT_EQ(g_UnitAiFlags, kUnitAiTerrainBit1);
  EXPECT_EQ(CellAt(10, 12)->subCells[24], 5);
  ApplyTerrainVariant(0);
  EXPECT_EQ(g_UnitAiFlags, 0u);
  EXPECT_EQ(CellAt(9, 12)->subCells[0], 0x40);
  EXPECT_EQ(CellAt(10, 12)->subCells[24], 0);

  // The suspended terrain bits are applied again when the grid is built.
  g_UnitAiFlags = kUnitAiTerrainBit0;
  ASSERT_TRUE(LoadFieldGrid(12));
  EXPECT_EQ(CellAt(10, 12)->subCells[24], 5);
}

TEST_F(FieldGrid, GroundKindsByTerrainCodeAndExclusionRectangles) {
  // Sub-cell (30, 50) is sub-cell 0 of cell (6, 10).
  TestCell c = At(6, 10);
  const int codes[] = {0, 3, 5, 11, 12};
  // Numbers 0, 5, 10, 15 and 20 step in x, so the codes lie at (30, 50) to (34, 50). Numbers 1 and
  // 2 below step in z, to (30, 51) and (30, 52).
  for (int i = 0; i < 5; ++i) c.subCells[i * 5] = static_cast<std::int8_t>(codes[i]);
  c.subCells[1] = static_cast<std::int8_t>(0xC0 | 9);
  c.subCells[2] = 63;
  ASSERT_TRUE(Load(PlainMap({c}, 7)));
  // Asks at the middle of a sub-cell, which is 1000 units wide.
  auto kind = [](int sx, int sz) {
    const float p[2] = {sx * 1000.0f + 500, sz * 1000.0f + 500};
    return GetGroundKindAt(p);
  };
  EXPECT_EQ(kind(30, 50), 0);
  EXPECT_EQ(kind(31, 50), 3);
  EXPECT_EQ(kind(32, 50), 9);
  EXPECT_EQ(kind(33, 50), 15);
  EXPECT_EQ(kind(34, 50), 0) << "codes 12 and up";
  EXPECT_EQ(kind(30, 51), 14) << "the top bits do not count";
  EXPECT_EQ(kind(30, 52), 0);

  AddExclusionRect(3);  // map 0's rectangle serves every kind
  EXPECT_TRUE(IsInExclusionRect(30, 50));
  const float inside[2] = {25000, 59999}, outside[2] = {24999, 50500};
  EXPECT_TRUE(IsInNoAttackArea(inside)) << "its corner sub-cell (25, 59)";
  EXPECT_FALSE(IsInNoAttackArea(outside));
  // Inside an active rectangle the kind is 5 whatever the terrain code: these two sub-cells gave 0
  // and 3 before.
  EXPECT_EQ(kind(30, 50), 5);
  EXPECT_EQ(kind(31, 50), 5);
  AddExclusionRect(1);
  AddExclusionRect(2);  // both slots taken: nothing
  RemoveExclusionRect(1);
  EXPECT_EQ(kind(30, 50), 5) << "the second copy is still there";
  // Removal goes by the rectangle, not by the kind that added it: kind 2 never got a slot, yet on
  // this map it names the same rectangle and frees the last one.
  RemoveExclusionRect(2);
  EXPECT_EQ(kind(30, 50), 0);
  EXPECT_FALSE(IsInExclusionRect(30, 50));

  // The players' brains and the event camera.
  CharacterBrain* brain = GetCharacterBrain(4);
  brain->position[0] = 31500;
  brain->position[1] = 50500;
  SetPlayerBrain(1, brain);
  EXPECT_EQ(GetGroundKindAtPlayer(1), 3);
  EXPECT_EQ(GetGroundKindAtPlayer(0), 0);
  // The cameras are global, so the eye is put back below. Its first and third values are the
  // ground position: (33500, 50500) is sub-cell (33, 50), code 11, kind 15.
  const Vec4 eye = g_Cameras[4].eye;
  g_Cameras[4].eye = {33500, -800, 50500, 1};
  EXPECT_EQ(GetGroundKindAtCamera(), 15);
  g_Cameras[4].eye = eye;
  // The grid is built with both slots free.
  AddExclusionRect(0);
  ASSERT_TRUE(LoadFieldGrid(0));
  EXPECT_FALSE(IsInExclusionRect(30, 50));
}

TEST_F(FieldGrid, CountsSkipThePlayersUnits) {
  ASSERT_TRUE(Load(PlainMap({At(2, 3)}, 7)));
  const std::uint8_t cell[2] = {2, 3};
  UnitRecord* a = GetUnitRecord(0, 3);
  UnitRecord* b = GetUnitRecord(1, 4);
  UnitRecord* mine = GetUnitRecord(0, 0);
  UnitRecord* guard2 = GetUnitRecord(0, 1);
  UnitRecord* guard1 = GetUnitRecord(0, 2);
  a->memberCount = 7;
  b->memberCount = 9;
  mine->memberCount = guard1->memberCount = guard2->memberCount = 4;
  SetPlayerUnit(0, mine);
  SetPlayerGuardUnit(0, guard1);
  SetPlayerGuardUnit(1, guard2);
  for (UnitRecord* u : {a, b, mine, guard1, guard2}) AddUnitToCellCounts(u, cell);
  // Side 0 counts a and guard1, 7 + 4 = 11 members. The player's own unit and the guard set with
  // index 1 are passed over, in adding as in taking away.
  EXPECT_EQ(GetCellUnitCount(0, cell), 2);
  EXPECT_EQ(GetCellMemberCount(0, cell), 11);
  EXPECT_EQ(GetCellUnitCount(1, cell), 1);
  EXPECT_EQ(GetCellMemberCount(1, cell), 9);
  // Side 2 asks for both sides together, 2 + 1 units and 11 + 9 members; a side above that gives
  // 0.
  EXPECT_EQ(GetCellUnitCount(2, cell), 3);
  EXPECT_EQ(GetCellMemberCount(2, cell), 20);
  EXPECT_EQ(GetCellUnitCount(3, cell), 0);
  SubCellMembers(a, cell, 2);
  SubCellMembers(mine, cell, 2);
  EXPECT_EQ(GetCellMemberCount(0, cell), 9);
  RemoveUnitFromCellCounts(b, cell);
  RemoveUnitFromCellCounts(guard2, cell);
  EXPECT_EQ(GetCellUnitCount(1, cell), 0);
  EXPECT_EQ(GetCellMemberCount(1, cell), 0);
  EXPECT_EQ(GetCellUnitCount(0, cell), 2);

  CellAt(2, 3)->units[0] = 200;
  CellAt(2, 3)->units[1] = 100;
  // 200 + 100 = 300 wraps to 44, so the total is exact only while both sides together have fewer
  // than 256 units.
  EXPECT_EQ(GetCellUnitCount(2, cell), 44) << "both sides' units modulo 256";
}

TEST_F(FieldGrid, WaypointsSkipTheCursorsTwoAndWalledOnes) {
  TestCell c = At(1, 1);
  c.waypoints = {{55, 55}, {95, 55}, {95, 95}, {55, 95}};
  ASSERT_TRUE(Load(PlainMap({c}, 7)));
  const std::uint8_t cell[2] = {1, 1}, none[2] = {2, 2};
  const std::uint32_t w0 = CellAt(1, 1)->waypoints;
  const float p[2] = {7600, 7300};
  // Terrain wall tiles (500 x 500) halfway to a waypoint hide it; this one the first.
  stage_testing::PlacedTerrain terrain{stage_testing::FlatTerrain(40, 40, -300.0f)};
  // Only the lowest bit of the flags tells a wall from open ground here; 0x80 is set either way.
  auto wall = [&](int column, int row, bool on) {
    terrain.terrain.At(column, row).groundFlags = on ? 0x81 : 0x80;
  };
  wall(13, 13, true);
  std::uint32_t cursor[2] = {};
  float out[2] = {-1, -1};
  // The cursor carries over from call to call: its first entry is the waypoint handed out last and
  // its second the one before, both as byte offsets, four bytes to a waypoint.
  auto next = [&] {
    EXPECT_EQ(FindReachableWaypoint(p, cell, cursor, out), 1);
    return std::array<float, 2>{out[0], out[1]};
  };
  EXPECT_EQ(next(), (std::array<float, 2>{9500, 5500}));
  EXPECT_EQ(cursor[0], w0 + 4);
  EXPECT_EQ(cursor[1], 0u);
  EXPECT_EQ(next(), (std::array<float, 2>{9500, 9500}));
  EXPECT_EQ(next(), (std::array<float, 2>{5500, 9500}));
  EXPECT_EQ(cursor[0], w0 + 12);
  EXPECT_EQ(cursor[1], w0 + 8);
  // Waypoints 2 and 3 are in the cursor and 0 is behind the wall, which leaves 1. Once the wall is
  // gone the cursor holds 1 and 3, and the search, starting from the top of the list, gives 0.
  EXPECT_EQ(next(), (std::array<float, 2>{9500, 5500}));
  wall(13, 13, false);
  EXPECT_EQ(next(), (std::array<float, 2>{5500, 5500}));

  // From a brain's position; nothing in a missing cell or when every waypoint is hidden.
  CharacterBrain* brain = GetCharacterBrain(9);
  brain->position[0] = p[0];
  brain->position[1] = p[1];
  std::uint32_t fresh[2] = {};
  EXPECT_EQ(FindReachableWaypointFromBrain(brain, cell, fresh, out), 1);
  EXPECT_FLOAT_EQ(out[0], 5500);
  EXPECT_EQ(FindReachableWaypoint(p, none, fresh, out), 0);
  for (auto [column, row] :
       {std::pair{13, 13}, std::pair{17, 12}, std::pair{17, 17}, std::pair{12, 17}})
    wall(column, row, true);
  fresh[0] = fresh[1] = 0;
  // A search that finds nothing must leave the output alone, so the -1 has to survive.
  out[0] = -1;
  EXPECT_EQ(FindReachableWaypoint(p, cell, fresh, out), 0);
  EXPECT_EQ(out[0], -1);
}

// What the loader refuses: each leaves no grid, both images given back and one line naming
// the file.
TEST_F(FieldGrid, DamagedFilesLeaveNoGrid) {
  const TestMap good = PlainMap({At(0, 0), At(1, 1), At(2, 2)}, 7);
  const Bytes grid = field_grid_testing::GridFileImage(good);
  const Bytes layouts = field_grid_testing::LayoutsFileImage(good);
  // Overwrites only a block's stated size, in a copy; the bytes that follow stay as they were.
  auto setSize = [](Bytes b, std::size_t at, std::uint32_t n) {
    std::memcpy(b.data() + at, &n, 4);
    return b;
  };
  // Every block has a 16-byte header that starts with its size. After the 16-byte file header come
  // block 0 with 1024 bytes, block 1 with one byte for each of the 3 cells and block 2 with 3 * 25
  // = 75, so blocks 1 to 3 start at 1056, 1075 and 1166.
  const std::size_t block1 = 16 + 16 + 1024, block2 = block1 + 16 + 3, block3 = block2 + 16 + 75;
  struct Case {
    const char* what;
    Bytes grid, layouts;
    const char* file;
  };
  // The size 0x7FFFFFF0 is so large that adding the block's position leaves the signed 32-bit
  // range. The layouts end with the last variant's edge block, 16 + 3 bytes, and its route table,
  // 16 + 4; the last two cases cut off both or only the table.
  const std::vector<Case> cases = {
      {"empty grid file", {}, layouts, "z00s00.bin"},
      {"header only", Bytes(grid.begin(), grid.begin() + 16), layouts, "z00s00.bin"},
      {"block 0 short", setSize(grid, 16, 1000), layouts, "z00s00.bin"},
      {"block 1 past the file", setSize(grid, block1, 0x7FFFFFF0u), layouts, "z00s00.bin"},
      {"block 1 short of the cells", setSize(grid, block1, 2), layouts, "z00s00.bin"},
      {"block 2 short of the cells", setSize(grid, block2, 74), layouts, "z00s00.bin"},
      {"no block 3", Bytes(grid.begin(), grid.begin() + block3), layouts, "z00s00.bin"},
      {"block 3 cut", Bytes(grid.begin(), grid.end() - 1), layouts, "z00s00.bin"},
      {"waypoints short", grid, setSize(layouts, 16, 8), "z00s00.fci"},
      {"no layouts", grid, {}, "z00s00.fci"},
      {"a variant missing", grid, Bytes(layouts.begin(), layouts.end() - 16 - 4 - 16 - 3),
       "z00s00.fci"},
      {"a route table missing", grid, Bytes(layouts.begin(), layouts.end() - 16 - 4), "z00s00.fci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = std::make_unique<field_grid_testing::TestFieldGridFiles>(0);
    files->WriteImages(c.grid, c.layouts);
    platform::testing::CaptureDebugOutput();
    EXPECT_FALSE(LoadFieldGrid(0));
    const std::string out = platform::testing::GetCapturedDebugOutput();
    EXPECT_THAT(out, HasSubstr(c.file));
    EXPECT_TRUE(std::all_of(std::begin(g_FieldGrid), std::end(g_FieldGrid),
                            [](const FieldCell* p) { return p == nullptr; }));
    const float p[2] = {100, 100};
    EXPECT_EQ(GetSubCellByte(p), 0x80);
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree);
    // Destroyed before the next round, because the assignment above would otherwise build the new
    // files object while the old one still exists.
    files.reset();
  }
  files = std::make_unique<field_grid_testing::TestFieldGridFiles>(0);
  files->WriteImages(grid, layouts);
  // Shows that the refusals above come from the damage and not from the pair itself.
  EXPECT_TRUE(LoadFieldGrid(0)) << "the untouched pair loads";

  // A map outside the table, and an arena too full for the cells.
  platform::testing::CaptureDebugOutput();
  // Valid map numbers are 0 to 57.
  EXPECT_FALSE(LoadFieldGrid(58));
  EXPECT_FALSE(LoadFieldGrid(-1));
  ResetBattleArena();
  // Leaves at most 64 bytes, too few for the map's three cells, so the load fails on memory
  // although its files are good.
  ASSERT_NE(AllocFromBattleArena(kBattleArenaBytes - 64), nullptr);
  EXPECT_FALSE(LoadFieldGrid(0));
  const std::string out = platform::testing::GetCapturedDebugOutput();
  EXPECT_THAT(out, HasSubstr("map 58"));
  EXPECT_THAT(out, HasSubstr("battle arena"));
  // The earlier good load had filled this slot. It must be null now, since the arena it pointed
  // into has been reset.
  EXPECT_EQ(g_FieldGrid[0], nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree);
}

TEST(GridDirections, CodesAndOffsetsAgree) {
  // Codes run round the cell from 0 toward -z, through 2 at +x and 4 at +z to 6 at -x, so the
  // opposite of d is (d + 4) % 8.
  for (int d = 0; d < kGridDirections; ++d)
    EXPECT_EQ(GridDirectionCode(5, 5, 5 + kGridDirectionDx[d], 5 + kGridDirectionDz[d]), d);
  EXPECT_EQ(GridDirectionCode(3, 4, 5, 9), 3) << "signs alone, neighbours or not";
  EXPECT_EQ(GridDirectionCode(7, 7, 7, 7), kSameCellDirection);
}

}  // namespace
