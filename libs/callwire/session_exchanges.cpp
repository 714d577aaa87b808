// The four HTTP exchanges with the service: key exchange, sealed call, keep-alive and key
// destruct. One attempt each; retries and failures by exception belong to the worker.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/callwire/call_engine.h"
#include "libs/callwire/session_crypto.h"
#include "platform/wininet/internet_session.h"

namespace callwire {
namespace {

// Redirects must not be followed automatically, because RunKeyExchange reports a 302 or 303
// together with its Location. The assertion below pins the combined value.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_PRAGMA_NOCACHE;
static_assert(kRequestFlags == 0x84200100);
// Both flags together replace a header that is already there and add it when it is not.
constexpr DWORD kHeaderFlags = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
const char kContentTypeLine[] = "Content-Type: application/octet-stream\r\n";
constexpr std::size_t kZlibBuffer = 1024;

enum class Step { Sent, SessionFailed, OpenFailed, SendFailed };

// Members are destroyed in reverse order, so the file goes before its connection and the
// connection before the session. Keep the declaration order.
struct HttpExchange {
  std::unique_ptr<CInternetSession> session;
  std::unique_ptr<CHttpConnection> connection;
  std::unique_ptr<CHttpFile> file;
};

// The line is built in either case; callers add it to the request only when *present comes back
// true.
std::string UserAgentLine(const xmlrpc::call_job& job, bool* present) {
  const std::string agent = job.data->UserAgent(present);
  return "User-Agent: " + agent + "\r\n";
}

// Session, options, connected state, connection, request, header lines and body, as every
// exchange makes them. Failures with an internet error code leave by exception.
Step OpenAndSend(xmlrpc::call_job& job, const char* verb,
                 const std::vector<std::string>& headerLines, const void* body, DWORD bodyLength,
                 HttpExchange& http) {
  const SessionCopy& s = job.settings;
  const DWORD access = s.access_type();
  try {
    http.session = std::make_unique<CInternetSession>(
        nullptr, 1, access == 0 ? PRE_CONFIG_INTERNET_ACCESS : access,
        access == 0 ? nullptr : s.proxy_server(), nullptr, 0);
  } catch (const CInternetException& e) {
    // Settings the session refuses (a named proxy without a server) carry no internet error.
    if (e.m_dwError >= INTERNET_ERROR_BASE) throw;
    return Step::SessionFailed;
  }
  http.session->SetAbortFlag(&job.link->abort);
  const unsigned int n = s.option_count();
  std::vector<unsigned int> ids(n), values(n);
  if (n) s.get_options(ids.data(), values.data());
  // Stored options are applied one by one before the connection is made. A single refused option
  // ends the attempt as SessionFailed, so nothing is sent with half of the settings.
  for (unsigned int i = 0; i < n; ++i) {
    DWORD value = values[i];
    if (!http.session->SetOption(ids[i], &value, sizeof value)) return Step::SessionFailed;
  }
  INTERNET_CONNECTED_INFO connected{INTERNET_STATE_CONNECTED, 0};
  if (!http.session->SetOption(INTERNET_OPTION_CONNECTED_STATE, &connected, sizeof connected))
    return Step::SessionFailed;
  // An empty user name or password is passed as null, meaning none, instead of as an empty
  // credential.
  const char* user = *s.user_name() ? s.user_name() : nullptr;
  const char* password = *s.password() ? s.password() : nullptr;
  http.connection = http.session->GetHttpConnection(s.host(), 0, s.port(), user, password);
  if (!http.connection) return Step::SessionFailed;
  http.file =
      http.connection->OpenRequest(verb, s.path(), nullptr, 1, nullptr, nullptr, kRequestFlags);
  if (!http.file) return Step::OpenFailed;
  for (const std::string& line : headerLines)
    http.file->AddRequestHeaders(line.c_str(), kHeaderFlags);
  if (!http.file->SendRequest(nullptr, 0, const_cast<void*>(body), bodyLength))
    return Step::SendFailed;
  return Step::Sent;
}

// The reply body, read only when a positive length is announced, in pieces of at most
// `piece` bytes. False when a stop was asked before a piece (the exchange then reports
// nothing). An announced length beyond the cap is not read at all: *tooLong is set.
bool ReadBody(xmlrpc::call_job& job, CHttpFile& file, DWORD announced, std::size_t piece,
              std::string& body, bool* tooLong) {
  *tooLong = false;
  if (announced == 0) return true;
  if (announced > kMaxReplyBytes) {
    *tooLong = true;
    return true;
  }
  body.reserve(announced);
  std::vector<char> buffer(piece);
  // Reads until Read returns 0, not until the announced count is reached, so the cap is checked
  // again against the bytes that really arrived. Callers compare the two lengths where it matters.
  for (;;) {
    const UINT got = file.Read(buffer.data(), static_cast<UINT>(piece));
    if (got == 0) return true;
    if (job.link->Stopped()) return false;
    if (body.size() + got > kMaxReplyBytes) {
      *tooLong = true;
      return true;
    }
    body.append(buffer.data(), got);
  }
}

// A missing or unreadable header gives 0, the same as an announced 0, and ReadBody then leaves the
// body unread.
DWORD ContentLength(const CHttpFile& file) {
  DWORD length = 0;
  if (!file.QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length)) return 0;
  return length;
}

// What text holds depends on status: "ok" for 200, the Location or null for 302 and 303, the reply
// body for 503, and "error" for the rest, including the local codes 1001 to 1004 and 1100.
unsigned int KeyExchangeDone(xmlrpc::call_job& job, int status, const char* text) {
  return job.Notify([&](xmlrpc::call_mt& o) { return o.key_exchange_done(status, text); });
}

// Keep-alive and key destruct: a body-less GET and its status (1100 when unreadable).
// Returns false with *code set when a step failed or nothing was sent.
bool SimpleGet(xmlrpc::call_job& job, int* code) {
  // Without an established key no connection is opened, and the caller reports 203. The 100x codes
  // tell which step of OpenAndSend failed.
  if (!job.data->Established()) {
    *code = 203;
    return false;
  }
  bool hasAgent = false;
  const std::string agentLine = UserAgentLine(job, &hasAgent);
  std::vector<std::string> lines;
  if (hasAgent) lines.push_back(agentLine);
  HttpExchange http;
  switch (OpenAndSend(job, "GET", lines, nullptr, 0, http)) {
    case Step::SessionFailed:
      *code = 1001;
      return false;
    case Step::OpenFailed:
      *code = 1002;
      return false;
    case Step::SendFailed:
      *code = 1003;
      return false;
    case Step::Sent:
      break;
  }
  DWORD status = 0;
  *code = http.file->QueryInfoStatusCode(status) ? static_cast<int>(status) : 1100;
  return true;
}

}  // namespace

