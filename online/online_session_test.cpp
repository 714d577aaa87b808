// The online session: its request states under the client's messages, the argument and record
// checks, the update request, the member id in the registry and the session's start and stop.
// The client sends nothing (a recording client); host names resolve through an injected
// resolver, and its results come back through a queue window.
#include "online/online_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/callwire/host_resolution.h"
#include "online/service_methods.h"
#include "online/testing/recording_client.h"
#include "online/update_script.h"
#include "platform/base/messages.h"
#include "platform/registry/registry.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace {

using online_testing::RecordingClient;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

int SessionResolver(const char* name, std::vector<callwire::Ipv4Address>& out) {
  const std::string n = name;
  if (n != kFirstServiceHost && n != kSecondServiceHost) return callwire::WSAHOST_NOT_FOUND;
  out.push_back({127, 0, 0, 1});
  return 0;
}

// Holds the last message index the session asked for. The negotiation test puts it back to -1
// before each case, so -1 afterwards means the table was not consulted.
int g_askedMessage = -1;
const char* TestUiMessage(int index) {
  g_askedMessage = index;
  return "message from the table";
}

// Messages the session takes end here with 0; the rest get default handling. The started flag is
// checked first because g_OnlineSession is null once the session has stopped, while the window
// lives on until TearDown destroys it.
LRESULT SessionWindow(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (g_OnlineSessionStarted && HandleOnlineMessage(g_OnlineSession, message, w, l)) return 0;
  return DefWindowProc(hwnd, message, w, l);
}

// Counts the replies that are freed.
int g_repliesFreed = 0;
// The handler owns the reply a message carries and deletes it through a base pointer. Counting in
// the overridden destructor shows that the deletion took place, also for replies whose content the
// session ignores.
class CountedReply : public MethodReply {
 public:
  ~CountedReply() override { ++g_repliesFreed; }
};

