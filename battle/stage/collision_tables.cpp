/*
 * Turns raw stage sections 5-9 into lookup tables and runs the face tests on the meshes they hold.
 * The loader hands over each section with BindCollisionSection, then InitCollisionTables runs the
 * same walk as CheckCollisionSections, which fills a Layout with the offsets of everything found.
 * The binding steps follow that Layout and write without bounds checks of their own, so a new
 * field to bind needs its check in the matching Walk function. The grid getters answer null until
 * g_bound is set, and ResetCollisionTables must run before the stage data goes. Ground and segment
 * tests share one pattern: reject by box, then step through faces and vertices together and stop
 * at the first face that answers.
 */
#include "battle/stage/collision_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "battle/stage/area_maps.h"
#include "battle/stage/terrain_grid.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"

namespace {

// 50 x 50 = 2500 lists for ground meshes and again for props; the boundary grid has 16 x 16 = 256.
constexpr int kGridLists = kCollisionGridCells * kCollisionGridCells;
constexpr int kBoundaryLists = kBoundaryGridCells * kBoundaryGridCells;
constexpr std::uint32_t kListEnd = 0x80000000u;
// Marks an empty list. Offset 0 can't serve, since a boundary list may start at 0, and no offset
// into a section with a 32-bit size reaches all ones.
constexpr std::uint64_t kNoList = ~0ull;

// A section with its size. The walkers ask Has before each read, with 64-bit offsets, so a huge
// count from the data can't wrap the sum round to a small one.
struct Span {
  std::uint8_t* at = nullptr;
  std::uint64_t bytes = 0;
  bool Has(std::uint64_t offset, std::uint64_t length) const {
    return FieldFits(offset, length, bytes);
  }
};

// One block of section 8: the offset of its leading record, the number of records after that one,
// and the key read from the leading record.
struct KeyedBlock {
  std::uint64_t at;
  std::uint32_t count, key;
};

// Where everything of the five sections lies, as offsets into their sections.
struct Layout {
  std::vector<std::uint32_t> localMeshes, groundMeshes, props;  // ascending
  std::array<std::uint64_t, kGridLists> groundLists{};          // file order: x outer
  std::array<std::uint64_t, kGridLists> propLists{};
  std::vector<KeyedBlock> blocks;
  std::array<std::uint64_t, kBoundaryLists> boundaryLists{};
};

// The two fault texts of a mesh chain, so that one walker serves sections 5 and 6. The walkers
// return such literals for a fault and null for success.
struct MeshMessages {
  const char* run;
  const char* vertices;
};
constexpr MeshMessages kLocalMeshFaults{"collision meshes run past section 5",
                                        "a face's vertices run past its mesh in section 5"};
constexpr MeshMessages kGroundMeshFaults{"ground meshes run past section 6",
                                         "a face's vertices run past its mesh in section 6"};

// The chain ends with a header of face count 0; what follows it is returned in *after.
const char* WalkMeshes(const Span& s, const MeshMessages& m, std::vector<std::uint32_t>* starts,
                       std::uint64_t* after) {
  std::uint64_t at = 0;
  for (;;) {
    if (!s.Has(at, sizeof(CollisionMesh))) return m.run;
    // The counts at 32 and 36 and the face flags at 16 are the byte offsets of the fields in
    // CollisionMesh and CollisionFace.
    const std::uint32_t faces = ReadLe32(s.at + at + 32), vertices = ReadLe32(s.at + at + 36);
    if (!faces) {
      *after = at + sizeof(CollisionMesh);
      return nullptr;
    }
    // A mesh with one quad takes 48 + 32 + 4 x 16 = 144 bytes, so the next header is expected 144
    // bytes further on.
    const std::uint64_t size = sizeof(CollisionMesh) + 32ull * faces + 16ull * vertices;
    if (!s.Has(at, size)) return m.run;
    // Later loops step through the vertices by face type and never look at vertexCount, so the sum
    // over the faces must fit here. One quad and one triangle need 7; a larger vertex count is
    // accepted and the surplus skipped.
    std::uint64_t used = 0;
    for (std::uint32_t f = 0; f < faces; ++f)
      used += ReadLe32(s.at + at + sizeof(CollisionMesh) + 32ull * f + 16) & kFaceQuad ? 4 : 3;
    if (used > vertices) return m.vertices;
    // Offsets are pushed in growing order, which the binary searches in WalkGrid and WalkProps
    // depend on.
    starts->push_back(static_cast<std::uint32_t>(at));
    at += size;
  }
}

// 2500 lists of entries naming chain starts, each ended by an entry with bit 31.
const char* WalkGrid(const Span& s, std::uint64_t at, const std::vector<std::uint32_t>& starts,
                     std::array<std::uint64_t, kGridLists>* lists, const char* runs,
                     const char* names) {
  for (int i = 0; i < kGridLists; ++i) {
    // The lists lie back to back, so each starts where the one before ended. If the very first
    // entry is the end entry, at - 4 equals first and the cell is recorded as empty.
    const std::uint64_t first = at;
    for (;;) {
      if (!s.Has(at, 4)) return runs;
      const std::uint32_t entry = ReadLe32(s.at + at);
      at += 4;
      if (entry & kListEnd) break;
      // An entry must equal the start of a chain element exactly; an offset into the middle of a
      // mesh or prop is refused.
      if (!std::binary_search(starts.begin(), starts.end(), entry)) return names;
    }
    (*lists)[static_cast<std::size_t>(i)] = at - 4 == first ? kNoList : first;
  }
  return nullptr;
}

const char* WalkProps(const Span& s, const std::vector<std::uint32_t>& meshes,
                      std::vector<std::uint32_t>* starts, std::uint64_t* after) {
  std::uint64_t at = 0;
  for (;;) {
    if (!s.Has(at, sizeof(StageProp))) return "props run past section 7";
    const std::uint32_t parts = ReadLe32(s.at + at + 32);
    if (!parts) {
      *after = at + sizeof(StageProp);
      return nullptr;
    }
    // A prop with two parts takes 48 + 2 x 144 = 336 bytes. The product is taken in 64 bits, so a
    // large part count fails the test below instead of wrapping.
    const std::uint64_t size = sizeof(StageProp) + std::uint64_t{sizeof(StagePropPart)} * parts;
    if (!s.Has(at, size)) return "prop parts run past section 7";
    for (std::uint32_t k = 0; k < parts; ++k) {
      const std::uint32_t mesh =
          ReadLe32(s.at + at + sizeof(StageProp) + sizeof(StagePropPart) * k + 128);
      if (mesh & kListEnd) continue;  // negative: no mesh
      // With section 5 absent the list is empty, so each part that does name a mesh is refused
      // here.
      if (!std::binary_search(meshes.begin(), meshes.end(), mesh))
        return "a prop part names no mesh of section 5";
    }
    starts->push_back(static_cast<std::uint32_t>(at));
    at += size;
  }
}

const char* WalkKeyedBlocks(const Span& s, std::vector<KeyedBlock>* blocks) {
  std::uint64_t at = 0;
  for (;;) {
    // The closing header needs just its first 100 bytes, up to the end of the count at 96; a full
    // 112-byte record is required of real blocks alone.
    if (!s.Has(at, 100)) return "keyed blocks run past section 8";
    const std::uint32_t count = ReadLe32(s.at + at + 96);
    if (!count) return nullptr;
    // The leading record counts too: a count of 1 gives 224 bytes. A record's word may then be at
    // most 112, the last offset at which a whole record still fits in the block.
    const std::uint64_t size = kKeyedRecordBytes * (1ull + count);
    if (!s.Has(at, size)) return "keyed records run past section 8";
    for (std::uint32_t k = 1; k <= count; ++k)
      if (ReadLe32(s.at + at + kKeyedRecordBytes * k + 96) + std::uint64_t{kKeyedRecordBytes} >
          size)
        return "a keyed record names no record of its block";
    // The key at offset 100 lies past the 100 bytes tested first, so it is read after the whole
    // block has been found to fit.
    blocks->push_back({at, count, ReadLe32(s.at + at + 100)});
    at += size;
  }
}

// Splits section 9 into 256 runs of 16-byte points. The end mark is compared exactly and is itself
// a whole point, so an empty list still takes 16 bytes.
const char* WalkBoundaryLists(const Span& s, std::array<std::uint64_t, kBoundaryLists>* lists) {
  std::uint64_t at = 0;
  for (int i = 0; i < kBoundaryLists; ++i) {
    const std::uint64_t first = at;
    for (;;) {
      if (!s.Has(at, 16)) return "boundary lines run past section 9";
      const float w = ReadLeF32(s.at + at + 12);
      at += 16;
      if (w == kBoundaryEndMark) break;
    }
    (*lists)[static_cast<std::size_t>(i)] = at - 16 == first ? kNoList : first;
  }
  return nullptr;
}

// Walks the sections in number order, because props are checked against the meshes found in
// section 5. It reads the sections without changing them, and on a fault *out is only partly
// filled and must not be used.
const char* CheckLayout(std::uint8_t* const at[5], const std::uint32_t bytes[5], Layout* out) {
  const auto span = [&](int n) { return Span{at[n - 5], at[n - 5] ? bytes[n - 5] : 0u}; };
  for (int n = 5; n <= 9; ++n)
    if (at[n - 5] && !IsInGameAddressSpace(at[n - 5], bytes[n - 5]))
      return "collision section outside game memory";
  std::uint64_t after = 0;
  if (at[0])
    if (const char* e = WalkMeshes(span(5), kLocalMeshFaults, &out->localMeshes, &after)) return e;
  // A zero-filled Layout would claim a list at offset 0 for each cell, so absent sections need the
  // empty mark set beforehand.
  out->groundLists.fill(kNoList);
  out->propLists.fill(kNoList);
  out->boundaryLists.fill(kNoList);
  if (at[1]) {
    if (const char* e = WalkMeshes(span(6), kGroundMeshFaults, &out->groundMeshes, &after))
      return e;
    // The grid starts right behind the closing header of the mesh chain, where WalkMeshes left
    // after.
    if (const char* e =
            WalkGrid(span(6), after, out->groundMeshes, &out->groundLists,
                     "ground-mesh grid runs past section 6", "ground-mesh grid names no mesh"))
      return e;
  }
  if (at[2]) {
    if (const char* e = WalkProps(span(7), out->localMeshes, &out->props, &after)) return e;
    if (const char* e = WalkGrid(span(7), after, out->props, &out->propLists,
                                 "prop grid runs past section 7", "prop grid names no prop"))
      return e;
  }
  if (at[3])
    if (const char* e = WalkKeyedBlocks(span(8), &out->blocks)) return e;
  if (at[4])
    if (const char* e = WalkBoundaryLists(span(9), &out->boundaryLists)) return e;
  return nullptr;
}

// The five sections (5-9) as the loader bound them.
std::uint8_t* g_sections[5] = {};
// Kept in step with g_sections: a null section has size 0.
std::uint32_t g_sectionBytes[5] = {};

// Grid tables from the game heap: game addresses of lists, 0 for none.
std::uint32_t* g_groundGrid = nullptr;
std::uint32_t* g_propGrid = nullptr;
std::uint32_t* g_boundaryGrid = nullptr;
// Points into section 8, so these entries must be cleared before that memory goes.
std::array<std::uint8_t*, kKeyedBlockSlots> g_keyedBlocks{};
// Set as the last step of a successful InitCollisionTables. While it is false the grid getters
// ignore the tables, which may still hold addresses of an earlier stage.
bool g_bound = false;

// Props start at multiples of 48 bytes (48-byte headers, 144-byte parts), so offset / 48 names
// one stamp.
std::vector<std::uint32_t> g_propStamps;
// Number of the current query. A stamp of 0 means not tested, so BeginPropQuery must run before
// WasPropTested: while this is still 0, each unstamped prop would count as tested.
std::uint32_t g_propQuery = 0;

// Leaves the grid tables and the kept sections alone; clearing g_bound is enough to shut the grids
// off.
void ClearTables() {
  g_keyedBlocks.fill(nullptr);
  g_propStamps.clear();
  g_propQuery = 0;
  g_bound = false;
}

std::uint32_t* AllocTable(int entries) {
  void* p = AllocGameMemory(16, 4ull * static_cast<std::uint64_t>(entries));
  if (p) std::memset(p, 0, 4ull * static_cast<std::uint64_t>(entries));
  return static_cast<std::uint32_t*>(p);
}

// Faces start right after the 48-byte header and vertices after the faces. With 2 faces the vertex
// address is the mesh address + 48 + 64.
void BindMeshes(std::uint8_t* section, const std::vector<std::uint32_t>& starts) {
  for (std::uint32_t at : starts) {
    std::uint8_t* mesh = section + at;
    const std::uint32_t faces = ReadLe32(mesh + 32);
    const std::uint32_t address = GameAddress(mesh) + sizeof(CollisionMesh);
    WriteLe32(mesh + 40, address);
    WriteLe32(mesh + 44, address + 32 * faces);
  }
}

// Entries become addresses, the end entry 0; the table is indexed [z x 50 + x].
void BindGrid(std::uint8_t* section, const std::array<std::uint64_t, kGridLists>& lists,
              std::uint32_t* table) {
  const std::uint32_t base = GameAddress(section);
  for (int i = 0; i < kGridLists; ++i) {
    const std::uint64_t first = lists[static_cast<std::size_t>(i)];
    if (first == kNoList) continue;
    std::uint8_t* entry = section + first;
    // WalkGrid gave each list its own stretch of entries, so no entry is rebased twice. The end
    // entry turns into 0, which can't be confused with the address of a mesh or prop.
    for (; !(ReadLe32(entry) & kListEnd); entry += 4) WriteLe32(entry, base + ReadLe32(entry));
    WriteLe32(entry, 0);
    // The file runs through z within each x, the table the other way round: list 52 is x 1, z 2
    // and goes to table entry 2 x 50 + 1 = 101.
    const int x = i / kCollisionGridCells, z = i % kCollisionGridCells;
    table[z * kCollisionGridCells + x] = GameAddress(section + first);
  }
}

// Checks the cell here so that callers can pass raw cell numbers; an entry of 0 comes back as
// null, the same answer as a cell outside the grid.
const std::uint32_t* ListOf(const std::uint32_t* table, int cx, int cz) {
  if (!table || cx < 0 || cz < 0 || cx >= kCollisionGridCells || cz >= kCollisionGridCells)
    return nullptr;
  return GamePointer<const std::uint32_t>(table[cz * kCollisionGridCells + cx]);
}

int CellOf(float v, float scale) {
  const float c = v * scale;
  if (!(c > 0.0f)) return 0;  // negative, and NaN
  // Converting a float too large for int is undefined in C++. The cap keeps the cast valid and
  // still lies far outside the grids, so the list getters answer null for it.
  if (c >= 1.0e9f) return 1000000000;
  return static_cast<int>(c);
}

// Forces w to 1 so that the translation in row 3 applies whatever the stored vertex has there.
Vec4 TransformPoint(const Vec4& v, const Mat4& m) {
  return Vec4Transform({v.x, v.y, v.z, 1.0f}, m);
}
// The stored normal with its own w (0 in stored faces), through the matrix without its
// translation.
Vec4 TransformNormal(const Vec4& n, const Mat4& m) {
  // Works on a copy because the part's matrix is still needed with its translation. The result is
  // not normalised, so a scaling matrix changes its length.
  Mat4 r = m;
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
  r.m[3][3] = 1.0f;
  return Vec4Transform(n, r);
}

Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CollisionBox BoxOf(const Vec4& min, const Vec4& max) { return {min, max}; }

// Looks at x and z alone and needs the corners in the winding that IsOutsideEdge2D expects. The
// last edge wraps back to corner 0, and a point on an edge counts as inside.
bool PointInsideFace(const Vec4* v, int count, const Vec4& p) {
  for (int e = 0; e < count; ++e)
    if (IsOutsideEdge2D(v, p, e, (e + 1) % count)) return false;
  return true;
}

bool OneSided(const Vec4* c, int count, const Vec4& n, const Vec4& p0, const Vec4& p1, Vec4* hit) {
  return count == 4 ? IntersectQuadOneSided(c, n, p0, p1, hit)
                    : IntersectTriangleOneSided(c[0], c[1], c[2], n, p0, p1, hit);
}

// The part's faces in order; the first hit wins.
bool HitPartFaces(const StagePropPart& part, const CollisionMesh& mesh, const Vec4& p0,
                  const Vec4& p1, Vec4* hit, Vec4* normal) {
  const CollisionFace* faces = MeshFaces(mesh);
  const Vec4* v = MeshVertices(mesh);
  if (!faces || !v) return false;
  for (std::uint32_t f = 0; f < mesh.faceCount; ++f) {
    if (IntersectPartFace(part, faces[f], v, p0, p1, hit, normal)) return true;
    v += FaceVertexCount(faces[f]);
  }
  return false;
}

// With y growing downward, p.y > max.y means the point is under the whole part. There is no test
// against min.y, since a point high above the part may still stand over its ground.
bool PartGround(const StagePropPart& part, const Vec4& p, float* y, Vec4* normal) {
  const CollisionMesh* mesh = PartMesh(part);
  // The part's world box, not its mesh's local one, bounds it: a lowered part keeps its ground.
  if (!mesh || p.x < part.min.x || p.x > part.max.x || p.z < part.min.z || p.z > part.max.z ||
      p.y > part.max.y)
    return false;
  const CollisionFace* faces = MeshFaces(*mesh);
  const Vec4* v = MeshVertices(*mesh);
  if (!faces || !v) return false;
  for (std::uint32_t f = 0; f < mesh->faceCount; ++f) {
    if (HeightInPartFace(part, faces[f], v, p, y, normal)) return true;
    v += FaceVertexCount(faces[f]);
  }
  return false;
}

}  // namespace

