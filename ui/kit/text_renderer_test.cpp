/*
 * Checks the text drawer mostly byte for byte. Draw runs a text into a guarded buffer and
 * remembers the box it started from; Expected then replays a hand-written list of glyphs through
 * the glyph writers from that same box, and the two packets must be equal. Such a comparison
 * proves only the layout, so the writers themselves are checked separately against the sprite and
 * quad builders of the draw core. The cursor, sizes and colours live in g_TextBox and survive a
 * call, as do the name cache and the font layout, so tests set the box again between cases and put
 * back what they changed.
 */
#include "ui/kit/text_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/state/name_tables.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record_accessors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The digit codes are consecutive and the table ascends, so digit n is glyph kDigitZero + n.
constexpr int kDigitZero = 37;  // glyph of 0x824F, after the 37 codes of row 0x81
// 37 + 10 digits = 47; the capitals follow one another from here.
constexpr int kCapitalA = 47;   // glyph of 0x8260
constexpr std::uint32_t kRgbaNeutral = 0x80808080;

// Copies rather than casts, because a byte buffer promises no alignment for a 32-bit read. The
// caller keeps `at` + 4 inside the buffer.
std::uint32_t Word32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Red goes in the lowest byte and alpha 0x80 in the highest: r 0x10, g 0x40, b 0x10 gives
// 0x80104010.
std::uint32_t Rgba(const TextColour& c) {
  return c.r | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0x80000000u;
}

// A glyph the test expects: index, cursor position and current colour when it was drawn.
struct Glyph {
  int glyph;
  std::int32_t x, y;
  std::int32_t colour = 0;
};

// The box of SetUp takes ten glyphs of 20 across (100 to 300) and starts at (100, 50); the
// positions written out in the tests follow from that.
class TextRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishAppView(nullptr);
    SetTextBox(20, 20, 100, 50, 0x1234, 200, 100);  // right 300, bottom 150
  }
  // Withdraws a view the test published, so its scale does not carry over into the next test.
  void TearDown() override { PublishAppView(nullptr); }

  // Draws into a buffer with a guard after `maxGlyphs` glyphs of the writer.
  int Draw(const char* text, int writer = kGlyphSprite, int maxGlyphs = 8, int pad = 0,
           int ascii = 0, int tint = 1, int scale = 0) {
    // A negative limit counts as zero glyphs. Converted to std::size_t unchecked, -4 would become
    // a huge size.
    const std::size_t size =
        kGlyphWriterBytes[writer] * static_cast<std::size_t>(maxGlyphs > 0 ? maxGlyphs : 0);
    // 0xEE marks bytes nobody wrote. The 64 bytes past the allowed glyphs are the guard, and they
    // also make packet[0] readable when the limit is zero.
    packet.assign(size + 64, 0xEE);
    // Copied before the call, because drawing moves the cursor and may change sizes and colours,
    // while Expected needs the box as it was.
    start = g_TextBox;
    const int n = DrawTextToPacket(packet.data(), writer, maxGlyphs, pad, text, scale, tint, ascii);
    for (std::size_t i = size; i < packet.size(); ++i) EXPECT_EQ(packet[i], 0xEE) << "overrun";
    return n;
  }
  // The packet the writer makes for these glyphs from the box the last Draw started with.
  Bytes Expected(const std::vector<Glyph>& glyphs, int writer = kGlyphSprite, int tint = 1,
                 int scale = 0) const {
    Bytes out(kGlyphWriterBytes[writer] * glyphs.size());
    // Indexed by GlyphWriterKind, so the order here must be that of the enum.
    GlyphWriter write[] = {BuildGlyphSpritePacket, BuildGlyphSpritePacketWithState,
                           BuildGlyphQuadPacket, BuildGlyphQuadPacketWithState,
                           BuildGlyphFadeQuadPacket};
    // Only cursor and colour change from glyph to glyph; width, line height and depth stay those
    // of the start. A text with size escapes therefore cannot be compared this way and has its
    // packet built by hand.
    TextBoxState box = start;
    void* p = out.data();
    for (const Glyph& g : glyphs) {
      box.cursorX = g.x;
      box.cursorY = g.y;
      box.currentColour = g.colour;
      // A writer returns the address after its glyph, which packs the glyphs end to end as the
      // drawer does.
      p = write[writer](p, g.glyph, &box, scale, tint);
    }
    return out;
  }
  Bytes Written(std::size_t glyphs, int writer = kGlyphSprite) const {
    return Bytes(packet.begin(), packet.begin() + kGlyphWriterBytes[writer] * glyphs);
  }

  Bytes packet;
  TextBoxState start{};
};

// ---- the glyph code table

