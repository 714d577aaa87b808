#include "core/battle_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

struct Record {
  std::int64_t value;  // no padding before the pointer
  const void* pointer;
};

int g_target;

std::string DigestOf(const Record& r) {
  BattleDigest digest;
  digest.Add("record", r);
  return digest.Text();
}

TEST(BattleDigestTest, AddressesCountByWhereTheyPointNotByTheirValue) {
  // Two heap blocks: only "some address", like another run's heap.
  auto a = std::make_unique<long>(1), b = std::make_unique<long>(2);
  EXPECT_EQ(DigestOf({5, a.get()}), DigestOf({5, b.get()}));
  // A program's global is the same place in every process, and unlike a heap block or null.
  EXPECT_EQ(DigestOf({5, &g_target}), DigestOf({5, &g_target}));
  EXPECT_NE(DigestOf({5, a.get()}), DigestOf({5, nullptr}));
  // The values beside them still count.
  EXPECT_NE(DigestOf({5, a.get()}), DigestOf({6, a.get()}));
}

TEST(BattleDigestTest, TheDifferingEntriesAreNamed) {
  BattleDigest first, second;
  first.AddValue("same", 1);
  second.AddValue("same", 1);
  first.AddValue("changed", 2);
  second.AddValue("changed", 3);
  first.AddValue("onlyFirst", 4);
  second.AddValue("onlySecond", 5);
  EXPECT_EQ(DifferingDigestEntries(first.Text(), second.Text()),
            (std::vector<std::string>{"changed", "onlyFirst", "onlySecond"}));
  EXPECT_TRUE(DifferingDigestEntries(first.Text(), first.Text()).empty());
}

TEST(BattleDigestTest, AnUnalignedRecordIsTakenWhole) {
  alignas(8) unsigned char bytes[20] = {};
  BattleDigest a, b;
  a.AddBytes("tail", bytes + 3, 17);
  bytes[19] = 1;
  b.AddBytes("tail", bytes + 3, 17);
  EXPECT_NE(a.Text(), b.Text()) << "the last byte counts";
}

TEST(BattleDigestTest, TheBytesSayWhereTwoRecordsPart) {
  const Record first{0x0102, &g_target}, second{0x0302, &g_target};
  BattleDigest a, b;
  a.Add("record", first);
  b.Add("record", second);
  a.AddValue("same", 7);
  b.AddValue("same", 7);
  const auto names = DifferingDigestEntries(a.Text(), b.Text());
  ASSERT_EQ(names, std::vector<std::string>{"record"});
  // Byte 1 of the value; the pointer words are equal in their stable form.
  EXPECT_EQ(DescribeDifferingBytes(a.BytesText(), b.BytesText(), names), "record: +1 01/03\n");
}

}  // namespace
