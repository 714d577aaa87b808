/*
 * Checks the duel display from plain numbers up to packet bytes. The first fixture feeds hand-made
 * side values to the gauge, colour and layout functions and compares their results directly. The
 * second needs the game address space: it sets the sides with SetDuelHudSideForTests, draws once,
 * then reads the current parity's blocks and the packets appended to the frame's list. The display
 * state is global and outlives a test, so both fixtures reset it in SetUp.
 */
#include "battle/units/duel_hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "battle/flow/hud/hud_test_fixture.h"
#include "battle/state/name_tables.h"
#include "battle/units/duel.h"
#include "battle/units/units_battle_state.h"
#include "core/draw/packet_blocks.h"
#include "core/game_address_space.h"
#include "core/game_tables.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// The back-buffer width given to the layout functions. The bars are placed from its middle, 320,
// so the pixel positions written out below hold for this width only.
constexpr int W = 640;

// The teardown clears the battle state as well, because the timer test arms a duel and that record
// is global too.
class DuelHudTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDuelHud(); }
  void TearDown() override {
    ResetUnitsBattleState();
  }
};

// The trail holds twice the life lost, so the fall from 200 to 150 puts 100 into it. While life
// stands still it loses 1 a tick.
TEST_F(DuelHudTest, TheTrailGrowsByTwiceTheDropAndShrinksByOneATick) {
  DuelHudSide s{};
  UpdateDuelSideGauges(&s, 200, 0);
  EXPECT_EQ(s.life, 200);
  EXPECT_EQ(s.trail, 0) << "a rise leaves no trail";
  UpdateDuelSideGauges(&s, 150, 0);
  EXPECT_EQ(s.life, 150);
  EXPECT_EQ(s.trail, 100);
  UpdateDuelSideGauges(&s, 150, 0);
  EXPECT_EQ(s.trail, 99);
  UpdateDuelSideGauges(&s, 150, 0);
  EXPECT_EQ(s.trail, 98);
  // A rise takes from the trail, never below 0; life shown is kept within 0..200.
  UpdateDuelSideGauges(&s, 400, 0);
  // The 400 is cut to 200 before the comparison, so this is a rise of 50, enough to bring the
  // trail of 98 down to 0.
  EXPECT_EQ(s.life, 200);
  EXPECT_EQ(s.trail, 0);
  UpdateDuelSideGauges(&s, -30, 0);
  EXPECT_EQ(s.life, 0);
  // Life is cut to 0 first, so the drop counted is 200 and not 230. The doubled value, 400, is
  // stored whole: the trail isn't held to the gauge's 200.
  EXPECT_EQ(s.trail, 400);
}

TEST_F(DuelHudTest, GaugeBarsGrowFromTheCentreEnds) {
  DuelHudSide s{};
  s.life = 150;
  s.trail = 100;
  s.valdo = 80;
  // Left side: ends at W/2 - 224 + 200 = 296, grows leftward.
  DuelBar life = GetDuelLifeBar(0, s, 100, W);
  EXPECT_EQ(life.length, 150);
  EXPECT_EQ(life.x + life.length, 296);
  DuelBar trail = GetDuelTrailBar(0, s, 100, W);
  // The bar adds half the trail because the trail stores the loss doubled: 100 / 2 + 150 = 200.
  // The life bar is drawn over it, so the 50 pixels just lost are what remains to be seen. With
  // its right end at 296 the bar starts at 296 - 200 = 96.
  EXPECT_EQ(trail.length, 200) << "trail / 2 + life";
  EXPECT_EQ(trail.x, 96);
  // Right side: starts at W/2 + 224 - 200 = 344, grows rightward; the percentage scales.
  life = GetDuelLifeBar(1, s, 50, W);
  // Only the length follows the percentage, 150 x 50 / 100 = 75. The start stays at 344, so in the
  // intro the right bar grows outward from the centre.
  EXPECT_EQ(life.x, 344);
  EXPECT_EQ(life.length, 75);
  const DuelBar valdo = GetDuelValdoBar(0, s, 100, W);
  // The valdo gauge's anchor is 239 from the middle, against 224 for life, so its inner end lies
  // 15 pixels further out: 281 here and 359 on the right.
  EXPECT_EQ(valdo.x + valdo.length, W / 2 - 239 + 200);
  EXPECT_EQ(valdo.length, 80);
  EXPECT_EQ(GetDuelValdoBar(1, s, 100, W).x, W / 2 + 239 - 200);
}

