/*
 * Connects one client to the service: it finds a host, claims a call slot, sends, and sorts what
 * the handlers bring back. A lookup travels through a process-wide slot to OnHostResolved, which
 * stores the address that GetHost later returns. Each call first moves callState_ from idle to its
 * own state, and OnReceive, ResetCall or EndKeepAliveCall moves it back, so one call runs at a
 * time. The redirect, the resolved host and the logged-out flag are shared between threads under
 * lock_, while hostIndex_ has no lock and stays with the main thread.
 */
#include "online/service_session.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "libs/callwire/host_resolution.h"
#include "online/profile_store.h"
#include "online/update_script.h"
#include "online/version_file.h"
#include "platform/base/clock.h"

// One lookup of one client. The resolver's callback has no context of its own, so it finds the
// ticket through the process-wide slot; the client detaches itself when it goes, and a lookup
// that ends after that reports nowhere.
struct ResolveTicket {
  // Held by OnHostResolved for the whole delivery, so a client detaching this ticket waits until
  // its result has been posted.
  std::mutex lock;
  ServiceSession* client = nullptr;  // null once the client has gone
  std::string name;
};

namespace {

constexpr std::size_t kMaxHostName = 255;

// The one lookup of the process. Never destroyed: a resolver thread may outlive everything.
struct ResolveSlot {
  // Taken after a ticket's lock in OnHostResolved and before lock_ in ResolveHost. Taking a
  // ticket's lock while holding this one would reverse that order and could deadlock.
  std::mutex lock;
  std::shared_ptr<ResolveTicket> current;
  // A count and not a flag, because a failover started from one delivery can have its own result
  // delivered before the first has returned.
  int delivering = 0;  // results taken off the slot but not yet posted
};
ResolveSlot& Resolving() {
  static ResolveSlot* slot = new ResolveSlot;
  return *slot;
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// "http://" in any letter case.
bool StartsWithHttpScheme(const char* text) {
  static constexpr char kScheme[] = "http://";
  // A text shorter than the scheme fails at its terminating null, so the loop reads nothing beyond
  // it.
  for (std::size_t i = 0; kScheme[i]; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

bool ParseRedirectLocation(const char* text, RedirectLocation& out) {
  static constexpr std::size_t kScheme = 7;  // "http://"
  if (!text || strnlen(text, kScheme) < kScheme || !StartsWithHttpScheme(text)) return false;
  std::string_view rest(text + kScheme);
  // With no slash, find gives npos and substr keeps the whole rest; the split at the colon below
  // relies on the same rule.
  rest = rest.substr(0, rest.find('/'));
  const std::size_t colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  if (host.empty() || host.size() > kMaxHostName) return false;
  for (char c : host)
    if (!IsHostCharacter(c)) return false;
  unsigned long port = 80;
  if (colon != std::string_view::npos) {
    const std::string_view digits = rest.substr(colon + 1);
    // Five digits keep the sum at 99999 or less, so it cannot overflow, and the range check below
    // then refuses 65536 and up. A colon with nothing after it is refused too, and does not fall
    // back to 80.
    if (digits.empty() || digits.size() > 5) return false;
    port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port < 1 || port > 65535) return false;
  }
  out.host.assign(host);
  out.port = static_cast<unsigned short>(port);
  return true;
}

// Defined here and not in the header, where UpdateScriptRunner is only declared: the unique_ptr
// needs the full type to delete it.
ServiceSession::ServiceSession() = default;

ServiceSession::~ServiceSession() {
  StopCallbacks();
  updateRunner_.reset();
}

// Stops the worker, then detaches the latest lookup. If that lookup is just delivering, this waits
// for PostResolveResult to return, so it must not be called from inside PostResolveResult: the
// thread would wait for a lock it holds itself.
void ServiceSession::StopCallbacks() {
  ServiceCall::StopCallbacks();
  if (ticket_) {
    std::lock_guard<std::mutex> g(ticket_->lock);
    ticket_->client = nullptr;
  }
  // Done after the guard has gone, since this may be the last reference and a mutex must not be
  // destroyed while locked.
  ticket_.reset();
}

// ---- resolution and failover ---------------------------------------------------------------

bool ServiceSession::IsResolving() {
  ResolveSlot& slot = Resolving();
  std::lock_guard<std::mutex> g(slot.lock);
  return slot.current != nullptr || slot.delivering > 0;
}

// Puts a ticket in the slot and starts the lookup, all under the slot's lock. It returns 0 both
// when another lookup holds the slot and when the resolver does not start; in neither case does
// PostResolveResult follow.
int ServiceSession::ResolveHost() {
  ResolveSlot& slot = Resolving();
  std::lock_guard<std::mutex> g(slot.lock);
  if (slot.current) return 0;
  auto ticket = std::make_shared<ResolveTicket>();
  ticket->client = this;
  ticket->name = GetCurrentHostName();
  slot.current = ticket;
  // The callback waits for the slot's lock, so it finds this ticket in place.
  if (!xmlrpc::call_mt::host2addr(ticket->name.c_str(), &ServiceSession::OnHostResolved)) {
    // No callback will come to empty the slot, and a ticket left in it would make every later
    // lookup be refused.
    slot.current.reset();
    return 0;
  }
  ticket_ = std::move(ticket);
  return 1;
}

unsigned int ServiceSession::OnHostResolved(int error, int, char** addresses) {
  ResolveSlot& slot = Resolving();
  std::shared_ptr<ResolveTicket> ticket;
  {
    std::lock_guard<std::mutex> g(slot.lock);
    ticket = slot.current;
  }
  if (!ticket) return 0;
  int result = error;
  std::string host;
  if (error == 0) {
    // Stands unless the loop finds a usable address, so an empty list is reported as a failure and
    // not as success with an empty host.
    result = callwire::WSAHOST_NOT_FOUND;
    for (char** a = addresses; a && *a; ++a) {
      const auto* b = reinterpret_cast<const unsigned char*>(*a);
      if (b[0] == 0) continue;
      char text[16];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
      host = text;
      result = 0;
      break;
    }
  } else if (error == callwire::WSANO_DATA) {
    host = ticket->name;  // the HTTP layer looks it up again
    result = 0;
  }
  std::lock_guard<std::mutex> g(ticket->lock);
  // The slot is free before the result is known, so a failover that the result starts at once
  // is not refused.
  {
    std::lock_guard<std::mutex> s(slot.lock);
    if (slot.current == ticket) slot.current.reset();
    // Raised under the same lock that empties the slot, so IsResolving sees no gap between the
    // two.
    ++slot.delivering;
  }
  if (ServiceSession* client = ticket->client) {
    // Stored before the post, so a handler that calls GetResolvedHost gets the new address. After
    // a failure the previous address stays.
    if (result == 0) client->SetResolvedHost(std::move(host));
    client->PostResolveResult(result);
  }
  std::lock_guard<std::mutex> s(slot.lock);
  --slot.delivering;
  return 0;
}

int ServiceSession::AdvanceHost() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!redirectHost_.empty()) {
      redirectHost_.clear();
      redirectPort_ = 0;
    }
  }
  // The index moves even when a redirect was dropped, so a client redirected from server 0 goes on
  // to server 1. With two servers, index 1 becomes 2, wraps to 0 and gives the 0 that ends the
  // round. The resolved address is not touched here; a new ResolveHost has to replace it.
  ++hostIndex_;
  if (hostIndex_ < GetHostCount()) return 1;
  hostIndex_ = 0;
  return 0;
}

