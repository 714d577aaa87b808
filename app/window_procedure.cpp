// The game's window procedure and the framework's under it, the message pump, and the
// window snapshot that stands in for the picture while the window is moved or asks a question.
#include <string>

#include "app/game_app.h"
#include "audio/bgm_requests.h"
#include "audio/full_screen_movie.h"
#include "battle/flow/runner/battle_loop.h"
#include "core/app_texts.h"
#include "core/input_devices.h"
#include "online/online_session.h"
#include "platform/base/sync.h"

namespace {

constexpr char kCloseQuestion[] = "Ｗｉｎｄｏｗｓに戻りますか？";

}  // namespace

// Codes 32 to 126 come back unchanged and the rest are searched for in the table; 0 stands for no
// character. So 65 gives 65, 233 gives 174, and 156, which has no entry, gives 0.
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

// Does the game's part of a message first; a case that breaks out then goes on to BaseMsgProc, so
// size and move messages are handled in both. A case that returns keeps the message from the
// framework and from DefWindowProc.
LRESULT GameApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_OnlineSessionStarted && HandleOnlineMessage(g_OnlineSession, message, wParam, lParam))
    return 0;
  switch (message) {
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        PauseBattleTickTimer(true);
        SetMovieMute(1);
      } else {
        PauseBattleTickTimer(false);
        SetMovieMute(0);
      }
      break;
    case WM_ACTIVATE:
      // Full screen only: a windowed game keeps its battle timer running when deactivated. The
      // mute is only posted here and waits for the next ProcessBgmRequests.
      if (!m_bWindowed) {
        if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) {
          PauseBattleTickTimer(false);
          RequestBgmMute(0);
        } else {
          PauseBattleTickTimer(true);
          RequestBgmMute(1);
        }
      }
      break;
    case WM_SETFOCUS:
      focusRegained = 1;
      SetMovieMute(0);
      RequestBgmMute(0);
      ProcessBgmRequests(0);
      break;
    case WM_KILLFOCUS:
      focusLost = 1;
      SetMovieMute(1);
      RequestBgmMute(1);
      // Carried out at once rather than left to the next frame, because PumpMessages may block
      // while the game is inactive and no frame would come to do it. This runs any other pending
      // music request too.
      ProcessBgmRequests(0);
      break;
    case WM_PAINT:
      // The order is a priority: the loading picture, then the exit picture, then the snapshot.
      // With none of them the message just goes on to the framework.
      if (loadingScreenActive && m_pd3dDevice) {
        PaintLoadingScreen();
      } else if (exiting) {
        PaintExitPicture();
      } else if (windowSnapshot) {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, windowSnapshot);
        BitBlt(dc, 0, 0, view_.backBufferWidth, view_.backBufferHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        EndPaint(window, &ps);
      }
      break;
    case WM_CLOSE: {
      // The message box and the exit wait below both dispatch messages, so a second WM_CLOSE can
      // arrive while this one is still being handled; the flag drops it.
      if (m_bClosing) return 0;
      m_bClosing = true;
      // A sender passing 1 in wParam closes without the question, as do full screen and a
      // minimized window.
      if (m_bWindowed && !m_bMinimized && wParam != 1) {
        PauseBattleTickTimer(true);
        SnapshotWindow();
        const int answer = MessageBox(window, kCloseQuestion, m_strWindowTitle, MB_YESNO);
        // Must come before exiting is set, since FreeWindowSnapshot does nothing once it is.
        FreeWindowSnapshot();
        if (answer == IDNO) {
          m_bClosing = false;
          PauseBattleTickTimer(false);
          return 0;
        }
      }
      exiting = 1;
      if (!loadingScreenActive) {
        // Sent directly so the exit picture is drawn now; exiting is already 1, which makes
        // WM_PAINT choose it.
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
      // Sends WM_DESTROY before it returns, and that releases the device, so whatever still needs
      // the device has to be done by now.
      DestroyWindow(window);
      return 0;
    }
    case WM_CHAR:
      // 156 passes this filter but has no table entry, so it is posted as 0; 160 and 190 are
      // stopped here.
      if ((wParam >= 32 && wParam <= 126) || (wParam >= 191 && wParam <= 255) || wParam == 140 ||
          wParam == 156 || wParam == 161)
        PostTypedCharacter(MapTypedCharacter(static_cast<std::uint32_t>(wParam)),
                           static_cast<DWORD>(GetMessageExtraInfo()));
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

LRESULT GameApp::BaseMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      CloseMovie();
      // Teardown runs from the inside out: the movie and the game's resources, then the device,
      // then the Direct3D object that the device came from.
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
      // Kept only from windowed mode, so the full-screen style never replaces the remembered one.
      if (m_bWindowed) m_dwWindowStyle = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
      if (wParam == SIZE_MINIMIZED) {
        if (m_bClipCursorWhenFullscreen && !m_bWindowed) ClipCursor(nullptr);
        Pause(true);
        m_bMinimized = true;
        m_bMaximized = false;
      } else if (wParam == SIZE_MAXIMIZED) {
        // Pause(true) was called on minimizing, so Pause(false) is called only when coming back
        // from that state; the flag is tested before it is cleared.
        if (m_bMinimized) Pause(false);
        m_bMinimized = false;
        m_bMaximized = true;
        HandleSizeChange();
      } else if (wParam == SIZE_RESTORED) {
        // With neither flag set this is an ordinary resize, such as dragging a border, and nothing
        // happens here; WM_EXITSIZEMOVE handles the new size once, at the end.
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
        // Removes the Windows cursor, so that only Direct3D's can show. Returning TRUE stops
        // DefWindowProc from setting the class cursor again.
        SetCursor(nullptr);
        if (m_bShowCursorWhenFullscreen && m_pd3dDevice) m_pd3dDevice->ShowCursor(TRUE);
        return TRUE;
      }
      break;
    case WM_GETMINMAXINFO:
      if (lParam) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {100, 100};
      }
      break;
    case WM_NCHITTEST:
      // Makes the whole full-screen window count as client area, so no border or caption can be
      // grabbed.
      if (!m_bWindowed) return HTCLIENT;
      break;
    case WM_SYSCOMMAND:
      // Returning here keeps these commands from DefWindowProc, which would otherwise carry them
      // out over the full-screen picture.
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

