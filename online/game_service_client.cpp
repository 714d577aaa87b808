/*
 * Runs calls to the online service and reports their outcomes to a window as posted messages.
 * Start sets the window and user agent, the sending methods wait in bounded rounds for a running
 * call to end, and the Post methods turn results into message parameters. Text and reply objects
 * travel as raw pointers that belong to the receiver once posting succeeds. The pending reply is
 * guarded by lock_.
 */
#include "online/game_service_client.h"

#include <cstring>

#include "online/network_settings.h"
#include "online/version_file.h"
#include "platform/base/clock.h"
#include "platform/base/messages.h"

// Matches the new char[] in PostServiceText; whoever receives kMsgServiceText must release its
// text through this.
void ReleaseServiceText(char* text) { delete[] text; }

GameServiceClient::GameServiceClient() = default;

// Callbacks are stopped while the members they may use still exist.
GameServiceClient::~GameServiceClient() { StopCallbacks(); }

void GameServiceClient::Start(HWND window) {
  window_ = window;
  ApplyUserAgent();
  hostIndex_ = 0;
}

void GameServiceClient::ApplyUserAgent() {
  set_user_agent(GetProductToken(), GetMajorVersion(), ReadClientVersion());
}

unsigned int GameServiceClient::ReadClientVersion() {
  // The leading :: picks the free function; without it the method would call itself.
  return static_cast<unsigned int>(::ReadClientVersion());
}

void GameServiceClient::ListProductEntries(std::vector<ProductEntry>& out, bool) {
  out.push_back({GetTitleCode(), 0, static_cast<std::int32_t>(ReadClientVersion())});
}

// A host in the settings replaces both built-in ones. The list has no null at its end, so count (1
// or 2) is its only bound; count itself may be null.
const char* const* GameServiceClient::GetHostList(int* count) {
  static const char* const kHosts[] = {kFirstServiceHost, kSecondServiceHost};
  static const char* const kStandIn[] = {ServiceAddressSetting().host.c_str()};
  if (!ServiceAddressSetting().host.empty()) {
    if (count) *count = 1;
    return kStandIn;
  }
  if (count) *count = 2;
  return kHosts;
}

const char* GameServiceClient::MethodNameForKind(int kind) { return ::MethodNameForKind(kind); }

int GameServiceClient::StateForKind(int kind) { return ::StateForKind(kind); }

bool GameServiceClient::IsMethodState(int state, int kind) { return state >= StateForKind(kind); }

int GameServiceClient::ParseMethodReply(int state, int kind, const ole_variant& value) {
  return ServiceReplyParser::ParseMethodReply(state, kind, value);
}

// ---- sending -------------------------------------------------------------------------------

int GameServiceClient::SendPreparedCall() {
  if (get_error() == 0) {
    // Waits at most about a second (10 rounds of 100 ms) without handling messages, then tries to
    // send even if the earlier call is still running.
    for (int round = 0; round < 10 && is_running(); ++round) Sleep(100);
    if (SendCall()) return 1;
  }
  // Reached both after an earlier error and after a failed send, so a call that was not sent does
  // not linger.
  ResetCall();
  return 0;
}

// Needs a crypto key, else returns 0 at once. Each of the two waits lasts 50 rounds, about five
// seconds plus message handling; running out of the first does not stop the logout, and 1 is
// returned only when IsLoggedOut confirms it.
int GameServiceClient::Logout() {
  if (!get_crypto_key()) return 0;
  for (int round = 0; round < 50 && is_running(); ++round) WaitRound();
  if (!KeyDestruct()) return 0;
  for (int round = 0; round < 50 && !IsLoggedOut(); ++round) WaitRound();
  return IsLoggedOut() ? 1 : 0;
}

// Handles at most one message of the calling thread per round, so window procedures can run in the
// middle of Logout.
void GameServiceClient::WaitRound() {
  MSG msg;
  if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  Sleep(100);
}

// ---- results to the window -----------------------------------------------------------------

