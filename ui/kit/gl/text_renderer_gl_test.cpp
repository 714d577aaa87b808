// Glyphs drawn by the executor from a synthetic font: every 20 x 20 cell of the four font
// textures is one flat colour that names its texture, column and row, so the colour read back
// shows which cell a glyph sampled, and that it sampled nothing of its neighbours.
#include <gtest/gtest.h>

#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"

namespace {

using ui_gl::Rgb;

constexpr int kCell = 20, kFontWidth = 520, kFontHeight = 560;
constexpr Rgb kTextBackground{0x70, 0x70, 0x70};

// Below 0x80 in every channel, where modulating by 0x80 twice gives the texel back.
Rgb CellColour(int texture, int x, int y) {
  return {0x20 + 0x10 * texture, 0x08 + 2 * (x / kCell), 0x08 + 4 * (y / kCell)};
}

class TextRendererGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureArray font = NewTextureArray(4);
    for (int k = 0; k < 4; ++k)
      font[k] = PaintedTexture(kFontWidth, kFontHeight,
                               [k](int x, int y) { return CellColour(k, x, y); });
    g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);
  }
  // A block: header, state packet (blend, linear filter), GIF tag, then what the text writes.
  void TextBlock(int writer, const char* text) {
    const std::uint32_t bytes = 16 + 80 + static_cast<std::uint32_t>(kGlyphWriterBytes[writer]);
    std::uint8_t* p = listMemory + kListBytes / 2 + used;
    used += bytes;
    BuildVifDirectHeader(p, bytes / 16 - 1, true);
    BuildTextureStatePacket(p + 16, kBlendAlpha, 1);
    if (writer == kGlyphSprite)
      BuildSpriteGifTag(p + 80, 1);
    else
      BuildQuadGifTag(p + 80, 1);
    ASSERT_EQ(DrawTextToPacket(p + 96, writer, 1, 0, text, 1, 0, 0), 1);
    AppendRefPacket(&list, p, bytes / 16);
  }

  std::uint32_t used = 0;
};

TEST_F(TextRendererGl, GlyphsShowTheirCellsAndTheQuadsLowerEdgeTakesThePalette) {
  // "0" is glyph 37: odd, column 18 of row 0, in texture 1 at (360, 0). "＿" is the fixed
  // glyph 2830: even, column 38 of row 27, in texture 2 at (240, 540).
  ASSERT_EQ(GetGlyphTexture(37), 1);
  ASSERT_EQ(GetGlyphTexture(2830), 2);
  const Rgb zero = CellColour(1, 360, 0), line = CellColour(2, 240, 540);

  SetTextBox(20, 20, 4, 4, 0, 56, 56);
  TextBlock(kGlyphSprite, "0");
  SetTextBox(20, 20, 34, 30, 0, 26, 26);
  TextBlock(kGlyphQuad, "\033C1＿");
  const platform::Image frame = Execute(kTextBackground);

  // The sprite: the cell's colour to its edges, the background around it.
  for (int i : {4, 13, 23}) {
    EXPECT_PIXEL_NEAR(frame, i, 4, zero.r, zero.g, zero.b, 2);
    EXPECT_PIXEL_NEAR(frame, 4, i, zero.r, zero.g, zero.b, 2);
    EXPECT_PIXEL_NEAR(frame, 23, i, zero.r, zero.g, zero.b, 2);
    EXPECT_PIXEL_NEAR(frame, i, 23, zero.r, zero.g, zero.b, 2);
    EXPECT_PIXEL_NEAR(frame, 3, i, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
    EXPECT_PIXEL_NEAR(frame, 24, i, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
    EXPECT_PIXEL_NEAR(frame, i, 3, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
    EXPECT_PIXEL_NEAR(frame, i, 24, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
  }
  // The quad in colour 1 of palette A, (128, 32, 32) at the lower corners and neutral at the
  // upper ones: red stays the cell's, green and blue fall to a quarter at the lower edge.
  for (int y = 30; y < 50; ++y) {
    const double f = (128.0 - 96.0 * (y - 30 + 0.5) / 20) / 128.0;
    for (int x : {34, 44, 53})
      EXPECT_PIXEL_NEAR(frame, x, y, line.r, static_cast<int>(line.g * f + 0.5),
                        static_cast<int>(line.b * f + 0.5), 3);
  }
  EXPECT_PIXEL_NEAR(frame, 44, 30, line.r, line.g, line.b, 3);
  EXPECT_PIXEL_NEAR(frame, 44, 49, line.r, line.g / 4, line.b / 4, 4);
  for (int i : {30, 40, 49}) {
    EXPECT_PIXEL_NEAR(frame, 33, i, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
    EXPECT_PIXEL_NEAR(frame, 54, i, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
  }
  EXPECT_PIXEL_NEAR(frame, 44, 29, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
  EXPECT_PIXEL_NEAR(frame, 44, 50, kTextBackground.r, kTextBackground.g, kTextBackground.b, 0);
}

}  // namespace
