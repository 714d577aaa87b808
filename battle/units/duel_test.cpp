/*
 * Drives a duel through intro, fight and outro and checks what each phase leaves behind. Tick runs
 * UpdateDuelTick and then applies the pending battle flags, and those flags say which phase the
 * next tick runs. DuelPhases scripts the duellists' states without brains; DuelScene builds on it
 * with deployed units, to see the field set aside by DuelBegin and brought back by DuelEnd. Hooks
 * write sounds, fades, wipes and gimmick calls to g_calls and stage event requests to g_cutIns.
 * The battle records are global, so the fixture saves and restores those it changes directly.
 */
#include "battle/units/duel.h"
#include "battle/combat/hits/projectile_test_table.h"
#include "battle/state/resume_marker.h"
#include "battle/units/character_spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "audio/bgm_requests.h"
#include "audio/testing/headless_sound.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/units/brains_membership.h"
#include "battle/units/duel_hud.h"
#include "battle/units/player_control.h"
#include "core/stand_in_calls.h"
#include "effects/core/screen_fade.h"
#include "render/cameras.h"
#include "render/views.h"
#include "save/save_record_accessors.h"

namespace {

// The hooked calls in the order they came. Sounds and gimmicks keep their number as the value;
// fades and wipes have their arguments in the name and the value 0.
std::vector<std::pair<std::string, int>> g_calls;

void RecordCall(const char* call, int value) { g_calls.emplace_back(call, value); }
// Folds the arguments into the name, so that a test can count one exact call: direction 1, 30
// frames and colour 0 give "StartScreenFade 1 30 0".
void RecordFade(const char* op, int direction, int frames, int colour) {
  g_calls.emplace_back(std::string(op) + " " + std::to_string(direction) + " " +
                           std::to_string(frames) + " " + std::to_string(colour),
                       0);
}

// The stage event requests: the 8 bytes and the fade.
std::vector<std::vector<std::uint8_t>> g_cutIns;
// Copies the eight bytes, so the list doesn't depend on the caller's array after the call. The
// fade follows as a ninth byte.
void TakeCutIn(const std::uint8_t request[8], int fade) {
  g_cutIns.emplace_back(request, request + 8);
  g_cutIns.back().push_back(static_cast<std::uint8_t>(fade));
}

bool AnyWorldMarker() {
  for (int k = 0; k < kWorldMarkers; ++k)
    if (GetWorldMarker(k).active) return true;
  return false;
}

// Name and value must both match. The default of 0 suits the fades and wipes, which RecordFade
// stores with that value.
int Count(const std::string& call, int value = 0) {
  int n = 0;
  for (const auto& c : g_calls) n += c.first == call && c.second == value;
  return n;
}

// The phases with scripted duellists: no brains, states set by the test.
class DuelPhases : public ::testing::Test {
 protected:
  // The flags, cameras, fog and controls are saved before ResetBattleState, so the teardown can
  // give back what was there before the test. The hooks go in last, when g_calls is already empty.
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
    ResetBattleState();
    ClearStandIns();
    RecordStandInCalls(true);
    g_calls.clear();
    g_DuelCallHook = RecordCall;
    g_ScreenFadeHook = RecordFade;
  }
  // The hooks come out first, so the resets below add nothing to the lists. The saved cameras, fog
  // and controls are written back after ResetBattleState, so that their old values are the ones
  // that remain.
  void TearDown() override {
    SetStageEventRequestHook(nullptr);
    g_DuelCallHook = nullptr;
    g_ScreenFadeHook = nullptr;
    ResetBattleState();
    InitWorldMarkers();
    InitActionIcons();
    InitCentreRings();
    ShutdownBattleMessages();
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
      // A flag changed inside the tick is only pending until the next line applies it, so a change
      // of phase takes effect with the following tick.
      UpdateDuelTick();
      ApplyPendingBattleFlags();
    }
  }
  // Armed and already fighting.
  static void Fight(int player) {
    ArmDuel(player, 3, 0);
    // Written directly and not requested, which skips the 180 intro ticks. StartDuelFight then
    // sets the fight running, as it is after a full intro.
    g_BattleFlags = BATTLE_DUEL_RUNNING;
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
  // 45 seconds at 60 ticks. The two values after it stand until a result replaces them: a draw
  // with both down leaves elapsedSeconds at -1, and a lost duel leaves resultState at 4.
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

// One duel from the first intro tick to the last outro tick. The tick counts are chosen to stop
// just before and just on each change, so a phase that is one tick too long or too short fails.
TEST_F(DuelPhases, AWonDuelRunsIntroFightAndOutro) {
  ArmDuel(0, 3, 0);
  SetDuelArenaPosition(1000, 2000);
  g_BattleFlags = BATTLE_DUEL_STARTING;
  projectile_testing::PlainProjectileTable projectiles;
  const float level[3] = {0, 0, 0};
  // From here on the field gets one of each thing the scene must clear: a projectile, a mounted
  // rider, a world marker, an action icon and a centre ring.
  const ProjectileRecord* arrow = FireProjectileOfKind({0, -100, 0, 1}, level, 255, 16, 1);
  InitVehicles();
  SpawnCharacter(150, 0, {0, -100, 0, 1});
  ASSERT_EQ(MountUnitOnVehicle(150, kNoVehicle, 0), 1);
  AddWorldMarker(3, 150);
  ShowActionIcon(0, 1, {0, -100, 0, 1});
  OpenCentreRing(0);
  Tick();
  // The scene was set up on the first intro tick.
  EXPECT_FALSE(arrow->active) << "the field's projectiles ended";
  EXPECT_EQ(GetCharacterRecord(150)->mountLink, kNoMount) << "riders were put down";
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->inUse, 0);
  EXPECT_FALSE(AnyWorldMarker()) << "the markers of the field are gone";
  EXPECT_FALSE(GetActionIcon(0).active);
  EXPECT_EQ(GetCentreRing(0).timer, 0);
  // Added after the set-up. It is still there when the fight starts, which shows that the set-up
  // ran on the first intro tick and on no later one.
  AddWorldMarker(4, 150);
  EXPECT_EQ(Count("TriggerGimmickGroup", 0xFFFE), 1);
  // The set-up saves one state for each camera. The depth must be back at 0 after the outro, or
  // the battle would go on with a duel camera.
  for (int i = 0; i < kCameraCount; ++i) EXPECT_EQ(GetCameraStateDepth(i), 1) << i;
  EXPECT_EQ(GetDuelHudState().percentage, 0);
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerNone);
  Tick(89);
  EXPECT_EQ(GetDuelHudState().percentage, 50) << "90 x 100 / 180";
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_STARTING);
  EXPECT_FALSE(GetDuelCore().fightRunning);
  // Ticks 91 to 180. The last one fills the gauges, shows the start banner and asks for the
  // running flag, which Tick applies at once.
  Tick(90);
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_RUNNING);
  EXPECT_EQ(GetDuelHudState().percentage, 100);
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerStart);
  EXPECT_EQ(GetDuelHudState().countdown, 81);
  EXPECT_EQ(Count("PlayBank8Sound", 36), 1);
  EXPECT_TRUE(GetDuelCore().fightRunning);
  EXPECT_EQ(GetDuelFrameCounter(), 0);
  EXPECT_TRUE(AnyWorldMarker()) << "the scene is set up once";

  Tick(999);
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_RUNNING);
  SetDuellistStatesForTests(kDuellistFighting, kDuellistDown);
  Tick();  // fight tick 1000
  EXPECT_EQ(GetDuelResultState(), 0);
  // 1000 ticks are 16.7 seconds and are recorded as 17. The time left is rounded up too: 1700
  // ticks show as 1759 / 60 = 29.
  EXPECT_EQ(GetDuelElapsedSeconds(), 17);
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerWin);
  EXPECT_EQ(GetDuelHudState().countdown, 126);
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_ENDING);
  EXPECT_EQ(Count("PlayBank8Sound", 36), 2);
  EXPECT_EQ(GetDuelTimeSeconds(), (1700 + 59) / 60);

  // The outro counter starts at 0, so these ticks end on 208 and the fade isn't due yet. It begins
  // on 209 and lasts 30 frames, which brings it to the last outro tick, 239.
  Tick(209);
  EXPECT_EQ(Count("StartScreenFade 1 30 0"), 0);
  Tick();  // outro counter 209
  EXPECT_EQ(Count("StartScreenFade 1 30 0"), 1);
  Tick(29);
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_ENDING);
  EXPECT_EQ(Count("TriggerGimmickGroup", 0xFFFF), 0);
  Tick();  // outro counter 239
  // The last outro tick clears the duel's flags, gives the cameras back and records the result
  // together.
  EXPECT_EQ(g_BattleFlags, 0u);
  EXPECT_EQ(Count("TriggerGimmickGroup", 0xFFFF), 1);
  for (int i = 0; i < kCameraCount; ++i) EXPECT_EQ(GetCameraStateDepth(i), 0) << i;
  EXPECT_EQ(GetDuelResultCount(), 1);
  EXPECT_EQ(GetDuelResultOutcome(0), 0);
  EXPECT_EQ(CountFieldItems(), 0) << "no reward item to grant";
}

