/*
 * Tests of the event overlays, the battle-end banner and the battle timer, which share one
 * fixture. They step the counters by hand, draw into a new packet list and compare the appended
 * packets and the bytes in the parity 0 blocks with worked values. Expected positions are design
 * coordinates, except in the letterbox test, which doubles the screen.
 */
#include "battle/flow/hud/event_overlays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/hud/battle_timer.h"
#include "battle/flow/hud/hud_test_fixture.h"
#include "battle/state/battle_session.h"

namespace hud_testing {
namespace {

// Gouraud quads of the HUD: colour of corner c at 8 + 16c, its position at 16 + 16c.
Rect HudQuadRect(const std::uint8_t* quad) {
  // Corners 0 and 3 lie opposite each other, so the two of them give the whole rectangle; corner 3
  // is 3 x 16 = 48 bytes past corner 0.
  Rect r;
  std::int16_t v[2];
  std::memcpy(v, quad + 16, 4);
  r.x0 = v[0];
  r.y0 = v[1];
  std::memcpy(v, quad + 16 + 48, 4);
  r.x1 = v[0];
  r.y1 = v[1];
  return r;
}
const std::uint8_t* HudQuadColour(const std::uint8_t* quad, int c) { return quad + 8 + 16 * c; }

// Base of the banner and timer tests too, so its tear-down also undoes what those change.
class EventOverlaysTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    InitEventOverlays();
  }
  // Flags, mode, stage and banner are global and would carry over into the next test, so each is
  // put back here before the base fixture goes.
  void TearDown() override {
    g_BattleFlags = 0;
    InitEventOverlays();
    ReleaseBattleEndBanner();
    ResetBattleSession();
    HudTest::TearDown();
  }
  const std::uint8_t* Glyph(int line, int i) { return SpriteOfBlock(GetCaptionBlock(line, 0), i); }
  // Takes the offset of a part within the prompt block and skips the 80 bytes that precede its
  // primitive.
  const std::uint8_t* PromptPrimitive(std::uint32_t at) { return GetEventPromptBlock(0) + at + 80; }
};

TEST_F(EventOverlaysTest, CaptionsCentreAndFadeByTheirCounters) {
  SetCaptionLine1("関羽張飛趙");
  ASSERT_EQ(GetCaptionLine(1).glyphs, 5);
  // Five glyphs of 20 are 100 wide, so they span 270 to 370 of the 640.
  EXPECT_EQ(SpriteRect(Glyph(1, 0)).x0, 270);
  EXPECT_EQ(SpriteRect(Glyph(1, 4)).x1, 370);
  EXPECT_EQ(SpriteRect(Glyph(1, 0)).y0, 374);
  NewList();
  DrawEventOverlays();
  EXPECT_EQ(AlphaOf(Glyph(1, 0)), 128 - 12 * 128 / 12);
  // The header announces the five glyphs the reference appends, not the line's sixteen.
  ASSERT_EQ(AppendedPackets().size(), 1u);
  // A sprite is 144 bytes, or 9 quadwords, and the header adds one: 46 in all. The header's own
  // count leaves itself out and says 45.
  EXPECT_EQ(AppendedPackets()[0].quadwords, 1u + 5 * 9);
  EXPECT_EQ(HeaderQuadwords(GetCaptionBlock(1, 0)), 5u * 9);
  for (int t = 0; t < 10; ++t) UpdateEventCaptions();
  EXPECT_EQ(GetCaptionLine(1).state, kCaptionAppearing) << "the counter at 10 has not passed it";
  NewList();
  DrawEventOverlays();
  // Two of the twelve steps are missing: 2 x 128 / 12 is 21 in whole numbers, leaving 107.
  EXPECT_EQ(AlphaOf(Glyph(1, 0)), 128 - 2 * 128 / 12);
  UpdateEventCaptions();
  EXPECT_EQ(GetCaptionLine(1).state, kCaptionShown) << "shown after 11 ticks";
  NewList();
  DrawEventOverlays();
  EXPECT_EQ(AlphaOf(Glyph(1, 0)), 128);
  HideCaptionLine1(false);
  for (int t = 0; t < 3; ++t) UpdateEventCaptions();
  NewList();
  DrawEventOverlays();
  // Three ticks at 16 each take 48 off. Reading the third glyph shows that the line fades as a
  // whole.
  EXPECT_EQ(AlphaOf(Glyph(1, 2)), 128 - 48);
  for (int t = 0; t < 5; ++t) UpdateEventCaptions();
  EXPECT_EQ(GetCaptionLine(1).state, kCaptionHidden) << "hidden 8 ticks after";
  NewList();
  DrawEventOverlays();
  EXPECT_TRUE(AppendedPackets().empty());

  // Line 2 types itself: glyph i at min(max(c - i, 0), 8) x 16.
  SetCaptionLine2("一二三四五六");
  for (int t = 0; t < 3; ++t) UpdateEventCaptions();
  NewList();
  DrawEventOverlays();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(AlphaOf(Glyph(2, i)), std::min(std::max(3 - i, 0), 8) * 16) << i;
  // Brings the counter from 3 to 13, one short of the 6 + 8 that ends the typing.
  for (int t = 3; t < 6 + 8 - 1; ++t) UpdateEventCaptions();
  EXPECT_EQ(GetCaptionLine(2).state, kCaptionAppearing);
  UpdateEventCaptions();
  EXPECT_EQ(GetCaptionLine(2).state, kCaptionShown) << "shown as the counter reaches 6 + 8";
  HideCaptionLine2(true);
  EXPECT_EQ(GetCaptionLine(2).state, kCaptionHidden);
}

