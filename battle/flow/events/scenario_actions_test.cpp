/*
 * Runs scenario actions by opcode against a small installed placement and checks what they leave
 * in units, groups, messages, music and program state. The fixture builds two sides, makes unit 0
 * of side 0 the first player's and turns stage event requests into recorded text. Most tests put
 * chosen units on the field, run an action with its operands and subject mask, then read the state
 * back. Operand errors are recognised by the printed line that names the opcode. Much of the state
 * is global, so tests reset pieces between steps and TearDown clears what the fixture changed.
 */
#include "battle/flow/events/scenario_actions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/scenario_test_fixture.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/state/army_groups.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/duel.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_setup.h"
#include "battle/units/units_battle_state.h"
#include "platform/testing/debug_output_capture.h"

namespace {

using Ops = std::array<std::uint16_t, 7>;
using scenario_testing::Bytes;

// Side 0: seven slots, unit 0 player 1's own, units 1 and 2 placed under unit 3; side 1: four
// slots, unit 3 led by a type-291 leader.
class ScenarioActionsTest : public scenario_testing::ScenarioFixture {
 protected:
  void SetUp() override {
    ScenarioFixture::SetUp();
    // Writes the eight request bytes and the fade as one line of text, so a test can compare a
    // whole scene request with a single string.
    SetStageEventRequestHook([](const std::uint8_t request[8], int fade) {
      std::string call = "RequestStageEvent";
      for (int k = 0; k < 8; ++k) call += " " + std::to_string(request[k]);
      NoteStandInCall(call + " " + std::to_string(fade));
    });
    placement_testing::Side s0, s1;
    // Slots are numbered in the order they are added, and the first argument is the parent slot.
    // Units 1 and 2 name slot 3 before it exists.
    s0.Add(-1, 50);
    s0.Add(3, 51);
    s0.Add(3, 52);
    s0.Add(-1, 53);
    s0.Add(-1, 54);
    s0.Add(-1, 55);
    s0.Add(-1, 56);
    for (int i = 0; i < 4; ++i) s1.Add(-1, i == 3 ? 291 : 60 + i);
    ASSERT_TRUE(section_.Install(s0, s1));
    g_ActivePlayerMask = 1;
    // The player needs all three: the slot index, the record that marks the unit as a player's,
    // and the active type row used in messages.
    SetPlayerUnitIndex(0, 0);
    SetPlayerUnit(0, GetUnitRecord(0, 0));
    GetPlayerBattleRecord(0).activeRow = 50;
    ResetScenarioRuntime();  // the program's runtime reads the placement just installed
    SetBattleResumePending(false);
    g_StageBgmTrack = kNoMusicTrack;
  }
  void TearDown() override {
    // The hook is global, so it is taken out before the base fixture closes down.
    SetStageEventRequestHook(nullptr);
    SetBattleResumePending(false);
    ResetBattleMessages();
    g_ActivePlayerMask = 0;
    g_StageBgmTrack = kNoMusicTrack;
    ScenarioFixture::TearDown();
  }
  // Mask 1 makes player 0 the subject, and mask 2 makes it player 1.
  static void Run(int opcode, Ops ops, int mask = 1) {
    RunScenarioAction(opcode, mask, ops.data());
  }
  // The action's line on the standard output, "" when it printed none.
  static std::string RunPrinted(int opcode, Ops ops) {
    platform::testing::CaptureDebugOutput();
    Run(opcode, ops);
    return platform::testing::GetCapturedDebugOutput();
  }
  // Giving a unit members makes it count as having appeared. It does not undo a removal, which
  // tests clear separately.
  static UnitRecord* OnField(int side, int i) {
    UnitRecord* u = GetUnitRecord(side, i);
    SetUnitMemberCount(u, 5);
    return u;
  }
  // The file has two entries that each run the no-op opcode 4, so entry 1 is the last valid one.
  // The runtime is reset after loading so that it starts from the new file.
  void LoadSections(const scenario_testing::ScenarioSections& sections) {
    file_ =
        scenario_testing::ScenarioFileBytes({{1, {}, {Act(4)}}, {1, {}, {Act(4)}}}, {}, sections);
    ASSERT_TRUE(LoadScenarioFileFromMemory(file_.data(), file_.size(), 5));
    ResetScenarioRuntime();
    ClearStandIns();
  }
  static scenario_testing::Action Act(std::uint16_t op) { return scenario_testing::Act(op); }

