// DirectDraw's adapter identification and the DirectX version query, answered from the
// OpenGL stack that stands in for Direct3D 9.
#pragma once
#include "platform/base/types.h"

inline constexpr DWORD MAX_DDDEVICEID_STRING = 512;
struct DDDEVICEIDENTIFIER2 {
  char szDriver[MAX_DDDEVICEID_STRING];
  char szDescription[MAX_DDDEVICEID_STRING];
  LARGE_INTEGER liDriverVersion;
  DWORD dwVendorId;
  DWORD dwDeviceId;
  DWORD dwSubSysId;
  DWORD dwRevision;
  GUID guidDeviceIdentifier;
  DWORD dwWHQLLevel;
};
struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
inline constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_NODIRECTDRAWHW = HR(0x88760231);

class IDirectDraw7 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // The description is the driver's renderer text.
  virtual HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) = 0;
  virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, LPDWORD total, LPDWORD free) = 0;

 protected:
  virtual ~IDirectDraw7() = default;
};
using LPDIRECTDRAW7 = IDirectDraw7*;
inline constexpr IID IID_IDirectDraw7{
    0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

// Creating the object also publishes the adapter's keys under HKEY_LOCAL_MACHINE
// "System\CurrentControlSet\Control\Video\{...}\0000" ("HardwareInformation.AdapterString",
// "Device Description", "HardwareInformation.MemorySize"), as the Windows driver does.
HRESULT DirectDrawCreateEx(GUID* driver, LPVOID* out, REFIID iid, void* outer);

// The version query: the version word is major << 16 | minor, 0 when absent; the text is
// "9.0c" when an OpenGL 3.3 core device can be made. Fails (negative) when the graphics
// stack cannot be asked.
HRESULT GetDXVersion(DWORD* version, char* text, int textSize);

#include <functional>
namespace platform {
// Tests answer the version query themselves; nullptr restores the real one.
using DXVersionQuery = std::function<HRESULT(DWORD* version, char* text, int textSize)>;
void SetDXVersionQuery(DXVersionQuery query);
}  // namespace platform
