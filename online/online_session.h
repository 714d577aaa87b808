// The game's side of the online service: one session, begun once per program run, that starts
// one request at a time on the service client and turns the client's window messages into a
// request state the screens poll once per frame. It also keeps the member id in the registry,
// the keep-alive switch the end of frame drives, and the checks of the stage record sent after
// a cleared stage and of the record the server answers. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "online/game_service_client.h"
#include "online/service_replies.h"
#include "platform/base/win32.h"

class OnlineSession;

extern OnlineSession* g_OnlineSession;       // null while no session is started
extern std::uint8_t g_OnlineSessionStarted;  // 1 while started
extern std::uint8_t g_OnlineReturnToTitle;   // set by the online flow, cleared by the dispatcher
extern std::uint8_t g_OnlineHaltEntered;     // the end of frame entered the online error halt

// Request states.
inline constexpr int kRequestOk = 0;
inline constexpr int kRequestError = 1;
inline constexpr int kRequestBusy = 2;
inline constexpr int kRequestIdle = 4;

// Request kinds.
inline constexpr int kRequestConnect = 1;
inline constexpr int kRequestKeyExchange = 2;
inline constexpr int kRequestNegotiate = 3;
inline constexpr int kRequestAuthenticate = 4;
inline constexpr int kRequestUpdateScript = 5;
inline constexpr int kRequestUpdateCancel = 6;
inline constexpr int kRequestLogin = 7;
inline constexpr int kRequestStageRecord = 11;

// Error kinds; the error dialog picks its message from kind and code.
inline constexpr int kErrorHttpStatus = 0;
inline constexpr int kErrorTransport = 1;
inline constexpr int kErrorUpdate = 2;
inline constexpr int kErrorResolve = 3;
inline constexpr int kErrorFault = 4;
inline constexpr int kErrorArgument = 6;
inline constexpr int kErrorServerRecord = 7;
inline constexpr int kErrorNone = 8;

// Codes of argument and record errors.
inline constexpr int kCodeStageRecordRange = -6;
inline constexpr int kCodeServerRecordRange = -7;
inline constexpr int kCodeAccountIdLength = -8;
inline constexpr int kCodePasswordLength = -9;
inline constexpr int kCodeMemberIdLength = -10;
// A call that succeeded without the reply its handler needs.
inline constexpr int kCodeMissingReply = -1;

// Member id, account id and password: at most this many characters.
inline constexpr std::size_t kOnlineIdMax = 20;

// The stage record sent after a cleared stage and the record the server answers: twelve
// 32-bit integers in the machine's order each.
inline constexpr std::size_t kStageRecordSize = 48;
// False for null and for any word out of its range.
bool ValidateStageRecord(const void* record);
bool ValidateServerRecord(const void* record);

// Where the member id is kept: HKEY_CURRENT_USER\<key>, value <name>.
inline constexpr const char* kCitizenIdKey = "Software\\VEMO\\Orvantide 3";
inline constexpr const char* kCitizenIdValue = "CitizenID";

// The default notice of a closed service: this UI message.
inline constexpr int kClosedServiceNotice = 517;
// Where the session reads UI messages; tests put their own table in its place (null: the game's).
using OnlineUiMessageLookup = const char* (*)(int index);
void SetOnlineUiMessageLookup(OnlineUiMessageLookup lookup);

// What makes the session's client; tests put their own in its place (null: the game's).
using OnlineClientFactory = std::unique_ptr<GameServiceClient> (*)();
void SetOnlineClientFactory(OnlineClientFactory factory);

class OnlineSession {
 public:
  // Empty lists, the reset, then the member id from the registry. No client yet.
  OnlineSession();
  ~OnlineSession();
  OnlineSession(const OnlineSession&) = delete;
  OnlineSession& operator=(const OnlineSession&) = delete;

  // Deletes the client and forgets everything but the member id.
  void Reset();
  // A new client bound to the window.
  void CreateClient(HWND window);
  GameServiceClient* GetClient() const { return client.get(); }

  // ---- requests: 0 started, 1 refused (an argument refusal sets error kind 6) ---------------
  int BeginConnect();
  int BeginKeyExchange();
  int BeginNegotiate();
  int BeginAuthenticate(const char* memberId, const char* password);
  int BeginLogin(const char* accountId);
  int BeginStageRecordUpload(const void* record);  // kStageRecordSize bytes
  int BeginUpdateScript();
  int CancelUpdateScript();  // 4 when no update script runs
  int Logout();

