// Refilling one half-second block of a 4-channel 44.1 kHz music container through OnNotify into
// the locked streaming buffer (the container read through the platform's files and descrambled,
// vorbisfile's decoding, Lock and Unlock into the mixer's copy), beside ov_read of the same Ogg
// stream from a plain file into a plain array: the decoding no player can skip. Both sides run
// in one loop, alternating, each timed on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/music_test_files.h"
#include "audio/sound_buffers.h"
#include "platform/dsound/sound_output.h"

namespace {

constexpr long kRate = 44100;
constexpr int kChannels = 4;
constexpr DWORD kBlockBytes = 176400;  // half a second of 4 × 16-bit frames

struct Files {
  std::string folder = (std::filesystem::temp_directory_path() / "vl3-music-stream-bench").string();
  std::string container = folder + "/track.wbs";
  std::string plain = folder + "/track.ogg";
  Files() {
    std::filesystem::create_directories(folder);
    const music_test::Bytes ogg = music_test::EncodeTone(kChannels, kRate, kRate * 12);
    if (!music_test::WriteFileBytes(container, music_test::Container(ogg, 0)) ||
        !music_test::WriteFileBytes(plain, ogg))
      std::abort();
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

struct OurSide {
  IDirectSound8* ds = nullptr;
  SoundBufferManager manager;
  StreamingSoundBuffer* stream = nullptr;
  HANDLE notify = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE command = CreateEvent(nullptr, FALSE, FALSE, nullptr);

  explicit OurSide(const std::string& path) {
    platform::dsound::UseHeadlessOutput(true);
    if (DirectSoundCreate8(nullptr, &ds, nullptr) != DS_OK) std::abort();
    manager.Attach(ds);
    if (manager.CreateStream(&stream, path.c_str(), 0x10180, GUID_NULL, 6, kBlockBytes, notify, -1,
                             command, kSoundSourceContainer) != S_OK ||
        stream->ResetStream() != S_OK || stream->Restart() != S_OK)
      std::abort();
  }
  ~OurSide() {
    delete stream;
    ds->Release();
    CloseHandle(notify);
    CloseHandle(command);
  }
  // The play cursor has just left the next block: refill it.
  void Refill() {
    const DWORD next = stream->NextWriteOffset();
    stream->BufferAt(0)->SetCurrentPosition((next + kBlockBytes) % (6 * kBlockBytes));
    if (stream->OnNotify() != S_OK || stream->NextWriteOffset() == next) std::abort();
  }
};

struct PlainSide {
  OggVorbis_File vf;
  std::vector<char> block = std::vector<char>(kBlockBytes);

  explicit PlainSide(const std::string& path) {
    if (ov_fopen(path.c_str(), &vf) != 0) std::abort();
  }
  ~PlainSide() { ov_clear(&vf); }
  void Refill() {
    int link = 0;
    for (DWORD got = 0; got < kBlockBytes;) {
      const long n =
          ov_read(&vf, block.data() + got, static_cast<int>(kBlockBytes - got), 0, 2, 1, &link);
      if (n > 0)
        got += static_cast<DWORD>(n);
      else if (ov_pcm_seek(&vf, 0) != 0)
        std::abort();
    }
  }
};

using Clock = std::chrono::steady_clock;

void BM_RefillBlockAgainstOvRead(benchmark::State& state) {
  static Files files;
  static OurSide ours(files.container);
  static PlainSide plain(files.plain);
  double oursSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours.Refill();
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    plain.Refill();
    benchmark::DoNotOptimize(plain.block.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursSeconds * 1e3 / n;
  state.counters["ov_read_ms"] = plainSeconds * 1e3 / n;
  state.counters["ratio_ours_per_ov_read"] = oursSeconds / plainSeconds;  // goal: at most 1.2
}
BENCHMARK(BM_RefillBlockAgainstOvRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
