/*
 * Checks the officer AI's view functions by writing a character record and its motion tables
 * directly and reading the results back through the brain. The fixture supplies the character
 * kChar and its record c_; SetUp adds the matching brain, so both ends of a view are at hand.
 * Within a case the later checks build on values left by the earlier ones, so the order of the
 * lines matters.
 */
#include "battle/units/brain_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_test_fixture.h"

namespace {

class BrainViews : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    brain_ = GetCharacterBrain(kChar);
  }
  CharacterBrain* brain_ = nullptr;
};

TEST_F(BrainViews, AnglesAreWrappedFromTheFacing) {
  SetCharacterPosition(kChar, Vec4{300, 0, 400, 1});
  RefreshBrainPosition(brain_);
  EXPECT_FLOAT_EQ(brain_->position[0], 300);
  EXPECT_FLOAT_EQ(brain_->position[1], 400);
  SetBrainFacing(brain_, 3.0f);
  const float behindLeft[2] = {300 - 100, 400 - 100};  // heading -3pi/4
  // The raw difference is -2.356 - 3.0 = -5.356, below -pi, so one full turn is added and the
  // answer is about 0.927.
  EXPECT_NEAR(GetBrainAngleTo(brain_, behindLeft), -2.3561945f - 3.0f + 6.2831853f, 1e-5f)
      << "wrapped into (-pi, pi]";
  CharacterBrain* other = GetCharacterBrain(6);
  other->position[0] = 300 + 100;
  other->position[1] = 400;  // heading pi/2
  SetBrainFacing(brain_, 0);
  EXPECT_NEAR(GetBrainAngleToBrain(brain_, other), 1.5707963f, 1e-5f);
  other->position[0] = 200;
  EXPECT_NEAR(GetBrainAngleToBrain(brain_, other), 1.5707963f, 1e-5f) << "its size either way";
  // A facing far off the circle (or a broken one) answers at once instead of counting turns.
  SetBrainFacing(brain_, 1e30f);
  // Floats near 1e30 lie much farther apart than a full turn, so only the range of the answer can
  // be checked.
  EXPECT_LE(std::fabs(GetBrainAngleTo(brain_, behindLeft)), 3.1415927f);
  SetBrainFacing(brain_, std::numeric_limits<float>::infinity());
  EXPECT_EQ(GetBrainAngleTo(brain_, behindLeft), 0.0f);
}

TEST_F(BrainViews, GaugesAndLife) {
  c_->lifeMax = 200;
  c_->life = 1601;  // 101 rounded up
  EXPECT_FLOAT_EQ(GetBrainLifeFraction(brain_), 101.0f / 200.0f);
  c_->lifeMax = 0;
  EXPECT_EQ(GetBrainLifeFraction(brain_), 0.0f);
  c_->valdoMax = 450;
  // The gauge drops the odd 15 sixteenths and reads 100, where life would round up to 101.
  c_->valdo = 100 * 16 + 15;
  EXPECT_EQ(GetBrainValdo(brain_), 100);
  EXPECT_FALSE(IsBrainValdoFull(brain_));
  FillBrainValdo(brain_);
  EXPECT_EQ(c_->valdo, 400 * 16) << "filled to 400 at most";
  c_->valdoMax = 400;
  EXPECT_TRUE(IsBrainValdoFull(brain_));
}

TEST_F(BrainViews, CommandRowsAnswerOnlyInCommandActions) {
  SetEntry(155, 0x41, 1, 60);
  SetRow(155, 0x80, 12, 30);
  Row(155)[9] = 20;
  SetEntry(10, 0x2, 2, 60);
  SetRow(150, 0x80, 5, 6);  // the row a plain action still points at
  SetCharacterMotion(0, 155, kChar);
  c_->frame = 9;
  c_->speed = 2;
  EXPECT_EQ(GetBrainAction(brain_), 155);
  EXPECT_EQ(GetBrainActionTicks(brain_), 4);
  c_->speed = 1e-30f;  // nearly stopped: the count holds at the int range
  // 9 / 1e-30 is about 9e30, and a plain cast of that to int is undefined in C++.
  EXPECT_EQ(GetBrainActionTicks(brain_), std::numeric_limits<int>::max());
  c_->speed = 2;
  EXPECT_TRUE(TestBrainEntryFlags(brain_, 0x40));
  EXPECT_FALSE(TestBrainEntryFlags(brain_, 0x2));
  EXPECT_TRUE(TestBrainCommandFlags(brain_, 0x80));
  EXPECT_EQ(GetBrainCommandStartFrame(brain_), 12);
  EXPECT_EQ(GetBrainCommandEndFrame(brain_), 30);
  EXPECT_TRUE(HasBrainCancelFrame(brain_));
  Row(155)[9] = 255;
  EXPECT_FALSE(HasBrainCancelFrame(brain_));
  // Action 10 lies below 150, so the 0x80 and the frames 5 and 6 of row 150 must not show through.
  SetCharacterMotion(0, 10, kChar);
  EXPECT_FALSE(TestBrainCommandFlags(brain_, 0x80));
  EXPECT_EQ(GetBrainCommandStartFrame(brain_), -1);
  EXPECT_EQ(GetBrainCommandEndFrame(brain_), -1);
  EXPECT_FALSE(HasBrainCancelFrame(brain_));
  c_->status = kStatusArmour;
  EXPECT_TRUE(TestBrainStatus(brain_, kStatusArmour));
  EXPECT_FALSE(IsBrainUnitUntargetable(brain_));
  brain_->unit = GetUnitRecord(1, 4);
  SetUnitUntargetable(brain_->unit, true);
  EXPECT_TRUE(IsBrainUnitUntargetable(brain_));
}

}  // namespace
