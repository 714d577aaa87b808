/*
 * Checks a stage-model section, turns the mesh packets of its first k models into vertex buffers
 * with strip lists, and answers lookups by model index or mesh address. CheckAndConvert reads the
 * section without changing it and gathers everything in a Plan. BindStageModels empties the global
 * table, runs that check, builds the batches, and only then overwrites the section's offsets with
 * game addresses. The order matters because the check reads those words as offsets. The lookups
 * work on the one global table, which points into the caller's section, so the section must
 * outlive the binding.
 */
#include "battle/stage/stage_models.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "battle/stage/stage_files.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"

namespace {

constexpr std::uint32_t kHeaderBytes = 20;
constexpr std::uint32_t kModelHeaderBytes = 16;
constexpr std::uint32_t kUnit = 16;
constexpr std::uint32_t kTextureRegister = 6;
constexpr std::uint32_t kAddressDataRegister = 0xE;

// A colour channel from the file: NaN and values outside 0..255 would make the truncation
// undefined, so they are held to the range first.
std::uint32_t Channel(float f) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0. Infinity is
  // caught by the next line, and 127.5 becomes 127.
  if (!(f > 0.0f)) return 0;
  if (f >= 255.0f) return 255;
  return static_cast<std::uint32_t>(f);
}

// Vertices that share one texture word, held in plain memory until the whole section has passed
// its checks. The strips index into this batch's own vertices.
struct PendingBatch {
  std::vector<StageModelVertex> vertices;
  std::vector<StageModelStrip> strips;
  std::uint64_t textureWord = 0;
};

struct MeshEntry {
  // A mesh's batches are contiguous because its packet is converted in a single walk. A count of 0
  // means nothing to draw, as for models past the first k.
  std::uint32_t firstBatch = 0, batchCount = 0;
  std::uint32_t next = 0;  // section offset of the next mesh reference, 0 = none
};

struct ModelInfo {
  std::uint32_t offset = 0;  // from the section start
  std::uint16_t parts = 0;
};

// What a checked section gives: its layout, the converted batches and the in-place writes.
struct Plan {
  // n counts the models, k the leading ones to convert and m the remap entries; base is the
  // section offset from which the model offsets count.
  std::uint32_t n = 0, k = 0, m = 0, base = 0;
  std::vector<ModelInfo> models;
  std::vector<PendingBatch> batches;
  std::unordered_map<std::uint32_t, MeshEntry> meshes;               // by section offset
  std::vector<std::pair<std::uint32_t, std::uint32_t>> relocations;  // word at, target offset
  std::uint32_t leafLevel = kDefaultLeafLevel;
};

// section is borrowed, never freed here, while each batch owns a reference to its buffer and its
// texture.
struct Table {
  std::uint8_t* section = nullptr;
  std::uint32_t bytes = 0;
  std::uint32_t address = 0;
  Plan plan;
  std::vector<StageModelBatch> batches;
};
Table g_table;

class Reader {
 public:
  Reader(const std::uint8_t* s, std::uint32_t bytes) : s_(s), bytes_(bytes) {}
  bool Has(std::uint64_t at, std::uint64_t n) const { return FieldFits(at, n, bytes_); }
  // Does no check of its own, so Has must have accepted the range first.
  const std::uint8_t* At(std::uint64_t at) const { return s_ + at; }
  std::uint32_t bytes() const { return bytes_; }

 private:
  const std::uint8_t* s_;
  std::uint32_t bytes_;
};

// Material i's texture word: column 0 of the texture-table row its word 48 names.
std::uint64_t MaterialTextureWord(const std::uint8_t* materials, const StageTextureTable* textures,
                                  std::uint32_t index) {
  // A check-only run passes null tables and gets 0. The index itself is not tested here; the
  // caller compares it with the material count beforehand.
  if (!materials || !textures) return 0;
  const std::uint32_t row = ReadLe32(materials + kStageMaterialBytes * index + 48);
  return row < kStageTextureRows ? textures->rows[row][0] : 0;
}

struct Walk {
  const Reader& r;
  const std::uint8_t* materials;
  std::uint32_t materialCount;
  const StageTextureTable* textures;
  std::vector<PendingBatch>* out;  // null: check only
};

