/*
 * Brings one battle map's stage into memory from two files: a texture set and a section file whose
 * words are offsets. QueueStageSectionFile releases the old stage and queues the new section file;
 * LoadStage then checks both files and fills a LoadPlan. Once the checks pass, it registers the
 * textures, hands each section to its owner and rewrites offsets into addresses inside the file
 * itself. The globals point into that one block of memory, so they hold only until FreeStageData
 * or ResetStageState clears them. Drawing code reads the result through the getters registered at
 * the end.
 */
#include "battle/stage/stage_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "battle/stage/area_maps.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_models.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/stage/stage_sway.h"
#include "battle/stage/terrain_grid.h"
#include "battle/state/deferred_callbacks.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/delayed_callbacks.h"
#include "core/draw/stage_data.h"
#include "core/draw/tim2_images.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"

// File index of each map's texture set. The map's section file is the next index up, which is why
// the entries go up in twos: map 0 uses 469 and 470.
const std::uint16_t g_StageTisFileIndex[kStageMapCount] = {
    469, 471, 473, 475, 477, 479, 481, 483, 485, 487, 489, 491, 493, 495, 497,
    499, 501, 503, 505, 507, 509, 511, 513, 515, 517, 519, 521, 523, 525, 527,
    529, 531, 533, 535, 537, 539, 541, 543, 545, 547, 549, 551, 553, 555, 557,
    559, 561, 563, 565, 567, 569, 571, 573, 575, 577, 579, 581, 583,
};

// Start of the queued section file. FreeStageData gives its memory back; the other stage pointers
// below point into it and are not freed on their own.
std::uint8_t* g_StageSectionFile = nullptr;
std::uint32_t g_StageSectionFileBytes = 0;
const StageHeader* g_StageHeader = nullptr;
TerrainVertex* g_TerrainVertices = nullptr;
std::uint32_t g_TerrainVertexCount = 0;
const std::uint8_t* g_TerrainTilings = nullptr;
const std::uint8_t* g_TerrainUvQuads = nullptr;
std::uint8_t* g_StageNodeGrid = nullptr;
// Counted in nodes of 5 by 5 terrain cells, not in cells.
std::int32_t g_StageNodeGridOrigin[2] = {};
std::int32_t g_StageNodeGridSize[2] = {};
std::uint8_t* g_StageMaterials = nullptr;
std::uint32_t g_StageMaterialCount = 0;
std::uint8_t* g_StageMeshRecords = nullptr;
std::uint32_t g_StageMeshRecordCount = 0;
// Filled at the end of a successful LoadStage, so the getters below give null and zero while a
// stage is only queued.
StageMeshSource g_StageMeshSource;

namespace {

StageRenderHooks g_renderHooks;
StageObjectHooks g_objectHooks;

// Where each section starts and how far it runs; set only for a loaded stage.
std::array<std::uint8_t*, kStageSectionCount> g_sections{};
std::array<std::uint32_t, kStageSectionCount> g_sectionBytes{};
// Bars a second LoadStage on the same file: its offsets have by then become addresses and would be
// relocated twice.
bool g_stageLoaded = false;

// A bounded view of one section while the file is checked.
struct Span {
  // Offsets and lengths are 64-bit so that a 32-bit count from the file times a record size cannot
  // wrap before it is compared.
  const std::uint8_t* at = nullptr;
  std::uint64_t bytes = 0;
  bool Has(std::uint64_t offset, std::uint64_t length) const {
    return FieldFits(offset, length, bytes);
  }
  // Leaves *out untouched when the word does not fit, so callers must test the result before using
  // it.
  bool WordAt(std::uint64_t offset, std::uint32_t* out) const {
    if (!Has(offset, 4)) return false;
    *out = ReadLe32(at + offset);
    return true;
  }
};

// The relocations of the node grid, worked out while the file is checked and written after:
// each word position once (a list or item shared by several cells is relocated once).
struct NodeGridPlan {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // position in section 1, offset
  std::vector<std::uint32_t> items;                            // item offsets in section 1
};

// What the checks find out, kept so that the later steps need not walk the file again. A section
// whose offset is zero keeps a null pointer and a length of 0.
struct LoadPlan {
  std::array<std::uint8_t*, kStageSectionCount> at{};
  std::array<std::uint32_t, kStageSectionCount> bytes{};
  std::uint32_t materialCount = 0;
  NodeGridPlan grid;
};

Span SectionSpan(const LoadPlan& plan, int n) { return {plan.at[n], plan.bytes[n]}; }

// Returns null for a good file, else the text to log. The entries start at byte 8 and take 20
// bytes each, so three entries need at least 68 bytes.
const char* CheckTextureSetFile(const std::uint8_t* file, std::uint32_t bytes) {
  if (bytes < 8) return "texture set file too short";
  const std::uint32_t n = ReadLe32(file);
  if (n > kStageTextureRows) return "texture set file has more than 148 entries";
  if (8 + 20ull * n > bytes) return "texture set entries run past the file";
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = file + 8 + 20 * i;
    if (ReadLe32(e) >= bytes) return "texture image offset past the file";
    // The low byte tells the entry's kind and bits 12 to 14 its mip-map slot: 0x2003 is kind 3,
    // slot 2. Any other kind fills the row of its own number, so its word at +4 is not checked.
    const std::uint16_t kind = ReadLe16(e + 8);
    if ((kind & 0xFF) != 3) continue;
    if (ReadLe32(e + 4) >= kStageTextureRows) return "mip-map level names a base row past 148";
    if ((kind >> 12 & 7) > 2) return "mip-map level slot above 2";
  }
  return nullptr;
}

