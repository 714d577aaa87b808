// DirectInput 8 objects over the backend's keyboard and controllers.
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/base/messages.h"
#include "platform/base/text_encoding.h"
#include "platform/dinput/input_backend.h"
#include "platform/dinput/input_sources.h"

// A device compares the address of the format it is given with one of these, not the contents, so
// a caller's own copy is refused.
const DIDATAFORMAT c_dfDIKeyboard{sizeof(DIDATAFORMAT), 16, 0, 256, 256, nullptr};
const DIDATAFORMAT c_dfDIMouse{sizeof(DIDATAFORMAT), 16, 2, sizeof(DIMOUSESTATE), 7, nullptr};
const DIDATAFORMAT c_dfDIJoystick2{sizeof(DIDATAFORMAT), 16, 1, sizeof(DIJOYSTATE2), 164, nullptr};

namespace platform::dinput {
namespace {

inline constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = HR(0x80040205);
inline constexpr DWORD kMaxBuffer = 1024;

using platform::RefCounted;

// The first four members of DIDEVICEOBJECTDATA, in the same order as GetDeviceData fills them in.
struct BufferedEvent {
  DWORD ofs, data, time, seq;
};

// What every device shares: format, cooperation, acquisition and the event buffer.
class DeviceBase : public RefCounted<IDirectInputDevice8A> {
 public:
  // The format pointer is kept, not copied, and serves as the device's identity check. stateSize
  // is the one size GetDeviceState accepts.
  DeviceBase(Backend& backend, const DIDATAFORMAT* expected, DWORD stateSize)
      : backend_(backend), expected_(expected), stateSize_(stateSize) {}

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (!format) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    if (format != expected_) return DIERR_INVALIDPARAM;  // only the format of the device's kind
    formatSet_ = true;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    // Exactly one flag of each pair is required: equal values mean both or neither were given.
    // DISCL_EXCLUSIVE alone fails because foreground and background are both unset. The window is
    // ignored, as focus is asked of the backend.
    bool ex = flags & DISCL_EXCLUSIVE, nonex = flags & DISCL_NONEXCLUSIVE;
    bool fg = flags & DISCL_FOREGROUND, bg = flags & DISCL_BACKGROUND;
    if (ex == nonex || fg == bg) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    foreground_ = fg;
    exclusive_ = ex;
    return DI_OK;
  }

