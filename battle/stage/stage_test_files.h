// Writers of small stage files for the tests: texture set files of TIM2 images, section files
// laid out from their sections, and the sections the loader reads (terrain, node grid,
// materials, mesh records, sway data), plus a media folder that holds a map's two files.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_files.h"
#include "core/game_memory.h"
#include "core/math3d.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"
#include "render/terrain_drawing.h"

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
// The first tilings and UV quads are written from `tilings` and `uvQuads`; the rest of the
// header's counts, and the surface records, are zero.
struct Terrain {
  StageHeader header{};
  std::vector<TerrainVertex> vertices;
  std::vector<TerrainTiling> tilings;
  std::vector<std::array<float, 8>> uvQuads;  // (u, v) of corners 0..3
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
    const std::size_t tilingsAt = b.size();
    const std::size_t quadsAt = tilingsAt + kTerrainTilingBytes * header.tilingCount;
    b.resize(quadsAt + kTerrainUvQuadBytes * header.uvQuadCount +
                 kSurfaceRecordBytes * std::popcount(header.surfaceMask & 0xFu),
             0);
    for (std::size_t i = 0; i < tilings.size() && i < header.tilingCount; ++i)
      std::memcpy(b.data() + tilingsAt + kTerrainTilingBytes * i, &tilings[i], sizeof tilings[i]);
    for (std::size_t i = 0; i < uvQuads.size() && i < header.uvQuadCount; ++i)
      std::memcpy(b.data() + quadsAt + kTerrainUvQuadBytes * i, uvQuads[i].data(),
                  kTerrainUvQuadBytes);
    return b;
  }
};

// A terrain of ground cells at one height.
inline Terrain FlatTerrain(std::int32_t w, std::int32_t d, float height) {
  Terrain t(w, d);
  for (TerrainVertex& v : t.vertices) v.height = height;
  return t;
}

// Places a terrain as the loaded stage's until it goes.
class PlacedTerrain {
 public:
  explicit PlacedTerrain(Terrain t) : terrain(std::move(t)) { Place(); }
  PlacedTerrain(const PlacedTerrain&) = delete;
  PlacedTerrain& operator=(const PlacedTerrain&) = delete;
  ~PlacedTerrain() {
    g_StageHeader = nullptr;
    g_TerrainVertices = nullptr;
    g_TerrainVertexCount = 0;
  }
  void Place() {
    g_StageHeader = &terrain.header;
    g_TerrainVertices = terrain.vertices.data();
    g_TerrainVertexCount = static_cast<std::uint32_t>(terrain.vertices.size());
  }
  Terrain terrain;
};

// --- Collision sections 5-9.
// A mesh is a list of faces, each of 3 or 4 vertices (x, y, z); a face's normal is the unit
// normal of its first three vertices in order (y grows downward: a face turned up winds so
// that its normal has a negative y).
using CollisionFaceSpec = std::vector<Vec4>;
using CollisionMeshSpec = std::vector<CollisionFaceSpec>;

inline Vec4 FaceNormalOf(const CollisionFaceSpec& v) {
  const Vec4 a{v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z, 0};
  const Vec4 b{v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z, 0};
  return Vec3Normalize(Vec3Cross(a, b));
}

