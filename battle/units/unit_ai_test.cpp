/*
 * Tests the unit AI against small armies that a field helper installs into the global unit table
 * and grid. Most tests place a few units, force their state, role or target, run one function or
 * one update, and compare the fields it changed. Positions are world units: 1000 to a sub-cell,
 * five sub-cells to a grid cell, so x 12500 lies in sub-cell 12 and cell 2. Armies, flags,
 * counters and radar are globals, so the tests reinstall the field between cases and put back what
 * they altered. The last tests run whole armies for 600 ticks to compare digests of their state,
 * then check re-entry and battle start.
 */
#include "battle/units/unit_ai.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/units/guard_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "battle/flow/hud/radar.h"
#include "battle/units/army_ai_test_fixture.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/units_battle_state.h"
#include "save/save_record.h"

namespace {

using army_ai_testing::ArmyField;

// The target taken as the target pass takes it: with an attacker slot.
void Aim(UnitRecord* u, UnitRecord* e) {
  u->target = e;
  // The result is dropped here, so a refusal goes unseen and leaves the target set without a slot.
  // The tests that use this aim at an enemy nobody else holds.
  RegisterAttacker(u, e);
}

// Eleven units on side 0 and ten on side 1 give 21 filled slots. The uneven sides matter to the
// round-robin test, which checks how the phases and the target cursor carry on from one side to
// the other.
class UnitAi : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    ASSERT_TRUE(field_.Build(11, 10));
  }
  void TearDown() override {
    // The field goes down first; after it the call recording is switched off and cleared, so
    // neither outlasts the test.
    field_.TearDown();
    RecordStandInCalls(false);
    ClearStandIns();
  }
  static UnitRecord* Unit(int side, int index, int members, float x, float z, int state = 0) {
    return ArmyField::Unit(side, index, members, x, z, state);
  }
  ArmyField field_;
};

// --- the round robin and the target pass

TEST_F(UnitAi, EachUnitUpdatesOnEveryEighthTickAndThePassTakesTwoUnitsATick) {
  // Player-led units (state 12) only refresh their cells: a unit updated this tick has its
  // coarse cell written again over the mark left in it.
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < (side ? 10 : 11); ++i)
      Unit(side, i, 3, 2500.0f + 1000 * i, 2500.0f + 20000 * side, 12);
  // One tick, returning the units it updated as "side index". Every slot is marked with 200, far
  // above the coarse cells that these positions can give, so a slot with another value afterwards
  // was updated. The loops cover (1, 10) as well, a slot past the ten units of side 1.
  const auto tick = [] {
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i) GetUnitRecord(side, i)->coarseCell[0] = 200;
    RunUnitAiRoundRobin();
    std::vector<std::string> updated;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i)
        if (GetUnitRecord(side, i)->coarseCell[0] != 200)
          updated.push_back(std::to_string(side) + " " + std::to_string(i));
    return updated;
  };
  // Slots count on across the sides: (1, 5) is the 17th slot, in phase 0 with (0, 0), (0, 8).
  EXPECT_EQ(tick(), (std::vector<std::string>{"0 0", "0 8", "1 5"}));
  EXPECT_EQ(g_UnitAiModeCounters[0], 1);
  EXPECT_EQ(g_UnitAiModeCounters[1], 0);
  EXPECT_EQ(g_UnitAiModeCounters[2], 2) << "two units a tick";

  std::map<std::string, int> counts;
  // Fifteen more ticks run phases 1 to 7, then 0, then 1 to 7 again. The three units of phase 0
  // therefore come up once here and the others twice.
  for (int t = 1; t < 16; ++t)
    for (const std::string& u : tick()) ++counts[u];
  // Eleven plus ten: the empty slot (1, 10) never shows up as updated.
  EXPECT_EQ(counts.size(), 21u);
  for (const auto& [unit, n] : counts)
    EXPECT_EQ(n, unit == "0 0" || unit == "0 8" || unit == "1 5" ? 1 : 2) << unit;
  // Sixteen ticks are two full rounds of eight, so the phase is back at its start.
  EXPECT_EQ(g_UnitAiModeCounters[0], 0);
  // 32 units passed: 11 of side 0, 10 of side 1, 11 of side 0 again.
  EXPECT_EQ(g_UnitAiModeCounters[1], 1);
  EXPECT_EQ(g_UnitAiModeCounters[2], 0);
}

// The far enemy has the lower index, so a pass that kept the first acceptable enemy would fail
// here. The third stands 8000 away in z, twice the reach.
TEST_F(UnitAi, TheTargetPassPicksTheNearestAcceptedEnemyWithinReach) {
  UnitRecord* seeker = Unit(0, 0, 5, 10500, 10500);
  UnitRecord* far = Unit(1, 0, 5, 13500, 10500);   // 3000 away
  UnitRecord* near = Unit(1, 1, 5, 12500, 10500);  // 2000 away
  Unit(1, 2, 5, 10500, 18500);                     // beyond 4000
  UpdateTargetPass();
  EXPECT_EQ(seeker->target, near);
  EXPECT_EQ(near->attackers[0], seeker);
  EXPECT_EQ(far->attackers[0], nullptr) << "only the chosen target keeps the slot";
}