// Walks one mesh packet: the VIF layer hands GIF units to the tag state machine. Every unit
// read must lie in the section; an unknown VIF command ends the packet.
const char* ConvertPacket(const Walk& w, std::uint64_t pos, MeshEntry* mesh) {
  enum class Tag { None, Vertex, Texture, AddressData } tag = Tag::None;
  // dataLeft counts the open GIF tag's data units and vifLeft the units of the open unpack. They
  // run independently, so a tag's data can continue in the next unpack.
  std::uint64_t dataLeft = 0;
  std::uint32_t vifLeft = 0;
  std::uint32_t tagLoops = 0, tagRegs = 0;
  bool tagEnd = false;
  std::uint64_t textureWord = 0;
  PendingBatch batch;
  std::vector<const std::uint8_t*> units;  // data units of the current vertex tag

  // Closes the batch under the texture word in force while its vertices were read. With no
  // vertices it does nothing, so two texture tags in a row leave no empty batch.
  auto flush = [&] {
    if (batch.vertices.empty()) return;
    batch.textureWord = textureWord;
    if (w.out) {
      // Set for the first batch only; later batches of the packet land directly behind it.
      if (mesh->batchCount == 0) mesh->firstBatch = static_cast<std::uint32_t>(w.out->size());
      ++mesh->batchCount;
      w.out->push_back(std::move(batch));
    }
    batch = PendingBatch{};
  };
  auto endVertexTag = [&] {
    const auto start = static_cast<std::uint32_t>(batch.vertices.size());
    for (std::uint32_t i = 0; i < tagLoops; ++i) {
      StageModelVertex v{};
      // With fewer than three registers per loop the units run short, and the vertices left over
      // stay zero. Four loops of two registers give 8 units, enough for vertices 0 and 1 only.
      if (3u * i + 2 < units.size()) {
        const std::uint8_t* st = units[3 * i];
        const std::uint8_t* rgba = units[3 * i + 1];
        const std::uint8_t* xyz = units[3 * i + 2];
        v.u = ReadLeF32(st);
        v.v = ReadLeF32(st + 4);
        // Packed as alpha, red, green, blue from the top byte down. Alpha comes as 0..1 and is
        // scaled; the other channels are already 0..255.
        v.colour = Channel(ReadLeF32(rgba + 12) * 255.0f) << 24 | Channel(ReadLeF32(rgba)) << 16 |
                   Channel(ReadLeF32(rgba + 4)) << 8 | Channel(ReadLeF32(rgba + 8));
        v.x = ReadLeF32(xyz);
        v.y = ReadLeF32(xyz + 4);
        v.z = ReadLeF32(xyz + 8);
      }
      batch.vertices.push_back(v);
    }
    // A strip of fewer than three vertices draws no triangle.
    const std::uint32_t loops = tagLoops & 0x3fff;
    // n vertices make n - 2 triangles: five vertices starting at index 8 are stored as {8, 3}.
    // Shorter runs still add their vertices, so the next start index counts them.
    if (loops >= 3) batch.strips.push_back({start, loops - 2});
    units.clear();
  };

  for (;;) {
    // This test also bounds the loop: pos grows on every pass, so a packet without an end tag
    // stops here at the latest.
    if (!w.r.Has(pos, kUnit)) return "a stage model packet runs past section 11";
    const std::uint8_t* u = w.r.At(pos);
    pos += kUnit;
    // Unpack headers (bits 29 and 30 of the last word) open GIF data wherever they stand.
    if ((ReadLe32(u + 12) >> 29 & 3) == 3) {
      // The new count replaces whatever was left of the previous unpack, while dataLeft and the
      // open tag carry on unchanged.
      vifLeft = u[14];
      continue;
    }
    if (vifLeft == 0) {
      if (u[15] == 0x11) continue;
      if (u[15] == 0x50) {
        // The skip count excludes the command unit just passed. A skip beyond the section is
        // caught by the test at the top of the next pass.
        pos += std::uint64_t{kUnit} * ReadLe16(u + 12);
        continue;
      }
      flush();  // no other command occurs in the stage files
      return nullptr;
    }
    --vifLeft;
    // With no data outstanding, this unit is itself a tag.
    if (dataLeft == 0) {
      const std::uint16_t loops = ReadLe16(u);
      const std::uint32_t reg = ReadLe32(u + 8);
      if (reg == kAddressDataRegister) {
        tag = Tag::AddressData;
        dataLeft = 1;
      } else if (reg == kTextureRegister) {
        // Must come before the new texture word is read, or the vertices gathered so far would be
        // drawn with the wrong texture.
        flush();
        tag = Tag::Texture;
        dataLeft = 1;
      } else {
        tag = Tag::Vertex;
        // The low 15 bits are the loop count and bit 15 the end flag: 0x8003 is three loops and
        // the end.
        tagLoops = loops & 0x7fff;
        tagEnd = (loops & 0x8000) != 0;
        tagRegs = u[7] >> 4;
        if (tagRegs == 0) tagRegs = 16;
        dataLeft = std::uint64_t{tagLoops} * tagRegs;
        // Only a tag of zero loops gets here, since tagRegs is at least 1. The end flag is
        // otherwise tested on the last data unit, which such a tag lacks.
        if (dataLeft == 0) {
          endVertexTag();
          if (tagEnd) {
            flush();
            return nullptr;
          }
        }
      }
      continue;
    }
    --dataLeft;
    if (tag == Tag::Texture) {
      const std::uint32_t material = ReadLe32(u);
      if (material >= w.materialCount) return "a stage model names a material past the table";
      textureWord = MaterialTextureWord(w.materials, w.textures, material);
    } else if (tag == Tag::Vertex) {
      // Keeps pointers into the section, not copies, and at most three units per loop.
      if (units.size() < std::uint64_t{tagLoops} * 3) units.push_back(u);
      if (dataLeft == 0) {
        endVertexTag();
        if (tagEnd) {
          flush();
          return nullptr;
        }
      }
    }
  }
}

