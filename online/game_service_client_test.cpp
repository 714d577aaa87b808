// The service client end to end against the service test server: host names mapped by an
// injected resolver, results read from the game window's queue, the keep-alive on the manual
// clock.
#include "online/game_service_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/callwire/host_resolution.h"
#include "libs/callwire/testing/service_test_server.h"
#include "libs/callwire/testing/xml_rpc_text.h"
#include "online/update_script.h"
#include "platform/base/clock.h"
#include "platform/base/messages.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"
#include "platform/wininet/testing/test_http_server.h"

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
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The version 7 that SetUp writes to PL.dat ends up as the 7 in "tz3/1.7". SetUp tells the server
// to expect this exact text, so a change to either has to be made in both.
constexpr const char* kAgent = "VemoPS/1.3 (tz3/1.7; Win32)";  // PL.dat gives 7

// Runs `done` on the calling thread every 5 ms, so the condition may itself pump the window's
// messages. The condition is tested before the limit, so one that already holds succeeds even with
// ms = 0. The limit uses the steady clock and keeps running while a test holds the platform clock
// still.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto limit = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// ---- the injected resolver: the service's names and a few of the tests' own ----------------

struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // `entered` is set by the side that blocks and `open` by the test that lets it go on. Both are
  // read and written under `m`.
  bool entered = false;
  bool open = false;
};
Gate& BlockedLookup() {
  static Gate* gate = new Gate;  // a resolver thread may still wait on it at exit
  return *gate;
}

// Returns 0 with addresses appended to `out`, or a Winsock error. The service's two names lead to
// the loopback address, where the test server listens; a name not listed here is reported as not
// found.
int FakeResolver(const char* name, std::vector<callwire::Ipv4Address>& out) {
  const std::string n = name;
  if (n == kFirstServiceHost || n == kSecondServiceHost || n == "redirect.example") {
    out.push_back({127, 0, 0, 1});
    return 0;
  }
  if (n == "nodata.example") return callwire::WSANO_DATA;
  // An address starting with 0 is expected to be refused although the lookup returns 0: this name
  // must end as WSAHOST_NOT_FOUND, while two.example must skip its first address and use the
  // second.
  if (n == "zero.example") {
    out.push_back({0, 1, 2, 3});
    return 0;
  }
  if (n == "two.example") {
    out.push_back({0, 9, 9, 9});
    out.push_back({192, 0, 2, 5});
    return 0;
  }
  if (n == "blocked.example") {
    Gate& g = BlockedLookup();
    std::unique_lock<std::mutex> lock(g.m);
    g.entered = true;
    g.cv.notify_all();
    // The wait gives up the mutex, so a test can take it to set `open`. The 20 s limit lets the
    // resolver thread end even when the gate is never opened.
    g.cv.wait_for(lock, 20s, [&] { return g.open; });
    out.push_back({127, 0, 0, 1});
    return 0;
  }
  return callwire::WSAHOST_NOT_FOUND;
}

// ---- the game window ------------------------------------------------------------------------

struct Posted {
  UINT message = 0;
  WPARAM w = 0;
  LPARAM l = 0;
};
std::vector<Posted> g_posted;  // the test thread's alone: the window is its own

LRESULT RecordOnline(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  // The range runs from 0xB001 to 0xB008 and so also records 0xB003, which has no constant: a
  // message with that number would show up in the checks for an empty list.
  if (message >= kMsgHostResolved && message <= kMsgUpdateScript) {
    g_posted.push_back({message, w, l});
    return 0;
  }
  return DefWindowProc(hwnd, message, w, l);
}

// Empties this thread's queue without blocking; dispatching is what brings a message to
// RecordOnline and so into g_posted. It has to run on the thread that created the window.
void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Two kinds carry memory that the receiver owns, the reply in lParam and the text in wParam. The
// others carry plain numbers, so there is nothing to release.
void ReleasePosted(const Posted& p) {
  if (p.message == kMsgCallFinished) delete reinterpret_cast<ServiceReply*>(p.l);
  if (p.message == kMsgServiceText) ReleaseServiceText(reinterpret_cast<char*>(p.w));
}

// The retry wait is shortened; the host table can be the test's own.
class TestClient : public GameServiceClient {
 public:
  unsigned int GetRetryWait() override { return retryWait; }
  const char* const* GetHostList(int* count) override {
    // An empty list means the game's own table. GetHostCount is not overridden and still answers
    // 2, so a test that fills `hosts` gives two entries, if need be the same name twice.
    if (hosts.empty()) return GameServiceClient::GetHostList(count);
    *count = static_cast<int>(hosts.size());
    // The returned pointer is into the vector, so `hosts` must not be changed while the client may
    // still be reading the table.
    return hosts.data();
  }

  unsigned int retryWait = 50;
  std::vector<const char*> hosts;
};

// Consecutive values from `first`: Bytes(100, 48) is 100 to 147. The cast makes values past 255
// start again at 0.
std::vector<std::uint8_t> Bytes(int first, int n) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
  return b;
}

// Requests are compared with this as plain text, so the order of the struct members in an expected
// value matters as much as their contents.
std::string Param(const std::string& value) {
  return "<param><value>" + value + "</value></param>";
}

