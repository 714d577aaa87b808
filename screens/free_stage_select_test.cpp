// The free mode's stage select: the lists it offers from the save record's unlock bits, the
// cursors it restores, the scenario wheel, and its controls run frame by frame on the screen
// harness with keys pressed as the screen reaches each state.
#include "screens/free_stage_select.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <initializer_list>
#include <vector>

#include "core/draw/texture_test_fixture.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/input_devices.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

// Clears the whole unlock table before setting the listed stages, so nothing unlocked earlier in a
// test carries over. An empty list leaves every stage locked.
void UnlockOnly(std::initializer_list<int> stages) {
  std::memset(g_SaveData.unlockedStages, 0, sizeof g_SaveData.unlockedStages);
  for (int s : stages) UnlockStage(s);
}

// Copies just the first n entries, so one vector comparison checks the count, the values and their
// order together.
std::vector<int> Of(const std::int32_t* list, int n) { return {list, list + n}; }

// The save record and the game tables are global, so both are reset after each test. The record is
// also reset beforehand, because the tests write unlock bits straight into it.
class FreeStageListsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSaveData(); }
  void TearDown() override {
    ResetSaveData();
    LoadGameTablesFromText("");
  }
};

TEST_F(FreeStageListsTest, OnlyWhatHasAnUnlockedStageIsListed) {
  // Scenario 0: battles 0 (stages 0, 1), 1 (2), 2 (3); scenario 2: battles 6..9, battle 8 holds
  // stages 13..16.
  UnlockOnly({1, 13, 15});
  // The same lists object goes through every call below, so each builder has to restart its own
  // count: the battles must go from {0} to {8}, not grow to {0, 8}.
  FreeStageLists lists{};
  BuildUnlockedScenarioList(&lists);
  EXPECT_EQ(Of(lists.scenarios, lists.scenarioCount), (std::vector<int>{0, 2}));
  BuildScenarioBattleList(&lists, 0);
  EXPECT_EQ(Of(lists.battles, lists.battleCount), (std::vector<int>{0}));
  // The argument is the scenario's number, not its index in the list just built. Scenario 2 sits
  // at index 1 there.
  BuildScenarioBattleList(&lists, 2);
  EXPECT_EQ(Of(lists.battles, lists.battleCount), (std::vector<int>{8}));
  BuildBattleStageList(&lists, 0);
  EXPECT_EQ(Of(lists.stages, lists.stageCount), (std::vector<int>{1}));
  BuildBattleStageList(&lists, 8);
  EXPECT_EQ(Of(lists.stages, lists.stageCount), (std::vector<int>{13, 15}));
  // The list held two scenarios before this, so a count of 0 shows that the builder overwrites old
  // results even when it finds nothing.
  UnlockOnly({});
  BuildUnlockedScenarioList(&lists);
  EXPECT_EQ(lists.scenarioCount, 0);
}

TEST_F(FreeStageListsTest, StarsAreTheTableByteAndTheDifficulty) {
  std::string text = "[stage_stars]\n";
  // Thirteen filler rows take stages 0 to 12, so the next three rows fall on stages 13, 14 and 15.
  // The row that is not a number has to count as 0. At difficulty 2 the expected values are
  // therefore 4, 3 and 2.
  for (int s = 0; s < 13; ++s) text += "0\n";
  text += "2\n1\nnot a number\n";
  ASSERT_TRUE(LoadGameTablesFromText(text));
  UnlockOnly({13, 14, 15});
  FreeStageLists lists{};
  for (int difficulty = 0; difficulty <= 2; ++difficulty) {
    SCOPED_TRACE(difficulty);
    SetDifficultyOption(difficulty);
    BuildBattleStageList(&lists, 8);
    EXPECT_EQ(Of(lists.stars, lists.stageCount),
              (std::vector<int>{2 + difficulty, 1 + difficulty, 0 + difficulty}));
  }
}

