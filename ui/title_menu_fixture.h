// The title and main menu tests: the tests' application with a screen harness, a player logged
// in to the online service (a session that sends nothing), an empty save record and a window
// procedure that keeps the close requests it is sent instead of closing.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/bgm_requests.h"
#include "core/stand_in_calls.h"
#include "core/testing/screen_test_fixture.h"
#include "online/online_session.h"
#include "save/save_record.h"
#include "ui/main_menu.h"
#include "ui/title_screen.h"

namespace title_menu_testing {

class CloseKeepingApp : public GameApp {
 public:
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CLOSE) {
      closes.push_back(wParam);
      return 0;
    }
    return GameApp::MsgProc(window, message, wParam, lParam);
  }
  std::vector<WPARAM> closes;
};

inline std::vector<int>* g_questions = nullptr;

class TitleMenuTest : public screen_testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The save folder's file system has room, so the title asks nothing of it.
    std::filesystem::create_directories(folder / "data");
    app = std::make_unique<CloseKeepingApp>();
    g_App = app.get();
    StartScreens();
    session = std::make_unique<OnlineSession>();
    session->loginStep = 5;
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    ResetSaveData();
    g_questions = &questions;
    g_MainMenuQuestionHook = [](int message) { g_questions->push_back(message); };
  }
  void TearDown() override {
    // A run stopped past its budget leaves its screens set up.
    ReleaseMainMenu();
    ReleaseTitleScreen();
    g_MainMenuQuestionHook = nullptr;
    g_questions = nullptr;
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    ScreenTest::TearDown();
  }
  CloseKeepingApp& App() { return static_cast<CloseKeepingApp&>(*app); }

  // A suspended battle of the given mode kind is stored.
  static void StoreSuspend(int modeKind) {
    g_SaveData.suspend.present = 1;
    g_SaveData.suspend.modeKind = static_cast<std::uint8_t>(modeKind);
  }
  // The bits pressed (and held) on every frame first..last.
  void PressEach(int first, int last, std::uint32_t bits) {
    for (int f = first; f <= last; ++f) harness->Press(f, bits);
  }
  // The first frame that asked for music track `track`; -1 when none.
  int FrameOfMusic(int track) const {
    for (int f = 0; f <= harness->Frames(); ++f)
      if (harness->Frame(f).musicTrack == track &&
          (harness->Frame(f).musicRequests & kBgmRequestPlay))
        return f;
    return -1;
  }
  int SoundCount(int id) const {
    int n = 0;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds) n += s == id;
    return n;
  }

  std::unique_ptr<OnlineSession> session;
  std::vector<int> questions;
};

}  // namespace title_menu_testing
