/*
 * Pins down how route tables are prepared and how steps are chosen, with one small three-area
 * table that the cases load as built or change byte by byte. ThreeAreas describes it,
 * RouteTableImage turns it into bytes, and a GameSpaceBlock holds them while UseAreaRoutes and
 * Next run. The fixture fills the grid with zeroed cells, so StepDirection has layout edges to
 * look up. The byte positions in the damaging cases are worked out by hand from the table's start
 * or end, so a change to ThreeAreas means redoing them.
 */
#include "battle/units/area_routes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "battle/units/area_route_test_table.h"
#include "battle/units/field_grid.h"

namespace {

using area_route_testing::Bytes;
using area_route_testing::GameSpaceBlock;
using area_route_testing::Packed;
using area_route_testing::RouteTableImage;
using area_route_testing::TestRoutes;
using Cell = std::array<int, 2>;

// Area 0 is columns 0..9, area 1 columns 10..19, area 2 columns 20..31 (no way to it). Area 0
// leaves into 1 through (9, 3) and (9, 7); area 1 lists no exit back.
TestRoutes ThreeAreas() {
  TestRoutes r;
  r.areas.resize(3);
  r.areas[0].cells = {Packed(0, 0), Packed(1, 0)};
  // The empty record for area 2 comes first, so a search for the exit into area 1 has to pass over
  // it.
  r.areas[0].exits = {{2, {}}, {1, {Packed(9, 3, 2), Packed(9, 7, 2)}}};
  r.areas[1].cells = {Packed(10, 0)};
  // Rows are the area being left, columns the goal's area. Row 1 names 0 as the hop to area 0
  // although area 1 has no exit record, which drives ExitDirection to its -1.
  r.nextHop = {-1, 1, -1, 0, -1, -1, -1, -1, -1};
  r.SetArea(0, 0, 9, 31, 0);
  r.SetArea(10, 0, 19, 31, 1);
  // z stops at 30 here, which leaves (31, 31) as a cell without an area.
  r.SetArea(20, 0, 31, 30, 2);
  return r;
}

class AreaRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Prepared tables are remembered by address, so one left from an earlier test could be
    // mistaken for a new block placed there.
    ResetAreaRoutes();
    std::memset(cells, 0, sizeof cells);
    for (int k = 0; k < kFieldGridSize * kFieldGridSize; ++k) g_FieldGrid[k] = &cells[k];
  }
  void TearDown() override {
    ResetAreaRoutes();
    // The grid points into this fixture's cells, which end with it.
    for (FieldCell*& c : g_FieldGrid) c = nullptr;
  }
  static Cell Next(Cell from, Cell goal) {
    const std::uint8_t f[2] = {static_cast<std::uint8_t>(from[0]),
                               static_cast<std::uint8_t>(from[1])};
    const std::uint8_t g[2] = {static_cast<std::uint8_t>(goal[0]),
                               static_cast<std::uint8_t>(goal[1])};
    // 99 is off the grid, so an answer that was not written fails the comparison.
    std::uint8_t out[2] = {99, 99};
    NextRouteCell(f, g, out);
    return {out[0], out[1]};
  }
  // Bit d closes direction d of one cell. Closures add up within a test, which is how a diagonal
  // and its clockwise neighbour come to be closed together.
  void CloseLayoutEdge(int x, int z, int d) { cells[x * 32 + z].layoutEdges |= 1 << d; }

  FieldCell cells[kFieldGridSize * kFieldGridSize];
};

TEST_F(AreaRoutes, InOneAreaTheStepGoesStraightAndAroundClosedDiagonals) {
  GameSpaceBlock block(RouteTableImage(ThreeAreas()));
  UseAreaRoutes(block.data(), block.size());
  ASSERT_TRUE(HasAreaRoutes());
  EXPECT_EQ(Next({3, 4}, {5, 9}), (Cell{4, 5}));  // direction 3
  CloseLayoutEdge(3, 4, 3);
  EXPECT_EQ(Next({3, 4}, {5, 9}), (Cell{3, 5})) << "4, the next one clockwise";
  CloseLayoutEdge(3, 4, 4);
  EXPECT_EQ(Next({3, 4}, {5, 9}), (Cell{4, 4})) << "2 when 4 is closed too";
  EXPECT_EQ(Next({3, 4}, {3, 0}), (Cell{3, 3})) << "straight steps ignore the edges";
  // 7 turns to 0 (wrapping), else to 6.
  CloseLayoutEdge(5, 5, 7);
  EXPECT_EQ(Next({5, 5}, {1, 1}), (Cell{5, 4}));
  CloseLayoutEdge(5, 5, 0);
  EXPECT_EQ(Next({5, 5}, {1, 1}), (Cell{4, 5}));
}

