// Test fixture for the sound front end: sound started on a headless DirectSound in a temporary
// working folder that holds synthetic bank files, voice packs and music tracks, a GameApp for
// the voice language, and a reader of the packets queued in the driver's ring.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "audio/bgm_requests.h"
#include "audio/music_test_files.h"
#include "audio/sound_bank_image.h"
#include "audio/sound_banks.h"
#include "audio/sound_driver.h"
#include "audio/sound_driver_fixture.h"
#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "audio/sound_volume.h"
#include "audio/testing/headless_sound.h"
#include "audio/voice_pack.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "platform/dsound/sound_output.h"
#include "platform/files/files.h"
#include "platform/testing/temp_folder.h"
#include "save/save_options.h"

namespace sound_test {

using Bytes = std::vector<std::uint8_t>;
using audio_testing::Packet;

// File stems by the index that WriteEffectBank takes. The index is not a driver slot: env_multi is
// index 4 here but plays from slots 7 and 8.
inline const char* const kEffectNames[6] = {"system", "attack",    "move",
                                            "vsmode", "env_multi", "env_3d"};

// A bank of `sounds` one-layer sounds at 48 kHz; `mark` makes its samples its own.
inline BankImages MarkedBank(int sounds, int mark, bool positioned = false,
                             std::uint32_t frames = 64) {
  std::vector<Sound> list;
  for (int s = 0; s < sounds; ++s) {
    std::vector<std::int16_t> pcm(frames);
    // Frame 8 of sound 3 with mark 2 is 200 + 30 + 1 + 1 = 232. The last term runs from 1 to 7, so
    // neighbouring sounds share no sample value and even mark 0 is not silent.
    for (std::uint32_t i = 0; i < frames; ++i)
      pcm[i] = static_cast<std::int16_t>(mark * 100 + s * 10 + static_cast<int>(i % 7) + 1);
    list.push_back(Sound{10, {Layer{FormatWord(48000, 1), 0, Samples(pcm)}}});
  }
  return BuildBank(list, positioned);
}

using audio_testing::QueuedPackets;

// Copied out with memcpy because the field may not be aligned within the packet. The caller must
// keep at + 4 within the packet's size.
inline std::int32_t PacketI32(const Packet& p, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, p.data() + at, 4);
  return v;
}
// Low byte first: the bytes 00 23 give 0x2300.
inline std::uint16_t PacketU16(const Packet& p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
inline float PacketF32(const Packet& p, std::size_t at) {
  float v;
  std::memcpy(&v, p.data() + at, 4);
  return v;
}

// Packets of one kind.
inline std::vector<Packet> Kind(const std::vector<Packet>& all, std::uint8_t kind) {
  std::vector<Packet> out;
  for (const Packet& p : all)
    if (p[0] == kind) out.push_back(p);
  return out;
}

// Makes the missing folders first, so a test can name any path below the temporary folder.
inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return music_test::WriteFileBytes(path, bytes);
}

inline std::int32_t EffectVolumeOfLevel(int level) {
  // The division is in whole numbers, as for a 14-bit volume: level 12 gives 196596 / 15 = 13106,
  // about 0.8 of full. Level 15 gives exactly 1.
  return ConvertVolumeToMillibels(static_cast<float>(level * 16383 / 15) / 16383.0f);
}

class SoundSystemTest : public ::testing::Test {
 protected:
  // Sound is started by SetUp unless a test class says otherwise.
  virtual bool StartsSound() const { return true; }