// An upward floor square at height y; walls across x = const or z = const from y0 up to y1
// (y0 < y1), facing toward smaller or greater coordinates.
inline CollisionFaceSpec Floor(float x0, float z0, float x1, float z1, float y) {
  return {{x0, y, z0, 1}, {x1, y, z0, 1}, {x1, y, z1, 1}, {x0, y, z1, 1}};
}
inline CollisionFaceSpec WallX(float x, float z0, float z1, float y0, float y1, bool facingDown) {
  CollisionFaceSpec f{{x, y0, z0, 1}, {x, y0, z1, 1}, {x, y1, z1, 1}, {x, y1, z0, 1}};
  if (!facingDown) std::reverse(f.begin(), f.end());
  return f;
}
inline CollisionFaceSpec WallZ(float z, float x0, float x1, float y0, float y1, bool facingDown) {
  CollisionFaceSpec f{{x0, y0, z, 1}, {x1, y0, z, 1}, {x1, y1, z, 1}, {x0, y1, z, 1}};
  if (facingDown) std::reverse(f.begin(), f.end());
  return f;
}
inline Mat4 Translation(float x, float y, float z) {
  Mat4 m = MatrixIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

struct SpecBox {
  Vec4 min{0, 0, 0, 1}, max{0, 0, 0, 1};
};
inline SpecBox BoxOfPoints(const std::vector<Vec4>& points) {
  SpecBox b;
  if (points.empty()) return b;
  b.min = b.max = {points[0].x, points[0].y, points[0].z, 1};
  for (const Vec4& p : points) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z), 1};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z), 1};
  }
  return b;
}
inline SpecBox BoxOfMesh(const CollisionMeshSpec& mesh) {
  std::vector<Vec4> all;
  for (const CollisionFaceSpec& f : mesh) all.insert(all.end(), f.begin(), f.end());
  return BoxOfPoints(all);
}

// Header (box from the vertices), faces, vertices.
inline void AppendCollisionMesh(Bytes& b, const CollisionMeshSpec& mesh) {
  const SpecBox box = BoxOfMesh(mesh);
  std::uint32_t vertices = 0;
  for (const CollisionFaceSpec& f : mesh) vertices += static_cast<std::uint32_t>(f.size());
  AppendRaw(b, box.min);
  AppendRaw(b, box.max);
  Append32(b, static_cast<std::uint32_t>(mesh.size()));
  Append32(b, vertices);
  Append32(b, 0);
  Append32(b, 0);
  for (const CollisionFaceSpec& f : mesh) {
    const Vec4 n = FaceNormalOf(f);
    AppendRaw(b, n);
    Append32(b, f.size() == 4 ? 1u : 0u);
    Append32(b, 0);
    std::uint32_t inverse;
    const float v = n.y != 0.0f ? 1.0f / n.y : 0.0f;
    std::memcpy(&inverse, &v, 4);
    Append32(b, inverse);
    Append32(b, 0);
  }
  for (const CollisionFaceSpec& f : mesh)
    for (const Vec4& v : f) AppendRaw(b, Vec4{v.x, v.y, v.z, 1.0f});
}

struct CollisionPartSpec {
  int mesh = -1;  // index of a section-5 mesh; -1 none
  Mat4 matrix = MatrixIdentity();
  std::uint32_t flags = kPartCollides;
  std::uint16_t typeWord = 0;
  std::uint8_t alphaA = kOpaqueAlpha, alphaB = kOpaqueAlpha;
  bool ownBox = false;  // else the mesh's box through the matrix
  SpecBox box;
};
inline std::uint32_t PartClassBits(std::uint32_t c) { return c << 21; }
// The flag bits of collision classes 1 to 3.
inline constexpr std::uint32_t kClass1 = 1u << 21, kClass2 = 2u << 21, kClass3 = 3u << 21;

// A colliding part of section-5 mesh `mesh`, in place or moved to (x, y, z).
inline CollisionPartSpec Part(int mesh, std::uint32_t flags = 0) {
  CollisionPartSpec p;
  p.mesh = mesh;
  p.flags = kPartCollides | flags;
  return p;
}
inline CollisionPartSpec Part(int mesh, float x, float y, float z, std::uint32_t flags = 0) {
  CollisionPartSpec p;
  p.mesh = mesh;
  p.matrix = Translation(x, y, z);
  p.flags = kPartCollides | flags;
  return p;
}

struct CollisionPropSpec {
  std::vector<CollisionPartSpec> parts;
};

struct KeyedBlockSpec {
  std::uint32_t key = 0;
  std::vector<std::uint32_t> parents;  // each record's word 96: an offset from its block
};

// One segment of a boundary line; its start's y gives its class (> 0: 1, < 0: 2).
struct BoundaryLineSpec {
  Vec4 a, b;
};

