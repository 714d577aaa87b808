/*
 * Checks the pool allocator, the address space it takes memory from and the two game heaps built
 * on it, largely by reading block headers and comparing them with worked numbers. Each pool test
 * takes a fresh pool from the address space, so its offsets don't depend on other tests. Sizes are
 * counted in 16-byte units and a header fills one unit, which is where the small constants in the
 * expectations come from. The heap creation test instead works on the shared main and load heaps
 * and frees what it allocates there.
 */
#include "core/game_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/game_address_space.h"

namespace {

// A fresh pool of `units` units in the game address space.
Pool MakePool(std::uint32_t units, void** memoryOut = nullptr) {
  // The 4096 alignment makes an offset within the pool as good as an address when alignments up to
  // 4096 are worked out, which the fixed offsets in the tests depend on.
  void* memory = AllocGameSpace(std::size_t{units} * 16, 4096);
  EXPECT_NE(memory, nullptr);
  Pool pool;
  EXPECT_TRUE(InitPool(&pool, memory, units));
  if (memoryOut) *memoryOut = memory;
  return pool;
}

// The header is the unit directly before the payload, so this holds only for pointers an
// allocation returned.
PoolBlockHeader* HeaderOf(void* payload) {
  return reinterpret_cast<PoolBlockHeader*>(static_cast<char*>(payload) - 16);
}

TEST(GameAddressSpace, AddressesRoundTripAndZeroIsNull) {
  auto* block = static_cast<std::uint32_t*>(AllocGameSpace(256));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0u);  // fresh blocks are zero-filled
  // This points 12 bytes into the block: addresses inside a block must convert both ways, not just
  // its start.
  std::uint32_t address = GameAddress(block + 3);
  EXPECT_NE(address, 0u);
  EXPECT_EQ(GamePointer<std::uint32_t>(address), block + 3);
  EXPECT_EQ(GameAddress(nullptr), 0u);
  EXPECT_EQ(GamePointer<std::uint32_t>(0), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(AllocGameSpace(8, 4096)) % 4096, 0u);
}

TEST(GameAddressSpace, AddressesOutsideHandedOutBlocksGiveNull) {
  ASSERT_TRUE(EnsureGameAddressSpace());
  std::uint32_t top = static_cast<std::uint32_t>(GameSpaceUsedBytes());
  EXPECT_EQ(GamePointer<void>(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(GamePointer<std::uint64_t>(top - 4), nullptr);  // would reach past the top
  EXPECT_EQ(TryGameAddress(&top), 0u);                      // a stack pointer has no address
  EXPECT_FALSE(IsInGameAddressSpace(&top));
  EXPECT_EQ(AllocGameSpace(kGameAddressSpaceBytes), nullptr);
  EXPECT_EQ(AllocGameSpace(16, 48), nullptr);  // not a power of two
}

TEST(GameAddressSpaceDeathTest, ForeignPointerStopsTheProgram) {
  int local = 0;
  // The statement runs in a child process, so the stop doesn't end the test run; the text is
  // matched against the child's standard error.
  EXPECT_DEATH(GameAddress(&local), "not in the game address space");
}

TEST(Pool, EmptyPoolOffersAllButTwoUnitsOnce) {
  const std::uint32_t n = 64;
  void* memory = nullptr;
  Pool pool = MakePool(n, &memory);
  // Of the 64 units the first and last headers take one each, leaving 62 free.
  EXPECT_EQ(pool.first->free, n - 2);
  EXPECT_EQ(pool.last,
            reinterpret_cast<PoolBlockHeader*>(static_cast<char*>(memory) + (n - 1) * 16));
  EXPECT_EQ(CountPoolFreeBytes(&pool), (n - 2) * 16u);

  // 62 * 16 - 16 = 976 bytes, or 61 units; with its header the block fills the run of 62 exactly.
  // The payload starts at +32, behind the first header and its own.
  void* p = AllocPool(&pool, (n - 2) * 16 - 16);  // one unit goes to the new header
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, static_cast<char*>(memory) + 32);
  EXPECT_EQ(HeaderOf(p)->used, n - 3);
  EXPECT_EQ(HeaderOf(p)->free, 0u);
  EXPECT_EQ(AllocPool(&pool, 1), nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&pool), 0u);

  ASSERT_TRUE(FreePoolBlock(&pool, p));
  // 977 bytes round up to 62 units, and the header makes it 63, one more than the pool offers.
  EXPECT_EQ(AllocPool(&pool, (n - 2) * 16 - 15), nullptr);  // rounds up to one unit too many
  ResetPool(&pool);
  EXPECT_EQ(pool.first->free, n - 2);
  EXPECT_EQ(pool.rover, pool.first);
}

