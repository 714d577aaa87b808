// The call engine end to end against the service test server on 127.0.0.1.
#include "libs/callwire/call_mt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/callwire/call_engine.h"
#include "libs/callwire/session_crypto.h"
#include "libs/callwire/testing/service_test_server.h"
#include "platform/testing/wait_until.h"
#include "platform/wininet/wininet.h"

namespace {

using callwire_testing::RecordedRequest;
using callwire_testing::ServiceTestServer;
using callwire_testing::TestReply;
using Clock = std::chrono::steady_clock;

// The low byte is the major number and the high byte the minor: 3 * 256 + 1 = 769 gives 1.3.
constexpr unsigned short kVersion13 = 769;
// One bound serves as the server waits, the WinINet timeouts and a reply delay, so it is narrowed
// to int once here.
constexpr int kWaitMs = static_cast<int>(platform::testing::kGenerousWait.count());

// What the virtual operations saw, kept outside the call object so it outlives it.
struct Event {
  // The defaults let Recorder::Next build its "timeout" marker from the name alone.
  explicit Event(std::string w, int c = 0, std::optional<std::string> t = std::nullopt)
      : what(std::move(w)), code(c), text(std::move(t)) {}
  std::string what;  // "exchange", "destruct", "keepalive", "receive", "error"
  int code = 0;      // status or code
  // nullopt stands for a null pointer and differs from an empty string: a 303 without Location
  // gives the first, an empty 503 body the second.
  std::optional<std::string> text;
  // receive only
  bool hasXml = false;
  VARTYPE vt = VT_EMPTY;
  // Filled only when vt is VT_I4; for another type it stays 0, so check vt before reading a 0 as a
  // result.
  long value = 0;
  bool ok = false;
  std::string method;  // the request's text, for receive and error
};

// Carries events from the worker threads to the test thread. Events stay in the vector after they
// are read and taken_ marks the next unread one, so Count still covers everything that was ever
// reported.
class Recorder {
 public:
  void Add(Event e) {
    std::lock_guard<std::mutex> g(m_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  // The next event, or one with what "timeout" (the default bound only ends a hang).
  Event Next(int ms = 90000) {
    std::unique_lock<std::mutex> g(m_);
    // The predicate is tested before the first sleep, so an event added before Next was called is
    // returned at once and no notification can be missed.
    if (!cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return taken_ < events_.size(); }))
      return Event{"timeout"};
    // Returns a copy: the vector may reallocate as soon as the lock is released and another worker
    // adds an event.
    return events_[taken_++];
  }
  // Counts the events already taken as well, which lets a test prove at its end that nothing extra
  // was reported.
  std::size_t Count() {
    std::lock_guard<std::mutex> g(m_);
    return events_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::size_t taken_ = 0;
};

// Turns each virtual operation into an Event. The overrides run on the worker thread and touch
// only the Recorder, which has to outlive this object. Each done or receive override returns its
// own number (11 to 14), so a returned value tells which one ran.
class TestCall : public xmlrpc::call_mt {
 public:
  explicit TestCall(Recorder& r, unsigned short version = kVersion13) : call_mt(version), r_(r) {}
  // The worker must stop while the TestCall part still exists. Once this destructor has finished,
  // r_ is gone and a virtual call would reach the base class version instead of these overrides.
  ~TestCall() override { stop_worker(5000); }

  unsigned int key_exchange_done(int status, const char* text) override {
    // The base runs first so that the session state is already updated when the test thread wakes
    // on the event and reads is_established.
    call_mt::key_exchange_done(status, text);
    // Constructing a std::string from a null pointer is undefined, so a null text is recorded as
    // nullopt.
    r_.Add(Event("exchange", status, text ? std::optional<std::string>(text) : std::nullopt));
    return 11;
  }
  unsigned int key_destruct_done(int status) override {
    call_mt::key_destruct_done(status);
    r_.Add(Event("destruct", status));
    return 12;
  }
  unsigned int keepalive_done(int status) override {
    r_.Add(Event("keepalive", status));
    return 13;
  }
  unsigned int receive(xmlrpc::response& reply, const xmlrpc::request* call) override {
    Event e{"receive", reply.get_http_status()};
    e.hasXml = reply.get_xml() != nullptr;
    const VARIANT* v = reply.get();
    // The pointer is used unchecked: get has to yield a variant even for a reply without XML,
    // where the tests expect VT_EMPTY.
    e.vt = v->vt;
    if (v->vt == VT_I4) e.value = v->lVal;
    e.ok = static_cast<bool>(reply);
    // Either the request or its text may be null, for instance when no parameter was added; both
    // are recorded as an empty string.
    e.method = call && call->get_request() ? call->get_request() : "";
    r_.Add(e);
    return 14;
  }
  unsigned int error(unsigned int code, const xmlrpc::request* call) override {
    Event e{"error", static_cast<int>(code)};
    e.method = call && call->get_request() ? call->get_request() : "";
    r_.Add(e);
    return code;
  }

