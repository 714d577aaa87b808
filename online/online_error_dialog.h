// The online error dialog: turns the online session's last error (kind and code) into one of
// twenty messages, may ask whether to open the service's FAQ page, and may go on to the quit
// notice, which closes the game window. After a lost connection the halt loop runs it for
// good. Also the retry counter of uploads. Main thread only.
#pragma once
#include <cstdint>

// Positions 0..19 are g_UiMessages 524..543.
inline constexpr int kOnlineErrorMessageFirst = 524;
inline constexpr int kOnlineErrorPositions = 20;
inline constexpr int kOnlineErrorTextBytes = 1536;
inline constexpr int kFaqAddressMessage = 499, kFaqAddressShownMessage = 500,
                     kFaqQuestionMessage = 501, kQuitNoticeMessage = 550;

struct OnlineErrorTraits {
  std::uint8_t number;  // the text has a %05d field for the code
  std::uint8_t quit;    // the dialog may go on to the quit notice
  std::uint8_t faq;     // the dialog asks whether to open the FAQ page
};
extern const OnlineErrorTraits g_OnlineErrorTraits[kOnlineErrorPositions];

// The message position of an error, or -1 for kind 2 (download or update) with a class
// (code / 10000) other than 4, 5, 7 or 8.
int MapOnlineErrorMessage(int kind, int code);

// The dialog's step: 0 start, 1 shown, 2 quit notice, 3 closing.
extern int g_OnlineErrorDialogStep;
// Once per frame; 1 on the frame the dialog has finished and closed, else 0. Draws the message
// and popup windows itself; the caller steps the message window.
int RunOnlineErrorDialog(int quitAllowed, int quitAlways);
// The text and position the dialog shows (for tests); -1 when none.
const char* GetOnlineErrorDialogText();
int GetOnlineErrorDialogPosition();
// Closes the dialog's own record as before its first error: no step, position, answer or text.
void ResetOnlineErrorDialog();

// Per frame: shows the quit notice with a wait for confirm (the first call), and once it is
// confirmed closes it and sends WM_CLOSE (wParam 1) to the game window.
void RunQuitNotice();

// Entered from the end of frame after a lost connection: the dialog for good, until its quit
// notice ends the program.
[[noreturn]] void RunOnlineErrorHalt();

void ArmOnlineRetryCount();
int GetOnlineRetryCount();
// Not below 0.
void DecrementOnlineRetryCount();