TEST_F(AreaRoutes, BetweenAreasTheStepHeadsForTheNearestExitCell) {
  GameSpaceBlock block(RouteTableImage(ThreeAreas()));
  UseAreaRoutes(block.data(), block.size());
  struct Case {
    Cell from, goal, out;
  } cases[] = {
      {{5, 7}, {15, 7}, {6, 7}},    // exit (9, 7): direction 2
      {{5, 9}, {15, 0}, {6, 8}},    // exit (9, 7) is nearer than (9, 3)
      {{5, 5}, {15, 5}, {6, 4}},    // a tie: the first, (9, 3)
      {{9, 7}, {15, 7}, {10, 7}},   // on the exit cell: its own direction
      {{9, 3}, {12, 31}, {10, 3}},  // on the other exit cell too
      {{15, 7}, {5, 7}, {15, 7}},   // area 1 lists no exit to 0
      {{5, 7}, {25, 7}, {5, 7}},    // no way from 0 to 2
      {{5, 7}, {31, 31}, {5, 7}},   // goal without an area
      {{5, 7}, {5, 7}, {5, 7}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Next(c.from, c.goal), c.out)
        << c.from[0] << "," << c.from[1] << " -> " << c.goal[0] << "," << c.goal[1];
  // An exit cell whose direction leaves the grid keeps the cell.
  TestRoutes r = ThreeAreas();
  // exits[1] is the record into area 1. Direction 4 raises z, so from (0, 31) the step would land
  // on z 32; from (0, 29) it is an ordinary step toward the exit cell.
  r.areas[0].exits[1].cells = {Packed(0, 31, 4)};
  GameSpaceBlock edge(RouteTableImage(r));
  UseAreaRoutes(edge.data(), edge.size());
  EXPECT_EQ(Next({0, 31}, {15, 7}), (Cell{0, 31}));
  EXPECT_EQ(Next({0, 29}, {15, 7}), (Cell{0, 30}));
}

TEST_F(AreaRoutes, PreparingRelocatesOffsetsOnce) {
  const Bytes image = RouteTableImage(ThreeAreas());
  GameSpaceBlock block(image);
  std::uint8_t* t = block.data();
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, t + at, 4);
    return v;
  };
  // Bytes 8 and 32 hold area 0's cell-list and exit-list words, read while they are still offsets;
  // `exits` then finds the records again after relocation has overwritten its word.
  const std::uint32_t cellList = u32(8), exits = u32(4 + 8 * 3 + 4);
  RelocateAreaRoutes(t, block.size());
  EXPECT_EQ(u32(8), GameAddress(t + cellList));
  EXPECT_EQ(u32(4 + 8 * 3 + 4), GameAddress(t + exits));
  const std::uint32_t exitCells = u32(exits + 8 + 4);  // the second exit record's cells
  // The last exit record's two cells take the 4 bytes right before the 9-byte matrix and the
  // 1024-byte cell map, hence the count back from the end.
  EXPECT_EQ(GameAddressToPointer(exitCells, 2), t + image.size() - 9 - 1024 - 4);
  const Bytes once(t, t + block.size());
  RelocateAreaRoutes(t, block.size());
  UseAreaRoutes(t, block.size());
  EXPECT_EQ(Bytes(t, t + block.size()), once) << "prepared only once";
  EXPECT_EQ(Next({5, 7}, {15, 7}), (Cell{6, 7}));
  std::uint8_t c[2] = {12, 3};
  EXPECT_EQ(GetCellArea(c), 1);
  UseAreaRoutes(nullptr, 0);
  EXPECT_FALSE(HasAreaRoutes());
  EXPECT_EQ(Next({5, 7}, {15, 7}), (Cell{5, 7}));
}

