/*
 * Checks the session record together with the modules that fill it: the battle clock, the
 * session's start and resume, the army groups and the suspend block. Much of the state is global,
 * so the fixture keeps a copy of the save record and resets the battle around each test, and tests
 * that loop over cases call Reset again for each one. Clock tests either run whole ticks, or call
 * UpdateBattleClock alone to look at the flag changes while they are still pending. The suspend
 * tests capture a battle, disturb the live state or the stored bytes, and begin a session with a
 * resume pending.
 */
#include "battle/state/battle_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/session_start.h"
#include "battle/state/army_groups.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_table.h"
#include "battle/units/battle_clock.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/encounters.h"
#include "battle/units/field_grid.h"
#include "battle/units/unit_ai.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

using Calls = std::vector<std::string>;

class BattleSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied before Reset and the test body can touch the save record, whose suspend part some
    // tests write.
    saved = std::make_unique<SaveRecord>(g_SaveData);
    Reset();
    RecordStandInCalls(true);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    Reset();
    // Comes after Reset, so that nothing the reset does to the save record outlasts the test.
    g_SaveData = *saved;
  }
  // Static and free of assertions, so a test can call it between cases to keep one case's state
  // out of the next.
  static void Reset() {
    ClearStandIns();
    ResetBattleState();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
    // Blank groups, without the history bits a battle's start keeps.
    std::memset(g_ArmyGroups, 0, sizeof g_ArmyGroups);
    ResetArmyGroups();
    EndBattleSession();  // a begun session keeps its lists and texts on the game heap
    // Map and layout variant are put back by hand so that a test that changes them, such as the
    // one on map 35, leaves no trace.
    SetCurrentMapId(0);
    SetFieldLayoutVariant(0);
  }
  // The noted calls among those of the set-up steps, in order.
  static Calls Steps(std::initializer_list<const char*> names) {
    Calls out;
    for (const std::string& c : StandInCalls())
      for (const char* n : names)
        if (c.rfind(n, 0) == 0) out.push_back(c);
    return out;
  }
  // One tick as these tests need it: the clock asks for flag changes, then the apply makes them
  // visible.
  static void Tick() {
    UpdateBattleClock();
    ApplyPendingBattleFlags();
  }
  std::unique_ptr<SaveRecord> saved;
};

TEST_F(BattleSessionTest, PendingFlagChangesShowOnlyAfterTheApply) {
  g_BattleFlags = BATTLE_PAUSE_P1;
  g_BattleFlagsSetNext |= BATTLE_ENDING;
  g_BattleFlagsClearNext |= BATTLE_PAUSE_P1;
  // The requests are pending, so the live word must still show just the pause bit.
  EXPECT_EQ(g_BattleFlags, BATTLE_PAUSE_P1);
  ApplyPendingBattleFlags();
  EXPECT_EQ(g_BattleFlags, BATTLE_ENDING);
  EXPECT_EQ(g_BattleFlagsSetNext | g_BattleFlagsClearNext, 0u);
  // A bit both set and cleared in one tick ends cleared.
  g_BattleFlagsSetNext = g_BattleFlagsClearNext = BATTLE_EVENT_SCENE;
  ApplyPendingBattleFlags();
  EXPECT_EQ(g_BattleFlags, BATTLE_ENDING);
}

