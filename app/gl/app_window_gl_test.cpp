// The application on a display: its window opens, the loading bar is drawn from the fixture
// pictures, and the window closes through the close question.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "app/testing/game_app_peer.h"
#include "audio/game_disc.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "core/testing/screen_harness.h"
#include "platform/d3d9/state_device.h"
#include "platform/d3dx/image_codec.h"
#include "platform/dinput/input_backend.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace {

int g_endedWith = -1;
screen_testing::ScreenHarness* g_harness = nullptr;

void WritePicture(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(platform::d3dx::EncodePng(std::vector<std::uint32_t>(64, 0xFF204080u), 8, 8, &png));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(AppWindow, OpensShowsTheLoadingBarAndClosesThroughTheQuestion) {
  if (!platform::HasDisplay()) GTEST_SKIP() << "no display";
  platform::testing::TempFolder folder;
  platform::testing::EnvironmentGuard environment;
  environment.Set("XDG_CONFIG_HOME", folder / "config");
  environment.Set("XDG_DATA_HOME", folder / "data");
  screen_testing::MediaRootScope mediaRoot;
  platform::dsound::UseHeadlessOutput(true);  // sound starts without a sound device
  for (const char* name : {"loadscreen.png", "loading.png", "loading1.png"})
    WritePicture(folder / (std::string("media/data/etc/Japanese/") + name));
  WritePicture(folder / "media/data/etc/high/vemologo.png");
  WritePicture(folder / "media/data/etc/low/vemologo.png");
  SetMediaRoot(folder.path());
  SetMediaFileTable({"data/none.bin"});
  // No movie is installed and no game disc is mounted: the player skips the disc prompt.
  SetGameDiscMountPatterns({folder / "mnt/*"});
  platform::dinput::UseHeadlessInput(true);
  platform::dinput::headless::Reset();
  // The process ends when the window is gone; here the harness's run ends at the next flip.
  g_EndProcess = [](int code) {
    g_endedWith = code;
    if (g_harness) g_harness->EndRun(code);
  };
  std::vector<std::string> questions;
  platform::SetMessageBoxPresenter([&](HWND, const char* text, const char*, UINT type) {
    questions.push_back(text);
    return type == MB_YESNO ? IDYES : IDOK;
  });

  platform::d3d9::StateAdapterConfig().recordDraws = true;
  GameApp app;
  g_App = &app;
  ASSERT_EQ(app.Create(nullptr), S_OK);
  ASSERT_NE(app.m_hWnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(app.m_hWnd));
  auto* device = static_cast<platform::d3d9::StateDevice*>(app.m_pd3dDevice);
  ASSERT_NE(device, nullptr);
  EXPECT_GE(device->Draws().size(), 3u * 19u);  // three quads per step of the bar
  EXPECT_EQ(GameAppPeer{&app}.loadingScreenActive(), 0u);
  EXPECT_TRUE(questions.empty());

  // Into a window, where closing asks first.
  app.GetGraphicsSettings()->windowed = 1;
  DisplayModeEntry mode{};
  mode.width = 640;
  mode.height = 480;
  ASSERT_EQ(app.ChangeDisplayMode(mode), S_OK);
  RECT client{};
  GetClientRect(app.m_hWnd, &client);
  EXPECT_EQ(client.right - client.left, 640);
  EXPECT_EQ(client.bottom - client.top, 480);

  PostMessage(app.m_hWnd, WM_CLOSE, 0, 0);
  {
    // No movie is installed: the opening's disc prompt is up when the close question comes on
    // the first flip. Whatever else the display sends meanwhile (another window taking the
    // focus, a late resize) must not hold the close.
    screen_testing::ScreenHarness harness(&app);
    g_harness = &harness;
    const std::optional<int> ended = harness.Run([&app] { return app.Run(); });
    g_harness = nullptr;
    ASSERT_EQ(ended, 0);
    EXPECT_EQ(harness.Frames(), 1);  // the question on the first flip, the end on the next
  }
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Ｗｉｎｄｏｗｓに戻りますか？");
  EXPECT_EQ(app.m_hWnd, nullptr);
  EXPECT_EQ(g_endedWith, 0);
  platform::SetMessageBoxPresenter(nullptr);
  platform::dinput::UseHeadlessInput(false);
  SetGameDiscMountPatterns(DefaultGameDiscMountPatterns());
  g_App = nullptr;
}

}  // namespace
