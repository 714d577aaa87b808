/*
 * Exercises the life cycle of battle brains: unit records are deployed into rings of fighters, run
 * through the per-tick pass, hit, defeated, transferred, and withdrawn into abstract form again.
 * The tests share global tables and a pool of 192 brains, which the fixture resets around each
 * test. Brains come off the free list in order after a reset, so tests name fighters by number:
 * the first unit deployed takes 0 upward, the next continues from there. Changing the order or
 * size of deployments in a test therefore shifts the numbers used later in it. Setup that marks a
 * unit as a player's or a bodyguard's comes before its deployment, because deploying reads it.
 */
#include "battle/units/brains_membership.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/resume_marker.h"
#include "battle/units/abstract_combat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/hud/local_radar.h"
#include "battle/flow/hud/radar.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/battle_din.h"
#include "battle/units/guard_orders.h"
#include "battle/units/officer_decisions.h"
#include "battle/units/unit_ai.h"
#include "battle/units/units_battle_state.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"
#include "render/views.h"

namespace {

// Walks a circular list whose head is a sentinel, so the head's own index is left out and an empty
// list gives an empty vector. The order is kept because tests compare it before and after a failed
// deploy.
std::vector<int> FreeOrder() {
  std::vector<int> out;
  BrainNode* head = GetFreeBrainList();
  for (BrainNode* n = head->next; n != head; n = n->next) out.push_back(n->index);
  return out;
}
// Lists one entry for each deployed unit of the side, its ring head; the other fighters hang off
// that head and are reached through Fighters.
std::vector<int> ActiveOrder(int side) {
  std::vector<int> out;
  for (BrainNode* n = g_BrainListHeads[side]->next; n != g_BrainListHeads[side]; n = n->next)
    out.push_back(n->index);
  return out;
}
// The unit's fighters, head first, by character index.
std::vector<int> Fighters(const UnitRecord* u) {
  std::vector<int> out;
  BrainNode* h = FindUnitRingHead(u);
  if (!h) return out;
  // The ring has no sentinel: its head is itself a fighter. The do-while visits it first and stops
  // on coming round to it, so a ring of one yields one index.
  BrainNode* n = h;
  do {
    out.push_back(n->index);
    n = n->ringNext;
  } while (n != h);
  return out;
}

// Holds the globals that the tests overwrite and puts them back afterwards. Its helpers build a
// unit record first and deploy it second, so a test can adjust the record between the two steps.
class Brains : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    RecordStandInCalls(true);
    // Another suite's battle may have left reports in the message ring.
    ShutdownBattleMessages();
    // The old flags and fog are saved before the first write to them, since TearDown restores from
    // these copies.
    savedFlags_ = g_BattleFlags;
    savedFog_[0] = g_ViewFog[0];
    savedFog_[1] = g_ViewFog[1];
    g_BattleFlags = 0;
    SetBattleModeKind(4);
    SetBattleResumePending(false);
    ResetUnitsBattleState();
    ResetRadarOfficerMarkers();
    g_BrainModeCounters[0] = g_BrainModeCounters[1] = 0;
    // Every point of these tests is in view unless a test narrows the fog.
    SetFog(0, 100000);
    SetFog(1, 100000);
    // Deploying a player's head takes its maximum life from this answer. The line after it drops
    // the recorded calls but keeps the answer, so each test begins with an empty call log and a
    // maximum of 400.
    SetStandInResult("SetUpCharacterForBrain lifeMax", 400);
    ClearStandInsKeepingAnswers();
  }
  void TearDown() override {
    ShutdownBattleMessages();
    ResetScenarioRuntime();
    ResetUnitsBattleState();
    // A hook left set would carry over into whatever runs after this fixture, so it is cleared
    // even for tests that never set one.
    SetDuelBrainHook(nullptr);
    ResetRadarOfficerMarkers();
    g_BrainModeCounters[0] = g_BrainModeCounters[1] = 0;
    g_ViewFog[0] = savedFog_[0];
    g_ViewFog[1] = savedFog_[1];
    g_BattleFlags = savedFlags_;
    SetBattleModeKind(0);
    RecordStandInCalls(false);
    ClearStandIns();
  }
  // Near and far are made equal, so their mean, which the view test uses as its radius, is exactly
  // r.
  static void SetFog(int view, float r) {
    g_ViewFog[view].fogNear = r;
    g_ViewFog[view].fogFar = r;
  }
  // Empties the log of calls without touching the configured results, unlike ClearStandIns, which
  // SetUp and TearDown use for a full clear.
  static void ClearStandInsKeepingAnswers() { StandInCalls().clear(); }

  // Fills in an abstract unit without deploying it. The leader's maximum is set equal to its life,
  // so a test that needs them to differ must write leaderMaxLife afterwards. Flags, role, aiState
  // and target are not touched: a record reused within a test keeps its old ones.
  static UnitRecord* Unit(int side, int index, int members, int leader, int total, float x = 0,
                          float z = 0) {
    UnitRecord* u = GetUnitRecord(side, index);
    u->memberCount = static_cast<std::uint8_t>(members);
    u->leaderLife = u->leaderMaxLife = static_cast<std::int16_t>(leader);
    u->totalLife = static_cast<std::int16_t>(total);
    u->position[0] = x;
    u->position[1] = z;
    u->group = 0;
    u->leaderClass = 2;
    return u;
  }
  static CharacterBrain* Deploy(UnitRecord* u) {
    CharacterBrain* b = alToUnitUnit(u);
    // EXPECT is used because a gtest ASSERT can't return from a function with a result. After a
    // failure the null pointer still reaches the caller.
    EXPECT_NE(b, nullptr);
    return b;
  }
  // Player p's own unit of one fighter at (x, z).
  static CharacterBrain* SeatPlayer(int p, int side, int index, float x, float z) {
    // The unit is registered as the player's before it is deployed, since deploying gives the head
    // of a player's unit its maximum life instead of the record's leader life. The brain can be
    // registered only afterwards, once it exists.
    UnitRecord* u = Unit(side, index, 1, 100, 100, x, z);
    SetPlayerUnit(p, u);
    CharacterBrain* b = Deploy(u);
    (p == 0 ? SetBrainPlayer1 : SetBrainPlayer2)(b, true);
    SetPlayerBrain(p, b);
    return b;
  }
  // Character life is kept in sixteenths of a unit record's life point: a leader of 130 reads 2080
  // here.
  static int Life16(int i) { return GetCharacterRecord(i)->life; }

  std::uint32_t savedFlags_ = 0;
  ViewFogRecord savedFog_[2];
};

// --- deploy

