#include "core/input_devices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/input_maps.h"
#include "platform/base/clock.h"
#include "platform/base/messages.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"

namespace hl = platform::dinput::headless;

namespace {

constexpr LONGLONG kFrameNs = 16'666'667;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseManualClock(true);
    platform::dinput::UseHeadlessInput(true);
    hl::Reset();
    for (int i = 0; i < 3; ++i) ResetInputMap(i);
    PublishAppView(&view_);
  }
  void TearDown() override {
    PublishAppView(nullptr);
    ShutdownInput();
    platform::dinput::UseHeadlessInput(false);
    platform::UseManualClock(false);
  }
  void Start() { ASSERT_TRUE(InitInput(nullptr, nullptr)); }
  AppView view_;
  void Frame(LONGLONG ns = kFrameNs) {
    platform::AdvanceManualClock(ns);
    UpdateInput();
  }
  static void BindButton(int map, uint32_t action, int k, int device, int button) {
    InputBinding& b = GetInputMap(map)->GetEntry(action)->bindings[k];
    b = {};
    b.device = device;
    b.control = button;
  }
  static void BindAxis(int map, uint32_t action, int device, int axis, int direction) {
    InputBinding& b = GetInputMap(map)->GetEntry(action)->bindings[0];
    b = {};
    b.device = device;
    b.axis = 1;
    b.control = axis;
    b.direction = direction;
  }
};

// Frames (counted from the one that saw the control go down) whose repeat word has `bit`.
std::vector<int> RepeatFrames(int frames, uint32_t bit, const std::function<void()>& frame) {
  std::vector<int> out;
  for (int f = 0; f < frames; ++f) {
    frame();
    if (g_InputRepeat & bit) out.push_back(f);
  }
  return out;
}

TEST_F(InputTest, KeyRepeatsOnTheNextUpdateThenAfter0_26666AndEvery0_06666Seconds) {
  Start();
  Frame();
  hl::Key(DIK_SPACE, true);
  bool first = true;
  auto frames = RepeatFrames(30, INPUT_START, [&] {
    Frame();
    if (first) {
      EXPECT_TRUE(g_InputPressed & INPUT_START);  // menu Space is action 4
    }
    first = false;
  });
  EXPECT_EQ(frames, (std::vector<int>{1, 16, 20, 24, 28}));
  hl::Key(DIK_SPACE, false);
  Frame();
  Frame();
  EXPECT_FALSE(g_InputRepeat & INPUT_START);
  EXPECT_FALSE(g_InputHeld & INPUT_START);
}

// A tap of 120 ms at about 50 frames a second moves a menu cursor once, even when a slow frame
// keeps its release waiting to be read: the time after the release is no time held. (Counted to
// the read, the frames below summed past 0.26666 s and moved the cursor twice.) A key held past
// 0.26666 s still repeats, over a slow frame too.
TEST_F(InputTest, ATapShorterThanTheRepeatDelayTriggersOnceWhateverTheFrameTimes) {
  constexpr LONGLONG kMs = 1'000'000;
  struct Case {
    const char* name;
    std::vector<LONGLONG> frames;  // ms from the frame that reads the key down to each next one
    int releasedAfter;             // ms held
    int triggers;
  } cases[] = {
      {"steady 20 ms frames", {20, 20, 20, 20, 20, 20, 20, 20}, 120, 1},
      {"a slow frame ends after the release", {20, 20, 20, 220, 20, 20}, 120, 1},
      {"slow frames from the press", {200, 100, 20, 20}, 120, 1},
      {"held 300 ms",
       {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20},
       300,
       2},
      {"held 300 ms over a slow frame", {20, 250, 20, 20, 20, 20}, 300, 2},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame();
    hl::Key(DIK_DOWN, true);
    Frame(20 * kMs);  // reads it down
    int held = 0, triggers = 0;
    bool down = true;
    for (LONGLONG ms : c.frames) {
      // The key goes up during this frame when the tap ends before its end.
      if (down && held + ms > c.releasedAfter) {
        hl::Key(DIK_DOWN, false);
        down = false;
      }
      held += static_cast<int>(ms);
      Frame(ms * kMs);
      if (g_InputRepeat & INPUT_DOWN) ++triggers;
    }
    if (down) hl::Key(DIK_DOWN, false);
    Frame();
    Frame();
    EXPECT_EQ(triggers, c.triggers);
  }
}

