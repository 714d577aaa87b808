// The challenge course select and the challenge result run frame by frame on the screen
// harness over synthetic picture packs, with the rankings set in the save record.
#include "screens/challenge_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/movie_background.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/message_window.h"
#include "ui/menu_music.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

using texture_testing::Bytes;
using ui_testing::DrawnRect;

constexpr std::uint32_t kOption = 0x800;

// ---- shared values

TEST(ChallengeValues, CourseOfTheStageScoreTextsAndOfficerCells) {
  for (auto [stage, course] : {std::pair{93, 0}, {94, 1}, {95, 2}, {96, 3}, {0, 3}, {97, 3}})
    EXPECT_EQ(GetChallengeCourseOfStage(stage), course) << stage;
  struct Case {
    int course;
    std::uint32_t score;
    const char* text;
  } cases[] = {{1, 7325, " 2'02\"08"}, {1, 0, " 0'00\"00"},  {1, 324000, "90'00\"00"},
               {0, 42, "      42"},    {3, 960, "     960"}, {2, 9999, "    9999"}};
  for (const Case& c : cases) {
    char text[32];
    FormatChallengeScore(c.course, c.score, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.course << " " << c.score;
  }
  for (auto [officer, cell] : {std::pair{0, 0}, {20, 20}, {41, 41}, {42, 41}, {255, 41}})
    EXPECT_EQ(ChallengeOfficerCell(officer), cell) << officer;
}

class ChallengeRankTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSaveData(); }
  void TearDown() override { ResetSaveData(); }
  // Rows 0..9 of `course`: officer r, score first + step x r.
  static void Fill(int course, std::uint32_t first, int step) {
    for (int r = 0; r < 10; ++r)
      SetChallengeRankEntry(course, r, r,
                            static_cast<std::uint32_t>(static_cast<int>(first) + step * r));
  }
};

