// Tests of the texture parts: a state device as the global device, the global texture
// registry on a small pool of the game address space, and builders of TIM2 files, packs,
// PNG images and group files. The device must end with no reference left, so a test that
// leaks a texture fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9/test_device.h"
#include "platform/d3dx/image_codec.h"

namespace texture_testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Append32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}

// One pool for every test of the program: blocks of the game address space are never reused.
inline Pool* TestPool() {
  static HeapArena arena;
  if (!arena.IsCreated()) {
    EXPECT_EQ(arena.Create(24u << 20, 0), 1);
  }
  return &arena.pool;
}

struct Tim2Spec {
  std::uint8_t imageType = 5;
  std::uint16_t width = 4, height = 4;
  Bytes pixels;
  std::uint8_t clutType = 3;
  std::uint16_t clutColours = 0;
  Bytes clut;
  std::uint8_t version = 4;
  std::uint8_t alignment = 0;
  std::uint16_t pictures = 1;
  std::uint8_t mipmaps = 1;
};

// A TIM2 file: file header, a 48-byte picture header, the pixels, the CLUT.
inline Bytes MakeTim2(const Tim2Spec& s) {
  Bytes f(16 + 48);
  std::memcpy(f.data(), "TIM2", 4);
  f[4] = s.version;
  f[5] = s.alignment;
  Put16(f, 6, s.pictures);
  Put32(f, 16, static_cast<std::uint32_t>(48 + s.pixels.size() + s.clut.size()));
  Put32(f, 20, static_cast<std::uint32_t>(s.clut.size()));
  Put32(f, 24, static_cast<std::uint32_t>(s.pixels.size()));
  Put16(f, 28, 48);
  Put16(f, 30, s.clutColours);
  f[33] = s.mipmaps;
  f[34] = s.clutType;
  f[35] = s.imageType;
  Put16(f, 36, s.width);
  Put16(f, 38, s.height);
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  f.insert(f.end(), s.clut.begin(), s.clut.end());
  return f;
}

// A 32-bit palette entry as the CLUT stores it: bytes R, G, B, A.
inline void PutEntry(Bytes& clut, std::size_t k, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::uint8_t a) {
  clut[k * 4] = r;
  clut[k * 4 + 1] = g;
  clut[k * 4 + 2] = b;
  clut[k * 4 + 3] = a;
}

inline Bytes Png(std::uint32_t width, std::uint32_t height, std::uint32_t argb) {
  Bytes png;
  EXPECT_TRUE(platform::d3dx::EncodePng(std::vector<std::uint32_t>(width * height, argb), width,
                                        height, &png));
  return png;
}

// A pack: member count, sizes in 16-byte units, the header padded to 16 bytes, the members.
inline Bytes MakePack(const std::vector<Bytes>& members) {
  const std::size_t n = members.size();
  Bytes pack(((n + 4) / 4) * 16);
  Put32(pack, 0, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    Put32(pack, 4 + 4 * i, static_cast<std::uint32_t>((members[i].size() + 15) / 16));
    Bytes m = members[i];
    m.resize((m.size() + 15) / 16 * 16);
    pack.insert(pack.end(), m.begin(), m.end());
  }
  return pack;
}

// Level 0 texel (x, y) of an A8R8G8B8 texture.
inline std::uint32_t Texel(IDirect3DTexture9* texture, std::uint32_t x, std::uint32_t y) {
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::uint32_t v;
  std::memcpy(&v, static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
  texture->UnlockRect(0);
  return v;
}

inline D3DFORMAT FormatOf(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  return desc.Format;
}

// References the texture holds (counting the one this call adds and drops).
inline ULONG RefsOf(IDirect3DTexture9* texture) {
  texture->AddRef();
  return texture->Release();
}

class TextureTest : public platform::d3d9::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetGlobalDevice(device);
    pool = TestPool();
    ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, pool, pool),
              1);
  }
  void TearDown() override {
    ReleaseTextureBanks();
    g_TextureRegistry.Shutdown();
    SetGlobalDevice(nullptr);
    DeviceTest::TearDown();
  }

  // A managed A8R8G8B8 texture of one colour.
  IDirect3DTexture9* Solid(std::uint32_t argb, UINT w = 2, UINT h = 2) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &argb, 4);
    t->UnlockRect(0);
    return t;
  }
  TextureArray ArrayOf(std::initializer_list<IDirect3DTexture9*> textures) {
    TextureArray a = NewTextureArray(static_cast<std::uint32_t>(textures.size()));
    std::uint32_t i = 0;
    for (IDirect3DTexture9* t : textures) a[i++] = t;
    return a;
  }

  Pool* pool = nullptr;
};

}  // namespace texture_testing
