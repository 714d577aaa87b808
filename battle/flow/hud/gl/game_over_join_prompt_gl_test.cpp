// The game-over picture and the join prompt read back from the display at 640 x 448: the
// picture through its fades, the right way up, from the file of the asset set, and a black
// screen for a bad one; the prompt's waiting dots and blinking invitation by the counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/sound_front_end.h"
#include "battle/flow/hud/join_prompt.h"
#include "battle/flow/runner/game_over.h"
#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "effects/core/screen_fade.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/temp_folder.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"

namespace {

using ui_gl::kScreenH;
using ui_gl::kScreenW;
using ui_gl::Rgb;

constexpr Rgb kPromptBackground{0x40, 0x80, 0x40};

class ModeScreensGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    view.backBufferWidth = kScreenW;
    view.backBufferHeight = kScreenH;
    StartScreen(1.0f);
  }
  void TearDown() override {
    ResetJoinPrompt();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

 public:
  // Executes the current list into a 640 x 448 target cleared to `background` and reads it
  // back; the list starts over.
  platform::Image Read(Rgb background) {
    platform::Image image =
        DrawIntoTarget(kScreenW, kScreenH, [&] { Execute(CurrentPacketList(), background); });
    ResetPacketList(CurrentPacketList());
    return image;
  }
};