// Makes a text payload the receiver can own: a new[] copy with its NUL. A string literal could not
// be posted in its place, because the handler frees what it is given.
char* HeapText(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

// Lays the words out in the machine's order, as the record travels. The array reference makes the
// compiler insist on exactly twelve words, and 12 * 4 bytes is the 48 of kStageRecordSize, so the
// copy fills the vector exactly.
std::vector<std::uint8_t> Record(const std::int32_t (&words)[12]) {
  std::vector<std::uint8_t> bytes(kStageRecordSize);
  std::memcpy(bytes.data(), words, kStageRecordSize);
  return bytes;
}

// A record that passes the stage check, from which cases change one word at a time. Words 8 and 9
// are both 4, which puts word 9 right at its limit: raising it to 5 is enough to make the record
// fail.
constexpr std::int32_t kValidStage[12] = {5, 1, 2, 3, 4, 5, 6, 7, 4, 4, 19, 9999};
// Passes the server check. Word 9 (10) is larger than word 8 (9) here, which the stage check would
// refuse but the server check allows.
constexpr std::int32_t kValidServer[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Each test gets a started session bound to a real queue window, with a recording client in place
// of the network one. Tests drive it in two ways: Send gives a message straight to the handler,
// while Pump delivers what a lookup posted to the window. Both run on the test's own thread, so
// nothing changes the session between two statements of a test.
class SessionTest : public ::testing::Test {
 protected:
  // The replacements go in before StartOnlineSession, because starting makes the client through
  // the factory and the session's constructor already reads the member id from the registry. The
  // window must exist by then too, since the client is bound to it.
  void SetUp() override {
    env_.Set("XDG_CONFIG_HOME", temp_ / "config");
    env_.Set("XDG_DATA_HOME", temp_ / "data");
    callwire::set_host_resolver(&SessionResolver);
    SetOnlineClientFactory(&online_testing::MakeRecordingClient);
    SetOnlineUiMessageLookup(&TestUiMessage);
    window = platform::CreateQueueWindow("session test", "", &SessionWindow);
    ASSERT_TRUE(StartOnlineSession(window));
    session = GetOnlineSession();
    // The session owns this client; the fixture only borrows the pointer, which goes stale when
    // the session stops or is reset.
    client = online_testing::g_recordingClient;
    ASSERT_NE(client, nullptr);
  }
  // The order matters. A running lookup must report while its window still exists, the session
  // stops before that window is destroyed, and only then are the game's own lookup, factory and
  // resolver put back. A test that has already stopped its session is fine, as StopOnlineSession
  // then just returns false.
  void TearDown() override {
    WaitResolved();
    StopOnlineSession();
    Drain();
    DestroyWindow(window);
    SetOnlineUiMessageLookup(nullptr);
    SetOnlineClientFactory(nullptr);
    callwire::set_host_resolver(nullptr);
  }

  // Polls the condition about every 2 ms for up to ten seconds. The condition is tried before the
  // clock is read, so one that already holds returns at once. It may have side effects: several
  // tests pump the window from inside it, which is what makes the awaited state come about.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // Waits for a running lookup to report.
  static void WaitResolved() {
    // IsResolving is a static query, so this also works in TearDown when no session is left.
    EXPECT_TRUE(WaitUntil([] { return !ServiceSession::IsResolving(); }));
  }
  // Hands what the window received to the session.
  void Pump() {
    // Nothing else dispatches the window's messages, so a posted result stays without effect until
    // this runs. Tests rely on that to decide when a lookup's answer reaches the session.
    MSG m;
    while (PeekMessage(&m, window, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // Throws away what the window received (nothing in it carries a payload).
  void Drain() {
    // The messages are removed but not dispatched, so a lookup's answer dropped here never reaches
    // the session. A message with a payload would leak it.
    MSG m;
    while (PeekMessage(&m, window, 0, 0, PM_REMOVE)) {
    }
  }
  // Bypasses the queue and the window procedure, so the effect is complete on return and the
  // result tells whether the session took the message.
  bool Send(UINT message, WPARAM w, LPARAM l = 0) {
    return HandleOnlineMessage(session, message, w, l);
  }
  // The client can only step forward, and stepping past the second server comes round to the
  // first, so two steps reach either index. A failing ASSERT here leaves this helper only; the
  // calling test goes on.
  void SetHostIndex(int index) {
    for (int i = 0; i < 2 && client->GetHostIndex() != index; ++i) client->AdvanceHost();
    ASSERT_EQ(client->GetHostIndex(), index);
  }
  // A request in progress at a login step, as a begin leaves it.
  void Busy(int kind, int step) {
    // Written straight into the fields, without a begin and so without a call on the client. Kind
    // 0 is used as well, for replies that belong to no polled request.
    session->requestKind = kind;
    session->requestState = kRequestBusy;
    session->loginStep = step;
  }
  // Uses EXPECT so that a table goes on to its next case; `what` names the case that failed.
  void ExpectError(int kind, int code, const std::string& what) {
    EXPECT_EQ(session->errorKind, kind) << what;
    EXPECT_EQ(session->errorCode, code) << what;
  }

  // Declared before env_ because members are destroyed in reverse order: the environment guard
  // goes first, and then the folder its variables point into.
  platform::testing::TempFolder temp_;
  platform::testing::EnvironmentGuard env_;
  HWND window = nullptr;
  // Borrowed from the global session. A test that stops and restarts the session must fetch this
  // again.
  OnlineSession* session = nullptr;
  RecordingClient* client = nullptr;
};

// ---- pollers ------------------------------------------------------------------------------------

TEST_F(SessionTest, APollerOfAnotherKindAnswersFourAndChangesNothing) {
  // Both outputs belong to the pollers in the table below. A poller asked about a request of
  // another kind must not write to them.
  std::uint8_t buffer[kStageRecordSize] = {};
  int percent = -1;
  struct Poller {
    int kind;
    std::function<int()> poll;
  } pollers[] = {
      {kRequestConnect, [&] { return session->PollConnect(); }},
      {kRequestKeyExchange, [&] { return session->PollKeyExchange(); }},
      {kRequestNegotiate, [&] { return session->PollNegotiate(); }},
      {kRequestAuthenticate, [&] { return session->PollAuthenticate(); }},
      {kRequestUpdateScript, [&] { return session->PollUpdateProgress(&percent); }},
      {kRequestUpdateCancel, [&] { return session->PollUpdateCancel(); }},
      {kRequestLogin, [&] { return session->PollLogin(); }},
      {kRequestStageRecord, [&] { return session->PollStageRecordReply(buffer); }},
  };
  for (const Poller& p : pollers) {
    // Kind 0, meaning no request, and each request kind the header defines.
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, 11}) {
      if (kind == p.kind) continue;
      for (int state : {kRequestOk, kRequestError, kRequestBusy}) {
        session->requestKind = kind;
        session->requestState = state;
        // The key exchange poller turns into a connect request when a server switch is pending.
        // Setting the flag here shows that the kind is compared first: otherwise requestKind would
        // change under a request that is not its own.
        session->hostSwitchPending = 1;
        EXPECT_EQ(p.poll(), 4) << p.kind << " " << kind;
        EXPECT_EQ(session->requestKind, kind);
        EXPECT_EQ(session->requestState, state);
        EXPECT_EQ(session->errorKind, kErrorNone);
      }
    }
  }
  // The progress poller left its output alone in each foreign state.
  EXPECT_EQ(percent, -1);
}

// A finished result is handed out once. The poll that returns 0 or 1 also closes the request, so a
// screen must keep the answer rather than ask again; a busy request stays open and can be polled
// each frame.
TEST_F(SessionTest, APollerReportsBusyAndClosesAFinishedRequest) {
  struct Case {
    int state, result, stateAfter, kindAfter;
  } cases[] = {
      {kRequestBusy, 2, kRequestBusy, kRequestLogin},
      {kRequestOk, 0, kRequestIdle, 0},
      {kRequestError, 1, kRequestIdle, 0},
  };
  for (const Case& c : cases) {
    session->requestKind = kRequestLogin;
    session->requestState = c.state;
    EXPECT_EQ(session->PollLogin(), c.result);
    EXPECT_EQ(session->requestState, c.stateAfter);
    EXPECT_EQ(session->requestKind, c.kindAfter);
    // Busy answers 2 again. After a finished one the kind is 0, so the same poller now sees
    // another kind and answers 4.
    EXPECT_EQ(session->PollLogin(), c.state == kRequestBusy ? 2 : 4);
  }
}

// ---- begins -------------------------------------------------------------------------------------

TEST_F(SessionTest, OverLongIdsAndOutOfRangeRecordsAreRefusedBeforeAnythingIsSent) {
  // The longest id that is accepted, kOnlineIdMax characters; the next string is one over.
  const std::string twenty(20, 'm');
  const std::string twentyOne(21, 'm');
  // The valid record with one word replaced. The returned vector is a temporary that lives to the
  // end of the full expression, so its data() holds for the whole begin call it is passed to.
  auto stage = [](int word, std::int32_t value) {
    std::int32_t words[12];
    std::memcpy(words, kValidStage, sizeof words);
    words[word] = value;
    return Record(words);
  };
  // With both ids too long the code is -10, so the member id is checked before the password. Word
  // 9 is measured against the record's own word 8, which is 4: the value 4 is accepted and 5 gives
  // -6.
  struct Case {
    std::string name;
    std::function<int()> begin;
    int code;      // 0: accepted
    int kind = 0;  // the request when accepted
    const char* call = "";
  } cases[] = {
      {"member 20", [&] { return session->BeginAuthenticate(twenty.c_str(), "pw"); }, 0,
       kRequestAuthenticate, "Authenticate"},
      {"member 21", [&] { return session->BeginAuthenticate(twentyOne.c_str(), "pw"); }, -10},
      {"password 20", [&] { return session->BeginAuthenticate("m", twenty.c_str()); }, 0,
       kRequestAuthenticate, "Authenticate"},
      {"password 21", [&] { return session->BeginAuthenticate("m", twentyOne.c_str()); }, -9},
      {"both 21", [&] { return session->BeginAuthenticate(twentyOne.c_str(), twentyOne.c_str()); },
       -10},
      {"account 20", [&] { return session->BeginLogin(twenty.c_str()); }, 0, kRequestLogin,
       "Login"},
      {"account 21", [&] { return session->BeginLogin(twentyOne.c_str()); }, -8},
      {"record valid", [&] { return session->BeginStageRecordUpload(stage(0, 5).data()); }, 0,
       kRequestStageRecord, "CallMethod 1 48"},
      {"word 0 any", [&] { return session->BeginStageRecordUpload(stage(0, INT32_MIN).data()); }, 0,
       kRequestStageRecord, "CallMethod 1 48"},
      {"word 9 = word 8", [&] { return session->BeginStageRecordUpload(stage(9, 4).data()); }, 0,
       kRequestStageRecord, "CallMethod 1 48"},
      {"word 9 > word 8", [&] { return session->BeginStageRecordUpload(stage(9, 5).data()); }, -6},
      {"word 3 too big", [&] { return session->BeginStageRecordUpload(stage(3, 324002).data()); },
       -6},
      {"null record", [&] { return session->BeginStageRecordUpload(nullptr); }, -6},
  };
  for (const Case& c : cases) {
    // An accepted case leaves its request busy and a refused one leaves an error, so each case is
    // put back to idle by hand.
    session->requestKind = 0;
    session->requestState = kRequestIdle;
    session->errorKind = kErrorNone;
    session->errorCode = 0;
    client->calls.clear();
    if (c.code == 0) {
      EXPECT_EQ(c.begin(), 0) << c.name;
      EXPECT_EQ(session->requestKind, c.kind) << c.name;
      EXPECT_EQ(session->requestState, kRequestBusy) << c.name;
      EXPECT_EQ(session->errorKind, kErrorNone) << c.name;
      ASSERT_EQ(client->calls.size(), 1u) << c.name;
      // rfind from position 0 can match only at the very start, which makes this a prefix test.
      // The recorded call goes on with its arguments, and the table names just the part that
      // matters.
      EXPECT_EQ(client->calls[0].rfind(c.call, 0), 0u) << c.name;
    } else {
      EXPECT_EQ(c.begin(), 1) << c.name;
      ExpectError(kErrorArgument, c.code, c.name);
      // A refused argument opens no request. If it did, the screen would poll a busy state that no
      // message ever ends.
      EXPECT_EQ(session->requestKind, 0) << c.name;
      EXPECT_EQ(session->requestState, kRequestIdle) << c.name;
      EXPECT_TRUE(client->calls.empty()) << c.name;
    }
  }
  // What was accepted went as given: the account id is kept, the record sent whole.
  EXPECT_STREQ(session->accountId, twenty.c_str());
  // The record with word 9 at 4 was the last one accepted; the three refused after it must not
  // have reached the client. In the same way the refused 21-character ids left accountId and
  // memberId as the last accepted begins set them.
  EXPECT_EQ(client->sent, stage(9, 4));
  EXPECT_EQ(session->memberId, std::string("m"));
}

// An answer of 0 from the client means it did not start the call. The begin then returns 1 without
// opening a request, unlike a refused argument, which also sets error kind 6.
TEST_F(SessionTest, AClientThatRefusesLeavesStateAndErrorAlone) {
  client->answer = 0;
  // An older error is planted so that a begin which cleared it or wrote its own would both be
  // noticed.
  session->errorKind = kErrorResolve;
  session->errorCode = 11001;
  const std::vector<std::uint8_t> record = Record(kValidStage);
  EXPECT_EQ(session->BeginNegotiate(), 1);
  EXPECT_EQ(session->BeginAuthenticate("member", "pw"), 1);
  EXPECT_EQ(session->BeginLogin("acc"), 1);
  EXPECT_EQ(session->BeginStageRecordUpload(record.data()), 1);
  EXPECT_EQ(session->requestKind, 0);
  EXPECT_EQ(session->requestState, kRequestIdle);
  ExpectError(kErrorResolve, 11001, "refused");
}

// ---- records ------------------------------------------------------------------------------------

TEST(Records, EachWordIsCheckedAtItsBounds) {
  // Both checks get the same value in the same word, since their ranges differ. For word 2, -1200
  // is refused in a stage record and accepted in a server record, -1201 is refused by both, and
  // 2001 is accepted only in a stage record.
  struct Case {
    int word;
    std::int32_t value;
    bool stageOk, serverOk;
  } cases[] = {
      {0, INT32_MIN, true, false}, {0, -1, true, false},      {0, 9999, true, true},
      {0, 10000, true, false},     {1, -1, false, false},     {1, 9999, true, true},
      {1, 10000, false, false},    {2, -1, false, true},      {2, -1200, false, true},
      {2, -1201, false, false},    {2, 2000, true, true},     {2, 2001, true, false},
      {2, 9999, true, false},      {2, 10000, false, false},  {3, 9999, true, true},
      {3, 10000, true, false},     {3, 324001, true, false},  {3, 324002, false, false},
      {4, 99999, true, true},      {4, 100000, true, false},  {4, 324001, true, false},
      {4, 324002, false, false},   {5, 9999, true, true},     {5, 10000, false, true},
      {5, 99999, false, true},     {5, 100000, false, false}, {6, 999, true, true},
      {6, 1000, true, false},      {6, 99999, true, false},   {6, 100000, false, false},
      {7, 320, true, true},        {7, 321, true, false},     {7, 999, true, false},
      {7, 1000, false, false},     {8, 8, true, true},        {8, 9, false, true},
      {8, 240, false, true},       {8, 241, false, false},    {9, 0, true, true},
      {9, 4, true, true},          {9, 5, false, true},       {9, 9999, false, true},
      {9, 10000, false, false},    {9, -1, false, false},     {10, 19, true, true},
      {10, 20, false, true},       {10, 9999, false, true},   {10, 10000, false, false},
      {11, 19, true, true},        {11, 20, true, false},     {11, 9999, true, false},
      {11, 10000, false, false},   {11, -1, false, false},
  };
  EXPECT_TRUE(ValidateStageRecord(Record(kValidStage).data()));
  EXPECT_TRUE(ValidateServerRecord(Record(kValidServer).data()));
  for (const Case& c : cases) {
    // Fresh copies for each case, so exactly one word differs from a valid record and a wrong
    // answer can only come from that word's range.
    std::int32_t stage[12], server[12];
    std::memcpy(stage, kValidStage, sizeof stage);
    std::memcpy(server, kValidServer, sizeof server);
    stage[c.word] = c.value;
    server[c.word] = c.value;
    EXPECT_EQ(ValidateStageRecord(Record(stage).data()), c.stageOk) << c.word << " " << c.value;
    EXPECT_EQ(ValidateServerRecord(Record(server).data()), c.serverOk) << c.word << " " << c.value;
  }
  // Word 9 is bounded by word 8 as it stands.
  std::int32_t stage[12];
  std::memcpy(stage, kValidStage, sizeof stage);
  // With word 8 at 0, word 9 may be 0 but not 1. The limit is the value in word 8, not the largest
  // value word 8 could hold, which is 8 in a stage record.
  stage[8] = 0;
  stage[9] = 0;
  EXPECT_TRUE(ValidateStageRecord(Record(stage).data()));
  stage[9] = 1;
  EXPECT_FALSE(ValidateStageRecord(Record(stage).data()));
  EXPECT_FALSE(ValidateStageRecord(nullptr));
  EXPECT_FALSE(ValidateServerRecord(nullptr));
}

// The reply's first 48 bytes go into the caller's buffer before their ranges are checked. A
// full-length record that is out of range therefore answers 1 with the buffer already overwritten,
// so a caller must go by the result and not by the buffer. A reply that is too short, or a failed
// request, writes nothing.
TEST_F(SessionTest, AWholeServerRecordIsCopiedBeforeItsRangesAreChecked) {
  std::int32_t low[12];
  std::memcpy(low, kValidServer, sizeof low);
  // The lowest value the server check accepts in word 2; tooLow goes one below it.
  low[2] = -1200;
  std::int32_t tooLow[12];
  std::memcpy(tooLow, low, sizeof tooLow);
  tooLow[2] = -1201;
  // One byte more than a record. The extra byte is ignored rather than refused, and it must not be
  // written past the 48 bytes of the buffer.
  std::vector<std::uint8_t> longer = Record(low);
  longer.push_back(0xEE);
  struct Case {
    const char* name;
    int state;
    std::vector<std::uint8_t> reply;
    int result;
    int errorKind, errorCode;
    std::vector<std::uint8_t> copied;  // empty: the buffer stays untouched
  } cases[] = {
      {"word 2 at -1200", kRequestOk, Record(low), 0, kErrorNone, 0, Record(low)},
      {"longer than 48", kRequestOk, longer, 0, kErrorNone, 0, Record(low)},
      {"word 2 at -1201", kRequestOk, Record(tooLow), 1, kErrorServerRecord, -7, Record(tooLow)},
      {"47 bytes", kRequestOk, std::vector<std::uint8_t>(47, 0), 1, kErrorServerRecord, -7, {}},
      {"no bytes", kRequestOk, {}, 1, kErrorServerRecord, -7, {}},
      {"failed request", kRequestError, Record(low), 1, kErrorNone, 0, {}},
  };
  for (const Case& c : cases) {
    session->requestKind = kRequestStageRecord;
    session->requestState = c.state;
    session->recordReply = c.reply;
    session->errorKind = kErrorNone;
    session->errorCode = 0;
    // A fill value that none of the records consists of, so that a write to the buffer shows.
    std::vector<std::uint8_t> out(kStageRecordSize, 0xAB);
    EXPECT_EQ(session->PollStageRecordReply(out.data()), c.result) << c.name;
    EXPECT_EQ(session->requestState, kRequestIdle) << c.name;
    EXPECT_EQ(session->requestKind, 0) << c.name;
    ExpectError(c.errorKind, c.errorCode, c.name);
    // Once a successful request has been polled the stored reply is gone, whether its record was
    // in range or not, so it cannot be taken for the answer to a later upload.
    if (c.state == kRequestOk) {
      EXPECT_TRUE(session->recordReply.empty()) << c.name;
    }
    if (c.copied.empty()) {
      EXPECT_EQ(out, std::vector<std::uint8_t>(kStageRecordSize, 0xAB)) << c.name;
    } else {
      EXPECT_EQ(out, c.copied) << c.name;
    }
  }
  session->requestKind = kRequestStageRecord;
  session->requestState = kRequestBusy;
  // While the request is busy the buffer is not touched, so even null will do.
  EXPECT_EQ(session->PollStageRecordReply(nullptr), 2);
}

// ---- the client's messages ----------------------------------------------------------------------

TEST_F(SessionTest, ResolveKeyExchangeAndFailureMessagesSetStateStepAndError) {
  // A resolver answer of 11001 or 11004 on the first server moves to the second and keeps the
  // request busy; on the last it becomes the error, and the index comes round to 0. Other resolver
  // errors, such as 10060, fail at once without a switch. In the key exchange, 503 and a transport
  // failure switch servers while one is left, whereas 302 goes back to step 0 on the same server.
  struct Case {
    const char* name;
    int kind, step, hostIndex;
    unsigned long transport;  // the client's recorded transport error
    // Decides whether a failure also counts as a lost connection. With keep-alive on, a 403 or a
    // failed call sets connectionLost but a 401 does not; with it off, the 403 sets only the
    // error.
    bool keepAlive;
    UINT message;
    // The resolver's code, an HTTP status or a failure code, depending on the message. When the
    // client has a transport error recorded, that one is stored instead: a message with 2029 and a
    // recorded 12029 gives kind 1, code 12029.
    WPARAM w;
    // expected
    int state, stepAfter, errorKind, errorCode, pending, lost, hostAfter;
  } cases[] = {
      {"resolved", 1, 0, 0, 0, false, kMsgHostResolved, 0, 0, 1, 8, 0, 0, 0, 0},
      {"11001 on the first server", 1, 0, 0, 0, false, kMsgHostResolved, 11001, 2, 0, 8, 0, 0, 0,
       1},
      {"11004 on the first server", 1, 0, 0, 0, false, kMsgHostResolved, 11004, 2, 0, 8, 0, 0, 0,
       1},
      {"11001 on the last server", 1, 0, 1, 0, false, kMsgHostResolved, 11001, 1, 0, 3, 11001, 0, 0,
       0},
      {"11004 on the last server", 1, 0, 1, 0, false, kMsgHostResolved, 11004, 1, 0, 3, 11004, 0, 0,
       0},
      {"another resolver error", 1, 0, 0, 0, false, kMsgHostResolved, 10060, 1, 0, 3, 10060, 0, 0,
       0},
      {"resolved past step 0", 1, 1, 0, 0, false, kMsgHostResolved, 0, 2, 1, 8, 0, 0, 0, 0},
      {"key exchanged", 2, 1, 0, 0, false, kMsgKeyExchanged, 200, 0, 2, 8, 0, 0, 0, 0},
      {"key exchange past step 1", 2, 2, 0, 0, false, kMsgKeyExchanged, 200, 2, 2, 8, 0, 0, 0, 0},
      {"redirect", 2, 1, 0, 0, false, kMsgKeyExchanged, 302, 1, 0, 8, 0, 1, 0, 0},
      {"503 on the first server", 2, 1, 0, 0, false, kMsgKeyExchanged, 503, 1, 1, 8, 0, 1, 0, 1},
      {"503 on the last server", 2, 1, 1, 0, false, kMsgKeyExchanged, 503, 1, 1, 0, 503, 0, 0, 0},
      {"transport failure, first", 2, 1, 0, 12029, false, kMsgKeyExchanged, 2029, 1, 1, 8, 0, 1, 0,
       1},
      {"transport failure, last", 2, 1, 1, 12029, false, kMsgKeyExchanged, 2029, 1, 1, 1, 12029, 0,
       0, 0},
      {"500", 2, 1, 0, 0, false, kMsgKeyExchanged, 500, 1, 1, 0, 500, 0, 0, 0},
      {"bad redirect", 2, 1, 0, 0, false, kMsgKeyExchanged, kKeyExchangeBadReply, 1, 1, 1, 1004, 0,
       0, 0},
      {"401 with keep-alive", 3, 3, 0, 0, true, kMsgHttpError, 401, 1, 3, 0, 401, 0, 0, 0},
      {"403 with keep-alive", 3, 3, 0, 0, true, kMsgHttpError, 403, 1, 3, 0, 403, 0, 1, 0},
      {"403 without keep-alive", 3, 3, 0, 0, false, kMsgHttpError, 403, 1, 3, 0, 403, 0, 0, 0},
      {"failure with keep-alive", 3, 3, 0, 0, true, kMsgCallFailed, 9012, 1, 3, 1, 9012, 0, 1, 0},
      {"transport error first", 3, 3, 0, 12002, true, kMsgCallFailed, 9012, 1, 3, 1, 12002, 0, 1,
       0},
      {"a status in 100..505", 3, 3, 0, 0, false, kMsgCallFailed, 404, 1, 3, 0, 404, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A case that switches servers starts a lookup of its own. It has to end, and its answer has
    // to go, before the next case sets the server index and the request.
    WaitResolved();
    Drain();
    SetHostIndex(c.hostIndex);
    client->set_error(c.transport);
    Busy(c.kind, c.step);
    session->keepAliveEnabled = c.keepAlive;
    session->connectionLost = 0;
    session->hostSwitchPending = 0;
    session->errorKind = kErrorNone;
    session->errorCode = 0;
    EXPECT_TRUE(Send(c.message, c.w)) << c.name;
    EXPECT_EQ(session->requestState, c.state) << c.name;
    EXPECT_EQ(session->loginStep, c.stepAfter) << c.name;
    ExpectError(c.errorKind, c.errorCode, c.name);
    EXPECT_EQ(session->hostSwitchPending, c.pending) << c.name;
    EXPECT_EQ(session->connectionLost, c.lost) << c.name;
    EXPECT_EQ(client->GetHostIndex(), c.hostAfter) << c.name;
    // Holds even where nothing was stored. After the transport failure on the first server
    // errorCode is still 0, yet GetLastError gives the client's 12029.
    EXPECT_EQ(session->GetLastError(), c.transport ? static_cast<int>(c.transport) : c.errorCode);
  }
  client->set_error(0);
  // Inside the session's message range 0xB003 is the one number left out; 0xB009 is just past the
  // range. False sends such messages on to the window's default handling.
  EXPECT_FALSE(Send(0xB003, 0));
  EXPECT_FALSE(Send(0xB009, 0));
  EXPECT_FALSE(Send(WM_CHAR, 65));
}

// The switch stays invisible to the screen: PollConnect answers busy before and after it, and the
// request ends once, with the second server's result.
TEST_F(SessionTest, TheSecondServerIsResolvedAfterTheFirstIsNotFound) {
  ASSERT_EQ(session->BeginConnect(), 0);
  // Still busy even if the lookup has already ended, because its answer waits in the window's
  // queue until something pumps it.
  EXPECT_EQ(session->PollConnect(), 2);
  WaitResolved();
  Drain();  // the first server resolves too; the table's answer stands in for it
  Send(kMsgHostResolved, 11001);
  EXPECT_EQ(client->GetHostIndex(), 1);
  EXPECT_EQ(session->PollConnect(), 2);
  // The second server's answer comes through the real path: the lookup posts it to the window, and
  // Pump hands it to the session.
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return session->requestState != kRequestBusy;
  }));
  EXPECT_EQ(session->PollConnect(), 0);
  EXPECT_EQ(session->loginStep, 1);
  EXPECT_EQ(client->GetCurrentHostName(), kSecondServiceHost);
}

// A server switch costs the screen one answer of 1. The poll that gives it does not close the
// request but turns it into a connect request, so the screen has to continue with PollConnect.
TEST_F(SessionTest, ARedirectReportsOneErrorThenTheSessionIsConnectingAgain) {
  Busy(kRequestKeyExchange, 1);
  Send(kMsgKeyExchanged, 302);
  EXPECT_EQ(session->PollKeyExchange(), 1);
  EXPECT_EQ(session->requestKind, kRequestConnect);
  EXPECT_EQ(session->requestState, kRequestBusy);
  EXPECT_EQ(session->hostSwitchPending, 1);
  // The request is now a connect, so for this poller it is another kind.
  EXPECT_EQ(session->PollKeyExchange(), 4);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return session->requestState != kRequestBusy;
  }));
  EXPECT_EQ(session->PollConnect(), 0);
  EXPECT_EQ(session->loginStep, 1);
  // The flag stays up until the new connect has succeeded and been polled. No error kind was
  // stored on the way, which tells a switch apart from a real failure.
  EXPECT_EQ(session->hostSwitchPending, 0);
  EXPECT_EQ(session->errorKind, kErrorNone);
}

