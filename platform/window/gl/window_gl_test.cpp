// Windows on a display: OpenGL context, read-back, and SDL events as window messages.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/testing/private_display.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait_until.h"
#include "platform/window/gl/screen_pixel.h"
#include "platform/window/gl_context.h"
#include "platform/window/screenshot.h"
#include "platform/window/window.h"

namespace {

// Drives real windows through an OpenGL context, SDL's event queue and the message pump, and
// checks pixels, sizes and messages. The window procedure appends what it receives to one global
// list and passes it on to the default procedure; Drain empties the queue through it, and the
// tests then compare the list. The fixture creates the window, drains and clears the list, so a
// test starts with only its own messages. The list has no lock: messages are dispatched on the
// test's thread, while helper threads only use the context or push SDL events.
struct Seen {
  UINT msg;
  WPARAM w;
  LPARAM l;
  LPARAM extra;  // GetMessageExtraInfo
};
std::vector<Seen> g_seen;

LRESULT Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // Recorded before the default procedure runs, so messages sent while it handles this one come
  // later in the list.
  g_seen.push_back({msg, w, l, GetMessageExtraInfo()});
  return DefWindowProc(hwnd, msg, w, l);
}

// Returns as soon as the queue is empty; it does not wait for events still on their way, which is
// why some tests call it in a loop.
void Drain() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Keeps order and repeats, and leaves out messages the test does not watch, so unrelated ones
// cannot upset a comparison.
std::vector<UINT> Messages(std::initializer_list<UINT> of) {
  std::vector<UINT> out;
  for (const Seen& s : g_seen)
    for (UINT m : of)
      if (s.msg == m) out.push_back(m);
  return out;
}

void ExpectColour(const std::uint8_t* px, int r, int g, int b) {
  // One step of tolerance covers rounding: 0.5 * 255 is 127.5, which may be stored as 127 or 128.
  EXPECT_NEAR(px[0], r, 1);
  EXPECT_NEAR(px[1], g, 1);
  EXPECT_NEAR(px[2], b, 1);
}

void ExpectColour(const int* px, int r, int g, int b) {
  EXPECT_NEAR(px[0], r, 1);
  EXPECT_NEAR(px[1], g, 1);
  EXPECT_NEAR(px[2], b, 1);
}

// These tests send their own focus events: on the shared display, another test's window taking
// the focus would add real ones. So they run on an X server of their own where one starts.
class OwnDisplay : public ::testing::Environment {
 public:
  // Runs before the first test, so DISPLAY is in place before a window is created. With no private
  // server the name is empty and the inherited display stays in use.
  void SetUp() override {
    display_ = std::make_unique<platform::testing::PrivateDisplay>(1280, 1024);
    if (!display_->Name().empty()) setenv("DISPLAY", display_->Name().c_str(), 1);
  }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<platform::testing::PrivateDisplay> display_;
};
// Initialised before main, so the environment is registered before the tests run. GoogleTest owns
// the object and deletes it.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new OwnDisplay);

class GlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::HasDisplay()) << "needs a display (run under xvfb-run)";
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "gl test window";
    // Repeated for each test under the same name; the result is not looked at, since CreateWindow
    // below shows whether the class can be used.
    RegisterClass(&wc);
    hwnd_ = CreateWindow("gl test window", "ＧＬテスト",
                         WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 40, 40, 320, 240,
                         nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    Drain();
    g_seen.clear();
  }
  void TearDown() override {
    // The context goes first, while its window still exists to let go of it. The window itself may
    // already have been destroyed by the test.
    context_.reset();
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  // Create leaves the context current on this thread; tests rely on that when they ask
  // SDL_GL_GetCurrentWindow for the window's SDL side.
  void MakeContext() {
    std::string error;
    context_ = platform::GlContext::Create(hwnd_, &error);
    ASSERT_NE(context_, nullptr) << error;
  }
  HWND hwnd_ = nullptr;
  std::unique_ptr<platform::GlContext> context_;
};

