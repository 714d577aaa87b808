// The HTTP client classes on libcurl. Each request file drives its own multi handle on the
// calling thread: SendRequest runs the transfer until the final reply's headers are in,
// Read runs it until body bytes are buffered. The body is held in a bounded buffer; the
// transfer pauses while the caller does not read.
#include "platform/wininet/internet_session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/base/types.h"
#include "platform/wininet/curl_api.h"

namespace platform {

// One shared_ptr to this is held by a session, its connections and their files. An option set
// later therefore reaches requests that are already open, and a connection or file stays usable
// after its session is gone. The abort pointer is borrowed, not owned.
struct InternetSessionSettings {
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  DWORD connectTimeoutMs = 60000;
  DWORD sendTimeoutMs = 30000;
  DWORD receiveTimeoutMs = 30000;
  DWORD connectRetries = 5;
  DWORD connectedState = INTERNET_STATE_CONNECTED;
  const std::atomic<bool>* abort = nullptr;
};

namespace {

constexpr std::size_t kPauseAt = 64 * 1024;  // buffered body bytes before the transfer pauses
constexpr long kPollSliceMs = 25;            // how often a wait looks at the abort flag
// One redirect more than this ends the transfer with CURLE_TOO_MANY_REDIRECTS, which callers see
// as ERROR_HTTP_REDIRECT_FAILED.
constexpr long kMaxRedirects = 10;

using Clock = std::chrono::steady_clock;

// libcurl's global setup has to finish before a handle is made. Threads that start their first
// requests together wait in call_once until one of them has done it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header names and verbs are compared without regard to case. The casts matter because tolower is
// undefined for negative char values.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Trim(std::string s) {
  std::size_t b = s.find_first_not_of(" \t");
  std::size_t e = s.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, e - b + 1);
}

// Verbs and header names are checked with this. Spaces, colons and line breaks are refused, since
// they would split the request line or end the name early.
bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Host names and dotted or bracketed addresses only: nothing that could change the URL.
bool ValidServerName(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  // An address in brackets may hold colons: "[::1]" passes, while "[]" is too short to hold one.
  if (s.front() == '[') {
    if (s.back() != ']' || s.size() < 3) return false;
    for (std::size_t i = 1; i + 1 < s.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(s[i])) && s[i] != ':' && s[i] != '.')
        return false;
    return true;
  }
  // Start pastes the name between the scheme and the port, so ':', '/', '@' and '?' must not get
  // through here; a port has to come as its own argument.
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
      return false;
  return true;
}

// The path goes on the request line as given; only bytes that cannot stand there are escaped.
std::string EscapePath(const std::string& path) {
  // A space becomes "%20": 0x20 >> 4 is 2 and 0x20 & 15 is 0. A percent sign passes unchanged, so
  // a path that is already escaped is not escaped twice. An empty path becomes "/".
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  if (path.empty() || path[0] != '/') out += '/';
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct DWordLevel {
  DWORD level;
  const char* name;
};
// Query levels that stand for one named header. QueryInfo works out the status line, raw and
// custom levels itself and refuses a level found in neither place, so a further named header needs
// only a row here.
constexpr DWordLevel kHeaderLevels[] = {
    {HTTP_QUERY_CONTENT_TYPE, "Content-Type"},
    {HTTP_QUERY_CONTENT_LENGTH, "Content-Length"},
    {HTTP_QUERY_DATE, "Date"},
    {HTTP_QUERY_LAST_MODIFIED, "Last-Modified"},
    {HTTP_QUERY_PRAGMA, "Pragma"},
    {HTTP_QUERY_CONNECTION, "Connection"},
    {HTTP_QUERY_ACCEPT, "Accept"},
    {HTTP_QUERY_CONTENT_ENCODING, "Content-Encoding"},
    {HTTP_QUERY_LOCATION, "Location"},
    {HTTP_QUERY_REFERER, "Referer"},
    {HTTP_QUERY_SERVER, "Server"},
    {HTTP_QUERY_USER_AGENT, "User-Agent"},
    {HTTP_QUERY_WWW_AUTHENTICATE, "WWW-Authenticate"},
    {HTTP_QUERY_PROXY_AUTHENTICATE, "Proxy-Authenticate"},
    {HTTP_QUERY_SET_COOKIE, "Set-Cookie"},
};

const char* HeaderNameForLevel(DWORD level) {
  for (const auto& l : kHeaderLevels)
    if (l.level == level) return l.name;
  return nullptr;
}

// Accepts plain decimal digits that fit a DWORD and leaves *value alone on failure. Ten digits
// cannot overflow the 64-bit sum, so the range is tested once at the end: "4294967295" passes,
// "4294967296" does not, and neither does " 200" with its space.
bool ParseNumber(const std::string& text, DWORD* value) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *value = static_cast<DWORD>(v);
  return true;
}

}  // namespace

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP exchange: what to send, the libcurl handles that send it, and the reply as far as it
// has come. Start registers this object's address with libcurl as callback data, so it must not
// move while a transfer exists; CHttpFile keeps it behind a unique_ptr. The callbacks run inside
// libcurl calls made by Pump and Read, on the caller's thread.
struct InternetRequest {
  // Request.
  std::string server;
  INTERNET_PORT port = 0;
  std::string user;
  std::string password;
  std::string path;
  std::string verb;
  DWORD flags = 0;
  bool http10 = false;
  bool secure = false;
  HeaderList requestHeaders;

