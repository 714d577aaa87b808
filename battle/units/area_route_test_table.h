// Tests only: builds an area route table image as a layout block holds it (offsets relative to
// its start), and copies one into the game address space.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/game_address_space.h"

namespace area_route_testing {

using Bytes = std::vector<std::uint8_t>;

struct TestExit {
  int neighbour;
  std::vector<std::uint16_t> cells;  // packed
};
struct TestArea {
  std::vector<std::uint16_t> cells;
  std::vector<TestExit> exits;
};
// Plain description of a route table that RouteTableImage turns into bytes. A nextHop that is not
// empty must hold at least N x N entries, because the builder reads that many.
struct TestRoutes {
  std::vector<TestArea> areas;
  std::vector<std::int8_t> nextHop;  // N x N; empty: all -1
  std::int8_t cellMap[32 * 32];      // -1 unless set

  TestRoutes() { std::memset(cellMap, -1, sizeof cellMap); }
  // Both corners are included and must lie in 0..31, as nothing is checked. Cell (2, 5) is byte 2
  // * 32 + 5 = 69, and a later call overwrites an earlier one where they overlap.
  void SetArea(int x0, int z0, int x1, int z1, int area) {
    for (int x = x0; x <= x1; ++x)
      for (int z = z0; z <= z1; ++z) cellMap[x * 32 + z] = static_cast<std::int8_t>(area);
  }
};

// Direction takes bits 13..15, x bits 5..9 and z bits 0..4, so x and z must stay in 0..31 or they
// spill into other fields. Packed(3, 4, 1) is 8192 + 96 + 4 = 8292.
inline std::uint16_t Packed(int x, int z, int direction = 0) {
  return static_cast<std::uint16_t>(direction << 13 | x << 5 | z);
}

// Writes low byte first into space that must already exist, since indexing does not grow the
// vector.
inline void Put16(Bytes& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes RouteTableImage(const TestRoutes& r) {
  const std::size_t n = r.areas.size();
  // Room for the count and two 8-byte records per area: its cells, then its exits. With two areas
  // the header is 36 bytes, with cell records at 4 and 12 and exit records at 20 and 28.
  Bytes b(4 + 16 * n);
  Put32(b, 0, static_cast<std::uint32_t>(n));
  auto append16 = [&](const std::vector<std::uint16_t>& cells) {
    const auto at = static_cast<std::uint32_t>(b.size());
    for (std::uint16_t c : cells) {
      b.push_back(static_cast<std::uint8_t>(c));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return at;
  };
  for (std::size_t a = 0; a < n; ++a) {
    Put16(b, 4 + 8 * a, static_cast<int>(r.areas[a].cells.size()));
    // The list is appended before Put32 writes, and Put32 takes an index, so a reallocation of the
    // vector does no harm.
    Put32(b, 4 + 8 * a + 4, append16(r.areas[a].cells));
  }
  for (std::size_t a = 0; a < n; ++a) {
    const auto& exits = r.areas[a].exits;
    const auto records = static_cast<std::uint32_t>(b.size());
    Put16(b, 4 + 8 * (n + a), static_cast<int>(exits.size()));
    Put32(b, 4 + 8 * (n + a) + 4, records);
    // Reserves all of the area's exit records together before any cells are appended, which keeps
    // them contiguous.
    b.resize(b.size() + 8 * exits.size());
    for (std::size_t e = 0; e < exits.size(); ++e) {
      b[records + 8 * e] = static_cast<std::uint8_t>(exits[e].neighbour);
      Put16(b, records + 8 * e + 2, static_cast<int>(exits[e].cells.size()));
      Put32(b, records + 8 * e + 4, append16(exits[e].cells));
    }
  }
  for (std::size_t i = 0; i < n * n; ++i)
    b.push_back(static_cast<std::uint8_t>(r.nextHop.empty() ? -1 : r.nextHop[i]));
  // The cell map has no stored offset. It directly follows the N x N hop bytes and fills the last
  // 1024 bytes.
  b.insert(b.end(), reinterpret_cast<const std::uint8_t*>(r.cellMap),
           reinterpret_cast<const std::uint8_t*>(r.cellMap) + sizeof r.cellMap);
  return b;
}

// A copy of the image in the game address space for the life of the object.
class GameSpaceBlock {
 public:
  // An empty image still asks for one byte, so size() then returns 1. If the allocation fails,
  // data() is null.
  explicit GameSpaceBlock(const Bytes& image) : size_(image.size() ? image.size() : 1) {
    EnsureGameAddressSpace();
    data_ = static_cast<std::uint8_t*>(AllocGameSpace(size_));
    if (data_ && !image.empty()) std::memcpy(data_, image.data(), image.size());
  }
  ~GameSpaceBlock() {
    if (data_) ReleaseGameSpace(data_, size_);
  }
  // Copying is barred because two owners would release the same block twice.
  GameSpaceBlock(const GameSpaceBlock&) = delete;
  GameSpaceBlock& operator=(const GameSpaceBlock&) = delete;
  std::uint8_t* data() const { return data_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }

 private:
  std::size_t size_;
  std::uint8_t* data_ = nullptr;
};

}  // namespace area_route_testing
