/*
 * Runs the wininet-style session, connection and file classes over real loopback sockets against a
 * scripted server. In the server tests, replies are scripted before the request is sent, since the
 * server answers on its own threads; the client side is then checked through return values,
 * GetLastError and CInternetException, and often the server's record as well. Refusals that need
 * no network and the table of curl results are checked without a server.
 */
#include "platform/wininet/internet_session.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/wininet/testing/test_http_server.h"

using wininet_testing::RecordedRequest;
using wininet_testing::TestHttpServer;
using wininet_testing::TestReply;

namespace {

constexpr DWORD kDownloadFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
// Requests opened with this value are expected to send the no-cache headers and to hand a redirect
// back unfollowed, unlike those opened with kDownloadFlags.
constexpr DWORD kCallFlags = 0x84200100;

// Collects the body until Read returns 0. An exception from Read loses what was gathered, so the
// tests that want the bytes before a failure run their own loop.
std::string ReadAll(CHttpFile& file, UINT piece = 10240) {
  std::string out;
  std::vector<char> buf(piece);
  while (UINT n = file.Read(buf.data(), piece)) out.append(buf.data(), n);
  return out;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps order and duplicates, so a comparison also catches a header sent twice.
std::vector<std::string> HeaderNames(const RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(Lower(h.first));
  return names;
}

// Gives the code of a CInternetException, or 0 when nothing was thrown, so expecting a non-zero
// code also proves the throw. Other exception types pass through and fail the test.
DWORD ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CInternetException& e) {
    return e.m_dwError;
  }
  return 0;
}

// The usual client side of a test: one session and one connection to 127.0.0.1. A port of 0 means
// the port of the given server.
struct Exchange {
  explicit Exchange(TestHttpServer& server, DWORD access = INTERNET_OPEN_TYPE_DIRECT,
                    LPCSTR proxy = nullptr, unsigned short port = 0)
      : session(nullptr, 1, access, proxy) {
    connection = session.GetHttpConnection("127.0.0.1", 0, port ? port : server.Port());
  }
  std::unique_ptr<CHttpFile> Open(LPCSTR verb, LPCSTR path, DWORD flags) {
    return connection->OpenRequest(verb, path, nullptr, 1, nullptr, nullptr, flags);
  }
  // Declared before the connection, so it is built first and destroyed last.
  CInternetSession session;
  std::unique_ptr<CHttpConnection> connection;
};

// The escaped blank and the query must reach the server exactly as given, without being decoded or
// escaped again.
TEST(HttpRequest, DownloadGetCarriesOnlyTheRequestLineAndHost) {
  TestHttpServer server;
  server.SetReply(TestReply::Ok("hello"));
  Exchange x(server);
  auto file = x.Open("GET", "/files/a%20b.bin?v=1", kDownloadFlags);
  ASSERT_TRUE(file->SendRequest());
  EXPECT_EQ(ReadAll(*file), "hello");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /files/a%20b.bin?v=1 HTTP/1.1");
  // Compares the whole list, so a default Accept or User-Agent slipped in by the HTTP library
  // fails here.
  EXPECT_EQ(HeaderNames(requests[0]), std::vector<std::string>{"host"});
  EXPECT_EQ(requests[0].Header("Host"), server.HostPort());
}

// A request with kCallFlags must carry the added headers in the order they were added, the
// no-cache pair, and a body of exactly the given size.
TEST(HttpRequest, CallPostSendsAddedHeadersNoCacheAndBody) {
  TestHttpServer server;
  Exchange x(server);
  auto file = x.Open("POST", "/rpc/../call", kCallFlags);
  const DWORD addReplace = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
  ASSERT_TRUE(file->AddRequestHeaders("Content-Type: application/octet-stream\r\n", addReplace));
  ASSERT_TRUE(file->AddRequestHeaders("User-Agent: VemoPS/1.3 (Game/1.0; Win32)\r\n", addReplace));
  std::string body(64, '\x7F');
  // A zero first byte shows that the body goes by its length: treated as a C string it would come
  // out empty.
  body[0] = 0;
  ASSERT_TRUE(file->SendRequest(nullptr, 0, body.data(), static_cast<DWORD>(body.size())));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.requestLine, "POST /rpc/../call HTTP/1.1");  // the path goes out as given
  EXPECT_EQ(r.body, body);
  auto names = HeaderNames(r);
  // The sorted copy checks which headers were sent, while the unsorted list is kept for the check
  // of their order.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"cache-control", "content-length", "content-type",
                                              "host", "pragma", "user-agent"}));
  EXPECT_LT(std::find(names.begin(), names.end(), "content-type"),
            std::find(names.begin(), names.end(), "user-agent"));
  EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.Header("User-Agent"), "VemoPS/1.3 (Game/1.0; Win32)");
  EXPECT_EQ(r.Header("Pragma"), "no-cache");
  EXPECT_EQ(r.Header("Content-Length"), "64");
}

