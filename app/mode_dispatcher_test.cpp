// The mode dispatcher and the end of frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/game_app_fixture.h"
#include "audio/movie_background.h"
#include "audio/sound_driver.h"
#include "audio/sound_front_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/game_modes.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/input_devices.h"
#include "core/testing/screen_harness.h"
#include "online/online_session.h"
#include "online/testing/recording_client.h"
#include "platform/testing/key_presser.h"
#include "ui/kit/message_window.h"

namespace app_testing {
namespace {

TEST_F(GameAppTest, DispatcherRunsTheOpeningThenTheTitleAndEveryDemoHandsBackToIt) {
  Start();
  app->SetFrameLimiterOn(0);
  // Neither logo is installed and there is no disc: each puts up the disc prompt, which waits
  // until the player skips it with Enter.
  ResetMessageWindow();
  {
    screen_testing::ScreenHarness harness(app.get());
    harness.SetFrameBudget(30);
    harness.TapKey(1, DIK_RETURN);
    harness.TapKey(5, DIK_RETURN);
    ASSERT_EQ(harness.Run([this] { return static_cast<int>(app->MainStep()); }), S_OK);
    // Each prompt closes on the frame after the one whose input held Enter.
    EXPECT_EQ(harness.Frames(), 6);
  }
  EXPECT_EQ(g_MessageWindow->x, 130);
  EXPECT_EQ(g_MessageWindow->waitState, kWaitPressed);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  EXPECT_EQ(GetMovieBackground()->open, 0u);
  EXPECT_EQ(peer().openingSkippable(), 1);
  EXPECT_EQ(peer().currentMode(), 3);
  // The title's idle rotation sends the attract demo; each demo hands back to the title. The
  // demos' battles are taken before they start.
  ResetGameModes();
  {
    runner_testing::RecordedRunnerCalls taken;
    for (int i = 0; i < 3; ++i) {
      peer().currentMode() = 1;
      app->MainStep();
      EXPECT_EQ(peer().currentMode(), 3);
    }
    EXPECT_EQ(taken.log().Count("BeginBattleSession 1"), 3);
  }
  EXPECT_EQ(GetDemoBattleCounter(), 0);  // three demos: each officer once
  ResetGameModes();
  EXPECT_EQ(peer().previousMode(), 1);
  EXPECT_EQ(peer().demoSlot(), 0u);  // three demos: back to slot 0
  EXPECT_EQ(peer().attractCycle(), 0);
  // Without media the demo's stage cannot be set up: the demo did not end by its timeout.
  peer().currentMode() = 1;
  app->MainStep();
  EXPECT_EQ(peer().runnerResult(), 1);
  EXPECT_EQ(peer().currentMode(), 3);

  // An unknown mode runs nothing and the title follows.
  peer().currentMode() = 14;
  ClearStandIns();
  app->MainStep();
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(peer().previousMode(), 0);
  EXPECT_EQ(peer().currentMode(), 3);
}

// The title on the screen harness: left alone it times out (3); a logged-in player who presses
// a key and then confirms the menu's first item (versus, after the versus mode) chooses 6.
TEST_F(GameAppTest, TitleChoosesItsSuccessor) {
  std::filesystem::create_directories(folder / "data");  // room for the save file
  Start();
  OnlineSession session;
  session.loginStep = 5;
  g_OnlineSession = &session;
  g_OnlineSessionStarted = 1;
  screen_testing::ScreenHarness harness(app.get());
  harness.KeepDrawRecords(false);
  struct Case {
    bool choose;
    int cycle, returnToTitle, next, result, flagAfter;
  } cases[] = {
      {false, 1, 0, 1, 1, 0},  // idle title: the attract cycle's entry
      {false, 2, 0, 2, 1, 0},
      {false, 1, 1, 3, 7, 0},  // online return to the title: title again, result kept, flag cleared
      {true, 1, 0, 6, 1, 0},   // a chosen mode
      {true, 1, 1, 6, 1, 1},
  };
  for (const Case& c : cases) {
    harness.ClearScript();
    if (c.choose) {
      harness.TapKey(16, DIK_RETURN);              // after the title's fade in
      harness.Press(16 + 52 + 85, INPUT_CONFIRM);  // the pictures' way out, the wheel's spin
    }
    peer().currentMode() = 3;
    peer().previousMode() = 6;
    peer().attractCycle() = c.cycle;
    peer().runnerResult() = 7;
    g_OnlineReturnToTitle = c.returnToTitle;
    harness.Run([this] {
      app->MainStep();
      return 0;
    });
    EXPECT_EQ(peer().currentMode(), c.next) << c.choose << " " << c.returnToTitle;
    EXPECT_EQ(peer().runnerResult(), c.result);
    EXPECT_EQ(g_OnlineReturnToTitle, c.flagAfter);
  }
  g_OnlineSessionStarted = 0;
  g_OnlineSession = nullptr;
  // A story mode that ends the game goes back to the opening movie: a loaded story whose
  // campaign was completed, its screens taken.
  peer().currentMode() = 11;
  peer().attractCycle() = 3;
  {
    runner_testing::RecordedRunnerCalls taken;
    taken.log().answers["RunCampaignChapters"] = {1};
    app->MainStep();
  }
  EXPECT_EQ(peer().currentMode(), 0);
  EXPECT_EQ(peer().attractCycle(), 0);
  EXPECT_EQ(peer().openingSkippable(), 0);
}

TEST_F(GameAppTest, FlipFrameDrawsTheFinishedListPresentsAndLeavesTheDefaultState) {
  Start();
  const std::uint32_t written = app->GetFrameParity();
  const std::uint32_t chains = GetGsExecutorView().chains;
  const UINT presents = state->PresentCount();
  app->m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  app->m_pd3dDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  app->m_pd3dDevice->SetRenderTarget(0, peer().screenCopySurface());
  PlaySystemSound(0);
  ASSERT_GT(g_SoundDriver.RingUsed(), 0u);
  EXPECT_EQ(Frame(), written ^ 1);
  // The label block made the finished list non-empty, so it was executed: its ref and the
  // end tag. The sound was pumped.
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(GetGsExecutorView().chains, chains + 1);
  EXPECT_EQ(GetGsExecutorView().tagsWalked, 2u);
  EXPECT_EQ(g_SoundDriver.RingUsed(), 0u);
  EXPECT_EQ(state->PresentCount(), presents + 1);
  const auto& s = state->State();
  EXPECT_EQ(s.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(s.renderStates[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_LESSEQUAL));
  IDirect3DSurface9* target = nullptr;
  app->m_pd3dDevice->GetRenderTarget(0, &target);
  EXPECT_EQ(target, app->m_pBackBuffer);
  target->Release();
  // The new list holds nothing yet; the parity held by the battle keeps the list.
  EXPECT_EQ(CurrentPacketList(), &g_PacketLists[written ^ 1]);
  g_ValdoFreezeFrame = 1;
  EXPECT_EQ(Frame(), written ^ 1);
  g_ValdoFreezeFrame = 0;
}

TEST_F(GameAppTest, EscInsideABattleRaisesTheCloseQuestion) {
  Start();
  app->m_bWindowed = true;
  answer = IDNO;
  platform::dinput::headless::Key(DIK_ESCAPE, true);
  Frame();
  EXPECT_TRUE(boxes.empty());  // outside a battle: nothing
  platform::dinput::headless::Key(DIK_ESCAPE, false);
  Frame();
  SetBattleLoopActive(true);
  platform::dinput::headless::Key(DIK_ESCAPE, true);
  Frame();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ｗｉｎｄｏｗｓに戻りますか？");
  EXPECT_EQ(boxes[0].type, MB_YESNO);
  EXPECT_FALSE(app->m_bClosing);
  EXPECT_EQ(GetBattleTickTimer().tickPaused, 0);
}

// The battle reads input between two ticks of a frame as well as at the frame's end. An Esc
// that an in-between read took raised nothing: its tick only asked for the pause, and the next
// Esc, on the pause screen, ended the game.
TEST_F(GameAppTest, EscTakenByTheBattlesReadBetweenTicksRaisesTheCloseQuestion) {
  Start();
  app->m_bWindowed = true;
  answer = IDNO;
  namespace hl = platform::dinput::headless;
  struct Case {
    const char* name;
    bool battle;        // the battle loop runs
    bool releasedSoon;  // let go before the frame's end
    size_t questions;
  } cases[] = {
      {"tapped between two ticks", true, true, 1},
      {"held past the frame's end", true, false, 1},
      {"outside a battle", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    SetBattleLoopActive(c.battle);
    hl::Key(DIK_ESCAPE, true);
    UpdateInput();  // the loop's read before its second tick
    if (c.releasedSoon) hl::Key(DIK_ESCAPE, false);
    Frame();
    EXPECT_EQ(boxes.size(), c.questions);
    hl::Key(DIK_ESCAPE, false);
    Frame();
  }
  // A press counts for the frame that read it: an Esc read before the battle runs asks nothing
  // once it does.
  boxes.clear();
  SetBattleLoopActive(false);
  hl::Key(DIK_ESCAPE, true);
  Frame();
  hl::Key(DIK_ESCAPE, false);
  SetBattleLoopActive(true);
  UpdateInput();
  Frame();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(app->m_bClosing);
}

TEST_F(GameAppTest, LimiterOffCountsStatsAndTheLimiterWaitEnds) {
  Start();
  // A stopped clock never gives a tick; the frame still ends.
  const UINT presents = state->PresentCount();
  FlipFrame(app.get());
  EXPECT_EQ(state->PresentCount(), presents + 1);
  EXPECT_EQ(peer().limiterTimer().ticks, 0);
  app->SetFrameLimiterOn(0);
  FlipFrame(app.get());
  EXPECT_EQ(peer().limiterOffThisFrame(), 1);
  EXPECT_EQ(peer().statFrames(), 1u);
  EXPECT_EQ(std::string(app->m_strStatus), "Ｅｓｃ：　終了");
}

// A started session whose client sends nothing.
class OnlineFrameTest : public GameAppTest {
 protected:
  void SetUp() override {
    GameAppTest::SetUp();
    Start();
    SetOnlineClientFactory(&online_testing::MakeRecordingClient);
    ASSERT_TRUE(StartOnlineSession(app->m_hWnd));
    session = g_OnlineSession;
    client = online_testing::g_recordingClient;
  }
  void TearDown() override {
    StopOnlineSession();
    SetOnlineClientFactory(nullptr);
    g_OnlineHaltEntered = 0;
    GameAppTest::TearDown();
  }

  OnlineSession* session = nullptr;
  online_testing::RecordingClient* client = nullptr;
};

TEST_F(OnlineFrameTest, KeepAliveRunsFromStepTwoAndALostConnectionBelowStepFiveIsNoHalt) {
  struct Case {
    int step, lost, enabled, haltEntered;
    int lostAfter, enabledAfter, ticks;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {1, 1, 1, 0, 0, 0, 0},  // back below step 2: disabled, which clears the loss
      {2, 0, 0, 0, 0, 1, 1},  // enabled once, then ticked
      {2, 1, 1, 0, 1, 1, 1},  // enabled already: not again, so the loss stays
      {4, 1, 1, 0, 1, 1, 1},  // lost, but not logged in: no halt
      {5, 0, 1, 0, 0, 1, 1},
      {5, 1, 1, 1, 1, 1, 0},  // the halt was entered already: neither again nor keep-alive
  };
  for (const Case& c : cases) {
    session->loginStep = c.step;
    session->connectionLost = c.lost;
    session->keepAliveEnabled = static_cast<std::uint8_t>(c.enabled);
    g_OnlineHaltEntered = static_cast<std::uint8_t>(c.haltEntered);
    client->keepAliveTicks = 0;
    ClearStandIns();
    Frame();
    EXPECT_EQ(session->connectionLost, c.lostAfter) << c.step << " " << c.lost;
    EXPECT_EQ(session->keepAliveEnabled, c.enabledAfter) << c.step << " " << c.lost;
    EXPECT_EQ(client->keepAliveTicks, c.ticks) << c.step << " " << c.lost;
    EXPECT_EQ(g_OnlineHaltEntered, c.haltEntered);
    EXPECT_TRUE(std::find(StandInCalls().begin(), StandInCalls().end(), "RunOnlineErrorHalt") ==
                StandInCalls().end());
  }
}

// What the halt left behind, printed when the process ends inside it.
void PrintHaltRecord() {
  std::fprintf(stderr, "entered=%d battle=%d calls:", g_OnlineHaltEntered, IsBattleLoopActive());
  for (const std::string& call : StandInCalls()) std::fprintf(stderr, " %s", call.c_str());
  std::fprintf(stderr, ".\n");
}

TEST_F(OnlineFrameTest, ALostConnectionWhenLoggedInEntersTheHaltOnceAndForGood) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  session->loginStep = 5;
  session->keepAliveEnabled = 1;
  session->connectionLost = 1;
  session->errorKind = kErrorHttpStatus;
  session->errorCode = 401;  // no FAQ question: the error, then the quit notice
  SetBattleLoopActive(true);
  EXPECT_EXIT(
      {
        // The halt's quit notice closes the window, whose end ends the process.
        g_EndProcess = [](int code) {
          PrintHaltRecord();
          std::_Exit(code);
        };
        // Enter, the menus' confirm, pressed again and again: it answers the error, then the
        // quit notice.
        platform::testing::KeepPressingKey(DIK_RETURN);
        ClearStandIns();
        Frame();
      },
      // The halt's own steps, the music stop among them, are the UI kit's tests.
      ::testing::ExitedWithCode(0), "entered=1 battle=0 calls:");
}

}  // namespace
}  // namespace app_testing
