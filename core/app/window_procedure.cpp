// The window procedures, the message pump, device creation, loss and reset, display modes,
// gamma, error messages and the loading and exit pictures.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/pending.h"
#include "battle/combat/pending.h"
#include "battle/flow/pending.h"
#include "core/app/game_app.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/draw/pending.h"
#include "effects/pending.h"
#include "online/pending.h"
#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/files/paths.h"
#include "render/pending.h"
#include "screens/pending.h"
#include "ui/pending.h"

namespace {

// ShowErrorMessage appends this to a fatal message before it closes the window, so a plain warning
// goes out without it.
constexpr char kClosingText[] = "\n\nオルバンティド３を終了します。";
constexpr char kCloseQuestion[] = "Ｗｉｎｄｏｗｓに戻りますか？";
constexpr char kLoadingPictures[3][48] = {"media/data/etc/Japanese/loadscreen.png",
                                          "media/data/etc/Japanese/loading.png",
                                          "media/data/etc/Japanese/loading1.png"};

// The code is compared as unsigned because HRESULT is signed and these values have the top bit
// set. A code without its own case gets the general text at the end, so the result is never null.
const char* ErrorText(HRESULT code) {
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80070002u:
    case 0x8200000Bu:
      return "必要なメディアの読み込みに失敗しました。\nメディアが正しくセットされているか確認して"
             "ください";
    case 0x8007000Eu:
      return "メモリが不足しています。";
    case 0x82000001u:
      return "Ｄｉｒｅｃｔ３Ｄを起動できませんでした。ＤｉｒｅｃｔＸ\nの最新のバージョンが正しくイ"
             "ンストールされている\nか"
             "確認してください。";
    case 0x82000003u:
      return "互換性のあるＤｉｒｅｃｔ３Ｄデバイスが見つかりませんでした。\nビデオ "
             "デバイスが正しくインストールされているか確認\nしてください。";
    case 0x82000004u:
      return "現在のデスクトップ画面設定では、オルバンティド３を\n実行できません。\nデスクトップ設"
             "定で表示モードを１６ビット"
             "または３２ビット\nに設定し、ゲームを再起動してください。";
    case 0x82000005u:
      return "Ｄｉｒｅｃｔ３Ｄ用のハードウェア アクセラレータが見つかりませんでした。";
    case 0x82000006u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータでは、\nオルバンティド３が必要とされている機能に対応して\nい"
             "ません。";
    case 0x82000007u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータは、\nウインドウに描画することができません。\nビデオ "
             "デバイスが動作環境を満たしているか確認\nしてください。\n";
    case 0x82000008u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータは、\n現在のデスクトップ表示設定ではウインドウに\n描画でき"
             "ません。\nビデオ デバイスが動作環境を満たしているか確認\nしてください。\n";
    case 0x82000009u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータは、\n現在のデスクトップ表示設定ではオルバンティド３が\n必"
             "要とされている機能に対応していません。\nビデオ "
             "デバイスが動作環境を満たしているか確認\nしてください。\n";
    case 0x8200000Au:
      return "Ｄｉｒｅｃｔ３Ｄオブジェクトの初期化に失敗しました。\nビデオ "
             "デバイスが正しくインストールされているか確認\nしてください。";
    case 0x8200000Cu:
      return "Ｄｉｒｅｃｔ３Ｄデバイスの初期化に失敗しました。\nビデオ "
             "デバイスが正しくインストールされているか確認\nしてくだ"
             "さい。";
    case 0x8200000Du:
      return "警告：何も描画されない恐れがあります。\nお客様のパソコンには、機能制限付きのグラフィ"
             "ック\nデバイスがインストール"
             "されています。\n";
    case 0x8876017Cu:
      return "ビデオメモリが不足しています。";
    default:
      return "アプリケーション エラーです。\nビデオ ドライバを更新してください。";
  }
}

// Reads the whole file into memory and decodes it from there. Returns null when the file can't be
// opened or decoded; otherwise the caller owns the one reference and must release it.
IDirect3DTexture9* LoadPicture(IDirect3DDevice9* device, const char* name) {
  const std::string path = platform::ResolvePathUnder(GetMediaRoot(), name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  IDirect3DTexture9* texture = nullptr;
  // One mip level is enough for a picture drawn flat on the screen. The managed pool lets the
  // texture survive a device Reset, which is why InvalidateDeviceObjects doesn't have to drop the
  // loading and exit pictures.
  if (FAILED(D3DXCreateTextureFromFileInMemoryEx(
          device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr,
          nullptr, &texture)))
    return nullptr;
  return texture;
}

// Corners go top left, top right, bottom left, bottom right, the order a two-triangle strip needs.
// Odd indices are therefore the right edge, which PaintLoadingScreen relies on when it moves the
// bar. Texture coordinates span the whole picture.
void SetQuad(PictureVertex* q, float x0, float y0, float x1, float y1, float z) {
  q[0] = {x0, y0, z, 1.0f, 0.0f, 0.0f};
  q[1] = {x1, y0, z, 1.0f, 1.0f, 0.0f};
  q[2] = {x0, y1, z, 1.0f, 0.0f, 1.0f};
  q[3] = {x1, y1, z, 1.0f, 1.0f, 1.0f};
}

// Shared setup for both pictures: it sets the states and then clears the target, so the caller
// draws straight after it. Colour comes from the texture alone, and alpha from the texture factor,
// whose top byte 0xFF makes it opaque.
void SetPictureStates(IDirect3DDevice9* d) {
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102050);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  d->SetVertexDeclaration(g_DeclScreenUv);
  d->SetVertexShader(nullptr);
  // Depth is cleared to 1.0, behind the quads' depths of 0.9, 0.5 and 0.2, so old depth values
  // can't hide a picture.
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
}

}  // namespace

