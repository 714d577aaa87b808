// libFuzzer target: one message text as it comes from a file. The first two bytes are the
// sides' kingdoms (the kingdom escape's colours); the rest, up to a NUL, is parsed quiet and
// not quiet into the 92-byte output, which must stay a NUL-terminated string inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/state/battle_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  SetSideKingdom(0, data[0] % 8);
  SetSideKingdom(1, data[1] % 8);
  std::vector<char> text(data + 2, data + size);
  text.push_back('\0');
  char out[kBattleMessageTextBytes];
  for (bool quiet : {true, false}) {
    ParseBattleMessageText(out, text.data(), quiet);
    if (!std::memchr(out, 0, sizeof out)) std::abort();
  }
  ResetScenarioRuntime();
  ResetBattleSession();
  return 0;
}
