// Voice clips decoded from memory into a room of a given size.
//
// Input: bytes 0-1 the room in units of 64 bytes; byte 2 picks the form. Bit 0 clear: the rest
// is the image as it stands. Bit 0 set: a short generated clip with the rest as patches on it
// (music_test::ApplyPatches). The room is allocated to its exact size, so a write past it is
// caught.
#include <cstdint>
#include <memory>

#include "audio/music_test_files.h"
#include "audio/ogg_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const music_test::Bytes clip = music_test::EncodeTone(1, 22050, 8000);
  const std::size_t room = static_cast<std::size_t>(data[0] | data[1] << 8) % 1024 * 64;
  music_test::Bytes image;
  if (data[2] & 1) {
    image = clip;
    music_test::ApplyPatches(image, data + 3, size - 3);
  } else {
    image.assign(data + 3, data + size);
  }
  auto out = std::make_unique<std::uint8_t[]>(room);
  std::size_t length = 0;
  if (DecodeOggFromMemory(image.data(), image.size(), out.get(), room, &length) && length > room)
    __builtin_trap();
  return 0;
}
