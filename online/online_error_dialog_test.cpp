#include "online/online_error_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/game_app_fixture.h"
#include "audio/bgm_requests.h"
#include "audio/music_test_files.h"
#include "audio/sound_front_end.h"
#include "online/online_session.h"
#include "platform/files/files.h"
#include "platform/testing/key_presser.h"
#include "ui/kit/message_box.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_test_fixture.h"

namespace ui_testing {

void RecordOpenedPages(std::vector<std::string>* pages);  // faq_page_test.cpp

namespace {

// The dialog's frames as the halt runs them: the dialog, then the window's step with the
// frame's input. Answers what is asked once the window is open: yes or no to the FAQ question,
// confirm to a wait.
struct DialogRun {
  bool quitNotice = false;
  bool finished = false;
  int frames = 0;
};

DialogRun RunDialog(int quitAllowed, int quitAlways, bool faqYes = false) {
  DialogRun run;
  for (; run.frames < 100 && !run.finished; ++run.frames) {
    std::uint32_t pressed = 0;
    if (GetMessageWindowState() == kWindowOpen) {
      if (GetYesNoState() == kYesNoAsking)
        pressed = faqYes || g_MessageWindow->yesNoCursor == 1 ? kMenuConfirm : kMenuRight;
      else if (GetButtonWaitState() == kWaitWaiting)
        pressed = kMenuConfirm;
    }
    ResetPacketList(CurrentPacketList());
    run.finished = RunOnlineErrorDialog(quitAllowed, quitAlways) == 1;
    run.quitNotice |= g_OnlineErrorDialogStep == 2;
    g_InputPressed = pressed;
    UpdateMessageWindow();
  }
  return run;
}

// What the dialog shows for a position and code.
std::string ExpectedText(int position, int value) {
  char text[kOnlineErrorTextBytes];
  std::snprintf(text, sizeof text, g_UiMessages[kOnlineErrorMessageFirst + position], value);
  std::string out = text;
  if (g_OnlineErrorTraits[position].faq) {
    const std::string address =
        std::string("\033W6\033H8") + g_UiMessages[kFaqAddressShownMessage] + "\n\033W0\033H0";
    std::snprintf(text, sizeof text, g_UiMessages[kFaqQuestionMessage], address.c_str());
    out += text;
  }
  return out;
}

class OnlineErrorDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    environment.Set("XDG_CONFIG_HOME", folder / "config");
    session = std::make_unique<OnlineSession>();
    g_OnlineSession = session.get();
    g_OnlineErrorDialogStep = 0;
  }
  void TearDown() override {
    // A dialog a test leaves open must not show in the next test's flow.
    ResetOnlineErrorDialog();
    g_OnlineSession = nullptr;
    UiTest::TearDown();
  }
  void SetError(int kind, int code) {
    session->errorKind = kind;
    session->errorCode = code;
  }

  platform::testing::EnvironmentGuard environment;
  platform::testing::TempFolder folder;
  std::unique_ptr<OnlineSession> session;
};

TEST_F(OnlineErrorDialogTest, MessageBoxDefaultsTo400By164Centred) {
  ShowMessageBox("あいう", 0, 1, 0, 0, 1);
  const MessageWindow& w = *g_MessageWindow;
  EXPECT_EQ(w.width, 400);
  EXPECT_EQ(w.height, 164);
  EXPECT_EQ(w.x, 120);
  EXPECT_EQ(w.y, 142);
  EXPECT_EQ(w.depth, 0xFFFE);
  EXPECT_EQ(w.textX, 40);
  EXPECT_EQ(w.textY, 20);
  EXPECT_EQ(w.textWidth, 320);
  EXPECT_EQ(w.textHeight, 124);
  EXPECT_EQ(w.glyphCount, 3);
  EXPECT_EQ(w.openState, kWindowOpen);
  EXPECT_EQ(w.waitState, kWaitWaiting);
  EXPECT_EQ(w.labelKind, 0);
  EXPECT_EQ(PollMessageBoxButton(), 0);
  g_InputPressed = kMenuConfirm;
  UpdateMessageWindow();
  EXPECT_EQ(PollMessageBoxButton(), 1);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosing);
  EXPECT_EQ(PollMessageBoxButton(), 0);

  // A question: on yes, cancel does not answer; the wait is cleared.
  ShowMessageBox("あ", 1, 1, 500, 200, 0);
  EXPECT_EQ(w.x, 70);
  EXPECT_EQ(w.y, 124);
  EXPECT_EQ(w.openState, kWindowOpening);
  EXPECT_EQ(w.waitState, kWaitNone);
  EXPECT_EQ(w.yesNoState, kYesNoAsking);
  EXPECT_EQ(w.yesNoCursor, 0);
  EXPECT_EQ(w.cancelAnswersNo, 0);
  OpenMessageWindow(1);
  int answer = -1;
  g_InputPressed = kMenuRight;
  UpdateMessageWindow();
  g_InputPressed = kMenuConfirm;
  UpdateMessageWindow();
  EXPECT_EQ(PollMessageBoxYesNo(&answer), 1);
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(IsMessageBoxClosed());
  for (int i = 0; i < 8; ++i) UpdateMessageWindow();
  EXPECT_TRUE(IsMessageBoxClosed());
}

