/*
 * Answers HTTP requests as the service would, and records what the client did wrong. Each request
 * enters through Handle, which first offers it to a queued script, then checks its path, verb and
 * headers, and passes it to the key exchange, a call or the session check. Register stores the key
 * that Call later needs to open bodies and Seal needs to close replies, so a call before a key
 * exchange gets 401. The server's threads and the test share the state under one mutex, which is
 * released before scripts and method handlers run.
 */
#include "libs/callwire/testing/service_test_server.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace callwire_testing {
namespace {

// 16 MiB, or 16,777,216 bytes. Inflate tests it before each append, so a text can pass it by at
// most one 4096-byte buffer.
constexpr std::size_t kMaxText = 16u << 20;

// Finds the first header of that name, ignoring case. The position lets callers compare header
// order and tell a missing header from an empty one.
std::size_t HeaderIndex(const RecordedRequest& r, const char* name) {
  for (std::size_t i = 0; i < r.headers.size(); ++i)
    if (::strcasecmp(r.headers[i].first.c_str(), name) == 0) return i;
  return std::string::npos;
}

bool Inflate(const std::string& in, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buffer[4096];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    // A truncated stream runs out of input and yields Z_BUF_ERROR, which counts as failure below,
    // so the loop cannot spin waiting for an end that never comes.
    rc = inflate(&z, Z_NO_FLUSH);
    if ((rc != Z_OK && rc != Z_STREAM_END) || out.size() > kMaxText) {
      inflateEnd(&z);
      return false;
    }
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return true;
}

// Takes the text from the first opening tag to the first closing tag after it. A missing tag and
// an empty element both give an empty string.
std::string Between(const std::string& s, const std::string& open, const std::string& close) {
  const std::size_t a = s.find(open);
  if (a == std::string::npos) return {};
  const std::size_t b = s.find(close, a + open.size());
  return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

}  // namespace

ServiceTestServer::ServiceTestServer(int lifetimeMs) : http_(lifetimeMs) {
  // The handler captures this object and runs on the HTTP server's side, so it is installed only
  // once all the members it reads have been constructed.
  http_.SetHandler([this](const RecordedRequest& r) { return Handle(r); });
}

void ServiceTestServer::ExpectUserAgent(std::string agent) {
  std::lock_guard<std::mutex> g(lock_);
  userAgent_ = std::move(agent);
}

void ServiceTestServer::QueueScript(Script script) {
  std::lock_guard<std::mutex> g(lock_);
  scripts_.push_back(std::move(script));
}

void ServiceTestServer::SetMethod(const std::string& name, MethodAnswer answer) {
  std::lock_guard<std::mutex> g(lock_);
  table_[name] = std::move(answer);
}

void ServiceTestServer::SetMethodHandler(const std::string& name, MethodHandler handler) {
  std::lock_guard<std::mutex> g(lock_);
  handlers_[name] = std::move(handler);
}

std::vector<ServiceTestServer::CallRecord> ServiceTestServer::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

std::vector<std::string> ServiceTestServer::Violations() const {
  std::lock_guard<std::mutex> g(lock_);
  return violations_;
}

bool ServiceTestServer::HasSession() const {
  std::lock_guard<std::mutex> g(lock_);
  return hasSession_;
}

std::vector<std::string> ServiceTestServer::Methods() const {
  std::lock_guard<std::mutex> g(lock_);
  return methods_;
}

std::vector<bool> ServiceTestServer::Compressed() const {
  std::lock_guard<std::mutex> g(lock_);
  return compressed_;
}

std::string ServiceTestServer::Seal(const std::string& payload) const {
  std::string out(callwire::sealed_size(payload.size()), '\0');
  callwire::BlowfishSchedule key;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Copying the schedule keeps the lock short; callers must not already hold the mutex, which is
    // not recursive.
    key = key_;
  }
  callwire::seal_payload(reinterpret_cast<std::uint8_t*>(out.data()),
                         reinterpret_cast<const std::uint8_t*>(payload.data()),
                         static_cast<std::uint32_t>(payload.size()), &key);
  return out;
}

