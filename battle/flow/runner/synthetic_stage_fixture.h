// Tests only: a synthetic stage run through the real subsystems. A temporary media root holds
// the files the test writes (by media index, through a file table of its own), the drawing
// device is a state device, the battle timer is a fake one the test drives, and every global
// the run touches is put back when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_sound.h"
#include "battle/flow/hud/loading_screen_thread.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/flow/runner/session_start.h"
#include "battle/flow/runner/testing/synthetic_stage_media.h"
#include "battle/stage/stage_files.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"
#include "battle/units/field_grid.h"
#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/stand_in_calls.h"
#include "core/testing/media_root_scope.h"
#include "platform/d3d9/caps.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/temp_folder.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "save/save_record.h"

namespace synthetic_stage {

inline constexpr int kNoSlotOfficer = 46;
inline constexpr std::uint32_t kMediaFiles = 4096;

// The fake battle timer: each call hands out `ticksPerCall` ticks; past `quitAfter` ticks it
// sets the quit flag so that a run always ends.
struct FakeTimer {
  int ticksPerCall = 1;
  int quitAfter = 600;
  int handedOut = 0;
  int calls = 0;
  int restarts = 0;
};
inline FakeTimer g_timer;

class SyntheticStageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    for (std::uint32_t i = 0; i < GetMediaFileCount(); ++i) savedNames_.push_back(GetMediaFileName(i));
    SetMediaFileTable(PlainMediaFileTable(kMediaFiles));
    SetMediaRoot(folder_.path());
    std::filesystem::create_directories(folder_.path() + "/media");

    device_ = draw_testing::CreateCallLogDevice(&d3d_);
    ASSERT_NE(device_, nullptr);
    SetGlobalDevice(device_);

    g_timer = FakeTimer{};
    g_BattleRunnerCalls.updateBattleTickTimer = [] {
      ++g_timer.calls;
      if (g_timer.handedOut >= g_timer.quitAfter) g_BattleFlags |= BATTLE_QUIT;
      g_timer.handedOut += g_timer.ticksPerCall;
      return g_timer.ticksPerCall;
    };
    g_BattleRunnerCalls.restartBattleTickTimer = [] { ++g_timer.restarts; };
    PublishAppView(&view_);

    ClearStandIns();
    ResetBattleState();
    g_ActivePlayerMask = 1;
    savedStage_ = GetSelectedStage();
    savedPanelCounter_ = GetLoadingPanelCounter();
    for (int p = 0; p < 2; ++p)
      savedSlots_[p][0] = GetPlayerSlotOfficer(p), savedSlots_[p][1] = GetPlayerSlotCostume(p);
    // Player 1 plays officer 0 in costume 0; no player 2.
    SetPlayerSlot(0, 0, 0);
    SetPlayerSlot(1, kNoSlotOfficer, 0);
  }
  void TearDown() override {
    SetSelectedStage(savedStage_);
    SetLoadingPanelCounter(savedPanelCounter_);  // the loading screen's thread moved it
    for (int p = 0; p < 2; ++p) SetPlayerSlot(p, savedSlots_[p][0], savedSlots_[p][1]);
    EndBattleSession();  // what a begun session holds on the game heap, its messages' text too
    FreeFieldGrid();     // a stage that failed to load is never released
    FreePlacementBackups();
    ResetPlacement();
    SetScenarioUnitSection(nullptr, 0);
    FreeUnitTypeTable();
    FreeModelParams();
    FreeStageData();
    SetBattleResumePending(false);
    ResetBattleState();
    ClearStandIns();
    ResetRunnerCalls();
    PublishAppView(nullptr);
    SetGlobalDevice(nullptr);
    if (device_) {
      device_->SetTexture(0, nullptr);
      device_->SetTexture(1, nullptr);
      device_->Release();
    }
    if (d3d_) d3d_->Release();
    platform::d3d9::ResetStateAdapterConfig();
    SetMediaFileTable(savedNames_);
    InitMediaFileSizes();
    ShutdownGameTables();
    ReadModelFileTables();
  }

  static void ReadModelFileTables() {
    platform::testing::CaptureDebugOutput();  // the tables' notes on what they miss
    LoadModelFileTables();
    platform::testing::GetCapturedDebugOutput();
  }

  // Writes media file `index` under the temporary root.
  void WriteMediaFile(std::uint32_t index, const Bytes& bytes) {
    ASSERT_TRUE(WritePlainMediaFile(folder_.path(), index, bytes)) << index;
  }

  // The synthetic stage's media (see synthetic_stage_media.h), then what the application
  // loads once at start-up: the game tables, with the fighters' rows, the model parameter rows
  // and the unit types.
  void WriteMedia(const std::vector<scenario_testing::Entry>& entries, const StageShape& shape = {}) {
    ASSERT_TRUE(WriteStageMediaFiles(folder_.path(), entries, shape));
    InitMediaFileSizes();
    ASSERT_TRUE(InitGameTables());
    ReadModelFileTables();
    LoadModelParams();
    LoadUnitTypeTable();
  }

  // A free battle on the synthetic stage, as the mode runners start one.
  void BeginBattle() {
    SetSelectedStage(kStage);
    BeginBattleSession(5);
  }

  platform::testing::TempFolder folder_;
  screen_testing::MediaRootScope rootScope_;
  std::vector<std::string> savedNames_;
  int savedStage_ = 0;
  int savedPanelCounter_ = 0;
  int savedSlots_[2][2] = {};
  IDirect3D9* d3d_ = nullptr;
  draw_testing::CallLogDevice* device_ = nullptr;
  AppView view_;
  scenario_testing::FakeSoundScope sound_;
};

}  // namespace synthetic_stage
