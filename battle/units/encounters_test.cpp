/*
 * Checks the encounter rules on a small built battle, with posters that write each request into a
 * list of strings instead of showing it. The fixture places the player's unit, seeds the generator
 * and puts the globals back afterwards; each test adds the groups, officers and values it needs.
 * Where it can, a test picks growth levels and values that make a chance 0 or 100, so the result
 * is exact. Elsewhere it makes many picks and checks which kinds appear, or only compares their
 * numbers.
 */
#include "battle/units/encounters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "battle/state/player_records.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/army_ai_test_fixture.h"
#include "core/game_tables.h"
#include "platform/testing/debug_output_capture.h"

namespace {

using army_ai_testing::ArmyField;

// Below 42, so the growth level is read from this officer's own table row and its units count as
// listed officers.
constexpr int kOfficerType = 10;
// Requests in the order posted, such as "ally 0 1 2" for player 0, unit 1, kind 2. It is shared by
// all tests, so SetUp empties it.
std::vector<std::string> g_postedEncounters;

void Ally(int p, int unit, int kind) {
  g_postedEncounters.push_back("ally " + std::to_string(p) + " " + std::to_string(unit) + " " +
                               std::to_string(kind));
}
void Enemy(int p, int unit, int kind) {
  g_postedEncounters.push_back("enemy " + std::to_string(p) + " " + std::to_string(unit) + " " +
                               std::to_string(kind));
}
void Duel(int p, int unit) {
  g_postedEncounters.push_back("duel " + std::to_string(p) + " " + std::to_string(unit));
}

// Only the row of kOfficerType gets the wanted AI kind; units led by another type keep the plain
// rows' value.
std::vector<UnitTypeRecord> TypeRows(int aiKind) {
  auto rows = unit_type_testing::PlainRows(60);
  rows[kOfficerType].aiKind = static_cast<std::uint8_t>(aiKind);
  return rows;
}

// The state under test is global, so SetUp and TearDown bracket each test with a save and a
// restore. Members are destroyed after TearDown, in reverse order, so the type table goes before
// the field.
class Encounters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(field.Build(8, 6));
    // Saved before anything is changed, since TearDown writes both values back.
    savedMask = g_ActivePlayerMask;
    savedRecord = GetPlayerBattleRecord(0);
    ResetBattleSession();
    SetBattleModeKind(4);
    g_ActivePlayerMask = 1;
    PlayerBattleRecord& r = GetPlayerBattleRecord(0);
    r.side = 0;
    r.unitIndex = 0;
    r.koCount = 0;
    for (auto& k : r.knockedOut) k = kNoKnockedOut;
    // Level 0 gives an enemy message chance of 100 and an allied one of 20; tests that need
    // another chance set their own level.
    SetPlayerGrowthLevel(0, 0, kOfficerType);
    // Equal values put the armies in the middle band and leave both advantage and crisis closed
    // until a test changes them.
    SetSideArmyValue(0, 500);
    SetSideArmyValue(1, 500);
    EncounterPosters mine;
    mine.ally = Ally;
    mine.enemy = Enemy;
    mine.duelChallenge = Duel;
    SetEncounterPosters(&mine);
    g_postedEncounters.clear();
    // A fixed seed makes the tests that count outcomes over many picks repeat exactly.
    GameSrand(7);
    player = ArmyField::Unit(0, 0, 5, 5500, 5400, kUnitPlayerLed);
  }
  void TearDown() override {
    // Puts the battle messages' functions back, so later tests do not write into this list.
    SetEncounterPosters(nullptr);
    GetEncounterState() = EncounterState{};
    GetPlayerBattleRecord(0) = savedRecord;
    g_ActivePlayerMask = savedMask;
    ResetBattleSession();
    LoadGameTablesFromText("");
    field.TearDown();
  }
  // Group g of the side in use and on the field, commanded by `commander` (255 none).
  static ArmyGroup* Group(int side, int g, std::initializer_list<int> members, int commander,
                          int morale = 100) {
    // The flags are assigned, not added, so a routed mark from earlier use is lost. Each member
    // needs an existing unit record, as its group number is written too; a unit put in several
    // groups keeps the last number.
    ArmyGroup* a = GetArmyGroup(side, g);
    a->flags = kGroupInUse | kGroupOnField;
    std::memset(a->members, 255, sizeof a->members);
    int n = 0;
    for (int m : members) {
      a->members[n++] = static_cast<std::uint8_t>(m);
      GetUnitRecord(side, m)->group = static_cast<std::uint8_t>(g);
    }
    a->rootUnit = static_cast<std::uint8_t>(n ? a->members[0] : 255);
    a->commandingUnit = static_cast<std::uint8_t>(commander);
    a->morale = static_cast<std::int16_t>(morale);
    return a;
  }
  // Side 1's officer slot 0 fighting the player's unit.
  UnitRecord* Challenger() {
    // Call it after the player's unit is placed: the target is the pointer held in player at that
    // moment.
    UnitRecord* e = ArmyField::Unit(1, 0, 4, 6000, 5500, kUnitEngage);
    SetUnitDeployed(e, true);
    e->target = player;
    return e;
  }
  // The two values are the army values of sides 0 and 1. The band follows from the second less the
  // first, so 500 and 300 give -200, band 0.
  void Arm(int aiKind, int band0Value, int band1Value) {
    GetBattleSession().duelBudget = 3;
    SetBattleTimeLimit(36000);
    SetBattleElapsedFrames(0);
    SetSideArmyValue(0, band0Value);
    SetSideArmyValue(1, band1Value);
    types.reset();  // the old table is freed before the new one loads
    types = std::make_unique<unit_type_testing::TestUnitTypeTable>(TypeRows(aiKind));
  }

  ArmyField field;
  UnitRecord* player = nullptr;
  std::unique_ptr<unit_type_testing::TestUnitTypeTable> types;
  std::uint32_t savedMask = 0;
  PlayerBattleRecord savedRecord{};
};