TEST_F(AreaRoutes, TablesThatPassTheirBlockAreRefused) {
  const Bytes good = RouteTableImage(ThreeAreas());
  // A 4-byte header, 48 bytes of entries and three 2-byte cells put the exit records at 58.
  const std::size_t n = 3, exitRecords = 4 + 16 * n + 2 * 3;  // after the cell lists
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"a negative number of areas", [](Bytes& b) { b[3] = 0x80; }},
      {"cell map past the end", [](Bytes& b) { b.pop_back(); }},
      {"only the header", [](Bytes& b) { b.resize(4); }},
      {"a cell list past the end", [&](Bytes& b) { area_route_testing::Put16(b, 4, 40000 / 2); }},
      {"exit records past the end",
       [&](Bytes& b) {
         // Only 4 bytes are left from there, while area 0's two records need 16.
         area_route_testing::Put32(b, 4 + 8 * n + 4, static_cast<std::uint32_t>(b.size() - 4));
       }},
      {"exit cells past the end",
       [&](Bytes& b) { area_route_testing::Put16(b, exitRecords + 8 + 2, 3000); }},
      // Relocation would rewrite these words twice.
      {"exit records over the area entries",
       [&](Bytes& b) { area_route_testing::Put32(b, 4 + 8 * n + 4, 4); }},
      {"two areas sharing exit records",
       [&](Bytes& b) {
         // One record for area 1 at 58 falls inside area 0's range 58..74.
         area_route_testing::Put16(b, 4 + 8 * (n + 1), 1);
         area_route_testing::Put32(b, 4 + 8 * (n + 1) + 4, static_cast<std::uint32_t>(exitRecords));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = good;
    c.damage(image);
    GameSpaceBlock block(image);
    UseAreaRoutes(block.data(), block.size());
    EXPECT_FALSE(HasAreaRoutes());
    // The whole check has to finish before the first word is rewritten, or a refused table would
    // be left half relocated.
    EXPECT_EQ(Bytes(block.data(), block.data() + block.size()), image) << "left as it was";
    EXPECT_EQ(Next({5, 7}, {15, 7}), (Cell{5, 7}));
    // The next image may land at the same address, where this refusal would otherwise answer for
    // it.
    ResetAreaRoutes();
  }
  // A table outside the game address space is refused too.
  Bytes outside = good;
  UseAreaRoutes(outside.data(), static_cast<std::uint32_t>(outside.size()));
  EXPECT_FALSE(HasAreaRoutes());
  EXPECT_EQ(outside, good);
}

TEST_F(AreaRoutes, CountsAndAreasATableCannotMeanReadAsNone) {
  const std::size_t n = 3, exitRecords = 4 + 16 * n + 2 * 3;  // after the cell lists
  // The matrix start, counted from the end; hops + 1 is row 0, column 1, the hop from area 0 to
  // area 1.
  const std::size_t hops = RouteTableImage(ThreeAreas()).size() - 1024 - 9;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    Cell from, goal, out;
  } cases[] = {
      {"a neighbour area of N is never the next hop",
       [&](Bytes& b) { b[exitRecords] = 3; },
       {5, 7},
       {15, 7},
       {6, 7}},
      {"a next hop of N is no way", [&](Bytes& b) { b[hops + 1] = 3; }, {5, 7}, {15, 7}, {5, 7}},
      {"a next hop of 127 is no way",
       [&](Bytes& b) { b[hops + 1] = 127; },
       {5, 7},
       {15, 7},
       {5, 7}},
      {"a cell-map area of N is no area",
       [&](Bytes& b) { b[b.size() - 1024 + 15 * 32 + 7] = 3; },
       {5, 7},
       {15, 7},
       {5, 7}},
      {"a negative exit count lists no exit",
       [&](Bytes& b) { area_route_testing::Put16(b, 4 + 8 * n, -1); },
       {5, 7},
       {15, 7},
       {5, 7}},
      {"... and the area still routes inside",
       [&](Bytes& b) { area_route_testing::Put16(b, 4 + 8 * n, -1); },
       {5, 7},
       {8, 7},
       {6, 7}},
      {"a negative cell count lists no cell",
       [&](Bytes& b) { area_route_testing::Put16(b, 4, -5); },
       {5, 7},
       {15, 7},
       {6, 7}},
      {"no areas at all", [](Bytes& b) { b[0] = 0; }, {5, 7}, {8, 7}, {5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = RouteTableImage(ThreeAreas());
    c.change(image);
    GameSpaceBlock block(image);
    UseAreaRoutes(block.data(), block.size());
    // These tables are accepted: unknown areas and negative counts only read as none in use,
    // unlike ranges that pass the block.
    EXPECT_TRUE(HasAreaRoutes());
    EXPECT_EQ(Next(c.from, c.goal), c.out);
    ResetAreaRoutes();
  }
  // More areas than a signed byte can name: the first 128 route as ever.
  TestRoutes many = ThreeAreas();
  many.areas.resize(130);
  // The matrix has to grow with the area count, to 130 * 130 = 16900 bytes, and each row is now
  // 130 wide.
  many.nextHop.assign(130 * 130, -1);
  many.nextHop[0 * 130 + 1] = 1;
  GameSpaceBlock block(RouteTableImage(many));
  UseAreaRoutes(block.data(), block.size());
  ASSERT_TRUE(HasAreaRoutes());
  EXPECT_EQ(Next({5, 7}, {15, 7}), (Cell{6, 7}));
}

}  // namespace
