// Synthetic mesh data for the tests, the fuzz target and the benchmark: packets of unpack
// codes and GIF tags, block chains, and a stage blob (stage data with its mesh chains, a mesh
// table, texture descriptions and a sway-list chain) placed in the game address space.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_sway.h"
#include "core/draw/mesh_packets.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"

namespace mesh_testing {

using Bytes = std::vector<std::uint8_t>;

// Animated-surface rows a test places, indexed by the surface number as it stands; the tests
// install TestSurfaceRow as the stage drawers' source and put the one they replaced back.
inline const StageSurfaceRow* g_testSurfaceRows = nullptr;
inline std::uint32_t g_testSurfaceRowCount = 0;
inline const StageSurfaceRow* TestSurfaceRow(std::uint32_t n) {
  return g_testSurfaceRows && n < g_testSurfaceRowCount ? &g_testSurfaceRows[n] : nullptr;
}
inline void PlaceTestSurfaceRows(const StageSurfaceRow* rows, std::uint32_t count) {
  g_testSurfaceRows = rows;
  g_testSurfaceRowCount = count;
}

// GIF primitive kinds.
inline constexpr std::uint32_t kList = 3, kStrip = 4, kFan = 5;

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
inline void AppendWords(Bytes& b, const void* words, std::size_t n) {
  const std::size_t at = b.size();
  b.resize(at + 4 * n);
  std::memcpy(&b[at], words, 4 * n);
}

inline Bytes GifTag(std::uint32_t kind, std::uint32_t count) {
  const std::uint64_t bits = (std::uint64_t{kind} << 47) | (count & 0x7FFF);
  Bytes t(16, 0);
  std::memcpy(t.data(), &bits, 8);
  return t;
}

// One packet: 16 unread bytes, the length word, the first tag, then codes.
class Packet {
 public:
  Packet(std::uint32_t kind, std::uint32_t count) : bytes_(20, 0) {
    const Bytes tag = GifTag(kind, count);
    bytes_.insert(bytes_.end(), tag.begin(), tag.end());
  }
  // An unpack code of `num` elements and its floats; returns the offset of its data.
  std::size_t Code(std::uint8_t cmd, std::uint32_t num, const std::vector<float>& data) {
    const std::uint8_t code[4] = {0, 0, static_cast<std::uint8_t>(num), cmd};
    bytes_.insert(bytes_.end(), code, code + 4);
    const std::size_t at = bytes_.size();
    AppendWords(bytes_, data.data(), data.size());
    return at;
  }
  std::size_t V4(std::uint32_t num, const std::vector<float>& d) { return Code(0x6C, num, d); }
  std::size_t V3(std::uint32_t num, const std::vector<float>& d) { return Code(0x68, num, d); }
  std::size_t V2(std::uint32_t num, const std::vector<float>& d) { return Code(0x64, num, d); }
  // A new run: V4-32 with NUM 1 holding the tag.
  void Tag(std::uint32_t kind, std::uint32_t count) {
    const std::uint8_t code[4] = {0, 0, 1, 0x6C};
    bytes_.insert(bytes_.end(), code, code + 4);
    const Bytes tag = GifTag(kind, count);
    bytes_.insert(bytes_.end(), tag.begin(), tag.end());
  }
  std::size_t Size() const { return bytes_.size(); }
  // Padded to 16 bytes, the length written (unless `length` overrides it).
  Bytes Finish(std::uint32_t length = 0) const {
    Bytes b = bytes_;
    b.resize((b.size() + 15) / 16 * 16, 0);
    Put32(b, 16, length ? length : static_cast<std::uint32_t>(b.size() / 16));
    return b;
  }

