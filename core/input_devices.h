// Input devices and the per-frame action bits: the keyboard and the game controllers through
// DirectInput, key and button repeat, and the held / pressed / repeat action words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/tick_timer.h"
#include "platform/base/types.h"

inline constexpr int32_t kInputDeviceKeyboard = 8;
inline constexpr int32_t kInputDeviceNone = 10;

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

// Action bits of player 1 (player 2's are sixteen bits higher).
inline constexpr uint32_t INPUT_UP = 0x1;
inline constexpr uint32_t INPUT_DOWN = 0x2;
inline constexpr uint32_t INPUT_LEFT = 0x4;
inline constexpr uint32_t INPUT_RIGHT = 0x8;
inline constexpr uint32_t INPUT_START = 0x10;
inline constexpr uint32_t INPUT_CANCEL = 0x100;
inline constexpr uint32_t INPUT_CONFIRM = 0x200;
inline constexpr uint32_t INPUT_ABORT = 0x800;
inline constexpr uint32_t INPUT_PAGE_LEFT = 0x4000;
inline constexpr uint32_t INPUT_PAGE_RIGHT = 0x8000;

extern uint32_t g_InputHeld;
extern uint32_t g_InputPressed;
extern uint32_t g_InputRepeat;
// Player 1 horizontal (right +), player 1 vertical (up +), player 2 horizontal, vertical.
extern int8_t g_StickAxes[4];
// The character typed for this read of input (WM_CHAR, mapped), 0 when none: text entry takes
// it and sets it back to 0. Characters typed between two reads are given one a read, in the
// order of input: a key pressed before a character takes effect before it, and one pressed
// after it after it (UpdateInput).
extern int32_t g_LastTypedChar;
// A typed character (mapped; 0 is none) for text entry, with its place in the order of input
// (the message's extra info; 0 when it has none: typed now).
void PostTypedCharacter(int32_t c, DWORD sequence = 0);
// Forgets every typed character not taken yet (text entry starts).
void ClearTypedCharacters();

class GameController {
 public:
  void Init(uint32_t axes, uint32_t buttons, uint32_t povs, float zone);
  int32_t GetIndex() const { return listIndex; }

  // Dead-zone rescaled unless raw.
  float GetAxisValue(uint32_t n, bool raw) const;
  bool IsAxisHeld(uint32_t n, int direction) const;
  bool IsAxisPressed(uint32_t n, int direction) const;
  bool IsAxisRepeat(uint32_t n, int direction) const;
  float GetButtonValue(uint32_t n) const;
  bool IsButtonPressed(uint32_t n) const;
  bool IsButtonHeld(uint32_t n) const;
  bool IsButtonRepeat(uint32_t n) const;
  bool FindPressedControl(ControlDescriptor* out, bool allowAxes) const;

  char productName[260] = {};
  float deadZone = 0.5f;
  float axes[8] = {};
  float previousAxes[8] = {};
  float axisRepeat[8] = {};
  double axisRepeatTimers[8][2] = {};  // positive, negative
  float buttons[128] = {};
  uint8_t buttonDown[128] = {};
  uint8_t buttonUp[128] = {};
  float previousButtons[128] = {};
  float buttonRepeat[128] = {};
  double buttonRepeatTimers[128] = {};
  uint8_t buttonReleaseDue[128] = {};  // pressed and let go within one read: let go at the next
  uint32_t axisCount = 0;
  uint32_t buttonCount = 0;
  uint32_t povCount = 0;
  PCTimer timer;
  uint8_t rumble = 0;
  int32_t listIndex = 10;

 private:
  float Rescaled(const float* values, uint32_t n) const;
};

bool InitInput(HINSTANCE instance, HWND window);
void ShutdownInput();
// The frame's input: device events, repeat timers, then the action words from the maps. Key
// changes and typed characters are taken in the order they happened: a key that went down in a
// read goes down again no earlier than the next, so no press is lost to a second one, and in
// menus what came after a key press waits until the press has had its effect (the read that
// takes it and the next, which gives its first repeat), and what came after a character until
// the read after it.
void UpdateInput();
// What fills the action words from the devices' state: the input maps set it at start-up.
// Without it the words stay 0.
void SetActionWordReader(void (*read)());
void ReadInputEvents();
// Re-reads the immediate states (after the window regains the focus).
void SyncInputStates();
// Forgets every key and control state (after the window loses the focus).
void ClearInputStates();
void SetKeyboardCooperation(uint8_t nonExclusive);
// 1 while the keyboard is non-exclusive (text entry); kept across a re-creation of input.
uint8_t GetKeyboardCooperation();

bool IsKeyPressed(uint32_t k);
// The key went down in an input read since the end of frame last called EndKeyboardFrame; a
// frame that reads input more than once (the battle loop between its ticks) keeps the press
// for its end.
bool IsKeyPressedInFrame(uint32_t k);
void EndKeyboardFrame();
bool IsKeyHeld(uint32_t k);
bool IsKeyRepeat(uint32_t k);

// The first control that went down this frame: a controller's, else a key (device 8).
bool FindPressedControl(ControlDescriptor* out, bool allowAxes);

int CountGameControllers();
GameController* GetRumbleController(int i);
GameController* GetController(int i);

uint32_t GetHeldActions(int p);
uint32_t GetPressedActions(int p);
uint32_t IsActionPressed(int p, uint32_t mask);
uint32_t IsActionRepeat(int p, uint32_t mask);
uint32_t IsActionHeldByEither(uint32_t mask);
int8_t GetStickAxis(int p, int kind);

void StartRumble(int controller, int a, int b, int c, int d);