// Appends a complete zlib stream to out. All input is handed over at once, so Z_FINISH is passed
// from the first call and the loop only drains the output, at most 1024 bytes a time, until
// Z_STREAM_END. After a failure out may hold part of the stream.
bool DeflatePayload(const std::string& text, std::string& out) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  unsigned char buffer[kZlibBuffer];
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = deflate(&z, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      deflateEnd(&z);
      return false;
    }
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
  } while (rc != Z_STREAM_END);
  return deflateEnd(&z) == Z_OK;
}

// Unpacks piece by piece and checks the limit before each append, so out never grows past it
// however far a small input expands. Input that ends early, empty input included, is a failure and
// may leave partial text in out.
bool InflatePayload(const unsigned char* data, std::size_t n, std::string& out, std::size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(n);
  unsigned char buffer[kZlibBuffer];
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof buffer - z.avail_out;
    // Z_BUF_ERROR here means the input ended before the stream did.
    if ((rc != Z_OK && rc != Z_STREAM_END) || out.size() + produced > limit) {
      inflateEnd(&z);
      return false;
    }
    out.append(reinterpret_cast<const char*>(buffer), produced);
  } while (rc != Z_STREAM_END);
  return inflateEnd(&z) == Z_OK;
}

unsigned int RunKeyExchange(xmlrpc::call_job& job) {
  std::uint8_t privateWire[kDhWireBytes], publicWire[kDhWireBytes];
  if (!make_dh_key_pair(privateWire, publicWire))
    throw std::runtime_error("The random generator is not seeded.");

  bool hasAgent = false;
  const std::string agentLine = UserAgentLine(job, &hasAgent);
  std::vector<std::string> lines{kContentTypeLine};
  if (hasAgent) lines.push_back(agentLine);
  HttpExchange http;
  switch (OpenAndSend(job, "POST", lines, publicWire, sizeof publicWire, http)) {
    case Step::SessionFailed:
      return KeyExchangeDone(job, 1001, "error");
    case Step::OpenFailed:
      return KeyExchangeDone(job, 1002, "error");
    case Step::SendFailed:
      return KeyExchangeDone(job, 1003, "error");
    case Step::Sent:
      break;
  }
  DWORD status = 0;
  if (!http.file->QueryInfoStatusCode(status)) status = 1100;
  std::string body;
  bool tooLong = false;
  // The body is read before the status is examined because both 200 and 503 use it. When a stop
  // was asked, the owner gets no notification.
  if (!ReadBody(job, *http.file, ContentLength(*http.file), 1024, body, &tooLong)) return 0;

  if (status == 200) {
    auto schedule = std::make_unique<BlowfishSchedule>();
    // A valid answer is exactly the peer's 64-byte public value. Any other length, or a value that
    // derive_session_key refuses, is reported as 1004.
    if (tooLong || body.size() != kDhWireBytes ||
        !derive_session_key(schedule.get(), privateWire,
                            reinterpret_cast<const std::uint8_t*>(body.data()))) {
      std::memset(privateWire, 0, sizeof privateWire);
      return KeyExchangeDone(job, 1004, "error");
    }
    std::memset(privateWire, 0, sizeof privateWire);
    {
      // Stored only while the owner still listens: a stopped exchange leaves no key behind.
      std::lock_guard<std::recursive_mutex> gate(job.link->gate);
      // The check and SetKey share one hold of the gate, so that the owner cannot go away between
      // them if it takes the same gate. The inner scope releases it before the result is reported.
      if (job.link->ownerGone || job.link->Stopped()) return 0;
      job.data->SetKey(reinterpret_cast<const unsigned int*>(schedule.get()), kSessionKeyBytes);
    }
    std::memset(schedule.get(), 0, sizeof *schedule);
    return KeyExchangeDone(job, 200, "ok");
  }
  std::memset(privateWire, 0, sizeof privateWire);
  if (status == 302 || status == 303) {
    std::string location;
    const bool found = http.file->QueryInfo(HTTP_QUERY_LOCATION, location);
    return KeyExchangeDone(job, static_cast<int>(status), found ? location.c_str() : nullptr);
  }
  if (status == 503) {
    if (tooLong) body.clear();
    return KeyExchangeDone(job, 503, body.c_str());
  }
  return KeyExchangeDone(job, static_cast<int>(status), "error");
}

