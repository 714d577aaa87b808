/*
 * Interprets a line-based script whose commands fetch a file, start a program, or start one and
 * wait for it. RunUpdateScript loads the text and folders into one process-wide state, then
 * executes lines until a result other than kScriptGoOn ends the run; EndMessageForResult turns
 * that result into the message for the window. A download must mark its file as verified before a
 * later line can start it, since StartUpdateProgram looks the path up in that set. The runner
 * class adds a thread, and a cancel reaches the script through an atomic flag and a counted
 * wake-up.
 */
#include "online/update_script.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "online/network_settings.h"
#include "online/profile_store.h"
#include "online/update_download.h"
#include "platform/files/paths.h"
#include "platform/files/private_files.h"
#include "platform/shell/shell.h"

namespace {

// A runner being deleted waits this long for its thread: a download's cancel is bounded, and
// the polls of a download and of CALL see the cancel within half a second.
constexpr auto kRunnerJoinBound = std::chrono::seconds(20);
constexpr DWORD kCancelPollMs = 500;

// The text, the token and the folders have no lock of their own: they belong to the thread that
// holds runLock. Other threads may touch the atomics, the wake count and lastTmp.
struct ScriptState {
  std::atomic<HWND> window{nullptr};
  std::atomic<UINT> message{0};
  std::string text;
  std::size_t pos = 0;
  std::string token;
  std::string tmp;
  std::string app;
  // Full paths. SetScriptFolders empties the set, so a file checked in one run cannot be started
  // by the next.
  std::set<std::string> verified;
  bool programRunsOn = false;  // a program this run started may still run from $tmp
  std::atomic<bool> cancel{false};
  std::atomic<unsigned> failureCode{0};
  std::atomic<unsigned> failureValue{0};

  std::mutex wakeLock;
  std::condition_variable wake;
  unsigned wakeCount = 0;

  std::mutex runLock;  // one script at a time
  std::mutex tmpLock;  // guards lastTmp, read by other threads
  std::string lastTmp;
};

// Never destroyed: a runner thread left behind by a deleted runner may still use it at exit.
ScriptState& State() {
  static ScriptState* state = new ScriptState;
  return *state;
}

int RealStart(const std::string& name, bool wait) { return StartUpdateProgram(name, wait); }

const UpdateScriptActions kRealActions{&DownloadUpdateFile, &RealStart};
std::atomic<const UpdateScriptActions*> g_actions{&kRealActions};
UpdateScriptActions g_replacedActions;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A command's argument; false when the line or the text ends first.
bool ReadArgument(std::string& out) {
  // A line end met here is already consumed, so a caller that gets false must not skip the line
  // again: it would lose the next one.
  int kind = NextScriptToken();
  if (kind == kScriptEnd || kind == kScriptLineEnd) return false;
  out = ScriptToken();
  return true;
}

std::uint64_t ParseDecimal(const std::string& text) {
  // One below UINT64_MAX / 10 leaves room for any last digit: the largest v let through,
  // 1844674407370955160, becomes at most 18446744073709551609.
  constexpr std::uint64_t kLimit = UINT64_MAX / 10 - 1;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // A size no file can have stays one, instead of wrapping onto a small one.
    if (v > kLimit) return UINT64_MAX;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// Stops at the first character that is no hex digit: "1F" gives 31, "0x1F" gives 0. Beyond eight
// digits the earlier ones are shifted out and the last eight remain.
std::uint32_t ParseHex(const std::string& text) {
  std::uint32_t v = 0;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    v = (v << 4) | d;
  }
  return v;
}

std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// A fresh private folder for this run's files.
std::string MakeRunFolder() { return platform::CreatePrivateTempFolder("vl3-update-"); }

// The run's files go with it, but for a program started from the folder that still runs there
// (an EXEC's, or a CALL's whose wait was cancelled): its files stay for it.
void EndRunFolder() {
  const ScriptState& s = State();
  if (s.tmp.empty() || s.programRunsOn) return;
  std::error_code ec;
  std::filesystem::remove_all(s.tmp, ec);
}

// The installation folder from the product key, else the current directory.
std::string InstallationFolder() {
  NetworkCfgSettings names;
  ProfileStore store(names.ProductName(), names.CompanyName());
  std::string app = store.ReadString("Install", "InstallInfo", "");
  if (app.empty()) {
    std::error_code ec;
    app = std::filesystem::current_path(ec).string();
  }
  return WithoutTrailingSeparator(app);
}

}  // namespace

