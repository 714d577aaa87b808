#include "platform/base/address_map.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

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

// Two processes map different places: a word of small fields must take one form whether or
// not something is mapped where it would point.
TEST(AddressMapTest, AWordTakesOneFormWhetherOrNotAPageIsMappedThere) {
  const std::uint64_t word = 0x7F0000000000;  // byte 5 is 0x7F
  void* page = mmap(reinterpret_cast<void*>(word), 4096, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (page != reinterpret_cast<void*>(word)) {
    if (page != MAP_FAILED) munmap(page, 4096);
    GTEST_SKIP() << "the page is taken in this process";
  }
  std::uint64_t mapped = 0, unmapped = 0;
  const bool wasAddress = platform::AddressMap::Current().Stabilize(word, &mapped);
  munmap(page, 4096);
  const bool isAddress = platform::AddressMap::Current().Stabilize(word, &unmapped);
  EXPECT_EQ(wasAddress, isAddress);
  EXPECT_EQ(mapped, unmapped);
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
