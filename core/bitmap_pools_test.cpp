/*
 * Checks the bitmap pools by what they leave behind: the two bitmaps, the stored cursor and the
 * callbacks they made. The init and evict callbacks append to one shared list, g_calls, so a test
 * sees their order as well as their arguments and clears the list before a new phase. Tests preset
 * bitmaps and cursor directly to reach full, wrapped or nearly full states. Timed releases go
 * through the global delayed callback list, which is reset before each test and advanced by hand.
 */
#include "core/bitmap_pools.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "core/delayed_callbacks.h"

namespace {

// slot, ordinal, out/owner value, handle; 'i' for init, 'e' for evict.
using Call = std::tuple<char, std::uint32_t, std::uint32_t, std::uintptr_t, std::uint32_t>;
std::vector<Call> g_calls;

void RecordInit(std::uint32_t slot, std::uint32_t ordinal, void* out, std::uint32_t handle) {
  // The pointer is stored as a number because a timed release passes the owner value here, which
  // is not an address and must not be dereferenced.
  g_calls.emplace_back('i', slot, ordinal, reinterpret_cast<std::uintptr_t>(out), handle);
}
void RecordEvict(std::uint32_t slot, std::uint32_t ordinal, void* out, std::uint32_t handle) {
  g_calls.emplace_back('e', slot, ordinal, reinterpret_cast<std::uintptr_t>(out), handle);
}

// The descriptor points into this object's own arrays, so a and b must be declared before pool,
// and a copy would still refer to the source's bitmaps. There are always two words, so slots may
// be 64 at most. The destructor unregisters the pool because a handle given for timed releases
// would otherwise outlive it.
struct TestPool {
  std::array<std::uint32_t, 2> a{};
  std::array<std::uint32_t, 2> b{};
  PoolDescriptor pool{a.data(), b.data(), RecordEvict, 64, 2, RecordInit, 0};
  explicit TestPool(std::uint32_t slots = 64) { pool.slotCount = slots; }
  ~TestPool() { UnregisterPool(&pool); }
  // The shift binds tighter than &, so this picks one bit: slot 40 is bit 8 of word 1.
  bool InUse(std::uint32_t s) const { return a[s / 32] >> (s % 32) & 1; }
  bool Evictable(std::uint32_t s) const { return b[s / 32] >> (s % 32) & 1; }
};

class BitmapPools : public ::testing::Test {
 protected:
  // The callback list outlives a test, so a release still queued by an earlier one has to be
  // dropped here.
  void SetUp() override {
    g_calls.clear();
    ResetDelayedCallbacks();
  }
  int request = 0;
  void* out() { return &request; }
  std::uintptr_t outValue() { return reinterpret_cast<std::uintptr_t>(&request); }
};

TEST_F(BitmapPools, TakesFreeSlotsInOrderWithOrdinalsAndStoresCursor) {
  TestPool p;
  p.a = {0xFFFFFFFF, 0xFFFFFFFF};
  // Slots 5 and 9 are in word 0, and slot 40 is bit 8 of word 1, so the search has to cross a word
  // boundary.
  for (std::uint32_t s : {5u, 9u, 40u}) p.a[s / 32] &= ~(1u << (s % 32));

  ASSERT_EQ(AllocPoolSlots(&p.pool, out(), 0, 3, 0, 0), 1);
  EXPECT_EQ(g_calls, (std::vector<Call>{{'i', 5, 0, outValue(), 0},
                                        {'i', 9, 1, outValue(), 0},
                                        {'i', 40, 2, outValue(), 0}}));
  // The stored cursor is one past the last slot taken, 40 + 1.
  EXPECT_EQ(p.pool.cursor, 41u);
  EXPECT_TRUE(p.InUse(5) && p.InUse(9) && p.InUse(40));
  EXPECT_EQ(p.b, (std::array<std::uint32_t, 2>{0, 0}));
}

TEST_F(BitmapPools, SearchWrapsFromTheCursorAndWrapsTheStoredCursor) {
  TestPool p;
  // Two slots remain before the end, so the third request wraps to slot 0 and the cursor ends at
  // 1.
  p.pool.cursor = 62;
  ASSERT_EQ(AllocPoolSlots(&p.pool, out(), 0, 3, 0, 0), 1);
  EXPECT_EQ(std::get<1>(g_calls[0]), 62u);
  EXPECT_EQ(std::get<1>(g_calls[1]), 63u);
  EXPECT_EQ(std::get<1>(g_calls[2]), 0u);
  EXPECT_EQ(p.pool.cursor, 1u);

  // The only free slot lies before the cursor in the cursor's own word.
  TestPool q;
  // The search starts at bit 10, so slot 3 is found only if it returns to its starting word after
  // word 1 and looks at the low bits too.
  q.a = {0xFFFFFFFF & ~(1u << 3), 0xFFFFFFFF};
  q.pool.cursor = 10;
  g_calls.clear();
  ASSERT_EQ(AllocPoolSlots(&q.pool, out(), 0, 1, 0, 0), 1);
  EXPECT_EQ(std::get<1>(g_calls.at(0)), 3u);
  EXPECT_EQ(q.pool.cursor, 4u);
}

TEST_F(BitmapPools, FullPoolTakesNothingAndShortPoolKeepsWhatItFound) {
  TestPool full;
  full.a = {0xFFFFFFFF, 0xFFFFFFFF};
  full.pool.cursor = 7;
  EXPECT_EQ(AllocPoolSlots(&full.pool, out(), 0, 1, 0, 0), 0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(full.pool.cursor, 7u);

  TestPool shortPool;
  // Only slots 20 and 33 are free. Starting at 30 the search meets 33 first, wraps to 20 and then
  // finds no third slot, so the call returns 0 with both still taken.
  shortPool.a = {0xFFFFFFFF & ~(1u << 20), 0xFFFFFFFF & ~(1u << 1)};
  shortPool.pool.cursor = 30;
  EXPECT_EQ(AllocPoolSlots(&shortPool.pool, out(), 0, 3, 0, 0), 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(std::get<1>(g_calls[0]), 33u);
  EXPECT_EQ(std::get<1>(g_calls[1]), 20u);
  EXPECT_TRUE(shortPool.InUse(33) && shortPool.InUse(20));
  EXPECT_EQ(shortPool.pool.cursor, 30u);  // not stored
}

TEST_F(BitmapPools, SlotsPastTheCountInTheLastWordAreNeverHandedOut) {
  // Forty slots fill word 0 and the low 8 bits of word 1. The upper 24 bits stay clear, yet must
  // not count as free slots, and the cursor wraps at 40 rather than 64.
  TestPool p(40);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(AllocPoolSlots(&p.pool, out(), 0, 1, 0, 0), 1);
  EXPECT_EQ(AllocPoolSlots(&p.pool, out(), 0, 1, 0, 0), 0);
  EXPECT_EQ(p.a[1], 0xFFu);
  for (const Call& c : g_calls) EXPECT_LT(std::get<1>(c), 40u);
  EXPECT_EQ(p.pool.cursor, 0u);
}

TEST_F(BitmapPools, EvictableRingEvictsTheRecordAtTheCursorBeforeInitialising) {
  // Evictable records set only their B bit, so after 40 requests A is still empty and the cursor
  // is back at 0. The next request for two slots therefore evicts 0 and 1, each just before its
  // own initialisation, and both callbacks see the new request and the same ordinal.
  TestPool p(40);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(AllocPoolSlots(&p.pool, out(), 0, 1, kPoolMarkEvictable, 0), 1);
  }
  EXPECT_EQ(p.a, (std::array<std::uint32_t, 2>{0, 0}));
  EXPECT_EQ(p.b, (std::array<std::uint32_t, 2>{0xFFFFFFFF, 0xFF}));
  EXPECT_EQ(p.pool.cursor, 0u);
  g_calls.clear();

  ASSERT_EQ(AllocPoolSlots(&p.pool, out(), 0, 2, kPoolMarkEvictable, 0), 1);
  EXPECT_EQ(g_calls, (std::vector<Call>{{'e', 0, 0, outValue(), 0},
                                        {'i', 0, 0, outValue(), 0},
                                        {'e', 1, 1, outValue(), 0},
                                        {'i', 1, 1, outValue(), 0}}));
  EXPECT_TRUE(p.Evictable(0) && !p.InUse(0));
  EXPECT_EQ(p.pool.cursor, 2u);
}

TEST_F(BitmapPools, TimedReleaseEvictsWithTheOwnerThenFreesTheSlot) {
  TestPool p;
  ASSERT_EQ(AllocPoolSlots(&p.pool, out(), 0x1234, 2, kPoolTimedRelease, 3), 1);
  ASSERT_EQ(g_calls.size(), 2u);
  const std::uint32_t handle0 = std::get<4>(g_calls[0]);
  EXPECT_NE(handle0, 0u);
  EXPECT_TRUE(IsDelayedCallbackPending(handle0));
  EXPECT_TRUE(p.InUse(0) && p.InUse(1));
  g_calls.clear();

  // A delay of 3 leaves the first two ticks silent. The third releases both slots in queue order,
  // each with ordinal 0, since every slot has its own callback.
  RunDelayedCallbacks();
  RunDelayedCallbacks();
  EXPECT_TRUE(g_calls.empty());
  RunDelayedCallbacks();
  EXPECT_EQ(g_calls, (std::vector<Call>{{'e', 0, 0, 0x1234, 0}, {'e', 1, 0, 0x1234, 0}}));
  EXPECT_FALSE(p.InUse(0) || p.InUse(1));
  EXPECT_FALSE(IsDelayedCallbackPending(handle0));
}

TEST_F(BitmapPools, SlotBitOperationsByRecordIndexAndMask) {
  struct Record {
    char bytes[448];
  };
  static Record records[64];
  TestPool p;
  // The slot follows from the record's position in the array: records[33] is bit 1 of word 1.
  SetPoolSlotMark(&records[33], records, p.a.data(), p.b.data(), sizeof(Record), 0);
  EXPECT_TRUE(p.InUse(33) && !p.Evictable(33));
  SetPoolSlotMark(&records[33], records, p.a.data(), p.b.data(), sizeof(Record),
                  kPoolMarkEvictable);
  EXPECT_TRUE(!p.InUse(33) && p.Evictable(33));

  // Clearing slot 4 touches A alone (0xF0 to 0xE0). Freeing slot 32 clears bit 0 of word 1 in both
  // maps, and freeing slot 5 turns 0xE0 into 0xC0.
  p.a = {0xF0, 0x3};
  p.b = {0x0F, 0x3};
  ClearPoolSlotBit(&records[4], records, p.a.data(), sizeof(Record));
  EXPECT_EQ(p.a[0], 0xE0u);
  EXPECT_EQ(p.b[0], 0x0Fu);
  FreePoolSlot(&records[32], records, p.a.data(), p.b.data(), sizeof(Record));
  EXPECT_EQ(p.a[1], 0x2u);
  EXPECT_EQ(p.b[1], 0x2u);
  FreePoolSlotByIndex(p.a.data(), p.b.data(), 5);
  EXPECT_EQ(p.a[0], 0xC0u);

  // Each set mask bit frees one slot in both maps: 0xC0 without 0x81 is 0x40, and 0x0F without
  // 0x81 is 0x0E.
  const std::uint32_t mask[2] = {0x81, 0x2};
  FreePoolSlotsByMask(mask, p.a.data(), p.b.data(), 2);
  EXPECT_EQ(p.a, (std::array<std::uint32_t, 2>{0x40, 0}));
  EXPECT_EQ(p.b, (std::array<std::uint32_t, 2>{0x0E, 0}));

  ResetSlotPool(&p.pool);
  EXPECT_EQ(p.a, (std::array<std::uint32_t, 2>{0, 0}));
  EXPECT_EQ(p.pool.cursor, 0u);
}

}  // namespace
