// libFuzzer target: a map's grid file, its layouts file and a saved passage block from one
// input, built into the grid and taken through every query and change. Byte 0 chooses the map
// (low six bits, modulo 58) and, with its top bit set, raw files: then byte 1 holds the unit-AI
// flags, 64 bytes the passage block, a 16-bit length the grid file and the rest the layouts
// file. Without the top bit the rest patches a valid pair (pairs of a 16-bit position and a
// byte over the two images one after the other). Whatever the files hold, the main heap must
// be given back when the grid is freed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/state/unit_table.h"
#include "battle/units/field_grid.h"
#include "battle/units/field_grid_test_files.h"
#include "battle/units/unit_ai.h"
#include "core/battle_arena.h"
#include "core/game_memory.h"
#include "core/media_files.h"

namespace {

using field_grid_testing::Bytes;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "field_grid_fuzz: %s\n", what);
  std::abort();
}

field_grid_testing::TestMap SampleMap(int map) {
  std::vector<field_grid_testing::TestCell> cells;
  for (int k = 0; k < 6; ++k) {
    field_grid_testing::TestCell c;
    c.cx = 2 + k / 3;
    c.cz = 2 + k % 3;
    c.waypoints = {
        {static_cast<std::int16_t>(c.cx * 50 + 10), static_cast<std::int16_t>(c.cz * 50)},
        {static_cast<std::int16_t>(c.cx * 50 + 30), static_cast<std::int16_t>(c.cz * 50 + 20)}};
    c.flags = static_cast<std::uint8_t>(k & 1 ? 0x02 : 0x0C);
    for (int i = 0; i < kSubCellsPerCell; ++i)
      c.subCells[i] = static_cast<std::int8_t>(i % 7 == 0 ? 0x80 : (i + k) % 13);
    cells.push_back(c);
  }
  const bool routes = map != 50 && map != 51;
  return field_grid_testing::PlainMap(cells, GetFieldLayoutVariantMask(map), routes);
}

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void Exercise(int map) {
  for (int cx = 0; cx < kFieldGridSize; ++cx)
    for (int cz = 0; cz < kFieldGridSize; ++cz) {
      const std::uint8_t cell[2] = {static_cast<std::uint8_t>(cx), static_cast<std::uint8_t>(cz)};
      const std::uint8_t next[2] = {static_cast<std::uint8_t>(cx + 1), cell[1]};
      GetCellPassableCount(cell);
      GetCellUnitCount(2, cell);
      IsHazardCell(cell);
      const float centre[2] = {cx * 5000.0f + 2500, cz * 5000.0f + 2500};
      GetSubCellByte(centre);
      GetGroundKindAt(centre);
      IsNoMountCell(centre[0], centre[1]);
      std::uint32_t cursor[2] = {};
      float out[2];
      while (FindReachableWaypoint(centre, cell, cursor, out) && cursor[1] == 0) {
      }
      CloseGridPassage(cx, cz, cx + 1, cz);
      IsEdgeClosed(cell, next);
      IsLayoutEdgeClosed(cell, next);
      for (int i = 0; i < kSubCellsPerCell; ++i) IsSubCellPassable(cell, i);
    }
  for (int v = 0; v <= GetFieldLayoutVariantMask(map) + 1; ++v) ApplyFieldLayoutVariant(v);
  for (int t = 0; t < 4; ++t) ApplyTerrainVariant(t);
  for (int kind = 0; kind < 6; ++kind) AddExclusionRect(kind);
  for (int kind = 0; kind < 6; ++kind) RemoveExclusionRect(kind);
  EnableHazards();
  DisableHazards();
  CollectBases();
  for (int i = 0; i <= GetBaseCount(); ++i) GetBaseOwner(i);
  std::uint8_t block[kPassageBlockBytes];
  SavePassageChanges(block);
  LoadPassageChanges(block);
  ReplayPassageChanges();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    Require(CreateGameHeaps() == S_OK, "no game heaps");
    SetMediaLogFile(std::fopen("/dev/null", "w"));
    return true;
  }();
  static auto files = std::make_unique<field_grid_testing::TestFieldGridFiles>(0);
  (void)ready;
  if (size < 2) return 0;
  const int map = (data[0] & 0x3F) % kFieldMaps;
  Bytes grid, layouts;
  std::uint8_t passages[kPassageBlockBytes] = {};
  std::uint32_t aiFlags = 0;
  if (data[0] & 0x80) {
    if (size < 2 + kPassageBlockBytes + 2) return 0;
    aiFlags = data[1] & 0x68u;
    std::memcpy(passages, data + 2, kPassageBlockBytes);
    const std::uint8_t* rest = data + 2 + kPassageBlockBytes;
    const std::size_t left = size - 2 - kPassageBlockBytes - 2;
    const std::size_t gridBytes = std::min<std::size_t>(U16(rest), left);
    grid.assign(rest + 2, rest + 2 + gridBytes);
    layouts.assign(rest + 2 + gridBytes, rest + 2 + left);
  } else {
    aiFlags = data[1] & 0x68u;
    const field_grid_testing::TestMap m = SampleMap(map);
    grid = field_grid_testing::GridFileImage(m);
    layouts = field_grid_testing::LayoutsFileImage(m);
    passages[0] = 2 + 32 * 2;
    passages[1] = 2 << 2;
    for (std::size_t at = 2; at + 3 <= size; at += 3) {
      const std::size_t pos = U16(data + at);
      if (pos < grid.size())
        grid[pos] = data[at + 2];
      else if (pos - grid.size() < layouts.size())
        layouts[pos - grid.size()] = data[at + 2];
      else
        passages[(pos - grid.size() - layouts.size()) % kPassageBlockBytes] = data[at + 2];
    }
  }
  files->UseMap(map);
  files->WriteImages(grid, layouts);

  const std::uint64_t heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  ResetFieldGrid();
  ResetBattleArena();
  ClearUnitTable();
  g_UnitAiFlags = aiFlags;
  LoadPassageChanges(passages);
  if (LoadFieldGrid(map)) Exercise(map);
  FreeFieldGrid();
  Require(CountPoolFreeBytes(&GetMainHeap()->pool) == heapFree, "main heap not given back");
  return 0;
}
