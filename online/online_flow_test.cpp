// The online entry flow and its screens on the screen harness, against the service test server:
// a scripted player acts on what the screens show (one action when its screen is ready), so the
// frames the network takes do not matter.
#include "online/online_flow.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "core/testing/screen_test_fixture.h"
#include "libs/callwire/host_resolution.h"
#include "libs/callwire/testing/service_test_server.h"
#include "libs/callwire/testing/xml_rpc_text.h"
#include "online/game_service_client.h"
#include "online/online_error_dialog.h"
#include "online/online_frame.h"
#include "online/online_screens.h"
#include "online/online_session.h"
#include "online/update_script.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"
#include "ui/main_menu.h"
#include "ui/save_task.h"
#include "ui/title_screen.h"

namespace {

using callwire_testing::Array;
using callwire_testing::Int;
using callwire_testing::Member;
using callwire_testing::RecordedRequest;
using callwire_testing::ServiceTestServer;
using callwire_testing::Str;
using callwire_testing::Struct;
using callwire_testing::TestReply;
using Answer = ServiceTestServer::MethodAnswer;

int ServiceHostResolver(const char* name, std::vector<callwire::Ipv4Address>& out) {
  const std::string n = name;
  if (n == kFirstServiceHost || n == kSecondServiceHost) {
    out.push_back({127, 0, 0, 1});
    return 0;
  }
  return callwire::WSAHOST_NOT_FOUND;
}

class FastClient : public GameServiceClient {
 public:
  unsigned int GetRetryWait() override { return 20; }
};
std::unique_ptr<GameServiceClient> MakeFastClient() { return std::make_unique<FastClient>(); }

// After reporting a failed key exchange its worker takes a while to end, as a loaded machine
// may make it.
class SlowlyEndingClient : public FastClient {
 public:
  unsigned int key_exchange_done(int status, const char* text) override {
    const unsigned int r = FastClient::key_exchange_done(status, text);
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return r;
  }
};
std::unique_ptr<GameServiceClient> MakeSlowlyEndingClient() {
  return std::make_unique<SlowlyEndingClient>();
}

// Runs no update script: the test tells the session how the script went.
class ScriptedUpdateClient : public FastClient {
 public:
  int StartUpdateScript(HWND, UINT, const char*) override { return 1; }
  void DeleteUpdateRunner() override {}
  void CancelUpdateScript() override {}
};
std::unique_ptr<GameServiceClient> MakeScriptedUpdateClient() {
  return std::make_unique<ScriptedUpdateClient>();
}

// Close requests are counted, not carried out.
int g_closeRequests = 0;
class ClosingApp : public GameApp {
 public:
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CLOSE) {
      g_closeRequests += wParam == 1;
      NoteStandInCall("WM_CLOSE");
      return 0;
    }
    return GameApp::MsgProc(window, message, wParam, lParam);
  }
};

std::string Elem(const std::string& x) { return "<value>" + x + "</value>"; }

// The negotiation: the service open, with an update entry when a script is given.
Answer Negotiation(const std::string& script = "", int required = 0, const std::string& mg = "") {
  std::string members = Member("ok", Int(1));
  if (!script.empty())
    members += Member(
        "pd",
        Array(Elem(Struct(Member("pc", Int(901301)) + Member("sc", Int(0)) + Member("pl", Int(7)) +
                          Member("ps", Str(script)) + Member("fr", Int(required))))));
  if (!mg.empty()) members += Member("mg", Str(mg));
  return Answer::Value(Elem(Struct(members)));
}

Answer Authentication(int accounts, int status = 0) {
  std::string list;
  for (int i = 0; i < accounts; ++i)
    list += Elem(Struct(Member("pc", Int(901301)) + Member("ax", Int(i)) +
                        Member("ac", Str("acc" + std::to_string(i))) + Member("st", Int(status))));
  return Answer::Value(Elem(Struct(Member("wn", Array(Elem(Int(3)))) + Member("ac", Array(list)))));
}

// One action of the player: taken on the first frame its condition holds.
struct Action {
  std::function<bool()> when;
  std::uint32_t pressed = 0;
  std::int32_t typed = 0;
};

