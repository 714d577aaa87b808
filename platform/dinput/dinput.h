// DirectInput 8 as the game calls it: the system keyboard, the system mouse, game
// controllers with their joystick state, and constant-force rumble effects.
#pragma once
#include "platform/base/types.h"
#include "platform/base/unknown.h"  // IUnknown: the outer object of aggregation, always null here

// Result codes.
inline constexpr HRESULT DI_OK = S_OK;
// Both this and DI_NOEFFECT equal S_FALSE, a success code, so a plain check for failure lets them
// through. A reader of buffered events has to compare with DI_OK to learn that some were dropped.
inline constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;
inline constexpr HRESULT DI_NOEFFECT = S_FALSE;
inline constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DIERR_GENERIC = E_FAIL;
inline constexpr HRESULT DIERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
// The first read after a loss returns this and leaves the device unacquired, so the next read
// returns DIERR_NOTACQUIRED instead. Code that reacquires has to handle both.
inline constexpr HRESULT DIERR_INPUTLOST = HR(0x8007001E);
inline constexpr HRESULT DIERR_NOTACQUIRED = HR(0x8007000C);
inline constexpr HRESULT DIERR_ACQUIRED = HR(0x800700AA);
inline constexpr HRESULT DIERR_DEVICENOTREG = HR(0x80040154);
inline constexpr HRESULT DIERR_NOTINITIALIZED = HR(0x80070015);
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;
inline constexpr HRESULT DIERR_UNPLUGGED = HR(0x80040209);
inline constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = HR(0x8007047E);
inline constexpr HRESULT DIERR_OBJECTNOTFOUND = HR(0x80070002);

