// The script machine on a looping arithmetic-and-compare script: each advance (one frame) runs
// about 20,000 instructions, then waits. Reported in ns per instruction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "scene/scene_script_assembler.h"
#include "scene/scene_script_vm.h"

namespace {

constexpr std::int32_t kIterations = 3333;  // six instructions each

void BM_ScriptArithmeticLoop(benchmark::State& state) {
  using A = ScriptAssembler;
  A a;
  a.Op(1, {A::Abs(103), kIterations});
  a.Op(52, {A::Abs(0)});
  const std::uint32_t main = a.Here();
  a.Op(1, {A::Abs(100), 0});
  const std::uint32_t loop = a.Here();
  a.Op(3, {A::Abs(100), A::Abs(100), 1});
  a.Op(5, {A::Abs(101), A::Abs(101), A::F(0.5f)});
  a.Op(13, {A::Abs(102), A::Abs(101), A::F(1.25f)});
  a.Op(7, {A::Abs(104), A::Abs(103), 1});
  a.Op(2, {A::Abs(105), A::Abs(105), A::Abs(100)});
  a.Op(21, {A::Abs(103), A::Abs(100), loop});
  a.Op(48, {A::F(0.0f)});
  a.Op(27, {main});
  const std::vector<std::uint8_t> blob = a.Blob(0, main);
  const double perAdvance = 6.0 * kIterations + 3;  // the loop, the reset, the wait, the jump

  std::vector<std::int32_t> stack(kScriptStackBytes / 4);
  EventScriptVm vm;
  vm.SetStack(stack.data(), kScriptStackBytes);
  if (!vm.Load(blob.data(), blob.size())) std::abort();
  vm.RunInit();
  vm.Advance(0.0f);  // runs up to the first wait
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    vm.Advance(1.0f / 60);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(stack[105]);
  }
  if (vm.state() != kScriptWaiting) state.SkipWithError("the script did not wait each frame");
  const double instructions = perAdvance * static_cast<double>(state.iterations());
  state.counters["ns_per_instruction"] = seconds * 1e9 / instructions;
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions));
}
BENCHMARK(BM_ScriptArithmeticLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
