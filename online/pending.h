// Stand-ins for the online session: its state as the end of frame and the window
// procedure read it, the keep-alive, and its window messages.
#pragma once
#include <cstdint>

#include "platform/base/win32.h"

extern std::int32_t g_OnlineReturnToTitle;
extern std::uint8_t g_OnlineHaltEntered;

class OnlineSession {
 public:
  bool started = false;
  bool connectionLost = false;
  std::int32_t state = 0;  // 5 and above: logged in
  bool keepAlive = false;
  void EnableKeepAlive();
  void DisableKeepAlive();
  void TickKeepAlive();
};
extern OnlineSession g_OnlineSession;

// True when the message was the session's own (0xB001..0xB008 from the in-process queue).
bool HandleOnlineMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void StopOnlineSession();
