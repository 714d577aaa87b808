// The turning officer of the costume chooser on the battle model machinery: the borrowed
// unit-type rows and their return, the extra parts buffers, the characters per costume, the
// edit officer's rows and part model, the menu camera, and the shown costume standing posed.
#include "screens/officer_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "battle/state/unit_types.h"
#include "core/app_view.h"
#include "core/stand_in_calls.h"
#include "render/battle_model_test_fixture.h"
#include "render/battle_test_skeletons.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/unit_model_pool.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/officer_select.h"

namespace {

using battle_model_testing::BattleModelTest;
using battle_model_testing::Bytes;

constexpr int kNoneFile = 2372;

// [officer_model_files]: every file none but the given fields of weapon type `w`.
std::string OfficerFiles(int w, const std::map<int, int>& fields) {
  std::string text = "[officer_model_files]\n";
  for (int t = 0; t < kWeaponTypeCount; ++t)
    for (int f = 0; f < 28; ++f) {
      const auto it = t == w ? fields.find(f) : fields.end();
      text += std::to_string(it != fields.end() ? it->second : kNoneFile);
      text += f < 27 ? "|" : "\n";
    }
  return text;
}
constexpr int CostumeTextureField(int costume) { return 9 + 3 * costume; }

class OfficerPreviewTest : public BattleModelTest {
 protected:
  void SetUp() override {
    BattleModelTest::SetUp();
    ResetSaveData();
    lights_ = g_LightTable;
    std::vector<UnitTypeRecord> rows = Rows(60);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      auto* bytes = reinterpret_cast<std::uint8_t*>(&rows[r]);
      for (std::size_t b = 0; b < sizeof(UnitTypeRecord); ++b)
        bytes[b] = static_cast<std::uint8_t>(r * 7 + b * 13 + 1);
    }
    Units(rows, {}, {});
  }
  void TearDown() override {
    FreeOfficerPreviewModels();
    ResetSaveData();
    g_LightTable = lights_;
    InitCameras();
    BattleModelTest::TearDown();
  }
  std::vector<std::uint8_t> BorrowedRows() const {
    const int base = GetUnitTypeCount() - kPreviewRowsBackFromEnd;
    std::vector<std::uint8_t> out(kPreviewRows * sizeof(UnitTypeRecord));
    for (int i = 0; i < kPreviewRows; ++i)
      std::memcpy(out.data() + i * sizeof(UnitTypeRecord), GetUnitTypeRecord(base + i),
                  sizeof(UnitTypeRecord));
    return out;
  }
  bool Called(const std::string& call) const {
    const auto& calls = StandInCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  LightTable lights_{};
};

TEST_F(OfficerPreviewTest, TheSixRowsComeBackByteForByteAndEachCostumeHasItsCharacter) {
  SetOfficerMerit(3, 60000);
  const int costumes = GetOfficerCostumeCount(3);
  ASSERT_EQ(costumes, 6);
  const std::vector<std::uint8_t> before = BorrowedRows();
  LoadOfficerPreviewModels(3);
  const OfficerPreviewState& s = GetOfficerPreviewState();
  EXPECT_EQ(s.baseRow, 45);
  for (int i = 0; i < kPreviewRows; ++i) {
    const UnitTypeRecord* r = GetUnitTypeRecord(s.baseRow + i);
    EXPECT_EQ(r->weapon, GetOfficerModelNo(3));
    EXPECT_EQ(r->modelId, GetOfficerModelNo(3));
    EXPECT_EQ(r->colour, 0);
    EXPECT_EQ(r->officerNo, GetOfficerStat5(3));
  }
  EXPECT_EQ(OfficerRoster(), std::vector<std::uint8_t>(6, 3));
  ASSERT_TRUE(PollQueuedReadsDone());
  SetUpPreviewCharacters(8);
  EXPECT_EQ(s.count, 6);
  EXPECT_EQ(s.shown, 2) << "the first shown costume wraps too";
  for (int i = 0; i < 6; ++i) EXPECT_NE(s.records[i], nullptr) << i;
  UpdatePreviewModel(7.0f);
  DrawPreviewModel();
  FreeOfficerPreviewModels();
  EXPECT_EQ(BorrowedRows(), before);
  EXPECT_FALSE(s.loaded);
}

TEST_F(OfficerPreviewTest, MeritValueOneGivesOneCharacterAndShownCostumesWrap) {
  LoadOfficerPreviewModels(4);
  ASSERT_TRUE(PollQueuedReadsDone());
  SetUpPreviewCharacters(0);
  const OfficerPreviewState& s = GetOfficerPreviewState();
  EXPECT_EQ(s.count, 1);
  EXPECT_NE(s.records[0], nullptr);
  for (int i = 1; i < kPreviewRows; ++i) EXPECT_EQ(s.records[i], nullptr) << i;
  ShowPreviewCostume(5);
  EXPECT_EQ(s.shown, 0);
  FreeOfficerPreviewModels();
  SetOfficerMerit(4, 60000);
  LoadOfficerPreviewModels(4);
  for (auto [costume, shown] : {std::pair{7, 1}, {6, 0}, {-1, 5}, {3, 3}}) {
    ShowPreviewCostume(costume);
    EXPECT_EQ(s.shown, shown) << costume;
  }
}

TEST_F(OfficerPreviewTest, OnlyCostumesTwoAndThreeWithAnExtraPartsFileLoadABuffer) {
  SetOfficerMerit(3, 60000);
  File(7, Bytes(3000, 0x5A));
  Tables(OfficerFiles(GetOfficerModelNo(3), {{CostumeTextureField(2), 7}}));
  Install();
  LoadOfficerPreviewModels(3);
  const OfficerPreviewState& s = GetOfficerPreviewState();
  ASSERT_NE(s.extraBuffers[0], nullptr) << "costume 2 names file 7";
  EXPECT_EQ(s.extraBuffers[1], nullptr) << "costume 3 names none";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.extraBuffers[0]) % 128, 0u);
  BuildQueuedReadList();
  ASSERT_TRUE(PollQueuedReadsDone());
  EXPECT_EQ(static_cast<const std::uint8_t*>(s.extraBuffers[0])[2999], 0x5A);
  FreeOfficerPreviewModels();
  EXPECT_EQ(s.extraBuffers[0], nullptr);
}

