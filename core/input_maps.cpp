/*
 * Maps sixteen game actions to keys, buttons and axes and turns them into the action bits of a
 * frame. ReadActionWords is registered at program start; when called, it asks the map tests about
 * the actions, and those walk an action's two bindings and query the keyboard or a controller.
 * Hits go into the shared pressed, held and repeat words, and in battle the analog values also
 * become stick bytes. A map needs entries from a reset or Resize before its tests can be true, and
 * SaveInputMap writes only a map with exactly sixteen of them.
 */
#include "core/input_maps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/app_view.h"
#include "core/input_devices.h"
#include "platform/dinput/dinput.h"
#include "platform/files/paths.h"

namespace {

InputMap g_InputMaps[3];

// A map never needs more than a few dozen actions; a request beyond this is a corrupt count.
constexpr uint32_t kMaxInputActions = 256;

void SetKey(InputMap& map, uint32_t action, int k, int32_t key) {
  InputBinding& b = map.entries[action].bindings[k];
  b = {};
  b.device = kInputDeviceKeyboard;
  b.control = key;
}

enum class Test { Pressed, Held, Repeat };

// The first binding that hits decides, so an action's two bindings work as alternatives. A binding
// whose controller is absent is passed over.
bool TestAction(InputMap* map, uint32_t action, bool noKeyboard, Test test) {
  if (!map || action >= map->count || !map->entries) return false;
  const InputMapEntry& e = map->entries[action];
  for (const InputBinding& b : e.bindings) {
    if (b.device < 0) continue;
    if (b.device <= 7) {
      GameController* c = GetController(b.device);
      if (!c) continue;
      bool hit;
      if (b.axis) {
        uint32_t n = static_cast<uint32_t>(b.control);
        hit = test == Test::Pressed ? c->IsAxisPressed(n, b.direction)
              : test == Test::Held  ? c->IsAxisHeld(n, b.direction)
                                    : c->IsAxisRepeat(n, b.direction);
      } else {
        uint32_t n = static_cast<uint32_t>(b.control);
        hit = test == Test::Pressed ? c->IsButtonPressed(n)
              : test == Test::Held  ? c->IsButtonHeld(n)
                                    : c->IsButtonRepeat(n);
      }
      if (hit) return true;
    } else if (b.device == kInputDeviceKeyboard) {
      if (noKeyboard) continue;
      uint32_t k = static_cast<uint32_t>(b.control);
      bool hit = test == Test::Pressed ? IsKeyPressed(k)
                 : test == Test::Held  ? IsKeyHeld(k)
                                       : IsKeyRepeat(k);
      if (hit) return true;
    }
  }
  return false;
}

void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Fills 16 bytes: device at 0, axis and spare at 4 and 5, direction at 8, control at 12. Bytes 6
// and 7 are not written, so the buffer must be zeroed beforehand.
void PutBinding(unsigned char* p, const InputBinding& b) {
  PutU32(p, static_cast<uint32_t>(b.device));
  p[4] = b.axis;
  p[5] = b.spare;
  PutU32(p + 8, static_cast<uint32_t>(b.direction));
  PutU32(p + 12, static_cast<uint32_t>(b.control));
}

// A 12-byte header, then 44 bytes for each action: its 4-byte index and a 40-byte entry.
constexpr size_t kMapFileSize = 12 + 16 * 44;
static_assert(kMapFileSize == 716);

// Player 0 has bits 0 to 15 and player 1 bits 16 to 31, so action 4 of player 1 is bit 20. n must
// stay below 16 or it runs into the other half.
uint32_t ActionBit(uint32_t n, int p) { return 1u << (n + 16u * static_cast<uint32_t>(p)); }

// Both arguments are magnitudes from 0 to 1, and the larger one gives the sign. The cast cuts off
// the fraction: 0.5 against 0 gives 63, and 0 against 1.0 gives -127.
int8_t StickByte(float positive, float negative) {
  float v = positive > negative ? positive : -negative;
  return static_cast<int8_t>(static_cast<int>(v * 127.0f));
}

}  // namespace

