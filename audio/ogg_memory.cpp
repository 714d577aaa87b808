/*
 * Runs vorbisfile over a compressed image held in memory. Both the decode and the open check put a
 * reader on the stack and pass it with the four callbacks: read, seek and tell serve the open and
 * the decode, and ov_clear ends the session through the close callback. The image is borrowed, so
 * its bytes must stay valid until the call returns.
 */
#include "audio/ogg_memory.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr std::size_t kPieceBytes = 4096;
}  // namespace

bool DecodeOggFromMemory(const void* image, std::size_t size, void* out, std::size_t capacity,
                         std::size_t* outLength) {
  if (outLength) *outLength = 0;
  // A null image counts as zero bytes, so the reads find nothing and the open fails.
  OggMemoryReader reader{static_cast<const std::uint8_t*>(image), image ? size : 0, 0};
  OggVorbis_File vf;
  const ov_callbacks callbacks{OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
  if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) < 0) return false;
  auto* dst = static_cast<char*>(out);
  char last[kPieceBytes];  // the piece that may not fit the room left
  std::size_t total = 0;
  bool fits = true;
  int link = 0;
  for (;;) {
    // With 4096 bytes or more left, ov_read writes straight into the output. Nearer the end it
    // writes to `last`, whose size is checked before the copy.
    const bool inPlace = dst && capacity - total >= kPieceBytes;
    char* piece = inPlace ? dst + total : last;
    const long got = ov_read(&vf, piece, static_cast<int>(kPieceBytes), 0, 2, 1, &link);
    if (got <= 0) break;
    const std::size_t n = static_cast<std::size_t>(got);
    if (!inPlace) {
      // A piece that fills the room exactly still fits; a null `out` fails at the first PCM.
      if (!dst || n > capacity - total) {
        fits = false;
        break;
      }
      std::memcpy(dst + total, last, n);
    }
    total += n;
  }
  // Comes before the check of `fits`, so a clip that is too long releases its decoder as well.
  ov_clear(&vf);
  if (!fits) return false;
  if (outLength) *outLength = total;
  return true;
}

std::size_t OggMemoryRead(void* buffer, std::size_t size, std::size_t count, void* reader) {
  auto* r = static_cast<OggMemoryReader*>(reader);
  if (r->position >= r->size || size == 0) return 0;
  const std::size_t left = r->size - r->position;
  // Whole items only, and dividing keeps size * count from overflowing: with 10 bytes left, 5
  // items of 4 become 2.
  const std::size_t n = count > left / size ? left / size : count;
  std::memcpy(buffer, r->image + r->position, n * size);
  r->position += n * size;
  return n;
}

int OggMemorySeek(void* reader, std::int64_t offset, int origin) {
  auto* r = static_cast<OggMemoryReader*>(reader);
  const std::int64_t size = static_cast<std::int64_t>(r->size);
  const std::int64_t base = origin == SEEK_SET   ? 0
                            : origin == SEEK_CUR ? static_cast<std::int64_t>(r->position)
                            : origin == SEEK_END ? size
                                                 : -1;
  // Compared by subtraction so that base + offset cannot overflow. The end itself is allowed, and
  // an unknown origin fails through base -1.
  if (base < 0 || offset < -base || offset > size - base) return -1;
  r->position = static_cast<std::size_t>(base + offset);
  return 0;
}

int OggMemoryClose(void* reader) {
  static_cast<OggMemoryReader*>(reader)->position = 0;
  return 1;
}

long OggMemoryTell(void* reader) {
  return static_cast<long>(static_cast<OggMemoryReader*>(reader)->position);
}

bool OggImageOpens(const void* image, std::size_t size) {
  OggMemoryReader reader{static_cast<const std::uint8_t*>(image), image ? size : 0, 0};
  OggVorbis_File vf;
  const ov_callbacks callbacks{OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
  if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) < 0) return false;
  ov_clear(&vf);
  return true;
}
