/*
 * Turns the loaded stage's mesh packets into Direct3D vertex buffers and resolves its textures.
 * PrepareStageTextures drops what the last stage left, fills the texture table, then runs
 * BuildStageMeshArrays, which hands the full and low detail data of the table's entries to
 * BuildStageMesh. That function walks one block chain several times: to count blocks, to size
 * records and buffer, and to fill them. The calls share g_sway, a cursor that moves on only after
 * a swaying mesh, so meshes must be built in the order of the sway chain.
 */
#include "core/draw/stage_mesh_build.h"

#include <algorithm>
#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/stage_data.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"

StageMesh* g_StageMeshes = nullptr;
StageMesh* g_StageLowMeshes = nullptr;
std::uint32_t g_StageMeshCount = 0;

namespace {

IDirect3DTexture9** g_textureTable = nullptr;

// The sway-list chain while the arrays are built: its block and the record of the next
// swaying mesh (null once the chain is finished).
struct SwayChain {
  const std::uint8_t* block = nullptr;
  std::size_t bytes = 0;
  const std::uint8_t* current = nullptr;
};
// Set only while BuildStageMeshArrays runs; a mesh built at another time finds no current record
// and is built as still.
SwayChain g_sway;

// A chain record at a game address, when its head lies in the block after `after`.
const std::uint8_t* ChainRecordAt(std::uint32_t address, const std::uint8_t* after) {
  const std::uint32_t base = TryGameAddress(g_sway.block);
  // The block must hold at least one head, or the unsigned subtraction would wrap and let far
  // addresses through; BuildStageMeshArrays checks that before it sets the block.
  if (!base || address < base || address - base > g_sway.bytes - sizeof(StageSwayChainRecord))
    return nullptr;
  const std::uint8_t* record = g_sway.block + (address - base);
  // Each record must lie further on than the last, so a next that points back or at itself ends
  // the chain instead of looping.
  return after && record <= after ? nullptr : record;
}

StageSwayChainRecord ChainRecord(const std::uint8_t* p) {
  return ReadLeField<StageSwayChainRecord>(p);
}

// The sway records of the current chain record: up to the next record, or to the block end.
SwayList CurrentSwayList() {
  const std::uint8_t* next = ChainRecordAt(ChainRecord(g_sway.current).next, g_sway.current);
  return {g_sway.current + sizeof(StageSwayChainRecord), next ? next : g_sway.block + g_sway.bytes};
}

void AdvanceSwayChain() {
  g_sway.current = ChainRecordAt(ChainRecord(g_sway.current).next, g_sway.current);
}

template <class T>
T* AllocZeroed(std::uint64_t count) {
  if (!count) return nullptr;
  void* p = AllocGameMemory(16, count * sizeof(T));
  if (p) std::memset(p, 0, count * sizeof(T));
  return static_cast<T*>(p);
}

}  // namespace

