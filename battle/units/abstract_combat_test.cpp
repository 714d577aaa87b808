#include "battle/units/abstract_combat.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "battle/state/player_table.h"
#include "battle/units/army_ai_test_fixture.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/guard_orders.h"
#include "battle/units/units_battle_state.h"
#include "save/save_options.h"

namespace {

using army_ai_testing::ArmyField;

// Messages in the order they were posted, as text, so a test can compare a whole sequence at once.
// It is global because the posters are plain function pointers and cannot carry a fixture pointer.
std::vector<std::string> g_posted;
void NoteKill(int side, int unit, int victim) {
  g_posted.push_back("kill " + std::to_string(side) + " " + std::to_string(unit) + " " +
                     std::to_string(victim));
}
void NoteKo(int side, int unit) {
  g_posted.push_back("ko " + std::to_string(side) + " " + std::to_string(unit));
}
void NoteSituation(int unit, int member) {
  g_posted.push_back("situation " + std::to_string(unit) + " " + std::to_string(member));
}
// Static lifetime matters: SetUp passes the address of this table, and the posters stay installed
// after a test ends.
const UnitMessagePosters kNoting = {NoteKill, NoteKo, NoteSituation};

class AbstractCombat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(field_.Build(8, 8));
    g_posted.clear();
    SetUnitMessagePosters(&kNoting);
    // Cells are 5000 wide, so 10500 and 10900 both fall in cell 2 and the two units share cell (2,
    // 2). Several tests below rely on that when they read the counts of CellAt(2, 2).
    a_ = ArmyField::Unit(0, 0, 9, 10500, 10500, 7);
    d_ = ArmyField::Unit(1, 0, 9, 10900, 10500, 7);
    a_->target = d_;
  }
  void TearDown() override { field_.TearDown(); }
  ArmyField field_;
  UnitRecord* a_ = nullptr;
  UnitRecord* d_ = nullptr;
};

