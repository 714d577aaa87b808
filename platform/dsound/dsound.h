// DirectSound 8 as the game calls it: the device, primary and secondary buffers, Lock/Unlock,
// cursors, volume, pan, frequency, position notifications, 3D buffers and the listener.
// Everything plays through one software mixer (48 kHz stereo) feeding SDL's audio device.
#pragma once
#include "platform/base/sync.h"
#include "platform/base/types.h"
#include "platform/base/unknown.h"
#include "platform/d3d9/d3d9types.h"  // D3DVECTOR
#include "platform/dsound/wave_format.h"

using D3DVALUE = float;

// Result codes.
inline constexpr HRESULT DS_OK = S_OK;
// This code and the next four are the general COM failure codes under DirectSound names, so a
// caller testing for E_FAIL or E_INVALIDARG matches them too, and a switch can't list both names.
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DSERR_NOAGGREGATION = HR(0x80040110);
// From here on the codes carry DirectSound's own facility, 0x878, and the low word is a plain
// decimal number: 0x1E is 30, 0x32 is 50, 0x64 is 100, 0x78 is 120 and 0x96 is 150.
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = HR(0x8878001E);
inline constexpr HRESULT DSERR_INVALIDCALL = HR(0x88780032);
inline constexpr HRESULT DSERR_BADFORMAT = HR(0x88780064);
inline constexpr HRESULT DSERR_NODRIVER = HR(0x88780078);
inline constexpr HRESULT DSERR_BUFFERLOST = HR(0x88780096);