TEST_F(DuelHudTest, LifeBandsValdoPulseAndStatusIcon) {
  // Each band is tried at its lowest and highest life, so a limit moved by one point fails. The
  // words have red in the low byte: 0x80362D7F is red 0x7F, green 0x2D, blue 0x36 and alpha 0x80.
  const struct {
    int life;
    std::uint32_t top, bottom;
  } bands[] = {{0, 0x80362D7F, 0x80100456},   {50, 0x80362D7F, 0x80100456},
               {51, 0x80377070, 0x8015445B},  {100, 0x80377070, 0x8015445B},
               {101, 0x80465A09, 0x80384008}, {200, 0x80465A09, 0x80384008}};
  for (const auto& b : bands) {
    std::uint32_t c[2];
    GetDuelLifeColours(b.life, c);
    EXPECT_EQ(c[0], b.top) << b.life;
    EXPECT_EQ(c[1], b.bottom) << b.life;
  }

  DuelHudSide s{};
  s.valdo = 199;
  EXPECT_EQ(GetDuelValdoColour(s), 0x80206060u) << "not full: 96, 96, 32";
  s.valdo = 200;
  // The pulse runs over 12 ticks and is the same on the way up and down: 3 and 9 give one colour.
  // It goes from (96, 96, 32) to (127, 51, 102) at tick 6. Half-way the steps of 31 and 45 are cut
  // to 15 and 22, which gives 111 and 74.
  const struct {
    int ticks;
    std::uint32_t colour;
  } pulse[] = {{0, 0x80206060u},
               {6, 0x80 << 24 | 102 << 16 | 51 << 8 | 127u},
               {3, 0x80 << 24 | 67 << 16 | 74 << 8 | 111u},
               {9, 0x80 << 24 | 67 << 16 | 74 << 8 | 111u},
               {12, 0x80206060u}};
  for (const auto& p : pulse) {
    s.fullTicks = p.ticks;
    EXPECT_EQ(GetDuelValdoColour(s), p.colour) << p.ticks;
  }
  DuelHudSide g{};
  // 250 is cut to 200 and counts as full, so each of the three ticks adds to fullTicks. One tick
  // below 200 sets the count to 0, and the next pulse starts again from its first colour.
  for (int k = 0; k < 3; ++k) UpdateDuelSideGauges(&g, 100, 250);
  EXPECT_EQ(g.valdo, 200);
  EXPECT_EQ(g.fullTicks, 3);
  UpdateDuelSideGauges(&g, 100, 199);
  EXPECT_EQ(g.fullTicks, 0);

  // The icon stands out more as life falls: half alpha at 150, full alpha at 100, the larger size
  // at 50 and the other image at 0.
  const struct {
    int life, image, size, alpha;
  } icons[] = {{150, 13, 96, 64}, {100, 13, 96, 128}, {50, 13, 128, 128}, {0, 14, 128, 128}};
  for (const auto& c : icons) {
    DuelHudSide t{};
    t.life = c.life;
    t.tick = 13;  // cell (13 / 2 mod 4, 13 / 8 mod 4) = (2, 1)
    const DuelStatusIcon icon = GetDuelStatusIcon(1, t, W);
    EXPECT_EQ(icon.image, c.image) << c.life;
    EXPECT_EQ(icon.size, c.size) << c.life;
    EXPECT_EQ(icon.alpha, c.alpha) << c.life;
    // The centre and the bottom edge are the same for both sizes, so a larger icon grows upward
    // and to both sides from a fixed foot.
    EXPECT_EQ(icon.x + icon.size / 2, W / 2 + 272);
    EXPECT_EQ(icon.y + icon.size, 104);
    // Column 2 x 48 = 96 and row 1 x 24 = 24. The column moves on every 2 ticks and the row every
    // 8, so the 16 cells take 32 ticks.
    EXPECT_EQ(icon.u, 96);
    EXPECT_EQ(icon.v, 24);
  }
}

