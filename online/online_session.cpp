/*
 * Keeps the state of the one online session and takes it through its login steps: 1 host resolved,
 * 2 keys exchanged, 3 negotiated, 4 authenticated, 5 logged in. A Begin method starts work on the
 * client and marks the single request slot, requestKind and requestState, as busy. Results come
 * back as window messages, which HandleOnlineMessage passes to the On methods; these store the
 * reply and set the state. The matching Poll method hands the result to the caller and, for most
 * requests, frees the slot. A failure leaves its cause in errorKind and errorCode. Starting a
 * second request overwrites the slot, so a caller should poll the first to its end.
 */
#include "online/online_session.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/byte_fields.h"
#include "online/service_methods.h"
#include "online/update_script.h"
#include "platform/base/messages.h"
#include "platform/registry/registry.h"
#include "save/save_file.h"
#include "ui/kit/ui_messages.h"

// Created by StartOnlineSession and deleted by StopOnlineSession; null outside that span.
OnlineSession* g_OnlineSession = nullptr;
std::uint8_t g_OnlineSessionStarted = 0;

namespace {
// The save file is named after the started session's account.
[[maybe_unused]] const bool g_saveAccountSet =
    (SetSaveFileAccountSource([]() -> const char* {
       // Looked up at the time of the call, so the name follows the session: null before the start
       // and after the stop, and empty until BeginLogin has copied an account.
       return g_OnlineSessionStarted && g_OnlineSession ? g_OnlineSession->accountId : nullptr;
     }),
     true);
}  // namespace
std::uint8_t g_OnlineReturnToTitle = 0;
std::uint8_t g_OnlineHaltEntered = 0;

namespace {

constexpr int kResolveNotFound = 11001;
constexpr int kResolveNoData = 11004;
constexpr int kUpdateNetworkErrorCode = 6;

OnlineUiMessageLookup g_uiMessageLookup = nullptr;
// Null means the default: UiMessage reads g_UiMessages, and CreateClient makes a
// GameServiceClient.
OnlineClientFactory g_clientFactory = nullptr;

// An installed lookup gets the index unchecked; the built-in table answers null when it is out of
// range. Callers must allow for null.
const char* UiMessage(int index) {
  if (g_uiMessageLookup) return g_uiMessageLookup(index);
  constexpr int kCount = static_cast<int>(sizeof g_UiMessages / sizeof g_UiMessages[0]);
  return index >= 0 && index < kCount ? g_UiMessages[index] : nullptr;
}

// Both ends belong to the range.
struct WordRange {
  std::int32_t low;
  std::int32_t high;
};

void ReadWords(const void* record, std::int32_t (&words)[12]) {
  // Ties the record size to twelve 32-bit words, 48 bytes; a changed record fails to compile here.
  static_assert(sizeof words == kStageRecordSize);
  ReadLeFields(words, static_cast<const std::uint8_t*>(record), 12);
}

bool WordsInRange(const std::int32_t (&words)[12], const WordRange (&ranges)[12]) {
  for (int i = 0; i < 12; ++i)
    if (words[i] < ranges[i].low || words[i] > ranges[i].high) return false;
  return true;
}

// A payload the session's messages carry changes owner with the message.
void ReleaseOnlineMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts must match those of HandleOnlineMessage: a text travels in wParam, a reply in
  // lParam. The other messages carry plain numbers and need nothing freed.
  if (message == kMsgServiceText) ReleaseServiceText(reinterpret_cast<char*>(wParam));
  if (message == kMsgCallFinished) delete reinterpret_cast<ServiceReply*>(lParam);
}

}  // namespace

void SetOnlineUiMessageLookup(OnlineUiMessageLookup lookup) { g_uiMessageLookup = lookup; }
void SetOnlineClientFactory(OnlineClientFactory factory) { g_clientFactory = factory; }

// ---- records ------------------------------------------------------------------------------------

bool ValidateStageRecord(const void* record) {
  if (!record) return false;
  static constexpr WordRange kRanges[12] = {{INT32_MIN, INT32_MAX},
                                            {0, 9999},
                                            {0, 9999},
                                            {0, 324001},
                                            {0, 324001},
                                            {0, 9999},
                                            {0, 99999},
                                            {0, 999},
                                            {0, 8},
                                            {0, INT32_MAX},
                                            {0, 19},
                                            {0, 9999}};
  std::int32_t words[12];
  ReadWords(record, words);
  // Word 9 has no upper bound of its own in the table; word 8 limits it. With word 8 at 3, a word
  // 9 of 4 is refused.
  return WordsInRange(words, kRanges) && words[9] <= words[8];
}

