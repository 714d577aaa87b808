// The headless devices: keys, controllers and focus as tests set them.
#include <algorithm>
#include <map>
#include <utility>

#include "platform/base/messages.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "platform/dinput/input_sources.h"

namespace platform::dinput {
namespace {

// Keeps all headless input in one process-wide HeadlessBackend, which the free functions in
// namespace headless change and which readers see through the Backend, KeyboardSource and
// ControllerSource interfaces. Controllers live in a map under the id AddController returns, and
// calls with an unknown id change nothing. Keys pass straight to the keyboard source, while axes,
// buttons and taps wait in the controller until they are read.
class HeadlessController final : public ControllerSource {
 public:
  bool Attached() override { return attached; }
  float Axis(DWORD n) override { return n < 8 ? axis[n] : 0.0f; }
  bool Button(DWORD n) override { return n < 128 && button[n]; }
  // The exchange reads and clears the flag together, so one tap is reported once however often it
  // is polled.
  bool TakeButtonTap(DWORD n) override { return n < 128 && std::exchange(tapped[n], false); }
  void Rumble(float strength, DWORD durationMs) override {
    ++rumble.starts;
    rumble.strength = strength;
    rumble.durationMs = durationMs;
  }

  bool attached = true;
  float axis[8] = {};
  bool button[128] = {};
  bool tapped[128] = {};
  headless::Rumble rumble;
};

class HeadlessBackend final : public Backend {
 public:
  bool Start() override { return available_; }
  KeyboardSource& Keyboard() override { return keyboard_; }
  std::vector<std::shared_ptr<ControllerSource>> Controllers() override {
    std::vector<std::shared_ptr<ControllerSource>> out;
    for (auto& [id, c] : controllers_)
      if (c->attached) out.push_back(c);
    return out;
  }
  bool HasFocus() override { return focus_; }
  // Time is a counter that steps on every call, so successive stamps differ and do not depend on
  // real time.
  DWORD Now() override { return ++clock_; }

  // nextId_ and clock_ keep their values, so an id from before the reset cannot come to mean a new
  // controller.
  void Reset() {
    keyboard_.ReleaseAll(Now());
    // A device may still share ownership of a controller; clearing the flag first lets it see the
    // unplugging after the map has let go.
    for (auto& [id, c] : controllers_) c->attached = false;
    controllers_.clear();
    focus_ = true;
    available_ = true;
  }
  void SetAvailable(bool a) { available_ = a; }
  void SetFocus(bool f) {
    focus_ = f;
    // focus_ is already false when the keys are released. Regaining the focus does not press them
    // again.
    if (!f) keyboard_.ReleaseAll(Now());
  }
  int Add(const headless::ControllerSpec& spec) {
    auto c = std::make_shared<HeadlessController>();
    int id = nextId_++;
    c->name = spec.name;
    // The limits match the arrays above: a spec with 10 axes yields 8.
    c->axes = std::min<DWORD>(spec.axes, 8);
    c->buttons = std::min<DWORD>(spec.buttons, 128);
    c->povs = std::min<DWORD>(spec.povs, 4);
    c->forceFeedback = spec.forceFeedback;
    c->devType = DI8DEVTYPE_GAMEPAD;
    // The id makes each instance distinct: id 1 gives 0x7E57C001 as the first field.
    c->instance = GUID{0x7E57C000u + static_cast<DWORD>(id),
                       0x4844,
                       0x4C53,
                       {'h', 'e', 'a', 'd', 'l', 'e', 's', 's'}};
    controllers_[id] = c;
    return id;
  }
  HeadlessController* Find(int id) {
    auto it = controllers_.find(id);
    return it == controllers_.end() ? nullptr : it->second.get();
  }
  void Remove(int id) {
    if (auto* c = Find(id)) c->attached = false;
    controllers_.erase(id);
  }

 private:
  KeyboardSource keyboard_;
  std::map<int, std::shared_ptr<HeadlessController>> controllers_;
  bool focus_ = true;
  bool available_ = true;
  int nextId_ = 1;
  DWORD clock_ = 0;
};

HeadlessBackend& Headless() {
  // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
  static HeadlessBackend* b = new HeadlessBackend;
  return *b;
}

}  // namespace

Backend* MakeHeadlessBackend() { return &Headless(); }

namespace headless {

void Reset() { Headless().Reset(); }
void Key(BYTE code, bool down) { Headless().Keyboard().Key(code, down, Headless().Now()); }
void Type(HWND window, const char* text) {
  // The cast keeps bytes from 0x80 up positive: 0x82 is posted as 130, not sign-extended. A
  // two-byte character becomes two messages.
  for (const char* c = text; *c; ++c)
    PostInputMessage(window, WM_CHAR, static_cast<unsigned char>(*c), 1, NextInputSequence());
}
void SetFocus(bool focused) { Headless().SetFocus(focused); }
void SetAvailable(bool available) { Headless().SetAvailable(available); }
int AddController(const ControllerSpec& spec) { return Headless().Add(spec); }
void RemoveController(int id) { Headless().Remove(id); }
void SetAxis(int id, DWORD axis, float value) {
  if (auto* c = Headless().Find(id); c && axis < 8) c->axis[axis] = value;
}
void SetButton(int id, DWORD button, bool down) {
  if (auto* c = Headless().Find(id); c && button < 128) c->button[button] = down;
}
void TapButton(int id, DWORD button) {
  if (auto* c = Headless().Find(id); c && button < 128) c->tapped[button] = true;
}
Rumble LastRumble(int id) {
  auto* c = Headless().Find(id);
  return c ? c->rumble : Rumble{};
}

}  // namespace headless
}  // namespace platform::dinput