TEST_F(UnitAi, APlainSoldierUnitCannotTakeATargetHeldByNearerUnits) {
  UnitRecord* target = Unit(1, 0, 5, 20500, 20500);
  UnitRecord* a = Unit(0, 1, 5, 21500, 20500);  // 1000 away
  UnitRecord* b = Unit(0, 2, 5, 20500, 21500);
  UnitRecord* seeker = Unit(0, 0, 5, 22500, 20500);  // 2000 away
  ASSERT_EQ(RegisterAttacker(a, target), 0);
  ASSERT_EQ(RegisterAttacker(b, target), 0);
  // Both holders stand 1000 from the target and the seeker 2000, so neither of them has to yield
  // and the seeker is refused.
  EXPECT_EQ(RegisterAttacker(seeker, target), 1);
  UpdateTargetPass();
  EXPECT_EQ(seeker->target, nullptr);
  // A farther holder gives its slot up and decides again; a commander class skips the slots.
  ArmyField::Put(b, 20500, 23500);
  // Now 3000 from the target, b is farther than the seeker at 2000. State 7 makes its loss
  // visible: when the slot is taken from it, b must drop back to state 0.
  b->aiState = 7;
  InitRadarProjection();
  g_RadarFlags |= kRadarReady;
  UpdateRadarUnitMarker(b);
  StartRadarUnitPulse(b);  // as it was told when it engaged
  const int bKey = RadarUnitKey(0, 2);
  // Proves that the pulse is running first; without this, the later check that it stopped would
  // also pass if it had never started.
  ASSERT_TRUE(IsRadarMarkerAnimated(GetRadarUnitMarkers(), bKey));
  EXPECT_EQ(RegisterAttacker(seeker, target), 0);
  EXPECT_EQ(target->attackers[1], seeker);
  EXPECT_EQ(b->aiState, 0);
  EXPECT_FALSE(IsRadarMarkerAnimated(GetRadarUnitMarkers(), bKey)) << "the radar stops its pulse";
  ResetRadar();
  UnitRecord* officer = Unit(0, 3, 5, 25500, 20500);
  // Class 4 is enough to be accepted from 5000 away, although a and the seeker are both nearer and
  // hold their slots.
  officer->leaderClass = 4;
  EXPECT_EQ(RegisterAttacker(officer, target), 0);
  EXPECT_FALSE(IsPlainAttacker(officer, target));
  EXPECT_TRUE(IsPlainAttacker(Unit(0, 4, 5, 0, 0), target));
  EXPECT_FALSE(IsPlainAttacker(seeker, target)) << "it holds a slot";
}

// --- unit AI

TEST_F(UnitAi, ARoleFourUnitNeverMovesAndKeepsItsMark) {
  EXPECT_EQ(GetRoleSpeed(4), 0);
  UnitRecord* u = Unit(0, 0, 5, 12500, 12500, 2);
  u->role = 4;
  // Gives the state-2 unit a destination 2000 away, so it stays in place because of its speed of 0
  // and not for want of somewhere to go.
  u->destination[0] = 14500;
  ASSERT_EQ(GetSubCellByte(u->position) & 0x40, 0x40);
  // Sixty-four ticks give the unit eight updates, since each unit runs once in eight ticks.
  for (int t = 0; t < 64; ++t) RunUnitAiRoundRobin();
  EXPECT_EQ(u->position[0], 12500);
  EXPECT_EQ(u->position[1], 12500);
  EXPECT_EQ(GetSubCellByte(u->position) & 0x40, 0x40);
  // Exactly one mark in the cell: the updates neither lost the unit's 0x40 mark nor counted it a
  // second time.
  EXPECT_EQ(field_.CellAt(2, 2)->markedCount, 1);
}

TEST_F(UnitAi, TheMovePointStepsTowardItsDestinationAndStaysPutWithoutSpeed) {
  // The octagonal distance is the longer axis plus half the shorter. For the last case that is 40
  // + 30 / 2 = 55, which a step of 96 covers, so the point lands exactly on the destination. A
  // step of 0 never counts as arrival, even at distance 0, where scaling by step over distance
  // would divide zero by zero and turn the point into NaN.
  struct Case {
    float from[2], to[2], step;
    float want[2];
    bool arrived;
  };
  const Case cases[] = {
      {{1000, 1000}, {1000, 1000}, 0, {1000, 1000}, false},  // no speed, already there: 0 / 0
      {{1000, 1000}, {1000, 1000}, 96, {1000, 1000}, true},
      {{1000, 1000}, {1200, 1000}, 0, {1000, 1000}, false},
      {{1000, 1000}, {1200, 1000}, 50, {1050, 1000}, false},
      {{1000, 1000}, {1040, 1030}, 96, {1040, 1030}, true},  // octagonal 55
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.to[0] << "," << c.to[1] << " step " << c.step);
    float p[2] = {c.from[0], c.from[1]};
    EXPECT_EQ(MoveTowardPoint(p, c.to, c.step), c.arrived);
    EXPECT_EQ(p[0], c.want[0]);
    EXPECT_EQ(p[1], c.want[1]);
  }

  // A role-0 unit (speed 0) travelling onto the point it stands on keeps its place.
  UnitRecord* u = Unit(0, 0, 5, 12500, 12500, 2);
  u->role = 0;
  // Move point, destination and position all coincide, so the distance is 0 as well as the speed.
  // Comparing with 12500 afterwards also catches a NaN, which equals nothing.
  u->movePoint[0] = u->destination[0] = 12500;
  u->movePoint[1] = u->destination[1] = 12500;
  AdvanceUnitMovePoint(u);
  EXPECT_EQ(u->movePoint[0], 12500);
  EXPECT_EQ(u->movePoint[1], 12500);
  EXPECT_EQ(u->position[0], 12500);
  EXPECT_EQ(u->position[1], 12500);
  EXPECT_EQ(GetSubCellByte(u->position) & 0x40, 0x40);
}

