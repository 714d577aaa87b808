/*
 * Reads the high-resolution counter for the seconds since the previous read and cuts them into
 * 1/60 s ticks with a carry; until Init succeeds, elapsed time reads 0.
 */
#include "core/tick_timer.h"

#include "platform/base/win32.h"

namespace {
std::int64_t Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}
}  // namespace

HRESULT PCTimer::Init() {
  LARGE_INTEGER f;
  if (!QueryPerformanceFrequency(&f) || f.QuadPart == 0) {
    OutputDebugString("System does not support high resolution timers\n");
    return E_FAIL;
  }
  frequency = f.QuadPart;
  secondsPerCount = static_cast<float>(1.0 / static_cast<double>(frequency));
  previousCounter = Now();
  initialised = 1;
  return S_OK;
}

double PCTimer::GetElapsedSeconds() {
  if (!initialised) {
    OutputDebugString("PCTimer class not initialised.\n");
    return 0.0;
  }
  currentCounter = Now();
  lastDelta = currentCounter - previousCounter;
  previousCounter = currentCounter;
  lastElapsed = static_cast<double>(secondsPerCount) * static_cast<double>(lastDelta);
  return paused ? 0.0 : lastElapsed;
}

void PCTimer::Restart() { previousCounter = Now(); }

void TickTimer::Update(bool allowSeveral) {
  double e = GetElapsedSeconds() + carry;
  ticks = static_cast<std::int32_t>(e * 60.0);
  // The carry is worked out before the cap and the pause test, so ticks they discard never return:
  // 0.04 s makes 2 ticks and carries about 0.0067 s, even if only 1 tick is kept.
  carry = e - ticks * (1.0 / 60.0);
  if (!allowSeveral && ticks > 1) ticks = 1;
  if (tickPaused) ticks = 0;
}

void TickTimer::SetPaused(std::int32_t flag) {
  tickPaused = flag;
  if (!flag) Restart();
}