  HRESULT SetProperty(REFGUID prop, const DIPROPHEADER* h) override {
    if (!h || h->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (prop == DIPROP_BUFFERSIZE) {
      if (h->dwSize != sizeof(DIPROPDWORD) || h->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
      if (acquired_) return DIERR_ACQUIRED;
      // The size is capped without an error: 5000 becomes 1024, and GetProperty then returns 1024.
      // A size of 0 turns buffering off.
      bufferSize_ = std::min(reinterpret_cast<const DIPROPDWORD*>(h)->dwData, kMaxBuffer);
      return DI_OK;
    }
    return SetOtherProperty(prop, h);
  }

  HRESULT GetProperty(REFGUID prop, DIPROPHEADER* h) override {
    if (!h || h->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (prop == DIPROP_BUFFERSIZE) {
      if (h->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
      reinterpret_cast<DIPROPDWORD*>(h)->dwData = bufferSize_;
      return DI_OK;
    }
    return GetOtherProperty(prop, h);
  }

  // Needs a data format first. The focus check comes before the already-acquired check, so an
  // acquired foreground device without focus gets an error and not S_FALSE. The flag is set after
  // OnAcquire succeeds, so a failed hook leaves the device unacquired.
  HRESULT Acquire() override {
    if (!formatSet_) return DIERR_INVALIDPARAM;
    if (foreground_ && !backend_.HasFocus()) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return S_FALSE;
    HRESULT hr = OnAcquire();
    if (FAILED(hr)) return hr;
    acquired_ = true;
    return DI_OK;
  }

  HRESULT Unacquire() override {
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    OnUnacquire();
    return DI_OK;
  }

  HRESULT Poll() override {
    HRESULT hr = CheckAccess();
    if (FAILED(hr)) return hr;
    OnPoll();
    return DI_OK;
  }

  // The size must match exactly, 256 bytes for the keyboard for example. The state is whatever
  // FillState delivers, which for a controller is the snapshot of the last Poll or Acquire.
  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    if (!data || size != stateSize_) return DIERR_INVALIDPARAM;
    HRESULT hr = CheckAccess();
    if (FAILED(hr)) return hr;
    FillState(data);
    return DI_OK;
  }

  // Takes the oldest events out of the buffer. count holds the room on entry and the number
  // removed on return; with null data the events are dropped but still counted. Flags are refused,
  // so there is no way to look without removing.
  HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, LPDWORD count,
                        DWORD flags) override {
    if (!count || objectSize != sizeof(DIDEVICEOBJECTDATA) || flags != 0) return DIERR_INVALIDPARAM;
    if (bufferSize_ == 0) return DIERR_NOTINITIALIZED;
    HRESULT hr = CheckAccess();
    if (FAILED(hr)) return hr;
    // Taken after CheckAccess on purpose. That call may unsubscribe and so lock the keyboard
    // source, while key delivery holds the source's lock and then takes this one; the opposite
    // order here could deadlock.
    std::lock_guard lock(bufferMutex_);
    DWORD n = 0;
    while (n < *count && !buffer_.empty()) {
      const BufferedEvent& e = buffer_.front();
      // Copied before pop_front, which ends the life of the event that e refers to.
      if (data) data[n] = {e.ofs, e.data, e.time, e.seq, 0};
      buffer_.pop_front();
      ++n;
    }
    *count = n;
    // Overflow is reported once, together with the events that did fit, and then forgotten.
    bool overflow = overflow_;
    overflow_ = false;
    return overflow ? DI_BUFFEROVERFLOW : DI_OK;
  }

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    // Clears everything after dwSize, which the caller set. FillCaps runs after the attached flag
    // is stored and may add flags to it.
    std::memset(reinterpret_cast<BYTE*>(caps) + sizeof(DWORD), 0,
                sizeof(DIDEVCAPS) - sizeof(DWORD));
    caps->dwFlags = DIDC_ATTACHED;
    FillCaps(caps);
    return DI_OK;
  }

  HRESULT CreateEffect(REFGUID, const DIEFFECT*, LPDIRECTINPUTEFFECT* out, IUnknown*) override {
    if (out) *out = nullptr;
    return DIERR_UNSUPPORTED;
  }

 protected:
  // Foreground devices lose access with the focus; a lost device stays lost until acquired.
  HRESULT CheckAccess() {
    if (!acquired_) return DIERR_NOTACQUIRED;
    // The call that notices the loss returns DIERR_INPUTLOST and unacquires the device, so later
    // calls return DIERR_NOTACQUIRED until Acquire succeeds.
    if ((foreground_ && !backend_.HasFocus()) || !StillThere()) {
      Unacquire();
      return DIERR_INPUTLOST;
    }
    return DI_OK;
  }

  void Push(DWORD ofs, DWORD data, DWORD time) {
    std::lock_guard lock(bufferMutex_);
    // With a buffer size of 0 this holds for every event, so an unbuffered device stores nothing.
    // The overflow mark left behind is cleared by the next acquisition, which must come after any
    // change of size.
    if (buffer_.size() >= bufferSize_) {
      overflow_ = true;  // the newest events are the ones lost
      return;
    }
    // One count for every device and for typed text: events merge in the order they happened.
    buffer_.push_back({ofs, data, time, NextInputSequence()});
  }

  void ClearBuffer() {
    std::lock_guard lock(bufferMutex_);
    buffer_.clear();
    overflow_ = false;
  }

  // Hooks for the concrete devices. The defaults suit a device that needs no setup, cannot be
  // unplugged and has no properties beyond the buffer size.
  virtual HRESULT OnAcquire() { return DI_OK; }
  virtual void OnUnacquire() {}
  virtual void OnPoll() {}
  virtual bool StillThere() { return true; }
  virtual void FillState(void* data) = 0;
  virtual void FillCaps(DIDEVCAPS* caps) = 0;
  virtual HRESULT SetOtherProperty(REFGUID, const DIPROPHEADER*) { return DIERR_UNSUPPORTED; }
  virtual HRESULT GetOtherProperty(REFGUID, DIPROPHEADER*) { return DIERR_UNSUPPORTED; }

  Backend& backend_;
  bool acquired_ = false;
  bool exclusive_ = false;

 private:
  const DIDATAFORMAT* expected_;
  DWORD stateSize_;
  bool formatSet_ = false;
  bool foreground_ = false;
  DWORD bufferSize_ = 0;
  // Guards buffer_ and overflow_, since key events may arrive while a caller is reading. It is
  // taken after the keyboard source's lock and never around a call into the source.
  std::mutex bufferMutex_;
  std::deque<BufferedEvent> buffer_;
  bool overflow_ = false;
};

// Feeds its buffer from the key events of the backend's keyboard, to which it is subscribed
// between Acquire and Unacquire. The immediate state is read from the source, so it needs no Poll.
class KeyboardDevice final : public DeviceBase, public KeyListener {
 public:
  explicit KeyboardDevice(Backend& b) : DeviceBase(b, &c_dfDIKeyboard, 256) {}
  // Covers a device released while still acquired, whose pointer would otherwise stay in the
  // listener list. Unsubscribing twice does no harm.
  ~KeyboardDevice() override { backend_.Keyboard().Unsubscribe(this); }