  placement_testing::Section section_;
};

TEST_F(ScenarioActionsTest, ProgramStateActionsAndTheirBounds) {
  LoadSections({});
  // Flags 31 and 63 are the highest the two flag actions accept.
  Run(27, {31, 1});
  Run(28, {63, 1});
  // 0xFFFD is stored as -3, and adding 5 gives the 2 expected below.
  Run(40, {7, 0xFFFD});
  Run(41, {7, 5});
  Run(42, {3});
  Run(43, {1, 9});
  Run(43, {0, 4});
  // Three side and unit pairs: (0, 6), (2, 7) and (1, 8). The middle one names side 2 and so
  // exempts nobody.
  Run(51, {0, 6, 2, 7, 1, 8});
  Run(52, {0x102, 3, 4, 5});
  Run(56, {63});
  Run(57, {41});
  EXPECT_TRUE(TestScenarioFlag(31));
  EXPECT_TRUE(TestScenarioStoryFlag(63));
  EXPECT_EQ(GetScenarioVariable(7), 2);
  EXPECT_EQ(GetBattleTimeLimit(), 3 * 3600);
  EXPECT_EQ(GetObjectiveText(0), 9);
  EXPECT_EQ(GetObjectiveText(1), 4);
  EXPECT_TRUE(IsMeritExemptUnit(6));
  EXPECT_FALSE(IsMeritExemptUnit(7));  // side 2: none
  EXPECT_TRUE(IsMeritExemptUnit(8));
  // Operand 0x102 was cut to its low byte.
  EXPECT_EQ(GetEventAreaRequest()[0], 2);
  EXPECT_EQ(GetEventAreaRequest()[3], 5);
  EXPECT_TRUE(TestOfficerFlagA(63));
  EXPECT_TRUE(TestOfficerFlagB(41));
  Run(27, {31, 0});
  EXPECT_FALSE(TestScenarioFlag(31));

  // Both marks are set by hand, so a result of 0 shows that the action clears each of them.
  GetScenarioEntry(1)[0] = kEntryFired | kEntryExecuted;
  Run(50, {1});
  EXPECT_EQ(GetScenarioEntry(1)[0], 0);

  // Operands past the tables do nothing but name the opcode.
  struct Bad {
    int opcode;
    Ops ops;
  } const bad[] = {{27, {32, 1}}, {28, {64, 1}}, {37, {24}},    {38, {24}},     {39, {24}},
                   {40, {8, 1}},  {41, {8, 1}},  {50, {2}},     {51, {0, 255}}, {56, {64}},
                   {8, {0}},      {53, {7}},     {36, {256, 0}}};
  // Most rows use the first index past a table, such as flag 32, timer 24 or variable 8. Entry 2
  // fails because the loaded file has two entries, and shot 0 because it has no camera section.
  for (const Bad& b : bad) {
    const std::string printed = RunPrinted(b.opcode, b.ops);
    EXPECT_NE(printed.find("scenario action " + std::to_string(b.opcode) + ":"), std::string::npos)
        << b.opcode;
  }
  // The rejected variable actions used index 8; the neighbouring variable keeps its value.
  EXPECT_EQ(GetScenarioVariable(7), 2);
}

TEST_F(ScenarioActionsTest, EndOfBattleAndADemoBattle) {
  Run(44, {3});
  // Operand 3 sets bit 3, which is 0x8.
  EXPECT_EQ(GetBattleEndFlags(), 0x8u);
  ResetBattleSession();
  g_BattleFlags = BATTLE_DEMO;
  // Outside a demo, operand 2 would set 0x4. The demo flag takes precedence and leaves 0x10
  // instead.
  Run(44, {2});
  EXPECT_EQ(GetBattleEndFlags(), 0x10u);
}

TEST_F(ScenarioActionsTest, AWeaponAwardIsKeptInTheSubjectsBattleRecord) {
  // Mask 2 alone addresses the second player, whose index is 1.
  Run(47, {}, 2);
  EXPECT_EQ(GetPlayerScenarioFlag(1), 1) << "the stage result reads it";
  EXPECT_EQ(GetPlayerScenarioFlag(0), 0);
  Run(47, {});
  EXPECT_EQ(GetPlayerScenarioFlag(0), 1);
}

TEST_F(ScenarioActionsTest, StageMusicBeforeAndInTheLoopAndOnResume) {
  Run(48, {7});
  EXPECT_EQ(g_StageBgmTrack, 7);
  EXPECT_EQ(GetStageBgmTrackOfSession(), 7);

  ClearStandIns();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  Run(48, {9});
  EXPECT_EQ(g_StageBgmTrack, 7);  // cross-faded, not queued for the loop
  EXPECT_EQ(GetStageBgmTrackOfSession(), 9);

  // Out of the loop again but resuming: the stage track follows the action, while the session
  // keeps the 9 from the step before.
  g_BattleFlags = 0;
  SetBattleResumePending(true);
  Run(48, {11});
  EXPECT_EQ(g_StageBgmTrack, 11);
  EXPECT_EQ(GetStageBgmTrackOfSession(), 9);  // the session's track stays
}

TEST_F(ScenarioActionsTest, MusicHoldSurvivesAResumeAndLetsGo) {
  Run(49, {0});
  EXPECT_EQ(GetEventBgmFlag(), 1);
  EXPECT_EQ(GetScenarioMusicTarget(), 0);
  std::uint8_t block[kScenarioBlockBytes] = {};
  SaveScenarioRuntime(block);
  ResetScenarioRuntime();
  // Cleared by hand so that the flag can only come back through the restore.
  SetEventBgmFlag(0);
  RestoreScenarioRuntime(block);
  EXPECT_EQ(GetEventBgmFlag(), 1);
  // The held volume target has to return along with the flag.
  EXPECT_EQ(GetScenarioMusicTarget(), 0);
  Run(49, {1});
  EXPECT_EQ(GetEventBgmFlag(), 0);
}

TEST_F(ScenarioActionsTest, GimmickActionsWaitOutAResume) {
  // Section 6: row 0 names groups 4, 5, 6 and the passage (1, 2)-(1, 3).
  LoadSections({.gimmickRows = {4, 5, 6, 1, 2, 1, 3}});
  // Choice 1 fires group 5 and opens the passage. Empty output means the row passed the size
  // check.
  EXPECT_EQ(RunPrinted(32, {0, 1}), "");
  // The rows have no count: the file's end bounds them.
  EXPECT_NE(RunPrinted(32, {100, 0}).find("scenario action 32:"), std::string::npos);
  // A row has three group bytes, so choice 3 is one too many.
  EXPECT_NE(RunPrinted(32, {0, 3}).find("scenario action 32:"), std::string::npos);
  SetBattleResumePending(true);
  // Row 1 does not exist in this one-row section and would print a line if the resume check did
  // not come first.
  EXPECT_EQ(RunPrinted(32, {1, 0}), "");  // nothing happens at all
}

TEST_F(ScenarioActionsTest, MessagesFormatShowAndVoice) {
  // Sections 3, 4 and 5 each hold this table: situation 0, dialogue 1 (voice 9), player 0.
  const Bytes table = message_testing::StringTable({"00<%s>", "12dia %s@9", "00p2"});
  LoadSections({.situations = table, .dialogue = table, .player = table});
  const std::string name = GetUnitTypeName(50);
  // Ids the file does not hold show, voice and mark nothing.
  platform::testing::CaptureDebugOutput();
  // Id 7 is missing from each table of three texts. The state bits and the voice requests checked
  // below must stay empty.
  Run(0, {7});
  Run(1, {7, 3});
  Run(2, {7});
  platform::testing::GetCapturedDebugOutput();
  EXPECT_EQ(GetScenarioStateBits(), 0);
  EXPECT_TRUE(scenario_testing::Fake().requested.empty());

  // Stands in for an alert action, which would leave such a speaker cell pending.
  SetBattleLogSpeaker(3, 4);
  Run(0, {0});
  // The %s in the text is filled with the name of type 50, the player's active row.
  EXPECT_EQ(std::string(GetScenarioMessageBuffer()), "<" + name + ">");
  EXPECT_TRUE(GetScenarioStateBits() & kStateWindowOpen);
  EXPECT_TRUE(IsBattleLogEntryUsed(0));
  std::uint8_t speaker[2];
  GetBattleLogSpeaker(0, speaker);
  EXPECT_EQ(speaker[0], 3);

  // With the log emptied and no new speaker set, the same message shows its text but must not
  // write an entry.
  ResetBattleLog();
  Run(0, {0});
  EXPECT_FALSE(IsBattleLogEntryUsed(0)) << "no speaker pending, no log line";

  SetBattleLogSpeaker(1, 1);
  Run(1, {1, 12});
  // The voice suffix "@9" is not part of the shown text; it reappears as the requested voice 9.
  EXPECT_EQ(std::string(GetScenarioMessageBuffer()), "dia " + name);
  EXPECT_EQ(GetScenarioSpeaker(), 12);
  EXPECT_TRUE(GetScenarioStateBits() & kStateVoicePending);
  EXPECT_EQ(scenario_testing::Fake().requested, std::vector<int>{9});
  // A voiced message drops the pending speaker even though it writes no log line.
  EXPECT_FALSE(HasBattleLogSpeaker());

  Run(2, {0});
  // A player message has no speaker operand; the weapon of the player's unit type takes its place.
  EXPECT_EQ(GetScenarioSpeaker(), GetUnitTypeWeapon(50));

  Run(3, {0});
  EXPECT_TRUE(IsDialogueMuted());
  // Any nonzero operand unmutes.
  Run(3, {5});
  EXPECT_FALSE(IsDialogueMuted());
}

TEST_F(ScenarioActionsTest, EventScenesSendTheRequestBytes) {
  UnitRecord* u = OnField(1, 2);
  SetUnitCoarseCell(u, 7, 8);
  // Nobody deployed: the mounts are the leader types' (side 1's unit 2 rides kind 4).
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(300);
  for (UnitTypeRecord& r : rows) r.mountType = kNoUnitMount;
  // Row 62 is the leader type of side 1's unit 2. It is the only one with a mount, so a 4 in the
  // request must belong to that unit.
  rows[62].mountType = 4;
  unit_type_testing::TestUnitTypeTable types(rows);
  const auto clear = [] { ClearStandIns(); };
  struct Case {
    int opcode;
    Ops ops;
    std::string call;
  } const cases[] = {
      {5, {0, 1, 2}, "RequestStageEvent 3 0 15 1 2 4 7 8 0"},
      {5, {4, 1, 2}, "RequestStageEvent 7 0 15 1 2 4 7 8 1"},
      {5, {0, 1, 1}, ""},  // not in play (never placed on the field is fine; removed is not)
  };
  // Unit 1 serves the third case: once removed it is no longer in play, so opcode 5 must ask for
  // nothing.
  SetUnitRemoved(GetUnitRecord(1, 1), true);
  // In the expected text come event kind, player's unit, its mount, side, unit, its mount, the two
  // cell numbers and the fade. Operand 4 gives kind 7 with a fade.
  for (const Case& c : cases) {
    clear();
    Run(c.opcode, c.ops);
    if (c.call.empty())
      EXPECT_TRUE(StandInCalls().empty()) << c.opcode;
    else
      EXPECT_TRUE(Called(c.call)) << c.call;
  }
  // A fallen unit: the fall scene (kind 2 for a leader who is no story officer).
  clear();
  // Unit 2 is still in play, so there is no fall to show; unit 1, removed above, gets the scene.
  Run(6, {1, 2});
  EXPECT_TRUE(StandInCalls().empty());
  Run(6, {1, 1});
  EXPECT_TRUE(Called("RequestStageEvent 2 0 15 1 1 15 0 0 1"));

  // The duel challenge asks for a deployed unit, arms the duel and marks the window.
  clear();
  // In play but not deployed is not enough for a duel.
  Run(7, {1, 2});
  EXPECT_FALSE(IsDuelPending());
  SetUnitDeployed(u, true);
  Run(7, {1, 2});
  EXPECT_TRUE(IsDuelPending());
  SetDuelPendingFlag(0);
  EXPECT_EQ(GetDuelPlayer(), 0);
  EXPECT_EQ(GetDuelOpponentUnit(), 2);
  EXPECT_EQ(GetDuelRecord().armFlag, 1);
  ResetDuel();
  // A duel uses event kind 0 with a fade, and the same unit and cell bytes as the other scenes.
  EXPECT_TRUE(Called("RequestStageEvent 0 0 15 1 2 4 7 8 1"));
  EXPECT_TRUE(GetScenarioStateBits() & kStateWindowOpen);
}

TEST_F(ScenarioActionsTest, TakingUnitsOffByScope) {
  // Unit 3 leads 1 and 2; unit 2 has not appeared yet.
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    for (int i : {1, 3}) {  // on the field again after the last round took them off
      SetUnitRemoved(OnField(0, i), false);
      GetUnitRecord(0, i)->aiState = 0;
    }
    ClearStandIns();
    // Unit 2 gets no members, so it still counts as waiting in every round.
    SetUnitRemoved(GetUnitRecord(0, 2), false);
    // Every unit's radar marker pulses as for a fight.
    InitRadarProjection();
    // The ready bit is set by hand so that the markers can be updated and made to pulse outside a
    // running battle.
    g_RadarFlags |= kRadarReady;
    for (int i : {1, 2, 3}) {
      UpdateRadarUnitMarker(GetUnitRecord(0, i));
      StartRadarUnitPulse(GetUnitRecord(0, i));
    }
    const auto pulsing = [](int i) {
      return IsRadarMarkerAnimated(GetRadarUnitMarkers(), RadarUnitKey(0, i));
    };
    // Scope 1 on unit 3 reaches units 1 and 2 as well. Unit 4 lies outside the scope and is
    // checked below.
    Run(13, {1, 0, 3, static_cast<std::uint16_t>(how)});
    // A retreat sets the unit on its way (and tells the radar); a kill or a removal of a unit
    // that is not deployed takes it off the field.
    for (int i : {1, 3}) {
      if (how == 0) {
        EXPECT_EQ(GetUnitRecord(0, i)->aiState, 10) << i;
        EXPECT_FALSE(pulsing(i)) << i;
      } else {
        EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, i))) << i;
        EXPECT_EQ(GetUnitRecord(0, i)->memberCount, 0) << i;
      }
    }
    // The waiting unit is marked removed before any order is given, so its marker goes on pulsing.
    EXPECT_TRUE(pulsing(2)) << "the radar is not told of unit 2";
    ResetRadar();
    EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, 2))) << "only marked removed";
    EXPECT_FALSE(IsUnitRemoved(GetUnitRecord(0, 4)));
  }
  ClearStandIns();
  Run(13, {2, 0, 4, 1});  // scope 2, unit 4 alone, waiting: marked only
  EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, 4)));
  EXPECT_EQ(GetUnitAiState(GetUnitRecord(0, 4)), 0) << "not ordered anywhere";
}