// The server's record has another layout than the uploaded one, so the two checks cannot stand in
// for each other. Here word 2 may be negative, down to -1200.
bool ValidateServerRecord(const void* record) {
  if (!record) return false;
  static constexpr WordRange kRanges[12] = {{0, 9999},  {0, 9999},  {-1200, 2000}, {0, 9999},
                                            {0, 99999}, {0, 99999}, {0, 999},      {0, 320},
                                            {0, 240},   {0, 9999},  {0, 9999},     {0, 19}};
  std::int32_t words[12];
  ReadWords(record, words);
  return WordsInRange(words, kRanges);
}

// ---- life cycle ---------------------------------------------------------------------------------

OnlineSession::OnlineSession() {
  // Reset does not touch memberId, so the id read from the registry outlives later resets.
  Reset();
  LoadCitizenId();
}

// Drops the client in the body, while the session's other members still exist.
OnlineSession::~OnlineSession() { client.reset(); }

void OnlineSession::Reset() {
  // Without a client the requests that need one return 1, so CreateClient has to follow before the
  // session can be used again.
  client.reset();
  accountId[0] = '\0';
  serviceClosed = 0;
  hostSwitchPending = 0;
  connectionLost = 0;
  loginStep = 0;
  requestKind = 0;
  requestState = kRequestIdle;
  updateKind = kNoUpdate;
  updateScript.clear();
  errorCode = 0;
  restartFlag = 0;
  updateFinished = 0;
  errorKind = kErrorNone;
  updateTotal = 0;
  updateDone = 0;
  keepAliveEnabled = 0;
  accounts.clear();
  noticePages.clear();
  wnList.clear();
  resolveHeld = 0;
  heldResolveResult = 0;
}

void OnlineSession::CreateClient(HWND target) {
  client = g_clientFactory ? g_clientFactory() : std::make_unique<GameServiceClient>();
  // Kept so that StopOnlineSession can clear this window's queue after the session is gone.
  window = target;
  client->Start(target);
}

// ---- requests -----------------------------------------------------------------------------------

int OnlineSession::BeginConnect() {
  // As with the other Begin methods, 0 means started and 1 not started. The result arrives later
  // as kMsgHostResolved.
  if (!client) return 1;
  requestKind = kRequestConnect;
  requestState = kRequestBusy;
  client->ResolveHost();
  return 0;
}

int OnlineSession::BeginKeyExchange() {
  // A host switch or a held resolve result belongs to the attempt before this one and must not
  // colour its outcome.
  hostSwitchPending = 0;
  resolveHeld = 0;
  if (!client || client->KeyExchange() != 1) return 1;
  requestKind = kRequestKeyExchange;
  requestState = kRequestBusy;
  return 0;
}

int OnlineSession::BeginNegotiate() {
  if (!client || client->Negotiate() != 1) return 1;
  requestKind = kRequestNegotiate;
  requestState = kRequestBusy;
  return 0;
}

int OnlineSession::BeginAuthenticate(const char* member, const char* password) {
  if (!member) member = "";
  if (!password) password = "";
  // Looks at kOnlineIdMax + 1 bytes at most, so a text without an end in that span counts as too
  // long. A null pointer was turned into an empty text above.
  if (strnlen(member, kOnlineIdMax + 1) > kOnlineIdMax) {
    Refuse(kCodeMemberIdLength);
    return 1;
  }
  if (strnlen(password, kOnlineIdMax + 1) > kOnlineIdMax) {
    Refuse(kCodePasswordLength);
    return 1;
  }
  // Copied before the reply is known; it goes to the registry only when the service has accepted
  // it.
  std::memcpy(memberId, member, std::strlen(member) + 1);
  if (!client || client->Authenticate(memberId, password) != 1) return 1;
  requestKind = kRequestAuthenticate;
  requestState = kRequestBusy;
  return 0;
}

