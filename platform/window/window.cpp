// Windows on SDL2 (or window-less queues without a display) and the event pump that turns
// SDL events into the window messages the game's procedures handle.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/base/sdl_api.h"
#include "platform/window/window_internal.h"
#include "platform/window/x11_placement.h"

using namespace platform;
using namespace platform::window_detail;

namespace {

// Maps Win32 window calls onto SDL2 while keeping a record of each window's rectangle, style and
// state, so that calls can be answered without a display too. CreateWindowExA builds the record,
// enters it in tables guarded by g_lock and installs PumpEvents once there is an SDL window.
// PumpEvents finds the window by its SDL id, updates the record and posts messages; ModuleProc
// hands them to the class's procedure and frees the record after WM_DESTROY. Calls that change a
// window update the record themselves, so the SDL event echoing the change finds nothing new and
// posts no second message.
struct WindowClass {
  WNDPROC proc;
  UINT style;
  HCURSOR cursor;
};

// Classes, window lists, cursor and settings below. The tables are never destroyed: other
// threads may still post to or look up windows while the process exits.
constinit std::recursive_mutex g_lock;
std::map<std::string, WindowClass>& Classes() {
  static auto* classes = new std::map<std::string, WindowClass>;
  return *classes;
}
std::set<HWND>& LocalWindows() {  // windows this module made
  static auto* windows = new std::set<HWND>;
  return *windows;
}
std::map<unsigned, HWND>& BySdlId() {
  static auto* windows = new std::map<unsigned, HWND>;
  return *windows;
}
// Kept when focus is lost, so ClipCursor still has a window to prefer; cleared only when that
// window is released.
HWND g_lastFocused = nullptr;

constexpr DisplayMode kHeadlessDesktop{1280, 1024, 60};
// These bits are stripped from the stored style. GetWindowLongA puts them back from the visible,
// minimized and maximized flags, so the two cannot disagree.
constexpr DWORD kStateBits = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE;

// Cursor and settings.
int g_cursorCount = 0;
HCURSOR g_cursor = nullptr;  // set to the arrow on first use
bool g_cursorSet = false;
bool g_clipOn = false;
RECT g_clip{};
POINT g_cursorPos{0, 0};  // window-less pointer
BOOL g_spiScreenSave = TRUE;
STICKYKEYS g_spiSticky{sizeof(STICKYKEYS), 0};
BOOL g_spiLowPower = TRUE;
BOOL g_spiPowerOff = TRUE;
bool g_screenSaverInhibited = false;

// Only the addresses matter: they serve as distinct, non-null handles for the one cursor and the
// one icon that the Load functions return.
int g_arrowToken, g_iconToken;

bool EnvIs(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v && value == v;
}

bool g_video = false;

// The display's own ramp comes back when a window that changed it goes.
void RestoreGamma(NativeWindow& n) {
  // Does nothing unless SetWindowGammaRamp changed the ramp, since savedGamma is filled only then.
  // Clearing the flag makes a second call harmless, as when a window is released and the exit
  // handler runs later.
  if (!n.sdl || !n.gammaChanged) return;
  SDL_SetWindowGammaRamp(n.sdl, n.savedGamma[0].data(), n.savedGamma[1].data(),
                         n.savedGamma[2].data());
  n.gammaChanged = false;
}

void RestoreGammaOfAllWindows() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (HWND w : LocalWindows()) RestoreGamma(*static_cast<NativeWindow*>(w->native));
}

// Typed text takes its place in the order of input when SDL queues it, among the key events
// DirectInput takes then (they are stamped as they are queued too), not when the pump gets to
// it, after every key event queued with it. The stamps wait here, in queue order, for the pump.
struct TextStamp {
  Uint32 timestamp;
  Uint32 windowId;
  std::string text;
  DWORD sequence;
};
constexpr std::size_t kTextStampsKept = 256;
// Separate from g_lock because SDL calls the event watch on whichever thread queues the event,
// while the pump reads the stamps on its own.
std::mutex g_textStampLock;
std::deque<TextStamp>& TextStamps() {
  static auto* stamps = new std::deque<TextStamp>;
  return *stamps;
}

// Runs inside SDL at the moment an event is queued. The return value has no effect for an event
// watch, so nothing is filtered out here.
int SDLCALL StampTypedText(void*, SDL_Event* e) {
  if (e->type != SDL_TEXTINPUT) return 1;
  std::lock_guard<std::mutex> lock(g_textStampLock);
  auto& stamps = TextStamps();
  if (stamps.size() >= kTextStampsKept) stamps.pop_front();  // text nobody pumps (a dialog's)
  stamps.push_back({e->text.timestamp, e->text.windowID, e->text.text, NextInputSequence()});
  return 1;
}

// The stamp the text event got when it was queued; one taken now when it was not seen (text
// queued before the stamps were kept). Stamps of text another loop took are passed over.
DWORD TypedTextSequence(const SDL_TextInputEvent& e) {
  std::lock_guard<std::mutex> lock(g_textStampLock);
  auto& stamps = TextStamps();
  for (auto it = stamps.begin(); it != stamps.end(); ++it) {
    // Time, window and text must all agree, since two texts can be queued within the same
    // millisecond.
    if (it->timestamp != e.timestamp || it->windowId != e.windowID || it->text != e.text) continue;
    const DWORD sequence = it->sequence;
    // Drops the match and everything older. With stamps A, B and C waiting and the event for B in
    // hand, A belonged to text that another loop took; A and B go and C stays for its own event.
    stamps.erase(stamps.begin(), it + 1);
    return sequence;
  }
  return NextInputSequence();
}

