// The high-resolution timer: seconds between reads of the performance counter.
#pragma once
#include <cstdint>

#include "platform/base/types.h"

class PCTimer {
 public:
  PCTimer() = default;
  HRESULT Init();
  // Seconds since the previous read (or Init); 0 while paused or before Init.
  double GetElapsedSeconds();
  void Restart();

  int64_t frequency = 0;
  int64_t previousCounter = 0;
  int64_t currentCounter = 0;
  int64_t spare = 0;
  int64_t lastDelta = 0;
  float secondsPerCount = 0;
  double lastElapsed = 0;
  uint8_t paused = 0;
  uint8_t initialised = 0;
};
