// Cloth steps: sheets of 8 x 8, 16 x 16 and 32 x 32 particles (the top row pinned, springs
// along and across, 4 substeps) falling from their rest pose towards hanging, so every step
// runs the forces, the springs, the chain solves and the stretch check. Rope steps: strands of
// 8, 32 and 128 segments (4 substeps, bending and twisting springs, rest bends) falling from
// the horizontal. Reported in µs per step and ns per particle or segment.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "scene/cloth_instances.h"
#include "scene/cloth_step.h"
#include "scene/rope_instances.h"
#include "scene/script_contexts.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_sets.h"
#include "scene/soft_body_test_blobs.h"

namespace {

constexpr std::uint32_t kUnits = 0x100000;  // 16 MiB

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "soft_body_step_bench: %s\n", what);
  std::abort();
}

struct World {
  Pool pool{};
  Pool shared{};

  World() {
    void* memory = AllocGameSpace(std::size_t{kUnits} * 16, 4096);
    Require(memory && InitPool(&pool, memory, kUnits), "no game space");
    void* sharedMemory = AllocPoolAligned(&pool, 16, std::size_t{0x10000} * 16);
    Require(sharedMemory && InitPool(&shared, sharedMemory, 0x10000), "no shared pool");
    SetSceneSharedPool(&shared);
    ResetSoftBodyScratch();
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_ClothStep(benchmark::State& state) {
  using namespace soft_body_test_blobs;
  World& world = TheWorld();
  const int side = static_cast<int>(state.range(0));
  Cloth spec = GridCloth(side, side, 1);
  spec.strips.clear();  // no drawing
  spec.params.k3 = 0.5f;
  spec.params.preRollTime = 0.0f;
  const Bytes bytes = WriteCloth(spec);
  auto* blob = static_cast<std::uint8_t*>(AllocPoolAligned(&world.pool, 16, bytes.size()));
  Require(blob != nullptr, "no room for the blob");
  std::memcpy(blob, bytes.data(), bytes.size());
  Require(PrepareSoftBodyBlob(blob, bytes.size()) != nullptr, "blob refused");
  const MatrixSource source{};  // the identity frame
  auto* cloth = static_cast<ClothInstance*>(AllocPoolAligned(&world.pool, 16, sizeof(ClothInstance)));
  Require(cloth != nullptr, "no room for the cloth");
  new (cloth) ClothInstance();
  Require(InitClothInstance(cloth, &world.pool, blob, &source, nullptr) == 1, "cloth refused");
  SyncSoftBodyScratch();
  UpdateCloth(cloth);  // the reset
  int frame = 0;
  for (auto _ : state) {
    // Started over now and then so that it keeps moving.
    if (++frame % 240 == 0) ResetClothToRest(cloth);
    SyncSoftBodyScratch();
    UpdateCloth(cloth);
    benchmark::DoNotOptimize(cloth->positions[cloth->particleCount - 1]);
  }
  state.counters["ns/particle"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * side * side,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReleaseClothInstance(cloth);
  cloth->~ClothInstance();
  FreePoolBlock(&world.pool, cloth);
  FreePoolBlock(&world.pool, blob);
  SyncSoftBodyScratch();
}

void BM_RopeStep(benchmark::State& state) {
  using namespace soft_body_test_blobs;
  World& world = TheWorld();
  const int segments = static_cast<int>(state.range(0));
  Rope spec;
  spec.segments = segments;
  spec.alongX = true;
  spec.radius = 5.0f;
  spec.params.substeps = 4;
  spec.params.restShape = 1;
  spec.params.bend1 = spec.params.bend2 = 5.0f;
  spec.params.preRollTime = 0.0f;
  const Bytes bytes = WriteRope(spec);
  auto* blob = static_cast<std::uint8_t*>(AllocPoolAligned(&world.pool, 16, bytes.size()));
  Require(blob != nullptr, "no room for the blob");
  std::memcpy(blob, bytes.data(), bytes.size());
  Require(PrepareSoftBodyBlob(blob, bytes.size()) != nullptr, "blob refused");
  const MatrixSource source{};
  auto* rope = static_cast<RopeInstance*>(AllocPoolAligned(&world.pool, 16, sizeof(RopeInstance)));
  Require(rope != nullptr, "no room for the rope");
  new (rope) RopeInstance();
  Require(InitRopeInstance(rope, &world.pool, blob, &source, nullptr) == 1, "rope refused");
  SyncSoftBodyScratch();
  UpdateRope(rope);  // the reset
  int frame = 0;
  for (auto _ : state) {
    if (++frame % 240 == 0) ResetRopeToRest(rope);
    SyncSoftBodyScratch();
    UpdateRope(rope);
    benchmark::DoNotOptimize(*rope->segments[rope->segmentCount - 1].pose);
  }
  state.counters["ns/segment"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * segments,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReleaseRopeInstance(rope);
  rope->~RopeInstance();
  FreePoolBlock(&world.pool, rope);
  FreePoolBlock(&world.pool, blob);
  SyncSoftBodyScratch();
}

}  // namespace

BENCHMARK(BM_RopeStep)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClothStep)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
