/*
 * Checks the unaligned field accessors against a hand-written byte array, and the bounds helpers
 * at the exact edges of a block and with sizes near the 64-bit limit.
 */
#include "core/byte_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(ByteFieldsTest, FieldsReadAndWriteLittleEndianAtAnyOffset) {
  // The fields overlap and mostly start at odd offsets. The last four bytes given, 00 00 80 3F,
  // are 0x3F800000, the float 1.0.
  std::uint8_t b[16] = {0, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0, 0, 0x80, 0x3F};
  EXPECT_EQ(ReadLe16(b + 1), 0x1234);
  EXPECT_EQ(ReadLe32(b + 3), 0x12345678u);
  EXPECT_EQ(ReadLeI16(b + 7), -1);
  EXPECT_EQ(ReadLeF32(b + 9), 1.0f);
  EXPECT_EQ(ReadLe64(b + 1), 0xFFFF123456781234ull);
  EXPECT_EQ((ReadLeField<std::uint32_t>(b, 3)), 0x12345678u);

  // This overwrites bytes 5 to 8 only, so the pair read from bytes 1 to 4 below still has its
  // first values.
  WriteLeField(b, 5, std::int32_t{-2});
  EXPECT_EQ(ReadLeI32(b + 5), -2);
  EXPECT_EQ(b[5], 0xFE);
  std::uint16_t pair[2] = {};
  ReadLeFields(pair, b + 1, 2);
  EXPECT_EQ(pair[0], 0x1234);
  EXPECT_EQ(pair[1], 0x5678);
}

TEST(ByteFieldsTest, BoundsHoldAtTheEdgesAndNeverWrap) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Several rows would pass a plain offset + bytes <= size test because the sum wraps: 1 + kMax
  // gives 0, as does 4 + (kMax - 3).
  struct Case {
    std::uint64_t offset, bytes, size;
    bool fits;
  } const cases[] = {
      {0, 0, 0, true},
      {0, 8, 8, true},
      {8, 0, 8, true},
      {7, 1, 8, true},
      {7, 2, 8, false},
      {9, 0, 8, false},
      {1, kMax, 8, false},
      {kMax, 1, 8, false},
      {kMax, 0, kMax, true},
      {4, kMax - 4, kMax, true},
      {4, kMax - 3, kMax, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FieldFits(c.offset, c.bytes, c.size), c.fits)
        << c.offset << " + " << c.bytes << " in " << c.size;

  const std::uint8_t bytes[16] = {};
  // The block is the middle 8 bytes of the array, so the pointers tested just outside it still
  // point into real storage.
  const std::uint8_t* begin = bytes + 4;
  const std::uint8_t* end = bytes + 12;
  EXPECT_TRUE(FieldInside(begin, end, begin + 4, 4));
  EXPECT_TRUE(FieldInside(begin, end, end, 0));
  EXPECT_FALSE(FieldInside(begin, end, begin + 5, 4));
  EXPECT_FALSE(FieldInside(begin, end, begin + 4, kMax));
  EXPECT_FALSE(FieldInside(begin, end, bytes, 1));  // before the block
  EXPECT_FALSE(FieldInside(begin, end, end + 1, 0));
  EXPECT_FALSE(FieldInside(nullptr, nullptr, nullptr, 0));
}

}  // namespace
