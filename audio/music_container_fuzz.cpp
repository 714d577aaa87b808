// Music container files: opened, read to the end, rewound to the loop point and read again,
// rewound to the start and read.
//
// Input: byte 0 picks the form. Bit 0 clear: the rest is the file as it stands. Bit 0 set: a
// well-formed container of a short generated tone (mono, stereo or 4 channels by bits 1-2) with
// the loop start from bytes 1-4, bit 3 making the header's stream length bytes 5-8, and the rest
// as patches on the file (music_test::ApplyPatches): the decoder then sees mostly good pages.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio/music_container.h"
#include "audio/music_test_files.h"
#include "core/byte_fields.h"

namespace {

// One scratch file per process, removed at exit.
struct ScratchFile {
  std::string path =
      (std::filesystem::temp_directory_path() /
       ("vl3-music-container-fuzz-" + std::to_string(std::random_device()()) + ".wbs"))
          .string();
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& FilePath() {
  static const ScratchFile file;
  return file.path;
}

const music_test::Bytes& Tone(int form) {
  static const music_test::Bytes tones[3] = {music_test::EncodeTone(1, 22050, 6000),
                                             music_test::EncodeTone(2, 22050, 5000),
                                             music_test::EncodeTone(4, 22050, 3000)};
  return tones[form % 3];
}

void ReadAll(WbsSoundSource& source, std::vector<std::uint8_t>& buffer) {
  for (int i = 0; i < 64; ++i) {
    DWORD got = 0;
    if (FAILED(source.Read(buffer.data(), static_cast<DWORD>(buffer.size()), &got)) || got == 0)
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t form = data[0];
  music_test::Bytes file;
  if (!(form & 1)) {
    file.assign(data + 1, data + size);
  } else {
    if (size < 9) return 0;
    const std::uint32_t loopStart = ReadLe32(data + 1);
    const long long length = form & 8 ? static_cast<long long>(ReadLe32(data + 5)) : -1;
    file = music_test::Container(Tone(form >> 1 & 3), loopStart, length);
    music_test::ApplyPatches(file, data + 9, size - 9);
  }
  if (!music_test::WriteFileBytes(FilePath(), file)) return 0;

  WbsSoundSource source;
  if (FAILED(source.Open(FilePath().c_str(), nullptr, kSoundSourceRead, 0))) return 0;
  std::vector<std::uint8_t> buffer(8192);
  ReadAll(source, buffer);
  source.Rewind(1);
  ReadAll(source, buffer);
  source.Rewind(0);
  ReadAll(source, buffer);
  return 0;
}
