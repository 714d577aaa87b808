/*
 * Loads the map of one battle, draws it, and answers height and region questions about it. A file
 * is first walked by Checker, which records in a Layout where each part lies; later code uses
 * those offsets without testing them again. Loading then registers the textures, patches their
 * words into the materials and builds the meshes, in that order, since each step uses the one
 * before. The file stays in memory because the layers, lighting, heights and regions are read from
 * it in place. All of this state is in g_map, and FreeBattlefieldMap gives it back.
 */
#include "screens/briefing_map.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_data.h"
#include "core/draw/stage_mesh_build.h"
#include "core/draw/texture_registry.h"
#include "core/draw/tim2_images.h"
#include "core/game_memory.h"
#include "core/media_files.h"

namespace {

// Nine section offsets of four bytes each.
constexpr std::size_t kHeaderBytes = 36;
constexpr std::size_t kMaterialBytes = 64;
constexpr std::uint32_t kMaterialEnd = 0xFFFF;
// Five floats: the x range, the z range and the value.
constexpr std::size_t kRegionBytes = 20;
// Each group belongs to one bit of the mask passed to drawing and to the region queries.
constexpr int kGroups = 4;

// Where the checked file keeps its parts; every offset here is from the file start and every
// part named lies inside the file.
struct Layout {
  std::size_t textures = 0;
  std::uint32_t imageCount = 0;
  std::size_t imageAt[2] = {};
  std::size_t materials = 0;
  std::uint32_t materialCount = 0;
  std::size_t lighting = 0;
  std::size_t meshTable = 0;
  std::uint32_t meshCount = 0;
  std::size_t baseList = 0;
  bool hasVariants = false;
  std::size_t variantList[kGroups][2] = {};  // [group][0 set, 1 clear]; 0 = none
  std::size_t heights = 0;
  // Size in cells and the index of the first cell. The heights belong to the cell corners, so
  // there is one more of them than cells in each direction.
  std::int32_t w = 0, h = 0, x0 = 0, z0 = 0;
  struct Regions {
    // Stays 0 for an empty list, whose offset is not checked.
    std::size_t at = 0;
    std::uint32_t count = 0;
  };
  bool hasFixed = false;
  Regions fixed;
  bool hasVariantRegions = false;
  Regions variantRegions[kGroups][2];
};

struct LoadedMap {
  // Owned here and returned with FreeGameMemory; null means that no map is loaded.
  std::uint8_t* file = nullptr;
  std::size_t size = 0;
  Layout layout;
  std::uint64_t layerWord = 0;  // image 0's texture word, kept for the layers
  // Can be null while a file is loaded, if the array could not be allocated; the count is then 0.
  MapMesh* meshes = nullptr;
  std::uint32_t meshCount = 0;
};
LoadedMap g_map;

// The check of a whole file. `fault` names the first thing found wrong.
class Checker {
 public:
  Checker(const std::uint8_t* file, std::size_t size) : f_(file), size_(size) {}
  const char* fault = nullptr;

  bool Check(Layout* out) {
    Layout& l = *out;
    if (size_ < kHeaderBytes) return Fail("shorter than its header");
    // Reads one header field. Zero means the section is absent, which only the optional ones may
    // be. Just the start is tested here; how far a section reaches is checked by the function for
    // its contents.
    auto section = [&](int field, bool required, std::size_t* at) {
      const std::uint32_t off = ReadLe32(f_ + 4 * field);
      if (off == 0 && !required) return true;
      if (off == 0 || off >= size_) return Fail("a section lies outside the file");
      *at = off;
      return true;
    };
    std::size_t variants = 0, fixed = 0, variantRegions = 0;
    if (!section(0, true, &l.textures) || !section(1, true, &l.materials) ||
        !section(2, true, &l.lighting) || !section(3, true, &l.meshTable) ||
        !section(4, true, &l.baseList) || !section(5, false, &variants) ||
        !section(6, true, &l.heights) || !section(7, false, &fixed) ||
        !section(8, false, &variantRegions))
      return false;
    // Stops at the first part that fails, so `fault` names that one. The material and mesh counts
    // are added up from zero, so the Layout passed in has to be fresh. The 44 bytes of lighting
    // reach to the end of the three floats at offset 32.
    return Textures(l) && Materials(l) && Inside(l.lighting, 44, "lighting") && Meshes(l) &&
           Layers(l, variants) && Heights(l) && FixedRegions(l, fixed) &&
           VariantRegions(l, variantRegions);
  }

