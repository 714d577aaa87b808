/*
 * Creates DirectSound buffers and feeds them from sound sources, either filled once or streamed
 * block by block. CreateStream opens a source, builds a buffer that signals an event at the end of
 * each block, and hands both to a StreamingSoundBuffer. The new stream raises its command event
 * and waits in the starting state until Restart fills the whole buffer. From then on OnNotify
 * refills one block at a time through ReadStream, which also handles loops and the silent tail.
 * The write offset, byte counters and status flags are shared by these steps, so a full refill
 * resets the positions first.
 */
#include "audio/sound_buffers.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "audio/music_container.h"
#include "audio/wav_sound_source.h"
#include "platform/base/clock.h"

namespace {

// Flags every stream buffer gets: position notification, accurate cursors, global focus and a
// software buffer.
constexpr DWORD kStreamBufferFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY |
                                     DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
static_assert(kStreamBufferFlags == (0x10100 | 0x8008));

constexpr int kStallLimit = 10;

}  // namespace

SoundBufferManager::~SoundBufferManager() {
  if (directSound_) directSound_->Release();
}

HRESULT SoundBufferManager::Attach(IDirectSound8* directSound) {
  // The new reference is taken before the old one is dropped, so attaching the same object again
  // cannot destroy it in between. Null detaches.
  if (directSound) directSound->AddRef();
  if (directSound_) directSound_->Release();
  directSound_ = directSound;
  return S_OK;
}

HRESULT SoundBufferManager::CreateStream(StreamingSoundBuffer** out, const char* path,
                                         DWORD creationFlags, const GUID& algorithm3d,
                                         DWORD blockCount, DWORD blockSize, HANDLE notifyEvent,
                                         int loops, HANDLE commandEvent, int kind) {
  if (!directSound_) return CO_E_NOTINITIALIZED;
  if (!path || !out || !notifyEvent || !commandEvent || blockCount == 0 || blockSize == 0)
    return E_INVALIDARG;
  *out = nullptr;
  // Multiplied in 64 bits so that the size check sees the real product: 0x10000 blocks of 0x10000
  // bytes would wrap to 0 in a DWORD.
  const std::uint64_t bytes = std::uint64_t{blockCount} * blockSize;
  if (bytes > DSBSIZE_MAX) return E_INVALIDARG;
  try {
    std::unique_ptr<SoundSource> source;
    if (kind == kSoundSourceWav)
      source = std::make_unique<WavSoundSource>();
    else if (kind == kSoundSourceContainer)
      source = std::make_unique<WbsSoundSource>();
    else
      return E_OUTOFMEMORY;
    // The source must be open before the buffer is described, because the buffer takes its wave
    // format from it.
    HRESULT hr = source->Open(path, nullptr, kSoundSourceRead, 0);
    if (FAILED(hr)) return hr;

    DSBUFFERDESC desc{sizeof desc,
                      creationFlags | kStreamBufferFlags,
                      static_cast<DWORD>(bytes),
                      0,
                      const_cast<WAVEFORMATEX*>(source->GetFormat()),
                      algorithm3d};
    IDirectSoundBuffer* buffer = nullptr;
    hr = directSound_->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr)) return hr;
    IDirectSoundNotify* notify = nullptr;
    hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (SUCCEEDED(hr)) {
      std::vector<DSBPOSITIONNOTIFY> at(blockCount);
      // One position on the last byte of each block: with 4096-byte blocks these are 4095, 8191
      // and so on. All of them signal the same event, so OnNotify has to work out from the cursors
      // which block is free.
      for (DWORD k = 0; k < blockCount; ++k) at[k] = {k * blockSize + blockSize - 1, notifyEvent};
      hr = notify->SetNotificationPositions(blockCount, at.data());
      notify->Release();
    }
    if (FAILED(hr)) {
      buffer->Release();
      return hr;
    }
    *out = new StreamingSoundBuffer(buffer, static_cast<DWORD>(bytes), source.release(), blockSize,
                                    commandEvent, loops);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

SoundBuffer::SoundBuffer(IDirectSoundBuffer** buffers, DWORD count, DWORD bufferSize,
                         SoundSource* source, DWORD creationFlags)
    : buffers_(buffers),
      bufferSize_(bufferSize),
      source_(source),
      count_(count),
      creationFlags_(creationFlags) {}

