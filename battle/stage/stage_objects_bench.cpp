// The per-tick step and the blended draw of stage objects on the state device, per part
// (the counter "per_part" is seconds per part): 256 and 1,024 parts, four parts per group,
// each part moved by its own job that also builds its matrix, every part drawn from one
// two-strip batch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/stage/stage_models.h"
#include "battle/stage/stage_objects.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/game_memory.h"

namespace {

using namespace stage_model_testing;

int Move(StageJob* job) {
  auto* part = static_cast<StageObject*>(job->argument);
  part->position.x += part->velocity.x;
  part->position.y += part->velocity.y;
  part->position.z += part->velocity.z;
  part->rotation.x += part->angularVelocity.x;
  part->rotation.y += part->angularVelocity.y;
  part->rotation.z += part->angularVelocity.z;
  BuildStageObjectMatrix(part);
  return 1;
}

// Binds the models once and makes `parts` parts in groups of four, in list A.
void Prepare(std::int64_t parts) {
  static bool ready = false;
  static std::vector<std::uint8_t> storage(std::size_t{kStageObjectBytes} * kMaxStageObjects);
  if (!ready) {
    CreateFuzzDevice();
    if (CreateGameHeaps() != S_OK) std::abort();
    TestModel four;
    for (int k = 0; k < 4; ++k)
      four.parts.push_back({10.0f * static_cast<float>(k), 0, 0, 1, 1.0f, {0}});
    four.meshes = {Unpacked(Join({VertexStrip(6, false), VertexStrip(4, true)}))};
    const Bytes s = BuildStageModelSection({four}, 1, {0});
    auto* section = static_cast<std::uint8_t*>(AllocGameMemory(16, s.size()));
    std::memcpy(section, s.data(), s.size());
    StageTextureTable textures{};
    if (!BindStageModels(section, static_cast<std::uint32_t>(s.size()), nullptr, 0, &textures))
      std::abort();
    BindStageObjectArray(storage.data(), kMaxStageObjects);
    ready = true;
  }
  ResetStageJobs();
  ResetStageDrawTables();
  const std::uint16_t presets[2] = {0x8002, 0x8002};
  for (std::int64_t i = 0; i < parts / 4; ++i) {
    Vec4 rotation{0.1f, 0.2f, 0.3f, 0.0f};
    StageObjectGroup* g =
        CreateStageObjectGroup(0, {1, 2, 3, 1}, &rotation, {1, 0, 1, 0}, 1, 0, presets, 0, 0, 1);
    if (!g) std::abort();
    AttachGroupPartsJob(g, Move, 0);
  }
}

void BM_UpdateStageObjects(benchmark::State& state) {
  Prepare(state.range(0));
  for (auto _ : state) UpdateStageObjects();
  state.counters["per_part"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DrawBlendedStageObjects(benchmark::State& state) {
  Prepare(state.range(0));
  for (auto _ : state) DrawBlendedStageObjects(0);
  state.counters["per_part"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_UpdateStageObjects)->Arg(256)->Arg(1024);
BENCHMARK(BM_DrawBlendedStageObjects)->Arg(256)->Arg(1024);
BENCHMARK_MAIN();