TEST_F(ScenarioActionsTest, FacingInQuarterTurns) {
  UnitRecord* plain = GetUnitRecord(1, 0);
  UnitRecord* special = GetUnitRecord(1, 3);
  // Three quarter turns are 4.712, which wraps to minus one quarter turn.
  Run(24, {1, 0, 3});
  EXPECT_NEAR(GetUnitHeading(plain), -1.5707964f, 1e-5f);
  Run(24, {1, 0, 2});
  EXPECT_NEAR(GetUnitHeading(plain), 3.1415927f, 1e-5f);
  // Leader types 290..297 put the leader brain into state 30; others turn the deployed leader.
  ResetUnitsBattleState();
  CharacterBrain* a = GetCharacterBrain(4);
  CharacterBrain* b = GetCharacterBrain(5);
  // The brains are attached by hand, since no leader was deployed in the normal way.
  special->leaderBrain = a;
  plain->leaderBrain = b;
  SetUnitDeployed(plain, true);
  // Unit 3 has leader type 291, inside the special range, so its brain has to do the turning.
  Run(24, {1, 3, 1});
  EXPECT_NEAR(GetUnitHeading(special), 1.5707964f, 1e-5f);
  EXPECT_EQ(GetBrainState(a), OfficerAiState::kTurningToHeading);
  // Type 60 is outside the range and the unit is deployed, so the figure's yaw changes at once and
  // the brain state does not.
  Run(24, {1, 0, 1});
  EXPECT_NEAR(GetCharacterYaw(GetBrainCharacterIndex(b)), 1.5707964f, 1e-5f);
  EXPECT_NE(GetBrainState(b), OfficerAiState::kTurningToHeading);
}

