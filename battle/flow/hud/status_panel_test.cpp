/*
 * Checks the status panel by setting a character record, running updates and draws, and reading
 * back both the kept state and the raw packet bytes. The fixture ties player 0 to a record with
 * 120 life and 100 valdo at most, and the tests change that record between updates. A new value
 * reaches the packets only after UpdateStatusPanel and then Draw, so the tests keep to that order.
 */
#include "battle/flow/hud/status_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "battle/flow/hud/hud_test_fixture.h"
#include "battle/state/character_table.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "ui/kit/ui_texture_sets.h"

namespace hud_testing {
namespace {

class StatusPanelTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    InitCharacterTable();
    saved_[0] = g_PlayerControls[0].character;
    saved_[1] = g_PlayerControls[1].character;
    // The two players get different characters, so changes made through c_ belong to player 0's
    // record alone.
    g_PlayerControls[0].character = 3;
    g_PlayerControls[1].character = 4;
    c_ = GetCharacterRecord(3);
    ASSERT_NE(c_, nullptr);
    c_->lifeMax = 120;
    SetLife(120);
    c_->valdoMax = 100;
    c_->valdo = 0;
    InitStatusPanel(0, 0);
    InitStatusPanel(1, 0);
  }
  void TearDown() override {
    g_PlayerControls[0].character = saved_[0];
    g_PlayerControls[1].character = saved_[1];
    ResetUnitsBattleState();
    HudTest::TearDown();
  }
  // Records hold sixteenths of a point. Tests that need values outside the range write c_->life
  // directly.
  void SetLife(int points) { c_->life = static_cast<std::int16_t>(points * 16); }
  // Looks at parity 0 only, so the checks depend on Draw having filled that block.
  StatusPanelBlock& Block() { return *GetStatusPanelBlock(0, 0); }
  // Skips the first 80 bytes of the packet. After that, corner c has its colour at 24 + 24 * c and
  // its position at 40 + 24 * c, the same offsets the name layout patches.
  const std::uint8_t* Quad(int k) { return Block().quads[k] + 80; }
  // Corner c of gouraud quad k.
  void Corner(int k, int c, int* x, int* y) {
    std::int16_t v[2];
    std::memcpy(v, Quad(k) + 40 + 24 * c, 4);
    *x = v[0];
    *y = v[1];
  }
  int QuadWidth(int k) {
    int x0, y0, x1, y1;
    Corner(k, 0, &x0, &y0);
    Corner(k, 1, &x1, &y1);
    return x1 - x0;
  }
  const std::uint8_t* ColourOf(int k, int c) { return Quad(k) + 24 + 24 * c; }
  const std::uint8_t* Sprite(int i) { return Block().sprites[i] + 80; }
  // Starts a new list first, so AppendedPackets holds this draw's packet and not those of earlier
  // draws.
  void Draw(int split = 0) {
    NewList();
    DrawStatusPanel(0, split);
  }
  CharacterRecord* c_ = nullptr;
  int saved_[2] = {};
};

TEST_F(StatusPanelTest, KeepsItsPixelSizeAnchoredBottomLeft) {
  for (int scale : {1, 2}) {
    Screen(640 * scale, 448 * scale);
    SetLife(40);
    UpdateStatusPanel(0);
    Draw();
    ASSERT_EQ(AppendedPackets().size(), 1u);
    // The panel's offset from its layout numbers: 0 and 0 at 640 by 448, 16 and 432 at twice that
    // size. The widths checked below are the same at both scales.
    const int mx = 16 * scale - 16, dy = 448 * scale - 16 * scale - 432;
    int x, y;
    Corner(4, 0, &x, &y);
    EXPECT_EQ(x, 99 + mx) << scale;
    EXPECT_EQ(y, 401 + dy) << scale;
    // Corner 3 is the lower right one: 99 + 40 points - 11 of slant = 128.
    Corner(4, 3, &x, &y);
    EXPECT_EQ(x, 88 + mx + 40) << "one point a pixel, lower edge 11 to the left";
    EXPECT_EQ(y, 412 + dy);
    EXPECT_EQ(QuadWidth(2), 120) << "background spans the maximum";
    // The life frame's right cap sits after the maximum.
    EXPECT_EQ(SpriteRect(Sprite(6)).x0, 89 + 120 + mx);
    // Split screen, player 0 in the upper half: rows within the view.
    Draw(1);
    Corner(4, 0, &x, &y);
    EXPECT_EQ(x, 63 + mx);
    EXPECT_EQ(y, 181 + 448 * scale - 16 * scale - 224 * scale - 208);
  }
}

