/*
 * Accepts loopback connections on one thread and serves each on a worker of its own: read one
 * request, pick a reply, record the request, then send, delay, hold or cut the reply. The script,
 * the records and the stop and release flags are shared under one mutex, and one condition
 * variable wakes whoever waits on them. The destructor raises the stop flag, joins the acceptor
 * and then the workers.
 */
#include "platform/wininet/testing/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace wininet_testing {
namespace {

using Clock = std::chrono::steady_clock;
// Checked before each read, so the head may pass this by up to one 8192-byte piece.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
constexpr int kIoWaitMs = 10000;  // longest wait for one piece of a request

// Cuts blanks at both ends and a CR at the end: " 64" has b = 1 and e = 2 and gives "64". Text of
// blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  std::size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return, where SIGPIPE would end the test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what is available, waiting at most kIoWaitMs; false on end, error or time-out.
bool ReadMore(int fd, std::string& into) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kIoWaitMs) <= 0) return false;
  char buf[8192];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

bool RecordedRequest::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&name](const auto& h) {
    return ::strcasecmp(h.first.c_str(), name.c_str()) == 0;
  });
}

// Gives the first match, whatever its case. An empty value looks like a missing header here;
// HasHeader tells them apart.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (::strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return {};
}

TestHttpServer::TestHttpServer(int lifetimeMs)
    : deadline_(Clock::now() + std::chrono::milliseconds(lifetimeMs)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return;  // Port() stays 0; requests then fail to connect
  }
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket and port are ready. After a failed setup there is no thread,
  // which the destructor allows for with joinable.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Set under the lock, so a waiter cannot check the flag, miss the notification and then sleep
    // on.
    stop_ = true;
  }
  changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended, so nobody adds workers any more.
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void TestHttpServer::SetReply(const TestReply& reply) {
  std::lock_guard<std::mutex> g(lock_);
  defaultReply_ = reply;
}

void TestHttpServer::SetReply(const std::string& target, const TestReply& reply) {
  std::lock_guard<std::mutex> g(lock_);
  // The key is the whole target, query included, and a later call for the same target replaces the
  // earlier reply.
  routes_[target] = reply;
}

void TestHttpServer::QueueReply(const TestReply& reply) {
  std::lock_guard<std::mutex> g(lock_);
  queue_.push_back(reply);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> g(lock_);
  // Returns a copy, so the caller can walk it while workers add more.
  return requests_;
}

bool TestHttpServer::WaitForRequests(std::size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  // Counts all requests since the server started, as nothing clears the list.
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                           [&] { return requests_.size() >= n; });
}

void TestHttpServer::Release() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Stays set, so replies held or stalled later go out without waiting.
    released_ = true;
  }
  changed_.notify_all();
}

unsigned short TestHttpServer::ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  unsigned short port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) ::close(fd);  // bound but never listening: connecting is refused
  return port;
}

void TestHttpServer::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (stop_ || Clock::now() >= deadline_) return;
    }
    pollfd p{listenFd_, POLLIN, 0};
    // The short wait brings the loop back to the stop flag and the deadline about every 20 ms.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> g(lock_);
    // A thread for each connection keeps a held or stalled reply from blocking other requests.
    // Threads stay in the list until the destructor joins them.
    workers_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

void TestHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> g(lock_);
  handler_ = std::move(handler);
}

TestReply TestHttpServer::PickReply(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!queue_.empty()) {
      // Taken and removed under one lock, so two connections never get the same queued reply.
      TestReply r = queue_.front();
      queue_.pop_front();
      return r;
    }
    // Copied so that it can be called without the lock: a handler that calls back into the server
    // would otherwise deadlock on the mutex.
    handler = handler_;
  }
  if (handler) {
    if (std::optional<TestReply> r = handler(request)) return *r;
  }
  std::lock_guard<std::mutex> g(lock_);
  auto it = routes_.find(request.target);
  return it != routes_.end() ? it->second : defaultReply_;
}

bool TestHttpServer::WaitReleased(Clock::time_point limit) {
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait_until(g, std::min(limit, deadline_), [&] { return released_ || stop_; });
  // True only for a release; when the time runs out or the server stops, the caller gives up the
  // reply.
  return released_ && !stop_;
}

void TestHttpServer::Serve(int fd) {
  std::string data;
  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // A connection whose head never completes is dropped without being recorded.
    if (data.size() > kMaxHead || !ReadMore(fd, data)) return;
  }
  RecordedRequest req;
  std::size_t lineEnd = data.find("\r\n");
  req.requestLine = data.substr(0, lineEnd);
  {
    // For "GET /old HTTP/1.1", a is 3 and b is 8, so the target is the 4 characters from position
    // 4. Missing parts stay empty.
    std::size_t a = req.requestLine.find(' ');
    std::size_t b = a == std::string::npos ? a : req.requestLine.find(' ', a + 1);
    req.method = req.requestLine.substr(0, a);
    if (a != std::string::npos)
      req.target = req.requestLine.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    if (b != std::string::npos) req.version = req.requestLine.substr(b + 1);
  }
  std::size_t pos = lineEnd + 2;
  // The last header line ends at headEnd, so pos then lands past it and the loop stops.
  while (pos < headEnd) {
    std::size_t end = data.find("\r\n", pos);
    std::string line = data.substr(pos, end - pos);
    pos = end + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    req.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  std::size_t bodyLength = 0;
  std::string cl = req.Header("Content-Length");
  if (!cl.empty())
    bodyLength = std::min<std::size_t>(std::strtoull(cl.c_str(), nullptr, 10), kMaxBody);
  // Reading the head may already have brought in the start of the body.
  std::string rest = data.substr(headEnd + 4);
  // If the client stops early, the part that came is still recorded.
  while (rest.size() < bodyLength)
    if (!ReadMore(fd, rest)) break;
  req.body = rest.substr(0, bodyLength);

  TestReply reply = PickReply(req);
  {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before any delay or hold, so WaitForRequests can report a request whose reply is
    // still kept back.
    requests_.push_back(req);
  }
  changed_.notify_all();

  if (reply.delayMs > 0) {
    std::unique_lock<std::mutex> g(lock_);
    // Only stopping the server shortens the delay; Release does not.
    changed_.wait_for(g, std::chrono::milliseconds(reply.delayMs), [&] { return stop_; });
    if (stop_) return;
  }
  if (reply.holdReply && !WaitReleased(deadline_)) return;
  if (reply.noReply) return;

  std::string out = reply.raw;
  // A raw reply skips the header building and the stall below.
  if (out.empty()) {
    out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // Gives the full body size even if the body will be cut, which lets the client notice the
    // missing bytes.
    if (reply.contentLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    std::size_t head = out.size();
    out += reply.body;
    // A stall at or past the end of the body is ignored, and so is the default of -1.
    if (reply.stallAfter >= 0 && static_cast<std::size_t>(reply.stallAfter) < reply.body.size()) {
      std::size_t cut = head + static_cast<std::size_t>(reply.stallAfter);
      if (!SendAll(fd, out.data(), cut)) return;
      if (reply.dropAtStall || !WaitReleased(deadline_)) return;
      // What has been sent is removed, so the final send carries only the rest.
      out.erase(0, cut);
    }
  }
  SendAll(fd, out.data(), out.size());
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  char sink[256];
  // Closing with unread input can reset the connection and cost the client its reply. Each wait is
  // at most 1000 ms, and the loop ends when the client closes.
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 1000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

}  // namespace wininet_testing