// A list of the node grid: a count and that many word offsets, all inside section 1.
const char* CheckNodeList(const Span& s, std::uint32_t list, std::uint32_t* count) {
  // On success *count holds the list's length, and the caller may read that many words from list +
  // 4 without testing each again.
  if (list % 4 || !s.WordAt(list, count)) return "node list outside section 1";
  if (!s.Has(list + 4ull, 4ull * *count)) return "node list runs past section 1";
  return nullptr;
}

// A mesh record of list A or C, named by its offset from section 1's start: section 3's
// records and section 1's own are both mesh records, so the file bounds it, not a section.
const char* CheckNodeMeshRecord(const LoadPlan& plan, std::uint32_t record, bool surface) {
  if (record % 4)
    return surface ? "surface mesh record off a word boundary"
                   : "node mesh record off a word boundary";
  // Added in 64 bits, so a huge offset cannot wrap round to a small one. With section 1 at 0x100
  // in the file, record 0x40 lies at 0x140.
  const std::uint64_t at = std::uint64_t(plan.at[1] - g_StageSectionFile) + record;
  if (at + sizeof(StageMeshObject) > g_StageSectionFileBytes)
    return surface ? "surface mesh record runs past the file"
                   : "node mesh record runs past the file";
  return nullptr;
}

// Walks every node's cell and lists, checks each offset before following it, and notes in the plan
// which words to relocate. Nothing is written yet, so a fault leaves the grid as it was read.
const char* CheckNodeGrid(const LoadPlan& plan, const StageHeader& h, NodeGridPlan* out) {
  const Span s = SectionSpan(plan, 1);
  const Span props = SectionSpan(plan, 7);
  // One node covers 5 by 5 terrain cells: a map of 160 by 120 has 32 * 24 = 768 nodes, and so 3072
  // bytes of cell offsets.
  const std::uint64_t nodes = std::uint64_t(h.width / 5) * std::uint64_t(h.depth / 5);
  if (!nodes) return nullptr;
  if (!s.at) return "node grid section missing";
  if (!s.Has(0, 4 * nodes)) return "node grid runs past section 1";
  auto& words = out->words;
  for (std::uint32_t g = 0; g < nodes; ++g) {
    const std::uint32_t cell = ReadLe32(s.at + 4 * g);
    // Zero marks a node without a cell. It is left out of the plan and so is still zero after
    // relocation.
    if (!cell) continue;
    // A cell is three words: list A at +0, list B at +4, and at +8 the offset of a word that names
    // list C.
    if (cell % 4 || !s.Has(cell, 12)) return "node cell outside section 1";
    words.emplace_back(4 * g, cell);
    const std::uint32_t listA = ReadLe32(s.at + cell), listB = ReadLe32(s.at + cell + 4);
    const std::uint32_t third = ReadLe32(s.at + cell + 8);
    std::uint32_t count = 0;
    if (listB) {
      if (const char* e = CheckNodeList(s, listB, &count)) return e;
      words.emplace_back(cell + 4, listB);
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t item = ReadLe32(s.at + listB + 4 + 4 * k);
        if (item % 4 || !s.Has(item, kNodeItemBytes)) return "node item outside section 1";
        // RelocateStageNodeGrid sets this bit once an item's first two words are addresses, so an
        // item fresh from the file must not carry it.
        if (ReadLe32(s.at + item + 8) & kNodeItemRelocated) return "node item marked relocated";
        // The item's first two words count from section 7, not section 1.
        if (!props.Has(ReadLe32(s.at + item), sizeof(StagePropPart)) ||
            !props.Has(ReadLe32(s.at + item + 4), sizeof(StageProp)))
          return "node item names a prop outside section 7";
        words.emplace_back(listB + 4 + 4 * k, item);
        out->items.push_back(item);
      }
    }
    if (listA) {
      if (const char* e = CheckNodeList(s, listA, &count)) return e;
      words.emplace_back(cell, listA);
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t record = ReadLe32(s.at + listA + 4 + 4 * k);
        if (const char* e = CheckNodeMeshRecord(plan, record, false)) return e;
        words.emplace_back(listA + 4 + 4 * k, record);
      }
    }
    // List C is reached through one more word than A and B. It is checked but not added to the
    // plan, so this word and the list's records stay offsets from section 1 after the load.
    if (third) {
      std::uint32_t listC = 0;
      if (third % 4 || !s.WordAt(third, &listC)) return "surface list word outside section 1";
      if (listC) {
        if (const char* e = CheckNodeList(s, listC, &count)) return e;
        for (std::uint32_t k = 0; k < count; ++k) {
          const std::uint32_t record = ReadLe32(s.at + listC + 4 + 4 * k);
          if (const char* e = CheckNodeMeshRecord(plan, record, true)) return e;
        }
      }
    }
  }
  const auto byPosition = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Each pair holds the word read at its own position, so two pairs with the same position are
  // equal and it does not matter which one is kept.
  std::stable_sort(words.begin(), words.end(), byPosition);
  words.erase(std::unique(words.begin(), words.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              words.end());
  // An item must appear once, because its relocation adds to the words in place: prop offset 0x40
  // with a base of 0x1000 becomes 0x1040, but a second pass would make it 0x2040.
  std::sort(out->items.begin(), out->items.end());
  out->items.erase(std::unique(out->items.begin(), out->items.end()), out->items.end());
  return nullptr;
}

