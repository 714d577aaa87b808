// A small HTTP/1.1 server for tests: it listens on 127.0.0.1 on a free port, records every
// request (request line, headers in order, body) and answers with scripted replies. It can
// hold a reply back, stall in the middle of a body, leave out the Content-Length or cut the
// connection. Every wait inside it is bounded, and it stops by itself after its lifetime.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wininet_testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestReply {
  int status = 200;
  std::string reason = "OK";
  HeaderList headers;  // sent in this order after the status line
  std::string body;
  bool contentLength = true;  // send "Content-Length: <body size>"
  int delayMs = 0;            // wait this long before answering
  bool holdReply = false;     // answer nothing until Release() (or the server stops)
  bool noReply = false;       // close the connection without answering
  long stallAfter = -1;       // after this many body bytes, wait for Release()
  bool dropAtStall = false;   // at the stall, close the connection instead of waiting
  std::string raw;            // when set, sent as it stands instead of the above

  static TestReply Ok(std::string body) {
    TestReply r;
    r.body = std::move(body);
    return r;
  }
  static TestReply Status(int status, std::string reason, std::string body = {}) {
    TestReply r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = std::move(body);
    return r;
  }
};

struct RecordedRequest {
  std::string requestLine;  // without the line end
  std::string method;
  std::string target;
  std::string version;
  HeaderList headers;  // as received, in order
  std::string body;

  bool HasHeader(const std::string& name) const;
  std::string Header(const std::string& name) const;  // "" when absent
};

class TestHttpServer {
 public:
  explicit TestHttpServer(int lifetimeMs = 60000);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  unsigned short Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  // The reply to every request that no queued or per-path reply takes (default: 200, empty).
  void SetReply(const TestReply& reply);
  // The reply to requests whose target is exactly `target`.
  void SetReply(const std::string& target, const TestReply& reply);
  // Replies taken first, one per request, in order.
  void QueueReply(const TestReply& reply);
  // Replies computed from the request (for servers that speak a protocol), asked after the
  // queued replies and before the per-path and default ones; nullopt passes the request on.
  // Called on the server's own threads, without its lock.
  using Handler = std::function<std::optional<TestReply>(const RecordedRequest&)>;
  void SetHandler(Handler handler);

  std::vector<RecordedRequest> Requests() const;
  // Waits until at least n requests have been recorded; false after timeoutMs.
  bool WaitForRequests(std::size_t n, int timeoutMs) const;
  // Lets every held or stalled reply go on.
  void Release();

  // A 127.0.0.1 port with nothing listening on it.
  static unsigned short ClosedPort();

 private:
  void AcceptLoop();
  void Serve(int fd);
  TestReply PickReply(const RecordedRequest& request);
  bool WaitReleased(std::chrono::steady_clock::time_point limit);

  int listenFd_ = -1;
  unsigned short port_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool stop_ = false;
  bool released_ = false;
  TestReply defaultReply_;
  std::map<std::string, TestReply> routes_;
  std::deque<TestReply> queue_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace wininet_testing