 private:
  bool Fail(const char* what) {
    fault = what;
    return false;
  }
  bool Inside(std::uint64_t at, std::uint64_t bytes, const char* what) {
    return FieldFits(at, bytes, size_) || Fail(what);
  }
  // An offset from a section start naming a place that must lie inside the file.
  bool Place(std::size_t section, std::uint32_t off, std::size_t* at, const char* what) {
    // Added in 64 bits, so a large offset cannot wrap round to a place inside the file. Only the
    // start is checked; chains are handed on together with the bytes left in the file.
    const std::uint64_t p = std::uint64_t{section} + off;
    if (p >= size_) return Fail(what);
    *at = static_cast<std::size_t>(p);
    return true;
  }

  bool Textures(Layout& l) {
    if (!Inside(l.textures, 4, "texture count outside the file")) return false;
    l.imageCount = ReadLe32(f_ + l.textures);
    // Layout and the texture words have two slots each.
    if (l.imageCount > 2) return Fail("more than two images");
    if (!Inside(l.textures + 4, 20ull * l.imageCount, "texture entries outside the file"))
      return false;
    // Entries of 20 bytes follow the four-byte count, and the image offset is the second word of
    // an entry, hence the 8.
    for (std::uint32_t i = 0; i < l.imageCount; ++i)
      if (!Place(l.textures, ReadLe32(f_ + l.textures + 8 + 20 * i), &l.imageAt[i],
                 "an image outside the file"))
        return false;
    return true;
  }

  bool Materials(Layout& l) {
    // The builder reads the records in place.
    if (l.materials % 4) return Fail("materials not on a word boundary");
    // The list has no count of its own. The walk ends at the marked record or fails when it leaves
    // the file, so it cannot run on for ever.
    for (std::size_t at = l.materials;; at += kMaterialBytes) {
      if (!Inside(at, kMaterialBytes, "materials run past the file without their end"))
        return false;
      // This value later picks one of two texture words. Image 1 is accepted even in a file with a
      // single image, and its word is then 0.
      if (ReadLe32(f_ + at + 48) > 1) return Fail("a material names an image other than 0 or 1");
      // The marked record is itself a material and is counted: a marker in the third record gives
      // a count of 3.
      ++l.materialCount;
      if (ReadLe32(f_ + at + 12) == kMaterialEnd) return true;
    }
  }

  bool Meshes(Layout& l) {
    // As with the materials, the row that carries the last flag is still a mesh.
    for (std::size_t at = l.meshTable;; at += 16) {
      if (!Inside(at, 16, "mesh table runs past the file without its last mesh")) return false;
      std::size_t chain;
      if (!Place(l.meshTable, ReadLe32(f_ + at), &chain, "a mesh outside the file")) return false;
      ++l.meshCount;
      if (ReadLe32(f_ + at + 4) & kMapMeshLast) return true;
    }
  }

  bool Layers(Layout& l, std::size_t variants) {
    // The section begins with an offset counted from its own start; after this, baseList points at
    // the list itself.
    if (!Inside(l.baseList, 4, "base layer outside the file") ||
        !Place(l.baseList, ReadLe32(f_ + l.baseList), &l.baseList,
               "base layer list outside the file"))
      return false;
    if (!variants) return true;
    l.hasVariants = true;
    if (!Inside(variants, 32 * kGroups, "variant layers outside the file")) return false;
    for (int g = 0; g < kGroups; ++g)
      for (int k = 0; k < 2; ++k) {
        // Each group has 32 bytes, 16 for the set layer and 16 for the clear one, of which the
        // first word is the offset. The clear layer of group 2 is at 64 + 16 = 80. Zero means
        // nothing is drawn for that state.
        const std::uint32_t off = ReadLe32(f_ + variants + 32 * g + 16 * k);
        if (off && !Place(variants, off, &l.variantList[g][k], "a variant layer outside the file"))
          return false;
      }
    return true;
  }

  bool Heights(Layout& l) {
    if (!Inside(l.heights, 16, "height grid outside the file")) return false;
    l.w = ReadLeI32(f_ + l.heights);
    l.h = ReadLeI32(f_ + l.heights + 4);
    l.x0 = ReadLeI32(f_ + l.heights + 8);
    l.z0 = ReadLeI32(f_ + l.heights + 12);
    // A grid of no cells is a map whose every point lies outside it.
    if (l.w < 0 || l.h < 0) return Fail("a height grid of negative size");
    // A grid of 3 by 2 cells has 4 * 3 = 12 corners, which take 48 bytes.
    const std::uint64_t corners = (std::uint64_t(l.w) + 1) * (std::uint64_t(l.h) + 1);
    return Inside(l.heights + 16, corners * 4, "heights run past the file");
  }

