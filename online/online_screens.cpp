/*
 * Runs three full-screen dialogues of the online entry flow as blocking loops: member login,
 * notice pages and the account list. A loop turn copies the input globals, changes the screen's
 * state and hands a draw callback to FinishOnlineFrame, which shows the frame and brings the next
 * input. The callbacks take no arguments, so they read g_login, g_viewer or g_accounts, which must
 * be set up before the first frame drawn with them. Login requests are started on the
 * OnlineSession and polled once a frame under a message box. A screen returns 1 to go on and 0
 * when cancelled.
 */
#include "online/online_screens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/mode_trace.h"
#include "online/faq_page.h"
#include "online/online_error_dialog.h"
#include "online/online_flow.h"
#include "online/online_frame.h"
#include "online/online_session.h"
#include "platform/dinput/dinput.h"
#include "platform/window/window.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_box.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// Tested with &, so either of the two bits in kConfirm (0x200 or 0x10) counts as a confirm.
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100, kUp = 0x1, kDown = 0x2, kLeft = 0x4,
                        kRight = 0x8, kPageBack = 0x4000, kPageForward = 0x8000;
constexpr int kSoundMove = 0, kSoundPage = 1, kSoundChosen = 3, kSoundCancel = 4;
constexpr std::int32_t kHelpDepth = 0x1000;
// The loops' "no result yet"; it has to differ from 0 (cancelled) and 1 (done), which end a
// screen.
constexpr int kStay = -1;

const char* Ui(int n) { return g_UiMessages[n]; }

// 64..128 and back over the pulse counter's 128 frames.
std::uint8_t Pulse(int counter) {
  // The mask lets callers pass a counter beyond 127, as the account arrows do with twice the
  // pulse. Counter 96 folds to 32 and gives 96; counter 64 gives the peak, 128.
  int v = counter & 127;
  if (v >= 64) v = 128 - v;
  return static_cast<std::uint8_t>(64 + v);
}

void MinimiseAndOpenRegistrationPage() {
  // Without a window the minimising is skipped, but the page is still opened.
  if (HWND window = AppWindow()) ShowWindow(window, SW_MINIMIZE);
  OpenFaqPage(Ui(kMsgRegistrationPage));
}

// A message with a button: frames until it is pressed and the window closed.
void ShowNotice(int header, const std::function<void()>& content, const char* text) {
  // The caller's own loop stands still here, so this one must keep running frames: they draw the
  // box and feed it the input that ends the wait.
  ShowMessageBox(text, 0, 1, 0, 0, 0);
  while (!PollMessageBoxButton()) FinishOnlineFrame(header, content);
  while (!IsMessageBoxClosed()) FinishOnlineFrame(header, content);
}

// ---- member login ---------------------------------------------------------------------------

struct LoginScreen {
  // 0 member id, 1 password, 2 log in, 3 registration page, 4 close the game. Rows 0 and 1 double
  // as the field index in drawing and editing.
  int item = 0;
  char memberId[kOnlineIdMax + 1] = {};
  char password[kOnlineIdMax + 1] = {};
  int caret = 0;  // 0..63
  int pulse = 0;  // 0..127
  // While set, the screen's loop runs the error dialog in place of its own input.
  bool errorDialog = false;
  bool waiting = false;
} g_login;

// Rows are 30 apart, with one empty row before the last two items: item 2 is at top + 86, item 3
// at top + 146.
std::int32_t LoginRowY(int item) {
  return GetOnlineFrameTop() + 26 + 30 * item + (item >= 3 ? 30 : 0);
}