TEST(Pool, AlignedAllocationLeavesPaddingUsableByLaterBlocks) {
  Pool pool = MakePool(256);
  void* a = AllocPool(&pool, 32);  // payload at +32..+64: the next payload could start at +80
  ASSERT_NE(a, nullptr);
  void* b = AllocPoolAligned(&pool, 64, 100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
  // b's header sits at b - 16; a's block keeps the skipped units as free space.
  std::uint32_t skipped = HeaderOf(a)->free;
  EXPECT_EQ(skipped, static_cast<std::uint32_t>(
                         (static_cast<char*>(b) - 16 - (static_cast<char*>(a) + 32)) / 16));
  EXPECT_EQ(skipped, 3u);  // +64..+112 skipped, header at +112, payload at +128

  // A later block that fits into the padding goes there (first fit from the start).
  pool.rover = pool.first;
  // Three units were skipped, and c's header needs one of them, so two units (32 bytes) is the
  // largest payload that fits. Taking all three brings a's free count to 0.
  void* c = AllocPool(&pool, (skipped - 1) * 16);
  ASSERT_NE(c, nullptr);
  EXPECT_GT(c, a);
  EXPECT_LT(c, b);
  EXPECT_EQ(HeaderOf(a)->free, 0u);
}

TEST(Pool, FreeingTheLatestBlockReturnsTheSameAddressAgain) {
  Pool pool = MakePool(128);
  void* a = AllocPool(&pool, 32);
  void* b = AllocPool(&pool, 48);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(FreePoolBlock(&pool, b));
  // Freeing puts the rover on the block before, whose free run now holds the released units, so
  // the next request of that size finds the same place.
  EXPECT_EQ(pool.rover, HeaderOf(a));
  EXPECT_EQ(AllocPool(&pool, 48), b);
}

TEST(Pool, FreeingNeighboursMergesIntoOneRun) {
  Pool pool = MakePool(128);
  void* a = AllocPool(&pool, 32);
  void* b = AllocPool(&pool, 32);
  void* c = AllocPool(&pool, 32);
  ASSERT_TRUE(a && b && c);
  std::uint64_t before = CountPoolFreeBytes(&pool);
  ASSERT_TRUE(FreePoolBlock(&pool, a));
  ASSERT_TRUE(FreePoolBlock(&pool, b));
  // a and b with their headers now belong to the first block's free run, which ends at c.
  EXPECT_EQ(pool.first->free, 2u * 3u);
  EXPECT_EQ(pool.first->next, GameAddress(HeaderOf(c)));
  // Each block gives back its header as well as its 2 payload units, so the gain is 6 units, or 96
  // bytes, rather than 64.
  EXPECT_EQ(CountPoolFreeBytes(&pool), before + 2 * 3 * 16);
  // The merged run serves one block as large as both.
  pool.rover = pool.first;
  // 5 units of payload and 1 of header use up the 6 merged units. The new header lands where a's
  // was, so the payload address is a's again.
  EXPECT_EQ(AllocPool(&pool, 5 * 16), a);
}

TEST(Pool, FreeAfterTheNextBlockLeavesItsRunSeparate) {
  Pool pool = MakePool(128);
  void* a = AllocPool(&pool, 32);
  void* b = AllocPool(&pool, 32);
  ASSERT_TRUE(a && b);
  std::uint32_t bFree = HeaderOf(b)->free;
  ASSERT_TRUE(FreePoolBlock(&pool, a));
  EXPECT_EQ(HeaderOf(b)->free, bFree);  // the block after is not touched
  // The freed block's 3 units go to the block before it. The free run of b lies behind b's used
  // units, so the two runs don't touch and can't merge.
  EXPECT_EQ(pool.first->free, 3u);
}

TEST(Pool, BadFreesAreRefusedAndLeaveThePoolIntact) {
  Pool pool = MakePool(128);
  void* a = AllocPool(&pool, 64);
  void* b = AllocPool(&pool, 64);
  ASSERT_TRUE(a && b);
  // The copy spans all 128 units, headers and payloads, so a refused free that wrote anywhere in
  // the pool would show up.
  std::vector<std::uint8_t> snapshot(128 * 16);
  std::memcpy(snapshot.data(), pool.memory, snapshot.size());

  int local = 0;
  Pool other = MakePool(32);
  void* foreign = AllocPool(&other, 16);
  // The pointers cover null, the stack, the inside of a live payload both on and off a unit
  // boundary, a live block of another pool, and places at the pool's two ends. The last one is the
  // pool's end, where the last header's payload would begin.
  const void* bad[] = {
      nullptr, &local,      static_cast<char*>(a) + 16, static_cast<char*>(a) + 3,
      foreign, pool.memory, pool.memory + 16,           reinterpret_cast<char*>(pool.last) + 16};
  for (const void* p : bad) EXPECT_FALSE(FreePoolBlock(&pool, const_cast<void*>(p))) << p;
  EXPECT_EQ(std::memcmp(snapshot.data(), pool.memory, snapshot.size()), 0);

  ASSERT_TRUE(FreePoolBlock(&pool, a));
  // The valid free changed the headers, so the copy is taken again before the second free is
  // tried.
  std::memcpy(snapshot.data(), pool.memory, snapshot.size());
  EXPECT_FALSE(FreePoolBlock(&pool, a));  // double free
  EXPECT_EQ(std::memcmp(snapshot.data(), pool.memory, snapshot.size()), 0);
}

TEST(Pool, RandomTrafficKeepsTheHeadersConsistent) {
  const std::uint32_t units = 4096;
  Pool pool = MakePool(units);
  std::mt19937 rng(7);
  std::vector<std::pair<std::uint8_t*, std::uint32_t>> live;
  for (int step = 0; step < 5000; ++step) {
    // About two steps in three allocate, so the pool tends to fill up and failing allocations get
    // exercised too. A failed one skips the walk.
    if (live.empty() || rng() % 3 != 0) {
      std::uint32_t size = 1 + rng() % 300;
      // Gives 16, 32, 64 or 128.
      std::uint32_t align = 16u << (rng() % 4);
      auto* p = static_cast<std::uint8_t*>(AllocPoolAligned(&pool, align, size));
      if (!p) continue;
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
      // Filling the whole payload makes an overlap with a header visible, because the walk below
      // would then read a broken link or count.
      std::memset(p, static_cast<int>(live.size() & 0xFF), size);
      live.push_back({p, size});
    } else {
      std::size_t k = rng() % live.size();
      ASSERT_TRUE(FreePoolBlock(&pool, live[k].first));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Walk: address order, links both ways, units add up to the whole pool.
    std::uint64_t total = 0;
    const PoolBlockHeader* h = pool.first;
    while (true) {
      // Every unit is a header, used or free. In a fresh pool the first header, its units - 2 free
      // ones and the last header already add up to the total.
      total += 1 + h->used + h->free;
      if (h == pool.last) break;
      const auto* next = GamePointer<PoolBlockHeader>(h->next);
      ASSERT_NE(next, nullptr);
      // Strictly rising addresses also make sure the walk ends when a link is damaged.
      ASSERT_GT(next, h);
      ASSERT_EQ(next->previous, GameAddress(h));
      h = next;
    }
    ASSERT_EQ(total, units);
  }
}

TEST(Pool, InitRefusesMemoryItCannotAddress) {
  Pool pool;
  std::vector<std::uint8_t> heapMemory(1024);
  // Memory from the standard heap has no game address, so the links between headers could not be
  // stored.
  EXPECT_FALSE(InitPool(&pool, heapMemory.data(), 64));
  EXPECT_EQ(AllocPool(&pool, 16), nullptr);
  // One unit cannot hold both the first and the last header.
  EXPECT_FALSE(InitPool(&pool, AllocGameSpace(64), 1));
}

TEST(GameHeaps, CreatedWithTheirSizesAndServeAllocations) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  EXPECT_EQ(GetMainHeap()->pool.units, kMainHeapBytes / 16);
  EXPECT_EQ(GetLoadHeap()->pool.units, kLoadHeapBytes / 16);
  EXPECT_EQ(GetMainHeap()->kind, 0u);
  EXPECT_EQ(GetLoadHeap()->kind, 1u);
  EXPECT_EQ(CreateGameHeaps(), S_OK);  // a second call keeps them

  void* p = AllocGameMemory(64, 1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  EXPECT_NE(GameAddress(p), 0u);
  FreeGameMemory(p);
  FreeGameMemory(nullptr);
  FreeGameMemory(p);  // already freed: refused, harmless
  int local = 0;
  FreeGameMemory(&local);
  void* q = AllocGameMemory(64, 1000);
  // Getting p's address back shows that the refused frees above left the heap as the first free
  // had made it.
  EXPECT_EQ(q, p);
  FreeGameMemory(q);

  void* l = AllocPoolAligned(&GetLoadHeap()->pool, 128, 4096);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(l) % 128, 0u);
  EXPECT_TRUE(FreePoolBlock(&GetLoadHeap()->pool, l));
}

TEST(GameHeaps, ArenaThatCannotBeTakenGivesOutOfMemory) {
  HeapArena main;
  GameHeap load;
  // The main arena asks for 1 MiB and succeeds; the load arena then asks for the entire address
  // space. The failure leaves the main arena created, and the load pool answers allocations with
  // null.
  EXPECT_EQ(CreateHeapArenas(&main, 1 << 20, &load, kGameAddressSpaceBytes), E_OUTOFMEMORY);
  EXPECT_TRUE(main.IsCreated());
  EXPECT_FALSE(load.IsCreated());
  EXPECT_EQ(AllocPool(&load.pool, 16), nullptr);
}

}  // namespace