// --- the runner ------------------------------------------------------------------------------

struct UpdateScriptRunner::Job {
  // The job is shared by the runner and its thread, so it outlives whichever goes first; done is
  // written and read under this lock.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

namespace {

void RunAndPost(const std::string& script, HWND window, UINT message) {
  if (script.empty()) return;
  UpdateEndMessage end = EndMessageForResult(RunUpdateScript(script));
  if (window)
    PostMessage(window, message, static_cast<WPARAM>(end.kind), static_cast<LPARAM>(end.value));
}

}  // namespace

UpdateScriptRunner::UpdateScriptRunner(std::string script) : script_(std::move(script)) {}

UpdateScriptRunner::~UpdateScriptRunner() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> l(job_->lock);
  if (!job_->done) {
    // The cancel goes out first, since the script may be waiting in a download or a CALL. The wait
    // below releases the job's lock so that the thread can set done.
    RaiseUpdateCancelFlag();
    job_->ended.wait_for(l, kRunnerJoinBound, [&] { return job_->done; });
  }
  bool done = job_->done;
  l.unlock();
  if (done) {
    thread_.join();
  } else {
    // The thread keeps its own copies and its job; it ends at its next stop check.
    OutputDebugString("update script: the runner thread did not end in time\n");
    thread_.detach();
  }
}

// The members serve the end message, the process-wide copies the download step, where the latest
// Init wins. Call it before Start, which copies the members into the thread.
void UpdateScriptRunner::Init(HWND window, UINT message) {
  window_ = window;
  message_ = message;
  State().window = window;
  State().message = message;
}

int UpdateScriptRunner::Start() {
  // The thread stays joinable after its script has ended, so a runner starts a thread only once.
  if (thread_.joinable()) return 0;
  job_ = std::make_shared<Job>();
  // Captures copies and not the runner itself, which lets the thread go on after the destructor
  // has detached it.
  thread_ = std::thread([job = job_, script = script_, window = window_, message = message_] {
    RunAndPost(script, window, message);
    std::lock_guard<std::mutex> l(job->lock);
    job->done = true;
    job->ended.notify_all();
  });
  return 1;
}

void UpdateScriptRunner::Run() { RunAndPost(script_, window_, message_); }

UpdateEndMessage EndMessageForResult(int result) {
  switch (result) {
    case kScriptGoOn:
      return {kUpdateCompleted, 0};
    case kScriptCancelled:
      return {kUpdateCancelled, 0};
    case kScriptProgramStarted:
      return {kUpdateRestart, 0};
    case kScriptStartFailed:
      return {kUpdateStartFailed, 0};
    case kScriptDownloadError: {
      unsigned code = UpdateDownloadFailureCode();
      if (code == kDownloadErrorInternet)
        return {kUpdateNetworkError, UpdateDownloadFailureValue()};
      if (code == kDownloadErrorRefused) return {kUpdateRefused, UpdateDownloadFailureValue()};
      return {kUpdateDownloadFailed, code};
    }
    case kScriptFileWrong:
      return {kUpdateFileWrong, UpdateDownloadFailureCode()};
    default:
      return {kUpdateScriptError, 0};
  }
}

// --- running a script ------------------------------------------------------------------------

int RunUpdateScript(std::string_view text) {
  ScriptState& s = State();
  std::lock_guard<std::mutex> run(s.runLock);
  BeginScriptText(text);
  SetScriptFolders(MakeRunFolder(), InstallationFolder());
  {
    std::lock_guard<std::mutex> l(s.tmpLock);
    // Other threads read this copy, because s.tmp itself is changed without a lock.
    s.lastTmp = s.tmp;
  }
  // A successful EXEC returns kScriptProgramStarted, so the lines after it are not run; a CALL
  // whose program has ended lets the script continue.
  int result = kScriptGoOn;
  while (!AtScriptTextEnd() && result == kScriptGoOn) result = ExecuteScriptLine();
  EndRunFolder();
  return result;
}

