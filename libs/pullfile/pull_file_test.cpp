/*
 * Runs real downloads against a local HTTP server and compares the exact sequence of virtual
 * calls, the local file and the contents of its folder. The fixture gives each test a new folder
 * and settings that point at the server. A recorder derived from pull_file logs its overrides on
 * the worker thread while the test thread waits for a logged call or for the worker's end. Options
 * on the recorder must be set before open, since the worker reads them without a lock. Most
 * expectations depend on the 10240-byte piece size and on the error codes of the library.
 */
#include "libs/pullfile/pull_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/wininet/testing/test_http_server.h"

using wininet_testing::TestHttpServer;
using wininet_testing::TestReply;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Direct access is the default here, so a test needs to change the access type only to go through
// a proxy. The port is filled in by SetUp.
struct Settings : pull_file::session_info {
  std::string host_ = "127.0.0.1";
  unsigned short port_ = 0;
  std::string path_ = "/dl/file.bin";
  unsigned int access_ = 1;
  std::string proxy_, user_, password_;
  // Empty settings come back as null, as the game's settings give them.
  static const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
  const char* host() const override { return host_.c_str(); }
  unsigned short port() const override { return port_; }
  const char* path() const override { return path_.c_str(); }
  unsigned int access_type() const override { return access_; }
  const char* proxy_server() const override { return OrNull(proxy_); }
  const char* user_name() const override { return OrNull(user_); }
  const char* password() const override { return OrNull(password_); }
};

// Logs each virtual call as "name(a,b) " in one string, so a whole download can be compared at
// once, order included. The log is guarded by the mutex because the worker appends while the test
// reads.
class Recorder : public pull_file {
 public:
  using pull_file::pull_file;
  // The worker must end here, while the log, mutex and callbacks still exist. The base destructor
  // would stop it only after these members are gone.
  ~Recorder() override { cancel(); }

  unsigned int down_start(unsigned long status, unsigned long length) override {
    Add("down_start", status, length);
    // Thrown after logging, so the call still appears in the record. The exception leaves _recv
    // and is caught in callback, on the worker.
    if (throwInStart) throw std::runtime_error("broken start");
    return startResult < 0 ? pull_file::down_start(status, length)
                           : static_cast<unsigned>(startResult);
  }
  unsigned int progress(unsigned long bytes) override {
    Add("progress", bytes, 0);
    if (onProgress) onProgress(bytes);
    return stopAfterFirstPiece ? 1 : 0;
  }
  unsigned int down_end(unsigned int total) override {
    Add("down_end", total, 0);
    std::error_code ec;
    // Measured inside the call to show that the file already has its final name at this point. -1
    // means it could not be found, and the initial -2 means down_end was never called.
    fileSizeAtEnd = static_cast<long>(fs::file_size(localPath, ec));
    if (ec) fileSizeAtEnd = -1;
    return downEndResult;
  }
  unsigned int error(unsigned int code, unsigned int value) override {
    Add("error", code, value);
    return errorResult;
  }
  void complete() override { Add("complete", 0, 0); }