std::string ServiceSession::GetCurrentHostName() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!redirectHost_.empty()) return redirectHost_;
  }
  int count = 0;
  const char* const* hosts = GetHostList(&count);
  // An index outside the list or a null entry gives an empty name, not a read past the list.
  if (!hosts || hostIndex_ < 0 || hostIndex_ >= count || !hosts[hostIndex_]) return {};
  return hosts[hostIndex_];
}

// Parses into a local first, so a bad text leaves the earlier redirect in force. The port counts
// from the next GetPort on, but the host only after another ResolveHost, because GetHost returns
// the resolved address.
bool ServiceSession::ApplyRedirectLocation(const char* text) {
  RedirectLocation location;
  if (!ParseRedirectLocation(text, location)) return false;
  std::lock_guard<std::recursive_mutex> g(lock_);
  redirectHost_ = std::move(location.host);
  redirectPort_ = location.port;
  return true;
}

void ServiceSession::OnRedirect(const char* text) { ApplyRedirectLocation(text); }

// This getter and the next return copies, since another thread may replace the string once the
// lock is released.
std::string ServiceSession::GetResolvedHost() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return resolvedHost_;
}

std::string ServiceSession::GetRedirectHost() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return redirectHost_;
}

unsigned short ServiceSession::GetRedirectPort() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return redirectPort_;
}

void ServiceSession::SetResolvedHost(std::string host) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  resolvedHost_ = std::move(host);
}

void ServiceSession::SetLoggedOut(bool value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  loggedOut_ = value;
}

bool ServiceSession::IsLoggedOut() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!loggedOut_) return false;
  }
  // The flag is set from a handler while the worker may still be running, so logging out counts as
  // complete only when the worker has ended as well.
  return !is_running();
}