bool InitVideo() {
  // The outcome is fixed by the first call. Later calls only read g_video, so a program that
  // starts without a display stays window-less even if one appears.
  static std::once_flag once;
  std::call_once(once, [] {
    // SDL's dummy and offscreen drivers count as no display, as does an environment with neither
    // DISPLAY nor WAYLAND_DISPLAY set to something. Callers then take the window-less paths.
    if (EnvIs("SDL_VIDEODRIVER", "dummy") || EnvIs("SDL_VIDEODRIVER", "offscreen")) return;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(w && *w)) return;
    // The game decides what a signal does; SDL would turn them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "window: no display (%s); running without windows\n", SDL_GetError());
      return;
    }
    g_video = true;
    // Installed right after the video system starts, before this module creates an SDL window, so
    // text typed into its windows is stamped from the first character.
    SDL_AddEventWatch(&StampTypedText, nullptr);
    // The program may end inside its window procedure, before any window is destroyed.
    std::atexit(RestoreGammaOfAllWindows);
  });
  return g_video;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// Posts WM_SIZE from the record, so n.rect and the flags must be up to date before the call. A
// minimised window reports size 0 by 0 while n.rect keeps its real size for the way back.
void PostSize(HWND hwnd, const NativeWindow& n) {
  if (n.minimized) {
    PostMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    return;
  }
  PostMessageA(hwnd, WM_SIZE, n.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
               MAKELPARAM(static_cast<WORD>(Width(n.rect)), static_cast<WORD>(Height(n.rect))));
}

void ReadSdlRect(NativeWindow& n) {
  int x, y, w, h;
  SDL_GetWindowPosition(n.sdl, &x, &y);
  SDL_GetWindowSize(n.sdl, &w, &h);
  n.rect = {x, y, x + w, y + h};
}

void UpdateScreenSaver() {
  // The screen saver is held off while at least one window exists or the program has switched it
  // off through SystemParametersInfoA. Callers hold g_lock, and SDL is called only when the answer
  // changes.
  bool want = !LocalWindows().empty() || !g_spiScreenSave;
  if (want == g_screenSaverInhibited) return;
  g_screenSaverInhibited = want;
  if (g_video) want ? SDL_DisableScreenSaver() : SDL_EnableScreenSaver();
}

void ApplyCursor() {
  // g_cursorSet tells a cursor never chosen, which becomes the arrow, from one set to null on
  // purpose, which hides the pointer. Testing g_cursor alone would bring the arrow back after
  // SetCursor(nullptr).
  if (!g_cursorSet) {
    g_cursor = &g_arrowToken;
    g_cursorSet = true;
  }
  // Two conditions must hold for the pointer to show: a display count of zero or more, and a
  // cursor that is not null.
  if (g_video) SDL_ShowCursor(g_cursorCount >= 0 && g_cursor ? SDL_ENABLE : SDL_DISABLE);
}

