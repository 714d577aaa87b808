// The registry, kept in one text file: $XDG_CONFIG_HOME/VEMO/registry.ini.
// Key and value names compare without regard to letter case, as on Windows. Writes hold a
// lock on registry.ini.lock beside it across their read and rewrite, so programs writing at
// once lose nothing; a rewrite keeps every line it does not understand. A store in a folder
// others may write, or not this user's own, is neither read nor written.
#pragma once
#include <string>

#include "platform/base/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
#define RegOpenKeyEx RegOpenKeyExA
LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options,
                        REGSAM access, void* security, PHKEY result, LPDWORD disposition);
#define RegCreateKeyEx RegCreateKeyExA
// data null asks for the size; a short buffer answers ERROR_MORE_DATA with the size needed.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
#define RegQueryValueEx RegQueryValueExA
// Needs KEY_SET_VALUE on the key.
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
#define RegSetValueEx RegSetValueExA
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
#define RegDeleteValue RegDeleteValueA
LSTATUS RegDeleteKeyA(HKEY parent, LPCSTR subKey);
#define RegDeleteKey RegDeleteKeyA
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                      LPSTR cls, LPDWORD clsSize, void* lastWrite);
#define RegEnumKeyEx RegEnumKeyExA
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize);
#define RegEnumValue RegEnumValueA
LSTATUS RegCloseKey(HKEY key);

// Profile (INI) files; a null value deletes the entry, a null key the section.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file);
#define GetPrivateProfileInt GetPrivateProfileIntA
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out,
                               DWORD size, LPCSTR file);
#define GetPrivateProfileString GetPrivateProfileStringA
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
#define WritePrivateProfileString WritePrivateProfileStringA

namespace platform {
// Where the registry file is (follows XDG_CONFIG_HOME at each call); empty without a safe
// configuration folder (ConfigFolder).
std::string RegistryFilePath();
}  // namespace platform
