// Tests only: writes a UNITDATA.BIN image into a private folder and loads it as the game's
// unit-type table through the media layer; the media root and file table are put back at
// once, and the table is freed when the object ends.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/state/unit_types.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"

namespace unit_type_testing {

// N rows, row r with name id r and every other byte 0.
inline std::vector<UnitTypeRecord> PlainRows(std::uint32_t n) {
  std::vector<UnitTypeRecord> rows(n);
  for (std::uint32_t r = 0; r < n; ++r) rows[r].nameId = static_cast<std::uint16_t>(r);
  return rows;
}

// The file: u32 count, then the rows.
inline std::vector<std::uint8_t> UnitDataImage(const std::vector<UnitTypeRecord>& rows,
                                               std::uint32_t count) {
  std::vector<std::uint8_t> image(4 + rows.size() * sizeof(UnitTypeRecord));
  std::memcpy(image.data(), &count, 4);
  if (!rows.empty())
    std::memcpy(image.data() + 4, rows.data(), rows.size() * sizeof(UnitTypeRecord));
  return image;
}

class TestUnitTypeTable {
 public:
  explicit TestUnitTypeTable(const std::vector<UnitTypeRecord>& rows)
      : TestUnitTypeTable(UnitDataImage(rows, static_cast<std::uint32_t>(rows.size()))) {}
  explicit TestUnitTypeTable(const std::vector<std::uint8_t>& image) {
    CreateGameHeaps();
    const std::string root = GetMediaRoot();
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < GetMediaFileCount(); ++i) names.push_back(GetMediaFileName(i));
    std::vector<std::string> ours(kUnitDataFileIndex + 1, "none.bin");
    ours[kUnitDataFileIndex] = "data/scenario/UNITDATA.BIN";
    const std::string dir = folder_.path() + "/media/data/scenario";
    std::filesystem::create_directories(dir);
    if (std::FILE* f = std::fopen((dir + "/unitdata.bin").c_str(), "wb")) {
      std::fwrite(image.data(), 1, image.size(), f);
      std::fclose(f);
    }
    SetMediaRoot(folder_.path());
    SetMediaFileTable(ours);
    InitMediaFileSizes();
    LoadUnitTypeTable();
    SetMediaRoot(root);
    SetMediaFileTable(names);
    InitMediaFileSizes();
  }
  ~TestUnitTypeTable() { FreeUnitTypeTable(); }
  TestUnitTypeTable(const TestUnitTypeTable&) = delete;
  TestUnitTypeTable& operator=(const TestUnitTypeTable&) = delete;

 private:
  platform::testing::TempFolder folder_;
};

}  // namespace unit_type_testing
