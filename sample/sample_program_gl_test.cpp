// The sample program's start, its way in to the main menu, and its story and free battles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sample/sample_program_fixture.h"

namespace {

using namespace sample::testing;

TEST_F(SampleProgram, StartsFullScreenLetterBoxedAndQuietWithoutSound) {
  Start();
  // The first opening movie of the sample: its upper band's colour in the middle of the screen.
  constexpr std::uint32_t kMovieTop = 0x803020;
  const bool shown = WaitFor([&] { return Near(frame.Pixel(640, 350), kMovieTop, 24); });
  Stop();
  ASSERT_TRUE(shown) << "the opening movie never showed\n" << ReadAll(errors);

  // 1024 x 768 scaled to 800 rows is 1067 columns wide: bars of 106 and 107 columns.
  for (int y = 0; y < 800; y += 40) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_TRUE(Near(frame.Pixel(0, y), 0, 4));
    EXPECT_TRUE(Near(frame.Pixel(104, y), 0, 4));
    EXPECT_TRUE(Near(frame.Pixel(1175, y), 0, 4));
    EXPECT_TRUE(Near(frame.Pixel(1279, y), 0, 4));
  }
  EXPECT_TRUE(Near(frame.Pixel(109, 350), kMovieTop, 24));
  // Nothing over the movie: the label line's padding is drawn in the sample's font, whose
  // blank glyph is clear, not as bars of untextured glyphs.
  for (int y = 80; y < 300; y += 10) EXPECT_TRUE(Near(frame.Pixel(640, y), kMovieTop, 24)) << y;
  EXPECT_TRUE(Near(frame.Pixel(1170, 350), kMovieTop, 24));

  const std::string said = ReadAll(errors);
  EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("the game runs silent"), std::string::npos) << said;
}

// A new user's way in: the opening, the title, Enter, the login with the stand-in service, the
// account, and the main menu with its wheel at rest.
TEST_F(SampleProgram, EnterLeadsFromTheTitleThroughTheLoginToTheMainMenu) {
  UseSampleService();
  env.push_back("VL3_TRACE_MODES=1");
  Start();
  platform::Image title;
  ASSERT_NO_FATAL_FAILURE(EnterTheMainMenu(&title));
  // The title's words drawn in the font the sample carries, the letter-box bars black, on the
  // title and on the menu.
  int gold = 0;  // "SAMPLE" under the logo's name
  for (int y = 350; y < 420; ++y)
    for (int x = 480; x < 800; ++x) gold += Near(title.Pixel(x, y), 0xD0A040, 40);
  EXPECT_GT(gold, 2000);
  for (const platform::Image* shown : {&title, &frame}) {
    EXPECT_TRUE(Near(shown->Pixel(0, 400), 0, 4));
    EXPECT_TRUE(Near(shown->Pixel(1279, 400), 0, 4));
  }
  Stop();

  const std::vector<std::string> methods = service->Methods();
  EXPECT_EQ(methods, (std::vector<std::string>{".negotiation", ".authentication", ".login"}));
  EXPECT_TRUE(service->Violations().empty());
}

// The main menu's story and free items into a battle, driven from outside as a player would:
// Enter on every screen the mode walks, and on the pre-battle screen its last tab (Up) and
// Enter. The program names each step of the mode on standard error (VL3_TRACE_MODES), so the
// driver knows where it is; the battle shows itself by the status line only its loop draws.
// The story battle is then played as the README tells a new user, to its VICTORY.
class SampleBattle : public SampleProgram, public ::testing::WithParamInterface<int> {};