  bool Regions(std::size_t section, std::uint32_t count, std::uint32_t off, Layout::Regions* r) {
    const std::uint64_t at = std::uint64_t{section} + off;
    // An empty list may carry any offset, since it is never followed.
    if (count && !FieldFits(at, std::uint64_t{count} * kRegionBytes, size_))
      return Fail("a region list outside the file");
    r->at = count ? static_cast<std::size_t>(at) : 0;
    r->count = count;
    return true;
  }

  bool FixedRegions(Layout& l, std::size_t fixed) {
    if (!fixed) return true;
    l.hasFixed = true;
    return Inside(fixed, 8, "region list section outside the file") &&
           Regions(fixed, ReadLe32(f_ + fixed), ReadLe32(f_ + fixed + 4), &l.fixed);
  }

  bool VariantRegions(Layout& l, std::size_t section) {
    if (!section) return true;
    l.hasVariantRegions = true;
    if (!Inside(section, 16 * kGroups, "variant region lists outside the file")) return false;
    for (int g = 0; g < kGroups; ++g)
      for (int k = 0; k < 2; ++k) {
        // Each group has two pairs of count and offset, set before clear; the clear list of group
        // 1 is at 16 + 8 = 24. The offsets count from the start of the section, not from the pair.
        const std::uint8_t* p = f_ + section + 16 * g + 8 * k;
        if (!Regions(section, ReadLe32(p), ReadLe32(p + 4), &l.variantRegions[g][k])) return false;
      }
    return true;
  }

  const std::uint8_t* f_;
  std::size_t size_;
};

// Steps 2 to 4 of the load, on a checked file.
void RegisterBattlefieldMapTextures(std::uint64_t words[2]) {
  const Layout& l = g_map.layout;
  // Both words start at 0, so a material that names an image the file does not have gets word 0.
  words[0] = words[1] = 0;
  for (std::uint32_t i = 0; i < l.imageCount; ++i) {
    const std::size_t at = l.imageAt[i];
    // The images get ids 256 apart, inside the range that FreeBattlefieldMap releases.
    words[i] = LoadTim2Texture(g_map.file + at, g_map.size - at, kBriefingMapTextureId + 256 * i, 0,
                               nullptr, 0, true);
  }
  // With no image the layers take word 0, not a word left from an earlier map whose ids were
  // released with it.
  g_map.layerWord = words[0];
}

// Must run exactly once per file. It replaces the image index at offset 48 with the eight-byte
// texture word, so a second run would take part of that word for an index.
void FixBattlefieldMapMaterials(const std::uint64_t words[2]) {
  const Layout& l = g_map.layout;
  for (std::uint32_t m = 0; m < l.materialCount; ++m) {
    std::uint8_t* record = g_map.file + l.materials + kMaterialBytes * m;
    const std::uint64_t word = words[ReadLe32(record + 48)];
    std::memcpy(record + 48, &word, 8);
    // The end marker is cleared from the last record; from here on materialCount alone tells where
    // the list ends.
    if (m + 1 == l.materialCount) std::memset(record + 12, 0, 4);
  }
}

void BuildBattlefieldMapMeshes() {
  const Layout& l = g_map.layout;
  const std::uint32_t n = l.meshCount;
  g_map.meshes = static_cast<MapMesh*>(AllocGameMemory(16, std::uint64_t{n} * sizeof(MapMesh)));
  // The map stays loaded without meshes: layers and height queries still work, and the mesh count
  // remains 0.
  if (!g_map.meshes) return;
  std::memset(static_cast<void*>(g_map.meshes), 0, n * sizeof(MapMesh));
  g_map.meshCount = n;
  const auto* materials =
      reinterpret_cast<const StageTextureDescription*>(g_map.file + l.materials);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* row = g_map.file + l.meshTable + 16 * i;
    const std::size_t chain = l.meshTable + ReadLe32(row);
    MapMesh& m = g_map.meshes[i];
    m.flags = ReadLe32(row + 4);
    // Either of the two low flag bits asks for the lit vertex layout. DrawBattlefieldMapMesh makes
    // the same test for shader and stride, so the two must be changed together.
    BuildStageMesh(&m.mesh, MeshChain{g_map.file + chain, g_map.size - chain}, materials,
                   l.materialCount, (m.flags & 3) != 0);
  }
}

