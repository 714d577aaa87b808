#include "core/input_devices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "core/app_view.h"
#include "platform/base/messages.h"
#include "platform/base/text_encoding.h"
#include "platform/dinput/dinput.h"

uint32_t g_InputHeld = 0;
uint32_t g_InputPressed = 0;
uint32_t g_InputRepeat = 0;
int8_t g_StickAxes[4] = {};
int32_t g_LastTypedChar = 0;

namespace {

void (*g_actionWordReader)() = nullptr;

// Key changes and typed characters merge in the order they happened (their input sequence):
// the key changes read from the keyboard but not applied yet, and the characters not yet given.
struct KeyChange {
  BYTE code;
  bool down;
  DWORD sequence;
};
struct TypedCharacter {
  int32_t c;
  DWORD sequence;
};
constexpr size_t kTypedQueue = 64;
std::deque<KeyChange> g_keyChanges;
std::deque<TypedCharacter> g_typed;
// Reads of the keyboard so far, and the first read that may take a key press or a character
// (menus): a key press acts on the read that takes it (pressed) and on the next (its first
// repeat), and a character on the read that gives it, so what came after either waits.
uint32_t g_keyboardReads = 0;
uint32_t g_nextFreeRead = 0;

constexpr double kKeyRepeatFirst = 0.26666;
constexpr double kKeyRepeatAgain = 0.33332;
constexpr double kPadRepeatFirst = 0.27;
constexpr double kPadRepeatAgain = 0.34;
constexpr DWORD kEventBuffer = 10;

struct ControllerPair {
  IDirectInputDevice8* device;
  GameController* controller;
  GUID instance;
};

struct Keyboard {
  BYTE state[256];
  BYTE previous[256];
  uint8_t wentDown[256];
  uint8_t wentUp[256];
  uint8_t repeat[256];
  double repeatTimers[256];
  DIDEVICEOBJECTDATA events[kEventBuffer];
  // A key that went down and up within one read stays down until the next read, whose
  // release it then is: a tap between two frames is held for one frame like the shortest
  // tap that spans a frame's end, so what reads it held or repeating sees it too.
  uint8_t releaseDue[256];
  // Went down in some read since the end of frame last looked (EndKeyboardFrame).
  uint8_t frameDown[256];
};

HWND g_window = nullptr;
IDirectInput8* g_directInput = nullptr;
IDirectInputDevice8* g_keyboardDevice = nullptr;
IDirectInputDevice8* g_mouseDevice = nullptr;
Keyboard g_keyboard;
PCTimer g_keyboardTimer;
uint8_t g_keyboardNonExclusive = 0;
std::vector<ControllerPair> g_controllers;
std::vector<GameController*> g_forceFeedback;
std::vector<IDirectInputEffect*> g_effects;
uint8_t g_inputReady = 0;

DWORD g_rumbleAxes[2] = {DIJOFS_X, DIJOFS_Y};
LONG g_rumbleDirection[2] = {18000, 0};
DICONSTANTFORCE g_rumbleForce = {10000};
DIEFFECT g_rumbleEffect;

// Keys that are toggles or belong to the input method never count as pressed.
bool IsIgnoredKey(DWORD code) {
  switch (code) {
    case DIK_CAPITAL:
    case DIK_NUMLOCK:
    case DIK_SCROLL:
    case DIK_KANA:
    case DIK_ABNT_C1:
    case DIK_CONVERT:
    case DIK_NOCONVERT:
    case DIK_KANJI:
    case DIK_SYSRQ:
    case DIK_PAUSE:
      return true;
    default:
      return code >= 219;
  }
}

// One repeat step: true when a held control triggers. It triggers when first seen held,
// once `first` seconds have passed, and then every (again - first) seconds.
bool RepeatStep(double& timer, double dt, double first, double again) {
  if (timer == 0) {
    timer = dt;
    return true;
  }
  double t = timer + dt;
  if (timer < first) {
    timer = t;
    return t >= first;
  }
  if (t >= again) {
    timer = first;
    return true;
  }
  timer = t;
  return false;
}

void ClearKeyboardArrays() {
  std::memset(&g_keyboard, 0, sizeof(g_keyboard));
  g_keyChanges.clear();
  g_nextFreeRead = 0;
}

void ClearKeyboardFlags() {
  std::memset(g_keyboard.wentDown, 0, sizeof(g_keyboard.wentDown));
  std::memset(g_keyboard.wentUp, 0, sizeof(g_keyboard.wentUp));
  std::memset(g_keyboard.repeat, 0, sizeof(g_keyboard.repeat));
  std::memset(g_keyboard.repeatTimers, 0, sizeof(g_keyboard.repeatTimers));
}

bool InMenus() { return !CurrentAppView().battleInputMode; }

// What this read takes of the key changes and characters waiting, in the order they happened.
// A key that went down in this read goes down again on a later one, so no press is lost to
// another; its release comes with it (a tap). In menus, where one key's effect on a screen may
// undo another's, nothing that came after a key press or a character is taken before that
// press or character has had its effect (see g_nextFreeRead), and one character at most is
// given a read. Releases are never kept waiting behind others' presses: a key held longer than
// it was would repeat.
void TakeKeyboardInput(std::vector<KeyChange>* taken, int32_t* typed) {
  const uint32_t read = ++g_keyboardReads;
  const bool ordered = InMenus();
  bool wentDown[256] = {}, waiting[256] = {};
  bool stopped = false, gaveCharacter = false;
  auto mayTake = [&] { return !stopped && (!ordered || read >= g_nextFreeRead); };
  // Gives the characters typed before `sequence` (all of them when it is 0) that this read may.
  auto giveCharacters = [&](DWORD sequence) {
    while (!g_typed.empty() && (sequence == 0 || g_typed.front().sequence < sequence)) {
      if (gaveCharacter || !mayTake()) {
        stopped = stopped || ordered;
        return;
      }
      *typed = g_typed.front().c;
      g_typed.pop_front();
      gaveCharacter = true;
      if (ordered) g_nextFreeRead = read + 1;
    }
  };
  std::deque<KeyChange> kept;
  for (const KeyChange& k : g_keyChanges) {
    giveCharacters(k.sequence);
    if (k.down && (!mayTake() || wentDown[k.code] || waiting[k.code])) {
      stopped = stopped || ordered;
      waiting[k.code] = true;
      kept.push_back(k);
    } else if (k.down) {
      wentDown[k.code] = true;
      if (ordered) g_nextFreeRead = read + 2;
      taken->push_back(k);
    } else if (waiting[k.code]) {
      kept.push_back(k);  // after its own press
    } else {
      taken->push_back(k);
    }
  }
  giveCharacters(0);
  g_keyChanges.swap(kept);
}

void ReadKeyboardEvents() {
  double dt = g_keyboardTimer.GetElapsedSeconds();
  DWORD count = kEventBuffer;
  HRESULT hr = g_keyboardDevice ? g_keyboardDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA),
                                                                  g_keyboard.events, &count, 0)
                                : DIERR_NOTINITIALIZED;
  std::vector<KeyChange> taken;
  int32_t typed = 0;
  if (SUCCEEDED(hr)) {
    for (DWORD i = 0; i < count && i < kEventBuffer; ++i) {
      const DIDEVICEOBJECTDATA& e = g_keyboard.events[i];
      if (e.dwOfs > 255 || IsIgnoredKey(e.dwOfs)) continue;
      g_keyChanges.push_back(
          {static_cast<BYTE>(e.dwOfs), (e.dwData & 0x80) != 0, static_cast<DWORD>(e.dwSequence)});
    }
    TakeKeyboardInput(&taken, &typed);
  }
  g_LastTypedChar = typed;
  // The repeat step sees the keys as the last read left them, but a key let go since then was
  // not held for the whole frame: it still gives the trigger of a key first seen held, and no
  // later one (with a slow frame a short tap would otherwise reach its repeat after it was let
  // go, and a menu cursor would move twice).
  bool released[256] = {};
  for (int k = 0; k < 256; ++k) released[k] = g_keyboard.releaseDue[k] != 0;
  for (const KeyChange& k : taken)
    if (!k.down) released[k.code] = true;
  for (int k = 0; k < 256; ++k) {
    if (!(g_keyboard.state[k] & 0x80) || (released[k] && g_keyboard.repeatTimers[k] != 0)) {
      g_keyboard.repeat[k] = 0;
      g_keyboard.repeatTimers[k] = 0;
    } else {
      g_keyboard.repeat[k] =
          RepeatStep(g_keyboard.repeatTimers[k], dt, kKeyRepeatFirst, kKeyRepeatAgain);
    }
  }
  if (FAILED(hr)) {
    if (g_keyboardDevice) g_keyboardDevice->Acquire();
    for (int k = 0; k < 256; ++k)
      if (g_keyboard.releaseDue[k]) g_keyboard.state[k] = 0;
    std::memset(g_keyboard.releaseDue, 0, sizeof(g_keyboard.releaseDue));
    std::memcpy(g_keyboard.previous, g_keyboard.state, 256);
    ClearKeyboardFlags();
    return;
  }
  std::memcpy(g_keyboard.previous, g_keyboard.state, 256);
  std::memset(g_keyboard.wentDown, 0, sizeof(g_keyboard.wentDown));
  std::memset(g_keyboard.wentUp, 0, sizeof(g_keyboard.wentUp));
  for (int k = 0; k < 256; ++k) {
    if (!g_keyboard.releaseDue[k]) continue;
    g_keyboard.releaseDue[k] = 0;
    g_keyboard.state[k] = 0;
    g_keyboard.wentUp[k] = 1;
  }
  for (const KeyChange& e : taken) {
    const BYTE k = e.code;
    if (e.down) {
      g_keyboard.state[k] = 0x80;
      g_keyboard.wentDown[k] = 1;
      g_keyboard.frameDown[k] = 1;
      g_keyboard.releaseDue[k] = 0;
      // A press after a release in this read is a new press: its first repeat comes next.
      if (g_keyboard.wentUp[k]) g_keyboard.repeatTimers[k] = 0;
    } else if (g_keyboard.wentDown[k]) {
      g_keyboard.releaseDue[k] = 1;
    } else {
      g_keyboard.state[k] = 0;
      g_keyboard.wentUp[k] = 1;
    }
  }
}