// Ground meshes and props are listed in every 3200-unit cell their boxes cover; boundary lines
// in every 10000-unit cell theirs cover; `extraPropCells` lists a prop (x, z, prop index) once
// more.
struct CollisionSpec {
  std::vector<CollisionMeshSpec> meshes;
  std::vector<CollisionMeshSpec> ground;
  std::vector<CollisionPropSpec> props;
  std::vector<KeyedBlockSpec> blocks;
  std::vector<BoundaryLineSpec> lines;
  std::vector<std::array<int, 3>> extraPropCells;

  static int Cell(float v, float size, int cells) {
    const float c = std::floor(v / size);
    return c < 0 ? 0 : c >= static_cast<float>(cells) ? cells - 1 : static_cast<int>(c);
  }
  // 2500 lists, x outer, z inner, of the entries of each cell.
  static void AppendGrid(Bytes& b, const std::vector<SpecBox>& boxes,
                         const std::vector<std::uint32_t>& offsets,
                         const std::vector<std::array<int, 3>>& extra = {}) {
    for (int x = 0; x < 50; ++x)
      for (int z = 0; z < 50; ++z) {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          const SpecBox& box = boxes[i];
          if (x >= Cell(box.min.x, 3200, 50) && x <= Cell(box.max.x, 3200, 50) &&
              z >= Cell(box.min.z, 3200, 50) && z <= Cell(box.max.z, 3200, 50))
            Append32(b, offsets[i]);
        }
        for (const auto& e : extra)
          if (e[0] == x && e[1] == z) Append32(b, offsets[static_cast<std::size_t>(e[2])]);
        Append32(b, 0x80000000u);
      }
  }
  std::vector<std::uint32_t> LocalMeshOffsets() const {
    std::vector<std::uint32_t> offsets;
    Bytes b;
    for (const CollisionMeshSpec& m : meshes) {
      offsets.push_back(static_cast<std::uint32_t>(b.size()));
      AppendCollisionMesh(b, m);
    }
    return offsets;
  }
  Bytes Section5() const {
    Bytes b;
    for (const CollisionMeshSpec& m : meshes) AppendCollisionMesh(b, m);
    b.resize(b.size() + 48, 0);
    return b;
  }
  Bytes Section6() const {
    Bytes b;
    std::vector<SpecBox> boxes;
    std::vector<std::uint32_t> offsets;
    for (const CollisionMeshSpec& m : ground) {
      offsets.push_back(static_cast<std::uint32_t>(b.size()));
      boxes.push_back(BoxOfMesh(m));
      AppendCollisionMesh(b, m);
    }
    b.resize(b.size() + 48, 0);
    AppendGrid(b, boxes, offsets);
    return b;
  }
  SpecBox PartBox(const CollisionPartSpec& part) const {
    if (part.ownBox || part.mesh < 0) return part.box;
    const SpecBox local = BoxOfMesh(meshes[static_cast<std::size_t>(part.mesh)]);
    std::vector<Vec4> corners;
    for (int i = 0; i < 8; ++i)
      corners.push_back(
          Vec4Transform({i & 1 ? local.max.x : local.min.x, i & 2 ? local.max.y : local.min.y,
                         i & 4 ? local.max.z : local.min.z, 1.0f},
                        part.matrix));
    return BoxOfPoints(corners);
  }
  Bytes Section7() const {
    const std::vector<std::uint32_t> local = LocalMeshOffsets();
    Bytes b;
    std::vector<SpecBox> boxes;
    std::vector<std::uint32_t> offsets;
    for (const CollisionPropSpec& prop : props) {
      std::vector<Vec4> corners;
      for (const CollisionPartSpec& part : prop.parts) {
        const SpecBox box = PartBox(part);
        corners.push_back(box.min);
        corners.push_back(box.max);
      }
      const SpecBox box = BoxOfPoints(corners);
      offsets.push_back(static_cast<std::uint32_t>(b.size()));
      boxes.push_back(box);
      AppendRaw(b, box.min);
      AppendRaw(b, box.max);
      Append32(b, static_cast<std::uint32_t>(prop.parts.size()));
      b.resize(b.size() + 12, 0);
      for (const CollisionPartSpec& part : prop.parts) {
        const SpecBox pb = PartBox(part);
        AppendRaw(b, pb.min);
        AppendRaw(b, pb.max);
        AppendRaw(b, part.matrix);
        b.resize(b.size() + 32, 0);
        Append32(b, part.mesh < 0 ? 0xFFFFFFFFu : local[static_cast<std::size_t>(part.mesh)]);
        Append32(b, 0x80000000u);
        Append32(b, part.flags);
        b.push_back(part.alphaA);
        b.push_back(part.alphaB);
        b.push_back(static_cast<std::uint8_t>(part.typeWord));
        b.push_back(static_cast<std::uint8_t>(part.typeWord >> 8));
      }
    }
    b.resize(b.size() + 48, 0);
    AppendGrid(b, boxes, offsets, extraPropCells);
    return b;
  }
  Bytes Section8() const {
    Bytes b;
    for (const KeyedBlockSpec& block : blocks) {
      const std::size_t at = b.size();
      b.resize(at + 112 * (1 + block.parents.size()), 0);
      Put32(b, at + 96, static_cast<std::uint32_t>(block.parents.size()));
      Put32(b, at + 100, block.key);
      for (std::size_t k = 0; k < block.parents.size(); ++k)
        Put32(b, at + 112 * (k + 1) + 96, block.parents[k]);
    }
    b.resize(b.size() + 112, 0);
    return b;
  }
  Bytes Section9() const {
    Bytes b;
    const auto end = [&] { AppendRaw(b, Vec4{0, 0, 0, kBoundaryEndMark}); };
    for (int x = 0; x < 16; ++x)
      for (int z = 0; z < 16; ++z) {
        for (const BoundaryLineSpec& line : lines) {
          const SpecBox box = BoxOfPoints({line.a, line.b});
          if (x >= Cell(box.min.x, 10000, 16) && x <= Cell(box.max.x, 10000, 16) &&
              z >= Cell(box.min.z, 10000, 16) && z <= Cell(box.max.z, 10000, 16)) {
            AppendRaw(b, Vec4{line.a.x, line.a.y, line.a.z, 1});
            AppendRaw(b, Vec4{line.b.x, line.b.y, line.b.z, 1});
          }
        }
        end();
      }
    return b;
  }
  // Sections 5-9 into a section file.
  void AddTo(SectionFile& f) const {
    f.Set(5, Section5());
    f.Set(6, Section6());
    f.Set(7, Section7());
    f.Set(8, Section8());
    f.Set(9, Section9());
  }
};

