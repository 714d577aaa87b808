// The software mixer under every sound buffer: each playing voice is resampled (linear
// interpolation) to the output rate, folded to stereo with its gains, and summed.
//
// Threads: Render runs on the output's thread (SDL's audio callback) or in a test. Everything
// it reads is guarded by lock(); the game side holds that lock only for short copies and state
// changes, never while waiting for anything, so the output thread never waits on the game.
#pragma once
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/types.h"
#include "platform/dsound/wave_format.h"

namespace platform::dsound {

inline constexpr DWORD kOutputRate = 48000;
inline constexpr unsigned kMaxChannels = 8;

// What the mixer needs to know of a buffer's wave format.
struct SourceFormat {
  enum class Coding { kPcm8, kPcm16, kAdpcm };
  Coding coding = Coding::kPcm16;
  unsigned channels = 1;
  DWORD channelMask = 0;  // speaker positions; 0 = the usual ones for the channel count
  DWORD rate = 22050;
  unsigned blockAlign = 2;  // bytes per frame, or per block of 64 frames when block-coded
};

// Checks a buffer's format as DirectSound does and describes it for the mixer.
// PCM: 1-2 channels of 8 or 16 bits; extensible PCM: 1-8 channels; block-coded: 1-8 channels.
HRESULT DescribeFormat(const WAVEFORMATEX* format, SourceFormat* out);

// Whole frames in `bytes` of data, and the byte offsets of frames.
std::uint32_t FramesIn(const SourceFormat& format, std::uint32_t bytes);
std::uint32_t FrameToByte(const SourceFormat& format, std::uint32_t frame);
std::uint32_t ByteToFrame(const SourceFormat& format, std::uint32_t byte);

// Per source channel, its share in the left and right output, for a voice of this format
// at linear gains (left, right).
void FoldToStereo(const SourceFormat& format, float left, float right,
                  float gains[kMaxChannels][2]);

// Linear gain of a volume in hundredths of a decibel: 10^(v/2000); -10000 is silence.
float GainOfVolume(LONG volume);

// The mixer's view of one buffer. Everything here is guarded by Mixer::lock().
struct MixVoice {
  SourceFormat format;
  std::vector<std::uint8_t> data;  // the committed bytes the mixer reads
  std::uint32_t frames = 0;
  std::uint64_t step = 0;      // source frames per output frame, 32.32 fixed point
  std::uint64_t position = 0;  // read head in source frames, 32.32 fixed point
  bool playing = false;
  bool looping = false;
  float gains[kMaxChannels][2] = {};
  // Events set when the read head has passed a frame, and when the voice stops.
  std::vector<std::pair<std::uint32_t, HANDLE>> notifyAt;
  std::vector<HANDLE> notifyStop;
  // The last decoded block of block-coded data.
  std::int64_t decodedBlock = -1;
  std::vector<std::int16_t> decoded;

  bool Silent() const;
  void SetRate(DWORD rate);  // the source's frames per second
  void SignalStop();
};

class Mixer {
 public:
  Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  DWORD rate() const { return kOutputRate; }
  std::mutex& lock() { return lock_; }

  // Under lock(): a voice joins or leaves the mix.
  void Attach(MixVoice* voice);
  void Detach(MixVoice* voice);

  // Takes lock(), mixes `frames` stereo frames into `out` and advances every playing voice,
  // setting the events of the notification positions passed.
  void Render(std::int16_t* out, std::uint32_t frames);

 private:
  void MixVoiceInto(MixVoice& voice, float* acc, std::uint32_t frames);

  std::mutex lock_;
  std::vector<MixVoice*> voices_;
  std::vector<float> acc_;
};

}  // namespace platform::dsound