unsigned int RunCall(xmlrpc::call_job& job) {
  const xmlrpc::request* call = job.call.get();
  // Local failures go to the owner's error() with a 90xx code and the request they belong to,
  // while HTTP answers go to receive().
  auto fail = [&](unsigned int code) {
    return job.Notify([&](xmlrpc::call_mt& o) { return o.error(code, call); });
  };

  const char* text = call ? call->get_request() : nullptr;
  if (!text) return fail(9005);
  std::string payload;
  if (job.settings.compress()) {
    if (!DeflatePayload(text, payload)) return fail(9013);
  } else {
    payload = text;
  }
  if (payload.size() > 0xFFFFFFF0u) return fail(9013);
  std::vector<std::uint8_t> sealed(sealed_size(payload.size()), 0);

  const std::vector<unsigned char> key = job.data->KeyCopy();
  // A cleared or never stored key has another size than a schedule, so this check must precede the
  // memcpy. The local copy both seals the call and opens its reply, so a key replaced in the
  // meantime does not disturb a call under way.
  if (key.size() != sizeof(BlowfishSchedule) || !job.data->Established()) return fail(9004);
  BlowfishSchedule schedule;
  std::memcpy(&schedule, key.data(), sizeof schedule);
  if (!seal_payload(sealed.data(), reinterpret_cast<const std::uint8_t*>(payload.data()),
                    static_cast<std::uint32_t>(payload.size()), &schedule))
    throw std::runtime_error("The random generator is not seeded.");

  bool hasAgent = false;
  const std::string agentLine = UserAgentLine(job, &hasAgent);
  std::vector<std::string> lines;
  if (hasAgent) lines.push_back(agentLine);
  lines.push_back(kContentTypeLine);
  HttpExchange http;
  switch (OpenAndSend(job, "POST", lines, sealed.data(), static_cast<DWORD>(sealed.size()), http)) {
    case Step::SessionFailed:
      return fail(9001);
    case Step::OpenFailed:
      return fail(9002);
    case Step::SendFailed:
      return fail(9003);
    case Step::Sent:
      break;
  }

  DWORD status = 0;
  // An unreadable status becomes 0 here, not 1100. It falls outside 200 to 206 and so reaches
  // receive() as a status without content.
  if (!http.file->QueryInfoStatusCode(status)) status = 0;
  const DWORD announced = ContentLength(*http.file);
  std::string body;
  bool tooLong = false;
  if (!ReadBody(job, *http.file, announced, 10240, body, &tooLong)) return 0;

  xmlrpc::response reply;
  if (status >= 200 && status <= 206) {
    // The body must be non-empty and, if a length was announced, match it exactly; a connection
    // cut halfway therefore ends as 9010 before anything is decrypted.
    if (tooLong || body.empty() || (announced != 0 && announced != body.size())) return fail(9010);
    std::vector<std::uint8_t> opened(body.size());
    // The body's own size is capacity enough, since the payload is at least 16 bytes shorter: a
    // 24-byte body carries at most 8.
    std::uint32_t length = static_cast<std::uint32_t>(opened.size());
    const bool ok = open_payload(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                                 opened.data(), &length, &schedule);
    std::memset(&schedule, 0, sizeof schedule);
    if (!ok || length == 0) return fail(9012);
    std::string replyText;
    // Plain XML is told from compressed data by its first two bytes. The test is unambiguous
    // because the low four bits of a zlib stream's first byte are 8, while '<' is 3C. A single
    // byte is too short to test and is taken as text.
    if (length < 2 || (opened[0] == '<' && opened[1] == '?')) {
      replyText.assign(reinterpret_cast<const char*>(opened.data()), length);
    } else if (!InflatePayload(opened.data(), length, replyText, kMaxReplyBytes)) {
      return fail(9014);
    }
    if (!reply.init(replyText.c_str())) return fail(9011);
  }
  std::memset(&schedule, 0, sizeof schedule);
  // Statuses outside 200 to 206 come straight here: the owner still gets receive(), with a reply
  // that was never given any text.
  reply.set_http_status(static_cast<int>(status));
  return job.Notify([&](xmlrpc::call_mt& o) { return o.receive(reply, call); });
}

unsigned int RunKeepAlive(xmlrpc::call_job& job) {
  int code = 0;
  // The return value is not needed, since code is set on both outcomes: to a local failure code or
  // to the HTTP status.
  SimpleGet(job, &code);
  return job.Notify([&](xmlrpc::call_mt& o) { return o.keepalive_done(code); });
}

unsigned int RunKeyDestruct(xmlrpc::call_job& job) {
  int code = 0;
  // The key is dropped once an answer has come, whatever its status. If the request never went
  // out, the key stays and only the code is reported. As in RunKeyExchange, the key changes under
  // the gate and only while the owner still listens.
  if (SimpleGet(job, &code)) {
    std::lock_guard<std::recursive_mutex> gate(job.link->gate);
    if (job.link->ownerGone || job.link->Stopped()) return 0;
    job.data->SetKey(nullptr, 0);
  }
  return job.Notify([&](xmlrpc::call_mt& o) { return o.key_destruct_done(code); });
}

}  // namespace callwire