// Each row gives the kind passed in, the stage and slot 1's officer, then the expected flags,
// mode, stage level and duel budget. Kinds 1 and 5 both end in mode 5, and the two kind 4 rows
// differ in slot 1's officer alone: 46 leaves the flags at 0, while 5 gives 0x100.
TEST_F(BattleSessionTest, BeginSetsFlagsModeLevelAndBudgetByKind) {
  struct Case {
    int kind, stage, slot1Officer;
    std::uint32_t flags;
    int mode, level, budget;
  } cases[] = {
      {1, 3, 46, 0x10, 5, 0, 0},        {5, 3, 46, 0, 5, 2, 0},
      {6, 89, 46, 0x08000100, 6, 0, 0}, {6, 90, 46, 0x10000100, 6, 0, 0},
      {6, 91, 46, 0x20000100, 6, 0, 0}, {6, 92, 46, 0x100, 6, 0, 0},
      {7, 95, 46, 0x40000000, 7, 0, 0}, {7, 96, 46, 0x80000000, 7, 0, 0},
      {4, 3, 46, 0, 4, 0, 0},           {4, 3, 5, 0x100, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " stage " << c.stage);
    Reset();
    SetSelectedStage(c.stage);
    SetPlayerSlot(1, c.slot1Officer, 0);
    // Leaves a pending flag, an end bit and a pickup behind on purpose; a new session must drop
    // all three, or the battle would start with old results or already ended.
    g_BattleFlagsSetNext = BATTLE_END_FADE_DONE;
    SetBattleEndFlagBit(3);
    AddItemPickup(1, 1);
    BeginBattleSession(c.kind);
    EXPECT_EQ(g_BattleFlags, c.flags);
    EXPECT_EQ(g_BattleFlagsSetNext, 0u);
    EXPECT_EQ(GetBattleModeKind(), c.mode);
    EXPECT_EQ(GetStageLevel(), c.level);
    EXPECT_EQ(GetDuelBudget(), c.budget);
    EXPECT_EQ(GetCurrentStageId(), c.stage);
    // The map is not passed in; the session's start has to derive it from the stage.
    EXPECT_EQ(GetCurrentMapId(), FindBattleOfStage(c.stage));
    EXPECT_EQ(GetBattleEndFlags(), 0u);
    EXPECT_EQ(GetItemPickupCount(), 0);
    EXPECT_EQ(GetDuelResultCount(), 0);
  }
}

TEST_F(BattleSessionTest, BeginRunsItsSetUpStepsInOrder) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  SetSelectedStage(3);
  // Measured before the session begins, so that the comparison after EndBattleSession shows
  // whether everything taken was given back.
  const std::uint64_t heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  const int slot = RegisterSystemMessage(5);
  // Old values that the start must replace: a music track, the registered message above and the
  // radar's ready bit below.
  g_StageBgmTrack = 9;
  g_RadarFlags = kRadarReady;
  BeginBattleSession(5);
  EXPECT_FALSE(g_RadarFlags & kRadarReady) << "the units' set-up makes the radar list afresh";
  ResetRadar();
  EXPECT_EQ(GetMessageRingEntry(slot), -1) << "the battle messages are reset";
  EXPECT_EQ(g_StageBgmTrack, 42);             // no stage music until the scenario asks
  EXPECT_EQ(GetFieldLayoutChangeCount(), 1);  // the first layout entry
  EXPECT_EQ(GetCurrentLayoutVariant(), 0);

  // Proves that the session did take memory; without this the equality after the end could hold
  // for a session that took none.
  EXPECT_LT(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree);
  EndBattleSession();
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree)
      << "the session gives back what it took of the game heap";
  EXPECT_FALSE(IsScenarioFileLoaded());
  ShutdownBattleMessages();
}

TEST_F(BattleSessionTest, PlainFieldsReadBackAndCombineTheLevel) {
  SetBattleDifficulty(2);
  SetStageLevel(5);
  EXPECT_EQ(GetCombinedBattleLevel(), 7);
  SetSideKingdom(1, 9);
  // Side 2 is ignored on the write and reads as 0, and side 1 keeps its 9.
  SetSideKingdom(2, 4);  // no such side
  EXPECT_EQ(GetSideKingdom(1), 9);
  EXPECT_EQ(GetSideKingdom(2), 0);
  SetSavedSubstitute(8, 3);  // past the eight choices
  EXPECT_EQ(GetSavedSubstitute(8), 255);
  EXPECT_FALSE(IsAdvantageMessagePosted());
  SetAdvantageMessagePosted();
  EXPECT_TRUE(IsAdvantageMessagePosted() && !IsDisadvantageMessagePosted());
  AddChallengeScore(30);
  AddChallengeScore(12);
  EXPECT_EQ(GetChallengeScore(), 42);
  EXPECT_EQ(ClearHistorySample(0xFFFF), 0xC000);
}

