#include "battle/units/officer_movement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "battle/stage/stage_test_files.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/area_route_test_table.h"
#include "battle/units/area_routes.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/math3d.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"

namespace {

using namespace stage_testing;
using XZ = std::array<float, 2>;

constexpr int kFighter = 4;

// A 32 x 32 grid of open cells, a flat terrain of 40 x 40 tiles (500 units each; a tile with
// ground flags 0x81 is a wall) and barriers as props: a 1000 x 1000 footprint at (x, z).
class OfficerMovement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetUnitsBattleState();
    ResetAreaRoutes();
    std::memset(cells, 0, sizeof cells);
    for (int k = 0; k < kFieldGridSize * kFieldGridSize; ++k) g_FieldGrid[k] = &cells[k];
    spec.meshes = {{Floor(0, 0, 1000, 1000, 0)}};
    unit = GetUnitRecord(0, 3);
    brain = GetCharacterBrain(kFighter);
    brain->unit = unit;
    GameSrand(1);
  }
  void TearDown() override {
    ClearStandIns();
    bound.Release();
    for (FieldCell*& c : g_FieldGrid) c = nullptr;
    ResetAreaRoutes();
    ResetUnitsBattleState();
    GameSrand(1);
  }
  void Barrier(float x, float z) {
    CollisionPartSpec p;
    p.mesh = 0;
    p.matrix = Translation(x, 0, z);
    p.flags = kPartCollides | kPartBarrier;
    spec.props.push_back({{p}});
    bound.Release();
    ASSERT_TRUE(bound.Bind({spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(),
                            spec.Section9()}));
  }
  void Wall(int column, int row) { terrain.terrain.At(column, row).groundFlags = 0x81; }
  void Place(float x, float z) {
    brain->position[0] = x;
    brain->position[1] = z;
    CharacterRecord* c = GetCharacterRecord(kFighter);
    c->centre.x = x;
    c->centre.z = z;
  }
  // The stick as a world direction (0, 0 when centred) and the command word.
  XZ Stick() const {
    const float a = GetCharacterStickAngle(kFighter);
    if (a == kNoDirection) return {0, 0};
    return {std::round(std::sin(a) * 1000) / 1000, std::round(std::cos(a) * 1000) / 1000};
  }

  FieldCell cells[kFieldGridSize * kFieldGridSize];
  PlacedTerrain terrain{FlatTerrain(40, 40, -300.0f)};
  CollisionSpec spec;
  BoundCollision bound;
  UnitRecord* unit = nullptr;
  CharacterBrain* brain = nullptr;
};

TEST(OfficerGeometry, SlotsQuadrantsAndLengths) {
  const float at[2] = {1000, 2000};
  struct Case {
    float heading;
    int formation, slot;
    XZ out;
  } cases[] = {
      {kPi / 2, 0, 1, {1150, 1925}},  // forward z becomes +x
      {0, 0, 1, {1075, 2150}},        {0, 0, 8, {775, 1850}},
      {kPi, 1, 3, {700, 2000}},       {0, 1, 7, {1225, 1800}},
      {0, 0, 0, {1000, 2000}},
  };
  for (const Case& c : cases) {
    float out[2];
    GetFormationSlotPosition(at, c.heading, c.formation, c.slot, out);
    EXPECT_NEAR(out[0], c.out[0], 1e-3) << c.heading << " " << c.formation << " " << c.slot;
    EXPECT_NEAR(out[1], c.out[1], 1e-3) << c.heading << " " << c.formation << " " << c.slot;
  }
  EXPECT_EQ(NearestQuadrant(kPi / 4), 0) << "a tie: the first";
  EXPECT_EQ(NearestQuadrant(3 * kPi / 4 + 0.01f), 2);
  EXPECT_EQ(NearestQuadrant(-3 * kPi / 4 + 0.01f), 3);
  EXPECT_EQ(NearestQuadrant(-kPi), 2);
  EXPECT_EQ(NearestQuadrant(2 * kPi + 1.4f), 1);
  EXPECT_FLOAT_EQ(OctagonalLength(-300, 100), 350);
  float v[2] = {30, -40};
  ScaleToOctagonalLength(v, 120);
  EXPECT_FLOAT_EQ(OctagonalLength(v[0], v[1]), 120);
  EXPECT_FLOAT_EQ(v[0] / v[1], -0.75f);
  float r[2] = {0, 100};
  RotateVector2D(r, kPi / 2 + 4 * kPi);
  EXPECT_NEAR(r[0], 100, 1e-3);
  EXPECT_NEAR(r[1], 0, 1e-3);
}