// The game's one product: the title code, 0, the version from PL.dat.
const std::string kProducts = Member(
    "pd", Array("<value>" +
                Struct(Member("pc", Int(901301)) + Member("sc", Int(0)) + Member("pl", Int(7))) +
                "</value>"));
// The base64 form of Bytes(0, 48), as kBytes100To147 is of Bytes(100, 48). 48 bytes make 16 groups
// of three, hence 64 characters and no padding. The first group, AAEC, is the bytes 0, 1, 2 that
// the summary test uses by itself.
const std::string kBytes0To47 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v";
const std::string kBytes100To147 =
    "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoOEhYaHiImKi4yNjo+QkZKT";

class ServiceClient : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("VL3_NO_DIALOGS", "1");
    // Both folders lie in the temporary one, so the network.cfg written below is the one found and
    // no settings of the real user take part.
    env_.Set("XDG_DATA_HOME", (temp_ / "data").c_str());
    env_.Set("XDG_CONFIG_HOME", (temp_ / "config").c_str());
    std::filesystem::create_directories(temp_ / "data/VEMO/Orvantide 3");
    std::filesystem::create_directories(temp_ / "app");
    // A direct connection, whatever proxy the environment names.
    NetworkCfgRecord cfg = DefaultNetworkCfg();
    cfg.useProxy = 0;
    // The stream is a temporary and closes at the end of this statement, so the whole record is on
    // disk before the client exists. Binary mode keeps the struct's bytes unchanged.
    std::ofstream(temp_ / "data/VEMO/Orvantide 3/network.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    oldDir_ = std::filesystem::current_path();
    // PL.dat is written under a relative name, so the change of folder has to come first. The
    // current folder belongs to the whole process, which is why the old one is kept for TearDown.
    std::filesystem::current_path(temp_ / "app");
    std::ofstream("PL.dat") << "[PL]\r\n0=7\r\n";

    SetServiceHttpPort(server.Port());
    callwire::set_host_resolver(&FakeResolver);
    {
      // The gate outlives the tests and TearDown leaves it open, so it is closed again here.
      // Otherwise a blocked lookup in a later test would pass straight through.
      Gate& g = BlockedLookup();
      std::lock_guard<std::mutex> lock(g.m);
      g.entered = g.open = false;
    }
    window_ = platform::CreateQueueWindow("service client test", "", &RecordOnline);
    g_posted.clear();

    server.ExpectUserAgent(kAgent);
    // The line "^p" separates pages: the client is expected to turn this text into the two pages
    // "first" and "second".
    server.SetMethod(".negotiation", Answer::Value("<value>" +
                                                   Struct(Member("ok", Int(1)) +
                                                          Member("mg", Str("first\n^p\nsecond"))) +
                                                   "</value>"));
    server.SetMethod(
        ".authentication",
        Answer::Value(
            "<value>" +
            Struct(
                Member("wn", Array("<value>" + Int(3) + "</value><value>" + Int(9) + "</value>")) +
                Member("mg", Str("hello")) +
                Member("ac", Array("<value>" +
                                   Struct(Member("pc", Int(901301)) + Member("ax", Int(1)) +
                                          Member("ac", Str("acc01")) + Member("st", Int(7))) +
                                   "</value>"))) +
            "</value>"));
    server.SetMethod(".login", Answer::Value("<value>" + Str("welcome") + "</value>"));
    server.SetMethod("valdo3.clearGame",
                     Answer::Value("<value>" +
                                   Struct(Member("rt", Int(0)) + Member("fn", Int(1)) +
                                          Member("dt", "<base64>" + kBytes100To147 + "</base64>")) +
                                   "</value>"));

    // Created last, so the files, environment, resolver, window and server answers are in place
    // whenever the client first needs them.
    client = std::make_unique<TestClient>();
    client->Start(window_);
  }

  void TearDown() override {
    // Held answers are let go before the client is destroyed. A test that stopped early may have
    // left a server handler waiting, and the client's worker with it, for up to 20 s.
    for (auto& gate : gates_) Open(*gate);
    client.reset();
    {
      Gate& g = BlockedLookup();
      std::lock_guard<std::mutex> lock(g.m);
      g.open = true;
      g.cv.notify_all();
    }
    // A lookup can outlive its client. It must end before the resolver is replaced below, and
    // before the next test, because a second lookup in the process is refused while one runs.
    EXPECT_TRUE(WaitUntil([] { return !ServiceSession::IsResolving(); }));
    // Messages still in the queue are fetched before the window goes, since the replies and texts
    // they carry are freed through g_posted.
    Pump();
    for (const Posted& p : g_posted) ReleasePosted(p);
    g_posted.clear();
    DestroyWindow(window_);
    callwire::set_host_resolver(nullptr);
    SetServiceHttpPort(kServiceHttpPort);
    std::filesystem::current_path(oldDir_);
    const auto violations = server.Violations();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(violations.empty()) << violations.front();
  }

  // The first message of this kind, taken off the list; message 0 when none came in time.
  Posted WaitFor(UINT message, int ms = 10000) {
    // Messages of other kinds stay on the list in their order. A test can therefore wait for
    // results out of turn, and an unexpected message still shows in a later check that g_posted is
    // empty.
    Posted found;
    WaitUntil(
        [&] {
          Pump();
          for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
            if (it->message != message) continue;
            found = *it;
            g_posted.erase(it);
            return true;
          }
          return false;
        },
        ms);
    return found;
  }

  // The reply of a call that finished with values, in the given state.
  template <class Reply>
  std::unique_ptr<Reply> Finished(int state) {
    const Posted m = WaitFor(kMsgCallFinished);
    EXPECT_EQ(m.message, kMsgCallFinished);
    // The low word is the state and the high word 1 says that the reply holds values: state 6
    // arrives as 0x10006. A fault has 0 there and fails this check.
    EXPECT_EQ(m.w, static_cast<WPARAM>(state) | WPARAM{1} << 16);
    // The reply is owned from here on, so one of the wrong type is still deleted. Ownership passes
    // to the typed pointer only after the cast has succeeded; otherwise the caller gets null.
    std::unique_ptr<ServiceReply> reply(reinterpret_cast<ServiceReply*>(m.l));
    auto* typed = dynamic_cast<Reply*>(reply.get());
    EXPECT_NE(typed, nullptr) << "state " << state;
    if (typed) reply.release();
    return std::unique_ptr<Reply>(typed);
  }

  // Goes through the two steps that a call needs first: the lookup, then the key exchange, which
  // must end with 200. The ASSERT macros return from this function only, so after a failure the
  // test is marked failed but its body goes on.
  void Connect() {
    ASSERT_EQ(client->ResolveHost(), 1);
    ASSERT_EQ(WaitFor(kMsgHostResolved).message, kMsgHostResolved);
    ASSERT_EQ(client->KeyExchange(), 1);
    const Posted m = WaitFor(kMsgKeyExchanged);
    ASSERT_EQ(m.message, kMsgKeyExchanged);
    ASSERT_EQ(m.w, 200u);
  }

  bool WaitIdle() {
    // Both conditions are needed: a keep-alive started directly through keep_alive runs while the
    // call state is 0, so the state alone would not show it. Nothing is pumped here; messages stay
    // queued for the next WaitFor.
    return WaitUntil([&] { return client->GetCallState() == 0 && !client->is_running(); });
  }

  std::size_t Requests(const std::string& target) {
    std::size_t n = 0;
    // The comparison counts as 0 or 1. The target has to match in full, including the leading
    // slash.
    for (const RecordedRequest& r : server.Http().Requests()) n += r.target == target;
    return n;
  }

  // Answers the next request with `reply` once the returned gate opens.
  std::shared_ptr<Gate> Hold(TestReply reply) {
    // The gate is shared by the queued script and gates_, so it lives as long as either needs it,
    // even if the test drops its own pointer.
    auto gate = std::make_shared<Gate>();
    server.QueueScript(
        [gate, reply](const RecordedRequest&, ServiceTestServer&) -> std::optional<TestReply> {
          std::unique_lock<std::mutex> lock(gate->m);
          // Lets a test wait until the request has reached the server, which proves that the
          // client's worker is running.
          gate->entered = true;
          gate->cv.notify_all();
          gate->cv.wait_for(lock, 20s, [&] { return gate->open; });
          return reply;
        });
    gates_.push_back(gate);
    return gate;
  }
  static void Open(Gate& gate) {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between its check
    // and its wait. Opening a gate twice does no harm, and TearDown relies on that.
    std::lock_guard<std::mutex> lock(gate.m);
    gate.open = true;
    gate.cv.notify_all();
  }

  platform::testing::TempFolder temp_;
  platform::testing::EnvironmentGuard env_;
  std::filesystem::path oldDir_;
  ServiceTestServer server;
  HWND window_ = nullptr;
  std::unique_ptr<TestClient> client;
  std::vector<std::shared_ptr<Gate>> gates_;
};

