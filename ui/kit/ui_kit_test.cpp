/*
 * Exercises the kit by reading back the packet memory it writes: corners, colours, texture
 * coordinates and the texture word's variant. A frame, bar or icon test takes a guarded block,
 * runs a builder on it, then the matching positioner, in that order because the positioner moves
 * and tints primitives the builder wrote. Expected rectangles equal the design coordinates while
 * the view's 2D scale is 1; some tests raise it to see which calls obey it. The text drawers run
 * on a bare block, and the mode label is read from both parity blocks and from the list.
 */
#include "ui/kit/ui_kit.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/kit/ui_test_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace ui_testing {
namespace {

class UiKitTest : public UiTest {
 protected:
  // Sixteen bytes of 0xEE follow the requested size as a guard. A later call may move the storage,
  // so a pointer from an earlier one must not be used again; Quad and Sprite read the latest
  // block.
  std::uint8_t* Block(std::size_t bytes) {
    block.assign(bytes + 16, 0xEE);
    return block.data();
  }
  void ExpectNoOverrun(std::size_t bytes) const {
    for (std::size_t i = bytes; i < block.size(); ++i) ASSERT_EQ(block[i], 0xEE) << i;
  }
  // Packets lie back to back: quad 2 starts at byte 416, and Primitive skips 80 bytes there to
  // reach the 128 of the quad itself.
  const std::uint8_t* Quad(int k) const { return Primitive(block.data() + 208 * k); }
  const std::uint8_t* Sprite(int k) const { return Primitive(block.data() + 144 * k); }
  // Texel u, v of a primitive's first texture coordinate in an image of w x h.
  static void TexelOf(const std::uint8_t* primitive, int w, int h, int* u, int* v) {
    *u = static_cast<int>(FloatAt(primitive + 32) * static_cast<float>(w) - 0.5f + 0.01f);
    *v = static_cast<int>(FloatAt(primitive + 36) * static_cast<float>(h) - 0.5f + 0.01f);
  }

  std::vector<std::uint8_t> block;
};

TEST_F(UiKitTest, NineSliceFramePlacesColoursAndFadesItsPieces) {
  std::uint8_t* b = Block(kCursorFrameBytes);
  BuildCursorFrame(b);
  ExpectNoOverrun(kCursorFrameBytes);
  EXPECT_EQ(WordVariant(PrimitiveWord(Quad(0))), 2u);
  // The builder alone already fades the ends. Even corners are the left ones and odd corners the
  // right ones, so piece 3 is clear on its left and piece 5 on its right.
  EXPECT_EQ(QuadColour(Quad(3), 0)[3], 0);
  EXPECT_EQ(QuadColour(Quad(3), 1)[3], 0x80);
  EXPECT_EQ(QuadColour(Quad(5), 3)[3], 0);

  // Columns: 100 - 16 = 84, 100 + 200 = 300, 300 + 8 = 308. The strips start at 50 - 3 = 47 and 80
  // - 1 = 79, so each overlaps the body by one pixel row.
  BuildNineSliceFrameColored(b, 100, 50, 0x77, 200, 30, 16, 8, 10, 20, 30, 40);
  const Rect expected[9] = {{84, 50, 100, 80}, {100, 50, 300, 80}, {300, 50, 308, 80},
                            {84, 47, 100, 51}, {100, 47, 300, 51}, {300, 47, 308, 51},
                            {84, 79, 100, 83}, {100, 79, 300, 83}, {300, 79, 308, 83}};
  // Body pieces sample (24, 0, 8 x 7), strip ends (0, 0, 8 x 4), strip middles (8, 0, 16 x 4).
  const int texelU[9] = {24, 24, 24, 0, 8, 0, 0, 8, 0};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(QuadRect(Quad(k)), expected[k]) << k;
    int u = 0, v = 0;
    TexelOf(Quad(k), 32, 8, &u, &v);
    EXPECT_EQ(u, texelU[k]) << k;
    EXPECT_EQ(v, 0) << k;
    for (int corner = 0; corner < 4; ++corner) {
      const std::uint8_t* c = QuadColour(Quad(k), corner);
      EXPECT_EQ(c[0], 10);
      EXPECT_EQ(c[2], 30);
      const bool outer = (k % 3 == 0 && corner % 2 == 0) || (k % 3 == 2 && corner % 2 == 1);
      EXPECT_EQ(c[3], outer ? 0 : 40) << k << " " << corner;
    }
  }
  EXPECT_FLOAT_EQ(FloatAt(Quad(4) + 32 + 24), 23.5f / 32);  // the strip middle is 16 wide
  // Only the horizontal scale doubles, so x 100 and 300 become 200 and 600 while y keeps 50 and
  // 80.
  view.scale2dX = 2.0f;
  BuildNineSliceFrame(b, 100, 50, 0x77, 200, 30, 16, 8);
  EXPECT_EQ(QuadRect(Quad(1)), (Rect{200, 50, 600, 80}));
  EXPECT_EQ(QuadColour(Quad(1), 0)[0], 128);
}