TEST_F(OfficerPreviewTest, AnEditOfficerFillsTheBaseRowFromHisRecordAndUsesThePartModel) {
  auto* record = reinterpret_cast<std::uint8_t*>(GetEditOfficer(1));
  record[28] = 43;  // body type 1
  record[29] = 3;
  record[30] = 7;
  record[45] = 12;
  const std::uint8_t parts[4] = {1, 2, 3, 4};
  std::memcpy(record + 48, parts, 4);
  const std::vector<std::uint8_t> before = BorrowedRows();
  LoadOfficerPreviewModels(43);
  const OfficerPreviewState& s = GetOfficerPreviewState();
  const UnitTypeRecord* base = GetUnitTypeRecord(s.baseRow);
  EXPECT_EQ(base->weapon, 43);
  EXPECT_EQ(base->colour, 3);
  EXPECT_EQ(base->modelId, 7);
  EXPECT_EQ(base->officerNo, 12);
  EXPECT_EQ(s.count, 1);
  // Female, the part codes as stored where they are codes (3 and 4 are not: they read as 0).
  EXPECT_EQ(s.edit.bodyType, 1);
  EXPECT_EQ(s.edit.partCodes[0], 1);
  EXPECT_EQ(s.edit.partCodes[1], 2);
  EXPECT_EQ(s.edit.partCodes[2], 0);
  EXPECT_EQ(s.edit.partCodes[3], 0);
  EXPECT_EQ(s.edit.inUse, 1);
  ASSERT_TRUE(PollQueuedReadsDone());
  SetUpPreviewCharacters(0);
  DrawPreviewModel();
  Vec4 light{};
  GetLightColour(0, &light);
  EXPECT_NEAR(light.y * 256.0f, 160.0f, 0.5f);
  GetLightColour(1, &light);
  EXPECT_EQ(light.x + light.y + light.z, 0.0f);
  // The menu camera looks from (0, -150, 500) at 100 above the preview position.
  Vec4 eye{}, target{};
  GetCameraEye(0, &eye);
  GetCameraTarget(0, &target);
  EXPECT_FLOAT_EQ(eye.x, 0);
  EXPECT_FLOAT_EQ(eye.y, -150);
  EXPECT_FLOAT_EQ(eye.z, 500);
  EXPECT_FLOAT_EQ(target.y, -100);
  FreeOfficerPreviewModels();
  EXPECT_EQ(s.edit.inUse, 0);
  EXPECT_EQ(BorrowedRows(), before);

  // A body type byte that names neither edit body gets no part model.
  ClearStandIns();
  record[28] = 50;
  LoadOfficerPreviewModels(43);
  for (const std::string& call : StandInCalls())
    EXPECT_EQ(call.rfind("InitEditOfficerModel", 0), std::string::npos) << call;
  FreeOfficerPreviewModels();
  EXPECT_EQ(BorrowedRows(), before);
}

