// RIFF WAV files: opened, read to the end in pieces and skips, rewound to the loop point (bytes
// 1-2 of the input) and read again.
//
// Input: bytes 0-2 as above (byte 0: bit 0 reads with a null buffer, skipping), then the file.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio/music_stream_player.h"
#include "audio/music_test_files.h"
#include "audio/wav_sound_source.h"

namespace {

// One scratch file per process, removed at exit.
struct ScratchFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("vl3-wav-fuzz-" + std::to_string(std::random_device()()) + ".wav"))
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

void ReadAll(WavSoundSource& source, std::vector<std::uint8_t>& buffer, bool skip) {
  for (int i = 0; i < 64; ++i) {
    DWORD got = 0;
    if (FAILED(source.Read(skip && i % 2 ? nullptr : buffer.data(),
                           static_cast<DWORD>(buffer.size()), &got)) ||
        got == 0)
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  if (!music_test::WriteFileBytes(FilePath(), music_test::Bytes(data + 3, data + size))) return 0;
  WavSoundSource source;
  const DWORD loopPoint = data[1] | data[2] << 8;
  if (FAILED(source.Open(FilePath().c_str(), nullptr, kSoundSourceRead, loopPoint))) return 0;
  const WAVEFORMATEX* format = source.GetFormat();
  if (!format || format->nBlockAlign == 0) __builtin_trap();
  BgmStreamPlayer::BlockSizeFor(format->nSamplesPerSec, format->nBlockAlign);
  std::vector<std::uint8_t> buffer(1000);
  ReadAll(source, buffer, data[0] & 1);
  source.Rewind(1);
  ReadAll(source, buffer, false);
  return 0;
}