// The differences sit on both sides of each band limit, where an off-by-one would show.
TEST(EncounterTables, BandsChancesAndDistance) {
  const struct {
    int d, band;
  } bands[] = {{-200, 0}, {-199, 1}, {-100, 1}, {-99, 2}, {99, 2}, {100, 3}, {199, 3}, {200, 4}, {5000, 4}};
  for (const auto& b : bands) EXPECT_EQ(ArmyDifferenceBand(b.d), b.band) << b.d;
  EXPECT_EQ(DuelChallengeChance(1, 0, 15), 100) << "170 is kept at 100";
  EXPECT_EQ(DuelChallengeChance(2, 4, 0), 0) << "-35 is kept at 0";
  // Band 2 of row 0 is 35, and growth level 8 adds 20.
  EXPECT_EQ(DuelChallengeChance(0, 2, 8), 55);
  EXPECT_EQ(DuelChallengeChance(5, 0, 15), 0) << "a kind past the table never challenges";
  EXPECT_EQ(EnemyEncounterChance(3), 100);
  EXPECT_EQ(EnemyEncounterChance(4), 50);
  EXPECT_EQ(EnemyEncounterChance(15), 20);
  EXPECT_EQ(AllyEncounterChance(7), 20);
  EXPECT_EQ(AllyEncounterChance(8), 50);
  EXPECT_EQ(AllyEncounterChance(12), 100);
  UnitRecord a{}, b{};
  a.position[0] = 1000;
  b.position[0] = 1800;
  b.position[1] = 400;
  EXPECT_EQ(EncounterDistance(&a, &b), 1000);
  // The smaller offset counts half, so 2 more units add 1: 800 + 201.
  b.position[1] = 402;
  EXPECT_EQ(EncounterDistance(&a, &b), 1001);
  // Units thrown far off the field by their data: the distance holds at the int range.
  b.position[0] = 3e9f;
  EXPECT_EQ(EncounterDistance(&a, &b), std::numeric_limits<int>::max());
}

// Unit 5 is left out as a unique officer and unit 6 for its leader type 42, so slot 5 goes to unit
// 7.
TEST_F(Encounters, TheOfficerListsSkipTheUniqueTheNonOfficersTheVolunteerAndThe33rd) {
  placement_testing::Side s0;
  for (int i = 0; i < 40; ++i) s0.Add(-1, kOfficerType, 7);
  s0.leaders[5].leaderClass = 5;
  s0.leaders[6].leaderType = 42;
  field.sides[0] = s0;
  ASSERT_TRUE(field.Reinstall());
  Group(0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0);
  Group(0, 1, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 11);
  Group(0, 2, {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}, 22);
  Group(0, 3, {33, 34, 35, 36, 37, 38, 39}, 33);
  Group(1, 0, {0, 1, 5}, 0);
  GetArmyGroup(0, 4)->members[0] = 3;  // not in use
  InitEncounters();
  const EncounterState& s = GetEncounterState();
  // Group 0 gives 9 officers and groups 1 and 2 give 11 each, 31 in all. Unit 33 takes the last
  // slot, and units 34 to 39 find the list full.
  ASSERT_EQ(s.officerCount[0], 32);
  EXPECT_EQ(s.officers[0][4], 4);
  EXPECT_EQ(s.officers[0][5], 7);
  EXPECT_EQ(s.officers[0][31], 33);
  EXPECT_EQ(s.officerCount[1], 2) << "the rival is not listed";
  EXPECT_EQ(s.officers[1][2], 255);
}

