// The sound bank header image (.pchd) as the driver reads it, through bounds-checked readers:
// bank images come from files and are outside input.
//
//   offset 0  u8  flags (bit 0: positioned bank)      offset 2  u16 number of sounds
//   offset 1  u8  bank priority                       offset 4  u32 not read
//   offset 8  u32 × count: offset of each sound entry from the image start, 0 = none
// Sound entry: bytes 0-1 not read, byte 2 sound priority, byte 3 layer count, then the layer
// records (52 bytes each). The body image (.pcbd) is raw sample data the layers address.
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundBankHeader {
  std::uint8_t flags;
  std::uint8_t priority;
  std::uint16_t soundCount;
  std::uint32_t notRead;
};
static_assert(sizeof(SoundBankHeader) == 8);
static_assert(offsetof(SoundBankHeader, soundCount) == 2);

struct SoundLayerRecord {
  std::uint32_t formatWord;  // bit 0 block-coded, bits 1-3 channels, 4-30 rate, 31 16-bit
  std::uint32_t notRead4;
  std::int16_t volume;  // hundredths of a decibel, added to the voice volume
  std::int16_t notRead10;
  std::uint32_t dataOffset;  // in the body image
  std::uint32_t dataLength;
  std::uint32_t loopStart;   // bytes from the data start, 0 = no loop point
  std::uint32_t loopLength;  // 0 = play once
  std::uint8_t notRead28[24];
};
static_assert(sizeof(SoundLayerRecord) == 52);
static_assert(offsetof(SoundLayerRecord, volume) == 8);
static_assert(offsetof(SoundLayerRecord, dataOffset) == 12);
static_assert(offsetof(SoundLayerRecord, loopLength) == 24);

inline constexpr std::uint32_t kSoundEntryHeaderBytes = 4;
inline constexpr std::uint32_t kSoundLayerBytes = 52;

// The fixed part of a header image of `size` bytes; false when it is shorter.
bool ReadSoundBankHeader(const std::uint8_t* image, std::uint32_t size, SoundBankHeader* out);

// Offset of sound `id`'s entry, 0 when the id has none or its table slot or its entry header
// lie outside the image.
std::uint32_t FindSoundEntry(const std::uint8_t* image, std::uint32_t size, std::uint32_t id);
// Whether `layers` layer records behind the entry at `entry` lie inside the image.
bool SoundLayersFit(std::uint32_t size, std::uint32_t entry, std::uint32_t layers);

SoundLayerRecord ReadSoundLayer(const std::uint8_t* record);

// Whether a layer's data, and its loop region when it has a loop point, lie inside a body
// image of `bodySize` bytes.
bool SoundLayerFits(const SoundLayerRecord& layer, std::uint32_t bodySize);