TEST_F(OnlineErrorDialogTest, ErrorsMapToTheirMessages) {
  struct Case {
    int kind, code, position;
  } cases[] = {
      {0, 401, 9},     {0, 403, 10},   {0, 407, 11},  {0, 501, 12},   {0, 503, 13},
      {0, 400, 14},    {0, 404, 15},   {0, 412, 16},  {0, 408, 5},    {0, 500, 17},
      {1, 12002, 5},   {1, 12007, 6},  {1, 12029, 7}, {1, 12030, 8},  {2, 50001, 0},
      {2, 70000, 0},   {2, 80002, 1},  {2, 40003, 2}, {2, 90001, -1}, {2, 10000, -1},
      {2, -50001, -1}, {3, 11001, 18}, {4, -3, 19},   {6, -6, 17},    {8, 0, 17},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapOnlineErrorMessage(c.kind, c.code), c.position) << c.kind << " " << c.code;
}

TEST_F(OnlineErrorDialogTest, DialogFormatsTheCodeAndTheFaqQuestion) {
  struct Case {
    int kind, code, position, value;
    const char* digits;  // as the text shows them
  } cases[] = {
      {0, 408, 5, 408, nullptr},
      {0, 500, 17, 20500, "20500"},
      {4, -3, 19, 3, "00003"},
      {4, 12, 19, 12, "00012"},
      {1, 12345, 8, 12345, "12345"},
      {2, 80002, 1, 80002, "80002"},
      {3, 11001, 18, 11001, "11001"},
      // A download error of a class without a message: the general one, with its number.
      {2, 90001, 0, 90001, "90001"},
  };
  for (const Case& c : cases) {
    SetError(c.kind, c.code);
    ResetPacketList(CurrentPacketList());
    EXPECT_EQ(RunOnlineErrorDialog(0, 0), 0);
    EXPECT_EQ(GetOnlineErrorDialogPosition(), c.position) << c.kind << " " << c.code;
    const std::string text = GetOnlineErrorDialogText();
    EXPECT_EQ(text, ExpectedText(c.position, c.value)) << c.kind << " " << c.code;
    if (c.digits) {
      EXPECT_NE(text.find(c.digits), std::string::npos) << text;
    }
    // A box of width 500, as high as the text needs and at least 160, asking about the FAQ or
    // waiting for confirm.
    const bool faq = g_OnlineErrorTraits[c.position].faq;
    SetTextBox(20, 20, 0, 0, 0, 420, 124);
    const int height = std::max(160, MeasureTextHeight(text.c_str(), 0) + 60);
    EXPECT_EQ(g_MessageWindow->width, 500);
    EXPECT_EQ(g_MessageWindow->height, height);
    EXPECT_EQ(GetYesNoState(), faq ? kYesNoAsking : kYesNoNone);
    EXPECT_EQ(GetButtonWaitState(), faq ? kWaitNone : kWaitWaiting);
    EXPECT_EQ(GetMessageWindowState(), kWindowOpening);
    EXPECT_EQ(g_OnlineErrorDialogStep, 1);
    // The frame draws the message window.
    ASSERT_EQ(AppendedPackets().size(), 1u);
    g_OnlineErrorDialogStep = 0;
    CloseMessageWindow(1);
  }
  // A time-out's text (X12002) has no number field and asks about the FAQ page.
  EXPECT_NE(ExpectedText(5, 0).find(g_UiMessages[kFaqAddressShownMessage]), std::string::npos);
  // Without a session: an error of no known kind.
  g_OnlineSession = nullptr;
  RunOnlineErrorDialog(0, 0);
  EXPECT_EQ(GetOnlineErrorDialogPosition(), 17);
  EXPECT_EQ(std::string(GetOnlineErrorDialogText()), ExpectedText(17, 20000));
  g_OnlineErrorDialogStep = 0;
}

TEST_F(OnlineErrorDialogTest, QuitNoticeFollowsOnlyWhenAllowedAndAsked) {
  struct Case {
    int kind, code, quitAllowed, quitAlways;
    bool notice;
  } cases[] = {
      {0, 401, 1, 0, false},  // position 9 does not quit ...
      {0, 401, 1, 1, true},   // ... unless quit always
      {0, 401, 0, 1, false}, {0, 500, 1, 0, true},    {0, 500, 0, 0, false},
      {0, 408, 0, 0, false}, {2, 80002, 0, 0, false}, {2, 80002, 1, 0, true},
  };
  for (const Case& c : cases) {
    SetError(c.kind, c.code);
    CloseMessageWindow(1);
    const DialogRun run = RunDialog(c.quitAllowed, c.quitAlways);
    EXPECT_TRUE(run.finished) << c.code << " " << c.quitAllowed << c.quitAlways;
    EXPECT_EQ(run.quitNotice, c.notice) << c.code << " " << c.quitAllowed << c.quitAlways;
    EXPECT_EQ(g_OnlineErrorDialogStep, 0);
    EXPECT_EQ(GetOnlineErrorDialogPosition(), -1);
    EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  }
}

