// libFuzzer target: arbitrary bytes as a TIM2 file, uploaded to the texture registry of a state
// device. The header's reserved bytes (8 to 13, never read by the loader) choose the position,
// the size and the DXT5 flag. Whatever is registered must be whole (every variant a texture of
// the picture's size, none empty), and is freed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/app_view.h"
#include "core/draw/texture_registry.h"
#include "core/draw/tim2_images.h"
#include "core/game_memory.h"
#include "platform/d3d9/d3d9.h"

namespace {

struct Setup {
  Setup() {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                                  &device) != D3D_OK)
      std::abort();
    SetGlobalDevice(device);
    if (!heap.Create(16u << 20, 0) ||
        !g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                &heap.pool))
      std::abort();
  }
  HeapArena heap;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool dxt5 = false;
  if (size >= 14) {
    x = data[8] | data[9] << 8;
    y = data[10];
    w = data[11];
    h = data[12];
    dxt5 = data[13] & 1;
  }
  std::uint32_t end = 0;
  const std::uint64_t word = UploadTim2Image(data, size, x, y, w, h, 0x1000, 0x2000, &end, 0, dxt5);
  Tim2Picture picture;
  if (word && !ReadTim2Picture(data, size, &picture)) std::abort();
  const std::uint32_t id = static_cast<std::uint32_t>(word) & 0x3FFF;
  for (std::uint32_t i = 0; i < g_TextureRegistry.SlotCapacity(); ++i) {
    const TextureSlot slot = g_TextureRegistry.Slot(i);
    if (!slot.textures) continue;
    if (slot.id != id) std::abort();
    // Every registered variant is a texture of the picture's size.
    for (std::uint32_t v = 0; v < slot.count; ++v) {
      IDirect3DTexture9* t = g_TextureRegistry.Find(id, v);
      D3DSURFACE_DESC desc;
      if (!t || t->GetLevelDesc(0, &desc) != D3D_OK || desc.Width != picture.width ||
          desc.Height != picture.height)
        std::abort();
    }
  }
  g_TextureRegistry.FreeIdRange(0, 0x4000);
  if (g_TextureRegistry.UsedSlots() != 0) std::abort();
  return 0;
}