TEST_F(UnitAi, FullPressureInAFightFallsBackExceptForTheExempt) {
  // Each case changes one thing about a unit in state 7 whose pressure is 5 short of full. The
  // guard cases differ only in the player index: the guards of index 1 are exempt, those of index
  // 0 are not.
  struct Case {
    const char* what;
    void (*set)(UnitRecord* u);
    int mode;
    bool fallsBack;
  } cases[] = {
      {"plain", [](UnitRecord*) {}, 4, true},
      {"player's unit", [](UnitRecord* u) { SetPlayerUnit(0, u); }, 4, false},
      {"player 2's bodyguards", [](UnitRecord* u) { SetPlayerGuardUnit(1, u); }, 4, false},
      {"player 1's bodyguards", [](UnitRecord* u) { SetPlayerGuardUnit(0, u); }, 4, true},
      {"role 3", [](UnitRecord* u) { u->role = 3; }, 4, false},
      {"role 4", [](UnitRecord* u) { u->role = 4; }, 4, false},
      {"mode 6", [](UnitRecord*) {}, 6, false},
      {"mode 7", [](UnitRecord*) {}, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(field_.Reinstall());
    SetBattleModeKind(c.mode);
    UnitRecord* u = Unit(0, 0, 5, 10500, 10500, 7);
    UnitRecord* t = Unit(1, 0, 5, 10900, 10500, 7);
    u->target = t;
    u->pressure = 5995;
    // Applied after the unit is built, because the setters need its record and may overwrite the
    // defaults, such as its role.
    c.set(u);
    UpdateUnitAi(u);
    // The exempt units fill up to 6000 too; the exemption only stops the change to state 8.
    EXPECT_EQ(u->pressure, 6000);
    EXPECT_EQ(u->aiState == 8, c.fallsBack) << "state " << int(u->aiState);
  }
}

TEST_F(UnitAi, TheRouteRefreshMakesEveryUpdateStepTheRoute) {
  UnitRecord* u = Unit(0, 0, 5, 10500, 10500);
  // The unit is 3500 from its destination, so its own movement gives no reason to step the route
  // and a true result can only come from the refresh.
  u->destination[0] = 14000;  // far: no step of its own
  EXPECT_FALSE(UpdateUnitCells(u));
  StartRouteRefresh();
  EXPECT_TRUE(UpdateUnitCells(u));
  // Eight ticks cover all eight phases, so each unit gets one update while the refresh is on, and
  // by then the countdown has run out.
  for (int t = 0; t < 8; ++t) UpdateArmyAI();
  EXPECT_EQ(g_RouteRefreshCountdown, 0);
  EXPECT_FALSE(UpdateUnitCells(u));
}

TEST_F(UnitAi, ARetreatEndsAtTheBaseUnlessTheUnitIsDeployed) {
  for (bool deployed : {false, true}) {
    SCOPED_TRACE(deployed);
    ASSERT_TRUE(field_.Reinstall());
    UnitRecord* u = Unit(0, 0, 5, 10500, 10500, 11);
    // State 11 removes the unit and empties it only while it is a mere record. A deployed unit
    // keeps its five members, whose characters are still on the field.
    SetUnitDeployed(u, deployed);
    UpdateUnitAi(u);
    EXPECT_EQ(IsUnitRemoved(u) != 0, !deployed);
    EXPECT_EQ(u->memberCount, deployed ? 5 : 0);
  }
  // Ordered to retreat: state 10 sets the route to the placement's base cell.
  field_.sides[0].slots[1].baseCell[0] = 4;
  field_.sides[0].slots[1].baseCell[1] = 2;
  // The base cells are part of the field's set-up, so they must be written before the reinstall
  // that carries them into the battle tables.
  ASSERT_TRUE(field_.Reinstall());
  UnitRecord* v = Unit(0, 1, 5, 10500, 10500);
  // A non-zero fine goal cell stands for a remembered rally cell. The retreat must drop it, or the
  // unit would still have a place to regroup at.
  v->fineGoalCell[0] = 3;
  OrderUnitRetreat(v);
  EXPECT_EQ(v->aiState, 10);
  UpdateUnitAi(v);
  EXPECT_EQ(v->aiState, 11);
  EXPECT_FALSE(HasRallyCell(v));
  EXPECT_EQ(v->routeGoalCell[0], 4);
  EXPECT_EQ(v->routeGoalCell[1], 2);
}

TEST_F(UnitAi, DeployingStopsAtTheFighterLimit) {
  UnitRecord* mine = Unit(0, 0, 1, 10500, 10500, 12);
  SetPlayerUnit(0, mine);
  ArmyField::SetFog(0, 5000);
  UnitRecord* u = Unit(1, 0, 8, 11500, 10500);
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    g_BattleFlags = split ? BATTLE_SPLIT_SCREEN : 0;
    ArmyField::SetFog(1, 5000);
    ResetDeployedCounts();
    // The limit depends on the view: 136 + 8 = 144 with a split screen, 184 + 8 = 192 without.
    // Reaching the limit is already too many, so the unit stays a record in both cases.
    AddDeployedCount(0, split ? 136 : 184);  // + 8 members reaches the limit
    TryDeployUnit(u);
    EXPECT_FALSE(IsUnitDeployed(u));
  }
  // Far from every view nothing deploys.
  g_BattleFlags = 0;
  // With the count back at zero the limit cannot be the cause: the unit is 1000 from the player
  // and the fog distance is now 500.
  ResetDeployedCounts();
  ArmyField::SetFog(0, 500);
  TryDeployUnit(u);
  EXPECT_FALSE(IsUnitDeployed(u));
}