void DrawLogin() {
  const LoginScreen& s = g_login;
  const std::int32_t left = GetOnlineFrameLeft();
  DrawOnlineCursorBar(left + 16, LoginRowY(s.item) - 3, GetOnlineFrameWidth() - 32, 30,
                      Pulse(s.pulse));
  for (int i = 0; i < kLoginItems; ++i) {
    // Row labels are bands of the title's button picture; the fields bars of its field picture.
    DrawOnlinePicture(1, left + 30, LoginRowY(i), 160, 24, 0, 24 * i, 160, 24, 128);
    // The 240 texels of a field's band are stretched to 340 pixels, the width its text box has
    // too.
    if (i < 2) DrawOnlinePicture(2, 200, LoginRowY(i), 340, 24, 0, 24 * i, 240, 24, 128);
  }
  // One glyph more than the longest id, so that the caret still shows after a full field.
  for (int row = 0; row < 2; ++row)
    DrawOnlineText(GetLoginFieldShown(row).c_str(), 210, LoginRowY(row), 340, 24, 16, 20, 8,
                   kOnlineIdMax + 1);
}

void LoginFrame(bool dialogDrew = false) {
  FinishOnlineFrame(kHeaderMemberLogin, DrawLogin, dialogDrew);
}

// kStay, or 1 when the member was authenticated.
int SubmitMemberLogin() {
  LoginScreen& s = g_login;
  OnlineSession* session = GetOnlineSession();
  // An empty field is answered here with its own message and no request is sent; the error dialog
  // stays out of it.
  if (!s.memberId[0] || !s.password[0]) {
    const int message = !s.memberId[0] && !s.password[0] ? kMsgEnterBoth
                        : !s.memberId[0]                 ? kMsgEnterId
                                                         : kMsgEnterPassword;
    ShowNotice(kHeaderMemberLogin, DrawLogin, Ui(message));
    return kStay;
  }
  // A request that could not start leaves its cause in the session. The dialog is not run here:
  // the flag makes the screen's loop do it from its next turn.
  if (!session || session->BeginAuthenticate(s.memberId, s.password) != 0) {
    s.errorDialog = true;
    return kStay;
  }
  ShowMessageBox(Ui(kMsgAuthenticating), 0, 0, 0, 0, 0);
  StartButtonWait(0, 2);
  s.waiting = true;
  int r;
  // PollAuthenticate hands out a final result once and then frees the request, so it is kept in r
  // for the tests after the loop.
  while ((r = session->PollAuthenticate()) == kRequestBusy) {
    // The cancel button counts only once the message window is fully open.
    if (GetMessageWindowState() == kWindowOpen && GetButtonWaitState() == kWaitPressed) {
      // The request itself runs on.
      CloseMessageBox();
      PlaySystemSound(kSoundCancel);
      s.waiting = false;
      return kStay;
    }
    LoginFrame();
  }
  s.waiting = false;
  CloseMessageBox();
  // Whatever is neither busy nor ok, a poll for the wrong request included, ends in the error
  // dialog.
  if (r == kRequestOk) return 1;
  s.errorDialog = true;
  return kStay;
}

}  // namespace

// The id takes ASCII letters and digits, the password printable ASCII from 32 to 126; with another
// item nothing is accepted. The field must hold kOnlineIdMax + 1 bytes.
bool EditMemberLoginField(char* field, int item, std::int32_t typed) {
  const bool accepted = item == 0
                            ? (typed >= '0' && typed <= '9') || (typed >= 'A' && typed <= 'Z') ||
                                  (typed >= 'a' && typed <= 'z')
                            : item == 1 && typed >= 32 && typed <= 126;
  if (!accepted) return false;
  std::size_t n = std::strlen(field);
  // In a full field n steps back to the last character, so the new end mark lands on the buffer's
  // last byte and not beyond it.
  if (n >= kOnlineIdMax) n = kOnlineIdMax - 1;  // a full field has its last character replaced
  field[n] = static_cast<char>(typed);
  field[n + 1] = 0;
  return true;
}

void DrawMemberLoginScreen() { DrawOnlineScreen(kHeaderMemberLogin, DrawLogin); }

std::string GetLoginFieldShown(int row) {
  const LoginScreen& s = g_login;
  // The password shows as one star a character; the caret blinks after the chosen field's text.
  std::string text = row == 0 ? s.memberId : std::string(std::strlen(s.password), '*');
  // The caret counter runs 0..63: the underscore shows for 32 frames and is gone for 32.
  if (s.caret < 32 && s.item == row) text += '_';
  return text;
}

