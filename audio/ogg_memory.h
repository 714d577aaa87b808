// Ogg Vorbis images in memory (voice clips) decoded to 16-bit PCM in one go, through
// vorbisfile with our own memory callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

// The memory callbacks' data source.
struct OggMemoryReader {
  const std::uint8_t* image;
  std::size_t size;
  std::size_t position;
};

// Decodes the whole image as 16-bit signed little-endian PCM into `out`, which has room for
// `capacity` bytes. False, with *outLength 0, when vorbisfile refuses the image (nothing is
// written) or when the clip does not fit (nothing is written past the room).
bool DecodeOggFromMemory(const void* image, std::size_t size, void* out, std::size_t capacity,
                         std::size_t* outLength);

std::size_t OggMemoryRead(void* buffer, std::size_t size, std::size_t count, void* reader);
// A position outside the image is refused (-1) and the position kept.
int OggMemorySeek(void* reader, std::int64_t offset, int origin);
int OggMemoryClose(void* reader);
long OggMemoryTell(void* reader);

// Whether vorbisfile takes the image's headers: a refused image and one whose decode did not
// fit its room both fail DecodeOggFromMemory, and only this tells them apart.
bool OggImageOpens(const void* image, std::size_t size);