TEST_F(EventOverlaysTest, CaptionsKeepToTheirGlyphLimits) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "漢";
  SetCaptionLine1(text.c_str());
  SetCaptionLine2(text.c_str());
  EXPECT_EQ(GetCaptionLine(1).glyphs, 16);
  EXPECT_EQ(GetCaptionLine(2).glyphs, 32);
  EXPECT_EQ(SpriteRect(Glyph(2, 0)).x0, 0);
  SetCaptionLine1("");
  EXPECT_EQ(GetCaptionLine(1).glyphs, 0);
  // An empty text is no error: it has no glyphs but still starts the appearing state.
  EXPECT_EQ(GetCaptionLine(1).state, kCaptionAppearing);
}

// Checks the prompt with its gauge over one full pulse, then the same block without the gauge,
// where the parts just drawn must be collapsed again.
TEST_F(EventOverlaysTest, PromptGaugeShrinksRightwardsAndItsSpritePulses) {
  ShowEventPrompt(true, 1, 200, 50);
  EXPECT_EQ(GetEventPrompt().percentage, 25);
  EXPECT_EQ(GetEventPrompt().iconKind, 2) << "no button icon in a single view";
  // Offsets within the prompt block: the sprites start at 16 + 624 = 640 and the gauge quads at
  // 640 + 432 = 1072.
  const std::uint32_t sprites = 16 + 3 * 208, gauge = sprites + 3 * 144;
  int greys[17];
  // Seventeen draws take in tick 16, where the pulse of 16 ticks must be back at its starting
  // grey. The draw precedes the update, so greys[t] belongs to counter t.
  for (int t = 0; t <= 16; ++t) {
    NewList();
    DrawEventOverlays();
    greys[t] = SpriteColour(PromptPrimitive(sprites))[0];
    UpdateEventCaptions();
  }
  EXPECT_EQ(greys[0], 96);
  EXPECT_EQ(greys[8], 160);
  EXPECT_EQ(greys[16], 96);
  // A quarter of the 164 wide gauge is 41, so the fill runs from 571 to 612.
  EXPECT_EQ(HudQuadRect(PromptPrimitive(gauge + 160)).x0, 612 - 25 * 164 / 100);
  EXPECT_EQ(HudQuadRect(PromptPrimitive(gauge + 160)).x1, 612);
  EXPECT_EQ(HudQuadColour(PromptPrimitive(gauge + 160), 0)[3], 96);
  EXPECT_EQ(HudQuadColour(PromptPrimitive(gauge), 0)[3], 64);
  EXPECT_TRUE(Collapsed(PromptPrimitive(sprites + 2 * 144)));
  EXPECT_EQ(SpriteRect(PromptPrimitive(sprites + 144)).y0, 60);

  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  // The total of 0 is not used here, as the percentage is worked out for a prompt with a gauge
  // alone.
  ShowEventPrompt(false, 1, 0, 0);
  NewList();
  DrawEventOverlays();
  EXPECT_EQ(GetEventPrompt().iconKind, 1);
  EXPECT_EQ(SpriteRect(PromptPrimitive(sprites + 2 * 144)), (Rect{396, 68, 444, 84}));
  EXPECT_TRUE(Collapsed(PromptPrimitive(sprites)));
  // Without the gauge the label sits six units lower than the 60 checked above.
  EXPECT_EQ(SpriteRect(PromptPrimitive(sprites + 144)).y0, 66);
  HideEventPrompt();
  NewList();
  DrawEventOverlays();
  EXPECT_TRUE(AppendedPackets().empty());
}