TEST_F(OfficerMovement, ArrivalNeedsTheDestinationsCell) {
  brain->flags = kBrainActingLeader;
  Place(4990, 100);
  brain->destination[0] = 5050;
  brain->destination[1] = 100;
  brain->state = OfficerAiState::kWalking;
  EXPECT_EQ(StepTowardDestination(brain, 0), 2) << "within 100 but in the next cell";
  EXPECT_EQ(Stick(), (XZ{1, 0}));
  EXPECT_EQ(brain->waypoint[0], 5050);
  Place(5010, 100);
  EXPECT_EQ(StepTowardDestination(brain, 0x10), 1);
  EXPECT_EQ(brain->state, OfficerAiState::kArrived);
  EXPECT_EQ(Stick(), (XZ{0, 0}));
  EXPECT_EQ(GetCharacterCommandWord(kFighter), 0x10u);
  // Radii: an ordered move 30; a member 110 standing (action 0), 100 otherwise.
  unit->flags |= kUnitOrderedMove;
  EXPECT_EQ(GetArrivalRadius(brain), 30);
  unit->flags = 0;
  unit->aiState = 14;
  unit->target = GetUnitRecord(0, 9);
  EXPECT_EQ(GetArrivalRadius(brain), 600);
  unit->target = GetUnitRecord(1, 9);
  EXPECT_EQ(GetArrivalRadius(brain), 100);
  brain->flags = 0;
  GetCharacterRecord(kFighter)->action = 0;
  EXPECT_EQ(GetArrivalRadius(brain), 110);
  GetCharacterRecord(kFighter)->action = 5;
  EXPECT_EQ(GetArrivalRadius(brain), 100);
  // Arrived, the slack check sends it walking again beyond 120.
  brain->state = OfficerAiState::kArrived;
  Place(5050 - 120, 100);
  CheckArrivalSlack(brain);
  EXPECT_EQ(brain->state, OfficerAiState::kArrived);
  Place(5050 - 121, 100);
  CheckArrivalSlack(brain);
  EXPECT_EQ(brain->state, OfficerAiState::kWalking);
}

TEST_F(OfficerMovement, BarriersAheadTurnTheStickSideways) {
  Barrier(2500, 2150);  // across the way north of (3000, 2000)
  Place(3000, 2000);
  SteerBrain(brain, 0, 1000, 0x1);
  EXPECT_EQ(Stick(), (XZ{-1, 0})) << "side 0 prefers -x";
  EXPECT_EQ(GetCharacterCommandWord(kFighter), 0x1u);
  Wall(5, 4);  // x 2500..3000, z 2000..2500: the way to -x
  SteerBrain(brain, 0, 1000, 0);
  EXPECT_EQ(Stick(), (XZ{1, 0}));
  unit->side = 1;
  terrain.terrain.At(5, 4).groundFlags = 0x80;
  SteerBrain(brain, 0, 1000, 0);
  EXPECT_EQ(Stick(), (XZ{1, 0})) << "side 1 prefers +x";
  // No barrier within 200 of the fighter: straight on.
  unit->side = 0;
  Place(3000, 1500);
  SteerBrain(brain, 0, 1000, 0);
  EXPECT_EQ(Stick(), (XZ{0, 1}));
}

TEST_F(OfficerMovement, AStrayedMemberWalksBackUntilWithin800) {
  brain->memberNo = 1;
  unit->position[0] = 10000;
  unit->position[1] = 10000;
  Place(10000, 12000);
  EXPECT_FALSE(ReturnWhenStrayed(brain)) << "2000 is not strayed yet";
  Place(10000, 12001);
  EXPECT_TRUE(ReturnWhenStrayed(brain));
  EXPECT_TRUE(brain->flags & kBrainStrayed);
  EXPECT_TRUE(ReturnWhenStrayed(brain));
  EXPECT_EQ(brain->state, OfficerAiState::kWalking);
  // Toward slot 1 of the wedge at heading 0: (10075, 10150).
  EXPECT_NEAR(brain->destination[0], 10075, 1e-3);
  EXPECT_NEAR(brain->destination[1], 10150, 1e-3);
  EXPECT_LT(Stick()[1], 0);
  Place(10000, 10800);
  EXPECT_TRUE(ReturnWhenStrayed(brain));
  EXPECT_TRUE(brain->flags & kBrainStrayed);
  Place(10000, 10799);
  EXPECT_TRUE(ReturnWhenStrayed(brain));
  EXPECT_FALSE(brain->flags & kBrainStrayed);
  EXPECT_EQ(Stick(), (XZ{0, 0}));
  // The ring head never strays.
  brain->flags = kBrainActingLeader;
  Place(30000, 30000);
  EXPECT_FALSE(ReturnWhenStrayed(brain));
}