// The ally stands 500 and 400 from the player, a distance of 700 and so within 1000. Its morale
// level is 1 against the enemy's 4, just enough for a call for help.
TEST_F(Encounters, AnAllyNearThePlayerWithoutCauseIsTestedAgainButNeverCallsForHelpAgain) {
  UnitRecord* ally = ArmyField::Unit(0, 1, 4, 5000, 5000, kUnitEngage);
  Group(0, 0, {1}, 255, 100);
  ArmyGroup* strong = Group(1, 0, {0}, 0, 450);
  // Bit 0 marks enemy group 0 as met; without it the group's morale would not be looked at.
  GetArmyGroup(0, 0)->metGroups = 1;
  (void)strong;
  SetPlayerGrowthLevel(12, 0, kOfficerType);  // the allied roll always holds
  InitEncounters();
  ASSERT_EQ(GetEncounterState().officers[0][0], 1);
  EncounterState& s = GetEncounterState();

  UpdateAllyEncounters();  // not its group's commander: kind 3 without advantage or crisis
  EXPECT_TRUE(g_postedEncounters.empty());
  EXPECT_EQ(s.cooldownMask, 0u);
  EXPECT_EQ(s.nearMask, 1u);
  // Now every condition for the call holds except a fresh approach, as the near bit is still set
  // from the update before.
  GetArmyGroup(0, 0)->commandingUnit = 1;
  UpdateAllyEncounters();  // tested again, but it was near already
  EXPECT_TRUE(g_postedEncounters.empty());
  EXPECT_EQ(s.cooldownMask, 0u);

  // Away and back: the call for help.
  ally->position[0] = 9000;
  // At 9000 the distance is 3500 + 200 = 3700, so the near bit drops and the next approach counts
  // as new.
  UpdateAllyEncounters();
  EXPECT_EQ(s.nearMask, 0u);
  ally->position[0] = 5000;
  UpdateAllyEncounters();
  EXPECT_EQ(g_postedEncounters, (std::vector<std::string>{"ally 0 1 0"}));
  EXPECT_EQ(s.cooldownMask, 1u);
  EXPECT_EQ(s.cooldown[0], 90);

  // 90 seconds of cooldown: the timers step only on whole seconds.
  g_postedEncounters.clear();
  // Whole seconds fall on frames 60 to 5340, which makes 89 steps. One second is left when the
  // loop ends, and frame 5400 takes it.
  for (int f = 1; f < 90 * 60; ++f) {
    SetBattleElapsedFrames(f);
    UpdateEncounters();
    if (f == 59) {
      EXPECT_EQ(s.cooldown[0], 90);
    } else if (f == 60) {
      EXPECT_EQ(s.cooldown[0], 89);
    }
  }
  EXPECT_EQ(s.cooldownMask, 1u);
  EXPECT_TRUE(g_postedEncounters.empty());
  SetBattleElapsedFrames(90 * 60);
  TickEncounterTimers();
  EXPECT_EQ(s.cooldownMask, 0u);
}