// Owns the array, one reference to each buffer in it, and the source. The array must therefore
// come from new[].
SoundBuffer::~SoundBuffer() {
  for (DWORD i = 0; i < count_; ++i)
    if (buffers_[i]) buffers_[i]->Release();
  delete[] buffers_;
  delete source_;
}

HRESULT SoundBuffer::StopAll() {
  if (!buffers_ || count_ == 0) return CO_E_NOTINITIALIZED;
  HRESULT result = S_OK;
  // Every buffer is stopped even if an earlier one fails. The codes are merged with OR, so the
  // result shows failure if one failed, but it need not be a code that any call returned.
  for (DWORD i = 0; i < count_; ++i)
    if (buffers_[i]) result |= buffers_[i]->Stop();
  return result;
}

std::uint8_t SoundBuffer::SilenceByte() {
  const WAVEFORMATEX* format = source_ ? source_->GetFormat() : nullptr;
  // 8-bit PCM is unsigned with its midpoint at 0x80; wider samples are signed and rest at 0.
  return format && format->wBitsPerSample == 8 ? 0x80 : 0;
}

HRESULT SoundBuffer::FillFromSource(IDirectSoundBuffer* buffer, bool repeat) {
  if (!buffer || !source_) return CO_E_NOTINITIALIZED;
  bool restored = false;
  HRESULT hr = RestoreIfLost(buffer, &restored);
  if (FAILED(hr)) return hr;
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  hr = buffer->Lock(0, bufferSize_, &p1, &n1, &p2, &n2, 0);
  if (FAILED(hr)) return hr;
  auto* out = static_cast<std::uint8_t*>(p1);
  // Rewind(0) goes to the start of the track, Rewind(1) to the loop point.
  source_->Rewind(0);
  DWORD got = 0;
  hr = source_->Read(out, n1, &got);
  if (SUCCEEDED(hr) && got > 0 && repeat) {
    // A loop point that delivers nothing ends the repeats: the rest is silence.
    while (got < n1) {
      source_->Rewind(1);
      DWORD k = 0;
      hr = source_->Read(out + got, n1 - got, &k);
      if (FAILED(hr) || k == 0) break;
      got += k;
    }
  }
  // Runs after a failed read too, so the part not filled never plays old contents. The read error
  // is kept until the buffer is unlocked.
  std::memset(out + got, SilenceByte(), n1 - got);
  const HRESULT unlocked = buffer->Unlock(p1, n1, p2, n2);
  return FAILED(hr) ? hr : unlocked;
}

// Returns S_FALSE, which still passes a FAILED check, when nothing was lost. Otherwise it blocks,
// retrying every 10 ms while the buffer is still lost. Restoring brings back the memory but not
// the samples, so callers look at the flag and refill.
HRESULT SoundBuffer::RestoreIfLost(IDirectSoundBuffer* buffer, bool* restored) {
  if (!buffer) return CO_E_NOTINITIALIZED;
  if (restored) *restored = false;
  DWORD status = 0;
  const HRESULT hr = buffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  if (!(status & DSBSTATUS_BUFFERLOST)) return S_FALSE;
  while (buffer->Restore() == DSERR_BUFFERLOST) Sleep(10);
  if (restored) *restored = true;
  return S_OK;
}

IDirectSoundBuffer* SoundBuffer::PickIdleBuffer() {
  if (!buffers_ || count_ == 0) return nullptr;
  for (DWORD i = 0; i < count_; ++i) {
    DWORD status = 0;
    if (buffers_[i] && SUCCEEDED(buffers_[i]->GetStatus(&status)) && !(status & DSBSTATUS_PLAYING))
      return buffers_[i];
  }
  // With all buffers playing, the first one is handed out again.
  return buffers_[0];
}

HRESULT SoundBuffer::PlayBuffer(DWORD priority, DWORD flags) {
  IDirectSoundBuffer* buffer = PickIdleBuffer();
  if (!buffer) return CO_E_NOTINITIALIZED;
  bool restored = false;
  HRESULT hr = RestoreIfLost(buffer, &restored);
  if (FAILED(hr)) return hr;
  if (restored) {
    hr = FillFromSource(buffer, false);
    if (FAILED(hr)) return hr;
  }
  return buffer->Play(0, priority, flags);
}

