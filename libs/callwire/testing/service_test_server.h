// A stand-in for the online service in tests: the server half of the key exchange
// ("ps-register"), sealed and compressed XML-RPC calls ("ps-rpc"), keep-alive
// ("ps-keepalive") and key destruct ("ps-unregister"), on the loopback HTTP test server
// (127.0.0.1, a free port, stopping by itself).
//
// Sessions: keep-alive and key destruct carry no session id, so the server keys a session by
// the client's address. Every test client connects from 127.0.0.1, so the server holds at most
// one session: a key exchange replaces it, a key destruct ends it.
//
// Calls: methods in the table that tests fill are answered from it, or by a handler that makes
// each answer from the call's parameters; "valdo3.echo" (its parameters back) and "valdo3.count"
// (their number) are built in; any other method gets the fault -1 "unknown method". Each call's
// method and parameter text is recorded.
//
// Every request is checked against what the client must send (verb per path, header lines
// and their order, the user agent, the no-cache request, body sizes); a breach is answered
// with 400 and listed in Violations().
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/callwire/session_crypto.h"
#include "platform/wininet/testing/test_http_server.h"

namespace callwire_testing {

using wininet_testing::RecordedRequest;
using wininet_testing::TestReply;

class ServiceTestServer {
 public:
  // The lifetime only ends a hang: a test slowed by a loaded sanitizer build stays inside it.
  explicit ServiceTestServer(int lifetimeMs = 600000);
  ServiceTestServer(const ServiceTestServer&) = delete;
  ServiceTestServer& operator=(const ServiceTestServer&) = delete;

  unsigned short Port() const { return http_.Port(); }
  wininet_testing::TestHttpServer& Http() { return http_; }

  // The user agent every request must carry; unset: whatever the client sends.
  void ExpectUserAgent(std::string agent);

  // A scripted answer, taken by the next request before the protocol sees it; returning
  // nullopt lets the protocol answer after all (the script has then only looked).
  using Script =
      std::function<std::optional<TestReply>(const RecordedRequest&, ServiceTestServer&)>;
  void QueueScript(Script script);

  // How the table answers a method: a whole reply text (status 200, sealed like every reply),
  // or an HTTP status without a body.
  struct MethodAnswer {
    int status = 200;
    std::string text;

    static MethodAnswer Text(std::string replyText) { return {200, std::move(replyText)}; }
    static MethodAnswer Value(const std::string& valueXml) { return {200, ParamsReply(valueXml)}; }
    static MethodAnswer Fault(int code, const std::string& message) {
      return {200, FaultReply(code, message)};
    }
    static MethodAnswer Status(int status) { return {status, {}}; }
  };
  void SetMethod(const std::string& name, MethodAnswer answer);
  // An answer made for each call from its parameter text (as Calls() records it), on the
  // server's thread; it takes the place of a table answer for the method.
  using MethodHandler = std::function<MethodAnswer(const std::string& params)>;
  void SetMethodHandler(const std::string& name, MethodHandler handler);

  // A call as the server opened it: the method name and the text between <params> and
  // </params>.
  struct CallRecord {
    std::string method;
    std::string params;
  };
  std::vector<CallRecord> Calls() const;

  std::vector<std::string> Violations() const;
  bool HasSession() const;
  // Methods of the calls answered, in order, and whether each request came compressed.
  std::vector<std::string> Methods() const;
  std::vector<bool> Compressed() const;

  // Helpers for scripts: the sealed form of a payload under the session key; a reply text.
  std::string Seal(const std::string& payload) const;
  static std::string Deflate(const std::string& text);
  static std::string ParamsReply(const std::string& valueXml);
  static std::string FaultReply(int code, const std::string& message);

 private:
  std::optional<TestReply> Handle(const RecordedRequest& request);
  TestReply Register(const RecordedRequest& request);
  TestReply Call(const RecordedRequest& request);
  TestReply Violation(const std::string& what);

  mutable std::mutex lock_;
  std::optional<std::string> userAgent_;
  std::vector<Script> scripts_;
  std::vector<std::string> violations_;
  bool hasSession_ = false;
  callwire::BlowfishSchedule key_{};
  std::map<std::string, MethodAnswer> table_;
  std::map<std::string, MethodHandler> handlers_;
  std::vector<CallRecord> calls_;
  std::vector<std::string> methods_;
  std::vector<bool> compressed_;
  wininet_testing::TestHttpServer http_;  // last: its threads stop before the rest goes
};

}  // namespace callwire_testing
