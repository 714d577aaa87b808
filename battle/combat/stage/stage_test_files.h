// Writers of small stage files for the tests: texture set files of TIM2 images, section files
// laid out from their sections, and the sections the loader reads (terrain, node grid,
// materials, mesh records, sway data), plus a media folder that holds a map's two files.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/combat/stage/stage_files.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"

namespace stage_testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}
inline void PutFloat(Bytes& b, std::size_t at, float v) {
  std::uint32_t w;
  std::memcpy(&w, &v, 4);
  Put32(b, at, w);
}
inline std::uint32_t Get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get32(b.data() + at); }
inline void Append32(Bytes& b, std::uint32_t v) { Put32(b, b.size(), v); }
template <class T>
void AppendRaw(Bytes& b, const T& v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}
inline void Align(Bytes& b, std::size_t to) { b.resize((b.size() + to - 1) / to * to, 0); }

// A 4 x 4 TIM2 picture of 32-bit pixels, no palette.
inline Bytes Tim2Image() {
  Bytes f(16 + 48, 0);
  std::memcpy(f.data(), "TIM2", 4);
  f[4] = 4;
  f[6] = 1;
  const std::uint32_t pixels = 4 * 4 * 4;
  Put32(f, 16, 48 + pixels);
  Put32(f, 24, pixels);
  f[28] = 48;
  f[33] = 1;
  f[35] = 3;
  f[36] = 4;
  f[38] = 4;
  f.resize(f.size() + pixels, 0x80);
  return f;
}

struct TisEntry {
  std::uint16_t id = 0;
  std::uint8_t kind = 0;  // 3: a mip-map level of row baseRow
  std::uint32_t baseRow = 0;
  std::uint32_t slot = 0;  // level 1 + slot
};

// Count, the 20-byte entries, then one image per entry.
inline Bytes TextureSetFile(const std::vector<TisEntry>& entries) {
  Bytes f(8 + 20 * entries.size(), 0);
  Put32(f, 0, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Align(f, 16);
    const TisEntry& e = entries[i];
    const std::size_t at = 8 + 20 * i;
    Put32(f, at, static_cast<std::uint32_t>(f.size()));
    Put32(f, at + 4, e.baseRow);
    Put32(f, at + 8, e.kind | (e.slot & 7) << 12);
    Put32(f, at + 12, e.id);
    const Bytes image = Tim2Image();
    f.insert(f.end(), image.begin(), image.end());
  }
  return f;
}

// A section file: the 16 offsets, then every present section at a 16-byte boundary.
// `sameAs[n]` >= 0 gives section n the offset of that earlier section instead of its own.
struct SectionFile {
  std::array<Bytes, kStageSectionCount> sections;
  std::array<bool, kStageSectionCount> present{};
  std::array<int, kStageSectionCount> sameAs;
  std::array<std::uint32_t, kStageSectionCount> offsets{};
  SectionFile() { sameAs.fill(-1); }

  void Set(int n, Bytes bytes) {
    sections[static_cast<std::size_t>(n)] = std::move(bytes);
    present[static_cast<std::size_t>(n)] = true;
  }
  Bytes Build() {
    Bytes f(4 * kStageSectionCount, 0);
    for (int n = 0; n < kStageSectionCount; ++n) {
      const auto i = static_cast<std::size_t>(n);
      offsets[i] = 0;
      if (!present[i]) continue;
      if (sameAs[i] >= 0) {
        offsets[i] = offsets[static_cast<std::size_t>(sameAs[i])];
      } else {
        Align(f, 16);
        offsets[i] = static_cast<std::uint32_t>(f.size());
        f.insert(f.end(), sections[i].begin(), sections[i].end());
      }
      Put32(f, 4 * i, offsets[i]);
    }
    return f;
  }
};

// Section 0: header, (w + 1) x (d + 1) vertices (ground, height 0 unless set), the records.
struct Terrain {
  StageHeader header{};
  std::vector<TerrainVertex> vertices;
  Terrain(std::int32_t w, std::int32_t d, std::int32_t x0 = 0, std::int32_t z0 = 0) {
    header.width = w;
    header.depth = d;
    header.firstColumn = x0;
    header.firstRow = z0;
    TerrainVertex v{};
    v.groundFlags = 0x80;
    vertices.assign(static_cast<std::size_t>((w + 1) * (d + 1)), v);
  }
  TerrainVertex& At(int column, int row) {
    return vertices[static_cast<std::size_t>(row * (header.width + 1) + column)];
  }
  Bytes Build() const {
    Bytes b;
    AppendRaw(b, header);
    for (const TerrainVertex& v : vertices) AppendRaw(b, v);
    b.resize(b.size() + kTerrainTilingBytes * header.tilingCount +
                 kTerrainUvQuadBytes * header.uvQuadCount +
                 kSurfaceRecordBytes * std::popcount(header.surfaceMask & 0xFu),
             0);
    return b;
  }
};

