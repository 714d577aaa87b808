// The battle log panel: its window over the log, the scroll, the times as printed, and the
// panel driven through the pause menu on the screen harness.
#include "screens/battle_log_panel.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "battle/flow/events/battle_log.h"
#include "battle/flow/hud/join_prompt.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/input_devices.h"
#include "screens/map_view.h"
#include "screens/pre_battle_display.h"
#include "screens/pre_battle_screen.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

// n entries, the newest at `lastTime` frames and each older one 60 frames before it; entry i
// back at the map place at[i] (x, z) where given.
void FillLog(int n, int lastTime = 7325, const std::vector<std::pair<int, int>>& at = {}) {
  ResetBattleLog();
  // Adds the oldest first, so that the last one added is entry 0. With three entries ending at
  // 7325 the times are 7205, 7265 and 7325.
  for (int i = n - 1; i >= 0; --i) {
    SetBattleElapsedFrames(lastTime - 60 * i);
    // The speaker's place has to be set before the entry that is to carry it is added.
    if (static_cast<std::size_t>(i) < at.size()) SetBattleLogSpeaker(at[i].first, at[i].second);
    AddBattleLogEntry(0, 1, 2, 0, 2, 0);
  }
  SetBattleElapsedFrames(0);
}

TEST(BattleLogPanelValues, TimesAndScrollOffsets) {
  char text[16];
  FormatBattleLogTime(7325, text, sizeof text);
  EXPECT_STREQ(text, " 2'02\"08");
  FormatBattleLogTime(0, text, sizeof text);
  EXPECT_STREQ(text, " 0'00\"00");
  std::vector<int> up, down;
  for (int j = 0; j < kBattleLogScrollFrames; ++j) {
    up.push_back(BattleLogScrollOffset(j, true));
    down.push_back(BattleLogScrollOffset(j, false));
  }
  // The quotients are cut toward zero, -40.33 to -40 and -3.67 to -3, so the two directions are
  // exact mirrors of each other.
  EXPECT_EQ(up, (std::vector<int>{-40, -36, -33, -29, -25, -22, -18, -14, -11, -7, -3}));
  EXPECT_EQ(down, (std::vector<int>{-3, -7, -11, -14, -18, -22, -25, -29, -33, -36, -40}));
}

TEST(BattleLogPanelValues, WindowAndArrows) {
  // Filling the window touches only the panel state, so this works without a screen or
  // InitBattleLogPanel.
  FillLog(3);
  struct Case {
    int current;
    std::vector<int> window;
    int older, newer;
  } cases[] = {{0, {1, 0, -1, -1}, 1, 0}, {1, {2, 1, 0, -1}, 1, 1}, {2, {-1, 2, 1, -1}, 0, 1}};
  for (const Case& c : cases) {
    FillBattleLogWindow(c.current);
    const BattleLogPanelState& s = GetBattleLogPanelState();
    EXPECT_EQ(std::vector<int>(s.window, s.window + 4), c.window) << c.current;
    EXPECT_EQ(s.olderArrow, c.older) << c.current;
    EXPECT_EQ(s.newerArrow, c.newer) << c.current;
  }
  // Hides the panel again, since its state is global and would stay shown for later tests.
  FreeBattleLogPanel();
  ResetBattleLog();
}

struct LogSnap {
  // `current` is the second window slot. At rest that is the current entry; during a scroll up it
  // already holds the entry being scrolled to.
  int current, scroll, state;
  float markerX, markerZ;
  int markerMode;
};
std::vector<LogSnap>* g_logSnaps = nullptr;

