#include "battle/combat/hits/attack_hits.h"

#include <gtest/gtest.h>

#include <cmath>

#include "battle/combat/hits/hits_test_fixture.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/character_brains.h"
#include "battle/state/unit_types.h"
#include "core/game_memory.h"
#include "render/posed_test_character.h"

namespace {

using hits_testing::HitsFixture;

constexpr int kA = 1, kT = 2, kU = 3;

class AttackHits : public HitsFixture {
 protected:
  // A (side 0, slot 0) at the origin facing +z, its blade lying across z = 100 in both poses;
  // T (side 1, slot 1) standing in it.
  void SetUp() override {
    HitsFixture::SetUp();
    if (HasFatalFailure()) return;
    Fighter(kA, 0, 0, 0);
    Seat(kA, 0);
    Blade(0, {-50, 0, 100, 1}, {-50, 0, 100, 1});
    Fighter(kT, 1, 0, 100, kPi);
    Seat(kT, 1, false);
    Blade(1, kFar, kFar);
  }
  static constexpr Vec4 kFar{5000, 0, 5000, 1};
  AttackRecord r_ = Attack(5, 8);
};

// A posed body's skeleton points come from its slot's bone matrices: all apart, the head above
// the feet (y down), the hands either side.
TEST_F(HitsFixture, BonePositionsAreThePosedSlotsPoints) {
  constexpr int kBody = 4, kNoModel = 6;
  CharacterRecord* c = Fighter(kBody, 0, 1000, 2000);
  c->root.translation[1] = -50;
  posed_test_character::PosedCharacter body(kBody, 5);
  Vec4 points[13];
  for (int k = 0; k < 13; ++k) {
    ASSERT_EQ(GetUnitBonePosition(k, kBody, &points[k]), 1) << k;
    const Vec4 o = posed_test_character::BodyOffset(k);
    EXPECT_NEAR(points[k].x, 1000 + o.x, 1e-3f) << k;
    EXPECT_NEAR(points[k].y, -50 + o.y, 1e-3f) << k;
    EXPECT_NEAR(points[k].z, 2000 + o.z, 1e-3f) << k;
    EXPECT_EQ(points[k].w, 1.0f);
    for (int j = 0; j < k; ++j) {
      const float dx = points[k].x - points[j].x, dy = points[k].y - points[j].y,
                  dz = points[k].z - points[j].z;
      EXPECT_GT(dx * dx + dy * dy + dz * dz, 1.0f) << j << " and " << k << " apart";
    }
  }
  using namespace posed_test_character;
  EXPECT_LT(points[kHead].y, points[kLeftFoot].y - 150) << "y grows downward";
  EXPECT_LT(points[kHead].y, points[kChest].y);
  EXPECT_GT(std::fabs(points[kLeftHand].x - points[kRightHand].x), 30.0f);
  EXPECT_NEAR(points[kLeftFoot].y, -50.0f, 1e-3f) << "the feet on the ground";

  // Turned half round, the body turns about its feet.
  c->root.rotation[1] = kPi;
  body.Pose();
  Vec4 hand{};
  ASSERT_EQ(GetUnitBonePosition(kLeftHand, kBody, &hand), 1);
  EXPECT_NEAR(hand.x, 1000 - BodyOffset(kLeftHand).x, 1e-2f);
  EXPECT_NEAR(hand.z, 2000 - BodyOffset(kLeftHand).z, 1e-2f);

  // This frame's copy not shown: the other one answers; neither: nothing, out untouched.
  BattleModelSlot& slot = body.slot();
  slot.posed[0] = 0;
  slot.worldBlocks[1][kHead].m[3][0] = 77;
  Vec4 out{};
  ASSERT_EQ(GetUnitBonePosition(kHead, kBody, &out), 1);
  EXPECT_EQ(out.x, 77);
  slot.posed[1] = 0;
  out = {1, 2, 3, 4};
  EXPECT_EQ(GetUnitBonePosition(kHead, kBody, &out), 0);
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.w, 4);
  // Without a model slot, or past the skeleton's bones, nothing either.
  slot.posed[0] = slot.posed[1] = 1;
  EXPECT_EQ(GetUnitBonePosition(kHead, kBody, &out), 1);
  EXPECT_EQ(
      GetUnitBonePosition(static_cast<int>(SkeletonBoneCapacity(kSkeletonHuman)), kBody, &out), 0);
  EXPECT_EQ(GetUnitBonePosition(-1, kBody, &out), 0);
  Fighter(kNoModel, 1, 0, 0);
  out = {1, 2, 3, 4};
  EXPECT_EQ(GetUnitBonePosition(kHead, kNoModel, &out), 0);
  EXPECT_EQ(out.x, 1);
}