TEST_F(UnitAi, SnapToFreeSubCellTakesTheNearestPassableSubCell) {
  // Takes sub-cell coordinates over the whole field. Sub-cell (12, 17) is in cell (2, 3) at index
  // 2 * 5 + 2 = 12; the 0x80 bit makes it impassable.
  const auto block = [&](int sx, int sz) {
    field_.CellAt(sx / 5, sz / 5)->subCells[(sx % 5) * 5 + sz % 5] = static_cast<std::int8_t>(0x80);
  };
  // The search tries the point's own sub-cell, then x - 1, then z - 1, and z + 1 before x + 1. It
  // does not leave the grid cell: from the corner (10, 10) the open sub-cell (9, 10) belongs to
  // cell 1 and is passed over, so (10, 11) wins.
  struct Case {
    float x, z;
    std::vector<std::pair<int, int>> blocked;
    float wantX, wantZ;
  } cases[] = {
      {12345, 17890, {}, 12500, 17500},                              // centred
      {12345, 17890, {{12, 17}}, 11500, 17500},                      // x - 1 found first
      {12345, 17890, {{12, 17}, {11, 17}}, 12500, 16500},            // then z - 1
      {10100, 10100, {{10, 10}}, 10500, 11500},                      // at the cell's corner
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(field_.Reinstall());
    // Clears the terrain too, so the sub-cells blocked by the case are the only obstacles.
    std::memset(field_.cells, 0, sizeof field_.cells);
    for (auto [sx, sz] : c.blocked) block(sx, sz);
    float p[2] = {c.x, c.z};
    SnapToFreeSubCell(p);
    EXPECT_EQ(p[0], c.wantX) << c.x << " " << c.blocked.size();
    EXPECT_EQ(p[1], c.wantZ);
  }
  // A cell with nothing passable leaves the point.
  for (auto& s : field_.CellAt(2, 3)->subCells) s = static_cast<std::int8_t>(0x80);
  // The neighbouring cells are still open, yet the point is left as it was, not even centred on
  // its sub-cell.
  float p[2] = {12345, 17890};
  SnapToFreeSubCell(p);
  EXPECT_EQ(p[0], 12345);
  EXPECT_EQ(p[1], 17890);
}

TEST_F(UnitAi, RoomInTheNextCellCountsUnitsMembersAndMarks) {
  // The arriving unit brings five members, which count toward the limits. For its own side 22 + 5
  // = 27 fits and 23 + 5 = 28 does not; for both sides together 31 + 5 = 36 fits and 32 + 5 = 37
  // does not. It counts as a unit as well: two units already there and this one use up three
  // passable sub-cells.
  struct Case {
    const char* what;
    int sideUnits, otherUnits, sideMembers, otherMembers, marked, passable;
    bool room;
  } cases[] = {
      {"empty", 0, 0, 0, 0, 0, 25, true},
      {"eight of the side", 8, 0, 0, 0, 0, 25, false},
      {"more than 7 marks", 0, 0, 0, 0, 8, 25, false},
      {"side members reach 28", 1, 0, 23, 0, 0, 25, false},
      {"side members below 28", 1, 0, 22, 0, 0, 25, true},
      {"all members past 36", 0, 1, 0, 32, 0, 25, false},
      {"all members at 36", 0, 1, 0, 31, 0, 25, true},
      {"units fill the passable", 2, 0, 0, 0, 0, 3, false},
      {"marks fill the passable", 0, 0, 0, 0, 3, 3, false},
  };
  UnitRecord* u = Unit(0, 0, 5, 10500, 10500, 2);
  u->nextRouteCell[0] = 3;
  FieldCell* next = field_.CellAt(3, 2);
  for (const Case& c : cases) {
    // The counters are written directly, with no units behind them, so each limit can be reached
    // without the others.
    next->units[0] = static_cast<std::uint8_t>(c.sideUnits);
    next->units[1] = static_cast<std::uint8_t>(c.otherUnits);
    next->members[0] = static_cast<std::uint8_t>(c.sideMembers);
    next->members[1] = static_cast<std::uint8_t>(c.otherMembers);
    next->markedCount = static_cast<std::uint8_t>(c.marked);
    next->passableCount = static_cast<std::uint8_t>(c.passable);
    EXPECT_EQ(HasRoomInNextCell(u), c.room) << c.what;
  }
  // Halted units and those falling back always find room.
  SetUnitHalted(u, true);
  EXPECT_TRUE(HasRoomInNextCell(u));
  SetUnitHalted(u, false);
  u->aiState = 9;
  EXPECT_TRUE(HasRoomInNextCell(u));
}

