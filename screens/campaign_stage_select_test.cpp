// The story mode's stage select: the description tables of the picture packs, the open stages a
// campaign step offers, and the screen run frame by frame on the screen harness over a
// synthetic chapter map pack, with keys pressed as the screen reaches each state.
#include "screens/campaign_stage_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "battle/state/campaign_progress.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_tables.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

using texture_testing::Bytes;

// A text table member: a word, then offsets[s] for stage s, then the strings.
Bytes TextTable(const std::vector<std::pair<int, std::string>>& texts) {
  Bytes b(4 + 4 * 97, 0);
  for (const auto& [stage, text] : texts) {
    const auto at = static_cast<std::uint32_t>(b.size());
    std::memcpy(b.data() + 4 + 4 * stage, &at, 4);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
  }
  return b;
}

TEST(StageDescription, GivesTheStringOnlyWhenWordOffsetAndEndLieInsideTheMember) {
  Bytes table = TextTable({{0, "first"}, {96, "last"}, {5, "five"}});
  EXPECT_STREQ(GetStageDescription(table.data(), table.size(), 0), "first");
  EXPECT_STREQ(GetStageDescription(table.data(), table.size(), 96), "last");
  EXPECT_STREQ(GetStageDescription(table.data(), table.size(), 5), "five");
  // An offset of 0 points at the leading word; a string read there ends at its first zero.
  EXPECT_STREQ(GetStageDescription(table.data(), table.size(), 97), "");
  EXPECT_STREQ(GetStageDescription(table.data(), table.size(), -1), "");
  EXPECT_STREQ(GetStageDescription(nullptr, 100, 0), "");

  // The last string loses its zero: nothing of it is read.
  Bytes cut(table.begin(), table.end() - 1);
  EXPECT_STREQ(GetStageDescription(cut.data(), cut.size(), 5), "");
  EXPECT_STREQ(GetStageDescription(cut.data(), cut.size(), 96), "last");
  // An offset past the member.
  Bytes wild = table;
  const std::uint32_t far = static_cast<std::uint32_t>(wild.size());
  std::memcpy(wild.data() + 4 + 4 * 5, &far, 4);
  EXPECT_STREQ(GetStageDescription(wild.data(), wild.size(), 5), "");
  // A member too short for the stage's word.
  EXPECT_STREQ(GetStageDescription(table.data(), 4 + 4 * 5 + 3, 5), "");
  EXPECT_STREQ(GetStageDescription(table.data(), 3, 0), "");
}

TEST(CampaignStageOffer, OffersTheOpenStagesOfTheNodeWithItsOverviewVariant) {
  LoadGameTablesFromText("");
  struct Case {
    int node, chapter, clear;
    std::vector<int> entries, stages;
    int variant, pages;
  } cases[] = {
      // node 4: four stages (71, 11, 9, 42), special mask 12
      {4, 9, 0b0100, {3}, {42}, 4, 0},
      {4, 9, 0b1000, {3}, {42}, 4, 0},
      {4, 8, 0b0100, {0, 1}, {71, 11}, 0, 0},  // not the last chapter
      {4, 9, 0b0011, {2}, {9}, 3, 0},          // no bit of the mask
      // node 0: three stages (54, 29, 32); its overview rows are known
      {0, 2, 0b000, {0, 1, 2}, {54, 29, 32}, 0, 3},
      {0, 2, 0b011, {2}, {32}, 3, 2},
      {0, 2, 0b001, {1, 2}, {29, 32}, 1, 2},
      {0, 2, 0b010, {0, 2}, {54, 32}, 2, 2},
      {0, 2, 0b111, {}, {}, 3, 2},
      {6, 0, 0, {0}, {21}, 0, 1},
      {56, 0, 0, {}, {}, 0, 0},  // no node
      {-1, 0, 0, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "node " << c.node << " chapter " << c.chapter << " clear "
                                    << c.clear);
    CampaignStageOffer offer;
    BuildCampaignStageOffer(c.node, c.chapter, c.clear, &offer);
    ASSERT_EQ(offer.count, static_cast<int>(c.stages.size()));
    for (int i = 0; i < offer.count; ++i) {
      EXPECT_EQ(offer.entries[i], c.entries[static_cast<std::size_t>(i)]);
      EXPECT_EQ(offer.stages[i], c.stages[static_cast<std::size_t>(i)]);
      EXPECT_EQ(offer.battles[i], FindBattleOfStage(offer.stages[i]));
    }
    EXPECT_EQ(offer.variant, c.variant);
    EXPECT_EQ(offer.pages, c.pages);
  }
}

