// The interactive screens of the online entry flow inside the online frame: the member login
// (member id and password, the authentication request), the notice viewer (the service's
// notices or the server's messages, page by page) and the account list (the account to log in
// with, whose id names the save file). Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// UI messages of the screens.
inline constexpr int kMsgLoginConnecting = 476, kMsgAuthenticating = 496,
                     kMsgRegistrationPage = 498, kMsgNoAccount = 518, kMsgEnterBoth = 520,
                     kMsgEnterId = 521, kMsgEnterPassword = 522, kMsgAccountValid = 547;
// Help lines.
inline constexpr int kHelpMemberLogin = 72, kHelpNoticeLast = 77, kHelpNotice = 78,
                     kHelpAccountList = 80, kHelpAccountPages = 81;
inline constexpr int kLoginItems = 5;
inline constexpr int kAccountsPerPage = 4;
inline constexpr std::size_t kNoticePageMax = 1024;  // characters of a page drawn

// 1 accepted (login step 4), 0 cancelled.
int RunMemberLoginScreen();
// list 0 notices, 1 server messages: 1 done, 0 cancelled; after a closed service it never
// returns (the quit notice closes the game).
int RunNoticeViewer(int list);
// 1 logged in (login step 5), 0 cancelled.
int RunAccountListScreen();

// --- pieces, for the tests
// Line ends of server text as one line feed: CR LF, then LF CR, then a lone CR.
std::string NormaliseLineEnds(std::string text);
// Every text normalised and cut into pages that fit the notice viewer's text box.
std::vector<std::string> BuildNoticePages(const std::vector<std::string>& texts);
// One typed character into the login field (0 member id, 1 password): true when accepted.
bool EditMemberLoginField(char* field, int item, std::int32_t typed);
// The login screen as it stands drawn onto the current packet list, without input or flip.
void DrawMemberLoginScreen();
// What a login field (row 0 the member id, 1 the password) shows this frame: its text, the
// password as stars, and the blinking caret after the chosen field's text.
std::string GetLoginFieldShown(int row);
// The login screen's fields.
const char* GetLoginMemberId();
const char* GetLoginPassword();
int GetLoginItem();
// The account list's page count and the rows the current page shows, for the tests.
int GetAccountPageCount();
int GetAccountPage();
int GetAccountCursor();
int GetAccountRowsShown();
