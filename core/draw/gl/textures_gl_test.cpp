// Registry textures on the OpenGL device: a TIM2 picture's palette variant, the DXT5 form of
// another, and a PNG registered for upload, each drawn as an XYZRHW quad and read back.
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_registry.h"
#include "core/draw/tim2_images.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "platform/d3dx/image_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Colour {
  std::uint8_t r, g, b;
};

// An 8 x 8 picture of four 4 x 4 quadrants with indices 9, 2, 3, 4 and two 32-bit palettes;
// index 9 reads entry 17 (the CLUT's storage order), so entry 9 holds a wrong colour.
Bytes QuadrantTim2(const Colour (&first)[4], const Colour (&second)[4]) {
  Bytes f(16 + 48);
  std::memcpy(f.data(), "TIM2", 4);
  f[4] = 4;
  f[6] = 1;
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    f[at] = static_cast<std::uint8_t>(v);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
  };
  put32(16 + 4, 2048);  // CLUT size
  put32(16 + 8, 64);    // image size
  put16(16 + 12, 48);
  put16(16 + 14, 512);  // two palettes of 256
  f[16 + 17] = 1;       // one mip level
  f[16 + 18] = 3;       // 32-bit CLUT
  f[16 + 19] = 5;       // 8-bit indices
  put16(16 + 20, 8);
  put16(16 + 22, 8);
  const std::uint8_t quadrantIndex[4] = {9, 2, 3, 4};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) f.push_back(quadrantIndex[(y / 4) * 2 + x / 4]);
  Bytes clut(2048);
  const std::uint8_t entryOf[4] = {17, 2, 3, 4};
  for (int p = 0; p < 2; ++p) {
    std::uint8_t* palette = clut.data() + p * 1024;
    palette[9 * 4] = 0x55;  // what a reader without the exchange would show
    palette[9 * 4 + 3] = 0x80;
    for (int q = 0; q < 4; ++q) {
      const Colour& c = (p == 0 ? first : second)[q];
      std::uint8_t* e = palette + entryOf[q] * 4;
      e[0] = c.r;
      e[1] = c.g;
      e[2] = c.b;
      e[3] = 0x80;
    }
  }
  f.insert(f.end(), clut.begin(), clut.end());
  return f;
}

class TexturesGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    ASSERT_EQ(heap.Create(4u << 20, 0), 1);
    ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                     &heap.pool),
              1);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  }
  void TearDown() override {
    if (device) device->SetTexture(0, nullptr);
    g_TextureRegistry.Shutdown();
    SetGlobalDevice(nullptr);
    GlDeviceTest::TearDown();
  }
  void Draw(IDirect3DTexture9* texture, int x0, int y0, int x1, int y1) {
    ASSERT_NE(texture, nullptr);
    device->SetTexture(0, texture);
    PixelRect(x0, y0, x1, y1, 0xFFFFFFFF);
  }
  HeapArena heap;
};

TEST_F(TexturesGl, Tim2VariantItsDxt5FormAndAPngShowTheirColours) {
  const Colour first[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const Colour second[4] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {255, 128, 0}};
  const Bytes tim2 = QuadrantTim2(first, second);
  const std::uint64_t plain =
      LoadTim2Texture(tim2.data(), tim2.size(), 0x1000, 0x3000, nullptr, 0, false);
  const std::uint64_t packed =
      LoadTim2Texture(tim2.data(), tim2.size(), 0x1100, 0x3000, nullptr, 0, true);
  ASSERT_NE(plain, 0u);
  ASSERT_NE(packed, 0u);

  // The PNG as a record registered for upload, its upload packet executed.
  Bytes png;
  ASSERT_TRUE(platform::d3dx::EncodePng(std::vector<std::uint32_t>(64, 0xFF336699u), 8, 8, &png));
  auto* record = static_cast<GsTexture*>(AllocPoolZeroed(&heap.pool, sizeof(GsTexture)));
  ASSERT_NE(record, nullptr);
  const std::uint64_t pngWord = LoadGsTextureFromFileData(png.data(), png.size(), record, 0x2300);
  g_TextureRegistry.BindUploadMarker(&record->marker);

  auto lookup = [](std::uint64_t word) {
    return LookupTextureByTex0(GetTextureWordLow(word), GetTextureWordHigh(word), nullptr, nullptr);
  };
  Draw(lookup(plain), 0, 0, 32, 32);
  Draw(lookup(SetTex0ClutBase(packed, 1)), 32, 0, 64, 32);
  Draw(lookup(pngWord), 0, 32, 32, 64);
  D3DSURFACE_DESC desc{};
  lookup(packed)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_DXT5);

  const gltest::Rgba frame[] = {At(8, 8),  At(24, 8), At(8, 24),  At(24, 24),
                                At(40, 8), At(56, 8), At(40, 24), At(56, 24)};
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    EXPECT_RGB(frame[q], first[q].r, first[q].g, first[q].b);
    EXPECT_RGB(frame[4 + q], second[q].r, second[q].g, second[q].b);
  }
  EXPECT_RGB(At(16, 48), 0x33, 0x66, 0x99);
  EXPECT_RGB(At(48, 48), 0, 0, 0);
  ReleaseGsTexture(record);
}

}  // namespace
