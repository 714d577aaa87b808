// libFuzzer target: arbitrary bytes as map 0's texture set file and section file (a 16-bit
// length of the first, then the two) through LoadStage on a state device; a loaded stage is
// queried (terrain, walls, sway, the mesh build of its meshes) and freed. Both heaps must get
// every block back, and the texture range of the stage is freed after each run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/combat/stage/stage_files.h"
#include "battle/combat/stage/stage_sway.h"
#include "battle/combat/stage/terrain_grid.h"
#include "core/app_view.h"
#include "core/draw/stage_mesh_build.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "platform/d3d9/d3d9.h"
#include "platform/testing/temp_folder.h"

namespace {

// Built once for the process: a small windowed device, the two game heaps, the texture registry
// and a temporary media folder that each run writes into. A failed device or heap aborts, since no
// input could be judged without them.
struct Setup {
  Setup() {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                                  &device) != D3D_OK)
      std::abort();
    SetGlobalDevice(device);
    if (CreateGameHeaps() != S_OK) std::abort();
    InitTextureRegistry();
    SetMediaLogFile(std::fopen("/dev/null", "w"));
    std::filesystem::create_directories(folder.path() + "/media/stage");
    // File numbers index this table, so it ends with map 0's pair: the texture set, then the
    // section file one number later. The slots before them stay empty names.
    std::vector<std::string> table(StageTisFileOf(0) + 2, "");
    table[StageTisFileOf(0)] = "stage/map.tis";
    table[StageTisFileOf(0) + 1] = "stage/map.slnk";
    SetMediaRoot(folder.path());
    SetMediaFileTable(table);
  }
  void Write(const char* name, const std::uint8_t* data, std::size_t size) const {
    std::ofstream(folder.path() + "/media/stage/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::testing::TempFolder folder;
};

void Query() {
  const StageHeader& h = *g_StageHeader;
  // Cells are 500 units wide, and the far corner lies one cell beyond the grid: firstColumn 2 and
  // width 4 give x from 1000 to 3500, where the grid ends at 3000.
  const float x0 = 500.0f * static_cast<float>(h.firstColumn);
  const float z0 = 500.0f * static_cast<float>(h.firstRow);
  const float x1 = x0 + 500.0f * static_cast<float>(h.width + 1);
  const float z1 = z0 + 500.0f * static_cast<float>(h.depth + 1);
  Vec4 hit, normal;
  IntersectTerrainSegment({x0, -9000, z0, 1}, {x1, 9000, z1, 1}, &hit, &normal);
  // 600 units is more than one cell, so both ends of the segment lie outside the grid.
  TestTerrainWalls({x0 - 600, 0, z0 - 600, 1}, {x1 + 600, 0, z1 + 600, 1}, &normal);
  for (std::int64_t ix = h.firstColumn - 1; ix <= h.firstColumn + 2; ++ix)
    GetTerrainHeightInCell(ix, h.firstRow, {x0 + 100, 0, z0 + 100, 1}, &normal);
  GetTerrainAttributeAt({x0 + 10, 0, z0 + 10, 1});
  UpdateStageSwayMotion();
  StageColourGridHeader grid;
  std::uint32_t bytes = 0;
  // 24 bytes per terrain vertex: a grid of 10 vertices must report 240. A size of zero is let
  // through.
  if (GetStageColourGrid(&grid, &bytes) && bytes != g_TerrainVertexCount * 24u) std::abort();
  PrepareStageTextures();
  ReleaseStageTextures();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  // Low byte first, then capped to what is left: a 12-byte input starting 16, 0 asks for 16 bytes,
  // gets 10 and leaves the section file empty.
  const std::size_t tisBytes = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  setup.Write("map.tis", data + 2, tisBytes);
  setup.Write("map.slnk", data + 2 + tisBytes, size - 2 - tisBytes);
  InitMediaFileSizes();

  Pool* main = &GetMainHeap()->pool;
  Pool* load = &GetLoadHeap()->pool;
  // Counted after setup, whose own allocations outlive the run, and before the read is queued.
  const std::uint64_t mainBefore = CountPoolFreeBytes(main);
  const std::uint64_t loadBefore = CountPoolFreeBytes(load);
  QueueStageSectionFile(0);
  BuildQueuedReadList();
  WaitQueuedReads();
  if (LoadStage(0)) {
    Query();
    if (LoadStage(0)) std::abort();  // once per image
  }
  // Runs after a refused load too, so blocks taken before the refusal must also come back.
  FreeStageData();
  GetTextureRegistry()->FreeIdRange(0x1680, 0x2280);
  if (CountPoolFreeBytes(main) != mainBefore || CountPoolFreeBytes(load) != loadBefore)
    std::abort();
  return 0;
}
