// libFuzzer target: arbitrary bytes as the battle's effect texture pack and as a stage image,
// loaded into the registry of a state device, asked for every cell's frame rectangle and
// texture coordinates, freed and loaded again. Every texture a cell holds must be the
// registry's, every rectangle finite, and the frees must leave the registry empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/draw/fuzz_device_fixture.h"
#include "core/app_view.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "effects/core/effect_atlas.h"
#include "platform/d3d9/d3d9.h"

namespace {

struct Setup {
  Setup() {
    CreateFuzzDevice();
    if (!heap.Create(32u << 20, 0)) std::abort();
    if (!g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                &heap.pool))
      std::abort();
  }
  HeapArena heap;
};

void Check() {
  for (int id = 0; id < kEffectAtlasCellCount; ++id) {
    const EffectAtlasCell& cell = g_EffectAtlasCells[static_cast<std::size_t>(id)];
    if (cell.texture &&
        cell.texture != LookupTextureByTex0(static_cast<std::uint32_t>(cell.tex0),
                                            static_cast<std::uint32_t>(cell.tex0 >> 32), nullptr,
                                            nullptr))
      std::abort();
    const EffectFrameRect r = GetEffectCellFrameRect(id);
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || r.x < 0 || r.y < 0) std::abort();
    EffectParticleSystem system{};
    SetParticleSystemCellUV(&system, id);
    EffectRibbon ribbon{};
    SetRibbonCellUV(&ribbon, id);
    for (float v : system.uvRect)
      if (!std::isfinite(v)) std::abort();
    for (float v : ribbon.uvRect)
      if (!std::isfinite(v)) std::abort();
  }
}

void FreeAll() {
  FreeEffectAtlasTextures();
  FreeStageEffectTextures();
  ReleaseEffectSubTextures();
  if (g_TextureRegistry.UsedSlots() != 0) std::abort();
  for (int id = 0; id < kEffectAtlasCellCount; ++id)
    if (GetEffectCellTexture(id)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  for (int round = 0; round < 2; ++round) {
    LoadEffectAtlasFromPack(data, size);
    LoadStageEffectTexturesFromImage(data, size);
    Check();
    FreeAll();
  }
  return 0;
}