// ---- messages

std::uint8_t GameApp::MapTypedCharacter(std::uint32_t code) {
  static const std::uint8_t kTable[][2] = {
      {140, 186}, {161, 210}, {191, 209}, {192, 184}, {193, 201}, {194, 185}, {196, 161},
      {199, 168}, {200, 187}, {201, 169}, {202, 188}, {203, 189}, {204, 195}, {205, 203},
      {206, 190}, {207, 191}, {209, 199}, {210, 197}, {211, 205}, {212, 192}, {214, 162},
      {217, 193}, {218, 207}, {219, 194}, {220, 163}, {223, 167}, {224, 171}, {225, 202},
      {226, 172}, {228, 164}, {230, 182}, {231, 170}, {232, 173}, {233, 174}, {234, 175},
      {235, 176}, {236, 196}, {237, 204}, {238, 177}, {239, 178}, {241, 200}, {242, 198},
      {243, 206}, {244, 179}, {246, 165}, {249, 181}, {250, 208}, {251, 180}, {252, 166}};
  if (code >= 32 && code <= 126) return static_cast<std::uint8_t>(code);
  for (const auto& e : kTable)
    if (e[0] == code) return e[1];
  return 0;
}

// Runs before BaseMsgProc. A case that breaks still goes on to the base handling, so WM_SIZE, for
// example, is acted on in both; a case that returns keeps the message from the base and from
// DefWindowProc. While an online session is started, its handler sees each message first and can
// consume it.
LRESULT GameApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_OnlineSession.started && HandleOnlineMessage(window, message, wParam, lParam)) return 0;
  switch (message) {
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        battleTimer.SetPaused(1);
        SetMovieMute(1);
      } else {
        battleTimer.SetPaused(0);
        SetMovieMute(0);
      }
      break;
    case WM_ACTIVATE:
      // Only full screen stops the battle timer and the music on deactivation. In a window the
      // timer runs on when another program is in front, and muting is left to the focus messages
      // below.
      if (!m_bWindowed) {
        if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) {
          battleTimer.SetPaused(0);
          RequestBgmMute(0);
        } else {
          battleTimer.SetPaused(1);
          RequestBgmMute(1);
        }
      }
      break;
    case WM_SETFOCUS:
      // PaintLoadingScreen and PaintExitPicture read this flag and reset the device before they
      // draw again.
      focusRegained = 1;
      SetMovieMute(0);
      RequestBgmMute(0);
      ProcessBgmRequests(0);
      break;
    case WM_KILLFOCUS:
      focusLost = 1;
      SetMovieMute(1);
      RequestBgmMute(1);
      ProcessBgmRequests(0);
      break;
    case WM_PAINT:
      // The order sets the priority: loading picture, then exit picture, then the snapshot that
      // stands in for the frame while a dialog is open or the window is dragged. The first two
      // present through the device and leave it to DefWindowProc to validate the window.
      if (loadingScreenActive && m_pd3dDevice) {
        PaintLoadingScreen();
      } else if (exiting) {
        PaintExitPicture();
      } else if (windowSnapshot) {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, windowSnapshot);
        BitBlt(dc, 0, 0, backBufferWidth, backBufferHeight, memory, 0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC before that DC is deleted, since it stays alive
        // for further paints until FreeWindowSnapshot deletes it.
        SelectObject(memory, old);
        DeleteDC(memory);
        EndPaint(window, &ps);
      }
      break;
    case WM_CLOSE: {
      // The message box and PumpMessages below both dispatch messages, so a second WM_CLOSE can
      // arrive while this one is still running. The flag makes it return at once; only the answer
      // No clears it again.
      if (m_bClosing) return 0;
      m_bClosing = true;
      // The question is asked only in a visible window. Full screen, minimised or with wParam 1,
      // closing goes ahead without it.
      if (m_bWindowed && !m_bMinimized && wParam != 1) {
        battleTimer.SetPaused(1);
        SnapshotWindow();
        const int answer = MessageBox(window, kCloseQuestion, m_strWindowTitle, MB_YESNO);
        // Must come before exiting is set, because FreeWindowSnapshot does nothing from then on
        // and the bitmap would be kept.
        FreeWindowSnapshot();
        if (answer == IDNO) {
          m_bClosing = false;
          battleTimer.SetPaused(0);
          return 0;
        }
      }
      exiting = 1;
      if (!loadingScreenActive) {
        // Sent directly rather than waiting for a paint request, so the exit picture is up before
        // the wait starts. With exiting set, later paints during the wait show it again.
        SendMessage(window, WM_PAINT, 0, 0);
        // About a second of the exit picture; bounded in passes as well, for a stopped clock.
        const double start = AbsoluteTime();
        int passes = 0;
        do {
          PumpMessages();
          Sleep(10);
        } while (AbsoluteTime() - start < 1.0 && ++passes < 100);
        ReleaseExitPicture();
      }
      // Sends WM_DESTROY, where BaseMsgProc does the teardown, before it returns. Returning 0 then
      // keeps DefWindowProc from destroying the window a second time.
      DestroyWindow(window);
      return 0;
    }
    case WM_CHAR:
      // Other codes leave g_LastTypedChar as it was. An accepted code that the table doesn't list,
      // such as 195, sets it to 0.
      if ((wParam >= 32 && wParam <= 126) || (wParam >= 191 && wParam <= 255) || wParam == 140 ||
          wParam == 156 || wParam == 161)
        g_LastTypedChar = MapTypedCharacter(static_cast<std::uint32_t>(wParam));
      break;
    case WM_ENTERSIZEMOVE:
      SnapshotWindow();
      break;
    case WM_EXITSIZEMOVE:
      FreeWindowSnapshot();
      break;
    default:
      break;
  }
  return BaseMsgProc(window, message, wParam, lParam);
}

