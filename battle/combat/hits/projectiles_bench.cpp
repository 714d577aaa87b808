// The projectile hit pass with 16 and 64 live projectiles against all 232 character slots in
// use (nanoseconds per projectile-character pair; no contact, so every pair is tested), and
// the flight tick with world collision over a stage of terrain and a walled prop
// (nanoseconds per projectile).
#include <benchmark/benchmark.h>

#include <vector>

#include "battle/combat/hits/projectiles.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/game_memory.h"

namespace {

using namespace stage_testing;

// Flags stay zero, so the shots fly straight and end for good. The lifetime of 250 outlasts the
// 200 ticks between relaunches in the flight benchmark.
void LoadPlainKinds() {
  std::vector<ProjectileKind> rows(52, ProjectileKind{});
  for (ProjectileKind& k : rows) {
    k.speed = 20;
    k.radius = 20;
    k.attack.lastActiveFrame = 250;
  }
  LoadProjectileTableFromBytes(rows.data(), rows.size() * sizeof(ProjectileKind));
  ResetProjectilesForBattle();
}

void BM_HitPass(benchmark::State& state) {
  const int projectiles = static_cast<int>(state.range(0));
  g_BattleFlags = 0;
  InitCharacterTable();
  for (int i = 0; i < kBattleCharacterSlots; ++i) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    // Characters start at z 10000 while the shots stay at z 0. Reach is only 20 + 50 = 70, so
    // nothing touches and the pool stays full in every iteration.
    SetCharacterPosition(i, {static_cast<float>(i % 16) * 300, -100,
                             static_cast<float>(i / 16) * 300 + 10000, 1});
  }
  LoadPlainKinds();
  const float zero[3] = {0, 0, 0};
  // No flight tick runs here, so the shots neither move nor age between iterations.
  for (int k = 0; k < projectiles; ++k)
    FireProjectileOfKind({static_cast<float>(k) * 70, -100, 0, 1}, zero, 255, 0, 1);
  for (auto _ : state) HitCharactersWithProjectiles();
  // Inverting the rate gives time per pair; 16 shots against 232 slots make 3712 pairs per
  // iteration.
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(projectiles * kBattleCharacterSlots),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The pools go first, because their records point into the table's rows.
  ResetProjectilesForBattle();
  FreeProjectileTable();
  InitCharacterTable();
}
BENCHMARK(BM_HitPass)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_UpdateWithWorld(benchmark::State& state) {
  CreateGameHeaps();
  g_BattleFlags = 0;
  InitCharacterTable();
  PlacedTerrain terrain{FlatTerrain(40, 40, -100.0f)};
  CollisionSpec spec;
  spec.meshes = {{WallZ(9000, 0, 20000, -1000, -100, true), Floor(0, 0, 20000, 20000, -60)}};
  CollisionPartSpec part;
  part.mesh = 0;
  part.flags = kPartCollides | PartClassBits(1);
  spec.props = {{{part}}};
  BoundCollision bound(spec);
  LoadPlainKinds();
  const float zero[3] = {0, 0, 0};
  auto relaunch = [&] {
    // Launching a full pool's worth replaces every record and brings the cursor back to where it
    // was.
    for (int k = 0; k < kProjectilePoolSize; ++k)
      FireProjectileOfKind({static_cast<float>(k) * 250 + 100, -200, 1000, 1}, zero, 255, 0, 1);
  };
  relaunch();
  int ticks = 0;
  for (auto _ : state) {
    UpdateProjectiles();
    // In 200 ticks a shot makes 199 steps of 20, from z 1000 to 4980, so it is relaunched well
    // before the wall at 9000. The pause keeps relaunching out of the measured time.
    if (++ticks == 200) {
      state.PauseTiming();
      relaunch();
      ticks = 0;
      state.ResumeTiming();
    }
  }
  state.counters["ns_per_projectile"] = benchmark::Counter(
      kProjectilePoolSize, benchmark::Counter::kIsIterationInvariantRate |
                               benchmark::Counter::kInvert);
  ResetProjectilesForBattle();
  FreeProjectileTable();
}
BENCHMARK(BM_UpdateWithWorld)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
