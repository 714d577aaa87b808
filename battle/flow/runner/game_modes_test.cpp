/*
 * Drives the mode runners with scripted screens and checks the calls they make, their order and
 * the record they leave behind. A test queues answers by call name, attaches actions that stand
 * for what a screen would write, runs a mode and then reads the log. Most tests replace the whole
 * call table; the last two let part of it run for real. The modes work on global state, so the
 * fixture resets it before and after each test, and a test that runs several cases calls Fresh
 * between them.
 */
#include "battle/flow/runner/game_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "core/stand_in_calls.h"
#include "core/testing/media_root_scope.h"
#include "screens/campaign_stage_select.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_callLog;

// The screens and every other subsystem the runners call are scripted: each call is noted,
// answers the next value queued under its bare name (0 when none is left) and runs the
// action the test put under that name, if any.
using runner_testing::g_log;
// Answers are used up from the front. Since an empty queue gives 0, and 0 mostly means go on, a
// test has to queue only the places where a run should turn off.
auto& g_answers = g_callLog.answers;
std::map<std::string, std::function<void()>> g_actions;

// Cuts the arguments off, so BeginBattleSession 4 becomes BeginBattleSession. A call without
// arguments has no space and comes back whole.
std::string BareName(const std::string& call) { return call.substr(0, call.find(' ')); }

// Runs as the log's call hook, so an action sees the game state at the very moment of the call and
// can change it before the runner goes on.
void RunAction(const std::string& call) {
  if (auto it = g_actions.find(BareName(call)); it != g_actions.end()) it->second();
}

// Compares the full text with its arguments: RunReplayMap 4 has to be counted with the 4, while
// RunBattle takes none.
int Count(const std::string& call) { return g_callLog.Count(call); }
// The listed calls must appear in this order, but others may come between them. An unwanted call
// therefore needs a Count of 0 beside it.
bool InOrder(const Calls& calls) { return g_callLog.InOrder(calls); }

class GameModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The campaign record is a global, so it is kept here and put back in TearDown.
    saved_ = g_CampaignRecord;
    RecordStandInCalls(true);
    Fresh();
  }
  // Each case of a table starts from here too.
  void Fresh() {
    g_log.clear();
    g_answers.clear();
    g_actions.clear();
    // With no real functions chosen, calls are only noted and answered. Tests that want some of
    // them to run set this after Fresh.
    g_callLog.real = nullptr;
    g_callLog.onCall = RunAction;
    ClearStandIns();
    ResetGameModes();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    ResetCampaignSelectPhase();
    SetBattleResumePending(false);
    // Chapter 0 of kingdom 2 on battle row 5, nothing cleared yet.
    ResetCampaignRecord(GetCampaignProgress());
    g_CampaignRecord.kingdom = 2;
    g_CampaignRecord.chapter = 0;
    g_CampaignRecord.chapters[0].battle = 5;
  }
  void TearDown() override {
    SetBattleResumePending(false);
    g_CampaignRecord = saved_;
    ResetCampaignSelectPhase();
    ResetPlayerBattleRecords();
    ResetBattleSession();
    ResetGameModes();
    ClearStandIns();
    RecordStandInCalls(false);
    g_actions.clear();
  }
  // Puts the end flags in place while the battle is running, because the runners read them just
  // after it returns. Call it after Fresh, which clears the actions. 0x4 counts as a cleared
  // stage, and 0x10 is the demo's timeout.
  static void EndBattleWith(std::uint32_t flags) {
    g_actions["RunBattle"] = [flags] { GetBattleSession().endFlags = flags; };
  }
  runner_testing::RecordedRunnerCalls calls_;
  CampaignRecord saved_{};
};