TEST_F(UnitAi, CanEngageTargetByDeploymentDistanceAndEdges) {
  // As records, units engage strictly below a distance set by the placement kind: 999 passes and
  // 1000 fails for kind 0, while kinds 4 and 2 reach farther. Deployment overrides distance: both
  // deployed engage at 9000, and a mixed pair does not even at 100.
  struct Case {
    const char* what;
    int kind;  // placement kind of the seeker
    float dx;
    bool deployedSeeker, deployedTarget, closedEdge;
    bool engage;
  } cases[] = {
      {"near", 0, 999, false, false, false, true},
      {"at 1000", 0, 1000, false, false, false, false},
      {"kind 4 at 1999", 4, 1999, false, false, false, true},
      {"kind 2 at 5999", 2, 5999, false, false, false, true},
      {"one deployed", 0, 100, true, false, false, false},
      {"both deployed", 0, 9000, true, true, false, true},
      {"closed edge", 0, 500, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    field_.sides[0].leaders[0].kind = static_cast<std::uint8_t>(c.kind);
    ASSERT_TRUE(field_.Reinstall());
    // Only 200 short of the border at x 15000, so the closed-edge case puts its target at 15300 in
    // the next cell, with an edge between them to close.
    UnitRecord* u = Unit(0, 0, 5, 14800, 10500);
    UnitRecord* t = Unit(1, 0, 5, 14800 + c.dx, 10500);
    SetUnitDeployed(u, c.deployedSeeker);
    SetUnitDeployed(t, c.deployedTarget);
    u->target = t;
    if (c.closedEdge) CloseEdge(u->cell, t->cell, false);
    EXPECT_EQ(CanEngageTarget(u), c.engage);
    // Reopened at once, because the edge belongs to the shared grid and would otherwise still be
    // closed for later cases.
    if (c.closedEdge) OpenEdge(u->cell, t->cell, false);
  }
  field_.sides[0].leaders[0].kind = 0;
  ASSERT_TRUE(field_.Reinstall());
  UnitRecord* u = Unit(0, 0, 5, 10500, 10500);
  u->target = Unit(0, 1, 5, 10600, 10500);
  EXPECT_FALSE(CanEngageTarget(u)) << "own side";
}

TEST_F(UnitAi, StatesStepAsTheirScenesAsk) {
  // Each case makes one update from a given state. Together they give the usual chain into a
  // fight, 0 to 14 to 6 to 7, one step per update, and the way out of it, 8 to 9 to 0, or straight
  // from 8 to 0 without a rally cell. The enemy is 500 away, within both reach and engage
  // distance.
  struct Case {
    const char* what;
    int from;
    void (*set)(UnitRecord* u, UnitRecord* enemy);
    int to;
  } cases[] = {
      {"decide: a target within reach", 0,
       [](UnitRecord* u, UnitRecord* e) { Aim(u, e); }, 14},
      {"decide: a rally cell routes", 0,
       [](UnitRecord* u, UnitRecord*) { u->fineGoalCell[0] = 12, u->fineGoalCell[1] = 10; }, 1},
      {"decide: holding role 5 holds", 0,
       [](UnitRecord* u, UnitRecord*) { u->role = 5, SetUnitHolding(u, true); }, 4},
      {"approach target: in engage distance", 14,
       [](UnitRecord* u, UnitRecord* e) { Aim(u, e); }, 6},
      {"approach target: lost and not holding", 14, [](UnitRecord*, UnitRecord*) {}, 0},
      {"engage start", 6, [](UnitRecord* u, UnitRecord* e) { Aim(u, e); }, 7},
      {"engage: the target lost", 7, [](UnitRecord*, UnitRecord*) {}, 0},
      {"fall back without rally", 8, [](UnitRecord*, UnitRecord*) {}, 0},
      {"fall back to a rally cell", 8,
       [](UnitRecord* u, UnitRecord*) { u->fineGoalCell[0] = 12, u->fineGoalCell[1] = 10; }, 9},
      {"regroup drained", 9, [](UnitRecord* u, UnitRecord*) { u->pressure = 80; }, 0},
      {"player-led stays", 12, [](UnitRecord* u, UnitRecord* e) { Aim(u, e); }, 12},
      {"ambush stays", 13, [](UnitRecord* u, UnitRecord* e) { Aim(u, e); }, 13},
      {"hold: role 4 with a target", 4,
       [](UnitRecord* u, UnitRecord* e) { u->role = 4, Aim(u, e); }, 14},
      {"hold: role 1 decides", 4, [](UnitRecord*, UnitRecord*) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(field_.Reinstall());
    UnitRecord* u = Unit(0, 0, 5, 10500, 10500, c.from);
    UnitRecord* e = Unit(1, 0, 5, 11000, 10500);
    // Half-full pressure, set before the case's own setter so that the regroup case can replace it
    // with 80, little enough for one update to drain.
    u->pressure = 3000;
    c.set(u, e);
    UpdateUnitAi(u);
    EXPECT_EQ(u->aiState, c.to);
    if (c.from == 6) {
      EXPECT_EQ(u->combatTicks, 0);
    }
    if (c.from == 8 && c.to == 0) {
      // Without a rally cell there is no regrouping to wear the pressure down, so state 8 has to
      // clear it; otherwise the unit would return to deciding with 3000 still on it.
      EXPECT_EQ(u->pressure, 0);
    }
  }
}

TEST_F(UnitAi, OrdersSendUnitsToTheirTargetsAndCommanders) {
  field_.sides[1].leaders[3].leaderClass = 1;
  ASSERT_TRUE(field_.Reinstall());
  for (int i = 0; i < 5; ++i) {
    Unit(1, i, 5, 30500, 10500 + 1000 * i);
    GetUnitRecord(1, i)->leaderClass = static_cast<std::uint8_t>(i == 3 ? 1 : 7);
  }
  // The lists are built from the leader classes, so this must follow the loop that sets them.
  BuildCommanderLists();
  EXPECT_EQ(GetCommanderListEntry(1, 0), GetUnitRecord(1, 3));
  EXPECT_EQ(GetCommanderListEntry(1, 1), nullptr);
  // Role 2 holds until its assigned target is removed, then goes for the commander.
  UnitRecord* u = Unit(0, 0, 5, 10500, 10500);
  u->role = 2;
  SetUnitHolding(u, true);
  u->assignedTarget = GetUnitRecord(1, 0);
  FollowUnitOrders(u);
  EXPECT_EQ(u->aiState, 4);
  // The order is not dropped at the moment of removal; the unit notices it on its next update from
  // the hold state and then takes the commander as both target and assigned target.
  SetUnitRemoved(GetUnitRecord(1, 0), true);
  UpdateUnitAi(u);
  EXPECT_EQ(u->target, GetUnitRecord(1, 3));
  EXPECT_EQ(u->assignedTarget, GetUnitRecord(1, 3));
  // Without commanders the first unit with members that is not a player's.
  RemoveFromCommanderList(GetUnitRecord(1, 3));
  SetPlayerUnit(0, GetUnitRecord(1, 1));
  // Rules out index 0 for having no members while index 1 is ruled out as a player's unit, leaving
  // index 2 as the first that qualifies.
  GetUnitRecord(1, 0)->memberCount = 0;
  TargetEnemyCommander(u);
  EXPECT_EQ(u->target, GetUnitRecord(1, 2));
  // Not holding: it routes toward its goal cell.
  UnitRecord* v = Unit(0, 1, 5, 10500, 10500);
  v->goalCell[0] = 4;
  FollowUnitOrders(v);
  EXPECT_EQ(v->aiState, 1);
  EXPECT_EQ(v->routeGoalCell[0], 4);
  // Standing in its goal: it holds.
  UnitRecord* w = Unit(0, 2, 5, 10500, 10500);
  w->role = 5;
  FollowUnitOrders(w);
  EXPECT_TRUE(IsUnitHolding(w));
}

TEST_F(UnitAi, PressureRallyCellsAndEngagements) {
  UnitRecord* u = Unit(0, 0, 5, 12500, 10500);
  // Pressure is clamped at both ends: 5999 + 2 is stored as 6000, and after 5999 is taken off, 1 -
  // 5 is stored as 0. The result reports reaching the end, even when the sum went past it.
  EXPECT_FALSE(AddUnitPressure(u, 5999));
  EXPECT_TRUE(AddUnitPressure(u, 2));
  EXPECT_EQ(u->pressure, 6000);
  EXPECT_FALSE(SubUnitPressure(u, 5999));
  EXPECT_TRUE(SubUnitPressure(u, 5));
  EXPECT_EQ(u->pressure, 0);
  RememberRallyCell(u);
  EXPECT_EQ(u->fineGoalCell[0], 12);
  ArmyField::Put(u, 14500, 10500);
  RememberRallyCell(u);
  EXPECT_EQ(u->fineGoalCell[0], 14) << "an attacker on its own target takes the new cell";
  // With an assigned target that is not its current one, the unit keeps its first rally cell: it
  // moves on to sub-cell 15, but 14 stays remembered.
  u->assignedTarget = GetUnitRecord(1, 4);
  RememberRallyCell(u);
  ArmyField::Put(u, 15500, 10500);
  RememberRallyCell(u);
  EXPECT_EQ(u->fineGoalCell[0], 14) << "the rally cell is kept";
  // The rally point is kept in sub-cells and ownership in grid cells: sub-cell (14, 10) lies in
  // cell (2, 2), which is also what the route goal receives.
  const std::uint8_t owned[2] = {2, 2};
  SetCellOwner(owned, 0);
  EXPECT_FALSE(TakeRallyCell(u)) << "an owned cell is no rally";
  ClearCellOwner(owned);
  EXPECT_TRUE(TakeRallyCell(u));
  EXPECT_EQ(u->routeGoalCell[0], 2);
  UnitRecord* e = Unit(1, 0, 5, 12500, 10500, 7);
  // State 7 alone is not enough: e is fighting but not yet aimed at u. Once it is, the pair counts
  // as engaged in either argument order, although u itself is not in state 7.
  EXPECT_FALSE(AreUnitsEngaged(0, 0, 1, 0));
  e->target = u;
  EXPECT_TRUE(AreUnitsEngaged(0, 0, 1, 0));
  EXPECT_TRUE(AreUnitsEngaged(1, 0, 0, 0));
  EXPECT_FALSE(AreUnitsEngaged(2, 0, 0, 0)) << "out of the table";
  SetDuelPendingFlag(1);
  EXPECT_TRUE(IsDuelPending());
  SetDuelPendingFlag(0);
  EXPECT_FALSE(IsDuelPending());
}

TEST_F(UnitAi, DestinationsAndPositionsCarryTheirSubCellMark) {
  UnitRecord* u = Unit(0, 0, 5, 10500, 10500);
  const float there[2] = {13500, 10500};
  SetUnitDestinationAndFace(u, there);
  EXPECT_NEAR(u->heading, 1.5707963f, 1e-5);
  // Moves the mark from the position to the destination by hand. The two sub-cell bytes and the
  // unit's flag have to change together, since the flag tells later calls which of the two places
  // holds the mark.
  MarkUnitDestinationSubCell(u);
  UnmarkUnitPositionSubCell(u);
  SetUnitDestinationMarked(u, true);
  const float step[2] = {11500, 10500};
  SetUnitPositionMarked(u, step);
  EXPECT_EQ(GetSubCellByte(step) & 0x40, 0) << "the mark stays at the destination";
  // From (11500, 10500) this is 1000 back in x and 50 forward in z; the heading is atan2(dx, dz),
  // so z is the zero direction.
  const float back[2] = {10500, 10550};
  SetUnitDestinationAndFace(u, back);
  EXPECT_FALSE(IsUnitDestinationMarked(u));
  EXPECT_EQ(GetSubCellByte(there) & 0x40, 0);
  EXPECT_EQ(GetSubCellByte(step) & 0x40, 0x40) << "the mark went back to the position";
  EXPECT_NEAR(u->heading, std::atan2(-1000.0f, 50.0f), 1e-5) << "far enough to turn";
  // All three points lie in cell (2, 2), so a mark left behind at any of them would raise this
  // count above one.
  EXPECT_EQ(field_.CellAt(2, 2)->markedCount, 1);
}

}  // namespace

namespace {

// Two armies of 30 facing each other across cells (4, 4) and (5, 4), every other unit sent to
// a goal cell elsewhere.
void LineUpArmies() {
  // The lines start 2000 apart in x. Odd units of side 0 get goal column 7 and those of side 1
  // column 2, so they have to go past each other. Members run from 2 to 9, and every third unit
  // has role 2, to mix strengths and orders.
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 30; ++i) {
      UnitRecord* u = ArmyField::Unit(side, i, 2 + i % 8, 22500.0f + 2000 * side + 100 * (i % 5),
                                      20500.0f + 700 * i);
      u->role = static_cast<std::uint8_t>(i % 3 == 0 ? 2 : 1);
      u->group = static_cast<std::uint8_t>(i % 3);
      u->leaderClass = static_cast<std::uint8_t>(i == 0 ? 1 : 7);
      if (i % 2) u->goalCell[0] = static_cast<std::uint8_t>(side ? 2 : 7);
    }
  for (int side = 0; side < 2; ++side)
    for (int g = 0; g < 3; ++g) GetArmyGroup(side, g)->morale = static_cast<std::int16_t>(300 + 50 * g);
  BuildCommanderLists();
}

// Hashes raw bytes by xor and multiply, in the manner of FNV-1a; the unsigned product wraps by
// design. Unit records hold pointers to other units, so a digest can only be compared with one
// made in the same process.
std::uint64_t Digest() {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 1099511628211ull;
  };
  mix(g_UnitTable, sizeof g_UnitTable);
  mix(g_CharacterBrains, sizeof g_CharacterBrains);
  mix(g_UnitAiModeCounters, sizeof g_UnitAiModeCounters);
  return h;
}