void ApplyStyle(NativeWindow& n) {
  // In full screen the style is only remembered; SetWindowFullScreen calls this again when the
  // window leaves it.
  if (!n.sdl || n.fullScreen) return;
  // A frame is drawn for a window with a caption and for one that is not a popup. WS_POPUP alone
  // gives a bare window, WS_POPUP with WS_CAPTION a framed one.
  SDL_SetWindowBordered(n.sdl,
                        (n.style & WS_CAPTION) || !(n.style & WS_POPUP) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(n.sdl, (n.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

// Moves and sizes; the window procedure hears of a new size through WM_SIZE.
void ApplyRect(HWND hwnd, NativeWindow& n, const RECT& r) {
  // Both comparisons need the old rectangle, so they come before n.rect is replaced. The new one
  // is stored before SDL is called, so the resulting move and size events match the record and are
  // dropped in HandleWindowEvent.
  bool sized = Width(r) != Width(n.rect) || Height(r) != Height(n.rect);
  bool moved = r.left != n.rect.left || r.top != n.rect.top;
  n.rect = r;
  if (n.sdl) {
    // SDL refuses a size below 1, while the record may hold 0 as Win32 allows.
    if (sized) SDL_SetWindowSize(n.sdl, std::max<LONG>(1, Width(r)), std::max<LONG>(1, Height(r)));
    if (moved) SDL_SetWindowPosition(n.sdl, r.left, r.top);
  }
  if (moved)
    PostMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
  if (sized && !n.minimized) PostSize(hwnd, n);
}

void Show(NativeWindow& n) {
  n.visible = true;
  if (n.sdl) SDL_ShowWindow(n.sdl);
}

// Sets the flag before asking SDL, so the later MINIMIZED event finds it set and posts no second
// WM_SIZE. n.maximized is left alone, which is how Restore knows where to return.
void Minimize(HWND hwnd, NativeWindow& n) {
  Show(n);
  if (n.minimized) return;
  n.minimized = true;
  if (n.sdl) SDL_MinimizeWindow(n.sdl);
  PostSize(hwnd, n);
}

void Maximize(HWND hwnd, NativeWindow& n) {
  Show(n);
  // Three cases remain after this line: a normal window is maximised, a minimised one that was
  // never maximised is too, and one minimised while maximised only has to come back up, through
  // SDL_RestoreWindow.
  if (n.maximized && !n.minimized) return;
  n.minimized = false;
  if (!n.maximized) {
    n.maximized = true;
    if (n.sdl) {
      SDL_MaximizeWindow(n.sdl);
    } else if (!n.fullScreen) {
      // Without SDL nobody else works out the maximised size, so the old rectangle is saved for
      // Restore and the desktop's is taken. With SDL the new size comes in through a window event.
      n.normalRect = n.rect;
      DisplayMode d = DesktopDisplayMode();
      n.rect = {0, 0, d.width, d.height};
    }
  } else if (n.sdl) {
    SDL_RestoreWindow(n.sdl);
  }
  PostSize(hwnd, n);
}

void Restore(HWND hwnd, NativeWindow& n) {
  Show(n);
  // Undoes one state a call. A window maximised and then minimised returns to maximised first, and
  // a second call brings it back to its normal size. A window in neither state is only shown,
  // without a WM_SIZE.
  if (n.minimized) {
    n.minimized = false;  // back to what it was before, maximised or not
    if (n.sdl) SDL_RestoreWindow(n.sdl);
  } else if (n.maximized) {
    n.maximized = false;
    if (n.sdl)
      SDL_RestoreWindow(n.sdl);
    else if (!n.fullScreen)
      n.rect = n.normalRect;
  } else {
    return;
  }
  PostSize(hwnd, n);
}

HWND WindowOfSdl(unsigned id) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = BySdlId().find(id);
  return it == BySdlId().end() ? nullptr : it->second;
}

// Each typed character becomes WM_CHAR with its Shift-JIS code; a double-byte character
// arrives as two messages, lead byte first, as an ANSI window receives it. Their extra info
// is the text's place in the order of input.
void PostTypedText(HWND hwnd, const char* utf8, DWORD sequence) {
  std::string_view text(utf8);
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 sequence: 0xE3 shifted right by 4 is 14, so
    // three bytes. A byte that is no valid lead counts as one, and the next line cuts a sequence
    // short at the end of the text, so the loop always moves on.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    len = std::min(len, text.size() - i);
    std::string one(text.substr(i, len));
    i += len;
    std::string sjis = Utf8ToSjis(one);
    // Converting back catches characters that Shift-JIS can only replace with something else; they
    // are dropped instead of typed wrongly. The hiragana E3 81 82 becomes 82 A0 and returns
    // unchanged, so it is posted as 0x82 and then 0xA0.
    if (sjis.empty() || SjisToUtf8(sjis) != one) continue;  // no Shift-JIS code
    for (unsigned char b : sjis) PostInputMessage(hwnd, WM_CHAR, b, 1, sequence);
  }
}

// Brings the record in line with what the window manager or user did, and posts messages only for
// a real difference. Changes this module made itself are already in the record and pass silently.
void HandleWindowEvent(HWND hwnd, NativeWindow& n, const SDL_WindowEvent& e) {
  Uint32 flags = SDL_GetWindowFlags(n.sdl);
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
      n.visible = true;
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      n.visible = false;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case SDL_WINDOWEVENT_MOVED:
      // Full screen moves are ignored: the position to return to is in normalRect, and n.rect
      // holds the desktop.
      if (!n.fullScreen && (n.rect.left != e.data1 || n.rect.top != e.data2)) {
        n.rect = {e.data1, e.data2, e.data1 + Width(n.rect), e.data2 + Height(n.rect)};
        PostMessageA(hwnd, WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(e.data1), static_cast<WORD>(e.data2)));
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // The rectangle follows even while the window is minimised, but WM_SIZE is held back, since
      // a size other than 0 by 0 would tell the procedure that the window is open again.
      if (e.data1 != Width(n.rect) || e.data2 != Height(n.rect)) {
        n.rect.right = n.rect.left + e.data1;
        n.rect.bottom = n.rect.top + e.data2;
        if (!n.minimized) PostSize(hwnd, n);
      }
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!n.minimized) {
        n.minimized = true;
        PostSize(hwnd, n);
      }
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      if (!n.maximized || n.minimized) {
        n.minimized = false;
        n.maximized = true;
        ReadSdlRect(n);
        PostSize(hwnd, n);
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (n.minimized || n.maximized) {
        n.minimized = false;
        // SDL sends RESTORED both when a minimised window comes back and when a maximised one
        // shrinks. The window's flags tell which: still maximised means it only left the minimised
        // state.
        n.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        if (!n.fullScreen) ReadSdlRect(n);
        PostSize(hwnd, n);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // The focused flag drops repeated focus events, so each activation is matched by one
      // deactivation. The application hears of it first, then the window, then the keyboard focus.
      if (!n.focused) {
        n.focused = true;
        g_lastFocused = hwnd;
        PostMessageA(hwnd, WM_ACTIVATEAPP, TRUE, 0);
        PostMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        PostMessageA(hwnd, WM_SETFOCUS, 0, 0);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (n.focused) {
        n.focused = false;
        PostMessageA(hwnd, WM_ACTIVATE, MAKELONG(WA_INACTIVE, n.minimized ? 1 : 0), 0);
        PostMessageA(hwnd, WM_ACTIVATEAPP, FALSE, 0);
        PostMessageA(hwnd, WM_KILLFOCUS, 0, 0);
      }
      break;
    case SDL_WINDOWEVENT_CLOSE:
      PostMessageA(hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

WPARAM ButtonState(Uint32 state) {
  WPARAM w = 0;
  if (state & SDL_BUTTON_LMASK) w |= MK_LBUTTON;
  if (state & SDL_BUTTON_RMASK) w |= MK_RBUTTON;
  if (state & SDL_BUTTON_MMASK) w |= MK_MBUTTON;
  return w;
}

// Empties SDL's queue in one go. Messages are posted and not sent, so no window procedure is
// called from this loop. An event whose window id is unknown, such as one for a window already
// released, is dropped.
void PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    HWND hwnd = nullptr;
    switch (e.type) {
      case SDL_WINDOWEVENT:
        hwnd = WindowOfSdl(e.window.windowID);
        if (NativeWindow* n = Native(hwnd)) HandleWindowEvent(hwnd, *n, e.window);
        break;
      case SDL_TEXTINPUT:
        hwnd = WindowOfSdl(e.text.windowID);
        // The sequence is looked up only when the window is known. The stamp of skipped text stays
        // until a later match or the limit removes it.
        if (hwnd) PostTypedText(hwnd, e.text.text, TypedTextSequence(e.text));
        break;
      case SDL_KEYDOWN: {
        // The control characters a keyboard types, which SDL leaves out of its text.
        hwnd = WindowOfSdl(e.key.windowID);
        WPARAM code = 0;
        switch (e.key.keysym.sym) {
          case SDLK_BACKSPACE:
            code = 8;
            break;
          case SDLK_TAB:
            code = 9;
            break;
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
            code = 13;
            break;
          case SDLK_ESCAPE:
            code = 27;
            break;
          default:
            break;
        }
        // With Ctrl, Alt or the GUI key held the press is a shortcut and types nothing. In lParam
        // the low bits carry a repeat count of 1, and bit 30 says the key was already down, as for
        // a held key.
        if (hwnd && code && !(e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)))
          PostMessageA(hwnd, WM_CHAR, code, 1 | (e.key.repeat ? 0x40000000 : 0));
        break;
      }
      case SDL_MOUSEMOTION:
        hwnd = WindowOfSdl(e.motion.windowID);
        // WM_SETCURSOR goes ahead of the move, as on Windows, so the procedure can choose the
        // cursor. If it returns 0, ModuleProc puts the class cursor back.
        if (hwnd)
          PostMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                       MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(WM_MOUSEMOVE)));
        if (hwnd)
          PostMessageA(hwnd, WM_MOUSEMOVE, ButtonState(e.motion.state),
                       MAKELPARAM(static_cast<WORD>(e.motion.x), static_cast<WORD>(e.motion.y)));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        hwnd = WindowOfSdl(e.button.windowID);
        if (hwnd && e.button.button == SDL_BUTTON_LEFT)
          PostMessageA(hwnd, e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                       ButtonState(SDL_GetMouseState(nullptr, nullptr)),
                       MAKELPARAM(static_cast<WORD>(e.button.x), static_cast<WORD>(e.button.y)));
        break;
      default:
        break;
    }
  }
}

// Runs once, after the window's procedure has seen WM_DESTROY. A null record means there is
// nothing left to release.
void ReleaseNative(HWND hwnd) {
  auto* n = static_cast<NativeWindow*>(hwnd->native);
  if (!n) return;
  // The server thread reads *n, so it has to be stopped and joined before any part of the record
  // goes.
  StopInstanceServer(*n);
  n->alive->store(false);
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Leaves both tables before the record is deleted. Code that walks LocalWindows under g_lock
    // can thus rely on each entry having a record. The screen saver is updated after the erase, so
    // the last window to go lets it run again.
    LocalWindows().erase(hwnd);
    if (n->sdlId) BySdlId().erase(n->sdlId);
    if (g_lastFocused == hwnd) g_lastFocused = nullptr;
    UpdateScreenSaver();
  }
  if (n->sdl) {
    // The ramp is set through the SDL window, so it must be restored before that window is
    // destroyed.
    RestoreGamma(*n);
    SDL_DestroyWindow(n->sdl);
  }
  hwnd->native = nullptr;
  delete n;
}

