// The message box: the message window centred on the screen with a text, and a yes/no question
// or a wait for confirm, as the online screens, the stage-record upload and the account
// screens use it. Main thread only.
#pragma once

// Width 0 means 400, height 0 means 164. Closes the window at once, sets it up centred at
// depth 0xFFFE with a text area inset 40 x 20, sets the text, starts the question (pad 0, on
// yes, cancel does not answer) or else, with buttonWait, the wait for confirm; then opens it.
void ShowMessageBox(const char* text, int yesNo, int buttonWait, int width, int height, int atOnce);
void SetMessageBoxText(const char* text);
// 1 once the window is open and the question answered: starts closing and writes 1 for yes,
// 0 for no; else 0.
int PollMessageBoxYesNo(int* answer);
// 1 once the window is open and the button pressed: starts closing; else 0.
int PollMessageBoxButton();
void CloseMessageBox();
int IsMessageBoxClosed();