  // Runs with the keyboard source's lock held, so it must not call back into the source.
  void OnKey(const KeyEvent& e) override { Push(e.code, e.down ? 0x80 : 0, e.time); }

 protected:
  HRESULT OnAcquire() override {
    // Cleared before subscribing; the other way round could throw away a key pressed in between.
    ClearBuffer();
    backend_.Keyboard().Subscribe(this);
    return DI_OK;
  }
  void OnUnacquire() override { backend_.Keyboard().Unsubscribe(this); }
  void FillState(void* data) override {
    auto s = backend_.Keyboard().State();
    std::memcpy(data, s.data(), 256);
  }
  void FillCaps(DIDEVCAPS* caps) override {
    caps->dwDevType = DI8DEVTYPE_KEYBOARD;
    caps->dwButtons = 128;
  }
};

// The mouse is created but the game never reads it.
class MouseDevice final : public DeviceBase {
 public:
  explicit MouseDevice(Backend& b) : DeviceBase(b, &c_dfDIMouse, sizeof(DIMOUSESTATE)) {}

 protected:
  // Reports no movement and no buttons, and nothing pushes events for this device.
  void FillState(void* data) override { std::memset(data, 0, sizeof(DIMOUSESTATE)); }
  void FillCaps(DIDEVCAPS* caps) override {
    caps->dwDevType = DI8DEVTYPE_MOUSE;
    caps->dwAxes = 3;
    caps->dwButtons = 4;
  }
};

class ConstantForceEffect;

// Works from snapshots of a controller: Acquire and Poll refresh them, GetDeviceState reads the
// last one, and buffered button events come from comparing two. Axis and POV changes produce no
// events.
class JoystickDevice final : public DeviceBase {
 public:
  JoystickDevice(Backend& b, std::shared_ptr<ControllerSource> src)
      : DeviceBase(b, &c_dfDIJoystick2, sizeof(DIJOYSTATE2)), src_(std::move(src)) {
    // Until DIPROP_RANGE is set, every axis runs from 0 to 65535.
    for (auto& r : ranges_) r = {0, 65535};
  }

  ControllerSource& Source() { return *src_; }
  bool Acquired() const { return acquired_; }
  bool Exclusive() const { return exclusive_; }

  HRESULT CreateEffect(REFGUID guid, const DIEFFECT* effect, LPDIRECTINPUTEFFECT* out,
                       IUnknown* outer) override;

 protected:
  // Takes the current state as the baseline for the first poll, so a button already held gives no
  // press event, though its later release does give one.
  HRESULT OnAcquire() override {
    if (!src_->Attached()) return DIERR_UNPLUGGED;
    src_->Update();
    Snapshot();  // what is held now is no event, nor what was pressed before
    for (DWORD n = 0; n < src_->buttons && n < 128; ++n) src_->TakeButtonTap(n);
    ClearBuffer();
    return DI_OK;
  }