  // Transfer.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  // libcurl is given a pointer into this string and makes no copy, so it must stay unchanged until
  // the transfer is over.
  std::string body;
  // Set by Start and cleared by Close or a failed SendRequest; Read refuses to work without it.
  bool sent = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  // OnBody has refused data and libcurl delivers no more until curl_easy_pause lifts the pause.
  bool paused = false;
  // Last time a header, body bytes or a changed byte count was seen; Pump measures idle time from
  // here.
  Clock::time_point lastActivity;
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  bool uploading = false;
  bool aborted = false;
  DWORD pendingError = 0;  // a failure met after bytes that were handed out
  char curlError[CURL_ERROR_SIZE] = {};

  // Reply.
  std::string statusLine;
  DWORD status = 0;
  HeaderList headers;  // of the reply being received
  // Ends the wait in SendRequest and opens the reply to QueryInfo. It survives Cleanup, so headers
  // can still be queried after Close.
  bool headersComplete = false;
  bool serverAuthTried = false;
  bool proxyAuthTried = false;
  // Body bytes from libcurl. Those from readPos to the end have not been read yet; the ones before
  // it were already handed out.
  std::string received;
  std::size_t readPos = 0;

  std::shared_ptr<InternetSessionSettings> settings;

  ~InternetRequest() { Cleanup(); }