TEST_F(DuelHudTest, TimerDigitsAndTheDisplayTick) {
  int tens = 0, units = 0;
  GetDuelTimerDigitCells(45, &tens, &units);
  EXPECT_EQ(tens, 96);
  EXPECT_EQ(units, 120);
  GetDuelTimerDigitCells(7, &tens, &units);
  EXPECT_EQ(tens, 0);
  EXPECT_EQ(units, 168);
  // Values over 99 are shown as 99, so both digits read cell 9 x 24 = 216 and the tens can't run
  // past the strip.
  GetDuelTimerDigitCells(150, &tens, &units);
  EXPECT_EQ(tens, 216);
  EXPECT_EQ(units, 216);

  ArmDuel(0, 0, 0);
  ShowDuelBanner(kDuelBannerStart);
  UpdateDuelHud();
  // Arming gives the fight 2700 ticks, which the display shows as 2700 / 60 = 45 seconds. The same
  // update takes one off the banner's countdown of 81.
  EXPECT_EQ(GetDuelHudState().timer, 45);
  EXPECT_EQ(GetDuelHudState().countdown, 80);
  EXPECT_EQ(GetDuelHudState().sides[0].life, 0) << "no duellist";
}

TEST_F(DuelHudTest, BannerOpensAndClosesAndTheWipeBarSweeps) {
  // Start banner: L = 81; hidden until g = L - h reaches 4.
  EXPECT_FALSE(GetDuelBannerRect(kDuelBannerStart, 81).visible);
  EXPECT_FALSE(GetDuelBannerRect(kDuelBannerStart, 78).visible);
  DuelBannerRect r = GetDuelBannerRect(kDuelBannerStart, 77);
  EXPECT_TRUE(r.visible);
  EXPECT_EQ(r.height, 0);
  // The height grows by 4 a tick from g = 4: (16 - 4) x 4 = 48 of 96. The texture rows keep the
  // same share, 32 of 64, so the picture is uncovered and not squeezed.
  r = GetDuelBannerRect(kDuelBannerStart, 65);  // g = 16: half open
  EXPECT_EQ(r.height, 48);
  EXPECT_EQ(r.sourceRows, 32);
  // The bottom edge is held while the banner opens, so it unrolls upward. The full 96 rows above
  // 288 are centred on 240, the line the close keeps.
  EXPECT_EQ(r.y + r.height, 288);
  EXPECT_EQ(r.width, 312);
  r = GetDuelBannerRect(kDuelBannerWin, 50);
  EXPECT_EQ(r.height, 96);
  EXPECT_EQ(r.alpha, 128);
  // The close enlarges the banner about its centre while it fades: at this point 312 x 5 / 4 =
  // 390, 96 x 5 / 4 = 120 and half the alpha.
  r = GetDuelBannerRect(kDuelBannerWin, 4);  // half-way through the close
  EXPECT_EQ(r.width, 390);
  EXPECT_EQ(r.height, 120);
  EXPECT_EQ(r.alpha, 64);
  EXPECT_EQ(r.x + r.width / 2, 320);
  EXPECT_EQ(r.y + r.height / 2, 240);
  EXPECT_FALSE(GetDuelBannerRect(kDuelBannerWin, 0).visible);
  EXPECT_FALSE(GetDuelBannerRect(kDuelBannerNone, 50).visible);

  // The bar widens by 80 a tick to 640 in the first 8 ticks, then keeps its width and fades over
  // 24 ticks, with 64 left after 12. A countdown above the banner's 126 lies before the sweep and
  // shows nothing.
  const struct {
    int countdown, width, alpha;
  } wipe[] = {{126, 0, 128}, {122, 320, 128}, {118, 640, 128},
              {106, 640, 64}, {94, 0, 0},     {127, 0, 0}};
  for (const auto& w : wipe) {
    const DuelWipeBar b = GetDuelWipeBar(kDuelBannerDraw, w.countdown);
    EXPECT_EQ(b.width, w.width) << w.countdown;
    EXPECT_EQ(b.alpha, w.alpha) << w.countdown;
  }
  EXPECT_EQ(GetDuelWipeBar(kDuelBannerNone, 120).width, 0);
}