TEST_F(Brains, DeploySplitsTheLivesAndBuildsTheRing) {
  // The head keeps the leader's life and the others split the rest: (422 - 130) / 3 = 97. A share
  // is cut to 3/4 of the leader's maximum, so (700 - 100) / 3 = 200 becomes 80 * 3 / 4 = 60, and a
  // share of 0 is raised to 1. Bodyguards ignore the leader's life and split the total among all,
  // head included: 90 / 4 = 22, and 3 / 4 = 0 is raised to 1.
  struct Case {
    const char* what;
    int members, leader, leaderMax, total;
    bool guard;
    int headLife, memberLife;
  } cases[] = {
      {"even share", 4, 130, 130, 422, false, 130, 97},
      {"share cut to 3/4 of the leader's maximum", 4, 100, 80, 700, false, 100, 60},
      {"a lone leader", 1, 100, 100, 300, false, 100, 0},
      {"no life left for members", 3, 100, 100, 100, false, 100, 1},
      {"bodyguards share the total", 4, 100, 100, 90, true, 22, 22},
      {"bodyguards keep at least 1", 4, 100, 100, 3, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a full pool again, or the fighters would not be numbered from 0 as the ring
    // check expects.
    ResetUnitsBattleState();
    UnitRecord* u = Unit(1, 3, c.members, c.leader, c.total, 7000, 12000);
    u->leaderMaxLife = static_cast<std::int16_t>(c.leaderMax);
    u->heading = 1.25f;
    u->flags = 0;
    // The guard unit decides which sharing rule applies, so it is set before deploying. Passing
    // null for the other cases removes the registration of an earlier one.
    SetPlayerGuardUnit(0, c.guard ? u : nullptr);
    CharacterBrain* head = Deploy(u);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(GetUnitLeaderBrain(u), head);
    EXPECT_TRUE(IsUnitDeployed(u));
    EXPECT_EQ(GetDeployedCount(1), c.members);
    // Four fighters still make a single entry in the side's list, because only the ring head is
    // linked there.
    EXPECT_EQ(ActiveOrder(1), std::vector<int>{head->character});
    const std::vector<int> ring = Fighters(u);
    ASSERT_EQ(static_cast<int>(ring.size()), c.members);
    for (int k = 0; k < c.members; ++k) {
      CharacterBrain* b = GetCharacterBrain(ring[k]);
      EXPECT_EQ(ring[k], k) << "nodes come off the free list in order";
      EXPECT_EQ(GetBrainMemberNumber(b), k);
      EXPECT_EQ(IsBrainActingLeader(b) != 0, k == 0);
      EXPECT_EQ(GetBrainUnit(b), u);
      EXPECT_EQ(b->cell[0], 1);
      EXPECT_EQ(b->cell[1], 2);
      EXPECT_EQ(Life16(ring[k]), (k == 0 ? c.headLife : c.memberLife) * 16);
      EXPECT_FLOAT_EQ(GetCharacterYaw(ring[k]), 1.25f);
    }
  }
}

TEST_F(Brains, AmbushUnitsWaitAndPowerGoesToTheLeaderOnly) {
  UnitRecord* u = Unit(0, 2, 2, 100, 150);
  // An aiState of 13 in the record puts the whole ring into ambush on deployment, not just its
  // head.
  u->aiState = 13;
  u->power = 3;
  CharacterBrain* head = Deploy(u);
  EXPECT_EQ(GetBrainState(head), OfficerAiState::kAmbush);
  EXPECT_EQ(GetBrainState(GetCharacterBrain(1)), OfficerAiState::kAmbush);
  EXPECT_EQ(GetRadarOfficerMarkers().count, 2);
  EXPECT_EQ(GetCharacterRecord(0)->selfIndex, 0) << "both fighters are on the field";
  EXPECT_EQ(GetCharacterRecord(1)->selfIndex, 1);
}

TEST_F(Brains, ALeaderlessUnitDeploysWithASoldierAtItsHead) {
  placement_testing::Side s0, s1;
  for (int k = 0; k < 8; ++k) s0.Add(-1, 10);  // side 0 keeps 7 reserved slots
  // The soldier type 11 differs from the leader type 10, so the unit type of the head tells which
  // of the two was put there.
  s0.leaders[0].soldierType = 11;
  s1.Add(-1, 10);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  UnitRecord* u = Unit(0, 0, 3, 80, 200);
  u->power = 2;
  SetUnitLeaderDefeated(u, true);
  CharacterBrain* head = Deploy(u);
  EXPECT_TRUE(IsBrainActingLeader(head));
  EXPECT_FALSE(IsActingLeader(head)) << "the unit's leader has fallen";
  // Number 0 stays reserved for the fallen leader. The three fighters are numbered 1, 2 and 3,
  // which is why character 2 carries 3 below.
  EXPECT_EQ(GetBrainMemberNumber(head), 1);
  EXPECT_EQ(GetBrainUnitType(head), 11);
  EXPECT_EQ(GetBrainMemberNumber(GetCharacterBrain(2)), 3);
  // With its leader standing, the head is the leader type.
  UnitRecord* v = GetUnitRecord(0, 0);
  SetUnitLeaderDefeated(v, false);
  // The unit has to leave the field before it can be deployed afresh: the type and number of the
  // head are chosen during deployment, so clearing the defeated flag alone would not change the
  // fighter already there.
  WithdrawUnit(head->character);
  CharacterBrain* again = Deploy(v);
  EXPECT_EQ(GetBrainUnitType(again), 10);
  EXPECT_EQ(GetBrainMemberNumber(again), 0);
}

TEST_F(Brains, APlayersHeadStartsAtItsMaximum) {
  // The record's 500 lies above the character's maximum of 400 on purpose: a head that took its
  // life from the record would show 500 * 16.
  UnitRecord* u = Unit(0, 1, 1, 500, 500);
  SetPlayerUnit(0, u);
  CharacterBrain* b = Deploy(u);
  EXPECT_EQ(GetCharacterRecord(b->character)->lifeMax, 400);
  EXPECT_EQ(Life16(b->character), 400 * 16);
  EXPECT_EQ(GetCharacterRecord(b->character)->lifeBeforeChange, 400 * 16);
}

// Fills the pool until `left` brains are free, with units of side 0 at indexes from 100.
void LeaveFree(int left) {
  // Starting at index 100 keeps these filler units clear of the low indexes that the tests use for
  // their own units.
  int index = 100;
  while (192 - (GetDeployedCount(0) + GetDeployedCount(1)) > left) {
    // Units are filled with nine fighters at a time and a smaller last one. Leaving 5 free means
    // 187 brains: twenty units of 9 and one of 7. Leaving 192 deploys nothing.
    const int take = std::min(9, 192 - (GetDeployedCount(0) + GetDeployedCount(1)) - left);
    UnitRecord* u = GetUnitRecord(0, index++);
    u->memberCount = static_cast<std::uint8_t>(take);
    u->leaderLife = u->leaderMaxLife = u->totalLife = 100;
    ASSERT_NE(alToUnitUnit(u), nullptr);
  }
}

TEST_F(Brains, AFailedDeployPrintsItsLineAndGivesBackWhatItTook) {
  struct Case {
    const char* what;
    int freeLeft, members;
    bool guard;
    std::uint8_t absent;  // bodyguard slots gone
    const char* line;
  } cases[] = {
      {"no brain for the leader", 0, 3, false, 0, "Error : alToUnitUnit 328\n"},
      {"no brain for the sixth fighter", 5, 9, false, 0, "Error : alToUnitUnit 376\n"},
      {"no guard slot for the leader", 192, 2, true, 0xFF, "Error : alToUnitUnit 347\n"},
      {"no guard slot for the third bodyguard", 192, 4, true, 0xED,
       "Error : alToUnitUnit 385\n"},
  };
  // Each case stops the deployment at a different point: before the first fighter, or partway
  // through the ring with brains, characters and markers already taken. The checks are the same
  // for all, so a partial deployment has to be undone as completely as one that never began.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetUnitsBattleState();
    ResetRadarOfficerMarkers();
    LeaveFree(c.freeLeft);
    UnitRecord* u = Unit(1, 7, c.members, 100, 500);
    SetPlayerGuardUnit(0, c.guard ? u : nullptr);
    // Set bits are missing slots. 0xFF leaves none, so the head already fails; 0xED leaves bits 1
    // and 4 clear, so two bodyguards find a place and the third does not.
    GetPlayerGuardSetup(0).absentBits = c.absent;
    SetUnitDeployed(u, true);  // as the callers do before deploying
    // The copy is taken after the SetUnitDeployed call, so the flags compared below include
    // whatever that call wrote. A failed deployment leaves them alone, and undoing them is up to
    // the caller.
    const UnitRecord before = *u;
    const std::vector<int> freeBefore = FreeOrder();
    const std::vector<int> active0 = ActiveOrder(0);
    const int counts[2] = {GetDeployedCount(0), GetDeployedCount(1)};
    platform::testing::CaptureDebugOutput();
    EXPECT_EQ(alToUnitUnit(u), nullptr);
    // Comparing the whole captured text also proves that nothing else was printed on the way out.
    EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), c.line);
    EXPECT_EQ(u->flags, before.flags) << "the unit is as it was";
    EXPECT_EQ(u->leaderBrain, nullptr);
    EXPECT_EQ(u->memberCount, before.memberCount);
    EXPECT_EQ(u->leaderLife, before.leaderLife);
    EXPECT_EQ(u->totalLife, before.totalLife);
    // The order counts as well as the number: nodes go back so that the next deployment hands out
    // the same characters as if the failed one had not happened.
    EXPECT_EQ(FreeOrder(), freeBefore);
    EXPECT_EQ(ActiveOrder(0), active0);
    EXPECT_TRUE(ActiveOrder(1).empty());
    EXPECT_EQ(GetDeployedCount(0), counts[0]);
    EXPECT_EQ(GetDeployedCount(1), counts[1]);
    for (int i : freeBefore) EXPECT_EQ(GetCharacterRecord(i)->selfIndex, kFreeCharacterSlot) << i;
    // Each filler fighter has one marker, so the count equals the brains in use: 187 when 5 are
    // free, 0 when the pool is untouched.
    EXPECT_EQ(GetRadarOfficerMarkers().count, 192 - c.freeLeft) << "no marker is left over";
    ClearStandInsKeepingAnswers();
  }
  // Once brains come free the same unit deploys with one ring head.
  ResetUnitsBattleState();
  // The last case above left its unit registered as a guard unit. Without this the unit would
  // deploy by the bodyguard rules and run into the missing slots.
  SetPlayerGuardUnit(0, nullptr);
  LeaveFree(5);
  UnitRecord* u = Unit(1, 7, 9, 100, 500);
  platform::testing::CaptureDebugOutput();
  EXPECT_EQ(alToUnitUnit(u), nullptr);
  platform::testing::GetCapturedDebugOutput();
  // Character 0 heads the first filler unit, which has nine fighters. Its withdrawal raises the
  // free brains from 5 to 14, enough for the nine needed.
  WithdrawUnit(0);
  ASSERT_NE(alToUnitUnit(u), nullptr);
  EXPECT_EQ(ActiveOrder(1).size(), 1u);
  EXPECT_EQ(Fighters(u).size(), 9u);
}

