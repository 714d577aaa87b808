/*
 * Runs RunBattlePause with the runner's calls recorded in g_log and the menu answers scripted,
 * then checks the result, the flags and the order of calls. A duel pause loops over frames, so the
 * OnCall hook plays the part of the pad: it counts FlipAppFrame calls and sets g_InputPressed on a
 * chosen one. The other pauses take their outcome from the menu's scripted answer. The last test
 * lets the two matrix copies really run and looks at the memory they write.
 */
#include "battle/flow/runner/battle_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/stage/stage_objects.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "render/battle_skeletons.h"
#include "render/unit_model_pool.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_callLog;
using runner_testing::g_log;
// Frames flipped so far in the current pause. The count is raised before it is compared, so a
// g_pressOnFlip of 0 never matches and no press is sent.
int g_flips;
int g_pressOnFlip;
std::uint32_t g_pressBits;

// Everything is only noted; the n-th frame of a duel pause brings the press.
void OnCall(const std::string& call) {
  if (call == "FlipAppFrame" && ++g_flips == g_pressOnFlip) g_InputPressed = g_pressBits;
  // A press that does not belong to the pausing player would leave the loop running. From flip 101
  // both players' bits are set, so such a pause ends with frame 102.
  if (call == "FlipAppFrame" && g_flips > 100) g_InputPressed = 0x100010;  // never hang
}

// Starts each test with a reset session, no flags and player 1 alone active. calls_ is constructed
// before SetUp and destroyed after TearDown, so the recording spans both.
class BattlePauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_callLog.onCall = OnCall;
    g_flips = 0;
    g_pressOnFlip = 0;
    g_pressBits = 0;
    ResetBattleSession();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 1;
    g_InputPressed = 0;
  }
  void TearDown() override {
    ResetBattleSession();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 0;
    g_InputPressed = 0;
  }
  static int Count(const std::string& call) { return g_callLog.Count(call); }
  runner_testing::RecordedRunnerCalls calls_;
};

// Kinds 6 and 7 ask the versus menu: 1 and 4 quit, 2 and 3 are handed back as they are, 0 and 5
// resume. Kinds 4 and 5 ask the pre-battle screen, where 1 and 6 quit and 0 and 2 resume.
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
    SetBattleModeKind(c.kind);
    g_callLog.answers[c.menu] = {c.answer};
    g_BattleFlags = BATTLE_PAUSE_P1;
    EXPECT_EQ(RunBattlePause(), c.result);
    EXPECT_EQ((g_BattleFlags & BATTLE_QUIT) != 0, c.quit);
    EXPECT_EQ(g_BattleFlags & (BATTLE_PAUSE_P1 | BATTLE_PAUSE_P2), 0u);
    EXPECT_EQ(g_BattlePauseActive, 0);
    // The battle's sounds come back only when it goes on.
    EXPECT_EQ(Count("StartBattleDin"), c.result == 0 ? 1 : 0);
    EXPECT_EQ(Count("RestartValdoChargeSounds"), c.result == 0 ? 1 : 0);
    // The view state must be saved (1) before it is put back (0), and the players' views must be
    // restored in the very next call after that.
    const auto save = std::find(g_log.begin(), g_log.end(), "SaveBattleViewState 1");
    const auto restore = std::find(g_log.begin(), g_log.end(), "SaveBattleViewState 0");
    ASSERT_NE(save, g_log.end());
    ASSERT_NE(restore, g_log.end());
    EXPECT_LT(save, restore);
    EXPECT_EQ(*(restore + 1), "RestorePlayerViews");
    g_BattleFlags = 0;
  }
}