TEST_F(ScenarioActionsTest, TargetOrderNeverSendsAlliesAtAPlayer) {
  OnField(0, 0);
  OnField(0, 3);
  OnField(0, 4);
  OnField(1, 0);
  OnField(1, 2);
  SetUnitRole(GetUnitRecord(0, 4), 3);
  // Ordered side 0 (unit 3's group, scope 2) at (0, 0), player 1's own unit, named as side 0.
  Run(21, {2, 0, 3, 0, 0});
  EXPECT_EQ(GetUnitRecord(0, 3)->target, GetUnitRecord(1, 0)) << "side 1's first active unit";
  EXPECT_EQ(GetUnitRecord(0, 3)->assignedTarget, GetUnitRecord(1, 0));
  // A role-3 unit is made ordinary first and then takes the enemy.
  Run(21, {2, 0, 4, 0, 0});
  EXPECT_EQ(GetUnitRole(GetUnitRecord(0, 4)), 1);
  EXPECT_EQ(GetUnitRecord(0, 4)->target, GetUnitRecord(1, 0));

  // Side 1 ordered at a side-1 unit: only role-3 units take own-side targets.
  Run(21, {2, 1, 2, 1, 0});
  EXPECT_EQ(GetUnitRecord(1, 2)->target, nullptr);
  // Target side 2 is the player's own unit: side 1 takes it.
  Run(21, {2, 1, 2, 2, 0});
  EXPECT_EQ(GetUnitRecord(1, 2)->target, GetUnitRecord(0, 0));
}