int OnlineSession::BeginLogin(const char* account) {
  if (!account) account = "";
  if (strnlen(account, kOnlineIdMax + 1) > kOnlineIdMax) {
    Refuse(kCodeAccountIdLength);
    return 1;
  }
  // From here on the save file's name source returns this account, before the login is answered.
  std::memcpy(accountId, account, std::strlen(account) + 1);
  // Hands back the wn list that came with the authentication reply.
  if (!client || client->Login(accountId, wnList) != 1) return 1;
  requestKind = kRequestLogin;
  requestState = kRequestBusy;
  return 0;
}

int OnlineSession::BeginStageRecordUpload(const void* record) {
  // A record out of range is refused before anything is sent, and the request slot is left as it
  // was.
  if (!ValidateStageRecord(record)) {
    Refuse(kCodeStageRecordRange);
    return 1;
  }
  // The answer is kept in recordReply by OnMethodReply and collected by PollStageRecordReply.
  if (!client || client->CallMethod(kMethodClearGame, static_cast<const std::uint8_t*>(record),
                                    kStageRecordSize) != 1)
    return 1;
  requestKind = kRequestStageRecord;
  requestState = kRequestBusy;
  return 0;
}

int OnlineSession::BeginUpdateScript() {
  // Script and kind are set together by OnNegotiationReply when an update is chosen; without them
  // there is nothing to run.
  if (updateScript.empty() || updateKind == kNoUpdate || !client) return 1;
  updateTotal = 0;
  updateDone = 0;
  if (client->StartUpdateScript(client->GetWindow(), kMsgUpdateScript, updateScript.c_str()) == 0)
    return 1;
  // The script runs while the state stays ok; its end message decides.
  requestState = kRequestOk;
  restartFlag = 0;
  updateFinished = 0;
  requestKind = kRequestUpdateScript;
  return 0;
}

int OnlineSession::CancelUpdateScript() {
  // 4 is also the pollers' answer for a request that is not the current one.
  if (requestKind != kRequestUpdateScript) return 4;
  // With the kind changed, PollUpdateProgress answers 4 from now on and PollUpdateCancel takes
  // over.
  requestKind = kRequestUpdateCancel;
  // A script that has ended already sends nothing more: the cancel ends with its result.
  if (updateFinished) return 0;
  // Busy until the runner's end message reaches OnUpdateScript and sets the final state.
  requestState = kRequestBusy;
  if (client) client->CancelUpdateScript();
  return 0;
}

int OnlineSession::Logout() {
  if (client) client->Logout();
  return 0;
}

// ---- pollers ------------------------------------------------------------------------------------

void OnlineSession::CloseRequest() {
  requestState = kRequestIdle;
  requestKind = 0;
}

// Hands out a final state once. The first poll after an ok reply returns kRequestOk and clears the
// kind; the next one returns 4, so callers must keep the result.
int OnlineSession::PollSimple(int kind) {
  if (requestKind != kind) return 4;
  const int state = requestState;
  if (state != kRequestBusy) CloseRequest();
  return state;
}

int OnlineSession::PollConnect() {
  // A result that came before the failed key exchange was polled is delivered now, when the
  // request has become a connect. The flag is cleared first so that it is delivered once.
  if (resolveHeld && requestKind == kRequestConnect) {
    resolveHeld = 0;
    OnResolveResult(heldResolveResult);
  }
  // After a failover or a redirect the failed key exchange's worker may still be ending after
  // its report; the next exchange can start only once it has.
  if (requestKind == kRequestConnect && requestState == kRequestOk && client &&
      client->is_running())
    return kRequestBusy;
  // With the worker still running, the ok state stays in the slot and is handed out by a later
  // call.
  return PollSimple(kRequestConnect);
}
int OnlineSession::PollNegotiate() { return PollSimple(kRequestNegotiate); }
int OnlineSession::PollAuthenticate() { return PollSimple(kRequestAuthenticate); }
int OnlineSession::PollUpdateCancel() { return PollSimple(kRequestUpdateCancel); }
int OnlineSession::PollLogin() { return PollSimple(kRequestLogin); }

int OnlineSession::PollKeyExchange() {
  // On a host switch the caller sees the error once while hostSwitchPending stays set; it should
  // then go on with PollConnect.
  const int state = PollSimple(kRequestKeyExchange);
  if (state == 4 || state == kRequestBusy || !hostSwitchPending) return state;
  // The client is resolving the next host already: the request goes on as a connect.
  requestKind = kRequestConnect;
  // PollSimple has just freed the slot, so both kind and state must be set again for PollConnect
  // to wait.
  requestState = kRequestBusy;
  return state;
}

