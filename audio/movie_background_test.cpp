// The menus' background movie: opened by media file number without sound, its frame taken
// once per request, looping at its end, and closed.
#include "audio/movie_background.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/movie_test_fixture.h"
#include "core/media_files.h"
#include "platform/testing/debug_output_capture.h"

namespace {

using movie_testing::Avi;
using movie_testing::NearColour;

// Puts a three-entry media table over a temporary folder, so the numbers 0, 1 and 2 stand for a
// movie the test writes, a file that is never written, and a console movie.
class MovieBackgroundTest : public movie_testing::MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    std::filesystem::create_directories(folder / "media/data/etc");
    SetMediaRoot(folder.path());
    SetMediaFileTable({"data/etc/titlebg.avi", "data/etc/missing.avi", "data/etc/intro.xmv"});
    CreateMovieBackground();
  }
  // The background closes its movie before the media table and the base fixture go away.
  void TearDown() override {
    DestroyMovieBackground();
    SetMediaFileTable({});
    SetMediaRoot(".");
    MovieTest::TearDown();
  }
};

TEST_F(MovieBackgroundTest, OpensSilentlyTakesFramesOnRequestAndLoops) {
  movie_testing::MovieFixture m = Avi(160, 120, 4);
  m.topColours = {0x30C030};
  // Both halves have one colour, so the texel check does not depend on which way up the texture is
  // stored.
  m.bottomColours = {0x30C030};
  // The case differs from the table's "titlebg.avi" on purpose: the open has to find the file
  // regardless of case.
  Write("media/data/etc/TitleBG.avi", m);
  EXPECT_EQ(GetMovieVideoWidth(), 0);
  EXPECT_EQ(GetMovieTextureU(), 0.0f);
  ASSERT_EQ(OpenMovieById(0, 1), S_OK);
  MovieBackground& b = *GetMovieBackground();
  EXPECT_EQ(b.open, 1u);
  ASSERT_NE(b.texture, nullptr);
  EXPECT_EQ(GetMovieVideoWidth(), 160);
  EXPECT_EQ(GetMovieVideoHeight(), 120);
  // The texture sides are powers of two: 160 x 120 sits in 256 x 128, giving 0.625 and 0.9375.
  EXPECT_FLOAT_EQ(GetMovieTextureU(), 160.0f / 256);
  EXPECT_FLOAT_EQ(GetMovieTextureV(), 120.0f / 128);

  EXPECT_EQ(TakeMovieFrameRequest(), 0);
  RequestMovieFrameUpdate();
  EXPECT_EQ(TakeMovieFrameRequest(), 1);
  EXPECT_EQ(TakeMovieFrameRequest(), 0) << "once per request";

  ASSERT_TRUE(WaitForFrames(b.player.session->renderer, 1));
  // Held over both the fetch and the read, so no swap comes between them. The fetch takes the same
  // lock again on this thread, so the lock must be recursive.
  LockMovieBackground();
  UpdateMovieBackgroundTexture();  // the shown texture changes with each frame
  EXPECT_TRUE(NearColour(Texel(b.texture, 80, 60), 0x30C030));
  UnlockMovieBackground();

  // Past its end the next frame taken starts it again.
  MovieSession* s = b.player.session;
  // Moves the manual clock in steps of 0.1 seconds until the position reaches the stop time.
  ASSERT_TRUE(platform::testing::WaitUntil([&] {
    Advance(0.1);
    return !IsMoviePlaying(s);
  }));
  // Repeated because one call handles one event, and the completion event may be queued late or
  // behind others.
  EXPECT_TRUE(platform::testing::WaitUntil([&] {
    UpdateMovieBackgroundTexture();
    return IsMoviePlaying(s) == 1;
  }));
  // The clock stands still after the rewind, so the position is exactly the start.
  EXPECT_EQ(GetMoviePlayFrame(s), 0);

  CloseMovieBackground();
  EXPECT_EQ(b.open, 0u);
  EXPECT_EQ(b.player.session, nullptr);
  EXPECT_EQ(GetMovieTextureV(), 0.0f);
}

TEST_F(MovieBackgroundTest, AMovieThatDoesNotOpenLeavesTheBackgroundClosed) {
  Write("media/data/etc/titlebg.avi", Avi(32, 32, 2));
  ASSERT_EQ(OpenMovieById(0, 0), S_OK);
  // Started just before the failing open, so the file name looked for below comes from that open.
  platform::testing::CaptureDebugOutput();
  EXPECT_TRUE(FAILED(OpenMovieById(1, 0)));
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("missing.avi"), std::string::npos);
  EXPECT_EQ(GetMovieBackground()->open, 0u) << "the open movie was closed first";
  EXPECT_EQ(GetMovieBackground()->player.session, nullptr);
  // A console movie opens nothing and is no error.
  EXPECT_EQ(OpenMovieById(2, 0), S_OK);
  EXPECT_EQ(GetMovieBackground()->open, 0u);
  // The table has three entries, so 99 names no file, which is an error, unlike the console movie.
  EXPECT_EQ(OpenMovieById(99, 0), E_INVALIDARG);
}

}  // namespace