IDirectSoundBuffer* SoundBuffer::BufferAt(DWORD i) {
  return buffers_ && i < count_ ? buffers_[i] : nullptr;
}

// The base class frees its array with delete[], hence the array of one. Nothing is read or played
// here; the event announces that the stream is waiting to be started.
StreamingSoundBuffer::StreamingSoundBuffer(IDirectSoundBuffer* buffer, DWORD bufferSize,
                                           SoundSource* source, DWORD blockSize,
                                           HANDLE commandEvent, int loops)
    : SoundBuffer(
          new IDirectSoundBuffer* [1] { buffer }, 1, bufferSize, source, 0),
      blockSize_(blockSize),
      commandEvent_(commandEvent),
      loops_(loops),
      status_(static_cast<std::uint8_t>(kStreamActive | kStreamStarting |
                                        (loops != 0 ? kStreamLoopsRemain : 0))) {
  SetEvent(commandEvent_);
}

HRESULT StreamingSoundBuffer::StopAll() {
  status_ = 0;
  return SoundBuffer::StopAll();
}

void StreamingSoundBuffer::StopWithError() {
  // StopAll clears the status, so the error flag has to be set after it.
  StopAll();
  status_ = kStreamError;
}

void StreamingSoundBuffer::ResetPositions() {
  lastPlayPosition_ = 0;
  bytesPlayed_ = 0;
  nextWriteOffset_ = 0;
  silence_ = false;
  savedPlay_ = savedWrite_ = 0;
  stallCount_ = 0;
  bytesWritten_ = dataEnd_ = 0;
}

// Fills n bytes, crossing loop points as needed. A read of zero bytes marks the end of a pass; a
// short read does not. With loops_ at 2 the track is heard three times: the first two ends count
// down to 0 and rewind, the third sets silence_. A negative count is never lowered and loops
// forever.
HRESULT StreamingSoundBuffer::ReadStream(std::uint8_t* out, DWORD n) {
  const std::uint64_t start = bytesWritten_;
  DWORD got = 0;
  while (got < n && !silence_) {
    DWORD k = 0;
    HRESULT hr = source_->Read(out + got, n - got, &k);
    if (FAILED(hr)) return hr;
    if (k == 0) {
      // The pass has ended.
      if (loops_ == 0) {
        silence_ = true;
        break;
      }
      if (loops_ > 0 && --loops_ == 0) status_ &= static_cast<std::uint8_t>(~kStreamLoopsRemain);
      source_->Rewind(1);
      hr = source_->Read(out + got, n - got, &k);
      if (FAILED(hr)) return hr;
      // A loop point at or past the end delivers nothing: this pass ends in silence.
      if (k == 0) break;
    }
    got += k;
    // Stream position just past the last real sample. If 8192 bytes were written before and this
    // block gets 1000 of 4096, dataEnd_ becomes 9192 while bytesWritten_ moves on to 12288.
    dataEnd_ = start + got;
  }
  std::memset(out + got, SilenceByte(), n - got);
  bytesWritten_ = start + n;
  return S_OK;
}

HRESULT StreamingSoundBuffer::FillFromSource(IDirectSoundBuffer* buffer, bool repeat) {
  if (!buffer || !source_) return CO_E_NOTINITIALIZED;
  bool restored = false;
  HRESULT hr = RestoreIfLost(buffer, &restored);
  if (FAILED(hr)) return hr;
  ResetPositions();
  hr = buffer->SetCurrentPosition(0);
  if (FAILED(hr)) return hr;
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  hr = buffer->Lock(0, bufferSize_, &p1, &n1, &p2, &n2, 0);
  if (FAILED(hr)) return hr;
  auto* out = static_cast<std::uint8_t*>(p1);
  source_->Rewind(0);
  // Without repeat a single read is made and silence_ stays clear; the end of the track is then
  // noticed by a later ReadStream.
  if (repeat) {
    hr = ReadStream(out, n1);
  } else {
    DWORD got = 0;
    hr = source_->Read(out, n1, &got);
    std::memset(out + got, SilenceByte(), n1 - got);
    dataEnd_ = got;
    bytesWritten_ = n1;
  }
  const HRESULT unlocked = buffer->Unlock(p1, n1, p2, n2);
  return FAILED(hr) ? hr : unlocked;
}