// The version to hand to DirectInput8Create; 0x0700 is refused with DIERR_OLDDIRECTINPUTVERSION.
inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Interface, device and effect identities.
inline constexpr GUID IID_IDirectInput8A{
    0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
inline constexpr GUID GUID_SysKeyboard{
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_SysMouse{
    0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_ConstantForce{
    0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

// Property identities (a small number in Data1, as the originals are).
inline constexpr GUID DIPROP_BUFFERSIZE{1, 0, 0, {}};
inline constexpr GUID DIPROP_RANGE{4, 0, 0, {}};
inline constexpr GUID DIPROP_PRODUCTNAME{22, 0, 0, {}};

// Cooperative levels.
inline constexpr DWORD DISCL_EXCLUSIVE = 0x1;
// A level pairs one of EXCLUSIVE or NONEXCLUSIVE with one of FOREGROUND or BACKGROUND. Setting
// both of the first pair is refused with DIERR_INVALIDPARAM.
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
inline constexpr DWORD DISCL_FOREGROUND = 0x4;
inline constexpr DWORD DISCL_BACKGROUND = 0x8;
inline constexpr DWORD DISCL_NOWINKEY = 0x10;

// Device classes and enumeration flags.
inline constexpr DWORD DI8DEVCLASS_ALL = 0;
inline constexpr DWORD DI8DEVCLASS_DEVICE = 1;
inline constexpr DWORD DI8DEVCLASS_POINTER = 2;
inline constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
inline constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
inline constexpr DWORD DIEDFL_ALLDEVICES = 0x0;
inline constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
// Combines with DIEDFL_ATTACHEDONLY: 0x101 lists only attached controllers that can rumble.
inline constexpr DWORD DIEDFL_FORCEFEEDBACK = 0x100;
inline constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
inline constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
inline constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
inline constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
inline constexpr BOOL DIENUM_STOP = 0;
inline constexpr BOOL DIENUM_CONTINUE = 1;

// Property headers.
inline constexpr DWORD DIPH_DEVICE = 0;
// DIPH_DEVICE goes with a dwObj of 0 and covers the whole device; this one takes a DIJOFS_ offset
// in dwObj, and DIPH_BYID takes type bits joined with an instance number.
inline constexpr DWORD DIPH_BYOFFSET = 1;
inline constexpr DWORD DIPH_BYID = 2;
inline constexpr DWORD DIDFT_ABSAXIS = 0x2;
inline constexpr DWORD DIDFT_PSHBUTTON = 0x4;
// The instance number sits above the type byte: axis 5 gives 0x500, and 0x502 once DIDFT_ABSAXIS
// is added. Bits of n above the low 16 are lost.
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) { return (n & 0xFFFF) << 8; }
// Shifts the type byte out again, so 0x502 gives 5.
constexpr DWORD DIDFT_GETINSTANCE(DWORD id) { return (id >> 8) & 0xFFFF; }

// Stands first in each property structure, so a caller passes &x.diph and the device can cast back
// to the type that the property GUID implies. dwSize is the size of the whole structure,
// dwHeaderSize that of this header alone. A structure that doesn't fit its GUID could be read or
// written past its end.
struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};
// The text is UTF-16 here, while the names in DIDEVICEINSTANCEA are CHAR strings.
struct DIPROPSTRING {
  DIPROPHEADER diph;
  WCHAR wsz[MAX_PATH];
};

// Capabilities.
inline constexpr DWORD DIDC_ATTACHED = 0x1;
inline constexpr DWORD DIDC_FORCEFEEDBACK = 0x100;
// The caller fills in dwSize before GetCapabilities; the other fields are results.
struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};

// guidInstance is what CreateDevice takes to open the device. It has to stay the same between
// enumerations, or a GUID kept from an earlier list would open nothing.
struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  CHAR tszInstanceName[MAX_PATH];
  CHAR tszProductName[MAX_PATH];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
using LPCDIDEVICEINSTANCEA = const DIDEVICEINSTANCEA*;
using LPDIENUMDEVICESCALLBACKA = BOOL (*)(LPCDIDEVICEINSTANCEA, LPVOID);

// One buffered event: the control's offset in the device's data format and its new value.
struct DIDEVICEOBJECTDATA {
  // A DIK_ code for the keyboard, a DIJOFS_ offset for a controller.
  DWORD dwOfs;
  // For keys and buttons, 0x80 is a press and 0 a release, the same values the state arrays hold.
  DWORD dwData;
  DWORD dwTimeStamp;
  // Grows from one event to the next, so it gives the order even where time stamps are equal.
  DWORD dwSequence;
  UINT_PTR uAppData;
};

// Data formats: only their identity matters here.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  void* rgodf;
};
// The format chosen settles the size GetDeviceState expects: 256 bytes for the keyboard,
// sizeof(DIJOYSTATE2) for the extended joystick.
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIJoystick2;

struct DIMOUSESTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[4];
};

// The field order is a contract: the DIJOFS_ offsets are positions in this structure. Eight LONGs
// take 32 bytes, four POVs bring it to 48, 128 buttons to 176, and the 24 LONGs for velocity,
// acceleration and force to 272.
struct DIJOYSTATE2 {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[128];
  LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
  LONG rglVSlider[2];
  LONG lAX, lAY, lAZ, lARx, lARy, lARz;
  LONG rglASlider[2];
  LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
  LONG rglFSlider[2];
};
// Catches a LONG that isn't 32 bits wide, as a plain long would be on many 64-bit systems, and any
// field added or dropped.
static_assert(sizeof(DIJOYSTATE2) == 272);

// Offsets of the extended joystick format.
inline constexpr DWORD DIJOFS_X = 0;
inline constexpr DWORD DIJOFS_Y = 4;
inline constexpr DWORD DIJOFS_Z = 8;
inline constexpr DWORD DIJOFS_RX = 12;
inline constexpr DWORD DIJOFS_RY = 16;
inline constexpr DWORD DIJOFS_RZ = 20;
// n is not checked in these three: slider 1 is at 28, but a slider 2 would give 32, which is
// already POV 0.
constexpr DWORD DIJOFS_SLIDER(DWORD n) { return 24 + 4 * n; }
constexpr DWORD DIJOFS_POV(DWORD n) { return 32 + 4 * n; }
// Buttons are one byte each, so the step is n and not 4 * n: button 3 is at 51 and the last, 127,
// at 175.
constexpr DWORD DIJOFS_BUTTON(DWORD n) { return 48 + n; }