const char* GetLoginMemberId() { return g_login.memberId; }
const char* GetLoginPassword() { return g_login.password; }
int GetLoginItem() { return g_login.item; }

// Opens the frame first, then takes keys until the member is authenticated or cancels. Every way
// out of the loop passes the clean-up below it, so new exits should break and not return.
int RunMemberLoginScreen() {
  LoginScreen& s = g_login;
  // The state is static and would otherwise keep the item and id of an earlier visit.
  s = LoginScreen{};
  ClearTypedCharacters();  // typing starts here
  SetOnlineFrameHeight(240);
  while (GetOnlineFrameState() != kOnlineFrameOpen) LoginFrame();
  TraceMode("online: login takes keys\n");
  // The session's id, loaded from the registry or used in an earlier attempt, is offered as the
  // first text of the field.
  if (const OnlineSession* session = GetOnlineSession())
    std::snprintf(s.memberId, sizeof s.memberId, "%s", session->memberId);
  ShowHelpBar(kHelpMemberLogin, kHelpDepth, 0);
  SetKeyboardCooperation(1);
  int result = kStay;
  while (result == kStay) {
    s.caret = (s.caret + 1) & 63;
    s.pulse = (s.pulse + 1) & 127;
    // The error dialog has the screen to itself: the input below is not read in these turns.
    // Passing true keeps the frame from drawing the message windows a second time.
    if (s.errorDialog) {
      if (RunOnlineErrorDialog(1, 0)) s.errorDialog = false;
      LoginFrame(true);
      continue;
    }
    // Copies, because a notice or a login request below runs frames of its own, and those take new
    // input. The typed character is cleared so that it is entered once.
    const std::uint32_t pressed = g_InputPressed, repeat = g_InputRepeat;
    const std::int32_t typed = g_LastTypedChar;
    g_LastTypedChar = 0;
    if (pressed & kCancel) {
      PlaySystemSound(kSoundCancel);
      result = 0;
      break;
    }
    if (repeat & (kDown | kUp)) {
      PlaySystemSound(kSoundMove);
      // Adding kLoginItems - 1 is a step back without a negative remainder: from item 0, up gives
      // (0 + 4) % 5 = 4. Down wins when both bits are set.
      s.item = (s.item + (repeat & kDown ? 1 : kLoginItems - 1)) % kLoginItems;
      // The items' help lines follow one another, from 72 for the member id to 76 for item 4.
      ShowHelpBar(kHelpMemberLogin + s.item, kHelpDepth, 1);
    } else if (pressed & kConfirm) {
      if (s.item == 2) {
        PlaySystemSound(kSoundChosen);
        // Runs its own frames until the request ends. A refusal or a cancelled wait returns kStay,
        // and the screen goes on with its fields as they were.
        result = SubmitMemberLogin();
        if (result != kStay) break;
      } else if (s.item == 3) {
        MinimiseAndOpenRegistrationPage();
      } else if (s.item == 4) {
        PlaySystemSound(kSoundChosen);
        CloseGameWindow();
      }
    }
    // Tested after the movement above, so a character typed in the same frame goes to the newly
    // chosen field.
    if (s.item < 2) {
      char* field = s.item == 0 ? s.memberId : s.password;
      if (typed && EditMemberLoginField(field, s.item, typed)) PlaySystemSound(kSoundMove);
      // The test for an empty field is needed: strlen - 1 would wrap round and write outside the
      // buffer.
      if (IsKeyRepeat(DIK_BACK) && field[0]) {
        field[std::strlen(field) - 1] = 0;
        PlaySystemSound(kSoundCancel);
      }
    }
    LoginFrame();
  }
  SetKeyboardCooperation(0);
  CloseMessageWindow(0);
  // The password stays nowhere once the screen is left.
  std::memset(s.password, 0, sizeof s.password);
  return result;
}

// ---- notice viewer --------------------------------------------------------------------------

