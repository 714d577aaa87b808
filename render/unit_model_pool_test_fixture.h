// Tests only: a unit model pool over the state device. Characters on a flat field seen by cameras
// whose level-of-detail matrix is the identity (a character's depth is its z), a body model
// source with a 103-bone pose, and every global the pool and the characters keep put back.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "render/battle_test_skeletons.h"
#include "render/camera_test_fixture.h"
#include "render/character_models.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/stage_draw_passes.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "save/settings_files.h"

namespace unit_pool_testing {

using battle_test_skeletons::PoseBone;
using battle_test_skeletons::StarPose;
using battle_test_skeletons::WritePose;

class UnitPoolTest : public camera_testing::CameraFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    CameraFixture::SetUp();
    if (HasFatalFailure()) return;
    mainFree_ = CountPoolFreeBytes(&GetMainHeap()->pool);
    app.graphicsSettings = &settings;
    for (int k = 0; k < kCameraCount; ++k) {
      g_CameraLodMatrices[k] = MatrixIdentity();
      g_Cameras[k].screenDistance = 1000;
      g_ViewFog[k].fogFar = 20000;
    }
    params.assign(300, battle_test_skeletons::MakeParamRow(0, 0));
    g_ModelParams = params.data();
    g_ModelParamCount = static_cast<std::uint32_t>(params.size());
    pose = WritePose(StarPose(103), 0);
    body = {};
    body.poseData = {pose.data(), static_cast<std::uint32_t>(pose.size())};
    body.modelParams = &params[0];
    ClearModelRosters();
    savedSlot1 = g_OfficerModelSlots[1];
    g_OfficerModelSlots[1] = body;
    ResetUnitsBattleState();
  }
  void TearDown() override {
    ReleaseBattleModelPool();
    ClearUnitDrawRecordTables();
    ResetUnitDrawLists();
    ResetUnitsBattleState();
    g_OfficerModelSlots[1] = savedSlot1;
    g_ModelParams = nullptr;
    g_ModelParamCount = 0;
    g_PlayerControls[0].character = g_PlayerControls[1].character = 255;
    g_PlayerControls[0].camera = g_PlayerControls[1].camera = 255;
    ClearStageExtraDraw();
    g_ActivePlayerMask = 0;
    g_MenuModelViewActive = 0;
    app.graphicsSettings = nullptr;
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), mainFree_) << "packet buffers kept";
    CameraFixture::TearDown();
  }

  // Creates the pool; the character table is fresh afterwards.
  void Pool(int viewCount, std::uint32_t characterCount = 0) {
    settings.characterCount = characterCount;
    CreateBattleModelPool(viewCount);
  }
  // A fighter of unit-type row `row` at depth z (x across the view), in unit (side, index) of
  // the leader class.
  CharacterRecord* Fighter(int i, float z, int leaderClass = 0, float x = 0, int row = 10) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = row;
    c->centre = {x, 0, z, 1};
    c->modelSlot = kNoModelSlot;
    c->mountLink = kNoMount;
    c->weaponType = 5;
    if (i < kCharacterBrainCount) {
      UnitRecord* u = GetUnitRecord(0, i);
      u->leaderClass = static_cast<std::uint8_t>(leaderClass);
      GetCharacterBrain(i)->unit = u;
    }
    return c;
  }
  int RecordsInUse(int view, int group = -1) const {
    int n = 0;
    for (int i = 0; i < kUnitDrawRecordCount; ++i) {
      const UnitDrawRecord& r = g_UnitDrawRecordTables[view][i];
      n += r.inUse && (group < 0 || r.group == group);
    }
    return n;
  }

  GraphicsSettings settings;
  std::vector<ModelParamRecord> params;
  model_test_files::Bytes pose;
  OfficerModelSlot body{}, savedSlot1{};
  std::uint64_t mainFree_ = 0;
};

}  // namespace unit_pool_testing
