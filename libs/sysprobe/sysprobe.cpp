#include "libs/sysprobe/sysprobe.h"

#include <cstring>

#include "platform/base/win32.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/window.h"

namespace {

constexpr char kProbeClass[] = "sysprobe";

LRESULT ProbeWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return DefWindowProc(hwnd, msg, w, l);
}

// The device that tells the texture memory, made for a small hidden window that is gone
// again when this returns; null when either cannot be made.
IDirect3DDevice9* CreateProbeDevice(IDirect3D9* d3d) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ProbeWindowProc;
  wc.lpszClassName = kProbeClass;
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, kProbeClass, "name", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                             100, 100, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.MultiSampleQuality = 0;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = hwnd;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  IDirect3DDevice9* device = nullptr;
  HRESULT hr =
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
  DestroyWindow(hwnd);
  UnregisterClass(kProbeClass, nullptr);
  return FAILED(hr) ? nullptr : device;
}

}  // namespace

extern "C" bool GetSystemData(SystemData* data) {
  if (!data) return false;
  std::memset(data, 0, sizeof(*data));
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);
  data->physicalMemoryMb =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(status.dwTotalPhys) >> 20);

  // The device the game itself would draw with. Without a display it cannot be made, and the
  // headless device would only report its own defaults.
  if (!platform::UseOpenGLDevice()) return false;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return false;
  D3DCAPS9 caps{};
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  IDirect3DDevice9* device = CreateProbeDevice(d3d);
  if (!device) {
    d3d->Release();
    return false;
  }
  data->textureMemoryMb = device->GetAvailableTextureMem() >> 20;
  device->Release();
  data->vertexShaderMajor = (caps.VertexShaderVersion >> 8) & 0xFF;
  data->vertexShaderMinor = caps.VertexShaderVersion & 0xFF;
  data->pixelShaderMajor = (caps.PixelShaderVersion >> 8) & 0xFF;
  data->pixelShaderMinor = caps.PixelShaderVersion & 0xFF;
  d3d->Release();
  return true;
}
