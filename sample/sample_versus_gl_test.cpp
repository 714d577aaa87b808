// The sample program's versus and challenge items, played from the keyboard as a player does:
// the versus battle in two views to its end, and a challenge course alone in one view to its
// result screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>

#include "sample/sample_program_fixture.h"

namespace {

using namespace sample::testing;
using P = const std::uint8_t*;

bool Green(P p) { return p[1] > p[0] + 20 && p[1] > p[2] + 20; }
bool NotGreen(P p) { return !Green(p); }
bool Teal(P p) { return p[1] > p[0] + 40 && p[2] > p[0] + 30; }

// The main menu's bands' colours at rest of its items 1 to 3: free, versus and challenge.
constexpr std::uint32_t kItemBand[4] = {0, 0x48D880, 0x60C080, 0x78A880};
constexpr int kVersusItem = 2, kChallengeItem = 3;

class SampleModes : public SampleProgram {
 protected:
  // Start, log in, and turn the main menu's wheel up item by item to `item`, each known by its
  // band.
  void EnterTheMenuItem(int item) {
    UseSampleService();
    env.push_back("VL3_TRACE_MODES=1");
    Start();
    ASSERT_NO_FATAL_FAILURE(EnterTheMainMenu());
    for (int i = 1; i <= item; ++i)
      ASSERT_TRUE(TurnTheWheelTo(i, kItemBand[i]))
          << "the wheel never came to rest on item " << i << "\n" << ReadAll(errors);
  }
  // What a player sees of one view of the 1024 x 768 picture whose top row is `top` (its height
  // 384 in split screen): the field on both sides, the fighter straight ahead of the camera, and
  // the life gauge's teal fill at the view's bottom left.
  int FieldLeft(int top) const { return Count(60, top + 80, 400, top + 200, Green); }
  int FieldRight(int top) const { return Count(620, top + 80, 960, top + 200, Green); }
  int Fighter(int top) const { return Count(490, top + 60, 535, top + 200, NotGreen); }
  int LifeGauge(int top) const { return Count(70, top + 326, 330, top + 342, Teal); }
  // Pixels of the view's top rows straight ahead of the camera that differ from the sky beside
  // them: the fighter there, his head cut by the view's edge.
  int FighterAtTopEdge(int top) const {
    int n = 0;
    for (int y = top; y < top + 15; y += 3)
      for (int x = 490; x < 535; x += 3) {
        const std::uint8_t* sky = GamePixel(x - 200, y);
        n += !Near(GamePixel(x, y),
                   std::uint32_t(sky[0]) << 16 | std::uint32_t(sky[1]) << 8 | sky[2], 24);
      }
    return n;
  }
};

// The versus item: the first stage, both players' officers (the menus' keys are both players'),
// the title, and the battle in two views, player 1's above player 2's, each with its fighter
// whole (his head clear of the view's top edge), who face each other within a swing, and its
// own HUD. Player 1 strikes player 2 down with A;
// the end sequence stands the winner at the stage's result spot in his own view under the
// battle-end banner, and the versus mode returns to the main menu.
TEST_F(SampleModes, AVersusBattlePlaysInTwoViewsToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(EnterTheMenuItem(kVersusItem));
  ASSERT_TRUE(ConfirmUntil("mode: RunBattle")) << ReadAll(errors);
  EXPECT_TRUE(Said("mode: EnterOfficerSelect 6 8 2 1")) << ReadAll(errors);
  EXPECT_TRUE(Said("mode: RunVersusTitle")) << ReadAll(errors);

  constexpr int kUpper = 0, kLower = 384;
  ASSERT_TRUE(WaitFor([&] {
    return StatusLinePixels() > 20 && FieldLeft(kUpper) > 3000 && FieldLeft(kLower) > 3000;
  })) << "no field in the two views\n" << ReadAll(errors);
  // A few frames on, the picture at rest.
  WaitForFrames(10, 3);
  ASSERT_TRUE(screen->GrabAll(&frame));
  for (int top : {kUpper, kLower}) {
    SCOPED_TRACE(top == kUpper ? "player 1's view" : "player 2's view");
    EXPECT_GT(FieldLeft(top), 3000) << "no field";
    EXPECT_GT(FieldRight(top), 3000) << "no field";
    EXPECT_GT(Fighter(top), 400) << "no fighter ahead";
    EXPECT_EQ(FighterAtTopEdge(top), 0) << "the fighter's head is cut by the view's top edge";
    EXPECT_GT(LifeGauge(top), 20) << "no life gauge of its own";
  }

  // Player 1's swings until the banner holds its picture. The battle's minute runs on the clock,
  // so the taps come at a steady pace, not frame by frame: on a slow machine a frame-paced
  // player may not strike player 2 down in time. The banner and the winner standing in his
  // view under it last a few seconds of that clock, a few frames on a loaded machine: the
  // program's trace names them.
  while (!Said("banner: holds") && !Said("mode: StopAllSoundEffects") &&
         std::chrono::steady_clock::now() < deadline) {
    screen->Hold("a", 100);
    std::this_thread::sleep_for(150ms);
  }
  ASSERT_TRUE(Said("banner: holds picture")) << "no battle-end banner\n" << ReadAll(errors);
  EXPECT_TRUE(Said("result pose: player 0 pose 128\n")) << "the winner is not in his view\n"
                                                         << ReadAll(errors);

  // The versus mode leaves for the main menu, whose grey background shows again.
  EXPECT_TRUE(WaitFor([&] {
    return Said("mode: RevertSaveData") && Near(frame.Pixel(300, 300), 0x202020, 4);
  })) << "the main menu never came back\n" << ReadAll(errors);
  Stop();
}

// The versus item once more, with nobody striking: no one falls, and the battle's minute runs
// out (the clock counts from the opening scene's end). The end sequence shows the banner with
// the time-up picture, TIME UP over DRAW in the pale blue no other result of the sample takes,
// and the versus mode returns to the main menu.
TEST_F(SampleModes, AVersusBattleInWhichNobodyFallsEndsAtItsTimeUpInADraw) {
  ASSERT_NO_FATAL_FAILURE(EnterTheMenuItem(kVersusItem));
  ASSERT_TRUE(ConfirmUntil("mode: RunBattle")) << ReadAll(errors);
  // The minute is timed from when the battle was said to start, before its opening scene: a
  // look at the field may come long after the clock began on a loaded machine.
  const auto fought = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] {
    return StatusLinePixels() > 20 && FieldLeft(0) > 3000 && FieldLeft(384) > 3000;
  })) << "no field in the two views\n"
      << ReadAll(errors);
  // The banner's time-up picture (its picture 2 in versus, TIME UP over DRAW), which stands for
  // a second or two of the battle's clock: the program's trace names it.
  ASSERT_NE(WaitToSay("banner: holds picture 2\n", 0), std::string::npos)
      << "no time-up picture\n" << ReadAll(errors);
  EXPECT_GT(std::chrono::steady_clock::now() - fought, 50s) << "the battle ended before its time";
  EXPECT_TRUE(WaitFor(
      [&] { return Said("mode: RevertSaveData") && Near(frame.Pixel(300, 300), 0x202020, 4); }))
      << "the main menu never came back\n"
      << ReadAll(errors);
  Stop();
}

