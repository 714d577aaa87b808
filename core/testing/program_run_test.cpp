// The whole-program tests' view of a started program: running, ended by itself, killed, or not a
// child of this process at all, which must never read as running nor be killed by a wait.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/program_run.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait_until.h"

namespace {

using platform::testing::ProgramRuns;
using platform::testing::StartProgramWithArguments;
using platform::testing::WaitForProgram;
using platform::testing::WaitUntil;

int Start(const std::string& program, std::vector<std::string> args,
          const platform::testing::TempFolder& folder) {
  return StartProgramWithArguments(program, std::move(args), {}, folder / "output.txt");
}

TEST(ProgramRuns, TellsRunningFromEndedAndNamesTheSignalThatKilledIt) {
  platform::testing::TempFolder folder;
  const int pid = Start("/bin/sleep", {"600"}, folder);
  ASSERT_GT(pid, 0);
  std::string killedBy = "unset";
  EXPECT_TRUE(ProgramRuns(pid, &killedBy));
  EXPECT_EQ(killedBy, "unset");
  kill(pid, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !ProgramRuns(pid, &killedBy); }));
  EXPECT_EQ(killedBy.rfind("signal 9 (", 0), 0u) << killedBy;
}

TEST(ProgramRuns, AProgramThatExitedWasNotKilled) {
  platform::testing::TempFolder folder;
  const int pid = Start("/bin/sh", {"-c", "exit 3"}, folder);
  ASSERT_GT(pid, 0);
  std::string killedBy = "unset";
  ASSERT_TRUE(WaitUntil([&] { return !ProgramRuns(pid, &killedBy); }));
  EXPECT_EQ(killedBy, "");
}

// Once reaped, the number is no child of ours: a look says it has ended, and a wait returns at
// once instead of waiting out its limit and then killing whatever now has that number.
TEST(ProgramRuns, ANumberThatIsNoChildOfOursDoesNotRun) {
  platform::testing::TempFolder folder;
  const int pid = Start("/bin/true", {}, folder);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitForProgram(pid, std::chrono::seconds(60)), 0);
  std::string killedBy = "unset";
  EXPECT_FALSE(ProgramRuns(pid, &killedBy));
  EXPECT_EQ(killedBy, "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForProgram(pid, std::chrono::seconds(60)), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(ProgramRuns(-1, nullptr));
}

}  // namespace
