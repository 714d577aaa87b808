// The save file's check block, the verification of images and the free-space test.
#include "save/save_file.h"
#include "save/testing/save_file_faults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record.h"

namespace {

TEST(SaveFileTest, TheCheckBlockIsTheByteSumThenZeros) {
  std::vector<std::uint8_t> bytes(kSaveSummedBytes, 0);
  std::uint8_t block[kSaveCheckBytes];
  std::memset(block, 0xAA, sizeof block);
  EXPECT_EQ(ComputeSaveChecksum(bytes.data(), bytes.size(), block), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(block, block + 20), std::vector<std::uint8_t>(20, 0));

  std::memcpy(bytes.data(), "abc", 3);
  ComputeSaveChecksum(bytes.data(), bytes.size(), block);
  std::vector<std::uint8_t> want(20, 0);
  want[0] = 0x26;
  want[1] = 0x01;
  EXPECT_EQ(std::vector<std::uint8_t>(block, block + 20), want);

  // The sum wraps at 32 bits.
  std::vector<std::uint8_t> ones(16843010, 0xFF);  // 255 x 16843010 = 2^32 + 254
  ComputeSaveChecksum(ones.data(), ones.size(), block);
  EXPECT_EQ(block[0], 0xFE);
  EXPECT_EQ(block[1] | block[2] | block[3], 0);
}

TEST(SaveFileTest, AnImageVerifiesOnlyWithItsVersionItsSumAndZeroTrailingBytes) {
  static SaveRecord image;
  std::memset(&image, 0, sizeof image);
  image.version = kSaveFormatVersion;
  image.officers[0].merit = 12345;
  SealSaveImage(&image);
  EXPECT_TRUE(VerifySaveImage(&image));
  // Bytes after the summed ones are not covered.
  image.unused3[1] = 7;
  EXPECT_TRUE(VerifySaveImage(&image));

  for (std::size_t at = 4; at < kSaveCheckBytes; ++at) {
    SCOPED_TRACE(at);
    SaveRecord bad = image;
    bad.check[at] = 1;
    EXPECT_FALSE(VerifySaveImage(&bad));
  }
  SaveRecord changed = image;
  changed.affinity[5] ^= 0x10;
  EXPECT_FALSE(VerifySaveImage(&changed));
  SaveRecord version = image;
  version.version = 9;
  SealSaveImage(&version);
  EXPECT_FALSE(VerifySaveImage(&version));
  EXPECT_FALSE(VerifySaveImage(nullptr));
}

TEST(SaveFileTest, FreeSpaceIsThatOfTheSaveFoldersFileSystemInUnitsOf16KiB) {
  platform::testing::TempFolder temp;
  platform::testing::EnvironmentGuard env;
  env.Set("XDG_DATA_HOME", temp.path());
  std::uint32_t total = 0, free = 0, out = 0;
  GetSaveDiskFreeUnits(&total, &free);
  const auto space = std::filesystem::space(temp.path());
  EXPECT_EQ(total, static_cast<std::uint32_t>(space.capacity / kSaveDiskUnitBytes));
  EXPECT_LE(free, total);
  // Whatever else writes to that disk moves its free space between two reads: the answer
  // need only be near the first, and its count (the free units and 13) is checked on a fixed
  // figure below.
  HasSaveDiskSpace(&out);
  EXPECT_LE(std::llabs(static_cast<long long>(out) - 13 - free), 4096) << "64 MiB";

  save_testing::SaveFileFaults faults;
  faults.freeUnits = 1000;
  EXPECT_TRUE(HasSaveDiskSpace(&out));
  EXPECT_EQ(out, 1013u);
  faults.freeUnits = kSaveDiskUnitsNeeded - 1;
  EXPECT_FALSE(HasSaveDiskSpace(nullptr));
  faults.freeUnits = kSaveDiskUnitsNeeded;
  EXPECT_TRUE(HasSaveDiskSpace(nullptr));
  faults.Clear();

  // A missing data folder is made; where none can be, the query fails.
  env.Set("XDG_DATA_HOME", temp / "none");
  EXPECT_TRUE(HasSaveDiskSpace(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(temp / "none/VEMO/Orvantide 3/Savedata"));
  std::filesystem::remove_all(temp / "none/VEMO");
  std::ofstream(temp / "none/VEMO") << "in the way";
  GetSaveDiskFreeUnits(&total, &free);
  EXPECT_EQ(total, 0xFFFFFFFFu);
  EXPECT_EQ(free, 0xFFFFFFFFu);
  EXPECT_FALSE(HasSaveDiskSpace(&out));
  EXPECT_EQ(out, 12u);
}

}  // namespace
