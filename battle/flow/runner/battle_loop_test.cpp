/*
 * Runs the battle loop and its tick kinds against a log of recorded calls, comparing names,
 * arguments and order. Loop tests queue tick counts in g_frames, which NextFrame hands to
 * RunBattleLoop in place of the timer, then check the log, the result and the flags left behind.
 * Of the recorded calls, the two screen fade ones also run for real, so fade lengths can be
 * counted in ticks. Flags, input and session are globals, so the fixture resets them before and
 * after each test. The tick timer test stands outside the fixture and uses the real timer on a
 * manual clock.
 */
#include "battle/flow/runner/battle_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "platform/base/clock.h"
#include "save/settings_files.h"

namespace {

using runner_testing::Calls;
using runner_testing::g_callLog;

// The loop's calls, the application's switches among them ("input 1", "limiter 0"); the fade
// runs for real.
using runner_testing::g_log;
// The whole ticks of each frame; once they run out a frame of one tick sets the quit bit.
std::deque<int> g_frames;
// Frames a test may still ask for, shared by all the loops it runs. The longest run here takes
// about forty, so using up the 5000 of SetUp means a loop ignores its end condition, and the test
// fails instead of hanging.
int g_framesLeftBeforeGivingUp;
bool g_resyncPending;
AppView* g_view;

// With g_frames = {2} the loop gets 2, then 1 together with BATTLE_QUIT. It leaves on that bit
// before running the tick, so the tick counts in the tests cover the queued frames alone, and a
// loop result of 1 can simply mean that the queue ran dry.
int NextFrame() {
  if (--g_framesLeftBeforeGivingUp < 0) {
    ADD_FAILURE() << "the loop did not end";
    g_BattleFlags |= BATTLE_QUIT;
    return 1;
  }
  if (g_frames.empty()) {
    g_BattleFlags |= BATTLE_QUIT;
    return 1;
  }
  const int n = g_frames.front();
  g_frames.pop_front();
  return n;
}

// The lambdas installed in the view capture nothing and reach it through g_view, which is valid
// only between SetUp and TearDown.
class BattleLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_view = &view_;
    // Stores the value as well as logging it, so a reader of battleInputMode sees the last switch
    // made.
    view_.setBattleInputMode = [](std::uint8_t on) {
      g_view->battleInputMode = on;
      g_log.push_back("input " + std::to_string(on));
    };
    view_.setFrameLimiterOn = [](std::uint32_t on) {
      g_log.push_back("limiter " + std::to_string(on));
    };
    // Taking the request also clears it, so one pending resync answers true to one caller.
    view_.takeInputResync = [] {
      const bool pending = g_resyncPending;
      g_resyncPending = false;
      return pending;
    };
    PublishAppView(&view_);
    g_callLog.real = runner_testing::RealOnes({"StartScreenFade", "StepScreenFade"});
    g_BattleRunnerCalls.updateBattleTickTimer = NextFrame;
    g_frames.clear();
    g_framesLeftBeforeGivingUp = 5000;
    g_resyncPending = false;
    ResetBattleSession();
    ResetScreenFade();
    // The two pending masks matter as much as the flags: a leftover request would be applied when
    // the next loop starts.
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 1;
    g_InputPressed = 0;
    g_StageBgmTrack = kNoStageBgmTrack;
  }
  void TearDown() override {
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 0;
    g_InputPressed = 0;
    g_ValdoTickCount = 0;
    g_ValdoFreezeFrame = 0;
    g_StageBgmTrack = kNoStageBgmTrack;
    ResetBattleSession();
    ResetScreenFade();
    // The view is a member of the fixture, so the global pointers to it are withdrawn before it is
    // destroyed.
    PublishAppView(nullptr);
    g_view = nullptr;
  }
  static int Count(const std::string& call) { return g_callLog.Count(call); }
  static bool Has(const std::string& call) { return g_callLog.Has(call); }
  // The calls after the loop's start (from the first timer update on).
  static Calls AfterStart() { return g_callLog.After("RestartBattleTickTimer"); }
  runner_testing::RecordedRunnerCalls calls_;
  AppView view_;
};