// The session's agent name becomes the User-Agent when the request adds none, and a GET without a
// body must not announce a length.
TEST(HttpRequest, KeepAliveGetWithoutBodyAndSessionAgent) {
  TestHttpServer server;
  CInternetSession session("Agent/2", 1, INTERNET_OPEN_TYPE_DIRECT);
  auto conn = session.GetHttpConnection("127.0.0.1", 0, server.Port());
  auto file = conn->OpenRequest("GET", "/alive", nullptr, 1, nullptr, nullptr, kCallFlags);
  file->SendRequest();
  // at(0) throws when nothing was recorded, so the test fails instead of reading past the end.
  auto r = server.Requests().at(0);
  EXPECT_EQ(r.requestLine, "GET /alive HTTP/1.1");
  EXPECT_EQ(r.Header("User-Agent"), "Agent/2");
  EXPECT_FALSE(r.HasHeader("Content-Length"));
  EXPECT_FALSE(r.HasHeader("Accept"));
}

// Follows one request's header list through the modes: X-A goes from 1 to 3, X-B is removed, X-C
// never gets in, and X-D grows from "a" to "a, b".
TEST(HttpRequest, AddRequestHeadersModes) {
  TestHttpServer server;
  Exchange x(server);
  auto file = x.Open("GET", "/h", kDownloadFlags);
  EXPECT_TRUE(file->AddRequestHeaders("X-A: 1\r\nX-B: 2\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  // Header names match without regard to case, so x-a counts as present and the value 1 stays.
  EXPECT_FALSE(file->AddRequestHeaders("x-a: 9", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_ALREADY_EXISTS);
  EXPECT_TRUE(file->AddRequestHeaders("X-A: 3", HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
  EXPECT_TRUE(file->AddRequestHeaders("X-B:", HTTP_ADDREQ_FLAG_REPLACE));  // empty value removes
  EXPECT_TRUE(
      file->AddRequestHeaders("X-C: only-replace", HTTP_ADDREQ_FLAG_REPLACE));  // absent: not added
  EXPECT_TRUE(file->AddRequestHeaders("X-D: a", HTTP_ADDREQ_FLAG_ADD));
  EXPECT_TRUE(file->AddRequestHeaders("X-D: b", HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA));
  // A bad line refuses the whole text, so the good line before it is not added either.
  EXPECT_FALSE(file->AddRequestHeaders("X-E: fine\r\nno colon here\r\n", HTTP_ADDREQ_FLAG_ADD));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
  // A lone CR inside a value is refused too, so a value cannot begin a header line of its own.
  EXPECT_FALSE(file->AddRequestHeaders("X-F: a\rInjected: b", HTTP_ADDREQ_FLAG_ADD));

  std::string raw;
  // Asked before sending, this shows the list built so far. X-A keeps its first place after the
  // replacement, and an empty line ends the text.
  ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS, raw));
  EXPECT_EQ(raw, "X-A: 3\r\nX-D: a, b\r\n\r\n");
  file->SendRequest();
  auto r = server.Requests().at(0);
  EXPECT_EQ(r.Header("X-A"), "3");
  EXPECT_EQ(r.Header("X-D"), "a, b");
  EXPECT_FALSE(r.HasHeader("X-B"));
  EXPECT_FALSE(r.HasHeader("X-C"));
  EXPECT_FALSE(r.HasHeader("X-E"));
}

// An error status is still a complete reply: SendRequest succeeds, and the status, headers and
// body can all be read.
TEST(HttpReply, StatusLengthAndHeaderQueries) {
  TestHttpServer server;
  TestReply reply = TestReply::Status(404, "Not Found", "missing");
  reply.headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-Odd", "v"}};
  server.SetReply(reply);
  Exchange x(server);
  auto file = x.Open("GET", "/nope", kDownloadFlags);
  ASSERT_TRUE(file->SendRequest());

  DWORD status = 0, length = 0;
  ASSERT_TRUE(file->QueryInfoStatusCode(status));
  EXPECT_EQ(status, 404u);
  ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length));
  // The length of "missing".
  EXPECT_EQ(length, 7u);
  std::string text;
  ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_TEXT, text));
  EXPECT_EQ(text, "Not Found");

  // The index picks which of several equal headers to return, and a successful query moves it on.
  // From 0 the calls give a=1, then b=2, and the third finds no more.
  DWORD index = 0;
  std::string cookie;
  ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_SET_COOKIE, cookie, &index));
  EXPECT_EQ(cookie, "a=1");
  ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_SET_COOKIE, cookie, &index));
  EXPECT_EQ(cookie, "b=2");
  EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_SET_COOKIE, cookie, &index));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

  // For a custom query the string carries the header name in and the value out, so it has to be
  // set again before another query.
  std::string custom = "x-odd";
  ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CUSTOM, custom));
  EXPECT_EQ(custom, "v");
  EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_LOCATION, text));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

  char small[3];
  // The size goes in as the room available, 3, and comes back as the room needed.
  DWORD size = sizeof small;
  EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_STATUS_TEXT, small, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 10u);  // "Not Found" and its NUL
  // The header queries, failed ones included, must leave the body unread.
  EXPECT_EQ(ReadAll(*file), "missing");
}

