#include "platform/base/gl/x_screen.h"

#include <gtest/gtest.h>

#include <chrono>

#include <X11/Xlib.h>

namespace {

using platform::testing::XScreen;

// The tests that watch a program read its colours through these grabs: each pixel's channels
// where they are, for a rectangle anywhere on the screen, its rows of their own width.
TEST(XScreenGl, AGrabReadsEachPixelsColourInPlace) {
  XScreen screen;
  ASSERT_TRUE(screen.IsOpen());
  for (const unsigned rgb : {0x123456u, 0xFE01A0u}) {
    screen.PaintBackground(rgb);
    platform::Image image;
    ASSERT_TRUE(screen.Grab(screen.Width() - 9, screen.Height() - 3, 7, 3, &image));
    ASSERT_EQ(image.width, 7);
    ASSERT_EQ(image.height, 3);
    ASSERT_EQ(image.rgba.size(), 7u * 3 * 4);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      SCOPED_TRACE(i / 4);
      EXPECT_EQ(image.rgba[i], rgb >> 16);
      EXPECT_EQ(image.rgba[i + 1], rgb >> 8 & 0xFF);
      EXPECT_EQ(image.rgba[i + 2], rgb & 0xFF);
      EXPECT_EQ(image.rgba[i + 3], 255);
    }
  }
  platform::Image none;
  EXPECT_FALSE(screen.Grab(0, 0, 0, 4, &none));
}

// A test that closes its last connection and opens another at once finds the server there, not
// resetting itself for a new session and dropping the newcomer.
TEST(XScreenGl, TheServerTakesANewClientRightAfterTheLastOneLeaves) {
  for (int i = 0; i < 100; ++i) {
    XScreen screen;
    ASSERT_TRUE(screen.IsOpen()) << "connection " << i;
  }
}

// A held key's length is the X server's to keep, so a test kept off the processor cannot
// stretch it; the hold returns once the key is up, as another client then sees it.
TEST(XScreenGl, AHoldLastsItsTimeAndEndsWithTheKeyUp) {
  XScreen screen;
  ASSERT_TRUE(screen.IsOpen());
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode code = XKeysymToKeycode(other, XStringToKeysym("a"));
  auto down = [&] {
    char keys[32] = {};
    XQueryKeymap(other, keys);
    return (keys[code / 8] >> (code % 8) & 1) != 0;
  };
  const auto start = std::chrono::steady_clock::now();
  screen.Hold("a", 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(down());

  // Held with no hold timed: another client finds the key down until it is let go.
  screen.KeyDown("a");
  EXPECT_TRUE(down());
  screen.KeyUp("a");
  EXPECT_FALSE(down());
  XCloseDisplay(other);
}

}  // namespace