bool WindowAsking() {
  return GetMessageWindowState() == kWindowOpen && GetYesNoState() == kYesNoAsking;
}
bool WindowWaiting() {
  return GetMessageWindowState() == kWindowOpen && GetButtonWaitState() == kWaitWaiting;
}
bool FrameOpenAt(int height) {
  return GetOnlineFrameState() == kOnlineFrameOpen && GetOnlineFrameTargetHeight() == height &&
         GetMessageWindowState() == kWindowClosed;
}
bool OnLogin() { return FrameOpenAt(240); }
bool OnAccounts() { return FrameOpenAt(250) || FrameOpenAt(190); }

class OnlineFlowTest : public screen_testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    const std::filesystem::path data =
        std::filesystem::path(folder.path()) / "data/VEMO/Orvantide 3";
    std::filesystem::create_directories(data);
    NetworkCfgRecord cfg = DefaultNetworkCfg();
    cfg.useProxy = 0;
    std::ofstream(data / "network.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    oldDir_ = std::filesystem::current_path();
    std::filesystem::create_directories(std::filesystem::path(folder.path()) / "app");
    std::filesystem::current_path(std::filesystem::path(folder.path()) / "app");
    std::ofstream("PL.dat") << "[PL]\r\n0=7\r\n";
    SetServiceHttpPort(server.Port());
    callwire::set_host_resolver(&ServiceHostResolver);
    SetOnlineClientFactory(&MakeFastClient);
    server.SetMethod(".negotiation", Negotiation());
    server.SetMethod(".authentication", Authentication(1));
    server.SetMethod(".login", Answer::Value("<value>" + Str("welcome") + "</value>"));
    g_closeRequests = 0;
    g_InputPressed = g_InputRepeat = 0;  // a screen reads them before its first frame
    CloseOnlineFrame();
    app = std::make_unique<ClosingApp>();
    g_App = app.get();
    StartScreens();
    harness->KeepDrawRecords(false);
    harness->SetFrameBudget(20000);
    self_ = this;
    harnessHook_ = g_FrameHook;
    g_FrameHook = &Hook;
  }
  void TearDown() override {
    g_FrameHook = harnessHook_;
    self_ = nullptr;
    StopOnlineSession();
    SetOnlineClientFactory(nullptr);
    callwire::set_host_resolver(nullptr);
    SetServiceHttpPort(kServiceHttpPort);
    std::filesystem::current_path(oldDir_);
    ScreenTest::TearDown();
  }

  static void Hook(GameApp* a, FrameHookPoint point) {
    self_->harnessHook_(a, point);
    if (point != FrameHookPoint::kInputRead) return;
    OnlineFlowTest& t = *self_;
    // The network's threads answer in real time.
    const OnlineSession* s = GetOnlineSession();
    if (s && s->requestState == kRequestBusy)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool dialog = GetOnlineErrorDialogPosition() >= 0;
    t.dialogs += dialog && !t.dialogUp;
    t.dialogUp = dialog;
    t.dialogSeen |= dialog;
    // A wait for a plain confirm outside the error dialog: the update's "done" box.
    t.plainWaits += WindowWaiting() && g_MessageWindow->labelKind == 0 && !dialog;
    t.windowFramesOutsideDialog += GetMessageWindowState() != kWindowClosed && !dialog;
    if (s && s->requestKind == kRequestUpdateScript && !t.updateReports.empty()) {
      GetOnlineSession()->OnUpdateScript(t.updateReports.front().first,
                                         t.updateReports.front().second);
      t.updateReports.pop_front();
    }
    if (t.watch) t.watch();
    if (t.flowFrame < 0 && GetMessageWindowState() != kWindowClosed)
      t.flowFrame = t.harness->Frames();
    if (g_SaveTask.kind == kSaveTaskStartUpCheck && g_SaveTask.step != kSaveStepFinished &&
        t.lockDuringCheck != 1)
      t.lockDuringCheck = g_SaveLockHandle != INVALID_HANDLE_VALUE ? 1 : 0;
    if (t.cooldown > 0) {
      --t.cooldown;
      return;
    }
    if (!t.actions.empty() && t.actions.front().when()) {
      g_InputPressed = g_InputRepeat = t.actions.front().pressed;
      if (t.actions.front().typed) g_LastTypedChar = t.actions.front().typed;
      t.actions.pop_front();
      t.cooldown = 2;
      return;
    }
    // Otherwise questions get the default (yes) and waits for confirm are confirmed.
    if (t.autoAnswer && (WindowAsking() || (WindowWaiting() && g_MessageWindow->labelKind == 0))) {
      // The error dialog's question opens the FAQ page on yes, which minimises the window.
      const bool faq = WindowAsking() && GetOnlineErrorDialogPosition() >= 0;
      g_InputPressed = faq && g_MessageWindow->yesNoCursor == 0 ? kMenuRight : kMenuConfirm;
      t.cooldown = 2;
    }
  }

  void Then(std::function<bool()> when, std::uint32_t pressed, std::int32_t typed = 0) {
    actions.push_back({std::move(when), pressed, typed});
  }
  void Type(std::function<bool()> when, const std::string& text) {
    for (char c : text) Then(when, 0, static_cast<unsigned char>(c));
  }
  // Types the id and password and submits.
  void LogIn(const std::string& id, const std::string& password) {
    Type(OnLogin, id);
    Then(OnLogin, INPUT_DOWN);
    Type(OnLogin, password);
    Then(OnLogin, INPUT_DOWN);
    Then(OnLogin, INPUT_CONFIRM);
  }
  std::optional<int> RunFlow() {
    return harness->Run([] { return RunOnlineFlow(4); });
  }
  bool Reached(const std::string& call) { return harness->FrameOfCall(call) >= 0; }

  inline static OnlineFlowTest* self_ = nullptr;
  void (*harnessHook_)(GameApp*, FrameHookPoint) = nullptr;
  std::filesystem::path oldDir_;
  ServiceTestServer server;
  std::deque<Action> actions;
  int cooldown = 0;
  bool autoAnswer = true;
  bool dialogSeen = false;
  bool dialogUp = false;  // on the last frame
  int dialogs = 0;        // times the error dialog came up
  int plainWaits = 0;     // frames of a plain confirm wait outside the dialog
  int windowFramesOutsideDialog = 0;
  // Reports of the update script, one a frame while it runs (with ScriptedUpdateClient).
  std::deque<std::pair<int, std::int64_t>> updateReports;
  std::function<void()> watch;  // called on every frame, once its input is read
  int flowFrame = -1;        // the first frame with the message window up
  int lockDuringCheck = -1;  // 1 when the save file was locked on a frame of the start-up check
};

