// Linked into every test program: a test that leaves the process environment or the working
// folder changed fails, and the next test starts from what it found, so that a whole program
// run as one process, in any order, sees each test as it sees it alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> Environment() {
  std::vector<std::string> all;
  for (char** e = environ; e && *e; ++e) all.emplace_back(*e);
  std::sort(all.begin(), all.end());
  return all;
}

std::string WorkingFolder() {
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) ? here : "";
}

class TestStateGuard : public ::testing::EmptyTestEventListener {
 public:
  // A shuffled run names its seed, so that a failure it finds can be run again in that order;
  // brief output would say nothing of it.
  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override {
    if (GTEST_FLAG_GET(shuffle) && GTEST_FLAG_GET(brief))
      std::printf("Tests shuffled with seed %d (--gtest_random_seed=%d repeats the order)\n",
                  unit.random_seed(), unit.random_seed());
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    environment_ = Environment();
    folder_ = WorkingFolder();
  }
  // Failures name their test: in brief output the printer has already passed it.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const std::string who = std::string(test.test_suite_name()) + "." + test.name();
    const std::vector<std::string> now = Environment();
    if (now != environment_) {
      std::vector<std::string> changed;
      std::set_symmetric_difference(now.begin(), now.end(), environment_.begin(),
                                    environment_.end(), std::back_inserter(changed));
      std::string names;
      for (const std::string& c : changed) {
        const std::string name = c.substr(0, c.find('='));
        if (names.find(" " + name + " ") == std::string::npos) names += " " + name + " ";
      }
      ADD_FAILURE() << who << " left environment variables changed:" << names;
      for (const std::string& c : now) ::unsetenv(c.substr(0, c.find('=')).c_str());
      for (const std::string& c : environment_) {
        const std::size_t eq = c.find('=');
        ::setenv(c.substr(0, eq).c_str(), c.substr(eq + 1).c_str(), 1);
      }
    }
    if (WorkingFolder() != folder_) {
      ADD_FAILURE() << who << " left the working folder at " << WorkingFolder();
      if (::chdir(folder_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << folder_;
    }
  }

 private:
  std::vector<std::string> environment_;
  std::string folder_;
};

const bool g_installed = [] {
  // The tests give the game its data folder through XDG_DATA_HOME; a data folder of the game's
  // own left in the caller's shell would go before it.
  ::unsetenv("VL3_DATA_HOME");
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestStateGuard);
  return true;
}();

}  // namespace
