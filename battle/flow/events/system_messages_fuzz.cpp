// libFuzzer target: a SYSMES.BIN image as it comes from the media. The first 32 bytes are the
// two sides' voice-set lists (16 each, 255 ends a list), the rest the file: its sizes are
// measured, the battle's block is built, every reader asks for texts in and out of range, and
// the input's first 272 bytes are restored as the messages' suspend fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "core/game_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heaps = CreateGameHeaps() == S_OK;
  if (!heaps || size < 32) return 0;
  ResetScenarioRuntime();
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < kVoiceSetsPerSide; ++i) SetVoiceSetEntry(side, i, data[16 * side + i]);
  const std::uint8_t* file = data + 32;
  const std::size_t bytes = size - 32;
  LoadSystemMessagesFromImage(file, bytes);
  ResetBattleMessagesFromImage(file, bytes);

  char out[kBattleMessageTextBytes];
  for (int n = -1; n < 70; ++n) {
    GetSituationText(out, n, n & 1);
    GetGenericLine(out, n);
    GetBodyguardLine(out, n & 3, n);
    for (int k = 0; k < 3; ++k) {
      const int speaker = data[(n + k + 64) % 32];
      const int addressee = k == 0 ? kNoAddressee : data[(n + 3 * k) % 32];
      GetOfficerLine(out, speaker, n, addressee);
      GetAllyLineToPlayer(out, speaker, n, addressee);
      GetEnemyLine(out, speaker, n, addressee);
    }
  }

  static std::uint8_t record[kSuspendMessagesEnd];
  std::memset(record, 0, sizeof record);
  std::memcpy(record + kSuspendDisplayListAt, file,
              std::min(bytes, kSuspendMessagesEnd - kSuspendDisplayListAt));
  RestoreBattleMessages(record);
  SaveBattleMessages(record);
  RegisterSystemMessage(0);

  ShutdownBattleMessages();
  ResetScenarioRuntime();
  return 0;
}
