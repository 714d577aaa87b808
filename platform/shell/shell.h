// Starting programs, opening documents and URLs, and loading libraries.
// Programs are started with an argument vector, never through a shell.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/base/show_states.h"
#include "platform/base/sync.h"
#include "platform/base/types.h"
#include "platform/files/paths.h"

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
using STARTUPINFO = STARTUPINFOA;
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;

// applicationName is the program (a Windows-style path is resolved); commandLine, when
// given, is split into arguments with Windows quoting rules (its first word is argv[0]);
// without one the argument vector is the program's path alone. Without inheritHandles the
// program keeps none of our open files but the standard three.
// The process handle is signalled when the program ends; hThread is a second handle to it.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, void* processAttributes,
                    void* threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                    LPCSTR currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* info);
#define CreateProcess CreateProcessA
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// Opens a URL or document with the desktop's handler (xdg-open). Answers a value above 32
// on success, as the Win32 call does.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int show);
#define ShellExecute ShellExecuteA

HMODULE LoadLibraryA(LPCSTR path);
#define LoadLibrary LoadLibraryA
using FARPROC = void (*)();
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// With a null module: the running program's own path.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
#define GetModuleFileName GetModuleFileNameA

namespace platform {

struct SpawnResult {
  bool ok = false;
  int error = 0;  // errno when not ok
  int pid = 0;
};
// Starts `argv[0]` with the arguments, in `workingDirectory` (empty: the current one). Without
// `inheritFiles` the program gets only standard input, output and error of ours.
SpawnResult SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         bool newProcessGroup = false, bool inheritFiles = true);

// ExecutableFolder: see paths.h.

// Tests replace how documents and URLs are opened; nullptr restores xdg-open.
using OpenHook = std::function<bool(const std::string& target)>;
void SetOpenHook(OpenHook hook);

// Splits a Windows command line into arguments (quotes and backslash rules).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace platform