// The general window handling behind MsgProc: teardown, pause state, resizing and the full-screen
// restrictions. Cases that break end in DefWindowProc.
LRESULT GameApp::BaseMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      CloseMovie();
      // The order matters: cleanup runs while the device still exists, the device goes before the
      // Direct3D object that made it, and m_hWnd is cleared last so that later calls which test it
      // leave the dead window alone.
      FinalCleanup();
      ReleaseDevice();
      if (m_pD3D) m_pD3D->Release();
      m_pD3D = nullptr;
      m_hWnd = nullptr;
      UnregisterClass(kWindowClassName, g_AppInstance);
      if (mutex) CloseHandle(mutex);
      mutex = nullptr;
      PostQuitMessage(0);
      g_EndProcess(0);
      return 0;
    case WM_SIZE:
      // Kept for ChangeDisplayMode, which needs the current style to work out the outer window
      // size from a client size.
      if (m_bWindowed) m_dwWindowStyle = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
      if (wParam == SIZE_MINIMIZED) {
        if (m_bClipCursorWhenFullscreen && !m_bWindowed) ClipCursor(nullptr);
        Pause(true);
        m_bMinimized = true;
        m_bMaximized = false;
      } else if (wParam == SIZE_MAXIMIZED) {
        // Resumes only if the window was minimised, to match the Pause(true) made at that time.
        // Going from normal to maximised has no pause to undo.
        if (m_bMinimized) Pause(false);
        m_bMinimized = false;
        m_bMaximized = true;
        HandleSizeChange();
      } else if (wParam == SIZE_RESTORED) {
        if (m_bMaximized) {
          m_bMaximized = false;
          HandleSizeChange();
        } else if (m_bMinimized) {
          Pause(false);
          m_bMinimized = false;
          HandleSizeChange();
        }
      }
      break;
    case WM_SETCURSOR:
      if (m_bActive && !m_bWindowed) {
        // The system cursor is removed and the device's own is shown if the option asks for it.
        // Returning TRUE stops DefWindowProc from putting the class cursor back.
        SetCursor(nullptr);
        if (m_bShowCursorWhenFullscreen && m_pd3dDevice) m_pd3dDevice->ShowCursor(TRUE);
        return TRUE;
      }
      break;
    case WM_GETMINMAXINFO:
      if (lParam) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Stops the user from dragging the window smaller than 100 by 100 pixels, borders
        // included.
        info->ptMinTrackSize = {100, 100};
      }
      break;
    case WM_NCHITTEST:
      // Full screen, each point counts as client area, so no border or caption can be grabbed.
      if (!m_bWindowed) return HTCLIENT;
      break;
    case WM_SYSCOMMAND:
      // Swallowed full screen so that the window can't be moved, resized or maximised, the menu
      // key can't open a menu, and monitor power commands don't take effect.
      if (!m_bWindowed && (wParam == SC_MOVE || wParam == SC_SIZE || wParam == SC_MAXIMIZE ||
                           wParam == SC_KEYMENU || wParam == SC_MONITORPOWER))
        return 1;
      break;
    case WM_MOUSEMOVE:
      if (m_bActive && m_pd3dDevice) {
        POINT p;
        GetCursorPos(&p);
        if (!m_bWindowed) ScreenToClient(window, &p);
        m_pd3dDevice->SetCursorPosition(p.x, p.y, 0);
      }
      break;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      // Moving, sizing and menus run a modal loop inside DefWindowProc, so the game is paused for
      // that time and resumed by the matching exit message.
      Pause(true);
      break;
    case WM_EXITMENULOOP:
      Pause(false);
      break;
    case WM_EXITSIZEMOVE:
      Pause(false);
      HandleSizeChange();
      break;
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Empties the message queue and then, if the device is lost, makes one attempt to get it back.
// Waiting loops such as the one in WM_CLOSE call it too, so it can be entered from inside a window
// procedure.
void PumpMessages() {
  GameApp* app = g_App;
  if (!app) return;
  MSG msg;
  // With an empty queue the loop is skipped, so the call returns at once even when the program is
  // inactive.
  if (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    for (;;) {
      // Inside the loop an inactive or minimised program blocks in GetMessage and uses no
      // processor time. It leaves when it is active and restored again with no message waiting, or
      // when GetMessage meets WM_QUIT.
      if (!app->m_bActive || app->m_bMinimized) {
        if (!GetMessage(&msg, nullptr, 0, 0)) break;
      } else if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (app->m_bDeviceLost && app->m_pd3dDevice) {
    // Limits the check to about ten a second while the device is lost.
    Sleep(100);
    if (app->m_bActive) {
      const HRESULT hr = app->m_pd3dDevice->TestCooperativeLevel();
      if (SUCCEEDED(hr)) {
        app->m_bDeviceLost = false;
      } else if (hr == D3DERR_DEVICELOST) {
        // Still lost: the next pass asks again.
      } else if (hr == D3DERR_DEVICENOTRESET && SUCCEEDED(app->ResetDevice())) {
        app->m_bDeviceLost = false;
      } else {
        SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
      }
    }
  }
}

// ---- device

HRESULT GameApp::CreateDevice() {
  m_bWindowed = m_d3dSettings.windowed;
  AdjustWindowForChange();
  BuildPresentParamsFromSettings();
  D3DDeviceSide& side = m_d3dSettings.Chosen();
  // Kind 0 is a warning only, and creation goes on afterwards.
  if (side.drawsNothing) ShowErrorMessage(D3DAPPERR_NULLREFDEVICE, 0);
  DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  if (side.vertexProcessing == VertexProcessing::Software)
    behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if (side.vertexProcessing == VertexProcessing::Mixed) behavior = D3DCREATE_MIXED_VERTEXPROCESSING;
  // Makes Direct3D take its own lock around device calls, which is required if more than one
  // thread uses the device.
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
    m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_pBackBuffer);
    if (m_pBackBuffer) m_pBackBuffer->GetDesc(&m_d3dsdBackBuffer);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                        0xFF000000, 1.0f, 0);
    if (!m_bWindowed && m_bClipCursorWhenFullscreen) ClipCursor(&m_rcWindowBounds);
    // Set before the call, so that a ReleaseDevice reached while InitDeviceObjects is still
    // running knows to undo it. The restored flag below follows the same pattern.
    m_bDeviceObjectsInited = true;
    hr = InitDeviceObjects();
    if (FAILED(hr)) {
      DeleteDeviceObjects();
      m_bDeviceObjectsInited = false;
    } else {
      m_bDeviceObjectsRestored = true;
      hr = RestoreDeviceObjects();
      if (FAILED(hr)) {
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

// Drops what a Reset doesn't allow, resets with m_d3dpp and builds it again. The device pointer
// must be valid. PumpMessages uses it after a loss, HandleSizeChange for a new size, and the two
// picture painters after focus returns.
HRESULT GameApp::ResetDevice() {
  // If Reset fails, the flag stays false, so the next attempt goes straight to Reset and doesn't
  // invalidate twice.
  if (m_bDeviceObjectsRestored) {
    m_bDeviceObjectsRestored = false;
    InvalidateDeviceObjects();
  }
  // Direct3D 9 refuses this while any default-pool resource or back buffer reference is still
  // held.
  HRESULT hr = m_pd3dDevice->Reset(&m_d3dpp);
  if (FAILED(hr)) return hr;
  if (m_pBackBuffer) m_pBackBuffer->Release();
  m_pBackBuffer = nullptr;
  m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_pBackBuffer);
  // Must be refreshed before RestoreDeviceObjects, which sizes the capture target and picks the
  // copy texture's format from this description.
  if (m_pBackBuffer) m_pBackBuffer->GetDesc(&m_d3dsdBackBuffer);
  if (!m_bWindowed && m_bClipCursorWhenFullscreen) ClipCursor(&m_rcWindowBounds);
  hr = RestoreDeviceObjects();
  if (FAILED(hr)) {
    // Frees whatever was created before the failure, so that a later Reset isn't blocked by it.
    InvalidateDeviceObjects();
    return hr;
  }
  m_bDeviceObjectsRestored = true;
  return S_OK;
}

// Undoes CreateDevice in reverse: default-pool objects, then device objects, then pictures and
// declarations, the back buffer and the device. It returns at once without a device, so calling it
// twice does no harm, and the flags skip stages that were never reached.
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
  ReleaseVertexDeclarations();
  if (m_pBackBuffer) m_pBackBuffer->Release();
  m_pBackBuffer = nullptr;
  m_pd3dDevice->Release();
  m_pd3dDevice = nullptr;
  SetGlobalDevice(nullptr);
}

// Releases what can't live through a Reset and notes in restore which optional parts existed, so
// that RestoreDeviceObjects brings back just those. A note is cleared only when its part is
// rebuilt, so it outlasts a failed attempt.
HRESULT GameApp::InvalidateDeviceObjects() {
  // Has no note in restore, because RestoreDeviceObjects creates this buffer each time.
  ReleaseWeaponTrailVertexBuffer();
  if (HasModeScreenTexture()) {
    ReleaseModeScreenTexture();
    restore.modeScreenTexture = 1;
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
  if (AreRenderTargetsCreated()) {
    ReleaseRenderTargets();
    restore.renderTargets = 1;
  }
  // Has to be read before ShutdownInput below ends the input state it comes from.
  if (GetKeyboardCooperation()) restore.keyboardNonExclusive = 1;
  if (screenCopySurface) screenCopySurface->Release();
  if (screenCopyTexture) screenCopyTexture->Release();
  if (m_pBackBuffer) m_pBackBuffer->Release();
  screenCopySurface = nullptr;
  screenCopyTexture = nullptr;
  m_pBackBuffer = nullptr;
  ReleaseScreenCaptureTarget();
  ShutdownInput();
  return S_OK;
}

// Rebuilds the default-pool objects after creation or Reset, using m_d3dsdBackBuffer, which the
// caller must have filled. An early return leaves partial work behind, and the callers clean that
// up with InvalidateDeviceObjects.
HRESULT GameApp::RestoreDeviceObjects() {
  IDirect3DDevice9* d = m_pd3dDevice;
  CreateScreenCaptureTarget(m_d3dsdBackBuffer.Format, m_d3dsdBackBuffer.Width,
                            m_d3dsdBackBuffer.Height);
  d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  HRESULT hr =
      d->CreateTexture(640, assetQuality ? 728 : 496, 1, D3DUSAGE_RENDERTARGET,
                       m_d3dsdBackBuffer.Format, D3DPOOL_DEFAULT, &screenCopyTexture, nullptr);
  if (FAILED(hr)) return hr;
  hr = screenCopyTexture->GetSurfaceLevel(0, &screenCopySurface);
  if (FAILED(hr)) return hr;
  hr = d->SetRenderTarget(0, screenCopySurface);
  if (FAILED(hr)) return hr;
  IDirect3DSurface9* depth = nullptr;
  hr = d->GetDepthStencilSurface(&depth);
  if (FAILED(hr)) return hr;
  // Direct3D 9 needs a depth surface at least as large as the render target. The copy texture can
  // be 728 high, taller than a 480-line back buffer, so depth is detached for this clear.
  d->SetDepthStencilSurface(nullptr);
  hr = d->Clear(0, nullptr, D3DCLEAR_TARGET, clearColour, 1.0f, 0);
  // Put back and released before the clear's result is tested, so a failure neither leaves the
  // device without depth nor leaks the reference from GetDepthStencilSurface.
  d->SetDepthStencilSurface(depth);
  depth->Release();
  if (FAILED(hr)) return hr;
  RestoreBackBufferTarget();
  D3DVIEWPORT9 viewport{};
  d->GetViewport(&viewport);
  d->SetViewport(&viewport);
  if (font) font->OnResetDevice();

  if (restore.lensFlare) {
    InitStageLensFlare();
    restore.lensFlare = 0;
  }
  if (restore.modeScreenTexture) {
    CreateModeScreenTexture();
    restore.modeScreenTexture = 0;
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
  CreateWeaponTrailVertexBuffer();
  if (restore.renderTargets) {
    // graphics can still be null here, in which case the targets are made with shadow detail 0.
    CreateRenderTargets(graphics ? graphics->shadowDetail : 0, g_BattleFlags & 0x100);
    restore.renderTargets = 0;
  }
  if (!InitInput(g_AppInstance, m_hWnd)) return E_FAIL;
  if (restore.keyboardNonExclusive) {
    SetKeyboardCooperation(1);
    restore.keyboardNonExclusive = 0;
  }
  battleTimer.Restart();
  return S_OK;
}

// Makes the back buffer follow the client area in windowed mode. It does nothing if only the
// position changed, since a Reset is costly and drops the default-pool resources.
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
  m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
  m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
  HRESULT hr = S_OK;
  if (m_pd3dDevice) {
    hr = ResetDevice();
    if (FAILED(hr)) {
      // Running out of video memory keeps its own message; other failures are reported as a failed
      // reset.
      if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = D3DAPPERR_RESETFAILED;
      ShowErrorMessage(hr, 1);
    }
  }
  Pause(false);
  return hr;
}

// ---- display modes and gamma

HRESULT GameApp::ChooseInitialD3DSettings() {
  HRESULT hr = ChooseBestSettings();
  if (FAILED(hr)) return hr;
  BuildDisplayModeList();
  ApplyDisplayMode((*displayModes)[static_cast<std::size_t>(displayModeIndex)],
                   !m_bStartFullscreen);
  return S_OK;
}

// Keeps one entry per run of equal sizes in m_adapterModes and finds the one that matches the
// current back buffer. The list ends up with at least one entry.
void GameApp::BuildDisplayModeList() {
  delete displayModes;
  displayModes = new std::vector<DisplayModeEntry>;
  displayModeIndex = -1;
  auto add = [this](const D3DDISPLAYMODE& m) {
    DisplayModeEntry e{};
    std::snprintf(e.text, sizeof e.text, "%dｘ%d", static_cast<int>(m.Width),
                  static_cast<int>(m.Height));
    e.width = m.Width;
    e.height = m.Height;
    e.refreshRate = m.RefreshRate;
    // Taken before push_back, so the size is the index the new entry is about to get.
    if (static_cast<std::int32_t>(m.Width) == backBufferWidth &&
        static_cast<std::int32_t>(m.Height) == backBufferHeight)
      displayModeIndex = static_cast<std::int32_t>(displayModes->size());
    displayModes->push_back(e);
  };
  const D3DDISPLAYMODE* previous = nullptr;
  for (const D3DDISPLAYMODE& m : m_adapterModes) {
    if (m.Format != D3DFMT_X8R8G8B8 || m.Width < 640 || m.Height < 480) continue;
    // Accepts 4:3 and 5:4 only, tested by cross-multiplying to stay in integers. 1024x768 passes
    // with 3072 on both sides, 1280x1024 with 5120; 1920x1080 gives 5760 against 4320 and is
    // skipped.
    if (m.Width * 3 != m.Height * 4 && m.Width * 4 != m.Height * 5) continue;
    // A mode is added only when the next accepted one has another size, so the last of each run
    // wins. 800x600 at 60, 800x600 at 75, then 1024x768 yields 800x600 at 75. The final run is
    // added after the loop.
    if (previous && (previous->Width != m.Width || previous->Height != m.Height)) add(*previous);
    previous = &m;
  }
  if (previous) add(*previous);
  if (displayModes->empty()) {
    // An adapter without a listed mode keeps the current size as its only entry.
    D3DDISPLAYMODE current{static_cast<UINT>(backBufferWidth), static_cast<UINT>(backBufferHeight),
                           0, D3DFMT_X8R8G8B8};
    add(current);
  }
  // The current size isn't offered, so the first entry replaces it, and the screen scale, the
  // settings and the window's creation size must all change with it to stay in agreement.
  if (displayModeIndex < 0) {
    displayModeIndex = 0;
    const DisplayModeEntry& e = (*displayModes)[0];
    ComputeScreenScale(static_cast<std::int32_t>(e.width), static_cast<std::int32_t>(e.height));
    if (graphics) {
      graphics->width = e.width;
      graphics->height = e.height;
    }
    m_dwCreationWidth = e.width;
    m_dwCreationHeight = e.height;
  }
}

// Only writes settings; the device is unchanged until the next CreateDevice. graphics must be set,
// as its multisample value is read and may be written here.
void GameApp::ApplyDisplayMode(const DisplayModeEntry& mode, bool windowed) {
  m_d3dSettings.windowed = windowed;
  D3DDeviceSide& side = m_d3dSettings.Chosen();
  side.displayMode.Width = mode.width;
  side.displayMode.Height = mode.height;
  // Zero lets Direct3D choose the default rate, so the rate stored in the list entry isn't used.
  side.displayMode.RefreshRate = 0;
  if (side.displayMode.Format == D3DFMT_UNKNOWN) side.displayMode.Format = D3DFMT_X8R8G8B8;
  if (windowed) {
    m_d3dSettings.windowedWidth = mode.width;
    m_d3dSettings.windowedHeight = mode.height;
  }
  DWORD count = 1;
  // A reference, so an unsupported level is set to 0 in the settings themselves as well as for
  // this device.
  std::uint32_t& antiAlias = graphics->multisample;
  if (FAILED(m_pD3D->CheckDeviceMultiSampleType(
          side.adapter, D3DDEVTYPE_HAL, side.backBufferFormat, windowed,
          static_cast<D3DMULTISAMPLE_TYPE>(antiAlias), &count))) {
    antiAlias = 0;
    count = 1;
  }
  side.multisampleType = static_cast<D3DMULTISAMPLE_TYPE>(antiAlias);
  // Valid quality values run from 0 to count - 1, and the highest is taken: 4 reported levels give
  // quality 3.
  side.multisampleQuality = count > 0 ? count - 1 : 0;
}

// Replaces the device instead of resetting it, so everything built on the old one is released
// first and built again afterwards. The mode is a copy because a size missing from the list is
// swapped for the first entry.
HRESULT GameApp::ChangeDisplayMode(DisplayModeEntry mode) {
  bool found = false;
  for (std::size_t i = 0; displayModes && i < displayModes->size(); ++i) {
    if ((*displayModes)[i].width == mode.width && (*displayModes)[i].height == mode.height) {
      displayModeIndex = static_cast<std::int32_t>(i);
      found = true;
      break;
    }
  }
  if (!found && displayModes && !displayModes->empty()) {
    displayModeIndex = 0;
    mode = (*displayModes)[0];
  }
  m_bVerticalSync = graphics->vsync != 0;
  const bool wantWindowed = graphics->windowed != 0;
  ApplyDisplayMode(mode, wantWindowed);

  // These hold objects of the current device and must go before ReleaseDevice. The rebuild below
  // runs roughly the other way round: weapon trails are released first and started again near the
  // end.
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
  ReleaseVertexDeclarations();
  ReleaseModelShaderSet();
  ReleaseShaderLibrary();

  // Read now, because CreateDevice overwrites m_bWindowed with the new choice.
  const bool wasFullScreen = !m_bWindowed;
  ReleaseDevice();
  ComputeScreenScale(static_cast<std::int32_t>(mode.width), static_cast<std::int32_t>(mode.height));
  HRESULT hr = CreateDevice();
  if (FAILED(hr)) {
    if (wasFullScreen) {
      m_bWindowed = true;
      m_d3dSettings.windowed = true;
      graphics->windowed = 1;
      AdjustWindowForChange();
      SetWindowPos(m_hWnd, HWND_NOTOPMOST, m_rcWindowBounds.left, m_rcWindowBounds.top,
                   m_rcWindowBounds.right - m_rcWindowBounds.left,
                   m_rcWindowBounds.bottom - m_rcWindowBounds.top, SWP_SHOWWINDOW);
    }
    return ShowErrorMessage(hr == D3DERR_OUTOFVIDEOMEMORY ? hr : D3DAPPERR_RESETFAILED, 1);
  }
  graphics->windowed = m_bWindowed ? 1 : 0;
  graphics->width = mode.width;
  graphics->height = mode.height;
  SetGlobalDevice(m_pd3dDevice);
  if (FAILED(CreateModelShaderSet())) return 0;
  // CreateDevice has just refreshed m_d3dCaps, so the limit is the new device's. A setting of 16
  // on a device that allows 8 becomes 8 and is stored that way.
  const std::uint32_t anisotropy =
      std::min<std::uint32_t>(graphics->anisotropy, m_d3dCaps.MaxAnisotropy);
  graphics->anisotropy = anisotropy;
  for (DWORD s = 0; s < 2; ++s) m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, anisotropy);
  hr = CreateShaderLibrary();
  InitTextureRegistry();
  CreateVertexDeclarations();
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
    // Converts the client size to an outer size for the current style, so that the drawing area
    // matches the mode exactly. The left and top edges can turn negative, hence the differences
    // below.
    RECT rc{0, 0, static_cast<LONG>(mode.width), static_cast<LONG>(mode.height)};
    AdjustWindowRect(&rc, m_dwWindowStyle, FALSE);
    SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    // Stored so that the next HandleSizeChange compares with the new size and doesn't reset the
    // device for a change made here.
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);
  }
  return hr;
}

