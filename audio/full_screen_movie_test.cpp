// Full-screen movies: their paths, the letter-boxed quad, and PlayMovie in the running game
// (to the end, skipped, from the disc, prompted for, its volume and its subtitles).
#include "audio/full_screen_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/game_app_fixture.h"
#include "audio/game_disc.h"
#include "audio/movie_subtitles.h"
#include "audio/movie_test_fixture.h"
#include "audio/sound_front_end.h"
#include "core/testing/screen_harness.h"
#include "platform/base/clock.h"
#include "platform/dsound/sound_output.h"
#include "save/save_options.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"

namespace {

using movie_testing::MovieFixture;

// Checks both ends of the language range and of the movie numbers, where an off-by-one in the
// table or in IsLanguageMovie would show.
TEST(MoviePaths, LanguageMoviesLieInTheVoiceLanguagesFolder) {
  // Movie 0 lies outside 3..23, so the voice language does not matter.
  EXPECT_EQ(BuildInstalledMoviePath(0, 2), u".\\MEDIA\\DATA\\MOVIE\\VEMOLOGO.WMV");
  EXPECT_EQ(BuildInstalledMoviePath(4, 2), u".\\MEDIA\\DATA\\MOVIE\\Japanese\\CMP0_0.WMV");
  // The last language movie together with the last language folder.
  EXPECT_EQ(BuildInstalledMoviePath(23, 7), u".\\MEDIA\\DATA\\MOVIE\\Italian\\CMP7_0.WMV");
  // Voice language 0 has no folder: the movie folder itself.
  EXPECT_EQ(BuildInstalledMoviePath(4, 0), u".\\MEDIA\\DATA\\MOVIE\\CMP0_0.WMV");
  // 39 is the last movie, an ending, so English adds no folder; 40 is the first number without a
  // name.
  EXPECT_EQ(BuildInstalledMoviePath(39, 1), u".\\MEDIA\\DATA\\MOVIE\\CMP7_SE.WMV");
  EXPECT_TRUE(BuildInstalledMoviePath(40, 1).empty());
  EXPECT_TRUE(BuildInstalledMoviePath(-1, 1).empty());
  // Pins two places in the name table; 24 is the first ending, just past the language movies.
  EXPECT_EQ(std::u16string(GetMovieFileName(13)), u"CMP1_5.WMV");
  EXPECT_EQ(std::u16string(GetMovieFileName(24)), u"CMP0_E.WMV");
}

// Movie 5 in language 1 is asked for as MOVIE\English\CMP0_2.WMV, while the disc holds it in lower
// case. The result has to carry the disc's own spelling, since a Linux file system tells the two
// apart.
TEST(MoviePaths, DiscMoviesAreFoundWhateverTheLetterCase) {
  platform::testing::TempFolder disc;
  std::filesystem::create_directories(disc / "movie/english");
  std::ofstream(disc / "movie/english/cmp0_2.wmv") << "x";
  EXPECT_EQ(BuildDiscMoviePath(disc.path(), 5, 1), disc / "movie/english/cmp0_2.wmv");
}

// --- the quad

class FullScreenQuad : public movie_testing::MovieTest {
 protected:
  // Puts the movie together by hand instead of through OpenFullScreenMovie, so the quad can be
  // tested without a movie file and with any aspect and extents.
  void SetUp() override {
    MovieTest::SetUp();
    movie.device = device;
    // CloseFullScreenMovie in TearDown releases the device once, so the movie needs a reference of
    // its own.
    device->AddRef();
    movie.session = new MovieSession();
    // 96 bytes are four vertices of 24.
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_MANAGED,
                                         &movie.vertices, nullptr),
              S_OK);
    // The expected coordinates in the tests below are worked out for this viewport size.
    D3DVIEWPORT9 viewport{0, 0, 640, 480, 0, 1};
    device->SetViewport(&viewport);
  }
  void TearDown() override {
    // Has to run while the base fixture still has its device. After a test that closed the movie
    // itself it finds only null pointers and does nothing.
    CloseFullScreenMovie(&movie);
    MovieTest::TearDown();
  }
  // Reads the vertices back in strip order: bottom left, top left, bottom right, top right.
  std::vector<MovieVertex> Quad() {
    std::vector<MovieVertex> v(4);
    void* p = nullptr;
    EXPECT_EQ(movie.vertices->Lock(0, 96, &p, D3DLOCK_READONLY), S_OK);
    if (p) std::memcpy(v.data(), p, 96);
    movie.vertices->Unlock();
    return v;
  }
  FullScreenMovie movie;
};