// Compared for equality, so a call added, dropped or moved in UpdateBattleTick has to be mirrored
// here. UpdateStageMusic comes before the stage updates in this tick, while event and duel ticks
// make it after StepScreenFade.
const Calls kNormalTick = {
    "ClearStageExtraDraw",    "UpdateAttackHits",
    "UpdateArmyAI",           "UpdatePlayerControls",
    "UpdateVehicles",         "UpdateFieldItems",
    "UpdateProjectiles",      "RunBattleEndSequence",
    "UpdateUnitAnimationAndListener", "UpdateUnitModelPoses",
    "UpdateWeaponTrails",     "UpdateActionVisuals",
    "UpdateEffectObjects",    "RestoreSeeThroughWalls",
    "UpdateViewOverlays",     "UpdateScenarioEvents",
    "UpdateEncounters",       "UpdateBattleMessages",
    "UpdateArmyGroupCommand", "UpdateBattleClock",
    "UpdateStageMusic",       "UpdateStageSwayMotion",
    "UpdateStageObjectAnimations", "UpdateStageObjects",
    "UpdateStageAmbience",    "RunDeferredCallbacks",
    "UpdateStageSurfacesAndLights", "PrepareBattleModelSlotMatrices",
    "UpdateCameraShot",       "UpdateRadar",
    "UpdateBattleHud",        "UpdateDemoLabel",
    "StepScreenFade"};

// Calls the tick functions directly, outside the loop, so the log holds the tick's own calls and
// nothing of the frame around it.
TEST_F(BattleLoopTest, TheTickKindsMakeTheirCallsInOrder) {
  ASSERT_EQ(kNormalTick.size(), 33u);
  UpdateBattleTick();
  EXPECT_EQ(g_log, kNormalTick);

  // The two unit calls are kept out of this list because the scene's last tick replaces them with
  // another call.
  const Calls eventTick = {"ClearStageExtraDraw", "UpdateStageEvent", "UpdateProjectiles",
                           "UpdateEventViewFog", "UpdateEffectObjects", "UpdateViewOverlays",
                           "UpdateStageSwayMotion", "UpdateStageObjectAnimations",
                           "UpdateStageObjects", "UpdateStageAmbience", "RunDeferredCallbacks",
                           "UpdateStageSurfacesAndLights", "UpdateEventCaptions",
                           "UpdateDemoLabel", "StepScreenFade", "UpdateStageMusic"};
  g_log.clear();
  UpdateEventSceneTick();
  Calls want = eventTick;
  want.insert(want.end(), {"UpdateUnitAnimationAndListener", "UpdateUnitModelPoses"});
  EXPECT_EQ(g_log, want);
  // The scene's last tick hands the players their area environments back instead.
  g_log.clear();
  // The tick knows its last run by this pending clear, not by g_BattleFlags, which is 0 throughout
  // this part.
  g_BattleFlagsClearNext = BATTLE_EVENT_SCENE;
  UpdateEventSceneTick();
  want = eventTick;
  want.push_back("ApplyPlayerAreaEnvironments");
  EXPECT_EQ(g_log, want);
  g_BattleFlagsClearNext = 0;

  g_log.clear();
  // A duel tick has UpdateDuelTick where a normal one runs UpdateArmyAI. It leaves out vehicles,
  // items, encounters, scenario events and the battle clock, and uses a HUD call of its own.
  UpdateDuelBattleTick();
  EXPECT_EQ(g_log, (Calls{"ClearStageExtraDraw", "UpdateAttackHits", "UpdateDuelTick",
                          "UpdatePlayerControls", "UpdateProjectiles", "RunBattleEndSequence",
                          "UpdateUnitAnimationAndListener", "UpdateUnitModelPoses",
                          "UpdateWeaponTrails", "UpdateActionVisuals", "UpdateEffectObjects",
                          "RestoreSeeThroughWalls", "UpdateViewOverlays",
                          "UpdateStageSwayMotion", "UpdateStageObjectAnimations",
                          "UpdateStageObjects", "UpdateStageAmbience", "RunDeferredCallbacks",
                          "UpdateStageSurfacesAndLights", "PrepareBattleModelSlotMatrices",
                          "UpdateDuelTickHud", "UpdateDemoLabel", "StepScreenFade",
                          "UpdateStageMusic"}));

  g_log.clear();
  g_BattleFlags = BATTLE_VALDO_BURST_P1;  // a burst: no handler call of its own
  // Units are posed but not animated, and there is no projectile, effect, stage or fade step, so
  // all of these stand still during the freeze.
  UpdateValdoTick();
  EXPECT_EQ(g_log, (Calls{"ClearStageExtraDraw", "UpdateUnitModelPoses", "UpdateSpecialTickCameras",
                          "RestoreSeeThroughWalls", "PrepareBattleModelSlotMatrices",
                          "DarkenViewsForSpecialTick"}));
}