 private:
  // A reference, so the Recorder has to be declared before the call object that uses it.
  Recorder& r_;
};

// Settings with plain fields that a test changes before it starts an operation. The defaults are
// one attempt, compression on and a direct connection to the local server.
struct Settings : xmlrpc::call_mt::session_info2 {
  std::string hostName = "127.0.0.1";
  unsigned short portNumber = 0;
  std::string pathName;
  int compressFlag = 1;
  unsigned int retries = 1;
  unsigned int waitMs = 50;
  // As long as the tests' own bound: a server slowed by a loaded sanitizer build is no failure.
  std::vector<std::pair<unsigned int, unsigned int>> options = {
      {INTERNET_OPTION_CONNECT_TIMEOUT, kWaitMs}, {INTERNET_OPTION_RECEIVE_TIMEOUT, kWaitMs}};

  Settings(unsigned short port, std::string path) : portNumber(port), pathName(std::move(path)) {}
  // The pointer is into the string member and lasts only until that string is changed or the
  // object ends.
  const char* host() const override { return hostName.c_str(); }
  unsigned short port() const override { return portNumber; }
  const char* path() const override { return pathName.c_str(); }
  unsigned int access_type() const override { return 1; }  // direct: no proxy from the environment
  const char* proxy_server() const override { return nullptr; }
  const char* user_name() const override { return nullptr; }
  const char* password() const override { return ""; }
  unsigned int option_count() const override { return static_cast<unsigned int>(options.size()); }
  // Writes option_count() entries to both arrays without a bound of its own, so the caller must
  // size them from that count first.
  void get_options(unsigned int* ids, unsigned int* values) const override {
    for (std::size_t i = 0; i < options.size(); ++i)
      ids[i] = options[i].first, values[i] = options[i].second;
  }
  int compress() const override { return compressFlag; }
  unsigned int retry_count() const override { return retries; }
  unsigned int retry_wait() const override { return waitMs; }
};

// Only the plain interface: one attempt.
struct PlainSettings : xmlrpc::call_mt::session_info {
  // Forwards to a Settings object but derives from session_info alone, so overload resolution
  // picks the one-attempt form and retries and waitMs are out of the engine's reach. It keeps a
  // reference, so the Settings must live longer.
  explicit PlainSettings(const Settings& s) : s_(s) {}
  const char* host() const override { return s_.host(); }
  unsigned short port() const override { return s_.port(); }
  const char* path() const override { return s_.path(); }
  unsigned int access_type() const override { return s_.access_type(); }
  const char* proxy_server() const override { return s_.proxy_server(); }
  const char* user_name() const override { return s_.user_name(); }
  const char* password() const override { return s_.password(); }
  unsigned int option_count() const override { return s_.option_count(); }
  void get_options(unsigned int* ids, unsigned int* values) const override {
    s_.get_options(ids, values);
  }
  int compress() const override { return s_.compress(); }
  const Settings& s_;
};

// Builds a request with at least the parameters given; a request that should have no text is made
// with init alone, as CallsThatCannotBeSent does.
xmlrpc::request Request(const char* method, std::vector<ole_variant> params) {
  xmlrpc::request r;
  r.init(method);
  r.add_param(params.data(), static_cast<unsigned int>(params.size()));
  return r;
}

// An event is recorded from inside a virtual operation, while the worker is still running.
// Starting the next operation straight after Recorder::Next could therefore be refused; this waits
// until the thread has ended, and is_running releases it.
bool WaitIdle(xmlrpc::call_mt& c) {
  return platform::testing::WaitUntil([&] { return !c.is_running(); });
}

// Gives a big number the byte form used in a key exchange body. The string gets its full size
// first because bn_to_wire writes straight into its buffer.
std::string Wire(const std::uint32_t words[callwire::kDhWords]) {
  std::string out(callwire::kDhWireBytes, '\0');
  callwire::bn_to_wire(words, reinterpret_cast<std::uint8_t*>(out.data()), callwire::kDhWords);
  return out;
}

// Common ground for the engine tests: a local server, a recorder and a version 1.3 call object
// without a session. Tests that need a session call Establish first, which costs one request that
// later request counts include.
class CallEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is ignored on purpose: initialize works once per process and returns false for
    // each later test in the same run.
    xmlrpc::call_mt::initialize(nullptr, 0);
    server.ExpectUserAgent("VemoPS/1.3 (Orvantide/1.0; Win32)");
    call.set_user_agent("Orvantide", 1, 0);
  }
  void TearDown() override {
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
  }

  Settings At(const char* path) { return Settings(server.Port(), path); }

  // Runs a real key exchange and returns with the session open and no worker running. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void Establish() {
    Settings s = At("ps-register");
    ASSERT_TRUE(call.key_exchange(&s));
    Event e = rec.Next();
    ASSERT_EQ(e.what, "exchange");
    ASSERT_EQ(e.code, 200);
    ASSERT_TRUE(WaitIdle(call));
    ASSERT_TRUE(call.is_established());
  }

  // Sends a call and returns its one event.
  Event Send(const xmlrpc::request& r, const Settings& s) {
    // Not an ASSERT, since the function returns a value. If the send is refused, Next waits out
    // its bound and the caller sees a "timeout" event.
    EXPECT_TRUE(call.send(r, &s));
    Event e = rec.Next();
    EXPECT_TRUE(WaitIdle(call));
    return e;
  }

  // Members are destroyed in reverse order: the call stops its worker first, then the recorder it
  // reports to goes, then the server. Reordering them would let a worker outlive what it uses.
  ServiceTestServer server;
  Recorder rec;
  TestCall call{rec};
};

// ---- objects, settings, user agent ----------------------------------------------------