TEST_F(BattleSessionTest, DuelBudgetFollowsTheHighestMeritRank) {
  auto pointsOfRank = [](int rank) {
    std::int64_t p = 0;
    while (GetMeritRank(p) < rank) ++p;
    return static_cast<std::int32_t>(p);
  };
  // With player 1 alone active, officer 7's rank decides the budget.
  g_ActivePlayerMask = 1;
  GetPlayerBattleRecord(0).officerId = 7;
  // The pairs sit on both sides of each step: 3 and 4, 8 and 9, 15 and 16.
  for (auto [rank, budget] : {std::pair{3, 0}, {4, 1}, {8, 1}, {9, 2}, {15, 2}, {16, 3}}) {
    SetOfficerMerit(7, pointsOfRank(rank));
    // Stops here if the points do not give the wanted rank, since the budget check would then
    // prove nothing.
    ASSERT_EQ(GetOfficerMeritRank(7), rank);
    SetDuelBudget();
    EXPECT_EQ(GetDuelBudget(), budget) << rank;
  }
  // Officer 7 still has rank 16, worth 3 duels, so the 0 can come from the demo flag alone.
  g_BattleFlags = BATTLE_DEMO;
  SetDuelBudget();
  EXPECT_EQ(GetDuelBudget(), 0);
}

TEST_F(BattleSessionTest, ATimeLimitOfZeroDecidesAtTheFirstTick) {
  // The same limit ends modes 4 and 5 with bit 0x8, but modes 6 and 7 with bit 0x10.
  for (auto [mode, flag] : {std::pair{4, 0x8u}, {5, 0x8u}, {6, 0x10u}, {7, 0x10u}}) {
    SCOPED_TRACE(mode);
    Reset();
    SetBattleModeKind(mode);
    SetBattleTimeLimit(0);
    g_BattleFlags = BATTLE_CAMERA_SHOT;
    // Called without the apply, so the two pending words can be read before they are emptied.
    UpdateBattleClock();
    EXPECT_EQ(GetBattleEndFlags(), flag);
    EXPECT_EQ(GetBattleElapsedFrames(), 0);
    EXPECT_EQ(g_BattleFlagsSetNext, BATTLE_ENDING);
    EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_CAMERA_SHOT);
    ApplyPendingBattleFlags();
    // Decided stays decided: the clock no longer runs.
    Tick();
    EXPECT_EQ(GetBattleElapsedFrames(), 0);
    EXPECT_EQ(g_BattleFlags, BATTLE_ENDING);
  }
}

TEST_F(BattleSessionTest, AFallAndTheTimeLimitInOneTickSetBoth) {
  SetBattleModeKind(4);
  SetBattleTimeLimit(1);
  // Elapsed time equals the limit already, so this tick meets the time limit and the fall
  // together.
  SetBattleElapsedFrames(1);
  g_ActivePlayerMask = 1;  // player 1's unit slot holds no placement
  UpdateBattleClock();
  // 0x1 for player 1's fall plus 0x8 for the time limit; neither reason hides the other.
  EXPECT_EQ(GetBattleEndFlags(), 0x9u);
  EXPECT_TRUE(IsPlayer1Fallen() && IsTimeLimitEnd());
}

TEST_F(BattleSessionTest, AnnouncedEndDecidesAtTheNextTickWithoutTheTimeLimit) {
  SetBattleModeKind(4);
  SetBattleTimeLimit(100);
  // With this flag up the clock stands still, so the limit of 100 cannot decide the battle and an
  // end bit has to.
  g_BattleFlags = BATTLE_END_PROCESSING;
  Tick();
  EXPECT_EQ(GetBattleElapsedFrames(), 0);  // the clock does not run
  EXPECT_FALSE(IsBattleEnded());
  // Bit 2 is 0x4, the stage-clear end.
  SetBattleEndFlagBit(2);
  Tick();
  EXPECT_TRUE(g_BattleFlags & BATTLE_ENDING);
}

