#include "online/online_flow.h"

#include <cstdio>
#include <cstring>

#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/mode_trace.h"
#include "online/online_error_dialog.h"
#include "online/online_frame.h"
#include "online/online_screens.h"
#include "online/online_session.h"
#include "save/save_file.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_box.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"
#include "ui/main_menu.h"
#include "ui/save_task.h"
#include "ui/title_screen.h"

namespace {

constexpr int kQuitQuestion = 24;  // of the save messages
constexpr int kSoundCancel = 4, kSoundLoggedIn = 5;
// The way in's steps, in order, as the mode trace names them.
constexpr const char* kStepNames[5] = {"update", "notices", "login", "messages", "accounts"};

// The composed window text; room for the longest message pair with its percent.
char g_text[256];

const char* Ui(int n) { return g_UiMessages[n]; }

void Frame() { FinishOnlineFrame(-1, nullptr); }

void FramesUntilMessageBoxClosed() {
  while (!IsMessageBoxClosed()) Frame();
}

HWND GameWindow() { return AppWindow(); }

// The wait window with its "ゲーム終了" button, opened at once as the game's other "接続中"
// boxes are: a connection that ends within the opening's frames would show a box without words.
void ShowConnectWaitWindow(const char* text) {
  ShowMessageBox(text, 0, 0, 0, 0, 1);
  StartButtonWait(0, 1);
}

// The window's button asks whether to go back to the desktop; the wait goes on either way.
void CheckConnectQuitRequest() {
  if (GetMessageWindowState() != kWindowOpen || GetButtonWaitState() != kWaitPressed) return;
  if (AskOnlineQuestion(g_SaveMessages[kQuitQuestion])) CloseGameWindow();
  ShowConnectWaitWindow(Ui(kMsgNegotiating));
}

// Begins (a refusal is an error), then polls once per frame while busy; the poller's answer.
template <class Begin, class Poll>
int WaitStep(const char* text, Begin begin, Poll poll) {
  SetMessageBoxText(text);
  if (begin() != 0) return kRequestError;
  for (;;) {
    const int r = poll();
    if (r != kRequestBusy) return r;
    CheckConnectQuitRequest();
    Frame();
  }
}

int GiveUp() {
  StopOnlineSession();
  g_OnlineReturnToTitle = 1;
  return 3;
}

void ComposeProgressText(int updateKind, int percent) {
  if (updateKind == kRequiredUpdate)
    std::snprintf(g_text, sizeof g_text, "%s\n", Ui(kMsgUpdateRequired));
  else
    g_text[0] = 0;
  const std::size_t used = std::strlen(g_text);
  std::snprintf(g_text + used, sizeof g_text - used, Ui(kMsgUpdatePercent),
                static_cast<long>(percent));
}

int WaitUpdateFinished(OnlineSession* session) {
  std::snprintf(g_text, sizeof g_text, "%s\n%s", Ui(kMsgUpdateDownloaded), Ui(kMsgUpdating));
  ShowMessageBox(g_text, 0, 0, 0, 0, 0);
  std::uint8_t finished = 0, restart = 0;
  for (;;) {
    if (session->PollUpdateResult(&finished, &restart) == 1) {
      RunOnlineErrorLoop();
      return kUpdateRunFailed;
    }
    if (finished) break;
    Frame();
  }
  if (restart) {
    // The started program carries on; the game closes without a last window.
    CloseGameWindow();
    CloseMessageBox();
    return kUpdateRunRestart;
  }
  ShowMessageBox(Ui(kMsgUpdateDone), 0, 1, 0, 0, 0);
  while (!PollMessageBoxButton()) Frame();
  FramesUntilMessageBoxClosed();
  return kUpdateRunFinished;
}

}  // namespace

void RunOnlineErrorLoop() {
  while (!RunOnlineErrorDialog(1, 0)) FinishOnlineFrame(-1, nullptr, true);
}

bool AskOnlineQuestion(const char* text) {
  ShowMessageBox(text, 1, 0, 0, 0, 0);
  int answer = 0;
  while (!PollMessageBoxYesNo(&answer)) Frame();
  FramesUntilMessageBoxClosed();
  return answer == 1;
}

int ConnectOnlineService() {
  ShowConnectWaitWindow("");
  if (g_OnlineSessionStarted) StopOnlineSession();
  StartOnlineSession(GameWindow());
  OnlineSession* session = GetOnlineSession();
  bool retry = false;
  for (;;) {
    if (!session) break;
    int r = WaitStep(
        Ui(kMsgConnecting), [&] { return retry ? 0 : session->BeginConnect(); },
        [&] { return session->PollConnect(); });
    if (r != kRequestOk) break;
    r = WaitStep(
        Ui(kMsgNegotiating), [&] { return session->BeginKeyExchange(); },
        [&] { return session->PollKeyExchange(); });
    if (r == kRequestError && session->hostSwitchPending) {
      // The session resolves the next server already.
      retry = true;
      continue;
    }
    if (r != kRequestOk) break;
    r = WaitStep(
        Ui(kMsgNegotiating), [&] { return session->BeginNegotiate(); },
        [&] { return session->PollNegotiate(); });
    if (r != kRequestOk) break;
    CloseMessageBox();
    FramesUntilMessageBoxClosed();
    TraceMode("online: connected\n");
    return 1;
  }
  TraceMode("online: connecting failed\n");
  RunOnlineErrorLoop();
  return 0;
}

