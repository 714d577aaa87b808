#include "battle/units/duel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "battle/flow/pending.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/scenario_program.h"
#include "battle/units/character_brains.h"
#include "battle/units/character_table.h"
#include "battle/units/duel_hud.h"
#include "battle/units/pending.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_table.h"
#include "core/stand_in_calls.h"
#include "effects/core/screen_fade.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

std::vector<std::pair<std::string, int>> g_calls;

void RecordCall(const char* call, int value) { g_calls.emplace_back(call, value); }
void RecordFade(const char* op, int direction, int frames, int colour) {
  g_calls.emplace_back(std::string(op) + " " + std::to_string(direction) + " " +
                           std::to_string(frames) + " " + std::to_string(colour),
                       0);
}

int CountNoted(const std::string& call) {
  int n = 0;
  for (const auto& c : StandInCalls()) n += c == call;
  return n;
}
bool Noted(const std::string& call) { return CountNoted(call) > 0; }

int Count(const std::string& call, int value = 0) {
  int n = 0;
  for (const auto& c : g_calls) n += c.first == call && c.second == value;
  return n;
}

// The phases with scripted duellists: no brains, states set by the test.
class DuelPhases : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFlags_ = g_BattleFlags;
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    for (int i = 0; i < kCameraCount; ++i) {
      savedCameras_[i] = g_Cameras[i];
      savedAnchors_[i] = g_CameraAnchors[i];
      savedFog_[i] = g_ViewFog[i];
    }
    savedControls_[0] = g_PlayerControls[0];
    savedControls_[1] = g_PlayerControls[1];
    g_PlayerControls[0].active = g_PlayerControls[1].active = false;
    ResetCameraStateStacks();
    ClearStandIns();
    RecordStandInCalls(true);
    InitCharacterTable();
    ResetCharacterBrains();
    ClearUnitTable();
    ResetPendingUnitStandIns();
    ResetBattleSession();
    ResetScenarioRuntime();
    ResetDuel();
    g_calls.clear();
    g_DuelCallHook = RecordCall;
    g_ScreenFadeHook = RecordFade;
  }
  void TearDown() override {
    g_DuelCallHook = nullptr;
    g_ScreenFadeHook = nullptr;
    ResetDuel();
    ShutdownBattleMessages();
    ResetScenarioRuntime();
    ResetBattleSession();
    ClearUnitTable();
    ResetPendingUnitStandIns();
    ResetCharacterBrains();
    InitCharacterTable();
    ResetCameraStateStacks();
    for (int i = 0; i < kCameraCount; ++i) {
      g_Cameras[i] = savedCameras_[i];
      g_CameraAnchors[i] = savedAnchors_[i];
      g_ViewFog[i] = savedFog_[i];
    }
    g_PlayerControls[0] = savedControls_[0];
    g_PlayerControls[1] = savedControls_[1];
    RecordStandInCalls(false);
    ClearStandIns();
    g_BattleFlags = savedFlags_;
    g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  }

  // One battle tick of the duel, the pending flags applied at its end.
  static void Tick(int n = 1) {
    for (int k = 0; k < n; ++k) {
      UpdateDuelTick();
      ApplyPendingBattleFlags();
    }
  }
  // Armed and already fighting.
  static void Fight(int player) {
    ArmDuel(player, 3, 0);
    g_BattleFlags = kDuelFightFlag;
    StartDuelFight();
  }

  std::uint32_t savedFlags_ = 0;
  CameraRecord savedCameras_[kCameraCount];
  Mat4 savedAnchors_[kCameraCount];
  ViewFogRecord savedFog_[kViewCount];
  PlayerControl savedControls_[2];
};