TEST_P(SampleBattle, TheMenuItemLeadsToARunningBattle) {
  const int item = GetParam();  // 0: story, 1: free
  UseSampleService();
  env.push_back("VL3_TRACE_MODES=1");
  Start();
  ASSERT_NO_FATAL_FAILURE(EnterTheMainMenu());
  EXPECT_EQ(StatusLinePixels(), 0);

  // The item, then the mode's screens up to the pre-battle screen.
  if (item == 1) {
    // The wheel's next item, at rest.
    ASSERT_TRUE(TurnTheWheelTo(1, 0x48D880))
        << "the wheel never came to rest on the free item\n" << ReadAll(errors);
  }
  ASSERT_TRUE(ConfirmUntil("mode: RunPreBattleScreen 0")) << ReadAll(errors);
  EXPECT_TRUE(Said(item == 0 ? "mode: RunKingdomSelect" : "mode: RunFreeStageSelect"))
      << ReadAll(errors);
  ASSERT_TRUE(WaitFor([&] { return StatusLinePixels() == 0; }));
  // The cursor's tab glows warm left of its label (design x 26, where the highlight lies over
  // the grey backdrop alone); the first one lights once the screen has opened and takes its keys.
  auto tabLit = [&](int y) {
    const std::uint8_t* p = frame.Pixel(150, y);
    return p[0] > 0x20 && p[0] > p[2] + 0x10;
  };
  ASSERT_TRUE(WaitFor([&] { return tabLit(270); }))
      << "the pre-battle screen never took its keys\n" << ReadAll(errors);
  // Up from the first tab: the last.
  ASSERT_TRUE(PressUntil("Up", [&] { return tabLit(655) && !tabLit(270); }))
      << "the cursor never reached the last tab\n" << ReadAll(errors);
  ASSERT_TRUE(ConfirmUntil("mode: RunBattle")) << ReadAll(errors);

  // The battle's loop draws its status line, and keeps running. A panel that opens at the top
  // left for a while may cover the line in any one frame: it is looked for again.
  ASSERT_TRUE(WaitFor([&] { return StatusLinePixels() > 20; }))
      << "no battle on the screen\n" << ReadAll(errors);
  std::this_thread::sleep_for(5s);
  EXPECT_TRUE(WaitFor([&] { return StatusLinePixels() > 20; })) << "the battle's status line went";
  EXPECT_GT(WorkingFolderOf(pid), fs::path()) << "the program ended\n" << ReadAll(errors);

  // The battle as the player sees it: the stage's green field below the horizon, the player's
  // officer (a blue-bodied fighter) straight ahead of the camera, the enemy commander in red
  // straight ahead of him (above his head, further off), the life gauge's teal fill at the
  // bottom left, the army balance gauge's blue and red halves and the radar's light map at the
  // top right.
  using P = const std::uint8_t*;
  auto green = [](P p) { return p[1] > p[0] + 20 && p[1] > p[2] + 20; };
  auto blue = [](P p) { return p[2] > p[0] + 40 && p[2] > p[1] + 20; };
  auto red = [](P p) { return p[0] > 150 && p[0] > p[1] + 80 && p[0] > p[2] + 80; };
  auto teal = [](P p) { return p[1] > p[0] + 40 && p[2] > p[0] + 30; };
  auto bluish = [](P p) { return p[2] > p[0] + 10; };
  auto reddish = [](P p) { return p[0] > p[2] + 10; };
  auto light = [](P p) { return p[0] > 0x70 && p[1] > 0x80 && p[2] > 0x60; };
  // He stands just over the officer's head, and in some frames what moves in front of him hides
  // part of him: he is looked for until he shows, the rest then read off that frame.
  EXPECT_TRUE(WaitFor([&] { return Count(460, 100, 570, 230, red) > 20; }))
      << "no commander in red straight ahead";
  EXPECT_GT(Count(600, 460, 1000, 620, green), 2000) << "no stage";
  EXPECT_GT(Count(400, 100, 640, 460, blue), 500) << "no fighter";
  EXPECT_GT(Count(160, 706, 340, 720, teal), 50) << "no life gauge";
  EXPECT_GT(Count(850, 34, 925, 42, bluish), 10) << "no army balance gauge";
  EXPECT_GT(Count(925, 34, 995, 42, reddish), 10) << "no army balance gauge";
  EXPECT_GT(Count(890, 118, 950, 178, light), 50) << "no radar";
  if (item != 0) return Stop();

  // The win as the README tells it: Up held to walk up to the commander and A pressed again
  // and again to strike him until he falls. He holds his post, but the allied army reaches him
  // first, and its fight there may push him aside, further than a swing reaches off a straight
  // walk: as a player steers, Left or Right goes with Up while his red figure stands off the
  // middle of the view, and Left while he has not shown for fifteen looks, which turns the
  // officer round until he does. Each look is followed by one move: a turn tapped, then a stride
  // of Up that the X server ends a quarter of a second later. Keys held until the next look
  // (seconds at times on a loaded machine) walked and turned the officer on, round past the
  // commander and off to the field's edge until the clock ran out. The battle-end banner holds
  // the story's picture 0, its VICTORY, which no other result of the story takes; then the
  // replay map played back, and the stage result, whose record the service takes. The banner
  // stands for a second of the battle's clock, a few frames on a loaded machine: the program's
  // trace names it.
  const char* turning = nullptr;
  int unseen = 0;
  const auto steer = [&] {
    if (!screen->GrabAll(&frame)) return;
    // The field between the HUD's top row (and the radar) and the battle messages' bar.
    long sum = 0;
    int seen = 0;
    for (int y = 110; y < 560; y += 3)
      for (int x = 0; x < 1024; x += 3)
        if ((x < 880 || y >= 200) && red(GamePixel(x, y))) {
          sum += x;
          ++seen;
        }
    if (seen > 8) {
      unseen = 0;
      // Straight ahead of the officer is where the commander stood at the start.
      const long x = sum / seen;
      turning = x < 455 ? "Left" : x > 575 ? "Right" : nullptr;
    } else if (++unseen > 15) {
      turning = "Left";
    }
    if (turning) screen->Tap(turning);
    screen->Hold("Up", 250);
  };
  const bool ended = StrikeUntil("mode: RunReplayMap", steer);
  ASSERT_TRUE(ended) << "the battle never ended\n" << ReadAll(errors);
  EXPECT_TRUE(Said("banner: holds picture 0\n")) << "no VICTORY on the battle-end banner\n"
                                                  << ReadAll(errors);
  ASSERT_NO_FATAL_FAILURE(ExpectTheReplayMapPlays());
  ASSERT_TRUE(ConfirmUntil("mode: RunStageResultScreen 4"))
      << "the battle was not won\n" << ReadAll(errors);
  const auto taken = [&] {
    const std::vector<std::string> m = service->Methods();
    return std::find(m.begin(), m.end(), "valdo3.clearGame") != m.end();
  };
  while (!taken() && std::chrono::steady_clock::now() < deadline) Press("Return");
  EXPECT_TRUE(taken()) << "the stage record never reached the service";
  EXPECT_EQ(ReadAll(errors).find("mode: RunGameOver"), std::string::npos);
  Stop();
}

INSTANTIATE_TEST_SUITE_P(MenuItems, SampleBattle, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Story") : std::string("Free");
                         });

}  // namespace
