// The synthetic media set a whole run plays on, for the whole-run tests and the sample
// installation: the synthetic stage's files for every stage on a map of the game's tables
// (unit types, a small flat stage with its field grid, a scenario of two placed sides), an
// event file per stage with its result region over the field, and the battle messages. Each
// scenario gives the battle a time limit and ends it as a stage clear (end bit 2) once the
// enemy's first unit, its commander, is out; on the story and free stages he holds his post
// straight ahead of the player's officer (StageShape::commanderAhead) and the limit is the
// caller's, one minute elsewhere. The versus stages (89..92) seat the two players facing each
// other, player 2 in side 1's first slot: his fall is player 1's win (end bit 2).
// Files are handed to `write` by media index.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/event_test_files.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/runner/testing/synthetic_stage_media.h"
#include "battle/stage/stage_event_file.h"
#include "save/save_record.h"
#include "ui/versus_select.h"

namespace whole_run_media {

using Bytes = std::vector<std::uint8_t>;
using Writer = std::function<void(std::uint32_t index, const Bytes& bytes)>;

inline constexpr int kStages = 97;
// The enemy's commander: side 1's first unit.
inline constexpr int kCommanderSide = 1, kCommanderUnit = 0;
inline constexpr std::uint16_t kStageClearBit = 2;

// Start of the stage (condition 31): a limit of `minutes` (action 42). The commander out
// (condition 12, state 2): the battle ends with end bit 2 (action 44). Once the start has run
// (condition 1 on entry 0), in the battle's first tick: the opening event (action 5: event list
// 0 of the stage's event file with the player's unit, no wipe out), whose end wipes the battle
// in; the battle's screen is faded until then.
inline std::vector<scenario_testing::Entry> ScenarioEntries(int minutes = 1) {
  using scenario_testing::Act;
  using scenario_testing::Leaf;
  return {{1, {Leaf(31)}, {Act(42, {static_cast<std::uint16_t>(minutes)})}},
          {1, {Leaf(12, {kCommanderSide, kCommanderUnit, 2, 1})}, {Act(44, {kStageClearBit})}},
          {1, {Leaf(1, {0, 1})}, {Act(5, {0, 2, 0})}}};
}

// False when a stage's files could not be made. The story and free stages give their battles
// `battleMinutes`.
inline bool WriteMediaSet(const Writer& write, int battleMinutes = 1) {
  std::set<std::uint32_t> written;
  const synthetic_stage::MediaFileSink once = [&](std::uint32_t index, const Bytes& bytes) {
    if (written.insert(index).second) write(index, bytes);
    return true;
  };
  for (int stage = 0; stage < kStages; ++stage) {
    if (FindBattleOfStage(stage) == kNoBattle) continue;
    synthetic_stage::StageShape shape;
    shape.stage = stage;
    shape.versus = stage >= kFirstVersusStage && stage < kFirstVersusStage + 4;
    // The story and free stages lie below the versus and challenge stages.
    shape.commanderAhead = stage < kFirstVersusStage;
    const int minutes = shape.commanderAhead ? battleMinutes : 1;
    if (!synthetic_stage::WriteStageMedia(once, ScenarioEntries(minutes), shape)) return false;
    // An event file whose part A holds the opening event and the field's result region, where
    // a victor stands for his pose, and part B the system events (a duel's challenge, a story
    // officer's fall, an officer's fall); each command list empty, so the event ends as it
    // starts, between the wipes.
    const Bytes empty = event_testing::List({event_testing::End()});
    event_testing::Part partA, partB;
    partA.lists = {empty};
    partA.regions = {synthetic_stage::ResultPoseRegion(shape)};
    partB.lists = {empty, empty, empty};
    if (stage < kStagesWithEvents)
      write(kStageEventFileFirstId + static_cast<std::uint32_t>(stage),
            event_testing::EventFile(partA, partB));
  }
  message_testing::SystemMessages messages;
  // Each text opens with its chime and window kind digits.
  messages.situations = {"00Sample battle", "00The enemy commander is down"};
  write(kSystemMessageFileId, message_testing::SystemMessageFile(messages));
  return true;
}

}  // namespace whole_run_media