namespace {

// Lives on the stack of RunNoticeViewer; DrawNotice and ShowNoticePage reach it through g_viewer
// and do not test the pointer.
struct NoticeViewer {
  std::vector<std::string> pages;
  int page = 0;
  int list = 0;
  // Decides whether the help line changes at the last page; confirming waits for lastSeen either
  // way.
  bool mustReadAll = true;
  // Once set it stays set, so after paging back a confirm still ends the viewer from there.
  bool lastSeen = false;
};
NoticeViewer* g_viewer = nullptr;

constexpr std::int32_t kNoticeInset = 35, kNoticeGlyph = 17;

void SetNoticeTextBox() {
  // The viewer's frame is at full height: its top is at 70.
  const std::int32_t top = kOnlineFrameLeft;
  // The same inset, width, height and glyph size as in DrawNotice; if the two differ, pages are
  // cut for another box than they are drawn in.
  SetTextBox(kNoticeGlyph, kNoticeGlyph, kOnlineFrameLeft + kNoticeInset, top + kNoticeInset, 0,
             kOnlineFrameWidth - 2 * kNoticeInset, kOnlineFrameFullHeight - 2 * kNoticeInset);
}

// Bytes of the first `limit` characters (a Shift-JIS pair counts once).
std::size_t CharacterBytes(const std::string& text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < limit; ++n) {
    const auto c = static_cast<std::uint8_t>(text[at]);
    at += (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
  }
  // A lead byte at the very end of the text counts two and steps one past it.
  return std::min(at, text.size());
}

void ShowNoticePage(int n) {
  NoticeViewer& v = *g_viewer;
  // Pages out of range are ignored, which lets the caller pass page - 1 and page + 1 unchecked.
  if (n < 0 || n >= static_cast<int>(v.pages.size())) return;
  v.page = n;
  // With a single page this holds at once, so the first confirm ends the viewer.
  if (n == static_cast<int>(v.pages.size()) - 1 && !v.lastSeen) {
    v.lastSeen = true;
    if (v.mustReadAll) ShowHelpBar(kHelpNoticeLast, kHelpDepth, 1);
  }
}

void DrawNotice() {
  const NoticeViewer& v = *g_viewer;
  const std::int32_t top = GetOnlineFrameTop();
  DrawOnlineText(v.pages[static_cast<std::size_t>(v.page)].c_str(), kOnlineFrameLeft + kNoticeInset,
                 top + kNoticeInset, kOnlineFrameWidth - 2 * kNoticeInset,
                 GetOnlineFrameTargetHeight() - 2 * kNoticeInset, kNoticeGlyph, kNoticeGlyph, 8,
                 static_cast<int>(kNoticePageMax));
  char number[32];
  // Pages count from 0 inside and from 1 on the screen: the first of three shows as 1/3.
  std::snprintf(number, sizeof number, "%d/%d", v.page + 1, static_cast<int>(v.pages.size()));
  DrawOnlineAscii(number, kOnlineFrameLeft + kOnlineFrameWidth - 70,
                  top + GetOnlineFrameTargetHeight() - 35, 15, 24);
}

}  // namespace

// The order of the passes matters: were the lone CR replaced first, a CR LF would become two line
// feeds. CR CR LF gives two, one for the lone CR and one for the pair.
std::string NormaliseLineEnds(std::string text) {
  const auto replace = [&](const std::string& from) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, from.size(), from) == 0) {
        out += '\n';
        i += from.size();
      } else {
        out += text[i++];
      }
    }
    // The next pass has to work on this one's result.
    text.swap(out);
  };
  replace("\r\n");
  replace("\n\r");
  replace("\r");
  return text;
}