// Runs the log inside the pause menu and takes one snapshot per hook call, looked up afterwards by
// frame number.
class BattleLogPanelTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    g_ActivePlayerMask = 1;
    g_logSnaps = &snaps;
    g_PreBattleFrameHook = [] {
      const BattleLogPanelState& s = GetBattleLogPanelState();
      const MapMarker* m = GetMapMarker(4, 0);
      g_logSnaps->push_back(
          {s.window[1], s.scroll, s.state, m->position[0], m->position[2], m->displayMode});
    };
  }
  void TearDown() override {
    // Removed before anything is freed, so no further snapshot is taken of state that is being
    // torn down.
    g_PreBattleFrameHook = nullptr;
    g_logSnaps = nullptr;
    GetPreBattleControl() = {};
    ResetJoinPrompt();
    FreePreBattleDisplay();
    FreeBattleLogPanel();
    ResetBattleState();
    MenuScreenTest::TearDown();
  }
  // The pause menu's battle log tab (the fourth); start after `last` returns to the battle.
  std::optional<int> RunLog(int last) {
    // Three steps down reach the fourth tab. The test has to close the panel by `last`, as the
    // start press 120 frames later is meant for the menu.
    harness->Press(120, INPUT_DOWN);
    harness->Press(121, INPUT_DOWN);
    harness->Press(122, INPUT_DOWN);
    harness->Press(125, INPUT_CONFIRM);
    harness->Press(last + 120, INPUT_START);
    return harness->Run([] { return RunPreBattleScreen(1); });
  }
  std::vector<LogSnap> snaps;
};

// Up fails because entry 1 is unused and down because the current index is already 0, so neither
// makes a sound or moves the map.
TEST_F(BattleLogPanelTest, AnEmptyLogShowsAndMarksNothing) {
  ResetBattleLog();
  harness->Press(250, INPUT_UP);
  harness->Press(260, INPUT_DOWN);
  harness->Press(270, INPUT_CANCEL);
  EXPECT_EQ(RunLog(270), 0);
  for (int f : {250, 260}) {
    EXPECT_TRUE(harness->Frame(f).sounds.empty()) << f;
    EXPECT_EQ(snaps[f].current, -1);
    EXPECT_EQ(snaps[f].state, kBattleLogPanelShown);
    EXPECT_NE(snaps[f].markerMode, kMapMarkerPulse);
  }
  EXPECT_EQ(harness->Frame(270).sounds, std::vector<int>{4});
  EXPECT_EQ(snaps[275].state, kBattleLogPanelHidden);
}

TEST_F(BattleLogPanelTest, ScrollsStopAtTheOldestAndTheNewestAndMarkThePlace) {
  FillLog(3, 7325, {{3, 7}, {12, 0}});
  // A scroll takes 12 frames, eleven sliding and one at rest, so holding for 71 frames would allow
  // more steps than the two that exist.
  harness->Hold(250, 320, INPUT_UP);  // three scrolls' worth: two entries above
  harness->Hold(340, 400, INPUT_DOWN);
  harness->Press(420, INPUT_CANCEL);
  EXPECT_EQ(RunLog(420), 0);
  EXPECT_EQ(snaps[240].current, 0);
  // Entry 0 is at cell (3, 7), whose middle is 35 and 75.
  EXPECT_FLOAT_EQ(snaps[240].markerX, 35.0f);
  EXPECT_FLOAT_EQ(snaps[240].markerZ, 75.0f);
  EXPECT_EQ(snaps[240].markerMode, kMapMarkerPulse);
  // The first scroll: eleven frames of offsets with no input read, the next entry's place.
  std::vector<int> offsets;
  for (int f = 250; f < 261; ++f) offsets.push_back(snaps[f].scroll);
  EXPECT_EQ(offsets, (std::vector<int>{-40, -36, -33, -29, -25, -22, -18, -14, -11, -7, -3}));
  // The marker is already at entry 1, cell 12, on the first frame of the scroll, since it is moved
  // before the sliding starts.
  EXPECT_FLOAT_EQ(snaps[250].markerX, 125.0f);
  EXPECT_EQ(snaps[330].current, 2) << "the oldest used entry";
  EXPECT_EQ(snaps[410].current, 0) << "the newest";
  EXPECT_EQ(snaps[430].state, kBattleLogPanelHidden);
  EXPECT_EQ(snaps[430].markerMode, kMapMarkerHidden);
}

// Fifteen scrolls of 12 frames take 180 frames, so from 250 the last entry is reached around frame
// 430. The button stays down until 500, and both checks after 430 must still find 15.
TEST_F(BattleLogPanelTest, NeverBeyondTheSixteenthEntry) {
  FillLog(16);
  harness->Hold(250, 500, INPUT_UP);
  harness->Press(520, INPUT_CANCEL);
  EXPECT_EQ(RunLog(520), 0);
  EXPECT_EQ(snaps[510].current, 15);
  EXPECT_EQ(snaps[450].current, 15);
}

}  // namespace