TEST_F(GlWindow, ClearedBackBufferReadsBackTopLeftFirstAndSurvivesTheSwap) {
  MakeContext();
  ASSERT_TRUE(context_->IsCurrent());
  SIZE size = context_->DrawableSize();
  ASSERT_EQ(size.cx, 320);
  ASSERT_EQ(size.cy, 240);
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  context_->SetSwapInterval(0);

  glViewport(0, 0, size.cx, size.cy);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // A red square in the top-left corner (OpenGL counts rows from the bottom).
  glEnable(GL_SCISSOR_TEST);
  // With a height of 240 the square covers OpenGL rows 230 to 239, which are rows 0 to 9 from the
  // top.
  glScissor(0, size.cy - 10, 10, 10);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  platform::Image px;
  ASSERT_TRUE(platform::ReadBackBuffer(0, 0, 1, 1, &px));
  ExpectColour(px.Pixel(0, 0), 255, 0, 0);
  // Rows 8 to 11 and columns 0 to 11 straddle both edges of the square, so a flipped or shifted
  // read shows up.
  ASSERT_TRUE(platform::ReadBackBuffer(0, 8, 12, 4, &px));
  ExpectColour(px.Pixel(9, 1), 255, 0, 0);     // row 9
  ExpectColour(px.Pixel(9, 2), 64, 128, 191);  // row 10
  ExpectColour(px.Pixel(10, 0), 64, 128, 191);
  // 310 + 20 passes the width of 320: such a rectangle is refused, not clipped.
  EXPECT_FALSE(platform::ReadBackBuffer(310, 0, 20, 1, &px));

  platform::testing::TempFolder temp;
  const std::string path = temp / "frame.png";
  std::string error;
  ASSERT_TRUE(platform::SaveBackBufferPng(path, &error)) << error;
  platform::Image shot;
  ASSERT_TRUE(platform::ReadPng(path, &shot, &error)) << error;
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 240);
  ExpectColour(shot.Pixel(5, 5), 255, 0, 0);
  ExpectColour(shot.Pixel(319, 239), 64, 128, 191);

  // Everything read from the back buffer comes before this, because its contents are undefined
  // after a swap.
  ASSERT_TRUE(context_->Swap());
  // What the display shows after the swap.
  ExpectColour(ScreenPixel(SDL_GL_GetCurrentWindow(), 300, 100).data(), 64, 128, 191);
  ExpectColour(ScreenPixel(SDL_GL_GetCurrentWindow(), 2, 2).data(), 255, 0, 0);
}

TEST_F(GlWindow, ContextMovesBetweenThreadsAndIsLostWithItsWindow) {
  MakeContext();
  // Without this the loader's MakeCurrent would fail at once, as it does not wait for a holder.
  context_->ReleaseCurrent();
  EXPECT_FALSE(context_->IsCurrent());
  bool drawn = false;
  std::thread loader([&] {
    ASSERT_TRUE(context_->MakeCurrent());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    platform::Image px;
    drawn = platform::ReadBackBuffer(100, 100, 1, 1, &px) && px.Pixel(0, 0)[1] > 250;
    context_->Swap();
    context_->ReleaseCurrent();
  });
  // The join also makes the plain bool `drawn` readable here.
  loader.join();
  EXPECT_TRUE(drawn);
  ASSERT_TRUE(context_->MakeCurrent());

  // Held here, it is current nowhere else: another thread waits for it to be let go, and a
  // thread that ends holding it lets it go.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    // A try without patience fails at once and is not counted as waiting, so HandoffWanted turns
    // true only through the Acquire that follows.
    EXPECT_FALSE(context_->MakeCurrent());
    taken = context_->Acquire(platform::testing::kGenerousWait);
  });
  // Once this holds, the other thread is waiting inside Acquire, and the release below has a
  // waiter to wake.
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return context_->HandoffWanted(); }));
  EXPECT_FALSE(taken);
  context_->ReleaseCurrent();
  // The thread never releases the context itself. Its thread_local record does so on destruction,
  // which is finished when join returns.
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(context_->Holder(), std::thread::id());  // let go as the thread ended
  ASSERT_TRUE(context_->MakeCurrent());

  std::string error;
  EXPECT_EQ(platform::GlContext::Create(nullptr, &error), nullptr);
  EXPECT_FALSE(error.empty());

  // Loss is tested before the holder, so MakeCurrent fails even though this thread still holds the
  // context.
  DestroyWindow(hwnd_);
  EXPECT_TRUE(context_->IsLost());
  EXPECT_FALSE(context_->MakeCurrent());
  EXPECT_FALSE(context_->Swap());
  EXPECT_EQ(context_->DrawableSize().cx, 0);
}