 private:
  Bytes bytes_;
};

struct Block {
  std::uint32_t texture = 0;
  std::uint32_t second = 0;
  std::vector<Bytes> packets;
  std::int64_t packetCount = -1;  // -1: the number of packets
  std::int64_t next = -2;         // -2: the distance laid out (-1 on the last block)
};

// A chain; packetOffsets[b][p] is where packet p of block b starts in it.
struct Chain {
  Bytes bytes;
  std::vector<std::vector<std::size_t>> packetOffsets;
};

inline Chain MakeChain(const std::vector<Block>& blocks) {
  Chain c;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const std::size_t at = c.bytes.size();
    c.bytes.resize(at + 16, 0);
    std::vector<std::size_t> offsets;
    for (const Bytes& p : b.packets) {
      offsets.push_back(c.bytes.size());
      c.bytes.insert(c.bytes.end(), p.begin(), p.end());
    }
    c.packetOffsets.push_back(offsets);
    const bool last = i + 1 == blocks.size();
    const std::uint32_t next =
        b.next != -2 ? static_cast<std::uint32_t>(b.next)
                     : (last ? kMeshLastBlock : static_cast<std::uint32_t>(c.bytes.size() - at));
    Put32(c.bytes, at, next);
    Put32(c.bytes, at + 4, b.texture);
    Put32(c.bytes, at + 8,
          static_cast<std::uint32_t>(b.packetCount >= 0 ? b.packetCount : b.packets.size()));
    Put32(c.bytes, at + 12, b.second);
  }
  return c;
}

// n floats per vertex for `count` vertices, vertex i holding base + i, base + i + 0.25, ...
inline std::vector<float> Series(std::uint32_t count, std::uint32_t per, float base) {
  std::vector<float> f;
  for (std::uint32_t i = 0; i < count; ++i)
    for (std::uint32_t k = 0; k < per; ++k) f.push_back(base + static_cast<float>(i) + 0.25f * k);
  return f;
}
inline std::vector<float> Repeat(std::uint32_t count, std::initializer_list<float> v) {
  std::vector<float> f;
  for (std::uint32_t i = 0; i < count; ++i) f.insert(f.end(), v);
  return f;
}