// Runs the check alone and drops the offsets it found, so it can be called without touching the
// current stage's tables.
const char* CheckCollisionSections(std::uint8_t* const at[5], const std::uint32_t bytes[5]) {
  Layout layout;
  return CheckLayout(at, bytes, &layout);
}

// Just records the pointer and size; the tables change when InitCollisionTables runs. Numbers
// outside 5-9 are ignored.
void BindCollisionSection(int n, std::uint8_t* section, std::uint32_t bytes) {
  if (n < 5 || n > 9) return;
  g_sections[n - 5] = section;
  g_sectionBytes[n - 5] = section ? bytes : 0;
}

// After a partial failure the tables already obtained stay held, so a later call asks for the rest
// and FreeCollisionGrid can give them back.
bool AllocCollisionGrids() {
  if (!g_groundGrid) g_groundGrid = AllocTable(kGridLists);
  if (!g_propGrid) g_propGrid = AllocTable(kGridLists);
  if (!g_boundaryGrid) g_boundaryGrid = AllocTable(kBoundaryLists);
  return g_groundGrid && g_propGrid && g_boundaryGrid;
}

// Must run once on freshly loaded sections: it replaces offsets by addresses in place, and a
// second run over the same bytes would take those addresses for offsets. Nothing in the sections
// is written until the check and the allocation have both succeeded.
bool InitCollisionTables() {
  ClearSeeThroughWalls();
  ClearTables();
  Layout layout;
  if (CheckLayout(g_sections, g_sectionBytes, &layout) || !AllocCollisionGrids()) return false;
  // The tables outlive a stage and BindGrid skips empty lists, so cells left unfilled would keep
  // addresses from the stage before.
  std::fill_n(g_groundGrid, kGridLists, 0u);
  std::fill_n(g_propGrid, kGridLists, 0u);
  std::fill_n(g_boundaryGrid, kBoundaryLists, 0u);
  if (g_sections[1]) {
    BindMeshes(g_sections[1], layout.groundMeshes);
    BindGrid(g_sections[1], layout.groundLists, g_groundGrid);
  }
  if (std::uint8_t* local = g_sections[0]) BindMeshes(local, layout.localMeshes);
  if (std::uint8_t* props = g_sections[2]) {
    // A base of 0 is never added to an offset: without section 5 the check accepts only parts
    // whose mesh word has bit 31 set, and those become 0.
    const std::uint32_t localBase = g_sections[0] ? GameAddress(g_sections[0]) : 0;
    for (std::uint32_t at : layout.props) {
      auto* prop = reinterpret_cast<StageProp*>(props + at);
      StagePropPart* parts = prop->Parts();
      for (std::uint32_t k = 0; k < prop->partCount; ++k)
        parts[k].mesh = parts[k].mesh & kListEnd ? 0 : localBase + parts[k].mesh;
    }
    BindGrid(props, layout.propLists, g_propGrid);
    // One slot for each 48 bytes, plus one for the remainder. A section of 240 bytes gets 6 slots,
    // and a prop at offset 192 uses slot 4.
    g_propStamps.assign(g_sectionBytes[2] / sizeof(StageProp) + 1, 0);
  }
  if (std::uint8_t* keyed = g_sections[3]) {
    for (const KeyedBlock& b : layout.blocks) {
      std::uint8_t* block = keyed + b.at;
      for (std::uint32_t k = 1; k <= b.count; ++k) {
        // The word is relative to its block, not to the section. In a block with records naming 0
        // and 112, the second word becomes the block's address + 112.
        std::uint8_t* word = block + kKeyedRecordBytes * k + 96;
        WriteLe32(word, GameAddress(block) + ReadLe32(word));
      }
      // A later block replaces an earlier one with the same key. Blocks with keys of 9 or more
      // have their words bound too but can't be looked up by key.
      if (b.key < kKeyedBlockSlots) g_keyedBlocks[b.key] = block;
    }
  }
  if (std::uint8_t* lines = g_sections[4]) {
    for (int i = 0; i < kBoundaryLists; ++i) {
      const std::uint64_t first = layout.boundaryLists[static_cast<std::size_t>(i)];
      if (first == kNoList) continue;
      // The points stay as stored, with their end mark; only the table needs filling. List 18 is x
      // 1, z 2 and goes to entry 2 x 16 + 1 = 33.
      const int x = i / kBoundaryGridCells, z = i % kBoundaryGridCells;
      g_boundaryGrid[z * kBoundaryGridCells + x] = GameAddress(lines + first);
    }
  }
  g_bound = true;
  return true;
}