TEST_F(FullScreenQuad, AWideMovieIsLetterBoxedAndANarrowOneOverflows) {
  // The extents below 1 stand for a picture that fills only part of its texture; they must turn up
  // unchanged as the largest u and v.
  movie.session->aspect = 16.0f / 9;
  movie.session->uExtent = 0.625f;
  movie.session->vExtent = 0.9375f;
  ASSERT_EQ(BuildFullScreenMovieQuad(&movie), S_OK);
  std::vector<MovieVertex> v = Quad();
  // 640 / (16 / 9) = 360 rows, 60 above and below; texture row 0 at the bottom.
  const float want[4][4] = {
      {0, 420, 0, 0}, {0, 60, 0, 0.9375f}, {640, 420, 0.625f, 0}, {640, 60, 0.625f, 0.9375f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v[i].x, want[i][0]);
    EXPECT_FLOAT_EQ(v[i].y, want[i][1]);
    EXPECT_FLOAT_EQ(v[i].u, want[i][2]);
    EXPECT_FLOAT_EQ(v[i].v, want[i][3]);
    EXPECT_EQ(v[i].z, 1.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
  }

  // An aspect of 1 asks for 640 rows in a viewport of 480: (480 - 640) / 2 = -80, so 80 rows are
  // lost at the top and 80 at the bottom.
  movie.session->aspect = 1.0f;
  ASSERT_EQ(BuildFullScreenMovieQuad(&movie), S_OK);
  v = Quad();
  EXPECT_FLOAT_EQ(v[1].y, -80);
  EXPECT_FLOAT_EQ(v[0].y, 560);
}

TEST_F(FullScreenQuad, TheFrameIsDrawnOnBlackAndNothingWithoutATexture) {
  // The new session has no texture yet. The failing draw still has to unlock the session and end
  // its scene, or the second draw below would start inside an open one.
  EXPECT_EQ(DrawFullScreenMovieFrame(&movie), E_FAIL);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            S_OK);
  movie.session->frameTexture = texture;
  // 4:3 fits 640x480 exactly, so there are no black bars here.
  movie.session->aspect = 4.0f / 3;
  EXPECT_EQ(DrawFullScreenMovieFrame(&movie), S_OK);
  IDirect3DBaseTexture9* bound = nullptr;
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, texture);
  // The device's GetTexture adds a reference, which has to be given back.
  if (bound) bound->Release();
  DWORD value = 0;
  device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));
  device->GetSamplerState(0, D3DSAMP_ADDRESSV, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  device->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &value);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));
  // The device and the session both let go of the texture before the test releases its own
  // reference, so the close below does not meet a texture that is gone.
  device->SetTexture(0, nullptr);
  movie.session->frameTexture = nullptr;
  texture->Release();
  // The close drops only the movie's device reference; the fixture's own keeps the device usable
  // for the query that follows.
  CloseFullScreenMovie(&movie);
  device->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &value);
  EXPECT_EQ(value, static_cast<DWORD>(TRUE)) << "anti-aliasing on again";
  EXPECT_EQ(movie.session, nullptr);
  EXPECT_EQ(movie.device, nullptr);
}

// --- PlayMovie in the game

