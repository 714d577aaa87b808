// Volume conversions shared by the sound front end and the music player.
#pragma once
#include <cstdint>

// A linear volume 0..1 in hundredths of a decibel: 2000 × log10 (x) truncated toward zero and
// clamped to -10000..0; 0 or less (or not a number) is -10000.
std::int32_t ConvertVolumeToMillibels(float x);
