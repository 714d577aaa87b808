// The title on the screen harness: the idle limit, a press on the last waiting frame and the
// pictures' way out, the direct way in after a visit, and the pieces the online screens call.
// The login flow for a player not logged in is run from the title by the online flow's tests,
// which have the service's test server.
#include "ui/title_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "ui/main_menu.h"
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