const char* CheckAndConvert(const std::uint8_t* s, std::uint32_t bytes,
                            const std::uint8_t* materials, std::uint32_t materialCount,
                            const StageTextureTable* textures, bool convert, Plan* plan) {
  // Returns a message at the first failed check and null on success. After a failure the plan is
  // only partly filled and must be dropped.
  const Reader r(s, bytes);
  if (!s || !r.Has(0, kHeaderBytes)) return "section 11 too short for its header";
  plan->n = ReadLe32(s + 8);
  plan->k = ReadLe32(s + 12);
  plan->m = ReadLe32(s + 16);
  if (plan->k > plan->n) return "section 11 converts more models than it has";
  // Computed in 64 bits, because a large model count times 4 would wrap in 32 and slip past the
  // bounds test.
  const std::uint64_t remapAt = kHeaderBytes + std::uint64_t{4} * plan->n;
  if (!r.Has(kHeaderBytes, std::uint64_t{4} * plan->n) ||
      !r.Has(remapAt, std::uint64_t{2} * plan->m))
    return "section 11 tables run past the section";
  const std::uint64_t base = (remapAt + std::uint64_t{2} * plan->m + 15) & ~std::uint64_t{15};
  if (base > bytes) return "section 11 has no room for its models";
  plan->base = static_cast<std::uint32_t>(base);
  // Once these entries are checked, the leaf-level pass below can index plan->models with them
  // directly.
  for (std::uint32_t i = 0; i < plan->m; ++i) {
    const std::uint16_t e = ReadLe16(s + remapAt + 2 * i);
    if (e != kNoStageModel && e >= plan->n) return "a stage model reference names no model";
  }

  const Walk walk{r, materials, materialCount, textures, convert ? &plan->batches : nullptr};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  // The offset table is known to fit by now, so n is limited by the section's size and not just by
  // the header's word.
  plan->models.resize(plan->n);
  for (std::uint32_t i = 0; i < plan->n; ++i) {
    const std::uint64_t model = base + ReadLe32(s + kHeaderBytes + 4 * i);
    if (!r.Has(model, kModelHeaderBytes)) return "a stage model lies past section 11";
    const std::uint16_t p = ReadLe16(s + model + 2), q = ReadLe16(s + model + 4),
                        rc = ReadLe16(s + model + 6);
    const std::uint64_t pairsAt = kModelHeaderBytes + std::uint64_t{kStageModelPartBytes} * p;
    const std::uint64_t refsAt = pairsAt + 8ull * q;
    const std::uint64_t end = refsAt + std::uint64_t{kStageMeshReferenceBytes} * rc;
    if (!r.Has(model, end)) return "a stage model's records run past section 11";
    plan->models[i] = {static_cast<std::uint32_t>(model), p};
    extents.emplace_back(model, model + end);
    auto inside = [&](std::uint32_t offset, std::uint64_t n) { return r.Has(model + offset, n); };
    // Only notes the word and its target; BindStageModels does the writing after every check has
    // passed.
    auto reloc = [&](std::uint64_t at, std::uint32_t offset) {
      plan->relocations.emplace_back(static_cast<std::uint32_t>(at),
                                     static_cast<std::uint32_t>(model + offset));
    };
    // A part's meshes and a mesh's successor must be mesh references of the same model.
    auto isReference = [&](std::uint32_t offset) {
      // The remainder test rejects an offset into the middle of a record, and together with the
      // upper limit it means the whole record fits.
      return offset >= refsAt && offset < end && (offset - refsAt) % kStageMeshReferenceBytes == 0;
    };
    for (std::uint32_t k = 0; k < p; ++k) {
      const std::uint64_t at = model + kModelHeaderBytes + std::uint64_t{kStageModelPartBytes} * k;
      const std::uint32_t meshes = ReadLe32(s + at + kPartMeshesAt);
      if (meshes == 0) continue;  // a part without meshes
      if (!isReference(meshes)) return "a stage model part names no mesh reference";
      reloc(at + kPartMeshesAt, meshes);
    }
    // The offset pairs and a mesh reference's second offset are relocated wherever they point:
    // nothing reads through them.
    for (std::uint32_t k = 0; k < q; ++k)
      for (std::uint32_t h = 0; h < 2; ++h) {
        const std::uint64_t at = model + pairsAt + 8ull * k + 4 * h;
        reloc(at, ReadLe32(s + at));
      }
    // Each mesh chain must end: follow the successors with a visit mark per reference.
    std::vector<std::uint8_t> state(rc, 0);  // 0 unseen, 1 on the current walk, 2 ends
    for (std::uint32_t j = 0; j < rc; ++j) {
      std::uint32_t at = j;
      std::vector<std::uint32_t> path;
      // Stops at a reference already known to end, so each one is walked once. With 0 to 1 to 2
      // and 3 to 1, the walk from 3 ends on reaching 1.
      while (state[at] == 0) {
        state[at] = 1;
        path.push_back(at);
        const std::uint32_t next =
            ReadLe32(s + model + refsAt + std::uint64_t{kStageMeshReferenceBytes} * at + 16);
        if (next == 0) break;
        if (!isReference(next)) return "a stage mesh reference names no successor";
        at = static_cast<std::uint32_t>((next - refsAt) / kStageMeshReferenceBytes);
        // Mark 1 can only belong to the current path, as finished paths are set to 2. Links 0 to 1
        // and 1 to 0 are caught here on the return to 0.
        if (state[at] == 1) return "a stage mesh chain loops";
      }
      for (std::uint32_t v : path) state[v] = 2;
    }
    for (std::uint32_t j = 0; j < rc; ++j) {
      const std::uint64_t at = model + refsAt + std::uint64_t{kStageMeshReferenceBytes} * j;
      const std::uint32_t packet = ReadLe32(s + at), extra = ReadLe32(s + at + 12),
                          next = ReadLe32(s + at + 16);
      if (!inside(packet, kUnit)) return "a stage mesh packet lies past section 11";
      reloc(at, packet);
      // Zero words are left as they are, so after relocation 0 still means none.
      if (extra != 0) reloc(at + 12, extra);
      if (next != 0) reloc(at + 16, next);
      MeshEntry entry;
      // Rebased from the model start to the section start, to match the keys of plan->meshes.
      entry.next = next != 0 ? static_cast<std::uint32_t>(model + next) : 0;
      // Models from k on get their records checked and relocated, but their packets are not walked
      // beyond the test of the first unit.
      if (i < plan->k) {
        if (const char* e = ConvertPacket(walk, model + packet, &entry)) return e;
      }
      plan->meshes[static_cast<std::uint32_t>(at)] = entry;
    }
  }
  // Relocation rewrites the records in place, so no two models may share their bytes.
  std::sort(extents.begin(), extents.end());
  // After sorting by start, comparing neighbours is enough to find any overlap. Ends are
  // exclusive, so a model may begin exactly where the previous records stop.
  for (std::size_t i = 1; i < extents.size(); ++i)
    if (extents[i].first < extents[i - 1].second) return "two stage models share their records";

  // Only models named by the remap table count. Zero and the default do not override, and among
  // other levels the last entry wins.
  plan->leafLevel = kDefaultLeafLevel;
  for (std::uint32_t i = 0; i < plan->m; ++i) {
    const std::uint16_t e = ReadLe16(s + remapAt + 2 * i);
    if (e == kNoStageModel) continue;
    const std::uint16_t level = ReadLe16(s + plan->models[e].offset + 10);
    if (level != 0 && level != kDefaultLeafLevel) plan->leafLevel = level;
  }
  if (g_ActivePlayerMask & 2) plan->leafLevel /= 8;
  return nullptr;
}