TEST_F(BattleSessionTest, ArmyValuesAndBalance) {
  SetSideArmyValue(0, 1);
  SetSideArmyValue(1, 1);
  EXPECT_EQ(GetArmyBalancePercent(), 50);
  SetSideArmyValue(1, 899);
  // 1 * 100 / 900 is below 1 and the fraction is dropped.
  EXPECT_EQ(GetArmyBalancePercent(), 0);
  SetSideArmyValue(1, 0);
  SetSideArmyValue(0, 1);
  EXPECT_EQ(GetArmyBalancePercent(), 100);  // a sum below 2 divides by 1

  // With no group in use the value is 1, not 0, so each side keeps a share in the balance.
  UpdateArmyValues();  // no group in use
  EXPECT_EQ(GetSideArmyValue(0), 1);
  EXPECT_EQ(GetSideArmyValue(1), 1);
  ArmyGroup& a = *GetArmyGroup(0, 0);
  ArmyGroup& b = *GetArmyGroup(0, 3);
  a.flags = b.flags = kGroupInUse;
  a.morale = 500;
  b.morale = 300;
  UpdateArmyValues();  // in use, none on the field
  EXPECT_EQ(GetSideArmyValue(0), 1);
  a.flags |= kGroupOnField;
  UpdateArmyValues();
  // Both groups belong to side 0, and morale counts once a group is on the field: 500 / 2 = 250,
  // then (500 + 300) / 2 = 400.
  EXPECT_EQ(GetSideArmyValue(0), 250);
  b.flags |= kGroupOnField;
  UpdateArmyValues();
  EXPECT_EQ(GetSideArmyValue(0), 400);
  a.morale = 5000;
  UpdateArmyValues();
  // (5000 + 300) / 2 = 2650 is held at the top value, 899.
  EXPECT_EQ(GetSideArmyValue(0), 899);
}

TEST_F(BattleSessionTest, HistorySamplesEvery1800FramesAndWhenDecided) {
  SetBattleModeKind(5);
  // Far beyond the ticks run here, so the time limit cannot end the battle before the test does.
  SetBattleTimeLimit(1000000);
  for (int side = 0; side < 2; ++side) {
    ArmyGroup& g = *GetArmyGroup(side, 0);
    g.flags = kGroupInUse | kGroupOnField;
    g.morale = side ? 100 : 300;
    g.commandingUnit = 0;
  }
  const float at[2] = {12000, 7000};  // cell (2, 1)
  SetUnitPosition(GetUnitRecord(0, 0), at);
  // Fills the low nine bits and the top two beforehand, to show that a new sample replaces the
  // former and keeps the latter.
  GetArmyGroup(0, 0)->history[1] = 0xC000 | 0x1FF;
  // Long enough to pass frame 1800, where sample 1 is due, but far short of sample 2 at 3600.
  for (int i = 0; i < 1802; ++i) Tick();
  EXPECT_EQ(GetBattleElapsedFrames(), 1802);
  // Side 0 has morale 300 against 100, so its share is 300 * 100 / 400 = 75.
  EXPECT_EQ(GetArmyBalanceSample(0), 75);
  EXPECT_EQ(GetArmyBalanceSample(1), 75);
  EXPECT_EQ(GetArmyBalanceSample(2), 0);
  // The group's sample keeps bits 14 and 15: morale 3, cell (2, 1).
  EXPECT_EQ(GetGroupHistorySample(0, 0, 1), 0xC000 | 1 << 9 | 2 << 4 | 3);
  SetBattleEndFlagBit(2);
  UpdateBattleClock();
  EXPECT_EQ(GetBattleElapsedFrames(), 1802);
  EXPECT_EQ(GetArmyBalanceSample(2), 75);  // ceil(1802 / 1800)
  EXPECT_EQ(GetArmyBalanceSample(3), 0);
}

TEST_F(BattleSessionTest, DuelsAreOfferedWhileFiveWholeMinutesRemain) {
  SetBattleTimeLimit(36000);
  // Written straight into the record, because SetDuelBudget would work it out from merit ranks.
  GetBattleSession().duelBudget = 1;
  // 18000 of 36000 frames are left, exactly five minutes of 3600, and that still counts; one frame
  // more and the offer is gone.
  SetBattleElapsedFrames(36000 - 5 * 3600);
  EXPECT_TRUE(CanOfferDuel());
  SetBattleElapsedFrames(36000 - 5 * 3600 + 1);
  EXPECT_FALSE(CanOfferDuel());
  // Puts the whole time back, so the refusal that follows comes from the empty budget.
  SetBattleElapsedFrames(0);
  DecrementDuelBudget();
  EXPECT_FALSE(CanOfferDuel());
  DecrementDuelBudget();
  EXPECT_EQ(GetDuelBudget(), 0);
}