TEST_F(GlWindow, ResizingTheWindowResizesTheDrawable) {
  MakeContext();
  ASSERT_TRUE(SetWindowPos(hwnd_, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER));
  // The window system may apply the size later: up to 50 rounds of 10 ms, after which the checks
  // below fail instead of hanging.
  for (int i = 0; i < 50 && context_->DrawableSize().cx != 200; ++i) {
    Drain();
    SDL_Delay(10);
  }
  EXPECT_EQ(context_->DrawableSize().cx, 200);
  EXPECT_EQ(context_->DrawableSize().cy, 150);
  // Collects a report that arrived after the loop had already seen the new size.
  Drain();
  std::vector<Seen> sizes;
  for (const Seen& s : g_seen)
    if (s.msg == WM_SIZE) sizes.push_back(s);
  ASSERT_EQ(sizes.size(), 1u);  // our own resize and SDL's report of it count once
  // Width sits in the low word, height in the high one: 150 * 65536 + 200 = 9830600.
  EXPECT_EQ(LOWORD(sizes[0].l), 200);
  EXPECT_EQ(HIWORD(sizes[0].l), 150);
}

TEST_F(GlWindow, SdlEventsArriveAsWindowMessages) {
  MakeContext();
  Uint32 id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  g_seen.clear();
  struct Case {
    Uint8 event;
    std::vector<UINT> expected;
  };
  // The window may or may not have the focus already, depending on the window manager.
  SDL_Event start{};
  start.type = SDL_WINDOWEVENT;
  start.window.windowID = id;
  start.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&start);
  Drain();
  // The order of rows matters, as each starts from the state the one before left: a repeated event
  // changes nothing and expects no message. The close comes last because it destroys the window.
  const Case cases[] = {
      {SDL_WINDOWEVENT_FOCUS_GAINED, {}},  // already active
      {SDL_WINDOWEVENT_FOCUS_LOST, {WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}},
      {SDL_WINDOWEVENT_FOCUS_LOST, {}},
      {SDL_WINDOWEVENT_FOCUS_GAINED, {WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}},
      {SDL_WINDOWEVENT_MINIMIZED, {WM_SIZE}},
      {SDL_WINDOWEVENT_MINIMIZED, {}},
      {SDL_WINDOWEVENT_RESTORED, {WM_SIZE}},
      {SDL_WINDOWEVENT_EXPOSED, {WM_PAINT}},
      {SDL_WINDOWEVENT_CLOSE, {WM_CLOSE}},
  };
  const std::initializer_list<UINT> watched = {
      WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_SIZE, WM_PAINT, WM_CLOSE};
  for (const Case& c : cases) {
    // Names the SDL event in a failure, since the cases share the same checks.
    SCOPED_TRACE(static_cast<int>(c.event));
    g_seen.clear();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = c.event;
    SDL_PushEvent(&e);
    Drain();
    EXPECT_EQ(Messages(watched), c.expected);
    for (const Seen& s : g_seen) {
      if (s.msg == WM_ACTIVATE) {
        // The low word alone tells the activation; the high word is the minimised flag.
        EXPECT_EQ(LOWORD(s.w), c.event == SDL_WINDOWEVENT_FOCUS_LOST ? WA_INACTIVE : WA_ACTIVE);
      }
      if (s.msg == WM_SIZE) {
        EXPECT_EQ(s.w, c.event == SDL_WINDOWEVENT_MINIMIZED ? SIZE_MINIMIZED : SIZE_RESTORED);
      }
      if (s.msg == WM_CLOSE) {
        EXPECT_EQ(s.w, 0u);
      }
    }
    // Also checked for the repeated event, which sends no message but must leave the window
    // minimised.
    if (c.event == SDL_WINDOWEVENT_MINIMIZED) {
      EXPECT_TRUE(IsIconic(hwnd_));
    }
  }
  // The close message reached the default procedure, which destroyed the window.
  EXPECT_FALSE(IsWindow(hwnd_));
}