TEST_F(DuelPhases, DrawsByTimeAndByBothFalling) {
  Fight(0);
  Tick(2699);
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_RUNNING);
  // 4 is the value set when the duel was armed, so nothing has been decided after 2699 ticks.
  EXPECT_EQ(GetDuelResultState(), 4);
  Tick();
  EXPECT_EQ(GetDuelResultState(), 1) << "the 2700th fight tick draws";
  EXPECT_EQ(GetDuelHudState().banner, kDuelBannerDraw);
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_ENDING);
  EXPECT_FALSE(GetDuelCore().fightRunning);
  EXPECT_EQ(GetDuelTimeSeconds(), 0);

  ResetDuel();
  Fight(0);
  // An allowance of 2, so that the outro's count down to 1 can be told from an allowance that was
  // never touched.
  GetBattleSession().duelBudget = 2;
  Tick(10);
  SetDuellistStatesForTests(kDuellistDown, kDuellistDown);
  Tick();
  EXPECT_EQ(GetDuelResultState(), 1);
  // Time is recorded for the won duel; with both down it stays at the -1 set on arming.
  EXPECT_EQ(GetDuelElapsedSeconds(), -1);
  EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_ENDING);

  // The drawn outro's end: the result message, the wipe and the stage music.
  {
    const audio_testing::HeadlessSound sound;
    ResetBgmState();
    SetStageBgmTrackOfSession(7);
    ASSERT_EQ(GetBgmCrossfadeState(), kBgmFadeIdle);
    // Some other track must be current, or the change to the stage's track would have nothing to
    // fade from.
    ASSERT_NE(GetCurrentBgmTrack(), 7);
    // The whole outro, counters 0 to 239. The result, the wipe and the change of music come with
    // its last tick.
    Tick(240);
    EXPECT_EQ(GetBgmCrossfadeState(), kBgmFadeLowering) << "over to the stage's track";
    ResetBgmState();
  }
  EXPECT_EQ(g_BattleFlags, 0u);
  EXPECT_EQ(Count("StartScreenWipe 0 30 0"), 1);
  EXPECT_EQ(GetDuelResultOutcome(0), 1);
  EXPECT_EQ(CountFieldItems(), 0) << "a draw grants nothing";
  EXPECT_EQ(GetDuelBudget(), 1) << "the allowance is counted down";

  // Armed with the flag set (a scenario's own duel): the allowance stays.
  ResetDuel();
  // ResetDuel has kept the first draw's result and the allowance. This duel is therefore recorded
  // at index 1, and the allowance must still read 1 afterwards.
  ArmDuel(0, 3, 1);
  g_BattleFlags = BATTLE_DUEL_RUNNING;
  SetDuellistStatesForTests(kDuellistDown, kDuellistDown);
  // The first tick finds both down and decides the draw; the other 240 are the outro.
  Tick(241);
  EXPECT_EQ(g_BattleFlags, 0u);
  EXPECT_EQ(GetDuelResultOutcome(1), 1);
  EXPECT_EQ(GetDuelBudget(), 1);
}

