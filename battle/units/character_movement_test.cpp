#include "battle/units/character_movement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "battle/combat/objects/gimmick_groups.h"
#include "battle/units/character_test_fixture.h"

namespace {

class CharacterMovementTest : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    savedMap_ = GetCurrentMapId();
    savedGimmicks_ = GetGimmickState();
  }
  void TearDown() override {
    SetCurrentMapId(savedMap_);
    SetGimmickState(savedGimmicks_);
    CharacterFixture::TearDown();
  }
  // A used character of `row` with a model, centre and feet at (x, y, z).
  CharacterRecord* Place(int i, int row, float x, float y, float z) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = row;
    c->viewBits = 1;
    c->centre = {x, y, z, 1};
    c->root.translation[0] = x;
    c->root.translation[1] = y + 30;
    c->root.translation[2] = z;
    c->groundHeight = y + 30;
    return c;
  }
  int savedMap_ = 0;
  std::uint8_t savedGimmicks_ = 0;
};

TEST_F(CharacterMovementTest, BodyKindsAndEngineShapes) {
  struct Case {
    int row, kind;
  } cases[] = {{0, 0}, {287, 0}, {288, 1}, {289, 2}, {290, 3}, {297, 3}, {298, 0}};
  for (const Case& k : cases) EXPECT_EQ(GetCharacterBodyKindOfRow(k.row), k.kind) << k.row;

  Place(10, 290, 0, 0, 0);
  EXPECT_NEAR(GetEngineRadius(10, 0), 440, 1e-3);
  EXPECT_NEAR(GetEngineRadius(10, kPi), 400, 1e-3);
  EXPECT_NEAR(GetEngineRadius(10, 3 * kPi), 400, 1e-3);  // reduced to (−π, π]
  EXPECT_NEAR(GetEngineRadius(10, kPi / 2), std::sqrt(340.f * 340 + 20 * 20), 1e-2);
  EXPECT_EQ(GetEngineVerticalReach(10), 800);
  Place(11, 297, 0, 0, 0);
  EXPECT_EQ(GetEngineVerticalReach(11), 500);
  Place(12, 100, 0, 0, 0);  // not an engine
  EXPECT_EQ(GetEngineRadius(12, 0), 0);
  EXPECT_EQ(GetEngineVerticalReach(12), 0);
}

