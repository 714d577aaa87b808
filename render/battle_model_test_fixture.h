// Tests only: the roster's and the weapon set's world. Media files written into a private folder
// under a full-size file table, game tables from text, a unit-type table and a placement, and
// every global the roster and the weapon set keep put back when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_emitters.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_table.h"
#include "battle/state/name_tables.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/player_control.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/stand_in_calls.h"
#include "core/testing/media_root_scope.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/temp_folder.h"
#include "render/battle_motion.h"
#include "render/edit_officer_model.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/model_test_fixture.h"
#include "render/weapon_set.h"

namespace battle_model_testing {

using model_test_files::Bytes;
using model_test_files::Put;

// A motion set: count, sizes (flag bits added to each), padding to 16, the motions.
inline Bytes MotionSet(const std::vector<Bytes>& motions, std::uint32_t flagBits = 2) {
  Bytes b;
  Put(b, 0, static_cast<std::uint32_t>(motions.size()));
  for (std::size_t i = 0; i < motions.size(); ++i)
    Put(b, 4 + 4 * i, static_cast<std::uint32_t>(motions[i].size()) | flagBits);
  model_test_files::Align(b, 16);
  for (const Bytes& m : motions) b.insert(b.end(), m.begin(), m.end());
  return b;
}

// A channel clip whose frame count tells motions apart. Its one channel names a component the
// sampler skips, so it poses nothing but is not an empty motion.
inline Bytes Motion(std::uint32_t tag) {
  model_test_files::ChannelSpec skipped;
  skipped.component = 31;
  skipped.keyWords = 0;
  skipped.keyCount = 0;
  return model_test_files::WriteChannelClip(tag, {skipped});
}

// A well-formed channel clip without channels.
inline Bytes EmptyMotion(std::uint32_t tag) { return model_test_files::WriteChannelClip(tag, {}); }

// One action entry: flags, motion number, source byte.
inline void PutAction(Bytes& table, std::size_t i, std::uint8_t flags, std::int32_t number,
                      std::uint8_t source) {
  if (table.size() < 16 * (i + 1)) table.resize(16 * (i + 1));
  table[16 * i] = flags;
  Put(table, 16 * i + 4, number);
  table[16 * i + 15] = source;
}

// One flat 8 x 8 indexed image with one palette: a group file of one entry.
inline Bytes TextureGroup() {
  Bytes group(128 + 1024, 0x40);
  std::fill(group.begin(), group.begin() + 64, 0);
  group[12] = 1;   // images
  group[16] = 32;  // the header
  group[32] = group[34] = 8;
  group[41] = 8;    // bits per pixel
  group[42] = 1;    // first palette entry
  group[43] = 1;    // palettes
  group[44] = 64;   // texels
  group[48] = 128;  // palette
  return group;
}

// Builds and runs the queued reads as the stage's loading does.
inline HRESULT FinishQueuedReads() {
  BuildQueuedReadList();
  return WaitQueuedReads();
}

// A placement slot led by leader entry `slot` with the given types and class.
struct PlacedUnit {
  int leaderType;
  int soldierType;
  int leaderClass = 1;
};

class BattleModelTest : public model_test_files::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    ResetBattleState();
    ClearStandIns();
    RecordStandInCalls(true);
    g_ActivePlayerMask = 0;
    names_.clear();
    for (std::uint32_t i = 0; i < GetMediaFileCount(); ++i) names_.push_back(GetMediaFileName(i));
    table_.assign(kMediaFileCount, "none.bin");
    ClearModelRosters();
  }

  void TearDown() override {
    FreeStageModels();
    FreeWeaponModels();
    ShutdownWeaponSet();
    for (auto& m : g_PlayerEditOfficerModels) m = {};
    FreeMotionSetOf(&g_GenericModelType);
    ReleaseModelTextureList();
    MarkModelTextureBase();  // the empty list's: 0
    ResetQueuedReads();
    ForgetAllBattleMotionBlocks();
    ClearModelRosters();
    LoadGameTablesFromText("");
    LoadModelFileTables();
    LoadWeaponModelFileTable();
    FreePlacementBackups();
    ResetPlacement();
    SetScenarioUnitSection(nullptr, 0);
    units_.reset();
    ShutdownNameTables();
    g_ModelParams = nullptr;
    g_ModelParamCount = 0;
    g_VehicleModelRecords = {};
    g_ActivePlayerMask = 0;
    PublishAppView(nullptr);
    SetMediaFileTable(names_);
    InitMediaFileSizes();
    RecordStandInCalls(false);
    ResetBattleState();
    BeginCampaignRecord(8);
    ClearStandIns();
    ModelFixture::TearDown();
  }

  static void FreeMotionSetOf(ModelTypeRecord* record) {
    if (record->normalSet.data) {
      ForgetBattleMotionBlock(record->normalSet.data);
      FreeGameMemory(record->normalSet.data);
    }
    *record = {};
  }

  // A media file at `index` (written when Install runs).
  void File(std::uint32_t index, const Bytes& bytes) {
    table_[index] = "f" + std::to_string(index) + ".bin";
    files_.push_back({index, bytes});
  }

  void Install() {
    std::filesystem::create_directories(folder_ / "media");
    for (const auto& [index, bytes] : files_)
      std::ofstream(folder_ / ("media/" + table_[index]), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    SetMediaRoot(folder_.path());
    SetMediaFileTable(table_);
    InitMediaFileSizes();
  }

  void Tables(const std::string& text) {
    ASSERT_TRUE(LoadGameTablesFromText(text));
    platform::testing::CaptureDebugOutput();
    LoadModelFileTables();
    LoadWeaponModelFileTable();
    platform::testing::GetCapturedDebugOutput();
  }

  // Unit-type rows (at least 50) and both sides' placement (side 0 padded to its 7 reserved
  // slots with unused ones).
  void Units(const std::vector<UnitTypeRecord>& rows, const std::vector<PlacedUnit>& side0,
             const std::vector<PlacedUnit>& side1) {
    units_ = std::make_unique<unit_type_testing::TestUnitTypeTable>(rows);
    section_ = WriteSection({side0, side1});
    SetScenarioUnitSection(section_.data(), section_.size());
    ASSERT_TRUE(InitPlacement());
  }

  static Bytes WriteSection(const std::vector<PlacedUnit> (&sides)[2]) {
    placement_testing::Side lists[2];
    for (int s = 0; s < 2; ++s) {
      auto& [slots, leaders] = lists[s];
      for (std::size_t i = 0; i < sides[s].size(); ++i) {
        UnitPlacement u{};
        u.leaderSlot = static_cast<std::uint8_t>(i);
        slots.push_back(u);
        PlacementLeader l{};
        l.leaderType = static_cast<std::uint16_t>(sides[s][i].leaderType);
        l.soldierType = static_cast<std::uint16_t>(sides[s][i].soldierType);
        l.leaderClass = static_cast<std::uint8_t>(sides[s][i].leaderClass);
        leaders.push_back(l);
      }
      if (leaders.empty()) leaders.push_back({});
      while (s == 0 && slots.size() < 7) {
        UnitPlacement u{};
        u.leaderSlot = 255;
        slots.push_back(u);
      }
    }
    return placement_testing::SectionBytes(lists[0], lists[1]);
  }

  static std::vector<UnitTypeRecord> Rows(int n) { return unit_type_testing::PlainRows(n); }

  std::vector<std::uint8_t> OfficerRoster() const {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t* r = GetOfficerModelRoster(); *r != kOfficerRosterEnd; ++r)
      out.push_back(*r);
    return out;
  }

  platform::testing::TempFolder folder_;
  screen_testing::MediaRootScope root_;
  std::vector<std::string> names_, table_;
  std::vector<std::pair<std::uint32_t, Bytes>> files_;
  std::unique_ptr<unit_type_testing::TestUnitTypeTable> units_;
  Bytes section_;
};

}  // namespace battle_model_testing
