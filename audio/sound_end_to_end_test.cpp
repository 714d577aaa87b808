// From start-up to the sound device: InitSound on SDL's disk driver, the front-end set, and a
// system sound; the captured file holds the bank's samples at the effect volume, as the
// headless mixer makes them from a plain buffer at that volume.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/sound_system_fixture.h"
#include "platform/testing/environment_guard.h"

namespace sound_test {
namespace {

constexpr DWORD kFrames = 2400;
constexpr int kEndToEndSeLevel = 12;
constexpr std::int32_t kSystemRowOffset = -400;

std::vector<std::int16_t> SeSamples() {
  std::vector<std::int16_t> v(kFrames);
  for (DWORD i = 0; i < kFrames; ++i)
    v[i] = static_cast<std::int16_t>(std::lround(9000 * std::sin(i * 0.0713 + 0.5)));
  return v;
}

// The headless mix of the samples in one buffer at `volume`.
std::vector<std::int16_t> ReferenceMix(const std::vector<std::int16_t>& samples, LONG volume) {
  platform::dsound::UseHeadlessOutput(true);
  IDirectSound8* d = nullptr;
  EXPECT_EQ(DirectSoundCreate8(nullptr, &d, nullptr), DS_OK);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
  DSBUFFERDESC desc{sizeof desc, DSBCAPS_CTRLVOLUME, kFrames * 2, 0, &f, GUID_NULL};
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(d->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  void *p1, *p2;
  DWORD n1, n2;
  b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  std::memcpy(p1, samples.data(), n1);
  b->Unlock(p1, n1, p2, n2);
  b->SetVolume(volume);
  b->Play(0, 0, 0);
  std::vector<std::int16_t> out(kFrames * 2);
  platform::dsound::headless::Render(d, out.data(), kFrames);
  b->Release();
  d->Release();
  platform::dsound::UseHeadlessOutput(false);
  return out;
}

TEST(SoundEndToEnd, ASystemSoundReachesTheDiskDriverAtTheEffectVolume) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  platform::testing::TempFolder folder;
  char here[4096];
  const DWORD length = GetCurrentDirectory(sizeof here, here);
  ASSERT_TRUE(length > 0 && length < sizeof here);
  ASSERT_TRUE(SetCurrentDirectory(folder.path().c_str()));
  const std::vector<std::int16_t> tone = SeSamples();
  const BankImages system =
      BuildBank({Sound{10, {Layer{FormatWord(48000, 1), 0, Samples(tone)}}},
                 Sound{10, {Layer{FormatWord(48000, 1), 0, Samples({1, 2, 3})}}}});
  ASSERT_TRUE(WriteBytes(folder / "media/data/sound/se/system.pchd", system.header));
  ASSERT_TRUE(WriteBytes(folder / "media/data/sound/se/system.pcbd", system.body));
  ResetSoundConfig();
  SetSeVolumeLevel(kEndToEndSeLevel);
  const LONG volume = EffectVolumeOfLevel(kEndToEndSeLevel) + kSystemRowOffset;
  const std::vector<std::int16_t> expected = ReferenceMix(tone, volume);

  const std::string file = folder / "out.raw";
  platform::testing::EnvironmentGuard env;
  env.Set("SDL_AUDIODRIVER", "disk");
  env.Set("SDL_DISKAUDIOFILE", file);
  env.Set("SDL_DISKAUDIODELAY", "1");
  ASSERT_EQ(InitSound(nullptr), 1);
  LoadSoundSet(kSoundSetFrontEnd);
  EXPECT_EQ(g_SoundDriver.Slot(0).bankVolume, volume);
  PlaySystemSound(0);
  UpdateSoundFrame(0);
  EXPECT_TRUE(IsSoundBankPlaying(0));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (IsSoundBankPlaying(0) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    UpdateSoundFrame(0);
  }
  EXPECT_FALSE(IsSoundBankPlaying(0)) << "the sound played to its end";
  ShutdownSound();  // closes the device and the file
  env.Restore();
  ASSERT_TRUE(SetCurrentDirectory(here));

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<std::int16_t> captured(bytes.size() / 2);
  std::memcpy(captured.data(), bytes.data(), captured.size() * 2);
  std::size_t start = 0;
  while (start < captured.size() && captured[start] == 0) ++start;
  ASSERT_GE(captured.size(), start + expected.size()) << "the sound was captured whole";
  ASSERT_EQ(start % 2, 0u);
  ASSERT_NE(expected[0], 0);
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(captured[start + i], expected[i]) << "sample " << i;
  // Quieter than the samples themselves, and nothing else after them.
  EXPECT_LT(std::abs(expected[2]), std::abs(tone[1]));
  for (std::size_t i = start + expected.size(); i < captured.size(); ++i)
    ASSERT_EQ(captured[i], 0) << "sample " << i;
}

}  // namespace
}  // namespace sound_test