void InputMapEntry::Init(uint8_t enabledFlag, int32_t sign) {
  enabled = enabledFlag;
  axisSign = sign;
  bindings[0] = {};
  bindings[1] = {};
}

// On success the old bindings are dropped, not copied over, and pointers got earlier from GetEntry
// no longer hold.
bool InputMap::Resize(uint32_t n) {
  InputMapEntry* fresh = n <= kMaxInputActions ? new (std::nothrow) InputMapEntry[n] : nullptr;
  if (!fresh) return false;  // the old entries and count stay as they were
  delete[] entries;
  entries = fresh;
  count = n;
  return true;
}

// Leaves controllerFlag and controllerIndex alone. Null entries make a second Free harmless.
void InputMap::Free() {
  delete[] entries;
  entries = nullptr;
  count = 0;
}

InputMap* GetInputMap(int i) { return i >= 0 && i < 3 ? &g_InputMaps[i] : nullptr; }

// Frees first, so if Resize fails the map is left empty with count 0. Action 6 gets no key, and
// controllerIndex keeps its value.
void SetDefaultPlayerInputMap() {
  InputMap& m = g_InputMaps[0];
  m.Free();
  if (!m.Resize(kInputActionCount)) return;
  m.controllerFlag = 0;
  static constexpr struct {
    uint32_t action;
    int32_t key;
  } kKeys[] = {{0, DIK_UP}, {1, DIK_DOWN}, {2, DIK_LEFT},  {3, DIK_RIGHT},   {4, DIK_ESCAPE},
               {5, DIK_O},  {7, DIK_I},    {8, DIK_SPACE}, {9, DIK_D},       {10, DIK_A},
               {11, DIK_S}, {12, DIK_TAB}, {13, DIK_L},    {14, DIK_LSHIFT}, {15, DIK_LCONTROL}};
  for (auto [action, key] : kKeys) SetKey(m, action, 0, key);
}

void SetDefaultMenuInputMap() {
  InputMap& m = g_InputMaps[2];
  m.Free();
  if (!m.Resize(kInputActionCount)) return;
  m.controllerFlag = 0;
  static constexpr struct {
    uint32_t action;
    int32_t key;
  } kKeys[] = {{0, DIK_UP},    {1, DIK_DOWN},   {2, DIK_LEFT},   {3, DIK_RIGHT},
               {4, DIK_SPACE}, {5, DIK_F1},     {8, DIK_ESCAPE}, {9, DIK_RETURN},
               {11, DIK_TAB},  {14, DIK_PRIOR}, {15, DIK_NEXT}};
  for (auto [action, key] : kKeys) SetKey(m, action, 0, key);
  SetKey(m, 9, 1, DIK_NUMPADENTER);
}

void ResetInputMap(int i) {
  if (i == 0) {
    SetDefaultPlayerInputMap();
  } else if (i == 1) {
    InputMap& m = g_InputMaps[1];
    m.Free();
    m.Resize(kInputActionCount);
    m.controllerFlag = 0;
  } else if (i == 2) {
    SetDefaultMenuInputMap();
  }
}

bool IsMapActionPressed(InputMap* map, uint32_t action, bool noKeyboard) {
  return TestAction(map, action, noKeyboard, Test::Pressed);
}
bool IsMapActionHeld(InputMap* map, uint32_t action, bool noKeyboard) {
  return TestAction(map, action, noKeyboard, Test::Held);
}
bool IsMapActionRepeat(InputMap* map, uint32_t action, bool noKeyboard) {
  return TestAction(map, action, noKeyboard, Test::Repeat);
}