TEST_F(AbstractCombat, DamageFollowsStrengthMoraleClassAndRole) {
  // This 32 is the base that the tables below scale. Strength counts as a ratio, 60 / 60 = 1 here,
  // so other factors show directly as multiples or fractions of 32.
  EXPECT_EQ(ComputeAbstractDamage(a_, d_), 32) << "9 members, 60 against 60, both role 1";
  struct Case {
    const char* what;
    void (*set)(UnitRecord* a, UnitRecord* d);
    int damage;
  } cases[] = {
      {"defender role 9", [](UnitRecord*, UnitRecord* d) { d->role = 9; }, 16},
      {"defender role 2", [](UnitRecord*, UnitRecord* d) { d->role = 2; }, 8},
      {"defender role 5", [](UnitRecord*, UnitRecord* d) { d->role = 5; }, 8},
      {"defender role 7", [](UnitRecord*, UnitRecord* d) { d->role = 7; }, 8},
      {"defender role 8", [](UnitRecord*, UnitRecord* d) { d->role = 8; }, 8},
      {"attacker role 6", [](UnitRecord* a, UnitRecord*) { a->role = 6; }, 64},
      {"attacker role 9 unchanged", [](UnitRecord* a, UnitRecord*) { a->role = 9; }, 32},
      {"two members count as 0.25", [](UnitRecord* a, UnitRecord*) { a->memberCount = 2; }, 8},
      {"defence 0 counts as 1", [](UnitRecord* a, UnitRecord* d) { a->attack = 1, d->defence = 0; },
       32},
      {"at least 1", [](UnitRecord* a, UnitRecord*) { a->attack = 1; }, 1},
      {"immune leader type", [](UnitRecord*, UnitRecord*) {}, 32},
      // Without a group there is no morale: no class factor either.
      {"commander class without a group", [](UnitRecord* a, UnitRecord*) { a->leaderClass = 1; },
       32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case changes fresh copies, so one case's role or strength cannot leak into the next
    // and the field's own records stay as built.
    UnitRecord a = *a_, d = *d_;
    c.set(&a, &d);
    EXPECT_EQ(ComputeAbstractDamage(&a, &d), c.damage);
  }
  // With groups: the morale difference and the classes that need morale.
  a_->group = 0;
  d_->group = 0;
  // With equal classes only the morale difference counts: leads of 450, 400, 300 and 150 multiply
  // the 32 by 12, 8, 4 and 2, while deficits of 150 and 250 leave a half and a quarter. At equal
  // morale 50, attacker class 2 triples, class 4 doubles and defender class 3 divides by 8. The
  // last row has classes 2 and 3 at morale 1 and stays at 32, so neither class factor applies
  // there.
  struct MoraleCase {
    int ma, md, aClass, dClass, damage;
  } morale[] = {
      {500, 50, 7, 7, 48 * 8},  {450, 50, 7, 7, 32 * 8}, {350, 50, 7, 7, 16 * 8},
      {200, 50, 7, 7, 8 * 8},   {50, 50, 7, 7, 32},      {50, 200, 7, 7, 16},
      {50, 300, 7, 7, 8},       {50, 50, 2, 7, 96},      {50, 50, 4, 7, 64},
      {50, 50, 7, 3, 4},        {1, 1, 2, 3, 32},
  };
  for (const MoraleCase& m : morale) {
    GetArmyGroup(0, 0)->morale = static_cast<std::int16_t>(m.ma);
    GetArmyGroup(1, 0)->morale = static_cast<std::int16_t>(m.md);
    a_->leaderClass = static_cast<std::uint8_t>(m.aClass);
    d_->leaderClass = static_cast<std::uint8_t>(m.dClass);
    EXPECT_EQ(ComputeAbstractDamage(a_, d_), m.damage) << m.ma << " " << m.md << " " << m.aClass
                                                        << " " << m.dClass;
  }
}

TEST_F(AbstractCombat, DamagePastTheIntRangeHoldsAtItsLargestValueAndStillHurts) {
  // 200 members of attack 150 against defence 1, morale 500 ahead, a commander, both role 6:
  // x = 2.3e9, past the int range.
  a_->group = 0;
  d_->group = 0;
  GetArmyGroup(0, 0)->morale = 520;
  GetArmyGroup(1, 0)->morale = 20;
  a_->memberCount = 200;
  a_->attack = 150;
  a_->leaderClass = 1;
  a_->role = d_->role = 6;
  d_->defence = 1;
  // Converting a float beyond the int range is undefined in C++, so the result has to be limited
  // before the conversion. A wrapped negative value would heal the defender instead of hurting it.
  EXPECT_EQ(ComputeAbstractDamage(a_, d_), std::numeric_limits<int>::max());

  // An exchange takes every member but the leader and fills the pressure.
  d_->pressure = 100;
  // One short of the thirty-update period, so the single call below performs an exchange.
  a_->combatTicks = 29;
  UpdateAbstractCombat(a_);
  // Even the largest damage stops at the leader while other members stand. It takes a second
  // exchange, against the leader alone, to remove the unit.
  EXPECT_EQ(d_->memberCount, 1);
  EXPECT_EQ(d_->totalLife, d_->leaderLife);
  EXPECT_EQ(d_->pressure, 6000);
  // The next takes the leader.
  a_->combatTicks = 29;
  UpdateAbstractCombat(a_);
  EXPECT_TRUE(IsUnitRemoved(d_));
  EXPECT_EQ(d_->defeatedBy, 0);
}

TEST_F(AbstractCombat, OverwhelmingDamageTakesAllMembersAtOnce) {
  d_->totalLife = 150;  // leader 100 + 50
  // Only 50 life lies above the leader's 100, so 60 damage covers all of it. All 8 requested
  // members fall at once and the surplus 10 does not reach the leader.
  EXPECT_EQ(ApplyAbstractDamage(60, d_, 8), 8);
  EXPECT_EQ(d_->totalLife, 100) << "the leader life is left";
  EXPECT_EQ(d_->memberCount, 1);
  // A share below one member's life takes nobody; the draw decides past it.
  UnitRecord* e = ArmyField::Unit(1, 1, 5, 12500, 10500);
  // 100 for the leader plus 4 x 75 for the others. The nine-member units follow the same sum: 100
  // + 8 x 75 = 700.
  EXPECT_EQ(e->totalLife, 400);
  EXPECT_EQ(ApplyAbstractDamage(10, e, 4), 0);
  EXPECT_EQ(e->totalLife, 390);
  EXPECT_EQ(e->memberCount, 5);
  // A member life of 1 (leader maximum 2) divides by at least 1.
  UnitRecord* tiny = ArmyField::Unit(1, 2, 5, 13500, 10500);
  tiny->leaderLife = tiny->leaderMaxLife = 2;
  tiny->totalLife = 100;
  // The seed makes the draw repeatable, but the check accepts either outcome. What must hold is
  // that the life falls by exactly 95 and the division does not fail.
  GameSrand(3);
  const int fell = ApplyAbstractDamage(95, tiny, 4);
  EXPECT_TRUE(fell == 0 || fell == 1);
  EXPECT_EQ(tiny->totalLife, 5);
}

TEST_F(AbstractCombat, AnExchangeEveryThirtyUpdates) {
  // Updates 1 to 29 only count. The thirtieth strikes, adds the same 32 to the pressure and sets
  // the counter back to 0, so the next exchange is a full thirty updates away.
  for (int k = 0; k < 29; ++k) UpdateAbstractCombat(a_);
  EXPECT_EQ(d_->totalLife, 700);
  UpdateAbstractCombat(a_);
  EXPECT_EQ(d_->totalLife, 700 - 32);
  EXPECT_EQ(d_->pressure, 32);
  EXPECT_EQ(a_->combatTicks, 0);
  // The players' units (role 0) are never attacked in this form.
  d_->role = 0;
  for (int k = 0; k < 30; ++k) UpdateAbstractCombat(a_);
  EXPECT_EQ(d_->totalLife, 700 - 32);
}

TEST_F(AbstractCombat, ALoneLeaderFallsUnlessItFacesAPlayer) {
  d_->memberCount = 1;
  // Less than the 32 of one exchange, so the leader would fall if the damage reached it. That
  // makes the first half below show that facing a player holds it back.
  d_->leaderLife = 20;
  d_->group = 0;
  // Facing a player: the leader stays, the pressure rises.
  SetUnitFacingPlayer(d_, true);
  a_->combatTicks = 29;
  UpdateAbstractCombat(a_);
  EXPECT_EQ(d_->leaderLife, 20);
  EXPECT_EQ(d_->pressure, 32);
  EXPECT_FALSE(IsUnitRemoved(d_));
  // Otherwise it falls: message, defeater, morale, removal and a KO.
  SetUnitFacingPlayer(d_, false);
  d_->leaderClass = 2;
  const int moraleBefore = GetArmyGroup(1, 0)->pendingMorale;
  a_->combatTicks = 29;
  UpdateAbstractCombat(a_);
  EXPECT_TRUE(IsUnitRemoved(d_));
  EXPECT_EQ(d_->defeatedBy, 0);
  EXPECT_EQ(d_->memberCount, 0);
  // The loss of a class 2 leader is booked as pending morale, not written to the group's morale at
  // once, hence the comparison with the value read before the exchange.
  EXPECT_EQ(GetArmyGroup(1, 0)->pendingMorale - moraleBefore, -16);
  EXPECT_EQ(a_->koCount, 1);
  // The attacker's count goes from 0 to 1, short of a milestone, so the kill is the only message.
  EXPECT_EQ(g_posted, (std::vector<std::string>{"kill 0 0 0"}));
}

TEST_F(AbstractCombat, OnlyCaptainsOfCommonSoldiersWaitForReentry) {
  // Class 7 is the one that waits for reentry and loses its deployed mark. Classes 6 and 2 are
  // removed too, but keep the mark and do not wait.
  for (int cls : {7, 6, 2}) {
    ASSERT_TRUE(field_.Reinstall());
    // Taken before the unit is placed, so the later comparison shows that removal undoes exactly
    // what placing and deploying added to the cell.
    const FieldCell before = *field_.CellAt(2, 2);
    UnitRecord* u = ArmyField::Unit(0, 3, 5, 12500, 12500);
    u->leaderClass = static_cast<std::uint8_t>(cls);
    SetUnitDeployed(u, true);
    RemoveUnitFromField(u);
    EXPECT_TRUE(IsUnitRemoved(u));
    EXPECT_EQ(IsUnitAwaitingReentry(u) != 0, cls == 7) << cls;
    EXPECT_EQ(IsUnitDeployed(u) != 0, cls != 7);
    EXPECT_EQ(field_.CellAt(2, 2)->units[0], before.units[0]) << "out of the cell's counts";
    EXPECT_EQ(field_.CellAt(2, 2)->markedCount, before.markedCount);
  }
}

TEST_F(AbstractCombat, KnockOutMilestonesPostOncePerCrossing) {
  a_->koCount = 49;
  // 49 to 50 posts a message. The next two calls, 50 to 60 and 60 to 99, post nothing.
  AddUnitKoCount(a_, 1);
  AddUnitKoCount(a_, 10);
  AddUnitKoCount(a_, 39);
  EXPECT_EQ(a_->koCount, 99);
  AddUnitKoCount(a_, 102);  // 99 -> 201: one message for the jump
  // 9949 + 100 would be 10049. The count stops at 9999, yet the step still posts the third
  // message, while adding 5 at the limit posts none.
  a_->koCount = 9949;
  AddUnitKoCount(a_, 100);
  EXPECT_EQ(a_->koCount, 9999);
  AddUnitKoCount(a_, 5);
  EXPECT_EQ(a_->koCount, 9999);
  EXPECT_EQ(g_posted, (std::vector<std::string>(3, "ko 0 0")));
}

TEST_F(AbstractCombat, GroupLessUnitsDropMoraleChangesAndBodyguardsStopMarkingWhenAllFell) {
  RemoveUnitMembers(d_, 2);  // group 99: nothing to change
  EXPECT_EQ(d_->memberCount, 7);
  EXPECT_EQ(field_.CellAt(2, 2)->members[1], 7);
  // Player 1's bodyguards: one dead slot per member, until none is left.
  PlayerGuardSetup& g = GetPlayerGuardSetup(0);
  g.count = g.alive = 2;
  g.absentBits = 0xFC;  // members 0 and 1 stand
  SetPlayerGuardUnit(0, a_);
  // Three members fall but only two guard slots were standing, so two slots are marked and two
  // messages posted. The unit itself still loses all three, 9 to 6.
  RemoveUnitMembers(a_, 3);
  EXPECT_EQ(g.alive, 0);
  EXPECT_EQ(g.absentBits, 0xFF);
  EXPECT_EQ(g_posted.size(), 2u);
  EXPECT_EQ(a_->memberCount, 6);
}

TEST_F(AbstractCombat, HazardsAndReactions) {
  d_->memberCount = 1;
  field_.CellAt(2, 2)->flags |= kCellHazardActive;
  ApplyHazardDamage(d_);
  EXPECT_EQ(d_->totalLife, 700) << "a lone leader takes no hazard damage";
  ApplyHazardDamage(a_);
  // Life 700 less 2 for one call, in the same cell whose hazard spared the lone leader.
  EXPECT_EQ(a_->totalLife, 698);
  // React: with the half chance held, an idle unit turns on its attacker.
  GameSrand(1);
  d_->aiState = 4;
  ReactToAttack(d_, a_);
  EXPECT_EQ(d_->target, a_);
  EXPECT_EQ(d_->aiState, 14);
  d_->target = nullptr;
  SetUnitOrderedMove(d_, true);
  GameSrand(1);
  ReactToAttack(d_, a_);
  EXPECT_EQ(d_->target, nullptr) << "an ordered move goes on";
}

TEST_F(AbstractCombat, PowerFactorsByOptionAveragedAndCapped) {
  const float attack[3] = {1.6f, 1.8f, 2.0f}, defence[3] = {0.7f, 0.8f, 0.9f};
  for (int o = 0; o < 3; ++o) {
    EXPECT_FLOAT_EQ(GetPowerAttackFactor(1, o), attack[o]);
    EXPECT_FLOAT_EQ(GetPowerDefenceFactor(4, o), defence[o]);
  }
  InitCharacterTable();
  const int savedOption = GetDifficultyOption();
  CharacterBrain* p1 = GetCharacterBrain(0);
  CharacterBrain* p2 = GetCharacterBrain(1);
  CharacterBrain* leader = GetCharacterBrain(2);
  SetPlayerBrain(0, p1);
  // The expected numbers take the leader's attack from the smaller of a character's two powers and
  // its defence from the larger: 50 and 100 for the first character, 150 and 210 for the second.
  // Fractions are cut, so 310 x 0.9 / 2 = 139.5 becomes 139.
  SetPlayerBrain(1, p2);
  GetCharacterRecord(0)->attackPower = 100;
  GetCharacterRecord(0)->defencePower = 50;
  GetCharacterRecord(1)->attackPower = 150;
  GetCharacterRecord(1)->defencePower = 210;
  leader->unit = d_;
  leader->flags = kBrainActingLeader;
  struct Case {
    int option, power;
    bool split;
    int attack, defence;
  } cases[] = {
      {0, 2, false, 70, 100},   // 50 x 1.4, 100 x 1.0
      {2, 1, false, 100, 180},  // 50 x 2.0, 100 x 1.8
      {1, 3, true, 140, 139},   // (50 + 150) x 1.4 / 2, (100 + 210) x 0.9 / 2
      // 200 and 279 capped at 250, then held to the characters' own 150 and 210.
      {2, 1, true, 150, 210},
  };
  for (const Case& c : cases) {
    SetDifficultyOption(c.option);
    g_BattleFlags = c.split ? BATTLE_SPLIT_SCREEN : 0;
    ApplyPowerToLeaderBrain(leader, c.power);
    EXPECT_EQ(GetCharacterRecord(2)->attackPower, c.attack) << c.option << " " << c.power;
    EXPECT_EQ(GetCharacterRecord(2)->defencePower, c.defence);
  }
  // A member is never changed.
  leader->flags = 0;
  ApplyPowerToLeaderBrain(leader, 1);
  EXPECT_EQ(GetCharacterRecord(2)->defencePower, 210);
  // The option and the player brains are global and outlast the fixture, so later tests would
  // otherwise inherit them.
  SetDifficultyOption(savedOption);
  SetPlayerBrain(0, nullptr);
  SetPlayerBrain(1, nullptr);
  ResetUnitsBattleState();
}

TEST_F(AbstractCombat, CommandsSetGoalsAmbushesAndPower) {
  RecordStandInCalls(true);
  SetUnitGoalPosition(d_, 23456, 7890);
  // 23456 / 5000 gives column 4 and 7890 / 5000 gives row 1.
  EXPECT_EQ(d_->goalCell[0], 4);
  EXPECT_EQ(d_->goalCell[1], 1);
  EXPECT_TRUE(IsUnitOrderedMove(d_));
  EXPECT_EQ(d_->aiState, 0);
  SetUnitGoalCellAt(a_, 6, 7);
  EXPECT_EQ(a_->routeGoalCell[0], 6);
  // Column 6 spans 30000 up to 35000. The check accepts any home point inside the goal cell rather
  // than one exact position.
  EXPECT_GE(a_->home[0], 30000);
  EXPECT_LT(a_->home[0], 35000);
  EXPECT_FALSE(IsUnitOrderedMove(a_));
  EXPECT_TRUE(StandInCalls().empty());
  ASSERT_EQ(GetRememberedUnitCount(), 1) << "the unit sent to a point is remembered";
  EXPECT_EQ(GetRememberedUnit(0), GetUnitRecord(1, 0));
  RecordStandInCalls(false);
  ClearStandIns();
  SetUnitAmbush(a_);
  EXPECT_EQ(a_->aiState, 13);
  ReleaseUnitAmbush(a_);
  EXPECT_EQ(a_->aiState, 0);
  EXPECT_TRUE(IsLeaderBrainFree(a_));
  SetUnitPowerLevel(1, 0, 3);
  // The stored power is one more than the level passed in.
  EXPECT_EQ(d_->power, 4);
  SetUnitPowerLevel(2, 0, 3);  // out of the table: nothing
  int seen = 0;
  // A lambda without captures is needed where a plain function pointer is expected. A static
  // pointer can be used without capturing it, so it leads the callback to the local counter.
  static int* counter;
  counter = &seen;
  ForEachUnitWithMembers([](UnitRecord*) { return ++*counter == 2 ? 1 : 0; });
  EXPECT_EQ(seen, 2) << "stops when asked";
}

TEST_F(AbstractCombat, AUnitMovesIntoAnotherSlotAndCommandersSwapLists) {
  // These placements take effect only through Reinstall below: slot 2 gets unit 4 of the other
  // side as target and cell (3, 3) as base.
  field_.sides[1].slots[2].target = 4;
  field_.sides[1].slots[2].baseCell[0] = 3;
  field_.sides[1].slots[2].baseCell[1] = 3;
  ASSERT_TRUE(field_.Reinstall());
  UnitRecord* src = ArmyField::Unit(1, 1, 6, 12500, 10500, 7);
  src->role = 5;
  src->koCount = 12;
  UnitRecord* dst = GetUnitRecord(1, 2);
  dst->group = 3;
  const std::uint8_t base[2] = {3, 3};
  MoveUnitIntoSlot(src, dst);
  EXPECT_EQ(dst->side, 1);
  EXPECT_EQ(dst->index, 2);
  EXPECT_EQ(dst->group, 3) << "keeps its own group";
  EXPECT_EQ(dst->memberCount, 6);
  EXPECT_EQ(dst->koCount, 12);
  EXPECT_EQ(dst->target, GetUnitRecord(0, 4)) << "its placement's target on the other side";
  // Ownership is reported as a bit, not as 1, so callers should test it for non-zero.
  EXPECT_EQ(IsCellOwnedBy(base, 1), 0x20) << "a base holder takes its base";
  EXPECT_TRUE(IsUnitPending(src));
  EXPECT_EQ(field_.CellAt(2, 2)->units[1], 2) << "counted once, for dst (beside d_)";
  // The nine of d_ and the six moved. Counting src and dst both would give 21.
  EXPECT_EQ(field_.CellAt(2, 2)->members[1], 9 + 6);

  UnitRecord* c = ArmyField::Unit(1, 3, 5, 30500, 10500);
  SetUnitLeaderClassAt(c, 1);
  EXPECT_EQ(GetCommanderListEntry(1, 0), c);
  // Leaving class 1 must also clear the list entry, or the list would keep naming a unit that is
  // no longer a commander.
  SetUnitLeaderClassAt(c, 3);
  EXPECT_EQ(GetCommanderListEntry(1, 0), nullptr);
  EXPECT_EQ(c->leaderClass, 3);
}

TEST_F(AbstractCombat, KillingAUnitKillsItsFightersOrTakesItOff) {
  KillUnit(d_);
  EXPECT_TRUE(IsUnitRemoved(d_)) << "not deployed: off the field";
  ResetUnitsBattleState();
  SetStandInResult("SetUpCharacterForBrain lifeMax", 400);
  UnitRecord* u = ArmyField::Unit(1, 3, 3, 14500, 14500);
  // After this call three brains point at the unit, one per member. KillUnit then takes the other
  // path: it empties their lives and leaves the unit on the field.
  CharacterBrain* head = alToUnitUnit(u);
  ASSERT_NE(head, nullptr);
  SetUnitDeployed(u, true);
  KillUnit(u);
  int fighters = 0;
  for (int i = 0; i < kCharacterBrainCount; ++i)
    if (GetCharacterBrain(i)->unit == u) {
      EXPECT_EQ(GetCharacterRecord(i)->life, 0) << i;
      ++fighters;
    }
  EXPECT_EQ(fighters, 3);
  EXPECT_FALSE(IsUnitRemoved(u)) << "its fighters fall one by one";
  // Every fighter whose fine cell lies in the area is defeated and released.
  UnitRecord* v = ArmyField::Unit(1, 4, 2, 20500, 20500);
  ASSERT_NE(alToUnitUnit(v), nullptr);
  SetUnitDeployed(v, true);
  int inArea = 0;
  for (int i = 0; i < kCharacterBrainCount; ++i) {
    CharacterBrain* b = GetCharacterBrain(i);
    if (b->unit != v) continue;
    // The first fighter stands at (20, 20), inside the area from 19 to 21, and the second at (30,
    // 20), outside it, so exactly one release is expected.
    b->fineCell[0] = static_cast<std::uint8_t>(inArea ? 30 : 20);
    b->fineCell[1] = 20;
    ++inArea;
  }
  const std::uint8_t lo[2] = {19, 19}, hi[2] = {21, 21};
  DefeatFightersInArea(lo, hi);
  int released = 0;
  for (int i = 0; i < kCharacterBrainCount; ++i) {
    CharacterBrain* b = GetCharacterBrain(i);
    if (b->unit == v && (b->flags & kBrainToRelease)) ++released;
  }
  EXPECT_EQ(released, 1);
  ResetUnitsBattleState();
  ClearStandIns();
}

}  // namespace