  // Puts process-wide state back to a known start, then lays out the files, and starts sound last
  // because InitSound reads them. A failed assertion here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    platform::dsound::UseHeadlessOutput(true);
    char here[4096];
    const DWORD length = GetCurrentDirectory(sizeof here, here);
    // GetCurrentDirectory returns 0 on failure and the size it needs when the buffer is too small,
    // so both ends are checked.
    ASSERT_TRUE(length > 0 && length < sizeof here);
    cwd_ = here;
    // The game opens its media files by relative path, so the working folder decides which files
    // it finds.
    ASSERT_TRUE(SetCurrentDirectory(folder_.path().c_str()));
    ClearStandIns();
    g_BattleFlags = 0;
    ResetSoundConfig();
    ResetVoiceBankQueues();
    ResetVoicePackTables();
    SetVoiceClipList(nullptr, 0);
    for (int v = 0; v < kPlayableVoiceSets; ++v) SetActionVoiceStem(v, "");
    ResetUnitsBattleState();
    for (int p = 0; p < 2; ++p) PutPlayerCharacter(p, {0, 0, 0, 1});
    app_ = std::make_unique<GameApp>();
    g_App = app_.get();
    ASSERT_TRUE(app_->LoadVoiceLanguageSlots());
    UseVoiceLanguage(2);
    // The resident bank has to be on disk before InitSound. An empty voice pack is enough to avoid
    // the report of a missing one.
    WriteEffectBank(0, MarkedBank(8, 0));
    ASSERT_TRUE(WriteBytes(Path("media/data/sound/voice/voice_jp.bns"), {}));
    if (StartsSound()) {
      ASSERT_EQ(InitSound(nullptr), 1);
    }
  }

  void TearDown() override {
    // Sound ends first, while the application and the temporary files still exist. This also runs
    // for tests that did not start it.
    ShutdownSound();
    ResetPlayerControls();
    g_BattleFlags = 0;
    app_.reset();
    g_App = nullptr;
    ClearStandIns();
    // Leaves the temporary folder before folder_ is destroyed, which happens after TearDown.
    EXPECT_TRUE(SetCurrentDirectory(cwd_.c_str()));
    platform::dsound::UseHeadlessOutput(false);
  }

  // Player p's character (fighter 190 + p) has its centre at `at`.
  static void PutPlayerCharacter(int p, const Vec4& at) {
    g_PlayerControls[p].character = static_cast<std::uint8_t>(190 + p);
    GetCharacterRecord(190 + p)->centre = at;
  }

  // 2 (slot 0 of the game's table), 1 (slot 1), or 0 (no application).
  void UseVoiceLanguage(int language) {
    if (language == 0) {
      // Only the global pointer is cleared; app_ keeps the application, so a later call can bring
      // it back.
      g_App = nullptr;
      return;
    }
    g_App = app_.get();
    ASSERT_TRUE(app_->SelectVoiceLanguageSlot(language == 2 ? 0 : 1));
    ASSERT_EQ(GetSoundVoiceLanguage(), static_cast<std::uint32_t>(language));
  }

  std::string Path(const std::string& relative) const { return folder_ / relative; }

  void WriteBank(const std::string& stemPath, const BankImages& bank) {
    ASSERT_TRUE(WriteBytes(Path(stemPath + ".pchd"), bank.header));
    ASSERT_TRUE(WriteBytes(Path(stemPath + ".pcbd"), bank.body));
    // Kept for comparison with a slot later. A failed write returns before this line, and writing
    // the same stem again replaces the copy.
    written_[stemPath] = bank;
  }
  void WriteEffectBank(int index, const BankImages& bank) {
    WriteBank(std::string("media/data/sound/se/") + kEffectNames[index], bank);
  }
  void WriteAllEffectBanks() {
    // Starts at 1 because SetUp writes bank 0. Sizes and marks differ, so a bank in the wrong slot
    // shows up: index 4 has 6 sounds and samples from 401. Only env_3d, index 5, is positioned.
    for (int i = 1; i < 6; ++i) WriteEffectBank(i, MarkedBank(i + 2, i, i == 5));
  }
  // Action voices of the Japanese folder; sets 0..41 get the stem "NNofficer".
  std::string VoiceStem(int voiceSet) {
    char stem[32];
    // Two digits at least: set 7 is "07officer", 45 is "45famous" and 50 is "50general".
    std::snprintf(stem, sizeof stem, "%02d%s", voiceSet,
                  voiceSet < 42    ? "officer"
                  : voiceSet == 42 ? "editman"
                  : voiceSet == 43 ? "editwoman"
                  : voiceSet < 50  ? "famous"
                                   : "general");
    return stem;
  }
  void WriteVoiceBank(int voiceSet, const char* folder = "actionvoice_JP") {
    // Only the playable sets have a stem to register; the others are just written under their
    // name.
    if (voiceSet < kPlayableVoiceSets) SetActionVoiceStem(voiceSet, VoiceStem(voiceSet));
    WriteBank(std::string("media/data/sound/se/") + folder + "/" + VoiceStem(voiceSet),
              MarkedBank(2, 10 + voiceSet % 100));
  }
  // A stem that was not written gives an empty bank, because the map adds a missing entry.
  const BankImages& Written(const std::string& stemPath) { return written_[stemPath]; }
  const BankImages& WrittenEffect(int index) {
    return written_[std::string("media/data/sound/se/") + kEffectNames[index]];
  }
  // Looks only in the default folder of WriteVoiceBank; for a bank in another folder use Written
  // with its full stem.
  const BankImages& WrittenVoice(int voiceSet) {
    return written_[std::string("media/data/sound/se/actionvoice_JP/") + VoiceStem(voiceSet)];
  }

  // Whether the slot holds exactly these images.
  static ::testing::AssertionResult Holds(std::uint32_t slot, const BankImages& bank) {
    const SoundBankSlot& s = g_SoundDriver.Slot(slot);
    if (!s.header || !s.body) return ::testing::AssertionFailure() << "slot " << slot << " empty";
    // The sizes are compared first, so that memcmp does not read past the end of either image.
    if (s.headerSize != bank.header.size() || s.bodySize != bank.body.size() ||
        std::memcmp(s.header, bank.header.data(), bank.header.size()) != 0 ||
        std::memcmp(s.body, bank.body.data(), bank.body.size()) != 0)
      return ::testing::AssertionFailure() << "slot " << slot << " holds other images";
    return ::testing::AssertionSuccess();
  }
  static bool Empty(std::uint32_t slot) { return !g_SoundDriver.Slot(slot).header; }

  // Mixes frames on the headless device; the left channel.
  std::vector<std::int16_t> Mix(DWORD frames) {
    // The device renders interleaved stereo, two samples a frame, so the left channel is at the
    // even indices.
    std::vector<std::int16_t> out(frames * 2);
    // An expectation rather than an assertion, because a fatal assertion cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(platform::dsound::headless::Render(g_DirectSound, out.data(), frames));
    std::vector<std::int16_t> left(frames);
    for (DWORD i = 0; i < frames; ++i) left[i] = out[2 * i];
    return left;
  }

  // Declared first, so it is destroyed last, after the application.
  platform::testing::TempFolder folder_;
  std::string cwd_;
  std::unique_ptr<GameApp> app_;
  std::map<std::string, BankImages> written_;
};

}  // namespace sound_test