// The record's old blocks and buffer are overwritten without being freed, so it must be zeroed or
// already released.
void BuildStageMesh(StageMesh* record, MeshChain meshData,
                    const StageTextureDescription* descriptions, std::uint32_t descriptionCount,
                    bool lit) {
  if (!record) return;
  // 1. The mesh sways when the chain's current record is keyed by its data.
  const std::uint32_t key = TryGameAddress(meshData.data);
  // Only the current chain record is compared: a record whose mesh is never built would hold back
  // the ones after it.
  const bool sways = key && g_sway.current && ChainRecord(g_sway.current).meshData == key;
  SwayList swayList = sways ? CurrentSwayList() : SwayList{};
  record->flags = sways ? record->flags | kStageMeshSways : record->flags & ~kStageMeshSways;

  // 2, 3. One zeroed block record per block of the chain.
  std::uint32_t blocks = 0;
  mesh_walk::ForEachBlock(
      meshData, [&](const MeshBlockHeader&, const std::uint8_t*, std::size_t) { ++blocks; });
  record->blocks = AllocZeroed<StageMeshBlock>(blocks);
  record->blockCount = record->blocks ? blocks : 0;
  record->vertexCount = 0;

  // 4. Textures and the sizes of the draw records and the buffer.
  std::uint32_t b = 0;
  // Runs on over all blocks because they share one buffer, while draws below restarts per block:
  // three blocks of 3 vertices give 9.
  std::uint32_t vertices = 0;
  mesh_walk::ForEachBlock(
      meshData, [&](const MeshBlockHeader& h, const std::uint8_t* block, std::size_t blockBytes) {
        if (b >= record->blockCount) return;
        StageMeshBlock& out = record->blocks[b++];
        if (descriptions && h.texture < descriptionCount) {
          const StageTextureDescription& d = descriptions[h.texture];
          // The second word forms the high half: 0x100 and 0x20 give 0x2000000100.
          out.textureWord = std::uint64_t{d.textureWord[1]} << 32 | d.textureWord[0];
          out.furtherWords[0] = d.further[0];
          out.furtherWords[1] = d.further[1];
          out.texture = LookupTextureByTex0(d.textureWord[0], d.textureWord[1], nullptr, nullptr);
        }
        std::uint32_t draws = 0;
        mesh_walk::ForEachPacket(h, block, blockBytes,
                                 [&](const std::uint8_t* packet, std::size_t bytes) {
                                   CountMeshPacketDraws(packet, bytes, &draws, &vertices);
                                 });
        out.draws = AllocZeroed<MeshDrawRecord>(draws);
        // A drawCount of 0 after a failed allocation keeps the fills from writing through the null
        // draws.
        out.drawCount = out.draws ? draws : 0;
      });
  record->vertexCount = vertices;

  // 5. The buffer, locked whole. One that cannot be made (or sized) leaves the mesh without.
  const StageMeshLayout layout = StageMeshLayoutOf(lit, sways);
  // Multiplied in 64 bits so the size test below sees the true length: 100 vertices of 52 bytes
  // give 5200, while a count saturated at 0xFFFFFFFF exceeds 32 bits and gets no buffer.
  const std::uint64_t length = std::uint64_t{layout.stride} * vertices;
  IDirect3DVertexBuffer9* buffer = nullptr;
  void* locked = nullptr;
  if (g_Device && length && length <= 0xFFFFFFFFu &&
      SUCCEEDED(g_Device->CreateVertexBuffer(static_cast<UINT>(length), D3DUSAGE_WRITEONLY,
                                             layout.fvf, D3DPOOL_MANAGED, &buffer, nullptr)) &&
      buffer) {
    if (FAILED(buffer->Lock(0, 0, &locked, 0)) || !locked) {
      buffer->Release();
      buffer = nullptr;
      locked = nullptr;
    }
  }

  // 6, 7. The vertices and draw records, block by block.
  if (locked) {
    // New buffer memory has no defined contents, and the fills skip what a packet lacks, such as
    // sway floats of vertices without a record; those must read as 0.
    std::memset(locked, 0, static_cast<std::size_t>(length));
    MeshFillTarget target;
    target.vertices = static_cast<std::uint8_t*>(locked);
    target.vertexCount = vertices;
    target.sway = sways ? &swayList : nullptr;
    b = 0;
    mesh_walk::ForEachBlock(
        meshData, [&](const MeshBlockHeader& h, const std::uint8_t* block, std::size_t blockBytes) {
          if (b >= record->blockCount) return;
          StageMeshBlock* out = &record->blocks[b++];
          out->alphaFlag = h.second;
          // Draw records restart with each block, but the target's vertex cursor runs on, so a
          // block's first vertex is counted from the start of the buffer.
          target.drawCursor = 0;
          mesh_walk::ForEachPacket(h, block, blockBytes,
                                   [&](const std::uint8_t* packet, std::size_t bytes) {
                                     if (lit) {
                                       FillLitMeshPacket(packet, bytes, out, &target);
                                     } else {
                                       FillMeshPacket(packet, bytes, out, &target);
                                     }
                                   });
        });
    buffer->Unlock();
  } else {
    // Without vertices the blocks keep their alpha flags and textures only.
    b = 0;
    mesh_walk::ForEachBlock(meshData,
                            [&](const MeshBlockHeader& h, const std::uint8_t*, std::size_t) {
                              if (b < record->blockCount) record->blocks[b++].alphaFlag = h.second;
                            });
  }
  // Null when no buffer was made; vertexCount still holds the counted number, so only this pointer
  // tells whether the mesh can be drawn.
  record->buffer = buffer;

  // 8. The next swaying mesh.
  if (sways) AdvanceSwayChain();
}

