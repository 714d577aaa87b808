// The second player's join prompt: its two texts at the top right, the invitation's 64-tick
// blink, the waiting dots, and the join that only an inviting, visible prompt takes.
#include "battle/flow/hud/join_prompt.h"

#include <gtest/gtest.h>

#include "battle/flow/hud/hud_test_fixture.h"
#include "core/input_devices.h"
#include "core/testing/screen_test_fixture.h"

namespace {

using hud_testing::AlphaOf;
using hud_testing::SpriteColour;
using hud_testing::SpriteOfBlock;
using hud_testing::SpriteRect;

// Every test begins and ends with the prompt hidden, inviting and at counter 0. The reset keeps
// packets that an earlier test built, so the tests that look at blocks ask for a rebuild first.
class JoinPromptTest : public hud_testing::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ResetJoinPrompt();
  }
  void TearDown() override {
    ResetJoinPrompt();
    HudTest::TearDown();
  }
  // Sets the counter by stepping while forced.
  static void CountTo(int n) {
    while (GetJoinPromptCounter() < n) StepJoinPrompt(1);
  }
};

// One rebuild in mode 0 must fill four blocks: both texts, each in both parities.
TEST_F(JoinPromptTest, BuildsBothTextsAsFourteenGlyphsAtTheTopRight) {
  ConfigureJoinPrompt(1, 1, 0);
  for (int text = 0; text < 2; ++text)
    for (int parity = 0; parity < 2; ++parity) {
      const std::uint8_t* block = GetJoinPromptBlock(text, parity);
      ASSERT_NE(block, nullptr);
      const std::uint8_t* last = SpriteOfBlock(block, kJoinPromptGlyphs - 1);
      // Glyphs stand 16 units apart from x 390, so glyph 3 starts at 438 and the fourteenth ends
      // at 614.
      EXPECT_EQ(SpriteRect(SpriteOfBlock(block, 3)).x0, 390 + 3 * 16);
      EXPECT_EQ(SpriteRect(SpriteOfBlock(block, 3)).y0, 36);
      EXPECT_EQ(SpriteRect(last).x1, 390 + 14 * 16);
      EXPECT_EQ(SpriteColour(last)[0], 112);
      EXPECT_EQ(SpriteColour(last)[1], 96);
      EXPECT_EQ(SpriteColour(last)[2], 112);
    }
}

// The invitation's alpha is a triangle of 4 per tick: up to 128 at tick 32, then 4 times the ticks
// left, so tick 33 gives 31 * 4 = 124. Tick 96 is tick 32 of the second round.
TEST_F(JoinPromptTest, TheInvitationBlinksOver64TicksAndTheDotsLightOneByOne) {
  struct Blink {
    int counter, alpha;
  } const blink[] = {{0, 0}, {16, 64}, {32, 128}, {33, 124}, {48, 64}, {63, 4}, {64, 0}, {96, 128}};
  // The first and last glyph stand for the whole text, which blinks as one.
  for (const Blink& b : blink)
    for (int glyph : {0, 13}) EXPECT_EQ(GetJoinPromptGlyphAlpha(0, b.counter, glyph), b.alpha);
  // A dot is added every 16 ticks, so 47 / 16 gives 2 lit; at 64 the round starts again with none.
  struct Dots {
    int counter, lit;
  } const dots[] = {{0, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 2}, {47, 2}, {48, 3}, {63, 3}, {64, 0}};
  for (const Dots& d : dots) {
    SCOPED_TRACE(d.counter);
    // Glyphs 0 to 10 hold the words and stay at 128; only 11 to 13 are dots.
    for (int glyph = 0; glyph < 11; ++glyph) EXPECT_EQ(GetJoinPromptGlyphAlpha(1, d.counter, glyph), 128);
    for (int dot = 0; dot < 3; ++dot)
      EXPECT_EQ(GetJoinPromptGlyphAlpha(1, d.counter, 11 + dot), dot < d.lit ? 128 : 0) << dot;
  }
}

TEST_F(JoinPromptTest, DrawingShowsTheTextOfItsModeWithTheCountersAlphas) {
  ConfigureJoinPrompt(0, 1, 0);
  StepJoinPrompt(0);
  EXPECT_EQ(GetJoinPromptCounter(), 0) << "hidden: no tick";
  DrawJoinPrompt(0);
  EXPECT_TRUE(hud_testing::AppendedPackets().empty());

  // Without a rebuild the packets from the hidden configure above are used, and the counter is
  // still 0.
  ConfigureJoinPrompt(1, 0, 0);
  CountTo(16);
  // Later checks in this test compare against this same parity, so it has to stay unchanged
  // between the draws.
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  DrawJoinPrompt(0);
  auto packets = hud_testing::AppendedPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].block, GetJoinPromptBlock(0, parity));
  EXPECT_EQ(AlphaOf(SpriteOfBlock(packets[0].block, 5)), 64);

  // Waiting (mode 1), in its 50th tick: all three dots.
  NewList();
  ConfigureJoinPrompt(1, 0, 1);
  // CountTo only steps upwards, so it reaches 50 from the 16 left by the part above; 50 / 16 gives
  // 3 dots.
  CountTo(50);
  DrawJoinPrompt(0);
  packets = hud_testing::AppendedPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].block, GetJoinPromptBlock(1, parity));
  for (int k = 11; k < 14; ++k) EXPECT_EQ(AlphaOf(SpriteOfBlock(packets[0].block, k)), 128);

  // Forced, it draws the waiting text even while hidden and inviting; a rebuild starts over.
  NewList();
  ConfigureJoinPrompt(0, 1, 0);
  EXPECT_EQ(GetJoinPromptCounter(), 0);
  StepJoinPrompt(1);
  EXPECT_EQ(GetJoinPromptCounter(), 1);
  DrawJoinPrompt(1);
  packets = hud_testing::AppendedPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].block, GetJoinPromptBlock(1, parity));
}

// The join needs scripted button presses and a record of sounds by frame, which this fixture's
// harness supplies.
class JoinPromptJoinTest : public screen_testing::ScreenTest {};

TEST_F(JoinPromptJoinTest, OnlyAVisibleInvitationTakesPlayerTwosJoinWithSound5) {
  StartScreens();
  ResetJoinPrompt();
  // Player 2's buttons lie in the upper 16 bits of the pressed word, so the same 0x20 unshifted
  // belongs to player 1.
  constexpr std::uint32_t kJoin = 0x20u << 16;
  struct Case {
    const char* what;
    int visible, mode;
    std::uint32_t pressed;
    bool joins;
  } const cases[] = {{"hidden", 0, 0, kJoin, false},
                     {"waiting already", 1, 1, kJoin, false},
                     {"player 1's button", 1, 0, 0x20, false},
                     {"inviting", 1, 0, kJoin, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Mode and visibility are set afresh for each case, since a join leaves the prompt waiting.
    ConfigureJoinPrompt(c.visible, 1, c.mode);
    harness->ClearScript();
    harness->Press(1, c.pressed);
    bool joined = false;
    const auto result = harness->Run([&] {
      // The press is scripted for frame 1, so a frame has to end before the join is tried.
      FlipAppFrame();
      joined = TryJoinSecondPlayer();
      FlipAppFrame();
      return 0;
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(joined, c.joins);
    // A refused press leaves the mode as configured, and no sound 5 shows as frame -1.
    EXPECT_EQ(GetJoinPromptMode(), c.joins ? 1 : c.mode);
    EXPECT_EQ(harness->FrameOfSound(5), c.joins ? 1 : -1);
  }
  ResetJoinPrompt();
}

}  // namespace
