// The guards every game test program links, seen from outside: this program runs again with
// child tests that leave reads queued or the media root moved. Each such test fails under its own
// name, even in brief output, and the next test finds an idle read list and the root as it was;
// a shuffled brief run names its seed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/media_files.h"
#include "platform/testing/program_run.h"
#include "platform/testing/temp_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kChildSwitch[] = "VL3_GUARD_CHILD";
constexpr char kChildRoot[] = "/guard-child-root";

struct ChildRun {
  int code = -1;
  std::string output;
};

// This program once more, with the child tests switched on; standard output and error together.
ChildRun RunChildTests(std::vector<std::string> args) {
  platform::testing::TempFolder folder;
  const std::string outputFile = folder / "output.txt";
  std::vector<std::string> env = platform::testing::EnvironmentWithout({kChildSwitch});
  env.push_back(std::string(kChildSwitch) + "=1");
  ChildRun run;
  const int pid =
      platform::testing::StartProgramWithArguments("/proc/self/exe", args, env, outputFile);
  if (pid < 0) return run;
  run.code = platform::testing::WaitForProgram(pid, std::chrono::seconds(60));
  std::ifstream in(outputFile);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

bool IsChild() { return std::getenv(kChildSwitch) != nullptr; }

TEST(GuardChild, LeavesAReadQueued) {
  if (!IsChild()) GTEST_SKIP() << "run by the guard tests in a process of its own";
  SetMediaRoot(kChildRoot);
  SetMediaFileTable({"data/queued.bin"});
  static std::uint8_t buffer[kSectorBytes];
  ASSERT_EQ(QueueFileSectorsInto(0, buffer, 0, 1), 1u);
  SetMediaRoot(".");
}

TEST(GuardChild, LeavesTheRootMoved) {
  if (!IsChild()) GTEST_SKIP() << "run by the guard tests in a process of its own";
  SetMediaRoot(kChildRoot);
}

TEST(GuardChild, FindsAnIdleReadListAndTheRootAsItWas) {
  if (!IsChild()) GTEST_SKIP() << "run by the guard tests in a process of its own";
  EXPECT_EQ(g_MediaReadList.state, 0u);
  EXPECT_EQ(g_MediaReadList.count, 0u);
  EXPECT_EQ(GetMediaRoot(), ".");
}

TEST(TestGuards, ATestLeavingReadsQueuedOrTheRootMovedFailsUnderItsName) {
  // In declaration order: the last child test sees what the guards left of the first two.
  const ChildRun run = RunChildTests({"--gtest_filter=GuardChild.*", "--gtest_brief=1"});
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("GuardChild.LeavesAReadQueued left the batched read list "
                                    "busy (state 1, 1 reads queued, the first of file "
                                    "data/queued.bin)"));
  EXPECT_THAT(
      run.output,
      HasSubstr(std::string("GuardChild.LeavesTheRootMoved left the media root at ") + kChildRoot));
  EXPECT_THAT(run.output, Not(HasSubstr("LeavesAReadQueued left the media root")));
  EXPECT_THAT(run.output, Not(HasSubstr("LeavesTheRootMoved left the batched")));
  EXPECT_THAT(run.output, HasSubstr("[  PASSED  ] 1 test."));
}

TEST(TestGuards, AShuffledBriefRunNamesItsSeed) {
  const ChildRun run =
      RunChildTests({"--gtest_filter=GuardChild.FindsAnIdleReadListAndTheRootAsItWas",
                     "--gtest_shuffle", "--gtest_random_seed=4242", "--gtest_brief=1"});
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("seed 4242"));
}

}  // namespace