TEST_F(TextRendererTest, GlyphTableHoldsItsRowsAndKanjiGroupsInOrder) {
  // Counts the codes by lead byte. The groups checked below add up to the whole table: 37 + 145 +
  // 85 + 22 + 2310 + 210 + 11 = 2820, so no code lies outside them.
  int rows[256] = {};
  int level1 = 0, level2 = 0, extension = 0;
  for (int i = 0; i < kGlyphCodeCount; ++i) {
    const std::uint32_t c = GlyphCodeTable[i];
    if (i) {
      // Strictly less, so a duplicate fails as well as a wrong order; the binary search further
      // down relies on it.
      EXPECT_LT(GlyphCodeTable[i - 1], c) << i;
    }
    ++rows[c >> 8];
    level1 += c >= 0x889F && c <= 0x9872;
    level2 += c >= 0x989F && c <= 0xEAA4;
    extension += c >= 0xFA40 && c <= 0xFBFC;
  }
  EXPECT_EQ(rows[0x81], 37);
  EXPECT_EQ(rows[0x82], 145);
  EXPECT_EQ(rows[0x83], 85);
  EXPECT_EQ(rows[0x87], 22);
  EXPECT_EQ(level1, 2310);
  EXPECT_EQ(level2, 210);
  EXPECT_EQ(extension, 11);
  EXPECT_EQ(GlyphCodeTable[0], 0x8140u);
  EXPECT_EQ(GlyphCodeTable[kGlyphCodeCount - 1], 0xFBBDu);
  EXPECT_EQ(GlyphCodeTable[kDigitZero], 0x824Fu);
  EXPECT_EQ(GlyphCodeTable[kCapitalA], 0x8260u);
  // 0x7F is not a valid trail byte in Shift-JIS, so row 0x83 has a gap between 0x837E and 0x8380.
  EXPECT_EQ(std::count(GlyphCodeTable, GlyphCodeTable + kGlyphCodeCount, 0x837Fu), 0);
}

TEST_F(TextRendererTest, LookupTakesFixedCodesFirstAndFallsBackOtherwise) {
  static constexpr std::uint32_t fixed[] = {0x817B, 0x817C, 0x8197, 0x8196, 0x815E,
                                            0x8147, 0x815F, 0x818F, 0x814F, 0x8151};
  // The glyph numbers jump from 2828 to 2830: no code leads to 2829.
  static constexpr int glyphs[] = {2820, 2821, 2822, 2823, 2824, 2825, 2826, 2827, 2828, 2830};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(LookupGlyphIndex(fixed[i]), glyphs[i]) << i;
  for (int i = 0; i < kGlyphCodeCount; i += 7) EXPECT_EQ(LookupGlyphIndex(GlyphCodeTable[i]), i);
  EXPECT_EQ(LookupGlyphIndex(0x8143), GetFallbackGlyphIndex());  // full-width comma
  EXPECT_EQ(LookupGlyphIndex(0), GetFallbackGlyphIndex());
  // Glyph 0 is code 0x8140, the full-width space, so a character the font lacks leaves a gap
  // instead of a wrong sign.
  EXPECT_EQ(GetFallbackGlyphIndex(), 0);
  // Every code answers as the search of the table would, and none gives glyph 2829.
  auto search = [](std::uint32_t code) {
    for (int i = 0; i < 10; ++i)
      if (fixed[i] == code) return glyphs[i];
    const std::uint32_t* end = GlyphCodeTable + kGlyphCodeCount;
    const std::uint32_t* at = std::lower_bound(GlyphCodeTable, end, code);
    // lower_bound gives the first code not below the one sought, and the end for codes above
    // 0xFBBD, so the end is tested before the entry is read.
    return at != end && *at == code ? static_cast<int>(at - GlyphCodeTable)
                                    : GetFallbackGlyphIndex();
  };
  for (std::uint32_t code = 0; code < 0x10000; ++code) {
    const int glyph = LookupGlyphIndex(code);
    ASSERT_EQ(glyph, search(code)) << std::hex << code;
    ASSERT_NE(glyph, 2829) << std::hex << code;
  }
  EXPECT_EQ(LookupGlyphIndex(0x18140), GetFallbackGlyphIndex());
}