// The ally is not fighting, so it cannot call for help and each result comes from the army values
// and group counts alone. Level 12 makes the allied chance 100.
TEST_F(Encounters, AdvantageAndCrisisGiveTheirKindsAndStartTheirTimers) {
  ArmyField::Unit(0, 1, 4, 5000, 5000);
  SetPlayerGrowthLevel(12, 0, kOfficerType);
  struct Case {
    int value0, value1, groups0, standing0, groups1, standing1;
    const char* want;
  } cases[] = {
      {800, 200, 3, 3, 3, 0, "ally 0 1 1"},
      {200, 800, 6, 2, 4, 4, "ally 0 1 2"},
      {690, 310, 3, 3, 3, 0, nullptr},  // 69%: no advantage
      {200, 800, 6, 1, 4, 4, nullptr},  // one group standing: no crisis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value0);
    ResetArmyGroups();
    Group(0, 0, {1}, 255);
    for (int g = 1; g < c.groups0; ++g) Group(0, g, {}, 255);
    for (int g = 0; g < c.groups1; ++g) Group(1, g, {}, 255);
    // Groups from the standing count upwards are routed: with 6 groups and 2 standing, numbers 2
    // to 5.
    for (int g = c.standing0; g < c.groups0; ++g) GetArmyGroup(0, g)->flags |= kGroupRouted;
    for (int g = c.standing1; g < c.groups1; ++g) GetArmyGroup(1, g)->flags |= kGroupRouted;
    if (c.standing0 == 0) GetArmyGroup(0, 0)->flags |= kGroupRouted;
    SetSideArmyValue(0, c.value0);
    SetSideArmyValue(1, c.value1);
    // Clears the cooldown and timers of the case before, which would otherwise silence this one.
    InitEncounters();
    g_postedEncounters.clear();
    UpdateAllyEncounters();
    if (c.want) {
      EXPECT_EQ(g_postedEncounters, (std::vector<std::string>{c.want}));
      // Just one timer may have started, and UpdateAllyEncounters does not count it down, so the
      // sum is a full 60.
      EXPECT_EQ(GetEncounterState().advantageTimer + GetEncounterState().crisisTimer, 60);
    } else {
      EXPECT_TRUE(g_postedEncounters.empty());
    }
  }
}

// Each case has a chance of exactly 100 or 0, so 40 rolls give 40 or none. The first is 90 + 80
// cut to 100, the second 5 - 40 raised to 0, the third a kind without a row.
TEST_F(Encounters, TheDuelChallengeRollsFromItsTables) {
  UnitRecord* e = Challenger();
  struct Case {
    int aiKind, value0, value1, growth;
    int want;  // of 40 rolls
  } cases[] = {{1, 500, 300, 15, 40}, {2, 100, 1100, 0, 0}, {7, 500, 300, 15, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aiKind);
    Arm(c.aiKind, c.value0, c.value1);
    SetPlayerGrowthLevel(c.growth, 0, kOfficerType);
    int n = 0;
    for (int i = 0; i < 40; ++i) n += RollDuelChallenge(e, 0);
    EXPECT_EQ(n, c.want);
  }
  // No roll at all: versus and challenge battles, no duel left, the army's commander.
  Arm(1, 500, 300);
  SetPlayerGrowthLevel(15, 0, kOfficerType);
  for (int mode : {6, 7}) {
    SetBattleModeKind(mode);
    GameSrand(3);
    EXPECT_FALSE(RollDuelChallenge(e, 0));
    // The same seed must give the same next number; a draw made inside the call would have moved
    // the sequence on by one.
    const int next = GameRand();
    GameSrand(3);
    EXPECT_EQ(GameRand(), next) << "no draw was made";
  }
  SetBattleModeKind(4);
  GetBattleSession().duelBudget = 0;
  EXPECT_FALSE(RollDuelChallenge(e, 0));
  GetBattleSession().duelBudget = 3;
  e->leaderClass = 1;
  EXPECT_FALSE(RollDuelChallenge(e, 0));
  e->leaderClass = 7;
  SetOfficerFlagA(kOfficerType);
  EXPECT_FALSE(RollDuelChallenge(e, 0));
}

// The values give band 0 and level 15, so the challenge is certain and the first update has to
// post it.
TEST_F(Encounters, AnEnemyOfficerRollsOnceAndVersusGoesOnToTheEncounter) {
  UnitRecord* e = Challenger();
  Group(1, 0, {0}, 0);
  Arm(1, 500, 300);
  SetPlayerGrowthLevel(15, 0, kOfficerType);
  InitEncounters();
  UpdateEnemyEncounters();
  EXPECT_EQ(g_postedEncounters, (std::vector<std::string>{"duel 0 0"}));
  EXPECT_EQ(GetEncounterState().enemyMask, 1u);
  UpdateEnemyEncounters();
  EXPECT_EQ(g_postedEncounters.size(), 1u) << "once per battle";

  // Versus: no challenge; the encounter roll decides (level 0: always) and finds kind 6.
  g_postedEncounters.clear();
  SetBattleModeKind(6);
  SetPlayerGrowthLevel(0, 0, kOfficerType);
  PickEnemyEncounter(0, e);
  EXPECT_EQ(g_postedEncounters, (std::vector<std::string>{"enemy 0 0 6"}));
  // A missed roll prints the game's line and posts nothing.
  SetPlayerGrowthLevel(15, 0, kOfficerType);
  g_postedEncounters.clear();
  platform::testing::CaptureDebugOutput();
  for (int i = 0; i < 30; ++i) PickEnemyEncounter(0, e);
  const std::string out = platform::testing::GetCapturedDebugOutput();
  EXPECT_NE(out.find("\n"), std::string::npos);
  EXPECT_LT(g_postedEncounters.size(), 30u);
}