TEST_F(DuelPhases, ArmingSetsTheRecord) {
  ArmDuel(1, 7, 1);
  const DuelRecord& d = GetDuelRecord();
  EXPECT_EQ(GetDuelPlayer(), 1);
  EXPECT_EQ(GetDuelOpponentUnit(), 7);
  EXPECT_EQ(d.fightTimer, 2700);
  EXPECT_EQ(d.elapsedSeconds, -1);
  EXPECT_EQ(d.rewardItem, 55);
  EXPECT_EQ(d.resultState, 4);
  EXPECT_EQ(d.armFlag, 1);
  EXPECT_EQ(GetDuelTimeSeconds(), 45);
  SetDuelArenaPosition(1200, 3400);
  float x = 0, z = 0;
  GetDuelArenaPosition(&x, &z);
  EXPECT_EQ(x, 1200);
  EXPECT_EQ(z, 3400);
}

TEST_F(DuelPhases, AWonDuelRunsIntroFightAndOutro) {
  ArmDuel(0, 3, 0);
  SetDuelArenaPosition(1000, 2000);
  g_BattleFlags = kDuelIntroFlag;
  Tick();
  // The scene was set up on the first intro tick.
  EXPECT_EQ(CountNoted("ResetProjectilesForScene"), 1);
  EXPECT_EQ(CountNoted("DismountAllForScene"), 1);
  EXPECT_EQ(CountNoted("ClearSceneLists"), 1);
  EXPECT_EQ(Count("TriggerGimmickGroup", 0xFFFE), 1);
  for (int i = 0; i < kCameraCount; ++i) EXPECT_EQ(GetCameraStateDepth(i), 1) << i;
  EXPECT_EQ(GetDuelHudState().percentage, 0);
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerNone);
  Tick(89);
  EXPECT_EQ(GetDuelHudState().percentage, 50) << "90 x 100 / 180";
  EXPECT_EQ(g_BattleFlags, kDuelIntroFlag);
  EXPECT_FALSE(GetDuelCore().fightRunning);
  Tick(90);
  EXPECT_EQ(g_BattleFlags, kDuelFightFlag);
  EXPECT_EQ(GetDuelHudState().percentage, 100);
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerStart);
  EXPECT_EQ(GetDuelHudState().countdown, 81);
  EXPECT_EQ(Count("PlayBank8Sound", 36), 1);
  EXPECT_TRUE(GetDuelCore().fightRunning);
  EXPECT_EQ(GetDuelFrameCounter(), 0);
  EXPECT_EQ(CountNoted("ClearSceneLists"), 1) << "the scene is set up once";

  Tick(999);
  EXPECT_EQ(g_BattleFlags, kDuelFightFlag);
  SetDuellistStatesForTests(kDuellistFighting, kDuellistDown);
  Tick();  // fight tick 1000
  EXPECT_EQ(GetDuelResultState(), 0);
  EXPECT_EQ(GetDuelElapsedSeconds(), 17);
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerWin);
  EXPECT_EQ(GetDuelHudState().countdown, 126);
  EXPECT_EQ(g_BattleFlags, kDuelOutroFlag);
  EXPECT_EQ(Count("PlayBank8Sound", 36), 2);
  EXPECT_EQ(GetDuelTimeSeconds(), (1700 + 59) / 60);

  Tick(209);
  EXPECT_EQ(Count("StartScreenFade 1 30 0"), 0);
  Tick();  // outro counter 209
  EXPECT_EQ(Count("StartScreenFade 1 30 0"), 1);
  Tick(29);
  EXPECT_EQ(g_BattleFlags, kDuelOutroFlag);
  EXPECT_EQ(Count("TriggerGimmickGroup", 0xFFFF), 0);
  Tick();  // outro counter 239
  EXPECT_EQ(g_BattleFlags, 0u);
  EXPECT_EQ(Count("TriggerGimmickGroup", 0xFFFF), 1);
  for (int i = 0; i < kCameraCount; ++i) EXPECT_EQ(GetCameraStateDepth(i), 0) << i;
  EXPECT_EQ(GetDuelResultCount(), 1);
  EXPECT_EQ(GetDuelResultOutcome(0), 0);
  EXPECT_TRUE(Noted("GrantDuelRewardItem 0 55"));
}