TEST_F(OfficerMovement, AShortWalkIsStuckForThinkSteps11To75) {
  CharacterRecord* c = GetCharacterRecord(kFighter);
  c->action = 5;
  Place(10000, 10000);
  // Ten think steps covering 24 in all; from think step 11 to 75 it is stuck.
  int step = 1;
  for (; step <= 10; ++step) {
    c->centre.x = 10000 + 2.4f * static_cast<float>(step);
    RefreshBrainCells(brain);
    EXPECT_FALSE(IsStuck(brain)) << step;
  }
  for (; step <= 75; ++step) {
    RefreshBrainCells(brain);
    ASSERT_TRUE(IsStuck(brain)) << step;
  }
  EXPECT_EQ(brain->stuckCount, 75);
  RefreshBrainCells(brain);
  EXPECT_FALSE(IsStuck(brain)) << "then it tries again";
  // Cells follow the character.
  EXPECT_EQ(brain->cell[0], 2);
  EXPECT_EQ(brain->fineCell[0], 10);
  // A walk of more than 24 starts over; a fighter that stops walking resets below 10.
  brain->stuckCount = 0;
  for (int i = 0; i < 11; ++i) {
    c->centre.x += 2.5f;
    RefreshBrainCells(brain);
  }
  EXPECT_EQ(brain->stuckCount, 0);
  brain->stuckCount = 9;
  c->action = 0;
  RefreshBrainCells(brain);
  EXPECT_EQ(brain->stuckCount, 0);
  // Stuck, the formation stops the stick.
  brain->stuckCount = 40;
  SetCharacterStickAngle(kFighter, 1.0f);
  FollowFormation(brain);
  EXPECT_EQ(Stick(), (XZ{0, 0}));
}

TEST_F(OfficerMovement, TurningOnTheSpot) {
  CharacterRecord* c = GetCharacterRecord(kFighter);
  unit->heading = 1.0f;
  SetCharacterYaw(kFighter, 1.0f - 0.07f);
  EXPECT_EQ(TurnToUnitHeading(brain), 0);
  EXPECT_FLOAT_EQ(c->aimYaw, 1.0f);
  EXPECT_EQ(GetCharacterCommandWord(kFighter), kInputHoldTurn);
  SetCharacterYaw(kFighter, 1.0f - 0.069f);
  EXPECT_EQ(TurnToUnitHeading(brain), 1);
  EXPECT_FLOAT_EQ(GetCharacterYaw(kFighter), 1.0f);

  // Toward the stick: the character is put on the brain's position at its own height.
  SetCharacterCommandWord(kFighter, 0);
  c->aimYaw = 0;
  SetCharacterStickAngle(kFighter, 1.0f + 0.069f);
  TurnToStick(brain);
  EXPECT_EQ(GetCharacterCommandWord(kFighter), 0u) << "within 4 degrees";
  SetCharacterPosition(kFighter, Vec4{10, -250, 20, 1});
  brain->position[0] = 700;
  brain->position[1] = 900;
  SetCharacterStickAngle(kFighter, -2.0f);
  TurnToStick(brain);
  EXPECT_EQ(GetCharacterCommandWord(kFighter), kInputHoldTurn);
  EXPECT_FLOAT_EQ(c->aimYaw, -2.0f);
  EXPECT_FLOAT_EQ(c->centre.x, 700);
  EXPECT_FLOAT_EQ(c->centre.y, -250);
  EXPECT_FLOAT_EQ(c->centre.z, 900);
}

