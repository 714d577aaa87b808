/*
 * Checks the DirectInput layer through its public interfaces, fed from two sides. The
 * DirectInputTest fixture switches to headless input, where the test itself presses keys, moves
 * axes, takes away focus and unplugs controllers. The SdlInput tests leave that switch alone and
 * send SDL events or a virtual joystick through the layer instead. Both follow the same path:
 * create the interface, open and set up a device, acquire it, cause input, poll if it is a
 * controller, then compare events and state. The scancode table is checked without any device.
 */
#include "platform/dinput/dinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dinput/input_backend.h"

namespace dinput = platform::dinput;
namespace hl = platform::dinput::headless;

namespace {

// Owns the interface and each device made by Open, so a test must not release those itself.
// Effects are not tracked and need their own Release.
class DirectInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dinput::UseHeadlessInput(true);
    // Tests count controllers and index into the list, so any that an earlier test added must be
    // gone by now.
    hl::Reset();
    void* out = nullptr;
    // If this fails, the test body is skipped but TearDown still runs, which is why TearDown
    // checks di_ for null.
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr), DI_OK);
    di_ = static_cast<IDirectInput8*>(out);
  }
  void TearDown() override {
    for (auto* d : devices_) d->Release();
    if (di_) di_->Release();
    // The choice of input is global to the process; without this the SdlInput tests would run on
    // headless input.
    dinput::UseHeadlessInput(false);
  }

  // Returns a device that is set up but not acquired, so a test can still change its properties.
  // Null means creation failed. EXPECT is used throughout because ASSERT returns without a value,
  // which a function returning a pointer can't do.
  IDirectInputDevice8* Open(REFGUID guid, const DIDATAFORMAT* format, DWORD buffer) {
    IDirectInputDevice8* dev = nullptr;
    EXPECT_EQ(di_->CreateDevice(guid, &dev, nullptr), DI_OK);
    if (!dev) return nullptr;
    devices_.push_back(dev);
    EXPECT_EQ(dev->SetDataFormat(format), DI_OK);
    EXPECT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    // The initializer fills dwSize, dwHeaderSize, dwObj and dwHow in that order, then dwData,
    // which counts events and not bytes.
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, buffer};
    EXPECT_EQ(dev->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    return dev;
  }

  // Lists controllers in the order the callback gets them. The lambda captures nothing, as it must
  // to become a plain function pointer, so the vector travels through ref.
  std::vector<DIDEVICEINSTANCEA> Enumerate(DWORD flags) {
    std::vector<DIDEVICEINSTANCEA> found;
    di_->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](LPCDIDEVICEINSTANCEA d, LPVOID ref) {
          // Copies the whole structure, so the result doesn't depend on how long d stays valid.
          static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*d);
          return DIENUM_CONTINUE;
        },
        &found, flags);
    return found;
  }

  IDirectInput8* di_ = nullptr;
  std::vector<IDirectInputDevice8*> devices_;
};

TEST_F(DirectInputTest, CreationChecksVersionAndInterface) {
  void* out = nullptr;
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr),
            DIERR_OLDDIRECTINPUTVERSION);
  // A well-formed GUID that names a device and not an interface; out has to be null after both
  // refusals.
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, GUID_SysMouse, &out, nullptr), DIERR_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IDirectInputDevice8* dev = nullptr;
  // An effect's GUID, which no device answers to.
  EXPECT_EQ(di_->CreateDevice(GUID_ConstantForce, &dev, nullptr), DIERR_DEVICENOTREG);
}

