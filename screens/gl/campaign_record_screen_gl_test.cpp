// The campaign record screen read back from the display: the chapter header above the record
// list is drawn whole, while the list shows only through its window from y 192 to 319: the
// shown record's label that straddles y 192 is cut there, and the neighbouring records above
// and below are not drawn at all. A tenth of the design screen on a 64 x 64 back buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/state/campaign_progress.h"
#include "core/app_view.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record.h"
#include "screens/campaign_record_screen.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using texture_testing::Bytes;

constexpr ui_gl::Rgb kBlack{0, 0, 0};

class CampaignRecordGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.1f);
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(8, 8, [](int, int) { return ui_gl::Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);

    // Kingdom 3, chapter 0 at node 36 with three records of one stage.
    BeginCampaignRecord(kNoCampaign);
    g_CampaignRecord.kingdom = 3;
    g_CampaignRecord.chapter = kCampaignComplete;
    for (int c = 0; c < kCampaignChapters; ++c) g_CampaignRecord.chapters[c].battle = kNoBattleRow;
    g_CampaignRecord.chapters[0].battle = 36;
    g_CampaignRecord.chapters[0].cleared = 0b0111;
    for (int i = 0; i < 3; ++i) {
      StageResultRecord& r = g_CampaignRecord.results[g_CampaignRecord.resultCount++];
      InitStageResult(&r);
      r.stage = 54;
      r.officer1 = 0;
    }
    battle = FindBattleOfStage(54);
    title = 3 + GetStageSummaryValueA(36, 0);

    // Every picture transparent but the title (white), the labels (red) and the battle
    // pictures (green).
    std::vector<Bytes> members(201, texture_testing::Png(8, 8, 0x00000000u));
    members[static_cast<std::size_t>(title)] = texture_testing::Png(8, 8, 0xFFFFFFFFu);
    members[static_cast<std::size_t>(101 + battle)] = texture_testing::Png(8, 8, 0xFFFF0000u);
    members[static_cast<std::size_t>(151 + battle)] = texture_testing::Png(8, 8, 0xFF00FF00u);
    const Bytes pack = texture_testing::MakePack(members);
    std::filesystem::create_directories(folder.path() + "/media/data");
    std::ofstream(folder.path() + "/media/data/campend.pd2", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    std::vector<std::string> table(30, "data/none.bin");
    table[29] = "data/campend.pd2";
    SetMediaRoot(folder.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  void TearDown() override {
    ReleaseCampaignRecordScreen();
    BeginCampaignRecord(kNoCampaign);
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  screen_testing::MediaRootScope mediaRoot;
  platform::testing::TempFolder folder;
  int battle = 0, title = 0;
};

TEST_F(CampaignRecordGl, TheRecordListShowsOnlyThroughItsWindowAndTheHeaderWhole) {
  ASSERT_LT(battle, 50);
  ASSERT_LT(title, 44);
  ASSERT_TRUE(LoadCampaignRecordScreen());
  SelectCampaignRecord(0, 1);  // records 0 and 2 lie above and below the window
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  ResetPacketList(CurrentPacketList());
  DrawCampaignRecordScreen();
  TerminatePacketList(CurrentPacketList());
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ExecutePacketChain(GetGsPathContext(1), CurrentPacketList()->start);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const platform::Image frame = Frame();

  // The title (80..200 x 88..112) above the window, whole.
  EXPECT_PIXEL_NEAR(frame, 12, 10, 0xFF, 0xFF, 0xFF, 8);
  // Record 1's label (y 184..208) is cut at 192: row 18 stays black, row 19 is red.
  EXPECT_PIXEL_NEAR(frame, 15, 18, kBlack.r, kBlack.g, kBlack.b, 8);
  EXPECT_PIXEL_NEAR(frame, 15, 19, 0xFF, 0, 0, 8);
  // Its battle picture (208..296) inside the window.
  EXPECT_PIXEL_NEAR(frame, 15, 25, 0, 0xFF, 0, 8);
  // Record 0's label and battle picture above the window, record 2's below it: not drawn.
  EXPECT_PIXEL_NEAR(frame, 15, 7, kBlack.r, kBlack.g, kBlack.b, 8);
  EXPECT_PIXEL_NEAR(frame, 15, 14, kBlack.r, kBlack.g, kBlack.b, 8);
  EXPECT_PIXEL_NEAR(frame, 13, 33, kBlack.r, kBlack.g, kBlack.b, 8);
  EXPECT_PIXEL_NEAR(frame, 13, 40, kBlack.r, kBlack.g, kBlack.b, 8);
}

}  // namespace