TEST_F(ScenarioActionsTest, PlacementPowerAndAiOfOneUnit) {
  // Side 2 resolves to the player's unit 0; cells 3 and 4 have their centres at 3500 and 4500.
  Run(55, {2, 0, 3, 4});
  EXPECT_EQ(GetPlacementStartX(0, 0), 3500.0f);
  EXPECT_EQ(GetPlacementStartZ(0, 0), 4500.0f);
  Run(55, {1, 2, 0, 0});
  EXPECT_EQ(GetPlacementStartX(1, 2), 500.0f);

  // Known starting values: the reset must bring unit (1, 1) down from 7, while the player's unit
  // has to keep its 7.
  GetUnitRecord(1, 1)->power = 7;
  GetUnitRecord(0, 0)->power = 7;
  Run(25, {1, 2, 3});
  Run(26, {1, 1});
  Run(25, {2, 0, 3});  // the player's own unit is left alone
  EXPECT_EQ(GetUnitRecord(1, 2)->power, 4) << "level 3";
  EXPECT_EQ(GetUnitRecord(1, 1)->power, 0) << "level -1: none";
  EXPECT_EQ(GetUnitRecord(0, 0)->power, 7);

  Run(33, {1, 2});
  EXPECT_EQ(GetUnitAiState(GetUnitRecord(1, 2)), 13);
  Run(34, {1, 2});
  EXPECT_EQ(GetUnitAiState(GetUnitRecord(1, 2)), 0);
  Run(23, {1, 2, 3, 4, 10, 20});
  // Three coarse cells of 5000 plus the offset 10.
  EXPECT_EQ(GetUnitRecord(1, 2)->home[0], 15010.0f);
  EXPECT_EQ(GetUnitRecord(1, 2)->home[1], 20020.0f);
  EXPECT_TRUE(IsUnitOrderedMove(GetUnitRecord(1, 2)));

  // Operands are side, unit, flag choice, value and, last, the scope. Choice 0 halts; choice 1
  // below makes the unit untargetable.
  Run(18, {1, 2, 0, 1, 2});
  EXPECT_TRUE(IsUnitHalted(GetUnitRecord(1, 2)));
  Run(18, {1, 2, 1, 1, 2});
  EXPECT_TRUE(IsUnitUntargetable(GetUnitRecord(1, 2)));
  // The unit has role 0, which matches the expected role in operand 3, so it takes role 4.
  Run(20, {2, 1, 2, 0, 4});
  EXPECT_EQ(GetUnitRole(GetUnitRecord(1, 2)), 4);
}

TEST_F(ScenarioActionsTest, AlertsAtUnitsAndCells) {
  UnitRecord* u = OnField(1, 2);
  const float at[2] = {1234, 5678};
  SetUnitPosition(u, at);
  SetUnitCoarseCell(u, 1, 5);
  Run(35, {1, 2, 0});
  EXPECT_TRUE(HasRadarAlertAt(1234, 5678));
  std::uint8_t speaker[2];
  // The entry is written by hand because the alert only leaves its cell pending; logging copies it
  // where the test can read it.
  AddBattleLogEntry(1, 0, 2, 0, 2, 0);
  GetBattleLogSpeaker(0, speaker);
  EXPECT_EQ(speaker[1], 5);
  // Unit 1 waits to appear: neither mode shows it. Unit 0, removed, only with mode 1.
  ClearStandIns();
  ResetRadar();
  // Removing unit 0 separates the two modes: mode 0 must not show it, and mode 1 must.
  SetUnitRemoved(GetUnitRecord(1, 0), true);
  Run(35, {1, 1, 0});
  Run(35, {1, 1, 1});
  Run(35, {1, 0, 0});
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_FALSE(GetRadarAlert(0).active);
  Run(35, {1, 0, 1});
  // The removed unit was given no position, so its alert appears at the origin.
  EXPECT_TRUE(HasRadarAlertAt(0, 0));
  Run(36, {2, 3});
  EXPECT_TRUE(HasRadarAlertAt(2500, 3500));
}

