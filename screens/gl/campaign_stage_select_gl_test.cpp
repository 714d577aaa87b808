// The story mode's stage list at rest, read back from the display over a synthetic chapter map
// pack: a flat background, white stage names, every other picture and the skin transparent.
// The cursor's row shows its name at full strength, another offered row at half, and a row
// without a stage shows nothing; the info panel's description lies over the panel. A tenth of
// the design screen, so rows are 40 / 10 = 4 apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/state/campaign_progress.h"
#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/testing/temp_folder.h"
#include "screens/campaign_stage_select.h"
#include "screens/stage_select_tables.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::Rgb;
using texture_testing::Bytes;

constexpr Rgb kBackground{0x10, 0x10, 0x10};

class CampaignStageSelectGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.1f);
    if (HasFatalFailure()) return;
    // Node 0 (three stages) with its second stage cleared: entries 0 and 2 are offered.
    BeginCampaignRecord(kNoCampaign);
    g_CampaignRecord.kingdom = 0;
    g_CampaignRecord.chapter = 1;
    g_CampaignRecord.chapters[1].battle = 0;
    g_CampaignRecord.chapters[1].cleared = 0b010;
  }
  // The skin's images (the info panel's frame among them) flat `skinColour` with alpha
  // `skinAlpha`, the font's glyphs opaque white, and node 0's chapter map pack with
  // `description` for the stage of its first entry.
  void Install(Rgb skinColour, std::uint32_t skinAlpha, const std::string& description) {
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(
          8, 8, [&](int, int) { return skinColour; }, skinAlpha);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray font = NewTextureArray(4);
    for (int k = 0; k < 4; ++k)
      font[k] = PaintedTexture(8, 8, [](int, int) { return Rgb{0xFF, 0xFF, 0xFF}; });
    g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);

    std::vector<Bytes> members(52, texture_testing::Png(4, 4, 0x00000000u));
    // The text table: a word, an offset a stage, the strings.
    Bytes text(4 + 4 * 97, 0);
    const auto at = static_cast<std::uint32_t>(text.size());
    const auto stage = static_cast<std::size_t>(GetNodeStage(0, 0));
    for (int b = 0; b < 4; ++b) text[4 + 4 * stage + b] = static_cast<std::uint8_t>(at >> 8 * b);
    text.insert(text.end(), description.begin(), description.end());
    text.push_back(0);
    members[0] = text;
    members[1] = texture_testing::Png(8, 8, 0xFF101010u);
    for (int m = 10; m <= 13; ++m) members[static_cast<std::size_t>(m)] = texture_testing::Png(8, 8, 0xFFFFFFFFu);
    const Bytes pack = texture_testing::MakePack(members);
    const std::string name = "data/cmap/Japanese/low/cm00.pd2";
    std::filesystem::create_directories(folder.path() + "/media/data/cmap/Japanese/low");
    std::ofstream(folder.path() + "/media/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    std::vector<std::string> table(32, "data/none.bin");
    table[30] = name;  // node 0
    SetMediaRoot(folder.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  void TearDown() override {
    ReleaseCampaignStageSelect();
    BeginCampaignRecord(kNoCampaign);
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  screen_testing::MediaRootScope mediaRoot;
  platform::testing::TempFolder folder;
};

TEST_F(CampaignStageSelectGl, TheCursorRowIsFullGreyAnotherOfferedRowHalfAndAnEmptyRowUndrawn) {
  Install({}, 0, "");
  ASSERT_TRUE(LoadCampaignStageSelect());
  for (int cursor : {0, 1}) {
    SCOPED_TRACE(cursor);
    OpenCampaignStageChoiceAtOnce(cursor);
    ResetPacketList(CurrentPacketList());
    DrawCampaignStageSelect();
    const platform::Image frame = Execute(CurrentPacketList(), {0, 0, 0});
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      const int y = (198 + 40 * row) / 10, x = 12;
      if (row >= 2) {
        EXPECT_PIXEL_NEAR(frame, x, y, kBackground.r, kBackground.g, kBackground.b, 4);
      } else {
        const int grey = row == cursor ? 0xFF : 0x80;
        EXPECT_PIXEL_NEAR(frame, x, y, grey, grey, grey, 6);
      }
    }
    // Beside the list only the background.
    EXPECT_PIXEL_NEAR(frame, 30, 20, kBackground.r, kBackground.g, kBackground.b, 4);
  }
}

// The description (four glyphs: digits always draw) in white over the info panel's grey frame,
// from design (432, 324) on; the rest of the panel stays grey.
TEST_F(CampaignStageSelectGl, TheDescriptionLiesOverTheInfoPanel) {
  constexpr Rgb kPanel{0x40, 0x40, 0x40};
  Install(kPanel, 0xFF, "1234");
  ASSERT_TRUE(LoadCampaignStageSelect());
  OpenCampaignStageChoiceAtOnce(0);
  ResetPacketList(CurrentPacketList());
  DrawCampaignStageSelect();
  const platform::Image frame = Execute(CurrentPacketList(), {0, 0, 0});
  for (int x : {44, 46, 48, 50}) EXPECT_PIXEL_NEAR(frame, x, 33, 0xFF, 0xFF, 0xFF, 8);
  EXPECT_PIXEL_NEAR(frame, 56, 33, kPanel.r, kPanel.g, kPanel.b, 4);
  EXPECT_PIXEL_NEAR(frame, 46, 37, kPanel.r, kPanel.g, kPanel.b, 4);
}

}  // namespace
