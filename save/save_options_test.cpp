// The options block, the sound levels, the settings files and ApplySaveOptions.
#include "save/save_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/game_app_fixture.h"
#include "audio/bgm_requests.h"
#include "audio/music_stream_player.h"
#include "audio/sound_banks.h"
#include "audio/sound_driver.h"
#include "audio/sound_volume.h"
#include "audio/testing/headless_sound.h"
#include "save/save_record.h"
#include "save/settings_files.h"

namespace {

using app_testing::GameAppTest;

// Checks the options block through its setters and its raw bytes, then the sound levels, then the
// settings files and ApplySaveOptions with an application running. The first group needs no
// application and starts from a ResetSaveData before each test. The SettingsFilesTest group starts
// an application over a data folder of its own, because the settings records and the display
// device belong to it. The last test runs with no application at all and expects the writers to
// refuse.
class SaveOptionsTest : public ::testing::Test {
 protected:
  // ResetSaveData ends in ApplySaveOptions, so it comes first: whatever that call does is over
  // before the clearing and before recording is turned on.
  void SetUp() override {
    ResetSaveData();
    ClearStandIns();
    RecordStandInCalls(true);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
  }
};

TEST_F(SaveOptionsTest, GammaLevels) {
  // Above zero the values fall by 3 a level, from 24 at level 0 to 0 at level 8. Below zero they
  // fit 24/7 a level cut toward zero: level 11 is three steps down, -10.29, stored as -10.
  const int values[16] = {24, 21, 18, 15, 12, 9, 6, 3, 0, -3, -6, -10, -13, -17, -20, -24};
  for (int level = 0; level < 16; ++level) {
    SetGammaLevel(level);
    EXPECT_EQ(GetGammaValue(), values[level]) << level;
    EXPECT_EQ(GetSaveOptions()->gammaLevel, level);
  }
  // A level outside 0..15 is stored as the nearest end and the gamma value follows the stored
  // level, so 20 acts as 15 and -3 as 0.
  struct Case {
    int level, stored, value;
  } cases[] = {{20, 15, -24}, {-3, 0, 24}, {11, 11, -10}, {15, 15, -24}};
  for (const Case& c : cases) {
    SetGammaLevel(c.level);
    EXPECT_EQ(GetSaveOptions()->gammaLevel, c.stored) << c.level;
    EXPECT_EQ(GetGammaValue(), c.value) << c.level;
  }
}

TEST_F(SaveOptionsTest, HeardSeenAndEndingSets) {
  SaveOptions& o = *GetSaveOptions();
  o.heardMusic = 0;
  // The argument is a track key, not a bit number: key 41 belongs to entry 25, so bit 25 is set.
  // Keys 42 and -1 belong to no entry and must leave the set alone.
  MarkBgmTrackHeard(41);
  EXPECT_EQ(o.heardMusic, std::uint64_t{1} << 25);
  MarkBgmTrackHeard(42);
  MarkBgmTrackHeard(-1);
  EXPECT_EQ(o.heardMusic, std::uint64_t{1} << 25);
  EXPECT_TRUE(IsBgmTrackHeard(25));
  EXPECT_EQ(GetBgmTrackKey(25), 41);
  EXPECT_EQ(GetBgmTrackKey(32), 40);
  EXPECT_EQ(GetBgmTrackKey(33), 31);
  // Every key 0..41 marks its own entry.
  for (int key = 0; key < 42; ++key) MarkBgmTrackHeard(key);
  // 42 marks filling all 42 bits prove that no two keys share an entry.
  EXPECT_EQ(o.heardMusic, (std::uint64_t{1} << 42) - 1);

  o.seenMovies = 0;
  // Keys 0 and 32 lie outside the viewer's keys and set nothing, while key 2 is entry 0 and sets
  // bit 0.
  MarkMovieSeen(0);
  MarkMovieSeen(32);
  EXPECT_EQ(o.seenMovies, 0u);
  MarkMovieSeen(2);
  EXPECT_EQ(o.seenMovies, 1u);
  EXPECT_TRUE(IsMovieSeen(0));
  EXPECT_EQ(GetMovieKey(29), 31);

  // Kingdom 7, ending 3 is bit 7 x 4 + 3 = 31, the top bit of the word.
  MarkEndingSeen(7, 3);
  EXPECT_EQ(o.seenEndings, 0x80000000u);
  EXPECT_TRUE(IsEndingSeen(7, 3));
  EXPECT_FALSE(IsEndingSeen(0, 0));
  // Both calls are out of range. Ending 4 of kingdom 0 would otherwise land on bit 4, which is
  // ending 0 of kingdom 1.
  MarkEndingSeen(8, 0);
  MarkEndingSeen(0, 4);
  EXPECT_EQ(o.seenEndings, 0x80000000u);
}

TEST_F(SaveOptionsTest, SmallOptions) {
  // Both options share one byte, so each setter must keep the other's bits: 0x80 with slot 2 gives
  // 0x82, and turning subtitles off leaves 0x02.
  SetSubtitlesOn(1);
  SetVoiceLanguageOption(2);
  EXPECT_EQ(GetSaveOptions()->voiceAndSubtitles, 0x82);
  EXPECT_TRUE(IsSubtitlesOn());
  SetSubtitlesOn(0);
  EXPECT_EQ(GetSaveOptions()->voiceAndSubtitles, 0x02);

  SetDifficultyOption(2);
  SetEventSkipOption(1);
  SetForceFeedbackOff(1, 1);
  SetPlayerTurnDirection(0, 1);
  SetSceneOrderOption(6);
  SetSceneRepeatOption(0);
  SetScenePlaylistEntry(17, 40);
  // Reading raw bytes pins the stored layout, which the getters alone would not: bytes 146 to 153
  // run from difficulty to sceneRepeat, and role 17 of the playlist is byte 154 + 17 = 171.
  const auto* block = reinterpret_cast<const std::uint8_t*>(GetSaveOptions());
  EXPECT_EQ(std::vector<std::uint8_t>(block + 146, block + 154),
            (std::vector<std::uint8_t>{2, 1, 0, 1, 1, 0, 6, 0}));
  EXPECT_EQ(block[171], 40);
  EXPECT_TRUE(IsForceFeedbackOff(1));
  EXPECT_EQ(GetDifficultyOption(), 2);
  EXPECT_EQ(GetScenePlaylistEntry(0), 0);
  EXPECT_EQ(GetScenePlaylistEntry(2), 11);

  // The defaults come back with the levels at 15.
  SetBgmVolumeLevel(3);
  ResetSaveOptions();
  EXPECT_EQ(GetDifficultyOption(), 1);
  EXPECT_EQ(GetSceneRepeatOption(), 1);
  EXPECT_EQ(GetBgmVolumeLevel(), 15);
  EXPECT_EQ(GetSaveOptions()->buttons[1][7], 0x00400000u);
  EXPECT_EQ(GetSaveOptions()->buttons[0][15], 0x00008000u);
}

TEST_F(SaveOptionsTest, SoundLevelsScaleTo14Bits) {
  SetBgmVolumeLevel(15);
  EXPECT_EQ(GetBgmVolumeScaled(0), 16383);
  // The results are cut, not rounded up: 80 % of 16383 is 13106.4, and level 1 is 16383 / 15 =
  // 1092.2.
  EXPECT_EQ(GetBgmVolumeScaled(1), 13106);
  SetBgmVolumeLevel(1);
  EXPECT_EQ(GetBgmVolumeScaled(0), 1092);
  SetSeVolumeLevel(0);
  EXPECT_EQ(GetSeVolumeScaled(), 0);
  SetSeVolumeLevel(7);
  {
    audio_testing::HeadlessSound sound;
    ApplyBgmVolume(1);
    ApplySeVolume();
    // The music level is still 1 here, so the reduced volume is 80 % of 1092, cut to 873. Effects
    // level 7 gives 16383 x 7 / 15, cut to 7645, before the conversion to millibels.
    EXPECT_EQ(GetBgmVolume(), 873);
    EXPECT_EQ(GetSoundEffectsVolume(), ConvertVolumeToMillibels(7645 / 16383.0f));
  }
  ResetSoundConfig();
  EXPECT_EQ(GetBgmVolumeLevel(), 15);
  EXPECT_EQ(GetSeVolumeLevel(), 15);
}

// ---- with the application: its settings records, gamma and voice language

class SettingsFilesTest : public GameAppTest {
 protected:
  // The data folder is made before any write, since the writers do not create a missing one; they
  // make only the settings folders below it.
  void SetUp() override {
    GameAppTest::SetUp();
    std::filesystem::create_directories(folder / "data");
    Start();
  }
  std::filesystem::path SettingsPath(const char* name) const {
    return std::filesystem::path(folder.path()) / "data" / "VEMO" / "Orvantide 3" / name;
  }
  // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty vector,
  // so a size check must come before indexing.
  static std::vector<std::uint8_t> Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(SettingsFilesTest, ApplySaveOptionsInOrder) {
  SetGammaLevel(0);
  SetBgmVolumeLevel(15);
  SetSeVolumeLevel(1);
  GetSaveOptions()->voiceAndSubtitles = 0x81;
  // An earlier request for another volume, which ApplySaveOptions has to replace with the level's
  // 16383.
  RequestBgmVolume(100);
  ApplySaveOptions();
  // The music and effect volumes took effect in the sound frame that ended it.
  EXPECT_EQ(GetBgmVolume(), 16383);
  EXPECT_EQ(g_BgmStream.Volume(), 0);
  const std::int32_t effect = ConvertVolumeToMillibels(1092 / 16383.0f);
  EXPECT_EQ(GetSoundEffectsVolume(), effect);
  // An empty ring shows that the closing sound frame consumed the queued commands, so the slot's
  // volume below is already the new one.
  EXPECT_EQ(g_SoundDriver.RingUsed(), 0u);
  EXPECT_EQ(g_SoundDriver.Slot(0).bankVolume, effect + GetSoundBankVolumeOffset(0));
  EXPECT_EQ(app->GetVoiceLanguageSlot(), 1);
  // The stored gamma value reached the device's ramp: 24 darkens the middle of the ramp.
  D3DGAMMARAMP ramp{};
  app->m_pd3dDevice->GetGammaRamp(0, &ramp);
  // A straight ramp holds i x 257, so 128 x 257 is its middle; the curve must dip below it while
  // the end stays at 255 x 257 = 65535.
  EXPECT_LT(ramp.red[128], 128 * 257);
  EXPECT_EQ(ramp.red[255], 65535);

  // The sound levels live in the application's record.
  EXPECT_EQ(AppSoundSettings()->seVolume, 1);
}

TEST_F(SettingsFilesTest, GraphicsAndSoundFilesAreTheRecordsAsTheyStand) {
  GraphicsSettings& g = *app->GetGraphicsSettings();
  // A wrong tag is planted on purpose: the writer puts 1.7 into the record itself before saving
  // it, so both the record and the file show it.
  g.formatTag = 2.0f;
  g.width = 800;
  g.timing = 1;
  ASSERT_TRUE(WriteGraphicsConfigFile());
  EXPECT_EQ(g.formatTag, 1.7f);
  const std::vector<std::uint8_t> graphics = Read(SettingsPath("graphics.cfg"));
  ASSERT_EQ(graphics.size(), 56u);
  // Little-endian fields of four bytes: the float 1.7, then 800 as 20 03 00 00, then 768 as 00 03
  // 00 00.
  EXPECT_EQ(std::vector<std::uint8_t>(graphics.begin(), graphics.begin() + 12),
            (std::vector<std::uint8_t>{0x9A, 0x99, 0xD9, 0x3F, 0x20, 0x03, 0, 0, 0, 3, 0, 0}));
  EXPECT_EQ(graphics[32], 8);  // anisotropy
  EXPECT_EQ(graphics[52], 1);  // timing

  AppSoundSettings()->formatTag = 0.0f;
  SetBgmVolumeLevel(4);
  SetSeVolumeLevel(9);
  ASSERT_TRUE(WriteSoundConfigFile());
  EXPECT_EQ(Read(SettingsPath("sound.cfg")),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 4, 9}));