TEST_F(OfficerMovement, SightAheadAndToTheTarget) {
  Barrier(2500, 2150);
  Place(3000, 2000);
  SetCharacterYaw(kFighter, 0.0f);
  EXPECT_TRUE(IsBlockedAhead(brain)) << "370 along +z enters the barrier";
  SetCharacterYaw(kFighter, kPi);
  EXPECT_FALSE(IsBlockedAhead(brain));
  Place(3000, 1700);
  SetCharacterYaw(kFighter, 0.0f);
  EXPECT_FALSE(IsBlockedAhead(brain)) << "beyond 370";

  CharacterBrain* target = GetCharacterBrain(kFighter + 1);
  target->position[0] = 3200;
  target->position[1] = 6000;
  Place(3200, 5000);
  EXPECT_FALSE(IsTargetHidden(brain)) << "no target";
  brain->target = target;
  EXPECT_FALSE(IsTargetHidden(brain));
  Wall(6, 10);  // x 3000..3500, z 5000..5500
  Place(3200, 4000);
  EXPECT_TRUE(IsTargetHidden(brain));
  // The point 500 short of the target on the fighter's side lies beyond the wall; 1600 short
  // it is this side of it.
  EXPECT_TRUE(IsApproachBlocked(brain, 4, 500));
  EXPECT_FALSE(IsApproachBlocked(brain, 4, 1600));
  float turned[2];
  RotateByDirection(3, 4, 1, turned);
  EXPECT_EQ(turned[0], 10);
  EXPECT_EQ(turned[1], 5);
  brain->target = nullptr;
  EXPECT_FALSE(IsApproachBlocked(brain, 4, 500));
}

TEST_F(OfficerMovement, SubCellPicks) {
  const std::uint8_t cell[2] = {2, 3};
  FieldCell& f = cells[2 * 32 + 3];
  float out[2] = {-1, -1};
  for (std::int8_t& s : f.subCells) s = static_cast<std::int8_t>(0x80);
  PickRandomFreeSubcell(cell, out);
  PickSubcellAwayFrom(cell, out, out);
  EXPECT_EQ(out[0], -1) << "none usable: out unchanged";
  // Usable: 4 (taken) and 20 (free); the random pick takes the free one from any start.
  f.subCells[4] = 0x40;
  f.subCells[20] = 0;
  for (std::uint32_t seed = 1; seed < 30; ++seed) {
    GameSrand(seed);
    PickRandomFreeSubcell(cell, out);
    ASSERT_FLOAT_EQ(out[0], 10000 + 4000 + 500) << seed;
    ASSERT_FLOAT_EQ(out[1], 15000 + 500) << seed;
  }
  f.subCells[20] = 0x40;
  PickRandomFreeSubcell(cell, out);
  EXPECT_TRUE(out[0] == 10500 || out[0] == 14500) << "all taken: the first usable one";

  // Away from a point: the farthest; a taken first best gives way to a free one that is less
  // than 250 nearer.
  for (std::int8_t& s : f.subCells) s = 0;
  const float west[2] = {0, 17500};
  PickSubcellAwayFrom(cell, west, out);
  EXPECT_FLOAT_EQ(out[0], 14500);
  for (std::int8_t& s : f.subCells) s = static_cast<std::int8_t>(0x80);
  f.subCells[0] = 0x40;  // centre (10500, 15500)
  f.subCells[1] = 0;     // (10500, 16500)
  const float near0[2] = {10500, 15000};
  PickSubcellAwayFrom(cell, near0, out);
  EXPECT_FLOAT_EQ(out[1], 16500) << "farther";
  const float between[2] = {10500, 16200};  // 0 is 700 away, 1 is 300
  PickSubcellAwayFrom(cell, between, out);
  EXPECT_FLOAT_EQ(out[1], 15500) << "400 nearer is too near";
  const float closer[2] = {10500, 16100};  // 600 and 400
  PickSubcellAwayFrom(cell, closer, out);
  EXPECT_FLOAT_EQ(out[1], 16500) << "a free one less than 250 nearer";

  // Near a player: the player's unit cell, or its first neighbour on the grid.
  SetPlayerUnit(0, unit);
  unit->cell[0] = 2;
  unit->cell[1] = 3;
  unit->position[0] = 10000;
  unit->position[1] = 15000;
  PickDropPointNearPlayer(0, out);
  EXPECT_FLOAT_EQ(out[1], 16500);
  g_FieldGrid[2 * 32 + 3] = nullptr;
  for (std::int8_t& s : cells[3 * 32 + 2].subCells) s = static_cast<std::int8_t>(0x80);
  cells[3 * 32 + 2].subCells[12] = 0;
  g_FieldGrid[2 * 32 + 2] = nullptr;  // direction 0 is off the grid: direction 1, (3, 2)
  PickDropPointNearPlayer(0, out);
  EXPECT_FLOAT_EQ(out[0], 15000 + 2500);
  EXPECT_FLOAT_EQ(out[1], 10000 + 2500);
  out[0] = -1;
  PickDropPointNearPlayer(1, out);
  EXPECT_EQ(out[0], -1) << "no player unit";
}

