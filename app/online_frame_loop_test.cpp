// The online session in the frame loop: the game window hands the client's messages to the
// session, the end of frame keeps it alive, and the window's end logs it out; against the
// service test server, with the service's host names resolved to the loopback address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/game_app_fixture.h"
#include "libs/callwire/host_resolution.h"
#include "libs/callwire/testing/service_test_server.h"
#include "online/network_settings.h"
#include "online/online_session.h"
#include "platform/registry/registry.h"
#include "platform/testing/environment_guard.h"

namespace app_testing {
namespace {

using callwire_testing::ServiceTestServer;
using Answer = ServiceTestServer::MethodAnswer;
using namespace std::chrono_literals;

// Only the first service host resolves, and to this machine. Any other name fails as not found, so
// a request to an unexpected host shows up as an error instead of leaving for the network.
int LoopbackResolver(const char* name, std::vector<callwire::Ipv4Address>& out) {
  if (std::string(name) != kFirstServiceHost) return callwire::WSAHOST_NOT_FOUND;
  out.push_back({127, 0, 0, 1});
  return 0;
}

// Packs three bytes into 24 bits and cuts them into four 6-bit digits. Missing bytes at the end
// count as zero and their digits become '='. The single byte 0x4D gives b = 0x4D0000, digits 19
// and 16, hence "TQ==".
std::string Base64(const std::uint8_t* data, std::size_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    const std::uint32_t b = static_cast<std::uint32_t>(data[i]) << 16 |
                            (i + 1 < n ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                            (i + 2 < n ? data[i + 2] : 0);
    out += kDigits[b >> 18];
    out += kDigits[(b >> 12) & 63];
    out += i + 1 < n ? kDigits[(b >> 6) & 63] : '=';
    out += i + 2 < n ? kDigits[b & 63] : '=';
  }
  return out;
}

// These helpers build XML-RPC answers by plain joining, with no escaping, so the text passed in
// must hold no markup characters. Member adds the value tags itself and takes typed content such
// as Int or Str.
std::string Member(const std::string& name, const std::string& value) {
  return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}
std::string Int(long v) { return "<int>" + std::to_string(v) + "</int>"; }
std::string Str(const std::string& s) { return "<string>" + s + "</string>"; }
std::string Struct(const std::string& members) { return "<struct>" + members + "</struct>"; }
// Unlike Member, this does not add value tags: the caller wraps each element.
std::string Array(const std::string& values) {
  return "<array><data>" + values + "</data></array>";
}

class OnlineFrameLoopTest : public GameAppTest {
 protected:
  platform::testing::EnvironmentGuard noDialogs;
  // Settings, resolver and port are all in place before a test calls Start and StartOnlineSession,
  // so the session's first request already goes to the test server.
  void SetUp() override {
    GameAppTest::SetUp();
    noDialogs.Set("VL3_NO_DIALOGS", "1");
    const std::filesystem::path settings = folder / "data/VEMO/Orvantide 3";
    std::filesystem::create_directories(settings);
    NetworkCfgRecord cfg = DefaultNetworkCfg();
    cfg.useProxy = 0;  // direct, whatever proxy the environment names
    // The record is written as its raw bytes. The stream is a temporary, so the file is flushed
    // and closed by the end of this statement, before anything reads it.
    std::ofstream(settings / "network.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    callwire::set_host_resolver(&LoopbackResolver);
    SetServiceHttpPort(server.Port());
  }
  void TearDown() override {
    // The session stops first, while the resolver and port still lead to the test server, so a
    // request sent on the way out would land there too. Only then are the global settings put
    // back.
    StopOnlineSession();
    callwire::set_host_resolver(nullptr);
    SetServiceHttpPort(kServiceHttpPort);
    noDialogs.Restore();
    GameAppTest::TearDown();
    // Read last, so that requests made during the tear-down count as well. The message is
    // evaluated only on failure, so front() is not reached on an empty list.
    const auto violations = server.Violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
  }

  // Frames until the poller is no longer busy (at most ten seconds).
  int Drive(const std::function<int()>& poll) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    int result;
    // Polls before the first frame, so an answer already there costs none. When time runs out the
    // result is still kRequestBusy, which fails the caller's comparison instead of hanging the
    // test.
    while ((result = poll()) == kRequestBusy && std::chrono::steady_clock::now() < limit) {
      // Frames pump the window's messages, and those bring the client's progress to the session;
      // sleeping alone would not move a request on.
      Frame();
      std::this_thread::sleep_for(1ms);
    }
    return result;
  }