// Runs two armies of 30 through the full tick and reduces the outcome to one number. A replay is
// only meaningful if Run resets everything the tick reads, so any new global that affects the AI
// has to be reset there too.
class ArmyTick : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(field_.Build(30, 30)); }
  void TearDown() override {
    ResetUnitsBattleState();
    // Drops the pointer to the player's brain, so that no later test reaches a brain from this
    // battle.
    SetPlayerBrain(0, nullptr);
    ClearStandIns();
    field_.TearDown();
  }
  // With a player: its unit stands among side 0's, its pad is scripted, and the units that
  // come into its view deploy and fight as characters.
  std::uint64_t Run(std::uint32_t seed, bool withPlayer = false) {
    EXPECT_TRUE(field_.Reinstall());
    std::memset(field_.cells, 0, sizeof field_.cells);
    // Clearing the cells also zeroed their passable counts, and a cell with none has no room for
    // any unit, which would stop the armies at the first border.
    for (FieldCell& c : field_.cells) c.passableCount = kSubCellsPerCell;
    // The counters choose which units the first tick updates and are part of the digest, so a
    // second run that took over the first one's values would differ.
    for (auto& c : g_UnitAiModeCounters) c = 0;
    ResetUnitsBattleState();
    SetStandInResult("SetUpCharacterForBrain lifeMax", 400);
    LineUpArmies();
    CharacterBrain* player = nullptr;
    if (withPlayer) {
      UnitRecord* own = GetUnitRecord(0, 29);
      own->memberCount = 1;
      own->aiState = 12;
      SetPlayerUnit(0, own);
      SetUnitDeployed(own, true);
      player = alToUnitUnit(own);
      // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
      // that returns one.
      EXPECT_NE(player, nullptr);
      SetBrainPlayer1(player, true);
      SetPlayerBrain(0, player);
      ArmyField::SetFog(0, 2500);
    }
    // Seeded after the set-up, right before the first tick, so random draws made while placing the
    // armies cannot shift the sequence.
    GameSrand(seed);
    for (int t = 0; t < 600; ++t) {
      if (player) {
        // The command is down for 20 ticks and up for 20, while the stick swings every 32. The
        // script depends on the tick number alone, so it is the same in every run.
        SetCharacterCommandWord(player->character, t % 40 < 20 ? 0x1u : 0u);
        SetCharacterStick(player->character, t % 64 < 32 ? 100 : -100, 0);
      }
      UpdateArmyAI();
    }
    std::uint64_t h = Digest();
    // Adds each character's pad, which lies outside the tables that the digest covers, so a
    // difference in what a brain commands shows even if no unit record has changed yet.
    for (int i = 0; i < GetCharacterTableCount(); ++i) {
      const PadControl pad = GetCharacterRecord(i)->pad;
      h = h * 31 + pad.commandWord * 7 + static_cast<std::uint32_t>(pad.stickZ + 256 * pad.stickX);
    }
    return h;
  }
  ArmyField field_;
};

