// The device's life: creation, loss and reset with every subsystem's device objects released
// and re-created, release, and the reset that follows a change of the window's size.
#include "app/game_app.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/state/battle_session.h"
#include "core/draw/billboards.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/input_devices.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/lens_flare.h"
#include "render/screen_copy.h"
#include "render/weapon_trails.h"
#include "scene/scene_renderer.h"
#include "scene/soft_body_drawing.h"
#include "screens/pause_screen.h"

// Creates the device, then runs InitDeviceObjects and RestoreDeviceObjects; S_OK comes back only
// when all three succeed. Every failure falls through to the end, where ReleaseDevice undoes what
// the two object flags still mark as made, an error is shown and the failing code is returned.
HRESULT GameApp::CreateDevice() {
  // AdjustWindowForChange reads this flag, so it has to be set first.
  m_bWindowed = m_d3dSettings.windowed;
  AdjustWindowForChange();
  BuildPresentParamsFromSettings();
  D3DDeviceSide& side = m_d3dSettings.Chosen();
  if (side.drawsNothing) ShowErrorMessage(D3DAPPERR_NULLREFDEVICE, 0);
  DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  if (side.vertexProcessing == VertexProcessing::Software)
    behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if (side.vertexProcessing == VertexProcessing::Mixed) behavior = D3DCREATE_MIXED_VERTEXPROCESSING;
  behavior |= D3DCREATE_MULTITHREADED;
  HRESULT hr = m_pD3D->CreateDevice(side.adapter, side.deviceType, m_hWndFocus, behavior, &m_d3dpp,
                                    &m_pd3dDevice);
  if (SUCCEEDED(hr)) {
    if (m_bWindowed) {
      SetWindowPos(m_hWnd, HWND_NOTOPMOST, m_rcWindowBounds.left, m_rcWindowBounds.top,
                   m_rcWindowBounds.right - m_rcWindowBounds.left,
                   m_rcWindowBounds.bottom - m_rcWindowBounds.top, SWP_SHOWWINDOW);
    }
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    // RestoreDeviceObjects takes its texture format and sizes from this description and sets
    // m_pBackBuffer as render target, so both must be filled before it runs.
    m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_pBackBuffer);
    if (m_pBackBuffer) m_pBackBuffer->GetDesc(&m_d3dsdBackBuffer);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                        0xFF000000, 1.0f, 0);
    if (!m_bWindowed && m_bClipCursorWhenFullscreen) ClipCursor(&m_rcWindowBounds);
    m_bDeviceObjectsInited = true;
    hr = InitDeviceObjects();
    if (FAILED(hr)) {
      // Cleaned up here with the flag cleared, so that ReleaseDevice does not delete the objects a
      // second time.
      DeleteDeviceObjects();
      m_bDeviceObjectsInited = false;
    } else {
      m_bDeviceObjectsRestored = true;
      hr = RestoreDeviceObjects();
      if (FAILED(hr)) {
        // Only the restored half is undone here. m_bDeviceObjectsInited stays true, which leaves
        // the other half to ReleaseDevice.
        InvalidateDeviceObjects();
        m_bDeviceObjectsRestored = false;
      } else {
        return S_OK;
      }
    }
  }
  ReleaseDevice();
  ShowErrorMessage(D3DAPPERR_NODIRECT3D, 1);
  return hr;
}

// Resets the existing device with the current m_d3dpp, which callers change beforehand.
// m_bDeviceObjectsRestored is true again only after full success; after a failure it stays false,
// so another attempt goes straight to Reset without invalidating twice.
HRESULT GameApp::ResetDevice() {
  if (m_bDeviceObjectsRestored) {
    m_bDeviceObjectsRestored = false;
    InvalidateDeviceObjects();
  }
  // Direct3D 9 refuses a reset while default-pool resources or extra references to the back buffer
  // are held, hence the invalidation above.
  HRESULT hr = m_pd3dDevice->Reset(&m_d3dpp);
  if (FAILED(hr)) return hr;
  if (m_pBackBuffer) m_pBackBuffer->Release();
  m_pBackBuffer = nullptr;
  // The old back buffer does not outlive the reset, so surface and description are fetched anew
  // before RestoreDeviceObjects uses them.
  m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_pBackBuffer);
  if (m_pBackBuffer) m_pBackBuffer->GetDesc(&m_d3dsdBackBuffer);
  if (!m_bWindowed && m_bClipCursorWhenFullscreen) ClipCursor(&m_rcWindowBounds);
  hr = RestoreDeviceObjects();
  if (FAILED(hr)) {
    InvalidateDeviceObjects();
    return hr;
  }
  m_bDeviceObjectsRestored = true;
  return S_OK;
}

