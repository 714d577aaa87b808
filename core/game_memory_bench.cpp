// Main-heap style allocation: 100,000 mixed small blocks allocated, then freed in a mixed
// order; and a steady alloc/free churn. Reported per operation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/game_address_space.h"
#include "core/game_memory.h"

namespace {

// Each pass allocates and frees every block once, so one iteration of the mixed benchmark is
// 200,000 operations.
constexpr int kBlocks = 100000;

// Builds the pool on the first call and hands the same one to both benchmarks, so each of them
// resets it before use instead of relying on what the other left. Units are 16 bytes, hence the
// division; failing to get the memory aborts, since no timing would mean anything.
Pool& BenchPool() {
  static Pool pool = [] {
    Pool p;
    void* memory = AllocGameSpace(kMainHeapBytes, 4096);
    if (!memory || !InitPool(&p, memory, static_cast<std::uint32_t>(kMainHeapBytes / 16)))
      std::abort();
    return p;
  }();
  return pool;
}

struct Plan {
  std::vector<std::uint32_t> sizes, aligns;
  std::vector<int> freeOrder;
  Plan() {
    std::mt19937 rng(42);
    for (int i = 0; i < kBlocks; ++i) {
      sizes.push_back(1 + rng() % 512);
      aligns.push_back(rng() % 4 == 0 ? 64 : 16);
      freeOrder.push_back(i);
    }
    // Half in reverse order (the screens' pattern), half shuffled.
    std::reverse(freeOrder.begin(), freeOrder.begin() + kBlocks / 2);
    // With 100,000 blocks, numbers 49,999 down to 0 are freed first, then 50,000 to 99,999 in
    // shuffled order. The fixed seed repeats the same plan on every run.
    std::shuffle(freeOrder.begin() + kBlocks / 2, freeOrder.end(), rng);
  }
};

void BM_HeapMixedSmallBlocks(benchmark::State& state) {
  Pool& pool = BenchPool();
  static Plan plan;
  std::vector<void*> blocks(kBlocks);
  double seconds = 0;
  for (auto _ : state) {
    // The reset comes before t0 is taken, so ns_per_op leaves its cost out.
    ResetPool(&pool);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlocks; ++i)
      blocks[i] = AllocPoolAligned(&pool, plan.aligns[i], plan.sizes[i]);
    for (int i : plan.freeOrder) FreePoolBlock(&pool, blocks[i]);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // One operation = one allocation or one free.
  double ops = static_cast<double>(state.iterations()) * 2 * kBlocks;
  // For example, 0.01 seconds over one iteration gives 1e7 ns / 200,000 = 50 ns.
  state.counters["ns_per_op"] = seconds * 1e9 / ops;
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}
BENCHMARK(BM_HeapMixedSmallBlocks)->Unit(benchmark::kMillisecond);

void BM_HeapChurn(benchmark::State& state) {
  Pool& pool = BenchPool();
  ResetPool(&pool);
  std::mt19937 rng(1);
  std::vector<void*> live(1000, nullptr);
  for (auto _ : state) {
    std::size_t k = rng() % live.size();
    // A slot is null until its first visit, so at most 1,000 blocks of 16 to 271 bytes are live.
    if (live[k]) FreePoolBlock(&pool, live[k]);
    live[k] = AllocPool(&pool, 16 + rng() % 256);
    benchmark::DoNotOptimize(live[k]);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HeapChurn);

}  // namespace

BENCHMARK_MAIN();
