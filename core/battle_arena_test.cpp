/*
 * Exercises the arena's rounding, reuse after a reset, zero filling and behaviour at its end. The
 * expected offsets follow from the 16-byte units, and the tests share one arena that lasts for the
 * whole process.
 */
#include "core/battle_arena.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/game_address_space.h"

namespace {

// The cursor is global, so it is rewound on both sides of each test; otherwise offsets would
// depend on which tests ran before.
class BattleArena : public ::testing::Test {
 protected:
  void SetUp() override { ResetBattleArena(); }
  void TearDown() override { ResetBattleArena(); }
};

TEST_F(BattleArena, BlocksFollowEachOtherInSixteenByteUnitsInsideTheGameSpace) {
  auto* a = static_cast<std::uint8_t*>(AllocFromBattleArena(1));
  auto* b = static_cast<std::uint8_t*>(AllocFromBattleArena(40));
  auto* c = static_cast<std::uint8_t*>(AllocFromBattleArena(0));
  auto* d = static_cast<std::uint8_t*>(AllocFromBattleArena(16));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 16);
  // The 40 bytes of b round up to 48, so the next block starts at 16 + 48 = 64.
  EXPECT_EQ(c, a + 64);
  EXPECT_EQ(d, c);  // a block of no bytes takes nothing
  EXPECT_EQ(GetBattleArenaUsed(), 80u);
  EXPECT_EQ(TryGameAddress(a) % 16, 0u);
  EXPECT_TRUE(IsInGameAddressSpace(a, kBattleArenaBytes));

  // A reset hands out the same memory again.
  ResetBattleArena();
  EXPECT_EQ(GetBattleArenaUsed(), 0u);
  EXPECT_EQ(AllocFromBattleArena(8), a);
}

TEST_F(BattleArena, ZeroedBlocksAreClearedWhateverTheLastBattleLeft) {
  auto* dirty = static_cast<std::uint8_t*>(AllocFromBattleArena(48));
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xAB, 48);
  ResetBattleArena();
  auto* clean = static_cast<std::uint8_t*>(AllocZeroedFromBattleArena(40));
  ASSERT_EQ(clean, dirty);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(clean[i], 0) << i;
  EXPECT_EQ(clean[40], 0xAB);  // only the bytes asked for are cleared
}

TEST_F(BattleArena, ARequestPastTheEndGetsNullAndTakesNothing) {
  ASSERT_NE(AllocFromBattleArena(kBattleArenaBytes - 32), nullptr);
  // Only 32 bytes are left and 33 rounds up to 48, so the request fails and the cursor stays put,
  // which lets the exact fit below succeed.
  EXPECT_EQ(AllocFromBattleArena(33), nullptr);
  EXPECT_EQ(AllocZeroedFromBattleArena(48), nullptr);
  EXPECT_EQ(GetBattleArenaUsed(), kBattleArenaBytes - 32);
  EXPECT_NE(AllocFromBattleArena(32), nullptr);
  EXPECT_EQ(GetBattleArenaUsed(), kBattleArenaBytes);
  EXPECT_EQ(AllocFromBattleArena(1), nullptr);
  EXPECT_EQ(AllocFromBattleArena(0xFFFFFFFFu), nullptr);  // no wrap of the rounding
}

}  // namespace