TEST_F(DuelPhases, ALostDuelDecidesTheBattleWithoutOutro) {
  for (int p : {0, 1}) {
    SCOPED_TRACE(p);
    // The fallen marks belong to the session. Without this reset the first round's fallen player 1
    // would still be marked when player 2 loses.
    ResetBattleSession();
    ResetDuel();
    Fight(p);
    Tick(5);
    SetDuellistStatesForTests(kDuellistDown, kDuellistFighting);
    // Called without Tick, to look at the flags between the decision and the moment they are
    // applied.
    UpdateDuelTick();
    EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_RUNNING) << "decided at the end of the tick";
    ApplyPendingBattleFlags();
    // The battle's end joins the running flag and the duel's own ending flag is never set. The
    // outro therefore doesn't run, and the armed values such as result state 4 are left as they
    // were.
    EXPECT_EQ(g_BattleFlags, BATTLE_DUEL_RUNNING | BATTLE_ENDING);
    EXPECT_EQ(IsPlayer1Fallen(), p == 0);
    EXPECT_EQ(IsPlayer2Fallen(), p == 1);
    EXPECT_EQ(GetArmyBalanceSample(0), 50) << "the history is brought up to date";
    EXPECT_FALSE(GetDuelCore().fightRunning);
    const int counter = GetDuelFrameCounter();
    Tick(300);
    EXPECT_EQ(GetDuelFrameCounter(), counter) << "nothing more happens";
    EXPECT_EQ(g_BattleFlags & BATTLE_DUEL_ENDING, 0u);
    EXPECT_EQ(GetDuelResultState(), 4);
    g_BattleFlags = 0;
  }
}

