// Starting this test program again as a child process. Apart from the other test files
// because the process header's show-window constants clash with the window header's.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/shell/shell.h"

namespace app_testing {

bool RunThisProgramAgain(const std::string& gtestFilter, std::uint32_t* exitCode) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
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

}  // namespace app_testing
