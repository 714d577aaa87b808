#include "libs/pullfile/pull_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <random>
#include <string>

#include "platform/base/messages.h"
#include "platform/base/sync.h"
#include "platform/base/system.h"
#include "platform/files/paths.h"
#include "platform/wininet/internet_session.h"

namespace {

constexpr DWORD kDownloadFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kConnectionFlags = 1;
constexpr UINT kPiece = 10240;
constexpr unsigned long kDestroyWaitMs = 5000;
// The transfer notices a stop within a poll slice; this only bounds a slow virtual operation.
constexpr unsigned long kCancelWaitMs = 10000;

enum : unsigned int {
  kErrSession = 1,
  kErrRequest = 2,
  kErrSend = 3,
  kErrOpenFile = 4,
  kErrWrite = 5,
  kErrRefused = 6,
  kErrInternet = 100,
  kErrOther = 101,
  kStopped = 1000,
};

}  // namespace

struct pull_state {
  HANDLE worker = nullptr;
  HANDLE stop = nullptr;
  unsigned short version = 0;
  CRITICAL_SECTION lock;
  DWORD last_error = 0;
  std::atomic<bool> abort{false};  // the transfer's stop check, raised with the stop event

  explicit pull_state(unsigned short v)
      : stop(CreateEvent(nullptr, FALSE, FALSE, nullptr)), version(v) {
    InitializeCriticalSection(&lock);
  }
  ~pull_state() {
    if (worker) CloseHandle(worker);
    if (stop) CloseHandle(stop);
    DeleteCriticalSection(&lock);
  }
};

struct pull_job {
  std::string host;
  unsigned short port = 0;
  std::string path;
  std::string local_path;  // as the caller wrote it
  pull_file* owner = nullptr;
  unsigned int access_type = 0;
  std::string proxy_server;
  std::string user_name;
  std::string password;

  // The worker's own bookkeeping.
  std::string file_path;  // the local path on this system
  std::string temp_path;  // the partial file while the body arrives
  bool placed = false;    // the local file now holds this download
  bool error_reported = false;
};

namespace {

unsigned int ReportError(pull_job* job, unsigned int code, unsigned int value) {
  job->error_reported = true;
  return job->owner->error(code, value);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The partial file lives beside the target, so the final rename stays within one file system,
// under a short name of its own: any name the target's folder accepts can be downloaded. The
// name is random and made with O_EXCL, so nothing planted in the folder is followed or reused;
// the mode is the one the target would get (0666 less the umask).
FilePtr CreateTempFile(pull_job* job) {
  const std::size_t slash = job->file_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : job->file_path.substr(0, slash);
  // A target name the folder cannot hold fails here, as opening it would, not at the rename.
  const std::string base = job->file_path.substr(slash == std::string::npos ? 0 : slash + 1);
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (base.empty() || job->file_path.size() >= PATH_MAX ||
      (nameMax > 0 && base.size() > static_cast<std::size_t>(nameMax)))
    return nullptr;
  std::random_device rng;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "/.pull-%08x%08x.part", rng(), rng());
    std::string path = folder + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      ::close(fd);
      ::unlink(path.c_str());
      return nullptr;
    }
    job->temp_path = path;
    return FilePtr(f);
  }
  return nullptr;
}

// Closes the partial file and moves it to the local path. On failure reports the error and
// leaves the value of that report in *result.
bool PlaceFile(pull_job* job, FilePtr& file, unsigned int total, unsigned int* result) {
  std::FILE* f = file.release();
  if (std::fclose(f) != 0) {
    *result = ReportError(job, kErrWrite, total);
    return false;
  }
  if (std::rename(job->temp_path.c_str(), job->file_path.c_str()) != 0) {
    *result = ReportError(job, kErrOpenFile, 0);
    return false;
  }
  job->temp_path.clear();
  job->placed = true;
  return true;
}

}  // namespace

// --- construction ----------------------------------------------------------------------------

pull_file::session_info::~session_info() = default;

pull_file::pull_file() : state_(new pull_state(0)) {}
pull_file::pull_file(unsigned short version) : state_(new pull_state(version)) {}
pull_file::pull_file(const pull_file&) : state_(new pull_state(0)) {}
pull_file& pull_file::operator=(const pull_file&) { return *this; }

pull_file::~pull_file() {
  if (!terminate(kDestroyWaitMs)) {
    // Still inside one of our virtual operations: the state cannot go while it runs.
    OutputDebugString("pull_file: waiting for the download worker to end\n");
    WaitForSingleObject(state_->worker, INFINITE);
  }
  delete state_;
}

// --- control ---------------------------------------------------------------------------------

bool pull_file::open(const session_info* settings, const char* local_path) {
  if (!settings) return false;
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  auto job = std::make_unique<pull_job>();
  job->host = text(settings->host());
  job->port = settings->port();
  job->path = text(settings->path());
  job->local_path = text(local_path);
  job->owner = this;
  job->access_type = settings->access_type();
  job->proxy_server = text(settings->proxy_server());
  job->user_name = text(settings->user_name());
  job->password = text(settings->password());

  pull_state* st = state_;
  EnterCriticalSection(&st->lock);
  bool started = false;
  if (!is_running()) {
    ResetEvent(st->stop);
    st->abort = false;
    HANDLE h = CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return static_cast<DWORD>(pull_file::callback(p)); },
        job.get(), CREATE_SUSPENDED, nullptr);
    if (h) {
      job.release();  // the worker owns it now
      st->worker = h;
      ResumeThread(h);
      started = true;
    }
  }
  LeaveCriticalSection(&st->lock);
  return started;
}