TEST_F(DuelPhases, OutcomeTable) {
  // Each row is the duelling player, the player's own state, the opponent's state and the outcome.
  // Player 1 gets 0 for a win, 1 for a draw and 4 for a loss; player 2 gets 2, 3 and 5. Both at 0
  // also gives the draw, which is what a fight that runs out of time records. An own state of 3
  // gives 6.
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
  // An opponent already removed counts as beaten just like one who is down.
  SetDuellistStatesForTests(kDuellistFighting, kDuellistRemoved);
  Tick();
  EXPECT_EQ(GetDuelResultState(), 2);
}

// The scene with real fighters: the player's unit (0, 0) and an ally (0, 1) of two; the
// opponent unit (1, 1) of two and another enemy (1, 0).
class DuelScene : public DuelPhases {
 protected:
  void SetUp() override {
    DuelPhases::SetUp();
    for (int v = 0; v < kViewCount; ++v) g_ViewFog[v].fogNear = g_ViewFog[v].fogFar = 100000;
    SetBattleModeKind(4);
    SetBattleResumePending(false);
    placement_testing::Side s0, s1;
    for (int k = 0; k < 7; ++k) s0.Add(-1, 10);
    s1.Add(-1, 12);
    ASSERT_TRUE(section_.Install(s0, s1));
    // The four units deployed from here have 1 + 2 + 1 + 2 members, the six fighters that Used
    // counts in the tests.
    player_ = Deploy(Unit(0, 0, 1, 1000, 1000));
    SetPlayerUnit(0, GetUnitRecord(0, 0));
    SetBrainPlayer1(player_, true);
    SetPlayerBrain(0, player_);
    Deploy(Unit(0, 1, 2, 2000, 1000));
    Deploy(Unit(1, 0, 1, 6000, 6000));
    opponentUnit_ = Unit(1, 1, 2, 5000, 5000);
    opponent_ = Deploy(opponentUnit_);
    SetBattleDifficulty(1);
    SetStageLevel(2);
    SetDuelArenaPosition(8000, 9000);
    ArmDuel(0, 1, 0);
  }
  void TearDown() override {
    SetBattleModeKind(0);
    DuelPhases::TearDown();
  }
  static UnitRecord* Unit(int side, int index, int members, float x, float z) {
    UnitRecord* u = GetUnitRecord(side, index);
    u->memberCount = static_cast<std::uint8_t>(members);
    // Every member counts for 100 life, so a unit of two gets a total of 200.
    u->leaderLife = u->leaderMaxLife = 100;
    u->totalLife = static_cast<std::int16_t>(100 * members);
    u->attack = u->defence = 60;
    u->position[0] = x;
    u->position[1] = z;
    u->group = 0;
    // Class 2 isn't the army commander. The cut-in test changes it to 1, since a beaten commander
    // always gets the cut-in.
    u->leaderClass = 2;
    return u;
  }
  static CharacterBrain* Deploy(UnitRecord* u) {
    CharacterBrain* b = alToUnitUnit(u);
    EXPECT_NE(b, nullptr);
    return b;
  }
  // Finds the record again from the brain's present index. The tests call it anew after DuelBegin
  // and DuelEnd and don't hold on to the earlier pointer, as the field is rebuilt in between.
  static CharacterRecord* C(const CharacterBrain* b) {
    return GetCharacterRecord(GetBrainCharacterIndex(b));
  }
  // From the scene's set-up: the opponent falls on the first fight tick, then the outro runs out.
  static void WinAndFinish() {
    g_BattleFlags = BATTLE_DUEL_RUNNING;
    StartDuelFight();
    // Set before the first fight tick, which then decides the duel. The 240 ticks after it are the
    // outro, and its last one brings the battle back.
    SetDuellistStatesForTests(kDuellistFighting, kDuellistRemoved);
    Tick();
    ASSERT_EQ(GetDuelResultState(), 0);
    Tick(240);
  }
  static int Used() {
    int n = 0;
    for (int i = 0; i < GetCharacterTableCount(); ++i)
      n += GetCharacterRecord(i)->selfIndex != kFreeCharacterSlot;
    return n;
  }

