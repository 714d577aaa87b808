// A menu-like frame built with the 2D builders and drawn by the packet executor on the OpenGL
// device: a textured sprite at 1:1, a gouraud rectangle, flat rectangles in the three blend
// modes, one the alpha test removes, and one cut by a scissor set in the list. The pixels
// read back must be the texels (colour 0x80 leaves them unchanged) and the blend results,
// with no half-pixel border around any rectangle.
#include <gtest/gtest.h>

#include <cstring>

#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace {

constexpr std::uint32_t kTexId = 0x200;
constexpr std::uint32_t kBackgroundGrey = 0x20;

struct Rgb {
  int r, g, b;
};
// Texel quadrants (alpha 0xFF except the last, which the alpha test removes). Channels stay
// below 0x80 or at 0xFF, where modulate x 2 with colour 0x80 rounds back to the texel.
constexpr Rgb kQuadrants[4] = {
    {0x40, 0x10, 0x7E}, {0x00, 0x7F, 0x20}, {0xFF, 0xFF, 0x00}, {0x55, 0x55, 0x55}};

std::uint32_t PacketRgba(int r, int g, int b, int a) {
  return static_cast<std::uint32_t>(r | g << 8 | b << 16 | a << 24);
}

class PacketExecutionGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    ASSERT_EQ(heap.Create(1u << 20, 0), 1);
    ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                     &heap.pool),
              1);
    memory = static_cast<std::uint8_t*>(AllocGameSpace(kMemoryBytes, 16));
    ASSERT_NE(memory, nullptr);
    InitPacketList(&list, GameAddress(memory), kListBytes);
    used = kListBytes;
  }
  void TearDown() override {
    if (device) device->SetTexture(0, nullptr);
    g_TextureRegistry.Shutdown();
    ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    if (memory) ReleaseGameSpace(memory, kMemoryBytes);
    GlDeviceTest::TearDown();
  }

  std::uint8_t* Take(std::uint32_t bytes) {
    std::uint8_t* p = memory + used;
    used += (bytes + 15) & ~15u;
    EXPECT_LE(used, kMemoryBytes);
    return p;
  }
  // A block: the header with its quadword count, then what `build` writes behind it.
  template <class F>
  std::uint8_t* Block(std::uint32_t bytes, F build) {
    std::uint8_t* p = Take(bytes);
    BuildVifDirectHeader(p, bytes / 16 - 1, true);
    build(p + 16);
    AppendRefPacket(&list, p, bytes / 16);
    return p;
  }
  void FlatRect(int x, int y, int w, int h, std::uint32_t blend, std::uint32_t rgba) {
    Block(128, [&](std::uint8_t* p) {
      BuildFlatRectPacket(p, x, y, 0, w, h, blend);
      std::memcpy(p + 80 + 8, &rgba, 4);
    });
  }
  void Scissor(int x0, int x1, int y0, int y1) {
    Block(48, [&](std::uint8_t* p) {
      p = static_cast<std::uint8_t*>(PackGsTextureRegister(p, 1, 1, 0, 0, 0, 1, 0xE, 0));
      WriteGsRegisterPair(p, 0x40, 0, static_cast<std::uint32_t>(x0 | x1 << 16),
                          static_cast<std::uint32_t>(y0 | y1 << 16));
    });
  }
  void RegisterQuadrantTexture() {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const int q = (y / 16) * 2 + x / 16;
        const Rgb& c = kQuadrants[q];
        const std::uint32_t argb =
            static_cast<std::uint32_t>((q == 3 ? 0 : 0xFF) << 24 | c.r << 16 | c.g << 8 | c.b);
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &argb, 4);
      }
    t->UnlockRect(0);
    TextureArray a = NewTextureArray(1);
    a[0] = t;
    g_TextureRegistry.RegisterTextures(a, 1, kTexId);
  }

  static constexpr std::uint32_t kListBytes = 4096;
  static constexpr std::uint32_t kMemoryBytes = 16384;
  HeapArena heap;
  std::uint8_t* memory = nullptr;
  std::uint32_t used = 0;
  PacketList list{};
};