// Here the new lookup answers while the key exchange's failure is still unpolled. Applied at once,
// the answer would overwrite that failure and the screen would never learn that it must start
// over. The session therefore holds it until the connect request that follows is polled.
TEST_F(SessionTest, ASwitchResolvedBeforeTheKeyExchangeIsPolledIsStillOneErrorThenConnected) {
  Busy(kRequestKeyExchange, 1);
  Send(kMsgKeyExchanged, 503);
  // The next server resolves within the same frame, before the screen polls.
  WaitResolved();
  // The lookup has reported by now, so this delivers its answer to the session; the state below
  // must still be the error.
  Pump();
  EXPECT_EQ(session->requestState, kRequestError);
  EXPECT_EQ(session->PollKeyExchange(), 1);
  EXPECT_EQ(session->hostSwitchPending, 1);  // what the screen asks to start over
  EXPECT_EQ(session->requestKind, kRequestConnect);
  // Answers 0 at once: the held result is taken here, with no further message needed.
  EXPECT_EQ(session->PollConnect(), 0);
  EXPECT_EQ(session->hostSwitchPending, 0);
  EXPECT_EQ(session->loginStep, 1);
  EXPECT_EQ(client->GetHostIndex(), 1);
}

// Unlike 302, a text message ends the key exchange for good: status 303 is stored as the error, no
// server switch is pending, and the poll closes the request. The text travels as a heap pointer in
// wParam, which the handler owns.
TEST_F(SessionTest, SeeOtherIsAnErrorAndItsTextIsFreed) {
  Busy(kRequestKeyExchange, 1);
  EXPECT_TRUE(Send(kMsgServiceText, reinterpret_cast<WPARAM>(HeapText("http://info.example/"))));
  EXPECT_EQ(session->requestState, kRequestError);
  EXPECT_EQ(session->loginStep, 1);
  ExpectError(kErrorHttpStatus, 303, "303");
  EXPECT_EQ(session->PollKeyExchange(), 1);
  EXPECT_EQ(session->requestKind, 0);
}

