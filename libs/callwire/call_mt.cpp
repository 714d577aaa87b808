// The call object: settings copied into jobs, one worker at a time, the attempt loop with
// its retries, and the session fields.
#include "libs/callwire/call_mt.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "libs/callwire/call_engine.h"
#include "platform/base/messages.h"
#include "platform/wininet/internet_session.h"

namespace callwire {

namespace {
// A std::string must not be built from a null pointer, so a null setting is kept as empty text.
std::string OrEmpty(const char* s) { return s ? s : ""; }
}  // namespace

// length counts bytes and is rounded up to whole words: 5 bytes take 2 words. Below version 1.2,
// setting a key also marks the session established and a null key unmarks it; from 1.2 on the flag
// is left alone. A null key never removes the stored one.
void SessionData::SetKey(const unsigned int* newKey, unsigned int length) {
  std::lock_guard<std::mutex> g(lock);
  if (BelowVersion12()) established = newKey != nullptr;
  if (!newKey) return;
  const std::size_t words = (length + 3) / 4;
  // At least one word is allocated, so a key of length 0 is still a stored key and not a null
  // pointer.
  auto copy = std::make_unique<unsigned int[]>(words ? words : 1);
  std::memcpy(copy.get(), newKey, length);
  key = std::move(copy);
  keyLength = length;
}

// Returns a copy so that the worker can go on using the key after the lock is released, even if it
// is replaced meanwhile.
std::vector<unsigned char> SessionData::KeyCopy() const {
  std::lock_guard<std::mutex> g(lock);
  if (!key) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.get());
  return std::vector<unsigned char>(bytes, bytes + keyLength);
}

bool SessionData::Established() const {
  std::lock_guard<std::mutex> g(lock);
  return established;
}

// present tells a missing user agent from one set to empty text; the returned string is empty in
// both cases.
std::string SessionData::UserAgent(bool* present) const {
  std::lock_guard<std::mutex> g(lock);
  *present = userAgent != nullptr;
  return userAgent ? userAgent.get() : "";
}

// The event resets itself, so one successful wait uses up the signal. The abort flag is what lasts
// until it is cleared.
WorkerLink::WorkerLink() : stopEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
  if (!stopEvent) throw std::bad_alloc();
}

WorkerLink::~WorkerLink() { CloseHandle(stopEvent); }

// Copies everything, so the caller's object is not needed once the operation has started. This
// form has no retry settings and keeps the defaults: one attempt, with a wait of 1000 ms that is
// then not used.
SessionCopy::SessionCopy(const xmlrpc::call_mt::session_info& info)
    : host_(OrEmpty(info.host())),
      path_(OrEmpty(info.path())),
      proxy_(OrEmpty(info.proxy_server())),
      user_(OrEmpty(info.user_name())),
      password_(OrEmpty(info.password())),
      port_(info.port()),
      accessType_(info.access_type()),
      compress_(info.compress()) {
  const unsigned int n = info.option_count();
  if (n) {
    // get_options fills both arrays up to the count just read, so they are sized before the call.
    std::vector<unsigned int> ids(n), values(n);
    info.get_options(ids.data(), values.data());
    for (unsigned int i = 0; i < n; ++i) options_.emplace_back(ids[i], values[i]);
  }
}

SessionCopy::SessionCopy(const xmlrpc::call_mt::session_info2& info)
    : SessionCopy(static_cast<const xmlrpc::call_mt::session_info&>(info)) {
  retryCount_ = info.retry_count();
  retryWait_ = info.retry_wait();
}

// The caller supplies two arrays of at least option_count() elements.
void SessionCopy::get_options(unsigned int* ids, unsigned int* values) const {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    ids[i] = options_[i].first;
    values[i] = options_[i].second;
  }
}

