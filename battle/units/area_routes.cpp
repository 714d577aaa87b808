/*
 * Checks a little-endian route table, rewrites its offsets in place and answers which neighbouring
 * cell to step to next. Prepare files tables by address in a fixed array together with the
 * verdict; UseAreaRoutes points s_current at an accepted entry, and the lookups read through it.
 * NextRouteCell maps both cells to areas, steps straight when they match, and otherwise takes the
 * next area from the matrix and heads for the nearest exit cell into it. A block reused at the
 * same address needs ResetAreaRoutes in between, or the old verdict is found again.
 */
#include "battle/units/area_routes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "battle/state/grid_directions.h"
#include "battle/units/field_grid.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"

namespace {

constexpr std::uint32_t kHeaderBytes = 4;
// Cell and exit entries alike hold a signed 16-bit count at byte 0 and a 32-bit word at byte 4,
// the list's offset until Relocate makes it an address.
constexpr std::uint32_t kEntryBytes = 8;
// An exit record holds the neighbour area in byte 0, its cell count at byte 2 and the cell list's
// word at byte 4.
constexpr std::uint32_t kExitBytes = 8;
constexpr std::uint32_t kCellMapBytes = kFieldGridSize * kFieldGridSize;
constexpr int kMaxTables = 64;

struct PreparedTable {
  const std::uint8_t* table = nullptr;
  bool valid = false;
  std::int32_t areas = 0;
  const std::int8_t* nextHop = nullptr;
  const std::int8_t* cellMap = nullptr;
};

PreparedTable s_tables[kMaxTables];
int s_tableCount = 0;
const PreparedTable* s_current = nullptr;

// Whether [offset, offset + size) lies inside the block; the end of the range goes to *end.
bool Fits(std::uint64_t offset, std::uint64_t size, std::uint32_t bytes, std::uint64_t* end) {
  if (!FieldFits(offset, size, bytes)) return false;
  *end = std::max(*end, offset + size);
  return true;
}

// Checks that every range of the table lies in its block; on success the matrix follows the
// data. A negative list count lists nothing, as a loop up to it would; an area the table does
// not have (an exit's neighbour, a next hop, a cell's area) is read as none where it is used.
bool CheckTable(const std::uint8_t* t, std::uint32_t bytes, PreparedTable* out) {
  if (bytes < kHeaderBytes) return false;
  const std::int32_t n = ReadLeI32(t);
  if (n < 0) return false;
  const auto areas = static_cast<std::uint32_t>(n);
  std::uint64_t end = 0;
  // With 3 areas the entries take 48 bytes and end at 52. The 64-bit product keeps a huge count
  // from wrapping to a small size that would fit.
  if (!Fits(kHeaderBytes, 2ull * kEntryBytes * areas, bytes, &end)) return false;
  // Relocation rewrites the entries' words and the exit records' words in place, each once:
  // exit records lie past the entries and no two lists share a record.
  const std::uint64_t entriesEnd = end;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> exitLists;
  for (std::uint32_t a = 0; a < areas; ++a) {
    const std::uint8_t* cells = t + kHeaderBytes + kEntryBytes * a;
    const std::int16_t cellCount = ReadLeI16(cells);
    // A count of zero or less leaves the offset unchecked, so Relocate must skip entries by the
    // same test.
    if (cellCount > 0 && !Fits(ReadLe32(cells + 4), 2ull * cellCount, bytes, &end)) return false;
    const std::uint8_t* exits = t + kHeaderBytes + kEntryBytes * (areas + a);
    const std::int16_t exitCount = ReadLeI16(exits);
    if (exitCount <= 0) continue;
    const std::uint32_t at = ReadLe32(exits + 4);
    if (at < entriesEnd || !Fits(at, std::uint64_t{kExitBytes} * exitCount, bytes, &end))
      return false;
    exitLists.emplace_back(at, at + std::uint64_t{kExitBytes} * exitCount);
    for (int e = 0; e < exitCount; ++e) {
      const std::uint8_t* x = t + at + kExitBytes * e;
      const std::int16_t count = ReadLeI16(x + 2);
      if (count > 0 && !Fits(ReadLe32(x + 4), 2ull * count, bytes, &end)) return false;
    }
  }
  // Once sorted by start, an overlap shows between some pair of neighbours, so one pass is enough:
  // 58..66 and 58..74 are refused because 58 < 66.
  std::sort(exitLists.begin(), exitLists.end());
  for (std::size_t i = 1; i < exitLists.size(); ++i) {
    if (exitLists[i].first < exitLists[i - 1].second) return false;
  }
  // The matrix has no offset of its own: it starts where the farthest range ends. A separate
  // variable keeps `end` at that start while Fits raises the other.
  std::uint64_t matrixEnd = end;
  if (!Fits(end, std::uint64_t{areas} * areas + kCellMapBytes, bytes, &matrixEnd)) return false;
  const auto* matrix = reinterpret_cast<const std::int8_t*>(t + end);
  out->areas = n;
  out->nextHop = matrix;
  out->cellMap = matrix + std::size_t{areas} * areas;
  return true;
}

void Relocate(std::uint8_t* t, std::uint32_t areas) {
  const auto address = [&](std::uint32_t offset) { return GameAddress(t + offset); };
  for (std::uint32_t a = 0; a < areas; ++a) {
    std::uint8_t* cells = t + kHeaderBytes + kEntryBytes * a;
    if (ReadLeI16(cells) > 0) WriteLe32(cells + 4, address(ReadLe32(cells + 4)));
    std::uint8_t* exits = t + kHeaderBytes + kEntryBytes * (areas + a);
    const std::int16_t exitCount = ReadLeI16(exits);
    if (exitCount <= 0) continue;
    const std::uint32_t at = ReadLe32(exits + 4);
    for (int e = 0; e < exitCount; ++e) {
      std::uint8_t* x = t + at + kExitBytes * e;
      if (ReadLeI16(x + 2) > 0) WriteLe32(x + 4, address(ReadLe32(x + 4)));
    }
    WriteLe32(exits + 4, address(at));
  }
}

const PreparedTable* Find(const std::uint8_t* table) {
  for (int i = 0; i < s_tableCount; ++i)
    if (s_tables[i].table == table) return &s_tables[i];
  return nullptr;
}

const PreparedTable* Prepare(std::uint8_t* table, std::uint32_t bytes) {
  if (!table) return nullptr;
  if (const PreparedTable* done = Find(table)) return done;
  if (s_tableCount == kMaxTables) return nullptr;
  PreparedTable& p = s_tables[s_tableCount++];
  // ResetAreaRoutes only zeroes the count, so the slot may still hold an earlier table's fields.
  // It is taken before the check, which is how refusals get remembered too.
  p = PreparedTable{};
  p.table = table;
  // Relocated offsets are addresses: the block must lie in the game address space.
  p.valid = IsInGameAddressSpace(table, bytes) && CheckTable(table, bytes, &p);
  if (p.valid) Relocate(table, static_cast<std::uint32_t>(p.areas));
  return &p;
}

bool OnGrid(int x, int z) { return x >= 0 && x < kFieldGridSize && z >= 0 && z < kFieldGridSize; }

int AreaAt(int x, int z) {
  if (!s_current || !OnGrid(x, z)) return -1;
  // The map runs column by column: cell (15, 7) is byte 15 * 32 + 7 = 487. Its bytes are signed
  // and a negative one is returned as it is, so NextRouteCell tests for below zero.
  const int area = s_current->cellMap[x * kFieldGridSize + z];
  return area < s_current->areas ? area : -1;
}

std::uint16_t PackedCell(std::uint32_t listAddress, int i) {
  const auto* p = static_cast<const std::uint8_t*>(
      GameAddressToPointer(listAddress + 2u * static_cast<std::uint32_t>(i), 2));
  return p ? ReadLe16(p) : 0;
}

// Direction out of `from` toward the exit of area e into h; -1 for none.
int ExitDirection(int e, int h, const std::uint8_t from[2]) {
  const std::uint8_t* t = s_current->table;
  const auto areas = static_cast<std::uint32_t>(s_current->areas);
  const std::uint8_t* exits =
      t + kHeaderBytes + kEntryBytes * (areas + static_cast<std::uint32_t>(e));
  const std::int16_t exitCount = ReadLeI16(exits);
  const std::uint32_t at = ReadLe32(exits + 4);
  for (int i = 0; i < exitCount; ++i) {
    const auto* x = static_cast<const std::uint8_t*>(
        GameAddressToPointer(at + kExitBytes * static_cast<std::uint32_t>(i), kExitBytes));
    if (!x) return -1;
    if (x[0] != h) continue;
    const std::int16_t count = ReadLeI16(x + 2);
    if (count <= 0) return -1;
    const std::uint32_t list = ReadLe32(x + 4);
    // A packed cell has z in bits 0..4, x in bits 5..9 and a direction in bits 13..15: 16679 is x
    // 9, z 7, direction 2.
    std::uint16_t best = PackedCell(list, 0);
    int bestDistance = 1 << 30;
    for (int c = 0; c < count; ++c) {
      const std::uint16_t cell = PackedCell(list, c);
      const int d = std::abs(((cell >> 5) & 31) - from[0]) + std::abs((cell & 31) - from[1]);
      // The strict comparison keeps the earlier cell on a tie: from (5, 5), exits (9, 3) and (9,
      // 7) are both 6 away and the first listed wins.
      if (d < bestDistance) {
        bestDistance = d;
        best = cell;
      }
    }
    const std::uint8_t exitCell[2] = {static_cast<std::uint8_t>((best >> 5) & 31),
                                      static_cast<std::uint8_t>(best & 31)};
    // On the exit cell there is nothing left to head for, so the direction stored with the cell
    // gives the step that leaves it.
    if (exitCell[0] == from[0] && exitCell[1] == from[1]) return (best >> 13) & 7;
    return StepDirection(exitCell, from);
  }
  return -1;
}

}  // namespace