// An empty text still gives one empty page. Pages of different texts are never joined.
std::vector<std::string> BuildNoticePages(const std::vector<std::string>& texts) {
  std::vector<std::string> pages;
  // Measuring goes through the shared text box, so its state is put back before returning.
  const TextBoxState saved = g_TextBox;
  for (const std::string& raw : texts) {
    // Text from the service: no zero byte cuts it short for the measure but not the page.
    std::string rest = NormaliseLineEnds(raw.substr(0, raw.find('\0')));
    for (;;) {
      SetNoticeTextBox();
      // A limit of 0, a negative one or one beyond the text takes the whole rest as the page.
      std::size_t cut = static_cast<std::size_t>(std::max(FindTextLineLimit(rest.c_str(), 1), 0));
      if (cut == 0 || cut > rest.size()) cut = rest.size();
      // DrawNotice draws at most kNoticePageMax glyphs; characters beyond that would be lost, so
      // they go to the next page.
      cut = CharacterBytes(rest.substr(0, cut), kNoticePageMax);
      // The cut must not be 0 while text is left, or erase would remove nothing and the loop would
      // not end.
      if (cut == 0 && !rest.empty()) cut = rest.size();
      pages.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
      if (rest.empty()) break;
    }
  }
  g_TextBox = saved;
  return pages;
}

int RunNoticeViewer(int list) {
  OnlineSession* session = GetOnlineSession();
  // Having nothing to show, here or with no pages below, counts as done, so the flow goes on.
  if (!session) return 1;
  NoticeViewer viewer;
  viewer.list = list;
  viewer.pages = BuildNoticePages(list == 0 ? session->noticePages : session->serverMessages);
  if (viewer.pages.empty()) return 1;
  g_viewer = &viewer;
  const int header = list == 0 ? kHeaderNotices : kHeaderServerMessages;
  SetOnlineFrameHeight(kOnlineFrameFullHeight);
  while (GetOnlineFrameState() != kOnlineFrameOpen) FinishOnlineFrame(header, nullptr);
  // Must come before ShowNoticePage(0), which replaces this line at once when there is one page.
  ShowHelpBar(kHelpNotice, kHelpDepth, 0);
  ShowNoticePage(0);
  int result = kStay;
  while (result == kStay) {
    const std::uint32_t pressed = g_InputPressed;
    // Until the last page has been seen, confirm just turns the page.
    if (pressed & kConfirm) {
      if (viewer.lastSeen) {
        PlaySystemSound(kSoundChosen);
        result = 1;
        break;
      }
      PlaySystemSound(kSoundMove);
      ShowNoticePage(viewer.page + 1);
    } else if (pressed & (kUp | kLeft | kPageBack)) {
      PlaySystemSound(kSoundMove);
      ShowNoticePage(viewer.page - 1);
    } else if (pressed & (kDown | kRight | kPageForward)) {
      PlaySystemSound(kSoundMove);
      ShowNoticePage(viewer.page + 1);
    } else if (pressed & kCancel) {
      PlaySystemSound(kSoundCancel);
      result = 0;
      break;
    }
    FinishOnlineFrame(header, DrawNotice);
  }
  // The viewer is a local, so the pointer must not outlive this call.
  g_viewer = nullptr;
  // Reached after a confirm and after a cancel alike: with the service closed, neither result is
  // handed back.
  if (session->serviceClosed) {
    CloseMessageWindow(1);
    for (;;) {
      RunQuitNotice();
      DrawOnlineBackground();
      FlipAppFrame();
    }
  }
  return result;
}

// ---- account list ---------------------------------------------------------------------------

