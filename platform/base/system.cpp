/*
 * Stands in for a handful of Win32 process services on top of Linux calls. The error code is kept
 * per thread, so a failure in one thread does not disturb what another reads. The calls that
 * succeed here leave that code as it was, so it means something only after a failure.
 */
#include "platform/base/system.h"

#include <sys/random.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <cstring>

#include "platform/base/debug_output.h"

#include <atomic>

namespace {
thread_local DWORD t_lastError = 0;
std::atomic<std::uint64_t> g_fixedPhysicalMemory{0};
}  // namespace

void platform::SetTotalPhysicalMemoryForTests(std::uint64_t bytes) {
  g_fixedPhysicalMemory = bytes;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// The handle is a mere non-zero marker: CryptGenRandom refuses 0 and otherwise ignores its value.
BOOL CryptAcquireContextA(HCRYPTPROV* prov, LPCSTR, LPCSTR, DWORD, DWORD) {
  if (!prov) return FALSE;
  *prov = 1;
  return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* buffer) {
  if (!prov || (!buffer && length)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from what is already filled.
  while (done < length) {
    ssize_t n = getrandom(buffer + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV, DWORD) { return TRUE; }

void OutputDebugStringA(LPCSTR text) {
  if (text) platform::WriteDebugOutput(text);
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (!status) return;
  std::memset(status, 0, sizeof(*status));
  status->dwLength = sizeof(*status);
  struct sysinfo si {};
  if (sysinfo(&si) == 0) {
    // sysinfo counts in blocks of mem_unit bytes; a unit of 0 is taken as plain bytes.
    const std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    status->dwTotalPhys = static_cast<std::uintptr_t>(si.totalram * unit);
    status->dwAvailPhys = static_cast<std::uintptr_t>(si.freeram * unit);
    status->dwTotalPageFile = static_cast<std::uintptr_t>(si.totalswap * unit);
    status->dwAvailPageFile = static_cast<std::uintptr_t>(si.freeswap * unit);
    // A ratio needs no unit: 2 blocks free of 8 gives 100 - 25 = 75 percent in use.
    if (si.totalram)
      status->dwMemoryLoad = static_cast<DWORD>(100 - (si.freeram * 100) / si.totalram);
  }
  // Comes last so that the fixed total wins even when sysinfo fails; the load and the available
  // memory are not recomputed from it.
  if (std::uint64_t fixed = g_fixedPhysicalMemory.load())
    status->dwTotalPhys = static_cast<std::uintptr_t>(fixed);
}

HRESULT CoInitialize(LPVOID) { return S_OK; }
void CoUninitialize() {}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product of two 32-bit factors fits in 64 bits, so only the final quotient needs a range
  // check.
  long long product = static_cast<long long>(number) * numerator;
  // Rounds half away from zero, as the Win32 call does.
  long long half = (denominator < 0 ? -denominator : denominator) / 2;
  long long result = ((product < 0) != (denominator < 0)) ? (product - half) / denominator
                                                          : (product + half) / denominator;
  // -1 reports overflow as well as a zero denominator, but can also be a genuine quotient.
  if (result > 0x7FFFFFFF || result < -0x7FFFFFFFLL - 1) return -1;
  return static_cast<int>(result);
}
