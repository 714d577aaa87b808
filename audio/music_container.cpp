/*
 * Turns a scrambled Ogg Vorbis track in a container file into 16-bit PCM. Open reads the header
 * and gives the decoder a set of callbacks; from then on Read and SeekToSample drive vorbisfile,
 * which fetches its bytes through WbsStreamRead and WbsStreamSeek. Those map stream positions to
 * file positions and undo the scrambling on the way. position_ and the file pointer must move
 * together, because a byte's key depends on its position. Reading and seeking need a successful
 * Open in read mode first, and Close ends that state.
 */
#include "audio/music_container.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "core/byte_fields.h"
#include "platform/files/files.h"

namespace {

const ov_callbacks kStreamCallbacks{WbsStreamRead, WbsStreamSeek, WbsStreamClose, WbsStreamTell};

}  // namespace

// The rule: the first 256 stream bytes are stored as (plain + key) mod 256, the key of the byte
// at position p being (p × 157 + 59) mod 256. The step is odd, so the 256 keys are all different
// and no plain run (the "OggS" capture pattern, zero padding) survives in the stored bytes.
std::uint8_t DescrambleMusicStreamByte(std::uint32_t position, std::uint8_t stored) {
  // At position 1 the key is 157 + 59 = 216: a plain 103 is stored as 319 - 256 = 63, and 63 - 216
  // wraps back to 103.
  const std::uint8_t key = static_cast<std::uint8_t>(position * 157u + 59u);
  return static_cast<std::uint8_t>(stored - key);
}

// The header only forward-declares the decoder struct, so it is created and destroyed here, where
// vorbisfile.h completes the type.
WbsSoundSource::WbsSoundSource()
    : decoder_(std::make_unique<OggVorbis_File>()), file_(INVALID_HANDLE_VALUE) {}

WbsSoundSource::~WbsSoundSource() { Close(); }

HRESULT WbsSoundSource::Open(const char* path, const WAVEFORMATEX*, DWORD mode, DWORD loopPoint) {
  Close();
  mode_ = mode;
  // Another mode succeeds without opening a file; kind_ stays 0, so Read and SeekToSample then
  // refuse.
  if (mode != kSoundSourceRead) return S_OK;
  loopPoint_ = loopPoint;
  if (!path) return E_INVALIDARG;
  file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return E_FAIL;
  kind_ = 1;
  const HRESULT hr = ParseHeader(0);
  if (FAILED(hr)) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    kind_ = 0;
    return hr;
  }
  pcmSize_ =
      std::uint64_t{format_.Format.nChannels} * (format_.Format.wBitsPerSample / 8) * totalSamples_;
  return S_OK;
}

HRESULT WbsSoundSource::ParseHeader(std::uint32_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  std::uint8_t header[sizeof(MusicContainerHeader)];
  DWORD got = 0;
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
      !ReadFile(file_, header, sizeof header, &got, nullptr) || got != sizeof header)
    return E_FAIL;
  if (!std::equal(header, header + 4, kMusicContainerMagic)) return E_FAIL;

  // A stream length past the end of the file is cut to the file.
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file_, &fileSize)) return E_FAIL;
  streamOffset_ = std::uint64_t{offset} + sizeof header;
  const std::uint64_t available = static_cast<std::uint64_t>(fileSize.QuadPart) - streamOffset_;
  streamLength_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      ReadLe32(header + offsetof(MusicContainerHeader, streamLength)), available));
  // The stream fields must be set before the decoder opens, as it reads through the callbacks at
  // once. The header read has left the file pointer on the first stream byte, which matches
  // position 0.
  position_ = 0;

  if (ov_open_callbacks(this, decoder_.get(), nullptr, 0, kStreamCallbacks) < 0) return E_FAIL;
  decoderOpen_ = true;
  const vorbis_info* info = ov_info(decoder_.get(), -1);
  if (!info) {
    ov_clear(decoder_.get());
    decoderOpen_ = false;
    return E_FAIL;
  }
  loopPoint_ = ReadLe32(header + offsetof(MusicContainerHeader, loopStart));

  const WORD channels = static_cast<WORD>(info->channels);
  const DWORD rate = static_cast<DWORD>(info->rate);
  format_ = {};
  WAVEFORMATEX& f = format_.Format;
  // Mono and stereo fit the plain PCM format; more channels take the extensible one. Three
  // channels get a mask of 0, which assigns no speakers.
  if (info->channels <= 2) {
    f.wFormatTag = WAVE_FORMAT_PCM;
  } else {
    f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format_.Samples.wValidBitsPerSample = 16;
    format_.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format_.dwChannelMask = info->channels == 4   ? KSAUDIO_SPEAKER_QUAD
                            : info->channels == 6 ? KSAUDIO_SPEAKER_5POINT1
                                                  : 0;
  }
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(2 * channels);
  f.nAvgBytesPerSec = static_cast<DWORD>(2u * channels * std::uint64_t{rate});

  const ogg_int64_t total = ov_pcm_total(decoder_.get(), -1);
  if (total < 0 || total >= (ogg_int64_t{1} << 32)) {
    ov_clear(decoder_.get());
    decoderOpen_ = false;
    return total < 0 ? E_FAIL : E_UNEXPECTED;
  }
  totalSamples_ = static_cast<std::uint64_t>(total);
  return S_OK;
}

