// The application window: classes, creation, size and placement, show states, cursor,
// and the few display services the game needs (screen size, modes, gamma, screen saver).
// With a display the window is an SDL window whose events arrive as window messages;
// without one it is a window-less message queue that keeps the same state.
#pragma once
#include <vector>

#include "platform/base/show_states.h"
#include "platform/base/win32.h"

// Class and creation
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
using WNDCLASS = WNDCLASSA;

struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTA;

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;

// Returns 0 and ERROR_CLASS_ALREADY_EXISTS when the name is taken.
ATOM RegisterClassA(const WNDCLASSA* wc);
#define RegisterClass RegisterClassA
// Fails with ERROR_CLASS_HAS_WINDOWS while a window of the class exists.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
#define UnregisterClass UnregisterClassA
// The title is Shift-JIS. The window procedure gets WM_CREATE before this returns;
// answering -1 fails the creation.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
#define CreateWindowEx CreateWindowExA
inline HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu,
                         instance, param);
}
#define CreateWindow CreateWindowA
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
#define SetWindowText SetWindowTextA

// Size and placement. The window manager draws the frame outside the client area, so the
// window rectangle is the client area placed on the screen and AdjustWindowRect keeps it.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
int GetSystemMetrics(int index);
LONG GetWindowLongA(HWND hwnd, int index);
#define GetWindowLong GetWindowLongA
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
#define SetWindowLong SetWindowLongA
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetLastActivePopup(HWND hwnd);
// Queues one WM_PAINT for the window unless one is already waiting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

// Cursor
#define MAKEINTRESOURCEA(i) \
  (reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
inline constexpr int BLACK_BRUSH = 4;
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
#define LoadCursor LoadCursorA
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
#define LoadIcon LoadIconA
HGDIOBJ GetStockObject(int object);  // gdi.cpp
// SetCursor(NULL) hides the cursor; the display counter of ShowCursor hides it below 0.
HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(BOOL show);
// Confines the pointer to the window (any rectangle) or frees it (NULL).
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);

// System settings. Nothing of the user's desktop is changed: the values are kept for the
// program, and switching the screen saver off inhibits it while the program runs.
struct STICKYKEYS {
  UINT cbSize;
  DWORD dwFlags;
};
inline constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;
inline constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
inline constexpr UINT SPI_GETSTICKYKEYS = 0x003A;
inline constexpr UINT SPI_SETSTICKYKEYS = 0x003B;
inline constexpr UINT SPI_GETLOWPOWERACTIVE = 0x0053;
inline constexpr UINT SPI_GETPOWEROFFACTIVE = 0x0054;
inline constexpr UINT SPI_SETLOWPOWERACTIVE = 0x0055;
inline constexpr UINT SPI_SETPOWEROFFACTIVE = 0x0056;
BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);
#define SystemParametersInfo SystemParametersInfoA

namespace platform {

// True when windows are shown on a display; false when they are window-less queues
// (SDL_VIDEODRIVER=dummy or offscreen, or no display could be opened).
bool HasDisplay();

struct DisplayMode {
  int width;
  int height;
  int refreshRate;  // Hz, 0 when unknown
  bool operator==(const DisplayMode&) const = default;
};
// The modes of the first display, smallest first, each size and rate once (32-bit colour).
std::vector<DisplayMode> ListDisplayModes();
DisplayMode DesktopDisplayMode();

// Full screen covers the whole desktop at its own mode (the device scales its back buffer);
// leaving it restores the window's rectangle from before.
BOOL SetWindowFullScreen(HWND hwnd, BOOL fullScreen);
BOOL IsWindowFullScreen(HWND hwnd);

// Stores the ramp (256 entries per channel) and asks the system to apply it to the window's
// display. Returns false when the system refused or there is no display: the device then
// applies the stored ramp itself.
bool SetWindowGammaRamp(HWND hwnd, const WORD* red, const WORD* green, const WORD* blue);
// The stored ramp (identity until set); false for a window that is not ours.
bool GetWindowGammaRamp(HWND hwnd, WORD* red, WORD* green, WORD* blue);

bool IsScreenSaverInhibited();
// Whether the pointer shows over the program's windows (SetCursor and ShowCursor together).
bool IsCursorShown();

}  // namespace platform