// A block of the main heap (in the game address space) holding `bytes`, freed with the owner.
class GameBlock {
 public:
  GameBlock() = default;
  explicit GameBlock(const Bytes& bytes, std::size_t extra = 0) { Assign(bytes, extra); }
  GameBlock(const GameBlock&) = delete;
  GameBlock& operator=(const GameBlock&) = delete;
  ~GameBlock() { FreeGameMemory(data_); }
  void Assign(const Bytes& bytes, std::size_t extra = 0) {
    FreeGameMemory(data_);
    size_ = bytes.size() + extra;
    data_ = static_cast<std::uint8_t*>(AllocGameMemory(16, size_ ? size_ : 16));
    if (data_ && !bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint32_t Address(std::size_t offset = 0) const { return GameAddress(data_ + offset); }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A stage: its data as stage section 3 holds it (the mesh table, then the mesh chains one
// after another, named by their offsets from the data's start), its descriptions, and the sway
// chain in a load-heap block, placed as the loaded stage's.
struct Stage {
  struct Mesh {
    Mesh(Chain f, Chain l = {}, std::uint32_t fl = 0)
        : full(std::move(f)), low(std::move(l)), flags(fl) {}
    Chain full;
    Chain low;  // empty: none
    std::uint32_t flags = 0;
  };
  std::vector<Mesh> meshes;
  std::vector<StageTextureDescription> descriptions;
  // Sway lists by mesh and detail (0 full, 1 low): (block, packet, data offset, vertex) of a
  // position and its weight and phases.
  struct Sway {
    std::size_t mesh;
    int detail;
    std::size_t block, packet, dataOffset;
    std::uint32_t vertex;
    float weight, phase0, phase1;
  };
  std::vector<Sway> sways;

  GameBlock data;
  StageMeshTableEntry* table = nullptr;  // at the data's start, once published
  std::vector<std::size_t> fullAt, lowAt;

  // Lays the stage out and publishes it; the sway block comes from the load heap.
  void Publish() {
    std::vector<StageMeshTableEntry> entries(meshes.size(), StageMeshTableEntry{});
    Bytes d(sizeof(StageMeshTableEntry) * meshes.size(), 0);
    fullAt.assign(meshes.size(), 0);
    lowAt.assign(meshes.size(), 0);
    for (std::size_t i = 0; i < meshes.size(); ++i) {
      fullAt[i] = d.size();
      d.insert(d.end(), meshes[i].full.bytes.begin(), meshes[i].full.bytes.end());
      if (!meshes[i].low.bytes.empty()) {
        lowAt[i] = d.size();
        d.insert(d.end(), meshes[i].low.bytes.begin(), meshes[i].low.bytes.end());
      }
      entries[i].fullDetail = static_cast<std::uint32_t>(fullAt[i]);
      entries[i].lowDetail = static_cast<std::uint32_t>(lowAt[i]);
      entries[i].flags = meshes[i].flags;
    }
    if (!entries.empty()) {
      entries.back().flags |= kStageMeshEntryLast;
      std::memcpy(d.data(), entries.data(), sizeof(StageMeshTableEntry) * entries.size());
    }
    data.Assign(d);
    table = reinterpret_cast<StageMeshTableEntry*>(data.data());
    StageMeshSource& p = g_StageMeshSource;
    p = {};
    p.data = data.data();
    p.dataBytes = static_cast<std::uint32_t>(data.size());
    p.meshTable = meshes.empty() ? nullptr : table;
    p.meshTableEntries = static_cast<std::uint32_t>(meshes.size());
    p.descriptions = descriptions.data();
    p.descriptionCount = static_cast<std::uint32_t>(descriptions.size());
    PublishSways();
  }

  // The game address of a position in a published mesh chain.
  std::uint32_t PositionAddress(const Sway& s) const {
    const Chain& c = s.detail ? meshes[s.mesh].low : meshes[s.mesh].full;
    const std::size_t base = s.detail ? lowAt[s.mesh] : fullAt[s.mesh];
    return data.Address(base + c.packetOffsets[s.block][s.packet] + s.dataOffset + 12 * s.vertex);
  }
  std::uint32_t MeshAddress(std::size_t mesh, int detail) const {
    return data.Address(detail ? lowAt[mesh] : fullAt[mesh]);
  }

 private:
  void PublishSways() {
    if (sways.empty()) return;
    // One chain record per (mesh, detail) in mesh order, its sway records after it.
    Bytes b;
    std::vector<std::size_t> heads;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
      for (int detail = 0; detail < 2; ++detail) {
        bool any = false;
        for (const Sway& s : sways) {
          if (s.mesh != m || s.detail != detail) continue;
          if (!any) {
            heads.push_back(b.size());
            b.resize(b.size() + 16, 0);
            Put32(b, b.size() - 16, MeshAddress(m, detail));
            any = true;
          }
          const float w[3] = {s.weight, s.phase0, s.phase1};
          const std::uint32_t key = PositionAddress(s);
          AppendWords(b, &key, 1);
          AppendWords(b, w, 3);
        }
      }
    }
    auto* block = static_cast<std::uint8_t*>(AllocPool(&GetLoadHeap()->pool, b.size()));
    std::memcpy(block, b.data(), b.size());
    for (std::size_t i = 0; i < heads.size(); ++i) {
      const std::uint32_t next = i + 1 < heads.size() ? GameAddress(block + heads[i + 1]) : 0;
      std::memcpy(block + heads[i] + 12, &next, 4);
    }
    g_SwayTables.workBuffer = block;
    g_SwayTables.usedBytes = static_cast<std::uint32_t>(b.size());
    g_SwayTables.firstHead = GameAddress(block);
  }
};

inline StageTextureDescription Description(std::uint32_t low, std::uint32_t high = 0,
                                           std::uint32_t further0 = 0, std::uint32_t further1 = 0) {
  StageTextureDescription d{};
  d.textureWord[0] = low;
  d.textureWord[1] = high;
  d.further[0] = further0;
  d.further[1] = further1;
  return d;
}

}  // namespace mesh_testing
