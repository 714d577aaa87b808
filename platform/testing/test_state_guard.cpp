// Linked into every test program: a test that leaves the process environment or the working
// folder changed, or anything in the temporary folder, fails, and the next test starts from what
// it found (the death test style a test chose among it), so that a whole program run as one
// process, in any order, sees each test as it sees it alone.
//
// Each test program runs in folders of its own, made when it starts and removed with all they
// hold when it ends: its temporary folder (TMPDIR), its runtime folder (XDG_RUNTIME_DIR, where
// the single-instance names live), its settings and its data folders. A game the user is playing,
// the user's own settings and test programs running side by side never meet its names or files.
// The programs it starts (a death test's child, a copy of itself, the game) find the folders
// through VL3_TEST_FOLDER and use them without making their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kFolderVariable[] = "VL3_TEST_FOLDER";

struct OwnFolders {
  std::string root;  // empty when none could be made
  pid_t owner = -1;  // the process that made them and removes them; -1 when inherited
  bool Owned() const { return !root.empty() && owner == ::getpid(); }
  std::string Tmp() const { return root + "/tmp"; }
  // Where death tests' children keep their temporary files: they end without their clean-up.
  std::string DeathTests() const { return root + "/death-tests"; }
};

OwnFolders& Folders() {
  static OwnFolders* folders = new OwnFolders;  // never destroyed: used at exit
  return *folders;
}

void RemoveOwnFolders() {
  // A forked child ends through here too; the folders are its parent's.
  if (!Folders().Owned()) return;
  std::error_code ec;
  fs::remove_all(Folders().root, ec);
}

// True in the child that a death test starts by running this program again. Its flags are not
// read yet, and it gets no test events.
bool IsDeathTestChild() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');)
    if (arg.rfind("--gtest_internal_run_death_test", 0) == 0) return true;
  return false;
}

void MakeOwnFolders() {
  OwnFolders& f = Folders();
  const char* inherited = std::getenv(kFolderVariable);
  std::error_code ec;
  if (inherited && *inherited == '/' && fs::is_directory(inherited, ec)) {
    f.root = inherited;
    // A death test's child runs the test again from its start and ends inside it, without the
    // clean-up of the folders it made there: they go in a folder of its own, which its parent
    // removes.
    if (IsDeathTestChild()) {
      const std::string mine = f.DeathTests() + "/" + std::to_string(::getpid());
      fs::create_directories(mine, ec);
      if (!ec) ::setenv("TMPDIR", mine.c_str(), 1);
    }
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl3-tests-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror(("cannot make " + pattern).c_str());
    return;
  }
  f.root = pattern;
  f.owner = ::getpid();
  std::atexit(RemoveOwnFolders);
  for (const char* sub : {"tmp", "runtime", "config", "data"})
    ::mkdir((f.root + "/" + sub).c_str(), 0700);
  ::setenv(kFolderVariable, f.root.c_str(), 1);
  ::setenv("TMPDIR", f.Tmp().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (f.root + "/runtime").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (f.root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (f.root + "/data").c_str(), 1);
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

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
    deathTestStyle_ = GTEST_FLAG_GET(death_test_style);
    if (Folders().Owned()) temporary_ = Entries(Folders().Tmp());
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
    // A test may choose its death tests' style; the next starts from the program's own.
    GTEST_FLAG_SET(death_test_style, deathTestStyle_);
    // Only the process that owns the folders looks: it runs one test at a time, and the
    // programs a test starts have ended with it.
    if (!Folders().Owned()) return;
    std::error_code ec;
    fs::remove_all(Folders().DeathTests(), ec);
    std::string left;
    for (const std::string& name : Entries(Folders().Tmp())) {
      if (temporary_.count(name)) continue;
      left += " " + name;
      fs::remove_all(Folders().Tmp() + "/" + name, ec);
    }
    if (!left.empty()) ADD_FAILURE() << who << " left in the temporary folder:" << left;
  }

 private:
  std::vector<std::string> environment_;
  std::string folder_;
  std::string deathTestStyle_;
  std::set<std::string> temporary_;
};

const bool g_installed = [] {
  // The tests give the game its data folder through XDG_DATA_HOME; a data folder of the game's
  // own left in the caller's shell would go before it.
  ::unsetenv("VL3_DATA_HOME");
  MakeOwnFolders();
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestStateGuard);
  return true;
}();

}  // namespace
