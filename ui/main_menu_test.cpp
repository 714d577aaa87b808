// The main menu on the screen harness: its items and first cursor, the idle limit, each item's
// way out with its questions, the quit request, and the continue panel's reading of the
// stored suspend.
#include "ui/main_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/input_devices.h"
#include "platform/dinput/dinput.h"
#include "ui/kit/message_window.h"
#include "ui/title_menu_fixture.h"
#include "ui/title_screen.h"

namespace title_menu_testing {
namespace {

// The wheel loop reads its first input on this frame, after the intro spin.
constexpr int kLoop = kMenuIntroFrames;
// Frames of a menu run that leaves on the loop frame `last`: the fade and two flips.
constexpr int Ended(int last) { return last + 1 + 16 + 2; }

class MainMenuTest : public TitleMenuTest {
 protected:
  std::optional<int> RunMenu(int previousMode) {
    return harness->Run([previousMode] {
      SetupTitleScreen(1);
      const int next = RunMainMenu(previousMode);
      ReleaseTitleScreen();
      return next;
    });
  }
  std::vector<int> Items() {
    std::vector<int> items;
    for (int i = 0; i < GetMainMenuItemCount(); ++i) items.push_back(GetMainMenuItem(i));
    return items;
  }
};

TEST_F(MainMenuTest, ItemsAndFirstCursorFollowTheSuspendAndThePreviousMode) {
  struct Case {
    int suspendKind;  // 0: none stored
    int previousMode;
    int cursorItem;
    int continueMode;
  } cases[] = {
      {0, 4, kMenuStory, -1},     {0, 11, kMenuStory, -1},       {0, 12, kMenuStory, -1},
      {0, 5, kMenuFree, -1},      {0, 13, kMenuFree, -1},        {0, 0, kMenuStory, -1},
      {0, 10, kMenuSettings, -1}, {4, 6, kMenuVersus, 12},       {4, 0, kMenuContinue, 12},
      {5, 4, kMenuContinue, 13},  {7, 9, kMenuEncyclopedia, 13},
  };
  for (const Case& c : cases) {
    ResetSaveData();
    if (c.suspendKind) StoreSuspend(c.suspendKind);
    SetupMainMenu(c.previousMode);
    const std::vector<int> plain = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<int> want = plain;
    if (c.suspendKind) want.insert(want.begin(), kMenuContinue);
    EXPECT_EQ(Items(), want) << c.suspendKind << " " << c.previousMode;
    EXPECT_EQ(GetMainMenuItem(GetMainMenuCursor()), c.cursorItem)
        << c.suspendKind << " " << c.previousMode;
    EXPECT_EQ(GetMainMenuContinueMode(), c.continueMode);
    ReleaseMainMenu();
  }
}

TEST_F(MainMenuTest, IdleFramesEndTheMenuWith3AndHeldInputRestartsTheCount) {
  EXPECT_EQ(RunMenu(4), 3);
  EXPECT_EQ(harness->Frames(), Ended(kLoop + kMenuIdleLimit));
  EXPECT_EQ(SoundCount(2), 0);

  harness->Hold(1000, 1000, INPUT_CANCEL);  // does nothing on the wheel but is held
  EXPECT_EQ(RunMenu(4), 3);
  EXPECT_EQ(harness->Frames(), Ended(1000 + kMenuIdleLimit + 1));
}

TEST_F(MainMenuTest, StoryWithoutAStoryFileGives4AtOnce) {
  harness->Press(kLoop, INPUT_CONFIRM);
  EXPECT_EQ(RunMenu(4), 4);
  EXPECT_EQ(harness->FrameOfSound(2), kLoop);
  // The chosen item blinks, then the fade: no choice panel, no question.
  EXPECT_EQ(harness->Frames(), Ended(kLoop + kMenuChosenFrames - 1));
  EXPECT_TRUE(questions.empty());
}

TEST_F(MainMenuTest, StoryWithAStoryFileAsksNewOrFile) {
  g_SaveData.storyFiles[7][0] = 0;  // used
  struct Case {
    std::uint32_t move;  // pressed once the panel is open
    int result;
  } cases[] = {{0, 11}, {INPUT_UP, 4}, {INPUT_DOWN, 11}};
  for (const Case& c : cases) {
    harness->ClearScript();
    harness->Press(kLoop, INPUT_CONFIRM);
    const int open = kLoop + kMenuChosenFrames + 16;
    if (c.move) harness->Press(open + 2, c.move);
    harness->Press(open + 4, INPUT_CONFIRM);
    EXPECT_EQ(RunMenu(4), c.result) << c.move;
    EXPECT_EQ(SoundCount(0), c.move == INPUT_UP ? 1 : 0) << "a changed choice clicks";
  }
  // Cancel closes the panel: back on the wheel, which then idles out.
  harness->ClearScript();
  harness->Press(kLoop, INPUT_CONFIRM);
  harness->Press(kLoop + kMenuChosenFrames + 20, INPUT_CANCEL);
  EXPECT_EQ(RunMenu(4), 3);
  EXPECT_EQ(harness->FrameOfSound(4), kLoop + kMenuChosenFrames + 20);
}

TEST_F(MainMenuTest, FreeWithASuspendAsks395AndNoStays) {
  StoreSuspend(5);
  // From continue, two items on: story, then free.
  harness->Hold(kLoop, kLoop, INPUT_UP);
  harness->Hold(kLoop + 10, kLoop + 10, INPUT_UP);
  harness->Press(kLoop + 20, INPUT_CONFIRM);
  // Cancel answers no once the question is up; on the wheel it does nothing.
  PressEach(kLoop + 21 + kMenuChosenFrames, kLoop + 100, INPUT_CANCEL);
  EXPECT_EQ(RunMenu(5), 3);
  EXPECT_EQ(questions, std::vector<int>{kMsgFreeLosesSuspend});
  EXPECT_EQ(SoundCount(1), 2);
  EXPECT_EQ(SoundCount(2), 1);
}

TEST_F(MainMenuTest, ContinueAsksAndResumesTheStoredMode) {
  for (const int kind : {4, 5}) {
    ResetSaveData();
    StoreSuspend(kind);
    harness->ClearScript();
    harness->Press(kLoop, INPUT_CONFIRM);
    // The question starts on yes.
    PressEach(kLoop + 1 + kMenuChosenFrames, kLoop + 100, INPUT_CONFIRM);
    questions.clear();
    EXPECT_EQ(RunMenu(0), kind == 4 ? 12 : 13);
    EXPECT_EQ(questions, std::vector<int>{kind == 4 ? kMsgResumeStory : kMsgResumeFree});
  }
}

TEST_F(MainMenuTest, OtherItemsGiveTheirModes) {
  const int modes[] = {4, 5, 6, 7, 8, 9, 10};
  for (int item = kMenuVersus; item <= kMenuSettings; ++item) {
    harness->ClearScript();
    harness->Press(kLoop, INPUT_CONFIRM);
    EXPECT_EQ(RunMenu(modes[item]), modes[item]) << item;
  }
}

// Back from a mode the wheel spins in to that mode's item, the encyclopedia here, over one item
// every four frames at first (frames 1..3 turning, the 4th at rest on the next item). A key
// taken on the way brings it to rest on the encyclopedia at once, whatever item was passing by,
// and the menu's loop reads keys from the next frame on: a confirm that stopped it opens
// nothing, the next one opens the encyclopedia, and Up still held turns the wheel on from there.
TEST_F(MainMenuTest, AKeyTakenWhileTheWheelSpinsInRestsItOnTheModeLeft) {
  struct Case {
    const char* name;
    int frame;
  } cases[] = {{"a quarter turn on", 1},
               {"half way to the next item", 2},
               {"at rest on an item passing by", 4},
               {"half way, ten items from the end", 10},
               {"the slower steps: 60 % on", 43},
               {"the frame before the last", kLoop - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness->ClearScript();
    harness->Press(c.frame, INPUT_CONFIRM);
    harness->Press(c.frame + 1, INPUT_CONFIRM);
    EXPECT_EQ(RunMenu(9), 9);
    EXPECT_EQ(harness->FrameOfSound(2), c.frame + 1) << "the first confirm chose nothing";
    EXPECT_EQ(SoundCount(2), 1);

    harness->ClearScript();
    harness->Hold(c.frame, c.frame + 1, INPUT_UP);
    harness->Press(c.frame + 20, INPUT_CONFIRM);
    EXPECT_EQ(RunMenu(9), 10) << "one turn up from the encyclopedia";
    EXPECT_EQ(harness->FrameOfSound(1), c.frame + 1) << "the turn starts from the rest";
    EXPECT_EQ(SoundCount(1), 1);

    // Up let go before the wheel has come to rest only stops it.
    harness->ClearScript();
    harness->Hold(c.frame, c.frame, INPUT_UP);
    harness->Press(c.frame + 20, INPUT_CONFIRM);
    EXPECT_EQ(RunMenu(9), 9);
    EXPECT_EQ(SoundCount(1), 0);
  }
}

// A slow machine draws the wheel's turns for long enough that a player aims while it turns: a
// key taken meanwhile acts on the item in the highlight (the cursor's until a turn is half
// done, then the next one's), not on a later item the wheel would come to rest on.
TEST_F(MainMenuTest, AKeyTakenWhileTheWheelTurnsActsOnTheItemInTheHighlight) {
  // At rest, Down turns the wheel from the encyclopedia to the editor.
  struct Case {
    const char* name;
    int confirmFrame;
    int result;
  } cases[] = {{"30 % away from the encyclopedia", kLoop + 3, 9},
               {"60 % on to the editor", kLoop + 6, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness->ClearScript();
    harness->Hold(kLoop, kLoop, INPUT_DOWN);
    harness->Press(c.confirmFrame, INPUT_CONFIRM);
    EXPECT_EQ(RunMenu(9), c.result);
    EXPECT_EQ(harness->FrameOfSound(2), c.confirmFrame) << "chosen when pressed";
  }
}

// Down tapped twice in quick succession turns the wheel twice, from the encyclopedia past the
// editor to the challenge: both taps between two frames, or the second while the wheel still
// turns for the first.
TEST_F(MainMenuTest, AQuickSecondDownTurnsTheWheelOnceMore) {
  struct Case {
    const char* name;
    int downs[2];  // the frames whose input reads each tap
  } cases[] = {{"both between two frames", {kLoop, kLoop}},
               {"the second while the wheel turns", {kLoop, kLoop + 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness->ClearScript();
    for (int frame : c.downs) {
      harness->Key(frame, DIK_DOWN, true);
      harness->Key(frame, DIK_DOWN, false);
    }
    harness->Press(kLoop + 40, INPUT_CONFIRM);
    EXPECT_EQ(RunMenu(9), 7);
  }
}

TEST_F(MainMenuTest, QuitSendsTheCloseRequestAndTheMenuGoesOn) {
  harness->Hold(kLoop, kLoop, INPUT_UP);  // settings -> quit
  harness->Press(kLoop + 10, INPUT_CONFIRM);
  harness->Hold(kLoop + 12, kLoop + 12, INPUT_DOWN);  // back to settings
  harness->Press(kLoop + 22, INPUT_CONFIRM);
  EXPECT_EQ(RunMenu(10), 10);
  EXPECT_EQ(App().closes, std::vector<WPARAM>{1});
  EXPECT_EQ(SoundCount(2), 1);
}

TEST_F(MainMenuTest, TheContinuePanelReadsTheSuspendInRange) {
  struct Case {
    int stage, officer1, officer2;
    int want1, want2;
  } cases[] = {
      {0, 3, 46, 3, 46}, {40, 45, 12, 45, 12}, {200, 99, 47, 46, 46}, {97, 46, 255, 46, 46}};
  for (const Case& c : cases) {
    ResetSaveData();
    StoreSuspend(4);
    g_SaveData.suspend.campaign[kCampaignSelectedStage] = static_cast<std::uint8_t>(c.stage);
    g_SaveData.suspend.campaign[kCampaignPlayerSlots[0]] = static_cast<std::uint8_t>(c.officer1);
    g_SaveData.suspend.campaign[kCampaignPlayerSlots[1]] = static_cast<std::uint8_t>(c.officer2);
    SetupMainMenu(0);
    const MenuContinueInfo info = GetMainMenuContinueInfo();
    // A battle without a name picture (or none at all) shows none.
    const int battle = FindBattleOfStage(c.stage);
    EXPECT_EQ(info.battle, battle < kBattleNamePictures ? battle : kNoBattle) << c.stage;
    EXPECT_EQ(info.officers[0], c.want1) << c.officer1;
    EXPECT_EQ(info.officers[1], c.want2) << c.officer2;
    DrawMainMenu();  // the panel draws without reading past its tables
    ReleaseMainMenu();
  }
  ResetSaveData();
  StoreSuspend(4);
  g_SaveData.suspend.campaign[kCampaignSelectedStage] = 200;
  SetupMainMenu(0);
  EXPECT_EQ(GetMainMenuContinueInfo().battle, kNoBattle);
  ReleaseMainMenu();
  char text[16];
  FormatSuspendTime(3661, text);
  EXPECT_STREQ(text, " 1'01\"01");
  FormatSuspendTime(kMaxSuspendTimeLeft, text);
  EXPECT_STREQ(text, "90'00\"00");
  FormatSuspendTime(59, text);
  EXPECT_STREQ(text, " 0'00\"98");
}

}  // namespace
}  // namespace title_menu_testing