// Every bone hangs from the character's root: the shown costume's posed bones stand at the
// preview's position and turn with the chooser's angle, not collapsed onto the origin.
TEST_F(OfficerPreviewTest, TheShownCostumeStandsPosedAndTurnsWithTheAngle) {
  // A chain of nine bones (a person's skeleton composes the chain that ends at bone 8), the
  // second 100 units above the first, as the pose of every costume pair.
  constexpr std::uint32_t kPoseFile = 100;
  std::vector<battle_test_skeletons::PoseBone> chain(9);
  for (int i = 1; i < 9; ++i) chain[static_cast<std::size_t>(i)].parent = i - 1;
  chain[1].translation[1] = -100.0f;
  File(kPoseFile, battle_test_skeletons::WritePose(chain, 9));
  Tables(OfficerFiles(GetOfficerModelNo(4), {{2, kPoseFile}, {5, kPoseFile}, {8, kPoseFile}}));
  Install();
  LoadOfficerPreviewModels(4);
  BuildQueuedReadList();
  ASSERT_TRUE(PollQueuedReadsDone());
  SetUpPreviewCharacters(0);
  const BattleModelSlot* slot = GetCharacterModelSlot(0);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->boneCount, 9);
  const int p = static_cast<int>(CurrentAppView().frameParity & 1);
  const Mat4& feet = *slot->bones[0].world[p];
  const Mat4& chest = *slot->bones[1].world[p];
  for (float angle : {0.0f, 1.5707964f}) {
    SCOPED_TRACE(angle);
    UpdatePreviewModel(angle);
    EXPECT_NEAR(feet.m[3][0], 0.0f, 1e-3f);
    EXPECT_NEAR(feet.m[3][1], 0.0f, 1e-3f);
    EXPECT_NEAR(feet.m[3][2], 0.0f, 1e-3f);
    EXPECT_NEAR(feet.m[3][3], 1.0f, 1e-6f);
    // The chest 100 units above the feet (the world's y runs down), the body upright.
    EXPECT_NEAR(chest.m[3][0], 0.0f, 1e-3f);
    EXPECT_NEAR(std::abs(chest.m[3][1]), 100.0f, 1e-3f);
    EXPECT_NEAR(chest.m[3][2], 0.0f, 1e-3f);
    EXPECT_NEAR(std::abs(feet.m[1][1]), 1.0f, 1e-4f);
  }
  // The quarter turn took the body's x axis onto z.
  EXPECT_NEAR(std::abs(feet.m[0][2]), 1.0f, 1e-4f);
  EXPECT_NEAR(feet.m[0][0], 0.0f, 1e-4f);
}

}  // namespace
