// RIFF WAV files behind the SoundSource interface, read by our own RIFF reader. Every size is
// checked against the file and the chunk around it before use: chunks lie inside the file and
// inside their parent (the RIFF size is cut to the file), odd sizes are padded, "fmt " holds at
// least 16 bytes and its extra bytes, and the "data" chunk is cut to the file and to whole sample
// frames.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/sound_source.h"

class WavSoundSource final : public SoundSource {
 public:
  WavSoundSource();
  ~WavSoundSource() override;
  WavSoundSource(const WavSoundSource&) = delete;
  WavSoundSource& operator=(const WavSoundSource&) = delete;

  // Mode 1 reads; the loop point is in bytes from the data start. Refused with E_FAIL: a file
  // that is missing or not RIFF "WAVE", and a "fmt " chunk other than 8- or 16-bit samples with
  // block align = channels × bits / 8, 1-2 channels (any number from 1 when the tag is
  // extensible), or no "data" chunk.
  HRESULT Open(const char* path, const WAVEFORMATEX* format, DWORD mode, DWORD loopPoint) override;
  HRESULT OpenFromMemory(const void* image, DWORD size, const WAVEFORMATEX* format,
                         DWORD mode) override;
  HRESULT Close() override;
  // Copies min(n, data bytes left); a null buffer only skips.
  HRESULT Read(void* buffer, DWORD n, DWORD* count) override;
  HRESULT Write(DWORD n, const void* data, DWORD* count) override;
  std::uint64_t GetSize() override { return dataSize_; }
  HRESULT Rewind(int toLoopPoint) override;
  const WAVEFORMATEX* GetFormat() override;

 private:
  HANDLE file_;
  DWORD loopPoint_ = 0;
  DWORD mode_ = 0;
  std::vector<std::uint8_t> format_;  // at least a WAVEFORMATEXTENSIBLE, zero-padded
  std::uint64_t dataOffset_ = 0;
  std::uint32_t dataSize_ = 0;
  std::uint32_t dataLeft_ = 0;
};