TEST_F(ChallengeRankTest, AScoreTakesThePlaceBelowTheLastRowItDoesNotBeat) {
  struct Case {
    const char* what;
    int course;
    std::uint32_t score;
    int place;
  } cases[] = {
      {"equal to row 9 (KO)", 0, 100, 10},      {"equal to row 3 (KO)", 0, 700, 4},
      {"more than row 0 (points)", 3, 2000, 0}, {"one more than row 9 (KO)", 2, 101, 9},
      {"equal to the best time", 1, 1000, 1},   {"one frame faster than the best time", 1, 999, 0},
      {"equal to row 9's time", 1, 1900, 10},   {"slower than every time", 1, 5000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // KO and points rank larger first (1000, 900, ... 100), times smaller (1000, 1100, ... 1900).
    Fill(c.course, 1000, c.course == 1 ? 100 : -100);
    std::vector<std::pair<int, std::uint32_t>> before;
    for (int r = 0; r < 10; ++r)
      before.emplace_back(GetChallengeRankOfficer(c.course, r), GetChallengeRankScore(c.course, r));
    EXPECT_EQ(InsertChallengeRank(c.course, 30, c.score), c.place);
    for (int r = 0; r < 10; ++r) {
      std::pair<int, std::uint32_t> want = r < c.place    ? before[r]
                                           : r == c.place ? std::pair{30, c.score}
                                                          : before[r - 1];
      EXPECT_EQ(std::pair(GetChallengeRankOfficer(c.course, r), GetChallengeRankScore(c.course, r)),
                want)
          << "row " << r;
    }
  }
}

TEST_F(ChallengeRankTest, ComparisonsAreUnsignedAndOtherCoursesStayAsTheyWere) {
  Fill(0, 1000, -100);
  Fill(1, 1000, 100);
  // A stored score with its top bit set is above every KO count and below no time.
  SetChallengeRankEntry(0, 9, 5, 0x80000000u);
  EXPECT_EQ(InsertChallengeRank(0, 1, 9999), 10);
  SetChallengeRankEntry(1, 9, 5, 0x80000000u);
  EXPECT_EQ(InsertChallengeRank(1, 1, 324000), 9);
  EXPECT_EQ(GetChallengeRankScore(1, 9), 324000u);
  EXPECT_EQ(GetChallengeRankScore(0, 9), 0x80000000u);
  EXPECT_EQ(InsertChallengeRank(4, 1, 1), 10);
  EXPECT_EQ(InsertChallengeRank(-1, 1, 1), 10);
}

TEST_F(ChallengeRankTest, TheBattlesScoreIsClampedByCourseAndATimeNeedsTheGoal) {
  ResetBattleSession();
  ResetPlayerBattleRecords();
  GetPlayerBattleRecord(0).koCount = 12000;
  SetBattleElapsedFrames(400000);
  AddChallengeScore(1500);
  EXPECT_EQ(GetChallengeBattleScore(0), 9999);
  EXPECT_EQ(GetChallengeBattleScore(2), 9999);
  EXPECT_EQ(GetChallengeBattleScore(3), 960);
  EXPECT_EQ(GetChallengeBattleScore(1), -1);
  SetBattleEndFlagBit(3);  // time limit: no goal
  EXPECT_EQ(GetChallengeBattleScore(1), -1);
  SetBattleEndFlagBit(2);
  EXPECT_EQ(GetChallengeBattleScore(1), 324000);
  ResetBattleSession();
  ResetPlayerBattleRecords();
}

// ---- the screens

class ChallengeScreenTest : public ui_testing::MenuScreenTest {
 protected:
  void TearDown() override {
    SetChallengeResultHooks({});
    ResetBattleSession();
    ResetPlayerBattleRecords();
    MenuScreenTest::TearDown();
  }
  // Media file n is the pack of the given members.
  void InstallPacks(const std::map<std::uint32_t, std::vector<Bytes>>& packs) {
    std::vector<std::string> table(packs.rbegin()->first + 1, "data/none.bin");
    const std::filesystem::path media = folder / "media";
    std::filesystem::create_directories(media / "data");
    for (const auto& [file, members] : packs) {
      const std::string name = "data/pack" + std::to_string(file) + ".bin";
      const Bytes bytes = texture_testing::MakePack(members);
      std::ofstream(media / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      table[file] = name;
    }
    SetMediaFileTable(table);
    InitMediaFileSizes();
    for (const auto& [file, members] : packs) ASSERT_GT(GetFileSizeById(file), 0u) << file;
  }
  static std::vector<Bytes> Pictures(int n) {
    return std::vector<Bytes>(static_cast<std::size_t>(n), texture_testing::Png(4, 4, 0xFF808080u));
  }
  static std::uint32_t FileOf(const std::uint32_t (&files)[2]) {
    return files[CurrentAppView().assetQuality ? 1 : 0];
  }
  static std::uint64_t HeapFree() { return CountPoolFreeBytes(&GetMainHeap()->pool); }
  std::vector<int> FramesOfSound(int id) const {
    std::vector<int> out;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds)
        if (s == id) out.push_back(f);
    return out;
  }
  // The texture rectangle a draw of frame n covering (x, y, w, h) samples; v1 -1 when none.
  struct Uv {
    float u0 = 1e9f, v0 = 1e9f, u1 = -1.0f, v1 = -1.0f;
  };
  Uv UvAt(int n, int x, int y, int w, int h) const {
    Uv out;
    for (const auto& d : harness->Draws(n)) {
      if (d.call.kind != platform::d3d9::DrawKind::PrimitiveUP || d.call.stride != 28 ||
          d.call.vertexCount != 4)
        continue;
      const auto bytes = state->Draws().Vertices(d);
      if (bytes.size() < 4 * 28u) continue;
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      Uv uv;
      for (int k = 0; k < 4; ++k) {
        float xy[2], t[2];
        std::memcpy(xy, bytes.data() + k * 28, 8);
        std::memcpy(t, bytes.data() + k * 28 + 20, 8);
        x0 = std::min(x0, xy[0]);
        x1 = std::max(x1, xy[0]);
        y0 = std::min(y0, xy[1]);
        y1 = std::max(y1, xy[1]);
        uv = {std::min(uv.u0, t[0]), std::min(uv.v0, t[1]), std::max(uv.u1, t[0]),
              std::max(uv.v1, t[1])};
      }
      const AppView& view = CurrentAppView();
      if (std::abs(std::lround(x0 / view.scale2dX) - x) <= 1 &&
          std::abs(std::lround(y0 / view.scale2dY) - y) <= 1 &&
          std::abs(std::lround(x1 / view.scale2dX) - (x + w)) <= 1 &&
          std::abs(std::lround(y1 / view.scale2dY) - (y + h)) <= 1 && uv.v1 > out.v1)
        out = uv;
    }
    return out;
  }
  float MaxV(int n, int x, int y, int w, int h) const { return UvAt(n, x, y, w, h).v1; }
};

// ---- the course select

class CourseSelectTest : public ChallengeScreenTest {
 protected:
  void StartCourseSelect() {
    StartMenuScreens();
    InstallPacks({{FileOf(kCourseSelectPackFile), Pictures(12)}});
  }
  std::optional<int> Run(std::int32_t* stage) {
    return harness->Run([stage] { return RunChallengeCourseSelect(stage); });
  }
  // The frame the wheel is ready for input: the first after the intro's help-bar frame.
  int FirstInput() {
    harness->ClearScript();
    for (int f = 0; f < 120; ++f) harness->Press(f, INPUT_CANCEL);  // read once the loop runs
    std::int32_t stage = -1;
    EXPECT_EQ(Run(&stage), 2);
    return harness->FrameOfSound(4);
  }
};

TEST_F(CourseSelectTest, TheIntroSwingsTheDiscInOverElevenFramesAndConfirmGivesTheStage) {
  StartCourseSelect();
  const int first = FirstInput();
  // The disc at intro step k has its corner on the circle at LerpFloat(-0.314, -pi/2, k / 10).
  const auto disc = [&](int frame, int step) {
    const float a = -0.31415927f + (-1.5707964f + 0.31415927f) * static_cast<float>(step) * 0.1f;
    return DrawsAt(frame, static_cast<int>(192.0f + 500.0f * std::cos(a)),
                   static_cast<int>(500.0f + 500.0f * std::sin(a)), 448, 448)
        .size();
  };
  EXPECT_EQ(harness->FrameOfCall("StartScreenFade 0 16 0"), 0);
  EXPECT_EQ(harness->Frame(0).musicTrack, 30);
  // The intro's eleven frames end one frame (the help bar's) before the loop reads input.
  const int intro = first - 1 - 11;
  EXPECT_EQ(disc(intro - 1, 0), 1u) << "at rest at the start during the fade";
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(disc(intro + k - 1, k), 1u) << k;
  for (int f = intro + 9; f <= first; ++f) EXPECT_EQ(DrawsAt(f, 192, 0, 448, 448).size(), 1u) << f;
  // The centre card at rest, from the shared wheel.
  EXPECT_EQ(DrawsAt(first, 20, 118, 240, 124).size(), 1u);

  struct Case {
    std::vector<std::uint32_t> turns;
    int stage;
  } cases[] = {
      {{}, 93}, {{INPUT_UP}, 96}, {{INPUT_DOWN, INPUT_DOWN}, 95}, {{INPUT_UP, INPUT_DOWN}, 93}};
  const std::uint64_t heapFree = HeapFree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    harness->ClearScript();
    for (std::size_t i = 0; i < c.turns.size(); ++i)
      harness->Press(first + 20 * static_cast<int>(i), c.turns[i]);
    const int confirm = first + 20 * static_cast<int>(c.turns.size());
    harness->Press(confirm, INPUT_CONFIRM);
    std::int32_t stage = -1;
    EXPECT_EQ(Run(&stage), 0);
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(FramesOfSound(2), std::vector<int>{confirm});
    EXPECT_EQ(FramesOfSound(1).size(), c.turns.size());
    // The flash of 48 frames, two more, the fade out and two flips.
    EXPECT_EQ(harness->Frames(), confirm + 48 + 2 + 16 + 2);
    EXPECT_EQ(HeapFree(), heapFree);
    EXPECT_EQ(GetMovieBackground()->open, 0u);
  }
}