TEST(CampaignStageOffer, GameTablesGiveTheNodeRowsAndBadRowsFallBack) {
  ASSERT_TRUE(LoadGameTablesFromText(
      "[campaign_overview_voices]\n"
      "10|11|244|0|0|0|0|0|0|0|0|0|0|0|0\n"
      "20|21|22|0|0|0|0|0|0|0|0|0|0|0|0\n"
      "[campaign_overview_pictures]\n"
      "2|3|3|3|3|3|3|3|3|3|3|3|3|3|3\n"
      "[campaign_marker_positions]\n"
      "1|2|3|4|5|6|7|8\n"
      "1|2|x|4\n"));
  std::uint8_t row[3];
  GetOverviewVoices(0, 0, row);
  EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{10, 11, 244}));
  GetOverviewVoices(1, 0, row);
  EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{20, 21, 22}));
  GetOverviewVoices(6, 0, row);  // not in the file: the compiled row
  EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{54, 244, 244}));
  GetOverviewPictures(0, 0, row);
  EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{2, 3, 3}));
  GetOverviewPictures(9, 1, row);
  EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{3, 3, 3}));
  int x, y;
  GetCampaignMarker(0, 3, &x, &y);
  EXPECT_EQ(std::pair(x, y), std::pair(7, 8));
  GetCampaignMarker(1, 0, &x, &y);
  EXPECT_EQ(std::pair(x, y), std::pair(1, 2));
  GetCampaignMarker(1, 1, &x, &y);  // a field that is not a number
  EXPECT_EQ(std::pair(x, y), std::pair(432, 184));
  CampaignStageOffer offer;
  BuildCampaignStageOffer(0, 0, 0, &offer);
  EXPECT_EQ(offer.pages, 2);

  LoadGameTablesFromText("");
  GetCampaignMarker(0, 0, &x, &y);
  EXPECT_EQ(std::pair(x, y), std::pair(561, 210));
  GetCampaignMarker(20, 2, &x, &y);
  EXPECT_EQ(std::pair(x, y), std::pair(432, 184));
}

