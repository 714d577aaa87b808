// The screen harness on small screens of its own: one frame per flip on the clock, scripted
// input arriving on its frame, each frame's draws, calls, sounds and music, and a run past its
// budget ended with a failure, and a frame's blocks read back as the executor reads them.
#include "core/testing/screen_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "core/testing/screen_test_fixture.h"
#include "effects/core/screen_fade.h"
#include "platform/base/clock.h"

namespace screen_testing {
namespace {

std::int64_t Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// n point draws straight on the device (the frame's packets draw no points).
void DrawPoints(int n) {
  const float vertex[4] = {1.0f, 2.0f, 0.0f, 1.0f};
  IDirect3DDevice9* device = g_App->m_pd3dDevice;
  device->SetFVF(D3DFVF_XYZRHW);
  for (int i = 0; i < n; ++i) device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex, sizeof vertex);
}

std::size_t PointDraws(std::span<const platform::d3d9::DrawRecord> draws) {
  std::size_t n = 0;
  for (const auto& d : draws) n += d.call.type == D3DPT_POINTLIST;
  return n;
}

TEST_F(ScreenTest, EachFlipIsOneFrameWithItsScriptedInputDrawsCallsSoundsAndMusic) {
  StartScreens();
  harness->Press(3, INPUT_CONFIRM);
  harness->SetInput(5, {INPUT_UP, 0, INPUT_UP});
  harness->Hold(6, 8, INPUT_DOWN);
  std::vector<std::int64_t> clock;
  std::vector<InputWords> words;
  const std::optional<int> result = harness->Run([&] {
    for (int frame = 0; frame < 10; ++frame) {
      clock.push_back(Now());
      words.push_back({g_InputHeld, g_InputPressed, g_InputRepeat});
      DrawPoints(frame % 3);
      if (frame == 2) {
        PlaySystemSound(1);
        NoteStandInCall("on frame 2");
      }
      if (frame == 7) RequestBgmTrack(35, -1);
      FlipAppFrame();
    }
    NoteStandInCall("after the last flip");
    return 42;
  });
  ASSERT_EQ(result, 42);
  ASSERT_EQ(harness->Frames(), 10);
  ASSERT_EQ(clock.size(), 10u);

  for (int f = 1; f < 10; ++f)
    EXPECT_EQ(clock[f] - clock[f - 1], ScreenHarness::kFrameNanoseconds) << "frame " << f;
  const InputWords want[10] = {{},
                               {},
                               {},
                               {INPUT_CONFIRM, INPUT_CONFIRM, INPUT_CONFIRM},
                               {},
                               {INPUT_UP, 0, INPUT_UP},
                               {INPUT_DOWN, INPUT_DOWN, INPUT_DOWN},
                               {INPUT_DOWN, 0, 0},
                               {INPUT_DOWN, 0, 0},
                               {}};
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(words[f].held, want[f].held) << "frame " << f;
    EXPECT_EQ(words[f].pressed, want[f].pressed) << "frame " << f;
    EXPECT_EQ(words[f].repeat, want[f].repeat) << "frame " << f;
    EXPECT_EQ(PointDraws(harness->Draws(f)), static_cast<std::size_t>(f % 3)) << "frame " << f;
    EXPECT_GE(harness->Frame(f).drawCount, static_cast<std::size_t>(f % 3));
  }

  EXPECT_EQ(harness->FrameOfSound(1), 2);
  EXPECT_EQ(harness->Frame(2).sounds, std::vector<int>{1});
  EXPECT_EQ(harness->FrameOfSound(0), -1);
  EXPECT_EQ(harness->FrameOfCall("on frame 2"), 2);
  EXPECT_EQ(harness->FrameOfCall("after the last flip"), 10);
  EXPECT_NE(harness->Frame(6).musicTrack, 35);
  EXPECT_EQ(harness->Frame(7).musicTrack, 35);
  EXPECT_TRUE(harness->Frame(7).musicRequests & kBgmRequestPlay);
  EXPECT_FALSE(harness->Frame(8).musicRequests & kBgmRequestPlay);  // the sound frame took it
}

