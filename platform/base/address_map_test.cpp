#include "platform/base/address_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

int g_global = 7;  // in the program file's data, not its zero-filled part

TEST(AddressMapTest, AWordInTheAddressBandIsAnAddressWhetherMappedOrNot) {
  const auto map = platform::AddressMap::Current();
  // A unit record's word (0, 0, 0, 0, 0, 0x7F, 0, 0): mapped in one process, free in another.
  const std::uint64_t words[] = {platform::AddressMap::kAddressBandStart, 0x7F0000000000,
                                 platform::AddressMap::kAddressBandEnd - 8};
  for (std::uint64_t word : words) {
    std::uint64_t stable = 0;
    EXPECT_TRUE(map.Stabilize(word, &stable)) << std::hex << word;
    EXPECT_NE(stable, 0u);
  }
  std::uint64_t stable = 0;
  EXPECT_FALSE(map.Stabilize(0x1234, &stable)) << "small numbers stay numbers";
  EXPECT_FALSE(map.Stabilize(platform::AddressMap::kAddressBandEnd, &stable));
}

TEST(AddressMapTest, AProgramsGlobalIsTakenByWhereItIsInTheFile) {
  const auto map = platform::AddressMap::Current();
  std::uint64_t a = 0, b = 0;
  ASSERT_TRUE(map.Stabilize(reinterpret_cast<std::uintptr_t>(&g_global), &a));
  auto heap = std::make_unique<char[]>(1 << 20);
  ASSERT_TRUE(map.Stabilize(reinterpret_cast<std::uintptr_t>(heap.get()), &b));
  EXPECT_EQ(b, platform::AddressMap::kAnonymousTag);
  EXPECT_NE(a, b);
}

}  // namespace
