// libFuzzer target: an event file and an event motion file as they come from the media. Byte 0
// chooses the battle (bit 0 split screen, bit 1 event skip option, bit 2 demo, bits 3..7 the
// map), bytes 1..2 the motion file's length, then the motion file, then the event file. The
// file is loaded, both players take the motion file, events are requested from the input's
// first bytes, 300 event ticks run with the pause and accept buttons taken from the input,
// and everything is released.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_motion_sets.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "save/save_options.h"

namespace {

std::uint8_t* Copy(const std::uint8_t* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(AllocGameMemory(64, size ? size : 1));
  if (p && size) std::memcpy(p, data, size);
  return p;
}

bool Setup() {
  if (CreateGameHeaps() != S_OK) return false;
  static placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 10 + i);
  s1.Add(-1, 20);
  static std::vector<std::uint8_t> section = placement_testing::SectionBytes(s0, s1);
  SetScenarioUnitSection(section.data(), section.size());
  return InitPlacement();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 3) return 0;
  const std::size_t motionBytes = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
  const std::uint8_t* motion = data + 3;
  const std::uint8_t* file = motion + motionBytes;
  const std::size_t fileBytes = size - 3 - motionBytes;

  ResetBattleState();
  SetBattleModeKind(4);
  SetCurrentStageId(3);
  SetCurrentMapId(data[0] >> 3);
  g_BattleFlags = (data[0] & 1 ? BATTLE_SPLIT_SCREEN : 0) | (data[0] & 4 ? BATTLE_DEMO : 0);
  SetEventSkipOption(data[0] & 2 ? 1 : 0);
  g_ActivePlayerMask = data[0] & 1 ? 3 : 1;
  GetPlayerBattleRecord(1).unitIndex = 1;
  GetPlayerBattleRecord(0).eventMotionSet = static_cast<std::uint8_t>(data[0] % 48);
  GetPlayerBattleRecord(1).eventMotionSet = static_cast<std::uint8_t>(data[2] % 48);
  SetPlayerUnit(0, GetUnitRecord(0, 0));
  SetPlayerUnit(1, GetUnitRecord(0, 1));

  if (LoadEventScriptFromImage(Copy(file, fileBytes), fileBytes)) {
    for (int p = 0; p < 2; ++p) AdoptPlayerEventMotion(p, Copy(motion, motionBytes), motionBytes);
    for (std::size_t i = 0; i < 6 && i < size; ++i) {
      const std::uint8_t r[8] = {
          static_cast<std::uint8_t>(data[i] % 12), 0, data[size - 1 - i], 1, 0, data[i], 3, 4};
      RequestStageEvent(r, static_cast<int>(i & 1));
      if (i == 0) SetEventCameraTrack(data[size / 2] % 4);
    }
    SetEventLightTrack(data[size / 3] % 3);
    ChooseSpeakerFaces(0, data[0] % 33);
    StartTalkFaces(data[1] % 33, GetEventMessageFaces(data[2] & 1, data[0] % 5));
    for (int t = 0; t < 300; ++t) {
      const std::uint8_t b = data[(t * 7) % size];
      g_InputPressed = (b & 0x80) ? 0x10 : (b & 0x40) ? 0x200 : 0;
      UpdateStageEvent();
      UpdateTalkFaces();
      ApplyPendingBattleFlags();
      StepScreenFade();
      if (t == 100) SetEventCameraTrack(b % 3);
    }
    Vec4 origin{};
    float yaw = 0;
    FindResultPoseSpot(static_cast<float>(data[0]) * 100, static_cast<float>(data[1]) * 100,
                       &origin, &yaw);
    for (int k = 0; k < 4; ++k) FindEventKeyedCaption(k & 1, data[k % size]);
  }
  g_InputPressed = 0;
  UseEventCharacterTable(false);
  ReleaseEventScript();
  ResetStageEvents();
  SetPlayerUnit(0, nullptr);
  SetPlayerUnit(1, nullptr);
  return 0;
}