TEST_F(BattleSessionTest, FullLogsDropTheNewEntryWithANotice) {
  for (int i = 0; i < 5; ++i) AddItemPickup(i, i + 1);
  // Capturing starts once the log is full, so the text holds the notice of the dropped entry and
  // nothing earlier.
  platform::testing::CaptureDebugOutput();
  AddItemPickup(9, 9);
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "取得アイテム数オーバー\n");
  EXPECT_EQ(GetItemPickupCount(), 5);
  // The fifth entry is still item 4 at level 5; item 9 did not replace it.
  EXPECT_EQ(GetItemPickupItem(4), 4);
  EXPECT_EQ(GetItemPickupLevel(4), 5);

  AddDuelResult(0, 50);
  AddDuelResult(1, 12);
  AddDuelResult(2, 30);
  platform::testing::CaptureDebugOutput();
  AddDuelResult(3, 13);
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "一騎討ち回数オーバー\n");
  EXPECT_EQ(GetDuelResultCount(), 3);
  EXPECT_EQ(CountOfficerDuelResults(), 2);  // officer 50 counts as none
  // Officer 50 sits in the first entry but is skipped, so index 0 gives 12 and index 1 gives 30.
  EXPECT_EQ(GetOfficerDuelOfficer(0), 12);
  EXPECT_EQ(GetOfficerDuelOutcome(1), 2);
  EXPECT_EQ(GetOfficerDuelOutcome(2), 4);
  EXPECT_EQ(GetOfficerDuelOfficer(2), 42);
  EXPECT_TRUE(WasOfficerBeatenInDuel(30));
  // Officer 12 is logged, but with outcome 1; a beaten officer needs 0 or 2.
  EXPECT_FALSE(WasOfficerBeatenInDuel(12));

  SetOfficerFlagB(41);
  SetOfficerFlagB(45);
  EXPECT_TRUE(TestOfficerFlagB(41));
  EXPECT_FALSE(TestOfficerFlagB(45));
  SetOfficerFlagA(63);
  EXPECT_TRUE(TestOfficerFlagA(63));
}

TEST_F(BattleSessionTest, AnEleventhLayoutChangeTakesTheLastEntry) {
  SetCurrentMapId(35);  // a map with sixteen variants
  for (int i = 0; i < 11; ++i) {
    SetBattleElapsedFrames(100 * i);
    SetFieldLayoutVariant(i + 1);
    LogFieldLayoutChange();
    LogFieldLayoutChange();  // no change: nothing logged
  }
  EXPECT_EQ(GetFieldLayoutChangeCount(), 10);
  EXPECT_EQ(GetFieldLayoutChangeVariant(8), 9);
  // Entry 9 first held variant 10 at frame 900; the eleventh change wrote variant 11 at frame 1000
  // over it, while entry 8 kept variant 9.
  EXPECT_EQ(GetFieldLayoutChangeFrame(9), 1000);
  EXPECT_EQ(GetCurrentLayoutVariant(), 11);
}

TEST_F(BattleSessionTest, HistoryPastItsLastSampleIsNotWritten) {
  // Set before the snapshot is taken, so that the comparison sees changes made by
  // RecordHistorySample alone. Index 180 then gets 3 * 100 / 4 = 75.
  SetSideArmyValue(0, 3);
  SetSideArmyValue(1, 1);
  const BattleSession before = GetBattleSession();
  RecordHistorySample(181);
  RecordHistorySample(-1);
  EXPECT_EQ(std::memcmp(&before, &GetBattleSession(), sizeof before), 0);
  RecordHistorySample(180);
  EXPECT_EQ(GetArmyBalanceSample(180), 75);
}