// Turns all four overlays on to check their order in the packet list, which decides what covers
// what.
TEST_F(EventOverlaysTest, LetterboxBarsAndDrawOrder) {
  Screen(1280, 896);
  // The bars take their scaled positions at set-up, so it has to run again after the screen size
  // changes.
  InitEventOverlays();
  SetLetterbox(true);
  ShowEventPrompt(true, 0, 1, 1);
  SetCaptionLine1("関");
  SetCaptionLine2("関");
  NewList();
  DrawEventOverlays();
  const auto packets = AppendedPackets();
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].block, GetLetterboxBlock(0));
  EXPECT_EQ(packets[1].block, GetEventPromptBlock(0));
  EXPECT_EQ(packets[2].block, GetCaptionBlock(1, 0));
  EXPECT_EQ(packets[3].block, GetCaptionBlock(2, 0));
  // Skips the header and the 80 bytes ahead of the first quad's primitive. At twice the size the
  // top bar ends at 96 and the bottom one runs from 736 to 896.
  const std::uint8_t* box = GetLetterboxBlock(0) + 16 + 80;
  EXPECT_EQ(HudQuadRect(box), (Rect{0, 0, 1280, 96}));
  EXPECT_EQ(HudQuadRect(box + 160), (Rect{0, 736, 1280, 896}));
  EXPECT_EQ(HudQuadColour(box, 0)[0], 0);
}

// --- the battle-end banner

TEST(BattleEndBannerChoice, FollowsTheTable) {
  struct Case {
    int mode, stage;
    std::uint32_t flags;
    int kind, tint;
    bool wait;
  };
  // In mode 6 the flags work in pairs: 0x1 and 0x2 end without a wait, 0x4 and 0x8 with one, and
  // both bits of a pair together give kind 2. The rows for stage 93 in mode 7 and for mode 1
  // expect the plain result, kind 0 without tint or wait.
  const Case cases[] = {
      {4, 1, 0x1, 2, 1, false}, {5, 1, 0x2, 3, 1, false}, {4, 1, 0x10, 1, 1, true},
      {4, 1, 0x4, 0, 0, true},  {6, 90, 0x3, 2, 0, false}, {6, 90, 0x1, 1, 0, false},
      {6, 90, 0x2, 0, 0, false}, {6, 90, 0xC, 2, 0, true}, {6, 90, 0x8, 1, 0, true},
      {6, 90, 0x4, 0, 0, true}, {7, 94, 0x1, 1, 1, false}, {7, 94, 0x10, 2, 1, true},
      {7, 94, 0x4, 0, 0, true}, {7, 93, 0x1, 0, 0, false}, {1, 1, 0x1, 0, 0, false},
  };
  for (const Case& c : cases) {
    const BannerChoice got = ChooseBattleEndBanner(c.mode, c.stage, c.flags);
    EXPECT_EQ(got.kind, c.kind) << c.mode << " " << c.flags;
    EXPECT_EQ(got.tint, c.tint) << c.mode << " " << c.flags;
    EXPECT_EQ(got.wait, c.wait) << c.mode << " " << c.flags;
  }
}

// Inherits the overlay fixture for its tear-down, which releases the banner and resets the
// session.
class BattleEndBannerTest : public EventOverlaysTest {
 protected:
  // Steps until the counter reaches t (the element state of tick t applied).
  void StepTo(int t) {
    while (GetBattleEndBannerCounter() <= t) StepBattleEndBanner(true);
  }
};