// Mode 6 rules out the challenge and level 0 makes the message roll certain, so each pick posts
// one kind. The situations are then opened and closed one after another.
TEST_F(Encounters, TheEnemyKindsComeInTheirOrder) {
  SetBattleModeKind(6);  // no duel challenge
  UnitRecord* e = Challenger();
  Group(1, 0, {0}, 0);
  // Reads the kind from the last character, which works because kinds have one digit. The capture
  // is by reference, so picks use whatever unit e points to at the time.
  auto kindsOf = [&](int picks) {
    std::vector<int> count(7, 0);
    g_postedEncounters.clear();
    for (int i = 0; i < picks; ++i) PickEnemyEncounter(0, e);
    for (const std::string& p : g_postedEncounters) ++count[p.back() - '0'];
    return count;
  };
  // Kind 6 must turn up as well: each situation has its own roll of 60 or 80 percent, and a miss
  // falls through to 6.
  auto only = [](const std::vector<int>& count, int kind) {
    for (int k = 0; k < 6; ++k)
      if (k != kind && count[k]) return false;
    return count[kind] > 0 && count[6] > 0;
  };
  EXPECT_EQ(kindsOf(40)[6], 40) << "nothing applies: always kind 6";

  GetPlayerBattleRecord(0).koCount = 200;
  EXPECT_TRUE(only(kindsOf(40), 4));
  // Surrounded: three enemy units in its cell, no other ally around it; with kind 4 open too,
  // kind 2 comes first.
  ArmyField::Unit(1, 1, 2, 5600, 5600);
  ArmyField::Unit(1, 2, 2, 5700, 5700);
  // Kind 2 is expected in 60% of the picks, about 48 of 80, and kind 4 in 24%, about 19.
  std::vector<int> both = kindsOf(80);
  EXPECT_GT(both[2], both[4]);
  EXPECT_GT(both[4], 0);
  EXPECT_EQ(both[0] + both[1] + both[3] + both[5], 0);
  GetPlayerBattleRecord(0).koCount = 0;
  ArmyField::Unit(0, 3, 2, 6500, 6500);  // a second ally in the 3 x 3 cells
  EXPECT_EQ(kindsOf(40)[6], 40) << "no longer surrounded";

  // Kind 5: another group's commander fights the player's unit.
  UnitRecord* other = GetUnitRecord(1, 1);
  other->aiState = kUnitEngage;
  other->target = player;
  // The commander must be a unit other than the one picking, so unit 1 gets a group of its own.
  Group(1, 1, {1}, 1);
  EXPECT_TRUE(only(kindsOf(40), 5));
  other->aiState = kUnitDecide;

  // Kind 3: many officer types on the enemy side and as many knocked out by the player.
  placement_testing::Side s1;
  for (int i = 0; i < 6; ++i) s1.Add(-1, kOfficerType + i, 7);
  field.sides[1] = s1;
  ASSERT_TRUE(field.Reinstall());
  // Four groups of 5 types sum to 20, above the needed 15, though the same units stand in all of
  // them. Commander 255 keeps kind 5 out.
  for (int g = 0; g < 4; ++g) Group(1, g, {0, 1, 2, 3, 4}, 255);  // 5 types each
  e = Challenger();
  player = ArmyField::Unit(0, 0, 5, 5500, 5400, kUnitPlayerLed);
  // Ten knockouts doubled are 20, which just reaches the 20 types.
  for (int k = 0; k < 10; ++k) GetPlayerBattleRecord(0).knockedOut[k] = static_cast<std::uint16_t>(k);
  EXPECT_TRUE(only(kindsOf(40), 3));

  // Kinds 0 and 1: the player leads side 0's first officer unit; 1 against the commander.
  LoadGameTablesFromText("[listed_officer_slots]\n1 | 0\n");
  placement_testing::Side s0;
  for (int i = 0; i < 8; ++i) s0.Add(-1, kOfficerType, i == 0 ? 1 : 7);
  field.sides[0] = s0;
  ASSERT_TRUE(field.Reinstall());
  // Empties the knockout list again, which closes kind 3 before the next kinds are tested.
  for (auto& k : GetPlayerBattleRecord(0).knockedOut) k = kNoKnockedOut;
  e = Challenger();
  player = ArmyField::Unit(0, 0, 5, 5500, 5400, kUnitPlayerLed);
  e->target = player;
  EXPECT_TRUE(only(kindsOf(40), 0));
  e->leaderClass = 1;
  EXPECT_TRUE(only(kindsOf(40), 1));
}