// Effects.
inline constexpr DWORD DI_FFNOMINALMAX = 10000;
// Angles count hundredths of a degree, so 18000 is 180 degrees.
inline constexpr DWORD DI_DEGREES = 100;
inline constexpr DWORD DI_SECONDS = 1000000;
// Tells whether rgdwAxes holds object ids or, with the next flag, DIJOFS_ offsets.
inline constexpr DWORD DIEFF_OBJECTIDS = 0x1;
inline constexpr DWORD DIEFF_OBJECTOFFSETS = 0x2;
inline constexpr DWORD DIEFF_CARTESIAN = 0x10;
inline constexpr DWORD DIEFF_POLAR = 0x20;
inline constexpr DWORD DIEFF_SPHERICAL = 0x40;
inline constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFF;
// SetParameters takes only the fields named by these bits, so a changed field whose bit is left
// out has no effect.
inline constexpr DWORD DIEP_DURATION = 0x1;
inline constexpr DWORD DIEP_SAMPLEPERIOD = 0x2;
inline constexpr DWORD DIEP_GAIN = 0x4;
inline constexpr DWORD DIEP_TRIGGERBUTTON = 0x8;
inline constexpr DWORD DIEP_TRIGGERREPEATINTERVAL = 0x10;
inline constexpr DWORD DIEP_AXES = 0x20;
inline constexpr DWORD DIEP_DIRECTION = 0x40;
inline constexpr DWORD DIEP_ENVELOPE = 0x80;
inline constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x100;
inline constexpr DWORD DIEP_STARTDELAY = 0x200;
inline constexpr DWORD DIEP_START = 0x20000000;
inline constexpr DWORD DIEP_NORESTART = 0x40000000;

// The sign gives the direction of the force; rumble strength uses the size alone, so -5000 plays
// at one half.
struct DICONSTANTFORCE {
  LONG lMagnitude;
};
struct DIENVELOPE {
  DWORD dwSize;
  DWORD dwAttackLevel;
  DWORD dwAttackTime;
  DWORD dwFadeLevel;
  DWORD dwFadeTime;
};
// Its pointers lead to the caller's own arrays and structures, which must stay alive during the
// call that takes the effect. cAxes is the length of both rgdwAxes and rglDirection.
struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;  // microseconds
  DWORD dwSamplePeriod;
  DWORD dwGain;  // 0..10000
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  LPDWORD rgdwAxes;
  LONG* rglDirection;
  DIENVELOPE* lpEnvelope;
  // Must be the size of the structure behind the next field, 4 for DICONSTANTFORCE; a size of 2 is
  // refused with DIERR_INVALIDPARAM.
  DWORD cbTypeSpecificParams;
  LPVOID lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

// Counted by reference. The protected destructor keeps callers from using delete, so Release is
// the way to let go of it, here as in the two interfaces below.
class IDirectInputEffect {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Updates the parameters named by flags; DIEP_START (re)starts the effect with them.
  virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;

 protected:
  virtual ~IDirectInputEffect() = default;
};
using LPDIRECTINPUTEFFECT = IDirectInputEffect*;

// Set the data format, cooperative level and buffer size first, then call Acquire, then read. Once
// acquired, a change of level or buffer size returns DIERR_ACQUIRED until Unacquire.
class IDirectInputDevice8A {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  // DIPROP_BUFFERSIZE (DIPROPDWORD), DIPROP_RANGE (DIPROPRANGE, per axis or whole device).
  virtual HRESULT SetProperty(REFGUID prop, const DIPROPHEADER* header) = 0;
  // DIPROP_BUFFERSIZE, DIPROP_RANGE, DIPROP_PRODUCTNAME (DIPROPSTRING).
  virtual HRESULT GetProperty(REFGUID prop, DIPROPHEADER* header) = 0;
  // Device data flows only while acquired; a lost device must be acquired again.
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // size must match the data format exactly: 255 bytes for a keyboard gives DIERR_INVALIDPARAM.
  virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
  // Takes up to *count buffered events, oldest first; *count becomes the number taken.
  virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, LPDWORD count,
                                DWORD flags) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // Takes in a controller's current state; button changes found here become the events that
  // GetDeviceData hands out.
  virtual HRESULT Poll() = 0;
  // Works before Acquire, though starting the effect does not. A device without force feedback
  // returns DIERR_UNSUPPORTED and leaves *out null.
  virtual HRESULT CreateEffect(REFGUID effectGuid, const DIEFFECT* effect, LPDIRECTINPUTEFFECT* out,
                               IUnknown* outer) = 0;

 protected:
  virtual ~IDirectInputDevice8A() = default;
};
using IDirectInputDevice8 = IDirectInputDevice8A;
using LPDIRECTINPUTDEVICE8 = IDirectInputDevice8A*;
using LPDIRECTINPUTDEVICE8A = IDirectInputDevice8A*;

