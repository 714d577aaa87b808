// The tests' application: a GameApp on the state device with headless input, a manual
// clock, recorded message boxes and stand-in calls, in a temporary media folder. Shared by
// the test files of this folder.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "app/testing/game_app_peer.h"
#include "audio/game_disc.h"
#include "battle/flow/runner/battle_loop.h"
#include "core/media_files.h"
#include "core/stand_in_calls.h"
#include "platform/base/clock.h"
#include "platform/d3d9/caps.h"
#include "platform/d3d9/state_device.h"
#include "platform/d3dx/image_codec.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record.h"
#include "ui/menu_music.h"

namespace app_testing {

using platform::d3d9::StateDevice;
using Calls = std::vector<std::string>;

struct Box {
  std::string text;
  UINT type;
};

inline void WritePicture(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(platform::d3dx::EncodePng(std::vector<std::uint32_t>(16, 0xFF336699u), 4, 4, &png));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// True when `want` appears in `calls` in this order (other calls may come between).
inline ::testing::AssertionResult InOrder(const Calls& calls, const Calls& want) {
  auto it = calls.begin();
  for (const std::string& w : want) {
    it = std::find(it, calls.end(), w);
    if (it == calls.end()) return ::testing::AssertionFailure() << "missing or out of order: " << w;
    ++it;
  }
  return ::testing::AssertionSuccess();
}

// The note of a loading-bar paint in the record of stand-in calls.
inline std::string BarNote(float progress) { return "bar " + std::to_string(progress); }
inline bool IsBarNote(const std::string& call) { return call.rfind("bar ", 0) == 0; }

// Notes every paint of the loading bar in the record of stand-in calls, so the record shows
// which value of the bar each call was made behind.
class LoadingBarApp : public GameApp {
 public:
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    GameAppPeer peer{this};
    if (message == WM_PAINT && peer.loadingScreenActive() && m_pd3dDevice)
      NoteStandInCall(BarNote(peer.loadingProgress()));
    return GameApp::MsgProc(window, message, wParam, lParam);
  }
};

// Starts this test program again, running the tests that `gtestFilter` names, and waits for
// its end; false when it could not be started or did not end within a minute.
bool RunThisProgramAgain(const std::string& gtestFilter, std::uint32_t* exitCode);
// Starts `copies` of this test program at once and waits for them all.
bool RunThisProgramAtOnce(const std::string& gtestFilter, std::size_t copies,
                          std::vector<std::uint32_t>* exitCodes);

inline int g_endedWith = -1;

class GameAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.Set("SDL_VIDEODRIVER", "dummy");
    environment.Set("XDG_CONFIG_HOME", folder / "config");
    environment.Set("XDG_DATA_HOME", folder / "data");
    mediaRoot = GetMediaRoot();
    platform::UseManualClock(true);
    platform::dinput::UseHeadlessInput(true);
    platform::dinput::headless::Reset();
    // Sound starts on the mixer alone: the tests need no sound device.
    platform::dsound::UseHeadlessOutput(true);
    platform::d3d9::ResetStateAdapterConfig();
    std::filesystem::create_directories(folder / "media");
    SetMediaRoot(folder.path());
    SetMediaFileTable({"data/none.bin"});
    // No movie is installed and the game disc is looked for only in the test's folder.
    SetGameDiscMountPatterns({folder / "mnt/*"});
    ClearStandIns();
    RecordStandInCalls(true);
    ClearMenuBgmTrack();
    g_endedWith = -1;
    boxes.clear();
    g_EndProcess = [](int code) { g_endedWith = code; };
    platform::SetMessageBoxPresenter([this](HWND, const char* text, const char*, UINT type) {
      boxes.push_back({text, type});
      return answer;
    });
    app = std::make_unique<LoadingBarApp>();
    g_App = app.get();
  }
  void TearDown() override {
    // Start-up applied the full-progress preset: the next test starts from the defaults.
    ResetSaveData();
    SetBattleLoopActive(false);  // the battle owns the flag now: it outlives the app
    if (app->m_hWnd) DestroyWindow(app->m_hWnd);
    app.reset();
    g_App = nullptr;
    RecordStandInCalls(false);
    SetGameDiscMountPatterns(DefaultGameDiscMountPatterns());
    platform::SetMessageBoxPresenter(nullptr);
    platform::dinput::UseHeadlessInput(false);
    platform::dsound::UseHeadlessOutput(false);
    platform::UseManualClock(false);
    SetMediaRoot(mediaRoot);
    environment.Restore();
  }
  void WriteLoadingPictures() {
    for (const char* name : {"loadscreen.png", "loading.png", "loading1.png"})
      WritePicture(folder / (std::string("media/data/etc/Japanese/") + name));
  }
  void Start() {
    ASSERT_EQ(app->Create(nullptr), S_OK);
    ClearStandIns();
    state = static_cast<StateDevice*>(app->m_pd3dDevice);
  }
  GameAppPeer peer() { return {app.get()}; }
  // One frame without waiting for the limiter.
  std::uint32_t Frame() {
    platform::AdvanceManualClock(16'666'667);
    return FlipFrame(app.get());
  }

  platform::testing::EnvironmentGuard environment;
  std::string mediaRoot;
  platform::testing::TempFolder folder;
  std::unique_ptr<GameApp> app;
  StateDevice* state = nullptr;
  std::vector<Box> boxes;
  int answer = IDYES;
};

}  // namespace app_testing
