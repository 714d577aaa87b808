/*
 * Answers Windows-style time calls from the C++ steady clock and the system's calendar clock. The
 * monotonic counters all read NowNanos and differ only in unit, so one switch moves them together
 * onto the manual count. The calendar functions and Sleep bypass that switch and keep following
 * real time.
 */
#include "platform/base/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include <atomic>

namespace {
const auto g_start = std::chrono::steady_clock::now();
std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manualNanos{0};

// Nanoseconds since the program started, from the system or the manual clock.
std::int64_t NowNanos() {
  if (g_manual.load()) return g_manualNanos.load();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              g_start)
      .count();
}

void FromTm(const std::tm& tm, long ms, SYSTEMTIME* out) {
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ms);
}

void Now(bool local, SYSTEMTIME* out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  time_t t = ts.tv_sec;
  if (local)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  // Integer division drops the remainder, so 999999999 ns becomes 999 ms and never 1000.
  FromTm(tm, ts.tv_nsec / 1000000, out);
}
}  // namespace

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = NowNanos() + 1;  // never 0, which some callers take as "unset"
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(NowNanos() / 1000000); }
// The cast keeps the low 32 bits, so the value wraps after 4294967296 ms, about 49.7 days;
// unsigned subtraction across one wrap still gives the right gap.
DWORD timeGetTime() { return static_cast<DWORD>(GetTickCount64()); }
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
void GetLocalTime(SYSTEMTIME* t) { Now(true, t); }
void GetSystemTime(SYSTEMTIME* t) { Now(false, t); }
UINT timeBeginPeriod(UINT) { return 0; }
UINT timeEndPeriod(UINT) { return 0; }

namespace platform {
void UseManualClock(bool on) {
  // Seeded before the flag is set, so the counters carry on from their present reading; a repeated
  // switch on keeps the count. Advances made while the manual clock is off are overwritten here.
  if (on && !g_manual.load()) g_manualNanos = NowNanos();
  g_manual = on;
}
void AdvanceManualClock(std::int64_t nanoseconds) { g_manualNanos += nanoseconds; }
}  // namespace platform