  // Written again over the old file, the folder being there already; no temporary is left.
  SetSeVolumeLevel(2);
  ASSERT_TRUE(WriteSoundConfigFile());
  EXPECT_EQ(Read(SettingsPath("sound.cfg")).back(), 2);
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(SettingsPath("sound.cfg").parent_path()))
    ++entries;
  // The two entries are graphics.cfg and sound.cfg; a temporary left behind would make three.
  EXPECT_EQ(entries, 2);
}

// No settings page shows a failed write: one line on standard error says what failed and where.
TEST_F(SettingsFilesTest, NoDocumentsFolderWritesNothingAndSaysSo) {
  const std::filesystem::path missing = folder / "missing";
  // The variable changes after the application has started, so this also shows that the writers
  // look it up when they write.
  environment.Set("XDG_DATA_HOME", missing.string());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteGraphicsConfigFile());
  EXPECT_FALSE(WriteSoundConfigFile());
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(said,
            "vl3: graphics.cfg was not written: there is no data folder ($XDG_DATA_HOME or "
            "~/.local/share)\n"
            "vl3: sound.cfg was not written: there is no data folder ($XDG_DATA_HOME or "
            "~/.local/share)\n");

  // A file where the settings folder belongs: the folder cannot be made.
  environment.Set("XDG_DATA_HOME", folder / "data");
  // The plain file takes the name of the first settings folder, which works only while no such
  // folder exists yet.
  std::ofstream(std::filesystem::path(folder.path()) / "data" / "VEMO") << "x";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteSoundConfigFile());
  said = ::testing::internal::GetCapturedStderr();
  // Only the start of the message is compared, through a search fixed at position 0, so text after
  // the path may differ.
  EXPECT_EQ(
      said.rfind(
          "vl3: sound.cfg was not written: cannot make the folder " + folder / "data" + "/VEMO", 0),
      0u)
      << said;
}

TEST(SettingsFilesWithoutApp, NothingIsWrittenWithoutTheRecords) {
  // The premise of the test: an application left over from an earlier test would supply the
  // records and let the writes go ahead.
  ASSERT_EQ(g_App, nullptr);
  EXPECT_FALSE(WriteGraphicsConfigFile());
  EXPECT_FALSE(WriteSoundConfigFile());
}

}  // namespace