// ---- the login and a method call ------------------------------------------------------------

TEST_F(ServiceClient, LoginStepsAndAStageRecordReachTheWindowWithTheirReplies) {
  Connect();
  EXPECT_EQ(client->GetResolvedHost(), "127.0.0.1");
  EXPECT_STREQ(client->get_user_agent(), kAgent);
  EXPECT_FALSE(client->IsLoggedOut());

  ASSERT_EQ(client->Negotiate(), 1);
  auto negotiation = Finished<NegotiationReply>(1);
  ASSERT_TRUE(negotiation);
  EXPECT_EQ(negotiation->ok, 1);
  // The separator line itself is dropped, together with the line breaks around it.
  EXPECT_EQ(negotiation->pages, (std::vector<std::string>{"first", "second"}));

  ASSERT_EQ(client->Authenticate("member01", "secret"), 1);
  auto authentication = Finished<AuthenticationReply>(2);
  ASSERT_TRUE(authentication);
  EXPECT_EQ(authentication->wn, (std::vector<std::int32_t>{3, 9}));
  EXPECT_EQ(authentication->pages, std::vector<std::string>{"hello"});
  ASSERT_EQ(authentication->accounts.size(), 1u);
  EXPECT_EQ(authentication->accounts[0].ac, "acc01");
  // The server sent 7 for this field, so the reply holds a value derived from it and not a copy.
  EXPECT_EQ(authentication->accounts[0].st, 2);
  // The password went with the call.
  EXPECT_EQ(client->ParameterCount(), 0u);
  EXPECT_EQ(client->RequestText(), "");

  // The numbers received with the authentication go back to the server unchanged; the third
  // recorded call below must hold 3 and 9 in that order.
  ASSERT_EQ(client->Login("acc01", authentication->wn), 1);
  auto login = Finished<LoginReply>(3);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->text, "welcome");

  const std::vector<std::uint8_t> record = Bytes(0, 48);
  ASSERT_EQ(client->CallMethod(kMethodClearGame, record.data(), 48), 1);
  auto cleared = Finished<MethodReply>(6);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->fn, 1);
  EXPECT_EQ(cleared->data, Bytes(100, 48));
  // Checked right after the message and without waiting, so the client has to clear its state and
  // kind before it posts the result. A window that starts the next call from its message handler
  // depends on this order.
  EXPECT_EQ(client->GetCallState(), 0);
  EXPECT_EQ(client->GetRequestKind(), 0);

  const auto calls = server.Calls();
  // Only method calls are in this list: the key exchange also made a request, yet the count is
  // four.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method, ".negotiation");
  EXPECT_EQ(calls[0].params, Param(Struct(kProducts)));
  EXPECT_EQ(calls[1].method, ".authentication");
  EXPECT_EQ(calls[1].params,
            Param(Struct(Member("id", Str("member01")) + Member("pw", Str("secret")) + kProducts)));
  EXPECT_EQ(calls[2].method, ".login");
  EXPECT_EQ(calls[2].params,
            Param(Struct(Member("ac", Str("acc01")) +
                         Member("wn", Array("<value>" + Int(3) + "</value><value>" + Int(9) +
                                            "</value>")))));
  EXPECT_EQ(calls[3].method, "valdo3.clearGame");
  EXPECT_EQ(calls[3].params, Param(Struct(Member("fn", Int(1)) +
                                          Member("dt", "<base64>" + kBytes0To47 + "</base64>"))));

  EXPECT_EQ(client->Logout(), 1);
  EXPECT_TRUE(client->IsLoggedOut());
  EXPECT_FALSE(server.HasSession());
  EXPECT_EQ(server.Http().Requests().back().requestLine, "GET /ps-unregister HTTP/1.1");
  // Logout handles the window's messages while it waits, so anything posted meanwhile would
  // already be on the list.
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(ServiceClient, ASummaryCallGivesTheSummaryReply) {
  Connect();
  server.SetMethod(
      "valdo3.getSummary",
      Answer::Value("<value>" +
                    Struct(Member("rt", Int(0)) +
                           Member("sm", Array("<value>" +
                                              Struct(Member("sl", Int(4)) +
                                                     Member("dt", "<base64>AAEC</base64>")) +
                                              "</value>"))) +
                    "</value>"));
  // With no record the request leaves out the "dt" member altogether instead of sending an empty
  // one; the check of the parameters below expects "fn" alone.
  ASSERT_EQ(client->CallMethod(kMethodGetSummary, nullptr, 0), 1);
  auto summary = Finished<SummaryReply>(10);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->summary.size(), 1u);
  EXPECT_EQ(summary->summary[0].sl, 4);
  EXPECT_EQ(summary->summary[0].dt, Bytes(0, 3));
  EXPECT_EQ(server.Calls().back().params, Param(Struct(Member("fn", Int(21)))));
}