// A call that came back invalid is a fault with the code its reply gives, negative codes included.
// A valid call whose reply is absent or of the wrong type for its call state is a fault too, with
// -1, so a handler never works on a reply of another type.
TEST_F(SessionTest, CallsThatFailOrLackTheirReplyAreFaults) {
  struct Case {
    const char* name;
    int callState;
    bool valid;
    // Makes the reply when the case runs, because the handler takes ownership and deletes it.
    std::function<ServiceReply*()> reply;
    int code;
  } cases[] = {
      {"fault with its code", 6, false,
       [] {
         auto* f = new FaultReply;
         f->code = 12;
         return f;
       },
       12},
      {"fault with a negative code", 1, false,
       [] {
         auto* f = new FaultReply;
         f->code = -3;
         return f;
       },
       -3},
      {"fault without a reply", 2, false, [] { return nullptr; }, -1},
      {"negotiation without a reply", 1, true, [] { return nullptr; }, -1},
      {"authentication without a reply", 2, true, [] { return nullptr; }, -1},
      {"login without a reply", 3, true, [] { return nullptr; }, -1},
      {"record without a reply", 6, true, [] { return nullptr; }, -1},
      {"negotiation with a login reply", 1, true, [] { return new LoginReply; }, -1},
      {"summary with a plain method reply", 10, true, [] { return new MethodReply; }, -1},
  };
  for (const Case& c : cases) {
    Busy(kRequestNegotiate, 2);
    session->errorKind = kErrorNone;
    // The low 16 bits carry the call state and bit 16 tells whether the call was valid. State 10
    // with a valid call is 0x1000A; state 6 with a fault is just 6.
    const WPARAM w = static_cast<WPARAM>(c.callState) | (c.valid ? WPARAM{1} << 16 : 0);
    EXPECT_TRUE(Send(kMsgCallFinished, w, reinterpret_cast<LPARAM>(c.reply()))) << c.name;
    EXPECT_EQ(session->requestState, kRequestError) << c.name;
    // A failed call leaves the login step where it was.
    EXPECT_EQ(session->loginStep, 2) << c.name;
    ExpectError(kErrorFault, c.code, c.name);
  }
}