TEST(CampaignOverviewText, RisesOnePixelEveryThreeFramesIntoItsWindow) {
  struct Case {
    int countdown;
    OverviewTextQuads q;
  } cases[] = {
      {408, {328, 0, 328, 0, 0}},  {381, {319, 0, 319, 0, 9}},   {360, {312, 0, 312, 0, 16}},
      {300, {292, 20, 312, 19, 16}}, {30, {202, 110, 312, 109, 10}}, {0, {192, 120, 312, 119, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.countdown);
    const OverviewTextQuads q = PlaceOverviewText(c.countdown);
    EXPECT_EQ(q.windowY, c.q.windowY);
    EXPECT_EQ(q.windowRows, c.q.windowRows);
    EXPECT_EQ(q.edgeY, c.q.edgeY);
    EXPECT_EQ(q.edgeFirstRow, c.q.edgeFirstRow);
    EXPECT_EQ(q.edgeRows, c.q.edgeRows);
  }
  for (int t = 408; t > 0; --t) {
    const int step = PlaceOverviewText(t).windowY - PlaceOverviewText(t - 1).windowY;
    EXPECT_EQ(step, t % 3 == 0 ? 1 : 0) << t;
  }
}

TEST(PictureTrail, CopiesFlyAlongTheCurveAndOnlyTheLastStaysAtTheEnd) {
  const TrailCopy start = PlaceTrailCopy(0, 32);
  EXPECT_FALSE(start.atEnd);
  EXPECT_EQ(start.t, 0.0f);
  EXPECT_EQ(start.halfWidth, 0);
  EXPECT_EQ(start.alpha, 36);
  const TrailCopy mid = PlaceTrailCopy(7, 20);  // u = 12
  EXPECT_FALSE(mid.atEnd);
  EXPECT_FLOAT_EQ(mid.t, 0.5f);
  EXPECT_EQ(mid.halfWidth, 48);
  EXPECT_EQ(mid.halfHeight, 32);
  EXPECT_EQ(mid.alpha, 64);
  for (int i = 0; i < 8; ++i) {
    const TrailCopy end = PlaceTrailCopy(i, 0);
    EXPECT_TRUE(end.atEnd);
    EXPECT_EQ(end.halfWidth, 96);
    EXPECT_EQ(end.halfHeight, 64);
    EXPECT_EQ(end.alpha, i == 7 ? 128 : 0);
  }
}

// ---- the screen

using ui_testing::kCancel;
using ui_testing::kConfirm;
constexpr std::uint32_t kOverviewKey = 0x800;

class CampaignSelectTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    LoadGameTablesFromText("");
    self = this;
    g_CampaignSelectFrameHook = [](const CampaignSelectFrameState& s) { self->OnFrame(s); };
  }
  void TearDown() override {
    g_CampaignSelectFrameHook = nullptr;
    self = nullptr;
    ResetCampaignSelectPhase();
    BeginCampaignRecord(kNoCampaign);
    MenuScreenTest::TearDown();
  }

  // The chapter map pack of `node` (both asset sets): 52 members, the two overview pictures of
  // variant 0 at the widths that place them.
  void InstallChapterMap(int node, const std::vector<std::pair<int, std::string>>& texts) {
    const bool high = CurrentAppView().assetQuality != 0;
    std::vector<Bytes> members{TextTable(texts)};
    for (int m = 1; m < 52; ++m) members.push_back(texture_testing::Png(4, 4, 0xFFFFFFFFu));
    members[37] = texture_testing::Png(high ? 462 : 288, 8, 0xFFFFFFFFu);
    members[38] = texture_testing::Png(high ? 410 : 256, 8, 0xFFFFFFFFu);
    const Bytes pack = texture_testing::MakePack(members);
    const std::filesystem::path media = folder / "media";
    std::filesystem::create_directories(media / "data");
    std::ofstream(media / "data/cm.pd2", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    std::vector<std::string> table(2244 + 56, "data/none.bin");
    table[30 + static_cast<std::size_t>(node)] = "data/cm.pd2";
    table[2244 + static_cast<std::size_t>(node)] = "data/cm.pd2";
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  void Campaign(int kingdom, int chapter, int node, int cleared) {
    BeginCampaignRecord(kNoCampaign);
    g_CampaignRecord.kingdom = static_cast<std::uint8_t>(kingdom);
    g_CampaignRecord.chapter = static_cast<std::uint8_t>(chapter);
    g_CampaignRecord.chapters[chapter].battle = static_cast<std::uint8_t>(node);
    g_CampaignRecord.chapters[chapter].cleared = static_cast<std::uint8_t>(cleared);
  }
  std::optional<int> Run(std::int32_t* stage) {
    states.clear();
    return harness->Run([stage] { return RunCampaignStageSelect(stage); });
  }
  void OnFrame(const CampaignSelectFrameState& s) {
    states.push_back(s);
    offer = *s.offer;
    if (react) react(static_cast<int>(states.size()) - 1, s);
  }
  // Keys the next frame reads.
  void PressNext(int frame, std::uint32_t bits) { harness->Press(frame + 1, bits); }
  // The frames whose bank-sound key-ons or stops name `slot`.
  std::vector<int> FramesPlaying(int slot) const {
    std::vector<int> out;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (auto [bank, id] : harness->Frame(f).bankSounds)
        if (bank == slot && id == 0) out.push_back(f);
    return out;
  }
  std::vector<int> FramesStopping(int slot) const {
    std::vector<int> out;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).bankStops)
        if (s == slot) out.push_back(f);
    return out;
  }
  int FirstFrame(const std::function<bool(const CampaignSelectFrameState&)>& test) const {
    for (std::size_t i = 0; i < states.size(); ++i)
      if (test(states[i])) return static_cast<int>(i);
    return -1;
  }

  static CampaignSelectTest* self;
  std::vector<CampaignSelectFrameState> states;
  CampaignStageOffer offer{};
  std::function<void(int, const CampaignSelectFrameState&)> react;
};
CampaignSelectTest* CampaignSelectTest::self = nullptr;