void SyncKeyboardState() {
  std::memcpy(g_keyboard.previous, g_keyboard.state, 256);
  HRESULT hr = g_keyboardDevice ? g_keyboardDevice->GetDeviceState(256, g_keyboard.state)
                                : DIERR_NOTINITIALIZED;
  if (FAILED(hr)) {
    ClearKeyboardArrays();
    if (g_keyboardDevice) g_keyboardDevice->Acquire();
    return;
  }
  std::memset(g_keyboard.releaseDue, 0, sizeof(g_keyboard.releaseDue));  // the state says it
  g_keyChanges.clear();                                                  // and what came before
  for (DWORD k : {DIK_CAPITAL, DIK_NUMLOCK, DIK_SCROLL, DIK_KANA, DIK_ABNT_C1, DIK_CONVERT,
                  DIK_NOCONVERT, DIK_KANJI, DIK_SYSRQ, DIK_PAUSE})
    g_keyboard.state[k] = 0;
}

void ReadAxes(GameController& c, const DIJOYSTATE2& st) {
  const LONG values[8] = {st.lX,  st.lY,  st.lZ,           st.lRz,
                          st.lRy, st.lRx, st.rglSlider[0], st.rglSlider[1]};
  for (uint32_t n = 0; n < c.axisCount && n < 8; ++n)
    c.axes[n] = static_cast<float>(values[n]) / 255.0f;
}