TEST_F(DirectInputTest, KeyboardBuffersTenEventsWhileAcquiredAndReportsOverflow) {
  auto* kb = Open(GUID_SysKeyboard, &c_dfDIKeyboard, 10);
  hl::Key(DIK_Q, true);  // before acquiring: not buffered
  ASSERT_EQ(kb->Acquire(), DI_OK);
  DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 5};
  // The refused change must leave the old size in force; the count of 10 below would be 5
  // otherwise.
  EXPECT_EQ(kb->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
  // Six keys, each pressed and released, make 12 events for a buffer of 10. The newest are the
  // ones dropped: both events of DIK_6 are lost, and the last one kept, events[9], is the release
  // of DIK_5.
  for (int i = 0; i < 6; ++i) {
    hl::Key(static_cast<BYTE>(DIK_1 + i), true);
    hl::Key(static_cast<BYTE>(DIK_1 + i), false);
  }
  DIDEVICEOBJECTDATA events[16];
  DWORD count = 16;
  EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_BUFFEROVERFLOW);
  ASSERT_EQ(count, 10u);
  EXPECT_EQ(events[0].dwOfs, DIK_1);
  EXPECT_EQ(events[0].dwData, 0x80u);
  EXPECT_EQ(events[1].dwData, 0u);
  EXPECT_EQ(events[9].dwOfs, DIK_5);
  EXPECT_LT(events[0].dwSequence, events[1].dwSequence);
  // count is both input and output, and the last call left 10 in it.
  count = 16;
  // The overflow is reported once; with the buffer emptied, the next read is a plain success with
  // no events.
  EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_OK);
  EXPECT_EQ(count, 0u);

  BYTE state[256];
  ASSERT_EQ(kb->GetDeviceState(256, state), DI_OK);
  // Q was pressed before Acquire, so it made no event, yet the state shows it as held.
  EXPECT_EQ(state[DIK_Q], 0x80);
  EXPECT_EQ(state[DIK_1], 0);
  EXPECT_EQ(kb->GetDeviceState(255, state), DIERR_INVALIDPARAM);
}

TEST_F(DirectInputTest, FocusLossLosesForegroundDevicesUntilReacquired) {
  auto* kb = Open(GUID_SysKeyboard, &c_dfDIKeyboard, 10);
  ASSERT_EQ(kb->Acquire(), DI_OK);
  hl::SetFocus(false);
  DWORD count = 10;
  DIDEVICEOBJECTDATA events[10];
  // The loss is reported by the first read only. That read also ends the acquisition, so the same
  // call then returns DIERR_NOTACQUIRED.
  EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DIERR_INPUTLOST);
  EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DIERR_NOTACQUIRED);
  // A foreground device can't be acquired while the focus is elsewhere, so a caller has to keep
  // trying until this succeeds.
  EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
  hl::SetFocus(true);
  EXPECT_EQ(kb->Acquire(), DI_OK);
  // Cooperation may change only while unacquired.
  EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            DIERR_ACQUIRED);
  kb->Unacquire();
  // Unacquired now, so the refusal comes from the contradictory flags and not from the device's
  // state.
  EXPECT_EQ(
      kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_EXCLUSIVE | DISCL_FOREGROUND),
      DIERR_INVALIDPARAM);
  EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
}