TEST_F(DuelPhases, DrawsByTimeAndByBothFalling) {
  Fight(0);
  Tick(2699);
  EXPECT_EQ(g_BattleFlags, kDuelFightFlag);
  EXPECT_EQ(GetDuelResultState(), 4);
  Tick();
  EXPECT_EQ(GetDuelResultState(), 1) << "the 2700th fight tick draws";
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerDraw);
  EXPECT_EQ(g_BattleFlags, kDuelOutroFlag);
  EXPECT_FALSE(GetDuelCore().fightRunning);
  EXPECT_EQ(GetDuelTimeSeconds(), 0);

  ResetDuel();
  Fight(0);
  Tick(10);
  SetDuellistStatesForTests(kDuellistDown, kDuellistDown);
  Tick();
  EXPECT_EQ(GetDuelResultState(), 1);
  EXPECT_EQ(GetDuelElapsedSeconds(), -1);
  EXPECT_EQ(g_BattleFlags, kDuelOutroFlag);

  // The drawn outro's end: the result message, the wipe and the stage music.
  Tick(240);
  EXPECT_EQ(g_BattleFlags, 0u);
  EXPECT_EQ(Count("StartScreenWipe 0 30 0"), 1);
  EXPECT_EQ(CountNoted("RestoreStageMusic"), 1);
  EXPECT_EQ(GetDuelResultOutcome(0), 1);
  EXPECT_EQ(CountNoted("GrantDuelRewardItem 0 55"), 0);
}

TEST_F(DuelPhases, ALostDuelDecidesTheBattleWithoutOutro) {
  for (int p : {0, 1}) {
    SCOPED_TRACE(p);
    ResetBattleSession();
    ResetDuel();
    Fight(p);
    Tick(5);
    SetDuellistStatesForTests(kDuellistDown, kDuellistFighting);
    UpdateDuelTick();
    EXPECT_EQ(g_BattleFlags, kDuelFightFlag) << "decided at the end of the tick";
    ApplyPendingBattleFlags();
    EXPECT_EQ(g_BattleFlags, kDuelFightFlag | kBattleFlagEnding);
    EXPECT_EQ(IsPlayer1Fallen(), p == 0);
    EXPECT_EQ(IsPlayer2Fallen(), p == 1);
    EXPECT_EQ(CountNoted("UpdateBattleHistoryNow"), p + 1);
    EXPECT_FALSE(GetDuelCore().fightRunning);
    const int counter = GetDuelFrameCounter();
    Tick(300);
    EXPECT_EQ(GetDuelFrameCounter(), counter) << "nothing more happens";
    EXPECT_EQ(g_BattleFlags & kDuelOutroFlag, 0u);
    EXPECT_EQ(GetDuelResultState(), 4);
    g_BattleFlags = 0;
  }
}

TEST_F(DuelPhases, OutcomeTable) {
  const struct {
    int player, own, other, outcome;
  } cases[] = {
      {0, 0, 1, 0}, {0, 0, 2, 0}, {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 0, 0, 1}, {0, 1, 0, 4},
      {0, 2, 0, 4}, {1, 0, 1, 2}, {1, 2, 2, 3}, {1, 0, 0, 3}, {1, 1, 0, 5}, {0, 3, 0, 6},
  };
  for (const auto& c : cases) {
    ArmDuel(c.player, 0, 0);
    SetDuellistStatesForTests(c.own, c.other);
    EXPECT_EQ(GetDuelOutcome(), c.outcome) << c.player << " " << c.own << " " << c.other;
  }
  // Player 2 winning records 2.
  ResetDuel();
  Fight(1);
  SetDuellistStatesForTests(kDuellistFighting, kDuellistRemoved);
  Tick();
  EXPECT_EQ(GetDuelResultState(), 2);
}

}  // namespace
