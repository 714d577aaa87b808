// The encyclopedia read back from a 64 x 64 display at an eighth of the design size (one pixel
// is 8 design pixels). A page turn into the next category: k frames into the turn the bar above
// y 368 is 9k pixels tall, and the new category's picture (bank 1, one colour per category)
// slides from x 468 by 16 a frame, its neighbour leaving beside it, to rest at 172. The top
// menu's labels come from the data pack's picture, loaded as the mode loads it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/draw/packet_lists.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "editor/encyclopedia.h"
#include "ui/kit/gl/ui_gl_fixture.h"

namespace {

using ui_gl::Rgb;
using ui_gl::Same;

constexpr Rgb kBackground{0xC0, 0x00, 0xC0};

class EncyclopediaPageTurnGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.125f);
    if (HasFatalFailure()) return;
    AllocTextureBank(1, kArticleCategories);
    for (int c = 0; c < kArticleCategories; ++c)
      GetTextureBanks()->textures[1][c] = PaintedTexture(
          8, 8, [c](int, int) { return Rgb{0, 16 * c, 0xFF - 16 * c}; });
    g_EncyclopediaWork =
        static_cast<EncyclopediaWork*>(AllocGameMemory(16, kEncyclopediaWorkBytes));
    ASSERT_NE(g_EncyclopediaWork, nullptr);
    std::memset(static_cast<void*>(g_EncyclopediaWork), 0, kEncyclopediaWorkBytes);
  }
  void TearDown() override {
    FreeGameMemory(g_EncyclopediaWork);
    g_EncyclopediaWork = nullptr;
    ReleaseTextureBanks();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  platform::Image Frame() {
    ResetPacketList(CurrentPacketList());
    BuildEncyclopediaContent(kScreenArticles);
    return Execute(CurrentPacketList(), kBackground);
  }
};

TEST_F(EncyclopediaPageTurnGl, TheBarGrowsAndTheNextPictureSlidesIn) {
  ArticleState& a = g_EncyclopediaWork->book.article;
  OpenArticleCategory(&a, 0, 2);
  a.state = kArticlePages;
  a.page = 9;
  ASSERT_TRUE(TurnArticleForward(&a));
  const Rgb colour3{0, 48, 0xFF - 48}, colour2{0, 32, 0xFF - 32};
  for (int k = 1; k <= 19; ++k) {
    SCOPED_TRACE(k);
    StepArticleAnimation(&a);
    const platform::Image frame = Frame();
    if (k <= 11) {
      // Inside the bar just below its top and just above it, and at its foot.
      const int top = (368 - 9 * k) / 8;
      EXPECT_FALSE(Same(ui_gl::PixelOf(frame, 40, top + 1), kBackground));
      EXPECT_TRUE(Same(ui_gl::PixelOf(frame, 40, top - 1), kBackground));
      EXPECT_FALSE(Same(ui_gl::PixelOf(frame, 40, 368 / 8 - 1), kBackground));
    }
    const int x = std::max(172, 468 - 16 * k);
    EXPECT_TRUE(Same(ui_gl::PixelOf(frame, x / 8 + 1, 15), colour3));
    if (x > 172) {
      EXPECT_TRUE(Same(ui_gl::PixelOf(frame, x / 8 - 2, 15), colour2));
    } else {
      EXPECT_TRUE(Same(ui_gl::PixelOf(frame, x / 8 - 2, 15), kBackground));
    }
  }
  EXPECT_EQ(a.pictureX, 172);
  EXPECT_TRUE(Same(ui_gl::PixelOf(Frame(), 40, 368 / 8 - 1), kBackground));  // no bar at rest
}

TEST_F(EncyclopediaPageTurnGl, TheTopMenuLabelsShowTheDataPacksPicture) {
  // The data pack's 16 pictures, loaded as the mode loads them; picture 1 (the top menu's
  // labels) green, the others blue.
  std::vector<texture_testing::Bytes> pictures;
  for (int i = 0; i < kEncyclopediaPictures; ++i)
    pictures.push_back(texture_testing::Png(8, 8, i == 1 ? 0xFF00FF00u : 0xFF0000FFu));
  const texture_testing::Bytes pack = texture_testing::MakePack(pictures);
  EncyclopediaWork& w = *g_EncyclopediaWork;
  LoadPackGsTextures(pack.data(), pack.size(), 0, kEncyclopediaPictures, w.textures,
                     kEncyclopediaTextureBlock);
  for (std::int32_t& label : w.labels) label = 20;  // slid in, at full alpha
  w.contentAlpha = 128;
  ResetPacketList(CurrentPacketList());
  AppendEncyclopediaPictureUploads();
  BuildEncyclopediaContent(kScreenTopMenu);
  const platform::Image frame = Execute(CurrentPacketList(), kBackground);
  for (GsTexture& t : w.textures) ReleaseGsTexture(&t);
  // Label i spans x 36..236, y 130 + 45 i .. + 40.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Rgb label = ui_gl::PixelOf(frame, 100 / 8, (150 + 45 * i) / 8);
    EXPECT_GT(label.g, 200);
    EXPECT_LT(label.r + label.b, 60);
  }
}

}  // namespace