// Keeps the grid memory for the next stage; FreeCollisionGrid is what releases it.
void ResetCollisionTables() {
  std::fill(std::begin(g_sections), std::end(g_sections), nullptr);
  std::fill(std::begin(g_sectionBytes), std::end(g_sectionBytes), 0u);
  // The grids and the faded walls point into the stage data that is going.
  ClearTables();
  ClearSeeThroughWalls();
  ResetAreaMap();
}

void FreeCollisionGrid() {
  FreeGameMemory(g_groundGrid);
  FreeGameMemory(g_propGrid);
  FreeGameMemory(g_boundaryGrid);
  // Null pointers make AllocCollisionGrids allocate afresh next time instead of reusing released
  // memory.
  g_groundGrid = g_propGrid = g_boundaryGrid = nullptr;
  g_bound = false;
}

std::uint8_t* GetPropSectionBase() { return g_sections[2]; }
std::uint32_t GetPropSectionBytes() { return g_sectionBytes[2]; }

// Not guarded by g_bound: it relies on ClearTables to null the slots, and it still answers after
// FreeCollisionGrid, since the blocks lie in section 8 and not in the grids.
std::uint8_t* GetKeyedObjectBlock(int key) {
  return key >= 0 && key < kKeyedBlockSlots ? g_keyedBlocks[static_cast<std::size_t>(key)]
                                            : nullptr;
}