TEST_F(BattleLoopTest, AFadeAwaitedBeforeAnEventSceneStartsItOnceDone) {
  g_BattleFlags = BATTLE_EVENT_FADE_WAIT;
  // With a fade of two frames the first tick leaves it unfinished and requests nothing; the second
  // completes it and requests the scene. Both flag changes go through the pending masks.
  StartScreenFade(1, 2, 0);
  UpdateBattleTick();
  EXPECT_EQ(g_BattleFlagsSetNext, 0u);
  UpdateBattleTick();
  EXPECT_EQ(g_BattleFlagsSetNext, BATTLE_EVENT_SCENE);
  EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_EVENT_FADE_WAIT);
}

TEST_F(BattleLoopTest, TheLoopStartsFadedAndAFrameWithoutATickOnlyPumps) {
  g_StageBgmTrack = 7;
  // Split screen is in both masks and must end up clear: a clear wins over a set of the same bit.
  g_BattleFlagsSetNext = BATTLE_SPLIT_SCREEN | BATTLE_CAMERA_SHOT;
  g_BattleFlagsClearNext = BATTLE_SPLIT_SCREEN;
  SetBattleResumePending(true);
  // Two frames with no tick due, then one with a tick, after which the empty queue ends the loop.
  g_frames = {0, 0, 1};
  EXPECT_EQ(RunBattleLoop(), 1);  // the tests' end: the quit bit
  const Calls start(g_log.begin(), g_log.begin() + 10);
  EXPECT_EQ(start,
            (Calls{"StartScreenFade 1 0 0", "RequestBgmTrack 7 -1", "ApplyBgmVolume 1",
                   "ResetBattleEndSequence", "UpdateSoundFrame 1", "StartScenarioAtLoopStart",
                   "DrawScreenFade", "FlipAppFrame", "RestartBattleTickTimer", "PumpAppMessages"}));
  EXPECT_FALSE(IsBattleResumePending());
  const Calls after = AfterStart();
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[0], "PumpAppMessages");
  EXPECT_EQ(after[1], "PumpAppMessages");
  EXPECT_EQ(after[2], "limiter 0");
  // One pump for each zero frame; neither the frame with a tick nor the quitting one makes this
  // call. The quitting frame also leaves without drawing, so the single render belongs to the
  // frame with the tick.
  EXPECT_EQ(Count("PumpAppMessages"), 2);
  EXPECT_EQ(Count("RenderBattleFrame 0"), 1);
  // The pending masks were applied at the start (the camera shot set, split screen cleared).
  EXPECT_EQ(g_BattleFlags & (BATTLE_SPLIT_SCREEN | BATTLE_CAMERA_SHOT), BATTLE_CAMERA_SHOT);
  EXPECT_EQ(g_BattleFlags & BATTLE_STAGE_RUNNING, 0u);
}