std::string ServiceTestServer::Deflate(const std::string& text) {
  // Reserves zlib's worst case; compress then writes the real length back into size, and the
  // string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

std::string ServiceTestServer::ParamsReply(const std::string& valueXml) {
  return "<?xml version=\"1.0\"?><methodResponse><params><param>" + valueXml +
         "</param></params></methodResponse>";
}

std::string ServiceTestServer::FaultReply(int code, const std::string& message) {
  return "<?xml "
         "version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</"
         "name><value><int>" +
         std::to_string(code) +
         "</int></value></member><member><name>faultString</name><value><string>" + message +
         "</string></value></member></struct></value></fault></methodResponse>";
}

// Takes the mutex itself, so it must be called with the lock released.
TestReply ServiceTestServer::Violation(const std::string& what) {
  {
    std::lock_guard<std::mutex> g(lock_);
    violations_.push_back(what);
  }
  return TestReply::Status(400, "Bad Request", what);
}

std::optional<TestReply> ServiceTestServer::Handle(const RecordedRequest& r) {
  Script script;
  std::optional<std::string> agent;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!scripts_.empty()) {
      // The script leaves the queue here, so it serves one request even when it returns nullopt
      // and the protocol answers.
      script = std::move(scripts_.front());
      scripts_.erase(scripts_.begin());
    }
    agent = userAgent_;
  }
  // Runs unlocked because the script receives this server and may call Seal or Calls, which lock
  // the same mutex.
  if (script) {
    if (std::optional<TestReply> reply = script(r, *this)) return reply;
  }

  const bool post = r.target == "/ps-register" || r.target == "/ps-rpc";
  const bool get = r.target == "/ps-keepalive" || r.target == "/ps-unregister";
  if (!post && !get) return TestReply::Status(404, "Not Found");
  if (r.method != (post ? "POST" : "GET")) return Violation(r.target + " by " + r.method);
  // The client asks for no caching; the flags show as these request lines.
  if (r.Header("Pragma") != "no-cache") return Violation("no Pragma: no-cache");
  const std::size_t ua = HeaderIndex(r, "User-Agent");
  // With no expected agent the test is skipped. An expected empty string accepts both a missing
  // header and an empty one.
  if (agent && (ua == std::string::npos ? !agent->empty() : r.headers[ua].second != *agent))
    return Violation("user agent \"" + r.Header("User-Agent") + "\"");
  if (post) {
    const std::size_t ct = HeaderIndex(r, "Content-Type");
    if (ct == std::string::npos || r.headers[ct].second != "application/octet-stream")
      return Violation("content type \"" + r.Header("Content-Type") + "\"");
    // The key exchange names the content type first, a call the user agent first.
    if (ua != std::string::npos && (r.target == "/ps-register") != (ct < ua))
      return Violation("header order");
  } else if (!r.body.empty() || r.HasHeader("Content-Type")) {
    return Violation(r.target + " with a body");
  }

  if (r.target == "/ps-register") return Register(r);
  if (r.target == "/ps-rpc") return Call(r);
  // Held to the end, so checking the session and ending it are one step: of two simultaneous
  // unregister requests, one gets 200 and the other 401.
  std::lock_guard<std::mutex> g(lock_);
  if (!hasSession_) return TestReply::Status(401, "Unauthorized");
  if (r.target == "/ps-unregister") hasSession_ = false;
  return TestReply::Ok("");
}