// The pages of a reply replace the old notices, even with nothing. A closed service without pages
// of its own gets the default notice, and its updates are ignored. When several updates are
// listed, the required one wins over an optional one that comes before it.
TEST_F(SessionTest, NegotiationRepliesGiveNoticesUpdatesOrAClosedService) {
  // The two entries differ in their fourth number and their script. That number decides between
  // updateKind 2 for 0 and updateKind 1 for 1.
  UpdateEntry optional{1, 0, 1, 0, "HTTPGET optional"};
  UpdateEntry required{1, 0, 1, 1, "HTTPGET required"};
  struct Case {
    const char* name;
    int ok;
    std::vector<std::string> pages;
    std::vector<UpdateEntry> updates;
    std::vector<std::string> pagesAfter;
    int closed, updateKind;
    const char* script;
  } cases[] = {
      {"open", 1, {"a", "b"}, {}, {"a", "b"}, 0, 0, ""},
      {"closed without notices", 0, {}, {required}, {"message from the table"}, 1, 0, ""},
      {"closed with notices", 0, {"closing"}, {}, {"closing"}, 1, 0, ""},
      {"optional update", 1, {}, {optional}, {}, 0, 2, "HTTPGET optional"},
      {"required update", 1, {}, {optional, required}, {}, 0, 1, "HTTPGET required"},
  };
  for (const Case& c : cases) {
    session->noticePages = {"old"};
    session->updateKind = 0;
    session->updateScript.clear();
    session->serviceClosed = 0;
    g_askedMessage = -1;
    Busy(kRequestNegotiate, 2);
    auto* reply = new NegotiationReply;
    reply->ok = c.ok;
    reply->pages = c.pages;
    reply->updates = c.updates;
    Send(kMsgCallFinished, 1 | WPARAM{1} << 16, reinterpret_cast<LPARAM>(reply));
    // A closed service is not a failed request. The request ends well and the step moves on to 3,
    // so a screen has to look at serviceClosed as well.
    EXPECT_EQ(session->requestState, kRequestOk) << c.name;
    EXPECT_EQ(session->loginStep, 3) << c.name;
    EXPECT_EQ(session->noticePages, c.pagesAfter) << c.name;
    EXPECT_EQ(session->HasNoticeList(), !c.pagesAfter.empty()) << c.name;
    EXPECT_EQ(session->serviceClosed, c.closed) << c.name;
    EXPECT_EQ(session->updateKind, c.updateKind) << c.name;
    EXPECT_EQ(session->updateScript, c.script) << c.name;
    // The message table is asked just for the closed service without pages; an open service with
    // no pages asks for nothing.
    EXPECT_EQ(g_askedMessage, c.pages.empty() && !c.ok ? 517 : -1) << c.name;
  }
}

