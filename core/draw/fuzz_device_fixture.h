// The device of the fuzz targets and benchmarks: a 64 x 64 windowed device of the platform's
// default adapter, made the global device. A process that cannot make one ends at once.
#pragma once
#include <cstdlib>

#include "core/app_view.h"
#include "platform/d3d9/d3d9.h"

enum class FuzzDepthBuffer { kNone, kD24S8 };

inline IDirect3DDevice9* CreateFuzzDevice(FuzzDepthBuffer depth = FuzzDepthBuffer::kNone) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 64;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  if (depth == FuzzDepthBuffer::kD24S8) {
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
  }
  IDirect3DDevice9* device = nullptr;
  if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                                &device) != D3D_OK)
    std::abort();
  SetGlobalDevice(device);
  return device;
}