TEST_F(CharacterMovementTest, StageCurrentsByMapAttributeAndGimmick) {
  struct Case {
    int map, attribute, gimmick, water;
    Vec4 centre, v, expect;
  } cases[] = {
      {12, 7, 1, 0, {40000, 0, 0, 1}, {1, 0, 1, 0}, {25, 0, 1, 0}},
      {12, 7, 1, 0, {50000, 0, 0, 1}, {0, 0, 0, 0}, {16, 0, 0, 0}},
      {12, 7, 0, 0, {40000, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 1, 0}},   // gimmick off
      {13, 7, 1, 0, {40000, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 1, 0}},   // other map
      {15, 8, 1, 0, {0, 0, 0, 1}, {0, 0, 2, 0}, {0, 0, 10, 0}},
      {15, 8, 1, 0, {0, 0, 0, 1}, {0, 0, -2, 0}, {0, 0, -1, 0}},
      {17, 9, 1, 0, {0, 0, 0, 1}, {0, 0, 2, 0}, {0, 0, 1, 0}},
      {17, 9, 1, 0, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, -8, 0}},
      {28, 11, 0, 0, {0, 0, 50000, 1}, {0, 0, 0, 0}, {0, 0, -24, 0}},
      {30, 11, 0, 0, {0, 0, 30500, 1}, {0, 0, 0, 0}, {0, 0, -10, 0}},
      {28, 11, 0, 1, {0, 0, 50000, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},       // water raised
      {28, 11, 0, 0, {0, -6000, 50000, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},   // above the water
  };
  for (const Case& k : cases) {
    SetCurrentMapId(k.map);
    SetGimmickState(static_cast<std::uint8_t>((k.gimmick ? 0x10 : 0) | (k.water ? 0x8 : 0)));
    c_->centre = k.centre;
    Vec4 v = k.v;
    ApplyStageCurrent(&v, k.attribute, *c_);
    EXPECT_NEAR(v.x, k.expect.x, 1e-3) << "map " << k.map << " z " << k.centre.z;
    EXPECT_NEAR(v.z, k.expect.z, 1e-3) << "map " << k.map << " z " << k.centre.z;
  }
  // No current while the battle is decided.
  SetCurrentMapId(28);
  SetGimmickState(0);
  c_->centre = {0, 0, 50000, 1};
  g_BattleFlags = BATTLE_ENDING;
  Vec4 v{0, 0, 0, 0};
  ApplyStageCurrent(&v, 11, *c_);
  EXPECT_EQ(v.z, 0);
}

TEST_F(CharacterMovementTest, SlopesSlideOrSlowTheVelocity) {
  Vec4 v{10, 0, -30, 0};
  ShapeVelocityBySlope(&v, {0.8f, 0.6f, 0, 1});  // steeper than 45°: slides at 4 whatever the input
  EXPECT_NEAR(v.x, 4, 1e-5);
  EXPECT_NEAR(v.z, 0, 1e-5);
  v = {0, 0, 0, 0};
  ShapeVelocityBySlope(&v, {0, -0.6f, -0.8f, 1});
  EXPECT_NEAR(std::hypot(v.x, v.z), 4, 1e-5);
  v = {10, 0, 20, 0};
  ShapeVelocityBySlope(&v, {0.6f, -0.8f, 0, 1});  // gentler: × (1 − 0.5 × 0.6 / 0.8)
  EXPECT_NEAR(v.x, 6.25f, 1e-4);
  EXPECT_NEAR(v.z, 12.5f, 1e-4);
  v = {10, 0, 20, 0};
  ShapeVelocityBySlope(&v, {0, 0, 0, 1});  // no normal: unchanged
  EXPECT_EQ(v.x, 10);
  EXPECT_EQ(v.z, 20);
}

TEST_F(CharacterMovementTest, GravityFallsByOneAndStopsAtMinus100) {
  float vs = 0;
  for (int k = 0; k < 5; ++k) vs = ApplyGravity(vs, false);
  EXPECT_EQ(vs, -5);
  EXPECT_EQ(ApplyGravity(-3, true), -3.5f);
  EXPECT_EQ(ApplyGravity(-99.7f, false), -100);
  EXPECT_EQ(ApplyGravity(-100, true), -100);
}

TEST_F(CharacterMovementTest, FeetMoveByDirectionSteeringCurrentAndSlope) {
  Place(kChar, 100, 0, -30, 0);
  c_->pad.stickAngle = kNoDirection;
  c_->groundNormal = {0, -1, 0, 1};
  c_->action = 0;
  SetEntry(0, 0, -1, 0);
  c_->actionEntry = Entry(0);
  // Grounded, no steering: the move direction and speed, then the speed halves.
  c_->moveDirection = kPi / 2;
  c_->moveSpeed = 10;
  Vec4 v = MoveCharacterFeet(kChar);
  EXPECT_NEAR(v.x, 10, 1e-4);
  EXPECT_NEAR(c_->root.translation[0], 10, 1e-4);
  EXPECT_EQ(c_->moveSpeed, 5);
  EXPECT_EQ(c_->previousCentre.x, 0);

  // Steerable entry: along the facing at the speed factor, 20 with power-up 2.
  SetEntry(0, 0x80, -1, 0);
  c_->moveDirection = kNoDirection;
  c_->root.rotation[1] = 0;
  c_->speedFactor = 3;
  EXPECT_NEAR(MoveCharacterFeet(kChar).z, 3, 1e-4);
  c_->status = 0x20;
  EXPECT_NEAR(MoveCharacterFeet(kChar).z, 20, 1e-4);
  c_->status = 0;
  // Stick with 0x100: the stick direction at the move factor; with 0x200000 at 2.
  SetEntry(0, 0x100, -1, 0);
  c_->pad.stickAngle = kPi;
  c_->moveFactor = 6;
  EXPECT_NEAR(MoveCharacterFeet(kChar).z, -6, 1e-4);
  SetEntry(0, 0x200000, -1, 0);
  EXPECT_NEAR(MoveCharacterFeet(kChar).z, -2, 1e-4);
  // Command actions take no steering.
  c_->action = 150;
  EXPECT_NEAR(MoveCharacterFeet(kChar).z, 0, 1e-4);
  c_->action = 0;

  // A steep slope slides at 4 whatever the input.
  c_->groundNormal = {0.8f, 0.6f, 0, 1};
  c_->moveDirection = 0;
  c_->moveSpeed = 30;
  v = MoveCharacterFeet(kChar);
  EXPECT_NEAR(std::hypot(v.x, v.z), 4, 1e-4);

  // Airborne: the feet rise by the vertical speed; the slope and the halving do not apply.
  SetEntry(0, 0x20, -1, 0);
  const float y = c_->root.translation[1];
  c_->verticalSpeed = 7;
  c_->moveSpeed = 8;
  v = MoveCharacterFeet(kChar);
  EXPECT_NEAR(c_->root.translation[1], y - 7, 1e-4);
  EXPECT_NEAR(v.z, 8, 1e-4);
  EXPECT_EQ(c_->moveSpeed, 8);
}

TEST_F(CharacterMovementTest, AirborneHoverBrakeAndGravity) {
  Place(kChar, 100, 0, -30, 0);
  SetEntry(0, 0, -1, 0);
  SetEntry(40, 0x400, -1, 0);
  SetRow(160, 0x41, 0, 0);
  c_->commandRow = Row(160);
  struct Case {
    int action;
    float frame, vs, expect;
  } cases[] = {
      {0, 0, 0, -1},       {0, 0, -99.5f, -100}, {40, 0, -2, -2.5f},  // gravity, halved
      {160, 3, -4, 15},    {160, 10, 15, 14},    {160, 20, 9, 0},     // hover
      {210, 0, 10, 8},     {210, 0, -100, -100},                      // brake, floor
  };
  for (const Case& k : cases) {
    c_->action = static_cast<std::int16_t>(k.action);
    c_->actionEntry = k.action < 150 ? Entry(k.action) : Entry(0);
    c_->commandRow = k.action == 160 ? Row(160) : Row(150);  // row 150: no flags
    c_->frame = k.frame;
    c_->verticalSpeed = k.vs;
    c_->moveSpeed = 5;
    UpdateAirborneVerticalSpeed(kChar);
    EXPECT_NEAR(c_->verticalSpeed, k.expect, 1e-4) << k.action << " @" << k.frame;
    EXPECT_EQ(c_->moveSpeed, k.action == 160 ? 0 : 5);
  }
  // A basic action's row flag 0x40 halves gravity too.
  c_->action = 0;
  c_->actionEntry = Entry(0);
  c_->commandRow = Row(160);
  SetRow(160, 0x40, 0, 0);
  c_->verticalSpeed = 0;
  UpdateAirborneVerticalSpeed(kChar);
  EXPECT_EQ(c_->verticalSpeed, -0.5f);
}

TEST_F(CharacterMovementTest, FallingOffALedgeKeepsTheMoveAtFourToTwelve) {
  Place(kChar, 100, 0, -30, 0);
  SetEntry(13, 0, 0, 20);
  c_->root.rotation[1] = 1.0f;
  struct Case {
    float dx, dz, speed, direction;
  } cases[] = {{0, 2, 4, 0}, {30, 0, 12, kPi / 2}, {0, -7, 7, kPi}, {0.5f, 0, 4, 1.0f}};
  for (const Case& k : cases) {
    c_->previousCentre = {0, -30, 0, 1};
    c_->centre = {k.dx, -30, k.dz, 1};
    StartCharacterFall(kChar);
    EXPECT_NEAR(c_->moveSpeed, k.speed, 1e-4) << k.dx << "," << k.dz;
    EXPECT_NEAR(std::fabs(c_->moveDirection), k.direction, 1e-4) << k.dx << "," << k.dz;
  }
  EXPECT_EQ(c_->queuedAction, 13);
}

TEST_F(CharacterMovementTest, TwoPersonsSixtyApartAreHundredApartAfterOneTick) {
  CharacterRecord* a = Place(20, 100, 0, -30, 0);
  CharacterRecord* b = Place(21, 100, 60, -30, 0);
  SeparateCharacters();
  EXPECT_NEAR(std::fabs(b->centre.x - a->centre.x), 100, 1e-3);
  // Only the later slot (scanned first) moved, feet with it.
  EXPECT_EQ(a->centre.x, 0);
  EXPECT_NEAR(b->centre.x, 100, 1e-3);
  EXPECT_NEAR(b->root.translation[0], 100, 1e-3);
  SeparateCharacters();  // touching, no longer overlapping
  EXPECT_NEAR(b->centre.x, 100, 1e-3);
}

TEST_F(CharacterMovementTest, SeparationSkipsWhatTheGameSkips) {
  // Far apart in height: no overlap.
  CharacterRecord* a = Place(20, 100, 0, -30, 0);
  CharacterRecord* b = Place(21, 100, 0, -300, 0);
  SeparateCharacters();
  EXPECT_EQ(b->centre.x, 0);
  // Same spot: pushed the full 100 along x.
  b->centre.y = -30;
  SeparateCharacters();
  EXPECT_NEAR(b->centre.x, 100, 1e-3);
  EXPECT_EQ(a->centre.x, 0);
  // Without a model, a mounted person, and in action 109: none is moved.
  a->centre.x = b->centre.x = 0;
  b->viewBits = 0;
  SeparateCharacters();
  EXPECT_EQ(a->centre.x, 0);
  b->viewBits = 1;
  b->mountLink = 30;
  a->action = 109;
  SeparateCharacters();
  EXPECT_EQ(a->centre.x, 0);
  EXPECT_EQ(b->centre.x, 0);
}

TEST_F(CharacterMovementTest, PersonIsPushedOutOfAnEngine) {
  CharacterRecord* engine = Place(20, 290, 0, -30, 0);
  engine->root.rotation[1] = 0;  // facing +z
  CharacterRecord* p = Place(21, 100, 0, -30, 100);  // in front of it
  SeparateCharacters();
  EXPECT_NEAR(p->centre.z, 440 + 50, 1e-2);
  EXPECT_EQ(engine->centre.z, 0);  // an engine never yields to a person
}

}  // namespace