// Takes things down in the reverse of CreateDevice: restored objects, then initialised ones, then
// the device. Each flag is cleared before its step, and without a device the call does nothing, so
// it may be repeated.
void GameApp::ReleaseDevice() {
  if (!m_pd3dDevice) return;
  if (m_bDeviceObjectsRestored) {
    m_bDeviceObjectsRestored = false;
    InvalidateDeviceObjects();
  }
  if (m_bDeviceObjectsInited) {
    m_bDeviceObjectsInited = false;
    DeleteDeviceObjects();
  }
  ReleaseLoadingScreen();
  ReleaseExitPicture();
  // Needs the device pointer, so it comes before the device is released.
  ReleaseVertexDeclarations(m_pd3dDevice);
  if (m_pBackBuffer) m_pBackBuffer->Release();
  m_pBackBuffer = nullptr;
  m_pd3dDevice->Release();
  m_pd3dDevice = nullptr;
  SetGlobalDevice(nullptr);
}

// Lets go of what would block a reset and notes in restore which optional objects existed, so that
// RestoreDeviceObjects makes only those again. Requests are raised here but not cleared, so one
// that a failed restore never reached is still there for the next attempt.
HRESULT GameApp::InvalidateDeviceObjects() {
  ReleaseWeaponTrailBuffer();
  ReleaseSoftBodyStripBuffers();
  if (HasCapturedFrame()) {
    ReleaseCapturedFrame();
    restore.capturedFrame = 1;
  }
  if (HasFlareOcclusionQueries()) {
    ReleaseFlareOcclusionQueries();
    restore.lensFlare = 1;
  }
  if (HasEffectVertexBuffers()) {
    ReleaseEffectVertexBuffers();
    restore.effectBuffers = 1;
  }
  if (HasParticleStripVertexBuffer()) {
    ReleaseParticleStripVertexBuffer();
    restore.particleStrip = 1;
  }
  if (HasBillboardBuffer()) {
    ReleaseBillboardBuffer();
    restore.billboards = 1;
  }
  if (font) font->OnLostDevice();
  if (HasSceneCaptureTexture()) {
    ReleaseSceneCaptureTexture();
    restore.sceneCapture = 1;
  }
  if (AreRenderTargetsCreated()) {
    ReleaseRenderTargets();
    restore.renderTargets = 1;
  }
  // Noted before ShutdownInput; RestoreDeviceObjects applies it once InitInput has run.
  if (GetKeyboardCooperation()) restore.keyboardNonExclusive = 1;
  if (screenCopySurface) screenCopySurface->Release();
  if (screenCopyTexture) screenCopyTexture->Release();
  if (m_pBackBuffer) m_pBackBuffer->Release();
  screenCopySurface = nullptr;
  screenCopyTexture = nullptr;
  m_pBackBuffer = nullptr;
  ReleaseScreenCopyTexture();
  ShutdownInput();
  return S_OK;
}