  // ---- pollers: 4 when the request in progress is another; else its state, and a request
  // that is no longer busy is closed (idle, kind 0) ----------------------------------------------
  int PollConnect();
  int PollKeyExchange();  // after a server switch: busy again as a connect request
  int PollNegotiate();
  int PollAuthenticate();
  int PollUpdateCancel();
  int PollLogin();
  // 0 with the server's record in `reply` (kStageRecordSize bytes) when it is in range; 1 on
  // a failed request or a record out of range, `reply` then left alone.
  int PollStageRecordReply(void* reply);
  // The download's percent; 1 (closed) on error, else 0.
  int PollUpdateProgress(int* percent);
  // Whether the script ended and needs a restart; 1 (closed) on error, else 0.
  int PollUpdateResult(std::uint8_t* finished, std::uint8_t* restart);

  // ---- queries --------------------------------------------------------------------------------
  // The client's transport error when there is one, else the stored code.
  int GetLastError() const;
  bool IsConnectionLost() const { return connectionLost != 0; }
  bool HasNoticeList() const { return !noticePages.empty(); }
  bool HasMessageList() const { return !serverMessages.empty(); }

  // ---- keep-alive (from the end of frame) -----------------------------------------------------
  void EnableKeepAlive();
  void DisableKeepAlive();
  void TickKeepAlive();

  // ---- results (from HandleOnlineMessage) -----------------------------------------------------
  // Kind 0 for an HTTP status in 100..505, else kind 1; the client's transport error first.
  void SetErrorCode(int code);
  void OnResolveResult(int code);
  void OnKeyExchangeResult(int status);
  void OnSeeOther();
  void OnCallFinished(int callState, bool valid, std::unique_ptr<ServiceReply> reply);
  void OnNegotiationReply(const NegotiationReply& reply);
  void OnAuthenticationReply(const AuthenticationReply& reply);
  void OnLoginReply(const LoginReply& reply);
  void OnMethodReply(int callState, std::unique_ptr<ServiceReply> reply);
  void OnHttpError(int status);
  void OnCallFailed(int code);
  void OnUpdateScript(int kind, std::int64_t value);
  // Moves to the next server and starts resolving it; false when none is left.
  bool TryNextHost();

  void LoadCitizenId();
  bool SaveCitizenId() const;

  // ---- state, in the order the screens and the error dialog read it ---------------------------
  int connectionLost = 0;
  int loginStep = 0;  // 0 none, 1 resolved, 2 key exchanged, 3 negotiated, 4 authenticated, 5 in
  std::vector<std::string> noticePages;
  std::vector<AccountEntry> accounts;
  std::vector<std::int32_t> wnList;
  char memberId[kOnlineIdMax + 1] = {};
  char accountId[kOnlineIdMax + 1] = {};  // names the save file
  std::string updateScript;
  int requestKind = 0;
  int requestState = kRequestIdle;
  int updateKind = kNoUpdate;
  int errorCode = 0;
  std::uint8_t restartFlag = 0;
  std::uint8_t updateFinished = 0;
  int errorKind = kErrorNone;
  std::int32_t updateTotal = 0;
  std::int32_t updateDone = 0;
  std::vector<std::uint8_t> recordReply;
  std::vector<SummaryEntry> summaryList;
  std::uint8_t hostSwitchPending = 0;
  std::vector<std::string> serverMessages;
  std::unique_ptr<GameServiceClient> client;
  std::uint8_t keepAliveEnabled = 0;
  std::uint8_t serviceClosed = 0;
  // The window the client reports to.
  HWND window = nullptr;
  // A resolve result that arrived for a server switch before the key exchange's failure was
  // polled; the connect request that the poll starts takes it when it is polled.
  std::uint8_t resolveHeld = 0;
  int heldResolveResult = 0;

 private:
  int PollSimple(int kind);
  void CloseRequest();
  void Fail(int kind, int code);
  void Refuse(int code);
  void AddClosedServiceNotice();
};

// ---- the one session ----------------------------------------------------------------------------

// False when one is started already; else makes it, with its client bound to the window.
bool StartOnlineSession(HWND window);
// False when none is started; else logs out (at most about ten seconds), destroys the session,
// and frees what its messages still queued for the window carry.
bool StopOnlineSession();
OnlineSession* GetOnlineSession();

// The window procedure hands every message to this first while a session is started; true
// when it was the session's (0xB001..0xB008, but not 0xB003). Payloads (0xB004's text,
// 0xB005's reply) are the handler's to free.
bool HandleOnlineMessage(OnlineSession* session, UINT message, WPARAM wParam, LPARAM lParam);

// The last failure was a time-out: HTTP 408, or the transport's time-out 12002.
bool IsOnlineTimeoutError();
// The same, as the unit table's queries name it.
bool IsOnlineTimeout();