TEST_F(GameModesTest, ALostStoryBattleShowsTheReplayThenGameOverAndEndsTheCampaign) {
  // Stands in for the player's choice; the chapter loop then copies 23 into the record, where the
  // check below finds it.
  g_actions["RunCampaignStageSelect"] = [] { g_ModeSelection.stage = 23; };
  EndBattleWith(0x8);  // the time limit, not the stage cleared
  EXPECT_FALSE(RunCampaignChapters(0));
  // StopModeMusic is listed twice because it is called once after the battle and once more after
  // the loop, before the game over.
  EXPECT_TRUE(
      InOrder({"RunChapterTitleCard 5 0", "RunCampaignStageSelect", "LoadStageScreenTextures 23",
               "BeginBattleSession 4", "RunPreBattleScreen 0", "RunBattle", "RunReplayMap 4",
               "StopModeMusic", "EndBattleSession", "ReleaseStageScreenTextures",
               "FreeBattlefieldMap", "StopModeMusic", "RunGameOver"}));
  EXPECT_EQ(GetSelectedStage(), 23);
  EXPECT_EQ(Count("RunStageResultScreen 4"), 0);
  EXPECT_EQ(Count("RunCampaignStageSelect"), 1);
  EXPECT_EQ(Count("RunGameOver"), 1);
  // The title movie of the chapter's battle row 5.
  EXPECT_EQ(Count("PlayMovie 8 1"), 1);
}

TEST_F(GameModesTest, AWonStoryBattleShowsTheResultAndGoesOnUnlessTheResultStops) {
  struct Case {
    int result;  // of the stage result screen
    int selects, titleCards;
  } cases[] = {{0, 2, 1}, {1, 1, 1}};
  // With result 0 the win leads back to the chapter's start, the cleared bit hides the title card,
  // and the second stage select answers 1 and leaves: two selects, one card. With result 1 the win
  // does not count, so the first select is also the last.
  for (const Case& c : cases) {
    Fresh();
    EndBattleWith(0x4);
    g_answers["RunStageResultScreen"] = {c.result};
    // The screen records the stage in the chapter; the second stage select is left.
    g_actions["RunStageResultScreen"] = [] { g_CampaignRecord.chapters[0].cleared |= 1; };
    g_answers["RunCampaignStageSelect"] = {0, 1};
    EXPECT_FALSE(RunCampaignChapters(0));
    EXPECT_TRUE(
        InOrder({"RunChapterTitleCard 5 0", "PlayMovie 8 1", "RunCampaignStageSelect", "RunBattle",
                 "RunReplayMap 4", "RunStageResultScreen 4", "StopModeMusic", "EndBattleSession"}))
        << c.result;
    EXPECT_EQ(Count("RunCampaignStageSelect"), c.selects) << c.result;
    // A chapter with a cleared stage shows no title card again.
    EXPECT_EQ(Count("RunChapterTitleCard 5 0"), c.titleCards) << c.result;
    EXPECT_EQ(Count("RunGameOver"), 0);
  }
}

TEST_F(GameModesTest, BackToTheStageChoiceReopensTheSelectAtTheChoiceAndBackInResumeKeepsIt) {
  // Notes the start phase at every opening of the stage select, since the phase changes between
  // the two rounds.
  std::vector<int> phases;
  g_actions["RunCampaignStageSelect"] = [&phases] {
    phases.push_back(GetCampaignSelectStartPhase());
  };
  // The 8 goes back to the stage choice and reopens the select at phase 2. The 7 then ends the
  // loop with that phase untouched.
  g_answers["RunPreBattleScreen"] = {8, 7};
  EXPECT_FALSE(RunCampaignChapters(0));
  EXPECT_EQ(phases, (std::vector<int>{0, 2}));
  EXPECT_EQ(Count("RunBattle"), 0);
  EXPECT_EQ(Count("ReleaseStageLeftovers"), 2);
  EXPECT_EQ(Count("FreeBattlefieldMap"), 2);
  EXPECT_EQ(GetCampaignSelectStartPhase(), 2);  // e = 7 keeps the return mode
  EXPECT_EQ(Count("RunGameOver"), 0);
}