  bool StillThere() override { return src_->Attached(); }

  void OnPoll() override {
    src_->Update();
    bool before[128];
    std::memcpy(before, buttons_, sizeof(before));
    Snapshot();
    // The events of one poll share this time, so it tells when the change was noticed, not when it
    // happened.
    DWORD now = backend_.Now();
    for (DWORD n = 0; n < src_->buttons && n < 128; ++n) {
      // Asked for every button, even one whose state changed, so that a press reported below is
      // not left over for a later poll.
      const bool tapped = src_->TakeButtonTap(n);
      if (buttons_[n] != before[n]) {
        Push(DIJOFS_BUTTON(n), buttons_[n] ? 0x80 : 0, now);
      } else if (tapped && !buttons_[n]) {
        // Pressed and let go since the last poll: a device's own buffer holds both.
        Push(DIJOFS_BUTTON(n), 0x80, now);
        Push(DIJOFS_BUTTON(n), 0, now);
      }
    }
  }

  void FillState(void* data) override {
    DIJOYSTATE2 st{};
    // The order in which the source numbers its axes, with Rz in fourth place. kOffsets in AxisOf
    // must list the same order, or a range set by offset would land on another axis.
    LONG* slots[8] = {&st.lX,  &st.lY,  &st.lZ,           &st.lRz,
                      &st.lRy, &st.lRx, &st.rglSlider[0], &st.rglSlider[1]};
    // Axes the controller lacks rest at the centre of their range, and missing POVs read
    // 0xFFFFFFFF, the value for a centred hat.
    for (DWORD n = 0; n < 8; ++n) *slots[n] = n < src_->axes ? Scale(n, axes_[n]) : Scale(n, 0.0f);
    for (DWORD n = 0; n < 4; ++n) st.rgdwPOV[n] = n < src_->povs ? povs_[n] : 0xFFFFFFFFu;
    for (DWORD n = 0; n < 128; ++n) st.rgbButtons[n] = buttons_[n] ? 0x80 : 0;
    std::memcpy(data, &st, sizeof(st));
  }

  void FillCaps(DIDEVCAPS* caps) override {
    caps->dwDevType = src_->devType;
    caps->dwAxes = src_->axes;
    caps->dwButtons = src_->buttons;
    caps->dwPOVs = src_->povs;
    // Added with |= to keep the attached flag that GetCapabilities has already set.
    if (src_->forceFeedback) caps->dwFlags |= DIDC_FORCEFEEDBACK;
  }

  HRESULT SetOtherProperty(REFGUID prop, const DIPROPHEADER* h) override {
    if (!(prop == DIPROP_RANGE) || h->dwSize != sizeof(DIPROPRANGE)) return DIERR_UNSUPPORTED;
    auto* r = reinterpret_cast<const DIPROPRANGE*>(h);
    // The range must not be empty or inverted. It is checked before either branch, so a refused
    // call changes nothing.
    if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
    // A device-wide range goes to all eight slots, including axes the controller does not have.
    if (h->dwHow == DIPH_DEVICE) {
      for (auto& x : ranges_) x = {r->lMin, r->lMax};
      return DI_OK;
    }
    int axis = AxisOf(h);
    if (axis < 0) return DIERR_OBJECTNOTFOUND;
    ranges_[axis] = {r->lMin, r->lMax};
    return DI_OK;
  }

