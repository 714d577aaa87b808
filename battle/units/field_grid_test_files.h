// Tests only: writes a map's grid file and layouts file into a private media folder and makes
// it the media root (with a file table naming both) for the object's life; the root and table
// are put back when it ends.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/units/field_grid.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"

namespace field_grid_testing {

using Bytes = std::vector<std::uint8_t>;

struct TestCell {
  int cx = 0, cz = 0;
  std::vector<FieldWaypoint> waypoints{{1, 1}};  // at least one: no waypoint, no cell
  std::uint8_t edges = 0;
  std::uint8_t flags = 0;
  std::int8_t subCells[kSubCellsPerCell] = {};
};

// Cell (cx, cz) with the defaults above.
inline TestCell At(int cx, int cz) {
  TestCell c;
  c.cx = cx;
  c.cz = cz;
  return c;
}

struct TestMap {
  std::vector<TestCell> cells;  // in [cx x 32 + cz] order
  // Per layout variant: one edge byte per cell, and its area route table (none on maps 50
  // and 51).
  std::vector<Bytes> variantEdges;
  std::vector<Bytes> routeTables;
};

inline void PutBlock(Bytes& out, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  const std::size_t at = out.size();
  out.resize(at + 16);
  std::memcpy(out.data() + at, &n, 4);
  out.insert(out.end(), data.begin(), data.end());
}

inline Bytes GridFileImage(const TestMap& m) {
  Bytes out(16, 0), counts(1024, 0), edges, subCells, flags;
  for (const TestCell& c : m.cells) {
    counts[c.cx * 32 + c.cz] = static_cast<std::uint8_t>(c.waypoints.size());
    edges.push_back(c.edges);
    subCells.insert(subCells.end(), reinterpret_cast<const std::uint8_t*>(c.subCells),
                    reinterpret_cast<const std::uint8_t*>(c.subCells) + kSubCellsPerCell);
    flags.push_back(c.flags);
  }
  PutBlock(out, counts);
  PutBlock(out, edges);
  PutBlock(out, subCells);
  PutBlock(out, flags);
  return out;
}

inline Bytes LayoutsFileImage(const TestMap& m) {
  Bytes out(16, 0), lists;
  for (const TestCell& c : m.cells)
    for (const FieldWaypoint& w : c.waypoints) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(&w);
      lists.insert(lists.end(), p, p + sizeof w);
    }
  PutBlock(out, lists);
  for (std::size_t v = 0; v < m.variantEdges.size(); ++v) {
    PutBlock(out, m.variantEdges[v]);
    if (v < m.routeTables.size()) PutBlock(out, m.routeTables[v]);
  }
  return out;
}

// A map of `mask + 1` variants whose cells are all open: variant v's edge bytes are v, its
// route table four bytes starting with 100 + v.
inline TestMap PlainMap(std::vector<TestCell> cells, int mask, bool routeTables = true) {
  TestMap m;
  m.cells = std::move(cells);
  for (int v = 0; v <= mask; ++v) {
    m.variantEdges.emplace_back(m.cells.size(), static_cast<std::uint8_t>(v));
    if (routeTables) m.routeTables.push_back(Bytes{static_cast<std::uint8_t>(100 + v), 0, 0, 0});
  }
  return m;
}

class TestFieldGridFiles {
 public:
  explicit TestFieldGridFiles(int map) : map_(map) {
    root_ = GetMediaRoot();
    for (std::uint32_t i = 0; i < GetMediaFileCount(); ++i) names_.push_back(GetMediaFileName(i));
    std::filesystem::create_directories(folder_.path() + "/media/data/algo");
    SetMediaRoot(folder_.path());
    UseMap(map);
  }
  ~TestFieldGridFiles() {
    SetMediaRoot(root_);
    SetMediaFileTable(names_);
    InitMediaFileSizes();
  }
  TestFieldGridFiles(const TestFieldGridFiles&) = delete;
  TestFieldGridFiles& operator=(const TestFieldGridFiles&) = delete;

  // The map whose two files the table names and the writers write.
  void UseMap(int map) {
    map_ = map;
    std::vector<std::string> ours(kFieldLayoutsFileFirst + 3 * kFieldMaps);
    ours[kFieldGridFileFirst + 3 * map] = Name(map, "bin");
    ours[kFieldLayoutsFileFirst + 3 * map] = Name(map, "fci");
    SetMediaFileTable(ours);
  }
  void Write(const TestMap& m) { WriteImages(GridFileImage(m), LayoutsFileImage(m)); }
  void WriteImages(const Bytes& grid, const Bytes& layouts) {
    WriteFile(kFieldGridFileFirst, grid);
    WriteFile(kFieldLayoutsFileFirst, layouts);
    InitMediaFileSizes();
  }

 private:
  static std::string Name(int map, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "data/algo/z%02ds00.%s", map, ext);
    return name;
  }
  void WriteFile(std::uint32_t first, const Bytes& image) {
    const std::string name = Name(map_, first == kFieldGridFileFirst ? "bin" : "fci");
    if (std::FILE* f = std::fopen((folder_.path() + "/media/" + name).c_str(), "wb")) {
      if (!image.empty()) std::fwrite(image.data(), 1, image.size(), f);
      std::fclose(f);
    }
  }

  int map_;
  std::string root_;
  std::vector<std::string> names_;
  platform::testing::TempFolder folder_;
};

}  // namespace field_grid_testing
