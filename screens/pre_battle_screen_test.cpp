// The pre-battle screen on the screen harness with the panels it does not own standing in:
// the tab lists, the menu's input for one and two players, the opening and the prompts; and
// the tab menu's and the stage header's records.
#include "screens/pre_battle_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/flow/hud/join_prompt.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/units/units_battle_state.h"
#include "core/input_devices.h"
#include "online/online_session.h"
#include "save/save_file.h"
#include "save/testing/save_file_faults.h"
#include "screens/army_group_panel.h"
#include "screens/pre_battle_display.h"
#include "ui/kit/message_window.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

using ui_testing::kP2;
constexpr std::uint32_t kSplit = 0x100;
constexpr std::uint32_t kJoinKey = 0x20u << kP2;

std::vector<std::vector<int>>* g_tabStates = nullptr;
std::vector<std::vector<int>>* g_tabMarks = nullptr;  // per frame: player 1's, then player 2's
std::vector<std::pair<int, int>>* g_prompts = nullptr;

std::vector<int> KindsOf(int mode, bool two) {
  std::int32_t kinds[kPreBattleMaxTabs];
  const int n = BuildPreBattleTabList(mode, two, kinds);
  return {kinds, kinds + n};
}

TEST(PreBattleTabs, ListsByModeAndPlayers) {
  EXPECT_EQ(KindsOf(0, false), (std::vector<int>{0, 1, 2, 3, 5}));
  EXPECT_EQ(KindsOf(0, true), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(KindsOf(2, true), (std::vector<int>{6, 1, 2, 7, 10}));
  EXPECT_EQ(KindsOf(1, false), (std::vector<int>{6, 1, 2, 7, 8, 9, 10}));
}

class PreBattleRecords : public ::testing::Test {
 protected:
  void SetUp() override { saved = GetPreBattleControl(); }
  void TearDown() override {
    GetPreBattleControl() = saved;
    FreePreBattleDisplay();
    g_InputPressed = g_InputRepeat = g_InputHeld = 0;
  }
  void Tabs(int mode, bool two) {
    PreBattleControl& c = GetPreBattleControl();
    c = {};
    c.twoPlayers = two;
    c.tabCount = BuildPreBattleTabList(mode, two, c.tabKinds);
    InitPreBattleTabs();
  }
  PreBattleControl saved{};
};

TEST_F(PreBattleRecords, TheLastTabStaysAtTheBottomRow) {
  const struct {
    int mode;
    std::vector<int> rows;
  } cases[] = {{0, {136, 172, 208, 244, 352}}, {1, {136, 172, 208, 244, 280, 316, 352}}};
  for (const auto& c : cases) {
    Tabs(c.mode, false);
    std::vector<int> rows;
    for (int i = 0; i < GetPreBattleControl().tabCount; ++i) {
      SetPreBattleTabState(i, kTabIdle);
      rows.push_back(GetPreBattleTabY(i));
    }
    EXPECT_EQ(rows, c.rows) << c.mode;
  }
}

TEST_F(PreBattleRecords, TabTransitionsTakeTwelveFrames) {
  Tabs(0, false);
  const struct {
    int from, to;
  } cases[] = {{kTabAppearing, kTabIdle}, {kTabLeaving, kTabHidden}, {kTabRising, kTabOpen},
               {kTabReturning, kTabIdle}};
  for (const auto& c : cases) {
    SetPreBattleTabState(1, c.from);
    for (int f = 0; f < 11; ++f) StepPreBattleTabs();
    EXPECT_EQ(GetPreBattleTabState(1), c.from);
    StepPreBattleTabs();
    EXPECT_EQ(GetPreBattleTabState(1), c.to) << c.from;
  }
  // A rising tab moves from its row to the top; an appearing label slides in from the left.
  SetPreBattleTabState(2, kTabRising);
  for (int f = 0; f < 6; ++f) StepPreBattleTabs();
  EXPECT_EQ(GetPreBattleTabY(2), (208 + 26) / 2);
  SetPreBattleTabState(3, kTabAppearing);
  EXPECT_EQ(GetPreBattleTabX(3), -128);
  for (int f = 0; f < 12; ++f) StepPreBattleTabs();
  EXPECT_EQ(GetPreBattleTabX(3), 40);
}

TEST_F(PreBattleRecords, HeaderTimeAndFade) {
  const struct {
    int limit, elapsed;
    const char* text;
  } cases[] = {{400000, 0, "90'00\"00"}, {324001, 0, "90'00\"00"}, {1000, 2000, " 0'00\"00"},
               {7325, 0, " 2'02\"08"}};
  for (const auto& c : cases) {
    char text[16];
    FormatStageHeaderTime(c.limit, c.elapsed, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.limit << " " << c.elapsed;
  }
  Tabs(0, false);
  InitStageHeader();
  SetStageHeaderShown(0);  // already hidden: nothing
  EXPECT_EQ(GetStageHeaderState(), kHeaderHidden);
  SetStageHeaderShown(1);
  std::vector<int> alphas;
  for (int f = 0; f < 17; ++f) {
    StepStageHeader();
    alphas.push_back(GetStageHeaderAlpha());
  }
  EXPECT_EQ(alphas.front(), 8);
  EXPECT_EQ(alphas[15], 128);
  EXPECT_EQ(GetStageHeaderState(), kHeaderShown);
  SetStageHeaderShown(1);  // already shown: nothing
  EXPECT_EQ(GetStageHeaderState(), kHeaderShown);
  SetStageHeaderShown(0);
  StepStageHeader();
  EXPECT_EQ(GetStageHeaderAlpha(), 120);
}

// One call of the menu's input with these words.
int Read(int* cursors, int mode, int* ready, std::uint32_t pressed, std::uint32_t repeat = 0) {
  g_InputPressed = pressed;
  g_InputRepeat = repeat;
  int actor = 2;
  const int choice = ReadPreBattleMenuInput(&cursors[0], &cursors[1], mode, &actor, ready);
  g_InputPressed = g_InputRepeat = 0;
  return choice;
}

TEST_F(PreBattleRecords, MenuInputWrapsAndHandsTheCursorOver) {
  Tabs(0, true);  // 0 1 2 3 4 5
  PreBattleControl& c = GetPreBattleControl();
  int cursors[2] = {0, 0}, ready = 2;
  EXPECT_EQ(Read(cursors, 0, &ready, 0, INPUT_UP), kPreBattleNoChoice);
  EXPECT_EQ(cursors[0], 5) << "up from the first wraps to the last";
  EXPECT_EQ(Read(cursors, 0, &ready, 0, INPUT_DOWN), kPreBattleNoChoice);
  EXPECT_EQ(cursors[0], 0);
  cursors[0] = 5;
  EXPECT_EQ(Read(cursors, 0, &ready, INPUT_CONFIRM), kTabStartBattle);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(c.currentPlayer, 1);
  // Player 2 moves; player 1's cancel takes the choice back.
  EXPECT_EQ(Read(cursors, 0, &ready, 0, INPUT_DOWN << kP2), kPreBattleNoChoice);
  EXPECT_EQ(cursors[1], 1);
  EXPECT_EQ(Read(cursors, 0, &ready, INPUT_CANCEL), kPreBattleNoChoice);
  EXPECT_EQ(ready, 2);
  EXPECT_EQ(c.currentPlayer, 0);
  EXPECT_EQ(Read(cursors, 0, &ready, INPUT_CONFIRM), kTabStartBattle);
  cursors[1] = 5;
  EXPECT_EQ(Read(cursors, 0, &ready, INPUT_CONFIRM << kP2), kTabStartBattle);
  EXPECT_EQ(ready, 3);
  // Cancel: back in mode 0, nothing in mode 1; start in mode 1 is return to battle.
  Tabs(0, false);
  c.currentPlayer = 0;
  int one[2] = {2, 0}, mask = 2;
  EXPECT_EQ(Read(one, 0, &mask, INPUT_CANCEL), kPreBattleBack);
  Tabs(1, false);
  mask = 0;
  EXPECT_EQ(Read(one, 1, &mask, INPUT_CANCEL), kPreBattleNoChoice);
  EXPECT_EQ(Read(one, 1, &mask, INPUT_START), kTabReturnToBattle);
  EXPECT_EQ(one[0], 6);
}

// ---- the whole screen on the harness

class PreBattleScreenTest : public ui_testing::MenuScreenTest {
 protected:
  void TearDown() override {
    g_PreBattleFrameHook = nullptr;
    g_PreBattlePromptHook = nullptr;
    g_tabStates = nullptr;
    g_tabMarks = nullptr;
    g_prompts = nullptr;
    GetPreBattleControl() = {};
    ResetJoinPrompt();
    FreePreBattleDisplay();
    FreeArmyGroupPanel();
    ResetUnitsBattleState();
    ResetBattleSession();
    g_BattleFlags = 0;
    MenuScreenTest::TearDown();
  }
  void Begin(bool two, int startingPlayer = 0) {
    if (!harness) StartMenuScreens();
    harness->ClearScript();
    ResetBattleSession();
    ResetUnitsBattleState();
    SetBattleModeKind(1);
    g_BattleFlags = two ? kSplit : 0;
    g_ActivePlayerMask = two ? 3 : 1;
    GetPreBattleControl().startingPlayer = startingPlayer;
    tabStates.clear();
    tabMarks.clear();
    prompts.clear();
    g_tabStates = &tabStates;
    g_tabMarks = &tabMarks;
    g_prompts = &prompts;
    g_PreBattleFrameHook = [] {
      std::vector<int> s;
      for (int i = 0; i < GetPreBattleControl().tabCount; ++i) s.push_back(GetPreBattleTabState(i));
      g_tabStates->push_back(s);
      std::vector<int> marks;
      for (int p = 0; p < 2; ++p)
        for (int i = 0; i < GetPreBattleControl().tabCount; ++i)
          marks.push_back(GetPreBattleTab(i)->marks[p]);
      g_tabMarks->push_back(marks);
    };
    g_PreBattlePromptHook = [](int message, int player) {
      g_prompts->emplace_back(message, player);
    };
  }
  std::optional<int> Run(int mode) {
    return harness->Run([mode] { return RunPreBattleScreen(mode); });
  }
  // The first frame from which every tab is idle (the menu takes input).
  int MenuFrame() const {
    for (std::size_t f = 0; f < tabStates.size(); ++f) {
      bool idle = !tabStates[f].empty();
      for (int s : tabStates[f]) idle = idle && s == kTabIdle;
      if (idle) return static_cast<int>(f);
    }
    return -1;
  }
  std::vector<std::vector<int>> tabStates, tabMarks;
  std::vector<std::pair<int, int>> prompts;
};

TEST_F(PreBattleScreenTest, OpeningStaggersTheTabsAndBackLeavesTheStage) {
  Begin(false);
  harness->Press(120, INPUT_CANCEL);
  EXPECT_EQ(Run(0), 8);
  // Each tab leaves the hidden state four frames after the one above it.
  std::vector<int> appeared;
  for (int tab = 0; tab < 5; ++tab)
    for (std::size_t f = 0; f < tabStates.size(); ++f)
      if (tabStates[f][tab] != kTabHidden) {
        appeared.push_back(static_cast<int>(f));
        break;
      }
  ASSERT_EQ(appeared.size(), 5u);
  for (int tab = 1; tab < 5; ++tab) EXPECT_EQ(appeared[tab] - appeared[tab - 1], 4) << tab;
  EXPECT_GE(MenuFrame(), 0);
  EXPECT_LT(MenuFrame(), 120);

  Begin(false);
  harness->Press(120, INPUT_CANCEL);
  EXPECT_EQ(Run(2), 7);
}

TEST_F(PreBattleScreenTest, PauseMenuReturnsAtOnceOnStartOrEscape) {
  Begin(false);
  harness->Press(120, INPUT_CANCEL);  // nothing in the pause menu
  harness->Press(130, INPUT_START);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(harness->FrameOfSound(4), -1);
  EXPECT_EQ(harness->FrameOfSound(3), 130);

  Begin(false);
  harness->TapKey(130, DIK_ESCAPE);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(harness->FrameOfSound(3), 130);

  // Two players, player 2 paused: only his cursor moves and shows; player 1's input is not read.
  Begin(true, 1);
  harness->Press(120, INPUT_DOWN << kP2);
  harness->Press(125, INPUT_DOWN);
  harness->Press(130, INPUT_START);
  harness->Press(140, INPUT_START << kP2);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(harness->FrameOfSound(3), 140);
  // Player 1 holds no active or ready mark (a waiting mark draws nothing).
  const std::vector<int> marks = tabMarks.at(135);
  for (int tab = 0; tab < 7; ++tab) {
    EXPECT_NE(marks[tab], kTabMarkActive) << tab;
    EXPECT_NE(marks[tab], kTabMarkReady) << tab;
  }
  EXPECT_EQ(marks[7 + 1], kTabMarkActive);
}

TEST_F(PreBattleScreenTest, TwoPlayersBothChooseStart) {
  Begin(true);
  harness->Press(120, INPUT_UP);       // player 1's cursor to start, the last tab
  harness->Press(125, INPUT_CONFIRM);  // player 1 ready: the cursor passes
  harness->Press(130, INPUT_UP << kP2);
  harness->Press(135, INPUT_CANCEL);  // player 1 takes it back
  harness->Press(140, INPUT_CONFIRM);
  harness->Press(145, INPUT_CONFIRM << kP2);
  EXPECT_EQ(Run(0), 0);
  EXPECT_EQ(harness->FrameOfSound(4), 135);
  // Both ready: the other tabs leave.
  EXPECT_EQ(tabStates.at(146)[0], kTabLeaving);
}

TEST_F(PreBattleScreenTest, PromptsEndTheScreenWithTheirCodes) {
  // Change officer (tab 3), yes: player 1 -> 2.
  Begin(false);
  harness->Press(120, INPUT_UP);
  harness->Press(121, INPUT_UP);
  harness->Press(125, INPUT_CONFIRM);
  harness->Press(200, INPUT_LEFT);
  harness->Press(205, INPUT_CONFIRM);
  EXPECT_EQ(Run(0), 2);
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts[0], std::make_pair(368, 0));

  // A join while the question is asked: the prompt finishes and its yes wins.
  Begin(false);
  harness->Press(120, INPUT_UP);
  harness->Press(121, INPUT_UP);
  harness->Press(125, INPUT_CONFIRM);
  harness->Press(190, kJoinKey);
  harness->Press(200, INPUT_LEFT);
  harness->Press(205, INPUT_CONFIRM);
  EXPECT_EQ(Run(0), 2);
  EXPECT_EQ(harness->FrameOfSound(5), 190);
  EXPECT_EQ(prompts, (std::vector<std::pair<int, int>>{{368, 0}})) << "no joined message";

  // Player 2 leaves (tab 4 of six), asked by player 2 -> 5.
  Begin(true);
  harness->Press(120, INPUT_UP);
  harness->Press(121, INPUT_UP);
  harness->Press(125, INPUT_CONFIRM);
  harness->Press(200, INPUT_LEFT);
  harness->Press(205, INPUT_CONFIRM);
  EXPECT_EQ(Run(0), 5);
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts[0].first, 305);

  // Quit to the main menu (tab 4 of seven): no, then yes -> 6; no and no -> the menu again.
  Begin(false);
  harness->Press(120, INPUT_UP);
  harness->Press(121, INPUT_UP);
  harness->Press(122, INPUT_UP);
  harness->Press(125, INPUT_CONFIRM);
  harness->Press(200, INPUT_RIGHT);  // the save question starts on yes
  harness->Press(205, INPUT_CONFIRM);
  harness->Press(260, INPUT_LEFT);  // the second starts on no
  harness->Press(265, INPUT_CONFIRM);
  EXPECT_EQ(Run(1), 6);
  EXPECT_EQ(prompts, (std::vector<std::pair<int, int>>{{1019, 0}, {1020, 0}}));

  Begin(false);
  harness->Press(120, INPUT_UP);
  harness->Press(121, INPUT_UP);
  harness->Press(125, INPUT_CONFIRM);  // quit to Windows
  harness->Press(200, INPUT_RIGHT);
  harness->Press(205, INPUT_CONFIRM);
  harness->Press(260, INPUT_CONFIRM);  // no
  harness->Press(400, INPUT_START);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(prompts, (std::vector<std::pair<int, int>>{{1021, 0}, {1022, 0}}));
  EXPECT_EQ(app_testing::g_endedWith, -1);
}