  // The order matters: the easy handle leaves the multi handle before either is destroyed, and the
  // header list goes last because the easy handle points to it. Clearing the pointers lets Start,
  // Close, a failed send and the destructor each call this without freeing twice.
  void Cleanup() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headerList) curl_slist_free_all(headerList);
    easy = nullptr;
    multi = nullptr;
    headerList = nullptr;
  }

  bool AbortAsked() const {
    return settings->abort && settings->abort->load(std::memory_order_relaxed);
  }

  // Decides whom the user name and password are for: the proxy when the session names one,
  // otherwise the server.
  bool UsesNamedProxy() const { return settings->accessType == INTERNET_OPEN_TYPE_PROXY; }

  const std::string* FindHeader(const HeaderList& list, const std::string& name,
                                DWORD index) const {
    // Counts only the headers whose name matches, because n++ runs after the comparison succeeds.
    // With two Set-Cookie lines, index 0 gives the first, 1 the second and 2 null. The result
    // points into the list and is good until the list changes.
    DWORD n = 0;
    for (const auto& h : list)
      if (EqualsNoCase(h.first, name) && n++ == index) return &h.second;
    return nullptr;
  }

  // --- libcurl callbacks -------------------------------------------------------------

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    // libcurl calls this once for each header line, status lines and the closing blank line
    // included. Returning anything but n would make it fail the transfer.
    auto* r = static_cast<InternetRequest*>(self);
    std::size_t n = size * count;
    r->lastActivity = Clock::now();
    std::string line(data, n);
    if (line.empty()) return n;
    if (line.rfind("HTTP/", 0) == 0) {
      // A new reply (after a 1xx, a redirect or an authentication round) replaces the last.
      r->statusLine = Trim(line);
      r->headers.clear();
      r->status = 0;
      // In "HTTP/1.1 404 Not Found" the first space is at 8, so the three characters from 9 give
      // 404. A code that does not parse leaves the status at 0, which IsFinalReply takes as final.
      std::size_t sp = r->statusLine.find(' ');
      if (sp != std::string::npos) {
        DWORD code = 0;
        std::string digits = r->statusLine.substr(sp + 1, 3);
        if (ParseNumber(digits, &code)) r->status = code;
      }
      return n;
    }
    if (line == "\r\n" || line == "\n") {
      // The blank line closes the header block, and only now are the status and all headers known
      // that IsFinalReply looks at.
      r->headersComplete = r->IsFinalReply();
      return n;
    }
    // A line that starts with a space or tab continues the header before it; the two parts are
    // joined by one space.
    if ((line[0] == ' ' || line[0] == '\t') && !r->headers.empty()) {
      r->headers.back().second += " " + Trim(line);
      return n;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string::npos)
      r->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    return n;
  }

  // Whether libcurl will hand this reply to us rather than go on by itself.
  bool IsFinalReply() {
    // An interim 1xx reply is always followed by another one.
    if (status >= 100 && status < 200) return false;
    // This has to agree with CURLOPT_FOLLOWLOCATION in Start. A 3xx without Location gives libcurl
    // nowhere to go, and 304 is an answer about a cached copy, so both are final.
    bool follows = !(flags & INTERNET_FLAG_NO_AUTO_REDIRECT);
    if (follows && status >= 300 && status < 400 && status != 304 &&
        FindHeader(headers, "Location", 0))
      return false;
    // With credentials set, the first 401 is taken as the challenge that libcurl answers by
    // itself. The flag makes a second 401 final, as after a wrong password. Since it is changed
    // here, this method may run only once per reply.
    if (status == 401 && !user.empty() && !UsesNamedProxy() && !serverAuthTried &&
        FindHeader(headers, "WWW-Authenticate", 0)) {
      serverAuthTried = true;
      return false;
    }
    if (status == 407 && !user.empty() && UsesNamedProxy() && !proxyAuthTried &&
        FindHeader(headers, "Proxy-Authenticate", 0)) {
      proxyAuthTried = true;
      return false;
    }
    return true;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* r = static_cast<InternetRequest*>(self);
    std::size_t n = size * count;
    // The limit is tested before the append, so the unread bytes can pass it by one chunk: with
    // 65535 waiting, the next chunk is still taken whole. After a pause libcurl keeps the refused
    // bytes and delivers them again, so nothing is stored here.
    if (r->received.size() - r->readPos >= kPauseAt) {
      r->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // libcurl does not pass on the bodies of replies it moves on from. Body bytes therefore show
    // that this reply is the one to hand out, even if IsFinalReply expected another round.
    r->headersComplete = true;
    r->lastActivity = Clock::now();
    if (r->readPos > 0 && r->readPos == r->received.size()) {
      r->received.clear();
      r->readPos = 0;
    }
    r->received.append(data, n);
    return n;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow) {
    auto* r = static_cast<InternetRequest*>(self);
    // libcurl also calls this when nothing has moved, so only a changed count may refresh the idle
    // clock; otherwise a stalled transfer would never time out.
    if (dlnow != r->lastDown || ulnow != r->lastUp) {
      r->lastDown = dlnow;
      r->lastUp = ulnow;
      r->lastActivity = Clock::now();
    }
    // Picks the time-out that Pump applies: with 400 of 1000 bytes sent the send limit counts, and
    // after the last byte the receive limit.
    r->uploading = ultotal > 0 && ulnow < ultotal;
    if (r->AbortAsked()) {
      // A nonzero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which becomes
      // ERROR_INTERNET_OPERATION_CANCELLED.
      r->aborted = true;
      return 1;
    }
    return 0;
  }

  // --- the transfer --------------------------------------------------------------------

  void BuildHeaderList() {
    auto add = [this](const std::string& line) {
      // The append returns the head of the list, which is new for the first line, so it has to be
      // stored each time.
      headerList = curl_slist_append(headerList, line.c_str());
    };
    bool hasAgent = false, hasAccept = false, hasContentType = false;
    for (const auto& [name, value] : requestHeaders) {
      add(name + ": " + value);
      hasAgent |= EqualsNoCase(name, "User-Agent");
      hasAccept |= EqualsNoCase(name, "Accept");
      hasContentType |= EqualsNoCase(name, "Content-Type");
    }
    // An agent given as a request header wins over the one from the session. libcurl sends no
    // User-Agent of its own, so with neither set the header is absent.
    if (!hasAgent && !settings->agent.empty()) add("User-Agent: " + settings->agent);
    if (flags & INTERNET_FLAG_PRAGMA_NOCACHE) {
      if (!FindHeader(requestHeaders, "Pragma", 0)) add("Pragma: no-cache");
      if (!FindHeader(requestHeaders, "Cache-Control", 0)) add("Cache-Control: no-cache");
    }
    // libcurl's own defaults would change what the server sees: drop them.
    if (!hasAccept) add("Accept:");
    if (!hasContentType) add("Content-Type:");
    // For larger bodies libcurl would otherwise announce "Expect: 100-continue" and hold the body
    // back while it waits for the server's consent.
    add("Expect:");
  }

  void Start(const void* bodyData, DWORD bodyLength) {
    // Global setup comes before any handle. Cleanup then drops an earlier transfer, so the same
    // request can be sent again; its request headers are kept, while all reply state is reset
    // below.
    GlobalInit();
    Cleanup();
    statusLine.clear();
    status = 0;
    headers.clear();
    headersComplete = false;
    serverAuthTried = proxyAuthTried = false;
    received.clear();
    readPos = 0;
    done = false;
    result = CURLE_OK;
    paused = false;
    aborted = false;
    pendingError = 0;
    lastDown = lastUp = 0;
    sent = true;
    curlError[0] = 0;

    multi = curl_multi_init();
    easy = curl_easy_init();
    // If only one of the two was made, the catch in SendRequest releases it through Cleanup.
    if (!multi || !easy) throw CInternetException(ERROR_INTERNET_OUT_OF_HANDLES);

    std::string hostPart = server;
    std::string url =
        std::string(secure ? "https://" : "http://") + hostPart + ":" + std::to_string(port) + path;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Without this libcurl would shorten "/a/../b" to "/b" before sending.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading libcurl to another kind of URL, such as a file or FTP address.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Stops libcurl from using signals for its time-outs, as these would act on the whole process
    // and its other threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError);
    // curl_easy_setopt takes variable arguments, so nothing converts them: numeric options have to
    // arrive as long, which is why the enum values are cast here and below.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     http10 ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                            : static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings->connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION,
                     (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);

    switch (settings->accessType) {
      case INTERNET_OPEN_TYPE_DIRECT:
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        break;
      case INTERNET_OPEN_TYPE_PROXY:
        curl_easy_setopt(easy, CURLOPT_PROXY, settings->proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        break;
      default:
        // Nothing may be set here, or the environment would no longer be looked at.
        break;  // libcurl reads the proxy environment (http_proxy, no_proxy)
    }
    if (!user.empty()) {
      if (UsesNamedProxy()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
      } else {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
        // With CURLAUTH_ANY libcurl first asks without credentials and picks a scheme from the
        // server's challenge. That is the extra 401 round IsFinalReply allows for; the proxy
        // branch does the same with 407.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
      }
    }

    bool isPost = EqualsNoCase(verb, "POST");
    // POST and PUT take this path even without data, so that they carry an explicit body of length
    // zero.
    if (bodyLength > 0 || isPost || EqualsNoCase(verb, "PUT")) {
      // A null pointer gives an empty body whatever length was passed. The copy frees the caller's
      // buffer once Start returns.
      body.assign(static_cast<const char*>(bodyData), bodyData ? bodyLength : 0);
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // With the size given, libcurl does not look for a terminating NUL, so the body may contain
      // zero bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      // CUSTOMREQUEST changes only the word on the request line. A PUT of five bytes is sent by
      // the POST machinery, with "PUT" in place of "POST".
      if (!isPost) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (EqualsNoCase(verb, "HEAD")) {
      // Tells libcurl that no body follows the headers. With just the word HEAD set, it would wait
      // for as many bytes as Content-Length announces.
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      if (!EqualsNoCase(verb, "GET")) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    BuildHeaderList();
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &InternetRequest::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &InternetRequest::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &InternetRequest::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The progress callback is off by default; without it the idle clock and the choice between
    // send and receive limits would not follow the upload.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
      throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR);
  }

  // Runs the transfer until `ready` holds or it ends; throws on time-out, abort or failure.
  template <typename Ready>
  void Pump(Ready ready) {
    // The idle clock restarts with each call, so time the caller spent between two reads does not
    // count against the server. The clock is steady, which keeps changes of the system time out of
    // the limits.
    const auto start = Clock::now();
    lastActivity = start;
    while (!ready() && !done) {
      if (AbortAsked()) throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED);
      int running = 0;
      // Does whatever can be done without blocking. OnHeader, OnBody and OnProgress run inside
      // this call and change what ready() looks at.
      curl_multi_perform(multi, &running);
      int queued = 0;
      // The message belongs to libcurl and is valid only until the handle is touched again, so its
      // result is copied out at once.
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
      // Looks again before the wait, so data that has just come in is not held up by a poll.
      if (ready() || done) break;
      const auto now = Clock::now();
      curl_off_t connectUs = 0;
      // Stays 0 until a connection has been made, which tells the two time limits apart.
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectUs);
      // With the default settings, a connected transfer fails after 30 s without progress, and one
      // that never connects after 60 + 30 = 90 s at the latest.
      const DWORD idleMs = uploading ? settings->sendTimeoutMs : settings->receiveTimeoutMs;
      const auto idleLimit = std::chrono::milliseconds(idleMs);
      // Before the connection stands, libcurl's connect time-out rules; this is the backstop.
      const bool overdue =
          connectUs > 0
              ? now - lastActivity > idleLimit
              : now - start > std::chrono::milliseconds(settings->connectTimeoutMs) + idleLimit;
      if (overdue) throw CInternetException(ERROR_INTERNET_TIMEOUT);
      // Returns early when a socket becomes active. Otherwise it ends after one slice, so that the
      // abort flag and the limits are looked at again.
      curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
    }
    // What arrived before a failure is still handed out; Read reports the failure after it.
    if (done && result != CURLE_OK && !ready())
      throw CInternetException(InternetErrorFromCurl(result));
  }
};