TEST_F(ArmyTick, SixHundredTicksReplayExactlyFromOneSeed) {
  const std::uint64_t first = Run(7);
  int engaged = 0, hurt = 0;
  for (int i = 0; i < 30; ++i) {
    // Read before the next run reinstalls the armies. Without a fight, equal digests would say
    // little about the combat code.
    engaged += GetUnitRecord(0, i)->aiState == 7 || GetUnitRecord(1, i)->aiState == 7;
    hurt += GetUnitRecord(1, i)->totalLife < GetUnitRecord(1, i)->totalMaxLife;
  }
  EXPECT_GT(engaged, 0) << "the armies met";
  EXPECT_GT(hurt, 0) << "and fought";
  EXPECT_EQ(Run(7), first);
  // Another seed must give another result; otherwise the equality above would hold even if the
  // random draws never reached the armies.
  EXPECT_NE(Run(8), first);
}

TEST_F(ArmyTick, WithAPlayerAndDeployedFightersTheReplayHoldsToo) {
  const std::uint64_t first = Run(7, true);
  // More than one means that others have joined the player's own single fighter, so the replay
  // also covers deployed units.
  EXPECT_GT(GetDeployedCount(0) + GetDeployedCount(1), 1) << "units near the player deployed";
  EXPECT_EQ(Run(7, true), first);
  EXPECT_NE(Run(8, true), first);
}

}  // namespace