TEST_F(ServiceClient, WithoutASessionKeyNothingIsSentAndLogoutAnswersAtOnce) {
  // No key exchange has taken place, so each call is refused with 0 before a request is made. The
  // refusal must also undo what was prepared for the call, as the checks of the state, parameters
  // and text show.
  EXPECT_EQ(client->Negotiate(), 0);
  EXPECT_EQ(client->Authenticate("member01", "secret"), 0);
  EXPECT_EQ(client->GetCallState(), 0);
  EXPECT_EQ(client->ParameterCount(), 0u);  // an abandoned call keeps no password either
  EXPECT_EQ(client->RequestText(), "");
  EXPECT_EQ(client->Logout(), 0);
  EXPECT_TRUE(server.Http().Requests().empty());
  // The settings come from network.cfg: a direct connection, no proxy to name.
  client->LoadSettings();
  EXPECT_EQ(client->GetProxyMode(), kProxyModeDirect);
  EXPECT_EQ(client->GetProxyServer(), nullptr);
}

// ---- failures of calls ----------------------------------------------------------------------

TEST_F(ServiceClient, FailedCallsReportTheirStatusOrCodeAndDropTheCall) {
  Connect();
  const std::vector<std::uint8_t> record = Bytes(0, 48);

  // A status other than 200 ends the call as a failure even when it is in the 2xx range. 207 lies
  // in 100..505 and so comes as kMsgHttpError.
  server.SetMethod("valdo3.clearGame", Answer::Status(207));
  ASSERT_EQ(client->CallMethod(kMethodClearGame, record.data(), 48), 1);
  EXPECT_EQ(WaitFor(kMsgHttpError).w, 207u);
  EXPECT_EQ(client->GetCallState(), 0);
  EXPECT_EQ(client->GetRequestKind(), 0);
  EXPECT_EQ(client->ParameterCount(), 0u);

  server.SetMethod("valdo3.clearGame", Answer::Fault(12, "closed"));
  ASSERT_EQ(client->CallMethod(kMethodClearGame, record.data(), 48), 1);
  const Posted fault = WaitFor(kMsgCallFinished);
  EXPECT_EQ(fault.w, 6u);  // the high word 0: a fault
  // WaitFor took the message off the list, so TearDown will not free this reply and the test has
  // to own it.
  std::unique_ptr<ServiceReply> reply(reinterpret_cast<ServiceReply*>(fault.l));
  auto* faultReply = dynamic_cast<FaultReply*>(reply.get());
  ASSERT_NE(faultReply, nullptr);
  EXPECT_EQ(faultReply->code, 12);
  EXPECT_EQ(faultReply->text, "closed");

  // A reply the library cannot open: its code, above 505.
  server.QueueScript([](const RecordedRequest&, ServiceTestServer&) -> std::optional<TestReply> {
    return TestReply::Ok(std::string(40, 'x'));
  });
  ASSERT_EQ(client->CallMethod(kMethodClearGame, record.data(), 48), 1);
  // 9012 is outside 100..505, which is what selects kMsgCallFailed instead of kMsgHttpError.
  EXPECT_EQ(WaitFor(kMsgCallFailed).w, 9012u);

  // A failed authentication takes the password with it as well.
  server.SetMethod(".authentication", Answer::Status(500));
  ASSERT_EQ(client->Authenticate("member01", "secret"), 1);
  EXPECT_EQ(WaitFor(kMsgHttpError).w, 500u);
  EXPECT_EQ(client->ParameterCount(), 0u);
  EXPECT_EQ(client->RequestText(), "");
}

