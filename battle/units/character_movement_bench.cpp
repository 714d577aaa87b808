// The push-apart between characters, for 60, 120 and 232 persons standing close in one crowd
// (a grid 45 units apart, so every one overlaps its neighbours). The figure: nanoseconds per
// character; each character scans every other one, so the cost per character grows with the
// crowd.
#include <benchmark/benchmark.h>

#include "battle/units/character_movement.h"
#include "battle/units/character_table.h"

namespace {

void PlaceCrowd(int n) {
  InitCharacterTable();
  for (int i = 0; i < n; ++i) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    c->viewBits = 1;
    c->mountLink = kNoMount;
    c->centre = {static_cast<float>(i % 16) * 45, -30, static_cast<float>(i / 16) * 45, 1};
  }
}

void BM_SeparateCharacters(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PlaceCrowd(n);
  for (auto _ : state) {
    state.PauseTiming();
    PlaceCrowd(n);  // the same overlaps every round
    state.ResumeTiming();
    SeparateCharacters();
  }
  state.counters["ns_per_character"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  InitCharacterTable();
}

}  // namespace

BENCHMARK(BM_SeparateCharacters)->Arg(60)->Arg(120)->Arg(232)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