namespace {

class UnitAiLife : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStandIns();
    ASSERT_TRUE(field_.Build(8, 4));
  }
  void TearDown() override {
    field_.TearDown();
    SetBattleResumePending(false);
    RecordStandInCalls(false);
    ClearStandIns();
  }
  ArmyField field_;
};

// Checks the conditions for re-entry one at a time: each refusal breaks a single condition, which
// is put right before the next. The base must be owned by the unit's side, not be crowded and have
// passable room, and the parent's leader must not be defeated.
TEST_F(UnitAiLife, ACaptainComesBackAtItsOwnedBaseWhenThereIsRoom) {
  field_.sides[0].slots[0].baseCell[0] = 3;
  field_.sides[0].slots[0].baseCell[1] = 3;
  field_.sides[0].slots[1].parent = 0;
  field_.sides[0].slots[1].baseCell[0] = 3;
  field_.sides[0].slots[1].baseCell[1] = 3;
  ASSERT_TRUE(field_.Reinstall());
  UnitRecord* parent = ArmyField::Unit(0, 0, 5, 30500, 30500);
  UnitRecord* u = GetUnitRecord(0, 1);
  // Being removed and awaiting re-entry are separate flags; the test sets both to put the unit in
  // the waiting state.
  SetUnitRemoved(u, true);
  SetUnitAwaitingReentry(u, true);
  const std::uint8_t base[2] = {3, 3};
  EXPECT_FALSE(IsReadyToReenter(u)) << "the base is nobody's";
  SetCellOwner(base, 0);
  EXPECT_TRUE(IsReadyToReenter(u));
  field_.CellAt(3, 3)->units[1] = 7;
  EXPECT_FALSE(IsReadyToReenter(u)) << "seven units stand there";
  field_.CellAt(3, 3)->units[1] = 0;
  field_.CellAt(3, 3)->passableCount = 0;
  EXPECT_FALSE(IsReadyToReenter(u)) << "no room";
  field_.CellAt(3, 3)->passableCount = kSubCellsPerCell;
  // The round robin places it (slot 1 updates on the second tick).
  RunUnitAiRoundRobin();
  RunUnitAiRoundRobin();
  EXPECT_GT(u->memberCount, 0);
  EXPECT_EQ(u->cell[0], 3);
  EXPECT_EQ(u->cell[1], 3);
  // A fallen parent ends the wait.
  SetUnitRemoved(u, true);
  SetUnitAwaitingReentry(u, true);
  SetUnitDeployed(u, false);
  SetUnitLeaderDefeated(parent, true);
  // This query also changes the unit: finding the parent's leader defeated, it clears the waiting
  // flag, so the unit is not asked about again.
  EXPECT_FALSE(IsReadyToReenter(u));
  EXPECT_FALSE(IsUnitAwaitingReentry(u));
}

TEST_F(UnitAiLife, TheBattleStartClearsTheAiAndRestoresOnlyWhenResuming) {
  for (bool resume : {false, true}) {
    SCOPED_TRACE(resume);
    // Every value is made dirty first, so the zeros checked below must come from the battle start
    // itself.
    g_UnitAiFlags = kUnitAiDuelPending | kUnitAiHazards;
    g_RouteRefreshCountdown = 5;
    g_GuardAi.orderCountdown = 3;
    g_GuardAi.recall[1] = 1;
    SetBattleResumePending(resume);
    // A stored state word with the hazards on: only a resume reads it.
    std::uint8_t* word = GetSuspendUnitBlock() + kSnapshotStateWordAt;
    // The stored word has its own layout: bit 0x1 here comes back as the hazards flag 0x8. The
    // pending duel set above is gone in both cases, since the start clears the flags before any
    // restore.
    word[0] = 1;
    RememberUnit(GetUnitRecord(1, 0));
    g_RadarFlags = kRadarReady;
    ClearStandIns();
    RecordStandInCalls(true);
    InitBattleUnits();
    RecordStandInCalls(false);
    // The snapshot block is global, so the word is cleared again for the tests that follow.
    word[0] = 0;
    EXPECT_EQ(g_UnitAiFlags, resume ? kUnitAiHazards : 0u);
    EXPECT_EQ(GetRememberedUnitCount(), 0);
    EXPECT_EQ(g_RouteRefreshCountdown, 0);
    // The guard countdown restarts at 30, not 0, even when resuming.
    EXPECT_EQ(GetGuardOrderCountdown(), 30);
    EXPECT_EQ(g_GuardAi.recall[1], 0);
    const auto& calls = StandInCalls();
    const auto at = [&](const char* c) {
      return std::find(calls.begin(), calls.end(), c) - calls.begin();
    };
    (void)at;
    EXPECT_FALSE(g_RadarFlags & kRadarReady) << "the radar's unit list is made afresh";
    EXPECT_EQ(GetRadarUnitMarkers().capacity, kRadarUnitMarkers);
    ResetRadar();
  }
}

}  // namespace
