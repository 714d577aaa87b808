// The main menu at rest, drawn by the executor from a synthetic title pack: a flat background,
// an item strip whose bands are flat colours, and transparent banners, highlight and choice
// pictures. Each wheel slot shows its item's band where the slot table puts it, at its scale
// and with its alpha over the background. The screen is a tenth of the design screen.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/main_menu.h"
#include "ui/title_screen.h"

namespace {

using ui_gl::Argb;
using ui_gl::Rgb;
using Bytes = std::vector<std::uint8_t>;

constexpr Rgb kBackground{0x20, 0x20, 0x20};
constexpr float kScale = 0.1f;

Rgb BandColour(int item) { return {0x30 + 0x18 * item, 0xF0 - 0x18 * item, 0x80}; }

Bytes PngOfRows(std::uint32_t width, std::uint32_t height,
                std::uint32_t (*texel)(std::uint32_t y)) {
  std::vector<std::uint32_t> pixels(width * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) pixels[y * width + x] = texel(y);
  Bytes png;
  EXPECT_TRUE(platform::d3dx::EncodePng(pixels, width, height, &png));
  return png;
}

using texture_testing::MakePack;

class MainMenuGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(kScale);
    if (HasFatalFailure()) return;

    const auto clear = [](std::uint32_t) { return 0u; };
    std::vector<Bytes> members;
    for (int n = 0; n < kTitlePictures; ++n) members.push_back(PngOfRows(4, 4, clear));
    members.push_back(PngOfRows(8, 8, [](std::uint32_t) { return Argb(kBackground); }));
    members.push_back(PngOfRows(8, 8, clear));  // the second background lets the first show
    members.push_back(PngOfRows(8, 8, clear));  // highlight, banners and choices
    // The item strip in two halves of 360 rows: band k is rows 80 k to 80 k + 79.
    members.push_back(
        PngOfRows(384, 360, [](std::uint32_t y) { return Argb(BandColour(y / 80)); }));
    members.push_back(
        PngOfRows(384, 360, [](std::uint32_t y) { return Argb(BandColour((y + 360) / 80)); }));
    for (int n = 0; n < kBattleNamePictures; ++n) members.push_back(PngOfRows(4, 4, clear));
    const Bytes pack = MakePack(members);

    const std::string name = "data/etc/Japanese/low/title.pd2";
    std::filesystem::create_directories(folder.path() + "/media/data/etc/Japanese/low");
    std::ofstream(folder.path() + "/media/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    std::vector<std::string> table(kTitlePackFile[0] + 2, "data/none.bin");
    table[kTitlePackFile[0]] = name;
    SetMediaRoot(folder.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
    ResetSaveData();
  }
  void TearDown() override {
    ReleaseMainMenu();
    ReleaseTitleScreen();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  screen_testing::MediaRootScope mediaRoot;
  platform::testing::TempFolder folder;
};

TEST_F(MainMenuGl, TheWheelAtRestShowsEachSlotsItemAtItsPlaceScaleAndAlpha) {
  SetupTitleScreen(1);
  ASSERT_TRUE(IsTitleScreenSetUp());
  SetupMainMenu(4);                              // eight items, the cursor on story
  for (int f = 0; f < 100; ++f) StepMainMenu();  // the wheel's alpha and the banners settle
  DrawMainMenu();
  const platform::Image frame = Execute(CurrentPacketList(), {0, 0, 0});

  for (int slot = 1; slot <= 8; ++slot) {
    const MenuWheelSlot& s = kMenuWheel[slot];
    const int item = (0 + 8 - slot + kMenuCursorSlot) % 8;
    const int w = kMenuItemWidth * s.scale / 100, h = kMenuItemHeight * s.scale / 100;
    const int x0 = static_cast<int>((s.x - w / 2) * kScale),
              x1 = static_cast<int>((s.x - w / 2 + w) * kScale);
    const int y0 = static_cast<int>((s.y - h / 2) * kScale),
              y1 = static_cast<int>((s.y - h / 2 + h) * kScale);
    const double a = (s.alpha * 128 / 100) / 128.0;
    const Rgb band = BandColour(item);
    const Rgb want{static_cast<int>(std::lround(band.r * a + kBackground.r * (1 - a))),
                   static_cast<int>(std::lround(band.g * a + kBackground.g * (1 - a))),
                   static_cast<int>(std::lround(band.b * a + kBackground.b * (1 - a)))};
    const int cx = (x0 + x1) / 2, cy = (y0 + y1 - 1) / 2;
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_PIXEL_NEAR(frame, cx, cy, want.r, want.g, want.b, 4);
    // The band's width follows the slot's scale: in just inside either end, out beyond.
    EXPECT_PIXEL_NEAR(frame, x0 + 1, cy, want.r, want.g, want.b, 4);
    EXPECT_PIXEL_NEAR(frame, x1 - 2, cy, want.r, want.g, want.b, 4);
    if (x0 >= 2)
      EXPECT_PIXEL_NEAR(frame, x0 - 2, cy, kBackground.r, kBackground.g, kBackground.b, 2);
    if (x1 + 1 < 64)
      EXPECT_PIXEL_NEAR(frame, x1 + 1, cy, kBackground.r, kBackground.g, kBackground.b, 2);
  }
  // The cursor's slot holds story at full strength; nothing is drawn above the top slot.
  const Rgb story = BandColour(kMenuStory);
  EXPECT_PIXEL_NEAR(frame, 38, 26, story.r, story.g, story.b, 3);
  EXPECT_PIXEL_NEAR(frame, 27, 0, kBackground.r, kBackground.g, kBackground.b, 2);
}

}  // namespace