TEST(CallObject, UserAgentFollowsTheVersionWord) {
  struct Case {
    unsigned short version;
    const char* agent;
  };
  // Version words decode as low byte, then high byte: 513 = 2 * 256 + 1 is 1.2 and 1025 = 4 * 256
  // + 1 is 1.4. Only 769 gets the short form; the "VemoPS/1.3" inside the compatible form is the
  // same for each version.
  const Case cases[] = {
      {769, "VemoPS/1.3 (Game/2.5; Win32)"},
      {513, "VemoPS/1.2 (compatible; VemoPS/1.3; Game/2.5; Win32)"},
      {1025, "VemoPS/1.4 (compatible; VemoPS/1.3; Game/2.5; Win32)"},
      {0, "VemoPS/0.0 (compatible; VemoPS/1.3; Game/2.5; Win32)"},
  };
  for (const Case& c : cases) {
    Recorder r;
    TestCall call(r, c.version);
    EXPECT_EQ(call.get_user_agent(), nullptr);
    call.set_user_agent("Game", 2, 5);
    ASSERT_NE(call.get_user_agent(), nullptr);
    EXPECT_STREQ(call.get_user_agent(), c.agent) << c.version;
    call.set_user_agent(nullptr);
    EXPECT_EQ(call.get_user_agent(), nullptr);
  }
}

// 257 is 1.1 and 1 is 1.0, so storing a key opens those sessions; 513 (1.2) and 769 (1.3) keep the
// key but stay closed until a key exchange reports 200.
TEST(CallObject, StoringAKeyOpensTheSessionOnlyBelowVersion12) {
  unsigned int key[4] = {1, 2, 3, 4};
  for (auto [version, opens] :
       {std::pair<unsigned short, bool>{769, false}, {257, true}, {1, true}, {513, false}}) {
    Recorder r;
    TestCall call(r, version);
    // The length is in bytes, 16 for these four words, while get_crypto_key is indexed by word.
    call.set_crypto_key(nullptr, key, sizeof key);
    EXPECT_EQ(call.is_established(), opens) << version;
    ASSERT_NE(call.get_crypto_key(), nullptr);
    EXPECT_EQ(call.get_crypto_key()[3], 4u);
    // A null key keeps the copy; below 1.2 it closes the session.
    call.set_crypto_key(nullptr, nullptr, 0);
    // For 769 and 513 the session was never open; for 257 and 1 this shows that the null key
    // closed it.
    EXPECT_FALSE(call.is_established());
    EXPECT_NE(call.get_crypto_key(), nullptr);
  }
  Recorder r;
  TestCall call(r);
  // The qualified name skips TestCall's override: the session opens without a worker, a request or
  // a recorded event. Other tests use this to get an open session cheaply.
  call.call_mt::key_exchange_done(200, "ok");
  EXPECT_TRUE(call.is_established());
  call.call_mt::key_destruct_done(200);
  EXPECT_FALSE(call.is_established());
  EXPECT_EQ(call.get_crypto_key(), nullptr);
  EXPECT_EQ(call.get_session_id(), nullptr);
}

// ---- refusals ---------------------------------------------------------------------------

TEST_F(CallEngine, RefusedOperationsCallNothing) {
  Settings s = At("ps-unregister");
  EXPECT_FALSE(call.key_destruct(&s));  // not established
  unsigned int key[4] = {};
  Recorder r11;
  TestCall old(r11, 257);
  old.set_crypto_key(nullptr, key, sizeof key);  // established at once below 1.2
  // Refused because old is already established, not because of its settings.
  EXPECT_FALSE(old.key_exchange(&s));
  EXPECT_FALSE(call.key_exchange("127.0.0.1", server.Port(), "ps-register"));
  EXPECT_FALSE(call.send(xmlrpc::request(), 1ul, 2ul));

  // While a worker runs (its reply held back), every operation is refused.
  server.Http().QueueReply([] {
    TestReply t = TestReply::Ok("");
    // The worker stays inside its transfer until Release, which makes the refusals below
    // independent of timing.
    t.holdReply = true;
    return t;
  }());
  Settings hold = At("ps-keepalive");
  unsigned int fullKey[4] = {};
  call.set_crypto_key(nullptr, fullKey, sizeof fullKey);
  call.call_mt::key_exchange_done(200, "ok");  // established, so the keep-alive goes out
  ASSERT_TRUE(call.keep_alive(&hold));
  // Once the request has arrived the worker is past its session check, so closing the session
  // further down cannot change its result.
  ASSERT_TRUE(server.Http().WaitForRequests(1, kWaitMs));
  EXPECT_TRUE(call.is_running());
  EXPECT_FALSE(call.keep_alive(&hold));
  EXPECT_FALSE(call.key_destruct(&hold));
  EXPECT_FALSE(call.send(Request("valdo3.echo", {ole_variant(1L)}), &hold));
  // Closes the session by hand. An established session would refuse a key exchange anyway; now
  // only the running worker can be the reason.
  call.call_mt::key_destruct_done(0);
  EXPECT_FALSE(call.key_exchange(&hold));
  server.Http().Release();
  Event e = rec.Next();
  EXPECT_EQ(e.what, "keepalive");
  EXPECT_EQ(e.code, 200);
  EXPECT_TRUE(WaitIdle(call));
  // The single event is the keep-alive's own; none of the refused operations reported anything.
  EXPECT_EQ(rec.Count(), 1u);
  EXPECT_EQ(r11.Count(), 0u);
}

