#include "battle/flow/hud/loading_screen_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "battle/flow/hud/battle_hud.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "platform/testing/wait_until.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using platform::testing::WaitUntil;

// What the two threads did, seen from the ends of frame and the fade and state hooks (which
// run on either thread).
struct Log {
  std::mutex lock;
  std::thread::id main;
  int mainFlips = 0;
  int loaderFlips = 0;
  std::set<std::thread::id> loaders;
  std::vector<std::string> events;  // fades and state words in order
  std::atomic<bool> stopAsked{false};
  std::atomic<bool> holdFirstFrame{false};
  std::atomic<bool> held{false};
  // Runs on the thread's first frame, before it is counted.
  void (*firstLoaderFrame)() = nullptr;
  bool firstSeen = false;  // loader only
};
Log* g_log;

std::uint32_t CountFlip() {
  Log& log = *g_log;
  if (std::this_thread::get_id() != log.main) {
    // Holds the thread's first frame until the stop was asked, so that the stop lands inside
    // the fade-in whatever the machine's speed.
    if (log.holdFirstFrame.exchange(false)) {
      log.held = true;
      WaitUntil([&] { return log.stopAsked.load(); });
    }
    if (!log.firstSeen && log.firstLoaderFrame) log.firstLoaderFrame();
    log.firstSeen = true;
  }
  std::lock_guard<std::mutex> hold(log.lock);
  if (std::this_thread::get_id() == log.main) {
    ++log.mainFlips;
  } else {
    ++log.loaderFlips;
    log.loaders.insert(std::this_thread::get_id());
    log.events.push_back("flip");
  }
  return 0;
}

void NoteFade(const char* operation, int direction, int frames, int) {
  std::lock_guard<std::mutex> hold(g_log->lock);
  g_log->events.push_back(std::string(operation) + " " + std::to_string(direction) + " " +
                          std::to_string(frames));
}

void NoteState(int state) {
  {
    std::lock_guard<std::mutex> hold(g_log->lock);
    g_log->events.push_back("state " + std::to_string(state));
  }
  if (state == kLoadingStopAsked) g_log->stopAsked = true;
}

class LoadingScreenThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    log_.main = std::this_thread::get_id();
    view_.flipFrame = CountFlip;
    PublishAppView(&view_);
    ASSERT_TRUE(InitPacketBuffers());
    ResetPacketList(CurrentPacketList());
    ResetScreenFade();
    g_ScreenFadeHook = NoteFade;
    g_LoadingThreadStateHook = NoteState;
    g_BattleFlags = 0;
    g_InputPressed = 0;
  }
  void TearDown() override {
    if (IsLoadingThreadHeld()) StopLoadingScreenThread();
    g_LoadingThreadStateHook = nullptr;
    g_ScreenFadeHook = nullptr;
    ResetScreenFade();
    SetLoadingScreenMode(1);
    SetLoadingThreadData(nullptr);
    SetLoadingPanelCounter(0);
    g_BattleFlags = 0;
    g_InputPressed = 0;
    ResetPacketList(CurrentPacketList());
    PublishAppView(nullptr);
    g_log = nullptr;
  }
  // The events of the loader with runs of frames counted: "flip x8".
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(log_.lock);
    std::vector<std::string> out;
    int run = 0;
    auto close = [&] {
      if (run) out.push_back("flip x" + std::to_string(run));
      run = 0;
    };
    for (const std::string& e : log_.events) {
      if (e == "flip") {
        ++run;
      } else {
        close();
        out.push_back(e);
      }
    }
    close();
    return out;
  }
  int LoaderFlips() {
    std::lock_guard<std::mutex> hold(log_.lock);
    return log_.loaderFlips;
  }

  Log log_;
  AppView view_;
};

TEST_F(LoadingScreenThreadTest, AStopInsideTheFadeInLetsItFinishThenFadesOutAndGoesBackToIdle) {
  log_.holdFirstFrame = true;
  StartLoadingScreenThread();
  EXPECT_TRUE(IsLoadingThreadHeld());
  EXPECT_EQ(GetLoadingScreenMode(), 2);
  EXPECT_EQ(log_.mainFlips, 2);
  ASSERT_TRUE(WaitUntil([&] { return log_.held.load(); }));
  StopLoadingScreenThread();

  EXPECT_FALSE(IsLoadingThreadHeld());
  EXPECT_EQ(GetLoadingThreadState(), kLoadingIdle);
  EXPECT_EQ(GetLoadingScreenMode(), 1);
  EXPECT_EQ(log_.mainFlips, 4);
  EXPECT_EQ(log_.loaders.size(), 1u);
  // The first frame was held until the stop was asked: 8 frames in, none between, 8 out.
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"state 1", "StartScreenFade 0 8", "state 2", "flip x8",
                                      "StartScreenFade 1 8", "flip x8", "state 3", "state 0"}));
  EXPECT_EQ(GetLoadingPanelCounter(), 16);
  // What the thread left is the main thread's now: the fade ended out.
  EXPECT_TRUE(IsScreenFadeDone());
  EXPECT_EQ(GetScreenFadeState().direction, 1);
}

