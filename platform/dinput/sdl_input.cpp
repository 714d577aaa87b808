// Input from SDL: key events of the game's window and the attached joysticks and game
// controllers.

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/sdl_api.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "platform/dinput/input_sources.h"

namespace platform::dinput {

// Translates SDL's key events and joystick state into DirectInput key codes and controller
// readings. An event watch delivers key changes, focus changes and button presses as SDL reports
// them, while axes, buttons and hats are read from SDL when polled. SdlBackend keeps opened
// controllers by SDL instance id from one listing to the next, and the watch looks them up in the
// same map, under openLock_, to note presses a poll could miss. Start has to run first, because
// until then no controllers are listed and no events arrive. The virtual pads are joysticks
// registered with SDL itself, so they pass through the same SdlController code.
BYTE DikFromScancode(int scancode) {
  // SDL numbers letters alphabetically, but DIK codes follow key positions (DIK_A is 0x1E, DIK_B
  // 0x30), so an offset will not do. SDL_SCANCODE_B minus SDL_SCANCODE_A is 1, which picks DIK_B.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    static constexpr BYTE kLetters[26] = {
        DIK_A, DIK_B, DIK_C, DIK_D, DIK_E, DIK_F, DIK_G, DIK_H, DIK_I, DIK_J, DIK_K, DIK_L, DIK_M,
        DIK_N, DIK_O, DIK_P, DIK_Q, DIK_R, DIK_S, DIK_T, DIK_U, DIK_V, DIK_W, DIK_X, DIK_Y, DIK_Z};
    return kLetters[scancode - SDL_SCANCODE_A];
  }
  // Both numberings run 1 to 9 and then 0, so a plain offset works: the 0 key is 9 past the 1 key,
  // and DIK_1 + 9 is DIK_0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
    return static_cast<BYTE>(DIK_1 + (scancode - SDL_SCANCODE_1));
  // Stops at F10 because DIK_F11 does not follow DIK_F10; F11 to F15 are cases of the switch.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
    return static_cast<BYTE>(DIK_F1 + (scancode - SDL_SCANCODE_F1));
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
      return DIK_RETURN;
    case SDL_SCANCODE_ESCAPE:
      return DIK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
      return DIK_BACK;
    case SDL_SCANCODE_TAB:
      return DIK_TAB;
    case SDL_SCANCODE_SPACE:
      return DIK_SPACE;
    case SDL_SCANCODE_MINUS:
      return DIK_MINUS;
    case SDL_SCANCODE_EQUALS:
      return DIK_EQUALS;
    case SDL_SCANCODE_LEFTBRACKET:
      return DIK_LBRACKET;
    case SDL_SCANCODE_RIGHTBRACKET:
      return DIK_RBRACKET;
    case SDL_SCANCODE_BACKSLASH:
      return DIK_BACKSLASH;
    // Shares its code with the ordinary backslash key, so readers cannot tell the two apart.
    case SDL_SCANCODE_NONUSHASH:
      return DIK_BACKSLASH;
    case SDL_SCANCODE_SEMICOLON:
      return DIK_SEMICOLON;
    case SDL_SCANCODE_APOSTROPHE:
      return DIK_APOSTROPHE;
    case SDL_SCANCODE_GRAVE:
      return DIK_GRAVE;
    case SDL_SCANCODE_COMMA:
      return DIK_COMMA;
    case SDL_SCANCODE_PERIOD:
      return DIK_PERIOD;
    case SDL_SCANCODE_SLASH:
      return DIK_SLASH;
    case SDL_SCANCODE_CAPSLOCK:
      return DIK_CAPITAL;
    case SDL_SCANCODE_F11:
      return DIK_F11;
    case SDL_SCANCODE_F12:
      return DIK_F12;
    case SDL_SCANCODE_F13:
      return DIK_F13;
    case SDL_SCANCODE_F14:
      return DIK_F14;
    case SDL_SCANCODE_F15:
      return DIK_F15;
    case SDL_SCANCODE_PRINTSCREEN:
      return DIK_SYSRQ;
    case SDL_SCANCODE_SCROLLLOCK:
      return DIK_SCROLL;
    case SDL_SCANCODE_PAUSE:
      return DIK_PAUSE;
    case SDL_SCANCODE_INSERT:
      return DIK_INSERT;
    case SDL_SCANCODE_HOME:
      return DIK_HOME;
    case SDL_SCANCODE_PAGEUP:
      return DIK_PRIOR;
    case SDL_SCANCODE_DELETE:
      return DIK_DELETE;
    case SDL_SCANCODE_END:
      return DIK_END;
    case SDL_SCANCODE_PAGEDOWN:
      return DIK_NEXT;
    case SDL_SCANCODE_RIGHT:
      return DIK_RIGHT;
    case SDL_SCANCODE_LEFT:
      return DIK_LEFT;
    case SDL_SCANCODE_DOWN:
      return DIK_DOWN;
    case SDL_SCANCODE_UP:
      return DIK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return DIK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE:
      return DIK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
      return DIK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
      return DIK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
      return DIK_ADD;
    case SDL_SCANCODE_KP_ENTER:
      return DIK_NUMPADENTER;
    case SDL_SCANCODE_KP_1:
      return DIK_NUMPAD1;
    case SDL_SCANCODE_KP_2:
      return DIK_NUMPAD2;
    case SDL_SCANCODE_KP_3:
      return DIK_NUMPAD3;
    case SDL_SCANCODE_KP_4:
      return DIK_NUMPAD4;
    case SDL_SCANCODE_KP_5:
      return DIK_NUMPAD5;
    case SDL_SCANCODE_KP_6:
      return DIK_NUMPAD6;
    case SDL_SCANCODE_KP_7:
      return DIK_NUMPAD7;
    case SDL_SCANCODE_KP_8:
      return DIK_NUMPAD8;
    case SDL_SCANCODE_KP_9:
      return DIK_NUMPAD9;
    case SDL_SCANCODE_KP_0:
      return DIK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD:
      return DIK_DECIMAL;
    case SDL_SCANCODE_KP_EQUALS:
      return DIK_NUMPADEQUALS;
    case SDL_SCANCODE_KP_COMMA:
      return DIK_NUMPADCOMMA;
    case SDL_SCANCODE_NONUSBACKSLASH:
      return DIK_OEM_102;
    case SDL_SCANCODE_APPLICATION:
      return DIK_APPS;
    case SDL_SCANCODE_POWER:
      return DIK_POWER;
    case SDL_SCANCODE_SLEEP:
      return DIK_SLEEP;
    case SDL_SCANCODE_MUTE:
      return DIK_MUTE;
    case SDL_SCANCODE_VOLUMEUP:
      return DIK_VOLUMEUP;
    case SDL_SCANCODE_VOLUMEDOWN:
      return DIK_VOLUMEDOWN;
    case SDL_SCANCODE_LCTRL:
      return DIK_LCONTROL;
    case SDL_SCANCODE_LSHIFT:
      return DIK_LSHIFT;
    case SDL_SCANCODE_LALT:
      return DIK_LMENU;
    case SDL_SCANCODE_LGUI:
      return DIK_LWIN;
    case SDL_SCANCODE_RCTRL:
      return DIK_RCONTROL;
    case SDL_SCANCODE_RSHIFT:
      return DIK_RSHIFT;
    case SDL_SCANCODE_RALT:
      return DIK_RMENU;
    case SDL_SCANCODE_RGUI:
      return DIK_RWIN;
    // The Japanese keyboard's own keys.
    case SDL_SCANCODE_INTERNATIONAL1:
      // DIK_ABNT_C1 is 0x73, the scan code a Japanese keyboard sends for this key.
      return DIK_ABNT_C1;  // ろ (backslash, underscore)
    case SDL_SCANCODE_INTERNATIONAL2:
      return DIK_KANA;  // カタカナ/ひらがな
    case SDL_SCANCODE_INTERNATIONAL3:
      return DIK_YEN;  // ￥
    case SDL_SCANCODE_INTERNATIONAL4:
      return DIK_CONVERT;  // 変換
    case SDL_SCANCODE_INTERNATIONAL5:
      return DIK_NOCONVERT;  // 無変換
    // LANG3, LANG4 and INTERNATIONAL2 all end in DIK_KANA, whichever of them the keyboard reports.
    case SDL_SCANCODE_LANG3:
      return DIK_KANA;  // カタカナ
    case SDL_SCANCODE_LANG4:
      return DIK_KANA;  // ひらがな
    case SDL_SCANCODE_LANG5:
      return DIK_KANJI;  // 半角/全角
    case SDL_SCANCODE_AUDIONEXT:
      return DIK_NEXTTRACK;
    case SDL_SCANCODE_AUDIOPREV:
      return DIK_PREVTRACK;
    case SDL_SCANCODE_AUDIOSTOP:
      return DIK_MEDIASTOP;
    case SDL_SCANCODE_AUDIOPLAY:
      return DIK_PLAYPAUSE;
    case SDL_SCANCODE_MEDIASELECT:
      return DIK_MEDIASELECT;
    case SDL_SCANCODE_MAIL:
      return DIK_MAIL;
    case SDL_SCANCODE_CALCULATOR:
      return DIK_CALCULATOR;
    case SDL_SCANCODE_COMPUTER:
      return DIK_MYCOMPUTER;
    case SDL_SCANCODE_AC_SEARCH:
      return DIK_WEBSEARCH;
    case SDL_SCANCODE_AC_HOME:
      return DIK_WEBHOME;
    case SDL_SCANCODE_AC_BACK:
      return DIK_WEBBACK;
    case SDL_SCANCODE_AC_FORWARD:
      return DIK_WEBFORWARD;
    case SDL_SCANCODE_AC_STOP:
      return DIK_WEBSTOP;
    case SDL_SCANCODE_AC_REFRESH:
      return DIK_WEBREFRESH;
    case SDL_SCANCODE_AC_BOOKMARKS:
      return DIK_WEBFAVORITES;
    default:
      // Watch drops events with this code, so an unmapped key never reaches the keyboard source.
      return 0;
  }
}