// The search for the largest value starts from 0, so the result is never negative. A held key
// counts as a full 1.0 and ends the search at once.
float GetActionAxisValue(InputMap* map, uint32_t action, bool raw, bool noKeyboard) {
  float result = 0;
  if (!map || action >= map->count || !map->entries) return result;
  const InputMapEntry& e = map->entries[action];
  for (const InputBinding& b : e.bindings) {
    if (b.device == kInputDeviceKeyboard) {
      if (!noKeyboard && IsKeyHeld(static_cast<uint32_t>(b.control))) return 1.0f;
      continue;
    }
    if (b.device < 0 || b.device > 7) continue;
    GameController* c = GetController(b.device);
    if (!c) continue;
    float d;
    if (b.axis) {
      d = c->GetAxisValue(static_cast<uint32_t>(b.control), raw);
      if (d == 0) continue;
      // Direction 1 drops positive readings, 0 drops negative ones, and other values keep both.
      // This must run before the sign step, which would erase the difference: with direction 1 and
      // axisSign 0, -0.8 passes and becomes 0.8, while 0.8 becomes 0.
      if (d > 0 && b.direction == 1) d = 0;
      if (d < 0 && b.direction == 0) d = 0;
      if (e.axisSign == 0 && d < 0) d = -d;
      if (e.axisSign == 1 && d > 0) d = -d;
    } else {
      d = c->GetButtonValue(static_cast<uint32_t>(b.control));
    }
    if (d > result) result = d;
  }
  return result;
}

// The exception is found by address, so it must point into a map's own entries; a copy would not
// be left out. An axis bound for another direction counts as a different control.
bool IsBindingUsed(const InputBinding& binding, const InputBinding* except) {
  for (int m = 0; m < 2; ++m) {
    InputMap& map = g_InputMaps[m];
    for (uint32_t a = 0; a < kInputActionCount && a < map.count; ++a) {
      for (const InputBinding& b : map.entries[a].bindings) {
        if (&b == except) continue;
        if (b.device == binding.device && b.control == binding.control && b.axis == binding.axis &&
            b.direction == binding.direction)
          return true;
      }
    }
  }
  return false;
}

// A missing data folder or a file error is reported on standard error, while a bad map number or a
// wrong entry count just returns false. The folder is not created here, so fopen fails if it does
// not exist.
bool SaveInputMap(int i) {
  static constexpr const char* kNames[3] = {"inputmap.1", "inputmap.2", "inputmap.m1"};
  InputMap* map = GetInputMap(i);
  if (!map) return false;
  // No settings page shows a failed write: it is said on standard error.
  auto fail = [i](const std::string& why) {
    std::fprintf(stderr, "vl3: %s was not written: %s\n", kNames[i], why.c_str());
    return false;
  };
  std::string folder = platform::DocumentsFolder();
  if (folder.empty()) return fail("there is no data folder ($XDG_DATA_HOME or ~/.local/share)");
  if (folder.back() != '/') folder += '/';
  folder += "VEMO/Orvantide 3/";
  if (map->count != kInputActionCount || !map->entries) return false;

  unsigned char data[kMapFileSize] = {};
  PutU32(data, map->controllerFlag);
  PutU32(data + 4, static_cast<uint32_t>(map->controllerIndex));
  PutU32(data + 8, map->count);
  for (uint32_t k = 0; k < kInputActionCount; ++k) {
    unsigned char* p = data + 12 + 44 * k;
    const InputMapEntry& e = map->entries[k];
    PutU32(p, k);
    p[4] = e.enabled;
    PutU32(p + 8, static_cast<uint32_t>(e.axisSign));
    PutBinding(p + 12, e.bindings[0]);
    PutBinding(p + 28, e.bindings[1]);
  }

  // Written beside the old file and renamed over it, so a failed write keeps the old map.
  std::string path = folder + kNames[i];
  std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return fail("cannot make " + temp + ": " + std::strerror(errno));
  bool ok = std::fwrite(data, 1, sizeof(data), f) == sizeof(data);
  // The call stands left of && so that it runs even after an earlier failure. Flushing and closing
  // can report write errors that fwrite did not.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    // The text is built before std::remove, which may change errno.
    const std::string why = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return fail(why);
  }
  return true;
}