// SDL applies these attributes to windows created afterwards, so they must be set before the first
// SDL_CreateWindow. They ask for a 3.3 core context with a double buffer, 24 depth bits and 8
// stencil bits.
void SetGlAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

HWND FindInOtherProcess(LPCSTR className, LPCSTR windowName) {
  return FindWindowInOtherProcess(className, windowName);
}

// FindWindow asks other processes too, even before this one has made a window.
const bool g_finderInstalled = [] {
  SetWindowFinder(&FindInOtherProcess);
  return true;
}();

}  // namespace

namespace platform::window_detail {

NativeWindow* AnyNative(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return nullptr;
  // Only windows with one of these two procedures are known to keep a NativeWindow in native; for
  // another queue window the cast below would be a guess.
  if (hwnd->proc != &ModuleProc && hwnd->proc != &ProxyProc) return nullptr;
  return static_cast<NativeWindow*>(hwnd->native);
}

// Null for a proxy too. Calls that work on local state use this one and so refuse windows of
// another process; ShowWindow, IsIconic and SetForegroundWindow go through AnyNative and ask the
// other side.
NativeWindow* Native(HWND hwnd) {
  NativeWindow* n = AnyNative(hwnd);
  return n && !n->remote ? n : nullptr;
}

LRESULT ModuleProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* n = static_cast<NativeWindow*>(hwnd->native);
  // Posted by the server thread so that the work happens on the window's own thread. The program's
  // procedure does not see this message.
  if (msg == kRemoteRequest) {
    if (w == kRemoteRestore && IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    if (w == kRemoteForeground) SetForegroundWindow(hwnd);
    return 0;
  }
  // Both values are copied before the call, because the procedure may destroy the window and the
  // record with it.
  WNDPROC user = n ? n->userProc : nullptr;
  HCURSOR classCursor = n ? n->classCursor : nullptr;
  LRESULT r = user ? user(hwnd, msg, w, l) : DefWindowProcA(hwnd, msg, w, l);
  // The procedure may have destroyed the window: hwnd is not touched below but for WM_DESTROY.
  if (msg == WM_DESTROY) ReleaseNative(hwnd);
  // Unanswered, the pointer over the client area takes the class cursor again.
  if (msg == WM_SETCURSOR && r == 0 && LOWORD(static_cast<WPARAM>(l)) == HTCLIENT)
    SetCursor(classCursor);
  return r;
}

LRESULT ProxyProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // A proxy owns nothing but its record, so deleting it is all the cleanup needed; the window in
  // the other process is not affected.
  if (msg == WM_DESTROY) {
    delete static_cast<NativeWindow*>(hwnd->native);
    hwnd->native = nullptr;
  }
  return DefWindowProcA(hwnd, msg, w, l);
}

}  // namespace platform::window_detail

