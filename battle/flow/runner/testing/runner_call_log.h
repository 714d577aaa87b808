// Tests only: the runner's tables with every entry replaced by a recorder. Each call is noted
// with its whole-number arguments ("DrawProjectiles 1 0", "RunPreBattleScreen 0"), the test's
// hand runs, and the call answers the next value the test queued under the entry's name (0,
// false or null once none is left), unless the test lets the real function run.
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "battle/flow/runner/runner_calls.h"

namespace runner_testing {

using Calls = std::vector<std::string>;

struct CallLog {
  Calls calls;
  std::map<std::string, std::deque<long long>> answers;
  // Given an entry's name, whether its real function runs after the note (none by default).
  std::function<bool(const std::string& name)> real;
  // Runs on every call as it is noted.
  std::function<void(const std::string& call)> onCall;

  int Count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
  bool Has(const std::string& call) const { return Count(call) > 0; }
  // The calls after the first `call` (none when it was not made).
  Calls After(const std::string& call) const {
    auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? Calls{} : Calls(it + 1, calls.end());
  }
  // Whether `wanted` were made in this order (others may come between).
  bool InOrder(const Calls& wanted) const {
    auto at = calls.begin();
    for (const std::string& c : wanted) {
      at = std::find(at, calls.end(), c);
      if (at == calls.end()) return false;
      ++at;
    }
    return true;
  }
};

inline CallLog g_callLog;
// Its calls, as most tests read them.
inline Calls& g_log = g_callLog.calls;

// The real functions of these names run; the others are only noted.
inline std::function<bool(const std::string&)> RealOnes(std::set<std::string> names) {
  return [names = std::move(names)](const std::string& name) { return names.count(name) > 0; };
}
// Every real function runs except those of these names.
inline std::function<bool(const std::string&)> AllBut(std::set<std::string> names) {
  return [names = std::move(names)](const std::string& name) { return names.count(name) == 0; };
}

template <class Table>
const Table& RealTable() {
  if constexpr (std::is_same_v<Table, BattleRunnerCalls>)
    return kRealBattleRunnerCalls;
  else
    return kRealModeRunnerCalls;
}

template <class R>
R Answer(const std::string& name) {
  long long value = 0;
  if (auto it = g_callLog.answers.find(name);
      it != g_callLog.answers.end() && !it->second.empty()) {
    value = it->second.front();
    it->second.pop_front();
  }
  if constexpr (std::is_pointer_v<R>)
    return nullptr;
  else if constexpr (std::is_same_v<R, bool>)
    return value != 0;
  else
    return static_cast<R>(value);
}

template <CallName Name, auto Field>
struct Recorder;
template <CallName Name, class Table, class R, class... A, R (*Table::*Field)(A...)>
struct Recorder<Name, Field> {
  static R Call(A... arguments) {
    const std::string call = DescribeCall(Name.text, arguments...);
    g_callLog.calls.push_back(call);
    if (g_callLog.onCall) g_callLog.onCall(call);
    if (g_callLog.real && g_callLog.real(Name.text))
      return (RealTable<Table>().*Field)(arguments...);
    if constexpr (!std::is_void_v<R>) return Answer<R>(Name.text);
  }
};

// Both tables record into an empty log while the scope lives; the real functions come back
// at its end.
class RecordedRunnerCalls {
 public:
  RecordedRunnerCalls() {
    g_callLog = CallLog{};
#define VL3_RECORD_BATTLE_CALL(field, function, type) \
  g_BattleRunnerCalls.field = &Recorder<#function, &BattleRunnerCalls::field>::Call;
#define VL3_RECORD_MODE_CALL(field, function, type) \
  g_ModeRunnerCalls.field = &Recorder<#function, &ModeRunnerCalls::field>::Call;
    VL3_BATTLE_RUNNER_CALLS(VL3_RECORD_BATTLE_CALL)
    VL3_MODE_RUNNER_CALLS(VL3_RECORD_MODE_CALL)
#undef VL3_RECORD_BATTLE_CALL
#undef VL3_RECORD_MODE_CALL
  }
  ~RecordedRunnerCalls() {
    ResetRunnerCalls();
    g_callLog = CallLog{};
  }
  RecordedRunnerCalls(const RecordedRunnerCalls&) = delete;
  RecordedRunnerCalls& operator=(const RecordedRunnerCalls&) = delete;

  CallLog& log() { return g_callLog; }
};

}  // namespace runner_testing