TEST_F(UiKitTest, BarsAndTabsTakeTheirColumnsAndAlphas) {
  std::uint8_t* b = Block(kCursorBarBytes);
  BuildCursorBar(b);
  BuildThreeSliceBarColored(b, 100, 50, 0, 200, 8, 12, 1, 2, 3, 99);
  ExpectNoOverrun(kCursorBarBytes);
  EXPECT_EQ(QuadRect(Quad(0)), (Rect{92, 48, 100, 52}));
  EXPECT_EQ(QuadRect(Quad(1)), (Rect{100, 48, 300, 52}));
  EXPECT_EQ(QuadRect(Quad(2)), (Rect{300, 48, 312, 52}));
  EXPECT_FLOAT_EQ(FloatAt(Quad(1) + 32 + 24), 22.5f / 32);  // the middle is 15 wide
  EXPECT_EQ(QuadColour(Quad(0), 0)[3], 0);
  EXPECT_EQ(QuadColour(Quad(0), 1)[3], 99);
  EXPECT_EQ(QuadColour(Quad(2), 1)[3], 0);
  BuildThreeSliceBar(b, 100, 50, 0, 200, 8, 12);
  EXPECT_EQ(QuadColour(Quad(1), 3)[3], 128);

  for (int variant : {0, 1}) {
    b = Block(kArrowBarBytes);
    BuildArrowBar(b, variant);
    view.scale2dX = view.scale2dY = 2.0f;
    // The scale is already 2 here, yet with the last argument 0 the left edge must stay at 100 - 4
    // = 96.
    SetThreeSliceTabRect(b, variant, 100, 50, 0, 60, 4, 4, 90, 0);
    ExpectNoOverrun(kArrowBarBytes);
    const int height = variant ? 28 : 40;
    EXPECT_EQ(QuadRect(Quad(0)), (Rect{96, 50, 100, 50 + height})) << "not scaled";
    EXPECT_EQ(QuadRect(Quad(2)), (Rect{160, 50, 164, 50 + height}));
    int u = 0, v = 0;
    TexelOf(Quad(1), 8, 40, &u, &v);
    EXPECT_EQ(u, variant ? 4 : 0);
    // Corner 3's v ends half a texel short of the piece: 39.5 / 40 for the tall one, 27.5 / 40 for
    // the short one.
    EXPECT_FLOAT_EQ(FloatAt(Quad(1) + 36 + 72), (height - 0.5f) / 40);
    EXPECT_EQ(QuadColour(Quad(0), 0)[3], 0);
    EXPECT_EQ(QuadColour(Quad(0), 1)[3], 90);
    EXPECT_EQ(QuadColour(Quad(1), 0)[3], 90);
    EXPECT_EQ(QuadColour(Quad(2), 3)[3], 0);
    SetThreeSliceTabRect(b, variant, 100, 50, 0, 60, 4, 4, 90, 1);
    EXPECT_EQ(QuadRect(Quad(1)), (Rect{200, 100, 320, 100 + 2 * height})) << "scaled";
    view.scale2dX = view.scale2dY = 1.0f;
  }
}

TEST_F(UiKitTest, SmallFrameHasEightPixelBordersOutside) {
  std::uint8_t* b = Block(kSmallFrameBytes);
  BuildSmallFrame(b);
  SetNineSliceFrameRect(b, 100, 50, 0, 60, 40, 77);
  ExpectNoOverrun(kSmallFrameBytes);
  EXPECT_EQ(SpriteRect(Sprite(0)), (Rect{92, 42, 100, 50}));
  EXPECT_EQ(SpriteRect(Sprite(4)), (Rect{100, 50, 160, 90}));
  EXPECT_EQ(SpriteRect(Sprite(8)), (Rect{160, 90, 168, 98}));
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(SpriteColour(Sprite(k))[3], 77);
    int u = 0, v = 0;
    TexelOf(Sprite(k), 24, 24, &u, &v);
    EXPECT_EQ(u, k % 3 * 8) << k;
    EXPECT_EQ(v, k / 3 * 8) << k;
  }
  EXPECT_EQ(WordVariant(PrimitiveWord(Sprite(0))), 59u);
}