TEST_F(CallEngine, KeepAliveAndDestructWithoutSessionSendNothing) {
  Settings s = At("ps-keepalive");
  ASSERT_TRUE(call.keep_alive(&s));
  Event e = rec.Next();
  EXPECT_EQ(e.what, "keepalive");
  // Without a session the operation still starts and still reports, with 203 in place of a server
  // status.
  EXPECT_EQ(e.code, 203);
  ASSERT_TRUE(WaitIdle(call));

  // The destruct exchange itself, for a session that closed after the operation started.
  auto job = std::make_unique<xmlrpc::call_job>();
  // The job is put together by hand because key_destruct refuses to start without a session. It
  // runs on the test thread, and owner points to the fixture's call, which outlives it.
  job->owner = &call;
  job->kind = callwire::JobKind::KeyDestruct;
  // The cast selects the session_info2 form. The temporary settings end with this statement, so
  // the job must hold its own copy.
  job->settings = callwire::SessionCopy(
      static_cast<const xmlrpc::call_mt::session_info2&>(At("ps-unregister")));
  job->data = std::make_shared<callwire::SessionData>(kVersion13);
  job->link = std::make_shared<callwire::WorkerLink>();
  // The result is the value returned by TestCall::key_destruct_done, which shows that the virtual
  // operation's value is passed through.
  EXPECT_EQ(callwire::RunKeyDestruct(*job), 12u);
  e = rec.Next();
  EXPECT_EQ(e.what, "destruct");
  EXPECT_EQ(e.code, 203);
  EXPECT_TRUE(server.Http().Requests().empty());
}

// ---- attempts and stops ------------------------------------------------------------------

TEST_F(CallEngine, ClosedPortIsTriedRetryCountTimesThenReported) {
  Settings s(wininet_testing::TestHttpServer::ClosedPort(), "ps-register");
  s.retries = 3;
  // The waits are counted by the time they take: each is long enough that a loaded machine's
  // delays never make up one more.
  s.waitMs = 2000;
  const auto start = Clock::now();
  ASSERT_TRUE(call.key_exchange(&s));
  Event e = rec.Next();
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(e.what, "exchange");
  // WinINet codes are reported less 10000: 12029 (cannot connect) becomes 2029, while get_error
  // keeps the full code.
  EXPECT_EQ(e.code, 2029);
  EXPECT_EQ(e.text, "error");
  EXPECT_EQ(call.get_error(), 12029u);
  // Three attempts: two waits between them, not three.
  EXPECT_GE(elapsed, std::chrono::milliseconds(4000));
  // Two waits take 2 * 2000 = 4000 ms; a third would reach 6000 ms.
  EXPECT_LT(elapsed, std::chrono::milliseconds(6000));
  EXPECT_TRUE(WaitIdle(call));

  // The plain settings allow one attempt whatever the retry count: no wait at all.
  PlainSettings plain(s);
  const auto again = Clock::now();
  ASSERT_TRUE(call.key_exchange(&plain));
  EXPECT_EQ(rec.Next().code, 2029);
  // A single wait would already take 2000 ms, so staying below that shows there was none, although
  // s.retries is still 3.
  EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(2000));
}

