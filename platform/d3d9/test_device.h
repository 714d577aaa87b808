// A state device for tests: windowed 640x480 with a D24S8 depth buffer.
#pragma once
#include <gtest/gtest.h>

#include "platform/d3d9/state_device.h"

namespace platform::d3d9::testing {

// Members follow the order Direct3D expects for kScreenFvf: position with rhw, diffuse colour,
// then one texture coordinate pair. The struct and the FVF must change together; DrawQuad passes
// sizeof(ScreenVertex), 28 bytes, as the stride.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
inline constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline D3DPRESENT_PARAMETERS WindowedParams(UINT w = 640, UINT h = 480) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = w;
  p.BackBufferHeight = h;
  p.BackBufferFormat = D3DFMT_UNKNOWN;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  return p;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Create(); }
  // Runs even when SetUp failed, hence the null checks. The device goes before the Direct3D
  // object, and its Release must return 0, so a test has to release whatever it created first.
  void TearDown() override {
    if (device) {
      EXPECT_EQ(device->Release(), 0u) << "a test leaked a device object";
    }
    if (d3d) d3d->Release();
    ResetStateAdapterConfig();
  }
  void Create() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p = WindowedParams();
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p, &dev),
        D3D_OK);
    device = dev;
    // An unchecked downcast to the same object; it takes no reference of its own.
    state = static_cast<StateDevice*>(dev);
  }
  // The caller must have set kScreenFvf; only the vertices are supplied here.
  HRESULT DrawQuad(float x = 0) {
    ScreenVertex v[4] = {{x, 0, 0.5f, 2, 0xFF0000FF, 0, 0},
                         {x + 10, 0, 0.5f, 2, 0xFF00FF00, 1, 0},
                         {x + 10, 10, 0.5f, 2, 0xFFFF0000, 1, 1},
                         {x, 10, 0.5f, 2, 0x80FFFFFF, 0, 1}};
    return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ScreenVertex));
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  StateDevice* state = nullptr;
};

}  // namespace platform::d3d9::testing
