/*
 * Uses the shared message window as a centred box: ShowMessageBox configures and opens it, and a
 * successful poll starts its closing. The state lives in the window, which has to be updated each
 * frame for a poll to succeed.
 */
#include "ui/kit/message_box.h"

#include "ui/kit/message_window.h"

namespace {
constexpr int kDefaultWidth = 400, kDefaultHeight = 164;
constexpr int kBoxDepth = 0xFFFE;
}  // namespace

void ShowMessageBox(const char* text, int yesNo, int buttonWait, int width, int height,
                    int atOnce) {
  if (width == 0) width = kDefaultWidth;
  if (height == 0) height = kDefaultHeight;
  CloseMessageWindow(1);
  // Setup clears the old prompt and text, and the text is laid out from the box and text area, so
  // this order matters.
  SetupMessageWindow(20, 20, (640 - width) / 2, (448 - height) / 2, kBoxDepth, width, height);
  SetMessageWindowTextArea(40, 20, width - 80, height - 40);
  SetMessageWindowText(text);
  if (yesNo) {
    ClearButtonWait();
    StartYesNoPrompt(0, 1, 0);
  } else if (buttonWait) {
    ClearYesNoState();
    StartButtonWait(0, 0);
  }
  OpenMessageWindow(atOnce);
}

void SetMessageBoxText(const char* text) { SetMessageWindowText(text); }

int PollMessageBoxYesNo(int* answer) {
  if (GetMessageWindowState() != kWindowOpen) return 0;
  const int state = GetYesNoState();
  if (state != kYesNoYes && state != kYesNoNo) return 0;
  // Closing makes later polls return 0, so an answer is reported once.
  CloseMessageWindow(0);
  if (answer) *answer = state == kYesNoYes ? 1 : 0;
  return 1;
}

int PollMessageBoxButton() {
  if (GetMessageWindowState() != kWindowOpen || GetButtonWaitState() != kWaitPressed) return 0;
  CloseMessageWindow(0);
  return 1;
}

void CloseMessageBox() { CloseMessageWindow(0); }

int IsMessageBoxClosed() { return GetMessageWindowState() == kWindowClosed; }