// Dispatches what is waiting, then makes one attempt to recover a lost device. The loop is entered
// only if a message is already queued, so an empty queue costs no wait.
void PumpMessages() {
  GameApp* app = g_App;
  if (!app) return;
  MSG msg;
  if (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    for (;;) {
      // While inactive or minimized, GetMessage sleeps until the next message, which holds the
      // caller here. Both flags are read again on each pass, so the message that reactivates the
      // window also returns the loop to draining without waiting.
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
    // Keeps the caller from spinning while there is no device to draw with.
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
        // Reached when the reset fails or the device reports another error. wParam is 0, so a
        // windowed game still asks its question.
        SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
      }
    }
  }
}

void GameApp::SnapshotWindow() {
  // Loading and exiting have pictures of their own in WM_PAINT, so no snapshot is needed then.
  if (loadingScreenActive || exiting || !m_hWnd) return;
  HDC dc = GetDC(m_hWnd);
  HDC memory = CreateCompatibleDC(dc);
  // Made from the window's DC, because a new memory DC holds a one-pixel monochrome bitmap and
  // would give a monochrome copy.
  windowSnapshot = CreateCompatibleBitmap(dc, view_.backBufferWidth, view_.backBufferHeight);
  HGDIOBJ old = SelectObject(memory, windowSnapshot);
  BitBlt(memory, 0, 0, view_.backBufferWidth, view_.backBufferHeight, dc, 0, 0, SRCCOPY);
  // The bitmap has to be out of the DC before it can be selected again in WM_PAINT or deleted
  // later.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(m_hWnd, dc);
}

// Clearing the handle also tells WM_PAINT that there is no snapshot to draw.
void GameApp::FreeWindowSnapshot() {
  if (loadingScreenActive || exiting) return;
  if (windowSnapshot) DeleteObject(windowSnapshot);
  windowSnapshot = nullptr;
}