TEST_F(ServiceClient, AClosedPortIsTriedTwiceThenReportedAndNothingIsSentAfterIt) {
  // The wait is counted by the time it takes: long enough that a loaded machine's delays never
  // make up a second one.
  client->retryWait = 2000;
  // Replaces the server's port set in SetUp. The lookup still succeeds, since it does not involve
  // the port; it is the connection that fails.
  SetServiceHttpPort(wininet_testing::TestHttpServer::ClosedPort());
  ASSERT_EQ(client->ResolveHost(), 1);
  ASSERT_EQ(WaitFor(kMsgHostResolved).w, 0u);
  const auto start = Clock::now();
  ASSERT_EQ(client->KeyExchange(), 1);
  const Posted m = WaitFor(kMsgKeyExchanged);
  const auto elapsed = Clock::now() - start;
  // The window gets the WinINet error less 10000, here 12029 - 10000 = 2029, while get_error keeps
  // the full number.
  EXPECT_EQ(m.w, 2029u);
  EXPECT_EQ(client->get_error(), 12029u);
  // One retry wait between the two attempts, not two.
  EXPECT_GE(elapsed, 2000ms);
  EXPECT_LT(elapsed, 4000ms);

  // The failed exchange left no session key, so the call is refused and its password dropped, just
  // as before a first exchange.
  EXPECT_EQ(client->Authenticate("member01", "secret"), 0);
  EXPECT_EQ(client->GetCallState(), 0);
  EXPECT_EQ(client->ParameterCount(), 0u);
}

// ---- key-exchange answers: redirects and the server's text ----------------------------------

TEST(RedirectLocation, OnlyPlainHttpWithAHostAndAValidPortIsTaken) {
  struct Case {
    const char* text;
    // For a refused text the host and port columns are not compared. The accepted rows show that a
    // missing port means 80, that ports run from 1 to 65535, and that the scheme matches in either
    // case while the host keeps its capitals.
    bool taken;
    const char* host;
    unsigned short port;
  } cases[] = {
      {"http://redirect.example:8080/ps-register", true, "redirect.example", 8080},
      {"http://redirect.example/elsewhere", true, "redirect.example", 80},
      {"HTTP://Host.Example:1", true, "Host.Example", 1},
      {"http://10.0.0.2:65535/", true, "10.0.0.2", 65535},
      {"", false, "", 0},
      {"http:/", false, "", 0},
      {"http://", false, "", 0},
      {"https://redirect.example/", false, "", 0},
      {"ftp://redirect.example/", false, "", 0},
      {"http://:8080/", false, "", 0},
      {"http://redirect.example:/", false, "", 0},
      {"http://redirect.example:0/", false, "", 0},
      {"http://redirect.example:65536/", false, "", 0},
      {"http://redirect.example:123456/", false, "", 0},
      {"http://redirect.example:80a/", false, "", 0},
      {"http://user@redirect.example/", false, "", 0},
      {"http://redirect.example?x:80/", false, "", 0},
  };
  for (const Case& c : cases) {
    // An exact copy on the heap, so a read past its end would not go unseen.
    const std::size_t n = std::strlen(c.text) + 1;
    std::unique_ptr<char[]> text(new char[n]);
    std::memcpy(text.get(), c.text, n);
    // Filled beforehand so that a refused text can be seen to leave the host as it was; the
    // session relies on this to keep its earlier redirect.
    RedirectLocation out{"before", 1234};
    EXPECT_EQ(ParseRedirectLocation(text.get(), out), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(out.host, c.host) << c.text;
      EXPECT_EQ(out.port, c.port) << c.text;
    } else {
      EXPECT_EQ(out.host, "before") << c.text;
    }
  }
  RedirectLocation out;
  EXPECT_FALSE(ParseRedirectLocation(nullptr, out));
}