// Makes the size-dependent and default-pool objects again after a creation or reset. It stops at
// the first checked failure and leaves the cleanup to the caller, which runs
// InvalidateDeviceObjects.
HRESULT GameApp::RestoreDeviceObjects() {
  IDirect3DDevice9* d = m_pd3dDevice;
  CreateScreenCopyTexture(d, m_d3dsdBackBuffer.Format, m_d3dsdBackBuffer.Width,
                          m_d3dsdBackBuffer.Height);
  d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  HRESULT hr =
      d->CreateTexture(640, view_.assetQuality ? 728 : 496, 1, D3DUSAGE_RENDERTARGET,
                       m_d3dsdBackBuffer.Format, D3DPOOL_DEFAULT, &screenCopyTexture, nullptr);
  if (FAILED(hr)) return hr;
  hr = screenCopyTexture->GetSurfaceLevel(0, &screenCopySurface);
  if (FAILED(hr)) return hr;
  hr = d->SetRenderTarget(0, screenCopySurface);
  if (FAILED(hr)) return hr;
  IDirect3DSurface9* depth = nullptr;
  hr = d->GetDepthStencilSurface(&depth);
  if (FAILED(hr)) return hr;
  // Direct3D 9 wants a depth surface at least as large as the render target and of the same
  // multisampling. The back buffer's depth surface need not fit this texture, so it is detached
  // while the colour is cleared.
  d->SetDepthStencilSurface(nullptr);
  hr = d->Clear(0, nullptr, D3DCLEAR_TARGET, clearColour, 1.0f, 0);
  d->SetDepthStencilSurface(depth);
  // GetDepthStencilSurface added a reference, which would otherwise block the next reset. The
  // result of the clear is tested only after the surface is back in place.
  depth->Release();
  if (FAILED(hr)) return hr;
  RestoreBackBufferTarget();
  D3DVIEWPORT9 viewport{};
  d->GetViewport(&viewport);
  d->SetViewport(&viewport);
  if (font) font->OnResetDevice();

  // Each request is dropped once served, so an object released on purpose later is not brought
  // back by the next reset.
  if (restore.lensFlare) {
    InitStageLensFlare();
    restore.lensFlare = 0;
  }
  if (restore.capturedFrame) {
    RestoreCapturedFrame();
    restore.capturedFrame = 0;
  }
  if (restore.effectBuffers) {
    CreateEffectVertexBuffers();
    restore.effectBuffers = 0;
  }
  if (restore.particleStrip) {
    CreateParticleStripVertexBuffer();
    restore.particleStrip = 0;
  }
  if (restore.billboards) {
    CreateBillboardBuffer();
    restore.billboards = 0;
  }
  CreateWeaponTrailBuffer();
  RestoreSoftBodyStripBuffers();
  if (restore.sceneCapture) {
    CreateSceneCaptureTexture();
    restore.sceneCapture = 0;
  }
  if (restore.renderTargets) {
    CreateRenderTargets(view_.graphicsSettings ? view_.graphicsSettings->shadowDetail : 0,
                        g_BattleFlags & BATTLE_SPLIT_SCREEN);
    restore.renderTargets = 0;
  }
  // Counterpart of the ShutdownInput in InvalidateDeviceObjects; the keyboard mode below can only
  // be set once input is up.
  if (!InitInput(g_AppInstance, m_hWnd)) return E_FAIL;
  if (restore.keyboardNonExclusive) {
    SetKeyboardCooperation(1);
    restore.keyboardNonExclusive = 0;
  }
  RestartBattleTickTimer();
  return S_OK;
}

// Makes the back buffer follow the window's client area. With an unchanged size it returns before
// pausing, so repeated notifications cost no reset.
HRESULT GameApp::HandleSizeChange() {
  // Full screen, the window covers the display at its own size and the device scales the
  // back buffer, which keeps the chosen mode's size.
  if (m_bIgnoreSizeChange || !m_hWnd || !m_bWindowed) return S_OK;
  RECT old = m_rcWindowClient;
  GetClientRect(m_hWnd, &m_rcWindowClient);
  if (old.right - old.left == m_rcWindowClient.right - m_rcWindowClient.left &&
      old.bottom - old.top == m_rcWindowClient.bottom - m_rcWindowClient.top)
    return S_OK;
  Pause(true);
  // Written straight into m_d3dpp, since ResetDevice uses it as it stands and does not rebuild it
  // from m_d3dSettings.
  m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
  m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
  HRESULT hr = S_OK;
  if (m_pd3dDevice) {
    hr = ResetDevice();
    if (FAILED(hr)) {
      // Running out of video memory keeps its own code; any other failure is reported as a failed
      // reset.
      if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = D3DAPPERR_RESETFAILED;
      ShowErrorMessage(hr, 1);
    }
  }
  Pause(false);
  return hr;
}
