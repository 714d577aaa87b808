// The application framework under the game object: the window, the Direct3D object and
// device, the adapter's modes and the chosen device settings, and the flags the game reads.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"

enum class VertexProcessing : std::uint32_t { Software, Mixed, Hardware, PureHardware };

// One side (full screen or windowed) of the chosen device settings.
struct D3DDeviceSide {
  UINT adapter = 0;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  D3DDISPLAYMODE displayMode{};
  D3DFORMAT backBufferFormat = D3DFMT_X8R8G8B8;
  VertexProcessing vertexProcessing = VertexProcessing::Hardware;
  D3DMULTISAMPLE_TYPE multisampleType = D3DMULTISAMPLE_NONE;
  DWORD multisampleQuality = 0;
  // The reference device of a machine without hardware draws nothing.
  bool drawsNothing = false;
};

struct D3DSettings {
  bool windowed = true;
  D3DDeviceSide windowedSide;
  D3DDeviceSide fullScreenSide;
  UINT windowedWidth = 0, windowedHeight = 0;
  D3DDeviceSide& Chosen() { return windowed ? windowedSide : fullScreenSide; }
};

class CD3DApplication {
 public:
  CD3DApplication();
  virtual ~CD3DApplication() = default;

  // --- framework services
  // Reads the adapter's modes (X8R8G8B8, sorted by size then rate) and checks that a HAL
  // device exists; a failing device confirmation is skipped.
  HRESULT Enumerate();
  // Best windowed (desktop format) and full-screen (desktop size) settings.
  HRESULT ChooseBestSettings();
  // The presentation parameters of the chosen settings.
  void BuildPresentParamsFromSettings();
  // Fits the window to the settings: full screen covers the display, windowed keeps the
  // stored window rectangle's style.
  virtual void AdjustWindowForChange();
  virtual HRESULT ConfirmDevice(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format);
  virtual HRESULT FrameMove() { return 0; }
  virtual void Pause(bool) {}
  double AbsoluteTime() const;  // seconds of the framework timer
  void StartTimer();

  // --- framework state the game reads and sets
  HWND m_hWnd = nullptr;
  HWND m_hWndFocus = nullptr;
  IDirect3D9* m_pD3D = nullptr;
  IDirect3DDevice9* m_pd3dDevice = nullptr;
  D3DCAPS9 m_d3dCaps{};
  D3DPRESENT_PARAMETERS m_d3dpp{};
  IDirect3DSurface9* m_pBackBuffer = nullptr;
  D3DSURFACE_DESC m_d3dsdBackBuffer{};
  RECT m_rcWindowBounds{}, m_rcWindowClient{};
  DWORD m_dwWindowStyle = 0;
  D3DSettings m_d3dSettings;
  std::vector<D3DDISPLAYMODE> m_adapterModes;
  bool m_bWindowed = true;
  bool m_bActive = true;
  bool m_bDeviceLost = false;
  bool m_bMinimized = false;
  bool m_bMaximized = false;
  bool m_bIgnoreSizeChange = false;
  bool m_bDeviceObjectsInited = false;
  bool m_bDeviceObjectsRestored = false;
  bool m_bClipCursorWhenFullscreen = false;
  bool m_bShowCursorWhenFullscreen = false;
  bool m_bClosing = false;
  bool m_bStartFullscreen = false;
  bool m_bVerticalSync = false;
  const char* m_strWindowTitle = "";
  DWORD m_dwCreationWidth = 0, m_dwCreationHeight = 0;
  float m_fFPS = 0.0f;
  char m_strStatus[501] = {};

 private:
  std::int64_t timerStart_ = 0;
};
