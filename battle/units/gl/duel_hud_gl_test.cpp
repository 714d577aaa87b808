// The duel display with the player at life 150 and the opponent at 50, drawn by the executor at
// 640 x 448. The gauges' skin image 9 is neutral grey, opaque (0x80 grey, what the quads' colours
// modulate unchanged) and every other skin image transparent, so on the life gauges' middle row
// only the frame and the bars show, in their own colours.
#include <gtest/gtest.h>

#include "battle/units/duel.h"
#include "battle/units/duel_hud.h"
#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::Rgb;

constexpr Rgb kBackground{0x7E, 0x7E, 0x7E};
constexpr int W = 640, H = 448;
constexpr int kRow = 36;  // the life gauges' middle row (y 31, height 11)

class DuelHudGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = n == kDuelGaugeImage ? PaintedTexture(
                                           8, 8,
                                           [](int, int) {
                                             return Rgb{0x80, 0x80, 0x80};
                                           },
                                           0xFF)
                                     : PaintedTexture(
                                           8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray font = NewTextureArray(4);
    for (int k = 0; k < 4; ++k) font[k] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);
  }
  void TearDown() override {
    ResetDuelHud();
    ResetDuel();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  platform::Image Draw() {
    view.backBufferWidth = W;
    view.backBufferHeight = H;
    StartScreen(1.0f);
    PublishAppView(&view);
    InitDuelHud();
    ResetDuelHudDisplay();
    DuelHudSide player{}, opponent{};
    player.life = 150;
    opponent.life = 50;
    SetDuelHudSideForTests(0, player);
    SetDuelHudSideForTests(1, opponent);
    DrawDuelHud();

    return DrawIntoTarget(W, H, [&] { Execute(CurrentPacketList(), kBackground); });
  }

  // First and last x of [from, to) on the row whose pixel passes `is`.
  template <class F>
  static std::pair<int, int> Run(const platform::Image& frame, int from, int to, F is) {
    int first = -1, last = -1;
    for (int x = from; x < to; ++x) {
      if (!is(ui_gl::PixelOf(frame, x, kRow))) continue;
      if (first < 0) first = x;
      last = x;
    }
    return {first, last};
  }
};

TEST_F(DuelHudGl, LifeBarsShowTheirLengthsAndBands) {
  const platform::Image frame = Draw();
  ASSERT_EQ(frame.width, W);
  // Player (left, life 150, the high band): ends at 296 on the top edge, slanted 11 to the left
  // at the bottom, so the middle row runs from about 141 to 290.
  const auto green = Run(frame, 100, 320, [](Rgb p) { return p.g > p.r + 30; });
  EXPECT_NEAR(green.second - green.first + 1, 150, 2);
  EXPECT_NEAR(green.second, 290, 2);
  // The tip has the first word (9, 90, 70), the fixed end the second (8, 64, 56).
  EXPECT_PIXEL_NEAR(frame, green.first + 1, kRow, 9, 90, 70, 6);
  EXPECT_PIXEL_NEAR(frame, green.second - 1, kRow, 8, 64, 56, 6);
  // Opponent (right, life 50, the low band): from 344 rightward, slanted 11 the other way.
  const auto red = Run(frame, 320, 600, [](Rgb p) { return p.r > p.g + 30; });
  EXPECT_NEAR(red.second - red.first + 1, 50, 2);
  EXPECT_NEAR(red.first, 350, 2);
  EXPECT_PIXEL_NEAR(frame, red.second - 1, kRow, 127, 45, 54, 6);
  EXPECT_PIXEL_NEAR(frame, red.first + 1, kRow, 86, 4, 16, 6);
  // Between the player's tip and the gauge's outer end: the frame (8, 8, 8) at alpha 0x50.
  const double a = 160.0 / 255.0;
  const int dark = static_cast<int>(8 * a + kBackground.r * (1 - a) + 0.5);
  EXPECT_PIXEL_NEAR(frame, 110, kRow, dark, dark, dark, 3);
  // Between the two gauges (under the transparent timer): untouched.
  EXPECT_PIXEL_NEAR(frame, 318, kRow, kBackground.r, kBackground.g, kBackground.b, 0);
}

}  // namespace
