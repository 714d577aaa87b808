// The sample account's save file as the game reads it: the record's image with every fixed
// officer's available flag set and a check block that passes, which puts the scene viewer into
// the settings menu; a save file that is there already is kept.
#include "sample/sample_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/settings_menu.h"

namespace {

namespace fs = std::filesystem;

std::uint32_t U32(const sample::Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

TEST(SampleSave, EveryOfficerIsUnlockedInAnImageThatPassesItsCheck) {
  const sample::Bytes image = sample::SampleSaveImage();
  ASSERT_EQ(image.size(), 69568u);
  EXPECT_EQ(image[4] | image[5] << 8, 10);  // the format version
  for (int n = 0; n < 42; ++n) {
    SCOPED_TRACE(n);
    const std::size_t record = 184 + 24 * std::size_t(n);
    EXPECT_EQ(image[record], 1);        // available
    EXPECT_EQ(image[record + 1], 240);  // the demo's top values
    EXPECT_EQ(U32(image, record + 16), 99999u);
  }
  EXPECT_EQ(image[184 + 24 * 42], 1);  // the first preset edit officer's mirror
  // Stages 0..96 open: bits 0..63 of the first word, 0..32 of the second.
  for (std::size_t i = 43976; i < 43988; ++i) EXPECT_EQ(image[i], 0xFF) << i;
  EXPECT_EQ(image[43988], 1);
  EXPECT_EQ(image[43992], 0);  // no suspended battle
  // The check block: the sum of every byte before it (the block itself counted as zero),
  // then 16 zero bytes.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 69544; ++i) sum += image[i];
  EXPECT_EQ(U32(image, 69544), sum);
  for (std::size_t i = 69548; i < 69564; ++i) EXPECT_EQ(image[i], 0) << i;

  SaveRecord record;
  std::memcpy(&record, image.data(), sizeof record);
  ASSERT_TRUE(VerifySaveImage(&record));
  EXPECT_FALSE(IsOfficerUnlocked(0)) << "the program's record was left changed";
  LoadSaveDataImage(&record);
  auto work = std::make_unique<SettingsMenuWork>();
  work->entryCount = 6;
  SettingsMenuWork* const before = g_SettingsMenu;
  g_SettingsMenu = work.get();
  LoadSettingsMenuValues();
  g_SettingsMenu = before;
  ResetSaveData();
  EXPECT_EQ(work->sceneViewer, 1);
  EXPECT_EQ(work->entryCount, 8);
  EXPECT_EQ(work->entries[7], kSettingsScenes);
}

TEST(SampleSave, IsWrittenOnceAndAPlayersFileIsKept) {
  platform::testing::TempFolder temp;
  const fs::path folder = fs::path(temp.path()) / "Savedata";
  std::string path, error;
  bool written = false;
  ASSERT_TRUE(sample::WriteSampleSave(folder.string(), &path, &written, &error)) << error;
  EXPECT_TRUE(written);
  EXPECT_EQ(fs::path(path), folder / SaveFileNameFor(sample::kSampleAccount));
  EXPECT_EQ(fs::file_size(path), 69568u);
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "the player's";
  ASSERT_TRUE(sample::WriteSampleSave(folder.string(), &path, &written, &error)) << error;
  EXPECT_FALSE(written);
  EXPECT_EQ(fs::file_size(path), 12u);

  // A folder that cannot be made: the reason, and no file.
  const fs::path blocked = fs::path(temp.path()) / "file";
  std::ofstream(blocked) << "x";
  EXPECT_FALSE(sample::WriteSampleSave((blocked / "Savedata").string(), &path, &written, &error));
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// The writer's save goes into the installation's own data folder, where the game looks when
// that folder is its $VL3_DATA_HOME, and never into the user's own data folder.
TEST(SampleSave, GoesIntoTheInstallationsOwnDataFolder) {
  platform::testing::TempFolder temp;
  platform::testing::EnvironmentGuard env;
  const fs::path users = fs::path(temp.path()) / "users-data";
  env.Set("XDG_DATA_HOME", users.string());
  env.Unset("VL3_DATA_HOME");
  const fs::path install = fs::path(temp.path()) / "sample-install";
  std::string path, error;
  bool written = false;
  ASSERT_TRUE(sample::WriteInstallationSave(install.string(), &path, &written, &error)) << error;
  EXPECT_TRUE(written);
  EXPECT_EQ(fs::path(path),
            install / "data/VEMO/Orvantide 3/Savedata" / SaveFileNameFor(sample::kSampleAccount));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_FALSE(fs::exists(users));
  EXPECT_EQ(sample::SampleDataFolder(install.string()), (install / "data").string());
  // The game, given that folder, finds the file there.
  env.Set("VL3_DATA_HOME", sample::SampleDataFolder(install.string()));
  std::string folder;
  ASSERT_TRUE(GetSaveFolderPath(&folder));
  EXPECT_EQ(fs::path(folder) / SaveFileNameFor(sample::kSampleAccount), fs::path(path));
}

}  // namespace
