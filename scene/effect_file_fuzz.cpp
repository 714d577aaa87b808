// libFuzzer target: random "VSEF" blobs loaded into an effect manager on the state device, then
// bound, updated, sent commands (bursts and triggers among them) and collected, so that their
// emitters, spawners and particle systems run. A blob the check refuses must load nothing; the
// pool must come back whole and nothing may stay behind on the device after the shutdown.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "platform/d3d9/state_device.h"
#include "scene/effect_curves.h"
#include "scene/effect_manager.h"

namespace {

constexpr std::uint32_t kUnits = 0x10000;  // 1 MiB

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "effect_file_fuzz: %s\n", what);
  std::abort();
}

struct World {
  IDirect3DDevice9* device = nullptr;
  Pool pool{};
  void* memory = nullptr;
  ViewTransform view{};

  World() {
    device = CreateFuzzDevice();
    static_cast<platform::d3d9::StateDevice*>(device)->SetRecording(false);
    memory = AllocGameSpace(std::size_t{kUnits} * 16, 4096);
    Require(memory != nullptr, "no game space");
    InitViewTransform(&view, {0, 50, 200, 1}, {0, 0, 0, 1}, 1.0f, 1000.0f, 1.0f);
    Require(InitEffectMaths(), "effect maths");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World;
  // Every input starts from the same pool bytes and random numbers, so that a failure replays
  // on its own.
  std::memset(world->memory, 0, std::size_t{kUnits} * 16);
  SeedRandom(5489);
  GameSrand(1);
  Require(InitPool(&world->pool, world->memory, kUnits), "pool");
  const std::uint64_t whole = CountPoolFreeBytes(&world->pool);
  EffectManager manager;
  Require(manager.Init(&world->pool, &world->pool, 256, 128) == 1, "init");

  // A blob in a block of its own, so that reads past its end would be caught.
  auto* blob = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(blob, data, size);
  const bool accepted = CheckEffectBlob(blob, size);
  std::int32_t first = -1, count = -1;
  const int loaded = manager.LoadEffectBlob(blob, size, &first, &count, 5);
  Require(accepted || (loaded == 0 && manager.UsedCount() == 0), "a refused blob loaded");
  // A second load of the same blob takes the next slots.
  manager.LoadEffectBlob(blob, size, &first, &count, 6);

  // Commands from the input's last bytes, to every instance.
  std::uint32_t words[4] = {0x00000001, 0x000080ff, 0x0000ff04, 0xffff9506};
  if (size >= 16) std::memcpy(words, data + size - 16, 16);
  Mat4 matrix = MatrixIdentity();
  EffectValue value;
  value.selector = static_cast<std::int32_t>(words[0] >> 24) % 32;
  value.SetSecondWord(words[1] >> 28);  // as a burst: its flag bits
  value.payload.p = &matrix;
  value.extra = &matrix;
  for (int frame = 0; frame < 6; ++frame) {
    manager.Update(frame == 2 ? nullptr : &world->view, frame < 4 ? 0.25f : 1.0f / 60.0f);
    for (std::int32_t slot = 0; slot < manager.UsedCount(); ++slot) {
      EffectInstance* e = manager.GetInstance(slot);
      if (!e) continue;
      std::uint32_t word = words[(slot + frame) % 4];
      const std::uint32_t operation = word & 0xff;
      // Operation 8 of particle systems takes a native hook record, which no script can send.
      if (operation == 8) word &= ~0xffu;
      if ((word >> 8 & 0xff) == 0 && operation == 4)
        e->Command(word, EffectCommandArg::Number(3.0f));
      else if (operation == 2 || operation == 3)
        e->Command(word, EffectCommandArg::Pointer(&matrix));
      else
        e->Command(word, EffectCommandArg::Pointer(&value));
      Mat4 world;
      e->Matrix(&world, 0);
    }
    manager.Collect(0, nullptr, &world->view);
  }
  manager.ResetAll();
  manager.Shutdown();
  std::free(blob);
  Require(CountPoolFreeBytes(&world->pool) == whole, "the pool did not come back whole");
  return 0;
}
