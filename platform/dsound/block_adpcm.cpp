/*
 * Turns blocks of 4-bit codes into interleaved 16-bit samples. The sub-block of each channel
 * starts from the predictor and step index in its own header, so nothing carries over from one
 * call to the next and blocks can be decoded in any order. The caller provides 36 readable bytes
 * and room for 64 samples per channel.
 */
#include "platform/dsound/block_adpcm.h"

#include <algorithm>

namespace platform::dsound {
namespace {

// The IMA ADPCM step sizes and index changes.
constexpr std::int16_t kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

void DecodeAdpcmBlock(const std::uint8_t* block, unsigned channels, std::int16_t* out) {
  for (unsigned c = 0; c < channels; ++c) {
    const std::uint8_t* sub = block + c * kAdpcmBlockBytes;
    int predictor = static_cast<std::int16_t>(sub[0] | (sub[1] << 8));
    int index = std::min<int>(sub[2], 88);
    for (unsigned i = 0; i < kAdpcmBlockSamples; ++i) {
      // Even samples take the low nibble, odd ones the high: sample 3 reads byte 5 shifted down by
      // 4.
      const unsigned code = (sub[4 + i / 2] >> ((i & 1) * 4)) & 0xF;
      const int step = kSteps[index];
      // Each shifted part is truncated on its own: step 7 with code 4 gives 0 + 7 = 7.
      int diff = step >> 3;
      if (code & 1) diff += step >> 2;
      if (code & 2) diff += step >> 1;
      if (code & 4) diff += step;
      predictor = std::clamp(code & 8 ? predictor - diff : predictor + diff, -32768, 32767);
      index = std::clamp(index + kIndexChange[code & 7], 0, 88);
      out[i * channels + c] = static_cast<std::int16_t>(predictor);
    }
  }
}

}  // namespace platform::dsound
