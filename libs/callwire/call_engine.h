// Inside the call engine: what a worker shares with its call object, the job it owns, and
// the four exchanges it runs. Not part of the library's interface.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/callwire/call_mt.h"
#include "platform/base/sync.h"

namespace callwire {

// Reply bodies and inflated payloads beyond this are refused rather than held in memory.
inline constexpr std::size_t kMaxReplyBytes = 16u << 20;
inline constexpr unsigned int kSessionKeyBytes = 4168;

// The session fields that both the caller's thread and the worker read and write. Held by
// the call object and by every job, so a worker left behind by a stop never uses freed data.
struct SessionData {
  explicit SessionData(unsigned short v) : version(v) {}
  const unsigned short version;
  mutable std::mutex lock;
  bool established = false;
  std::unique_ptr<unsigned int[]> key;
  unsigned int keyLength = 0;
  std::unique_ptr<char[]> userAgent;
  unsigned long error = 0;

  bool BelowVersion12() const {
    const unsigned major = version & 0xFF, minor = version >> 8;
    return major == 0 || (major == 1 && minor < 2);
  }
  void SetKey(const unsigned int* newKey, unsigned int length);
  // A copy of the stored key, or empty.
  std::vector<unsigned char> KeyCopy() const;
  bool Established() const;
  std::string UserAgent(bool* present) const;
};

// The link between a call object and its worker: the stop request, and the gate under which
// the worker calls into the object. When a stop gives up waiting, `ownerGone` is set under
// the gate and the worker never touches the object again.
// Made and ended only inside the library, whose platform objects are its own.
struct WorkerLink {
  WorkerLink();
  ~WorkerLink();
  WorkerLink(const WorkerLink&) = delete;
  WorkerLink& operator=(const WorkerLink&) = delete;

  std::recursive_mutex gate;
  bool ownerGone = false;
  std::atomic<bool> abort{false};  // also the HTTP transfer's abort flag
  HANDLE stopEvent;

  bool Stopped() const { return abort.load(std::memory_order_acquire); }
};

// Every setting of one job, copied when the operation starts.
class SessionCopy final : public xmlrpc::call_mt::session_info2 {
 public:
  SessionCopy() = default;
  explicit SessionCopy(const xmlrpc::call_mt::session_info& info);
  SessionCopy(const xmlrpc::call_mt::session_info2& info);

  const char* host() const override { return host_.c_str(); }
  unsigned short port() const override { return port_; }
  const char* path() const override { return path_.c_str(); }
  unsigned int access_type() const override { return accessType_; }
  const char* proxy_server() const override { return proxy_.c_str(); }
  const char* user_name() const override { return user_.c_str(); }
  const char* password() const override { return password_.c_str(); }
  unsigned int option_count() const override { return static_cast<unsigned int>(options_.size()); }
  void get_options(unsigned int* ids, unsigned int* values) const override;
  int compress() const override { return compress_; }
  unsigned int retry_count() const override { return retryCount_; }
  unsigned int retry_wait() const override { return retryWait_; }

 private:
  std::string host_, path_, proxy_, user_, password_;
  unsigned short port_ = 0;
  unsigned int accessType_ = 0;
  int compress_ = 0;
  unsigned int retryCount_ = 1;
  unsigned int retryWait_ = 1000;
  std::vector<std::pair<unsigned int, unsigned int>> options_;
};

enum class JobKind { KeyExchange, KeyDestruct, Call, KeepAlive };

}  // namespace callwire

namespace xmlrpc {

// The record a worker owns and frees when it ends.
struct call_job {
  call_mt* owner = nullptr;
  callwire::JobKind kind = callwire::JobKind::KeepAlive;
  callwire::SessionCopy settings;
  std::unique_ptr<request> call;  // a call's own copy of the request
  std::shared_ptr<callwire::SessionData> data;
  std::shared_ptr<callwire::WorkerLink> link;

  // Runs f(owner) under the gate unless a stop was asked or the owner has let go; 0 then.
  template <typename F>
  unsigned int Notify(F f) {
    std::lock_guard<std::recursive_mutex> gate(link->gate);
    if (link->ownerGone || link->Stopped()) return 0;
    return f(*owner);
  }
};

}  // namespace xmlrpc

namespace callwire {

// One HTTP exchange each; the value is that of the virtual operation called, or 0 when a
// stop ended it. Failures of the HTTP layer leave by CInternetException.
unsigned int RunKeyExchange(xmlrpc::call_job& job);
unsigned int RunKeyDestruct(xmlrpc::call_job& job);
unsigned int RunKeepAlive(xmlrpc::call_job& job);
unsigned int RunCall(xmlrpc::call_job& job);

// zlib format, default level. False on any failure.
bool DeflatePayload(const std::string& text, std::string& out);
// False on a malformed stream or when the output would pass `limit` bytes.
bool InflatePayload(const unsigned char* data, std::size_t n, std::string& out, std::size_t limit);

}  // namespace callwire