TEST_F(BattleLoopTest, APausePressCountsUnlessABlockingFlagIsSet) {
  struct Case {
    std::uint32_t flags, active, pressed;
    bool pauses;
  };
  // Pause is bit 0x10 for player 1 and the same bit moved up by 16, 0x100000, for player 2. A
  // press counts only from a player in the active mask, so active 2 with 0x10 does nothing.
  const Case cases[] = {{0, 1, 0x10, true},
                        {BATTLE_DUEL_RUNNING, 1, 0x10, true},
                        {0, 2, 0x100000, true},
                        {0, 2, 0x10, false},
                        {0, 1, 0x100000, false},
                        {BATTLE_EVENT_FADE_WAIT, 1, 0x10, false},
                        {BATTLE_EVENT_SCENE, 1, 0x10, false},
                        {BATTLE_ENDING, 1, 0x10, false},
                        {BATTLE_DUEL_STARTING, 1, 0x10, false},
                        {BATTLE_DUEL_ENDING, 1, 0x10, false},
                        {BATTLE_END_PROCESSING, 1, 0x10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.active << " "
                                    << c.pressed);
    g_log.clear();
    g_BattleFlags = c.flags;
    g_ActivePlayerMask = c.active;
    g_InputPressed = c.pressed;
    g_frames = {1};
    RunBattleLoop();
    EXPECT_EQ(Has("RunBattlePause"), c.pauses);
  }
}

TEST_F(BattleLoopTest, TwoTicksReadInputOnceBetweenThemAndTheResyncFollows) {
  g_resyncPending = true;
  g_frames = {2};
  RunBattleLoop();
  const Calls after = AfterStart();
  std::vector<std::size_t> ticks, inputs;
  // ClearStageExtraDraw opens each kind of tick, so its positions mark where the ticks start.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == "ClearStageExtraDraw") ticks.push_back(i);
    if (after[i] == "UpdateInput") inputs.push_back(i);
  }
  ASSERT_EQ(ticks.size(), 2u);
  // Two ticks but one read: the second tick gets fresh input, and no read follows the last tick of
  // the frame.
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_GT(inputs[0], ticks[0]);
  EXPECT_LT(inputs[0], ticks[1]);
  EXPECT_EQ(after[inputs[0] + 1], "SyncInputStates");
  // Both ticks share one drawn frame, logged with argument 1 where the frames of one tick in other
  // tests log 0.
  EXPECT_EQ(Count("RenderBattleFrame 1"), 1);
}

TEST_F(BattleLoopTest, AQuitSetThroughSetNextEndsAtTheNextTickAfterThisTicksSteps) {
  // The request comes in the middle of a tick, but through the pending mask, so the rest of that
  // tick must run unchanged.
  g_callLog.onCall = [](const std::string& call) {
    if (call == "UpdateBattleClock") g_BattleFlagsSetNext |= BATTLE_END_FADE_DONE;
  };
  // Three ticks are due, so a loop that checked for its end only once per frame would run a second
  // tick and fail the comparison.
  g_frames = {3};
  EXPECT_EQ(RunBattleLoop(), 0);
  const Calls after = AfterStart();
  const auto clock = std::find(after.begin(), after.end(), "UpdateBattleClock");
  ASSERT_NE(clock, after.end());
  const Calls rest(clock + 1, after.end());
  // The rest of the first tick, then the quit steps; no second tick and no frame drawn.
  const Calls want = {"UpdateStageMusic",
                      "UpdateStageSwayMotion",
                      "UpdateStageObjectAnimations",
                      "UpdateStageObjects",
                      "UpdateStageAmbience",
                      "RunDeferredCallbacks",
                      "UpdateStageSurfacesAndLights",
                      "PrepareBattleModelSlotMatrices",
                      "UpdateCameraShot",
                      "UpdateRadar",
                      "UpdateBattleHud",
                      "UpdateDemoLabel",
                      "StepScreenFade",
                      "UpdateAreaAmbientSound 0",
                      "UpdateInput",
                      "TickFlashLight",
                      "UpdateCameraShake",
                      "DrawProjectiles 0 0",
                      "EndProjectileDrawPass",
                      "StopAllSoundEffects",
                      "input 0",
                      "AppClearScreenAndFlip",
                      "FlipAppFrame",
                      "FlipAppFrame",
                      "StopAllSound",
                      "UpdateSoundFrame 1",
                      "ApplySaveOptions"};
  EXPECT_EQ(rest, want);
}