namespace {

constexpr DWORD kStoppedExit = static_cast<DWORD>(-1);

void ShowUnexpected(const char* what) {
  MessageBox(nullptr, what && *what ? what : "An unexpected error ended the request.", nullptr,
             MB_OK);
}

unsigned int RunExchange(xmlrpc::call_job& job) {
  switch (job.kind) {
    case JobKind::KeyExchange:
      return RunKeyExchange(job);
    case JobKind::KeyDestruct:
      return RunKeyDestruct(job);
    case JobKind::Call:
      return RunCall(job);
    case JobKind::KeepAlive:
      break;
  }
  return RunKeepAlive(job);
}

// Each kind of job reports through its own virtual operation, and that operation's value becomes
// the worker's result. Notify skips the call and gives 0 after a stop.
unsigned int ReportFailure(xmlrpc::call_job& job, unsigned int result) {
  const xmlrpc::request* call = job.call.get();
  switch (job.kind) {
    case JobKind::KeyExchange:
      return job.Notify([&](xmlrpc::call_mt& o) {
        return o.key_exchange_done(static_cast<int>(result), "error");
      });
    case JobKind::KeyDestruct:
      return job.Notify(
          [&](xmlrpc::call_mt& o) { return o.key_destruct_done(static_cast<int>(result)); });
    case JobKind::Call:
      return job.Notify([&](xmlrpc::call_mt& o) { return o.error(result, call); });
    case JobKind::KeepAlive:
      break;
  }
  return job.Notify([&](xmlrpc::call_mt& o) { return o.keepalive_done(static_cast<int>(result)); });
}

void SetError(xmlrpc::call_job& job, unsigned long code) {
  std::lock_guard<std::mutex> g(job.data->lock);
  job.data->error = code;
}

// Takes over the job, so every return frees it. An attempt that cannot connect is repeated until
// retry_count attempts are made; other failures are reported at once. With a count of 3 there are
// at most three attempts and two waits. A count of 0 still makes one attempt, and a keep-alive
// never repeats.
DWORD WorkerMain(LPVOID param) {
  std::unique_ptr<xmlrpc::call_job> job(static_cast<xmlrpc::call_job*>(param));
  const bool retries = job->kind != JobKind::KeepAlive;
  const unsigned int allowed = retries ? job->settings.retry_count() : 1;
  unsigned int result = 0;
  for (unsigned int attempt = 0;; ++attempt) {
    SetError(*job, 0);
    bool retry = false;
    if (attempt > 0) {
      // The wait is the pause between attempts and a stop cuts it short. The flag is tested as
      // well because the event's signal may already have been used up by another wait.
      if (job->link->Stopped() ||
          WaitForSingleObject(job->link->stopEvent, job->settings.retry_wait()) == WAIT_OBJECT_0)
        return kStoppedExit;
    }
    try {
      return RunExchange(*job);
    } catch (const CInternetException& e) {
      if (job->link->Stopped()) return 0;  // the transfer was aborted by a stop: report nothing
      SetError(*job, e.m_dwError);
      // WinInet codes lie above 12000, so ERROR_INTERNET_CANNOT_CONNECT, 12029, is reported as
      // 2029, while get_error gives the full code.
      result = e.m_dwError - 10000;
      retry = e.m_dwError == ERROR_INTERNET_CANNOT_CONNECT;
    } catch (const std::exception& e) {
      if (job->link->Stopped()) return 0;
      ShowUnexpected(e.what());
      // retry stays false here, so an unexpected exception ends the loop after this attempt. It is
      // caught because no exception may leave a thread's entry function.
      result = job->kind == JobKind::Call ? 9200 : 1102;
    } catch (...) {
      if (job->link->Stopped()) return 0;
      ShowUnexpected(nullptr);
      result = job->kind == JobKind::Call ? 9200 : 1102;
    }
    if (!retry || attempt + 1 >= allowed) break;
  }
  return ReportFailure(*job, result);
}

}  // namespace
}  // namespace callwire