TEST_F(GameModesTest, ACompletedCampaignPlaysItsEndingAndTheRecordScreenMayCutTheScene) {
  for (int left : {0, 1}) {
    Fresh();
    // At chapter 10 the campaign counts as complete, so the loop breaks off at its first check and
    // no stage select opens.
    g_CampaignRecord.chapter = 10;
    g_answers["RunCampaignRecordScreen"] = {left};
    EXPECT_TRUE(RunCampaignChapters(0));
    EXPECT_TRUE(InOrder(
        {"StopModeMusic", "PlayMovie 26 1", "PlayEndingWithOverlay", "RunCampaignRecordScreen"}));
    // The closing scene plays once when the record screen answers 0, and not at all when it was
    // left with 1.
    EXPECT_EQ(Count("PlayStoryEndScene 2 " + std::to_string(ChooseEndingKind(2))), 1 - left);
    EXPECT_EQ(Count("RunCampaignStageSelect"), 0);
  }
}

TEST_F(GameModesTest, PreBattleOfficerChangesRebuildTheSessionAndALeavingPlayerTwoIsCleared) {
  // Player 2 has to be present at the start, or clearing his slot with code 5 would prove nothing.
  SetPlayerSlot(1, 30, 2);
  // Player 2 changes his officer, player 2 leaves, player 1 changes his, and then the battle
  // starts.
  g_answers["RunPreBattleScreen"] = {3, 5, 2, 0};
  // The action alters player 1's pick at both officer selects. The first one is for player 2, so
  // only slot 1 is written, and the next round refills the picks from the record. The 7 reaches
  // slot 0 only in the round of code 2.
  g_actions["EnterOfficerSelect"] = [] {
    g_ModeSelection.picks.officer[0] = 7;
    g_ModeSelection.picks.costume[0] = 1;
  };
  EXPECT_EQ(RunPreBattleLoop(4), 0);
  EXPECT_TRUE(
      InOrder({"RunPreBattleScreen 0", "ConfigureJoinPrompt 0 1 0", "EnterOfficerSelect 4 2 1 0",
               "StopModeMusic", "EndBattleSession", "BeginBattleSession 4", "RunPreBattleScreen 0",
               "EndBattleSession", "BeginBattleSession 4", "RunPreBattleScreen 0",
               "EnterOfficerSelect 4 2 0 0", "BeginBattleSession 4", "RunPreBattleScreen 0"}));
  EXPECT_EQ(GetPlayerSlotOfficer(1), 46);  // player 2 left
  EXPECT_EQ(GetPlayerSlotOfficer(0), 7);
  EXPECT_EQ(GetPlayerSlotCostume(0), 1);

  // A left officer select ends the loop with 1; codes 1, 7, 8 come back as they are.
  for (int code : {1, 7, 8}) {
    g_answers["RunPreBattleScreen"] = {code};
    EXPECT_EQ(RunPreBattleLoop(5), code);
  }
  g_answers["RunPreBattleScreen"] = {4};
  g_answers["EnterOfficerSelect"] = {2};
  EXPECT_EQ(RunPreBattleLoop(5), 1);
  // Nothing follows the music stop, so the loop has not ended the session and leaves that to its
  // caller.
  EXPECT_EQ(g_log.back(), "StopModeMusic");
}