TEST_F(TextRendererTest, GlyphCellsAndTexturesFollowTheAtlasLayout) {
  // A row of the atlas holds 102 glyphs: 52 in textures 0 and 1, then 50 in textures 2 and 3, even
  // glyphs in the first of each pair and odd ones in the second. Glyph 2830 is 27 x 102 + 76, so
  // row 27 gives y 540; 76 - 52 = 24 is cell 12, x 240, and even in the right half is texture 2.
  struct Case {
    int glyph;
    std::int32_t x, y;
    int texture;
  } cases[] = {{0, 0, 0, 0},    {1, 0, 0, 1},        {2, 20, 0, 0},
               {51, 500, 0, 1}, {52, 0, 0, 2},       {53, 0, 0, 3},
               {102, 0, 20, 0}, {2830, 240, 540, 2}, {2829, 220, 540, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    std::int32_t x = -1, y = -1;
    GetGlyphAtlasCell(c.glyph, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(GetGlyphTexture(c.glyph), c.texture);
    EXPECT_EQ(GetGlyphTextureWord(c.glyph),
              SetTex0ClutBase(MakeTextureWord(kFontTextureId, kTex0HighAlphaBit),
                              static_cast<std::uint32_t>(c.texture)));
  }
  // A glyph outside the font still names one of the four textures.
  for (int glyph : {-3, -1, kGlyphCount, 100000}) {
    EXPECT_GE(GetGlyphTexture(glyph), 0) << glyph;
    EXPECT_LE(GetGlyphTexture(glyph), 3) << glyph;
  }
}

// ---- laying text out

TEST_F(TextRendererTest, TextsBecomeGlyphsAtTheirCursorPositions) {
  const int fallback = GetFallbackGlyphIndex();
  // `count` is what the call returns and leaves out the padding, while `glyphs` lists everything
  // written, padding included. In the wrap case ten glyphs of 20 bring the cursor from 100 to 300,
  // the right edge: the tenth is still drawn at 280, and the eleventh goes to (100, 70).
  struct Case {
    const char* name;
    const char* text;
    int maxGlyphs, pad, ascii;
    int count;
    std::vector<Glyph> glyphs;
    std::int32_t cursorX, cursorY;
  } cases[] = {
      {"empty", "", 8, 0, 0, 0, {}, 100, 50},
      {"empty padded",
       "",
       3,
       1,
       0,
       0,
       {{fallback, 100, 50}, {fallback, 120, 50}, {fallback, 140, 50}},
       160,
       50},
      {"null padded", nullptr, 2, 1, 0, 0, {{fallback, 100, 50}, {fallback, 120, 50}}, 140, 50},
      {"padding after text",
       "7",
       3,
       1,
       0,
       1,
       {{kDigitZero + 7, 100, 50}, {fallback, 120, 50}, {fallback, 140, 50}},
       160,
       50},
      {"R takes no parameter", "\x1bR5", 8, 0, 0, 1, {{kDigitZero + 5, 100, 50}}, 120, 50},
      {"absent code advances",
       "\x81\x43"
       "1",
       8,
       0,
       0,
       2,
       {{fallback, 100, 50}, {kDigitZero + 1, 120, 50}},
       140,
       50},
      {"digits without ascii",
       "A1b2 ",
       8,
       0,
       0,
       2,
       {{kDigitZero + 1, 100, 50}, {kDigitZero + 2, 120, 50}},
       140,
       50},
      {"tilde with ascii", "~A", 8, 0, 1, 2, {{fallback, 100, 50}, {kCapitalA, 120, 50}}, 140, 50},
      {"fixed code", "\x81\x7b", 8, 0, 0, 1, {{2820, 100, 50}}, 120, 50},
      {"ascii plus is the fixed code", "+", 8, 0, 1, 1, {{2820, 100, 50}}, 120, 50},
      {"max glyphs stop",
       "12345",
       3,
       1,
       0,
       3,
       {{kDigitZero + 1, 100, 50}, {kDigitZero + 2, 120, 50}, {kDigitZero + 3, 140, 50}},
       160,
       50},
      {"wrap after the edge glyph",
       "12345678901",
       11,
       0,
       0,
       11,
       {{kDigitZero + 1, 100, 50},
        {kDigitZero + 2, 120, 50},
        {kDigitZero + 3, 140, 50},
        {kDigitZero + 4, 160, 50},
        {kDigitZero + 5, 180, 50},
        {kDigitZero + 6, 200, 50},
        {kDigitZero + 7, 220, 50},
        {kDigitZero + 8, 240, 50},
        {kDigitZero + 9, 260, 50},
        {kDigitZero + 0, 280, 50},
        {kDigitZero + 1, 100, 70}},
       120,
       70},
      {"newline",
       "1\n2",
       8,
       0,
       0,
       2,
       {{kDigitZero + 1, 100, 50}, {kDigitZero + 2, 100, 70}},
       120,
       70},
      {"unknown escape drops two bytes",
       "\x1bX5\x1bMA",
       8,
       0,
       0,
       1,
       {{kDigitZero + 5, 100, 50}},
       120,
       50},
      {"help icon letter with ascii", "\x1bMA", 8, 0, 1, 1, {{kCapitalA, 100, 50}}, 120, 50},
      {"control and half-width bytes skipped",
       "\x01\xb1\xfd"
       "3",
       8,
       0,
       1,
       1,
       {{kDigitZero + 3, 100, 50}},
       120,
       50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before moved the cursor, so each case starts from a fresh box.
    SetTextBox(20, 20, 100, 50, 0x1234, 200, 100);
    EXPECT_EQ(Draw(c.text, kGlyphSprite, c.maxGlyphs, c.pad, c.ascii), c.count);
    EXPECT_EQ(Written(c.glyphs.size()), Expected(c.glyphs));
    // The first byte of the next slot must be untouched. When the limit is used up there is no
    // such slot, and the guard checked in Draw takes over.
    if (c.glyphs.size() < static_cast<std::size_t>(c.maxGlyphs)) {  // nothing more was written
      EXPECT_EQ(packet[kGlyphWriterBytes[kGlyphSprite] * c.glyphs.size()], 0xEE);
    }
    EXPECT_EQ(g_TextBox.cursorX, c.cursorX);
    EXPECT_EQ(g_TextBox.cursorY, c.cursorY);
  }
}

TEST_F(TextRendererTest, SizeEscapesChangeTheBoxAndLaterGlyphs) {
  // W changes only the width and H only the height, while S sets both: S3 gives 2 x 3 = 6 twice.
  // The digit 0 stands for 20, so H0 leaves the height as it was.
  EXPECT_EQ(Draw("\x1bW5"
                 "1\x1bH0"
                 "2\x1bS3"
                 "3"),
            3);
  EXPECT_EQ(g_TextBox.glyphWidth, 6);
  EXPECT_EQ(g_TextBox.lineHeight, 6);
  // Glyph 1 is 10 x 20, glyph 2 10 x 20 (H0: 20), glyph 3 6 x 6.
  TextBoxState box = start;
  Bytes want(3 * 64);
  box.glyphWidth = 10;
  BuildGlyphSpritePacket(want.data(), kDigitZero + 1, &box, 0, 1);
  // A glyph advances by the width in force when it is drawn: 100 + 10 = 110, then 120, and after
  // the last glyph 120 + 6 = 126.
  box.cursorX = 110;
  box.lineHeight = 20;
  BuildGlyphSpritePacket(want.data() + 64, kDigitZero + 2, &box, 0, 1);
  box.cursorX = 120;
  box.glyphWidth = box.lineHeight = 6;
  BuildGlyphSpritePacket(want.data() + 128, kDigitZero + 3, &box, 0, 1);
  EXPECT_EQ(Written(3), want);
  EXPECT_EQ(g_TextBox.cursorX, 126);

  // These texts draw nothing; they show that an escape alone changes the box, and that W and H
  // leave the other size at 20.
  const struct {
    const char* text;
    std::int32_t width, height;
  } sizes[] = {{"\x1bS0", 20, 20}, {"\x1bW9", 18, 20}, {"\x1bH1", 20, 2}, {"\x1bS5", 10, 10}};
  for (const auto& s : sizes) {
    SetTextBox(20, 20, 0, 0, 0, 640, 448);
    Draw(s.text);
    // The + 1 skips the ESC byte, which would garble the failure message.
    EXPECT_EQ(g_TextBox.glyphWidth, s.width) << s.text + 1;
    EXPECT_EQ(g_TextBox.lineHeight, s.height) << s.text + 1;
  }
}

TEST_F(TextRendererTest, ColourEscapesSelectAndRestoreTheColour) {
  SetTextColor(1);
  // The literals are split because a hex escape in C++ takes in every hex digit that follows: "C3"
  // directly after \x1b would become part of the escape.
  EXPECT_EQ(Draw("\x1b"
                 "C3"
                 "1\x1bR"
                 "2\x1b"
                 "C8"
                 "3"),
            3);
  // After R the second glyph has the base colour 1 set by SetTextColor, because an escape C
  // changes only the current colour.
  EXPECT_EQ(Written(3), Expected({{kDigitZero + 1, 100, 50, 3},
                                  {kDigitZero + 2, 120, 50, 1},
                                  {kDigitZero + 3, 140, 50, 8}}));
  EXPECT_EQ(Word32(packet, 24), Rgba(TextPaletteB[3]));
  EXPECT_EQ(Word32(packet, 64 + 24), Rgba(TextPaletteB[1]));
  EXPECT_EQ(g_TextBox.currentColour, 8);
  EXPECT_EQ(g_TextBox.baseColour, 1);
  // A second call continues where the first left off.
  EXPECT_EQ(Draw("4"), 1);
  // Three glyphs of 20 left the cursor at 160 and the last escape left colour 8; neither is reset
  // between calls.
  EXPECT_EQ(Written(1), Expected({{kDigitZero + 4, 160, 50, 8}}));
}

// ---- the writers

TEST_F(TextRendererTest, WritersWriteTheirSizesAndPaletteColours) {
  // A box of the test's own: the writers work from the record they are given, not from g_TextBox.
  TextBoxState box{};
  InitTextBoxRecord(&box, 20, 20, 64, 32, 0x100, 200, 100);
  EXPECT_EQ(box.right, 264);
  EXPECT_EQ(box.bottom, 132);
  EXPECT_EQ(box.cursorX, 64);
  box.currentColour = 1;
  // An odd glyph of the right half, so the texture word must carry a variant other than 0 while
  // the cell offsets stay zero.
  const int glyph = 53;  // texture 3, cell (0, 0)
  const std::uint64_t word = GetGlyphTextureWord(glyph);
  const auto low = GetTextureWordLow(word), high = GetTextureWordHigh(word);
  auto colourAt = [](const Bytes& b, std::size_t at) { return Word32(b, at); };

  // Both buffers start with the same filler, so comparing them whole also shows that nothing was
  // written behind the primitive.
  Bytes out(256, 0xEE), ref(256, 0xEE);
  // 0: a sprite, as InitSpriteRect makes it; palette B with tint, neutral without.
  EXPECT_EQ(BuildGlyphSpritePacket(out.data(), glyph, &box, 0, 1), out.data() + 64);
  InitSpriteRect(ref.data(), low, high, 64, 32, 0x100, 20, 20, 0, 0, 20, 20, 520, 560, false);
  EXPECT_EQ(colourAt(out, 24), Rgba(TextPaletteB[1]));
  // The builder knows no palette. The colour has just been checked, so it is copied across and the
  // comparison covers the other bytes.
  std::memcpy(&ref[24], &out[24], 4);
  EXPECT_EQ(out, ref);
  BuildGlyphSpritePacket(out.data(), glyph, &box, 0, 0);
  EXPECT_EQ(colourAt(out, 24), kRgbaNeutral);

  // 1: state packet (alpha blend, linear filter), sprite tag, sprite.
  EXPECT_EQ(BuildGlyphSpritePacketWithState(out.data(), glyph, &box, 0, 1), out.data() + 144);
  BuildTexturedSpritePacket(ref.data(), low, high, 64, 32, 0x100, 20, 20, 0, 0, 20, 20, kBlendAlpha,
                            1, 520, 560, false, true);
  EXPECT_EQ(colourAt(out, 80 + 24), Rgba(TextPaletteB[1]));
  std::memcpy(&ref[80 + 24], &out[80 + 24], 4);
  EXPECT_EQ(out, ref);

  // 2: a quad whose lower corners take palette A; tint does not matter.
  for (int tint : {0, 1}) {
    EXPECT_EQ(BuildGlyphQuadPacket(out.data(), glyph, &box, 0, tint), out.data() + 128);
    EXPECT_EQ(colourAt(out, 24), kRgbaNeutral);
    EXPECT_EQ(colourAt(out, 48), kRgbaNeutral);
    EXPECT_EQ(colourAt(out, 72), Rgba(TextPaletteA[1]));
    EXPECT_EQ(colourAt(out, 96), Rgba(TextPaletteA[1]));
  }
  // The reference quad is neutral at all four corners; only the two lower ones, at offsets 72 and
  // 96, are taken over from the drawn quad.
  InitQuadRect(ref.data(), low, high, 64, 32, 0x100, 20, 20, 0, 0, 20, 20, 520, 560, false);
  std::memcpy(&ref[72], &out[72], 4);
  std::memcpy(&ref[96], &out[96], 4);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 128), Bytes(ref.begin(), ref.begin() + 128));

  // 3: state packet, quad tag, quad as writer 2.
  EXPECT_EQ(BuildGlyphQuadPacketWithState(out.data(), glyph, &box, 1, 0), out.data() + 208);
  BuildTexturedQuadPacket(ref.data(), low, high, 64, 32, 0x100, 20, 20, 0, 0, 20, 20, kBlendAlpha,
                          1, 520, 560, true);
  EXPECT_EQ(colourAt(out, 80 + 72), Rgba(TextPaletteA[1]));
  std::memcpy(&ref[80 + 72], &out[80 + 72], 4);
  std::memcpy(&ref[80 + 96], &out[80 + 96], 4);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 208), Bytes(ref.begin(), ref.begin() + 208));

  // 4: upper corners black, lower corners palette B.
  EXPECT_EQ(BuildGlyphFadeQuadPacket(out.data(), glyph, &box, 0, 0), out.data() + 128);
  // Black with alpha 0x80, not transparent: the gouraud shading runs from black at the top to the
  // text colour at the bottom. Tint is 0 here, and the palette colour is used all the same.
  EXPECT_EQ(colourAt(out, 24), 0x80000000u);
  EXPECT_EQ(colourAt(out, 48), 0x80000000u);
  EXPECT_EQ(colourAt(out, 72), Rgba(TextPaletteB[1]));
  EXPECT_EQ(colourAt(out, 96), Rgba(TextPaletteB[1]));

  // The palettes themselves.
  EXPECT_EQ(Rgba(TextPaletteA[0]), 0x80808080u);
  EXPECT_EQ(Rgba(TextPaletteA[4]), 0x80206060u);
  EXPECT_EQ(Rgba(TextPaletteB[2]), 0x80104010u);
  EXPECT_EQ(Rgba(TextPaletteB[8]), 0x80808080u);
}