class IDirectInput8A {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8A* out, IUnknown* outer) = 0;
  // ref is passed through untouched to each callback, the one way to hand it data, since it is a
  // plain function pointer.
  virtual HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref,
                              DWORD flags) = 0;

 protected:
  virtual ~IDirectInput8A() = default;
};
using IDirectInput8 = IDirectInput8A;
using LPDIRECTINPUT8 = IDirectInput8A*;
using LPDIRECTINPUT8A = IDirectInput8A*;

// *out receives an IDirectInput8A pointer as void*, which callers cast straight back, so no other
// type may be stored there.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out,
                           IUnknown* outer);

// Keyboard codes (the keyboard's scan codes).
enum : BYTE {
  DIK_ESCAPE = 0x01,
  // The digits run on from 1 to 9 with 0 last, so DIK_1 + i works for the number row.
  DIK_1 = 0x02,
  DIK_2 = 0x03,
  DIK_3 = 0x04,
  DIK_4 = 0x05,
  DIK_5 = 0x06,
  DIK_6 = 0x07,
  DIK_7 = 0x08,
  DIK_8 = 0x09,
  DIK_9 = 0x0A,
  DIK_0 = 0x0B,
  DIK_MINUS = 0x0C,
  DIK_EQUALS = 0x0D,
  DIK_BACK = 0x0E,
  DIK_TAB = 0x0F,
  DIK_Q = 0x10,
  DIK_W = 0x11,
  DIK_E = 0x12,
  DIK_R = 0x13,
  DIK_T = 0x14,
  DIK_Y = 0x15,
  DIK_U = 0x16,
  DIK_I = 0x17,
  DIK_O = 0x18,
  DIK_P = 0x19,
  DIK_LBRACKET = 0x1A,
  DIK_RBRACKET = 0x1B,
  DIK_RETURN = 0x1C,
  DIK_LCONTROL = 0x1D,
  DIK_A = 0x1E,
  DIK_S = 0x1F,
  DIK_D = 0x20,
  DIK_F = 0x21,
  DIK_G = 0x22,
  DIK_H = 0x23,
  DIK_J = 0x24,
  DIK_K = 0x25,
  DIK_L = 0x26,
  DIK_SEMICOLON = 0x27,
  DIK_APOSTROPHE = 0x28,
  DIK_GRAVE = 0x29,
  DIK_LSHIFT = 0x2A,
  DIK_BACKSLASH = 0x2B,
  DIK_Z = 0x2C,
  DIK_X = 0x2D,
  DIK_C = 0x2E,
  DIK_V = 0x2F,
  DIK_B = 0x30,
  DIK_N = 0x31,
  DIK_M = 0x32,
  DIK_COMMA = 0x33,
  DIK_PERIOD = 0x34,
  DIK_SLASH = 0x35,
  DIK_RSHIFT = 0x36,
  DIK_MULTIPLY = 0x37,
  DIK_LMENU = 0x38,
  DIK_SPACE = 0x39,
  DIK_CAPITAL = 0x3A,
  DIK_F1 = 0x3B,
  DIK_F2 = 0x3C,
  DIK_F3 = 0x3D,
  DIK_F4 = 0x3E,
  DIK_F5 = 0x3F,
  DIK_F6 = 0x40,
  DIK_F7 = 0x41,
  DIK_F8 = 0x42,
  DIK_F9 = 0x43,
  DIK_F10 = 0x44,
  DIK_NUMLOCK = 0x45,
  DIK_SCROLL = 0x46,
  DIK_NUMPAD7 = 0x47,
  DIK_NUMPAD8 = 0x48,
  DIK_NUMPAD9 = 0x49,
  DIK_SUBTRACT = 0x4A,
  DIK_NUMPAD4 = 0x4B,
  DIK_NUMPAD5 = 0x4C,
  DIK_NUMPAD6 = 0x4D,
  DIK_ADD = 0x4E,
  DIK_NUMPAD1 = 0x4F,
  DIK_NUMPAD2 = 0x50,
  DIK_NUMPAD3 = 0x51,
  DIK_NUMPAD0 = 0x52,
  DIK_DECIMAL = 0x53,
  DIK_OEM_102 = 0x56,
  DIK_F11 = 0x57,
  DIK_F12 = 0x58,
  DIK_F13 = 0x64,
  DIK_F14 = 0x65,
  DIK_F15 = 0x66,
  DIK_KANA = 0x70,
  // 0x73 is 115, also the code expected for SDL's INTERNATIONAL1 key.
  DIK_ABNT_C1 = 0x73,
  DIK_CONVERT = 0x79,
  DIK_NOCONVERT = 0x7B,
  DIK_YEN = 0x7D,
  DIK_ABNT_C2 = 0x7E,
  DIK_NUMPADEQUALS = 0x8D,
  DIK_PREVTRACK = 0x90,
  DIK_AT = 0x91,
  DIK_COLON = 0x92,
  DIK_UNDERLINE = 0x93,
  DIK_KANJI = 0x94,
  DIK_STOP = 0x95,
  DIK_AX = 0x96,
  DIK_UNLABELED = 0x97,
  DIK_NEXTTRACK = 0x99,
  // From here on many codes are a basic scan code plus 0x80, for keys that send an extended
  // prefix: 0x1C for Return becomes 0x9C, and numpad 8 at 0x48 becomes DIK_UP at 0xC8.
  DIK_NUMPADENTER = 0x9C,
  DIK_RCONTROL = 0x9D,
  DIK_MUTE = 0xA0,
  DIK_CALCULATOR = 0xA1,
  DIK_PLAYPAUSE = 0xA2,
  DIK_MEDIASTOP = 0xA4,
  DIK_VOLUMEDOWN = 0xAE,
  DIK_VOLUMEUP = 0xB0,
  DIK_WEBHOME = 0xB2,
  DIK_NUMPADCOMMA = 0xB3,
  DIK_DIVIDE = 0xB5,
  DIK_SYSRQ = 0xB7,
  DIK_RMENU = 0xB8,
  DIK_PAUSE = 0xC5,
  DIK_HOME = 0xC7,
  DIK_UP = 0xC8,
  DIK_PRIOR = 0xC9,
  DIK_LEFT = 0xCB,
  DIK_RIGHT = 0xCD,
  DIK_END = 0xCF,
  DIK_DOWN = 0xD0,
  DIK_NEXT = 0xD1,
  DIK_INSERT = 0xD2,
  DIK_DELETE = 0xD3,
  DIK_LWIN = 0xDB,
  DIK_RWIN = 0xDC,
  DIK_APPS = 0xDD,
  DIK_POWER = 0xDE,
  DIK_SLEEP = 0xDF,
  DIK_WAKE = 0xE3,
  DIK_WEBSEARCH = 0xE5,
  DIK_WEBFAVORITES = 0xE6,
  DIK_WEBREFRESH = 0xE7,
  DIK_WEBSTOP = 0xE8,
  DIK_WEBFORWARD = 0xE9,
  DIK_WEBBACK = 0xEA,
  DIK_MYCOMPUTER = 0xEB,
  DIK_MAIL = 0xEC,
  DIK_MEDIASELECT = 0xED
};
