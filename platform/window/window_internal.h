// Shared by the window module's sources; not for game code.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window/window.h"

struct SDL_Window;

namespace platform::window_detail {

// What hwnd->native points at for windows made by CreateWindowEx, and for stand-ins of
// windows of other processes.
struct NativeWindow {
  WNDPROC userProc = nullptr;
  HCURSOR classCursor = nullptr;
  SDL_Window* sdl = nullptr;  // null: window-less
  unsigned sdlId = 0;
  RECT rect{};        // window rectangle on the screen (= client area)
  RECT normalRect{};  // kept while maximised (window-less) or full screen
  LONG style = 0;     // without the state bits WS_VISIBLE, WS_MINIMIZE, WS_MAXIMIZE
  LONG exStyle = 0;
  LONG userData = 0;
  bool visible = false;
  std::atomic<bool> minimized{false};  // also read by the single-instance server
  bool maximized = false;
  bool fullScreen = false;
  bool focused = false;
  std::array<std::array<WORD, 256>, 3> gamma{};
  std::array<std::array<WORD, 256>, 3> savedGamma{};  // the display's, while gammaChanged
  bool gammaChanged = false;
  // Cleared when the window goes; contexts made for it report themselves lost.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

  // Serving other processes that look for this class (single instance).
  int instanceSocket = -1;
  int instanceWake = -1;
  std::thread instanceThread;
  std::mutex peerLock;
  std::string peerTitle;  // guarded by peerLock

  // A stand-in for a window in another process (FindWindow across processes).
  bool remote = false;
  std::string remoteAddress;
};

LRESULT ModuleProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
LRESULT ProxyProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

// Local windows of this module (null for stand-ins and foreign windows).
NativeWindow* Native(HWND hwnd);
// Local windows and stand-ins.
NativeWindow* AnyNative(HWND hwnd);

// A message the procedure wrapper handles itself: a request from another process.
inline constexpr UINT kRemoteRequest = 0xC7A1;
inline constexpr WPARAM kRemoteRestore = 1;
inline constexpr WPARAM kRemoteForeground = 2;

// Single instance (single_instance.cpp).
void StartInstanceServer(HWND hwnd);
void StopInstanceServer(NativeWindow& n);
// Looks only at other processes' windows; returns a stand-in window or null.
HWND FindWindowInOtherProcess(LPCSTR className, LPCSTR windowName);
bool RemoteIsIconic(const NativeWindow& proxy);
bool RemoteRequest(const NativeWindow& proxy, WPARAM request);

}  // namespace platform::window_detail
