// The music container: a 32-byte header in front of an Ogg Vorbis stream whose first 256
// bytes are scrambled, read through vorbisfile with the source's own data callbacks.
//
//   offset 0  "VMVS"                offset 8   u32 loop start, in samples (PCM frames)
//   offset 4  u32 stream length     offset 12  20 bytes, not read
//   offset 32 the stream
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/sound_source.h"

struct OggVorbis_File;

struct MusicContainerHeader {
  char magic[4];
  std::uint32_t streamLength;
  std::uint32_t loopStart;
  std::uint8_t notRead[20];
};
static_assert(sizeof(MusicContainerHeader) == 32);
static_assert(offsetof(MusicContainerHeader, streamLength) == 4);
static_assert(offsetof(MusicContainerHeader, loopStart) == 8);

inline constexpr char kMusicContainerMagic[4] = {'V', 'M', 'V', 'S'};
inline constexpr std::uint32_t kMusicScrambledBytes = 256;

// The plain value of the stream byte at `position` (0..255) stored as `stored`.
std::uint8_t DescrambleMusicStreamByte(std::uint32_t position, std::uint8_t stored);

class WbsSoundSource final : public SoundSource {
 public:
  WbsSoundSource();
  ~WbsSoundSource() override;
  WbsSoundSource(const WbsSoundSource&) = delete;
  WbsSoundSource& operator=(const WbsSoundSource&) = delete;

  // The format argument is not read; the header's loop start replaces the loop point given.
  HRESULT Open(const char* path, const WAVEFORMATEX* format, DWORD mode, DWORD loopPoint) override;
  HRESULT OpenFromMemory(const void* image, DWORD size, const WAVEFORMATEX* format,
                         DWORD mode) override;
  HRESULT Close() override;
  HRESULT Read(void* buffer, DWORD n, DWORD* count) override;
  HRESULT Write(DWORD n, const void* data, DWORD* count) override;
  std::uint64_t GetSize() override { return pcmSize_; }
  HRESULT Rewind(int toLoopPoint) override;
  const WAVEFORMATEX* GetFormat() override { return &format_.Format; }

  // Reads the header at `offset` of the open file and opens the decoder on the stream behind it.
  HRESULT ParseHeader(std::uint32_t offset);
  HRESULT SeekToSample(std::uint64_t sample);

  std::uint32_t LoopPoint() const { return loopPoint_; }
  std::uint64_t TotalSamples() const { return totalSamples_; }
  std::uint32_t StreamLength() const { return streamLength_; }

 private:
  friend std::size_t WbsStreamRead(void*, std::size_t, std::size_t, void*);
  friend int WbsStreamSeek(void*, std::int64_t, int);
  friend long WbsStreamTell(void*);

  std::uint32_t loopPoint_ = 0;
  std::uint64_t pcmSize_ = 0;
  std::unique_ptr<OggVorbis_File> decoder_;
  bool decoderOpen_ = false;
  WAVEFORMATEXTENSIBLE format_{};
  DWORD mode_ = 0;
  std::uint64_t totalSamples_ = 0;
  int kind_ = 0;  // 0 closed, 1 file
  HANDLE file_;
  std::uint32_t streamLength_ = 0;
  std::uint64_t streamOffset_ = 0;
  std::uint32_t position_ = 0;  // 0 = the first stream byte
};

// vorbisfile's data callbacks over a WbsSoundSource; positions are relative to the first stream
// byte, errors go to the C error number (EBADF, EINVAL).
std::size_t WbsStreamRead(void* buffer, std::size_t size, std::size_t count, void* source);
int WbsStreamSeek(void* source, std::int64_t offset, int origin);
int WbsStreamClose(void* source);
long WbsStreamTell(void* source);