TEST_F(TextRendererTest, EveryWriterLaysOutTheSameGlyphsAndScales) {
  AppView view;
  // Different factors for x and y, so that swapped axes would show.
  view.scale2dX = 2.0f;
  view.scale2dY = 1.5f;
  PublishAppView(&view);
  for (int writer = 0; writer < kGlyphWriterCount; ++writer) {
    SCOPED_TRACE(writer);
    SetTextBox(20, 20, 100, 50, 0x1234, 200, 100);
    SetTextColor(5);
    EXPECT_EQ(Draw("\x82\xa0"
                   "9",
                   writer, 2, 0, 0, 1, 1),
              2);
    // The expected glyphs go through the same scaling, so this equality alone would not reveal a
    // wrong factor; the absolute corner after the loop does.
    EXPECT_EQ(Written(2, writer),
              Expected({{LookupGlyphIndex(0x82A0), 100, 50, 5}, {kDigitZero + 9, 120, 50, 5}},
                       writer, 1, 1));
  }
  // Scaled corners: x 100 -> 200, y 50 -> 75.
  EXPECT_EQ(Word32(packet, 40), 200u | 75u << 16);
  packet.assign(64, 0xEE);
  // Padding is asked for too, and an unknown writer must not write that either.
  EXPECT_EQ(DrawTextToPacket(packet.data(), kGlyphWriterCount, 1, 1, "1", 0, 0, 0), 0);
  EXPECT_EQ(packet[0], 0xEE);  // no such writer: nothing written
}

