// One tick of the scenario program's condition and queue passes over a program of 64 and of
// 256 entries that never fire (an AND of a timer test and a flag test each, the usual shape),
// reported per entry.
#include <benchmark/benchmark.h>

#include <vector>

#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/state/battle_session.h"

namespace {

using namespace scenario_testing;

void BM_ScenarioTick(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  std::vector<Entry> program;
  for (int i = 0; i < entries; ++i)
    program.push_back({3,
                       {And(2), Leaf(0, {0, 600, 3}), FlagSet(static_cast<std::uint16_t>(i % 32))},
                       {Act(4, {static_cast<std::uint16_t>(i)})}});
  const Bytes file = ScenarioFileBytes(program);
  if (!LoadScenarioFileFromMemory(file.data(), file.size(), 0)) {
    state.SkipWithError("scenario file refused");
    return;
  }
  ResetScenarioRuntime();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  for (auto _ : state) {
    RunScenarioConditionPass();
    RunScenarioQueuePass();
  }
  state.counters["ns_per_entry"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * entries,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  g_BattleFlags = 0;
  FreeScenarioFile();
}
BENCHMARK(BM_ScenarioTick)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