TEST_F(AttackHits, EachTargetIsHitOncePerSwingFromTheWindowsFirstFrame) {
  Fighter(kU, 1, 0, 700);
  Seat(kU, 2, false);
  Blade(2, kFar, kFar);
  const float frames[] = {4, 5, 6, 7, 8, 9};
  int lifeT[6], lifeU[6];
  for (int k = 0; k < 6; ++k) {
    Swing(kA, &r_, frames[k]);
    if (frames[k] == 7) GetCharacterRecord(kU)->centre = {0, 0, 110, 1};  // steps into the sweep
    UpdateAttackHits();
    lifeT[k] = Life(kT);
    lifeU[k] = Life(kU);
  }
  EXPECT_EQ(lifeT[0], 400);  // before the window
  for (int k = 1; k < 6; ++k) EXPECT_EQ(lifeT[k], 390) << frames[k];
  EXPECT_EQ(lifeU[2], 400);
  EXPECT_EQ(lifeU[3], 390);
  EXPECT_EQ(lifeU[5], 390);
  EXPECT_EQ(GetAttackHitMask(0), 0u) << "cleared at the window's end";
  EXPECT_EQ(GetCharacterRecord(kA)->lastHitPartner, kU);
}

TEST_F(AttackHits, InvulnerableFramesDelayTheHitToALaterFrame) {
  std::uint8_t row[16];
  SetRowFlags(GetCharacterRecord(kT), 0x2000, row);
  Swing(kA, &r_, 5);
  UpdateAttackHits();
  EXPECT_EQ(Life(kT), 400);
  EXPECT_EQ(GetAttackHitMask(0), 0u);
  SetRowFlags(GetCharacterRecord(kT), 0, row);
  Swing(kA, &r_, 6);
  UpdateAttackHits();
  EXPECT_EQ(Life(kT), 390);
  EXPECT_EQ(GetAttackHitMask(0), 1u << 1);
}

TEST_F(AttackHits, AOneTargetSwingHitsOnce) {
  r_.flags |= 0x20000000;
  Fighter(kU, 1, 10, 100);
  Seat(kU, 2, false);
  Blade(2, kFar, kFar);
  for (float f = 5; f <= 8; ++f) {
    Swing(kA, &r_, f);
    UpdateAttackHits();
  }
  EXPECT_EQ(Life(kT) + Life(kU), 790);
}

TEST_F(AttackHits, PairsFartherThan900AreNotTested) {
  GetCharacterRecord(kT)->centre = {0, 0, 950, 1};
  Blade(0, {-50, 0, 950, 1}, {-50, 0, 950, 1});
  Swing(kA, &r_, 5);
  UpdateAttackHits();
  EXPECT_EQ(Life(kT), 400);
  GetCharacterRecord(kT)->centre = {0, 0, 850, 1};
  Blade(0, {-50, 0, 850, 1}, {-50, 0, 850, 1});
  Swing(kA, &r_, 6);
  UpdateAttackHits();
  EXPECT_EQ(Life(kT), 390);
}