// From the title, for a player not logged in (the title's skip flag notwithstanding): the flow
// starts as the pictures have gone, logs in, and ends in the main menu, whose first choice is the
// title's result.
TEST_F(OnlineFlowTest, AFullRunFromTheTitleLogsInLoadsTheSaveAndPlaysFiveBeforeTheMenu) {
  // The chosen account has a save file, so the lock has something to hold.
  std::filesystem::path saves =
      std::filesystem::path(folder.path()) / "data/VEMO/Orvantide 3/Savedata";
  std::filesystem::create_directories(saves);
  ResetSaveData();
  SaveRecord image = g_SaveData;
  SealSaveImage(&image);
  std::ofstream(saves / SaveFileNameFor("acc0"), std::ios::binary)
      .write(reinterpret_cast<const char*>(&image), sizeof image);

  constexpr int kFade = 16, kPressFrames = 36 + 16;
  harness->TapKey(kFade, DIK_RETURN);
  LogIn("member7", "pa ss");
  Then(OnAccounts, INPUT_CONFIRM);
  // The menu's first choice (story, without a story file) once its wheel has spun in.
  int menuFrame = -1;
  Then(
      [&] {
        if (GetMainMenuItemCount() == 0) return false;
        if (menuFrame < 0) menuFrame = harness->Frames();
        return harness->Frames() >= menuFrame + kMenuIntroFrames;
      },
      INPUT_CONFIRM);
  g_SaveTask = SaveTask{};
  const std::optional<int> result = harness->Run([] { return RunTitleScreen(12, 1); });
  ASSERT_EQ(result, kMenuNewStoryMode);
  EXPECT_EQ(flowFrame, kFade + kPressFrames);
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(g_OnlineReturnToTitle, 0);
  ASSERT_NE(GetOnlineSession(), nullptr);
  EXPECT_EQ(GetOnlineSession()->loginStep, 5);
  EXPECT_STREQ(GetOnlineSession()->accountId, "acc0");
  const auto calls = server.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, ".negotiation");
  EXPECT_EQ(calls[1].method, ".authentication");
  EXPECT_NE(calls[1].params.find("member7"), std::string::npos) << calls[1].params;
  EXPECT_EQ(calls[2].method, ".login");
  EXPECT_NE(calls[2].params.find("acc0"), std::string::npos);
  // The password is not kept once the screen is left.
  EXPECT_STREQ(GetLoginPassword(), "");
  // The start-up check ran with the file let go, then the file was locked again; sound 5 came
  // before the menu.
  EXPECT_EQ(g_SaveTask.kind, kSaveTaskStartUpCheck);
  EXPECT_EQ(lockDuringCheck, 0);
  EXPECT_EQ(g_SaveLocked, 1);
  const int sound = harness->FrameOfSound(5);
  ASSERT_GE(sound, 0);
  ASSERT_GE(menuFrame, 0);
  EXPECT_LE(sound, menuFrame);
  EXPECT_EQ(g_closeRequests, 0);
  LockSaveFile(0);
}