// 358 quadwords: header, 11 gouraud quads of 208 bytes, 18 sprites, the name's 4 glyph quads.
TEST_F(StatusPanelTest, TheBlockIsElevenQuadsEighteenSpritesAndFourGlyphs) {
  UpdateStatusPanel(0);
  Draw();
  const auto packets = AppendedPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].block, Block().header);
  EXPECT_EQ(packets[0].quadwords, 358u);
  // The runs must fill the block without gaps: 1 + 11 * 13 + 18 * 9 + 4 * 13 = 358 quadwords.
  ExpectPacketRuns(packets[0].block, packets[0].quadwords,
                   {{11, 208, kGouraudQuadPrim}, {18, 144, kSpritePrim}, {4, 208, kQuadPrim}});
}

TEST_F(StatusPanelTest, TheTrailShowsAHitAndDrainsHalfAPixelATick) {
  // Brings the shown life from 0 up to 120 first, so that the next update sees a loss of 30.
  UpdateStatusPanel(0);
  SetLife(90);  // a hit of 30
  UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).damageTrail, 2 * 30 - 1);
  Draw();
  // The trail of 59 is halved with the remainder dropped, giving 29 pixels.
  EXPECT_EQ(QuadWidth(3) - QuadWidth(4), 29);
  for (int t = 0; t < 20; ++t) UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).damageTrail, 39) << "ten pixels in twenty ticks";
  SetLife(95);  // a heal of 5 lowers it by 10
  UpdateStatusPanel(0);
  // 39 - 2 * 5 = 29, less the 1 drained in the same update.
  EXPECT_EQ(GetStatusPanel(0).damageTrail, 28);
  // A heal of 25 would take 50 off a trail of 28, so the limit at 0 applies.
  SetLife(120);
  UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).damageTrail, 0) << "never below 0";
  // A negative raw value is still negative after rounding, (-40 + 15) >> 4 = -2, and is then held
  // at 0.
  c_->life = -40;
  UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).life, 0);
  c_->life = 16 * 500;
  UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).life, 120) << "limited to the maximum";
}

TEST_F(StatusPanelTest, LifeBandsAndTheEmblemFollowLifePoints) {
  struct Case {
    int life;
    std::uint8_t left[3];
    // The cases sit on both sides of each limit: 0 and 1 for the emblem's image and size, 50 and
    // 51 for colour and size, 100 and 101 for colour and transparency.
    int image, size, alpha;
  } cases[] = {
      {0, {86, 4, 16}, 14, 96, 128},    {1, {86, 4, 16}, 13, 128, 128},
      {50, {86, 4, 16}, 13, 128, 128},  {51, {91, 68, 21}, 13, 96, 128},
      {100, {91, 68, 21}, 13, 96, 128}, {101, {8, 64, 56}, 13, 96, 64},
  };
  for (const Case& c : cases) {
    SetLife(c.life);
    UpdateStatusPanel(0);
    Draw();
    EXPECT_EQ(std::memcmp(ColourOf(4, 0), c.left, 3), 0) << c.life;
    const Rect r = SpriteRect(Sprite(7));
    EXPECT_EQ(r.x1 - r.x0, c.size) << c.life;
    // The lower edge stays at 416 for both sizes, which shows that the emblem grows upwards.
    EXPECT_EQ(r.y1, 448 - 16 - 16) << c.life;
    EXPECT_EQ((r.x0 + r.x1) / 2, 40);
    EXPECT_EQ(AlphaOf(Sprite(7)), c.alpha) << c.life;
    EXPECT_EQ(ui_testing::WordVariant(ui_testing::PrimitiveWord(Sprite(7))),
              static_cast<std::uint32_t>(c.image))
        << c.life;
  }
  // The same block has just been drawn with both sprites visible, so this also shows that split
  // screen hides what an earlier draw left there.
  Draw(1);
  EXPECT_TRUE(Collapsed(Sprite(7))) << "no emblem in split screen";
  EXPECT_TRUE(Collapsed(Sprite(8))) << "nor portrait";
}