// Runs a tinted banner through opening, holding and closing. A step applies tick t and then raises
// the counter to t + 1, so the loops run while the counter is at most t to see the elements as
// tick t left them.
TEST_F(BattleEndBannerTest, OpensHoldsAndCloses) {
  SetBattleModeKind(4);
  SetPlayer1Fallen();
  SetupBattleEndBanner();
  EXPECT_EQ(GetBattleEndBannerChoice().kind, 2);
  EXPECT_EQ(GetBattleEndBannerChoice().tint, 1);
  const BannerState2D& e = GetBattleEndBannerElements();
  StepBattleEndBanner(false);  // t = 0, no wait
  EXPECT_EQ(GetBattleEndBannerCounter(), 1);
  while (GetBattleEndBannerCounter() <= 4) StepBattleEndBanner(false);
  EXPECT_EQ(e.lines.width, 320);
  EXPECT_EQ(e.lines.a, 64);
  while (GetBattleEndBannerCounter() <= 16) StepBattleEndBanner(false);
  EXPECT_EQ(e.linesK, 32);
  EXPECT_EQ(e.band.height, 64);
  while (GetBattleEndBannerCounter() <= 28) StepBattleEndBanner(false);
  EXPECT_EQ(e.picture.a, 64);
  EXPECT_EQ(e.picture.width, 384 + 256);
  // More steps than the opening needs, all without go, to show that the banner does not start
  // closing by itself.
  for (int i = 0; i < 50; ++i) StepBattleEndBanner(false);
  EXPECT_EQ(GetBattleEndBannerState(), kBannerHolding) << "holds until go";
  StepBattleEndBanner(true);
  EXPECT_EQ(GetBattleEndBannerState(), kBannerClosing);
  while (GetBattleEndBannerCounter() <= 10) StepBattleEndBanner(false);
  // At t = 10 the grey is 2 x 10 = 20. At t = 80 the same rule would give 160, but 128 is expected
  // below, so the rise stops there.
  EXPECT_EQ(e.band.r, 20) << "the tinted band brightens as grey 2t";
  EXPECT_EQ(e.band.a, 78);
  while (GetBattleEndBannerCounter() <= 80) StepBattleEndBanner(false);
  EXPECT_EQ(e.linesK, 32);
  EXPECT_EQ(e.band.height, 64);
  EXPECT_EQ(e.band.r, 128);
  EXPECT_EQ(e.band.a, 208);
  // The limit of 200 ends the loop if the banner never reports that it is done; the state check
  // after it then fails.
  int steps = 0;
  while (!StepBattleEndBanner(false) && steps < 200) ++steps;
  EXPECT_EQ(GetBattleEndBannerState(), kBannerDone);
  EXPECT_EQ(GetBattleEndBannerCounter(), 97);
}

// Bit 2 is the mask 0x4, which in mode 4 chooses kind 0 without tint and with a wait. The banner
// must therefore stay shut at counter 0 for 120 steps before it opens.
TEST_F(BattleEndBannerTest, ClearedStoryBattleWaitsClosedAndClosesPlain) {
  SetBattleModeKind(4);
  SetBattleEndFlagBit(2);
  SetupBattleEndBanner();
  EXPECT_EQ(GetBattleEndBannerChoice().kind, 0);
  for (int i = 0; i < 120; ++i) StepBattleEndBanner(false);
  EXPECT_EQ(GetBattleEndBannerCounter(), 0) << "held closed 120 ticks";
  EXPECT_EQ(GetBattleEndBannerElements().lines.width, 0);
  while (GetBattleEndBannerState() != kBannerHolding) StepBattleEndBanner(false);
  StepBattleEndBanner(true);
  const BannerState2D& e = GetBattleEndBannerElements();
  while (GetBattleEndBannerCounter() <= 80) StepBattleEndBanner(false);
  EXPECT_EQ(e.linesK, 32);
  EXPECT_EQ(e.band.height, 64);
  // Without the tint the band ends at 255 and alpha 80, where the tinted one above ended at 128
  // and 208.
  EXPECT_EQ(e.band.r, 255);
  EXPECT_EQ(e.band.a, 80);
  // No picture textures: the band, panel and lines show, the picture sprites do not.
  NewList();
  DrawBattleEndBanner();
  ASSERT_EQ(AppendedPackets().size(), 1u);
  const std::uint8_t* block = GetBattleEndBannerBlock(0);
  // Four quads of 160 bytes come before the picture sprites, and the primitive lies 80 bytes into
  // its sprite.
  EXPECT_TRUE(Collapsed(block + 16 + 4 * 160 + 80));
  EXPECT_EQ(HudQuadRect(block + 16 + 2 * 160 + 80), (Rect{0, 190, 640, 194}));
  SetBattleEndBannerTexture(1, 0x1234);
  NewList();
  DrawBattleEndBanner();
  // The second picture sprite, 144 bytes after the first, appears once its texture is set and the
  // block is drawn again.
  EXPECT_FALSE(Collapsed(block + 16 + 4 * 160 + 144 + 80)) << "the picture of kind 0";
}