// --- error codes ---------------------------------------------------------------------------

DWORD InternetErrorFromCurl(int code) {
  // Folds libcurl's results into the smaller set of codes that callers of these classes know. Pump
  // uses it for a failure met while waiting, Read for one found after the buffer ran empty.
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
      return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // our URLs are HTTP: this is a reply without a status line
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_INTERNET_OUT_OF_HANDLES;
    default:
      // Whatever has no counterpart above is reported as an internal error, so a failure never
      // turns into 0.
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

const char* InternetErrorText(DWORD error) {
  // Returns string literals, so the caller frees nothing and never gets null. Codes without a text
  // share the last line; the exception adds the number, which still tells them apart.
  switch (error) {
    case ERROR_INTERNET_OUT_OF_HANDLES:
      return "No more internet handles could be made.";
    case ERROR_INTERNET_TIMEOUT:
      return "The operation timed out.";
    case ERROR_INTERNET_INTERNAL_ERROR:
      return "An internal error occurred in the internet layer.";
    case ERROR_INTERNET_INVALID_URL:
      return "The URL is invalid.";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return "The URL scheme could not be recognized or is not supported.";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved.";
    case ERROR_INTERNET_INVALID_OPTION:
      return "The option is invalid.";
    case ERROR_INTERNET_BAD_OPTION_LENGTH:
      return "The length of the option is wrong for its type.";
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return "The operation was cancelled.";
    case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
      return "The request is not in the state this operation needs.";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return "The connection with the server could not be established.";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return "The connection with the server was ended.";
    case ERROR_INTERNET_CONNECTION_RESET:
      return "The connection with the server was reset.";
    case ERROR_INTERNET_INVALID_CA:
      return "The server's certificate could not be verified.";
    case ERROR_HTTP_HEADER_NOT_FOUND:
      return "The requested header was not found.";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return "The server response could not be parsed.";
    case ERROR_HTTP_INVALID_HEADER:
      return "The header is invalid.";
    case ERROR_HTTP_INVALID_QUERY_REQUEST:
      return "The header query is invalid.";
    case ERROR_HTTP_HEADER_ALREADY_EXISTS:
      return "The header already exists.";
    case ERROR_HTTP_REDIRECT_FAILED:
      return "The redirection failed.";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return "The secure channel could not be established.";
    case ERROR_INTERNET_DISCONNECTED:
      return "The internet connection has been lost.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    default:
      return "An internet error occurred.";
  }
}

}  // namespace platform

using platform::InternetRequest;
using platform::InternetSessionSettings;

// --- CInternetException ----------------------------------------------------------------------

CInternetException::CInternetException(DWORD error, DWORD_PTR context)
    : m_dwError(error), m_dwContext(context) {
  message_ = std::string(platform::InternetErrorText(error)) + " (" + std::to_string(error) + ")";
}