// A button pressed and let go within one read (see the keyboard's releaseDue) is let go now.
void ApplyDueButtonReleases(GameController& c, bool edges) {
  for (int n = 0; n < 128; ++n) {
    if (!c.buttonReleaseDue[n]) continue;
    c.buttonReleaseDue[n] = 0;
    c.buttons[n] = 0;
    if (edges) c.buttonUp[n] = 1;
  }
}

// A controller that cannot be read again (unplugged) must not leave its controls held.
void ReacquireController(IDirectInputDevice8* dev, GameController& c) {
  ApplyDueButtonReleases(c, false);
  if (SUCCEEDED(dev->Acquire())) return;
  std::memset(c.axes, 0, sizeof(c.axes));
  std::memset(c.buttons, 0, sizeof(c.buttons));
}

void ClearButtonEdges(GameController& c) {
  std::memcpy(c.previousButtons, c.buttons, sizeof(c.buttons));
  std::memset(c.buttonDown, 0, sizeof(c.buttonDown));
  std::memset(c.buttonUp, 0, sizeof(c.buttonUp));
}

void ReadControllerEvents(size_t i) {
  IDirectInputDevice8* dev = g_controllers[i].device;
  GameController& c = *g_controllers[i].controller;
  if (FAILED(dev->Poll())) {
    ClearButtonEdges(c);
    ReacquireController(dev, c);
    return;
  }
  DIDEVICEOBJECTDATA events[kEventBuffer];
  DWORD count = kEventBuffer;
  if (FAILED(dev->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0))) {
    ClearButtonEdges(c);
    ReacquireController(dev, c);
    return;
  }
  ClearButtonEdges(c);
  ApplyDueButtonReleases(c, true);
  for (DWORD e = 0; e < count && e < kEventBuffer; ++e) {
    DWORD ofs = events[e].dwOfs;
    if (ofs < DIJOFS_BUTTON(0) || ofs >= DIJOFS_BUTTON(128)) continue;
    DWORD n = ofs - DIJOFS_BUTTON(0);
    if (events[e].dwData & 0x80) {
      c.buttons[n] = 1.0f;
      c.buttonDown[n] = 1;
      c.buttonReleaseDue[n] = 0;
    } else if (c.buttonDown[n]) {
      c.buttonReleaseDue[n] = 1;
    } else {
      c.buttons[n] = 0;
      c.buttonUp[n] = 1;
    }
  }
  std::memcpy(c.previousAxes, c.axes, sizeof(c.axes));
  DIJOYSTATE2 st{};
  if (SUCCEEDED(dev->GetDeviceState(sizeof(st), &st))) ReadAxes(c, st);

  double dt = c.timer.GetElapsedSeconds();
  for (uint32_t n = 0; n < c.buttonCount && n < 128; ++n) {
    if (c.buttons[n] == 0) {
      c.buttonRepeat[n] = 0;
      c.buttonRepeatTimers[n] = 0;
    } else {
      c.buttonRepeat[n] =
          RepeatStep(c.buttonRepeatTimers[n], dt, kPadRepeatFirst, kPadRepeatAgain) ? 1.0f : 0;
    }
  }
  for (uint32_t n = 0; n < c.axisCount && n < 8; ++n) {
    float v = c.GetAxisValue(n, false);
    double* timers = c.axisRepeatTimers[n];
    if (v > 0) {
      timers[1] = 0;
      c.axisRepeat[n] = RepeatStep(timers[0], dt, kPadRepeatFirst, kPadRepeatAgain) ? 1.0f : 0;
    } else if (v < 0) {
      timers[0] = 0;
      c.axisRepeat[n] = RepeatStep(timers[1], dt, kPadRepeatFirst, kPadRepeatAgain) ? -1.0f : 0;
    } else {
      c.axisRepeat[n] = 0;
      timers[0] = timers[1] = 0;
    }
  }
}