void RelocateAreaRoutes(std::uint8_t* table, std::uint32_t bytes) { Prepare(table, bytes); }

void UseAreaRoutes(std::uint8_t* table, std::uint32_t bytes) {
  const PreparedTable* p = Prepare(table, bytes);
  s_current = p && p->valid ? p : nullptr;
}

void ResetAreaRoutes() {
  s_tableCount = 0;
  s_current = nullptr;
}

bool HasAreaRoutes() { return s_current != nullptr; }

int GetCellArea(const std::uint8_t cell[2]) { return AreaAt(cell[0], cell[1]); }

int StepDirection(const std::uint8_t goal[2], const std::uint8_t from[2]) {
  const int d = GridDirectionCode(from[0], from[1], goal[0], goal[1]);
  if (d == kSameCellDirection || d % 2 == 0 || !IsLayoutEdgeClosedDir(from, d)) return d;
  // Only odd codes, the diagonals, get here, so d - 1 is at least 0, while 7 wraps to 0 going
  // clockwise. The fallback d - 1 is returned without a look at its edge.
  const int clockwise = (d + 1) % kGridDirections;
  return IsLayoutEdgeClosedDir(from, clockwise) ? d - 1 : clockwise;
}

void NextRouteCell(const std::uint8_t from[2], const std::uint8_t goal[2], std::uint8_t out[2]) {
  // Written first, so that each early return below leaves the starting cell as the answer.
  out[0] = from[0];
  out[1] = from[1];
  const int e = AreaAt(from[0], from[1]);
  const int f = AreaAt(goal[0], goal[1]);
  // AreaAt gives -1 when no table is in use, so s_current can be read without a test past this
  // line.
  if ((from[0] == goal[0] && from[1] == goal[1]) || e < 0 || f < 0) return;
  int d;
  if (e == f) {
    d = StepDirection(goal, from);
  } else {
    const int h = s_current->nextHop[static_cast<std::size_t>(e) * s_current->areas + f];
    if (h < 0 || h >= s_current->areas) return;
    d = ExitDirection(e, h, from);
  }
  if (d < 0 || d >= kGridDirections) return;
  const int x = from[0] + kGridDirectionDx[d], z = from[1] + kGridDirectionDz[d];
  // A step that would leave the grid keeps the cell.
  if (!OnGrid(x, z)) return;
  out[0] = static_cast<std::uint8_t>(x);
  out[1] = static_cast<std::uint8_t>(z);
}