// Follows the login from the member id to its last step. What the authentication reply brings has
// to replace the older lists, and the wn list it delivers is what the login sends back.
TEST_F(SessionTest, AuthenticationKeepsAccountsAndMessagesAndSavesTheMemberId) {
  session->accounts = {AccountEntry{1, 1, "stale", 0}};
  session->wnList = {99};
  ASSERT_EQ(session->BeginAuthenticate("member01", "secret"), 0);
  EXPECT_EQ(client->calls.back(), "Authenticate member01 secret");
  auto* reply = new AuthenticationReply;
  reply->wn = {3, 9};
  reply->pages = {"hello"};
  reply->accounts = {AccountEntry{901301, 1, "acc01", 0}, AccountEntry{901301, 2, "acc02", 2}};
  // Negotiation was not run here, so the step it would have left is set by hand; the reply then
  // moves it to 4.
  session->loginStep = 3;
  Send(kMsgCallFinished, 2 | WPARAM{1} << 16, reinterpret_cast<LPARAM>(reply));
  EXPECT_EQ(session->PollAuthenticate(), 0);
  EXPECT_EQ(session->loginStep, 4);
  EXPECT_EQ(session->wnList, (std::vector<std::int32_t>{3, 9}));
  EXPECT_EQ(session->serverMessages, std::vector<std::string>{"hello"});
  EXPECT_TRUE(session->HasMessageList());
  ASSERT_EQ(session->accounts.size(), 2u);
  EXPECT_EQ(session->accounts[1].ac, "acc02");
  EXPECT_EQ(session->accounts[1].st, 2);
  // A second session, apart from the global one, reads the registry as it is constructed. Finding
  // the id there proves that it was saved and not merely kept in memory.
  OnlineSession next;
  EXPECT_STREQ(next.memberId, "member01");

  // The login sends the wn list back; its reply ends the login.
  ASSERT_EQ(session->BeginLogin("acc02"), 0);
  EXPECT_EQ(client->calls.back(), "Login acc02 3 9");
  Send(kMsgCallFinished, 3 | WPARAM{1} << 16, reinterpret_cast<LPARAM>(new LoginReply));
  EXPECT_EQ(session->PollLogin(), 0);
  EXPECT_EQ(session->loginStep, 5);
}

// Which list a method reply fills depends on the call state: 6 stores the record's bytes, 10 the
// summary. State 9 only ends the request, and state 12 changes nothing.
TEST_F(SessionTest, MethodRepliesReplaceTheRecordOrTheSummary) {
  Busy(kRequestStageRecord, 5);
  auto* record = new MethodReply;
  record->data = {1, 2, 3};
  Send(kMsgCallFinished, 6 | WPARAM{1} << 16, reinterpret_cast<LPARAM>(record));
  EXPECT_EQ(session->requestState, kRequestOk);
  EXPECT_EQ(session->recordReply, (std::vector<std::uint8_t>{1, 2, 3}));

  Busy(0, 5);
  auto* summary = new SummaryReply;
  summary->summary = {SummaryEntry{4, {7}}};
  Send(kMsgCallFinished, 10 | WPARAM{1} << 16, reinterpret_cast<LPARAM>(summary));
  EXPECT_EQ(session->requestState, kRequestOk);
  ASSERT_EQ(session->summaryList.size(), 1u);
  EXPECT_EQ(session->summaryList[0].sl, 4);

  // Counted from here, so that the two replies below, whose content is not kept, account for the
  // whole number.
  g_repliesFreed = 0;
  Busy(0, 5);
  Send(kMsgCallFinished, 12 | WPARAM{1} << 16, reinterpret_cast<LPARAM>(new CountedReply));
  EXPECT_EQ(session->requestState, kRequestBusy);  // state 12 answers nothing
  Send(kMsgCallFinished, 9 | WPARAM{1} << 16, reinterpret_cast<LPARAM>(new CountedReply));
  EXPECT_EQ(session->requestState, kRequestOk);
  // Both were freed, including the one whose call state had no effect.
  EXPECT_EQ(g_repliesFreed, 2);
}

// ---- the update request -------------------------------------------------------------------------