// Step 0 is linear, positive steps darken and negative ones lighten, with equal steps giving
// reciprocal exponents: 8 gives 1.5 and -8 gives 1/1.5. The exponent is positive for each possible
// step, so black stays 0 and white 65535. At step 8, entry 128 drops from about 32896 to about
// 23300.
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

// Kind 1 is fatal: it shows once, then closes the window, and later calls just return their code.
// Other kinds only warn and may appear again. The code comes back unchanged so that callers can
// return it directly.
HRESULT GameApp::ShowErrorMessage(HRESULT code, int kind) {
  if (fatalShown) return code;
  std::string text = ErrorText(code);
  if (kind == 1) {
    // Set before the box opens, because its modal loop dispatches messages that could lead back
    // here and stack a second box.
    fatalShown = true;
    text += kClosingText;
    MessageBox(nullptr, text.c_str(), m_strWindowTitle, MB_ICONERROR);
    // wParam 1: no close question after a fatal error.
    if (m_hWnd) SendMessage(m_hWnd, WM_CLOSE, 1, 0);
  } else {
    MessageBox(nullptr, text.c_str(), m_strWindowTitle, MB_ICONWARNING);
  }
  return code;
}

void GameApp::RestoreBackBufferTarget() {
  if (m_pd3dDevice) m_pd3dDevice->SetRenderTarget(0, m_pBackBuffer);
}