// Section 13: its records, their vertex data and their mesh indexes.
const char* CheckSwaySection(const LoadPlan& plan) {
  // The record count is at byte 8 and the 28-byte records start at byte 20.
  const Span s = SectionSpan(plan, 13);
  std::uint32_t n = 0;
  if (!s.WordAt(8, &n) || !s.Has(20, 28ull * n)) return "sway records run past section 13";
  // Geometry offsets count from section 3's start but may reach past its end, so they are bounded
  // by the rest of the file.
  const std::uint64_t fromSection3 =
      plan.at[3] ? g_StageSectionFileBytes - std::uint64_t(plan.at[3] - g_StageSectionFile) : 0;
  const std::uint32_t meshes = plan.bytes[3] / kStageMeshRecordBytes;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint8_t* rec = s.at + 20 + 28 * r;
    const std::int32_t mesh = static_cast<std::int32_t>(ReadLe32(rec));
    // A record with mesh -1 moves nothing, and its vertex data is not looked at.
    if (mesh == -1) continue;
    if (mesh < 0 || static_cast<std::uint32_t>(mesh) >= meshes) return "sway record names no mesh";
    const std::uint32_t geometry = ReadLe32(plan.at[3] + kStageMeshRecordBytes * mesh);
    if (geometry >= fromSection3) return "swaying mesh lies outside the file";
    // Vertex offsets count from the mesh's geometry: if 0x5000 bytes follow section 3's start and
    // the geometry is at 0x1000, they must be below 0x4000.
    const std::uint64_t room = fromSection3 - geometry;  // vertex offsets stay in the file
    std::uint64_t at = ReadLe32(rec + 4);
    std::uint32_t groups = 0, skips = 0, lists = 0, k = 0;
    // From here `at` walks data of varying length: a group count, skip blocks if the record has
    // them, then for each group a list count and its lists. Each step must add exactly what it
    // read, or the following counts are taken from the wrong words.
    if (!s.WordAt(at, &groups)) return "sway vertex data outside section 13";
    at += 4;
    // Bit 1 of byte 12 says that a count of skip blocks comes before the groups. A block is a
    // count and that many words, so one with a count of 3 takes 16 bytes.
    if (rec[12] & 2) {
      if (!s.WordAt(at, &skips)) return "sway skip blocks run past section 13";
      at += 4;
      for (std::uint32_t b = 0; b < skips; ++b) {
        if (!s.WordAt(at, &k) || !s.Has(at + 4, 4ull * k)) return "sway skip block runs past";
        at += 4 + 4ull * k;
      }
    }
    // An absurd count cannot keep these loops going: each round has to read at least one more word
    // inside section 13, so they stop at its end.
    for (std::uint32_t g = 0; g < groups; ++g) {
      if (!s.WordAt(at, &lists)) return "sway group runs past section 13";
      at += 4;
      for (std::uint32_t l = 0; l < lists; ++l) {
        if (!s.WordAt(at, &k) || !s.Has(at + 4, 4ull * k)) return "sway list runs past";
        for (std::uint32_t v = 0; v < k; ++v)
          if (ReadLe32(s.at + at + 4 + 4 * v) >= room) return "sway vertex outside the file";
        at += 4 + 4ull * k;
      }
    }
  }
  return nullptr;
}