  HRESULT GetOtherProperty(REFGUID prop, DIPROPHEADER* h) override {
    if (prop == DIPROP_PRODUCTNAME) {
      if (h->dwSize != sizeof(DIPROPSTRING)) return DIERR_INVALIDPARAM;
      auto* s = reinterpret_cast<DIPROPSTRING*>(h);
      std::u16string w = Utf8ToUtf16(src_->name);
      // Counted in UTF-16 units, leaving one for the terminator, so long names are cut.
      size_t n = std::min<size_t>(w.size(), MAX_PATH - 1);
      std::copy_n(w.begin(), n, s->wsz);
      s->wsz[n] = 0;
      return DI_OK;
    }
    if (prop == DIPROP_RANGE) {
      if (h->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
      // A device-wide query answers with axis 0, which speaks for the others as long as no range
      // was set for a single axis.
      int axis = h->dwHow == DIPH_DEVICE ? 0 : AxisOf(h);
      if (axis < 0) return DIERR_OBJECTNOTFOUND;
      auto* r = reinterpret_cast<DIPROPRANGE*>(h);
      r->lMin = ranges_[axis].min;
      r->lMax = ranges_[axis].max;
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }

 private:
  struct Range {
    LONG min, max;
  };

  // By id: instance n of an absolute axis is the n-th axis in the read order. By offset:
  // the axis at that offset of the extended joystick format.
  int AxisOf(const DIPROPHEADER* h) const {
    // The n >= 8 test keeps the index inside ranges_ even if the source has more axes.
    if (h->dwHow == DIPH_BYID) {
      DWORD n = DIDFT_GETINSTANCE(h->dwObj);
      if (!(h->dwObj & DIDFT_ABSAXIS) || n >= src_->axes || n >= 8) return -1;
      return static_cast<int>(n);
    }
    if (h->dwHow == DIPH_BYOFFSET) {
      static constexpr DWORD kOffsets[8] = {DIJOFS_X,         DIJOFS_Y,        DIJOFS_Z,
                                            DIJOFS_RZ,        DIJOFS_RY,       DIJOFS_RX,
                                            DIJOFS_SLIDER(0), DIJOFS_SLIDER(1)};
      // Only axes the controller has can match: with four axes DIJOFS_RZ gives 3, while DIJOFS_RY
      // gives -1.
      for (DWORD n = 0; n < 8 && n < src_->axes; ++n)
        if (kOffsets[n] == h->dwObj) return static_cast<int>(n);
    }
    return -1;
  }

  // Centre plus the deflection, cut towards the centre so a half-way push stays inside half.
  LONG Scale(DWORD n, float v) const {
    v = std::clamp(v, -1.0f, 1.0f);
    // Computed in double so that the sum of two large limits cannot overflow a LONG. For 0 to
    // 65535 the centre is 32767.5: a push of 0.5 gives 49151.25, cut to 49151, and -0.5 gives
    // 16383.75, raised to 16384. Rest gives 32767.
    double centre = (static_cast<double>(ranges_[n].min) + ranges_[n].max) / 2.0;
    double half = (static_cast<double>(ranges_[n].max) - ranges_[n].min) / 2.0;
    double x = centre + v * half;
    return static_cast<LONG>(x >= centre ? std::floor(x) : std::ceil(x));
  }

  // Copies the source's present values and fills in what it lacks: 0 for axes, 0xFFFFFFFF for
  // POVs, false for buttons. It does not refresh the source, so Update must be called first.
  void Snapshot() {
    for (DWORD n = 0; n < 8; ++n) axes_[n] = n < src_->axes ? src_->Axis(n) : 0.0f;
    for (DWORD n = 0; n < 4; ++n) povs_[n] = n < src_->povs ? src_->Pov(n) : 0xFFFFFFFFu;
    for (DWORD n = 0; n < 128; ++n) buttons_[n] = n < src_->buttons && src_->Button(n);
  }

  std::shared_ptr<ControllerSource> src_;
  Range ranges_[8];
  float axes_[8] = {};
  DWORD povs_[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool buttons_[128] = {};
};

// A constant force played as the controller's rumble: the strength is the magnitude scaled by
// the gain (both out of 10000), for the effect's duration.
class ConstantForceEffect final : public RefCounted<IDirectInputEffect> {
 public:
  // The reference keeps the device alive while the effect exists, even if the caller has released
  // the device.
  explicit ConstantForceEffect(JoystickDevice* device) : device_(device) { device_->AddRef(); }
  ~ConstantForceEffect() override { device_->Release(); }

  HRESULT Init(const DIEFFECT* e) {
    // DIEP_START is left out, so creating an effect does not play it.
    HRESULT hr = Apply(e, DIEP_DURATION | DIEP_GAIN | DIEP_TYPESPECIFICPARAMS);
    return hr;
  }

  HRESULT SetParameters(const DIEFFECT* e, DWORD flags) override {
    // The new values are stored before a requested start, so that start uses them. If Start then
    // fails, they stay stored. Without DIEP_START a running rumble is left as it is.
    HRESULT hr = Apply(e, flags);
    if (FAILED(hr)) return hr;
    if (flags & DIEP_START) return Start(1, 0);
    return DI_OK;
  }

  HRESULT Start(DWORD, DWORD) override {
    // Playing needs the device both acquired and in exclusive mode. The repeat count and flags are
    // ignored.
    if (!device_->Acquired() || !device_->Exclusive()) return DIERR_NOTEXCLUSIVEACQUIRED;
    if (!device_->Source().Attached()) return DIERR_INPUTLOST;
    // The sign of the magnitude is dropped, since rumble has no direction. Magnitude -5000 with
    // gain 5000 gives 0.5 * 0.5 = 0.25.
    float strength = std::min(1.0f, std::fabs(static_cast<float>(magnitude_)) / DI_FFNOMINALMAX) *
                     (static_cast<float>(gain_) / DI_FFNOMINALMAX);
    // DirectInput counts in microseconds and Rumble in milliseconds. Rounding up keeps short
    // effects from vanishing: 1 gives 1 and 1500 gives 2, while 0 stays 0.
    DWORD ms = duration_ == INFINITE ? 0xFFFFFFFFu : (duration_ + 999) / 1000;
    device_->Source().Rumble(strength, ms);
    return DI_OK;
  }

  HRESULT Stop() override {
    if (!device_->Acquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
    device_->Source().Rumble(0, 0);
    return DI_OK;
  }

 private:
  HRESULT Apply(const DIEFFECT* e, DWORD flags) {
    // All checks come before the first assignment, so a refused call leaves the earlier parameters
    // whole. Members not named in flags are neither checked nor used.
    if (!e || e->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
    if (flags & DIEP_TYPESPECIFICPARAMS) {
      if (e->cbTypeSpecificParams != sizeof(DICONSTANTFORCE) || !e->lpvTypeSpecificParams)
        return DIERR_INVALIDPARAM;
    }
    if (flags & DIEP_GAIN && e->dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
    if (flags & DIEP_DURATION) duration_ = e->dwDuration;
    if (flags & DIEP_GAIN) gain_ = e->dwGain;
    if (flags & DIEP_TYPESPECIFICPARAMS)
      magnitude_ = static_cast<const DICONSTANTFORCE*>(e->lpvTypeSpecificParams)->lMagnitude;
    return DI_OK;
  }

  JoystickDevice* device_;
  DWORD duration_ = 0;
  DWORD gain_ = DI_FFNOMINALMAX;
  LONG magnitude_ = 0;
};

// A null effect description is allowed and leaves the defaults, full gain with zero magnitude and
// duration, until SetParameters is called.
HRESULT JoystickDevice::CreateEffect(REFGUID guid, const DIEFFECT* effect, LPDIRECTINPUTEFFECT* out,
                                     IUnknown* outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOINTERFACE;
  if (!src_->forceFeedback) return DIERR_UNSUPPORTED;
  if (!(guid == GUID_ConstantForce)) return DIERR_DEVICENOTREG;
  auto* e = new ConstantForceEffect(this);
  if (effect) {
    HRESULT hr = e->Init(effect);
    if (FAILED(hr)) {
      // Destroys the effect, which in turn gives back its reference to the device.
      e->Release();
      return hr;
    }
  }
  *out = e;
  return DI_OK;
}

void FillInstance(DIDEVICEINSTANCEA& di, const GUID& instance, DWORD type,
                  const std::string& name) {
  // The zero fill also terminates both names, as at most MAX_PATH - 1 bytes are copied. A longer
  // name is cut by bytes.
  std::memset(&di, 0, sizeof(di));
  di.dwSize = sizeof(di);
  di.guidInstance = instance;
  di.guidProduct = instance;
  di.dwDevType = type;
  size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(di.tszInstanceName, name.data(), n);
  std::memcpy(di.tszProductName, name.data(), n);
}

class DirectInput final : public RefCounted<IDirectInput8A> {
 public:
  explicit DirectInput(Backend& b) : backend_(b) {}

  HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* out, IUnknown* outer) override {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DIERR_NOINTERFACE;
    if (guid == GUID_SysKeyboard) {
      *out = new KeyboardDevice(backend_);
      return DI_OK;
    }
    if (guid == GUID_SysMouse) {
      *out = new MouseDevice(backend_);
      return DI_OK;
    }
    // Controllers are matched by the instance GUID that EnumDevices hands out. One no longer in
    // the backend's list gives DIERR_DEVICENOTREG.
    for (auto& c : backend_.Controllers()) {
      if (c->instance == guid) {
        *out = new JoystickDevice(backend_, c);
        return DI_OK;
      }
    }
    return DIERR_DEVICENOTREG;
  }

  HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref,
                      DWORD flags) override {
    if (!callback || devClass > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
    bool ffOnly = flags & DIEDFL_FORCEFEEDBACK;
    // One record is reused for each device, so a callback that wants to keep the data must copy
    // it.
    DIDEVICEINSTANCEA di;
    // The mouse comes first, then the keyboard, then the controllers. Asking for force feedback
    // leaves out the first two. A callback that stops the listing still gives DI_OK.
    if (!ffOnly && (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_POINTER)) {
      FillInstance(di, GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse");
      if (callback(&di, ref) == DIENUM_STOP) return DI_OK;
    }
    if (!ffOnly && (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_KEYBOARD)) {
      FillInstance(di, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard");
      if (callback(&di, ref) == DIENUM_STOP) return DI_OK;
    }
    if (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_GAMECTRL) {
      for (auto& c : backend_.Controllers()) {
        if (ffOnly && !c->forceFeedback) continue;
        FillInstance(di, c->instance, c->devType, c->name);
        if (callback(&di, ref) == DIENUM_STOP) return DI_OK;
      }
    }
    return DI_OK;
  }

 private:
  Backend& backend_;
};

bool g_headless = false;

}  // namespace

void KeyboardSource::Key(BYTE code, bool down, DWORD time) {
  std::lock_guard lock(mutex_);
  BYTE v = down ? 0x80 : 0;
  // Repeats of the same state, such as a held key's auto-repeat, end here, so listeners see
  // changes only.
  if (state_[code] == v) return;
  state_[code] = v;
  KeyEvent e{code, down, time};
  // Called with the lock held, so listeners get changes in order, and once Unsubscribe has
  // returned no call to that listener is running or will follow.
  for (KeyListener* l : listeners_) l->OnKey(e);
}

void KeyboardSource::ReleaseAll(DWORD time) {
  // Keys already up are filtered out by Key, so a release is sent just for those held. The lock is
  // taken anew for each key.
  for (int k = 0; k < 256; ++k) Key(static_cast<BYTE>(k), false, time);
}

std::array<BYTE, 256> KeyboardSource::State() {
  std::lock_guard lock(mutex_);
  return state_;
}

void KeyboardSource::Subscribe(KeyListener* l) {
  std::lock_guard lock(mutex_);
  // A second subscription is ignored, as it would deliver each key twice.
  if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
    listeners_.push_back(l);
}

void KeyboardSource::Unsubscribe(KeyListener* l) {
  std::lock_guard lock(mutex_);
  std::erase(listeners_, l);
}

// Takes effect at the next CurrentBackend call; objects already created keep the backend they were
// given.
void UseHeadlessInput(bool headless) { g_headless = headless; }

Backend& CurrentBackend() {
  // Both backends are made on the first call, whichever is selected, and are kept until the
  // process ends.
  static Backend* sdl = MakeSdlBackend();
  static Backend* headless = MakeHeadlessBackend();
  return g_headless ? *headless : *sdl;
}

}  // namespace platform::dinput

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer) {
  using namespace platform::dinput;
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOINTERFACE;
  if (!(iid == IID_IDirectInput8A)) return DIERR_NOINTERFACE;
  if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  Backend& b = CurrentBackend();
  // The backend is started before the object is made, so a failed start leaves the output null.
  if (!b.Start()) return DIERR_GENERIC;
  *out = static_cast<IDirectInput8A*>(new DirectInput(b));
  return DI_OK;
}