// A primitive built for one glyph and retargeted must equal one built for the other from the
// start, which covers both what has to change and what has to stay.
TEST_F(TextRendererTest, RetargetRewritesOnlyTheGlyph) {
  TextBoxState box{};
  InitTextBoxRecord(&box, 16, 24, 30, 40, 7, 100, 100);
  box.currentColour = 2;
  struct Kind {
    int writer;
    void (*retarget)(void*, int);
  } kinds[] = {{kGlyphSprite, RetargetGlyphSprite},
               {kGlyphSpriteWithState, RetargetGlyphSpritePacket},
               {kGlyphQuad, RetargetGlyphQuad},
               {kGlyphQuadWithState, RetargetGlyphQuadPacket}};
  GlyphWriter write[] = {BuildGlyphSpritePacket, BuildGlyphSpritePacketWithState,
                         BuildGlyphQuadPacket, BuildGlyphQuadPacketWithState};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.writer);
    // 208 bytes is the largest of the four packets; the zeros behind a shorter one are compared
    // along with it.
    Bytes a(208), b(208);
    write[k.writer](a.data(), kDigitZero + 1, &box, 0, 1);
    // Glyph 38 lies in texture 0 and glyph 2830 in texture 2 at another cell, so the texture word
    // as well as the coordinates must be rewritten.
    write[k.writer](b.data(), 2830, &box, 0, 1);
    // Without a difference beforehand the comparison after the retarget would prove nothing.
    ASSERT_NE(a, b);
    k.retarget(a.data(), 2830);
    EXPECT_EQ(a, b);
  }
}