// Runs all checks on the section file and fills the plan. The order counts: the section bounds
// come first, the header before the node grid that takes its size from it, and the materials
// before the models, whose check needs their number.
const char* CheckSectionFile(LoadPlan* plan) {
  std::uint8_t* file = g_StageSectionFile;
  const std::uint32_t size = g_StageSectionFileBytes;
  if (size < 4 * kStageSectionCount) return "section file too short";
  // Relocation stores 32-bit game addresses in the file, so the whole of it has to lie where such
  // an address can reach.
  if (!TryGameAddress(file) || !IsInGameAddressSpace(file, size))
    return "section file outside game memory";
  std::array<std::uint32_t, kStageSectionCount> offsets{};
  for (int n = 0; n < kStageSectionCount; ++n) {
    offsets[n] = ReadLe32(file + 4 * n);
    // Zero passes both tests and means that the map lacks this section.
    if (offsets[n] >= size) return "section offset outside the file";
    // Sections hold words and vectors read in place.
    if (offsets[n] % 4) return "section offset off a word boundary";
  }
  // A section runs to the next greater offset, or the file's end.
  for (int n = 0; n < kStageSectionCount; ++n) {
    if (!offsets[n]) continue;
    // With offsets 64, 256, 256 and 0 in a file of 1024 bytes, the first section gets 192 bytes
    // and the two at 256 get 768 each. A zero offset is never greater than another, so missing
    // sections cut nothing short.
    std::uint32_t end = size;
    for (std::uint32_t o : offsets)
      if (o > offsets[n] && o < end) end = o;
    plan->at[n] = file + offsets[n];
    plan->bytes[n] = end - offsets[n];
  }

  // Section 0: header, vertices, tilings, UV quads and surface records.
  const Span s0 = SectionSpan(*plan, 0);
  if (!s0.at) return "terrain section missing";
  if (!s0.Has(0, sizeof(StageHeader))) return "terrain header runs past section 0";
  const auto h = ReadLeField<StageHeader>(s0.at);
  // The terrain grid covers at most the 160000 units of the battlefield.
  if (h.width < 0 || h.width > kTerrainCellLimit || h.depth < 0 || h.depth > kTerrainCellLimit)
    return "terrain width or depth outside 0..320";
  // The grid has one vertex more than cells each way: 320 by 320 cells need 321 * 321 = 103041
  // vertices, or 2472984 bytes. The range test above must come first, since a negative width would
  // turn into a huge unsigned number here. The 24 has to match sizeof(TerrainVertex), which
  // BindStageHeader steps by. Each of the mask's low four bits that is set adds one surface
  // record.
  const std::uint64_t records = 24ull * (h.width + 1) * (h.depth + 1) +
                                std::uint64_t{kTerrainTilingBytes} * h.tilingCount +
                                std::uint64_t{kTerrainUvQuadBytes} * h.uvQuadCount +
                                kSurfaceRecordBytes * std::popcount(h.surfaceMask & 0xFu);
  if (!s0.Has(sizeof h, records)) return "terrain records run past section 0";

  if (const char* e = CheckNodeGrid(*plan, h, &plan->grid)) return e;

  // Section 2: materials up to the one marked last, each naming a texture row.
  const Span s2 = SectionSpan(*plan, 2);
  if (s2.at) {
    // The section stores no count, so the material marked last ends the walk and is itself
    // counted. Later code relies on this count alone.
    for (std::uint64_t at = 0;; at += kStageMaterialBytes) {
      if (!s2.Has(at, kStageMaterialBytes)) return "no last material inside section 2";
      if (ReadLe32(s2.at + at + 48) >= kStageTextureRows)
        return "material names a texture row past 148";
      ++plan->materialCount;
      if (ReadLe32(s2.at + at + 12) == kStageMaterialLast) break;
    }
  }

  if (plan->at[4] && plan->bytes[4] < kStageLightSectionBytes) return "light section too short";
  if (plan->at[12]) {
    std::uint32_t count = 0;
    const Span s12 = SectionSpan(*plan, 12);
    if (!s12.WordAt(8, &count) || !s12.Has(16, std::uint64_t{kStageObjectBytes} * count))
      return "stage objects run past section 12";
    if (count > kMaxStageObjects) return "more than 1024 stage objects";
  }
  if (plan->at[11])
    if (const char* e = CheckStageModels(plan->at[11], plan->bytes[11], plan->materialCount))
      return e;
  if (plan->at[13])
    if (const char* e = CheckSwaySection(*plan)) return e;

  // The collision sections are relocated in place: none may share its bytes with another.
  for (int n = 5; n <= 9; ++n)
    for (int m = 0; m < kStageSectionCount && plan->at[n]; ++m)
      if (m != n && plan->at[m] == plan->at[n]) return "a collision section shares its bytes";
  // Both arrays are passed from section 5 on, so index 0 there is section 5.
  return CheckCollisionSections(&plan->at[5], &plan->bytes[5]);
}