// A key pressed and let go between two reads (a quick tap over a slow frame) reads as the
// shortest tap that spans a frame's end: pressed and held on the frame that reads it, its one
// repeat trigger on the next, released then. Read as it came, it was never held and never
// repeated, so whatever reads held or repeating keys (the wheel, cursors, Backspace) lost it.
TEST_F(InputTest, AKeyTappedBetweenTwoReadsIsHeldForOneFrame) {
  struct Words {
    uint32_t held, pressed, repeat;
    bool keyHeld, keyRepeat, keyPressed;
    bool operator==(const Words&) const = default;
  };
  auto words = [] {
    return Words{g_InputHeld & INPUT_DOWN, g_InputPressed & INPUT_DOWN, g_InputRepeat & INPUT_DOWN,
                 IsKeyHeld(DIK_DOWN),      IsKeyRepeat(DIK_DOWN),       IsKeyPressed(DIK_DOWN)};
  };
  Start();
  Frame();
  // Down, then up before the next read.
  hl::Key(DIK_DOWN, true);
  Frame();
  hl::Key(DIK_DOWN, false);
  std::vector<Words> spanning;
  for (int f = 0; f < 3; ++f, Frame()) spanning.push_back(words());
  // Down and up, both before one read.
  hl::Key(DIK_DOWN, true);
  hl::Key(DIK_DOWN, false);
  std::vector<Words> between;
  for (int f = 0; f < 3; ++f) {
    Frame();
    between.push_back(words());
  }
  const Words none{};
  ASSERT_EQ(spanning[0], (Words{INPUT_DOWN, INPUT_DOWN, 0, true, false, true}));
  ASSERT_EQ(spanning[1], (Words{0, 0, INPUT_DOWN, false, true, false}));
  EXPECT_EQ(spanning[2], none);
  EXPECT_EQ(between, spanning);

  // Down, up and down again before one read: a tap, then the second press on a read of its
  // own, held on.
  hl::Key(DIK_SPACE, true);
  hl::Key(DIK_SPACE, false);
  hl::Key(DIK_SPACE, true);
  Frame();
  EXPECT_TRUE(IsKeyPressed(DIK_SPACE));
  Frame();
  Frame();
  EXPECT_TRUE(IsKeyPressed(DIK_SPACE));
  Frame();
  EXPECT_TRUE(IsKeyHeld(DIK_SPACE));
  EXPECT_FALSE(IsKeyPressed(DIK_SPACE));
  // A tap whose release waits for the next read is let go by a lost keyboard too, and the
  // immediate state read after regaining it says what is held.
  hl::Key(DIK_SPACE, false);
  hl::Key(DIK_A, true);
  hl::Key(DIK_A, false);
  Frame();
  hl::SetFocus(false);
  Frame();
  EXPECT_FALSE(IsKeyHeld(DIK_A));
  hl::SetFocus(true);
  SyncInputStates();
  EXPECT_FALSE(IsKeyHeld(DIK_A));
  EXPECT_FALSE(IsKeyHeld(DIK_SPACE));
}

