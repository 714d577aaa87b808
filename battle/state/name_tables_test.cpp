// The built-in name texts as the game draws them: every character of the item names and
// effects, the rank titles and the officer titles has a glyph of the font of its own.
#include "battle/state/name_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/kit/text_renderer.h"

namespace {

// The double-byte characters of `text` that draw the blank in place of their own glyph.
std::string Unshown(const char* text) {
  std::string missing;
  for (const char* p = text; p && p[0] && p[1]; p += 2) {
    const std::uint32_t code = std::uint32_t{std::uint8_t(p[0])} << 8 | std::uint8_t(p[1]);
    const int glyph = LookupGlyphIndex(code);
    if (glyph >= kGlyphCodeCount || GlyphCodeTable[glyph] != code) missing += std::string(p, 2);
  }
  return missing;
}

TEST(NameTables, EveryCharacterOfTheBuiltInNamesHasItsGlyph) {
  InitNameTables();
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(Unshown(GetItemName(i)), "") << "item " << i;
    EXPECT_EQ(Unshown(GetItemEffectText(i)), "") << "item effect " << i;
  }
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Unshown(GetRankTitle(i)), "") << "rank " << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Unshown(GetGuardRankTitle(i)), "") << "guard rank " << i;
  for (int i = 0; i < kOfficerTitleCount; ++i)
    EXPECT_EQ(Unshown(GetOfficerTitle(i)), "") << "officer title " << i;
  EXPECT_NE(std::string(GetItemName(1)), "");
  ShutdownNameTables();
}

}  // namespace