// Draws the screen copy with the given blending. The pointer must cover four vertices of 28 bytes,
// 112 in all, in fan order and in the layout of g_DeclScreenColorUv.
void GameApp::DrawScreenCopyQuad(const void* vertices, int blendKind) {
  IDirect3DDevice9* d = m_pd3dDevice;
  SetClampAddressing();
  SetEffectBlendMode(d, blendKind);
  d->SetTexture(0, GetScreenCopyTexture());
  d->SetVertexDeclaration(g_DeclScreenColorUv);
  d->SetVertexShader(nullptr);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, 28);
  // Wrapping is put back because sampler states persist on the device and would affect whatever is
  // drawn next.
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
}

// Clear is limited to the viewport, so it is first widened to the whole back buffer. It is read
// before being changed to keep its depth range.
void GameApp::ClearScreenAndFlip() {
  IDirect3DDevice9* d = m_pd3dDevice;
  D3DVIEWPORT9 viewport{};
  d->GetViewport(&viewport);
  viewport.X = 0;
  viewport.Y = 0;
  viewport.Width = static_cast<DWORD>(backBufferWidth);
  viewport.Height = static_cast<DWORD>(backBufferHeight);
  d->SetViewport(&viewport);
  d->BeginScene();
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
  d->EndScene();
  FlipFrame(this);
}

