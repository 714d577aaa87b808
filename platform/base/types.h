// Basic Win32 types and result codes, with the values the game stores and compares.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using WCHAR = char16_t;  // UTF-16 code unit; wchar_t is 32-bit here
using FLOAT = float;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HANDLE = void*;
using HINSTANCE = void*;
using HMODULE = void*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using HMENU = void*;
using HDC = void*;
using HBITMAP = void*;
using HGDIOBJ = void*;
using ATOM = WORD;
// Left incomplete on purpose of type checking: HWND is a distinct pointer type, so a plain void*
// handle does not convert to it implicitly, while an HWND still converts to HANDLE.
struct HWND__;
using HWND = HWND__*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// All bits set, so it differs from null: a test for one does not catch the other.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// The halves overlay QuadPart with the low one first, matching a little-endian host: 0x100000002
// reads as HighPart 1, LowPart 2. HighPart is signed and carries the sign of the whole.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
// As above, but with both halves unsigned.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

struct POINT {
  LONG x, y;
};
struct SIZE {
  LONG cx, cy;
};
struct RECT {
  LONG left, top, right, bottom;
};
using LPRECT = RECT*;

// The fields add up to 16 bytes (4 + 2 + 2 + 8) with no padding, so it matches the binary layout
// of a Win32 GUID.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;
inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Takes a pointer-sized value so that a WPARAM or LPARAM passes without a cast. The result is
// unsigned: a packed coordinate of -1 comes back as 65535 until it is cast to SHORT.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Bits 16 to 31, not the top of a 64-bit value; whatever lies above is dropped.
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(std::uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(std::uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// Widened before the shift, as a WORD would otherwise be promoted to a signed int.
// MAKELONG(0x1234, 0x5678) is 0x56781234.
constexpr DWORD MAKELONG(WORD lo, WORD hi) {
  return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
}
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
// MAKELONG is unsigned, so on a 64-bit build the upper half is zero and the result stays positive
// even when hi has its top bit set.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }

// HRESULT
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// The severity is the sign bit, so every negative code is a failure.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Severity goes in bit 31, the facility from bit 16, the code below: MAKE_HRESULT(1, 7, 5) is
// 0x80070005, the same as E_ACCESSDENIED.
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
  return static_cast<HRESULT>((static_cast<std::uint32_t>(sev) << 31) |
                              (static_cast<std::uint32_t>(fac) << 16) |
                              static_cast<std::uint32_t>(code));
}
// Lets the codes be written in their usual hex form, which is too large for a signed 32-bit value
// without a cast.
constexpr HRESULT HR(std::uint32_t v) { return static_cast<HRESULT>(v); }
// 0 stays S_OK and a value that is already a failing HRESULT passes unchanged. Other codes keep
// their low 16 bits under 0x8007: ERROR_FILE_NOT_FOUND (2) becomes 0x80070002, equal to
// HRESULT_FILE_NOT_FOUND.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
  return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e) : HR((e & 0xFFFF) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
// Not negative, so SUCCEEDED accepts it; only a comparison with S_OK tells the two apart.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = HR(0x80004005);
inline constexpr HRESULT E_NOTIMPL = HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HR(0x80004002);
inline constexpr HRESULT E_POINTER = HR(0x80004003);
inline constexpr HRESULT E_ABORT = HR(0x80004004);
inline constexpr HRESULT E_UNEXPECTED = HR(0x8000FFFF);
// Its low part is 14, so it does not equal HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), which ends
// in 8.
inline constexpr HRESULT E_OUTOFMEMORY = HR(0x8007000E);
// 0x57 is 87, so this equals HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER).
inline constexpr HRESULT E_INVALIDARG = HR(0x80070057);
inline constexpr HRESULT E_ACCESSDENIED = HR(0x80070005);
inline constexpr HRESULT E_HANDLE = HR(0x80070006);
inline constexpr HRESULT HRESULT_FILE_NOT_FOUND = HR(0x80070002);  // media-not-found path
inline constexpr HRESULT CO_E_NOTINITIALIZED = HR(0x800401F0);

// Application error codes of the sample framework.
inline constexpr HRESULT D3DAPPERR_NODIRECT3D = HR(0x82000001);
// The top bit is set throughout this group, so FAILED holds for each of them.
inline constexpr HRESULT D3DAPPERR_NOWINDOW = HR(0x82000002);
inline constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = HR(0x82000003);
inline constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = HR(0x82000004);
inline constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = HR(0x82000005);
inline constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = HR(0x82000006);
inline constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = HR(0x82000007);
inline constexpr HRESULT D3DAPPERR_NODESKTOPHAL = HR(0x82000008);
inline constexpr HRESULT D3DAPPERR_NOHALTHISMODE = HR(0x82000009);
inline constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = HR(0x8200000A);
inline constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = HR(0x8200000B);
inline constexpr HRESULT D3DAPPERR_RESETFAILED = HR(0x8200000C);
inline constexpr HRESULT D3DAPPERR_NULLREFDEVICE = HR(0x8200000D);

// Win32 error codes (GetLastError).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
// Reported for an overlapped operation that has started and not yet finished, so callers must not
// treat it as a real failure.
inline constexpr DWORD ERROR_IO_PENDING = 997;
// From here the list is no longer in numeric order; look for an existing value before adding one.
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;

// The value belongs to the calling thread; read it right after the failing call, before another
// call can replace it.
DWORD GetLastError();
void SetLastError(DWORD error);