TEST_F(PreBattleScreenTest, AJoinInsideTheArmyGroupPanelEndsTheScreen) {
  Begin(false);
  harness->Press(120, INPUT_DOWN);
  harness->Press(121, INPUT_DOWN);
  harness->Press(125, INPUT_CONFIRM);  // army groups
  harness->Press(200, kJoinKey);
  harness->Press(240, INPUT_CONFIRM);  // too early to close the joined message
  EXPECT_EQ(Run(0), 4);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], std::make_pair(304, 1));
  EXPECT_EQ(harness->FrameOfSound(5), 200);
  // The message stayed past the early press and closed without one after 120 frames.
  EXPECT_GT(harness->Frames(), 200 + 120);
}

// Quit to Windows with a save: a failed save stays in the menu with the lock taken again; a
// finished one closes the window (wParam 1, no question) and the screen goes back to the menu.
class PreBattleQuitTest : public PreBattleScreenTest {
 protected:
  void SetUp() override {
    PreBattleScreenTest::SetUp();
    session = std::make_unique<OnlineSession>();
    std::memcpy(session->accountId, "player01", 8);
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
  }
  void TearDown() override {
    LockSaveFile(0);
    // Closing the window ends the session the application holds.
    if (g_OnlineSession != session.get()) static_cast<void>(session.release());
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    PreBattleScreenTest::TearDown();
  }
  // Quit to Windows (the sixth tab of the pause menu), yes to the save question, then every
  // notice confirmed; start returns to the battle at frame 600.
  std::optional<int> QuitAndSave() {
    Begin(false);
    harness->Press(120, INPUT_UP);
    harness->Press(121, INPUT_UP);
    harness->Press(125, INPUT_CONFIRM);
    harness->Press(205, INPUT_CONFIRM);
    harness->Press(290, INPUT_LEFT);  // yes to the task's question
    harness->Press(300, INPUT_CONFIRM);
    harness->Press(400, INPUT_CONFIRM);  // its notice
    harness->Press(600, INPUT_START);
    return Run(1);
  }
  std::unique_ptr<OnlineSession> session;
  save_testing::SaveFileFaults faults;
};

TEST_F(PreBattleQuitTest, AFailedSaveStaysAndASavedOneCloses) {
  // An existing save file, whose write fails once.
  const std::filesystem::path saves = folder / "data/VEMO/Orvantide 3/Savedata";
  std::filesystem::create_directories(saves);
  std::ofstream(saves / "player01.dat") << 'x';
  faults.failAt = save_testing::SaveWriteStep::kWrite;
  EXPECT_EQ(QuitAndSave(), 0);
  EXPECT_EQ(prompts, (std::vector<std::pair<int, int>>{{1021, 0}}));
  EXPECT_EQ(app_testing::g_endedWith, -1);
  EXPECT_NE(app->m_hWnd, nullptr);
  EXPECT_EQ(GetPreBattleControl().joinCheck, 1);
  EXPECT_NE(g_SaveLockHandle, INVALID_HANDLE_VALUE) << "the lock taken again";

  faults.Clear();
  EXPECT_EQ(QuitAndSave(), 0);
  EXPECT_EQ(prompts, (std::vector<std::pair<int, int>>{{1021, 0}}));
  EXPECT_TRUE(boxes.empty()) << "no close question";
  EXPECT_EQ(app_testing::g_endedWith, 0);
}

}  // namespace