TEST_F(DirectInputTest, ControllersEnumerateWithNamesCapabilitiesAndForceFeedback) {
  hl::AddController({.name = reinterpret_cast<const char*>(u8"パッド"),  // UTF-8, as SDL names are
                     .axes = 4,
                     .buttons = 12,
                     .povs = 1});
  hl::AddController({.name = "Wheel", .forceFeedback = true});
  // The indexes below rely on controllers being listed in the order they were added: 0 is the pad,
  // 1 the wheel.
  auto all = Enumerate(DIEDFL_ATTACHEDONLY);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(std::string(all[1].tszProductName), "Wheel");
  auto ff = Enumerate(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK);
  ASSERT_EQ(ff.size(), 1u);
  // Filtering must not change a controller's identity, since the GUID is what opens it.
  EXPECT_TRUE(ff[0].guidInstance == all[1].guidInstance);

  auto* pad = Open(all[0].guidInstance, &c_dfDIJoystick2, 10);
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 4u);
  EXPECT_EQ(caps.dwButtons, 12u);
  EXPECT_EQ(caps.dwPOVs, 1u);
  EXPECT_FALSE(caps.dwFlags & DIDC_FORCEFEEDBACK);
  DIPROPSTRING name{};
  name.diph = {sizeof(DIPROPSTRING), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
  ASSERT_EQ(pad->GetProperty(DIPROP_PRODUCTNAME, &name.diph), DI_OK);
  // The name went in as UTF-8 and has to come out of this property as UTF-16.
  EXPECT_EQ(std::u16string(name.wsz), u"パッド");
  IDirectInputEffect* effect = nullptr;
  // The null effect description doesn't matter here: a pad without force feedback is refused as
  // unsupported.
  EXPECT_EQ(pad->CreateEffect(GUID_ConstantForce, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
  EXPECT_EQ(effect, nullptr);
}

TEST_F(DirectInputTest, AxesScaleToTheirRangeAndButtonsBufferAsEvents) {
  int id = hl::AddController({.axes = 3, .buttons = 4});
  auto* pad = Open(Enumerate(0)[0].guidInstance, &c_dfDIJoystick2, 10);
  // Sets the same range on two axes by two kinds of address: first by id, with instance 0 for X,
  // then by offset for Y. Z is left at its default for comparison.
  DIPROPRANGE range{
      {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), DIPH_BYID},
      -255,
      255};
  ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  range.diph.dwObj = DIJOFS_Y;
  range.diph.dwHow = DIPH_BYOFFSET;
  ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  // The controller has axes 0 to 2, so instance 5 (id 0x502) has to be reported as not found and
  // not ignored.
  range.diph = {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(5),
                DIPH_BYID};
  EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
  ASSERT_EQ(pad->Acquire(), DI_OK);

  // Half deflection is 127.5 in a range of -255 to 255 and is cut towards zero, giving 127 or
  // -127. Input beyond full deflection is clamped, so 3.0 reads the same as 1.0.
  struct Case {
    float value;
    LONG scaled;
  } cases[] = {{-1.0f, -255}, {-0.5f, -127}, {0.0f, 0}, {0.5f, 127}, {1.0f, 255}, {3.0f, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    hl::SetAxis(id, 0, c.value);
    // Y gets the mirrored value, which shows that rounding is the same on both sides of the centre
    // and that the axes aren't mixed up.
    hl::SetAxis(id, 1, -c.value);
    hl::SetAxis(id, 2, 1.0f);
    ASSERT_EQ(pad->Poll(), DI_OK);
    DIJOYSTATE2 st{};
    ASSERT_EQ(pad->GetDeviceState(sizeof(st), &st), DI_OK);
    EXPECT_EQ(st.lX, c.scaled);
    EXPECT_EQ(st.lY, -c.scaled);
    EXPECT_EQ(st.lZ, 65535) << "unchanged default range";
    // The controller has three axes, so Rz isn't there. The default range of 0 to 65535 has its
    // centre at 32767.5, cut to 32767; a 0 here would look like a stick pushed fully to one side.
    EXPECT_EQ(st.lRz, 32767) << "a missing axis rests at the centre";
  }

  // A poll follows each change, so press and release are seen as two separate states.
  hl::SetButton(id, 3, true);
  ASSERT_EQ(pad->Poll(), DI_OK);
  hl::SetButton(id, 3, false);
  ASSERT_EQ(pad->Poll(), DI_OK);
  DIDEVICEOBJECTDATA events[10];
  DWORD count = 10;
  ASSERT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_OK);
  // Only the button made events: the axes moved in the loop above without adding any to the
  // buffer.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(events[0].dwOfs, DIJOFS_BUTTON(3));
  EXPECT_EQ(events[0].dwData, 0x80u);
  EXPECT_EQ(events[1].dwData, 0u);

  // Pressed and let go between two polls: both events, in order.
  hl::TapButton(id, 1);
  ASSERT_EQ(pad->Poll(), DI_OK);
  // The last read set count to 2, so it has to be raised again before the next.
  count = 10;
  ASSERT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(events[0].dwOfs, DIJOFS_BUTTON(1));
  EXPECT_EQ(events[0].dwData, 0x80u);
  EXPECT_EQ(events[1].dwOfs, DIJOFS_BUTTON(1));
  EXPECT_EQ(events[1].dwData, 0u);

  hl::RemoveController(id);
  // The device object outlives the controller: calls on it return errors, and TearDown still
  // releases it as usual.
  EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
  EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
  EXPECT_TRUE(Enumerate(0).empty());
}

TEST_F(DirectInputTest, ConstantForcePlaysAsRumbleScaledByMagnitudeAndGain) {
  int id = hl::AddController({.forceFeedback = true});
  auto* pad = Open(Enumerate(DIEDFL_FORCEFEEDBACK)[0].guidInstance, &c_dfDIJoystick2, 10);
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  // A polar direction, in hundredths of a degree: 18000 is 180 degrees, and the second element
  // stays 0.
  LONG direction[2] = {18000, 0};
  DICONSTANTFORCE force{10000};
  DIEFFECT e{};
  e.dwSize = sizeof(e);
  e.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
  e.dwDuration = 50000;
  e.dwGain = 1500;
  e.dwTriggerButton = DIEB_NOTRIGGER;
  e.cAxes = 2;
  e.rgdwAxes = axes;
  e.rglDirection = direction;
  e.cbTypeSpecificParams = sizeof(force);
  e.lpvTypeSpecificParams = &force;
  IDirectInputEffect* effect = nullptr;
  ASSERT_EQ(pad->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
  // The effect could be created before Acquire, but it can't be started.
  EXPECT_EQ(effect->SetParameters(&e, DIEP_START), HR(0x80040205)) << "needs the device acquired";
  ASSERT_EQ(pad->Acquire(), DI_OK);
  force.lMagnitude = -5000;
  e.dwDuration = 1260000;
  // Only the named fields are taken from e. The gain isn't among them, so the 1500 given at
  // creation still applies.
  ASSERT_EQ(effect->SetParameters(&e, DIEP_DURATION | DIEP_TYPESPECIFICPARAMS | DIEP_START), DI_OK);
  auto r = hl::LastRumble(id);
  // One start, so the refused attempt before Acquire never reached the motor.
  EXPECT_EQ(r.starts, 1);
  // 1260000 microseconds become 1260 milliseconds.
  EXPECT_EQ(r.durationMs, 1260u);
  // Magnitude -5000 counts as 5000 / 10000 = 0.5 and the gain as 1500 / 10000 = 0.15, which makes
  // 0.075.
  EXPECT_FLOAT_EQ(r.strength, 0.5f * 0.15f);
  // Two bytes can't hold a DICONSTANTFORCE, so the size has to be checked before the force is
  // read.
  e.cbTypeSpecificParams = 2;
  EXPECT_EQ(effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS), DIERR_INVALIDPARAM);
  effect->Release();
}

// A scancode with no counterpart gives 0, which is no DIK_ value.
TEST(DikFromScancode, MapsKeysIncludingTheJapaneseKeyboardsOwn) {
  struct Case {
    SDL_Scancode sc;
    BYTE dik;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
      {SDL_SCANCODE_SPACE, DIK_SPACE},
      {SDL_SCANCODE_RETURN, DIK_RETURN},
      {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
      {SDL_SCANCODE_A, DIK_A},
      {SDL_SCANCODE_L, DIK_L},
      {SDL_SCANCODE_0, DIK_0},
      {SDL_SCANCODE_F1, DIK_F1},
      {SDL_SCANCODE_F12, DIK_F12},
      {SDL_SCANCODE_UP, DIK_UP},
      {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
      {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
      {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
      {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
      {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},
      {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK},
      {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
      {SDL_SCANCODE_PAUSE, DIK_PAUSE},
      {SDL_SCANCODE_INTERNATIONAL1, 115},
      {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
      {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
      {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
      {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
      {SDL_SCANCODE_LANG5, DIK_KANJI},
      {SDL_SCANCODE_UNKNOWN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.sc));
    EXPECT_EQ(dinput::DikFromScancode(c.sc), c.dik);
  }
  // The table compares against the DIK_ names and would still pass if a name had the wrong value,
  // so these pin the numbers themselves.
  EXPECT_EQ(DIK_KANA, 112);
  EXPECT_EQ(DIK_CONVERT, 121);
  EXPECT_EQ(DIK_NOCONVERT, 123);
  EXPECT_EQ(DIK_KANJI, 148);
}

TEST(SdlInput, KeyEventsOfTheWindowReachTheKeyboard) {
  // Only SDL's event queue is needed, as the key events are pushed by hand.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  void* out = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr), DI_OK);
  auto* di = static_cast<IDirectInput8*>(out);
  IDirectInputDevice8* kb = nullptr;
  ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);
  kb->SetDataFormat(&c_dfDIKeyboard);
  kb->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 10};
  kb->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
  ASSERT_EQ(kb->Acquire(), DI_OK);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_INTERNATIONAL4;
  // SDL copies the event into its queue, so e can be changed and pushed again.
  SDL_PushEvent(&e);
  e.key.repeat = 1;  // the system's own repeat is not a key change
  SDL_PushEvent(&e);
  DIDEVICEOBJECTDATA events[10];
  DWORD count = 10;
  // There is no Poll before this read, so pushed key events have to reach the keyboard's buffer
  // without one.
  ASSERT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_OK);
  // One event from two pushes: the repeat was dropped.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(events[0].dwOfs, DIK_CONVERT);
  EXPECT_EQ(events[0].dwData, 0x80u);
  e.type = SDL_KEYUP;
  e.key.repeat = 0;
  SDL_PushEvent(&e);
  // Empties the queue so that no event left here turns up in a later test.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  kb->Release();
  di->Release();
}

TEST(SdlInput, VirtualJoystickIsAControllerWithRumble) {
  int pad = dinput::virtual_pad::Attach("Virtual Stick", 3, 6);
  if (pad < 0) GTEST_SKIP() << "SDL has no virtual joysticks here";
  void* out = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr), DI_OK);
  auto* di = static_cast<IDirectInput8*>(out);
  GUID found{};
  di->EnumDevices(
      DI8DEVCLASS_GAMECTRL,
      [](LPCDIDEVICEINSTANCEA d, LPVOID ref) {
        // Real controllers may be attached as well, so the callback passes over them until the
        // name matches. The std::string makes this a comparison of text and not of pointers.
        if (std::string(d->tszProductName) != "Virtual Stick") return DIENUM_CONTINUE;
        *static_cast<GUID*>(ref) = d->guidInstance;
        return DIENUM_STOP;
      },
      &found, DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK);
  ASSERT_FALSE(found == GUID{});
  IDirectInputDevice8* dev = nullptr;
  ASSERT_EQ(di->CreateDevice(found, &dev, nullptr), DI_OK);
  dev->SetDataFormat(&c_dfDIJoystick2);
  dev->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 10};
  dev->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
  // Addressed to the whole device, so one call sets the range of all its axes.
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -255, 255};
  dev->SetProperty(DIPROP_RANGE, &range.diph);
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  dev->GetCapabilities(&caps);
  EXPECT_EQ(caps.dwAxes, 3u);
  EXPECT_EQ(caps.dwButtons, 6u);
  ASSERT_EQ(dev->Acquire(), DI_OK);

  // A button pressed and let go again before a poll shows only in SDL's events.
  SDL_Event tap{};
  tap.type = SDL_JOYBUTTONDOWN;
  // Attach's result serves as SDL's joystick instance id here, which ties the event to this pad.
  tap.jbutton.which = pad;
  tap.jbutton.button = 4;
  SDL_PushEvent(&tap);
  tap.type = SDL_JOYBUTTONUP;
  SDL_PushEvent(&tap);
  // The button is up when this poll runs, so comparing states would show nothing; both events have
  // to come from SDL's queue.
  ASSERT_EQ(dev->Poll(), DI_OK);
  DIDEVICEOBJECTDATA taps[10];
  DWORD tapCount = 10;
  ASSERT_EQ(dev->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), taps, &tapCount, 0), DI_OK);
  ASSERT_EQ(tapCount, 2u);
  EXPECT_EQ(taps[0].dwOfs, DIJOFS_BUTTON(4));
  EXPECT_EQ(taps[0].dwData, 0x80u);
  EXPECT_EQ(taps[1].dwData, 0u);
  // Clears any leftover button events, which could otherwise add to the single event expected
  // after the next poll.
  SDL_FlushEvent(SDL_JOYBUTTONDOWN);
  SDL_FlushEvent(SDL_JOYBUTTONUP);

  dinput::virtual_pad::SetButton(pad, 5, true);
  dinput::virtual_pad::SetAxis(pad, 2, -0.5f);
  ASSERT_EQ(dev->Poll(), DI_OK);
  DIDEVICEOBJECTDATA events[10];
  DWORD count = 10;
  ASSERT_EQ(dev->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_OK);
  // Only the button counts, though an axis moved in the same poll; the axis shows in the state
  // instead.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(events[0].dwOfs, DIJOFS_BUTTON(5));
  DIJOYSTATE2 st{};
  ASSERT_EQ(dev->GetDeviceState(sizeof(st), &st), DI_OK);
  EXPECT_EQ(st.rgbButtons[5], 0x80);
  // -0.5 * 255 is -127.5, cut towards zero.
  EXPECT_EQ(st.lZ, -127);

  DICONSTANTFORCE force{10000};
  DIEFFECT e{};
  // No axes, direction or flags are given, and the effect still has to be accepted.
  e.dwSize = sizeof(e);
  e.dwDuration = 100000;
  e.dwGain = 10000;
  e.cbTypeSpecificParams = sizeof(force);
  e.lpvTypeSpecificParams = &force;
  IDirectInputEffect* effect = nullptr;
  ASSERT_EQ(dev->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
  ASSERT_EQ(effect->SetParameters(&e, DIEP_START), DI_OK);
  EXPECT_GE(dinput::virtual_pad::RumbleRequests(pad), 1);
  // Released from the inside out: the effect before its device, the device before the interface,
  // and the joystick detached last.
  effect->Release();
  dev->Release();
  di->Release();
  dinput::virtual_pad::Detach(pad);
}

TEST(SdlInput, GamepadLayoutPutsTheRightStickOnZAndRzAndTheDirectionPadOnButtons) {
  int pad = dinput::virtual_pad::Attach("Virtual Gamepad", 6, 15, true);
  if (pad < 0) GTEST_SKIP() << "SDL has no virtual joysticks here";
  void* out = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr), DI_OK);
  auto* di = static_cast<IDirectInput8*>(out);
  std::vector<DIDEVICEINSTANCEA> found;
  di->EnumDevices(
      DI8DEVCLASS_GAMECTRL,
      [](LPCDIDEVICEINSTANCEA d, LPVOID ref) {
        static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*d);
        return DIENUM_CONTINUE;
      },
      &found, DIEDFL_ATTACHEDONLY);
  // Points into found, so that vector must not change while this is in use.
  const DIDEVICEINSTANCEA* gamepad = nullptr;
  for (const auto& d : found)
    if (d.dwDevType == DI8DEVTYPE_GAMEPAD) gamepad = &d;
  if (!gamepad) GTEST_SKIP() << "SDL gave the virtual gamepad no layout";
  IDirectInputDevice8* dev = nullptr;
  ASSERT_EQ(di->CreateDevice(gamepad->guidInstance, &dev, nullptr), DI_OK);
  dev->SetDataFormat(&c_dfDIJoystick2);
  dev->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  // No buffer size is set because this test reads only the state.
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -255, 255};
  dev->SetProperty(DIPROP_RANGE, &range.diph);
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  dev->GetCapabilities(&caps);
  EXPECT_EQ(caps.dwAxes, 6u);
  EXPECT_EQ(caps.dwButtons, 15u);
  ASSERT_EQ(dev->Acquire(), DI_OK);
  dinput::virtual_pad::SetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 1.0f);
  dinput::virtual_pad::SetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, -1.0f);
  dinput::virtual_pad::SetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  ASSERT_EQ(dev->Poll(), DI_OK);
  DIJOYSTATE2 st{};
  ASSERT_EQ(dev->GetDeviceState(sizeof(st), &st), DI_OK);
  // The right stick's X lands on Z and its Y on Rz, each at full deflection and with its sign
  // kept.
  EXPECT_EQ(st.lZ, 255);
  EXPECT_EQ(st.lRz, -255);
  // The left stick wasn't touched, and the centre of -255 to 255 is 0.
  EXPECT_EQ(st.lX, 0);
  // SDL's own button numbers index rgbButtons directly, so the direction pad appears as buttons.
  EXPECT_EQ(st.rgbButtons[SDL_CONTROLLER_BUTTON_DPAD_UP], 0x80);
  dev->Release();
  di->Release();
  dinput::virtual_pad::Detach(pad);
}

}  // namespace
