// The three input maps (player 1, player 2, menus): which keys, controller buttons and
// controller axes drive the sixteen actions, and their files.
#pragma once
#include <cstddef>
#include <cstdint>

// Binding devices: 0..7 a position in the controller list; negative also means none.
inline constexpr int32_t kInputDeviceKeyboard = 8;
inline constexpr int32_t kInputDeviceNone = 10;
inline constexpr uint32_t kInputActionCount = 16;

// Same order and layout as in the map files.
struct InputBinding {
  int32_t device = kInputDeviceNone;
  uint8_t axis = 0;  // the control is an axis
  uint8_t spare = 0;
  int32_t direction = 0;  // axes: 0 positive, 1 negative, 2 either
  int32_t control = 0;    // key code, button number or axis number
};
static_assert(sizeof(InputBinding) == 16);
static_assert(offsetof(InputBinding, direction) == 8 && offsetof(InputBinding, control) == 12);

// The result of FindPressedControl, in a binding's order.
using ControlDescriptor = InputBinding;

struct InputMapEntry {
  uint8_t enabled = 1;
  int32_t axisSign = 0;  // 0: analog values as positive magnitudes; 1: as negative values
  InputBinding bindings[2];

  void Init(uint8_t enabledFlag, int32_t sign);
  InputBinding* GetBindingRef(int k) { return &bindings[k & 1]; }
  int32_t GetBindingDevice(int k) const { return bindings[k & 1].device; }
  void SetBindingDevice(int k, int32_t v) { bindings[k & 1].device = v; }
  bool IsBindingAxis(int k) const { return bindings[k & 1].axis != 0; }
  void SetBindingAxis(int k, uint8_t v) { bindings[k & 1].axis = v; }
  int32_t GetBindingDirection(int k) const { return bindings[k & 1].direction; }
  void SetBindingDirection(int k, int32_t v) { bindings[k & 1].direction = v; }
  int32_t GetBindingControl(int k) const { return bindings[k & 1].control; }
  void SetBindingControl(int k, int32_t v) { bindings[k & 1].control = v; }
  void ClearBinding(int k) { bindings[k & 1].device = kInputDeviceNone; }
};
static_assert(sizeof(InputMapEntry) == 40);
static_assert(offsetof(InputMapEntry, axisSign) == 4 && offsetof(InputMapEntry, bindings) == 8);

struct InputMap {
  InputMapEntry* entries = nullptr;
  uint32_t count = 0;
  uint8_t controllerFlag = 0;   // the player uses a game controller
  int32_t controllerIndex = 0;  // that controller's position in the controller list (rumble)

  // n fresh entries (enabled, sign 0, no bindings). On failure the map keeps its old entries.
  bool Resize(uint32_t n);
  void Free();
  InputMapEntry* GetEntry(uint32_t i) { return i < count ? &entries[i] : nullptr; }
  void SetEntry(uint32_t i, const InputMapEntry& e) {
    if (i < count) entries[i] = e;
  }
  uint8_t GetControllerFlag() const { return controllerFlag; }
  void SetControllerFlag(uint8_t v) { controllerFlag = v; }
  void SetControllerIndex(int32_t i) { controllerIndex = i; }
};

// Map 0 player 1, 1 player 2, 2 menus; null for any other number.
InputMap* GetInputMap(int i);
void ResetInputMap(int i);
void SetDefaultPlayerInputMap();
void SetDefaultMenuInputMap();

// Action tests as UpdateInput evaluates them; noKeyboard leaves keyboard bindings out.
bool IsMapActionPressed(InputMap* map, uint32_t action, bool noKeyboard);
bool IsMapActionHeld(InputMap* map, uint32_t action, bool noKeyboard);
bool IsMapActionRepeat(InputMap* map, uint32_t action, bool noKeyboard);
// The largest analog value of the action's bindings; raw skips the dead zone.
float GetActionAxisValue(InputMap* map, uint32_t action, bool raw, bool noKeyboard);

// Whether a binding of map 0 or 1 other than the one at `except` names the same control.
bool IsBindingUsed(const InputBinding& binding, const InputBinding* except);

// Writes map i to its file in the settings folder ("inputmap.1", "inputmap.2", "inputmap.m1").
bool SaveInputMap(int i);

// The binding as Shift-JIS text in a new 30-byte zeroed buffer (free with free()).
void DescribeBinding(const InputBinding& binding, char** text);
