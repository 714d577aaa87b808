// Window messages, per-thread message queues and window procedures.
// PostMessage works from any thread; a window's messages are read by the thread that made it.
#pragma once
#include <functional>
#include <string>

#include "platform/base/types.h"

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;
inline constexpr WORD WA_INACTIVE = 0;
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_KEYMENU = 0xF100;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM SC_MONITORPOWER = 0xF170;
inline constexpr LRESULT HTCLIENT = 1;

inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  LPARAM extraInfo = 0;  // what GetMessageExtraInfo gives once the message is retrieved
};
using LPMSG = MSG*;

// Posting to a null window posts to the calling thread's queue.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define PostMessage PostMessageA
BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
#define PostThreadMessage PostThreadMessageA
// Calls the window procedure directly on the window's own thread; from another thread
// the message is posted instead (callers of the game never wait for the answer).
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define SendMessage SendMessageA
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
#define PeekMessage PeekMessageA
// Blocks until a message arrives; returns FALSE for WM_QUIT.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
#define GetMessage GetMessageA
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
#define DispatchMessage DispatchMessageA
void PostQuitMessage(int exitCode);
// The extra info of the message GetMessage or PeekMessage (removing it) last retrieved on this
// thread: for a typed character's message, its place in the order of input (NextInputSequence).
LPARAM GetMessageExtraInfo();
// WM_CLOSE destroys the window; everything else answers 0 (WM_NCHITTEST: HTCLIENT).
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define DefWindowProc DefWindowProcA
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// In-process lookup by class name (the cross-process single-instance check is the window module's).
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
#define FindWindow FindWindowA

// Message boxes: text and caption are Shift-JIS.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_TOPMOST = 0x40000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBox MessageBoxA

// The record of a window that this layer keeps; the window module adds the on-screen part.
struct HWND__ {
  WNDPROC proc = nullptr;
  DWORD threadId = 0;
  std::string className;
  std::string title;       // Shift-JIS
  void* native = nullptr;  // owned by the window module
};

namespace platform {

// A window with a procedure and a queue but nothing on screen (also the headless window).
HWND CreateQueueWindow(LPCSTR className, LPCSTR title, WNDPROC proc);

// Input keeps one order across its two ways into a program: every event DirectInput buffers
// (its sequence number) and every message the window posts for typed text (its extra info)
// draws the next number of one count, taken when the event happened, so a reader can merge
// the two as they were typed. Never 0.
DWORD NextInputSequence();
// Posts a message of the input system: GetMessageExtraInfo gives `extraInfo` while it is
// handled.
BOOL PostInputMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LPARAM extraInfo);

// Called by PeekMessage/GetMessage/MsgWaitForMultipleObjects on the thread that set it,
// so the window module can turn its events into messages before the queue is read.
void SetEventPump(void (*pump)());

// Asked by FindWindow when no window of this process matches (the window module's
// lookup of windows in other processes).
void SetWindowFinder(HWND (*finder)(LPCSTR className, LPCSTR windowName));

// Message boxes: a presenter decides how a box is shown. The default shows a dialog when a
// display is available and otherwise prints the text to standard error and answers
// DefaultMessageBoxAnswer. Tests install a recorder; nullptr restores the default.
using MessageBoxPresenter =
    std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
// The headless answer: IDOK for MB_OK and MB_OKCANCEL, IDYES for MB_YESNO unless set.
void SetMessageBoxDefaultAnswer(int answer);  // 0 = by type
int DefaultMessageBoxAnswer(UINT type);

}  // namespace platform
