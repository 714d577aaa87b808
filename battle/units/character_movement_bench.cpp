// The movement tick (move, push apart, walls, ground) for 60, 120 and 232 persons standing
// close in one crowd (a grid 45 units apart, so every one overlaps its neighbours), with no
// stage loaded. The figure: nanoseconds per character; in the push-apart each character scans
// every other one, so the cost per character grows with the crowd.
#include <benchmark/benchmark.h>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/character_movement.h"

namespace {

void PlaceCrowd(int n) {
  InitCharacterTable();
  for (int i = 0; i < n; ++i) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    c->viewBits = 1;
    c->mountLink = kNoMount;
    c->moveDirection = kNoDirection;
    c->pad.stickAngle = kNoDirection;
    c->root.translation[0] = static_cast<float>(i % 16) * 45;
    c->root.translation[2] = static_cast<float>(i / 16) * 45;
    c->groundHeight = 0;
    c->centre = {static_cast<float>(i % 16) * 45, -30, static_cast<float>(i / 16) * 45, 1};
  }
}

void BM_UpdateUnitAnimationAndListener(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::uint32_t savedFlags = g_BattleFlags;
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  PlaceCrowd(n);
  for (auto _ : state) {
    state.PauseTiming();
    PlaceCrowd(n);  // the same overlaps every round
    state.ResumeTiming();
    UpdateUnitAnimationAndListener();
  }
  state.counters["ns_per_character"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  InitCharacterTable();
  g_BattleFlags = savedFlags;
}

}  // namespace

BENCHMARK(BM_UpdateUnitAnimationAndListener)->Arg(60)->Arg(120)->Arg(232)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
