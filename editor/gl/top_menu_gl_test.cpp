// The edit mode's top menu at rest, read back from a 64 x 64 display at a tenth of the design
// size, from an edit archive of flat cards (officer red, team green) and a clear caption strip:
// the officer card centred on (199, 206) at full brightness in front, the team card centred on
// (482, 200), 304 x 336, at half the brightness; with the team chosen the two change places.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "editor/edit_bodyguard_screens.h"
#include "editor/edit_mode.h"
#include "editor/edit_screens.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/kit/gl/ui_gl_fixture.h"

namespace {

using ui_gl::Argb;
using ui_gl::Rgb;

constexpr Rgb kMenuBackground{0x10, 0x10, 0x60};
constexpr Rgb kOfficer{0xF0, 0x40, 0x40}, kTeam{0x40, 0xF0, 0x40};
constexpr float kTopMenuScale = 0.1f;

Rgb Half(Rgb c) { return {c.r / 2, c.g / 2, c.b / 2}; }

class TopMenuGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(kTopMenuScale);
    if (HasFatalFailure()) return;
    g_EditCore = static_cast<EditCore*>(AllocGameMemory(16, sizeof(EditCore)));
    ASSERT_NE(g_EditCore, nullptr);
    std::memset(static_cast<void*>(g_EditCore), 0, sizeof *g_EditCore);
    std::vector<texture_testing::Bytes> images;
    for (int i = 0; i < kEditImageCount; ++i)
      images.push_back(texture_testing::Png(8, 8, i == 1   ? Argb(kOfficer)
                                                  : i == 2 ? Argb(kTeam)
                                                           : 0u));
    pack = texture_testing::MakePack(images);
    LoadPackGsTextures(pack.data(), pack.size(), 0, kEditImageCount, g_EditCore->textures,
                       kEditTextureBlock);
    for (int i = 0; i < kEditImageCount; ++i)
      g_EditCore->imageWidth[i] = g_EditCore->imageHeight[i] = 8;
    work = static_cast<TopMenuWork*>(AllocGameMemory(16, sizeof(TopMenuWork)));
    ASSERT_NE(work, nullptr);
    std::memset(static_cast<void*>(work), 0, sizeof *work);
    // As the mode's entry leaves it: the box's packets are built once, then placed each frame.
    kTopMenuScreen.initWork(work);
  }
  void TearDown() override {
    if (g_EditCore)
      for (GsTexture& t : g_EditCore->textures) ReleaseGsTexture(&t);
    FreeGameMemory(g_EditCore);
    g_EditCore = nullptr;
    FreeGameMemory(work);
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  platform::Image Draw(int choice) {
    work->choice = choice;
    ResetPacketList(CurrentPacketList());
    DrawTopMenu(work, 128);
    return Execute(CurrentPacketList(), kMenuBackground);
  }

  texture_testing::Bytes pack;
  TopMenuWork* work = nullptr;
};

TEST_F(TopMenuGl, AtRestTheOfficerCardIsInFrontAndTheTeamCardBehindItAtHalfBrightness) {
  const platform::Image frame = Draw(0);
  // Rows 10 and 30 (design y 100..110 and 300..310) miss both captions' box.
  // The officer card: 514 wide about x 199, so its right edge is at 456.
  EXPECT_COLOUR(frame, 0, 10, kOfficer);
  EXPECT_COLOUR(frame, 40, 10, kOfficer);  // where both cards lie
  EXPECT_COLOUR(frame, 44, 30, kOfficer);
  // The team card, 304 x 336 about (482, 200): x 330..634, y 32..368.
  EXPECT_COLOUR(frame, 46, 10, Half(kTeam));
  EXPECT_COLOUR(frame, 62, 30, Half(kTeam));
  EXPECT_COLOUR(frame, 50, 4, Half(kTeam));
  EXPECT_COLOUR(frame, 50, 2, kMenuBackground);
  EXPECT_COLOUR(frame, 50, 35, Half(kTeam));
  EXPECT_COLOUR(frame, 50, 38, kMenuBackground);
}

TEST_F(TopMenuGl, WithTheTeamChosenTheTeamCardComesForward) {
  const platform::Image frame = Draw(1);
  // Team card 434 x 480 about (435, 245): x 218..652, y 5..485, in front.
  EXPECT_COLOUR(frame, 30, 10, kTeam);
  EXPECT_COLOUR(frame, 60, 40, kTeam);
  // Officer card 360 x 416 about (151, 187): x -29..331, y -21..395, at half brightness.
  EXPECT_COLOUR(frame, 10, 10, Half(kOfficer));
  EXPECT_COLOUR(frame, 10, 41, kMenuBackground);
  EXPECT_COLOUR(frame, 20, 37, Half(kOfficer));  // below the box over the team caption
}

// The box over the chosen caption is a frame whose faint middle the caption reads through:
// with white captions and a skin bar strip of a faint warm colour, the chosen caption stays as
// bright as the other.
TEST_F(TopMenuGl, TheChosenCaptionStaysAsBrightAsTheOther) {
  TextureArray skin = NewTextureArray(kUiSkinImageCount);
  for (int n = 0; n < kUiSkinImageCount; ++n)
    skin[n] = n == kSkinBarFrame
                  ? PaintedTexture(32, 8, [](int, int) { return Rgb{0xF0, 0xD0, 0x90}; }, 0x40)
                  : PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
  g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
  const std::vector<texture_testing::Bytes> images = [] {
    std::vector<texture_testing::Bytes> out;
    for (int i = 0; i < kEditImageCount; ++i)
      out.push_back(texture_testing::Png(8, 8, i == 3 ? 0xFFFFFFFFu : 0u));
    return out;
  }();
  for (GsTexture& t : g_EditCore->textures) ReleaseGsTexture(&t);
  pack = texture_testing::MakePack(images);
  LoadPackGsTextures(pack.data(), pack.size(), 0, kEditImageCount, g_EditCore->textures,
                     kEditTextureBlock);
  for (int choice = 0; choice < 2; ++choice) {
    SCOPED_TRACE(choice);
    const platform::Image frame = Draw(choice);
    // The captions' middles: (179, 221) and (426, 324).
    const std::uint8_t* chosen = frame.Pixel(choice ? 42 : 17, choice ? 32 : 22);
    const std::uint8_t* other = frame.Pixel(choice ? 17 : 42, choice ? 22 : 32);
    for (int c = 0; c < 3; ++c) EXPECT_GE(chosen[c] + 24, other[c]) << c;
  }
}

}  // namespace
