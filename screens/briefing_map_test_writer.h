// Writes briefing map files and marker mesh sets for the tests, the display tests and the
// fuzz target's seeds: every section laid out on 16-byte boundaries, the places of the
// sections returned so a test can break one.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/draw/mesh_test_blobs.h"
#include "core/game_memory.h"

namespace briefing_map_testing {

using mesh_testing::Bytes;
using mesh_testing::Chain;

struct Region {
  float xMin, xMax, zMin, zMax, value;
};

struct MapFile {
  std::vector<Bytes> images;                 // TIM2 files, at most two for a good file
  std::vector<std::uint32_t> materials{0};   // the image index of each material record
  std::array<float, 3> lightDirection{0, 2, 0};
  std::array<float, 4> lightColours{0.25f, 0.5f, 0.75f, 1.0f};
  std::array<float, 3> lightColour{1, 1, 1};
  struct Mesh {
    Chain chain;
    std::uint32_t flags;  // written as given: the last mesh needs bit 31
  };
  std::vector<Mesh> meshes;
  Chain base;  // empty: a chain of one empty block
  bool hasVariants = false;
  std::array<Chain, 4> variantSet, variantClear;  // empty: offset 0
  std::int32_t w = 2, h = 2, x0 = 0, z0 = 0;
  std::vector<float> heights;  // empty: (w + 1)(h + 1) zeros
  bool hasFixed = false;
  std::vector<Region> fixed;
  bool hasVariantRegions = false;
  std::array<std::vector<Region>, 4> regionSet, regionClear;
};

// Where the sections landed (file offsets).
struct Written {
  Bytes bytes;
  std::size_t textures = 0, materials = 0, lighting = 0, meshTable = 0, base = 0, variants = 0,
              heights = 0, fixed = 0, variantRegions = 0;
};

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
inline void PutF(Bytes& b, std::size_t at, float v) { std::memcpy(&b[at], &v, 4); }
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Appends bytes at the next 16-byte boundary; returns where they start.
inline std::size_t Append(Bytes& out, const Bytes& part) {
  out.resize((out.size() + 15) / 16 * 16, 0);
  const std::size_t at = out.size();
  out.insert(out.end(), part.begin(), part.end());
  return at;
}
inline std::size_t Reserve(Bytes& out, std::size_t n) { return Append(out, Bytes(n, 0)); }

inline Chain EmptyChain() { return mesh_testing::MakeChain({{}}); }

inline Written WriteMapFile(const MapFile& m) {
  Written w;
  Bytes& out = w.bytes;
  out.assign(36, 0);

  w.textures = Reserve(out, 4 + 20 * m.images.size());
  Put32(out, w.textures, static_cast<std::uint32_t>(m.images.size()));
  for (std::size_t i = 0; i < m.images.size(); ++i) {
    const std::size_t at = Append(out, m.images[i]);
    Put32(out, w.textures + 8 + 20 * i, static_cast<std::uint32_t>(at - w.textures));
  }

  w.materials = Reserve(out, 64 * m.materials.size());
  for (std::size_t i = 0; i < m.materials.size(); ++i) {
    Put32(out, w.materials + 64 * i + 48, m.materials[i]);
    if (i + 1 == m.materials.size()) Put32(out, w.materials + 64 * i + 12, 0xFFFF);
  }

  w.lighting = Reserve(out, 48);
  for (int k = 0; k < 3; ++k) PutF(out, w.lighting + 4 * k, m.lightDirection[k]);
  for (int k = 0; k < 4; ++k) PutF(out, w.lighting + 16 + 4 * k, m.lightColours[k]);
  for (int k = 0; k < 3; ++k) PutF(out, w.lighting + 32 + 4 * k, m.lightColour[k]);

  w.meshTable = Reserve(out, 16 * m.meshes.size());
  for (std::size_t i = 0; i < m.meshes.size(); ++i) {
    const std::size_t at = Append(out, m.meshes[i].chain.bytes);
    Put32(out, w.meshTable + 16 * i, static_cast<std::uint32_t>(at - w.meshTable));
    Put32(out, w.meshTable + 16 * i + 4, m.meshes[i].flags);
  }

  w.base = Reserve(out, 16);
  const Chain base = m.base.bytes.empty() ? EmptyChain() : m.base;
  Put32(out, w.base, static_cast<std::uint32_t>(Append(out, base.bytes) - w.base));

  if (m.hasVariants) {
    w.variants = Reserve(out, 128);
    for (int g = 0; g < 4; ++g)
      for (int k = 0; k < 2; ++k) {
        const Chain& c = k == 0 ? m.variantSet[g] : m.variantClear[g];
        if (c.bytes.empty()) continue;
        Put32(out, w.variants + 32 * g + 16 * k,
              static_cast<std::uint32_t>(Append(out, c.bytes) - w.variants));
      }
  }

  const std::size_t corners = std::size_t(m.w + 1) * std::size_t(m.h + 1);
  w.heights = Reserve(out, 16 + 4 * corners);
  Put32(out, w.heights, static_cast<std::uint32_t>(m.w));
  Put32(out, w.heights + 4, static_cast<std::uint32_t>(m.h));
  Put32(out, w.heights + 8, static_cast<std::uint32_t>(m.x0));
  Put32(out, w.heights + 12, static_cast<std::uint32_t>(m.z0));
  for (std::size_t i = 0; i < corners && i < m.heights.size(); ++i)
    PutF(out, w.heights + 16 + 4 * i, m.heights[i]);

  auto regions = [&](const std::vector<Region>& list) {
    Bytes b(20 * list.size());
    if (!list.empty()) std::memcpy(b.data(), list.data(), b.size());
    return b;
  };
  if (m.hasFixed) {
    w.fixed = Reserve(out, 8);
    const std::size_t at = Append(out, regions(m.fixed));
    Put32(out, w.fixed, static_cast<std::uint32_t>(m.fixed.size()));
    Put32(out, w.fixed + 4, static_cast<std::uint32_t>(at - w.fixed));
  }
  if (m.hasVariantRegions) {
    w.variantRegions = Reserve(out, 64);
    for (int g = 0; g < 4; ++g)
      for (int k = 0; k < 2; ++k) {
        const std::vector<Region>& list = k == 0 ? m.regionSet[g] : m.regionClear[g];
        const std::size_t at = Append(out, regions(list));
        Put32(out, w.variantRegions + 16 * g + 8 * k, static_cast<std::uint32_t>(list.size()));
        Put32(out, w.variantRegions + 16 * g + 8 * k + 4,
              static_cast<std::uint32_t>(at - w.variantRegions));
      }
  }

  const std::size_t header[9] = {w.textures, w.materials, w.lighting,     w.meshTable, w.base,
                                 w.variants, w.heights,   w.fixed,        w.variantRegions};
  for (int i = 0; i < 9; ++i) Put32(out, 4 * i, static_cast<std::uint32_t>(header[i]));
  return w;
}

// A marker mesh set: one 16-byte row per chain, then the chains.
inline Bytes WriteMarkerSet(const std::vector<Chain>& meshes) {
  Bytes out(16 * meshes.size(), 0);
  for (std::size_t i = 0; i < meshes.size(); ++i)
    Put32(out, 16 * i, static_cast<std::uint32_t>(Append(out, meshes[i].bytes)));
  return out;
}

// A flat rectangle at height y from (x0, z0) to (x1, z1): two triangles of one colour (stored
// components 0..255, alpha 128 for opaque), in a chain of one block using `material`.
inline Chain FlatChain(float x0, float z0, float x1, float z1, float y,
                       std::array<float, 4> rgba = {128, 128, 128, 128},
                       std::uint32_t material = 0) {
  mesh_testing::Packet p(mesh_testing::kList, 6);
  p.V3(6, {x0, y, z0, x1, y, z1, x1, y, z0, x0, y, z0, x0, y, z1, x1, y, z1});
  p.V4(6, mesh_testing::Repeat(6, {rgba[0], rgba[1], rgba[2], rgba[3]}));
  p.V2(6, {0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1});
  return mesh_testing::MakeChain({{material, 0, {p.Finish()}}});
}

// A copy in the main heap, as the loader hands files over.
inline void* HeapCopy(const Bytes& b) {
  void* p = AllocGameMemory(64, b.empty() ? 16 : b.size());
  if (p && !b.empty()) std::memcpy(p, b.data(), b.size());
  return p;
}

}  // namespace briefing_map_testing