int OnlineSession::PollStageRecordReply(void* reply) {
  if (requestKind != kRequestStageRecord) return 4;
  if (requestState == kRequestBusy) return kRequestBusy;
  // Saved because CloseRequest sets the state to idle.
  const int state = requestState;
  CloseRequest();
  if (state == kRequestError) return 1;
  std::vector<std::uint8_t> data;
  // The swap empties recordReply, so this reply cannot be taken for that of a later upload.
  data.swap(recordReply);
  // A whole reply reaches the caller even when out of range: it is copied before the check.
  const bool whole = data.size() >= kStageRecordSize;
  // The caller's buffer must hold kStageRecordSize bytes; a longer answer is cut to that.
  if (whole && reply) std::memcpy(reply, data.data(), kStageRecordSize);
  // The size test comes first, since the range check reads a full record. The error is stored
  // directly: Fail would also set the state of a request that is closed already.
  if (!whole || !ValidateServerRecord(data.data())) {
    errorKind = kErrorServerRecord;
    errorCode = kCodeServerRecordRange;
    return 1;
  }
  return 0;
}

int OnlineSession::PollUpdateProgress(int* percent) {
  // 0 means no failure so far, not the end of the update; that is told by PollUpdateResult.
  if (requestKind != kRequestUpdateScript) return 4;
  if (percent) {
    int value = 0;
    // Stays at 0 percent until the runner has reported a total.
    if (updateTotal != 0) {
      // Worked in floating point, as updateDone * 100 could overflow 32 bits; 50 of 200 gives 25.
      // The clamp comes before the conversion to int and covers a count beyond the total.
      const double share = static_cast<double>(static_cast<float>(updateDone)) * 100.0 /
                           static_cast<double>(static_cast<float>(updateTotal));
      value = static_cast<int>(std::clamp(share, 0.0, 100.0));
    }
    *percent = value;
  }
  if (requestState == kRequestError) {
    CloseRequest();
    return 1;
  }
  return 0;
}

int OnlineSession::PollUpdateResult(std::uint8_t* finished, std::uint8_t* restart) {
  // The flags are copied out even when the call then reports an error. Either pointer may be null.
  if (finished) *finished = updateFinished;
  if (restart) *restart = restartFlag;
  // Success does not free the slot, so the result can be read again until another request begins.
  if (requestState == kRequestError) {
    CloseRequest();
    return 1;
  }
  return 0;
}

// ---- queries and keep-alive ---------------------------------------------------------------------

int OnlineSession::GetLastError() const {
  // An error held by the client goes before the stored code, so this can differ from errorCode.
  const unsigned long transport = client ? client->get_error() : 0;
  return transport != 0 ? static_cast<int>(transport) : errorCode;
}

void OnlineSession::EnableKeepAlive() {
  keepAliveEnabled = 1;
  // Switching either way forgets an earlier loss; a new one is recorded only while keep-alive is
  // on.
  connectionLost = 0;
}

void OnlineSession::DisableKeepAlive() {
  keepAliveEnabled = 0;
  connectionLost = 0;
}

void OnlineSession::TickKeepAlive() {
  if (keepAliveEnabled && client) client->TickKeepAlive();
}

// ---- results ------------------------------------------------------------------------------------

void OnlineSession::Fail(int kind, int code) {
  // Ends the running request with its cause; the next poll returns the error and frees the slot.
  errorKind = kind;
  errorCode = code;
  requestState = kRequestError;
}

void OnlineSession::Refuse(int code) {
  // Unlike Fail this leaves requestState alone, because the refused request never started.
  errorKind = kErrorArgument;
  errorCode = code;
}

void OnlineSession::SetErrorCode(int code) {
  // The client's own error wins over the given code. Without one, 503 is stored as an HTTP status
  // and 12002, being outside 100..505, as a transport error. The caller still has to set
  // requestState.
  const unsigned long transport = client ? client->get_error() : 0;
  if (transport != 0) {
    errorKind = kErrorTransport;
    errorCode = static_cast<int>(transport);
  } else {
    errorKind = code >= 100 && code <= 505 ? kErrorHttpStatus : kErrorTransport;
    errorCode = code;
  }
}

bool OnlineSession::TryNextHost() {
  // On true a new resolve is under way, and its result comes as another kMsgHostResolved.
  if (!client || !client->AdvanceHost()) return false;
  client->ResolveHost();
  return true;
}