namespace {

// Sint16 reaches one further below zero than above, so each side has its own divisor: -32768 gives
// exactly -1 and 32767 exactly 1.
float Normalise(Sint16 raw) { return raw < 0 ? raw / 32768.0f : raw / 32767.0f; }

// The SDL instance id fills the first field and the rest is fixed. SDL gives a replugged
// controller a new id, so its GUID changes as well.
GUID InstanceGuid(SDL_JoystickID id) {
  return GUID{static_cast<DWORD>(id), 0x5D1C, 0x4A0E, {'s', 'd', 'l', 'j', 'o', 'y', 0, 0}};
}

// A game controller SDL knows the layout of: two sticks and two triggers as axes X, Y, Z, Rz,
// Ry, Rx and its buttons (the direction pad too) in SDL's order. Any other joystick: its own
// axes, buttons and hats in order.
class SdlController final : public ControllerSource {
 public:
  SdlController(int index, SDL_JoystickID id) {
    // The index is only a position in SDL's current list and serves just for opening; the id is
    // what stays with the device. If opening as a game controller fails, pad_ stays null and the
    // device is opened as a plain joystick.
    if (SDL_IsGameController(index)) pad_ = SDL_GameControllerOpen(index);
    // With pad_ set, joy_ is borrowed from it and must not be closed separately.
    joy_ = pad_ ? SDL_GameControllerGetJoystick(pad_) : SDL_JoystickOpen(index);
    instance = InstanceGuid(id);
    // The object then stays without a joystick; Controllers checks Open and discards it before
    // anyone can read from it.
    if (!joy_) return;
    const char* n = pad_ ? SDL_GameControllerName(pad_) : SDL_JoystickName(joy_);
    // SDL may have no name and return null, which a std::string must not be assigned from.
    name = n ? n : "Game controller";
    if (pad_) {
      axes = 6;
      // The direction pad's right button is the last one exposed, number 14, which makes 15
      // buttons. The pad's directions are therefore read as buttons, and povs is 0.
      buttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
      povs = 0;
      devType = DI8DEVTYPE_GAMEPAD;
    } else {
      // SDL returns a negative count on error, which the clamp turns into 0. The upper limits are
      // 8 axes, 128 buttons (the size of taps_) and 4 hats.
      axes = static_cast<DWORD>(std::clamp(SDL_JoystickNumAxes(joy_), 0, 8));
      buttons = static_cast<DWORD>(std::clamp(SDL_JoystickNumButtons(joy_), 0, 128));
      povs = static_cast<DWORD>(std::clamp(SDL_JoystickNumHats(joy_), 0, 4));
      devType = DI8DEVTYPE_JOYSTICK;
    }
    forceFeedback = SDL_JoystickHasRumble(joy_);
  }
  // Closing the game controller also gives up the joystick behind it, so exactly one of the two is
  // closed.
  ~SdlController() override {
    if (pad_)
      SDL_GameControllerClose(pad_);
    else if (joy_)
      SDL_JoystickClose(joy_);
  }

