/*
 * Converts a linear volume to clamped hundredths of a decibel; 0.5 gives -602.
 */
#include "audio/sound_volume.h"

#include <algorithm>
#include <cmath>

std::int32_t ConvertVolumeToMillibels(float x) {
  if (!(x > 0)) return -10000;
  const double v = std::trunc(2000.0 * std::log10(static_cast<double>(x)));
  return static_cast<std::int32_t>(std::clamp(v, -10000.0, 0.0));
}
