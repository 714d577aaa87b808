/*
 * Puts one attacker and a few targets at chosen distances, runs the contact pass, and reads the
 * outcome from life, action numbers and the shared attack records. The charge tests build rider
 * and mount through the real vehicle code, then seat the mount in a slot outside the person range
 * so that the pass treats it as a mount. Expected powers are written as the formula with its
 * numbers, and the distances lie just inside or outside each limit.
 */
#include "battle/combat/hits/mount_contact.h"

#include <cmath>

#include "battle/combat/hits/hits_test_fixture.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/stage_test_files.h"
#include "core/game_memory.h"

namespace {

using namespace hits_testing;

constexpr int kContactRider = 1, kTarget = 2;
// The pass tells mounts from persons by slot number, so these have to lie beyond the 42 person
// slots.
constexpr int kHorseSeat = 42, kElephantSeat = 52;

class MountContact : public HitsFixture {
 protected:
  void SetUp() override {
    HitsFixture::SetUp();
    // Vehicles are reset on top of the prepared fixture and again before it is taken down, so no
    // mount carries over into another test.
    InitVehicles();
  }
  void TearDown() override {
    InitVehicles();
    HitsFixture::TearDown();
  }
  // Rider 1 (side 0) on a new mount of `kind` at the origin facing `facing`, charging.
  CharacterRecord* ChargingMount(int kind, float facing) {
    // The rider's record is filled before mounting, because Fighter sets mountLink back to
    // kNoMount and would undo the link.
    CharacterRecord* r = Fighter(kContactRider, 0, 0, 0);
    r->derivedAttackB = 100;
    // A non-fatal check, since the fatal kind cannot be used in a function that returns a value.
    EXPECT_EQ(MountUnitOnVehicle(kContactRider, kNoVehicle, kind), 1);
    mount_ = r->mountLink;
    CharacterRecord* m = GetCharacterRecord(mount_);
    m->actionTable = table_;
    m->actionCount = kActionIdCount;
    m->centre = {0, 0, 0, 1};
    // The charge measures from 30 under this height, which puts its contact point at 0, level with
    // the targets.
    m->groundHeight = 30;
    m->root.rotation[1] = facing;
    SetRowFlags(m, kMotionCharging, mountRow_);
    Seat(mount_, GetVehicleKindRow(kind).modelKind == kMountElephant ? kElephantSeat : kHorseSeat);
    return m;
  }
  CharacterRecord* Enemy(int i, float x, float z, int leaderClass = 7, int defence = 50) {
    CharacterRecord* t = Fighter(i, 1, x, z, 0, leaderClass);
    t->derivedDefenceB = static_cast<std::uint8_t>(defence);
    // The character index doubles as the slot number, so i has to be a valid person slot.
    Seat(i, i);
    return t;
  }

  int mount_ = 255;
  std::uint8_t mountRow_[16]{};
};

TEST_F(MountContact, AChargeIsStoppedByAHighLeaderUnlessTheKindRunsHimDown) {
  CharacterRecord* m = ChargingMount(0, 0);
  // Class 3 is below the stop class of kind 0, so the charge ends before any hit is resolved.
  Enemy(kTarget, 0, 200, 3);
  UpdateContactHits();
  EXPECT_EQ(m->action, kChargeStoppedMountMotion);
  EXPECT_EQ(GetCharacterRecord(kContactRider)->action, kChargeStoppedRiderMotion);
  EXPECT_EQ(Life(kTarget), 400) << "no hit";

  DespawnMount(mount_);
  ChargingMount(8, 0);  // stop class 2: a class-3 leader is run down
  Enemy(kTarget, 0, 200, 3);
  UpdateContactHits();
  EXPECT_LT(Life(kTarget), 400);
  const AttackRecord& r = GetContactAttackRecord(0);
  EXPECT_EQ(r.power, 100 * 14 / 50) << "mounted attack x kind power / mounted defence";
  EXPECT_EQ(r.reaction, 35);
  EXPECT_EQ(r.knockBack, 16);
  EXPECT_EQ(r.lift, 10);
  EXPECT_EQ(r.flags, 0x10080000u);
  EXPECT_EQ(r.hitSound, 11);
}

TEST_F(MountContact, TheChargeConeWrapsAndReachFollowsTheBody) {
  struct Case {
    float facing, x, z;
    bool hit;
  };
  const Case cases[] = {
      {-kPi + 0.05f, 5, -200, true},  // facing near -π, the target just across +π: in front
      {0, 0, -200, false},            // behind
      {0, 200, 60, false},            // beside (outside π/4)
      {0, 0, 339, true},              // horse: 170 + 120 + 50
      {0, 0, 341, false},
      {0, std::nanf(""), 200, false},  // a place that is no number is never run down
      {0, 0, std::nanf(""), false},
  };
  for (const Case& c : cases) {
    // Each case starts with fresh vehicles, and Enemy refills the target's life, so damage from
    // one case cannot satisfy the next.
    InitVehicles();
    ChargingMount(8, c.facing);
    Enemy(kTarget, c.x, c.z);
    UpdateContactHits();
    EXPECT_EQ(Life(kTarget) < 400, c.hit) << c.facing << " " << c.x << " " << c.z;
  }
}

TEST_F(MountContact, AChargingElephantCrashesIntoThePropAheadAndAHorseDoesNot) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  stage_testing::CollisionSpec spec;
  // The wall stands at z = 250, inside both the horse's 290 and the elephant's 470, so distance is
  // not what spares it from the horse.
  spec.meshes = {{stage_testing::WallZ(250, -500, 500, -1000, 100, true)}};
  stage_testing::CollisionPartSpec part;
  part.mesh = 0;
  spec.props = {{{part}}};
  const stage_testing::BoundCollision bound(spec);
  ASSERT_TRUE(bound.bound());
  StageProp* prop = bound.Prop(0);
  prop->kindAndFlags[0] = 41;  // topples when a mount runs into it

