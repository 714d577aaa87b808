// libFuzzer target: arbitrary bytes as a texture-set group file, added twice to a small set of
// a state device (the first byte chooses the mip and DXT5 flags), then truncated and
// destroyed. Every entry counted must have its frames, and the pool must get all back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "platform/d3d9/d3d9.h"

namespace {

struct Setup {
  Setup() {
    CreateFuzzDevice();
    if (!heap.Create(16u << 20, 0)) std::abort();
  }
  HeapArena heap;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  Pool* pool = &setup.heap.pool;
  const std::uint64_t freeBefore = CountPoolFreeBytes(pool);
  const bool mip = size && (data[0] & 1), dxt5 = size && (data[0] & 2);
  TextureSet set;
  if (!CreateTextureSet(pool, &set, 8, 2)) std::abort();
  AddTextureSetGroup(pool, &set, data, size, mip, dxt5);
  AddTextureSetGroup(pool, &set, data, size, !mip, false);
  for (std::uint32_t i = 0; i < set.entriesUsed; ++i) {
    const TextureSetGroupEntry& e = set.entries[i];
    const std::uint32_t frames = e.paletteCount ? e.paletteCount : 1;
    for (std::uint32_t f = 0; f < frames; ++f)
      if (!e.frames || !e.frames[f]) std::abort();
  }
  TruncateTextureSet(pool, &set, 1);
  if (set.entriesUsed > 1) std::abort();
  DestroyTextureSet(pool, &set);
  if (CountPoolFreeBytes(pool) != freeBefore) std::abort();
  return 0;
}