void ReleaseBattlefieldMapMeshes() {
  if (!g_map.meshes) return;
  // The buffers go before the array that holds them.
  for (std::uint32_t i = 0; i < g_map.meshCount; ++i) ReleaseMapMeshBuffers(&g_map.meshes[i].mesh);
  FreeGameMemory(g_map.meshes);
  g_map.meshes = nullptr;
  g_map.meshCount = 0;
}

MeshChain ChainAt(std::size_t at) {
  // Offset 0 stands for no list and gives an empty chain; otherwise the chain is limited to the
  // rest of the file.
  return at ? MeshChain{g_map.file + at, g_map.size - at} : MeshChain{};
}

// Brightness scales only the ambient colour; the light's own colour and direction go out unscaled.
void SetBattlefieldMapLighting(const float brightness[3]) {
  const std::uint8_t* light = g_map.file + g_map.layout.lighting;
  float lightColours[4];
  ReadLeFields(lightColours, light + 16, 4);
  g_Device->SetVertexShaderConstantF(kRegLightColours, lightColours, 1);
  float d[4] = {ReadLeF32(light), ReadLeF32(light + 4), ReadLeF32(light + 8), 0.0f};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A direction of zero length is passed on as zero instead of being divided by zero.
  if (length > 0.0f)
    for (int k = 0; k < 3; ++k) d[k] /= length;
  g_Device->SetVertexShaderConstantF(kRegLightVectors, d, 1);
  const float colour[4] = {ReadLeF32(light + 32) * brightness[0],
                           ReadLeF32(light + 36) * brightness[1],
                           ReadLeF32(light + 40) * brightness[2], 1.0f};
  g_Device->SetVertexShaderConstantF(kRegAmbient, colour, 1);
}

void DrawBattlefieldMapMesh(const MapMesh& m, const Mat4& world) {
  SetObjectMatrixConstants(world);
  // The map leaves alpha testing on for what it draws after.
  if (m.flags & 2) SetStageAlphaTest();
  const bool lit = (m.flags & 3) != 0;
  SetVertexShaderById(lit ? 7 : 3);
  g_Device->SetStreamSource(0, m.mesh.buffer, 0, StageMeshLayoutOf(lit, false).stride);
  if (!m.mesh.buffer) return;
  for (std::uint32_t b = 0; b < m.mesh.blockCount; ++b) {
    const StageMeshBlock& block = m.mesh.blocks[b];
    // The stage states are set for each block because the block before may have needed the other
    // kind. A textured block multiplies texture and colour and doubles the result; one without a
    // texture takes the second argument alone.
    if (block.texture) {
      g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
      g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      g_Device->SetTexture(0, block.texture);
    } else {
      g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
      g_Device->SetTexture(0, nullptr);
    }
    for (std::uint32_t r = 0; r < block.drawCount; ++r) {
      const MeshDrawRecord& d = block.draws[r];
      const auto type = static_cast<D3DPRIMITIVETYPE>(d.primitiveType);
      // A record that yields no whole primitive is skipped.
      if (const UINT primitives = MeshPrimitiveCount(type, d.vertexCount))
        g_Device->DrawPrimitive(type, d.firstVertex, primitives);
    }
  }
}

void DrawBattlefieldMapLayers(int mask) {
  const Layout& l = g_map.layout;
  // The layers have no materials of their own here; they all use image 0, looked up by the two
  // halves of its word.
  g_Device->SetTexture(
      0, LookupTextureByTex0(static_cast<std::uint32_t>(g_map.layerWord),
                             static_cast<std::uint32_t>(g_map.layerWord >> 32), nullptr, nullptr));
  DrawMapLitMesh(ChainAt(l.baseList));
  if (!l.hasVariants) return;
  for (int g = 0; g < kGroups; ++g) {
    // A set bit picks the first list and a clear bit the second. With mask 5, groups 0 and 2 draw
    // their set layer and groups 1 and 3 their clear one.
    const std::size_t at = l.variantList[g][(mask >> g) & 1 ? 0 : 1];
    if (at) DrawMapLitMesh(ChainAt(at));
  }
}

