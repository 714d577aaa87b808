// Builds SYSMES.BIN images for the tests and the fuzz seeds, and a media folder that serves one
// as file 197.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/flow/events/battle_messages.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"

namespace message_testing {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A string table: count, offsets from the count, the NUL-terminated texts.
inline Bytes StringTable(const Texts& texts) {
  Bytes b(4 + 4 * texts.size(), 0);
  PutU32(b, 0, static_cast<std::uint32_t>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PutU32(b, 4 + 4 * i, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), texts[i].begin(), texts[i].end());
    b.push_back(0);
  }
  return b;
}

// A directory of pairs {offset, size} followed by the blocks.
inline Bytes Directory(const std::vector<Bytes>& blocks) {
  Bytes b(8 * blocks.size(), 0);
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    PutU32(b, 8 * j, static_cast<std::uint32_t>(b.size()));
    PutU32(b, 8 * j + 4, static_cast<std::uint32_t>(blocks[j].size()));
    b.insert(b.end(), blocks[j].begin(), blocks[j].end());
  }
  return b;
}

struct SystemMessages {
  Texts situations;
  std::vector<Texts> officer = std::vector<Texts>(50);  // 19 columns a row
  std::vector<Texts> guard = std::vector<Texts>(2);
  std::vector<Texts> ally = std::vector<Texts>(50);  // 14 columns a row
  std::vector<Texts> enemy = std::vector<Texts>(50);
  Texts generic;
};

inline Bytes SystemMessageFile(const SystemMessages& m) {
  std::vector<Bytes> sections;
  auto blocks = [](const std::vector<Texts>& all) {
    std::vector<Bytes> out;
    for (const Texts& t : all) out.push_back(StringTable(t));
    return Directory(out);
  };
  sections.push_back(StringTable(m.situations));
  sections.push_back(blocks(m.officer));
  sections.push_back(blocks(m.guard));
  sections.push_back(blocks(m.ally));
  sections.push_back(blocks(m.enemy));
  sections.push_back(StringTable(m.generic));
  Bytes file(52, 0);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    PutU32(file, 4 + 8 * k, static_cast<std::uint32_t>(file.size()));
    PutU32(file, 8 + 8 * k, static_cast<std::uint32_t>(sections[k].size()));
    file.insert(file.end(), sections[k].begin(), sections[k].end());
  }
  return file;
}

// A row-r, column-c slot of a dialogue grid, growing it with empty texts.
inline void SetCell(Texts& block, int columns, int row, int column, const std::string& text) {
  const std::size_t at = static_cast<std::size_t>(row * columns + column);
  if (block.size() <= at) block.resize(at + 1);
  block[at] = text;
}

// The media root points at a folder whose file 197 is SYSMES.BIN until the object goes.
class SystemMessageMedia {
 public:
  SystemMessageMedia() : previousRoot_(GetMediaRoot()) {
    std::vector<std::string> table(kSystemMessageFileId + 1, "data/none.bin");
    table[kSystemMessageFileId] = "data/scenario/Japanese/SYSMES.BIN";
    std::filesystem::create_directories(folder_.path() + "/media/data/scenario/Japanese");
    SetMediaRoot(folder_.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  ~SystemMessageMedia() {
    SetMediaFileTable({});
    SetMediaRoot(previousRoot_);
  }
  void Write(const Bytes& bytes) {
    std::ofstream(folder_.path() + "/media/data/scenario/Japanese/SYSMES.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    InitMediaFileSizes();
  }

 private:
  platform::testing::TempFolder folder_;
  std::string previousRoot_;
};

}  // namespace message_testing