TEST_F(OnlineFlowTest, NoUpdateNoticesOrMessagesGoStraightFromTheConnectBoxToTheMemberLogin) {
  Then(OnLogin, INPUT_CANCEL);
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_EQ(g_OnlineReturnToTitle, 1);
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(harness->FrameOfSound(4) >= 0, true);  // the login screen's cancel
  EXPECT_EQ(GetOnlineSession(), nullptr);
}

// The connect box stands open with its words ("接続中") and its "ゲーム終了" button from the
// first frame it is drawn, however soon the connection ends.
TEST_F(OnlineFlowTest, TheConnectBoxShowsItsWordsAndButtonFromItsFirstFrame) {
  int state = -1, glyphs = -1, wait = -1, label = -1;
  watch = [&] {
    if (state >= 0 || GetMessageWindowState() == kWindowClosed) return;
    state = GetMessageWindowState();
    glyphs = g_MessageWindow->glyphCount;
    wait = GetButtonWaitState();
    label = g_MessageWindow->labelKind;
  };
  Then(OnLogin, INPUT_CANCEL);
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_EQ(state, kWindowOpen);
  EXPECT_EQ(glyphs, 3);
  EXPECT_EQ(wait, kWaitWaiting);
  EXPECT_EQ(label, 1);
}

// The member login fills in the member id of the last login (the registry keeps it) and typing
// adds to it; the caret blinks after the chosen field's text, on 32 of every 64 frames.
TEST_F(OnlineFlowTest, TheLastMemberIdIsFilledInTypingAddsToItAndTheCaretBlinksAfterIt) {
  LogIn("member7", "pw");
  Then(OnAccounts, INPUT_CANCEL);
  EXPECT_EQ(RunFlow(), 3);

  std::vector<std::string> ids, passwords;
  watch = [&] {
    if (!OnLogin()) return;
    ids.push_back(GetLoginFieldShown(0));
    passwords.push_back(GetLoginFieldShown(1));
  };
  // (The frame that opens the screen's frame comes before the id is filled in.)
  const auto stillOnLogin = [&] { return OnLogin() && ids.size() >= 65; };
  Then(stillOnLogin, 0, 'x');
  Then(stillOnLogin, INPUT_DOWN);
  Then([&] { return OnLogin() && ids.size() >= 140; }, INPUT_CANCEL);
  EXPECT_EQ(RunFlow(), 3);
  ASSERT_GE(ids.size(), 140u);
  EXPECT_STREQ(GetLoginMemberId(), "member7x");
  // Frames 1..64 show the filled-in id, with the caret on 32 of them and the password row empty.
  int caret = 0;
  for (int f = 1; f <= 64; ++f) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(ids[f] == "member7" || ids[f] == "member7_") << ids[f];
    caret += ids[f] == "member7_";
    EXPECT_EQ(passwords[f], "");
  }
  EXPECT_EQ(caret, 32);
  // On the password row the caret follows the (empty) stars and the id stands as typed.
  EXPECT_EQ(ids.back(), "member7x");
  const int blinks =
      static_cast<int>(std::count(passwords.end() - 64, passwords.end(), std::string("_")));
  EXPECT_EQ(blinks, 32);
}