// The value of the first region of a list containing (x, z), 0 when none does.
float ListValue(const Layout::Regions& list, float x, float z) {
  for (std::uint32_t i = 0; i < list.count; ++i) {
    const std::uint8_t* r = g_map.file + list.at + kRegionBytes * i;
    // The bounds are inclusive, so a point on an edge shared by two regions takes the value of the
    // earlier one.
    if (ReadLeF32(r) <= x && x <= ReadLeF32(r + 4) && ReadLeF32(r + 8) <= z &&
        z <= ReadLeF32(r + 12))
      return ReadLeF32(r + 16);
  }
  return 0.0f;
}

}  // namespace

// Takes over the buffer: a refused file is freed here, so the caller must not use or free it after
// either result. The earlier map is released before the new file is checked, so after a refusal no
// map is loaded.
bool AdoptBattlefieldMapFile(void* buffer, std::size_t size) {
  if (!buffer) return false;
  // A map still loaded would be lost with its blocks: it goes first.
  if (g_map.file) FreeBattlefieldMap();
  auto* file = static_cast<std::uint8_t*>(buffer);
  Layout layout;
  Checker checker(file, size);
  if (!checker.Check(&layout)) {
    DebugLog("briefing map: refused (%s)\n", checker.fault);
    FreeGameMemory(buffer);
    return false;
  }
  g_map.file = file;
  g_map.size = size;
  g_map.layout = layout;
  std::uint64_t words[2];
  // The materials need the texture words and the mesh builder needs the patched materials, so
  // these three steps cannot change places.
  RegisterBattlefieldMapTextures(words);
  FixBattlefieldMapMaterials(words);
  BuildBattlefieldMapMeshes();
  return true;
}

// A battle out of range or an unreadable file leaves the map loaded before in place. There is no
// result to test; callers can ask IsBattlefieldMapLoaded.
void LoadBattlefieldMap(int battle) {
  if (battle < 0 || battle >= kBriefingMapBattles) {
    DebugLog("briefing map: battle %d has no map\n", battle);
    return;
  }
  const std::uint32_t index = kBriefingMapFirstFile + static_cast<std::uint32_t>(battle);
  void* file = LoadFileById(index);
  if (!file) {
    DebugLog("briefing map: %s could not be read\n", GetMediaFileName(index));
    return;
  }
  AdoptBattlefieldMapFile(file, GetFileSizeById(index));
}

// Can be called with nothing loaded. Resetting g_map at the end also clears the layout and the
// layer word, so nothing points into the freed file.
void FreeBattlefieldMap() {
  ReleaseBattlefieldMapMeshes();
  if (TextureRegistry* registry = GetTextureRegistry())
    registry->FreeIdRange(kBriefingMapTextureId, kBriefingMapTextureIdEnd);
  if (g_map.file) FreeGameMemory(g_map.file);
  g_map = LoadedMap{};
}

bool IsBattlefieldMapLoaded() { return g_map.file != nullptr; }

void GetBattlefieldMapBounds(float out[4]) {
  const Layout& l = g_map.layout;
  const bool loaded = g_map.file != nullptr;
  out[0] = loaded ? kMapCellSize * static_cast<float>(l.x0) : 0.0f;
  // The order is low x, high x, low z, high z. The sum is taken in 64 bits, since a first cell
  // plus a width could pass the 32-bit range.
  out[1] = loaded ? kMapCellSize * static_cast<float>(std::int64_t{l.x0} + l.w) : 0.0f;
  out[2] = loaded ? kMapCellSize * static_cast<float>(l.z0) : 0.0f;
  out[3] = loaded ? kMapCellSize * static_cast<float>(std::int64_t{l.z0} + l.h) : 0.0f;
}

// The first negative value ends the search, the fixed list being asked before the groups. A value
// that is not negative is replaced by that of the next list, so without a negative one the result
// is that of the last list asked.
float FindMapRegionValue(const float point[4], int mask) {
  if (!g_map.file) return 0.0f;
  const Layout& l = g_map.layout;
  const float x = point[0], z = point[2];
  float r = 0.0f;
  if (l.hasFixed) {
    r = ListValue(l.fixed, x, z);
    if (r < 0.0f) return r;
  }
  if (l.hasVariantRegions) {
    for (int g = 0; g < kGroups; ++g) {
      r = ListValue(l.variantRegions[g][(mask >> g) & 1 ? 0 : 1], x, z);
      if (r < 0.0f) return r;
    }
  }
  return r;
}

