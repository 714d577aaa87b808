#include "platform/base/gl/x_screen.h"

#include <gtest/gtest.h>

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

}  // namespace