  // The two cases that must leave the prop standing run first, because nothing here clears
  // kPropDone once it is set.
  ChargingMount(8, 0);  // a horse's 170 + 120 would reach it, but only elephants crash
  UpdateContactHits();
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, 0u);
  InitVehicles();
  ChargingMount(13, kPi);  // facing away
  UpdateContactHits();
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, 0u);
  InitVehicles();
  ChargingMount(13, 0);  // 290 + 180 ahead
  UpdateContactHits();
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, kPropDone);
}

TEST_F(MountContact, ElephantPowerFollowsItsMotionAndANilDefenceCountsAsOne) {
  CharacterRecord* m = ChargingMount(13, 0);
  Enemy(kTarget, 0, 200);
  struct Case {
    int action, record, power;
  };
  // The expected powers are 100, 50, 50 and 32. Action 3 stands for any motion without a case of
  // its own and takes the charge power of the kind, 16.
  const Case cases[] = {{22, 4, 100 * 50 / 50}, {21, 3, 100 * 25 / 50}, {20, 2, 100 * 25 / 50},
                        {3, 1, 100 * 16 / 50}};
  for (const Case& c : cases) {
    // The action is written directly and the row pointed back to mountRow_, so the charging flag
    // holds while the number changes.
    m->action = static_cast<std::int16_t>(c.action);
    m->actionEntry = mountRow_;
    // Full life again, so the check below proves a hit by this case.
    GetCharacterRecord(kTarget)->life = 400 * 16;
    UpdateContactHits();
    EXPECT_EQ(GetContactAttackRecord(c.record).power, c.power) << c.action;
    EXPECT_LT(Life(kTarget), 400) << c.action;
  }
  // A mounted defence of 0 takes the division as 1 instead of faulting.
  GetCharacterRecord(kContactRider)->derivedAttackB = 5;
  GetCharacterRecord(kTarget)->derivedDefenceB = 0;
  m->action = 3;
  m->actionEntry = mountRow_;
  UpdateContactHits();
  // The attack was lowered to 5 to keep the result, 80, visible: with 100 it would be 1600 and be
  // cut to 255.
  EXPECT_EQ(GetContactAttackRecord(1).power, 5 * 16);
}

TEST_F(MountContact, AFlyingBodyStrikesTheSoldiersItFliesInto) {
  g_PlayerControls[0].character = 5;
  // Far away and without a seat, so he is no target himself. His 30 differs from the fixture's
  // default of 100, which shows whose attack was used.
  Fighter(5, 0, 5000, 5000)->attackPower = 30;  // player 1's officer: its attack counts
  CharacterRecord* f = Fighter(3, 1, 0, 0);
  std::uint8_t row[16];
  SetRowFlags(f, 0x420, row);
  f->knockBack = 20;
  f->knockDirection = 0.3f;
  Seat(3, 3);
  struct Target {
    int i;
    float x, y, z;
    std::uint32_t status;
    bool struck;
  };
  // In turn: within reach, 1 too far on the ground, 1 too high, protected by status, near both
  // limits at once, and at no valid place.
  const Target targets[] = {{4, 60, 0, 0, 0, true},    {6, 0, 0, 101, 0, false},
                            {7, 0, 161, 0, 0, false},  {8, 0, 0, 60, kStatusTimed, false},
                            {9, -60, 150, 0, 0, true}, {10, std::nanf(""), 0, 0, 0, false}};
  for (const Target& t : targets) {
    CharacterRecord* c = Fighter(t.i, 0, t.x, t.z);
    c->centre.y = t.y;
    c->defencePower = 10;
    c->status = t.status;
    Seat(t.i, t.i);
  }
  UpdateAttackHits();  // the attack pass runs the contact pass
  for (const Target& t : targets)
    EXPECT_EQ(GetCharacterRecord(t.i)->action == kFlyingBodyTargetMotion, t.struck) << t.i;
  // 9000 / 10 / 10 = 90. The record keeps the last strike, and the struck targets share one
  // defence, so their order does not matter.
  EXPECT_EQ(GetContactAttackRecord(5).power, 30 * 30 * 10 / 10 / 10);
  const CharacterRecord* s = GetCharacterRecord(4);
  EXPECT_FLOAT_EQ(s->lift, 8);
  EXPECT_FLOAT_EQ(s->knockBack, 15);
  // Toward the struck one at +π/2 from the flyer's knock direction, clamped to π/6.
  EXPECT_NEAR(s->knockDirection, 0.3f + 0.5235988f, 1e-5);
  EXPECT_NEAR(GetCharacterRecord(9)->knockDirection, 0.3f - 0.5235988f, 1e-5);

  // A slow body strikes nobody.
  GetCharacterRecord(4)->action = 0;
  // One under the threshold of 14, with everything else still in place from the first pass.
  f->knockBack = 13;
  UpdateContactHits();
  EXPECT_EQ(GetCharacterRecord(4)->action, 0);
}

}  // namespace