// ---- classes and creation ----

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static ATOM next = 0xC000;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // emplace leaves an existing entry alone, so registering a name twice fails and the first
  // registration stays in force. The atom counter advances only on success.
  if (!Classes()
           .emplace(wc->lpszClassName, WindowClass{wc->lpfnWndProc, wc->style, wc->hCursor})
           .second) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return next++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (!className) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = Classes().find(className);
  if (it == Classes().end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class stays while a window of this process still uses its name.
  for (HWND w : LocalWindows())
    if (w->className == className) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  Classes().erase(it);
  return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  // The class is copied out so that g_lock is not held while SDL creates the window and messages
  // are sent, and so that removing the class meanwhile cannot affect this call.
  WindowClass cls{};
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto it = className ? Classes().find(className) : Classes().end();
    if (it == Classes().end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    cls = it->second;
  }
  // Has to come before the clamp, because CW_USEDEFAULT is a negative int and would turn into 0. A
  // default width replaces the height as well.
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  width = std::max(0, width);
  height = std::max(0, height);
  // A default x centres the window both ways and ignores y: 640 by 480 on a 1280 by 1024 desktop
  // lands at 320, 272.
  if (x == CW_USEDEFAULT) {
    DisplayMode d = DesktopDisplayMode();
    x = (d.width - width) / 2;
    y = (d.height - height) / 2;
  }

  auto* n = new NativeWindow();
  n->userProc = cls.proc;
  n->classCursor = cls.cursor;
  n->style = static_cast<LONG>(style & ~kStateBits);
  n->exStyle = static_cast<LONG>(exStyle);
  n->rect = {x, y, x + width, y + height};
  n->normalRect = n->rect;
  // Starts with a straight ramp over the full 16-bit range: entry 0 is 0, entry 1 is 257 and entry
  // 255 is 65535.
  for (auto& channel : n->gamma)
    for (int i = 0; i < 256; ++i) channel[i] = static_cast<WORD>(i * 257);
  n->peerTitle = windowName ? windowName : "";

  if (InitVideo()) {
    static std::once_flag glOnce;
    std::call_once(glOnce, SetGlAttributes);
    std::string title = SjisToUtf8(windowName ? windowName : "");
    // Created hidden, so nothing appears before WM_CREATE has been answered; ShowWindow at the end
    // reveals it.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if ((style & WS_POPUP) && !(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
    n->sdl = SDL_CreateWindow(title.c_str(), x, y, std::max(1, width), std::max(1, height),
                              flags | SDL_WINDOW_OPENGL);
    // Falls back in steps: with OpenGL, then without it, and finally no SDL window at all, in
    // which case the record alone carries the window's state.
    if (!n->sdl)
      n->sdl =
          SDL_CreateWindow(title.c_str(), x, y, std::max(1, width), std::max(1, height), flags);
    if (!n->sdl)
      std::fprintf(stderr, "window: SDL_CreateWindow failed (%s); window-less\n", SDL_GetError());
    if (n->sdl && (exStyle & WS_EX_TOPMOST)) SDL_SetWindowAlwaysOnTop(n->sdl, SDL_TRUE);
  }

  HWND hwnd = CreateQueueWindow(className, windowName, &ModuleProc);
  // The record is attached before the window enters the tables and before StartInstanceServer,
  // which does nothing for a window without one.
  hwnd->native = n;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    LocalWindows().insert(hwnd);
    if (n->sdl) {
      n->sdlId = SDL_GetWindowID(n->sdl);
      BySdlId()[n->sdlId] = hwnd;
    }
    UpdateScreenSaver();
  }
  if (n->sdl) SetEventPump(&PumpEvents);
  StartInstanceServer(hwnd);

  CREATESTRUCTA cs{
      param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
      windowName, className, exStyle};
  // An answer of -1 means the procedure refuses the window. DestroyWindow then goes the normal
  // way, and the caller gets null.
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (n->sdl && (style & WS_THICKFRAME)) {
    // The procedure receives default limits and may change them. Only the minimum is passed on to
    // SDL, raised to 1 where it is smaller.
    MINMAXINFO mmi{};
    DisplayMode d = DesktopDisplayMode();
    mmi.ptMaxSize = mmi.ptMaxTrackSize = {d.width, d.height};
    mmi.ptMinTrackSize = {1, 1};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    SDL_SetWindowMinimumSize(n->sdl, std::max<LONG>(1, mmi.ptMinTrackSize.x),
                             std::max<LONG>(1, mmi.ptMinTrackSize.y));
  }
  if (style & WS_VISIBLE) {
    if (style & WS_MINIMIZE)
      ShowWindow(hwnd, SW_SHOWMINIMIZED);
    else if (style & WS_MAXIMIZE)
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    else
      ShowWindow(hwnd, SW_SHOW);
  }
  return hwnd;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  NativeWindow* n = Native(hwnd);
  if (!n) return FALSE;
  // The title is kept twice: hwnd->title for this thread and peerTitle, under peerLock, for the
  // server thread that answers other processes. SDL gets it as UTF-8.
  hwnd->title = text ? text : "";
  {
    std::lock_guard<std::mutex> lock(n->peerLock);
    n->peerTitle = hwnd->title;
  }
  if (n->sdl) SDL_SetWindowTitle(n->sdl, SjisToUtf8(hwnd->title).c_str());
  return TRUE;
}

