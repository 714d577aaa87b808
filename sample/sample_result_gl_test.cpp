// The stage result's pictures as the sample shows them: the screen started on the sample
// installation's own files, drawn on OpenGL at the design scale and read back from the frame:
// the result page's portrait fills its 288 x 384 place at (0, 44) with the officer's portrait,
// and the weapon page's picture cell (160 x 160 at (56, 160)) shows the weapon type's picture of
// the grade of the experience shown, for a fixed officer and an edit officer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/base/dialog_text.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/temp_folder.h"
#include "sample/sample_installation.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/stage_result_screen.h"
#include "ui/kit/gl/ui_gl_fixture.h"

namespace sample_result_gl {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr ui_gl::Rgb kBlack{0, 0, 0};
constexpr int kPortraitX = 0, kPortraitY = 44, kPortraitW = 288, kPortraitH = 384;
// The weapon panel at rest at (40, 112), its picture cell 16, 48 into it.
constexpr int kCellX = 56, kCellY = 160, kCell = 160;
// Sample points of a picture's place: every eighth texel, at its centre.
constexpr int kStep = 8;

// A picture of the sample's, decoded.
platform::d3dx::Image Decoded(const void* picture, std::size_t bytes) {
  platform::d3dx::Image image;
  if (picture)
    platform::d3dx::DecodeImage(static_cast<const std::uint8_t*>(picture), bytes, false, &image);
  return image;
}

// Texel (x, y) drawn over black at its own alpha.
ui_gl::Rgb OverBlack(const platform::d3dx::Image& image, int x, int y) {
  const std::uint32_t c = image.argb[std::size_t(y) * image.width + std::size_t(x)];
  const int a = int(c >> 24);
  return {int(c >> 16 & 0xFF) * a / 255, int(c >> 8 & 0xFF) * a / 255, int(c & 0xFF) * a / 255};
}

// The mean difference per channel between the frame's w x h place at (x0, y0) and the picture
// drawn there texel for texel over black, over the sample points.
double Difference(const platform::Image& frame, int x0, int y0, const platform::d3dx::Image& p,
                  int w, int h) {
  if (int(p.width) != w || int(p.height) != h) return 255;
  double sum = 0;
  int n = 0;
  for (int y = kStep / 2; y < h; y += kStep)
    for (int x = kStep / 2; x < w; x += kStep, ++n) {
      const ui_gl::Rgb drawn = ui_gl::PixelOf(frame, x0 + x, y0 + y), texel = OverBlack(p, x, y);
      sum +=
          std::abs(drawn.r - texel.r) + std::abs(drawn.g - texel.g) + std::abs(drawn.b - texel.b);
    }
  return sum / (3.0 * n);
}

// The share of the place's sample points that are black.
double BlackShare(const platform::Image& frame, int x0, int y0, int w, int h) {
  int black = 0, n = 0;
  for (int y = kStep / 2; y < h; y += kStep)
    for (int x = kStep / 2; x < w; x += kStep, ++n) {
      const ui_gl::Rgb c = ui_gl::PixelOf(frame, x0 + x, y0 + y);
      black += c.r < 8 && c.g < 8 && c.b < 8;
    }
  return double(black) / n;
}

class SampleStageResultGl : public ui_gl::UiGlTest {
 protected:
  static void SetUpTestSuite() {
    if (!platform::DialogFontAvailable()) return;
    folder = new platform::testing::TempFolder;
    std::string error;
    written = sample::WriteSampleInstallation(folder->path(), &error);
    EXPECT_TRUE(written) << error;
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    for (std::uint32_t i = 0; i < GetMediaFileCount(); ++i) table.push_back(GetMediaFileName(i));
    if (!platform::DialogFontAvailable()) GTEST_SKIP() << "no font for the sample's words";
    ASSERT_TRUE(written);
    view.backBufferWidth = ui_gl::kScreenW;
    view.backBufferHeight = ui_gl::kScreenH;
    StartScreen(1.0f);
    if (HasFatalFailure()) return;
    SetMediaRoot(folder->path());
    ASSERT_TRUE(LoadMediaFileTable((fs::path(folder->path()) / kMediaFileTablePath).string()));
    InitMediaFileSizes();
    ResetSaveData();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    g_ActivePlayerMask = 1;
  }
  void TearDown() override {
    ExitStageResult();
    g_ActivePlayerMask = 0;
    ResetPlayerBattleRecords();
    ResetBattleSession();
    ResetSaveData();
    SetMediaFileTable(table);
    InitMediaFileSizes();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  // Member `member` of the sample's file at media number `index`, read as the screen reads it.
  static Bytes SampleMember(std::uint32_t index, int member) {
    std::uint32_t size = 0;
    void* data = LoadPackMemberFromFile(index, std::uint32_t(member), &size);
    if (!data) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Bytes copy(bytes, bytes + size);
    FreeGameMemory(data);
    return copy;
  }
  platform::Image DrawnFrame(void (*draw)(int), int argument) {
    return DrawIntoTarget(ui_gl::kScreenW, ui_gl::kScreenH, [&] {
      ResetPacketList(CurrentPacketList());
      draw(argument);
      Execute(CurrentPacketList(), kBlack);
    });
  }

  static inline platform::testing::TempFolder* folder = nullptr;
  static inline bool written = false;
  std::vector<std::string> table;
  screen_testing::MediaRootScope mediaRoot;
};

TEST_F(SampleStageResultGl, ThePortraitAndTheWeaponsGradePictureShow) {
  // A fixed officer and the last edit officer, whose portrait is his gender's base's.
  for (int officer : {7, 45}) {
    SCOPED_TRACE(officer);
    GetPlayerBattleRecord(0).officerId = officer;
    ASSERT_TRUE(InitStageResult(5));

    const platform::Image shown = DrawnFrame(DrawStageResultPortraitAtRest, 0);
    const Bytes member = SampleMember(kStageResultPortraitFile[0], GetOfficerModelNo(officer));
    const platform::d3dx::Image portrait = Decoded(member.data(), member.size());
    EXPECT_EQ(BlackShare(shown, kPortraitX, kPortraitY, kPortraitW, kPortraitH), 0.0)
        << "the portrait's place is black";
    EXPECT_LT(Difference(shown, kPortraitX, kPortraitY, portrait, kPortraitW, kPortraitH), 8.0)
        << "not the officer's portrait";

    // Experience at levels 0, 3, 6 and 9: grades 0 to 3.
    const Bytes grades = SampleMember(kStageResultWeaponFile[0], GetOfficerStat5(officer));
    std::vector<platform::d3dx::Image> pictures;
    PackMemberWalk walk(grades.data(), grades.size());
    for (std::uint32_t g = 0; g < 4; ++g) {
      std::size_t bytes = 0;
      const void* picture = walk.Member(g, &bytes);
      pictures.push_back(Decoded(picture, bytes));
    }
    const int exps[4] = {0, 6000, 21000, 36001};
    for (int grade = 0; grade < 4; ++grade) {
      SCOPED_TRACE(grade);
      const platform::Image cell = DrawnFrame(DrawStageResultWeaponPanelAtRest, exps[grade]);
      EXPECT_EQ(BlackShare(cell, kCellX, kCellY, kCell, kCell), 0.0) << "the cell is empty";
      double best = 1e9;
      int shownGrade = -1;
      for (int g = 0; g < 4; ++g) {
        const double d = Difference(cell, kCellX, kCellY, pictures[std::size_t(g)], kCell, kCell);
        if (d < best) best = d, shownGrade = g;
      }
      EXPECT_EQ(shownGrade, grade);
      EXPECT_LT(best, 8.0) << "the picture is not drawn whole";
    }
    ExitStageResult();
  }
}

}  // namespace
}  // namespace sample_result_gl
