#include "platform/files/reserved_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ReservedMemory, CommittedPiecesHoldDataAndDiscardedPagesReadZero) {
  constexpr std::size_t kRange = 64ull << 20, kPage = 4096;
  auto* base = static_cast<std::uint8_t*>(platform::ReserveAddressRange(kRange));
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(platform::CommitAddressRange(base, 4 * kPage));
  EXPECT_EQ(base[0], 0);
  std::memset(base, 0x5A, 4 * kPage);

  // Only the whole pages inside the range go back: the first and last partial pages keep
  // their bytes.
  platform::DiscardAddressRange(base + kPage / 2, 3 * kPage);
  EXPECT_EQ(base[kPage / 2], 0x5A);
  EXPECT_EQ(base[kPage], 0);
  EXPECT_EQ(base[3 * kPage - 1], 0);
  EXPECT_EQ(base[3 * kPage], 0x5A);
  base[kPage] = 1;  // still usable
  EXPECT_EQ(base[kPage], 1);

  // A later piece of the same range.
  ASSERT_TRUE(platform::CommitAddressRange(base + kRange - kPage, kPage));
  base[kRange - 1] = 7;
  EXPECT_EQ(base[kRange - 1], 7);
}

}  // namespace
