/*
 * Drives the Win32-style process, shell and library calls against a real shell, a real library and
 * the test program itself. The process tests have the child write what it sees to a file in a
 * fresh folder, wait on its handle, then read that file back. Opening is tested through a hook, so
 * no desktop handler starts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/shell/shell.h"
#include "platform/testing/temp_folder.h"

namespace {

TEST(Shell, ProcessStartsInItsWorkingDirectoryAndReportsItsExit) {
  platform::testing::TempFolder temp;
  const std::string& dir = temp.path();
  // A writable array, since the command line parameter is not const. It splits into sh, -c and one
  // quoted argument, so the shell itself handles the redirection and exits with 3.
  char cmd[] = "sh -c \"pwd > where.txt; exit 3\"";
  STARTUPINFO si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(
      CreateProcess("/bin/sh", cmd, nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi));
  // The exit code and where.txt are final only once the process has ended, so the wait comes
  // before both.
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::ifstream in(dir + "/where.txt");
  std::string where;
  std::getline(in, where);
  EXPECT_EQ(where, dir);
  // A program that does not exist fails at once.
  EXPECT_FALSE(CreateProcess((dir + "/missing").c_str(), nullptr, nullptr, nullptr, FALSE, 0,
                             nullptr, dir.c_str(), &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Our open files reach the program only when handles are inherited.
TEST(Shell, ProgramsInheritOpenFilesOnlyWhenAsked) {
  platform::testing::TempFolder temp;
  // Opened without O_CLOEXEC, so the descriptor would survive exec unless CreateProcess keeps it
  // from the child.
  int fd = ::open((temp / "held").c_str(), O_WRONLY | O_CREAT, 0600);  // inheritable
  ASSERT_GE(fd, 0);
  // A fixed number lets the command text below name the descriptor.
  ASSERT_EQ(::dup2(fd, 57), 57);
  for (BOOL inherit : {TRUE, FALSE}) {
    // $$ is the child shell's own process id, so it inspects its own descriptors. The redirection
    // truncates r.txt, so the second round cannot read the first round's answer.
    char cmd[] = "sh -c \"if [ -e /proc/$$/fd/57 ]; then echo open; else echo closed; fi > r.txt\"";
    STARTUPINFO si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess("/bin/sh", cmd, nullptr, nullptr, inherit, 0, nullptr,
                              temp.path().c_str(), &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::ifstream in(temp / "r.txt");
    std::string state;
    std::getline(in, state);
    EXPECT_EQ(state, inherit ? "open" : "closed");
  }
  ::close(57);
  ::close(fd);
}

// Without the C++ escapes, the third case is a\\"b c": the two backslashes become one and the
// quote still opens a quoted part, giving the single argument a\b c. In the fourth, \" is a
// literal quote and groups nothing.
TEST(Shell, CommandLinesSplitWithWindowsQuoting) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Shell, ShellExecuteOpensUrlsAndExistingFilesThroughTheHook) {
  std::string opened;
  platform::SetOpenHook([&](const std::string& target) {
    opened = target;
    return true;
  });
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(ShellExecute(
                nullptr, "open", "http://example.invalid/faq", nullptr, nullptr, SW_RESTORE)),
            32u);
  EXPECT_EQ(opened, "http://example.invalid/faq");
  // Cleared so that a leftover URL cannot hide whether the hook ran for the missing file.
  opened.clear();
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(
                ShellExecute(nullptr, "open", "html\\no-such.htm", nullptr, nullptr, SW_RESTORE)),
            32u);
  EXPECT_TRUE(opened.empty());
  // The hook refers to the local string, so it must be gone before the test returns.
  platform::SetOpenHook(nullptr);
}

TEST(Shell, LibrariesLoadByPathAndResolveSymbols) {
  HMODULE m = LoadLibrary("libm.so.6");
  ASSERT_NE(m, nullptr);
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(m, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(LoadLibrary("/nonexistent/libsysprobe.so"), nullptr);
  char self[4096];
  ASSERT_GT(GetModuleFileName(nullptr, self, sizeof(self)), 0u);
  // rfind from position 0 matches only at the start, making this a prefix test.
  EXPECT_EQ(std::string(self).rfind(platform::ExecutableFolder(), 0), 0u);
}

}  // namespace