TEST_F(OfficerMovement, ARouteFollowsWaypointsAndRestartsWhenWalled) {
  // Cell (1, 0) has waypoints (6000, 2700) and (5500, 4500), cell (0, 0) one at (1000, 1000).
  const FieldWaypoint points[3] = {{60, 27}, {55, 45}, {10, 10}};
  area_route_testing::GameSpaceBlock list(
      area_route_testing::Bytes(reinterpret_cast<const std::uint8_t*>(points),
                                reinterpret_cast<const std::uint8_t*>(points) + sizeof points));
  const std::uint32_t w = GameAddress(list.data());
  cells[32].waypoints = w;
  cells[32].waypointCount = 2;
  cells[0].waypoints = w + 8;
  cells[0].waypointCount = 1;
  Wall(10, 5);  // x 5000..5500, z 2500..3000: across the straight way and the first waypoint
  brain->memberNo = 2;
  Place(2500, 2700);
  RefreshBrainCells(brain);
  brain->destination[0] = 7500;
  brain->destination[1] = 2700;
  EXPECT_EQ(MoveToDestination(brain, 0), 0);
  EXPECT_EQ(brain->state, OfficerAiState::kFollowingRoute);
  EXPECT_FLOAT_EQ(brain->waypoint[0], 5500);
  EXPECT_FLOAT_EQ(brain->waypoint[1], 4500);
  EXPECT_EQ(brain->route[0], w + 4);

  // Following: still walled from the destination, so toward the waypoint.
  FollowRoute(brain);
  EXPECT_EQ(brain->state, OfficerAiState::kFollowingRoute);
  const XZ stick = Stick();
  EXPECT_NEAR(stick[0] / stick[1], 3000.0f / 1800.0f, 1e-2);
  // A wall just ahead restarts the route in the own cell.
  Wall(9, 6);
  Place(4700, 2950);
  FollowRoute(brain);
  EXPECT_EQ(brain->state, OfficerAiState::kFollowingRoute);
  EXPECT_FLOAT_EQ(brain->waypoint[0], 1000);
  EXPECT_EQ(brain->route[0], w + 8);
  EXPECT_EQ(brain->route[1], w + 4);
  // Within 100 of the waypoint: walking again.
  Place(1050, 1050);
  FollowRoute(brain);
  EXPECT_EQ(brain->state, OfficerAiState::kWalking);
  // With the destination in sight the route ends at once.
  brain->state = OfficerAiState::kFollowingRoute;
  Place(7000, 2700);
  FollowRoute(brain);
  EXPECT_EQ(brain->state, OfficerAiState::kWalking);
  EXPECT_EQ(Stick(), (XZ{1, 0}));
}

TEST_F(OfficerMovement, GuardsFollowUnlessTheSituationReactionActed) {
  brain->memberNo = 3;
  unit->position[0] = 10000;
  unit->position[1] = 10000;
  Place(10000, 9000);
  SetCharacterCommandWord(kFighter, 0x11);
  SetCharacterStickAngle(kFighter, 2.0f);
  GetCharacterRecord(kFighter)->action = 51;  // caught: it struggles, its timer running
  FollowGuardFormation(brain);
  EXPECT_EQ(GetCharacterCommandWord(kFighter), 0u) << "buttons cleared";
  EXPECT_FLOAT_EQ(GetCharacterStickAngle(kFighter), 2.0f) << "nothing more";
  EXPECT_EQ(brain->destination[0], 0);
  GetCharacterRecord(kFighter)->action = 0;
  brain->stuckCount = 40;  // not looked at here
  FollowGuardFormation(brain);
  EXPECT_NEAR(brain->destination[0], 10125, 1e-3);  // slot 3 of the wedge
  EXPECT_NEAR(brain->destination[1], 10050, 1e-3);
  EXPECT_EQ(brain->state, OfficerAiState::kWalking);
  EXPECT_GT(Stick()[1], 0);
}

}  // namespace
