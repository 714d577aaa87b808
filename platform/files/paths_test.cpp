#include "platform/files/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_folder.h"

namespace {

TEST(PathChecks, FoldersFilesAndSizes) {
  platform::testing::TempFolder temp;
  const std::string folder = temp / "media", file = temp / "media/a.bin";
  std::filesystem::create_directory(folder);
  std::ofstream(file, std::ios::binary) << "12345";
  std::filesystem::create_directory_symlink(folder, temp / "link");

  EXPECT_TRUE(platform::IsFolder(folder));
  EXPECT_TRUE(platform::IsFolder(temp / "link"));  // links are followed
  EXPECT_FALSE(platform::IsFolder(file));
  EXPECT_FALSE(platform::IsFolder(temp / "missing"));

  EXPECT_TRUE(platform::IsReadableFile(file));
  EXPECT_FALSE(platform::IsReadableFile(folder));
  EXPECT_FALSE(platform::IsReadableFile(temp / "missing"));

  std::uint64_t size = 99;
  ASSERT_TRUE(platform::GetRegularFileSize(file, &size));
  EXPECT_EQ(size, 5u);
  size = 99;
  EXPECT_FALSE(platform::GetRegularFileSize(folder, &size));
  EXPECT_FALSE(platform::GetRegularFileSize(temp / "missing", &size));
  EXPECT_EQ(size, 99u);
}

}  // namespace
