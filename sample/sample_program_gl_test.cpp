// The sample program's start, its way in to the main menu, and its story and free battles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/lights.h"
#include "sample/sample_battle.h"
#include "sample/sample_program_fixture.h"
#include "sample/sample_screen_reading.h"
#include "sample/sample_skin.h"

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
  ASSERT_NO_FATAL_FAILURE(EnterTheBattle(item));
  EXPECT_TRUE(Said(item == 0 ? "mode: RunKingdomSelect" : "mode: RunFreeStageSelect"))
      << ReadAll(errors);

  // The battle's loop draws its status line, and keeps running. A panel that opens at the top
  // left for a while may cover the line in any one frame: it is looked for again.
  ASSERT_TRUE(WaitFor([&] { return StatusLinePixels() > 20; })) << "no battle on the screen\n"
                                                                << ReadAll(errors);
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
  // A fighter's body, lit or in shade (the officer shows the camera his back, away from the
  // light); the sky's paler blue is no figure.
  auto figure = [](P p) { return p[0] < 64 && p[2] > p[0] + 25 && p[2] > p[1] + 15; };
  const auto red = CommanderRed;
  auto teal = [](P p) { return p[1] > p[0] + 40 && p[2] > p[0] + 30; };
  auto bluish = [](P p) { return p[2] > p[0] + 10; };
  auto reddish = [](P p) { return p[0] > p[2] + 10; };
  auto light = [](P p) { return p[0] > 0x70 && p[1] > 0x80 && p[2] > 0x60; };
  // He stands just over the officer's head, and in some frames what moves in front of him hides
  // part of him: he is looked for until he shows, the rest then read off that frame.
  EXPECT_TRUE(WaitFor([&] { return Count(460, 100, 570, 230, red) > 20; }))
      << "no commander in red straight ahead";
  EXPECT_GT(Count(600, 460, 1000, 620, green), 2000) << "no stage";
  EXPECT_GT(Count(400, 100, 640, 460, figure), 500) << "no fighter";
  // The figures shaded, their lit faces below white: a face of colour c shows no more than
  // c x (light + ambient) / 2 of the stage's light block, and the fog only draws it toward the
  // fog's colour.
  {
    const std::vector<std::uint8_t> bytes = synthetic_stage::StageLightBlock();
    StageLightBlock lights;
    std::memcpy(&lights, bytes.data(), sizeof lights);
    const Vec4 light = lights.vectors[1], ambient = lights.vectors[2];
    std::int32_t fog[3];
    std::memcpy(fog, &lights.vectors[8], sizeof fog);
    const float sum[3] = {light.x + ambient.x, light.y + ambient.y, light.z + ambient.z};
    int most[3];
    for (std::size_t i = 0; i < 3; ++i) {
      const auto c = static_cast<float>(sample::kFighterBodyColour >> (16 - 8 * i) & 0xFF);
      const int lit = static_cast<int>(c * sum[i] / 2);
      most[i] = std::max(lit, static_cast<int>(fog[i])) + 8;
      ASSERT_LT(lit, 240) << "the light block itself burns the figures white";
    }
    auto overLit = [&](P p) {
      return blue(p) && (p[0] > most[0] || p[1] > most[1] || p[2] > most[2]);
    };
    auto white = [](P p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; };
    EXPECT_EQ(Count(400, 100, 640, 460, overLit), 0) << "the figures lit past their light";
    EXPECT_EQ(Count(400, 100, 640, 460, white), 0) << "the figures' lit faces burnt white";
  }
  EXPECT_GT(Count(160, 706, 340, 720, teal), 50) << "no life gauge";
  EXPECT_GT(Count(850, 34, 925, 42, bluish), 10) << "no army balance gauge";
  EXPECT_GT(Count(925, 34, 995, 42, reddish), 10) << "no army balance gauge";
  EXPECT_GT(Count(890, 118, 950, 178, light), 50) << "no radar";
  if (item != 0) return Stop();

  // The win as the README tells it, played by its words; a battle lost ends the test at once.
  // The battle then closes by itself: the banner stands for a second of the battle's clock, a
  // few frames on a loaded machine, which the program's trace names; then the replay map played
  // back, and the stage result, whose record the service takes.
  const std::string end = PlayTheReadmeBattle();
  ASSERT_EQ(end, "banner: holds picture 0") << "the battle was not won\n" << ReadAll(errors);
  ASSERT_NE(WaitToSay("mode: RunReplayMap", 0), std::string::npos)
      << "the battle never ended\n"
      << ReadAll(errors);
  ASSERT_NO_FATAL_FAILURE(ExpectTheReplayMapPlays());
  ASSERT_TRUE(ConfirmUntil("mode: RunStageResultScreen 4")) << "the battle was not won\n"
                                                            << ReadAll(errors);
  // The score page: the OFFICERS box names whom the officer felled, the enemy commander among
  // them, in rows of three 96-pixel columns from design (288, 96), 12-pixel glyphs. Told from the
  // names of every unit type the sample's stages place, as the box draws them.
  ASSERT_NE(WaitToSay("result: page 1 of player 0", 0), std::string::npos)
      << "no score page\n"
      << ReadAll(errors);
  std::vector<std::string> names = {sample::Utf8(u8"敵総大将")};
  for (int id = 10; id < 30; ++id) names.push_back(sample::OfficerName(id));
  const auto commanderNamed = [&] {
    for (int i = 0; i < 6; ++i)
      if (NameShownAt(288 + 96 * (i % 3), 96 + 24 * (i / 3), 12, names) == 0) return true;
    return false;
  };
  EXPECT_TRUE(WaitFor(commanderNamed, 30)) << "the OFFICERS box does not name the commander";
  // And the officer's portrait at the left, drawn as the sample draws it.
  std::pair<int, double> portrait;
  EXPECT_TRUE(WaitFor([&] { return (portrait = PortraitShown()).second < 24; }, 30))
      << "no officer's portrait at the left: the nearest, model " << portrait.first << ", "
      << portrait.second << " apart";
  // The page's figures follow the battle played: the KO count and the time it shows are those
  // of the record the service took, and its terms count up to the service's scoring of that
  // record: the KOs', the felled officers' (the commander's fall earned points), the time's
  // and the bonus's, then their total.
  const std::vector<sample::StageWords> records = service->StageRecords();
  ASSERT_EQ(records.size(), 1u) << "the stage record never reached the service";
  const sample::StageWords& record = records[0];
  EXPECT_GT(record[2], 0) << "the commander's fall earned no knocked-out officer points";
  const std::optional<sample::StageWords> reply = sample::ScoreStageRecord(record);
  ASSERT_TRUE(reply);
  const auto format = [](const char* f, int a, int b = 0, int c = 0) {
    char text[32];
    std::snprintf(text, sizeof text, f, a, b, c);
    return std::string(text);
  };
  const int elapsed = record[4];
  const std::vector<std::string> expected = {
      format("%4d", record[1]),
      format("%6d", (*reply)[0]),
      format("%6d", (*reply)[1]),
      format("%2d'%02d\"%02d", elapsed / 3600, elapsed / 60 % 60, elapsed % 60 * 100 / 60),
      format("%6d", (*reply)[2]),
      format("%6d", (*reply)[3]),
      format("%6d", (*reply)[4])};
  // At rest at x 280: the rows at y 64, 96, 272, 312 and 360, the battle's figures at x 288 and
  // the terms at x 544.
  sample::Picture font = sample::AsciiFontPicture();
  std::vector<std::string> shown;
  const auto figures = [&] {
    const auto at = [&](int x, int y, int glyphs) {
      return sample::testing::AsciiShown(frame, sample::testing::kProgramView, font, x, y, 12, 16,
                                         glyphs);
    };
    shown = {at(288, 64, 4),  at(544, 64, 6),  at(544, 96, 6), at(288, 272, 8),
             at(544, 272, 6), at(544, 312, 6), at(544, 360, 6)};
    return shown == expected;
  };
  EXPECT_TRUE(WaitFor(figures, 60)) << "the score page shows\n"
                                    << ::testing::PrintToString(shown) << "\nfor the terms\n"
                                    << ::testing::PrintToString(expected);
  EXPECT_EQ(ReadAll(errors).find("mode: RunGameOver"), std::string::npos);
  Stop();
}

INSTANTIATE_TEST_SUITE_P(MenuItems, SampleBattle, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Story") : std::string("Free");
                         });

// The story and free battles won as a new user reads the README's words (PlayTheReadmeBattle),
// to the VICTORY the program's trace names; the victor then stands in his result pose in the
// middle of his view under the banner.
class ReadmeBattle : public SampleProgram, public ::testing::WithParamInterface<int> {};

TEST_P(ReadmeBattle, IsWonByTheWordsAsTheyRead) {
  UseSampleService();
  env.push_back("VL3_TRACE_MODES=1");
  Start();
  ASSERT_NO_FATAL_FAILURE(EnterTheBattle(GetParam()));
  int walks = 0;
  const std::string end = PlayTheReadmeBattle(&walks);
  ASSERT_EQ(end, "banner: holds picture 0")
      << "no VICTORY after " << walks << " walks again\n"
      << ReadAll(errors);
  ExpectTheVictorInView();
  Stop();
}

INSTANTIATE_TEST_SUITE_P(MenuItems, ReadmeBattle, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Story") : std::string("Free");
                         });

}  // namespace