TEST_F(SessionTest, UpdateMessagesEndTheScriptWithTheirResult) {
  struct Case {
    // The error codes of kind 2 are a base for the message's kind plus its value: a refusal with
    // 404 gives 50404, a script error 3 gives 20003. A network error is kind 1 with code 6,
    // whatever value came with it. A cancelled script counts as finished without an error, and a
    // kind the session does not know, such as 11, changes nothing.
    int kind;
    std::int64_t value;
    int state, errorKind, errorCode, finished, restart;
  } cases[] = {
      {kUpdateCompleted, 0, 0, 8, 0, 1, 0},
      {kUpdateRestart, 0, 0, 8, 0, 1, 1},
      {kUpdateScriptError, 3, 1, 2, 20003, 1, 0},
      {kUpdateCancelled, 0, 0, 8, 0, 1, 0},
      {kUpdateStartFailed, 0, 1, 2, 40000, 1, 0},
      {kUpdateRefused, 404, 1, 2, 50404, 1, 0},
      {kUpdateNetworkError, 12029, 1, 1, 6, 1, 0},
      {kUpdateDownloadFailed, 2, 1, 2, 70002, 1, 0},
      {kUpdateFileWrong, kVerifyCrcDiffers, 1, 2, 80003, 1, 0},
      {kUpdateDownloadStarted, 5000, 0, 8, 0, 0, 0},
      {kUpdateProgress, 2500, 0, 8, 0, 0, 0},
      {11, 7, 0, 8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // BeginUpdateScript needs both a script text and an update kind other than 0.
    session->updateScript = "HTTPGET x";
    session->updateKind = kRequiredUpdate;
    session->errorKind = kErrorNone;
    session->errorCode = 0;
    ASSERT_EQ(session->BeginUpdateScript(), 0);
    session->restartFlag = c.kind == kUpdateCompleted;  // a plain end clears it again
    // Drops the recorded start, so that only calls made after the message are compared below.
    client->calls.clear();
    EXPECT_TRUE(Send(kMsgUpdateScript, static_cast<WPARAM>(c.kind), static_cast<LPARAM>(c.value)));
    EXPECT_EQ(session->requestState, c.state) << c.kind;
    ExpectError(c.errorKind, c.errorCode, std::to_string(c.kind));
    // Values that are neither 0 nor 1, so a result left unwritten shows. Both outputs are expected
    // even when the poll answers 1.
    std::uint8_t finished = 9, restart = 9;
    EXPECT_EQ(session->PollUpdateResult(&finished, &restart), c.state == 1 ? 1 : 0) << c.kind;
    EXPECT_EQ(finished, c.finished) << c.kind;
    EXPECT_EQ(restart, c.restart) << c.kind;
    // The runner is deleted when the script has ended, whether well or badly. While a download is
    // starting or going on it must stay, as it is still at work.
    EXPECT_EQ(client->calls, c.finished ? Calls{"DeleteUpdateRunner"} : Calls{}) << c.kind;
    if (c.kind == kUpdateDownloadStarted) {
      EXPECT_EQ(session->updateTotal, 5000);
    }
    if (c.kind == kUpdateProgress) {
      EXPECT_EQ(session->updateDone, 2500);
    }
  }
}

// An update request differs from the others in that its state is OK, not busy, while the script
// runs. Its progress poller can be asked again and again without closing the request; only an
// error closes it.
TEST_F(SessionTest, TheUpdateRunsOnlyWithAScriptAndItsPercentTruncates) {
  EXPECT_EQ(session->BeginUpdateScript(), 1);  // no script
  session->updateScript = "HTTPGET x";
  EXPECT_EQ(session->BeginUpdateScript(), 1);  // update kind 0
  EXPECT_TRUE(client->calls.empty());
  session->updateKind = kOptionalUpdate;
  // Left over from an earlier download. Unless the begin cleared them, the new one would show 100
  // percent before its first byte.
  session->updateTotal = 7;
  session->updateDone = 7;
  ASSERT_EQ(session->BeginUpdateScript(), 0);
  // 45064 is 0xB008, the highest of the message numbers the session takes; the runner reports back
  // under it.
  EXPECT_EQ(client->calls, Calls{"StartUpdateScript 45064 HTTPGET x"});
  EXPECT_EQ(session->requestKind, kRequestUpdateScript);
  EXPECT_EQ(session->requestState, kRequestOk);
  EXPECT_EQ(session->updateTotal, 0);

  // A total of -1 means that no start message is sent, so the total is still the 0 from the begin.
  // A total of 0 gives 0 percent instead of a division by zero. 2 of 3 is 66, 199 of 200 is 99,
  // and 150 of 100 stops at 100. The last case needs more than 32 bits, because INT32_MAX times
  // 100 does not fit.
  struct Case {
    std::int64_t total, done;
    int percent;
  } cases[] = {{-1, 50, 0},    {0, 50, 0},      {3, 1, 33},      {3, 2, 66},
               {200, 199, 99}, {200, 200, 100}, {100, 150, 100}, {INT32_MAX, INT32_MAX, 100}};
  for (const Case& c : cases) {
    if (c.total >= 0) Send(kMsgUpdateScript, kUpdateDownloadStarted, static_cast<LPARAM>(c.total));
    Send(kMsgUpdateScript, kUpdateProgress, static_cast<LPARAM>(c.done));
    int percent = -1;
    EXPECT_EQ(session->PollUpdateProgress(&percent), 0);
    EXPECT_EQ(percent, c.percent) << c.total << " " << c.done;
  }
  Send(kMsgUpdateScript, kUpdateRefused, 500);
  int percent = -1;
  EXPECT_EQ(session->PollUpdateProgress(&percent), 1);
  EXPECT_EQ(session->requestKind, 0);
  EXPECT_EQ(session->requestState, kRequestIdle);
}

// A cancel turns the update request into a cancel request that stays busy until the script reports
// its end. If the script has already ended, no further message comes, so waiting for one would
// leave the screen busy for good.
TEST_F(SessionTest, CancellingWaitsForTheScriptsEndUnlessItHasEnded) {
  EXPECT_EQ(session->CancelUpdateScript(), 4);
  session->updateScript = "HTTPGET x";
  session->updateKind = kRequiredUpdate;
  ASSERT_EQ(session->BeginUpdateScript(), 0);
  client->calls.clear();
  EXPECT_EQ(session->CancelUpdateScript(), 0);
  EXPECT_EQ(client->calls, Calls{"CancelUpdateScript"});
  EXPECT_EQ(session->requestKind, kRequestUpdateCancel);
  EXPECT_EQ(session->PollUpdateCancel(), 2);
  Send(kMsgUpdateScript, kUpdateCancelled, 0);
  // The cancelled message ended the wait, and this poll closes the request.
  EXPECT_EQ(session->PollUpdateCancel(), 0);
  EXPECT_EQ(session->requestKind, 0);

  // A script that ended before the cancel: nothing more will come, so nothing waits.
  ASSERT_EQ(session->BeginUpdateScript(), 0);
  Send(kMsgUpdateScript, kUpdateCompleted, 0);
  client->calls.clear();
  EXPECT_EQ(session->CancelUpdateScript(), 0);
  // The client is not asked to cancel a script that has ended.
  EXPECT_TRUE(client->calls.empty());
  EXPECT_EQ(session->PollUpdateCancel(), 0);
}

// ---- keep-alive, errors and the member id -------------------------------------------------------

TEST_F(SessionTest, KeepAliveTicksOnlyWhileEnabledAndSwitchingClearsTheLoss) {
  // Keep-alive starts switched off, so this tick must not reach the client.
  session->TickKeepAlive();
  EXPECT_EQ(client->keepAliveTicks, 0);
  // A loss noted earlier does not carry over. Switching either way clears it, which keeps an old
  // loss from being reported in the next stretch of play.
  session->connectionLost = 1;
  session->EnableKeepAlive();
  EXPECT_FALSE(session->IsConnectionLost());
  session->TickKeepAlive();
  EXPECT_EQ(client->keepAliveTicks, 1);
  session->connectionLost = 1;
  session->DisableKeepAlive();
  EXPECT_FALSE(session->IsConnectionLost());
  EXPECT_EQ(session->keepAliveEnabled, 0);
  session->TickKeepAlive();
  EXPECT_EQ(client->keepAliveTicks, 1);
}

// The code counts only together with its kind: 408 is a time-out as an HTTP status and 12002 as a
// transport error. Swapped, or under another kind, the same numbers mean something else.
TEST_F(SessionTest, ATimeOutIsHttp408OrTheTransportsTimeOut) {
  struct Case {
    int kind, code;
    bool timeOut;
  } cases[] = {{0, 408, true},  {1, 12002, true}, {0, 12002, false}, {1, 408, false},
               {2, 408, false}, {0, 404, false},  {8, 0, false},     {4, 12002, false}};
  for (const Case& c : cases) {
    session->errorKind = c.kind;
    session->errorCode = c.code;
    EXPECT_EQ(IsOnlineTimeoutError(), c.timeOut) << c.kind << " " << c.code;
  }
  // As the session stores them from the client's messages.
  session->keepAliveEnabled = 0;
  // 408 lies within 100..505 and is stored as kind 0; 12002 further down lies outside and becomes
  // kind 1, so both end up in the pairs the check looks for.
  Send(kMsgHttpError, 408);
  EXPECT_TRUE(IsOnlineTimeoutError());
  Send(kMsgCallFailed, 12002);
  EXPECT_TRUE(IsOnlineTimeoutError());
}

// The stored value is used only if it is a REG_SZ that ends in NUL and fits memberId with it: 20
// characters and the NUL fill its 21 bytes exactly. Anything else loads as an empty id, never as a
// shortened one. Text without its NUL is refused even when the bytes would fit.
TEST_F(SessionTest, TheMemberIdLoadsOnlyAsATextThatFits) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;  // as stored, NUL included where given
    const char* loaded;
  } cases[] = {
      {"20 characters", REG_SZ, std::string(20, 'a') + '\0', "aaaaaaaaaaaaaaaaaaaa"},
      {"short", REG_SZ, std::string("m01\0", 4), "m01"},
      {"21 characters", REG_SZ, std::string(21, 'a') + '\0', ""},
      {"20 without its NUL", REG_SZ, std::string(20, 'a'), ""},
      {"3 without its NUL", REG_SZ, "abc", ""},
      {"empty data", REG_SZ, "", ""},
      {"a number", REG_DWORD, std::string("\x01\0\0\0", 4), ""},
      {"bytes", REG_BINARY, std::string("m01\0", 4), ""},
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    // Opens the key, creating it if it is not there yet, so each case overwrites the value the
    // case before it stored.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kCitizenIdKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Stores exactly the bytes given and adds no NUL, which is what lets the table hold
    // unterminated text.
    ASSERT_EQ(
        RegSetValueEx(key, kCitizenIdValue, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                      static_cast<DWORD>(c.data.size())),
        ERROR_SUCCESS);
    RegCloseKey(key);
    OnlineSession loaded;
    EXPECT_STREQ(loaded.memberId, c.loaded) << c.name;
  }
  // With the key gone as well, the constructor finds nothing to read and the id stays empty.
  RegDeleteKey(HKEY_CURRENT_USER, kCitizenIdKey);
  OnlineSession none;
  EXPECT_STREQ(none.memberId, "");
  // The reset keeps the member id.
  std::strcpy(none.memberId, "kept");
  std::strcpy(none.accountId, "dropped");
  // This session never had a client, so the reset also has to work without one.
  none.Reset();
  EXPECT_STREQ(none.memberId, "kept");
  EXPECT_STREQ(none.accountId, "");
  EXPECT_EQ(none.requestState, kRequestIdle);
  EXPECT_EQ(none.errorKind, kErrorNone);
}

