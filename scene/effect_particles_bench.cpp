// One particle system of facing sprites (an alpha envelope, a cell sequence by life fraction)
// fed by an emitter at the rate that keeps 1,000, 8,000 or 64,000 particles alive: each frame
// is the effect update (age, curves, cells, emission) and the cull into the depth buckets.
// Reported in ns per live particle and particles per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "platform/d3d9/state_device.h"
#include "scene/effect_curves.h"
#include "scene/effect_manager.h"
#include "scene/effect_particle_blobs.h"
#include "scene/effect_particles.h"

namespace {

constexpr std::uint32_t kUnits = 0x200000;  // 32 MiB
constexpr float kStep = 1.0f / 60.0f;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "effect_particles_bench: %s\n", what);
  std::abort();
}

struct World {
  IDirect3DDevice9* device = nullptr;
  Pool pool{};
  void* memory = nullptr;

  World() {
    device = CreateFuzzDevice();
    static_cast<platform::d3d9::StateDevice*>(device)->SetRecording(false);
    memory = AllocGameSpace(std::size_t{kUnits} * 16, 4096);
    Require(memory != nullptr, "no game space");
    Require(InitEffectMaths(), "effect maths");
  }
};

// The body: the system, a spawner of one particle per emission, an emitter filling a box.
std::vector<std::uint8_t> Body(std::uint32_t live) {
  using namespace effect_test;
  BodyWriter w;
  SystemSpec s;
  s.a = live + live / 8;  // room for the emission's jitter
  s.lifetime = 1.0f;
  s.width = s.height = 4.0f;
  s.slots = SpriteSlots();
  s.program = {{0, 0}, {1, 0}};
  s.hasSequence = true;
  s.sequence.kind = 2;
  s.sequence.rate = 8.0f;
  for (int i = 0; i < 8; ++i) s.sequence.cells.push_back({i / 8.0f, 0, (i + 1) / 8.0f, 1});
  // Alpha: slot 35 from 1 to 0 over the life, written into the alpha byte.
  s.curves = {w.AddWords({0, 7, 83, 0, 0, 0, 188, 0, 140, 0, 0, 0, 0, 0, 0, 0, Bits(0.0f),
                          Bits(1.0f), Bits(1.0f), Bits(0.0f)})};
  const std::uint32_t system = AddSystem(w, s);
  SpawnerSpec spawner;
  spawner.target = system;
  spawner.count = AddConstant(w, 1.0f);
  const std::uint32_t sp = AddSpawner(w, spawner);
  EmitterSpec e;
  e.rate = static_cast<float>(live);  // per second, for a life of one second
  e.mode = 1;
  e.shape = AddShape(w, {0, 0, 0, 1}, 1, {200, 200, 200});
  e.spawners = {sp};
  const std::uint32_t emitter = AddEmitter(w, e);
  const std::vector<std::uint32_t> lists[4] = {{emitter}, {sp}, {system}, {}};
  return w.Finish(lists);
}

void BM_ParticleFrame(benchmark::State& state) {
  static World* world = new World;
  const auto live = static_cast<std::uint32_t>(state.range(0));
  Require(InitPool(&world->pool, world->memory, kUnits), "pool");
  SeedRandom(1);
  EffectManager manager;
  Require(manager.Init(&world->pool, &world->pool, 8192, 8) == 1, "manager");
  const std::vector<std::uint8_t> blob = effect_test::BlobWithBody(Body(live));
  std::int32_t first = -1, count = 0;
  Require(manager.LoadEffectBlob(blob.data(), blob.size(), &first, &count, 0) == 1, "load");
  auto* node = static_cast<EffectBodyNode*>(manager.GetInstance(first)->nodes[0]);
  void* system = node->Object(kEffectSystems, 0);
  ViewTransform view{};
  InitViewTransform(&view, {0, 0, 500, 1}, {0, 0, 0, 1}, 1.0f, 2000.0f, 1.0f);
  for (int i = 0; i < 75; ++i) {  // past one lifetime: the count has settled
    manager.Update(&view, kStep);
    manager.Collect(0, nullptr, &view);
  }
  double seconds = 0, particles = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    manager.Update(&view, kStep);
    manager.Collect(0, nullptr, &view);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    particles += CountLiveEffectParticles(system);
  }
  const double perFrame = particles / static_cast<double>(state.iterations());
  if (perFrame < 0.9 * live) state.SkipWithError("fewer particles than asked for");
  state.counters["live"] = perFrame;
  state.counters["queued"] = manager.Queue().table.itemCount;
  state.counters["ns_per_particle"] = seconds * 1e9 / particles;
  state.counters["particles_per_second"] = particles / seconds;
  manager.Shutdown();
}
BENCHMARK(BM_ParticleFrame)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
