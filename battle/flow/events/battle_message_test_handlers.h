// Test composers and display handlers in place of the real ones while the object lives:
// composer 0 writes `codes` display codes of display kind 0 (their unit-A byte numbers them),
// composer 1 writes nothing, and display kind 0 records the codes it is stepped with. The
// ring and the handlers are put back afterwards.
#pragma once
#include <algorithm>
#include <iterator>
#include <vector>

#include "battle/flow/events/battle_messages.h"

namespace message_testing {

class MessageHandlerScope {
 public:
  explicit MessageHandlerScope(int codes = 2) {
    std::copy(std::begin(g_BattleMessageHandlers), std::end(g_BattleMessageHandlers), saved_);
    Codes() = codes;
    Shown().clear();
    Composed() = 0;
    g_BattleMessageHandlers[0] = [](std::uint32_t) {
      ++Composed();
      for (int n = 0; n < Codes(); ++n) AppendDisplayCode(static_cast<std::uint32_t>(n) << 16);
      return Codes();
    };
    g_BattleMessageHandlers[1] = [](std::uint32_t) { return 0; };
    g_BattleMessageHandlers[kComposerKinds] = [](std::uint32_t code) {
      Shown().push_back(code);
      return 0;
    };
  }
  ~MessageHandlerScope() {
    std::copy(std::begin(saved_), std::end(saved_), g_BattleMessageHandlers);
    ShutdownBattleMessages();
  }
  MessageHandlerScope(const MessageHandlerScope&) = delete;
  MessageHandlerScope& operator=(const MessageHandlerScope&) = delete;

  static int& Codes() {
    static int n;
    return n;
  }
  static int& Composed() {
    static int n;
    return n;
  }
  static std::vector<std::uint32_t>& Shown() {
    static std::vector<std::uint32_t> v;
    return v;
  }

 private:
  BattleMessageHandler saved_[kComposerKinds + kDisplayKinds];
};

}  // namespace message_testing