TEST_F(Brains, BodyguardsTakeTheirPresentSlots) {
  UnitRecord* u = Unit(0, 9, 3, 0, 90);
  SetPlayerGuardUnit(0, u);
  // 0x0B has bits 0, 1 and 3 set. The bodyguards take the lowest slots still present, in order: 2,
  // 4 and 5.
  GetPlayerGuardSetup(0).absentBits = 0x0B;  // slots 0, 1, 3 gone
  Deploy(u);
  std::vector<int> slots;
  for (int i : Fighters(u)) slots.push_back(GetBrainMemberNumber(GetCharacterBrain(i)));
  EXPECT_EQ(slots, (std::vector<int>{2, 4, 5}));
}

// --- withdraw and the limit

TEST_F(Brains, WithdrawSumsTheRoundedLivesAndFreesEveryNode) {
  UnitRecord* u = Unit(0, 4, 3, 200, 400);
  Deploy(u);
  // Lives are rounded up when they go back to the record, so a fighter with a sixteenth of a point
  // left doesn't drop to 0. The head gives leaderLife, and the total is 101 + 2 + 0 = 103.
  GetCharacterRecord(0)->life = 1601;  // (1601 + 15) / 16 = 101
  GetCharacterRecord(1)->life = 17;    // 2
  GetCharacterRecord(2)->life = 0;
  ClearStandInsKeepingAnswers();
  WithdrawUnit(0);
  EXPECT_EQ(u->leaderLife, 101);
  EXPECT_EQ(u->totalLife, 103);
  // The fighter at 0 life is still counted here. Dropping the dead from the count is done by
  // RecountUnitLife, not by a withdrawal.
  EXPECT_EQ(u->memberCount, 3) << "the unit goes on in abstract form";
  EXPECT_FALSE(IsUnitDeployed(u));
  EXPECT_EQ(GetDeployedCount(0), 0);
  EXPECT_TRUE(ActiveOrder(0).empty());
  EXPECT_EQ(FreeOrder().size(), 192u);
  EXPECT_EQ(GetRadarOfficerMarkers().count, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetCharacterRecord(i)->selfIndex, kFreeCharacterSlot);
}