// ---- paging and measures

TEST_F(TextRendererTest, LineLimitKeepsSizeEscapesAndCountsEveryEscape) {
  SetTextBox(20, 20, 0, 0, 0, 100, 60);  // limit y 40
  const std::string digits(40, '1');
  // ESC W 5 (one advance, width 10 from then on), then 29 digits take the cursor to y 60.
  EXPECT_EQ(FindTextLineLimit(("\x1bW5" + digits).c_str(), 0), 3 + 29);
  EXPECT_EQ(g_TextBox.glyphWidth, 10);
  EXPECT_EQ(g_TextBox.cursorX, 0);  // the cursor does not move
  // The width of 10 stays in the box after the call, so the box is set again before the next
  // count.
  SetTextBox(20, 20, 0, 0, 0, 100, 60);
  // Five characters of 20 fill a line, and the third wrap takes y from 40 to 60: 3 x 5 = 15 bytes.
  EXPECT_EQ(FindTextLineLimit(digits.c_str(), 0), 15);
  // ESC C counts as a character and takes two bytes, its digit is another character.
  SetTextBox(20, 20, 0, 0, 0, 100, 60);
  // Again 15 characters reach the limit, but the escape is one character of two bytes, which makes
  // 16 bytes.
  EXPECT_EQ(FindTextLineLimit(("\x1b"
                               "C1" +
                               digits)
                                  .c_str(),
                              0),
            2 + 1 + 13);
  // Newlines and a text that ends first.
  EXPECT_EQ(FindTextLineLimit("1\n2\n3\n4", 0), 6);
  EXPECT_EQ(FindTextLineLimit("1\n2", 0), 0);
  EXPECT_EQ(FindTextLineLimit(nullptr, 0), 0);
  // ASCII letters advance only with ascii.
  EXPECT_EQ(FindTextLineLimit("abcdefghijklmnop", 0), 0);
  EXPECT_EQ(FindTextLineLimit("abcdefghijklmnop", 1), 15);
}

TEST_F(TextRendererTest, MeasuresSkipEscapesAndLeaveTheBox) {
  SetTextBox(20, 10, 0, 0, 0, 100, 100);
  const TextBoxState before = g_TextBox;
  // ESC is skipped, "W" is not drawn without ascii, "5" and the rest are characters.
  EXPECT_EQ(MeasureTextLineWidth("\x1bW5"
                                 "12",
                                 0),
            60);
  EXPECT_EQ(MeasureTextLineWidth("\x1bW5"
                                 "12",
                                 1),
            80);
  EXPECT_EQ(MeasureTextLineWidth("12\n345", 0), 40);
  EXPECT_EQ(MeasureTextLineWidth("1234567", 0), 100);  // stops at the advance that reaches 100
  EXPECT_EQ(MeasureTextLineWidth("\x82\xa0\x82\xa2", 0), 40);
  EXPECT_EQ(MeasureTextHeight("12\n345", 0), 10);
  // Five characters fill a line, so the wraps come after the 5th and the 10th: 2 x 10 = 20. The
  // last, unfinished line adds nothing.
  EXPECT_EQ(MeasureTextHeight("1234567890123", 0), 20);  // wraps twice
  EXPECT_EQ(MeasureTextHeight("\x1bS9", 0), 0);
  EXPECT_EQ(MeasureTextHeight(nullptr, 0), 0);
  EXPECT_EQ(MeasureTextLineWidth(nullptr, 0), 0);
  // The record is eleven 32-bit fields in 44 bytes, without padding, so comparing raw bytes is
  // exact.
  EXPECT_EQ(std::memcmp(&before, &g_TextBox, sizeof before), 0);
}

// ---- mends: what outside texts cannot do

TEST_F(TextRendererTest, ColourDigitOutsideThePaletteKeepsTheColour) {
  SetTextColor(2);
  // The three parameters lie just above the palette (9), just below the digit 0 (the slash), and
  // at 0xFF, which is negative where char is signed. Each is consumed with its escape, so the 9 is
  // not drawn and three glyphs remain.
  EXPECT_EQ(Draw("\x1b"
                 "C9"
                 "1\x1b"
                 "C/"
                 "2\x1b"
                 "C\xff"
                 "3"),
            3);
  EXPECT_EQ(g_TextBox.currentColour, 2);
  EXPECT_EQ(Written(3), Expected({{kDigitZero + 1, 100, 50, 2},
                                  {kDigitZero + 2, 120, 50, 2},
                                  {kDigitZero + 3, 140, 50, 2}}));
}