// Keys and characters typed at once land as typed, whatever the frames: Down then "ab" put
// both characters into the password, Up then "cd" both into the member id, each burst of
// key changes and typed characters (the window's messages) coming between two frames.
TEST_F(OnlineFlowTest, AnArrowAndCharactersTypedAtOnceMoveToTheFieldFirst) {
  int loginFrames = 0;
  std::string id, password;
  watch = [&] {
    if (!OnLogin()) return;
    ++loginFrames;
    id = GetLoginMemberId();
    password = GetLoginPassword();
    namespace hl = platform::dinput::headless;
    if (loginFrames == 10) {
      hl::Key(DIK_DOWN, true);
      hl::Type(app->m_hWnd, "ab");
      hl::Key(DIK_DOWN, false);
    } else if (loginFrames == 30) {
      hl::Key(DIK_UP, true);
      hl::Type(app->m_hWnd, "cd");
      hl::Key(DIK_UP, false);
    }
  };
  Then([&] { return loginFrames >= 50; }, INPUT_CANCEL);
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_EQ(id, "cd");
  EXPECT_EQ(password, "ab");
}

// The second server's key exchange waits for the first one's worker to end, however long
// that takes after its report.
TEST_F(OnlineFlowTest, A503OnTheFirstServerThenSuccessShowsNoErrorDialog) {
  for (bool slowEnd : {false, true}) {
    SCOPED_TRACE(slowEnd ? "worker ends late" : "worker ends at once");
    if (slowEnd) SetOnlineClientFactory(&MakeSlowlyEndingClient);
    dialogSeen = false;
    server.QueueScript([](const RecordedRequest&, ServiceTestServer&) -> std::optional<TestReply> {
      TestReply reply;
      reply.status = 503;
      return reply;
    });
    Then(OnLogin, INPUT_CANCEL);
    EXPECT_EQ(RunFlow(), 3);
    EXPECT_FALSE(dialogSeen);
    EXPECT_TRUE(actions.empty());  // the login screen was reached
    actions.clear();
  }
}

TEST_F(OnlineFlowTest, ASeeOtherOnTheKeyExchangeEndsInTheErrorDialog) {
  server.QueueScript([](const RecordedRequest&, ServiceTestServer&) -> std::optional<TestReply> {
    TestReply reply;
    reply.status = 303;
    reply.headers.push_back({"Location", "http://elsewhere.example/"});
    return reply;
  });
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(g_OnlineReturnToTitle, 1);
}

TEST_F(OnlineFlowTest, RefusingAnOptionalUpdateGoesOnToTheLogin) {
  server.SetMethod(".negotiation", Negotiation("EXEC never\n", 0));
  autoAnswer = false;
  Then(WindowAsking, INPUT_RIGHT);  // to no
  Then(WindowAsking, INPUT_CONFIRM);
  Then(OnLogin, INPUT_CANCEL);
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_TRUE(actions.empty());
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(g_closeRequests, 0);
}

TEST_F(OnlineFlowTest, RefusingToRetryAFailedRequiredUpdateClosesTheGame) {
  server.SetMethod(".negotiation", Negotiation("EXEC\n", 1));  // a script error
  const auto retryQuestion = [] { return WindowAsking() && GetOnlineErrorDialogPosition() < 0; };
  Then(retryQuestion, INPUT_RIGHT);
  Then(retryQuestion, INPUT_CONFIRM);
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(actions.empty());  // the retry question was asked and refused
  // The dialog's quit notice may have asked already; the refusal asks in any case.
  EXPECT_GE(g_closeRequests, 1);
  EXPECT_EQ(harness->AllCalls().back(), "WM_CLOSE");
  EXPECT_EQ(g_OnlineReturnToTitle, 1);
}

TEST_F(OnlineFlowTest, AScriptWithoutADownloadEndsTheProgressScreen) {
  server.SetMethod(".negotiation", Negotiation("\n", 1));  // nothing to fetch: done at once
  Then(OnLogin, INPUT_CANCEL);
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_TRUE(actions.empty());
  EXPECT_FALSE(dialogSeen);
  EXPECT_GT(plainWaits, 0);  // the update's done box
  EXPECT_EQ(g_closeRequests, 0);
}

// The update's script as the runner would report it, after the progress reached 100 percent.
class ScriptedUpdateTest : public OnlineFlowTest {
 protected:
  void SetUp() override {
    OnlineFlowTest::SetUp();
    SetOnlineClientFactory(&MakeScriptedUpdateClient);
    server.SetMethod(".negotiation", Negotiation("HTTPGET /h/patch 100 0\nEXEC patch\n", 1));
    updateReports = {{kUpdateDownloadStarted, 100}, {kUpdateProgress, 50}, {kUpdateProgress, 100}};
  }
};

