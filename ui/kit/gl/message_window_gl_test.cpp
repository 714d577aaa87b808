// An open yes/no message window drawn by the executor over a synthetic skin: the frame image
// has a flat colour per 24 x 24 tile, each button image one per half, every other image one
// flat colour; the font is transparent. The screen is an eighth of the design screen, so the
// window's pieces fall on whole pixels.
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::Rgb;

constexpr Rgb kBackground{0x7E, 0x7E, 0x7E};
constexpr Rgb kOtherImages{0x30, 0x30, 0x30};
constexpr Rgb kHighlight{0x60, 0x60, 0x60};
// Buttons 47 (under the cursor) and 48: the yes half above, the no half below.
constexpr Rgb kButton47Yes{0x70, 0x10, 0x10}, kButton47No{0x10, 0x70, 0x10};
constexpr Rgb kButton48Yes{0x10, 0x10, 0x70}, kButton48No{0x70, 0x70, 0x10};

Rgb FrameTile(int column, int row) { return {0x10 + 0x18 * column, 0x10 + 0x18 * row, 0x60}; }

class MessageWindowGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    view.scale2dX = view.scale2dY = 0.125f;
    PublishAppView(&view);
    ASSERT_TRUE(InitPacketBuffers());
    ResetPacketList(CurrentPacketList());

    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n) {
      switch (n) {
        case kSkinMessageFrame:
          skin[n] = PaintedTexture(72, 72, [](int x, int y) { return FrameTile(x / 24, y / 24); });
          break;
        case kSkinHighlightBox:
          skin[n] = PaintedTexture(32, 32, [](int, int) { return kHighlight; });
          break;
        case kSkinButtonsOnCursor:
          skin[n] = PaintedTexture(80, 64,
                                   [](int, int y) { return y < 32 ? kButton47Yes : kButton47No; });
          break;
        case kSkinButtons:
          skin[n] = PaintedTexture(80, 64,
                                   [](int, int y) { return y < 32 ? kButton48Yes : kButton48No; });
          break;
        default:
          skin[n] = PaintedTexture(8, 8, [](int, int) { return kOtherImages; });
          break;
      }
    }
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray font = NewTextureArray(4);
    for (int k = 0; k < 4; ++k)
      font[k] = PaintedTexture(
          8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);
  }
  void TearDown() override {
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
};

TEST_F(MessageWindowGl, OpenYesNoWindowShowsItsFrameButtonsAndCursorBar) {
  InitMessageWindow();
  // Design (64, 64) to (384, 320): pixels 8 to 48 and 8 to 40, borders of 3.
  SetupMessageWindow(20, 20, 64, 64, 0xFFFE, 320, 256);
  SetMessageWindowText("");
  StartYesNoPrompt(0, 1, 0);
  OpenMessageWindow(1);
  DrawMessageWindow();
  const platform::Image frame = Execute(CurrentPacketList(), kBackground);

  // The nine pieces, each from its tile.
  const int columns[3] = {6, 28, 49}, rows[3] = {6, 20, 41};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const Rgb t = FrameTile(c, r);
      EXPECT_PIXEL_NEAR(frame, columns[c], rows[r], t.r, t.g, t.b, 2);
    }
  for (int i : {5, 7}) {
    const Rgb corner = FrameTile(0, 0);
    EXPECT_PIXEL_NEAR(frame, i, i, corner.r, corner.g, corner.b, 2);
  }
  const Rgb centre = FrameTile(1, 1);
  EXPECT_PIXEL_NEAR(frame, 8, 8, centre.r, centre.g, centre.b, 2);
  EXPECT_PIXEL_NEAR(frame, 47, 35, centre.r, centre.g, centre.b, 2);
  for (auto [x, y] : {std::pair{4, 20}, std::pair{51, 20}, std::pair{28, 4}, std::pair{28, 43}})
    EXPECT_PIXEL_NEAR(frame, x, y, kBackground.r, kBackground.g, kBackground.b, 0);

  // The buttons along the bottom, 4 pixels high: yes (under the cursor, image 47's upper half)
  // at 16..26, no (image 48's lower half) at 30..40.
  for (int y : {36, 39}) {
    for (int x : {16, 20, 25})
      EXPECT_PIXEL_NEAR(frame, x, y, kButton47Yes.r, kButton47Yes.g, kButton47Yes.b, 2);
    for (int x : {30, 35, 39})
      EXPECT_PIXEL_NEAR(frame, x, y, kButton48No.r, kButton48No.g, kButton48No.b, 2);
  }
  EXPECT_PIXEL_NEAR(frame, 20, 35, centre.r, centre.g, centre.b, 2);
  EXPECT_PIXEL_NEAR(frame, 35, 35, centre.r, centre.g, centre.b, 2);

  // The cursor bar at 12..30 behind the yes button: the highlight in (0x32, 0x4F, 0x80) at the
  // blink's first alpha (64, half) over the frame.
  auto blended = [&](int texel, int colour, int below) {
    const double bar = texel * colour * 2.0 / 255.0;
    const double a = 128.0 / 255.0;
    return static_cast<int>(bar * a + below * (1 - a) + 0.5);
  };
  const Rgb bar{blended(kHighlight.r, 0x32, centre.r), blended(kHighlight.g, 0x4F, centre.g),
                blended(kHighlight.b, 0x80, centre.b)};
  for (int x : {12, 15, 26, 29})
    for (int y : {36, 39}) EXPECT_PIXEL_NEAR(frame, x, y, bar.r, bar.g, bar.b, 3);
  EXPECT_PIXEL_NEAR(frame, 11, 37, centre.r, centre.g, centre.b, 2);
  EXPECT_PIXEL_NEAR(frame, 14, 35, centre.r, centre.g, centre.b, 2);
}

}  // namespace