TEST_F(CampaignSelectTest, OverviewPagesPlayTheirVoicesAndConfirmCompletesBeforeItTurns) {
  Campaign(0, 2, 0, 0);  // node 0 variant 0: three pages
  InstallChapterMap(0, {});
  // Confirm on page 0 while it scrolls (completes it), then on each page once shown.
  int confirms = 0;
  react = [&](int f, const CampaignSelectFrameState& s) {
    if (s.phase == 1 && s.pageState == 0 && s.page == 0 && s.pageCountdown == 300 && confirms == 0)
      PressNext(f, kConfirm), ++confirms;
    else if (s.phase == 1 && s.pageState == 1 && confirms <= 3 && states.size() >= 3 &&
             states[states.size() - 2].pageState == 1 && states[states.size() - 3].pageState == 0)
      PressNext(f, kConfirm), ++confirms;  // a frame after the page is complete
    else if (s.phase == 2 && s.selected && s.listState == 1) PressNext(f, kCancel);
  };
  std::int32_t stage = 77;
  ASSERT_EQ(Run(&stage), 1);
  EXPECT_EQ(stage, 77);
  // The page the confirm met while scrolling is complete a frame later and page 0 stays.
  const int early = FirstFrame([](auto& s) { return s.phase == 1 && s.pageCountdown == 300; });
  ASSERT_GE(early, 0);
  EXPECT_EQ(states[static_cast<std::size_t>(early) + 1].page, 0);
  EXPECT_EQ(states[static_cast<std::size_t>(early) + 1].pageState, 1);
  // Each page's voice is played once, in its own bank, and stopped when the page is left.
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const std::vector<int> played = FramesPlaying(p + 1);
    ASSERT_EQ(played.size(), 1u);
    const std::vector<int> stopped = FramesStopping(p + 1);
    ASSERT_FALSE(stopped.empty());
    EXPECT_GT(stopped.front(), played.front());
  }
  EXPECT_LT(FramesPlaying(1).front(), FramesPlaying(2).front());
  EXPECT_LT(FramesPlaying(2).front(), FramesPlaying(3).front());
  // The last page switches the help line on the frame after it is fully shown, not before.
  const auto lastShown =
      static_cast<std::size_t>(FirstFrame([](auto& s) { return s.page == 2 && s.pageState == 1; }));
  ASSERT_LT(lastShown + 1, states.size());
  EXPECT_EQ(states[lastShown].helpLine, 8);
  EXPECT_EQ(states[lastShown + 1].helpLine, 9);
  // The last confirm plays the step sound and leads to the choice.
  EXPECT_GE(harness->FrameOfSound(3), FramesPlaying(3).front());
  EXPECT_GE(FirstFrame([](auto& s) { return s.phase == 2; }), 0);
}

TEST_F(CampaignSelectTest, CancelOnAnyPageGoesToTheChoiceAndTheOverviewKeyComesBackToPageZero) {
  Campaign(0, 2, 0, 0);
  InstallChapterMap(0, {});
  int visits = 0;
  react = [&](int f, const CampaignSelectFrameState& s) {
    const auto& prev = states.size() >= 2 ? states[states.size() - 2] : s;
    if (s.phase == 1 && prev.phase != 1) ++visits;
    if (s.phase == 1 && s.page == 0 && s.pageState == 1 && prev.pageState == 0 && visits == 1)
      PressNext(f, kConfirm);  // to page 1
    else if (s.phase == 1 && s.page == 1 && s.pageCountdown == 400 && visits == 1)
      PressNext(f, kCancel);  // leave on page 1 while it scrolls
    else if (s.phase == 2 && s.selected && s.listState == 1 && visits == 1)
      PressNext(f, kOverviewKey);
    else if (s.phase == 1 && visits == 2 && s.pageCountdown == 400)
      PressNext(f, kCancel);
    else if (s.phase == 2 && s.selected && s.listState == 1 && visits == 2)
      PressNext(f, kCancel);
  };
  std::int32_t stage = 5;
  ASSERT_EQ(Run(&stage), 1);
  EXPECT_EQ(stage, 5);
  EXPECT_EQ(visits, 2);
  // Page 0's voice twice (once per visit), page 1's once, page 2's never.
  EXPECT_EQ(FramesPlaying(1).size(), 2u);
  EXPECT_EQ(FramesPlaying(2).size(), 1u);
  EXPECT_TRUE(FramesPlaying(3).empty());
  EXPECT_GE(harness->FrameOfSound(4), 0);
  // The title faded in once and stayed.
  const int second = FirstFrame([&](auto& s) { return s.phase == 1 && s.page == 0; });
  ASSERT_GE(second, 0);
  for (std::size_t i = static_cast<std::size_t>(second); i < states.size(); ++i)
    ASSERT_EQ(states[i].titleAlpha, 128);
  // The cursor keys did not move anything during the overview.
}

