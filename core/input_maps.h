// The three input maps (player 1, player 2, menus): which keys, controller buttons and
// controller axes drive the sixteen actions, and their files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/input_devices.h"

inline constexpr uint32_t kInputActionCount = 16;

// Binding devices: 0..7 a position in the controller list; negative also means none.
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

// The players' rumble through the controller of their map.
void RumbleForPlayer(int p, int a, int b, int c, int d);
void RequestPlayerRumble(int p, int mode, int x, int y);

// Writes map i to its file in the settings folder ("inputmap.1", "inputmap.2", "inputmap.m1").
bool SaveInputMap(int i);
