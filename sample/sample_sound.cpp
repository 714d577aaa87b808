#include "sample/sample_sound.h"

#include <algorithm>
#include <cmath>

#include "audio/bgm_requests.h"
#include "audio/music_test_files.h"
#include "audio/sound_banks.h"
#include "audio/sound_driver_fixture.h"
#include "audio/voice_pack.h"

namespace sample {
namespace {

constexpr std::uint32_t kRate = 22050;
constexpr int kSoundsPerBank = 64;
constexpr long kMusicFrames = kRate * 3;

// "." and backslashes of the game's paths to a relative path of the installation.
std::string InstallPath(std::string path) {
  if (path.rfind(".\\", 0) == 0) path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Sound s of a bank: a 50 ms blip, its pitch rising with s and the bank, fading out.
std::vector<std::int16_t> Blip(int bank, int s) {
  const double f = 220.0 * std::pow(2.0, ((bank * 5 + s) % 36) / 12.0);
  std::vector<std::int16_t> pcm(kRate / 20);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double fade = 1.0 - static_cast<double>(i) / static_cast<double>(pcm.size());
    pcm[i] = static_cast<std::int16_t>(6000.0 * fade * std::sin(2 * 3.14159265 * f * t));
  }
  return pcm;
}

void AddBank(std::vector<SoundFile>* out, const std::string& stem, int bank, bool positioned) {
  std::vector<sound_test::Sound> sounds;
  for (int s = 0; s < kSoundsPerBank; ++s)
    sounds.push_back(sound_test::Sound{
        10, {sound_test::Layer{sound_test::FormatWord(kRate, 1), 0,
                               sound_test::Samples(Blip(bank, s))}}});
  const sound_test::BankImages b = sound_test::BuildBank(sounds, positioned);
  out->push_back({stem + ".pchd", b.header});
  out->push_back({stem + ".pcbd", b.body});
}

}  // namespace

bool SoundFiles(std::vector<SoundFile>* out) {
  const music_test::Bytes tone = music_test::EncodeTone(1, kRate, kMusicFrames, 0.1f);
  if (tone.empty()) return false;
  std::vector<SoundFile> files;
  for (int bank = 0; bank < kEffectBankCount; ++bank)
    AddBank(&files, InstallPath(BuildSoundBankPath(kSoundBankEffect, bank, "")), bank,
            bank == kEffectBankCount - 1);  // the 3D environment bank is positioned
  // The generic soldiers' action voices (voice sets 50..54) of the Japanese voices.
  for (int set = 50; set < kVoiceSetCount; ++set)
    AddBank(&files, "media/data/sound/se/actionvoice_JP/" + std::to_string(set) + "general", set,
            false);
  // The voice pack: its clips' places are the program's; the sample has none of them.
  files.push_back({InstallPath(GetVoicePackPath(2)), {}});
  for (int track = 0; const char* path = GetBgmTrackPath(track); ++track)
    files.push_back({InstallPath(path), music_test::Container(tone, 0)});
  *out = std::move(files);
  return true;
}

}  // namespace sample
