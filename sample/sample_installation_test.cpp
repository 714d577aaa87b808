// The sample installation as written: every media table entry names a file it wrote (an index
// without one names none, and the game tables' "none", index 2372, stays empty), and its game
// tables give the fighters' rows and the free stage select's picture row, which the program's
// readers accept.
#include "sample/sample_installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/base/dialog_text.h"
#include "platform/testing/temp_folder.h"
#include "render/model_roster.h"
#include "sample/sample_battle.h"

namespace {

namespace fs = std::filesystem;

TEST(SampleInstallation, EveryTableEntryNamesAWrittenFileAndTheTablesAreRead) {
  if (!platform::DialogFontAvailable()) GTEST_SKIP() << "no font for the sample's words";
  platform::testing::TempFolder temp;
  std::string error;
  ASSERT_TRUE(sample::WriteSampleInstallation(temp.path(), &error)) << error;

  std::ifstream table(fs::path(temp.path()) / kMediaFileTablePath);
  std::vector<std::string> names;
  for (std::string line; std::getline(table, line);) names.push_back(line);
  ASSERT_GT(names.size(), std::size_t{kNoMediaFile});
  EXPECT_EQ(names[kNoMediaFile], "");
  int written = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    ++written;
    EXPECT_TRUE(fs::is_regular_file(fs::path(temp.path()) / "media" / names[i]))
        << i << ": " << names[i];
  }
  EXPECT_GT(written, 500);
  for (const char* path : {"media/bgm/wbs4/BG00_4ch.wbs", "media/data/sound/se/system.pchd",
                           "media/data/etc/resource.bin"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(temp.path()) / path)) << path;

  // The tables as the program reads them: the fighters' model type and body, the free select's
  // roles.
  screen_testing::MediaRootScope mediaRoot;
  SetMediaRoot(temp.path());
  ASSERT_TRUE(InitGameTables());
  testing::internal::CaptureStdout();
  LoadModelFileTables();
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(GetModelKindRow(0).normalSetFile,
            static_cast<std::int16_t>(synthetic_stage::kFighterFileFirst));
  EXPECT_EQ(GetOfficerFileRow(0).pairs[0][0], static_cast<std::int16_t>(sample::kFighterBodyFile));
  EXPECT_EQ(GetGameTableInt("free_select_pictures", 0, 5, -1), 5);
  EXPECT_EQ(said.find("model_kind_rows"), std::string::npos) << said;
  ShutdownGameTables();
  testing::internal::CaptureStdout();
  LoadModelFileTables();  // the neutral rows again
  testing::internal::GetCapturedStdout();
}

}  // namespace