TEST_F(ScenarioActionsTest, MoraleOfSidesAndGroups) {
  BuildArmyGroups();
  AssignUnitGroups();
  for (ArmyGroup& g : g_ArmyGroups[1]) g.flags = kGroupInUse;
  // Only group 0 is put on the field, so it alone should receive the morale.
  g_ArmyGroups[1][0].flags |= kGroupOnField;
  // 0xFFF6 is -10 as a signed value.
  Run(9, {1, 0xFFF6});
  EXPECT_EQ(g_ArmyGroups[1][0].pendingMorale2, -10);
  EXPECT_EQ(g_ArmyGroups[1][1].pendingMorale2, 0) << "groups off the field keep theirs";
}

TEST_F(ScenarioActionsTest, SpecialSubActions) {
  for (int i = 1; i < 6; ++i) OnField(0, i);
  SetUnitRemoved(GetUnitRecord(0, 2), true);
  // 2: counts the side-0 units out from op1 to op2 into variable op3.
  Run(53, {2, 1, 5, 4});
  EXPECT_EQ(GetScenarioVariable(4), 1);
  // 4: units in play standing in a fine cell are removed and counted.
  const std::uint8_t cell[2] = {6, 7};
  SetUnitCell(GetUnitRecord(0, 3), cell);
  SetUnitCell(GetUnitRecord(0, 5), cell);
  // Units 3 and 5 share the cell, but the range ends at 4: unit 3 is removed and counted, unit 5
  // stays.
  Run(53, {4, 1, 4, 6, 7, 5});
  EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, 3)));
  EXPECT_FALSE(IsUnitRemoved(GetUnitRecord(0, 5)));
  EXPECT_EQ(GetScenarioVariable(5), 1);
  // 3: the event mount on the ground, or away.
  InitVehicles();
  // Cell (2, 3) puts the mount at 2500, 3500.
  Run(53, {3, 2, 3});
  const TrackedMount& mount = GetTrackedMount(kTrackedEventMount);
  ASSERT_NE(GetVehicleSlot(mount.slot), nullptr);
  EXPECT_EQ(mount.kind, 8);
  EXPECT_EQ(GetVehicleSlot(mount.slot)->flags, kVehicleEventMount);
  EXPECT_FLOAT_EQ(GetCharacterRecord(kFirstMountCharacter + mount.slot)->centre.x, 2500);
  EXPECT_FLOAT_EQ(GetCharacterRecord(kFirstMountCharacter + mount.slot)->centre.z, 3500);
  // Kept aside because the tracked mount forgets its slot when it is sent away.
  const int slot = mount.slot;
  Run(53, {3, 0, 0});
  EXPECT_EQ(GetVehicleSlot(slot)->inUse, 0) << "away";
  EXPECT_EQ(mount.slot, kNoVehicleSlot);
  InitVehicles();
  // 0 and 1 take their unit indexes from variables, checked like operands.
  SetScenarioVariable(0, 300);
  SetScenarioVariable(1, 2);
  for (std::uint16_t sub : {0, 1, 5}) {
    ClearStandIns();
    EXPECT_NE(RunPrinted(53, {sub, 0, 1}).find("scenario action 53:"), std::string::npos) << sub;
    EXPECT_TRUE(StandInCalls().empty()) << sub;
  }
  // Variable 0 now names source unit 1 and variable 1 target slot 2; the 0 and 1 in the operands
  // are variable numbers.
  SetScenarioVariable(0, 1);
  Run(53, {0, 0, 1});
  EXPECT_EQ(GetUnitRecord(1, 2)->memberCount, 5) << "unit (0, 1) moved into (1, 2)";
  EXPECT_TRUE(IsUnitPending(GetUnitRecord(0, 1)));
  ClearStandIns();
  Run(53, {5, 0});
  EXPECT_TRUE(HasRadarAlertAt(0, 0));
}

TEST_F(ScenarioActionsTest, SideOneReinforcementRaisesLifeAndStrength) {
  BuildArmyGroups();
  AssignUnitGroups();
  UnitRecord* u = GetUnitRecord(1, 1);
  // What a plain placement at the start gives.
  PlaceUnitAtStartPosition(u);
  const int members = GetUnitMemberCount(u);
  const int leaderMax = GetUnitLeaderMaxLife(u), totalMax = GetUnitTotalMaxLife(u);
  const int a = GetUnitAttack(u), d = GetUnitDefence(u);
  ASSERT_GT(members, 1);
  // Only units that are gone are reinforced, so the unit is taken out again.
  SetUnitRemoved(u, true);

  const int g = GetUnitGroupAt(1, 1);
  SetScenarioVariable(0, static_cast<std::int16_t>(g));
  SetScenarioVariable(1, 3);
  Run(53, {6});
  EXPECT_EQ(GetArmyGroupLevelBonus(1, g), 3);
  EXPECT_FALSE(IsUnitRemoved(u));
  // Bonus 3 is worth 30 life for the leader and 30 for each other member.
  EXPECT_EQ(GetUnitLeaderMaxLife(u), std::min(leaderMax + 30, 400));
  EXPECT_EQ(GetUnitLeaderLife(u), std::min(leaderMax + 30, 400));
  EXPECT_EQ(GetUnitTotalLife(u), std::min(totalMax + 30 * (members - 1), (members - 1) * 400));
  EXPECT_EQ(GetUnitAttack(u), std::min(a + 3 * a * a / 250, 250));
  EXPECT_EQ(GetUnitDefence(u), std::min(d + 3 * d * d / 500, 250));
  EXPECT_EQ(GetUnitMemberCount(GetUnitRecord(1, 2)), 0) << "units of other groups stay";

  // A group index out of range does nothing.
  SetScenarioVariable(0, 10);
  EXPECT_NE(RunPrinted(53, {6}).find("scenario action 53:"), std::string::npos);
}

