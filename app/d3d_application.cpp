/*
 * Turns what the adapter offers into the parameters a device is created with. Enumerate fills
 * m_adapterModes and tests the hardware device, ChooseBestSettings fills both sides of
 * m_d3dSettings, and BuildPresentParamsFromSettings copies the chosen side into m_d3dpp. The steps
 * depend on each other in that order, and m_pD3D must be set before the first. A separate timer
 * measures seconds from construction or the last StartTimer.
 */
#include "app/d3d_application.h"

#include <algorithm>

#include "platform/base/clock.h"

namespace {
std::int64_t Counter() {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}
double Frequency() {
  LARGE_INTEGER f{};
  QueryPerformanceFrequency(&f);
  // The fallback keeps AbsoluteTime from dividing by zero.
  return f.QuadPart > 0 ? static_cast<double>(f.QuadPart) : 1e9;
}
}  // namespace

CD3DApplication::CD3DApplication() { timerStart_ = Counter(); }

void CD3DApplication::StartTimer() { timerStart_ = Counter(); }

double CD3DApplication::AbsoluteTime() const {
  return static_cast<double>(Counter() - timerStart_) / Frequency();
}

HRESULT CD3DApplication::ConfirmDevice(D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }

HRESULT CD3DApplication::Enumerate() {
  if (!m_pD3D || m_pD3D->GetAdapterCount() == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;
  m_adapterModes.clear();
  const UINT count = m_pD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  for (UINT i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(m_pD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode)))
      m_adapterModes.push_back(mode);
  }
  // GameApp::BuildDisplayModeList relies on this order: equal sizes must be neighbours, with the
  // highest refresh rate last.
  std::stable_sort(m_adapterModes.begin(), m_adapterModes.end(),
                   [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                     if (a.Width != b.Width) return a.Width < b.Width;
                     if (a.Height != b.Height) return a.Height < b.Height;
                     return a.RefreshRate < b.RefreshRate;
                   });
  D3DCAPS9 caps{};
  if (FAILED(m_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps))) return D3DAPPERR_NOHARDWAREDEVICE;
  if (FAILED(ConfirmDevice(&caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8)))
    return D3DAPPERR_HALNOTCOMPATIBLE;
  if (FAILED(m_pD3D->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE)))
    return D3DAPPERR_NOWINDOWEDHAL;
  return S_OK;
}

HRESULT CD3DApplication::ChooseBestSettings() {
  D3DDISPLAYMODE desktop{};
  if (FAILED(m_pD3D->GetAdapterDisplayMode(0, &desktop))) return D3DAPPERR_NOCOMPATIBLEDEVICES;
  D3DDeviceSide side;
  side.displayMode = desktop;
  side.backBufferFormat = D3DFMT_X8R8G8B8;
  m_d3dSettings.windowedSide = side;
  m_d3dSettings.fullScreenSide = side;
  m_d3dSettings.windowedWidth = m_dwCreationWidth;
  m_d3dSettings.windowedHeight = m_dwCreationHeight;
  // Decides which side Chosen() returns from here on.
  m_d3dSettings.windowed = !m_bStartFullscreen;
  return S_OK;
}

void CD3DApplication::BuildPresentParamsFromSettings() {
  D3DDeviceSide& side = m_d3dSettings.Chosen();
  // Clearing everything first leaves the refresh rate 0 for a window, as Direct3D 9 requires; only
  // the full-screen branch fills it in.
  m_d3dpp = {};
  m_d3dpp.Windowed = m_d3dSettings.windowed;
  m_d3dpp.BackBufferCount = 1;
  m_d3dpp.MultiSampleType = side.multisampleType;
  m_d3dpp.MultiSampleQuality = side.multisampleQuality;
  // Direct3D 9 allows multisampling only with the discard swap effect.
  m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_d3dpp.EnableAutoDepthStencil = TRUE;
  m_d3dpp.AutoDepthStencilFormat = D3DFMT_D24S8;
  m_d3dpp.hDeviceWindow = m_hWnd;
  if (m_d3dSettings.windowed) {
    m_d3dpp.BackBufferWidth = m_d3dSettings.windowedWidth;
    m_d3dpp.BackBufferHeight = m_d3dSettings.windowedHeight;
    m_d3dpp.BackBufferFormat = side.backBufferFormat;
  } else {
    m_d3dpp.BackBufferWidth = side.displayMode.Width;
    m_d3dpp.BackBufferHeight = side.displayMode.Height;
    m_d3dpp.BackBufferFormat = side.backBufferFormat;
    m_d3dpp.FullScreen_RefreshRateInHz = side.displayMode.RefreshRate;
  }
  m_d3dpp.PresentationInterval =
      m_bVerticalSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
}

// Goes by m_bWindowed, not m_d3dSettings.windowed, so a caller changing modes must update the flag
// first, as GameApp::CreateDevice does.
void CD3DApplication::AdjustWindowForChange() {
  if (!m_hWnd) return;
  if (m_bWindowed) {
    platform::SetWindowFullScreen(m_hWnd, FALSE);
    SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(m_dwWindowStyle));
  } else {
    platform::SetWindowFullScreen(m_hWnd, TRUE);
  }
}