TEST_F(FreeStageListsTest, TheCursorsComeBackOnlyToAnUnlockedStageOfTheFreeMode) {
  UnlockOnly({1, 13, 15, 89, 90});
  FreeStageLists lists{};
  // The scenario list has to be built before the restore, which builds only the battle and stage
  // lists itself.
  BuildUnlockedScenarioList(&lists);
  FreeStageCursors cursors{};
  // The cursors are list indices, not numbers. Stage 15 belongs to scenario 2, index 1 of {0, 2};
  // to battle 8, index 0 of {8}; and is index 1 of {13, 15}.
  ASSERT_TRUE(RestoreFreeStageCursor(&lists, &cursors, 15));
  EXPECT_EQ(cursors.scenario, 1);
  EXPECT_EQ(cursors.battle, 0);
  EXPECT_EQ(cursors.stage, 1);
  EXPECT_EQ(Of(lists.stages, lists.stageCount), (std::vector<int>{13, 15}));
  // 89 and 90 are unlocked and still refused, so the upper limit is tested apart from the lock.
  // Stage 0 is in range but locked, although its neighbour 1 in the same battle is open.
  for (int stage : {97, 89, 90, 96, 0, -1}) {
    SCOPED_TRACE(stage);
    FreeStageCursors c{7, 7, 7};
    EXPECT_FALSE(RestoreFreeStageCursor(&lists, &c, stage));
  }
}

TEST(ScenarioWheel, NamesSitOnTheEllipseAndTurnIntoTheirNeighboursPlace) {
  const WheelSlot current = PlaceWheelSlot(3, 0, 0);
  // The current slot sits 18 degrees above the ellipse's horizontal axis, in radians here. That
  // puts its centre near (160.2, 164.4).
  const float a = -18.0f * 3.14159265f / 180.0f;
  EXPECT_NEAR(current.centreX, 200.0f * std::cos(a) - 30.0f, 0.01f);
  EXPECT_NEAR(current.centreY, 220.0f + 180.0f * std::sin(a), 0.01f);
  EXPECT_EQ(current.width, 384);
  EXPECT_EQ(current.height, 153);
  EXPECT_EQ(current.alpha, 128);
  // Centres come from trigonometry and get a small tolerance; sizes and alpha are integers and
  // must match exactly.
  auto same = [](const WheelSlot& x, const WheelSlot& y) {
    return std::abs(x.centreX - y.centreX) < 0.01f && std::abs(x.centreY - y.centreY) < 0.01f &&
           x.width == y.width && x.height == y.height && x.alpha == y.alpha;
  };
  // A full turn must land each name exactly where its neighbour rests, or the wheel would jump
  // when the offset returns to 0 and the cursor advances. Slot 0 has no slot above it, so it stays
  // put.
  EXPECT_TRUE(same(PlaceWheelSlot(4, -100, 0), PlaceWheelSlot(3, 0, 0)));
  EXPECT_TRUE(same(PlaceWheelSlot(2, 100, 0), PlaceWheelSlot(3, 0, 0)));
  EXPECT_TRUE(same(PlaceWheelSlot(0, -100, 0), PlaceWheelSlot(0, 0, 0)));
  // Half a turn gives the mean of the two slots' widths, (384 + 168) / 2 = 276. The alphas below
  // fit a loss of 4 per step of battle progress: 128 - 8 * 4 = 96, and 0 at 32.
  EXPECT_EQ(PlaceWheelSlot(3, -50, 0).width, (384 + 168) / 2);
  EXPECT_EQ(PlaceWheelSlot(3, 0, 8).alpha, 96);
  EXPECT_EQ(PlaceWheelSlot(3, 0, 32).alpha, 0);
}

TEST(OverviewZoom, EasesFromTheWholePictureOntoTheScenariosRegion) {
  // The wanted windows are worked out with truncation. For scenario 0, 396 * 0.8 = 316.8 gives 316
  // and 212 * 1.14 = 241.68 gives 241, while 48 * 1.14 = 54.72 gives a height of 54. Progress 40
  // must give the same window as 32, and 17 is one past the last scenario.
  struct Case {
    int scenario, progress;
    TexelWindow want;
  } cases[] = {
      {0, 0, {0, 0, 512, 512}},
      // scenario 0: centre (396, 212), 80 x 48 -> 64 x 54 around (316, 241)
      {0, 32, {316 - 32, 241 - 27, 64, 54}},
      {15, 32, {233 - 54, 269 - 45, 108, 91}},
      {0, 40, {316 - 32, 241 - 27, 64, 54}},
      {17, 32, {0, 0, 512, 512}},  // no such scenario: no zoom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scenario << " at " << c.progress);
    const TexelWindow z = PlaceOverviewZoom(c.scenario, c.progress, 512, 512);
    EXPECT_EQ(z.u, c.want.u);
    EXPECT_EQ(z.v, c.want.v);
    EXPECT_EQ(z.width, c.want.width);
    EXPECT_EQ(z.height, c.want.height);
  }
  // Eased in: a quarter of the way at half time is less than half the move.
  const TexelWindow half = PlaceOverviewZoom(0, 16, 512, 512);
  // The full move takes u from 0 to 284, so a quarter of it is about 71, well under the 142 that a
  // linear move would reach here.
  EXPECT_GT(half.u, 0);
  EXPECT_LT(half.u, (316 - 32) / 2);
}