// The wheel samples its sheets' rows inside their texel centres, so linear filtering takes
// nothing from the row beside one, nor from the sheet's far end at its first row: course 0's
// description is row 0 of four of 24 texels.
TEST_F(CourseSelectTest, TheWheelSamplesItsSheetsRowsInsideThem) {
  StartCourseSelect();
  const int first = FirstInput();
  harness->ClearScript();
  harness->Press(first + 20, INPUT_CONFIRM);
  std::int32_t stage = -1;
  EXPECT_EQ(Run(&stage), 0);
  const Uv uv = UvAt(first + 15, 104, 338, 432, 24);
  ASSERT_GE(uv.v1, 0.0f);
  EXPECT_NEAR(uv.v0, 0.5f / 96, 1e-4f);
  EXPECT_NEAR(uv.v1, 23.5f / 96, 1e-4f);
}

// Every part of the wheel view lies below the help bar, which shows over them in full.
TEST_F(CourseSelectTest, TheHelpBarLiesOverTheWheel) {
  StartCourseSelect();
  const int first = FirstInput();
  const HelpBarCover cover = HelpBarCoverIn(first);
  EXPECT_GT(cover.drawn, 0);
  EXPECT_EQ(cover.hidden, 0) << "of " << cover.drawn;
}

TEST_F(CourseSelectTest, CancelReturnsTwoWithTheStageUnwritten) {
  StartCourseSelect();
  const int first = FirstInput();
  harness->ClearScript();
  harness->Press(first + 5, INPUT_CANCEL);
  std::int32_t stage = -7;
  EXPECT_EQ(Run(&stage), 2);
  EXPECT_EQ(stage, -7);
  EXPECT_EQ(FramesOfSound(4), std::vector<int>{first + 5});
  EXPECT_EQ(harness->FrameOfSound(2), -1);
  EXPECT_EQ(harness->Frames(), first + 5 + 16 + 2);
}

