// The game disc among mounted file systems: every candidate is looked at, and only a root
// whose "GameIdent.bin" starts with "VL3" is the disc.
#include "audio/game_disc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_folder.h"

namespace {

class GameDisc : public ::testing::Test {
 protected:
  void TearDown() override { SetGameDiscMountPatterns(DefaultGameDiscMountPatterns()); }
  void Ident(const std::string& root, const std::string& bytes) {
    std::filesystem::create_directories(folder / root);
    std::ofstream(folder / (root + "/GameIdent.bin"), std::ios::binary) << bytes;
  }
  platform::testing::TempFolder folder;
};

TEST_F(GameDisc, EveryMountedFileSystemIsTriedUntilTheDiscIsFound) {
  SetGameDiscMountPatterns({folder / "media/*/*", folder / "mnt/*"});
  EXPECT_EQ(LocateGameDisc(), "") << "nothing mounted";
  Ident("media/user/ANOTHER", "XYZ");  // another game's disc
  Ident("media/user/SHORT", "VL");     // too short to say
  std::filesystem::create_directories(folder / "media/user/EMPTY");
  Ident("mnt/cdrom", "vl3");  // the letters' case counts
  EXPECT_EQ(LocateGameDisc(), "");
  Ident("mnt/disc", "VL3\x01\x02");
  EXPECT_EQ(LocateGameDisc(), folder / "mnt/disc");
  // The first pattern's disc comes first.
  Ident("media/user/zz", "VL3");
  EXPECT_EQ(LocateGameDisc(), folder / "media/user/zz");
}

TEST_F(GameDisc, AnIdentificationFolderIsNotAFile) {
  SetGameDiscMountPatterns({folder / "mnt/*", ""});
  std::filesystem::create_directories(folder / "mnt/odd/GameIdent.bin");
  EXPECT_EQ(LocateGameDisc(), "");
}

}  // namespace