// Sections 5-9 copied into the game heap, bound and indexed, until it goes (the game heaps
// must exist).
class BoundCollision {
 public:
  BoundCollision() = default;
  explicit BoundCollision(const CollisionSpec& spec) {
    Bind({spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(), spec.Section9()});
  }
  BoundCollision(const BoundCollision&) = delete;
  BoundCollision& operator=(const BoundCollision&) = delete;
  ~BoundCollision() { Release(); }
  // False when InitCollisionTables refuses them.
  bool Bind(const std::array<Bytes, 5>& sections) {
    Release();
    for (int i = 0; i < 5; ++i) {
      const Bytes& s = sections[static_cast<std::size_t>(i)];
      blocks_[i] = static_cast<std::uint8_t*>(AllocGameMemory(16, s.size() + 16));
      std::memcpy(blocks_[i], s.data(), s.size());
      BindCollisionSection(5 + i, blocks_[i], static_cast<std::uint32_t>(s.size()));
    }
    return bound_ = InitCollisionTables();
  }
  void Release() {
    ResetCollisionTables();
    FreeCollisionGrid();
    for (std::uint8_t*& b : blocks_) {
      FreeGameMemory(b);
      b = nullptr;
    }
  }
  bool bound() const { return bound_; }
  std::uint8_t* Section(int n) const { return blocks_[n - 5]; }
  // Prop i's record, its part k.
  StageProp* Prop(std::size_t i) const {
    std::uint8_t* at = blocks_[2];
    for (std::size_t k = 0; k < i; ++k) at += 48 + 144 * Get32(at + 32);
    return reinterpret_cast<StageProp*>(at);
  }
  StagePropPart* Part(std::size_t i, std::size_t k) const { return &Prop(i)->Parts()[k]; }