// The challenge item: the first course, player 1's officer alone, and the battle in one view:
// the field across the middle of the picture where a split screen parts its views, one HUD at
// the bottom and none above it. Player 1 walks up and strikes until the battle ends; the
// challenge result follows.
TEST_F(SampleModes, AChallengeCoursePlaysInOneViewToItsResult) {
  ASSERT_NO_FATAL_FAILURE(EnterTheMenuItem(kChallengeItem));
  ASSERT_TRUE(ConfirmUntil("mode: RunBattle")) << ReadAll(errors);
  EXPECT_TRUE(Said("mode: EnterOfficerSelect 7 8 0 1")) << ReadAll(errors);

  ASSERT_TRUE(WaitFor([&] { return StatusLinePixels() > 20 && FieldLeft(384) > 3000; }))
      << "no field\n" << ReadAll(errors);
  // The field across the middle, once what the battle's opening shows there has gone.
  EXPECT_TRUE(WaitFor([&] { return Count(60, 380, 400, 420, Green) > 1200; }))
      << "the picture is parted in the middle";
  EXPECT_GT(Count(160, 706, 340, 720, Teal), 50) << "no life gauge";
  EXPECT_EQ(LifeGauge(0), 0) << "a second HUD";
  EXPECT_GT(Count(460, 200, 560, 460, NotGreen), 300) << "no fighter";

  screen->Hold("Up", 400);
  ASSERT_TRUE(StrikeUntil("mode: RunChallengeResult")) << ReadAll(errors);
  // The result over the battle: the stage's title plate (the sample's blue plate) at the top.
  auto plate = [](P p) { return p[2] > p[0] + 30 && p[2] > p[1] + 15; };
  EXPECT_TRUE(WaitFor([&] {
    return StatusLinePixels() == 0 && Count(370, 60, 650, 105, plate) > 500;
  })) << "no challenge result\n" << ReadAll(errors);
  Stop();
}

}  // namespace