TEST_F(ServiceClient, ARedirectMovesTheSessionToTheNamedHostAndPort) {
  ASSERT_EQ(client->ResolveHost(), 1);
  ASSERT_EQ(WaitFor(kMsgHostResolved).w, 0u);
  // The redirect names the test server's own port and a host that the resolver maps to loopback,
  // so the next exchange can really be carried out.
  const std::string location =
      "http://redirect.example:" + std::to_string(server.Port()) + "/elsewhere";
  server.QueueScript(
      [location](const RecordedRequest&, ServiceTestServer&) -> std::optional<TestReply> {
        TestReply r = TestReply::Status(302, "Found");
        r.headers = {{"Location", location}};
        return r;
      });
  ASSERT_EQ(client->KeyExchange(), 1);
  // The redirect is reported, not followed: the window gets 302 and has to start a new lookup and
  // key exchange itself.
  EXPECT_EQ(WaitFor(kMsgKeyExchanged).w, 302u);
  EXPECT_EQ(client->GetRedirectHost(), "redirect.example");
  EXPECT_EQ(client->GetRedirectPort(), server.Port());
  EXPECT_EQ(client->GetCurrentHostName(), "redirect.example");

  // The next exchange goes where the redirect said, whatever the service's own port.
  SetServiceHttpPort(wininet_testing::TestHttpServer::ClosedPort());
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(client->ResolveHost(), 1);
  ASSERT_EQ(WaitFor(kMsgHostResolved).w, 0u);
  ASSERT_EQ(client->KeyExchange(), 1);
  EXPECT_EQ(WaitFor(kMsgKeyExchanged).w, 200u);

  // Locations that cannot be taken are a failed exchange and change nothing.
  for (const char* bad : {"https://other.example/", "http:/", "http://other.example:0/",
                          static_cast<const char*>(nullptr)}) {
    // The result is handed in directly, without a request, so many locations can be tried against
    // one session. A null pointer stands for an answer without a Location.
    client->OnKeyExchangeDone(302, bad);
    EXPECT_EQ(WaitFor(kMsgKeyExchanged).w, static_cast<WPARAM>(kKeyExchangeBadReply));
    EXPECT_EQ(client->GetRedirectHost(), "redirect.example");
    EXPECT_EQ(client->GetRedirectPort(), server.Port());
  }
  client->OnKeyExchangeDone(302, "http://other.example/x");
  EXPECT_EQ(WaitFor(kMsgKeyExchanged).w, 302u);
  EXPECT_EQ(client->GetRedirectHost(), "other.example");
  EXPECT_EQ(client->GetRedirectPort(), 80);

  // Failover drops the redirect; past the last server it starts over.
  EXPECT_EQ(client->AdvanceHost(), 1);
  EXPECT_EQ(client->GetRedirectHost(), "");
  EXPECT_EQ(client->GetRedirectPort(), 0);
  EXPECT_EQ(client->GetHostIndex(), 1);
  EXPECT_EQ(client->GetCurrentHostName(), kSecondServiceHost);
  EXPECT_EQ(client->AdvanceHost(), 0);
  EXPECT_EQ(client->GetHostIndex(), 0);
  EXPECT_EQ(client->GetCurrentHostName(), kFirstServiceHost);
}

TEST_F(ServiceClient, SeeOtherPostsTheLocationText) {
  ASSERT_EQ(client->ResolveHost(), 1);
  ASSERT_EQ(WaitFor(kMsgHostResolved).w, 0u);
  for (const char* location : {"http://info.example/notice.txt", ""}) {
    const std::string text = location;
    server.QueueScript(
        [text](const RecordedRequest&, ServiceTestServer&) -> std::optional<TestReply> {
          TestReply r = TestReply::Status(303, "See Other");
          // The empty case sends no Location header at all. The window must still get a valid
          // pointer to an empty text, not null.
          if (!text.empty()) r.headers = {{"Location", text}};
          return r;
        });
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(client->KeyExchange(), 1);
    const Posted m = WaitFor(kMsgServiceText);
    ASSERT_EQ(m.message, kMsgServiceText);
    char* posted = reinterpret_cast<char*>(m.w);
    ASSERT_NE(posted, nullptr);
    EXPECT_STREQ(posted, location);
    // The message is no longer on the list, so TearDown would not release its text.
    ReleaseServiceText(posted);
  }
  // A 303 is reported by its text alone; an additional kMsgKeyExchanged would have been left on
  // the list.
  EXPECT_TRUE(g_posted.empty());
}

// ---- host resolution ------------------------------------------------------------------------

