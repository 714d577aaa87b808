// The stage's main pass on the call-log device with its recording off, over synthetic stages:
// - 2,000 and 8,000 visible prop parts spread over the draw nodes (no terrain drawn), in
//   nanoseconds per visited node-cell item;
// - terrain windows of 40 x 40 and 120 x 120 cells (no parts), in nanoseconds per cell of
//   the window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_test_files.h"
#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "render/cameras.h"
#include "render/stage_draw_passes.h"
#include "render/terrain_drawing.h"
#include "render/views.h"

namespace {

using namespace stage_testing;

// Times repeated main passes of view 0 over a stage built in memory. The passes read their tables
// through globals, so a Stage points those globals at data it owns, aims the camera, and unhooks
// most of them when it is destroyed. The device, heaps, shader library and texture table are made
// once, by the first Stage, and are shared by the later ones. Building happens ahead of the timed
// loops, so only the passes are measured.
struct Device {
  IDirect3D9* d3d = nullptr;
  draw_testing::CallLogDevice* device = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DTexture9* list[1] = {};
  Device() {
    device = draw_testing::CreateCallLogDevice(&d3d);
    if (!device) std::abort();
    device->logging = false;
    SetGlobalDevice(device);
    if (CreateGameHeaps() != S_OK || !CreateShaderLibrary()) std::abort();
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    // The global table points at this member array, so the Device must stay in place; the
    // function-local static sees to that.
    list[0] = texture;
    g_StageTextures = list;
    g_StageTextureCount = 1;
    InitViewEnvironments();
    InitCameras();
  }
};

Device& TheDevice() {
  static Device d;
  return d;
}

// A stage of `cells` x `cells` terrain cells, seen whole by view 0, with `parts` visible parts
// spread over its draw nodes; the terrain drawn or not.
struct Stage {
  std::unique_ptr<PlacedTerrain> terrain;
  BoundCollision bound;
  std::vector<std::uint8_t> meshRecords;
  std::uint8_t* grid = nullptr;
  // Globals point at this member and at quad, so one Stage may live at a time.
  TerrainTiling tiling{0, 0, 0, 0, 4, 4, 64, 64, 0.25f, 0.25f};
  float quad[8] = {0, 0, 0, 1, 1, 0, 1, 1};

