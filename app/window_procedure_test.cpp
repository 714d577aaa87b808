// The window procedure: typed characters, the close question, focus, size and the online
// session's messages.
#include <gtest/gtest.h>

#include "app/game_app_fixture.h"
#include "audio/bgm_requests.h"
#include "audio/full_screen_movie.h"
#include "audio/music_stream_player.h"
#include "battle/flow/runner/battle_loop.h"
#include "core/input_devices.h"
#include "online/online_session.h"
#include "online/testing/recording_client.h"

namespace app_testing {
namespace {

TEST_F(GameAppTest, TypedCharactersAreFilteredAndMapped) {
  Start();
  struct Case {
    WPARAM code;
    std::int32_t stored;  // 0: nothing typed (filtered out, or mapped to no character)
  } cases[] = {{65, 65},   {126, 126}, {233, 174}, {156, 0}, {140, 186}, {161, 210},
               {191, 209}, {255, 0},   {127, 0},   {31, 0},  {160, 0},   {190, 0}};
  for (const Case& c : cases) {
    ClearTypedCharacters();
    SendMessage(app->m_hWnd, WM_CHAR, c.code, 0);
    UpdateInput();
    EXPECT_EQ(g_LastTypedChar, c.stored) << c.code;
  }
  // Characters typed between two frames come one a frame, in order; one that maps to nothing
  // takes no place.
  ClearTypedCharacters();
  for (WPARAM code : {65, 156, 66, 67}) SendMessage(app->m_hWnd, WM_CHAR, code, 0);
  std::string taken;
  for (int frame = 0; frame < 5; ++frame) {
    FlipFrame(app.get());
    if (g_LastTypedChar) taken += static_cast<char>(g_LastTypedChar);
  }
  EXPECT_EQ(taken, "ABC");
  EXPECT_EQ(GameApp::MapTypedCharacter(252), 166);
  EXPECT_EQ(GameApp::MapTypedCharacter(32), 32);
  EXPECT_EQ(GameApp::MapTypedCharacter(300), 0);
}

TEST_F(GameAppTest, CloseQuestionNoKeepsRunningYesCloses) {
  Start();
  app->m_bWindowed = true;
  answer = IDNO;
  PauseBattleTickTimer(false);
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ｗｉｎｄｏｗｓに戻りますか？");
  EXPECT_NE(app->m_hWnd, nullptr);
  EXPECT_FALSE(app->m_bClosing);
  EXPECT_EQ(GetBattleTickTimer().tickPaused, 0);

  // Yes: the exit picture shows for its second and the window goes.
  WritePicture(folder / "media/data/etc/high/vemologo.png");
  answer = IDYES;
  const UINT presents = state->PresentCount();
  state->AddRef();  // kept past the window's destruction to count the exit paint
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_GT(state->PresentCount(), presents);
  EXPECT_EQ(state->Release(), 0u);
  EXPECT_EQ(peer().exiting(), 1u);
  EXPECT_EQ(app->m_hWnd, nullptr);
  EXPECT_EQ(g_endedWith, 0);
  EXPECT_EQ(app->Run(), 0);
}

TEST_F(GameAppTest, SecondCloseIsIgnoredAndFullScreenAsksNothing) {
  Start();
  app->m_bClosing = true;
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_NE(app->m_hWnd, nullptr);
  app->m_bClosing = false;
  peer().loadingScreenActive() = 1;  // closing during start-up skips the exit picture and its wait
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(app->m_hWnd, nullptr);
}

TEST_F(GameAppTest, FocusSizeAndOnlineMessages) {
  Start();
  HWND w = app->m_hWnd;
  // The music is muted while the window has no focus, at once.
  RequestBgmVolume(8000);
  ProcessBgmRequests(0);
  const LONG playing = g_BgmStream.Volume();
  ASSERT_GT(playing, DSBVOLUME_MIN);
  SendMessage(w, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(g_BgmStream.Volume(), DSBVOLUME_MIN);
  EXPECT_EQ(GetMovieMute(), 1);
  SendMessage(w, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(g_BgmStream.Volume(), playing);
  EXPECT_EQ(GetMovieMute(), 0);
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(peer().focusLost(), 1);
  EXPECT_EQ(peer().focusRegained(), 1);
  Frame();
  EXPECT_EQ(peer().focusLost(), 0);
  EXPECT_EQ(peer().focusRegained(), 0);

  SendMessage(w, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_EQ(GetBattleTickTimer().tickPaused, 1);
  EXPECT_TRUE(app->m_bMinimized);
  SendMessage(w, WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_EQ(GetBattleTickTimer().tickPaused, 0);
  EXPECT_FALSE(app->m_bMinimized);

  // The session's messages go to it first once it runs; the rest stay the game's.
  SetOnlineClientFactory(&online_testing::MakeRecordingClient);
  ASSERT_TRUE(StartOnlineSession(w));
  OnlineSession* session = g_OnlineSession;
  session->loginStep = 1;
  session->requestKind = kRequestKeyExchange;
  session->requestState = kRequestBusy;
  EXPECT_EQ(SendMessage(w, kMsgKeyExchanged, 200, 0), 0);
  EXPECT_EQ(session->loginStep, 2);
  EXPECT_EQ(session->requestState, kRequestOk);
  ClearTypedCharacters();
  SendMessage(w, WM_CHAR, 65, 0);
  UpdateInput();
  EXPECT_EQ(g_LastTypedChar, 65);
  SendMessage(w, 0xB003, 0, 0);  // nobody posts it: not the session's
  EXPECT_EQ(session->requestState, kRequestOk);
  ASSERT_TRUE(StopOnlineSession());
  SetOnlineClientFactory(nullptr);
  SendMessage(w, kMsgKeyExchanged, 200, 0);  // stopped: the game's again, and harmless
}

}  // namespace
}  // namespace app_testing
