#include "scene/scene_players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "core/testing/screen_test_fixture.h"
#include "platform/base/sync.h"
#include "platform/dinput/dinput.h"
#include "platform/files/files.h"
#include "platform/testing/wait_until.h"
#include "save/save_options.h"
#include "scene/event_scene_driver.h"
#include "scene/scene_player_overlays.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_test_files.h"
#include "scene/script_contexts.h"

namespace {

using namespace scene_testing;

constexpr DWORD kWorkerWaitMs = static_cast<DWORD>(platform::testing::kGenerousWait.count());

// The players on the tests' application under the screen harness, in a working folder that
// holds the resource file and the overlays' pictures.
class ScenePlayersTest : public screen_testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    char here[4096];
    ASSERT_GT(GetCurrentDirectory(sizeof here, here), 0u);
    cwd_ = here;
    ASSERT_TRUE(SetCurrentDirectory(folder.path().c_str()));
    StartScreens();
    std::vector<std::string> names(94);
    names[92] = "data/etc/rollpics.bin";
    names[93] = "data/etc/cardpics.bin";
    SetMediaFileTable(names);
    InitMediaFileSizes();
    TakeSceneResourceError();
  }
  void TearDown() override {
    ScreenTest::TearDown();
    EXPECT_TRUE(SetCurrentDirectory(cwd_.c_str()));
  }
  void Write(const std::map<std::uint32_t, Bytes>& resources) {
    WriteFile(folder / "media/data/etc/resource.bin", MakeResourceFile(resources));
  }
  // Records, at each presented frame, the scene's finished answer and the title card's timer.
  struct Watch {
    std::vector<int> finished, timers;
  };
  static inline Watch* watch_ = nullptr;
  static inline void (*harnessHook_)(GameApp*, FrameHookPoint) = nullptr;
  static void WatchHook(GameApp* app, FrameHookPoint point) {
    if (point == FrameHookPoint::kPresented && watch_) {
      // The frames run on the manual clock, the worker preparing the next scene on real time:
      // a frame waits for it, so that a slow build spends no frame budget on title cycles.
      if (HANDLE worker = GetScriptWorker()->thread) WaitForSingleObject(worker, kWorkerWaitMs);
      watch_->finished.push_back(IsEventSceneFinished());
      if (SequenceOverlay* o = GetSequenceOverlay()) watch_->timers.push_back(o->timer);
    }
    harnessHook_(app, point);
  }
  std::optional<int> RunWatched(const std::function<int()>& player, Watch* watch) {
    harnessHook_ = g_FrameHook;
    g_FrameHook = &WatchHook;
    watch_ = watch;
    std::optional<int> r = harness->Run(player);
    watch_ = nullptr;
    g_FrameHook = harnessHook_;
    return r;
  }

  // Step 0 starts the next scene and asks for the switch; the next scene waits, then ends.
  void WriteTwoSteps(float secondSceneSeconds) {
    Script start;
    start.Main().Native(3, 3, {56}).Native(3, 4, {}).Wait(1000);
    Script second;
    second.Main().Wait(secondSceneSeconds).End();
    Write({{55, start.Blob()}, {56, second.Blob()}});
  }

  std::string cwd_;
};

TEST_F(ScenePlayersTest, FinishedSequenceReturnsZeroAfterNinetyMoreFrames) {
  WriteTwoSteps(0.5f);
  Watch watch;
  const std::uint64_t mainFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  const std::uint64_t loadFree = CountPoolFreeBytes(&GetLoadHeap()->pool);
  std::optional<int> r = RunWatched(PlaySceneSequence, &watch);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0);
  const auto firstFinished = std::find(watch.finished.begin(), watch.finished.end(), 1);
  ASSERT_NE(firstFinished, watch.finished.end());
  // The frame the script ended, the 89 frames of the countdown, and the two frames of the
  // players' release, which FlipFrame ends.
  EXPECT_EQ(watch.finished.end() - firstFinished, 1 + 89 + 2);
  EXPECT_TRUE(std::all_of(firstFinished, watch.finished.end(), [](int f) { return f == 1; }));
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), mainFree);
  EXPECT_EQ(CountPoolFreeBytes(&GetLoadHeap()->pool), loadFree);
  EXPECT_EQ(GetCurrentBgmTrack(), 39);  // the title card's music once it left
}

