// Window-less windows: everything the game does with its window, without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "platform/window/gdi.h"
#include "platform/window/screenshot.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace {

// Exercises the window module without a display, mostly through the messages its windows receive.
// Proc records messages in g_seen, Drain pumps the thread's queue so that posted ones reach Proc,
// and a test then compares the record or queries the window. The fixture registers a shared class,
// and Make returns a window with an emptied record, so a test sees only what its own calls cause.
// The video driver is chosen by a static initialiser, which runs before main and so before a test
// can open a display. Cursor, screen saver and pixel access settings belong to the process, so
// tests must put them back.
const bool kHeadless = [] {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  return true;
}();

// The window handle is not kept, so messages of two windows that share Proc end up mixed in one
// list.
struct Seen {
  UINT msg;
  WPARAM w;
  LPARAM l;
};
std::vector<Seen> g_seen;
// Proc's answer to WM_CREATE; -1 refuses the window. SetUp puts it back to 0 before each fixture
// test.
LRESULT g_createAnswer = 0;
// SetUp does not reset this one, so a test that changes it must put it back to 0 itself.
LRESULT g_setCursorAnswer = 0;
std::string g_createdClass;
int g_createdWidth = 0;

LRESULT Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // Recorded before the message is handled, so even a refused WM_CREATE shows up in the list.
  g_seen.push_back({msg, w, l});
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCTA*>(l);
    // Copied into a string because the structure is only borrowed while WM_CREATE is being
    // handled.
    g_createdClass = cs->lpszClass;
    g_createdWidth = cs->cx;
    return g_createAnswer;
  }
  // Returned without calling DefWindowProc. The class cursor still comes back after an answer of
  // 0, so the module must act on the answer itself.
  if (msg == WM_SETCURSOR) return g_setCursorAnswer;
  return DefWindowProc(hwnd, msg, w, l);
}

// The null window takes messages of all this thread's windows. Checks on WM_SIZE or queued
// WM_PAINT need this first, because those messages reach Proc only when dispatched.
void Drain() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Keeps the order of arrival. In each entry w is the kind of size change, and l packs the client
// width in the low word and the height in the high word.
std::vector<Seen> Sizes() {
  std::vector<Seen> out;
  for (const Seen& s : g_seen)
    if (s.msg == WM_SIZE) out.push_back(s);
  return out;
}

// WS_VISIBLE is part of the style, so these windows are shown by their creation and need no
// ShowWindow.
constexpr DWORD kGameStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHeadless);
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "test window class";
    // When the name is already taken this returns 0, which is ignored: the earlier registration
    // has the same procedure, cursor and brush.
    RegisterClass(&wc);  // stays registered across tests
    g_seen.clear();
    g_createAnswer = 0;
  }
  // The width and height are those of the client area. The result is not checked here, so a failed
  // creation reaches the test as null.
  HWND Make(int w = 640, int h = 480, DWORD style = kGameStyle) {
    RECT r{0, 0, w, h};
    AdjustWindowRect(&r, style, FALSE);
    int ww = r.right - r.left, wh = r.bottom - r.top;
    // A 640 by 480 window on the 1280 by 1024 headless desktop lands at x = 320 and y = 272.
    int x = (GetSystemMetrics(SM_CXSCREEN) - ww) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - wh) / 2;
    HWND hwnd = CreateWindow("test window class", "タイトル", style, x, y, ww, wh, nullptr, nullptr,
                             nullptr, nullptr);
    // Drain must come before the clear. The other way round, messages still queued from the
    // creation would be counted as effects of the test.
    Drain();
    g_seen.clear();
    return hwnd;
  }
};