TEST_F(TextRendererTest, AParameterOrTrailThatWouldBeTheZeroEndsTheText) {
  // Each buffer holds more characters after its terminating zero: none may be read.
  // Paging counts ESC "C" as a two-byte character: it ends on the zero after it.
  const struct {
    const char* name;
    // The characters behind the first zero lie inside the buffer, so reading too far shows up as
    // extra glyphs instead of undefined behaviour.
    std::vector<char> bytes;
    // The 1 moves the cursor to y 20, which still fits; one more character goes to 40 and stops
    // the walk. Only ESC C counts as that character, giving 1 + 2 = 3 bytes. In the other cases
    // the text ends first, and the result is 0.
    int pageBytes;
  } cases[] = {{"escape", {'1', '\x1b', 0, '2', '3', 0}, 0},
               {"colour", {'1', '\x1b', 'C', 0, '2', '3', 0}, 3},
               {"width", {'1', '\x1b', 'W', 0, '2', '3', 0}, 0},
               {"both", {'1', '\x1b', 'S', 0, '2', '3', 0}, 0},
               {"lead byte", {'1', '\x82', 0, '2', '3', 0}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetTextBox(20, 20, 0, 0, 0, 40, 200);
    EXPECT_EQ(Draw(c.bytes.data()), 1);
    EXPECT_EQ(g_TextBox.glyphWidth, 20);
    EXPECT_EQ(packet[64], 0xEE);
    // Paging stops there too: "2" would go below the limit.
    SetTextBox(20, 20, 0, 0, 0, 20, 40);  // one glyph per line; limit y 20
    EXPECT_EQ(FindTextLineLimit(c.bytes.data(), 1), c.pageBytes);
  }
  // The measures stop at a lead byte without its trail ("2" and "3" would wrap the line).
  const char lead[] = {'1', '\x82', 0, '2', '3', 0};
  SetTextBox(20, 20, 0, 0, 0, 40, 200);
  EXPECT_EQ(MeasureTextLineWidth(lead, 1), 20);
  EXPECT_EQ(MeasureTextHeight(lead, 1), 0);
}

TEST_F(TextRendererTest, NoGlyphIsWrittenBeyondTheLimit) {
  EXPECT_EQ(Draw("123", kGlyphQuadWithState, 0, 1), 0);
  EXPECT_EQ(packet[0], 0xEE);
  EXPECT_EQ(Draw("123", kGlyphQuad, -4, 1), 0);
  EXPECT_EQ(packet[0], 0xEE);
  // Neither call moves the cursor: characters that may not be written do not advance it, and
  // neither does padding.
  EXPECT_EQ(g_TextBox.cursorX, 100);
}

// ---- names

TEST_F(TextRendererTest, NameCacheKeepsTheCountAndFiveGlyphs) {
  // Names count from 0, so the five x rows put the long name at id 5.
  ASSERT_TRUE(LoadGameTablesFromText(
      reinterpret_cast<const char*>(u8"[officer_names]\nx\nx\nx\nx\nx\nＡＢＣＤＥＦＧ\n")));
  InitNameTables();
  // Kept as a copy so that the name can be put back at the end of the test.
  const std::string member = GetBodyguardMemberName(0, 4);
  SetBodyguardMemberName(0, 4, "１２");
  CacheNameGlyphs(5);
  CacheNameGlyphs(360);
  // The count is that of the whole name, 14 bytes / 2 = 7, although only five glyphs are kept. A
  // caller that loops up to the count gets the fallback glyph from the sixth on.
  EXPECT_EQ(GetNameGlyphCount(5), 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetNameGlyph(5, i), kCapitalA + i);
  EXPECT_EQ(GetNameGlyphCount(360), 2);
  EXPECT_EQ(GetNameGlyph(360, 1), kDigitZero + 2);
  EXPECT_EQ(GetNameGlyph(360, 2), GetFallbackGlyphIndex());
  // Beyond the five glyphs kept and outside the ids: the fallback glyph, count 0.
  EXPECT_EQ(GetNameGlyph(5, 5), GetFallbackGlyphIndex());
  EXPECT_EQ(GetNameGlyph(5, -1), GetFallbackGlyphIndex());
  EXPECT_EQ(GetNameGlyph(388, 0), GetFallbackGlyphIndex());
  EXPECT_EQ(GetNameGlyph(-1, 0), GetFallbackGlyphIndex());
  EXPECT_EQ(GetNameGlyphCount(388), 0);
  EXPECT_EQ(GetNameGlyphCount(-1), 0);

  // A refresh recaches only the side it is asked for.
  ASSERT_TRUE(LoadGameTablesFromText(
      reinterpret_cast<const char*>(u8"[officer_names]\nx\nx\nx\nx\nx\n１\n")));
  InitNameTables();
  SetBodyguardMemberName(0, 4, "");
  RefreshNameGlyphCache(0, 1);
  // The name behind id 5 is already a single character here; the old 7 shows that the cache
  // follows the source only when asked.
  EXPECT_EQ(GetNameGlyphCount(5), 7);
  EXPECT_EQ(GetNameGlyphCount(360), 0);
  RefreshNameGlyphCache(1, 0);
  EXPECT_EQ(GetNameGlyphCount(5), 1);
  EXPECT_EQ(GetNameGlyph(5, 0), kDigitZero + 1);
  LoadGameTablesFromText("");
  ShutdownNameTables();
  SetBodyguardMemberName(0, 4, member.c_str());
  // Comes after the tables are emptied, so that id 5 no longer holds a name of this test.
  CacheNameGlyphs(5);
}

// ---- the font textures

class FontTextures : public texture_testing::TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    savedRoot = GetMediaRoot();
    SetMediaRoot(folder.path());
    log = std::tmpfile();
    SetMediaLogFile(log);
    // 2216 + 4 = 2220 entries, just enough for the high-quality group at the end.
    std::vector<std::string> names(2220, "none.bin");
    // The position in this list is the variant: the two a images become textures 0 and 1, the two
    // b images 2 and 3.
    const char* files[] = {"font00a.png", "font01a.png", "font00b.png", "font01b.png"};
    for (int k = 0; k < 4; ++k) {
      names[k] = std::string("data/common/Japanese/low/") + files[k];
      names[2216 + k] = std::string("data/common/Japanese/high/") + files[k];
      // Each image has a colour of its own, 0x10 + k for low quality and 0x20 + k for high, so one
      // texel tells which file a texture came from.
      Write("media/data/common/japanese/low/" + std::string(files[k]), 0xFF000010u + k);
      Write("media/data/common/japanese/high/" + std::string(files[k]), 0xFF000020u + k);
    }
    SetMediaFileTable(names);
    // Runs after the files are written and the table is set, since it works from both.
    InitMediaFileSizes();
    // Taken last, so that whatever the set-up itself allocates is not mistaken for a leaked file
    // buffer.
    heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  }
  void TearDown() override {
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree);  // file buffers freed
    PublishAppView(nullptr);
    SetMediaFileTable({});
    // Needs the view withdrawn and the table emptied first. Otherwise the 32-texel cells of high
    // quality would stay in force for later tests.
    LoadFontTextures();  // back to the low-quality layout, without textures
    SetMediaLogFile(nullptr);
    std::fclose(log);
    SetMediaRoot(savedRoot);
    TextureTest::TearDown();
  }
  std::string savedRoot;
  void Write(const std::string& rel, std::uint32_t argb) {
    const std::filesystem::path p = std::filesystem::path(folder.path()) / rel;
    std::filesystem::create_directories(p.parent_path());
    const Bytes png = texture_testing::Png(2, 2, argb);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  platform::testing::TempFolder folder;
  std::FILE* log = nullptr;
  std::uint64_t heapFree = 0;
};