TEST_F(StatusPanelTest, FullValdoPulsesTowardsItsBrightColourOver12Ticks) {
  c_->valdo = 100 * 16;
  // Twelve ticks cover one whole pulse: e climbs to 6 at t = 6 and is back at 0 at t = 12.
  for (int t = 1; t <= 12; ++t) {
    UpdateStatusPanel(0);
    ASSERT_EQ(GetStatusPanel(0).fullTicks, t);
    Draw();
    const std::uint8_t* col = ColourOf(6, 0);
    int e = t % 12;
    if (e > 6) e = 12 - e;
    EXPECT_EQ(col[0], 96 + e * 31 / 6) << t;
    // Fixed numbers at the peak, so this check does not lean on the formula repeated above.
    if (t == 6) {
      EXPECT_EQ(col[0], 127);
      EXPECT_EQ(col[1], 51);
      EXPECT_EQ(col[2], 102);
    }
  }
  // One point below the maximum is enough to clear the count and bring back the steady colour.
  c_->valdo = 99 * 16;
  UpdateStatusPanel(0);
  Draw();
  EXPECT_EQ(GetStatusPanel(0).fullTicks, 0);
  EXPECT_EQ(ColourOf(6, 0)[0], 96);
  EXPECT_EQ(QuadWidth(6), 99);
}

TEST_F(StatusPanelTest, ArrowsShowOneDigitBelowTenAndAtMost99) {
  struct Case {
    int arrows;
    bool tens;
    int ones;
  } cases[] = {{7, false, 7}, {0, false, 0}, {42, true, 2}, {150, true, 9}};
  for (const Case& c : cases) {
    SetPlayerArrows(0, c.arrows);
    UpdateStatusPanel(0);
    Draw();
    EXPECT_EQ(GetStatusPanel(0).arrowCount, std::min(c.arrows, 99));
    EXPECT_EQ(!Collapsed(Sprite(10)), c.tens) << c.arrows;
    // Scaled by the strip's width of 104, the left edge lies half a texel inside the digit's cell:
    // 70.5 for a 7.
    EXPECT_NEAR(ui_testing::FloatAt(Sprite(11) + 32) * 104.0f, 10 * c.ones + 0.5f, 0.01f)
        << c.arrows;
  }
}

TEST_F(StatusPanelTest, APowerUpInItsLastThirdPulsesFourTimesFaster) {
  c_->status |= 0x8 << 2;
  // 600 of 900 is two thirds, so the bar is 600 * 60 / 900 = 40 and the phase moves by 1.
  c_->buffs[2] = {600, 900};
  UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).powerBar[2], 40);
  EXPECT_EQ(GetStatusPanel(0).powerPhase[2], 1);
  // Just inside the last third, since 3 * 299 = 897 is below 900: the phase goes from 1 to 5.
  c_->buffs[2] = {299, 900};
  UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).powerPhase[2], 5);
  Draw();
  // Power-up j uses quad 7 + j and sprite 14 + j, so index 2 is quad 9 and sprite 16.
  EXPECT_FALSE(Collapsed(Sprite(16)));
  EXPECT_TRUE(Collapsed(Sprite(14))) << "bar 0 is not running";
  EXPECT_EQ(QuadWidth(9), 299 * 60 / 900);
  // Clears only the status bit. The timer still has 299 left, so the bit alone must be enough to
  // end the bar and reset its phase.
  c_->status &= ~(0x8u << 2);
  UpdateStatusPanel(0);
  EXPECT_EQ(GetStatusPanel(0).powerBar[2], 0);
  EXPECT_EQ(GetStatusPanel(0).powerPhase[2], 0);
}

}  // namespace
}  // namespace hud_testing