class PlayMovieTest : public app_testing::GameAppTest {
 protected:
  void SetUp() override {
    // Chosen before the base fixture and Start run, and put back in TearDown only after the base
    // has finished.
    platform::dsound::UseHeadlessOutput(true);
    GameAppTest::SetUp();
    Start();
    app->SetFrameLimiterOn(0);
    app->LoadVoiceLanguageSlots();
    // The tests below put their language movies in the japanese folder, so a different default has
    // to stop them here.
    ASSERT_EQ(app->GetVoiceLanguage(), 2u) << "Japanese";
    // MovieFrameCallback is a plain function pointer and cannot capture the fixture, so OnFrame
    // reaches it through this pointer.
    g_current = this;
  }
  void TearDown() override {
    g_current = nullptr;
    // Subtitles and muting are global settings; left on, they would carry over into the next test.
    SetSubtitlesOn(0);
    SetMovieMute(0);
    GameAppTest::TearDown();
    platform::dsound::UseHeadlessOutput(false);
  }
  void WriteMovie(const std::string& rel, MovieFixture m = MovieFixture{}) {
    std::filesystem::create_directories(std::filesystem::path(folder / rel).parent_path());
    std::string error;
    ASSERT_TRUE(platform::dshow::testing::WriteMovieFixture(folder / rel, m, &error)) << error;
  }
  void WriteIdent(const std::string& root, const char* bytes) {
    std::filesystem::create_directories(folder / root);
    // The text is written without its terminating zero, so "VL3" makes a file of exactly the three
    // bytes that IsGameDisc reads.
    std::ofstream(folder / (root + "/GameIdent.bin"), std::ios::binary) << bytes;
  }
  // The message window back at its start: the disc prompt, when it comes, sets it up anew.
  static void ResetPrompt() {
    ResetMessageWindow();
    CloseMessageWindow(1);
  }
  // Whether the disc prompt was put up since ResetPrompt: its box, text and button wait.
  static ::testing::AssertionResult Prompted() {
    const MessageWindow& w = *g_MessageWindow;
    if (w.x != 130 || w.y != 142 || w.width != 380 || w.height != 164 || w.depth != 0xFFFE)
      return ::testing::AssertionFailure()
             << "box " << w.x << " " << w.y << " " << w.width << " " << w.height << " " << w.depth;
    if (w.textX != 40 || w.textY != 20 || w.textWidth != 300 || w.textHeight != 124)
      return ::testing::AssertionFailure() << "text area";
    if (w.glyphCount == 0) return ::testing::AssertionFailure() << "no text";
    // Passes both for a wait that was answered (kWaitPressed) and for one still open
    // (kWaitWaiting), as the tests look at it after either.
    if (w.waitState == kWaitNone || w.waitPad != 0 || w.labelKind != 0)
      return ::testing::AssertionFailure() << "no button wait for confirm on pad 0";
    return ::testing::AssertionSuccess();
  }

 public:
  LONG Volume() const {
    IBasicAudio* audio = nullptr;
    // No movie volume lies above 0, so a result of 1 means that there was no session, graph or
    // audio interface to ask.
    LONG volume = 1;
    if (g_FullScreenMovie.session && g_FullScreenMovie.session->graph &&
        SUCCEEDED(g_FullScreenMovie.session->graph->QueryInterface(
            IID_IBasicAudio, reinterpret_cast<void**>(&audio)))) {
      audio->get_Volume(&volume);
      audio->Release();
    }
    return volume;
  }

 protected:
  // Each frame: note it, let the clock run on, and press Enter at `pressAt`.
  static void OnFrame(int frame) {
    PlayMovieTest& t = *g_current;
    t.frames.push_back(frame);
    t.subtitleWork.push_back(GetSubtitleWork() != nullptr);
    t.volumes.push_back(t.Volume());
    // The frame has just been added, so pressAt counts from 1; the default of -1 never matches.
    if (static_cast<int>(t.frames.size()) == t.pressAt)
      platform::dinput::headless::Key(DIK_RETURN, true);
    // The clock is moved by hand in fixed steps, so the movie's progress does not hang on the
    // speed of the machine.
    platform::AdvanceManualClock(40'000'000);
  }

  static inline PlayMovieTest* g_current = nullptr;
  std::vector<int> frames;
  std::vector<bool> subtitleWork;
  std::vector<LONG> volumes;
  int pressAt = -1;
};

