// Choosing where input comes from, and the headless devices tests drive.
#pragma once
#include <string>

#include "platform/base/types.h"

namespace platform::dinput {

// SDL (keyboard events of the window, SDL joysticks and game controllers) is the default;
// tests switch to the headless devices. Takes effect for objects created afterwards.
void UseHeadlessInput(bool headless);

namespace headless {

// No keys down, no controllers, focus on.
void Reset();
// Without input hardware DirectInput cannot be created.
void SetAvailable(bool available);
// A key change as the keyboard reports it (DirectInput key code).
void Key(BYTE code, bool down);
// Characters typed into `window` now, as its window posts them: a WM_CHAR a byte (Shift-JIS),
// each with the place in the order of input that key changes take too.
void Type(HWND window, const char* text);
// Focus loss makes foreground devices lose access; they must be acquired again.
void SetFocus(bool focused);

struct ControllerSpec {
  std::string name = "Pad";
  DWORD axes = 2;
  DWORD buttons = 8;
  DWORD povs = 0;
  bool forceFeedback = false;
};
// Plugs a controller in; returns its id.
int AddController(const ControllerSpec& spec);
void RemoveController(int id);
// value -1..1 in the order X, Y, Z, Rz, Ry, Rx, slider 0, slider 1.
void SetAxis(int id, DWORD axis, float value);
void SetButton(int id, DWORD button, bool down);
// The button pressed and let go again before the next poll.
void TapButton(int id, DWORD button);

struct Rumble {
  int starts = 0;      // how often it was started
  float strength = 0;  // 0..1 of the last start
  DWORD durationMs = 0;
};
Rumble LastRumble(int id);

}  // namespace headless

// SDL's virtual joysticks: a controller on the real device path without hardware.
namespace virtual_pad {
// Returns an id, or -1 when SDL cannot make one. Rumble requests are counted.
// A gamepad is one SDL knows the layout of (sticks, triggers, face buttons, direction pad).
int Attach(const std::string& name, int axes, int buttons, bool gamepad = false);
void Detach(int id);
void SetAxis(int id, int axis, float value);  // -1..1
void SetButton(int id, int button, bool down);
int RumbleRequests(int id);
}  // namespace virtual_pad

// The DirectInput key code of an SDL scancode, 0 when the key has none.
BYTE DikFromScancode(int scancode);

}  // namespace platform::dinput