std::string UpdateScriptTempFolder() {
  std::lock_guard<std::mutex> l(State().tmpLock);
  return State().lastTmp;
}

void RaiseUpdateCancelFlag() {
  // Set before the wake-up, so that a waiter roused by it finds the flag raised.
  State().cancel = true;
  WakeUpdateScript();
}
bool UpdateCancelRaised() { return State().cancel; }
void ClearUpdateCancelFlag() { State().cancel = false; }

void BeginScriptText(std::string_view text) {
  ScriptState& s = State();
  s.text.assign(text.substr(0, text.find('\0')));
  s.pos = 0;
  s.token.clear();
}

bool AtScriptTextEnd() { return State().pos >= State().text.size(); }

const std::string& ScriptToken() { return State().token; }

// Leaves the text in the token and returns its kind, with the position just behind what was read.
// The line EXEC "my file" yields a word, then my file as quoted, then the line end. A token is cut
// at kScriptTokenMax characters, and the next call goes on with the rest.
int NextScriptToken() {
  ScriptState& s = State();
  const std::string& t = s.text;
  std::size_t& p = s.pos;
  s.token.clear();
  while (p < t.size() && IsSpace(t[p])) ++p;
  if (p >= t.size()) return kScriptEnd;
  if (t[p] == '\n') {
    ++p;
    return kScriptLineEnd;
  }
  if (t[p] == '"') {
    ++p;
    // A newline also ends an unclosed quote and is left in place, so the next call still reports
    // the line end.
    while (p < t.size() && t[p] != '"' && t[p] != '\n' && s.token.size() < kScriptTokenMax)
      s.token += t[p++];
    if (p < t.size() && t[p] == '"') ++p;
    return kScriptQuoted;
  }
  while (p < t.size() && !IsSpace(t[p]) && t[p] != '\n' && s.token.size() < kScriptTokenMax)
    s.token += t[p++];
  return kScriptWord;
}

void SkipScriptLine() {
  for (;;) {
    int kind = NextScriptToken();
    if (kind == kScriptEnd || kind == kScriptLineEnd) return;
  }
}

int ExecuteScriptLine() {
  int kind = NextScriptToken();
  if (kind == kScriptEnd || kind == kScriptLineEnd) return kScriptGoOn;
  // Refers to the shared token, which the handlers overwrite with their arguments, so it must not
  // be read once one of them has run.
  const std::string& command = ScriptToken();
  if (command == "HTTPGET") return ScriptCmdHttpGet();
  if (command == "EXEC") return ScriptCmdExec();
  if (command == "CALL") return ScriptCmdCall();
  SkipScriptLine();
  return kScriptSyntaxError;
}

int ScriptCmdHttpGet() {
  ClearUpdateCancelFlag();
  std::string location, size, crc;
  if (!ReadArgument(location) || !ReadArgument(size) || !ReadArgument(crc))
    return kScriptSyntaxError;
  SkipScriptLine();
  std::string url = "http:/" + location;
  // Where the file comes from and where it goes are checked before anything is fetched.
  UpdateLocation where;
  if (!ParseUpdateUrl(url, where)) return kScriptSyntaxError;
  return g_actions.load()->download(url, ParseDecimal(size), ParseHex(crc));
}

namespace {

int ProgramCommand(bool wait) {
  std::string token;
  if (!ReadArgument(token)) return kScriptSyntaxError;
  std::string name = SubstituteScriptVariables(token);
  SkipScriptLine();
  // Checked after the substitution, so that a separator brought in by a variable is refused as
  // well.
  if (!IsPlainFileName(name)) return kScriptStartFailed;
  return g_actions.load()->start(name, wait);
}

}  // namespace

int ScriptCmdExec() { return ProgramCommand(false); }
int ScriptCmdCall() { return ProgramCommand(true); }

