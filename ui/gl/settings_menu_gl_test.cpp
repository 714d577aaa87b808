// The settings menu's main list read back from the display over a synthetic picture pack: each
// kind's label row of the label sheet is one flat colour, the cursor picture another, every
// other picture and the skin transparent. A tenth of the design screen, so 30-pixel rows are
// three pixels.
#include <gtest/gtest.h>

#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/settings_menu.h"

namespace {

using ui_gl::Argb;
using ui_gl::Rgb;

constexpr Rgb kMenuBackground{0x10, 0x10, 0x10};
constexpr Rgb kCursor{0xF0, 0xF0, 0xF0};
Rgb LabelColour(int kind) { return {0x30 + 0x18 * kind, 0x80, 0xC0 - 0x10 * kind}; }

texture_testing::Bytes Picture(std::uint32_t width, std::uint32_t height,
                               std::uint32_t (*texel)(std::uint32_t x, std::uint32_t y)) {
  std::vector<std::uint32_t> argb(width * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) argb[y * width + x] = texel(x, y);
  texture_testing::Bytes png;
  EXPECT_TRUE(platform::d3dx::EncodePng(argb, width, height, &png));
  return png;
}

class SettingsMenuGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.1f);
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(
          8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);

    std::vector<texture_testing::Bytes> members(
        80, Picture(4, 4, [](auto, auto) { return std::uint32_t{0}; }));
    members[kPicListLabels] = Picture(232, 240, [](auto, std::uint32_t y) {
      return Argb(LabelColour(static_cast<int>(y / 30)));
    });
    members[kPicCursor] = Picture(32, 32, [](auto, auto) { return Argb(kCursor); });
    pack = texture_testing::MakePack(members);
    EnterSettingsMenu();
    ASSERT_NE(g_SettingsMenu, nullptr);
    LoadSettingsMenuPictures(pack.data(), pack.size());
  }
  void TearDown() override {
    LeaveSettingsMenu();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  // The list at full alpha with the cursor on `row`, read back.
  platform::Image DrawList(int row) {
    SettingsMenuWork& w = *g_SettingsMenu;
    w.layerAlpha = 128;
    w.alphaMirror = 128;
    w.inputEnabled = 1;
    w.frameCounter = 64;  // the blink at its brightest
    w.cursor = row;
    const int shown = row < kSettingsHiddenRow ? row : row - 1;
    SetSettingsCursor(34, 88 + 30 * shown, GetSettingsCursorWidth(w.entries[row]), 30,
                      GetSettingsBlinkTint());
    ResetPacketList(CurrentPacketList());
    DrawSettingsMenu(0);
    return Execute(CurrentPacketList(), kMenuBackground);
  }

  texture_testing::Bytes pack;
};

TEST_F(SettingsMenuGl, FiveLabelsThirtyPixelsApartAndTheCursorAsWideAsItsKind) {
  // The cursor on the movie viewer (row 5, shown fifth): labels 0..3 stand clear of it.
  const platform::Image frame = DrawList(5);
  const int kinds[5] = {0, 1, 2, 3, 5};
  for (int k = 0; k < 5; ++k) {
    const int y = (88 + 30 * k + 15) / 10;
    if (k < 4)
      EXPECT_PIXEL_NEAR(frame, 28, y, LabelColour(kinds[k]).r, LabelColour(kinds[k]).g,
                        LabelColour(kinds[k]).b, 24);
    SCOPED_TRACE(k);
    if (k < 4)
      EXPECT_PIXEL_NEAR(frame, 5, y, kMenuBackground.r, kMenuBackground.g, kMenuBackground.b, 24);
  }
  // The sixth place is empty; the cursor covers row 5 from x 34 for 244.
  EXPECT_PIXEL_NEAR(frame, 28, (88 + 150 + 15) / 10, kMenuBackground.r, kMenuBackground.g,
                    kMenuBackground.b, 24);
  const int cursorY = (88 + 120 + 15) / 10;
  EXPECT_PIXEL_NEAR(frame, 5, cursorY, kCursor.r, kCursor.g, kCursor.b, 24);
  EXPECT_PIXEL_NEAR(frame, 26, cursorY, kCursor.r, kCursor.g, kCursor.b, 24);
  EXPECT_PIXEL_NEAR(frame, 29, cursorY, LabelColour(5).r, LabelColour(5).g, LabelColour(5).b, 24);

  // On graphics settings (kind 3) the cursor reaches x 344, past the label's end at 306.
  const platform::Image wide = DrawList(3);
  const int y3 = (88 + 90 + 15) / 10;
  EXPECT_PIXEL_NEAR(wide, 33, y3, kCursor.r, kCursor.g, kCursor.b, 24);
  EXPECT_PIXEL_NEAR(wide, 36, y3, kMenuBackground.r, kMenuBackground.g, kMenuBackground.b, 24);
  EXPECT_PIXEL_NEAR(wide, 28, (88 + 15) / 10, LabelColour(0).r, LabelColour(0).g, LabelColour(0).b,
                    24);
}

}  // namespace
