/*
 * Drives the RPC library for one session: exchange a key, send calls, keep the session alive, and
 * drop the key. A call is prepared with PrepareCall, sent with SendCall and wiped with
 * ClearCallData, all under the recursive lock_. Each operation fills a ServiceSessionInfo from the
 * client's virtual getters just before it starts. Results come back through the library callbacks,
 * which pass them on to the client's On... handlers.
 */
#include "online/service_call.h"

#include <cstring>

#include "platform/base/clock.h"
#include "platform/wininet/wininet.h"

namespace {

// WinINet counts this timeout in milliseconds, so 30 seconds.
constexpr ServiceSessionInfo::Option kReceiveTimeout{INTERNET_OPTION_RECEIVE_TIMEOUT, 30000};

}  // namespace

void ServiceSessionInfo::Set(std::string host, unsigned short port, const char* path,
                             unsigned int accessType, const char* proxyServer,
                             const char* proxyUser, const char* proxyPassword,
                             std::vector<Option> options, unsigned int retryCount,
                             unsigned int retryWait) {
  // The texts are kept as copies, so the pointers handed out by the getters do not depend on the
  // client's buffers.
  host_ = std::move(host);
  port_ = port;
  path_ = path ? path : "";
  accessType_ = accessType;
  proxyServer_ = proxyServer ? proxyServer : "";
  proxyUser_ = proxyUser ? proxyUser : "";
  proxyPassword_ = proxyPassword ? proxyPassword : "";
  options_ = std::move(options);
  retryCount_ = retryCount;
  retryWait_ = retryWait;
}

void ServiceSessionInfo::get_options(unsigned int* codes, unsigned int* values) const {
  // Both arrays need room for option_count() entries; codes[i] belongs to values[i].
  for (std::size_t i = 0; i < options_.size(); ++i) {
    codes[i] = options_[i].code;
    values[i] = options_[i].value;
  }
}

ServiceCall::ServiceCall() : xmlrpc::call_mt(kServiceProtocolVersion) {
  xmlrpc::call_mt::initialize(nullptr, 0);  // once per process; later calls change nothing
}

ServiceCall::~ServiceCall() {
  // The worker has to stop before the call data is wiped, as it may still be using it.
  StopCallbacks();
  ClearCallData();
}

void ServiceCall::StopCallbacks() { stop_worker(5000); }

unsigned int ServiceCall::receive(xmlrpc::response& reply, const xmlrpc::request*) {
  const ole_variant value(reply.get());
  // A reply that tests false is passed on as well, so the handler has to look at valid before
  // using the value.
  return OnReceive(value, reply.get_http_status(), static_cast<bool>(reply));
}

unsigned int ServiceCall::error(unsigned int code, const xmlrpc::request*) {
  return OnCallError(code);
}

unsigned int ServiceCall::key_exchange_done(int status, const char* text) {
  // The library's own step comes first. When it returns nonzero, that code goes back and the
  // client's handler is not called.
  if (unsigned int r = call_mt::key_exchange_done(status, text)) return r;
  return OnKeyExchangeDone(status, text);
}

unsigned int ServiceCall::key_destruct_done(int status) {
  if (unsigned int r = call_mt::key_destruct_done(status)) return r;
  return OnKeyDestructDone(status);
}

unsigned int ServiceCall::keepalive_done(int status) {
  if (unsigned int r = call_mt::keepalive_done(status)) return r;
  return OnKeepAliveDone(status);
}

const char* ServiceCall::GetPath(CallPhase phase) {
  switch (phase) {
    case CallPhase::KeyExchange:
      return "ps-register";
    case CallPhase::Call:
      return "ps-rpc";
    case CallPhase::KeyDestruct:
      return "ps-unregister";
    case CallPhase::KeepAlive:
      // Leaves the switch for the shared return below, which also gives values outside the enum a
      // path.
      break;
  }
  return "ps-keepalive";
}

void ServiceCall::FillInfo(ServiceSessionInfo& info, CallPhase phase, unsigned int retryCount,
                           unsigned int retryWait,
                           std::vector<ServiceSessionInfo::Option> options) {
  // Settings are loaded before the getters are asked. The getters run in no fixed order as
  // arguments of one call, so none may rely on another having run.
  LoadSettings();
  info.Set(GetHost(phase), GetPort(phase), GetPath(phase),
           static_cast<unsigned int>(GetProxyMode()), GetProxyServer(), GetProxyUser(),
           GetProxyPassword(), std::move(options), retryCount, retryWait);
}

int ServiceCall::Started(bool started, bool timed) {
  // A failed start leaves the earlier time in place, and so does an untimed operation such as
  // KeyDestruct.
  if (started && timed) lastStarted_ = GetTickCount();
  lastResult_ = started ? 1 : 0;
  return lastResult_;
}

int ServiceCall::KeyExchange() {
  ServiceSessionInfo info;
  FillInfo(info, CallPhase::KeyExchange, GetRetryCount(), GetRetryWait(), {kReceiveTimeout});
  return Started(key_exchange(&info), true);
}

int ServiceCall::SendCall() {
  ServiceSessionInfo info;
  // Held until the send returns, so the prepared data cannot change while the request is built.
  // The lock is recursive, so a getter called by FillInfo may take it again.
  std::lock_guard<std::recursive_mutex> g(lock_);
  request_.init(methodName_);
  request_.add_param(parameters_.data(), static_cast<unsigned int>(parameters_.size()));
  if (!get_crypto_key()) return Started(false, true);
  FillInfo(info, CallPhase::Call, GetRetryCount(), GetRetryWait(), {kReceiveTimeout});
  return Started(send(request_, &info), true);
}

int ServiceCall::KeepAlive() {
  // Having no session to keep alive counts as success, and lastResult_ keeps its earlier value.
  if (!get_crypto_key()) return 1;
  ServiceSessionInfo info;
  // Uses a retry count of 1 and no wait, in place of the 2 and 5000 that calls get by default.
  FillInfo(info, CallPhase::KeepAlive, 1, 0, {kReceiveTimeout});
  return Started(keep_alive(&info), true);
}

int ServiceCall::KeyDestruct() {
  if (!get_crypto_key()) return 1;
  ServiceSessionInfo info;
  FillInfo(info, CallPhase::KeyDestruct, 1, 0, {});
  return Started(key_destruct(&info), false);
}

void ServiceCall::PrepareCall(const char* method, ole_variant parameter) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  ClearCallData();
  // Only the pointer is kept, so the name must outlive the call; the literals from
  // MethodNameForKind do.
  methodName_ = method;
  parameters_.push_back(std::move(parameter));
}

void ServiceCall::ClearCallData() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Overwriting comes before clear(), which would otherwise free the memory with its contents
  // still in it.
  for (ole_variant& p : parameters_) WipeVariant(*static_cast<VARIANT*>(p));
  parameters_.clear();
  request_.clear();
  methodName_ = nullptr;
}

std::size_t ServiceCall::ParameterCount() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return parameters_.size();
}

std::string ServiceCall::RequestText() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const char* text = request_.get_request();
  return text ? text : "";
}