TEST_F(CourseSelectTest, AHeldDirectionTurnsOneCourseEveryTenFramesCrossFadingTheBackgrounds) {
  StartCourseSelect();
  const int first = FirstInput();
  harness->ClearScript();
  harness->Hold(first, first + 29, INPUT_DOWN);
  harness->Press(first + 40, INPUT_CONFIRM);
  std::int32_t stage = -1;
  EXPECT_EQ(Run(&stage), 0);
  EXPECT_EQ(FramesOfSound(1), (std::vector<int>{first, first + 10, first + 20}));
  EXPECT_EQ(stage, 93 + 3);
  const auto backgrounds = [&](int f) { return DrawsAt(f, 219, 0, 320, 448); };
  for (int step = 1; step <= 9; ++step) {
    const auto turning = backgrounds(first + step - 1);
    ASSERT_EQ(turning.size(), 2u) << step;
    EXPECT_NEAR(turning[0].alpha, 128 - 128 * step * 10 / 100, 1) << step;
    EXPECT_NEAR(turning[1].alpha, 128 * step * 10 / 100, 1) << step;
  }
  // The wheel starts one step off rest, so the next course shows faintly before the first turn.
  const auto start = backgrounds(first - 1);
  ASSERT_EQ(start.size(), 2u);
  EXPECT_LE(start[1].alpha, 3);
  // At a whole turn's end one background alone.
  EXPECT_EQ(backgrounds(first + 9).size(), 1u);
  EXPECT_EQ(backgrounds(first + 35).size(), 1u);
}