TEST_F(WindowTest, ClassesAndCreation) {
  EXPECT_FALSE(platform::HasDisplay());
  WNDCLASS again{};
  again.lpfnWndProc = Proc;
  again.lpszClassName = "test window class";
  EXPECT_EQ(RegisterClass(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

  EXPECT_EQ(CreateWindow("no such class", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  // A procedure that refuses WM_CREATE leaves no window behind.
  g_createAnswer = -1;
  EXPECT_EQ(
      CreateWindow("test window class", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(FindWindow("test window class", nullptr), nullptr);
  g_createAnswer = 0;

  HWND hwnd = CreateWindow("test window class", "タイトル", kGameStyle, 5, 6, 320, 200, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.front().msg, WM_CREATE);
  EXPECT_EQ(g_createdClass, "test window class");
  // The refused window was 10 wide, so 320 can only come from this later creation.
  EXPECT_EQ(g_createdWidth, 320);
  EXPECT_EQ(FindWindow("test window class", nullptr), hwnd);
  EXPECT_EQ(hwnd->title, "タイトル");

  WNDCLASS other{};
  other.lpfnWndProc = Proc;
  other.lpszClassName = "short-lived class";
  ASSERT_NE(RegisterClass(&other), 0);
  HWND second =
      CreateWindow("short-lived class", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // The class is refused removal while its window lives, goes once the window is destroyed, and a
  // further attempt fails because the name is no longer known.
  EXPECT_FALSE(UnregisterClass("short-lived class", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(second);
  EXPECT_TRUE(UnregisterClass("short-lived class", nullptr));
  EXPECT_FALSE(UnregisterClass("short-lived class", nullptr));

  g_seen.clear();
  EXPECT_TRUE(DestroyWindow(hwnd));
  // No Drain is needed: WM_DESTROY is sent straight to the procedure during DestroyWindow, and
  // nothing else may be sent with it.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].msg, WM_DESTROY);
  RECT r;
  // The old handle must remain a value the functions can turn down, since callers may still hold
  // it after the window has gone.
  EXPECT_FALSE(GetWindowRect(hwnd, &r));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, CentredClientAreaAndPlacement) {
  // The headless desktop has a fixed size. The full screen, maximise and clip tests also rely on
  // 1280 by 1024.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  HWND hwnd = Make(640, 480);
  RECT window, client;
  ASSERT_TRUE(GetWindowRect(hwnd, &window));
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(window.left, (1280 - 640) / 2);
  EXPECT_EQ(window.top, (1024 - 480) / 2);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)), kGameStyle);
  EXPECT_TRUE(IsWindowVisible(hwnd));

  // Style changes keep the show state; the old style comes back.
  EXPECT_EQ(static_cast<DWORD>(SetWindowLong(hwnd, GWL_STYLE, WS_POPUP)), kGameStyle);
  // Only WS_POPUP was passed in. WS_VISIBLE is added on reading because the show state is held
  // apart from the stored style.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
  SetWindowLong(hwnd, GWL_STYLE, kGameStyle);

  // A resize tells the procedure the new client size; a move or a z-order change does not.
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_NOTOPMOST, 10, 20, 800, 600, SWP_SHOWWINDOW));
  // The zero width and height are ignored because of SWP_NOSIZE. The MoveWindow below repeats the
  // current rectangle, so of the three calls only the first, from 640 by 480 to 800 by 600, posts
  // WM_SIZE.
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 30, 40, 0, 0, SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(MoveWindow(hwnd, 30, 40, 800, 600, FALSE));
  Drain();
  auto sizes = Sizes();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].w, SIZE_RESTORED);
  EXPECT_EQ(LOWORD(sizes[0].l), 800);
  EXPECT_EQ(HIWORD(sizes[0].l), 600);
  GetWindowRect(hwnd, &window);
  EXPECT_EQ(window.left, 30);
  // The top is 40 and the height 600, which puts the bottom at 640.
  EXPECT_EQ(window.bottom, 640);

  POINT p{100, 100};
  ASSERT_TRUE(ScreenToClient(hwnd, &p));
  // The client origin is the window's corner at (30, 40), so (100, 100) becomes (70, 60), and
  // ClientToScreen adds the same offset back.
  EXPECT_EQ(p.x, 70);
  EXPECT_EQ(p.y, 60);
  ClientToScreen(hwnd, &p);
  EXPECT_EQ(p.x, 100);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, ShowStatesReportEachChangeOnce) {
  HWND hwnd = Make(640, 480);
  struct Step {
    int command;
    bool iconic, zoomed;
    std::vector<WPARAM> sizes;  // WM_SIZE kinds this step posts
  };
  // Each row starts from the state the row before left, so rows cannot be reordered or removed
  // alone. Minimising a maximised window makes IsZoomed false, yet the state is remembered: the
  // first restore reports SIZE_MAXIMIZED and only the second returns to the normal size.
  const Step steps[] = {
      {SW_MINIMIZE, true, false, {SIZE_MINIMIZED}}, {SW_MINIMIZE, true, false, {}},
      {SW_RESTORE, false, false, {SIZE_RESTORED}},  {SW_RESTORE, false, false, {}},
      {SW_MAXIMIZE, false, true, {SIZE_MAXIMIZED}}, {SW_MINIMIZE, true, false, {SIZE_MINIMIZED}},
      {SW_RESTORE, false, true, {SIZE_MAXIMIZED}},  // back to maximised, as it was
      {SW_RESTORE, false, false, {SIZE_RESTORED}},  {SW_HIDE, false, false, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    g_seen.clear();
    ShowWindow(hwnd, s.command);
    Drain();
    // BOOL is an integer in which any non-zero value means true, so it is reduced to a bool before
    // comparing.
    EXPECT_EQ(IsIconic(hwnd) != FALSE, s.iconic);
    EXPECT_EQ(IsZoomed(hwnd) != FALSE, s.zoomed);
    std::vector<WPARAM> kinds;
    for (const Seen& m : Sizes()) kinds.push_back(m.w);
    // Comparing whole lists catches a repeated or extra WM_SIZE as well as a wrong kind.
    EXPECT_EQ(kinds, s.sizes);
  }
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(GetWindowLong(hwnd, GWL_STYLE) & WS_VISIBLE);
  // Maximised covers the desktop; restored is the size from before.
  ShowWindow(hwnd, SW_MAXIMIZE);
  EXPECT_TRUE(GetWindowLong(hwnd, GWL_STYLE) & WS_MAXIMIZE);
  RECT r;
  GetClientRect(hwnd, &r);
  EXPECT_EQ(r.right, 1280);
  ShowWindow(hwnd, SW_RESTORE);
  GetClientRect(hwnd, &r);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, InvalidationsCoalesceIntoOnePaint) {
  HWND hwnd = Make();
  auto paints = [] {
    int n = 0;
    for (const Seen& s : g_seen) n += s.msg == WM_PAINT;
    return n;
  };
  InvalidateRect(hwnd, nullptr, FALSE);
  InvalidateRect(hwnd, nullptr, FALSE);
  Drain();
  EXPECT_EQ(paints(), 1);
  // A new paint after the first was delivered shows that delivery clears the waiting mark; if it
  // stayed set, later invalidations would be lost.
  InvalidateRect(hwnd, nullptr, FALSE);
  Drain();
  EXPECT_EQ(paints(), 2);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);  // paints now, leaving nothing queued
  EXPECT_EQ(paints(), 3);
  Drain();
  EXPECT_EQ(paints(), 3);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, FullScreenCoversTheDesktopAndGivesTheWindowBack) {
  HWND hwnd = Make(640, 480);
  RECT before;
  GetWindowRect(hwnd, &before);
  ASSERT_TRUE(platform::SetWindowFullScreen(hwnd, TRUE));
  EXPECT_TRUE(platform::IsWindowFullScreen(hwnd));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 1280);
  EXPECT_EQ(r.bottom, 1024);
  // Placement asked for while full screen applies when the window comes back.
  SetWindowPos(hwnd, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
  // The right edge is still 1280, so the 800 by 600 request has been kept aside without touching
  // the full screen rectangle.
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right, 1280);
  ASSERT_TRUE(platform::SetWindowFullScreen(hwnd, FALSE));
  GetWindowRect(hwnd, &r);
  // SWP_NOMOVE kept the old corner at (320, 272). The larger window is not centred again.
  EXPECT_EQ(r.left, before.left);
  EXPECT_EQ(r.top, before.top);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 600);
  Drain();
  auto sizes = Sizes();
  // Entering and leaving full screen post one WM_SIZE each, and the SetWindowPos between them
  // posts none. Both are read after the window is back, so each message must carry the size from
  // when it was posted.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(LOWORD(sizes[0].l), 1280);
  EXPECT_EQ(LOWORD(sizes[1].l), 800);
  DestroyWindow(hwnd);
}