TEST_F(AttackHits, SweepProjections) {
  struct Case {
    const char* what;
    float u[4], v[4];
    bool touches;
  };
  // Rectangle [0, 10] x [0, 10].
  const Case cases[] = {
      {"a segment inside", {2, 3, 50, 50}, {2, 3, 50, 60}, true},
      {"a segment crossing", {-5, 15, 15, -5}, {5, 5, 50, 50}, true},
      {"a diagonal crossing", {-5, 20, 40, 40}, {-4, 16, 40, 50}, true},
      {"a vertical segment", {5, 5, 40, 40}, {-20, 30, 30, -20}, true},
      {"five points enclosing", {-5, 15, 15, -5}, {-5, -5, 15, 15}, true},
      {"all beside", {11, 12, 13, 14}, {0, 5, 10, 5}, false},
      {"a diagonal passing by", {-10, 5, 30, 30}, {5, -10, -10, -20}, false},
      {"a diamond around it", {5, 25, 5, -15}, {-15, 5, 25, 5}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SweepTouchesRectangle(c.u, c.v, 0, 10, 0, 10), c.touches) << c.what;
  // In 3D every projection must pass: a blade level with the box but above it misses.
  const HurtBox box = GetHurtBox(kT, kA);
  EXPECT_FLOAT_EQ(box.y0, -80);
  EXPECT_FLOAT_EQ(box.y1, 80);
  const Vec4 level[4] = {{-60, 0, 100, 1}, {-60, 0, 100, 1}, {60, 0, 100, 1}, {60, 0, 100, 1}};
  const Vec4 above[4] = {
      {-60, -90, 100, 1}, {-60, -90, 100, 1}, {60, -90, 100, 1}, {60, -90, 100, 1}};
  EXPECT_TRUE(SweepTouchesHurtBox(level, box));
  EXPECT_FALSE(SweepTouchesHurtBox(above, box));
}

TEST_F(AttackHits, NothingThatIsNotANumberTouches) {
  const float nan = std::nanf("");
  const HurtBox box = GetHurtBox(kT, kA);
  const Vec4 level[4] = {{-60, 0, 100, 1}, {-60, 0, 100, 1}, {60, 0, 100, 1}, {60, 0, 100, 1}};
  for (int k = 0; k < 4; ++k)
    for (int axis = 0; axis < 3; ++axis) {
      Vec4 q[4] = {level[0], level[1], level[2], level[3]};
      (axis == 0 ? q[k].x : axis == 1 ? q[k].y : q[k].z) = nan;
      EXPECT_FALSE(SweepTouchesHurtBox(q, box)) << "point " << k << " axis " << axis;
    }
  HurtBox lost = box;
  lost.z0 = nan;
  EXPECT_FALSE(SweepTouchesHurtBox(level, lost));
  // A target standing at NaN is not hit by the swing either.
  GetCharacterRecord(kT)->centre = {nan, nan, nan, 1};
  Swing(kA, &r_, 5);
  UpdateAttackHits();
  EXPECT_EQ(Life(kT), 400);
  EXPECT_EQ(GetAttackHitMask(0), 0u);
}

TEST_F(AttackHits, AParryStanceAnswersWith214) {
  GetCharacterRecord(kT)->action = 108;
  Swing(kA, &r_, 5);
  EXPECT_EQ(TestAttackAgainstTarget(kA, kT, &swings_[0]), 2);
  EXPECT_EQ(GetCharacterRecord(kT)->action, 214);
  EXPECT_EQ(Life(kT), 400);
}

TEST_F(AttackHits, ClashCapableOfficersFacingEachOtherClashWithin200) {
  for (const float distance : {150.0f, 250.0f}) {
    SCOPED_TRACE(distance);
    ResetCharacterBrains();
    CharacterRecord* a = Fighter(kA, 0, 0, 0, 0, 3);
    CharacterRecord* t = Fighter(kT, 1, 0, distance, kPi, 3);
    Blade(0, {-50, 0, distance, 1}, {-50, 0, distance, 1});
    AttackRecord clash = Attack(5, 8, 0x80002);
    Swing(kA, &clash, 5);
    Swing(kT, &clash, 6);
    UpdateAttackHits();
    if (distance < 200) {
      EXPECT_EQ(a->action, 109);
      EXPECT_EQ(t->action, 109);
      EXPECT_NEAR(t->root.translation[2] - a->root.translation[2], 120.0f, 1e-3f);
      EXPECT_NEAR(a->root.rotation[1], 0.0f, 1e-5f);
      EXPECT_NEAR(std::cos(t->root.rotation[1]), -1.0f, 1e-5f);
      EXPECT_EQ(a->lastHitPartner, kT);
      EXPECT_EQ(t->lastHitPartner, kA);
      EXPECT_EQ(Life(kT), 400);
    } else {
      EXPECT_EQ(a->action, 150);
      EXPECT_EQ(Life(kT), 390);
    }
  }
}

TEST_F(AttackHits, TheLesserFighterRecoilsWith111) {
  // A soldier's swing meets an officer's.
  Fighter(kT, 1, 0, 100, kPi, 3);
  AttackRecord officer = Attack(0, 20);
  Swing(kA, &r_, 5);
  Swing(kT, &officer, 6);
  UpdateAttackHits();
  EXPECT_EQ(GetCharacterRecord(kA)->action, 111);
  EXPECT_EQ(GetCharacterRecord(kT)->action, 150);
  EXPECT_EQ(Life(kT), 400);
  // A heavy swing against a plain one: the plain one recoils.
  ResetCharacterBrains();
  Fighter(kA, 0, 0, 0);
  Fighter(kT, 1, 0, 100, kPi);
  AttackRecord heavy = Attack(5, 8, 0x80004);
  Swing(kA, &heavy, 5);
  Swing(kT, &officer, 6);
  UpdateAttackHits();
  EXPECT_EQ(GetCharacterRecord(kT)->action, 111);
  EXPECT_EQ(GetCharacterRecord(kA)->action, 150);
}

TEST_F(AttackHits, MountsNeitherAttackNorAreHit) {
  // A horse (slot 42) swinging over T, and a horse in A's sweep.
  constexpr int kHorse = 192, kOtherHorse = 193;
  Fighter(kHorse, 0, 0, 50);
  Seat(kHorse, 42);
  Blade(42, {-50, 0, 100, 1}, {-50, 0, 100, 1});
  Swing(kHorse, &r_, 5);
  Fighter(kOtherHorse, 0, 0, 100);
  Seat(kOtherHorse, 43, false);
  // A turns attacker for side 1 so that the horses stand on the other side.
  ResetCharacterBrains();
  Fighter(kA, 1, 0, 0);
  Fighter(kT, 1, 0, 100, kPi);
  Swing(kA, &r_, 5);
  UpdateAttackHits();
  EXPECT_EQ(Life(kT), 400);
  EXPECT_EQ(Life(kOtherHorse), 400);
  EXPECT_EQ(GetAttackHitMask(0), 0u);
  EXPECT_EQ(GetAttackHitMask(42), 0u);
}

TEST_F(AttackHits, Kind44FromModel20FiresAtTheEnemiesInFrontInTurn) {
  const Vec4 enemies[3] = {{0, 0, 300, 1}, {100, 0, 400, 1}, {-100, 0, 500, 1}};
  for (int k = 0; k < 3; ++k) Fighter(10 + k, 1, enemies[k].x, enemies[k].z);
  GetCharacterRecord(kT)->centre = {3000, 0, 0, 1};  // out of the arc
  Blade(0, {0, 0, 10, 1}, {0, 0, 10, 1});
  AttackRecord r = Attack(5, 8, 0x40000);
  r.projectileKind = 44;
  for (const int model : {20, 7}) {
    SCOPED_TRACE(model);
    ResetProjectilesForBattle();
    GetCharacterRecord(kA)->modelId = static_cast<std::uint8_t>(model);
    Swing(kA, &r, 5);
    UpdateAttackHits();
    std::vector<const ProjectileRecord*> shots;
    for (int i = 0; i < kProjectilePoolSize; ++i)
      if (GetProjectileRecord(i)->active) shots.push_back(GetProjectileRecord(i));
    ASSERT_EQ(shots.size(), 5u);
    const int order[5] = {0, 1, 2, 0, 1};
    const float offsets[5] = {0, -10, 10, -20, 20};
    for (int i = 0; i < 5; ++i) {
      const ProjectileRecord& s = *shots[static_cast<std::size_t>(i)];
      EXPECT_EQ(s.kind, 44);
      EXPECT_EQ(s.owner, kA);
      EXPECT_FLOAT_EQ(s.position.x, offsets[i]);
      // Each shot aims from the bone (0, 0, 10), whatever its place in the row.
      const Vec4& e = enemies[model == 20 ? order[i] : 0];
      EXPECT_NEAR(s.rotation.y, std::atan2(e.x, e.z - 10), 1e-5f) << i;
    }
  }
  EXPECT_EQ(Life(kT), 400);  // a ranged swing does not strike in melee
}

TEST_F(AttackHits, HazardsStrikeTheFirstFighterInReachAndThrowRidersOff) {
  CharacterRecord* t = GetCharacterRecord(kT);
  EXPECT_EQ(HitFighterNearPoint({0, 0, 360, 1}, 200, 0), 0);  // 260 away
  EXPECT_EQ(HitFighterNearPoint({0, std::nanf(""), 300, 1}, 200, 0), 0);  // no number, no touch
  EXPECT_EQ(HitFighterNearPoint({0, 0, 300, 1}, 200, 0), 1);
  EXPECT_EQ(Life(kT), 300);  // a quarter of 400
  t->mountLink = 200;
  t->staysMounted = 1;
  ClearStandIns();
  EXPECT_EQ(HitFighterNearPoint({0, 0, 200, 1}, 100, 1), 1);  // A, 200 away, is out of reach
  EXPECT_EQ(t->action, 37);
  EXPECT_FLOAT_EQ(t->knockBack, 12);
  EXPECT_EQ(t->mountLink, kNoMount) << "thrown off";
  // Motions flagged 0x800 are out of a hazard's reach.
  std::uint8_t row[16];
  SetRowFlags(t, 0x800, row);
  EXPECT_EQ(HitFighterNearPoint({0, 0, 200, 1}, 100, 1), 0);
}

TEST_F(AttackHits, TheFallOutRuleDefeatsFightersBelowTheArena) {
  GetCharacterRecord(kT)->centre.y = -4000;
  GetCharacterRecord(kA)->centre.y = -5000;
  ApplyFallOutRule();
  EXPECT_EQ(GetCharacterRecord(kT)->action, 37);
  EXPECT_TRUE(GetBrainFlags(GetCharacterBrain(kT)) & kBrainDefeated);
  EXPECT_FALSE(GetBrainFlags(GetCharacterBrain(kA)) & kBrainDefeated);
}

}  // namespace