TEST_F(CourseSelectTest, TheRankingViewSlidesTheRowsInAndItsCourseStaysAfterCancel) {
  StartCourseSelect();
  // Course 0's rows: an edit officer on row 2 and a byte past every sheet on row 3.
  SetChallengeRankEntry(0, 2, kEditOfficerRankId, 7325);
  SetChallengeRankEntry(0, 3, 255, 7400);
  const int first = FirstInput();
  harness->ClearScript();
  harness->Press(first, kOption);
  harness->Press(first + 120, INPUT_RIGHT);
  harness->Press(first + 200, INPUT_CANCEL);
  harness->Press(first + 260, INPUT_CONFIRM);
  std::int32_t stage = -1;
  EXPECT_EQ(Run(&stage), 0);
  EXPECT_EQ(stage, 94) << "the course chosen in the ranking view";
  EXPECT_EQ(FramesOfSound(3), std::vector<int>{first});
  EXPECT_EQ(FramesOfSound(1), std::vector<int>{first + 120});
  EXPECT_EQ(FramesOfSound(4), std::vector<int>{first + 200});
  // The header card comes after the 16-frame fade out.
  const auto header = [&](int f) { return DrawsAt(f, 250, 10, 140, 68).size(); };
  EXPECT_EQ(header(first + 15), 0u);
  EXPECT_EQ(header(first + 17), 1u);
  // Row r's middle bar rests at x 93; it arrives 3 frames after the row above, 12 steps of 49.
  const auto arrival = [&](int r, int from) {
    for (int f = from; f < from + 120; ++f)
      if (DrawsAt(f, 93, 83 + 32 * r - 3, 454, 30).size() == 1) return f;
    return -1;
  };
  const int row0 = arrival(0, first);
  ASSERT_GT(row0, first + 16);
  for (int r = 1; r < 10; ++r) EXPECT_EQ(arrival(r, first), row0 + 3 * r) << r;
  EXPECT_EQ(DrawsAt(row0 - 1, 93 - 49, 80, 454, 30).size(), 1u) << "one step before";
  // Right slides all ten rows in again, the odd ones from the right.
  const int again = arrival(0, first + 121);
  EXPECT_EQ(again, first + 120 + 11);
  EXPECT_EQ(DrawsAt(first + 120, 93 + 49 * 11, 83 + 32 - 3, 454, 30).size(), 0u);
  EXPECT_EQ(DrawsAt(first + 120 + 3, 93 + 49 * 11, 83 + 32 - 3, 454, 30).size(), 1u);
  // Course 0 was shown before the turn: rows 2 and 3 use the last cells (v at most the sheet's
  // end) for both faces and names.
  const int shown = first + 110;
  for (int r : {2, 3}) {
    const int y = 83 + 32 * r;
    EXPECT_GT(MaxV(shown, 157, y - 3, 92, 32), 0.9f) << r;
    EXPECT_LE(MaxV(shown, 157, y - 3, 92, 32), 1.0f) << r;
    EXPECT_GT(MaxV(shown, 269, y, 128, 24), 0.9f) << r;
    EXPECT_LE(MaxV(shown, 269, y, 128, 24), 1.0f) << r;
  }
}

TEST_F(CourseSelectTest, TheWheelShowsTheCoursesBestScoreInItsFormat) {
  StartCourseSelect();
  SetChallengeRankEntry(1, 0, 3, 7325);
  const int first = FirstInput();
  harness->ClearScript();
  harness->Press(first, INPUT_DOWN);
  harness->Press(first + 20, INPUT_CONFIRM);
  std::int32_t stage = -1;
  EXPECT_EQ(Run(&stage), 0);
  EXPECT_EQ(stage, 94);
  // Eight glyphs of 16 x 24 at (450, 370) from the skin font's 16-pixel cells, 0x20 first.
  const char* text = " 2'02\"08";
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const Uv uv = UvAt(first + 15, 450 + 16 * k, 370, 16, 24);
    ASSERT_GE(uv.v1, 0.0f);
    const int cell = text[k] - 0x20;
    EXPECT_NEAR(uv.u0, (cell % 8) * 16 / 128.0f, 0.01f);
    EXPECT_NEAR(uv.v0, (cell / 8) * 16 / 128.0f, 0.01f);
  }
}

// ---- the result