TEST_F(ScriptedUpdateTest, ARestartClosesTheGameWithoutTheDoneBox) {
  updateReports.push_back({kUpdateRestart, 0});
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_TRUE(updateReports.empty());
  EXPECT_EQ(g_closeRequests, 1);
  EXPECT_EQ(plainWaits, 0);
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(g_OnlineReturnToTitle, 1);
}

TEST_F(ScriptedUpdateTest, AScriptErrorAfterAHundredPercentEndsInTheErrorDialog) {
  updateReports.push_back({kUpdateScriptError, 3});
  // Then the retry question for the required update, refused.
  const auto retryQuestion = [] { return WindowAsking() && GetOnlineErrorDialogPosition() < 0; };
  Then(retryQuestion, INPUT_RIGHT);
  Then(retryQuestion, INPUT_CONFIRM);
  EXPECT_EQ(RunFlow(), 3);
  EXPECT_TRUE(updateReports.empty());
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(plainWaits, 0);
  EXPECT_TRUE(actions.empty());
  EXPECT_GE(g_closeRequests, 1);
}

// ---- the screens alone ----------------------------------------------------------------------

TEST(MemberLoginField, IdsTakeLettersAndDigitsPasswordsPrintableAsciiAndAFullFieldItsLast) {
  struct Case {
    int item;
    std::int32_t typed;
    bool accepted;
  } cases[] = {{0, 'a', true},  {0, 'Z', true},   {0, '7', true},   {0, '-', false},
               {0, ' ', false}, {0, 0xB1, false}, {1, ' ', true},   {1, '~', true},
               {1, 9, false},   {1, 127, false},  {1, 0xB1, false}, {2, 'a', false}};
  for (const Case& c : cases) {
    char field[kOnlineIdMax + 1] = "ab";
    EXPECT_EQ(EditMemberLoginField(field, c.item, c.typed), c.accepted) << c.item << " " << c.typed;
    EXPECT_EQ(std::strlen(field), c.accepted ? 3u : 2u);
  }
  char field[kOnlineIdMax + 1] = {};
  for (int i = 0; i < 20; ++i) EditMemberLoginField(field, 0, 'a');
  EXPECT_TRUE(EditMemberLoginField(field, 0, 'b'));
  EXPECT_EQ(std::string(field), std::string(19, 'a') + "b");
}

TEST(NoticePages, LineEndsBecomeOneLineFeedAndLongTextsBecomeSeveralPages) {
  EXPECT_EQ(NormaliseLineEnds("a\r\nb\n\rc\rd\n"), "a\nb\nc\nd\n");
  EXPECT_EQ(NormaliseLineEnds("\r\n\r"), "\n");  // the CR LF first, then LF CR
  EXPECT_EQ(BuildNoticePages({"short"}), std::vector<std::string>{"short"});
  EXPECT_TRUE(BuildNoticePages({}).empty());
  const std::string lines(60, '\n');
  const auto pages = BuildNoticePages({lines + "end", "second"});
  ASSERT_GE(pages.size(), 3u);
  std::string joined;
  for (std::size_t i = 0; i + 1 < pages.size(); ++i) joined += pages[i];
  EXPECT_EQ(joined, lines + "end");
  EXPECT_EQ(pages.back(), "second");
  // A page never holds more than 1024 characters, however small its escapes make the glyphs.
  const std::string tiny = "\033S1" + std::string(3000, 'x');
  for (const std::string& p : BuildNoticePages({tiny})) EXPECT_LE(p.size(), 1024u);
}

TEST(OnlineFrame, MovesAtLeastAUnitAFrameSoItClosesToZeroAndSnapsToItsTarget) {
  CloseOnlineFrame();
  SetOnlineFrameHeight(240);
  int frames = 0;
  while (GetOnlineFrameState() != kOnlineFrameOpen && frames < 1000) {
    AnimateOnlineFrame();
    ++frames;
  }
  EXPECT_EQ(GetOnlineFrameHeight(), 240);
  EXPECT_EQ(frames, 35);  // 7 a frame
  EXPECT_EQ(GetOnlineFrameTop(), 110);
  SetOnlineFrameHeight(0);
  EXPECT_EQ(GetOnlineFrameState(), kOnlineFrameShrinking);
  for (frames = 0; GetOnlineFrameState() != kOnlineFrameClosed && frames < 1000; ++frames)
    AnimateOnlineFrame();
  EXPECT_EQ(GetOnlineFrameHeight(), 0);
  EXPECT_EQ(frames, 240);
}