bool pull_file::open(const char*, unsigned short, const char*, const char*) { return false; }

void pull_file::cancel() { terminate(kCancelWaitMs); }

bool pull_file::terminate(unsigned long ms) {
  pull_state* st = state_;
  EnterCriticalSection(&st->lock);
  bool ended = true;
  if (st->worker) {
    st->abort = true;
    SetEvent(st->stop);
    if (WaitForSingleObject(st->worker, static_cast<DWORD>(ms)) == WAIT_TIMEOUT) {
      ended = false;  // threads are not killed: it is kept and stops at its next check
    } else {
      CloseHandle(st->worker);
      st->worker = nullptr;
      ResetEvent(st->stop);
      st->abort = false;
    }
  }
  LeaveCriticalSection(&st->lock);
  return ended;
}

bool pull_file::is_running() {
  pull_state* st = state_;
  EnterCriticalSection(&st->lock);
  bool running = false;
  if (st->worker) {
    if (WaitForSingleObject(st->worker, 0) == WAIT_TIMEOUT) {
      running = true;
    } else {
      CloseHandle(st->worker);
      st->worker = nullptr;
    }
  }
  LeaveCriticalSection(&st->lock);
  return running;
}

// --- defaults of the virtual operations ------------------------------------------------------

void pull_file::complete() {}

// Only a successful reply that says how long it is.
unsigned int pull_file::down_start(unsigned long status, unsigned long length) {
  return (status >= 200 && status < 300 && length != 0) ? 0 : 1;
}

unsigned int pull_file::progress(unsigned long) { return 0; }
unsigned int pull_file::down_end(unsigned int) { return 0; }
unsigned int pull_file::error(unsigned int, unsigned int) { return 0; }

// --- the worker ------------------------------------------------------------------------------

unsigned long pull_file::callback(void* p) {
  auto* job = static_cast<pull_job*>(p);
  pull_file* self = job->owner;
  pull_state* st = self->state_;
  st->last_error = 0;
  unsigned int r = 0;
  try {
    r = _callback(job);
  } catch (const CInternetException& e) {
    if (e.m_dwError == ERROR_INTERNET_OPERATION_CANCELLED && st->abort) {
      r = kStopped;
    } else {
      st->last_error = e.m_dwError;
      r = kErrInternet;
    }
  } catch (const std::exception& e) {
    MessageBox(nullptr, e.what(), nullptr, MB_OK);
    r = kErrOther;
  } catch (...) {
    MessageBox(nullptr, "An unexpected error ended the download.", nullptr, MB_OK);
    r = kErrOther;
  }
  // A partial file never stays behind, whatever ended the download.
  if (!job->temp_path.empty()) ::unlink(job->temp_path.c_str());
  if (r != 0) {
    if (!job->error_reported) ReportError(job, r, st->last_error);
    if (job->placed) ::unlink(job->file_path.c_str());
  }
  const unsigned major = st->version & 0xFF, minor = st->version >> 8;
  if (major == 0 || (major == 1 && minor == 0)) self->complete();
  delete job;
  return r;
}

unsigned int pull_file::_callback(pull_job* job) {
  const DWORD access = job->access_type;
  CInternetSession session(
      nullptr, 1, access,
      access == INTERNET_OPEN_TYPE_PRECONFIG ? nullptr : job->proxy_server.c_str());
  session.SetAbortFlag(&job->owner->state_->abort);
  auto connection =
      session.GetHttpConnection(job->host.c_str(), kConnectionFlags, job->port,
                                job->user_name.empty() ? nullptr : job->user_name.c_str(),
                                job->password.empty() ? nullptr : job->password.c_str());
  if (!connection) return ReportError(job, kErrSession, 0);
  auto request = connection->OpenRequest("GET", job->path.c_str(), nullptr, 1, nullptr, nullptr,
                                         kDownloadFlags);
  if (!request) return ReportError(job, kErrRequest, 0);
  if (!request->SendRequest()) return ReportError(job, kErrSend, 0);
  return _recv(request.get(), job);
}

unsigned int pull_file::_recv(CHttpFile* request, pull_job* job) {
  pull_file* self = job->owner;
  DWORD status = 0, length = 0;
  if (!request->QueryInfoStatusCode(status)) status = 0;
  if (!request->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length)) length = 0;
  if (self->down_start(status, length) != 0) return ReportError(job, kErrRefused, status);

  job->file_path = platform::ResolvePath(job->local_path);
  FilePtr file = job->local_path.empty() ? nullptr : CreateTempFile(job);
  if (!file) return ReportError(job, kErrOpenFile, 0);

  char piece[kPiece];
  unsigned int total = 0;
  for (;;) {
    UINT n = request->Read(piece, kPiece);
    if (n == 0) break;
    if (WaitForSingleObject(self->state_->stop, 0) == WAIT_OBJECT_0) return kStopped;
    total += n;
    if (std::fwrite(piece, 1, n, file.get()) != n) return ReportError(job, kErrWrite, total);
    if (self->progress(total) != 0) break;  // ended early: what came so far stays
  }
  unsigned int r = 0;
  if (!PlaceFile(job, file, total, &r)) return r;
  return self->down_end(total);
}