void ReadControllerState(size_t i) {
  IDirectInputDevice8* dev = g_controllers[i].device;
  GameController& c = *g_controllers[i].controller;
  std::memset(c.buttonReleaseDue, 0, sizeof(c.buttonReleaseDue));  // the state says it
  if (FAILED(dev->Poll())) {
    dev->Acquire();
    std::memcpy(c.previousAxes, c.axes, sizeof(c.axes));
    std::memcpy(c.previousButtons, c.buttons, sizeof(c.buttons));
    std::memset(c.axes, 0, sizeof(c.axes));
    std::memset(c.buttons, 0, sizeof(c.buttons));
    return;
  }
  std::memcpy(c.previousAxes, c.axes, sizeof(c.axes));
  std::memcpy(c.previousButtons, c.buttons, sizeof(c.buttons));
  DIJOYSTATE2 st{};
  if (FAILED(dev->GetDeviceState(sizeof(st), &st))) return;
  ReadAxes(c, st);
  for (uint32_t n = 0; n < c.buttonCount && n < 128; ++n) c.buttons[n] = st.rgbButtons[n] / 255.0f;
}

BOOL EnumControllerCallback(LPCDIDEVICEINSTANCEA instance, LPVOID) {
  IDirectInputDevice8* dev = nullptr;
  if (FAILED(g_directInput->CreateDevice(instance->guidInstance, &dev, nullptr)))
    return DIENUM_CONTINUE;
  g_controllers.push_back({dev, new GameController, instance->guidInstance});
  return DIENUM_CONTINUE;
}