void Fail(int map, const char* fault) { DebugLog("stage map %d: %s\n", map, fault); }

// Hands each section that is present to its owner, in rising order, which some of them depend on.
// Owners of missing sections are not called and keep the state that the last reset gave them.
void ParseStageSections(const LoadPlan& plan, const StageTextureTable* table) {
  g_sections = plan.at;
  g_sectionBytes = plan.bytes;
  g_StageNodeGrid = plan.at[1];
  g_StageMaterials = plan.at[2];
  g_StageMeshRecords = plan.at[3];
  // The section stores no count either; bytes at its end that do not fill a record are dropped.
  g_StageMeshRecordCount = plan.bytes[3] / kStageMeshRecordBytes;
  // Every owner gets the section's own length (only the sway list uses it).
  for (int n = 4; n < kStageSectionCount; ++n) {
    std::uint8_t* at = plan.at[n];
    if (!at) continue;
    const std::uint32_t bytes = plan.bytes[n];
    if (n == 4) {
      if (g_renderHooks.bindLightPool) g_renderHooks.bindLightPool(at, bytes);
    } else if (n == 12) {
      SetCurrentStageMesh(at, bytes);
    } else if (n == 11) {
      // Before the materials are relocated: their word 48 still names the texture row.
      BindStageModels(at, bytes, plan.at[2], plan.materialCount, table);
    } else if (n == 13) {
      BindSwaySection(at, bytes);
    } else if (n >= 5 && n <= 9) {
      BindCollisionSection(n, at, bytes);
    } else if (n == 14) {
      // After section 7: the commands number its props.
      if (g_objectHooks.bindGimmickCommands) g_objectHooks.bindGimmickCommands(at, bytes);
    } else if (n == 15) {
      if (g_objectHooks.bindGimmickGroups) g_objectHooks.bindGimmickGroups(at, bytes);
    } else if (n == 10) {
      BindAreaMapSection(at, bytes);
    }
  }
}

// Turns each material's texture row number into the texture words themselves. It may run only once
// for a file, as word 48 no longer holds a row number afterwards.
void RelocateStageMaterials(const StageTextureTable& table, std::uint32_t count) {
  g_StageMaterialCount = count;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* m = g_StageMaterials + kStageMaterialBytes * i;
    const std::uint64_t* row = table.rows[ReadLe32(m + 48)];
    // Packs the low 20 bits of the three mip-map words side by side: 1, 2 and 3 give 0x30000200001
    // | 0x0, that is 1 in bits 0 to 19, 2 from bit 20 and 3 from bit 40. A level without an image
    // adds zero.
    const std::uint64_t mip =
        (row[1] & 0xFFFFF) | (row[2] & 0xFFFFF) << 20 | (row[3] & 0xFFFFF) << 40;
    std::memcpy(m, &mip, 8);
    std::memcpy(m + 48, &row[0], 8);
    // With the marker gone, only g_StageMaterialCount tells where the materials end.
    if (ReadLe32(m + 12) == kStageMaterialLast) WriteLe32(m + 12, 0);
  }
}