TEST_F(DuelHudTest, NamesAreCutToTheBlocksFourGlyphs) {
  EXPECT_EQ(ClampDuelNameGlyphs(3), 3);
  EXPECT_EQ(ClampDuelNameGlyphs(4), 4);
  EXPECT_EQ(ClampDuelNameGlyphs(7), 4);
  // A negative count gives no glyphs, so a caller can use the result as a loop bound.
  EXPECT_EQ(ClampDuelNameGlyphs(-1), 0);
}

}  // namespace

namespace {

// The blocks drawn into the frame's list: a name longer than the block's four glyph quads is
// cut to four, so the name never writes into what lies after its block.
class DuelHudPackets : public hud_testing::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // A fatal failure here makes the test framework skip the test body, so no test goes on to read
    // blocks that have no address space.
    ASSERT_TRUE(EnsureGameAddressSpace());
    ResetDuelHud();
  }
  void TearDown() override {
    ResetDuelHud();
    // The long-name test loads its own table. Emptying the tables and the names read from them
    // keeps that name out of later tests.
    LoadGameTablesFromText("");
    ShutdownNameTables();
    HudTest::TearDown();
  }
};

TEST_F(DuelHudPackets, ALongNameStaysInsideItsBlock) {
  // The table is UTF-8; the game's texts are Shift-JIS.
  ASSERT_TRUE(LoadGameTablesFromText(
      reinterpret_cast<const char*>(u8"[officer_names]\nあいうえおかき\n")));
  ShutdownNameTables();
  // Seven glyphs, three more than the block holds. The literal has no u8 prefix, so the compiler's
  // execution character set must be that of the game's texts for this to match.
  ASSERT_STREQ(GetOfficerName(0), "あいうえおかき");
  InitDuelHud();
  DuelSideBlock* drawn = GetDuelSideBlock(0, HudParity());
  ASSERT_NE(drawn, nullptr);
  // What lies past the block in the game space (the next block): as many bytes as three more
  // glyphs would take.
  const std::uint8_t* end = reinterpret_cast<const std::uint8_t*>(drawn) + sizeof(DuelSideBlock);
  // The name is the block's last field, so glyphs five to seven would land here: 3 x 208 = 624
  // bytes. The copy must be taken before the draw, and the check relies on the draw leaving these
  // bytes alone altogether.
  const std::vector<std::uint8_t> before(end, end + 3 * sizeof drawn->name[0]);
  DuelHudSide side{};
  side.nameId = 0;
  side.life = 200;
  SetDuelHudSideForTests(0, side);
  DrawDuelHud();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), end)) << "nothing written past the block";
  // Four glyph quads were written (the block's), each shaded dark at its top.
  for (const auto& glyph : drawn->name) EXPECT_NE(glyph[80 + 24 + 3], 0) << "a glyph quad";
  const auto packets = hud_testing::AppendedPackets();
  // The address itself is compared, since the block goes into the list by reference. A copy of it
  // would not be found.
  EXPECT_TRUE(std::any_of(packets.begin(), packets.end(),
                          [&](const hud_testing::RefPacket& p) {
                            return p.block == reinterpret_cast<const std::uint8_t*>(drawn);
                          }));
  EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [&](const hud_testing::RefPacket& p) {
    return p.block == reinterpret_cast<const std::uint8_t*>(GetDuelCentreBlock(HudParity()));
  }));
}

}  // namespace

