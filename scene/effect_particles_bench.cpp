// One particle system of facing sprites (an alpha envelope, a cell sequence by life fraction)
// fed by an emitter at the rate that keeps 1,000, 8,000 or 64,000 particles alive: each frame
// is the effect update (age, curves, cells, emission) and the cull into the depth buckets.
// Reported in ns per live particle and particles per second. Two more rows at the same sizes:
// the same sprites moved by the integrator under gravity and a noise field, and a trail system
// whose heads fall under gravity (reported in recorded points per second as well).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "platform/d3d9/state_device.h"
#include "scene/effect_curves.h"
#include "scene/effect_manager.h"
#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_particle_blobs.h"
#include "scene/effect_particles.h"
#include "scene/effect_trails.h"

namespace {

constexpr std::uint32_t kUnits = 0x400000;  // 64 MiB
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

enum class Motion { kNone, kIntegrator, kTrail };

// The integrator under gravity and a noise field, wrapped so that the world position follows.
std::uint32_t AddFallingMotion(effect_test::BodyWriter& w, std::uint32_t* noise) {
  using namespace effect_test;
  *noise = AddField(w, 7, {{52, 20.0f}, {56, 1.0f}, {60, 0.01f}});
  w.Put(*noise + 44, 2);
  w.Put(*noise + 48, 0b1111);
  const std::uint32_t gravity = AddOperator(w, 0, 32, {0, -9.8f, 0, 0});
  const std::uint32_t sampled = AddOperator(w, 8, 48);
  w.Link(sampled + 16, 16, *noise);
  // Motion 5 with the integrator (kind 0, two terms) embedded at +16.
  const std::uint32_t wrap = AddOperator(w, 5, 16 + 28);
  w.Put(wrap + 16 + 4, 0);
  w.Put(wrap + 16 + 16, 2);
  w.Link(wrap + 16, 20, gravity);
  w.Link(wrap + 16, 24, sampled);
  return wrap;
}

// The body: the system, a spawner of one particle per emission, an emitter filling a box.
std::vector<std::uint8_t> Body(std::uint32_t live, Motion motion = Motion::kNone) {
  using namespace effect_test;
  BodyWriter w;
  std::uint32_t noise = 0;
  if (motion == Motion::kTrail) {
    TrailSpec t;
    t.kind = 5;
    t.a = live + live / 8;
    t.points = 4;
    t.lifetime = 1.0f;
    t.extra = 32;
    const std::uint32_t base = TrailTemplateBytes(t) - 32;
    t.slots = {{9, static_cast<std::int32_t>(base)}, {10, static_cast<std::int32_t>(base + 16)}};
    t.program = {{0, 2}, {1, 1}};
    t.motion = AddFallingMotion(w, &noise);
    const std::uint32_t system = AddTrailSystem(w, t);
    SpawnerSpec spawner;
    spawner.target = system;
    spawner.count = AddConstant(w, 1.0f);
    const std::uint32_t sp = AddSpawner(w, spawner);
    EmitterSpec e;
    e.rate = static_cast<float>(live);
    e.mode = 1;
    e.shape = AddShape(w, {0, 0, 0, 1}, 1, {200, 200, 200});
    e.spawners = {sp};
    const std::uint32_t emitter = AddEmitter(w, e);
    const std::vector<std::uint32_t> lists[4] = {{emitter}, {sp}, {system}, {noise}};
    return w.Finish(lists);
  }
  SystemSpec s;
  s.a = live + live / 8;  // room for the emission's jitter
  s.lifetime = 1.0f;
  s.width = s.height = 4.0f;
  s.slots = SpriteSlots();
  s.program = {{0, 0}, {1, motion == Motion::kIntegrator ? 1 : 0}};
  if (motion == Motion::kIntegrator) s.motion = AddFallingMotion(w, &noise);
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
  if (noise) {
    const std::vector<std::uint32_t> withField[4] = {{emitter}, {sp}, {system}, {noise}};
    return w.Finish(withField);
  }
  return w.Finish(lists);
}

// Points held from head to tail by every live trail particle.
double HeldTrailPoints(void* system) {
  double n = 0;
  const std::uint32_t points = TrailPointCount(system);
  for (const std::uint8_t* p = NextLiveEffectParticle(system, nullptr); p;
       p = NextLiveEffectParticle(system, p)) {
    std::uint16_t head, tail;
    std::memcpy(&head, p + kTrailHeadIndexAt, 2);
    std::memcpy(&tail, p + kTrailTailIndexAt, 2);
    n += (tail + points - head) % points + 1;
  }
  return n;
}

void RunFrames(benchmark::State& state, Motion motion) {
  static World* world = new World;
  const auto live = static_cast<std::uint32_t>(state.range(0));
  Require(InitPool(&world->pool, world->memory, kUnits), "pool");
  SeedRandom(1);
  EffectManager manager;
  Require(manager.Init(&world->pool, &world->pool, 8192, 8) == 1, "manager");
  const std::vector<std::uint8_t> blob = effect_test::BlobWithBody(Body(live, motion));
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
  double seconds = 0, particles = 0, points = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    manager.Update(&view, kStep);
    manager.Collect(0, nullptr, &view);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    particles += CountLiveEffectParticles(system);
    if (motion == Motion::kTrail) points += HeldTrailPoints(system);
  }
  if (motion == Motion::kTrail) state.counters["points_per_second"] = points / seconds;
  const double perFrame = particles / static_cast<double>(state.iterations());
  if (perFrame < 0.9 * live) state.SkipWithError("fewer particles than asked for");
  state.counters["live"] = perFrame;
  state.counters["queued"] = manager.Queue().table.itemCount;
  state.counters["ns_per_particle"] = seconds * 1e9 / particles;
  state.counters["particles_per_second"] = particles / seconds;
  manager.Shutdown();
}
void BM_ParticleFrame(benchmark::State& state) { RunFrames(state, Motion::kNone); }
void BM_IntegratorFrame(benchmark::State& state) { RunFrames(state, Motion::kIntegrator); }
void BM_TrailFrame(benchmark::State& state) { RunFrames(state, Motion::kTrail); }
BENCHMARK(BM_ParticleFrame)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntegratorFrame)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrailFrame)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