// The game's pump waits in GetMessage while it is inactive; a display event must wake it.
TEST_F(GlWindow, GetMessageWakesForADisplayEvent) {
  MakeContext();
  Uint32 id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  // The delay gives GetMessage time to be waiting already. An event that comes sooner stays
  // queued, so the result does not depend on the timing.
  std::thread display([id] {
    SDL_Delay(50);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
  });
  MSG m{};
  bool closed = false;
  // GetMessage returns 0 on WM_QUIT, which ends the loop too. The close message is taken but not
  // dispatched, so the window is left for TearDown.
  while (!closed && GetMessage(&m, nullptr, 0, 0)) {
    closed = m.message == WM_CLOSE && m.hwnd == hwnd_;
    if (!closed) DispatchMessage(&m);
  }
  display.join();
  EXPECT_TRUE(closed);
}

TEST_F(GlWindow, TypedTextArrivesAsShiftJisCharacters) {
  MakeContext();
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  // The literal is spelled in UTF-8 whatever the execution character set.
  SDL_strlcpy(e.text.text, reinterpret_cast<const char*>(u8"aｱ日é"),
              sizeof e.text.text);  // é has no Shift-JIS code
  SDL_PushEvent(&e);
  SDL_Event enter{};
  enter.type = SDL_KEYDOWN;
  enter.key.windowID = e.text.windowID;
  enter.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&enter);
  // SDL_PushEvent copies the event, so the same object can be changed and pushed again.
  enter.key.keysym.sym = SDLK_a;  // letters come as text, not as keys
  SDL_PushEvent(&enter);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = e.text.windowID;
  move.motion.x = 12;
  move.motion.y = 34;
  SDL_PushEvent(&move);
  Drain();
  std::vector<WPARAM> chars;
  // Stays -1 if no mouse message arrives, which cannot equal the expected position.
  LPARAM mouse = -1;
  for (const Seen& s : g_seen) {
    if (s.msg == WM_CHAR) chars.push_back(s.w);
    if (s.msg == WM_MOUSEMOVE) mouse = s.l;
  }
  // The half-width kana is the single byte 0xB1, the kanji two messages with its lead byte 0x93
  // first. é is dropped, Return gives 13, and the key press of `a` adds no second character.
  EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xB1, 0x93, 0xFA, 13}));
  EXPECT_EQ(mouse, MAKELPARAM(12, 34));
}

// Typed text takes its place in the order of input when SDL queues it, not when the pump
// gets to it after the events queued with it: its messages carry that place.
TEST_F(GlWindow, TypedTextTakesItsPlaceInTheOrderOfInputWhenQueued) {
  MakeContext();
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  SDL_strlcpy(e.text.text, "ab", sizeof e.text.text);
  Drain();
  g_seen.clear();
  // The two numbers bracket the push. As the second is taken before Drain, a place given only when
  // the pump runs would come out above it and fail.
  const DWORD before = platform::NextInputSequence();
  SDL_PushEvent(&e);
  const DWORD after = platform::NextInputSequence();  // (an event queued after the text)
  Drain();
  std::vector<LPARAM> places;
  for (const Seen& s : g_seen)
    if (s.msg == WM_CHAR) places.push_back(s.extra);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_GT(places[0], static_cast<LPARAM>(before));
  EXPECT_LT(places[0], static_cast<LPARAM>(after));
  // Both characters come from one SDL event and share its place.
  EXPECT_EQ(places[1], places[0]);
}