BOOL EnumForceFeedbackCallback(LPCDIDEVICEINSTANCEA instance, LPVOID) {
  for (size_t i = 0; i < g_controllers.size(); ++i) {
    if (!(g_controllers[i].instance == instance->guidInstance)) continue;
    GameController* c = g_controllers[i].controller;
    IDirectInputEffect* effect = nullptr;
    if (SUCCEEDED(g_controllers[i].device->CreateEffect(GUID_ConstantForce, &g_rumbleEffect,
                                                        &effect, nullptr)) &&
        effect) {
      g_effects[i] = effect;
      c->rumble = 1;
      g_forceFeedback.push_back(c);
    }
    break;
  }
  return DIENUM_CONTINUE;
}

void FillRumbleEffect() {
  std::memset(&g_rumbleEffect, 0, sizeof(g_rumbleEffect));
  g_rumbleEffect.dwSize = sizeof(DIEFFECT);
  g_rumbleEffect.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
  g_rumbleEffect.dwDuration = 50000;
  g_rumbleEffect.dwSamplePeriod = 0;
  g_rumbleEffect.dwGain = 1500;
  g_rumbleEffect.dwTriggerButton = DIEB_NOTRIGGER;
  g_rumbleEffect.dwTriggerRepeatInterval = 0;
  g_rumbleEffect.cAxes = 2;
  g_rumbleEffect.rgdwAxes = g_rumbleAxes;
  g_rumbleEffect.rglDirection = g_rumbleDirection;
  g_rumbleEffect.lpEnvelope = nullptr;
  g_rumbleForce.lMagnitude = 10000;
  g_rumbleEffect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
  g_rumbleEffect.lpvTypeSpecificParams = &g_rumbleForce;
  g_rumbleEffect.dwStartDelay = 0;
}

