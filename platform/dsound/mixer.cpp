/*
 * Turns the playing voices into clipped 16-bit stereo, one chunk at a time. DescribeFormat vets a
 * wave format and fills the SourceFormat by which the other functions count frames and place
 * channels. Render has MixVoiceInto add the playing voices to a float accumulator, through a tight
 * loop or the general MixOneFrame path, and converts the sum last. Positions and steps are 32.32
 * fixed point: the high half is the source frame, the low half the fraction towards the next.
 * SetRate must run before a voice plays, since mixing divides by its step.
 */
#include "platform/dsound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/sync.h"
#include "platform/dsound/block_adpcm.h"
#include "platform/dsound/dsound.h"

namespace platform::dsound {
namespace {

constexpr std::uint32_t kChunkFrames = 1024;
// 2^-32: scales the low half of a 32.32 position to a fraction of one frame.
constexpr float kFraction = 1.0f / 4294967296.0f;

// Copies the bytes because sample data need not be aligned for a 16-bit read.
float Load16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return static_cast<float>(v);
}
// Unsigned 8-bit samples centre on 128; this brings them to the 16-bit scale, so 0 becomes -32768,
// 128 becomes 0 and 255 becomes 32512.
float Load8(const std::uint8_t* p) {
  return static_cast<float>((static_cast<int>(*p) - 128) * 256);
}

DWORD DefaultMask(unsigned channels) {
  switch (channels) {
    case 2:
      return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 4:
      return KSAUDIO_SPEAKER_QUAD;
    case 6:
      return KSAUDIO_SPEAKER_5POINT1;
    default:
      // The lowest speaker bits, one per channel: 3 channels give binary 111.
      return (1u << channels) - 1;
  }
}

// Left and right shares of one speaker position in a stereo fold-down.
void SpeakerShares(DWORD speaker, float* left, float* right) {
  constexpr float kHalfPower = 0.70710678f;
  switch (speaker) {
    case SPEAKER_FRONT_LEFT:
    case SPEAKER_FRONT_LEFT_OF_CENTER:
      *left = 1, *right = 0;
      break;
    case SPEAKER_FRONT_RIGHT:
    case SPEAKER_FRONT_RIGHT_OF_CENTER:
      *left = 0, *right = 1;
      break;
    case SPEAKER_FRONT_CENTER:
      *left = *right = kHalfPower;
      break;
    case SPEAKER_LOW_FREQUENCY:
      *left = *right = 0;  // a stereo pair has no bass channel; dropped as usual
      break;
    case SPEAKER_BACK_LEFT:
    case SPEAKER_SIDE_LEFT:
      *left = kHalfPower, *right = 0;
      break;
    case SPEAKER_BACK_RIGHT:
    case SPEAKER_SIDE_RIGHT:
      *left = 0, *right = kHalfPower;
      break;
    default:
      *left = *right = 0.5f;
  }
}

bool RateInRange(DWORD rate) { return rate >= DSBFREQUENCY_MIN && rate <= DSBFREQUENCY_MAX; }

// Writes `out` only once every check has passed, so a rejected format leaves it untouched.
HRESULT DescribePcm(const WAVEFORMATEX& f, unsigned maxChannels, SourceFormat* out) {
  if (f.nChannels < 1 || f.nChannels > maxChannels) return DSERR_BADFORMAT;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return DSERR_BADFORMAT;
  if (!RateInRange(f.nSamplesPerSec)) return DSERR_INVALIDPARAM;
  // The size and byte rate must agree with the other fields: 2 channels of 16 bits make 4 bytes a
  // frame, and at 44100 Hz 176400 bytes a second.
  const unsigned align = f.nChannels * f.wBitsPerSample / 8u;
  if (f.nBlockAlign != align || f.nAvgBytesPerSec != align * f.nSamplesPerSec)
    return DSERR_INVALIDPARAM;
  out->coding = f.wBitsPerSample == 8 ? SourceFormat::Coding::kPcm8 : SourceFormat::Coding::kPcm16;
  out->channels = f.nChannels;
  out->rate = f.nSamplesPerSec;
  out->blockAlign = align;
  out->channelMask = DefaultMask(f.nChannels);
  return DS_OK;
}

}  // namespace

