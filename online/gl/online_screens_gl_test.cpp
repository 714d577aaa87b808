// The member login screen drawn by the executor over the title's synthetic online pictures and
// skin: the frame image has a flat colour per 24 x 24 tile, each picture a flat colour per band
// (the header strips, the row labels, the field bars); the font is transparent. The screen is a
// tenth of the design screen, so the frame's edges fall on whole pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "online/online_frame.h"
#include "online/online_screens.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/temp_folder.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/title_screen.h"

namespace {

using ui_gl::Rgb;
using Bytes = std::vector<std::uint8_t>;

constexpr Rgb kBackground{0x7E, 0x7E, 0x7E};
constexpr float kScale = 0.1f;
constexpr int kPictureBand = 24;  // rows of a label or field band

Rgb FrameTile(int column, int row) { return {0x10 + 0x18 * column, 0x10 + 0x18 * row, 0x60}; }
// Picture p's band b (bands of 24 rows; the header's strips are two bands each).
Rgb PictureBand(int picture, int band) { return {0x20 + 0x40 * picture, 0x18 + 0x14 * band, 0xC0}; }

Bytes PicturePng(int picture) {
  constexpr std::uint32_t kSide = 256;
  std::vector<std::uint32_t> pixels(kSide * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    const Rgb c = PictureBand(picture, static_cast<int>(y) / kPictureBand);
    for (std::uint32_t x = 0; x < kSide; ++x)
      pixels[y * kSide + x] = 0xFF000000u | static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
  }
  Bytes png;
  EXPECT_TRUE(platform::d3dx::EncodePng(pixels, kSide, kSide, &png));
  return png;
}

using texture_testing::MakePack;

class OnlineScreensGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(kScale);
    if (HasFatalFailure()) return;

    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = n == kSkinMessageFrame
                    ? PaintedTexture(72, 72, [](int x, int y) { return FrameTile(x / 24, y / 24); })
                    : PaintedTexture(
                          8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray font = NewTextureArray(4);
    for (int k = 0; k < 4; ++k)
      font[k] = PaintedTexture(
          8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);

    // The online pack only: the title's own pack and movie are missing and draw nothing.
    std::vector<Bytes> members;
    for (int p = 0; p < 4; ++p) members.push_back(PicturePng(p));
    const Bytes pack = MakePack(members);
    const std::string name = "data/etc/Japanese/low/online.pd2";
    std::filesystem::create_directories(folder.path() + "/media/data/etc/Japanese/low");
    std::ofstream(folder.path() + "/media/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    std::vector<std::string> table(kOnlinePicturePackFile[0] + 2, "data/none.bin");
    table[kOnlinePicturePackFile[0]] = name;
    SetMediaRoot(folder.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  void TearDown() override {
    ReleaseTitleScreen();
    CloseOnlineFrame();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  screen_testing::MediaRootScope mediaRoot;
  platform::testing::TempFolder folder;
};

TEST_F(OnlineScreensGl, MemberLoginFrameSpans70To570And110To350WithTheTitlesPictures) {
  SetupTitleScreen(1);
  ASSERT_TRUE(IsTitleScreenSetUp());
  ASSERT_NE(GetTitleTexture(1), nullptr);
  CloseOnlineFrame();
  SetOnlineFrameHeight(240);  // the login screen's height
  while (GetOnlineFrameState() != kOnlineFrameOpen) AnimateOnlineFrame();
  DrawMemberLoginScreen();
  const platform::Image frame = Execute(CurrentPacketList(), kBackground);

  // Design x 70..570 and y 110..350 are pixels 7..56 and 11..34: the corners, the edges' middle
  // pieces and the centre from their tiles, nothing just outside.
  const int columns[3] = {7, 30, 56}, rows[3] = {11, 24, 34};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const Rgb t = FrameTile(c, r);
      EXPECT_PIXEL_NEAR(frame, columns[c], rows[r], t.r, t.g, t.b, 2);
    }
  for (auto [x, y] : {std::pair{6, 24}, std::pair{57, 24}, std::pair{30, 10}, std::pair{30, 35},
                      std::pair{6, 11}, std::pair{57, 34}})
    EXPECT_PIXEL_NEAR(frame, x, y, kBackground.r, kBackground.g, kBackground.b, 0);

  // The header: the title's picture 0, strip 0 (its first two bands), at (0, 20)..(240, 68).
  const Rgb header = PictureBand(0, 0), header2 = PictureBand(0, 1);
  // (Sprite corners fall to whole pixels: 20..68 covers pixels 2..5.)
  EXPECT_PIXEL_NEAR(frame, 12, 3, header.r, header.g, header.b, 3);
  EXPECT_PIXEL_NEAR(frame, 12, 5, header2.r, header2.g, header2.b, 3);
  EXPECT_PIXEL_NEAR(frame, 25, 4, kBackground.r, kBackground.g, kBackground.b, 0);
  // Row labels, band i of picture 1 at x 100..260 from y 136 + 30 i (+30 below the submit row);
  // the id and password bars, bands 0 and 1 of picture 2 at x 200..540.
  const int labelRows[5] = {14, 17, 20, 26, 29};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const Rgb label = PictureBand(1, i);
    EXPECT_PIXEL_NEAR(frame, 18, labelRows[i], label.r, label.g, label.b, 3);
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    const Rgb field = PictureBand(2, i);
    EXPECT_PIXEL_NEAR(frame, 40, labelRows[i], field.r, field.g, field.b, 3);
  }
  const Rgb centre = FrameTile(1, 1);
  EXPECT_PIXEL_NEAR(frame, 40, labelRows[2], centre.r, centre.g, centre.b, 2);  // no third bar
}

}  // namespace