void ReleaseBatches() {
  // Pointers are cleared after release, so a second call does nothing.
  for (StageModelBatch& b : g_table.batches) {
    if (b.buffer) b.buffer->Release();
    if (b.texture) b.texture->Release();
    b.buffer = nullptr;
    b.texture = nullptr;
  }
}

// Returns null when there is no device or a call fails. The batch then stays in the table without
// a buffer, which keeps the batch indexes in step.
IDirect3DVertexBuffer9* CreateBuffer(const PendingBatch& b) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return nullptr;
  const auto length = static_cast<UINT>(b.vertices.size() * kStageModelVertexBytes);
  IDirect3DVertexBuffer9* buffer = nullptr;
  if (d->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, kStageModelFvf, D3DPOOL_MANAGED, &buffer,
                            nullptr) != D3D_OK)
    return nullptr;
  void* data = nullptr;
  if (buffer->Lock(0, length, &data, 0) != D3D_OK) {
    buffer->Release();
    return nullptr;
  }
  std::memcpy(data, b.vertices.data(), length);
  buffer->Unlock();
  return buffer;
}

const MeshEntry* FindMesh(std::uint32_t address) {
  // An address below the section would wrap in the subtraction, so it is refused first. Only the
  // exact start of a mesh reference is found.
  if (!g_table.section || address < g_table.address) return nullptr;
  const auto at = g_table.plan.meshes.find(address - g_table.address);
  return at != g_table.plan.meshes.end() ? &at->second : nullptr;
}

}  // namespace

