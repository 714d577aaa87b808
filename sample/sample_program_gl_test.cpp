// The sample installation as a new user tries it: written from the tests' synthetic media,
// with the program copied beside it, started on a display of 1280 x 800 that has no
// 1024 x 768 mode and no sound device.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/gl/x_screen.h"
#include "platform/testing/private_display.h"
#include "platform/testing/program_run.h"
#include "platform/testing/temp_folder.h"
#include "sample/sample_installation.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform::testing;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Near(const std::uint8_t* p, std::uint32_t rgb, int within) {
  return std::abs(p[0] - int(rgb >> 16 & 0xFF)) <= within &&
         std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= within &&
         std::abs(p[2] - int(rgb & 0xFF)) <= within;
}

TEST(SampleInstallation, StartsFullScreenLetterBoxedAndQuietWithoutSound) {
  PrivateDisplay display(1280, 800);
  if (display.Name().empty()) GTEST_SKIP() << "Xvfb did not start";
  TempFolder temp;
  const fs::path install = fs::path(temp.path()) / "install";
  std::string error;
  ASSERT_TRUE(sample::WriteSampleInstallation(install.string(), &error)) << error;
  const fs::path built = fs::path(VL3_DEMO_PATH).parent_path();
  fs::copy_file(VL3_DEMO_PATH, install / "vl3-demo");
  for (const auto& entry : fs::directory_iterator(built))
    if (entry.path().extension() == ".so")
      fs::copy_file(entry.path(), install / entry.path().filename());

  std::vector<std::string> env = EnvironmentWithout(
      {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "VL3_HEADLESS",
       "VL3_NO_DIALOGS", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "AUDIODEV"});
  env.push_back("DISPLAY=" + display.Name());
  env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
  env.push_back("XDG_CONFIG_HOME=" + temp / "config");
  env.push_back("XDG_DATA_HOME=" + temp / "data");
  // No sound device reaches this test: ALSA is sent to a card that is not there.
  env.push_back("SDL_AUDIODRIVER=alsa");
  env.push_back("ALSA_CARD=vl3-no-such-card");
  const std::string errors = temp / "stderr.txt";
  const int pid = StartProgram((install / "vl3-demo").string(), temp.path(), env, errors);
  ASSERT_GT(pid, 0);

  // The first opening movie of the sample: its upper band's colour in the middle of the screen.
  XScreen screen(display.Name());
  ASSERT_TRUE(screen.IsOpen());
  constexpr std::uint32_t kMovieTop = 0x803020;
  platform::Image frame;
  bool shown = false;
  for (int i = 0; i < 600 && !shown; ++i) {
    std::this_thread::sleep_for(100ms);
    shown = screen.GrabAll(&frame) && Near(frame.Pixel(640, 350), kMovieTop, 24);
  }
  StopProgram(pid);
  ASSERT_TRUE(shown) << "the opening movie never showed\n" << ReadAll(errors);

  // 1024 x 768 scaled to 800 rows is 1067 columns wide: bars of 106 and 107 columns.
  for (int y = 0; y < 800; y += 40) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_TRUE(Near(frame.Pixel(0, y), 0, 4));
    EXPECT_TRUE(Near(frame.Pixel(104, y), 0, 4));
    EXPECT_TRUE(Near(frame.Pixel(1175, y), 0, 4));
    EXPECT_TRUE(Near(frame.Pixel(1279, y), 0, 4));
  }
  EXPECT_TRUE(Near(frame.Pixel(109, 350), kMovieTop, 24));
  EXPECT_TRUE(Near(frame.Pixel(1170, 350), kMovieTop, 24));

  const std::string said = ReadAll(errors);
  EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("the game runs silent"), std::string::npos) << said;
}

}  // namespace
