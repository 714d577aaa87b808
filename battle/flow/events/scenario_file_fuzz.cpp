// libFuzzer target: a scenario file as it comes from the media. Its first word (which the game
// never reads) becomes the scenario flags, so that the flag conditions of the trees take both
// values. The file is loaded, reset and start-evaluated, runs 60 ticks of the condition and
// queue passes, then its suspend block is saved and restored, and the first 584 bytes of the
// input are restored as a suspend block from save data, with a few more ticks after each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/state/battle_session.h"

namespace {

void Ticks(int n) {
  for (int t = 0; t < n; ++t) UpdateScenarioEvents();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  if (!LoadScenarioFileFromMemory(data, size, 0)) return 0;
  ResetScenarioRuntime();
  std::uint32_t flags = 0;
  std::memcpy(&flags, data, 4);
  for (int bit = 0; bit < 32; ++bit)
    if ((flags >> bit) & 1) SetScenarioFlag(bit);
  RunScenarioStartEntries();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  Ticks(60);

  static std::uint8_t block[kScenarioBlockBytes];
  SaveScenarioRuntime(block);
  ResetScenarioRuntime();
  RestoreScenarioRuntime(block);
  Ticks(5);

  std::memset(block, 0, sizeof block);
  std::memcpy(block, data, std::min(size, sizeof block));
  ResetScenarioRuntime();
  RestoreScenarioRuntime(block);
  Ticks(5);

  FreeScenarioFile();
  ResetScenarioRuntime();
  g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  return 0;
}