  // Returns a copy made under the lock, as the worker may still be appending.
  std::string Calls() {
    std::lock_guard<std::mutex> g(lock);
    return calls.str();
  }
  bool WaitForCall(const std::string& what, int ms) {
    std::unique_lock<std::mutex> g(lock);
    // The predicate searches the whole log, so a call made before the wait began counts as well
    // and cannot be missed.
    return cv.wait_for(g, std::chrono::milliseconds(ms),
                       [&] { return calls.str().find(what) != std::string::npos; });
  }
  bool WaitEnded(int ms) {
    auto limit = Clock::now() + std::chrono::milliseconds(ms);
    // is_running also closes the handle of a worker that has ended, so after true the object is
    // idle and can be opened again.
    while (is_running()) {
      if (Clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  int startResult = -1;  // -1: the library's default
  bool throwInStart = false;
  bool stopAfterFirstPiece = false;
  unsigned int downEndResult = 0;
  unsigned int errorResult = 0;
  std::function<void(unsigned long)> onProgress;
  std::string localPath;
  long fileSizeAtEnd = -2;

 private:
  void Add(const char* op, unsigned long a, unsigned long b) {
    {
      std::lock_guard<std::mutex> g(lock);
      calls << op << "(" << a << "," << b << ") ";
    }
    // Notified after the inner scope has released the lock, so a woken waiter does not at once
    // block on it.
    cv.notify_all();
  }
  std::mutex lock;
  std::condition_variable cv;
  std::ostringstream calls;
};

// i * 31 alone repeats every 256 bytes, and a piece of 10240 is 40 such periods, so swapped pieces
// would look alike. Adding i / 251 prevents that: byte 0 is 0, while byte 10240 is 40.
std::string Pattern(std::size_t n) {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PullFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pullfile-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    dir_ = ::mkdtemp(tmpl.data());
    ASSERT_FALSE(dir_.empty());
    settings_.port_ = server_.Port();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Local(const std::string& name = "file.bin") const { return dir_ + "/" + name; }
  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Starts a download into Local() and waits until the worker has ended.
  void Run(Recorder& r, const std::string& local = "") {
    // Set before open, because down_end reads it on the worker thread.
    r.localPath = local.empty() ? Local() : local;
    ASSERT_TRUE(r.open(&settings_, r.localPath.c_str()));
    ASSERT_TRUE(r.WaitEnded(10000));
  }

  TestHttpServer server_;
  Settings settings_;
  std::string dir_;
};

TEST_F(PullFileTest, DownloadsTheFileInPiecesWithAPlainGetRequest) {
  const std::string body = Pattern(25000);
  server_.SetReply(TestReply::Ok(body));
  // 513 is 0x0201: the low byte is major 1 and the high byte minor 2. That is above 1.0, so
  // complete() is not called and does not appear in the expected logs.
  Recorder r(513);
  Run(r);
  // progress receives running totals, not piece sizes: two full pieces of 10240 and a last one of
  // 4520 make 25000.
  EXPECT_EQ(r.Calls(),
            "down_start(200,25000) progress(10240,0) progress(20480,0) progress(25000,0) "
            "down_end(25000,0) ");
  EXPECT_EQ(r.fileSizeAtEnd, 25000);  // complete under its own name when down_end looks
  EXPECT_EQ(ReadFile(Local()), body);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"file.bin"});

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /dl/file.bin HTTP/1.1");
  // Only Host is sent: no user agent, cache or authorization header accompanies a plain request.
  ASSERT_EQ(requests[0].headers.size(), 1u);
  EXPECT_EQ(requests[0].headers[0].first, "Host");
  EXPECT_EQ(requests[0].headers[0].second, server_.HostPort());
}

TEST_F(PullFileTest, RefusedRepliesReportOnceAndLeaveNoFile) {
  struct Case {
    TestReply reply;
    const char* calls;
  };
  TestReply noLength = TestReply::Ok("data without length");
  // Without a Content-Length header the query fails and length becomes 0, which the default
  // down_start refuses even with status 200.
  noLength.contentLength = false;
  const Case cases[] = {
      {TestReply::Status(404, "Not Found", "gone"), "down_start(404,4) error(6,404) "},
      {noLength, "down_start(200,0) error(6,200) "},
  };
  for (const auto& c : cases) {
    server_.SetReply(c.reply);
    Recorder r(513);
    r.errorResult = 9;  // a nonzero answer must not bring a second error call
    Run(r);
    EXPECT_EQ(r.Calls(), c.calls);
    EXPECT_TRUE(DirEntries().empty());
  }
}

// A refusal comes before the partial file is created, and a success replaces the target by rename,
// so the earlier content stays until a complete body is ready.
TEST_F(PullFileTest, AFailedDownloadLeavesAnEarlierFileAlone) {
  { std::ofstream(Local(), std::ios::binary) << "previous"; }
  server_.SetReply(TestReply::Status(500, "Oops"));
  Recorder r(513);
  Run(r);
  EXPECT_EQ(ReadFile(Local()), "previous");
  server_.SetReply(TestReply::Ok("fresh"));
  Recorder again(513);
  Run(again);
  EXPECT_EQ(ReadFile(Local()), "fresh");
}

// Any name the folder holds can be downloaded to, up to the file system's 255 bytes: the
// partial file has a short name of its own beside the target.
TEST_F(PullFileTest, LongLocalNamesUpToTheFileSystemLimit) {
  const std::string body = Pattern(25000);
  server_.SetReply("/ok", TestReply::Ok(body));
  server_.SetReply("/fails", TestReply::Status(500, "Oops"));
  server_.SetReply("/long", TestReply::Ok(Pattern(30000)));
  for (std::size_t length : {250u, 255u}) {
    SCOPED_TRACE(length);
    // Four characters are left for ".bin", so the whole name has exactly the tested length.
    const std::string name = std::string(length - 4, 'L') + ".bin";
    const std::string local = Local(name);
    { std::ofstream(local, std::ios::binary) << "previous"; }

    settings_.path_ = "/fails";
    Recorder failed(513);
    Run(failed, local);
    EXPECT_EQ(failed.Calls(), "down_start(500,0) error(6,500) ");
    EXPECT_EQ(ReadFile(local), "previous");
    EXPECT_EQ(DirEntries(), std::vector<std::string>{name});

    settings_.path_ = "/ok";
    Recorder r(513);
    std::vector<std::string> during;
    r.onProgress = [&](unsigned long bytes) {
      // Taken on the worker at the first piece, when the partial file exists and the target still
      // has its earlier content. The test reads the list only after Run has seen the worker end.
      if (bytes == 10240) during = DirEntries();
    };
    Run(r, local);
    EXPECT_EQ(r.Calls(),
              "down_start(200,25000) progress(10240,0) progress(20480,0) progress(25000,0) "
              "down_end(25000,0) ");
    EXPECT_TRUE(ReadFile(local) == body);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{name});
    ASSERT_EQ(during.size(), 2u);  // the earlier file, and the partial one beside it
    const std::string& partial = during[0] == name ? during[1] : during[0];
    // The partial name has 27 characters: 6 for ".pull-", 16 hex digits and 5 for ".part". It does
    // not grow with the target's name.
    EXPECT_LT(partial.size(), 32u) << partial;

    settings_.path_ = "/long";
    Recorder refused(513);
    refused.stopAfterFirstPiece = true;
    // By the time down_end answers, the rename has already replaced the earlier file. Removing the
    // failed download therefore leaves the folder empty rather than bringing the old file back.
    refused.downEndResult = 7;  // a failed end removes the file, and no partial file stays
    Run(refused, local);
    EXPECT_EQ(refused.Calls(),
              "down_start(200,30000) progress(10240,0) down_end(10240,0) error(7,0) ");
    EXPECT_TRUE(DirEntries().empty());
  }
}

