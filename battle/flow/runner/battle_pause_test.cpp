#include "battle/flow/runner/battle_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/player_records.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"

namespace {

using Calls = std::vector<std::string>;
Calls g_log;
int g_flips;
int g_pressOnFlip;
std::uint32_t g_pressBits;

// Everything is taken; the n-th frame of a duel pause brings the press.
bool Tap(const std::string& call) {
  g_log.push_back(call);
  if (call == "FlipFrame" && ++g_flips == g_pressOnFlip) g_InputPressed = g_pressBits;
  if (call == "FlipFrame" && g_flips > 100) g_InputPressed = 0x100010;  // never hang
  return true;
}

class BattlePauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_flips = 0;
    g_pressOnFlip = 0;
    g_pressBits = 0;
    ClearStandIns();
    ResetBattleSession();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 1;
    g_InputPressed = 0;
    SetBattleRunnerTap(Tap);
  }
  void TearDown() override {
    SetBattleRunnerTap(nullptr);
    ClearStandIns();
    ResetBattleSession();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 0;
    g_InputPressed = 0;
  }
  static int Count(const std::string& call) {
    return static_cast<int>(std::count(g_log.begin(), g_log.end(), call));
  }
};

TEST_F(BattlePauseTest, TheMenuChoicesQuitPassThroughOrResume) {
  struct Case {
    int kind;
    const char* menu;
    int answer, result;
    bool quit;
  };
  constexpr const char* kVersus = "RunVersusPauseScreen";
  const Case cases[] = {{6, kVersus, 1, 1, true},  {6, kVersus, 4, 1, true},
                        {6, kVersus, 2, 2, false}, {7, kVersus, 3, 3, false},
                        {7, kVersus, 0, 0, false}, {6, kVersus, 5, 0, false},
                        {4, "RunPreBattleScreen", 1, 1, true},
                        {5, "RunPreBattleScreen", 6, 1, true},
                        {4, "RunPreBattleScreen", 2, 0, false},
                        {4, "RunPreBattleScreen", 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.answer);
    g_log.clear();
    ClearStandIns();
    SetBattleModeKind(c.kind);
    SetStandInResult(c.menu, c.answer);
    g_BattleFlags = kBattleFlagPauseP1;
    EXPECT_EQ(RunBattlePause(), c.result);
    EXPECT_EQ((g_BattleFlags & kBattleFlagQuit) != 0, c.quit);
    EXPECT_EQ(g_BattleFlags & (kBattleFlagPauseP1 | kBattleFlagPauseP2), 0u);
    EXPECT_EQ(g_BattlePauseActive, 0);
    // The battle's sounds come back only when it goes on.
    EXPECT_EQ(Count("StartBattleDin"), c.result == 0 ? 1 : 0);
    EXPECT_EQ(Count("RestartValdoChargeSounds"), c.result == 0 ? 1 : 0);
    const auto save = std::find(g_log.begin(), g_log.end(), "SaveBattleViewState 1");
    const auto restore = std::find(g_log.begin(), g_log.end(), "SaveBattleViewState 0");
    ASSERT_NE(save, g_log.end());
    ASSERT_NE(restore, g_log.end());
    EXPECT_LT(save, restore);
    EXPECT_EQ(*(restore + 1), "RestorePlayerViews");
    g_BattleFlags = 0;
  }
}

TEST_F(BattlePauseTest, TheVersusMenuIsToldWhichPlayerPaused) {
  SetBattleModeKind(6);
  g_ActivePlayerMask = 3;
  g_BattleFlags = kBattleFlagPauseP2 | kBattleFlagSplitScreen;
  RunBattlePause();
  EXPECT_EQ(Count("RunVersusPauseScreen 1"), 1);
  EXPECT_EQ(Count("StopPlayerAreaAmbient 1"), 1);
  EXPECT_EQ(Count("RestorePlayerViews"), 1);

  g_log.clear();
  SetBattleModeKind(4);
  g_BattleFlags = kBattleFlagPauseP2;
  RunBattlePause();
  EXPECT_EQ(GetPausingPlayer(), 1);
  EXPECT_EQ(Count("StopPlayerAreaAmbient 1"), 0);
}

TEST_F(BattlePauseTest, ADuelPauseFreezesTheFrameUntilTheSecondPressAndOneFrameMore) {
  struct Case {
    std::uint32_t pauseFlag, pressBits;
    int frames;
  };
  // Pressed on the third frame: the fourth is the last. Player 1's press does not end player
  // 2's pause.
  const Case cases[] = {{kBattleFlagPauseP1, 0x10, 4}, {kBattleFlagPauseP2, 0x100000, 4},
                        {kBattleFlagPauseP2, 0x10, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressBits);
    g_log.clear();
    g_flips = 0;
    g_InputPressed = 0;
    g_pressOnFlip = 3;
    g_pressBits = c.pressBits;
    g_BattleFlags = 0x200 | c.pauseFlag;
    EXPECT_EQ(RunBattlePause(), 0);
    EXPECT_EQ(g_flips, c.frames);
    EXPECT_EQ(Count("CopyFrozenFrameMatrices"), 1);
    EXPECT_EQ(Count("RenderBattleView 0 0"), c.frames);
    EXPECT_EQ(Count("StepPauseBlink"), c.frames);
    EXPECT_EQ(Count("SaveBattleViewState 1"), 0);
    EXPECT_EQ(g_BattleFlags & 0x3u, 0u);
  }
}

}  // namespace