void OnlineSession::OnResolveResult(int code) {
  // A result that nobody waits for is dropped: past step 0 it is wanted only during a host switch.
  if (loginStep != 0 && !hostSwitchPending) return;
  if (hostSwitchPending && requestKind == kRequestKeyExchange) {
    // The key exchange's failure has not been polled yet: this is the result of the connect
    // request that the poll turns it into, and its poller takes it.
    resolveHeld = 1;
    heldResolveResult = code;
    return;
  }
  // A redirect gets here from step 0 and a failover from step 1; both go on from step 1 with a new
  // key exchange.
  if (code == 0) {
    requestState = kRequestOk;
    hostSwitchPending = 0;
    loginStep = 1;
    return;
  }
  // The state stays busy while the next host is tried, so PollConnect simply waits longer. The
  // connect fails when there is no further host or the code is another one.
  if ((code == kResolveNotFound || code == kResolveNoData) && TryNextHost()) return;
  Fail(kErrorResolve, code);
}

void OnlineSession::OnKeyExchangeResult(int status) {
  // Only a session with a resolved host and no key yet takes this result, which keeps late ones
  // out.
  if (loginStep != 1) return;
  if (status == 200) {
    requestState = kRequestOk;
    loginStep = 2;
    return;
  }
  // The error state together with hostSwitchPending is what PollKeyExchange turns into a connect
  // request.
  if (status == 302) {
    // The client took the Location's host already; it is resolved from step 0.
    loginStep = 0;
    hostSwitchPending = 1;
    requestState = kRequestError;
    if (client) client->ResolveHost();
    return;
  }
  // TryNextHost stands last because it already advances the host; it must run for these failures
  // alone. The step stays 1, so hostSwitchPending is what lets the new resolve result through.
  if ((status == 503 || (client && client->get_error() != 0)) && TryNextHost()) {
    hostSwitchPending = 1;
    requestState = kRequestError;
    return;
  }
  SetErrorCode(status);
  requestState = kRequestError;
}

void OnlineSession::OnSeeOther() {
  // The server's text is not followed: without a key nothing can go on.
  Fail(kErrorHttpStatus, 303);
}

// Checks the reply's real type before a handler sees it, because the state number alone does not
// prove it. A missing or mismatched reply fails the request.
void OnlineSession::OnCallFinished(int callState, bool valid, std::unique_ptr<ServiceReply> reply) {
  if (!valid) {
    // The cast of a null reply gives null, so an invalid call without a fault gets
    // kCodeMissingReply.
    const auto* fault = dynamic_cast<const FaultReply*>(reply.get());
    Fail(kErrorFault, fault ? fault->code : kCodeMissingReply);
    return;
  }
  if (!reply) {
    Fail(kErrorFault, kCodeMissingReply);
    return;
  }
  // From this state on the numbers stand for service methods and not for login steps.
  if (callState >= kCallStateExternal) {
    OnMethodReply(callState, std::move(reply));
    return;
  }
  bool handled = true;
  switch (callState) {
    case kCallStateNegotiation:
      if (const auto* r = dynamic_cast<const NegotiationReply*>(reply.get()))
        OnNegotiationReply(*r);
      else
        handled = false;
      break;
    case kCallStateAuthentication:
      if (const auto* r = dynamic_cast<const AuthenticationReply*>(reply.get()))
        OnAuthenticationReply(*r);
      else
        handled = false;
      break;
    case kCallStateLogin:
      if (const auto* r = dynamic_cast<const LoginReply*>(reply.get()))
        OnLoginReply(*r);
      else
        handled = false;
      break;
    default:
      break;
  }
  if (!handled) Fail(kErrorFault, kCodeMissingReply);
}

void OnlineSession::AddClosedServiceNotice() {
  const char* text = UiMessage(kClosedServiceNotice);
  // A missing text still adds a page: RunNoticeViewer returns early when there are none, before it
  // looks at serviceClosed.
  noticePages.emplace_back(text ? text : "");
}