// The movie may be skipped but nothing is pressed, so the result is 0. Subtitles are switched on
// to show that it is the callback that keeps them away, not the option.
TEST_F(PlayMovieTest, AnInstalledMoviePlaysToItsEndWithItsCallback) {
  WriteMovie("media/data/movie/japanese/cmp0_2.wmv");
  SetSubtitlesOn(1);
  ResetPrompt();
  EXPECT_EQ(PlayMovie(5, 1, OnFrame), 0);
  EXPECT_FALSE(Prompted());
  ASSERT_GE(frames.size(), 5u);
  EXPECT_EQ(frames.front(), 0);
  EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end())) << ::testing::PrintToString(frames);
  EXPECT_GE(frames.back(), 9);
  // With a callback of its own the movie gets no subtitles.
  EXPECT_EQ(std::count(subtitleWork.begin(), subtitleWork.end(), true), 0);
  // The sound-effect level: full volume at the default level 15.
  EXPECT_EQ(volumes.front(), 0);
  EXPECT_TRUE(IsMovieSeen(3)) << "movie 5 is the viewer's fourth";
  EXPECT_EQ(g_FullScreenMovie.session, nullptr);
  EXPECT_EQ(g_FullScreenMovie.device, nullptr);
}

// The window closed while a movie plays: the movie, the menus' movie and the sound are stopped
// before the game's memory goes, and the process ends normally (the sanitizers' checks at its
// end among it).
TEST_F(PlayMovieTest, ClosingTheWindowMidMovieStopsItAndEndsCleanly) {
  // This style runs the test anew in a child process up to the EXPECT_EXIT statement, instead of
  // going on from a fork of a process that may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A longer movie than the default, so that it is still playing when the close arrives.
  WriteMovie("media/data/movie/vemologo.wmv", [] {
    MovieFixture m;
    m.frames = 40;
    return m;
  }());
  EXPECT_TRUE(IsSoundReady());
  // The child passes only if it exits with code 0 and prints both states as 0. Should the close be
  // ignored, the movie runs out and the child leaves with code 7.
  EXPECT_EXIT(
      {
        g_EndProcess = [](int code) {
          // The states are printed at the moment the process would end, which shows that the movie
          // and the sound were already gone by then. std::exit then runs the usual exit handlers.
          std::fprintf(stderr, "movie=%d sound=%d\n", g_FullScreenMovie.session != nullptr,
                       IsSoundReady() ? 1 : 0);
          std::exit(code);
        };
        PlayMovie(0, 0, [](int) {
          platform::AdvanceManualClock(40'000'000);
          // The message is only queued here and takes effect later, outside the callback. The
          // callback may run again after the window is gone, hence the test of the handle.
          if (g_App->m_hWnd) PostMessage(g_App->m_hWnd, WM_CLOSE, 1, 0);
        });
        std::fprintf(stderr, "the movie ended without the close\n");
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(0), "movie=0 sound=0");
}

TEST_F(PlayMovieTest, APressSkipsASkippableMovieOnly) {
  WriteMovie("media/data/movie/vemologo.wmv");
  pressAt = 2;
  // The press is found right after the second callback, in the same round of the loop, so exactly
  // two frames are noted.
  EXPECT_EQ(PlayMovie(0, 1, OnFrame), 1);
  EXPECT_EQ(frames.size(), 2u);
  // The key goes up and one frame passes, so that the second movie does not start with Enter still
  // down.
  platform::dinput::headless::Key(DIK_RETURN, false);
  Frame();

  // pressAt is compared with the number of noted frames, so the list has to start empty again.
  frames.clear();
  pressAt = 2;
  EXPECT_EQ(PlayMovie(0, 0, OnFrame), 0);
  EXPECT_GT(frames.size(), 2u);
  platform::dinput::headless::Key(DIK_RETURN, false);
}

TEST_F(PlayMovieTest, VolumeLevelsAndMuting) {
  WriteMovie("media/data/movie/vemologo.wmv", [] {
    MovieFixture m;
    m.frames = 40;
    return m;
  }());
  // No movie is open yet, so this only sets the flag; PlayMovie applies it after opening.
  SetMovieMute(1);
  // Static, because a lambda that captures cannot become a MovieFrameCallback.
  static int step = 0;
  static std::vector<LONG> seen;
  step = 0;
  seen.clear();
  EXPECT_EQ(PlayMovie(0, 0,
                      [](int frame) {
                        // Read before the step is taken, so seen[n] shows the effect of step n - 1
                        // and seen[0] the volume the movie started with.
                        seen.push_back(g_current->Volume());
                        switch (step++) {
                          case 0:
                            SetMovieMute(0);
                            break;
                          case 1:
                            SetMovieVolumeLevel(0);
                            break;
                          case 2:
                            SetMovieVolumeLevel(16);
                            break;
                          case 3:
                            SetMovieVolumeLevel(7);
                            break;
                          case 4:
                            SetMovieVolumeLevel(-1);
                            break;
                          default:
                            // Closing from inside the callback is allowed: the next update finds
                            // no session and ends the loop, so there is no seventh entry.
                            CloseMovie();
                            break;
                        }
                        OnFrame(frame);
                      }),
            0);
  // The checks below index up to 5, so a movie that ended early has to stop the test here.
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[0], -10000) << "muted";
  EXPECT_EQ(seen[1], 0) << "unmuted: level 15";
  EXPECT_EQ(seen[2], -10000) << "level 0";
  EXPECT_EQ(seen[3], -10000) << "level 16 changes nothing";
  EXPECT_EQ(seen[4], -500) << "level 7";
  EXPECT_EQ(seen[5], -500) << "level -1 changes nothing";
  EXPECT_EQ(seen.size(), 6u) << "CloseMovie ends the loop";
}