  placement_testing::Section section_;
  CharacterBrain* player_ = nullptr;
  CharacterBrain* opponent_ = nullptr;
  UnitRecord* opponentUnit_ = nullptr;
};

TEST_F(DuelScene, BeginSetsTheDuellistsApartAndEndPutsTheBattleBack) {
  ASSERT_EQ(Used(), 6);
  CharacterRecord* pc = C(player_);
  // Life and valdo are stored in sixteenths, their maxima in whole points. The player's 350 points
  // over a maximum of 300 and the valdo maximum of 500 are out of range on purpose, to show how
  // the return cuts them.
  pc->lifeMax = 300;
  pc->life = 350 * 16;
  pc->valdoMax = 500;
  pc->valdo = 450 * 16;
  pc->root.rotation[1] = 1.5f;
  const float playerAt[2] = {player_->position[0], player_->position[1]};
  // Different from the duel's 200, so that the end shows whether the field's life came back or the
  // duel's was kept.
  C(opponent_)->life = 70 * 16;

  DuelBegin(0, 1);
  EXPECT_EQ(GetDuelCore().player, player_);
  EXPECT_EQ(GetDuelCore().opponent, opponent_);
  EXPECT_EQ(Used(), 2) << "only the duellists stay on the field";
  pc = C(player_);
  CharacterRecord* oc = C(opponent_);
  EXPECT_EQ(pc->selfIndex, GetBrainCharacterIndex(player_));
  EXPECT_EQ(oc->selfIndex, GetBrainCharacterIndex(opponent_));
  // The duellists stand 300 in front of and behind the arena's centre at (8000, 9000), on the same
  // x. The rotations 0 and pi turn them to face each other.
  EXPECT_FLOAT_EQ(pc->root.translation[0], 8000);
  EXPECT_FLOAT_EQ(pc->root.translation[2], 8700);
  EXPECT_FLOAT_EQ(oc->root.translation[0], 8000);
  EXPECT_FLOAT_EQ(oc->root.translation[2], 9300);
  EXPECT_FLOAT_EQ(pc->root.rotation[1], 0);
  EXPECT_FLOAT_EQ(oc->root.rotation[1], std::numbers::pi_v<float>);
  EXPECT_EQ(GetBrainTarget(player_), opponent_);
  EXPECT_EQ(GetBrainTarget(opponent_), player_);
  // Both fight with 200 points whatever they had on the field, which is the length of a full
  // gauge. The player starts without valdo; the opponent starts with a full store, but no more
  // than 200.
  EXPECT_EQ(pc->lifeMax, 200);
  EXPECT_EQ(pc->life, 200 * 16);
  EXPECT_EQ(pc->valdo, 0);
  EXPECT_EQ(oc->lifeMax, 200);
  EXPECT_EQ(oc->life, 200 * 16);
  EXPECT_EQ(oc->valdo, std::min<int>(oc->valdoMax, 200) * 16);
  EXPECT_EQ(GetDuelPlayerLife(), 200);
  EXPECT_EQ(GetDuelOpponentLife(), 200);
  const int officer = GetPlayerOfficerId(0);
  // The sum is held to 1..150: a stat of 20 gives 20 - 3 + 16 = 33, and one of 140 would give 153
  // and is cut to 150.
  EXPECT_EQ(pc->attackPower, std::clamp(GetVersusOfficerStat3(officer) - 3 + 16, 1, 150));
  EXPECT_EQ(pc->defencePower, std::clamp(GetVersusOfficerStat4(officer), 1, 210));
  EXPECT_EQ(oc->attackPower, std::clamp(GetPlacementAttack(1, 1) + 8 + 3 + 40, 1, 150));
  EXPECT_EQ(oc->defencePower, std::clamp(GetPlacementDefence(1, 1), 1, 210));
  EXPECT_EQ(GetDuelPlayerUnitType(), GetBrainUnitType(player_));
  EXPECT_EQ(GetDuelOpponentUnitType(), GetBrainUnitType(opponent_));
  EXPECT_FALSE(GetDuelCore().fightRunning);

  DuelEnd();
  EXPECT_EQ(Used(), 6) << "every fighter is back";
  pc = C(player_);
  oc = C(opponent_);
  // The field's own values return, and each is cut to its limit only now: 350 to the maximum of
  // 300, and the valdo maximum of 500 to 400, with the 450 points following it down.
  EXPECT_EQ(pc->lifeMax, 300);
  EXPECT_EQ(pc->life, 300 * 16) << "a saved 350 over a maximum of 300";
  EXPECT_EQ(pc->lifeBeforeChange, pc->life);
  EXPECT_EQ(pc->valdoMax, 400) << "a saved 500 is capped";
  EXPECT_EQ(pc->valdo, 400 * 16);
  EXPECT_FLOAT_EQ(pc->root.rotation[1], 1.5f);
  EXPECT_FLOAT_EQ(player_->position[0], playerAt[0]);
  EXPECT_FLOAT_EQ(player_->position[1], playerAt[1]);
  EXPECT_EQ(oc->life, std::min<int>(70, oc->lifeMax) * 16);
  EXPECT_EQ(oc->lifeBeforeChange, oc->life);
  // DuelBegin had made the two each other's target. The saved brain records overwrite that, so no
  // duel target is carried into the battle.
  EXPECT_EQ(GetBrainTarget(player_), nullptr) << "the brain records came back";
  EXPECT_FALSE(IsBrainToRelease(opponent_));
  EXPECT_EQ(GetDuelCore().player, nullptr);
  EXPECT_EQ(GetDuelPlayerLife(), 0);
}

