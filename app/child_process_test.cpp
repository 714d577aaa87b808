// Starting this test program again as a child process. Apart from the other test files
// because the process header's show-window constants clash with the window header's.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace app_testing {

// Runs the tests matching the filter in a fresh process and waits up to 60 seconds for it. False
// means the child did not start, which leaves *exitCode untouched, or its exit code could not be
// had in time, which sets *exitCode to 0xFFFFFFFF.
bool RunThisProgramAgain(const std::string& gtestFilter, std::uint32_t* exitCode) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The quotes keep a path with spaces together as one argument.
  std::string commandLine = "\"" + self + "\" --gtest_filter=" + gtestFilter;
  STARTUPINFO startup{};
  PROCESS_INFORMATION child{};
  if (!CreateProcess(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &child))
    return false;
  const bool ended = WaitForSingleObject(child.hProcess, 60'000) == WAIT_OBJECT_0;
  DWORD code = 0xFFFFFFFFu;
  const bool known = ended && GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  *exitCode = code;
  return known;
}

// Starts all the copies before waiting for the first, so that they run side by side. exitCodes
// follows the starting order and is shorter than copies if a start failed.
bool RunThisProgramAtOnce(const std::string& gtestFilter, std::size_t copies,
                          std::vector<std::uint32_t>* exitCodes) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string commandLine = "\"" + self + "\" --gtest_filter=" + gtestFilter;
  std::vector<PROCESS_INFORMATION> children;
  for (std::size_t i = 0; i < copies; ++i) {
    STARTUPINFO startup{};
    PROCESS_INFORMATION child{};
    // CreateProcess takes a writable command line, so each child gets its own copy.
    std::string line = commandLine;
    if (!CreateProcess(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &child))
      break;
    children.push_back(child);
  }
  bool known = children.size() == copies;
  exitCodes->clear();
  for (PROCESS_INFORMATION& child : children) {
    DWORD code = 0xFFFFFFFFu;
    // known stands last so that an earlier failure does not skip the wait for this child.
    known = WaitForSingleObject(child.hProcess, 60'000) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(child.hProcess, &code) && known;
    exitCodes->push_back(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  return known;
}

}  // namespace app_testing
