/*
 * Checks the delayed callback list by queueing callbacks that log themselves in g_ran, advancing
 * the ticks by hand and comparing the log. The list, its slot pool and the tick count are global,
 * so the fixture resets them before each test. The tick count rises only after a tick's callbacks
 * have run, so a request with delay d >= 1 is logged with d - 1 when queued at count 0.
 */
#include "core/delayed_callbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

struct Ran {
  std::uint32_t tick, user, a, b;
  bool operator==(const Ran&) const = default;
};
std::vector<Ran> g_ran;
DelayedCallbackHandle g_toCancel = 0;

void Record(std::uint32_t user, std::uint32_t a, std::uint32_t b) {
  g_ran.push_back({GetDelayedTickCount(), user, a, b});
}
// g_toCancel is read when the callback runs, not when it is queued, so a test can name a request
// queued later or this very one. A value of 0 cancels nothing.
void RecordAndCancel(std::uint32_t user, std::uint32_t a, std::uint32_t b) {
  Record(user, a, b);
  CancelDelayedCallback(g_toCancel);
}

class DelayedCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDelayedCallbacks();
    g_ran.clear();
    g_toCancel = 0;
  }
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) RunDelayedCallbacks();
  }
  std::vector<std::uint32_t> Users() const {
    std::vector<std::uint32_t> users;
    for (const Ran& r : g_ran) users.push_back(r.user);
    return users;
  }
};

TEST_F(DelayedCallbacks, DeltaListOrderAndSameTickQueueOrder) {
  DelayedCallbackHandle a = QueueDelayedCallback(5, Record, 'A');
  DelayedCallbackHandle b = QueueDelayedCallback(3, Record, 'B');
  DelayedCallbackHandle c = QueueDelayedCallback(5, Record, 'C');
  // The list is B, A, C with deltas 3, 2 and 0: A is due two ticks after B, and C shares A's tick
  // but was queued later.
  EXPECT_EQ(GetDelayedCallbackDelta(b), 3);
  EXPECT_EQ(GetDelayedCallbackDelta(a), 2);
  EXPECT_EQ(GetDelayedCallbackDelta(c), 0);
  EXPECT_EQ(GetDelayedCallbacksTotal(), 5);

  Run(2);
  EXPECT_TRUE(g_ran.empty());
  Run(1);
  EXPECT_EQ(g_ran, (std::vector<Ran>{{2, 'B', 0, 0}}));
  Run(1);
  EXPECT_EQ(g_ran.size(), 1u);
  Run(1);
  EXPECT_EQ(g_ran, (std::vector<Ran>{{2, 'B', 0, 0}, {4, 'A', 0, 0}, {4, 'C', 0, 0}}));
  EXPECT_FALSE(IsDelayedCallbackPending(a) || IsDelayedCallbackPending(c));
  EXPECT_EQ(GetDelayedCallbacksTotal(), 0);
  EXPECT_EQ(GetDelayedTickCount(), 5u);
}

// A delay of d >= 1 runs on the d-th tick; 0 runs on the first as well.
TEST_F(DelayedCallbacks, DelayZeroRunsNextTickWithItsArguments) {
  // The tick lowers the head's delta from 0 to -1, which counts as due. Each removal hands that -1
  // to the next node, so the request with delay 2 has 1 left and still runs on the second tick.
  EXPECT_NE(QueueDelayedCallback(0, Record, 1), 0u);
  QueueDelayedCallbackArg(0, Record, 2, 20);
  QueueDelayedCallbackArgs(2, Record, 3, 30, 300);
  EXPECT_EQ(QueueDelayedCallback(1, nullptr, 4), 0u);
  Run(1);
  EXPECT_EQ(g_ran, (std::vector<Ran>{{0, 1, 0, 0}, {0, 2, 20, 0}}));
  Run(1);
  EXPECT_EQ(g_ran.back(), (Ran{1, 3, 30, 300}));
}

TEST_F(DelayedCallbacks, CallbackCancellingTheNextNodeOrItselfDuringTheRun) {
  QueueDelayedCallback(2, RecordAndCancel, 'A');
  // A runs while B is next in the list. Removing B passes its delta of 0 to C, so C still runs in
  // the same tick.
  g_toCancel = QueueDelayedCallback(2, Record, 'B');
  QueueDelayedCallback(2, Record, 'C');
  QueueDelayedCallback(4, Record, 'D');
  Run(2);
  EXPECT_EQ(Users(), (std::vector<std::uint32_t>{'A', 'C'}));
  Run(2);
  EXPECT_EQ(g_ran.back(), (Ran{3, 'D', 0, 0}));

  g_ran.clear();
  // E removes its own node while it runs, so the run loop must notice that the node is gone and
  // not remove it a second time. The count is 4 here, which puts F, with delay 3, at 6.
  g_toCancel = QueueDelayedCallback(1, RecordAndCancel, 'E');
  QueueDelayedCallback(3, Record, 'F');
  Run(3);
  EXPECT_EQ(g_ran, (std::vector<Ran>{{4, 'E', 0, 0}, {6, 'F', 0, 0}}));
}