TEST_F(BattleLoopTest, TheResultFollowsThePauseChoiceAndStartsAtZeroEachLoop) {
  // The pause screen is taken; it answers what the test set.
  struct Case {
    int pauseResult;
    std::uint32_t quitFlag;
    int want;
  };
  // Choices 2 and 3 end the loop by their value alone. Choice 1 comes with BATTLE_QUIT, which the
  // callback below sets just as the pause menu does when it returns 1.
  const Case cases[] = {{2, 0, 2}, {3, 0, 3}, {1, BATTLE_QUIT, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pauseResult);
    g_BattleFlags = 0;
    g_InputPressed = 0x10;
    g_callLog.answers["RunBattlePause"] = {c.pauseResult};
    if (c.quitFlag)
      g_callLog.onCall = [](const std::string& call) {
        if (call == "RunBattlePause") g_BattleFlags |= BATTLE_QUIT;
      };
    g_frames = {1};
    EXPECT_EQ(RunBattleLoop(), c.want);
    g_callLog.onCall = nullptr;
  }
  // A pause that resumes: the loop goes on, and a later end by the end sequence gives 0 even
  // though the last loop left through choice 3.
  g_log.clear();
  g_InputPressed = 0x10;
  // If the press stayed set, the next frame would pause again. Its absence also tells the render
  // branch that the pause is over, so the end bit is set by a frame drawn after the pause and not
  // by an earlier one.
  g_callLog.onCall = [](const std::string& call) {
    if (call == "RunBattlePause") {
      g_InputPressed = 0;
      g_BattleFlags &= ~(BATTLE_PAUSE_P1 | BATTLE_PAUSE_P2);  // the pause screen's own
    }
    if (call == "RenderBattleFrame 0" && g_InputPressed == 0)
      g_BattleFlags |= BATTLE_END_FADE_DONE;
  };
  g_BattleFlags = 0;
  // Three frames leave room for the end bit to act before an empty queue would set BATTLE_QUIT and
  // make the result 1.
  g_frames = {1, 1, 1};
  EXPECT_EQ(RunBattleLoop(), 0);
  EXPECT_EQ(Count("RunBattlePause"), 1);
  // The pause keeps the battle input switch and restarts the timer.
  const Calls after = AfterStart();
  const auto pause = std::find(after.begin(), after.end(), "RunBattlePause");
  ASSERT_NE(pause, after.end());
  // The restart comes after the pause so that time spent in it is not counted as battle ticks.
  EXPECT_EQ(*(pause - 1), "input 0");
  EXPECT_EQ(*(pause + 1), "input 1");
  EXPECT_EQ(*(pause + 2), "RestartBattleTickTimer");
}

