// The display-mode list, the initial and changed display modes, and the gamma ramp.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/game_app.h"
#include "audio/movie_background.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/flow/hud/battle_message_window.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_registry.h"
#include "effects/core/screen_fade.h"
#include "render/model_roster.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "render/weapon_trails.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

// Needs the modes from Enumerate and an existing view_.graphicsSettings, which ApplyDisplayMode
// uses unchecked. BuildDisplayModeList leaves a valid index and at least one entry, so the lookup
// here cannot miss.
HRESULT GameApp::ChooseInitialD3DSettings() {
  HRESULT hr = ChooseBestSettings();
  if (FAILED(hr)) return hr;
  BuildDisplayModeList();
  ApplyDisplayMode((*view_.displayModes)[static_cast<std::size_t>(view_.displayModeIndex)],
                   !m_bStartFullscreen);
  return S_OK;
}

// Rebuilds the list with one entry per size and sets displayModeIndex to the entry matching the
// current back buffer, or to the first entry if none does.
void GameApp::BuildDisplayModeList() {
  delete view_.displayModes;
  view_.displayModes = new std::vector<DisplayModeEntry>;
  view_.displayModeIndex = -1;
  auto add = [this](const D3DDISPLAYMODE& m) {
    DisplayModeEntry e{};
    std::snprintf(e.text, sizeof e.text, "%dｘ%d", static_cast<int>(m.Width),
                  static_cast<int>(m.Height));
    e.width = m.Width;
    e.height = m.Height;
    e.refreshRate = m.RefreshRate;
    if (static_cast<std::int32_t>(m.Width) == view_.backBufferWidth &&
        static_cast<std::int32_t>(m.Height) == view_.backBufferHeight)
      view_.displayModeIndex = static_cast<std::int32_t>(view_.displayModes->size());
    view_.displayModes->push_back(e);
  };
  const D3DDISPLAYMODE* previous = nullptr;
  for (const D3DDISPLAYMODE& m : m_adapterModes) {
    if (m.Format != D3DFMT_X8R8G8B8 || m.Width < 640 || m.Height < 480) continue;
    // Only 4:3 and 5:4 pass. 1024x768 gives 3072 on both sides of the first test and 1280x1024
    // gives 5120 on both sides of the second, while 1920x1080 fails both.
    if (m.Width * 3 != m.Height * 4 && m.Width * 4 != m.Height * 5) continue;
    // A size is added when the next one begins, which keeps its last and so highest rate. From
    // 1024x768 at 60 and 75 Hz, then 1280x1024 at 60, the 75 Hz mode is added on reaching
    // 1280x1024, and the last size after the loop.
    if (previous && (previous->Width != m.Width || previous->Height != m.Height)) add(*previous);
    previous = &m;
  }
  if (previous) add(*previous);
  if (view_.displayModes->empty()) {
    // An adapter without a listed mode keeps the current size as its only entry.
    D3DDISPLAYMODE current{static_cast<UINT>(view_.backBufferWidth),
                           static_cast<UINT>(view_.backBufferHeight), 0, D3DFMT_X8R8G8B8};
    add(current);
  }
  // The current size is not on offer, so the first entry replaces it in the screen scale, the
  // saved settings and the creation size alike.
  if (view_.displayModeIndex < 0) {
    view_.displayModeIndex = 0;
    const DisplayModeEntry& e = (*view_.displayModes)[0];
    ComputeScreenScale(static_cast<std::int32_t>(e.width), static_cast<std::int32_t>(e.height));
    if (view_.graphicsSettings) {
      view_.graphicsSettings->width = e.width;
      view_.graphicsSettings->height = e.height;
    }
    m_dwCreationWidth = e.width;
    m_dwCreationHeight = e.height;
  }
}

// Writes the mode into the chosen side of m_d3dSettings only; nothing changes on screen until a
// device is created from it.
void GameApp::ApplyDisplayMode(const DisplayModeEntry& mode, bool windowed) {
  // Must come first, because Chosen() picks the side by this flag.
  m_d3dSettings.windowed = windowed;
  D3DDeviceSide& side = m_d3dSettings.Chosen();
  side.displayMode.Width = mode.width;
  side.displayMode.Height = mode.height;
  // Zero asks Direct3D for the default rate, so the rate kept in the list entry is not used here.
  side.displayMode.RefreshRate = 0;
  if (side.displayMode.Format == D3DFMT_UNKNOWN) side.displayMode.Format = D3DFMT_X8R8G8B8;
  if (windowed) {
    m_d3dSettings.windowedWidth = mode.width;
    m_d3dSettings.windowedHeight = mode.height;
  }
  DWORD count = 1;
  // A reference into the saved settings: if the adapter refuses the sample type, the zero below
  // lands there too.
  std::uint32_t& antiAlias = view_.graphicsSettings->multisample;
  if (FAILED(m_pD3D->CheckDeviceMultiSampleType(
          side.adapter, D3DDEVTYPE_HAL, side.backBufferFormat, windowed,
          static_cast<D3DMULTISAMPLE_TYPE>(antiAlias), &count))) {
    antiAlias = 0;
    count = 1;
  }
  side.multisampleType = static_cast<D3DMULTISAMPLE_TYPE>(antiAlias);
  // count is the number of quality levels, numbered from 0, so 4 levels give quality 3.
  side.multisampleQuality = count > 0 ? count - 1 : 0;
}