// Copies the window's present contents into a bitmap for WM_PAINT to show while the game isn't
// drawing. Skipped during loading and exit, when those pictures are painted instead.
// FreeWindowSnapshot deletes the bitmap.
void GameApp::SnapshotWindow() {
  if (loadingScreenActive || exiting || !m_hWnd) return;
  HDC dc = GetDC(m_hWnd);
  HDC memory = CreateCompatibleDC(dc);
  windowSnapshot = CreateCompatibleBitmap(dc, backBufferWidth, backBufferHeight);
  HGDIOBJ old = SelectObject(memory, windowSnapshot);
  BitBlt(memory, 0, 0, backBufferWidth, backBufferHeight, dc, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(m_hWnd, dc);
}

void GameApp::FreeWindowSnapshot() {
  if (loadingScreenActive || exiting) return;
  if (windowSnapshot) DeleteObject(windowSnapshot);
  windowSnapshot = nullptr;
}

// ---- loading and exit pictures

bool GameApp::LoadLoadingScreen() {
  const float dx = static_cast<float>((backBufferWidth - 640) / 2);
  const float dy = static_cast<float>((backBufferHeight - 480) / 2);
  // Depth falls in drawing order, so with the usual less-or-equal test each picture lands on top
  // of the one before.
  SetQuad(loadingQuads[0], 0 + dx, 0 + dy, 639 + dx, 479 + dy, 0.9f);
  SetQuad(loadingQuads[1], 172 + dx, 350 + dy, 459 + dx, 429 + dy, 0.5f);
  SetQuad(loadingQuads[2], 172 + dx, 350 + dy, 459 + dx, 429 + dy, 0.2f);
  for (int i = 0; i < 3; ++i) {
    loadingTextures[i] = LoadPicture(m_pd3dDevice, kLoadingPictures[i]);
    if (!loadingTextures[i]) {
      ReleaseLoadingScreen();
      return false;
    }
  }
  loadingScreenLoaded = true;
  return true;
}

// Also works on a partly loaded set, which LoadLoadingScreen depends on when a picture fails.
void GameApp::ReleaseLoadingScreen() {
  for (IDirect3DTexture9*& t : loadingTextures) {
    if (t) t->Release();
    t = nullptr;
  }
  loadingScreenLoaded = false;
}

void GameApp::PaintLoadingScreen() {
  // The flag is cleared only after a successful reset, so a failed one is tried again at the next
  // paint.
  if (focusRegained) {
    if (FAILED(ResetDevice())) return;
    focusRegained = 0;
  }
  if (!loadingScreenLoaded && !LoadLoadingScreen()) {
    // A missing picture switches the loading screen off, so later paints don't try the files
    // again.
    loadingScreenActive = 0;
    return;
  }
  PictureVertex* fill = loadingQuads[2];
  const float left = loadingQuads[1][0].x, right = loadingQuads[1][1].x;
  // Position and texture coordinate move together, which uncovers the bar instead of squeezing it.
  // At 640x480 and progress 0.5, the right edge is 172 + 287 * 0.5 = 315.5 and u is 0.5. The left
  // edge comes from the frame quad, which never changes here.
  fill[1].x = fill[3].x = left + (right - left) * loadingProgress;
  fill[1].u = fill[3].u = loadingProgress;
  IDirect3DDevice9* d = m_pd3dDevice;
  SetPictureStates(d);
  d->BeginScene();
  for (int i = 0; i < 3; ++i) {
    d->SetTexture(0, loadingTextures[i]);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, loadingQuads[i], sizeof(PictureVertex));
  }
  d->EndScene();
  d->Present(nullptr, nullptr, nullptr, nullptr);
}

