// The stage result's pictures as the sample shows them: the screen started on the sample
// installation's own files, drawn on OpenGL at the design scale and read back from the frame:
// the result page's portrait fills its 288 x 384 place at (0, 44) with the officer's portrait,
// and the weapon page's picture cell (160 x 160 at (56, 160)) shows the weapon type's picture of
// the grade of the experience shown, for a fixed officer and an edit officer; the score page
// shows the terms the stand-in service gives the battle's record, and every figure of the
// score and bodyguard pages stands beside its word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/base/dialog_text.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/temp_folder.h"
#include "sample/sample_installation.h"
#include "sample/sample_screen_reading.h"
#include "sample/sample_service.h"
#include "sample/sample_skin.h"
#include "sample/sample_stage_screens.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/stage_record.h"
#include "screens/stage_result_screen.h"
#include "screens/stage_result_work.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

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
    // The skin's font for the figures, the game's for the names and titles, the team's faces.
    LoadUiTextureSets();
    LoadFontTextures();
    ResetSaveData();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    g_ActivePlayerMask = 1;
  }
  void TearDown() override {
    ExitStageResult();
    ReleaseUiTextureSets();
    g_ActivePlayerMask = 0;
    ResetPlayerBattleRecords();
    ResetPlayerGuardSetups();
    ResetStageRecord();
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
    return DrawIntoTarget(int(ui_gl::kScreenW * view.scale2dX),
                          int(ui_gl::kScreenH * view.scale2dY), [&] {
                            ResetPacketList(CurrentPacketList());
                            draw(argument);
                            Execute(CurrentPacketList(), kBlack);
                          });
  }

  // The figures and words are read at twice the design size, where the font's 16-texel cells
  // drawn 12 wide keep their strokes apart.
  static constexpr float kReadingScale = 2;
  void ScaleForReading() {
    view.scale2dX = view.scale2dY = kReadingScale;
    view.backBufferWidth = int(ui_gl::kScreenW * kReadingScale);
    view.backBufferHeight = int(ui_gl::kScreenH * kReadingScale);
    PublishAppView(&view);
  }
  // The text shown at design (x, y) in `count` glyphs of 12 x 16, and the labels sheet's word
  // shown at (x, y).
  std::string Figure(const platform::Image& frame, int x, int y, int count) {
    return sample::testing::AsciiShown(frame, kReadingView, font, x, y, 12, 16, count);
  }
  std::pair<int, double> Label(const platform::Image& frame, int x, int y) {
    return sample::testing::LabelShown(frame, kReadingView, labels, x, y, stage_result::kLabelWidth,
                                       stage_result::kLabelHeight, stage_result::kLabelRows);
  }
  static constexpr sample::testing::DesignView kReadingView{0, 0, kReadingScale, kReadingScale};
  // The stand-in service's reply to player 1's record of the battle.
  static void ReplyOfTheStandIn() {
    StageRecord& record = GetStageRecord();
    record.Fill(0);
    sample::StageWords words{};
    for (int i = 0; i < 12; ++i) words[std::size_t(i)] = record.SentWord(i);
    const std::optional<sample::StageWords> reply = sample::ScoreStageRecord(words);
    ASSERT_TRUE(reply);
    for (int i = 0; i < 12; ++i)
      for (int k = 0; k < 4; ++k)
        record.reply[std::size_t(4 * i + k)] =
            static_cast<std::uint8_t>((*reply)[std::size_t(i)] >> (8 * k));
  }

  sample::Picture font = sample::AsciiFontPicture();
  sample::Picture labels = sample::StageResultLabels();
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

