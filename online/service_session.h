// The service session over the call object: host resolution with failover between the
// service's servers, redirects, the three login steps, method calls, keep-alive scheduling and
// the update-script runner.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "online/network_settings.h"
#include "online/service_call.h"
#include "online/service_methods.h"
#include "online/service_replies.h"
#include "platform/base/win32.h"

class UpdateScriptRunner;

// The service's two servers, tried in this order.
inline constexpr const char* kFirstServiceHost = "ps1.orvantide3.example";
inline constexpr const char* kSecondServiceHost = "ps2.orvantide3.example";

// A Location the key exchange's redirect names: "http://" (any case), a host, an optional port.
struct RedirectLocation {
  std::string host;
  unsigned short port = 80;
};
// False, with nothing read past the text, unless it starts with "http://", names a host (letters,
// digits, '.', '-', '_') and gives a port only as 1..65535 in decimal.
bool ParseRedirectLocation(const char* text, RedirectLocation& out);

struct ResolveTicket;

class ServiceSession : public ServiceCall, public ServiceReplyParser {
 public:
  ServiceSession();
  ~ServiceSession() override;

  // ---- resolution and failover -------------------------------------------------------------
  // Resolves the current host on a thread of its own and reports through PostResolveResult;
  // 0 while any resolution of the process runs.
  int ResolveHost();
  // Drops a redirect, then moves to the next server: 1 when there is one, else 0 and back to
  // the first.
  int AdvanceHost();
  // The redirect host when one is set, else the server at the host index.
  std::string GetCurrentHostName();
  // True while a lookup started by any client has not reported yet.
  static bool IsResolving();

  // ---- login steps and calls (main thread): 1 when sent, 0 when refused -------------------
  virtual int Negotiate();
  virtual int Authenticate(const char* memberId, const char* password);
  virtual int Login(const char* accountId, const std::vector<std::int32_t>& wn);
  virtual int CallMethod(int kind, const std::uint8_t* data, std::uint32_t length);
  virtual int StartUpdateScript(HWND window, UINT message, const char* script);
  virtual void DeleteUpdateRunner();
  virtual void CancelUpdateScript();
  virtual void TickKeepAlive();
  bool IsLoggedOut();

  // ---- handlers (worker and resolver threads) and connection settings ---------------------
  void LoadSettings() override;
  unsigned int OnKeyExchangeDone(int status, const char* text) override;
  unsigned int OnKeyDestructDone(int status) override;
  unsigned int OnReceive(const ole_variant& value, int status, bool valid) override;
  unsigned int OnCallError(unsigned int code) override;  // ResetCall
  unsigned int OnKeepAliveDone(int status) override;     // EndKeepAliveCall
  std::string GetHost(CallPhase phase) override;
  unsigned short GetPort(CallPhase phase) override;
  int GetProxyMode() override;
  const char* GetProxyServer() override;
  const char* GetProxyUser() override;
  const char* GetProxyPassword() override;
  unsigned int ReadClientVersion() override;  // registry form

  virtual void PostCallFinished(int state, bool valid);  // clears the call
  virtual bool IsMethodState(int state, int kind);
  virtual const char* MethodNameForKind(int kind) = 0;
  virtual int StateForKind(int kind);
  virtual std::int32_t GetTitleCode() = 0;
  virtual void PostKeyExchangeResult(int) {}
  virtual void OnRedirect(const char* text);
  virtual void PostServiceText(const char*) {}
  virtual void PostHttpError(int status);  // ResetCall
  virtual void PostResolveResult(int) {}
  virtual ProxySettings* GetSettings() { return nullptr; }
  virtual const char* GetCompanyName();
  virtual const char* GetProductName();
  virtual const char* GetVersionSection() { return "PL"; }
  virtual const char* GetVersionKey() { return "0"; }
  virtual void ListProductEntries(std::vector<ProductEntry>& out, bool all);
  virtual const char* const* GetHostList(int* count) = 0;
  virtual int GetHostCount() = 0;

  // The generic record reply for every method.
  int ParseMethodReply(int state, int kind, const ole_variant& value) override;

  // Stores the Location's host and port as the redirect; false (nothing stored) when the text
  // is not one ParseRedirectLocation takes.
  bool ApplyRedirectLocation(const char* text);
  void ResetCall();
  void EndKeepAliveCall();

  std::string GetResolvedHost() const;
  std::string GetRedirectHost() const;
  unsigned short GetRedirectPort() const;
  int GetHostIndex() const { return hostIndex_; }

 protected:
  // The base makes no reply objects.
  int MakeFaultReply(const FaultReply&) override { return 1; }
  int MakeNegotiationReply(const NegotiationReply&) override { return 1; }
  int MakeAuthenticationReply(const AuthenticationReply&) override { return 1; }
  int MakeLoginReply(const LoginReply&) override { return 1; }
  int MakeMethodReply(const MethodReply&) override { return 1; }
  int MakeSummaryReply(const SummaryReply&) override { return 1; }

  // Ends every callback into this object: the worker is stopped and a lookup still running
  // reports nowhere. The most derived destructor calls it first.
  void StopCallbacks();

  void SetResolvedHost(std::string host);
  void SetLoggedOut(bool value);

  int hostIndex_ = 0;  // main thread only

 private:
  static unsigned int OnHostResolved(int error, int count, char** addresses);
  // With the call state taken: keeps the call's data and sends it; a call that cannot be sent
  // gives its state back and drops its data.
  int BeginCall(const char* method, int kind, ole_variant parameter);

  std::string resolvedHost_;
  std::string redirectHost_;
  unsigned short redirectPort_ = 0;
  bool loggedOut_ = true;
  std::unique_ptr<UpdateScriptRunner> updateRunner_;
  std::shared_ptr<ResolveTicket> ticket_;  // this client's latest lookup
};