void OnlineSession::OnNegotiationReply(const NegotiationReply& reply) {
  requestState = kRequestOk;
  loginStep = 3;
  noticePages = reply.pages;
  // A closed service is still an ok reply: the notice viewer shows the pages and then leads to the
  // quit notice. No update is chosen in this case.
  if (reply.ok == 0) {
    if (noticePages.empty()) AddClosedServiceNotice();
    serviceClosed = 1;
    return;
  }
  std::string script;
  const int kind = reply.SelectUpdate(&script);
  // When no update applies, kind and script keep their earlier values, which Reset leaves empty.
  if (kind != kNoUpdate) {
    updateKind = kind;
    updateScript = std::move(script);
  }
}

void OnlineSession::OnAuthenticationReply(const AuthenticationReply& reply) {
  requestState = kRequestOk;
  loginStep = 4;
  accounts.clear();
  wnList.clear();
  // The id is stored only now that the service has accepted it. The result is ignored, so a
  // registry failure does not undo the login.
  SaveCitizenId();
  serverMessages = reply.pages;
  wnList = reply.wn;
  accounts = reply.accounts;
}

void OnlineSession::OnLoginReply(const LoginReply&) {
  requestState = kRequestOk;
  loginStep = 5;
}

// Some states carry a record, one a summary, and the last group just an acknowledgement whose
// content is not looked at. An unknown state changes nothing, so its request stays as it was.
void OnlineSession::OnMethodReply(int callState, std::unique_ptr<ServiceReply> reply) {
  switch (callState) {
    case 6:
    case 7:
    case 8:
    case 11:
      if (const auto* r = dynamic_cast<const MethodReply*>(reply.get())) {
        requestState = kRequestOk;
        recordReply = r->data;
      } else {
        Fail(kErrorFault, kCodeMissingReply);
      }
      break;
    case kCallStateSummary:
      if (const auto* r = dynamic_cast<const SummaryReply*>(reply.get())) {
        requestState = kRequestOk;
        summaryList = r->summary;
      } else {
        Fail(kErrorFault, kCodeMissingReply);
      }
      break;
    case 9:
    case 13:
    case 14:
      requestState = kRequestOk;
      break;
    default:
      break;
  }
}

void OnlineSession::OnHttpError(int status) {
  Fail(kErrorHttpStatus, status);
  // Status 401 fails the request but does not count as a lost connection.
  if (keepAliveEnabled && status != 401) connectionLost = 1;
}

void OnlineSession::OnCallFailed(int code) {
  // SetErrorCode stores the cause but not the state, hence the next line.
  SetErrorCode(code);
  requestState = kRequestError;
  if (keepAliveEnabled) connectionLost = 1;
}

// Kinds outside the known range are ignored. For a failed update the code joins both numbers: a
// kind of 3 with the value 7 would give 30007.
void OnlineSession::OnUpdateScript(int kind, std::int64_t value) {
  if (kind < 0 || kind > kUpdateProgress) return;
  // Relies on the numbering: kinds up to kUpdateFileWrong end the script, so the runner is deleted
  // and updateFinished set; higher ones report progress.
  if (kind <= kUpdateFileWrong) {
    if (client) client->DeleteUpdateRunner();
    updateFinished = 1;
  }
  // Codes wrap as the dialog's 32-bit code does.
  const int code = static_cast<int>(static_cast<std::int64_t>(kind) * 10000 + value);
  switch (kind) {
    case kUpdateCompleted:
      requestState = kRequestOk;
      restartFlag = 0;
      break;
    case kUpdateRestart:
      requestState = kRequestOk;
      restartFlag = 1;
      break;
    // Ends the wait begun by CancelUpdateScript; the restart flag is left alone.
    case kUpdateCancelled:
      requestState = kRequestOk;
      break;
    case kUpdateNetworkError:
      Fail(kErrorTransport, kUpdateNetworkErrorCode);
      break;
    case kUpdateScriptError:  // a script the runner would not run failed the update
    case kUpdateStartFailed:
    case kUpdateRefused:
    case kUpdateDownloadFailed:
    case kUpdateFileWrong:
      Fail(kErrorUpdate, code);
      break;
    case kUpdateDownloadStarted:
      updateTotal = static_cast<std::int32_t>(value);
      break;
    case kUpdateProgress:
      updateDone = static_cast<std::int32_t>(value);
      break;
    default:
      break;
  }
}

// ---- the member id ------------------------------------------------------------------------------

