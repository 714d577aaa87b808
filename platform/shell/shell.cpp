/*
 * Starts programs, opens files and links, and loads shared libraries under the Windows call names,
 * on top of posix_spawn, waitpid, xdg-open and the dl functions. CreateProcessA splits its command
 * line, starts the child through SpawnProcess and returns handles to a ProcessObject. A detached
 * thread waits for the child, records its exit code under WaitLock and wakes the waiters;
 * GetExitCodeProcess reads the result under the same lock. ShellExecuteA goes to the hook from
 * SetOpenHook if one is set, otherwise to xdg-open.
 */
#include "platform/shell/shell.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/files/paths.h"

extern char** environ;

namespace platform {
namespace {

// Becomes signaled once and stays so: finished is set when the child has been reaped and is not
// set back.
class ProcessObject : public KernelObject {
 public:
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return finished; }
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
};

// constinit makes the lock ready before any start-up code runs, so a hook may be set from a static
// initialiser.
constinit std::mutex g_hookLock;
OpenHook& Hook() {  // never destroyed: threads may still open things at exit
  static auto* hook = new OpenHook;
  return *hook;
}

}  // namespace

// Failure is reported in result.error as an errno value. On success the child is the caller's to
// reap with waitpid, or it stays a zombie.
SpawnResult SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         bool newProcessGroup, bool inheritFiles) {
  SpawnResult result;
  if (argv.empty()) {
    result.error = EINVAL;
    return result;
  }
  // The pointers refer to the strings in argv, which outlive the call; the list must end with a
  // null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  // Descriptors 0, 1 and 2 stay open; everything from 3 up is closed in the child alone.
  if (!inheritFiles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (newProcessGroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid, so it leads a new group.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  pid_t pid = 0;
  // A path with a slash runs that file; a bare name is looked up on PATH.
  int rc = argv[0].find('/') != std::string::npos
               ? posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ)
               : posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  result.ok = rc == 0;
  // posix_spawn returns the error number itself instead of setting errno.
  result.error = rc;
  result.pid = pid;
  return result;
}

// Keeps the final slash, so /opt/x/app gives /opt/x/ and a file name can be appended directly.
std::string ExecutableFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// An empty hook brings back xdg-open.
void SetOpenHook(OpenHook hook) {
  std::lock_guard<std::mutex> l(g_hookLock);
  Hook() = std::move(hook);
}

// Splits at blanks outside quotes. Backslashes are special only before a quote: a\\"b c" d gives
// a\b c and d, since the pair becomes one backslash and the quote then opens a quoted part. An
// empty pair of quotes still yields an empty argument, and an unclosed quote runs to the end of
// the line.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < line.size() && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          // An odd count makes the quote literal: three backslashes and a quote give one backslash
          // and a quote.
          if (slashes % 2) {
            arg += '"';
          } else {
            quoted = !quoted;
          }
        } else {
          arg.append(slashes, '\\');
          // i already stands past the run, and the loop's own step would skip that character. In
          // the quote case above the step is wanted, as the quote has been used up.
          --i;
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      arg += c;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace platform

using namespace platform;

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, void*, void*, BOOL inheritHandles,
                    DWORD flags, LPVOID, LPCSTR currentDirectory, STARTUPINFOA*,
                    PROCESS_INFORMATION* info) {
  if (!info || (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> argv =
      commandLine ? SplitCommandLine(commandLine) : std::vector<std::string>{};
  std::string program =
      applicationName ? ResolvePath(applicationName) : (argv.empty() ? "" : ResolvePath(argv[0]));
  if (argv.empty()) argv.push_back(program);
  // An application name takes the place of the command line's first word, so the child sees the
  // resolved program as its argv[0].
  argv[0] = program;
  std::string cwd = currentDirectory ? ResolvePath(currentDirectory) : "";
  SpawnResult r =
      SpawnProcess(argv, cwd, (flags & CREATE_NEW_PROCESS_GROUP) != 0, inheritHandles != FALSE);
  if (!r.ok) {
    SetLastError(r.error == ENOENT   ? ERROR_FILE_NOT_FOUND
                 : r.error == EACCES ? ERROR_ACCESS_DENIED
                                     : ERROR_BAD_FORMAT);
    return FALSE;
  }
  auto* proc = new ProcessObject();
  proc->AddRef();  // the reaper's reference
  HANDLE h = MakeHandle(proc);
  // The second handle stands for the main thread; it refers to the same object.
  proc->AddRef();
  // Both fields below carry the same handle value, which callers close twice; the extra count and
  // reference match the second close.
  ++proc->openHandles;
  info->hProcess = h;
  info->hThread = h;
  info->dwProcessId = static_cast<DWORD>(r.pid);
  info->dwThreadId = static_cast<DWORD>(r.pid);
  pid_t pid = r.pid;
  std::thread([proc, pid] {
    int status = 0;
    // A signal can interrupt the wait, so it is repeated on EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> l(WaitLock());
      // A child that ended by a signal has no exit status and is given 0xFFFFFFFF.
      proc->exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0xFFFFFFFFu;
      proc->finished = true;
    }
    NotifyWaiters();
    proc->Release();
  }).detach();
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  // The cast yields null for a handle to another kind of object, which is then refused.
  auto* p = dynamic_cast<ProcessObject*>(ObjectFromHandle(process));
  if (!p || !exitCode) return FALSE;
  std::lock_guard<std::mutex> l(WaitLock());
  *exitCode = p->finished ? p->exitCode : STILL_ACTIVE;
  return TRUE;
}

// By the Windows convention a result above 32 means success: 42 here, against 2 and 31 for
// failures.
HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, int) {
  auto answer = [](std::uintptr_t v) { return reinterpret_cast<HINSTANCE>(v); };
  if (!file || !*file) return answer(2);  // file not found
  std::string target(file);
  bool url = target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
  if (!url) {
    // A relative name is made absolute, so the opener does not depend on the current directory.
    target = ResolvePath(target);
    if (target.empty() || target[0] != '/') {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof(cwd))) target = std::string(cwd) + "/" + target;
    }
    if (::access(target.c_str(), F_OK) != 0) return answer(2);
  }
  OpenHook hook;
  {
    std::lock_guard<std::mutex> l(g_hookLock);
    // Copied under the lock and called after it is released, so a hook may itself call SetOpenHook
    // without deadlock.
    hook = Hook();
  }
  if (hook) return answer(hook(target) ? 42 : 31);
  // The opener's own exit status is not waited for; it is reaped in the background.
  SpawnResult r = SpawnProcess({"xdg-open", target}, "");
  if (!r.ok) return answer(31);  // no association
  pid_t pid = r.pid;
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return answer(42);
}

HMODULE LoadLibraryA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // RTLD_NOW makes missing symbols fail here rather than at a later call.
  void* h = ::dlopen(ResolvePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLastError(ERROR_FILE_NOT_FOUND);
  return h;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<FARPROC>(::dlsym(module, name));
}

BOOL FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0 ? TRUE : FALSE; }

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0 || !buffer || size == 0) return 0;
  // Leaves room for the NUL: with size 4, /opt/app is cut to /op and 3 is returned. The zero check
  // above keeps size - 1 from wrapping.
  DWORD len = static_cast<DWORD>(std::min<ssize_t>(n, size - 1));
  std::memcpy(buffer, buf, len);
  buffer[len] = '\0';
  return len;
}
