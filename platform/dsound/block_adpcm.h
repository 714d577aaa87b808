// The 4-bit block-coded sample format (tag WAVE_FORMAT_BLOCK_ADPCM).
//
// A block is 36 × c bytes for c channels: one 36-byte sub-block per channel, in channel order.
// A sub-block is
//   bytes 0-1  i16 (little-endian) starting value of the predictor
//   byte  2    starting step index, 0..88 (larger values count as 88)
//   byte  3    not used
//   bytes 4-35 64 four-bit codes, two per byte, the low nibble first
// Each code advances the predictor by the IMA ADPCM rule and gives one sample, so a block holds
// 64 samples per channel; blocks are independent of each other.
#pragma once
#include <cstdint>

namespace platform::dsound {

inline constexpr unsigned kAdpcmBlockBytes = 36;  // per channel
inline constexpr unsigned kAdpcmBlockSamples = 64;

// Decodes one block of `channels` sub-blocks into 64 interleaved frames.
void DecodeAdpcmBlock(const std::uint8_t* block, unsigned channels, std::int16_t* out);

}  // namespace platform::dsound