namespace {

using namespace stage_testing;

// A wall prop facing -x at x 1500 (z 0..1000, y -1000..0); a player's blade along z swept
// across it from x 1600 to 1400, its bone at z = bladeZ.
class PropStrike : public hits_testing::HitsFixture {
 protected:
  void SetUp() override {
    HitsFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    CharacterRecord* a = Fighter(kA, 0, 1500, 500);
    a->unitTypeRow = GetPlayerUnitTypeRow(0);
    Seat(kA, 0);
    blade_ = {{0, 0, 0}, {0, 0, 100}};
    r_.power = 30;
  }
  void TearDown() override {
    bound_.Release();
    HitsFixture::TearDown();
  }
  // A fresh wall each time: a burst one is broken for good.
  bool Struck(float bladeZ) {
    CollisionSpec spec;
    spec.meshes = {{WallX(0, 0, 1000, -1000, 0, true)}};
    CollisionPartSpec part;
    part.mesh = 0;
    part.matrix = Translation(1500, 0, 0);
    part.flags = kPartCollides;
    spec.props = {{{part}}};
    if (!bound_.Bind(
            {spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(), spec.Section9()}))
      return false;
    prop_ = bound_.Prop(0);
    prop_->kindAndFlags[0] = 45;  // bursts when struck
    Blade(0, {1600, -500, bladeZ, 1}, {1400, -500, bladeZ, 1});
    StrikeStagePropsWithSwing(kA, &swings_[0]);
    return GetStagePropFlagBits(prop_) & kPropDone;
  }
  BoundCollision bound_;
  StageProp* prop_ = nullptr;
  AttackRecord r_ = Attack(5, 8);
};

TEST_F(PropStrike, TheBladeStrikesAtThreeQuartersThenAtAQuarterOfItsLength) {
  Swing(kA, &r_, 5);
  EXPECT_TRUE(Struck(500));   // both points cross the wall
  EXPECT_TRUE(Struck(960));   // 0.75 passes beside it (z 1035), 0.25 crosses (z 985)
  EXPECT_FALSE(Struck(990));  // both beside it
  EXPECT_TRUE(Struck(-30));   // only 0.75 crosses (z 45; 0.25 at z -5 passes beside)
}

}  // namespace