// Stretches the picture over the whole back buffer, whatever its own size. PaintExitPicture calls
// this on first use, and again at the next paint if loading failed.
bool GameApp::LoadExitPicture() {
  SetQuad(exitQuad, 0, 0, static_cast<float>(backBufferWidth), static_cast<float>(backBufferHeight),
          0.9f);
  exitTexture = LoadPicture(m_pd3dDevice, assetQuality ? "media/data/etc/high/vemologo.png"
                                                       : "media/data/etc/low/vemologo.png");
  return exitTexture != nullptr;
}

void GameApp::ReleaseExitPicture() {
  if (exitTexture) exitTexture->Release();
  exitTexture = nullptr;
}

// Needs a live device, since closing can happen after creation has failed. It resets after
// regained focus as the loading screen does, and shows the frame with its own Present.
void GameApp::PaintExitPicture() {
  if (!m_pd3dDevice) return;
  if (focusRegained) {
    if (FAILED(ResetDevice())) return;
    focusRegained = 0;
  }
  if (!exitTexture && !LoadExitPicture()) return;
  IDirect3DDevice9* d = m_pd3dDevice;
  SetPictureStates(d);
  d->BeginScene();
  d->SetTexture(0, exitTexture);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, exitQuad, sizeof(PictureVertex));
  d->EndScene();
  d->Present(nullptr, nullptr, nullptr, nullptr);
}