  // A member, so it is listening by the time SetUp asks for its port, and it still exists when
  // TearDown reads its violations.
  ServiceTestServer server;
};

TEST_F(OnlineFrameLoopTest, LogsInUploadsAStageRecordAndLogsOutWhenTheWindowCloses) {
  // Differs from the uploaded record below, so a reply that merely echoed the upload would not
  // pass.
  const std::int32_t serverWords[12] = {1, 2, -1200, 3, 99999, 5, 999, 320, 240, 7, 8, 19};
  std::uint8_t serverRecord[kStageRecordSize];
  std::memcpy(serverRecord, serverWords, sizeof serverRecord);
  server.SetMethod(".negotiation",
                   Answer::Value("<value>" + Struct(Member("ok", Int(1))) + "</value>"));
  // The name "ac" occurs twice: outside it is the list of accounts, inside each entry it is the
  // account's own name, the one the login step sends.
  server.SetMethod(
      ".authentication",
      Answer::Value(
          "<value>" +
          Struct(Member("wn", Array("<value>" + Int(3) + "</value>")) +
                 Member("ac", Array("<value>" +
                                    Struct(Member("pc", Int(901301)) + Member("ax", Int(1)) +
                                           Member("ac", Str("acc01")) + Member("st", Int(0))) +
                                    "</value>"))) +
          "</value>"));
  server.SetMethod(".login", Answer::Value("<value>" + Str("welcome") + "</value>"));
  server.SetMethod(
      "valdo3.clearGame",
      Answer::Value("<value>" +
                    Struct(Member("rt", Int(0)) + Member("fn", Int(1)) +
                           Member("dt", "<base64>" + Base64(serverRecord, sizeof serverRecord) +
                                            "</base64>")) +
                    "</value>"));

  Start();
  ASSERT_TRUE(StartOnlineSession(app->m_hWnd));
  // A second start is refused while a session runs, and the first one stays in use.
  EXPECT_FALSE(StartOnlineSession(app->m_hWnd));
  OnlineSession* session = GetOnlineSession();
  ASSERT_NE(session, nullptr);

  ASSERT_EQ(session->BeginConnect(), 0);
  ASSERT_EQ(Drive([&] { return session->PollConnect(); }), kRequestOk);
  EXPECT_EQ(session->loginStep, 1);
  // The end of frame enables keep-alive only when loginStep is above 1, so a frame at step 1 must
  // leave it off.
  Frame();
  EXPECT_EQ(session->keepAliveEnabled, 0);

  ASSERT_EQ(session->BeginKeyExchange(), 0);
  ASSERT_EQ(Drive([&] { return session->PollKeyExchange(); }), kRequestOk);
  EXPECT_EQ(session->loginStep, 2);
  // The poll that reached step 2 ended Drive without another frame. Keep-alive is switched on by
  // the end of frame, not by the poll, so one more is needed here.
  Frame();
  EXPECT_EQ(session->keepAliveEnabled, 1);

  ASSERT_EQ(session->BeginNegotiate(), 0);
  ASSERT_EQ(Drive([&] { return session->PollNegotiate(); }), kRequestOk);
  EXPECT_EQ(session->loginStep, 3);
  EXPECT_EQ(session->updateKind, 0);
  EXPECT_EQ(session->serviceClosed, 0);

  ASSERT_EQ(session->BeginAuthenticate("member01", "secret"), 0);
  ASSERT_EQ(Drive([&] { return session->PollAuthenticate(); }), kRequestOk);
  EXPECT_EQ(session->loginStep, 4);
  ASSERT_EQ(session->accounts.size(), 1u);
  EXPECT_EQ(session->accounts[0].ac, "acc01");

  ASSERT_EQ(session->BeginLogin(session->accounts[0].ac.c_str()), 0);
  ASSERT_EQ(Drive([&] { return session->PollLogin(); }), kRequestOk);
  EXPECT_EQ(session->loginStep, 5);
  EXPECT_STREQ(session->accountId, "acc01");

  const std::int32_t stageWords[12] = {-77, 1, 2, 324001, 0, 9999, 99999, 999, 8, 8, 19, 9999};
  std::uint8_t stageRecord[kStageRecordSize];
  std::memcpy(stageRecord, stageWords, sizeof stageRecord);
  ASSERT_EQ(session->BeginStageRecordUpload(stageRecord), 0);
  // Zeroed first, so the match below can only come from the decoded answer.
  std::uint8_t reply[kStageRecordSize] = {};
  ASSERT_EQ(Drive([&] { return session->PollStageRecordReply(reply); }), kRequestOk);
  EXPECT_EQ(std::memcmp(reply, serverRecord, sizeof reply), 0);
  // Collecting the reply also frees the request state for the next request.
  EXPECT_EQ(session->requestState, kRequestIdle);
  EXPECT_EQ(session->keepAliveEnabled, 1);
  EXPECT_EQ(session->connectionLost, 0);

  const auto calls = server.Calls();
  // Negotiation, authentication, login and the upload. Connecting and the key exchange are not
  // counted among the method calls, so the upload is at index 3.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].method, "valdo3.clearGame");
  // Checks the upload as sent: the parameters must hold exactly these bytes in base64.
  EXPECT_NE(calls[3].params.find("<base64>" + Base64(stageRecord, sizeof stageRecord)),
            std::string::npos);

  // Closing the window runs the final clean-up, which logs out.
  DestroyWindow(app->m_hWnd);
  // Checked with no frame in between: the clean-up, logout request included, has to be finished
  // when DestroyWindow returns.
  EXPECT_EQ(g_OnlineSessionStarted, 0);
  EXPECT_EQ(GetOnlineSession(), nullptr);
  EXPECT_FALSE(server.HasSession());
  std::vector<std::string> lines;
  // The raw request lines also show plain GET requests, which the method calls above leave out;
  // the logout is one of them and must be the last.
  for (const auto& r : server.Http().Requests()) lines.push_back(r.requestLine);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "GET /ps-unregister HTTP/1.1");
  // Keep-alive was enabled and ticked during the run, yet no keep-alive request may have gone out
  // in so short a time.
  for (const std::string& line : lines) EXPECT_EQ(line.find("ps-keepalive"), std::string::npos);

  // The member id the service accepted is kept for the next run.
  OnlineSession next;
  // This session was never started, so the name can only come from what the earlier one stored.
  EXPECT_STREQ(next.memberId, "member01");
}

}  // namespace
}  // namespace app_testing