TEST_F(GlWindow, TitleIsShownInUtf8) {
  MakeContext();
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  // The window was created with a plain literal in the execution character set; SDL must hold the
  // same title in UTF-8.
  EXPECT_STREQ(SDL_GetWindowTitle(w), reinterpret_cast<const char*>(u8"ＧＬテスト"));
  ASSERT_TRUE(SetWindowText(hwnd_, "終了"));
  EXPECT_STREQ(SDL_GetWindowTitle(w), reinterpret_cast<const char*>(u8"終了"));
}

TEST_F(GlWindow, FullScreenTakesTheDesktopSizeAndGivesTheWindowBack) {
  MakeContext();
  auto desk = platform::DesktopDisplayMode();
  // Polls for about a second at most and returns whatever size was reached, so a failure shows the
  // actual value.
  auto waitFor = [this](LONG w) {
    for (int i = 0; i < 100 && context_->DrawableSize().cx != w; ++i) {
      Drain();
      SDL_Delay(10);
    }
    return context_->DrawableSize();
  };
  ASSERT_TRUE(platform::SetWindowFullScreen(hwnd_, TRUE));
  SIZE full = waitFor(desk.width);
  EXPECT_EQ(full.cx, desk.width);
  EXPECT_EQ(full.cy, desk.height);
  RECT client;
  GetClientRect(hwnd_, &client);
  EXPECT_EQ(client.right, desk.width);
  ASSERT_TRUE(platform::SetWindowFullScreen(hwnd_, FALSE));
  // 320 x 240 is the size SetUp created the window with.
  SIZE back = waitFor(320);
  EXPECT_EQ(back.cx, 320);
  EXPECT_EQ(back.cy, 240);
}

TEST_F(GlWindow, PointerInScreenAndClientCoordinates) {
  ASSERT_TRUE(SetCursorPos(60, 75));
  Drain();
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 60);
  EXPECT_EQ(p.y, 75);
  RECT r;
  // Asked for instead of assuming 40, 40, since a window manager may place the window elsewhere.
  // At 40, 40 the client point would be 20, 35.
  GetWindowRect(hwnd_, &r);
  ScreenToClient(hwnd_, &p);
  EXPECT_EQ(p.x, 60 - r.left);
  EXPECT_EQ(p.y, 75 - r.top);
  RECT clip = r, got;
  EXPECT_TRUE(ClipCursor(&clip));
  GetClipCursor(&got);
  EXPECT_EQ(got.left, r.left);
  // Null lifts the limit again, so the pointer is not left confined after the test.
  EXPECT_TRUE(ClipCursor(nullptr));
}

TEST_F(GlWindow, DisplayModesAndGamma) {
  auto modes = platform::ListDisplayModes();
  ASSERT_FALSE(modes.empty());
  auto desk = platform::DesktopDisplayMode();
  EXPECT_GT(desk.width, 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desk.width);
  EXPECT_TRUE(platform::IsScreenSaverInhibited());
  WORD ramp[256];
  // The highest entry, 255 * 200 = 51000, still fits a WORD; entry 100 is the 20000 checked below.
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<WORD>(i * 200);
  platform::SetWindowGammaRamp(hwnd_, ramp, ramp, ramp);  // the system may refuse
  WORD back[256];
  // Expected to succeed even where the system refused the ramp; null skips the channels not
  // wanted.
  ASSERT_TRUE(platform::GetWindowGammaRamp(hwnd_, back, nullptr, nullptr));
  EXPECT_EQ(back[100], 20000);
}

}  // namespace
