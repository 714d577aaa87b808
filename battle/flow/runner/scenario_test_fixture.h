// The scenario tests' fixture: a program loaded from entries, the fake sound system, the stand-in
// record on, and every global the program touches put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/bgm_requests.h"
#include "battle/flow/hud/battle_log.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/scenario_file.h"
#include "battle/flow/runner/scenario_program.h"
#include "battle/flow/runner/scenario_test_files.h"
#include "battle/flow/runner/scenario_test_sound.h"
#include "core/stand_in_calls.h"
#include "effects/core/screen_fade.h"

namespace scenario_testing {

class ScenarioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordStandInCalls(true);
    ClearStandIns();
    ResetBattleSession();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    SetEventBgmFlag(0);
    InitBattleMessageWindow(0);
  }
  void TearDown() override {
    FreeScenarioFile();
    ResetScenarioRuntime();
    ResetBattleSession();
    ResetBattleLog();
    ResetScreenFade();
    InitBattleMessageWindow(0);
    SetEventBgmFlag(0);
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    ClearStandIns();
    RecordStandInCalls(false);
  }
  // ASSERT_TRUE returns from this helper alone: after a failed load the test's body runs on,
  // without the runtime reset and with the old record.
  void Load(const std::vector<Entry>& entries, const Bytes& units = {}) {
    // Held in a member so that the buffer given to the loader outlives this call.
    file_ = ScenarioFileBytes(entries, units);
    ASSERT_TRUE(LoadScenarioFileFromMemory(file_.data(), file_.size(), 5));
    ResetScenarioRuntime();
    ClearStandIns();
  }
  // The actions run since the last call, as "opcode op0".
  std::vector<std::string> TakeActions() {
    std::vector<std::string> out;
    for (const std::string& c : StandInCalls())
      if (c.rfind("ScenarioAction ", 0) == 0) {
        // The prefix is 15 characters long. From "ScenarioAction 12 3 7" rest is "12 3 7", its
        // second space is at 4, and "12 3" is kept. With fewer than two spaces the search finds
        // nothing and the whole rest is kept.
        const std::string rest = c.substr(15);
        out.push_back(rest.substr(0, rest.find(' ', rest.find(' ') + 1)));
      }
    // Empties the whole record, not just the actions, so ask Called about earlier calls before
    // taking the actions.
    ClearStandIns();
    return out;
  }
  bool Called(const std::string& call) {
    for (const std::string& c : StandInCalls())
      if (c == call) return true;
    return false;
  }

  Bytes file_;
  FakeSoundScope sound_;
};

}  // namespace scenario_testing