void BuildStageMeshArrays() {
  ReleaseStageMeshArrays();
  std::uint32_t dataBytes = 0, tableEntries = 0, descriptionCount = 0;
  const std::uint8_t* data = LoadedStageData(&dataBytes);
  const StageMeshTableEntry* table = LoadedStageMeshTable(&tableEntries);
  const StageTextureDescription* descriptions = LoadedStageTextureDescriptions(&descriptionCount);
  std::uint32_t swayBytes = 0, firstRecord = 0;
  void* swayBlock = LoadedStageSwayBlock(&swayBytes, &firstRecord);

  g_sway = {};
  if (swayBlock && swayBytes >= sizeof(StageSwayChainRecord)) {
    g_sway.block = static_cast<const std::uint8_t*>(swayBlock);
    g_sway.bytes = swayBytes;
    g_sway.current = ChainRecordAt(firstRecord, nullptr);
  }

  // Entries up to and including the last one, within the table.
  std::uint32_t count = 0;
  // The count goes up before the flag is tested, so the flagged entry is included: a flag on entry
  // 0 gives 1.
  while (count < tableEntries) {
    if (table[count++].flags & kStageMeshEntryLast) break;
  }
  g_StageMeshes = AllocZeroed<StageMesh>(count);
  g_StageLowMeshes = AllocZeroed<StageMesh>(count);
  if (g_StageMeshes && g_StageLowMeshes) {
    g_StageMeshCount = count;
    // Mesh data lies in the stage data; an offset past it is no mesh.
    auto meshAt = [&](std::uint32_t offset) -> MeshChain {
      if (!offset || !data || offset >= dataBytes) return {};
      return {data + offset, dataBytes - offset};
    };
    for (std::uint32_t i = 0; i < count; ++i) {
      const StageMeshTableEntry& e = table[i];
      const bool lit = e.flags & kStageMeshEntryLit;
      // Full detail goes before low detail within an entry, the order in which the sway chain is
      // met; swapping them could leave records unmatched.
      if (const MeshChain full = meshAt(e.fullDetail); full.data)
        BuildStageMesh(&g_StageMeshes[i], full, descriptions, descriptionCount, lit);
      if (const MeshChain low = meshAt(e.lowDetail); low.data)
        BuildStageMesh(&g_StageLowMeshes[i], low, descriptions, descriptionCount, lit);
    }
  } else {
    FreeGameMemory(g_StageMeshes);
    FreeGameMemory(g_StageLowMeshes);
    g_StageMeshes = g_StageLowMeshes = nullptr;
  }

  g_sway = {};
  // Done only after the last mesh, since the sway lists point into the block, and also when no
  // array could be made. A repeated build needs the block loaded again for its meshes to sway.
  if (swayBlock) {
    FreePoolBlock(&GetLoadHeap()->pool, swayBlock);
    ForgetLoadedStageSwayBlock();
  }
}

void ReleaseStageMeshArrays() {
  if (g_StageMeshes) {
    for (std::uint32_t i = g_StageMeshCount; i-- > 0;) ReleaseStageMeshBuffers(&g_StageMeshes[i]);
    FreeGameMemory(g_StageMeshes);
    g_StageMeshes = nullptr;
  }
  if (g_StageLowMeshes) {
    for (std::uint32_t i = g_StageMeshCount; i-- > 0;)
      if (g_StageLowMeshes[i].blocks) ReleaseStageMeshBuffers(&g_StageLowMeshes[i]);
    FreeGameMemory(g_StageLowMeshes);
    g_StageLowMeshes = nullptr;
  }
  // Cleared last, as both loops above take their length from it.
  g_StageMeshCount = 0;
}

// Textures are looked up here once, so they must be registered before this call; a description
// without a match keeps a null entry.
void PrepareStageTextures() {
  ReleaseStageTextures();
  std::uint32_t count = 0;
  const StageTextureDescription* descriptions = LoadedStageTextureDescriptions(&count);
  g_textureTable = AllocZeroed<IDirect3DTexture9*>(count);
  if (g_textureTable) {
    for (std::uint32_t i = 0; i < count; ++i)
      g_textureTable[i] = LookupTextureByTex0(descriptions[i].textureWord[0],
                                              descriptions[i].textureWord[1], nullptr, nullptr);
    // The list holds one texture per description: the stage's count cannot reach past it.
    g_StageTextures = g_textureTable;
    g_StageTextureCount = std::min(LoadedStageTextureCount(), count);
  }
  BuildStageMeshArrays();
  g_StageAlphaRef = 128;
}

void ReleaseStageTextures() {
  if (g_textureTable) {
    // The published list is withdrawn only if it is this table.
    if (g_StageTextures == g_textureTable) {
      g_StageTextures = nullptr;
      g_StageTextureCount = 0;
    }
    FreeGameMemory(g_textureTable);
    g_textureTable = nullptr;
  }
  ForgetMeshTextures();
  ReleaseStageMeshArrays();
}