  bool Open() const { return joy_ != nullptr; }
  bool Attached() override { return joy_ && SDL_JoystickGetAttached(joy_); }
  void Update() override { SDL_JoystickUpdate(); }

  float Axis(DWORD n) override {
    if (pad_) {
      // Indexed by the slot order X, Y, Z, Rz, Ry, Rx: the right stick lands on Z and Rz, the left
      // trigger on Ry and the right one on Rx. SDL's triggers rest at 0, so those two slots run 0
      // to 1.
      static constexpr SDL_GameControllerAxis kOrder[6] = {
          SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
          SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY,
          SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
      return n < 6 ? Normalise(SDL_GameControllerGetAxis(pad_, kOrder[n])) : 0.0f;
    }
    return Normalise(SDL_JoystickGetAxis(joy_, static_cast<int>(n)));
  }

  bool Button(DWORD n) override {
    if (pad_) return SDL_GameControllerGetButton(pad_, static_cast<SDL_GameControllerButton>(n));
    return SDL_JoystickGetButton(joy_, static_cast<int>(n));
  }
  // The atomic exchange keeps a press noted by the event watch at the same moment from being lost
  // between reading and clearing.
  bool TakeButtonTap(DWORD n) override { return n < 128 && taps_[n].exchange(false); }
  // A button-down event of this controller (a game controller's in its own numbering).
  void NoteButtonDown(int button, bool padEvent) {
    // SDL reports a game controller's press both as a joystick event and as a controller event,
    // and the two number buttons differently. Only the kind matching how the device was opened
    // counts, or a press could mark the wrong button.
    if (padEvent == (pad_ != nullptr) && button >= 0 && button < 128) taps_[button] = true;
  }

  DWORD Pov(DWORD n) override {
    // DirectInput gives hat directions in hundredths of a degree clockwise from up, so right is
    // 9000 and up-left 31500. A centred hat is 0xFFFFFFFF.
    switch (SDL_JoystickGetHat(joy_, static_cast<int>(n))) {
      case SDL_HAT_UP:
        return 0;
      case SDL_HAT_RIGHTUP:
        return 4500;
      case SDL_HAT_RIGHT:
        return 9000;
      case SDL_HAT_RIGHTDOWN:
        return 13500;
      case SDL_HAT_DOWN:
        return 18000;
      case SDL_HAT_LEFTDOWN:
        return 22500;
      case SDL_HAT_LEFT:
        return 27000;
      case SDL_HAT_LEFTUP:
        return 31500;
      default:
        return 0xFFFFFFFFu;
    }
  }

  void Rumble(float strength, DWORD durationMs) override {
    // Clamps, then rounds to the nearest step: 0.5 becomes 32768, and anything above 1 becomes
    // 65535. Both motors get the same value.
    auto s = static_cast<Uint16>(std::clamp(strength, 0.0f, 1.0f) * 65535.0f + 0.5f);
    SDL_JoystickRumble(joy_, s, s, durationMs);
  }

 private:
  SDL_GameController* pad_ = nullptr;
  SDL_Joystick* joy_ = nullptr;
  std::atomic<bool> taps_[128] = {};
};

class SdlBackend final : public Backend {
 public:
  bool Start() override {
    // The watch must be added only once, or every key change would be delivered twice. When events
    // fail to start, started_ stays false and the next call tries again.
    if (!started_) {
      // Controllers are optional; the keyboard comes with the window's events.
      SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
      // Signals keep their default meaning; SDL would turn them into quit events nobody reads.
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      // Starting joysticks also starts SDL's events, so both hints have to be set before this
      // call. A failure here only leaves the controller list empty.
      joysticks_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
      if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
      // SDL keeps this pointer and nothing here removes the watch, so the backend must outlive
      // SDL's event delivery.
      SDL_AddEventWatch(&SdlBackend::Watch, this);
      started_ = true;
    }
    return true;
  }