// With stage 95, a count of 250 answers 2 but is no multiple of 100, so the mask stays. Stage 90
// has no milestones and answers 90 - 95 = -5.
TEST_F(Encounters, ChallengeStagesAndMilestones) {
  SetBattleModeKind(7);
  UnitRecord* e = Challenger();
  EncounterState& s = GetEncounterState();
  struct Case {
    int stage, ko, answer;
    bool cleared;
  } cases[] = {{93, 499, 0, false}, {93, 500, 1, true}, {95, 100, 1, true},
               {95, 250, 2, false}, {90, 500, -5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage * 1000 + c.ko);
    SetCurrentStageId(c.stage);
    s.enemyMask = 6;
    EXPECT_EQ(ClearEnemyEncountersAtKoMilestone(c.ko), c.answer);
    EXPECT_EQ(s.enemyMask, c.cleared ? 0u : 6u);
  }
  // The challenge pick: only on stages 93 and 95 past their KO counts, kinds 3 or 4.
  GetPlayerBattleRecord(0).koCount = 100;
  for (int stage : {93, 95}) {
    SetCurrentStageId(stage);
    g_postedEncounters.clear();
    // A count of 100 falls short of stage 93's 500 but meets stage 95's 100. There the 20% roll
    // lets about 12 of 60 picks through, split between kinds 3 and 4.
    for (int i = 0; i < 60; ++i) PickEnemyEncounter(0, e);
    if (stage == 93) {
      EXPECT_TRUE(g_postedEncounters.empty());
    } else {
      std::set<std::string> seen(g_postedEncounters.begin(), g_postedEncounters.end());
      EXPECT_EQ(seen, (std::set<std::string>{"enemy 0 0 3", "enemy 0 0 4"}));
      EXPECT_LT(g_postedEncounters.size(), 30u);
    }
  }
}

// The values touch separate parts of the state, among them the highest bit of a mask, so a field
// lost or cut short in the copy would show.
TEST_F(Encounters, TheStateRoundTripsAndABadCountRestoresCleared) {
  Group(0, 0, {1, 2, 3}, 1);
  InitEncounters();
  EncounterState& s = GetEncounterState();
  s.cooldownMask = 0x5;
  s.cooldown[2] = 33;
  s.advantageTimer = 12;
  s.nearMask = 0x80000001;
  std::vector<std::uint8_t> block(11584, 0);
  SaveEncounterState(block.data());
  const EncounterState before = s;
  s = EncounterState{};
  RestoreEncounterState(block.data());
  // Comparing raw bytes works because the fields add up to 112, the size of the struct, leaving no
  // padding.
  EXPECT_EQ(std::memcmp(&before, &s, sizeof before), 0);

  // Byte 65 is side 1's officer count. One bad count clears everything, side 0's list and the
  // masks included.
  block[kEncounterSaveOffset + 65] = 33;
  RestoreEncounterState(block.data());
  EXPECT_EQ(s.officerCount[0], 0);
  EXPECT_EQ(s.cooldownMask, 0u);
  EXPECT_EQ(s.officers[0][0], 255);
  // Entries past the count, or past the table, are no officer.
  block[kEncounterSaveOffset + 65] = 1;
  // Byte 32 is side 1's first entry, so its count of 1 now covers an empty slot. Byte 3 is side
  // 0's fourth entry, past its count of 3.
  block[kEncounterSaveOffset + 32] = 255;
  block[kEncounterSaveOffset + 3] = 200;
  RestoreEncounterState(block.data());
  EXPECT_EQ(s.officers[0][3], 255);
  UpdateEncounters();  // runs over the restored lists without harm
}

}  // namespace
