// The course wheel at rest read back from the display over flat-colour course cards: the
// centre card (course 0) in its own colour over its rectangle, the neighbours above and below
// at half strength over the black screen. Every other picture and the skin are transparent.
// A tenth of the design screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record.h"
#include "screens/challenge_screens.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using texture_testing::Bytes;
using ui_gl::Rgb;

// The card sheet's four rows, course 0 at the top.
constexpr Rgb kCourse[4] = {{0xE0, 0x20, 0x20}, {0x20, 0xE0, 0x20}, {0x20, 0x20, 0xE0},
                            {0xE0, 0xE0, 0x20}};

Bytes CardSheet() {
  std::vector<std::uint32_t> pixels(8 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const Rgb c = kCourse[y / 4];
      pixels[static_cast<std::size_t>(y * 8 + x)] =
          0xFF000000u | static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
    }
  Bytes png;
  EXPECT_TRUE(platform::d3dx::EncodePng(pixels, 8, 16, &png));
  return png;
}

class CourseWheelGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.1f);
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);

    std::vector<Bytes> members(12, texture_testing::Png(4, 4, 0x00000000u));
    members[1] = CardSheet();
    const Bytes pack = texture_testing::MakePack(members);
    std::filesystem::create_directories(folder.path() + "/media/data");
    std::ofstream(folder.path() + "/media/data/chlsel.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    std::vector<std::string> table(kCourseSelectPackFile[1] + 1, "data/none.bin");
    table[kCourseSelectPackFile[0]] = table[kCourseSelectPackFile[1]] = "data/chlsel.bin";
    SetMediaRoot(folder.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
    ResetSaveData();
  }
  void TearDown() override {
    ReleaseChallengeCourseSelect();
    ResetSaveData();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  screen_testing::MediaRootScope mediaRoot;
  platform::testing::TempFolder folder;
};

TEST_F(CourseWheelGl, TheCentreCardShowsFullAndItsNeighboursDimmer) {
  ASSERT_TRUE(LoadChallengeCourseSelect());
  ResetPacketList(CurrentPacketList());
  DrawChallengeCourseWheelAtRest(0);
  const platform::Image frame = Execute(CurrentPacketList(), {0, 0, 0});
  // The centre card over (20, 118)-(260, 242): course 0.
  for (auto [x, y] : {std::pair{3, 13}, {14, 18}, {24, 21}})
    EXPECT_PIXEL_NEAR(frame, x, y, kCourse[0].r, kCourse[0].g, kCourse[0].b, 12);
  // Slot 1 above (course 3) and slot 3 below (course 1) at alpha 64 of 128.
  EXPECT_PIXEL_NEAR(frame, 4, 8, kCourse[3].r / 2, kCourse[3].g / 2, kCourse[3].b / 2, 16);
  EXPECT_PIXEL_NEAR(frame, 8, 27, kCourse[1].r / 2, kCourse[1].g / 2, kCourse[1].b / 2, 16);
  // Right of the wheel only the black screen.
  EXPECT_PIXEL_NEAR(frame, 40, 20, 0, 0, 0, 4);
}

}  // namespace