// Covers how CullFarUnits picks a unit: by its distance to a player, whole units at a time, until
// the count is within the limit or no candidate is left.
TEST_F(Brains, TheLimitWithdrawsTheFarthestUnits) {
  // Single view: 129 fighters, the farthest unit of 8 goes in one tick.
  SeatPlayer(0, 0, 0, 0, 0);
  for (int k = 0; k < 16; ++k)
    Deploy(Unit(1, k, 8, 100, 800, 1000.0f + 100 * k, k == 9 ? 9000.0f : 0.0f));
  // One player and sixteen units of 8 make 129. Unit 9 stands at (1900, 9000) while the others lie
  // within 2500 of the player, so it is the clear choice.
  ASSERT_EQ(GetDeployedCount(0) + GetDeployedCount(1), 129);
  for (int k = 0; k < 16; ++k) GetUnitRecord(1, k)->aiState = 11;  // settling takes them off
  CullFarUnits();
  EXPECT_EQ(GetDeployedCount(1), 120);
  EXPECT_FALSE(IsUnitDeployed(GetUnitRecord(1, 9)));
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(IsUnitRemoved(GetUnitRecord(1, k)) != 0, k == 9) << "settled: " << k;

  // Split screen: 80 at most, measured to the nearer player.
  ResetUnitsBattleState();
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  SeatPlayer(0, 0, 0, 0, 0);
  SeatPlayer(1, 0, 1, 10000, 0);
  Deploy(Unit(1, 0, 8, 100, 800, 9000, 0));     // 1000 from player 2
  Deploy(Unit(1, 1, 8, 100, 800, 5000, 3000));  // 6500 from both
  for (int k = 2; k < 9; ++k) Deploy(Unit(1, k, 9, 100, 900, 100, 0));
  // 2 players, 2 units of 8 and 7 units of 9 make 81, one over the split-screen limit. Distance is
  // the larger offset plus half the smaller, so (5000, 3000) is 5000 + 1500 = 6500 from player 1.
  // Unit 0 is 9000 from player 1 but 1000 from player 2, and the nearer player counts, so it
  // stays. Removing one unit of 8 leaves 73.
  ASSERT_EQ(GetDeployedCount(0) + GetDeployedCount(1), 81);
  CullFarUnits();
  EXPECT_TRUE(IsUnitDeployed(GetUnitRecord(1, 0)));
  EXPECT_FALSE(IsUnitDeployed(GetUnitRecord(1, 1)));
  EXPECT_EQ(GetDeployedCount(0) + GetDeployedCount(1), 73);

  // Heads standing on the player are never picked: the pass ends.
  ResetUnitsBattleState();
  g_BattleFlags = 0;
  SeatPlayer(0, 0, 0, 0, 0);
  for (int k = 0; k < 15; ++k) Deploy(Unit(1, k, 9, 100, 900, 0, 0));
  CullFarUnits();
  EXPECT_EQ(GetDeployedCount(1), 135);
}

// Breaks one condition at a time and mends it before the next, so each refusal has a single cause.
// A new condition in CanWithdrawUnit should be tried the same way.
TEST_F(Brains, AUnitMayBeWithdrawnOnlyOutOfViewAndUnhurt) {
  SeatPlayer(0, 0, 0, 0, 0);
  SetFog(0, 2000);  // radius 2000: near while d^2 < 4,000,000 + margin
  UnitRecord* u = Unit(1, 5, 3, 100, 300, 5000, 0);
  CharacterBrain* head = Deploy(u);
  BrainNode* node = FindUnitRingHead(u);
  // The fighters are put exactly on one point, so the squared distances worked out below hold
  // without any formation offset.
  for (int i : Fighters(u)) {
    GetCharacterBrain(i)->position[0] = 5000;
    GetCharacterBrain(i)->position[1] = 0;
  }
  EXPECT_TRUE(CanWithdrawUnit(node));
  SetDuelPendingFlag(1);
  EXPECT_FALSE(CanWithdrawUnit(node)) << "a duel is being armed";
  SetDuelPendingFlag(0);
  SetBrainDefeated(GetCharacterBrain(2), true);
  EXPECT_FALSE(CanWithdrawUnit(node)) << "a fighter is down";
  SetBrainDefeated(GetCharacterBrain(2), false);
  GetCharacterBrain(2)->position[0] = 2000.04f;  // d^2 = 4,000,160 < 4,000,200
  EXPECT_FALSE(CanWithdrawUnit(node)) << "a member is near the view";
  GetCharacterBrain(2)->position[0] = 2000.1f;   // d^2 = 4,000,400
  EXPECT_TRUE(CanWithdrawUnit(node));
  // The unit record's own position is tested besides those of its fighters. All three fighters are
  // out of view here, yet the unit is refused.
  u->position[0] = 100;
  EXPECT_FALSE(CanWithdrawUnit(node)) << "the unit is near the view";
  u->position[0] = 5000;
  SetBrainPlayer2(head, true);
  EXPECT_FALSE(CanWithdrawUnit(node)) << "a player's own fighter";
}

TEST_F(Brains, TheViewTestUsesTheFogMeanAndPlayerTwoOnlyInSplitScreen) {
  // Neither unit is deployed, so the players' places can come only from the unit records, not from
  // a brain or a character.
  UnitRecord* p1 = Unit(0, 0, 1, 100, 100, 0, 0);
  UnitRecord* p2 = Unit(0, 1, 1, 100, 100, 50000, 0);
  SetPlayerUnit(0, p1);
  SetPlayerUnit(1, p2);
  g_ViewFog[0].fogNear = 1000;
  g_ViewFog[0].fogFar = 3000;  // radius 2000
  g_ViewFog[1].fogNear = 500;
  g_ViewFog[1].fogFar = 1500;  // radius 1000
  const float at1999[2] = {1999, 0}, at2000[2] = {2000, 0}, nearP2[2] = {50900, 0};
  // The radius is the mean of near and far, (1000 + 3000) / 2 = 2000, and the comparison is
  // strict: a point at exactly 2000 is out of view. The second argument is added to the squared
  // radius, so a margin of 1 is enough to bring that point in.
  EXPECT_TRUE(IsNearPlayerView(at1999, 0));
  EXPECT_FALSE(IsNearPlayerView(at2000, 0));
  EXPECT_TRUE(IsNearPlayerView(at2000, 1));
  EXPECT_FALSE(IsNearPlayerView(nearP2, 0)) << "player 2 is ignored in a single view";
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  // The point is 900 from player 2, inside view 1's radius of 1000. That smaller radius then
  // applies to player 1 as well, which puts the point at 1999 out of view.
  EXPECT_TRUE(IsNearPlayerView(nearP2, 0));
  EXPECT_FALSE(IsNearPlayerView(at1999, 0)) << "split screen measures with view 1's fog";
}

// --- the pass

TEST_F(Brains, ThePassThinksOneFighterInEightAndActsForTheOthers) {
  SeatPlayer(0, 0, 0, 0, 0);
  Deploy(Unit(1, 0, 9, 100, 900));
  Deploy(Unit(1, 1, 6, 100, 600));  // fighters 0..15
  g_BrainModeCounters[1] = 180;
  ClearStandInsKeepingAnswers();
  // If the pass added to the old count instead of clearing it first, the din below would come to
  // 17 and not 16.
  AddFighterDinWeight(GetCharacterBrain(0));  // the last tick's count, cleared by the pass
  // A fighter's update advances its motion clock by its speed.
  float clocks[16];
  for (int i = 0; i < 16; ++i) clocks[i] = GetCharacterRecord(i)->frame;
  // The clocks are captured by reference, so refilling the array before the second pass gives this
  // check a new baseline.
  const auto stepped = [&](int i) { return GetCharacterRecord(i)->frame != clocks[i]; };
  // Only the think step counts a brain's timer down.
  const auto thought = [](int i) { return GetCharacterBrain(i)->timer == 4; };
  // The starting value of 5 is what the check for thinking relies on: one think step brings it to
  // 4, and a fighter that didn't think stays at 5.
  for (int i = 0; i < 16; ++i) GetCharacterBrain(i)->timer = 5;
  GetCharacterRecord(0)->action = 72;  // the player threatens: the reaction timers run first
  UpdateOfficerBrains();
  EXPECT_EQ(GetPlayerThreatTimer(0), 175);
  EXPECT_FLOAT_EQ(GetDinCount(), 16.0f) << "every fighter near player 1 weighs 1";
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(thought(i), i % 8 == 0);
    EXPECT_EQ(stepped(i), i != 0) << "the player's own character is left to player control";
  }
  // The threatening action is taken back so that the second pass runs without the reaction timers.
  GetCharacterRecord(0)->action = 0;
  EXPECT_EQ(g_BrainModeCounters[0], 1);
  EXPECT_EQ(g_BrainModeCounters[1], -180) << "the wander counter wraps";

  // Phase 7 then back to 0; a demo battle hands the player's character to the AI.
  g_BrainModeCounters[0] = 7;
  g_BattleFlags = BATTLE_DEMO;
  ClearStandInsKeepingAnswers();
  for (int i = 0; i < 16; ++i) clocks[i] = GetCharacterRecord(i)->frame;
  for (int i = 0; i < 16; ++i) GetCharacterBrain(i)->timer = 5;
  UpdateOfficerBrains();
  EXPECT_TRUE(thought(7));
  EXPECT_TRUE(thought(15));
  EXPECT_FALSE(thought(8));
  EXPECT_TRUE(stepped(0));
  EXPECT_EQ(g_BrainModeCounters[0], 0);
}

