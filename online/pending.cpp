// Stand-ins until the online session is built: it never starts on its own.
#include "online/pending.h"

#include "core/stand_in_calls.h"

std::int32_t g_OnlineReturnToTitle;
std::uint8_t g_OnlineHaltEntered;
OnlineSession g_OnlineSession;

void OnlineSession::EnableKeepAlive() {
  NoteStandInCall("EnableKeepAlive");
  keepAlive = true;
}
void OnlineSession::DisableKeepAlive() {
  NoteStandInCall("DisableKeepAlive");
  keepAlive = false;
}
void OnlineSession::TickKeepAlive() { NoteStandInCall("TickKeepAlive"); }

bool HandleOnlineMessage(HWND, UINT message, WPARAM, LPARAM) {
  return message >= 0xB001 && message <= 0xB008;
}
void StopOnlineSession() {
  NoteStandInCall("StopOnlineSession");
  g_OnlineSession.started = false;
}