// ---- the screen

using ui_testing::kCancel;
using ui_testing::kConfirm;

// Runs the real screen on the harness. The frame hook records each frame's state and hands it to
// the test's react function, which answers by scheduling keys. Tests are thus driven by the state
// the screen reaches, not by fixed frame numbers.
class FreeSelectTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    self = this;
    // The hook is a plain function pointer, so the lambda cannot capture the fixture and reaches
    // it through the static self, which is set first. TearDown clears the hook before self for the
    // same reason.
    g_FreeSelectFrameHook = [](const FreeSelectFrameState& s) { self->OnFrame(s); };
  }
  void TearDown() override {
    g_FreeSelectFrameHook = nullptr;
    self = nullptr;
    ResetSaveData();
    LoadGameTablesFromText("");
    MenuScreenTest::TearDown();
  }
  // Clearing the states keeps their indices in step with the harness frames when a test runs the
  // screen twice. An empty optional equals no result code, so comparing it with 0 or 2 fails too.
  std::optional<int> Run(std::int32_t* record) {
    states.clear();
    return harness->Run([record] { return RunFreeStageSelect(record); });
  }
  void OnFrame(const FreeSelectFrameState& s) {
    // This copy is shallow: its lists member is still the screen's pointer. After the run, read
    // only the plain values from the recorded states.
    states.push_back(s);
    if (react) react(static_cast<int>(states.size()) - 1, s);
  }
  // The hook is called before frame f ends, so an answer to its state is scheduled for frame f +
  // 1.
  void PressNext(int frame, std::uint32_t bits) { harness->Press(frame + 1, bits); }
  // The stage select's pack with its description table (member 79): `text` for `stage`.
  void InstallSselPack(int stage, const std::string& text) {
    // Eighty members are needed for index 79 to exist; the other ones are small placeholder
    // pictures.
    std::vector<texture_testing::Bytes> members(80, texture_testing::Png(4, 4, 0));
    // The table is 4 bytes, then 97 four-byte offsets, then the text, so the text starts at 4 +
    // 388 = 392. For stage 15 the offset is written at byte 64; the other stages' offsets stay 0.
    texture_testing::Bytes table(4 + 4 * 97, 0);
    const auto at = static_cast<std::uint32_t>(table.size());
    std::memcpy(table.data() + 4 + 4 * stage, &at, 4);
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
    members[79] = table;
    const texture_testing::Bytes pack = texture_testing::MakePack(members);
    const std::string name = CurrentAppView().assetQuality ? "data/etc/Japanese/high/ssel.PD2"
                                                           : "data/etc/Japanese/low/ssel.PD2";
    const std::filesystem::path file = std::filesystem::path(folder / "media") / name;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the media file sizes are set up below.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    SetMediaFileTable({"data/none.bin", name});
    InitMediaFileSizes();
  }
  // Counts from the given frame to the last one, both included.
  int SoundsAfter(int id, int frame) const {
    int n = 0;
    for (int f = frame; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds) n += s == id;
    return n;
  }

  static FreeSelectTest* self;
  std::vector<FreeSelectFrameState> states;
  std::function<void(int, const FreeSelectFrameState&)> react;
};
FreeSelectTest* FreeSelectTest::self = nullptr;