TestReply ServiceTestServer::Register(const RecordedRequest& r) {
  // The key derivation below gets only a pointer, so the length has to be settled here.
  if (r.body.size() != callwire::kDhWireBytes)
    return Violation("key exchange body of " + std::to_string(r.body.size()));
  std::uint8_t privateWire[callwire::kDhWireBytes], publicWire[callwire::kDhWireBytes];
  // A server in a process of its own has no client that seeded the generator.
  if (!callwire::make_dh_key_pair(privateWire, publicWire) &&
      !(callwire::prng_initialize(nullptr, 0) &&
        callwire::make_dh_key_pair(privateWire, publicWire)))
    return Violation("the server could not draw its key");
  callwire::BlowfishSchedule key;
  if (!callwire::derive_session_key(&key, privateWire,
                                    reinterpret_cast<const std::uint8_t*>(r.body.data())))
    return Violation("client value outside (1, P - 1)");
  // The session changes only after the derivation succeeded; a refused exchange leaves the earlier
  // key and session in force.
  std::lock_guard<std::mutex> g(lock_);
  key_ = key;
  hasSession_ = true;
  // The server's public value travels as raw bytes, unsealed, since the client needs it to derive
  // the key.
  return TestReply::Ok(std::string(reinterpret_cast<const char*>(publicWire), sizeof publicWire));
}

TestReply ServiceTestServer::Call(const RecordedRequest& r) {
  callwire::BlowfishSchedule key;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!hasSession_) return TestReply::Status(401, "Unauthorized");
    key = key_;
  }
  std::vector<std::uint8_t> payload(r.body.size());
  std::uint32_t length = static_cast<std::uint32_t>(payload.size());
  if (!callwire::open_payload(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size(),
                              payload.data(), &length, &key) ||
      length == 0)
    return Violation("call body does not open");
  std::string raw(reinterpret_cast<const char*>(payload.data()), length);
  // Plain XML starts with "<?". A zlib stream cannot, since the low four bits of its first byte
  // are 8 and those of '<' (0x3C) are 12.
  const bool compressed = raw.rfind("<?", 0) != 0;
  std::string text;
  if (!compressed)
    text = raw;
  else if (!Inflate(raw, text))
    return Violation("call body does not inflate");

  const std::string method = Between(text, "<methodName>", "</methodName>");
  const std::string params = Between(text, "<params>", "</params>");
  std::optional<MethodAnswer> answer;
  MethodHandler handler;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The three lists grow together under one lock, so the same index describes the same call in
    // each. Calls that end in an unknown-method fault are recorded too.
    calls_.push_back({method, params});
    methods_.push_back(method);
    compressed_.push_back(compressed);
    if (auto it = handlers_.find(method); it != handlers_.end())
      handler = it->second;
    else if (auto at = table_.find(method); at != table_.end())
      answer = at->second;
  }
  // The handler was copied out under the lock and runs without it, so it may use the server's
  // locking methods.
  if (handler) answer = handler(params);
  std::string reply;
  if (answer) {
    // A status other than 200 goes out bare: nothing is sealed and the answer's text is dropped.
    if (answer->status != 200) return TestReply::Status(answer->status, "Status");
    reply = answer->text;
  } else if (method == "valdo3.echo") {
    reply =
        "<?xml version=\"1.0\"?><methodResponse><params>" + params + "</params></methodResponse>";
  } else if (method == "valdo3.count") {
    // The number of param elements it was given.
    std::size_t n = 0;
    // Searching on from one past each match finds the next one; two "<param>" tags give 2, and
    // empty parameters give 0.
    for (std::size_t at = params.find("<param>"); at != std::string::npos;
         at = params.find("<param>", at + 1))
      ++n;
    reply = ParamsReply("<value><int>" + std::to_string(n) + "</int></value>");
  } else {
    reply = FaultReply(-1, "unknown method");
  }
  // The reply mirrors the request: a compressed call gets a deflated reply, a plain one gets plain
  // text, and both are sealed. Deflating comes before sealing, the reverse of how the call was
  // opened.
  return TestReply::Ok(Seal(compressed ? Deflate(reply) : reply));
}

}  // namespace callwire_testing