namespace {

// Each side's block, packet by packet: the gauges' frames and bars are textured quads of skin
// image 9 (208 bytes each), so the block is 3664 bytes and goes out as 229 quadwords.
TEST_F(DuelHudPackets, TheSideBlocksAreLaidOutPacketByPacket) {
  InitDuelHud();
  DuelHudSide side{};
  side.life = 120;
  side.valdo = 80;
  SetDuelHudSideForTests(0, side);
  SetDuelHudSideForTests(1, side);
  DrawDuelHud();
  constexpr std::uint64_t kPrimQuad = 0x15C, kPrimSprite = 0x156;
  enum Texture { kGauge, kCap, kIcon, kFace, kPlate, kGlyph };
  // The packets follow the fields of DuelSideBlock without gaps: 16 bytes of header, then 16 + 208
  // = 224, and so on to 3456 + 208 = 3664, the block's size. The sizes also tell the kinds apart,
  // 208 for a quad and 144 for a sprite, and the prim check below depends on that.
  const struct {
    std::uint32_t offset, bytes;
    Texture texture;
  } layout[] = {
      {16, 208, kGauge},   {224, 208, kGauge},                        // valdo frame and bar
      {432, 144, kCap},    {576, 144, kCap},    {720, 144, kCap},     // valdo caps
      {864, 208, kGauge},  {1072, 208, kGauge}, {1280, 208, kGauge},  // life frame, trail, bar
      {1488, 144, kCap},   {1632, 144, kCap},   {1776, 144, kCap},    // life caps
      {1920, 144, kIcon},  {2064, 144, kFace},                        // status icon, face
      {2208, 208, kPlate}, {2416, 208, kPlate}, {2624, 208, kPlate},  // name plate
      {2832, 208, kGlyph}, {3040, 208, kGlyph}, {3248, 208, kGlyph}, {3456, 208, kGlyph},
  };
  const auto packets = hud_testing::AppendedPackets();
  for (int s = 0; s < 2; ++s) {
    const auto* block = reinterpret_cast<const std::uint8_t*>(GetDuelSideBlock(s, HudParity()));
    ASSERT_NE(block, nullptr);
    const auto appended =
        std::find_if(packets.begin(), packets.end(),
                     [&](const hud_testing::RefPacket& p) { return p.block == block; });
    ASSERT_NE(appended, packets.end());
    EXPECT_EQ(appended->quadwords, 229u);
    const BlockReading r = ReadPacketBlock(block, 3664);
    ASSERT_EQ(r.fault, nullptr) << r.fault << " at byte " << r.faultOffset;
    // The header counts the quadwords after itself: 3664 / 16 = 229, less its own one.
    EXPECT_EQ(r.announced, 228u);
    // Fatal on a mismatch, because the loop below indexes the packets by the table's rows.
    ASSERT_EQ(r.packets.size(), std::size(layout));
    for (std::size_t k = 0; k < std::size(layout); ++k) {
      const BlockPacket& p = r.packets[k];
      EXPECT_EQ(p.offset, layout[k].offset) << "packet " << k;
      EXPECT_EQ(p.bytes, layout[k].bytes) << "packet " << k;
      EXPECT_TRUE(p.state) << "packet " << k;
      EXPECT_EQ(p.prim, layout[k].bytes == 208 ? kPrimQuad : kPrimSprite) << "packet " << k;
      switch (layout[k].texture) {
        case kGauge:
          EXPECT_EQ(p.tex0, GetStationTexture(9)) << "packet " << k;
          break;
        case kCap:
          EXPECT_EQ(p.tex0, GetStationTexture(12)) << "packet " << k;
          break;
        case kIcon:
          EXPECT_EQ(p.tex0, GetStationTexture(13)) << "packet " << k;
          break;
        case kFace:
          EXPECT_EQ(p.tex0, GetFaceTextureWord()) << "packet " << k;
          break;
        case kPlate:
          EXPECT_EQ(p.tex0, GetStationTexture(kSkinTabBar)) << "packet " << k;
          break;
        case kGlyph:
          // This test loads no name table, yet four whole glyph packets are expected, each with
          // the fallback glyph's texture.
          EXPECT_EQ(p.tex0, GetGlyphTextureWord(GetFallbackGlyphIndex())) << "packet " << k;
          break;
      }
    }
  }
  // The gauges keep their colours in the textured quads: the frames' and the trail's words.
  const auto* left = reinterpret_cast<const std::uint8_t*>(GetDuelSideBlock(0, HudParity()));
  // 864 and 1072 are the life frame's and the trail's offsets in the table above; the 80 leads to
  // the part of the packet that QuadColour reads. The colour bytes are in the order red, green,
  // blue, alpha.
  const std::uint8_t* frame = left + 864 + 80;
  const std::uint8_t* trail = left + 1072 + 80;
  EXPECT_EQ(hud_testing::QuadColour(frame, 3)[3], 0x50);
  EXPECT_EQ(hud_testing::QuadColour(trail, 0)[0], 0x38);
  EXPECT_EQ(hud_testing::QuadColour(trail, 0)[2], 0x36);
}

}  // namespace
