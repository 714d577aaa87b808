// The game-over screen on the screen harness: its jingle, the frames it holds with and without
// sound, the first 31 frames that cannot be skipped, and its picture, checked.
#include "battle/flow/runner/game_over.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

class GameOverTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    self = this;
    g_GameOverFrameHook = [](const GameOverFrameState& s) {
      self->states.push_back(s);
      if (self->react) self->react(static_cast<int>(self->states.size()) - 1, s);
    };
    g_GameOverSoundReady = [] { return self->soundReady; };
    g_GameOverStreamStatus = [] { return self->status; };
  }
  void TearDown() override {
    g_GameOverFrameHook = nullptr;
    g_GameOverSoundReady = IsSoundReady;
    g_GameOverStreamStatus = GetBgmStreamStatus;
    self = nullptr;
    MenuScreenTest::TearDown();
  }
  int Run() {
    states.clear();
    const auto result = harness->Run([] { return RunGameOver(); });
    EXPECT_TRUE(result.has_value());
    return result.value_or(-1);
  }
  int Count(int phase) const {
    int n = 0;
    for (const auto& s : states) n += s.phase == phase;
    return n;
  }
  // File 26 (and 2240) as `bytes`.
  void InstallPicture(const texture_testing::Bytes& bytes) {
    std::filesystem::create_directories(folder / "media/data");
    std::ofstream(folder / "media/data/gameover.pd2", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::vector<std::string> table(2241, "data/none.bin");
    table[kGameOverPictureFile] = table[kGameOverPictureFileHigh] = "data/gameover.pd2";
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }

  static GameOverTest* self;
  std::vector<GameOverFrameState> states;
  bool soundReady = false;
  int status = 1;
  std::function<void(int, const GameOverFrameState&)> react;
};
GameOverTest* GameOverTest::self = nullptr;

TEST_F(GameOverTest, WithoutSoundItHolds276FramesBetweenItsFadesAfterRequestingTheJingleOnce) {
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count(0), 16);
  EXPECT_EQ(Count(1), 276);
  EXPECT_EQ(Count(2), 16);
  EXPECT_EQ(states[16].counter, 0);
  EXPECT_EQ(states[16 + 275].counter, 275);
  EXPECT_EQ(harness->Frame(0).musicTrack, kGameOverJingle);
  // Fade out, then two more frames.
  EXPECT_EQ(harness->Frames(), 16 + 276 + 16 + 2);
  EXPECT_FALSE(states.front().picture) << "no picture installed: a black screen";
}

TEST_F(GameOverTest, CancelAndALoopingJingleEndItOnlyFromFrame31) {
  // Harness frame 16 + i shows frame i (the fade-in takes frames 0..15).
  constexpr int kShowing = 16;
  struct Case {
    const char* what;
    int first, last;  // cancel pressed on these showing frames
    int shown;
  } const cancels[] = {{"pressed throughout", -16, 400, 31},
                       {"pressed on frame 30", 30, 30, 276},
                       {"pressed on frame 31", 31, 31, 31},
                       {"pressed on frame 40", 40, 40, 40}};
  for (const Case& c : cancels) {
    SCOPED_TRACE(c.what);
    harness->ClearScript();
    for (int f = kShowing + c.first; f <= kShowing + c.last; ++f) harness->Press(f, 0x100);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Count(1), c.shown);
    EXPECT_EQ(Count(2), 16);
  }
  harness->ClearScript();

  // The jingle looping (stream status 0x40) from the start, or from frame 50 on.
  soundReady = true;
  status = 1 | 0x40;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count(1), 31);
  status = 1;
  react = [&](int, const GameOverFrameState& s) {
    if (s.phase == 1 && s.counter == 49) status = 1 | 0x40;
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count(1), 50);
}

TEST_F(GameOverTest, WithSoundItEndsWhenTheJingleEnds) {
  soundReady = true;
  react = [&](int, const GameOverFrameState& s) {
    if (s.phase == 1 && s.counter == 99) status = 0;
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count(1), 100);
  // A jingle that has already ended before frame 0 ends it at once.
  status = 0;
  react = nullptr;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count(1), 0);
  EXPECT_EQ(Count(2), 16);
}

TEST_F(GameOverTest, ThePictureCoversTheScreenAndABadOneLeavesItBlack) {
  using texture_testing::Bytes;
  InstallPicture(texture_testing::MakePack({texture_testing::Png(64, 32, 0xFFFF0000u)}));
  harness->Press(16 + 40, 0x100);
  ASSERT_EQ(Run(), 0);
  ASSERT_TRUE(states.front().picture);
  const int shown = 16 + 20;
  const auto full = DrawsAt(shown, 0, 0, 640, 448);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_NE(full[0].texture, nullptr);

  // Not a pack, a pack whose picture does not decode, a pack without members.
  for (const Bytes& bad : {Bytes{1, 2, 3}, texture_testing::MakePack({Bytes(64, 0x5A)}),
                           texture_testing::MakePack({})}) {
    InstallPicture(bad);
    ASSERT_EQ(Run(), 0);
    EXPECT_FALSE(states.front().picture);
    EXPECT_TRUE(DrawsAt(shown, 0, 0, 640, 448).empty());
  }
}

}  // namespace