TEST_F(UiKitTest, TintRunsFromBlueToYellowByPercent) {
  std::uint8_t* b = Block(kButtonIconBytes);
  BuildButtonIconSprite(b);
  const float u = FloatAt(Sprite(0) + 32);
  struct Case {
    int percent;
    std::uint8_t r, g, b;
  } cases[] = {{0, 50, 76, 128}, {100, 120, 124, 52}, {50, 85, 100, 90}, {1, 50, 76, 128}};
  // At 50 percent red is 50 + 70 / 2 = 85, green 76 + 48 / 2 = 100, blue 128 - 76 / 2 = 90. At 1
  // percent each change is below one and is cut to zero before it is added, so blue stays 128
  // instead of dropping to 127.
  for (const Case& c : cases) {
    const std::uint32_t word = SetSpriteRectAndTint(b, 10, 20, 0, 30, 40, 0x66, c.percent);
    EXPECT_EQ(word, c.r | c.g << 8 | c.b << 16 | 0x66u << 24) << c.percent;
    EXPECT_EQ(std::memcmp(SpriteColour(Sprite(0)), &word, 4), 0);
  }
  EXPECT_EQ(SpriteRect(Sprite(0)), (Rect{10, 20, 40, 60}));
  EXPECT_EQ(FloatAt(Sprite(0) + 32), u) << "the picture stays";
  EXPECT_EQ(WordVariant(PrimitiveWord(Sprite(0))), 46u);
}

TEST_F(UiKitTest, ScrollBarPlacesArrowsTrackAndThumbAndCountsNoTotalAsOne) {
  std::uint8_t* b = Block(kScrollBarBytes);
  BuildScrollBarSprites(b);
  // The thumb starts at 100 + 200 * 3 / 10 = 160 and ends at 100 + 200 * 7 / 10 = 240, its end
  // caps of 2 pixels included; the track's caps lie 4 pixels outside the track.
  SetScrollBarRect(b, 300, 100, 0, 200, 10, 4, 3);  // thumb over 60..140
  ExpectNoOverrun(kScrollBarBytes);
  const Rect expected[8] = {{300, 80, 316, 96},   {300, 304, 316, 320}, {300, 96, 316, 100},
                            {300, 100, 316, 300}, {300, 300, 316, 304}, {300, 160, 316, 162},
                            {300, 162, 316, 238}, {300, 238, 316, 240}};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(SpriteRect(Sprite(k)), expected[k]) << k;
  int u = 0, v = 0;
  TexelOf(Sprite(1), 64, 16, &u, &v);
  EXPECT_EQ(u, 16);
  TexelOf(Sprite(6), 16, 24, &u, &v);
  EXPECT_EQ(v, 14);

  std::vector<std::uint8_t> one(kScrollBarBytes);
  BuildScrollBarSprites(one.data());
  SetScrollBarRect(one.data(), 300, 100, 0, 200, 1, 1, 0);
  SetScrollBarRect(b, 300, 100, 0, 200, 0, 1, 0);
  // The blocks started with different bytes, zero in one and 0xEE in b, so equality also needs
  // every byte of the block to be written.
  EXPECT_EQ(std::memcmp(b, one.data(), kScrollBarBytes), 0);
  EXPECT_EQ(SpriteRect(Sprite(7)), (Rect{300, 298, 316, 300}));
}