// ---- size and placement ----

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

// The rectangle stays as it is because GetWindowRect and GetClientRect report the same size here:
// the stored rectangle has no frame in it.
BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return DesktopDisplayMode().width;
    case SM_CYSCREEN:
      return DesktopDisplayMode().height;
    default:
      return 0;
  }
}

LONG GetWindowLongA(HWND hwnd, int index) {
  NativeWindow* n = Native(hwnd);
  if (!n) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE: {
      DWORD s = static_cast<DWORD>(n->style);
      if (n->visible) s |= WS_VISIBLE;
      if (n->minimized) s |= WS_MINIMIZE;
      if (n->maximized) s |= WS_MAXIMIZE;
      return static_cast<LONG>(s);
    }
    case GWL_EXSTYLE:
      return n->exStyle;
    case GWL_USERDATA:
      return n->userData;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  NativeWindow* n = Native(hwnd);
  if (!n) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Read before the change, since the old value is the result. For style it includes the state
  // bits, which are masked out again if a caller writes it back.
  LONG old = GetWindowLongA(hwnd, index);
  switch (index) {
    case GWL_STYLE:
      // Like Windows, the state bits follow ShowWindow, not this call.
      n->style = static_cast<LONG>(static_cast<DWORD>(value) & ~kStateBits);
      ApplyStyle(*n);
      break;
    case GWL_EXSTYLE:
      n->exStyle = value;
      if (n->sdl) SDL_SetWindowAlwaysOnTop(n->sdl, (value & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
      break;
    case GWL_USERDATA:
      n->userData = value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return old;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  NativeWindow* n = Native(hwnd);
  if (!n || !rect) return FALSE;
  *rect = n->rect;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  NativeWindow* n = Native(hwnd);
  if (!n || !rect) return FALSE;
  *rect = {0, 0, Width(n->rect), Height(n->rect)};
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  NativeWindow* n = Native(hwnd);
  if (!n) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!(flags & SWP_NOZORDER) && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
    bool top = insertAfter == HWND_TOPMOST;
    n->exStyle = top ? (n->exStyle | static_cast<LONG>(WS_EX_TOPMOST))
                     : (n->exStyle & ~static_cast<LONG>(WS_EX_TOPMOST));
    if (n->sdl) SDL_SetWindowAlwaysOnTop(n->sdl, top ? SDL_TRUE : SDL_FALSE);
  }
  // Hiding comes before the move and showing after it, so a window hidden or shown by this call is
  // not seen jumping.
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  // In full screen the call edits the rectangle to return to; otherwise it edits the current one.
  RECT& target = n->fullScreen ? n->normalRect : n->rect;
  RECT r = target;
  if (!(flags & SWP_NOMOVE)) r = {x, y, x + Width(r), y + Height(r)};
  // Built on the position just set, so both changes combine. From {10,10,110,60}, moving to 20,30
  // gives {20,30,120,80}, and a size of 200 by 100 then gives {20,30,220,130}. Negative sizes
  // count as 0.
  if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(0, cx), r.bottom = r.top + std::max(0, cy);
  if (n->fullScreen)
    target = r;  // applies when the window leaves full screen
  else
    ApplyRect(hwnd, *n, r);
  if (flags & SWP_FRAMECHANGED) ApplyStyle(*n);
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
    return FALSE;
  if (repaint) InvalidateRect(hwnd, nullptr, FALSE);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command) {
  NativeWindow* any = AnyNative(hwnd);
  // Only commands that bring a window up are passed on, all as a restore request. For a proxy the
  // result says whether the other process accepted it; for a local window it says whether the
  // window was visible before.
  if (any && any->remote) {
    if (command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOW)
      return RemoteRequest(*any, kRemoteRestore) ? TRUE : FALSE;
    return FALSE;
  }
  NativeWindow* n = Native(hwnd);
  if (!n) return FALSE;
  BOOL was = n->visible ? TRUE : FALSE;
  switch (command) {
    case SW_HIDE:
      n->visible = false;
      if (n->sdl) SDL_HideWindow(n->sdl);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      Minimize(hwnd, *n);
      break;
    case SW_MAXIMIZE:
      Maximize(hwnd, *n);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      Restore(hwnd, *n);
      break;
    default:
      Show(*n);
      break;
  }
  return was;
}

BOOL IsIconic(HWND hwnd) {
  NativeWindow* n = AnyNative(hwnd);
  if (!n) return FALSE;
  // Asks the other process each time and waits for its answer. No answer counts as not minimised.
  if (n->remote) return RemoteIsIconic(*n) ? TRUE : FALSE;
  return n->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  NativeWindow* n = Native(hwnd);
  return n && n->maximized && !n->minimized ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  NativeWindow* n = Native(hwnd);
  return n && n->visible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  NativeWindow* n = AnyNative(hwnd);
  if (!n) return FALSE;
  if (n->remote) return RemoteRequest(*n, kRemoteForeground) ? TRUE : FALSE;
  if (n->sdl) SDL_RaiseWindow(n->sdl);
  return TRUE;
}

HWND GetLastActivePopup(HWND hwnd) { return IsWindow(hwnd) ? hwnd : nullptr; }

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (!hwnd) {
    // The set is copied so that the lock is free again while messages are posted to the windows.
    std::set<HWND> all;
    {
      std::lock_guard<std::recursive_mutex> lock(g_lock);
      all = LocalWindows();
    }
    for (HWND w : all) InvalidateRect(w, nullptr, FALSE);
    return TRUE;
  }
  if (!IsWindow(hwnd)) return FALSE;
  // Paints coalesce: one waiting WM_PAINT covers every invalidation before it is handled.
  MSG m;
  // PeekMessageA looks only at the calling thread's queue, so the check for a waiting paint is
  // limited to the window's own thread. From another thread a WM_PAINT is posted each time.
  if (hwnd->threadId == GetCurrentThreadId() &&
      PeekMessageA(&m, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE))
    return TRUE;
  return PostMessageA(hwnd, WM_PAINT, 0, 0);
}

BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  MSG m;
  // Takes the waiting WM_PAINT out of the queue and delivers it at once, so it is not handled a
  // second time later. With none waiting, nothing is painted.
  if (hwnd->threadId == GetCurrentThreadId() &&
      PeekMessageA(&m, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE))
    SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// ---- cursor ----

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return &g_arrowToken; }
HICON LoadIconA(HINSTANCE, LPCSTR) { return &g_iconToken; }

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // The first ApplyCursor makes sure the arrow is in place, so that the first caller gets it back
  // as the old cursor and not null. The second one shows the new choice.
  ApplyCursor();
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  ApplyCursor();
  return old;
}