TEST_F(LoadingScreenThreadTest, ThePanelRunsUntilTheStopAndASecondStartMakesNoSecondThread) {
  StartLoadingScreenThread();
  ASSERT_TRUE(WaitUntil([&] { return LoaderFlips() > 20; }));
  StartLoadingScreenThread();  // the handle is still held: re-armed only
  EXPECT_EQ(log_.mainFlips, 2);
  const int before = LoaderFlips();
  ASSERT_TRUE(WaitUntil([&] { return LoaderFlips() > before + 5; }));
  EXPECT_EQ(GetLoadingThreadState(), kLoadingRunning);
  StopLoadingScreenThread();
  EXPECT_EQ(log_.loaders.size(), 1u);
  const std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
            (std::vector<std::string>{"StartScreenFade 1 8", "flip x8", "state 3", "state 0"}));
  EXPECT_FALSE(IsLoadingSkipSet());
}

TEST_F(LoadingScreenThreadTest, ADemoPressFadesOutEarlyButTheThreadWaitsForTheStop) {
  g_BattleFlags = BATTLE_DEMO;
  g_InputPressed = 0x40;
  StartLoadingScreenThread();
  // The loading screen shows the title and DEMO labels before the battle HUD exists.
  EXPECT_NE(GetTitleLabelBlock(0), nullptr);
  EXPECT_NE(GetDemoLabelBlock(1), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LoaderFlips() > 40; }));
  EXPECT_TRUE(IsLoadingSkipSet());
  EXPECT_EQ(GetLoadingThreadState(), kLoadingRunning);
  EXPECT_TRUE(IsLoadingThreadHeld());
  StopLoadingScreenThread();
  const std::vector<std::string> events = Events();
  // Pressed during the fade-in: the fade-out starts once it is done, and only once.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[1], "StartScreenFade 0 8");
  EXPECT_EQ(events[2], "flip x8");
  EXPECT_EQ(events[3], "StartScreenFade 1 8");
  int fadeOuts = 0;
  for (const std::string& e : events) fadeOuts += e == "StartScreenFade 1 8";
  EXPECT_EQ(fadeOuts, 1);
  EXPECT_EQ(events.back(), "state 0");
}

// The press and the loading data come on the thread's first frame, on the thread itself.
std::uint32_t g_casePressed;
bool g_caseData;
int g_someData;
void PressOnFirstFrame() {
  if (g_caseData) SetLoadingThreadData(&g_someData);
  g_InputPressed = g_casePressed;
}

TEST_F(LoadingScreenThreadTest, APressSkipsOnlyInADemoWithAControlAndNoLoadingData) {
  struct Case {
    std::uint32_t flags, pressed;
    bool data, skips;
  };
  const Case cases[] = {{BATTLE_DEMO, 0x10, false, true},
                        {BATTLE_DEMO, 0x80, false, true},
                        {BATTLE_DEMO, 0x0F, false, false},
                        {0, 0xF0, false, false},
                        {BATTLE_DEMO, 0xF0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.pressed << " " << c.data);
    g_BattleFlags = c.flags;
    g_InputPressed = 0;
    g_casePressed = c.pressed;
    g_caseData = c.data;
    log_.firstSeen = false;
    log_.firstLoaderFrame = PressOnFirstFrame;
    StartLoadingScreenThread();
    ASSERT_TRUE(WaitUntil([&] { return LoaderFlips() > 12; }));
    EXPECT_EQ(IsLoadingSkipSet(), c.skips);
    StopLoadingScreenThread();
    SetLoadingThreadData(nullptr);
    std::lock_guard<std::mutex> hold(log_.lock);
    log_.loaderFlips = 0;
    log_.events.clear();
  }
}

TEST_F(LoadingScreenThreadTest, AStopWithoutAThreadDoesNotWait) {
  StopLoadingScreenThread();
  EXPECT_EQ(GetLoadingThreadState(), kLoadingIdle);
  EXPECT_EQ(log_.mainFlips, 2);
}