TEST_F(GameModesTest, StoryModeEntries) {
  // A new story: the kingdom, its officers (cancelled once), then the chapters.
  g_actions["RunKingdomSelect"] = [] { g_ModeSelection.kingdom = 3; };
  // The 2 cancels and brings the kingdom select back; the 0 accepts.
  g_answers["EnterOfficerSelect"] = {2, 0};
  g_answers["RunCampaignChapters"] = {0};
  EXPECT_EQ(RunValdoMode(4), 0);
  // In EnterOfficerSelect 4 3 2 1 the numbers are the story mode, kingdom 3, both players and
  // cancelling allowed.
  EXPECT_TRUE(InOrder({"RunKingdomSelect", "ConfigureJoinPrompt 1 1 0",
                       "EnterOfficerSelect 4 3 2 1", "RunKingdomSelect",
                       "EnterOfficerSelect 4 3 2 1", "StopModeMusic", "BeginCampaignRecord 3",
                       "RunCampaignChapters 0", "StopMenuMusic", "RevertSaveData"}));
  EXPECT_FALSE(IsBattleResumePending());

  // A loaded story whose campaign ends reports it; a left file select plays nothing.
  g_log.clear();
  // The chapter loop is scripted too, so its answer alone decides what the mode returns.
  g_answers["RunCampaignChapters"] = {1};
  EXPECT_EQ(RunValdoMode(11), 1);
  EXPECT_TRUE(InOrder({"RunFileSelectScreen 1", "StopModeMusic", "RunCampaignChapters 0"}));
  g_log.clear();
  g_answers["RunFileSelectScreen"] = {2};
  EXPECT_EQ(RunValdoMode(11), 0);
  EXPECT_EQ(Count("RunCampaignChapters 0"), 0);
  EXPECT_EQ(g_log.back(), "RevertSaveData");

  // The kingdom select left: straight out.
  g_log.clear();
  g_answers["RunKingdomSelect"] = {2};
  RunValdoMode(4);
  // Compares the whole log, which shows that nothing is loaded or begun when the first screen is
  // left.
  EXPECT_EQ(g_log, Calls({"RunKingdomSelect", "StopMenuMusic", "RevertSaveData"}));
}

TEST_F(GameModesTest, SuspendedStoryAndFreeBattlesResumeWithTheMarkerSet) {
  bool marked = false;
  // The marker is read during the chapters, since that is when the pre-battle screen would ask for
  // it.
  g_actions["RunCampaignChapters"] = [&marked] { marked = IsBattleResumePending(); };
  RunValdoMode(12);
  EXPECT_TRUE(marked);
  EXPECT_TRUE(InOrder({"RestoreCampaignFromSuspend", "RestoreVehicleMarkers",
                       "RestorePlayerControlState", "RunCampaignChapters 1"}));
  EXPECT_EQ(Count("RunKingdomSelect"), 0);

  // The free mode's resume goes to the battle of the stored stage; the pre-battle screen
  // opens in its resume mode.
  g_log.clear();
  // The stage is set in the record and not in g_ModeSelection; seeing 41 in the calls below proves
  // where a resumed battle takes it from.
  SetSelectedStage(41);
  EndBattleWith(0x4);
  RunFreeMode(13);
  EXPECT_TRUE(InOrder({"RestoreCampaignFromSuspend", "RestoreVehicleMarkers",
                       "RestorePlayerControlState", "LoadStageScreenTextures 41",
                       "BeginBattleSession 5", "RunPreBattleScreen 2", "RunBattle",
                       "RunReplayMap 5", "RunStageResultScreen 5", "EndBattleSession",
                       "StopMenuMusic", "RevertSaveData"}));
  EXPECT_EQ(Count("RunFreeStageSelect"), 0);

  // Any other entry clears the marker.
  SetBattleResumePending(true);
  // Leaving the stage select at once is enough, because the marker and the old stage are cleared
  // before the first screen opens.
  g_answers["RunFreeStageSelect"] = {2};
  RunFreeMode(5);
  EXPECT_FALSE(IsBattleResumePending());
  EXPECT_EQ(g_ModeSelection.stage, 97);
}