TEST_F(Brains, TheWanderFollowsTheCounter) {
  CharacterBrain* b = Deploy(Unit(0, 0, 1, 100, 100));
  // A command is put in first so that its removal can be seen: wandering steers with the stick
  // alone.
  SetCharacterCommandWord(0, 0x11);
  g_BrainModeCounters[1] = 90;
  WanderBrain(b);
  EXPECT_EQ(GetCharacterCommandWord(0), 0u);
  // The counter is in degrees and the stick angle in radians. At 90 the whole deflection falls on
  // the X axis, giving 127 there and 0 on Z.
  EXPECT_FLOAT_EQ(GetCharacterStickAngle(0), 90 * 0.017453294f);
  EXPECT_EQ(GetCharacterRecord(0)->pad.stickZ, 0);
  EXPECT_EQ(GetCharacterRecord(0)->pad.stickX, 127);
}

// Puts four kinds of upkeep into one pass: a unit with no members, a lone fighter released, a head
// released with members left, and a plain member released. The fighter numbers noted beside the
// deployments are the key to the checks.
TEST_F(Brains, MaintenanceWithdrawsReleasesAndPromotes) {
  UnitRecord* empty = Unit(0, 0, 2, 100, 200);
  UnitRecord* lone = Unit(0, 1, 1, 100, 100);
  UnitRecord* trio = Unit(0, 2, 3, 100, 300);
  UnitRecord* pair = Unit(0, 3, 2, 100, 200);
  for (UnitRecord* u : {empty, lone, trio, pair}) Deploy(u);  // 0,1 | 2 | 3,4,5 | 6,7
  SeatPlayer(0, 1, 50, 0, 0);                                  // 8: keeps the others in view
  empty->memberCount = 0;
  SetBrainToRelease(GetCharacterBrain(2), true);
  SetBrainToRelease(GetCharacterBrain(3), true);
  SetBrainToRelease(GetCharacterBrain(7), true);
  GameSrand(5);
  // Looks ahead at the first draw after the seed, then seeds again so the pass makes the same
  // draw. This holds as long as the retreat roll is the first random number the pass takes; a new
  // roll ahead of it would break the match.
  const bool retreats = static_cast<int>(GameRand() * (1.0 / 16384)) != 0;
  GameSrand(5);
  ClearStandInsKeepingAnswers();
  UpdateOfficerBrains();

  EXPECT_FALSE(IsUnitDeployed(empty)) << "a unit without members is withdrawn";
  EXPECT_TRUE(IsUnitLeaderDefeated(lone));
  EXPECT_TRUE(IsUnitRemoved(lone)) << "a lone fighter's unit leaves the field";
  // The trio's next member leads now, in the old head's place on the list.
  EXPECT_EQ(ActiveOrder(0), (std::vector<int>{4, 6}));
  EXPECT_EQ(GetUnitLeaderBrain(trio), GetCharacterBrain(4));
  EXPECT_TRUE(IsBrainActingLeader(GetCharacterBrain(4)));
  EXPECT_TRUE(IsUnitLeaderDefeated(trio));
  EXPECT_EQ(trio->memberCount, 2);
  EXPECT_EQ(Fighters(trio), (std::vector<int>{4, 5}));
  EXPECT_EQ(trio->aiState == 10, retreats) << "a leaderless unit may retreat";
  // The pair's member is released; the unit stays.
  EXPECT_EQ(Fighters(pair), (std::vector<int>{6}));
  EXPECT_EQ(pair->memberCount, 1);
  EXPECT_FALSE(IsUnitRemoved(pair));
  EXPECT_EQ(GetDeployedCount(0), 3);
  // Four brains remain in use, 4, 5 and 6 on side 0 and the player's 8, so 192 - 4 = 188 are free.
  EXPECT_EQ(FreeOrder().size(), 188u);
  for (int i : {2, 3, 7}) EXPECT_EQ(GetCharacterRecord(i)->selfIndex, kFreeCharacterSlot);
  // The new head was not visited by this pass's maintenance: the others think and act (off the
  // grid here, so it wanders with the counter).
  EXPECT_NEAR(GetCharacterStickAngle(4), g_BrainModeCounters[1] * 0.017453294f, 0.005);

  // The last member of a unit released: the unit leaves the field.
  SetBrainToRelease(GetCharacterBrain(5), true);
  // The count is set to 1 by hand, so releasing fighter 5 counts as losing the last member even
  // though fighter 4 is still in the ring.
  trio->memberCount = 1;
  UpdateOfficerBrains();
  EXPECT_TRUE(IsUnitRemoved(trio));

  // Out of view and unhurt: settled and withdrawn.
  SetFog(0, 0);
  ClearStandInsKeepingAnswers();
  // Both the record and the fighter are moved, because a withdrawal is refused while either of
  // them is near the view.
  pair->position[0] = 9000;
  GetCharacterBrain(6)->position[0] = 9000;
  pair->aiState = 11;  // a retreating unit is settled by leaving the field
  UpdateOfficerBrains();
  EXPECT_TRUE(IsUnitRemoved(pair));
  EXPECT_FALSE(IsUnitDeployed(pair));
}

// --- defeats