// A battle's record scored by the stand-in service and shown at rest on the score page: each
// row's figures beside its word, the terms those of the KO count, the knocked-out officers'
// points, the time against the limit and the bonus points, by the rules of a stage's points.
TEST_F(SampleStageResultGl, TheScorePageShowsTheStandInsTermsOfTheBattle) {
  struct Case {
    const char* what;
    int kos, officerPoints, limit, elapsed, bonus;
    bool scoreItem;
    const char *koCount, *koTerm, *officerTerm, *time, *timeTerm, *bonusTerm, *total;
  };
  const Case cases[] = {
      {"four minutes and a half of a three-minute limit", 120, 700, 3 * 3600, 16200 + 30, 50, false,
       " 120", "    72", "   700", " 4'30\"50", "    80", "    50", "   902"},
      {"the score item's tenth, nine minutes of twenty", 300, 700, 20 * 3600, 9 * 3600, 55, true,
       " 300", "   495", "   770", " 9'00\"00", "   396", "    60", "  1721"},
      {"an hour over: the time term at its floor, the total at 0", 0, 0, 0, 60 * 3600, 0, false,
       "   0", "     0", "     0", "60'00\"00", " -1200", "     0", "     0"},
  };
  ScaleForReading();
  GetPlayerBattleRecord(0).officerId = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerBattleRecord& record = GetPlayerBattleRecord(0);
    record.koCount = std::uint16_t(c.kos);
    record.koScore = std::int16_t(c.officerPoints);
    record.bonusScore = std::int16_t(c.bonus);
    record.items[0] = std::uint8_t(c.scoreItem ? 21 : 32);
    SetBattleTimeLimit(c.limit);
    SetBattleElapsedFrames(c.elapsed);
    ASSERT_NO_FATAL_FAILURE(ReplyOfTheStandIn());
    ASSERT_TRUE(InitStageResult(5));
    const platform::Image shown = DrawnFrame([](int) { DrawStageResultScorePanelAtRest(); }, 0);
    ExitStageResult();

    // The panel at rest at x 280: rows at y 64, 96, 272, 312 and 360, each its word at x 408
    // (the officers' under the names' third column), the battle's own figure at x 288 and the
    // term at x 544.
    EXPECT_EQ(Figure(shown, 288, 64, 4), c.koCount);
    EXPECT_EQ(Figure(shown, 544, 64, 6), c.koTerm);
    EXPECT_EQ(Figure(shown, 544, 96, 6), c.officerTerm);
    EXPECT_EQ(Figure(shown, 288, 272, 8), c.time);
    EXPECT_EQ(Figure(shown, 544, 272, 6), c.timeTerm);
    EXPECT_EQ(Figure(shown, 544, 312, 6), c.bonusTerm);
    EXPECT_EQ(Figure(shown, 544, 360, 6), c.total);
    const struct {
      int x, y, row;
    } words[] = {{408, 62, stage_result::kLabelKos},
                 {480, 238, stage_result::kLabelOfficers},
                 {408, 270, stage_result::kLabelTime},
                 {408, 310, stage_result::kLabelBonus},
                 {408, 358, stage_result::kLabelTotal}};
    for (const auto& word : words) {
      const auto [row, agreement] = Label(shown, word.x, word.y);
      EXPECT_EQ(row, word.row) << "at " << word.x << ", " << word.y;
      EXPECT_GT(agreement, 0.6) << "at " << word.x << ", " << word.y;
    }
  }
}

// The bodyguard page at rest: its score panel's figures (KOs and their term, survivors and
// theirs, the third term, the total) and its growth panel's (team experience, class, members,
// orders, rank, level) each stand beside the word that names them.
TEST_F(SampleStageResultGl, EveryFigureOfTheBodyguardPageStandsBesideItsWord) {
  ScaleForReading();
  GetPlayerBattleRecord(0).officerId = 7;
  PlayerGuardSetup& guards = GetPlayerGuardSetup(0);
  guards.unitIndex = 1;
  guards.team = 2;
  guards.soldierType = 1;
  guards.count = 8;
  guards.alive = 6;
  guards.koCount = 120;
  SetBodyguardTeamExp(2, 700);
  SetBodyguardStat11(2, 4);
  ASSERT_NO_FATAL_FAILURE(ReplyOfTheStandIn());
  ASSERT_TRUE(InitStageResult(5));
  const platform::Image shown = DrawnFrame([](int) { DrawStageResultGuardPanelsAtRest(); }, 0);
  using namespace stage_result;
  struct Place {
    const char* what;
    int x, y, glyphs;
    const char* text;  // nullptr: words of the game's, not read here
    int labelX, labelY, row;
  };
  // The score panel at rest at x 48, rows 48 apart from y 112, words at x 144; the growth panel
  // at (376, 96), its rows 24 apart from y 124, words at x 384 and figures at x 520.
  const Place figures[] = {
      {"KOs", 56, 112, 4, " 120", 144, 110, kLabelKos},
      {"their term", 280, 112, 4, "   0", 144, 110, kLabelKos},
      {"alive of the members", 56, 160, 3, "6/8", 144, 158, kLabelSurvivors},
      {"their term", 280, 160, 4, "   0", 144, 158, kLabelSurvivors},
      {"the third term", 280, 208, 4, "   0", 144, 206, kLabelBonus},
      {"the total", 280, 256, 4, "   0", 144, 254, kLabelTotal},
      {"team experience", 520, 128, 4, "9999", 384, 124, kLabelTeamExp},
      {"class", 520, 152, 3, nullptr, 384, 148, kLabelTier},
      {"members", 520, 176, 1, "8", 384, 172, kLabelTeamSize},
      {"orders", 520, 200, 1, "5", 384, 196, kLabelOrders},
      {"rank", 520, 224, 2, nullptr, 384, 220, kLabelRank},
      {"level", 520, 248, 2, "20", 384, 244, kLabelLevel},
  };
  for (const Place& f : figures) {
    SCOPED_TRACE(f.what);
    if (f.text) {
      EXPECT_EQ(Figure(shown, f.x, f.y, f.glyphs), f.text);
    } else {
      int ink = 0;
      for (int y = kReadingView.FrameY(f.y); y < kReadingView.FrameY(f.y + 16); ++y)
        for (int x = kReadingView.FrameX(f.x); x < kReadingView.FrameX(f.x + 16 * f.glyphs); ++x)
          ink += sample::testing::LightPixel(shown.Pixel(x, y));
      EXPECT_GT(ink, 20) << "no words";
    }
    const auto [row, agreement] = Label(shown, f.labelX, f.labelY);
    EXPECT_EQ(row, f.row);
    EXPECT_GT(agreement, 0.6);
  }
}

}  // namespace
}  // namespace sample_result_gl
