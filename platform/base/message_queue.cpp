// Per-thread message queues and window procedures.
#include <atomic>
#include <deque>
#include <map>
#include <set>

#include "platform/base/clock.h"
#include "platform/base/messages.h"
#include "platform/base/queue_internal.h"
#include "platform/base/sync.h"

namespace platform {
namespace {

// Never destroyed: other threads may still post while the process exits.
std::map<DWORD, std::deque<MSG>>& Queues() {  // guarded by the wait lock
  static auto* queues = new std::map<DWORD, std::deque<MSG>>;
  return *queues;
}

// Guards the set of live windows. It is not recursive and window procedures may call IsWindow or
// DestroyWindow, so it must not be held while a procedure runs.
constinit std::mutex g_windowLock;
std::set<HWND>& Windows() {
  static auto* windows = new std::set<HWND>;
  return *windows;
}

std::atomic<void (*)()> g_pump{nullptr};
std::atomic<HWND (*)(LPCSTR, LPCSTR)> g_finder{nullptr};
std::atomic<DWORD> g_pumpThread{0};
// Set while this thread is inside the pump, so a pump that ends up in PeekMessageA again does not
// start itself a second time.
thread_local bool t_inPump = false;

// A null window matches messages for any window as well as thread messages. Both limits 0 mean no
// filter; otherwise they are inclusive, so 0x100 to 0x102 lets WM_CHAR (0x102) through.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

std::atomic<DWORD> g_inputSequence{0};
thread_local LPARAM t_extraInfo = 0;

// Makes the thread's queue on its first message, whether or not such a thread exists, so posting
// reports success in every case. Waiters are notified after the push, so a woken one can find the
// message.
BOOL PostTo(DWORD threadId, HWND hwnd, UINT msg, WPARAM w, LPARAM l, LPARAM extra = 0) {
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    Queues()[threadId].push_back(MSG{hwnd, msg, w, l, timeGetTime(), {0, 0}, extra});
  }
  NotifyWaiters();
  return TRUE;
}

// Looks the handle up by address before reading it, so a destroyed window's handle is refused
// without touching freed memory.
DWORD WindowThread(HWND hwnd, bool* ok) {
  std::lock_guard<std::mutex> lock(g_windowLock);
  *ok = Windows().count(hwnd) != 0;
  return *ok ? hwnd->threadId : 0;
}

}  // namespace

// The caller must hold the wait lock. Looking up with find avoids creating an empty queue just by
// asking.
bool QueueHasMessagesLocked(DWORD threadId) {
  auto it = Queues().find(threadId);
  return it != Queues().end() && !it->second.empty();
}

void DropThreadQueue(DWORD threadId) {
  std::lock_guard<std::mutex> lock(WaitLock());
  Queues().erase(threadId);
}

bool HasEventPump() { return g_pump.load() && g_pumpThread.load() == GetCurrentThreadId(); }

void RunEventPump() {
  if (!HasEventPump() || t_inPump) return;
  t_inPump = true;
  g_pump.load()();
  t_inPump = false;
}

void SetEventPump(void (*pump)()) {
  // Stored before the pump, so a thread that sees the new pump also sees whose it is.
  g_pumpThread = GetCurrentThreadId();
  g_pump = pump;
}

void SetWindowFinder(HWND (*finder)(LPCSTR, LPCSTR)) { g_finder = finder; }

DWORD NextInputSequence() {
  // When the count wraps from 0xFFFFFFFF to 0, a second step is taken and 1 is handed out.
  DWORD n = ++g_inputSequence;
  return n ? n : ++g_inputSequence;  // 0 means none
}

BOOL PostInputMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l, LPARAM extraInfo) {
  bool ok;
  DWORD tid = WindowThread(hwnd, &ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return PostTo(tid, hwnd, msg, w, l, extraInfo);
}

HWND CreateQueueWindow(LPCSTR className, LPCSTR title, WNDPROC proc) {
  auto* w = new HWND__();
  w->proc = proc;
  w->threadId = GetCurrentThreadId();
  w->className = className ? className : "";
  w->title = title ? title : "";
  std::lock_guard<std::mutex> lock(g_windowLock);
  // Entered last, once the record is filled in, so another thread cannot find it half made. The
  // calling thread becomes the window's owner, whose queue gets its messages.
  Windows().insert(w);
  return w;
}

}  // namespace platform