class AccountListTest : public OnlineFlowTest {
 protected:
  void Accounts(int n, int status) {
    session = std::make_unique<OnlineSession>();
    for (int i = 0; i < n; ++i)
      session->accounts.push_back({901301, i, "acc" + std::to_string(i), status});
    g_OnlineSession = session.get();
  }
  void TearDown() override {
    g_OnlineSession = nullptr;
    OnlineFlowTest::TearDown();
  }
  std::unique_ptr<OnlineSession> session;
};

TEST_F(AccountListTest, AOnePageNoticeLeavesOnTheFirstConfirm) {
  Accounts(0, 0);
  session->noticePages = {"a notice\r\nof two lines"};
  Then([] { return FrameOpenAt(kOnlineFrameFullHeight); }, INPUT_CONFIRM);
  harness->SetFrameBudget(400);
  EXPECT_EQ(harness->Run([] { return RunNoticeViewer(0); }), 1);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(harness->FrameOfSound(0), -1);  // no page was turned
  EXPECT_GE(harness->FrameOfSound(3), 0);   // the viewer was left by a choice
}

TEST_F(AccountListTest, ARefusedLoginRunsTheErrorDialogOnceAndReturnsToTheList) {
  Accounts(1, 0);
  session->accounts[0].ac = std::string(kOnlineIdMax + 4, 'a');  // the session refuses it
  Then(OnAccounts, INPUT_CONFIRM);
  Then([&] { return dialogSeen && OnAccounts(); }, INPUT_CANCEL);
  EXPECT_EQ(harness->Run([] { return RunAccountListScreen(); }), 0);
  EXPECT_EQ(dialogs, 1);
  // No message window but the dialog's: the login's wait box never came up.
  EXPECT_EQ(windowFramesOutsideDialog, 0);
  EXPECT_TRUE(actions.empty());  // back on the list, then cancelled
  EXPECT_EQ(session->loginStep, 0);
}

TEST_F(AccountListTest, WithoutItsWorkAreaTheListGivesUpAtOnce) {
  Accounts(2, 0);
  // The main heap full.
  std::vector<void*> blocks;
  for (std::uint64_t size = 1u << 20; size >= 16; size /= 2)
    while (void* p = AllocGameMemory(16, size)) blocks.push_back(p);
  const std::optional<int> result = harness->Run([] { return RunAccountListScreen(); });
  for (void* p : blocks) FreeGameMemory(p);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(harness->Frames(), 0);
  EXPECT_EQ(GetAccountPageCount(), 0);
}

TEST_F(AccountListTest, FiveAccountsMakeTwoPagesTheSecondWithOneRow) {
  Accounts(5, 0);
  int pages = 0, rowsFirst = 0, rowsSecond = 0, cursorSecond = -1;
  Then(
      [&] {
        rowsFirst = GetAccountRowsShown();
        pages = GetAccountPageCount();
        return OnAccounts();
      },
      INPUT_RIGHT);
  Then(
      [&] {
        rowsSecond = GetAccountRowsShown();
        cursorSecond = GetAccountCursor();
        return GetAccountPage() == 1;
      },
      INPUT_CANCEL);
  EXPECT_EQ(harness->Run([] { return RunAccountListScreen(); }), 0);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(rowsFirst, 4);
  EXPECT_EQ(rowsSecond, 1);
  EXPECT_EQ(cursorSecond, 2);
  EXPECT_GE(harness->FrameOfSound(1), 0);
}

TEST_F(AccountListTest, AccountsThatAreAllStoppedLeaveOnlyTheButtons) {
  Accounts(3, 1);
  std::vector<int> cursors;
  const auto record = [&] {
    if (!OnAccounts()) return false;
    cursors.push_back(GetAccountCursor());
    return true;
  };
  for (int i = 0; i < 4; ++i) Then(record, INPUT_DOWN);
  Then(record, INPUT_UP);
  Then(record, INPUT_CONFIRM);  // on the quit button: a close request, the list stays
  Then(record, INPUT_CANCEL);
  EXPECT_EQ(harness->Run([] { return RunAccountListScreen(); }), 0);
  EXPECT_EQ(cursors, (std::vector<int>{0, 1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(g_closeRequests, 1);
}

}  // namespace