  KeyboardSource& Keyboard() override { return keyboard_; }

  std::vector<std::shared_ptr<ControllerSource>> Controllers() override {
    std::vector<std::shared_ptr<ControllerSource>> out;
    if (!joysticks_) return out;
    // Lets SDL notice controllers plugged in or out before they are counted.
    SDL_JoystickUpdate();
    std::map<SDL_JoystickID, std::shared_ptr<SdlController>> keep;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      if (id < 0) continue;
      auto it = open_.find(id);
      std::shared_ptr<SdlController> c;
      // Reusing the open controller keeps the object that devices already share, together with its
      // pending taps. A detached one is replaced by a freshly opened object.
      if (it != open_.end() && it->second->Attached()) {
        c = it->second;
      } else {
        c = std::make_shared<SdlController>(i, id);
        if (!c->Open()) continue;
      }
      keep[id] = c;
      out.push_back(c);
    }
    {
      // The event watch reads the set under this lock, within SDL's own; the controllers left
      // out close (SDL's lock again) once it is let go.
      std::lock_guard lock(openLock_);
      open_.swap(keep);
    }
    return out;
  }

  // Until the window reports otherwise the game has the focus (and without a window nobody
  // can take it away).
  bool HasFocus() override { return focus_; }

  DWORD Now() override { return SDL_GetTicks(); }

