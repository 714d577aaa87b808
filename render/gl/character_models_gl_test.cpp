// A character drawn on OpenGL through the unit model pool: its model and, beside it, its blob
// shadow, read back from the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "render/battle_test_skeletons.h"
#include "render/character_models.h"
#include "render/gl/model_draw_gl_fixture.h"
#include "render/lights.h"
#include "render/model_files.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/model_test_files.h"
#include "render/unit_model_pool.h"
#include "render/views.h"

namespace {

using namespace model_test_files;

class CharacterModelsGl : public render_gl_testing::ModelDrawGlTest {
 protected:
  void SetUp() override {
    SetUpModelDrawing(0.001f);  // higher points lie nearer
    if (HasFatalFailure()) return;
    // Full white light from the stage's ambient, no directional light.
    savedLights = g_StageLightCopies[0];
    g_StageLightCopies[0] = {};
    g_StageLightCopies[0].vectors[2] = {1, 1, 1, 0};

    const Bytes file = WriteModelFile(BoxModel(15, 20, 15, 0xFF20C020));
    box = CreateModelInstance(file.data(), file.size(), 0);
    ASSERT_NE(box, nullptr);
    params.assign(300, battle_test_skeletons::MakeParamRow(0, 0));
    g_ModelParams = params.data();
    g_ModelParamCount = static_cast<std::uint32_t>(params.size());
    pose = battle_test_skeletons::WritePose(battle_test_skeletons::TreePose(103), 0);
    ClearModelRosters();
    saved[0] = g_OfficerModelSlots[0];
    saved[1] = g_OfficerModelSlots[1];
    g_OfficerModelSlots[0] = {};
    g_OfficerModelSlots[0].instance = box;
    g_OfficerModelSlots[1] = {};
    g_OfficerModelSlots[1].instance = box;
    g_OfficerModelSlots[1].poseData = {pose.data(), static_cast<std::uint32_t>(pose.size())};
    g_OfficerModelSlots[1].modelParams = &params[0];
    CreateBattleModelPool(1);
  }
  void TearDown() override {
    ReleaseBattleModelPool();
    InitCharacterTable();
    g_OfficerModelSlots[0] = saved[0];
    g_OfficerModelSlots[1] = saved[1];
    g_ModelParams = nullptr;
    g_ModelParamCount = 0;
    g_StageLightCopies[0] = savedLights;
    g_BattleFlags = 0;
    if (box) DestroyModelInstance(box);
    ModelDrawGlTest::TearDown();
  }

  ModelInstance* box = nullptr;
  std::vector<ModelParamRecord> params;
  Bytes pose;
  OfficerModelSlot saved[2]{};
  StageLightBlock savedLights{};
};

TEST_F(CharacterModelsGl, ACharacterStandsOnItsDarkerBlobShadow) {
  CharacterRecord* c = StandCharacter(3, 10, 5, {0, -30, 0, 1});
  ASSERT_NE(c, nullptr);
  c->groundHeight = 0;
  UpdateSlotPose(c->modelSlot);

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0),
            D3D_OK);
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  DrawUnitModelsForView(0);
  const platform::Image img = Frame();
  auto at = [&](int x, int y) { return img.Pixel(x, y); };

  // The box (30 x 30 units: about 10 pixels) at the centre keeps its green.
  const std::uint8_t* model = at(32, 32);
  EXPECT_GT(model[1], model[0] + 60);
  EXPECT_GT(model[1], model[2] + 60);
  // Beside it, 12 pixels (37 units) out, inside the shadow's 60: darker grey ground.
  for (auto [x, y] : {std::pair{44, 32}, {20, 32}, {32, 44}}) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    EXPECT_LT(at(x, y)[0], 235);
    EXPECT_NEAR(at(x, y)[0], at(x, y)[1], 2);
  }
  // Past the rim the ground stays white.
  EXPECT_EQ(at(60, 32)[0], 255);
  EXPECT_EQ(at(2, 2)[1], 255);
}

}  // namespace
