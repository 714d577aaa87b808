/*
 * Checks the path queries and the bounded whole-file read against real files, folders, links, a
 * FIFO and a device. Besides the return values, the tests pin down what happens to output
 * arguments on failure and that special files cannot stall the caller.
 */
#include "platform/files/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

  // The 99 is a marker: after the failed calls below it must still be there, since size is written
  // only on success.
  std::uint64_t size = 99;
  ASSERT_TRUE(platform::GetRegularFileSize(file, &size));
  EXPECT_EQ(size, 5u);
  size = 99;
  EXPECT_FALSE(platform::GetRegularFileSize(folder, &size));
  EXPECT_FALSE(platform::GetRegularFileSize(temp / "missing", &size));
  EXPECT_EQ(size, 99u);
}

// Anything but a regular file of a sane size reads as "not there", at once and without throwing:
// a folder, a FIFO nobody writes to, an endless device, a file over the limit.
TEST(PathChecks, OnlyRegularFilesOfASaneSizeAreRead) {
  platform::testing::TempFolder temp;
  std::ofstream(temp / "small.png", std::ios::binary) << "12345";
  std::filesystem::create_directory(temp / "folder.png");
  // An ordinary open for reading would wait here until some process opened the FIFO for writing.
  ASSERT_EQ(mkfifo((temp / "fifo.png").c_str(), 0600), 0);
  // Links are followed, so this opens the device itself, which is then turned down for not being a
  // regular file.
  std::filesystem::create_symlink("/dev/zero", temp / "zero.png");
  std::filesystem::create_symlink(temp / "small.png", temp / "link.png");

  std::string bytes;
  // The limit is inclusive: five bytes pass with a limit of 5 and fail below with 4.
  EXPECT_TRUE(platform::ReadRegularFile(temp / "small.png", 5, &bytes));
  EXPECT_EQ(bytes, "12345");
  EXPECT_TRUE(platform::ReadRegularFile(temp / "link.png", 5, &bytes));
  const auto start = std::chrono::steady_clock::now();
  for (const char* name : {"folder.png", "fifo.png", "zero.png", "missing.png"}) {
    // The read collects into a buffer of its own and hands it over only on success, so earlier
    // contents survive a failure.
    bytes = "kept";
    EXPECT_FALSE(platform::ReadRegularFile(temp / name, 1 << 20, &bytes)) << name;
    EXPECT_EQ(bytes, "kept") << name;
    EXPECT_LT(platform::OpenRegularFile(temp / name, 1 << 20), 0) << name;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(platform::ReadRegularFile(temp / "small.png", 4, &bytes));  // over the limit
  std::uint64_t size = 0;
  int fd = platform::OpenRegularFile(temp / "small.png", 5, &size);
  // The caller owns the descriptor from here and must close it.
  ASSERT_GE(fd, 0);
  EXPECT_EQ(size, 5u);
  char c;
  EXPECT_EQ(read(fd, &c, 1), 1);  // the descriptor reads normally
  close(fd);
}

}  // namespace