TEST(DisplayModes, HeadlessListIsSortedAndHoldsTheDesktop) {
  auto modes = platform::ListDisplayModes();
  ASSERT_FALSE(modes.empty());
  for (size_t i = 1; i < modes.size(); ++i) {
    // The comparison is strict, so the headless list may not hold one size twice, even at
    // different rates.
    EXPECT_TRUE(modes[i - 1].width < modes[i].width ||
                (modes[i - 1].width == modes[i].width && modes[i - 1].height < modes[i].height));
  }
  EXPECT_EQ(modes.front(), (platform::DisplayMode{640, 480, 60}));
  auto desk = platform::DesktopDisplayMode();
  // The search uses DisplayMode's equality, so the refresh rate must match as well as the size.
  EXPECT_NE(std::find(modes.begin(), modes.end(), desk), modes.end());
}

TEST_F(WindowTest, GammaRampIsKeptAndRefusedWithoutADisplay) {
  HWND hwnd = Make();
  WORD r[256], g[256], b[256];
  ASSERT_TRUE(platform::GetWindowGammaRamp(hwnd, r, g, b));
  EXPECT_EQ(r[0], 0);
  // In the identity ramp entry i is i * 257, which stretches 0 to 255 over the full 16 bits: 255 *
  // 257 = 65535.
  EXPECT_EQ(g[128], 128 * 257);
  EXPECT_EQ(b[255], 65535);
  // Blue gets a constant so that a swap with another channel would show. The largest value, 255 *
  // 100 = 25500, fits a WORD.
  for (int i = 0; i < 256; ++i) r[i] = g[i] = static_cast<WORD>(i * 100), b[i] = 7;
  // False means only that the system did not apply the ramp. It is stored all the same, as the
  // values read back below prove.
  EXPECT_FALSE(platform::SetWindowGammaRamp(hwnd, r, g, b));  // the device applies it
  WORD r2[256], g2[256], b2[256];
  platform::GetWindowGammaRamp(hwnd, r2, g2, b2);
  EXPECT_EQ(r2[200], 20000);
  EXPECT_EQ(g2[3], 300);
  EXPECT_EQ(b2[255], 7);
  EXPECT_FALSE(platform::SetWindowGammaRamp(nullptr, r, g, b));
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, CursorVisibilityClipAndPosition) {
  EXPECT_TRUE(platform::IsCursorShown());
  // The display counter starts at 0 and hides the pointer below that, so each hide needs a
  // matching show. The test leaves it at 0 again for those that follow.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_FALSE(platform::IsCursorShown());
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_TRUE(platform::IsCursorShown());
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  // SetCursor returns the cursor it replaces, and loading the arrow again gives the same handle,
  // so the two can be compared.
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_FALSE(platform::IsCursorShown());
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_TRUE(platform::IsCursorShown());

  RECT clip{10, 20, 650, 500}, got;
  ASSERT_TRUE(ClipCursor(&clip));
  GetClipCursor(&got);
  EXPECT_EQ(got.right, 650);
  ClipCursor(nullptr);
  GetClipCursor(&got);
  EXPECT_EQ(got.right, 1280);  // the whole desktop again

  SetCursorPos(123, 45);
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 45);
}

