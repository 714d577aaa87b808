// The preview's bodies on the battle model machinery: the rosters the editor loads, the officer
// and soldier bodies spawned on the rows the preview lends, the dressed officer's part models,
// a dimmed body's lights, a posed body standing where its preview puts it, and everything given
// back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/stand_in_calls.h"
#include "editor/edit_preview.h"
#include "render/battle_model_test_fixture.h"
#include "render/battle_test_skeletons.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"

namespace {

using battle_model_testing::BattleModelTest;

class PreviewBodiesTest : public BattleModelTest {
 protected:
  void SetUp() override {
    BattleModelTest::SetUp();
    lights_ = g_LightTable;
    // The edit officers' bodies (weapon types 42 and 43) take a pose in every costume pair: a
    // chain of nine bones (a person's skeleton composes the chain that ends at bone 8), the
    // second 100 units above the first; nothing else names a file.
    std::vector<battle_test_skeletons::PoseBone> chain(9);
    for (int i = 1; i < 9; ++i) chain[static_cast<std::size_t>(i)].parent = i - 1;
    chain[1].translation[1] = -100.0f;
    File(kPoseFile, battle_test_skeletons::WritePose(chain, 9));
    Install();
    std::string rows = "[officer_model_files]\n";
    for (int w = 0; w <= 43; ++w) {
      const std::string pose = std::to_string(w >= 42 ? kPoseFile : kNoMediaFile);
      const std::string none = std::to_string(kNoMediaFile);
      for (int pair = 0; pair < 3; ++pair) rows += none + "|" + none + "|" + pose + "|";
      for (int f = 0; f < 18; ++f) rows += none + "|";
      rows += none + "\n";
    }
    Tables(rows);
    Units(Rows(60), {}, {});
    ASSERT_TRUE(InitEditPreview());
    ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
    InitEditModelPreview();
  }
  void TearDown() override {
    FreeEditPreview();
    g_LightTable = lights_;
    InitCameras();
    BattleModelTest::TearDown();
  }
  bool Called(const std::string& call) const {
    const auto& calls = StandInCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  static constexpr std::uint32_t kPoseFile = 100;
  LightTable lights_{};
};

TEST_F(PreviewBodiesTest, TheRostersHoldTheEditorsBodiesAndModelTypes) {
  const std::vector<std::uint8_t> roster = OfficerRoster();
  const std::vector<std::uint8_t> want = {42, 43, 44, 45, 46, 48, 49, 50, 51,
                                          54, 55, 56, 57, 58, 59, 52, 53, 60};
  EXPECT_EQ(roster, want);
  EXPECT_NE(GetModelTypeRecord(26), nullptr);
  EXPECT_NE(GetModelTypeRecord(45), nullptr);
  EXPECT_EQ(g_MenuModelViewActive, 1);
}

TEST_F(PreviewBodiesTest, ADressedOfficerStandsOnHisRowWithHisPartsAndADimmedBodyHasHalfTheLights) {
  const int n = GetUnitTypeCount();
  const std::uint8_t codes[4] = {0, 1, 2, 0};
  SetOfficerPreviewModel(1, 3, 2, codes);
  const UnitTypeRecord* row = GetUnitTypeRecord(n - 3);
  EXPECT_EQ(row->weapon, 43);
  EXPECT_EQ(row->colour, 3);
  EXPECT_EQ(row->modelId, 46);
  UnitDrawRecord* record = GetPreviewDrawRecord(6);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->colour, 3);
  EXPECT_EQ(GetCharacterSkinId(6), 466);
  EXPECT_EQ(GetPreviewDrawRecord(5), nullptr);  // the other gender is not dressed
  const EditOfficerModel& m = g_EditPreview->officerModels[1];
  EXPECT_EQ(std::vector<int>(m.partCodes, m.partCodes + 4), (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(std::memcmp(&m.parts[2], &g_EditPreview->partSlots[12 + 6 + 2], sizeof m.parts[2]), 0);
  SetOfficerPreviewColour(1, 5);
  EXPECT_EQ(record->colour, 5);
  SetOfficerPreviewClass(1, 3);
  EXPECT_EQ(GetCharacterSkinId(6), 436);  // the female edit style's

  // Soldier entry 2 on its row: kind 59 at tier 3.
  SetSoldierPreviewType(2, 2, 3);
  EXPECT_EQ(GetUnitTypeRecord(n - 14)->weapon, 59);
  EXPECT_NE(GetPreviewDrawRecord(2), nullptr);

  // A dimmed body: half the ambient while it is drawn, the table's own after.
  Vec4 ambient{};
  GetAmbientColour(&ambient);
  SetPreviewBrightness(PreviewKind::kOfficer, 1, 0.5f);
  AnimatePreviewBody(PreviewKind::kOfficer, 1);
  ClearStandIns();
  DrawPreviewBody(PreviewKind::kOfficer, 1);
  Vec4 after{};
  GetAmbientColour(&after);
  EXPECT_FLOAT_EQ(after.x, ambient.x);
  float uploaded[4] = {};
  device->GetVertexShaderConstantF(kRegAmbient, uploaded, 1);
  EXPECT_NEAR(uploaded[0], 38.4f / 256.0f * 0.5f, 1e-5f);
  EXPECT_NEAR(uploaded[2], 43.52f / 256.0f * 0.5f, 1e-5f);
  const Vec4 light = g_LightTable.lights[0].colour;  // put back after the draw
  ASSERT_GT(light.y, 0.0f);
  device->GetVertexShaderConstantF(kRegLightColours, uploaded, 1);
  EXPECT_NEAR(uploaded[0], light.x * 0.5f, 1e-5f);
  EXPECT_NEAR(uploaded[1], light.y * 0.5f, 1e-5f);
  // At full brightness the same body takes the lights as they are.
  SetPreviewBrightness(PreviewKind::kOfficer, 1, 1.0f);
  DrawPreviewBody(PreviewKind::kOfficer, 1);
  device->GetVertexShaderConstantF(kRegLightColours, uploaded, 1);
  EXPECT_NEAR(uploaded[1], light.y, 1e-5f);
}

// Every bone hangs from the body's root: once animated, the posed bones stand at the preview's
// position and turn with its yaw, not collapsed onto the origin.
TEST_F(PreviewBodiesTest, AnAnimatedBodyStandsWhereItsPreviewPutsIt) {
  const std::uint8_t codes[4] = {};
  SetOfficerPreviewModel(0, 0, 0, codes);
  SetPreviewPosition(PreviewKind::kOfficer, 0, {10.0f, 0.0f, 80.0f, 1.0f});
  SetPreviewYaw(PreviewKind::kOfficer, 0, 0.0f);
  AnimatePreviewBody(PreviewKind::kOfficer, 0);
  const BattleModelSlot* slot = GetCharacterModelSlot(5);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->boneCount, 9);
  const int p = static_cast<int>(CurrentAppView().frameParity & 1);
  const Mat4& feet = *slot->bones[0].world[p];
  const Mat4& chest = *slot->bones[1].world[p];
  EXPECT_NEAR(feet.m[3][0], 10.0f, 1e-3f);
  EXPECT_NEAR(feet.m[3][1], 0.0f, 1e-3f);
  EXPECT_NEAR(feet.m[3][2], 80.0f, 1e-3f);
  EXPECT_NEAR(feet.m[3][3], 1.0f, 1e-6f);
  // The chest 100 units above the feet (the world's y runs down), the body upright.
  EXPECT_NEAR(chest.m[3][0], 10.0f, 1e-3f);
  EXPECT_NEAR(std::abs(chest.m[3][1]), 100.0f, 1e-3f);
  EXPECT_NEAR(chest.m[3][2], 80.0f, 1e-3f);
  EXPECT_NEAR(std::abs(feet.m[1][1]), 1.0f, 1e-4f);

  // A quarter turn moves the chest nowhere but turns the body's x axis onto z.
  SetPreviewYaw(PreviewKind::kOfficer, 0, 1.5707964f);
  AnimatePreviewBody(PreviewKind::kOfficer, 0);
  EXPECT_NEAR(chest.m[3][0], 10.0f, 1e-3f);
  EXPECT_NEAR(chest.m[3][2], 80.0f, 1e-3f);
  EXPECT_NEAR(std::abs(feet.m[0][2]), 1.0f, 1e-4f);
  EXPECT_NEAR(feet.m[0][0], 0.0f, 1e-4f);
}

}  // namespace
