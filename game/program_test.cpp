// The game program started as a user starts it: from another folder, with or without a display.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_folder.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The environment of this process without the display, with the given settings added.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("VL3_HEADLESS=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

struct Program {
  pid_t pid = -1;
  std::string errors;  // file its standard error goes to
};

Program Start(const std::string& folder, const std::vector<std::string>& extraEnv) {
  Program p;
  p.errors = folder + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, p.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> env = Environment(extraEnv);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = VL3_DEMO_PATH;
  char* argv[] = {path.data(), nullptr};
  if (posix_spawn(&p.pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

// The exit code, or -1 when it had not ended within the time (it is then killed).
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Program, WithoutADisplayItSaysSoAndEnds) {
  platform::testing::TempFolder temp;
  Program p =
      Start(temp.path(), {"XDG_CONFIG_HOME=" + temp / "config", "XDG_DATA_HOME=" + temp / "data"});
  ASSERT_GT(p.pid, 0);
  const int code = WaitFor(p.pid, 30s);
  EXPECT_NE(code, -1) << "still running without a display";
  EXPECT_NE(code, 0);
  EXPECT_NE(ReadAll(p.errors).find("no display"), std::string::npos) << ReadAll(p.errors);
}

// Started from any folder, the program works in the folder it is installed in.
TEST(Program, StartedFromElsewhereItWorksInItsInstallationFolder) {
  platform::testing::TempFolder temp;
  const std::filesystem::path installed =
      std::filesystem::canonical(std::filesystem::path(VL3_DEMO_PATH).parent_path());
  Program p = Start(temp.path(), {"VL3_HEADLESS=1", "VL3_NO_DIALOGS=1", "SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + temp / "config",
                                  "XDG_DATA_HOME=" + temp / "data"});
  ASSERT_GT(p.pid, 0);
  const std::string link = "/proc/" + std::to_string(p.pid) + "/cwd";
  std::filesystem::path seen;
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    seen = std::filesystem::read_symlink(link, ec);
    if (!ec && seen == installed) break;
    std::this_thread::sleep_for(10ms);
  }
  kill(p.pid, SIGKILL);
  WaitFor(p.pid, 10s);
  EXPECT_EQ(seen, installed);
}

}  // namespace