// Section 2: one 64-byte material per texture row, the last one marked.
inline Bytes Materials(const std::vector<std::uint32_t>& rows) {
  Bytes b(kStageMaterialBytes * rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) Put32(b, kStageMaterialBytes * i + 48, rows[i]);
  if (!rows.empty()) Put32(b, kStageMaterialBytes * (rows.size() - 1) + 12, kStageMaterialLast);
  return b;
}

// Section 3: mesh records naming geometry offsets (from the section's start), the last entry
// marked, then `tail` (the geometry) after them.
inline Bytes MeshRecords(const std::vector<std::uint32_t>& geometry, const Bytes& tail = {}) {
  Bytes b(kStageMeshRecordBytes * geometry.size(), 0);
  for (std::size_t i = 0; i < geometry.size(); ++i) {
    Put32(b, kStageMeshRecordBytes * i, geometry[i]);
    if (i + 1 == geometry.size()) Put32(b, kStageMeshRecordBytes * i + 8, kStageMeshEntryLast);
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Section 13's records: groups of lists of vertex offsets; skip blocks when `skips` is set.
struct SwayRecordSpec {
  std::int32_t mesh = 0;
  float weight = 1.0f;
  std::vector<std::vector<std::uint32_t>> skips;  // bit 1 set when not empty
  std::vector<std::vector<std::vector<std::uint32_t>>> groups;
};
inline Bytes SwaySection(const std::vector<SwayRecordSpec>& records) {
  Bytes b(20 + 28 * records.size(), 0);
  Put32(b, 8, static_cast<std::uint32_t>(records.size()));
  for (std::size_t r = 0; r < records.size(); ++r) {
    const SwayRecordSpec& s = records[r];
    const std::size_t at = 20 + 28 * r;
    Put32(b, at, static_cast<std::uint32_t>(s.mesh));
    Put32(b, at + 4, static_cast<std::uint32_t>(b.size()));
    b[at + 12] = s.skips.empty() ? 0 : 2;
    PutFloat(b, at + 16, s.weight);
    Append32(b, static_cast<std::uint32_t>(s.groups.size()));
    if (!s.skips.empty()) {
      Append32(b, static_cast<std::uint32_t>(s.skips.size()));
      for (const auto& block : s.skips) {
        Append32(b, static_cast<std::uint32_t>(block.size()));
        for (std::uint32_t w : block) Append32(b, w);
      }
    }
    for (const auto& group : s.groups) {
      Append32(b, static_cast<std::uint32_t>(group.size()));
      for (const auto& list : group) {
        Append32(b, static_cast<std::uint32_t>(list.size()));
        for (std::uint32_t v : list) Append32(b, v);
      }
    }
  }
  return b;
}

// A media folder whose file table names every map's two stage files; the media root points at
// it until the folder goes.
class StageMedia {
 public:
  StageMedia() : previousRoot_(GetMediaRoot()) {
    std::vector<std::string> table(StageTisFileOf(kStageMapCount - 1) + 2, "data/none.bin");
    for (int m = 0; m < kStageMapCount; ++m) {
      const std::uint32_t tis = StageTisFileOf(m);
      table[tis] = Name(m, ".tis");
      table[tis + 1] = Name(m, ".slnk");
    }
    std::filesystem::create_directories(folder_.path() + "/media/data/stage");
    SetMediaRoot(folder_.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  ~StageMedia() {
    SetMediaFileTable({});
    SetMediaRoot(previousRoot_);
  }
  // Writes both files of a map and rescans the sizes.
  void Write(int map, const Bytes& tis, const Bytes& sections) {
    WriteFile(Name(map, ".tis"), tis);
    WriteFile(Name(map, ".slnk"), sections);
    InitMediaFileSizes();
  }
  // Queues the section file, runs the reads and loads.
  static bool Load(int map) {
    QueueStageSectionFile(map);
    BuildQueuedReadList();
    WaitQueuedReads();
    return LoadStage(map);
  }

 private:
  static std::string Name(int map, const char* ending) {
    const std::string zone = (map < 10 ? "0" : "") + std::to_string(map);
    return "data/stage/zone" + zone + "_stage00" + ending;
  }
  void WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream(folder_.path() + "/media/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  platform::testing::TempFolder folder_;
  std::string previousRoot_;
};

}  // namespace stage_testing