TEST_F(BattleSessionTest, ASuspendedBattleComesBackWhole) {
  SetSelectedStage(12);
  BeginBattleSession(4);
  SetBattleTimeLimit(54000);
  SetBattleElapsedFrames(7200);
  SetStageBgmTrack(7);
  SetStageBgmTrackOfSession(7);
  AddDuelResult(0, 9);
  AddItemPickup(3, 2);
  SetSavedVolunteerId(11);
  SetSavedSubstitute(7, 30);
  SetBattleLogSpeaker(1, 2);
  AddBattleLogEntry(0, 14, 0, 1, 2, 3);
  SetScenarioFlag(3);
  const BattleSession before = GetBattleSession();
  CaptureBattleSuspendState(&g_SaveData.suspend);
  // Set after the capture and stored by its own call, then zeroed in the live state, so a 5 read
  // later must have come from the block.
  GetEncounterState().enemyMask = 5;
  SaveEncounterState(GetSuspendSessionBlock());
  GetEncounterState().enemyMask = 0;

  // Wipes the live session, log and music request; with the resume pending, the start has to fill
  // them from the save record.
  ResetBattleSession();
  ResetBattleLog();
  ClearStandIns();
  g_StageBgmTrack = 42;
  SetBattleResumePending(true);
  BeginBattleSession(4);
  // Compares all 1064 bytes, so fields that have no check of their own here are covered too.
  EXPECT_EQ(std::memcmp(&before, &GetBattleSession(), sizeof before), 0);
  EXPECT_TRUE(IsBattleLogEntryUsed(0));
  std::uint8_t speaker[2];
  GetBattleLogSpeaker(0, speaker);
  EXPECT_EQ(speaker[1], 2);
  EXPECT_EQ(g_StageBgmTrack, 7);  // the session's saved track
  EXPECT_EQ(GetEncounterState().enemyMask, 5u) << "the encounters come back, not afresh";
  // Empties the encounters by hand so that the mask does not reach later tests.
  GetEncounterState() = EncounterState{};
  EXPECT_TRUE(TestScenarioFlag(3));  // the scenario block came back after its reset
}

TEST_F(BattleSessionTest, ABadStoredSessionStartsFresh) {
  struct Case {
    int at, value;
    const char* why;
  } cases[] = {
      {1030, 97, "stage"}, {1029, 58, "map"}, {1034, 3, "mode kind"}, {1034, 8, "mode kind"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    // The rest of the record is valid, so the one byte changed below is the sole reason for
    // refusal.
    SetSelectedStage(12);
    SetBattleModeKind(4);
    SetCurrentStageId(12);
    SetStageBgmTrackOfSession(200);
    CaptureBattleSuspendState(&g_SaveData.suspend);
    GetSuspendSessionBlock()[c.at] = static_cast<std::uint8_t>(c.value);
    GetEncounterState().enemyMask = 5;
    SetBattleResumePending(true);
    platform::testing::CaptureDebugOutput();
    BeginBattleSession(4);
    // A match at position 0 means the output begins with this line; more text may follow it.
    EXPECT_EQ(platform::testing::GetCapturedDebugOutput().rfind(
                  std::string("suspended battle not resumed: bad ") + c.why + "\n", 0),
              0u);
    // The refused resume must not stay pending, or the next start would try the same bad block
    // again.
    EXPECT_FALSE(IsBattleResumePending());
    EXPECT_EQ(GetEncounterState().enemyMask, 0u) << "the encounters start afresh";
  }
  // Bytes of a stored session used as counts come back inside their ranges.
  Reset();
  SetBattleModeKind(6);
  CaptureBattleSuspendState(&g_SaveData.suspend);
  std::uint8_t* block = GetSuspendSessionBlock();
  block[0] = 200;                         // an item past the list
  block[10] = 9;                          // a duel outcome
  // The layout log starts at byte 24 and its variant follows a 4-byte frame, so this is the first
  // entry's variant.
  block[28] = 99;                         // a layout variant
  block[1028] = 250;                      // the music track
  block[kSuspendBattleLogAt + 192] = 77;  // the log's next index
  SetBattleResumePending(true);
  BeginBattleSession(6);
  // Unlike a bad stage, map or mode kind, these bytes do not refuse the resume; each one reads
  // back as its "none" marker.
  EXPECT_EQ(GetItemPickupItem(0), 32);
  EXPECT_EQ(GetDuelResultOutcome(0), 4);
  EXPECT_EQ(GetFieldLayoutChangeVariant(0), 16);
  EXPECT_EQ(GetStageBgmTrackOfSession(), 42);
  // Had the index of 77 been kept, the entry would not have landed in slot 0.
  AddBattleLogEntry(0, 1, 2, 0, 2, 0);
  EXPECT_TRUE(IsBattleLogEntryUsed(0));
}

}  // namespace
