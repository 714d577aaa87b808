// What DirectInput reads from: the keyboard and the attached controllers of the current
// backend (SDL, or the headless one that tests drive).
#pragma once
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace platform::dinput {

struct KeyEvent {
  BYTE code;
  bool down;
  DWORD time;
};

// Receives key changes while subscribed (an acquired keyboard device).
class KeyListener {
 public:
  virtual void OnKey(const KeyEvent& e) = 0;

 protected:
  ~KeyListener() = default;
};

class KeyboardSource {
 public:
  void Key(BYTE code, bool down, DWORD time);
  void ReleaseAll(DWORD time);
  std::array<BYTE, 256> State();
  void Subscribe(KeyListener* l);
  void Unsubscribe(KeyListener* l);

 private:
  std::mutex mutex_;
  std::array<BYTE, 256> state_{};
  std::vector<KeyListener*> listeners_;
};

// Axes are -1..1 in the joystick format's order X, Y, Z, Rz, Ry, Rx, slider 0, slider 1.
class ControllerSource {
 public:
  virtual ~ControllerSource() = default;
  virtual bool Attached() = 0;
  virtual void Update() {}
  virtual float Axis(DWORD n) = 0;
  virtual bool Button(DWORD n) = 0;
  virtual DWORD Pov(DWORD) { return 0xFFFFFFFFu; }
  // Whether button n went down since the last call: pressed and let go between two polls, it
  // shows up again in the state.
  virtual bool TakeButtonTap(DWORD) { return false; }
  // strength 0..1; durationMs 0 stops.
  virtual void Rumble(float strength, DWORD durationMs) = 0;

  std::string name;  // UTF-8
  GUID instance{};
  DWORD axes = 0, buttons = 0, povs = 0;
  bool forceFeedback = false;
  DWORD devType = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool Start() = 0;
  virtual KeyboardSource& Keyboard() = 0;
  // The attached controllers, in the order the system lists them.
  virtual std::vector<std::shared_ptr<ControllerSource>> Controllers() = 0;
  // Foreground devices deliver data only while the game's window has the focus.
  virtual bool HasFocus() = 0;
  virtual DWORD Now() = 0;  // milliseconds, for event time stamps
};

Backend& CurrentBackend();
Backend* MakeSdlBackend();
Backend* MakeHeadlessBackend();

}  // namespace platform::dinput
