// HTTP client classes in the shape the service libraries use them: a session (access type,
// proxy, options), a connection (server, port, credentials) and a request file (verb, path,
// headers, body, status and header queries, the reply read in pieces).
//
// Every failure that carries an internet error code is thrown as CInternetException; the
// calls that report by result (AddRequestHeaders, QueryInfo, SetOption) set GetLastError.
// Nothing waits forever: connecting is bounded by the connect time-out, and every wait for
// reply bytes by the receive time-out (no byte for that long gives ERROR_INTERNET_TIMEOUT).
// A caller-owned abort flag, when set, ends any wait within a few tens of milliseconds with
// ERROR_INTERNET_OPERATION_CANCELLED.
//
// What goes on the wire: the request line "<verb> <path> HTTP/1.1", a Host line, the header
// lines added to the request in their order, "User-Agent" only when the session has an
// agent, "Pragma: no-cache" and "Cache-Control: no-cache" with INTERNET_FLAG_PRAGMA_NOCACHE,
// and "Content-Length" when a body is sent. Redirects are followed unless
// INTERNET_FLAG_NO_AUTO_REDIRECT is given. The connection's user name and password answer
// authentication challenges only (never sent unasked): the proxy's when the session uses a
// named proxy, the server's otherwise.
#pragma once
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/types.h"
#include "platform/wininet/wininet.h"

class CHttpConnection;
class CHttpFile;

class CInternetException : public std::exception {
 public:
  explicit CInternetException(DWORD error, DWORD_PTR context = 1);
  const char* what() const noexcept override { return message_.c_str(); }
  // Copies the error's text, cut to fit; FALSE when there is no room at all.
  BOOL GetErrorMessage(LPSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const;

  DWORD m_dwError;
  DWORD_PTR m_dwContext;

 private:
  std::string message_;
};

namespace platform {
// The internet error code for a libcurl result code (CURLcode).
DWORD InternetErrorFromCurl(int curlCode);
// English text for an internet error code.
const char* InternetErrorText(DWORD error);

struct InternetSessionSettings;
struct InternetRequest;
}  // namespace platform

class CInternetSession {
 public:
  // Throws CInternetException(ERROR_INVALID_PARAMETER) for a named proxy without a server,
  // or an access type this layer does not know.
  explicit CInternetSession(LPCSTR agent = nullptr, DWORD_PTR context = 1,
                            DWORD accessType = PRE_CONFIG_INTERNET_ACCESS,
                            LPCSTR proxyName = nullptr, LPCSTR proxyBypass = nullptr,
                            DWORD flags = 0);
  virtual ~CInternetSession();
  CInternetSession(const CInternetSession&) = delete;
  CInternetSession& operator=(const CInternetSession&) = delete;

  // Time-outs (2, 5, 6, 7, 8; 0 keeps the default), connect retries (3, accepted and unused).
  BOOL SetOption(DWORD option, DWORD value, DWORD flags = 0);
  // The same by buffer; also INTERNET_OPTION_CONNECTED_STATE with an INTERNET_CONNECTED_INFO.
  BOOL SetOption(DWORD option, LPVOID buffer, DWORD length, DWORD flags = 0);
  BOOL QueryOption(DWORD option, DWORD& value) const;

  // Checks the server name (no request is made yet); the connection may outlive the session.
  std::unique_ptr<CHttpConnection> GetHttpConnection(
      LPCSTR server, DWORD flags, INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER,
      LPCSTR userName = nullptr, LPCSTR password = nullptr);
  std::unique_ptr<CHttpConnection> GetHttpConnection(
      LPCSTR server, INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER, LPCSTR userName = nullptr,
      LPCSTR password = nullptr);

  // Requests of this session stop when *flag becomes true (null: no flag). The flag must
  // outlive the requests.
  void SetAbortFlag(const std::atomic<bool>* flag);

  DWORD_PTR GetContext() const { return context_; }
  virtual void Close() {}

 private:
  std::shared_ptr<platform::InternetSessionSettings> settings_;
  DWORD_PTR context_;
};

class CHttpConnection {
 public:
  ~CHttpConnection();
  CHttpConnection(const CHttpConnection&) = delete;
  CHttpConnection& operator=(const CHttpConnection&) = delete;

  // verb: "GET", "POST", ... (null is GET); objectName: the path with any query; version
  // "HTTP/1.0" or null for 1.1; acceptTypes: a null-terminated list, or null.
  std::unique_ptr<CHttpFile> OpenRequest(LPCSTR verb, LPCSTR objectName, LPCSTR referer = nullptr,
                                         DWORD_PTR context = 1, LPCSTR* acceptTypes = nullptr,
                                         LPCSTR version = nullptr,
                                         DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);

  const std::string& GetServerName() const { return server_; }
  INTERNET_PORT GetPort() const { return port_; }
  void Close() {}

 private:
  friend class CInternetSession;
  friend class CHttpFile;
  CHttpConnection(std::shared_ptr<platform::InternetSessionSettings> settings, std::string server,
                  INTERNET_PORT port, std::string user, std::string password, DWORD flags);

  std::shared_ptr<platform::InternetSessionSettings> settings_;
  std::string server_;
  INTERNET_PORT port_;
  std::string user_;
  std::string password_;
  DWORD flags_;
};

class CHttpFile {
 public:
  ~CHttpFile();
  CHttpFile(const CHttpFile&) = delete;
  CHttpFile& operator=(const CHttpFile&) = delete;

  // One or more "Name: value" lines separated by CR LF; FALSE (GetLastError) when a line is
  // malformed, or ADD_IF_NEW meets an existing header.
  BOOL AddRequestHeaders(LPCSTR headers, DWORD flags = HTTP_ADDREQ_FLAG_ADD_IF_NEW,
                         int headersLength = -1);
  // Connects, sends the request with the optional body and waits for the reply's headers.
  // Extra header lines are added with add-or-replace first. Throws CInternetException.
  BOOL SendRequest(LPCSTR headers = nullptr, DWORD headersLength = 0, LPVOID optional = nullptr,
                   DWORD optionalLength = 0);

  // Header queries on the reply (or on the request with HTTP_QUERY_FLAG_REQUEST_HEADERS).
  // The buffer form follows the platform's rules: text NUL-terminated and *length set to its
  // size without the NUL; too small gives ERROR_INSUFFICIENT_BUFFER and the needed size.
  BOOL QueryInfo(DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                 LPDWORD index = nullptr) const;
  BOOL QueryInfo(DWORD infoLevel, std::string& value, LPDWORD index = nullptr) const;
  // As a number (HTTP_QUERY_FLAG_NUMBER is implied).
  BOOL QueryInfo(DWORD infoLevel, DWORD& value, LPDWORD index = nullptr) const;
  BOOL QueryInfoStatusCode(DWORD& statusCode) const;

  // Fills the buffer with reply body bytes, fewer only at the reply's end; 0 after the end.
  // A failure after some bytes returns those first and throws on the next call.
  // Throws CInternetException.
  UINT Read(void* buffer, UINT count);
  void Close();

  const std::string& GetVerb() const { return verb_; }
  const std::string& GetObject() const { return object_; }
  DWORD_PTR GetContext() const { return context_; }

 private:
  friend class CHttpConnection;
  CHttpFile(std::shared_ptr<platform::InternetSessionSettings> settings,
            const CHttpConnection& connection, std::string verb, std::string object,
            DWORD_PTR context, bool http10, DWORD flags);

  std::shared_ptr<platform::InternetSessionSettings> settings_;
  std::string verb_;
  std::string object_;
  DWORD_PTR context_;
  std::unique_ptr<platform::InternetRequest> request_;
};
