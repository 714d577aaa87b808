// The game's call object over the RPC library: the library's callbacks become the client's own
// handlers, and every library operation gets its connection settings from the client.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/callwire/call_mt.h"
#include "libs/typeshift/ole_variant.h"
#include "online/service_methods.h"

// The library's protocol version the game speaks: 1.3 (major in the low byte).
inline constexpr unsigned short kServiceProtocolVersion = 769;

// The settings of one library operation, filled by the client for each.
class ServiceSessionInfo : public xmlrpc::call_mt::session_info2 {
 public:
  struct Option {
    unsigned int code;
    unsigned int value;
  };

  // Null texts are taken as empty.
  void Set(std::string host, unsigned short port, const char* path, unsigned int accessType,
           const char* proxyServer, const char* proxyUser, const char* proxyPassword,
           std::vector<Option> options, unsigned int retryCount, unsigned int retryWait);

  const char* host() const override { return host_.c_str(); }
  unsigned short port() const override { return port_; }
  const char* path() const override { return path_.c_str(); }
  unsigned int access_type() const override { return accessType_; }
  const char* proxy_server() const override { return proxyServer_.c_str(); }
  const char* user_name() const override { return proxyUser_.c_str(); }
  const char* password() const override { return proxyPassword_.c_str(); }
  unsigned int option_count() const override { return static_cast<unsigned int>(options_.size()); }
  void get_options(unsigned int* codes, unsigned int* values) const override;
  int compress() const override { return 1; }
  unsigned int retry_count() const override { return retryCount_; }
  unsigned int retry_wait() const override { return retryWait_; }

 private:
  std::string host_;
  unsigned short port_ = 0;
  std::string path_;
  unsigned int accessType_ = 0;
  std::string proxyServer_;
  std::string proxyUser_;
  std::string proxyPassword_;
  std::vector<Option> options_;
  unsigned int retryCount_ = 1;
  unsigned int retryWait_ = 0;
};

// The four requests of a session, each with its own host, port and path.
enum class CallPhase { KeyExchange, Call, KeyDestruct, KeepAlive };

class ServiceCall : public xmlrpc::call_mt {
 public:
  ServiceCall();
  ~ServiceCall() override;

  // Library callbacks, on its worker thread.
  unsigned int receive(xmlrpc::response& reply, const xmlrpc::request* call) override;
  unsigned int error(unsigned int code, const xmlrpc::request* call) override;
  unsigned int key_exchange_done(int status, const char* text) override;
  unsigned int key_destruct_done(int status) override;
  unsigned int keepalive_done(int status) override;

  // Each starts its library operation and returns the library's answer (1 started, 0 not).
  int KeyExchange();
  // Sends the prepared method name and parameters; 0 without a session key.
  int SendCall();
  // 1 without sending when there is no session key.
  int KeepAlive();
  int KeyDestruct();

  // ---- the client's own operations ---------------------------------------------------------
  virtual int SendPreparedCall() { return SendCall(); }
  virtual void LoadSettings() = 0;
  virtual unsigned int OnKeyExchangeDone(int status, const char* text) = 0;
  virtual unsigned int OnKeyDestructDone(int status) = 0;
  virtual unsigned int OnReceive(const ole_variant& value, int status, bool valid) = 0;
  virtual unsigned int OnCallError(unsigned int code) = 0;
  virtual unsigned int OnKeepAliveDone(int status) = 0;
  virtual std::string GetHost(CallPhase phase) = 0;
  virtual unsigned short GetPort(CallPhase phase) = 0;
  virtual const char* GetPath(CallPhase phase);
  virtual int GetProxyMode() = 0;
  virtual const char* GetProxyServer() = 0;
  virtual const char* GetProxyUser() = 0;
  virtual const char* GetProxyPassword() = 0;
  virtual const char* GetProductToken() = 0;
  virtual unsigned int GetMajorVersion() { return 1; }
  virtual unsigned int ReadClientVersion() = 0;
  virtual unsigned int GetRetryCount() { return 2; }
  virtual unsigned int GetRetryWait() { return 5000; }
  virtual DWORD GetKeepAlivePeriod() { return 600000; }
  virtual DWORD GetKeepAliveIdleTime() { return 30000; }

  // ---- state -------------------------------------------------------------------------------
  int GetCallState() const { return callState_.load(); }
  int GetRequestKind() const { return requestKind_.load(); }
  std::uint8_t GetLastResult() const { return lastResult_; }
  DWORD GetLastStarted() const { return lastStarted_.load(); }
  DWORD GetLastIdleMark() const { return lastIdleMark_.load(); }
  // What the next (or the running) call holds; the tests look for what must not stay.
  std::size_t ParameterCount() const;
  std::string RequestText() const;

 protected:
  // Starts a call: the method name and its one parameter, kept until the call ends.
  void PrepareCall(const char* method, ole_variant parameter);
  // Overwrites and drops the parameters, the request text and the method name.
  void ClearCallData();
  // Stops the library's worker before the handlers' members go; every destructor of the chain
  // that owns handler data calls it first.
  void StopCallbacks();

  // Written by the main thread before a call starts and by the worker when it ends.
  std::atomic<int> callState_{0};
  std::atomic<int> requestKind_{0};
  std::atomic<DWORD> lastStarted_{0};
  std::atomic<DWORD> lastIdleMark_{0};
  std::uint8_t lastResult_ = 0;  // main thread only

  // Guards everything the worker and resolver threads write: the call's data here, and the
  // session's hosts, port, logged-out flag and pending reply.
  mutable std::recursive_mutex lock_;

 private:
  void FillInfo(ServiceSessionInfo& info, CallPhase phase, unsigned int retryCount,
                unsigned int retryWait, std::vector<ServiceSessionInfo::Option> options);
  int Started(bool started, bool timed);

  std::vector<ole_variant> parameters_;
  xmlrpc::request request_;
  const char* methodName_ = nullptr;
};
