/*
 * Runs the movement tick's passes on hand-placed characters and checks where feet, centre, speeds
 * and queued actions end up. The fixture supplies a flat terrain at −100, a root motion of
 * constant offset and, where a test binds them, collision walls or lines; a sink records pad
 * rumbles. Tests fill the records directly, choose g_BattleFlags and call one pass or the whole
 * tick. Up is −y, so feet at −300 are 200 above the ground and feet at −90 are 10 below it.
 * Records and flags are shared state, so cases in a loop place their characters anew.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/stage/map_movement.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_movement.h"
#include "battle/units/character_test_fixture.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "render/unit_model_pool.h"

namespace {

using namespace stage_testing;

// Characters on a flat terrain at height −100 (40 × 40 cells) with the walls of each test.
class MovementPassesTest : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    // The block is allocated once and shared by the tests, so RootMotion overwrites what an
    // earlier call wrote. The heaps must exist before the first allocation.
    static std::uint8_t* motion = static_cast<std::uint8_t*>(AllocGameSpace(kRootMotionBytes));
    ASSERT_NE(motion, nullptr);
    rootMotion_ = motion;
    ASSERT_TRUE(RegisterBattleMotionBlock(rootMotion_, kRootMotionBytes));
    g_rumbles.clear();
    SetPlayerRumbleSink([](int p, int a, int b, int c, int d) { g_rumbles.push_back({p, a, b, c, d}); });
  }
  void TearDown() override {
    SetPlayerRumbleSink(nullptr);
    ForgetBattleMotionBlock(rootMotion_);
    bound_.Release();
    CharacterFixture::TearDown();
  }

  static constexpr int kRootMotionBytes = 8 + 3 * 8;
  // A motion of constant root offset (x, y, z) as the game's files hold it (y and z turned).
  const std::uint8_t* RootMotion(float x, float y, float z) {
    const std::uint32_t header[2] = {3, 30};
    std::memcpy(rootMotion_, header, 8);
    const float values[3] = {x, -y, -z};
    // Records follow the 8-byte header, descriptor first and value four bytes on; the third ends
    // at byte 32, which is kRootMotionBytes. That size must grow if a record is added.
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t descriptor = ((3 + k) << 8) | (1u << 13) | (1u << 18);
      std::memcpy(rootMotion_ + 8 + 8 * k, &descriptor, 4);
      std::memcpy(rootMotion_ + 12 + 8 * k, &values[k], 4);
    }
    return rootMotion_;
  }

  // The centre sits 30 above the feet and previousCentre equals it, so a collision sweep has no
  // length until the test shifts one of them. groundHeight starts at the feet, not at the terrain.
  CharacterRecord* Place(int i, int row, float x, float feetY, float z) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = row;
    c->viewBits = 1;
    c->mountLink = kNoMount;
    c->modelSlot = kNoModelSlot;
    c->moveDirection = kNoDirection;
    c->pad.stickAngle = kNoDirection;
    c->root.translation[0] = x;
    c->root.translation[1] = feetY;
    c->root.translation[2] = z;
    c->centre = {x, feetY - 30, z, 1};
    c->previousCentre = c->centre;
    c->groundHeight = feetY;
    c->groundNormal = {0, -1, 0, 1};
    return c;
  }
  // The fixture character as a used person of `row` with its tables, at entry `a`.
  CharacterRecord* Person(int row, float x, float feetY, float z, int a, std::uint32_t entry) {
    Place(kChar, row, x, feetY, z);
    SetEntry(a, entry, -1, 0);
    c_->action = static_cast<std::int16_t>(a);
    c_->actionEntry = Entry(a);
    c_->commandRow = Row(150);
    c_->queuedAction = kNoQueuedAction;
    return c_;
  }
  void Bind(const CollisionSpec& spec) {
    ASSERT_TRUE(bound_.Bind({spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(),
                             spec.Section9()}));
  }

  std::uint8_t* rootMotion_ = nullptr;
  PlacedTerrain terrain_{FlatTerrain(40, 40, -100.0f)};
  BoundCollision bound_;
};

// Yaw 0.7 checks the whole matrix; yaw 0 and a quarter turn check the centre by hand, as the 10
// ahead moves from z 2010 to x 1010.
TEST_F(MovementPassesTest, BodyIsPlacedFromTheFeetAndTheRootOffset) {
  Person(100, 1000, -100, 2000, 0, 0);
  c_->motion = RootMotion(0, 30, 10);
  c_->root.rotation[1] = 0.7f;
  c_->frame = 3;
  PlaceCharacterBody(kChar);
  // The matrix is the root's turned one: yaw + π, rows 1 and 2 negated.
  SkeletonBone expect = c_->root;
  BuildBoneMatrixTurned(&expect);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c_->root.local.m[r][k], expect.local.m[r][k], 1e-5) << r << k;
  // Facing +z: the offset's z is ahead, its y above the feet.
  c_->root.rotation[1] = 0;
  PlaceCharacterBody(kChar);
  EXPECT_NEAR(c_->centre.x, 1000, 1e-3);
  EXPECT_NEAR(c_->centre.y, -130, 1e-3);
  EXPECT_NEAR(c_->centre.z, 2010, 1e-3);
  c_->root.rotation[1] = kPi / 2;
  PlaceCharacterBody(kChar);
  EXPECT_NEAR(c_->centre.x, 1010, 1e-3);
  EXPECT_NEAR(c_->centre.z, 2000, 1e-3);

  // Blending in (frame −2) from the model's root (0, 50, 20): slot − (offset − slot) / frame.
  static SkeletonBone bones[1];
  bones[0] = {};
  bones[0].translation[1] = 50;
  bones[0].translation[2] = 20;
  // The slot table is global, so slot 3 is saved here and put back before the checks run.
  BattleModelSlot saved = g_BattleModelSlots[3];
  g_BattleModelSlots[3].bones = bones;
  c_->modelSlot = 3;
  c_->frame = -2;
  c_->root.rotation[1] = 0;
  PlaceCharacterBody(kChar);
  g_BattleModelSlots[3] = saved;
  // y blends to 50 − (30 − 50) / −2 = 40 and z to 20 − (10 − 20) / −2 = 15; the 40 is subtracted
  // from the feet because up is −y.
  EXPECT_NEAR(c_->centre.y, -100 - 40, 1e-3);
  EXPECT_NEAR(c_->centre.z, 2000 + 15, 1e-3);

  // Engines stand 30 higher.
  c_->modelSlot = kNoModelSlot;
  // Frame 0 takes no blend, so the centre is −100 less the offset's 30 and the engine's 30.
  c_->frame = 0;
  c_->unitTypeRow = 290;
  PlaceCharacterBody(kChar);
  EXPECT_NEAR(c_->centre.y, -160, 1e-3);
}

// The rider's feet at (1000, 1000) are ignored while seated: its centre comes from the mount's
// −200 and the 30 of its root motion, so −230. In the four getting-on actions the centre returns
// to its own feet.
TEST_F(MovementPassesTest, RiderTakesItsMountsTurnUnlessGettingOn) {
  CharacterRecord* m = Place(200, 288, 3000, -100, 3000);
  m->root.rotation[1] = kPi / 2;
  m->centre = {3000, -200, 3000, 1};
  Person(100, 1000, -100, 1000, 78, 0);
  c_->mountLink = 200;
  c_->motion = RootMotion(0, 30, 0);
  PlaceCharacterBody(kChar);
  EXPECT_EQ(c_->root.rotation[1], kPi / 2);
  EXPECT_NEAR(c_->centre.x, 3000, 1e-3);
  EXPECT_NEAR(c_->centre.y, -230, 1e-3);
  EXPECT_NEAR(c_->centre.z, 3000, 1e-3);
  for (int a : {76, 77, 90, 91}) {
    c_->action = static_cast<std::int16_t>(a);
    c_->root.rotation[1] = 0;
    PlaceCharacterBody(kChar);
    EXPECT_NEAR(c_->centre.x, 1000, 1e-3) << a;
    EXPECT_EQ(c_->root.rotation[1], 0) << a;
  }
}

// With flag 0x80 the mount goes 9 along its facing; with 0x100 it goes 4 along the stick and stays
// put once the stick reads kNoDirection.
TEST_F(MovementPassesTest, MountsSteerByFacingOrStickAndSpecialTicksMovePersonsOnly) {
  CharacterRecord* m = Place(200, 288, 3000, -100, 3000);
  SetEntry(78, 0x80, -1, 0);
  m->actionTable = Entry(0);
  m->actionCount = kActionIdCount;
  m->action = 78;
  m->actionEntry = Entry(78);
  m->speedFactor = 9;
  m->moveFactor = 4;
  m->moveSpeed = 30;  // a mount's move speed is not its velocity
  MoveMountCharacter(200);
  EXPECT_NEAR(m->root.translation[2], 3009, 1e-3);
  EXPECT_EQ(m->previousCentre.z, 3000);  // the centre before the move
  SetEntry(78, 0x100, -1, 0);
  m->pad.stickAngle = kPi / 2;
  MoveMountCharacter(200);
  EXPECT_NEAR(m->root.translation[0], 3004, 1e-3);
  m->pad.stickAngle = kNoDirection;
  MoveMountCharacter(200);
  EXPECT_NEAR(m->root.translation[0], 3004, 1e-3);

  // Special ticks leave rows 288..297 where they are.
  Person(100, 1000, -100, 1000, 0, 0);
  c_->moveDirection = 0;
  c_->moveSpeed = 10;
  // Steerable again, so that standing still on the duel tick is the skip's doing: the next plain
  // tick takes the same mount from 3009 to 3018.
  SetEntry(78, 0x80, -1, 0);
  g_BattleFlags = BATTLE_DUEL_RUNNING;
  MoveCharacters();
  EXPECT_NEAR(c_->root.translation[2], 1010, 1e-3);
  EXPECT_NEAR(m->root.translation[2], 3009, 1e-3);
  g_BattleFlags = 0;
  MoveCharacters();
  EXPECT_NEAR(m->root.translation[2], 3018, 1e-3);
}

// Two persons 60 apart are pushed to 100 unless the flags hold separation back. None of the cases
// sets the stage-running flag, so the ground pass returns at once and has no say in the result.
TEST_F(MovementPassesTest, TickPushesApartOutsideEventScenesAndBeforeTheBattleIsDecided) {
  struct Case {
    std::uint32_t flags;
    float apart;
  } cases[] = {{0, 100}, {BATTLE_ENDING, 60}, {BATTLE_EVENT_SCENE, 60}};
  for (const Case& k : cases) {
    CharacterRecord* a = Place(20, 100, 1000, -100, 1000);
    CharacterRecord* b = Place(21, 100, 1060, -100, 1000);
    g_BattleFlags = k.flags;
    UpdateUnitAnimationAndListener();
    EXPECT_NEAR(std::fabs(b->centre.x - a->centre.x), k.apart, 1e-3) << k.flags;
  }
}

// The sweep goes from x 1000 to 1080 against a wall at 1100. With radius 50 the body has to stop
// near 1050, hence the bound of 1060.
TEST_F(MovementPassesTest, FastBouncingEntryBouncesOffAWall) {
  Bind([] {
    CollisionSpec spec;
    CollisionPropSpec prop;
    CollisionPartSpec part;
    part.mesh = 0;
    part.flags = kPartCollides;
    prop.parts = {part};
    spec.meshes = {{WallX(1100, 0, 3000, -1000, 0, true)}};
    spec.props = {prop};
    return spec;
  }());
  SetEntry(39, 0, -1, 0);
  SetEntry(40, 0, -1, 0);
  // Speeds shrink to an eighth: 16 leaves 2, and 14, the lowest that bounces, leaves 1.75. A fall
  // of −5 becomes 0 and a rise of 6 becomes 3. At 13, or without 0x400, speeds, direction and
  // action stay as they were.
  struct Case {
    std::uint32_t entry;
    float speed, vs;
    int action;
    float expectSpeed, expectVs;
  } cases[] = {
      {0x400, 16, -5, 39, 2, 0},
      {0x1000400, 14, 6, 40, 1.75f, 3},
      {0x400, 13, -5, 20, 13, -5},  // too slow
      {0, 20, -5, 20, 20, -5},      // no bounce flag
  };
  ClearWorldMarkers();
  for (const Case& k : cases) {
    Person(100, 1000, -100, 1000, 20, k.entry);
    c_->previousCentre = c_->centre;
    c_->centre.x = c_->root.translation[0] = 1080;
    c_->moveSpeed = k.speed;
    c_->verticalSpeed = k.vs;
    c_->moveDirection = 0.5f;
    CollideCharactersWithMap();
    EXPECT_LT(c_->centre.x, 1060) << k.entry;  // held off the wall by its radius
    EXPECT_EQ(c_->centre.x, c_->root.translation[0]) << k.entry;
    EXPECT_EQ(c_->action, k.action) << k.entry;
    EXPECT_NEAR(c_->moveSpeed, k.expectSpeed, 1e-4) << k.entry;
    EXPECT_NEAR(c_->verticalSpeed, k.expectVs, 1e-4) << k.entry;
    EXPECT_NEAR(c_->moveDirection, k.action == 20 ? 0.5f : 0.5f + kPi, 1e-4) << k.entry;
  }
  // Nobody reported a wall contact: walls of props are not the map's edge lines.
  EXPECT_FALSE(GetActionIcon(0).active || GetActionIcon(1).active);
}

// A sloping ceiling (its normal turned down) stops a rising character: its vertical speed goes
// and the height correction is taken.
TEST_F(MovementPassesTest, RisingIntoACeilingStopsTheRise) {
  // The face slopes down toward +x: at x 1080 it is at −180 + 80 × 73 / 200 = −150.8, just above
  // the probe, which the ground limit puts at −100 − 50 = −150.
  CollisionFaceSpec ceiling{{1000, -180, 0, 1}, {1200, -107, 0, 1}, {1200, -107, 3000, 1},
                            {1000, -180, 3000, 1}};
  // The winding decides the normal, and its y must be positive for it to point down.
  if (FaceNormalOf(ceiling).y < 0) std::reverse(ceiling.begin(), ceiling.end());
  ASSERT_GT(FaceNormalOf(ceiling).y, 0.9f);
  CollisionSpec spec;
  CollisionPropSpec prop;
  CollisionPartSpec part;
  part.mesh = 0;
  part.flags = kPartCollides;
  prop.parts = {part};
  spec.meshes = {{ceiling}};
  spec.props = {prop};
  Bind(spec);
  // The same contact is met rising and falling; the falling case keeps its −5 and its height.
  for (float vs : {5.0f, -5.0f}) {
    Person(100, 1000, -100, 1000, 20, 0x20);
    c_->centre.x = c_->root.translation[0] = 1080;
    c_->verticalSpeed = vs;
    CollideCharactersWithMap();
    EXPECT_LT(c_->centre.x, 1080) << vs;
    EXPECT_EQ(c_->verticalSpeed, vs > 0 ? 0.0f : vs);
    EXPECT_EQ(c_->centre.y - c_->root.translation[1], -30.0f) << vs;  // moved together
  }
}

// The horse is swept from z 5100 to 4900 across the line at 5000. Its rider is skipped by the
// pass, so the icon comes from the horse's own contact, credited to player 0 through RiderOf.
TEST_F(MovementPassesTest, PlayersReportContactsWithTheMapsLines) {
  CollisionSpec spec;
  spec.lines = {{{5000, 1, 5000, 1}, {6000, 1, 5000, 1}},     // class 1 at z 5000
                {{5000, -1, 8000, 1}, {6000, -1, 8000, 1}}};  // class 2 at z 8000
  Bind(spec);
  // A player's horse is stopped by the class-1 line: kind 1.
  CharacterRecord* horse = Place(200, 288, 5500, -100, 5100);
  horse->centre.z = 4900;
  Place(kChar, GetPlayerUnitTypeRow(0), 5500, -100, 5100);
  c_->mountLink = 200;
  c_->action = 78;
  ClearWorldMarkers();
  CollideCharactersWithMap();
  EXPECT_GT(horse->centre.z, 5000);
  const ActionIcon& icon = GetActionIcon(0);
  EXPECT_TRUE(icon.active);
  EXPECT_EQ(icon.icon, 1);
  EXPECT_EQ(icon.timer, 16);
  EXPECT_EQ(icon.anchor.x, 5500);
  EXPECT_EQ(icon.anchor.y, c_->centre.y - 100) << "100 above the officer";
  EXPECT_FALSE(GetActionIcon(1).active);
  // An other person crosses the line unreported (mode 0 leaves class-1 lines out).
  ClearWorldMarkers();
  horse->selfIndex = kFreeCharacterSlot;
  Place(kChar, 100, 5500, -100, 5100);
  c_->centre.z = 4900;
  CollideCharactersWithMap();
  EXPECT_EQ(c_->centre.z, 4900);
  EXPECT_FALSE(GetActionIcon(0).active);
  ClearWorldMarkers();
}

// Feet at −90 are 10 under the ground at −100, so each case in the table lands in a single pass.
// Several sit right on a limit: −35 for the hard landing, speed 14 or −20 for the hard bounce.
TEST_F(MovementPassesTest, LandingsPickTheirActions) {
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  for (int a : {14, 15, 43, 44, 45, 46, 168, 211}) SetEntry(a, 0, -1, 0);
  // Row flag 0x1 sends command action 160 to landing 211; 161, without it, goes to 168.
  SetRow(160, 0x1, 0, 0);
  SetRow(161, 0, 0, 0);
  SetEntry(160, 0x20, -1, 0);
  SetEntry(161, 0x20, -1, 0);
  struct Case {
    int action;
    std::uint32_t entry;
    float speed, vs;
    int queued;
    float expectSpeed, expectVs;
    bool player;
  } cases[] = {
      {20, 0x20, 6, -10, 14, 0, 0, false},
      {20, 0x20, 6, -35, 15, 0, 0, false},
      {160, 0x20, 6, -10, 211, 0, 0, false},
      {161, 0x20, 6, -10, 168, 0, 0, false},
      {20, 0x420, 6, -10, 43, 4.5f, 5, true},
      {20, 0x1000420, 6, -10, 44, 4.5f, 5, false},
      {20, 0x420, 14, -10, 45, 7, 7, true},
      {20, 0x1000420, 6, -20, 46, 3, 7, false},
  };
  for (const Case& k : cases) {
    g_rumbles.clear();
    // Command actions are placed as action 0 first, then given their own id, entry and row,
    // because Person links row 150.
    Person(k.player ? GetPlayerUnitTypeRow(0) : 100, 1000, -90, 1000, k.action < 150 ? k.action : 0,
           k.action < 150 ? k.entry : 0x20);
    c_->action = static_cast<std::int16_t>(k.action);
    if (k.action >= 150) {
      c_->actionEntry = Entry(k.action);
      c_->commandRow = Row(k.action);
    }
    c_->moveSpeed = k.speed;
    c_->verticalSpeed = k.vs;
    c_->heldFrames = 9;
    UpdateCharactersGround();
    EXPECT_EQ(c_->queuedAction, k.queued) << k.action << " " << k.entry;
    EXPECT_NEAR(c_->moveSpeed, k.expectSpeed, 1e-4) << k.queued;
    EXPECT_NEAR(c_->verticalSpeed, k.expectVs, 1e-4) << k.queued;
    EXPECT_EQ(c_->root.translation[1], -100) << k.queued;
    EXPECT_EQ(c_->groundHeight, -100) << k.queued;
    EXPECT_EQ(c_->heldFrames, 0) << k.queued;
    // The bounce's impact shakes a player's pad.
    if (k.player)
      EXPECT_EQ(g_rumbles, (std::vector<Rumble>{{0, 0, -1, 0, -1}, {0, -1, 15, -1, 65535}}));
    else
      EXPECT_TRUE(g_rumbles.empty()) << k.queued;
  }
  // Still in the air: gravity.
  Person(100, 1000, -300, 1000, 20, 0x20);
  c_->verticalSpeed = -3;
  UpdateCharactersGround();
  EXPECT_EQ(c_->verticalSpeed, -4);
  EXPECT_EQ(c_->queuedAction, kNoQueuedAction);
}

// `started` is the action after the pass, and −1 in `queued` means none. Over ground at −100, feet
// at −180 are 80 up, within the 100 a command action may snap; at −300 they are 200 up and it
// falls.
TEST_F(MovementPassesTest, GroundSnapsOrDropsOffLedges) {
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  SetEntry(13, 0, -1, 0);
  SetEntry(37, 0, 0, 20);
  SetEntry(38, 0, 0, 20);
  struct Case {
    int action;
    std::uint32_t entry;
    float feet;
    int queued, started;
    float feetAfter;
  } cases[] = {
      {0, 0, -100, -1, 0, -100},               // level: stays
      {0, 0, -300, 13, 0, -300},               // off a ledge: falls
      {0, 0x40, -300, -1, 37, -300},           // a held entry tumbles
      {0, 0x1000040, -300, -1, 38, -300},
      {0, 0x40000, -300, -1, 0, -100},         // snapping entries
      {160, 0x40000, -180, -1, 160, -100},     // a command action snaps up to 100
      {160, 0x40000, -300, 13, 160, -300},     // and falls beyond
  };
  for (const Case& k : cases) {
    Person(100, 1000, k.feet, 1000, 0, k.entry);
    if (k.action >= 150) {
      c_->action = static_cast<std::int16_t>(k.action);
      SetEntry(k.action, k.entry, -1, 0);
      c_->actionEntry = Entry(k.action);
      c_->commandRow = Row(k.action);
    }
    c_->previousCentre.x -= 2;  // moved 2 this tick: falls at 4
    // A start value other than −4, so the check below shows that the tumble really set the frame.
    c_->frame = 7;
    UpdateCharactersGround();
    EXPECT_EQ(c_->queuedAction, k.queued < 0 ? kNoQueuedAction : k.queued) << k.entry << " " << k.feet;
    EXPECT_EQ(c_->action, k.started) << k.entry << " " << k.feet;
    EXPECT_EQ(c_->root.translation[1], k.feetAfter) << k.entry << " " << k.feet;
    if (k.queued == 13) {
      EXPECT_EQ(c_->moveSpeed, 4);
    }
    if (k.started == 37 || k.started == 38) {
      EXPECT_EQ(c_->frame, -4);
    }
  }
}

TEST_F(MovementPassesTest, GroundWordRidersAndEngines) {
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  terrain_.terrain.At(2, 2).attribute = 0x1b5;  // the cell of (1000, 1000)
  CharacterRecord* m = Place(200, 288, 3000, -100, 3000);
  // Stale on purpose: had the rider been handled before its mount, it would read −250 instead of
  // −100.
  m->groundHeight = -250;
  Person(100, 1000, -300, 1000, 0, 0);
  c_->mountLink = 200;
  UpdateCharactersGround();
  EXPECT_EQ(c_->groundWord, 0x1b5);
  EXPECT_EQ(c_->groundAttribute, 0xb);
  EXPECT_EQ(c_->groundHeight, -100);  // the mount's, after its own pass (slot 200 first)
  EXPECT_EQ(c_->root.translation[1], -300);
  // An engine stands on the ground, its centre 30 above.
  CharacterRecord* e = Place(60, 290, 2000, -400, 2000);
  SetEntry(0, 0, -1, 0);
  UpdateCharactersGround();
  EXPECT_EQ(e->root.translation[1], -100);
  EXPECT_EQ(e->centre.y, -130);
  // Nothing unless the stage runs.
  e->root.translation[1] = -400;
  g_BattleFlags = 0;
  UpdateCharactersGround();
  EXPECT_EQ(e->root.translation[1], -400);
}

// Entry 0x8000000 marks the rider as seated, so feet, turn and ground height are copied.
TEST_F(MovementPassesTest, RidersFollowTheirMountsAndTheSaddle) {
  CharacterRecord* m = Place(200, 288, 3000, -100, 4000);
  m->root.rotation[1] = 0.3f;
  m->groundHeight = -120;
  m->worldMatrices[0] = m->worldMatrices[1] = MatrixIdentity();
  // The two matrices differ only here, so reading the current parity would give x 100 rather than
  // 3100.
  m->worldMatrices[CurrentAppView().frameParity & 1 ? 0 : 1].m[3][0] = 3000;  // the other parity
  Person(100, 1000, -100, 1000, 78, 0x8000000);
  c_->mountLink = 200;
  SyncRidersToMounts();
  EXPECT_EQ(c_->root.translation[0], 3000);
  EXPECT_EQ(c_->root.translation[2], 4000);
  EXPECT_EQ(c_->root.rotation[1], 0.3f);
  EXPECT_EQ(c_->groundHeight, -120);
  // Getting on: the saddle point through the mount's matrix of the other parity, x mirrored
  // for 77 and 91.
  InitVehicles();  // mount 200 reads as a horse: saddle (100, 0, 12.55)
  for (int a : {76, 77}) {
    Person(100, 1000, -100, 1000, a, 0);
    c_->mountLink = 200;
    SyncRiderToMount(kChar);
    EXPECT_EQ(c_->root.translation[0], a == 76 ? 3100 : 2900) << a;
    // The mount's feet are at y −100, so 0 shows that the point came through the matrix and not
    // from them.
    EXPECT_EQ(c_->root.translation[1], 0) << a;
    EXPECT_FLOAT_EQ(c_->root.translation[2], 12.55f) << a;
    EXPECT_EQ(c_->groundHeight, -120) << a;
  }
  // Once the battle is decided nothing moves.
  Person(100, 1000, -100, 1000, 78, 0x8000000);
  c_->mountLink = 200;
  g_BattleFlags = BATTLE_ENDING;
  SyncRidersToMounts();
  EXPECT_EQ(c_->root.translation[0], 1000);
}

}  // namespace
