// An OpenGL device on a small window, with helpers to draw screen quads and read pixels.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/d3d9/test_device.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/window.h"

namespace gltest {

using platform::d3d9::testing::kScreenFvf;
using platform::d3d9::testing::ScreenVertex;

inline constexpr UINT kW = 64, kH = 64;

struct Rgba {
  int r, g, b, a;
};

class GlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::UseOpenGLDevice()) << "needs a display (run under xvfb-run)";
    static bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = "gl device test";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // Tests run in parallel on one screen: each process takes its own place, right of where
    // the window tests look at the screen, so a test that looks sees its own window.
    int cell = static_cast<int>(getpid() % 168);
    hwnd = CreateWindow("gl device test", "device", WS_VISIBLE | WS_CAPTION, 400 + cell % 12 * 70,
                        cell / 12 * 72, kW, kH, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    CreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING);
  }
  // Lets go of the programs, stream, indices and the first two textures a draw bound.
  void UnbindDrawState() {
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    for (DWORD s = 0; s < 2; ++s) device->SetTexture(s, nullptr);
  }
  void CreateDevice(DWORD behavior) {
    D3DPRESENT_PARAMETERS p = platform::d3d9::testing::WindowedParams(kW, kH);
    p.hDeviceWindow = hwnd;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* d = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, behavior, &p, &d), D3D_OK);
    device = d;
    gl = dynamic_cast<platform::d3d9_gl::GlDevice*>(d);
    ASSERT_NE(gl, nullptr) << "Direct3DCreate9 gave the state device";
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(device->Release(), 0u) << "a test leaked a device object";
    }
    if (d3d) d3d->Release();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    platform::SetDeviceFactory(nullptr);
  }

  // A screen-space rectangle as two triangles, colour per vertex, texture 0..1 across.
  HRESULT Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f, float u1 = 1,
               float v1 = 1) {
    ScreenVertex v[6] = {{x0, y0, z, 1, color, 0, 0},   {x1, y0, z, 1, color, u1, 0},
                         {x0, y1, z, 1, color, 0, v1},  {x1, y0, z, 1, color, u1, 0},
                         {x1, y1, z, 1, color, u1, v1}, {x0, y1, z, 1, color, 0, v1}};
    device->SetFVF(kScreenFvf);
    return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex));
  }
  // Pixel rectangle [x0, x1) x [y0, y1) in Direct3D's pixel convention.
  HRESULT PixelRect(int x0, int y0, int x1, int y1, D3DCOLOR color, float z = 0.5f) {
    return Quad(x0 - 0.5f, y0 - 0.5f, x1 - 0.5f, y1 - 0.5f, color, z);
  }
  HRESULT Fill(D3DCOLOR color, float z = 0.5f) { return PixelRect(0, 0, kW, kH, color, z); }

  platform::Image Frame() {
    platform::Image image;
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    EXPECT_TRUE(gl->ReadSurface(bb, &image));
    bb->Release();
    return image;
  }
  Rgba At(int x, int y) {
    platform::Image f = Frame();
    const std::uint8_t* p = f.Pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
  }

  // A texture of one level filled with one texel value of `bytes` bytes (or a raw block).
  IDirect3DTexture9* SolidTexture(D3DFORMAT format, const std::vector<std::uint8_t>& texel,
                                  UINT size = 4, UINT levels = 1) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    for (UINT l = 0; l < levels; ++l) FillLevel(t, l, texel);
    return t;
  }
  static void FillLevel(IDirect3DTexture9* t, UINT level, const std::vector<std::uint8_t>& texel) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), D3D_OK);
    D3DSURFACE_DESC d;
    t->GetLevelDesc(level, &d);
    bool blocks = d.Format == D3DFMT_DXT1 || d.Format == D3DFMT_DXT5;
    UINT rows = blocks ? (d.Height + 3) / 4 : d.Height;
    for (UINT y = 0; y < rows; ++y) {
      auto* row = static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch;
      for (UINT x = 0; x + texel.size() <= static_cast<UINT>(lr.Pitch);
           x += static_cast<UINT>(texel.size()))
        std::memcpy(row + x, texel.data(), texel.size());
    }
    ASSERT_EQ(t->UnlockRect(level), D3D_OK);
  }

  HWND hwnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  platform::d3d9_gl::GlDevice* gl = nullptr;
};

#define EXPECT_RGB(px, R, G, B) \
  do {                          \
    gltest::Rgba c_ = (px);     \
    EXPECT_NEAR(c_.r, (R), 2);  \
    EXPECT_NEAR(c_.g, (G), 2);  \
    EXPECT_NEAR(c_.b, (B), 2);  \
  } while (0)

}  // namespace gltest
