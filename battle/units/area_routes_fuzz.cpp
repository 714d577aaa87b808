// libFuzzer target: an area route table prepared from one input, then the next route cell asked
// for many pairs of cells. Byte 0 with its top bit set: the rest is the table itself. Without it
// the rest patches a valid three-area table (pairs of a 16-bit position and a byte). Byte 1 also
// closes layout edges of the cells, so the diagonal detours are taken. Whatever the table holds,
// every answer is the cell itself or a neighbour inside the grid, and preparing the same table
// again changes none of its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/units/area_route_test_table.h"
#include "battle/units/area_routes.h"
#include "battle/units/field_grid.h"
#include "core/game_address_space.h"

namespace {

using area_route_testing::Bytes;
using area_route_testing::Packed;

constexpr std::size_t kBlockBytes = 1 << 16;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "area_routes_fuzz: %s\n", what);
  std::abort();
}

Bytes SampleTable() {
  area_route_testing::TestRoutes r;
  r.areas.resize(3);
  r.areas[0].cells = {Packed(0, 0), Packed(1, 0)};
  r.areas[0].exits = {{1, {Packed(9, 3, 2), Packed(9, 7, 2)}}};
  r.areas[1].exits = {{0, {Packed(10, 5, 6)}}, {2, {Packed(19, 0, 2)}}};
  r.areas[2].exits = {{1, {Packed(20, 0, 6)}}};
  r.nextHop = {-1, 1, 1, 0, -1, 2, 1, 1, -1};
  r.SetArea(0, 0, 9, 31, 0);
  r.SetArea(10, 0, 19, 31, 1);
  r.SetArea(20, 0, 31, 30, 2);
  return area_route_testing::RouteTableImage(r);
}

std::uint8_t* Block() {
  static std::uint8_t* block = [] {
    EnsureGameAddressSpace();
    return static_cast<std::uint8_t*>(AllocGameSpace(kBlockBytes));
  }();
  return block;
}

FieldCell g_cells[kFieldGridSize * kFieldGridSize];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Bytes table;
  if (data[0] & 0x80) {
    table.assign(data + 2, data + size);
  } else {
    table = SampleTable();
    for (std::size_t at = 2; at + 3 <= size; at += 3) {
      const std::size_t pos = static_cast<std::size_t>(data[at] | data[at + 1] << 8);
      if (pos < table.size()) table[pos] = data[at + 2];
    }
  }
  if (table.size() > kBlockBytes) table.resize(kBlockBytes);
  std::uint8_t* block = Block();
  Require(block != nullptr, "no game space");
  if (!table.empty()) std::memcpy(block, table.data(), table.size());
  const auto bytes = static_cast<std::uint32_t>(table.size());

  for (int k = 0; k < kFieldGridSize * kFieldGridSize; ++k) {
    g_cells[k] = FieldCell{};
    g_cells[k].layoutEdges = static_cast<std::uint8_t>(data[1] * (k + 1));
    g_FieldGrid[k] = (data[1] & 1) && k % 7 == 0 ? nullptr : &g_cells[k];
  }

  ResetAreaRoutes();
  RelocateAreaRoutes(block, bytes);
  const Bytes once(block, block + bytes);
  RelocateAreaRoutes(block, bytes);
  UseAreaRoutes(block, bytes);
  Require(bytes == 0 || std::memcmp(once.data(), block, bytes) == 0, "a table prepared twice");

  for (int goal = 0; goal < 12; ++goal) {
    const std::uint8_t g[2] = {static_cast<std::uint8_t>((goal * 11) % 34),
                               static_cast<std::uint8_t>((goal * 7) % 33)};
    for (int x = 0; x < kFieldGridSize; ++x)
      for (int z = 0; z < kFieldGridSize; ++z) {
        const std::uint8_t from[2] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z)};
        std::uint8_t out[2];
        NextRouteCell(from, g, out);
        Require(out[0] < kFieldGridSize && out[1] < kFieldGridSize, "left the grid");
        Require(std::abs(out[0] - x) <= 1 && std::abs(out[1] - z) <= 1, "more than one step");
      }
  }
  ResetAreaRoutes();
  for (FieldCell*& c : g_FieldGrid) c = nullptr;
  return 0;
}
