// The update-script runner: a small line language from the service that downloads files into a
// private temporary folder, checks them and starts the programs among them. Its end and the
// downloads' progress reach the game window as one message (kind in wParam, value in lParam).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/win32.h"

// Kinds of the update message.
inline constexpr int kUpdateCompleted = 0;
inline constexpr int kUpdateRestart = 1;          // EXEC started a program: the game must restart
inline constexpr int kUpdateScriptError = 2;      // bad syntax, unknown command or refused argument
inline constexpr int kUpdateCancelled = 3;        // the player cancelled
inline constexpr int kUpdateStartFailed = 4;      // a program could not (or may not) be started
inline constexpr int kUpdateRefused = 5;          // value: the HTTP status
inline constexpr int kUpdateNetworkError = 6;     // value: the WinInet error
inline constexpr int kUpdateDownloadFailed = 7;   // value: the download library's error code
inline constexpr int kUpdateFileWrong = 8;        // value: a verify code below
inline constexpr int kUpdateDownloadStarted = 9;  // value: the total size, 0 when unknown
inline constexpr int kUpdateProgress = 10;        // value: bytes received so far

// Values of a wrong file (kind 8).
inline constexpr unsigned kVerifyUnreadable = 1;
inline constexpr unsigned kVerifySizeDiffers = 2;
inline constexpr unsigned kVerifyCrcDiffers = 3;

// What the commands and the script return.
inline constexpr int kScriptGoOn = 0;
inline constexpr int kScriptCancelled = 1;
inline constexpr int kScriptProgramStarted = 2;
inline constexpr int kScriptStartFailed = 3;
inline constexpr int kScriptDownloadError = 4;
inline constexpr int kScriptFileWrong = 5;
inline constexpr int kScriptSyntaxError = -1;

// What NextScriptToken finds.
inline constexpr int kScriptEnd = 0;
inline constexpr int kScriptLineEnd = 10;
inline constexpr int kScriptWord = 257;
inline constexpr int kScriptQuoted = 258;
inline constexpr std::size_t kScriptTokenMax = 1023;

class UpdateScriptRunner {
 public:
  explicit UpdateScriptRunner(std::string script);
  // A run still going is cancelled and waited for, within a bound.
  virtual ~UpdateScriptRunner();
  UpdateScriptRunner(const UpdateScriptRunner&) = delete;
  UpdateScriptRunner& operator=(const UpdateScriptRunner&) = delete;

  // The window and message of every report, the downloads' included.
  void Init(HWND window, UINT message);
  // Runs the script on a thread of its own; 0 when one was started already.
  int Start();
  // Runs the script here and posts its end message; an empty script posts nothing.
  void Run();

 private:
  struct Job;
  std::string script_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  std::shared_ptr<Job> job_;
  std::thread thread_;
};

// The end message of a script result: kind and value.
struct UpdateEndMessage {
  int kind;
  std::uint32_t value;
};
UpdateEndMessage EndMessageForResult(int result);

// Runs a whole script in a fresh private $tmp (mode 0700, under the system's temporary folder),
// removed with its files when the script ends, unless a program the run started may still run
// from it (EXEC, or a CALL whose wait was cancelled). Only one script runs at a time in the
// process; a second caller waits for the first.
int RunUpdateScript(std::string_view text);
// The $tmp of the latest run (empty before one, or when it could not be made); gone once the run
// has ended, unless a program runs on there.
std::string UpdateScriptTempFolder();

// Raised by the player's cancel; looked at while a download or a CALL waits, and cleared at the
// start of each HTTPGET.
void RaiseUpdateCancelFlag();
bool UpdateCancelRaised();
void ClearUpdateCancelFlag();

// The pieces of a run, on the process-wide script state (the script thread's alone).
void BeginScriptText(std::string_view text);  // the text ends at its first NUL
bool AtScriptTextEnd();
int NextScriptToken();
const std::string& ScriptToken();
void SkipScriptLine();
int ExecuteScriptLine();
int ScriptCmdHttpGet();
int ScriptCmdExec();
int ScriptCmdCall();
// Replaces "$tmp" and "$app" not followed by a letter, digit or underscore; at most 1023
// characters come out.
std::string SubstituteScriptVariables(std::string_view token);
// Sets $tmp and $app as a run does; the set of verified downloads starts empty.
void SetScriptFolders(std::string tmp, std::string app);

// A name that stays inside $tmp: not empty, "." or "..", no slash, backslash or control
// character, no drive letter.
bool IsPlainFileName(std::string_view name);

// The commands' effects; the fuzz target puts stand-ins in their place. `download` is given
// the URL ("http://" host path) and the expected size and CRC-32; `start` a plain file name of
// $tmp and whether to wait for the program.
struct UpdateScriptActions {
  int (*download)(const std::string& url, std::uint64_t size, std::uint32_t crc);
  int (*start)(const std::string& name, bool wait);
};
void SetUpdateScriptActions(const UpdateScriptActions& actions);
void RestoreUpdateScriptActions();

// EXEC (wait false) and CALL (wait true): the file must have been downloaded and verified in
// this run and still be a regular file. It runs in $tmp with its path as its only argument, in
// a process group of its own, inheriting no files. CALL's wait ends with a cancel (the program
// runs on).
int StartUpdateProgram(const std::string& name, bool wait);

// --- process-wide state the download step shares ---------------------------------------------

HWND UpdateScriptWindow();
UINT UpdateScriptMessage();
const std::string& ScriptTempVariable();
// A download verified in this run (its full path) may be started; a new download of the same
// path withdraws it first.
void MarkVerifiedDownload(const std::string& path);
void ForgetVerifiedDownload(const std::string& path);
// The error code and value of the last failed download.
void SetUpdateDownloadFailure(unsigned code, unsigned value);
unsigned UpdateDownloadFailureCode();
unsigned UpdateDownloadFailureValue();
// Wakes the script thread's wait (a verdict or a cancel arrived). The waiter takes the wake
// count before it looks at what it waits for; the wait ends at a later wake or after `ms`.
void WakeUpdateScript();
unsigned UpdateScriptWakeCount();
void WaitUpdateScriptWake(unsigned seen, unsigned ms);