const std::uint32_t* GetGroundMeshList(int cx, int cz) {
  return g_bound ? ListOf(g_groundGrid, cx, cz) : nullptr;
}
const std::uint32_t* GetPropList(int cx, int cz) {
  return g_bound ? ListOf(g_propGrid, cx, cz) : nullptr;
}
const Vec4* GetBoundaryList(int cx, int cz) {
  if (!g_bound || !g_boundaryGrid || cx < 0 || cz < 0 || cx >= kBoundaryGridCells ||
      cz >= kBoundaryGridCells)
    return nullptr;
  return GamePointer<const Vec4>(g_boundaryGrid[cz * kBoundaryGridCells + cx]);
}

// A new number makes all old stamps stale at once, with no clearing. When the counter wraps to 0,
// the stamps are wiped and counting restarts at 1, or old stamps could match again.
void BeginPropQuery() {
  if (++g_propQuery == 0) {
    std::fill(g_propStamps.begin(), g_propStamps.end(), 0u);
    g_propQuery = 1;
  }
}

// A prop can appear in the lists of several cells, and this lets a query test it once. Pointers
// outside the section are not tracked and give false each time.
bool WasPropTested(const StageProp* prop) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(prop);
  const std::uint8_t* base = g_sections[2];
  if (!base || p < base) return false;
  const std::size_t i = static_cast<std::size_t>(p - base) / sizeof(StageProp);
  if (i >= g_propStamps.size()) return false;
  if (g_propStamps[i] == g_propQuery) return true;
  g_propStamps[i] = g_propQuery;
  return false;
}

