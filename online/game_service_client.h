// The service client bound to the game: its window receives every result as a message, the
// method table and reply objects are the game's, the settings come from network.cfg and the
// version from PL.dat.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "online/network_settings.h"
#include "online/service_session.h"
#include "platform/base/win32.h"

// Messages to the game window.
inline constexpr UINT kMsgHostResolved = 0xB001;  // wParam: 0 or the resolver's error
inline constexpr UINT kMsgKeyExchanged = 0xB002;  // wParam: HTTP status or failure code
inline constexpr UINT kMsgServiceText = 0xB004;   // wParam: char* text (ReleaseServiceText)
inline constexpr UINT kMsgCallFinished = 0xB005;  // wParam: state | valid << 16; lParam: reply
inline constexpr UINT kMsgHttpError = 0xB006;     // wParam: status or code in 100..505
inline constexpr UINT kMsgCallFailed = 0xB007;    // wParam: any other code
inline constexpr UINT kMsgUpdateScript = 0xB008;  // wParam: kind; lParam: value

// A redirect whose Location cannot be taken is reported as a failed key exchange.
inline constexpr int kKeyExchangeBadReply = 1004;

// The text of kMsgServiceText belongs to the receiver, which releases it with this.
void ReleaseServiceText(char* text);

class GameServiceClient : public ServiceSession {
 public:
  GameServiceClient();
  ~GameServiceClient() override;

  // Binds the client to the window and sets the library's user agent.
  void Start(HWND window);
  // Closes the session (key destruct) and waits for it, at most about ten seconds, handling
  // the window's messages meanwhile; 0 at once without a session key. True when logged out.
  virtual int Logout();

  int SendPreparedCall() override;
  unsigned int OnCallError(unsigned int code) override;
  unsigned int OnKeepAliveDone(int status) override;
  const char* GetProductToken() override { return "tz3"; }
  unsigned int ReadClientVersion() override;  // from the version file
  void PostCallFinished(int state, bool valid) override;
  bool IsMethodState(int state, int kind) override;
  const char* MethodNameForKind(int kind) override;
  int StateForKind(int kind) override;
  std::int32_t GetTitleCode() override { return kTitleCode; }
  int ParseMethodReply(int state, int kind, const ole_variant& value) override;
  void PostKeyExchangeResult(int status) override;
  void OnRedirect(const char* text) override;
  void PostServiceText(const char* text) override;
  void PostHttpError(int status) override;
  void PostResolveResult(int code) override;
  ProxySettings* GetSettings() override { return &settings_; }
  void ListProductEntries(std::vector<ProductEntry>& out, bool all) override;
  const char* const* GetHostList(int* count) override;
  int GetHostCount() override { return 2; }

  HWND GetWindow() const { return window_.load(); }

 protected:
  int MakeFaultReply(const FaultReply& form) override;
  int MakeNegotiationReply(const NegotiationReply& form) override;
  int MakeAuthenticationReply(const AuthenticationReply& form) override;
  int MakeLoginReply(const LoginReply& form) override;
  int MakeMethodReply(const MethodReply& form) override;
  int MakeSummaryReply(const SummaryReply& form) override;

 private:
  void ApplyUserAgent();
  // False when the message could not be posted; what it would have carried is then released.
  bool Post(UINT message, WPARAM wParam, LPARAM lParam);
  // Posts 0xB006 for a status or code in 100..505, else 0xB007.
  void PostFailure(unsigned int code);
  // Handles one pending window message, then sleeps 100 ms.
  static void WaitRound();

  std::atomic<HWND> window_{nullptr};
  NetworkCfgSettings settings_;
};