TEST_F(WindowTest, UnansweredSetCursorBringsBackTheClassCursor) {
  HWND hwnd = Make();
  const LPARAM overClient =
      MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(WM_MOUSEMOVE));
  // Full screen the game hides the pointer and answers TRUE: it stays hidden.
  SetCursor(nullptr);
  g_setCursorAnswer = TRUE;
  // The low word of overClient is the hit-test code and the high word the mouse message that led
  // to WM_SETCURSOR.
  SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), overClient);
  EXPECT_FALSE(platform::IsCursorShown());
  // Windowed it leaves the message to the default: the arrow comes back.
  g_setCursorAnswer = 0;
  SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), overClient);
  EXPECT_TRUE(platform::IsCursorShown());
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, SnapshotOfTheClientAreaThroughBitmaps) {
  HWND hwnd = Make(64, 32);
  // The device lends the window's pixels: a gradient in red by column.
  std::vector<HWND> written;
  platform::SetWindowPixelAccess({[](HWND, int x, int y, int w, int h, platform::Image* out) {
                                    out->width = w;
                                    out->height = h;
                                    // The cast to size_t comes first so that the whole product is
                                    // computed in that type. Filling with 255 also makes every
                                    // pixel opaque.
                                    out->rgba.assign(static_cast<size_t>(w) * h * 4, 255);
                                    for (int r = 0; r < h; ++r)
                                      for (int c = 0; c < w; ++c)
                                        out->rgba[(r * w + c) * 4] =
                                            static_cast<std::uint8_t>(x + c);
                                    (void)y;
                                    return true;
                                  },
                                  [&written](HWND target, int, int, const platform::Image& img) {
                                    // The result tells BitBlt whether the write worked, so a TRUE
                                    // from the paint below also confirms an image 64 pixels wide.
                                    written.push_back(target);
                                    return img.width == 64;
                                  }});
  HDC windowDc = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(windowDc);
  HBITMAP snapshot = CreateCompatibleBitmap(windowDc, 64, 32);
  // The object selected before must be kept, because selecting it again is how the snapshot is
  // later released from the DC.
  HGDIOBJ original = SelectObject(memory, snapshot);
  ASSERT_NE(original, nullptr);
  ASSERT_TRUE(BitBlt(memory, 0, 0, 64, 32, windowDc, 0, 0, SRCCOPY));
  ReleaseDC(hwnd, windowDc);
  const platform::Image* pixels = platform::BitmapPixels(snapshot);
  ASSERT_NE(pixels, nullptr);
  // Red equals the column, so pixel (10, 5), whose red byte is at (5 * 64 + 10) * 4 = 1320, holds
  // 10.
  EXPECT_EQ(pixels->Pixel(10, 5)[0], 10);
  EXPECT_EQ(pixels->Pixel(63, 31)[0], 63);

  // Painting it back goes to the window through the device.
  PAINTSTRUCT ps;
  HDC paintDc = BeginPaint(hwnd, &ps);
  ASSERT_NE(paintDc, nullptr);
  EXPECT_EQ(ps.rcPaint.right, 64);
  EXPECT_TRUE(BitBlt(paintDc, 0, 0, 64, 32, memory, 0, 0, SRCCOPY));
  EXPECT_TRUE(EndPaint(hwnd, &ps));
  EXPECT_EQ(written, std::vector<HWND>{hwnd});

  // A copy reaching past the source is black there; only SRCCOPY is known.
  HDC second = CreateCompatibleDC(nullptr);
  HBITMAP part = CreateCompatibleBitmap(nullptr, 8, 8);
  SelectObject(second, part);
  // From (60, 28) only 4 by 4 pixels remain inside the 64 by 32 source. Target (3, 3) reads column
  // 63, while (4, 4) would read (64, 32), just outside, and is black.
  ASSERT_TRUE(BitBlt(second, 0, 0, 8, 8, memory, 60, 28, SRCCOPY));
  EXPECT_EQ(platform::BitmapPixels(part)->Pixel(3, 3)[0], 63);
  EXPECT_EQ(platform::BitmapPixels(part)->Pixel(4, 4)[0], 0);
  EXPECT_FALSE(BitBlt(second, 0, 0, 8, 8, memory, 0, 0, 0x00EE0086));

  // A bitmap still selected cannot go; once selected out it can.
  EXPECT_FALSE(DeleteObject(snapshot));
  EXPECT_EQ(SelectObject(memory, original), snapshot);
  EXPECT_TRUE(DeleteObject(snapshot));
  EXPECT_EQ(platform::BitmapPixels(snapshot), nullptr);
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_FALSE(DeleteDC(memory));
  // The DC goes before its bitmap, since a bitmap that is still selected cannot be deleted.
  DeleteDC(second);
  DeleteObject(part);
  // Withdrawn before the test ends, because the writer holds a reference to the local list of
  // written windows.
  platform::SetWindowPixelAccess({});
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);
  // A 12 point font at 96 dots per inch is 12 * 96 / 72 = 16 pixels high.
  EXPECT_EQ(MulDiv(12, GetDeviceCaps(nullptr, LOGPIXELSY), 72), 16);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, ScreenSaverStaysOffWhileAWindowLivesAndUserSettingsAreOnlyKept) {
  // This holds only if earlier tests destroyed their windows and left the screen saver setting on.
  ASSERT_FALSE(platform::IsScreenSaverInhibited());
  HWND hwnd = Make();
  EXPECT_TRUE(platform::IsScreenSaverInhibited());
  DestroyWindow(hwnd);
  EXPECT_FALSE(platform::IsScreenSaverInhibited());

  // The game saves, switches off and later restores these settings.
  BOOL active = FALSE;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
  EXPECT_TRUE(active);
  ASSERT_TRUE(SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0));
  // No window is alive here, so the setting inhibits the screen saver by itself, apart from the
  // hold a living window has.
  EXPECT_TRUE(platform::IsScreenSaverInhibited());
  SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
  EXPECT_FALSE(platform::IsScreenSaverInhibited());

  STICKYKEYS sk{sizeof(STICKYKEYS), 0};
  ASSERT_TRUE(SystemParametersInfo(SPI_GETSTICKYKEYS, sizeof sk, &sk, 0));
  STICKYKEYS off{sizeof(STICKYKEYS), 0x1234};
  ASSERT_TRUE(SystemParametersInfo(SPI_SETSTICKYKEYS, sizeof off, &off, 0));
  STICKYKEYS back{sizeof(STICKYKEYS), 0};
  SystemParametersInfo(SPI_GETSTICKYKEYS, sizeof back, &back, 0);
  EXPECT_EQ(back.dwFlags, 0x1234u);
  STICKYKEYS wrong{3, 0};
  // A structure size other than the real one is refused.
  EXPECT_FALSE(SystemParametersInfo(SPI_GETSTICKYKEYS, 3, &wrong, 0));
  EXPECT_FALSE(SystemParametersInfo(SPI_GETLOWPOWERACTIVE, 0, nullptr, 0));
  // Puts back the flags read at the start, as the value is kept for the whole process.
  SystemParametersInfo(SPI_SETSTICKYKEYS, sizeof sk, &sk, 0);
}