TEST_F(ScenarioActionsTest, CameraShotActionStartsTheShot) {
  Bytes shots(4 + 32, 0);
  shots[4 + 28] = 5;  // duration 5
  shots[4 + 30] = shots[4 + 31] = 0xFF;
  LoadSections({.cameraShots = shots});
  // Shot 0 starts and its countdown takes the 5 stored in the section.
  Run(8, {0});
  EXPECT_EQ(GetCameraShotCountdown(), 5);
  // The camera flag is queued in the next-step flags, not set in the current ones.
  EXPECT_EQ(g_BattleFlagsSetNext & BATTLE_CAMERA_SHOT, BATTLE_CAMERA_SHOT);
}

TEST_F(ScenarioActionsTest, BringingUnitsInByMode) {
  BuildArmyGroups();
  AssignUnitGroups();
  // Side 0: unit 3 leads 1 and 2. Unit 1 waits to appear, unit 2 was removed.
  SetUnitRemoved(GetUnitRecord(0, 2), true);
  // Scope 1 on unit 3 with mode 0: units 1 and 3 were waiting and come in, while unit 2 was
  // removed and does not.
  Run(11, {1, 0, 3, 0});
  EXPECT_GT(GetUnitMemberCount(GetUnitRecord(0, 1)), 0);
  EXPECT_GT(GetUnitMemberCount(GetUnitRecord(0, 3)), 0);
  EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, 2))) << "mode 0 leaves the gone";
  EXPECT_TRUE(GetGroupActiveFlag(0, GetUnitGroupAt(0, 3)));
  // The same order with mode 1 picks up the removed unit.
  Run(11, {1, 0, 3, 1});
  EXPECT_FALSE(IsUnitRemoved(GetUnitRecord(0, 2)));
  EXPECT_GT(GetUnitMemberCount(GetUnitRecord(0, 2)), 0);

  // A routed group brings nobody in.
  const int g4 = GetUnitGroupAt(0, 4);
  // Unit 4 is still waiting and would come in if its group were not routed.
  RoutArmyGroup(0, g4);
  Run(11, {2, 0, 4, 0});
  EXPECT_EQ(GetUnitMemberCount(GetUnitRecord(0, 4)), 0);

  // 12 at a cell.
  Run(12, {0, 5, 0, 3, 4});
  float x, z;
  GetUnitPositionAt(0, 5, &x, &z);
  EXPECT_EQ(x, 3500.0f);
  EXPECT_EQ(z, 4500.0f);
}

TEST_F(ScenarioActionsTest, ASideOneCommanderComesInPowered) {
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  // The third argument makes this leader class 1, the class that gets extra power on side 1.
  s1.Add(-1, 60, 1);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  // Unit records are cleared after the new placement goes in, and the groups are then rebuilt from
  // it.
  ClearUnitTable();
  BuildArmyGroups();
  AssignUnitGroups();
  Run(11, {2, 1, 0, 0});
  EXPECT_EQ(GetUnitRecord(1, 0)->power, 4) << "level 3";
}

TEST_F(ScenarioActionsTest, RectangleRunsAndLeaderClass) {
  // 17: units standing in cells (2..3, 2..3); the player's own unit and waiting units stay.
  const std::uint8_t in[2] = {2, 3}, out[2] = {4, 3};
  // Units 0 and 3 stand inside the rectangle and unit 4 just outside it at column 4; unit 0 is the
  // player's.
  for (int i : {0, 3, 4}) {
    OnField(0, i);
    SetUnitCell(GetUnitRecord(0, i), i == 4 ? out : in);
  }
  SetUnitCell(GetUnitRecord(0, 1), in);  // not appeared
  // Killing ignores officer rank, so unit 3 goes even though its leader is an officer.
  Run(17, {2, 2, 3, 3, 1});
  EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, 3))) << "killed";
  for (int i : {0, 4}) EXPECT_FALSE(IsUnitRemoved(GetUnitRecord(0, i))) << i;
  ClearStandIns();
  Run(17, {2, 2, 3, 3, 0});  // slot 3 leads with class 2, an officer: left alone
  EXPECT_TRUE(StandInCalls().empty());

  // 15: a run of two units moves into side 1's slots 2 and 3.
  SetUnitRemoved(OnField(0, 3), false);  // back after the kill above
  ClearStandIns();
  Run(15, {0, 3, 1, 2, 2});
  for (int i : {2, 3}) EXPECT_EQ(GetUnitRecord(1, i)->memberCount, 5) << i;
  // After the move the source slots are empty and count as waiting to appear again.
  for (int i : {3, 4}) EXPECT_TRUE(IsUnitPending(GetUnitRecord(0, i))) << i;

  // 19: before the loop the placement, in it the unit.
  Run(19, {1, 2, 4});
  EXPECT_EQ(GetPlacementLeaderClass(1, 2), 4);
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  ClearStandIns();
  // Class 1 on side 1 in the loop does two more things: the unit joins the commander list and gets
  // power level 3.
  Run(19, {1, 2, 1});
  EXPECT_EQ(GetUnitLeaderClass(GetUnitRecord(1, 2)), 1);
  EXPECT_EQ(GetCommanderListEntry(1, 0), GetUnitRecord(1, 2)) << "one of its side's commanders";
  EXPECT_EQ(GetUnitRecord(1, 2)->power, 4) << "level 3";
}

