// Reading a 64 MiB pack's members through the batched read list from the page cache,
// against memcpy of the same amount measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"

namespace {

constexpr std::uint32_t kMembers = 64;
constexpr std::uint32_t kMemberBytes = 1 << 20;
// The header is a count and 64 sizes, 65 words or 260 bytes, rounded up to a multiple of 16: (64 +
// 4) / 4 * 16 = 272. The pack is thus 272 bytes longer than 64 MiB.
constexpr std::size_t kPackBytes = (kMembers + 4) / 4 * 16 + std::size_t{kMembers} * kMemberBytes;

// Writes the pack to a temporary folder, points the media module at it and holds the buffers. The
// constructor's order matters: the file must exist before InitMediaFileSizes scans it, and dest
// must be allocated before ReadMembers fills it.
struct Fixture {
  platform::testing::TempFolder folder;
  std::string root;
  std::uint8_t* dest = nullptr;  // in the game space, like the game's own buffers
  std::vector<std::uint8_t> src, dst;

  Fixture() {
    root = folder.path();
    if (root.empty()) std::abort();
    std::filesystem::create_directories(root + "/media/data");
    std::vector<std::uint8_t> pack(kPackBytes, 0x5A);
    std::uint32_t header[1 + kMembers];
    header[0] = kMembers;
    // Pack sizes count 16-byte units, so 1 MiB is stored as 65536.
    for (std::uint32_t i = 0; i < kMembers; ++i) header[1 + i] = kMemberBytes / 16;
    std::memcpy(pack.data(), header, sizeof header);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // size scan below.
    std::ofstream(root + "/media/data/big.pak", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    SetMediaRoot(root);
    SetMediaFileTable({"data/big.pak"});
    InitMediaFileSizes();
    ClearQueuedReadList();
    SetMediaLogFile(std::fopen("/dev/null", "w"));
    // Rounding outward can add a partial sector at both ends of a member, hence two spare sectors
    // for each of the 64.
    dest = static_cast<std::uint8_t*>(AllocGameSpace(kPackBytes + 2 * kSectorBytes * kMembers));
    std::memset(dest, 0, kPackBytes + 2 * kSectorBytes * kMembers);  // fault the pages in once
    src.assign(kPackBytes, 1);
    dst.assign(kPackBytes, 0);
    ReadMembers();  // warm the page cache
  }

  // Each member's sector range, queued, built and run.
  void ReadMembers() {
    std::uint64_t offset = (kMembers + 4) / 4 * 16;
    std::uint8_t* out = dest;
    for (std::uint32_t i = 0; i < kMembers; ++i) {
      // The header shifts the members 272 bytes off the sector grid, so neighbours share a sector:
      // member 0 takes sectors 0 to 512 and member 1 takes 512 to 1024, 513 sectors for 512
      // sectors' worth of data.
      std::uint32_t first = static_cast<std::uint32_t>(offset / kSectorBytes);
      std::uint32_t end =
          static_cast<std::uint32_t>((offset + kMemberBytes + kSectorBytes - 1) / kSectorBytes);
      QueueFileSectorsInto(0, out, first, end - first);
      out += std::size_t{end - first} * kSectorBytes;
      offset += kMemberBytes;
    }
    BuildQueuedReadList();
    if (WaitQueuedReads() != S_OK) std::abort();
  }
};

Fixture& Get() {
  // Built on the first call, which the benchmarks make before their timing loop, so set-up and the
  // warming read are not timed.
  static Fixture f;
  return f;
}

void BM_Memcpy64MiB(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) {
    std::memcpy(f.dst.data(), f.src.data(), kPackBytes);
    benchmark::DoNotOptimize(f.dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackBytes));
}
BENCHMARK(BM_Memcpy64MiB)->Unit(benchmark::kMillisecond);

void BM_PackMembersThroughReadList(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) {
    f.ReadMembers();
    benchmark::ClobberMemory();
  }
  // Counts member bytes only: the header and the second reading of shared sectors are left out.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMembers * kMemberBytes));
}
BENCHMARK(BM_PackMembersThroughReadList)->Unit(benchmark::kMillisecond);

// Both in one loop, alternating, so that the ratio compares like with like.
void BM_ReadListToMemcpyRatio(benchmark::State& state) {
  auto& f = Get();
  using Clock = std::chrono::steady_clock;
  double readSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.ReadMembers();
    auto t1 = Clock::now();
    std::memcpy(f.dst.data(), f.src.data(), kPackBytes);
    benchmark::DoNotOptimize(f.dst.data());
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    copySeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  double n = static_cast<double>(state.iterations());
  double readGBps = n * kMembers * kMemberBytes / readSeconds / 1e9;
  double copyGBps = n * kPackBytes / copySeconds / 1e9;
  state.counters["read_GBps"] = readGBps;
  state.counters["memcpy_GBps"] = copyGBps;
  state.counters["ratio"] = readGBps / copyGBps;
}
BENCHMARK(BM_ReadListToMemcpyRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