// The parts of section 0 follow one another without offsets, so each start is worked out from the
// end of the part before it. CheckSectionFile has made sure that their sum fits.
void BindStageHeader() {
  const StageHeader* h = reinterpret_cast<const StageHeader*>(g_sections[0]);
  g_StageHeader = h;
  g_TerrainVertices = reinterpret_cast<TerrainVertex*>(g_sections[0] + sizeof(StageHeader));
  // For 20 by 10 cells this gives 21 * 11 = 231 vertices.
  g_TerrainVertexCount = static_cast<std::uint32_t>((h->width + 1) * (h->depth + 1));
  g_TerrainTilings =
      reinterpret_cast<const std::uint8_t*>(g_TerrainVertices + g_TerrainVertexCount);
  g_TerrainUvQuads = g_TerrainTilings + kTerrainTilingBytes * h->tilingCount;
  InitAnimatedSurfaces(g_TerrainUvQuads + kTerrainUvQuadBytes * h->uvQuadCount, h->surfaceMask);
  // From cells to nodes: a first column of 15 and a width of 40 give origin 3 and size 8.
  g_StageNodeGridOrigin[0] = h->firstColumn / 5;
  g_StageNodeGridOrigin[1] = h->firstRow / 5;
  g_StageNodeGridSize[0] = h->width / 5;
  g_StageNodeGridSize[1] = h->depth / 5;
}

// Writes the addresses that CheckNodeGrid planned. Sections 1 and 7 must be bound before this, as
// both bases come from there.
void RelocateStageNodeGrid(const NodeGridPlan& plan) {
  if (!g_StageNodeGrid) return;
  const std::uint32_t base = GameAddress(g_StageNodeGrid);
  const std::uint8_t* props = GetPropSectionBase();
  const std::uint32_t propBase = props ? GameAddress(props) : 0;
  // These words are read, raised and written back, unlike the ones below, so the list must be free
  // of duplicates.
  for (std::uint32_t item : plan.items) {
    std::uint8_t* p = g_StageNodeGrid + item;
    WriteLe32(p, ReadLe32(p) + propBase);
    WriteLe32(p + 4, ReadLe32(p + 4) + propBase);
    WriteLe32(p + 8, ReadLe32(p + 8) | kNodeItemRelocated);
  }
  // The offset comes from the plan, not from the file: with the grid at 0x200000, offset 0x40
  // becomes 0x200040.
  for (const auto& [position, offset] : plan.words)
    WriteLe32(g_StageNodeGrid + position, base + offset);
}

// Only forgets the pointers. A caller that still owns the file must free it first, since its
// address is lost here.
void ClearStagePointers() {
  g_StageSectionFile = nullptr;
  g_StageSectionFileBytes = 0;
  g_StageHeader = nullptr;
  g_TerrainVertices = nullptr;
  g_TerrainVertexCount = 0;
  g_TerrainTilings = g_TerrainUvQuads = nullptr;
  g_StageNodeGrid = nullptr;
  g_StageNodeGridOrigin[0] = g_StageNodeGridOrigin[1] = 0;
  g_StageNodeGridSize[0] = g_StageNodeGridSize[1] = 0;
  g_StageMaterials = nullptr;
  g_StageMaterialCount = 0;
  g_StageMeshRecords = nullptr;
  g_StageMeshRecordCount = 0;
  g_StageMeshSource = {};
  g_sections = {};
  g_sectionBytes = {};
  g_stageLoaded = false;
}

// The resets that FreeStageData and ResetStageState share.
void ResetStageSections() {
  // The light block lay in the file.
  if (g_renderHooks.bindLightPool) g_renderHooks.bindLightPool(nullptr, 0);
  ResetCollisionTables();
  // The grids index the stage data, so they go with it; the stage release then finds none.
  FreeCollisionGrid();
  if (g_objectHooks.resetGimmicks) g_objectHooks.resetGimmicks();
  // The stage objects' slots lay in the file, which may be gone already.
  ClearCurrentStageMesh();
  ResetStageObjects();
  ResetStageJobs();
  ResetStageModelTable();
  ResetSwayTables();
  // The mesh records' visit stamps went with the node grid.
  if (g_renderHooks.resetVisitStamp) g_renderHooks.resetVisitStamp();
}

}  // namespace

// Replaces the whole set. The hooks outlive a stage, as the resets leave them alone, and one that
// is not set is skipped at its call.
void SetStageRenderHooks(const StageRenderHooks& hooks) { g_renderHooks = hooks; }
void SetStageObjectHooks(const StageObjectHooks& hooks) { g_objectHooks = hooks; }

// Returns 0 for a map out of range, which QueueStageSectionFile takes as no file.
std::uint32_t StageTisFileOf(int map) {
  if (map < 0 || map >= kStageMapCount) return 0;
  return StageTisFileOfEntry(g_StageTisFileIndex[map], map);
}

// An entry equal to its own map number falls back to map 0's texture set: entry 5 on map 5 gives
// 469, while entry 479 on map 5 stays 479.
std::uint32_t StageTisFileOfEntry(std::uint16_t entry, int map) {
  // The game's rule, though no entry of its table equals its map.
  return entry == map ? g_StageTisFileIndex[0] : entry;
}

