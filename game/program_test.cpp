// The game program started as a user starts it: from another folder, with or without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/program_run.h"
#include "platform/testing/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::testing;

// The game started in `folder` without a display, with the settings given.
int Start(const std::string& folder, const std::vector<std::string>& extra) {
  std::vector<std::string> env =
      EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "VL3_HEADLESS"});
  env.insert(env.end(), extra.begin(), extra.end());
  return StartProgram(VL3_DEMO_PATH, folder, env, folder + "/stderr.txt");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Program, WithoutADisplayItSaysSoAndEnds) {
  platform::testing::TempFolder temp;
  const int pid =
      Start(temp.path(), {"XDG_CONFIG_HOME=" + temp / "config", "XDG_DATA_HOME=" + temp / "data"});
  ASSERT_GT(pid, 0);
  const int code = WaitForProgram(pid, 30s);
  EXPECT_NE(code, -1) << "still running without a display";
  EXPECT_EQ(code, 2);
  const std::string errors = ReadAll(temp / "stderr.txt");
  EXPECT_NE(errors.find("no display"), std::string::npos) << errors;
}

// Started from any folder, the program works in the folder it is installed in.
TEST(Program, StartedFromElsewhereItWorksInItsInstallationFolder) {
  platform::testing::TempFolder temp;
  const std::filesystem::path installed =
      std::filesystem::canonical(std::filesystem::path(VL3_DEMO_PATH).parent_path());
  const int pid = Start(temp.path(), {"VL3_HEADLESS=1", "VL3_NO_DIALOGS=1", "SDL_VIDEODRIVER=dummy",
                                      "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + temp / "config",
                                      "XDG_DATA_HOME=" + temp / "data"});
  ASSERT_GT(pid, 0);
  std::filesystem::path seen;
  for (int i = 0; i < 500 && seen != installed; ++i) {
    seen = WorkingFolderOf(pid);
    if (seen != installed) std::this_thread::sleep_for(10ms);
  }
  StopProgram(pid);
  EXPECT_EQ(seen, installed);
}

}  // namespace
