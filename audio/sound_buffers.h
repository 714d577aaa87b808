// The music player's buffer code: a manager that holds the IDirectSound8 and creates streams,
// a sound buffer that owns its DirectSound buffers and its source, and the streaming buffer that
// refills its one buffer block by block on position notifications.
//
// A stream is used under its owner's lock (the music player's); nothing here locks.
#pragma once
#include <cstdint>

#include "audio/sound_source.h"
#include "platform/dsound/dsound.h"

// Source kinds of CreateStream.
inline constexpr int kSoundSourceWav = 0;
inline constexpr int kSoundSourceContainer = 1;

// Stream status bits.
inline constexpr std::uint8_t kStreamActive = 0x01;
inline constexpr std::uint8_t kStreamLoopsRemain = 0x02;
inline constexpr std::uint8_t kStreamStarting = 0x04;
inline constexpr std::uint8_t kStreamError = 0x80;

class StreamingSoundBuffer;

class SoundBufferManager {
 public:
  SoundBufferManager() = default;
  ~SoundBufferManager();  // releases the DirectSound
  SoundBufferManager(const SoundBufferManager&) = delete;
  SoundBufferManager& operator=(const SoundBufferManager&) = delete;

  // Keeps a reference to the device.
  HRESULT Attach(IDirectSound8* directSound);

  // Opens the file as a source of `kind` (0 WAV, 1 music container) and makes a looping-ready
  // buffer of blockCount × blockSize bytes in its format, with a notification on `notifyEvent`
  // at the last byte of every block. The new stream signals `commandEvent`.
  HRESULT CreateStream(StreamingSoundBuffer** out, const char* path, DWORD creationFlags,
                       const GUID& algorithm3d, DWORD blockCount, DWORD blockSize,
                       HANDLE notifyEvent, int loops, HANDLE commandEvent, int kind);

 private:
  IDirectSound8* directSound_ = nullptr;
};

class SoundBuffer {
 public:
  // Takes the `count` buffers of the array (allocated with new[]) and the source.
  SoundBuffer(IDirectSoundBuffer** buffers, DWORD count, DWORD bufferSize, SoundSource* source,
              DWORD creationFlags);
  virtual ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // Stops every buffer; the results ORed together.
  virtual HRESULT StopAll();
  // Fills the whole buffer from the source's start: after the data, with `repeat` the source is
  // read on from its loop point until the buffer is full, else silence follows.
  virtual HRESULT FillFromSource(IDirectSoundBuffer* buffer, bool repeat);

  // S_FALSE when the buffer was not lost; else restores it, sets *restored and returns S_OK.
  HRESULT RestoreIfLost(IDirectSoundBuffer* buffer, bool* restored);
  // The first buffer not playing, or the first one when all play.
  IDirectSoundBuffer* PickIdleBuffer();
  // Plays the picked buffer, refilling it first when it had been lost.
  HRESULT PlayBuffer(DWORD priority, DWORD flags);
  IDirectSoundBuffer* BufferAt(DWORD i);
  SoundSource* Source() { return source_; }
  DWORD BufferBytes() const { return bufferSize_; }

 protected:
  std::uint8_t SilenceByte();

  IDirectSoundBuffer** buffers_;
  DWORD bufferSize_;
  SoundSource* source_;
  DWORD count_;
  DWORD creationFlags_;
};

class StreamingSoundBuffer final : public SoundBuffer {
 public:
  // Takes the buffer and the source; signals `commandEvent` so the thread fills and plays it.
  StreamingSoundBuffer(IDirectSoundBuffer* buffer, DWORD bufferSize, SoundSource* source,
                       DWORD blockSize, HANDLE commandEvent, int loops);

  // Status 0, then every buffer stopped.
  HRESULT StopAll() override;
  // A whole fill always starts the stream over: play position 0, nothing played yet. With
  // `repeat` the passes are counted against the loops remaining, as the refills count them.
  HRESULT FillFromSource(IDirectSoundBuffer* buffer, bool repeat) override;

  // Refills the block that has just been played (on each position notification).
  HRESULT OnNotify();
  // Fills the whole buffer (repeating while loops remain); failure sets the error status.
  HRESULT Restart();
  // Back to the track's start before the first fill.
  HRESULT ResetStream();
  // Stops the stream and marks it failed: silent and inactive until the next one.
  void StopWithError();

  std::uint8_t Status() const { return status_; }
  int LoopsRemaining() const { return loops_; }
  DWORD BlockSize() const { return blockSize_; }
  DWORD NextWriteOffset() const { return nextWriteOffset_; }
  bool Silent() const { return silence_; }
  std::uint64_t BytesPlayed() const { return bytesPlayed_; }

 private:
  void ResetPositions();
  // n bytes of the track into `out`, counting passes: when a pass ends the source goes back to
  // its loop point while loops remain, else silence follows and the silence flag is set.
  HRESULT ReadStream(std::uint8_t* out, DWORD n);

  DWORD lastPlayPosition_ = 0;
  std::uint64_t bytesPlayed_ = 0;
  DWORD blockSize_;
  DWORD nextWriteOffset_ = 0;
  DWORD savedPlay_ = 0;
  DWORD savedWrite_ = 0;
  bool silence_ = false;
  HANDLE commandEvent_;
  int stallCount_ = 0;
  int loops_;
  std::uint8_t status_;
  // Where the track's data ends, in bytes written since the play position 0 (the same count
  // bytesPlayed_ makes): once it has been played after the last pass, the stream stops.
  std::uint64_t bytesWritten_ = 0;
  std::uint64_t dataEnd_ = 0;
};
