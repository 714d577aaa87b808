// libFuzzer target: arbitrary bytes as a display-packet list at the start of a 64 KiB buffer of
// the game address space (game address 4096, the space's first block, so that tags and
// blocks can point into it), executed on a state device with a registered texture, a bank
// texture and an open background movie. The walk must end within its bounds whatever the
// list holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/movie_background.h"
#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/packet_execution.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr std::size_t kBufferBytes = 64 << 10;

IDirect3DTexture9* NewTexture(IDirect3DDevice9* device) {
  IDirect3DTexture9* t = nullptr;
  if (device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
    std::abort();
  return t;
}

struct Setup {
  Setup() {
    buffer = static_cast<std::uint8_t*>(AllocGameSpace(kBufferBytes, 4096));
    if (!buffer) std::abort();
    IDirect3DDevice9* device = CreateFuzzDevice();
    CreateVertexDeclarations(device);
    if (!heap.Create(4u << 20, 0)) std::abort();
    if (!g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                &heap.pool))
      std::abort();
    TextureArray textures = NewTextureArray(1);
    textures[0] = NewTexture(device);
    g_TextureRegistry.RegisterTextures(textures, 1, 0x100);
    AllocTextureBank(0, 1);
    GetTextureBanks()->textures[0][0] = NewTexture(device);
    // An open background whose session plays nothing but has a texture.
    CreateMovieBackground();
    auto* session = new MovieSession();
    session->frameTexture = NewTexture(device);
    session->uExtent = session->vExtent = 0.5f;
    MovieBackground& movie = *GetMovieBackground();
    movie.player.session = session;
    movie.player.loop = 1;
    movie.open = 1;
    movie.texture = session->frameTexture;
  }
  std::uint8_t* buffer = nullptr;
  HeapArena heap;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  std::memset(setup.buffer, 0, kBufferBytes);
  std::memcpy(setup.buffer, data, size < kBufferBytes ? size : kBufferBytes);
  GetMovieBackground()->frameRequest = 1;
  ExecutePacketChain(GetGsPathContext(1), GameAddress(setup.buffer));
  if (GetGsExecutorView().tagsWalked > kMaxChainTags) std::abort();
  return 0;
}