TEST_F(Brains, DefeatsMoveMoraleAndCountKnockOuts) {
  struct Case {
    const char* what;
    int leaderClass;
    bool head, leaderAlreadyDown;
    int morale;
  } cases[] = {
      {"an officer leading", 2, true, false, -16},
      {"a captain of class 6", 6, true, false, -4},
      {"a captain of class 7", 7, true, false, -4},
      {"a soldier", 2, false, false, -2},
      {"a head after its leader fell", 2, true, true, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetUnitsBattleState();
    UnitRecord* victims = Unit(1, 4, 2, 100, 200);
    victims->leaderClass = static_cast<std::uint8_t>(c.leaderClass);
    UnitRecord* attackers = Unit(0, 6, 1, 100, 100);
    CharacterBrain* vh = Deploy(victims);  // 0, 1
    CharacterBrain* ah = Deploy(attackers);  // 2
    // Set after deployment, so that fighter 0 is still the ring head. Setting it earlier would put
    // a soldier at the head instead.
    if (c.leaderAlreadyDown) SetUnitLeaderDefeated(victims, true);
    ClearStandInsKeepingAnswers();
    CharacterBrain* victim = c.head ? vh : GetCharacterBrain(1);
    SetCharacterCommandWord(victim->character, 0x3);
    // The loss is measured as a difference, so the result does not depend on morale left pending
    // by an earlier case.
    const int moraleBefore = GetArmyGroup(1, 0)->pendingMorale;
    HandleCharacterDefeat(ah, victim);
    EXPECT_TRUE(IsBrainDefeated(victim));
    EXPECT_EQ(GetCharacterCommandWord(victim->character), 0u);
    const RadarMarker* marker = FindRadarMarker(GetRadarOfficerMarkers(), victim->character);
    ASSERT_NE(marker, nullptr);
    // The marker of a fallen fighter stays in the table and is only hidden; it still has to be
    // found by character.
    EXPECT_TRUE(marker->flags & kRadarMarkerHidden);
    EXPECT_EQ(GetArmyGroup(1, 0)->pendingMorale - moraleBefore, c.morale);
    EXPECT_EQ(GetUnitKoCount(attackers), 1);
    const bool leaderKill = c.head && !c.leaderAlreadyDown;
    EXPECT_TRUE(IsUnitLeaderDefeated(victims) || !c.head);
    // 6 is the index of the attacking unit. It is recorded only when the defeat brings down the
    // leader; otherwise the field reads 0.
    EXPECT_EQ(GetUnitDefeatedBy(victims), leaderKill ? 6 : 0);
  }
}

TEST_F(Brains, KnockOutsGoToPlayersBodyguardsAndChallengers) {
  UnitRecord* enemies = Unit(1, 0, 3, 100, 300);
  UnitRecord* guards = Unit(0, 5, 2, 0, 200);
  CharacterBrain* player = SeatPlayer(0, 0, 1, 0, 0);  // brain 0
  // Registered before the guards are deployed, so they take bodyguard slots 0 and 1. The lost-slot
  // check further down depends on this numbering.
  SetPlayerGuardUnit(0, guards);
  g_ActivePlayerMask = 1;
  Deploy(enemies);                  // 1, 2, 3
  CharacterBrain* g0 = Deploy(guards);  // 4 (slot 0), 5 (slot 1)
  HandleCharacterDefeat(player, GetCharacterBrain(2));
  EXPECT_EQ(GetPlayerKoCount(0), 1);
  // A bodyguard's knock-out goes to the player's guard count. The guard unit's own count rises
  // only for its acting leader, and fighter 5 is not that.
  HandleCharacterDefeat(GetCharacterBrain(5), GetCharacterBrain(3));
  EXPECT_EQ(GetPlayerGuardKoCount(0), 1);
  EXPECT_EQ(GetUnitKoCount(guards), 0) << "a member is no acting leader";
  // Same side: no knock-out.
  HandleCharacterDefeat(player, g0);
  EXPECT_EQ(GetPlayerKoCount(0), 1);
  EXPECT_TRUE(GetPlayerGuardSetup(0).absentBits & 1) << "the bodyguard's slot is lost";
  EXPECT_EQ(GetMessageRingEntry(0) & 0xFF00FF, 9) << "the bodyguard's report, member 0";
  // A challenge credits every defeat to player 1, but not player 1's own.
  SetBattleModeKind(7);
  // There is no attacker here, yet player 1 gets the credit in mode 7. The unit's count of 2 is
  // the earlier direct knock-out plus this one.
  HandleCharacterDefeat(nullptr, GetCharacterBrain(1));
  EXPECT_EQ(GetPlayerKoCount(0), 2);
  EXPECT_EQ(GetUnitKoCount(GetPlayerUnit(0)), 2);
  HandleCharacterDefeat(nullptr, player);
  EXPECT_EQ(GetPlayerKoCount(0), 2);
}

TEST_F(Brains, AFallenBaseHolderSendsItsCaptainsBack) {
  placement_testing::Side s0, s1;
  for (int k = 0; k < 8; ++k) s0.Add(-1, 10);  // side 0 keeps 7 reserved slots
  s0.slots[0].baseCell[0] = 2;
  s0.slots[0].baseCell[1] = 3;
  s1.Add(-1, 10);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  UnitRecord* holder = Unit(0, 0, 1, 100, 100);
  holder->role = 5;
  // Each captain differs in one respect. Unit 1 is class 7 and stands in the base cell (2, 3);
  // unit 2 is class 7 but stands in (1, 3); unit 3 is in the base but class 6. Only unit 1 meets
  // both conditions. None of them is deployed, so the order reaches units in abstract form.
  for (int k = 1; k < 4; ++k) {
    UnitRecord* u = Unit(0, k, 1, 100, 100);
    u->leaderClass = k == 3 ? 6 : 7;
    u->cell[0] = k == 2 ? 1 : 2;
    u->cell[1] = 3;
  }
  CharacterBrain* b = Deploy(holder);
  HandleCharacterDefeat(nullptr, b);
  for (int k = 1; k < 4; ++k)
    EXPECT_EQ(GetUnitRecord(0, k)->aiState == 10, k == 1) << "only the captain in the base: " << k;
}

// A hit always comes with two questions: whom the struck brain remembers, and whether its whole
// unit turns. The second needs a hit on the head, a lucky roll and a unit that does not hold a
// base.
TEST_F(Brains, HitsBetweenSidesRememberTheAttacker) {
  CharacterBrain* player = SeatPlayer(0, 0, 0, 0, 0);
  UnitRecord* enemies = Unit(1, 2, 2, 100, 200, 1000, 0);
  CharacterBrain* head = Deploy(enemies);
  CharacterBrain* member = GetCharacterBrain(2);
  head->position[0] = member->position[0] = 1000;
  GameSrand(1);  // the unit's half chance to react holds
  ReportBrainHit(player, head);
  EXPECT_EQ(GetBrainTarget(head), player);
  EXPECT_EQ(enemies->target, GetUnitRecord(0, 0)) << "the unit turns on the attacker";
  EXPECT_EQ(enemies->aiState, 14);
  EXPECT_EQ(GetPlayerLastTarget(0), head);
  enemies->target = nullptr;
  // The same seed as before gives the same favourable roll, so the unit's lack of reaction comes
  // from the member being no head and not from chance. The base holder's case below seeds again
  // for the same reason.
  GameSrand(1);
  ReportBrainHit(player, member);
  EXPECT_EQ(enemies->target, nullptr) << "only the head's hit moves the unit";
  EXPECT_EQ(GetPlayerLastTarget(0), member);
  // A base holder does not react; a hit within a side changes nothing.
  enemies->role = 5;
  GameSrand(1);
  ReportBrainHit(player, head);
  EXPECT_EQ(enemies->target, nullptr);
  SetBrainTarget(member, nullptr);
  ReportBrainHit(head, member);
  EXPECT_EQ(GetBrainTarget(member), nullptr);

  // The last target is forgotten past 5000 or once released.
  SetPlayerLastTarget(0, member);
  member->position[0] = 5000;
  // 5000 itself is still in range. Reading the target past that distance also clears it, so this
  // getter changes state: coming back to 0 does not bring the target back.
  EXPECT_EQ(GetPlayerLastTarget(0), member);
  member->position[0] = 5001;
  EXPECT_EQ(GetPlayerLastTarget(0), nullptr);
  member->position[0] = 0;
  EXPECT_EQ(GetPlayerLastTarget(0), nullptr) << "forgotten, not hidden";
  SetPlayerLastTarget(0, member);
  SetBrainToRelease(member, true);
  EXPECT_EQ(GetPlayerLastTarget(0), nullptr);
}

// --- queries

TEST_F(Brains, TheFacingMemberMirrorsTheFormationRank) {
  // The expected pairs fit a row of ranks 0 to 8 with slot 0 in the middle at rank 4, odd slots on
  // one side and even slots on the other. Rank r faces 8 - r: slot 1 at rank 5 faces rank 3, which
  // is slot 2, and slot 0 faces itself.
  UnitRecord* u = Unit(0, 0, 9, 100, 900);
  Deploy(u);
  EXPECT_EQ(FindFacingMember(u, 1), GetCharacterBrain(2));
  EXPECT_EQ(FindFacingMember(u, 0), GetCharacterBrain(0));
  EXPECT_EQ(FindFacingMember(u, 7), GetCharacterBrain(8));  // rank 8 faces rank 0
  // Slot 2 down: slots 0 and 4 are one rank off; the head is found first.
  SetBrainDefeated(GetCharacterBrain(2), true);
  EXPECT_EQ(FindFacingMember(u, 1), GetCharacterBrain(0));
  // Brains marked for release are passed over just like defeated ones. With 0 and 2 both out, slot
  // 4 is the nearest rank left.
  SetBrainToRelease(GetCharacterBrain(0), true);
  EXPECT_EQ(FindFacingMember(u, 1), GetCharacterBrain(4));
  EXPECT_EQ(FindFacingMember(u, 9), nullptr) << "no such slot";
  EXPECT_EQ(FindFacingMember(GetUnitRecord(0, 1), 1), nullptr) << "not deployed";
}

TEST_F(Brains, TheRecountRebuildsLivesAndRemovesALeaderlessUnit) {
  UnitRecord* u = Unit(0, 0, 3, 100, 300);
  Deploy(u);
  // Uses the same rounding up as a withdrawal: 800 / 16 = 50 and (33 + 15) / 16 = 3, 53 together.
  // The fighter at 0 is left out of the member count.
  GetCharacterRecord(0)->life = 800;  // 50
  GetCharacterRecord(1)->life = 0;
  GetCharacterRecord(2)->life = 33;  // 3
  RecountUnitLife(u);
  EXPECT_EQ(u->leaderLife, 50);
  EXPECT_EQ(u->totalLife, 53);
  EXPECT_EQ(u->memberCount, 2);
  EXPECT_FALSE(IsUnitRemoved(u));
  // Fighter 2 still has life, but the unit is removed all the same: an ordinary unit does not
  // outlast its first fighter in a recount.
  GetCharacterRecord(0)->life = 0;
  RecountUnitLife(u);
  EXPECT_TRUE(IsUnitRemoved(u));
  EXPECT_EQ(u->memberCount, 0);
  EXPECT_EQ(u->totalLife, 0);
  // A bodyguard unit keeps going without its first fighter.
  UnitRecord* g = Unit(0, 1, 2, 100, 100);
  SetPlayerGuardUnit(0, g);
  Deploy(g);
  // Fighter 3 is the first bodyguard, since the earlier unit's brains 0 to 2 are still taken.
  GetCharacterRecord(3)->life = 0;
  RecountUnitLife(g);
  EXPECT_FALSE(IsUnitRemoved(g));
  EXPECT_EQ(g->memberCount, 1);
}

TEST_F(Brains, EnemyPlayersNearAPoint) {
  SeatPlayer(0, 0, 0, 0, 0);
  SeatPlayer(1, 1, 0, 10000, 0);
  // The reach includes 750 itself and ends before 751. The result is the player's number, 0 or 1,
  // or -1 when no enemy player is near.
  const float near1[2] = {750, 0}, far1[2] = {751, 0}, near2[2] = {10500, 250};
  EXPECT_EQ(FindEnemyPlayerNear(1, near1), 0);
  EXPECT_EQ(FindEnemyPlayerNear(1, far1), -1);
  EXPECT_EQ(FindEnemyPlayerNear(0, near1), -1) << "player 1 is on that side";
  EXPECT_EQ(FindEnemyPlayerNear(0, near2), -1) << "player 2 only in split screen";
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  EXPECT_EQ(FindEnemyPlayerNear(0, near2), 1);
}

TEST_F(Brains, TransferMovesCountsMarkersAndTheRingHead) {
  UnitRecord* from = Unit(0, 3, 3, 100, 300);
  // The receiving unit is empty and not deployed. It gets the whole ring of the other unit, and
  // the fighters keep their character numbers.
  UnitRecord* to = Unit(1, 8, 0, 0, 0);
  Deploy(Unit(1, 0, 1, 100, 100));  // 0
  Deploy(from);                     // 1, 2, 3
  ClearStandInsKeepingAnswers();
  TransferUnitBrains(from, to);
  EXPECT_EQ(GetDeployedCount(0), 0);
  EXPECT_EQ(GetDeployedCount(1), 4);
  EXPECT_TRUE(ActiveOrder(0).empty());
  // The moved head joins behind the side's existing one, and the ring stays intact behind it.
  EXPECT_EQ(ActiveOrder(1), (std::vector<int>{0, 1}));
  EXPECT_EQ(Fighters(to), (std::vector<int>{1, 2, 3}));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(GetBrainUnit(GetCharacterBrain(i)), to);
  EXPECT_EQ(GetRadarOfficerMarkers().count, 4);
  for (int i = 1; i <= 3; ++i) {
    const int colour = FindRadarMarker(GetRadarOfficerMarkers(), i)->colourA[0];
    // A marker's colour is the side number, or that number plus 5, so values from 5 up are brought
    // back before comparing with side 1.
    EXPECT_EQ(colour >= 5 ? colour - 5 : colour, 1) << "now in side 1's colours";
  }
}

TEST_F(Brains, TheDuelHidesAndRespawnsEveryFighter) {
  placement_testing::Side s0, s1;
  for (int k = 0; k < 8; ++k) s0.Add(-1, 10);
  s0.leaders[0].kind = 4;  // its leader starts mounted
  s1.Add(-1, 10);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  UnitRecord* u = Unit(0, 0, 2, 100, 200);
  Deploy(u);
  SetBrainState(GetCharacterBrain(1), OfficerAiState::kStruggle3);
  // DuelHookUnit calls whichever hook is currently set on the unit's fighters, so the hook has to
  // be chosen before each change between hiding and restoring.
  SetDuelBrainHook(DuelHideBrain);
  DuelHookUnit(u);
  EXPECT_EQ(GetCharacterRecord(0)->selfIndex, kFreeCharacterSlot);
  EXPECT_EQ(GetCharacterRecord(1)->selfIndex, kFreeCharacterSlot);
  EXPECT_EQ(Fighters(u).size(), 2u) << "the brains stay attached";
  ClearStandInsKeepingAnswers();
  SetDuelBrainHook(DuelRestoreBrain);
  g_BattleFlags = BATTLE_DUEL_STARTING;  // hidden: nobody mounts
  DuelHookUnit(u);
  EXPECT_EQ(GetCharacterRecord(0)->selfIndex, 0);
  EXPECT_EQ(GetCharacterRecord(1)->selfIndex, 1);
  // Restoring resets the brain's state: the struggle set before the duel does not resume
  // afterwards.
  EXPECT_EQ(GetBrainState(GetCharacterBrain(1)), OfficerAiState::kIdle);
  EXPECT_EQ(GetCharacterRecord(0)->mountLink, kNoMount);
  EXPECT_EQ(GetCharacterRecord(1)->mountLink, kNoMount);
  g_BattleFlags = 0;
  // Vehicle slots are set up before the second restore, the one in which the leader gets a mount
  // again.
  InitVehicles();
  DuelHookUnit(u);
  EXPECT_NE(GetCharacterRecord(0)->mountLink, kNoMount) << "the leader mounts again";
  EXPECT_EQ(GetCharacterRecord(1)->mountLink, kNoMount);
  // A unit in abstract form is not visited.
  WithdrawUnit(0);
  ClearStandInsKeepingAnswers();
  DuelHookUnit(u);
  EXPECT_TRUE(StandInCalls().empty());
}

TEST_F(Brains, RadarSizeByMemberAndLeaderClass) {
  UnitRecord* u = Unit(0, 0, 2, 100, 200);
  Deploy(u);
  // Class 1 gives the largest marker, classes from 5 up the smallest, and the rest the middle
  // size. A member that is not the leader stays at 6 whatever the class.
  const struct {
    int leaderClass, size;
  } cases[] = {{1, 8}, {0, 7}, {2, 7}, {4, 7}, {5, 6}, {7, 6}};
  for (const auto& c : cases) {
    u->leaderClass = static_cast<std::uint8_t>(c.leaderClass);
    EXPECT_EQ(GetBrainRadarSize(GetCharacterBrain(0)), c.size) << c.leaderClass;
    EXPECT_EQ(GetBrainRadarSize(GetCharacterBrain(1)), 6);
  }
}

TEST_F(Brains, ANewBattleStartsWithEveryBrainFree) {
  CharacterBrain* player = SeatPlayer(0, 0, 0, 0, 0);
  CharacterBrain* enemy = Deploy(Unit(1, 0, 4, 100, 400, 100, 0));
  // The hit leaves a last target behind, which points into the brain pool. Starting a battle has
  // to drop it, since that brain is free again.
  ReportBrainHit(player, enemy);
  ASSERT_EQ(GetPlayerLastTarget(0), enemy);
  InitBattleUnits();
  EXPECT_EQ(FreeOrder().size(), 192u);
  EXPECT_TRUE(ActiveOrder(0).empty());
  EXPECT_TRUE(ActiveOrder(1).empty());
  EXPECT_EQ(GetPlayerLastTarget(0), nullptr);
}

TEST_F(Brains, WhoMayTakeAPostAndWhatADemoPlayerReaches) {
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(kMinUnitTypeRows);
  rows[11].behaviour = 10;
  rows[12].behaviour = 13;
  rows[13].behaviour = 12;
  unit_type_testing::TestUnitTypeTable table(rows);
  placement_testing::Side s0, s1;
  // The types repeat every four units, so units 0 to 3 cover types 10 to 13, one for each row of
  // behaviour under test.
  for (int k = 0; k < 8; ++k) s0.Add(-1, 10 + k % 4);  // leader types 10, 11, 12, 13, ...
  s1.Add(-1, 10);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  const struct {
    int unit, role;
    bool orderedMove, guard, may;
  } cases[] = {
      {0, 0, false, false, true}, {1, 0, false, false, false}, {2, 0, false, false, false},
      {3, 0, false, false, true}, {0, 4, false, false, false}, {0, 0, true, false, false},
      {1, 4, true, true, true},
  };
  g_ActivePlayerMask = 1;
  for (const auto& c : cases) {
    UnitRecord* u = GetUnitRecord(0, c.unit);
    u->role = static_cast<std::uint8_t>(c.role);
    SetUnitOrderedMove(u, c.orderedMove);
    SetPlayerGuardUnit(0, c.guard ? u : nullptr);
    EXPECT_EQ(CanUnitTakePost(u), c.may) << c.unit << " role " << c.role;
  }

  UnitRecord* mine = Unit(0, 4, 1, 100, 100, 1000, 1000);
  SetPlayerUnit(0, mine);
  // The offsets are 80 and 40, and distance is the larger plus half the smaller: 80 + 20 = 100,
  // just within reach. Moving the goal to 1081 makes it 101, just outside.
  UnitRecord* goal = Unit(1, 0, 3, 100, 300, 1080, 1040);  // 80 + 20 = 100 away
  mine->target = goal;
  SetUnitHalted(mine, true);
  DemoMarkReachedTargets();
  EXPECT_FALSE(IsUnitUntargetable(goal)) << "the unit AI does not hold the target";
  SetUnitHalted(mine, false);
  DemoMarkReachedTargets();
  EXPECT_TRUE(IsUnitUntargetable(goal));
  // The mark is taken off by hand before each refusal that follows, because DemoMarkReachedTargets
  // only sets it and an old mark would look like a new one.
  SetUnitUntargetable(goal, false);
  goal->position[0] = 1081;
  DemoMarkReachedTargets();
  EXPECT_FALSE(IsUnitUntargetable(goal)) << "out of reach";
  goal->position[0] = 1080;
  SetUnitDeployed(goal, true);
  DemoMarkReachedTargets();
  EXPECT_FALSE(IsUnitUntargetable(goal)) << "a deployed target stays";
}

// Positions of a brain are x and z, while the character's translation has the height in the
// middle. Placing writes both; moving changes x and z and leaves the height at -45.
TEST_F(Brains, PlacingMovesTheCharacterAndTheBrain) {
  CharacterBrain* b = Deploy(Unit(0, 0, 1, 100, 100));
  const float at[2] = {1200, -300};
  PlaceBrainAtHeight(b, at, -45);
  EXPECT_FLOAT_EQ(b->position[0], 1200);
  EXPECT_FLOAT_EQ(b->position[1], -300);
  EXPECT_FLOAT_EQ(GetCharacterRecord(0)->root.translation[1], -45);
  const float next[2] = {1500, 20};
  MoveBrainKeepHeight(b, next);
  EXPECT_FLOAT_EQ(GetCharacterRecord(0)->root.translation[0], 1500);
  EXPECT_FLOAT_EQ(GetCharacterRecord(0)->root.translation[1], -45);
  EXPECT_FLOAT_EQ(b->position[1], 20);
}

}  // namespace
