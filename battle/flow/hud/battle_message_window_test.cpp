/*
 * Tests of the battle message window that drive it through its public calls and read the result
 * back from its packet blocks. A test shows a text, then alternates draws and updates, comparing
 * state, tick counts, corner positions and alpha bytes with values worked out by hand. Draws come
 * before the matching update, so the values read belong to the tick count just checked. The voice
 * is a flag the tests flip, which lets them decide on which tick a dialogue line ends.
 */
#include "battle/flow/hud/battle_message_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>

#include "battle/flow/hud/hud_test_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace hud_testing {
namespace {

// Ten glyphs, so at 20 design pixels each the text is 200 wide and starts at (640 - 200) / 2 =
// 220.
constexpr const char* kTen = "あいうえおかきくけこ";

// Read by the voice query the fixture installs; a test sets it to play or end a voice line.
bool g_voice = false;

// Installs a voice query backed by g_voice and starts each test from a closed window with split 0.
// The lambda captures nothing, which is what lets it convert to the plain function pointer the
// setter takes.
class BattleMessageWindowTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    g_voice = false;
    SetBattleMessageVoiceQuery([] { return g_voice; });
    InitBattleMessageWindow(0);
    ASSERT_NE(GetBattleMessageBlocks(), nullptr);
  }
  // The query is global state that would outlive the test, so it goes back to the sequencer's own
  // before the base fixture is torn down.
  void TearDown() override {
    SetBattleMessageVoiceQuery(nullptr);
    InitBattleMessageWindow(0);
    HudTest::TearDown();
  }
  BattleMessageParityBlocks& Blocks() { return GetBattleMessageBlocks()->parity[0]; }
  // Glyph quads start after the 16-byte header and the 80 bytes of state and tag, hence 96, and
  // lie 128 bytes apart.
  const std::uint8_t* GlyphQuad(int i) { return Blocks().glyphs + 96 + 128 * i; }
  // Band quad packet i's primitive and its corner c.
  const std::uint8_t* BandPrimitive(int i) { return Primitive(Blocks().band + 16 + 208 * i); }
  void BandCorner(int i, int c, int* x, int* y) { QuadCorner(BandPrimitive(i), c, x, y); }
  std::vector<RefPacket> Draw() {
    NewList();
    DrawBattleMessageWindow();
    return AppendedPackets();
  }
  // Ticks until the state changes; the ticks it took.
  int TicksInState() {
    // The cap of 10000 ends the loop if the state never changes, so a stuck window fails the
    // expected count instead of hanging the run.
    const int state = GetBattleMessageWindowState();
    int t = 0;
    while (GetBattleMessageWindowState() == state && t < 10000) {
      UpdateBattleMessageWindow();
      ++t;
    }
    return t;
  }
};

// Thirty glyphs are cut to 25, which are 500 wide and start at (640 - 500) / 2 = 70. Scale 2
// doubles the start of ten glyphs from 220 to 440.
TEST_F(BattleMessageWindowTest, BandTextIsCentredAndCappedAt25Glyphs) {
  struct Case {
    std::string text;
    float scale;
    int glyphs, firstX;
  } cases[] = {
      {kTen, 1.0f, 10, 220},
      {kTen, 2.0f, 10, 440},
      {std::string(kTen) + kTen + kTen, 1.0f, 25, 70},
  };
  for (const Case& c : cases) {
    view.scale2dX = view.scale2dY = c.scale;
    ShowBattleMessageText(0, c.text.c_str());
    EXPECT_EQ(GetBattleMessageWindow().glyphCount, c.glyphs);
    EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowOpening);
    int x0, y0, x3, y3;
    QuadCorner(GetBattleMessageBlocks()->laidOut[0], 0, &x0, &y0);
    QuadCorner(GetBattleMessageBlocks()->laidOut[c.glyphs - 1], 3, &x3, &y3);
    EXPECT_EQ(x0, c.firstX) << c.scale;
    // The right margin must equal the left one: at scale 2 that is (640 - 440 / 2) x 2 = 840.
    EXPECT_EQ(x3, static_cast<int>((640 - c.firstX / c.scale) * c.scale)) << "centred";
    EXPECT_EQ(y0, static_cast<int>(340 * c.scale));
    // The draw appends the band (its header and three quad packets), then the glyphs: 8
    // quadwords a glyph and 6 more.
    const auto packets = Draw();
    ASSERT_EQ(packets.size(), 2u);
    // Header and three quad packets are 16 + 3 x 208 = 640 bytes, which is 40 quadwords.
    EXPECT_EQ(packets[0].quadwords, 40u);
    EXPECT_EQ(packets[1].quadwords, static_cast<std::uint32_t>(c.glyphs * 8 + 6));
  }
}