// The stand-in answers for the real window through the local socket, as it would from
// another process.
TEST_F(WindowTest, StandInOfAnotherProcessesWindowRestoresIt) {
  // Named for this process alone: test programs run side by side and would answer each other.
  const std::string cls = "stand-in class " + std::to_string(getpid());
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = cls.c_str();
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND hwnd = CreateWindow(cls.c_str(), "タイトル", kGameStyle, 0, 0, 64, 64, nullptr, nullptr,
                           nullptr, nullptr);
  Drain();
  g_seen.clear();
  // This lookup skips local windows, so it reaches the window through its own socket server
  // although both are in one process.
  HWND proxy = platform::window_detail::FindWindowInOtherProcess(cls.c_str(), nullptr);
  ASSERT_NE(proxy, nullptr);
  ASSERT_NE(proxy, hwnd);
  EXPECT_EQ(proxy->title, "タイトル");
  EXPECT_EQ(platform::window_detail::FindWindowInOtherProcess(cls.c_str(), "other title"), nullptr);
  EXPECT_EQ(platform::window_detail::FindWindowInOtherProcess("nobody's class", nullptr), nullptr);

  EXPECT_FALSE(IsIconic(proxy));
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(proxy));
  EXPECT_EQ(GetLastActivePopup(proxy), proxy);
  EXPECT_TRUE(ShowWindow(proxy, SW_RESTORE));
  EXPECT_TRUE(SetForegroundWindow(proxy));
  // The requests reach the real window as messages, so it is restored only once its own queue is
  // pumped.
  Drain();
  EXPECT_FALSE(IsIconic(hwnd));
  ASSERT_FALSE(Sizes().empty());
  // The record also holds the WM_SIZE from minimising, so only the last entry is checked.
  EXPECT_EQ(Sizes().back().w, SIZE_RESTORED);
  DestroyWindow(proxy);
  DestroyWindow(hwnd);
  // Once the window is gone nobody answers.
  EXPECT_EQ(platform::window_detail::FindWindowInOtherProcess(cls.c_str(), nullptr), nullptr);
}