TEST_F(CallEngine, OtherFailuresAreNeverRetried) {
  TestReply dropped;
  dropped.noReply = true;  // the connection closes without an answer
  // Three replies are queued so that a wrong second attempt would find an answer and show up in
  // the request count.
  for (int i = 0; i < 3; ++i) server.Http().QueueReply(dropped);
  Settings s = At("ps-register");
  s.retries = 3;
  ASSERT_TRUE(call.key_exchange(&s));
  Event e = rec.Next();
  // 12152 - 10000 = 2152. Only a failure to reach the server is worth another attempt; here the
  // connection was made and then dropped.
  EXPECT_EQ(e.code, static_cast<int>(ERROR_HTTP_INVALID_SERVER_RESPONSE) - 10000);
  EXPECT_EQ(call.get_error(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
  EXPECT_TRUE(WaitIdle(call));
  EXPECT_EQ(server.Http().Requests().size(), 1u);
}

TEST_F(CallEngine, StopDuringTheRetryWaitReportsNothing) {
  Recorder r;
  auto doomed = std::make_unique<TestCall>(r);
  Settings s(wininet_testing::TestHttpServer::ClosedPort(), "ps-register");
  s.retries = 5;
  // Far longer than the bound below, so a quick return proves that the stop interrupts the wait
  // instead of sitting it out.
  s.waitMs = 20000;
  ASSERT_TRUE(doomed->key_exchange(&s));
  // A refused connection fails at once; the worker then waits before its second attempt.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The refused connection itself is over by now, so a worker that still runs is in its wait.
  ASSERT_TRUE(doomed->is_running());
  const auto start = Clock::now();
  doomed.reset();
  // Well below the 5 s a stop waits before it gives a worker up.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
  // The recorder outlives the call object, so a late report would still be seen here.
  EXPECT_EQ(r.Next(300).what, "timeout");
}

TEST_F(CallEngine, DestroyingDuringAStalledReplyReturnsSoonAndReportsNothing) {
  Establish();
  // One round stalls before the reply starts, the other after part of the body has arrived, so the
  // abort is tested in both phases of a transfer.
  for (bool midBody : {false, true}) {
    Recorder r;
    auto doomed = std::make_unique<TestCall>(r);
    // The server knows only the key agreed with call, so doomed borrows it. The const_cast is
    // needed because the parameter is not const; call's stored key is only read.
    doomed->set_crypto_key(nullptr, const_cast<unsigned int*>(call.get_crypto_key()),
                           callwire::kSessionKeyBytes);
    // At version 1.3 a stored key does not open the session, so it is opened by hand.
    doomed->call_mt::key_exchange_done(200, "ok");
    server.QueueScript(
        [midBody](const RecordedRequest&, ServiceTestServer& srv) -> std::optional<TestReply> {
          TestReply t = TestReply::Ok(srv.Seal(ServiceTestServer::Deflate(
              ServiceTestServer::ParamsReply("<value><int>1</int></value>"))));
          if (midBody)
            t.stallAfter = 10;
          else
            t.holdReply = true;
          return t;
        });
    Settings s = At("ps-rpc");
    // Counted relative to what came before: Establish and the earlier round have already added
    // requests.
    const std::size_t before = server.Http().Requests().size();
    ASSERT_TRUE(doomed->send(Request("valdo3.echo", {ole_variant(1L)}), &s));
    ASSERT_TRUE(server.Http().WaitForRequests(before + 1, kWaitMs));
    // The request being in does not mean that the worker is reading the reply yet; the short sleep
    // lets it get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    doomed.reset();
    // The stop may use its full 5000 ms; 500 ms are added for the rest of the destruction.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5500)) << midBody;
    EXPECT_EQ(r.Next(300).what, "timeout") << midBody;
  }
  server.Http().Release();
}

// ---- key exchange ---------------------------------------------------------------------

TEST_F(CallEngine, KeyExchangeOpensTheSession) {
  Establish();
  EXPECT_TRUE(server.HasSession());
  ASSERT_NE(call.get_crypto_key(), nullptr);
  const auto requests = server.Http().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "POST /ps-register HTTP/1.1");
  EXPECT_EQ(requests[0].body.size(), 64u);
  Settings s = At("ps-register");
  EXPECT_FALSE(call.key_exchange(&s));  // already established
}

TEST_F(CallEngine, KeyExchangeRepliesThatOpenNoSession) {
  // Words run from the least significant up, so setting the first one gives the number 1.
  std::uint32_t one[callwire::kDhWords] = {1};
  std::uint32_t pMinusOne[callwire::kDhWords];
  // P-1, like 1, is a degenerate public value: its powers are only 1 and P-1, so a secret made
  // from it could be guessed. Both must be refused.
  callwire::bn_sub(pMinusOne, callwire::DhModulus, one, callwire::kDhWords);
  TestReply noLength = TestReply::Ok(Wire(one));
  noLength.contentLength = false;
  TestReply moved = TestReply::Status(302, "Found");
  moved.headers = {{"Location", "http://127.0.0.1:1/elsewhere"}};
  // The expected text depends on the status: the Location for 302 and 303 (null without one), the
  // body for 503 even when empty, and "error" for the rest. A 200 whose body is no usable public
  // value gives 1004.
  struct Case {
    const char* name;
    TestReply reply;
    int code;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"63 bytes", TestReply::Ok(std::string(63, '\x05')), 1004, "error"},
      {"65 bytes", TestReply::Ok(std::string(65, '\x05')), 1004, "error"},
      {"value 1", TestReply::Ok(Wire(one)), 1004, "error"},
      {"value P-1", TestReply::Ok(Wire(pMinusOne)), 1004, "error"},
      {"no length", noLength, 1004, "error"},
      {"302", moved, 302, "http://127.0.0.1:1/elsewhere"},
      {"303 without Location", TestReply::Status(303, "See Other"), 303, std::nullopt},
      {"503", TestReply::Status(503, "Service Unavailable", "closed for maintenance"), 503,
       "closed for maintenance"},
      {"503 empty", TestReply::Status(503, "Service Unavailable"), 503, ""},
      {"404", TestReply::Status(404, "Not Found", "nothing"), 404, "error"},
  };
  Settings s = At("ps-register");
  for (const Case& c : cases) {
    server.Http().QueueReply(c.reply);
    // The same object is used for each case. That works only because a failed exchange leaves the
    // session closed; an established one would be refused here.
    ASSERT_TRUE(call.key_exchange(&s)) << c.name;
    Event e = rec.Next();
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_TRUE(WaitIdle(call));
    EXPECT_FALSE(call.is_established()) << c.name;
    EXPECT_EQ(call.get_crypto_key(), nullptr) << c.name;
  }
  // Redirects are reported, never followed.
  EXPECT_EQ(server.Http().Requests().size(), std::size(cases));
}

// ---- calls -------------------------------------------------------------------------------