TEST_F(BattleLoopTest, ADemoEndsTwentyFourFadeFramesAfterItsIdleTimeAndClearsItsBit) {
  // The limit is inclusive: 2699 frames keep the demo running, 2700 end it.
  for (int elapsed : {kDemoIdleFrames - 1, kDemoIdleFrames}) {
    SCOPED_TRACE(elapsed);
    g_log.clear();
    ResetBattleSession();
    ResetScreenFade();
    // UpdateBattleClock is only logged here, so the elapsed count keeps this value, and 2699 does
    // not creep up to the limit during the forty ticks.
    SetBattleElapsedFrames(elapsed);
    g_BattleFlags = BATTLE_DEMO;
    // More than the 25 ticks the ending takes, so the queue cannot run dry first and turn the
    // result into 1.
    g_frames.assign(40, 1);
    const int result = RunBattleLoop();
    if (elapsed < kDemoIdleFrames) {
      // Forty ticks, then the tests' quit.
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Count("ClearStageExtraDraw"), 40);
      EXPECT_EQ(GetBattleEndFlags() & 0x10, 0u);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Has("StartScreenFade 1 24 0"));
    // The tick that decides, 24 of fade, and the one whose timeout sees the fade done.
    EXPECT_EQ(Count("ClearStageExtraDraw"), 1 + kDemoEndFadeFrames);
    // A timed-out demo is marked as a battle end: bit 0x10 joins the end flags and BATTLE_ENDING
    // takes the place of BATTLE_DEMO.
    EXPECT_NE(GetBattleEndFlags() & 0x10, 0u);
    EXPECT_EQ(g_BattleFlags & BATTLE_DEMO, 0u);
    EXPECT_NE(g_BattleFlags & BATTLE_ENDING, 0u);
  }
}