struct Recorded {
  std::vector<int> locks, saves, asked;
  std::vector<int> lockedWhenAsked;
  std::vector<bool> answers;  // for each question in turn: yes?
  std::vector<int> saveResults;
  int saveFrames = 0;
  int locked = 1;
  screen_testing::ScreenHarness* harness = nullptr;
};
Recorded* g_recorded = nullptr;

class ChallengeResultTest : public ChallengeScreenTest {
 protected:
  void TearDown() override {
    g_recorded = nullptr;
    ChallengeScreenTest::TearDown();
  }
  void StartResult(int stage, int officer) {
    StartMenuScreens();
    // Portrait member 7 is the only picture of its pack.
    std::vector<Bytes> portraits(42, Bytes(16, 0));
    portraits[7] = texture_testing::Png(4, 4, 0xFF808080u);
    InstallPacks({{kResultBackgroundFile, Pictures(30)},
                  {FileOf(kChallendPackFile), Pictures(7)},
                  {FileOf(kPortraitPackFile), portraits}});
    ResetBattleSession();
    ResetPlayerBattleRecords();
    SetCurrentStageId(stage);
    GetPlayerBattleRecord(0).officerId = static_cast<std::uint8_t>(officer);
    recorded.harness = harness.get();
    g_recorded = &recorded;
    ChallengeResultHooks hooks;
    hooks.lock = [](int on) {
      g_recorded->locks.push_back(on);
      return g_recorded->locked = on == 1;
    };
    hooks.startSave = [](int kind) {
      g_recorded->saves.push_back(kind);
      g_recorded->saveFrames = 0;
    };
    hooks.runSave = [] {
      if (++g_recorded->saveFrames < 5) return 0;
      const std::size_t n = g_recorded->saves.size();
      return n <= g_recorded->saveResults.size() ? g_recorded->saveResults[n - 1] : 1;
    };
    hooks.asked = [](int message) {
      Recorded& r = *g_recorded;
      r.lockedWhenAsked.push_back(r.locked);
      const std::size_t n = r.asked.size();
      r.asked.push_back(message);
      const bool yes = n < r.answers.size() && r.answers[n];
      const int at = r.harness->Frames() + 12;
      // 369 starts on yes (cancel answers no), 370 on no.
      if (message == 369) {
        r.harness->Press(at, yes ? INPUT_CONFIRM : INPUT_CANCEL);
      } else {
        if (yes) r.harness->Press(at, kMenuLeft);
        r.harness->Press(at + 4, INPUT_CONFIRM);
      }
    };
    SetChallengeResultHooks(hooks);
  }
  std::optional<int> Run() {
    return harness->Run([] { return RunChallengeResult(); });
  }
  // The frame the reveal waits for confirm: the place display is in.
  int RevealDone() const {
    return harness->FrameOfSound(5) >= 0 ? harness->FrameOfSound(5) + 43 : -1;
  }

  Recorded recorded;
};