 private:
  // SDL calls this as each event is added, possibly on a different thread from the one polling,
  // hence the atomics and openLock_.
  static int SDLCALL Watch(void* self, SDL_Event* e) {
    auto* b = static_cast<SdlBackend*>(self);
    // Skipping repeats leaves one down event for a key that is held.
    if ((e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && !e->key.repeat) {
      BYTE code = DikFromScancode(e->key.keysym.scancode);
      // The event's own stamp counts in the same SDL ticks as Now, so the two can be compared.
      if (code) b->keyboard_.Key(code, e->type == SDL_KEYDOWN, e->key.timestamp);
    } else if (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONDOWN) {
      // The state a poll reads has lost a button let go again before it; the event has not.
      const bool padEvent = e->type == SDL_CONTROLLERBUTTONDOWN;
      // For button events this is the instance id, the key of open_, and not a list index. A
      // controller that has not been listed yet is not found, and its press is ignored.
      const SDL_JoystickID id = padEvent ? e->cbutton.which : e->jbutton.which;
      std::lock_guard lock(b->openLock_);
      if (auto it = b->open_.find(id); it != b->open_.end())
        it->second->NoteButtonDown(padEvent ? e->cbutton.button : e->jbutton.button, padEvent);
    } else if (e->type == SDL_WINDOWEVENT) {
      if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) b->focus_ = true;
      if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // The releases of held keys may go to another window from now on, so they are all let go
        // here; otherwise they could stay down.
        b->focus_ = false;
        b->keyboard_.ReleaseAll(e->window.timestamp);
      }
    }
    return 1;
  }