HRESULT WbsSoundSource::OpenFromMemory(const void*, DWORD, const WAVEFORMATEX*, DWORD) {
  return E_FAIL;
}

HRESULT WbsSoundSource::Close() {
  // The decoder goes first, while its source is still whole. Both steps are guarded, so Close can
  // be repeated.
  if (decoderOpen_) ov_clear(decoder_.get());
  decoderOpen_ = false;
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  kind_ = 0;
  return S_OK;
}

HRESULT WbsSoundSource::Read(void* buffer, DWORD n, DWORD* count) {
  if (count) *count = 0;
  if (kind_ != 1 || !decoderOpen_) return CO_E_NOTINITIALIZED;
  if (!buffer && n) return E_INVALIDARG;
  char* out = static_cast<char*>(buffer);
  DWORD got = 0;
  int link = 0;
  while (got < n) {
    const int want = static_cast<int>(std::min<DWORD>(n - got, INT_MAX));
    // ov_read may return far less than asked, hence the loop. The arguments ask for little-endian,
    // 2-byte, signed samples. Zero (the end) or a negative error stops it, and the caller sees
    // just a count below n.
    const long r = ov_read(decoder_.get(), out + got, want, 0, 2, 1, &link);
    if (r <= 0) break;
    got += static_cast<DWORD>(r);
  }
  if (count) *count = got;
  return S_OK;
}

HRESULT WbsSoundSource::Write(DWORD, const void*, DWORD* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT WbsSoundSource::Rewind(int toLoopPoint) {
  SeekToSample(toLoopPoint == 1 ? loopPoint_ : 0);
  return S_OK;
}

HRESULT WbsSoundSource::SeekToSample(std::uint64_t sample) {
  if (kind_ != 1 || !decoderOpen_) return CO_E_NOTINITIALIZED;
  if (ov_pcm_seek(decoder_.get(), static_cast<ogg_int64_t>(sample)) != 0) return E_FAIL;
  return S_OK;
}

std::size_t WbsStreamRead(void* buffer, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<WbsSoundSource*>(source);
  if (s->position_ >= s->streamLength_) {
    // vorbisfile takes a return of 0 as the end of the data only if errno is 0, so errno is
    // cleared here and set on failures.
    errno = 0;
    return 0;
  }
  const std::size_t left = s->streamLength_ - s->position_;
  // Dividing first keeps size * count from overflowing: with 5 bytes left, 3 items of 4 bytes give
  // 3 > 1, and the read is cut to 5.
  const std::size_t wanted = size != 0 && count > left / size ? left : size * count;
  if (s->file_ == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return 0;
  }
  DWORD got = 0;
  if (!ReadFile(s->file_, buffer, static_cast<DWORD>(wanted), &got, nullptr)) {
    errno = EINVAL;
    return 0;
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t i = 0; i < got && s->position_ + i < kMusicScrambledBytes; ++i)
    bytes[i] = DescrambleMusicStreamByte(s->position_ + i, bytes[i]);
  s->position_ += got;
  errno = 0;
  return got;
}

int WbsStreamSeek(void* source, std::int64_t offset, int origin) {
  auto* s = static_cast<WbsSoundSource*>(source);
  std::int64_t to;
  switch (origin) {
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      // Overflowing sums and positive offsets from the end become -1, which the range check below
      // refuses. The stream length itself is allowed, since vorbisfile seeks to the end to learn
      // the size.
      to = offset > INT64_MAX - s->position_ ? -1 : s->position_ + offset;
      break;
    case SEEK_END:
      to = offset > 0 ? -1 : s->streamLength_ + offset;
      break;
    default:
      to = -1;
  }
  if (to < 0 || to > s->streamLength_) {
    errno = EINVAL;
    return -1;
  }
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(s->streamOffset_ + static_cast<std::uint64_t>(to));
  if (!SetFilePointerEx(s->file_, at, nullptr, FILE_BEGIN)) {
    errno = EINVAL;
    return -1;
  }
  s->position_ = static_cast<std::uint32_t>(to);
  errno = 0;
  return 0;
}

// ov_clear calls this, but the file handle belongs to the source, whose Close closes it; doing it
// here too would close it twice.
int WbsStreamClose(void*) {
  errno = 0;
  return 0;
}

long WbsStreamTell(void* source) {
  errno = 0;
  return static_cast<long>(static_cast<WbsSoundSource*>(source)->position_);
}