// With no announced length, the end of the body is the server closing the connection, and that
// must count as a normal end.
TEST(HttpReply, ReplyWithoutContentLengthReadsToTheEnd) {
  TestHttpServer server;
  TestReply reply = TestReply::Ok(std::string(30000, 'z'));
  reply.contentLength = false;
  server.SetReply(reply);
  Exchange x(server);
  auto file = x.Open("GET", "/", kDownloadFlags);
  file->SendRequest();
  DWORD length = 0;
  EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  // At 1024 bytes a piece, 30000 bytes take at least 30 reads, so the body has to join up across
  // calls.
  EXPECT_EQ(ReadAll(*file, 1024), std::string(30000, 'z'));
}

TEST(HttpReply, LargeBodyArrivesWholeInPieces) {
  TestHttpServer server;
  std::string body;
  // The i / 256 term shifts the pattern by one in each block of 256: byte 0 is 0, while byte 256
  // is 1792 + 1, whose low byte is 1. Without it all blocks would be alike and a lost or repeated
  // block could go unnoticed.
  for (int i = 0; i < 300000; ++i) body += static_cast<char>(i * 7 + i / 256);
  server.SetReply(TestReply::Ok(body));
  Exchange x(server);
  auto file = x.Open("GET", "/big", kDownloadFlags);
  file->SendRequest();
  // Reading slowly lets the transfer pause and resume.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadAll(*file, 10240), body);
}

// The same 302 is met twice: the request with kCallFlags gets it back as the reply, and the one
// with kDownloadFlags ends at the new place.
TEST(HttpReply, RedirectsFollowedUnlessTheRequestSaysNot) {
  TestHttpServer server;
  TestReply moved = TestReply::Status(302, "Found", "moved");
  moved.headers = {{"Location", "/new/place"}};
  server.SetReply("/old", moved);
  server.SetReply("/new/place", TestReply::Ok("arrived"));
  Exchange x(server);

  auto kept = x.Open("POST", "/old", kCallFlags);
  kept->SendRequest();
  DWORD status = 0;
  kept->QueryInfoStatusCode(status);
  EXPECT_EQ(status, 302u);
  std::string location;
  ASSERT_TRUE(kept->QueryInfo(HTTP_QUERY_LOCATION, location));
  EXPECT_EQ(location, "/new/place");
  // One recorded request proves that the redirect was not followed behind the caller's back.
  EXPECT_EQ(server.Requests().size(), 1u);

  auto followed = x.Open("GET", "/old", kDownloadFlags);
  followed->SendRequest();
  followed->QueryInfoStatusCode(status);
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(ReadAll(*followed), "arrived");
  // One request from the POST, then two from the GET: /old and /new/place.
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[2].requestLine, "GET /new/place HTTP/1.1");
}

