#include "battle/state/data_text_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Formats into a heap buffer of exactly `size` bytes, so a write past it is caught by the
// address sanitizer.
std::string Format(std::size_t size, const char* format, std::initializer_list<DataTextArg> args) {
  auto buffer = std::make_unique<char[]>(size);
  const std::size_t n = FormatDataText(buffer.get(), size, format, args.begin(), args.size());
  EXPECT_LT(n, size);
  EXPECT_EQ(std::strlen(buffer.get()), n);
  return std::string(buffer.get(), n);
}

TEST(DataTextFormat, FormatsWithinTheBuffer) {
  const char name[] = "\x93\x9B\x8C\xF6";  // two Shift-JIS characters
  struct Case {
    std::size_t size;
    const char* format;
    std::initializer_list<DataTextArg> args;
    std::string want;
  } cases[] = {
      {64, "%s and %d", {TextArg("A"), NumberArg(150)}, "A and 150"},
      {64, "%s and %d", {TextArg("A")}, "A and "},  // a missing argument writes nothing
      {64, "%s %s %s", {}, "  "},
      {64,
       "[%5d][%05d][%-3d]",
       {NumberArg(42), NumberArg(-42), NumberArg(7)},
       "[   42][-0042][%-3d]"},
      {64, "100%% %x %", {NumberArg(1)}, "100% %x "},
      {300, "%999999999d|", {NumberArg(1)}, std::string(254, ' ') + "1|"},
      {6, "%s", {TextArg("abcdefgh")}, "abcde"},
      {4, "%s", {TextArg(name)}, "\x93\x9B"},  // no half character
      {5, "%s", {TextArg(name)}, "\x93\x9B\x8C\xF6"},
      {3, "x%s", {TextArg(name)}, "x"},
      {4, "\x93\x9B\x8C\xF6", {}, "\x93\x9B"},
      {8, "ab\x93", {}, "ab"},  // a lead byte with nothing after it
      {1, "anything %s", {TextArg("x")}, ""},
      {16, nullptr, {TextArg("x")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.format ? c.format : "(null)") << " into " << c.size);
    EXPECT_EQ(Format(c.size, c.format, c.args), c.want);
  }
  char none = 'z';
  EXPECT_EQ(FormatDataText(&none, 0, "%s", nullptr, 0), 0u);
  EXPECT_EQ(none, 'z');
}

}  // namespace