TEST_F(DuelScene, AnOpponentRemovedDuringTheDuelIsNotReleasedAgain) {
  DuelBegin(0, 1);
  StartDuelFight();
  // The two brain marks are set one after the other to walk the opponent through its states:
  // defeated makes it down and wins the duel, to be released makes it removed and frees its
  // character slot.
  SetBrainDefeated(opponent_, true);
  EXPECT_EQ(DuelStep(), 0);
  EXPECT_EQ(GetDuelCore().opponentState, kDuellistDown);
  SetBrainToRelease(opponent_, true);
  DuelStep();
  EXPECT_EQ(GetDuelCore().opponentState, kDuellistRemoved);
  const int oi = GetBrainCharacterIndex(opponent_);
  EXPECT_EQ(GetCharacterRecord(oi)->selfIndex, kFreeCharacterSlot);
  // Its slot was taken again meanwhile: the end must leave that one alone.
  GetCharacterRecord(oi)->selfIndex = static_cast<std::uint8_t>(oi);
  InitVehicles();
  ASSERT_EQ(MountUnitOnVehicle(oi, kNoVehicle, 0), 1);
  // The player is mounted as well, so that DuelEnd has one vehicle slot to release and one, the
  // new owner's, to leave alone.
  ASSERT_EQ(MountUnitOnVehicle(GetBrainCharacterIndex(player_), kNoVehicle, 0), 1);
  // The links are read before DuelEnd, which puts the saved records back. They are character
  // indices, so kFirstMountCharacter is taken off below to get the vehicle slot.
  const int theirs = GetCharacterRecord(oi)->mountLink, mine = C(player_)->mountLink;
  StandInCalls().clear();
  DuelEnd();
  EXPECT_EQ(GetVehicleSlot(mine - kFirstMountCharacter)->inUse, 0) << "the player's slot is released";
  EXPECT_EQ(GetVehicleSlot(theirs - kFirstMountCharacter)->inUse, 1);
  EXPECT_TRUE(IsBrainToRelease(opponent_)) << "it ended down";
}