int CollisionCellOf(float v) { return CellOf(v, 1.0f / kCollisionCellSize); }
// Cells of 5000 units: 12000 gives 2.
int AreaCellOf(float v) { return CellOf(v, 0.0002f); }
// Cells of 10000 units, matching the boundary grid: x 15000 and z 25000 give cell 1, 2.
int BoundaryCellOf(float v) { return CellOf(v, 0.0001f); }

// Needs at least one point. The w of the first point goes into both corners and the others are
// ignored.
void BoundsOfPoints(const Vec4* points, int n, CollisionBox* out) {
  out->min = out->max = points[0];
  for (int i = 1; i < n; ++i) {
    const Vec4& p = points[i];
    out->min = {std::min(out->min.x, p.x), std::min(out->min.y, p.y), std::min(out->min.z, p.z),
                out->min.w};
    out->max = {std::max(out->max.x, p.x), std::max(out->max.y, p.y), std::max(out->max.z, p.z),
                out->max.w};
  }
}

// Boxes that merely touch overlap. Each comparison looks for a gap, and a NaN makes it false, so a
// NaN coordinate doesn't separate boxes.
bool BoxesOverlap(const CollisionBox& a, const CollisionBox& b) {
  return !(a.min.x > b.max.x || b.min.x > a.max.x || a.min.z > b.max.z || b.min.z > a.max.z ||
           a.min.y > b.max.y || b.min.y > a.max.y);
}