int RunUpdateProgress(int updateKind) {
  OnlineSession* session = GetOnlineSession();
  if (!session) return kUpdateRunFailed;
  int percent = 0;
  ComposeProgressText(updateKind, percent);
  ShowMessageBox(g_text, 0, 0, 0, 0, 0);
  StartButtonWait(0, 2);
  if (session->BeginUpdateScript() != 0) {
    RunOnlineErrorLoop();
    return kUpdateRunFailed;
  }
  for (;;) {
    if (session->PollUpdateProgress(&percent) == 1) {
      RunOnlineErrorLoop();
      return kUpdateRunFailed;
    }
    // A script that ended without reaching 100 percent (nothing to download, no size, an
    // error) ends the progress too.
    if (percent >= 100 || session->updateFinished) break;
    ComposeProgressText(updateKind, percent);
    SetMessageBoxText(g_text);
    if (GetMessageWindowState() == kWindowOpen && GetButtonWaitState() == kWaitPressed) {
      PlaySystemSound(kSoundCancel);
      if (session->CancelUpdateScript() != 0) {
        RunOnlineErrorLoop();
        return kUpdateRunFailed;
      }
      int r;
      while ((r = session->PollUpdateCancel()) == kRequestBusy) Frame();
      if (r == kRequestOk) {
        CloseMessageBox();
        return kUpdateRunCancelled;
      }
      RunOnlineErrorLoop();
      return kUpdateRunFailed;
    }
    Frame();
  }
  return WaitUpdateFinished(session);
}

int RunOnlineUpdateFlow() {
  g_text[0] = 0;
  OnlineSession* session = GetOnlineSession();
  const int kind = session ? session->updateKind : kNoUpdate;
  ResetHelpBar();
  if (kind == kNoUpdate) return 1;
  if (kind == kOptionalUpdate && !AskOnlineQuestion(Ui(kMsgAskOptionalUpdate))) return 1;
  const bool required = kind == kRequiredUpdate;
  for (;;) {
    const int r = RunUpdateProgress(kind);
    if (r == kUpdateRunFinished) return 1;
    if (r == kUpdateRunRestart) return 0;
    const int question = r == kUpdateRunCancelled
                             ? (required ? kMsgRetryCancelledRequired : kMsgRetryCancelledOptional)
                             : (required ? kMsgRetryFailedRequired : kMsgRetryFailedOptional);
    if (!AskOnlineQuestion(Ui(question))) break;
  }
  if (!required) return 1;
  CloseGameWindow();
  return 0;
}

int RunOnlineFlow(int menuArgument) {
  g_OnlineReturnToTitle = 0;
  CloseOnlineFrame();
  if (!ConnectOnlineService()) return GiveUp();
  CloseOnlineFrame();
  OnlineSession* session = GetOnlineSession();
  for (int step = 0; step < 5;) {
    TraceMode("online: %s\n", kStepNames[step]);
    int r = 1;
    switch (step) {
      case 0:
        r = RunOnlineUpdateFlow();
        break;
      case 1:
        if (session->HasNoticeList()) r = RunNoticeViewer(0);
        break;
      case 2:
        r = RunMemberLoginScreen();
        break;
      case 3:
        if (session->HasMessageList()) r = RunNoticeViewer(1);
        break;
      default:
        r = RunAccountListScreen();
        if (r == 1) {
          LockSaveFile(0);
          RunSaveDataCheckAtStart();
          LockSaveFile(1);
          PlaySystemSound(kSoundLoggedIn);
        }
        break;
    }
    if (r == 0) {
      TraceMode("online: back to the title\n");
      return GiveUp();
    }
    if (r == 1) ++step;
  }
  return RunMainMenu(menuArgument);
}

namespace {

constexpr int kLoggedInStep = 5;  // the session's login step once a member is in

// The title asks whether a member is logged in and runs the flow for one who is not.
[[maybe_unused]] const bool g_titleOnlineHooksSet = [] {
  TitleOnlineHooks hooks;
  hooks.loggedIn = [] {
    const OnlineSession* session = GetOnlineSession();
    return g_OnlineSessionStarted && session && session->loginStep == kLoggedInStep;
  };
  hooks.runEntryFlow = RunOnlineFlow;
  SetTitleOnlineHooks(hooks);
  return true;
}();

}  // namespace
