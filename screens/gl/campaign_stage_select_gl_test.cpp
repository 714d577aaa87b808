// The story mode's stage list at rest, read back from the display over a synthetic chapter map
// pack: a flat background, white stage names, every other picture and the skin transparent.
// The cursor's row shows its name at full strength, another offered row at half, and a row
// without a stage shows nothing. A tenth of the design screen, so rows are 40 / 10 = 4 apart.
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
#include "ui/kit/gl/ui_gl_fixture.h"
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
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);

    std::vector<Bytes> members(52, texture_testing::Png(4, 4, 0x00000000u));
    members[0] = Bytes(4 + 4 * 97, 0);  // no descriptions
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

    // Node 0 (three stages) with its second stage cleared: entries 0 and 2 are offered.
    BeginCampaignRecord(kNoCampaign);
    g_CampaignRecord.kingdom = 0;
    g_CampaignRecord.chapter = 1;
    g_CampaignRecord.chapters[1].battle = 0;
    g_CampaignRecord.chapters[1].cleared = 0b010;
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

}  // namespace