TEST_F(ScenarioActionsTest, MoveOrdersAndUnplacing) {
  const std::uint8_t cell[2] = {5, 6};
  SetUnitCell(GetUnitRecord(0, 1), cell);
  SetUnitRole(GetUnitRecord(0, 2), 5);
  // A nonzero state lets the test see that the order makes the unit decide again.
  GetUnitRecord(0, 1)->aiState = 7;
  // Goal (0, 0) means the unit's current cell, here (5, 6) for unit 1.
  Run(22, {1, 0, 3, 0, 0});
  const auto goal = [](int i) {
    const UnitRecord* u = GetUnitRecord(0, i);
    return std::vector<int>{u->goalCell[0], u->goalCell[1], u->routeGoalCell[0],
                            u->routeGoalCell[1]};
  };
  EXPECT_EQ(goal(1), (std::vector<int>{5, 6, 5, 6})) << "its own cell";
  EXPECT_EQ(GetUnitRecord(0, 1)->aiState, 0) << "decides afresh";
  EXPECT_EQ(goal(2), (std::vector<int>{0, 0, 0, 0})) << "a unit holding a base stays";
  // Scope 2 with a real cell: unit 3 alone is sent to (7, 8).
  Run(22, {2, 0, 3, 7, 8});
  EXPECT_EQ(goal(3), (std::vector<int>{7, 8, 7, 8}));

  g_BattleFlags = BATTLE_STAGE_RUNNING;
  Run(54, {0, 3});
  EXPECT_TRUE(IsPlacementUsed(0, 3)) << "not during the loop";
  g_BattleFlags = 0;
  // Units 1 and 2 stand under unit 3 and leave with it; unit 4 has no tie to it and stays.
  Run(54, {0, 3});
  EXPECT_FALSE(IsPlacementUsed(0, 1));
  EXPECT_FALSE(IsPlacementUsed(0, 2));
  EXPECT_FALSE(IsPlacementUsed(0, 3));
  EXPECT_TRUE(IsPlacementUsed(0, 4));
}

TEST_F(ScenarioActionsTest, DefectionTakesSlotsLedByTheSameName) {
  unit_type_testing::TestUnitTypeTable types(unit_type_testing::PlainRows(300));
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  // Units 7, 8 and 9 form the group that defects. Side 1 has slot 3 with leader type 81 and slot 1
  // with type 80, but no slot for type 82.
  const int root = s0.Add(-1, 80);  // 7 leads 8 (type 81) and 9 (type 82)
  s0.Add(root, 81);
  s0.Add(root, 82);
  s1.Add(-1, 60);
  s1.Add(-1, 80);  // 1 leads 2
  s1.Add(1, 90);
  s1.Add(-1, 81);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  ClearUnitTable();
  BuildArmyGroups();
  AssignUnitGroups();
  for (int i : {7, 8, 9}) OnField(0, i);

  // Scope 2 matches the unit's own leader: type 81 is found in slot 3 of side 1.
  Run(14, {2, 0, 8});
  EXPECT_EQ(GetUnitRecord(1, 3)->memberCount, 5) << "unit (0, 8) moved into (1, 3)";
  EXPECT_TRUE(IsUnitPending(GetUnitRecord(0, 8)));
  EXPECT_TRUE(GetGroupActiveFlag(1, GetUnitGroupAt(1, 3)));
  ClearStandIns();
  // No slot carries the leader of type 82, so this unit leaves the field instead of changing
  // sides.
  Run(14, {2, 0, 9});
  EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, 9)));

  for (int i : {8, 9}) SetUnitRemoved(OnField(0, i), false);  // back after the two above
  // Emptied first, so that 5 members afterwards must have come from the defecting units.
  for (int i : {1, 2}) SetUnitMemberCount(GetUnitRecord(1, i), 0);
  ClearStandIns();
  // Scope 0 goes by the group leader, type 80, whose namesake holds slot 1. Units 7 and 8 fill
  // slots 1 and 2, and unit 9 finds no slot left.
  Run(14, {0, 0, 8});
  for (int i : {1, 2}) EXPECT_EQ(GetUnitRecord(1, i)->memberCount, 5) << i;
  for (int i : {7, 8}) EXPECT_TRUE(IsUnitPending(GetUnitRecord(0, i))) << i;
  EXPECT_TRUE(IsUnitRemoved(GetUnitRecord(0, 9)));
  ClearStandIns();
  RoutArmyGroup(0, GetUnitGroupAt(0, 7));
  Run(14, {0, 0, 8});
  EXPECT_TRUE(StandInCalls().empty()) << "a routed group stays";
}

}  // namespace
