/*
 * Turns performance counter differences into seconds. Init must succeed before GetElapsedSeconds,
 * and reads and Restart share previousCounter as the starting point of the next interval.
 */
#include "core/pc_timer.h"

#include "platform/base/clock.h"
#include "platform/base/system.h"

namespace {
int64_t Now() {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}
}  // namespace

HRESULT PCTimer::Init() {
  LARGE_INTEGER f{};
  QueryPerformanceFrequency(&f);
  if (f.QuadPart == 0) {
    OutputDebugString("System does not support high resolution timers\n");
    return E_FAIL;
  }
  frequency = f.QuadPart;
  secondsPerCount = 1.0f / static_cast<float>(frequency);
  previousCounter = Now();
  initialised = 1;
  return S_OK;
}

double PCTimer::GetElapsedSeconds() {
  if (!initialised) {
    OutputDebugString("PCTimer class not initialised.\n");
    return 0;
  }
  currentCounter = Now();
  lastDelta = currentCounter - previousCounter;
  // Moves on even while paused, so paused time is not added to a later read.
  previousCounter = currentCounter;
  lastElapsed = static_cast<double>(secondsPerCount) * static_cast<double>(lastDelta);
  return paused ? 0 : lastElapsed;
}

void PCTimer::Restart() { previousCounter = Now(); }
