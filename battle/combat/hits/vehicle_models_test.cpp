/*
 * Runs the vehicle models through load, build and free on small media files written for the test.
 * LoadVehicleModels reads the slots' files at once and queues the model type files, so the tests
 * finish the queued reads before InitVehicles triggers the build. Differing texture sizes show
 * which file landed in which slot, and missing files show that a part can be absent without
 * stopping the rest. The records are global, so the fixture frees them after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/game_address_space.h"
#include "render/battle_model_test_fixture.h"
#include "render/model_params.h"
#include "save/settings_files.h"

namespace {

using battle_model_testing::Bytes;
using battle_model_testing::Motion;
using battle_model_testing::MotionSet;
using battle_model_testing::PutAction;

// Places of the motion and action files in the test's media table; KindRows writes the same
// numbers into the model type rows.
constexpr std::uint32_t kHorseMotions = 200, kHorseActions = 201, kElephantActions = 202;

// Adds to the base fixture a published app view, a table of model parameters and helpers that
// place files by name.
class VehicleModels : public battle_model_testing::BattleModelTest {
 protected:
  void SetUp() override {
    BattleModelTest::SetUp();
    view_.graphicsSettings = &settings_;
    view_.running = [] { return true; };
    PublishAppView(&view_);
    // The bodies are expected to use rows 149 and 150, so 160 rows cover both.
    params_.resize(160);
    g_ModelParams = params_.data();
    g_ModelParamCount = static_cast<std::uint32_t>(params_.size());
  }
  void TearDown() override {
    // Frees the models while the base fixture is still up, and keeps the global records from
    // carrying over into the next test.
    FreeVehicleModels();
    BattleModelTest::TearDown();
  }
  // A media file under its own name.
  void Named(std::uint32_t index, const std::string& name, const Bytes& bytes) {
    File(index, bytes);
    // The name has to be in the table because LoadVehicleModels finds its files by name, not by
    // index.
    table_[index] = name;
  }
  void InstallNamed() {
    // The names contain data/vehicle, so that folder is made before Install.
    std::filesystem::create_directories(folder_ / "media/data/vehicle");
    Install();
  }
  // Model types 55 (horse, class 6) and 56 (elephant, class 7) with their motions.
  void KindRows() {
    std::string text = "[model_kind_rows]\n";
    // Rows 0..54 are filler that puts types 55 and 56 at their own row numbers. The horse row
    // names a motion file and an action file, the elephant row just an action file.
    for (int m = 0; m < 57; ++m) {
      if (m == 55)
        text += "0|6|0|0|0|0|0|0|" + std::to_string(kHorseMotions) + "|2372|" +
                std::to_string(kHorseActions) + "|2372|2372|2372\n";
      else if (m == 56)
        text += "0|7|0|0|0|0|0|0|2372|2372|" + std::to_string(kElephantActions) +
                "|2372|2372|2372\n";
      else
        text += "0|0|0|0|0|0|0|0|2372|2372|2372|2372|2372|2372\n";
    }
    Tables(text);
  }
  // Reads the motion field of action entry e. Entries are 16 bytes apart with the field at byte 4,
  // so entry 0 is read at byte 4 and entry 1 at byte 20.
  static std::uint32_t Entry(const ModelTypeRecord& r, int e) {
    std::uint32_t v;
    std::memcpy(&v, r.actionTable.data + 16 * e + 4, 4);
    return v;
  }

  GraphicsSettings settings_{};
  AppView view_{};
  std::vector<ModelParamRecord> params_;
};

TEST_F(VehicleModels, LoadWithTheStagesReadsBuildOnceWhenTheVehiclesStartAndGoWithTheStage) {
  const Bytes model = model_test_files::WriteModelFile(model_test_files::SampleModel());
  const Bytes texture = battle_model_testing::TextureGroup();
  auto sized = [&](std::size_t extra) {
    Bytes b = texture;
    b.resize(b.size() + extra);  // told apart by their sizes
    return b;
  };
  Named(300, "data/vehicle/horse.xvm", model);
  Named(301, "data/vehicle/horse.ini", Bytes(40, 5));
  Named(302, "data/vehicle/horse_a.xft", sized(16));
  Named(303, "data/vehicle/horse_b.xft", sized(32));
  Named(304, "data/vehicle/horse_al.xft", sized(48));
  Named(305, "data/vehicle/elephant.xvm", model);
  Named(306, "data/vehicle/elephant.ini", Bytes(40, 6));
  Named(307, "data/vehicle/elephant.xft", sized(64));
  Named(308, "data/vehicle/horse_parts.xft", sized(80));
  Named(309, "data/vehicle/horse_parts0.xvm", model);
  Named(310, "data/vehicle/horse_parts2.xvm", model);
  Named(311, "data/vehicle/elephant_parts.xvm", model);
  // horse_parts1, 3 and 4 are missing: kinds 8, 10 and 11 go without harness.
  File(kHorseMotions, MotionSet({Motion(100), Motion(101)}));
  Bytes actions;
  // Entry 0 refers to motion 1; the build is to replace that number with the address of the
  // motion.
  PutAction(actions, 0, 0, 1, 0);
  File(kHorseActions, actions);
  File(kElephantActions, actions);
  KindRows();
  InstallNamed();

  VehicleModelRecords& r = g_VehicleModelRecords;
  LoadVehicleModels();
  // Split screen is off here, so the full textures are expected: set A from the file with 16 extra
  // bytes, set B from the one with 32, the elephant from the one with 64.
  EXPECT_EQ(r.models[0].textureBlock.bytes, texture.size() + 16) << "set A";
  EXPECT_EQ(r.models[1].textureBlock.bytes, texture.size() + 32) << "set B";
  EXPECT_EQ(r.models[2].textureBlock.bytes, texture.size() + 64);
  ASSERT_NE(r.models[1].poseData.data, nullptr) << "read at once";
  EXPECT_EQ(r.models[1].poseData.data[0], 5);
  EXPECT_EQ(r.models[2].poseData.data[0], 6);
  EXPECT_EQ(r.models[3].textureBlock.bytes, texture.size() + 80);
  // The action tables arrive with the queued reads, so entry 0 can be checked after this and still
  // holds the plain number 1.
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  EXPECT_EQ(Entry(r.horse, 0), 1u) << "not resolved before the build";

  InitVehicles();
  // Models 3..6 share horse_parts0. Model 7 (kind 8) has no file, model 8 (kind 9) has
  // horse_parts2, models 9 and 10 (kinds 10 and 11) have none, and model 11 (kind 14) has
  // elephant_parts.
  const bool built[12] = {true, true, true, true, true, true, true, false, true, false, false, true};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(r.models[k].instance != nullptr, built[k]) << "model " << k;
  EXPECT_EQ(r.models[0].modelParams, &params_[149]);
  EXPECT_EQ(r.models[1].modelParams, &params_[149]);
  EXPECT_EQ(r.models[2].modelParams, &params_[150]);
  const std::int64_t ids[3] = {r.models[0].textureId, r.models[1].textureId, r.models[2].textureId};
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  // The shared id is also given to the parts that have no instance.
  for (int k = 3; k < 12; ++k) {
    EXPECT_EQ(r.models[k].textureId, r.models[3].textureId) << "one parts texture, model " << k;
    EXPECT_NE(r.models[k].textureId, ids[2]);
  }
  const std::uint32_t motion = GameAddress(GetMotionSetMotion(r.horse.normalSet, 1));
  EXPECT_NE(motion, 0u);
  EXPECT_EQ(Entry(r.horse, 0), motion);
  EXPECT_EQ(r.horse.actionCount, 256);
  EXPECT_EQ(Entry(r.elephant, 0), 0u) << "no motion set: no motion";
  // A second start of the vehicles neither registers nor resolves again.
  const int textures = g_ModelTextureList.entriesUsed;
  InitVehicles();
  EXPECT_EQ(g_ModelTextureList.entriesUsed, textures);
  EXPECT_EQ(Entry(r.horse, 0), motion);

  // The mounts' sources: a kind without its harness file has none to draw.
  GetVehicleSlot(0)->kind = 8;
  OfficerModelSlot *slot = nullptr, *parts = nullptr;
  GetUnitModelSource(kFirstMountCharacter, &slot, &parts);
  EXPECT_EQ(slot, &r.models[kSecondHorseModel]);
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->instance, nullptr);

  FreeVehicleModels();
  for (const OfficerModelSlot& s : r.models) {
    EXPECT_EQ(s.instance, nullptr);
    EXPECT_EQ(s.textureBlock.data, nullptr);
    EXPECT_EQ(s.poseData.data, nullptr);
  }
  EXPECT_EQ(r.horse.actionTable.data, nullptr);
  EXPECT_EQ(r.horse.normalSet.data, nullptr);
  InitVehicles();
  EXPECT_EQ(r.models[0].instance, nullptr) << "nothing left to build";

  // Split screen takes the light textures; one that is missing leaves its model untextured.
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  LoadVehicleModels();
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  EXPECT_EQ(r.models[0].textureBlock.bytes, texture.size() + 48);
  EXPECT_EQ(r.models[1].textureBlock.data, nullptr);
  EXPECT_EQ(r.models[2].textureBlock.data, nullptr);
  InitVehicles();
  EXPECT_NE(r.models[1].instance, nullptr);
}

// No vehicle file is installed, yet the load still sets its flag, so InitVehicles runs the whole
// build over empty slots and empty type records.
TEST_F(VehicleModels, WithoutTheFilesNoMountHasAModelAndNothingBreaks) {
  KindRows();
  InstallNamed();
  LoadVehicleModels();
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  InitVehicles();
  for (const OfficerModelSlot& s : g_VehicleModelRecords.models) {
    EXPECT_EQ(s.instance, nullptr);
    EXPECT_EQ(s.textureBlock.data, nullptr);
  }
  EXPECT_EQ(g_VehicleModelRecords.horse.actionTable.data, nullptr);
  FreeVehicleModels();
}

}  // namespace