TEST_F(OnlineErrorDialogTest, RetryCountStopsAtZero) {
  EXPECT_EQ(GetOnlineRetryCount(), 0);
  DecrementOnlineRetryCount();
  EXPECT_EQ(GetOnlineRetryCount(), 0);
  ArmOnlineRetryCount();
  EXPECT_EQ(GetOnlineRetryCount(), 2);
  for (int i = 0; i < 3; ++i) DecrementOnlineRetryCount();
  EXPECT_EQ(GetOnlineRetryCount(), 0);
}

// With the game's window: the FAQ page, the window's close, and the halt.
class OnlineErrorDialogAppTest : public app_testing::GameAppTest {
 protected:
  void SetUp() override {
    GameAppTest::SetUp();
    Start();
    app->SetFrameLimiterOn(0);
    session = std::make_unique<OnlineSession>();
    g_OnlineSession = session.get();
    g_OnlineErrorDialogStep = 0;
    CloseMessageWindow(1);
    RecordOpenedPages(&pages);
  }
  void TearDown() override {
    RecordOpenedPages(nullptr);
    ResetOnlineErrorDialog();
    g_OnlineSession = nullptr;
    g_InputPressed = 0;
    GameAppTest::TearDown();
  }
  // WM_CLOSE messages waiting for the game window, by wParam.
  std::vector<WPARAM> CloseMessages() {
    std::vector<WPARAM> out;
    MSG msg;
    while (PeekMessage(&msg, app->m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) out.push_back(msg.wParam);
    return out;
  }

  std::unique_ptr<OnlineSession> session;
  std::vector<std::string> pages;
};

TEST_F(OnlineErrorDialogAppTest, FaqYesMinimisesAndOpensThePage) {
  session->errorKind = kErrorHttpStatus;
  session->errorCode = 408;
  DialogRun run = RunDialog(0, 0, false);
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(IsIconic(app->m_hWnd));

  run = RunDialog(0, 0, true);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(pages, std::vector<std::string>{g_UiMessages[kFaqAddressMessage]});
  EXPECT_TRUE(IsIconic(app->m_hWnd));
  EXPECT_TRUE(CloseMessages().empty());
}

TEST_F(OnlineErrorDialogAppTest, QuitNoticeClosesTheWindowWithWParamOne) {
  session->errorKind = kErrorUpdate;
  session->errorCode = 80002;
  const DialogRun run = RunDialog(1, 0);
  EXPECT_TRUE(run.quitNotice);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(CloseMessages(), std::vector<WPARAM>{1});

  // The notice viewer's quit notice: the same ending.
  for (int frame = 0; frame < 20 && GetMessageWindowState() != kWindowClosing; ++frame) {
    g_InputPressed = GetMessageWindowState() == kWindowOpen ? kMenuConfirm : 0;
    ResetPacketList(CurrentPacketList());
    RunQuitNotice();
  }
  EXPECT_EQ(g_MessageWindow->glyphCount, static_cast<int>(std::strlen(g_UiMessages[550]) / 2));
  EXPECT_EQ(g_MessageWindow->x, 70);
  EXPECT_EQ(CloseMessages(), std::vector<WPARAM>{1});
}

TEST_F(OnlineErrorDialogAppTest, HaltEndsThroughTheQuitNotice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  session->errorKind = kErrorHttpStatus;
  session->errorCode = 401;  // a position that does not quit by itself
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "ended: step 3, position 9, %d glyphs, music playing before 1 after 0",
                static_cast<int>(std::strlen(g_UiMessages[kQuitNoticeMessage]) / 2));
  EXPECT_EXIT(
      {
        // The quit notice closes the window, whose end ends the process.
        static int playingBefore;
        g_EndProcess = [](int code) {
          std::fprintf(stderr,
                       "ended: step %d, position %d, %d glyphs, music playing before %d after %d\n",
                       g_OnlineErrorDialogStep, GetOnlineErrorDialogPosition(),
                       g_MessageWindow->glyphCount, playingBefore, GetBgmStreamStatus() & 1);
          std::_Exit(code);
        };
        // An endless track plays until the halt stops the music.
        const auto ogg = music_test::EncodeTone(1, 22050, 22050 * 4, 0.1f);
        std::filesystem::create_directories(folder / "media/bgm/wbs4");
        music_test::WriteFileBytes(folder / "media/bgm/wbs4/BG03_4ch.wbs",
                                   music_test::Container(ogg, 1000));
        // Music is opened relative to the working folder.
        SetCurrentDirectory(folder.path().c_str());
        RequestBgmTrack(3, -1);
        UpdateSoundFrame(0);
        playingBefore = GetBgmStreamStatus() & 1;
        // Enter, the menus' confirm, pressed again and again.
        platform::testing::KeepPressingKey(DIK_RETURN);
        ClearStandIns();
        RunOnlineErrorHalt();
      },
      ::testing::ExitedWithCode(0), expected);
}

}  // namespace
}  // namespace ui_testing