// The twelve opening ticks fall into two halves: lines grow across the screen in ticks 0 to 5,
// then band and glyphs come in together during ticks 6 to 11. Samples are collected first and
// compared afterwards.
TEST_F(BattleMessageWindowTest, BandOpensOverTwelveTicksShowsFor128AndClosesOverTwelve) {
  ShowBattleMessageText(1, kTen);
  struct Seen {
    int halfHeight, glyphAlpha, lineLength;
  };
  std::vector<Seen> opening;
  for (int u = 0; u < 12; ++u) {
    ASSERT_EQ(GetBattleMessageWindowState(), kBattleWindowOpening) << u;
    ASSERT_EQ(GetBattleMessageWindow().phaseTicks, u);
    Draw();
    int x, top, x3, bottom, lineEnd, ly;
    BandCorner(0, 0, &x, &top);
    BandCorner(0, 3, &x3, &bottom);
    BandCorner(1, 1, &lineEnd, &ly);
    // Corner colours of a glyph quad lie 24 bytes apart from byte 24, and the fourth byte of each
    // is the alpha.
    opening.push_back({(bottom - top) / 2, GlyphQuad(0)[24 + 3], lineEnd});
    if (u == 8) {
      // Pulse 8 of kind 1: half way between its two colours.
      const std::uint8_t* c = QuadColour(BandPrimitive(0), 0);
      EXPECT_EQ(c[0], 10);
      EXPECT_EQ(c[1], 15);
      EXPECT_EQ(c[2], 40);
      EXPECT_EQ(c[3], 128);
    }
    UpdateBattleMessageWindow();
  }
  for (int u = 0; u <= 5; ++u) {
    EXPECT_EQ(opening[u].lineLength, u * 640 / 6) << u;
    EXPECT_EQ(opening[u].glyphAlpha, 0) << u;
    EXPECT_EQ(opening[u].halfHeight, 0) << u;
  }
  // Integer division sets the steps: at tick 9 the alpha is 3 x 128 / 6 = 64 and the half height 3
  // x 24 / 6 / 2 = 6.
  for (int u = 6; u < 12; ++u) {
    EXPECT_EQ(opening[u].lineLength, 640) << u;
    EXPECT_EQ(opening[u].glyphAlpha, (u - 6) * 128 / 6) << "glyphs fade in, tick " << u;
    EXPECT_EQ(opening[u].halfHeight, (u - 6) * 24 / 6 / 2) << u;
  }
  ASSERT_EQ(GetBattleMessageWindowState(), kBattleWindowShown);
  Draw();
  // The last corner of the last glyph, to show that the full alpha reaches the whole text and not
  // just its first corner.
  EXPECT_EQ(GlyphQuad(9)[24 * 3 + 24 + 3], 128);
  EXPECT_EQ(TicksInState(), 128);
  EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowClosing);
  EXPECT_EQ(TicksInState(), 12);
  EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowClosed);
  EXPECT_TRUE(Draw().empty());
}