TEST_F(DuelScene, TheOpponentActsOnlyWhileTheFightRuns) {
  DuelBegin(0, 1);
  CharacterRecord* oc = C(opponent_);
  // Any input other than zero, so that the clearing in the next step can be seen.
  oc->pad.commandWord = 0x1234;
  EXPECT_EQ(DuelStep(), kDuelUndecided);
  EXPECT_EQ(oc->pad.commandWord, 0u) << "no fight yet: its input is cleared";
  StartDuelFight();
  // Eight steps bring the counter round to 0 again, the point at which the opponent thinks.
  for (int k = 0; k < 8; ++k) DuelStep();
  EXPECT_EQ(GetDuelCore().thinkCounter, 0) << "one think in eight ticks";
  SetBrainDefeated(player_, true);
  // 4 is the outcome of player 1 losing. StopDuelFight gives the same outcome and also ends the
  // running fight.
  EXPECT_EQ(DuelStep(), 4);
  EXPECT_EQ(GetDuelCore().playerState, kDuellistDown);
  EXPECT_EQ(StopDuelFight(), 4);
  EXPECT_FALSE(GetDuelCore().fightRunning);
}

TEST_F(DuelScene, AWonSceneAsksForTheCutInAndGrantsTheReward) {
  // The opponent's unit carries a shield (level 3 moves it down, but not out of its group).
  placement_testing::Side s0, s1;
  for (int k = 0; k < 7; ++k) s0.Add(-1, 10);
  s1.Add(-1, 12);
  s1.Add(-1, 12);
  // This 9 is followed to the end of the test: it becomes the duel's reward item and then the kind
  // of the item left on the field.
  s1.slots[1].attackSet = 9;
  ASSERT_TRUE(section_.Install(s0, s1));
  g_PlayerControls[0].character = static_cast<std::uint8_t>(GetBrainCharacterIndex(player_));
  opponentUnit_->leaderClass = 1;  // the army commander always has its cut-in
  // The cell returns as the seventh and eighth bytes of the request, 5 and 6. The ninth is the
  // fade, 0.
  opponentUnit_->coarseCell[0] = 5;
  opponentUnit_->coarseCell[1] = 6;
  SetPlayerUnitIndex(0, 0);
  g_BattleFlags = BATTLE_DUEL_STARTING;
  // SetUp empties g_calls but not this list, so it is cleared here before the hook goes in.
  g_cutIns.clear();
  SetStageEventRequestHook(TakeCutIn);
  // A different distance for each view, so that fog given back to the wrong view would show.
  for (int v = 0; v < kViewCount; ++v) g_ViewFog[v].fogFar = 1000.0f + static_cast<float>(v);
  // The first intro tick sets the scene up, which includes choosing the reward and saving the fog.
  // WinAndFinish then skips the rest of the intro.
  Tick();
  EXPECT_EQ(GetDuelRewardItem(), 9);
  // The duel's own fog meanwhile: every view's comes back at the end.
  for (int v = 0; v < kViewCount; ++v) g_ViewFog[v].fogFar = 1;
  EXPECT_EQ(Used(), 2);
  WinAndFinish();
  EXPECT_EQ(g_BattleFlags, 0u);
  EXPECT_EQ(Used(), 6);
  for (int v = 0; v < kViewCount; ++v) EXPECT_EQ(g_ViewFog[v].fogFar, 1000.0f + v) << v;
  ASSERT_EQ(g_cutIns.size(), 1u);
  EXPECT_EQ(g_cutIns[0], (std::vector<std::uint8_t>{2, 0, 15, 1, 1, 15, 5, 6, 0}))
      << "the officer's defeat scene without a wipe";
  ASSERT_EQ(CountFieldItems(), 1);
  EXPECT_EQ(GetFieldItem(0)->kind, 9);
  EXPECT_EQ(GetFieldItem(0)->lifetime, 3600);
  EXPECT_EQ(GetFieldItem(0)->holder, kFieldItemHolderNone);
  EXPECT_FLOAT_EQ(GetFieldItem(0)->position.x, GetCharacterRecord(GetPlayerCharacter(0))->centre.x);
  EXPECT_EQ(Count("StartScreenWipe 0 30 0"), 0) << "the cut-in takes the wipe's place";
  EXPECT_EQ(GetPlayerBonusScore(0), 200);
  EXPECT_EQ(GetDuelResultOfficer(0), GetPlacementLeaderUnitType(1, 1));

  // Not the commander and not a named officer: the wipe and the music instead.
  ResetBattleSession();
  ResetScenarioRuntime();
  StandInCalls().clear();
  // g_calls is emptied so that the wipe counted below belongs to this duel. g_cutIns keeps its one
  // entry, so a size that is still 1 means no second request.
  g_calls.clear();
  // Takes the first duel's reward off the field. The one item counted at the end is then this
  // duel's.
  InitFieldItems();
  opponentUnit_->leaderClass = 2;
  ArmDuel(0, 1, 1);
  g_BattleFlags = BATTLE_DUEL_STARTING;
  Tick();
  ASSERT_LT(GetPlacementLeaderUnitType(1, 1), 42);
  // With class 2 and this flag set for the leader, the won duel asks for no cut-in, and the outro
  // ends with the wipe.
  SetOfficerFlagB(GetPlacementLeaderUnitType(1, 1));
  WinAndFinish();
  EXPECT_EQ(g_cutIns.size(), 1u) << "no second cut-in";
  EXPECT_EQ(Count("StartScreenWipe 0 30 0"), 1);
  EXPECT_EQ(CountFieldItems(), 1);
}

}  // namespace
