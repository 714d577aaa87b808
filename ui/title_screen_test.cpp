// The title on the screen harness: the idle limit, a press on the last waiting frame and the
// pictures' way out, the direct way in after a visit, and the pieces the online screens call.
// The login flow for a player not logged in is run from the title by the online flow's tests,
// which have the service's test server.
#include "ui/title_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"
#include "ui/main_menu.h"
#include "ui/save_task.h"
#include "ui/title_menu_fixture.h"

namespace title_menu_testing {
namespace {

constexpr int kFade = 16;
// The waiting loop's frame k is this harness frame.
constexpr int Waiting(int k) { return kFade + k; }
// The press animation: 36 frames pressed, 16 fading.
constexpr int kPressFrames = 36 + 16;

class TitleScreenTest : public TitleMenuTest {
 protected:
  std::optional<int> RunTitle(int previousMode, int skipTitle) {
    return harness->Run([=] { return RunTitleScreen(previousMode, skipTitle); });
  }
};

TEST_F(TitleScreenTest, NineHundredIdleFramesGive3WithoutMenuOrSound) {
  EXPECT_EQ(RunTitle(4, 0), kTitleTimedOut);
  // Fade in, 900 waiting frames, fade out, two flips.
  EXPECT_EQ(harness->Frames(), kFade + kTitleIdleFrames + kFade + 2);
  for (int f = 0; f <= harness->Frames(); ++f) EXPECT_TRUE(harness->Frame(f).sounds.empty()) << f;
  EXPECT_EQ(FrameOfMusic(35), -1);
  EXPECT_EQ(g_OnlineSession, session.get());  // no login flow: it would start a session anew
  EXPECT_FALSE(IsTitleScreenSetUp());
}

TEST_F(TitleScreenTest, APressOnTheLastWaitingFrameGoesToTheMenuAfterThePictures) {
  const int press = Waiting(kTitleIdleFrames - 1);
  harness->TapKey(press, DIK_RETURN);
  const int menu = press + kPressFrames;
  // The menu's first choice: story, without a story file.
  harness->Press(menu + kMenuIntroFrames, INPUT_CONFIRM);
  EXPECT_EQ(RunTitle(4, 0), 4);
  EXPECT_EQ(harness->FrameOfSound(2), press);
  EXPECT_EQ(FrameOfMusic(35), menu);
  EXPECT_EQ(SoundCount(2), 2);  // the title's press and the menu's choice
}

TEST_F(TitleScreenTest, AfterAVisitALoggedInPlayerGoesStraightToTheMenu) {
  harness->Press(kFade + kMenuIntroFrames, INPUT_CONFIRM);
  EXPECT_EQ(RunTitle(4, 1), 4);
  EXPECT_EQ(FrameOfMusic(35), kFade);
  EXPECT_EQ(harness->FrameOfSound(2), kFade + kMenuIntroFrames);
  EXPECT_EQ(g_OnlineSession, session.get());  // no login flow: it would start a session anew
}

// The question the title's save check asked first: its text's glyphs.
std::vector<std::uint8_t> g_asked;
void (*g_harnessHook)(GameApp*, FrameHookPoint) = nullptr;
void RecordQuestion(GameApp* app, FrameHookPoint point) {
  g_harnessHook(app, point);
  if (point == FrameHookPoint::kInputRead && g_asked.empty() && GetYesNoState() == kYesNoAsking) {
    const MessageWindow* w = g_MessageWindow;
    g_asked.assign(&w->textGlyphs[0][0], &w->textGlyphs[w->glyphCount][0]);
  }
}

// A data folder where the save folder cannot be made is no full disk: the title's check only
// says that the game cannot save and asks whether to start anyway; standard error says why. A
// missing data folder is simply made.
TEST_F(TitleScreenTest, AnUnusableSaveFolderIsSaidAsWhatItIsNotAsAFullDisk) {
  auto glyphsOf = [](const std::string& text) {
    const int n = SetMessageWindowText(text.c_str());
    return std::vector<std::uint8_t>(&g_MessageWindow->textGlyphs[0][0],
                                     &g_MessageWindow->textGlyphs[n][0]);
  };
  struct Case {
    bool blocked;
    bool asks;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    std::filesystem::remove_all(folder / "data");
    if (c.blocked) {
      std::filesystem::create_directories(folder / "data");
      std::ofstream(folder / "data/VEMO") << "in the way";
    }
    g_SaveDiskOk = 0;
    g_asked.clear();
    g_harnessHook = g_FrameHook;
    g_FrameHook = &RecordQuestion;
    // No (the cursor's start), then the notice's confirm.
    harness->ClearScript();
    harness->Press(20, INPUT_CONFIRM);
    harness->Hold(40, 60, INPUT_CONFIRM);
    ::testing::internal::CaptureStderr();
    harness->Run([] {
      CheckSaveDiskAtTitle();
      return 0;
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    g_FrameHook = g_harnessHook;
    if (!c.asks) {
      EXPECT_TRUE(g_asked.empty());
      EXPECT_EQ(said, "");
      EXPECT_TRUE(std::filesystem::is_directory(folder / "data/VEMO/Orvantide 3/Savedata"));
      continue;
    }
    ASSERT_FALSE(g_asked.empty());
    SetupMessageWindow(20, 20, 80, 118, 0xFFF0, 480, 212);
    SetMessageWindowTextArea(20, 20, 440, 172);
    EXPECT_EQ(g_asked, glyphsOf(g_SaveMessages[13]));  // you cannot save; start the game?
    EXPECT_EQ(said.rfind("vl3: the game cannot be saved: cannot make the save folder ", 0), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(App().closes.size(), 1u);  // answered no
  }
}

TEST_F(TitleScreenTest, TheOnlineScreensGetThePicturesAndTheMovieOnlyWhileTheTitleIsUp) {
  EXPECT_EQ(GetTitleTexture(0), nullptr);
  harness->Run([] {
    SetupTitleScreen(1);
    EXPECT_NE(GetTitleTexture(0), nullptr);
    EXPECT_NE(GetTitleTexture(3), nullptr);
    EXPECT_EQ(GetTitleTexture(4), nullptr);
    EXPECT_EQ(GetTitleTexture(-1), nullptr);
    ReleaseTitleScreen();
    return 0;
  });
  EXPECT_EQ(GetTitleTexture(0), nullptr);
  StepBackgroundMovie();  // nothing set up: nothing to do
  AppendTitleMoviePacket();
}

}  // namespace
}  // namespace title_menu_testing