// Signed, positive on the side the normal points to, and a true distance if n has length 1. For
// p.y -30, q.y -5 and n (0, -1, 0) it gives 25.
float PlaneDistance(const Vec4& p, const Vec4& q, const Vec4& n) { return Dot3(n, Sub(p, q)); }

float DistanceSquared3(const Vec4& a, const Vec4& b) {
  const Vec4 d = Sub(a, b);
  return Dot3(d, d);
}

// The sign of a 2D cross product in x and z. For the edge (0, 0) to (100, 0), the point (50, -1)
// gives 1 x 50 - (-50) x 1 = 100, outside; (50, 10) gives -1000, inside.
bool IsOutsideEdge2D(const Vec4* vertices, const Vec4& p, int i, int j) {
  const float ax = vertices[i].x - p.x, az = vertices[i].z - p.z;
  const float bx = vertices[j].x - p.x, bz = vertices[j].z - p.z;
  return az * bx - ax * bz > 0.0f;
}

const CollisionFace* MeshFaces(const CollisionMesh& mesh) {
  return GamePointer<const CollisionFace>(mesh.faces);
}
const Vec4* MeshVertices(const CollisionMesh& mesh) {
  return GamePointer<const Vec4>(mesh.vertices);
}
// Null for a part without a mesh, which the part tests below take as no hit.
const CollisionMesh* PartMesh(const StagePropPart& part) {
  return GamePointer<const CollisionMesh>(part.mesh);
}

