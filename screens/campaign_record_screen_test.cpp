// The campaign record screen: its chapter rows, route branches and time text from synthetic
// campaigns, and the screen run on the screen harness with keys pressed as it reaches a state.
#include "screens/campaign_record_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "battle/state/campaign_progress.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

void Chapter(int chapter, int node, int cleared) {
  g_CampaignRecord.chapters[chapter].battle = static_cast<std::uint8_t>(node);
  g_CampaignRecord.chapters[chapter].cleared = static_cast<std::uint8_t>(cleared);
}
void Result(int stage, int officer, int kos, std::uint32_t frames, std::uint32_t points) {
  StageResultRecord& r = g_CampaignRecord.results[g_CampaignRecord.resultCount++];
  InitStageResult(&r);
  r.stage = static_cast<std::uint8_t>(stage);
  r.officer1 = static_cast<std::uint8_t>(officer);
  r.koCount = static_cast<std::uint16_t>(kos);
  r.clearFrames = frames;
  r.points = points;
}
// A complete campaign of `kingdom` with every chapter's node none.
void Campaign(int kingdom) {
  BeginCampaignRecord(kNoCampaign);
  g_CampaignRecord.kingdom = static_cast<std::uint8_t>(kingdom);
  g_CampaignRecord.chapter = kCampaignComplete;
  for (int c = 0; c < kCampaignChapters; ++c) Chapter(c, kNoBattleRow, 0);
}

class CampaignRecordTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    self = this;
    g_CampaignRecordFrameHook = [](const CampaignRecordFrameState& s) {
      self->states.push_back(s);
      if (self->react) self->react(static_cast<int>(self->states.size()) - 1, s);
    };
  }
  void TearDown() override {
    g_CampaignRecordFrameHook = nullptr;
    self = nullptr;
    BeginCampaignRecord(kNoCampaign);
    MenuScreenTest::TearDown();
  }
  std::optional<int> Run() {
    states.clear();
    return harness->Run([] { return RunCampaignRecordScreen(); });
  }
  int Count(int phase) const {
    int n = 0;
    for (const auto& s : states) n += s.phase == phase;
    return n;
  }
  static CampaignRecordTest* self;
  std::vector<CampaignRecordFrameState> states;
  std::function<void(int, const CampaignRecordFrameState&)> react;
};
CampaignRecordTest* CampaignRecordTest::self = nullptr;

TEST_F(CampaignRecordTest, RowsTakeConsecutiveRecordsOnlyAsFarAsTheCampaignHasThem) {
  Campaign(0);
  Chapter(0, 0, 0b0011);
  Chapter(1, kNoBattleRow, 0b1111);  // no row
  Chapter(2, 6, 0b0000);             // a row without a record
  Chapter(3, 7, 0b1111);             // four bits, one record left
  Result(54, 3, 120, 7384, 5000);
  Result(29, 4, 7, 100, 20);
  Result(32, 5, 1, 2, 3);
  CampaignChapterRow rows[10];
  ASSERT_EQ(BuildCampaignChapterRows(0, rows), 3);
  EXPECT_EQ(rows[0].node, 0);
  EXPECT_EQ(rows[0].count, 2);
  EXPECT_EQ(rows[0].records[0].stage, 54);
  EXPECT_EQ(rows[0].records[0].officer, 3);
  EXPECT_EQ(rows[0].records[0].kos, 120);
  EXPECT_EQ(rows[0].records[0].time, 7384);
  EXPECT_EQ(rows[0].records[0].points, 5000);
  EXPECT_EQ(rows[0].records[1].stage, 29);
  EXPECT_EQ(rows[1].node, 6);
  EXPECT_EQ(rows[1].count, 0);
  EXPECT_EQ(rows[2].node, 7);
  EXPECT_EQ(rows[2].count, 1);
  EXPECT_EQ(rows[2].records[0].stage, 32);
  EXPECT_EQ(rows[0].summaryA, GetStageSummaryValueA(0, 0));
  EXPECT_EQ(rows[2].summaryB, GetStageSummaryValueB(7, 0));
}