 private:
  std::uint8_t* blocks_[5] = {};
  bool bound_ = false;
};

// Section 2: one 64-byte material per texture row, the last one marked.
inline Bytes Materials(const std::vector<std::uint32_t>& rows) {
  Bytes b(kStageMaterialBytes * rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) Put32(b, kStageMaterialBytes * i + 48, rows[i]);
  if (!rows.empty()) Put32(b, kStageMaterialBytes * (rows.size() - 1) + 12, kStageMaterialLast);
  return b;
}

// A 48-byte mesh record of section 3: the geometry's offset from the section's start, the
// second word (the flags word, or the surface number of a record that list C names), the
// world box at 16 and 32.
struct MeshRecordSpec {
  std::uint32_t geometry = 0;
  std::uint32_t second = 0;
  Vec4 min{0, 0, 0, 1}, max{0, 0, 0, 1};
};

// Section 3: the records, the last one marked in its third word (the mesh table's flags),
// then `tail` (the geometry) after them.
inline Bytes MeshRecordSection(const std::vector<MeshRecordSpec>& records, const Bytes& tail = {}) {
  Bytes b(kStageMeshRecordBytes * records.size(), 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t at = kStageMeshRecordBytes * i;
    Put32(b, at, records[i].geometry);
    Put32(b, at + 4, records[i].second);
    if (i + 1 == records.size()) Put32(b, at + 8, kStageMeshEntryLast);
    std::memcpy(b.data() + at + 16, &records[i].min, 16);
    std::memcpy(b.data() + at + 32, &records[i].max, 16);
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}
inline Bytes MeshRecords(const std::vector<std::uint32_t>& geometry, const Bytes& tail = {}) {
  std::vector<MeshRecordSpec> records;
  for (std::uint32_t g : geometry) records.push_back({g});
  return MeshRecordSection(records, tail);
}

// Section 1: the node grid's entries (row by row), then for each cell its three words and
// its lists, each a count and offsets from section 1's start. Lists A and C name section 3's
// mesh records by index; the third word names the word that holds list C's offset.
struct NodeCellSpec {
  int node = 0;
  std::vector<std::uint32_t> listA, listC;
};
struct NodeGridSpec {
  int nodes = 0;
  std::vector<NodeCellSpec> cells;
};
// `toSection3`: section 3's offset minus section 1's in the file.
inline Bytes NodeGridSection(const NodeGridSpec& g, std::uint32_t toSection3) {
  Bytes b(4 * static_cast<std::size_t>(g.nodes), 0);
  const auto list = [&](const std::vector<std::uint32_t>& records) {
    const auto at = static_cast<std::uint32_t>(b.size());
    Append32(b, static_cast<std::uint32_t>(records.size()));
    for (std::uint32_t r : records) Append32(b, toSection3 + kStageMeshRecordBytes * r);
    return at;
  };
  for (const NodeCellSpec& c : g.cells) {
    const auto cell = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + 12, 0);
    Put32(b, 4 * static_cast<std::size_t>(c.node), cell);
    if (!c.listA.empty()) Put32(b, cell, list(c.listA));
    if (!c.listC.empty()) {
      const auto word = static_cast<std::uint32_t>(b.size());
      Append32(b, 0);
      Put32(b, word, list(c.listC));
      Put32(b, cell + 8, word);
    }
  }
  return b;
}

// The file with section 1 written from `grid` where the file's layout puts sections 1 and 3
// (section 1's size does not depend on it).
inline Bytes BuildWithNodeGrid(SectionFile& f, const NodeGridSpec& grid) {
  f.Set(1, NodeGridSection(grid, 0));
  f.Build();
  f.Set(1, NodeGridSection(grid, f.offsets[3] - f.offsets[1]));
  return f.Build();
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