using namespace platform;

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (!hwnd) return PostTo(GetCurrentThreadId(), nullptr, msg, w, l);
  return platform::PostInputMessage(hwnd, msg, w, l, 0);  // with no extra info
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM w, LPARAM l) {
  return PostTo(threadId, nullptr, msg, w, l);
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  bool ok;
  DWORD tid = WindowThread(hwnd, &ok);
  // A result of 0 is ambiguous: the window is gone, the message was posted to another thread, or
  // the procedure itself answered 0.
  if (!ok) return 0;
  if (tid != GetCurrentThreadId()) {
    PostTo(tid, hwnd, msg, w, l);
    return 0;
  }
  return hwnd->proc ? hwnd->proc(hwnd, msg, w, l) : DefWindowProcA(hwnd, msg, w, l);
}

BOOL PeekMessageA(LPMSG out, HWND hwnd, UINT lo, UINT hi, UINT remove) {
  // Must come before the lock is taken: the pump may post messages, and PostTo takes the same
  // non-recursive lock.
  RunEventPump();
  std::lock_guard<std::mutex> lock(WaitLock());
  auto it = Queues().find(GetCurrentThreadId());
  if (it == Queues().end()) return FALSE;
  auto& q = it->second;
  // The oldest match wins; messages skipped by the filter keep their place. Without PM_REMOVE the
  // message stays queued and the thread's extra info is left unchanged.
  for (auto m = q.begin(); m != q.end(); ++m) {
    if (!Matches(*m, hwnd, lo, hi)) continue;
    if (out) *out = *m;
    if (remove & PM_REMOVE) {
      t_extraInfo = m->extraInfo;
      q.erase(m);
    }
    return TRUE;
  }
  return FALSE;
}

BOOL GetMessageA(LPMSG out, HWND hwnd, UINT lo, UINT hi) {
  MSG m{};
  // Looks again after each wait, because what ended the wait may not pass the filter.
  while (!PeekMessageA(&m, hwnd, lo, hi, PM_REMOVE))
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  if (out) *out = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }  // the window module posts WM_CHAR itself

LRESULT DispatchMessageA(const MSG* m) {
  // The window may have been destroyed after its message was retrieved, so it is checked again
  // here. Thread messages have no window and are dropped.
  if (!m || !m->hwnd || !IsWindow(m->hwnd)) return 0;
  return m->hwnd->proc ? m->hwnd->proc(m->hwnd, m->message, m->wParam, m->lParam)
                       : DefWindowProcA(m->hwnd, m->message, m->wParam, m->lParam);
}

LPARAM GetMessageExtraInfo() { return t_extraInfo; }

void PostQuitMessage(int exitCode) {
  // Queued like any other message, so what was posted earlier comes out first under an open
  // filter. The exit code travels in wParam.
  PostTo(GetCurrentThreadId(), nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
      // Deletes the window's record, so the handle must not be used after WM_CLOSE has been
      // handled here.
      DestroyWindow(hwnd);
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      return 0;
  }
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_windowLock);
  return Windows().count(hwnd) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  // Sent while the window is still registered, so the procedure can use the handle, and with no
  // lock held, so it can call back into this layer.
  if (hwnd->proc) hwnd->proc(hwnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lock(g_windowLock);
    // Whoever erases the entry also deletes the record. If a nested call got there first, the
    // outer one must not touch the handle again.
    if (!Windows().erase(hwnd)) return TRUE;  // destroyed from inside WM_DESTROY
  }
  {
    // Messages still queued for it are dropped, so nothing dispatches to a dead window.
    std::lock_guard<std::mutex> lock(WaitLock());
    for (auto& [tid, q] : Queues())
      std::erase_if(q, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  }
  delete hwnd;
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  {
    std::lock_guard<std::mutex> lock(g_windowLock);
    // A null name matches anything. The set is ordered by address, so among several matches the
    // one returned need not be the oldest.
    for (HWND w : Windows()) {
      if (className && w->className != className) continue;
      if (windowName && w->title != windowName) continue;
      return w;
    }
  }
  // Loaded once, so the null check and the call use the same pointer, and called after the window
  // lock is released.
  auto finder = g_finder.load();
  return finder ? finder(className, windowName) : nullptr;
}
