// The versus and challenge pause screen run frame by frame on the screen harness: who may
// resume or quit, the challenge menu's rows and cursor, the captured frame's rectangle and its
// release on every way out, and the values the panels show.
#include "screens/pause_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_tables.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "platform/d3dx/image_codec.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

using ui_testing::MenuScreenTest;

std::vector<std::pair<int, int>>* g_asked = nullptr;

using ui_testing::kP2;

class PauseScreenTest : public MenuScreenTest {
 protected:
  void TearDown() override {
    ShutdownGameTables();
    FreeVersusPauseScreen();
    DiscardCapturedFrame();
    g_PauseQuestionHook = nullptr;
    g_asked = nullptr;
    ResetBattleSession();
    ResetPlayerBattleRecords();
    MenuScreenTest::TearDown();
  }
  // A battle of that kind on that stage; the screens start with the first.
  void StartBattle(int kind, int stage = 89) {
    if (!harness) StartMenuScreens();
    harness->ClearScript();
    asked.clear();
    FreeVersusPauseScreen();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    SetBattleModeKind(kind);
    SetCurrentStageId(stage);
    g_ActivePlayerMask = 3;
    InitVersusPauseScreen();
    g_asked = &asked;
    g_PauseQuestionHook = [](int message, int player) { g_asked->emplace_back(message, player); };
  }
  std::optional<int> Run(int player) {
    return harness->Run([player] { return RunVersusPauseScreen(player); });
  }
  // The quit question's answer by `player`: the cursor starts on no.
  void Answer(int frame, int player, bool yes) {
    const std::uint32_t shift = player ? kP2 : 0;
    if (yes) harness->Press(frame, kMenuLeft << shift);
    harness->Press(frame + 4, INPUT_CONFIRM << shift);
  }
  void ExpectReleased() {
    EXPECT_FALSE(HasCapturedFrame());
    EXPECT_EQ(GetCapturedFramePng(nullptr), nullptr);
  }

  std::vector<std::pair<int, int>> asked;
};

constexpr int kFirstInput = 50;  // the frame and the panels are in by then

