// Synthetic stage-model sections (stage section 11) for the tests, the fuzz target and the
// benchmark: models with part descriptors, offset pairs and mesh references whose packets are
// built from the unit helpers below.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace stage_model_testing {

using Unit = std::array<std::uint8_t, 16>;
using Bytes = std::vector<std::uint8_t>;

// Values are copied in the host's byte order, and memcpy allows any alignment. The Bytes overloads
// check no bounds, so a builder must size its buffer before writing.
inline void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void PutF(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) { Put32(b.data() + at, v); }
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) { Put16(b.data() + at, v); }
inline void PutF(Bytes& b, std::size_t at, float v) { PutF(b.data() + at, v); }

inline Unit VifNop() {
  Unit u{};
  u[15] = 0x11;
  return u;
}
// The count does not include this unit: VifSkip(2) makes the converter pass over the two units
// that follow.
inline Unit VifSkip(std::uint16_t units) {
  Unit u{};
  Put16(u.data() + 12, units);
  u[15] = 0x50;
  return u;
}
// Unpack of n 32-bit four-component vectors.
inline Unit VifUnpack(std::uint8_t n) {
  Unit u{};
  u[14] = n;
  // 0x6c sets bits 29 and 30 of the last word, the pattern by which the converter knows an unpack
  // header.
  u[15] = 0x6c;
  return u;
}
inline Unit GifTag(std::uint16_t loops, bool end, std::uint8_t regs, std::uint32_t reg) {
  Unit u{};
  // Bit 15 carries the end flag, so loops must stay below 0x8000. GifTag(3, true, 3, 0x412) stores
  // 0x8003 here and 0x30 in byte 7.
  Put16(u.data(), static_cast<std::uint16_t>(loops | (end ? 0x8000 : 0)));
  u[7] = static_cast<std::uint8_t>(regs << 4);
  Put32(u.data() + 8, reg);
  return u;
}
inline Unit Floats(float a, float b, float c, float d) {
  Unit u{};
  PutF(u.data(), a);
  PutF(u.data() + 4, b);
  PutF(u.data() + 8, c);
  // The converter tests the last word of data units for the unpack pattern too. 1.0f is
  // 0x3f800000, which sets bit 29 but not bit 30, so it passes as data.
  PutF(u.data() + 12, d);
  return u;
}
inline Unit TextureUnit(std::uint32_t material) {
  Unit u{};
  Put32(u.data(), material);
  return u;
}

// r, g and b run 0..255 while a runs 0..1, because the converter scales alpha alone by 255.
struct Vertex {
  float s, t, r, g, b, a, x, y, z;
};
inline void AddVertex(std::vector<Unit>* units, const Vertex& v) {
  units->push_back(Floats(v.s, v.t, 1.0f, 0.0f));
  units->push_back(Floats(v.r, v.g, v.b, v.a));
  units->push_back(Floats(v.x, v.y, v.z, 1.0f));
}