TEST_F(FontTextures, FourImagesBecomeTheVariantsOfTheFontId) {
  InitFontGlyphs();
  // The four images share one slot as its variants, and the second load below replaces them
  // without taking another.
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), 1u);
  for (std::uint32_t k = 0; k < 4; ++k) {
    IDirect3DTexture9* t = g_TextureRegistry.Find(kFontTextureId, k);
    ASSERT_NE(t, nullptr) << k;
    EXPECT_EQ(texture_testing::Texel(t, 0, 0), 0xFF000010u + k);
  }
  EXPECT_EQ(GetFallbackGlyphIndex(), 0);
  // Glyph 53 (odd, right half) is in texture 3, glyph 52 in texture 2.
  EXPECT_EQ(TextureWordVariant(GetTextureWordHigh(GetGlyphTextureWord(53))), 3u);
  EXPECT_EQ(TextureWordVariant(GetTextureWordHigh(GetGlyphTextureWord(52))), 2u);

  // High asset quality: the other four files and 32-texel cells in 832 x 896.
  AppView view;
  view.assetQuality = 1;
  PublishAppView(&view);
  InitFontGlyphs();
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), 1u);
  EXPECT_EQ(texture_testing::Texel(g_TextureRegistry.Find(kFontTextureId, 2), 0, 0), 0xFF000022u);
  std::int32_t x = 0, y = 0;
  GetGlyphAtlasCell(2830, &x, &y);
  // The same cell as in low quality with 32 texels for 20: column 12 x 32 = 384, row 27 x 32 =
  // 864.
  EXPECT_EQ(x, 384);
  EXPECT_EQ(y, 864);
  SetTextBox(20, 20, 0, 0, 0, 640, 448);
  Bytes sprite(64);
  BuildGlyphSpritePacket(sprite.data(), 2830, &g_TextBox, 0, 0);
  float u0;
  std::memcpy(&u0, &sprite[32], 4);
  // The half texel puts the coordinate on the centre of the cell's first texel, and the division
  // by the texture width of 832 brings it into 0..1.
  EXPECT_FLOAT_EQ(u0, (384 + 0.5f) / 832);
}

TEST_F(FontTextures, AMissingImageLeavesItsTextureEmpty) {
  std::filesystem::remove(std::filesystem::path(folder.path()) /
                          "media/data/common/japanese/low/font01a.png");
  InitMediaFileSizes();
  // Measured again after the sizes are reread, so that TearDown compares against the heap as it
  // was just before the load.
  heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  InitFontGlyphs();
  EXPECT_NE(g_TextureRegistry.Find(kFontTextureId, 0), nullptr);
  // The failed image costs only its own variant; the ones after it are still loaded and keep their
  // numbers.
  EXPECT_EQ(g_TextureRegistry.Find(kFontTextureId, 1), nullptr);
  EXPECT_NE(g_TextureRegistry.Find(kFontTextureId, 3), nullptr);
}

}  // namespace