// With $tmp as /t/a, "$tmp/x" becomes "/t/a/x", while "$tmpx" and "$tmp_1" stay as they are.
// Inserted text is not scanned again.
std::string SubstituteScriptVariables(std::string_view token) {
  const ScriptState& s = State();
  std::string out;
  std::size_t i = 0;
  while (i < token.size() && out.size() < kScriptTokenMax) {
    std::string_view rest = token.substr(i);
    bool tmp = rest.starts_with("$tmp"), app = rest.starts_with("$app");
    if ((tmp || app) && (rest.size() == 4 || !IsWordChar(rest[4]))) {
      out += tmp ? s.tmp : s.app;
      i += 4;
    } else {
      out += token[i++];
    }
  }
  // A folder is appended whole, so the last one can overshoot the limit, which the loop tests only
  // between steps.
  if (out.size() > kScriptTokenMax) out.resize(kScriptTokenMax);
  return out;
}

void SetScriptFolders(std::string tmp, std::string app) {
  ScriptState& s = State();
  s.tmp = std::move(tmp);
  s.app = std::move(app);
  s.verified.clear();
  s.programRunsOn = false;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass
    // for a control character.
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  return !drive;
}

void SetUpdateScriptActions(const UpdateScriptActions& actions) {
  g_replacedActions = actions;
  g_actions = &g_replacedActions;
}
void RestoreUpdateScriptActions() { g_actions = &kRealActions; }

int StartUpdateProgram(const std::string& name, bool wait) {
  ScriptState& s = State();
  if (s.tmp.empty() || !IsPlainFileName(name)) return kScriptStartFailed;
  // Must come out spelt as MarkVerifiedDownload received it, since the set compares plain strings.
  std::string path = platform::ResolvePath(s.tmp + "/" + name);
  if (!s.verified.count(path)) return kScriptStartFailed;
  if (!platform::IsRegularFileNotLink(path)) return kScriptStartFailed;

  STARTUPINFO si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcess(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                     nullptr, s.tmp.c_str(), &si, &pi))
    return kScriptStartFailed;
  CloseHandle(pi.hThread);
  if (!wait) {
    CloseHandle(pi.hProcess);
    s.programRunsOn = true;
    return kScriptProgramStarted;
  }
  int result = kScriptGoOn;
  // Each timeout is a chance to see a cancel, which is noticed within about 500 ms. A program that
  // ends by itself gives kScriptGoOn whatever its exit code.
  while (WaitForSingleObject(pi.hProcess, kCancelPollMs) == WAIT_TIMEOUT) {
    if (UpdateCancelRaised()) {
      s.programRunsOn = true;
      result = kScriptCancelled;
      break;
    }
  }
  CloseHandle(pi.hProcess);
  return result;
}

// --- state shared with the download step -----------------------------------------------------

HWND UpdateScriptWindow() { return State().window; }
UINT UpdateScriptMessage() { return State().message; }
const std::string& ScriptTempVariable() { return State().tmp; }

void MarkVerifiedDownload(const std::string& path) { State().verified.insert(path); }
void ForgetVerifiedDownload(const std::string& path) { State().verified.erase(path); }

void SetUpdateDownloadFailure(unsigned code, unsigned value) {
  State().failureCode = code;
  State().failureValue = value;
}
unsigned UpdateDownloadFailureCode() { return State().failureCode; }
unsigned UpdateDownloadFailureValue() { return State().failureValue; }

void WakeUpdateScript() {
  ScriptState& s = State();
  {
    // The count changes under the lock, so a wake cannot slip in between a waiter's test of the
    // count and its going to sleep.
    std::lock_guard<std::mutex> l(s.wakeLock);
    ++s.wakeCount;
  }
  s.wake.notify_all();
}

unsigned UpdateScriptWakeCount() {
  ScriptState& s = State();
  std::lock_guard<std::mutex> l(s.wakeLock);
  return s.wakeCount;
}

// Say the caller took count 7 and found no verdict, and a wake made it 8 before this call: 8
// differs from 7, so it returns at once. A spurious wake-up leaves the count alone and the wait
// goes on.
void WaitUpdateScriptWake(unsigned seen, unsigned ms) {
  ScriptState& s = State();
  std::unique_lock<std::mutex> l(s.wakeLock);
  s.wake.wait_for(l, std::chrono::milliseconds(ms), [&] { return s.wakeCount != seen; });
}