// The same for a controller's button, which triggers its repeat on the frame that reads it down.
TEST_F(InputTest, AButtonTappedBetweenTwoPollsIsHeldForOneFrame) {
  int pad = hl::AddController({});
  Start();
  BindButton(0, 9, 0, 0, 2);  // player 1 confirm on button 3
  view_.battleInputMode = 1;
  Frame();  // acquires the controller
  auto words = [] {
    return std::vector<uint32_t>{g_InputHeld & INPUT_CONFIRM, g_InputPressed & INPUT_CONFIRM,
                                 g_InputRepeat & INPUT_CONFIRM};
  };
  std::vector<std::vector<uint32_t>> spanning, between;
  hl::SetButton(pad, 2, true);
  Frame();
  spanning.push_back(words());
  hl::SetButton(pad, 2, false);
  Frame();
  spanning.push_back(words());
  hl::TapButton(pad, 2);
  for (int f = 0; f < 2; ++f) {
    Frame();
    between.push_back(words());
  }
  ASSERT_EQ(spanning[0], (std::vector<uint32_t>{INPUT_CONFIRM, INPUT_CONFIRM, INPUT_CONFIRM}));
  ASSERT_EQ(spanning[1], (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(between, spanning);
}

// Keys and typed characters that come between two reads take effect in the order they came.
// In menus a key press acts on the read that takes it (pressed) and on the next (its first
// repeat, which moves cursors), and a character on the read that gives it: whatever came
// after waits for those reads. What each read gives, as "key+" (pressed), "key*" (first repeat)
// and characters.
TEST_F(InputTest, KeysAndCharactersBetweenTwoReadsTakeEffectInTheOrderTheyCame) {
  const auto stamped = [](char c) { PostTypedCharacter(c, platform::NextInputSequence()); };
  const auto reads = [&](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      Frame();
      std::string r;
      for (auto [key, name] : {std::pair{DIK_DOWN, "down"}, {DIK_UP, "up"}, {DIK_BACK, "bs"}}) {
        if (IsKeyPressed(key)) r += std::string(name) + "+";
        if (IsKeyRepeat(key)) r += std::string(name) + "*";
      }
      if (g_LastTypedChar) r += static_cast<char>(g_LastTypedChar);
      out.push_back(r);
    }
    return out;
  };
  using R = std::vector<std::string>;
  Start();
  Frame();
  // Down, then "ab": the cursor moves (first repeat) before the characters come.
  hl::Key(DIK_DOWN, true);
  stamped('a');
  stamped('b');
  hl::Key(DIK_DOWN, false);
  EXPECT_EQ(reads(5), (R{"down+", "down*", "a", "b", ""}));
  // "a", Up, "b": the character before the key, the one after once the key has acted.
  stamped('a');
  hl::Key(DIK_UP, true);
  hl::Key(DIK_UP, false);
  stamped('b');
  EXPECT_EQ(reads(5), (R{"a", "up+", "up*", "b", ""}));
  // "a", Backspace, "b": the deletion (on its repeat) takes the "a", not the "b".
  stamped('a');
  hl::Key(DIK_BACK, true);
  hl::Key(DIK_BACK, false);
  stamped('b');
  EXPECT_EQ(reads(5), (R{"a", "bs+", "bs*", "b", ""}));
  // Down, Up: the second press after the first one's repeat.
  hl::Key(DIK_DOWN, true);
  hl::Key(DIK_DOWN, false);
  hl::Key(DIK_UP, true);
  hl::Key(DIK_UP, false);
  EXPECT_EQ(reads(5), (R{"down+", "down*", "up+", "up*", ""}));
  // A quick second Down is a press of its own.
  for (int k = 0; k < 2; ++k) {
    hl::Key(DIK_DOWN, true);
    hl::Key(DIK_DOWN, false);
  }
  EXPECT_EQ(reads(5), (R{"down+", "down*", "down+", "down*", ""}));
  // Characters typed before text entry starts are gone; each read gives one, even untaken.
  stamped('x');
  ClearTypedCharacters();
  stamped('c');
  stamped('d');
  EXPECT_EQ(reads(3), (R{"c", "d", ""}));
  // A character without a place in the order comes after what came before it.
  hl::Key(DIK_DOWN, true);
  PostTypedCharacter('e');
  hl::Key(DIK_DOWN, false);
  EXPECT_EQ(reads(4), (R{"down+", "down*", "e", ""}));
}

// Releases do not wait behind other presses: a key held longer than it was would repeat on a
// slow frame. In battles presses are taken together as before (a second press of one key still
// on a read of its own), and characters come one a read.
TEST_F(InputTest, ReleasesAreNotHeldBackAndBattlesTakePressesTogether) {
  Start();
  Frame();
  hl::Key(DIK_DOWN, true);
  for (char c : {'a', 'b', 'c'}) PostTypedCharacter(c, platform::NextInputSequence());
  hl::Key(DIK_DOWN, false);
  int repeats = 0;
  std::string typed;
  for (int f = 0; f < 6; ++f) {
    Frame(200'000'000);  // slow frames: a held Down would repeat again after 0.26666 s
    repeats += IsKeyRepeat(DIK_DOWN);
    if (g_LastTypedChar) typed += static_cast<char>(g_LastTypedChar);
    if (f >= 1) {
      EXPECT_FALSE(IsKeyHeld(DIK_DOWN)) << f;
    }
  }
  EXPECT_EQ(repeats, 1);
  EXPECT_EQ(typed, "abc");

  view_.battleInputMode = 1;
  hl::Key(DIK_LEFT, true);
  hl::Key(DIK_X, true);
  PostTypedCharacter('x', platform::NextInputSequence());
  PostTypedCharacter('y', platform::NextInputSequence());
  hl::Key(DIK_Z, true);
  hl::Key(DIK_Z, false);
  hl::Key(DIK_Z, true);
  Frame();
  EXPECT_TRUE(IsKeyPressed(DIK_LEFT) && IsKeyPressed(DIK_X) && IsKeyPressed(DIK_Z));
  EXPECT_EQ(g_LastTypedChar, 'x');
  Frame();
  EXPECT_TRUE(IsKeyPressed(DIK_Z));
  EXPECT_FALSE(IsKeyPressed(DIK_LEFT));
  EXPECT_EQ(g_LastTypedChar, 'y');
}

TEST_F(InputTest, ControllerButtonRepeatsWhenSeenDownThenAfter0_27AndEvery0_07Seconds) {
  int pad = hl::AddController({});
  Start();
  BindButton(0, 9, 0, 0, 2);  // player 1 confirm on button 3
  Frame();                    // acquires the controller
  Frame();
  hl::SetButton(pad, 2, true);
  auto frames = RepeatFrames(31, INPUT_CONFIRM, [&] { Frame(); });
  EXPECT_EQ(frames, (std::vector<int>{0, 16, 20, 25, 30}));
}

TEST_F(InputTest, ToggleAndInputMethodKeysNeverCount) {
  Start();
  for (BYTE code : {58, 69, 70, 112, 115, 121, 123, 148, 183, 197, 219, 255}) {
    SCOPED_TRACE(code);
    hl::Key(code, true);
    Frame();
    EXPECT_FALSE(IsKeyPressed(code));
    EXPECT_FALSE(IsKeyHeld(code));
    ControlDescriptor d{};
    EXPECT_FALSE(FindPressedControl(&d, true));
    hl::Key(code, false);
    Frame();
  }
  hl::Key(DIK_A, true);
  Frame();
  EXPECT_TRUE(IsKeyPressed(DIK_A));
  EXPECT_FALSE(IsKeyPressed(256));
  EXPECT_FALSE(IsKeyHeld(0xFFFFFFFFu));
}

TEST_F(InputTest, EscInBattleSetsPlayerOnesStartEvenWhenUnbound) {
  Start();
  GetInputMap(0)->GetEntry(4)->ClearBinding(0);
  view_.battleInputMode = 1;
  hl::Key(DIK_ESCAPE, true);
  Frame();
  EXPECT_EQ(g_InputPressed, INPUT_START);
  EXPECT_EQ(g_InputHeld, 0u);
}

TEST_F(InputTest, BattleUsesThePlayerMapsMenusTheMenuMapForBothPlayers) {
  Start();
  hl::Key(DIK_SPACE, true);
  Frame();
  EXPECT_EQ(g_InputPressed, INPUT_START | INPUT_START << 16);
  EXPECT_EQ(GetPressedActions(1), INPUT_START);
  hl::Key(DIK_SPACE, false);
  Frame();  // (in menus a press has the next read too, for its repeat)
  hl::Key(DIK_NUMPADENTER, true);
  Frame();
  EXPECT_EQ(g_InputPressed, INPUT_CONFIRM | INPUT_CONFIRM << 16);

  view_.battleInputMode = 1;
  hl::Key(DIK_NUMPADENTER, false);
  hl::Key(DIK_SPACE, true);
  Frame();
  EXPECT_EQ(g_InputPressed, INPUT_CANCEL);  // player 1's Space cancels
  EXPECT_TRUE(IsActionHeldByEither(INPUT_CANCEL));
  EXPECT_FALSE(IsActionPressed(1, INPUT_CANCEL));
}

TEST_F(InputTest, MenuModeReadsControllersOfThePlayerMapsWithPlayerTwoStartOnBits20And21) {
  int pad = hl::AddController({});
  Start();
  BindButton(1, 4, 0, 0, 0);
  BindButton(1, 5, 0, 0, 1);  // action 5 is not read for menus
  Frame();
  hl::SetButton(pad, 0, true);
  hl::SetButton(pad, 1, true);
  Frame();
  EXPECT_EQ(g_InputPressed, (1u << 20) | (1u << 21));
}

TEST_F(InputTest, HalfTiltedStickIsInsideTheDeadZoneAndTheBattleCircle) {
  int pad = hl::AddController({.axes = 2});
  Start();
  BindAxis(0, 0, 0, 1, 1);  // up: Y negative
  BindAxis(0, 1, 0, 1, 0);
  BindAxis(0, 2, 0, 0, 1);
  BindAxis(0, 3, 0, 0, 0);
  Frame();

  hl::SetAxis(pad, 1, -0.5f);
  Frame();
  EXPECT_FALSE(g_InputHeld & INPUT_UP) << "dead zone";
  view_.battleInputMode = 1;
  Frame();
  EXPECT_FALSE(g_InputHeld & INPUT_UP);
  EXPECT_EQ(GetStickAxis(0, 3), 0) << "63 is inside the circle";
  EXPECT_EQ(GetStickAxis(0, 2), 0);

  hl::SetAxis(pad, 0, 0.5f);  // both half-way: 63, 63 is outside
  Frame();
  EXPECT_EQ(GetStickAxis(0, 2), 63);
  EXPECT_EQ(GetStickAxis(0, 3), 63);

  hl::SetAxis(pad, 0, -1.0f);
  hl::SetAxis(pad, 1, 1.0f);
  Frame();
  EXPECT_EQ(GetStickAxis(0, 2), -127);
  EXPECT_EQ(GetStickAxis(0, 3), -127);
  EXPECT_TRUE(g_InputHeld & INPUT_LEFT);
  EXPECT_TRUE(g_InputHeld & INPUT_DOWN);
  EXPECT_TRUE(g_InputPressed & INPUT_LEFT);
  EXPECT_EQ(GetStickAxis(0, 4), 0);

  view_.battleInputMode = 0;
  hl::SetAxis(pad, 0, 0);
  Frame();
  EXPECT_EQ(GetStickAxis(0, 2), -127) << "menus keep the last battle values";
}

TEST_F(InputTest, KeyboardBindingHeldCountsAsAFullStick) {
  Start();
  view_.battleInputMode = 1;
  hl::Key(DIK_RIGHT, true);
  Frame();
  EXPECT_EQ(GetStickAxis(0, 2), 127);
  EXPECT_EQ(GetStickAxis(0, 3), 0);
}

TEST_F(InputTest, FindPressedControlPrefersControllersThenKeys) {
  int pad = hl::AddController({.axes = 2, .buttons = 4});
  Start();
  Frame();
  hl::Key(DIK_A, true);
  hl::SetAxis(pad, 1, -1.0f);
  Frame();
  ControlDescriptor d{};
  ASSERT_TRUE(FindPressedControl(&d, true));
  EXPECT_EQ(d.device, 0);
  EXPECT_EQ(d.axis, 1);
  EXPECT_EQ(d.direction, 1);
  EXPECT_EQ(d.control, 1);
  ASSERT_TRUE(FindPressedControl(&d, false));
  EXPECT_EQ(d.device, kInputDeviceKeyboard);
  EXPECT_EQ(d.control, DIK_A);

  hl::SetButton(pad, 3, true);
  Frame();
  ASSERT_TRUE(FindPressedControl(&d, true));
  EXPECT_EQ(d.device, 0);
  EXPECT_EQ(d.axis, 0);
  EXPECT_EQ(d.control, 3);
  Frame();
  EXPECT_FALSE(FindPressedControl(&d, true));
}

TEST_F(InputTest, ControllersAreListedWithNamesAndOnlyForceFeedbackOnesCount) {
  hl::AddController({.name = "Pad A"});
  hl::AddController({.name = "Pad B", .forceFeedback = true});
  Start();
  ASSERT_NE(GetController(1), nullptr);
  EXPECT_STREQ(GetController(0)->productName, "Pad A");
  EXPECT_EQ(GetController(1)->GetIndex(), 1);
  EXPECT_EQ(GetController(2), nullptr);
  EXPECT_EQ(CountGameControllers(), 1);
  EXPECT_EQ(GetRumbleController(0), GetController(1));
  EXPECT_EQ(GetRumbleController(1), nullptr);
}

TEST_F(InputTest, NoForceFeedbackControllerMeansNoneCounted) {
  hl::AddController({});
  hl::AddController({});
  Start();
  EXPECT_EQ(CountGameControllers(), 0);
  StartRumble(0, 10, 1, 10, 128);  // no effect: nothing happens
  EXPECT_EQ(hl::LastRumble(1).starts, 0);
}

TEST_F(InputTest, RumbleScalesMagnitudeAndDuration) {
  int pad = hl::AddController({.forceFeedback = true});
  Start();
  Frame();  // the first read acquires the controller
  StartRumble(0, 10, 1, 10, 128);
  auto r = hl::LastRumble(pad);
  EXPECT_EQ(r.starts, 1);
  EXPECT_EQ(r.durationMs, 1260u);  // (10 + 128 + 2) x 9000 us
  EXPECT_NEAR(r.strength, 11.0 / 10000 * 0.15, 1e-7);

  GetInputMap(1)->SetControllerIndex(0);
  RequestPlayerRumble(1, 1, 2, 201);  // magnitude 200, (257 x 2 + 1) x 9000 us
  r = hl::LastRumble(pad);
  EXPECT_EQ(r.starts, 2);
  EXPECT_EQ(r.durationMs, 4635u);
  EXPECT_NEAR(r.strength, 200.0 / 10000 * 0.15, 1e-7);
  RequestPlayerRumble(1, 2, 2, 201);
  RumbleForPlayer(1, 1, 1, -5, -5);  // a negative length is no rumble time at all
  r = hl::LastRumble(pad);
  EXPECT_EQ(r.starts, 3);
  EXPECT_EQ(r.durationMs, 0u);
}

TEST_F(InputTest, LostKeyboardIsReacquiredAndItsFrameLost) {
  Start();
  Frame();
  hl::SetFocus(false);
  Frame();
  hl::Key(DIK_A, true);  // no focus: not delivered
  Frame();
  EXPECT_FALSE(IsKeyHeld(DIK_A));
  hl::SetFocus(true);
  Frame();  // re-acquires
  hl::Key(DIK_D, true);
  Frame();
  EXPECT_TRUE(IsKeyPressed(DIK_D));
}

TEST_F(InputTest, WithoutDirectInputInitFailsAndReadsNothing) {
  hl::SetAvailable(false);
  EXPECT_FALSE(InitInput(nullptr, nullptr));
  hl::Key(DIK_SPACE, true);
  Frame();
  EXPECT_EQ(g_InputPressed, 0u);
  SyncInputStates();
  EXPECT_FALSE(IsKeyHeld(DIK_SPACE));
  ShutdownInput();
}

TEST_F(InputTest, NonExclusiveKeyboardKeepsDeliveringKeys) {
  Start();
  SetKeyboardCooperation(1);
  EXPECT_EQ(GetKeyboardCooperation(), 1);
  hl::Key(DIK_RETURN, true);
  Frame();
  EXPECT_TRUE(g_InputPressed & INPUT_CONFIRM);
  ShutdownInput();
  Start();
  EXPECT_EQ(GetKeyboardCooperation(), 1) << "the flag outlives a re-creation";
  SetKeyboardCooperation(0);
  EXPECT_EQ(GetKeyboardCooperation(), 0);
}

TEST_F(InputTest, SyncReadsHeldKeysAndClearForgetsThem) {
  Start();
  hl::Key(DIK_A, true);
  hl::Key(DIK_CAPITAL, true);
  SyncInputStates();
  EXPECT_TRUE(IsKeyHeld(DIK_A));
  EXPECT_FALSE(IsKeyHeld(DIK_CAPITAL));
  ClearInputStates();
  EXPECT_FALSE(IsKeyHeld(DIK_A));
}

TEST_F(InputTest, UnpluggedControllerGoesQuietAndBindingsBeyondTheListAreSkipped) {
  int pad = hl::AddController({});
  Start();
  BindButton(0, 9, 0, 0, 0);
  BindButton(0, 9, 1, 3, 0);  // controller 4 does not exist
  Frame();
  hl::SetButton(pad, 0, true);
  Frame();
  EXPECT_TRUE(g_InputPressed & INPUT_CONFIRM);
  hl::RemoveController(pad);
  Frame();
  Frame();
  EXPECT_EQ(g_InputHeld, 0u);
  ShutdownInput();
  Start();
  EXPECT_EQ(GetController(0), nullptr);
  Frame();
}

TEST_F(InputTest, VirtualJoystickDrivesTheActionBitsThroughSdl) {
  platform::dinput::UseHeadlessInput(false);
  int pad = platform::dinput::virtual_pad::Attach("Virtual Pad", 2, 4);
  if (pad < 0) GTEST_SKIP() << "SDL has no virtual joysticks here";
  Start();
  int position = -1;
  for (int i = 0; GetController(i); ++i)
    if (std::string(GetController(i)->productName) == "Virtual Pad") position = i;
  ASSERT_GE(position, 0);
  BindButton(0, 9, 0, position, 1);
  BindAxis(0, 0, position, 1, 1);
  Frame();
  platform::dinput::virtual_pad::SetButton(pad, 1, true);
  platform::dinput::virtual_pad::SetAxis(pad, 1, -1.0f);
  Frame();
  EXPECT_TRUE(g_InputPressed & INPUT_CONFIRM);
  EXPECT_TRUE(g_InputHeld & INPUT_UP);
  view_.battleInputMode = 1;
  Frame();
  EXPECT_EQ(GetStickAxis(0, 3), 127);
  platform::dinput::virtual_pad::SetButton(pad, 1, false);
  Frame();
  EXPECT_FALSE(g_InputHeld & INPUT_CONFIRM);
  ShutdownInput();
  platform::dinput::virtual_pad::Detach(pad);
}

}  // namespace