namespace {

// Comes from game memory without a constructor, so RunAccountListScreen sets every field itself.
struct AccountList {
  std::int32_t count;
  std::int32_t pageCount;
  std::int32_t page;
  std::int32_t cursor;  // 0 registration, 1 quit, 2..5 the page's accounts
  std::int32_t pulse;
};
AccountList* g_accounts = nullptr;

const AccountEntry* AccountAt(int row) {
  const OnlineSession* session = GetOnlineSession();
  if (!g_accounts || !session || row < 2 || row > 5) return nullptr;
  // On page 1, row 3 is account 1 * 4 + 3 - 2 = 5. The index is held against the count taken on
  // entry and the session's present list.
  const int index = g_accounts->page * kAccountsPerPage + row - 2;
  if (index >= g_accounts->count || index >= static_cast<int>(session->accounts.size()))
    return nullptr;
  return &session->accounts[static_cast<std::size_t>(index)];
}

// The two buttons can always be chosen, an account just with st 0.
bool Selectable(int row) {
  if (row == 0 || row == 1) return true;
  const AccountEntry* a = AccountAt(row);
  return a && a->st == 0;
}

// Going down passes 2..5, then 0 and 1, as the rows lie on the screen. Adding 6 keeps the step up
// from row 0 positive: it gives 5. With one valid account, down from row 2 skips 3 to 5 and stops
// at 0. Rows 0 and 1 guarantee a stop.
int StepCursor(int row, int direction) {
  for (int i = 0; i < 6; ++i) {
    row = (row + direction + 6) % 6;
    if (Selectable(row)) break;
  }
  return row;
}

// With no valid account on the page this ends on row 0, the registration button.
int FirstSelectableRow() { return Selectable(2) ? 2 : StepCursor(2, 1); }

// Uses the target height and not the current one, so the rows keep their places while the frame
// moves.
std::int32_t FrameBottom() { return GetOnlineFrameTop() + GetOnlineFrameTargetHeight(); }

std::int32_t RowY(int row) {
  return row < 2 ? FrameBottom() - (row == 0 ? 80 : 50) : GetOnlineFrameTop() + 30 + 30 * (row - 2);
}

void DrawAccounts() {
  const AccountList& l = *g_accounts;
  const std::int32_t left = GetOnlineFrameLeft(), width = GetOnlineFrameWidth();
  DrawOnlineCursorBar(left + 16, RowY(l.cursor) - 3, width - 32, 28, Pulse(l.pulse));
  if (l.count == 0) {
    DrawOnlineText(Ui(kMsgNoAccount), left + 30, GetOnlineFrameTop() + 30, width - 60, 100, 16, 20,
                   8, 256);
  }
  for (int row = 2; row < 6; ++row) {
    const AccountEntry* a = AccountAt(row);
    // Accounts fill the rows from the top, so the first empty row ends the page.
    if (!a) break;
    const int colour = Selectable(row) ? 8 : 6;
    char number[16];
    // Numbers run on over the pages: row 2 of page 1 shows 4 + 2 - 1 = 5.
    std::snprintf(number, sizeof number, "%d.", l.page * kAccountsPerPage + row - 1);
    DrawOnlineText(number, 125, RowY(row), 60, 24, 16, 20, colour, 8);
    DrawOnlineText(a->ac.c_str(), 190, RowY(row), 240, 24, 16, 20, colour,
                   static_cast<int>(kOnlineIdMax));
    // States 0 to 2 pick messages 547 to 549; an account with another state is listed without one.
    const int status = a->st >= 0 && a->st <= 2 ? kMsgAccountValid + a->st : -1;
    if (status >= 0) DrawOnlineText(Ui(status), 440, RowY(row), 120, 24, 16, 20, colour, 8);
  }
  // The two buttons: bands of the title's button picture.
  for (int row = 0; row < 2; ++row)
    DrawOnlinePicture(1, left + 170, RowY(row), 160, 24, 0, 24 * (3 + row), 160, 24, 128);
  // Page arrows, pulsing.
  const std::uint8_t arrow = Pulse(l.pulse * 2);
  if (l.page > 0) DrawOnlineCursorBar(left + 20, GetOnlineFrameTop() + 80, 12, 40, arrow);
  if (l.page + 1 < l.pageCount)
    DrawOnlineCursorBar(left + width - 32, GetOnlineFrameTop() + 80, 12, 40, arrow);
}

void AccountFrame(bool dialogDrew = false) {
  FinishOnlineFrame(kHeaderAccountList, DrawAccounts, dialogDrew);
}

void RunAccountErrorDialog() {
  while (!RunOnlineErrorDialog(1, 0)) AccountFrame(true);
}

// kStay, or 1 when logged in.
int LogInWith(const AccountEntry& account) {
  // The account refers into the session's list; its id is read here, before any frame runs.
  OnlineSession* session = GetOnlineSession();
  // A refused request has nothing to wait for: one dialog, then the list again.
  if (!session || session->BeginLogin(account.ac.c_str()) != 0) {
    RunAccountErrorDialog();
    return kStay;
  }
  ShowMessageBox(Ui(kMsgLoginConnecting), 0, 0, 0, 0, 0);
  int r;
  while ((r = session->PollLogin()) == kRequestBusy) AccountFrame();
  CloseMessageBox();
  // Unlike the member login, this wait offers no cancel; it ends with the request.
  if (r == kRequestOk) return 1;
  RunAccountErrorDialog();
  return kStay;
}

}  // namespace