TEST_F(ServiceClient, ResolveResultsAndTheHostTheyLeave) {
  struct Case {
    const char* name;
    WPARAM result;
    // The rows share one client and their order matters: a failed lookup keeps the host of the
    // last good one. After zero.example the host is still nodata.example, and after
    // missing.example still 192.0.2.5.
    const char* resolved;  // the resolved host afterwards
  } cases[] = {
      {"nodata.example", 0, "nodata.example"},  // the HTTP layer looks it up again
      {"zero.example", callwire::WSAHOST_NOT_FOUND, "nodata.example"},
      {"two.example", 0, "192.0.2.5"},
      {"missing.example", callwire::WSAHOST_NOT_FOUND, "192.0.2.5"},
  };
  for (const Case& c : cases) {
    client->hosts = {c.name, c.name};
    ASSERT_EQ(client->ResolveHost(), 1) << c.name;
    const Posted m = WaitFor(kMsgHostResolved);
    EXPECT_EQ(m.message, kMsgHostResolved) << c.name;
    EXPECT_EQ(m.w, c.result) << c.name;
    EXPECT_EQ(client->GetResolvedHost(), c.resolved) << c.name;
  }
}

TEST_F(ServiceClient, StoppingDuringABlockedLookupReachesNoClientAndPostsNothing) {
  client->hosts = {"blocked.example", "blocked.example"};
  ASSERT_EQ(client->ResolveHost(), 1);
  Gate& gate = BlockedLookup();
  {
    std::unique_lock<std::mutex> lock(gate.m);
    // Waits until the resolver thread is inside the lookup, so that the refusals and the
    // destruction below really meet a lookup in progress.
    ASSERT_TRUE(gate.cv.wait_for(lock, 10s, [&] { return gate.entered; }));
  }
  // One lookup at a time in the process.
  TestClient other;
  other.Start(window_);
  // The refusal holds across clients: this one has started nothing itself and is turned away
  // because of the other's lookup.
  EXPECT_EQ(other.ResolveHost(), 0);
  EXPECT_EQ(client->ResolveHost(), 0);

  // The gate is still closed, so destroying the client must not depend on the lookup coming back.
  // When it does, its result has no client left to go to.
  client.reset();  // the session stops while the lookup hangs
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.open = true;
    gate.cv.notify_all();
  }
  ASSERT_TRUE(WaitUntil([] { return !ServiceSession::IsResolving(); }));
  // Gives a message that was wrongly posted after the lookup time to reach the queue before the
  // list is checked.
  std::this_thread::sleep_for(50ms);
  Pump();
  EXPECT_TRUE(g_posted.empty());

  // The next lookup is free to start.
  ASSERT_EQ(other.ResolveHost(), 1);
  const Posted m = WaitFor(kMsgHostResolved);
  EXPECT_EQ(m.message, kMsgHostResolved);
  EXPECT_EQ(m.w, 0u);
}

// ---- keep-alive -----------------------------------------------------------------------------

TEST_F(ServiceClient, KeepAliveWaitsTenMinutesAfterTheLastStartAndHalfAMinuteAfterAnIdleMark) {
  // From here the tick count moves only when the test advances it, so times can be compared
  // exactly and ten minutes pass at once.
  platform::UseManualClock(true);
  struct ClockBack {
    // Done in a destructor because a failed ASSERT leaves the test early, and the clock mode would
    // otherwise carry over into later tests.
    ~ClockBack() { platform::UseManualClock(false); }
  } clockBack;
  // The platform clock counts nanoseconds: 1 ms is 1000000 of them.
  auto advance = [](std::int64_t ms) { platform::AdvanceManualClock(ms * 1000000); };

  Connect();
  ASSERT_TRUE(WaitIdle());
  const DWORD started = client->GetLastStarted();
  EXPECT_EQ(started, GetTickCount());
  // One millisecond short of ten minutes must start nothing; the next one, making 600000, must
  // start the keep-alive.
  advance(599999);
  client->TickKeepAlive();
  EXPECT_EQ(client->GetCallState(), 0);
  advance(1);
  client->TickKeepAlive();
  EXPECT_EQ(client->GetLastStarted(), started + 600000);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Requests("/ps-keepalive"), 1u);

  // While a keep-alive runs, no call starts.
  auto held = Hold(TestReply::Ok(""));
  advance(600000);
  client->TickKeepAlive();
  EXPECT_EQ(client->GetCallState(), kCallStateKeepAlive);
  // Refused with 0 although a session key exists, because the held keep-alive occupies the client.
  EXPECT_EQ(client->Negotiate(), 0);
  Open(*held);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Requests("/ps-keepalive"), 2u);

  // A worker that runs while no call is in progress marks the client idle: the keep-alive
  // waits 30 s more.
  advance(600000);
  held = Hold(TestReply::Ok(""));
  ServiceSessionInfo direct;
  direct.Set("127.0.0.1", server.Port(), "ps-keepalive", 1, nullptr, nullptr, nullptr, {}, 1, 0);
  // Started on the library's method directly, which leaves the call state at 0. This produces a
  // running worker with no call in progress.
  ASSERT_TRUE(client->keep_alive(&direct));
  // The tick has to come while the worker is surely busy, and an arrived request proves that.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(held->m);
    return held->entered;
  }));
  client->TickKeepAlive();
  EXPECT_EQ(client->GetLastIdleMark(), GetTickCount());
  EXPECT_EQ(client->GetCallState(), 0);
  Open(*held);
  ASSERT_TRUE(WaitIdle());
  // Counted from the idle mark: 29999 ms is one too few, and the next millisecond completes the 30
  // s.
  advance(29999);
  client->TickKeepAlive();
  EXPECT_EQ(client->GetCallState(), 0);
  advance(1);
  client->TickKeepAlive();
  ASSERT_TRUE(WaitIdle());
  // The two from before, the one started directly and the one after the idle mark. The tick that
  // found the worker running added none.
  EXPECT_EQ(Requests("/ps-keepalive"), 4u);
  EXPECT_TRUE(g_posted.empty());  // keep-alives that succeed report nothing

  // A failed keep-alive reports its status and marks the client idle.
  server.QueueScript([](const RecordedRequest&, ServiceTestServer&) -> std::optional<TestReply> {
    return TestReply::Status(500, "Internal Server Error");
  });
  advance(600000);
  client->TickKeepAlive();
  EXPECT_EQ(WaitFor(kMsgHttpError).w, 500u);
  EXPECT_EQ(client->GetLastIdleMark(), GetTickCount());
  EXPECT_EQ(client->GetCallState(), 0);
}