TEST_F(ChallengeResultTest, ATimeCourseWithoutItsGoalIsNotRankedAndAsksNothing) {
  StartResult(94, 3);
  SetBattleElapsedFrames(5000);  // no end flag 4
  for (int r = 0; r < 10; ++r) SetChallengeRankEntry(1, r, 1, 1000);
  // Enough frames for the reveal; then the menu wraps up from row 0 to row 3 (end the mode).
  harness->Press(200, INPUT_CONFIRM);
  harness->Press(260, INPUT_UP);
  harness->Press(270, INPUT_CONFIRM);
  const std::uint64_t heapFree = HeapFree();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(recorded.asked.empty());
  EXPECT_TRUE(recorded.locks.empty());
  EXPECT_EQ(harness->FrameOfSound(5), -1);
  const auto ones = FramesOfSound(1);
  ASSERT_EQ(ones.size(), 2u);
  EXPECT_EQ(ones[1] - ones[0], 43) << "the score lines take 43 frames at +3";
  EXPECT_EQ(FramesOfSound(0), std::vector<int>{260});
  EXPECT_EQ(FramesOfSound(3), std::vector<int>{270});
  // The not-ranked plate, and no place digits.
  EXPECT_EQ(DrawsAt(199, 356, 96, 200, 40).size(), 1u);
  EXPECT_EQ(DrawsAt(199, 344 + 56, 88, 56, 56).size(), 0u);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(GetChallengeRankScore(1, r), 1000u);
  // The missing score reads "       -" in the time course's 12 x 20 glyphs from x 472: the dash
  // is font cell 0x2D - 0x20 = 13.
  const Uv dash = UvAt(199, 472 + 12 * 7, 158, 12, 20);
  ASSERT_GE(dash.v1, 0.0f);
  EXPECT_NEAR(dash.u0, 5 * 16 / 128.0f, 0.01f);
  EXPECT_NEAR(dash.v0, 1 * 16 / 128.0f, 0.01f);
  // The background and the portrait are whole pictures: each samples all of its texture.
  for (const Uv whole : {UvAt(199, 0, 0, 640, 448), UvAt(199, 0, 44, 288, 384)}) {
    EXPECT_NEAR(whole.u0, 0.0f, 1e-4f);
    EXPECT_NEAR(whole.v0, 0.0f, 1e-4f);
    EXPECT_NEAR(whole.u1, 1.0f, 1e-4f);
    EXPECT_NEAR(whole.v1, 1.0f, 1e-4f);
  }
  EXPECT_EQ(harness->Frame(0).musicTrack, 27);
  EXPECT_EQ(HeapFree(), heapFree);
}

