/*
 * Drives the counters tick by tick and reads the results back from their records and from the
 * sprite and quad packets they wrote. The fixture starts each test with reset battle records and
 * freshly initialised counters for both players; a test then sets a count or shows a value, runs
 * updates, draws into a new list and compares rectangles, alphas and packet counts. Expected
 * values are mostly worked out from the timer reached, so the number of updates before a draw
 * matters.
 */
#include "battle/flow/hud/hud_counters.h"

#include <gtest/gtest.h>

#include "battle/flow/hud/hud_test_fixture.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/draw/packet_blocks.h"
#include "ui/kit/ui_texture_sets.h"

namespace hud_testing {
namespace {

class HudCountersTest : public HudTest {
 protected:
  // The base set-up comes first because it publishes the view and readies the packet buffers. The
  // records are reset before InitKoCounter, which reads the stage and the KO counts.
  void SetUp() override {
    HudTest::SetUp();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    InitComboCounter();
    InitMeritPopup();
    InitKoCounter(0, 0);
    InitKoCounter(1, 0);
  }
  void TearDown() override {
    ResetBattleSession();
    ResetPlayerBattleRecords();
    HudTest::TearDown();
  }
  // These helpers read the parity 0 block of player 0, so they see a draw only when HudParity()
  // gives 0.
  static const std::uint8_t* ComboSprite(int i) { return SpriteOfBlock(GetComboBlock(0, 0), i); }
  static const std::uint8_t* KoSprite(int i) { return SpriteOfBlock(GetKoBlock(0, 0), i); }
  // Digit d's texel column (u = 32 x digit) on the 448-wide sheet of the combo layers.
  static int ComboDigitShown(int d) {
    // Layer 3 is the one drawn both during the smear and after it, so it tells whether a digit is
    // blank at any stage of the counter.
    const std::uint8_t* s = ComboSprite(4 * d + 3);
    if (Collapsed(s)) return -1;
    return static_cast<int>(ui_testing::FloatAt(s + 32) * 448.0f) / 32;
  }
  // The list is emptied first, so the packets returned come from this draw alone.
  std::vector<RefPacket> DrawCombo(int split = 0) {
    NewList();
    DrawComboCounter(0, split);
    return AppendedPackets();
  }
  std::vector<RefPacket> DrawKo(int split = 0) {
    NewList();
    DrawKoCounter(0, split);
    return AppendedPackets();
  }
  // Changes the record only; the counter picks the number up at its next init or update.
  static void SetKo(int p, int n) { GetPlayerBattleRecord(p).koCount = n; }
};

TEST_F(HudCountersTest, ComboShowsFromFiveHitsWithBlankLeadingDigits) {
  struct Case {
    int hits;
    int digits[3];  // -1 blank
  } cases[] = {{4, {}}, {5, {-1, -1, 5}}, {40, {-1, 4, 0}}, {1234, {9, 9, 9}}};
  for (const Case& c : cases) {
    // Without this the counter would still be on screen from the case before.
    InitComboCounter();
    // Counts 1 to 5 singly and then jumps to the final number, so 1234 is reached as 1, 2, 3, 4,
    // 5, 1234.
    for (int h = 1; h <= c.hits; h = h < 5 ? h + 1 : c.hits) {
      ShowCombo(0, h);
      if (h == c.hits) break;
    }
    const auto packets = DrawCombo();
    if (c.hits <= 4) {
      EXPECT_EQ(GetComboCounter(0).shownTimer, 0);
      EXPECT_TRUE(packets.empty()) << "hits 1..4 never show";
      continue;
    }
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(GetComboCounter(0).value, std::min(c.hits, 999));
    for (int d = 0; d < 3; ++d) EXPECT_EQ(ComboDigitShown(d), c.digits[d]) << c.hits << " " << d;
  }
}

TEST_F(HudCountersTest, ComboFadesInWithASmearOnce) {
  ShowCombo(0, 7);
  for (int t = 0; t < 8; ++t) UpdateComboCounter(0);  // o = 120
  DrawCombo();
  // This is 64, so the layers get 16, 32, 48 and 64. Layer 0 starts at 62 - 128 = -66 and layer 3
  // at 62 - 80 = -18, while the right edge stays at 118.
  const int a = (128 - 120) * 128 / 16;
  for (int j = 0; j < 4; ++j) {
    const std::uint8_t* s = ComboSprite(4 * 2 + j);  // ones digit at x 62, 56 wide
    EXPECT_EQ(SpriteRect(s), (Rect{62 - (8 - j) * 8 * 2, 88, 62 + 56, 88 + 56})) << j;
    EXPECT_EQ(AlphaOf(s), a * (j + 1) / 4) << j;
  }
  for (int t = 0; t < 8; ++t) UpdateComboCounter(0);  // o = 112: settled, one layer
  DrawCombo();
  // Sprites 8 to 11 are the ones digit's layers: the trailing ones are gone and the top one is
  // left.
  EXPECT_TRUE(Collapsed(ComboSprite(8)));
  EXPECT_EQ(SpriteRect(ComboSprite(11)), (Rect{62, 88, 118, 144}));
  EXPECT_EQ(AlphaOf(ComboSprite(11)), 128);
}

TEST_F(HudCountersTest, AComboRefreshedEveryTickStaysAndSlidesItsLabelOnce) {
  int slides = 0;
  for (int t = 0; t < 300; ++t) {
    const int before = GetComboCounter(0).labelTimer;
    ShowCombo(0, 10 + t);
    if (GetComboCounter(0).labelTimer == 16 && before != 16) ++slides;
    UpdateComboCounter(0);
    // By now the fade-in and the label's 16-tick slide are both over, so any dip below 128 would
    // mean that a refresh had restarted one of them.
    if (t >= 16) {
      DrawCombo();
      ASSERT_EQ(AlphaOf(ComboSprite(11)), 128) << t;
      ASSERT_EQ(AlphaOf(ComboSprite(15)), 128) << "label, tick " << t;
    }
  }
  // The label was ready from init, so the first show spends it; the counter never drops below 8
  // afterwards.
  EXPECT_EQ(slides, 1);
  // Left alone it fades; once below 8 ticks the next combo slides the label in again.
  while (GetComboCounter(0).shownTimer >= 8) UpdateComboCounter(0);
  // The loop stops at 7, the first step of the fade-out, which also makes the label ready again.
  DrawCombo();
  EXPECT_EQ(AlphaOf(ComboSprite(15)), 7 * 16);
  ShowCombo(0, 6);
  EXPECT_EQ(GetComboCounter(0).labelTimer, 16);
  while (GetComboCounter(0).shownTimer > 0) UpdateComboCounter(0);
  EXPECT_TRUE(DrawCombo().empty());
}

TEST_F(HudCountersTest, MeritPopupCapsAt9999InItsOwnPlace) {
  ShowMeritPopup(1, 12345);
  EXPECT_EQ(GetMeritPopup(1).value, 9999);
  EXPECT_EQ(GetMeritPopup(0).shownTimer, 0);
  // Takes the timer from 128 to 108, past the smear and the label's slide, so the top layers stand
  // at their final places.
  for (int t = 0; t < 20; ++t) UpdateMeritPopup(1);
  NewList();
  DrawMeritPopup(1, 1);
  ASSERT_EQ(AppendedPackets().size(), 1u);
  // Split, player 1: thousands digit at x 46, y 224 + 114, 24 x 24.
  EXPECT_EQ(SpriteRect(SpriteOfBlock(GetMeritBlock(1, 0), 3)), (Rect{46, 338, 70, 362}));
  // Sprite 19 is the label's top layer, after the 16 digit sprites.
  EXPECT_EQ(SpriteRect(SpriteOfBlock(GetMeritBlock(1, 0), 19)), (Rect{94, 338, 142, 362}));
}

// As the combo shows from five hits, the pop-up shows amounts from 5: a hit worth 0..4 merit
// pops nothing up, nor takes the place of the amount already shown.
TEST_F(HudCountersTest, MeritPopupShowsAmountsAboveFourOnly) {
  for (int amount : {0, 4}) {
    ShowMeritPopup(0, amount);
    EXPECT_EQ(GetMeritPopup(0).shownTimer, 0) << amount;
    NewList();
    DrawMeritPopup(0, 0);
    EXPECT_TRUE(AppendedPackets().empty()) << amount;
  }
  ShowMeritPopup(0, 5);
  EXPECT_EQ(GetMeritPopup(0).shownTimer, 128);
  EXPECT_EQ(GetMeritPopup(0).value, 5);
  UpdateMeritPopup(0);
  // The value is the telling check below: had the 3 been accepted, the timer would still read 127,
  // since a refresh keeps the larger of 127 and 112.
  ShowMeritPopup(0, 3);
  EXPECT_EQ(GetMeritPopup(0).value, 5);
  EXPECT_EQ(GetMeritPopup(0).shownTimer, 127);
}

TEST_F(HudCountersTest, KoMilestoneFlashes24TicksAndMovesOn) {
  // Set before init, so the counter starts at 49 without a roll and with its milestone just ahead.
  SetKo(0, 49);
  InitKoCounter(0, 0);
  EXPECT_EQ(GetKoCounter(0).nextMilestone, 50);
  UpdateKoCounter(0);
  EXPECT_EQ(GetKoCounter(0).flashTimer, 0);
  // A single update takes over the count, starts the roll and, as 50 reaches the milestone, starts
  // the flash.
  SetKo(0, 50);
  UpdateKoCounter(0);
  EXPECT_EQ(GetKoCounter(0).shown, 50);
  EXPECT_EQ(GetKoCounter(0).rollTimer, 20);
  EXPECT_EQ(GetKoCounter(0).flashTimer, 24);
  auto packets = DrawKo();
  ASSERT_EQ(packets.size(), 2u) << "counter and flash";
  // The flash is four quads of the KO digit strip (texture 5): header and 4 x 208 bytes.
  const std::uint8_t* flash = GetKoFlashBlock(0, 0);
  EXPECT_EQ(packets[1].block, flash);
  // One quadword of header and 13 for each of the four quads.
  EXPECT_EQ(packets[1].quadwords, 53u);
  const BlockReading r = ReadPacketBlock(flash, 53 * 16);
  ASSERT_EQ(r.fault, nullptr) << r.fault;
  ASSERT_EQ(r.packets.size(), 4u);
  for (std::uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(r.packets[j].offset, 16 + 208 * j);
    EXPECT_EQ(r.packets[j].prim, 0x15Cu) << "a textured quad";
    EXPECT_EQ(r.packets[j].tex0, GetStationTexture(5));
  }
  // f = 24: z = 64, the flash digits start as a line (width 192 - 4 z < 0).
  const std::uint8_t* tens = Primitive(flash + 16 + 2 * 208);
  EXPECT_EQ(QuadColour(tens, 0)[3], 0);
  // The left corner is at 176 + 2 * 64 = 304 and the width is 192 - 256 = -64, which puts the
  // right one at 240.
  EXPECT_LT(QuadRect(tens).x1, QuadRect(tens).x0);
  for (int t = 0; t < 8; ++t) UpdateKoCounter(0);
  DrawKo();
  // f = 16: settled square, 192 x 192 from x -16 + 2 x 96, full alpha.
  EXPECT_EQ(QuadRect(tens), (Rect{176, 128, 368, 320}));
  EXPECT_EQ(QuadColour(tens, 3)[3], 128);
  // Together with the eight before, this leaves one tick to go; the milestone stays at 50 until
  // the flash has ended.
  for (int t = 0; t < 15; ++t) UpdateKoCounter(0);
  EXPECT_EQ(GetKoCounter(0).flashTimer, 1);
  EXPECT_EQ(GetKoCounter(0).nextMilestone, 50);
  UpdateKoCounter(0);
  EXPECT_EQ(GetKoCounter(0).flashTimer, 0);
  EXPECT_EQ(GetKoCounter(0).nextMilestone, 100);
  EXPECT_EQ(DrawKo().size(), 1u);
  SetKo(0, 10000);
  UpdateKoCounter(0);
  EXPECT_EQ(GetKoCounter(0).shown, 9999);
}

TEST_F(HudCountersTest, KoDigitsRollInFromTheOnesAndDimAfterSettling) {
  SetKo(0, 1234);
  UpdateKoCounter(0);
  ASSERT_EQ(GetKoCounter(0).rollTimer, 20);
  // Roll 20: step m = 18 - 2j, 12 or more: every digit still hidden.
  DrawKo();
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(Collapsed(KoSprite(1 + 4 * j + 3))) << j;
  // Each digit to the left is two steps further behind, which gives the thousands 13 and keeps it
  // hidden.
  for (int t = 0; t < 5; ++t) UpdateKoCounter(0);  // roll 15: ones m 7, tens m 9, hundreds 11
  DrawKo();
  const int baseX = 640 - 16 - 170, baseY = 448 - 16 - 72;
  for (int j = 1; j < 4; ++j) {
    const int m = 15 - 2 - 2 * j;
    const std::uint8_t* top = KoSprite(1 + 4 * j + 3);
    // The factor 5 is 8 - 3 for the top layer. For the ones digit w is 560, so it is 46 larger and
    // 23 higher, with alpha 5 * 128 / 12 = 53.
    const int w = 16 * m * 5;
    EXPECT_EQ(SpriteRect(top), (Rect{baseX + 32 * j, baseY - w / 24, baseX + 32 * j + 64 + w / 12,
                                     baseY - w / 24 + 64 + w / 12}))
        << j;
    EXPECT_EQ(AlphaOf(top), 4 * ((12 - m) * 128 / 12) / 4) << j;
  }
  EXPECT_TRUE(Collapsed(KoSprite(1 + 3))) << "thousands still waiting (m 13)";
  for (int t = 0; t < 15; ++t) UpdateKoCounter(0);
  EXPECT_EQ(GetKoCounter(0).rollTimer, 0);
  // Both sides of each bend in the dimming: 239 and 240 give 128, 352 gives 100, 464 and 600 give
  // 72.
  for (int s : {239, 240, 352, 464, 600}) {
    while (GetKoCounter(0).settledTicks < s) UpdateKoCounter(0);
    DrawKo();
    const int d = s < 240 ? 128 : (s >= 464 ? 72 : (464 - s) * 56 / 224 + 72);
    EXPECT_EQ(AlphaOf(KoSprite(1 + 3)), d) << s;
    EXPECT_TRUE(Collapsed(KoSprite(1 + 0))) << "settled: only the top layer";
  }
}

TEST_F(HudCountersTest, KoCounterKeepsItsPixelSizeAnchoredBottomRight) {
  for (int scale : {1, 2}) {
    Screen(640 * scale, 448 * scale);
    // Setting the count before init avoids a roll, so the digit is drawn settled at once.
    SetKo(0, 7);
    InitKoCounter(0, 0);
    DrawKo();
    const int mx = 16 * scale, W = 640 * scale, H = 448 * scale;
    // The ones digit is j = 3, hence 3 * 32 = 96. At scale 2 the margin doubles to 32, but the
    // digit stays 64 pixels wide.
    EXPECT_EQ(SpriteRect(KoSprite(1 + 12 + 3)), (Rect{W - mx - 170 + 96, H - mx - 72,
                                                       W - mx - 170 + 96 + 64, H - mx - 8}));
    EXPECT_EQ(SpriteRect(KoSprite(0)), (Rect{W - mx - 90, H - mx - 20, W - mx - 10, H - mx - 4}));
    EXPECT_TRUE(Collapsed(KoSprite(1 + 8 + 3))) << "leading blank";
    // Split screen, player 1's copy in the lower half, no label.
    SetKo(1, 7);
    // The split flag matters to init as well: without it player 1 would start from 0 instead of 7.
    InitKoCounter(1, 1);
    NewList();
    DrawKoCounter(1, 1);
    const std::uint8_t* ones = SpriteOfBlock(GetKoBlock(1, 0), 1 + 12 + 3);
    EXPECT_EQ(SpriteRect(ones).y0, H / 2 + H / 2 - mx - 42);
    EXPECT_EQ(SpriteRect(ones).x0, W - mx - 133 + 75);
    EXPECT_TRUE(Collapsed(SpriteOfBlock(GetKoBlock(1, 0), 0)));
  }
}

TEST_F(HudCountersTest, ScoreStageShowsTheScoreInTheSecondRowAndNeverFlashes) {
  SetKo(0, 300);
  SetKo(1, 20);
  InitKoCounter(1, 0);
  EXPECT_EQ(GetKoCounter(1).shown, 0) << "player 1 outside split screen";
  // Must precede init, which is where the counter decides between score and KOs. The 300 KOs set
  // above would otherwise show.
  SetCurrentStageId(kKoScoreStage);
  InitKoCounter(0, 0);
  EXPECT_EQ(GetKoCounter(0).shown, 0);
  AddChallengeScore(2000);
  for (int t = 0; t < 40; ++t) UpdateKoCounter(0);
  EXPECT_EQ(GetKoCounter(0).shown, std::min(GetChallengeScore(), 960));
  EXPECT_LE(GetKoCounter(0).shown, 960);
  EXPECT_EQ(GetKoCounter(0).flashTimer, 0);
  EXPECT_EQ(DrawKo().size(), 1u);
  // The label's lower row: v from 16 of 32.
  EXPECT_NEAR(ui_testing::FloatAt(KoSprite(0) + 36), 16.5f / 32.0f, 0.02f);
}

}  // namespace
}  // namespace hud_testing