TEST(HttpFailures, ClosedPortCannotConnect) {
  TestHttpServer server;
  // The explicit port overrides that of the server, which is here only because Exchange takes one.
  Exchange x(server, INTERNET_OPEN_TYPE_DIRECT, nullptr, TestHttpServer::ClosedPort());
  auto file = x.Open("GET", "/", kDownloadFlags);
  EXPECT_EQ(ErrorOf([&] { file->SendRequest(); }), ERROR_INTERNET_CANNOT_CONNECT);
}

// A silent server must end in a time-out both while SendRequest waits for the headers and while
// Read waits for more of the body.
TEST(HttpFailures, ReceiveTimeOutBeforeHeadersAndInsideTheBody) {
  TestHttpServer server;
  // By path, not in order: a request that never reached the server must not leave its
  // reply to the next one.
  TestReply held;
  held.holdReply = true;
  server.SetReply("/held", held);
  TestReply stalled = TestReply::Ok(std::string(5000, 'b'));
  // The headers announce 5000 bytes, but only 1000 come before the server goes quiet.
  stalled.stallAfter = 1000;
  server.SetReply("/stalled", stalled);
  Exchange x(server);
  // Long enough that a loaded machine's server thread always answers the stalled request's
  // headers within it: only the held reply and the stalled body may run it out.
  ASSERT_TRUE(x.session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 2000));

  auto first = x.Open("GET", "/held", kCallFlags);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { first->SendRequest(); }), ERROR_INTERNET_TIMEOUT);
  // The limit leaves plenty of room above the 2000 ms option, yet stays below the server's default
  // lifetime of 60000 ms, at which the held connection would be closed anyway.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << "no time-out";

  auto second = x.Open("GET", "/stalled", kCallFlags);
  // The headers do arrive here, so this call returns and the time-out has to come from Read.
  second->SendRequest();
  std::string got;
  char buf[512];
  DWORD error = ErrorOf([&] {
    while (UINT n = second->Read(buf, sizeof buf)) got.append(buf, n);
  });
  EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
  // The bytes that came before the stall must be handed over before the error is thrown.
  EXPECT_EQ(got, std::string(1000, 'b'));
  // Ends the waits of workers still holding a reply, which the server's destructor has to join.
  server.Release();
}

// Raising the flag from another thread must end a blocked SendRequest and a blocked Read, each
// with the cancelled code.
TEST(HttpFailures, AbortFlagEndsWaitsForHeadersAndBody) {
  TestHttpServer server;
  // By path: an abort raised before the request reached the server must not leave the held
  // reply to the next request.
  TestReply held;
  held.holdReply = true;
  server.SetReply("/held", held);
  TestReply stalled = TestReply::Ok(std::string(5000, 'c'));
  stalled.stallAfter = 10;
  server.SetReply("/stalled", stalled);
  Exchange x(server);
  std::atomic<bool> abort{false};
  x.session.SetAbortFlag(&abort);

  // The 150 ms give the test thread time to be blocked in its wait before the flag goes up.
  auto raise = [&abort] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    abort = true;
  };
  auto first = x.Open("GET", "/held", kDownloadFlags);
  // Raised once the server holds the request, so the wait for the headers is what ends.
  std::thread t1([&] {
    // The result is not checked: after a time-out the flag is raised all the same, so SendRequest
    // is not left without its abort.
    server.WaitForRequests(1, 90000);
    raise();
  });
  EXPECT_EQ(ErrorOf([&] { first->SendRequest(); }), ERROR_INTERNET_OPERATION_CANCELLED);
  t1.join();

  // Cleared only after the join, since the first thread could otherwise raise it again and cancel
  // the second request too early.
  abort = false;
  auto second = x.Open("GET", "/stalled", kDownloadFlags);
  second->SendRequest();
  // Started after the headers are in, so the abort can only fall on the reading of the body.
  std::thread t2(raise);
  char buf[64];
  DWORD error = ErrorOf([&] {
    while (second->Read(buf, sizeof buf)) {
    }
  });
  t2.join();
  EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
  server.Release();
}