// GIF data (tag and data units) wrapped in one unpack per 255 units.
inline std::vector<Unit> Unpacked(const std::vector<Unit>& gif) {
  std::vector<Unit> out;
  for (std::size_t i = 0; i < gif.size(); i += 255) {
    // The unpack count is a single byte, so 300 units go out as runs of 255 and 45. A tag may have
    // its data split by such a break.
    const std::size_t n = std::min<std::size_t>(255, gif.size() - i);
    out.push_back(VifUnpack(static_cast<std::uint8_t>(n)));
    out.insert(out.end(), gif.begin() + static_cast<std::ptrdiff_t>(i),
               gif.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return out;
}

// A vertex tag of `loops` vertices (three registers each) with its data.
inline std::vector<Unit> VertexStrip(std::uint16_t loops, bool end, float x0 = 0.0f) {
  // Gives 1 + 3 * loops units. The fixed colour converts to 0x7F0A141E, as alpha 0.5 * 255 = 127.5
  // is cut to 127.
  std::vector<Unit> gif{GifTag(loops, end, 3, 0x412)};
  for (std::uint16_t i = 0; i < loops; ++i)
    AddVertex(&gif, {0.5f, 0.25f, 10.0f, 20.0f, 30.0f, 0.5f, x0 + static_cast<float>(i),
                     static_cast<float>(i % 2), 0.0f});
  return gif;
}
// Must stand ahead of the strips it textures. It is not an end tag, so the walk goes on to them.
inline std::vector<Unit> TextureTag(std::uint32_t material) {
  return {GifTag(1, false, 1, 6), TextureUnit(material)};
}
inline std::vector<Unit> Join(std::initializer_list<std::vector<Unit>> parts) {
  std::vector<Unit> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct TestPart {
  float x = 0, y = 0, z = 0, w = 1;
  float speed = 1.0f;
  std::vector<int> meshes;  // indexes into the model's meshes, chained in this order
};
struct TestModel {
  std::vector<TestPart> parts;
  std::vector<std::vector<Unit>> meshes;  // one packet per mesh reference
  std::uint16_t leafLevel = 0;
  std::uint16_t pairs = 0;
};

inline std::size_t Align16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// Section 11 with the models, K of them converted, and the remap table.
inline Bytes BuildStageModelSection(const std::vector<TestModel>& models, std::uint32_t converted,
                                    const std::vector<std::uint16_t>& remap) {
  const std::size_t n = models.size();
  Bytes b(20 + 4 * n + 2 * remap.size(), 0);
  Put32(b, 8, static_cast<std::uint32_t>(n));
  Put32(b, 12, converted);
  Put32(b, 16, static_cast<std::uint32_t>(remap.size()));
  for (std::size_t i = 0; i < remap.size(); ++i) Put16(b, 20 + 4 * n + 2 * i, remap[i]);
  // Two models and three remap entries take 20 + 8 + 6 = 34 bytes, so the base is 48. The model
  // offsets count from here, not from the section start.
  const std::size_t base = Align16(b.size());
  b.resize(base, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const TestModel& m = models[i];
    const std::size_t at = Align16(b.size());
    Put32(b, 20 + 4 * i, static_cast<std::uint32_t>(at - base));
    const std::size_t p = m.parts.size(), r = m.meshes.size();
    const std::size_t pairsAt = 16 + 80 * p, refsAt = pairsAt + 8 * m.pairs;
    // The zero fill matters: a part without meshes and the last mesh of a chain keep offset 0,
    // which means none.
    b.resize(at + Align16(refsAt + 20 * r), 0);
    Put16(b, at + 2, static_cast<std::uint16_t>(p));
    Put16(b, at + 4, m.pairs);
    Put16(b, at + 6, static_cast<std::uint16_t>(r));
    Put16(b, at + 10, m.leafLevel);
    for (std::size_t k = 0; k < m.pairs; ++k) {
      Put32(b, at + pairsAt + 8 * k, 0);
      Put32(b, at + pairsAt + 8 * k + 4, 16);
    }
    for (std::size_t k = 0; k < p; ++k) {
      const TestPart& part = m.parts[k];
      const std::size_t d = at + 16 + 80 * k;
      PutF(b, d + 48, part.x);
      PutF(b, d + 52, part.y);
      PutF(b, d + 56, part.z);
      PutF(b, d + 60, part.w);
      PutF(b, d + 68, part.speed);
      if (!part.meshes.empty())
        Put32(b, d + 64, static_cast<std::uint32_t>(refsAt + 20 * part.meshes[0]));
      // The link is stored in the mesh reference, not in the part, so parts that list the same
      // mesh share its successor and the later write wins. Meshes {0, 2} put refsAt + 40 into
      // reference 0.
      for (std::size_t j = 0; j + 1 < part.meshes.size(); ++j)
        Put32(b, at + refsAt + 20 * part.meshes[j] + 16,
              static_cast<std::uint32_t>(refsAt + 20 * part.meshes[j + 1]));
    }
    for (std::size_t j = 0; j < r; ++j) {
      // Packets follow the model's records, and their offsets count from the model start. The size
      // is taken before the units are appended.
      const std::size_t packet = b.size();
      for (const Unit& u : m.meshes[j]) b.insert(b.end(), u.begin(), u.end());
      Put32(b, at + refsAt + 20 * j, static_cast<std::uint32_t>(packet - at));
    }
  }
  return b;
}

// Materials (64 bytes each) whose word 48 names texture-table row `rows[i]`.
inline Bytes BuildMaterials(const std::vector<std::uint32_t>& rows) {
  Bytes b(64 * rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) Put32(b, 64 * i + 48, rows[i]);
  return b;
}

}  // namespace stage_model_testing