TEST_F(GameModesTest, FreeModeLostBattleEndsInGameOverAndALeftPreBattleFreesTheWeapons) {
  g_actions["RunFreeStageSelect"] = [] { g_ModeSelection.stage = 61; };
  // Officer 9 in costume 3 for player 1 and nobody for player 2.
  g_actions["EnterOfficerSelect"] = [] { g_ModeSelection.picks = {{9, 46}, {3, 0}}; };
  // These flags do not count as a cleared stage, so the free battle is lost and the result screen
  // must not appear.
  EndBattleWith(0x1);
  RunFreeMode(5);
  EXPECT_TRUE(
      InOrder({"RunFreeStageSelect", "ConfigureJoinPrompt 1 1 0", "EnterOfficerSelect 5 8 2 1",
               "StopModeMusic", "BeginCampaignRecord 8", "LoadStageScreenTextures 61",
               "BeginBattleSession 5", "RunBattle", "RunReplayMap 5", "StopModeMusic",
               "EndBattleSession", "ReleaseStageScreenTextures", "FreeBattlefieldMap",
               "StopModeMusic", "RunGameOver", "StopMenuMusic", "RevertSaveData"}));
  EXPECT_EQ(GetSelectedStage(), 61);
  EXPECT_EQ(GetPlayerSlotOfficer(0), 9);
  EXPECT_EQ(GetPlayerSlotCostume(0), 3);
  EXPECT_EQ(Count("RunStageResultScreen 5"), 0);

  g_log.clear();
  // The actions from above still apply, as only the log was cleared. This time the pre-battle
  // screen answers 1, so the mode skips the battle and releases the weapon pictures instead.
  g_answers["RunPreBattleScreen"] = {1};
  RunFreeMode(5);
  EXPECT_TRUE(InOrder({"RunPreBattleScreen 0", "ReleaseWeaponPictures", "EndBattleSession"}));
  EXPECT_EQ(Count("RunBattle"), 0);
  EXPECT_EQ(Count("RunGameOver"), 0);
}

TEST_F(GameModesTest, VersusModeRunsItsTitleBeforeTheBattleUnlessTheTitleIsLeft) {
  g_actions["RunVersusSelect"] = [] { g_ModeSelection.stage = 90; };
  g_actions["EnterOfficerSelect"] = [] { g_ModeSelection.picks = {{4, 44}, {0, 1}}; };
  // The first officer select is cancelled, which is why the versus select appears twice in the
  // expected order.
  g_answers["EnterOfficerSelect"] = {2, 0};
  RunVersusMode();
  EXPECT_TRUE(
      InOrder({"RunVersusSelect", "ConfigureJoinPrompt 0 1 0", "EnterOfficerSelect 6 8 2 1",
               "RunVersusSelect", "EnterOfficerSelect 6 8 2 1", "StopModeMusic",
               "BeginCampaignRecord 8", "LoadStageScreenTextures 90", "LoadVersusNamePlates 4 44",
               "BeginBattleSession 6", "RunVersusTitle", "StopModeMusic", "RunBattle",
               "StopAllSoundEffects", "EndBattleSession", "ReleaseVersusNamePlates",
               "ReleaseStageScreenTextures", "StopMenuMusic", "RevertSaveData"}));
  EXPECT_EQ(GetPlayerSlotOfficer(1), 44);

  g_log.clear();
  // The title is left, yet the session and name plates opened before it must still be given back.
  g_answers["RunVersusTitle"] = {1};
  RunVersusMode();
  EXPECT_EQ(Count("RunBattle"), 0);
  EXPECT_TRUE(InOrder({"RunVersusTitle", "EndBattleSession", "ReleaseVersusNamePlates"}));
}

