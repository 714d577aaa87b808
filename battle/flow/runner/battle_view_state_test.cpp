/*
 * Plays one pause by hand: set a view, save it, change it as a menu would, restore it and compare.
 * The fixture starts and ends with fresh cameras, empty stacks and zeroed lights, because all of
 * these are globals.
 */
#include "battle/flow/runner/battle_view_state.h"

#include <gtest/gtest.h>

#include "battle/state/split_screen_layout.h"
#include "render/cameras.h"
#include "render/lights.h"

namespace {

class BattleViewStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCameras();
    ResetCameraStateStacks();
    for (auto& copy : g_StageLightCopies) copy = StageLightBlock{};
  }
  void TearDown() override {
    SetSplitScreenLayout(false);
    ResetCameraStateStacks();
    InitCameras();
    for (auto& copy : g_StageLightCopies) copy = StageLightBlock{};
  }
};

TEST_F(BattleViewStateTest, WhatThePauseScreensChangeComesBackOnResume) {
  SetSplitScreenLayout(true);
  SetCameraEye(0, {1, 2, 3, 1});
  SetCameraEye(7, {7, 7, 7, 1});
  g_StageLightCopies[2].vectors[0] = {0, -1, 0, 1};
  g_StageLightCopies[1].vectors[2] = {0.5f, 0.25f, 0.125f, 0};
  // Vector 7 is neither of the kept light vectors, so the menu's value of 1 must outlast the
  // restore instead of turning back into 9.
  g_StageLightCopies[1].vectors[7] = {9, 9, 9, 0};
  SaveBattleViewState(1);
  // Camera 4 is never posed here; its depth of 1, then 0, shows that untouched cameras are pushed
  // and popped too.
  EXPECT_EQ(GetCameraStateDepth(4), 1);
  // A menu screen poses the cameras, lights its models and lays the screen out whole.
  SetCameraEye(0, {100, 0, 0, 1});
  SetCameraEye(7, {0, 0, 0, 1});
  g_StageLightCopies[2].vectors[0] = {1, 0, 0, 1};
  g_StageLightCopies[1].vectors[2] = {1, 1, 1, 0};
  g_StageLightCopies[1].vectors[7] = {1, 1, 1, 0};
  SetSplitScreenLayout(false);
  SaveBattleViewState(0);
  Vec4 eye{};
  GetCameraEye(0, &eye);
  EXPECT_FLOAT_EQ(eye.x, 1);
  EXPECT_FLOAT_EQ(eye.z, 3);
  GetCameraEye(7, &eye);
  EXPECT_FLOAT_EQ(eye.y, 7);
  EXPECT_EQ(GetCameraStateDepth(4), 0);
  EXPECT_FLOAT_EQ(g_StageLightCopies[2].vectors[0].y, -1);
  EXPECT_FLOAT_EQ(g_StageLightCopies[1].vectors[2].x, 0.5f);
  EXPECT_FLOAT_EQ(g_StageLightCopies[1].vectors[7].x, 1) << "only directions and ambients";
  EXPECT_TRUE(IsSplitScreenLayout());
}

}  // namespace
