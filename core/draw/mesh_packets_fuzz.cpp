// libFuzzer target: arbitrary bytes as a stage blob. The first bytes size a mesh table, texture
// descriptions and a sway-list block (its keys and next words turned into addresses inside the
// blob and the block, so the build can match them); the rest is the stage data. The blob goes
// through PrepareStageTextures (with and without vertex buffers), its meshes are checked and
// drawn as field objects, and chains inside it go through the stage and map drawers. Every
// block must go back to its heap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_sway.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_mesh_build.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9/state_device.h"

namespace {

// Turns one input into a small stage, builds its meshes, draws them and tears everything down,
// aborting the process when a rule is broken. Setup runs once per process, so the device and both
// heaps carry over from one input to the next, and whatever an input changes in them or in the
// globals must be put back or set again. Each input is carved front to back into counts, tables
// and stage bytes. The tables then reach the build through g_StageMeshSource and g_SwayTables, the
// finished meshes are drawn from the global mesh arrays, and the raw chains are walked straight
// from the stage bytes.
struct Setup {
  Setup() {
    IDirect3DDevice9* d = CreateFuzzDevice();
    device = static_cast<platform::d3d9::StateDevice*>(d);
    if (CreateGameHeaps() != S_OK || !CreateShaderLibrary()) std::abort();
  }
  platform::d3d9::StateDevice* device = nullptr;
};

void CheckMesh(const StageMesh& m) {
  if (!m.buffer) return;
  for (std::uint32_t b = 0; b < m.blockCount; ++b)
    for (std::uint32_t d = 0; d < m.blocks[b].drawCount; ++d) {
      const MeshDrawRecord& r = m.blocks[b].draws[d];
      // The sum is taken in 64 bits: a firstVertex of 0xFFFFFFF0 with 32 vertices would wrap to 16
      // in 32 bits and pass. Draws of no vertices may hold any firstVertex.
      if (r.vertexCount && std::uint64_t{r.firstVertex} + r.vertexCount > m.vertexCount)
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 4) return 0;
  // One to sixteen entries, so the table is never empty; a byte of 17 gives 2.
  const std::uint32_t entries = data[0] % 16 + 1;
  const std::uint32_t descriptions = data[1] % 8;
  const std::uint32_t swayRows = data[2] % 16;
  const std::uint8_t mode = data[3];
  std::size_t at = 4;
  const std::size_t head =
      std::size_t{entries} * 12 + std::size_t{descriptions} * 64 + std::size_t{swayRows} * 16;
  // At least 16 bytes, one block header, must remain as stage data. This also keeps dataBytes
  // above zero for the remainder taken with it below.
  if (size < at + head + 16) return 0;
  const std::uint8_t* tableBytes = data + at;
  const std::uint8_t* descriptionBytes = tableBytes + entries * 12;
  const std::uint8_t* swayBytes = descriptionBytes + descriptions * 64;
  at += head;
  const std::size_t dataBytes = size - at;

  Pool* mainHeap = &GetMainHeap()->pool;
  Pool* loadHeap = &GetLoadHeap()->pool;
  // Counted after Setup has made the heaps and before this input's first allocation, so the
  // comparison at the end covers this input alone.
  const std::uint64_t mainBefore = CountPoolFreeBytes(mainHeap);
  const std::uint64_t loadBefore = CountPoolFreeBytes(loadHeap);

  auto* stage = static_cast<std::uint8_t*>(AllocGameMemory(16, dataBytes));
  if (!stage) std::abort();
  std::memcpy(stage, data + at, dataBytes);
  const std::uint32_t stageBase = GameAddress(stage);
  // Offsets may land up to 63 bytes past the end, so out-of-range ones occur too: with 100 data
  // bytes the results run from 0 to 163.
  auto within = [&](std::uint32_t v) { return static_cast<std::uint32_t>(v % (dataBytes + 64)); };

  std::vector<StageMeshTableEntry> table(entries, StageMeshTableEntry{});
  for (std::uint32_t i = 0; i < entries; ++i) {
    table[i].fullDetail = within(ReadLe32(tableBytes + 12 * i));
    table[i].lowDetail = within(ReadLe32(tableBytes + 12 * i + 4));
    table[i].flags = ReadLe32(tableBytes + 12 * i + 8);
  }
  std::vector<StageTextureDescription> described(descriptions);
  if (descriptions) std::memcpy(described.data(), descriptionBytes, descriptions * 64);

  StageMeshSource& p = g_StageMeshSource;
  p = {};
  p.data = stage;
  p.dataBytes = static_cast<std::uint32_t>(dataBytes);
  p.meshTable = table.data();
  p.meshTableEntries = entries;
  p.descriptions = described.data();
  p.descriptionCount = descriptions;
  if (swayRows) {
    auto* block = static_cast<std::uint8_t*>(AllocPool(loadHeap, swayRows * 16));
    if (!block) std::abort();
    std::memcpy(block, swayBytes, swayRows * 16);
    const std::uint32_t blockBase = GameAddress(block);
    for (std::uint32_t r = 0; r < swayRows; ++r) {
      // The second remainder folds the overshoot back, so a key is the address of a byte inside
      // the stage data.
      const std::uint32_t key = stageBase + within(ReadLe32(block + 16 * r)) % dataBytes;
      // A next address may reach up to 15 bytes beyond the block: two rows give offsets 0 to 47
      // for a 32-byte block.
      const std::uint32_t next = blockBase + ReadLe32(block + 16 * r + 12) % (swayRows * 16 + 16);
      std::memcpy(block + 16 * r, &key, 4);
      std::memcpy(block + 16 * r + 12, &next, 4);
    }
    g_SwayTables.workBuffer = block;
    g_SwayTables.usedBytes = swayRows * 16;
    g_SwayTables.firstHead = blockBase;
  }

  // The device outlives the input, so a refusal set by an earlier one is cleared before this mode
  // decides.
  setup.device->Config().refused.clear();
  if (mode & 1) setup.device->Config().Refuse(D3DFMT_VERTEXDATA, 0, D3DRTYPE_VERTEXBUFFER);
  PrepareStageTextures();
  if (g_SwayTables.workBuffer) std::abort();  // the build gives the block back
  for (std::uint32_t i = 0; i < g_StageMeshCount; ++i) {
    CheckMesh(g_StageMeshes[i]);
    CheckMesh(g_StageLowMeshes[i]);
    StagePropPart o{};
    o.matrix = MatrixIdentity();
    o.model = i;
    // Indexing the table by mesh number relies on g_StageMeshCount not exceeding entries.
    o.flags = table[i].flags;
    o.alphaA = static_cast<std::uint8_t>(mode);
    o.position[0] = static_cast<float>(i) * 2000.0f;
    DrawFieldObject(&o, 0, 0);
    KeyedPartRecord s{};
    s.world = o.matrix;
    s.meshIndex = i;
    s.lightFlags = o.flags;
    s.alpha[1] = 128;
    DrawFieldObjectSimple(&s, 1);
  }

  // Chains at the offsets the table names, through both immediate drawers.
  static StageSurfaceRow rows[1] = {};
  // Only row 0 exists, so the objects below with surface 1 take the path without a row. The rows
  // are static, which lets the lambda reach them without a capture.
  const StageSurfaceRowSource savedSource = SetStageSurfaceSource(
      [](std::uint32_t n) -> const StageSurfaceRow* { return n < 1 ? &rows[n] : nullptr; });
  for (std::uint32_t i = 0; i < entries; ++i) {
    StageMeshObject object{};
    // Passed on unclamped, so the drawers' own offset check meets values past the data.
    object.chain = table[i].fullDetail;
    object.surface = i % 2;
    DrawStageMesh(&object);
    DrawScrollingMesh(&object, 1.0f);
    // The map drawer takes a pointer and a length, so the offset is bounded here; otherwise
    // dataBytes - low could wrap to a huge size.
    const std::uint32_t low = table[i].lowDetail < dataBytes ? table[i].lowDetail : 0;
    const MeshChain chain{stage + low, dataBytes - low};
    DrawMapMesh(chain);
    DrawMapLitMesh(chain);
  }

  ReleaseStageTextures();
  FreeGameMemory(stage);
  // The source still points at the freed stage block and at vectors local to this call, so it is
  // emptied before they go.
  g_StageMeshSource = {};
  SetStageSurfaceSource(savedSource);
  ForgetStageSwayBlock();
  if (CountPoolFreeBytes(mainHeap) != mainBefore || CountPoolFreeBytes(loadHeap) != loadBefore)
    std::abort();
  return 0;
}