TEST_F(PacketExecutionGl, MenuFrameShowsTexelsBlendsAndCutsWithoutHalfPixelBorders) {
  RegisterQuadrantTexture();
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  const RECT whole{0, 0, static_cast<LONG>(gltest::kW), static_cast<LONG>(gltest::kH)};
  device->SetScissorRect(&whole);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);

  // The panel behind everything, then a 32 x 32 sprite of the 32 x 32 texture.
  FlatRect(0, 0, 64, 64, kBlendNone,
           PacketRgba(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 0x80));
  Block(160, [](std::uint8_t* p) {
    BuildTexturedSpritePacket(p, kTexId, 0, 4, 4, 0, 32, 32, 0, 0, 32, 32, kBlendAlpha, 0, 32, 32,
                              false, true);
  });
  // A gouraud rectangle from black on the left to red on the right.
  Block(176, [](std::uint8_t* p) {
    BuildGradientRectPacket(p, 40, 4, 0, 20, 10, kBlendNone);
    const std::uint32_t corners[4] = {PacketRgba(0, 0, 0, 0x80), PacketRgba(0x60, 0, 0, 0x80),
                                      PacketRgba(0, 0, 0, 0x80), PacketRgba(0x60, 0, 0, 0x80)};
    for (int k = 0; k < 4; ++k) std::memcpy(p + 80 + 8 + 16 * k, &corners[k], 4);
  });
  // The blend modes over the panel; alpha 0x80 is a source alpha of one.
  FlatRect(40, 20, 10, 10, kBlendAdditive, PacketRgba(0x30, 0x10, 0x00, 0x80));
  FlatRect(50, 20, 10, 10, kBlendSubtractive, PacketRgba(0x10, 0x20, 0x30, 0x80));
  FlatRect(40, 32, 10, 10, kBlendAlpha, PacketRgba(0xFF, 0xFF, 0xFF, 0x40));
  FlatRect(50, 32, 10, 10, kBlendAlpha, PacketRgba(0xFF, 0xFF, 0xFF, 0x00));  // alpha test: gone
  // A rectangle cut to rows 50 to 55 by a scissor the list sets, then the whole screen again.
  Scissor(0, 63, 50, 55);
  FlatRect(4, 44, 32, 16, kBlendNone, PacketRgba(0x7F, 0x00, 0x7F, 0x80));
  Scissor(0, 63, 0, 63);
  TerminatePacketList(&list);

  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ExecutePacketChain(GetGsPathContext(1), list.start);
  ASSERT_EQ(device->EndScene(), D3D_OK);

  const platform::Image frame = Frame();
  auto expect = [&](int x, int y, int r, int g, int b) {
    const std::uint8_t* p = frame.Pixel(x, y);
    EXPECT_EQ(p[0], r) << "at " << x << ", " << y;
    EXPECT_EQ(p[1], g) << "at " << x << ", " << y;
    EXPECT_EQ(p[2], b) << "at " << x << ", " << y;
  };
  const int bg = kBackgroundGrey;
  // The sprite: its corner pixels are the texels of its corners, the pixels around it the
  // panel; the quadrant without alpha leaves the panel.
  for (int i : {4, 12, 19}) {
    expect(i, 4, kQuadrants[0].r, kQuadrants[0].g, kQuadrants[0].b);
    expect(4, i, kQuadrants[0].r, kQuadrants[0].g, kQuadrants[0].b);
  }
  expect(35, 4, kQuadrants[1].r, kQuadrants[1].g, kQuadrants[1].b);
  expect(4, 35, kQuadrants[2].r, kQuadrants[2].g, kQuadrants[2].b);
  expect(35, 35, bg, bg, bg);
  expect(28, 28, bg, bg, bg);
  for (int i : {4, 20, 35}) {
    expect(3, i, bg, bg, bg);
    expect(36, i, bg, bg, bg);
    expect(i, 3, bg, bg, bg);
    expect(i, 36, bg, bg, bg);
  }
  // The gouraud rectangle: black at its left edge, red growing to the right, panel around.
  expect(40, 4, 0, 0, 0);
  expect(40, 13, 0, 0, 0);
  expect(39, 4, bg, bg, bg);
  expect(60, 4, bg, bg, bg);
  expect(40, 14, bg, bg, bg);
  int last = -1;
  for (int x = 40; x < 60; ++x) {
    const int r = frame.Pixel(x, 8)[0];
    EXPECT_GT(r, last) << x;
    EXPECT_NEAR(r, 0x60 * (x - 40) / 20, 1) << x;
    last = r;
  }
  // Additive, subtractive (destination - source, clamped), alpha, alpha-tested away.
  expect(40, 20, bg + 0x30, bg + 0x10, bg);
  expect(49, 29, bg + 0x30, bg + 0x10, bg);
  expect(50, 20, bg - 0x10, 0, 0);
  expect(59, 29, bg - 0x10, 0, 0);
  expect(44, 36, 144, 144, 144);
  expect(55, 36, bg, bg, bg);
  expect(60, 25, bg, bg, bg);
  expect(45, 31, bg, bg, bg);
  // The scissored rectangle.
  for (int y : {50, 55}) expect(4, y, 0x7F, 0, 0x7F);
  for (int y : {44, 49, 56, 59}) expect(4, y, bg, bg, bg);
  expect(3, 52, bg, bg, bg);
  expect(36, 52, bg, bg, bg);
  RECT scissor{};
  device->GetScissorRect(&scissor);
  EXPECT_EQ(scissor.bottom, 64);
}

}  // namespace