TEST(PauseScreenValues, CourseOfTheStageAndTheValuesAsTheyAreShown) {
  for (auto [stage, course] : {std::pair{93, 0}, {94, 1}, {95, 2}, {96, 3}, {89, 3}})
    EXPECT_EQ(GetPauseCourseOfStage(stage), course) << stage;
  struct Case {
    int course, value;
    const char* text;
  } cases[] = {{1, 2 * 3600 + 5 * 60 + 30, " 2'05\"50"},
               {1, 0, " 0'00\"00"},
               {1, 400000, "90'00\"00"},  // the battle's longest
               {0, 1234, "    1234"},
               {2, 9999, "    9999"},
               {3, 960, "     960"}};
  for (const Case& c : cases) {
    char text[24];
    FormatPauseValue(c.course, c.value, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.course << " " << c.value;
  }
}

TEST(PauseScreenValues, TheCapturedFrameShrinksToItsPlaceAndGrowsBack) {
  struct Case {
    int state, counter;
    bool versus;
    PauseRect want;
  } cases[] = {
      {kPauseHidden, 0, false, {0, 640, 0, 448}},
      {kPauseShown, 0, false, {24, 344, 132, 356}},
      {kPauseShown, 0, true, {24, 344, 124, 348}},
      {kPauseEntering, 0, false, {0, 640, 0, 448}},
      {kPauseEntering, 8, false, {16, 431, 93, 383}},  // eased: 71% of the way at half time
      {kPauseEntering, 16, true, {24, 344, 124, 348}},
      {kPauseLeaving, 0, false, {24, 344, 132, 356}},
      {kPauseLeaving, 16, true, {0, 640, 0, 448}},
  };
  for (const Case& c : cases) {
    const PauseRect r = GetCapturedFrameRect(c.state, c.counter, c.versus);
    EXPECT_EQ(std::vector<int>({r.left, r.right, r.top, r.bottom}),
              std::vector<int>({c.want.left, c.want.right, c.want.top, c.want.bottom}))
        << c.state << " " << c.counter << " " << c.versus;
  }
}

TEST_F(PauseScreenTest, OutsideVersusAndChallengeItReturnsAtOnce) {
  for (int kind : {4, 5}) {
    StartBattle(kind);
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(harness->Frames(), 0);
    ExpectReleased();
  }
}

TEST_F(PauseScreenTest, VersusEitherPlayersConfirmResumesAndEitherPlayersCancelAsksThatPlayer) {
  struct Case {
    std::uint32_t first;  // the first press after the panels are in
    int answerer;         // -1: no question
    bool yes;
    int result;
    std::vector<std::pair<int, int>> asked;
  } cases[] = {
      {INPUT_CONFIRM, -1, false, 0, {}},
      {INPUT_CONFIRM << kP2, -1, false, 0, {}},
      {INPUT_CANCEL, 0, true, 1, {{442, 0}}},
      {INPUT_CANCEL << kP2, 1, true, 1, {{442, 1}}},
      {INPUT_CANCEL << kP2, 1, false, 0, {{442, 1}}},  // no: back to the menu, then confirm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " yes " << c.yes);
    StartBattle(kVersusModeKind);
    harness->Press(kFirstInput, c.first);
    if (c.answerer >= 0) Answer(kFirstInput + 20, c.answerer, c.yes);
    if (c.answerer >= 0 && !c.yes) harness->Press(kFirstInput + 60, INPUT_CONFIRM);
    EXPECT_EQ(Run(0), c.result);
    EXPECT_EQ(asked, c.asked);
    if (c.result == 1) {
      // A 16-frame fade to black ends it.
      const int fade = harness->FrameOfCall("StartScreenFade 1 16 0");
      ASSERT_GT(fade, kFirstInput);
      EXPECT_EQ(harness->Frames(), fade + 16);
    } else {
      EXPECT_EQ(harness->FrameOfCall("StartScreenFade 1 16 0"), -1);
    }
    // At rest the frame stood 8 pixels above the challenge's place.
    EXPECT_EQ(DrawsAt(kFirstInput - 1, 24, 124, 320, 224).size(), 1u);
    ExpectReleased();
  }
}

TEST_F(PauseScreenTest, ChallengeRowsGiveTheirCodesAndTheCursorWrapsRound) {
  struct Case {
    std::vector<std::uint32_t> moves;
    int answer;  // -1 no question; else 1 yes, 0 no
    int result;
  } cases[] = {
      {{}, -1, 0},
      {{INPUT_DOWN}, -1, 3},
      {{INPUT_DOWN, INPUT_DOWN}, -1, 2},
      {{INPUT_UP}, 1, 4},                // up from row 0 is row 3: quit, asked
      {{INPUT_UP, INPUT_UP}, -1, 2},
      {{INPUT_UP, INPUT_DOWN}, -1, 0},  // down from row 3 is row 0
      {{INPUT_DOWN, INPUT_DOWN, INPUT_DOWN}, 0, 0},  // no: stays; then cancel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.moves.size() << " moves, answer " << c.answer);
    StartBattle(kChallengeModeKind, 94);
    int f = kFirstInput;
    for (std::uint32_t move : c.moves) {
      harness->SetInput(f, {0, 0, move});
      f += 4;
    }
    harness->Press(f, INPUT_CONFIRM);
    if (c.answer >= 0) Answer(f + 20, 0, c.answer == 1);
    if (c.answer == 0) harness->Press(f + 60, INPUT_CANCEL);
    EXPECT_EQ(Run(0), c.result);
    EXPECT_EQ(asked.size(), c.answer >= 0 ? 1u : 0u);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0], (std::pair{443, 0}));
    }
    EXPECT_EQ(harness->FrameOfSound(3), f);
    // A code that ends the battle fades to black; a resume lets the frame grow back.
    EXPECT_EQ(harness->FrameOfCall("StartScreenFade 1 16 0") >= 0, c.result != 0);
    EXPECT_EQ(DrawsAt(kFirstInput - 1, 24, 132, 320, 224).size(), 1u);
    const int last = harness->Frames() - 1;
    if (c.result == 0)
      EXPECT_FALSE(DrawsAt(last, 0, 0, 640, 448).empty());
    else
      EXPECT_EQ(DrawsAt(last, 24, 132, 320, 224).size(), 1u);
    ExpectReleased();
  }
}

// Only the player who paused works the challenge menu; cancel resumes with the cancel sound.
TEST_F(PauseScreenTest, ChallengeMenuListensToThePausingPlayerAndCancelResumes) {
  StartBattle(kChallengeModeKind, 93);
  harness->SetInput(kFirstInput, {0, 0, INPUT_DOWN});       // player 1: ignored
  harness->Press(kFirstInput + 4, INPUT_CANCEL);             // ignored
  harness->Press(kFirstInput + 8, INPUT_CANCEL << kP2);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(harness->FrameOfSound(4), kFirstInput + 8);
  EXPECT_EQ(harness->FrameOfSound(0), -1);
  ExpectReleased();
}