// ---- connection settings -------------------------------------------------------------------

void ServiceSession::LoadSettings() {
  if (ProxySettings* settings = GetSettings()) settings->Load();
}

std::string ServiceSession::GetHost(CallPhase) { return GetResolvedHost(); }

unsigned short ServiceSession::GetPort(CallPhase) {
  const unsigned short port = GetRedirectPort();
  // 0 can mean "no redirect" because the parser accepts only 1 to 65535. A redirect that names no
  // port gives 80, not the service's own port.
  return port ? port : ServiceHttpPort();
}

int ServiceSession::GetProxyMode() {
  ProxySettings* settings = GetSettings();
  // Without a settings object the mode falls back to the system's, and the getters below return
  // null.
  return settings ? settings->GetMode() : kProxyModeSystem;
}

const char* ServiceSession::GetProxyServer() {
  ProxySettings* settings = GetSettings();
  return settings ? settings->GetServer() : nullptr;
}

const char* ServiceSession::GetProxyUser() {
  ProxySettings* settings = GetSettings();
  return settings ? settings->GetUser() : nullptr;
}

const char* ServiceSession::GetProxyPassword() {
  ProxySettings* settings = GetSettings();
  return settings ? settings->GetPassword() : nullptr;
}

const char* ServiceSession::GetCompanyName() {
  ProxySettings* settings = GetSettings();
  return settings ? settings->CompanyName() : nullptr;
}

const char* ServiceSession::GetProductName() {
  ProxySettings* settings = GetSettings();
  return settings ? settings->ProductName() : nullptr;
}

unsigned int ServiceSession::ReadClientVersion() {
  const ProfileStore store(GetProductName(), GetCompanyName());
  return static_cast<unsigned int>(store.ReadInt(GetVersionSection(), GetVersionKey(), 0));
}

void ServiceSession::ListProductEntries(std::vector<ProductEntry>& out, bool all) {
  ListRegistryProductEntries(ProfileStore(GetProductName(), GetCompanyName()), GetTitleCode(), all,
                             out);
}

// ---- login steps and calls -----------------------------------------------------------------

int ServiceSession::BeginCall(const char* method, int kind, ole_variant parameter) {
  PrepareCall(method, std::move(parameter));
  // Set before sending, because the reply may reach OnReceive on the worker before
  // SendPreparedCall has returned here.
  requestKind_ = kind;
  if (SendPreparedCall()) return 1;
  ResetCall();
  return 0;
}

int ServiceSession::Negotiate() {
  int idle = kCallStateIdle;
  // Checks and claims in one step: if any other call or a keep-alive holds the state, this returns
  // 0 and changes nothing. The other calls below claim it the same way.
  if (!callState_.compare_exchange_strong(idle, kCallStateNegotiation)) return 0;
  NegotiationParams params;
  ListProductEntries(params.products, true);
  return BeginCall(kNegotiationMethod, 0, params.Build());
}

int ServiceSession::Authenticate(const char* memberId, const char* password) {
  int idle = kCallStateIdle;
  if (!callState_.compare_exchange_strong(idle, kCallStateAuthentication)) return 0;
  AuthenticationParams params;
  params.memberId = memberId;
  params.password = password;
  ListProductEntries(params.products, false);
  return BeginCall(kAuthenticationMethod, 0, params.Build());
}

int ServiceSession::Login(const char* accountId, const std::vector<std::int32_t>& wn) {
  int idle = kCallStateIdle;
  if (!callState_.compare_exchange_strong(idle, kCallStateLogin)) return 0;
  LoginParams params;
  params.accountId = accountId;
  params.wn = wn;
  return BeginCall(kLoginMethod, 0, params.Build());
}

int ServiceSession::CallMethod(int kind, const std::uint8_t* data, std::uint32_t length) {
  int idle = kCallStateIdle;
  // OnReceive asks StateForKind again, through IsMethodState, to recognise the reply. An override
  // must therefore give the same state each time for a kind, and never the idle one.
  const int state = StateForKind(kind);
  if (!callState_.compare_exchange_strong(idle, state)) return 0;
  MethodParams params;
  params.fn = kind;
  params.data = data;
  params.length = length;
  return BeginCall(MethodNameForKind(kind), kind, params.Build());
}

// ---- update scripts ------------------------------------------------------------------------

int ServiceSession::StartUpdateScript(HWND window, UINT message, const char* script) {
  // The old runner goes before the new one is built; the assignment alone would build the new one
  // first and have both alive for a moment.
  updateRunner_.reset();
  updateRunner_ = std::make_unique<UpdateScriptRunner>(script ? script : "");
  updateRunner_->Init(window, message);
  updateRunner_->Start();
  return 1;
}

