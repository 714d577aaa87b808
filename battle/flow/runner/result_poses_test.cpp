#include "battle/flow/runner/result_poses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/stand_in_calls.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_log;

constexpr int kCharacter = 2;

class ResultPosesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    RecordStandInCalls(true);
    ResetBattleSession();
    ResetUnitsBattleState();
    g_PlayerControls[0].character = kCharacter;
    g_PlayerControls[0].camera = 0;
    g_ActivePlayerMask = 1;
    c_ = GetCharacterRecord(kCharacter);
    c_->centre = {100, -50, 200, 1};
    c_->moveSpeed = 12;
    c_->mountLink = 40;
    c_->root.rotation[1] = 1.5f;
  }
  void TearDown() override {
    ResetUnitsBattleState();
    ResetBattleSession();
    RecordStandInCalls(false);
    ClearStandIns();
    g_ActivePlayerMask = 0;
  }
  static void Versus(std::uint32_t endFlags) {
    SetBattleModeKind(6);
    SetCurrentStageId(89);
    for (int n = 0; n < 5; ++n)
      if (endFlags >> n & 1) SetBattleEndFlagBit(n);
  }
  runner_testing::RecordedRunnerCalls calls_;
  CharacterRecord* c_ = nullptr;
};

TEST_F(ResultPosesTest, TheWinnerIsDismountedAndStoodAtTheStagesSpotWithItsCameraOnIt) {
  Versus(0x2);  // player 2 fell
  PlaceResultPoses();
  EXPECT_EQ(g_log, (Calls{"ReleaseAllUnitDrawRecords", "ResetProjectilesForScene",
                          "ReleaseUnitDrawRecordsOfUnit 2", "PlaceCameraAnchor 0",
                          "AttachUnitDrawRecordByRow 0 2"}));
  EXPECT_EQ(c_->mountLink, kNoMount) << "dismounted";
  EXPECT_EQ(c_->moveSpeed, 0);
  EXPECT_FLOAT_EQ(c_->root.translation[0], 37500);
  EXPECT_FLOAT_EQ(c_->root.translation[1], -5300);
  EXPECT_FLOAT_EQ(c_->root.translation[2], 22500);
  EXPECT_FLOAT_EQ(c_->centre.y, -5300 - kResultPoseCentreHeight);
  EXPECT_FLOAT_EQ(c_->centre.x, 37500);
  EXPECT_FLOAT_EQ(c_->root.rotation[1], 0);
}

// In split screen player p's camera is p + 1, while the draw tables are the players' views:
// each pose is drawn in its own player's half.
TEST_F(ResultPosesTest, InSplitScreenEachPoseIsDrawnInItsOwnPlayersView) {
  constexpr int kSecond = 5;
  g_PlayerControls[0].camera = 1;
  g_PlayerControls[1].character = kSecond;
  g_PlayerControls[1].camera = 2;
  g_ActivePlayerMask = 3;
  Versus(0x10);  // the time is up: both pose
  PlaceResultPoses();
  EXPECT_EQ(g_log, (Calls{"ReleaseAllUnitDrawRecords", "ResetProjectilesForScene",
                          "ReleaseUnitDrawRecordsOfUnit 2", "PlaceCameraAnchor 1",
                          "AttachUnitDrawRecordByRow 0 2", "ReleaseUnitDrawRecordsOfUnit 5",
                          "PlaceCameraAnchor 2", "AttachUnitDrawRecordByRow 1 5"}));
}

// A story stage whose event data holds no result region: the victor poses where he stands,
// facing as he faces, and his camera is aimed there, not at the world's origin.
TEST_F(ResultPosesTest, WithoutAResultRegionTheWinnerPosesWhereHeStands) {
  SetBattleModeKind(4);
  SetCurrentStageId(0);
  c_->mountLink = kNoMount;  // a dismount would stand him at his mount's place
  PlaceResultPoses();
  EXPECT_EQ(g_log, (Calls{"ReleaseAllUnitDrawRecords", "ResetProjectilesForScene",
                          "ReleaseUnitDrawRecordsOfUnit 2", "PlaceCameraAnchor 0",
                          "AttachUnitDrawRecordByRow 0 2"}));
  EXPECT_FLOAT_EQ(c_->root.translation[0], 100);
  EXPECT_FLOAT_EQ(c_->root.translation[1], -50 + kResultPoseCentreHeight);
  EXPECT_FLOAT_EQ(c_->root.translation[2], 200);
  EXPECT_FLOAT_EQ(c_->centre.x, 100);
  EXPECT_FLOAT_EQ(c_->centre.y, -50);
  EXPECT_FLOAT_EQ(c_->centre.z, 200);
  EXPECT_FLOAT_EQ(c_->root.rotation[1], 1.5f);
}

TEST_F(ResultPosesTest, AFallenOrAbsentPlayerIsLeftWhereItIs) {
  Versus(0x1);  // player 1 fell: no pose
  PlaceResultPoses();
  EXPECT_EQ(g_log, (Calls{"ReleaseAllUnitDrawRecords", "ResetProjectilesForScene"}));
  EXPECT_FLOAT_EQ(c_->centre.x, 100);
  EXPECT_EQ(c_->moveSpeed, 12);
  g_log.clear();
  ResetBattleSession();
  Versus(0x2);
  g_ActivePlayerMask = 2;  // the winner's slot is not playing
  PlaceResultPoses();
  EXPECT_EQ(g_log.size(), 2u);
  EXPECT_EQ(c_->mountLink, 40) << "still mounted";
}

}  // namespace