// The backdrop's title strip is the stage's title picture (192 x 32), not one of its side labels.
TEST_F(PauseScreenTest, TheBackdropShowsTheStagesTitleStrip) {
  StartBattle(kChallengeModeKind, 93);
  // The stage screen pack: member 93 holds the loading strip, the title and the two side
  // labels, each of its own width.
  const texture_testing::Bytes small = texture_testing::MakePack({texture_testing::Png(8, 8, 0)});
  std::vector<texture_testing::Bytes> stages(94, small);
  stages[93] = texture_testing::MakePack(
      {texture_testing::Png(320, 56, 0xFF000000u), texture_testing::Png(192, 32, 0xFF00FF00u),
       texture_testing::Png(72, 24, 0xFFFF0000u), texture_testing::Png(64, 24, 0xFF0000FFu)});
  const std::uint32_t file = kStageScreenFile[CurrentAppView().assetQuality ? 1 : 0];
  std::vector<std::string> table(file + 1, "data/none.bin");
  table[file] = "data/stages.pd2";
  const texture_testing::Bytes pack = texture_testing::MakePack(stages);
  std::filesystem::create_directories(folder / "media/data");
  std::ofstream(folder / "media/data/stages.pd2", std::ios::binary)
      .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  SetMediaFileTable(table);
  InitMediaFileSizes();
  LoadStageScreenTextures(93);
  harness->Press(kFirstInput, INPUT_CANCEL);
  EXPECT_EQ(Run(0), 0);
  const auto strip = DrawsAt(kFirstInput - 1, 224, 24, 192, 32);
  ASSERT_EQ(strip.size(), 1u);
  ASSERT_NE(strip[0].texture, nullptr);
  D3DSURFACE_DESC desc{};
  static_cast<IDirect3DTexture9*>(strip[0].texture)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 192u);
  EXPECT_EQ(desc.Height, 32u);
  ReleaseStageScreenTextures();
}

