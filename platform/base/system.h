// Process-level services: entropy, debug output, memory status, modules.
#pragma once
#include "platform/base/types.h"

using HCRYPTPROV = std::uintptr_t;
inline constexpr DWORD PROV_RSA_FULL = 1;
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;
BOOL CryptAcquireContextA(HCRYPTPROV* prov, LPCSTR container, LPCSTR provider, DWORD provType,
                          DWORD flags);
#define CryptAcquireContext CryptAcquireContextA
// Fills the buffer from the system's random source; FALSE when it cannot be read.
BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* buffer);
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);

// Debug text goes to the debug channel (platform/base/debug_output.h): silent unless
// VL3_DEBUG_LOG=1, then on standard error, Shift-JIS converted to UTF-8.
void OutputDebugStringA(LPCSTR text);
#define OutputDebugString OutputDebugStringA

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  std::uintptr_t dwTotalPhys;
  std::uintptr_t dwAvailPhys;
  std::uintptr_t dwTotalPageFile;
  std::uintptr_t dwAvailPageFile;
  std::uintptr_t dwTotalVirtual;
  std::uintptr_t dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);
namespace platform {
// Tests fix the physical memory GlobalMemoryStatus reports; 0 reads the system again.
void SetTotalPhysicalMemoryForTests(std::uint64_t bytes);
}  // namespace platform

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

int MulDiv(int number, int numerator, int denominator);