TEST_F(CallEngine, FullSessionOfSealedCompressedCalls) {
  Establish();
  Settings rpc = At("ps-rpc");
  rpc.retries = 2;
  for (long i = 1; i <= 3; ++i) {
    // Round i sends i parameters that each hold i, so for i = 3 three values of 3 go out and 3 is
    // expected back.
    const xmlrpc::request r = Request(
        "valdo3.count", std::vector<ole_variant>(static_cast<std::size_t>(i), ole_variant(i)));
    Event e = Send(r, rpc);
    ASSERT_EQ(e.what, "receive");
    EXPECT_EQ(e.code, 200);
    EXPECT_EQ(e.vt, VT_I4);
    EXPECT_EQ(e.value, i);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.method, r.get_request());  // the job's own copy of the request
  }
  // A fault is a reply too: its value, and the ok flag false.
  Event fault = Send(Request("valdo3.nothing", {ole_variant(1L)}), rpc);
  EXPECT_EQ(fault.what, "receive");
  // vt carries VT_ARRAY as a flag next to the element type, so it is tested as a bit and not
  // compared.
  EXPECT_TRUE(fault.vt & VT_ARRAY);
  EXPECT_FALSE(fault.ok);

  Settings keep = At("ps-keepalive");
  ASSERT_TRUE(call.keep_alive(&keep));
  Event k = rec.Next();
  EXPECT_EQ(k.what, "keepalive");
  EXPECT_EQ(k.code, 200);
  ASSERT_TRUE(WaitIdle(call));

  Settings bye = At("ps-unregister");
  ASSERT_TRUE(call.key_destruct(&bye));
  Event d = rec.Next();
  EXPECT_EQ(d.what, "destruct");
  EXPECT_EQ(d.code, 200);
  ASSERT_TRUE(WaitIdle(call));
  EXPECT_FALSE(call.is_established());
  EXPECT_EQ(call.get_crypto_key(), nullptr);
  EXPECT_FALSE(server.HasSession());

  EXPECT_EQ(server.Methods(), (std::vector<std::string>{"valdo3.count", "valdo3.count",
                                                        "valdo3.count", "valdo3.nothing"}));
  EXPECT_EQ(server.Compressed(), std::vector<bool>(4, true));
  const auto requests = server.Http().Requests();
  // One key exchange, four calls, one keep-alive and one destruct make 7; the calls sit at indexes
  // 1 to 4.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[1].requestLine, "POST /ps-rpc HTTP/1.1");
  EXPECT_EQ(requests[5].requestLine, "GET /ps-keepalive HTTP/1.1");
  EXPECT_EQ(requests[6].requestLine, "GET /ps-unregister HTTP/1.1");
  // Once closed, the session refuses calls before anything is sent.
  Event closed = Send(Request("valdo3.count", {ole_variant(1L)}), rpc);
  EXPECT_EQ(closed.what, "error");
  EXPECT_EQ(closed.code, 9004);
  EXPECT_EQ(server.Http().Requests().size(), 7u);
}

TEST_F(CallEngine, UncompressedCallsAndPlainXmlReplies) {
  Establish();
  Settings rpc = At("ps-rpc");
  rpc.compressFlag = 0;
  Event e = Send(Request("valdo3.echo", {ole_variant(41L)}), rpc);
  EXPECT_EQ(e.what, "receive");
  EXPECT_EQ(e.value, 41);
  EXPECT_EQ(server.Compressed(), std::vector<bool>{false});
  // A compressed call may still get a "<?xml" reply, which is taken without inflating.
  rpc.compressFlag = 1;
  server.QueueScript([](const RecordedRequest&,
                        ServiceTestServer& srv) -> std::optional<TestReply> {
    // Sealed but not deflated, although the call itself was compressed. The value 77 differs from
    // the 1 sent, so it can only come from this reply.
    return TestReply::Ok(srv.Seal(ServiceTestServer::ParamsReply("<value><int>77</int></value>")));
  });
  e = Send(Request("valdo3.echo", {ole_variant(1L)}), rpc);
  EXPECT_EQ(e.what, "receive");
  EXPECT_EQ(e.value, 77);
}

TEST_F(CallEngine, TheServersMethodTableAnswersAndRecordsEachCall) {
  Establish();
  Settings rpc = At("ps-rpc");
  server.SetMethod("t.value",
                   ServiceTestServer::MethodAnswer::Value("<value><int>5</int></value>"));
  server.SetMethod("t.fault", ServiceTestServer::MethodAnswer::Fault(12, "no"));
  server.SetMethod("t.status", ServiceTestServer::MethodAnswer::Status(207));
  server.SetMethod("valdo3.echo",
                   ServiceTestServer::MethodAnswer::Text("not xml"));  // the table first

  Event e = Send(Request("t.value", {ole_variant(3L)}), rpc);
  // The parameter was 3, so the 5 comes from the table's answer.
  EXPECT_EQ(e.value, 5);
  EXPECT_TRUE(e.ok);
  e = Send(Request("t.fault", {ole_variant("a")}), rpc);
  EXPECT_TRUE(e.vt & VT_ARRAY);
  EXPECT_FALSE(e.ok);
  e = Send(Request("t.status", {ole_variant(1L)}), rpc);
  EXPECT_EQ(e.what, "receive");
  EXPECT_EQ(e.code, 207);
  // 207 lies outside 200-206, so receive gets the status without any text.
  EXPECT_FALSE(e.hasXml);
  e = Send(Request("valdo3.echo", {ole_variant(1L)}), rpc);
  EXPECT_EQ(e.vt, VT_EMPTY);

  const auto calls = server.Calls();
  // Each call is recorded, including those answered with a fault, a bare status or text that is
  // not XML.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method, "t.value");
  EXPECT_EQ(calls[0].params, "<param><value><int>3</int></value></param>");
  EXPECT_EQ(calls[1].params, "<param><value><string>a</string></value></param>");
  EXPECT_EQ(calls[3].method, "valdo3.echo");
}