TEST(SingleInstance, FindWindowReachesAMinimisedWindowOfAnotherProcess) {
  // Built before the fork so that parent and child share the name; getpid called in the child
  // would give another number.
  const std::string cls = "single instance class " + std::to_string(getpid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = cls.c_str();
    RegisterClass(&wc);
    HWND w = CreateWindow(cls.c_str(), "first", kGameStyle, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                          nullptr);
    ShowWindow(w, SW_MINIMIZE);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    // Pumps until the parent's restore arrives, for at most about 500 * 10 ms = 5 seconds, so the
    // child cannot hang the test.
    for (int i = 0; i < 500 && IsIconic(w); ++i) {
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      usleep(10000);
    }
    // _exit skips the exit handlers and buffered output inherited from the parent, which would
    // otherwise run or be written twice. Status 1 means never restored, 3 that the pipe write
    // failed.
    _exit(IsIconic(w) ? 1 : 0);
  }
  // The parent must close its copy of the write end; otherwise the read below would wait forever
  // if the child died before writing.
  close(ready[1]);
  char c;
  // Waits until the child's window exists and is minimised, so the lookup cannot come too early.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // What the program does at start when another copy runs.
  HWND other = FindWindow(cls.c_str(), nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->title, "first");
  EXPECT_TRUE(IsIconic(other));
  ShowWindow(other, SW_RESTORE);
  SetForegroundWindow(GetLastActivePopup(other));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells a normal exit from a crash, for which the exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  DestroyWindow(other);
}