TEST_F(ScenePlayersTest, PressReturnsOneTheFrameAfterTheJoin) {
  WriteTwoSteps(1000.0f);
  harness->TapKey(250, DIK_SPACE);
  std::optional<int> r = harness->Run(PlaySceneSequence);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 1);
  // Frame 250 reads the key and joins; frame 251 sees the scene finished and leaves; two more
  // flips release the memory.
  EXPECT_EQ(harness->Frames(), 250 + 1 + 2);
  EXPECT_EQ(GetScriptWorker()->thread, nullptr);
}

TEST_F(ScenePlayersTest, SceneHeldAtStepZeroNeverDrawsAndCyclesTheTitleTimer) {
  Script start;
  start.Main().Wait(1000);
  Write({{55, start.Blob()}});
  harness->TapKey(500, DIK_SPACE);
  const std::uint32_t draws = CountEventSceneDraws();
  Watch watch;
  std::optional<int> r = RunWatched(PlaySceneSequence, &watch);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 1);
  EXPECT_EQ(CountEventSceneDraws(), draws);
  ASSERT_FALSE(watch.timers.empty());
  EXPECT_EQ(*std::max_element(watch.timers.begin(), watch.timers.end()), 181);
  EXPECT_EQ(std::count(watch.timers.begin(), watch.timers.end(), 1), 3);  // 0..181, twice more
  EXPECT_FALSE(IsSequenceTitleDone());
}

TEST_F(ScenePlayersTest, ReadErrorMidSceneTakesTheSkipPath) {
  Script start;
  start.Main().Wait(0.2f).Native(0, 0, {2}).Wait(1000);
  Bytes file = MakeResourceFile({{2, Bytes(64, 1)}, {55, start.Blob()}});
  // Resource 2 points past the end of the file.
  Put32(file, 16 + 8 * 2, 0x10000);
  WriteFile(folder / "media/data/etc/resource.bin", file);
  std::optional<int> r = harness->Run(PlaySceneSequence);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 1);
  EXPECT_LT(harness->Frames(), 30);
}

TEST_F(ScenePlayersTest, FailedStartsReturnAtOnceAndReleaseTheMemory) {
  const std::uint64_t mainFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  const std::uint64_t loadFree = CountPoolFreeBytes(&GetLoadHeap()->pool);
  const std::uint32_t draws = CountEventSceneDraws();
  std::optional<int> r = harness->Run(PlaySceneSequence);  // no resource file
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, -1);
  Write({{54, Bytes(20)}});  // no start script 55
  r = harness->Run(PlaySceneSequence);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, -1);
  EXPECT_EQ(harness->Frames(), 2);  // the release's two frames only
  EXPECT_EQ(CountEventSceneDraws(), draws);
  r = harness->Run([] { return PlayViewerScene(0, 0); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), mainFree);
  EXPECT_EQ(CountPoolFreeBytes(&GetLoadHeap()->pool), loadFree);
}