// In versus the title strip and both name plates lie at the shared picture block from its start
// (and each portrait too): each shows its own picture, the strip the chosen stage's title and
// each plate its player's officer.
TEST_F(PauseScreenTest, InVersusTheTitleStripAndEachPlayersPlateShowTheirOwnPictures) {
  StartBattle(kVersusModeKind, 89);
  using texture_testing::Bytes;
  const int q = CurrentAppView().assetQuality ? 1 : 0;
  const auto plateColour = [](int n) { return 0xFF400000u | static_cast<std::uint32_t>(n); };
  Bytes plates;
  for (int n = 0; n < kVersusPlateCount; ++n) {
    Bytes plate = texture_testing::MakePack({texture_testing::Png(4, 4, plateColour(n))});
    plate.resize(std::size_t{kVersusPlateSectors[q]} * kSectorBytes, 0);
    plates.insert(plates.end(), plate.begin(), plate.end());
  }
  std::vector<Bytes> stages(90, texture_testing::MakePack({}));
  stages[89] = texture_testing::MakePack(
      {texture_testing::Png(4, 4, 0xFF000000u), texture_testing::Png(4, 4, 0xFF00FF00u),
       texture_testing::Png(4, 4, 0xFFFF0000u), texture_testing::Png(4, 4, 0xFF0000FFu)});
  const std::uint32_t last = std::max(kStageScreenFile[q], kVersusPlateFile[q]);
  std::vector<std::string> table(last + 1, "data/none.bin");
  table[kStageScreenFile[q]] = "data/stages.pd2";
  table[kVersusPlateFile[q]] = "data/plates.bin";
  std::filesystem::create_directories(folder / "media/data");
  const Bytes pack = texture_testing::MakePack(stages);
  for (const auto& [name, bytes] : {std::pair{"stages.pd2", &pack}, {"plates.bin", &plates}})
    std::ofstream(std::filesystem::path(folder / "media/data") / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
  SetMediaFileTable(table);
  InitMediaFileSizes();
  LoadStageScreenTextures(89);
  LoadVersusNamePlates(3, 0);
  harness->Press(kFirstInput, INPUT_CONFIRM);
  EXPECT_EQ(Run(0), 0);
  const auto colourAt = [&](int x, int y, int w, int h) -> std::uint32_t {
    const auto draws = DrawsAt(kFirstInput - 1, x, y, w, h);
    if (draws.size() != 1 || !draws[0].texture) return 0;
    return texture_testing::Texel(static_cast<IDirect3DTexture9*>(draws[0].texture), 0, 0);
  };
  EXPECT_EQ(colourAt(224, 24, 192, 32), 0xFF00FF00u) << "the stage's title";
  EXPECT_EQ(colourAt(448, 144, 160, 64), plateColour(3)) << "player 1's plate";
  EXPECT_EQ(colourAt(448, 276, 160, 64), plateColour(0)) << "player 2's plate";
  ReleaseVersusNamePlates();
  ReleaseStageScreenTextures();
}

// The time panel at rest: the skin's time label, then the time's twelve-pixel glyphs after it.
TEST_F(PauseScreenTest, TheTimeFollowsItsLabelOnThePlate) {
  StartBattle(kChallengeModeKind, 93);
  harness->Press(kFirstInput, INPUT_CANCEL);
  EXPECT_EQ(Run(0), 0);
  EXPECT_EQ(DrawsAt(kFirstInput - 1, 8, 64, 128, 24).size(), 1u);
  int glyphs = 0;
  for (const ui_testing::DrawnRect& r : SpriteDraws(kFirstInput - 1))
    if (r.y0 == 68 && r.y1 == 84 && r.x1 <= 256) {
      ++glyphs;
      EXPECT_GE(r.x0, 136) << "a glyph over the label";
      EXPECT_EQ(r.x1 - r.x0, 12);
    }
  EXPECT_GE(glyphs, 8);  // "%2d'%02d\"%02d": a leading blank draws nothing
}

// The challenge panel at rest: each value under its label from the game tables, which says what
// the course counts; the label's twelve-pixel glyphs stand clear above the value's.
TEST_F(PauseScreenTest, EachChallengeValueStandsUnderItsCoursesLabel) {
  struct Case {
    int stage;
    const char* labels[2];
  } cases[] = {{93, {"KO COUNT", "BEST"}}, {94, {"TIME", "BEST TIME"}}, {96, {"POINTS", "TOP"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    StartBattle(kChallengeModeKind, c.stage);
    ASSERT_TRUE(LoadGameTablesFromText(
        "[pause_value_labels]\nKO COUNT|BEST\nTIME|BEST TIME\nKO|BEST\nPOINTS|TOP\n"));
    harness->Press(kFirstInput, INPUT_CANCEL);
    EXPECT_EQ(Run(0), 0);
    const int valueGlyph = c.stage == 94 ? 12 : 16;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    for (int k = 0; k < 2; ++k) {
      const int valueTop = k == 0 ? 176 : 216;
      // The screen's glyphs beside the test's own (at another depth): at the value's depth.
      std::vector<ui_testing::DrawnRect> panel, value;
      for (const ui_testing::DrawnRect& r : SpriteDraws(kFirstInput - 1))
        if (r.x0 >= 400 && r.x1 <= 640) panel.push_back(r);
      for (const ui_testing::DrawnRect& r : panel)
        if (near(r.y0, valueTop) && near(r.y1, valueTop + valueGlyph)) value.push_back(r);
      ASSERT_FALSE(value.empty()) << k;
      int label = 0;
      for (const ui_testing::DrawnRect& r : panel)
        if (r.z == value[0].z && near(r.y0, valueTop - 16) && near(r.y1, valueTop - 4)) {
          ++label;
          EXPECT_TRUE(near(r.x1 - r.x0, 12));
        }
      EXPECT_EQ(label, static_cast<int>(std::strlen(c.labels[k]))) << k;
    }
  }
}

TEST_F(PauseScreenTest, AFailedCopyLeavesABlackFrame) {
  StartBattle(kChallengeModeKind);
  D3DSURFACE_DESC desc{};
  desc.Width = 64;
  desc.Height = 32;
  desc.Format = D3DFMT_A8R8G8B8;
  CaptureFrameFrom(nullptr, desc);
  ASSERT_TRUE(HasCapturedFrame());
  std::uint32_t size = 0;
  const auto* png = static_cast<const std::uint8_t*>(GetCapturedFramePng(&size));
  ASSERT_NE(png, nullptr);
  platform::d3dx::Image image;
  ASSERT_TRUE(platform::d3dx::DecodeImage(png, size, false, &image));
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 32u);
  for (std::uint32_t argb : image.argb) ASSERT_EQ(argb & 0xFFFFFF, 0u);
  DiscardCapturedFrame();
  ExpectReleased();
}

}  // namespace