void OnlineSession::LoadCitizenId() {
  // Emptied first, so that each early return below leaves an empty id.
  memberId[0] = '\0';
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kCitizenIdKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char text[kOnlineIdMax + 1];
  DWORD type = REG_NONE;
  // In bytes, and replaced by the size of the stored value. Registry text need not end in a NUL,
  // which is why one is looked for within that size before strlen is used.
  DWORD size = sizeof text;
  const LSTATUS status =
      RegQueryValueEx(key, kCitizenIdValue, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(key);
  // Only a text that fits with its NUL is a member id.
  if (status != ERROR_SUCCESS || type != REG_SZ || size == 0 || size > sizeof text ||
      !std::memchr(text, '\0', size))
    return;
  std::memcpy(memberId, text, std::strlen(text) + 1);
}

// Creates the key if it does not exist yet. The size passed for REG_SZ has to include the ending
// NUL, hence the + 1.
bool OnlineSession::SaveCitizenId() const {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kCitizenIdKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS status =
      RegSetValueEx(key, kCitizenIdValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(memberId),
                    static_cast<DWORD>(std::strlen(memberId) + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// ---- the one session ----------------------------------------------------------------------------

bool StartOnlineSession(HWND window) {
  // A second start is refused and leaves the running session as it is.
  if (g_OnlineSessionStarted) return false;
  g_OnlineSession = new OnlineSession;
  g_OnlineSession->CreateClient(window);
  g_OnlineSessionStarted = 1;
  return true;
}

// The order matters: log out while the client exists, clear the globals so that nothing finds the
// dying session, delete it, and only then empty the queue.
bool StopOnlineSession() {
  if (!g_OnlineSessionStarted) return false;
  OnlineSession* session = g_OnlineSession;
  session->Logout();
  // Read before the delete; the queue is cleared after it.
  const HWND window = session->window;
  g_OnlineSession = nullptr;
  g_OnlineSessionStarted = 0;
  delete session;
  // The client has gone, so nothing is posted any more: what is queued still is freed here.
  MSG message;
  // The two message numbers bound the range removed, so a new session message must lie between
  // them. A null window is skipped, as PeekMessage would then take messages of all the thread's
  // windows.
  while (window && PeekMessage(&message, window, kMsgHostResolved, kMsgUpdateScript, PM_REMOVE))
    ReleaseOnlineMessage(message.message, message.wParam, message.lParam);
  return true;
}

OnlineSession* GetOnlineSession() { return g_OnlineSession; }

// True means the message was one of the session's, even when there is no session to take it; its
// payload is released either way.
bool HandleOnlineMessage(OnlineSession* session, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgHostResolved:
      if (session) session->OnResolveResult(static_cast<int>(wParam));
      return true;
    case kMsgKeyExchanged:
      if (session) session->OnKeyExchangeResult(static_cast<int>(wParam));
      return true;
    case kMsgServiceText:
      ReleaseServiceText(reinterpret_cast<char*>(wParam));
      if (session) session->OnSeeOther();
      return true;
    case kMsgCallFinished: {
      // Takes ownership before the session is tested, so the reply is freed without a session too.
      std::unique_ptr<ServiceReply> reply(reinterpret_cast<ServiceReply*>(lParam));
      // The low word is the call state and the high word the valid flag: 0x00010006 is a valid
      // reply for state 6.
      if (session) session->OnCallFinished(LOWORD(wParam), HIWORD(wParam) != 0, std::move(reply));
      return true;
    }
    case kMsgHttpError:
      if (session) session->OnHttpError(static_cast<int>(wParam));
      return true;
    case kMsgCallFailed:
      if (session) session->OnCallFailed(static_cast<int>(wParam));
      return true;
    case kMsgUpdateScript:
      // wParam is unsigned; a value above INT_MAX would not survive the conversion to int, so it
      // is dropped here.
      if (session && wParam <= static_cast<WPARAM>(INT_MAX))
        session->OnUpdateScript(static_cast<int>(wParam), static_cast<std::int64_t>(lParam));
      return true;
    default:
      return false;
  }
}

bool IsOnlineTimeoutError() {
  const OnlineSession* session = g_OnlineSession;
  if (!session) return false;
  // A timeout can come from either side: HTTP status 408 from the server, or 12002, the Windows
  // internet libraries' own timeout code.
  return (session->errorKind == kErrorHttpStatus && session->errorCode == 408) ||
         (session->errorKind == kErrorTransport && session->errorCode == 12002);
}

bool IsOnlineTimeout() { return IsOnlineTimeoutError(); }