HRESULT DescribeFormat(const WAVEFORMATEX* format, SourceFormat* out) {
  if (!format || !out) return DSERR_INVALIDPARAM;
  WAVEFORMATEX f;
  std::memcpy(&f, format, sizeof f);
  switch (f.wFormatTag) {
    case WAVE_FORMAT_PCM:
      return DescribePcm(f, 2, out);
    case WAVE_FORMAT_EXTENSIBLE: {
      // The extra size is checked before the larger structure is copied, so the copy stays within
      // what the caller declared.
      if (f.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
      WAVEFORMATEXTENSIBLE x;
      std::memcpy(&x, format, sizeof x);
      if (!(x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)) return DSERR_BADFORMAT;
      if (x.Samples.wValidBitsPerSample > f.wBitsPerSample) return DSERR_INVALIDPARAM;
      HRESULT hr = DescribePcm(f, kMaxChannels, out);
      if (FAILED(hr)) return hr;
      // Named speakers first, in mask order; channels beyond the mask keep the usual ones.
      if (x.dwChannelMask != 0 && out->channels > 1) {
        DWORD mask = 0;
        unsigned named = 0;
        // Takes the lowest set bits, one per channel: mask 0x3F with 2 channels becomes 0x3. The
        // shift ends at zero after bit 31. If the mask names too few speakers, the whole default
        // mask from DescribePcm stays.
        for (DWORD bit = 1; bit != 0 && named < out->channels; bit <<= 1)
          if (x.dwChannelMask & bit) mask |= bit, ++named;
        if (named == out->channels) out->channelMask = mask;
      }
      return DS_OK;
    }
    case WAVE_FORMAT_BLOCK_ADPCM: {
      if (f.nChannels < 1 || f.nChannels > kMaxChannels || f.wBitsPerSample != 4)
        return DSERR_BADFORMAT;
      if (!RateInRange(f.nSamplesPerSec)) return DSERR_INVALIDPARAM;
      if (f.nBlockAlign != kAdpcmBlockBytes * f.nChannels || f.cbSize < 2)
        return DSERR_INVALIDPARAM;
      // Only the samples-per-block field follows the base structure here, so just those two extra
      // bytes are read; the rest stays zero.
      WAVEFORMATEXTENSIBLE x{};
      std::memcpy(&x, format, sizeof(WAVEFORMATEX) + 2);
      if (x.Samples.wSamplesPerBlock != kAdpcmBlockSamples) return DSERR_INVALIDPARAM;
      out->coding = SourceFormat::Coding::kAdpcm;
      out->channels = f.nChannels;
      out->rate = f.nSamplesPerSec;
      out->blockAlign = f.nBlockAlign;
      out->channelMask = DefaultMask(f.nChannels);
      return DS_OK;
    }
    default:
      return DSERR_BADFORMAT;
  }
}

// Rounds down: a trailing partial frame or block does not count.
std::uint32_t FramesIn(const SourceFormat& format, std::uint32_t bytes) {
  if (format.coding == SourceFormat::Coding::kAdpcm)
    return bytes / format.blockAlign * kAdpcmBlockSamples;
  return bytes / format.blockAlign;
}

// Inside a block the offset is proportional: with 64 frames to a block, frame 96 lies one and a
// half block sizes in. Multiplying before dividing keeps the remainder from vanishing.
std::uint32_t FrameToByte(const SourceFormat& format, std::uint32_t frame) {
  if (format.coding == SourceFormat::Coding::kAdpcm)
    return frame / kAdpcmBlockSamples * format.blockAlign +
           frame % kAdpcmBlockSamples * format.blockAlign / kAdpcmBlockSamples;
  return frame * format.blockAlign;
}

// The inverse of FrameToByte. Both round down, so for block-coded data a round trip can land on an
// earlier frame.
std::uint32_t ByteToFrame(const SourceFormat& format, std::uint32_t byte) {
  if (format.coding == SourceFormat::Coding::kAdpcm)
    return byte / format.blockAlign * kAdpcmBlockSamples +
           byte % format.blockAlign * kAdpcmBlockSamples / format.blockAlign;
  return byte / format.blockAlign;
}

void FoldToStereo(const SourceFormat& format, float left, float right,
                  float gains[kMaxChannels][2]) {
  // Clearing all rows first leaves channels without a speaker silent.
  for (unsigned c = 0; c < kMaxChannels; ++c) gains[c][0] = gains[c][1] = 0;
  if (format.channels == 1) {
    gains[0][0] = left, gains[0][1] = right;
    return;
  }
  unsigned c = 0;
  // The n-th set bit of the mask, counted from the lowest, is the speaker of channel n. In the 5.1
  // layout channel 2 is the front centre and goes to both sides at 0.707, while channel 3, the
  // bass, gets zero.
  for (DWORD bit = 1; bit != 0 && c < format.channels; bit <<= 1) {
    if (!(format.channelMask & bit)) continue;
    float l, r;
    SpeakerShares(bit, &l, &r);
    gains[c][0] = l * left, gains[c][1] = r * right;
    ++c;
  }
}

// -600 gives 10^-0.3, about 0.5. The minimum returns a true zero instead of 10^-5, which lets
// Silent() recognise the voice.
float GainOfVolume(LONG volume) {
  if (volume <= DSBVOLUME_MIN) return 0;
  if (volume >= DSBVOLUME_MAX) return 1;
  return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

bool MixVoice::Silent() const {
  for (unsigned c = 0; c < format.channels; ++c)
    if (gains[c][0] != 0 || gains[c][1] != 0) return false;
  return true;
}

void MixVoice::SetRate(DWORD rate) {
  // Widened before the shift so the rate keeps all its bits: 24000 Hz gives 0x80000000, half a
  // source frame per output frame.
  step = (static_cast<std::uint64_t>(rate) << 32) / kOutputRate;
  // A rate of 0 would give a zero step, by which MixVoiceInto divides.
  if (step == 0) step = 1;
}

void MixVoice::SignalStop() {
  for (HANDLE e : notifyStop) SetEvent(e);
}

// Two floats per frame of the largest chunk, allocated once so Render never has to grow it.
Mixer::Mixer() : acc_(kChunkFrames * 2) {}

// Keeps the bare pointer: the voice must be detached before it is destroyed, and one attached
// twice would be mixed and advanced twice.
void Mixer::Attach(MixVoice* voice) { voices_.push_back(voice); }

// A voice that is not attached is ignored.
void Mixer::Detach(MixVoice* voice) {
  auto it = std::find(voices_.begin(), voices_.end(), voice);
  if (it != voices_.end()) voices_.erase(it);
}

void Mixer::Render(std::int16_t* out, std::uint32_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  while (frames > 0) {
    // The accumulator holds one chunk, so 2400 frames go as 1024, 1024 and 352. A voice that stops
    // in one chunk is skipped in the next.
    const std::uint32_t n = std::min(frames, kChunkFrames);
    float* acc = acc_.data();
    std::fill(acc, acc + 2 * n, 0.0f);
    for (MixVoice* v : voices_)
      if (v->playing) MixVoiceInto(*v, acc, n);
    // Clipping waits until all voices are summed, so loud voices that cancel each other out lose
    // nothing.
    for (std::uint32_t i = 0; i < 2 * n; ++i)
      out[i] = static_cast<std::int16_t>(std::lrintf(std::clamp(acc[i], -32768.0f, 32767.0f)));
    out += 2 * n;
    frames -= n;
  }
}

namespace {

// Source frame `frame` of every channel, as floats.
void FetchFrame(MixVoice& v, std::uint32_t frame, float* s) {
  const std::uint8_t* d = v.data.data();
  switch (v.format.coding) {
    case SourceFormat::Coding::kPcm16:
      for (unsigned c = 0; c < v.format.channels; ++c)
        s[c] = Load16(d + std::size_t{frame} * v.format.blockAlign + 2 * c);
      break;
    case SourceFormat::Coding::kPcm8:
      for (unsigned c = 0; c < v.format.channels; ++c)
        s[c] = Load8(d + std::size_t{frame} * v.format.blockAlign + c);
      break;
    case SourceFormat::Coding::kAdpcm: {
      const std::int64_t block = frame / kAdpcmBlockSamples;
      // The cache is keyed by block number alone, so whoever changes `data` must set decodedBlock
      // back to -1. Samples are copied to `s`, since fetching the next frame may decode another
      // block over them.
      if (block != v.decodedBlock) {
        v.decoded.resize(std::size_t{kAdpcmBlockSamples} * v.format.channels);
        DecodeAdpcmBlock(d + static_cast<std::size_t>(block) * v.format.blockAlign,
                         v.format.channels, v.decoded.data());
        v.decodedBlock = block;
      }
      const std::int16_t* f = v.decoded.data() + frame % kAdpcmBlockSamples * v.format.channels;
      for (unsigned c = 0; c < v.format.channels; ++c) s[c] = f[c];
      break;
    }
  }
}

// k output frames from frames whose successor lies inside the data (no wrap, no end).
template <class Load, unsigned kStride>
void MixMono(const std::uint8_t* d, float gl, float gr, float* acc, std::uint32_t k,
             std::uint64_t& pos, std::uint64_t step, Load load) {
  // Position 1.5 between samples 100 and 200 yields 150. `pos` is the voice's own read head and is
  // left where the next call must continue.
  for (std::uint32_t j = 0; j < k; ++j) {
    const std::uint32_t i = static_cast<std::uint32_t>(pos >> 32);
    const float f = static_cast<float>(static_cast<std::uint32_t>(pos)) * kFraction;
    const float a = load(d + std::size_t{i} * kStride);
    const float b = load(d + std::size_t{i} * kStride + kStride);
    const float x = a + (b - a) * f;
    acc[2 * j] += x * gl;
    acc[2 * j + 1] += x * gr;
    pos += step;
  }
}

template <class Load, unsigned kSample>
void MixStereo(const std::uint8_t* d, float gl, float gr, float* acc, std::uint32_t k,
               std::uint64_t& pos, std::uint64_t step, Load load) {
  // Channel 0 feeds only the left output and channel 1 only the right, so this suits just the
  // plain front pair, whose cross gains are zero.
  constexpr unsigned kStride = 2 * kSample;
  for (std::uint32_t j = 0; j < k; ++j) {
    const std::uint32_t i = static_cast<std::uint32_t>(pos >> 32);
    const float f = static_cast<float>(static_cast<std::uint32_t>(pos)) * kFraction;
    const std::uint8_t* p = d + std::size_t{i} * kStride;
    const float l0 = load(p), r0 = load(p + kSample);
    const float l1 = load(p + kStride), r1 = load(p + kStride + kSample);
    acc[2 * j] += (l0 + (l1 - l0) * f) * gl;
    acc[2 * j + 1] += (r0 + (r1 - r0) * f) * gr;
    pos += step;
  }
}

// One output frame from source frames `i` and `next`, any format.
void MixOneFrame(MixVoice& v, std::uint32_t i, std::uint32_t next, float* acc) {
  float s0[kMaxChannels], s1[kMaxChannels];
  FetchFrame(v, i, s0);
  FetchFrame(v, next, s1);
  const float f = static_cast<float>(static_cast<std::uint32_t>(v.position)) * kFraction;
  for (unsigned c = 0; c < v.format.channels; ++c) {
    const float x = s0[c] + (s1[c] - s0[c]) * f;
    acc[0] += x * v.gains[c][0];
    acc[1] += x * v.gains[c][1];
  }
}

}  // namespace

void Mixer::MixVoiceInto(MixVoice& v, float* acc, std::uint32_t n) {
  const std::uint32_t frames = v.frames;
  // Taken before the read head moves; the notification check measures from here.
  const std::uint32_t startFrame = static_cast<std::uint32_t>(v.position >> 32);
  const std::uint64_t end = static_cast<std::uint64_t>(frames) << 32;
  std::uint64_t passed = 0;  // source frames the read head moved over
  bool stopped = false;

  if (frames == 0) {
    // Nothing to play: a one-shot ends at once, a loop plays silence.
    stopped = !v.looping;
  } else if (v.Silent()) {
    // Nothing audible to compute, so the read head jumps the whole chunk at once. `passed` is
    // taken before wrapping: in a loop of 100 frames, 90 plus 30 gives 120, so 30 passed and the
    // head is at 20.
    const std::uint64_t total = static_cast<std::uint64_t>(n) * v.step;
    if (!v.looping && v.position + total >= end) {
      stopped = true;
    } else {
      const std::uint64_t moved = v.position + total;
      passed = (moved >> 32) - startFrame;
      v.position = v.looping ? moved % end : moved;
    }
  } else {
    const std::uint8_t* d = v.data.data();
    // Below this position the following frame still lies inside the data. With a single frame it
    // is zero, and every output frame takes the last-frame path.
    const std::uint64_t lastPair = static_cast<std::uint64_t>(frames - 1) << 32;
    const std::uint64_t step = v.step;
    const std::uint64_t start = v.position;
    std::uint64_t wrapped = 0;
    std::uint32_t done = 0;
    while (done < n) {
      if (v.position >= end) {
        if (!v.looping) {
          stopped = true;
          break;
        }
        // A large step can cross a short loop more than once, so whole laps are counted before the
        // remainder is kept.
        wrapped += v.position / end * frames;
        v.position %= end;
      }
      float* out = acc + 2 * done;
      if (v.position < lastPair) {
        // Frames whose successor is inside the data: the tight loops.
        const std::uint32_t k = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(n - done, (lastPair - v.position - 1) / step + 1));
        const float gl = v.gains[0][0];
        const bool plainStereo = v.format.channels == 2 &&
                                 v.format.channelMask == (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT);
        // Layout 1 is mono, 2 the plain front pair; block-coded data and other speaker layouts go
        // frame by frame through MixOneFrame.
        const unsigned layout = v.format.coding == SourceFormat::Coding::kAdpcm ? 0
                                : v.format.channels == 1                        ? 1
                                : plainStereo                                   ? 2
                                                                                : 0;
        switch (layout) {
          case 1:
            if (v.format.coding == SourceFormat::Coding::kPcm16)
              MixMono<decltype(&Load16), 2>(d, gl, v.gains[0][1], out, k, v.position, step,
                                            &Load16);
            else
              MixMono<decltype(&Load8), 1>(d, gl, v.gains[0][1], out, k, v.position, step, &Load8);
            break;
          case 2:
            if (v.format.coding == SourceFormat::Coding::kPcm16)
              MixStereo<decltype(&Load16), 2>(d, gl, v.gains[1][1], out, k, v.position, step,
                                              &Load16);
            else
              MixStereo<decltype(&Load8), 1>(d, gl, v.gains[1][1], out, k, v.position, step,
                                             &Load8);
            break;
          default:
            for (std::uint32_t j = 0; j < k; ++j) {
              const std::uint32_t i = static_cast<std::uint32_t>(v.position >> 32);
              MixOneFrame(v, i, i + 1, out + 2 * j);
              v.position += step;
            }
        }
        done += k;
      } else {
        // The last frame: its successor is the first frame of a loop, else itself.
        const std::uint32_t i = frames - 1;
        MixOneFrame(v, i, v.looping ? 0 : i, out);
        v.position += step;
        ++done;
      }
    }
    // A one-shot that reaches its end exactly with the chunk stops now, not at the next call.
    if (!stopped && !v.looping && v.position >= end) stopped = true;
    // From 90 through one lap of 100 to 20 is 100 + 20 - 90 = 30 frames.
    if (!stopped) passed = wrapped + (v.position >> 32) - (start >> 32);
  }

  // A stopping voice passed what was left of its data. The start can lie beyond the end when a
  // loop finished its last chunk there, hence the limit.
  if (stopped) passed = frames - std::min(startFrame, frames);
  if (!v.notifyAt.empty() && frames > 0) {
    for (const auto& [frame, event] : v.notifyAt) {
      // Distance from the start to the notification frame, round the loop: from 90 to 10 in 100
      // frames is 20. The start frame counts and the stopping point does not, so adjoining chunks
      // never signal a crossing twice.
      const std::uint32_t ahead = (frame + frames - startFrame % frames) % frames;
      if (passed >= frames || ahead < passed) SetEvent(event);
    }
  }
  // Rewinds, so the next play starts at the beginning, and signals after the position events.
  if (stopped) {
    v.playing = false;
    v.position = 0;
    v.SignalStop();
  }
}

}  // namespace platform::dsound