TEST_F(CallEngine, CallRepliesThatFail) {
  Establish();
  const std::string good = ServiceTestServer::ParamsReply("<value><int>5</int></value>");
  // Made here rather than in the server's script, so the reply is not held back while it is.
  const std::string tooBig = ServiceTestServer::Deflate(std::string((16u << 20) + 1, ' '));
  using Make = std::function<TestReply(ServiceTestServer&)>;
  // The reply is built by a function once the request is in, because sealing needs the server's
  // session.
  struct Case {
    const char* name;
    Make make;
    int code;
  };
  // The codes follow the order in which a reply is unpacked: 9010 for a missing, empty or too
  // large length, 9012 when the seal does not open, 9014 when inflating fails and 9011 when the
  // text is not UTF-8.
  const Case cases[] = {
      {"200 without a length",
       [&](ServiceTestServer& s) {
         // The body itself is valid, so the missing length alone causes the failure.
         TestReply t = TestReply::Ok(s.Seal(ServiceTestServer::Deflate(good)));
         t.contentLength = false;
         return t;
       },
       9010},
      {"200 empty", [](ServiceTestServer&) { return TestReply::Ok(""); }, 9010},
      {"40 bytes announcing 30",
       [](ServiceTestServer& s) {
         return TestReply::Ok(s.Seal(std::string(30, 'x')).substr(0, 40));
       },
       9012},
      {"shorter than a header",
       [](ServiceTestServer&) { return TestReply::Ok(std::string(15, 'x')); }, 9012},
      {"flipped bit",
       [&](ServiceTestServer& s) {
         std::string body = s.Seal(ServiceTestServer::Deflate(good));
         // XOR with a nonzero mask always changes the byte and leaves the length as it was, so the
         // refusal has to come from the contents.
         body[20] ^= 0x04;
         return TestReply::Ok(body);
       },
       9012},
      {"empty payload", [](ServiceTestServer& s) { return TestReply::Ok(s.Seal("")); }, 9012},
      {"not zlib",
       [](ServiceTestServer& s) { return TestReply::Ok(s.Seal("xx not a zlib stream")); }, 9014},
      {"cut zlib",
       [&](ServiceTestServer& s) {
         // A zlib stream ends with a 4-byte checksum, so cutting 8 bytes also takes off the end of
         // the compressed data.
         const std::string z = ServiceTestServer::Deflate(good);
         return TestReply::Ok(s.Seal(z.substr(0, z.size() - 8)));
       },
       9014},
      {"inflates past 16 MiB",
       [&](ServiceTestServer& s) { return TestReply::Ok(s.Seal(tooBig)); },
       9014},
      {"announces more than 16 MiB",
       [](ServiceTestServer&) {
         TestReply t;
         // 16777217 is 16 * 1024 * 1024 + 1. Only three bytes follow, so the 9010 must come from
         // the announced length, not from reading the body.
         t.raw = "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\nConnection: close\r\n\r\nabc";
         return t;
       },
       9010},
      {"not UTF-8",
       [](ServiceTestServer& s) {
         // The byte FF never occurs in UTF-8. The seal and the compression are correct, so this
         // case gets as far as the text check.
         return TestReply::Ok(s.Seal(ServiceTestServer::Deflate("<a>\xFF</a>")));
       },
       9011},
  };
  Settings rpc = At("ps-rpc");
  for (const Case& c : cases) {
    server.QueueScript(
        [&c](const RecordedRequest&, ServiceTestServer& s) -> std::optional<TestReply> {
          return c.make(s);
        });
    // The same session carries on from case to case: a reply that fails does not close it.
    Event e = Send(Request("valdo3.echo", {ole_variant(1L)}), rpc);
    EXPECT_EQ(e.what, "error") << c.name;
    EXPECT_EQ(e.code, c.code) << c.name;
  }
  // Statuses outside 200-206 reach receive without text, whatever the body holds.
  server.Http().QueueReply(TestReply::Status(500, "Internal Server Error", "boom"));
  Event e = Send(Request("valdo3.echo", {ole_variant(1L)}), rpc);
  EXPECT_EQ(e.what, "receive");
  EXPECT_EQ(e.code, 500);
  EXPECT_FALSE(e.hasXml);
  EXPECT_EQ(e.vt, VT_EMPTY);
  EXPECT_FALSE(e.ok);
  // A body cut short by the server fails in the HTTP layer: its code, less 10000.
  TestReply cut = TestReply::Ok(std::string(48, 'x'));
  // 48 bytes are announced, but the connection is dropped after 20.
  cut.stallAfter = 20;
  cut.dropAtStall = true;
  server.Http().QueueReply(cut);
  e = Send(Request("valdo3.echo", {ole_variant(1L)}), rpc);
  EXPECT_EQ(e.what, "error");
  EXPECT_EQ(static_cast<DWORD>(e.code) + 10000, call.get_error());
  EXPECT_NE(call.get_error(), 0u);
}