bool SetUpController(ControllerPair& pair, size_t position) {
  IDirectInputDevice8* dev = pair.device;
  GameController& c = *pair.controller;
  if (FAILED(dev->SetDataFormat(&c_dfDIJoystick2))) return false;
  if (FAILED(dev->SetCooperativeLevel(g_window, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) return false;
  DIPROPDWORD buffer{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, kEventBuffer};
  if (FAILED(dev->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) return false;
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  if (FAILED(dev->GetCapabilities(&caps))) return false;
  for (DWORD n = 0; n < caps.dwAxes && n < 8; ++n) {
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER),
                       DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(n), DIPH_BYID},
                      -255,
                      255};
    if (FAILED(dev->SetProperty(DIPROP_RANGE, &range.diph))) return false;
  }
  DIPROPSTRING name{};
  name.diph = {sizeof(DIPROPSTRING), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
  if (SUCCEEDED(dev->GetProperty(DIPROP_PRODUCTNAME, &name.diph))) {
    WideCharToMultiByte(CP_ACP, 0, name.wsz, -1, c.productName, sizeof(c.productName) - 1, nullptr,
                        nullptr);
    c.productName[sizeof(c.productName) - 1] = 0;
  }
  c.Init(caps.dwAxes, caps.dwButtons, caps.dwPOVs, 0.5f);
  if (position <= 6) c.listIndex = static_cast<int32_t>(position);
  return true;
}

void ReleaseController(ControllerPair& pair) {
  pair.device->Unacquire();
  pair.device->Release();
  delete pair.controller;
}

void OpenControllers() {
  g_directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumControllerCallback, nullptr,
                             DIEDFL_ATTACHEDONLY);
  for (size_t i = 0; i < g_controllers.size();) {
    if (SetUpController(g_controllers[i], i)) {
      ++i;
    } else {
      ReleaseController(g_controllers[i]);
      g_controllers.erase(g_controllers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  g_effects.assign(g_controllers.size(), nullptr);
  FillRumbleEffect();
  g_directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumForceFeedbackCallback, nullptr,
                             DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK);
}

}  // namespace

// ---------------------------------------------------------------- GameController

void GameController::Init(uint32_t axesN, uint32_t buttonsN, uint32_t povsN, float zone) {
  axisCount = axesN;
  buttonCount = buttonsN;
  povCount = povsN;
  deadZone = zone;
  timer.Init();
}

float GameController::Rescaled(const float* values, uint32_t n) const {
  float v = values[n];
  if (v > deadZone) return (v - deadZone) / (1.0f - deadZone);
  if (v < -deadZone) return (v + deadZone) / (1.0f - deadZone);
  return 0;
}

float GameController::GetAxisValue(uint32_t n, bool raw) const {
  if (n >= axisCount || n >= 8) return 0;
  return raw ? axes[n] : Rescaled(axes, n);
}

bool GameController::IsAxisHeld(uint32_t n, int direction) const {
  float v = GetAxisValue(n, false);
  return direction == 0 ? v > 0 : direction == 1 ? v < 0 : direction == 2 && v != 0;
}

bool GameController::IsAxisPressed(uint32_t n, int direction) const {
  if (n >= axisCount || n >= 8) return false;
  float prev = Rescaled(previousAxes, n), cur = Rescaled(axes, n);
  if (direction == 0) return prev <= 0 && cur > 0;
  if (direction == 1) return prev >= 0 && cur < 0;
  return direction == 2 && prev == 0 && cur != 0;
}

bool GameController::IsAxisRepeat(uint32_t n, int direction) const {
  if (n >= axisCount || n >= 8) return false;
  float v = axisRepeat[n];
  return direction == 0 ? v > 0 : direction == 1 ? v < 0 : direction == 2 && v != 0;
}

float GameController::GetButtonValue(uint32_t n) const {
  return n < buttonCount && n < 128 ? buttons[n] : 0;
}
bool GameController::IsButtonPressed(uint32_t n) const {
  return n < buttonCount && n < 128 && buttonDown[n];
}
bool GameController::IsButtonHeld(uint32_t n) const { return GetButtonValue(n) != 0; }
bool GameController::IsButtonRepeat(uint32_t n) const {
  return n < buttonCount && n < 128 && buttonRepeat[n] != 0;
}

bool GameController::FindPressedControl(ControlDescriptor* out, bool allowAxes) const {
  for (uint32_t n = 0; n < buttonCount && n < 128; ++n) {
    if (buttonDown[n]) {
      out->axis = 0;
      out->direction = 0;
      out->control = static_cast<int32_t>(n);
      return true;
    }
  }
  if (!allowAxes) return false;
  for (uint32_t n = 0; n < axisCount && n < 8; ++n) {
    for (int dir = 0; dir < 2; ++dir) {
      if (IsAxisPressed(n, dir)) {
        out->axis = 1;
        out->direction = dir;
        out->control = static_cast<int32_t>(n);
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------- devices

bool InitInput(HINSTANCE instance, HWND window) {
  g_window = window;
  ClearKeyboardArrays();
  g_controllers.clear();
  g_forceFeedback.clear();
  g_effects.clear();

  void* di = nullptr;
  if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &di, nullptr)))
    return false;
  g_directInput = static_cast<IDirectInput8*>(di);
  if (FAILED(g_directInput->CreateDevice(GUID_SysKeyboard, &g_keyboardDevice, nullptr)))
    return false;
  if (FAILED(g_keyboardDevice->SetDataFormat(&c_dfDIKeyboard))) return false;
  if (FAILED(g_keyboardDevice->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
    return false;
  DIPROPDWORD buffer{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, kEventBuffer};
  if (FAILED(g_keyboardDevice->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) return false;
  g_keyboardDevice->Acquire();  // without the focus the next read acquires it

  g_keyboardTimer.Init();
  if (FAILED(g_directInput->CreateDevice(GUID_SysMouse, &g_mouseDevice, nullptr))) return false;
  if (FAILED(g_mouseDevice->SetDataFormat(&c_dfDIMouse))) return false;
  if (FAILED(g_mouseDevice->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
    return false;

  OpenControllers();
  g_inputReady = 1;
  return true;
}

void ShutdownInput() {
  if (!g_directInput) return;
  g_inputReady = 0;
  if (g_keyboardDevice) {
    g_keyboardDevice->Unacquire();
    g_keyboardDevice->Release();
    g_keyboardDevice = nullptr;
  }
  if (g_mouseDevice) {
    g_mouseDevice->Unacquire();
    g_mouseDevice->Release();
    g_mouseDevice = nullptr;
  }
  for (IDirectInputEffect* e : g_effects)
    if (e) e->Release();
  g_effects.clear();
  for (ControllerPair& p : g_controllers) ReleaseController(p);
  g_controllers.clear();
  g_forceFeedback.clear();
  g_directInput->Release();
  g_directInput = nullptr;
}

void ReadInputEvents() {
  if (!g_inputReady) return;
  ReadKeyboardEvents();
  for (size_t i = 0; i < g_controllers.size(); ++i) ReadControllerEvents(i);
}

void SyncInputStates() {
  if (!g_inputReady) return;
  SyncKeyboardState();
  for (size_t i = 0; i < g_controllers.size(); ++i) ReadControllerState(i);
}

void ClearInputStates() {
  ClearKeyboardArrays();
  for (ControllerPair& p : g_controllers) {
    std::memset(p.controller->axes, 0, sizeof(p.controller->axes));
    std::memset(p.controller->buttons, 0, sizeof(p.controller->buttons));
    std::memset(p.controller->buttonReleaseDue, 0, sizeof(p.controller->buttonReleaseDue));
  }
}

void SetKeyboardCooperation(uint8_t nonExclusive) {
  if (!g_keyboardDevice) return;
  g_keyboardDevice->Unacquire();
  DWORD level = (nonExclusive ? DISCL_NONEXCLUSIVE : DISCL_EXCLUSIVE) | DISCL_FOREGROUND;
  if (FAILED(g_keyboardDevice->SetCooperativeLevel(g_window, level))) return;
  g_keyboardDevice->Acquire();
  g_keyboardNonExclusive = nonExclusive;
}

uint8_t GetKeyboardCooperation() { return g_keyboardNonExclusive; }

bool IsKeyPressed(uint32_t k) { return k < 256 && g_keyboard.wentDown[k]; }
bool IsKeyPressedInFrame(uint32_t k) { return k < 256 && g_keyboard.frameDown[k]; }
void EndKeyboardFrame() { std::memset(g_keyboard.frameDown, 0, sizeof(g_keyboard.frameDown)); }
bool IsKeyHeld(uint32_t k) { return k < 256 && (g_keyboard.state[k] & 0x80); }
bool IsKeyRepeat(uint32_t k) { return k < 256 && g_keyboard.repeat[k]; }

bool FindPressedControl(ControlDescriptor* out, bool allowAxes) {
  for (size_t i = 0; i < g_controllers.size(); ++i) {
    if (g_controllers[i].controller->FindPressedControl(out, allowAxes)) {
      out->device = static_cast<int32_t>(i);
      return true;
    }
  }
  for (uint32_t k = 0; k < 256; ++k) {
    if (g_keyboard.wentDown[k]) {
      *out = {};
      out->device = kInputDeviceKeyboard;
      out->control = static_cast<int32_t>(k);
      return true;
    }
  }
  return false;
}

int CountGameControllers() { return static_cast<int>(g_forceFeedback.size()); }

GameController* GetRumbleController(int i) {
  return i >= 0 && static_cast<size_t>(i) < g_forceFeedback.size() ? g_forceFeedback[i] : nullptr;
}

GameController* GetController(int i) {
  return i >= 0 && static_cast<size_t>(i) < g_controllers.size() ? g_controllers[i].controller
                                                                 : nullptr;
}

// ---------------------------------------------------------------- action words

void PostTypedCharacter(int32_t c, DWORD sequence) {
  if (c == 0) return;
  // A full queue drops the newest, as a key buffer does.
  if (g_typed.size() < kTypedQueue)
    g_typed.push_back({c, sequence ? sequence : platform::NextInputSequence()});
}

void ClearTypedCharacters() {
  g_LastTypedChar = 0;
  g_typed.clear();
}

void UpdateInput() {
  ReadInputEvents();
  if (!g_inputReady) {
    // Without a keyboard device the characters come alone.
    std::vector<KeyChange> none;
    int32_t typed = 0;
    TakeKeyboardInput(&none, &typed);
    g_LastTypedChar = typed;
  }
  g_InputHeld = g_InputPressed = g_InputRepeat = 0;
  if (g_actionWordReader) g_actionWordReader();
}

void SetActionWordReader(void (*read)()) { g_actionWordReader = read; }

uint32_t GetHeldActions(int p) { return (g_InputHeld >> (16 * (p & 1))) & 0xFFFF; }
uint32_t GetPressedActions(int p) { return (g_InputPressed >> (16 * (p & 1))) & 0xFFFF; }
uint32_t IsActionPressed(int p, uint32_t mask) { return (mask << (16 * (p & 1))) & g_InputPressed; }
uint32_t IsActionRepeat(int p, uint32_t mask) { return (mask << (16 * (p & 1))) & g_InputRepeat; }
uint32_t IsActionHeldByEither(uint32_t mask) { return (mask | mask << 16) & g_InputHeld; }

int8_t GetStickAxis(int p, int kind) {
  if (p < 0 || p > 1) return 0;
  if (kind == 2) return g_StickAxes[2 * p];
  if (kind == 3) return g_StickAxes[2 * p + 1];
  return 0;
}

// ---------------------------------------------------------------- rumble

void StartRumble(int controller, int a, int b, int c, int d) {
  if (controller < 0 || static_cast<size_t>(controller) >= g_effects.size()) return;
  IDirectInputEffect* effect = g_effects[controller];
  if (!effect || !g_controllers[controller].controller->rumble) return;
  g_rumbleForce.lMagnitude = a + b;
  // A negative length from script data would otherwise wrap to over an hour.
  long long ticks = static_cast<long long>(c) + d + 2;
  g_rumbleEffect.dwDuration =
      ticks > 0 ? static_cast<DWORD>(std::min(ticks * 9000, 0xFFFFFFFELL)) : 0;
  effect->SetParameters(&g_rumbleEffect, DIEP_DURATION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
}
