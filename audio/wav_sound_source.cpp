/*
 * Streams the sample data of a RIFF WAV file from disk. Open checks the header chunks, keeps the
 * format and the data range, and ends by rewinding to the first sample. Read and Rewind then move
 * the file pointer and dataLeft_ together, and that pairing is what keeps reads inside the data
 * chunk. Close resets everything tied to the file and is also the way out of a failed Open.
 */
#include "audio/wav_sound_source.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/byte_fields.h"
#include "platform/files/files.h"

namespace {

// A short read counts as failure. The call moves the shared file pointer, so Open has to rewind
// after parsing.
bool ReadAt(HANDLE file, std::uint64_t offset, void* out, DWORD n) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, out, n, &got, nullptr) &&
         got == n;
}

constexpr std::uint32_t kFmtBytes = 16;  // the PCM part every "fmt " chunk starts with

}  // namespace

WavSoundSource::WavSoundSource() : file_(INVALID_HANDLE_VALUE) {}

WavSoundSource::~WavSoundSource() { Close(); }

HRESULT WavSoundSource::Open(const char* path, const WAVEFORMATEX*, DWORD mode, DWORD loopPoint) {
  Close();
  mode_ = mode;
  loopPoint_ = loopPoint;
  // Other modes succeed without opening anything; Read and Rewind then answer CO_E_NOTINITIALIZED.
  if (mode != kSoundSourceRead) return S_OK;
  if (!path) return E_INVALIDARG;
  file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return E_FAIL;
  // Every rejection after the file is open goes through here, so no handle or half-parsed format
  // is left behind.
  auto refuse = [this] {
    Close();
    return E_FAIL;
  };

  LARGE_INTEGER size;
  std::uint8_t riff[12];
  if (!GetFileSizeEx(file_, &size) || !ReadAt(file_, 0, riff, sizeof riff) ||
      std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return refuse();
  const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
  // The RIFF size excludes its own first 8 bytes. A field of 1036 means an end at 1044, but a file
  // of 1000 bytes limits it to 1000.
  const std::uint64_t end = std::min<std::uint64_t>(8 + std::uint64_t{ReadLe32(riff + 4)}, fileSize);

  bool haveFormat = false, haveData = false;
  // Chunks may come in either order, and the walk stops once both are found. The 64-bit position
  // cannot wrap on large chunk sizes.
  for (std::uint64_t at = sizeof riff; at + 8 <= end && !(haveFormat && haveData);) {
    std::uint8_t chunk[8];
    if (!ReadAt(file_, at, chunk, sizeof chunk)) return refuse();
    const std::uint32_t chunkSize = ReadLe32(chunk + 4);
    const std::uint64_t body = at + 8;
    // Tested before the bounds check so that an overlong data chunk is shortened, not refused:
    // with the body at 44, the end at 1000 and a claimed size of 5000, 956 bytes remain.
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveData) {
        dataOffset_ = body;
        dataSize_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize, end - body));
        haveData = true;
      }
    } else if (body + chunkSize > end) {
      return refuse();
    } else if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      if (chunkSize < kFmtBytes) return refuse();
      std::uint8_t head[sizeof(WAVEFORMATEX)] = {};
      if (!ReadAt(file_, body, head, std::min<std::uint32_t>(chunkSize, sizeof head)))
        return refuse();
      const WORD tag = ReadLe16(head);
      const WORD channels = ReadLe16(head + 2);
      const WORD align = ReadLe16(head + 12);
      const WORD bits = ReadLe16(head + 14);
      std::uint32_t extra = 0;
      if (tag != WAVE_FORMAT_PCM) {
        if (chunkSize < sizeof(WAVEFORMATEX)) return refuse();
        extra = ReadLe16(head + 16);
        if (sizeof(WAVEFORMATEX) + extra > chunkSize) return refuse();
      }
      if (channels < 1 || (channels > 2 && tag != WAVE_FORMAT_EXTENSIBLE)) return refuse();
      // Requiring the exact frame size, such as 4 for two 16-bit channels, also rules out a zero
      // block align, which the remainder after the loop divides by.
      if ((bits != 8 && bits != 16) || align != channels * bits / 8) return refuse();
      // The zero-filled storage is never smaller than a WAVEFORMATEXTENSIBLE, even though plain
      // PCM fills only its first 16 bytes.
      format_.assign(
          std::max<std::size_t>(sizeof(WAVEFORMATEX) + extra, sizeof(WAVEFORMATEXTENSIBLE)), 0);
      const DWORD stored = tag == WAVE_FORMAT_PCM ? kFmtBytes : sizeof(WAVEFORMATEX) + extra;
      if (!ReadAt(file_, body, format_.data(), stored)) return refuse();
      if (tag == WAVE_FORMAT_PCM) format_[offsetof(WAVEFORMATEX, cbSize)] = 0;
      haveFormat = true;
    }
    // Chunks are padded to even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
    at = body + chunkSize + (chunkSize & 1);
  }
  if (!haveFormat || !haveData) return refuse();
  // Whole sample frames only, so a looped track stays on its frames.
  dataSize_ -= dataSize_ % ReadLe16(format_.data() + offsetof(WAVEFORMATEX, nBlockAlign));
  if (FAILED(Rewind(0))) return refuse();
  return S_OK;
}