// ---- start and stop -----------------------------------------------------------------------------

TEST_F(SessionTest, StoppingLogsOutAndFreesWhatTheSessionsQueuedMessagesCarry) {
  // A second start changes nothing: it returns false and the running session stays the current
  // one.
  EXPECT_FALSE(StartOnlineSession(window));
  EXPECT_EQ(GetOnlineSession(), session);
  // Its queue must survive the stop, which shows that messages are picked by window and not by
  // number alone.
  HWND other = platform::CreateQueueWindow("other window", "", &DefWindowProc);
  g_repliesFreed = 0;
  online_testing::g_recordedLogouts = 0;
  // Queues one of each sort: a text and a reply that have to be freed, a finished call with no
  // reply, a progress message whose lParam is the number 10 and not a pointer, and a message that
  // is not the session's.
  PostMessage(window, kMsgServiceText, reinterpret_cast<WPARAM>(HeapText("text")), 0);
  PostMessage(window, kMsgCallFinished, 6 | WPARAM{1} << 16,
              reinterpret_cast<LPARAM>(new CountedReply));
  PostMessage(window, kMsgCallFinished, 6, 0);
  PostMessage(window, kMsgUpdateScript, kUpdateProgress, 10);
  PostMessage(window, WM_USER, 1, 2);
  auto* elsewhere = new CountedReply;
  PostMessage(other, kMsgCallFinished, 6, reinterpret_cast<LPARAM>(elsewhere));

  ASSERT_TRUE(StopOnlineSession());
  EXPECT_EQ(online_testing::g_recordedLogouts, 1);
  EXPECT_EQ(g_OnlineSessionStarted, 0);
  EXPECT_EQ(GetOnlineSession(), nullptr);
  EXPECT_EQ(online_testing::g_recordingClient, nullptr);
  // One, not two: the reply queued for the session's window was freed and the one for the other
  // window was not.
  EXPECT_EQ(g_repliesFreed, 1);
  MSG m;
  // The range runs over the session's message numbers. None may be left, since a message
  // dispatched later would carry a payload that is already freed.
  EXPECT_FALSE(PeekMessage(&m, window, kMsgHostResolved, kMsgUpdateScript, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessage(&m, window, WM_USER, WM_USER, PM_REMOVE));  // not the session's
  ASSERT_TRUE(PeekMessage(&m, other, 0, 0, PM_REMOVE));               // another window's stays
  EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(elsewhere));
  // It was never handed to a session, so the test still owns it. This adds one to the count of
  // freed replies.
  delete elsewhere;
  DestroyWindow(other);

  EXPECT_FALSE(StopOnlineSession());
  EXPECT_FALSE(IsOnlineTimeoutError());
  // Without a session the messages are still taken, and what they carry freed.
  EXPECT_TRUE(HandleOnlineMessage(nullptr, kMsgCallFinished, 6,
                                  reinterpret_cast<LPARAM>(new CountedReply)));
  EXPECT_TRUE(
      HandleOnlineMessage(nullptr, kMsgServiceText, reinterpret_cast<WPARAM>(HeapText("t")), 0));
  // One freed by the stop, one deleted by the test itself and one freed by the handler without a
  // session.
  EXPECT_EQ(g_repliesFreed, 3);
  // A new session starts from nothing.
  ASSERT_TRUE(StartOnlineSession(window));
  // The old pointer went stale with the stop and must be replaced before it is used again.
  session = GetOnlineSession();
  EXPECT_EQ(session->requestState, kRequestIdle);
  EXPECT_EQ(session->loginStep, 0);
}

}  // namespace