TEST_F(PlayMovieTest, AMissingMovieIsLookedForOnEveryDiscAndPromptedForEachTime) {
  // The prompt waits until the player presses Enter, each time.
  for (const int enterAt : {1, 4}) {
    SCOPED_TRACE(enterAt);
    ResetPrompt();
    screen_testing::ScreenHarness harness(app.get());
    // Well above the 2 and 5 frames that the two rounds need.
    harness.SetFrameBudget(30);
    harness.TapKey(enterAt, DIK_RETURN);
    // With no disc found after the prompt, PlayMovie returns 0 before it opens anything, so
    // OnFrame is not called.
    ASSERT_EQ(harness.Run([] { return PlayMovie(4, 1, OnFrame); }), 0);
    EXPECT_EQ(harness.Frames(), enterAt + 1) << "closed on the frame after Enter";
    EXPECT_TRUE(Prompted());
    EXPECT_EQ(g_MessageWindow->waitState, kWaitPressed);
    EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  }
  EXPECT_TRUE(frames.empty());
  // The prompt's text is the game's message 553.
  const int glyphs = g_MessageWindow->glyphCount;
  // Sets the expected message in the same window and compares the glyph counts, as the window is
  // only asked for its count here.
  SetMessageWindowText(g_UiMessages[553]);
  EXPECT_EQ(g_MessageWindow->glyphCount, glyphs);

  // A drive with another identification comes first; the game disc after it is still found.
  ResetPrompt();
  // "a" comes before "b" in name order, so the wrong disc is looked at first. On the right one
  // only the first three bytes count, and "VL3 disc" passes.
  WriteIdent("mnt/a", "XYZ");
  WriteIdent("mnt/b", "VL3 disc");
  WriteMovie("mnt/b/MOVIE/Japanese/CMP0_0.WMV");
  EXPECT_EQ(PlayMovie(4, 1, OnFrame), 0);
  EXPECT_FALSE(Prompted());
  EXPECT_FALSE(frames.empty());
}

TEST_F(PlayMovieTest, ADiscInsertedWhileThePromptWaitsIsPlayedFrom) {
  ResetPrompt();
  // The movie is there from the start and only GameIdent.bin is missing, so the disc counts as the
  // game's only once it is complete.
  WriteMovie("mnt/later/MOVIE/Japanese/CMP0_0.WMV");
  std::thread insert([this] {
    // A real pause, which gives the main thread time to put the prompt up first.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    WriteIdent("mnt/later", "VL3");
  });
  EXPECT_EQ(PlayMovie(4, 1, OnFrame), 0);
  // A thread that is still joinable when its object is destroyed ends the program, so it is joined
  // before the checks.
  insert.join();
  EXPECT_TRUE(Prompted());
  EXPECT_FALSE(frames.empty());
  // Nobody answered: the wait still waits, and the window was closed at once.
  EXPECT_EQ(g_MessageWindow->waitState, kWaitWaiting);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
}

}  // namespace
