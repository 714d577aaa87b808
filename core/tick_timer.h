// The high-resolution timer and the 60 Hz tick counter of the frame limiter and the battle loop.
#pragma once
#include <cstdint>

#include "platform/base/types.h"

class PCTimer {
 public:
  PCTimer() = default;
  HRESULT Init();
  // Seconds since the previous call (or Init/Restart); 0 while paused or uninitialised.
  double GetElapsedSeconds();
  void Restart();

  std::int64_t frequency = 0;
  std::int64_t previousCounter = 0;
  std::int64_t currentCounter = 0;
  std::int64_t spare = 0;
  std::int64_t lastDelta = 0;
  float secondsPerCount = 0.0f;
  double lastElapsed = 0.0;
  std::uint8_t paused = 0;
  std::uint8_t initialised = 0;
};

class TickTimer : public PCTimer {
 public:
  TickTimer() = default;
  // Turns the elapsed time plus the carry into whole 1/60 s ticks. Without allowSeveral at
  // most one tick counts and the extra whole ticks are dropped.
  void Update(bool allowSeveral);
  // Un-pausing restarts the reference time, so a paused interval never becomes ticks.
  void SetPaused(std::int32_t flag);

  double carry = 0.0;
  std::int32_t ticks = 0;
  std::int32_t tickPaused = 0;
};
