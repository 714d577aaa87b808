// libFuzzer target: random resource files, opened and every id asked for (and one past the
// end). A loaded resource must hold exactly the file's bytes at its place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/testing/memory_file.h"
#include "scene/scene_resource_file.h"

namespace {

constexpr std::uint32_t kBankUnits = 0x1000;
constexpr std::uint32_t kHeapUnits = 0x1000;

// Built once and kept for the whole run: heaps and pools are set up a single time, so each input
// starts by resetting what the last one left in them.
struct Setup {
  Setup() {
    CreateGameHeaps();
    registry.Init(AllocGameSpace(kBankUnits * 16, 4096), kBankUnits);
    InitPool(&heap, AllocGameSpace(kHeapUnits * 16, 4096), kHeapUnits);
  }
  ResourceBinRegistry registry;
  Pool heap;
  platform::testing::MemoryFile file{"scene_resource_file_fuzz"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup;
  if (setup->file.path().empty() || !setup->file.Rewrite(data, size)) return 0;

  ResourceBinRegistry& registry = setup->registry;
  // The entries go before the heap is reset, since they point into it; a kept entry would also
  // answer the next input's equal id with old bytes.
  registry.ClearBank(0);
  registry.ClearBank(1);
  ResetPool(&setup->heap);
  if (registry.OpenResourceFile(setup->file.path().c_str())) {
    std::uint32_t count = registry.EntryCount();
    SceneResourceFileHeader header;
    std::memcpy(&header, data, sizeof header);
    for (std::uint64_t id = 0; id <= count; ++id) {
      // Even ids go to bank 0 and odd ones to bank 1, so one file fills both trees.
      RegistryEntry* e = registry.GetOrLoad(static_cast<int>(id & 1), &setup->heap,
                                            static_cast<std::uint32_t>(id));
      if (!e) continue;
      SceneResourceFileEntry where;
      std::memcpy(&where, data + 16 + 8 * id, sizeof where);
      // Multiplied in 64 bits: offset 0x10000000 with unit 16 is byte 0x100000000, which 32 bits
      // would turn into 0.
      std::uint64_t at = std::uint64_t{where.offset} * header.unit;
      if (id >= count || e->size != where.size || at + e->size > size ||
          std::memcmp(e->data, data + at, e->size) != 0 ||
          registry.GetOrLoad(static_cast<int>(id & 1), &setup->heap,
                             static_cast<std::uint32_t>(id)) != e)
        __builtin_trap();
    }
    registry.GetOrLoad(0, &setup->heap, 0xFFFFFFFFu);
  }
  // Leaves the file closed and the error flag lowered for the next input.
  registry.CloseResourceFile();
  TakeSceneResourceError();
  return 0;
}
