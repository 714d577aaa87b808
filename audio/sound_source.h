// A sound source turns a sound file into raw PCM for a DirectSound buffer. The music stream
// player reads its tracks through this interface: the music container (music_container.h) and
// RIFF WAV files (wav_sound_source.h).
#pragma once
#include <cstdint>

#include "platform/base/types.h"
#include "platform/dsound/wave_format.h"

// Open modes.
inline constexpr DWORD kSoundSourceRead = 1;

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // Mode 1 reads; the loop point is where Rewind (1) goes.
  virtual HRESULT Open(const char* path, const WAVEFORMATEX* format, DWORD mode,
                       DWORD loopPoint) = 0;
  virtual HRESULT OpenFromMemory(const void* image, DWORD size, const WAVEFORMATEX* format,
                                 DWORD mode) = 0;
  virtual HRESULT Close() = 0;
  // PCM bytes; fewer than n only at the end of the data.
  virtual HRESULT Read(void* buffer, DWORD n, DWORD* count) = 0;
  virtual HRESULT Write(DWORD n, const void* data, DWORD* count) = 0;
  // PCM data size in bytes.
  virtual std::uint64_t GetSize() = 0;
  // 0: the data start, 1: the loop point.
  virtual HRESULT Rewind(int toLoopPoint) = 0;
  virtual const WAVEFORMATEX* GetFormat() = 0;
};
