#include "core/tick_timer.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"

namespace {

class TickTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseManualClock(true); }
  void TearDown() override { platform::UseManualClock(false); }
  static void Advance(double seconds) {
    platform::AdvanceManualClock(static_cast<std::int64_t>(seconds * 1e9));
  }
};

TEST_F(TickTimerTest, ElapsedTimeBecomesWholeTicksWithACarry) {
  TickTimer t;
  ASSERT_EQ(t.Init(), S_OK);
  Advance(0.04);
  t.Update(true);
  EXPECT_EQ(t.ticks, 2);
  EXPECT_NEAR(t.carry, 0.04 - 2.0 / 60.0, 1e-6);
  // The carry makes up the next tick.
  Advance(0.011);
  t.Update(true);
  EXPECT_EQ(t.ticks, 1);
  EXPECT_NEAR(t.carry, 0.04 + 0.011 - 3.0 / 60.0, 1e-5);

  TickTimer one;
  one.Init();
  Advance(0.04);
  one.Update(false);
  EXPECT_EQ(one.ticks, 1);
  EXPECT_NEAR(one.carry, 0.04 - 2.0 / 60.0, 1e-6);  // the second whole tick is dropped
}

TEST_F(TickTimerTest, PausedTimeNeverBecomesABurstOfTicks) {
  TickTimer t;
  t.Init();
  t.SetPaused(1);
  Advance(10.0);
  t.Update(true);
  EXPECT_EQ(t.ticks, 0);
  t.SetPaused(0);
  Advance(1.0 / 60.0 + 0.001);
  t.Update(true);
  // At most the fraction left from before the pause adds a tick; ten seconds are gone.
  EXPECT_GE(t.ticks, 1);
  EXPECT_LE(t.ticks, 2);
}

TEST_F(TickTimerTest, UninitialisedTimerReadsZeroAndPausedPcTimerToo) {
  PCTimer t;
  Advance(1.0);
  EXPECT_EQ(t.GetElapsedSeconds(), 0.0);
  t.Init();
  t.paused = 1;
  Advance(0.5);
  EXPECT_EQ(t.GetElapsedSeconds(), 0.0);
  EXPECT_NEAR(t.lastElapsed, 0.5, 1e-6);  // still measured and consumed
  t.paused = 0;
  Advance(0.25);
  EXPECT_NEAR(t.GetElapsedSeconds(), 0.25, 1e-6);
}

}  // namespace