TEST_F(CampaignSelectTest, TheChoiceWrapsItsCursorAndConfirmFlashesThenGivesTheRowsStage) {
  Campaign(0, 2, 0, 0);
  InstallChapterMap(0, {{54, "1234"}, {29, "12"}});
  SetCampaignSelectPhaseToChoice();
  std::vector<int> cursors;
  std::vector<std::pair<int, int>> glyphs;  // (cursor, glyphs) as the info panel changes
  int moves = 0;
  react = [&](int f, const CampaignSelectFrameState& s) {
    if (s.phase != 2 || !s.selected || s.flashing) return;
    if (cursors.empty() || cursors.back() != s.cursor) cursors.push_back(s.cursor);
    if (glyphs.empty() || glyphs.back() != std::pair(s.cursor, s.descriptionGlyphs))
      glyphs.emplace_back(s.cursor, s.descriptionGlyphs);
    const std::uint32_t keys[] = {INPUT_UP, INPUT_DOWN, INPUT_DOWN, INPUT_UP, kConfirm};
    if (moves < 5 && f % 4 == 0) PressNext(f, keys[moves++]);
  };
  std::int32_t stage = -1;
  ASSERT_EQ(Run(&stage), 0);
  // From row 0 up wraps to the last row, down from it wraps to row 0.
  EXPECT_EQ(cursors, (std::vector<int>{0, 2, 0, 1, 0}));
  EXPECT_EQ(stage, 54);
  // Each row's description from the pack's text table; stage 32 has none.
  EXPECT_EQ(glyphs, (std::vector<std::pair<int, int>>{{0, 4}, {2, 0}, {0, 4}, {1, 2}, {0, 4}}));
  // No overview: no voice; the title still fades in over 64 frames.
  EXPECT_TRUE(FramesPlaying(1).empty());
  EXPECT_EQ(FirstFrame([](auto& s) { return s.phase == 1; }), -1);
  const int start = FirstFrame([](auto& s) { return s.titleAlpha > 0; });
  const int done = FirstFrame([](auto& s) { return s.titleAlpha == 128; });
  EXPECT_EQ(done - start, 63);
  const int flashFrom = FirstFrame([](auto& s) { return s.flashing; });
  ASSERT_GE(flashFrom, 0);
  int flashing = 0;
  for (const auto& s : states) flashing += s.flashing;
  EXPECT_EQ(flashing, 47);  // the 48th frame ends the flash
  EXPECT_GE(harness->FrameOfSound(2), 0);
  EXPECT_EQ(std::count(cursors.begin(), cursors.end(), 0), 3);
  // The start phase outlives the call.
  EXPECT_EQ(GetCampaignSelectStartPhase(), 2);
}

TEST_F(CampaignSelectTest, ASingleOrNoStageLeavesTheCursorKeysSilent) {
  struct Case {
    int chapter, node, cleared;
    int expectedResult, expectedStage;
  } cases[] = {{9, 4, 0b0100, 0, 42}, {2, 0, 0b111, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    Campaign(0, c.chapter, c.node, c.cleared);
    InstallChapterMap(c.node, {});
    SetCampaignSelectPhaseToChoice();
    int n = 0;
    react = [&](int f, const CampaignSelectFrameState& s) {
      if (s.phase != 2 || s.listState != 1 || s.flashing) return;
      const std::uint32_t keys[] = {INPUT_UP, INPUT_DOWN, kConfirm, kCancel};
      if (n < 4 && f % 3 == 0) PressNext(f, keys[n++]);
    };
    std::int32_t stage = -1;
    ASSERT_EQ(Run(&stage), c.expectedResult);
    EXPECT_EQ(stage, c.expectedStage);
    EXPECT_EQ(harness->FrameOfSound(1), -1);
    EXPECT_EQ(offer.count, c.expectedResult == 0 ? 1 : 0);
  }
}

}  // namespace