// The number in the recorded call is the pausing player's index, so BATTLE_PAUSE_P2 gives 1.
TEST_F(BattlePauseTest, TheVersusMenuIsToldWhichPlayerPaused) {
  SetBattleModeKind(6);
  g_ActivePlayerMask = 3;
  g_BattleFlags = BATTLE_PAUSE_P2 | BATTLE_SPLIT_SCREEN;
  RunBattlePause();
  EXPECT_EQ(Count("RunVersusPauseScreen 1"), 1);
  EXPECT_EQ(Count("StopPlayerAreaAmbient 1"), 1);
  EXPECT_EQ(Count("RestorePlayerViews"), 1);

  // The active mask is still 3, but with kind 4 and no split-screen flag player 2's area ambient
  // is not stopped.
  g_log.clear();
  SetBattleModeKind(4);
  g_BattleFlags = BATTLE_PAUSE_P2;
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
  const Case cases[] = {{BATTLE_PAUSE_P1, 0x10, 4}, {BATTLE_PAUSE_P2, 0x100000, 4},
                        {BATTLE_PAUSE_P2, 0x10, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressBits);
    g_log.clear();
    // The row before leaves its flip count and its press behind; both go back to zero so that this
    // pause waits for its own press.
    g_flips = 0;
    g_InputPressed = 0;
    g_pressOnFlip = 3;
    g_pressBits = c.pressBits;
    g_BattleFlags = BATTLE_DUEL_STARTING | c.pauseFlag;
    EXPECT_EQ(RunBattlePause(), 0);
    EXPECT_EQ(g_flips, c.frames);
    // The frozen matrices are copied once for the whole pause, while the view is drawn and the
    // blink stepped on each frame.
    EXPECT_EQ(Count("CopySlotMatricesToOtherParity"), 1);
    EXPECT_EQ(Count("CopyStageObjectMatricesToOtherParity"), 1);
    EXPECT_EQ(Count("RenderBattleView 0 0"), c.frames);
    EXPECT_EQ(Count("StepPauseBlink"), c.frames);
    EXPECT_EQ(Count("SaveBattleViewState 1"), 0);
    EXPECT_EQ(g_BattleFlags & BATTLE_PAUSE_MASK, 0u);
  }
}

// With the same value in all sixteen cells, checking any one cell tells which matrix was copied
// there.
Mat4 Filled(float v) {
  Mat4 m{};
  for (auto& row : m.m)
    for (float& x : row) x = v;
  return m;
}

// With frameParity 1 the two copies run in opposite directions: the bones from world[0] to
// world[1], the stage object from slots 2 and 3 to slots 0 and 1.
TEST_F(BattlePauseTest, ADuelPauseCopiesTheFrozenFramesMatricesIntoTheParityItDrawsNext) {
  AppView view;
  view.frameParity = 1;
  PublishAppView(&view);
  // An engine slot of two bones: parity 0 holds the frozen pose, parity 1 a stale one.
  Mat4 blocks[2][2] = {{Filled(1), Filled(2)}, {Filled(-1), Filled(-2)}};
  SkeletonBone bones[2] = {};
  for (int j = 0; j < 2; ++j) {
    bones[j].world[0] = &blocks[0][j];
    bones[j].world[1] = &blocks[1][j];
  }
  BattleModelSlot& slot = g_BattleModelSlots[kGroupFirstSlot[3]];
  const BattleModelSlot kept = slot;
  slot.owner = 1;
  slot.skeletonType = kSkeletonEngine;
  slot.bones = bones;
  slot.boneCount = 2;
  // One stage object: parity 1's pair is the frozen one and goes to parity 0's.
  std::vector<std::uint8_t> storage(16 + kStageObjectBytes, 0);
  BindStageObjectArray(storage.data() + 16, 1);
  ResetStageObjects();
  StageObject* part = GetStageObject(0);
  part->slots[2].matrix = Filled(5);
  part->slots[3].matrix = Filled(6);
  part->slots[3].a = 7;

  // These two calls run their real code; the rest of the runner's calls are still just recorded.
  g_callLog.real = runner_testing::RealOnes(
      {"CopySlotMatricesToOtherParity", "CopyStageObjectMatricesToOtherParity"});
  g_pressOnFlip = 1;
  g_pressBits = 0x10;
  g_BattleFlags = BATTLE_DUEL_RUNNING | BATTLE_PAUSE_P1;
  EXPECT_EQ(RunBattlePause(), 0);

  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(blocks[1][j].m[3][1], static_cast<float>(j + 1)) << j;
    EXPECT_EQ(blocks[1][j].m[0][0], static_cast<float>(j + 1)) << j;
    // The source side must come through the copy unchanged.
    EXPECT_EQ(blocks[0][j].m[2][2], static_cast<float>(j + 1)) << j;
  }
  EXPECT_EQ(part->slots[0].matrix.m[1][2], 5.0f);
  EXPECT_EQ(part->slots[1].matrix.m[3][3], 6.0f);
  EXPECT_EQ(part->slots[1].a, 7.0f);
  EXPECT_EQ(part->slots[2].matrix.m[0][0], 5.0f);

  // The storage, the bones and the view are locals of this test, so the globals that point at them
  // are put back before they go out of scope.
  BindStageObjectArray(nullptr, 0);
  slot = kept;
  PublishAppView(nullptr);
}

}  // namespace