TEST_F(UiKitTest, AsciiTextUpperCasesSkipsAndPads) {
  std::uint8_t* b = Block(6 * kUiSpritePacketBytes);
  // The font has 8 cells to a row: Z is 0x5A - 0x20 = 58, column 2 of row 7, at (32, 112). The hex
  // escape ends before the underscore, which is no hex digit, so they are two characters.
  DrawAsciiText(b, 6, 10, 20, 0x99, 12, 14, "a`b{~Z\x01_");
  ExpectNoOverrun(6 * kUiSpritePacketBytes);
  // A, B, Z, _, then spaces; the skipped characters take no room.
  const int cells[6][2] = {{16, 64}, {32, 64}, {32, 112}, {112, 112}, {0, 0}, {0, 0}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(SpriteRect(Sprite(k)), (Rect{10 + 12 * k, 20, 22 + 12 * k, 34})) << k;
    int u = 0, v = 0;
    TexelOf(Sprite(k), 128, 128, &u, &v);
    EXPECT_EQ(u, cells[k][0]) << k;
    EXPECT_EQ(v, cells[k][1]) << k;
    EXPECT_EQ(WordVariant(PrimitiveWord(Sprite(k))), 0u);
  }
  EXPECT_FLOAT_EQ(FloatAt(Sprite(0) + 48), 31.5f / 128);  // 16 texels wide

  // A count below the text's length stops there; a null text is all spaces.
  b = Block(2 * kUiSpritePacketBytes);
  DrawAsciiText(b, 2, 0, 0, 0, 16, 16, "HELLO");
  ExpectNoOverrun(2 * kUiSpritePacketBytes);
  DrawAsciiText(b, 2, 0, 0, 0, 16, 16, nullptr);
  int u = 0, v = 0;
  TexelOf(Sprite(1), 128, 128, &u, &v);
  EXPECT_EQ(u + v, 0);

  // Quads sample 17 x 15 texels from a texel below the cell's top.
  b = Block(2 * kUiQuadPacketBytes);
  DrawAsciiTextQuads(b, 2, 10, 20, 0, 12, 14, "A");
  ExpectNoOverrun(2 * kUiQuadPacketBytes);
  EXPECT_EQ(QuadRect(Quad(0)), (Rect{10, 20, 22, 34}));
  TexelOf(Quad(0), 128, 128, &u, &v);
  EXPECT_EQ(u, 16);
  EXPECT_EQ(v, 65);
  // The cell of A starts at (16, 64), so the far corner is 16 + 17 - 0.5 = 32.5 across and 65 + 15
  // - 0.5 = 79.5 down.
  EXPECT_FLOAT_EQ(FloatAt(Quad(0) + 32 + 72), 32.5f / 128);
  EXPECT_FLOAT_EQ(FloatAt(Quad(0) + 36 + 72), 79.5f / 128);
}

TEST_F(UiKitTest, ModeLabelShowsTheModeOfItsKind) {
  struct Case {
    int kind;
    const char* text;
  } cases[] = {{4, "    VALDO MODE"},
               {6, "   VERSUS MODE"},
               {7, "CHALLENGE MODE"},
               {5, "     FREE MODE"},
               {0, "     FREE MODE"}};
  for (const Case& c : cases) {
    BuildModeLabel(c.kind);
    std::vector<std::uint8_t> expected(14 * kUiSpritePacketBytes);
    DrawAsciiText(expected.data(), 14, 390, 20, 0xFFFE, 16, 16, c.text);
    for (int parity = 0; parity < 2; ++parity) {
      const std::uint8_t* label = GetModeLabelBlock(parity);
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(IsInGameAddressSpace(label, kModeLabelQuadwords * 16));
      // Fourteen sprites of 144 bytes are 126 quadwords; the header does not count its own 16
      // bytes, which make the block 127.
      EXPECT_EQ(HeaderQuadwords(label), 126u);
      for (int k = 0; k < 14; ++k) {
        const std::uint8_t* glyph = label + 16 + k * kUiSpritePacketBytes;
        // Bytes 104 to 111 of the packet, where the colour lies, are left out of both comparisons;
        // the label's own tint is checked below.
        EXPECT_EQ(std::memcmp(glyph, expected.data() + k * kUiSpritePacketBytes, 80 + 24), 0)
            << c.kind << " " << k;
        EXPECT_EQ(
            std::memcmp(glyph + 80 + 32, expected.data() + k * kUiSpritePacketBytes + 112, 32), 0);
        const std::uint8_t* colour = SpriteColour(Primitive(glyph));
        EXPECT_EQ(colour[0], 0x70);
        EXPECT_EQ(colour[1], 0x80);
        EXPECT_EQ(colour[2], 0x40);
        EXPECT_EQ(colour[3], 0x80);
      }
    }
  }
  // DrawModeLabel picks the block by the view's frame parity, so parity 1 must append the second
  // block, and just once.
  view.frameParity = 1;
  NewList();
  DrawModeLabel();
  const auto packets = AppendedPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].block, GetModeLabelBlock(1));
  EXPECT_EQ(packets[0].quadwords, 127u);
}

}  // namespace
}  // namespace ui_testing
