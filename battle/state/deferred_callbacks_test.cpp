/*
 * Checks the deferred call list through its public functions: order, whole words, the limit of 256
 * and calls added during a run. The callbacks take no context pointer, so they record into one
 * shared vector, which the fixture clears together with the list before each test.
 */
#include "battle/state/deferred_callbacks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<DeferredWord> g_ran;

class DeferredCallbacksTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDeferredCallbacks();
    g_ran.clear();
  }
  void TearDown() override { ResetDeferredCallbacks(); }
};

void Note(DeferredWord a, DeferredWord b, DeferredWord c, DeferredWord d) {
  g_ran.push_back(a + b + c + d);
}

// Started with 1, it queues 2 and then 3, where the check on a ends the chain.
void AddsAnother(DeferredWord a, DeferredWord, DeferredWord, DeferredWord) {
  g_ran.push_back(a);
  if (a < 3) AddDeferredCallback(AddsAnother, a + 1, 0, 0, 0);
}

TEST_F(DeferredCallbacksTest, CallsRunOnceInOrderWithTheirWords) {
  RunDeferredCallbacks();  // an empty list does nothing
  EXPECT_TRUE(g_ran.empty());
  int target = 0;
  const auto pointer = reinterpret_cast<DeferredWord>(&target);
  AddDeferredCallback(Note, 1, 2, 3, 4);
  AddDeferredCallback(Note, pointer, 0, 0, 0);  // a whole address survives
  RunDeferredCallbacks();
  EXPECT_EQ(g_ran, (std::vector<DeferredWord>{10, pointer}));
  RunDeferredCallbacks();
  EXPECT_EQ(g_ran.size(), 2u);
}

TEST_F(DeferredCallbacksTest, The257thCallIsDroppedUntilTheListRuns) {
  for (int i = 0; i < kDeferredNodes; ++i)
    ASSERT_NE(AddDeferredCallback(Note, 1, 0, 0, 0), nullptr) << i;
  EXPECT_EQ(AddDeferredCallback(Note, 1, 0, 0, 0), nullptr);
  RunDeferredCallbacks();
  EXPECT_EQ(g_ran.size(), 256u);
  EXPECT_NE(AddDeferredCallback(Note, 1, 0, 0, 0), nullptr);
  ResetDeferredCallbacks();
  RunDeferredCallbacks();
  // The reset dropped the one call added after the run, so the count stays at 256.
  EXPECT_EQ(g_ran.size(), 256u);
}

TEST_F(DeferredCallbacksTest, ACallAddedWhileTheListRunsRunsInTheSamePass) {
  AddDeferredCallback(AddsAnother, 1, 0, 0, 0);
  AddDeferredCallback(Note, 100, 0, 0, 0);
  RunDeferredCallbacks();
  // 100 was queued before the run, so it comes ahead of 2.
  EXPECT_EQ(g_ran, (std::vector<DeferredWord>{1, 100, 2, 3}));
}

}  // namespace