// The server announces 100 bytes, sends 40 and closes. Read must deliver the 40 and then throw,
// not report a normal end.
TEST(HttpFailures, CutBodyIsAnErrorAfterTheBytesThatCame) {
  TestHttpServer server;
  TestReply cut = TestReply::Ok(std::string(100, 'd'));
  cut.stallAfter = 40;
  cut.dropAtStall = true;
  server.SetReply(cut);
  Exchange x(server);
  auto file = x.Open("GET", "/cut", kDownloadFlags);
  file->SendRequest();
  std::string got;
  char buf[16];
  DWORD error = ErrorOf([&] {
    while (UINT n = file->Read(buf, sizeof buf)) got.append(buf, n);
  });
  EXPECT_EQ(got.size(), 40u);
  EXPECT_EQ(error, ERROR_INTERNET_CONNECTION_ABORTED);
}

// Two cases share one code: bytes that are no HTTP reply, and a connection closed without a word.
TEST(HttpFailures, RepliesThatAreNotHttpAreInvalid) {
  TestHttpServer server;
  TestReply garbage;
  garbage.raw = "garbage without a status line\r\n\r\n";
  server.QueueReply(garbage);
  TestReply nothing;
  nothing.noReply = true;
  // Queued last, so a client that quietly sent the request again would get the default 200 and
  // fail the check.
  server.QueueReply(nothing);
  Exchange x(server);
  for (int i = 0; i < 2; ++i) {
    auto file = x.Open("GET", "/", kDownloadFlags);
    EXPECT_EQ(ErrorOf([&] { file->SendRequest(); }), ERROR_HTTP_INVALID_SERVER_RESPONSE) << i;
  }
}

TEST(HttpFailures, BadNamesAndStatesAreRefused) {
  CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT);
  // None of these is a bare host name: they are empty or carry a path, a user, a blank or a port.
  for (const char* bad : {"", "host/path", "user@host", "a b", "host:81"})
    EXPECT_EQ(ErrorOf([&] { session.GetHttpConnection(bad, 0, 80); }), ERROR_INTERNET_INVALID_URL)
        << bad;
  // The constructor itself throws, so the session has to be built inside the lambda.
  EXPECT_EQ(ErrorOf([] { CInternetSession s(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, ""); }),
            ERROR_INVALID_PARAMETER);

  // The request made here is never sent, so nothing has to listen on port 1.
  auto conn = session.GetHttpConnection("127.0.0.1", 0, 1);
  auto file = conn->OpenRequest("GET", "/", nullptr, 1, nullptr, nullptr, 0);
  char buf[4];
  // Reading before SendRequest throws, while the status query below reports the same state by
  // returning false.
  EXPECT_EQ(ErrorOf([&] { file->Read(buf, 4); }), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  DWORD status = 0;
  EXPECT_FALSE(file->QueryInfoStatusCode(status));

  EXPECT_FALSE(session.SetOption(9999, 1));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  INTERNET_CONNECTED_INFO info{INTERNET_STATE_CONNECTED, 0};
  EXPECT_TRUE(session.SetOption(INTERNET_OPTION_CONNECTED_STATE, &info, sizeof info));
  // The option takes the two-field structure, so a single DWORD has the wrong length. This is told
  // apart from the unknown option above.
  EXPECT_FALSE(session.SetOption(INTERNET_OPTION_CONNECTED_STATE, 1));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_BAD_OPTION_LENGTH);
}