// Fills the buffer and clears the starting flag, but does not start playback. loops_ keeps its
// current count.
HRESULT StreamingSoundBuffer::Restart() {
  const HRESULT hr = FillFromSource(BufferAt(0), loops_ != 0);
  if (FAILED(hr))
    status_ = kStreamError;
  else
    status_ &= static_cast<std::uint8_t>(~kStreamStarting);
  return hr;
}

HRESULT StreamingSoundBuffer::ResetStream() {
  IDirectSoundBuffer* buffer = BufferAt(0);
  if (!buffer || !source_) return CO_E_NOTINITIALIZED;
  ResetPositions();
  bool restored = false;
  HRESULT hr = RestoreIfLost(buffer, &restored);
  if (FAILED(hr)) return hr;
  if (restored) {
    hr = FillFromSource(buffer, false);
    if (FAILED(hr)) return hr;
  }
  hr = source_->Rewind(0);
  if (FAILED(hr)) return hr;
  return buffer->SetCurrentPosition(0);
}

HRESULT StreamingSoundBuffer::OnNotify() {
  IDirectSoundBuffer* buffer = BufferAt(0);
  if (!buffer || !source_) return CO_E_NOTINITIALIZED;
  if (!(status_ & kStreamActive)) return S_OK;

  bool restored = false;
  HRESULT hr = RestoreIfLost(buffer, &restored);
  if (FAILED(hr)) return hr;
  if (restored) {
    hr = FillFromSource(buffer, false);
    if (FAILED(hr)) status_ = kStreamError;
    return hr;
  }

  DWORD play = 0, write = 0;
  hr = buffer->GetCurrentPosition(&play, &write);
  if (FAILED(hr)) return hr;
  // The saved cursors start at zero, so a buffer that has not begun to move counts as standing
  // still. The eleventh such call in a row asks for a restart.
  if (play == savedPlay_ && write == savedWrite_) {
    // The cursors stand still: start the track over.
    if (++stallCount_ > kStallLimit) {
      StopAll();
      // Set after StopAll, which zeroes the status. The event then announces the starting state
      // just as the constructor does.
      status_ = static_cast<std::uint8_t>(kStreamActive | kStreamStarting |
                                          (loops_ != 0 ? kStreamLoopsRemain : 0));
      SetEvent(commandEvent_);
    }
    return S_OK;
  }
  stallCount_ = 0;
  savedPlay_ = play;
  savedWrite_ = write;
  auto playing = [this](DWORD cursor) {
    return cursor > nextWriteOffset_ && cursor < nextWriteOffset_ + blockSize_;
  };
  // The block may be overwritten only when neither cursor is inside it. With 4096-byte blocks and
  // the offset at 4096, a play cursor at 5000 means wait; play at 8300 and write at 9000 let it be
  // filled.
  if (playing(play) || playing(write)) return S_OK;

  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  hr = buffer->Lock(nextWriteOffset_, blockSize_, &p1, &n1, &p2, &n2, 0);
  if (FAILED(hr)) return hr;
  // The buffer is a whole number of blocks and the offset moves by whole blocks, so a lock should
  // never wrap into a second part.
  if (p2 && n2) {
    buffer->Unlock(p1, n1, p2, n2);
    return E_UNEXPECTED;
  }
  hr = ReadStream(static_cast<std::uint8_t*>(p1), n1);
  const HRESULT unlocked = buffer->Unlock(p1, n1, nullptr, 0);
  if (FAILED(hr)) return hr;
  if (FAILED(unlocked)) return unlocked;

  hr = buffer->GetCurrentPosition(&play, nullptr);
  if (FAILED(hr)) return hr;
  // Distance moved since the last refill, allowing for wrap-around: in a 16384-byte buffer, going
  // from 15000 to 500 gives 1884. A full lap between two refills would go uncounted.
  bytesPlayed_ += (play + bufferSize_ - lastPlayPosition_) % bufferSize_;
  lastPlayPosition_ = play;
  // silence_ is set while real samples may still be waiting in the buffer, so the stop is held
  // back until playback has passed dataEnd_.
  if (silence_ && bytesPlayed_ >= dataEnd_) StopAll();
  nextWriteOffset_ = (nextWriteOffset_ + blockSize_) % bufferSize_;
  return S_OK;
}