// A nonzero progress ends the loop but is not an error: the partial file is still placed and
// down_end decides the outcome. One piece gives a file of 10240 bytes.
TEST_F(PullFileTest, ProgressStopEndsEarlyAndKeepsWhatCame) {
  server_.SetReply(TestReply::Ok(Pattern(30000)));
  Recorder r(513);
  r.stopAfterFirstPiece = true;
  Run(r);
  EXPECT_EQ(r.Calls(), "down_start(200,30000) progress(10240,0) down_end(10240,0) ");
  EXPECT_EQ(ReadFile(Local()), Pattern(30000).substr(0, 10240));

  Recorder refused(513);
  refused.stopAfterFirstPiece = true;
  refused.downEndResult = 7;  // a nonzero end is a failure: reported and the file removed
  Run(refused);
  EXPECT_EQ(refused.Calls(),
            "down_start(200,30000) progress(10240,0) down_end(10240,0) error(7,0) ");
  EXPECT_TRUE(DirEntries().empty());
}

// Stops the worker at two points: while it waits for the rest of a body, and while it waits for a
// reply that has not begun. In the second case there is no down_start and no partial file.
TEST_F(PullFileTest, CancelStopsTheTransferAndRemovesThePartialFile) {
  TestReply stalled = TestReply::Ok(Pattern(40000));
  // 12000 bytes are enough for one full piece, so progress is called once and the next read is
  // left waiting for more data.
  stalled.stallAfter = 12000;
  server_.SetReply("/stalled", stalled);
  TestReply held;
  held.holdReply = true;
  server_.SetReply("/held", held);

  for (const char* path : {"/stalled", "/held"}) {
    settings_.path_ = path;
    Recorder r(513);
    r.localPath = Local();
    // The server's list keeps growing over both rounds, so the wait is for one request more than
    // before.
    const std::size_t before = server_.Requests().size();
    ASSERT_TRUE(r.open(&settings_, r.localPath.c_str()));
    if (std::string(path) == "/stalled")
      ASSERT_TRUE(r.WaitForCall("progress(10240", 5000));
    else
      ASSERT_TRUE(server_.WaitForRequests(before + 1, 5000));
    EXPECT_TRUE(r.is_running());
    EXPECT_TRUE(r.is_running());  // asking twice keeps the worker reachable
    auto t0 = Clock::now();
    r.cancel();
    // cancel may wait up to 10 seconds, so a limit of 2 shows that the blocked transfer was really
    // interrupted and did not just run into that timeout.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << path;
    EXPECT_FALSE(r.is_running());
    const std::string calls = r.Calls();
    // 1000 is the code for a stop. The value is 0 because callback does not record an error number
    // for a cancelled transfer.
    EXPECT_EQ(calls.substr(calls.rfind("error")), "error(1000,0) ") << path;
    EXPECT_EQ(calls.find("error"), calls.rfind("error")) << calls;
    EXPECT_TRUE(DirEntries().empty()) << path;
  }
  server_.Release();
}