const char* CheckStageModels(const std::uint8_t* section, std::uint32_t bytes,
                             std::uint32_t materialCount) {
  Plan plan;
  // With convert false no batches are kept, yet the packets are still walked, so bad material
  // indexes are reported here too.
  return CheckAndConvert(section, bytes, nullptr, materialCount, nullptr, false, &plan);
}

bool BindStageModels(std::uint8_t* section, std::uint32_t bytes, const std::uint8_t* materials,
                     std::uint32_t materialCount, const StageTextureTable* textures) {
  // The old table goes first, so a failed bind leaves an empty table rather than the previous
  // stage's.
  ResetStageModelTable();
  if (!section || !IsInGameAddressSpace(section, bytes)) return false;
  Plan plan;
  if (CheckAndConvert(section, bytes, materials, materialCount, textures, true, &plan))
    return false;
  g_table.section = section;
  g_table.bytes = bytes;
  g_table.address = GameAddress(section);
  // Same order and size as the plan's batches, because each mesh entry's firstBatch indexes this
  // vector.
  g_table.batches.resize(plan.batches.size());
  for (std::size_t i = 0; i < plan.batches.size(); ++i) {
    PendingBatch& p = plan.batches[i];
    StageModelBatch& b = g_table.batches[i];
    b.buffer = CreateBuffer(p);
    b.textureWord = p.textureWord;
    LookupTextureByTex0(static_cast<std::uint32_t>(p.textureWord),
                        static_cast<std::uint32_t>(p.textureWord >> 32), &b.texture, nullptr);
    // The table keeps its own texture reference, which ReleaseBatches gives back.
    if (b.texture) b.texture->AddRef();
    b.vertexTotal = static_cast<std::uint32_t>(p.vertices.size());
    b.strips = std::move(p.strips);
  }
  plan.batches.clear();
  for (const auto& [at, target] : plan.relocations) {
    // Targets are section offsets: a section at 0x1000 with target 0x60 gets the word 0x1060.
    const std::uint32_t address = g_table.address + target;
    std::memcpy(section + at, &address, 4);
  }
  plan.relocations.clear();
  g_table.plan = std::move(plan);
  return true;
}