bool GameServiceClient::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  // True means only that the message was queued, not handled; callers passing a pointer use it to
  // decide who frees it.
  return PostMessage(window_.load(), message, wParam, lParam) != FALSE;
}

// Codes 100 to 505 count as HTTP statuses: 404 goes out as kMsgHttpError, 600 as kMsgCallFailed. A
// negative status cast to unsigned becomes huge and also lands in kMsgCallFailed.
void GameServiceClient::PostFailure(unsigned int code) {
  Post(code >= 100 && code <= 505 ? kMsgHttpError : kMsgCallFailed, code, 0);
}

void GameServiceClient::PostResolveResult(int code) {
  Post(kMsgHostResolved, static_cast<WPARAM>(code), 0);
}

void GameServiceClient::PostKeyExchangeResult(int status) {
  Post(kMsgKeyExchanged, static_cast<WPARAM>(status), 0);
}

void GameServiceClient::OnRedirect(const char* text) {
  PostKeyExchangeResult(ApplyRedirectLocation(text) ? 302 : kKeyExchangeBadReply);
}

// The message is handled later, when the caller's buffer may be gone, so a copy with its
// terminator is sent; if posting fails it is freed here. The text must not be null.
void GameServiceClient::PostServiceText(const char* text) {
  const std::size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  if (!Post(kMsgServiceText, reinterpret_cast<WPARAM>(copy), 0)) ReleaseServiceText(copy);
}

void GameServiceClient::PostCallFinished(int state, bool valid) {
  ServiceReply* reply;
  {
    // The lock covers only taking the reply, and is released before posting.
    std::lock_guard<std::recursive_mutex> g(lock_);
    reply = TakePendingReply();
  }
  // The low 16 bits carry the state and bit 16 the validity: state 5 with a valid reply gives
  // 0x10005.
  const WPARAM w = static_cast<WPARAM>(state & 0xFFFF) | (valid ? WPARAM{1} << 16 : 0);
  if (!Post(kMsgCallFinished, w, reinterpret_cast<LPARAM>(reply))) delete reply;
}

void GameServiceClient::PostHttpError(int status) {
  ResetCall();
  Post(kMsgHttpError, static_cast<WPARAM>(status), 0);
}

unsigned int GameServiceClient::OnCallError(unsigned int code) {
  ResetCall();
  PostFailure(code);
  return 0;
}

// Statuses 200 to 206 succeed and post nothing. On failure the call data is cleared before
// EndKeepAliveCall, and the window is told last.
unsigned int GameServiceClient::OnKeepAliveDone(int status) {
  const bool failed = status < 200 || status > 206;
  if (failed) {
    lastIdleMark_ = GetTickCount();  // before the state frees the next tick
    ClearCallData();
  }
  EndKeepAliveCall();
  if (failed) PostFailure(static_cast<unsigned int>(status));
  return 0;
}

// ---- reply objects -------------------------------------------------------------------------

int GameServiceClient::MakeFaultReply(const FaultReply& form) {
  // Takes the lock under which PostCallFinished removes the pending reply, so the two cannot
  // overlap. Being recursive, it may already be held by this thread. The other Make methods do the
  // same.
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ServiceReplyParser::MakeFaultReply(form);
}

int GameServiceClient::MakeNegotiationReply(const NegotiationReply& form) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ServiceReplyParser::MakeNegotiationReply(form);
}

int GameServiceClient::MakeAuthenticationReply(const AuthenticationReply& form) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ServiceReplyParser::MakeAuthenticationReply(form);
}

int GameServiceClient::MakeLoginReply(const LoginReply& form) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ServiceReplyParser::MakeLoginReply(form);
}

int GameServiceClient::MakeMethodReply(const MethodReply& form) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ServiceReplyParser::MakeMethodReply(form);
}

int GameServiceClient::MakeSummaryReply(const SummaryReply& form) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The qualified name reaches the parser's own version instead of calling this method again, and
  // the lock is held until it returns.
  return ServiceReplyParser::MakeSummaryReply(form);
}