namespace xmlrpc {

// The lock is recursive because start_worker calls is_running while holding it. data stays the
// same for the object's life; link is replaced when a worker is left behind.
struct call_state {
  explicit call_state(unsigned short version)
      : data(std::make_shared<callwire::SessionData>(version)),
        link(std::make_shared<callwire::WorkerLink>()) {}
  HANDLE worker = nullptr;
  std::recursive_mutex lock;  // guards worker and link
  std::shared_ptr<callwire::SessionData> data;
  std::shared_ptr<callwire::WorkerLink> link;
};

call_mt::session_info::~session_info() = default;

call_mt::call_mt() : call_mt(0) {}

call_mt::call_mt(unsigned short version) : state_(new call_state(version)) {}

call_mt::~call_mt() {
  // Gives a running worker five seconds to end. After that the worker is detached through its
  // link, so state_ can be deleted: the job holds its own references to data and link.
  stop_worker(5000);
  delete state_;
}

// Owns the job from the start, so a refused one is freed here. is_running also clears away a
// worker that has finished, which makes room for the next.
bool call_mt::start_worker(call_job* job) {
  std::unique_ptr<call_job> owned(job);
  std::lock_guard<std::recursive_mutex> g(state_->lock);
  if (is_running()) return false;
  owned->owner = this;
  owned->data = state_->data;
  owned->link = state_->link;
  // Clears what an earlier stop may have left, since the new worker would otherwise end at its
  // first check.
  state_->link->abort = false;
  ResetEvent(state_->link->stopEvent);
  // The thread starts suspended, so it cannot run before it owns the job and its handle is
  // recorded. If it could not be created, the job is still owned here and is freed.
  HANDLE thread =
      CreateThread(nullptr, 0, callwire::WorkerMain, owned.get(), CREATE_SUSPENDED, nullptr);
  if (!thread) return false;
  owned.release();
  state_->worker = thread;
  ResumeThread(thread);
  return true;
}

// True means that no worker is left, also when there was none; false means that it did not end
// within ms and was detached.
bool call_mt::stop_worker(unsigned long ms) {
  HANDLE worker;
  std::shared_ptr<callwire::WorkerLink> link;
  {
    std::lock_guard<std::recursive_mutex> g(state_->lock);
    if (!state_->worker) return true;
    worker = state_->worker;
    link = state_->link;
    // The flag ends a transfer and is seen by the worker's checks; the event wakes a worker that
    // is waiting between attempts.
    link->abort.store(true, std::memory_order_release);
    SetEvent(link->stopEvent);
  }
  // Waits without the lock, so a virtual operation that asks is_running cannot hang the
  // stop; the worker stays recorded meanwhile, so nothing new can start.
  const bool ended = WaitForSingleObject(worker, ms) == WAIT_OBJECT_0;
  std::lock_guard<std::recursive_mutex> g(state_->lock);
  if (ended) {
    // The link is used again for the next job, so both signals are taken back.
    link->abort = false;
    ResetEvent(link->stopEvent);
  } else {
    // Threads are never killed: this one keeps its job and the link, finds the owner gone
    // and ends at its next check. Waiting for the gate lets a virtual call in progress end.
    {
      std::lock_guard<std::recursive_mutex> gate(link->gate);
      link->ownerGone = true;
    }
    // The old link stays marked as ownerless for good, so later jobs need a fresh one. The old
    // worker keeps the old link alive through its job.
    state_->link = std::make_shared<callwire::WorkerLink>();
  }
  CloseHandle(worker);
  state_->worker = nullptr;
  return ended;
}

bool call_mt::is_running() {
  std::lock_guard<std::recursive_mutex> g(state_->lock);
  if (!state_->worker) return false;
  // A wait of 0 ms only asks whether the thread has ended. If it has, its handle is closed here
  // and a new operation can start.
  if (WaitForSingleObject(state_->worker, 0) == WAIT_TIMEOUT) return true;
  CloseHandle(state_->worker);
  state_->worker = nullptr;
  return false;
}

// Takes its own reference to the link and waits without the lock, so a long wait does not block
// other calls. A true answer uses up the event's signal.
bool call_mt::is_terminating(unsigned long ms) const {
  std::shared_ptr<callwire::WorkerLink> link;
  {
    std::lock_guard<std::recursive_mutex> g(state_->lock);
    link = state_->link;
  }
  return WaitForSingleObject(link->stopEvent, ms) == WAIT_OBJECT_0;
}

namespace {

// A template so that the static type of info picks the SessionCopy constructor: session_info2
// brings its retry settings, session_info gets the defaults.
template <typename Info>
call_job* MakeJob(callwire::JobKind kind, const Info* info) {
  auto* job = new call_job;
  job->kind = kind;
  job->settings = callwire::SessionCopy(*info);
  return job;
}

}  // namespace

// Needs a session that is not yet established. The running test here saves building a job in vain;
// start_worker tests again under the lock, which is the check that decides.
bool call_mt::key_exchange(const session_info* info) {
  if (!info || is_established() || is_running()) return false;
  return start_worker(MakeJob(callwire::JobKind::KeyExchange, info));
}
bool call_mt::key_exchange(const session_info2* info) {
  if (!info || is_established() || is_running()) return false;
  return start_worker(MakeJob(callwire::JobKind::KeyExchange, info));
}
// The opposite condition to key_exchange: there must be an established session to end.
bool call_mt::key_destruct(const session_info* info) {
  if (!info || !is_established() || is_running()) return false;
  return start_worker(MakeJob(callwire::JobKind::KeyDestruct, info));
}
bool call_mt::key_destruct(const session_info2* info) {
  if (!info || !is_established() || is_running()) return false;
  return start_worker(MakeJob(callwire::JobKind::KeyDestruct, info));
}
bool call_mt::send(const request& call, const session_info* info) {
  if (!info || is_running()) return false;
  call_job* job = MakeJob(callwire::JobKind::Call, info);
  // The worker gets its own copy, so the caller may change or free the request as soon as send
  // returns.
  job->call = std::make_unique<request>(call);
  return start_worker(job);
}
bool call_mt::send(const request& call, const session_info2* info) {
  if (!info || is_running()) return false;
  call_job* job = MakeJob(callwire::JobKind::Call, info);
  job->call = std::make_unique<request>(call);
  return start_worker(job);
}
bool call_mt::keep_alive(const session_info* info) {
  if (!info || is_running()) return false;
  return start_worker(MakeJob(callwire::JobKind::KeepAlive, info));
}
bool call_mt::keep_alive(const session_info2* info) {
  if (!info || is_running()) return false;
  return start_worker(MakeJob(callwire::JobKind::KeepAlive, info));
}

bool call_mt::key_exchange(const char*, unsigned short, const char*) { return false; }
bool call_mt::key_destruct(const char*, unsigned short, const char*) { return false; }
bool call_mt::send(const request&, unsigned long, unsigned long) { return false; }
bool call_mt::send(const char*, const request*, unsigned long, unsigned long) { return false; }

bool call_mt::is_established() const { return state_->data->Established(); }

// The pointer stays valid until the key is replaced or key_destruct_done drops it; the lock covers
// only the reading of the pointer.
const unsigned int* call_mt::get_crypto_key() const {
  std::lock_guard<std::mutex> g(state_->data->lock);
  return state_->data->key.get();
}

// length is in bytes although the key is passed as words.
void call_mt::set_crypto_key(const char*, unsigned int* key, unsigned int length) {
  state_->data->SetKey(key, length);
}

const char* call_mt::get_user_agent() const {
  std::lock_guard<std::mutex> g(state_->data->lock);
  return state_->data->userAgent.get();
}

// The copy is made before the lock is taken, and null removes the user agent. A pointer got
// earlier from get_user_agent is invalid afterwards.
void call_mt::set_user_agent(const char* text) {
  std::unique_ptr<char[]> copy;
  if (text) {
    const std::size_t n = std::strlen(text);
    copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), text, n + 1);
  }
  std::lock_guard<std::mutex> g(state_->data->lock);
  state_->data->userAgent = std::move(copy);
}