// Switches by destroying the device and creating a new one, with everything built on it released
// before and loaded again after. mode is a copy, so an unlisted size can be replaced by the first
// entry.
HRESULT GameApp::ChangeDisplayMode(DisplayModeEntry mode) {
  bool found = false;
  for (std::size_t i = 0; view_.displayModes && i < view_.displayModes->size(); ++i) {
    if ((*view_.displayModes)[i].width == mode.width &&
        (*view_.displayModes)[i].height == mode.height) {
      view_.displayModeIndex = static_cast<std::int32_t>(i);
      found = true;
      break;
    }
  }
  if (!found && view_.displayModes && !view_.displayModes->empty()) {
    view_.displayModeIndex = 0;
    mode = (*view_.displayModes)[0];
  }
  m_bVerticalSync = view_.graphicsSettings->vsync != 0;
  const bool wantWindowed = view_.graphicsSettings->windowed != 0;
  ApplyDisplayMode(mode, wantWindowed);

  // These hold objects of the old device, so they go while it still exists.
  CloseMovieBackground();
  ReleaseWeaponTrails();
  FreeProjectileResources();
  FreeFieldItemModels();
  ShutdownWeaponSet();
  ShutdownBattleModelSystem();
  ReleaseScreenFadeTextures();
  ReleaseUiTextureSets();
  ShutdownTextureRegistry();
  ReleaseTextureBanks();
  ReleaseVertexDeclarations(m_pd3dDevice);
  ReleaseModelShaderSet();
  ReleaseShaderLibrary();

  // Read now because CreateDevice overwrites m_bWindowed.
  const bool wasFullScreen = !m_bWindowed;
  ReleaseDevice();
  ComputeScreenScale(static_cast<std::int32_t>(mode.width), static_cast<std::int32_t>(mode.height));
  HRESULT hr = CreateDevice();
  if (FAILED(hr)) {
    // CreateDevice has already released its device. Coming from full screen, the window is put
    // back to its stored bounds and the settings to windowed, so the display is not left covered.
    if (wasFullScreen) {
      m_bWindowed = true;
      m_d3dSettings.windowed = true;
      view_.graphicsSettings->windowed = 1;
      AdjustWindowForChange();
      SetWindowPos(m_hWnd, HWND_NOTOPMOST, m_rcWindowBounds.left, m_rcWindowBounds.top,
                   m_rcWindowBounds.right - m_rcWindowBounds.left,
                   m_rcWindowBounds.bottom - m_rcWindowBounds.top, SWP_SHOWWINDOW);
    }
    return ShowErrorMessage(hr == D3DERR_OUTOFVIDEOMEMORY ? hr : D3DAPPERR_RESETFAILED, 1);
  }
  // Size and window mode are saved only now that the device exists.
  view_.graphicsSettings->windowed = m_bWindowed ? 1 : 0;
  view_.graphicsSettings->width = mode.width;
  view_.graphicsSettings->height = mode.height;
  SetGlobalDevice(m_pd3dDevice);
  if (!CreateModelShaderSet()) return 0;
  // Limited to what the new device supports and written back: a setting of 16 on a device with a
  // maximum of 8 becomes 8.
  const std::uint32_t anisotropy =
      std::min<std::uint32_t>(view_.graphicsSettings->anisotropy, m_d3dCaps.MaxAnisotropy);
  view_.graphicsSettings->anisotropy = anisotropy;
  // A new device starts with default sampler states, so this has to be set again.
  for (DWORD s = 0; s < 2; ++s) m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, anisotropy);
  CreateShaderLibrary();
  InitTextureRegistry();
  CreateVertexDeclarations(m_pd3dDevice);
  LoadUiTextureSets();
  InitFontGlyphs();
  InitViewEnvironments();
  InitScreenFade();
  InitBattleModelSystem();
  InitWeaponSet();
  LoadFieldItemModels();
  LoadProjectileResources();
  InitWeaponTrails();
  InitMessageWindowTextures();
  if (m_bWindowed) {
    // AdjustWindowRect adds the frame to the wanted client area, so that the client area, not the
    // whole window, gets the mode's size.
    RECT rc{0, 0, static_cast<LONG>(mode.width), static_cast<LONG>(mode.height)};
    AdjustWindowRect(&rc, m_dwWindowStyle, FALSE);
    SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    // With this size recorded, a later HandleSizeChange finds no difference and skips the reset.
    GetClientRect(m_hWnd, &m_rcWindowClient);
  }
  return hr;
}

// Turns the step into an exponent, above 1 for positive steps, which darkens the middle tones, and
// below 1 for negative ones. Step 8 gives 1.5 and takes entry 128 to about 23300; step -8 gives
// 1/1.5 and about 41400. Step 0 is a straight line, and black and white stay fixed at every step.
void GameApp::ApplyGammaLevel(std::int8_t step) {
  const double e = step >= 0 ? 1.0 + step / 16.0 : 1.0 / (1.0 - step / 16.0);
  D3DGAMMARAMP ramp{};
  for (int i = 0; i < 256; ++i) {
    const WORD v = static_cast<WORD>(std::pow(i / 255.0, e) * 65535.0);
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
  }
  if (m_pd3dDevice) m_pd3dDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  // The display applies it where the system allows, whichever device draws.
  if (m_hWnd) platform::SetWindowGammaRamp(m_hWnd, ramp.red, ramp.green, ramp.blue);
}