  Stage(int cells, int parts, bool drawnTerrain) {
    TheDevice();
    Terrain t = FlatTerrain(cells, cells, 0.0f);
    t.header.tilingCount = 1;
    t.header.uvQuadCount = 1;
    // Only the attribute differs between the two modes; the terrain's cells exist in both.
    for (TerrainVertex& v : t.vertices) v.attribute = drawnTerrain ? 1 : 0;
    terrain = std::make_unique<PlacedTerrain>(std::move(t));
    g_TerrainTilings = reinterpret_cast<const std::uint8_t*>(&tiling);
    g_TerrainUvQuads = reinterpret_cast<const std::uint8_t*>(quad);

    meshRecords.assign(kStageMeshRecordBytes, 0);
    // Record 0's box, far larger than the widest stage (60,000 units), so a part of model 0 passes
    // the culling test wherever it stands.
    const Vec4 lo{-1e6f, -1e6f, -1e6f, 1}, hi{1e6f, 1e6f, 1e6f, 1};
    std::memcpy(&meshRecords[16], &lo, 16);
    std::memcpy(&meshRecords[32], &hi, 16);
    g_StageMeshRecords = meshRecords.data();
    g_StageMeshRecordCount = 1;

    CollisionSpec spec;
    CollisionPropSpec prop;
    for (int i = 0; i < parts; ++i) {
      CollisionPartSpec part;
      part.ownBox = true;
      part.box = {{0, 0, 0, 1}, {10, 10, 10, 1}};
      // The type sits from bit 10 up. Type 1 has no ambient hook, so the timed passes queue no
      // deferred calls for these parts.
      part.typeWord = 1 << 10;
      prop.parts.push_back(part);
    }
    if (parts) spec.props.push_back(prop);
    if (!bound.Bind(
            {spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(), spec.Section9()}))
      std::abort();

    // Items (136 bytes) one to a part, each node cell listing its share.
    const int nodes = (cells / 5) * (cells / 5);
    g_StageNodeGridOrigin[0] = g_StageNodeGridOrigin[1] = 0;
    g_StageNodeGridSize[0] = g_StageNodeGridSize[1] = cells / 5;
    // Offset table, 12-byte cells, counts with item addresses, then the items: 400 nodes and 2,000
    // parts take 1,600 + 4,800 + 9,600 + 272,000 + 16 bytes.
    const std::size_t bytes = 4u * nodes + 12u * nodes + 4u * (nodes + parts) + 136u * parts + 16;
    grid = static_cast<std::uint8_t*>(AllocGameMemory(16, bytes));
    if (!grid) std::abort();
    std::memset(grid, 0, bytes);
    const std::uint32_t base = GameAddress(grid);
    // Each cell is followed directly by its own list, so this cursor ends exactly at itemsAt.
    std::uint32_t at = 4u * nodes;
    const std::uint32_t itemsAt = 4u * nodes + 12u * nodes + 4u * (nodes + parts);
    auto put = [&](std::uint32_t offset, std::uint32_t v) { std::memcpy(grid + offset, &v, 4); };
    for (int i = 0; i < parts; ++i) {
      StagePropPart* p = &bound.Prop(0)->Parts()[i];
      p->model = 0;
      const std::uint32_t item = itemsAt + 136u * static_cast<std::uint32_t>(i);
      put(item, TryGameAddress(p));
      put(item + 4, TryGameAddress(bound.Prop(0)));
      // Keys repeat from 0 to 47, so the sort meets many equal ones.
      put(item + 132, static_cast<std::uint32_t>(i % 48));
    }
    int next = 0;
    for (int n = 0; n < nodes; ++n) {
      const std::uint32_t cell = at;
      at += 12;
      put(4u * static_cast<std::uint32_t>(n), base + cell);
      // The differences of the rounded-down shares add up to parts: 10 parts over 4 nodes give 2,
      // 3, 2, 3.
      const int count = parts * (n + 1) / nodes - parts * n / nodes;
      // Only the middle of the cell's three lists is filled; the other two stay zero from the
      // memset.
      put(cell + 4, base + at);
      put(at, static_cast<std::uint32_t>(count));
      at += 4;
      for (int k = 0; k < count; ++k, at += 4)
        put(at, base + itemsAt + 136u * static_cast<std::uint32_t>(next++));
    }
    g_StageNodeGrid = grid;

    const float extent = 500.0f * static_cast<float>(cells);
    // Negative y is up. For 100 cells the eye is 20,000 units high, and the far corner, about
    // 76,000 away, lies short of the fog's start at 100,000.
    SetCameraEye(0, {-2000, -0.4f * extent, -2000, 1});
    SetCameraTarget(0, {0.5f * extent, 0, 0.5f * extent, 1});
    SetViewFogNear(0, 2.0f * extent);
    SetViewFogFar(0, 3.0f * extent);
    ApplyCameraViewport(0);
  }
  ~Stage() {
    // The globals are cleared before the grid is freed and the members they point into are
    // destroyed.
    g_StageNodeGrid = nullptr;
    g_StageNodeGridSize[0] = g_StageNodeGridSize[1] = 0;
    g_StageMeshRecords = nullptr;
    g_StageMeshRecordCount = 0;
    g_TerrainTilings = g_TerrainUvQuads = nullptr;
    FreeGameMemory(grid);
  }
};

void BM_MainPassParts(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  Stage stage(100, parts, false);
  for (auto _ : state) DrawStageMainPass(0);
  // Inverting the rate gives seconds per item: 1 ms for 2,000 items is 5e-7, printed as 500n.
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * parts,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MainPassParts)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_MainPassTerrain(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  Stage stage(cells, 0, true);
  // An untimed pass sets the window read next. Both ends are included, so columns 0 to 39 count as
  // 40.
  DrawStageMainPass(0);
  const StageViewWindow w = GetStageViewWindow();
  const double window = double(w.maxX - w.minX + 1) * double(w.maxZ - w.minZ + 1);
  for (auto _ : state) DrawStageMainPass(0);
  state.counters["window_cells"] = window;
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * window,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MainPassTerrain)->Arg(40)->Arg(120)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
