/*
 * Shows the online session's last error in the shared message box and steps it to its end, one
 * call per frame. The error's kind and code become a position from 0 to 19, which picks the
 * message text and the traits that decide on a number, a FAQ question and a quit notice. The
 * dialog's progress lives in file-level variables, so only one dialog can run at a time, and its
 * caller must also step the message window or it never reaches closed. A separate quit notice and
 * the endless halt loop share the same window.
 */
#include "online/online_error_dialog.h"

#include <cstdio>
#include <cstring>

#include "audio/bgm_requests.h"
#include "core/app_view.h"
#include "online/faq_page.h"
#include "online/online_session.h"
#include "platform/base/messages.h"
#include "platform/window/window.h"
#include "ui/kit/message_box.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"

// number, quit, FAQ
const OnlineErrorTraits g_OnlineErrorTraits[kOnlineErrorPositions] = {
    {1, 1, 1}, {1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1},
    {0, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1},
    {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};

int g_OnlineErrorDialogStep = 0;

namespace {

constexpr int kGeneralHttpError = 17, kFailedCommand = 19, kDownloadError = 0;
constexpr int kDialogWidth = 500;

char g_text[kOnlineErrorTextBytes];
int g_position = -1;
int g_answer = 0;
int g_faq = 0;
int g_retryCount = 0;
bool g_quitNoticeShown = false;

HWND GameWindow() { return AppWindow(); }

// An index out of range or a null entry gives an empty string, so the result can go straight to
// formatting and measuring.
const char* Message(int index) {
  const char* text = index >= 0 && index < kUiMessageCount ? g_UiMessages[index] : nullptr;
  return text ? text : "";
}

// The height of a box of width 500 for the text: its lines in a 420-wide area, plus 60, at
// least 160.
int BoxHeightFor(const char* text) {
  // The measurement depends on this text box, so it is set first. A text 80 high gives 140, raised
  // to 160; one 130 high gives 190.
  SetTextBox(20, 20, 0, 0, 0, 420, 124);
  const int height = MeasureTextHeight(text, 0) + 60;
  return height < 160 ? 160 : height;
}

void CloseGameWindow() {
  // The message is only queued, so the caller carries on and can still finish its own closing
  // steps.
  if (HWND window = GameWindow()) PostMessage(window, WM_CLOSE, 1, 0);
}

// The message of the position into the buffer, with the code where it has a number, and the
// FAQ question when it asks one.
void FormatErrorText(int position, int code) {
  // The position indexes the table unchecked: it must be 0 to 19, so a -1 from the mapping has to
  // be replaced beforehand.
  const OnlineErrorTraits& traits = g_OnlineErrorTraits[position];
  const char* message = Message(kOnlineErrorMessageFirst + position);
  if (traits.number) {
    int value = code;
    // HTTP status 500 is shown as 20500, while a failed command's -3 is shown as 3.
    if (position == kGeneralHttpError) value = code + 20000;
    if (position == kFailedCommand && code < 0) value = -code;
    std::snprintf(g_text, sizeof g_text, message, value);
  } else {
    std::snprintf(g_text, sizeof g_text, "%s", message);
  }
  if (!traits.faq) return;
  // The address in 12 x 16 glyphs, then the sizes back to 20.
  char address[256];
  std::snprintf(address, sizeof address, "\033W6\033H8%s\n\033W0\033H0",
                Message(kFaqAddressShownMessage));
  char question[kOnlineErrorTextBytes];
  std::snprintf(question, sizeof question, Message(kFaqQuestionMessage), address);
  // The question goes after the message in the space left; a text too long for the buffer is cut,
  // still terminated.
  const std::size_t used = std::strlen(g_text);
  std::snprintf(g_text + used, sizeof g_text - used, "%s", question);
}

}  // namespace

int MapOnlineErrorMessage(int kind, int code) {
  switch (kind) {
    case 0:
      switch (code) {
        case 401:
          return 9;
        case 403:
          return 10;
        case 407:
          return 11;
        case 501:
          return 12;
        case 503:
          return 13;
        case 400:
          return 14;
        case 404:
          return 15;
        case 412:
          return 16;
        case 408:
          // A time-out has one message, whether it comes as HTTP status 408 or as code 12002 of
          // kind 1.
          return 5;
        default:
          return kGeneralHttpError;
      }
    case 1:
      switch (code) {
        case 12002:
          return 5;
        case 12007:
          return 6;
        case 12029:
          return 7;
        default:
          return 8;
      }
    case 2:
      // The division drops the last four digits: 80002 gives 8. A negative code such as -50001
      // gives -5 and falls to the default.
      switch (code / 10000) {
        case 5:
        case 7:
          return 0;
        case 8:
          return 1;
        case 4:
          return 2;
        default:
          return -1;
      }
    case 3:
      return 18;
    case 4:
      return kFailedCommand;
    default:
      return kGeneralHttpError;
  }
}

int RunOnlineErrorDialog(int quitAllowed, int quitAlways) {
  switch (g_OnlineErrorDialogStep) {
    case 0: {
      const OnlineSession* session = GetOnlineSession();
      const int code = session ? session->GetLastError() : 0;
      // Without a session the text is that of position 17 with the number 20000.
      const int kind = session ? session->errorKind : kErrorNone;
      // A download or update error of a class without a message of its own shows the general
      // download error with its number, rather than no text at all.
      int position = MapOnlineErrorMessage(kind, code);
      if (position < 0) position = kDownloadError;
      FormatErrorText(position, code);
      g_faq = g_OnlineErrorTraits[position].faq;
      // The box gets either the yes/no question or the wait for a button, and step 1 polls the
      // matching one.
      ShowMessageBox(g_text, g_faq, !g_faq, kDialogWidth, BoxHeightFor(g_text), 0);
      g_position = position;
      g_answer = 0;
      g_OnlineErrorDialogStep = 1;
      break;
    }
    case 1: {
      bool answered;
      if (g_faq) {
        answered = PollMessageBoxYesNo(&g_answer) != 0;
        if (answered && g_answer) {
          if (HWND window = GameWindow()) ShowWindow(window, SW_MINIMIZE);
          OpenFaqPage(Message(kFaqAddressMessage));
        }
      } else {
        answered = PollMessageBoxButton() != 0;
      }
      if (!answered) break;
      // quitAlways overrides only the position's own trait, never quitAllowed. For HTTP 401
      // (position 9, no quit), arguments 1, 0 skip the notice, 1, 1 show it and 0, 1 skip it.
      if (quitAllowed && (g_OnlineErrorTraits[g_position].quit || quitAlways)) {
        const char* notice = Message(kQuitNoticeMessage);
        ShowMessageBox(notice, 0, 1, kDialogWidth, BoxHeightFor(notice), 0);
        g_OnlineErrorDialogStep = 2;
      } else {
        g_OnlineErrorDialogStep = 3;
      }
      break;
    }
    case 2:
      if (PollMessageBoxButton()) {
        CloseGameWindow();
        g_OnlineErrorDialogStep = 3;
      }
      break;
    default:
      // Step 3 waits for the window to finish closing, then clears the state so that the next call
      // starts a new dialog. The text stays in its buffer.
      if (GetMessageWindowState() == kWindowClosed) {
        g_answer = 0;
        g_faq = 0;
        g_OnlineErrorDialogStep = 0;
        g_position = -1;
        return 1;
      }
      break;
  }
  DrawMessageWindow();
  DrawPopupWindow();
  return 0;
}

const char* GetOnlineErrorDialogText() { return g_text; }

int GetOnlineErrorDialogPosition() { return g_position; }

void ResetOnlineErrorDialog() {
  g_OnlineErrorDialogStep = 0;
  g_position = -1;
  g_answer = 0;
  g_faq = 0;
  g_text[0] = '\0';
}

void RunQuitNotice() {
  // The flag stays set after the first call, so later calls only step and draw the window.
  if (!g_quitNoticeShown) {
    g_quitNoticeShown = true;
    const char* notice = Message(kQuitNoticeMessage);
    const int height = BoxHeightFor(notice);
    CloseMessageWindow(1);
    // The height is centred on 448 lines: a box 160 high starts at 144.
    SetupMessageWindow(20, 20, 70, (448 - height) / 2, 0xFFFE, kDialogWidth, height);
    SetMessageWindowTextArea(40, 20, 420, height - 40);
    SetMessageWindowText(notice);
    ClearYesNoState();
    StartButtonWait(0, 0);
    OpenMessageWindow(0);
  }
  UpdateMessageWindow();
  DrawMessageWindow();
  if (GetMessageWindowState() == kWindowOpen && GetButtonWaitState() == kWaitPressed) {
    // Closing takes the window out of the open state, so the next frames do not post the close
    // message again.
    CloseMessageWindow(0);
    CloseGameWindow();
  }
}

void RunOnlineErrorHalt() {
  RequestBgmStop();
  FlipAppFrame();
  FlipAppFrame();
  CloseMessageWindow(1);
  ResetMessageWindow();
  // The dialog's result is ignored: should it finish before the program ends, the next pass shows
  // the error again. Both arguments are 1 so that every position leads to the quit notice.
  for (;;) {
    RunOnlineErrorDialog(1, 1);
    UpdateMessageWindow();
    FlipAppFrame();
  }
}

void ArmOnlineRetryCount() { g_retryCount = 2; }

int GetOnlineRetryCount() { return g_retryCount; }

void DecrementOnlineRetryCount() {
  if (g_retryCount > 0) --g_retryCount;
}
