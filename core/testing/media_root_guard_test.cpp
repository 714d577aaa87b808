// The guards every game test program links, seen from outside: this program runs again with
// child tests that leave reads queued, the media root moved or a file in the temporary folder.
// Each such test fails under its own name, even in brief output, and the next test finds an idle
// read list, the root as it was and an empty temporary folder; a shuffled brief run names its
// seed. A program runs in folders of its own, which go with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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
// `own` gives it no folders of this program's: it makes its own in that temporary folder.
ChildRun RunChildTests(std::vector<std::string> args, const std::string& own = "") {
  platform::testing::TempFolder folder;
  const std::string outputFile = folder / "output.txt";
  std::vector<std::string> env = platform::testing::EnvironmentWithout(
      {kChildSwitch, "VL3_TEST_FOLDER", "TMPDIR", "XDG_RUNTIME_DIR"});
  env.push_back(std::string(kChildSwitch) + "=1");
  env.push_back("TMPDIR=" + (own.empty() ? std::string(std::getenv("TMPDIR")) : own));
  if (own.empty()) {
    for (const char* name : {"VL3_TEST_FOLDER", "XDG_RUNTIME_DIR"})
      env.push_back(std::string(name) + "=" + std::getenv(name));
  }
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

TEST(FolderChild, LeavesAFileInTheTemporaryFolder) {
  if (!IsChild()) GTEST_SKIP() << "run by the guard tests in a process of its own";
  std::ofstream(std::filesystem::temp_directory_path() / "left.txt") << "x";
}

// A death test's child runs the test again and ends inside it, without its clean-up.
TEST(FolderChild, LeavesNothingThroughADeathTestsChild) {
  if (!IsChild()) GTEST_SKIP() << "run by the guard tests in a process of its own";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::testing::TempFolder folder;
  std::ofstream(folder / "file") << "x";
  EXPECT_EXIT(std::_Exit(0), ::testing::ExitedWithCode(0), "");
}

TEST(FolderChild, RunsInFoldersOfItsOwnAndFindsTheTemporaryFolderEmpty) {
  if (!IsChild()) GTEST_SKIP() << "run by the guard tests in a process of its own";
  const char* own = std::getenv("VL3_TEST_FOLDER");
  ASSERT_NE(own, nullptr);
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const char* folder = std::getenv(name);
    ASSERT_NE(folder, nullptr) << name;
    EXPECT_EQ(std::string(folder).rfind(std::string(own) + "/", 0), 0u) << name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << name;
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(std::getenv("TMPDIR")));
}

TEST(TestGuards, ATestLeavingAFileInTheTemporaryFolderFailsAndTheProgramsFoldersGoWithIt) {
  platform::testing::TempFolder outer;
  const ChildRun run =
      RunChildTests({"--gtest_filter=FolderChild.*", "--gtest_brief=1"}, outer.path());
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr("FolderChild.LeavesAFileInTheTemporaryFolder left in the temporary "
                        "folder: left.txt"));
  EXPECT_THAT(run.output, HasSubstr("[  PASSED  ] 2 tests."));
  EXPECT_TRUE(std::filesystem::is_empty(outer.path()));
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