// Must come before LoadStage, which works on the file queued here. The old stage goes first,
// because its pointer is about to be overwritten.
void QueueStageSectionFile(int map) {
  FreeStageData();
  const std::uint32_t tis = StageTisFileOf(map);
  if (!tis) return;
  g_StageSectionFile = static_cast<std::uint8_t*>(QueueFileLoadById(tis + 1));
  g_StageSectionFileBytes = g_StageSectionFile ? GetFileSizeById(tis + 1) : 0;
}

// Pass the same map that was queued; the section file itself is not matched against the number. On
// failure the texture set is freed but the section file stays, until the next
// QueueStageSectionFile or FreeStageData releases it.
bool LoadStage(int map) {
  if (map < 0 || map >= kStageMapCount) return Fail(map, "no such map"), false;
  if (!g_StageSectionFile) return Fail(map, "no section file queued"), false;
  if (g_stageLoaded) return Fail(map, "section file loaded once already"), false;

  const std::uint32_t tisIndex = StageTisFileOf(map);
  auto* tis = static_cast<std::uint8_t*>(LoadFileById(tisIndex));
  if (!tis) return Fail(map, "texture set file missing"), false;
  const std::uint32_t tisBytes = GetFileSizeById(tisIndex);
  LoadPlan plan;
  const char* fault = CheckTextureSetFile(tis, tisBytes);
  if (!fault) fault = CheckSectionFile(&plan);
  // A file without an area map has no areas; one that is there must hold every layer.
  if (!fault && plan.at[10] && !AreaMapSectionFits(map, plan.bytes[10]))
    fault = "area map shorter than the map's layers";
  if (fault) {
    FreeGameMemory(tis);
    Fail(map, fault);
    return false;
  }

  // Taken before anything is registered or relocated: a load without them fails whole.
  if (!AllocCollisionGrids()) {
    FreeGameMemory(tis);
    Fail(map, "no memory for the collision grids");
    return false;
  }
  auto* table = static_cast<StageTextureTable*>(AllocGameMemory(16, sizeof(StageTextureTable)));
  if (!table) {
    FreeGameMemory(tis);
    Fail(map, "no memory for the texture table");
    return false;
  }
  // Rows that no entry fills stay zero, so a material that names one gets zero texture words
  // instead of leftover memory.
  std::memset(table, 0, sizeof *table);
  RegisterStageTextures(tis, tisBytes, table, kStageTextureRows);
  FreeGameMemory(tis);

  // The models must be bound while the materials still hold row numbers, so this comes before
  // their relocation. Both steps read the table, which is freed right after, so no owner may keep
  // a pointer to it.
  ParseStageSections(plan, table);
  RelocateStageMaterials(*table, plan.materialCount);
  FreeGameMemory(table);
  BindStageHeader();
  ApplyTerrainHeightPatches(map);
  // Needs the node grid and the prop section that ParseStageSections has bound.
  RelocateStageNodeGrid(plan.grid);
  if (g_renderHooks.resetVisitStamp) g_renderHooks.resetVisitStamp();
  InitCollisionTables();
  ResetStageDrawTables();
  ResetStageJobs();
  ResetAmbientObjectGroup();
  if (g_objectHooks.resetPropStates) g_objectHooks.resetPropStates();
  ResetDeferredCallbacks();
  if (g_objectHooks.resetAmbience) g_objectHooks.resetAmbience();
  if (g_objectHooks.setLeafLevel) g_objectHooks.setLeafLevel(GetStageLeafLevel());
  ResetDelayedCallbacks();

  StageMeshSource& m = g_StageMeshSource;
  if (g_StageMeshRecords) {
    m.data = g_StageMeshRecords;
    // Runs to the end of the file, not of section 3, as the records' geometry may lie beyond it: a
    // 0x80000-byte file with section 3 at 0x20000 gives 0x60000.
    m.dataBytes = g_StageSectionFileBytes -
                  static_cast<std::uint32_t>(g_StageMeshRecords - g_StageSectionFile);
    m.meshTable = reinterpret_cast<const StageMeshTableEntry*>(g_StageMeshRecords);
    m.meshTableEntries = g_StageMeshRecordCount;
  }
  m.descriptions = reinterpret_cast<const StageTextureDescription*>(g_StageMaterials);
  m.descriptionCount = g_StageMaterials ? g_StageMaterialCount : 0;
  g_stageLoaded = true;
  return true;
}