TEST_F(ScenePlayersTest, OutsideTheStartTableNothingPlays) {
  for (auto [story, variant] : {std::pair{8, 0}, {-1, 0}, {0, 4}, {0, -1}}) {
    std::optional<int> r = harness->Run([&] { return PlayStoryEndScene(story, variant); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(harness->Frames(), 0);
    r = harness->Run([&] { return PlayViewerScene(story, variant); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(harness->Frames(), 0);
  }
}

TEST_F(ScenePlayersTest, ViewerPlaysItsStartScriptToTheEnd) {
  Script scene;
  scene.Main().Wait(0.5f).End();
  Write({{kSceneStartTable[2][1], scene.Blob()}});
  std::optional<int> r = harness->Run([] { return PlayViewerScene(2, 1); });
  EXPECT_EQ(r, 0);
  EXPECT_GT(harness->Frames(), 30);
  EXPECT_LT(harness->Frames(), 40);
}

TEST_F(ScenePlayersTest, StoryEndRollRunsToItsEndAfterTheScene) {
  WriteFile(folder / "media/data/etc/resource.bin", [] {
    Script start;
    start.Main().Native(3, 3, {2}).Native(3, 4, {}).Wait(1000);
    Script second;
    second.Main().Wait(1.0f).End();
    return MakeResourceFile({{2, second.Blob()}, {kSceneStartTable[7][3], start.Blob()}});
  }());
  harness->SetFrameBudget(12000);
  harness->KeepDrawRecords(false);
  // The harness's frames take no time, but the worker prepares the next scene on a thread of
  // its own: while it runs, each frame gives it a millisecond, so a loaded machine still gets
  // the scene ready within the budget.
  harnessHook_ = g_FrameHook;
  g_FrameHook = [](GameApp* app, FrameHookPoint point) {
    harnessHook_(app, point);
    if (point == FrameHookPoint::kPresented && GetScriptWorker()->thread)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::optional<int> r = harness->Run([] { return PlayStoryEndScene(7, 3); });
  g_FrameHook = harnessHook_;
  EXPECT_EQ(r, 0);
  EXPECT_EQ(GetCurrentBgmTrack(), 29);
}

// The window closed in the middle of a cut-scene, while the worker prepares the next scene: the
// final clean-up stops the worker and the sound before the game's memory goes, and the process
// ends normally (the sanitizers' checks at its end among it).
TEST_F(ScenePlayersTest, ClosingTheWindowMidSceneStopsTheWorkerAndEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Script start;
  start.Main().Native(3, 3, {56}).Wait(1000);
  Script busy;
  busy.Native(0, 4, {1}).Spin();
  Write({{55, start.Blob()}, {56, busy.Blob()}});
  EXPECT_TRUE(IsSoundReady());
  EXPECT_EXIT(
      {
        g_EndProcess = [](int code) {
          std::fprintf(stderr, "worker=%d sound=%d\n", GetScriptWorker()->thread != nullptr,
                       IsSoundReady() ? 1 : 0);
          std::exit(code);
        };
        harnessHook_ = g_FrameHook;
        g_FrameHook = [](GameApp* app, FrameHookPoint point) {
          harnessHook_(app, point);
          if (point == FrameHookPoint::kPresented && GetScriptWorker()->thread)
            PostMessage(app->m_hWnd, WM_CLOSE, 1, 0);
        };
        harness->Run(PlaySceneSequence);
        std::fprintf(stderr, "the scene ended without the close\n");
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(0), "worker=0 sound=0");
}

TEST(SceneOrders, OptionZeroRotatesThePresets) {
  ChooseSceneSequenceOrder(0);
  const int first = GetSceneSequenceOrder()->mode;
  for (int call = 1; call < 5; ++call) {
    ChooseSceneSequenceOrder(0);
    const int preset = (first + call) % 4;
    EXPECT_EQ(GetSceneSequenceOrder()->mode, preset);
    EXPECT_TRUE(std::equal(kScenePresetOrders[preset], kScenePresetOrders[preset] + 18,
                           GetSceneSequenceOrder()->scenes));
  }
  ChooseSceneSequenceOrder(3);
  EXPECT_EQ(GetSceneSequenceOrder()->mode, 2);
  EXPECT_EQ(GetSceneSequenceOrder()->scenes[0], 0);
}

TEST(SceneOrders, RandomOrderHoldsSeventeenDistinctScenesThenTwelve) {
  for (std::uint32_t seed : {1u, 2u, 99u}) {
    GameSrand(seed);
    std::int32_t scenes[18];
    GenerateRandomSceneOrder(scenes);
    // The same draws give the order before entry 9 is overwritten.
    GameSrand(seed);
    std::vector<std::int32_t> drawn;
    while (drawn.size() < 17) {
      const auto v = static_cast<std::int32_t>(static_cast<float>(GameRand()) * 0.00128173828125f);
      if (v != 12 && std::find(drawn.begin(), drawn.end(), v) == drawn.end()) drawn.push_back(v);
    }
    EXPECT_EQ(std::set<std::int32_t>(drawn.begin(), drawn.end()).size(), 17u);
    for (int i = 0; i < 17; ++i) {
      EXPECT_NE(scenes[i], 12);
      EXPECT_GE(scenes[i], 0);
      EXPECT_LE(scenes[i], 41);
      if (i != 9) {
        EXPECT_EQ(scenes[i], drawn[i]);
      }
    }
    EXPECT_EQ(scenes[9], scenes[10]);
    EXPECT_EQ(scenes[17], 12);
  }
}

TEST(SceneOrders, ViewerFadeStepFollowsTheVolume) {
  EXPECT_EQ(ViewerFadeStep(0), 0);
  EXPECT_EQ(ViewerFadeStep(0x3FFF), 46);  // full volume gone in 357 frames
}

}  // namespace