TEST(Png, WriteAndReadBackKeepEveryChannel) {
  platform::Image img;
  img.width = 3;
  img.height = 2;
  // The third pixel has alpha 0 but full blue, so a writer that drops or scales colour by alpha
  // would be caught.
  img.rgba = {255, 0, 0, 255, 0,   255, 0,   128, 0, 0, 255, 0,
              1,   2, 3, 4,   250, 251, 252, 253, 9, 8, 7,   6};
  platform::testing::TempFolder temp;
  const std::string path = temp / "window.png";
  std::string error;
  ASSERT_TRUE(platform::WritePng(path, img, &error)) << error;
  platform::Image back;
  ASSERT_TRUE(platform::ReadPng(path, &back, &error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgba, img.rgba);
  // Pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16, where the value is 250.
  EXPECT_EQ(back.Pixel(1, 1)[0], 250);

  platform::Image bad = img;
  // Leaves 23 bytes where 3 * 2 * 4 = 24 are needed, and WritePng must refuse the mismatch.
  bad.rgba.pop_back();
  EXPECT_FALSE(platform::WritePng(path, bad, &error));
  EXPECT_FALSE(platform::ReadPng(temp / "missing.png", &back, &error));
  EXPECT_FALSE(error.empty());
  // Without a current context there is no back buffer to read.
  EXPECT_FALSE(platform::SaveBackBufferPng(path, &error));
}

}  // namespace