  bool started_ = false;
  bool joysticks_ = false;
  std::atomic<bool> focus_{true};
  KeyboardSource keyboard_;
  std::mutex openLock_;
  // Replaced only by the swap in Controllers, which looks things up without the lock and so must
  // not run on two threads at once.
  std::map<SDL_JoystickID, std::shared_ptr<SdlController>> open_;
};

}  // namespace

Backend* MakeSdlBackend() { return new SdlBackend; }

namespace virtual_pad {
namespace {
// Held through a unique_ptr so that its address stays fixed: SDL keeps it as the user data for
// CountRumble.
struct Pad {
  SDL_Joystick* joy = nullptr;
  std::atomic<int> rumbles{0};
};
std::map<int, std::unique_ptr<Pad>>& Pads() {
  static auto* pads = new std::map<int, std::unique_ptr<Pad>>;  // outlives every thread
  return *pads;
}
int SDLCALL CountRumble(void* pad, Uint16, Uint16) {
  ++static_cast<Pad*>(pad)->rumbles;
  // Zero tells SDL the rumble succeeded. The strengths are ignored, so a request to stop counts as
  // well.
  return 0;
}
}  // namespace

int Attach(const std::string& name, int axes, int buttons, bool gamepad) {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
  auto pad = std::make_unique<Pad>();
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type =
      static_cast<Uint16>(gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN);
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.name = name.c_str();
  // Moving the unique_ptr into the map later does not move the Pad, so this pointer remains valid.
  desc.userdata = pad.get();
  desc.Rumble = &CountRumble;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return -1;
  // Attaching yields only a list index; the setters need an open joystick, and the instance id
  // stays right when indexes shift.
  pad->joy = SDL_JoystickOpen(index);
  if (!pad->joy) return -1;
  int id = SDL_JoystickInstanceID(pad->joy);
  Pads()[id] = std::move(pad);
  return id;
}

void Detach(int id) {
  auto it = Pads().find(id);
  if (it == Pads().end()) return;
  SDL_JoystickClose(it->second->joy);
  // Detaching needs the current index, so it is looked up again by id. The Pad is erased last,
  // since SDL may use its pointer until the joystick is detached.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  Pads().erase(it);
}

void SetAxis(int id, int axis, float value) {
  auto it = Pads().find(id);
  if (it == Pads().end()) return;
  // The reverse of Normalise: -1 becomes -32768 and 1 becomes 32767, while 0.5 is cut to 16383.
  float v = std::clamp(value, -1.0f, 1.0f);
  SDL_JoystickSetVirtualAxis(it->second->joy, axis,
                             static_cast<Sint16>(v < 0 ? v * 32768.0f : v * 32767.0f));
}

void SetButton(int id, int button, bool down) {
  auto it = Pads().find(id);
  // SDL shows the new state at its next joystick update, which SdlController::Update triggers.
  if (it != Pads().end()) SDL_JoystickSetVirtualButton(it->second->joy, button, down ? 1 : 0);
}

int RumbleRequests(int id) {
  auto it = Pads().find(id);
  // Detaching discards the count, so read it before Detach; afterwards the result is 0.
  return it == Pads().end() ? 0 : it->second->rumbles.load();
}

}  // namespace virtual_pad

}  // namespace platform::dinput