TEST_F(CampaignRecordTest, BranchesFollowTheNodesReached) {
  struct Case {
    int kingdom;
    std::vector<int> nodes;
    std::vector<int> branches;
  } cases[] = {
      {3, {36, 37}, {3, 0, 0, 0, 3}},
      {7, {}, {3, 0, 0, 0, 3}},
      {0, {0, 7, 9}, {0, 0, 1, 1, 0}},
      {0, {6, 8, 10, 11}, {0, 1, 2, 2, 1}},
      {0, {}, {0, 0, 0, 0, 0}},
      {1, {19, 20, 21, 23}, {2, 1, 1, 0, 2}},
      {1, {18, 22}, {1, 0, 0, 0, 1}},
      {2, {30, 32, 33, 35}, {1, 2, 0, 1, 2}},
      {2, {31, 34}, {0, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kingdom);
    std::vector<CampaignChapterRow> rows(c.nodes.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].node = c.nodes[i];
    std::int32_t b[5];
    GetCampaignRouteBranches(c.kingdom, rows.data(), static_cast<int>(rows.size()), b);
    EXPECT_EQ(std::vector<int>(b, b + 5), c.branches);
  }
  int column, lane;
  EXPECT_TRUE(GetCampaignRoutePlace(32, &column, &lane));
  EXPECT_EQ(column, 3);
  EXPECT_EQ(lane, 2);
  EXPECT_FALSE(GetCampaignRoutePlace(56, &column, &lane));
  EXPECT_FALSE(GetCampaignRoutePlace(97, &column, &lane));
}

TEST_F(CampaignRecordTest, ClearTimesAndSlideSteps) {
  EXPECT_EQ(FormatCampaignClearTime(7384), " 2'03\"06");
  EXPECT_EQ(FormatCampaignClearTime(0), " 0'00\"00");
  EXPECT_EQ(FormatCampaignClearTime(36059), "10'00\"98");
  std::vector<int> offsets;
  for (int n = 1; n <= 15; ++n) offsets.push_back(GetCampaignRecordSlideOffset(n));
  EXPECT_EQ(offsets, (std::vector<int>{6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93}));
}

TEST_F(CampaignRecordTest, NotShownWithoutACompleteCampaign) {
  Campaign(0);
  g_CampaignRecord.chapter = 9;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(harness->Frames(), 0);
  Campaign(0);
  g_CampaignRecord.kingdom = 8;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(harness->Frames(), 0);
}

// Every block goes out whole whatever the campaign shows: the background 10 quadwords, the
// route chart 145 (five branches, the cursor, ten dots), a chapter's header 91 and a record
// 271. What shows nothing (here a campaign of one chapter without its pictures: every branch
// and dot) lies off the screen; the cursor marks the chapter's place.
TEST_F(CampaignRecordTest, BlocksGoOutWholeAndWhatShowsNothingLiesOffTheScreen) {
  Campaign(3);
  Chapter(0, 36, 0b0001);
  Result(54, 0, 1, 2, 3);
  ASSERT_TRUE(LoadCampaignRecordScreen());
  DrawCampaignRecordScreen();
  auto announced = [](const std::uint8_t* block) {
    std::uint32_t w = 0;
    if (block) std::memcpy(&w, block + 12, 4);
    return w;
  };
  EXPECT_EQ(announced(GetCampaignRecordBlock(0)), 0x51000000u | 9u);
  EXPECT_EQ(announced(GetCampaignRecordBlock(1)), 0x51000000u | 144u);
  EXPECT_EQ(announced(GetCampaignRecordBlock(2, 0)), 0x51000000u | 90u);
  EXPECT_EQ(announced(GetCampaignRecordBlock(3, 0, 0)), 0x51000000u | 270u);
  // First corners of the route chart's sprites (x, y in the low word of the first XYZ2).
  const std::uint8_t* route = GetCampaignRecordBlock(1);
  ASSERT_NE(route, nullptr);
  const AppView& view = CurrentAppView();
  auto corner = [&](int sprite) {
    std::uint32_t xy = 0;
    std::memcpy(&xy, route + 16 + 144 * sprite + 120, 4);
    return std::pair<int, int>{static_cast<std::int16_t>(xy & 0xFFFF),
                               static_cast<std::int16_t>(xy >> 16)};
  };
  for (int sprite : {0, 4, 6, 15}) {
    EXPECT_GE(corner(sprite).first, static_cast<int>(640 * view.scale2dX)) << sprite;
    EXPECT_GE(corner(sprite).second, static_cast<int>(448 * view.scale2dY)) << sprite;
  }
  // Node 36 stands in column 2 of the main lane.
  EXPECT_EQ(corner(5).first, static_cast<int>(160 * view.scale2dX));
  EXPECT_EQ(corner(5).second, static_cast<int>(345 * view.scale2dY));
  ReleaseCampaignRecordScreen();
}

TEST_F(CampaignRecordTest, BrowsingSlidesBetweenChaptersAndRecordsAndConfirmEnds) {
  Campaign(0);
  Chapter(0, 0, 0b0011);
  Chapter(1, 7, 0b0001);
  Result(54, 3, 120, 7384, 5000);
  Result(29, 4, 7, 100, 20);
  Result(32, 5, 1, 2, 3);
  // Browsing: left (silent on the first row), down, right, right (silent on the last), confirm.
  const std::uint32_t keys[] = {INPUT_LEFT, INPUT_DOWN, INPUT_RIGHT, INPUT_RIGHT, 0x200};
  int next = 0, wait = 0;
  std::vector<int> soundsAt;
  react = [&](int f, const CampaignRecordFrameState& s) {
    if (s.phase != 1 || s.chapterOffset || s.stageOffset || next >= 5) return;
    if (++wait < 3) return;
    wait = 0;
    harness->Press(f + 1, keys[next++]);
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count(0), 64);
  EXPECT_EQ(Count(2), 32);
  // Branches of kingdom 0 reaching node 7: b2 = 1.
  EXPECT_EQ(states.front().branches[2], 1);
  // The record slide: 15 frames of negative offsets towards the next record.
  std::vector<int> stage, chapter;
  for (const auto& s : states) {
    if (s.stageOffset) stage.push_back(s.stageOffset);
    if (s.chapterOffset) chapter.push_back(s.chapterOffset);
  }
  EXPECT_EQ(stage, (std::vector<int>{-6, -12, -18, -25, -31, -37, -43, -50, -56, -62, -68, -75,
                                     -81, -87, -93}));
  EXPECT_EQ(chapter.size(), 15u);  // one chapter slide only: the left and the last right did nothing
  EXPECT_EQ(states.back().currentRow, 1);
  // Sounds: 0 for the record, 1 for the one chapter move, 2 for confirm.
  int ones = 0, zeros = 0, twos = 0;
  for (int f = 0; f <= harness->Frames(); ++f)
    for (int id : harness->Frame(f).sounds) {
      ones += id == 1;
      zeros += id == 0;
      twos += id == 2;
    }
  EXPECT_EQ(ones, 1);
  EXPECT_EQ(zeros, 1);
  EXPECT_EQ(twos, 1);
}

}  // namespace