TEST_F(PullFileTest, OneWorkerAtATime) {
  TestReply held;
  // The held reply keeps the first worker alive, so the second open is certain to find it running.
  held.holdReply = true;
  server_.SetReply(held);
  Recorder r(513);
  const std::string local = Local();
  ASSERT_TRUE(r.open(&settings_, local.c_str()));
  EXPECT_FALSE(r.open(&settings_, local.c_str()));
  // The four-argument form returns false whether or not a worker runs.
  EXPECT_FALSE(r.open("127.0.0.1", server_.Port(), "/x", local.c_str()));
  EXPECT_TRUE(r.terminate(5000));
  EXPECT_TRUE(r.terminate(5000));  // nothing left to stop

  server_.Release();
  server_.SetReply(TestReply::Ok("next"));
  Recorder unused;
  // Null settings are refused before a job or thread is made.
  EXPECT_FALSE(unused.open(nullptr, local.c_str()));
  // The same object downloads again after terminate, which shows that the stop event and abort
  // flag were reset and do not end the new worker.
  Run(r);
  EXPECT_EQ(ReadFile(local), "next");
}

// The version's low byte is major and its high byte minor. 0x0300 is 0.3 and gets the call, as
// does 1 (1.0), while 257 is 1.1 and 2 is 2.0 and neither does.
TEST_F(PullFileTest, CompleteOnlyForVersionsUpToOnePointZero) {
  server_.SetReply(TestReply::Status(404, "Not Found"));
  const std::pair<unsigned short, bool> versions[] = {
      {0, true}, {1, true}, {0x0300, true}, {257, false}, {513, false}, {769, false}, {2, false}};
  for (const auto& [version, called] : versions) {
    Recorder r(version);
    Run(r);
    const std::string calls = r.Calls();
    EXPECT_EQ(calls.find("complete") != std::string::npos, called) << version;
    if (called) {
      // complete is the last call, after the error report, so it marks the end of a failed
      // download as well.
      EXPECT_EQ(calls.substr(calls.rfind("error")), "error(6,404) complete(0,0) ");
    }
  }
}

