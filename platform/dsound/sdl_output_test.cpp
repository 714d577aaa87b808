// DirectSound through SDL's real playback path, on SDL's dummy and disk drivers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace ds = platform::dsound;

namespace {

// The same rate as the output, so the mixer's step is exactly one frame and the samples pass
// without interpolation.
WAVEFORMATEX Mono48k() { return {WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0}; }

// Returns null when the buffer cannot be created; otherwise the caller releases it.
IDirectSoundBuffer* MakeTone(IDirectSound8* d, const std::vector<std::int16_t>& samples,
                             LONG volume) {
  WAVEFORMATEX f = Mono48k();
  DSBUFFERDESC desc{sizeof desc, DSBCAPS_CTRLVOLUME, static_cast<DWORD>(samples.size() * 2), 0,
                    &f,          GUID_NULL};
  IDirectSoundBuffer* b = nullptr;
  if (d->CreateSoundBuffer(&desc, &b, nullptr) != DS_OK) return nullptr;
  void *p1, *p2;
  DWORD n1, n2;
  // The whole buffer is one region, so n1 covers all samples and the second part is empty.
  b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  std::memcpy(p1, samples.data(), n1);
  b->Unlock(p1, n1, p2, n2);
  b->SetVolume(volume);
  return b;
}

// Polls because playback ends on SDL's audio thread. The ten-second limit turns a stalled device
// into a failed test instead of a hang.
bool WaitUntilStopped(IDirectSoundBuffer* b) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  DWORD status = DSBSTATUS_PLAYING;
  while (std::chrono::steady_clock::now() < until) {
    b->GetStatus(&status);
    if (!(status & DSBSTATUS_PLAYING)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A nonzero phase makes the first sample nonzero, which lets a test find where the tone begins in
// a recording.
std::vector<std::int16_t> Tone(int n, double amplitude, double step, double phase) {
  std::vector<std::int16_t> v(n);
  for (int i = 0; i < n; ++i)
    v[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(i * step + phase)));
  return v;
}

TEST(SdlOutput, DiskDriverCapturesWhatTheHeadlessMixerMakes) {
  // The second tone ends 600 frames before the first, so the mix also covers a voice stopping
  // while another plays on. At -600 it peaks near 6000, and the sum stays well below clipping.
  const auto a = Tone(2400, 9000, 0.0713, 0.5), b = Tone(1800, 12000, 0.2, 1.0);
  // The headless mix of the two tones.
  ds::UseHeadlessOutput(true);
  IDirectSound8* headless = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &headless, nullptr), DS_OK);
  IDirectSoundBuffer *ha = MakeTone(headless, a, 0), *hb = MakeTone(headless, b, -600);
  ha->Play(0, 0, 0);
  hb->Play(0, 0, 0);
  std::vector<std::int16_t> expected(2400 * 2);
  // Mixes the full length of the longer tone in one call, whereas SDL asks for smaller pieces; the
  // results must still match.
  ds::headless::Render(headless, expected.data(), 2400);
  ha->Release();
  hb->Release();
  headless->Release();
  ds::UseHeadlessOutput(false);

  platform::testing::TempFolder folder;
  const std::string file = folder / "out.raw";
  platform::testing::EnvironmentGuard environment;
  // The driver and its file are read when the device opens, so they are set before
  // DirectSoundCreate8.
  environment.Set("SDL_AUDIODRIVER", "disk");
  environment.Set("SDL_DISKAUDIOFILE", file);
  environment.Set("SDL_DISKAUDIODELAY", "1");  // ten times faster than real time
  IDirectSound8* d = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &d, nullptr), DS_OK);
  EXPECT_EQ(ds::OutputRate(d), 48000u);
  IDirectSoundBuffer *da = MakeTone(d, a, 0), *db = MakeTone(d, b, -600);
  ASSERT_TRUE(da && db);
  // Both start in the same callback.
  ds::PauseOutput(d, true);
  // With the output paused no callback runs between the two calls; otherwise one tone could start
  // a callback earlier and the comparison would fail.
  da->Play(0, 0, 0);
  db->Play(0, 0, 0);
  ds::PauseOutput(d, false);
  // The first tone is the longer one, so its end implies that the other has ended too.
  EXPECT_TRUE(WaitUntilStopped(da));
  da->Release();
  db->Release();
  d->Release();  // closes the device and the file
  environment.Restore();

  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> captured(bytes.size() / 2);
  std::memcpy(captured.data(), bytes.data(), captured.size() * 2);
  // Callbacks before the tones started wrote silence, so the comparison begins at the first
  // nonzero sample.
  std::size_t start = 0;
  while (start < captured.size() && captured[start] == 0) ++start;
  // More may follow, since the device goes on writing silence until it closes.
  ASSERT_GE(captured.size(), start + expected.size()) << "the tones were captured whole";
  // An odd index would mean that the recording begins on a right sample.
  ASSERT_EQ(start % 2, 0u);
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(captured[start + i], expected[i]) << "sample " << i;
}