void call_mt::set_user_agent(const char* application, unsigned int major, unsigned int minor) {
  // A long application name is cut by snprintf so that the text fits, closing NUL included.
  char text[1024];
  // The low byte is the major version: 0x0301 is 1.3 and takes the short form, 0x0201 is 1.2 and
  // takes the "compatible" form, which names both 1.2 and 1.3.
  const unsigned int vmajor = state_->data->version & 0xFF, vminor = state_->data->version >> 8;
  const char* app = application ? application : "";
  // The service may look at the "Win32" platform word: it stays as the service knows it.
  if (vmajor == 1 && vminor == 3)
    std::snprintf(text, sizeof text, "VemoPS/%u.%u (%s/%u.%u; Win32)", 1u, 3u, app, major, minor);
  else
    std::snprintf(text, sizeof text, "VemoPS/%u.%u (compatible; VemoPS/%u.%u; %s/%u.%u; Win32)",
                  vmajor, vminor, 1u, 3u, app, major, minor);
  set_user_agent(text);
}

unsigned long call_mt::get_error() const {
  std::lock_guard<std::mutex> g(state_->data->lock);
  return state_->data->error;
}

void call_mt::set_error(unsigned long code) {
  std::lock_guard<std::mutex> g(state_->data->lock);
  state_->data->error = code;
}

const char* call_mt::host() { return "127.0.0.1"; }
unsigned short call_mt::port() { return 0; }
const char* call_mt::path() { return ""; }
unsigned int call_mt::receive(response&, const request*) { return 0; }
// By default the code passes through unchanged and becomes the worker's result.
unsigned int call_mt::error(unsigned int code, const request*) { return code; }
void call_mt::complete() {}

// Only status 200 establishes the session. ReportFailure calls this too, with values such as 2029
// or 1102, which leave the flag alone. An override that does not call this version has the same
// effect.
unsigned int call_mt::key_exchange_done(int status, const char*) {
  if (status == 200) {
    std::lock_guard<std::mutex> g(state_->data->lock);
    state_->data->established = true;
  }
  return 0;
}

// The status is ignored: even when the exchange failed, the flag and the key are dropped on this
// side, so a new key exchange can start.
unsigned int call_mt::key_destruct_done(int) {
  std::lock_guard<std::mutex> g(state_->data->lock);
  state_->data->established = false;
  state_->data->key.reset();
  state_->data->keyLength = 0;
  return 0;
}

unsigned int call_mt::keepalive_done(int) { return 0; }

}  // namespace xmlrpc