// Interface and device identities.
inline constexpr GUID IID_IDirectSound8{
    0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
inline constexpr GUID IID_IDirectSoundBuffer{
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSoundBuffer8{
    0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
inline constexpr GUID IID_IDirectSound3DBuffer{
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSound3DListener{
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSoundNotify{
    0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
inline constexpr GUID DSDEVID_DefaultPlayback{
    0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

// Cooperative levels.
inline constexpr DWORD DSSCL_NORMAL = 1;
// The levels are consecutive numbers, not bits: 3 is a level of its own, not 1 | 2, so compare
// them and don't mask them.
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Buffer capabilities.
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr DWORD DSBCAPS_STATIC = 0x2;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x4;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
// In DirectSound the CTRL bits are requested at creation, and using a control that was not
// requested fails with DSERR_CONTROLUNAVAIL.
inline constexpr DWORD DSBCAPS_CTRL3D = 0x10;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x4000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
inline constexpr DWORD DSBCAPS_LOCDEFER = 0x40000;

// Status bits (GetStatus).
inline constexpr DWORD DSBSTATUS_PLAYING = 0x1;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
// Looping is 0x4 in a status but 0x1 in the Play flags, where 0x1 here means playing. The two sets
// must not be mixed.
inline constexpr DWORD DSBSTATUS_LOOPING = 0x4;
inline constexpr DWORD DSBSTATUS_LOCSOFTWARE = 0x10;

// Lock and Play flags.
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
// The whole buffer is locked, so the byte count passed to Lock doesn't matter.
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;
inline constexpr DWORD DSBPLAY_LOOPING = 0x1;
inline constexpr DWORD DSBPLAY_LOCHARDWARE = 0x2;
inline constexpr DWORD DSBPLAY_LOCSOFTWARE = 0x4;
inline constexpr DWORD DSBPLAY_TERMINATEBY_TIME = 0x8;
inline constexpr DWORD DSBPLAY_TERMINATEBY_DISTANCE = 0x10;
inline constexpr DWORD DSBPLAY_TERMINATEBY_PRIORITY = 0x20;

// Ranges.
inline constexpr LONG DSBVOLUME_MIN = -10000;
// Zero is the sound at its recorded level, and the scale can only attenuate. For example, -600 is
// -6 dB, about half the amplitude.
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_CENTER = 0;
inline constexpr LONG DSBPAN_RIGHT = 10000;
// Zero lies outside the 100 to 200000 range and asks for the rate in the buffer's format, so it
// has to be recognised before any range check.
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
// All ones is far above DSBSIZE_MAX, so it can't be mistaken for a real byte offset.
inline constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFF;

// 3D.
inline constexpr DWORD DS3D_IMMEDIATE = 0;
// A deferred setting waits for the listener's CommitDeferredSettings, which lets several changes
// take effect together.
inline constexpr DWORD DS3D_DEFERRED = 1;
inline constexpr DWORD DS3DMODE_NORMAL = 0;
inline constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
inline constexpr DWORD DS3DMODE_DISABLE = 2;
inline constexpr D3DVALUE DS3D_DEFAULTDISTANCEFACTOR = 1.0f;
inline constexpr D3DVALUE DS3D_DEFAULTROLLOFFFACTOR = 1.0f;
inline constexpr D3DVALUE DS3D_DEFAULTDOPPLERFACTOR = 1.0f;
inline constexpr D3DVALUE DS3D_MINROLLOFFFACTOR = 0.0f;
inline constexpr D3DVALUE DS3D_MAXROLLOFFFACTOR = 10.0f;
inline constexpr D3DVALUE DS3D_MINDOPPLERFACTOR = 0.0f;
inline constexpr D3DVALUE DS3D_MAXDOPPLERFACTOR = 10.0f;
inline constexpr D3DVALUE DS3D_DEFAULTMINDISTANCE = 1.0f;
inline constexpr D3DVALUE DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;
inline constexpr DWORD DS3D_MINCONEANGLE = 0;
inline constexpr DWORD DS3D_MAXCONEANGLE = 360;
// At 360 degrees every direction is inside the cone, so a source sounds the same whichever way it
// faces and the outside volume has no effect.
inline constexpr DWORD DS3D_DEFAULTCONEANGLE = 360;
inline constexpr LONG DS3D_DEFAULTCONEOUTSIDEVOLUME = 0;

// The size depends on the pointer: 16 bytes of DWORDs, the format pointer and a 16-byte GUID make
// 36 bytes with 4-byte pointers and 40 with 8-byte ones. That is why no size is asserted here,
// unlike the other structures that carry dwSize.
struct DSBUFFERDESC {
  DWORD dwSize;  // sizeof(DSBUFFERDESC); 36, the size on 32-bit Windows, is accepted too
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

struct DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20);

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;  // a byte offset in the buffer, or DSBPN_OFFSETSTOP
  HANDLE hEventNotify;
};

struct DS3DBUFFER {
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  DWORD dwInsideConeAngle;
  DWORD dwOutsideConeAngle;
  D3DVECTOR vConeOrientation;
  LONG lConeOutsideVolume;
  D3DVALUE flMinDistance;
  D3DVALUE flMaxDistance;
  DWORD dwMode;
};
// There are no pointers inside, so the layout is the same on 32-bit and 64-bit builds. The offsets
// are checked as well as the size because swapping two fields of equal size would leave the total
// at 64.
static_assert(sizeof(DS3DBUFFER) == 64);
static_assert(offsetof(DS3DBUFFER, dwInsideConeAngle) == 28);
static_assert(offsetof(DS3DBUFFER, lConeOutsideVolume) == 48);
static_assert(offsetof(DS3DBUFFER, dwMode) == 60);

struct DS3DLISTENER {
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  D3DVECTOR vOrientFront;
  D3DVECTOR vOrientTop;
  D3DVALUE flDistanceFactor;
  D3DVALUE flRolloffFactor;
  D3DVALUE flDopplerFactor;
};
// One DWORD and four 12-byte vectors put the factors at 52, and three floats bring the total to
// 64. DS3DBUFFER is also 64 bytes, so dwSize can't tell the two apart.
static_assert(sizeof(DS3DLISTENER) == 64);
static_assert(offsetof(DS3DLISTENER, vOrientFront) == 28);
static_assert(offsetof(DS3DLISTENER, flDistanceFactor) == 52);

class IDirectSoundBuffer : public IUnknown {
 public:
  virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
  // Play cursor: the next byte the mixer reads; write cursor: where writing is safe from.
  virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
  // The caller passes the room it has, since a WAVEFORMATEX may be followed by cbSize extra bytes
  // and so has no fixed length.
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD bytes, DWORD* written) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT GetPan(LONG* pan) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  // Hands out the region (two pieces at the wrap) in a private copy; Unlock makes it audible.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, DWORD* bytes1, LPVOID* ptr2,
                       DWORD* bytes2, DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  // The position is in bytes. Stop leaves the cursor where it is in DirectSound, so replaying from
  // the start takes a call with 0 before Play.
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;  // hundredths of a decibel, -10000..0
  virtual HRESULT SetPan(LONG pan) = 0;        // -10000 (left) .. 10000 (right)
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  // A stopped buffer reports not playing at once.
  virtual HRESULT Stop() = 0;
  // Takes back the pointers Lock gave, with the bytes actually written to each piece. In a
  // 1000-byte buffer, locking 300 bytes at offset 900 gives pieces of 100 and 200 bytes; without a
  // wrap the second piece is null and 0.
  virtual HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) = 0;
  virtual HRESULT Restore() = 0;
};
// Adds no methods, so a pointer to it converts to the base by itself; the other direction goes
// through QueryInterface with IID_IDirectSoundBuffer8.
class IDirectSoundBuffer8 : public IDirectSoundBuffer {};

class IDirectSound3DBuffer : public IUnknown {
 public:
  virtual HRESULT GetAllParameters(DS3DBUFFER* params) = 0;
  // As in DirectSound, dwSize must be filled in before the call. The apply argument is
  // DS3D_IMMEDIATE or DS3D_DEFERRED, here and in the other setters that take it.
  virtual HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) = 0;
  virtual HRESULT GetMode(DWORD* mode) = 0;
  virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
  virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
};

class IDirectSound3DListener : public IUnknown {
 public:
  virtual HRESULT GetAllParameters(DS3DLISTENER* params) = 0;
  virtual HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) = 0;
  virtual HRESULT SetDistanceFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
  // Front and top are directions that together fix the listener's left and right, so they must not
  // be parallel.
  virtual HRESULT SetOrientation(D3DVALUE frontX, D3DVALUE frontY, D3DVALUE frontZ, D3DVALUE topX,
                                 D3DVALUE topY, D3DVALUE topZ, DWORD apply) = 0;
  virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  // Applies every deferred listener and 3D buffer setting at once.
  virtual HRESULT CommitDeferredSettings() = 0;
};

class IDirectSoundNotify : public IUnknown {
 public:
  // Only while the buffer is stopped; the events are set from the mixer's thread.
  virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
};

class IDirectSound8 : public IUnknown {
 public:
  // The outer argument is for COM aggregation and is normally null. The result is the base
  // interface, from which the 3D and notification interfaces are queried.
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                    IUnknown* outer) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};

using LPDIRECTSOUND8 = IDirectSound8*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;
using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer*;
using LPDIRECTSOUND3DLISTENER = IDirectSound3DListener*;
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;

// Opens the default playback device (null or DSDEVID_DefaultPlayback). Without a device it
// fails with DSERR_NODRIVER and says why in one line on stderr.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** directSound, IUnknown* outer);
