// One 60 Hz frame of sound (800 output frames at 48 kHz) with 180 voices playing: 90 mono
// 22,050 Hz 3D voices and 90 stereo 44,100 Hz voices, looping, at assorted volumes. Beside it,
// in the same run, SDL_MixAudioFormat mixing the same number of voices already converted to
// the output rate (no resampling, no 3D): the plain summing a mixer cannot do with less.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/sound_output.h"

namespace {

constexpr int kVoices = 180;
// 48000 / 60: one video frame of output.
constexpr DWORD kFrames = 800;
// Length of each voice's data; it loops, so the voices never run dry.
constexpr int kSeconds = 2;

// Repeatable noise: the same seed gives the same samples. The top 12 bits of the state, less 2048,
// give values from -2048 to 2047, which leaves headroom when many voices are summed.
std::vector<std::int16_t> Noise(std::size_t n, unsigned seed) {
  std::vector<std::int16_t> v(n);
  for (auto& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(seed >> 20) - 2048;
  }
  return v;
}

// The mixer under test, driven through the public DirectSound interface so that volumes and 3D
// placement are set as a game would set them.
struct OurSide {
  IDirectSound8* ds = nullptr;
  IDirectSound3DListener* listener = nullptr;
  std::vector<IDirectSoundBuffer*> buffers;

  OurSide() {
    // Chosen before the device is created, so that Mix() can pull the sound itself with no audio
    // thread competing.
    platform::dsound::UseHeadlessOutput(true);
    DirectSoundCreate8(nullptr, &ds, nullptr);
    DSBUFFERDESC primary{sizeof primary, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr,
                         GUID_NULL};
    IDirectSoundBuffer* p = nullptr;
    ds->CreateSoundBuffer(&primary, &p, nullptr);
    // The listener comes from the primary buffer and holds its own reference, so the buffer
    // pointer can be released next.
    p->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener));
    p->Release();
    for (int i = 0; i < kVoices; ++i) {
      // Even voices are mono and odd ones stereo, which makes 90 of each.
      const bool mono = i % 2 == 0;
      const DWORD rate = mono ? 22050 : 44100;
      const WORD channels = mono ? 1 : 2;
      WAVEFORMATEX f{WAVE_FORMAT_PCM,
                     channels,
                     rate,
                     rate * 2u * channels,
                     static_cast<WORD>(2 * channels),
                     16,
                     0};
      // Two seconds are 88200 bytes for a mono voice and 352800 for a stereo one.
      const DWORD bytes = rate * kSeconds * f.nBlockAlign;
      DSBUFFERDESC desc{sizeof desc, mono ? 0x40090u : 0x88u, bytes, 0, &f, GUID_NULL};
      IDirectSoundBuffer* b = nullptr;
      // A missing voice would make the measured load smaller than stated.
      if (ds->CreateSoundBuffer(&desc, &b, nullptr) != DS_OK) std::abort();
      void *p1, *p2;
      DWORD n1, n2;
      // Locking the entire buffer from offset 0 yields one unbroken region, so only the first
      // pointer needs filling.
      b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
      const auto data = Noise(bytes / 2, static_cast<unsigned>(i));
      std::memcpy(p1, data.data(), n1);
      b->Unlock(p1, n1, p2, n2);
      // From 0 down to -950 hundredths of a decibel, linear gains of 1 to about 0.33; none is
      // silent, so no voice takes the mixer's shortcut.
      b->SetVolume(-(i % 20) * 50);
      if (mono) {
        IDirectSound3DBuffer* b3 = nullptr;
        b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3));
        // Spread from 6 left to 6 right and 1 to 7 ahead, some within the minimum distance of 4
        // and some beyond it. The 360 degree cones make direction irrelevant.
        DS3DBUFFER params{sizeof params,
                          {static_cast<float>(i % 13) - 6, 0, static_cast<float>(i % 7) + 1},
                          {0, 0, 0},
                          360,
                          360,
                          {0, 0, 1},
                          0,
                          4,
                          6344,
                          DS3DMODE_NORMAL};
        // Applied at once, with no later commit of deferred settings.
        b3->SetAllParameters(&params, DS3D_IMMEDIATE);
        b3->Release();
      }
      // Staggers the starts so the loops don't all wrap in the same frame. Dividing and
      // multiplying by the block size rounds down to a whole frame.
      b->SetCurrentPosition((static_cast<DWORD>(i) * 4096u) % bytes / f.nBlockAlign *
                            f.nBlockAlign);
      b->Play(0, 0, DSBPLAY_LOOPING);
      buffers.push_back(b);
    }
  }
  void Mix(std::int16_t* out) { platform::dsound::headless::Render(ds, out, kFrames); }
};

struct SdlSide {
  std::vector<std::vector<std::int16_t>> voices;
  std::vector<std::size_t> positions;
  std::vector<int> volumes;

  SdlSide() {
    for (int i = 0; i < kVoices; ++i) {
      // Stereo at the output rate: 192000 samples for two seconds.
      voices.push_back(Noise(48000 * kSeconds * 2, static_cast<unsigned>(i)));
      // Multiples of 4096 within an even length stay even, so each voice starts on a left sample.
      positions.push_back(static_cast<std::size_t>(i) * 4096 % voices.back().size());
      // From full volume, 128, down to 71.
      volumes.push_back(SDL_MIX_MAXVOLUME - i % 20 * 3);
    }
  }
  void Mix(std::int16_t* out) {
    // SDL_MixAudioFormat adds to what is there, so the buffer must start at zero.
    std::memset(out, 0, kFrames * 4);
    for (int i = 0; i < kVoices; ++i) {
      auto& v = voices[i];
      std::size_t& at = positions[i];
      // Starts over when less than a full frame of samples remains, which keeps it to one mixing
      // call per voice.
      if (at + kFrames * 2 > v.size()) at = 0;
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out), reinterpret_cast<const Uint8*>(&v[at]),
                         AUDIO_S16SYS, kFrames * 4, volumes[i]);
      at += kFrames * 2;
    }
  }
};

using Clock = std::chrono::steady_clock;

// Both sides in one loop, alternating, each timed on its own.
void BM_MixOneFrameAgainstSdlMix(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count; the voices are built once and play on between calls.
  static OurSide ours;
  static SdlSide sdl;
  std::vector<std::int16_t> out(kFrames * 2);
  double oursSeconds = 0, sdlSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours.Mix(out.data());
    // Keeps the compiler from dropping a mix whose output nobody reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    sdl.Mix(out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    sdlSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // The library's own time covers both sides together, so the counters divide each side's total by
  // the iterations.
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursSeconds * 1e3 / n;
  state.counters["sdl_ms"] = sdlSeconds * 1e3 / n;
  state.counters["ratio_ours_per_sdl"] = oursSeconds / sdlSeconds;         // goal: at most 2
  // Share of a 16.7 ms video frame: 0.5 ms would be 3 percent.
  state.counters["frame_share_pct"] = oursSeconds / n / (1.0 / 60) * 100;  // goal: under 3
}
BENCHMARK(BM_MixOneFrameAgainstSdlMix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
