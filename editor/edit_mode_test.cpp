// The edit mode's machine on the screen harness with fake screens: the start transition, fades
// of 0 frames, the alphas of both halves, the finished flag during a transition, idle frames,
// the pulse, the modal prompt and the abort question, the entry's order, the exit, and an entry
// that cannot take what it needs.
#include "editor/edit_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/game_app_fixture.h"
#include "audio/bgm_requests.h"
#include "audio/movie_background.h"
#include "battle/flow/hud/loading_screen_thread.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "editor/edit_mode_test_fixture.h"
#include "editor/edit_preview.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"

namespace edit_testing {
namespace {

// Leaves for screen 0 on the first Update of `screen`, with the usual times.
void LeaveOnFirstUpdateOf(int screen) {
  // The number is captured by value because the lambda runs later, inside the mode. Updates of the
  // other fake screens start nothing, so screen 0 ends the run through its own Step.
  g_fakeUpdate = [screen](int n) {
    if (n != screen) return;
    SetTransitionTimes(16, 16, 0);
    GoToEditScreen(0, nullptr);
  };
}

// Runs the whole edit mode on the harness and judges it by the calls the fake screens noted. The
// tests measure frames from a noted call such as "E1 1" instead of from fixed numbers.
class EditMachineTest : public EditModeTest {
 protected:
  // The editor's backdrop movie.
  void WriteBackdropMovie() {
    std::string error;
    ASSERT_TRUE(platform::dshow::testing::WriteBackdropMovieFixture(
        folder / "media/data/etc/edit.avi", &error))
        << error;
  }
  std::optional<int> RunMode() {
    return harness->Run([] {
      RunEditMode();
      return 0;
    });
  }
  // The alphas that Step noted for `screen`, frame by frame from `first` to `last`.
  std::vector<int> Alphas(int screen, int first, int last) const {
    std::vector<int> out;
    // The trailing space keeps "S1 " from also matching "S10 " to "S14 ". What follows the prefix
    // is the alpha, so "S1 48" gives 48.
    const std::string prefix = "S" + std::to_string(screen) + " ";
    for (int f = first; f <= last; ++f)
      for (const std::string& c : CallsOf(f, prefix))
        out.push_back(std::stoi(c.substr(prefix.size())));
    return out;
  }
  // Searches backwards and gives -1 when nothing matches. If this and FrameOf agree, the call was
  // made in one frame alone.
  int LastFrameWith(const std::string& prefix) const {
    for (int f = harness->Frames(); f >= 0; --f)
      if (!CallsOf(f, prefix).empty()) return f;
    return -1;
  }
};

// Ramp(8, 8, 16) is 8, 16 .. 128 and Ramp(120, -8, 16) is 120, 112 .. 0.
std::vector<int> Ramp(int from, int step, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(from + step * i);
  return out;
}

TEST_F(EditMachineTest, TheStartFadesScreenOneInWithItsDataAndNeverStepsScreenZero) {
  UseFakeScreens();
  LeaveOnFirstUpdateOf(1);
  ASSERT_EQ(RunMode(), 0);
  const int enter = FrameOf("E1 1");
  // A missing call gives -1, and the frames computed from it below would mean nothing, so the test
  // stops here.
  ASSERT_GE(enter, 0);
  EXPECT_EQ(FrameOf("E1 1"), LastFrameWith("E1 "));  // once
  // Entering: 8 x counter over 16 frames, then active at 128 in the frame it is installed.
  EXPECT_EQ(Alphas(1, enter, enter + 15), Ramp(8, 8, 16));
  EXPECT_EQ(Alphas(1, enter + 16, enter + 16), std::vector<int>{128});
  EXPECT_EQ(FrameOf("A1 0"), enter + 16);
  // The screen becomes active too late for that frame's Update, so its first one comes a frame
  // after the activation.
  EXPECT_EQ(FrameOf("U1"), enter + 17);
  // Screen 0 steps only once it is entered at the end.
  EXPECT_GT(FrameOf("S0 8"), FrameOf("U1"));
  EXPECT_TRUE(CallsOf(FrameOf("E0 null") - 1, "S0").empty());
  for (int f = 0; f < FrameOf("U1"); ++f) EXPECT_TRUE(CallsOf(f, "S0").empty()) << f;
}

TEST_F(EditMachineTest, LeavingRunsDownFrom120AndTheNextScreenEntersOnceTheOldHasLeft) {
  UseFakeScreens();
  LeaveOnFirstUpdateOf(1);
  ASSERT_EQ(RunMode(), 0);
  // The Update that asks for the change shares its frame with the first leaving Step, so the alpha
  // is already 120 there and reaches 0 in go + 15.
  const int go = FrameOf("U1");
  // Leaving: 128 - 8 x counter for counters 1..16.
  EXPECT_EQ(Alphas(1, go, go + 15), Ramp(120, -8, 16));
  EXPECT_TRUE(CallsOf(go + 16, "S1").empty());
  // With no overlap the entering half starts in the frame the old one reached its length.
  EXPECT_EQ(FrameOf("E0 null"), go + 15);
  // Frame go + 15 holds both the old screen at 0 and the new one at 8; the new one reaches 128 in
  // go + 30.
  EXPECT_EQ(Alphas(0, go + 15, go + 30), Ramp(8, 8, 16));
  // Screen 0 finishes the mode as soon as it is active: the loop ends after that frame.
  EXPECT_EQ(FrameOf("A0 0"), go + 31);
}

TEST_F(EditMachineTest, AFadeInOfZeroCallsNoEnterAndTheScreenIsActiveOnceTheOldOneFinished) {
  UseFakeScreens();
  g_fakeUpdate = [](int n) {
    if (n == 1) {
      // The second time is the fade-in. It is 0 here, while the fade-out keeps its 16 frames.
      SetTransitionTimes(16, 0, 0);
      GoToEditScreen(2, nullptr);
    } else if (n == 2) {
      // Noted from screen 2's Update, when the transition is over: screen 1 must be back at state
      // 0 and count as the previous screen.
      NoteStandInCall("state of 1: " + std::to_string(GetScreenState(1)) +
                      ", previous: " + std::to_string(GetPreviousScreen()));
      SetTransitionTimes(16, 16, 0);
      GoToEditScreen(0, nullptr);
    }
  };
  ASSERT_EQ(RunMode(), 0);
  EXPECT_EQ(FrameOf("E2 null"), -1);
  const int oldDone = FrameOf("S1 0");
  ASSERT_GE(oldDone, 0);
  // With no fade-in to count, screen 2 steps at full alpha in the very frame screen 1 reaches 0.
  // Activation and Update follow one and two frames later.
  EXPECT_EQ(FrameOf("S2 128"), oldDone);
  EXPECT_EQ(FrameOf("A2 0"), oldDone + 1);
  EXPECT_EQ(FrameOf("U2"), oldDone + 2);
  EXPECT_GE(FrameOf("state of 1: 0, previous: 1"), 0);
}

TEST_F(EditMachineTest, AFinishedFlagSetDuringATransitionEndsItInTheNextTransitionDraw) {
  UseFakeScreens();
  g_fakeUpdate = [](int n) {
    if (n != 1) return;
    SetTransitionTimes(16, 16, 0);
    GoToEditScreen(2, nullptr);
  };
  g_fakeStep = [](int n) {
    // 32 is 8 x 4, the fourth frame of the fade-in, so the transition is still well short of its
    // 16 frames.
    if (n == 2 && EditScreenAlpha(2) == 32) SetEditModeFinished();
  };
  ASSERT_EQ(RunMode(), 0);
  const int set = FrameOf("S2 32");
  ASSERT_GE(set, 0);
  // Step sets the flag and the same frame still acts on it: screen 2 is made active, no screen
  // steps after that and its Update is not reached.
  EXPECT_EQ(FrameOf("A2 0"), set);
  EXPECT_EQ(LastFrameWith("S"), set);
  EXPECT_EQ(FrameOf("U2"), -1);
}

TEST_F(EditMachineTest, IdleFramesKeepTheActiveScreenAt128AndThePreviousIdle) {
  UseFakeScreens();
  int updates = 0;
  g_fakeUpdate = [&updates](int n) {
    if (n != 1) return;
    NoteStandInCall("state of 0: " + std::to_string(GetScreenState(0)));
    // The 40th Update starts the leave, and its frame already steps at 120. That leaves 39 frames
    // at 128, from first to first + 38.
    if (++updates < 40) return;
    SetTransitionTimes(16, 16, 0);
    GoToEditScreen(0, nullptr);
  };
  ASSERT_EQ(RunMode(), 0);
  const int first = FrameOf("U1");
  EXPECT_EQ(Alphas(1, first, first + 38), std::vector<int>(39, 128));
  for (int f = first; f < first + 39; ++f)
    EXPECT_EQ(CallsOf(f, "state of 0"), std::vector<std::string>{"state of 0: 0"}) << f;
}

TEST_F(EditMachineTest, ThePulseIsATriangleFrom81RepeatingEvery48Frames) {
  UseFakeScreens();
  std::vector<int> pulses;
  g_fakeUpdate = [&pulses](int n) {
    if (n != 1) return;
    pulses.push_back(GetEditPulse());
    // 96 samples are two periods of 48, so each value can be compared with the one a period later.
    if (pulses.size() < 96) return;
    SetTransitionTimes(16, 16, 0);
    GoToEditScreen(0, nullptr);
  };
  ASSERT_EQ(RunMode(), 0);
  ASSERT_EQ(pulses.size(), 96u);
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(pulses[i], pulses[i + 48]) << i;
  EXPECT_EQ(*std::min_element(pulses.begin(), pulses.end()), 81);
  EXPECT_LE(*std::max_element(pulses.begin(), pulses.end()), 128);
  // The counter runs 0, 2, .. 94; a = counter + 1 gives a + 80 below 48, else 176 - a.
  std::vector<int> cycle;
  // Counter 0 gives 81, 46 gives 127, 48 gives 127 again and 94 gives 81, so the top and the
  // bottom value each come twice in a row.
  for (int c = 0; c < 96; c += 2) cycle.push_back(c + 1 < 48 ? c + 81 : 175 - c);
  bool matched = false;
  // The first sample may fall anywhere in the cycle, so each of the 48 starting points is tried
  // until one fits all 96 samples.
  for (std::size_t shift = 0; shift < 48 && !matched; ++shift) {
    matched = true;
    for (std::size_t i = 0; i < 96 && matched; ++i) matched = pulses[i] == cycle[(i + shift) % 48];
  }
  EXPECT_TRUE(matched);
}

TEST_F(EditMachineTest, APromptAnswersYesNoOrButtonAndNoUpdateRunsMeanwhile) {
  struct Case {
    const char* name;
    std::uint32_t press;
    bool button;
    bool want;
  } cases[] = {{"yes", INPUT_CONFIRM, false, true},
               {"no", INPUT_CANCEL, false, false},
               {"button", INPUT_CONFIRM, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseFakeScreens();
    harness->ClearScript();
    // The key is scripted for 400 frames on end, so that it arrives whenever the prompt begins to
    // listen.
    for (int f = 0; f < 400; ++f) harness->Press(f, c.press);
    int result = -1, yesNoAfter = -1;
    g_fakeUpdate = [&](int n) {
      // RunEditPrompt runs its frames inside this Update, so result stays -1 until the answer is
      // in. After that the guard keeps a later Update from asking again.
      if (n != 1 || result >= 0) return;
      SetupMessageWindow(20, 20, 100, 100, kEditPromptDepth, 300, 100);
      if (c.button)
        StartButtonWait(0, 0);
      else
        StartYesNoPrompt(0, 1, 1);
      NoteStandInCall("prompt");
      result = RunEditPrompt() ? 1 : 0;
      NoteStandInCall("answered");
      // Read right after the prompt returns, so the prompt itself must have cleared its answer by
      // then, not some later frame.
      yesNoAfter = GetYesNoState();
      SetTransitionTimes(16, 16, 0);
      GoToEditScreen(0, nullptr);
    };
    ASSERT_EQ(RunMode(), 0);
    EXPECT_EQ(result, c.want ? 1 : 0);
    EXPECT_EQ(yesNoAfter, kYesNoNone);
    const int from = FrameOf("prompt"), to = FrameOf("answered");
    ASSERT_LT(from, to);
    // While the question stands, Step and Draw of the active screen go on in each frame and Update
    // rests.
    for (int f = from; f <= to; ++f) {
      // The prompt's own Update ran first in its frame.
      if (f > from) {
        EXPECT_TRUE(CallsOf(f, "U").empty()) << f;
      }
      EXPECT_FALSE(CallsOf(f, "S1").empty()) << f;
      EXPECT_FALSE(CallsOf(f, "D1").empty()) << f;
    }
    EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  }
}

TEST_F(EditMachineTest, TheAbortQuestionIsLaidOutForItsKindWithItsMessage) {
  struct Case {
    int kind, x, y, width, height, message;
  } cases[] = {{0, 180, 160, 280, 104, 387}, {1, 160, 160, 320, 104, 388}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    UseFakeScreens();
    harness->ClearScript();
    for (int f = 0; f < 400; ++f) harness->Press(f, INPUT_CANCEL);
    int answer = -1;
    MessageWindow shown{};
    g_fakeUpdate = [&](int n) {
      if (n != 1 || answer >= 0) return;
      answer = AskAbortCreation(c.kind) ? 1 : 0;
      // Copied while still inside the Update, because the comparison below writes new text into
      // the same global window.
      std::memcpy(static_cast<void*>(&shown), g_MessageWindow, sizeof shown);
      SetTransitionTimes(16, 16, 0);
      GoToEditScreen(0, nullptr);
    };
    ASSERT_EQ(RunMode(), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(shown.x, c.x);
    EXPECT_EQ(shown.y, c.y);
    EXPECT_EQ(shown.width, c.width);
    EXPECT_EQ(shown.height, c.height);
    EXPECT_EQ(shown.depth, kEditPromptDepth);
    EXPECT_EQ(shown.textWidth, c.width - 40);
    EXPECT_EQ(shown.textHeight, 40);
    EXPECT_STREQ(GetAbortMessage(c.kind), g_UiMessages[c.message]);
    // Without glyphs the comparison below could pass with two empty layouts.
    ASSERT_GT(shown.glyphCount, 0);
    // The window keeps glyphs and not the string, so the expected message is laid out by the same
    // call in the live window and the two glyph arrays are compared.
    SetMessageWindowText(g_UiMessages[c.message]);
    EXPECT_EQ(std::memcmp(shown.textGlyphs, g_MessageWindow->textGlyphs, sizeof shown.textGlyphs),
              0);
    EXPECT_GE(harness->FrameOfSound(4), 0);
  }
}

TEST_F(EditMachineTest, TheNameConflictNoticeFormatsItsCodesMessageAndWaitsForAButton) {
  for (int code = 1; code <= 6; ++code) {
    SCOPED_TRACE(code);
    // Gives the window another geometry first, so that values left by the preceding code cannot
    // pass the checks.
    SetupMessageWindow(20, 20, 0, 0, 0, 10, 10);
    ShowNameConflict("山田", code);
    const MessageWindow shown = *g_MessageWindow;
    EXPECT_EQ(shown.x, 110);
    EXPECT_EQ(shown.y, 140);
    EXPECT_EQ(shown.width, 420);
    EXPECT_EQ(shown.height, 144);
    EXPECT_EQ(shown.textWidth, 380);
    EXPECT_EQ(shown.textHeight, 80);
    EXPECT_EQ(GetButtonWaitState(), kWaitWaiting);
    char text[256];
    // Codes 1 to 6 pick messages 376 to 381, each formatted with the name.
    std::snprintf(text, sizeof text, g_UiMessages[375 + code], "山田");
    SetMessageWindowText(text);
    EXPECT_EQ(std::memcmp(shown.textGlyphs, g_MessageWindow->textGlyphs, sizeof shown.textGlyphs),
              0);
  }
  // Other codes prepare nothing.
  SetupMessageWindow(20, 20, 1, 2, 0, 10, 10);
  ShowNameConflict("山田", 7);
  // The setup above put x at 1, and after code 7 it must still be 1.
  EXPECT_EQ(g_MessageWindow->x, 1);
}

// The loading screen's start and stop as calls of the main thread ("LoadingThread 1" and
// "LoadingThread 0"); the thread's own last word is left out.
std::thread::id g_mainThread;
// The thread check drops states reported from the loading thread, whose place among the main
// thread's calls could differ from run to run.
void NoteLoadingThreadState(int state) {
  if ((state == kLoadingRunning || state == kLoadingIdle) &&
      std::this_thread::get_id() == g_mainThread)
    NoteStandInCall("LoadingThread " + std::to_string(state));
}

TEST_F(EditMachineTest, TheEntryTypesThenLoadsPlaysAndAsksForMusicAndTheExitGivesAllBack) {
  // Stored before the hook is set, since the hook compares against it.
  g_mainThread = std::this_thread::get_id();
  g_LoadingThreadStateHook = NoteLoadingThreadState;
  // Takes the hook down on every way out of the test, including an ASSERT that returns early;
  // otherwise it would stay set for the tests that follow.
  struct HookBack {
    ~HookBack() { g_LoadingThreadStateHook = nullptr; }
  } hookBack;
  // An ASSERT inside the helper returns from the helper alone. The wrapper ends this test too.
  ASSERT_NO_FATAL_FAILURE(WriteBackdropMovie());
  UseFakeScreens();
  int keyboard = -1;
  bool movieLooping = false, preview = false;
  // Samples in the middle of the mode what the exit undoes again, as these values are gone once
  // RunMode returns.
  g_fakeUpdate = [&](int n) {
    if (n != 1) return;
    keyboard = GetKeyboardCooperation();
    preview = g_EditPreview != nullptr;
    movieLooping = GetMovieBackground()->open && GetMovieBackground()->player.loop == 1;
    SetTransitionTimes(16, 16, 0);
    GoToEditScreen(0, nullptr);
  };
  auto usedEntries = [] {
    int n = 0;
    for (std::uint32_t i = 0; i < g_TextureRegistry.EntryCapacity(); ++i)
      n += g_TextureRegistry.Entry(i).textures != nullptr;
    return n;
  };
  // Both baselines are taken just before the run, so equal numbers afterwards mean that the mode
  // gave back its heap blocks and texture entries.
  const std::uint64_t freeBytes = CountPoolFreeBytes(&g_MainHeapArena.pool);
  const int entries = usedEntries();
  ASSERT_EQ(RunMode(), 0);
  EXPECT_EQ(keyboard, 1);
  EXPECT_TRUE(movieLooping);
  EXPECT_TRUE(app_testing::InOrder(harness->AllCalls(), {"LoadingThread 1", "LoadingThread 0",
                                                         "StartScreenFade 0 16 0", "E1 1"}));
  EXPECT_TRUE(preview);
  int music = -1;
  // Finds the first frame that asks for the edit music, which must come no later than the entry of
  // screen 1.
  for (int f = 0; f <= harness->Frames() && music < 0; ++f)
    if (harness->Frame(f).musicTrack == kEditMusicTrack) music = f;
  EXPECT_GE(music, 0);
  EXPECT_LE(music, FrameOf("E1 1"));
  // The exit: music stopped, two frames ended, then the movie closed and everything freed.
  const int last = harness->Frames();
  EXPECT_TRUE(harness->Frame(last - 2).musicRequests & kBgmRequestStop);
  EXPECT_EQ(GetKeyboardCooperation(), 0);
  EXPECT_EQ(GetMovieBackground()->open, 0u);
  EXPECT_EQ(g_EditCore, nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&g_MainHeapArena.pool), freeBytes);
  EXPECT_EQ(usedEntries(), entries);
  EXPECT_EQ(g_EditPreview, nullptr);
}

TEST_F(EditMachineTest, AnArchiveWithoutItsPicturesOrNoneLeavesAtOnceGivingBackWhatWasTaken) {
  const std::uint64_t freeBytes = CountPoolFreeBytes(&g_MainHeapArena.pool);
  // 18 is one picture short of the full archive, 0 is an archive without pictures and -1 puts a
  // file of 8 bytes in its place.
  for (int images : {18, 0, -1}) {
    SCOPED_TRACE(images);
    if (images >= 0) {
      WriteArchive(images);
    } else {
      WriteMedia("data/etc/Japanese/low/edit.PD2", {1, 0, 0, 0, 200, 0, 0, 0});  // cut short
    }
    UseFakeScreens();
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunMode(), 0);
    // The mode returns normally even here, so the failure shows in the error output and in the
    // missing entry of screen 1.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("edit mode"), std::string::npos);
    EXPECT_EQ(FrameOf("E1 1"), -1);
    EXPECT_EQ(g_EditCore, nullptr);
    EXPECT_EQ(GetKeyboardCooperation(), 0);
    EXPECT_EQ(CountPoolFreeBytes(&g_MainHeapArena.pool), freeBytes);
  }
}

// The preview's bodies are drawn on the device before the frame's packets: the backdrop lies
// at the far plane under the depth test, so that it fills only what they left empty.
TEST_F(EditMachineTest, TheBackdropLiesAtTheFarPlaneBehindThePreview) {
  ASSERT_NO_FATAL_FAILURE(WriteBackdropMovie());
  UseFakeScreens();
  LeaveOnFirstUpdateOf(1);
  ASSERT_EQ(RunMode(), 0);
  // Two frames into screen 1's fade-in. If the entry were missing, -1 + 2 would give 1, which the
  // next assertion rejects.
  const int frame = FrameOf("E1 1") + 2;
  ASSERT_GT(frame, 1);
  int backdrops = 0;
  for (const auto& d : harness->Draws(frame)) {
    if (d.call.kind != platform::d3d9::DrawKind::PrimitiveUP || d.call.vertexCount != 4) continue;
    const auto bytes = state->Draws().Vertices(d);
    float corner[4][3];
    // The first 12 bytes of a vertex are its x, y and z as floats.
    for (int v = 0; v < 4; ++v) std::memcpy(corner[v], bytes.data() + v * d.call.stride, 12);
    const AppView& view = CurrentAppView();
    const float right = std::max({corner[0][0], corner[1][0], corner[2][0], corner[3][0]});
    const float bottom = std::max({corner[0][1], corner[1][1], corner[2][1], corner[3][1]});
    // Dividing by the view's scale gives units of the 640 x 448 screen, so the test holds for
    // other back buffer sizes. Quads that end elsewhere are passed over.
    if (std::lround(right / view.scale2dX) != 640 || std::lround(bottom / view.scale2dY) != 448)
      continue;
    ++backdrops;
    for (const auto& c : corner) EXPECT_EQ(c[2], 1.0f);
    // With less-or-equal, depth 1.0 passes where the depth buffer still holds 1.0 and fails
    // wherever a body has written something nearer.
    EXPECT_EQ(d.state->RenderState(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(d.state->RenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
  }
  EXPECT_EQ(backdrops, 1);
}

TEST_F(EditMachineTest, TheStandInScreensEnterTheModeAndCancelLeavesIt) {
  // UseFakeScreens is not called, so the table keeps its regular entries. Cancel is scripted for
  // 200 frames, and ending in fewer than 100 shows that the key left the mode, not the end of the
  // script.
  for (int f = 0; f < 200; ++f) harness->Press(f, INPUT_CANCEL);
  ASSERT_EQ(RunMode(), 0);
  EXPECT_EQ(g_EditCore, nullptr);
  EXPECT_LT(harness->Frames(), 100);
}

}  // namespace
}  // namespace edit_testing