BOOL CInternetException::GetErrorMessage(LPSTR buffer, UINT maxChars, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  // A size of zero has to be refused first, because maxChars - 1 is unsigned and would wrap round
  // to a huge count.
  if (!buffer || maxChars == 0) return FALSE;
  // Longer texts are cut and still count as success: with maxChars 5, four characters and the NUL
  // are written.
  std::size_t n = std::min<std::size_t>(message_.size(), maxChars - 1);
  std::memcpy(buffer, message_.data(), n);
  buffer[n] = 0;
  return TRUE;
}

// --- CInternetSession ------------------------------------------------------------------------

CInternetSession::CInternetSession(LPCSTR agent, DWORD_PTR context, DWORD accessType,
                                   LPCSTR proxyName, LPCSTR, DWORD)
    : settings_(std::make_shared<InternetSessionSettings>()), context_(context) {
  // Checked before anything is stored; a throw here means no session comes into being.
  if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
      accessType != INTERNET_OPEN_TYPE_PROXY)
    throw CInternetException(ERROR_INVALID_PARAMETER, context);
  settings_->agent = agent ? agent : "";
  settings_->accessType = accessType;
  if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    std::string proxy = proxyName ? proxyName : "";
    // libcurl would take a scheme-less name as HTTP anyway; say so, and keep other schemes out.
    if (proxy.empty() || proxy.find_first_of(" \t\r\n") != std::string::npos)
      throw CInternetException(ERROR_INVALID_PARAMETER, context);
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    if (proxy.rfind("http://", 0) != 0)
      throw CInternetException(ERROR_INTERNET_INVALID_PROXY_REQUEST, context);
    settings_->proxy = proxy;
  }
}

CInternetSession::~CInternetSession() = default;

BOOL CInternetSession::SetOption(DWORD option, DWORD value, DWORD flags) {
  // Goes through the buffer form, so both overloads share one set of checks.
  return SetOption(option, &value, sizeof(value), flags);
}

BOOL CInternetSession::SetOption(DWORD option, LPVOID buffer, DWORD length, DWORD) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD value = 0;
  // The connected state comes as a structure instead of a DWORD, so its length is checked in its
  // own case below.
  if (option != INTERNET_OPTION_CONNECTED_STATE) {
    if (length != sizeof(DWORD)) {
      SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
      return FALSE;
    }
    std::memcpy(&value, buffer, sizeof value);
  }
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      // Zero reports success but keeps the old value. libcurl would read a connect time-out of 0
      // as its own default, and Pump would take 0 as no patience at all.
      if (value) settings_->connectTimeoutMs = value;
      return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
      if (value) settings_->sendTimeoutMs = value;
      return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
      if (value) settings_->receiveTimeoutMs = value;
      return TRUE;
    case INTERNET_OPTION_CONNECT_RETRIES:
      settings_->connectRetries = value;
      return TRUE;
    case INTERNET_OPTION_CONNECTED_STATE: {
      if (length != sizeof(INTERNET_CONNECTED_INFO)) {
        SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
        return FALSE;
      }
      INTERNET_CONNECTED_INFO info;
      std::memcpy(&info, buffer, sizeof info);
      // Nothing is cut off by this: SendRequest looks at the state before it starts, so a running
      // transfer goes on.
      settings_->connectedState = info.dwConnectedState;
      return TRUE;
    }
    default:
      SetLastError(ERROR_INTERNET_INVALID_OPTION);
      return FALSE;
  }
}

// Reads back the numeric options; value is left alone when the option is unknown. The connected
// state cannot be queried here.
BOOL CInternetSession::QueryOption(DWORD option, DWORD& value) const {
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      value = settings_->connectTimeoutMs;
      return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
      value = settings_->sendTimeoutMs;
      return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
      value = settings_->receiveTimeoutMs;
      return TRUE;
    case INTERNET_OPTION_CONNECT_RETRIES:
      value = settings_->connectRetries;
      return TRUE;
    default:
      SetLastError(ERROR_INTERNET_INVALID_OPTION);
      return FALSE;
  }
}