// Solves the face's plane for y at p's x and z. With normal (0.6, -0.8, 0), stored inverse -1.25,
// v[0] at the origin and p.x 40, y is 0.6 x -40 x -1.25 = 30. Walls and undersides fail the n.y <
// 0 test, as up is negative y. The height is not compared with p.y, so it may lie above the point.
bool HeightInFace(const CollisionFace& face, const Vec4* v, const Vec4& p, float* y) {
  const Vec4& n = face.normal;
  if (!(n.y < 0.0f) || !PointInsideFace(v, FaceVertexCount(face), p)) return false;
  *y = v[0].y + (n.x * (v[0].x - p.x) + n.z * (v[0].z - p.z)) * face.inverseNormalY;
  return true;
}

// Returns the first matching floor in face order: with floors at -20 and then -60 the answer is
// -20, though -60 is higher.
bool HitGroundMeshFromAbove(const CollisionMesh& mesh, const Vec4& p, float* y, Vec4* normal) {
  if (!(p.x <= mesh.max.x && p.y <= mesh.max.y && p.z <= mesh.max.z && mesh.min.x <= p.x &&
        mesh.min.z <= p.z))
    return false;
  const CollisionFace* faces = MeshFaces(mesh);
  const Vec4* v = MeshVertices(mesh);
  if (!faces || !v) return false;
  for (std::uint32_t f = 0; f < mesh.faceCount; ++f) {
    if (HeightInFace(faces[f], v, p, y)) {
      if (normal) *normal = faces[f].normal;
      return true;
    }
    v += FaceVertexCount(faces[f]);
  }
  return false;
}

bool IntersectQuadOneSided(const Vec4* c, const Vec4& n, const Vec4& p0, const Vec4& p1,
                           Vec4* hit) {
  const Vec4* corners[4] = {&c[0], &c[1], &c[2], &c[3]};
  return IntersectPolygonOneSided(corners, 4, n, p0, p1, hit);
}

// The box must enclose the segment p0-p1, as BoundsOfPoints builds it; too small a box loses hits.
// Vertices are used untransformed, since ground meshes are stored in world space.
bool IntersectGroundMesh(const CollisionMesh& mesh, const CollisionBox& box, const Vec4& p0,
                         const Vec4& p1, Vec4* hit, Vec4* normal) {
  if (!BoxesOverlap(box, BoxOf(mesh.min, mesh.max))) return false;
  const CollisionFace* faces = MeshFaces(mesh);
  const Vec4* v = MeshVertices(mesh);
  if (!faces || !v) return false;
  for (std::uint32_t f = 0; f < mesh.faceCount; ++f) {
    const int count = FaceVertexCount(faces[f]);
    if (OneSided(v, count, faces[f].normal, p0, p1, hit)) {
      if (normal) *normal = faces[f].normal;
      return true;
    }
    v += count;
  }
  return false;
}

// The vertices pointer must already stand at this face's first corner. For a triangle c[3] stays
// unset, and OneSided doesn't read it.
bool IntersectPartFace(const StagePropPart& part, const CollisionFace& face, const Vec4* vertices,
                       const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal) {
  const int count = FaceVertexCount(face);
  Vec4 c[4];
  for (int i = 0; i < count; ++i) c[i] = TransformPoint(vertices[i], part.matrix);
  const Vec4 n = TransformNormal(face.normal, part.matrix);
  if (!OneSided(c, count, n, p0, p1, hit)) return false;
  if (normal) *normal = n;
  return true;
}

