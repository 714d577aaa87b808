// The stage events' test fixture: a battle with one player unit and a loaded event file of the
// test's parts, the screen fades recorded, the sound system faked and everything put back.
#pragma once
#include <gtest/gtest.h>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/events/stage_events.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_commands.h"
#include "battle/flow/events/event_test_files.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_sound.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/stage/event_key_tracks.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "effects/core/screen_fade.h"
#include "platform/testing/debug_output_capture.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "save/save_options.h"

namespace event_testing {

inline constexpr int kStage = 3;
// The bit of g_InputPressed that CheckStageEventSkip tests in a one-player battle.
inline constexpr std::uint32_t kPause = 0x10;

// Static because the fade hook is a lambda without captures and cannot reach the fixture. Each
// entry reads "op direction frames colour".
inline std::vector<std::string>& Fades() {
  static std::vector<std::string> fades;
  return fades;
}

// Marker commands: a vibration of `n` ticks (command 21) runs once per player and is counted
// by its duration.
inline std::vector<int>& Marks() {
  static std::vector<int> marks;
  return marks;
}
// Give each marker its own n, so that Marked(n) tells which commands ran and how often.
inline Bytes Marker(std::uint16_t n) { return Command(21, {n, 0, 1}); }
inline int Marked(int n) { return static_cast<int>(std::count(Marks().begin(), Marks().end(), n)); }

// Usage is Load, then Request, then Tick until Running turns false. A fatal failure in SetUp skips
// the test body, but TearDown still runs and restores the globals.
class StageEventFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetBattleState();
    RecordStandInCalls(true);
    ClearStandIns();
    SetBattleModeKind(4);
    SetCurrentStageId(kStage);
    // With no list marked as always playing, the skip option skips any part A list a test
    // requests.
    SetCurrentMapId(1);  // always-play mask 0
    g_InputPressed = 0;
    g_ActivePlayerMask = 1;
    placement_testing::Side s0, s1;
    for (int i = 0; i < 7; ++i) s0.Add(-1, 10 + i);
    s1.Add(-1, 20);
    ASSERT_TRUE(section_.Install(s0, s1));
    // DoRequestStageEvent refuses a request when a player has no unit.
    SetPlayerUnit(0, GetUnitRecord(0, 0));
    Fades().clear();
    g_ScreenFadeHook = [](const char* op, int direction, int frames, int colour) {
      Fades().push_back(std::string(op) + " " + std::to_string(direction) + " " +
                        std::to_string(frames) + " " + std::to_string(colour));
    };
    // Events overwrite the lights and the fog of view 4, so their values are kept here for
    // TearDown.
    for (int i = 0; i < 3; ++i) {
      GetLightDirection(i, &lightDirection_[i]);
      GetLightColour(i, &lightColour_[i]);
    }
    fogNear_ = GetViewFogNear(4);
    fogFar_ = GetViewFogFar(4);
    Marks().clear();
    SetEventRumbleSink([](int, int, int, int duration) { Marks().push_back(duration); });
  }
  void TearDown() override {
    // The sink and the hook come off before the resets, so nothing those do is recorded.
    SetEventRumbleSink(nullptr);
    Marks().clear();
    g_ScreenFadeHook = nullptr;
    ResetBattleState();
    UseEventCharacterTable(false);
    SelectEventVehicleTable(false);
    InitVehicles();
    SetPlayerUnit(0, nullptr);
    ResetUnitsBattleState();  // the battle's own character table again
    g_ActivePlayerMask = 0;
    g_InputPressed = 0;
    SetEventSkipOption(0);
    ClearEventAreaRequest();
    for (int i = 0; i < 3; ++i) {
      SetLightDirection(i, lightDirection_[i]);
      const Vec4& c = lightColour_[i];
      // Reading a light colour gives 1/256 of the value that setting it takes, so a saved 0.5 must
      // go back as 128.
      SetLightColour(i, Vec4{c.x * 256, c.y * 256, c.z * 256, 0});
    }
    SetViewFogNear(4, fogNear_);
    SetViewFogFar(4, fogFar_);
    ShutdownBattleMessages();
    ClearStandIns();
    RecordStandInCalls(false);
  }

  // Writes the stage's event file and loads it as the stage start does.
  void Load(const Part& a, const Part& b = Part{}) {
    Part withTracks = a;
    // A part without camera tracks gets one here, because ApplyEventCameraTrack turns an event
    // with no track into a skipped one.
    if (withTracks.cameraTracks.empty())
      withTracks.cameraTracks = {Track(100, {Constant(kKeyEyeX, 7), Constant(kKeyFov, 0.5f)})};
    Part bWith = b;
    // Part B falls back to part A's tracks, including the default just added, so events 0 to 2
    // have a camera as well.
    if (bWith.cameraTracks.empty()) bWith.cameraTracks = withTracks.cameraTracks;
    media_.WriteEventFile(kStage, EventFile(withTracks, bWith));
    platform::testing::CaptureDebugOutput();  // the players' missing motion files
    LoadEventScript();
    platform::testing::GetCapturedDebugOutput();
    ASSERT_TRUE(IsStageEventFileLoaded());
  }
  static void Request(int event, int fade, bool withCamera = true) {
    // The first speaker is unit 0 of side 0, the second unit 0 of side 1, both with mount value
    // 15, which GetMountClass maps to 0.
    const std::uint8_t r[8] = {static_cast<std::uint8_t>(event), 0, 15, 1, 0, 15, 4, 5};
    const int before = GetStageEventQueue().count;
    RequestStageEvent(r, fade);
    // Starting an event resets its state, so the track can only be chosen afterwards. The two
    // counts show that this request started an event; one that was queued, refused or skipped
    // outright gets no track here.
    if (withCamera && before == 0 && GetStageEventQueue().count == 1) SetEventCameraTrack(0);
  }
  // One battle tick of the event scene: the event, then the flags and the screen fade.
  static void Tick() {
    UpdateStageEvent();
    // Flags that the event asks for in the Next words take effect within this same Tick. The fade
    // steps last, so the event sees its new state on the following Tick.
    ApplyPendingBattleFlags();
    StepScreenFade();
  }
  static int NotedPrefix(const std::string& prefix) {
    int n = 0;
    // rfind from position 0 can only match at the start, which makes it a prefix test.
    for (const std::string& c : StandInCalls()) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  static int Noted(const std::string& call) {
    const auto& c = StandInCalls();
    return static_cast<int>(std::count(c.begin(), c.end(), call));
  }
  // The count includes the running event, so this stays true while requests wait behind it.
  static bool Running() { return GetStageEventQueue().count > 0; }

  EventMedia media_;
  placement_testing::Section section_;
  scenario_testing::FakeSoundScope sound_;
  Vec4 lightDirection_[3], lightColour_[3];
  float fogNear_ = 0, fogFar_ = 0;
};

}  // namespace event_testing