TEST_F(BattleMessageWindowTest, FaceWindowStaysWhileTheVoicePlays) {
  // No voice, one that ends within the 128 ticks, and one that outlasts them.
  for (int voiceTicks : {0, 60, 300}) {
    ShowBattleMessageWithFace(7, kTen);
    EXPECT_EQ(GetBattleMessageWindow().width, 10 * 20 + 8);
    EXPECT_EQ(GetBattleMessageWindow().y, 380);
    g_voice = voiceTicks > 0;
    // Opening: the face fades in, the glyphs stay hidden.
    for (int u = 0; u < 8; ++u) {
      const auto packets = Draw();
      ASSERT_EQ(packets.size(), 2u);
      // Header and eleven sprites are 16 + 11 x 144 = 1600 bytes, or 100 quadwords.
      EXPECT_EQ(packets[0].quadwords, 100u);
      EXPECT_EQ(AlphaOf(SpriteOfBlock(Blocks().face, 0)), 16 * u);
      EXPECT_EQ(GlyphQuad(0)[24 + 3], 0) << u;
      UpdateBattleMessageWindow();
    }
    ASSERT_EQ(GetBattleMessageWindowState(), kBattleWindowShown);
    Draw();
    EXPECT_EQ(GlyphQuad(0)[24 + 3], 128) << "all at once when open";
    int shown = 0;
    while (GetBattleMessageWindowState() == kBattleWindowShown && shown < 1000) {
      // The flag drops before the update, so for a voice of 300 ticks update 301 is the first to
      // find it silent and the window counts 301 shown ticks. With 60 the count stays 128.
      if (shown == voiceTicks) g_voice = false;
      UpdateBattleMessageWindow();
      ++shown;
    }
    // Closing starts on the first tick past 128 that finds the voice over.
    EXPECT_EQ(shown, voiceTicks > 128 ? voiceTicks + 1 : 128) << voiceTicks;
    Draw();
    EXPECT_EQ(GlyphQuad(0)[24 + 3], 0) << "gone when closing starts";
    EXPECT_EQ(TicksInState(), 8);
    EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowClosed);
  }
  EXPECT_TRUE(ui_testing::WordId(ui_testing::PrimitiveWord(SpriteOfBlock(Blocks().face, 1))) ==
              (kUiSkinTextureId & 0x3FFF));
}

// Sprite 0 of the block is the face, so frame piece n is sprite n + 1 and the tail is sprite 10.
// After four of the eight opening ticks the middle column ends at 108 + 104 = 212, where the right
// column must begin.
TEST_F(BattleMessageWindowTest, FaceFrameOpensItsMiddleAndANewTextRestartsTheWindow) {
  ShowBattleMessageWithFace(2, kTen);
  for (int u = 0; u < 4; ++u) UpdateBattleMessageWindow();
  Draw();
  // Middle column (pieces 1, 4, 7) is u x W / 8 wide: 4 x 208 / 8 = 104, from x 108.
  EXPECT_EQ(SpriteRect(SpriteOfBlock(Blocks().face, 2)), (Rect{108, 340, 212, 348}));
  EXPECT_EQ(SpriteRect(SpriteOfBlock(Blocks().face, 6)), (Rect{212, 348, 220, 372}));
  EXPECT_EQ(SpriteRect(SpriteOfBlock(Blocks().face, 10)), (Rect{92, 348, 108, 364})) << "tail";
  EXPECT_EQ(SpriteRect(SpriteOfBlock(Blocks().face, 0)), (Rect{12, 260, 108, 380})) << "face";
  ShowBattleMessageText(3, "あ");
  EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowOpening);
  EXPECT_EQ(GetBattleMessageWindow().phaseTicks, 0);
  EXPECT_EQ(GetBattleMessageWindow().faceLayout, 0);
  // The split value is given at set-up and takes effect when the next text is shown, so the window
  // is set up again before the position is checked.
  InitBattleMessageWindow(1);
  EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowClosed);
  ShowBattleMessageText(0, "あ");
  EXPECT_EQ(GetBattleMessageWindow().y, 224) << "split";
}

}  // namespace
}  // namespace hud_testing