// The picture file's quarters: red top left, green top right, blue bottom left, white bottom
// right, so a flipped or mirrored picture shows.
texture_testing::Bytes QuarteredPicture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> argb(width * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      argb[y * width + x] = y < height / 2 ? (x < width / 2 ? 0xFFFF0000u : 0xFF00FF00u)
                                           : (x < width / 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
  texture_testing::Bytes png;
  EXPECT_TRUE(platform::d3dx::EncodePng(argb, width, height, &png));
  return texture_testing::MakePack({png});
}

class GameOverGl : public ModeScreensGl {
 protected:
  void SetUp() override {
    ModeScreensGl::SetUp();
    if (HasFatalFailure()) return;
    SetMediaRoot(folder.path());
    std::filesystem::create_directories(folder / "media/data");
    table.assign(kGameOverPictureFileHigh + 1, "data/none.bin");
    InitScreenFadePackets();
    // The screen clears to its own colour; green shows one that forgets to set it.
    clear = kPromptBackground;
    view.setClearColour = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
      clear = {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
    };
    self = this;
    pressed = g_InputPressed;
    g_GameOverSoundReady = [] { return false; };
    g_GameOverFrameHook = [](const GameOverFrameState& s) {
      if (s.phase != self->phase) self->frame = 0;
      self->phase = s.phase;
      for (const Shot& want : self->wanted)
        if (want.phase == s.phase && want.frame == self->frame)
          self->shots.push_back(self->Read(clear));
      ResetPacketList(CurrentPacketList());
      // Cancel, held from the first frame shown, ends the screen at its first skippable frame.
      if (s.phase == 1) g_InputPressed = 0x100;
      ++self->frame;
    };
  }
  void TearDown() override {
    g_GameOverFrameHook = nullptr;
    g_GameOverSoundReady = IsSoundReady;
    g_InputPressed = pressed;
    self = nullptr;
    SetMediaFileTable({});
    ModeScreensGl::TearDown();
  }

  struct Shot {
    int phase, frame;  // frame: counted from 0 in each phase
  };
  void Install(std::uint32_t file, const texture_testing::Bytes& bytes) {
    const std::string name = "data/gameover" + std::to_string(file) + ".pd2";
    std::ofstream(folder / ("media/" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    table[file] = name;
  }
  // The frames of one run the test wants, in the order shown.
  std::vector<platform::Image> Run(std::vector<Shot> want) {
    SetMediaFileTable(table);
    InitMediaFileSizes();
    wanted = std::move(want);
    shots.clear();
    phase = -1;
    EXPECT_EQ(RunGameOver(), 0);
    EXPECT_EQ(shots.size(), wanted.size());
    shots.resize(wanted.size());
    return std::move(shots);
  }

  static inline GameOverGl* self = nullptr;
  static inline Rgb clear{};
  platform::testing::TempFolder folder;
  screen_testing::MediaRootScope root;
  std::vector<std::string> table;
  std::vector<Shot> wanted;
  std::vector<platform::Image> shots;
  int phase = -1, frame = 0;
  std::uint32_t pressed = 0;
};

// Centres of the screen's quarters and the colours the picture's quarters give them.
struct Quarter {
  int x, y;
  Rgb colour;
};
constexpr Quarter kQuarters[] = {{160, 112, {0xFF, 0, 0}},
                                 {480, 112, {0, 0xFF, 0}},
                                 {160, 336, {0, 0, 0xFF}},
                                 {480, 336, {0xFF, 0xFF, 0xFF}}};

void ExpectQuarters(const platform::Image& frame, int percent, int tolerance) {
  for (const Quarter& q : kQuarters) {
    const Rgb c = q.colour;
    EXPECT_PIXEL_NEAR(frame, q.x, q.y, c.r * percent / 100, c.g * percent / 100,
                      c.b * percent / 100, tolerance);
  }
}

TEST_F(GameOverGl, ThePictureFadesInCoversTheScreenTheRightWayUpAndFadesToBlack) {
  Install(kGameOverPictureFile, QuarteredPicture(64, 32));
  // Fade-in frames 0 and 7 (a black fade of 15 and 8 sixteenths left), the first frame shown,
  // the last fade-out frame.
  const auto frames = Run({{0, 0}, {0, 7}, {1, 0}, {2, kGameOverFadeFrames - 1}});
  ASSERT_EQ(frames.size(), 4u);
  {
    SCOPED_TRACE("first fade-in frame");
    ExpectQuarters(frames[0], 6, 8);
  }
  {
    SCOPED_TRACE("half way");
    ExpectQuarters(frames[1], 50, 8);
  }
  {
    SCOPED_TRACE("shown");
    ExpectQuarters(frames[2], 100, 3);
    // Stretched over the whole design screen: a texel (10 x 14 pixels) in from its corners,
    // where filtering does not reach across the picture's edges.
    EXPECT_PIXEL_NEAR(frames[2], 15, 21, 0xFF, 0, 0, 3);
    EXPECT_PIXEL_NEAR(frames[2], 624, 21, 0, 0xFF, 0, 3);
    EXPECT_PIXEL_NEAR(frames[2], 15, 426, 0, 0, 0xFF, 3);
    EXPECT_PIXEL_NEAR(frames[2], 624, 426, 0xFF, 0xFF, 0xFF, 3);
  }
  {
    SCOPED_TRACE("faded out");
    ExpectQuarters(frames[3], 0, 3);
  }
}

TEST_F(GameOverGl, TheHighResolutionSetShowsItsOwnFileAndABadPictureABlackScreenWithALine) {
  view.assetQuality = 1;
  Install(kGameOverPictureFile,
          texture_testing::MakePack({texture_testing::Png(8, 8, 0xFFFF0000u)}));
  Install(kGameOverPictureFileHigh, QuarteredPicture(128, 64));
  auto frames = Run({{1, 0}});
  ASSERT_EQ(frames.size(), 1u);
  ExpectQuarters(frames[0], 100, 3);

  Install(kGameOverPictureFileHigh, {1, 2, 3});
  platform::testing::CaptureDebugOutput();
  frames = Run({{1, 0}});
  const std::string err = platform::testing::GetCapturedDebugOutput();
  ASSERT_EQ(frames.size(), 1u);
  ExpectQuarters(frames[0], 0, 0);
  // One line of its own among the file reads' log.
  const std::size_t line = err.find("game over: ");
  ASSERT_NE(line, std::string::npos) << err;
  EXPECT_EQ(err.find("game over: ", line + 1), std::string::npos) << err;
  EXPECT_NE(err.find("2240", line), std::string::npos) << err;
}

TEST_F(ModeScreensGl, TheJoinPromptsDotsLightOneByOneAndItsInvitationBlinks) {
  TextureArray font = NewTextureArray(4);
  for (int k = 0; k < 4; ++k)
    font[k] = PaintedTexture(64, 64, [](int, int) { return Rgb{0xFF, 0xFF, 0xFF}; });
  g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);
  const auto drawn = [&](int mode, int counter) {
    ConfigureJoinPrompt(1, 1, mode);
    while (GetJoinPromptCounter() < counter) StepJoinPrompt(0);
    DrawJoinPrompt(0);
    return Read(kPromptBackground);
  };
  // The centre of a glyph's 16 x 16 cell from (390, 36).
  const auto at = [](const platform::Image& frame, int glyph) {
    return ui_gl::PixelOf(frame, 390 + glyph * 16 + 8, 44);
  };
  const auto shows = [&](const platform::Image& frame, int glyph) {
    const Rgb c = at(frame, glyph);
    return c.r != kPromptBackground.r || c.g != kPromptBackground.g || c.b != kPromptBackground.b;
  };

  // Waiting: the dots are glyphs 11, 12 and 13; one more every 16 ticks, none again at 64.
  struct Dots {
    int counter, lit;
  } const waiting[] = {{0, 0},  {15, 0}, {16, 1}, {31, 1}, {32, 2},
                       {47, 2}, {48, 3}, {63, 3}, {64, 0}};
  for (const Dots& w : waiting) {
    SCOPED_TRACE(w.counter);
    const platform::Image frame = drawn(1, w.counter);
    EXPECT_TRUE(shows(frame, 0));
    EXPECT_TRUE(shows(frame, 9));
    for (int dot = 0; dot < 3; ++dot) EXPECT_EQ(shows(frame, 11 + dot), dot < w.lit) << dot;
  }

  // Inviting: every glyph fades in over 32 ticks and out over the next 32.
  const platform::Image inviting[] = {drawn(0, 0), drawn(0, 16), drawn(0, 32), drawn(0, 48),
                                      drawn(0, 64)};
  const Rgb full = at(inviting[2], 13);
  // White texels take the glyph colour (112, 96, 112) over the background.
  EXPECT_GT(full.r, kPromptBackground.r);
  EXPECT_LT(full.g, kPromptBackground.g);
  EXPECT_GT(full.b, kPromptBackground.b);
  EXPECT_EQ(full.r, full.b);
  for (int glyph : {3, 13}) {
    SCOPED_TRACE(glyph);
    EXPECT_FALSE(shows(inviting[0], glyph));
    EXPECT_FALSE(shows(inviting[4], glyph));
    for (const platform::Image* half : {&inviting[1], &inviting[3]}) {
      const Rgb c = at(*half, glyph);
      EXPECT_NEAR(c.r, (full.r + kPromptBackground.r) / 2, 3);
      EXPECT_NEAR(c.g, (full.g + kPromptBackground.g) / 2, 3);
      EXPECT_NEAR(c.b, (full.b + kPromptBackground.b) / 2, 3);
    }
    EXPECT_EQ(at(inviting[2], glyph).r, full.r);
  }

  // It covers the 14 cells from (390, 36) and nothing beside them.
  const platform::Image& lit = inviting[2];
  for (const auto& [x, y] : {std::pair{439, 37}, {613, 37}, {439, 51}, {613, 51}})
    EXPECT_PIXEL_NEAR(lit, x, y, full.r, full.g, full.b, 0);
  for (const auto& [x, y] : {std::pair{388, 44}, {616, 44}, {500, 34}, {500, 54}})
    EXPECT_PIXEL_NEAR(lit, x, y, kPromptBackground.r, kPromptBackground.g, kPromptBackground.b, 0);
}

}  // namespace