void ServiceSession::DeleteUpdateRunner() { updateRunner_.reset(); }

void ServiceSession::CancelUpdateScript() {
  // The flag belongs to no particular runner, so it is left alone when there is none to cancel.
  if (updateRunner_) RaiseUpdateCancelFlag();
}

// ---- keep-alive ----------------------------------------------------------------------------

void ServiceSession::TickKeepAlive() {
  if (!is_established() || callState_.load() != kCallStateIdle || get_error() != 0) return;
  const DWORD now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is
  // 0x200, or 512 ms. Both waits must have passed.
  if (now - lastStarted_.load() < GetKeepAlivePeriod() ||
      now - lastIdleMark_.load() < GetKeepAliveIdleTime())
    return;
  if (is_running()) {
    // A busy worker restarts the idle wait, which thus counts from the last tick that found it
    // running.
    lastIdleMark_ = now;
    return;
  }
  if (!get_crypto_key()) return;  // nothing would be sent, and nothing would end the state
  // The state is taken before the worker starts, whose end sets it back.
  int idle = kCallStateIdle;
  if (!callState_.compare_exchange_strong(idle, kCallStateKeepAlive)) return;
  requestKind_ = 0;
  // OnKeepAliveDone will not come for a keep-alive that did not start, so the state is given back
  // here.
  if (!KeepAlive()) callState_ = kCallStateIdle;
}

// ---- handlers ------------------------------------------------------------------------------

unsigned int ServiceSession::OnKeyExchangeDone(int status, const char* text) {
  // Cleared for every status and before the dispatch, so a handler that asks IsLoggedOut already
  // gets false.
  SetLoggedOut(false);
  if (status == 303)
    PostServiceText(text ? text : "");
  else if (status == 302)
    OnRedirect(text);
  else
    PostKeyExchangeResult(status);
  return 0;
}

unsigned int ServiceSession::OnKeyDestructDone(int) {
  SetLoggedOut(true);
  return 0;
}

// Returns 0 when the reply was dealt with and 1 when no call here was waiting for it; in that case
// the state is left alone.
unsigned int ServiceSession::OnReceive(const ole_variant& value, int status, bool valid) {
  const int state = callState_.load();
  if (state == kCallStateIdle) return 1;
  if (status < 200 || status > 206) {
    // Nothing after this ends the call, so an override of PostHttpError has to reset it as the
    // base does.
    PostHttpError(status);
    return 0;
  }
  const int kind = requestKind_.load();
  if (!valid)
    ParseFault(value);
  else if (IsMethodState(state, kind))
    ParseMethodReply(state, kind, value);
  else if (state == kCallStateNegotiation)
    ParseNegotiationReply(value);
  else if (state == kCallStateAuthentication)
    ParseAuthenticationReply(value);
  else if (state == kCallStateLogin)
    ParseLoginReply(value);
  else
    return 1;
  // The data is cleared while the state is still taken, since once it is idle another call may
  // store its own. The finish is posted last, so its handler can start the next call at once; it
  // gets the saved state because callState_ is idle by then.
  ClearCallData();
  requestKind_ = 0;
  callState_ = kCallStateIdle;
  PostCallFinished(state, valid);
  return 0;
}

unsigned int ServiceSession::OnCallError(unsigned int) {
  ResetCall();
  return 0;
}

unsigned int ServiceSession::OnKeepAliveDone(int) {
  EndKeepAliveCall();
  return 0;
}

void ServiceSession::PostHttpError(int) { ResetCall(); }

void ServiceSession::ResetCall() {
  ClearCallData();
  requestKind_ = 0;
  callState_ = kCallStateIdle;
}

// Unlike ResetCall it leaves the call data alone, as TickKeepAlive prepares none.
void ServiceSession::EndKeepAliveCall() {
  requestKind_ = 0;
  callState_ = kCallStateIdle;
}

void ServiceSession::PostCallFinished(int, bool) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The base has nobody to hand the reply to, so it takes ownership and deletes it; an override
  // that wants the reply must take it itself.
  delete TakePendingReply();
}

bool ServiceSession::IsMethodState(int state, int kind) { return state == StateForKind(kind); }

int ServiceSession::StateForKind(int) { return kCallStateExternal; }

int ServiceSession::ParseMethodReply(int, int, const ole_variant& value) {
  // An empty value makes no reply object and returns 0; otherwise the result is whatever
  // MakeMethodReply returns.
  if (static_cast<VARIANT const*>(value)->vt == VT_EMPTY) return 0;
  MethodReply form;
  ReadMethodReply(value, form);
  return MakeMethodReply(form);
}
