// libFuzzer target: arbitrary bytes as map 0's texture set file and section file (a 16-bit
// length of the first, then the two) through LoadStage on a state device; a loaded stage is
// queried (terrain, walls, sway, the mesh build of its meshes, the stage passes of a view over
// its terrain, every collision query and move over a sweep of points, the see-through walls)
// and freed. Both heaps must get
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

#include "battle/stage/collision_queries.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/map_movement.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_sway.h"
#include "battle/stage/terrain_grid.h"
#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_mesh_build.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "platform/d3d9/d3d9.h"
#include "platform/testing/temp_folder.h"
#include "render/cameras.h"
#include "render/stage_draw_passes.h"
#include "render/views.h"

namespace {

struct Setup {
  Setup() {
    CreateFuzzDevice();
    if (CreateGameHeaps() != S_OK) std::abort();
    InitTextureRegistry();
    if (!CreateShaderLibrary()) std::abort();
    InitViewEnvironments();
    InitCameras();
    SetMediaLogFile(std::fopen("/dev/null", "w"));
    std::filesystem::create_directories(folder.path() + "/media/stage");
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
  const float x0 = 500.0f * static_cast<float>(h.firstColumn);
  const float z0 = 500.0f * static_cast<float>(h.firstRow);
  const float x1 = x0 + 500.0f * static_cast<float>(std::int64_t{h.width} + 1);
  const float z1 = z0 + 500.0f * static_cast<float>(std::int64_t{h.depth} + 1);
  Vec4 hit, normal;
  IntersectTerrainSegment({x0, -9000, z0, 1}, {x1, 9000, z1, 1}, &hit, &normal);
  TestTerrainWalls({x0 - 600, 0, z0 - 600, 1}, {x1 + 600, 0, z1 + 600, 1}, &normal);
  for (std::int64_t ix = std::int64_t{h.firstColumn} - 1; ix <= std::int64_t{h.firstColumn} + 2;
       ++ix)
    GetTerrainHeightInCell(ix, h.firstRow, {x0 + 100, 0, z0 + 100, 1}, &normal);
  GetTerrainAttributeAt({x0 + 10, 0, z0 + 10, 1});
  UpdateStageSwayMotion();
  StageColourGridHeader grid;
  std::uint32_t bytes = 0;
  if (GetStageColourGrid(&grid, &bytes) && bytes != g_TerrainVertexCount * 24u) std::abort();
  PrepareStageTextures();
  // View 0 looking over the middle of the terrain.
  const float x = 500.0f * (static_cast<float>(h.firstColumn) + 0.5f * static_cast<float>(h.width));
  const float z = 500.0f * (static_cast<float>(h.firstRow) + 0.5f * static_cast<float>(h.depth));
  SetCameraEye(0, {x, -4000, z - 3000, 1});
  SetCameraTarget(0, {x, 0, z, 1});
  SetViewFogFar(0, 20000.0f);
  ApplyCameraViewport(0);
  DrawStageMainPass(0);
  DrawStageBlendedPass(0);
  DrawStageGimmickObjects(0);
  ReleaseStageTextures();
}

// Points every 3000 units over the first cells of the grids and one past them, with segments
// to their neighbours, and the parts of every listed prop rebuilt from their meshes.
void QueryCollision() {
  std::vector<Vec4> points;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      points.push_back({3000.0f * static_cast<float>(i) + 150.0f, -500.0f + 250.0f * (i - j),
                        3000.0f * static_cast<float>(j) + 150.0f, 1.0f});
  points.push_back({161000, -500, 100, 1});
  Vec4 hit, normal;
  StageProp* prop = nullptr;
  int reason = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec4& a = points[i];
    const Vec4& b = points[(i + 1) % points.size()];
    const Vec4& c = points[(i + 5) % points.size()];
    QueryGroundBelow({a.x, -9000, a.z, 1}, &normal, &prop);
    GetGroundHeightForCamera({a.x, -9000, a.z, 1});
    GetTerrainOrFloorHeight(a, &normal);
    IntersectStageSolid(a, c, &hit, &normal);
    IntersectStageHard(c, a, &hit, &normal);
    CastCollisionSegment(static_cast<int>(i % 3), a, b, &hit, &normal);
    FindPropOnSegment(a, c);
    IsSegmentBlockedByWalls(a, b);
    IsSegmentBlockedByMarkedWalls(b, c);
    IsSegmentBlockedByBarriers(c, a);
    IsStageSegmentBlocked(a, b, &hit);
    TestMoveBlocked(a, c, 1, 1, &normal, &reason);
    CrossBoundaryLines(a, b, 2, &normal);
    IsSegmentBlockedByObjects(a, c);
    MoveWithSlide(a, b, 50.0f, 1, static_cast<int>(i % 4), &hit, &reason);
    MoveWithCollision(a, c, 150.0f, 0, static_cast<int>(i % 4), &hit, &reason);
    MoveWithCollision(a, a, 50.0f, 1, 1, &hit, &reason);
  }
  for (int tick = 0; tick < 30; ++tick) RestoreSeeThroughWalls();
  for (int x = 0; x < kCollisionGridCells; ++x)
    for (int z = 0; z < kCollisionGridCells; ++z)
      if (const std::uint32_t* list = GetPropList(x, z))
        for (; *list; ++list)
          if (auto* p = GamePointer<StageProp>(*list))
            for (std::uint32_t k = 0; k < p->partCount; ++k) UpdatePropPartBounds(&p->Parts()[k]);
  for (int key = 0; key < kKeyedBlockSlots; ++key) GetKeyedObjectBlock(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  const std::size_t tisBytes = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  setup.Write("map.tis", data + 2, tisBytes);
  setup.Write("map.slnk", data + 2 + tisBytes, size - 2 - tisBytes);
  InitMediaFileSizes();

  Pool* main = &GetMainHeap()->pool;
  Pool* load = &GetLoadHeap()->pool;
  const std::uint64_t mainBefore = CountPoolFreeBytes(main);
  const std::uint64_t loadBefore = CountPoolFreeBytes(load);
  QueueStageSectionFile(0);
  BuildQueuedReadList();
  WaitQueuedReads();
  if (LoadStage(0)) {
    Query();
    QueryCollision();
    if (LoadStage(0)) std::abort();  // once per image
  }
  FreeStageData();
  GetTextureRegistry()->FreeIdRange(0x1680, 0x2280);
  if (CountPoolFreeBytes(main) != mainBefore || CountPoolFreeBytes(load) != loadBefore)
    std::abort();
  return 0;
}