std::unique_ptr<CHttpConnection> CInternetSession::GetHttpConnection(LPCSTR server, DWORD flags,
                                                                     INTERNET_PORT port,
                                                                     LPCSTR userName,
                                                                     LPCSTR password) {
  // A null server becomes an empty name, which the check then refuses like any other bad name.
  std::string name = server ? server : "";
  if (!platform::ValidServerName(name))
    throw CInternetException(ERROR_INTERNET_INVALID_URL, context_);
  // Without a port, the secure flag decides between the HTTPS and HTTP defaults. No connection is
  // opened here; network traffic starts with SendRequest.
  if (port == INTERNET_INVALID_PORT_NUMBER)
    port =
        (flags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  return std::unique_ptr<CHttpConnection>(new CHttpConnection(
      settings_, name, port, userName ? userName : "", password ? password : "", flags));
}

std::unique_ptr<CHttpConnection> CInternetSession::GetHttpConnection(LPCSTR server,
                                                                     INTERNET_PORT port,
                                                                     LPCSTR userName,
                                                                     LPCSTR password) {
  // Passes no flags, so a missing port means the plain HTTP default.
  return GetHttpConnection(server, 0, port, userName, password);
}

// Only the pointer is kept, so the flag must outlive every transfer of this session's files. It
// takes effect on open requests too, and null switches the check off.
void CInternetSession::SetAbortFlag(const std::atomic<bool>* flag) { settings_->abort = flag; }

// --- CHttpConnection -------------------------------------------------------------------------

CHttpConnection::CHttpConnection(std::shared_ptr<InternetSessionSettings> settings,
                                 std::string server, INTERNET_PORT port, std::string user,
                                 std::string password, DWORD flags)
    : settings_(std::move(settings)),
      server_(std::move(server)),
      port_(port),
      user_(std::move(user)),
      password_(std::move(password)),
      flags_(flags) {}

CHttpConnection::~CHttpConnection() = default;

std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(LPCSTR verb, LPCSTR objectName,
                                                        LPCSTR referer, DWORD_PTR context,
                                                        LPCSTR* acceptTypes, LPCSTR version,
                                                        DWORD flags) {
  std::string v = verb && *verb ? verb : "GET";
  // The verb goes on the request line as given; a space or line break in it would change the
  // request.
  for (char c : v)
    if (!platform::IsTokenChar(c)) throw CInternetException(ERROR_INVALID_PARAMETER, context);
  bool http10 = false;
  // A missing version means HTTP/1.1.
  if (version && *version) {
    std::string ver = version;
    if (ver == "HTTP/1.0")
      http10 = true;
    else if (ver != "HTTP/1.1")
      throw CInternetException(ERROR_INVALID_PARAMETER, context);
  }
  // The connection's flags are added to those of the request, so a request can switch on more but
  // cannot switch off what the connection asked for, such as INTERNET_FLAG_SECURE.
  std::unique_ptr<CHttpFile> file(new CHttpFile(settings_, *this, v, objectName ? objectName : "/",
                                                context, http10, flags | flags_));
  if (referer && *referer) {
    std::string line = std::string("Referer: ") + referer;
    // Adding and replacing together set the header whether or not it is already there.
    if (!file->AddRequestHeaders(line.c_str(), HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
      throw CInternetException(ERROR_HTTP_INVALID_HEADER, context);
  }
  if (acceptTypes && *acceptTypes) {
    std::string line = "Accept: ";
    // The array ends with a null pointer: "text/html", "image/png", null gives "Accept: text/html,
    // image/png".
    for (LPCSTR* t = acceptTypes; *t; ++t) line += std::string(t == acceptTypes ? "" : ", ") + *t;
    if (!file->AddRequestHeaders(line.c_str(), HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
      throw CInternetException(ERROR_HTTP_INVALID_HEADER, context);
  }
  return file;
}

// --- CHttpFile -------------------------------------------------------------------------------

CHttpFile::CHttpFile(std::shared_ptr<InternetSessionSettings> settings,
                     const CHttpConnection& connection, std::string verb, std::string object,
                     DWORD_PTR context, bool http10, DWORD flags)
    : settings_(std::move(settings)),
      verb_(std::move(verb)),
      object_(std::move(object)),
      context_(context),
      request_(std::make_unique<InternetRequest>()) {
  // Copies what it needs from the connection and the session, and keeps sharing only the settings.
  // The secure mark comes from the merged flags that OpenRequest passes in.
  InternetRequest& r = *request_;
  r.settings = settings_;
  r.server = connection.GetServerName();
  r.port = connection.GetPort();
  r.user = connection.user_;
  r.password = connection.password_;
  r.path = platform::EscapePath(object_);
  r.verb = verb_;
  r.flags = flags;
  r.http10 = http10;
  r.secure = (flags & INTERNET_FLAG_SECURE) != 0;
}

CHttpFile::~CHttpFile() = default;

BOOL CHttpFile::AddRequestHeaders(LPCSTR headers, DWORD flags, int headersLength) {
  if (!headers) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A negative length means the text ends at its NUL.
  std::string text = headersLength < 0 ? std::string(headers) : std::string(headers, headersLength);
  // Split into lines first, so a bad line leaves the request as it was.
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Lines may end in "\r\n" or "\n". For "A: 1\r\nB: 2" the first break is at 5: the line is "A:
    // 1" once its '\r' is gone, and the next starts at 6. Empty lines are skipped.
    std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    std::string name = colon == std::string::npos ? "" : platform::Trim(line.substr(0, colon));
    // A '\r' or NUL left inside the line would damage the header block on the wire. A line without
    // a colon has an empty name and fails here too, so colon is a real position when the value is
    // cut out below.
    bool ok = !name.empty() && line.find('\r') == std::string::npos &&
              line.find('\0') == std::string::npos;
    for (char c : name) ok = ok && platform::IsTokenChar(c);
    if (!ok) {
      SetLastError(ERROR_HTTP_INVALID_HEADER);
      return FALSE;
    }
    lines.emplace_back(name, platform::Trim(line.substr(colon + 1)));
  }
  auto& list = request_->requestHeaders;
  auto find = [&list](const std::string& name) {
    return std::find_if(list.begin(), list.end(),
                        [&name](const auto& h) { return platform::EqualsNoCase(h.first, name); });
  };
  // Replacing is tested first, then joining, then adding if new, so when several flags are set the
  // earlier one in this order rules.
  for (const auto& [name, value] : lines) {
    auto it = find(name);
    // Changes the first header of that name. An empty value removes it, and a header that is not
    // there is added only if the add flag is set as well; otherwise nothing happens and the call
    // still succeeds.
    if (flags & HTTP_ADDREQ_FLAG_REPLACE) {
      if (it != list.end()) {
        if (value.empty())
          list.erase(it);
        else
          it->second = value;
      } else if ((flags & HTTP_ADDREQ_FLAG_ADD) && !value.empty()) {
        list.emplace_back(name, value);
      }
    } else if (flags &
               (HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA | HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON)) {
      // Joins the values in one header: "a" followed by "b" gives "a, b", or "a; b" with the
      // semicolon flag, which wins if both are set.
      if (it != list.end())
        it->second += ((flags & HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON) ? "; " : ", ") + value;
      else
        list.emplace_back(name, value);
    } else if (flags & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
      // Lines ahead of the one that clashes have been applied by now and stay in the request.
      if (it != list.end()) {
        SetLastError(ERROR_HTTP_HEADER_ALREADY_EXISTS);
        return FALSE;
      }
      list.emplace_back(name, value);
    } else {
      // Adds a further header even when the name is already present, so a header can be sent more
      // than once.
      list.emplace_back(name, value);
    }
  }
  return TRUE;
}

BOOL CHttpFile::SendRequest(LPCSTR headers, DWORD headersLength, LPVOID optional,
                            DWORD optionalLength) {
  // A headersLength of 0 stands for text that ends at its NUL, which AddRequestHeaders expects as
  // -1. The headers stay with the request if it is sent again.
  if (headers && *headers) {
    if (!AddRequestHeaders(headers, HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE,
                           headersLength ? static_cast<int>(headersLength) : -1))
      throw CInternetException(ERROR_HTTP_INVALID_HEADER, context_);
  }
  // Checked before Start, so a session set to disconnected causes no network traffic.
  if (settings_->connectedState & INTERNET_STATE_DISCONNECTED)
    throw CInternetException(ERROR_INTERNET_DISCONNECTED, context_);
  InternetRequest& r = *request_;
  try {
    r.Start(optional, optionalLength);
    r.Pump([&r] { return r.headersComplete; });
    // Pump also returns when the transfer ends without an error, so it still has to be checked
    // that a reply came.
    if (!r.headersComplete) throw CInternetException(ERROR_HTTP_INVALID_SERVER_RESPONSE);
  } catch (const CInternetException& e) {
    r.Cleanup();
    r.sent = false;
    // Start and Pump do not know the caller's context value, so the error is thrown again with it.
    // The handles are gone by then, and a later Read is refused until a new send succeeds.
    throw CInternetException(e.m_dwError, context_);
  }
  // True means that a reply came, whatever its status: a 404 gets here too, so the caller has to
  // ask for the status code.
  return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                          LPDWORD index) const {
  const InternetRequest& r = *request_;
  if (!bufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // infoLevel packs what is asked for and how to return it into one number; the mask separates the
  // level from the flags.
  const DWORD level = infoLevel & HTTP_QUERY_HEADER_MASK;
  const bool fromRequest = (infoLevel & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
  // Request headers can be read at any time, but reply headers only once they are complete.
  if (!fromRequest && !r.headersComplete) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  const DWORD which = index ? *index : 0;
  std::string value;
  bool found = false;
  bool multi = false;  // the level names a header that may repeat
  if (level == HTTP_QUERY_STATUS_CODE || level == HTTP_QUERY_STATUS_TEXT ||
      level == HTTP_QUERY_VERSION) {
    if (fromRequest) {
      SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
      return FALSE;
    }
    const std::string& s = r.statusLine;
    // In "HTTP/1.1 404 Not Found" a is 8 and b is 12: the version is the first 8 characters, the
    // code the 3 from 9, the text all from 13. Without a text b is npos, and the oversized count
    // is clipped to the end of the line.
    std::size_t a = s.find(' ');
    std::size_t b = a == std::string::npos ? std::string::npos : s.find(' ', a + 1);
    if (level == HTTP_QUERY_VERSION) value = s.substr(0, a);
    if (level == HTTP_QUERY_STATUS_CODE)
      value = a == std::string::npos ? "" : s.substr(a + 1, b - a - 1);
    if (level == HTTP_QUERY_STATUS_TEXT) value = b == std::string::npos ? "" : s.substr(b + 1);
    found = which == 0 && !s.empty();
  } else if (level == HTTP_QUERY_RAW_HEADERS_CRLF || level == HTTP_QUERY_RAW_HEADERS) {
    // The separator may be a NUL, so its length travels with it; appending it as a C string would
    // add nothing.
    const char* sep = level == HTTP_QUERY_RAW_HEADERS ? "\0" : "\r\n";
    std::size_t sepLen = level == HTTP_QUERY_RAW_HEADERS ? 1 : 2;
    const platform::HeaderList& list = fromRequest ? r.requestHeaders : r.headers;
    if (!fromRequest) value.append(r.statusLine).append(sep, sepLen);
    for (const auto& [name, v] : list)
      value.append(name).append(": ").append(v).append(sep, sepLen);
    // One more separator closes the list: a blank line in one form, a second NUL in the other.
    value.append(sep, sepLen);
    found = which == 0;
  } else {
    std::string name;
    if (level == HTTP_QUERY_CUSTOM) {
      if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // For a custom header the buffer works both ways: it brings the name in and takes the value
      // out. strnlen keeps within the given length if the name has no NUL.
      name.assign(static_cast<const char*>(buffer),
                  strnlen(static_cast<const char*>(buffer), *bufferLength));
    } else if (const char* n = platform::HeaderNameForLevel(level)) {
      name = n;
    } else {
      SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
      return FALSE;
    }
    multi = true;
    if (const std::string* v =
            r.FindHeader(fromRequest ? r.requestHeaders : r.headers, name, which)) {
      value = *v;
      found = true;
    }
  }
  if (!found) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  // The text found above has to be a plain number: "200" gives 200, while a date or a length
  // beyond a DWORD is an invalid header.
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
    DWORD number = 0;
    if (!platform::ParseNumber(value, &number)) {
      SetLastError(ERROR_HTTP_INVALID_HEADER);
      return FALSE;
    }
    if (*bufferLength < sizeof(DWORD) || !buffer) {
      *bufferLength = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, &number, sizeof number);
    *bufferLength = sizeof(DWORD);
  } else {
    // On failure the length includes the NUL, on success it does not: "text/html" asks for 10
    // bytes and then reports 9.
    if (!buffer || *bufferLength < value.size() + 1) {
      *bufferLength = static_cast<DWORD>(value.size() + 1);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, value.data(), value.size());
    static_cast<char*>(buffer)[value.size()] = 0;
    *bufferLength = static_cast<DWORD>(value.size());
  }
  // Moves on only after success and only for named headers. A caller can thus collect every
  // Set-Cookie by calling until the header is not found, and a buffer that was too small does not
  // skip one.
  if (index) *index = multi ? which + 1 : which;
  return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD infoLevel, std::string& value, LPDWORD index) const {
  DWORD length = 0;
  std::vector<char> buffer;
  // For a custom header, value holds the name on entry and is overwritten with the header's
  // content.
  if ((infoLevel & HTTP_QUERY_HEADER_MASK) == HTTP_QUERY_CUSTOM) {
    buffer.assign(value.begin(), value.end());
    buffer.push_back(0);
    length = static_cast<DWORD>(buffer.size());
  }
  // Works on a copy, so the caller's index changes only when the whole call succeeds.
  DWORD probe = index ? *index : 0;
  // For other levels the null buffer makes this first call ask for the size.
  if (!QueryInfo(infoLevel, buffer.empty() ? nullptr : buffer.data(), &length, &probe)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
    // A failed call writes nothing to the buffer, and growing keeps its start, so a custom name is
    // still there for the second try. "Date" takes 5 bytes; a 29-character date grows the buffer
    // to 30.
    if (buffer.size() < length) buffer.resize(length);
    probe = index ? *index : 0;
    length = static_cast<DWORD>(buffer.size());
    if (!QueryInfo(infoLevel, buffer.data(), &length, &probe)) return FALSE;
  }
  // Copies by length, since raw headers can contain NULs.
  value.assign(buffer.data(), length);
  if (index) *index = probe;
  return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD infoLevel, DWORD& value, LPDWORD index) const {
  DWORD length = sizeof(DWORD);
  // The number flag makes the other overload convert the text; value is written only on success.
  return QueryInfo(infoLevel | HTTP_QUERY_FLAG_NUMBER, &value, &length, index);
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& statusCode) const {
  return QueryInfo(HTTP_QUERY_STATUS_CODE, statusCode);
}

UINT CHttpFile::Read(void* buffer, UINT count) {
  InternetRequest& r = *request_;
  // Close and a failed send both leave no handle to read from.
  if (!r.sent || !r.easy) throw CInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, context_);
  // The error stays until the next Start, so further reads throw it again.
  if (r.pendingError) throw CInternetException(r.pendingError, context_);
  // Like a blocking read of the platform: the buffer is filled unless the reply ends first.
  char* out = static_cast<char*>(buffer);
  std::size_t got = 0;
  // Each round tries the buffer first, then the end of the transfer, then a pause, and waits only
  // if none applies. A result of 0 for a nonzero count therefore means the body has ended.
  while (got < count) {
    std::size_t avail = r.received.size() - r.readPos;
    if (avail > 0) {
      std::size_t n = std::min<std::size_t>(count - got, avail);
      std::memcpy(out + got, r.received.data() + r.readPos, n);
      got += n;
      r.readPos += n;
      if (r.readPos == r.received.size()) {
        r.received.clear();
        r.readPos = 0;
      }
      continue;
    }
    if (r.done) {
      if (r.result == CURLE_OK) break;
      DWORD error = platform::InternetErrorFromCurl(r.result);
      if (got == 0) throw CInternetException(error, context_);
      r.pendingError = error;  // the bytes that came first are handed out first
      break;
    }
    if (r.paused) {
      // Cleared before the call, because libcurl may deliver the held bytes inside
      // curl_easy_pause, and OnBody may then pause again. The loop goes round to look at the
      // buffer before it waits.
      r.paused = false;
      curl_easy_pause(r.easy, CURLPAUSE_CONT);
      continue;
    }
    try {
      r.Pump([&r] { return r.received.size() > r.readPos; });
    } catch (const CInternetException& e) {
      // Cancelling is reported at once, even if bytes were copied in this call. Other failures
      // wait in pendingError so that the caller gets those bytes first.
      if (got == 0 || e.m_dwError == ERROR_INTERNET_OPERATION_CANCELLED)
        throw CInternetException(e.m_dwError, context_);
      r.pendingError = e.m_dwError;
      break;
    }
  }
  // Lets libcurl go on once there is room: with 65536 bytes unread, a read of 100 leaves 65436,
  // which is below the limit.
  if (r.paused && r.received.size() - r.readPos < platform::kPauseAt) {
    r.paused = false;
    curl_easy_pause(r.easy, CURLPAUSE_CONT);
  }
  return static_cast<UINT>(got);
}

void CHttpFile::Close() {
  // Ends the transfer even if the body was not read to its end. The settings, request headers and
  // reply headers stay, so the file can be queried or sent again.
  request_->Cleanup();
  request_->sent = false;
}