// ---- update scripts -------------------------------------------------------------------------

TEST_F(ServiceClient, UpdateScriptsRunOnTheClientsRunnerAndCancelOnlyWhileOneExists) {
  env_.Set("TMPDIR", temp_.path().c_str());
  // The flag is not tied to a client, so it is cleared first in case something else in the process
  // has raised it.
  ClearUpdateCancelFlag();
  client->CancelUpdateScript();
  EXPECT_FALSE(UpdateCancelRaised());

  // The script has nothing but empty lines, so it runs through to its end message without any
  // work.
  ASSERT_EQ(client->StartUpdateScript(window_, kMsgUpdateScript, "\n\n"), 1);
  const Posted end = WaitFor(kMsgUpdateScript);
  EXPECT_EQ(end.message, kMsgUpdateScript);
  EXPECT_EQ(end.w, static_cast<WPARAM>(kUpdateCompleted));
  // The script has ended but its runner exists until DeleteUpdateRunner, and the runner's
  // existence is what decides whether a cancel raises the flag.
  client->CancelUpdateScript();
  EXPECT_TRUE(UpdateCancelRaised());
  client->DeleteUpdateRunner();
  // The earlier cancel left the flag raised. Without clearing it the last check could not tell
  // what the final cancel did.
  ClearUpdateCancelFlag();
  client->CancelUpdateScript();
  EXPECT_FALSE(UpdateCancelRaised());
}

// ---- call data ------------------------------------------------------------------------------

// Every text and integer inside a value, in order.
void Collect(const VARIANT& v, std::vector<std::u16string>& texts, std::vector<long>& ints) {
  if (v.vt == VT_BSTR) {
    // The length comes from the BSTR and not from a terminator, so a text overwritten with zeros
    // keeps its length and its zeros can be examined.
    texts.emplace_back(reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLen(v.bstrVal));
  } else if (v.vt == VT_I4) {
    ints.push_back(v.lVal);
  } else if (v.vt == (VT_ARRAY | VT_VARIANT)) {
    // The element count is the product over all dimensions, so 2 by 3 gives 6. Dimensions are
    // numbered from 1, and the starting bounds 0 and -1 make the count 0 should a bound not be
    // readable.
    std::size_t n = 1;
    for (UINT d = 1; d <= SafeArrayGetDim(v.parray); ++d) {
      LONG lo = 0, hi = -1;
      SafeArrayGetLBound(v.parray, d, &lo);
      SafeArrayGetUBound(v.parray, d, &hi);
      n *= static_cast<std::size_t>(hi - lo + 1);
    }
    const auto* items = static_cast<const VARIANT*>(v.parray->pvData);
    // The elements lie one after another in memory whatever the number of dimensions, so one flat
    // loop reaches them all. The recursion follows arrays nested inside elements.
    for (std::size_t i = 0; i < n; ++i) Collect(items[i], texts, ints);
  }
}

TEST(CallData, AWipedParameterHoldsNoTextButKeepsItsNumbers) {
  AuthenticationParams p;
  p.memberId = "member01";
  p.password = "secret";
  p.products = {{kTitleCode, 0, 7}};
  ole_variant value = p.Build();
  std::vector<std::u16string> before, after;
  std::vector<long> intsBefore, intsAfter;
  Collect(*static_cast<const VARIANT*>(value), before, intsBefore);
  // Makes sure the password is found before the wipe; otherwise the checks afterwards would pass
  // without having proved anything.
  ASSERT_NE(std::find(before.begin(), before.end(), u"secret"), before.end());

  WipeVariant(*static_cast<VARIANT*>(value));
  Collect(*static_cast<const VARIANT*>(value), after, intsAfter);
  // Wiping overwrites the texts in place and leaves the structure standing, so the same number of
  // texts is found again.
  ASSERT_EQ(after.size(), before.size());
  for (const std::u16string& text : after)
    EXPECT_EQ(text.find_first_not_of(u'\0'), std::u16string::npos);
  EXPECT_EQ(intsAfter, intsBefore);  // numbers are not secret
  EXPECT_NE(std::find(intsAfter.begin(), intsAfter.end(), 901301L), intsAfter.end());
}

}  // namespace