// Each case adjusts its own settings, recorder or local path and lists the full expected log.
// Where down_start is missing, the failure came before any reply was read.
TEST_F(PullFileTest, NetworkAndLocalFailures) {
  struct Case {
    const char* name;
    std::function<void(Settings&, Recorder&, std::string&)> prepare;
    const char* calls;
  };
  TestReply cut = TestReply::Ok(Pattern(20000));
  // Of the 20000 bytes announced 15000 arrive, so the reads give 10240 and then 4760. The dropped
  // connection then surfaces as an exception, and the partial file is removed.
  cut.stallAfter = 15000;
  cut.dropAtStall = true;
  server_.SetReply("/cut", cut);
  server_.SetReply("/ok", TestReply::Ok("body"));
  // Code 100 carries the Windows error number: 12029 for no connection, 12030 for an aborted one
  // and 87 for an invalid parameter. The library's own codes, such as 4 for a file that cannot be
  // opened, come with a value of their own.
  const Case cases[] = {
      {"closed port",
       [](Settings& s, Recorder&, std::string&) { s.port_ = TestHttpServer::ClosedPort(); },
       "error(100,12029) "},
      {"cut body", [](Settings& s, Recorder&, std::string&) { s.path_ = "/cut"; },
       "down_start(200,20000) progress(10240,0) progress(15000,0) error(100,12030) "},
      {"no such folder",
       [this](Settings& s, Recorder&, std::string& local) {
         s.path_ = "/ok";
         // down_start still appears in the log, because the local file is created only after the
         // reply has been accepted.
         local = dir_ + "/missing/file.bin";
       },
       "down_start(200,4) error(4,0) "},
      {"a name longer than the folder holds",
       [this](Settings& s, Recorder&, std::string& local) {
         s.path_ = "/ok";
         // One character over the usual limit of 255. The length is checked before the partial
         // file is made, since that file's short name would fit and the failure would otherwise
         // come only at the rename.
         local = Local(std::string(256, 'n'));
       },
       "down_start(200,4) error(4,0) "},
      {"exception in a virtual",
       [](Settings& s, Recorder& r, std::string&) {
         s.path_ = "/ok";
         // Only an internet exception stores an error number, so this one is reported as 101 with
         // the value 0.
         r.throwInStart = true;
       },
       "down_start(200,4) error(101,0) "},
      {"bad proxy setting",
       [](Settings& s, Recorder&, std::string&) {
         s.access_ = 3;
         // The accessor returns null for the empty proxy and open turns it into an empty string.
         // The session is refused before anything is sent.
         s.proxy_.clear();
       },
       "error(100,87) "},
  };
  for (const auto& c : cases) {
    // A fresh copy per case, so changes such as the closed port do not carry over to the next one.
    Settings s = settings_;
    Recorder r(513);
    std::string local = Local();
    c.prepare(s, r, local);
    r.localPath = local;
    ASSERT_TRUE(r.open(&s, local.c_str())) << c.name;
    ASSERT_TRUE(r.WaitEnded(10000)) << c.name;
    EXPECT_EQ(r.Calls(), c.calls) << c.name;
    EXPECT_TRUE(DirEntries().empty()) << c.name;
  }
}

// The backslash in the local path must be resolved to a folder separator, not kept as part of the
// file name.
TEST_F(PullFileTest, WindowsStyleLocalPathAndProxySettings) {
  TestHttpServer proxy;
  proxy.SetReply(TestReply::Ok("through the proxy"));
  settings_.access_ = 3;
  settings_.proxy_ = proxy.HostPort();
  settings_.port_ = TestHttpServer::ClosedPort();  // only the proxy is ever contacted
  Recorder r(513);
  Run(r, dir_ + "\\Update.EXE");
  EXPECT_EQ(ReadFile(dir_ + "/Update.EXE"), "through the proxy");
  auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy is sent the full URL with host and port, whereas the direct request in the first test
  // has only the path.
  EXPECT_EQ(requests[0].requestLine,
            "GET http://127.0.0.1:" + std::to_string(settings_.port_) + "/dl/file.bin HTTP/1.1");
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