TEST_F(GameModesTest, ChallengePauseThreeReplaysTwoGoesBackToTheOfficers) {
  g_actions["RunChallengeCourseSelect"] = [] { g_ModeSelection.stage = 94; };
  // These are pause screen choices: 3 plays the same course again, 2 goes to the officer select
  // and 1 leaves. None of them is 0, so the result screen never opens.
  g_answers["RunBattle"] = {3, 2, 1};
  RunChallengeMode();
  // The last number of EnterOfficerSelect changes from 1 to 0: after a battle the officer select
  // can no longer be cancelled back to the courses.
  EXPECT_TRUE(InOrder({"RunChallengeCourseSelect", "EnterOfficerSelect 7 8 0 1",
                       "BeginBattleSession 7", "RunBattle", "EndBattleSession",
                       "BeginBattleSession 7", "RunBattle", "EndBattleSession",
                       "EnterOfficerSelect 7 8 0 0", "BeginBattleSession 7", "RunBattle",
                       "EndBattleSession", "StopMenuMusic", "RevertSaveData"}));
  EXPECT_EQ(Count("RunBattle"), 3);
  EXPECT_EQ(Count("RunChallengeResult"), 0);
  EXPECT_EQ(Count("EnterOfficerSelect 7 8 0 0"), 1);
  EXPECT_EQ(GetSelectedStage(), 94);

  // After a finished battle the result screen decides: retry, officers, leave.
  g_log.clear();
  // The battles now answer 0, as their queue is empty, and the result screen is asked instead. Its
  // own numbering applies: 2 is the retry, 1 the officers, and 3 leaves.
  g_answers["RunChallengeResult"] = {2, 1, 3};
  RunChallengeMode();
  EXPECT_EQ(Count("RunBattle"), 3);
  EXPECT_EQ(Count("RunChallengeResult"), 3);
  EXPECT_EQ(Count("EnterOfficerSelect 7 8 0 0"), 1);
  EXPECT_TRUE(InOrder({"RunBattle", "StopAllSoundEffects", "RunChallengeResult",
                       "EndBattleSession", "ReleaseStageScreenTextures"}));

  // Backing out of the officers goes back to the courses.
  g_log.clear();
  g_answers["EnterOfficerSelect"] = {2};
  // The second course select answers 2, which ends a loop that would otherwise go on to a battle.
  g_answers["RunChallengeCourseSelect"] = {0, 2};
  RunChallengeMode();
  EXPECT_EQ(Count("RunChallengeCourseSelect"), 2);
  EXPECT_EQ(Count("RunBattle"), 0);
}

// The versus mode leaves its second player in the record's slot 1; a challenge course that
// follows is still played by player 1 alone, who may pick that officer.
TEST_F(GameModesTest, AChallengeCourseIsPlayedAloneWhateverTheRecordKeptOfAPlayerTwo) {
  SetPlayerSlot(0, 3, 0);
  SetPlayerSlot(1, 0, 0);
  OfficerChoice offered{};
  // Copies the picks before changing them, so the test sees what the officer select was offered
  // and not what was chosen.
  g_actions["EnterOfficerSelect"] = [&offered] {
    offered = g_ModeSelection.picks;
    // Player 1 takes officer 0, the very one that slot 1 held at the start.
    g_ModeSelection.picks.officer[0] = 0;
  };
  int battleSecond = -1;
  // Slot 1 is read during the battle to show that the empty pick reached the record in time.
  g_actions["RunBattle"] = [&battleSecond] { battleSecond = GetPlayerSlotOfficer(1); };
  g_answers["RunChallengeResult"] = {3};
  RunChallengeMode();
  EXPECT_EQ(offered.officer[0], 3);
  EXPECT_EQ(offered.officer[1], 46) << "officer 0 was kept from player 1's list";
  EXPECT_EQ(battleSecond, 46) << "the course was set up for two players";
  EXPECT_EQ(GetPlayerSlotOfficer(0), 0);
}

TEST_F(GameModesTest, TheAttractDemoCyclesItsOfficersOnStageFourWithTheirItems) {
  struct Seen {
    int officer, second, stage;
    int items[6];
    bool marked;
  };
  std::vector<Seen> seen;
  // Everything is sampled while the battle runs, since the mode goes on to end the session
  // afterwards.
  g_actions["RunBattle"] = [&seen] {
    Seen s{GetPlayerSlotOfficer(0), GetPlayerSlotOfficer(1), GetSelectedStage(), {},
           IsBattleResumePending()};
    for (int i = 0; i < 6; ++i) s.items[i] = GetPlayerItemSlot(0, i);
    seen.push_back(s);
  };
  // Set on purpose: each demo must clear the marker before its battle.
  SetBattleResumePending(true);
  // Four calls go once round the three officers and back to the first. The argument alternates
  // between 0 and 1 to show that it changes nothing, and the result is 1 because no timeout flag
  // is set.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(RunDemoBattle(i & 1), 1);
  ASSERT_EQ(seen.size(), 4u);
  const int officers[4] = {0, 13, 12, 0}, firstItems[4] = {13, 17, 14, 13};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].officer, officers[i]) << i;
    EXPECT_EQ(seen[i].second, 46);
    EXPECT_EQ(seen[i].stage, 4);
    EXPECT_FALSE(seen[i].marked);
    EXPECT_EQ(seen[i].items[1], firstItems[i]) << i;
    EXPECT_EQ(seen[i].items[2], 0);
    EXPECT_EQ(seen[i].items[3], 2);
    EXPECT_EQ(seen[i].items[4], 12);
    EXPECT_EQ(seen[i].items[5], 11);
  }
  // Four steps from 0, counted modulo 3, end at 1.
  EXPECT_EQ(GetDemoBattleCounter(), 1);
  EXPECT_TRUE(InOrder({"BeginCampaignRecord 8", "LoadStageScreenTextures 4",
                       "BeginBattleSession 1", "RunBattle", "EndBattleSession",
                       "ReleaseStageScreenTextures", "StopMenuMusic", "RevertSaveData"}));

  // A demo that ran to its timeout answers 0.
  EndBattleWith(0x10);
  EXPECT_EQ(RunDemoBattle(0), 0);
}

