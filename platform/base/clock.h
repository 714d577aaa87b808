// Time: sleeping, the monotonic counters and the calendar.
#pragma once
#include "platform/base/types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

void Sleep(DWORD milliseconds);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD timeGetTime();   // milliseconds since an arbitrary start; wraps
DWORD GetTickCount();  // same clock as timeGetTime
ULONGLONG GetTickCount64();
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
UINT timeBeginPeriod(UINT);
UINT timeEndPeriod(UINT);

namespace platform {
// Tests drive the monotonic clock by hand: while the manual clock is on, the performance
// counter, timeGetTime and GetTickCount read it instead of the system clock. Sleep still sleeps.
void UseManualClock(bool on);
void AdvanceManualClock(std::int64_t nanoseconds);
}  // namespace platform