int GetAccountPageCount() { return g_accounts ? g_accounts->pageCount : 0; }
int GetAccountPage() { return g_accounts ? g_accounts->page : 0; }
int GetAccountCursor() { return g_accounts ? g_accounts->cursor : 0; }
int GetAccountRowsShown() {
  int n = 0;
  for (int row = 2; row < 6; ++row) n += AccountAt(row) != nullptr;
  return n;
}

int RunAccountListScreen() {
  OnlineSession* session = GetOnlineSession();
  auto* work = static_cast<AccountList*>(AllocGameMemory(16, sizeof(AccountList)));
  // Without its work area the step is given up.
  if (!work || !session) {
    FreeGameMemory(work);
    return 0;
  }
  AccountList& l = *work;
  g_accounts = work;
  l.count = static_cast<std::int32_t>(session->accounts.size());
  // Four accounts make one page, five make (5 - 1) / 4 + 1 = 2; an empty list still has one.
  l.pageCount = l.count > 0 ? (l.count - 1) / kAccountsPerPage + 1 : 1;
  l.page = 0;
  l.pulse = 0;
  // Reads g_accounts, count and page, so all three must be set by now.
  l.cursor = FirstSelectableRow();
  SetOnlineFrameHeight(l.count == 0 ? 190 : 250);
  ShowHelpBar(l.pageCount > 1 ? kHelpAccountPages : kHelpAccountList, kHelpDepth, 0);
  while (GetOnlineFrameState() != kOnlineFrameOpen) AccountFrame();
  TraceMode("online: accounts take keys\n");
  int result = kStay;
  while (result == kStay) {
    l.pulse = (l.pulse + 1) & 127;
    const std::uint32_t pressed = g_InputPressed, repeat = g_InputRepeat;
    int newPage = l.page;
    // One action a frame: movement comes before paging, paging before confirm and cancel.
    if (repeat & kDown) {
      PlaySystemSound(kSoundMove);
      l.cursor = StepCursor(l.cursor, 1);
    } else if (repeat & kUp) {
      PlaySystemSound(kSoundMove);
      l.cursor = StepCursor(l.cursor, -1);
    } else if (l.pageCount > 1 && (repeat & (kLeft | kPageBack)) && l.page > 0) {
      newPage = l.page - 1;
    } else if (l.pageCount > 1 && (repeat & (kRight | kPageForward)) && l.page + 1 < l.pageCount) {
      newPage = l.page + 1;
    } else if (pressed & kConfirm) {
      if (l.cursor == 0) {
        MinimiseAndOpenRegistrationPage();
      } else if (l.cursor == 1) {
        PlaySystemSound(kSoundChosen);
        CloseGameWindow();
      } else if (const AccountEntry* a = AccountAt(l.cursor); a && a->st == 0) {
        PlaySystemSound(kSoundChosen);
        result = LogInWith(*a);
        if (result != kStay) break;
      }
    } else if (pressed & kCancel) {
      result = 0;
      break;
    }
    // The page is set before the cursor, since the search looks at the new page's accounts. A
    // cursor on a button stays there.
    if (newPage != l.page) {
      PlaySystemSound(kSoundPage);
      l.page = newPage;
      if (l.cursor >= 2) l.cursor = FirstSelectableRow();
    }
    AccountFrame();
  }
  // Cleared before the memory is freed: the getters test this pointer and would read freed memory
  // through it.
  g_accounts = nullptr;
  FreeGameMemory(work);
  return result;
}