TEST_F(ScreenTest, KeysAndPadButtonsChangeBeforeTheirFramesInputIsRead) {
  const int pad = platform::dinput::headless::AddController({});
  StartScreens();
  ASSERT_NE(GetController(0), nullptr);
  harness->TapKey(0, DIK_RETURN);
  harness->TapKey(4, DIK_RETURN);
  harness->TapPadButton(2, pad, 3);
  std::vector<int> enter, button, held;
  harness->Run([&] {
    for (int frame = 0; frame < 7; ++frame) {
      enter.push_back(IsKeyPressed(DIK_RETURN));
      held.push_back(IsKeyHeld(DIK_RETURN));
      button.push_back(GetController(0)->IsButtonPressed(3));
      FlipAppFrame();
    }
    return 0;
  });
  EXPECT_EQ(enter, (std::vector<int>{1, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(held, (std::vector<int>{1, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(button, (std::vector<int>{0, 0, 1, 0, 0, 0, 0}));
}

// A screen that fades in and out over 16 frames each takes 32 flips on the fade's stand-in.
TEST_F(ScreenTest, AFadingScreenTakesItsFadesFrames) {
  StartScreens();
  const auto fade = [](int direction) {
    StartScreenFade(direction, 16, 0);
    do {
      StepScreenFade();
      DrawScreenFade();
      FlipAppFrame();
    } while (!IsScreenFadeDone());
  };
  const std::optional<int> result = harness->Run([&] {
    ResetScreenFade();
    fade(0);
    fade(1);
    return 3;
  });
  EXPECT_EQ(result, 3);
  EXPECT_EQ(harness->Frames(), 32);
  EXPECT_EQ(harness->FrameOfCall("StartScreenFade 0 16 0"), 0);
  EXPECT_EQ(harness->FrameOfCall("StartScreenFade 1 16 0"), 16);
}

// Sets its flag when the screen's stack unwinds past it.
struct SetWhenUnwound {
  bool& flag;
  ~SetWhenUnwound() { flag = true; }
};

// A run after one the harness stopped goes on as usual: two flips and its own result.
void ExpectTheNextRunAsUsual(ScreenHarness& harness) {
  const std::optional<int> next = harness.Run([] {
    FlipAppFrame();
    FlipAppFrame();
    return 7;
  });
  EXPECT_EQ(next, 7);
  EXPECT_EQ(harness.Frames(), 2);
}

TEST_F(ScreenTest, ARunPastItsBudgetEndsWithAFailureAndUnwindsTheScreen) {
  StartScreens();
  harness->SetFrameBudget(50);
  bool unwound = false;
  int flips = 0;
  std::optional<int> result = 0;
  const auto endless = [&] {
    const SetWhenUnwound guard{unwound};
    for (;;) {
      // A handler of the standard exceptions does not hold the run.
      try {
        FlipAppFrame();
      } catch (const std::exception&) {
      }
      NoteStandInCall("frame " + std::to_string(++flips));
    }
    return 0;
  };
  EXPECT_NONFATAL_FAILURE(result = harness->Run(endless), "past its budget of 50 frames");
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(unwound);
  EXPECT_EQ(flips, 50);
  EXPECT_EQ(harness->Frames(), 50);
  EXPECT_EQ(harness->FrameOfCall("frame 50"), 50);  // after the 50th flip

  ExpectTheNextRunAsUsual(*harness);
}

// The test's stand-in for the process's end: the game goes on after it, but the run stops at
// the next flip with the code, unwinding the screen, and the next run is not ended by it.
TEST_F(ScreenTest, AnEndedRunStopsAtTheNextFlipWithItsCode) {
  StartScreens();
  bool unwound = false;
  int flips = 0;
  const auto endsOnFrame3 = [&] {
    const SetWhenUnwound guard{unwound};
    for (;;) {
      if (flips == 3) harness->EndRun(5);
      NoteStandInCall("frame " + std::to_string(flips));
      FlipAppFrame();
      ++flips;
    }
    return 0;
  };
  EXPECT_EQ(harness->Run(endsOnFrame3), 5);
  EXPECT_TRUE(unwound);
  EXPECT_EQ(flips, 3);
  EXPECT_EQ(harness->Frames(), 3);
  EXPECT_EQ(harness->FrameOfCall("frame 3"), 3);
  ExpectTheNextRunAsUsual(*harness);
}

// A block whose packets do not fill what its header announces (a frame positioned in a block
// never built) fails the run on the frame that appends it; a built one, and the same block
// appended twice in a frame with its header rebuilt in between, pass.
TEST_F(ScreenTest, AFramesBlockThatDoesNotFillItsHeaderFailsTheRun) {
  StartScreens();
  constexpr std::uint32_t kBytes = 16 + kFlatRectBytes;
  auto* block = static_cast<std::uint8_t*>(AllocGameSpace(2 * kBytes, 16));
  ASSERT_NE(block, nullptr);
  std::uint8_t* unbuilt = block + kBytes;
  std::memset(block, 0, 2 * kBytes);
  BuildVifDirectHeader(block, kBytes / 16 - 1, true);
  BuildFlatRectPacket(block + 16, 0, 0, 0, 8, 8, kBlendAlpha);
  BuildVifDirectHeader(unbuilt, kBytes / 16 - 1, true);
  SetFlatRectPosition(unbuilt + 16 + 80, 0, 0, 0, 8, 8);
  const auto appending = [&](bool bad) {
    return [&, bad] {
      AppendRefPacket(CurrentPacketList(), block, 1);  // the header rebuilt after this append
      AppendRefPacket(CurrentPacketList(), block, kBytes / 16);
      if (bad) AppendRefPacket(CurrentPacketList(), unbuilt, kBytes / 16);
      FlipAppFrame();
      return 0;
    };
  };
  EXPECT_EQ(harness->Run(appending(false)), 0);
  EXPECT_NONFATAL_FAILURE(harness->Run(appending(true)),
                          "frame 0: the block at game address " +
                              std::to_string(GameAddress(unbuilt)) +
                              " appended as 8 quadwords: an empty quadword where a GIF tag "
                              "belongs at byte 16");
}

}  // namespace
}  // namespace screen_testing
