// The sound options page read back from the display over a synthetic picture pack: the empty
// volume bar one flat colour, the full bar another, every other picture transparent. A tenth
// of the design screen, so the bars from x 294 start at pixel 29.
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

constexpr Rgb kSoundBackground{0x10, 0x10, 0x10};
constexpr Rgb kEmpty{0x30, 0x60, 0x90};
constexpr Rgb kFull{0xE0, 0xC0, 0x40};

using texture_testing::Png;

class SoundOptionsGl : public ui_gl::UiGlTest {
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
    std::vector<texture_testing::Bytes> members(80, Png(4, 4, 0));
    members[kPicSliderTrack] = Png(256, 24, Argb(kEmpty));
    members[kPicSliderBar] = Png(32, 24, Argb(kFull));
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

  texture_testing::Bytes pack;
};

TEST_F(SoundOptionsGl, FullBarsOf120And232PixelsFromX294) {
  SettingsMenuWork& w = *g_SettingsMenu;
  EnterSoundOptionsPage();
  w.values.bgmLevel = 7;
  w.values.seLevel = 15;
  w.layerAlpha = 128;
  w.alphaMirror = 128;
  ResetPacketList(CurrentPacketList());
  DrawSettingsMenu(3);
  const platform::Image frame = Execute(CurrentPacketList(), kSoundBackground);
  // Music at 7: full to 294 + 120 = 414, then the empty bar to 294 + 256 = 550.
  const int bgmY = (120 + 12) / 10, seY = (150 + 12) / 10;
  EXPECT_PIXEL_NEAR(frame, 27, bgmY, kSoundBackground.r, kSoundBackground.g, kSoundBackground.b,
                    24);
  for (int x : {30, 35, 40}) EXPECT_PIXEL_NEAR(frame, x, bgmY, kFull.r, kFull.g, kFull.b, 24);
  for (int x : {43, 48, 53}) EXPECT_PIXEL_NEAR(frame, x, bgmY, kEmpty.r, kEmpty.g, kEmpty.b, 24);
  EXPECT_PIXEL_NEAR(frame, 56, bgmY, kSoundBackground.r, kSoundBackground.g, kSoundBackground.b,
                    24);
  // Effects at 15: full to 294 + 232 = 526.
  for (int x : {30, 40, 51}) EXPECT_PIXEL_NEAR(frame, x, seY, kFull.r, kFull.g, kFull.b, 24);
  EXPECT_PIXEL_NEAR(frame, 54, seY, kEmpty.r, kEmpty.g, kEmpty.b, 24);
}

}  // namespace