struct Uv {
  float u0, v0, u1, v1;
};
Uv UvOf(const std::uint8_t* sprite) {
  Uv uv;
  std::memcpy(&uv.u0, sprite + 32, 4);
  std::memcpy(&uv.v0, sprite + 36, 4);
  std::memcpy(&uv.u1, sprite + 48, 4);
  std::memcpy(&uv.v1, sprite + 52, 4);
  return uv;
}
// The HUD's 144-byte sprite packet: its primitive after the state packet and tag.
const std::uint8_t* Primitive(const std::uint8_t* packet) { return packet + 80; }

std::uint64_t WordOf(const std::uint8_t* sprite) {
  std::uint32_t low, high;
  std::memcpy(&low, sprite + 8, 4);
  std::memcpy(&high, sprite + 12, 4);
  return std::uint64_t{high} << 32 | low;
}

// The frame and the row cells move through the skin's 192 x 96 sheet of 48 x 24 cells; the
// stage's loading picture lies whole and still over them, from its own texture.
TEST_F(LoadingScreenThreadTest, ThePanelSheetFollowsTheCounterUnderTheWholeStillPicture) {
  StartLoadingScreenThread();
  StopLoadingScreenThread();
  ASSERT_NE(GetLoadingPanelBlock(0), nullptr);
  EXPECT_TRUE(IsInGameAddressSpace(GetLoadingPanelBlock(0), 16));
  EXPECT_TRUE(IsInGameAddressSpace(GetLoadingPanelBlock(1), 16));
  struct Case {
    int counterAfter;  // the counter once the step has grown it
    int frameColumn, frameRow, cellColumn, cellRow;
  };
  const Case cases[] = {{1, 0, 0, 0, 0},  {3, 1, 0, 1, 0},  {8, 2, 0, 0, 1}, {12, 0, 1, 2, 1},
                        {25, 0, 2, 0, 3}, {47, 3, 3, 3, 1}, {49, 0, 0, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counterAfter);
    SetLoadingPanelCounter(c.counterAfter - 1);
    ResetPacketList(CurrentPacketList());
    AnimateLoadingPanel();
    EXPECT_EQ(GetLoadingPanelCounter(), c.counterAfter);
    const std::uint8_t* frame = Primitive(GetLoadingPanelSprite(0, kLoadingPanelFrameSprite));
    EXPECT_EQ(WordOf(frame), GetStationTexture(kLoadingPanelFrameSkinImage));
    const Uv inset = UvOf(frame);
    const float u = c.frameColumn * 48 + 16.0f, v = c.frameRow * 24 + 8.0f;
    EXPECT_FLOAT_EQ(inset.u0, (u + 0.5f) / 192);
    EXPECT_FLOAT_EQ(inset.v0, (v + 0.5f) / 96);
    EXPECT_FLOAT_EQ(inset.u1, (u + 16 - 0.5f) / 192);
    EXPECT_FLOAT_EQ(inset.v1, (v + 8 - 0.5f) / 96);
    for (int i = 0; i < kLoadingPanelRowCells; ++i) {
      const std::uint8_t* sprite = Primitive(GetLoadingPanelSprite(0, kLoadingPanelFirstRowCell + i));
      EXPECT_EQ(WordOf(sprite), GetStationTexture(kLoadingPanelFrameSkinImage));
      const Uv cell = UvOf(sprite);
      EXPECT_FLOAT_EQ(cell.u0, (c.cellColumn * 48 + 0.5f) / 192);
      EXPECT_FLOAT_EQ(cell.v0, (c.cellRow * 24 + 0.5f) / 96);
      EXPECT_FLOAT_EQ(cell.u1, (c.cellColumn * 48 + 47.5f) / 192);
      EXPECT_FLOAT_EQ(cell.v1, (c.cellRow * 24 + 23.5f) / 96);
    }
    const std::uint8_t* picture = Primitive(GetLoadingPanelSprite(0, kLoadingPanelPictureSprite));
    EXPECT_EQ(WordOf(picture) & 0x3FFF, kLoadingPanelTextureId);
    const Uv whole = UvOf(picture);
    EXPECT_FLOAT_EQ(whole.u0, 0.5f / 320);
    EXPECT_FLOAT_EQ(whole.v0, 0.5f / 56);
    EXPECT_FLOAT_EQ(whole.u1, 319.5f / 320);
    EXPECT_FLOAT_EQ(whole.v1, 55.5f / 56);
  }
}

}  // namespace
