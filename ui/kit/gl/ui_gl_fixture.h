// The UI's display tests: the OpenGL device as the global device, the texture registry on it
// (initialised after the device, since the executor draws on the registry's device), the
// vertex declarations, and one packet list in the game address space that the test fills and
// then executes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/app_view.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace ui_gl {

struct Rgb {
  int r, g, b;
};

// A colour as an A8R8G8B8 texel or clear colour.
inline std::uint32_t Argb(Rgb c, std::uint32_t alpha = 0xFF) {
  return alpha << 24 | static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

// Two colours alike within 6 in every channel.
inline bool Same(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}

// The game's screen, for tests that draw whole screens into a target of their own.
inline constexpr int kScreenW = 640, kScreenH = 448;

class UiGlTest : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    ASSERT_EQ(heap.Create(4u << 20, 0), 1);
    ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                     &heap.pool),
              1);
    listMemory = static_cast<std::uint8_t*>(AllocGameSpace(kListBytes, 16));
    ASSERT_NE(listMemory, nullptr);
    InitPacketList(&list, GameAddress(listMemory), kListBytes);
  }
  void TearDown() override {
    if (device) device->SetTexture(0, nullptr);
    g_TextureRegistry.Shutdown();
    if (device) ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    if (listMemory) ReleaseGameSpace(listMemory, kListBytes);
    GlDeviceTest::TearDown();
  }

  // What a screen starts on: the 2D scale, the game heaps, the packet buffers and a fresh list.
  void StartScreen(float scale) {
    view.scale2dX = view.scale2dY = scale;
    PublishAppView(&view);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ASSERT_TRUE(InitPacketBuffers());
    ResetPacketList(CurrentPacketList());
  }

  // A managed A8R8G8B8 texture whose texel (x, y) is colour(x, y) with alpha `alpha`.
  template <class F>
  IDirect3DTexture9* PaintedTexture(UINT width, UINT height, F colour, std::uint32_t alpha = 0xFF) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(
        device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
        D3D_OK);
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x) {
        const Rgb c = colour(static_cast<int>(x), static_cast<int>(y));
        const std::uint32_t argb =
            alpha << 24 | static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &argb, 4);
      }
    t->UnlockRect(0);
    return t;
  }

  // Clears to `background`, executes the list (closed here) and reads the frame back.
  platform::Image Execute(Rgb background) { return Execute(&list, background); }
  platform::Image Execute(PacketList* chain, Rgb background) {
    TerminatePacketList(chain);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                  0xFF000000u | static_cast<std::uint32_t>(background.r << 16 | background.g << 8 |
                                                           background.b),
                  1.0f, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    ExecutePacketChain(GetGsPathContext(1), chain->start);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return Frame();
  }

  // Runs `draw` on a w x h render target with a depth buffer, its viewport set, and reads the
  // target back; the device's own targets are bound again after.
  template <class Draw>
  platform::Image DrawIntoTarget(int w, int h, Draw draw) {
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9 *colour = nullptr, *depth = nullptr, *savedColour = nullptr,
                      *savedDepth = nullptr;
    platform::Image image;
    EXPECT_EQ(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    if (!target) return image;
    target->GetSurfaceLevel(0, &colour);
    EXPECT_EQ(device->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                &depth, nullptr),
              D3D_OK);
    device->GetRenderTarget(0, &savedColour);
    device->GetDepthStencilSurface(&savedDepth);
    device->SetRenderTarget(0, colour);
    device->SetDepthStencilSurface(depth);
    D3DVIEWPORT9 vp{0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
    device->SetViewport(&vp);
    draw();
    EXPECT_TRUE(gl->ReadSurface(colour, &image));
    device->SetRenderTarget(0, savedColour);
    device->SetDepthStencilSurface(savedDepth);
    for (IUnknown* u : {static_cast<IUnknown*>(savedColour), static_cast<IUnknown*>(savedDepth),
                        static_cast<IUnknown*>(depth), static_cast<IUnknown*>(colour),
                        static_cast<IUnknown*>(target)})
      if (u) u->Release();
    return image;
  }

  static constexpr std::uint32_t kListBytes = 64 * 1024;
  HeapArena heap;
  std::uint8_t* listMemory = nullptr;
  PacketList list{};
  AppView view;  // published by StartScreen
};

inline Rgb PixelOf(const platform::Image& frame, int x, int y) {
  const std::uint8_t* p = frame.Pixel(x, y);
  return {p[0], p[1], p[2]};
}

#define EXPECT_PIXEL_NEAR(frame, x, y, R, G, B, tolerance)                   \
  do {                                                                       \
    const ui_gl::Rgb px_ = ui_gl::PixelOf(frame, x, y);                      \
    EXPECT_NEAR(px_.r, (R), tolerance) << "red at " << (x) << ", " << (y);   \
    EXPECT_NEAR(px_.g, (G), tolerance) << "green at " << (x) << ", " << (y); \
    EXPECT_NEAR(px_.b, (B), tolerance) << "blue at " << (x) << ", " << (y);  \
  } while (0)

// Pixel (x, y) of `frame` is colour c, as Same takes it.
#define EXPECT_COLOUR(frame, x, y, c) EXPECT_PIXEL_NEAR(frame, x, y, (c).r, (c).g, (c).b, 6)

}  // namespace ui_gl
