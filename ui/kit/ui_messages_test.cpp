#include "ui/kit/ui_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ui/kit/text_renderer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

// FNV-1a 64 over each entry's bytes and its zero, a null entry as the byte 0xFF: the digests
// the table generator printed from its own code page 932 encoding of the lists.
std::uint64_t Digest(const char* const* table, int count) {
  std::uint64_t h = 0xCBF29CE484222325u;
  auto add = [&](std::uint8_t b) { h = (h ^ b) * 0x100000001B3u; };
  for (int i = 0; i < count; ++i) {
    if (!table[i]) {
      add(0xFF);
      continue;
    }
    for (const char* p = table[i]; *p; ++p) add(static_cast<std::uint8_t>(*p));
    add(0);
  }
  return h;
}

TEST(UiMessages, TablesHaveTheirSizesAndNullEntries) {
  EXPECT_EQ(std::size(g_UiMessages), 557u);
  EXPECT_EQ(std::size(g_HelpLines), 96u);
  EXPECT_EQ(std::size(g_SaveMessages), 38u);
  EXPECT_EQ(g_SaveMessages[kSaveMessageCount], nullptr);
  for (int i = 0; i < kUiMessageCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_UiMessages[i] == nullptr, i == 261 || i == 399 || i == 523);
  }
  for (int i = 0; i < kHelpLineCount; ++i) EXPECT_NE(g_HelpLines[i], nullptr) << i;
  for (int i = 0; i < kSaveMessageCount; ++i) EXPECT_NE(g_SaveMessages[i], nullptr) << i;
  // Empty entries stay empty strings.
  for (int i : {0, 84, 85, 222, 255, 268, 341, 497}) EXPECT_STREQ(g_UiMessages[i], "") << i;
  EXPECT_STREQ(g_HelpLines[71], "");
}

TEST(UiMessages, TextsAreTheirShiftJisBytes) {
  // Colour escapes around an army name: ESC "C" "1", ESC "R".
  EXPECT_EQ(BytesOf(g_UiMessages[339]),
            (Bytes{0x1B, 0x43, 0x31, 0x97, 0x92, 0x8C, 0x52, 0x1B, 0x52, 0x91, 0x53,
                   0x95, 0x90, 0x8F, 0xAB, 0x82, 0xCC, 0x8C, 0x82, 0x94, 0x6A}));
  EXPECT_EQ(BytesOf(g_HelpLines[52]),
            (Bytes{0x1B, 0x4D, 0x48, 0x1B, 0x4D, 0x4A, 0x83, 0x82, 0x83, 0x66, 0x83,
                   0x8B, 0x89, 0xF1, 0x93, 0x5D, 0x81, 0x40, 0x1B, 0x4D, 0x47, 0x91,
                   0x49, 0x91, 0xF0, 0x81, 0x40, 0x1B, 0x4D, 0x41, 0x8C, 0x88, 0x92,
                   0xE8, 0x81, 0x40, 0x1B, 0x4D, 0x42, 0x96, 0xDF, 0x82, 0xE9}));
  // The local help page keeps its backslash.
  EXPECT_EQ(BytesOf(g_UiMessages[498]), (Bytes{0x68, 0x74, 0x6D, 0x6C, 0x5C, 0x69, 0x6E, 0x64, 0x65,
                                               0x78, 0x2E, 0x68, 0x74, 0x6D}));
  EXPECT_EQ(std::string(g_UiMessages[305]).find('\n'), 22u);
  EXPECT_STREQ(g_UiMessages[447], "     FREE MODE");
  EXPECT_EQ(std::strlen(g_UiMessages[450]), 14u);
  // Every entry, as the generator encoded it.
  EXPECT_EQ(Digest(g_UiMessages, kUiMessageCount), 0x9BA9487A33E7040Cu);
  EXPECT_EQ(Digest(g_HelpLines, kHelpLineCount), 0xDC840D2350BC6782u);
  EXPECT_EQ(Digest(g_SaveMessages, kSaveMessageCount), 0x790FC2C03EA49D9Au);
}

TEST(UiMessages, FaqAddressIsAWebAddressInBothForms) {
  const std::string plain = g_UiMessages[499];
  EXPECT_EQ(plain.rfind("http://", 0), 0u);
  // The display form: each character full width (two bytes), the same count.
  EXPECT_EQ(std::strlen(g_UiMessages[500]), 2 * plain.size());
}

// Each double-byte code of every entry, with where it stands.
template <typename Visit>
void ForEachDoubleByteCode(const char* const* table, int count, Visit visit) {
  for (int i = 0; i < count; ++i) {
    if (!table[i]) continue;
    const auto* p = reinterpret_cast<const std::uint8_t*>(table[i]);
    while (*p) {
      const std::uint8_t b = *p;
      if (b == 0x1B && p[1]) {
        p += 2;
      } else if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && p[1]) {
        visit(i, std::uint32_t{b} << 8 | p[1]);
        p += 2;
      } else {
        ++p;
      }
    }
  }
}

TEST(UiMessages, EveryKanjiHasAGlyph) {
  int kanji = 0;
  auto check = [&](const char* name) {
    return [&kanji, name](int i, std::uint32_t code) {
      if (code < 0x889F) return;  // kana and symbols: the font holds only those it lists
      ++kanji;
      const int glyph = LookupGlyphIndex(code);
      ASSERT_LT(glyph, kGlyphCodeCount) << name << " " << i;
      EXPECT_EQ(GlyphCodeTable[glyph], code) << name << " " << i << " code " << std::hex << code;
    };
  };
  ForEachDoubleByteCode(g_UiMessages, kUiMessageCount, check("g_UiMessages"));
  ForEachDoubleByteCode(g_HelpLines, kHelpLineCount, check("g_HelpLines"));
  ForEachDoubleByteCode(g_SaveMessages, kSaveMessageCount, check("g_SaveMessages"));
  EXPECT_GT(kanji, 1000);
}

}  // namespace