void RumbleForPlayer(int p, int a, int b, int c, int d) {
  InputMap* map = GetInputMap(p);
  if (map) StartRumble(map->controllerIndex, a, b, c, d);
}

// Modes 0 and 1 put y and 257 * x into different arguments and pass -1 for the rest; other modes
// do nothing. An x of 255 gives 65535.
void RequestPlayerRumble(int p, int mode, int x, int y) {
  InputMap* map = GetInputMap(p);
  if (!map) return;
  if (mode == 0) StartRumble(map->controllerIndex, -1, y, -1, 257 * x);
  if (mode == 1) StartRumble(map->controllerIndex, y, -1, 257 * x, -1);
}

namespace {

// The action words of the frame from the maps: in battle each player's map, else the menu
// map for both players and each player's map for the menu actions without the keyboard.
void ReadActionWords() {
  // Both branches only set bits in the action words and never clear them. The stick bytes are
  // written only in battle.
  if (CurrentAppView().battleInputMode) {
    for (int p = 0; p < 2; ++p) {
      InputMap* map = GetInputMap(p);
      for (uint32_t n = 0; n < map->count && n < kInputActionCount; ++n) {
        if (IsMapActionPressed(map, n, false)) g_InputPressed |= ActionBit(n, p);
        if (IsMapActionHeld(map, n, false)) g_InputHeld |= ActionBit(n, p);
        if (IsMapActionRepeat(map, n, false)) g_InputRepeat |= ActionBit(n, p);
      }
      // Escape raises INPUT_START whatever player 1's map binds.
      if (p == 0 && IsKeyPressed(DIK_ESCAPE)) g_InputPressed |= INPUT_START;
      int8_t vertical = StickByte(GetActionAxisValue(map, 0, true, false),
                                  GetActionAxisValue(map, 1, true, false));
      int8_t horizontal = StickByte(GetActionAxisValue(map, 3, true, false),
                                    GetActionAxisValue(map, 2, true, false));
      // A round dead zone, needed because the values were read raw: 63 alone gives 3969 and is
      // zeroed, while 64 gives 4096 and passes, as do 45 and 45 with 4050.
      if (horizontal * horizontal + vertical * vertical < 4000) horizontal = vertical = 0;
      g_StickAxes[2 * p] = horizontal;
      g_StickAxes[2 * p + 1] = vertical;
    }
    return;
  }
  InputMap* menu = GetInputMap(2);
  for (uint32_t n = 0; n < menu->count && n < kInputActionCount; ++n) {
    // A hit in the menu map counts for both players: action 4 gives bits 4 and 20.
    uint32_t both = ActionBit(n, 0) | ActionBit(n, 1);
    if (IsMapActionPressed(menu, n, false)) g_InputPressed |= both;
    if (IsMapActionHeld(menu, n, false)) g_InputHeld |= both;
    if (IsMapActionRepeat(menu, n, false)) g_InputRepeat |= both;
  }
  static constexpr uint32_t kMenuActions[] = {0, 1, 2, 3, 4, 8, 9, 11, 14, 15};
  for (int p = 0; p < 2; ++p) {
    InputMap* map = GetInputMap(p);
    // Keyboard bindings are left out here because the player maps use keys differently: Escape is
    // action 4 in player 1's defaults but action 8 in the menu map.
    for (uint32_t n : kMenuActions) {
      uint32_t bits = ActionBit(n, p);
      if (p == 1 && n == 4) bits |= ActionBit(5, 1);
      if (IsMapActionPressed(map, n, true)) g_InputPressed |= bits;
      if (IsMapActionHeld(map, n, true)) g_InputHeld |= bits;
      if (IsMapActionRepeat(map, n, true)) g_InputRepeat |= bits;
    }
  }
}

// Exists for its initializer, which does the registration during static initialization; the comma
// expression then yields true.
[[maybe_unused]] const bool g_actionWordReaderSet = (SetActionWordReader(ReadActionWords), true);

}  // namespace