TEST_F(BattleLoopTest, ProjectilePassesFollowTheFlagsAfterTheTick) {
  struct Case {
    std::uint32_t flags;
    Calls passes;
  };
  // The first argument is 0 for a single view, 1 and 2 for the halves of a split screen and 4 for
  // an event scene. The scene takes precedence over the split, and a starting duel or a joint
  // Valdo brings a split screen back to one pass.
  const Case cases[] = {{0, {"DrawProjectiles 0 0"}},
                        {BATTLE_SPLIT_SCREEN, {"DrawProjectiles 1 0", "DrawProjectiles 2 0"}},
                        {BATTLE_EVENT_SCENE | BATTLE_SPLIT_SCREEN, {"DrawProjectiles 4 0"}},
                        {BATTLE_SPLIT_SCREEN | BATTLE_DUEL_STARTING, {"DrawProjectiles 0 0"}},
                        {BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO, {"DrawProjectiles 0 0"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    g_log.clear();
    g_BattleFlags = c.flags;
    g_frames = {1};
    RunBattleLoop();
    Calls passes;
    for (const std::string& call : g_log)
      if (call.rfind("DrawProjectiles", 0) == 0) passes.push_back(call);
    EXPECT_EQ(passes, c.passes);
    // Each pass has to be closed by its own end call, so split screen logs two.
    EXPECT_EQ(Count("EndProjectileDrawPass"), static_cast<int>(c.passes.size()));
  }
}

TEST_F(BattleLoopTest, AValdoTickHoldsTheParityAndOtherTicksDoNot) {
  // Static so that the lambda can use it without a capture, and cleared because it would outlive a
  // repeated run of the test.
  static std::vector<int> held;
  held.clear();
  g_callLog.onCall = [](const std::string& call) {
    // Sampled as the frame is drawn, which shows the value that the end of that frame will find.
    if (call.rfind("RenderBattleFrame", 0) == 0) held.push_back(g_ValdoFreezeFrame);
  };
  g_BattleFlags = BATTLE_VALDO_BURST_P1;
  g_frames = {1};
  RunBattleLoop();
  // The 1 of the freeze must be gone by the time a normal frame is drawn, or the parity would go
  // on being held.
  g_BattleFlags = 0;
  g_frames = {1};
  RunBattleLoop();
  EXPECT_EQ(held, (std::vector<int>{1, 0}));
}

TEST_F(BattleLoopTest, TheValdoFinishAndAnUnansweredJointInvitationWait126TicksTheBurstTwenty) {
  struct Case {
    std::uint32_t flags;
    int endsOnCall;  // 1-based
    std::uint32_t cleared;
    std::string feedback;
  };
  InitCharacterTable();
  // Different character numbers let the force feedback call show whose finish ran: 3 for player 1,
  // 9 for player 2.
  g_PlayerControls[0].character = 3;
  g_PlayerControls[1].character = 9;
  g_PlayerControls[1].player = 1;
  g_PlayerControls[0].active = g_PlayerControls[1].active = 1;
  GetCharacterRecord(3)->action = 169;  // player 1's Valdo invites player 2, who never answers
  // A finish lets 126 calls pass and ends on the 127th; a burst lets 21 pass and ends on the 22nd.
  // Either player's bit clears the pair, so 0x10000 gives 0x30000. In the last case the invitation
  // goes first and clears only its own bit, leaving the burst bit 0x40000 set.
  const Case cases[] = {{0x10000, 127, 0x30000, "SetPlayerForceFeedback 3 60 1 40 255"},
                        {0x20000, 127, 0x30000, "SetPlayerForceFeedback 9 60 1 40 255"},
                        {0x40000, 22, 0xC0000, ""},
                        {0x80000, 22, 0xC0000, ""},
                        {0x200000 | 0x40000, 127, 0x200000, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    g_log.clear();
    g_BattleFlags = c.flags;
    g_BattleFlagsClearNext = 0;
    g_ValdoTickCount = 0;
    int endedOn = 0;
    // The bound of 200 turns a freeze that never ends into a failed comparison with endedOn still
    // 0.
    for (int call = 1; call <= 200 && !endedOn; ++call) {
      UpdateValdoTick();
      // Nothing applies the pending masks here, so a nonzero clear mask shows that the state ended
      // in this call.
      if (g_BattleFlagsClearNext) endedOn = call;
    }
    EXPECT_EQ(endedOn, c.endsOnCall);
    EXPECT_EQ(g_BattleFlagsClearNext, c.cleared);
    // The count must be back at 0, or the next freeze would start part of the way through.
    EXPECT_EQ(g_ValdoTickCount, 0);
    if (!c.feedback.empty()) {
      EXPECT_EQ(Count(c.feedback), 1);
    }
  }
  // TearDown does not reset the unit state this test filled in.
  ResetUnitsBattleState();
}

TEST(BattleTickTimer, CountsWholeTicksSeveralOnlyWithTimingZeroAndNoneWhilePaused) {
  // A sixtieth of a second, rounded up to a whole nanosecond. The extra 1000 in some steps below
  // keeps the time clear of the tick boundary.
  constexpr std::int64_t kTick = 16'666'667;  // nanoseconds
  platform::UseManualClock(true);
  GraphicsSettings graphics{};
  AppView view;
  view.graphicsSettings = &graphics;
  view.running = [] { return true; };
  PublishAppView(&view);
  InitBattleTickTimer();
  RestartBattleTickTimer();
  graphics.timing = 0;
  platform::AdvanceManualClock(3 * kTick + 1000);
  EXPECT_EQ(UpdateBattleTickTimer(), 3);
  graphics.timing = 1;
  // The same three ticks of time now give one, as the setting is no longer 0. The zeros checked
  // further down show that the other two are not paid out later.
  platform::AdvanceManualClock(3 * kTick);
  EXPECT_EQ(UpdateBattleTickTimer(), 1);
  // Minimised or asking to close: the time passes without ticks, and none are owed after.
  PauseBattleTickTimer(true);
  platform::AdvanceManualClock(5 * kTick);
  EXPECT_EQ(UpdateBattleTickTimer(), 0);
  PauseBattleTickTimer(false);
  EXPECT_EQ(UpdateBattleTickTimer(), 0);
  platform::AdvanceManualClock(kTick + 1000);
  EXPECT_EQ(UpdateBattleTickTimer(), 1);
  // The view and the settings are locals, so the published pointer must go before they do; the
  // manual clock is switched off for the tests that follow.
  PublishAppView(nullptr);
  platform::UseManualClock(false);
}

}  // namespace