TEST(SdlOutput, DummyDriverPlaysBuffersToTheirEnd) {
  platform::testing::EnvironmentGuard env;
  env.Set("SDL_AUDIODRIVER", "dummy");
  IDirectSound8* d = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &d, nullptr), DS_OK);
  IDirectSoundBuffer* b = MakeTone(d, Tone(2400, 1000, 0.1, 0), 0);
  ASSERT_NE(b, nullptr);
  std::vector<std::int16_t> out(16);
  // Pulling sound by hand is refused for a device that has its own audio thread.
  EXPECT_FALSE(ds::headless::Render(d, out.data(), 8)) << "SDL mixes this one";
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  EXPECT_TRUE(WaitUntilStopped(b));
  // Starts at 1 so that the zero has to come from the call: a voice that has played out is
  // rewound.
  DWORD play = 1;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
  b->Release();
  d->Release();
}

// Keeps the game side writing, changing volume and asking for positions while the audio thread
// mixes the same buffer, then closes the device in the middle of playback.
TEST(SdlOutput, ClosingJoinsTheAudioThreadWhileTheGameWorks) {
  platform::testing::EnvironmentGuard env;
  env.Set("SDL_AUDIODRIVER", "dummy");
  IDirectSound8* d = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &d, nullptr), DS_OK);
  IDirectSoundBuffer* b = MakeTone(d, Tone(48000, 1000, 0.1, 0), 0);
  ASSERT_NE(b, nullptr);
  b->Play(0, 0, DSBPLAY_LOOPING);
  for (int i = 0; i < 200; ++i) {
    void *p1, *p2;
    DWORD n1, n2;
    // The offsets reach at most 79600, so 4000 bytes always fit before the end of 96000 and the
    // second region stays empty.
    ASSERT_EQ(b->Lock(static_cast<DWORD>(i * 400) % 96000, 4000, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, i, n1);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    b->SetVolume(-(i % 50) * 10);
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
  }
  // The device goes while the buffer still plays; the buffer stays usable, silently.
  EXPECT_EQ(d->Release(), 0u);
  DWORD status = 0;
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  b->Release();
}

TEST(SdlOutput, NoDeviceFailsWithOneLine) {
  platform::testing::EnvironmentGuard env;
  env.Set("SDL_AUDIODRIVER", "no-such-driver");
  testing::internal::CaptureStderr();
  // A non-null start value shows that a failed creation clears the pointer itself.
  IDirectSound8* d = reinterpret_cast<IDirectSound8*>(1);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &d, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(d, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the game runs silent"), std::string::npos) << err;
  // One newline means exactly one line, with nothing added by SDL or a library.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// ALSA without the card it is sent to: its own error lines stay off the terminal.
TEST(SdlOutput, AlsaWithoutACardLeavesOnlyOurLine) {
  platform::testing::EnvironmentGuard env;
  env.Set("SDL_AUDIODRIVER", "alsa");
  env.Set("ALSA_CARD", "vl3-no-such-card");
  testing::internal::CaptureStderr();
  IDirectSound8* d = nullptr;
  const HRESULT hr = DirectSoundCreate8(nullptr, &d, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // Restored before the possible skip, which leaves the test at once.
  env.Restore();
  // Where the configuration leads to a working device in spite of the variable, there is no
  // failure to observe.
  if (hr == DS_OK) {
    d->Release();
    GTEST_SKIP() << "ALSA sends the default device elsewhere here";
  }
  // The prefix of the lines that ALSA's own default handler prints.
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
