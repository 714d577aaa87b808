/*
 * Checks the message log through its public calls: ring order and overflow, the one-time speaker,
 * text rebuilt by message kind, and the save block. Each test starts and ends with the same reset,
 * because the log and the message tables are process-wide state. Entries mostly use side 2, so
 * leader names come out empty and no unit placement has to be set up.
 */
#include "battle/flow/events/battle_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "core/game_memory.h"
#include "platform/testing/debug_output_capture.h"

namespace {

class BattleLogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    Reset();
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    ShutdownBattleMessages();
    FreeScenarioFile();
    ResetBattleState();
    // Cleared on its own because resetting the log leaves the pending speaker in place.
    ClearBattleLogSpeaker();
  }
  // SYSMES.BIN with these situation texts, and a scenario file whose section 3 holds these.
  static void Texts(const message_testing::Texts& situations,
                    const message_testing::Texts& scenario) {
    message_testing::SystemMessages m;
    m.situations = situations;
    const message_testing::Bytes sysmes = message_testing::SystemMessageFile(m);
    ASSERT_TRUE(LoadSystemMessagesFromImage(sysmes.data(), sysmes.size()));
    ResetBattleMessagesFromImage(sysmes.data(), sysmes.size());
    const scenario_testing::Bytes file = scenario_testing::ScenarioFileBytes(
        {}, {}, {.situations = message_testing::StringTable(scenario)});
    ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 5));
  }
  static std::string Text(int n) {
    char out[32];
    // A marker text: if it survives, the formatter wrote nothing, which differs from writing an
    // empty string.
    std::strcpy(out, "untouched");
    FormatBattleLogEntry(n, out, sizeof out);
    return out;
  }
};

TEST_F(BattleLogTest, TheRingKeepsTheSixteenNewest) {
  for (int n = 0; n < 16; ++n) EXPECT_FALSE(IsBattleLogEntryUsed(n));
  // Twenty entries overrun the sixteen slots by four, so times 10 to 40 are overwritten and 50 is
  // the oldest left.
  for (int i = 1; i <= 20; ++i) {
    SetBattleElapsedFrames(i * 10);
    AddBattleLogEntry(0, 1, 2, 0, 2, 0);
  }
  EXPECT_EQ(GetBattleLogTime(0), 200u);  // the 20th
  EXPECT_EQ(GetBattleLogTime(15), 50u);  // the 5th
  EXPECT_FALSE(IsBattleLogEntryUsed(16));
  ResetBattleLog();
  EXPECT_FALSE(IsBattleLogEntryUsed(0));
}

TEST_F(BattleLogTest, EntriesCarryThePendingSpeakerOnce) {
  std::uint8_t speaker[2];
  // With no speaker set, the entry records 160, the no-speaker value, in both bytes.
  AddBattleLogEntry(0, 1, 2, 0, 2, 0);
  GetBattleLogSpeaker(0, speaker);
  EXPECT_EQ(speaker[0], 160);
  EXPECT_EQ(speaker[1], 160);
  SetBattleLogSpeaker(5, 6);
  EXPECT_TRUE(HasBattleLogSpeaker());
  AddBattleLogEntry(0, 1, 2, 0, 2, 0);
  EXPECT_FALSE(HasBattleLogSpeaker());
  GetBattleLogSpeaker(0, speaker);
  EXPECT_EQ(speaker[0], 5);
  EXPECT_EQ(speaker[1], 6);
}

TEST_F(BattleLogTest, EntriesFormatTheirTextAgainByKind) {
  message_testing::Texts situations(15, "00");
  // The two leading digits and the part from @ on are message controls that must not reach the
  // output.
  situations[14] = "30%s:%d@77";
  situations[4] = "00not printed";
  situations[7] = "00[%s][%s]";
  message_testing::Texts scenario(10, "00");
  scenario[9] = "12scenario %s!@5";
  Texts(situations, scenario);
  // Value 3 is scaled by 50 to 150, and the empty leader name leaves nothing before the colon.
  AddBattleLogEntry(0, 14, 2, 0, 2, 3);
  EXPECT_EQ(Text(0), ":150");
  AddBattleLogEntry(0, 4, 2, 0, 2, 0);
  EXPECT_EQ(Text(0), "untouched");
  // Message 7 has no case of its own, so it takes the default path with two leader names, both
  // empty for side 2.
  AddBattleLogEntry(0, 7, 2, 0, 2, 0);
  EXPECT_EQ(Text(0), "[][]");
  // A source other than 0 picks the scenario table, here its last string, number 9.
  AddBattleLogEntry(3, 9, 2, 0, 2, 0);
  EXPECT_EQ(Text(0), "scenario !");
  EXPECT_EQ(Text(10), "untouched");  // an empty entry
  // Read back quietly: the message on show keeps its chime, window kind and voice.
  EXPECT_EQ(GetScenarioChime(), -1);
  EXPECT_EQ(GetScenarioVoiceId(), 0);

  // Numbers past either table (say from a suspend save) give an empty text.
  AddBattleLogEntry(0, 40, 2, 0, 2, 0);
  EXPECT_EQ(Text(0), "");
  platform::testing::CaptureDebugOutput();
  // The scenario table holds strings 0 to 9, so 10 is the first number past it, and the debug
  // output must name it.
  AddBattleLogEntry(1, 10, 2, 0, 2, 0);
  EXPECT_EQ(Text(0), "");
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("10"), std::string::npos);
}

TEST_F(BattleLogTest, SavedAndRestoredWithItsIndex) {
  for (int i = 0; i < 3; ++i) AddBattleLogEntry(0, i, 2, 0, 2, 0);
  SetBattleLogSpeaker(1, 2);
  std::uint8_t block[kBattleLogSaveBytes];
  SaveBattleLog(block);
  // Three entries were added from slot 0, so the next free slot is 3.
  EXPECT_EQ(block[192], 3);
  ResetBattleLog();
  // Without this the speaker check below would pass on the old pending value instead of the
  // restored one.
  ClearBattleLogSpeaker();
  RestoreBattleLog(block);
  EXPECT_TRUE(IsBattleLogEntryUsed(2));
  EXPECT_FALSE(IsBattleLogEntryUsed(3));
  EXPECT_TRUE(HasBattleLogSpeaker());
  block[192] = 200;  // save data: an index past the ring
  RestoreBattleLog(block);
  // The restored index falls back to 0, so this entry lands in slot 0 and is found as the newest.
  AddBattleLogEntry(0, 9, 2, 0, 2, 0);
  EXPECT_TRUE(IsBattleLogEntryUsed(0));
}

}  // namespace