float GetBattlefieldMapHeight(const float point[4], int mask) {
  if (!g_map.file) return 0.0f;
  const Layout& l = g_map.layout;
  const float x = point[0], y = point[1], z = point[2];
  // Far beyond any grid (or not a number): outside.
  constexpr float kFar = 1e9f;
  // Also keeps the casts below defined, as a float too large for the integer type has no defined
  // result.
  if (!(std::fabs(x) < kFar && std::fabs(z) < kFar)) return 0.0f;
  const std::int64_t cx = static_cast<std::int64_t>(x * 0.04f);
  const std::int64_t cz = static_cast<std::int64_t>(z * 0.04f);
  // The upper limits are exclusive: a cell reads the corners one further on, and the last cell's
  // are the last in the grid.
  if (cx < l.x0 || cz < l.z0 || cx >= std::int64_t{l.x0} + l.w || cz >= std::int64_t{l.z0} + l.h)
    return 0.0f;
  const float v = FindMapRegionValue(point, mask);
  // A negative region value overrides the grid; -20 gives -26, with the same 6 taken off as in the
  // grid result.
  if (v < 0.0f) return v - 6.0f;

  const std::uint8_t* corners = g_map.file + l.heights + 16;
  auto height = [&](std::int64_t i, std::int64_t j) {
    // A row holds w + 1 corners, one more than its cells.
    return ReadLeF32(corners + 4 * ((j - l.z0) * (std::int64_t{l.w} + 1) + (i - l.x0)));
  };
  const std::int64_t fx = static_cast<std::int64_t>(x) - 25 * cx;
  const std::int64_t fz = static_cast<std::int64_t>(z) - 25 * cz;
  const float px0 = 25.0f * static_cast<float>(cx), pz0 = 25.0f * static_cast<float>(cz);
  float p[3], n[3];
  // Each cell is split into two triangles along its diagonal. For x 60 and z 40 the cell is (2, 1)
  // and the offsets are 10 and 15; their sum is 25, so the triangle at the far corner is used.
  if (fx + fz < 25) {
    const float h00 = height(cx, cz);
    p[0] = px0, p[1] = h00, p[2] = pz0;
    n[0] = 25.0f * (height(cx + 1, cz) - h00);
    // The normal comes from two edges 25 units long, so this part is always 25 * 25 with a minus
    // sign. The length is therefore at least 625 and the division below cannot meet a zero.
    n[1] = -625.0f;
    n[2] = 25.0f * (height(cx, cz + 1) - h00);
  } else {
    const float h11 = height(cx + 1, cz + 1);
    p[0] = px0 + 25.0f, p[1] = h11, p[2] = pz0 + 25.0f;
    n[0] = -25.0f * (height(cx, cz + 1) - h11);
    n[1] = -625.0f;
    n[2] = -25.0f * (height(cx + 1, cz) - h11);
  }
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (float& c : n) c /= length;
  const float d = (x - p[0]) * n[0] + (y - p[1]) * n[1] + (z - p[2]) * n[2];
  // This is the y of the point moved perpendicularly onto the triangle's plane, less 6. On flat
  // ground it is the corner height less 6, whatever y was; on a slope the incoming y changes the
  // result.
  return y - n[1] * d - 6.0f;
}

void DrawBattlefieldMap(const Mat4& world, const float brightness[3], int mask) {
  if (!g_Device || !g_map.file) return;
  // The pass and the lighting constants are set up once before the meshes. The mask affects only
  // the layers, which come last; the meshes are drawn whatever it holds.
  BeginMapMeshPass(0);
  SetBattlefieldMapLighting(brightness);
  for (std::uint32_t i = 0; i < g_map.meshCount; ++i)
    DrawBattlefieldMapMesh(g_map.meshes[i], world);
  DrawBattlefieldMapLayers(mask);
}

std::uint32_t GetBattlefieldMapMeshCount() { return g_map.meshCount; }
const MapMesh* GetBattlefieldMapMesh(std::uint32_t i) {
  // An index past the end gives null, as does any index when the mesh array could not be
  // allocated.
  return i < g_map.meshCount ? &g_map.meshes[i] : nullptr;
}
std::uint64_t GetBattlefieldMapLayerTextureWord() { return g_map.layerWord; }
// The bytes still belong to this module and are gone after FreeBattlefieldMap. They differ from
// the file as read, because the materials have been patched in place.
const std::uint8_t* GetBattlefieldMapFile(std::size_t* size) {
  if (size) *size = g_map.size;
  return g_map.file;
}