TEST_F(GameModesTest, TheDemoSessionIsAOnePlayerDemoOfStageFour) {
  // The screens, the battle and the save data's revert are taken, the campaign record and the
  // session are the real ones.
  g_callLog.real =
      runner_testing::AllBut({"RunBattle", "LoadStageScreenTextures", "ReleaseStageScreenTextures",
                              "StopMenuMusic", "RevertSaveData"});
  SetPlayerSlot(1, 20, 0);  // a second player left over from an earlier mode
  std::uint32_t flags = 0;
  int kind = 0, stage = 0, campaign = 0;
  // Reads the real session from inside the battle, the only point at which it is open and
  // complete.
  g_actions["RunBattle"] = [&] {
    flags = g_BattleFlags;
    kind = GetBattleModeKind();
    stage = GetCurrentStageId();
    campaign = GetCampaignKingdom();
  };
  EXPECT_EQ(RunDemoBattle(0), 1);
  EXPECT_EQ(flags, BATTLE_DEMO);  // no split screen
  // The session is begun with kind 1, but the battle mode it reports is 5.
  EXPECT_EQ(kind, 5);
  EXPECT_EQ(stage, 4);
  EXPECT_EQ(campaign, 8);
  EXPECT_TRUE(InOrder({"BeginCampaignRecord 8", "BeginBattleSession 1", "RunBattle",
                       "EndBattleSession", "RevertSaveData"}));
  // The session start that ran for real here set this global, so it is cleared for the tests that
  // follow.
  g_BattleFlags = 0;
}

// Going back from the pre-battle screen releases what the stage may have loaded: with
// nothing loaded the releases are harmless.
TEST_F(GameModesTest, GoingBackBeforeABattleReleasesTheStageEvenWithNothingLoaded) {
  screen_testing::MediaRootScope root;
  // Points the media root at a folder that is not expected to hold any media, so the real
  // functions have nothing to load from it.
  SetMediaRoot((std::filesystem::temp_directory_path() / "game-modes-no-media").string());
  // Only the screens, the stage textures and the music are scripted. The session, the map and the
  // release of the stage's leftovers run for real, in the order the chapter loop gives them.
  g_callLog.real = runner_testing::AllBut({"RunChapterTitleCard", "RunCampaignStageSelect",
                                           "LoadStageScreenTextures", "ReleaseStageScreenTextures",
                                           "RunPreBattleScreen", "StopModeMusic"});
  g_actions["RunCampaignStageSelect"] = [] { g_ModeSelection.stage = 0; };
  // One trip back to the stage choice and one way out, so the real release runs twice in a row
  // without a battle between.
  g_answers["RunPreBattleScreen"] = {8, 7};
  EXPECT_FALSE(RunCampaignChapters(0));
  EXPECT_EQ(Count("ReleaseStageLeftovers"), 2);
  EXPECT_EQ(Count("BeginBattleSession 4"), 2);
  EXPECT_EQ(GetBattleModeKind(), 4);
  g_BattleFlags = 0;
}

}  // namespace