bool HeightInPartFace(const StagePropPart& part, const CollisionFace& face, const Vec4* vertices,
                      const Vec4& p, float* y, Vec4* normal) {
  const Vec4 n = TransformNormal(face.normal, part.matrix);
  // Tested after the transform, because a turned part can make a floor of a wall or the reverse.
  if (!(n.y < 0.0f)) return false;
  const int count = FaceVertexCount(face);
  Vec4 c[4];
  bool above = true;
  for (int i = 0; i < count; ++i) {
    c[i] = TransformPoint(vertices[i], part.matrix);
    // Stays true while each corner lies above p, that is, has a smaller y. For a floor at -100,
    // p.y -50 is under it and refused, while -200 goes on to the inside test.
    above = above && p.y > c[i].y;
  }
  if (above || !PointInsideFace(c, count, p)) return false;
  // The stored 1 / normal.y of the face as the file has it, as the game solves it.
  *y = c[0].y + (n.x * (c[0].x - p.x) + n.z * (c[0].z - p.z)) * face.inverseNormalY;
  if (normal) *normal = n;
  return true;
}

// Call it after changing a part's matrix, since the filters reject by this box before looking at
// faces. All eight corners are transformed because a rotation can make any of them the extreme
// one; bits 0, 1 and 2 of i pick max for x, y and z, so 5 is max x, min y, max z.
void UpdatePropPartBounds(StagePropPart* part) {
  const CollisionMesh* mesh = PartMesh(*part);
  if (!mesh) return;
  Vec4 corners[8];
  for (int i = 0; i < 8; ++i) {
    const Vec4 c{i & 1 ? mesh->max.x : mesh->min.x, i & 2 ? mesh->max.y : mesh->min.y,
                 i & 4 ? mesh->max.z : mesh->min.z, 1.0f};
    corners[i] = TransformPoint(c, part->matrix);
  }
  CollisionBox box;
  BoundsOfPoints(corners, 8, &box);
  part->min = box.min;
  part->max = box.max;
}

// Classes 0, 1 and 2 stop the segment; class 3 lets it through.
bool HitPartSolid(const StagePropPart& part, const Vec4& p0, const Vec4& p1,
                  const CollisionBox& box, Vec4* hit, Vec4* normal) {
  const CollisionMesh* mesh = PartMesh(part);
  if (!(part.flags & kPartCollides) || !mesh || PartClass(part) == 3 ||
      !BoxesOverlap(BoxOf(part.min, part.max), box))
    return false;
  return HitPartFaces(part, *mesh, p0, p1, hit, normal);
}

// Class 1 alone stops the segment here.
bool HitPartHard(const StagePropPart& part, const Vec4& p0, const Vec4& p1, const CollisionBox& box,
                 Vec4* hit, Vec4* normal) {
  const CollisionMesh* mesh = PartMesh(part);
  if (!(part.flags & kPartCollides) || !mesh || PartClass(part) != 1 ||
      !BoxesOverlap(BoxOf(part.min, part.max), box))
    return false;
  return HitPartFaces(part, *mesh, p0, p1, hit, normal);
}

bool HitPartForCamera(StagePropPart* part, int camera, const Vec4& p0, const Vec4& p1,
                      const CollisionBox& box, Vec4* hit, Vec4* normal) {
  const CollisionMesh* mesh = PartMesh(*part);
  const std::uint32_t kind = PartClass(*part);
  if (!(part->flags & kPartCollides) || !mesh || kind == 2 ||
      !BoxesOverlap(BoxOf(part->min, part->max), box))
    return false;
  // Hits go to locals first, so a wall that is merely faded leaves the caller's hit and normal
  // untouched.
  Vec4 h, n;
  if (!HitPartFaces(*part, *mesh, p0, p1, &h, &n)) return false;
  if (kind != 1) {
    FadeSeeThroughWall(part, camera);
    return false;
  }
  if (hit) *hit = h;
  if (normal) *normal = n;
  return true;
}

// Uses the same classes as HitPartSolid, so what blocks a segment can also be stood on.
bool GroundOfPart(const StagePropPart& part, const Vec4& p, float* y, Vec4* normal) {
  if (!(part.flags & kPartCollides) || PartClass(part) == 3) return false;
  return PartGround(part, p, y, normal);
}

// Class 1 alone gives ground here, matching the class that HitPartForCamera reports.
bool CameraGroundOfPart(const StagePropPart& part, const Vec4& p, float* y, Vec4* normal) {
  if (!(part.flags & kPartCollides) || PartClass(part) != 1) return false;
  return PartGround(part, p, y, normal);
}
