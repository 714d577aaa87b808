// The scenario tests' fixture: a program loaded from entries, the fake sound system, the stand-in
// record on, and every global the program touches put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/bgm_requests.h"
#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/scenario_actions.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/flow/events/scenario_test_sound.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "core/stand_in_calls.h"
#include "effects/core/screen_fade.h"

namespace scenario_testing {

// Test bodies call Load, step the program and then read what ran. The members are built before
// SetUp and destroyed after TearDown, so the fake sound is in place through both.
class ScenarioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBattleState();
    RecordStandInCalls(true);
    ClearStandIns();
    Ran().clear();
    SetScenarioActionTap(Tap);
    InitBattleMessageWindow(0);
  }
  void TearDown() override {
    FreeScenarioFile();
    ResetBattleState();
    InitBattleMessageWindow(0);
    ClearStandIns();
    RecordStandInCalls(false);
    SetScenarioActionTap(nullptr);
    Ran().clear();
  }
  void Load(const std::vector<Entry>& entries, const Bytes& units = {}) {
    file_ = ScenarioFileBytes(entries, units);
    // A failed ASSERT leaves only Load, and the test body goes on. The clears below drop whatever
    // the load and the reset recorded.
    ASSERT_TRUE(LoadScenarioFileFromMemory(file_.data(), file_.size(), 5));
    ResetScenarioRuntime();
    ClearStandIns();
    Ran().clear();
  }
  // The actions run since the last call, as "opcode op0".
  std::vector<std::string> TakeActions() {
    std::vector<std::string> out;
    out.swap(Ran());
    ClearStandIns();
    return out;
  }
  static std::vector<std::string>& Ran() {
    static std::vector<std::string> ran;
    return ran;
  }
  // A plain function with no fixture object, hence the static list. Opcode 4 with first operand 12
  // becomes "4 12".
  static void Tap(int opcode, const std::uint16_t* ops) {
    Ran().push_back(std::to_string(opcode) + " " + std::to_string(ops[0]));
  }
  bool Called(const std::string& call) {
    for (const std::string& c : StandInCalls())
      if (c == call) return true;
    return false;
  }

  // Holds the loaded bytes until after TearDown has freed the scenario file.
  Bytes file_;
  FakeSoundScope sound_;
};

}  // namespace scenario_testing