void ReleaseStageModelBuffers() {
  ReleaseBatches();
  g_table.batches.clear();
  // Clears the counts so that GetStageMeshBatches reports none. The section, its models and the
  // chain links stay usable.
  for (auto& [at, mesh] : g_table.plan.meshes) mesh.batchCount = 0;
}

void ResetStageModelTable() {
  // Must precede the assignment, which would otherwise drop the pointers without releasing them.
  // Addresses already written into the section stay there.
  ReleaseBatches();
  g_table = Table{};
}

std::uint16_t GetStageModelRemap(std::uint32_t reference) {
  if (!g_table.section || reference >= g_table.plan.m) return kNoStageModel;
  const std::uint64_t at = kHeaderBytes + 4ull * g_table.plan.n + 2ull * reference;
  // Read from the section on each call; relocation does not touch the remap table.
  return ReadLe16(g_table.section + at);
}

// Returns k, the number of converted models, which is also the index of the first unconverted one.
std::uint32_t GetStageModelBase() { return g_table.section ? g_table.plan.k : 0; }
std::uint32_t GetStageModelCount() { return g_table.section ? g_table.plan.n : 0; }

const std::uint8_t* GetStageModel(std::uint32_t index) {
  if (!g_table.section || index >= g_table.plan.models.size()) return nullptr;
  return g_table.section + g_table.plan.models[index].offset;
}

std::uint16_t GetStageModelPartCount(std::uint32_t index) {
  // The count checked at load, not the bytes as they stand now.
  if (!g_table.section || index >= g_table.plan.models.size()) return 0;
  return g_table.plan.models[index].parts;
}

const std::uint8_t* GetStageModelPart(const std::uint8_t* model, std::uint32_t k) {
  // Checks nothing: the model must not be null, and k must be below GetStageModelPartCount.
  return model + kModelHeaderBytes + kStageModelPartBytes * k;
}

const StageModelBatch* GetStageMeshBatches(std::uint32_t meshReference, std::uint32_t* count) {
  const MeshEntry* mesh = FindMesh(meshReference);
  if (!mesh || mesh->batchCount == 0 || mesh->firstBatch >= g_table.batches.size()) {
    *count = 0;
    return nullptr;
  }
  *count = mesh->batchCount;
  // Points into the table's vector, so it holds only until the buffers are released or the table
  // is reset.
  return &g_table.batches[mesh->firstBatch];
}

std::uint32_t GetNextStageMeshReference(std::uint32_t meshReference) {
  const MeshEntry* mesh = FindMesh(meshReference);
  // Follows the link recorded by the check, not the word in the section. 0 ends the chain.
  return mesh && mesh->next ? g_table.address + mesh->next : 0;
}

std::uint32_t GetStageLeafLevel() {
  // A bound section uses the level fixed at bind time; without one, the player mask is tested on
  // every call.
  return g_table.section ? g_table.plan.leafLevel
                         : ((g_ActivePlayerMask & 2) ? kDefaultLeafLevel / 8 : kDefaultLeafLevel);
}