// Loads each image and files its texture word in the table. Unlike CheckTextureSetFile it skips an
// entry that does not fit and goes on with the rest, and it never writes past `capacity` rows.
void RegisterStageTextures(const std::uint8_t* file, std::uint32_t fileBytes,
                           StageTextureTable* table, std::uint32_t capacity) {
  if (fileBytes < 8) return;
  const std::uint32_t n = ReadLe32(file);
  for (std::uint32_t i = 0; i < n && i < capacity && 8 + 20ull * (i + 1) <= fileBytes; ++i) {
    const std::uint8_t* e = file + 8 + 20 * i;
    const std::uint32_t image = ReadLe32(e);
    if (image >= fileBytes) continue;
    const std::uint16_t kind = ReadLe16(e + 8);
    const std::uint32_t block = kStageTextureBlockBase + ReadLe16(e + 12);
    const std::uint64_t word =
        LoadTim2Texture(file + image, fileBytes - image, block, 0, nullptr, 0, false);
    // An ordinary image fills word 0 of the row with its own number.
    if ((kind & 0xFF) != 3) {
      table->rows[i][0] = word;
      continue;
    }
    const std::uint32_t row = ReadLe32(e + 4), slot = kind >> 12 & 7;
    // A mip-map level goes to the row that it names, after the base word: slot 2 lands in word 3.
    if (row < capacity && slot <= 2) table->rows[row][1 + slot] = word;
  }
}

// The memory is freed before the pointers are cleared, as clearing loses the address. The resets
// come last and do not need the file.
void FreeStageData() {
  FreeGameMemory(g_StageSectionFile);
  ClearStagePointers();
  ResetStageSections();
}

// Unlike FreeStageData this leaves the file's memory alone, for use when that memory is reclaimed
// by other means.
void ResetStageState() {
  ClearStagePointers();
  ResetStageSections();
  if (g_renderHooks.resetSpecialParts) g_renderHooks.resetSpecialParts();
}

// Gives 0 for a number out of range, a missing section or when no stage is loaded; GetStageSection
// gives null in the same cases.
std::uint32_t GetStageSectionBytes(int n) {
  return n >= 0 && n < kStageSectionCount ? g_sectionBytes[static_cast<std::size_t>(n)] : 0;
}
std::uint8_t* GetStageSection(int n) {
  return n >= 0 && n < kStageSectionCount ? g_sections[static_cast<std::size_t>(n)] : nullptr;
}

// The data starts at section 3, so offsets in the mesh records can be added to it directly.
const std::uint8_t* GetStageData(std::uint32_t* bytes) {
  *bytes = g_StageMeshSource.data ? g_StageMeshSource.dataBytes : 0;
  return g_StageMeshSource.data;
}

const StageMeshTableEntry* GetStageMeshTable(std::uint32_t* entries) {
  *entries = g_StageMeshSource.meshTable ? g_StageMeshSource.meshTableEntries : 0;
  return g_StageMeshSource.meshTable;
}

const StageTextureDescription* GetStageTextureDescriptions(std::uint32_t* count) {
  *count = g_StageMeshSource.descriptions ? g_StageMeshSource.descriptionCount : 0;
  return g_StageMeshSource.descriptions;
}

std::uint32_t GetStageTextureCount() {
  return g_StageMeshSource.descriptions ? g_StageMeshSource.descriptionCount : 0;
}

// The grid returned is the terrain's vertex array in the file, so writes through it change the
// loaded stage. *cellBytes is the size of the whole array, not of one cell. Without a stage the
// header and size are zeroed and the result is null.
void* GetStageColourGrid(StageColourGridHeader* header, std::uint32_t* cellBytes) {
  *header = {};
  *cellBytes = 0;
  if (!g_StageHeader || !g_TerrainVertices) return nullptr;
  *header = {g_StageHeader->width, g_StageHeader->depth, g_StageHeader->firstColumn,
             g_StageHeader->firstRow};
  *cellBytes = g_TerrainVertexCount * static_cast<std::uint32_t>(sizeof(TerrainVertex));
  return g_TerrainVertices;
}

namespace {
// The mesh build and the stage drawers read the loaded stage through these.
[[maybe_unused]] const bool g_stageDataSourceSet = [] {
  // Hands over functions, not pointers to data, so it can run once at start-up, before any stage
  // exists, and still serve each stage loaded later.
  StageDataSource source;
  source.data = GetStageData;
  source.meshTable = GetStageMeshTable;
  source.textureDescriptions = GetStageTextureDescriptions;
  source.textureCount = GetStageTextureCount;
  SetStageDataSource(source);
  return true;
}();
}  // namespace