TEST_F(ChallengeResultTest, ARankedScoreAsksToSaveUntilSavedOrQuitAndHoldsTheLockAfter) {
  StartResult(93, 7);
  GetPlayerBattleRecord(0).koCount = 550;
  for (int r = 0; r < 10; ++r)
    SetChallengeRankEntry(0, r, 1, static_cast<std::uint32_t>(1000 - 100 * r));
  // 369 no, 370 no, 369 yes (the save fails), 370 yes: leave unsaved.
  recorded.answers = {false, false, true, true};
  recorded.saveResults = {-1};
  harness->Press(400, INPUT_CONFIRM);  // the reveal is long done by then
  harness->Press(600, INPUT_DOWN);
  harness->Press(610, INPUT_CONFIRM);
  EXPECT_EQ(Run(), 2) << "menu item 1 retries";
  EXPECT_GE(harness->FrameOfSound(5), 0);
  EXPECT_EQ(recorded.asked, (std::vector<int>{369, 370, 369, 370}));
  EXPECT_EQ(recorded.saves, std::vector<int>{4});
  EXPECT_EQ(recorded.locks, (std::vector<int>{0, 1}));
  EXPECT_EQ(recorded.lockedWhenAsked, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(recorded.locked, 1);
  // Place 6 (row 5, below 600): units digit at 344 + 56.
  EXPECT_EQ(GetChallengeRankScore(0, 5), 550u);
  EXPECT_EQ(GetChallengeRankOfficer(0, 5), 7);
  EXPECT_EQ(GetChallengeRankScore(0, 6), 500u);
  EXPECT_EQ(DrawsAt(399, 344 + 56, 88, 56, 56).size(), 1u);
  EXPECT_EQ(DrawsAt(399, 356, 96, 200, 40).size(), 0u);
  // The portrait is officer 7's.
  const auto portrait = DrawsAt(399, 0, 44, 288, 384);
  ASSERT_EQ(portrait.size(), 1u);
  EXPECT_NE(portrait[0].texture, nullptr);
}

TEST_F(ChallengeResultTest, ASavedScoreLeavesThePromptAndTheMenuChoosesByItem) {
  struct Case {
    std::vector<std::uint32_t> moves;
    int result;
  } cases[] = {{{INPUT_DOWN, INPUT_DOWN}, 1},
               {{INPUT_UP}, 0},
               {{INPUT_UP, INPUT_UP, INPUT_UP}, 2},
               {{INPUT_DOWN, INPUT_DOWN, INPUT_DOWN, INPUT_DOWN, INPUT_DOWN}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    if (!harness) StartResult(96, 2);
    ResetSaveData();
    for (int r = 0; r < 10; ++r)
      SetChallengeRankEntry(3, r, 1, static_cast<std::uint32_t>(900 - 50 * r));
    ResetBattleSession();
    SetCurrentStageId(96);
    AddChallengeScore(500);
    harness->ClearScript();
    recorded = Recorded{};
    recorded.harness = harness.get();
    recorded.answers = {true};
    harness->Press(400, INPUT_CONFIRM);
    for (std::size_t i = 0; i < c.moves.size(); ++i)
      harness->Press(600 + 10 * static_cast<int>(i), c.moves[i]);
    harness->Press(700, INPUT_CONFIRM);
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(recorded.asked, std::vector<int>{369});
    EXPECT_EQ(recorded.saves, std::vector<int>{4});
    EXPECT_EQ(FramesOfSound(0).size(), c.moves.size());
  }
}

TEST_F(ChallengeResultTest, TheRankingViewPulsesTheNewRowAndTheMenuComesBackOnRowZero) {
  // An edit officer: stored as 42, shown with cell 41; its portrait is its own look's.
  StartResult(95, 43);
  g_SaveData.editOfficers[1].identity.baseOfficer = 7;
  GetPlayerBattleRecord(0).koCount = 950;
  for (int r = 0; r < 10; ++r)
    SetChallengeRankEntry(2, r, 1, static_cast<std::uint32_t>(1000 - 100 * r));
  recorded.answers = {true};
  harness->Press(400, INPUT_CONFIRM);
  harness->Press(600, INPUT_CONFIRM);  // item 0: the ranking view
  harness->Press(800, INPUT_CANCEL);   // back to the menu
  harness->Press(900, INPUT_DOWN);
  harness->Press(910, INPUT_DOWN);
  harness->Press(920, INPUT_CONFIRM);  // item 2: the officer select
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(GetChallengeRankOfficer(2, 1), kEditOfficerRankId);
  EXPECT_EQ(GetChallengeRankScore(2, 1), 950u);
  ASSERT_EQ(DrawsAt(399, 0, 44, 288, 384).size(), 1u);
  EXPECT_NE(DrawsAt(399, 0, 44, 288, 384)[0].texture, nullptr) << "portrait member 7";
  // The table is shown by 700: row 1 (the new entry) has a second, yellow bar that pulses.
  const auto bars = [&](int f, int row) { return DrawsAt(f, 96, 80 + 32 * row, 448, 30); };
  EXPECT_EQ(bars(790, 0).size(), 1u);
  std::vector<int> alphas;
  for (int f = 760; f < 792; ++f) {
    const auto b = bars(f, 1);
    alphas.push_back(b.size() == 2 ? b[1].alpha : 0);
  }
  EXPECT_GT(*std::max_element(alphas.begin(), alphas.end()), 16);
  EXPECT_LT(*std::min_element(alphas.begin(), alphas.end()), 4);
  // The edit officer's face and name from the sheets' last cells.
  EXPECT_GT(MaxV(790, 96 + 64, 80 + 32 - 1, 92, 32), 0.9f);
  EXPECT_LE(MaxV(790, 96 + 64, 80 + 32 - 1, 92, 32), 1.0f);
  EXPECT_LE(MaxV(790, 96 + 176, 80 + 32 + 3, 128, 24), 1.0f);
  // The help bars of the ranking view and of the menu show over the course picture and portrait.
  for (int f : {790, 899}) {
    const HelpBarCover cover = HelpBarCoverIn(f);
    EXPECT_GT(cover.drawn, 0) << f;
    EXPECT_EQ(cover.hidden, 0) << f << ": of " << cover.drawn;
  }
  // Back in the menu, the cursor bar is on row 0 until the first move.
  EXPECT_EQ(DrawsAt(899, 376, 224, 160, 32).size(), 1u);
  EXPECT_EQ(DrawsAt(915, 376, 224 + 64, 160, 32).size(), 1u);
  EXPECT_EQ(FramesOfSound(4), std::vector<int>{800});
}

}  // namespace
