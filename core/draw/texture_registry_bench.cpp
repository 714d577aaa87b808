// A frame's registry work on a full registry (192 texture slots, 768 upload entries under all
// 256 hash slots): 64 upload markers bound and 3,000 texture words looked up, as the packet
// executor does while it walks a frame's lists. The peer gives the same answers from a table
// indexed by id. Both run in one loop, alternating, on the same words; "ratio" is registry time
// over peer time with the lock taken once per frame (as the executor takes it per list), and
// "ratio_lock_each" with every call taking the lock itself (uncontended).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/gs_textures.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr std::uint32_t kBindsPerFrame = 64;
constexpr std::uint32_t kLookupsPerFrame = 3000;
constexpr std::uint32_t kUploadIds = kHashSlotCount;
constexpr std::uint32_t kEntriesPerId = kUploadEntryCapacity / kUploadIds;

struct PeerEntry {
  IDirect3DTexture9** textures = nullptr;
  std::uint32_t count = 0;
};
// A static table, as the registry's own index is: both sides' memory is of the same kind.
PeerEntry peer[kTextureIdCount];

struct Fixture {
  Fixture() {
    IDirect3DDevice9* device = CreateFuzzDevice();
    if (!heap.Create(8u << 20, 0) ||
        !g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                &heap.pool))
      std::abort();
    auto texture = [&] {
      IDirect3DTexture9* t = nullptr;
      device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
      return t;
    };
    std::mt19937 rng(3);
    // Texture slots: ids 0x0100 on, one to four variants each.
    std::vector<std::uint32_t> slotIds;
    for (std::uint32_t i = 0; i < kTextureSlotCapacity; ++i) {
      const std::uint32_t id = 0x0100 + i * 7, count = 1 + rng() % 4;
      TextureArray a = NewTextureArray(count);
      for (std::uint32_t v = 0; v < count; ++v) a[v] = texture();
      peer[id] = {a, count};
      g_TextureRegistry.RegisterTextures(a, count, id);
      slotIds.push_back(id);
    }
    // Upload entries: three records for each of 256 ids from 0x2300 on.
    records = static_cast<GsTexture*>(
        AllocPoolZeroed(&heap.pool, kUploadEntryCapacity * sizeof(GsTexture)));
    if (!records) std::abort();
    entryTextures.resize(kUploadEntryCapacity);
    for (std::uint32_t i = 0; i < kUploadEntryCapacity; ++i) {
      const std::uint32_t id = 0x2300 + (i % kUploadIds) * 4;
      const std::uint32_t count = 1 + (i / kUploadIds) % 2;
      TextureArray a = NewTextureArray(count);
      for (std::uint32_t v = 0; v < count; ++v) a[v] = texture();
      InitGsTexture(&records[i], nullptr, id);
      g_TextureRegistry.RegisterGsTexture(&records[i], a, count, id);
      if (records[i].marker.magic != kUploadMarkerMagic) std::abort();
      entryTextures[records[i].marker.entry] = {a, count};
    }
    if (g_TextureRegistry.UsedSlots() != kTextureSlotCapacity) std::abort();
    // The words: a fifth slot ids, two thirds upload ids, the rest ids nobody registered;
    // variants 0 to 3 (some beyond the count).
    for (std::uint32_t i = 0; i < kLookupsPerFrame; ++i) {
      const std::uint32_t kind = rng() % 15;
      std::uint32_t id;
      if (kind < 3)
        id = slotIds[rng() % slotIds.size()];
      else if (kind < 13)
        id = 0x2300 + (rng() % kUploadIds) * 4;
      else
        id = 0x3000 + rng() % 0x800;
      words.push_back({id | 0xC000u * (rng() & 1), (rng() % 4) << 5 | kTex0HighAlphaBit});
    }
    // Every upload id bound once, so both sides start from the same state.
    for (std::uint32_t f = 0; f < kUploadEntryCapacity / kBindsPerFrame; ++f) {
      RegistryFrame(f);
      PeerFrame(f);
    }
    if (RegistryFrame(1) != PeerFrame(1) || RegistryFrameLockEach(2) != PeerFrame(2)) {
      std::fprintf(stderr, "the registry and its peer disagree\n");
      std::abort();
    }
  }

  const GsTexture& Bound(std::uint32_t frame, std::uint32_t k) const {
    return records[(frame * kBindsPerFrame + k * 5) % kUploadEntryCapacity];
  }

  std::uintptr_t RegistryFrame(std::uint32_t frame) {
    std::uintptr_t sum = 0;
    auto hold = g_TextureRegistry.Lock();
    for (std::uint32_t k = 0; k < kBindsPerFrame; ++k)
      g_TextureRegistry.BindUploadMarker(hold, &Bound(frame, k).marker);
    for (const auto& [low, high] : words)
      sum += reinterpret_cast<std::uintptr_t>(
          g_TextureRegistry.LookupByTex0(hold, low, high, nullptr, nullptr));
    return sum;
  }

  std::uintptr_t RegistryFrameLockEach(std::uint32_t frame) {
    std::uintptr_t sum = 0;
    for (std::uint32_t k = 0; k < kBindsPerFrame; ++k)
      g_TextureRegistry.BindUploadMarker(&Bound(frame, k).marker);
    for (const auto& [low, high] : words)
      sum += reinterpret_cast<std::uintptr_t>(LookupTextureByTex0(low, high, nullptr, nullptr));
    return sum;
  }

  std::uintptr_t PeerFrame(std::uint32_t frame) {
    std::uintptr_t sum = 0;
    for (std::uint32_t k = 0; k < kBindsPerFrame; ++k) {
      const UploadMarker& m = Bound(frame, k).marker;
      peer[m.id] = entryTextures[m.entry];
    }
    for (const auto& [low, high] : words) {
      const PeerEntry& e = peer[low & kTextureIdMask];
      const std::uint32_t variant = TextureWordVariant(high);
      sum += reinterpret_cast<std::uintptr_t>(variant < e.count ? e.textures[variant] : nullptr);
    }
    return sum;
  }

  HeapArena heap;
  GsTexture* records = nullptr;
  std::vector<PeerEntry> entryTextures;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
};

Fixture& Get() {
  static Fixture* f = new Fixture;
  return *f;
}

void BM_RegistryFrameAgainstIdTable(benchmark::State& state) {
  Fixture& f = Get();
  using Clock = std::chrono::steady_clock;
  double registry = 0, lockEach = 0, peer = 0;
  std::uint32_t frame = 0;
  // Each side runs its frame once untimed first, so that each is timed with its own tables in
  // the cache rather than with the ones the other side left there.
  auto timed = [](auto frame) {
    benchmark::DoNotOptimize(frame());
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(frame());
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    // The side that runs second was seen to pay for the first one's traces (a factor up to
    // two, either way round): the order alternates, so both sides pay alike.
    if (frame % 2) {
      registry += timed([&] { return f.RegistryFrame(frame); });
      peer += timed([&] { return f.PeerFrame(frame); });
    } else {
      peer += timed([&] { return f.PeerFrame(frame); });
      registry += timed([&] { return f.RegistryFrame(frame); });
    }
    lockEach += timed([&] { return f.RegistryFrameLockEach(frame); });
    ++frame;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["registry_us"] = registry / n * 1e6;
  state.counters["peer_us"] = peer / n * 1e6;
  state.counters["ratio"] = registry / peer;
  state.counters["ratio_lock_each"] = lockEach / peer;
}
BENCHMARK(BM_RegistryFrameAgainstIdTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