int ShowCursor(BOOL show) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // A counter and not a switch: after two hides it stands at -2, and it takes two shows to reach 0
  // and bring the pointer back.
  g_cursorCount += show ? 1 : -1;
  ApplyCursor();
  return g_cursorCount;
}

BOOL ClipCursor(const RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_clipOn = rect != nullptr;
  if (rect) g_clip = *rect;
  // SDL's grab holds the pointer inside a whole window, so one window stands in for the rectangle:
  // the last focused, or else the first in the set. The others are let go. The rectangle itself is
  // kept for GetClipCursor.
  HWND target =
      g_lastFocused ? g_lastFocused : (LocalWindows().empty() ? nullptr : *LocalWindows().begin());
  for (HWND w : LocalWindows()) {
    NativeWindow* n = Native(w);
    if (n && n->sdl) SDL_SetWindowGrab(n->sdl, g_clipOn && w == target ? SDL_TRUE : SDL_FALSE);
  }
  return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_clipOn) {
    *rect = g_clip;
  } else {
    DisplayMode d = DesktopDisplayMode();
    *rect = {0, 0, d.width, d.height};
  }
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  if (g_video) {
    int x, y;
    SDL_GetGlobalMouseState(&x, &y);
    *point = {x, y};
    return TRUE;
  }
  // Without a display the pointer is wherever SetCursorPos last put it, starting at 0, 0.
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  *point = g_cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_cursorPos = {x, y};
  if (g_video) SDL_WarpMouseGlobal(x, y);
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  NativeWindow* n = Native(hwnd);
  if (!n || !point) return FALSE;
  // The rectangle has no frame, so its top left corner is also the client area's origin.
  point->x -= n->rect.left;
  point->y -= n->rect.top;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  NativeWindow* n = Native(hwnd);
  if (!n || !point) return FALSE;
  point->x += n->rect.left;
  point->y += n->rect.top;
  return TRUE;
}

// ---- system settings ----

BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pv, UINT) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto getBool = [pv](BOOL value) {
    if (!pv) return FALSE;
    *static_cast<BOOL*>(pv) = value;
    return TRUE;
  };
  switch (action) {
    case SPI_GETSCREENSAVEACTIVE:
      return getBool(g_spiScreenSave);
    case SPI_SETSCREENSAVEACTIVE:
      g_spiScreenSave = uiParam ? TRUE : FALSE;
      UpdateScreenSaver();
      return TRUE;
    case SPI_GETLOWPOWERACTIVE:
      return getBool(g_spiLowPower);
    case SPI_SETLOWPOWERACTIVE:
      g_spiLowPower = uiParam ? TRUE : FALSE;
      return TRUE;
    case SPI_GETPOWEROFFACTIVE:
      return getBool(g_spiPowerOff);
    case SPI_SETPOWEROFFACTIVE:
      g_spiPowerOff = uiParam ? TRUE : FALSE;
      return TRUE;
    case SPI_GETSTICKYKEYS:
    case SPI_SETSTICKYKEYS: {
      auto* sk = static_cast<STICKYKEYS*>(pv);
      // The caller must fill in cbSize for reading as well as for writing. A wrong size leaves the
      // switch and ends as an invalid parameter.
      if (!sk || sk->cbSize != sizeof(STICKYKEYS)) break;
      if (action == SPI_GETSTICKYKEYS)
        *sk = g_spiSticky;
      else
        g_spiSticky = *sk;
      return TRUE;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// ---- display services ----

namespace platform {

bool HasDisplay() { return InitVideo(); }

DisplayMode DesktopDisplayMode() {
  // Returns a fixed 1280 by 1024 at 60 Hz without a display or when SDL cannot tell, so callers
  // can work out sizes without checking for failure.
  if (!InitVideo()) return kHeadlessDesktop;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return kHeadlessDesktop;
  return {m.w, m.h, m.refresh_rate};
}

std::vector<DisplayMode> ListDisplayModes() {
  std::vector<DisplayMode> modes;
  if (InitVideo()) {
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m;
      // Modes below 24 bits a pixel are left out. If none remains, the desktop's own mode is
      // offered, so the list is not empty.
      if (SDL_GetDisplayMode(0, i, &m) == 0 && SDL_BITSPERPIXEL(m.format) >= 24)
        modes.push_back({m.w, m.h, m.refresh_rate});
    }
    if (modes.empty()) modes.push_back(DesktopDisplayMode());
  } else {
    // Without a display: the sizes the game offers, so headless runs choose as usual.
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}})
      modes.push_back({w, h, 60});
  }
  // Sorted first because std::unique only merges neighbours. SDL may list 1024 by 768 at 60 Hz
  // once for each pixel format; without the format those entries are equal and become one.
  std::sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    return std::tie(a.width, a.height, a.refreshRate) < std::tie(b.width, b.height, b.refreshRate);
  });
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
  return modes;
}

BOOL SetWindowFullScreen(HWND hwnd, BOOL fullScreen) {
  NativeWindow* n = window_detail::Native(hwnd);
  if (!n) return FALSE;
  bool on = fullScreen != FALSE;
  if (on == n->fullScreen) return TRUE;
  // SDL is asked before the record changes, so a refusal leaves the window's state as it was.
  if (n->sdl && SDL_SetWindowFullscreen(n->sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "window: full screen refused (%s)\n", SDL_GetError());
    return FALSE;
  }
  n->fullScreen = on;
  if (on) {
    // A maximised window without SDL already keeps its earlier rectangle in normalRect, saved by
    // Maximize; saving again would replace it with the maximised one.
    if (!n->maximized || n->sdl) n->normalRect = n->rect;
    DisplayMode d = DesktopDisplayMode();
    if (n->sdl) window_detail::CoverScreenWithoutWindowManager(n->sdl, d.width, d.height);
    RECT desk{0, 0, d.width, d.height};
    bool sized = Width(desk) != Width(n->rect) || Height(desk) != Height(n->rect);
    n->rect = desk;
    if (sized && !n->minimized) PostSize(hwnd, *n);
  } else {
    RECT back = n->normalRect;
    // The rectangle is shrunk to nothing so that ApplyRect sees a new size even when the normal
    // size equals the desktop's; otherwise SDL would not be told and no WM_SIZE would follow.
    // ApplyStyle then catches up on style changes made in full screen.
    n->rect = {n->rect.left, n->rect.top, n->rect.left, n->rect.top};  // forces the resize
    ApplyRect(hwnd, *n, back);
    ApplyStyle(*n);
  }
  return TRUE;
}

BOOL IsWindowFullScreen(HWND hwnd) {
  NativeWindow* n = window_detail::Native(hwnd);
  return n && n->fullScreen ? TRUE : FALSE;
}

bool SetWindowGammaRamp(HWND hwnd, const WORD* red, const WORD* green, const WORD* blue) {
  NativeWindow* n = window_detail::Native(hwnd);
  if (!n || !red || !green || !blue) return false;
  // Each ramp must hold 256 entries. The request is remembered even if the display cannot take it,
  // so GetWindowGammaRamp returns what was asked for, not what the screen shows.
  std::copy(red, red + 256, n->gamma[0].begin());
  std::copy(green, green + 256, n->gamma[1].begin());
  std::copy(blue, blue + 256, n->gamma[2].begin());
  if (!n->sdl) return false;
  // The display's ramp is saved only before the first change. Saving on a later call would store
  // this window's own ramp as the original, and RestoreGamma would bring back the wrong one.
  if (!n->gammaChanged &&
      SDL_GetWindowGammaRamp(n->sdl, n->savedGamma[0].data(), n->savedGamma[1].data(),
                             n->savedGamma[2].data()) != 0)
    return false;  // a display without gamma ramps
  if (SDL_SetWindowGammaRamp(n->sdl, red, green, blue) != 0) return false;
  n->gammaChanged = true;
  return true;
}

bool GetWindowGammaRamp(HWND hwnd, WORD* red, WORD* green, WORD* blue) {
  NativeWindow* n = window_detail::Native(hwnd);
  if (!n) return false;
  if (red) std::copy(n->gamma[0].begin(), n->gamma[0].end(), red);
  if (green) std::copy(n->gamma[1].begin(), n->gamma[1].end(), green);
  if (blue) std::copy(n->gamma[2].begin(), n->gamma[2].end(), blue);
  return true;
}

bool IsScreenSaverInhibited() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return g_screenSaverInhibited;
}

bool IsCursorShown() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // Called for its first-use step: without it, a cursor never set would still be null and count as
  // hidden.
  ApplyCursor();
  return g_cursorCount >= 0 && g_cursor != nullptr;
}

}  // namespace platform