TEST_F(CallEngine, CallsThatCannotBeSent) {
  Settings rpc = At("ps-rpc");
  // send has no session precondition: it starts a worker, and the missing session comes back as an
  // error event instead of a false return.
  Event e = Send(Request("valdo3.echo", {ole_variant(1L)}), rpc);
  EXPECT_EQ(e.code, 9004);  // no key, no session
  // Settings the HTTP session cannot be made with, and an option it does not know.
  struct NamedProxy : Settings {
    using Settings::Settings;
    // Asks for a named proxy while proxy_server() still returns null, so no HTTP session can be
    // opened; this is reported as 1001, before any request.
    unsigned int access_type() const override { return INTERNET_OPEN_TYPE_PROXY; }
  } noProxy(server.Port(), "ps-register");
  ASSERT_TRUE(call.key_exchange(&noProxy));
  EXPECT_EQ(rec.Next().code, 1001);
  ASSERT_TRUE(WaitIdle(call));
  Settings badOption = At("ps-register");
  badOption.options.push_back({9999, 1});
  ASSERT_TRUE(call.key_exchange(&badOption));
  EXPECT_EQ(rec.Next().code, 1001);
  ASSERT_TRUE(WaitIdle(call));
  Establish();
  xmlrpc::request empty;
  empty.init("valdo3.echo");  // no parameter: no text
  e = Send(empty, rpc);
  EXPECT_EQ(e.what, "error");
  EXPECT_EQ(e.code, 9005);
  EXPECT_EQ(server.Http().Requests().size(), 1u);  // only the key exchange went out
}

TEST_F(CallEngine, AWorkerLeftBehindByAStopTouchesNothing) {
  struct Stoppable : TestCall {
    using TestCall::TestCall;
    // Opens up the protected stop_worker so that the test can pick a wait of 0.
    bool StopWithin(unsigned long ms) { return stop_worker(ms); }
  };
  Establish();
  Recorder r;
  auto doomed = std::make_unique<Stoppable>(r);
  // The fixture sets the agent on its own call only; a second object that talks to the server
  // needs the same one.
  doomed->set_user_agent("Orvantide", 1, 0);
  doomed->set_crypto_key(nullptr, const_cast<unsigned int*>(call.get_crypto_key()),
                         callwire::kSessionKeyBytes);
  doomed->call_mt::key_exchange_done(200, "ok");
  TestReply held = TestReply::Ok("");
  held.holdReply = true;
  server.Http().QueueReply(held);
  Settings s = At("ps-keepalive");
  ASSERT_TRUE(doomed->keep_alive(&s));
  // The second request: Establish sent the first.
  ASSERT_TRUE(server.Http().WaitForRequests(2, kWaitMs));
  // No time to end: the worker is given up, and the object is free for the next operation.
  EXPECT_FALSE(doomed->StopWithin(0));
  EXPECT_FALSE(doomed->is_running());
  server.Http().Release();
  ASSERT_TRUE(doomed->keep_alive(&s));
  // Comes from the second keep-alive. The worker given up before may end at any time now, but must
  // not report.
  Event e = r.Next();
  EXPECT_EQ(e.what, "keepalive");
  EXPECT_EQ(e.code, 200);
  EXPECT_TRUE(WaitIdle(*doomed));
  // Given up again and destroyed at once: the worker still running must not touch it. The
  // stop waits for the request to be in, or a fresh worker could see it and end first.
  TestReply slow = TestReply::Ok("");
  // Much longer than the 400 ms slept below, so the worker is still in its transfer when it is
  // given up and its object destroyed.
  slow.delayMs = kWaitMs;
  server.Http().QueueReply(slow);
  ASSERT_TRUE(doomed->keep_alive(&s));
  // The key exchange, the held keep-alive, the answered one and this one make 4.
  ASSERT_TRUE(server.Http().WaitForRequests(4, kWaitMs));
  EXPECT_FALSE(doomed->StopWithin(0));
  doomed.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Of three keep-alives only the second reported; both workers that were given up stayed silent.
  EXPECT_EQ(r.Count(), 1u);
}

TEST_F(CallEngine, UnexpectedFailuresGive1102And9200) {
  Establish();
  // Without a seeded generator no key pair or IV can be drawn.
  callwire::set_random_source([](std::uint8_t*, std::size_t) { return false; });
  // Seeding again from a source that fails leaves the generator unseeded, which is the state both
  // operations below need.
  ASSERT_FALSE(callwire::prng_seed(nullptr, 0));
  Event e = Send(Request("valdo3.echo", {ole_variant(1L)}), At("ps-rpc"));
  EXPECT_EQ(e.what, "error");
  // The session is open, so the call gets past the 9004 check and fails while it is being sealed.
  EXPECT_EQ(e.code, 9200);
  Recorder r;
  // A new object is needed because call is established and would refuse a key exchange.
  TestCall fresh(r);
  Settings s = At("ps-register");
  ASSERT_TRUE(fresh.key_exchange(&s));
  Event k = r.Next();
  EXPECT_EQ(k.what, "exchange");
  EXPECT_EQ(k.code, 1102);
  // Has to come before the random source is restored, so that no worker is still using the
  // generator when it changes.
  EXPECT_TRUE(WaitIdle(fresh));
  callwire::set_random_source(nullptr);
  // Seeds the generator again for the tests that follow in this process. SetUp cannot do it,
  // because initialize takes effect only once.
  ASSERT_TRUE(callwire::prng_seed(nullptr, 0));
  // Both failures happened before anything was sent; the one request is Establish's.
  EXPECT_EQ(server.Http().Requests().size(), 1u);
}

}  // namespace