TEST_F(FreeSelectTest, WheelBattleAndStageStepsLeadToTheChosenStage) {
  UnlockOnly({1, 13, 15});
  // Each branch below advances step as it schedules its key, so each key is sent once and in
  // order. The final value of 7 proves that every branch ran.
  int step = 0, levelTwoAt = -1, downAt = -1;
  react = [&](int f, const FreeSelectFrameState& s) {
    if (!s.controls || s.confirm > 0) return;
    if (step == 0 && s.level == 0) {
      harness->Hold(f + 1, f + 1, INPUT_DOWN);  // one turn to scenario 2
      // Waiting for offset 0 as well as the new cursor makes sure the turn has finished before the
      // confirm is sent.
      ++step;
    } else if (step == 1 && s.level == 0 && s.cursors.scenario == 1 && s.wheelOffset == 0) {
      PressNext(f, kConfirm);
      ++step;
    } else if (step == 2 && s.level == 1 && s.battleProgress == 32) {
      PressNext(f, INPUT_DOWN);  // one battle: nothing
      ++step;
    } else if (step == 3) {
      PressNext(f, kConfirm);
      ++step;
    } else if (step == 4 && s.level == 2) {
      levelTwoAt = f;
      PressNext(f, INPUT_DOWN);  // ignored: the panel is still opening
      ++step;
    } else if (step == 5 && s.stageProgress == 32) {
      downAt = f;
      PressNext(f, INPUT_DOWN);
      ++step;
    } else if (step == 6 && s.cursors.stage == 1) {
      PressNext(f, kConfirm);
      ++step;
    }
  };
  std::int32_t record = 97;
  ASSERT_EQ(Run(&record), 0);
  EXPECT_EQ(record, 15);
  ASSERT_EQ(step, 7);
  // The intro ran its ten steps.
  std::vector<int> intro;
  // Runs of equal values are collapsed, leaving the sequence of distinct intro steps.
  for (const auto& s : states)
    if (intro.empty() || intro.back() != s.intro) intro.push_back(s.intro);
  EXPECT_EQ(intro.front(), 0);
  EXPECT_EQ(intro.back(), 10);
  // The wheel turned through -10 .. -100 on ten frames.
  std::vector<int> offsets;
  for (const auto& s : states)
    if (s.wheelOffset != 0) offsets.push_back(s.wheelOffset);
  EXPECT_EQ(offsets, (std::vector<int>{-10, -20, -30, -40, -50, -60, -70, -80, -90, -100}));
  // The stage cursor stayed until the panel had opened 32 passes.
  for (int f = levelTwoAt; f <= downAt; ++f)
    EXPECT_EQ(states[static_cast<std::size_t>(f)].cursors.stage, 0) << f;
  EXPECT_EQ(downAt - levelTwoAt, 32);
  // One battle: its cursor keys made no sound 1 (only the wheel's turn did).
  EXPECT_EQ(SoundsAfter(1, 0), 1);
  // Four down keys were sent: the wheel turn, the lone battle, the early one on the opening stage
  // panel, and the accepted stage move. Just one sound 0 is allowed among them.
  EXPECT_EQ(SoundsAfter(0, 0), 1);
  // The confirm flash lasted 48 frames.
  int flash = 0;
  for (const auto& s : states) flash += s.confirm > 0;
  EXPECT_EQ(flash, 48);
}

TEST_F(FreeSelectTest, ComingBackOpensOnTheStageListWithoutTheIntro) {
  UnlockOnly({1, 13, 15});
  InstallSselPack(15, "123");
  react = [&](int f, const FreeSelectFrameState& s) {
    if (s.controls && s.confirm == 0) PressNext(f, kConfirm);
  };
  std::int32_t record = 15;
  ASSERT_EQ(Run(&record), 0);
  EXPECT_EQ(record, 15);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front().level, 2);
  EXPECT_EQ(states.front().cursors.scenario, 1);
  EXPECT_EQ(states.front().cursors.stage, 1);
  // Checking every frame, not just the first, shows that the intro is skipped and does not start
  // later.
  for (const auto& s : states) ASSERT_EQ(s.intro, 10);
  // The stage panel shows the description of the stage under the cursor.
  EXPECT_EQ(states.front().descriptionGlyphs, 3);
}

TEST_F(FreeSelectTest, CancelOnTheWheelGivesTwoAndWithNothingUnlockedOnlyCancelWorks) {
  for (bool nothing : {false, true}) {
    SCOPED_TRACE(nothing);
    if (nothing)
      UnlockOnly({});
    else
      UnlockOnly({1});
    int n = 0;
    react = [&](int f, const FreeSelectFrameState& s) {
      if (!s.controls) return;
      const std::uint32_t keys[] = {INPUT_DOWN, kConfirm, kCancel};
      // Keys go out on even frames only, leaving a frame between them so that each counts as a
      // separate press. Down and confirm must change nothing before the cancel ends the run.
      if (nothing && n < 3 && f % 2 == 0) PressNext(f, keys[n++]);
      if (!nothing && n == 0) PressNext(f, keys[2]), ++n;
    };
    std::int32_t record = 97;
    ASSERT_EQ(Run(&record), 2);
    EXPECT_EQ(record, 97);
    for (const auto& s : states) {
      ASSERT_EQ(s.level, 0);
      ASSERT_EQ(s.wheelOffset, 0);
    }
    EXPECT_GE(harness->FrameOfSound(4), 0);
  }
}

