// The synthetic media set a whole run plays on, for the whole-run tests and the sample
// installation: a few unit types, the battle messages, and for every stage of the game's
// tables a small flat stage with its field grid, an event file and a scenario of two placed
// sides. Each scenario gives the battle one minute and ends it as a stage clear (end bit 2)
// once the enemy's first unit, its commander, is out. Files are handed to `write` by media index.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "battle/combat/stage/stage_files.h"
#include "battle/combat/stage/stage_test_files.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/event_test_files.h"
#include "battle/flow/events/stage_event_file.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/runner/scenario_file.h"
#include "battle/flow/runner/scenario_test_files.h"
#include "battle/units/field_grid.h"
#include "battle/units/field_grid_test_files.h"
#include "battle/units/placement_test_section.h"
#include "battle/units/unit_type_test_table.h"
#include "battle/units/unit_types.h"
#include "save/save_record.h"

namespace whole_run_media {

using Bytes = std::vector<std::uint8_t>;
using Writer = std::function<void(std::uint32_t index, const Bytes& bytes)>;

inline constexpr int kStages = 97;
inline constexpr int kMaps = 58;
inline constexpr std::uint32_t kUnitTypes = 50;
// The enemy's commander: side 1's first unit, placed a step before the player's unit.
inline constexpr int kCommanderSide = 1, kCommanderUnit = 0;
inline constexpr std::uint32_t kStageClearBit = 2;

// Start of the stage (condition 31): a one-minute limit (action 42). The commander out
// (condition 12, state 2): the battle ends with end bit 2 (action 44).
inline std::vector<scenario_testing::Entry> ScenarioEntries() {
  using scenario_testing::Act;
  using scenario_testing::Leaf;
  return {{1, {Leaf(31)}, {Act(42, {1})}},
          {1, {Leaf(12, {kCommanderSide, kCommanderUnit, 2, 1})}, {Act(44, {kStageClearBit})}}};
}

// Side 0 holds its seven reserved slots (the player's among them) and one unit more; side 1
// its commander and one unit.
inline Bytes PlacedSides() {
  placement_testing::Side s0, s1;
  for (int i = 0; i < 8; ++i) s0.Add(-1, 10 + i);
  s1.Add(-1, 20);
  s1.Add(-1, 21);
  s1.slots[0].x = static_cast<std::int16_t>(s0.slots[0].x + 2);
  s1.slots[0].z = s0.slots[0].z;
  return placement_testing::SectionBytes(s0, s1);
}

// One texture, a flat terrain of 10 x 5 cells, its two empty draw nodes and one material.
inline void WriteMapFiles(int map, const Writer& write) {
  write(StageTisFileOf(map), stage_testing::TextureSetFile({{0x10, 0, 0, 0}}));
  stage_testing::SectionFile sections;
  sections.Set(0, stage_testing::Terrain(10, 5).Build());
  sections.Set(1, Bytes(8, 0));
  sections.Set(2, stage_testing::Materials({0}));
  write(StageTisFileOf(map) + 1, sections.Build());
  // Open cells over the stage's corner in each of the map's layouts.
  std::vector<field_grid_testing::TestCell> cells;
  for (int cx = 0; cx < 4; ++cx)
    for (int cz = 0; cz < 4; ++cz) {
      field_grid_testing::TestCell c;
      c.cx = cx;
      c.cz = cz;
      cells.push_back(c);
    }
  const field_grid_testing::TestMap grid =
      field_grid_testing::PlainMap(cells, GetFieldLayoutVariantMask(map));
  write(kFieldGridFileFirst + 3 * static_cast<std::uint32_t>(map),
        field_grid_testing::GridFileImage(grid));
  write(kFieldLayoutsFileFirst + 3 * static_cast<std::uint32_t>(map),
        field_grid_testing::LayoutsFileImage(grid));
}

inline void WriteMediaSet(const Writer& write) {
  write(kUnitDataFileIndex,
        unit_type_testing::UnitDataImage(unit_type_testing::PlainRows(kUnitTypes), kUnitTypes));
  message_testing::SystemMessages messages;
  messages.situations = {"Sample battle", "The enemy commander is down"};
  write(kSystemMessageFileId, message_testing::SystemMessageFile(messages));
  bool mapWritten[kMaps] = {};
  const Bytes scenario =
      scenario_testing::ScenarioFileBytes(ScenarioEntries(), PlacedSides());
  for (int stage = 0; stage < kStages; ++stage) {
    const int map = FindBattleOfStage(stage);
    if (map < 0 || map >= kMaps) continue;
    if (!mapWritten[map]) WriteMapFiles(map, write);
    mapWritten[map] = true;
    write(kScenarioFileFirst + static_cast<std::uint32_t>(stage), scenario);
    // An event file whose two parts hold one empty command list each.
    event_testing::Part part;
    part.lists = {event_testing::List({event_testing::End()})};
    if (stage < kStagesWithEvents)
      write(kStageEventFileFirstId + static_cast<std::uint32_t>(stage),
            event_testing::EventFile(part, part));
  }
}

}  // namespace whole_run_media
