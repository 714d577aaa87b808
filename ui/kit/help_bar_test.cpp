#include "ui/kit/help_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_test_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace ui_testing {
namespace {

class HelpBarTest : public UiTest {
 protected:
  int Layout(const std::string& text, std::int32_t* endX) {
    slots.assign(64 * (kHelpBarGlyphs + 1), 0xEE);
    const int n = LayoutHelpBarText(text.c_str(), 0x345, slots.data(), endX);
    for (std::size_t i = 64 * kHelpBarGlyphs; i < slots.size(); ++i) EXPECT_EQ(slots[i], 0xEE);
    return n;
  }
  const std::uint8_t* Slot(int i) const { return slots.data() + 64 * i; }
  // The visible bar: the body's middle piece.
  static Rect BarRect(const HelpBarBlock& b) { return QuadRect(Primitive(b.frame + 208)); }

  std::vector<std::uint8_t> slots;
};

TEST_F(HelpBarTest, LineShowsAtMost32GlyphsAndSkipsNewlinesAsciiAndDigits) {
  std::int32_t endX = 0;
  std::string long_line;
  for (int i = 0; i < 40; ++i) long_line += "あ";
  EXPECT_EQ(Layout(long_line, &endX), 32);
  EXPECT_EQ(endX, 640);

  EXPECT_EQ(Layout("あ\nA1~い", &endX), 2);
  EXPECT_EQ(endX, 40);
  // The text ends 24 pixels from the right edge: 640 - 40 - 24 = 576 to the right.
  EXPECT_EQ(SpriteRect(Slot(0)), (Rect{576, 412, 596, 432}));
  EXPECT_EQ(SpriteRect(Slot(1)), (Rect{596, 412, 616, 432}));
  EXPECT_EQ(SpriteColour(Slot(0))[3], 0x80);
}

TEST_F(HelpBarTest, IconsTakeTheirWidthsAndEscapeWSetsTheGlyphWidth) {
  std::int32_t endX = 0;
  // A: image 31, 20 wide; H: image 38, 40 wide from a 20 x 20 picture; W5: 10-wide glyphs; Z:
  // no icon; C1: a colour escape the bar does not know (two bytes), its digit skipped.
  EXPECT_EQ(Layout("\033MAあ\033MH\033W5い\033MZ\033C1う", &endX), 5);
  EXPECT_EQ(endX, 21 + 20 + 41 + 10 + 10);
  const int shift = 640 - endX - 24;
  EXPECT_EQ(SpriteRect(Slot(0)), (Rect{shift, 411, shift + 20, 431}));
  EXPECT_EQ(WordVariant(PrimitiveWord(Slot(0))), 31u);
  EXPECT_FLOAT_EQ(FloatAt(Slot(0) + 32), 0.5f / 20);
  EXPECT_EQ(SpriteRect(Slot(1)), (Rect{shift + 21, 412, shift + 41, 432}));
  EXPECT_EQ(SpriteRect(Slot(2)), (Rect{shift + 41, 411, shift + 81, 431}));
  EXPECT_EQ(WordVariant(PrimitiveWord(Slot(2))), 38u);
  EXPECT_EQ(SpriteRect(Slot(3)), (Rect{shift + 82, 412, shift + 92, 432}));
  EXPECT_EQ(SpriteRect(Slot(4)), (Rect{shift + 92, 412, shift + 102, 432}));

  // Icons L and M are 40 texels wide.
  EXPECT_EQ(Layout("\033ML\033MM", &endX), 2);
  EXPECT_FLOAT_EQ(FloatAt(Slot(0) + 48), 39.5f / 40);
  EXPECT_EQ(SpriteRect(Slot(1)).x1 - SpriteRect(Slot(1)).x0, 20);

  // On a 1024-wide back buffer at scale 1.6 the text still ends 24 pixels from the edge.
  view.backBufferWidth = 1024;
  view.scale2dX = view.scale2dY = 1.6f;
  EXPECT_EQ(Layout("あい", &endX), 2);
  EXPECT_EQ(SpriteRect(Slot(1)).x1, 1024 - 24);
}

TEST_F(HelpBarTest, BarSlidesInAndOutWhileTheTextFades) {
  std::int32_t endX = 0;
  const int count = Layout(g_HelpLines[2], &endX);
  ASSERT_GT(count, 0);
  const int width = endX + 48;

  ShowHelpBar(2, 0x345, 0);
  EXPECT_EQ(g_HelpBar->state, kHelpBarSlidingIn);
  EXPECT_EQ(g_HelpBar->glyphCount, count);
  EXPECT_EQ(std::memcmp(g_HelpBar->glyphs, slots.data(), 64 * static_cast<std::size_t>(count)), 0);
  auto frame = [&](int visible, int alpha) {
    UpdateHelpBar();
    NewList();
    DrawHelpBar();
    const auto packets = AppendedPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].quadwords, 123u + 4 * count);
    EXPECT_EQ(HeaderQuadwords(packets[0].block), 122u + 4 * count);
    const HelpBarBlock& b = g_HelpBar->blocks[0];
    // Growing leftwards from the right edge, 26 high at y 408; the fades outside it.
    EXPECT_EQ(BarRect(b), (Rect{640 - visible, 408, 640, 434})) << visible;
    int x = 0, y = 0;
    QuadCorner(Primitive(b.frame), 0, &x, &y);
    EXPECT_EQ(x, 640 - visible - 192);
    EXPECT_EQ(QuadColour(Primitive(b.frame), 0)[3], 0);
    EXPECT_EQ(QuadColour(Primitive(b.frame), 1)[3], 128);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(SpriteColour(b.glyphs[i])[3], alpha) << i;
      EXPECT_EQ(SpriteRect(b.glyphs[i]), SpriteRect(Slot(i))) << "the text stays in place";
    }
  };
  for (int c = 1; c < 8; ++c) frame(width - width * (8 - c) / 8, 16 * c);
  frame(width, 128);
  EXPECT_EQ(g_HelpBar->state, kHelpBarShown);
  frame(width, 128);

  HideHelpBar(0);
  EXPECT_EQ(g_HelpBar->state, kHelpBarSlidingOut);
  for (int c = 1; c < 8; ++c) frame(width - width * c / 8, 128 - 16 * c);
  UpdateHelpBar();
  EXPECT_EQ(g_HelpBar->state, kHelpBarHidden);
  NewList();
  DrawHelpBar();
  EXPECT_TRUE(AppendedPackets().empty());

  // Hiding a hidden bar does nothing; at once skips the slides.
  g_HelpBar->counter = 5;
  HideHelpBar(0);
  EXPECT_EQ(g_HelpBar->state, kHelpBarHidden);
  EXPECT_EQ(g_HelpBar->counter, 5);
  ShowHelpBar(1, 0x300, 1);
  EXPECT_EQ(g_HelpBar->state, kHelpBarShown);
  HideHelpBar(1);
  EXPECT_EQ(g_HelpBar->state, kHelpBarHidden);
  // A line outside the table shows an empty bar.
  ShowHelpBar(96, 0x300, 1);
  EXPECT_EQ(g_HelpBar->glyphCount, 0);
  EXPECT_EQ(g_HelpBar->barWidth, 48);
  ResetHelpBar();
  EXPECT_EQ(g_HelpBar->state, kHelpBarHidden);
}

TEST_F(HelpBarTest, WorkAreaLiesInTheGameAddressSpace) {
  EXPECT_TRUE(IsInGameAddressSpace(g_HelpBar, sizeof(HelpBarState)));
}

}  // namespace
}  // namespace ui_testing