HRESULT WavSoundSource::OpenFromMemory(const void*, DWORD, const WAVEFORMATEX*, DWORD) {
  return E_NOTIMPL;  // nothing plays WAV images from memory
}

// May be called repeatedly. The mode and loop point are left alone; Open sets them after calling
// this.
HRESULT WavSoundSource::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  format_.clear();
  dataOffset_ = 0;
  dataSize_ = dataLeft_ = 0;
  return S_OK;
}

// Requests are cut to what remains, so at the end of the data the result is S_OK with a count of
// 0. Callers must test the count to stop.
HRESULT WavSoundSource::Read(void* buffer, DWORD n, DWORD* count) {
  if (count) *count = 0;
  if (file_ == INVALID_HANDLE_VALUE) return CO_E_NOTINITIALIZED;
  const DWORD want = std::min(n, dataLeft_);
  // A null buffer skips forward, and the skipped bytes count as read. Rewind relies on this to
  // reach the loop point.
  if (!buffer) {
    LARGE_INTEGER skip;
    skip.QuadPart = want;
    if (!SetFilePointerEx(file_, skip, nullptr, FILE_CURRENT)) return E_FAIL;
    dataLeft_ -= want;
    if (count) *count = want;
    return S_OK;
  }
  DWORD got = 0;
  const BOOL ok = want == 0 || ReadFile(file_, buffer, want, &got, nullptr);
  dataLeft_ -= got;
  if (count) *count = got;
  // A short read fails, but the count and dataLeft_ already reflect the bytes that did arrive.
  return ok && got == want ? S_OK : E_FAIL;
}

HRESULT WavSoundSource::Write(DWORD, const void*, DWORD* count) {
  if (count) *count = 0;
  return S_OK;
}

// Any argument other than 1 goes to the start. The loop point is a byte offset into the data: 1000
// in a 4000-byte track leaves 3000 to read, and one past the end leaves 0.
HRESULT WavSoundSource::Rewind(int toLoopPoint) {
  if (file_ == INVALID_HANDLE_VALUE) return CO_E_NOTINITIALIZED;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(dataOffset_);
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return E_FAIL;
  dataLeft_ = dataSize_;
  if (toLoopPoint == 1) return Read(nullptr, loopPoint_, nullptr);
  return S_OK;
}

// The pointer refers to format_ itself and is valid only until the next Open or Close.
const WAVEFORMATEX* WavSoundSource::GetFormat() {
  return format_.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(format_.data());
}