// The proxy answers 407 first, and the client must repeat the request with credentials within the
// same SendRequest call.
TEST(HttpProxy, NamedProxyGetsTheAbsoluteRequestAndAnswersItsChallenge) {
  TestHttpServer proxy;
  TestReply challenge = TestReply::Status(407, "Proxy Authentication Required");
  challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"p\""}};
  proxy.QueueReply(challenge);
  proxy.QueueReply(TestReply::Ok("via proxy"));
  const unsigned short target = TestHttpServer::ClosedPort();  // never contacted: the proxy answers

  CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, proxy.HostPort().c_str());
  // The name and password given for the connection also serve for the proxy's challenge.
  auto conn = session.GetHttpConnection("127.0.0.1", 1, target, "puser", "ppass");
  auto file = conn->OpenRequest("GET", "/f.bin", nullptr, 1, nullptr, nullptr, kDownloadFlags);
  ASSERT_TRUE(file->SendRequest());
  EXPECT_EQ(ReadAll(*file), "via proxy");

  auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A proxy gets the full URL in the request line, where a server gets only the path.
  const std::string line = "GET http://127.0.0.1:" + std::to_string(target) + "/f.bin HTTP/1.1";
  EXPECT_EQ(requests[0].requestLine, line);
  EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));  // never sent unasked
  EXPECT_EQ(requests[1].Header("Proxy-Authorization"), "Basic cHVzZXI6cHBhc3M=");
  // The target never asked for credentials, so none may be addressed to it.
  EXPECT_FALSE(requests[1].HasHeader("Authorization"));
}

// The queue serves both halves: the 401 and the 200 go to the connection with a user, the last 401
// to the one without.
TEST(HttpAuth, ServerChallengeAnsweredOnlyWithCredentials) {
  TestHttpServer server;
  TestReply challenge = TestReply::Status(401, "Unauthorized", "who?");
  challenge.headers = {{"WWW-Authenticate", "Basic realm=\"s\""}};
  server.QueueReply(challenge);
  server.QueueReply(TestReply::Ok("welcome"));
  server.QueueReply(challenge);
  CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT);

  auto withUser = session.GetHttpConnection("127.0.0.1", 0, server.Port(), "user", "pw");
  auto file = withUser->OpenRequest("GET", "/a", nullptr, 1, nullptr, nullptr, kDownloadFlags);
  file->SendRequest();
  DWORD status = 0;
  file->QueryInfoStatusCode(status);
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(ReadAll(*file), "welcome");

  auto anonymous = session.GetHttpConnection("127.0.0.1", 0, server.Port());
  auto refused = anonymous->OpenRequest("GET", "/b", nullptr, 1, nullptr, nullptr, kDownloadFlags);
  refused->SendRequest();
  refused->QueryInfoStatusCode(status);
  EXPECT_EQ(status, 401u);
  // With nothing to answer the challenge, the 401 and its body are the final reply.
  EXPECT_EQ(ReadAll(*refused), "who?");

  auto requests = server.Requests();
  // Two requests from the first connection, since the challenge costs a repeat, and one from the
  // second.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
  EXPECT_EQ(requests[1].Header("Authorization"), "Basic dXNlcjpwdw==");
  EXPECT_FALSE(requests[2].HasHeader("Authorization"));
}

TEST(HttpErrors, LibraryResultsMapToInternetCodes) {
  // Several curl results may share one code: a host and a proxy that cannot be resolved look the
  // same to the caller.
  const std::pair<int, DWORD> table[] = {
      {CURLE_COULDNT_RESOLVE_HOST, ERROR_INTERNET_NAME_NOT_RESOLVED},
      {CURLE_COULDNT_RESOLVE_PROXY, ERROR_INTERNET_NAME_NOT_RESOLVED},
      {CURLE_COULDNT_CONNECT, ERROR_INTERNET_CANNOT_CONNECT},
      {CURLE_OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT},
      {CURLE_ABORTED_BY_CALLBACK, ERROR_INTERNET_OPERATION_CANCELLED},
      {CURLE_PARTIAL_FILE, ERROR_INTERNET_CONNECTION_ABORTED},
      {CURLE_GOT_NOTHING, ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {CURLE_TOO_MANY_REDIRECTS, ERROR_HTTP_REDIRECT_FAILED},
  };
  for (const auto& [curl, code] : table)
    EXPECT_EQ(platform::InternetErrorFromCurl(curl), code) << curl;
  CInternetException e(ERROR_INTERNET_CANNOT_CONNECT);
  char text[256];
  ASSERT_TRUE(e.GetErrorMessage(text, sizeof text));
  // 12029 is the value of ERROR_INTERNET_CANNOT_CONNECT, so the message must name the number.
  EXPECT_NE(std::string(text).find("12029"), std::string::npos);
}

}  // namespace