// --- the battle timer

class BattleTimerTest : public EventOverlaysTest {
 protected:
  // Sets the elapsed time and updates at once, so state, value and text all belong to the same
  // frame.
  void At(int elapsed) {
    SetBattleElapsedFrames(elapsed);
    UpdateBattleTimer();
  }
};

// With a limit of 60 minutes, at 3600 frames each, the white clock starts at minute 50 and the red
// one at 55. The first check is one frame before the start.
TEST_F(BattleTimerTest, ShowsTheLastTenMinutesWhiteThenRed) {
  SetBattleTimeLimit(60 * 3600);
  InitBattleTimer();
  At(50 * 3600 - 1);
  EXPECT_EQ(GetBattleTimer().state, kTimerHidden);
  NewList();
  DrawBattleTimer(0, 0);
  EXPECT_TRUE(AppendedPackets().empty());
  At(50 * 3600);
  EXPECT_EQ(GetBattleTimer().state, kTimerShown);
  NewList();
  DrawBattleTimer(0, 0);
  const std::uint8_t* cell = SpriteOfBlock(GetBattleTimerBlock(0, 0), 0);
  EXPECT_EQ(SpriteColour(cell)[0], 128);
  EXPECT_EQ(SpriteRect(cell).x0, 484);
  At(55 * 3600);
  EXPECT_EQ(GetBattleTimer().state, kTimerLastFive);
  NewList();
  DrawBattleTimer(1, 1);
  EXPECT_EQ(SpriteColour(SpriteOfBlock(GetBattleTimerBlock(1, 0), 0))[0], 255);
  // In split screen the second player's view begins 224 rows down, and the clock sits 28 below
  // that.
  EXPECT_EQ(SpriteRect(SpriteOfBlock(GetBattleTimerBlock(1, 0), 0)).y0, 224 + 28);
  // 7410 frames remain: 2 minutes, 3 seconds and 30 frames, the last being 50 hundredths.
  At(60 * 3600 - 7410);
  EXPECT_STREQ(GetBattleTimerText(), " 2'03\"50");
  At(60 * 3600 + 5);
  EXPECT_EQ(GetBattleTimer().state, kTimerTimeUp);
  EXPECT_STREQ(GetBattleTimerText(), "TIME UP");
  NewList();
  DrawBattleTimer(0, 0);
  // The shorter end text moves right by half of the 16 wide cell.
  EXPECT_EQ(SpriteRect(cell).x0, 484 + 8);
}

TEST_F(BattleTimerTest, ChallengeShowsAlwaysAndStage94CountsUp) {
  SetBattleModeKind(7);
  SetCurrentStageId(94);
  // A limit this long keeps 61 seconds well outside the last ten minutes, so the clock shows
  // because of the challenge mode alone.
  SetBattleTimeLimit(200 * 3600);
  InitBattleTimer();
  // 3660 frames are 1 minute and 1 second of time spent; counting down would give almost 199
  // minutes.
  At(3600 + 60);
  EXPECT_EQ(GetBattleTimer().state, kTimerShown);
  EXPECT_STREQ(GetBattleTimerText(), " 1'01\"00");
  NewList();
  DrawBattleTimer(0, 0);
  EXPECT_EQ(SpriteRect(SpriteOfBlock(GetBattleTimerBlock(0, 0), 0)).x0, 452);
  // Over 99 minutes the text is cut at its eight cells.
  At(150 * 3600);
  // The full text has nine characters, so its last digit is dropped.
  EXPECT_EQ(std::string(GetBattleTimerText()), std::string("150'00\"0"));
  SetCurrentStageId(93);
  // The timer reads the stage at set-up, so the change to stage 93 needs a new one. It then counts
  // down: 200 minutes less one leaves 199.
  InitBattleTimer();
  At(3600);
  EXPECT_EQ(GetBattleTimer().value, 199 * 3600);
}

}  // namespace
}  // namespace hud_testing