TEST_F(DelayedCallbacks, CancellingKeepsTheTimesOfLaterNodes) {
  // The deltas are 2, 3, 1, 1 and 2 for delays 2, 5, 6, 7 and 9. Each cancelled node adds its
  // delta to its successor, so the last one ends with 2 + 5 = 7 and stays due at 9.
  QueueDelayedCallback(2, Record, 1);
  DelayedCallbackHandle middle = QueueDelayedCallback(5, Record, 2);
  QueueDelayedCallback(9, Record, 3);
  QueueDelayedCallback(6, Record, 7);
  QueueDelayedCallback(7, Record, 7);
  CancelDelayedCallback(middle);
  CancelDelayedCallback(middle);  // already gone: nothing happens
  CancelDelayedCallbacksFor(7);
  EXPECT_EQ(GetDelayedCallbacksTotal(), 9);
  Run(9);
  EXPECT_EQ(g_ran, (std::vector<Ran>{{1, 1, 0, 0}, {8, 3, 0, 0}}));
}

TEST_F(DelayedCallbacks, FullListDropsTheOldestSlotOnlyAndKeepsOtherTimes) {
  std::vector<DelayedCallbackHandle> handles;
  // After a reset the cursor is 0, so request i lands in slot i and the cursor is back at slot 0
  // when the pool is full.
  for (std::uint32_t i = 0; i < kDelayedCallbackSlots; ++i) {
    handles.push_back(QueueDelayedCallback(10 + static_cast<std::int32_t>(i), Record, i));
  }
  DelayedCallbackHandle extra = QueueDelayedCallback(10, Record, 5000);
  ASSERT_NE(extra, 0u);
  EXPECT_FALSE(IsDelayedCallbackPending(handles[0]));  // slot 0, the oldest
  EXPECT_TRUE(IsDelayedCallbackPending(handles[1]));
  EXPECT_EQ(extra % kDelayedCallbackSlots, handles[0] % kDelayedCallbackSlots);

  // The extra request takes over slot 0 with delay 10, and request 1 keeps its own delay of 11.
  Run(11);
  EXPECT_EQ(g_ran, (std::vector<Ran>{{9, 5000, 0, 0}, {10, 1, 0, 0}}));
  CancelDelayedCallback(handles[0]);  // stale handle to a reused slot: nothing happens
  EXPECT_TRUE(IsDelayedCallbackPending(handles[2]));
}

TEST_F(DelayedCallbacks, RingSkipsPendingSlotsWhileAnySlotIsFree) {
  DelayedCallbackHandle longOne = QueueDelayedCallback(100, Record, 1);
  // These fill the other 1023 slots and run on the first tick, leaving only slot 0 pending with
  // the cursor back on it. The next request must move on to slot 1 instead of evicting the long
  // one.
  for (std::uint32_t i = 1; i < kDelayedCallbackSlots; ++i) QueueDelayedCallback(0, Record, 2);
  Run(1);
  ASSERT_EQ(g_ran.size(), kDelayedCallbackSlots - 1);
  DelayedCallbackHandle next = QueueDelayedCallback(1, Record, 3);
  EXPECT_TRUE(IsDelayedCallbackPending(longOne));
  EXPECT_EQ(next % kDelayedCallbackSlots, 1u);
}

TEST_F(DelayedCallbacks, ResetEmptiesTheListAndTheTickCount) {
  DelayedCallbackHandle h = QueueDelayedCallback(1, Record, 1);
  Run(3);
  QueueDelayedCallback(1, Record, 2);
  ResetDelayedCallbacks();
  EXPECT_EQ(GetDelayedTickCount(), 0u);
  EXPECT_FALSE(IsDelayedCallbackPending(h));
  // Drops the entry of the first request, which ran before the reset, so that an empty log proves
  // the second one was discarded.
  g_ran.clear();
  Run(3);
  EXPECT_TRUE(g_ran.empty());
  EXPECT_EQ(GetDelayedCallbacksTotal(), 0);
}

}  // namespace