TEST_F(FreeSelectTest, TheWheelShowsTheNamesAndTheStagePanelItsStars) {
  ASSERT_TRUE(LoadGameTablesFromText("[free_select_pictures]\n0 | 1 | 2 | 3 | 4 | 10\n"));
  InstallSselPack(13, "");
  UnlockOnly({1, 13});
  SetDifficultyOption(2);
  react = [&](int f, const FreeSelectFrameState& s) {
    // One reaction serves both runs: the first opens on the wheel and is cancelled, the second
    // opens on the stage list and is confirmed.
    if (s.controls && s.confirm == 0) PressNext(f, s.level == 0 ? kCancel : kConfirm);
  };
  auto firstControlFrame = [&] {
    for (std::size_t i = 0; i < states.size(); ++i)
      if (states[i].controls) return static_cast<int>(i);
    return -1;
  };
  // On the wheel: the current scenario's name in slot 3, the one after it in slot 4.
  std::int32_t record = 97;
  ASSERT_EQ(Run(&record), 2);
  int f = firstControlFrame();
  ASSERT_GE(f, 0);
  for (int slot : {3, 4}) {
    // Draws are matched by their top left corner, so half the size is taken off the truncated
    // centre. Slot 3 gives 160 - 192 = -32 and 164 - 76 = 88, partly off the left edge.
    const WheelSlot p = PlaceWheelSlot(slot, 0, 0);
    EXPECT_EQ(DrawsAt(f, static_cast<int>(p.centreX) - p.width / 2,
                      static_cast<int>(p.centreY) - p.height / 2, p.width, p.height)
                  .size(),
              1u)
        << slot;
  }
  // Back on stage 13 (star byte 0, difficulty 2): three stars on the stage panel.
  record = 13;
  ASSERT_EQ(Run(&record), 0);
  f = firstControlFrame();
  ASSERT_GE(f, 0);
  // The star value here is 0 + 2 = 2 and three stars are expected, so the panel draws one more
  // than the value.
  int stars = 0;
  for (const auto& r : SpriteDraws(f))
    if (r.x1 - r.x0 == 16 && r.y1 - r.y0 == 24 && r.x0 >= 502 && r.y0 >= 293 && r.y0 <= 296)
      ++stars;
  EXPECT_EQ(stars, 3);
  // The battle's picture has landed: one copy, full size, centred on (146, 332).
  EXPECT_EQ(DrawsAt(harness->Frames() - 20, 146 - 96, 332 - 64, 192, 128).size(), 1u);
}

// The background, the wheel and the panels lie below the help bar, which shows over them.
TEST_F(FreeSelectTest, TheHelpBarLiesOverTheScreen) {
  InstallSselPack(13, "");
  UnlockOnly({1, 13});
  int at = -1;
  react = [&](int f, const FreeSelectFrameState& s) {
    // The cancel is sent for the frame after the one inspected, so frame at still shows the screen
    // in normal use, ten frames after the controls came on.
    if (at < 0 && s.controls) at = f + 10, harness->Press(at + 1, kCancel);
  };
  std::int32_t record = 97;
  ASSERT_EQ(Run(&record), 2);
  ASSERT_GT(at, 0);
  const HelpBarCover cover = HelpBarCoverIn(at);
  // Without this check, a help bar that was never drawn would pass the next one with nothing
  // hidden.
  EXPECT_GT(cover.drawn, 0);
  EXPECT_EQ(cover.hidden, 0) << "of " << cover.drawn;
}

TEST_F(FreeSelectTest, OneStageKeepsItsCursor) {
  UnlockOnly({1});  // scenario 0, battle 0, stage 1 alone
  int n = 0;
  react = [&](int f, const FreeSelectFrameState& s) {
    if (!s.controls || s.confirm > 0) return;
    if (n == 0) PressNext(f, INPUT_DOWN), ++n;
    else if (n == 1) PressNext(f, kConfirm), ++n;
  };
  std::int32_t record = 1;
  ASSERT_EQ(Run(&record), 0);
  EXPECT_EQ(record, 1);
  // With a single stage the down key has nowhere to move, so the cursor sound must stay silent as
  // well as the index staying 0.
  EXPECT_EQ(SoundsAfter(0, 0), 0);
  for (const auto& s : states) ASSERT_EQ(s.cursors.stage, 0);
}

}  // namespace
